// The X server's clipboard read in full. A program that owns the clipboard may send a long text in parts (the
// selection protocol's incremental transfer, which a Tk program uses above 4000 bytes); SDL reads only a text sent
// at once and answers "" for one sent in parts. Here the clipboard is asked for on a connection of its own, with a
// window of its own, and every part is taken until the owner sends the empty one that ends the text. Kept apart
// from OS_Window.cpp because the X11 headers define names (Window, Cursor, KeyPress ...) that clash with the rest
// of the window layer. The X library is the one SDL itself loads, opened by name at the first read.
#include "os/OS_Window.h"
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <chrono>
#include <climits>
#include <dlfcn.h>
#include <poll.h>

namespace pwin {

namespace {
struct XLibrary {
    bool tried = false, ok = false;
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
    Window (*GetSelectionOwner)(Display*, Atom) = nullptr;
    Window (*RootOf)(Display*) = nullptr;
    Window (*CreateSimpleWindow)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*DestroyWindow)(Display*, Window) = nullptr;
    int (*SelectInput)(Display*, Window, long) = nullptr;
    int (*ConvertSelection)(Display*, Atom, Atom, Atom, Window, Time) = nullptr;
    int (*Flush)(Display*) = nullptr;
    int (*Pending)(Display*) = nullptr;
    int (*NextEvent)(Display*, XEvent*) = nullptr;
    int (*GetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                             unsigned char**) = nullptr;
    int (*DeleteProperty)(Display*, Window, Atom) = nullptr;
    int (*Free)(void*) = nullptr;
} g_x;

template <typename F> bool Find(void* lib, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(lib, name));
    return *f != nullptr;
}

bool Loaded() {
    if (g_x.tried) return g_x.ok;
    g_x.tried = true;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    g_x.ok = Find(lib, "XOpenDisplay", &g_x.OpenDisplay) && Find(lib, "XCloseDisplay", &g_x.CloseDisplay) &&
             Find(lib, "XInternAtom", &g_x.InternAtom) && Find(lib, "XGetSelectionOwner", &g_x.GetSelectionOwner) &&
             Find(lib, "XDefaultRootWindow", &g_x.RootOf) &&
             Find(lib, "XCreateSimpleWindow", &g_x.CreateSimpleWindow) && Find(lib, "XDestroyWindow", &g_x.DestroyWindow) &&
             Find(lib, "XSelectInput", &g_x.SelectInput) && Find(lib, "XConvertSelection", &g_x.ConvertSelection) &&
             Find(lib, "XFlush", &g_x.Flush) && Find(lib, "XPending", &g_x.Pending) && Find(lib, "XNextEvent", &g_x.NextEvent) &&
             Find(lib, "XGetWindowProperty", &g_x.GetWindowProperty) && Find(lib, "XDeleteProperty", &g_x.DeleteProperty) &&
             Find(lib, "XFree", &g_x.Free);
    return g_x.ok;
}

// The X connection SDL's windows live on, or null (no window, not X11).
Display* SdlConnection() {
    SDL_Window* w = SDL_GetKeyboardFocus();
    if (!w) w = SDL_GetMouseFocus();
    if (!w) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// How long the owner may stay silent before an answer or a part of the text: the common toolkit figure. A busy
// machine may hold a live owner a second or two (two seconds lost pastes from a slow one); a dead owner costs the
// paste this long.
constexpr std::chrono::seconds kOwnerSilence(5);

// The owner's answer: the next event of the type for the window, waiting at most until the deadline.
bool NextEventOf(Display* d, Window w, int type, std::chrono::steady_clock::time_point deadline, XEvent* out) {
    for (;;) {
        while (g_x.Pending(d) > 0) {
            g_x.NextEvent(d, out);
            if (out->type == type && out->xany.window == w) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)std::min<long long>(left, 100));
    }
}

// The property's whole value, and its type; false when it could not be read.
bool TakeProperty(Display* d, Window w, Atom property, Atom* type, std::string* value) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (g_x.GetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, type, &format, &items, &after, &data) != Success)
        return false;
    if (data) {
        value->assign(reinterpret_cast<const char*>(data), items * (size_t)(format / 8));
        g_x.Free(data);
    }
    return true;
}

enum class Read { kText, kNone, kNotHere };

// The clipboard's text through the connection d and its window w: kText with the whole text, kNone when the owner
// gave none (or stopped sending), kNotHere when this process owns the clipboard itself (SDL answers that one).
Read ReadWith(Display* d, Window w, Display* sdl, std::string* text) {
    const Atom clipboard = g_x.InternAtom(d, "CLIPBOARD", False), utf8 = g_x.InternAtom(d, "UTF8_STRING", False);
    const Atom into = g_x.InternAtom(d, "TESSARA_CLIPBOARD", False), incr = g_x.InternAtom(d, "INCR", False);
    Window owner = g_x.GetSelectionOwner(d, clipboard);
    if (owner == None) return Read::kNone;
    // A window of SDL's own connection (its ids are the connection's base with bits of its mask): this program
    // answers its own request only while it pumps SDL's events.
    if (sdl) {
        XID base = reinterpret_cast<_XPrivDisplay>(sdl)->private3, mask = reinterpret_cast<_XPrivDisplay>(sdl)->private4;
        if ((owner & ~mask) == base) return Read::kNotHere;
    }
    g_x.ConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
    g_x.Flush(d);
    XEvent e;
    auto deadline = std::chrono::steady_clock::now() + kOwnerSilence;
    if (!NextEventOf(d, w, SelectionNotify, deadline, &e) || e.xselection.property == None) return Read::kNone;
    Atom type = None;
    std::string value;
    if (!TakeProperty(d, w, into, &type, &value)) return Read::kNone;
    if (type == utf8) {
        *text = value;
        return Read::kText;
    }
    if (type != incr) return Read::kNone;
    // In parts: the property deleted above asks for the next one; each arrives as a new value of the property,
    // and an empty one ends the text. An owner that falls silent leaves nothing read.
    std::string whole;
    for (;;) {
        deadline = std::chrono::steady_clock::now() + kOwnerSilence;
        bool part = false;
        while (!part) {
            if (!NextEventOf(d, w, PropertyNotify, deadline, &e)) return Read::kNone;
            part = e.xproperty.atom == into && e.xproperty.state == PropertyNewValue;
        }
        value.clear();
        if (!TakeProperty(d, w, into, &type, &value)) return Read::kNone;
        if (value.empty()) break;
        whole += value;
    }
    *text = whole;
    return Read::kText;
}
} // namespace

int ReadX11Clipboard(std::string* text) {
    if (!Loaded()) return -1;
    Display* sdl = SdlConnection();
    if (!sdl) return -1;
    Display* d = g_x.OpenDisplay(nullptr);
    if (!d) return -1;
    Window w = g_x.CreateSimpleWindow(d, g_x.RootOf(d), 0, 0, 1, 1, 0, 0, 0);
    g_x.SelectInput(d, w, PropertyChangeMask);
    Read r = ReadWith(d, w, sdl, text);
    g_x.DestroyWindow(d, w);
    g_x.CloseDisplay(d);
    return r == Read::kText ? 1 : r == Read::kNone ? 0 : -1;
}

} // namespace pwin
