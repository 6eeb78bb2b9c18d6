// The image: its defaults and its drawing (only a resource that still exists is drawn).
#include "../../scripts/VyrUI/VyrUI_widget.h"
#include <cmath>

// Draws one picture stretched to `width` by `height`, with `type` choosing what `img` refers to: 0
// a sprite, 1 a background, 2 a surface. It has no step of its own here; inside a frame, a changed
// variable shows only when the frame next renders its children.
KXL_EVENT(obj_VyrUI_image, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 128;
    kxl::Var(self, KXL_INSTANCE(height)) = 128;
    kxl::Var(self, KXL_INSTANCE(img)) = -1;
    kxl::Var(self, KXL_INSTANCE(sub)) = 0;
    kxl::Var(self, KXL_INSTANCE(type)) = 0;
    kxl::Var(self, KXL_INSTANCE(blend)) = 16777215;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

KXL_EVENT(obj_VyrUI_image, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref img = kxl::Var(self, KXL_INSTANCE(img));
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    kxl::Ref blend = kxl::Var(self, KXL_INSTANCE(blend));
    // The fraction is dropped, so 1.9 counts as 1; a type outside 0 to 2 draws nothing.
    double type = std::trunc(kxl::Var(self, KXL_INSTANCE(type)).Real());
    frame.Line(3);
    // The same number can name a sprite, a background and a surface, so each type asks its own
    // existence test. `sub` matters only for sprites, and a surface is drawn but never freed here.
    if (type == 0 && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(sprite_exists), img)))
        kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched_ext), img, kxl::Var(self, KXL_INSTANCE(sub)), dx, dy, width, height, blend, 1);
    else if (type == 1 && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(background_exists), img)))
        kxl::Call(self, other, KXL_BUILTIN(draw_background_stretched_ext), img, dx, dy, width, height, blend, 1);
    else if (type == 2 && kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), img)))
        kxl::Call(self, other, KXL_BUILTIN(draw_surface_stretched_ext), img, dx, dy, width, height, blend, 1);
}
