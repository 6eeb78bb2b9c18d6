// The New Image dialog's fields checked and completed every step while it has the focus, and the colour slot
// being edited shown in the colour controls.
#include "../Scripts.h"
#include "editor_widgets.h"

// The Ok button enabled (1) or not (0). Set only when that changes: every set redraws the dialog, and the fields
// are checked at every step.
static void SetOkEnabled(CInstance* self, CInstance* other, int on) {
    kxl::Value ok = kxl::Var(self, KXL_INSTANCE(btn_new_image_ok));
    if (kxl::Eq(EditorWidgetField(self, other, ok, KXL_INSTANCE(enabled), kxl_Script_VyrUI_button_is_enabled), on)) return;
    kxl::Script(self, other, kxl_Script_VyrUI_button_set_enabled, ok, on);
}

// Pushes the stored colours out to the controls: both swatches are repainted whichever slot is
// selected, while the opacity box and the three RGB bars take only the selected slot's values.
KXL_SCRIPT(editor_set_color) {
    frame.Line(1);
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_blend_color, kxl::Var(self, KXL_INSTANCE(image_color_1)), kxl::Global(KXL_GLOBAL(__T_COLOR_1)));
    kxl::Script(self, other, kxl_Script_VyrUI_image_set_blend_color, kxl::Var(self, KXL_INSTANCE(image_color_2)), kxl::Global(KXL_GLOBAL(__T_COLOR_2)));
    frame.Line(3);
    kxl::Value col = kxl::Global(KXL_GLOBAL(__T_COLOR_1));
    kxl::Value alpha = kxl::Global(KXL_GLOBAL(__T_ALPHA_1));
    // Slot 1 is the default; only a selection value of exactly 1 switches to the second colour and
    // its alpha.
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(__T_COLOR_SELECTED)), 1)) {
        col = kxl::Global(KXL_GLOBAL(__T_COLOR_2));
        alpha = kxl::Global(KXL_GLOBAL(__T_ALPHA_2));
    }
    frame.Line(8);
    // Alpha is kept as a fraction and shown on a scale of 0 to 255, so 0.2 appears as "51".
    kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_opacity)),
                kxl::Call(self, other, KXL_BUILTIN(string), kxl::Call(self, other, KXL_BUILTIN(round), alpha * 255)));
    frame.Line(9);
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_r)), kxl::Call(self, other, KXL_BUILTIN(color_get_red), col));
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_g)), kxl::Call(self, other, KXL_BUILTIN(color_get_green), col));
    kxl::Script(self, other, kxl_Script_VyrUI_colorbar_set_value, kxl::Var(self, KXL_INSTANCE(colorbar_rgb_b)), kxl::Call(self, other, KXL_BUILTIN(color_get_blue), col));
    frame.Line(12);
    // Comes after all three bars are set; any earlier and it would run while they still mixed
    // channels of the old and new colours.
    kxl::Script(self, other, kxl_Script_callback_colorbar_change_rgb);
    return result;
}

// The stored new width and height act as the last size seen: a field that differs from its stored
// value counts as edited, and with the aspect box checked the other side is recomputed from it.
KXL_SCRIPT(editor_update_new_image) {
    // Escape cancels the dialog as its Cancel button does.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 27))) {  // vk_escape
        kxl::Script(self, other, kxl_Script_callback_new_image_cancel);
        return result;
    }
    frame.Line(1);
    kxl::Value ws = kxl::Script(self, other, kxl_Script_VyrUI_inputbox_get_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width)));
    kxl::Value hs = kxl::Script(self, other, kxl_Script_VyrUI_inputbox_get_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_height)));
    frame.Line(3);
    // A field may be empty while a number is being typed. The step ends before the text is
    // converted, so the stored size stays as it was and Enter is ignored.
    if (kxl::Eq(ws, "") || kxl::Eq(hs, "")) {
        SetOkEnabled(self, other, 0);
        return result;
    }
    frame.Line(7);
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(real), ws);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(real), hs);
    frame.Line(9);
    SetOkEnabled(self, other, kxl::Gt(w, 0) && kxl::Gt(h, 0) ? 1 : 0);
    frame.Line(10);
    // Capped before the comparisons below, so a typed 5000 is stored, and used for the other side,
    // as 1024.
    if (kxl::Gt(w, 1024)) {
        w = 1024;
        kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width)), kxl::Call(self, other, KXL_BUILTIN(string), w));
    }
    if (kxl::Gt(h, 1024)) {
        h = 1024;
        kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_height)), kxl::Call(self, other, KXL_BUILTIN(string), h));
    }
    // Keeping the aspect ratio of the image being edited.
    frame.Line(18);
    // Taken from the open image rather than from the two fields, so rounding in the fields does
    // not build up. A 200 x 100 image gives 2.
    kxl::Value ratio = kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) / kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT));
    bool keep = kxl::Truth(kxl::Script(self, other, kxl_Script_VyrUI_checkbox_is_checked, kxl::Var(self, KXL_INSTANCE(checkbox_new_image_aspect))));
    if (kxl::Ne(w, kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_WIDTH)))) {
        frame.Line(20);
        kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_WIDTH)) = w;
        if (keep) {
            // Rounded down but at least 1: with a ratio of 2, width 301 gives height 150, and
            // width 1 gives 1 instead of 0.
            kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_HEIGHT)) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Call(self, other, KXL_BUILTIN(floor), w / ratio));
            // Keeps the height test below from seeing an edit; otherwise height 150 would turn the
            // typed width 301 into 300.
            h = kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_HEIGHT));
            kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_height)), kxl::Call(self, other, KXL_BUILTIN(string), h));
        }
    }
    frame.Line(27);
    if (kxl::Ne(h, kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_HEIGHT)))) {
        kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_HEIGHT)) = h;
        if (keep) {
            // Stored together with the field's text, so the next step finds the width unchanged
            // and does not recompute the height.
            kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_WIDTH)) = kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Call(self, other, KXL_BUILTIN(floor), h * ratio));
            kxl::Script(self, other, kxl_Script_VyrUI_inputbox_set_text, kxl::Var(self, KXL_INSTANCE(inputbox_new_image_width)),
                        kxl::Call(self, other, KXL_BUILTIN(string), kxl::Global(KXL_GLOBAL(__T_NEW_IMAGE_WIDTH))));
        }
    }
    frame.Line(35);
    // Checked last, so the stored size already includes this step's edits when the callback runs;
    // a zero size is refused, as with the Ok button.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(keyboard_check_pressed), 13)) && kxl::Gt(w, 0) && kxl::Gt(h, 0))  // vk_enter
        kxl::Script(self, other, kxl_Script_callback_new_image_ok);
    return result;
}
