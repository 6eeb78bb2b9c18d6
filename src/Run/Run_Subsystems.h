// The entry points through which start-up, the frame, the frame step and shut-down reach the subsystems around
// the engine core: graphics, input and the window, audio, layers and cameras, particles, paths and timelines,
// physics, networking and extensions, the debugger and profiler, game saves and the builtin families.
//
// Every entry point the runner calls lives here, in one place. Each forwards to its subsystem once that
// subsystem exists; until then its body is empty (or gives the neutral answer noted beside it). The list of
// those still empty is kept in Subsystem_EmptyEntryPoints (), so that it can be printed and checked.
#pragma once
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include <cstdint>

class CInstance;
class CGameRoom;

class IniFile;

namespace Subsystem {

// ---- clock and waits --------------------------------------------------------------------------------------
void Timer_Init();
// Microseconds since Timer_Init.
int64_t Timer_GetMicroseconds();
// Waits d microseconds: all but a short final spin on the system's timer, pumping the window messages.
void Thread_SleepMicroseconds(int64_t d);
// Pumps the window messages once, as the end of a wait does (the pump Timer_Init installs).
void PumpMessages();

// ---- module initialisation (start-up order) -----------------------------------------------------------------
void GR_EmbeddedTextures_Register();
void CRC32_InitTable();
void File_InitTempDirectory();
void GR_Draw_Init();
void Code_Constant_Init();
void Window_InitState();
void Particle_Init();
void Run_Init();
void Sound_PlatformInit();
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
bool Loader_DebuggerDisabled();
void Loader_Free();

// A game built in memory instead of read from a data file (test runners): called at the chunk-reading step.
typedef bool (*TGameInstaller)();
void Loader_SetGameInstaller(TGameInstaller f);
// Applies the "Windows" section of an options file (null: nothing): texture creation on demand, the alternate
// synchronisation and the sleep margin, each unless a switch already decided it.
void Options_ApplyWindowsSection(const IniFile* ini);

// ---- start-up steps -----------------------------------------------------------------------------------------
void ErrorForm_Create();
// Creates the main window; false when it cannot be made. Without a display the program runs windowless.
bool Window_Create(int width, int height);
// Starts the graphics device on the main window; false stops start-up.
bool Graphics_Start();
void IO_Init();
void Particle_CreateTextures();
void VM_Init();
void ScoreForm_Create();
// Splash image: whether one is available, and one frame of it (-1 releases it).
bool Splash_Exists();
void Splash_DrawFrame(int frame);
bool GR_Texture_GetInterpolation();
void GR_Texture_SetInterpolation(bool on);
void GR_Draw_Clear(uint32_t colour);
// The draw colour (a colour as scripts give it: blue, green, red from the high byte down).
void GR_Draw_SetColour(uint32_t colour);

// ---- the frame --------------------------------------------------------------------------------------------
void Profiler_FrameBegin();
void Profiler_FrameEnd();
void SoundTick();
// The deferred display reset that the window and display code ask for: frames to go, 0 when none is due.
int32_t GR_DisplayResetCountdown();
void GR_SetDisplayResetCountdown(int32_t frames);
void GR_D3D_CheckDevice();
void GR_D3D_ResetDisplay();
void Start_Frame();
void End_Frame(bool present);
void IO_EndFrame();
void Debug_Tick();
void Gamepad_PostDiscovered();
// True when automatic drawing is on (the room is drawn and presented each frame).
bool AutomaticDrawing();

// ---- the frame step -----------------------------------------------------------------------------------------
void RenderState_ReapplyAll();
void GameSave_PerformQueuedLoad();
void IO_Update();
void Extras_Tick();
// True when the option to freeze on focus loss is on and the main window is not active.
bool FrozenByFocusLoss();
void Network_SocketsTick();
void StoreStats();
void Keyboard_HandleEvents();
void HandleMouse();
// Physics world step of the room; false when the room has no physics world (then the engine moves instances).
bool PhysicsWorldUpdate(CGameRoom* room, double rate, bool anyOnPath);
void Extras_PendingCallbacks();
void Http_ReapWorkers();
// The asynchronous results: runs the walk of the request list (events of finished requests).
void Async_ProcessRequests();
void HandleCollision();
void ParticleSystem_UpdateAll();
void DrawRoom();
void AnimateLayers(CGameRoom* room);
// Timelines: moment count, time of a moment, running a moment for an instance. Count 0 without timelines.
int32_t TimeLine_MomentCount(int32_t timeline);
double TimeLine_MomentTime(int32_t timeline, int32_t moment);
void TimeLine_PerformMoment(CInstance* inst, int32_t timeline, int32_t moment);
// The first moment at or after a position (the count when none) and the last at or before it (-1 when none).
int32_t TimeLine_FirstAtOrAfter(int32_t timeline, double position);
int32_t TimeLine_LastAtOrBefore(int32_t timeline, double position);
// What tells one timeline from any other made before or after it; 0 when the index names none.
uint64_t TimeLine_Identity(int32_t timeline);
// Cameras: the rectangle a view's camera sees (false without a camera).
bool Camera_ViewRect(int32_t cameraId, int32_t out[4]);

// ---- games and rooms ----------------------------------------------------------------------------------------
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();
void GR_Window_SetCursor(int code);
void Audio_StopAll();
void Text_ResetState();
void RenderState_SetDefaults();
void IO_Clear();
void IO_ClearVirtualKeys();
void ParticleEffects_Clear();
void Camera_BeginRoom();
void Camera_EndRoom();
void Layer_SetupRoom(CGameRoom* room);
void Particle_PlaceLayerSystems();
void Particle_DetachLayerSystems();
void Room_FitWindowToViews();
void Room_SetWindowRoomFacts();
void Layer_PlaceInstance(CGameRoom* room, CInstance* inst);
void Layer_RemoveInstance(CGameRoom* room, CInstance* inst);
void Layer_ReleaseRoomElements(CGameRoom* room);
void Debug_AddEventTag(int kind, const char* text);
// Carries out a queued or requested game load (room change -300).
void GameSave_LoadFile();
void Profiler_Start();
// Whether a debugger connection is awaited before the game starts.
bool DebuggerExpected();

// ---- errors -----------------------------------------------------------------------------------------------
void GR_D3D_LeaveFullscreen();
// The modal error dialog; true when the user chose to abort.
bool ErrorDialog_Run(const char* text, bool canIgnore);
bool Debug_IsConnected();
void Debug_SendText(const char* text);
void Debug_WaitWhilePaused();
// A message box with the window caption as title (skipped without a display).
void Platform_ShowMessage(const char* text);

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

// ---- shut-down (in order) -------------------------------------------------------------------------------------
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
void GR_Texture_FreeAll();
void Script_Free();
void ClearBuiltinVariables();
void Font_Shutdown();
void File_CloseAll();
void TimeLine_Shutdown();
void FreeLoadedGame();
void Sound_Shutdown();
void Profiler_Release();
void GR_D3D_Shutdown();
void Window_Destroy();
void VM_ShutdownHook();
void Buffer_FreeAll();
// Run before the shut-down: input recording closed, sound platform stopped, profiler dump written.
void IO_StopRecording();
// Running transfers stopped and every asynchronous request destroyed undelivered.
void Async_EndAll();
void Sound_PlatformStop();
void Profiler_WriteDump();

// ---- motion, motion planning, layers and game saves behind the instance builtins -------------------------------
// Moves the instance in the direction until it touches (contact) or leaves (outside) another instance, at most
// maxDistance pixels (-1: no limit); all: every instance, else solid ones only.
void Motion_MoveContact(CInstance* inst, double direction, double maxDistance, bool all);
void Motion_MoveOutside(CInstance* inst, double direction, double maxDistance, bool all);
void Motion_MoveBounce(bool advanced, CInstance* inst, bool all);
// One step towards a goal, and a whole path to it; true when the goal is reached (or the path found).
bool Motion_LinearStep(CInstance* inst, double x, double y, double step, int32_t target, bool checkAll);
bool Motion_PotentialStep(CInstance* inst, double x, double y, double step, int32_t target, bool checkAll);
bool Motion_LinearPath(CInstance* inst, int32_t path, double x, double y, double step, int32_t target, bool checkAll);
bool Motion_PotentialPath(CInstance* inst, int32_t path, double x, double y, double step, double factor,
                          int32_t target, bool checkAll);
void Motion_SetPotentialSettings(double maxRotation, double rotationStep, double ahead, bool onTheSpot);
bool Path_Exists(int32_t path);
// Motion-planning grids: one entry for every mp_grid builtin (name without the "mp_grid_" prefix), with the
// builtin's arguments; the result cell is written by the grid module.
void MotionGrid_Call(const char* operation, CInstance* self, int argc, void* args, void* result);
// Layers by name and by id in the current room (-1 / false when there is none).
int32_t Layer_FindByName(const char* name);
bool Layer_Exists(int32_t id);
CInstance* Layer_CreateInstance(float x, float y, int32_t layer, int32_t object);
// Game saves: to and from a file (a load is carried out at the end of the frame) and a buffer.
void GameSave_RequestLoad(const char* fileName);
void GameSave_SaveToFile(const char* fileName);
void GameSave_SaveToBuffer(int32_t buffer);
void GameSave_QueueLoad(int32_t buffer);

// Names of the entry points whose subsystem is not built yet (a null-terminated list).
const char* const* EmptyEntryPoints();

} // namespace Subsystem
