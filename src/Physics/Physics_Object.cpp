// The physics object of an instance: its body, fixtures by id, and what scripts do to the body.
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
void Wake(b2Body* b) { b->SetAwake(true); }
} // namespace

PhysicsObject::PhysicsObject(b2Body* b, int32_t c, float ox, float oy) : body(b), offsetX(ox), offsetY(oy), category(c) {
    if (body) previous = body->GetPosition();
}

// The id is used up even when the fixture is refused: with nextFixtureId at 4, a fixture of
// another body still returns 4 and the next call returns 5. A null is stored under its id, but a
// non-null one only when it belongs to this body, so a non-null lookup implies a body was set,
// which SetDensity relies on.
int32_t PhysicsObject::AddFixture(b2Fixture* fixture) {
    int32_t id = nextFixtureId++;
    if (!fixture || (body && fixture->GetBody() == body)) fixtures[id] = fixture;
    return id;
}

b2Fixture* PhysicsObject::Fixture(int32_t id) const {
    auto it = fixtures.find(id);
    return it == fixtures.end() ? nullptr : it->second;
}

// The mass check comes before any change, so a refusal leaves the fixture and its id in place. An
// id stored with a null fixture returns false like an unknown one.
bool PhysicsObject::RemoveFixture(int32_t id) {
    b2Fixture* f = Fixture(id);
    if (!f || !body) return false;
    if (body->GetType() == b2_dynamicBody) {
        std::vector<PhysicsMassPart> parts = Physics_BodyMassParts(body, f);
        const char* problem = Physics_MassProblem(parts.data(), (int32_t)parts.size(), body->IsFixedRotation());
        if (!Physics_AssertHandler(!problem, problem)) return false;
    }
    // This must come before DestroyFixture, which frees f. Box2D also recomputes the mass there,
    // dropping values given through SetMassProperties.
    if (PhysicsWorld* w = Physics_WorldOfBody(body)) w->ClearContactFixture(f);
    body->DestroyFixture(f);
    fixtures.erase(id);
    return true;
}

void PhysicsObject::Destroy() {
    PhysicsWorld* w = Physics_WorldOfBody(body);
    if (w) {
        // Joints go before the body because Box2D deletes a body's remaining joints along with it,
        // which would leave their table entries pointing at freed memory.
        for (b2JointEdge* e = body->GetJointList(); e;) {
            PhysicsJoint* entry = PhysicsJoint_FindByJoint(e->joint);
            if (!entry) {
                e = e->next;
                continue;
            }
            // The edge e is stored inside the joint, so e->next can't be read once the joint is
            // deleted.
            w->DeleteJoint(entry->id);
            e = body->GetJointList(); // gear joints coupling this joint may have gone too
        }
        w->DestroyBody(this);
    }
    // The fixtures died with the body, so their pointers must go too. nextFixtureId keeps
    // counting.
    fixtures.clear();
}

void PhysicsObject::SetPosition(float x, float y) {
    if (!body) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake(body);
}

void PhysicsObject::SetRotation(float degrees) {
    if (!body) return;
    // Turns about the body's origin, not its centre of mass; 90 degrees becomes about 1.5708
    // radians.
    body->SetTransform(body->GetPosition(), (float)(degrees * kPi / 180.0));
    Wake(body);
}

void PhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (!body) return;
    // Box2D ignores velocities on static bodies, so a moving one is made kinematic, and stays so
    // when a later call sets zero.
    if (vx * vx + vy * vy > 0 && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) {
        if (vx != 0 || vy != 0) Wake(body);
        body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    // Box2D itself wakes a body only for a nonzero velocity; this wakes it for zero as well.
    if (body->GetType() != b2_staticBody) Wake(body);
}

// Unlike SetLinearVelocity, a static body is left static and the call does nothing.
void PhysicsObject::SetAngularVelocity(float degrees) {
    if (!body || body->GetType() == b2_staticBody) return;
    float w = (float)(degrees * kPi / 180.0);
    if (w * w > 0) Wake(body);
    body->SetAngularVelocity(w);
    Wake(body);
}

void PhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void PhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

// Point and force both turn with the body: at (10, 5) rotated 90 degrees, local point (1, 0) is
// world (10, 6) and force (2, 0) becomes (0, 2).
void PhysicsObject::ApplyLocalForce(float lx, float ly, float fx, float fy) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(lx, ly)), true);
}

void PhysicsObject::ApplyLocalImpulse(float lx, float ly, float ix, float iy) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(lx, ly)), true);
}

void PhysicsObject::ApplyTorque(float t) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    body->ApplyTorque(t, true);
}

void PhysicsObject::ApplyAngularImpulse(float i) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    body->ApplyAngularImpulse(i, true);
}

// The inertia is taken about the body's origin, and Box2D subtracts mass times squared centre
// distance. Mass 2 at (1, 0) with inertia 5 leaves 3 and passes; inertia 2 leaves 0 and fails the
// check. An inertia of 0 or less skips the check.
bool PhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia) {
    if (!body) return false;
    b2MassData md;
    md.mass = mass;
    md.center.Set(cx, cy);
    md.I = inertia;
    // Box2D keeps a mass of 0 or less as 1, and needs an inertia about the centre above 0 when one is given.
    float m = mass > 0 ? mass : 1.0f;
    if (body->GetType() == b2_dynamicBody && inertia > 0 && !body->IsFixedRotation() &&
        !Physics_AssertHandler(inertia - m * b2Dot(md.center, md.center) > 0, "m_I > 0.0f"))
        return false;
    body->SetMassData(&md);
    return true;
}

float PhysicsObject::GetFriction(int32_t id) const {
    b2Fixture* f = Fixture(id);
    return f ? f->GetFriction() : 0;
}
float PhysicsObject::GetDensity(int32_t id) const {
    b2Fixture* f = Fixture(id);
    return f ? f->GetDensity() : 0;
}
float PhysicsObject::GetRestitution(int32_t id) const {
    b2Fixture* f = Fixture(id);
    return f ? f->GetRestitution() : 0;
}
// Contacts that already exist keep their old mixed friction.
void PhysicsObject::SetFriction(int32_t id, float v) {
    if (b2Fixture* f = Fixture(id)) f->SetFriction(v);
}
// An unknown id counts as success with nothing done, whereas RemoveFixture returns false for it.
bool PhysicsObject::SetDensity(int32_t id, float v) {
    b2Fixture* f = Fixture(id);
    if (!f) return true;
    if (!Physics_AssertHandler(b2IsValid(v) && v >= 0.0f, "b2IsValid(density) && density >= 0.0f")) return false;
    if (body->GetType() == b2_dynamicBody) {
        // The new density is tried on this list first, so a refusal leaves the fixture unchanged.
        // Shape pointers identify the part because each fixture owns its own copy of its shape.
        std::vector<PhysicsMassPart> parts = Physics_BodyMassParts(body, nullptr);
        for (PhysicsMassPart& p : parts)
            if (p.shape == f->GetShape()) p.density = v;
        const char* problem = Physics_MassProblem(parts.data(), (int32_t)parts.size(), body->IsFixedRotation());
        if (!Physics_AssertHandler(!problem, problem)) return false;
    }
    f->SetDensity(v);
    // Box2D's SetDensity doesn't touch the body's mass, so it is recomputed here, replacing any
    // set by SetMassProperties.
    body->ResetMassData();
    return true;
}
void PhysicsObject::SetRestitution(int32_t id, float v) {
    if (b2Fixture* f = Fixture(id)) f->SetRestitution(v);
}
