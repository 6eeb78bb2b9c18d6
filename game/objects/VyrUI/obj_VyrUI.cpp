// The toolkit's controller: one instance, first in the room, whose events run the toolkit.
#include "../../scripts/Scripts.h"

KXL_EVENT(obj_VyrUI, Create, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_init);
}

KXL_EVENT(obj_VyrUI, Destroy, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_free);
}

// Begin step: before every widget's step.
KXL_EVENT(obj_VyrUI, Step, 1) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_update);
}

// Room end.
KXL_EVENT(obj_VyrUI, Other, 5) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

// Draw GUI.
KXL_EVENT(obj_VyrUI, Draw, 64) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_draw_gui);
}
