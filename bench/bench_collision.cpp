// Collisions and motion planning: place_meeting among 10,000 instances through the collision tree and through the
// walk over every instance, and a route across a 200 x 200 motion-planning grid.
#include "Code/Code_Function.h"
#include "Code/VM_Call.h"
#include "Function/Function_Motion.h"
#include "Motion/Motion_Grid.h"
#include "Path/Path_Main.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Run/Run_Collision.h"
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

// Answers sprite queries through the spriteInfo service that Room installs: sprite 0 is a
// one-frame 16 x 16 square; another index returns false and leaves out untouched.
bool Square(int32_t sprite, SpriteInfo* out) {
    if (sprite != 0) return false;
    *out = SpriteInfo{};
    out->frames = 1;
    out->width = out->height = 16;
    out->bboxRight = out->bboxBottom = 15;
    return true;
}

// Registers the motion functions only when the first lookup fails, then looks again, so
// registration is not repeated once the name is known.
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
        // The fixed seed gives the tree run and the brute-force run the same layout.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(0, 4000);
        for (int i = 0; i < instances; ++i) {
            CInstance* inst = room->CreateInstance(pos(rng), pos(rng), 0);
            inst->SetSpriteIndex(0);
        }
        self = room->activeList.head;
        Collision_UpdateDirtyBBoxes();
    }
    // Instances go while their room still exists. The saved globals come back last, so the
    // tear-down runs with the same tree setting as the set-up and the next benchmark starts
    // unchanged.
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
    // 1,024 x, y pairs laid flat. The size must stay even: k moves by 2, so at 2046 the call reads
    // 2046 and 2047, then k wraps to 0.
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
    // Fraction of queries that hit. Both variants ask for the same places in the same order, so a
    // clear gap between their values means the tree and the walk disagree.
    state.counters["met"] = (double)met / (double)state.iterations();
}

void BM_PlaceMeeting(benchmark::State& state) { PlaceMeeting(state, true); }
void BM_PlaceMeetingBrute(benchmark::State& state) { PlaceMeeting(state, false); }
BENCHMARK(BM_PlaceMeeting)->Arg(10000);
BENCHMARK(BM_PlaceMeetingBrute)->Arg(10000);

// mp_grid_path with diagonal steps across a 200 x 200 grid of 8-pixel cells whose walls, every 20 columns, leave
// a gap at the bottom and the top in turn: the route winds through the whole grid.
void BM_MpGridPath(benchmark::State& state) {
    const int n = 200;
    int32_t grid = MotionGrid_Create(0, 0, n, n, 8, 8);
    CGrid* g = MotionGrid_Get(grid);
    // Walls stand at columns 10, 30 and so on to 190. For c = 10, c / 20 is 0 and row 199 stays
    // open; for c = 30 it is 1 and row 0 does.
    for (int c = 10; c < n; c += 20)
        for (int r = 0; r < n; ++r)
            if (r != ((c / 20) % 2 ? 0 : n - 1)) g->AddCell(c, r);
    int32_t path = Path_Add();
    int id = BuiltinId("mp_grid_path");
    // Start (4, 4) is the middle of the first cell; 200 * 8 - 4 = 1596 is the middle of the last.
    double a[7] = {(double)grid, (double)path, 4, 4, n * 8.0 - 4, n * 8.0 - 4, 1};
    QNValue cells[7];
    QNValue* args[7];
    for (int k = 0; k < 7; ++k) {
        cells[k] = QNValue_MakeReal(a[k]);
        args[k] = &cells[k];
    }
    QNValue result = QNValue_MakeUndefined();
    for (auto _ : state) {
        VM_CallBuiltin(nullptr, nullptr, &result, 7, id, args);
        benchmark::DoNotOptimize(result);
    }
    // Read before Path_Free below, while the path still holds the last route.
    state.counters["points"] = Path_Get(path)->GetCount();
    state.counters["found"] = ValueToReal(&result);
    MotionGrid_FreeAll();
    Path_Free();
}
BENCHMARK(BM_MpGridPath);

} // namespace
