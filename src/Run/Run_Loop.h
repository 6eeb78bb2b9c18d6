// The run: the switches the command line set, the frame (wait, count, step, present, room change), the game's
// start and end, the start, end and switch of rooms, and the frame step with its per-step event dispatch.
#pragma once
#include <cstdint>
#include <string>
#include "Run/Run_Main.h"
#include "Support/Support_Various.h"

class CInstance;
class CGameRoom;

// What the command line asked for. Reset by CommandLine_Parse on every pass of the restart loop.
struct RunnerSwitches {
    bool debug = false;
    bool trace = false;
    bool vmtrace = false;
    bool ext = false;
    bool noErrors = false;
    bool oldExec = false;
    bool noAudio = false;
    bool inAWindow = false;
    bool steam = false;
    bool software = false;
    bool intel = false;
    bool networkDebug = false;
    bool vanillaGFX = false;
    bool headless = false;
    bool multiVB = false;
    bool noVB = false;
    bool compressTextures = false;
    bool manualVSync = false;
    bool noDirectInput = false;
    bool sleepMarginFromCommandLine = false;
    int debugOutputFlags = 0;
    int sleepMargin = 10; // milliseconds
    int profileDumpFrames = 0;
    int debuggerPort = 0; // "-debugger PORT": the debugger server listens on 127.0.0.1 at that port
    bool debuggerWait = false; // "-debuggerwait": the game starts once a debugger has sent its breakpoints
    std::string outputFile;      // "-output": lines of unflagged consoles are appended here
    std::string debugOutputFile; // "-debugoutput": lines of the main console; makes the debug console live
    std::string recordFile, playbackFile, profileDumpFile;
};
extern RunnerSwitches g_Switches;

// Measured frames per second (the builtin variable fps) and microseconds between the last two steps.
extern int32_t g_FPS;
extern int64_t g_DeltaTime;
// Requested by qng_player_run: turned into room change -400 at the end of the frame.
extern bool g_GameChangePending;
// The run's started flag (set once the first room has started).
extern bool g_RunStarted;
// Timing-wait switch (1 at start; the debugger turns it off and on).
extern bool g_TimingWait;
// Header facts the frame uses (set by start-up from the loaded game).
extern bool g_DebuggerDisabled;

// ---- the frame and the run ----------------------------------------------------------------------------------
int64_t Run_Frame();
void Run_Start();
void Run_StartGame();
// Releases a game held for the debugger (it is ready, or cannot come): the first room starts when the run waits for
// it.
void Run_StartHeldGame();
// Installs the hooks through which the debugger reaches the frame (the runtime's start-up calls it).
void Run_InstallDebugHooks();
void Run_EndGame();
void Run_StartRoom(int32_t room, bool gameStarting);
void Run_EndRoom(bool gameEnding);
void Run_SwitchRoom(int32_t room);
void Run_LoadSavedGame();
void Run_EnterMainLoop();
void Run_FreeCarryList();
void Run_RequestGameEnd();
// The live copy of room n, or null (persistent rooms keep theirs after they were left).
CGameRoom* Run_GetRunRoom(int32_t room);
// The current room's index, set by a loaded saved game.
void Run_SetCurrentRoomIndex(int32_t room);
int32_t Run_CurrentRoomIndex();
// Frees every run room and the carry list (shut-down and tests).
void Run_FreeRunRooms();
// What headless mode does after the first room's creation code (the default ends the process with code 0).
void Run_SetHeadlessExit(void (*f)());
// The lowest, highest and average of the rates measured once a second during the run (0 before any).
void Run_FpsStats(int32_t* min, int32_t* max, int32_t* avg);
void Run_ResetFpsStats();
// The wait of the last frame in microseconds (for tests of the pacing).
int64_t Run_LastWait();

// How code objects run (events, instance and room creation code). Installs the runner of the event
// dispatch and of room starts too.
class CCode;
typedef void (*TRunCodeRunner)(CInstance* self, CInstance* other, CCode* code);
void Run_SetCodeRunner(TRunCodeRunner f);
void Run_ExecuteCode(CInstance* self, CInstance* other, CCode* code);

// ---- the frame step ------------------------------------------------------------------------------------------
void DoAStep();
// The window's close was asked for (its close button, Alt+F4). A game with a close-button event of its own (other
// event 30) runs it at the start of the next step and decides itself whether to end; true then. Any other game
// ends as before (false: the caller ends the run).
bool Run_TakeCloseButton();
void UpdateActiveLists();
void HandleStep(int kind);
void HandleAlarm();
void HandleTimelines();
bool HandleInstanceMovement(bool anyOnPath);
void HandleOther();
void HandleAsync();
void HandleJoystick();
// anyAnimationEnd false: no object has an animation-end event, so none is looked for.
void Instance_Animate(CInstance* inst, bool anyAnimationEnd = true);
// Performs the asynchronous event (7, subtype) for every instance that has it (subtypes 60-64, 67, 69-75).
void PerformAsyncEvent(int32_t subtype);
// The phase being run by DoAStep (for diagnostics and tests).
extern const char* g_StepPhase;

// The frame-rate timer (FrameRateTimer_*) is the clock's, in Support/Support_Various.h.
