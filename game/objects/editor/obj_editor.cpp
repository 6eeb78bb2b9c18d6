// The editor object: its create event starts the editor and its interface, its step event runs the controller,
// its draw GUI event draws the canvas, its destroy event frees the editor, the room's end destroys it and the
// window's close button asks as File > Exit does.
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
    // A report waiting for the window to show the editor is shown from the next step.
    if (kxl::Ne(kxl::Var(self, KXL_INSTANCE(open_message)), "")) kxl::Var(self, KXL_INSTANCE(open_message_drawn)) = 1;
}

// The window's close button (or Alt+F4) ends the editor as File > Exit does: not before any unsaved changes are
// saved or given up.
KXL_EVENT(obj_editor, Other, 30) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_file_exit);
}
