// The physics builtins: world settings, fixtures and binding, bodies, joints and debug drawing.
#include "Function/Function_Physics.h"
#include "Function/Function_Builtin.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include "Base/Base_Common.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Physics/Physics_Particles.h"
#include "Room/Room_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
using namespace builtin;
// Scripts pass and read angles in degrees, while Box2D and the sprite drawing work in radians. The
// conversions below multiply by kPi / 180 on the way in and by 180 / kPi on the way out, so 90
// degrees becomes about 1.5708.
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoObject = "The instance does not have an associated physics representation";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoJoint = "A joint does not exist";

// Looked up afresh on each call and not cached, so the result follows Run_CurrentRoom when the
// room changes.
PhysicsWorld* RoomWorld() { return Physics_RoomWorld(Run_CurrentRoom); }

// The current room's world; null with the runtime error raised when there is no room or no world.
PhysicsWorld* WorldOrError(const char* noRoom = kNoRoom) {
    // A missing room and a missing world are told apart here because only the second can be cured
    // by physics_world_create. The caller still has to test the returned pointer, since the error
    // report is followed by a normal return.
    if (!Run_CurrentRoom) {
        Error_Report(noRoom, false);
        return nullptr;
    }
    PhysicsWorld* w = RoomWorld();
    if (!w) Error_Report(kNoWorld, false);
    return w;
}
// The variant for builtins that use one text for every failed lookup. The caller supplies the
// message, so the same lookup can report in the words of the builtin that asked.
PhysicsWorld* WorldOrMessage(const char* message) {
    PhysicsWorld* w = RoomWorld();
    if (!w) Error_Report(message, false);
    return w;
}

// Values that go into Box2D must be finite: NaN or infinity would poison the world (and trips its checks).
bool Finite(std::initializer_list<float> values) {
    // Stops at the first NaN or infinity, so a call with several bad values raises one error.
    // Callers test the result before they change anything, which leaves the fixture, body or
    // pending group as it was when an argument is refused.
    for (float v : values)
        if (!std::isfinite(v)) {
            // The message takes its name from the builtin now running, which lets one helper serve
            // them all. The plain word "physics" stands in when no current builtin is set.
            char text[160];
            std::snprintf(text, sizeof text, "%s() - arguments must be finite numbers",
                          g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "physics");
            Error_Report(text, false);
            return false;
        }
    return true;
}

// Expects the fixture id in argument 0, which is why the fixture builtins all take it first. An
// unknown id is reported once here, and the caller only has to stop on null.
PhysicsFixture* FixtureOrError(QNValue* args) {
    PhysicsFixture* f = PhysicsFixture_Find(I(args, 0));
    if (!f) Error_Report(kNoFixture, false);
    return f;
}

// An instance can have a physics object whose body is not there. Both are required, so a caller
// that gets a non-null pointer may use the body without testing it again.
PhysicsObject* SelfObject(CInstance* self) {
    PhysicsObject* o = Physics_ObjectOf(self);
    if (!o || !o->body) {
        Error_Report(kNoObject, false);
        return nullptr;
    }
    return o;
}

// ---- world ------------------------------------------------------------------------------------------------

BUILTIN(physics_world_create) {
    ARGS(1);
    float scale = F(args, 0);
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return (void)Error_Report(kNoRoom, false);
    // Written as !(scale > 0) and not as scale <= 0 because every comparison with NaN is false, so
    // this form refuses NaN as well. Infinity passes the first test and needs the second. The rest
    // of the code relies on this check: it divides by the scale to turn metres back into pixels.
    if (!(scale > 0) || !std::isfinite(scale))
        return (void)Error_Report("physics_world_create() the pixel to metre scale must be above 0", false);
    int32_t speed = Physics_DefaultUpdateSpeed(room);
    // A second call for the same room keeps the existing world with its contents and only replaces
    // the scale and the update speed. Sizes and positions that were already converted to metres
    // are not recomputed, so the new scale applies to conversions made from here on.
    if (PhysicsWorld* w = Physics_RoomWorld(room)) {
        w->scale = scale;
        w->updateSpeed = speed;
        return;
    }
    // The room holds the new world from here on, and RoomWorld finds it through the room.
    room->physicsWorld = new PhysicsWorld(scale, speed);
}
BUILTIN(physics_world_gravity) {
    ARGS(2);
    float x = F(args, 0), y = F(args, 1);
    if (PhysicsWorld* w = WorldOrError()) {
        // Gravity is handed over as given, without the pixel scale. The finite test comes after
        // the world lookup, so a missing world is the error reported when both are wrong.
        if (!std::isfinite(x) || !std::isfinite(y))
            return (void)Error_Report("physics_world_gravity() gravity must be a finite number", false);
        w->SetGravity(x, y);
    }
}
// A world setting from argument 0; above `most` it is refused with `tooLarge` and the world keeps its value.
void SetWorldSetting(QNValue* args, int32_t PhysicsWorld::*field, int32_t most, const char* tooLarge) {
    // The field to write is chosen by a pointer to member, so both settings share the lookup, the
    // limit and the error path. A value equal to the limit is accepted and the next one up is
    // refused. The callers spell the limit out in their message text, so a change to a limit
    // constant needs the same change in that text.
    int32_t v = I(args, 0);
    PhysicsWorld* w = WorldOrError();
    if (!w) return;
    if (v > most) return (void)Error_Report(tooLarge, false);
    w->*field = v;
}
BUILTIN(physics_world_update_speed) {
    ARGS(1);
    SetWorldSetting(args, &PhysicsWorld::updateSpeed, PHYSICS_MAX_UPDATE_SPEED,
                    "physics_world_update_speed() the update speed must be at most 1000 steps a second");
}
BUILTIN(physics_world_update_iterations) {
    ARGS(1);
    SetWorldSetting(args, &PhysicsWorld::iterations, PHYSICS_MAX_ITERATIONS,
                    "physics_world_update_iterations() the iteration count must be at most 100");
}
BUILTIN(physics_world_draw_debug) {
    ARGS(1);
    uint32_t flags = QNGetUint32(args, 0);
    if (PhysicsWorld* w = WorldOrMessage(kNoWorld)) w->SetDebugFlags(flags);
}
BUILTIN(physics_pause_enable) {
    ARGS(1);
    bool on = B(args, 0);
    PhysicsWorld* w = WorldOrMessage("physics_pause_enable() The current room does not have a physics world representation");
    if (w) w->paused = on;
}

// ---- fixtures ---------------------------------------------------------------------------------------------

BUILTIN(physics_fixture_create) { Real(result, PhysicsFixture_Create()->id); }

// The body is pasted in with f and args in scope, and runs only when argument 0 names a fixture.
// These settings are stored on the fixture without any pixel conversion, which is why no world is
// needed to change them.
#define FIXTURE_SETTER(name, nargs, body)                                                                           \
    BUILTIN(name) {                                                                                                 \
        ARGS(nargs);                                                                                                \
        if (PhysicsFixture* f = FixtureOrError(args)) {                                                             \
            body;                                                                                                   \
        }                                                                                                           \
    }
// Takes no value: the call can only switch the flag on. Among the setters that follow, the
// collision group is narrowed to the 16 bits that Box2D's filter holds, so 40000 would be stored
// as -25536.
FIXTURE_SETTER(physics_fixture_set_kinematic, 1, f->kinematic = true)
FIXTURE_SETTER(physics_fixture_set_awake, 2, f->awake = B(args, 1))
FIXTURE_SETTER(physics_fixture_set_density, 2, f->def.density = F(args, 1))
FIXTURE_SETTER(physics_fixture_set_restitution, 2, f->def.restitution = F(args, 1))
FIXTURE_SETTER(physics_fixture_set_friction, 2, f->def.friction = F(args, 1))
FIXTURE_SETTER(physics_fixture_set_collision_group, 2, f->def.filter.groupIndex = (int16_t)I(args, 1))
FIXTURE_SETTER(physics_fixture_set_sensor, 2, f->def.isSensor = B(args, 1))
FIXTURE_SETTER(physics_fixture_set_linear_damping, 2, f->linearDamping = F(args, 1))
FIXTURE_SETTER(physics_fixture_set_angular_damping, 2, f->angularDamping = F(args, 1))
#undef FIXTURE_SETTER

// The shape builtins need the world's scale; a missing world is reported before a missing fixture.
PhysicsFixture* ShapeFixture(QNValue* args, PhysicsWorld** w) {
    *w = WorldOrMessage(kNoWorld);
    if (!*w) return nullptr;
    return FixtureOrError(args);
}

BUILTIN(physics_fixture_set_circle_shape) {
    ARGS(2);
    PhysicsWorld* w;
    PhysicsFixture* f = ShapeFixture(args, &w);
    if (!f) return;
    // Zero is an allowed radius, a negative one is refused. With a scale of 0.1 a radius of 32
    // pixels is stored as 3.2 metres. The conversion uses the scale in force at this call, so the
    // world has to be created before the shape is set.
    float r = F(args, 1);
    if (!Finite({r})) return;
    if (!Physics_AssertHandler(r >= 0, "radius >= 0")) return;
    f->SetCircleShape(r * w->scale);
}
BUILTIN(physics_fixture_set_box_shape) {
    ARGS(3);
    PhysicsWorld* w;
    PhysicsFixture* f = ShapeFixture(args, &w);
    if (!f) return;
    // These are half sizes, measured from the centre to the sides: 16 and 8 describe a box 32
    // pixels wide and 16 high. Both must be above 0, unlike the circle's radius, because a box
    // without width or height has no area.
    float hw = F(args, 1), hh = F(args, 2);
    if (!Finite({hw, hh})) return;
    if (!Physics_AssertHandler(hw > 0 && hh > 0, "hx > 0 && hy > 0")) return;
    f->SetBoxShape(hw * w->scale, hh * w->scale);
}
BUILTIN(physics_fixture_set_edge_shape) {
    ARGS(5);
    PhysicsWorld* w;
    PhysicsFixture* f = ShapeFixture(args, &w);
    if (!f) return;
    float x1 = F(args, 1), y1 = F(args, 2), x2 = F(args, 3), y2 = F(args, 4);
    if (!Finite({x1, y1, x2, y2})) return;
    // All four coordinates are converted with the same factor, so the edge keeps its direction and
    // only its length and offset change.
    float s = w->scale;
    f->SetEdgeShape(x1 * s, y1 * s, x2 * s, y2 * s);
}
// Only selects the kind of shape. The corners follow one at a time through
// physics_fixture_add_point, so this call has to come before them.
BUILTIN(physics_fixture_set_polygon_shape) {
    ARGS(1);
    PhysicsWorld* w;
    if (PhysicsFixture* f = ShapeFixture(args, &w)) f->SetPolygonShape();
}
BUILTIN(physics_fixture_set_chain_shape) {
    ARGS(2);
    PhysicsWorld* w;
    if (PhysicsFixture* f = ShapeFixture(args, &w)) f->SetChainShape(B(args, 1));
}
BUILTIN(physics_fixture_add_point) {
    ARGS(3);
    PhysicsWorld* w;
    PhysicsFixture* f = ShapeFixture(args, &w);
    if (!f) return;
    float x = F(args, 1), y = F(args, 2);
    if (!Finite({x, y})) return;
    // AddPoint decides whether the point is acceptable and answers false when it is not. One
    // message covers each of the reasons, so the script is told the full set of rules and not
    // which one was broken.
    if (!f->AddPoint(x * w->scale, y * w->scale))
        Error_Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points",
                     false);
}

// Shared by both bind builtins; the plain one passes an offset of 0, 0. The fixture is checked
// before the world, the reverse of ShapeFixture, so a call with neither reports the fixture. The
// offset goes to BindFixture unscaled, together with the pixel-based instance.
void Bind(QNValue& result, CInstance* self, QNValue* args, float ox, float oy) {
    // Set before any check so that each early return leaves -1 for the script. The same value
    // comes back when no live instance matches the target.
    Real(result, -1);
    PhysicsFixture* f = FixtureOrError(args);
    if (!f) return;
    PhysicsWorld* w = WorldOrMessage(kNoBindWorld);
    if (!w) return;
    if (!Finite({ox, oy})) return;
    int32_t last = -1;
    TargetIterator it;
    TargetIterator_Init(&it, I(args, 1), self, self, false);
    // The target may stand for many instances, and the fixture is bound to each live one in turn.
    // Only the id from the last binding is returned: with three matching instances, three bindings
    // are made and the script sees the third id. Instances that are deactivated or marked for
    // deletion are passed over, and the skip still advances the iterator because that step sits in
    // the loop header.
    for (CInstance* inst; (inst = TargetIterator_Current(&it)); TargetIterator_Next(&it)) {
        if (inst->markedForDeletion || inst->deactivated) continue;
        last = w->BindFixture(f, inst, ox, oy);
    }
    Real(result, last);
}
BUILTIN(physics_fixture_bind) {
    ARGS(2);
    Bind(result, self, args, 0, 0);
}
BUILTIN(physics_fixture_bind_ext) {
    ARGS(4);
    Bind(result, self, args, F(args, 2), F(args, 3));
}
BUILTIN(physics_fixture_delete) {
    ARGS(1);
    PhysicsFixture_Delete(I(args, 0));
}

// ---- bodies -----------------------------------------------------------------------------------------------

template <void (PhysicsObject::*Op)(float, float, float, float)>
void ApplyAt(CInstance* self, QNValue* args) {
    PhysicsObject* o = SelfObject(self);
    if (!o) return;
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    // The first pair is a point in pixels and is scaled to metres. The second pair is the force or
    // impulse itself and is passed on unchanged, so its strength does not depend on the world's
    // scale.
    float x = F(args, 0), y = F(args, 1), fx = F(args, 2), fy = F(args, 3);
    if (!Finite({x, y, fx, fy})) return;
    (o->*Op)(x * w->scale, y * w->scale, fx, fy);
}
BUILTIN(physics_apply_force) {
    ARGS(4);
    ApplyAt<&PhysicsObject::ApplyForce>(self, args);
}
BUILTIN(physics_apply_impulse) {
    ARGS(4);
    ApplyAt<&PhysicsObject::ApplyImpulse>(self, args);
}
BUILTIN(physics_apply_local_force) {
    ARGS(4);
    ApplyAt<&PhysicsObject::ApplyLocalForce>(self, args);
}
BUILTIN(physics_apply_local_impulse) {
    ARGS(4);
    ApplyAt<&PhysicsObject::ApplyLocalImpulse>(self, args);
}
BUILTIN(physics_apply_angular_impulse) {
    ARGS(1);
    PhysicsObject* o = SelfObject(self);
    if (!o || !WorldOrMessage(kNoWorld)) return;
    float i = F(args, 0);
    if (Finite({i})) o->ApplyAngularImpulse(i);
}
BUILTIN(physics_apply_torque) {
    ARGS(1);
    // A torque has no position to convert, so no world is looked up here.
    PhysicsObject* o = SelfObject(self);
    if (!o) return;
    float t = F(args, 0);
    if (Finite({t})) o->ApplyTorque(t);
}
BUILTIN(physics_mass_properties) {
    ARGS(4);
    PhysicsObject* o = SelfObject(self);
    if (!o) return;
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    // Only the centre of mass is a position, so it alone is scaled. Mass and inertia are taken as
    // given, and inertia is therefore not in pixel units.
    float m = F(args, 0), cx = F(args, 1), cy = F(args, 2), inertia = F(args, 3);
    if (!Finite({m, cx, cy, inertia})) return;
    o->SetMassProperties(m, cx * w->scale, cy * w->scale, inertia);
}
BUILTIN(physics_draw_debug) {
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    // The factor is the inverse of the scale and takes metres back to pixels: a scale of 0.1 gives
    // 10. An instance without a physics object draws nothing and raises no error, unlike the
    // builtins that go through SelfObject.
    if (PhysicsObject* o = Physics_ObjectOf(self)) o->DrawDebug(1.0f / w->scale);
}
BUILTIN_OTHER(physics_test_overlap) {
    ARGS(4);
    // The answer is 0 until an overlap is found, so a failed check also reads as no overlap.
    Real(result, 0);
    if (!SelfObject(self)) return;
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    float x = F(args, 0), y = F(args, 1), a = F(args, 2);
    int32_t target = I(args, 3);
    if (!Finite({x, y, a})) return;
    // -1 means the calling instance and is replaced by its real id before the iterator sees it.
    if (target == -1) target = self->id;
    TargetIterator it;
    TargetIterator_Init(&it, target, self, other, false);
    for (CInstance* inst; (inst = TargetIterator_Current(&it)); TargetIterator_Next(&it)) {
        if (inst->markedForDeletion || inst->deactivated) continue;
        // Tests self as if it stood at the given point and angle, with the point scaled to metres
        // and the angle turned from degrees to radians. The loop ends at the first hit, since one
        // overlap settles the answer.
        if (w->TestOverlap(self, inst, x * w->scale, y * w->scale, (float)(a * kPi / 180.0))) {
            Real(result, 1);
            return;
        }
    }
}
BUILTIN_OTHER(physics_remove_fixture) {
    ARGS(2);
    Real(result, -1);
    if (!WorldOrMessage(kNoBindWorld)) return;
    int32_t id = I(args, 1);
    TargetIterator it;
    TargetIterator_Init(&it, I(args, 0), self, other, false);
    for (CInstance* inst; (inst = TargetIterator_Current(&it)); TargetIterator_Next(&it)) {
        if (inst->markedForDeletion || inst->deactivated) continue;
        // The result is overwritten for each instance that has a physics object, so the last of
        // them decides between 1 and 0. If none has one, the -1 set at the start remains.
        if (PhysicsObject* o = Physics_ObjectOf(inst)) Real(result, o->RemoveFixture(id) ? 1 : 0);
    }
}

// The getter is a template argument, as in ApplyAt. Argument 0 is handed to it to pick the fixture
// on self's body. The script gets -1 with an error when self has no body.
template <float (PhysicsObject::*Get)(int32_t) const>
void FixtureGet(QNValue& result, CInstance* self, QNValue* args) {
    Real(result, -1);
    if (PhysicsObject* o = SelfObject(self)) Real(result, (o->*Get)(I(args, 0)));
}
BUILTIN(physics_get_friction) {
    ARGS(1);
    FixtureGet<&PhysicsObject::GetFriction>(result, self, args);
}
BUILTIN(physics_get_density) {
    ARGS(1);
    FixtureGet<&PhysicsObject::GetDensity>(result, self, args);
}
BUILTIN(physics_get_restitution) {
    ARGS(1);
    FixtureGet<&PhysicsObject::GetRestitution>(result, self, args);
}
BUILTIN(physics_set_friction) {
    ARGS(2);
    // The setters give back 0 whether or not the value was applied; a refusal shows only through
    // the reported error.
    Real(result, 0);
    if (PhysicsObject* o = SelfObject(self)) {
        float v = F(args, 1);
        if (Finite({v})) o->SetFriction(I(args, 0), v);
    }
}
BUILTIN(physics_set_density) {
    ARGS(2);
    Real(result, 0);
    if (PhysicsObject* o = SelfObject(self)) o->SetDensity(I(args, 0), F(args, 1));
}
BUILTIN(physics_set_restitution) {
    ARGS(2);
    Real(result, 0);
    if (PhysicsObject* o = SelfObject(self)) {
        float v = F(args, 1);
        if (Finite({v})) o->SetRestitution(I(args, 0), v);
    }
}

// ---- joints -----------------------------------------------------------------------------------------------

// An instance argument of a joint builtin: -1 self, -2 other, an object's first instance, or an instance id.
CInstance* JointInstance(int32_t v, CInstance* self, CInstance* other) {
    if (v == -1) return self;
    if (v == -2) return other;
    // Values from 0 to 99999 are read as object indexes and anything else, apart from -1 and -2,
    // as an instance id. So 42 gives the first instance in object 42's own list, or null when that
    // list is empty, while 100005 is looked up directly.
    if (v >= 0 && v < 100000) {
        CGameObject* o = Object_Get(v);
        return o && o->ownInstances.first ? o->ownInstances.first->inst : nullptr;
    }
    return Instance_Find(v);
}

// The common path of all the joint builtins. count is the number of arguments after the two
// instances, so it must be the builtin's ARGS number less 2: 7 arguments for a distance joint give
// a count of 5. The checks run in a fixed order: first instance, second instance, world, both
// bodies, and for a gear the two joints it connects.
void CreateJoint(QNValue& result, CInstance* self, CInstance* other, QNValue* args, int32_t kind, int count,
                 const char* noObject) {
    Real(result, -1);
    int32_t ia = I(args, 0), ib = I(args, 1);
    CInstance* a = JointInstance(ia, self, other);
    char text[256];
    if (!a) {
        std::snprintf(text, sizeof text, "Unable to find instance: %d", ia);
        return (void)Error_Report(text, false);
    }
    CInstance* b = JointInstance(ib, self, other);
    if (!b) {
        std::snprintf(text, sizeof text, "Unable to find instance: %d", ib);
        return (void)Error_Report(text, false);
    }
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    PhysicsObject* oa = Physics_ObjectOf(a);
    PhysicsObject* ob = Physics_ObjectOf(b);
    // A joint needs a body at both ends. The message comes from the calling builtin because this
    // helper does not know its name.
    if (!oa || !ob || !oa->body || !ob->body) return (void)Error_Report(noObject, false);
    // Sized for the longest list, the 11 values of a prismatic joint. Slots past count stay 0, and
    // the loop's second bound keeps a larger count from writing past the array. A joint kind with
    // more values needs both numbers raised.
    float v[11] = {};
    for (int i = 0; i < count && i < 11; ++i) v[i] = F(args, 2 + i);
    // The first two values of a gear are joint ids that travel in the float array, so they are
    // turned back into integers for the lookup. Testing them here means that no gear is requested
    // for a joint that is gone.
    if (kind == PHYSICS_JOINT_GEAR &&
        (!PhysicsJoint_Find(Int32Saturated(v[0])) || !PhysicsJoint_Find(Int32Saturated(v[1]))))
        return (void)Error_Report(kNoJoint, false);
    // The values are passed on as the script gave them, without scaling; the world goes along with
    // them so that its scale is at hand.
    Real(result, PhysicsJoint_CreateKind(w, kind, a, b, v));
}
constexpr const char* kPulleyNoObject = "physics_joint_pulley_create: An instance does not have an associated physics representation";
BUILTIN_OTHER(physics_joint_distance_create) {
    ARGS(7);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_DISTANCE, 5,
                "physics_joint_distance_create: An instance does not have an associated physics representation");
}
BUILTIN_OTHER(physics_joint_rope_create) {
    ARGS(8);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_ROPE, 6,
                "physics_rope_distance_create: An instance does not have an associated physics representation");
}
BUILTIN_OTHER(physics_joint_revolute_create) {
    ARGS(11);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_REVOLUTE, 9,
                "physics_joint_revolute_create: An instance does not have an associated physics representation");
}
BUILTIN_OTHER(physics_joint_prismatic_create) {
    ARGS(13);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_PRISMATIC, 11,
                "physics_joint_prismatic_create: An instance does not have an associated physics representation");
}
BUILTIN_OTHER(physics_joint_pulley_create) {
    ARGS(12);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_PULLEY, 10, kPulleyNoObject);
}
BUILTIN_OTHER(physics_joint_wheel_create) {
    ARGS(12);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_WHEEL, 10, kPulleyNoObject);
}
BUILTIN_OTHER(physics_joint_gear_create) {
    ARGS(5);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_GEAR, 3,
                "physics_joint_gear_create: An instance does not have an associated physics representation");
}
BUILTIN_OTHER(physics_joint_weld_create) {
    ARGS(8);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_WELD, 6, kPulleyNoObject);
}
BUILTIN_OTHER(physics_joint_friction_create) {
    ARGS(7);
    CreateJoint(result, self, other, args, PHYSICS_JOINT_FRICTION, 5, kPulleyNoObject);
}
// The counterpart of FixtureOrError: the joint id is expected in argument 0 and a missing joint is
// reported here.
PhysicsJoint* JointOrError(QNValue* args) {
    PhysicsJoint* j = PhysicsJoint_Find(I(args, 0));
    if (!j) Error_Report(kNoJoint, false);
    return j;
}
BUILTIN(physics_joint_enable_motor) {
    ARGS(2);
    if (PhysicsJoint* j = JointOrError(args)) j->EnableMotor(B(args, 1));
}
BUILTIN(physics_joint_get_value) {
    ARGS(2);
    // The second argument selects which quantity of the joint to read. The result is written only
    // when the joint exists.
    if (PhysicsJoint* j = JointOrError(args)) Real(result, j->GetValue(I(args, 1)));
}
BUILTIN(physics_joint_set_value) {
    ARGS(3);
    if (PhysicsJoint* j = JointOrError(args)) j->SetValue(I(args, 1), F(args, 2));
}
BUILTIN(physics_joint_delete) {
    ARGS(1);
    // Deletion goes through the world and not through JointOrError, so the id is handed over
    // unchecked and this builtin itself reports nothing for an unknown one.
    if (PhysicsWorld* w = WorldOrMessage(kNoWorld)) w->DeleteJoint(I(args, 0));
}

// ---- particles --------------------------------------------------------------------------------------------

// The world's particle system; null with the builtin's own message when the room has none.
PhysicsParticleSystem* Particles(const char* message) {
    PhysicsWorld* w = RoomWorld();
    if (!w) {
        Error_Report(message, false);
        return nullptr;
    }
    return w->particles;
}
// Joins the name and the text while compiling, so the argument must be a string literal and not a
// variable.
#define NO_WORLD(name) name "() The current room does not have a physics world representation"

// Splits a colour whose red is in the lowest byte: 0xFF8000 gives red 0x00, green 0x80 and blue
// 0xFF. The top byte of the integer is ignored because alpha comes separately. An alpha of 1 is
// stored as 255, while 2 gives 510, whose low byte is 254.
void ColourBytes(int32_t colour, float alpha, uint8_t out[4]) {
    out[0] = (uint8_t)(colour & 0xFF);
    out[1] = (uint8_t)((colour >> 8) & 0xFF);
    out[2] = (uint8_t)((colour >> 16) & 0xFF);
    out[3] = (uint8_t)(Int32Saturated(alpha * 255) & 0xFF); // low byte, unclamped; huge alphas saturate
}

// Scripts hold slot numbers, not pointers. The range test covers negative and too large numbers,
// and HasGroup then confirms that the stored pointer is still a group of this system before
// anything reads it. Callers treat null as "no such group" and raise no error.
PhysicsParticleGroup* Slot(PhysicsWorld* w, int32_t slot) {
    if (slot < 0 || slot >= (int32_t)w->groupSlots.size()) return nullptr;
    PhysicsParticleGroup* g = w->groupSlots[(size_t)slot];
    return w->particles->HasGroup(g) ? g : nullptr;
}

BUILTIN(physics_particle_create) {
    ARGS(8);
    Real(result, -1);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_create"));
    if (!ps) return;
    float s = RoomWorld()->scale;
    float x = F(args, 1), y = F(args, 2), vx = F(args, 3), vy = F(args, 4), alpha = F(args, 6);
    if (!Finite({x, y, vx, vy, alpha})) return;
    uint8_t c[4];
    ColourBytes(I(args, 5), alpha, c);
    // Position and velocity are both converted, so a speed of 50 pixels at a scale of 0.1 becomes
    // 5 metres. The last argument is the category that the drawing and flag builtins later compare
    // with.
    Real(result, ps->CreateParticle(QNGetUint32(args, 0), b2Vec2(x * s, y * s), b2Vec2(vx * s, vy * s), c, I(args, 7)));
}
BUILTIN(physics_particle_delete) {
    ARGS(1);
    if (PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_delete"))) ps->DestroyParticle(I(args, 0));
}
BUILTIN(physics_particle_delete_region_circle) {
    ARGS(3);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_delete_region_circle"));
    if (!ps) return;
    float s = RoomWorld()->scale, x = F(args, 0), y = F(args, 1), r = F(args, 2);
    if (!Finite({x, y, r})) return;
    b2CircleShape c;
    // The sign is dropped, so a radius of -20 clears the same region as 20. The shape is built
    // around its own origin and the transform moves it to the requested point, with no rotation.
    c.m_radius = std::fabs(r * s);
    ps->DestroyParticlesInShape(c, b2Transform(b2Vec2(x * s, y * s), b2Rot(0)));
}
BUILTIN(physics_particle_delete_region_box) {
    ARGS(4);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_delete_region_box"));
    if (!ps) return;
    float s = RoomWorld()->scale, x = F(args, 0), y = F(args, 1), hw = F(args, 2), hh = F(args, 3);
    if (!Finite({x, y, hw, hh})) return;
    b2PolygonShape box;
    // SetAsBox takes half sizes, so the region reaches that far to each side of the centre.
    // Negative sizes count as positive, as with the circle.
    box.SetAsBox(std::fabs(hw * s), std::fabs(hh * s));
    ps->DestroyParticlesInShape(box, b2Transform(b2Vec2(x * s, y * s), b2Rot(0)));
}
BUILTIN(physics_particle_delete_region_poly) {
    ARGS(1);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_delete_region_poly"));
    if (!ps) return;
    CDS_List* list = g_DsLists.Get(I(args, 0));
    if (!list) return (void)Error_Report("Data structure with index does not exist.", false);
    float s = RoomWorld()->scale;
    b2Vec2 points[b2_maxPolygonVertices];
    int32_t n = 0;
    // The list holds x and y in turn. Testing i + 1 drops an unpaired last entry, so 7 entries
    // give 3 points. Points beyond Box2D's vertex limit are ignored, which keeps the writes inside
    // the array.
    for (int i = 0; i + 1 < list->Size() && n < b2_maxPolygonVertices; i += 2) {
        double x = ValueToReal(list->GetEntry(i)), y = ValueToReal(list->GetEntry(i + 1));
        points[n++].Set((float)x * s, (float)y * s);
    }
    // An empty list, or one with a single entry, has no region to clear and is not treated as an
    // error.
    if (n == 0) return;
    // A null text means that the points are usable. Box2D's own Set asserts on point sets it
    // cannot turn into a polygon, so the check has to come first.
    const char* problem = Physics_PolygonProblem(points, n);
    if (!Physics_AssertHandler(!problem, problem)) return;
    b2PolygonShape poly;
    poly.Set(points, n);
    b2Transform xf;
    // The points are already in world coordinates, so the shape is used where it stands, without
    // the moving transform of the circle and box.
    xf.SetIdentity();
    ps->DestroyParticlesInShape(poly, xf);
}
constexpr const char* kGroupNoWorld = NO_WORLD("physics_particle_group_delete");
BUILTIN(physics_particle_set_flags) {
    ARGS(2);
    PhysicsParticleSystem* ps = Particles(kGroupNoWorld);
    int32_t i = I(args, 0);
    // The new flags replace the old ones except for the zombie bit, which is carried over. A
    // particle already marked for removal therefore cannot be brought back by a script that writes
    // flags without that bit. An index outside the system is ignored.
    if (ps && i >= 0 && i < ps->Count()) ps->flags[(size_t)i] = QNGetUint32(args, 1) | (ps->flags[(size_t)i] & PARTICLE_ZOMBIE);
}
BUILTIN(physics_particle_set_category_flags) {
    ARGS(2);
    PhysicsParticleSystem* ps = Particles(kGroupNoWorld);
    if (!ps) return;
    int32_t category = I(args, 0);
    uint32_t f = QNGetUint32(args, 1);
    // Category 0 matches every particle; any other value must equal the particle's own category.
    // The zombie bit is kept here for the same reason as in physics_particle_set_flags.
    for (int32_t i = 0; i < ps->Count(); ++i)
        if (category == 0 || ps->userData[(size_t)i] == category) ps->flags[(size_t)i] = f | (ps->flags[(size_t)i] & PARTICLE_ZOMBIE);
}
BUILTIN(physics_particle_set_group_flags) {
    ARGS(2);
    if (!Particles(kGroupNoWorld)) return;
    if (PhysicsParticleGroup* g = Slot(RoomWorld(), I(args, 0))) g->groupFlags = QNGetUint32(args, 1);
}
BUILTIN(physics_particle_get_group_flags) {
    ARGS(1);
    Real(result, -1);
    if (!Particles(NO_WORLD("physics_particle_create"))) return;
    PhysicsParticleGroup* g = Slot(RoomWorld(), I(args, 0));
    // Two failures are told apart: -1 means no world, 0 a slot without a group. A group whose
    // flags are 0 gives the same answer as the second.
    Real(result, g ? g->groupFlags : 0);
}

// Particle drawing with a sprite frame: one quad per matching particle.
void DrawParticles(QNValue* args, bool ext) {
    PhysicsWorld* w = RoomWorld();
    if (!w) return (void)Error_Report(NO_WORLD("physics_particles_draw"), false);
    uint32_t mask = QNGetUint32(args, 0);
    int32_t category = I(args, 1);
    CSprite* sprite = Sprite_Get(I(args, 2));
    if (!sprite || sprite->frameCount <= 0 || !sprite->pageEntries) return;
    // The remainder keeps the sign of the dividend, so negative frames need the correction that
    // follows. With 4 frames, 5 becomes 1, and -1 stays -1 and is then raised to 3. The frame
    // count was tested above because a remainder by 0 is undefined.
    int32_t frame = I(args, 3) % sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;
    TexturePageEntry* e = sprite->pageEntries[frame];
    if (!e) return;
    // These defaults exist for the extended form to overwrite. The plain form draws with literal
    // values and each particle's own colour instead.
    float xs = 1, ys = 1, angle = 0, alpha = 1;
    int32_t colour = 0xFFFFFF;
    if (ext) {
        xs = F(args, 4);
        ys = F(args, 5);
        angle = (float)(F(args, 6) * kPi / 180.0); // degrees in, radians to the draw
        colour = I(args, 7);
        alpha = F(args, 8);
    }
    PhysicsParticleSystem* ps = w->particles;
    float k = 1.0f / w->scale;
    for (int32_t i = 0; i < ps->Count(); ++i) {
        uint32_t f = ps->flags[(size_t)i];
        // Particles marked for removal can still be in the arrays, so they are skipped here.
        if (f & PARTICLE_ZOMBIE) continue;
        // A particle with no flags at all is drawn under any mask. Otherwise one shared bit is
        // enough: with a mask of 4, flags of 6 are drawn and flags of 8 are not.
        if (f != 0 && !(f & mask)) continue;
        if (category != 0 && ps->userData[(size_t)i] != category) continue;
        const b2Vec2& p = ps->pos[(size_t)i];
        // The extended form draws every particle with the colour, alpha, scale and angle of the
        // call and ignores the stored colour.
        if (ext) {
            GR_Texture_DrawTPEExt(e, (float)sprite->xOrigin, (float)sprite->yOrigin, p.x * k, p.y * k, xs, ys, angle, colour,
                                  alpha);
        } else {
            // The stored colour holds the alpha in its top byte and the colour below it. The two
            // are separated because the draw call takes alpha as a fraction: a byte of 128 becomes
            // about 0.502.
            uint32_t c = ps->colour[(size_t)i];
            int32_t rgb = (int32_t)(c & 0xFFFFFF);
            GR_Texture_DrawTPEExt(e, (float)sprite->xOrigin, (float)sprite->yOrigin, p.x * k, p.y * k, 1, 1, 0, rgb,
                                  (float)((c >> 24) & 0xFF) / 255.0f);
        }
    }
}
BUILTIN(physics_particle_draw) {
    ARGS(4);
    DrawParticles(args, false);
}
BUILTIN(physics_particle_draw_ext) {
    ARGS(9);
    DrawParticles(args, true);
}
BUILTIN(physics_particle_count) {
    Real(result, -1);
    if (PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_count"))) Real(result, ps->Count());
}

// The records of particles first .. end - 1 written into a buffer from its position, which is kept.
void WriteParticleData(PhysicsWorld* w, IBuffer* b, uint32_t fl, int32_t first, int32_t end) {
    PhysicsParticleSystem* ps = w->particles;
    int32_t n = ps->Count();
    // The whole range must fit or nothing is written. With 10 particles, 8 to 10 is accepted,
    // while 8 to 11 is refused outright and not shortened. An empty system fails at first < n.
    if (!(first >= 0 && first < n && first <= end && end <= n)) return;
    int32_t at = b->m_Position;
    float k = 1.0f / w->scale;
    for (int32_t i = first; i < end; ++i) {
        size_t u = (size_t)i;
        // The bits of fl choose the fields, and each record has them in this order: flags,
        // position, velocity, colour, category. A reader must use the same fl value to know the
        // layout, since nothing in the buffer describes it.
        if (fl & 1) b->Write(5, BufferArg::Integer(ps->flags[u]));
        if (fl & 2) {
            b->Write(8, BufferArg::Number(ps->pos[u].x * k));
            b->Write(8, BufferArg::Number(ps->pos[u].y * k));
        }
        if (fl & 4) {
            b->Write(8, BufferArg::Number(ps->vel[u].x * k));
            b->Write(8, BufferArg::Number(ps->vel[u].y * k));
        }
        if (fl & 8) {
            uint32_t c = ps->colour[u];
            // Red and blue change places between storage and buffer. A stored 0x80112233 has red
            // 0x33, green 0x22, blue 0x11 and alpha 0x80, and is written as 0x80332211.
            uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, bl = (c >> 16) & 0xFF, a = c >> 24;
            b->Write(5, BufferArg::Integer(a << 24 | r << 16 | g << 8 | bl));
        }
        if (fl & 16) b->Write(6, BufferArg::Integer(ps->userData[u]));
    }
    // Goes back to where the writing began, so that the script can read the records at once
    // without seeking.
    b->Seek(eBuffer_SeekStart, at);
}
IBuffer* BufferOrError(int32_t id) {
    IBuffer* b = BufferTable_Get(id);
    if (!b) Error_Report("Illegal Buffer Index", false);
    return b;
}
BUILTIN(physics_particle_get_data) {
    ARGS(2);
    Real(result, -1);
    if (!Particles(NO_WORLD("physics_particle_data"))) return;
    if (IBuffer* b = BufferOrError(I(args, 0))) WriteParticleData(RoomWorld(), b, QNGetUint32(args, 1), 0, RoomWorld()->particles->Count());
}
BUILTIN(physics_particle_get_data_particle) {
    ARGS(3);
    Real(result, -1);
    if (!Particles(NO_WORLD("physics_particle_get_data_particle"))) return;
    int32_t i = I(args, 0);
    // The largest index names no particle: its end is not formed past the integers.
    int32_t end = i < INT32_MAX ? i + 1 : i;
    if (IBuffer* b = BufferOrError(I(args, 1))) WriteParticleData(RoomWorld(), b, QNGetUint32(args, 2), i, end);
}
BUILTIN(physics_particle_group_get_data) {
    ARGS(3);
    Real(result, -1);
    if (!Particles(NO_WORLD("physics_particle_group_get_data"))) return;
    IBuffer* b = BufferOrError(I(args, 1));
    // The buffer is resolved first and a bad one is reported, while a bad slot quietly writes
    // nothing. A group's particles lie next to each other in the system's arrays, so its first
    // index and count describe the whole range.
    PhysicsParticleGroup* g = b ? Slot(RoomWorld(), I(args, 0)) : nullptr;
    if (g) WriteParticleData(RoomWorld(), b, QNGetUint32(args, 2), g->first, g->first + g->count);
}

// Starts the description of a group that is kept in the world's pendingGroup. A shape builtin,
// points for a polygon, and physics_particle_group_end follow. The shape is not touched here, so
// only the shape builtins replace it. All values are checked before the first field is written, so
// a refused call leaves the earlier description whole.
BUILTIN(physics_particle_group_begin) {
    ARGS(12);
    if (!Particles(NO_WORLD("physics_particle_group_begin"))) return;
    PhysicsWorld* w = RoomWorld();
    float x = F(args, 2), y = F(args, 3), a = F(args, 4), vx = F(args, 5), vy = F(args, 6), av = F(args, 7);
    float alpha = F(args, 9), strength = F(args, 10);
    if (!Finite({x, y, a, vx, vy, av, alpha, strength})) return;
    PhysicsParticleGroupDef& d = w->pendingGroup;
    float s = w->scale;
    d.flags = QNGetUint32(args, 0);
    d.groupFlags = QNGetUint32(args, 1);
    d.position.Set(x * s, y * s);
    // The angle changes sign on the way in and the angular velocity below does not: an angle of 90
    // is stored as about -1.5708 and a velocity of 90 as about 1.5708.
    d.angle = (float)(-a * kPi / 180.0);
    d.linearVelocity.Set(vx * s, vy * s);
    d.angularVelocity = (float)(av * kPi / 180.0);
    ColourBytes(I(args, 8), alpha, d.colour);
    d.strength = strength;
    d.destroyAutomatically = true;
    d.userData = I(args, 11);
}
// pendingGroup owns its shape, so the previous one is deleted here and callers must hand over a
// shape made with new. Deleting null is harmless, which covers the first call. The point count
// returns to 0 so that points collected for an earlier polygon are not applied to the new shape.
void PendingShape(PhysicsWorld* w, b2Shape* shape) {
    delete w->pendingGroup.shape;
    w->pendingGroup.shape = shape;
    w->pendingGroup.polygonCount = 0;
}
BUILTIN(physics_particle_group_circle) {
    ARGS(1);
    if (!Particles(NO_WORLD("physics_particle_group_circle"))) return;
    float r = F(args, 0);
    if (!Finite({r})) return;
    auto* c = new b2CircleShape;
    c->m_radius = std::fabs(r * RoomWorld()->scale);
    PendingShape(RoomWorld(), c);
}
BUILTIN(physics_particle_group_box) {
    ARGS(2);
    if (!Particles(NO_WORLD("physics_particle_group_box"))) return;
    float hw = F(args, 0), hh = F(args, 1);
    if (!Finite({hw, hh})) return;
    float s = RoomWorld()->scale;
    auto* b = new b2PolygonShape;
    // A size of 0 counts as 1 pixel, because a box without area is no valid polygon. At a scale of
    // 0.1, sizes of 0 and 20 give half sizes of 0.1 and 2 metres.
    b->SetAsBox(std::fabs(hw == 0 ? 1 : hw) * s, std::fabs(hh == 0 ? 1 : hh) * s);
    PendingShape(RoomWorld(), b);
}
BUILTIN(physics_particle_group_polygon) {
    if (!Particles(NO_WORLD("physics_particle_group_polygon"))) return;
    // The polygon starts empty. Its points are collected by physics_particle_group_add_point and
    // only become a finished shape in physics_particle_group_end.
    PendingShape(RoomWorld(), new b2PolygonShape);
}
BUILTIN(physics_particle_group_add_point) {
    ARGS(2);
    if (!Particles(NO_WORLD("physics_particle_group_add_point"))) return;
    PhysicsParticleGroupDef& d = RoomWorld()->pendingGroup;
    float x = F(args, 0), y = F(args, 1);
    if (!Finite({x, y})) return;
    // A point is ignored without an error when there is no shape, when the shape is a circle, or
    // when the vertex array is full. The last test keeps the write below inside m_vertices.
    if (!d.shape || d.shape->GetType() != b2Shape::e_polygon || d.polygonCount >= b2_maxPolygonVertices) return;
    float s = RoomWorld()->scale;
    // Points are parked in the shape's own vertex array and counted in polygonCount. The shape's
    // m_count is left alone until Set runs, so the polygon is not usable before the group is
    // ended.
    static_cast<b2PolygonShape*>(d.shape)->m_vertices[d.polygonCount++].Set(x * s, y * s);
}
BUILTIN(physics_particle_group_end) {
    Real(result, -1);
    if (!Particles(NO_WORLD("physics_particle_group_end"))) return;
    PhysicsWorld* w = RoomWorld();
    PhysicsParticleGroupDef& d = w->pendingGroup;
    if (!d.shape) return;
    // Only collected points lead into this branch. A box has the polygon type too, but its
    // polygonCount is 0 and its m_count is already 4, so it passes both branches and is used as it
    // is. A polygon that never received a point is stopped by the second one.
    if (d.shape->GetType() == b2Shape::e_polygon && d.polygonCount > 0) {
        auto* poly = static_cast<b2PolygonShape*>(d.shape);
        // The points are copied out so that the check and Set read from an array separate from the
        // vertices that Set rewrites.
        b2Vec2 points[b2_maxPolygonVertices];
        std::copy(poly->m_vertices, poly->m_vertices + d.polygonCount, points);
        const char* problem = Physics_PolygonProblem(points, d.polygonCount);
        if (!Physics_AssertHandler(!problem, problem)) return;
        poly->Set(points, d.polygonCount);
    } else if (d.shape->GetType() == b2Shape::e_polygon && static_cast<b2PolygonShape*>(d.shape)->m_count < 3) {
        return (void)Physics_AssertHandler(false, "polygon has no points");
    }
    PhysicsParticleGroup* g = w->particles->CreateGroup(d);
    if (!g) return;
    // Takes the lowest free slot, so the number of a deleted group can be given out again for a
    // later one.
    size_t slot = 0;
    while (slot < w->groupSlots.size() && w->groupSlots[slot]) ++slot;
    // Reached only when every slot is taken. The table grows from 0 to 1, then 3, 6 and 10
    // entries. The result is always at least one larger than before, so the old size is a valid
    // index for the new group, and the added entries are null and count as free.
    if (slot == w->groupSlots.size()) w->groupSlots.resize((w->groupSlots.size() * 3 + 3) / 2, nullptr);
    w->groupSlots[slot] = g;
    Real(result, (double)slot);
}
BUILTIN(physics_particle_group_join) {
    ARGS(2);
    if (!Particles(NO_WORLD("physics_particle_group_join"))) return;
    PhysicsWorld* w = RoomWorld();
    PhysicsParticleGroup* a = Slot(w, I(args, 0));
    PhysicsParticleGroup* b = Slot(w, I(args, 1));
    // Joining a group with itself is ruled out because the second group does not survive the call.
    // Its particles belong to the first group afterwards, and the first slot number stays in use.
    if (a && b && a != b) w->particles->JoinGroups(a, b); // b's slot is emptied as the group goes
}
BUILTIN(physics_particle_group_delete) {
    ARGS(1);
    if (!Particles(kGroupNoWorld)) return;
    PhysicsWorld* w = RoomWorld();
    int32_t slot = I(args, 0);
    if (PhysicsParticleGroup* g = Slot(w, slot)) {
        // The particles go first, while the group pointer is still at hand. Clearing the slot then
        // frees its number right away for the next physics_particle_group_end.
        w->particles->DestroyParticlesInGroup(g);
        w->groupSlots[(size_t)slot] = nullptr;
    }
}
BUILTIN(physics_particle_group_count) {
    ARGS(1);
    Real(result, -1);
    if (!Particles(NO_WORLD("physics_particle_group_count"))) return;
    PhysicsParticleGroup* g = Slot(RoomWorld(), I(args, 0));
    Real(result, g ? g->count : 0);
}

// The group getters: -1 without a world, 0 for a bad or free slot.
template <typename Value>
void GroupValue(QNValue& result, QNValue* args, const char* message, Value value) {
    Real(result, -1);
    if (!Particles(message)) return;
    PhysicsWorld* w = RoomWorld();
    PhysicsParticleGroup* g = Slot(w, I(args, 0));
    Real(result, g ? value(w, g) : 0.0);
}
// The expression is wrapped in a lambda and sees only w and g. Each use must bring its own
// conversion to script units.
#define GROUP_GETTER(name, message, expr)                                                                            \
    BUILTIN(name) {                                                                                                 \
        ARGS(1);                                                                                                    \
        GroupValue(result, args, message, [](PhysicsWorld* w, PhysicsParticleGroup* g) -> double { return expr; }); \
    }
// Mass and inertia are returned as the system computes them. In the getters that follow, positions
// and velocities are divided by the scale and angles are turned into degrees: 3.2 metres at a
// scale of 0.1 reads as 32 pixels.
GROUP_GETTER(physics_particle_group_get_mass, NO_WORLD("physics_particle_group_get_mass"), w->particles->GroupMass(g))
GROUP_GETTER(physics_particle_group_get_inertia, NO_WORLD("physics_particle_group_get_inertia"),
             w->particles->GroupInertia(g))
GROUP_GETTER(physics_particle_group_get_centre_x, NO_WORLD("physics_particle_group_get_centre_x"),
             w->particles->GroupCentre(g).x / w->scale)
GROUP_GETTER(physics_particle_group_get_centre_y, NO_WORLD("physics_particle_group_get_centre_y"),
             w->particles->GroupCentre(g).y / w->scale)
GROUP_GETTER(physics_particle_group_get_vel_x, NO_WORLD("physics_particle_group_get_vel_x"),
             w->particles->GroupLinearVelocity(g).x / w->scale)
GROUP_GETTER(physics_particle_group_get_vel_y, NO_WORLD("physics_particle_group_get_vel_y"),
             w->particles->GroupLinearVelocity(g).y / w->scale)
GROUP_GETTER(physics_particle_group_get_ang_vel, NO_WORLD("physics_particle_group_get_x"),
             w->particles->GroupAngularVelocity(g) * 180.0 / kPi)
GROUP_GETTER(physics_particle_group_get_x, NO_WORLD("physics_particle_group_get_x"), g->position.x / w->scale)
GROUP_GETTER(physics_particle_group_get_y, NO_WORLD("physics_particle_group_get_y"), g->position.y / w->scale)
GROUP_GETTER(physics_particle_group_get_angle, NO_WORLD("physics_particle_group_get_angle"), g->angle * 180.0 / kPi)
#undef GROUP_GETTER

#define SYSTEM_GETTER(name, message, expr)                                                                           \
    BUILTIN(name) {                                                                                                 \
        Real(result, -1);                                                                                           \
        if (PhysicsParticleSystem* ps = Particles(message)) Real(result, expr);                                      \
    }
SYSTEM_GETTER(physics_particle_get_max_count, NO_WORLD("physics_particle_max_count"), ps->maxCount)
SYSTEM_GETTER(physics_particle_get_radius, NO_WORLD("physics_particle_radius"), ps->radius / RoomWorld()->scale)
SYSTEM_GETTER(physics_particle_get_density, NO_WORLD("physics_particle_density"), ps->density)
SYSTEM_GETTER(physics_particle_get_damping, NO_WORLD("physics_particle_damping"), ps->damping)
SYSTEM_GETTER(physics_particle_get_gravity_scale, NO_WORLD("physics_particle_gravity_scale"), ps->gravityScale)
#undef SYSTEM_GETTER

// Setters refuse values the system cannot work with (a radius or density of 0 or less divides by zero).
BUILTIN(physics_particle_set_max_count) {
    ARGS(1);
    // A negative count is raised to 0 and not refused.
    if (PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_set_max_count"))) ps->maxCount = std::max(0, I(args, 0));
}
BUILTIN(physics_particle_set_radius) {
    ARGS(1);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_set_radius"));
    float r = F(args, 0);
    // The conditions run from left to right and stop at the first failure, so a call raises one
    // error at most and the radius is untouched unless all pass. It is stored in metres, and
    // physics_particle_get_radius divides by the scale to return pixels.
    if (ps && Finite({r}) && Physics_AssertHandler(r > 0, "radius > 0")) ps->radius = r * RoomWorld()->scale;
}
BUILTIN(physics_particle_set_density) {
    ARGS(1);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_set_radius"));
    float v = F(args, 0);
    // Density is stored without conversion, so the getter returns the number that was set.
    if (ps && Finite({v}) && Physics_AssertHandler(v > 0, "density > 0")) ps->density = v;
}
BUILTIN(physics_particle_set_damping) {
    ARGS(1);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_set_damping"));
    float v = F(args, 0);
    // Zero and negative values are accepted here; the only demand is a finite number.
    if (ps && Finite({v})) ps->damping = v;
}
BUILTIN(physics_particle_set_gravity_scale) {
    ARGS(1);
    PhysicsParticleSystem* ps = Particles(NO_WORLD("physics_particle_set_gravity_scale"));
    float v = F(args, 0);
    if (ps && Finite({v})) ps->gravityScale = v;
}
} // namespace

// The one function here that is visible outside. The builtins sit in an unnamed namespace, so a
// script can reach one only if it is listed below. The physics hooks are installed before the
// first builtin is registered.
void Function_Physics_Register() {
    Physics_InstallHooks();
// The script name and the function come from the same word: #name makes the string and F_##name
// the function defined by BUILTIN. A misspelt entry therefore fails to compile. REG and REG0
// differ only in the last argument.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
#define REG0(name, n) Code_Function_Register(#name, F_##name, n, 0)
    REG(physics_world_create, 1);
    REG(physics_world_gravity, 2);
    REG(physics_world_update_speed, 1);
    REG(physics_world_update_iterations, 1);
    REG(physics_world_draw_debug, 1);
    REG(physics_pause_enable, 1);
    REG(physics_fixture_create, 0);
    REG(physics_fixture_set_kinematic, 1);
    REG(physics_fixture_set_awake, 2);
    REG(physics_fixture_set_density, 2);
    REG(physics_fixture_set_restitution, 2);
    REG(physics_fixture_set_friction, 2);
    REG(physics_fixture_set_collision_group, 2);
    REG(physics_fixture_set_sensor, 2);
    REG(physics_fixture_set_linear_damping, 2);
    REG(physics_fixture_set_angular_damping, 2);
    REG(physics_fixture_set_circle_shape, 2);
    REG(physics_fixture_set_box_shape, 3);
    REG(physics_fixture_set_edge_shape, 5);
    REG(physics_fixture_set_polygon_shape, 1);
    REG(physics_fixture_set_chain_shape, 2);
    REG(physics_fixture_add_point, 3);
    REG(physics_fixture_bind, 2);
    REG(physics_fixture_bind_ext, 4);
    REG(physics_fixture_delete, 1);
    REG(physics_apply_force, 4);
    REG(physics_apply_impulse, 4);
    REG(physics_apply_angular_impulse, 1);
    REG(physics_apply_local_force, 4);
    REG(physics_apply_local_impulse, 4);
    REG(physics_apply_torque, 1);
    REG(physics_mass_properties, 4);
    REG(physics_draw_debug, 0);
    REG(physics_test_overlap, 4);
    REG(physics_remove_fixture, 2);
    REG(physics_get_friction, 1);
    REG(physics_get_density, 1);
    REG(physics_get_restitution, 1);
    REG(physics_set_friction, 2);
    REG(physics_set_density, 2);
    REG(physics_set_restitution, 2);
    REG(physics_joint_distance_create, 7);
    REG(physics_joint_rope_create, 8);
    REG(physics_joint_revolute_create, 11);
    REG(physics_joint_prismatic_create, 13);
    REG(physics_joint_pulley_create, 12);
    REG(physics_joint_wheel_create, 12);
    REG(physics_joint_gear_create, 5);
    REG(physics_joint_weld_create, 8);
    REG0(physics_joint_friction_create, 7);
    REG(physics_joint_enable_motor, 2);
    REG(physics_joint_get_value, 2);
    REG(physics_joint_set_value, 3);
    REG(physics_joint_delete, 1);
    REG(physics_particle_create, 8);
    REG(physics_particle_delete, 1);
    REG0(physics_particle_delete_region_circle, 3);
    REG0(physics_particle_delete_region_box, 4);
    REG0(physics_particle_delete_region_poly, 1);
    REG0(physics_particle_set_flags, 2);
    REG0(physics_particle_set_category_flags, 2);
    REG(physics_particle_draw, 4);
    REG(physics_particle_draw_ext, 9);
    REG(physics_particle_count, 0);
    REG(physics_particle_get_data, 2);
    REG(physics_particle_get_data_particle, 3);
    REG(physics_particle_group_begin, 12);
    REG(physics_particle_group_circle, 2);
    REG(physics_particle_group_box, 3);
    REG(physics_particle_group_polygon, 1);
    REG(physics_particle_group_add_point, 3);
    REG(physics_particle_group_end, 0);
    REG(physics_particle_group_join, 2);
    REG(physics_particle_group_delete, 1);
    REG(physics_particle_group_count, 1);
    REG(physics_particle_group_get_data, 3);
    REG0(physics_particle_group_get_mass, 1);
    REG0(physics_particle_group_get_inertia, 1);
    REG0(physics_particle_group_get_centre_x, 1);
    REG0(physics_particle_group_get_centre_y, 1);
    REG0(physics_particle_group_get_vel_x, 1);
    REG0(physics_particle_group_get_vel_y, 1);
    REG0(physics_particle_group_get_ang_vel, 1);
    REG0(physics_particle_group_get_x, 1);
    REG0(physics_particle_group_get_y, 1);
    REG0(physics_particle_group_get_angle, 1);
    REG0(physics_particle_set_group_flags, 2);
    REG0(physics_particle_get_group_flags, 1);
    REG0(physics_particle_get_max_count, 0);
    REG0(physics_particle_get_radius, 0);
    REG0(physics_particle_get_density, 0);
    REG0(physics_particle_get_damping, 0);
    REG0(physics_particle_get_gravity_scale, 0);
    REG0(physics_particle_set_max_count, 1);
    REG0(physics_particle_set_radius, 1);
    REG0(physics_particle_set_density, 1);
    REG0(physics_particle_set_damping, 1);
    REG0(physics_particle_set_gravity_scale, 1);
#undef REG
#undef REG0
}
