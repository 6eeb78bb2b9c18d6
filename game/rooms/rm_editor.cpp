// The editor room's creation code. It has nothing to do (the controller and the editor build everything in their
// create events); "-headless" ends the run right after it.
#include "../scripts/Scripts.h"

KXL_EVENT(rm_editor, Create, 0) { frame.Line(1); }
