// The program's own steps of start-up and shut-down: module initialisation, the game data, the start-up steps that
// need the program's switches and options, the registration of the builtin families and the shut-down. Each
// forwards to its module; Runner/Runner_Main.cpp calls them in order.
#include "Runner/Runner_Subsystems.h"
#include "Run/Run_Subsystems.h"
#include "Code/Code_Function.h"
#include "Code/VM_Bytecode.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Room/Room_Class.h"
#include "Object/Object_Main.h"
#include "Javascript/Javascript_Library.h"
#include "Variable/Variable_BuiltIn.h"
#include "Run/Run_Loop.h"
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
#include "IO/LoadSave_Http.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Draw3D.h"
#include "Function/Function_Shader.h"
#include "Function/Function_Skeleton.h"
#include "Function/Function_Resources.h"
#include "Function/Function_Font.h"
#include "Function/Function_Action.h"
#include "Function/Function_Particle.h"
#include "Function/Function_Physics.h"
#include "Particle/Particle_Main.h"
#include "Font/Font_Main.h"
#include "Font/Font_Text.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include "Graphics/Buffer_Vertex.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Sprite/Sprite_Main.h"
#include "Background/Background_Main.h"
#include "Runner/Runner_Load.h"
#include "Option/Option_Main.h"
#include "Code/Code_Script.h"
#include "Object/Object_GC.h"
#include "Code/Code_Constant.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Digest.h"
#include "Support/Support_File.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Function/Function_Interaction.h"
#include "Store/Store_Backend.h"
#include "Graphics/Graphics_Window.h"
#include "IO/Gamepad_Class.h"
#include "Run/Run_InputEvents.h"
#include "IO/IO_Main.h"
#include "IO/IO_Services.h"
#include "Support/LoadSave.h"
#include "Run/Run_Score.h"
#include "os/OS_Files.h"
#include "os/OS_Socket.h"
#include "Function/Function_Sound.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Main.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Error.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Animation/SkeletonAnimation_Class.h"
#include "Physics/Physics_Variables.h"
#include "Function/Function_Layers.h"
#include "Room/Room_Camera.h"
#include "Room/Room_Draw.h"
#include "Motion/Motion_Grid.h"
#include "Path/Path_Main.h"
#include "Timeline/Timeline_Main.h"
#include <cerrno>
#include <ctime>
#include <string>


namespace Subsystem {

// ---- module initialisation ---------------------------------------------------------------------------------

void GR_EmbeddedTextures_Register() { ::GR_EmbeddedTextures_Register(Particle_ShapePixels); }
void CRC32_InitTable() { ::CRC32_InitTable(); }
void File_InitTempDirectory() { ::File_GetTempDirectory(); }
void File_Shutdown() { ::File_Shutdown(); }
void Code_Constant_Init() {
    ::Code_Constant_SetExtras(MakerConstants_Add);
    // A constant name the game's data file gets wrong is shown to the user before the game is refused.
    ::Code_Constant_SetMessageHook([](const char* text) { Platform_ShowMessage(text); });
    ::Code_Constant_Init();
}
void Window_InitState() { GR_Window_ResetState(); }
void RoomDraw_InitState() { Room_ResetDrawState(); }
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
void InstallModuleHooks() {
    Buffer_InstallAsyncHooks();
    Buffer_InstallSurfaceHooks();
    IO_InstallWindowMouse();
    LoadSave_InstallHttpHooks();
    Object_InstallHooks();
    Variable_InstallHooks();
    Room_InstallHooks();
    Skeleton_InstallSpriteServices();
    Particle_InstallRoomDraw();
    Physics_ProvideVariables();
    JS_InstallRuntime();
    Run_InstallDebugHooks();
    Command_InstallMotionTests();
    Runner_InstallProgramHooks();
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
    // The vertex-buffer switches decide the batcher's method over the options file: a pool of buffers ("-multivb")
    // or system memory ("-novb").
    if (g_Switches.noVB) GR_Batch_SetMethod(VB_METHOD_SYSMEM);
    else if (g_Switches.multiVB) GR_Batch_SetMethod(VB_METHOD_POOL);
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
            Runner_TellGameNotFound(g_gameFile);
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
bool Loader_RoamingSaveArea() { return !g_installer && (g_Load.infoFlags & INFO_ROAMING_SAVE) != 0; }
bool Loader_DebuggerDisabled() { return g_installer ? true : g_Load.debuggerDisabled; }
void Loader_SetHeaderVariables() {
    if (g_installer) return;
    g_RunVars.gameId = g_Load.gameId;
    g_RunVars.displayName = g_Load.displayName ? g_Load.displayName : "";
    const bool header = g_Load.file.base && g_Load.file.In(g_Load.header, 4);
    g_RunVars.debugMode = header && (g_Load.file.base[g_Load.header] & 1) == 0;
}
void Loader_Free() {
    if (!g_installer) ::FreeLoadedGame();
}

// ---- start-up steps ------------------------------------------------------------------------------------------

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
void Sound_ListOutputsAhead() { ::Sound_ListOutputsAhead(); }
void VM_Init() {
    ::VM_Init();
    ::VM_SetMessagePump(ProcessMessages);
    ::g_VMTrace = g_Switches.trace;
}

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
void Function_Misc_Register() {
    // A game whose header asks for the store (info bit 12), or one started by a game change that names a game to
    // return to, gets no external_* builtins.
    g_ExtensionsRestricted = g_Load.steamSupport;
    InitFunctions_Misc();
}
void Function_Data_Structures_Register() { InitFunctions_DataStructures(); }
void Audio_RegisterBuiltins() { Function_Sound_Register(); }
void Physics_RegisterBuiltins() { ::Function_Physics_Register(); }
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

} // namespace Subsystem
