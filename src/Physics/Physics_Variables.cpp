// The phy_* instance variables: an instance's body read and steered in pixels and degrees.
#include "Physics/Physics_Variables.h"
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "Room/Room_Variables.h"
#include "Variable/Variable_BuiltIn.h"
#include <array>
#include <utility>
#include <cmath>
#include <vector>

namespace {

// Returning true lets each case of the getter hand its value back in one statement.
bool Out(QNValue* out, float v) {
    out->kind = VALUE_REAL;
    out->val = (double)v;
    return true;
}
// Reals are read in place. Other kinds go through ValueToReal, which takes a non-const pointer,
// hence the cast.
double Number(const QNValue* v) { return v->kind == VALUE_REAL ? v->val : ValueToReal(const_cast<QNValue*>(v)); }
// A value counts as on only above 0.5, so 0.5 itself is off and 0.51 is on.
bool Switch(const QNValue* v) { return Number(v) > 0.5; }

// The range tests lean on the order of the enum. Linear velocity x to speed y are neighbours, and
// everything from the previous position on, the contact variables included, needs the world. A
// variable inserted among these changes the answer. The variables left out have no pixels in them,
// so they work without a scale.
bool NeedsWorld(int k) {
    return k == PHY_POSITION_X || k == PHY_POSITION_Y || (k >= PHY_LINEAR_VELOCITY_X && k <= PHY_SPEED_Y) ||
           k == PHY_COM_X || k == PHY_COM_Y || k == PHY_SPEED || k >= PHY_POSITION_XPREVIOUS;
}
} // namespace

bool Physics_VariableGet(int k, CInstance* inst, int32_t index, QNValue* out) {
    PhysicsWorld* w = Physics_RoomWorld(Run_CurrentRoom);
    // The contact variables come last in the enum and are answered from the contact whose
    // collision event is running, so they are settled before the instance's body is looked up.
    if (k >= PHY_COLLISION_POINTS) {
        if (!w || !inst) return false;
        if (k == PHY_COLLISION_POINTS) return Out(out, (float)w->GetContactPointCount(inst));
        // A negative array index reads the first contact point. One past the last point makes the
        // lookup below fail.
        int32_t n = index < 0 ? 0 : index;
        float x, y;
        bool ok = (k == PHY_COLLISION_X || k == PHY_COLLISION_Y) ? w->GetContactPoint(inst, n, &x, &y)
                                                                  : w->GetContactNormal(inst, n, &x, &y);
        if (!ok) return false;
        return Out(out, (k == PHY_COLLISION_X || k == PHY_COL_NORMAL_X) ? x : y);
    }
    PhysicsObject* o = Physics_ObjectOf(inst);
    if (!o || !o->body) return false;
    if (NeedsWorld(k) && !w) return false;
    b2Body* b = o->body;
    // The fallback of 1 is never used in a conversion, since every case that uses the scale has
    // been refused above when there is no world.
    float s = w ? w->scale : 1.0f;
    float f = (float)Room_GameSpeed(); // steps per second; only the variables that need the world use it
    switch (k) {
    // This keeps Box2D's sign, while the instance's image angle runs the other way: a body at 90
    // here shows an image angle of -90.
    case PHY_ROTATION: return Out(out, b->GetAngle() * 180.0f / kPiF);
    case PHY_POSITION_X: return Out(out, b->GetPosition().x / s);
    case PHY_POSITION_Y: return Out(out, b->GetPosition().y / s);
    case PHY_ANGULAR_VELOCITY: return Out(out, b->GetAngularVelocity() * 180.0f / kPiF);
    case PHY_LINEAR_VELOCITY_X: return Out(out, b->GetLinearVelocity().x / s);
    case PHY_LINEAR_VELOCITY_Y: return Out(out, b->GetLinearVelocity().y / s);
    // Box2D holds metres per second, while the speed variables are pixels per step. With a scale
    // of 0.1 and 30 steps a second, 6 m/s is 60 pixels a second and so 2 pixels a step.
    case PHY_SPEED_X: return Out(out, b->GetLinearVelocity().x / s / f);
    case PHY_SPEED_Y: return Out(out, b->GetLinearVelocity().y / s / f);
    case PHY_ANGULAR_DAMPING: return Out(out, b->GetAngularDamping());
    case PHY_LINEAR_DAMPING: return Out(out, b->GetLinearDamping());
    case PHY_BULLET: return Out(out, b->IsBullet() ? 1.0f : 0.0f);
    case PHY_FIXED_ROTATION: return Out(out, b->IsFixedRotation() ? 1.0f : 0.0f);
    case PHY_ACTIVE: return Out(out, b->IsEnabled() ? 1.0f : 0.0f);
    case PHY_MASS: return Out(out, b->GetMass());
    case PHY_INERTIA: return Out(out, b->GetInertia()); // Box2D gives it about the body origin already
    case PHY_COM_X: return Out(out, b->GetWorldCenter().x / s);
    case PHY_COM_Y: return Out(out, b->GetWorldCenter().y / s);
    case PHY_SPEED: {
        float vx = b->GetLinearVelocity().x / s / f, vy = b->GetLinearVelocity().y / s / f;
        return Out(out, std::sqrt(vx * vx + vy * vy));
    }
    case PHY_DYNAMIC: return Out(out, b->GetType() == b2_dynamicBody ? 1.0f : 0.0f);
    case PHY_KINEMATIC: return Out(out, b->GetType() == b2_kinematicBody ? 1.0f : 0.0f);
    case PHY_SLEEPING: return Out(out, b->IsAwake() ? 0.0f : 1.0f);
    case PHY_POSITION_XPREVIOUS: return Out(out, o->previous.x / s);
    case PHY_POSITION_YPREVIOUS: return Out(out, o->previous.y / s);
    default: return false;
    }
}

// The needs are checked in order: world, body, then value, each with its own message. A variable
// without a case below, such as the mass or a contact variable, passes the same checks and then
// returns false with nothing changed.
bool Physics_VariableSet(int k, CInstance* inst, int32_t, const QNValue* v) {
    PhysicsWorld* w = Physics_RoomWorld(Run_CurrentRoom);
    if (NeedsWorld(k) && !w) {
        VM_Error("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    PhysicsObject* o = Physics_ObjectOf(inst);
    if (!o || !o->body) {
        VM_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 inst ? Object_GetName(inst->objectIndex) : "<undefined>");
        return false;
    }
    double d = Number(v);
    // A number too large for a float, such as 1e300, becomes infinity here and is caught by the
    // check below.
    float value = (float)d;
    // A value Box2D cannot hold is refused like any bad argument (its checks would stop the program).
    if (!Physics_AssertHandler(std::isfinite(value), "b2IsValid(value)")) return false;
    b2Body* b = o->body;
    float s = w ? w->scale : 1.0f;
    float f = (float)Room_GameSpeed(); // steps per second; only the variables that need the world use it
    switch (k) {
    case PHY_ROTATION: o->SetRotation(value); return true;
    // Position and velocity are set one axis at a time, so the other axis is read back from the
    // body to leave it as it was.
    case PHY_POSITION_X: o->SetPosition(s * value, b->GetPosition().y); return true;
    case PHY_POSITION_Y: o->SetPosition(b->GetPosition().x, s * value); return true;
    case PHY_ANGULAR_VELOCITY: o->SetAngularVelocity(value); return true;
    case PHY_LINEAR_VELOCITY_X: o->SetLinearVelocity(s * value, b->GetLinearVelocity().y); return true;
    case PHY_LINEAR_VELOCITY_Y: o->SetLinearVelocity(b->GetLinearVelocity().x, s * value); return true;
    // This undoes the getter's conversion: 2 pixels a step at a scale of 0.1 and 30 steps a second
    // gives 6 m/s.
    case PHY_SPEED_X: o->SetLinearVelocity(value * s * f, b->GetLinearVelocity().y); return true;
    case PHY_SPEED_Y: o->SetLinearVelocity(b->GetLinearVelocity().x, value * s * f); return true;
    case PHY_ANGULAR_DAMPING: b->SetAngularDamping(value); return true;
    case PHY_LINEAR_DAMPING: b->SetLinearDamping(value); return true;
    case PHY_BULLET: b->SetBullet(Switch(v)); return true;
    case PHY_FIXED_ROTATION: {
        // A dynamic body let turn again gets its inertia back from its fixtures; it must be one floats can hold.
        bool fixed = Switch(v);
        if (!fixed && b->IsFixedRotation() && b->GetType() == b2_dynamicBody) {
            std::vector<PhysicsMassPart> parts = Physics_BodyMassParts(b, nullptr);
            // The last argument says whether the rotation is fixed. It is false because the body
            // is tested as it will be once it can turn, while it is still fixed and can be left
            // alone on failure.
            const char* problem = Physics_MassProblem(parts.data(), (int32_t)parts.size(), false);
            if (!Physics_AssertHandler(!problem, problem)) return false;
        }
        b->SetFixedRotation(fixed);
        return true;
    }
    case PHY_ACTIVE: b->SetEnabled(Switch(v)); return true;
    default: return false;
    }
}

namespace {
// The builtin variables: the instance's body through the functions above.
inline CInstance* Inst(QNObjectBase* o) {
    // The kind is tested before the cast because a builtin can be reached through an object that
    // is not an instance, and that gives null.
    return (o && o->objectKind == OBJECT_KIND_INSTANCE) ? static_cast<CInstance*>(o) : nullptr;
}
template <int K> bool G_phy(QNObjectBase* o, int32_t index, QNValue* out) {
    CInstance* i = Inst(o);
    return i && Physics_VariableGet(K, i, index, out);
}
// A null instance is passed on, not stopped here as in the getter, so that the setter raises its
// message.
template <int K> bool S_phy(QNObjectBase* o, int32_t index, const QNValue* v) {
    return Physics_VariableSet(K, Inst(o), index, v);
}
// A registered getter receives no variable number, so each number gets a function of its own, and
// the array is indexed by the enum's values.
template <int... K> constexpr std::array<TBuiltinGetter, sizeof...(K)> PhyGetters(std::integer_sequence<int, K...>) {
    return {G_phy<K>...};
}
template <int... K> constexpr std::array<TBuiltinSetter, sizeof...(K)> PhySetters(std::integer_sequence<int, K...>) {
    return {S_phy<K>...};
}
} // namespace

void Physics_ProvideVariables() {
    // 28 is PHY_VARIABLE_COUNT. It has to match in both sequences and in the loop, and the names
    // have to follow the enum's order, or a name would be tied to another variable's functions.
    static constexpr auto getters = PhyGetters(std::make_integer_sequence<int, 28>{});
    static constexpr auto setters = PhySetters(std::make_integer_sequence<int, 28>{});
    for (int k = 0; k < 28; ++k) BuiltinVariable_Provide(kPhysicsVariableNames[k], getters[k], setters[k]);
}
