// The entry points through which the frame, the frame step and the run's own start-up and shut-down steps reach the
// subsystems around the engine core: graphics, input and the window, audio, layers and cameras, particles, paths
// and timelines, physics, the debugger and profiler, game saves. What the frame asks of the modules above it (the
// player builtins' step, the store, extensions) goes through Run/Run_Program.h; the program's own start-up and
// shut-down steps (module initialisation, the game data, the builtin families) are in Runner/Runner_Subsystems.h.
//
// Every entry point the run calls lives here, in one place. Each forwards to its subsystem once that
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

// ---- module initialisation --------------------------------------------------------------------------------------
void GR_Draw_Init();

// ---- start-up steps -----------------------------------------------------------------------------------------
void ErrorForm_Create();
// Creates the main window; false when it cannot be made. Without a display the program runs windowless.
bool Window_Create(int width, int height);
// Starts the graphics device on the main window for the game's default client size (1024 x 768 for a size of 0 or
// less), with the loaded header's info flags and the command line's device switches; false stops start-up.
struct GraphicsSwitches {
    bool software = false; // "-software"
    bool intel = false;    // "-intel"
    bool vanilla = false;  // "-vanillaGFX"
    bool compressTextures = false; // "-compresstextures"
};
bool Graphics_Start(int width, int height, const GraphicsSwitches& switches = {});
// Whether the splash is the program's own image (the game's header says so).
void Splash_UseBuiltin(bool on);
void Particle_CreateTextures();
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
// While a deferred display reset counts down: the window takes the size the game asked for at once.
void GR_D3D_RefitWindow();
void GR_D3D_ResetDisplay();
void Start_Frame();
void End_Frame(bool present);
void IO_EndFrame();
// Frames in a row presented without anything new to show.
int32_t GR_FramesShownUnchanged();
// No event has come from the window system for a while, and no mouse button is held.
bool InputQuiet();
// Sleeps for at most the microseconds given, ending as soon as the window system sends anything; false at once
// (nothing slept) where the window's connection cannot be watched.
bool WaitForWindowEvent(int64_t microseconds);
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
// The legacy joysticks: the presence word (bit 0 joystick 1, bit 1 joystick 2, bit 16 look for them again), looking
// for them, and one joystick's position (0 to 65535 on each axis) and button mask; false when it does not answer.
uint32_t Joystick_Presence();
void Joystick_Detect();
bool Joystick_ReadPosition(int id, uint32_t* x, uint32_t* y, uint32_t* buttons);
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
bool Camera_ViewArea(int32_t cameraId, double corners[4][2], int32_t rect[4]);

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
// The start-up step that opens the debugger server ("-debugger PORT") and, for "-debuggerwait", holds the game for
// it (a server that cannot listen holds nothing).
void Debug_InitRemoteInterface();
// Whether a debugger connection is awaited before the game starts.
bool DebuggerExpected();

// ---- errors -----------------------------------------------------------------------------------------------
void GR_D3D_LeaveFullscreen();
// The modal error dialog; true when the user chose to abort.
bool ErrorDialog_Show(const char* text, bool canIgnore);
bool Debug_IsConnected();
void Debug_SendText(const char* text);
void Debug_WaitWhilePaused();
// A message box with the window caption as title (skipped without a display).
void Platform_ShowMessage(const char* text);

// ---- shut-down ------------------------------------------------------------------------------------------------
void GR_Texture_FreeAll();
void GR_D3D_Shutdown();
void Window_Destroy();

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
