/*
 * Answers questions about the displays and moves, sizes or switches a window by passing each call
 * on to SDL. Queries about displays first ask VideoRunning, so they never start video themselves,
 * and turn SDL's failures into 0, "" or false. Calls on a window do nothing, or report failure,
 * when it is null.
 */
#include "os/OS_Display.h"
#include "os/OS_System.h"
#include <SDL2/SDL.h>

namespace pwin {

namespace {
// The depth comes from the bytes a pixel takes, not its used bits: 2 bytes give 16, while 3 or 4
// give 32.
void Fill(const SDL_DisplayMode& m, DisplayMode* out) {
    int bytes = SDL_BYTESPERPIXEL(m.format);
    out->width = m.w;
    out->height = m.h;
    out->depth = bytes >= 3 ? 32 : bytes * 8;
    out->refresh = m.refresh_rate;
}
} // namespace

bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void ForgetWindowConnection(SDL_Window* w); // OS_WindowWait.cpp

void StopVideo() {
    ForgetWindowConnection(nullptr);
    if (VideoRunning()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string VideoDriverName() {
    const char* d = VideoRunning() ? SDL_GetCurrentVideoDriver() : nullptr;
    return d ? d : "";
}

int DisplayCount() {
    if (!VideoRunning()) return 0;
    int n = SDL_GetNumVideoDisplays();
    return n > 0 ? n : 0;
}

std::string DisplayName(int display) {
    const char* name = VideoRunning() ? SDL_GetDisplayName(display) : nullptr;
    return name ? name : "";
}

// On false the four outputs keep the values they had.
bool DisplayBounds(int display, int* x, int* y, int* width, int* height) {
    SDL_Rect r{0, 0, 0, 0};
    if (!VideoRunning() || SDL_GetDisplayBounds(display, &r) != 0) return false;
    *x = r.x;
    *y = r.y;
    *width = r.w;
    *height = r.h;
    return true;
}

bool DesktopMode(int display, DisplayMode* mode) {
    SDL_DisplayMode m;
    if (!VideoRunning() || SDL_GetDesktopDisplayMode(display, &m) != 0) return false;
    Fill(m, mode);
    return true;
}

int DisplayModeCount(int display) {
    if (!VideoRunning()) return 0;
    int n = SDL_GetNumDisplayModes(display);
    return n > 0 ? n : 0;
}

bool GetDisplayMode(int display, int index, DisplayMode* mode) {
    SDL_DisplayMode m;
    if (!VideoRunning() || SDL_GetDisplayMode(display, index, &m) != 0) return false;
    Fill(m, mode);
    return true;
}

// SDL's negative error index becomes 0, so 0 may mean the first display or an unknown one.
int WindowDisplay(SDL_Window* w) {
    int d = w ? SDL_GetWindowDisplayIndex(w) : 0;
    return d > 0 ? d : 0;
}

// SDL uses this mode only in exclusive fullscreen; the desktop fullscreen that SetFullscreen asks
// for keeps the desktop's mode.
bool SetWindowDisplayMode(SDL_Window* w, int display, int index) {
    SDL_DisplayMode m;
    if (!w || SDL_GetDisplayMode(display, index, &m) != 0) return false;
    return SDL_SetWindowDisplayMode(w, &m) == 0;
}

void SetFullscreen(SDL_Window* w, bool on) {
    if (w) SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SetClientSize(SDL_Window* w, int width, int height) {
    if (w) SDL_SetWindowSize(w, width, height);
}

void CentreWindow(SDL_Window* w) {
    if (w) SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void GetBorders(SDL_Window* w, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    // The outputs are zeroed above, so a null window still leaves them defined.
    if (w) SDL_GetWindowBordersSize(w, top, left, bottom, right);
}

void WarpMouseGlobal(int x, int y) {
    if (VideoRunning()) SDL_WarpMouseGlobal(x, y);
}

void PumpEvents() {
    if (VideoRunning()) SDL_PumpEvents();
}

bool ShowInformation(SDL_Window* w, const char* text) {
    Platform_System::WaitingOnUser waiting;
    // Without a window no box is tried and the answer is false; a null text shows an empty box.
    return w && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "", text ? text : "", nullptr) == 0;
}

} // namespace pwin
