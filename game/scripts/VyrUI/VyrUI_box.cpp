// The step and the drawing the check box and the radio box share.
#include "VyrUI_box.h"

void VyrUI_BoxSetLook(CInstance* self, CInstance* other, double look) {
    kxl::Ref ind = kxl::Var(self, KXL_INSTANCE(ind));
    if (kxl::Ne(ind, look)) {
        ind = kxl::Value(look);
        VyrUI_WidgetRedraw(self, other);
    }
}

// The box's corner in GUI coordinates by container kind: the root's is (dx, dy), a window's inner area, a frame's
// place on the screen; a container that no longer exists counts as the root.
static void Corner(CInstance* self, CInstance* other, kxl::Value* x, kxl::Value* y) {
    kxl::Value f = kxl::Var(self, KXL_INSTANCE(frame));
    *x = kxl::Var(self, KXL_INSTANCE(dx));
    *y = kxl::Var(self, KXL_INSTANCE(dy));
    if (kxl::Lt(f, 0) || !VyrUI_WidgetExists(self, other, f)) return;
    kxl::Value kind = kxl::GetBuiltin(self, other, f, KXL_BUILTIN_VAR(object_index));
    if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_window))) {
        *x = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_x1, f) + *x;
        *y = kxl::Script(self, other, kxl_Script_VyrUI_window_get_inner_y1, f) + *y;
    } else if (kxl::Eq(kind, KXL_OBJECT(obj_VyrUI_frame))) {
        *x = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_x, f) + *x;
        *y = kxl::Script(self, other, kxl_Script_VyrUI_frame_get_relative_y, f) + *y;
    }
}

bool VyrUI_BoxStep(CInstance* self, CInstance* other) {
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);
    kxl::Value sprite = kxl::Var(self, KXL_INSTANCE(sprite));
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    VyrUI_ContainerSeen seen;
    bool active = kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(vis))) && kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(enabled))) &&
                  VyrUI_WidgetContainerShown(self, other, &seen);
    if (!active) {
        VyrUI_CaptureRelease(self, other, id);
        VyrUI_BoxSetLook(self, other, 3);
        return false;
    }
    // Hover, and the press that takes the capture.
    bool over = false;
    kxl::Value ax, ay;
    over = VyrUI_WidgetHit(self, other, w, h, &ax, &ay, nullptr, &seen) && !VyrUI_WidgetBlocked(self, other, true);
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    if (over && VyrUI_CaptureFreeOrOwn(self, other, id)) {
        VyrUI_BoxSetLook(self, other, 1);
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) cur = id;
    } else {
        VyrUI_BoxSetLook(self, other, 0);
    }
    if (!kxl::Eq(cur, id)) return false;
    // Held: pressed wherever the pointer is. Released: a click when over the box.
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
        VyrUI_BoxSetLook(self, other, 2);
        return false;
    }
    cur = -1;
    kxl::Value x, y;
    Corner(self, other, &x, &y);
    bool click = VyrUI_MouseIn(self, other, x, y, w, h);
    VyrUI_BoxSetLook(self, other, click ? 1 : 0);
    return click;
}

void VyrUI_BoxDraw(CInstance* self, CInstance* other) {
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Value sprite = kxl::Call(self, other, KXL_BUILTIN(floor), kxl::Var(self, KXL_INSTANCE(sprite)));
    kxl::Value look = kxl::Call(self, other, KXL_BUILTIN(floor), kxl::Var(self, KXL_INSTANCE(ind)));
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, look, dx, dy);
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(checked)))) kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, look + 4, dx, dy);
}
