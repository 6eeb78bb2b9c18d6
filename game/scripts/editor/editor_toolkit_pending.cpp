// Scripts of the toolkit and of the editor's interface that the editor calls but that are not built yet. Each
// stand-in is a weak definition doing what the editor relies on from the real script: a getter gives the widget's
// field (0 when the widget does not exist), a setter sets it and redraws the widget's container when the widget
// is visible; editor_ui_init builds no interface, editor_load opens nothing and the menu and colour callbacks do
// nothing. A real script, written with KXL_SCRIPT in its own unit, is a strong definition and replaces its
// stand-in with no change here; the stand-in is then deleted from this file.
#include "../Scripts.h"

#define EDITOR_PENDING(name)                                                                                     \
    __attribute__((weak)) QNValue* kxl_Script_##name(CInstance* self, CInstance* other, QNValue* result, int argc, \
                                                     QNValue** args)

// The widget argument0 names, when it is a live instance.
static bool Widget(CInstance* self, CInstance* other, const kxl::Value& w) {
    return w.Kind() == VALUE_REAL && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(instance_exists), w));
}
static QNValue* Getter(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, int32_t slot) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (!Widget(self, other, w)) return kxl::Return(result, 0);
    return kxl::Return(result, kxl::Get(self, other, kxl::TargetOf(w), slot));
}
static QNValue* Setter(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args, int32_t slot, const kxl::Value& v) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (!Widget(self, other, w)) return result;
    kxl::Set(self, other, kxl::TargetOf(w), slot, v);
    if (kxl::Truth(kxl::Get(self, other, kxl::TargetOf(w), KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, kxl::TargetOf(w), KXL_INSTANCE(frame)));
    return result;
}


EDITOR_PENDING(VyrUI_checkbox_is_checked) { return Getter(self, other, result, argc, args, KXL_INSTANCE(checked)); }
EDITOR_PENDING(VyrUI_radiobox_is_checked) { return Getter(self, other, result, argc, args, KXL_INSTANCE(checked)); }
// Every other checked radio box of the same group is unchecked first.
EDITOR_PENDING(VyrUI_radiobox_set_checked) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (!Widget(self, other, w)) return result;
    kxl::Value group = kxl::Get(self, other, kxl::TargetOf(w), KXL_INSTANCE(group));
    KXL_WITH(KXL_OBJECT(obj_VyrUI_radiobox)) {
        if (kxl::Ne(kxl::Builtin(self, KXL_BUILTIN_VAR(id)), w) && kxl::Eq(kxl::Var(self, KXL_INSTANCE(group)), group) &&
            kxl::Truth(kxl::Var(self, KXL_INSTANCE(checked)))) {
            kxl::Var(self, KXL_INSTANCE(checked)) = 0;
            if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis))))
                kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Var(self, KXL_INSTANCE(frame)));
        }
    }
    return Setter(self, other, result, argc, args, KXL_INSTANCE(checked), kxl::Arg(argc, args, 1));
}
EDITOR_PENDING(VyrUI_label_set_text) { return Setter(self, other, result, argc, args, KXL_INSTANCE(text), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_label_set_x) { return Setter(self, other, result, argc, args, KXL_INSTANCE(dx), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_label_set_y) { return Setter(self, other, result, argc, args, KXL_INSTANCE(dy), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_label_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_image_set_y) { return Setter(self, other, result, argc, args, KXL_INSTANCE(dy), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_image_set_blend_color) { return Setter(self, other, result, argc, args, KXL_INSTANCE(blend), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_image_get_x) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dx)); }
EDITOR_PENDING(VyrUI_image_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_image_get_width) { return Getter(self, other, result, argc, args, KXL_INSTANCE(width)); }
EDITOR_PENDING(VyrUI_image_get_height) { return Getter(self, other, result, argc, args, KXL_INSTANCE(height)); }
EDITOR_PENDING(VyrUI_colorbar_set_value) {
    return Setter(self, other, result, argc, args, KXL_INSTANCE(val), kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Arg(argc, args, 1), 0, 255));
}
EDITOR_PENDING(VyrUI_slider_get_value) { return Getter(self, other, result, argc, args, KXL_INSTANCE(slider_value)); }
// The value clamped to the slider's range and rounded when the slider rounds (the knob follows when drawn).
EDITOR_PENDING(VyrUI_slider_set_value) {
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (!Widget(self, other, w)) return result;
    kxl::Value v = kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Arg(argc, args, 1), kxl::Get(self, other, kxl::TargetOf(w), KXL_INSTANCE(slider_value_min)),
                             kxl::Get(self, other, kxl::TargetOf(w), KXL_INSTANCE(slider_value_max)));
    if (kxl::Truth(kxl::Get(self, other, kxl::TargetOf(w), KXL_INSTANCE(slider_value_round)))) v = kxl::Call(self, other, KXL_BUILTIN(round), v);
    return Setter(self, other, result, argc, args, KXL_INSTANCE(slider_value), v);
}
EDITOR_PENDING(VyrUI_slider_set_x) { return Setter(self, other, result, argc, args, KXL_INSTANCE(dx), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_slider_set_y) { return Setter(self, other, result, argc, args, KXL_INSTANCE(dy), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_slider_get_x) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dx)); }
EDITOR_PENDING(VyrUI_slider_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_slider_get_length) { return Getter(self, other, result, argc, args, KXL_INSTANCE(slider_length)); }
EDITOR_PENDING(VyrUI_panel_get_x) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dx)); }
EDITOR_PENDING(VyrUI_panel_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_panel_get_width) { return Getter(self, other, result, argc, args, KXL_INSTANCE(width)); }
EDITOR_PENDING(VyrUI_panel_get_height) { return Getter(self, other, result, argc, args, KXL_INSTANCE(height)); }
EDITOR_PENDING(VyrUI_panel_set_y) { return Setter(self, other, result, argc, args, KXL_INSTANCE(dy), kxl::Arg(argc, args, 1)); }
EDITOR_PENDING(VyrUI_panel_set_width) {
    return Setter(self, other, result, argc, args, KXL_INSTANCE(width), kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1)));
}
EDITOR_PENDING(VyrUI_panel_set_height) {
    return Setter(self, other, result, argc, args, KXL_INSTANCE(height), kxl::Call(self, other, KXL_BUILTIN(max), 1, kxl::Arg(argc, args, 1)));
}

// Widgets the interface builds whose toolkit scripts are not written yet: a create gives noone (-4) and makes
// nothing, so the getters give 0 and the setters do nothing; the interface then lacks that kind of widget.
EDITOR_PENDING(VyrUI_checkbox_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_checkbox_get_height) { return Getter(self, other, result, argc, args, KXL_INSTANCE(height)); }
EDITOR_PENDING(VyrUI_checkbox_get_width) { return Getter(self, other, result, argc, args, KXL_INSTANCE(width)); }
EDITOR_PENDING(VyrUI_checkbox_get_x) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dx)); }
EDITOR_PENDING(VyrUI_checkbox_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_checkbox_set_checked) { return result; }
EDITOR_PENDING(VyrUI_checkbox_set_on_checked) { return result; }
EDITOR_PENDING(VyrUI_colorbar_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_colorbar_get_height) { return Getter(self, other, result, argc, args, KXL_INSTANCE(height)); }
EDITOR_PENDING(VyrUI_colorbar_get_width) { return Getter(self, other, result, argc, args, KXL_INSTANCE(width)); }
EDITOR_PENDING(VyrUI_colorbar_get_x) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dx)); }
EDITOR_PENDING(VyrUI_colorbar_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_colorbar_set_on_change) { return result; }
EDITOR_PENDING(VyrUI_image_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_image_set_sprite) { return result; }
EDITOR_PENDING(VyrUI_image_set_width) { return result; }
EDITOR_PENDING(VyrUI_label_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_label_get_height) { return Getter(self, other, result, argc, args, KXL_INSTANCE(height)); }
EDITOR_PENDING(VyrUI_label_get_width) { return Getter(self, other, result, argc, args, KXL_INSTANCE(width)); }
EDITOR_PENDING(VyrUI_label_get_x) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dx)); }
EDITOR_PENDING(VyrUI_label_set_alignment) { return result; }
EDITOR_PENDING(VyrUI_panel_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_radiobox_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_radiobox_get_height) { return Getter(self, other, result, argc, args, KXL_INSTANCE(height)); }
EDITOR_PENDING(VyrUI_radiobox_get_y) { return Getter(self, other, result, argc, args, KXL_INSTANCE(dy)); }
EDITOR_PENDING(VyrUI_radiobox_set_depth) { return result; }
EDITOR_PENDING(VyrUI_radiobox_set_sprite) { return result; }
EDITOR_PENDING(VyrUI_slider_create) { return kxl::Return(result, -4); }
EDITOR_PENDING(VyrUI_slider_set_range) { return result; }
EDITOR_PENDING(VyrUI_slider_set_round_value) { return result; }
EDITOR_PENDING(VyrUI_colorbar_get_value) { return Getter(self, other, result, argc, args, KXL_INSTANCE(val)); }
EDITOR_PENDING(VyrUI_colorbar_set_colors) { return result; }
EDITOR_PENDING(VyrUI_label_set_enabled) { return result; }
