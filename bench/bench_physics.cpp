// One game step of a room's physics world with 1,000 dynamic bodies piled in a container, stepped through the
// engine's glue (sub-steps, our contact filter and listener, write-back to the instances, collision events),
// against the same world stepped by Box2D directly.
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Physics/Physics_World.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
constexpr int kBodies = 1000;
constexpr int kWarmSteps = 120; // the pile forms first; both worlds are measured settled and awake

// The scene in metres: a container of three static boxes and 1,000 boxes in a 25 x 40 grid above its floor.
template <typename AddBody>
void BuildScene(AddBody add) {
    add(b2_staticBody, 25.0f, 41.0f, 26.0f, 1.0f);
    add(b2_staticBody, -1.0f, 20.0f, 1.0f, 21.0f);
    add(b2_staticBody, 51.0f, 20.0f, 1.0f, 21.0f);
    for (int i = 0; i < kBodies; ++i) add(b2_dynamicBody, 1.0f + (i % 25) * 2.0f, 1.0f + (i / 25) * 0.95f, 0.45f, 0.45f);
}

b2Body* MakeBody(b2World* world, b2BodyType type, float x, float y, float hw, float hh, uintptr_t user,
                 uintptr_t filterWord) {
    b2BodyDef bd;
    bd.type = type;
    bd.position.Set(x, y);
    bd.allowSleep = false;
    bd.userData.pointer = user;
    b2Body* b = world->CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(hw, hh);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = type == b2_dynamicBody ? 1.0f : 0.0f;
    fd.friction = 0.2f;
    fd.userData.pointer = filterWord;
    b->CreateFixture(&fd);
    return b;
}

void BM_WorldStep1000(benchmark::State& state) {
    Object_Init();
    auto* obj = new CGameObject(0);
    obj->name = static_cast<char*>(MemoryManager::Alloc(5, __FILE__, __LINE__, false));
    std::strcpy(obj->name, "box");
    Object_Insert(obj);
    Object_LinkParents();
    // Boxes collide with boxes: the object has a collision event with itself (its code does nothing).
    static int noCode;
    obj->AddEvent(EVENT_COLLISION, 0)->SetCode(reinterpret_cast<CCode*>(&noCode));
    Event_SetCodeRunner([](CInstance*, CInstance*, CCode*) {});
    ObjectLists_Build();
    Physics_InstallHooks();
    auto* room = new CGameRoom();
    Run_CurrentRoom = room;
    auto* world = new PhysicsWorld(0.1f, 60);
    room->physicsWorld = world;
    int32_t category = world->AssignCategory(0);
    const PhysicsCategory& c = world->categories[category];
    uintptr_t word = Physics_FilterWord(c.categoryBits, c.maskBits);
    BuildScene([&](b2BodyType type, float x, float y, float hw, float hh) {
        CInstance* inst = room->CreateInstance(x * 10, y * 10, 0);
        b2Body* body = MakeBody(world->world, type, x, y, hw, hh, reinterpret_cast<uintptr_t>(inst), word);
        inst->physicsBody = new PhysicsObject(body, category, 0, 0);
    });
    for (int i = 0; i < kWarmSteps; ++i) Physics_WorldUpdate(room, 60, false);
    for (auto _ : state) Physics_WorldUpdate(room, 60, false);
    state.counters["contacts"] = world->world->GetContactCount();
    Run_CurrentRoom = nullptr;
    room->Clear();
    delete room;
    Object_FreeAll();
    ObjectLists_Free();
    Event_SetCodeRunner(nullptr);
}
BENCHMARK(BM_WorldStep1000)->Unit(benchmark::kMicrosecond);

void BM_Box2DStep1000(benchmark::State& state) {
    b2World world(b2Vec2(0, 10));
    BuildScene([&](b2BodyType type, float x, float y, float hw, float hh) { MakeBody(&world, type, x, y, hw, hh, 0, 0); });
    for (int i = 0; i < kWarmSteps; ++i) world.Step(1.0f / 60, 10, 10);
    for (auto _ : state) world.Step(1.0f / 60, 10, 10);
    state.counters["contacts"] = world.GetContactCount();
}
BENCHMARK(BM_Box2DStep1000)->Unit(benchmark::kMicrosecond);
} // namespace
