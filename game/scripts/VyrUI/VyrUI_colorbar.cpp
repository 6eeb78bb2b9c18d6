// Colour bars: a horizontal strip for one colour channel (a two-colour gradient or the hue spectrum) with a pointer
// under it marking a value from 0 to 255, set by pressing and dragging; every value a drag makes runs the change
// callback.
#include "VyrUI_widget.h"

// The guard of every script that takes a colour bar: the id names a live one, never another kind of widget.
static bool IsColorbar(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_colorbar));
}

// VyrUI_colorbar_create(container, x, y, width, height, type[, left colour[, right colour]])
KXL_SCRIPT(VyrUI_colorbar_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_colorbar), kxl::Arg(argc, args, 0), "VyrUI_colorbar_create");
    if (kxl::Lt(b, 0)) return kxl::Return(result, -1);
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(width)) = kxl::Arg(argc, args, 3);
        kxl::Var(self, KXL_INSTANCE(height)) = kxl::Arg(argc, args, 4);
        kxl::Var(self, KXL_INSTANCE(type)) = kxl::Arg(argc, args, 5);
        if (argc > 6) kxl::Var(self, KXL_INSTANCE(col1)) = kxl::Arg(argc, args, 6);
        if (argc > 7) kxl::Var(self, KXL_INSTANCE(col2)) = kxl::Arg(argc, args, 7);
    }
    VyrUI_WidgetAttach(self, other, b);
    return kxl::Return(result, b);
}

// The value clamped to 0..255, not rounded; the change callback does not run.
KXL_SCRIPT(VyrUI_colorbar_set_value) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsColorbar(self, other, b)) return result;
    VyrUI_WidgetSet(self, other, b, KXL_OBJECT(obj_VyrUI_colorbar), KXL_INSTANCE(val),
                    kxl::Call(self, other, KXL_BUILTIN(clamp), kxl::Arg(argc, args, 1), 0, 255));
    return result;
}

// VyrUI_colorbar_set_colors(bar, left colour, right colour)
KXL_SCRIPT(VyrUI_colorbar_set_colors) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsColorbar(self, other, w))
        VyrUI_WidgetSet2(self, other, w, KXL_INSTANCE(col1), kxl::Arg(argc, args, 1), KXL_INSTANCE(col2),
                         kxl::Arg(argc, args, 2));
    return result;
}

// VyrUI_colorbar_set_on_change(bar, script): the script runs as the caller; one that does not exist changes
// nothing.
KXL_SCRIPT(VyrUI_colorbar_set_on_change) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0), script = kxl::Arg(argc, args, 1);
    if (!IsColorbar(self, other, b)) return result;
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script))) return result;
    kxl::Set(self, other, b, KXL_INSTANCE(on_change), script);
    kxl::Set(self, other, b, KXL_INSTANCE(on_change_obj), kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    return result;
}

// The getters: one field of the bar, 0 when it does not exist.
KXL_SCRIPT(VyrUI_colorbar_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_colorbar),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_colorbar_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_colorbar),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_colorbar_get_width) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_colorbar),
                              KXL_INSTANCE(width));
}
KXL_SCRIPT(VyrUI_colorbar_get_height) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_colorbar),
                              KXL_INSTANCE(height));
}
KXL_SCRIPT(VyrUI_colorbar_get_value) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_colorbar),
                              KXL_INSTANCE(val));
}
KXL_SCRIPT(VyrUI_colorbar_get_on_change) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_colorbar),
                              KXL_INSTANCE(on_change));
}
