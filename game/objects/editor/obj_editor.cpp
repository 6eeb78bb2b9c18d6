// The editor object: its create event starts the editor and its interface, its step event runs the controller,
// its draw GUI event draws the canvas, its destroy event frees the editor and the room's end destroys it.
#include "../../scripts/Scripts.h"

KXL_EVENT(obj_editor, Create, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_init);
}

KXL_EVENT(obj_editor, Destroy, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_free);
}

KXL_EVENT(obj_editor, Step, 0) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_update);
}

KXL_EVENT(obj_editor, Other, 5) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
}

KXL_EVENT(obj_editor, Draw, 64) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_draw);
}
