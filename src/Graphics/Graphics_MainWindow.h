// The main window's options and window-wide values, shared by the window's geometry (Graphics/Graphics_Window.cpp)
// and its message handling (IO/IO_MainWindow.cpp).
#pragma once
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
