// The panel: its defaults and its nine-slice painting.
#include "../../scripts/VyrUI/VyrUI_widget.h"

// Paints a resizable rectangle out of nine sub-images of one sprite. The place, size and sprite
// set at creation are read again on each drawing, so a change shows the next time the panel is
// painted. Nothing here asks for that repaint.
KXL_EVENT(obj_VyrUI_panel, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(width)) = 256;
    kxl::Var(self, KXL_INSTANCE(height)) = 256;
    kxl::Var(self, KXL_INSTANCE(sprite_panel)) = KXL_SPRITE(spr_VyrUI_panel);
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// User event 0: corners at the skin's size, edges and centre stretched between them.
KXL_EVENT(obj_VyrUI_panel, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Ref sprite = kxl::Var(self, KXL_INSTANCE(sprite_panel));
    kxl::Ref dx = kxl::Var(self, KXL_INSTANCE(dx)), dy = kxl::Var(self, KXL_INSTANCE(dy));
    kxl::Ref width = kxl::Var(self, KXL_INSTANCE(width)), height = kxl::Var(self, KXL_INSTANCE(height));
    kxl::Value sw = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
    kxl::Value sh = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    frame.Line(4);
    // Sub-images run clockwise from the top left: 0, 2, 4 and 6 are the corners, 1, 3, 5 and 7 the
    // edges between them, and 8 the centre.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 0, dx, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 2, dx + width - sw, dy);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 4, dx + width - sw, dy + height - sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite), sprite, 6, dx, dy + height - sh);
    frame.Line(8);
    // Both dimensions need to be at least twice the sprite's, or the stretched sizes go negative.
    // With width 256 and a sprite 16 wide, the top edge starts at dx + 16 and spans 224.
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 1, dx + sw, dy, width - sw * 2, sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 3, dx + width - sw, dy + sh, sw, height - sh * 2);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 5, dx + sw, dy + height - sh, width - sw * 2, sh);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 7, dx, dy + sh, sw, height - sh * 2);
    kxl::Call(self, other, KXL_BUILTIN(draw_sprite_stretched), sprite, 8, dx + sw, dy + sh, width - sw * 2, height - sh * 2);
}
