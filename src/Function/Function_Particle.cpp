// The particle builtins: each reads its arguments and calls the particle module.
#include "Function/Function_Particle.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Layers.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layers.h"

using namespace builtin;

namespace {
// The getters run from the last argument to the first, so the last bad argument reports first.
BUILTIN(part_type_create) { Real(result, ParticleType_Create()); }
BUILTIN(part_type_destroy) {
    ARGS(1);
    ParticleType_Destroy(I(args, 0));
}
BUILTIN(part_type_exists) {
    ARGS(1);
    Real(result, ParticleType_Exists(I(args, 0)) ? 1 : 0);
}
BUILTIN(part_type_clear) {
    ARGS(1);
    ParticleType_Clear(I(args, 0));
}
BUILTIN(part_type_shape) {
    ARGS(2);
    int32_t shape = I(args, 1);
    ParticleType_SetShape(I(args, 0), shape);
}
BUILTIN(part_type_sprite) {
    ARGS(5);
    bool random = B(args, 4), stretch = B(args, 3), animate = B(args, 2);
    int32_t sprite = I(args, 1);
    ParticleType_SetSprite(I(args, 0), sprite, animate, stretch, random);
}
// The four reals after the type: minimum, maximum, increment and wiggle.
#define FOUR_REALS                                                                                                  \
    ARGS(5);                                                                                                        \
    float wiggle = F(args, 4), increment = F(args, 3), max = F(args, 2), min = F(args, 1);                        \
    int32_t type = I(args, 0)
BUILTIN(part_type_size) {
    FOUR_REALS;
    ParticleType_SetSize(type, min, max, increment, wiggle);
}
BUILTIN(part_type_speed) {
    FOUR_REALS;
    ParticleType_SetSpeed(type, min, max, increment, wiggle);
}
BUILTIN(part_type_direction) {
    FOUR_REALS;
    ParticleType_SetDirection(type, min, max, increment, wiggle);
}
#undef FOUR_REALS
BUILTIN(part_type_orientation) {
    ARGS(6);
    bool relative = B(args, 5);
    float wiggle = F(args, 4), increment = F(args, 3), max = F(args, 2), min = F(args, 1);
    ParticleType_SetOrientation(I(args, 0), min, max, increment, wiggle, relative);
}
BUILTIN(part_type_scale) {
    ARGS(3);
    float ys = F(args, 2), xs = F(args, 1);
    ParticleType_SetScale(I(args, 0), xs, ys);
}
BUILTIN(part_type_gravity) {
    ARGS(3);
    float direction = F(args, 2), amount = F(args, 1);
    ParticleType_SetGravity(I(args, 0), amount, direction);
}
BUILTIN(part_type_life) {
    ARGS(3);
    int32_t max = I(args, 2), min = I(args, 1);
    ParticleType_SetLife(I(args, 0), min, max);
}
BUILTIN(part_type_step) {
    ARGS(3);
    int32_t create = I(args, 2), number = I(args, 1);
    ParticleType_SetStep(I(args, 0), number, create);
}
BUILTIN(part_type_death) {
    ARGS(3);
    int32_t create = I(args, 2), number = I(args, 1);
    ParticleType_SetDeath(I(args, 0), number, create);
}
BUILTIN(part_type_color1) {
    ARGS(2);
    int32_t c = I(args, 1);
    ParticleType_SetColour1(I(args, 0), c);
}
BUILTIN(part_type_color2) {
    ARGS(3);
    int32_t c2 = I(args, 2), c1 = I(args, 1);
    ParticleType_SetColour2(I(args, 0), c1, c2);
}
BUILTIN(part_type_color_mix) {
    ARGS(3);
    int32_t c2 = I(args, 2), c1 = I(args, 1);
    ParticleType_SetColourMix(I(args, 0), c1, c2);
}
BUILTIN(part_type_color3) {
    ARGS(4);
    int32_t c3 = I(args, 3), c2 = I(args, 2), c1 = I(args, 1);
    ParticleType_SetColour3(I(args, 0), c1, c2, c3);
}
#define SIX_INTS                                                                                                    \
    ARGS(7);                                                                                                        \
    int32_t v[6];                                                                                                   \
    for (int i = 6; i >= 1; i--) v[i - 1] = I(args, i);                                                             \
    int32_t type = I(args, 0)
BUILTIN(part_type_color_rgb) {
    SIX_INTS;
    ParticleType_SetColourRGB(type, v[0], v[1], v[2], v[3], v[4], v[5]);
}
BUILTIN(part_type_color_hsv) {
    SIX_INTS;
    ParticleType_SetColourHSV(type, v[0], v[1], v[2], v[3], v[4], v[5]);
}
#undef SIX_INTS
BUILTIN(part_type_alpha1) {
    ARGS(2);
    float a = F(args, 1);
    ParticleType_SetAlpha1(I(args, 0), a);
}
BUILTIN(part_type_alpha2) {
    ARGS(3);
    float b = F(args, 2), a = F(args, 1);
    ParticleType_SetAlpha2(I(args, 0), a, b);
}
BUILTIN(part_type_alpha3) {
    ARGS(4);
    float c = F(args, 3), b = F(args, 2), a = F(args, 1);
    ParticleType_SetAlpha3(I(args, 0), a, b, c);
}
BUILTIN(part_type_blend) {
    ARGS(2);
    bool additive = B(args, 1);
    ParticleType_SetBlend(I(args, 0), additive);
}

BUILTIN(part_system_create) { Real(result, ParticleSystem_Create(-1, true)); }
BUILTIN(part_system_destroy) {
    ARGS(1);
    ParticleSystem_Destroy(I(args, 0));
}
BUILTIN(part_system_exists) {
    ARGS(1);
    Real(result, ParticleSystem_Exists(I(args, 0)) ? 1 : 0);
}
BUILTIN(part_system_clear) {
    ARGS(1);
    ParticleSystem_Clear(I(args, 0));
}
BUILTIN(part_system_draw_order) {
    ARGS(2);
    bool on = B(args, 1);
    ParticleSystem_SetDrawOrder(I(args, 0), on);
}
BUILTIN(part_system_depth) {
    ARGS(2);
    float depth = F(args, 1);
    ParticleSystem_SetDepth(I(args, 0), depth);
}
BUILTIN(part_system_position) {
    ARGS(3);
    float y = F(args, 2), x = F(args, 1);
    ParticleSystem_SetPosition(I(args, 0), x, y);
}
BUILTIN(part_system_automatic_update) {
    ARGS(2);
    bool on = B(args, 1);
    ParticleSystem_SetAutoUpdate(I(args, 0), on);
}
BUILTIN(part_system_automatic_draw) {
    ARGS(2);
    bool on = B(args, 1);
    ParticleSystem_SetAutoDraw(I(args, 0), on);
}
BUILTIN(part_system_update) {
    ARGS(1);
    ParticleSystem_Update(I(args, 0));
}
BUILTIN(part_system_drawit) {
    ARGS(1);
    ParticleSystem_Draw(I(args, 0));
}
// A layer argument: a name (any letter case) or an id, looked up in the room layer operations work on.
RoomLayer* LayerArg(QNValue* args, int i) {
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return nullptr;
    if ((args[i].kind & KIND_MASK) == VALUE_STRING) return Layer_FindByName(room, S(args, i));
    return Layer_FindById(room, I(args, i));
}
BUILTIN(part_system_create_layer) {
    ARGS(1);
    bool persistent = argc >= 2 ? B(args, 1) : false;
    RoomLayer* layer = LayerArg(args, 0);
    Real(result, layer ? ParticleSystem_Create(layer->id, persistent) : -1);
}
BUILTIN(part_system_get_layer) {
    ARGS(1);
    Real(result, ParticleSystem_GetLayer(I(args, 0)));
}
BUILTIN(part_system_layer) {
    ARGS(2);
    Real(result, -1);
    RoomLayer* layer = LayerArg(args, 1);
    int32_t system = I(args, 0);
    if (layer) ParticleSystem_SetLayer(system, layer->id);
}

BUILTIN(part_particles_create) {
    ARGS(5);
    int32_t n = I(args, 4), type = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    Particles_Create(I(args, 0), x, y, type, n);
}
BUILTIN(part_particles_create_color) {
    ARGS(6);
    int32_t n = I(args, 5), colour = I(args, 4), type = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    Particles_CreateColour(I(args, 0), x, y, type, colour, n);
}
BUILTIN(part_particles_clear) {
    ARGS(1);
    Particles_Clear(I(args, 0));
}
BUILTIN(part_particles_count) {
    ARGS(1);
    Real(result, Particles_Count(I(args, 0)));
}

BUILTIN(part_emitter_create) {
    ARGS(1);
    Real(result, ParticleEmitter_Create(I(args, 0)));
}
BUILTIN(part_emitter_destroy) {
    ARGS(2);
    int32_t e = I(args, 1);
    ParticleEmitter_Destroy(I(args, 0), e);
}
BUILTIN(part_emitter_destroy_all) {
    ARGS(1);
    ParticleEmitter_DestroyAll(I(args, 0));
}
BUILTIN(part_emitter_exists) {
    ARGS(2);
    int32_t e = I(args, 1);
    Real(result, ParticleEmitter_Exists(I(args, 0), e) ? 1 : 0);
}
BUILTIN(part_emitter_clear) {
    ARGS(2);
    int32_t e = I(args, 1);
    ParticleEmitter_Clear(I(args, 0), e);
}
BUILTIN(part_emitter_region) {
    ARGS(8);
    int32_t distribution = I(args, 7), shape = I(args, 6);
    float ymax = F(args, 5), ymin = F(args, 4), xmax = F(args, 3), xmin = F(args, 2);
    int32_t e = I(args, 1);
    ParticleEmitter_SetRegion(I(args, 0), e, xmin, xmax, ymin, ymax, shape, distribution);
}
BUILTIN(part_emitter_burst) {
    ARGS(4);
    int32_t n = I(args, 3), type = I(args, 2), e = I(args, 1);
    ParticleEmitter_Burst(I(args, 0), e, type, n);
}
BUILTIN(part_emitter_stream) {
    ARGS(4);
    int32_t n = I(args, 3), type = I(args, 2), e = I(args, 1);
    ParticleEmitter_SetStream(I(args, 0), e, type, n);
}

struct Entry {
    const char* name;
    TRoutine f;
    int argc;
};
const Entry kEntries[] = {
    {"part_type_create", F_part_type_create, 0},
    {"part_type_destroy", F_part_type_destroy, 1},
    {"part_type_exists", F_part_type_exists, 1},
    {"part_type_clear", F_part_type_clear, 1},
    {"part_type_shape", F_part_type_shape, 2},
    {"part_type_sprite", F_part_type_sprite, 5},
    {"part_type_size", F_part_type_size, 5},
    {"part_type_scale", F_part_type_scale, 3},
    {"part_type_life", F_part_type_life, 3},
    {"part_type_step", F_part_type_step, 3},
    {"part_type_death", F_part_type_death, 3},
    {"part_type_speed", F_part_type_speed, 5},
    {"part_type_direction", F_part_type_direction, 5},
    {"part_type_orientation", F_part_type_orientation, 6},
    {"part_type_gravity", F_part_type_gravity, 3},
    {"part_type_color_mix", F_part_type_color_mix, 3},
    {"part_type_color_rgb", F_part_type_color_rgb, 7},
    {"part_type_color_hsv", F_part_type_color_hsv, 7},
    {"part_type_color1", F_part_type_color1, 2},
    {"part_type_color2", F_part_type_color2, 3},
    {"part_type_color3", F_part_type_color3, 4},
    {"part_type_color", F_part_type_color3, 4},
    {"part_type_colour_mix", F_part_type_color_mix, 3},
    {"part_type_colour_rgb", F_part_type_color_rgb, 7},
    {"part_type_colour_hsv", F_part_type_color_hsv, 7},
    {"part_type_colour1", F_part_type_color1, 2},
    {"part_type_colour2", F_part_type_color2, 3},
    {"part_type_colour3", F_part_type_color3, 4},
    {"part_type_colour", F_part_type_color3, 4},
    {"part_type_alpha1", F_part_type_alpha1, 2},
    {"part_type_alpha2", F_part_type_alpha2, 3},
    {"part_type_alpha3", F_part_type_alpha3, 4},
    {"part_type_alpha", F_part_type_alpha3, 4},
    {"part_type_blend", F_part_type_blend, 2},
    {"part_system_create", F_part_system_create, 0},
    {"part_system_destroy", F_part_system_destroy, 1},
    {"part_system_exists", F_part_system_exists, 1},
    {"part_system_clear", F_part_system_clear, 1},
    {"part_system_draw_order", F_part_system_draw_order, 2},
    {"part_system_depth", F_part_system_depth, 2},
    {"part_system_position", F_part_system_position, 3},
    {"part_system_automatic_update", F_part_system_automatic_update, 2},
    {"part_system_automatic_draw", F_part_system_automatic_draw, 2},
    {"part_system_update", F_part_system_update, 1},
    {"part_system_drawit", F_part_system_drawit, 1},
    {"part_system_create_layer", F_part_system_create_layer, 2},
    {"part_system_get_layer", F_part_system_get_layer, 1},
    {"part_system_layer", F_part_system_layer, 2},
    {"part_particles_create", F_part_particles_create, 5},
    {"part_particles_create_color", F_part_particles_create_color, 6},
    {"part_particles_create_colour", F_part_particles_create_color, 6},
    {"part_particles_clear", F_part_particles_clear, 1},
    {"part_particles_count", F_part_particles_count, 1},
    {"part_emitter_create", F_part_emitter_create, 1},
    {"part_emitter_destroy", F_part_emitter_destroy, 2},
    {"part_emitter_destroy_all", F_part_emitter_destroy_all, 1},
    {"part_emitter_exists", F_part_emitter_exists, 2},
    {"part_emitter_clear", F_part_emitter_clear, 2},
    {"part_emitter_region", F_part_emitter_region, 8},
    {"part_emitter_burst", F_part_emitter_burst, 4},
    {"part_emitter_stream", F_part_emitter_stream, 4},
};
} // namespace

void Function_Particle_Register() {
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.f, e.argc);
}
