// Menu strips. A window's step asks whether a strip has a menu open; no strip has one until the menu strip is
// built.
#include "../Scripts.h"

// VyrUI_menustrip_menu_open(): 1 when a menu strip has a menu open.
KXL_SCRIPT(VyrUI_menustrip_menu_open) { return result; }
