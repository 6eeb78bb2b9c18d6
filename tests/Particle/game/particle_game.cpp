// The particle test game's scripts: the 14 built-in shapes drawn into a surface, and a scene of particle systems
// on the room's layers (below the instances, above them, and at a depth of their own).
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

namespace {
// Index passed to part_type_sprite in particle_scene. It names a sprite by number, so that sprite
// must keep its place for the scene to look the same.
constexpr int kSpin = 0; // sprite
// Shortens the builtin calls below: self, other and the builtin's index come first, then arguments
// of mixed types, among them the handles that earlier calls returned.
template <typename... A> kxl::Value B(CInstance* self, CInstance* other, int index, const A&... args) {
    return kxl::Call(self, other, index, args...);
}
} // namespace

// particle_shapes(): a surface of two rows of seven 32 x 32 cells, shape k in cell k, each in its own colour;
// returns the surface.
KXL_SCRIPT(particle_shapes) {
    // Packed with blue in the high byte and red in the low one: 0x0000FF is red and 0xFF0000 is
    // blue.
    static const int colours[14] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                                    0x80C0FF, 0xFFC080, 0x80FFC0, 0x4080FF, 0xE0E0E0, 0xC0C0C0, 0xFFFFFF};
    kxl::Value ps = B(self, other, KXL_BUILTIN(part_system_create));
    // Automatic drawing is off so that the room does not draw this system as well;
    // part_system_drawit draws it once into the surface.
    B(self, other, KXL_BUILTIN(part_system_automatic_draw), ps, 0);
    for (int k = 0; k < 14; ++k) {
        kxl::Value t = B(self, other, KXL_BUILTIN(part_type_create));
        B(self, other, KXL_BUILTIN(part_type_shape), t, k);
        // The other shapes are 64 x 64 images, so 0.45 gives 28.8 pixels and leaves a small margin
        // in a 32 pixel cell.
        double size = k == 0 ? 2.0 : 0.45; // the pixel shape is a 2 x 2 dot: shown four times as large
        B(self, other, KXL_BUILTIN(part_type_size), t, size, size, 0, 0);
        B(self, other, KXL_BUILTIN(part_type_life), t, 100, 100);
        // Puts the particle on its cell's centre: k = 9 is column 2, row 1, so x = 16 + 64 = 80
        // and y = 16 + 32 = 48.
        B(self, other, KXL_BUILTIN(part_particles_create_colour), ps, 16 + 32 * (k % 7), 16 + 32 * (k / 7), t,
          colours[k], 1);
    }
    kxl::Value s = B(self, other, KXL_BUILTIN(surface_create), 224, 64);
    B(self, other, KXL_BUILTIN(surface_set_target), s);
    // A new surface has undefined contents, so it is cleared first. Clearing and drawing must both
    // come between setting and resetting the target.
    B(self, other, KXL_BUILTIN(draw_clear_alpha), 0x302020, 1);
    B(self, other, KXL_BUILTIN(part_system_drawit), ps);
    B(self, other, KXL_BUILTIN(surface_reset_target));
    // The pixels are already in the surface, so the system can go. The surface stays allocated and
    // passes to the caller.
    B(self, other, KXL_BUILTIN(part_system_destroy), ps);
    return kxl::Return(result, s);
}

// particle_scene(): a fountain of additive flares below the instances, animated sprites and growing rings above
// them, and falling snowflakes with a star that sheds sparks at depth -50, shifted 10 pixels down.
KXL_SCRIPT(particle_scene) {
    kxl::Value below = B(self, other, KXL_BUILTIN(part_system_create_layer), "Below", 0);
    kxl::Value above = B(self, other, KXL_BUILTIN(part_system_create));
    B(self, other, KXL_BUILTIN(part_system_layer), above, "above"); // names match in any letter case
    kxl::Value top = B(self, other, KXL_BUILTIN(part_system_create));
    B(self, other, KXL_BUILTIN(part_system_depth), top, -50);
    B(self, other, KXL_BUILTIN(part_system_position), top, 0, 10);
    // With draw order 0 the newest particles are drawn first, so older ones end up on top.
    B(self, other, KXL_BUILTIN(part_system_draw_order), above, 0);

    kxl::Value flare = B(self, other, KXL_BUILTIN(part_type_create));
    B(self, other, KXL_BUILTIN(part_type_shape), flare, 8);
    B(self, other, KXL_BUILTIN(part_type_size), flare, 0.15, 0.3, 0, 0.05);
    B(self, other, KXL_BUILTIN(part_type_colour2), flare, 0x00FFFF, 0x0000FF);
    B(self, other, KXL_BUILTIN(part_type_alpha3), flare, 1, 0.8, 0);
    B(self, other, KXL_BUILTIN(part_type_speed), flare, 1.5, 2.5, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_direction), flare, 60, 120, 0, 10);
    // Gravity pulls down (270) by 0.12 a step: a flare launched straight up at 2 turns back after
    // about 17 steps, well inside its life of 30 to 40.
    B(self, other, KXL_BUILTIN(part_type_gravity), flare, 0.12, 270);
    B(self, other, KXL_BUILTIN(part_type_life), flare, 30, 40);
    B(self, other, KXL_BUILTIN(part_type_blend), flare, 1);
    kxl::Value fountain = B(self, other, KXL_BUILTIN(part_emitter_create), below);
    B(self, other, KXL_BUILTIN(part_emitter_region), below, fountain, 70, 90, 100, 104, 0, 0);
    // Six flares a step with lives of 30 to 40 steps settle at roughly 210 alive at once.
    B(self, other, KXL_BUILTIN(part_emitter_stream), below, fountain, flare, 6);

    kxl::Value spin = B(self, other, KXL_BUILTIN(part_type_create));
    // The last three arguments animate the sprite, stretch the animation over the particle's life
    // and start it at the first frame.
    B(self, other, KXL_BUILTIN(part_type_sprite), spin, kSpin, 1, 1, 0);
    B(self, other, KXL_BUILTIN(part_type_life), spin, 24, 24);
    B(self, other, KXL_BUILTIN(part_type_speed), spin, 0.5, 0.5, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_direction), spin, 0, 360, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_orientation), spin, 0, 360, 0, 0, 0);
    kxl::Value cloud = B(self, other, KXL_BUILTIN(part_emitter_create), above);
    B(self, other, KXL_BUILTIN(part_emitter_region), above, cloud, 10, 60, 15, 55, 1, 1);
    B(self, other, KXL_BUILTIN(part_emitter_burst), above, cloud, spin, 10);

    kxl::Value ring = B(self, other, KXL_BUILTIN(part_type_create));
    B(self, other, KXL_BUILTIN(part_type_shape), ring, 6);
    // Grows by 0.03 a step, so from 0.1 to about 0.7 over a life of 20 steps.
    B(self, other, KXL_BUILTIN(part_type_size), ring, 0.1, 0.1, 0.03, 0);
    B(self, other, KXL_BUILTIN(part_type_scale), ring, 1, 0.6);
    B(self, other, KXL_BUILTIN(part_type_colour1), ring, 0xFFFF00);
    B(self, other, KXL_BUILTIN(part_type_alpha2), ring, 1, 0.2);
    B(self, other, KXL_BUILTIN(part_type_life), ring, 20, 20);
    B(self, other, KXL_BUILTIN(part_particles_create), above, 124, 92, ring, 1);

    kxl::Value snow = B(self, other, KXL_BUILTIN(part_type_create));
    B(self, other, KXL_BUILTIN(part_type_shape), snow, 13);
    B(self, other, KXL_BUILTIN(part_type_size), snow, 0.15, 0.25, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_colour_rgb), snow, 180, 255, 200, 255, 255, 255);
    B(self, other, KXL_BUILTIN(part_type_orientation), snow, 0, 60, 2, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_speed), snow, 1, 1.5, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_direction), snow, 260, 280, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_life), snow, 200, 200);
    kxl::Value sky = B(self, other, KXL_BUILTIN(part_emitter_create), top);
    // Shape 3 is a line: the flakes start along y = 0, which the system's position shifts to 10.
    B(self, other, KXL_BUILTIN(part_emitter_region), top, sky, 0, 160, 0, 0, 3, 0);
    B(self, other, KXL_BUILTIN(part_emitter_burst), top, sky, snow, 12);

    // Made before the star, whose step setting needs this type's id.
    kxl::Value spark = B(self, other, KXL_BUILTIN(part_type_create));
    B(self, other, KXL_BUILTIN(part_type_shape), spark, 9);
    B(self, other, KXL_BUILTIN(part_type_size), spark, 0.12, 0.12, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_colour1), spark, 0x40C0FF);
    B(self, other, KXL_BUILTIN(part_type_alpha2), spark, 1, 0);
    B(self, other, KXL_BUILTIN(part_type_life), spark, 10, 10);
    kxl::Value star = B(self, other, KXL_BUILTIN(part_type_create));
    B(self, other, KXL_BUILTIN(part_type_shape), star, 4);
    B(self, other, KXL_BUILTIN(part_type_size), star, 0.3, 0.3, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_colour1), star, 0x00D0FF);
    B(self, other, KXL_BUILTIN(part_type_speed), star, 2, 2, 0, 0);
    B(self, other, KXL_BUILTIN(part_type_life), star, 60, 60);
    // One spark a step with a life of 10 leaves a trail of about ten behind the star.
    B(self, other, KXL_BUILTIN(part_type_step), star, 1, spark);
    B(self, other, KXL_BUILTIN(part_particles_create), top, 100, 40, star, 1);
    return result;
}
