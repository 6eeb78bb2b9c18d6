// The draw colour and alpha, the colour helpers (RGB, HSV, merging) and the immediate primitives: points,
// lines, triangles, rectangles, ellipses, round rectangles, arrows, buttons, health bars, user primitives.
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Base/Base_Common.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Turns draw calls into coloured vertices that are written straight into the batch, in the pen's
// current colour or in colours given with the call. The pen's colour, the alpha and the offset are
// state shared by the shapes, so a setter affects what is drawn after it and nothing already
// queued. Round shapes read a table of circle points that has to be rebuilt whenever the precision
// changes. User primitives are instead gathered in a buffer between a begin and an end call, and
// reach the batch in one copy at the end.
GR_DrawPen g_GR_Pen;

namespace {
// A reference into the pen, so code that reads g_GR_Pen sees each change at once. The top byte
// repeats s_alpha; both setters below keep the two in step.
uint32_t& s_colour = g_GR_Pen.colour;
uint32_t s_alpha = 255;
float& s_ox = g_GR_Pen.ox;
float& s_oy = g_GR_Pen.oy;
int s_precision = 24;
// Room for 64 segments, the most GR_Draw_SetCirclePrecision allows, plus the closing point.
float s_circle[65][2];

// The user primitive being built. An entry is set only when the texture is a texture page entry;
// texW and texH, the page's size, count only then. A textureId of -1 draws without a texture.
struct UserPrim {
    VertexPosColourTex v[1001];
    int count = 0, kind = 0, textureId = -1;
    TexturePageEntry* entry = nullptr;
    float texW = 1, texH = 1;
} s_user;

// Fills entries 0 to s_precision inclusive. The last one repeats the angle of the first, so
// outlines close and filled shapes can read entry i + 1 without wrapping the index.
void BuildCircle() {
    const float pi = 3.1415927f;
    for (int i = 0; i <= s_precision; i++) {
        float a = 2 * pi * i / s_precision;
        s_circle[i][0] = std::cos(a);
        s_circle[i][1] = std::sin(a);
    }
}
// Builds the table during static initialisation, so it is filled even before GR_Draw_Init runs.
const bool s_init = (BuildCircle(), true);

TextureObject* White() { return g_GR.whiteTexture; }
// For the variants that take colours: the alpha comes from the current draw alpha.
uint32_t WithDrawAlpha(int colour) { return Colour_ToARGB((uint32_t)colour, (uint8_t)s_alpha); }

// The stride has to match the vertex type: 16 bytes for position and colour, 24 with u and v
// added. The kinds used in this code are 1 points, 2 separate lines, 3 a line strip, 4 separate
// triangles, 5 a triangle strip and 6 a triangle fan.
VertexPosColour* Alloc16(int kind, int n) { return (VertexPosColour*)GR_Batch_Reserve(kind, White(), 16, n); }
VertexPosColourTex* Alloc24(int kind, int n) { return (VertexPosColourTex*)GR_Batch_Reserve(kind, White(), 24, n); }
} // namespace

// ---- colours ----

// The module's start-up, at every start of the program: the draw colour, alpha and circle precision last the
// whole run and begin each one from black, opaque, 24.
void GR_Draw_Init() {
    s_alpha = 255;
    s_colour = 0xFF000000u;
    s_precision = 24;
    // Has to come after the precision is set, since the table is built for that many segments.
    BuildCircle();
}
void GR_Draw_SetColour(int colour) { s_colour = Colour_ToARGB((uint32_t)colour, (uint8_t)s_alpha); }
// Replaces only the alpha byte of the pen's colour, so colour and alpha can be set in either order
// with the same result.
void GR_Draw_SetAlpha(float alpha) {
    s_alpha = Colour_FloatToByte(alpha);
    s_colour = Colour_WithAlpha(s_colour, (uint8_t)s_alpha);
}
// Swaps red and blue back to the order callers use: a stored 0xFFFF0000 is returned as 0xFF0000FF.
// The alpha stays in the top byte.
uint32_t GR_Draw_GetColour() { return (s_colour & 0xFF00FF00u) | ((s_colour & 0xFF) << 16) | ((s_colour >> 16) & 0xFF); }
// The alpha is kept as a byte, so it reads back in steps of 1/255: a stored 128 gives about 0.502.
float GR_Draw_GetAlpha() { return s_alpha / 255.0f; }
uint32_t GR_Draw_GetColourARGB() { return s_colour; }
uint32_t GR_Draw_GetAlphaByte() { return s_alpha; }
void GR_Draw_ResetPrimitiveOffset() { s_ox = s_oy = 1.0f; }

void GR_Draw_Clear(uint32_t colour) {
    // Vertices still waiting in the batch were drawn before the clear; flushed later, they would
    // land on top of it.
    GraphicsFlush();
    GR_D3D_Clear(colour, 7);
}
// Red and blue are not swapped here: the low 24 bits go through in the order given, with the alpha
// byte placed above them. The pen is neither read nor changed.
void GR_Draw_ClearAlpha(int colour, float alpha) {
    GR_Draw_Clear(((uint32_t)colour & 0xFFFFFF) | (uint32_t)Colour_FloatToByte(alpha) << 24);
}

void GR_Draw_SetCirclePrecision(int n) {
    n = std::clamp(n, 4, 64);
    // Rounds down to a multiple of 4, so 30 becomes 28. Round rectangles give each corner a
    // quarter of the table and need the division to be exact.
    s_precision = n & ~3;
    BuildCircle();
}
int GR_Draw_GetCirclePrecision() { return s_precision; }

uint32_t GR_Colour_WithAlpha(int colour, float alpha) { return Colour_ToARGB((uint32_t)colour, Colour_FloatToByte(alpha)); }

// Red goes in the low byte. Each part keeps only its low 8 bits, so 256 wraps to 0 rather than
// stopping at 255.
int GR_Colour_MakeRGB(int r, int g, int b) { return (r & 255) | (g & 255) << 8 | (b & 255) << 16; }

// Mixes each channel by itself: 0 and 200 at 0.25 give 0 * 0.75 + 200 * 0.25 = 50. A NaN amount
// counts as 0 and gives c1. Only the low 24 bits take part, so the result has no alpha.
int GR_Colour_Merge(int c1, int c2, float amount) {
    if (std::isnan(amount)) amount = 0.0f;
    float inv = 1.0f - amount;
    int out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        int a = (c1 >> sh) & 255, b = (c2 >> sh) & 255;
        double v = (double)a * inv + (double)b * amount;
        // An infinite amount: the channel's limit (a channel of 0 would give infinity times 0).
        if (std::isnan(v)) v = a == b ? a : (b > a) == (amount > 0) ? 255.0 : 0.0;
        out |= (int)std::clamp(std::nearbyint(v), 0.0, 255.0) << sh; // amounts outside 0..1 stay in their channel
    }
    return out;
}

// Rounds to the nearest byte by adding a half before the cast drops the fraction: 127.5 becomes
// 128.
static uint8_t ByteOf(double v) { return (uint8_t)std::clamp((int)(v + 0.5), 0, 255); }

// Red is in b2 and blue in b0. The hue's 0 to 360 degrees are scaled to a byte: pure blue has hue
// 240, stored as 240 * 255 / 360 = 170. Greys have no hue and store 0.
HSVRecord GR_Colour_RGBToHSV(RGBRecord rgb) {
    double r = rgb.b2 / 255.0, g = rgb.b1 / 255.0, b = rgb.b0 / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double v = mx, s = mx > 0 ? (mx - mn) / mx : 0, h = 0;
    // Also keeps the division by d below away from zero, as d is 0 for greys.
    if (s != 0) {
        double d = mx - mn;
        if (r == mx) h = 60 * (g - b) / d;
        else if (g == mx) h = 60 * (b - r) / d + 120;
        else h = 60 * (r - g) / d + 240;
        // Reds that lean towards blue come out negative: red 1, green 0, blue 0.5 gives -30, which
        // becomes 330.
        if (h < 0) h += 360;
    }
    return HSVRecord{ByteOf(h * 255 / 360), ByteOf(s * 255), ByteOf(v * 255)};
}

// Splits the hue circle into six sectors of 60 degrees and blends within the sector by the
// fraction f. Hue 170 is 240 degrees, so sector 4 with f = 0; at full saturation and value that
// gives t = p = 0 and v = 1, pure blue again.
RGBRecord GR_Colour_HSVToRGB(HSVRecord hsv) {
    double s = hsv.s / 255.0, v = hsv.v / 255.0, r, g, b;
    if (s == 0) {
        r = g = b = v;
    } else {
        double h = hsv.h * 360.0 / 255.0;
        // Byte 255 stands for the full 360 degrees, which is the same hue as 0; left alone it
        // would give a sector of 6.
        if (h >= 360) h = 0;
        h /= 60;
        int sector = (int)h;
        double f = h - sector, p = (1 - s) * v, q = (1 - f * s) * v, t = (1 - (1 - f) * s) * v;
        switch (sector) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    return RGBRecord{ByteOf(b * 255), ByteOf(g * 255), ByteOf(r * 255)};
}

// The arguments are stored in reverse, the first in b2. GR_Colour_RecordToInt puts b2 in the low
// byte, so packing red, green, blue and converting gives the same integer as GR_Colour_MakeRGB.
RGBRecord GR_Colour_PackRGB(int first, int second, int third) { return RGBRecord{(uint8_t)third, (uint8_t)second, (uint8_t)first}; }
HSVRecord GR_Colour_PackHSV(int h, int s, int v) { return HSVRecord{(uint8_t)h, (uint8_t)s, (uint8_t)v}; }
int GR_Colour_RecordToInt(RGBRecord r) { return r.b0 << 16 | r.b1 << 8 | r.b2; }
HSVRecord GR_Colour_ToHSV(int colour) {
    return GR_Colour_RGBToHSV(GR_Colour_PackRGB(colour & 255, (colour >> 8) & 255, (colour >> 16) & 255));
}
int GR_Colour_FromHSV(HSVRecord hsv) {
    RGBRecord r = GR_Colour_HSVToRGB(hsv);
    return r.b2 | r.b1 << 8 | r.b0 << 16;
}

// ---- primitives ----

void GR_Draw_PointInNewBatch(float x, float y) {
    VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(1, g_GR.whiteTexture, 16, 1);
    v[0] = {x + s_ox, y + s_oy, GR_Draw_GetDepth(), s_colour};
}

void GR_Draw_PointColour(float x, float y, int colour) {
    VertexPosColour* v = Alloc16(1, 1);
    v[0] = {x + s_ox, y + s_oy, GR_Draw_GetDepth(), WithDrawAlpha(colour)};
}

static void LineCore(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    VertexPosColour* v = Alloc16(2, 2);
    float z = GR_Draw_GetDepth();
    v[0] = {x1 + s_ox, y1 + s_oy, z, c1};
    v[1] = {x2 + s_ox, y2 + s_oy, z, c2};
}

void GR_Draw_Line(float x1, float y1, float x2, float y2) { LineCore(x1, y1, x2, y2, s_colour, s_colour); }
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int c1, int c2) {
    LineCore(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

// Builds a quad by moving both ends half the width to each side, at right angles to the line. From
// (0, 0) to (10, 0) with width 4, t is 0 and s is 10 * 2 / 10 = 2, so the corners lie at y = 2 and
// y = -2 before the pen's offset.
static void WideLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    float L = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and the divisions by L below would fail; nothing is
    // drawn.
    if (L == 0) return;
    float X1 = x1 + s_ox, Y1 = y1 + s_oy, X2 = x2 + s_ox, Y2 = y2 + s_oy;
    float t = (Y2 - Y1) * (width / 2) / L, s = (X2 - X1) * (width / 2) / L;
    VertexPosColour* v = Alloc16(6, 4);
    float z = GR_Draw_GetDepth();
    v[0] = {X1 - t, Y1 + s, z, c1};
    v[1] = {X2 - t, Y2 + s, z, c2};
    v[2] = {X2 + t, Y2 - s, z, c2};
    v[3] = {X1 + t, Y1 - s, z, c1};
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w) { WideLine(x1, y1, x2, y2, w, s_colour, s_colour); }
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, int c1, int c2) {
    WideLine(x1, y1, x2, y2, w, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

static void TriangleCore(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
                         bool outline) {
    float z = GR_Draw_GetDepth();
    if (outline) {
        VertexPosColourTex* v = Alloc24(3, 4);
        v[0] = {x1 + s_ox, y1 + s_oy, z, c1, 0, 0};
        v[1] = {x2 + s_ox, y2 + s_oy, z, c2, 0, 0};
        v[2] = {x3 + s_ox, y3 + s_oy, z, c3, 0, 0};
        // A line strip does not close by itself, so the first corner is repeated.
        v[3] = v[0];
    } else {
        VertexPosColourTex* v = Alloc24(4, 3);
        v[0] = {x1 + s_ox, y1 + s_oy, z, c1, 0, 0};
        v[1] = {x2 + s_ox, y2 + s_oy, z, c2, 0, 0};
        v[2] = {x3 + s_ox, y3 + s_oy, z, c3, 0, 0};
    }
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    TriangleCore(x1, y1, x2, y2, x3, y3, s_colour, s_colour, s_colour, outline);
}
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int c1, int c2, int c3, bool outline) {
    TriangleCore(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    // Sorted first, because the fill below treats the two edges differently: the offset has to go
    // to the larger one.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    float z = GR_Draw_GetDepth();
    uint32_t c = s_colour;
    if (outline) {
        float X1 = x1 + s_ox, Y1 = y1 + s_oy, X2 = x2 + s_ox, Y2 = y2 + s_oy;
        VertexPosColourTex* v = Alloc24(3, 5);
        v[0] = {X1, Y1, z, c, 0, 0};
        v[1] = {X2, Y1, z, c, 0, 0};
        v[2] = {X2, Y2, z, c, 0, 0};
        v[3] = {X1, Y2, z, c, 0, 0};
        v[4] = v[0];
        // The corners are drawn again as points, so that they do not depend on how the ends of the
        // lines are rasterised.
        VertexPosColourTex* p = Alloc24(1, 4);
        p[0] = {X1, Y1, z, c, 0, 0};
        p[1] = {X2, Y1, z, c, 0, 0};
        p[2] = {X2, Y2, z, c, 0, 0};
        p[3] = {X1, Y2, z, c, 0, 0};
        return;
    }
    // In the fill only the right and bottom edges take the offset: with an offset of 1, x from 10
    // to 20 covers 10 to 21. The outline above moves all four edges.
    float X2 = x2 + s_ox, Y2 = y2 + s_oy;
    VertexPosColourTex* v = Alloc24(4, 6);
    v[0] = {x1, y1, z, c, 0, 0};
    v[1] = {X2, y1, z, c, 0, 0};
    v[2] = {X2, Y2, z, c, 0, 0};
    v[3] = v[2];
    v[4] = {x1, Y2, z, c, 0, 0};
    v[5] = v[0];
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, int c1, int c2, int c3, int c4, bool outline) {
    float X2 = x2 + s_ox, Y2 = y2 + s_oy;
    // Sorting happens before the colours are placed, so c1 to c4 belong to the top-left,
    // top-right, bottom-right and bottom-left of the sorted rectangle, whatever order the corners
    // were given in.
    if (x1 > X2) std::swap(x1, X2);
    if (y1 > Y2) std::swap(y1, Y2);
    // Moves a right or bottom edge off a whole coordinate: x2 = 20 with an offset of 1 gives 21,
    // then 21.01.
    if (X2 == std::floor(X2)) X2 += 0.01f;
    if (Y2 == std::floor(Y2)) Y2 += 0.01f;
    float z = GR_Draw_GetDepth();
    uint32_t a = WithDrawAlpha(c1), b = WithDrawAlpha(c2), c = WithDrawAlpha(c3), d = WithDrawAlpha(c4);
    // The same five vertices serve both forms. As a strip the fifth closes the outline; as a fan
    // it only adds a triangle without area.
    VertexPosColourTex* v = Alloc24(outline ? 3 : 6, 5);
    v[0] = {x1, y1, z, a, 0, 0};
    v[1] = {X2, y1, z, b, 0, 0};
    v[2] = {X2, Y2, z, c, 0, 0};
    v[3] = {x1, Y2, z, d, 0, 0};
    v[4] = v[0];
}

// Common end of all circles and ellipses; the colours arrive with their alpha already in place.
// The radii are absolute values, so the corners may come in any order. An outline uses only the
// edge colour.
void GR_Draw_EllipseBase(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    float X1 = x1 + s_ox, Y1 = y1 + s_oy, X2 = x2 + s_ox, Y2 = y2 + s_oy;
    float cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2, rx = std::fabs(X1 - X2) / 2, ry = std::fabs(Y1 - Y2) / 2;
    int n = s_precision;
    float z = GR_Draw_GetDepth();
    if (outline) {
        VertexPosColour* v = Alloc16(3, n + 1);
        for (int i = 0; i <= n; i++) v[i] = {cx + s_circle[i][0] * rx, cy + s_circle[i][1] * ry, z, edge};
        return;
    }
    // Filled as separate triangles from the centre, three vertices per segment: 72 at precision
    // 24.
    VertexPosColour* v = Alloc16(4, n * 3);
    for (int i = 0; i < n; i++) {
        v[i * 3] = {cx, cy, z, centre};
        v[i * 3 + 1] = {cx + s_circle[i][0] * rx, cy + s_circle[i][1] * ry, z, edge};
        v[i * 3 + 2] = {cx + s_circle[i + 1][0] * rx, cy + s_circle[i + 1][1] * ry, z, edge};
    }
}

void GR_Draw_Circle(float x, float y, float r, bool outline) { GR_Draw_EllipseBase(x - r, y - r, x + r, y + r, s_colour, s_colour, outline); }
void GR_Draw_CircleColour(float x, float y, float r, int c1, int c2, bool outline) {
    GR_Draw_EllipseBase(x - r, y - r, x + r, y + r, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) { GR_Draw_EllipseBase(x1, y1, x2, y2, s_colour, s_colour, outline); }
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int c1, int c2, bool outline) {
    GR_Draw_EllipseBase(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

// Lays out the centre, then four quarter arcs, then the first arc point again, and draws this as a
// fan or a strip. The straight sides appear by themselves between the end of one arc and the start
// of the next. At precision 24 each arc has 7 points, 30 vertices in all.
void GR_Draw_RoundRectBase(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge, bool outline) {
    float X1 = x1 + s_ox, Y1 = y1 + s_oy, X2 = x2 + s_ox, Y2 = y2 + s_oy;
    float cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2, W = std::fabs(X2 - X1), H = std::fabs(Y2 - Y1);
    // cw and ch are whole corner widths, not radii. Limiting them to the rectangle's size keeps
    // opposite arcs from crossing; at the limit the shape becomes an ellipse.
    cw = std::min(cw, W);
    ch = std::min(ch, H);
    // Centres of the corner arcs: with W = 100 and cw = 20, cr is cx + 40, and the arc's radius of
    // 10 ends on the edge at cx + 50.
    float cr = cx + W / 2 - cw / 2, cl = cx - (W / 2 - cw / 2), cb = cy + H / 2 - ch / 2, ct = cy - (H / 2 - ch / 2);
    int n = s_precision, q = n / 4;
    float z = GR_Draw_GetDepth();
    std::vector<VertexPosColourTex> pts;
    pts.push_back({cx, cy, z, centre, 0, 0});
    auto arc = [&](int from, int to, float ax, float ay) {
        for (int i = from; i <= to; i++) pts.push_back({ax + s_circle[i][0] * cw / 2, ay + s_circle[i][1] * ch / 2, z, edge, 0, 0});
    };
    // The angles grow from the right towards larger y, so the order is bottom right, bottom left,
    // top left, top right. Another order would make the outline cross itself.
    arc(0, q, cr, cb);
    arc(q, 2 * q, cl, cb);
    arc(2 * q, 3 * q, cl, ct);
    arc(3 * q, n, cr, ct);
    pts.push_back(pts[1]);
    // An outline must not start at the centre. Doubling the first arc point keeps the vertex count
    // and adds only a segment without length.
    if (outline) pts[0] = pts[1];
    VertexPosColourTex* v = Alloc24(outline ? 3 : 6, (int)pts.size());
    std::memcpy(v, pts.data(), pts.size() * sizeof(VertexPosColourTex));
}

// Sorts the corners and moves whole right and bottom edges by 0.01, as GR_Draw_RectangleColour
// does, but tests them before the pen's offset is added.
static void SortRound(float& x1, float& y1, float& x2, float& y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline) {
    SortRound(x1, y1, x2, y2);
    GR_Draw_RoundRectBase(x1, y1, x2, y2, cw, ch, s_colour, s_colour, outline);
}
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, int c1, int c2, bool outline) {
    SortRound(x1, y1, x2, y2);
    GR_Draw_RoundRectBase(x1, y1, x2, y2, cw, ch, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

// Draws the shaft, then a filled head no longer than the line. (a, b) runs along the line with the
// head's length, and a third of it to each side gives the base: from (0, 0) to (10, 0) with size
// 6, the base corners are (4, 2) and (4, -2).
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    float L = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (L == 0) return;
    size = std::min(size, L);
    GR_Draw_Line(x1, y1, x2, y2);
    float a = size * (x2 - x1) / L, b = size * (y2 - y1) / L;
    TriangleCore(x2 - a - b / 3, y2 - b + a / 3, x2, y2, x2 - a + b / 3, y2 - b - a / 3, s_colour, s_colour, s_colour, false);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    int light = 0xFFFFFF, dark = 0x808080;
    int tl = up ? light : dark, br = up ? dark : light;
    // Two triangles split the button along a diagonal into a lit and a shaded half. The face in
    // the pen's colour goes on last, 2 units further in, so only a bevelled rim of them remains
    // visible.
    GR_Draw_TriangleColour(x1, y1, x2, y1, x1, y2, tl, tl, tl, false);
    GR_Draw_TriangleColour(x1, y2, x2, y1, x2, y2, br, br, br, false);
    GR_Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int back, int minC, int midC, int maxC,
                       int direction, bool showBack, bool showBorder) {
    // The background needs the full rectangle, so it is drawn before the coordinates are cut down
    // to the filled part.
    if (showBack) {
        GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    // An empty bar still shows its background and that background's border.
    if (amount == 0) return;
    float f = amount / 100;
    // Each direction keeps one edge and moves the opposite one. At 25 with x from 0 to 200, the
    // default fills 0 to 50 and direction 1 fills 150 to 200; 2 keeps y1 and 3 keeps y2.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two ramps that meet at 50 with midC: 25 is halfway from minC to midC, 75 halfway from midC
    // to maxC.
    int c = amount <= 50 ? (int)Colour_Merge((uint32_t)minC, (uint32_t)midC, amount / 50)
                         : (int)Colour_Merge((uint32_t)midC, (uint32_t)maxC, (amount - 50) / 50);
    GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// ---- user primitives ----

void GR_Draw_PrimitiveBegin(int kind, int64_t texture) {
    s_user.count = 0;
    s_user.kind = kind;
    s_user.entry = nullptr;
    s_user.textureId = -1;
    // Plain texture ids are tried first, then -1 for no texture; what remains has to be the handle
    // of a texture page entry.
    if (GR_Texture_IsValid(texture)) {
        s_user.textureId = (int)texture;
        return;
    }
    if (texture == -1) return;
    TexturePageEntry* e = texture > 16384 ? GR_TPE_FromHandle(texture) : nullptr;
    if (!e) {
        VM_Error("Illegal texture supplied.");
        return;
    }
    s_user.entry = e;
    s_user.textureId = e->texture;
    TextureObject* o = GR_Texture_GetObject(e->texture);
    // A missing or empty texture counts as size 1, which keeps the divisions in UserVertex away
    // from zero.
    s_user.texW = o && o->width > 0 ? (float)o->width : 1.0f;
    s_user.texH = o && o->height > 0 ? (float)o->height : 1.0f;
}

static void UserVertex(float x, float y, uint32_t colour, float u, float v, bool textured) {
    // Vertices beyond the buffer's 1001 are dropped without an error.
    if (s_user.count >= 1001) return;
    if (textured && s_user.entry) {
        // Maps 0..1 across the entry to its place on the page: cropWidth 64 at x = 128 on a page
        // 512 wide turns u = 0.5 into (32 + 128) / 512 = 0.3125. For a plain texture u and v pass
        // unchanged.
        u = (s_user.entry->cropWidth * u + s_user.entry->x) / s_user.texW;
        v = (s_user.entry->cropHeight * v + s_user.entry->y) / s_user.texH;
    }
    s_user.v[s_user.count++] = {x, y, GR_Draw_GetDepth(), colour, textured ? u : 0.0f, textured ? v : 0.0f};
}

void GR_Draw_Vertex(float x, float y) { UserVertex(x, y, s_colour, 0, 0, false); }
void GR_Draw_VertexColour(float x, float y, int c, float a) { UserVertex(x, y, Colour_ToARGB((uint32_t)c, Colour_FloatToByte(a)), 0, 0, false); }
void GR_Draw_VertexTexture(float x, float y, float u, float v) { UserVertex(x, y, s_colour, u, v, true); }
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int c, float a) {
    UserVertex(x, y, Colour_ToARGB((uint32_t)c, Colour_FloatToByte(a)), u, v, true);
}

void GR_Draw_PrimitiveEnd() {
    // Works out how many whole primitives the vertices make, and draws nothing for an unknown kind
    // or fewer than one: a strip of two vertices gives 0. The buffer is not emptied here; the next
    // begin does that.
    int n = s_user.count, prims;
    switch (s_user.kind) {
    case 1: prims = n; break;
    case 2: prims = n / 2; break;
    case 3: prims = n - 1; break;
    case 4: prims = n / 3; break;
    case 5:
    case 6: prims = n - 2; break;
    default: return;
    }
    if (prims < 1) return;
    // Checked again because the texture may have been freed since the begin call.
    TextureObject* t = GR_Texture_IsValid(s_user.textureId) ? GR_Texture_GetObject(s_user.textureId) : nullptr;
    void* out = GR_Batch_AllocVertices(s_user.kind, t, 24, n);
    std::memcpy(out, s_user.v, sizeof(VertexPosColourTex) * (size_t)n);
}
