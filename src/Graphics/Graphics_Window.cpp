/*
 * Keeps the main window's script-visible settings and turns mouse positions into view and room
 * coordinates. Setters record state in g_state, g_GR or g_MainWindow and, where the window can
 * follow at once, pass it to pwin; size and fullscreen changes only leave a request and a
 * countdown in g_GR. A mouse point loses the letterbox offset, is scaled to application-surface
 * pixels, made relative to a view's port and then mapped into that view. The port mappings and
 * g_WindowFacts must therefore be filled before the mouse functions give view or room positions.
 */
#include "Graphics/Graphics_Window.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Display.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Graphics/Graphics_MainWindow.h"
#include "os/OS_System.h"
#include "os/OS_Window.h"
#include <cmath>
#include <cstdio>
#include <string>

GR_WindowFacts g_WindowFacts;
MainWindowState g_MainWindow;
WindowMouseSource g_WindowMouse;

namespace {
// What the window code keeps between calls; a start (and each restart) begins from these defaults.
struct WindowState {
    MainWindowOptions options;
    // -1 stands for no limit on that side.
    int minW = -1, maxW = -1, minH = -1, maxH = -1;
    uint32_t colour = 0xFF000000u;
    std::string caption;
    int cursorCode = 0;
    PortMapping ports[GR_PORT_MAPPINGS];
    // Equals the number of ports with active set; the set, clear and reset functions change both
    // together.
    int activePorts = 0;
};
WindowState g_state;

// Indexed by the negated cursor code, so code -3 gives entry 2. Several codes share an entry: -13
// to -18 all give 11. Entry 1 is also what GR_Window_SetShowCursor uses to hide the cursor.
const int kCursorEntries[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};

// Rounded half to even and held to the integer range (views and ports may lie anywhere).
int RoundEven(double v) { return Int32Saturated(std::nearbyint(v)); }

// Without an installed reader the position is 0, so the mouse functions can be called before the
// input layer is set up.
int MouseRawX(int device) { return g_WindowMouse.rawX ? g_WindowMouse.rawX(device) : 0; }
int MouseRawY(int device) { return g_WindowMouse.rawY ? g_WindowMouse.rawY(device) : 0; }

// All four limits go out in one call, so changing one repeats the stored values of the other
// three.
void ApplyMinMax() {
    pwin::SetMinMaxSize(g_MainWindow.window, g_state.minW, g_state.minH, g_state.maxW, g_state.maxH);
}

// The application-surface factors fx = AW / (W - 2 x1), fy = AH / (H - 2 y1), in single precision.
void SurfaceFactors(int x1, int y1, float* fx, float* fy) {
    int W = g_GR.clientWidth, H = g_GR.clientHeight;
    int AW = g_WindowFacts.appSurfaceWidth, AH = g_WindowFacts.appSurfaceHeight;
    // The bar is taken off twice because there is one on each side. With W = 1280, x1 = 0 and AW =
    // 640, fx is 0.5. A zero width or height gives the factor 1 instead of a division by zero.
    float dw = (float)(W - 2 * x1), dh = (float)(H - 2 * y1);
    *fx = dw != 0 ? (float)AW / dw : 1.0f;
    *fy = dh != 0 ? (float)AH / dh : 1.0f;
}

// Only an active, visible view whose surface is -1 takes part in the mouse search.
bool Qualifies(int v) {
    const PortMapping& p = g_state.ports[v];
    return p.active && p.visible && p.surface == -1;
}
} // namespace

void Platform_SetWindowOptions(const MainWindowOptions& options) { g_state.options = options; }
const MainWindowOptions& Platform_GetWindowOptions() { return g_state.options; }

void GR_Window_SetFullscreen(bool on) {
    // Repeating the current mode must stop here; a second switch to fullscreen would otherwise
    // overwrite the remembered windowed size with the fullscreen back buffer's.
    if (on == g_GR.fullscreen) return;
    if (on) {
        // The back buffer still has its windowed size at this point, so it is saved before the
        // flag changes.
        g_GR.windowedWidth = g_GR.savedWidth = g_GR.backBufferWidth;
        g_GR.windowedHeight = g_GR.savedHeight = g_GR.backBufferHeight;
    }
    g_GR.fullscreen = on;
    g_GR.displayResetCountdown = 1;
}
bool GR_Window_GetFullscreen() { return g_GR.fullscreen; }

void GR_Window_SetPosition(int x, int y) {
    // The window system places the client area; a frame is outside it.
    pwin::SetClientPosition(g_MainWindow.window, x, y);
}

void GR_Window_BringToFront() { pwin::RaiseWindow(g_MainWindow.window); }

int GR_Window_GetX() {
    int x = 0, y = 0;
    pwin::GetClientPosition(g_MainWindow.window, &x, &y);
    return x;
}
int GR_Window_GetY() {
    int x = 0, y = 0;
    pwin::GetClientPosition(g_MainWindow.window, &x, &y);
    return y;
}
int GR_Window_GetWidth() {
    int w = 0, h = 0;
    // When the size cannot be read, an existing window reports 0, while having no window at all
    // falls back to the recorded client width.
    if (!pwin::GetClientSize(g_MainWindow.window, &w, &h)) return g_MainWindow.window ? 0 : g_GR.clientWidth;
    return w;
}
int GR_Window_GetHeight() {
    int w = 0, h = 0;
    if (!pwin::GetClientSize(g_MainWindow.window, &w, &h)) return g_MainWindow.window ? 0 : g_GR.clientHeight;
    return h;
}

void GR_Window_SetSize(int w, int h) {
    if (w <= 0 || h <= 0) return;
    // The wanted size is recorded before the fullscreen check, so a request made in fullscreen is
    // kept as pending without starting a display reset.
    g_GR.pendingWidth = w;
    g_GR.pendingHeight = h;
    if (g_GR.fullscreen) return;
    if (GR_Window_GetWidth() == w && GR_Window_GetHeight() == h) return;
    g_GR.sizeRequested = true;
    g_GR.noCentre = false; // a size the game asks for is shown centred, whatever the user did before
    // Each new request sets the countdown back to 10, but a value of 1, as a fullscreen switch
    // leaves it, is not pushed back.
    if (g_GR.displayResetCountdown != 1) g_GR.displayResetCountdown = 10;
}

// The order matters: GR_Window_SetSize clears noCentre, so the flag can only be set after it. It
// is set only while a size request is outstanding.
void GR_Window_SetRectangle(int x, int y, int w, int h) {
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(w, h);
    // The size is shown where the window was just put, not centred.
    if (g_GR.sizeRequested) g_GR.noCentre = true;
    g_MainWindow.windowChanged = true;
}

void GR_Window_SetMinWidth(int v) { g_state.minW = v; ApplyMinMax(); }
void GR_Window_SetMaxWidth(int v) { g_state.maxW = v; ApplyMinMax(); }
void GR_Window_SetMinHeight(int v) { g_state.minH = v; ApplyMinMax(); }
void GR_Window_SetMaxHeight(int v) { g_state.maxH = v; ApplyMinMax(); }
int GR_Window_GetGameWidth() { return g_MainWindow.gameWidth; }
int GR_Window_GetGameHeight() { return g_MainWindow.gameHeight; }
// Records the numbers only; the window itself is not resized.
void GR_Window_SetGameSize(int w, int h) {
    g_MainWindow.gameWidth = w;
    g_MainWindow.gameHeight = h;
}

void GR_Window_MouseSet(int x, int y) {
    // Without the focus the call does nothing, so the pointer is not pulled away while the user
    // works in another window.
    if (!g_MainWindow.focus) return;
    pwin::WarpMouseInWindow(g_MainWindow.window, x, y);
}

int GR_Window_CursorEntry(int code) { return (code <= 0 && code >= -22) ? kCursorEntries[-code] : -1; }

void GR_Window_SetCursor(int code) {
    // Stored before the range check, so GR_Window_GetCursor returns even a code that has no table
    // entry.
    g_state.cursorCode = code;
    int entry = GR_Window_CursorEntry(code);
    if (entry < 0) return;
    if (Platform_GetWindowOptions().showCursorOption) {
        g_MainWindow.cursorEntry = entry;
        pwin::SetSystemCursor(entry);
    }
}
void GR_Window_SetCursorCode(int code) { g_state.cursorCode = code; }
void GR_Window_SetShowCursor(bool show) {
    g_state.options.showCursorOption = show;
    // Hiding leaves cursorCode alone, which is how the same cursor can come back later. If the
    // stored code has no entry, showing changes the option but not the cursor.
    int entry = show ? GR_Window_CursorEntry(g_state.cursorCode) : 1;
    if (entry < 0) return;
    g_MainWindow.cursorEntry = entry;
    pwin::SetSystemCursor(entry);
}
int GR_Window_GetCursor() { return g_state.cursorCode; }

// The top byte is always stored as FF and dropped again by the getter: 0x12345678 is kept as
// 0xFF345678 and read back as 0x345678.
void GR_Window_SetColour(uint32_t c) { g_state.colour = 0xFF000000u | (c & 0xFFFFFFu); }
uint32_t GR_Window_GetColour() { return g_state.colour & 0xFFFFFFu; }

void GR_Window_SetCaption(const char* utf8) {
    g_state.caption = utf8 ? utf8 : "";
    pwin::SetWindowTitle(g_MainWindow.window, g_state.caption.c_str());
}
// The pointer belongs to g_state.caption, so it must not be kept across a later
// GR_Window_SetCaption or GR_Window_ResetState.
const char* GR_Window_GetCaption() { return g_state.caption.c_str(); }

// Gives the part of the back buffer that the application surface covers. It is the whole buffer
// unless keep-aspect is on, the surface is enabled and its size is positive.
void GR_Window_GetAppSurfaceRect(int* x1, int* y1, int* x2, int* y2) {
    int BW = g_GR.backBufferWidth, BH = g_GR.backBufferHeight;
    int AW = g_WindowFacts.appSurfaceWidth, AH = g_WindowFacts.appSurfaceHeight;
    *x1 = *y1 = 0;
    *x2 = BW;
    *y2 = BH;
    if (!(g_GR.keepAspect && g_WindowFacts.appSurfaceEnabled) || AW <= 0 || AH <= 0) return;
    float aspect = (float)AW / (float)AH;
    // A buffer taller than the surface's shape gets bars above and below, otherwise left and
    // right. A 640 x 480 surface in a 1920 x 1080 buffer has aspect 4/3; 1080 is not above 1440,
    // so the width is 1440 and x runs from 240 to 1680.
    if ((float)BH > (float)BW / aspect) {
        float hh = ((float)AH / (float)AW) * (float)BW;
        *y1 = (int)(((float)BH - hh) * 0.5f);
        *y2 = (int)((float)*y1 + hh);
        *x2 = BW;
    } else {
        float ww = (float)BH * aspect;
        *x1 = (int)(((float)BW - ww) * 0.5f);
        *x2 = (int)((float)*x1 + ww);
        *y2 = BH;
    }
}

void GR_Window_SetPortMapping(int view, float portX, float portY, float portW, float portH, float viewX, float viewY,
                              float viewW, float viewH, float angle, int32_t surface, int32_t camera, bool visible) {
    if (view < 0 || view >= GR_PORT_MAPPINGS) return;
    PortMapping& p = g_state.ports[view];
    // Counted only when the slot was inactive, because the same view may be set again every frame.
    if (!p.active) ++g_state.activePorts;
    // The values follow the member order of PortMapping, view rectangle before port rectangle,
    // which is the reverse of the parameter order. Reordering the members would silently swap
    // them.
    p = PortMapping{true, visible, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, surface, camera};
}

void GR_Window_ClearPortMapping(int view) {
    if (view < 0 || view >= GR_PORT_MAPPINGS) return;
    if (g_state.ports[view].active) --g_state.activePorts;
    // Only the flag is cleared; the old rectangles stay readable through GR_Window_GetPortMapping.
    g_state.ports[view].active = false;
}

void GR_Window_ResetPortMappings() {
    g_WindowFacts.appSurfaceEnabled = true;
    for (PortMapping& p : g_state.ports) p = PortMapping{};
    g_state.activePorts = 0;
}

void GR_Window_ResetState() {
    // This also drops the options given to Platform_SetWindowOptions. The reset below is still
    // needed, since appSurfaceEnabled lives in g_WindowFacts and not in g_state.
    g_state = WindowState{};
    GR_Window_ResetPortMappings();
}

const PortMapping* GR_Window_GetPortMapping(int view) {
    return (view < 0 || view >= GR_PORT_MAPPINGS) ? nullptr : &g_state.ports[view];
}
int GR_Window_ActiveMappings() { return g_state.activePorts; }

// For example, with no bars, factor 0.5 and port scale 1, window x 200 becomes surface x 100. In
// an unrotated view with portX 0, portW 640, viewX 50 and viewW 320 that gives 50 + 100 * 320 /
// 640 = 100.
bool GR_Window_WindowToView(int v, int x, int y, int* rx, int* ry) {
    if (v < 0 || v >= GR_PORT_MAPPINGS) return false;
    const PortMapping& p = g_state.ports[v];
    if (!p.active || p.portW == 0 || p.portH == 0) return false;
    int x1, y1, x2, y2;
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    float fx, fy;
    SurfaceFactors(x1, y1, &fx, &fy);
    // A port scale of 0 counts as 1, as it is a divisor below.
    float sx = g_WindowFacts.portScaleX != 0 ? g_WindowFacts.portScaleX : 1.0f;
    float sy = g_WindowFacts.portScaleY != 0 ? g_WindowFacts.portScaleY : 1.0f;
    int ax = Int32Saturated(fx / sx * (float)(x - x1));
    int ay = Int32Saturated(fy / sy * (float)(y - y1));
    // The fraction of the port position is cut off before subtracting: a port at 10.7 counts as
    // 10.
    int px = Int32Saturated((double)ax - std::trunc(p.portX));
    int py = Int32Saturated((double)ay - std::trunc(p.portY));
    if (g_WindowFacts.layerFormat) {
        float m[16];
        // With no matrix to use, the position inside the port is returned and still counts as
        // mapped.
        if (!g_WindowFacts.cameraMatrix || !g_WindowFacts.cameraMatrix(p.camera, true, m)) {
            *rx = px;
            *ry = py;
            return true;
        }
        // Port pixels become the range -1 to 1 that the inverse matrix takes: pixel 160 of a 640
        // wide port gives -0.5.
        float nx = (float)px / p.portW * 2.0f - 1.0f, ny = (float)py / p.portH * 2.0f - 1.0f;
        *rx = Int32Saturated(m[4] * ny + m[0] * nx + m[12]);
        *ry = Int32Saturated(m[5] * ny + m[1] * nx + m[13]);
        return true;
    }
    float vx = (float)px * p.viewW / p.portW, vy = (float)py * p.viewH / p.portH;
    if (std::fabs(p.angle) < 0.0001f) {
        *rx = RoundEven(p.viewX + vx);
        *ry = RoundEven(p.viewY + vy);
        return true;
    }
    // The negated angle undoes the turn that GR_Window_RoomToWindow applies. The turn is about the
    // view's centre, so the point is first made relative to it.
    float a = -p.angle * 3.1415927f / 180.0f;
    float dx = vx - p.viewW / 2, dy = vy - p.viewH / 2;
    *rx = RoundEven(p.viewX + p.viewW / 2 + dx * std::cos(a) + dy * std::sin(a));
    *ry = RoundEven(p.viewY + p.viewH / 2 - dx * std::sin(a) + dy * std::cos(a));
    return true;
}

void GR_Window_RoomToWindow(int v, float rx, float ry, int* x, int* y) {
    *x = RoundEven(rx);
    *y = RoundEven(ry);
    // The outputs already hold the rounded room point, which is the answer on every early return
    // below.
    if (v < 0 || v >= GR_PORT_MAPPINGS) return;
    const PortMapping& p = g_state.ports[v];
    if (!p.active || p.viewW == 0 || p.viewH == 0) return;
    if (g_WindowFacts.layerFormat) {
        float m[16];
        if (!g_WindowFacts.cameraMatrix || !g_WindowFacts.cameraMatrix(p.camera, false, m)) return;
        // The matrix result is divided by its fourth component; when that is 0 the rounded room
        // point stands. After the division, 0 lands in the middle of the port and -1 on its left
        // or top edge.
        float w = m[3] * rx + m[7] * ry + m[15];
        if (w == 0) return;
        float nx = (m[0] * rx + m[4] * ry + m[12]) / w, ny = (m[1] * rx + m[5] * ry + m[13]) / w;
        *x = Int32Saturated((nx * 0.5f + 0.5f) * p.portW + p.portX);
        *y = Int32Saturated((ny * 0.5f + 0.5f) * p.portH + p.portY);
        return;
    }
    float sx = (rx - p.viewX) * p.portW / p.viewW, sy = (ry - p.viewY) * p.portH / p.viewH;
    if (std::fabs(p.angle) < 0.01f) {
        *x = RoundEven(p.portX + sx);
        *y = RoundEven(p.portY + sy);
        return;
    }
    float a = p.angle * 3.1415927f / 180.0f;
    float dx = sx - p.portW / 2, dy = sy - p.portH / 2;
    *x = RoundEven(p.portX + p.portW / 2 + std::cos(a) * dx + std::sin(a) * dy);
    *y = RoundEven(p.portY + p.portH / 2 - std::sin(a) * dx + std::cos(a) * dy);
}

// Searches the qualifying views from the highest down; the first that holds the point wins. Each candidate's
// mapping is written to the outputs when they are given.
static int ViewSearch(int x, int y, int* rx, int* ry) {
    // Outside a running room no view is found and the outputs stay unwritten.
    if (!g_WindowFacts.roomRunning) return -1;
    int x1, y1, x2, y2;
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    float fx, fy;
    SurfaceFactors(x1, y1, &fx, &fy);
    float sx = g_WindowFacts.portScaleX != 0 ? g_WindowFacts.portScaleX : 1.0f;
    float sy = g_WindowFacts.portScaleY != 0 ? g_WindowFacts.portScaleY : 1.0f;
    for (int v = GR_PORT_MAPPINGS - 1; v >= 0; --v) {
        if (!Qualifies(v)) continue;
        int mx = 0, my = 0;
        bool mapped = GR_Window_WindowToView(v, x, y, &mx, &my);
        // Only rx is tested, so callers pass both outputs or neither. When no view holds the
        // point, the outputs keep the mapping of the last mapped candidate, which is the
        // lowest-numbered one; this gives a room position even outside every view.
        if (mapped && rx) {
            *rx = mx;
            *ry = my;
        }
        const PortMapping& p = g_state.ports[v];
        bool hit;
        if (g_WindowFacts.layerFormat) {
            // The hit test subtracts the letterbox bar like the mapping does.
            int ax = Int32Saturated(fx / sx * (float)(x - x1)), ay = Int32Saturated(fy / sy * (float)(y - y1));
            // In the layer format the test is made against the port in surface pixels. The far
            // edges are excluded, so a point on the border of two adjoining ports belongs to one
            // of them.
            hit = ax >= p.portX && ax < p.portX + p.portW && ay >= p.portY && ay < p.portY + p.portH;
        } else {
            // Otherwise the mapped room point is tested against the view rectangle; an unmapped
            // view cannot be hit.
            hit = mapped && mx >= p.viewX && mx < p.viewX + p.viewW && my >= p.viewY && my < p.viewY + p.viewH;
        }
        if (hit) return v;
    }
    return -1;
}

int GR_Window_ViewUnderPoint(int x, int y) { return ViewSearch(x, y, nullptr, nullptr); }

void GR_Window_WindowToRoom(int x, int y, int* rx, int* ry) {
    bool any = false;
    if (g_WindowFacts.roomRunning)
        for (int v = 0; v < GR_PORT_MAPPINGS && !any; ++v) any = Qualifies(v);
    // One qualifying view is enough to hand the point to the view search; the code below serves
    // only when there is none.
    if (any) {
        ViewSearch(x, y, rx, ry);
        return;
    }
    int x1, y1, x2, y2;
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    int W = g_GR.clientWidth, H = g_GR.clientHeight;
    float kx = 1.0f, ky = 1.0f;
    if (g_WindowFacts.roomRunning) {
        float dw = (float)(W - 2 * x1), dh = (float)(H - 2 * y1);
        // Without views the whole room is stretched over the client area inside the bars: a 320
        // wide room in a 1280 wide client area puts window x 640 at room x 160. With no room
        // running the factors stay 1.
        kx = dw != 0 ? (float)g_WindowFacts.roomWidth / dw : 1.0f;
        ky = dh != 0 ? (float)g_WindowFacts.roomHeight / dh : 1.0f;
    }
    *rx = (int)((float)(x - x1) * kx);
    *ry = (int)((float)(y - y1) * ky);
}

// A device out of range gives 0, 0. With no room running the raw window position is returned,
// without the bar offset being removed.
void GR_Window_GetDeviceMouseRoom(int device, int* rx, int* ry) {
    *rx = *ry = 0;
    if (device < 0 || device >= g_WindowMouse.devices) return;
    int x = MouseRawX(device), y = MouseRawY(device);
    if (g_WindowFacts.roomRunning) GR_Window_WindowToRoom(x, y, rx, ry);
    else {
        *rx = x;
        *ry = y;
    }
}
int GR_Window_GetMouseRoomX(int device) {
    int x, y;
    GR_Window_GetDeviceMouseRoom(device, &x, &y);
    return x;
}
int GR_Window_GetMouseRoomY(int device) {
    int x, y;
    GR_Window_GetDeviceMouseRoom(device, &x, &y);
    return y;
}
int GR_Window_MouseGetX() { return MouseRawX(0); }
int GR_Window_MouseGetY() { return MouseRawY(0); }

// An unmapped view reports the window position itself.
int GR_Window_ViewMouseGetX(int view) {
    int x = MouseRawX(0), y = MouseRawY(0);
    GR_Window_WindowToView(view, MouseRawX(0), MouseRawY(0), &x, &y);
    return x;
}
// Both axes go through the mapping though only y is returned, because a rotated view mixes them.
int GR_Window_ViewMouseGetY(int view) {
    int x = MouseRawX(0), y = MouseRawY(0);
    GR_Window_WindowToView(view, MouseRawX(0), MouseRawY(0), &x, &y);
    return y;
}

// ---- builtins ----------------------------------------------------------------------------------------------------

namespace {

void F_WindowHandle(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    // Scripts get a handle number, never an address: 1 while the main window exists.
    QNValue_SetReal(&result, g_MainWindow.window ? 1.0 : 0.0);
}
void F_WindowDevice(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    QNValue_SetReal(&result, g_MainWindow.window ? 1.0 : 0.0);
}
// Script priorities run opposite to niceness: 3 becomes -10 and -3 becomes 19. Values outside -3
// to 3 count as 0.
void F_SetProgramPriority(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1) return;
    int p = QNGetInt32(args, 0);
    int nice = 0;
    switch (p) {
    case 1: nice = -2; break;
    case 2: nice = -5; break;
    case 3: nice = -10; break;
    case -1: nice = 2; break;
    case -2: nice = 5; break;
    case -3: nice = 19; break;
    default: nice = 0; break;
    }
    // Raising the priority needs rights the program usually lacks; a refusal leaves it as it was.
    Platform_System::SetNiceness(nice);
}
void F_SetApplicationTitle(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1) return;
    const char* t = QNGetString(args, 0);
    // Goes straight to the window, so GR_Window_GetCaption still returns the caption set before.
    pwin::SetWindowTitle(g_MainWindow.window, t ? t : "");
}
void F_ClipboardHasText(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    QNValue_SetReal(&result, pwin::Clipboard().HasText() ? 1.0 : 0.0);
}
void F_ClipboardGetText(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    // A clipboard without text gives an empty string.
    std::string t = pwin::Clipboard().HasText() ? pwin::Clipboard().GetText() : std::string();
    QNValue_SetString(&result, t.c_str());
}
void F_ClipboardSetText(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1) {
        QNValue_SetReal(&result, 0);
        return;
    }
    const char* t = QNGetString(args, 0);
    if (!t) {
        QNValue_SetReal(&result, 0);
        return;
    }
    pwin::Clipboard().SetText(t);
}

} // namespace

void GR_Window_RegisterBuiltins() {
    Code_Function_Register("window_handle", F_WindowHandle, 0);
    Code_Function_Register("window_device", F_WindowDevice, 0);
    Code_Function_Register("set_program_priority", F_SetProgramPriority, 1);
    Code_Function_Register("set_application_title", F_SetApplicationTitle, 1);
    Code_Function_Register("clipboard_has_text", F_ClipboardHasText, 0);
    Code_Function_Register("clipboard_get_text", F_ClipboardGetText, 0);
    Code_Function_Register("clipboard_set_text", F_ClipboardSetText, 1);
}

namespace {
// While this is null, GR_Window_LeaveFullscreen calls GR_D3D_LeaveFullscreen; installing null
// brings that fallback back.
void (*g_leaveFullscreen)() = nullptr;
}
void GR_Window_SetLeaveFullscreenHook(void (*f)()) { g_leaveFullscreen = f; }
void GR_Window_LeaveFullscreen() {
    if (g_leaveFullscreen) g_leaveFullscreen();
    else GR_D3D_LeaveFullscreen();
}
