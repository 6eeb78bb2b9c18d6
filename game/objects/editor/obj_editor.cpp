// The editor object: its create event starts the editor, its destroy event frees it and the room's end destroys
// it. Its step event (editor_update) and its draw GUI event (editor_draw) join when the editor's interface is
// built: the step reads the zoom and the other controls from the interface's widgets.
#include "../../scripts/Scripts.h"

KXL_EVENT(obj_editor, Create, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_init);
}

KXL_EVENT(obj_editor, Destroy, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_free);
}

KXL_EVENT(obj_editor, Other, 5) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}
