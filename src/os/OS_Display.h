// The displays and the window's size and place on them, over SDL2: the display half of the window layer.
// Display indices count from 0; every call is harmless without video (it then reports nothing).
#pragma once
#include <string>

struct SDL_Window;

namespace pwin {

// True when the video layer is running; unlike VideoAvailable it never starts it.
bool VideoRunning();
// Stops the video layer (the main window is destroyed first).
void StopVideo();
// The video driver's name ("" without video).
std::string VideoDriverName();

struct DisplayMode {
    int width = 0, height = 0;
    int depth = 0;   // bits per pixel; modes of 3 or 4 bytes a pixel count as 32
    int refresh = 0; // Hz, 0 when the display does not say
};
// Displays the running video layer knows (0 without video).
int DisplayCount();
std::string DisplayName(int display);
// The display's rectangle on the desktop; false when unknown.
bool DisplayBounds(int display, int* x, int* y, int* width, int* height);
bool DesktopMode(int display, DisplayMode* mode);
int DisplayModeCount(int display);
bool GetDisplayMode(int display, int index, DisplayMode* mode);
// The display the window is on (0 when unknown or without a window).
int WindowDisplay(SDL_Window* w);
// Gives the window's fullscreen form the display's mode of that index; false when refused.
bool SetWindowDisplayMode(SDL_Window* w, int display, int index);

// Fullscreen on the desktop's own mode, or back to a window.
void SetFullscreen(SDL_Window* w, bool on);
void SetClientSize(SDL_Window* w, int width, int height);
// Puts the window in the middle of its display.
void CentreWindow(SDL_Window* w);
// The frame's thickness on each side (0 when the window manager does not say).
void GetBorders(SDL_Window* w, int* top, int* left, int* bottom, int* right);
// Moves the mouse pointer to a desktop position.
void WarpMouseGlobal(int x, int y);
// Lets the window system act on what was asked of it (shows, moves) without reading input.
void PumpEvents();
// A plain information box over the window; false when none could be shown.
bool ShowInformation(SDL_Window* w, const char* text);

} // namespace pwin
