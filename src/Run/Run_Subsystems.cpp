// The run's entry points into the subsystems around the engine core. An entry point whose subsystem is
// built forwards to it; the others are empty and named in kEmpty below. When a subsystem lands, its entry
// points here forward to it and leave kEmpty. What the frame asks of the modules above the run goes through
// Run/Run_Program.h; the program's own start-up and shut-down steps are in Runner/Runner_Subsystems.cpp.
#include "Run/Run_Subsystems.h"
#include "Base/Base_Common.h"
#include "Code/Code_Function.h"
#include "Object/Object_Class.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Program.h"
#include "Buffer/Buffer_Manager.h"
#include "Network/Network_Main.h"
#include "Network/Network_Socket.h"
#include "Support/Support_Async.h"
#include "IO/LoadSave_Http.h"
#include "Particle/Particle_Main.h"
#include "Font/Font_Text.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics/Buffer_Vertex.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Sprite/Sprite_Main.h"
#include "Background/Background_Main.h"
#include "Room/Room_Draw.h"
#include "Option/Option_Main.h"
#include "Code/Code_Script.h"
#include "Code/Code_Constant.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Digest.h"
#include "Support/Support_Various.h"
#include "Debug/Debug_ErrorForm.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Graphics/Graphics_Window.h"
#include "IO/Gamepad_Class.h"
#include "Run/Run_InputEvents.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "IO/IO_Services.h"
#include "Support/LoadSave.h"
#include "Run/Run_Score.h"
#include "os/OS_Display.h"
#include "os/OS_Files.h"
#include "os/OS_Socket.h"
#include "os/OS_Window.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Room/Room_Class.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Error.h"
#include "Run/Run_Collision.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Camera.h"
#include "Run/Run_GameSave.h"
#include "Motion/Motion_Grid.h"
#include "Motion/Motion_Main.h"
#include "Path/Path_Main.h"
#include "Timeline/Timeline_Main.h"
#include "Object/Object_GC.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

void Subsystem_WindowPendingShow();

namespace Subsystem {

namespace {
const char* const kEmpty[] = {
    // graphics (device, textures, drawing, render states, splash)
    // layers, cameras, the room draw
    // input, window, dialogs
    // motion, particles, paths, timelines
    // physics
    // debugger and profiler
    // the data-file loader
    // game saves
    // builtin families
    nullptr};

SDL_Window* g_window = nullptr;
bool g_sdlVideo = false;
} // namespace

const char* const* EmptyEntryPoints() { return kEmpty; }

// ---- clock and waits --------------------------------------------------------------------------------------

void Timer_Init() {
    ::Timer_Init();
    Support_SetMessagePump(g_RunProgramHooks.processMessages);
}
int64_t Timer_GetMicroseconds() { return ::Timer_GetMicroseconds(); }
void Thread_SleepMicroseconds(int64_t d) { ::Thread_SleepMicroseconds(d); }
void PumpMessages() { g_RunProgramHooks.processMessages(); }
// No event for a while, and no mouse button held: a press held still is input under way. (The steps a room at rest
// runs after its sleep are not drawn; a press and its release parted by them would reach the toolkit without the
// drawing between that arms an open menu to close, and the menu stayed open with its strip let go.)
bool InputQuiet() { return pwin::InputQuiet() && !IO_MouseHeld(); }
bool WaitForWindowEvent(int64_t microseconds) {
    return pwin::WaitForEventUntil(Platform_MonotonicMicroseconds() + std::max<int64_t>(microseconds, 0));
}

// ---- start-up ----------------------------------------------------------------------------------------------

void ErrorForm_Create() {} // the error dialog is made each time it is shown

bool Window_Create(int width, int height) {
    if (g_Switches.headless) return true;
    if (!g_sdlVideo) {
        if (!pwin::VideoAvailable()) {
            // No display: the game runs without a window, and says so.
            g_MainConsole.Output("Could not open the display (%s): the game runs without a window\n", pwin::VideoError());
            return true;
        }
        g_sdlVideo = true;
    }
    if (width <= 0) width = 1024;
    if (height <= 0) height = 768;
    // Made hidden; the graphics device shows it when it presents its first frame.
    MainWindowOptions options;
    options.infoFlags = g_Load.infoFlags;
    options.showCursorOption = g_Options.showCursor;
    options.allowFullscreenKey = g_Options.altEnterFullScreen;
    options.returnGamePending = ReturnGamePending;
    options.displayName = g_Load.displayName ? g_Load.displayName : "";
    Platform_SetWindowOptions(options);
    Platform_SetGameEndRequest(Run_RequestGameEnd);
    Gamepad_SetPlainJoysticksEnabled(!g_Switches.noDirectInput); // "-nodirectinput": controllers only
    Platform_CreateMainWindow(width, height);
    g_window = Platform_GetMainWindow();
    if (g_window) Subsystem_WindowPendingShow();
    return true;
}

void Window_Destroy() {
    ::IO_Shutdown();
    if (g_window) Platform_DestroyMainWindow();
    g_window = nullptr;
    if (g_sdlVideo) pwin::StopVideo();
    g_sdlVideo = false;
}

void Particle_CreateTextures() {
    Particles_CreateTextures();
    Particle_InitShapes();
}
void ScoreForm_Create() { Highscore_Load(); }

// ---- the frame ---------------------------------------------------------------------------------------------

void Profiler_FrameBegin() { ::Profiler_FrameStart(); }
void Profiler_FrameEnd() { ::Profiler_FrameEnd(); }
void SoundTick() { ::SoundTick(); }
void GR_D3D_CheckDevice() {} // the software device is never lost
void Debug_Tick() { ::Debug_Tick(); }
void Gamepad_PostDiscovered() { Gamepad_AnnounceAll(); }
bool AutomaticDrawing() { return g_Run.automaticDrawing; }

// ---- the frame step ----------------------------------------------------------------------------------------

void GameSave_PerformQueuedLoad() { ::GameSave_PerformQueuedLoad(); }
void IO_Update() {
    IO_CopyTouchBlock();
    IO_StartStep();
}
void Extras_Tick() { g_RunProgramHooks.extrasTick(); }
bool FrozenByFocusLoss() { return g_Options.freezeOnFocusLoss && g_window && !Platform_WindowHasFocus(); }
void Network_SocketsTick() { Network_Update(); }
void StoreStats() { g_RunProgramHooks.storePump(); }
void Keyboard_HandleEvents() { HandleKeyboard(); }
void HandleMouse() { ::HandleMouse(); }
uint32_t Joystick_Presence() { return ::Joystick_Presence(); }
void Joystick_Detect() { ::Joystick_Detect(); }
bool Joystick_ReadPosition(int id, uint32_t* x, uint32_t* y, uint32_t* buttons) {
    pgp::LegacyJoystick j;
    if (!::Joystick_Read(id, &j)) return false;
    *x = j.axis[0];
    *y = j.axis[1];
    *buttons = j.buttons;
    return true;
}
bool PhysicsWorldUpdate(CGameRoom* room, double rate, bool anyOnPath) {
    ProfilerSectionScope profile(eSection_PhysicsWorldUpdate);
    return Physics_WorldUpdate(room, Int32Saturated(rate), anyOnPath);
}
void Extras_PendingCallbacks() { g_RunProgramHooks.pendingCallbacks(); }
void Http_ReapWorkers() { LoadSave_ReapHttpThreads(); }
void Async_ProcessRequests() { Async_ProcessList(); }
void HandleCollision() { Collision_HandleEvents(); }
void ParticleSystem_UpdateAll() { ::ParticleSystem_UpdateAll(); }
void DrawRoom() { ::DrawRoom(); }
void AnimateLayers(CGameRoom* room) { Layer_StepRoom(room, FrameRateTimer_GetFPS()); }
int32_t TimeLine_MomentCount(int32_t timeline) {
    CTimeLine* t = ::TimeLine_Get(timeline);
    return t ? t->GetMomentCount() : 0;
}
double TimeLine_MomentTime(int32_t timeline, int32_t moment) {
    CTimeLine* t = ::TimeLine_Get(timeline);
    return t ? t->GetMomentTime(moment) : 0;
}
void TimeLine_PerformMoment(CInstance* inst, int32_t timeline, int32_t moment) {
    PerformTimelineMoment(inst, inst, timeline, moment);
}
int32_t TimeLine_FirstAtOrAfter(int32_t timeline, double position) {
    CTimeLine* t = ::TimeLine_Get(timeline);
    return t ? t->FindFirstAtOrAfter(position) : 0;
}
int32_t TimeLine_LastAtOrBefore(int32_t timeline, double position) {
    CTimeLine* t = ::TimeLine_Get(timeline);
    return t ? t->FindLastAtOrBefore(position) : -1;
}
uint64_t TimeLine_Identity(int32_t timeline) {
    CTimeLine* t = ::TimeLine_Get(timeline);
    return t ? t->Serial() : 0;
}
bool Camera_ViewArea(int32_t id, double corners[4][2], int32_t rect[4]) { return ::Camera_ViewArea(id, corners, rect); }

// ---- games and rooms ---------------------------------------------------------------------------------------

bool Extension_CallInitFunctions() { return g_RunProgramHooks.extensionsInit(); }
bool Extension_CallFinalFunctions() { return g_RunProgramHooks.extensionsFinal(); }
void GR_Window_SetCursor(int code) { ::GR_Window_SetCursor(code); }
void Audio_StopAll() { ::Audio_StopAll(true); }
void Text_ResetState() { GR_Text_ResetState(); }
void IO_Clear() { ::IO_Clear(); }
void IO_ClearVirtualKeys() { IO_VirtualButton_DeleteAll(); }
void ParticleEffects_Clear() { Effect_Clear(); }
void Camera_BeginRoom() { CCameraManager::CreateScriptInstance(); }
void Camera_EndRoom() { CCameraManager::FreeScriptInstance(); }
void Layer_SetupRoom(CGameRoom* room) { Layer_RoomStart(room); }
void Particle_PlaceLayerSystems() { ParticleSystem_RoomStart(); }
void Particle_DetachLayerSystems() { ParticleSystem_RoomEnd(); }
void Room_FitWindowToViews() { ::Room_FitWindowToViews(); }
void Room_SetWindowRoomFacts() { ::Room_SetWindowRoomFacts(); }
void Layer_PlaceInstance(CGameRoom* room, CInstance* inst) { ::Layer_PlaceInstance(room, inst); }
void Layer_RemoveInstance(CGameRoom* room, CInstance* inst) {
    ::Layer_RemoveInstance(room, inst);
    inst->layerId = -1;
    inst->onLayer = 0;
}
void Layer_ReleaseRoomElements(CGameRoom* room) { Layer_ReleaseRoom(room); }
void Debug_AddEventTag(int kind, const char* text) { ::Debug_AddEventTag(kind, "%s", text); }
void GameSave_LoadFile() { ::GameSave_LoadRecordedFile(); }
void Profiler_Start() {
    ::Profiler_SetGameFacts(g_RunProgramHooks.gameFilePath->c_str(), (int)Platform_GetOSType());
    const std::string& dump = g_Switches.profileDumpFile;
    ::Profiler_Init(dump.empty() ? nullptr : dump.c_str(), g_Switches.profileDumpFrames, g_Load.majorVersion <= 1);
    // Builtin calls are timed as markers of their own while the profiler runs.
    Code_Function_SetCallTimer(
        &ProfilerActive, [](int32_t index) { ::Profiler_BeginMarker(eProfiler_Builtin, index); }, ::Profiler_EndMarker);
    // And so are the script calls bytecode makes inside its frame (a call from a frame's code to a script).
    Code_Function_SetScriptCallTimer(
        &ProfilerActive, [](int32_t code) { ::Profiler_BeginMarker(eProfiler_Code, code); }, ::Profiler_EndMarker);
}
void Debug_InitRemoteInterface() {
    // The debugger listens only when asked on the command line, and never for a game that disables it (the
    // editor's data does). It listens before the game is prepared: a game held for it waits there or in its first
    // frames.
    if (g_DebuggerDisabled) return;
    if (g_Switches.debuggerPort > 0 && g_Switches.debuggerPort < 65536) ::Debug_OpenServer(g_Switches.debuggerPort);
    if (!DebuggerExpected()) return;
    if (::Debug_ServerOpen()) {
        ::Debug_SetWaitForDebugger(true);
    } else {
        // A debugger that cannot come does not hold the game.
        g_ErrorConsole.Output("No debugger can connect: the game starts\n");
        g_Switches.debuggerWait = false;
    }
}
bool DebuggerExpected() {
    return g_Switches.debuggerWait && g_Switches.debuggerPort > 0 && g_Switches.debuggerPort < 65536 &&
           !g_DebuggerDisabled;
}

// ---- errors ------------------------------------------------------------------------------------------------

bool ErrorDialog_Show(const char* text, bool canIgnore) { return ::ErrorDialog_Show(text, canIgnore); }
bool Debug_IsConnected() { return ::Debug_IsConnected(); }
void Debug_SendText(const char* text) { ::Debug_SendText(text); }
void Debug_WaitWhilePaused() { ::Debug_WaitWhilePaused(); }
void Platform_ShowMessage(const char* text) { ::Platform_ShowMessage(text); }

// ---- motion, motion planning, layers and game saves ---------------------------------------------------------

void Motion_MoveContact(CInstance* inst, double direction, double maxDistance, bool all) {
    ::Motion_MoveContact(inst, direction, maxDistance, all);
}
void Motion_MoveOutside(CInstance* inst, double direction, double maxDistance, bool all) {
    ::Motion_MoveOutside(inst, direction, maxDistance, all);
}
void Motion_MoveBounce(bool advanced, CInstance* inst, bool all) { ::Motion_MoveBounce(inst, advanced, all); }
bool Motion_LinearStep(CInstance* inst, double x, double y, double step, int32_t target, bool checkAll) {
    return ::Motion_LinearStep(inst, (float)x, (float)y, (float)step, target, checkAll);
}
bool Motion_PotentialStep(CInstance* inst, double x, double y, double step, int32_t target, bool checkAll) {
    return ::Motion_PotentialStep(inst, (float)x, (float)y, (float)step, target, checkAll);
}
bool Motion_LinearPath(CInstance* inst, int32_t path, double x, double y, double step, int32_t target, bool checkAll) {
    return ::Motion_LinearPath(inst, ::Path_Get(path), (float)x, (float)y, (float)step, target, checkAll);
}
bool Motion_PotentialPath(CInstance* inst, int32_t path, double x, double y, double step, double factor,
                          int32_t target, bool checkAll) {
    return ::Motion_PotentialPath(inst, ::Path_Get(path), (float)x, (float)y, (float)step, (float)factor, target,
                                  checkAll);
}
void Motion_SetPotentialSettings(double maxRotation, double rotationStep, double ahead, bool onTheSpot) {
    ::Motion_PotentialSettings((float)maxRotation, (float)rotationStep, (float)ahead, onTheSpot);
}
bool Path_Exists(int32_t path) { return ::Path_Exists(path); }
void MotionGrid_Call(const char* operation, CInstance* self, int argc, void* args, void* result) {
    ::MotionGrid_Builtin(operation, self, argc, static_cast<QNValue*>(args), static_cast<QNValue*>(result));
}
int32_t Layer_FindByName(const char* name) {
    RoomLayer* l = ::Layer_FindByName(Run_CurrentRoom, name);
    return l ? l->id : -1;
}
bool Layer_Exists(int32_t id) { return ::Layer_FindById(Run_CurrentRoom, id) != nullptr; }
CInstance* Layer_CreateInstance(float x, float y, int32_t layer, int32_t object) {
    return Run_CurrentRoom ? Run_CurrentRoom->CreateInstanceOnLayer(x, y, layer, object) : nullptr;
}
void GameSave_RequestLoad(const char* fileName) { ::GameSave_LoadFile(fileName); }
void GameSave_SaveToFile(const char* fileName) { ::GameSave_SaveToFile(fileName); }
void GameSave_SaveToBuffer(int32_t buffer) { ::GameSave_SaveToBuffer(buffer); }
void GameSave_QueueLoad(int32_t buffer) { ::GameSave_QueueLoad(buffer); }

} // namespace Subsystem

// The message pump's view of the main window.
bool Subsystem_SDLVideoActive() { return Subsystem::g_sdlVideo; }
SDL_Window* Subsystem_MainWindow() { return Subsystem::g_window; }
