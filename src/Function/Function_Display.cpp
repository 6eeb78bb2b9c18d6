// The display and window builtins: display modes and the mouse on the display, frame-timing and vertex-buffer
// switches, vector-sprite antialiasing, and the main window's caption, size, position, cursor, colour and mouse.
#include "Function/Function_Display.h"
#include "Function/Function_Builtin.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Command.h"
#include "Sprite/Sprite_Vector.h"
#include "Support/Support_Various.h"
#include "os/OS_Display.h"
#include "os/OS_Window.h"
#include <algorithm>
#include <vector>

namespace {
using namespace builtin;

// Holds 0 or 1 and nothing else, because display_set_timing_method drops every other number.
uint8_t g_timingMethod = 0;
const bool kWindowVisible = true; // nothing on this platform hides the window

// The device is rebuilt with the new presentation settings before the next frame.
void ScheduleDisplayReset() { g_GR.displayResetCountdown = 1; }
// The mode change is passed as an argument, so it has already been tried when this body runs. The
// display is reset even when the change failed; only the result, 1 or 0, tells the script which it
// was.
void ResetAfter(QNValue& result, bool changed) {
    GR_D3D_ResetDisplay();
    Real(result, changed ? 1 : 0);
}

BUILTIN(display_get_width) { Real(result, GR_Display_GetWidth()); }
BUILTIN(display_get_height) { Real(result, GR_Display_GetHeight()); }
BUILTIN(display_get_colordepth) { Real(result, GR_Display_GetColourDepth()); }
BUILTIN(display_get_frequency) { Real(result, GR_Display_GetFrequency()); }
// There is no orientation query behind this: the answer is a fixed 0.
BUILTIN(display_get_orientation) { Real(result, 0); }
BUILTIN(display_set_size) {
    ARGS(2);
    ResetAfter(result, GR_Display_SetSize(I(args, 0), I(args, 1)));
}
BUILTIN(display_set_colordepth) {
    ARGS(1);
    ResetAfter(result, GR_Display_SetColourDepth(I(args, 0)));
}
BUILTIN(display_set_frequency) {
    ARGS(1);
    ResetAfter(result, GR_Display_SetFrequency(I(args, 0)));
}
BUILTIN(display_set_all) {
    ARGS(4);
    ResetAfter(result, GR_Display_SetAll(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
BUILTIN(display_test_all) {
    ARGS(4);
    // Takes the same four values as display_set_all but goes round ResetAfter, so a test does not
    // cause a display reset.
    Real(result, GR_Display_TestAll(I(args, 0), I(args, 1), I(args, 2), I(args, 3)) ? 1 : 0);
}
BUILTIN(display_reset) {
    ARGS(2);
    // Only the low byte of the first argument is passed on: 4 stays 4, 260 also becomes 4, and -1
    // becomes 255.
    GR_D3D_SetMultisample(I(args, 0) & 255);
    GR_D3D_SetVsync(B(args, 1));
    // The two settings are stored first and the rebuild is only scheduled, unlike the
    // display_set_* mode calls, which reset at once through ResetAfter.
    ScheduleDisplayReset();
}
BUILTIN(display_mouse_get_x) { Real(result, GR_Display_MouseGetX()); }
BUILTIN(display_mouse_get_y) { Real(result, GR_Display_MouseGetY()); }
BUILTIN(display_mouse_set) {
    ARGS(2);
    GR_Display_MouseSet(I(args, 0), I(args, 1));
}
BUILTIN(display_get_windows_vertex_buffer_method) { Real(result, GR_Batch_GetMethod()); }
BUILTIN(display_set_windows_vertex_buffer_method) {
    ARGS(1);
    // The flush comes before the method can change, so vertices already batched are drawn under
    // the method they were collected with. It happens even when the number turns out to be out of
    // range.
    GraphicsFlush();
    int m = I(args, 0);
    // The range test relies on VB_METHOD_RING being the lowest and VB_METHOD_SYSMEM the highest
    // method number. Other numbers keep the current method, and the result is 0 either way.
    if (m >= VB_METHOD_RING && m <= VB_METHOD_SYSMEM) GR_Batch_SetMethod(m);
    Real(result, 0);
}
BUILTIN(display_get_windows_alternate_sync) { Real(result, g_GR.alternateSync ? 1 : 0); }
BUILTIN(display_set_windows_alternate_sync) {
    ARGS(1);
    // Set before the checks so that the early return below answers 0 as well.
    Real(result, 0);
    bool on = B(args, 0);
    // Only switching on is refused here. Switching off goes through with the plain interface too,
    // and schedules a reset like any accepted change.
    if (on && g_GR.usePlainInterface) {
        GR_ConsoleOutput("Alternate Vsync not supported on Windows XP\n");
        return;
    }
    g_GR.alternateSync = on;
    ScheduleDisplayReset();
}
BUILTIN(display_set_timing_method) {
    ARGS(1);
    int m = I(args, 0);
    // The test is made on the full integer, before the cast: 256 cast to eight bits first would
    // turn into 0 and be accepted.
    if (m == 0 || m == 1) g_timingMethod = (uint8_t)m;
}
BUILTIN(display_get_timing_method) { Real(result, g_timingMethod); }
BUILTIN(display_set_sleep_margin) {
    ARGS(1);
    g_SleepMargin = I(args, 0);
}
// The margin is read back as an unsigned 32-bit number, so a margin set to -1 comes back as
// 4294967295.
BUILTIN(display_get_sleep_margin) { Real(result, (double)(uint32_t)g_SleepMargin); }
BUILTIN(display_set_ui_visibility) { Real(result, 0); }
BUILTIN(draw_enable_drawevent) {
    ARGS(1);
    Run_SetDrawEventEnabled(B(args, 0));
}
BUILTIN(draw_enable_swf_aa) {
    ARGS(1);
    vector_sprite::SetAntialias(B(args, 0));
}
BUILTIN(draw_set_swf_aa_level) {
    ARGS(1);
    // The level is handed on as given; this builtin does not limit it to a range.
    vector_sprite::SetAntialiasLevel(F(args, 0));
}
BUILTIN(draw_get_swf_aa_level) { Real(result, vector_sprite::GetAntialiasLevel()); }

// ---- the main window ----------------------------------------------------------------------------------------

BUILTIN(window_set_caption) {
    ARGS(1);
    GR_Window_SetCaption(S(args, 0));
}
BUILTIN(window_get_caption) { Text(result, GR_Window_GetCaption()); }
BUILTIN(window_set_fullscreen) {
    ARGS(1);
    GR_Window_SetFullscreen(B(args, 0));
}
BUILTIN(window_get_fullscreen) { Real(result, GR_Window_GetFullscreen() ? 1 : 0); }
BUILTIN(window_set_cursor) {
    ARGS(1);
    GR_Window_SetCursor(I(args, 0));
}
BUILTIN(window_get_cursor) { Real(result, GR_Window_GetCursor()); }
BUILTIN(window_set_colour) {
    ARGS(1);
    GR_Window_SetColour(U(args, 0));
}
// A double holds every 32-bit colour word exactly, so the cast loses nothing.
BUILTIN(window_get_colour) { Real(result, (double)GR_Window_GetColour()); }
BUILTIN(window_set_min_width) {
    ARGS(1);
    GR_Window_SetMinWidth(I(args, 0));
}
BUILTIN(window_set_max_width) {
    ARGS(1);
    GR_Window_SetMaxWidth(I(args, 0));
}
BUILTIN(window_set_min_height) {
    ARGS(1);
    GR_Window_SetMinHeight(I(args, 0));
}
BUILTIN(window_set_max_height) {
    ARGS(1);
    GR_Window_SetMaxHeight(I(args, 0));
}
BUILTIN(window_set_position) {
    ARGS(2);
    GR_Window_SetPosition(I(args, 0), I(args, 1));
}
BUILTIN(window_set_size) {
    ARGS(2);
    GR_Window_SetSize(I(args, 0), I(args, 1));
}
BUILTIN(window_set_rectangle) {
    ARGS(4);
    GR_Window_SetRectangle(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}
BUILTIN(window_center) {
    // The window's outer size is kept; it moves to the middle of the current display mode.
    if (!g_GR.window) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // The borders are needed because the client size leaves them out, while centring has to count
    // the whole window.
    pwin::GetBorders(g_GR.window, &top, &left, &bottom, &right);
    int w = 0, h = 0;
    pwin::GetClientSize(g_GR.window, &w, &h);
    int outerW = w + left + right, outerH = h + top + bottom;
    // With a 1920 x 1080 mode, an 800 x 600 client area and borders of 8 left, 8 right, 31 top and
    // 8 bottom, the outer size is 816 x 639 and the outer corner lands at (552, 220). A window
    // larger than the display gives a negative corner.
    int x = (GR_Display_GetWidth() - outerW) / 2, y = (GR_Display_GetHeight() - outerH) / 2;
    // The call places the client area, not the frame, so the left and top borders are added back:
    // (552, 220) becomes (560, 251) in the example.
    pwin::SetClientPosition(g_GR.window, x + left, y + top);
}
BUILTIN(window_get_x) { Real(result, GR_Window_GetX()); }
BUILTIN(window_get_y) { Real(result, GR_Window_GetY()); }
BUILTIN(window_get_width) { Real(result, GR_Window_GetWidth()); }
BUILTIN(window_get_height) { Real(result, GR_Window_GetHeight()); }
BUILTIN(window_get_visible_rects) {
    ARGS(4);
    double x1 = QNGetReal(args, 0), y1 = QNGetReal(args, 1), x2 = QNGetReal(args, 2), y2 = QNGetReal(args, 3);
    std::vector<double> v = GR_Window_VisibleRects(x1, y1, x2, y2);
    // The array has eight numbers per display, in the order GR_Window_VisibleRects builds them, so
    // a script finds the display count by dividing the length by 8.
    QNValue_SetRealArray(&result, (int)v.size(), v.data());
}
BUILTIN(window_mouse_get_x) { Real(result, GR_Window_MouseGetX()); }
BUILTIN(window_mouse_get_y) { Real(result, GR_Window_MouseGetY()); }
BUILTIN(window_mouse_set) {
    ARGS(2);
    GR_Window_MouseSet(I(args, 0), I(args, 1));
}
BUILTIN(window_view_mouse_get_x) {
    ARGS(1);
    Real(result, GR_Window_ViewMouseGetX(I(args, 0)));
}
BUILTIN(window_view_mouse_get_y) {
    ARGS(1);
    Real(result, GR_Window_ViewMouseGetY(I(args, 0)));
}
BUILTIN(window_views_mouse_get_x) { Real(result, GR_Window_GetMouseRoomX(0)); }
BUILTIN(window_views_mouse_get_y) { Real(result, GR_Window_GetMouseRoomY(0)); }
BUILTIN(window_get_visible) { Real(result, kWindowVisible ? 1 : 0); }
// One body for several window getters that InitFunctions_Display registers under their own names
// through REG_AS.
BUILTIN(zero) { Real(result, 0); }
// Leaves result as the caller prepared it. Setters with no effect here are registered on this
// body, so scripts that call them still find the name.
BUILTIN(nothing) {}
} // namespace

// Display i occupies elements 8 * i to 8 * i + 7, first the overlap and then the display itself.
// The corners are not sorted, so the caller must pass x1 <= x2 and y1 <= y2.
std::vector<double> GR_Window_VisibleRects(double x1, double y1, double x2, double y2) {
    std::vector<double> out;
    int n = pwin::DisplayCount();
    for (int i = 0; i < n; i++) {
        int x = 0, y = 0, w = 0, h = 0;
        bool known = pwin::DisplayBounds(i, &x, &y, &w, &h);
        // The right and bottom edges are added as doubles, so a large position plus size cannot
        // overflow an int.
        double l = x, t = y, rt = (double)x + w, b = (double)y + h;
        // The comparisons are strict: a rectangle that ends at x = 1920 does not overlap a display
        // that begins there. A display whose bounds could not be read never overlaps.
        bool overlaps = known && x2 > l && x1 < rt && y2 > t && y1 < b;
        double part[4] = {0, 0, 0, 0};
        // For a display from (0, 0) to (1920, 1080), the rectangle (1800, 100, 2000, 300) gives
        // 1800, 100, 1920, 300.
        if (overlaps) part[0] = std::max(x1, l), part[1] = std::max(y1, t), part[2] = std::min(x2, rt), part[3] = std::min(y2, b);
        // The four zeros are appended even without an overlap, which keeps the step of eight
        // numbers per display.
        out.insert(out.end(), part, part + 4);
        double monitor[4] = {known ? l : 0, known ? t : 0, known ? rt : 0, known ? b : 0};
        out.insert(out.end(), monitor, monitor + 4);
    }
    return out;
}

void window_set_caption_direct(const char* caption) { GR_Window_SetCaption(caption); }
bool Display_SwfAntialias() { return vector_sprite::GetAntialias(); }
float Display_SwfAntialiasLevel() { return vector_sprite::GetAntialiasLevel(); }

void InitFunctions_Display() {
// REG joins F_ to the name to find the body, so a builtin must be defined with BUILTIN under the
// very name it is registered by. REG_AS takes the body's name separately, for aliases and shared
// bodies.
#define REG(name, n, flag) Code_Function_Register(#name, F_##name, n, flag)
#define REG_AS(name, fn, n, flag) Code_Function_Register(#name, F_##fn, n, flag)
    REG(display_get_width, 0, 0);
    REG(display_get_height, 0, 0);
    REG(display_get_colordepth, 0, 0);
    REG(display_get_frequency, 0, 0);
    REG(display_get_orientation, 0, 0);
    REG(display_set_size, 2, 1);
    REG(display_set_colordepth, 1, 1);
    REG(display_set_frequency, 1, 1);
    REG(display_set_all, 4, 1);
    REG(display_test_all, 4, 1);
    REG(display_reset, 2, 1);
    REG(display_mouse_get_x, 0, 0);
    REG(display_mouse_get_y, 0, 0);
    REG(display_mouse_set, 2, 0);
    REG(display_get_windows_vertex_buffer_method, 0, 0);
    REG(display_set_windows_vertex_buffer_method, 1, 0);
    REG(display_get_windows_alternate_sync, 0, 0);
    REG(display_set_windows_alternate_sync, 1, 0);
    REG(display_set_timing_method, 1, 0);
    REG(display_get_timing_method, 0, 0);
    REG(display_set_sleep_margin, 1, 0);
    REG(display_get_sleep_margin, 0, 0);
    REG(display_set_ui_visibility, 1, 0);
    REG(draw_enable_drawevent, 1, 0);
    REG(draw_enable_swf_aa, 1, 1);
    REG(draw_set_swf_aa_level, 1, 1);
    REG(draw_get_swf_aa_level, 0, 1);
    REG(window_set_caption, 1, 0);
    REG(window_get_caption, 0, 0);
    REG(window_set_fullscreen, 1, 0);
    REG(window_get_fullscreen, 0, 0);
    REG(window_set_cursor, 1, 0);
    REG(window_get_cursor, 0, 0);
    REG(window_set_colour, 1, 0);
    // Both spellings run the same body, so a change to window_set_colour reaches both.
    REG_AS(window_set_color, window_set_colour, 1, 0);
    REG(window_get_colour, 0, 0);
    REG_AS(window_get_color, window_get_colour, 0, 0);
    REG(window_set_min_width, 1, 0);
    REG(window_set_max_width, 1, 0);
    REG(window_set_min_height, 1, 0);
    REG(window_set_max_height, 1, 0);
    REG(window_set_position, 2, 0);
    REG(window_set_size, 2, 0);
    REG(window_set_rectangle, 4, 0);
    REG(window_center, 0, 0);
    REG(window_get_x, 0, 0);
    REG(window_get_y, 0, 0);
    REG(window_get_width, 0, 0);
    REG(window_get_height, 0, 0);
    REG(window_get_visible_rects, 4, 0);
    REG(window_mouse_get_x, 0, 0);
    REG(window_mouse_get_y, 0, 0);
    REG(window_mouse_set, 2, 0);
    REG(window_view_mouse_get_x, 1, 0);
    REG(window_view_mouse_get_y, 1, 0);
    REG(window_views_mouse_get_x, 0, 0);
    REG(window_views_mouse_get_y, 0, 0);
    REG(window_get_visible, 0, 0);
    // From here on the names map to the two shared bodies: getters answer 0 and setters do
    // nothing. Each setter still states its own argument count.
    REG_AS(window_get_showborder, zero, 0, 0);
    REG_AS(window_get_showicons, zero, 0, 0);
    REG_AS(window_get_stayontop, zero, 0, 0);
    REG_AS(window_get_sizeable, zero, 0, 0);
    REG_AS(window_set_visible, nothing, 1, 0);
    REG_AS(window_set_showborder, nothing, 1, 0);
    REG_AS(window_set_showicons, nothing, 1, 0);
    REG_AS(window_set_stayontop, nothing, 1, 0);
    REG_AS(window_set_sizeable, nothing, 1, 0);
    REG_AS(window_default, nothing, 0, 0);
    REG_AS(window_view_mouse_set, nothing, 3, 0);
    REG_AS(window_views_mouse_set, nothing, 2, 0);
#undef REG
#undef REG_AS
}
