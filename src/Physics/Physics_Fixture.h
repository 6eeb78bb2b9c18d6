// Reusable fixture descriptions: a shape, material values, damping and the choices for a body the fixture
// creates. Scripts keep them by id in a process-wide table; binding copies them into Box2D.
#pragma once
#include <box2d/box2d.h>
#include <cstdint>
#include <vector>

class CInstance;

struct PhysicsFixture {
    float linearDamping = 0;
    float angularDamping = 0;
    bool awake = true;
    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    b2Vec2* points = nullptr; // metres; null when the shape keeps no point list
    bool kinematic = false;
    bool chainLoop = false;
    int32_t id = 0;
    b2FixtureDef def;
    b2Shape* shape = nullptr; // owned; def.shape points at it

    explicit PhysicsFixture(int32_t id);
    ~PhysicsFixture();
    PhysicsFixture(const PhysicsFixture&) = delete;
    PhysicsFixture& operator=(const PhysicsFixture&) = delete;

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    void SetPointCapacity(int32_t capacity);
    bool AddPoint(float x, float y);
    bool IsConvexClockwise();
    // Hands the point list to the shape before a bind; false (with the error raised) when the shape cannot be
    // made from it.
    bool FinishShape(CInstance* inst);

private:
    void ReplaceShape(b2Shape* s);
};

PhysicsFixture* PhysicsFixture_Create();
PhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
// Destroys every fixture still in the table (program exit and the tests); the id counter goes on.
void PhysicsFixture_DeleteAll();

// Whether Box2D accepts a polygon of these points (hull of at least 3 points with an area): null when it does,
// else the text of the check it would fail.
const char* Physics_PolygonProblem(const b2Vec2* points, int32_t count);
// The same for a chain of points (loop or open).
const char* Physics_ChainProblem(const b2Vec2* points, int32_t count, bool loop);

// One fixture's share of a dynamic body's mass.
struct PhysicsMassPart {
    const b2Shape* shape;
    float density;
};
// Whether Box2D can give a dynamic body made of these fixtures its mass: null when it can, else the text of the
// check it would fail. Masses and inertias that overflow to infinity (they turn into NaN on the way) and an
// inertia about the centre of mass that is not clearly above 0 are refused.
const char* Physics_MassProblem(const PhysicsMassPart* parts, int32_t count, bool fixedRotation);
// The parts of a body's fixtures, one fixture left out (null for none).
std::vector<PhysicsMassPart> Physics_BodyMassParts(const b2Body* body, const b2Fixture* leaveOut);
