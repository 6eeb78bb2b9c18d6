// The particle builtins: each reads its arguments and calls the particle module.
#include "Function/Function_Particle.h"
#include "Function/Function_Builtin.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layers.h"
#include <string_view>

using namespace builtin;

namespace {
// ---- setters of a type or a system ------------------------------------------------------------------------------
// Every setter takes an id and then its values; one table describes them: the kinds of the values (i integer,
// f real read as a float, b bool) and the module call they go to. The getters run from the last argument to the
// first, so the last bad argument reports first.
struct Values {
    // The arrays are indexed by the value's position, not by a count per kind: "ibbb" fills i[0],
    // b[1], b[2] and b[3]. Six slots fit the longest rows, the two with "iiiiii"; a longer row
    // needs larger arrays.
    int32_t i[6];
    float f[6];
    bool b[6];
};
// One row holds all that SetterBuiltin needs, so a new setter takes a row here and an entry in
// kEntries, with no function of its own.
struct Setter {
    // The key for SetterIndex. The names scripts use come from kEntries, which may point several
    // of them at one row.
    std::string_view name;
    // One letter for each value after the id; its length also gives the argument count.
    std::string_view kinds;
    // A plain function pointer, so the lambdas can't capture anything. Each must read position k
    // from the array that letter k names; any other array holds only the zero it started with.
    void (*apply)(int32_t id, const Values& v);
};
// The order of the rows carries no meaning, since they are found by name. Each colour setter
// stands here once, under the color spelling.
constexpr Setter kSetters[] = {
    {"part_type_shape", "i", [](int32_t t, const Values& v) { ParticleType_SetShape(t, v.i[0]); }},
    {"part_type_sprite", "ibbb",
     [](int32_t t, const Values& v) { ParticleType_SetSprite(t, v.i[0], v.b[1], v.b[2], v.b[3]); }},
    {"part_type_size", "ffff",
     [](int32_t t, const Values& v) { ParticleType_SetSize(t, v.f[0], v.f[1], v.f[2], v.f[3]); }},
    {"part_type_scale", "ff", [](int32_t t, const Values& v) { ParticleType_SetScale(t, v.f[0], v.f[1]); }},
    {"part_type_life", "ii", [](int32_t t, const Values& v) { ParticleType_SetLife(t, v.i[0], v.i[1]); }},
    {"part_type_step", "ii", [](int32_t t, const Values& v) { ParticleType_SetStep(t, v.i[0], v.i[1]); }},
    {"part_type_death", "ii", [](int32_t t, const Values& v) { ParticleType_SetDeath(t, v.i[0], v.i[1]); }},
    {"part_type_speed", "ffff",
     [](int32_t t, const Values& v) { ParticleType_SetSpeed(t, v.f[0], v.f[1], v.f[2], v.f[3]); }},
    {"part_type_direction", "ffff",
     [](int32_t t, const Values& v) { ParticleType_SetDirection(t, v.f[0], v.f[1], v.f[2], v.f[3]); }},
    {"part_type_orientation", "ffffb",
     [](int32_t t, const Values& v) { ParticleType_SetOrientation(t, v.f[0], v.f[1], v.f[2], v.f[3], v.b[4]); }},
    {"part_type_gravity", "ff", [](int32_t t, const Values& v) { ParticleType_SetGravity(t, v.f[0], v.f[1]); }},
    {"part_type_color_mix", "ii", [](int32_t t, const Values& v) { ParticleType_SetColourMix(t, v.i[0], v.i[1]); }},
    {"part_type_color_rgb", "iiiiii",
     [](int32_t t, const Values& v) {
         // Uses all six slots, as the hsv row does.
         ParticleType_SetColourRGB(t, v.i[0], v.i[1], v.i[2], v.i[3], v.i[4], v.i[5]);
     }},
    {"part_type_color_hsv", "iiiiii",
     [](int32_t t, const Values& v) {
         ParticleType_SetColourHSV(t, v.i[0], v.i[1], v.i[2], v.i[3], v.i[4], v.i[5]);
     }},
    {"part_type_color1", "i", [](int32_t t, const Values& v) { ParticleType_SetColour1(t, v.i[0]); }},
    {"part_type_color2", "ii", [](int32_t t, const Values& v) { ParticleType_SetColour2(t, v.i[0], v.i[1]); }},
    {"part_type_color3", "iii",
     [](int32_t t, const Values& v) { ParticleType_SetColour3(t, v.i[0], v.i[1], v.i[2]); }},
    {"part_type_alpha1", "f", [](int32_t t, const Values& v) { ParticleType_SetAlpha1(t, v.f[0]); }},
    {"part_type_alpha2", "ff", [](int32_t t, const Values& v) { ParticleType_SetAlpha2(t, v.f[0], v.f[1]); }},
    {"part_type_alpha3", "fff", [](int32_t t, const Values& v) { ParticleType_SetAlpha3(t, v.f[0], v.f[1], v.f[2]); }},
    {"part_type_blend", "b", [](int32_t t, const Values& v) { ParticleType_SetBlend(t, v.b[0]); }},
    {"part_system_draw_order", "b", [](int32_t s, const Values& v) { ParticleSystem_SetDrawOrder(s, v.b[0]); }},
    {"part_system_depth", "f", [](int32_t s, const Values& v) { ParticleSystem_SetDepth(s, v.f[0]); }},
    {"part_system_position", "ff", [](int32_t s, const Values& v) { ParticleSystem_SetPosition(s, v.f[0], v.f[1]); }},
    {"part_system_automatic_update", "b",
     [](int32_t s, const Values& v) { ParticleSystem_SetAutoUpdate(s, v.b[0]); }},
    {"part_system_automatic_draw", "b", [](int32_t s, const Values& v) { ParticleSystem_SetAutoDraw(s, v.b[0]); }},
};

// Used as a template argument, so the search runs while compiling and costs nothing at run time.
// The first match wins: "part_type_shape" gives 0 and "part_type_sprite" gives 1.
constexpr size_t SetterIndex(std::string_view name) {
    for (size_t k = 0; k < std::size(kSetters); k++)
        if (kSetters[k].name == name) return k;
    throw "no such setter"; // a name missing from the table stops the build
}

// The builtin of setter N: the id and then the values, read last to first.
template <size_t N> void SetterBuiltin(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
    // Bound as a constant so that the length of kinds, and with it n, is known at compile time.
    constexpr const Setter& s = kSetters[N];
    constexpr int n = (int)s.kinds.size();
    // One more than the values, for the id in argument 0: "ffff" needs 5 arguments.
    ARGS(n + 1);
    // Zeroed, so slots that the row's kinds do not fill are 0 or false rather than garbage.
    Values v{};
    // Value k sits in argument k + 1. For "ibbb" this reads arguments 4, 3 and 2 as booleans and
    // then argument 1 as an integer.
    for (int k = n - 1; k >= 0; k--) {
        switch (s.kinds[k]) {
        case 'i': v.i[k] = I(args, k + 1); break;
        case 'f': v.f[k] = F(args, k + 1); break;
        // Every letter other than i and f lands here, so a mistyped kind is read as a boolean
        // without any complaint.
        default: v.b[k] = B(args, k + 1); break;
        }
    }
    // The id is read only now, after all the values, which completes the last to first order.
    s.apply(I(args, 0), v);
}
// Expands to two initialisers, the routine and its argument count, which fill the last two fields
// of an Entry. For part_type_orientation, with kinds "ffffb", the count is 5 + 1 = 6.
#define SETTER(name) SetterBuiltin<SetterIndex(name)>, (int)kSetters[SetterIndex(name)].kinds.size() + 1

// ---- the others --------------------------------------------------------------------------------------------------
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

// Passes -1 where part_system_create_layer passes a layer id, and is always persistent, while the
// layer form is persistent only on request.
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
    // Without a target room the answer is null, the same as for a layer that isn't found, so
    // callers need one test for both.
    CGameRoom* room = Layer_GetTargetRoom();
    if (!room) return nullptr;
    // The kind is masked before the comparison, so bits outside KIND_MASK can't hide a string. A
    // string is always taken as a name: "5" looks for a layer called 5, not for id 5.
    if ((args[i].kind & KIND_MASK) == VALUE_STRING) return Layer_FindByName(room, S(args, i));
    return Layer_FindById(room, I(args, i));
}
BUILTIN(part_system_create_layer) {
    ARGS(1);
    // The second argument is optional and may be read only when argc shows that it was passed.
    bool persistent = argc >= 2 ? B(args, 1) : false;
    RoomLayer* layer = LayerArg(args, 0);
    // When no layer is found, no system is created and the script gets -1.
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
    // An unknown layer leaves the system where it is.
    if (layer) ParticleSystem_SetLayer(system, layer->id);
}

BUILTIN(effect_create_below) {
    ARGS(5);
    // The arguments are read into locals because C++ does not fix the order in which a call's own
    // arguments are evaluated, while declarations run in sequence. This keeps the last to first
    // order of the setters: 4, 3, 2, 1 and then 0 inside the call.
    int32_t colour = I(args, 4), size = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    // The leading true selects below; effect_create_above makes the same call with false.
    Effect_Create(true, I(args, 0), x, y, size, colour);
}
BUILTIN(effect_create_above) {
    ARGS(5);
    int32_t colour = I(args, 4), size = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    Effect_Create(false, I(args, 0), x, y, size, colour);
}
BUILTIN(effect_clear) { Effect_Clear(); }

BUILTIN(part_particles_create) {
    ARGS(5);
    // Read in reverse, but the call takes the script's order, with the type before the number.
    int32_t n = I(args, 4), type = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    Particles_Create(I(args, 0), x, y, type, n);
}
BUILTIN(part_particles_create_color) {
    ARGS(6);
    int32_t n = I(args, 5), colour = I(args, 4), type = I(args, 3);
    float y = F(args, 2), x = F(args, 1);
    // The colour goes between the type and the number, as in the script's argument list.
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
    // Read ahead of the system id; with both reads inside the call, either could come first.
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
    // The script gives xmin, xmax, ymin and ymax in arguments 2 to 5, so both x bounds come before
    // the y bounds. The call below keeps that order, and swapping two of these floats would still
    // compile.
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
    // Reads its arguments just as part_emitter_burst does; only the module call differs.
    ParticleEmitter_SetStream(I(args, 0), e, type, n);
}

// The registration record: the script's name, the routine and the argument count, in the order
// SETTER relies on.
struct Entry {
    const char* name;
    TRoutine f;
    // Written by hand for the F_ routines, so it has to be kept in step with the arguments they
    // read; SETTER works it out from the row's kinds.
    int argc;
};
// Several script names may share one routine. Each colour spelling reuses the color row, the bare
// part_type_color and part_type_colour mean the three-colour setter, and part_type_alpha means
// part_type_alpha3. A setter row missing here can't be reached from scripts.
const Entry kEntries[] = {
    {"part_type_create", F_part_type_create, 0},
    {"part_type_destroy", F_part_type_destroy, 1},
    {"part_type_exists", F_part_type_exists, 1},
    {"part_type_clear", F_part_type_clear, 1},
    {"part_type_shape", SETTER("part_type_shape")},
    {"part_type_sprite", SETTER("part_type_sprite")},
    {"part_type_size", SETTER("part_type_size")},
    {"part_type_scale", SETTER("part_type_scale")},
    {"part_type_life", SETTER("part_type_life")},
    {"part_type_step", SETTER("part_type_step")},
    {"part_type_death", SETTER("part_type_death")},
    {"part_type_speed", SETTER("part_type_speed")},
    {"part_type_direction", SETTER("part_type_direction")},
    {"part_type_orientation", SETTER("part_type_orientation")},
    {"part_type_gravity", SETTER("part_type_gravity")},
    {"part_type_color_mix", SETTER("part_type_color_mix")},
    {"part_type_color_rgb", SETTER("part_type_color_rgb")},
    {"part_type_color_hsv", SETTER("part_type_color_hsv")},
    {"part_type_color1", SETTER("part_type_color1")},
    {"part_type_color2", SETTER("part_type_color2")},
    {"part_type_color3", SETTER("part_type_color3")},
    {"part_type_color", SETTER("part_type_color3")},
    {"part_type_colour_mix", SETTER("part_type_color_mix")},
    {"part_type_colour_rgb", SETTER("part_type_color_rgb")},
    {"part_type_colour_hsv", SETTER("part_type_color_hsv")},
    {"part_type_colour1", SETTER("part_type_color1")},
    {"part_type_colour2", SETTER("part_type_color2")},
    {"part_type_colour3", SETTER("part_type_color3")},
    {"part_type_colour", SETTER("part_type_color3")},
    {"part_type_alpha1", SETTER("part_type_alpha1")},
    {"part_type_alpha2", SETTER("part_type_alpha2")},
    {"part_type_alpha3", SETTER("part_type_alpha3")},
    {"part_type_alpha", SETTER("part_type_alpha3")},
    {"part_type_blend", SETTER("part_type_blend")},
    {"part_system_create", F_part_system_create, 0},
    {"part_system_destroy", F_part_system_destroy, 1},
    {"part_system_exists", F_part_system_exists, 1},
    {"part_system_clear", F_part_system_clear, 1},
    {"part_system_draw_order", SETTER("part_system_draw_order")},
    {"part_system_depth", SETTER("part_system_depth")},
    {"part_system_position", SETTER("part_system_position")},
    {"part_system_automatic_update", SETTER("part_system_automatic_update")},
    {"part_system_automatic_draw", SETTER("part_system_automatic_draw")},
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
    {"effect_create_below", F_effect_create_below, 5},
    {"effect_create_above", F_effect_create_above, 5},
    {"effect_clear", F_effect_clear, 0},
};
} // namespace

void Function_Particle_Register() {
    // Runs over the whole table, so adding an entry is enough to register it.
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.f, e.argc);
}
