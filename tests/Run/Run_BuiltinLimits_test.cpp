// Numbers a script may give anywhere (1e300, -1e300, NaN, 2^31) taken by builtins that turn them into integers:
// particles, sprites, surfaces, buffers, grids and lists, audio and random numbers. Each builtin of the table is
// called with each such number at each of its marked places, in the running test game; none may stop the sanitized
// program, hang or crash, whatever it answers (runtime errors are allowed).
#include "SaveGameFixture.h"
#include "Runner/Runner_Subsystems.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {
// The rows are matched against it by exact comparison, which works because each place holds a copy
// of this same constant. Being negative and fractional, it cannot equal an id or one of the
// ordinary arguments in the tables. In one call all marked places get the same number, so far
// numbers are not mixed with each other.
constexpr double X = -12345.678; // marks a place that takes each far number in turn

// A row is a template, since the real ids are known only once the objects exist. Numbers from 1000
// to 1006 are therefore replaced by ids when the row is called and cannot be used as ordinary
// arguments; all other unmarked values pass through as written.
struct Row {
    const char* name;
    std::vector<double> args; // ids: 1000 the particle system, 1001 the particle type, 1002 the surface, 1003 the
                              // buffer, 1004 the grid, 1005 the list, 1006 the emitter
};
} // namespace

// The test keeps one set of objects for the whole table, so what a row leaves behind is what the
// next one meets. Moving a row, or adding one in the middle, changes the state under which the
// later rows run.
TEST_F(SaveGameTest, BuiltinsTakeNumbersFarOutsideTheIntegerRange) {
    // The families of the table, as the program registers them at its start.
    int id;
    // One builtin stands for its whole family: if the name is found, the family is already
    // registered, perhaps by a test that ran before in the same program, and is not registered
    // again. The number written to id is not used.
    if (!Code_Function_Find("part_system_create", &id)) Subsystem::Particle_RegisterBuiltins();
    if (!Code_Function_Find("surface_create", &id)) Subsystem::Function_Graphics_Register();
    if (!Code_Function_Find("ds_grid_create", &id)) Subsystem::Function_Data_Structures_Register();
    if (!Code_Function_Find("audio_master_gain", &id)) Subsystem::Audio_RegisterBuiltins();
    if (!Code_Function_Find("irandom", &id)) Subsystem::Function_Math_Register();
    if (!Code_Function_Find("sprite_get_width", &id)) Subsystem::Resource_RegisterBuiltins();
    StartGame();
    // The keys are the placeholder numbers of the table, the values are the ids returned by the
    // create calls. The particle system has to be made before the emitter, whose create call takes
    // the system's id.
    std::map<double, double> ids;
    ids[1000] = Call("part_system_create", {}).Num();
    ids[1001] = Call("part_type_create", {}).Num();
    // The objects are small on purpose of the rows: a 16 x 16 surface, a buffer created with size
    // 64 and a 4 x 4 grid, so each of the finite far numbers lies well outside them as a position
    // or index.
    ids[1002] = Call("surface_create", {16, 16}).Num();
    ids[1003] = Call("buffer_create", {64, 1, 1}).Num();
    ids[1004] = Call("ds_grid_create", {4, 4}).Num();
    ids[1005] = Call("ds_list_create", {}).Num();
    ids[1006] = Call("part_emitter_create", {ids[1000]}).Num();
    // With automatic updating off the system moves on only through part_system_update, so the row
    // of that name and the call after the loops decide when particles with far values are stepped.
    Call("part_system_automatic_update", {ids[1000], 0});
    // The order carries meaning. The part_type rows leave their last values on the type, the
    // create and emitter rows then make particles of it, and the rows without a marked place, such
    // as part_system_update and part_system_drawit, work on the result. Those rows are still
    // called four times, each time with the same arguments. The second seek of the buffer likewise
    // comes after the resize row.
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
    // 2147483648 is one more than the largest 32-bit signed integer, 2147483647, so it catches
    // limits that are off by one. Plus and minus 1e300 are also beyond the range of float, about
    // 3.4e38. NaN makes every ordered comparison false, so a check written as "below the minimum
    // or above the maximum" lets it through. Converting such a value straight to an integer type
    // that cannot hold it is undefined behaviour in C++.
    const double far[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 2147483648.0};
    for (const Row& row : rows) {
        for (double f : far) {
            // A builtin's name alone would not tell which of the four calls went wrong, so the
            // trace adds the number to any test failure reported inside this pass.
            SCOPED_TRACE(testing::Message() << row.name << " with " << f);
            std::vector<Arg> args;
            // The marker is tested first, then the ids, and what is left is taken literally. For
            // part_emitter_burst with 1e300, {1000, 1006, 1001, X} becomes the system's id, the
            // emitter's id, the type's id and 1e300. The count before the lookup matters, because
            // indexing a map with an absent key would insert it with the value 0. NaN is never
            // used as a key, since the lookup takes the table's number and not the far one.
            for (double a : row.args) args.emplace_back(a == X ? f : ids.count(a) ? ids[a] : a);
            Call(row.name, args);
            // A count held to the integer range fills the system to its limit: a few are kept for the next rows.
            if (Call("part_particles_count", {ids[1000]}).Num() > 100) {
                // Without this, later rows would step and draw a full system on each call and the
                // test would become very slow. The 20 particles put back are below the threshold
                // of 100, so they do not cause another clearing by themselves, and the update and
                // draw rows still have something to work on.
                Call("part_particles_clear", {ids[1000]});
                Call("part_particles_create", {ids[1000], 10, 10, ids[1001], 20});
            }
            // The stream row can leave the emitter producing a far number of particles at each
            // update. Setting its number to 0 after every call, whichever row it was, keeps that
            // from spilling into the following rows.
            Call("part_emitter_stream", {ids[1000], ids[1006], ids[1001], 0});
        }
    }
    // What the calls left is stepped and drawn.
    Call("part_system_update", {ids[1000]});
    Call("part_system_drawit", {ids[1000]});
    // The emitter has no release call of its own here, as it was made inside this system. The ids
    // are released only now, after the last update and drawing have used them.
    Call("part_system_destroy", {ids[1000]});
    Call("part_type_destroy", {ids[1001]});
    Call("surface_free", {ids[1002]});
    Call("buffer_delete", {ids[1003]});
    Call("ds_grid_destroy", {ids[1004]});
    Call("ds_list_destroy", {ids[1005]});
}

// The same far numbers for the drawing primitives, text, 3D and vertex buffers, paths and motion planning, the
// physics world and rooms. Ids: 2000 the vertex buffer, 2001 the vertex format, 2002 the path, 2003 the motion grid,
// 2004 the 3D model, 2005 the fixture, 2006 the sprite font, 2007 the room made by room_add. Rows marked `self` are
// called by an instance of the room, as its events call them.
TEST_F(SaveGameTest, DrawingPathMotionPhysicsAndRoomBuiltinsTakeFarNumbers) {
    int id;
    if (!Code_Function_Find("draw_circle", &id)) Subsystem::Function_Graphics_Register();
    if (!Code_Function_Find("d3d_model_create", &id)) Subsystem::Draw3D_RegisterBuiltins();
    if (!Code_Function_Find("vertex_create_buffer", &id)) Subsystem::VertexBuffer_RegisterBuiltins();
    if (!Code_Function_Find("vertex_format_begin", &id)) Subsystem::VertexFormat_RegisterBuiltins();
    if (!Code_Function_Find("path_add", &id)) Subsystem::Resource_RegisterBuiltins();
    if (!Code_Function_Find("mp_grid_create", &id)) Subsystem::Function_Interaction_Register();
    if (!Code_Function_Find("physics_world_create", &id)) Subsystem::Physics_RegisterBuiltins();
    if (!Code_Function_Find("layer_create", &id)) Subsystem::Layer_RegisterBuiltins();
    StartGame();
    // The rows marked self need a live instance, so the head of the active list is taken once the
    // game has started. The same instance serves the whole table and must outlive it.
    CInstance* self = Run_CurrentRoom ? Run_CurrentRoom->activeList.head : nullptr;
    // A fatal assertion is needed: the loop below dereferences the pointer after every call, also
    // for rows that are not marked self.
    ASSERT_NE(self, nullptr);
    std::map<double, double> ids;
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_textcoord");
    ids[2001] = Call("vertex_format_end").Num();
    ids[2000] = Call("vertex_create_buffer").Num();
    // The buffer is opened here with the finished format and stays open throughout the table,
    // because the vertex_position, vertex_colour and similar rows append to it. It is closed only
    // after the loops.
    Call("vertex_begin", {ids[2000], ids[2001]});
    ids[2002] = Call("path_add").Num();
    Call("path_add_point", {ids[2002], 0, 0, 100});
    Call("path_add_point", {ids[2002], 50, 20, 100});
    // 8 x 8 cells of 16 x 16 pixels starting at (0, 0) cover the square up to (128, 128), so the
    // cell and rectangle rows start from a valid grid and only their coordinates are out of range.
    ids[2003] = Call("mp_grid_create", {0, 0, 8, 8, 16, 16}).Num();
    ids[2004] = Call("d3d_model_create").Num();
    ids[2005] = Call("physics_fixture_create").Num();
    ids[2006] = Call("font_add_sprite", {0, 32, 0, 1}).Num();
    ids[2007] = Call("room_add").Num();
    // The flag defaults to false, so only rows that need a calling instance spell it out. As the
    // arguments are all doubles, the text rows pass the number 0 where a string would stand.
    struct FarRow {
        const char* name;
        std::vector<double> args;
        bool self = false;
    };
    // Some builtins appear twice to separate their arguments: draw_circle is first given a far
    // centre and radius together, then a far radius at the ordinary centre (10, 10). Within a
    // family the order counts too: physics_world_create precedes the rows that work on a world,
    // and the path rows change the path that path_start and draw_path then use.
    const FarRow rows[] = {
        {"draw_set_circle_precision", {X}},
        {"draw_circle", {X, X, X, 0}},
        {"draw_circle", {10, 10, X, 1}},
        {"draw_ellipse", {X, X, X, X, 0}},
        {"draw_roundrect_ext", {X, X, X, X, X, X, 0}},
        {"draw_line_width", {X, X, X, X, X}},
        {"draw_arrow", {X, X, X, X, X}},
        {"draw_triangle", {X, X, X, X, X, X, 0}},
        {"draw_healthbar", {X, X, X, X, X, 0, 255, 65280, X, 1, 1}},
        {"draw_button", {X, X, X, X, 1}},
        {"draw_point", {X, X}},
        {"draw_rectangle", {X, X, X, X, 1}},
        {"draw_clear_alpha", {X, X}},
        {"draw_set_alpha_test_ref_value", {X}},
        {"draw_set_blend_mode_ext", {X, X}},
        {"draw_vertex", {X, X}},
        {"draw_primitive_begin", {X}},
        {"draw_shape", {X, X, X, X, X, X, X, X, X, X, X, X}},
        {"draw_text_ext", {X, X, 0, X, X}},
        {"draw_text_ext_transformed", {0, 0, 0, X, X, X, X, X}},
        {"draw_text_transformed", {X, X, 0, X, X, X}},
        {"string_width_ext", {0, X, X}},
        {"string_height_ext", {0, X, X}},
        {"font_add_sprite_ext", {0, 0, X, X}},
        {"font_add_sprite", {0, X, X, X}},
        {"font_get_uvs", {X, X}},
        {"draw_set_font", {X}},
        {"draw_set_halign", {X}},
        {"vertex_position", {2000, X, X}},
        {"vertex_colour", {2000, X, X}},
        {"vertex_argb", {2000, X}},
        {"vertex_texcoord", {2000, X, X}},
        {"vertex_float1", {2000, X}},
        {"vertex_ubyte4", {2000, X, X, X, X}},
        {"vertex_create_buffer_ext", {X}},
        {"vertex_get_number", {X}},
        {"vertex_submit", {X, X, -1}},
        {"vertex_create_buffer_from_buffer_ext", {X, 2001, X, X}},
        {"d3d_model_vertex", {2004, X, X, X}},
        {"d3d_model_cylinder", {2004, X, X, X, X, X, X, X, X, 0, X}},
        {"d3d_model_ellipsoid", {2004, X, X, X, X, X, X, X, X, X}},
        {"d3d_model_cone", {2004, X, X, X, X, X, X, X, X, 0, X}},
        {"d3d_model_block", {2004, X, X, X, X, X, X, X, X}},
        {"d3d_model_wall", {2004, X, X, X, X, X, X, X, X}},
        {"d3d_model_floor", {2004, X, X, X, X, X, X, X, X}},
        {"d3d_model_draw", {2004, X, X, X, -1}},
        {"d3d_model_primitive_begin", {2004, X}},
        {"d3d_draw_cylinder", {X, X, X, X, X, X, -1, X, X, 0, X}},
        {"d3d_draw_ellipsoid", {X, X, X, X, X, X, -1, X, X, X}},
        {"d3d_draw_cone", {X, X, X, X, X, X, -1, X, X, 0, X}},
        {"d3d_set_fog", {1, X, X, X}},
        {"gpu_set_fog", {1, X, X, X}},
        {"gpu_set_alphatestref", {X}},
        {"gpu_set_tex_max_aniso", {X}},
        {"gpu_set_tex_mip_bias", {X}},
        {"gpu_set_tex_min_mip", {X}},
        {"gpu_set_tex_max_mip", {X}},
        {"gpu_set_tex_mip_filter", {X}},
        {"gpu_set_blendmode_ext", {X, X}},
        {"gpu_set_zfunc", {X}},
        {"gpu_set_cullmode", {X}},
        {"draw_light_define_point", {X, X, X, X, X, X}},
        {"draw_light_define_direction", {X, X, X, X, X}},
        {"draw_light_enable", {X, 1}},
        {"draw_set_lighting", {1}},
        {"matrix_build", {X, X, X, X, X, X, X, X, X}},
        {"matrix_build_projection_perspective_fov", {X, X, X, X}},
        {"d3d_set_projection_perspective", {X, X, X, X, X}},
        {"d3d_transform_add_rotation_axis", {X, X, X, X}},
        {"path_add_point", {2002, X, X, X}},
        {"path_insert_point", {2002, X, X, X, X}},
        {"path_change_point", {2002, X, X, X, X}},
        {"path_delete_point", {2002, X}},
        {"path_set_precision", {2002, X}},
        {"path_set_kind", {2002, X}},
        {"path_get_point_x", {2002, X}},
        {"path_get_x", {2002, X}},
        {"path_get_speed", {2002, X}},
        {"path_rotate", {2002, X}},
        {"path_rescale", {2002, X, X}},
        {"path_shift", {2002, X, X}},
        {"draw_path", {2002, X, X, 1}},
        {"path_start", {2002, X, X, X}, true},
        {"path_exists", {X}},
        {"mp_grid_create", {X, X, X, X, X, X}},
        {"mp_grid_add_cell", {2003, X, X}},
        {"mp_grid_clear_cell", {2003, X, X}},
        {"mp_grid_get_cell", {2003, X, X}},
        {"mp_grid_add_rectangle", {2003, X, X, X, X}},
        {"mp_grid_clear_rectangle", {2003, X, X, X, X}},
        {"mp_grid_path", {2003, 2002, X, X, X, X, X}, true},
        {"mp_grid_draw", {2003}},
        {"mp_linear_step", {X, X, X, 0}, true},
        {"mp_linear_path", {2002, X, X, X, 0}, true},
        {"mp_potential_step", {X, X, X, 0}, true},
        {"mp_potential_settings", {X, X, X, X}, true},
        {"mp_potential_path", {2002, X, X, X, X, 0}, true},
        {"move_towards_point", {X, X, X}, true},
        {"move_contact_solid", {X, X}, true},
        {"move_contact_all", {X, X}, true},
        {"move_outside_all", {X, X}, true},
        {"move_random", {X, X}, true},
        {"move_snap", {X, X}, true},
        {"move_wrap", {1, 1, X}, true},
        {"motion_set", {X, X}, true},
        {"motion_add", {X, X}, true},
        {"place_snapped", {X, X}, true},
        {"distance_to_point", {X, X}, true},
        {"physics_world_create", {X}},
        {"physics_world_update_speed", {X}},
        {"physics_world_update_iterations", {X}},
        {"physics_world_gravity", {X, X}},
        {"physics_fixture_set_circle_shape", {2005, X}},
        {"physics_fixture_set_box_shape", {2005, X, X}},
        {"physics_fixture_set_edge_shape", {2005, X, X, X, X}},
        {"physics_fixture_add_point", {2005, X, X}},
        {"physics_fixture_set_density", {2005, X}},
        {"physics_fixture_set_collision_group", {2005, X}},
        {"physics_fixture_set_linear_damping", {2005, X}},
        {"physics_particle_create", {X, X, X, X, X, X, X, X}},
        {"physics_particle_group_begin", {X, X, X, X, X, X, X, X, X, X, X, X}},
        {"physics_particle_group_circle", {X, X}},
        {"physics_particle_group_box", {X, X, X}},
        {"physics_particle_group_end", {}},
        {"physics_particle_set_max_count", {X}},
        {"physics_particle_set_radius", {X}},
        {"physics_particle_set_group_flags", {X, X}},
        {"physics_particle_draw", {X, X, X, X}},
        {"physics_particle_draw_ext", {X, X, X, X, X, X, X, X, X}},
        {"physics_particle_delete_region_circle", {X, X, X}},
        {"physics_particle_delete_region_box", {X, X, X, X}},
        {"physics_particle_get_data", {X, X}},
        {"physics_world_draw_debug", {X}},
        {"physics_test_overlap", {X, X, X, -3}, true},
        {"room_set_width", {2007, X}},
        {"room_set_height", {2007, X}},
        {"room_set_background_colour", {2007, X, 1}},
        {"room_set_viewport", {2007, 0, 1, X, X, X, X}},
        {"room_instance_add", {2007, X, X, 0}},
        {"room_tile_add_ext", {2007, 0, X, X, X, X, X, X, X, X, X, X}},
        {"room_get_viewport", {X, X}},
        {"room_set_camera", {2007, X, X}},
        {"room_exists", {X}},
        {"layer_tilemap_create", {0, X, X, 0, X, X}},
        {"layer_depth", {0, X}},
        {"layer_get_id_at_depth", {X}},
        {"layer_create", {X}},
    };
    // Even the finite ones can leave the range of double inside a calculation: 1e300 * 1e300 is
    // infinity, and infinity minus infinity is NaN. Builtins that multiply coordinates can
    // therefore meet such values halfway through, even when the arguments themselves were finite.
    const double far[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 2147483648.0};
    for (const FarRow& row : rows) {
        // A misspelt or unregistered name fails the test without ending it, so the remaining rows
        // still run and all such names show up in one go. The check comes before the four calls,
        // giving one failure for each row.
        if (!Code_Function_Find(row.name, &id)) {
            ADD_FAILURE() << "not a builtin: " << row.name;
            continue;
        }
        for (double f : far) {
            SCOPED_TRACE(testing::Message() << row.name << " with " << f);
            std::vector<Arg> args;
            for (double a : row.args) args.emplace_back(a == X ? f : ids.count(a) ? ids[a] : a);
            Result made = row.self ? CallWithSelf(self, row.name, args) : Call(row.name, args);
            // Each of the four calls may return a new buffer, with a size derived from a far
            // number, so it is deleted at once instead of piling up. The names are compared as
            // text because they are plain character pointers.
            if (!std::strcmp(row.name, "vertex_create_buffer_ext")) Call("vertex_delete_buffer", {made.Num()});
            // The instance goes back to its place (a motion row may have sent it anywhere) and stops.
            CallWithSelf(self, "path_end");
            // The speed is cleared after the path has been ended and before the position is set.
            // This happens after every row, so one row's motion cannot change where the next one
            // starts.
            CallWithSelf(self, "motion_set", {0, 0});
            // A position of NaN or 1e300 would otherwise carry over into the next row, which would
            // then be tested with a far instance as well as far arguments.
            self->SetPosition(10, 10);
        }
    }
    // What the calls left is stepped and drawn.
    Call("vertex_end", {ids[2000]});
    // The buffer can be submitted only once vertex_end has closed it, so this has to follow that
    // call. It draws whatever the vertex rows appended.
    Call("vertex_submit", {ids[2000], 4, -1});
    Call("d3d_model_draw", {ids[2004], 0, 0, 0, -1});
    Call("physics_particle_draw", {0, 0, 0, -1});
    Call("mp_grid_draw", {ids[2003]});
    // One whole frame lets the running game meet the state left in it, such as fog, lighting,
    // blending and the physics world. It has to come before the deletions, while the objects the
    // rows worked on still exist.
    Frames(1);
    Call("vertex_delete_buffer", {ids[2000]});
    Call("vertex_format_delete", {ids[2001]});
    Call("path_delete", {ids[2002]});
    Call("mp_grid_destroy", {ids[2003]});
    Call("d3d_model_destroy", {ids[2004]});
    Call("physics_fixture_delete", {ids[2005]});
}
