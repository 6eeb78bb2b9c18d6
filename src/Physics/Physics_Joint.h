// Joints between the bodies of two instances, kept by id in a process-wide table.
#pragma once
#include <box2d/box2d.h>
#include <cstdint>

class PhysicsWorld;
class CInstance;

// Joint kinds as scripts see them (Box2D's joint type numbers; a rope is a distance joint with only a maximum).
enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

struct PhysicsJoint {
    PhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    // Spring settings of distance, wheel and weld joints as scripts gave them (Box2D keeps stiffness instead).
    float frequency = 0, dampingRatio = 0;
    // For a gear joint: the ids of the two joints it couples.
    int32_t gearJoint1 = 0, gearJoint2 = 0;

    void EnableMotor(bool on);
    float GetValue(int32_t index) const;
    void SetValue(int32_t index, float value);
};

PhysicsJoint* PhysicsJoint_Create(PhysicsWorld* world, const b2JointDef* def, int32_t kind);
PhysicsJoint* PhysicsJoint_Find(int32_t id);
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// Deletes the joint (and first every gear joint that couples it); false for an unknown id.
bool PhysicsJoint_Delete(PhysicsWorld* world, int32_t id);
// Forgets every entry (program exit and the tests); the joints themselves go with their worlds.
void PhysicsJoint_ForgetAll();

struct PhysicsJointArgs;
// The creation operations: both bodies woken, the definition filled, the new id (or -1 with the error raised).
int32_t PhysicsJoint_CreateKind(PhysicsWorld* world, int32_t kind, CInstance* a, CInstance* b, const float* v);
