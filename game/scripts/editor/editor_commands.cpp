// The editor's commands behind its menus, buttons and check boxes: the New Image dialog, the colour panel's
// callbacks that keep the RGB, HSV and hexadecimal controls in step, the repeat switches, zoom, the pixel grid,
// the two flips, the Shortcuts window and the help page.
#include "../Scripts.h"
#include "editor_files.h"

// New Image dialog --------------------------------------------------------------------------------------------

// The New Image window opens once any unsaved changes are saved or given up.
KXL_SCRIPT(editor_file_new) {
    frame.Line(1);
    // A refusal ends the script here, before it touches a field or a size, so the dialog stays as
    // it was and the current image remains in place.
    if (!EditorMayReplaceImage(self, other)) return result;
    kxl::Script(self, other, kxl_Script_VyrUI_window_center, kxl::Var(self, KXL_INSTANCE(window_new)));
    kxl::Script(self, other, kxl_Script_VyrUI_window_focus, kxl::Var(self, KXL_INSTANCE(window_new)));
    frame.Line(3);
    // Both fields start from the current image's size, so confirming at once gives a blank image
    // of the same dimensions.
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width)),
                kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH))));
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_height)),
                kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))));
    frame.Line(5);
    // The width box takes the selection with its whole text marked, so that the first digit typed
    // replaces the old number instead of being added to it.
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_selected, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width)), 1);
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_select_all, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width)));
    frame.Line(7);
    // These start equal to the numbers just put in the boxes. callback_new_image_ok does not read
    // them: it takes the size from the boxes' text.
    kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_WIDTH)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH));
    kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_HEIGHT)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT));
    return result;
}

// A new blank (white, fully transparent) image of the size in the dialog's fields, with a history of one state.
// A size outside 1..1024 (reachable only when Enter comes in the step the aspect ratio derived it) is clamped.
KXL_SCRIPT(callback_new_image_ok) {
    frame.Line(1);
    // The window closes before its boxes are read, so the code below relies on a closed window's
    // boxes still holding their text.
    kxl::Script(self, other, kxl_Script_VyrUI_window_close, kxl::Var(self, KXL_INSTANCE(window_new)));
    frame.Line(2);
    // The text becomes a number, is rounded down, and only then is clamped, so that the result is
    // a whole number within range. For example 640.7 gives 640, 0.5 gives 0 and then 1, and 2000
    // gives 1024.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) = kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Call(self, other, KXL_BUILTIN(floor),
        kxl::Call(self, other, KXL_BUILTIN(real), kxl::Script(self, other, kxl_Script_VyrUI_inputbox_get_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width))))), 1, 1024);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) = kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Call(self, other, KXL_BUILTIN(floor),
        kxl::Call(self, other, KXL_BUILTIN(real), kxl::Script(self, other, kxl_Script_VyrUI_inputbox_get_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_height))))), 1, 1024);
    frame.Line(4);
    // The label is built from the clamped globals, not from the typed text, so a typed 2000 shows
    // as 1024.
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_image_size)),
                kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH))) + "x" +
                    kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))));
    frame.Line(5);
    // The boxes are reset together with the globals because editor_update_main reads a checked
    // axis's repeat back from its box. Were only the globals set to 1, a 3 left in the box would
    // return at the next step.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) = 1;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) = 1;
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_x_repeat)), "1");
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_y_repeat)), "1");

    frame.Line(10);
    // The two lists are the undo history: the colour grid and the opacity grid of one state stand
    // at the same index. They hold only the grids' ids, so each grid has to be destroyed before
    // the lists are cleared; afterwards nothing here could find them.
    kxl::Value list = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), alphas = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), alphas)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), alphas, i));
    // The lists are emptied, not destroyed, because the same two lists take the new image's first
    // state below.
    kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), list);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), alphas);
    // Index 0 is the newest state. With a single state in the list editor_update_main finds 0 < 1
    // - 1 false and 0 > 0 false, and so disables both Undo and Redo.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) = 0;
    frame.Line(17);
    // The current image gets new grids before anything below could use the ids of the old ones.
    // Both grids must have the same size, since a pixel's colour and opacity are looked up with
    // the same coordinates.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)) = kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_clear), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), 16777215);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)) = kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_clear), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), 0);
    // One entry goes into each list, which keeps their indexes matching. The lists and the globals
    // name the same grids: the current image is the history state itself, not a copy of it.
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), list, kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), alphas, kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)));

    frame.Line(24);
    // The centre of the canvas is put on the centre of the workspace, at the zoom already in use.
    // The repeats have to be reset before this. With a workspace at 0, 800 wide, and a 16 pixel
    // image at zoom 8, the left edge is 0 + 400 - 64 = 336.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) =
        kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), 2) -
        kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)), 2);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) =
        kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)), 2) -
        kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)), 2);
    frame.Line(26);
    // The surface still belongs to the previous image and may have another size. It is freed only
    // if it exists, as a surface may already be gone by then.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)))))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)));
    frame.Line(28);
    // The name and the modified flag are set before editor_set_caption runs, because the caption
    // is built from both: an empty name shows as Untitled, and a flag of 0 leaves out the
    // asterisk.
    kxl::Global(KXL_GLOBAL(__T_FILENAME)) = "";
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 0;
    // The blank grid is noted as the saved state, in step with the modified flag of 0.
    kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID));
    kxl::Script(self, other, kxl_Script_editor_set_caption);
    return result;
}

// Cancelling changes neither the image nor the history. Whatever was typed may stay in the boxes,
// since editor_file_new fills them again at the next opening.
KXL_SCRIPT(callback_new_image_cancel) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_window_close, kxl::Var(self, KXL_INSTANCE(window_new)));
    return result;
}

// Colour panel -----------------------------------------------------------------------------------------------

// The RGB bars' gradients run through the other two channels, the S and V bars' through the hue.
static void Gradients(CInstance* self, CInstance* other, const kxl::Value& r, const kxl::Value& g, const kxl::Value& b, const kxl::Value& h,
                      const kxl::Value& s, const kxl::Value& v) {
    // Each gradient shows what its own bar would do to the present colour. With r 10, g 200 and b
    // 30 the red bar runs from (0, 200, 30) to (255, 200, 30).
    auto rgb = [&](const kxl::Value& x, const kxl::Value& y, const kxl::Value& z) { return kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), x, y, z); };
    auto hsv = [&](const kxl::Value& x, const kxl::Value& y, const kxl::Value& z) { return kxl::Call(self, other, KXL_BUILTIN(make_color_hsv), x, y, z); };
    // All channels, hue included, use the range 0 to 255. The hue bar gets no colours here,
    // because its gradient does not depend on the other values.
    kxl::Value lo = 0, hi = 255;
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_colors, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_r)), rgb(lo, g, b), rgb(hi, g, b));
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_colors, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_g)), rgb(r, lo, b), rgb(r, hi, b));
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_colors, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_b)), rgb(r, g, lo), rgb(r, g, hi));
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_colors, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_s)), hsv(h, lo, v), hsv(h, hi, v));
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_colors, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_v)), hsv(h, s, lo), hsv(h, s, hi));
}

// The mirror texts of the six number boxes (and of the hexadecimal box when asked), then the boxes themselves.
static void Texts(CInstance* self, CInstance* other, const kxl::Value& r, const kxl::Value& g, const kxl::Value& b, const kxl::Value& h,
                  const kxl::Value& s, const kxl::Value& v, const kxl::Value* col) {
    // The mirror globals and the boxes must end up with the same strings. Each step
    // editor_update_main compares every box with its mirror and takes a difference as typing, so a
    // box written without its mirror would set off another colour change.
    auto str = [&](const kxl::Value& x) { return kxl::Call(self, other, KXL_BUILTIN(string), x); };
    kxl::Global(KXL_GLOBAL(__T_COL_R)) = str(r);
    kxl::Global(KXL_GLOBAL(__T_COL_G)) = str(g);
    kxl::Global(KXL_GLOBAL(__T_COL_B)) = str(b);
    kxl::Global(KXL_GLOBAL(__T_COL_H)) = str(h);
    kxl::Global(KXL_GLOBAL(__T_COL_S)) = str(s);
    kxl::Global(KXL_GLOBAL(__T_COL_V)) = str(v);
    // A null col leaves the hexadecimal mirror as it is, and its box too at the end of this
    // function. callback_colorbar_change_hex asks for this, as there the text is the source.
    if (col) kxl::Global(KXL_GLOBAL(__T_COL_HEX)) = kxl::Script(self, other, kxl_Script_color_to_hex, *col);
    // The boxes are filled from the mirrors just written, so no second conversion to text can make
    // the two differ.
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_rgb_r)), kxl::Global(KXL_GLOBAL(__T_COL_R)));
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_rgb_g)), kxl::Global(KXL_GLOBAL(__T_COL_G)));
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_rgb_b)), kxl::Global(KXL_GLOBAL(__T_COL_B)));
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_hsv_h)), kxl::Global(KXL_GLOBAL(__T_COL_H)));
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_hsv_s)), kxl::Global(KXL_GLOBAL(__T_COL_S)));
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_hsv_v)), kxl::Global(KXL_GLOBAL(__T_COL_V)));
    if (col) kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_hex)), kxl::Global(KXL_GLOBAL(__T_COL_HEX)));
}

// The colour goes to the selected slot and its swatch.
static void Store(CInstance* self, CInstance* other, const kxl::Value& col) {
    // Slot 0 is the primary colour and slot 1 the secondary; another number stores nothing.
    // Opacity is not touched, as it lives in its own pair of globals.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)), 0)) {
        kxl::Global(KXL_GLOBAL(__T_COLOR_1)) = col;
        kxl::Script(self, other, kxl_Script_VyrUI_image_set_blend_color, kxl::Var(self, KXL_INSTANCE(image_color_1)), col);
    } else if (kxl::Eq(kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)), 1)) {
        kxl::Global(KXL_GLOBAL(__T_COLOR_2)) = col;
        kxl::Script(self, other, kxl_Script_VyrUI_image_set_blend_color, kxl::Var(self, KXL_INSTANCE(image_color_2)), col);
    }
}

// The three RGB bars are the source, and the rest of the panel is derived from them.
// editor_update_main also calls this for a typed number, after moving the matching bar, so the
// bars have to be up to date before the call.
KXL_SCRIPT(callback_colorbar_change_rgb) {
    frame.Line(1);
    kxl::Value r = kxl::Script(self, other, kxl_Script_VyrUI_colorbar_get_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_r)));
    kxl::Value g = kxl::Script(self, other, kxl_Script_VyrUI_colorbar_get_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_g)));
    kxl::Value b = kxl::Script(self, other, kxl_Script_VyrUI_colorbar_get_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_b)));
    frame.Line(4);
    // Hue, saturation, value, the hexadecimal text and the stored colour all come from this one
    // packed colour, which keeps them in agreement.
    kxl::Value col = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), r, g, b);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(color_get_hue), col);
    kxl::Value s = kxl::Call(self, other, KXL_BUILTIN(color_get_saturation), col);
    kxl::Value v = kxl::Call(self, other, KXL_BUILTIN(color_get_value), col);
    frame.Line(8);
    Gradients(self, other, r, g, b, h, s, v);
    // Only the HSV bars are moved; the RGB bars already stand at the values read above.
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_h)), h);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_s)), s);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_v)), v);
    frame.Line(12);
    Texts(self, other, r, g, b, h, s, v, &col);
    Store(self, other, col);
    return kxl::Return(result, 0);
}

// The mirror image of the RGB callback, with the three HSV bars as the source.
KXL_SCRIPT(callback_colorbar_change_hsv) {
    frame.Line(1);
    kxl::Value h = kxl::Script(self, other, kxl_Script_VyrUI_colorbar_get_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_h)));
    kxl::Value s = kxl::Script(self, other, kxl_Script_VyrUI_colorbar_get_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_s)));
    kxl::Value v = kxl::Script(self, other, kxl_Script_VyrUI_colorbar_get_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_v)));
    frame.Line(4);
    // The colour is used to derive red, green and blue, but h, s and v are not read back from it.
    // At a value of 0 the colour is black and carries no hue, so reading them back would lose the
    // hue and saturation the bars still show.
    kxl::Value col = kxl::Call(self, other, KXL_BUILTIN(make_color_hsv), h, s, v);
    kxl::Value r = kxl::Call(self, other, KXL_BUILTIN(color_get_red), col);
    kxl::Value g = kxl::Call(self, other, KXL_BUILTIN(color_get_green), col);
    kxl::Value b = kxl::Call(self, other, KXL_BUILTIN(color_get_blue), col);
    frame.Line(8);
    Gradients(self, other, r, g, b, h, s, v);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_r)), r);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_g)), g);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_b)), b);
    frame.Line(12);
    Texts(self, other, r, g, b, h, s, v, &col);
    Store(self, other, col);
    return kxl::Return(result, 0);
}

// The source is the hexadecimal text as typed; the hexadecimal box itself is left as it stands.
KXL_SCRIPT(callback_colorbar_change_hex) {
    frame.Line(1);
    // The mirror must hold the new text before this runs; editor_update_main copies it from the
    // box just before the call.
    kxl::Value col = kxl::Script(self, other, kxl_Script_hex_to_color, kxl::Global(KXL_GLOBAL(__T_COL_HEX)));
    kxl::Value r = kxl::Call(self, other, KXL_BUILTIN(color_get_red), col);
    kxl::Value g = kxl::Call(self, other, KXL_BUILTIN(color_get_green), col);
    kxl::Value b = kxl::Call(self, other, KXL_BUILTIN(color_get_blue), col);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(color_get_hue), col);
    kxl::Value s = kxl::Call(self, other, KXL_BUILTIN(color_get_saturation), col);
    kxl::Value v = kxl::Call(self, other, KXL_BUILTIN(color_get_value), col);
    frame.Line(8);
    Gradients(self, other, r, g, b, h, s, v);
    // None of the six bars is the source here, so all of them are moved to the new colour.
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_r)), r);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_g)), g);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_b)), b);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_h)), h);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_s)), s);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_hsv_v)), v);
    frame.Line(15);
    // The null keeps the hexadecimal box from being rewritten under the user's cursor. Its mirror
    // already equals its text, so the next step sees no further change.
    Texts(self, other, r, g, b, h, s, v, nullptr);
    Store(self, other, col);
    return kxl::Return(result, 0);
}

// Repeat switches --------------------------------------------------------------------------------------------

// The repeat of an axis when its check box is checked: the number its box reads as. As at every step while the box
// stays checked, an empty box keeps the repeat the axis had (1, as the box was unchecked) and a number of 0 or
// below is made 1, the box told; a repeat of 0 would leave no image on the canvas to draw or zoom around.
static kxl::Value RepeatOf(CInstance* self, CInstance* other, const kxl::Value& box) {
    kxl::Value t = kxl::Script(self, other, kxl_Script_VyrUI_inputbox_get_text, box);
    // Empty text is dealt with before the conversion, since it holds no number for real to read.
    if (kxl::Eq(t, "")) return 1;
    kxl::Value r = kxl::Call(self, other, KXL_BUILTIN(real), t);
    if (kxl::Le(r, 0)) {
        r = 1;
        kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, box, "1");
    }
    return r;
}

// Unchecking sets the repeat to 1 but leaves the box's text alone, so a box holding 3 gives 1 when
// unchecked and 3 again when checked. This has to happen here, because the main step ignores the
// repeat of an unchecked axis.
KXL_SCRIPT(callback_check_repeat_hor) {
    frame.Line(1);
    bool on = kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_checkbox_is_checked, kxl::Var(self, KXL_INSTANCE(checkbox_repeat_hor))));
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) = on ? RepeatOf(self, other, kxl::Var(self, KXL_INSTANCE(inputbox_x_repeat))) : kxl::Value(1);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_enabled, kxl::Var(self, KXL_INSTANCE(label_x_repeat)), on ? 1 : 0);
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_enabled, kxl::Var(self, KXL_INSTANCE(inputbox_x_repeat)), on ? 1 : 0);
    return result;
}

// The same for the vertical axis, with its own repeat, label and box.
KXL_SCRIPT(callback_check_repeat_ver) {
    frame.Line(1);
    bool on = kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_checkbox_is_checked, kxl::Var(self, KXL_INSTANCE(checkbox_repeat_ver))));
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) = on ? RepeatOf(self, other, kxl::Var(self, KXL_INSTANCE(inputbox_y_repeat))) : kxl::Value(1);
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_enabled, kxl::Var(self, KXL_INSTANCE(label_y_repeat)), on ? 1 : 0);
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_enabled, kxl::Var(self, KXL_INSTANCE(inputbox_y_repeat)), on ? 1 : 0);
    return result;
}

// Zoom -------------------------------------------------------------------------------------------------------

static void ShowZoom(CInstance* self, CInstance* other) {
    // The zoom is a factor and the label a percentage, so a zoom of 8 reads as Zoom: 800%.
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_zoom)),
                kxl::Value("Zoom: ") + kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) * 100) + "%");
}
// The new zoom keeps the point of the preview under the pointer where it was, as the wheel does, or, with the
// pointer outside the workspace (on a menu, say), the point at the workspace's centre. (Keeping the whole
// preview's centre in place would throw a large tiled preview far out of view: zooming out of the middle of the
// first of 3 x 3 tiles of a 1024 x 1024 image moves its corner by thousands of pixels.) The step's clamp then
// keeps the preview in view.
static void ZoomTo(CInstance* self, CInstance* other, const kxl::Value& zoom) {
    // The old zoom is kept before the global is overwritten, because the new position depends on
    // the ratio of the two.
    kxl::Value z0 = kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM));
    kxl::Value wx = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)), wy = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y));
    kxl::Value ww = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), wh = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT));
    kxl::Value px = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x));
    kxl::Value py = kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_y));
    // A pointer outside the workspace is replaced by the workspace's centre. In a workspace at 200
    // that is 800 wide, px becomes 600.
    if (!kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_pir, px, py, wx, wy, ww, wh))) {
        px = wx + kxl::Div(ww, 2);
        py = wy + kxl::Div(wh, 2);
    }
    kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) = zoom;
    ShowZoom(self, other);
    // The slider has to follow, because editor_update_main takes a slider value different from the
    // zoom as the user's drag. Left behind, it would bring the old zoom back at the next step.
    kxl::Script(self, other, kxl_Script_VyrUI_slider_set_value, kxl::Var(self, KXL_INSTANCE(slider_zoom)), zoom);
    // An old zoom of 0 or below gives no usable ratio to divide by, so the new zoom is set but the
    // position stays.
    if (kxl::Le(z0, 0)) return;
    kxl::Ref ix = kxl::Global(KXL_GLOBAL(__T_IMAGE_X)), iy = kxl::Global(KXL_GLOBAL(__T_IMAGE_Y));
    // The distance from the fixed point to the canvas's corner grows with the zoom. With px 400,
    // the corner at 336 and zoom 8 to 16, the distance 64 becomes 128 and the corner 272. The
    // pointer is then over image pixel 8 both before (64 / 8) and after (128 / 16).
    ix = px - kxl::Round((px - ix) * zoom / z0);
    iy = py - kxl::Round((py - iy) * zoom / z0);
}

// Goes to the next power of two above the present zoom. The slider may have left a value in
// between: 5 goes to 8. At 32 the loop finds nothing larger and the zoom stays.
KXL_SCRIPT(callback_zoom_in) {
    frame.Line(1);
    kxl::Value zoom = kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM));
    // The steps rise, so the first one above the zoom is the nearest. Without the break the zoom
    // would climb on through the list and end at 32.
    for (int step : {2, 4, 8, 16, 32})
        if (kxl::Lt(zoom, step)) {
            zoom = step;
            break;
        }
    ZoomTo(self, other, zoom);
    return result;
}

KXL_SCRIPT(callback_zoom_out) {
    frame.Line(1);
    kxl::Value zoom = kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM));
    // The steps fall, so the first one below the zoom is the nearest: 5 passes 16 and 8 and stops
    // at 4. Without the break it would run down to 1.
    for (int step : {16, 8, 4, 2, 1})
        if (kxl::Gt(zoom, step)) {
            zoom = step;
            break;
        }
    ZoomTo(self, other, zoom);
    return result;
}

// Unlike the two steps above, this does not hold a point in place: it returns to zoom 8 and
// centres the canvas, tiles included.
KXL_SCRIPT(callback_zoom_reset) {
    frame.Line(1);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)) = 8;
    kxl::Script(self, other, kxl_Script_VyrUI_slider_set_value, kxl::Var(self, KXL_INSTANCE(slider_zoom)), 8);
    ShowZoom(self, other);
    frame.Line(4);
    // The 8 here must match the zoom set above. With a workspace at 0, 800 wide, and a 32 pixel
    // image repeated 3 times, the tiled width is 768 and the left edge 400 - 384 = 16.
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), 2) -
                                           kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) * 8, 2);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) = kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)), 2) -
                                           kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) * 8, 2);
    return result;
}

// The check box itself holds the grid's state, so inverting it is all that the Ctrl+G shortcut
// needs.
KXL_SCRIPT(callback_grid_toggle) {
    frame.Line(1);
    bool on = kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_checkbox_is_checked, kxl::Var(self, KXL_INSTANCE(checkbox_pixel_grid))));
    kxl::Script(self, other, kxl_Script_VyrUI_checkbox_set_checked, kxl::Var(self, KXL_INSTANCE(checkbox_pixel_grid)), on ? 0 : 1);
    return result;
}

// Flips: one undo step, recorded only when a pixel changed; pairs of two fully transparent pixels stay as they are.
// Whether the flip changed a pixel is its own to tell: the canvas may still wait to be drawn after an earlier change,
// and a flip that changed nothing is then no step of the history and leaves the document unmarked.
static bool SwapPixels(CInstance* self, CInstance* other, const kxl::Value& x, const kxl::Value& y, const kxl::Value& x2, const kxl::Value& y2) {
    kxl::Value grid = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), alpha = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA));
    // All four values are read before the first write, otherwise the second pixel would receive
    // its own colour back.
    kxl::Value c1 = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), grid, x, y);
    kxl::Value a1 = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), alpha, x, y);
    kxl::Value c2 = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), grid, x2, y2);
    kxl::Value a2 = kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), alpha, x2, y2);
    // Two fully transparent pixels may hide different colours. Exchanging those would change
    // nothing visible yet would count as a change, so the pair is skipped.
    if (kxl::Eq(a1, 0) && kxl::Eq(a2, 0)) return false;
    if (kxl::Ne(c1, c2) || kxl::Ne(a1, a2)) {
        // Colour and opacity move together. When only one pixel of the pair is transparent it is
        // still exchanged, as the visible one has to move.
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), grid, x, y, c2);
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), alpha, x, y, a2);
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), grid, x2, y2, c1);
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_set), alpha, x2, y2, a1);
        kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
        return true;
    }
    return false;
}

// The undo step is opened before the first pixel moves and is closed in either case, with a 0 when
// no pair differed.
KXL_SCRIPT(callback_image_flip_hor) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_undo_start);
    frame.Line(2);
    bool changed = false;
    // Only half the columns are walked, as the full width would swap each pair back. Width 4 pairs
    // 0 with 3 and 1 with 2; in width 5 the middle column 2 can only meet itself, which changes
    // nothing. SwapPixels stands before the || so that it runs for each pair; in the other order
    // the swapping would stop after the first change.
    for (kxl::Value x = 0; kxl::Lt(x, kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), 2)); x += 1)
        for (kxl::Value y = 0; kxl::Lt(y, kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT))); y += 1)
            changed = SwapPixels(self, other, x, y, kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) - 1 - x, y) || changed;
    frame.Line(12);
    kxl::Script(self, other, kxl_Script_editor_undo_end, changed ? 1 : 0);
    return result;
}

// The same by rows: y goes through the upper half and pairs with height - 1 - y, so in a height of
// 4 row 0 meets row 3.
KXL_SCRIPT(callback_image_flip_ver) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_editor_undo_start);
    frame.Line(2);
    bool changed = false;
    for (kxl::Value x = 0; kxl::Lt(x, kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH))); x += 1)
        for (kxl::Value y = 0; kxl::Lt(y, kxl::Div(kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)), 2)); y += 1)
            changed = SwapPixels(self, other, x, y, x, kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) - 1 - y) || changed;
    frame.Line(12);
    kxl::Script(self, other, kxl_Script_editor_undo_end, changed ? 1 : 0);
    return result;
}

// Shortcuts window and help page -----------------------------------------------------------------------------

KXL_SCRIPT(callback_shortcuts_open) {
    // While this window has the focus, editor_update_main still runs but does not count as idle,
    // so its shortcuts and the mouse tools rest.
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_window_center, kxl::Var(self, KXL_INSTANCE(window_shortcuts)));
    kxl::Script(self, other, kxl_Script_VyrUI_window_focus, kxl::Var(self, KXL_INSTANCE(window_shortcuts)));
    return result;
}

// Reached from the window's button and also from editor_update, which calls it on Enter or Escape.
KXL_SCRIPT(callback_shortcuts_ok) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_window_close, kxl::Var(self, KXL_INSTANCE(window_shortcuts)));
    return result;
}

// The application's page is the README shipped beside the program: a bare name is a file beside the program,
// which url_open hands to the desktop's opener as a file URL. A desktop with nothing to open it with is told
// where the page lies.
KXL_SCRIPT(callback_donate) {
    frame.Line(1);
    kxl::Value opened = kxl::Call(self, other, KXL_BUILTIN(url_open), "README.md");
    frame.Line(2);
    // A result other than 0 means that the page could not be opened, and only then is the message
    // shown.
    if (kxl::Ne(opened, 0))
        kxl::Call(self, other, KXL_BUILTIN(show_message),
                  kxl::Value("No program to show the page could be started. The page is the file ") +
                      kxl::Builtin(self, KXL_BUILTIN_VAR(program_directory)) + "/README.md.");
    return result;
}
