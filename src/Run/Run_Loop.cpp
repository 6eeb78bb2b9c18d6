// One frame of the runner, the run and game start and end, and the start, end and switch of rooms.
#include "Run/Run_Loop.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Run/Run_Main.h"
#include "Run/Run_Program.h"
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "os/OS_System.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Base/Base_Console.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include "Object/Object_GC.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <vector>

extern bool IsVersion2;
extern bool ObjectRuntimeEnabled;

RunnerSwitches g_Switches;
int32_t g_FPS = 0;
int64_t g_DeltaTime = 0;
bool g_GameChangePending = false;
bool g_RunStarted = false;
bool g_TimingWait = true;
RunProgramHooks g_RunProgramHooks;

bool g_DebuggerDisabled = true;

void Run_InstallDebugHooks() {
    // The debugger reaches the frame through these.
    g_DebugRunHooks.timingWait = &g_TimingWait;
    g_DebugRunHooks.startHeldGame = Run_StartHeldGame;
    g_DebugRunHooks.running = &RunningFlag;
    g_DebugRunHooks.waitingForDebugger = &g_Run.waitingForDebugger;
    g_DebugRunHooks.debuggerDisabled = &g_DebuggerDisabled;
}

namespace {
int32_t g_currentRoomIndex = -1;
std::vector<CInstance*> g_carry;

int64_t g_lastFrameEnd = 0;
// The next step runs at once, the second of a pair (see RunsAheadNext); the last one did.
bool g_runAheadNext = false;
bool g_ranAhead = false;
int64_t g_fpsBase = 0;
int32_t g_frameCount = 0;
int64_t g_lastWait = 0;

// The measured rates of the run, for the report at shut-down.
struct FpsStats {
    int32_t min = 0, max = 0, count = 0;
    int64_t sum = 0;
    void Add(int32_t fps) {
        if (!count || fps < min) min = fps;
        if (!count || fps > max) max = fps;
        sum += fps;
        ++count;
    }
} g_fpsStats;
int64_t g_calendarTime = 0;

void DefaultHeadlessExit() {
    std::fflush(nullptr);
    std::_Exit(0);
}
void (*g_headlessExit)() = DefaultHeadlessExit;

int32_t RoomRate() {
    if (!Run_CurrentRoom) return 60;
    int32_t s = Run_CurrentRoom->speed;
    if (s <= 0) {
        Run_CurrentRoom->speed = 1;
        s = 1;
    }
    return s;
}

// Every wake-up between two steps costs the processor more than a step of a room at rest does: the system's own
// paths and the program's caches come back cold after each sleep. A fast room at rest (its window has shown
// nothing new for a while and no event came from it) so runs its steps two a wake: the second right after the
// first, and the wait after it lasts until the step after it is due. The room keeps its number of steps a second
// and each step its events; the first event from the window system, or the first frame that shows something new,
// ends it. Input that comes while the program sleeps is taken at most one step later than it would be otherwise.
constexpr int64_t kPairedPeriodLongest = 10000; // rooms of more than 100 steps a second
constexpr int32_t kRestFrames = 16;

bool RunsAheadNext(int64_t period) {
    return g_TimingWait && !g_Switches.manualVSync && period <= kPairedPeriodLongest && !ProfilerActive &&
           !g_Run.waitingForDebugger && Run_RoomChangeRequest == -1 &&
           Subsystem::GR_FramesShownUnchanged() >= kRestFrames && Subsystem::InputQuiet() &&
           Subsystem::GR_DisplayResetCountdown() == 0;
}

// Power saving (see Run_SetPowerSave): the longest sleep of a room at rest, and the most steps run after it. A
// room comes to rest as the pairs above do; once at rest, what it shows on its own does not end the rest, only an
// event from the window system does.
bool g_powerSave = false;
bool g_atRest = false; // the frame before this one was at rest
constexpr int64_t kRestSleepLongest = 500000;
constexpr int64_t kRestStepsMost = 1000;

bool SleepsAtRest() {
    return g_powerSave && g_TimingWait && !g_Switches.manualVSync && !ProfilerActive && !g_Run.waitingForDebugger &&
           !g_GameChangePending && Run_RoomChangeRequest == -1 &&
           (g_atRest || Subsystem::GR_FramesShownUnchanged() >= kRestFrames) && Subsystem::InputQuiet() &&
           Subsystem::GR_DisplayResetCountdown() == 0; // a display reset on its way is carried out first
}

// The instance removed from its room's live structures while the room it belongs to is left (persistent room).
void TakeOutOfLists(CGameRoom* room, CInstance* inst) {
    if (inst->listedIn) inst->listedIn->LeaveInstanceLists(inst);
    Subsystem::Layer_RemoveInstance(room, inst);
    if (Instance_Find(inst->id) == inst) InstanceIdHash_Remove(inst->id); // never another instance's entry
}
} // namespace

extern int64_t g_StepTimeBase;
int64_t g_StepTimeBase = 0;
extern bool g_StepUndrawn; // Run_Step.cpp: the step runs without the room being drawn

void Run_SetPowerSave(bool on) { g_powerSave = on; }

void Run_FpsStats(int32_t* min, int32_t* max, int32_t* avg) {
    *min = g_fpsStats.min;
    *max = g_fpsStats.max;
    *avg = g_fpsStats.count ? (int32_t)(g_fpsStats.sum / g_fpsStats.count) : 0;
}
void Run_ResetFpsStats() { g_fpsStats = FpsStats{}; }

void Run_SetHeadlessExit(void (*f)()) { g_headlessExit = f ? f : DefaultHeadlessExit; }
int64_t Run_LastWait() { return g_lastWait; }
CGameRoom* Run_GetRunRoom(int32_t room) {
    return room >= 0 && room < RunRooms_Count() ? RunRooms_At(room) : nullptr;
}
int32_t Run_CurrentRoomIndex() { return g_currentRoomIndex; }
void Run_SetCurrentRoomIndex(int32_t room) { g_currentRoomIndex = g_RunVars.roomIndex = room; }

// ---------------------------------------------------------------------------------------------------------
// The frame

namespace {
// What a step asked for at its end: a room change, a restart, a load or the end of the game. False when the game
// ends.
bool ActOnRoomChange() {
    if (g_GameChangePending) {
        g_GameChangePending = false;
        Run_RoomChangeRequest = -400;
    }
    int32_t change = Run_RoomChangeRequest;
    if (change == -400 || change == -100) {
        RunningFlag = 0;
        return false;
    }
    if (change == -300) {
        Run_LoadSavedGame();
    } else if (change == -200) {
        Run_EndGame();
        Subsystem::Gamepad_PostDiscovered();
        Run_StartGame();
        std::srand(2101988);
    } else if (change != -1) {
        Run_SwitchRoom(change);
    }
    return true;
}

// A room at rest under power saving sleeps until the window system sends something or the longest sleep has
// passed. The steps that came due meanwhile, all but the one the frame runs next, then run one after another,
// each with its events but without the room being drawn or shown: the room keeps its number of steps and the
// frame draws what they left. They see the input as it was (nothing came while they were due) and stop at a step
// that asks for a room change or the end of the game, which is carried out at once. The frame after one that
// showed something new sleeps so too (the frames between repeat what it showed). Where the window's connection
// cannot be watched now (events wait to be polled), or the sleep ended before the frame was due, the frame waits
// as usual; the rest goes on at the next unless an event came.
enum class Rest { Ended, Due, Waits };
Rest SleepAtRest(int64_t period) {
    g_atRest = true;
    if (!Subsystem::WaitForWindowEvent(kRestSleepLongest)) return Rest::Waits;
    int64_t due = (Subsystem::Timer_GetMicroseconds() - g_lastFrameEnd) / period;
    if (due < 1) return Rest::Waits; // woken before the frame was due: it still waits its turn
    for (int64_t i = 1; i < std::min(due, kRestStepsMost) && RunningFlag; ++i) {
        ++g_frameCount;
        g_StepUndrawn = true;
        DoAStep();
        g_StepUndrawn = false;
        Subsystem::IO_EndFrame();
        if (Run_RoomChangeRequest != -1 || g_GameChangePending) {
            if (!ActOnRoomChange()) return Rest::Ended;
            break;
        }
    }
    return Rest::Due;
}
} // namespace

int64_t Run_Frame() {
    Subsystem::Profiler_FrameBegin();
    int64_t now = Subsystem::Timer_GetMicroseconds();
    // A step run ahead counts as ended when it was due, which is still to come.
    const bool ranAhead = g_ranAhead;
    if (now < g_lastFrameEnd && !ranAhead) g_lastFrameEnd = now;
    const bool runAhead = g_runAheadNext;
    g_runAheadNext = g_ranAhead = false;

    int32_t rate;
    bool noTimerTarget = false;
    if (IsVersion2) {
        FrameRateTimer_Tick();
        if (FrameRateTimer_GetTarget() > 0) rate = (int32_t)FrameRateTimer_GetFPS();
        else {
            rate = 60;
            noTimerTarget = true;
        }
        if (rate <= 0) rate = 1;
    } else {
        rate = RoomRate();
    }
    g_calendarTime = Platform_System::EpochSecondsNow();

    // The profiler's own cost in the previous frame is not counted as the game's time.
    int64_t elapsed = now - g_lastFrameEnd - Profiler_TakePacerOverhead();
    if (elapsed < 0 && !ranAhead) elapsed = 0;
    double w = 1000000.0 / (double)rate - (double)elapsed;
    if (w < 0) w = 0;
    int64_t wait = (int64_t)w;
    if (wait > 1000000) wait = 1000000;
    if (IsVersion2 && noTimerTarget) wait = 0;
    if (runAhead) wait = 0;
    const bool rest = !runAhead && SleepsAtRest();
    g_atRest = false;
    if (rest) {
        Rest r = SleepAtRest((int64_t)(1000000.0 / (double)rate));
        if (r == Rest::Ended) {
            Subsystem::Profiler_FrameEnd();
            return 60;
        }
        if (r == Rest::Due) wait = 0; // it pumps the window's messages and runs at once
    }
    if (g_TimingWait) {
        if (g_Switches.manualVSync) wait = 0;
        g_lastWait = wait;
        if (ProfilerActive) Profiler_BeginMarker(eProfiler_Section, eSection_RoomSpeedSync);
        DebugOverlay_PushMarker(0xFF804040u, "TimingWait");
        Subsystem::Thread_SleepMicroseconds(wait);
        DebugOverlay_PopMarker();
        Profiler_EndAtNextIfActive(); // the audio tick's marker follows after the frame count's bookkeeping
    }
    // The window messages are pumped once a frame, right before its step, so the step sees the freshest input: by
    // the end of the wait, or here when the frame had nothing to wait. The main loop pumps nowhere else; a second
    // pump a frame cost an idle program its system calls for nothing.
    // A step run ahead follows the pump of the step before it at once.
    if ((!g_TimingWait || wait <= 0) && !runAhead) Subsystem::PumpMessages();

    if (!RunningFlag) {
        Subsystem::Profiler_FrameEnd();
        return 60;
    }

    int64_t t = Subsystem::Timer_GetMicroseconds();
    // A frame that ends late because the process was not scheduled in time (a late wake-up, a virtual machine's
    // stall, or a step held up) does not push every later frame back: it counts as ended when it was due, so the
    // next frames wait less until the room is back on time, unless it is more than kCatchUpFrames frames late.
    // (Counting it from the late clock reading would lose the delay for good and run the room below its speed on
    // a busy machine.)
    constexpr int64_t kCatchUpFrames = 8;
    int64_t period = (int64_t)(1000000.0 / (double)rate);
    int64_t due = g_lastFrameEnd + period;
    g_lastFrameEnd = (g_TimingWait && t > due && t - due < kCatchUpFrames * period) ? due : t;
    if (runAhead && t < due) {
        g_lastFrameEnd = due;
        g_ranAhead = true;
    }
    if (t < g_fpsBase) g_fpsBase = t;
    if (t / 1000000 > g_fpsBase / 1000000) {
        g_FPS = g_frameCount;
        g_RunVars.fps = g_FPS;
        g_fpsStats.Add(g_FPS);
        g_frameCount = 0;
        g_fpsBase = t;
    }
    ++g_frameCount;

    Subsystem::SoundTick();

    if (!g_Run.waitingForDebugger) {
        int32_t countdown = Subsystem::GR_DisplayResetCountdown();
        if (countdown > 1) {
            Subsystem::GR_D3D_RefitWindow();
            Subsystem::GR_D3D_CheckDevice();
            Subsystem::GR_SetDisplayResetCountdown(countdown - 1);
        } else if (countdown == 1) {
            Subsystem::GR_D3D_ResetDisplay();
            Subsystem::GR_SetDisplayResetCountdown(0);
        }
        int64_t workStart = Subsystem::Timer_GetMicroseconds();
        Subsystem::Start_Frame();
        if (ProfilerActive) Profiler_StepBegin();
        DoAStep();
        if (ProfilerActive) Profiler_StepEnd();
        Subsystem::IO_EndFrame();
        Subsystem::End_Frame(Run_RoomChangeRequest == -1 && Subsystem::AutomaticDrawing());
        g_runAheadNext = !runAhead && RunsAheadNext(period) && !SleepsAtRest();
        // fps_real: the rate the frame's own work would allow.
        int64_t work = Subsystem::Timer_GetMicroseconds() - workStart;
        g_RunVars.fpsReal = work > 0 ? (float)(1000000.0 / (double)work) : 1000000.0f;
        if (!ActOnRoomChange()) {
            Subsystem::Profiler_FrameEnd();
            return 60;
        }
    }
    Subsystem::Profiler_FrameEnd();
    Subsystem::Debug_Tick();
    if (IsVersion2) return (int64_t)FrameRateTimer_GetFPS();
    return RoomRate();
}

// ---------------------------------------------------------------------------------------------------------
// The run and the game

void Run_Start() {
    if (!RunningFlag) {
        RunningFlag = 1;
        Run_StartGame();
    }
    RunningFlag = 1;
    g_Run.waitingForDebugger = false;
    Run_EnterMainLoop();
    if (!g_DebuggerDisabled) Subsystem::Profiler_Start();
    if (Subsystem::DebuggerExpected()) {
        g_Run.waitingForDebugger = true;
        g_ErrorConsole.Output("...Waiting for debugger to connect...\n");
    }
}

void Run_EnterMainLoop() {
    int64_t now = Subsystem::Timer_GetMicroseconds();
    g_lastFrameEnd = now;
    g_runAheadNext = g_ranAhead = g_atRest = false;
    g_fpsBase = now;
    g_FPS = 0;
    g_frameCount = 0;
    g_RunProgramHooks.processMessages();
    g_DebugConsole.Output("**********************************.\n");
    g_DebugConsole.Output("Entering main loop.\n");
    g_DebugConsole.Output("**********************************.\n");
    g_StepTimeBase = now;
}

namespace {
void StartFirstRoom() {
    if (Room_GetFirst() < 0) {
        // Nothing can run: the game ends after its first frame instead of waiting for ever in no room.
        g_ErrorConsole.Output("The game has no room to run: ending it.\n");
        if (g_Switches.headless) std::fputs("The game has no room to run: ending it.\n", stderr);
        *g_RunProgramHooks.exitCode = 1;
        Run_RoomChangeRequest = -100;
    } else {
        Run_RoomChangeRequest = Room_GetFirst();
        Run_StartRoom(Run_RoomChangeRequest, true);
        if (Run_RoomChangeRequest >= 0) Run_SwitchRoom(Run_RoomChangeRequest);
    }
}
} // namespace

void Run_StartHeldGame() {
    // Once only: a restart later starts its first room as usual.
    g_Switches.debuggerWait = false;
    // A game with the object runtime is released before the run starts (in its scripts' preparation): the run then
    // starts its first room itself.
    if (!g_Run.waitingForDebugger) return;
    g_Run.waitingForDebugger = false;
    StartFirstRoom();
}

void Run_StartGame() {
    if (IsVersion2 && g_Options.drawColourSet) Subsystem::GR_Draw_SetColour(g_Options.drawColour);
    ObjectLists_Build();
    g_Run.stepCount = 0;
    g_RunVars.score = 0;
    g_RunVars.lives = -1;
    g_RunVars.cursorSprite = -1;
    g_RunVars.transitionKind = 0;
    if (!Subsystem::Extension_CallInitFunctions()) return;
    Subsystem::GR_Window_SetCursor(g_Options.showCursor ? 0 : -1);
    Subsystem::GR_Texture_SetInterpolation(Subsystem::GR_Texture_GetInterpolation());
    Run_FreeRunRooms();
    RunRooms_Resize(Room_GetCount());
    if (!Subsystem::DebuggerExpected()) StartFirstRoom();
    int64_t total = MemoryManager::TotalHeaderBytes();
    g_MainConsole.Output("Total memory used = %d(0x%08lx) bytes\n", (int)total, (unsigned long)total);
}

void Run_EndGame() {
    Run_EndRoom(true);
    for (int32_t i = 0; i < RunRooms_Count(); ++i)
        if (RunRooms_At(i) == Run_CurrentRoom) Run_CurrentRoom = nullptr;
    RunRooms_Resize(0);
    if (Run_CurrentRoom) {
        // A current room that is not in the table (tests) is left to its owner.
        Run_CurrentRoom = nullptr;
    }
    g_currentRoomIndex = -1;
    Subsystem::Room_SetWindowRoomFacts();
    if (!Subsystem::Extension_CallFinalFunctions()) return;
    Subsystem::GR_Window_SetCursor(0);
    Subsystem::Audio_StopAll();
    Subsystem::Text_ResetState();
    Subsystem::RenderState_SetDefaults();
    GC_Collect();
}

void Run_StartRoom(int32_t n, bool gameStarting) {
    Run_RoomChangeRequest = -1;
    if (gameStarting) Subsystem::IO_Clear();
    Subsystem::ParticleEffects_Clear();
    if (n < 0) return;
    if (n >= RunRooms_Count()) RunRooms_Resize(n + 1);
    g_currentRoomIndex = n;
    g_RunVars.roomIndex = n;
    bool created = false;
    CGameRoom* room = RunRooms_At(n);
    if (room) {
        Run_CurrentRoom = room;
        for (CInstance* i = room->activeList.head; i; i = i->next) {
            if (i->object && !i->listedIn) i->object->JoinInstanceLists(i);
            InstanceIdHash_Insert(i->id, i);
        }
    } else {
        room = new CGameRoom();
        RunRooms_At(n) = room;
        Run_CurrentRoom = room;
        CGameRoom* source = Room_Get(n);
        if (source) room->CopyFrom(source, true);
        created = true;
    }
    Subsystem::Room_SetWindowRoomFacts();
    if (IsVersion2) Subsystem::Camera_BeginRoom();
    Subsystem::Layer_SetupRoom(room);
    if (IsVersion2) Subsystem::Particle_PlaceLayerSystems();
    Subsystem::Room_FitWindowToViews();

    // Persistent instances carried over from the room that was left.
    for (CInstance* c : g_carry) {
        CInstance* inst = Instance_Find(c->id);
        if (inst) {
            Subsystem::Layer_RemoveInstance(room, inst);
            float depth = inst->depth;
            inst->CopyFrom(c, true);
            if (!IsVersion2) inst->depth = depth;
        } else {
            inst = new CInstance(c->x, c->y, c->id, c->objectIndex, false);
            inst->CopyFrom(c, true);
            RoomList_InsertByDepth(&room->activeList, inst);
            InstanceIdHash_Insert(inst->id, inst);
        }
        inst->layerId = -1;
        inst->onLayer = 0;
        Subsystem::Layer_PlaceInstance(room, inst);
        inst->carriedOver = 1;
        delete c;
    }
    g_carry.clear();
    g_carry.shrink_to_fit();

    if (created) Room_RunInstanceCreation(room);
    else {
        // A room entered again runs no creation events: the carried-over marks are simply dropped.
        for (CInstance* i = room->activeList.head; i; i = i->next) i->carriedOver = 0;
    }
    room->PurgeDestroyed();
    if (gameStarting) {
        PerformEvent_All(EVENT_OTHER, 2);
        room->PurgeDestroyed();
    }
    if (created && room->creationCode) {
        if (ObjectRuntimeEnabled && g_pGlobalObject) {
            // With script objects the room's creation code runs for the global object: what it sets on self lasts.
            CInstance* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
            Run_ExecuteCode(global, global, room->creationCode);
        } else {
            // Otherwise with a temporary instance at (0, 0) that belongs to no object.
            CInstance* temp = new CInstance(0, 0, 0, -1, false);
            temp->object = nullptr;
            Run_ExecuteCode(temp, temp, room->creationCode);
            delete temp;
        }
        if (g_Switches.headless) g_headlessExit();
    }
    PerformEvent_All(EVENT_OTHER, 4);
    room->PurgeDestroyed();
    g_RunStarted = true;
}

void Run_EndRoom(bool gameEnding) {
    if (IsVersion2) Subsystem::Camera_EndRoom();
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return;
    room->PurgeDestroyed();
    int32_t saved = Run_RoomChangeRequest;
    Run_RoomChangeRequest = -1;
    PerformEvent_All(EVENT_OTHER, 5);
    room->PurgeDestroyed();
    if (gameEnding) {
        // The clean-up event of every active persistent instance, then the game-end event.
        room->CleanUpPersistent();
        PerformEvent_All(EVENT_OTHER, 3);
        room->PurgeDestroyed();
    }
    Run_RoomChangeRequest = saved;
    Subsystem::Particle_DetachLayerSystems();
    Subsystem::IO_ClearVirtualKeys();

    g_carry.clear();
    g_carry.reserve(10);
    for (CInstance* i = room->activeList.head; i; i = i->next) {
        if (i->markedForDeletion || i->deactivated || !i->persistent) continue;
        CInstance* c = new CInstance(i->x, i->y, i->id, i->objectIndex, false);
        c->CopyFrom(i, false);
        g_carry.push_back(c);
        i->markedForDeletion = 1;
        ++room->pendingDeletions;
    }
    room->PurgeDestroyed();

    if (room->persistent) {
        for (CInstance* i = room->activeList.head; i; i = i->next)
            if (!i->persistent) TakeOutOfLists(room, i);
        Subsystem::Layer_ReleaseRoomElements(room);
    } else {
        Subsystem::Layer_ReleaseRoomElements(room);
        for (int32_t i = 0; i < RunRooms_Count(); ++i)
            if (RunRooms_At(i) == room) RunRooms_At(i) = nullptr;
        if (Run_CurrentRoom == room) Run_CurrentRoom = nullptr;
        delete room;
    }
    PendingArray_Clear(&ActivationChangedArray);
}

void Run_SwitchRoom(int32_t n) {
    if (IsVersion2 && !g_DebuggerDisabled) {
        char tag[512];
        std::snprintf(tag, sizeof tag, "Room switch from %s to %s", Room_GetName(g_currentRoomIndex), Room_GetName(n));
        Subsystem::Debug_AddEventTag(2, tag);
    }
    g_DebugConsole.Output("SwitchRoom to %s\n", Room_GetName(n));
    Run_EndRoom(false);
    Run_StartRoom(n, false);
}

void Run_LoadSavedGame() {
    Run_RoomChangeRequest = -1;
    Subsystem::IO_Clear();
    Subsystem::GameSave_LoadFile();
}

void Run_RequestGameEnd() { Run_RoomChangeRequest = -100; }

void Run_FreeCarryList() {
    for (CInstance* c : g_carry) delete c;
    g_carry.clear();
    g_carry.shrink_to_fit();
}

void Run_FreeRunRooms() {
    for (int32_t i = 0; i < RunRooms_Count(); ++i)
        if (RunRooms_At(i) == Run_CurrentRoom) Run_CurrentRoom = nullptr;
    RunRooms_Resize(0);
    Run_FreeCarryList();
    g_currentRoomIndex = -1;
}

namespace {
TRunCodeRunner g_runCode = nullptr;
}

void Run_SetCodeRunner(TRunCodeRunner f) {
    g_runCode = f;
    Event_SetCodeRunner(f);
    Room_SetCodeRunner(f);
}

void Run_ExecuteCode(CInstance* self, CInstance* other, CCode* code) {
    if (code && g_runCode) g_runCode(self, other, code);
}
