// Instances: a with-statement over every instance of a room, and reading and writing instance variables by slot.
#include "Code/Code_Compiled.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Variable/Variable_BuiltIn.h"
#include <benchmark/benchmark.h>

namespace {
struct Room {
    explicit Room(int instances) {
        Object_Init();
        CGameObject* o = new CGameObject(0);
        Object_Insert(o);
        g_InstanceVariableSlots = 64;
        room = new CGameRoom();
        Run_CurrentRoom = room;
        for (int i = 0; i < instances; ++i) room->CreateInstanceAtDepth((float)i, 0, (float)(i % 7), 0);
    }
    ~Room() {
        Run_CurrentRoom = nullptr;
        delete room;
        Object_FreeAll();
    }
    CGameRoom* room;
};

// with (all) { sum += x; } over 10,000 instances.
void BM_WithAll(benchmark::State& state) {
    Room r((int)state.range(0));
    CInstance* self = r.room->activeList.head;
    CInstance* other = self;
    double sum = 0;
    for (auto _ : state) {
        KXL_WITH(-3) { sum += self->x; }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WithAll)->Arg(10000);

// with (object) { ... } collects through the object's instance list.
void BM_WithObject(benchmark::State& state) {
    Room r((int)state.range(0));
    CInstance* self = r.room->activeList.head;
    CInstance* other = self;
    int n = 0;
    for (auto _ : state) {
        KXL_WITH(0) { ++n; }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WithObject)->Arg(10000);

// hp = hp + 1 on an instance variable slot, and a global slot read.
void BM_VariableSlotReadWrite(benchmark::State& state) {
    Room r(1);
    CInstance* self = r.room->activeList.head;
    QNObjectBase* global = QNObjectBase_Alloc(64, VALUE_UNSET, true);
    g_pGlobalObject = global;
    for (int slot = 0; slot < 40; ++slot) kxl::Var(self, slot) = slot; // a map with several members
    kxl::Global(3) = 1;
    for (auto _ : state) {
        kxl::Value v = kxl::Var(self, 17);
        kxl::Var(self, 17) = kxl::Value(v.Real() + kxl::RealOf(kxl::Global(3)));
    }
    benchmark::DoNotOptimize(self->GetSlot(17)->val);
    g_pGlobalObject = nullptr;
    QNObjectBase_Free(global);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariableSlotReadWrite);

// Reading a builtin variable (x) through the registry.
void BM_BuiltinVariableRead(benchmark::State& state) {
    Room r(1);
    InitBuiltinVariables();
    CInstance* self = r.room->activeList.head;
    int32_t id = FindBuiltinVariable("x");
    double sum = 0;
    for (auto _ : state) sum += kxl::Builtin(self, id).Real();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuiltinVariableRead);
} // namespace
