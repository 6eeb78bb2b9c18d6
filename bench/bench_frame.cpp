// One frame of the runner without a display: a room of 100 instances whose object has an empty step event, with
// the profiler off and on (its markers around the frame's sections, the step's phases and every event).
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Loop.h"
#include "Base/Base_Console.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Debug/Debug_Profiler.h"
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
int g_emptyCode; // stands for a compiled event whose body is empty

void RunEmpty(CInstance*, CInstance*, CCode*) {}

void BuildRoom(int instances) {
    Object_Init();
    Room_Init();
    CGameObject* o = new CGameObject(0);
    o->name = static_cast<char*>(MemoryManager::Alloc(8, __FILE__, __LINE__, false));
    std::strcpy(o->name, "obj");
    o->AddEvent(EVENT_STEP, 0)->SetCode(reinterpret_cast<CCode*>(&g_emptyCode));
    Object_Insert(o);
    CGameRoom* r = new CGameRoom();
    r->InitStoredLists();
    r->SetName("rm_bench");
    for (int i = 0; i < instances; ++i) r->AddInstanceRecord((float)(i % 10) * 32, (float)(i / 10) * 32, 0);
    for (int k = 0; k < r->storedInstanceCount; ++k) r->storedInstances[k].creationCode = r->storedInstances[k].preCreationCode = -1;
    Room_Insert(0, r);
    int32_t order = 0;
    Room_SetOrder(&order, 1);
}
} // namespace

static void EmptyRoomFrame(benchmark::State& state, bool profiled) {
    MemoryManager::Init();
    Subsystem::Timer_Init();
    Console_Configure("", "", true); // no console lines on standard output
    Run_SetCodeRunner(RunEmpty);
    BuildRoom(100);
    g_Switches = RunnerSwitches{};
    g_Switches.headless = false;
    g_Switches.manualVSync = true; // the frame wait is skipped: the figure is the frame's own work
    RunningFlag = 0;
    Run_Start();
    if (profiled) {
        Subsystem::Profiler_Start(); // no dump file: on only while enabled, as the debugger enables it
        Profiler_SetEnabled(true);
    }
    for (auto _ : state) Run_Frame();
    if (profiled) Subsystem::Profiler_Release();
    state.counters["instances"] = (double)Run_CurrentRoom->activeList.count;
    Run_EndGame();
    Run_FreeRunRooms();
    Room_FreeAll();
    Object_FreeAll();
    ObjectLists_Free();
    RunningFlag = 0;
}
static void BM_EmptyRoomFrame(benchmark::State& state) { EmptyRoomFrame(state, false); }
static void BM_EmptyRoomFrameProfiled(benchmark::State& state) { EmptyRoomFrame(state, true); }
BENCHMARK(BM_EmptyRoomFrame);
BENCHMARK(BM_EmptyRoomFrameProfiled);
