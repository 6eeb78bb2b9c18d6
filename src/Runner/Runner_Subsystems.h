// The program's own steps of start-up and shut-down, as Runner/Runner_Main.cpp calls them in order: the module
// initialisation, the game data (finding, reading and preparing the data file), the start-up steps that need the
// program's switches or options, the registration of every builtin family and the shut-down. The run's own entry
// points (the frame, the frame step, the window and the graphics device) are in Run/Run_Subsystems.h.
#pragma once

class IniFile;

namespace Subsystem {

// ---- module initialisation (start-up order) -----------------------------------------------------------------
void GR_EmbeddedTextures_Register();
void CRC32_InitTable();
void File_InitTempDirectory();
void File_Shutdown();
void Code_Constant_Init();
void Window_InitState();
// The room draw's application-surface and GUI state as a start finds it.
void RoomDraw_InitState();
void Particle_Init();
void Run_Init();
void Sound_PlatformInit();
// The hooks through which lower modules reach the ones above them, installed before anything runs.
void InstallModuleHooks();
void InitBuiltinVariables();
void Path_ResetState();
void HighScore_Init();
void Camera_RegisterBuiltins();

// ---- the game data (finding, reading and preparing the data file) ---------------------------------------------
// Sets where the game file is ("-game", or "data.win" beside the program); empty: the embedded data only.
void Loader_SetGameFile(const char* path);
// Finds and reads the game data (embedded, else the game file). False when there is no game at all.
bool Loader_LoadGame();
// The header pre-scan ("Get Resolution"): header facts and the registration of every builtin family.
bool Loader_PreScan();
// Reads every chunk; false when the game cannot be loaded.
bool Loader_ReadChunks();
// The preparation steps (extensions, constants, scripts, timelines, objects, rooms, sounds).
bool Loader_Prepare();
// Header facts: the window's default size, the project name, whether the debugger is disabled, the speed.
int Loader_DefaultWidth();
int Loader_DefaultHeight();
const char* Loader_ProjectName();
// True when the game keeps its save area under the roaming application-data folder.
bool Loader_RoamingSaveArea();
bool Loader_DebuggerDisabled();
// The header's facts scripts read: game_id, game_display_name and debug_mode (1 while bit 0 of the header's first
// word is clear). A game installed in memory keeps the defaults.
void Loader_SetHeaderVariables();
void Loader_Free();
// A game built in memory instead of read from a data file (test runners): called at the chunk-reading step.
typedef bool (*TGameInstaller)();
void Loader_SetGameInstaller(TGameInstaller f);
// Applies the "Windows" section of an options file (null: nothing): texture creation on demand, the alternate
// synchronisation and the sleep margin, each unless a switch already decided it.
void Options_ApplyWindowsSection(const IniFile* ini);

// ---- start-up steps -----------------------------------------------------------------------------------------
void IO_Init();
void VM_Init();
// Lists the sound card's outputs on a thread of their own while the start goes on, for the preparation of the
// sounds to open one (nothing when sound is off).
void Sound_ListOutputsAhead();

// ---- builtin families (registration order) --------------------------------------------------------------------
void HighScore_RegisterBuiltins();
void Function_Math_Register();
void Function_Graphics_Register();
void Action_RegisterBuiltins();
void File_RegisterBuiltins();
void Resource_RegisterBuiltins();
void Function_Interaction_Register();
void Draw3D_RegisterBuiltins();
void Particle_RegisterBuiltins();
void Function_Misc_Register();
void Function_Data_Structures_Register();
void Audio_RegisterBuiltins();
void Physics_RegisterBuiltins();
void Gamepad_RegisterBuiltins();
void Buffer_RegisterBuiltins();
void VertexBuffer_RegisterBuiltins();
void Network_RegisterBuiltins();
void Shader_RegisterBuiltins();
void VertexFormat_RegisterBuiltins();
void Steam_RegisterBuiltins();
void InitPushFunctions();
void QuonFunctions_Register();
void PlatformStubs_Register();
void Layer_RegisterBuiltins();
// Registers the grid and vertex-writer builtins again in their checked or unchecked form.
void ReleaseModeChanged(bool release);

// ---- shut-down (in order, with GR_Texture_FreeAll, GR_D3D_Shutdown and Window_Destroy of the run) ---------------
void Gesture_Shutdown();
void VM_FreeAllObjects();
void DataStructures_FreeAll();
void GC_ResetGenerations();
void Extras_Shutdown();
void Network_CloseAllSockets();
void Steam_Shutdown();
void HighScore_SaveIfChanged();
void Code_Constant_Free();
void Code_Function_Free();
void MotionGrid_FreeAll();
void Room_FreeAll();
void Instances_FreeAll();
void GR_EmbeddedTextures_Free();
void Object_FreeAll();
void Particle_FreeAll();
void Sprite_Shutdown();
void VertexFormat_FreeAll();
void DebugOverlay_ReportFPS();
void Background_Shutdown();
void Script_Free();
void ClearBuiltinVariables();
void Font_Shutdown();
void File_CloseAll();
void TimeLine_Shutdown();
void FreeLoadedGame();
void Sound_Shutdown();
void Profiler_Release();
void VM_ShutdownHook();
void Buffer_FreeAll();
// Run before the shut-down: input recording closed, sound platform stopped, profiler dump written.
void IO_StopRecording();
// Running transfers stopped and every asynchronous request destroyed undelivered.
void Async_EndAll();
void Sound_PlatformStop();
void Profiler_WriteDump();

} // namespace Subsystem
