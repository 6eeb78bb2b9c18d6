// The progress bar: its defaults and its drawing (the trough, then the fill up to the percentage).
#include "../../scripts/VyrUI/VyrUI_widget.h"

KXL_EVENT(obj_VyrUI_progressbar, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(length)) = 128;
    kxl::Var(self, KXL_INSTANCE(sprite)) = KXL_SPRITE(spr_VyrUI_progressbar);
    kxl::Var(self, KXL_INSTANCE(value)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// User event 0. A sprite that does not exist draws nothing.
KXL_EVENT(obj_VyrUI_progressbar, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref sprite = kxl::Var(self, KXL_INSTANCE(sprite));
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), sprite))) return;
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref length = kxl::Var(self, KXL_INSTANCE(length));
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 0, dx, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 1, dx + length - w, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 2, dx + w, dy, length - w * 2, h);
    // The fill: p whole pixels from the left, both ends at their own width once there is room for them.
    frame.Line(8);
    kxl::Value p = kxl::Call(self, other, KXL_BUILTIN(floor), kxl::Var(self, KXL_INSTANCE(value)) / 100 * length);
    if (kxl::Lt(p, w)) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_part), sprite, 3, 0, 0, p, h, dx, dy);
        return;
    }
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 3, dx, dy);
    if (kxl::Lt(p, w * 2)) {
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_part), sprite, 4, 0, 0, p - w, h, dx + w, dy);
        return;
    }
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 4, dx + p - w, dy);
    if (kxl::Gt(p, w * 2)) kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 5, dx + w, dy, p - w * 2, h);
}
