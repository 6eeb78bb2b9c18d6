// The physics builtins: world settings, fixtures and binding, bodies, joints and debug drawing.
#include "Function/Function_Builtin.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include <cmath>
#include <cstdio>

namespace {
using namespace builtin;
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoObject = "The instance does not have an associated physics representation";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoJoint = "A joint does not exist";

PhysicsWorld* RoomWorld() { return Physics_RoomWorld(Run_CurrentRoom); }

// The current room's world; null with the runtime error raised when there is no room or no world.
PhysicsWorld* WorldOrError(const char* noRoom = kNoRoom) {
    if (!Run_CurrentRoom) {
        Error_Report(noRoom, false);
        return nullptr;
    }
    PhysicsWorld* w = RoomWorld();
    if (!w) Error_Report(kNoWorld, false);
    return w;
}
PhysicsWorld* WorldOrMessage(const char* message) {
    PhysicsWorld* w = RoomWorld();
    if (!w) Error_Report(message, false);
    return w;
}

// Values that go into Box2D must be finite: NaN or infinity would poison the world (and trips its checks).
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s() - arguments must be finite numbers",
                          g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "physics");
            Error_Report(text, false);
            return false;
        }
    return true;
}

PhysicsFixture* FixtureOrError(QNValue* args) {
    PhysicsFixture* f = PhysicsFixture_Find(I(args, 0));
    if (!f) Error_Report(kNoFixture, false);
    return f;
}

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
    if (!(scale > 0) || !std::isfinite(scale))
        return (void)Error_Report("physics_world_create() the pixel to metre scale must be above 0", false);
    int32_t speed = Physics_DefaultUpdateSpeed(room);
    if (PhysicsWorld* w = Physics_RoomWorld(room)) {
        w->scale = scale;
        w->updateSpeed = speed;
        return;
    }
    room->physicsWorld = new PhysicsWorld(scale, speed);
}
BUILTIN(physics_world_gravity) {
    ARGS(2);
    float x = F(args, 0), y = F(args, 1);
    if (PhysicsWorld* w = WorldOrError()) {
        if (!std::isfinite(x) || !std::isfinite(y))
            return (void)Error_Report("physics_world_gravity() gravity must be a finite number", false);
        w->SetGravity(x, y);
    }
}
BUILTIN(physics_world_update_speed) {
    ARGS(1);
    int32_t v = I(args, 0);
    if (PhysicsWorld* w = WorldOrError()) w->updateSpeed = v;
}
BUILTIN(physics_world_update_iterations) {
    ARGS(1);
    int32_t v = I(args, 0);
    if (PhysicsWorld* w = WorldOrError()) w->iterations = v;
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

#define FIXTURE_SETTER(name, nargs, body)                                                                           \
    BUILTIN(name) {                                                                                                 \
        ARGS(nargs);                                                                                                \
        if (PhysicsFixture* f = FixtureOrError(args)) {                                                             \
            body;                                                                                                   \
        }                                                                                                           \
    }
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
    float s = w->scale;
    f->SetEdgeShape(x1 * s, y1 * s, x2 * s, y2 * s);
}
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
    if (!f->AddPoint(x * w->scale, y * w->scale))
        Error_Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points",
                     false);
}

void Bind(QNValue& result, CInstance* self, QNValue* args, float ox, float oy) {
    Real(result, -1);
    PhysicsFixture* f = FixtureOrError(args);
    if (!f) return;
    PhysicsWorld* w = WorldOrMessage(kNoBindWorld);
    if (!w) return;
    if (!Finite({ox, oy})) return;
    int32_t last = -1;
    TargetIterator it;
    TargetIterator_Init(&it, I(args, 1), self, self, false);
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
    float m = F(args, 0), cx = F(args, 1), cy = F(args, 2), inertia = F(args, 3);
    if (!Finite({m, cx, cy, inertia})) return;
    o->SetMassProperties(m, cx * w->scale, cy * w->scale, inertia);
}
BUILTIN(physics_draw_debug) {
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    if (PhysicsObject* o = Physics_ObjectOf(self)) o->DrawDebug(1.0f / w->scale);
}
BUILTIN_OTHER(physics_test_overlap) {
    ARGS(4);
    Real(result, 0);
    if (!SelfObject(self)) return;
    PhysicsWorld* w = WorldOrMessage(kNoWorld);
    if (!w) return;
    float x = F(args, 0), y = F(args, 1), a = F(args, 2);
    int32_t target = I(args, 3);
    if (!Finite({x, y, a})) return;
    if (target == -1) target = self->id;
    TargetIterator it;
    TargetIterator_Init(&it, target, self, other, false);
    for (CInstance* inst; (inst = TargetIterator_Current(&it)); TargetIterator_Next(&it)) {
        if (inst->markedForDeletion || inst->deactivated) continue;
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
        if (PhysicsObject* o = Physics_ObjectOf(inst)) Real(result, o->RemoveFixture(id) ? 1 : 0);
    }
}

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
    if (v >= 0 && v < 100000) {
        CGameObject* o = Object_Get(v);
        return o && o->ownInstances.first ? o->ownInstances.first->inst : nullptr;
    }
    return Instance_Find(v);
}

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
    if (!oa || !ob || !oa->body || !ob->body) return (void)Error_Report(noObject, false);
    float v[11] = {};
    for (int i = 0; i < count && i < 11; ++i) v[i] = F(args, 2 + i);
    if (kind == PHYSICS_JOINT_GEAR && (!PhysicsJoint_Find((int32_t)v[0]) || !PhysicsJoint_Find((int32_t)v[1])))
        return (void)Error_Report(kNoJoint, false);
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
    if (PhysicsJoint* j = JointOrError(args)) Real(result, j->GetValue(I(args, 1)));
}
BUILTIN(physics_joint_set_value) {
    ARGS(3);
    if (PhysicsJoint* j = JointOrError(args)) j->SetValue(I(args, 1), F(args, 2));
}
BUILTIN(physics_joint_delete) {
    ARGS(1);
    if (PhysicsWorld* w = WorldOrMessage(kNoWorld)) w->DeleteJoint(I(args, 0));
}
} // namespace

void Physics_RegisterBuiltins() {
    Physics_InstallHooks();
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
#undef REG
#undef REG0
}
