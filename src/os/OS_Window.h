// The operating system's window, input events, clipboard, cursors, message boxes and key states, over SDL2.
// Events are turned into window messages in the engine's own terms (virtual-key codes, character messages,
// mouse buttons 1 left, 2 right, 3 middle, wheel deltas in notches of 120); nothing above this layer sees SDL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace pwin {

enum MessageType : int {
    MSG_NONE = 0,
    MSG_KEYDOWN,     // vk, repeat, extended, sys (Alt held or F10)
    MSG_KEYUP,       // vk, extended, sys
    MSG_CHAR,        // ch: one UTF-16 unit
    MSG_MOUSEMOVE,   // x, y (client pixels)
    MSG_BUTTONDOWN,  // button, x, y
    MSG_BUTTONUP,    // button, x, y
    MSG_WHEEL,       // delta (+120 a notch away from the user)
    MSG_SETFOCUS,
    MSG_KILLFOCUS,
    MSG_ACTIVATEAPP, // active
    MSG_ACTIVATE,    // active (false: another application takes over)
    MSG_CLOSE,
    MSG_SIZE,        // sizeType (0 restored, 1 minimised, 2 maximised), width, height
    MSG_DEVICECHANGE,
    MSG_QUIT,
};

struct Message {
    int type = MSG_NONE;
    int vk = 0;
    bool repeat = false;
    bool extended = false;
    bool sys = false;
    int button = 0;
    int x = 0, y = 0;
    int delta = 0;
    int sizeType = 0;
    int width = 0, height = 0;
    uint16_t ch = 0;
    bool active = false;
};

// The virtual-key code of an SDL scancode (0 when it has none); *extended is set for the right-hand Ctrl and
// Alt, the navigation block and the keypad's Enter and divide keys.
int ScancodeToVirtualKey(int scancode, bool* extended);
// Turns one SDL event into window messages (appended to out). A key-down also gives the character messages
// SDL does not send: Backspace 8, Tab 9, Enter 13, Escape 27, Ctrl+letter 1-26 (each repeat too).
void TranslateEvent(const SDL_Event& e, std::vector<Message>& out);

// ---- video and the window ----
// True when SDL's video is running (it is started on demand; false when there is no display at all).
bool VideoAvailable();
// Why the video subsystem could not start, once VideoAvailable has said no.
const char* VideoError();
// True for a real display (not SDL's dummy or offscreen driver).
bool HasRealDisplay();
struct WindowStyle {
    bool resizable = false;
    bool borderless = false;
    bool fullscreen = false;
};
SDL_Window* CreateWindow(const char* title, int clientW, int clientH, const WindowStyle& style);
void DestroyWindow(SDL_Window* w);
void SetWindowTitle(SDL_Window* w, const char* utf8);
// The window's icon from size x size pixels 0xAARRGGBB, rows top down; false when it cannot be set.
bool SetWindowIcon(SDL_Window* w, const uint32_t* pixels, int size);
bool GetClientSize(SDL_Window* w, int* width, int* height);
bool GetClientPosition(SDL_Window* w, int* x, int* y);
void SetClientPosition(SDL_Window* w, int x, int y);
void SetMinMaxSize(SDL_Window* w, int minW, int minH, int maxW, int maxH);
bool HasInputFocus(SDL_Window* w);
void ShowWindow(SDL_Window* w);
// Puts the window above the others and asks for the input focus.
void RaiseWindow(SDL_Window* w);
// The window CreateWindow made last, while it exists; null otherwise.
SDL_Window* ProgramWindow();
// Gives the keyboard back to the program's window (ProgramWindow) once a box or a dialog program's window in front
// of it has closed: without a window manager nobody else does, and the window would take no key until one came.
// Nothing happens without a real display, or while the window is hidden or minimised. Main thread only.
void GiveFocusBack();
// Screen (desktop) size of the display the window is on, or of the first display.
bool GetScreenSize(SDL_Window* w, int* width, int* height);
// Height of a window's title bar and frame (0 when the window manager does not say).
void GetFrameExtents(SDL_Window* w, int* top, int* left);
float GetDpiX();
float GetDpiY();

// Polls every waiting event into messages. Returns false when there is no video.
bool PollMessages(std::vector<Message>& out);
// Sleeps until the monotonic clock (Platform_MonotonicMicroseconds) reaches the deadline, on the main thread
// between two polls. Where the window system's connection can be watched (X11) and the program has been quiet a
// while, the sleep watches it: when the deadline passes with nothing arrived, nothing waiting in the connection's
// or SDL's queues and no request sent since the last poll, the next PollMessages finds nothing without asking
// SDL (whose full poll reads the connection and the device monitor each time). Input that arrives during the
// wait is polled when the deadline comes, as after a plain sleep. With a gamepad open every poll is SDL's full
// one, and otherwise every sixteenth at least.
void WaitForMessagesUntil(int64_t deadline);
// No event has come from the window system for a while (the time after which the wait above watches the
// connection).
bool InputQuiet();
// Sleeps until the window system sends anything or the monotonic clock reaches the deadline, whichever comes
// first; true when it slept so. What the program sent since the last poll (a frame shown) is sent out first, and
// what the server sent back read. False at once where that cannot be told: no X11 connection watched, a gamepad
// open (its events do not come through the connection), or events already waiting to be polled.
bool WaitForEventUntil(int64_t deadline);

// ---- mouse and cursor ----
void CaptureMouse(bool on);
void GetGlobalMouse(int* x, int* y);
void WarpMouseInWindow(SDL_Window* w, int x, int y);
// System cursors by table entry: 0 arrow, 1 none, 2 cross, 3 I-beam, 4 size NE-SW, 5 size N-S, 6 size NW-SE,
// 7 size W-E, 8 up arrow, 9 wait, 10 hand, 11 no, 12 app starting, 13 help, 14 size all.
void SetSystemCursor(int entry);
void FreeCursors();

// ---- keys ----
// Whether a virtual key is held at this moment (SDL's keyboard state); covers the keys SDL tracks.
bool KeyHeldNow(int vk);
bool NumLockOn();
// Synthesises a key press or release that arrives with the next poll as a key message.
void PushKeyEvent(int vk, bool down);

// ---- clipboard ----
struct ClipboardBackend {
    virtual ~ClipboardBackend() = default;
    virtual bool HasText() = 0;
    virtual std::string GetText() = 0;
    virtual void SetText(const std::string& utf8) = 0; // empty: the clipboard is emptied
};
// Installs a clipboard (tests install a fake); null restores the system clipboard. Returns the previous one.
ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend);
ClipboardBackend& Clipboard();

// ---- message boxes ----
// Shows a modal message box (SDL's, else the one drawn here); returns the index of the button pressed. Without a
// display, or when neither box can be shown, the title and text are printed to the console and the default button
// is the answer. A box closed from its title bar (or with Escape) answers the default button, or kBoxClosed when
// the caller takes only a button as an answer (closeIsDefault false).
constexpr int kBoxClosed = -2;
int MessageBox(const char* title, const char* text, const std::vector<std::string>& buttons, int defaultButton,
               bool warning, bool closeIsDefault = true);
typedef int (*TMessageBoxHook)(const char* title, const char* text, const std::vector<std::string>& buttons,
                               int defaultButton);
// Tests install a scripted answer; null restores the real one.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);
// Text drawn in the program's own font: one coverage byte per pixel (0 paper, 255 ink), rows top to bottom.
struct TextPicture {
    int width = 0, height = 0, lineHeight = 0;
    std::vector<uint8_t> ink;
};
// Draws text (lines broken at '\n', and wherever a line would pass maxWidth) into a picture; false when it cannot.
typedef bool (*TTextPainter)(const std::string& text, int maxWidth, TextPicture* picture);
// SDL's message box needs a font of the X server's, which a bare X server may lack; the box is then drawn here, its
// text by the painter the graphics layer installs. Returns the one installed before.
TTextPainter SetTextPainter(TTextPainter painter);
// The box drawn here, in a window of its own: the button chosen (Enter or Space the highlighted one, Tab and the
// arrow keys move the highlight, Escape or closing the window the default, or kBoxClosed without closeIsDefault),
// -1 when it cannot be shown.
int DrawnMessageBox(const char* title, const char* text, const std::vector<std::string>& buttons, int defaultButton,
                    bool closeIsDefault = true);

// A report in a window of its own: the text (lines broken at '\n', CR LF counting as one break) in a read-only
// area with a scroll bar, the buttons in a row below it, those marked `right` laid from the right-hand edge. The
// text scrolls with the mouse wheel, the scroll bar (thumb dragged, or the track clicked a page at a time) and the
// Up, Down, Page Up, Page Down, Home and End keys; Tab moves the highlight between the buttons and Enter or Space
// presses it. `press` is called with each button pressed and may change the text; the box ends when it answers
// true. Closing the window from its title bar, and Escape, do nothing. Returns the button that ended the box;
// -1 when it cannot be shown (no display, or no text painter), and the text is then printed to the console. A
// message box hook (tests) answers in the window's place: kBoxClosed from it stands for a close, which is no answer.
struct ReportButton {
    std::string label;
    bool right = false;
};
typedef bool (*TReportPress)(void* context, int button, std::string* text);
int ReportBox(const char* title, const std::string& text, const std::vector<ReportButton>& buttons, TReportPress press,
              void* context);
// The box drawn in a window; -1 when it cannot be shown.
int DrawnReportBox(const char* title, const std::string& text, const std::vector<ReportButton>& buttons,
                   TReportPress press, void* context);

} // namespace pwin
