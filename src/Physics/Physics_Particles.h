// The particle system of a room's physics world: single particles and groups (water, powder, viscous, elastic,
// tensile, colour-mixing, barrier, static-pressure, reactive and repulsive particles; rigid and solid groups) that
// collide with the world's fixtures, stepped with each Box2D sub-step. Particles live in index
// order; a deleted particle becomes a zombie and leaves at the next step, which moves the ones after it down.
#pragma once
#include <box2d/box2d.h>
#include <cstdint>
#include <vector>

class PhysicsWorld;

// Particle flags scripts pass (the values other physics libraries with particles use).
enum : uint32_t {
    PARTICLE_WATER = 0,
    PARTICLE_ZOMBIE = 1u << 1,
    PARTICLE_WALL = 1u << 2,
    PARTICLE_SPRING = 1u << 3,
    PARTICLE_ELASTIC = 1u << 4,
    PARTICLE_VISCOUS = 1u << 5,
    PARTICLE_POWDER = 1u << 6,
    PARTICLE_TENSILE = 1u << 7,
    PARTICLE_COLOUR_MIXING = 1u << 8,
    PARTICLE_BARRIER = 1u << 10,
    PARTICLE_STATIC_PRESSURE = 1u << 11,
    PARTICLE_REACTIVE = 1u << 12,
    PARTICLE_REPULSIVE = 1u << 13,
};
// Group flags.
enum : uint32_t {
    PARTICLE_GROUP_SOLID = 1u << 0,
    PARTICLE_GROUP_RIGID = 1u << 1,
};

struct PhysicsParticleGroup {
    int32_t first = 0, count = 0; // the group's particles are indices first .. first + count - 1
    uint32_t groupFlags = 0;
    float strength = 1;
    bool destroyAutomatically = true;
    int32_t userData = 0;
    b2Vec2 position{0, 0}; // the group's transform: as made, then moved with a rigid group
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
};

// What a group is made from (metres and radians), filled by the group builtins and kept between groups.
struct PhysicsParticleGroupDef {
    uint32_t flags = 0, groupFlags = 0;
    b2Vec2 position{0, 0};
    float angle = 0;
    b2Vec2 linearVelocity{0, 0};
    float angularVelocity = 0;
    uint8_t colour[4] = {0, 0, 0, 0};
    float strength = 1;
    bool destroyAutomatically = true;
    int32_t userData = 0;
    b2Shape* shape = nullptr; // owned
    int32_t polygonCount = 0; // points added to a pending polygon (kept in the polygon's vertex array)
};

class PhysicsParticleSystem {
public:
    // Work per step is bounded: at most this many particles in a world and this many neighbours each.
    static constexpr int32_t kMaxParticles = 100000;
    static constexpr int32_t kMaxNeighbours = 24;

    explicit PhysicsParticleSystem(PhysicsWorld* world);
    ~PhysicsParticleSystem();

    int32_t Count() const { return (int32_t)pos.size(); }
    // A new particle's index, or -1 when the system is full.
    int32_t CreateParticle(uint32_t flags, b2Vec2 p, b2Vec2 v, const uint8_t colour[4], int32_t userData);
    void DestroyParticle(int32_t index);
    // Marks every particle inside the shape (placed at xf); returns how many.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
    // A new group made from the definition's shape (null when it holds no particle).
    PhysicsParticleGroup* CreateGroup(const PhysicsParticleGroupDef& def);
    void DestroyParticlesInGroup(PhysicsParticleGroup* g);
    // Moves b's particles into a (b is emptied and destroyed).
    void JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
    bool HasGroup(const PhysicsParticleGroup* g) const;

    float GroupMass(const PhysicsParticleGroup* g) const;
    float GroupInertia(const PhysicsParticleGroup* g) const;
    b2Vec2 GroupCentre(const PhysicsParticleGroup* g) const;
    b2Vec2 GroupLinearVelocity(const PhysicsParticleGroup* g) const;
    float GroupAngularVelocity(const PhysicsParticleGroup* g) const;
    float ParticleMass() const;

    // One sub-step of dt seconds with the world's gravity; particles collide with the world's fixtures.
    void Step(float dt);

    // Settings.
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
    int32_t maxCount = 0; // 0: no limit below kMaxParticles

    // Per-particle data, in index order.
    std::vector<b2Vec2> pos, vel;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> colour; // bytes r, g, b, a from the low byte up
    std::vector<int32_t> userData;
    std::vector<int32_t> groupOf; // index into groups, -1 for none
    std::vector<float> staticPressure; // carried from step to step by static-pressure particles, 0 for the rest
    std::vector<PhysicsParticleGroup*> groups;
    // Called when a group goes (left empty and made to be destroyed automatically, or destroyed).
    void (*onGroupDestroyed)(PhysicsWorld* world, PhysicsParticleGroup* g) = nullptr;

private:
    struct Spring {
        int32_t a, b;
        float rest;
    };
    void RemoveZombies();
    void DestroyGroup(PhysicsParticleGroup* g);
    void FindNeighbours();
    void SolveCollisions(float dt);
    void SolveRigid(float dt);
    void SolveStaticPressure();
    void SolveTensile(float criticalVelocity);
    void SolveRepulsive(float criticalVelocity, uint32_t groupFlagsInUse);
    void FindSolidDepths();
    void AddReactiveBonds();
    void MixColours();
    void SolveBarrier(float dt);
    bool Apart(int32_t a, int32_t b) const { return groupOf[a] != groupOf[b] || groupOf[a] < 0; }
    void AddSprings(int32_t first, int32_t count);
    int32_t GroupIndex(const PhysicsParticleGroup* g) const;

    PhysicsWorld* owner;
    std::vector<Spring> springs;
    struct Pair {
        int32_t a, b;
        float weight;
        b2Vec2 normal;
    };
    std::vector<Pair> pairs;
    std::vector<float> weight;
    std::vector<float> scratch, depth;
    std::vector<int32_t> cellOf, order, neighbourCount;
};
