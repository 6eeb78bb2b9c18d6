// List boxes. The core stops an unfinished drag of every one outside a window that takes the focus; the stop script
// does nothing until the widget is built.
#include "../Scripts.h"

// __VyrUI_listbox_stop(), run as the widget.
KXL_SCRIPT(__VyrUI_listbox_stop) { return result; }
