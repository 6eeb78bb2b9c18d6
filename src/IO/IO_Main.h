// The keyboard and mouse state of the whole system. It is kept twice: the message side is written by the main
// window's message handling whenever input arrives; the live side is what builtins, builtin variables and
// input events read. IO_StartStep merges the message side into the live side once per step, so the live side
// stays fixed for the whole step. The same start of step plays back or records the live state and turns
// touches on on-screen virtual buttons into key or mouse-button edges.
//
// Entry points of the frame loop (in the order the program calls them):
//   Platform_CreateMainWindow (IO/IO_MainWindow.h)   start-up, before graphics
//   IO_Init                                                       start-up, after graphics
//   Platform_ProcessMessages (IO/IO_MainWindow.h)     the message pump, any time on the main thread
//   IO_CopyTouchBlock, then IO_StartStep                          each frame / each step, before the events
//   HandleKeyboard, HandleMouse (Run/Run_InputEvents.h)           event passes of the step
//   IO_Shutdown, Platform_DestroyMainWindow                       shut-down
#pragma once
#include <cstdint>
#include <cstdio>

class IniFile;

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_DEVICE_COUNT = 10;
constexpr int IO_KEYSTRING_UNITS = 1025; // 1024 units and a terminator
constexpr int IO_TOUCH_RECORDS = 128;
constexpr int IO_RECORD_FRAME_SIZE = 3034;
constexpr int IO_VIRTUAL_BUTTONS = 128;

struct IO_DeviceMouse {
    int32_t x = 0, y = 0;
    int32_t button = 0;     // mouse_button
    int32_t lastButton = 0; // mouse_lastbutton
    uint8_t down[3] = {}, pressed[3] = {}, released[3] = {};
    uint8_t wheelUp = 0, wheelDown = 0;
};

struct IO_LiveSide {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t currentKey;
    int32_t lastKey;
    uint16_t lastChar;
    uint16_t keyString[IO_KEYSTRING_UNITS];
    IO_DeviceMouse mouse[IO_DEVICE_COUNT];
    int32_t cursorX, cursorY;
};

struct IO_MessageSide {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t currentKey;
    int32_t previousKey;
    int32_t lastKey;
    uint16_t lastChar;
    uint16_t keyString[IO_KEYSTRING_UNITS];
    IO_DeviceMouse mouse; // device 0 only
    // A button released before its press reached a step: the release is handed on at the merge after it.
    uint8_t deferredRelease[3];
    // A key released after a press (of any key or button) that no step has seen yet: the release is handed on at
    // the merge after that step, so a quick chord such as Ctrl+Z typed during a long step reaches a step whole.
    uint8_t deferredKeyRelease[IO_KEY_COUNT];
    uint8_t unseenPress; // a key or button went down since the last merge
};

struct IO_InputState {
    IO_LiveSide live;
    IO_MessageSide msg;
    int32_t keyStringCount; // shared by both sides
};
extern IO_InputState g_IO;

// One 20-byte touch record: flags (bit 31 while down), x, y, two further words.
struct TouchRecord {
    uint32_t flags;
    int32_t x, y;
    int32_t word3, word4;
};
static_assert(sizeof(TouchRecord) == 20, "touch records are 20 bytes");
// The block the message side writes (record 0 for the left button) and the copy a frame reads.
extern TouchRecord g_TouchWritten[IO_TOUCH_RECORDS];
extern TouchRecord g_TouchRead[IO_TOUCH_RECORDS];
// Copies the written touch block into the frame's copy (the frame loop calls it once per frame).
void IO_CopyTouchBlock();

// ---- life cycle -----------------------------------------------------------------------------------------------
// Recording ("-record FILE") and playback ("-playback FILE"): set before IO_Init.
void IO_SetRecordFile(const char* fileName);
void IO_SetPlaybackFile(const char* fileName);
bool IO_IsRecording();
bool IO_IsPlayingBack();
void IO_Init();
void IO_StartStep();
void IO_Shutdown();
// Closes a recording or playback file (before shut-down).
void IO_StopRecording();
void IO_Clear();

// ---- message side (the main window's message handling only) ----------------------------------------------------
void IO_OnKeyDown(int vk, bool repeat);
void IO_OnKeyUp(int vk);
void IO_OnChar(uint16_t c);
void IO_OnMouseDown(int button, int x, int y);
void IO_OnMouseUp(int button, int x, int y);
void IO_OnMouseMove(int x, int y);
void IO_OnWheelUp();
void IO_OnWheelDown();

// Polls whether a key is held at this moment (left and right Shift at each merge). The main window installs
// the operating system's answer; tests install their own. Null: never held.
typedef bool (*TKeyStatePoll)(int vk);
TKeyStatePoll IO_SetKeyStatePoll(TKeyStatePoll poll);
// The screen position of the cursor at each merge (for recordings). Null: (0, 0).
typedef void (*TCursorPoll)(int* x, int* y);
TCursorPoll IO_SetCursorPoll(TCursorPoll poll);

// ---- live side -------------------------------------------------------------------------------------------------
bool IO_KeyDown(int k);
bool IO_KeyPressed(int k);
bool IO_KeyReleased(int k);
// Any key from `from` up is down, pressed or released.
bool IO_AnyKeyState(int from);
// Some key is down (which 0), pressed (1) or released (2) in this step: what vk_anykey asks of each.
bool IO_AnyKey(int which);
void IO_ClearKey(int k);
void IO_ClearAllKeys();
int IO_GetCurrentKey();
void IO_SetCurrentKey(int k);
int IO_GetLastKey();
void IO_SetLastKey(int k);
int IO_GetLastChar();
void IO_SetLastChar(int c);
// The live keyboard string as UTF-8 (valid until the next call).
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* utf8);
int IO_GetMouseButton(int device);
int IO_GetMouseLastButton(int device);
void IO_SetMouseButton(int button, int device);
void IO_SetMouseLastButton(int button, int device);
bool IO_MouseButtonDown(int button, int device);
// A mouse button is held: down as the window last told, or as the steps still see it (its release not yet taken).
bool IO_MouseHeld();
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
void IO_ClearMouseButton(int button, int device);
int IO_GetDeviceMouseRawX(int device);
int IO_GetDeviceMouseRawY(int device);
// Installs the devices' raw mouse positions as the window's source (Graphics/Graphics_Window.h; the runtime's
// start-up calls it).
void IO_InstallWindowMouse();
int IO_MapKey(int k);
void IO_SetKeyMap(int k, int v);
void IO_ResetKeyMap();

// The message-side last key and last button (the waiting builtins poll them).
int IO_MessageLastKey();
int IO_MessageLastButton();
void IO_SetMessageLastButton(int b);

// The keyboard check of compiled code: key 0 none down, 1 any down, 2-255 that key.
bool IO_KeyboardCheck(int key);
// Mouse-button tests: code 0 none, 1-3 that button, -1 any; device 0-9.
bool IO_CheckMouseButton(int code, int device);
bool IO_CheckMouseButtonPressed(int code, int device);
bool IO_CheckMouseButtonReleased(int code, int device);

// ---- recording -------------------------------------------------------------------------------------------------
// The 3034-byte frame of the live side, and reading one back into it.
void IO_EncodeFrame(uint8_t out[IO_RECORD_FRAME_SIZE]);
void IO_DecodeFrame(const uint8_t in[IO_RECORD_FRAME_SIZE]);

// ---- virtual buttons -------------------------------------------------------------------------------------------
struct VirtualButton {
    uint16_t flags; // bit 0 in use, bit 1 shown
    uint16_t id;
    int32_t x, y, x2, y2, w, h, u, v;
    int32_t key;
    int32_t mouseButton;
};
VirtualButton* IO_VirtualButtons(); // the table of 128, null before IO_Init
// Whether a button of the table may be shown: whatever sets a button's bit 1 notes it here, and only a new or
// emptied table forgets it. The frame's end looks through the table for buttons to draw only while it is set.
void IO_VirtualButtons_NoteShown();
bool IO_VirtualButtons_MayBeShown();
void IO_LoadVirtualButtons(const IniFile* ini);
VirtualButton* IO_VirtualButton_FindFree();
void IO_VirtualButton_Delete(int index);
void IO_VirtualButton_DeleteAll();
void IO_VirtualButtons_Update();
// Window point to GUI point for the virtual-button pass (the GUI layer installs its transform; null: identity).
typedef void (*TWindowToGui)(float x, float y, float* gx, float* gy);
void IO_SetWindowToGui(TWindowToGui f);
// Looks up a builtin constant by name, case ignored (the constant table installs it; null: none known).
typedef bool (*TConstantLookup)(const char* name, double* value);
void IO_SetConstantLookup(TConstantLookup f);
// Saved games: version 851, the record count, then the records (writer and reader of the saved-game buffer).
typedef void (*TSaveWriteInt)(void* ctx, int type, int32_t value);
typedef bool (*TSaveReadInt)(void* ctx, int type, int32_t* value);
void IO_VirtualButtons_Save(TSaveWriteInt write, void* ctx);
bool IO_VirtualButtons_Load(TSaveReadInt read, void* ctx);

// ---- message pumping -------------------------------------------------------------------------------------------
// Runs the window messages waiting (the builtins that pump call it). The program installs its pump; without one
// the main window's own pump runs.
typedef void (*TPump)();
TPump IO_SetMessagePump(TPump pump);
void IO_PumpMessages();
// Set by the runtime's message pump when it has taken a request to end the program (a closed window, a termination
// signal) and cleared when a run starts: a loop waiting on the pump for input ends on it.
void IO_SetQuitRequested(bool on);
bool IO_QuitRequested();
// Sleeps between polls of the waiting builtins (tests install a fake).
typedef void (*TSleepMs)(int ms);
TSleepMs IO_SetSleep(TSleepMs f);
void IO_Sleep(int ms);

// Registers the input builtin variables' getters and setters with the builtin-variable registry, through the
// registration the variable layer installs at start-up (Variable/Variable_Input.h); nothing without one.
void IO_RegisterVariables();
void IO_SetVariableRegistration(void (*registration)());

// ---- asynchronous events ---------------------------------------------------------------------------------------
// Queues an already finished asynchronous event (a result map id and the event subtype: 63 dialog, 75 system
// event). The asynchronous request list installs its poster; without one the map is destroyed at once.
typedef void (*TAsyncPost)(int mapId, int subtype);
TAsyncPost IO_SetAsyncPoster(TAsyncPost poster);
void IO_PostAsyncEvent(int mapId, int subtype);
