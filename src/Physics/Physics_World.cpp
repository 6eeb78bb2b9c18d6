// The room's physics world, its per-step update and the world builtins.
#include "Physics/Physics_World.h"
#include "Function/Function_Builtin.h"
#include "Object/Object_Base.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run_Loop.h"
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

CInstance* BodyInstance(b2Body* body) { return reinterpret_cast<CInstance*>(body->GetUserData().pointer); }
PhysicsObject* ObjectOf(CInstance* inst) { return static_cast<PhysicsObject*>(inst->physicsBody); }

// Releases the physics object of an instance that is going away, its body with it.
void DestroyInstanceBody(CInstance* inst) {
    PhysicsObject* object = ObjectOf(inst);
    if (!object) return;
    PhysicsWorld* world = Physics_RoomWorld(Run_CurrentRoom);
    if (world && object->body && object->body->GetWorld() == world->world) world->DestroyBody(object);
    delete object;
    inst->physicsBody = nullptr;
}

void FreeRoomWorld(CGameRoom* room) {
    delete Physics_RoomWorld(room);
    room->physicsWorld = nullptr;
}
} // namespace

void PhysicsObject::SetPosition(float x, float y) {
    if (!body) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

PhysicsWorld::PhysicsWorld(float s, int32_t speed) : updateSpeed(speed), scale(s) {
    world = new b2World(b2Vec2(0, 10));
    CreateListeners();
}

PhysicsWorld::PhysicsWorld(const PhysicsWorld& other)
    : updateSpeed(other.updateSpeed), iterations(other.iterations), scale(other.scale) {
    world = new b2World(other.world->GetGravity());
    CreateListeners();
}

void PhysicsWorld::CreateListeners() {
    paused = false;
    for (PhysicsCategory& c : categories) c = PhysicsCategory{};
}

PhysicsWorld::~PhysicsWorld() {
    // Instances still in the room lose their objects before the bodies those point at go with the world.
    if (Run_CurrentRoom && Run_CurrentRoom->physicsWorld == this) DestroyInstanceBodies();
    delete world;
}

void PhysicsWorld::SetGravity(float x, float y) {
    world->SetGravity(b2Vec2(x, y));
    if (x == 0 && y == 0) return;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

void PhysicsWorld::RotateOffset(float angle, float ox, float oy, float* outX, float* outY) {
    if (ox == 0 && oy == 0) {
        *outX = ox;
        *outY = oy;
        return;
    }
    float c = std::cos(angle), s = std::sin(angle);
    *outX = ox * c - oy * s;
    *outY = ox * s + oy * c;
}

void PhysicsWorld::StorePreviousPositions() {
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = BodyInstance(b);
        if (inst && ObjectOf(inst)) ObjectOf(inst)->previous = b->GetPosition();
    }
}

void PhysicsWorld::PushPositions() {
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* inst = BodyInstance(b);
        if (!inst) continue;
        float a = b->GetAngle();
        float ox = 0, oy = 0;
        if (PhysicsObject* o = ObjectOf(inst)) RotateOffset(a, o->offsetX, o->offsetY, &ox, &oy);
        const b2Vec2& p = b->GetPosition();
        inst->x = p.x / scale + ox;
        inst->y = p.y / scale + oy;
        inst->SetImageAngle((float)(-a * 180.0 / kPi));
        inst->bboxDirty = 1;
    }
}

void PhysicsWorld::AdvancePaths() {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    for (CInstance* inst = room->activeList.head; inst;) {
        CInstance* next = inst->next;
        if (inst->pathIndex >= 0 && !inst->markedForDeletion && !inst->deactivated) {
            if (inst->StepPath()) PerformEvent_Instance(inst, inst, EVENT_OTHER, 8);
            PhysicsObject* o = ObjectOf(inst);
            if (o && o->body && o->body->GetType() != b2_dynamicBody) o->SetPosition(inst->x * scale, inst->y * scale);
        }
        inst = next;
    }
}

void PhysicsWorld::DestroyBody(PhysicsObject* object) {
    if (!object || !object->body) return;
    world->DestroyBody(object->body);
    object->body = nullptr;
}

void PhysicsWorld::DestroyInstanceBodies() {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    for (RoomInstanceList* list : {&room->activeList, &room->deactivatedList})
        for (CInstance* inst = list->head; inst; inst = inst->next) {
            PhysicsObject* o = ObjectOf(inst);
            if (!o || !o->body || o->body->GetWorld() != world) continue;
            DestroyBody(o);
            delete o;
            inst->physicsBody = nullptr;
        }
}

PhysicsWorld* Physics_RoomWorld(CGameRoom* room) {
    return room ? static_cast<PhysicsWorld*>(room->physicsWorld) : nullptr;
}

int32_t Physics_DefaultUpdateSpeed(CGameRoom* room) {
    return IsVersion2 ? (int32_t)FrameRateTimer_GetFPS() : (room ? room->speed : 30);
}

bool Physics_WorldUpdate(CGameRoom* room, int32_t speed, bool anyOnPath) {
    PhysicsWorld* w = Physics_RoomWorld(room);
    if (!w) return false;
    if (speed <= 0) return true;
    if (anyOnPath) w->AdvancePaths();
    if (w->paused) return true;
    w->StorePreviousPositions();
    if (w->updateSpeed > 0) {
        float steps = (float)((double)w->updateSpeed / (double)speed);
        float dt = (float)(1.0 / w->updateSpeed);
        while (steps > 0) {
            float h = steps > 1 ? dt : (float)((double)steps * dt);
            w->world->Step(h, w->iterations, w->iterations);
            steps -= 1;
        }
    }
    w->world->ClearForces();
    w->PushPositions();
    return true;
}

// ---- builtins ---------------------------------------------------------------------------------------------

namespace {
using namespace builtin;
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";

// The current room's world; null with the runtime error raised when there is no room or no world.
PhysicsWorld* WorldOrError() {
    if (!Run_CurrentRoom) {
        Error_Report(kNoRoom, false);
        return nullptr;
    }
    PhysicsWorld* w = Physics_RoomWorld(Run_CurrentRoom);
    if (!w) Error_Report(kNoWorld, false);
    return w;
}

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
BUILTIN(physics_pause_enable) {
    ARGS(1);
    bool on = B(args, 0);
    PhysicsWorld* w = Physics_RoomWorld(Run_CurrentRoom);
    if (!w) return (void)Error_Report("physics_pause_enable() The current room does not have a physics world representation", false);
    w->paused = on;
}
} // namespace

void Physics_RegisterBuiltins() {
    g_RoomFreePhysicsWorld = FreeRoomWorld;
    g_InstanceServices.destroyPhysicsBody = DestroyInstanceBody;
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 0)
    REG(physics_world_create, 1);
    REG(physics_world_gravity, 2);
    REG(physics_world_update_speed, 1);
    REG(physics_world_update_iterations, 1);
    REG(physics_pause_enable, 1);
#undef REG
}
