// The joint table, the nine joint kinds and the values scripts read and write by index.
#include "Physics/Physics_Joint.h"
#include "Base/Base_Common.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include <cfloat>
#include <cmath>
#include <map>

namespace {
// Keeps script-visible joints in a process-wide table keyed by id, each entry pairing a Box2D
// joint with its world, its kind and the spring settings Box2D does not store.
// PhysicsJoint_CreateKind checks a flat array of floats, fills the matching Box2D definition and
// registers the result through PhysicsJoint_Create. GetValue and SetValue then dispatch on a
// numeric index and the stored kind, converting between pixels and metres with the current room's
// scale. The table owns its entries while the Box2D world owns the joints, so deleting a joint
// releases both and forgetting a world's joints releases only the entries.
constexpr double kPi = 3.14159265358979323846;

std::map<int32_t, PhysicsJoint*>& Table() {
    static std::map<int32_t, PhysicsJoint*> table;
    return table;
}
// Ids start at 1 and only count up, so an id from a deleted joint does not come to mean a newer
// one, and -1 stays free to signal failure.
int32_t g_nextJointId = 1;

// Box2D does not simulate sleeping bodies, so a changed motor would have no visible effect until
// something else woke them.
void Wake(b2Joint* j) {
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

// Falls back to 1 when there is no world or its scale is not positive, because GetValue divides by
// the result.
float Scale(const PhysicsWorld* w) { return w && w->scale > 0 ? w->scale : 1.0f; }

// The spring of a distance, wheel or weld joint from its frequency and damping ratio.
void ApplySpring(PhysicsJoint* e) {
    b2Joint* j = e->joint;
    // Both figures are derived from the two bodies' masses (inertias for a weld) as they are now.
    // A later change of mass does not reach the joint until this runs again.
    float stiffness = 0, damping = 0;
    if (e->kind == PHYSICS_JOINT_WELD)
        b2AngularStiffness(stiffness, damping, e->frequency, e->dampingRatio, j->GetBodyA(), j->GetBodyB());
    else
        b2LinearStiffness(stiffness, damping, e->frequency, e->dampingRatio, j->GetBodyA(), j->GetBodyB());
    // Zero stiffness is how Box2D marks a joint as rigid. The test also covers negative
    // frequencies, which are squared in the stiffness formula and would otherwise produce a
    // working spring.
    if (e->frequency <= 0) stiffness = damping = 0;
    switch (e->kind) {
    case PHYSICS_JOINT_DISTANCE: {
        auto* d = static_cast<b2DistanceJoint*>(j);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        float len = d->GetLength();
        // Box2D clamps the minimum length to the current maximum, so the maximum has to be lifted
        // first. Lengthening a rod from 2 m to 3 m without this would leave the minimum at 2, and
        // the rod could slide between 2 and 3.
        d->SetMaxLength(FLT_MAX);
        if (e->frequency > 0) {
            d->SetMinLength(0); // a spring pulls both ways around its length
        } else {
            d->SetMinLength(len); // a rigid rod
            d->SetMaxLength(len);
        }
        break;
    }
    case PHYSICS_JOINT_WHEEL:
        static_cast<b2WheelJoint*>(j)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(j)->SetDamping(damping);
        break;
    case PHYSICS_JOINT_WELD:
        static_cast<b2WeldJoint*>(j)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(j)->SetDamping(damping);
        break;
    default:
        break;
    }
}

// The limit switch and the motor of a revolute or prismatic joint from five values at v: limit on, the motor's
// largest torque or force (`maxMotor`), its speed, motor on, and whether the two bodies collide.
template <class Def> void LimitAndMotor(Def& d, float& maxMotor, const float* v) {
    // Switches arrive as floats and count as on above 0.5. The motor limit is passed by reference
    // because its field has a different name in each definition: maxMotorTorque for revolute,
    // maxMotorForce for prismatic.
    d.enableLimit = v[0] > 0.5f;
    maxMotor = v[1];
    d.motorSpeed = v[2];
    d.enableMotor = v[3] > 0.5f;
    d.collideConnected = v[4] > 0.5f;
}

// Wakes both bodies and switches the motor of a joint of type J.
template <class J> void SetMotor(b2Joint* j, bool on) {
    // The cast below is unchecked, so J must match the joint's real type; EnableMotor ensures that
    // by choosing J from the stored kind.
    Wake(j);
    static_cast<J*>(j)->EnableMotor(on);
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
} // namespace

// Creates the Box2D joint and its table entry together. The definition goes to Box2D as it is, so
// callers must have validated its values; spring settings and gear links are filled in afterwards
// by the caller.
PhysicsJoint* PhysicsJoint_Create(PhysicsWorld* world, const b2JointDef* def, int32_t kind) {
    auto* e = new PhysicsJoint;
    e->world = world;
    e->joint = world->world->CreateJoint(def);
    e->id = g_nextJointId++;
    e->kind = kind;
    Table()[e->id] = e;
    return e;
}

PhysicsJoint* PhysicsJoint_Find(int32_t id) {
    auto it = Table().find(id);
    return it == Table().end() ? nullptr : it->second;
}

// Searches the whole table, as entries are keyed by id and not by Box2D joint; the cost grows with
// the number of joints in all worlds.
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) {
    for (auto& [id, e] : Table())
        if (e->joint == joint) return e;
    return nullptr;
}

// Removes the joint, its entry and any gears built on it; returns false for an unknown id.
// Pointers to those entries are invalid afterwards.
bool PhysicsJoint_Delete(PhysicsWorld* world, int32_t id) {
    PhysicsJoint* e = PhysicsJoint_Find(id);
    if (!e) return false;
    // Gear joints that couple this joint would keep pointing at it: they go first.
    for (bool again = true; again;) {
        // The recursive call erases from the table being iterated, so the loop breaks off and
        // starts over until a pass finds nothing. If gears 5 and 6 couple joint 3, the first pass
        // removes 5, the second 6, and the third ends the search. Gears cannot couple other gears,
        // so the recursion goes one level deep.
        again = false;
        for (auto& [gid, g] : Table())
            if (g->kind == PHYSICS_JOINT_GEAR && (g->gearJoint1 == id || g->gearJoint2 == id)) {
                PhysicsJoint_Delete(world, gid);
                again = true;
                break;
            }
    }
    Table().erase(id);
    // The world recorded at creation takes precedence; the argument matters only for an entry
    // without one.
    PhysicsWorld* owner = e->world ? e->world : world;
    if (owner && e->joint) owner->world->DestroyJoint(e->joint);
    delete e;
    return true;
}

// Frees the entries of one world without calling DestroyJoint, leaving the Box2D joints to the
// b2World, which releases them when it is destroyed. Entries of other worlds stay.
void Physics_ForgetWorldJoints(PhysicsWorld* world) {
    for (auto it = Table().begin(); it != Table().end();) {
        if (it->second->world == world) {
            delete it->second;
            // The entry is freed before the erase, since the iterator is no longer usable after
            // it; erase hands back the next position.
            it = Table().erase(it);
        } else {
            ++it;
        }
    }
}

// Frees entries only, for all worlds, and leaves the Box2D joints alone. The id counter is not
// reset.
void PhysicsJoint_ForgetAll() {
    for (auto& [id, e] : Table()) delete e;
    Table().clear();
}

void PhysicsJoint::EnableMotor(bool on) {
    switch (kind) {
    case PHYSICS_JOINT_REVOLUTE: SetMotor<b2RevoluteJoint>(joint, on); break;
    case PHYSICS_JOINT_PRISMATIC: SetMotor<b2PrismaticJoint>(joint, on); break;
    case PHYSICS_JOINT_WHEEL: SetMotor<b2WheelJoint>(joint, on); break;
    default:
        break;
    }
}

// Reads one value by index; an unknown index, or one that does not apply to this kind, gives 0.
// Lengths and reaction forces use the current room's world, motor forces and torques the joint's
// own. Without a room world, the scale is 1 and the reactions read 0.
float PhysicsJoint::GetValue(int32_t index) const {
    PhysicsWorld* room = Physics_RoomWorld(Run_CurrentRoom);
    float s = Scale(room);
    // Reaction forces and motor torques are impulses over one Box2D step: times the update speed.
    float invDtRoom = room ? (float)room->updateSpeed : 0;
    float invDtOwn = world ? (float)world->updateSpeed : 0;
    // Cast only once the kind is known.
    auto rev = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    auto pri = [this] { return static_cast<b2PrismaticJoint*>(joint); };
    auto whl = [this] { return static_cast<b2WheelJoint*>(joint); };
    bool R = kind == PHYSICS_JOINT_REVOLUTE, P = kind == PHYSICS_JOINT_PRISMATIC, W = kind == PHYSICS_JOINT_WHEEL;
    switch (index) {
    // Dividing by metres per pixel gives pixels: an anchor at 3.2 m with a scale of 0.1 reads as
    // 32.
    case 0: return joint->GetAnchorA().x / s;
    case 1: return joint->GetAnchorA().y / s;
    case 2: return joint->GetAnchorB().x / s;
    case 3: return joint->GetAnchorB().y / s;
    // An impulse of 0.5 at 60 updates a second reads as a force of 30.
    case 4: return joint->GetReactionForce(invDtRoom).x;
    case 5: return joint->GetReactionForce(invDtRoom).y;
    case 6: return joint->GetReactionTorque(invDtRoom);
    case 7: return R ? rev()->GetMotorSpeed() : P ? pri()->GetMotorSpeed() : W ? whl()->GetMotorSpeed() : 0;
    case 8:
        // This angle is in radians, whereas the limits at 19 and 20 are converted to degrees.
        if (R) return rev()->GetJointAngle();
        if (kind == PHYSICS_JOINT_WELD) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
        return 0;
    case 9: return R ? rev()->GetMotorTorque(invDtOwn) : W ? whl()->GetMotorTorque(invDtOwn) : 0;
    case 10: return R ? rev()->GetMaxMotorTorque() : W ? whl()->GetMaxMotorTorque() : 0;
    case 11: return P ? pri()->GetJointTranslation() / s : W ? whl()->GetJointTranslation() / s : 0;
    case 12: return P ? pri()->GetJointSpeed() : W ? whl()->GetJointLinearSpeed() : 0;
    case 13: return P ? pri()->GetMotorForce(invDtOwn) : 0;
    case 14: return P ? pri()->GetMaxMotorForce() : 0;
    case 15:
        if (kind == PHYSICS_JOINT_DISTANCE) return static_cast<b2DistanceJoint*>(joint)->GetLength() / s;
        // Box2D returns the segment length recorded at creation here, not the present distance, so
        // the value does not follow the moving bodies. The same holds for index 16.
        if (kind == PHYSICS_JOINT_PULLEY) return static_cast<b2PulleyJoint*>(joint)->GetLengthA() / s;
        return 0;
    case 16: return kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(joint)->GetLengthB() / s : 0;
    case 17:
    case 18:
        // These come from the entry itself, because Box2D keeps only the stiffness and damping
        // computed from them.
        if (kind == PHYSICS_JOINT_DISTANCE || W || kind == PHYSICS_JOINT_WELD) return index == 17 ? dampingRatio : frequency;
        return 0;
    case 19: return R ? (float)(rev()->GetLowerLimit() * 180.0 / kPi) : 0;
    case 20: return R ? (float)(rev()->GetUpperLimit() * 180.0 / kPi) : 0;
    case 21: return R ? (rev()->IsLimitEnabled() ? 1.0f : 0.0f) : 0;
    case 22: return kind == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(joint)->GetMaxLength() / s : 0;
    case 23: return kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0;
    case 24: return kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0;
    default: return 0;
    }
}

// Writes one value by index. Indices without a case, such as anchors and reactions, are ignored,
// as are those that do not fit the joint's kind. A NaN or infinite value is refused before
// anything is changed.
void PhysicsJoint::SetValue(int32_t index, float value) {
    if (!Physics_AssertHandler(std::isfinite(value), "b2IsValid(value)")) return;
    float s = Scale(Physics_RoomWorld(Run_CurrentRoom));
    auto rev = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    bool R = kind == PHYSICS_JOINT_REVOLUTE, P = kind == PHYSICS_JOINT_PRISMATIC, W = kind == PHYSICS_JOINT_WHEEL;
    switch (index) {
    case 7:
        if (!R && !P && !W) return;
        Wake(joint);
        if (R) rev()->SetMotorSpeed(value);
        if (P) static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(value);
        if (W) static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(value);
        return;
    case 10:
        if (R) rev()->SetMaxMotorTorque(value);
        if (W) static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(value);
        return;
    case 14:
        if (P) static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(value);
        return;
    case 15:
        if (kind != PHYSICS_JOINT_DISTANCE) return;
        // Written in pixels, as it is read.
        static_cast<b2DistanceJoint*>(joint)->SetMaxLength(FLT_MAX);
        // A value of 64 at a scale of 0.1 becomes 6.4 m.
        static_cast<b2DistanceJoint*>(joint)->SetLength(value * s);
        // For a rigid rod this pins the minimum and maximum to the new length; without it the old
        // minimum and the lifted maximum would remain, and the rod would no longer hold its
        // length.
        ApplySpring(this);
        return;
    case 17:
    case 18:
        if (kind != PHYSICS_JOINT_DISTANCE && !W && kind != PHYSICS_JOINT_WELD) return;
        (index == 17 ? dampingRatio : frequency) = value;
        // Damping depends on both settings, so both results are recomputed from the stored pair;
        // scripts may therefore set ratio and frequency in either order.
        ApplySpring(this);
        return;
    case 19:
    case 20: {
        if (!R) return;
        float v = (float)(value * kPi / 180.0);
        // Only one limit changes per call and the other is read back, so the order of two writes
        // matters. Moving a range from 0..30 to 60..90 degrees needs the upper limit first: a
        // lower limit of 60 against an upper of 30 is refused.
        float lower = index == 19 ? v : rev()->GetLowerLimit();
        float upper = index == 20 ? v : rev()->GetUpperLimit();
        if (!Physics_AssertHandler(lower <= upper, "lower <= upper")) return;
        rev()->SetLimits(lower, upper);
        return;
    }
    case 21:
        if (R) rev()->EnableLimit(value > 0.5f);
        return;
    case 22:
        if (kind == PHYSICS_JOINT_ROPE) static_cast<b2DistanceJoint*>(joint)->SetMaxLength(value * s);
        return;
    case 23:
    case 24:
        if (kind != PHYSICS_JOINT_FRICTION) return;
        if (!Physics_AssertHandler(value >= 0, index == 23 ? "b2IsValid(torque) && torque >= 0.0f"
                                                           : "b2IsValid(force) && force >= 0.0f"))
            return;
        if (index == 23)
            static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value);
        else
            static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value);
        return;
    default:
        return;
    }
}

// Builds a joint between two instances' bodies and returns its id, or -1 when a body is missing or
// a check fails. The meaning of each element of v depends on the kind. Checks come before
// PhysicsJoint_Create in each case, so a refused call leaves no joint behind.
int32_t PhysicsJoint_CreateKind(PhysicsWorld* w, int32_t kind, CInstance* ia, CInstance* ib, const float* v) {
    PhysicsObject* oa = Physics_ObjectOf(ia);
    PhysicsObject* ob = Physics_ObjectOf(ib);
    if (!oa || !ob || !oa->body || !ob->body) return -1;
    b2Body* a = oa->body;
    b2Body* b = ob->body;
    // How many floats each kind reads, indexed by kind, so kind must lie in 0..10 before this
    // point. An entry must stay one above the highest index its case uses: the pulley reads up to
    // v[9] and needs 10. A smaller count would let unchecked values through to Box2D.
    static const int kCounts[11] = {0, 9, 11, 5, 10, 0, 3, 10, 6, 5, 6};
    if (!Physics_AssertHandler(Finite(v, kCounts[kind]), "b2IsValid(value)")) return -1;
    if (!Physics_AssertHandler(a != b, "def->bodyA != def->bodyB")) return -1;
    a->SetAwake(true);
    b->SetAwake(true);
    float s = w->scale;
    // The argument is the index of the x value, not the number of the point, so P(2) reads v[2]
    // and v[3].
    auto P = [&](int i) { return b2Vec2(v[i] * s, v[i + 1] * s); };
    auto Deg = [](float d) { return (float)(d * kPi / 180.0); };
    PhysicsJoint* e = nullptr;
    switch (kind) {
    case PHYSICS_JOINT_DISTANCE: {
        b2DistanceJointDef d;
        d.Initialize(a, b, P(0), P(2));
        d.collideConnected = v[4] > 0.5f;
        // Equal minimum and maximum make a rigid rod at the present anchor distance. It becomes a
        // spring only when a positive frequency is written at index 18.
        d.minLength = d.maxLength = d.length;
        e = PhysicsJoint_Create(w, &d, kind);
        break;
    }
    case PHYSICS_JOINT_ROPE: {
        b2DistanceJointDef d;
        d.bodyA = a;
        d.bodyB = b;
        d.localAnchorA = a->GetLocalPoint(P(0));
        d.localAnchorB = b->GetLocalPoint(P(2));
        // The anchors may come as close as they like and part as far as maxLength, with no spring
        // pulling between. A v[4] of 100 at a scale of 0.1 allows 10 m.
        d.minLength = 0;
        d.maxLength = v[4] * s;
        d.length = d.maxLength;
        d.stiffness = d.damping = 0;
        d.collideConnected = v[5] > 0.5f;
        e = PhysicsJoint_Create(w, &d, kind);
        break;
    }
    case PHYSICS_JOINT_REVOLUTE: {
        b2RevoluteJointDef d;
        // Initialize records the bodies' present relative angle as the reference, so the limits
        // below count from the pose at creation: bodies at 0 and 30 degrees start with a joint
        // angle of 0.
        d.Initialize(a, b, P(0));
        d.lowerAngle = Deg(v[2]);
        d.upperAngle = Deg(v[3]);
        if (!Physics_AssertHandler(d.lowerAngle <= d.upperAngle, "lower <= upper")) return -1;
        // Takes v[4] to v[8]; the prismatic case passes v + 6 since its axis and limits use two
        // more floats.
        LimitAndMotor(d, d.maxMotorTorque, v + 4);
        e = PhysicsJoint_Create(w, &d, kind);
        break;
    }
    case PHYSICS_JOINT_PRISMATIC: {
        b2Vec2 axis(v[2], v[3]);
        // The axis gives a direction only, so it is not scaled to metres; a zero vector has none
        // and cannot be normalised.
        if (!Physics_AssertHandler(axis.LengthSquared() > 0, "axis.Length() > 0")) return -1;
        b2PrismaticJointDef d;
        d.Initialize(a, b, P(0), axis);
        d.lowerTranslation = v[4] * s;
        d.upperTranslation = v[5] * s;
        if (!Physics_AssertHandler(d.lowerTranslation <= d.upperTranslation, "lower <= upper")) return -1;
        LimitAndMotor(d, d.maxMotorForce, v + 6);
        e = PhysicsJoint_Create(w, &d, kind);
        break;
    }
    case PHYSICS_JOINT_PULLEY: {
        // A pulley keeps lengthA + ratio * lengthB constant: at a ratio of 2, shortening side B by
        // 1 m lets side A grow by 2 m. A ratio at or near 0 would uncouple the two sides.
        if (!Physics_AssertHandler(v[8] > b2_epsilon, "ratio > b2_epsilon")) return -1;
        b2PulleyJointDef d;
        b2Vec2 wa = a->GetWorldPoint(b2Vec2(v[4], v[5])), wb = b->GetWorldPoint(b2Vec2(v[6], v[7]));
        d.Initialize(a, b, P(0), P(2), wa, wb, v[8]);
        d.collideConnected = v[9] > 0.5f;
        e = PhysicsJoint_Create(w, &d, kind);
        break;
    }
    case PHYSICS_JOINT_WHEEL: {
        b2Vec2 axis(v[2], v[3]);
        if (!Physics_AssertHandler(axis.LengthSquared() > 0, "axis.Length() > 0")) return -1;
        b2WheelJointDef d;
        d.Initialize(a, b, P(0), axis);
        d.enableMotor = v[4] > 0.5f;
        d.maxMotorTorque = v[5];
        d.motorSpeed = v[6];
        d.collideConnected = v[9] > 0.5f;
        e = PhysicsJoint_Create(w, &d, kind);
        // The spring is set after creation because ApplySpring works on the live joint and its
        // bodies.
        e->frequency = v[7];
        e->dampingRatio = v[8];
        ApplySpring(e);
        break;
    }
    case PHYSICS_JOINT_WELD: {
        b2WeldJointDef d;
        d.Initialize(a, b, P(0));
        // Has to follow Initialize, which stores the bodies' present relative angle in this same
        // field.
        d.referenceAngle = Deg(v[2]);
        d.collideConnected = v[5] > 0.5f;
        e = PhysicsJoint_Create(w, &d, kind);
        e->frequency = v[3];
        e->dampingRatio = v[4];
        ApplySpring(e);
        break;
    }
    case PHYSICS_JOINT_FRICTION: {
        if (!Physics_AssertHandler(v[2] >= 0, "b2IsValid(force) && force >= 0.0f") ||
            !Physics_AssertHandler(v[3] >= 0, "b2IsValid(torque) && torque >= 0.0f"))
            return -1;
        b2FrictionJointDef d;
        d.Initialize(a, b, P(0));
        d.maxForce = v[2];
        d.maxTorque = v[3];
        d.collideConnected = v[4] > 0.5f;
        e = PhysicsJoint_Create(w, &d, kind);
        break;
    }
    case PHYSICS_JOINT_GEAR: {
        PhysicsJoint* j1 = PhysicsJoint_Find(Int32Saturated(v[0]));
        PhysicsJoint* j2 = PhysicsJoint_Find(Int32Saturated(v[1]));
        if (!j1 || !j2) return -1;
        // Box2D's gear joint accepts only revolute and prismatic joints as its two inputs.
        auto usable = [](const PhysicsJoint* j) {
            return j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC;
        };
        if (!usable(j1) || !usable(j2)) return -1;
        if (!Physics_AssertHandler(j1 != j2, "joint1 != joint2")) return -1;
        b2GearJointDef d;
        d.bodyA = a;
        d.bodyB = b;
        d.joint1 = j1->joint;
        d.joint2 = j2->joint;
        d.ratio = v[2];
        d.collideConnected = false;
        e = PhysicsJoint_Create(w, &d, kind);
        // PhysicsJoint_Delete finds dependent gears by these ids; without them, deleting a coupled
        // joint would leave the gear holding a dangling pointer.
        e->gearJoint1 = j1->id;
        e->gearJoint2 = j2->id;
        break;
    }
    default:
        return -1;
    }
    return e ? e->id : -1;
}
