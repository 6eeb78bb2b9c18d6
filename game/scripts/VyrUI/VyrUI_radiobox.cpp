// Radio boxes: boxes of a group (any key: boxes with equal keys form one group, whatever their containers) of which
// a click checks one and unchecks the others. The first box created in a group is checked.
#include "VyrUI_box.h"
#include <cmath>

// The guard of every script that takes a radio box: the id names a live one, never another kind of widget.
static bool IsRadiobox(CInstance* self, CInstance* other, const kxl::Value& w) {
    return VyrUI_InstanceOf(self, other, w, KXL_OBJECT(obj_VyrUI_radiobox));
}

// Unchecks every radio box of the group, redrawing each one's container.
void VyrUI_RadioUncheckGroup(CInstance* self, CInstance* other, const kxl::Value& group, bool onlyChecked) {
    KXL_WITH(KXL_OBJECT(obj_VyrUI_radiobox)) {
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(group)), group) && (!onlyChecked || kxl::Truth(kxl::Var(self, KXL_INSTANCE(checked))))) {
            kxl::Var(self, KXL_INSTANCE(checked)) = 0;
            VyrUI_WidgetRedraw(self, other);
        }
    }
}

// VyrUI_radiobox_create(container, x, y, group): checked when its group has no checked box yet.
KXL_SCRIPT(VyrUI_radiobox_create) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = VyrUI_WidgetCreate(self, other, KXL_OBJECT(obj_VyrUI_radiobox), kxl::Arg(argc, args, 0), "VyrUI_radiobox_create");
    if (kxl::Lt(b, 0)) return kxl::Return(result, -1);
    kxl::Value group = kxl::Arg(argc, args, 3);
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(dx)) = kxl::Arg(argc, args, 1);
        kxl::Var(self, KXL_INSTANCE(dy)) = kxl::Arg(argc, args, 2);
        kxl::Var(self, KXL_INSTANCE(group)) = group;
    }
    bool taken = false;
    KXL_WITH(KXL_OBJECT(obj_VyrUI_radiobox)) {
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(group)), group) && kxl::Truth(kxl::Var(self, KXL_INSTANCE(checked)))) taken = true;
    }
    if (!taken) kxl::Set(self, other, b, KXL_INSTANCE(checked), 1);
    VyrUI_WidgetAttach(self, other, b);
    return kxl::Return(result, b);
}

// VyrUI_radiobox_set_group_id(box, group): a checked box joining a group that has members (itself included, so
// also its own group) is unchecked.
KXL_SCRIPT(VyrUI_radiobox_set_group_id) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0), group = kxl::Arg(argc, args, 1);
    if (!IsRadiobox(self, other, b)) return result;
    bool found = false;
    KXL_WITH(KXL_OBJECT(obj_VyrUI_radiobox)) {
        if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(group)), group)) found = true;
    }
    KXL_WITH(b) {
        bool redraw = false;
        kxl::Ref checked = kxl::Var(self, KXL_INSTANCE(checked));
        if (found && std::trunc(checked.Real()) > 0) {
            checked = 0;
            redraw = true;
        }
        kxl::Var(self, KXL_INSTANCE(group)) = group;
        if (redraw && std::trunc(kxl::Var(self, KXL_INSTANCE(vis)).Real()) > 0) VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

// VyrUI_radiobox_set_checked(box, checked): the group's checked boxes are unchecked first.
KXL_SCRIPT(VyrUI_radiobox_set_checked) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsRadiobox(self, other, b)) return result;
    VyrUI_RadioUncheckGroup(self, other, kxl::Get(self, other, b, KXL_INSTANCE(group)), true);
    KXL_WITH(b) {
        kxl::Var(self, KXL_INSTANCE(checked)) = kxl::Arg(argc, args, 1);
        if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) VyrUI_WidgetRedraw(self, other);
    }
    return result;
}

KXL_SCRIPT(VyrUI_radiobox_get_group_id) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(group));
}

KXL_SCRIPT(VyrUI_radiobox_destroy) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsRadiobox(self, other, w)) VyrUI_WidgetDestroy(self, other, w);
    return result;
}
KXL_SCRIPT(VyrUI_radiobox_set_x) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_radiobox), KXL_INSTANCE(dx),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_radiobox_set_y) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_radiobox), KXL_INSTANCE(dy),
                    kxl::Arg(argc, args, 1));
    return result;
}
// The sprite's size is the box's size and its hit rectangle.
KXL_SCRIPT(VyrUI_radiobox_set_sprite) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    VyrUI_WidgetSet(self, other, w, KXL_OBJECT(obj_VyrUI_radiobox), KXL_INSTANCE(sprite),
                    kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_radiobox_set_enabled) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsRadiobox(self, other, w)) VyrUI_WidgetSetEnabled(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_radiobox_set_visible) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsRadiobox(self, other, w)) VyrUI_WidgetSetVisible(self, other, w, kxl::Arg(argc, args, 1));
    return result;
}
KXL_SCRIPT(VyrUI_radiobox_set_frame) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value w = kxl::Arg(argc, args, 0);
    if (IsRadiobox(self, other, w)) VyrUI_WidgetSetFrame(self, other, w, kxl::Arg(argc, args, 1), "VyrUI_radiobox_set_frame");
    return result;
}
// Re-sorted by its new depth; the container is invalidated even for a hidden box.
KXL_SCRIPT(VyrUI_radiobox_set_depth) {
    VyrUI_Touch();
    frame.Line(1);
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsRadiobox(self, other, b)) return result;
    VyrUI_WidgetSetDepth(self, other, b, kxl::Arg(argc, args, 1), "VyrUI_radiobox_set_depth");
    if (IsRadiobox(self, other, b) && !kxl::Truth(kxl::Get(self, other, b, KXL_INSTANCE(vis))))
        kxl::Script(self, other, kxl_Script___VyrUI_redraw, kxl::Get(self, other, b, KXL_INSTANCE(frame)));
    return result;
}

// The size of the box: its sprite's, measured at every call.
KXL_SCRIPT(VyrUI_radiobox_get_width) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsRadiobox(self, other, b)) return result;
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Get(self, other, b, KXL_INSTANCE(sprite))));
}
KXL_SCRIPT(VyrUI_radiobox_get_height) {
    kxl::Value b = kxl::Arg(argc, args, 0);
    if (!IsRadiobox(self, other, b)) return result;
    return kxl::Return(result, kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), kxl::Get(self, other, b, KXL_INSTANCE(sprite))));
}

// The getters: one field of the box, 0 when it does not exist.
KXL_SCRIPT(VyrUI_radiobox_get_x) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(dx));
}
KXL_SCRIPT(VyrUI_radiobox_get_y) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(dy));
}
KXL_SCRIPT(VyrUI_radiobox_get_sprite) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(sprite));
}
KXL_SCRIPT(VyrUI_radiobox_get_frame) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(frame));
}
KXL_SCRIPT(VyrUI_radiobox_get_depth) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(zorder));
}
KXL_SCRIPT(VyrUI_radiobox_is_enabled) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(enabled));
}
KXL_SCRIPT(VyrUI_radiobox_is_visible) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(vis));
}
KXL_SCRIPT(VyrUI_radiobox_is_checked) {
    return VyrUI_WidgetGetter(self, other, result, argc, args, KXL_OBJECT(obj_VyrUI_radiobox),
                              KXL_INSTANCE(checked));
}
