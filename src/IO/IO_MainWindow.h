// The main window: its creation and destruction, its message handling (the only place where keyboard, mouse,
// focus, size and device-change messages enter the system) and the message pump. The handling writes only the
// message side of the input state; the next step merges it into what scripts see.
#pragma once
#include "os/OS_Window.h"
#include <cstdint>

struct SDL_Window;

// Game options the window reads (the data-file loader fills them in before the window is created).
struct MainWindowOptions {
    uint32_t infoFlags = 0;      // 0x1 fullscreen, 0x10 keep aspect, 0x20 show cursor, 0x40 sizeable, 0x4000 borderless
    bool showCursorOption = true; // options flag 0x10
    bool allowFullscreenKey = false; // options flag 0x200
    bool returnGamePending = false;  // started by a game change that names a game to return to
    const char* displayName = "";
};
void Platform_SetWindowOptions(const MainWindowOptions& options);
const MainWindowOptions& Platform_GetWindowOptions();

// Window-wide values (main thread only).
struct MainWindowState {
    SDL_Window* window = nullptr;
    bool focus = true;
    bool sizing = false;
    bool skipNextSize = true;
    bool windowChanged = false; // read and cleared by the display code
    int captureCount = 0;
    int cursorEntry = 0;         // the system cursor shown over the client area (1: none)
    bool resizable = false, borderless = false, startFullscreen = false;
    int gameWidth = 0, gameHeight = 0; // the size the window was made for, then each new application surface's
    // The client size, the windowed size to return to, the pending display size and its countdown (10 after a
    // resize, 1 after a fullscreen switch) are the display code's (g_GR).
    bool quitPosted = false;
    bool pauseEvent = false;
};
extern MainWindowState g_MainWindow;

// Fits a client size to the screen: too wide shrinks the width (and, with keep-aspect, the height in
// proportion); then too tall for the screen less the frame allowance shrinks the height (and the width).
void Platform_FitWindowSize(int w, int h, int screenW, int screenH, int allowance, bool keepAspect, int* outW,
                            int* outH);
// Creates the main window for the game's default client size; no window (and a console line) on failure.
void Platform_CreateMainWindow(int width, int height);
void Platform_DestroyMainWindow();
SDL_Window* Platform_GetMainWindow();
// Handles one window message.
void Platform_WindowProc(const pwin::Message& msg);
// Runs every waiting window message through Platform_WindowProc (main thread).
void Platform_ProcessMessages();
// True once the window was closed or the system asked the program to quit; the flag is then cleared.
bool Platform_TakeQuit();
bool Platform_WindowHasFocus();
// Flags that the next frame reports a pause event: the frame step takes the flag (once per frame) and
// os_is_paused answers 1 for that frame.
void Platform_RegisterPauseEvent();
// True once after a pause event was registered; the flag is then cleared.
bool Platform_TakePauseEvent();
// Ends the current game after the frame (the runner installs it; Alt+F4 in a game with a return game).
void Platform_SetGameEndRequest(void (*f)());
// Left and right Shift (and any other key) held at this moment.
bool Platform_KeyHeldNow(int vk);
// A synthesised key press or release: it reaches the window's message handling with the next pump, like a key
// typed on the keyboard.
void Platform_PostKey(int vk, bool down);
// True while a quit is posted and not yet taken.
bool Platform_QuitPending();
