// Input boxes. The core calls these two when a window takes the focus or a press lands outside every input box;
// they do nothing until the input box is built.
#include "../Scripts.h"

// __VyrUI_inputbox_stop(show cursor, clear selection), run as an input box.
KXL_SCRIPT(__VyrUI_inputbox_stop) { return result; }

// VyrUI_inputbox_set_selected(input box, selected)
KXL_SCRIPT(VyrUI_inputbox_set_selected) { return result; }
