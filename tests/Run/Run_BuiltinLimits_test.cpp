// Numbers a script may give anywhere (1e300, -1e300, NaN, 2^31) taken by builtins that turn them into integers:
// particles, sprites, surfaces, buffers, grids and lists, audio and random numbers. Each builtin of the table is
// called with each such number at each of its marked places, in the running test game; none may stop the sanitized
// program, hang or crash, whatever it answers (runtime errors are allowed).
#include "SaveGameFixture.h"
#include "Runner/Runner_Subsystems.h"
#include <cmath>
#include <limits>
#include <map>

namespace {
constexpr double X = -12345.678; // marks a place that takes each far number in turn

struct Row {
    const char* name;
    std::vector<double> args; // ids: 1000 the particle system, 1001 the particle type, 1002 the surface, 1003 the
                              // buffer, 1004 the grid, 1005 the list, 1006 the emitter
};
} // namespace

TEST_F(SaveGameTest, BuiltinsTakeNumbersFarOutsideTheIntegerRange) {
    // The families of the table, as the program registers them at its start.
    int id;
    if (!Code_Function_Find("part_system_create", &id)) Subsystem::Particle_RegisterBuiltins();
    if (!Code_Function_Find("surface_create", &id)) Subsystem::Function_Graphics_Register();
    if (!Code_Function_Find("ds_grid_create", &id)) Subsystem::Function_Data_Structures_Register();
    if (!Code_Function_Find("audio_master_gain", &id)) Subsystem::Audio_RegisterBuiltins();
    if (!Code_Function_Find("irandom", &id)) Subsystem::Function_Math_Register();
    if (!Code_Function_Find("sprite_get_width", &id)) Subsystem::Resource_RegisterBuiltins();
    StartGame();
    std::map<double, double> ids;
    ids[1000] = Call("part_system_create", {}).Num();
    ids[1001] = Call("part_type_create", {}).Num();
    ids[1002] = Call("surface_create", {16, 16}).Num();
    ids[1003] = Call("buffer_create", {64, 1, 1}).Num();
    ids[1004] = Call("ds_grid_create", {4, 4}).Num();
    ids[1005] = Call("ds_list_create", {}).Num();
    ids[1006] = Call("part_emitter_create", {ids[1000]}).Num();
    Call("part_system_automatic_update", {ids[1000], 0});
    const Row rows[] = {
        {"part_system_position", {1000, X, X}},
        {"part_type_size", {1001, X, X, X, X}},
        {"part_type_life", {1001, X, X}},
        {"part_type_speed", {1001, X, X, X, X}},
        {"part_type_colour_mix", {1001, X, X}},
        {"part_type_alpha1", {1001, X}},
        {"part_type_orientation", {1001, X, X, X, X, 0}},
        {"part_particles_create", {1000, X, X, 1001, 1}},
        {"part_particles_create_colour", {1000, X, X, 1001, X, 1}},
        {"part_emitter_region", {1000, 1006, X, X, X, X, X, X}},
        {"part_particles_create", {1000, 0, 0, 1001, X}},
        {"part_emitter_burst", {1000, 1006, 1001, X}},
        {"part_emitter_stream", {1000, 1006, X, X}},
        {"part_type_sprite", {1001, 0, X, X, X}},
        {"part_type_shape", {1001, X}},
        {"part_type_step", {1001, X, 1001}},
        {"part_type_colour_rgb", {1001, X, X, X, X, X, X}},
        {"part_system_depth", {1000, X}},
        {"part_system_update", {1000}},
        {"part_system_drawit", {1000}},
        {"part_particles_count", {1000}},
        {"draw_sprite_ext", {0, X, X, X, X, X, X, X}},
        {"draw_sprite_part", {0, X, X, X, X, X, X, X}},
        {"draw_sprite_general", {0, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
        {"sprite_get_width", {X}},
        {"sprite_get_uvs", {0, X}},
        {"draw_sprite_stretched_ext", {0, X, X, X, X, X, X, X}},
        {"draw_sprite_tiled_ext", {0, 0, X, X, X, X, X, X}},
        {"surface_getpixel", {1002, X, X}},
        {"surface_getpixel_ext", {1002, X, X}},
        {"draw_surface_part_ext", {1002, X, X, X, X, X, X, X, X, X, X}},
        {"surface_copy_part", {1002, X, X, 1002, X, X, X, X}},
        {"draw_getpixel", {X, X}},
        {"draw_set_colour", {X}},
        {"draw_set_alpha", {X}},
        {"make_colour_rgb", {X, X, X}},
        {"make_colour_hsv", {X, X, X}},
        {"merge_colour", {X, X, X}},
        {"buffer_seek", {1003, 0, X}},
        {"buffer_peek", {1003, X, 1}},
        {"buffer_poke", {1003, X, 1, X}},
        {"buffer_write", {1003, 1, X}},
        {"buffer_write", {1003, 2, X}},
        {"buffer_write", {1003, 3, X}},
        {"buffer_write", {1003, 4, X}},
        {"buffer_write", {1003, 5, X}},
        {"buffer_write", {1003, 6, X}},
        {"buffer_write", {1003, 10, X}},
        {"buffer_write", {1003, 12, X}},
        {"buffer_fill", {1003, X, 1, X, 8}},
        {"buffer_copy", {1003, X, 8, 1003, X}},
        {"buffer_get_size", {X}},
        {"buffer_resize", {1003, X}},
        {"buffer_seek", {1003, 1, X}},
        {"ds_grid_get", {1004, X, X}},
        {"ds_grid_set", {1004, X, X, X}},
        {"ds_grid_add_region", {1004, X, X, X, X, X}},
        {"ds_grid_get_max", {1004, X, X, X, X}},
        {"ds_grid_value_exists", {1004, X, X, X, X, X}},
        {"ds_list_find_value", {1005, X}},
        {"ds_list_insert", {1005, X, X}},
        {"ds_list_delete", {1005, X}},
        {"ds_exists", {X, 2}},
        {"audio_master_gain", {X}},
        {"audio_sound_gain", {X, X, X}},
        {"audio_sound_pitch", {X, X}},
        {"audio_stop_sound", {X}},
        {"audio_play_sound", {X, X, X}},
        {"audio_sound_set_track_position", {X, X}},
        {"audio_group_set_gain", {X, X, X}},
        {"audio_channel_num", {X}},
        {"audio_falloff_set_model", {X}},
        {"irandom", {X}},
        {"irandom_range", {X, X}},
        {"random_set_seed", {X}},
        {"choose", {X, X}},
        {"chr", {X}},
    };
    const double far[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 2147483648.0};
    for (const Row& row : rows) {
        for (double f : far) {
            SCOPED_TRACE(testing::Message() << row.name << " with " << f);
            std::vector<Arg> args;
            for (double a : row.args) args.emplace_back(a == X ? f : ids.count(a) ? ids[a] : a);
            Call(row.name, args);
            // A count held to the integer range fills the system to its limit: a few are kept for the next rows.
            if (Call("part_particles_count", {ids[1000]}).Num() > 100) {
                Call("part_particles_clear", {ids[1000]});
                Call("part_particles_create", {ids[1000], 10, 10, ids[1001], 20});
            }
            Call("part_emitter_stream", {ids[1000], ids[1006], ids[1001], 0});
        }
    }
    // What the calls left is stepped and drawn.
    Call("part_system_update", {ids[1000]});
    Call("part_system_drawit", {ids[1000]});
    Call("part_system_destroy", {ids[1000]});
    Call("part_type_destroy", {ids[1001]});
    Call("surface_free", {ids[1002]});
    Call("buffer_delete", {ids[1003]});
    Call("ds_grid_destroy", {ids[1004]});
    Call("ds_list_destroy", {ids[1005]});
}
