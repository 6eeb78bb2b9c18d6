// A room's physics world: Box2D bodies stepped once per game step in whole sub-steps of the world's update
// speed, with positions and angles written back to the instances that own the bodies.
#pragma once
#include <box2d/box2d.h>
#include <cstdint>

class CInstance;
class CGameRoom;

// The physics state an instance owns: its body and the pixel offset of its origin from the body's origin.
struct PhysicsObject {
    b2Body* body = nullptr;
    float offsetX = 0, offsetY = 0;
    b2Vec2 previous{0, 0};

    // Moves the body to (x, y) metres and wakes it.
    void SetPosition(float x, float y);
};

struct PhysicsCategory {
    int32_t objectIndex = -1;
    uint32_t categoryBits = 0, maskBits = 0;
};

class PhysicsWorld {
public:
    b2World* world = nullptr;
    int32_t updateSpeed = 60;
    int32_t iterations = 10;
    float scale = 0.1f; // metres per pixel
    bool paused = false;
    PhysicsCategory categories[32];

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

    static void RotateOffset(float angle, float ox, float oy, float* outX, float* outY);

private:
    void CreateListeners();
};

// The world of a room, null when it has none.
PhysicsWorld* Physics_RoomWorld(CGameRoom* room);
// One game step of the room's world at the given game speed; false when the room has no world.
bool Physics_WorldUpdate(CGameRoom* room, int32_t speed, bool anyOnPath);
// The update speed a new world gets: the frame-rate timer's rate for the layer format, else the room speed.
int32_t Physics_DefaultUpdateSpeed(CGameRoom* room);
void Physics_RegisterBuiltins();
