#include "os/OS_Window.h"
#include "os/Render_Device.h"
#include "os/OS_SdlStart.h"
#include "os/OS_System.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pwin {

// The watch on the window system's connection (OS_WindowWait.cpp): the window whose connection is watched, whether
// the poll after a quiet wait may be left out, and a full poll's end.
void WatchWindowConnection(SDL_Window* w);
// The X server's clipboard read in full, parts and all (OS_ClipboardX11.cpp): 1 with its text, 0 when it holds no
// text or its owner did not send all of it, -1 when it is not for this reader (not X11, or this program owns it).
int ReadX11Clipboard(std::string* text);
// Ends the watch of w's connection (of any window's for null) before w is destroyed or the video stops.
void ForgetWindowConnection(SDL_Window* w);
bool PollMayBeSkipped();
void NoteFullPoll(bool anyEvent);

namespace {

struct KeyEntry {
    int scancode;
    int vk;
    bool extended;
};

const KeyEntry kKeys[] = {
    {SDL_SCANCODE_RETURN, 13, false}, {SDL_SCANCODE_ESCAPE, 27, false}, {SDL_SCANCODE_BACKSPACE, 8, false},
    {SDL_SCANCODE_TAB, 9, false}, {SDL_SCANCODE_SPACE, 32, false}, {SDL_SCANCODE_MINUS, 189, false},
    {SDL_SCANCODE_EQUALS, 187, false}, {SDL_SCANCODE_LEFTBRACKET, 219, false},
    {SDL_SCANCODE_RIGHTBRACKET, 221, false}, {SDL_SCANCODE_BACKSLASH, 220, false},
    {SDL_SCANCODE_NONUSHASH, 220, false}, {SDL_SCANCODE_SEMICOLON, 186, false},
    {SDL_SCANCODE_APOSTROPHE, 222, false}, {SDL_SCANCODE_GRAVE, 192, false}, {SDL_SCANCODE_COMMA, 188, false},
    {SDL_SCANCODE_PERIOD, 190, false}, {SDL_SCANCODE_SLASH, 191, false}, {SDL_SCANCODE_CAPSLOCK, 20, false},
    {SDL_SCANCODE_PRINTSCREEN, 44, true}, {SDL_SCANCODE_SCROLLLOCK, 145, false}, {SDL_SCANCODE_PAUSE, 19, false},
    {SDL_SCANCODE_INSERT, 45, true}, {SDL_SCANCODE_HOME, 36, true}, {SDL_SCANCODE_PAGEUP, 33, true},
    {SDL_SCANCODE_DELETE, 46, true}, {SDL_SCANCODE_END, 35, true}, {SDL_SCANCODE_PAGEDOWN, 34, true},
    {SDL_SCANCODE_RIGHT, 39, true}, {SDL_SCANCODE_LEFT, 37, true}, {SDL_SCANCODE_DOWN, 40, true},
    {SDL_SCANCODE_UP, 38, true}, {SDL_SCANCODE_NUMLOCKCLEAR, 144, true}, {SDL_SCANCODE_KP_DIVIDE, 111, true},
    {SDL_SCANCODE_KP_MULTIPLY, 106, false}, {SDL_SCANCODE_KP_MINUS, 109, false},
    {SDL_SCANCODE_KP_PLUS, 107, false}, {SDL_SCANCODE_KP_ENTER, 13, true}, {SDL_SCANCODE_KP_0, 96, false},
    {SDL_SCANCODE_KP_PERIOD, 110, false}, {SDL_SCANCODE_NONUSBACKSLASH, 226, false},
    {SDL_SCANCODE_APPLICATION, 93, true}, {SDL_SCANCODE_LCTRL, 17, false}, {SDL_SCANCODE_LSHIFT, 16, false},
    {SDL_SCANCODE_LALT, 18, false}, {SDL_SCANCODE_LGUI, 91, true}, {SDL_SCANCODE_RCTRL, 17, true},
    {SDL_SCANCODE_RSHIFT, 16, false}, {SDL_SCANCODE_RALT, 18, true}, {SDL_SCANCODE_RGUI, 92, true},
};

ClipboardBackend* g_clipboard = nullptr;
TMessageBoxHook g_boxHook = nullptr;
SDL_Cursor* g_cursors[15] = {};
bool g_cursorTried[15] = {};
// The cursor entry last shown (-1 hidden), -2 before any: a game that sets its cursor at every step sends the
// window system nothing while it stays the same.
int g_cursorShown = -2;

// The SDL scancode of a virtual key (the first in the table), for key states and synthesised keys.
int VirtualKeyToScancode(int vk) {
    if (vk >= 65 && vk <= 90) return SDL_SCANCODE_A + (vk - 65);
    if (vk >= 49 && vk <= 57) return SDL_SCANCODE_1 + (vk - 49);
    if (vk == 48) return SDL_SCANCODE_0;
    if (vk >= 112 && vk <= 123) return SDL_SCANCODE_F1 + (vk - 112);
    if (vk >= 124 && vk <= 135) return SDL_SCANCODE_F13 + (vk - 124);
    if (vk >= 97 && vk <= 105) return SDL_SCANCODE_KP_1 + (vk - 97);
    switch (vk) {
    case 160: return SDL_SCANCODE_LSHIFT;
    case 161: return SDL_SCANCODE_RSHIFT;
    case 162: return SDL_SCANCODE_LCTRL;
    case 163: return SDL_SCANCODE_RCTRL;
    case 164: return SDL_SCANCODE_LALT;
    case 165: return SDL_SCANCODE_RALT;
    default: break;
    }
    for (const KeyEntry& k : kKeys)
        if (k.vk == vk) return k.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

void AppendUtf8AsUnits(const char* text, std::vector<Message>& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c;
        int n;
        if (*p < 0x80) { c = *p; n = 1; }
        else if ((*p & 0xE0) == 0xC0) { c = *p & 0x1F; n = 2; }
        else if ((*p & 0xF0) == 0xE0) { c = *p & 0x0F; n = 3; }
        else if ((*p & 0xF8) == 0xF0) { c = *p & 0x07; n = 4; }
        else { ++p; continue; }
        int i = 1;
        for (; i < n && (p[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (p[i] & 0x3F);
        p += i;
        if (i < n) continue;
        if (c < 32 || c == 127) continue;
        Message m;
        m.type = MSG_CHAR;
        if (c > 0xFFFF) {
            c -= 0x10000;
            m.ch = (uint16_t)(0xD800 + (c >> 10));
            out.push_back(m);
            m.ch = (uint16_t)(0xDC00 + (c & 0x3FF));
            out.push_back(m);
        } else {
            m.ch = (uint16_t)c;
            out.push_back(m);
        }
    }
}

bool CtrlOnly(uint16_t mod) { return (mod & KMOD_CTRL) && !(mod & KMOD_ALT); }
bool AltOnly(uint16_t mod) { return (mod & KMOD_ALT) && !(mod & KMOD_CTRL); }

class SystemClipboard : public ClipboardBackend {
public:
    bool HasText() override {
        if (!VideoAvailable()) return false;
        std::string t;
        int read = ReadX11Clipboard(&t);
        return read >= 0 ? !t.empty() : SDL_HasClipboardText() == SDL_TRUE;
    }
    std::string GetText() override {
        if (!VideoAvailable()) return std::string();
        std::string whole;
        if (ReadX11Clipboard(&whole) >= 0) return whole;
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }
    void SetText(const std::string& utf8) override {
        if (VideoAvailable()) SDL_SetClipboardText(utf8.c_str());
    }
};
SystemClipboard g_systemClipboard;

} // namespace

int ScancodeToVirtualKey(int sc, bool* extended) {
    if (extended) *extended = false;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 65 + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return 49 + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return 48;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 112 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 124 + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 97 + (sc - SDL_SCANCODE_KP_1);
    for (const KeyEntry& k : kKeys) {
        if (k.scancode == sc) {
            if (extended) *extended = k.extended;
            return k.vk;
        }
    }
    return 0;
}

void TranslateEvent(const SDL_Event& e, std::vector<Message>& out) {
    Message m;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool ext = false;
        int vk = ScancodeToVirtualKey(e.key.keysym.scancode, &ext);
        if (!vk) return;
        uint16_t mod = e.key.keysym.mod;
        m.type = e.type == SDL_KEYDOWN ? MSG_KEYDOWN : MSG_KEYUP;
        m.vk = vk;
        m.extended = ext;
        m.repeat = e.key.repeat != 0;
        // Keys typed with Alt (and F10) arrive as system keys; Alt itself is one too.
        m.sys = AltOnly(mod) || vk == 121 || (vk == 18 && !(mod & KMOD_CTRL));
        out.push_back(m);
        if (e.type != SDL_KEYDOWN || m.sys) return;
        int c = 0;
        bool ctrl = CtrlOnly(mod);
        switch (vk) {
        case 8: c = ctrl ? 127 : 8; break;
        case 9: c = ctrl ? 0 : 9; break;
        case 13: c = ctrl ? 10 : 13; break;
        case 27: c = 27; break;
        default:
            if (ctrl && vk >= 65 && vk <= 90) c = vk - 64;
            break;
        }
        if (c) {
            Message ch;
            ch.type = MSG_CHAR;
            ch.ch = (uint16_t)c;
            out.push_back(ch);
        }
        return;
    }
    case SDL_TEXTINPUT: {
        // Ctrl+key and Alt+key produce no typed text (the key-down gave the control character).
        uint16_t mod = SDL_GetModState();
        if (CtrlOnly(mod) || AltOnly(mod)) return;
        AppendUtf8AsUnits(e.text.text, out);
        return;
    }
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) return;
        m.type = MSG_MOUSEMOVE;
        m.x = e.motion.x;
        m.y = e.motion.y;
        out.push_back(m);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) return;
        int b = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2
                : e.button.button == SDL_BUTTON_MIDDLE ? 3 : 0;
        if (!b) return;
        m.type = e.type == SDL_MOUSEBUTTONDOWN ? MSG_BUTTONDOWN : MSG_BUTTONUP;
        m.button = b;
        m.x = e.button.x;
        m.y = e.button.y;
        out.push_back(m);
        return;
    }
    case SDL_MOUSEWHEEL: {
        int y = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (!y) return;
        m.type = MSG_WHEEL;
        m.delta = y * 120;
        out.push_back(m);
        return;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m.type = MSG_SETFOCUS;
            out.push_back(m);
            m.type = MSG_ACTIVATEAPP;
            m.active = true;
            out.push_back(m);
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m.type = MSG_ACTIVATE;
            m.active = false;
            out.push_back(m);
            m.type = MSG_KILLFOCUS;
            out.push_back(m);
            m.type = MSG_ACTIVATEAPP;
            out.push_back(m);
            return;
        case SDL_WINDOWEVENT_CLOSE:
            m.type = MSG_CLOSE;
            out.push_back(m);
            return;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The window lost its picture or shows it anew: the next frame is presented even if unchanged.
            rdev::RequestRepaint();
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            rdev::RequestRepaint();
            m.type = MSG_SIZE;
            m.sizeType = 0;
            m.width = e.window.data1;
            m.height = e.window.data2;
            out.push_back(m);
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
            m.type = MSG_SIZE;
            m.sizeType = 1;
            out.push_back(m);
            return;
        default:
            return;
        }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        m.type = MSG_DEVICECHANGE;
        out.push_back(m);
        return;
    case SDL_QUIT:
        m.type = MSG_QUIT;
        out.push_back(m);
        return;
    default:
        return;
    }
}

// ---- video and the window ------------------------------------------------------------------------------------

namespace {
// The pointer's place before the window system has reported a motion. SDL answers 0,0 until its first motion
// event, which would put the pointer on the window's top-left corner (over whatever is drawn there) wherever it
// really is. Until a motion arrives, the place is asked of the window system when the window is made and each
// time it is shown, moved or resized: the pointer on the desktop less the window's place, outside the window
// when the pointer is outside it (a pointer that enters brings its own motion). A display whose window system
// cannot say where the pointer is puts it just outside the window; SDL's dummy and offscreen drivers have no
// pointer at all, and the place is left to what the program is told.
struct UnmovedPointer {
    uint32_t windowId = 0; // the window no motion has come for yet; 0 once one has
    bool ask = false;      // the place is reported at the end of the next poll
} g_unmoved;

void NotePointerEvent(const SDL_Event& e) {
    if (!g_unmoved.windowId) return;
    if (e.type == SDL_MOUSEMOTION && e.motion.which != SDL_TOUCH_MOUSEID) {
        g_unmoved = UnmovedPointer{};
        return;
    }
    if (e.type != SDL_WINDOWEVENT || e.window.windowID != g_unmoved.windowId) return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        g_unmoved.ask = true;
        break;
    default:
        break;
    }
}

void ReportUnmovedPointer(std::vector<Message>& out) {
    if (!g_unmoved.windowId || !g_unmoved.ask) return;
    g_unmoved.ask = false;
    SDL_Window* w = SDL_GetWindowFromID(g_unmoved.windowId);
    if (!w) {
        g_unmoved = UnmovedPointer{};
        return;
    }
    Message m;
    m.type = MSG_MOUSEMOVE;
    m.x = m.y = -1;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(w, &wx, &wy);
        m.x = gx - wx;
        m.y = gy - wy;
    }
    out.push_back(m);
}

// Set once a named display has been asked for its few seconds without answering: the game has said it runs without a
// window, and the many later questions (the mouse, the clipboard, the screen size) must not wait again. The display's
// own answer is kept for VideoError.
bool g_videoGaveUp = false;
std::string g_videoGaveUpWhy;
}  // namespace

bool VideoAvailable() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (g_videoGaveUp) return false;
    if (psdl::StartSubsystem(SDL_INIT_VIDEO)) return true;
    // A display that is named but does not answer at once (a server still starting, or one slow under load) is
    // asked again for a few seconds before the game gives up its window.
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wl && *wl)) return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        SDL_Delay(100);
        if (psdl::StartSubsystem(SDL_INIT_VIDEO)) return true;
    }
    g_videoGaveUp = true;
    g_videoGaveUpWhy = SDL_GetError();
    return false;
}

const char* VideoError() { return g_videoGaveUp ? g_videoGaveUpWhy.c_str() : SDL_GetError(); }

bool HasRealDisplay() {
    if (!VideoAvailable()) return false;
    const char* d = SDL_GetCurrentVideoDriver();
    return d && std::strcmp(d, "dummy") != 0 && std::strcmp(d, "offscreen") != 0;
}

namespace {
uint32_t g_programWindowId = 0; // the window CreateWindow made last (0: none)
} // namespace

SDL_Window* ProgramWindow() { return g_programWindowId ? SDL_GetWindowFromID(g_programWindowId) : nullptr; }

void GiveFocusBack() {
    SDL_Window* w = ProgramWindow();
    if (!w || !HasRealDisplay() || (SDL_GetWindowFlags(w) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return;
    SDL_RaiseWindow(w);
    SDL_SetWindowInputFocus(w);
}

SDL_Window* CreateWindow(const char* title, int w, int h, const WindowStyle& style) {
    if (!VideoAvailable()) return nullptr;
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (style.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (style.borderless || style.fullscreen) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* win = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       w > 0 ? w : 1, h > 0 ? h : 1, flags);
    if (win) {
        WatchWindowConnection(win);
        g_programWindowId = SDL_GetWindowID(win);
    }
    g_cursorShown = -2; // a new window shows whatever is set next
    if (win && HasRealDisplay()) g_unmoved = UnmovedPointer{SDL_GetWindowID(win), true};
    return win;
}

void DestroyWindow(SDL_Window* w) {
    if (!w) return;
    if (SDL_GetWindowID(w) == g_programWindowId) g_programWindowId = 0;
    ForgetWindowConnection(w);
    SDL_DestroyWindow(w);
}
void SetWindowTitle(SDL_Window* w, const char* utf8) {
    if (w) SDL_SetWindowTitle(w, utf8 ? utf8 : "");
}
bool SetWindowIcon(SDL_Window* w, const uint32_t* pixels, int size) {
    if (!w || !pixels || size <= 0) return false;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), size, size, 32, size * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return false;
    SDL_SetWindowIcon(w, icon); // the window keeps its own copy
    SDL_FreeSurface(icon);
    return true;
}
bool GetClientSize(SDL_Window* w, int* width, int* height) {
    if (!w) return false;
    SDL_GetWindowSize(w, width, height);
    return true;
}
bool GetClientPosition(SDL_Window* w, int* x, int* y) {
    if (!w) return false;
    SDL_GetWindowPosition(w, x, y);
    return true;
}
void SetClientPosition(SDL_Window* w, int x, int y) {
    if (w) SDL_SetWindowPosition(w, x, y);
}
void SetMinMaxSize(SDL_Window* w, int minW, int minH, int maxW, int maxH) {
    if (!w) return;
    SDL_SetWindowMinimumSize(w, minW > 0 ? minW : 0, minH > 0 ? minH : 0);
    SDL_SetWindowMaximumSize(w, maxW > 0 ? maxW : 0, maxH > 0 ? maxH : 0);
}
bool HasInputFocus(SDL_Window* w) { return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS); }
void ShowWindow(SDL_Window* w) {
    if (w) SDL_ShowWindow(w);
}

void RaiseWindow(SDL_Window* w) {
    if (w) SDL_RaiseWindow(w);
}

bool GetScreenSize(SDL_Window* w, int* width, int* height) {
    if (!VideoAvailable()) return false;
    int display = w ? SDL_GetWindowDisplayIndex(w) : 0;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &m) != 0) return false;
    *width = m.w;
    *height = m.h;
    return true;
}

void GetFrameExtents(SDL_Window* w, int* top, int* left) {
    *top = *left = 0;
    if (!w) return;
    int t = 0, l = 0, b = 0, r = 0;
    if (SDL_GetWindowBordersSize(w, &t, &l, &b, &r) == 0) {
        *top = t;
        *left = l;
    }
}

static float Dpi(bool horizontal) {
    if (!VideoAvailable()) return 96.0f;
    float d = 0, h = 0, v = 0;
    if (SDL_GetDisplayDPI(0, &d, &h, &v) != 0) return 96.0f;
    float r = horizontal ? h : v;
    return r > 0 ? r : 96.0f;
}
float GetDpiX() { return Dpi(true); }
float GetDpiY() { return Dpi(false); }

namespace {
// A click into the program's window when it does not have the keyboard gives it the keyboard, as a window manager
// would: without one, the keyboard stays wherever it was left (nowhere, once a dialog program's window has gone).
void TakeFocusOnClick(const SDL_Event& e) {
    if (e.type != SDL_MOUSEBUTTONDOWN || e.button.which == SDL_TOUCH_MOUSEID) return;
    SDL_Window* w = ProgramWindow();
    if (w && e.button.windowID == SDL_GetWindowID(w) && !HasInputFocus(w) && HasRealDisplay()) SDL_SetWindowInputFocus(w);
}
} // namespace

bool PollMessages(std::vector<Message>& out) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_WasInit(SDL_INIT_EVENTS)) return false;
    if (PollMayBeSkipped()) return true;
    SDL_Event e;
    bool any = false;
    while (SDL_PollEvent(&e)) {
        TranslateEvent(e, out);
        NotePointerEvent(e);
        TakeFocusOnClick(e);
        any = true;
    }
    ReportUnmovedPointer(out);
    NoteFullPoll(any);
    return true;
}

// ---- mouse and cursor --------------------------------------------------------------------------------------------

void CaptureMouse(bool on) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void GetGlobalMouse(int* x, int* y) {
    *x = *y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(x, y);
}

void WarpMouseInWindow(SDL_Window* w, int x, int y) {
    if (w) SDL_WarpMouseInWindow(w, x, y);
}

void SetSystemCursor(int entry) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (entry == 1 || entry < 0 || entry >= 15) {
        if (g_cursorShown != -1) SDL_ShowCursor(SDL_DISABLE);
        g_cursorShown = -1;
        return;
    }
    if (entry == g_cursorShown) return;
    // Each cursor is loaded from the theme the first time it is shown: loading all of them held up every start.
    if (!g_cursorTried[entry]) {
        static const SDL_SystemCursor kIds[15] = {
            SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR,
            SDL_SYSTEM_CURSOR_IBEAM,   SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
            SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,  SDL_SYSTEM_CURSOR_ARROW,
            SDL_SYSTEM_CURSOR_WAIT,    SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
            SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_SIZEALL};
        g_cursors[entry] = SDL_CreateSystemCursor(kIds[entry]);
        g_cursorTried[entry] = true;
    }
    if (g_cursors[entry]) SDL_SetCursor(g_cursors[entry]);
    SDL_ShowCursor(SDL_ENABLE);
    g_cursorShown = entry;
}

void FreeCursors() {
    for (int i = 0; i < 15; ++i) {
        if (g_cursors[i]) SDL_FreeCursor(g_cursors[i]);
        g_cursors[i] = nullptr;
        g_cursorTried[i] = false;
    }
    g_cursorShown = -2;
}

// ---- keys --------------------------------------------------------------------------------------------------------

bool KeyHeldNow(int vk) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    int sc = VirtualKeyToScancode(vk);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    if (state && sc < n && state[sc]) return true;
    // The generic codes are held while either hand's key is.
    if (vk == 16) return KeyHeldNow(160) || KeyHeldNow(161);
    if (vk == 17) return KeyHeldNow(162) || KeyHeldNow(163);
    if (vk == 18) return KeyHeldNow(164) || KeyHeldNow(165);
    return false;
}

bool NumLockOn() { return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_NUM); }

void PushKeyEvent(int vk, bool down) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = (SDL_Scancode)VirtualKeyToScancode(vk);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    if (e.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return;
    SDL_PushEvent(&e);
}

// ---- clipboard ---------------------------------------------------------------------------------------------------

ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend) {
    ClipboardBackend* old = g_clipboard;
    g_clipboard = backend;
    return old;
}
ClipboardBackend& Clipboard() { return g_clipboard ? *g_clipboard : g_systemClipboard; }

// ---- message boxes -----------------------------------------------------------------------------------------------

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
    TMessageBoxHook old = g_boxHook;
    g_boxHook = hook;
    return old;
}

int MessageBox(const char* title, const char* text, const std::vector<std::string>& buttons, int defaultButton,
               bool warning, bool closeIsDefault) {
    if (g_boxHook) return g_boxHook(title, text, buttons, defaultButton);
    if (HasRealDisplay() && !buttons.empty()) {
        std::vector<SDL_MessageBoxButtonData> data(buttons.size());
        // SDL lays buttons out in reverse on some back ends; the ids carry the index either way.
        for (size_t i = 0; i < buttons.size(); ++i) {
            data[i].flags = (int)i == defaultButton ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            data[i].buttonid = (int)i;
            data[i].text = buttons[i].c_str();
        }
        SDL_MessageBoxData box{};
        box.flags = warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
        box.title = title ? title : "";
        box.message = text ? text : "";
        box.numbuttons = (int)data.size();
        box.buttons = data.data();
        int pressed = -1;
        Platform_System::WaitingOnUser waiting;
        if (SDL_ShowMessageBox(&box, &pressed) == 0) {
            GiveFocusBack();
            return pressed >= 0 ? pressed : closeIsDefault ? defaultButton : kBoxClosed;
        }
        int chosen = DrawnMessageBox(title, text, buttons, defaultButton, closeIsDefault);
        if (chosen >= 0 || chosen == kBoxClosed) return chosen;
    }
    std::printf("%s%s%s\n", title && *title ? title : "", title && *title ? ": " : "", text ? text : "");
    std::fflush(stdout);
    return defaultButton;
}


int ReportBox(const char* title, const std::string& text, const std::vector<ReportButton>& buttons, TReportPress press,
              void* context) {
    if (buttons.empty()) return -1;
    if (g_boxHook) {
        std::vector<std::string> labels;
        for (const ReportButton& b : buttons) labels.push_back(b.label);
        std::string shown = text;
        // A hook that only ever closes the box would hold it for good; a test's script ends long before this.
        for (int guard = 0; guard < 1000; ++guard) {
            int answer = g_boxHook(title, shown.c_str(), labels, 0);
            if (answer == kBoxClosed) continue;
            if (answer < 0 || answer >= (int)buttons.size()) return -1;
            if (press(context, answer, &shown)) return answer;
        }
        return -1;
    }
    if (HasRealDisplay()) {
        Platform_System::WaitingOnUser waiting;
        int chosen = DrawnReportBox(title, text, buttons, press, context);
        if (chosen >= 0) return chosen;
    }
    std::printf("%s%s%s\n", title && *title ? title : "", title && *title ? ": " : "", text.c_str());
    std::fflush(stdout);
    return -1;
}

} // namespace pwin
