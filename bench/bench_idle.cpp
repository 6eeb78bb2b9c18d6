// An idle room the size of the editor's (640 x 544 at 144 steps a second, on a 1024 x 768 back buffer) run for
// two seconds through the real frame: the share of one core the process used and how far the achieved rate is
// from the room speed. The room has no instances; each frame would clear, draw the application surface and
// present, but the device finds it unchanged and draws nothing again (frames_reused_percent).
#include "Base/Base_Console.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "os/Render_Device.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>

namespace {
constexpr int kSpeed = 144;
constexpr int kFrames = 2 * kSpeed;

void NoCode(CInstance*, CInstance*, CCode*) {}

void BuildIdleRoom() {
    Object_Init();
    Room_Init();
    CGameRoom* r = new CGameRoom();
    r->InitStoredLists();
    r->SetName("rm_idle");
    r->width = 640;
    r->height = 544;
    r->speed = kSpeed;
    Room_Insert(0, r);
    int32_t order = 0;
    Room_SetOrder(&order, 1);
}
} // namespace

static void BM_IdleEditorRoom144(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    MemoryManager::Init();
    Subsystem::Timer_Init();
    Console_Configure("", "", true);
    Run_SetCodeRunner(NoCode);
    BuildIdleRoom();
    g_Switches = RunnerSwitches{};
    if (!Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight())) {
        state.SkipWithError("no graphics device");
        return;
    }
    RunningFlag = 0;
    Run_Start();
    for (int i = 0; i < 10; ++i) Run_Frame(); // settle: the first frames make the application surface
    double cpuShare = 0, paceError = 0, rate = 0;
    uint64_t reused0 = g_GR.device->framesReused;
    for (auto _ : state) {
        auto wall0 = std::chrono::steady_clock::now();
        std::clock_t cpu0 = std::clock();
        for (int i = 0; i < kFrames; ++i) Run_Frame();
        double cpu = (double)(std::clock() - cpu0) / CLOCKS_PER_SEC;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(wall);
        cpuShare = 100.0 * cpu / wall;
        rate = kFrames / wall;
        paceError = 100.0 * std::fabs(rate - kSpeed) / kSpeed;
    }
    state.counters["cpu_percent_of_a_core"] = cpuShare;
    state.counters["steps_per_second"] = rate;
    state.counters["pace_error_percent"] = paceError;
    // Frames the device found unchanged and did not draw again.
    state.counters["frames_reused_percent"] =
        100.0 * (double)(g_GR.device->framesReused - reused0) / ((double)kFrames * (double)state.iterations());
    Run_EndGame();
    Run_FreeRunRooms();
    Room_FreeAll();
    Object_FreeAll();
    ObjectLists_Free();
    Subsystem::GR_D3D_Shutdown();
    Subsystem::GR_Texture_FreeAll();
    RunningFlag = 0;
}
BENCHMARK(BM_IdleEditorRoom144)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
