// Immediate draw primitives and the draw colour.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_3D.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

struct HSVRecord {
    uint8_t h, s, v;
};
struct RGBRecord {
    uint8_t b0, b1, b2;
};
void GR_Draw_Init();
void GR_Draw_SetColour(int colour);
void GR_Draw_SetAlpha(float alpha);
uint32_t GR_Draw_GetColour();
float GR_Draw_GetAlpha();
uint32_t GR_Draw_GetColourARGB();
uint32_t GR_Draw_GetAlphaByte();
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(int colour, float alpha);
void GR_Draw_SetCirclePrecision(int n);
int GR_Draw_GetCirclePrecision();
void GR_Draw_ResetPrimitiveOffset();
uint32_t GR_Colour_WithAlpha(int colour, float alpha);
int GR_Colour_MakeRGB(int r, int g, int b);
int GR_Colour_Merge(int c1, int c2, float amount);
HSVRecord GR_Colour_ToHSV(int colour);
int GR_Colour_FromHSV(HSVRecord hsv);
HSVRecord GR_Colour_PackHSV(int h, int s, int v);
RGBRecord GR_Colour_PackRGB(int first, int second, int third);
int GR_Colour_RecordToInt(RGBRecord r);
HSVRecord GR_Colour_RGBToHSV(RGBRecord rgb);
RGBRecord GR_Colour_HSVToRGB(HSVRecord hsv);

// The offset added to the positions of primitives, the depth they are drawn at and the draw colour as vertices
// carry it: laid out as a vertex of position and colour, so that a point's vertex is this one moved.
struct alignas(16) GR_DrawPen {
    float ox = 1.0f, oy = 1.0f;
    float depth = 0.0f; // kept equal to the draw depth by GR_Draw_SetDepth
    uint32_t colour = 0xFF000000;
};
extern GR_DrawPen g_GR_Pen;
// A point in the draw colour where the open batch has no room for it (a new batch is begun).
void GR_Draw_PointInNewBatch(float x, float y);
// A point in the draw colour: one vertex into the open batch (inline: scripts draw points by the million).
inline void GR_Draw_Point(float x, float y) {
    // The batch's room is reached through a pointer held in a register: the processor then passes the cursor
    // stored by one point straight on to the next, where an address relative to the code would wait for the
    // store. Without room the point goes to a function of its own, so that nothing here outlives a call.
    // Whether the open batch takes points at all (their kind, vertex size, texture and states) was settled when
    // its room was opened: a single comparison of the cursor with the room's limit for points tells.
    BatchRoom* r = &g_BatchRoom;
    asm("" : "+r"(r));
    uint8_t* const v = r->next;
    if (!(v < r->pointLimit)) {
        GR_Draw_PointInNewBatch(x, y);
        return;
    }
    r->next = v + 16;
    // The batch's memory is filled in order, and a large draw between two batches has usually pushed it out of the
    // cache: the line sixteen points ahead is asked for now, so that it is there when they are written.
    __builtin_prefetch(v + 256, 1, 3);
    // The vertex {x + ox, y + oy, depth, colour}: the two sums taken one by one, paired, and the pen's depth and
    // colour loaded beside them. Each sum enters a vector register as it stands (the empty statements say so):
    // a vector made from a float would otherwise be cleared around it first, which costs more than the point.
    static_assert(sizeof(VertexPosColour) == 16);
    static_assert(offsetof(GR_DrawPen, oy) == 4 && offsetof(GR_DrawPen, depth) == 8 && offsetof(GR_DrawPen, colour) == 12 &&
                  offsetof(VertexPosColour, y) == 4 && offsetof(VertexPosColour, z) == 8 && offsetof(VertexPosColour, colour) == 12);
    const float px = x + g_GR_Pen.ox, py = y + g_GR_Pen.oy;
    __m128 xs, ys;
    asm("" : "=x"(xs) : "0"(px));
    asm("" : "=x"(ys) : "0"(py));
    _mm_storeu_ps((float*)v, _mm_loadh_pi(_mm_unpacklo_ps(xs, ys), (const __m64*)&g_GR_Pen.depth));
}
void GR_Draw_PointColour(float x, float y, int colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int c1, int c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, int c1, int c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int c1, int c2, int c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, int c1, int c2, int c3, int c4, bool outline);
void GR_Draw_EllipseBase(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, int c1, int c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int c1, int c2, bool outline);
void GR_Draw_RoundRectBase(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
                           bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, int c1, int c2, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int back, int minC, int midC, int maxC,
                       int direction, bool showBack, bool showBorder);
void GR_Draw_PrimitiveBegin(int kind, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, int colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int colour, float alpha);
void GR_Draw_PrimitiveEnd();
