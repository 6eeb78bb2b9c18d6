// The runner's entry points into the subsystems around the engine core. An entry point whose subsystem is
// built forwards to it; the others are empty and named in kEmpty below. When a subsystem lands, its entry
// points here forward to it and leave kEmpty.
#include "Run/Run_Subsystems.h"
#include "Code/Code_Function.h"
#include "Code/VM_Bytecode.h"
#include "Code/Code_Object.h"
#include "Object/Object_Main.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Run/Run_Loop.h"
#include "Base/Base_Console.h"
#include "Runner/Runner_Main.h"
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_File.h"
#include "Function/Function_Math.h"
#include "Function/Function_Maker.h"
#include "Function/Function_Json.h"
#include "Function/Function_Network.h"
#include "Network/Network_Main.h"
#include "Network/Network_Socket.h"
#include "IO/IO_Async.h"
#include "IO/LoadSave_Http.h"
#include "Function/Function_Misc.h"
#include "Extension/Extension_Main.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Draw3D.h"
#include "Function/Function_Shader.h"
#include "Function/Function_Skeleton.h"
#include "Function/Function_Resources.h"
#include "Function/Function_Font.h"
#include "Function/Function_Action.h"
#include "Function/Function_Particle.h"
#include "Particle/Particle_Main.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics/Buffer_Vertex.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Sprite/Sprite_Main.h"
#include "Background/Background_Main.h"
#include "Room/Room_Draw.h"
#include "Runner/Runner_Load.h"
#include "Option/Option_Main.h"
#include "Code/Code_Script.h"
#include "Code/Code_Constant.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Digest.h"
#include "Support/Support_Various.h"
#include "Support/Support_File.h"
#include "Debug/Debug_ErrorForm.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Function/Function_Interaction.h"
#include "Store/Store_Backend.h"
#include "Graphics/Graphics_Window.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "IO/IO_Services.h"
#include "IO/LoadSave.h"
#include "Run/Run_Score.h"
#include "os/OS_Display.h"
#include "os/OS_Files.h"
#include "os/OS_Socket.h"
#include "os/OS_Window.h"
#include "Function/Function_Sound.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Main.h"
#include "Room/Room_Class.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Error.h"
#include "Run/Run_Collision.h"
#include "Function/Function_Layers.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Camera.h"
#include "Run/Run_GameSave.h"
#include "Motion/Motion_Grid.h"
#include "Motion/Motion_Main.h"
#include "Path/Path_Main.h"
#include "Timeline/Timeline_Main.h"
#include "Object/Object_GC.h"
#include <cerrno>
#include <ctime>
#include <string>

void Subsystem_WindowPendingShow();
namespace Subsystem {
void Splash_UseBuiltin(bool on);
}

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
    Support_SetMessagePump(ProcessMessages);
}
int64_t Timer_GetMicroseconds() { return ::Timer_GetMicroseconds(); }
void Thread_SleepMicroseconds(int64_t d) { ::Thread_SleepMicroseconds(d); }
void PumpMessages() { ProcessMessages(); }

// ---- module initialisation ---------------------------------------------------------------------------------

void GR_EmbeddedTextures_Register() { ::GR_EmbeddedTextures_Register(Particle_ShapePixels); }
void CRC32_InitTable() { ::CRC32_InitTable(); }
void File_InitTempDirectory() { ::File_GetTempDirectory(); }
void Code_Constant_Init() {
    ::Code_Constant_SetExtras(MakerConstants_Add);
    ::Code_Constant_Init();
}
void Window_InitState() { GR_Window_ResetPortMappings(); }
void Particle_Init() { Particles_Init(); }
void Run_Init() {
    ::Run_Init();
    Collision_Init();
}
void Sound_PlatformInit() {
    // "-debug" shows the frame-rate line and timing bar, "-audiodebug" the audio display.
    if (g_Switches.debugOutputFlags) g_DebugOverlayFlags = (uint32_t)g_Switches.debugOutputFlags;
    ::Sound_SetAudioDisabled(g_Switches.noAudio);
    AudioHooks hooks;
    hooks.stepRate = [] {
        if (FrameRateTimer_GetTarget() > 0) return (int)FrameRateTimer_GetTarget();
        CGameRoom* room = Run_GetRunRoom(Run_CurrentRoomIndex());
        return room ? (int)room->GetSpeed() : 30;
    };
    hooks.showError = [](const char* text) { Error_Display(text, false); };
    hooks.debugFlags = &g_DebugOverlayFlags;
    Audio_SetHooks(hooks);
}
void InitBuiltinVariables() {
    ::InitBuiltinVariables();
    MakerVariables_Register();
}
void Path_ResetState() { ::Path_InstallInstanceServices(); }
void HighScore_Init() { Highscore_Reset(); }
void Camera_RegisterBuiltins() {
    ::Camera_RegisterBuiltins();
    CCameraManager::Clear();
    Camera_CreateInternal();
}

// ---- the game data -------------------------------------------------------------------------------------------

namespace {
std::string g_gameFile;
TGameInstaller g_installer = nullptr;
} // namespace

void Options_ApplyWindowsSection(const IniFile* ini) {
    Platform_ApplyWindowsOptions(ini, g_Switches.multiVB || g_Switches.noVB, g_Switches.sleepMarginFromCommandLine,
                                 g_Switches.manualVSync);
}

void Loader_SetGameInstaller(TGameInstaller f) { g_installer = f; }
void Loader_SetGameFile(const char* path) {
    g_gameFile = path ? path : "";
    Runner_SetGameFile(g_gameFile);
}

bool Loader_LoadGame() {
    Runner_SetBuiltinRegistration(Startup_GetResolution);
    Runner_SetDebugOutput(!g_Switches.debugOutputFile.empty());
    Runner_SetInAWindow(g_Switches.inAWindow);
    g_CodeExecutionOff = g_Switches.oldExec;
    if (g_installer) {
        // A game built in memory: its file must exist as a game file must; its builtins are registered here.
        if (!g_gameFile.empty() && !Platform_Files::IsReadable(g_gameFile.c_str())) {
            std::printf("Unable to find game!!: %s\n", g_gameFile.c_str());
            return false;
        }
        Startup_GetResolution();
        return true;
    }
    Run_SetCodeRunner([](CInstance* self, CInstance* other, CCode* code) {
        QNValue result = QNValue_MakeUnset();
        Code_Execute(self, other, code, &result, 0);
        QNValue_Free(&result);
    });
    // The loader finds and reads the data file and pre-scans its header (the builtins are registered there); a
    // file it refuses is reported, and the start-up ends the run.
    if (!RunnerLoadGame()) return false;
    Options_ApplyWindowsSection(g_pOptionsIni);
    LoadSave_OnOptionsLoaded();
    Splash_UseBuiltin((g_Load.infoFlags & INFO_SPLASH) != 0);
    return true;
}

bool Loader_PreScan() { return true; } // the loader pre-scans the header as it reads the game
bool Loader_ReadChunks() {
    if (g_installer) return g_installer();
    if (!Runner_LoadChunks()) {
        Runner_ReportLoadError();
        return false;
    }
    // The game's own sleep margin replaces one from the command line or options.ini.
    if (g_Options.sleepMarginSet) g_SleepMargin = g_Options.sleepMargin;
    return true;
}
bool Loader_Prepare() {
    if (g_installer) return true;
    if (!PrepareLoadedGame()) {
        Runner_ReportLoadError();
        return false;
    }
    return true;
}
int Loader_DefaultWidth() { return g_installer ? 1024 : g_Load.defaultWidth; }
int Loader_DefaultHeight() { return g_installer ? 768 : g_Load.defaultHeight; }
const char* Loader_ProjectName() { return g_installer ? "" : g_Load.projectName.c_str(); }
bool Loader_DebuggerDisabled() { return g_installer ? true : g_Load.debuggerDisabled; }
void Loader_Free() {
    if (!g_installer) ::FreeLoadedGame();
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

void IO_Init() {
    ::IO_SetRecordFile(g_Switches.recordFile.c_str());
    ::IO_SetPlaybackFile(g_Switches.playbackFile.c_str());
    ::IO_Init();
    // Virtual buttons may name their key by a constant (vk_left ...).
    ::IO_SetConstantLookup([](const char* name, double* value) {
        const QNValue* c = Code_Constant_Find(name);
        if (!c) return false;
        *value = ValueToReal(const_cast<QNValue*>(c));
        return true;
    });
    ::IO_LoadVirtualButtons(g_pOptionsIni);
    ::IO_SetMessagePump(ProcessMessages);
    ::IO_SetAsyncPoster(Async_PostEvent);
}
void Particle_CreateTextures() {
    Particles_CreateTextures();
    Particle_InitShapes();
}
void VM_Init() {
    ::VM_Init();
    ::VM_SetMessagePump(ProcessMessages);
    ::g_VMTrace = g_Switches.trace;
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
void Extras_Tick() { MakerFunctions_Step(); }
bool FrozenByFocusLoss() { return g_Options.freezeOnFocusLoss && g_window && !Platform_WindowHasFocus(); }
void Network_SocketsTick() { Network_Update(); }
void StoreStats() { Store::Pump(); }
void Keyboard_HandleEvents() { HandleKeyboard(); }
void HandleMouse() { ::HandleMouse(); }
bool PhysicsWorldUpdate(CGameRoom* room, double rate, bool anyOnPath) {
    ProfilerSectionScope profile(eSection_PhysicsWorldUpdate);
    return Physics_WorldUpdate(room, (int32_t)rate, anyOnPath);
}
void Extras_PendingCallbacks() { ScriptCallQueue_Process(); }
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
bool Camera_ViewRect(int32_t id, int32_t out[4]) { return ::Camera_ViewRect(id, out); }

// ---- games and rooms ---------------------------------------------------------------------------------------

bool Extension_CallInitFunctions() { return ::Extension_RunInitFunctions(); }
bool Extension_CallFinalFunctions() { return ::Extension_RunFinalFunctions(); }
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
    ::Profiler_SetGameFacts(g_GameFilePath.c_str(), (int)Platform_GetOSType());
    const std::string& dump = g_Switches.profileDumpFile;
    ::Profiler_Init(dump.empty() ? nullptr : dump.c_str(), g_Switches.profileDumpFrames, g_Load.majorVersion <= 1);
    // The debugger listens only when asked on the command line, and never for a game that disables it (the
    // editor's data does).
    if (g_Switches.debuggerPort > 0 && g_Switches.debuggerPort < 65536) ::Debug_OpenServer(g_Switches.debuggerPort);
    // A game held for a debugger that cannot come (no server) starts at once.
    if (DebuggerExpected()) {
        if (::Debug_ServerOpen()) {
            ::Debug_SetWaitForDebugger(true);
        } else {
            g_ErrorConsole.Output("No debugger can connect: the game starts\n");
            Run_StartHeldGame();
        }
    }
    // Builtin calls are timed as markers of their own while the profiler runs.
    Code_Function_SetCallTimer(
        &ProfilerActive, [](int32_t index) { ::Profiler_BeginMarker(eProfiler_Builtin, index); }, ::Profiler_EndMarker);
    // And so are the script calls bytecode makes inside its frame (a call from a frame's code to a script).
    Code_Function_SetScriptCallTimer(
        &ProfilerActive, [](int32_t code) { ::Profiler_BeginMarker(eProfiler_Code, code); }, ::Profiler_EndMarker);
}
bool DebuggerExpected() {
    return g_Switches.debuggerWait && g_Switches.debuggerPort > 0 && g_Switches.debuggerPort < 65536 &&
           !g_DebuggerDisabled;
}

// ---- errors ------------------------------------------------------------------------------------------------

bool ErrorDialog_Run(const char* text, bool canIgnore) { return ::ErrorDialog_Run(text, canIgnore); }
bool Debug_IsConnected() { return ::Debug_IsConnected(); }
void Debug_SendText(const char* text) { ::Debug_SendText(text); }
void Debug_WaitWhilePaused() { ::Debug_WaitWhilePaused(); }
void Platform_ShowMessage(const char* text) { ::Platform_ShowMessage(text); }

// ---- builtin families --------------------------------------------------------------------------------------

void HighScore_RegisterBuiltins() {} // registered with the interaction family
void Function_Math_Register() { InitFunctions_Math(); }
void Function_Graphics_Register() {
    InitFunctions_Graphics();
    InitFunctions_Text();
    InitFunctions_Skeleton();
}
void Action_RegisterBuiltins() { Function_Action_Register(); }
void File_RegisterBuiltins() {
    InitFunctions_File();
    InitFunctions_Json();
    InitFunctions_Http();
}
void Resource_RegisterBuiltins() {
    InitFunctions_Resources();
    InitFunctions_FontResources();
}
void Function_Interaction_Register() {
    g_WindowFacts.layerFormat = g_Load.majorVersion > 1;
    ::Function_Interaction_Register();
    GR_Window_RegisterBuiltins();
    Platform_RegisterMouseBuiltins();
}
void Draw3D_RegisterBuiltins() { InitFunctions_Draw3D(); }
void Particle_RegisterBuiltins() { Function_Particle_Register(); }
void Function_Misc_Register() { InitFunctions_Misc(); }
void Function_Data_Structures_Register() { InitFunctions_DataStructures(); }
void Audio_RegisterBuiltins() { Function_Sound_Register(); }
void Physics_RegisterBuiltins() { ::Physics_RegisterBuiltins(); }
void Gamepad_RegisterBuiltins() { Gamepad_Register(); }
void Buffer_RegisterBuiltins() { InitFunctions_Buffer(); }
void VertexBuffer_RegisterBuiltins() { GR_VertexBuffer_RegisterBuiltins(); }
void Network_RegisterBuiltins() {
    // Servers hold a descriptor per client: the soft limit (often 1024) is raised as far as the hard one allows.
    psock::RaiseDescriptorLimit(65536);
    Network::g_debugDump = g_Switches.networkDebug;
    InitFunctions_Network();
}
void Shader_RegisterBuiltins() { Function_Shader_Register(); }
void VertexFormat_RegisterBuiltins() { GR_VertexFormat_RegisterBuiltins(); }
void Steam_RegisterBuiltins() {
    Store::SetAppId(g_Load.steamId);
    Store::RegisterBuiltins();
}
void InitPushFunctions() { ::InitPushFunctions(); }
void QuonFunctions_Register() { MakerFunctions_Register(); }
void PlatformStubs_Register() { Win8Functions_Register(); }
void Layer_RegisterBuiltins() { InitFunctions_Layers(); }
void ReleaseModeChanged(bool release) {
    Function_Data_Structures_SetChecks(!release);
    GR_VertexBuffer_UseCheckedWriters(!release);
}

// ---- shut-down ---------------------------------------------------------------------------------------------

void Gesture_Shutdown() { ::Gesture_Shutdown(); }
void VM_FreeAllObjects() { ::VM_FreeAllObjects(); }
void DataStructures_FreeAll() {
    GridPictures_Free();
    Ds_DestroyAll();
}
void GC_ResetGenerations() { ::GC_ResetGenerations(); }
void Extras_Shutdown() { MakerFunctions_Shutdown(); }
void Network_CloseAllSockets() {
    ::Debug_Reset();
    Network_DestroyAll();
}
void Steam_Shutdown() { Store::Shutdown(); }
void HighScore_SaveIfChanged() { Highscore_SaveIfChanged(); }
void Code_Constant_Free() { ::Code_Constant_Free(); }
void Code_Function_Free() { ::Code_Function_Free(); }
void MotionGrid_FreeAll() { ::MotionGrid_FreeAll(); }
void Room_FreeAll() {
    ::Room_FreeAll();
    Layer_ResetSystem();
    CCameraManager::DestroyAll();
}
void Instances_FreeAll() { ::Instances_FreeAll(); }
void GR_EmbeddedTextures_Free() { ::GR_EmbeddedTextures_Free(); }
void Object_FreeAll() {
    ::Object_FreeAll();
    ::ObjectLists_Free();
}
void Particle_FreeAll() { Particles_Shutdown(); }
void Sprite_Shutdown() { ::Sprite_Shutdown(); }
void VertexFormat_FreeAll() {
    // The script-built geometry goes with the formats: models, then vertex buffers.
    D3DModel_DestroyAll();
    GR_VertexBuffer_DeleteAll();
    GR_VertexFormat_DeleteAll();
}
void DebugOverlay_ReportFPS() {
    // The main loop's measured rates (every frame counted); the overlay keeps its own figures for its display.
    int32_t mn, mx, avg;
    Run_FpsStats(&mn, &mx, &avg);
    g_MainConsole.Output("-------------------------------------------------------\n");
    g_MainConsole.Output("minFPS, maxFPS, avgFPS\n");
    g_MainConsole.Output("%d, %d, %d\n", mn, mx, avg);
    g_MainConsole.Output("-------------------------------------------------------\n");
    Run_ResetFpsStats();
}
void Background_Shutdown() { ::Background_Shutdown(); }
void Script_Free() {} // part of FreeLoadedGame
void ClearBuiltinVariables() { ::ClearBuiltinVariables(); }
void Font_Shutdown() {
    GR_Text_Shutdown();
    ::Font_Shutdown();
}
void File_CloseAll() {
    FileTable_ResetText();
    FileTable_CloseAll();
}
void TimeLine_Shutdown() { ::TimeLine_Free(); }
void FreeLoadedGame() { Loader_Free(); }
void Sound_Shutdown() { ::Sound_Shutdown(); }
void Profiler_Release() {
    Code_Function_SetCallTimer(nullptr, nullptr, nullptr);
    ::Profiler_Free();
}
void VM_ShutdownHook() { ::VM_ShutdownHook(); }
void Buffer_FreeAll() { BufferTable_DeleteAll(); }
void IO_StopRecording() { ::IO_StopRecording(); }
void Async_EndAll() { ::Async_EndAll(); }
void Sound_PlatformStop() { Sound_StopPlatform(); }
void Profiler_WriteDump() { ::Profiler_DumpAtExit(); }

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
