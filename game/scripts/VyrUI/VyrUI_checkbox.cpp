// Check boxes: a two-state switch the size of its skin, toggled by a click, running a callback at every change of
// its value (a click or the program's). Its caption, if any, is a label beside it.
#include "VyrUI_box.h"

// The guard of every script that takes a check box: the id names a live one, never another kind of widget.
static bool IsCheckbox(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_checkbox));
}

// VyrUI_checkbox_create(container, x, y)
KXL_SCRIPT(VyrUI_checkbox_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_checkbox), kxl::Arg(argc, args, 0), "VyrUI_checkbox_create");
    if (kxl::Lt(b, 0)) return kxl::Return(result, -1);
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
    }
    VyrUI_WidgetAttach(self, other, b);
    return kxl::Return(result, b);
}

// VyrUI_checkbox_set_checked(box, value): the value as given, then the callback (on every call, also when
// nothing changes or the box is disabled or hidden), then the redraw.
KXL_SCRIPT(VyrUI_checkbox_set_checked) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsCheckbox(self, other, b)) return result;
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(checked)) = kxl::Arg(argc, args, 1);
        VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(on_checked), KXL_INSTANCE(on_checked_obj));
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

// VyrUI_checkbox_set_on_checked(box, script): the script runs as the caller; one that does not exist changes
// nothing.
KXL_SCRIPT(VyrUI_checkbox_set_on_checked) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0), script = kxl::Arg(argc, args, 1);
    if (!IsCheckbox(self, other, b)) return result;
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(script_exists), script))) return result;
    kxl::Set(self, other, b, KXL_INSTANCE(on_checked), script);
    kxl::Set(self, other, b, KXL_INSTANCE(on_checked_obj), kxl::Builtin(self, KXL_BUILTIN_VAR(id)));
    return result;
}

KXL_SCRIPT(VyrUI_checkbox_get_on_checked) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(on_checked));
}

KXL_SCRIPT(VyrUI_checkbox_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsCheckbox(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}
KXL_SCRIPT(VyrUI_checkbox_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_checkbox), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_checkbox_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_checkbox), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}
// The sprite's size is the box's size and its hit rectangle.
KXL_SCRIPT(VyrUI_checkbox_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_checkbox), KXL_INSTANCE(sprite),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_checkbox_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsCheckbox(self, other, w)) VyrUI_WidgetSetEnabled(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_checkbox_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsCheckbox(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_checkbox_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsCheckbox(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_checkbox_set_frame");
    return result;
}
// Re-sorted by its new depth; the container is invalidated even for a hidden box.
KXL_SCRIPT(VyrUI_checkbox_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsCheckbox(self, other, b)) return result;
    VyrUI_WidgetSetDepth(self, other, b, kxl::Arg(argc, args, 1), "VyrUI_checkbox_set_depth");
    if (IsCheckbox(self, other, b) && !kxl::Truth(kxl::Get(self, other, b, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, b, KXL_INSTANCE(frame)));
    return result;
}

// The size of the box: its sprite's, measured at every call.
KXL_SCRIPT(VyrUI_checkbox_get_width) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsCheckbox(self, other, b)) return result;
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Get(self, other, b, KXL_INSTANCE(sprite))));
}
KXL_SCRIPT(VyrUI_checkbox_get_height) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsCheckbox(self, other, b)) return result;
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Get(self, other, b, KXL_INSTANCE(sprite))));
}

// The getters: one field of the box, 0 when it does not exist.
KXL_SCRIPT(VyrUI_checkbox_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_checkbox_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_checkbox_get_sprite) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(sprite));
}
KXL_SCRIPT(VyrUI_checkbox_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_checkbox_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_checkbox_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_checkbox_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(vis));
}
KXL_SCRIPT(VyrUI_checkbox_is_checked) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_checkbox),
                              KXL_INSTANCE(checked));
}
