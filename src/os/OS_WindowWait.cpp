// The wait between two polls of the window's events: a sleep that watches the window system's connection, so
// that a quiet program need not ask SDL for events that are not there. Kept apart from OS_Window.cpp because the
// X11 headers define names (Window, Cursor, KeyPress ...) that clash with the rest of the window layer.
#include "os/OS_Threads.h"
#include "os/OS_Window.h"
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <ctime>

namespace pwin {

namespace {
// How long after the last event every poll is a full one (a burst of input, an input method's answer and SDL's
// delayed focus changes all come within it), and how many waits pass at most between two full polls (gamepads
// plugged in, the screen saver, SDL's own timed work: a ninth of a second at 144 steps a second, twice that while
// a room at rest runs its steps two a wake).
constexpr int64_t kQuietAfter = 100000;
constexpr int32_t kFullPollEvery = 16;

struct ConnectionWatch {
    uint32_t windowId = 0;           // the window whose connection is watched (the last one made)
    Display* display = nullptr;      // its connection, asked for once when the window was made (null: not X11)
    unsigned long requestAtPoll = 0; // the connection's request number after the last full poll
    int32_t waitsSinceFullPoll = 0;
    int64_t lastEvent = 0;
    bool skipNextPoll = false; // the last wait ended with nothing arrived
    // The X library's XEventsQueued, from the library SDL loaded for the connection (null: not found).
    int (*eventsQueued)(Display*, int) = nullptr;
} g_watch;

// The X connection of a window, or null (not X11).
Display* ConnectionOf(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// The X connection of the watched window, or null (no window, not X11, video stopped): a window keeps its
// connection for its whole life, and the watch ends before the window or the video goes, so it is not asked again
// at every wait.
Display* WatchedDisplay() { return g_watch.display; }

// Nothing waits to be polled: no event in the connection's queue (read there by a reply to a request) or in
// SDL's, and no request sent since the last full poll (its reply may have brought events along, and only a full
// poll sends out what is still buffered).
bool NothingQueued(Display* d) {
    return QLength(d) == 0 && NextRequest(d) == g_watch.requestAtPoll && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
} // namespace

void WatchWindowConnection(SDL_Window* w) {
    g_watch = ConnectionWatch{};
    g_watch.windowId = w ? SDL_GetWindowID(w) : 0;
    g_watch.display = w ? ConnectionOf(w) : nullptr;
    if (g_watch.display) {
        // Only found where SDL has the library loaded already: the handle is never closed, as SDL's is not.
        if (void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
            g_watch.eventsQueued = reinterpret_cast<int (*)(Display*, int)>(dlsym(lib, "XEventsQueued"));
    }
}

void ForgetWindowConnection(SDL_Window* w) {
    if (!w || (g_watch.windowId && SDL_GetWindowID(w) == g_watch.windowId)) g_watch = ConnectionWatch{};
}

void WaitForMessagesUntil(int64_t deadline) {
    g_watch.skipNextPoll = false;
    Display* d = WatchedDisplay();
    const int64_t now = Platform_MonotonicMicroseconds();
    bool watch = d && now - g_watch.lastEvent >= kQuietAfter && ++g_watch.waitsSinceFullPoll < kFullPollEvery &&
                 !(SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) && NothingQueued(d);
    if (!watch) {
        Platform_SleepUntilMicroseconds(deadline);
        return;
    }
    const int64_t left = deadline > now ? deadline - now : 0;
    timespec ts{(time_t)(left / 1000000), (long)(left % 1000000) * 1000};
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    int ready = ppoll(&p, 1, &ts, nullptr);
    if (ready == 0) {
        g_watch.skipNextPoll = true;
        return;
    }
    // Something arrived (or a signal came): the step still starts when it is due, and the poll then takes it all.
    Platform_SleepUntilMicroseconds(deadline);
}

bool WaitForEventUntil(int64_t deadline) {
    Display* d = WatchedDisplay();
    if (!d || (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0)) return false;
    // Nothing received waits unread. Requests sent since the last full poll (a frame shown) are sent out now, and
    // whatever the server has sent so far read: the wait goes on only when no event came with it. (Else the frame
    // after each one shown would wait a step's time only to poll, and would be drawn again.)
    if (QLength(d) != 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return false;
    if (NextRequest(d) != g_watch.requestAtPoll && (!g_watch.eventsQueued || g_watch.eventsQueued(d, QueuedAfterFlush) != 0))
        return false;
    const int64_t now = Platform_MonotonicMicroseconds();
    const int64_t left = deadline > now ? deadline - now : 0;
    timespec ts{(time_t)(left / 1000000), (long)(left % 1000000) * 1000};
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ppoll(&p, 1, &ts, nullptr);
    // Whatever woke the wait, the next poll is a full one.
    g_watch.skipNextPoll = false;
    g_watch.waitsSinceFullPoll = 0;
    return true;
}

bool InputQuiet() { return Platform_MonotonicMicroseconds() - g_watch.lastEvent >= kQuietAfter; }

bool PollMayBeSkipped() {
    if (!g_watch.skipNextPoll) return false;
    g_watch.skipNextPoll = false;
    Display* d = WatchedDisplay();
    return d && NothingQueued(d);
}

void NoteFullPoll(bool anyEvent) {
    g_watch.waitsSinceFullPoll = 0;
    if (anyEvent) g_watch.lastEvent = Platform_MonotonicMicroseconds();
    if (Display* d = WatchedDisplay()) g_watch.requestAtPoll = NextRequest(d);
}

} // namespace pwin
