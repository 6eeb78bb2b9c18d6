// The drawing test game: each script draws into a new surface and saves it as NAME.png in the save area.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

namespace {
constexpr int kStrip = 0, kRing = 1; // sprites
constexpr int kChecker = 0, kBands = 1; // backgrounds
constexpr int kWhite = 0xFFFFFF;
}

template <typename... A>
static kxl::Value B(CInstance* self, CInstance* other, int index, const A&... args) {
    return kxl::Call(self, other, index, args...);
}

// draw_sprites(): frames, origins, scaling, mirroring, rotation, tint, alpha, parts, stretched, tiled, general.
KXL_SCRIPT(draw_sprites) {
    kxl::Value s = B(self, other, KXL_BUILTIN(surface_create), 160, 128);
    B(self, other, KXL_BUILTIN(surface_set_target), s);
    B(self, other, KXL_BUILTIN(draw_clear_alpha), 0x202020, 1);
    for (int f = 0; f < 4; ++f) B(self, other, KXL_BUILTIN(draw_sprite), kStrip, f, 12 + 20 * f, 12);
    B(self, other, KXL_BUILTIN(draw_sprite), kStrip, 6, 92, 12);  // frame 6 wraps to 2
    B(self, other, KXL_BUILTIN(draw_sprite), kStrip, 9, 112, 12);  // frame 9 wraps to 1
    B(self, other, KXL_BUILTIN(draw_sprite), kRing, 0, 128, 4);
    B(self, other, KXL_BUILTIN(draw_sprite_ext), kStrip, 0, 20, 48, 2, 2, 0, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_sprite_ext), kStrip, 1, 52, 48, -1, 1, 0, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_sprite_ext), kStrip, 2, 76, 48, 1, -1.5, 90, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_sprite_ext), kStrip, 3, 104, 48, 1.5, 1.5, 45, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_sprite_ext), kStrip, 0, 136, 48, 1, 1, 0, 0x00FFFF, 1); // tinted
    B(self, other, KXL_BUILTIN(draw_sprite_ext), kStrip, 1, 12, 80, 1, 1, 0, kWhite, 0.5);  // half transparent
    B(self, other, KXL_BUILTIN(draw_sprite_part), kStrip, 0, 2, 2, 6, 6, 28, 72);
    B(self, other, KXL_BUILTIN(draw_sprite_part_ext), kStrip, 1, 0, 0, 16, 8, 40, 72, 2, 2, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_sprite_stretched), kStrip, 2, 76, 72, 40, 12);
    B(self, other, KXL_BUILTIN(draw_sprite_stretched_ext), kStrip, 3, 120, 72, 24, 24, 0xFF8080, 0.75);
    B(self, other, KXL_BUILTIN(draw_sprite_general), kStrip, 3, 0, 0, 16, 16, 4, 96, 1, 1, 0, kWhite, 0x0000FF,
      0x00FF00, 0xFF0000, 1);
    B(self, other, KXL_BUILTIN(draw_sprite_pos), kStrip, 0, 30, 100, 60, 96, 56, 124, 26, 120, 1);
    // Tiled across the surface below y = 100 is not wanted: tile inside a clipped area of its own surface.
    kxl::Value t = B(self, other, KXL_BUILTIN(surface_create), 64, 24);
    B(self, other, KXL_BUILTIN(surface_set_target), t);
    B(self, other, KXL_BUILTIN(draw_clear_alpha), 0, 0);
    B(self, other, KXL_BUILTIN(draw_sprite_tiled_ext), kStrip, 1, 5, 3, 1, 0.75, 0x808080, 1);
    B(self, other, KXL_BUILTIN(surface_reset_target));
    B(self, other, KXL_BUILTIN(draw_surface), t, 88, 100);
    B(self, other, KXL_BUILTIN(surface_reset_target));
    B(self, other, KXL_BUILTIN(surface_save), s, "sprites.png");
    B(self, other, KXL_BUILTIN(surface_free), t);
    B(self, other, KXL_BUILTIN(surface_free), s);
    return result;
}

// draw_backgrounds(): whole, stretched, part, tiled and transformed backgrounds with primitives over them.
KXL_SCRIPT(draw_backgrounds) {
    kxl::Value s = B(self, other, KXL_BUILTIN(surface_create), 128, 96);
    B(self, other, KXL_BUILTIN(surface_set_target), s);
    B(self, other, KXL_BUILTIN(draw_clear), 0x000000);
    B(self, other, KXL_BUILTIN(draw_background_tiled_ext), kChecker, 0, 0, 0.5, 0.5, 0xFFFFFF, 1);
    B(self, other, KXL_BUILTIN(draw_background), kBands, 4, 4);
    B(self, other, KXL_BUILTIN(draw_background_stretched), kBands, 40, 4, 64, 8);
    B(self, other, KXL_BUILTIN(draw_background_part), kBands, 8, 4, 16, 8, 4, 24);
    B(self, other, KXL_BUILTIN(draw_background_ext), kChecker, 64, 40, 1.5, 1.5, 30, 0xFFFF00, 1);
    B(self, other, KXL_BUILTIN(draw_background_general), kBands, 0, 0, 32, 16, 8, 64, 1, 1, 0, 0xFFFFFF, 0xFF0000,
      0x00FF00, 0x0000FF, 0.8);
    B(self, other, KXL_BUILTIN(draw_set_colour), 0x00FFFF);
    B(self, other, KXL_BUILTIN(draw_rectangle), 90, 24, 120, 40, 1);
    B(self, other, KXL_BUILTIN(draw_set_alpha), 0.5);
    B(self, other, KXL_BUILTIN(draw_set_colour), 0xFF00FF);
    B(self, other, KXL_BUILTIN(draw_rectangle), 90, 44, 120, 56, 0);
    B(self, other, KXL_BUILTIN(draw_set_alpha), 1);
    B(self, other, KXL_BUILTIN(draw_line_colour), 4, 90, 124, 70, 0x0000FF, 0x00FF00);
    B(self, other, KXL_BUILTIN(draw_circle_colour), 100, 80, 10, 0x00FF00, 0x004000, 0);
    B(self, other, KXL_BUILTIN(draw_triangle), 50, 60, 70, 90, 40, 88, 1);
    B(self, other, KXL_BUILTIN(surface_reset_target));
    B(self, other, KXL_BUILTIN(surface_save), s, "backgrounds.png");
    B(self, other, KXL_BUILTIN(surface_free), s);
    return result;
}

// draw_texts(): the game's own fonts (baked by kxform) and the default font: alignments, '#' breaks and "\#",
// wrapping, colours and transforms.
KXL_SCRIPT(draw_texts) {
    constexpr int kSans = 0, kLarge = 1; // fonts
    kxl::Value s = B(self, other, KXL_BUILTIN(surface_create), 200, 120);
    B(self, other, KXL_BUILTIN(surface_set_target), s);
    B(self, other, KXL_BUILTIN(draw_clear_alpha), 0x202020, 1);
    B(self, other, KXL_BUILTIN(draw_set_colour), kWhite);
    B(self, other, KXL_BUILTIN(draw_text), 4, 4, "default font#\\#7");
    B(self, other, KXL_BUILTIN(draw_set_font), kSans);
    B(self, other, KXL_BUILTIN(draw_set_halign), 2);
    B(self, other, KXL_BUILTIN(draw_text), 196, 4, "right");
    B(self, other, KXL_BUILTIN(draw_set_halign), 1);
    B(self, other, KXL_BUILTIN(draw_set_valign), 1);
    B(self, other, KXL_BUILTIN(draw_set_colour), 0x00FFFF);
    B(self, other, KXL_BUILTIN(draw_text), 150, 40, "centred#twice");
    B(self, other, KXL_BUILTIN(draw_set_halign), 0);
    B(self, other, KXL_BUILTIN(draw_set_valign), 0);
    B(self, other, KXL_BUILTIN(draw_text_ext_colour), 4, 36, "wrapped words in a box", 12, 64, 0x0000FF, 0x00FF00,
      0xFF0000, kWhite, 1);
    B(self, other, KXL_BUILTIN(draw_set_font), kLarge);
    B(self, other, KXL_BUILTIN(draw_set_colour), 0x80C0FF);
    B(self, other, KXL_BUILTIN(draw_text_transformed), 90, 70, "Tiles", 1, 1, 10);
    B(self, other, KXL_BUILTIN(draw_set_font), -1);
    B(self, other, KXL_BUILTIN(draw_text_transformed), 190, 116, 42, 1, 1, 90);
    B(self, other, KXL_BUILTIN(surface_reset_target));
    B(self, other, KXL_BUILTIN(surface_save), s, "texts.png");
    B(self, other, KXL_BUILTIN(surface_free), s);
    return result;
}

// count_args(...): argument_count as the script sees it.
KXL_SCRIPT(count_args) {
    return kxl::Return(result, kxl::Builtin(self, KXL_BUILTIN_VAR(argument_count)));
}

// obj_painter: a ring over everything in the room, and a frame around the window in the GUI layer.
KXL_EVENT(obj_painter, Draw, 0) {
    B(self, other, KXL_BUILTIN(draw_sprite), kRing, 0, 64, 32);
}
KXL_EVENT(obj_painter, Draw, 64) {
    B(self, other, KXL_BUILTIN(draw_set_colour), 0x00FF00);
    B(self, other, KXL_BUILTIN(draw_rectangle), 2, 2, 317, 197, 1);
}

// obj_back (depth 10), obj_mid (depth 0, two of them) and obj_front (depth -10): overlapping squares in the room,
// and the same squares right of them in the GUI layer. The second obj_mid, further right, is darker.
static void Square(CInstance* self, CInstance* other, int colour, int dx) {
    kxl::Value x = kxl::Builtin(self, KXL_BUILTIN_VAR(x)) + dx, y = kxl::Builtin(self, KXL_BUILTIN_VAR(y));
    B(self, other, KXL_BUILTIN(draw_set_colour), colour);
    B(self, other, KXL_BUILTIN(draw_rectangle), x, y, x + 31, y + 31, 0);
}
static int MidColour(CInstance* self) { return kxl::Lt(kxl::Builtin(self, KXL_BUILTIN_VAR(x)), 40) ? 0x00FF00 : 0x008000; }
KXL_EVENT(obj_back, Draw, 0) { Square(self, other, 0x0000FF, 0); }
KXL_EVENT(obj_back, Draw, 64) { Square(self, other, 0x0000FF, 160); }
KXL_EVENT(obj_mid, Draw, 0) { Square(self, other, MidColour(self), 0); }
KXL_EVENT(obj_mid, Draw, 64) { Square(self, other, MidColour(self), 160); }
KXL_EVENT(obj_front, Draw, 0) { Square(self, other, 0xFF0000, 0); }
KXL_EVENT(obj_front, Draw, 64) { Square(self, other, 0xFF0000, 160); }
