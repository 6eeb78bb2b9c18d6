// Collisions and motion planning: place_meeting among 10,000 instances through the collision tree and through the
// walk over every instance.
#include "Code/Code_Function.h"
#include "Code/VM_Call.h"
#include "Function/Function_Motion.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Run/Run_Collision.h"
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

bool Square(int32_t sprite, SpriteInfo* out) {
    if (sprite != 0) return false;
    *out = SpriteInfo{};
    out->frames = 1;
    out->width = out->height = 16;
    out->bboxRight = out->bboxBottom = 15;
    return true;
}

int BuiltinId(const char* name) {
    int id = -1;
    if (!Code_Function_Find(name, &id)) MotionInstance_Register();
    Code_Function_Find(name, &id);
    return id;
}

// A 4,000 x 4,000 room of 16 x 16 instances at random places, with or without the collision tree.
struct Room {
    Room(int instances, bool tree) {
        flags = g_GameOptionFlags;
        services = g_InstanceServices;
        g_GameOptionFlags = tree ? (flags | OPTION_COLLISION_TREE) : (flags & ~OPTION_COLLISION_TREE);
        g_InstanceServices.spriteInfo = Square;
        Collision_Init();
        Object_Init();
        Object_Insert(new CGameObject(0));
        room = new CGameRoom();
        Run_CurrentRoom = room;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(0, 4000);
        for (int i = 0; i < instances; ++i) {
            CInstance* inst = room->CreateInstance(pos(rng), pos(rng), 0);
            inst->SetSpriteIndex(0);
        }
        self = room->activeList.head;
        Collision_UpdateDirtyBBoxes();
    }
    ~Room() {
        room->DeleteAllInstances();
        Run_CurrentRoom = nullptr;
        delete room;
        Object_FreeAll();
        Collision_FreeTree();
        g_GameOptionFlags = flags;
        g_InstanceServices = services;
    }
    CGameRoom* room;
    CInstance* self;
    uint32_t flags;
    InstanceServices services;
};

void PlaceMeeting(benchmark::State& state, bool tree) {
    Room r((int)state.range(0), tree);
    int id = BuiltinId("place_meeting");
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> pos(0, 4000);
    std::vector<QNValue> places(1024 * 2);
    for (QNValue& v : places) v = QNValue_MakeReal(pos(rng));
    QNValue all = QNValue_MakeReal(-3);
    QNValue result = QNValue_MakeUndefined();
    size_t k = 0, met = 0;
    for (auto _ : state) {
        QNValue* args[3] = {&places[k], &places[k + 1], &all};
        k = (k + 2) % places.size();
        VM_CallBuiltin(r.self, r.self, &result, 3, id, args);
        met += ValueToReal(&result) != 0;
    }
    benchmark::DoNotOptimize(met);
    state.counters["met"] = (double)met / (double)state.iterations();
}

void BM_PlaceMeeting(benchmark::State& state) { PlaceMeeting(state, true); }
void BM_PlaceMeetingBrute(benchmark::State& state) { PlaceMeeting(state, false); }
BENCHMARK(BM_PlaceMeeting)->Arg(10000);
BENCHMARK(BM_PlaceMeetingBrute)->Arg(10000);

} // namespace
BENCHMARK_MAIN();
