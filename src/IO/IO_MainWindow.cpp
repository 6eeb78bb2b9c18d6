#include "IO/IO_MainWindow.h"
#include "Base/Base_Console.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Display.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Main.h"
#include "Support/Support_Various.h"
#include <cstdio>
#include <vector>

namespace {
void (*g_gameEnd)() = nullptr;

void CursorPoll(int* x, int* y) { pwin::GetGlobalMouse(x, y); }

void Console(const char* text) { g_MainConsole.Output("%s", text); }
} // namespace

std::vector<uint32_t> Platform_ProgramIcon() {
    // A rounded dark tile holding a 4 x 4 grid of pixels in two blues, two of them being painted orange.
    const int n = kProgramIconSize;
    std::vector<uint32_t> px((size_t)n * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Corners cut on a radius of 4 pixels.
            int cx = x < 4 ? 4 - x : x > n - 5 ? x - (n - 5) : 0, cy = y < 4 ? 4 - y : y > n - 5 ? y - (n - 5) : 0;
            if (cx * cx + cy * cy > 16) continue;
            bool edge = x == 0 || y == 0 || x == n - 1 || y == n - 1 || cx * cx + cy * cy > 9;
            uint32_t c = edge ? 0xFF1E222Au : 0xFF2E3440u;
            int gx = x - 3, gy = y - 3; // the grid: 4 cells of 5 pixels 2 apart, from (3, 3) to (28, 28)
            if (gx >= 0 && gy >= 0 && gx < 26 && gy < 26 && gx % 7 < 5 && gy % 7 < 5) {
                int i = gx / 7, j = gy / 7;
                c = (i + j) % 2 ? 0xFF88C0D0u : 0xFF5E81ACu;
                if ((i == 2 && j == 1) || (i == 1 && j == 2)) c = 0xFFD08770u;
            }
            px[(size_t)y * n + x] = c;
        }
    return px;
}

void Platform_SetGameEndRequest(void (*f)()) { g_gameEnd = f; }
bool Platform_KeyHeldNow(int vk) { return pwin::KeyHeldNow(vk); }

void Platform_FitWindowSize(int w, int h, int screenW, int screenH, int allowance, bool keepAspect, int* outW,
                            int* outH) {
    if (screenW > 0 && screenW < w) {
        if (keepAspect) h = (int)((float)h * ((float)screenW / (float)w));
        w = screenW;
    }
    int avail = screenH - allowance;
    if (screenH > 0 && avail < h) {
        if (keepAspect) w = (int)((float)w * ((float)avail / (float)h));
        h = avail;
    }
    *outW = w;
    *outH = h;
}

void Platform_CreateMainWindow(int width, int height) {
    MainWindowState& s = g_MainWindow;
    Gamepad_CreatePads();
    uint32_t info = Platform_GetWindowOptions().infoFlags;
    bool keepAspect = info & 0x10, borderless = info & 0x4000;
    s.startFullscreen = info & 0x1;
    int screenW = 0, screenH = 0;
    pwin::GetScreenSize(nullptr, &screenW, &screenH);
    int allowance = borderless ? 0 : 32; // title bar and two frame edges of a typical window manager
    int w = width, h = height;
    Platform_FitWindowSize(width, height, screenW, screenH, allowance, keepAspect, &w, &h);
    g_GR.clientWidth = w;
    g_GR.clientHeight = h;
    s.gameWidth = width;
    s.gameHeight = height;
    s.resizable = (info & 0x40) && !borderless;
    s.borderless = borderless;
    g_GR.windowedWidth = w;
    g_GR.windowedHeight = h;
    if (s.startFullscreen) {
        g_GR.windowedWidth = width;
        g_GR.windowedHeight = height;
    }
    pwin::WindowStyle style;
    style.resizable = s.resizable;
    style.borderless = borderless;
    style.fullscreen = s.startFullscreen;
    s.window = pwin::CreateWindow("", w, h, style);
    if (!s.window) {
        Console("Failed to create mainwindow\n");
        Gamepad_Init();
        return;
    }
    GR_Window_SetCaption(Platform_GetWindowOptions().displayName);
    std::vector<uint32_t> icon = Platform_ProgramIcon();
    if (!pwin::SetWindowIcon(s.window, icon.data(), kProgramIconSize)) Console("Unable to load icon\n");
    bool show = (info & 0x20) && Platform_GetWindowOptions().showCursorOption;
    s.cursorEntry = show ? 0 : 1;
    GR_Window_SetCursorCode(show ? 0 : -1);
    pwin::SetSystemCursor(s.cursorEntry);
    IO_SetKeyStatePoll(Platform_KeyHeldNow);
    IO_SetCursorPoll(CursorPoll);
    Gamepad_Init();
}

void Platform_DestroyMainWindow() {
    pwin::FreeCursors();
    pwin::DestroyWindow(g_MainWindow.window);
    g_MainWindow.window = nullptr;
}

SDL_Window* Platform_GetMainWindow() { return g_MainWindow.window; }

bool Platform_WindowHasFocus() { return g_MainWindow.window && pwin::HasInputFocus(g_MainWindow.window); }

void Platform_RegisterPauseEvent() { g_MainWindow.pauseEvent = true; }

bool Platform_TakePauseEvent() {
    bool p = g_MainWindow.pauseEvent;
    g_MainWindow.pauseEvent = false;
    return p;
}

bool Platform_TakeQuit() {
    bool q = g_MainWindow.quitPosted;
    g_MainWindow.quitPosted = false;
    return q;
}

static void KeyDown(const pwin::Message& m) {
    int vk = m.vk;
    if (vk == 18) {
        IO_OnKeyDown(18, m.repeat);
        IO_OnKeyDown(m.extended ? 165 : 164, m.repeat);
        return;
    }
    if (vk == 17) {
        IO_OnKeyDown(17, m.repeat);
        IO_OnKeyDown(m.extended ? 163 : 162, m.repeat);
        return;
    }
    if (vk == 16) {
        IO_OnKeyDown(16, m.repeat);
        return;
    }
    if (m.sys && vk == 115) {
        if (Platform_GetWindowOptions().returnGamePending) {
            if (g_gameEnd) g_gameEnd();
            IO_OnKeyDown(115, m.repeat);
        } else {
            // Alt+F4 closes the window, which asks the game to end; the key is not recorded.
            g_MainWindow.quitPosted = true;
        }
        return;
    }
    if (m.sys && vk == 13 && !m.repeat && Platform_GetWindowOptions().allowFullscreenKey)
        GR_Window_SetFullscreen(!GR_Window_GetFullscreen());
    IO_OnKeyDown(vk, m.repeat);
}

static void KeyUp(const pwin::Message& m) {
    if (m.vk == 18) {
        IO_OnKeyUp(18);
        IO_OnKeyUp(m.extended ? 165 : 164);
    } else if (m.vk == 17) {
        IO_OnKeyUp(17);
        IO_OnKeyUp(m.extended ? 163 : 162);
    } else {
        IO_OnKeyUp(m.vk);
    }
}

void Platform_WindowProc(const pwin::Message& m) {
    MainWindowState& s = g_MainWindow;
    switch (m.type) {
    case pwin::MSG_QUIT:
    case pwin::MSG_CLOSE:
        s.quitPosted = true;
        break;
    case pwin::MSG_SIZE:
        if (s.sizing || GR_Window_GetFullscreen()) break;
        if (m.sizeType != 0 && m.sizeType != 2) break;
        // The report of the size the window was made with is not a change. Only that one is skipped: a window
        // system that sends no such report (X11 through SDL sends none) would otherwise lose the user's first
        // resize, and the old back buffer would be shown stretched over the new window.
        if (s.skipNextSize) {
            s.skipNextSize = false;
            if (m.width == g_GR.backBufferWidth && m.height == g_GR.backBufferHeight) break;
        }
        s.windowChanged = true;
        // The game's own request waiting for the display reset is the latest word on the size: a report arriving
        // meanwhile tells of a size from before it (a new minimum growing the window, say, whose report comes
        // only after the game has asked for its size).
        if (g_GR.sizeRequested) break;
        if (m.width != 0 && m.height != 0) {
            g_GR.pendingWidth = m.width;
            g_GR.pendingHeight = m.height;
        } else {
            g_GR.pendingWidth = g_GR.pendingHeight = -1;
        }
        // The user sized the window where it stands: the display reset that follows the size keeps its place. It
        // comes at the start of the next frame, before its step, so that the first frame drawn after the change is
        // drawn at the new size: a reset some frames later would show the old back buffer stretched over the
        // window meanwhile, and a program at rest draws no frame for a long while.
        g_GR.noCentre = true;
        g_GR.displayResetCountdown = 1;
        break;
    case pwin::MSG_ACTIVATE:
        if (!m.active) Platform_RegisterPauseEvent();
        break;
    case pwin::MSG_SETFOCUS:
        s.focus = true;
        break;
    case pwin::MSG_KILLFOCUS:
        s.focus = false;
        break;
    case pwin::MSG_ACTIVATEAPP:
        IO_Clear();
        s.focus = m.active;
        if (!m.active && s.captureCount > 0) {
            // The held buttons were just forgotten; so is the capture they held.
            s.captureCount = 0;
            pwin::CaptureMouse(false);
        }
        break;
    case pwin::MSG_KEYDOWN:
        KeyDown(m);
        break;
    case pwin::MSG_KEYUP:
        KeyUp(m);
        break;
    case pwin::MSG_CHAR:
        IO_OnChar(m.ch);
        break;
    case pwin::MSG_MOUSEMOVE:
        IO_OnMouseMove((int16_t)m.x, (int16_t)m.y);
        break;
    case pwin::MSG_BUTTONDOWN:
        if (++s.captureCount == 1) pwin::CaptureMouse(true);
        // Both coordinates are signed: a press or release left of or above the window (the pointer captured by a
        // held button) lies at a negative place, not far to the right.
        IO_OnMouseDown(m.button, (int16_t)m.x, (int16_t)m.y);
        break;
    case pwin::MSG_BUTTONUP:
        if (--s.captureCount <= 0) {
            s.captureCount = 0;
            pwin::CaptureMouse(false);
        }
        IO_OnMouseUp(m.button, (int16_t)m.x, (int16_t)m.y);
        break;
    case pwin::MSG_WHEEL:
        if (m.delta > 0) IO_OnWheelUp();
        else if (m.delta < 0) IO_OnWheelDown();
        break;
    case pwin::MSG_DEVICECHANGE:
        Joystick_CheckAgain();
        Gamepad_Rescan();
        break;
    default:
        break;
    }
}

namespace {
std::vector<pwin::Message> g_posted;
}

void Platform_PostKey(int vk, bool down) {
    pwin::Message m;
    m.type = down ? pwin::MSG_KEYDOWN : pwin::MSG_KEYUP;
    m.vk = vk & 0xFF;
    g_posted.push_back(m);
}

bool Platform_QuitPending() { return g_MainWindow.quitPosted; }

void Platform_ProcessMessages() {
    if (!Support_IsMainThread()) return;
    static std::vector<pwin::Message> messages;
    messages.clear();
    messages.swap(g_posted);
    pwin::PollMessages(messages);
    for (const pwin::Message& m : messages) Platform_WindowProc(m);
}
