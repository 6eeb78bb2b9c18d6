// The debug overlay: timing markers, the frame-rate line and statistics, the banner and its menu opened by tap
// sequences, and the small text renderer over the engine's glyph sheet.
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Base/Base_Console.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "IO/IO_Main.h"
#include "Room/Room_Class.h"
#include "Base/Base_DataFile.h"
#include "Sound/Sound_Audio.h"
#include "Support/Support_Various.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The starting value equals what DebugOverlay_Init works out when the '@' glyph is missing: 13 +
// 2.
float DebugOverlay_LineHeight = 15;
uint32_t g_DebugOverlayFlags = 0;

namespace {
constexpr int kMaxMarkers = 1024, kMaxOpen = 20;
constexpr float kBarScale = 66666.664f; // one fifteenth of a second spans the game's width

// Times are in microseconds. Only the pointer to the name is kept, so the string must outlive the
// frame; the calls here pass literals.
struct Marker {
    int64_t start, end;
    uint32_t colour;
    const char* name;
};

// A tap sequence: cells of a 10 x 10 grid over the game area (column, row) and how far a tap may miss.
struct TapCell {
    uint8_t column, row, tolerance;
};
// Seven taps open the banner: the four corners, then the centre, top-left and bottom-right again.
const TapCell kBannerTaps[7] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {5, 5, 2}, {0, 0, 1}, {9, 9, 1}};
// Eight taps with the banner shown open its menu: down the left edge and along the bottom.
const TapCell kMenuTaps[8] = {{0, 2, 1}, {0, 4, 1}, {0, 6, 1}, {0, 8, 1}, {2, 9, 1}, {4, 9, 1}, {6, 9, 1}, {8, 9, 1}};

// The markers of the current frame lie in the order they were opened, and open is a stack of
// indices into them with top as its depth. The figures and the tap progress carry over from frame
// to frame, while count, top and refused start again with each one.
struct OverlayState {
    Marker markers[kMaxMarkers];
    int count = 0;
    int open[kMaxOpen];
    int top = 0;
    int refused = 0; // pushes refused (full) whose pops must not close an older marker
    bool started = false;
    int64_t frameStart = 0;
    int fps = 0;
    float realFps = 0;
    // The extremes start at the opposite ends of the int range so that the first sample replaces
    // both.
    int32_t minFps = 2147483647, maxFps = -2147483647 - 1, avgFps = 30, framesSeen = 0;
    int tapProgress = 0, tapX = 0, tapY = 0;
    bool drawing = false;
    GR_TransformState savedTransform;
    TOverlayClock clock = nullptr;
} S;

// The one source of time for the markers, so a clock set from outside governs all of them.
int64_t Now() { return S.clock ? S.clock() : Timer_GetMicroseconds(); }

// Swaps the red and blue bytes and leaves alpha and green in place: 0xFF000080 becomes 0xFF800000.
// Applying it twice gives the first value back.
uint32_t ToVertexColour(uint32_t abgr) {
    return (abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu);
}

TextureObject* FontTexture() {
    int id = GR_Text_DefaultSheet();
    return id >= 0 ? GR_Texture_GetObject(id) : nullptr;
}

// The back buffer stands in while no game size is known, here and in GameHeight, so layout and tap
// checks still have a width to work with.
int GameWidth() {
    int g = GR_Window_GetGameWidth();
    return g > 0 ? g : g_GR.backBufferWidth;
}
int GameHeight() {
    int g = GR_Window_GetGameHeight();
    return g > 0 ? g : g_GR.backBufferHeight;
}

// Draws one bar per marker from its start to its end, in opening order, so nested markers paint
// over those around them. Nothing is drawn while the program waits for the debugger.
void DrawTimingBar() {
    if (*g_DebugRunHooks.waitingForDebugger) return;
    float g = (float)GameWidth();
    if (S.count > 0) {
        VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(4, nullptr, 16, S.count * 6);
        if (v) {
            for (int i = 0; i < S.count; i++, v += 6) {
                const Marker& m = S.markers[i];
                // A marker that ends 16667 microseconds into the frame reaches x = 250 in a game
                // 1000 wide, exactly at the second tick below. Longer frames run past the right
                // edge.
                float x0 = (float)(m.start - S.frameStart) / kBarScale * g;
                float x1 = (float)(m.end - S.frameStart) / kBarScale * g;
                uint32_t c = ToVertexColour(m.colour);
                v[0] = {x0, 10, 0.5f, c};
                v[1] = {x1, 10, 0.5f, c};
                v[2] = {x1, 20, 0.5f, c};
                // Two triangles share the diagonal, so two of the six corners are repeats.
                v[3] = v[2];
                v[4] = {x0, 20, 0.5f, c};
                v[5] = v[0];
            }
        }
    }
    VertexPosColour* t = (VertexPosColour*)GR_Batch_AllocVertices(2, nullptr, 16, 10);
    if (!t) return;
    // The quarter is a whole number, so with a width of 1023 the ticks are 255 apart and the last
    // one stands at 1020.
    int q = (int)g / 4; // each quarter of the bar is 16.67 ms
    for (int i = 0; i < 5; i++) {
        float x = (float)(i * q);
        t[2 * i] = {x, 8, 0.4f, 0xFFFFFFFFu};
        t[2 * i + 1] = {x, 20, 0.4f, 0xFFFFFFFFu};
    }
}

// Draws a half-transparent strip 100 high with its texts. The places of "CLOSE" and the two menu
// entries must agree with the boxes HandleTaps tests, so move both together.
void DrawBanner() {
    float g = (float)GameWidth();
    VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(5, nullptr, 16, 4);
    if (v) {
        v[0] = {0, 100, 0, 0xC0000000u};
        v[1] = {0, 0, 0, 0xC0000000u};
        v[2] = {g, 100, 0, 0xC0000000u};
        v[3] = {g, 0, 0, 0xC0000000u};
    }
    const uint32_t white = 0xFFFFFFFFu;
    DebugOverlay_PrintCentred(40, g, white, "Quon Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                              (g_Load.infoFlags & INFO_OBJECT_RUNTIME) ? '*' : ' ');
    // The game's name and version are read from the header, so the line is dropped until one is
    // loaded.
    if (g_Load.header)
        DebugOverlay_PrintCentred(54, g, white, "Game : %s v%d.%d", g_Load.displayName ? g_Load.displayName : "",
                                  g_Load.headerWords[0], g_Load.headerWords[1]);
    DebugOverlay_Print(g - 80, 80, white, "CLOSE");
    if (g_DebugOverlayFlags & kOverlay_Menu) {
        DebugOverlay_Print(10, 10, white, (g_DebugOverlayFlags & kOverlay_Timing) ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Print(10, 30, white, (g_DebugOverlayFlags & kOverlay_Audio) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// Advances through a tap sequence with the current tap; true when it is complete.
bool CheckTapSequence(const TapCell* sequence, int length) {
    int g = GameWidth(), h = GameHeight();
    if (g <= 0 || h <= 0) return false;
    // Scales to tenths of the game area: x = 950 in a width of 1000 is column 9. The cast cuts
    // towards zero, so a tap just left of or above the area still counts as cell 0.
    int column = (int)((float)S.tapX / (float)g * 10), row = (int)((float)S.tapY / (float)h * 10);
    // A tap off the grid is ignored and keeps the progress, whereas a wrong cell inside it starts
    // the sequence over.
    if (column < 0 || column > 9 || row < 0 || row > 9) return false;
    // Both sequences share one progress counter. Seven taps into the menu sequence would index
    // past the end of the seven banner cells if the banner were closed then, hence the limit.
    const TapCell& cell = sequence[std::min(S.tapProgress, length - 1)];
    if (std::abs(column - cell.column) <= cell.tolerance && std::abs(row - cell.row) <= cell.tolerance) {
        if (++S.tapProgress >= length) {
            S.tapProgress = 0;
            return true;
        }
        return false;
    }
    // The wrong tap is not tried as a first tap, so the sequence has to begin with a new one.
    S.tapProgress = 0;
    return false;
}

// Runs once per frame from FrameEnd. The tap position is refreshed each time, but acts only on a
// release. While the banner is hidden its sequence is the only thing checked; once it shows, the
// close box comes first, then either the open menu's entries or the sequence that opens the menu.
void HandleTaps() {
    int bw = g_GR.backBufferWidth, bh = g_GR.backBufferHeight;
    if (bw <= 0 || bh <= 0) return;
    int rw = bw, rh = bh;
    if (CGameRoom* room = Run_CurrentRoom) {
        rw = room->width;
        rh = room->height;
        // With views on, the size of view 0's port replaces the room size; other views are not
        // considered.
        if (room->viewsEnabled && room->views[0].visible) {
            rw = room->views[0].wport;
            rh = room->views[0].hport;
        }
    }
    // The 64-bit product avoids overflow before the division. A raw x of 960 on a 1920 wide back
    // buffer becomes 512 in a room 1024 wide.
    S.tapX = (int)((int64_t)IO_GetDeviceMouseRawX(0) * rw / bw);
    S.tapY = (int)((int64_t)IO_GetDeviceMouseRawY(0) * rh / bh);
    if (!IO_MouseButtonReleased(1, 0)) return;
    uint32_t& flags = g_DebugOverlayFlags;
    if (!(flags & kOverlay_Banner)) {
        if (CheckTapSequence(kBannerTaps, 7)) flags |= kOverlay_Banner;
        return;
    }
    int g = GameWidth();
    if (S.tapX > g - 80 && S.tapX < g - 16 && S.tapY >= 81 && S.tapY <= 95) {
        // Closing takes the menu along but leaves the timing and audio flags, so displays switched
        // on from the menu stay visible.
        flags &= ~(kOverlay_Banner | kOverlay_Menu);
        return;
    }
    if (flags & kOverlay_Menu) {
        // The entries toggle: a second tap on the same label switches its display off again.
        if (S.tapX >= 11 && S.tapX <= 73 && S.tapY >= 11 && S.tapY <= 25) flags ^= kOverlay_Timing;
        else if (S.tapX > 10 && S.tapX < 10 + 64 && S.tapY > 30 && S.tapY < 30 + 16) flags ^= kOverlay_Audio;
    } else if (CheckTapSequence(kMenuTaps, 8)) {
        flags |= kOverlay_Menu;
    }
}

// The audio debug displays draw through the overlay's outlined text and filled boxes.
AudioDebugDraw AudioDrawCalls() {
    AudioDebugDraw d;
    d.lineHeight = DebugOverlay_LineHeight;
    // The huge limit means the whole string is measured.
    d.textWidth = [](const char* text) { return (float)DebugOverlay_TextWidth(text, 1 << 30); };
    d.text = [](float x, float y, const char* text, uint32_t outline, uint32_t colour) {
        // The text goes through "%s" so that a percent sign in it is printed and not taken as a
        // format.
        DebugOverlay_PrintOutlined(x, y, outline, colour, "%s", text);
    };
    d.box = [](float x, float y, float w, float h, uint32_t colour) { DebugOverlay_FillRect(x, y, w, h, colour); };
    return d;
}
} // namespace

// The clock must count in microseconds, as the bar scale and the rates assume. Null brings back
// the engine timer.
void DebugOverlay_SetClock(TOverlayClock clock) { S.clock = clock; }

// Forgets the figures and the tap progress but keeps the clock and g_DebugOverlayFlags, so
// displays that were on stay on. Old markers need no clearing, since count and top bound what is
// read.
void DebugOverlay_Reset() {
    TOverlayClock clock = S.clock;
    S.count = S.top = S.refused = 0;
    S.started = S.drawing = false;
    S.frameStart = 0;
    S.fps = 0;
    S.realFps = 0;
    S.minFps = 2147483647;
    S.maxFps = -2147483647 - 1;
    S.avgFps = 30;
    S.framesSeen = 0;
    S.tapProgress = S.tapX = S.tapY = 0;
    S.clock = clock;
}

// Needs the default glyphs to be ready, since the line height is the height of '@' plus 2. It also
// hands the marker functions to the text code.
void DebugOverlay_Init() {
    S.top = 0;
    S.started = false;
    const uint8_t* at = GR_Text_DefaultGlyph('@');
    DebugOverlay_LineHeight = (float)(at ? at[3] : 13) + 2;
    GR_Text_SetTimingMarker(DebugOverlay_PushMarker, DebugOverlay_PopMarker);
}

void DebugOverlay_FrameBegin() {
    S.top = S.refused = 0;
    // Must be set before the push below: PushMarker begins a frame when none is started, and the
    // two would call each other without end.
    S.started = true;
    S.frameStart = Now();
    S.count = 0;
    DebugOverlay_DrawCallCount = 0;
    DebugOverlay_TextureSwapCount = 0;
    // With count just set to 0, this becomes marker 0, the one FrameEnd measures the whole frame
    // by.
    DebugOverlay_PushMarker(0xFF000080u, "Total");
}

// Leaves a running frame alone, because a marker pushed before the scene may have begun it already
// and its times must be kept.
void DebugOverlay_SceneBegin() {
    if (!S.started) DebugOverlay_FrameBegin();
}

// Opens a marker inside whichever is open now; each push needs one pop. The first push after a
// frame has ended begins the next frame by itself.
void DebugOverlay_PushMarker(uint32_t colour, const char* name) {
    if (!g_GR.device) return; // no scene will close the frame
    if (!S.started) DebugOverlay_FrameBegin();
    if (S.count >= kMaxMarkers || S.top >= kMaxOpen) {
        S.refused++;
        return;
    }
    Marker& m = S.markers[S.count];
    // The end starts equal to the start, so a marker that has not been closed has zero width and
    // not a stale end.
    m.start = m.end = Now();
    m.colour = colour;
    m.name = name;
    S.open[S.top++] = S.count++;
}

void DebugOverlay_PopMarker() {
    // Refused pushes are the innermost ones, since nothing is accepted while the arrays are full,
    // so their pops come first. With 20 open and 2 refused, the first two pops close nothing and
    // the third closes the 20th marker.
    if (S.refused > 0) {
        S.refused--;
        return;
    }
    // A pop with nothing open does nothing.
    if (S.top > 0) S.markers[S.open[--S.top]].end = Now();
}

// Closes the markers first, then works out the rates, handles taps and draws. In this order the
// overlay's own drawing stays out of the frame time, and a tap shows its effect in the same frame.
void DebugOverlay_FrameEnd() {
    if (!S.started) DebugOverlay_FrameBegin();
    // Markers a step left open (an early return, a script error) close with the frame.
    S.refused = 0;
    while (S.top > 0) DebugOverlay_PopMarker();
    int64_t total = S.markers[0].end - S.markers[0].start;
    int64_t withPresent = total + g_GR.presentTime;
    // This rate includes the time spent presenting, while realFps leaves it out. With 10000
    // microseconds of work and 6667 of presenting, fps is 59 (the fraction is cut) and realFps is
    // 100.
    S.fps = withPresent > 0 ? (int)(float)(1000000.0 / (double)withPresent) : 0;
    S.realFps = total > 0 ? (float)(1000000.0 / (double)total) : 0.0f;
    // The first 101 frames are kept out of the statistics, so slow start-up frames do not set the
    // minimum.
    if (S.framesSeen > 100) {
        S.minFps = std::min(S.minFps, (int32_t)S.fps);
        S.maxFps = std::max(S.maxFps, (int32_t)S.fps);
        // A running mean in whole numbers where the newest frame weighs one half: from 30, two
        // frames at 60 give 45 and then 52.
        S.avgFps = (S.avgFps + S.fps) / 2;
    }
    S.framesSeen++;
    HandleTaps();
    uint32_t flags = g_DebugOverlayFlags;
    // Nothing to draw: the device's states and matrices are left alone.
    if (flags & (kOverlay_Banner | kOverlay_Timing | kOverlay_Audio | kOverlay_SyncGroup)) {
        DebugOverlay_BeginDraw();
        if (flags & kOverlay_Timing) {
            DrawTimingBar();
            DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", S.fps,
                                       (int)DebugOverlay_TextureSwapCount, (int)DebugOverlay_DrawCallCount);
        }
        if (flags & kOverlay_Banner) DrawBanner();
        if (flags & kOverlay_Audio) Audio_DrawDebugOverlay(AudioDrawCalls());
        if (flags & kOverlay_SyncGroup) Audio_DrawSyncGroupDebug(AudioDrawCalls());
        DebugOverlay_EndDraw();
    }
    // Lets the next push or scene begin a new frame. The count and the figures stay readable until
    // then.
    S.started = false;
}

// Saves the render states and transforms and sets up flat drawing in back buffer pixels. A nested
// call does nothing, and there is no nesting count, so the first EndDraw restores everything.
void DebugOverlay_BeginDraw() {
    if (S.drawing || !g_GR.device) return;
    // Vertices already queued belong to the game and must be drawn before the states change under
    // them.
    GraphicsFlush();
    S.drawing = true;
    g_States.Push();
    S.savedTransform = g_Transform;
    int w = g_GR.backBufferWidth, h = g_GR.backBufferHeight;
    GR_3D_SetProjectionOrtho(0, 0, (float)w, (float)h, 0);
    GR_Matrix_Set(MATRIX_WORLD, Matrix44::Identity());
    g_States.SetRenderState(8, 0);  // no culling
    g_States.SetRenderState(1, 0);  // no depth test
    g_States.SetRenderState(21, 0); // no lighting
    g_States.SetRenderState(13, 0); // no fog
    g_States.SetRenderState(12, 1); // alpha blending
    GR_State_SetBlendMode(0);
}

// Does nothing unless BeginDraw took effect, so the pair can be called without a device.
void DebugOverlay_EndDraw() {
    if (!S.drawing) return;
    // Sends out the overlay's queued vertices while its own states and matrices still hold; after
    // the restore they would be drawn with the game's.
    GraphicsFlush();
    S.drawing = false;
    g_Transform = S.savedTransform;
    for (int k : {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD}) GR_Matrix_Set(k, g_Transform.matrices[k]);
    GR_Transform_Invalidate();
    g_States.Pop();
}

// The colour goes to the vertices as it is, unlike text colours, which pass through
// ToVertexColour. The corners are in strip order: bottom left, top left, bottom right, top right.
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t argb) {
    VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(5, nullptr, 16, 4);
    if (!v) return;
    v[0] = {x, y + height, 0, argb};
    v[1] = {x, y, 0, argb};
    v[2] = {x + width, y + height, 0, argb};
    v[3] = {x + width, y, 0, argb};
}

// Draws up to maxChars characters and returns how far the pen moved. Six vertices are reserved per
// character and the surplus is given back at the end. If none can be had, the loop still runs, so
// the returned width stays right.
float DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text, int maxChars) {
    if (!text) return 0;
    // A negative limit counts as 0 and draws nothing.
    int n = (int)std::min<size_t>(std::strlen(text), (size_t)std::max(0, maxChars));
    if (n == 0) return 0;
    TextureObject* font = FontTexture();
    VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, font, 24, n * 6);
    uint32_t c = ToVertexColour(colour);
    // Starts on a whole pixel by cutting off the fraction.
    float px = (float)(int)x, py = (float)(int)y;
    int unused = 0;
    for (int i = 0; i < n; i++) {
        unsigned ch = (unsigned char)text[i];
        if (ch == '\t') {
            // Tab stops are multiples of 64 on the screen, not from the start of the text: 10
            // moves to 64 and 65 to 128, but a pen already at 64 stays there.
            px = std::floor((px + 63) / 64) * 64;
            unused++;
            continue;
        }
        const uint8_t* g = GR_Text_DefaultGlyph((int)ch);
        if (!g) g = GR_Text_DefaultGlyph(' ');
        float w = g[2] * sx, h = g[3] * sy;
        // Blanks and codes above 136 move the pen without a quad, and so does any character when
        // there are no vertices to write.
        if (ch == ' ' || ch > 136 || !v) {
            px += w;
            unused++;
            continue;
        }
        // Glyph bytes are left, top, width and height in a sheet of 256 by 128: a glyph at left 64
        // with width 8 spans u from 0.25 to 0.28125.
        float u0 = g[0] / 256.0f, v0 = g[1] / 128.0f, u1 = (g[0] + g[2]) / 256.0f, v1 = (g[1] + g[3]) / 128.0f;
        VertexPosColourTex tl{px, py, 0.7f, c, u0, v0}, tr{px + w, py, 0.7f, c, u1, v0};
        VertexPosColourTex br{px + w, py + h, 0.7f, c, u1, v1}, bl{px, py + h, 0.7f, c, u0, v1};
        v[0] = tl;
        v[1] = tr;
        v[2] = br;
        v[3] = br;
        v[4] = bl;
        v[5] = tl;
        v += 6;
        px += w;
    }
    // v moves on only for drawn characters, so the unused vertices all lie together at the end of
    // the reservation, where they can be returned as one block.
    if (unused && v) GR_Batch_ReturnVertices(unused * 6);
    return (float)(int)(px - x);
}

namespace {
float PrintV(float x, float y, float sx, uint32_t colour, const char* format, va_list args) {
    // Longer text is cut to 2047 characters, here and in the two functions below that format for
    // themselves.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    return DebugOverlay_DrawText(x, y, sx, sx, colour, text, (int)sizeof text);
}
} // namespace

void DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(x, y, 1, colour, format, args);
    va_end(args);
}

// Draws the text five times: four copies in the outline colour, each one pixel off diagonally,
// then the real one. That one must come last to lie on top. The result is the text's width plus 2
// for the outline.
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    if (!format) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const float dx[4] = {-1, 1, -1, 1}, dy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) DebugOverlay_DrawText(x + dx[i], y + dy[i], 1, 1, outline, text, (int)sizeof text);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, (int)sizeof text) + 2;
}

void DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // In a width of 640, a text 101 wide starts at (641 - 101) / 2 = 270.
    float x = (width + 1 - (float)DebugOverlay_TextWidth(text, (int)sizeof text)) * 0.5f;
    DebugOverlay_DrawText(x, y, 1, 1, colour, text, (int)sizeof text);
}

// Adds up glyph widths at scale 1. Tabs are not moved to their stops and a missing glyph counts as
// 0, so the sum matches what DrawText covers only for text without either. Null gives 0.
int DebugOverlay_TextWidth(const char* text, int maxChars) {
    int w = 0;
    for (int i = 0; text && text[i] && i < maxChars; i++) {
        const uint8_t* g = GR_Text_DefaultGlyph((unsigned char)text[i]);
        w += g ? g[2] : 0;
    }
    return w;
}

// Before the first sample the minimum and maximum are still the ends of the int range, so ask
// DebugOverlay_HasFPSStats first.
void DebugOverlay_PrintFPSStats() {
    const char* dashes = "---------------------------------------------------------------\n";
    g_MainConsole.Output("%s", dashes);
    g_MainConsole.Output("minFPS, maxFPS, avgFPS\n");
    g_MainConsole.Output("%d, %d, %d\n", S.minFps, S.maxFps, S.avgFps);
    g_MainConsole.Output("%s", dashes);
}

// FrameEnd takes its first sample when the counter stands at 101 and then raises it to 102, so
// above 101 means at least one sample exists.
bool DebugOverlay_HasFPSStats() { return S.framesSeen > 101; }

// Returns a copy, so later frames do not change it. Read after FrameEnd and before the next frame
// begins, it describes the frame just finished.
DebugOverlayFrame DebugOverlay_Figures() {
    DebugOverlayFrame f;
    f.markers = S.count;
    f.fps = S.fps;
    f.realFps = S.realFps;
    f.minFps = S.minFps;
    f.maxFps = S.maxFps;
    f.avgFps = S.avgFps;
    f.framesSeen = S.framesSeen;
    return f;
}

// Number of taps matched so far in whichever sequence is being checked; it is back at 0 after a
// wrong tap and after a completed sequence.
int DebugOverlay_TapProgress() { return S.tapProgress; }
