// The editor's scripts as the units that call each other directly see them. A declaration written here is not a
// definition: the game's scanner reads only the units, where each script is defined once with KXL_SCRIPT.
#pragma once
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

#define EDITOR_SCRIPT(name) QNValue* kxl_Script_##name(CInstance*, CInstance*, QNValue*, int, QNValue**)

EDITOR_SCRIPT(editor_free);
EDITOR_SCRIPT(editor_init);
EDITOR_SCRIPT(editor_set_caption);
EDITOR_SCRIPT(editor_get_pixel_x);
EDITOR_SCRIPT(editor_get_pixel_x_global);
EDITOR_SCRIPT(editor_get_pixel_y);
EDITOR_SCRIPT(editor_get_pixel_y_global);
EDITOR_SCRIPT(editor_draw_line);
EDITOR_SCRIPT(editor_erase_line);
EDITOR_SCRIPT(editor_blend_pixel);
EDITOR_SCRIPT(editor_subtract_alpha);
EDITOR_SCRIPT(editor_draw);
EDITOR_SCRIPT(editor_draw_fill);
EDITOR_SCRIPT(editor_draw_replace);
EDITOR_SCRIPT(editor_redo);
EDITOR_SCRIPT(editor_undo);
EDITOR_SCRIPT(editor_undo_end);
EDITOR_SCRIPT(editor_undo_start);
EDITOR_SCRIPT(dec_to_hex);
EDITOR_SCRIPT(hex_to_dec);

// The editor's interface, image files and callbacks.
EDITOR_SCRIPT(editor_ui_init);
EDITOR_SCRIPT(editor_load);

// The toolkit scripts the editor calls.
EDITOR_SCRIPT(VyrUI_pir);
EDITOR_SCRIPT(VyrUI_rir);
EDITOR_SCRIPT(VyrUI_checkbox_is_checked);
EDITOR_SCRIPT(VyrUI_label_set_text);
EDITOR_SCRIPT(VyrUI_menustrip_get_height);
EDITOR_SCRIPT(VyrUI_panel_get_height);
EDITOR_SCRIPT(VyrUI_panel_get_width);
EDITOR_SCRIPT(VyrUI_panel_get_x);
EDITOR_SCRIPT(VyrUI_slider_set_value);

#undef EDITOR_SCRIPT
