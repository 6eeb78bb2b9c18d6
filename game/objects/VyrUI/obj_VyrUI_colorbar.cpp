// The colour bar: its defaults, its step (hover, press, drag and the change callback) and its drawing.
#include "../../scripts/VyrUI/VyrUI_widget.h"
#include <cmath>

KXL_EVENT(obj_VyrUI_colorbar, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 128;
    kxl::Var(self, KXL_INSTANCE(height)) = 24;
    kxl::Var(self, KXL_INSTANCE(val)) = 0;
    kxl::Var(self, KXL_INSTANCE(val_max)) = 255;
    kxl::Var(self, KXL_INSTANCE(xp)) = 0;
    kxl::Var(self, KXL_INSTANCE(type)) = 0;
    kxl::Var(self, KXL_INSTANCE(col1)) = 0;
    kxl::Var(self, KXL_INSTANCE(col2)) = 16777215;
    kxl::Var(self, KXL_INSTANCE(sprite)) = KXL_SPRITE(spr_VyrUI_colorbar_pointer);
    kxl::Var(self, KXL_INSTANCE(ind)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(on_change)) = -1;
    kxl::Var(self, KXL_INSTANCE(on_change_obj)) = -1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// The pointer's corner relative to the bar's: centred on the value's column, hanging from 4 pixels above the
// bar's bottom. A zero `val_max` places it on the first column.
static void PointerOffset(CInstance* self, CInstance* other, double* x, double* y) {
    double pw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), kxl::Var(self, KXL_INSTANCE(sprite))).Real();
    kxl::Value valMax = kxl::Var(self, KXL_INSTANCE(val_max));
    kxl::Value along = 0;
    if (kxl::Ne(valMax, 0))
        along = kxl::Call(self, other, KXL_BUILTIN(round),
                          kxl::Var(self, KXL_INSTANCE(val)) / valMax * (kxl::Var(self, KXL_INSTANCE(width)) - 1));
    *x = -std::trunc(std::trunc(pw) / 2) + along.Real();
    *y = kxl::Var(self, KXL_INSTANCE(height)).Real() - 4;
}

static void SetLook(CInstance* self, CInstance* other, double look) {
    kxl::Ref ind = kxl::Var(self, KXL_INSTANCE(ind));
    if (kxl::Ne(ind, look)) {
        ind = kxl::Value(look);
        VyrUI_WidgetRedraw(self, other);
    }
}

KXL_EVENT(obj_VyrUI_colorbar, Step, 0) {
    VyrUI_RestWatch rest(self);
    if (rest.AtRest()) return; // nothing to hover or press, and no drag (a drag holds the capture)
    kxl::Value id = kxl::Builtin(self, KXL_BUILTIN_VAR(id));
    VyrUI_CaptureFree(self, other);
    frame.Line(1);
    VyrUI_ContainerSeen seen;
    if (!(kxl::AndOperand(kxl::Var(self, KXL_INSTANCE(vis))) && VyrUI_WidgetContainerShown(self, other, &seen))) {
        // Hidden: a drag ends without a callback.
        VyrUI_CaptureRelease(self, other, id);
        SetLook(self, other, 0);
        return;
    }
    // Over the bar, or (in a window or a frame) over the pointer hanging below it, and not blocked; (sx, sy) is the
    // bar's corner.
    frame.Line(10);
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    kxl::Value sx = dx, sy = dy;
    bool reached = false;
    bool over = VyrUI_WidgetHit(self, other, width, height, &sx, &sy, &reached, &seen);
    // A container that kept the mouse from the bar keeps it from the pointer as well.
    if (!over && reached && kxl::Ge(kxl::Var(self, KXL_INSTANCE(frame)), 0)) {
        double px = 0, py = 0;
        PointerOffset(self, other, &px, &py);
        kxl::Value sprite = kxl::Var(self, KXL_INSTANCE(sprite));
        kxl::Value pw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
        kxl::Value ph = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
        kxl::Value x0 = dx, y0 = dy, ax, ay;
        dx = x0 + px;
        dy = y0 + py;
        over = VyrUI_WidgetHit(self, other, pw, ph, &ax, &ay, nullptr, &seen);
        dx = x0;
        dy = y0;
    }
    over = over && !VyrUI_WidgetBlocked(self, other, true);
    // Hover and press, only while nobody holds the capture.
    frame.Line(20);
    kxl::Ref cur = kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR));
    if (kxl::Lt(cur, 0)) {
        if (over) {
            SetLook(self, other, 1);
            if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button_pressed), 1))) {
                cur = id;
                kxl::Var(self, KXL_INSTANCE(xp)) = sx;
            }
        } else {
            SetLook(self, other, 0);
        }
    }
    if (!kxl::Eq(cur, id)) return;
    // The drag: the value of the mouse's column from the left edge taken at the press.
    frame.Line(30);
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(mouse_check_button), 1))) {
        cur = -1;
        SetLook(self, other, over ? 1 : 0);
        return;
    }
    frame.Line(35);
    kxl::Ref val = kxl::Var(self, KXL_INSTANCE(val));
    kxl::Value valMax = kxl::Var(self, KXL_INSTANCE(val_max));
    kxl::Value old = val;
    kxl::Value v = 0;
    if (kxl::Gt(width, 0))
        v = kxl::Call(self, other, KXL_BUILTIN(round),
                      (kxl::Call(self, other, KXL_BUILTIN(window_mouse_get_x)) - kxl::Var(self, KXL_INSTANCE(xp))) / width * valMax);
    val = kxl::Call(self, other, KXL_BUILTIN(clamp), v, 0, valMax);
    if (kxl::Ne(val, old)) {
        VyrUI_WidgetRedraw(self, other);
        VyrUI_RunWidgetCallback(self, other, KXL_INSTANCE(on_change), KXL_INSTANCE(on_change_obj));
    }
}

// User event 0: the fill inside a black frame, then the pointer.
KXL_EVENT(obj_VyrUI_colorbar, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    kxl::Ref type = kxl::Var(self, KXL_INSTANCE(type));
    frame.Line(3);
    if (kxl::Eq(type, 0)) {
        kxl::Ref col1 = kxl::Var(self, KXL_INSTANCE(col1)), col2 = kxl::Var(self, KXL_INSTANCE(col2));
        kxl::Call(self, other, KXL_BUILTIN(draw_rectangle_color), dx + 1, dy + 1, dx + width - 2, dy + height - 2, col1, col2, col2, col1, 0);
    } else if (kxl::Eq(type, 1)) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), KXL_SPRITE(spr_rgb), 0, dx + 1, dy + 1, width - 2, height - 2);
    }
    frame.Line(8);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour), 0);
    kxl::Call(self, other, KXL_BUILTIN(draw_rectangle), dx, dy, dx + width - 1, dy + height - 1, 1);
    double px = 0, py = 0;
    PointerOffset(self, other, &px, &py);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), kxl::Var(self, KXL_INSTANCE(sprite)), kxl::Var(self, KXL_INSTANCE(ind)), dx + px, dy + py);
}
