// A room's physics world: Box2D bodies stepped once per game step in whole sub-steps of the world's update
// speed, with positions and angles written back to the instances that own the bodies, the 32 collision
// categories given to objects that have collision events, and the contacts of a step turned into collision
// events.
#pragma once
#include "Physics/Physics_Particles.h"
#include <box2d/box2d.h>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CInstance;
class CGameRoom;
class PhysicsWorld;
struct PhysicsFixture;
class PhysicsParticleSystem;
struct PhysicsParticleGroup;

// Box2D stops the program when one of its internal checks fails. Every call whose input could fail such a
// check is tested first through this: a failed check is reported as a runtime error (not fatal) with the
// check's text followed by one blank, and the caller skips the call. Returns the outcome.
bool Physics_AssertHandler(bool outcome, const char* checkText);
// Installs the handler and empties its context text (start-up and game-data load).
void Physics_InstallAssertHandler();

// The physics state an instance owns: its body, the pixel offset of its origin from the body's origin, the
// body origin before the current step, its collision category and its fixtures by per-instance id.
struct PhysicsObject {
    b2Body* body = nullptr;
    float offsetX = 0, offsetY = 0;
    b2Vec2 previous{0, 0};
    int32_t category = -1;
    int32_t nextFixtureId = 0;
    std::unordered_map<int32_t, b2Fixture*> fixtures;

    PhysicsObject() = default;
    PhysicsObject(b2Body* body, int32_t category, float offsetX, float offsetY);

    // Gives the fixture the next id (ids are never reused); returns the id.
    int32_t AddFixture(b2Fixture* fixture);
    b2Fixture* Fixture(int32_t id) const;
    // Removes one fixture from the body and from the step's contact records; false for an unknown id.
    bool RemoveFixture(int32_t id);
    // Deletes the body's joints and the body (when the current room has a world) and empties the fixture map.
    void Destroy();

    // Moves the body to (x, y) metres, keeping its angle, and wakes it.
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float lx, float ly, float fx, float fy);
    void ApplyLocalImpulse(float lx, float ly, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Mass, body-local centre (metres) and rotational inertia; refused (false) when Box2D would reject them.
    bool SetMassProperties(float mass, float cx, float cy, float inertia);
    float GetFriction(int32_t id) const;
    float GetDensity(int32_t id) const;
    float GetRestitution(int32_t id) const;
    void SetFriction(int32_t id, float v);
    // False (nothing changed) for a density Box2D would reject.
    bool SetDensity(int32_t id, float v);
    void SetRestitution(int32_t id, float v);
    // Draws the body's fixtures and joints in room pixels with the current draw colour.
    void DrawDebug(float factor);
};

struct PhysicsCategory {
    int32_t objectIndex = -1;
    uint32_t categoryBits = 0, maskBits = 0;
};

// One touching fixture pair of one game step, with up to 8 manifolds (one per sub-step it was solved in):
// each kept as its point count and its world-space normal and points (metres).
struct PhysicsContact {
    struct WorldManifold {
        float normalX, normalY, x0, y0, x1, y1;
        int32_t pointCount;
    };
    int32_t count = 0;
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    WorldManifold world[8];
};

class PhysicsContactListener : public b2ContactListener {
public:
    explicit PhysicsContactListener(PhysicsWorld* w) : owner(w) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    PhysicsWorld* owner;
};

// Collision filtering over 32 categories: each fixture's user data holds its category bits (low word) and
// mask bits (high word); the group index keeps its Box2D meaning.
class PhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};
uintptr_t Physics_FilterWord(uint32_t categoryBits, uint32_t maskBits);

class CPhysicsDebugRender;

// The most Box2D steps a world takes per second of game time, and the most solver iterations per step: beyond
// them one game step could take hours (or, once the step count passes a float's whole numbers, never end).
constexpr int32_t PHYSICS_MAX_UPDATE_SPEED = 1000;
constexpr int32_t PHYSICS_MAX_ITERATIONS = 100;

class PhysicsWorld {
public:
    std::vector<PhysicsContact> contacts;
    // Finds a pair's record in the step's stack: open addressing over record index + 1, emptied per step.
    std::vector<uint32_t> contactSlots;
    std::vector<uint32_t> usedSlots;
    // The record whose collision events are running, null otherwise.
    PhysicsContact* dispatching = nullptr;
    b2World* world = nullptr;
    int32_t updateSpeed = 60;
    int32_t iterations = 10;
    float scale = 0.1f; // metres per pixel
    bool paused = false;
    PhysicsCategory categories[32];
    PhysicsContactListener listener{this};
    PhysicsContactFilter filter;
    CPhysicsDebugRender* debugRender = nullptr;
    // The world's particles, the group being described by the group builtins, and the groups by script slot.
    PhysicsParticleSystem* particles = nullptr;
    PhysicsParticleGroupDef pendingGroup;
    std::vector<PhysicsParticleGroup*> groupSlots;

    PhysicsWorld(float scale, int32_t updateSpeed);
    // A fresh world with the other world's settings and gravity, and none of its bodies.
    explicit PhysicsWorld(const PhysicsWorld& other);
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    ~PhysicsWorld();

    // Sets gravity in metres per second squared; a non-zero gravity wakes every dynamic body.
    void SetGravity(float x, float y);
    void StorePreviousPositions();
    void PushPositions();
    void AdvancePaths();
    void DestroyBody(PhysicsObject* object);
    void DestroyInstanceBodies();
    void DeleteJoint(int32_t id);
    void DestroyAllJoints();

    // Binds a fixture to an instance, creating its body on first use; the per-instance fixture id or -1.
    int32_t BindFixture(PhysicsFixture* fixture, CInstance* inst, float offsetX, float offsetY);
    int32_t AssignCategory(int32_t objectIndex);
    int32_t CategoryOwner(int32_t objectIndex, int32_t partnerCount);
    int32_t FindOrAddCategory(int32_t ownerIndex);
    void RefreshFilters();

    // Contacts of the step and their collision events.
    void AddContact(b2Contact* contact);
    void DispatchContacts();
    void ClearContactFixture(b2Fixture* fixture);
    void ClearContactBody(b2Body* body);
    int32_t GetContactPointCount(CInstance* inst);
    bool GetContactPoint(CInstance* inst, int32_t n, float* x, float* y);
    bool GetContactNormal(CInstance* inst, int32_t n, float* x, float* y);

    // Whether the first instance's fixtures, placed at (x, y) metres and angle radians, overlap the other's.
    bool TestOverlap(CInstance* inst, CInstance* other, float x, float y, float angle);
    // Draws the world through the engine's draw primitives with the script flag word.
    void SetDebugFlags(uint32_t flags);

    static void RotateOffset(float angle, float ox, float oy, float* outX, float* outY);

private:
    void CreateListeners();
    bool ContactPoint(CInstance* inst, int32_t n, int32_t* manifold, int32_t* point);
    uint32_t* ContactSlot(b2Fixture* a, b2Fixture* b);
    void ClearContactSlots();
};

// The world of a room, null when it has none.
PhysicsWorld* Physics_RoomWorld(CGameRoom* room);
// One game step of the room's world at the given game speed; false when the room has no world.
bool Physics_WorldUpdate(CGameRoom* room, int32_t speed, bool anyOnPath);
// The update speed a new world gets: the frame-rate timer's rate for the layer format, else the room speed (at
// most PHYSICS_MAX_UPDATE_SPEED).
int32_t Physics_DefaultUpdateSpeed(CGameRoom* room);
// The live world a body belongs to (null for none).
PhysicsWorld* Physics_WorldOfBody(const b2Body* body);
// The physics object of an instance, null without one.
PhysicsObject* Physics_ObjectOf(CInstance* inst);
// The instance a body belongs to, null for a body of no instance.
CInstance* Physics_BodyInstance(b2Body* body);
// Gives a new instance its body from its object's physics properties (when its room has a world).
void Physics_CreateInstanceBody(CInstance* inst, CGameRoom* room);
// The world's debug renderer, made and freed with the world.
void Physics_CreateDebugRender(PhysicsWorld* world);
void Physics_DestroyDebugRender(PhysicsWorld* world);
// Forgets the joint entries of a world that is going away (its joints go with it).
void Physics_ForgetWorldJoints(PhysicsWorld* world);
// Installs the hooks through which rooms and instances reach the physics world.
void Physics_InstallHooks();
