// 3D mode, the draw depth, fixed-function fog, the primitive builder and the tessellated 3D shapes.
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Base/Base_Common.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Collects vertices for one primitive at a time in a shared buffer and hands them to the vertex
// batcher, or to a model recorder when one accepts them. Callers begin a primitive, add vertices
// and end it; a buffer that fills up is sent part-way and the primitive continues from the
// vertices it still needs. The solid shapes are built through the same path, with texture repeat
// switched on around them. The 3D flag, draw depth and fog settings are kept here or in shared
// state and passed on to the render-state cache.
bool s_3dMode = false;

// The single primitive under construction. Nested primitives are impossible, because a second
// begin discards what the first has not sent.
struct Builder {
    int kind = 0, count = 0, textureId = -1, limit = 0;
    TexturePageEntry* entry = nullptr;
    float pageWidth = 1, pageHeight = 1;
    VertexPosNormalColourTex v[1001];
} s_prim;

GR_ModelRecorderFn s_recorder = nullptr;

// Most vertices held before a split. The limit must be a whole number of list elements, so
// triangle lists stop at 999 (333 triangles) and line lists at 1000 (500 lines). An unknown kind
// gets 0, so each vertex added replaces the one before and none is sent.
int LimitFor(int kind) {
    switch (kind) {
    case 1: case 2: case 3: case 5: case 6: return 1000;
    case 4: return 999;
    default: return 0;
    }
}

void MapUV(float u, float v, float* ou, float* ov) {
    if (!s_prim.entry) {
        *ou = u;
        *ov = v;
        return;
    }
    // Maps 0..1 across the image to its place on the page: an image 64 wide at x 128 on a page
    // 1024 wide turns u 0.5 into (32 + 128) / 1024 = 0.15625. Nothing is clamped, so u above 1
    // reads beyond the image on the page instead of repeating it.
    const TexturePageEntry* e = s_prim.entry;
    *ou = (float)(((double)e->cropWidth * u + e->x) / s_prim.pageWidth);
    *ov = (float)(((double)e->cropHeight * v + e->y) / s_prim.pageHeight);
}

// Vertices in the current draw colour have the lowest bit cleared, while GivenColour sets the
// lowest bit of its input before converting it.
uint32_t DrawColour() { return GR_Draw_GetColourARGB() & ~1u; }
uint32_t GivenColour(int colour, float alpha) { return Colour_ToARGB((uint32_t)colour | 1u, Colour_FloatToByte(alpha)); }

void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v, bool mapped) {
    // The split comes before the write, so a full buffer is sent only once another vertex really
    // arrives.
    if (s_prim.count >= s_prim.limit) GR_3D_PrimitiveSplit();
    if (s_prim.count >= 1001) return;
    float mu = u, mv = v;
    if (mapped) MapUV(u, v, &mu, &mv);
    s_prim.v[s_prim.count++] = {x, y, z, nx, ny, nz, colour, mapped ? mu : 0.0f, mapped ? mv : 0.0f};
}
} // namespace

bool GR_3D_GetMode() { return s_3dMode; }

void GR_3D_SetModeFlag(bool on) { s_3dMode = on; }

bool GR_3D_SetMode(bool on) {
    if (on != s_3dMode) {
        // Draws already batched must go out under the old mode's states, before the flag and
        // projection change.
        GraphicsFlush();
        s_3dMode = on;
        GR_3D_SetPerspective(on);
        GR_3D_SetHidden(g_Legacy.hidden);
    }
    return true;
}

float g_GR_DrawDepth = 0.0f;

void GR_Draw_SetDepth(float depth) {
    // Outside 3D mode and layer-format data the requested depth is ignored: 500 becomes 0.
    // Otherwise 20000 becomes 16000.
    if (s_3dMode || g_GR_LayerFormat) g_GR_DrawDepth = std::clamp(depth, -16000.0f, 16000.0f);
    else g_GR_DrawDepth = 0.0f;
    g_GR_Pen.depth = g_GR_DrawDepth;
}

int GR_3D_FogCaps() {
    uint32_t caps = 0x100 | 0x80; // the software device has table and vertex fog
    // Table fog wins when both bits are set, so the result here is 1; 2 stands for vertex fog and
    // 0 for none.
    if (caps & 0x100) return 1;
    if (caps & 0x80) return 2;
    return 0;
}

static void SendFog() {
    if (g_Legacy.fogEnable) {
        g_States.SetRenderState(13, 1);
        int caps = GR_3D_FogCaps();
        if (caps == 1) g_States.SetRenderState(16, 3);
        else if (caps == 2) {
            g_States.SetRenderState(23, 3);
            g_States.SetRenderState(20, 1);
        } else {
            // Without fog support the remembered setting is cleared too, so a later reapply does
            // not try again.
            g_Legacy.fogEnable = false;
            g_States.SetRenderState(13, 0);
            return;
        }
        g_States.SetRenderState(15, g_Legacy.fogColour);
        GR_State_UpdateFogRange();
    } else {
        g_States.SetRenderState(13, 0);
    }
}

void GR_3D_SetFog(bool on, int colour, int start, int end) {
    g_Legacy.fogEnable = on;
    g_Legacy.fogColour = Colour_ToARGB((uint32_t)colour, 255);
    // Distances wrap to 16 bits with a sign before use: 40000 becomes -25536.
    g_Legacy.fogStart = (float)(int16_t)start;
    g_Legacy.fogEnd = (float)(int16_t)end;
    SendFog();
}

void GR_3D_ReapplyFog() { SendFog(); }

void GR_State_UpdateFogRange() {
    // An orthographic projection needs the distances as fractions of the depth range: with near 1
    // and far 32000, a start of 1000 becomes 999 / 31999, about 0.031. Near and far must differ.
    // The result depends on the projection at the time of the call, so a change there needs
    // another call.
    if (g_Transform.ortho) {
        float n = g_Transform.depthNear, f = g_Transform.depthFar;
        g_States.SetRenderState(17, RenderState_FloatBits((g_Legacy.fogStart - n) / (f - n)));
        g_States.SetRenderState(18, RenderState_FloatBits((g_Legacy.fogEnd - n) / (f - n)));
    } else {
        g_States.SetRenderState(17, RenderState_FloatBits(g_Legacy.fogStart));
        g_States.SetRenderState(18, RenderState_FloatBits(g_Legacy.fogEnd));
    }
}

void GR_3D_SetModelRecorder(GR_ModelRecorderFn fn) { s_recorder = fn; }

void GR_3D_PrimitiveBegin(int kind, int64_t texture) {
    s_prim.count = 0;
    s_prim.kind = kind;
    s_prim.limit = LimitFor(kind);
    s_prim.entry = nullptr;
    s_prim.textureId = -1;
    // Texture ids are tried first, and only other values except -1 are looked up as entry handles.
    // A handle that names nothing leaves the primitive untextured. The entry pointer is used by
    // every mapped vertex, so the entry must stay alive until the last one is added.
    if (GR_Texture_IsValid(texture)) {
        s_prim.textureId = (int)texture;
    } else if (texture != -1) {
        TexturePageEntry* e = GR_TPE_FromHandle(texture);
        if (e) {
            s_prim.entry = e;
            s_prim.textureId = e->texture;
            TextureObject* t = GR_Texture_GetObject(e->texture);
            // A size of 1 stands in for a missing or empty texture, so that MapUV never divides by
            // zero.
            s_prim.pageWidth = t && t->width > 0 ? (float)t->width : 1.0f;
            s_prim.pageHeight = t && t->height > 0 ? (float)t->height : 1.0f;
        }
    }
}

// The adders differ only in what they fill in: a missing normal is zero, a missing colour is the
// draw colour, and missing texture coordinates stay 0 without being mapped to the page.
void GR_3D_AddVertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, DrawColour(), 0, 0, false); }
void GR_3D_AddVertexColour(float x, float y, float z, int c, float a) { Add(x, y, z, 0, 0, 0, GivenColour(c, a), 0, 0, false); }
void GR_3D_AddVertexTexture(float x, float y, float z, float u, float v) { Add(x, y, z, 0, 0, 0, DrawColour(), u, v, true); }
void GR_3D_AddVertexTextureColour(float x, float y, float z, float u, float v, int c, float a) {
    Add(x, y, z, 0, 0, 0, GivenColour(c, a), u, v, true);
}
void GR_3D_AddVertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    Add(x, y, z, nx, ny, nz, DrawColour(), 0, 0, false);
}
void GR_3D_AddVertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int c, float a) {
    Add(x, y, z, nx, ny, nz, GivenColour(c, a), 0, 0, false);
}
void GR_3D_AddVertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Add(x, y, z, nx, ny, nz, DrawColour(), u, v, true);
}
void GR_3D_AddVertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v, int c,
                                        float a) {
    Add(x, y, z, nx, ny, nz, GivenColour(c, a), u, v, true);
}

int GR_3D_PrimitiveCount() { return s_prim.count; }

void GR_3D_PrimitiveSplit() {
    int n = s_prim.count;
    // Ending leaves the vertices, kind and texture in place, so the tail can be copied to the
    // front below and the primitive carried on.
    GR_3D_PrimitiveEnd();
    VertexPosNormalColourTex* v = s_prim.v;
    switch (s_prim.kind) {
    case 6:
        if (n >= 2) {
            // The fan's centre stays in slot 0 and the last rim point becomes slot 1, so the next
            // vertex forms the triangle that would have followed.
            v[1] = v[n - 1];
            s_prim.count = 2;
        } else s_prim.count = n;
        break;
    case 5:
        if (n >= 2) {
            VertexPosNormalColourTex a = v[n - 2], b = v[n - 1];
            // Winding alternates along a strip, so the next triangle must keep its parity. After 5
            // vertices it would be triangle 3, an odd one; repeating the first vertex puts a
            // zero-area triangle at position 0 and the real one at position 1.
            if (n & 1) {
                v[0] = a;
                v[1] = a;
                v[2] = b;
                s_prim.count = 3;
            } else {
                v[0] = a;
                v[1] = b;
                s_prim.count = 2;
            }
        } else s_prim.count = n;
        break;
    case 3:
        if (n >= 1) {
            // The last point starts the next part, otherwise a line strip would show a gap.
            v[0] = v[n - 1];
            s_prim.count = 1;
        }
        break;
    default: s_prim.count = 0; break;
    }
}

void GR_3D_PrimitiveEnd() {
    if (s_prim.kind < 1 || s_prim.kind > 6 || s_prim.count < 1) return;
    // A recorder that returns true has taken the vertices, and nothing is drawn.
    if (s_recorder && s_recorder(s_prim.kind, s_prim.textureId, s_prim.v, s_prim.count)) return;
    // The 36 is the size of VertexPosNormalColourTex and must match the copy below.
    void* out = GR_Batch_AllocVertices(s_prim.kind, GR_Texture_GetObject(s_prim.textureId), 36, s_prim.count);
    std::memcpy(out, s_prim.v, sizeof(VertexPosNormalColourTex) * (size_t)s_prim.count);
}

// ---- shapes ----

namespace {
// Flushes on both sides of the repeat change: earlier draws keep their own setting, and the shape
// is drawn before the old one returns. It must be created before the shape's first vertex.
struct ShapeScope {
    bool repeat;
    ShapeScope() {
        GraphicsFlush();
        repeat = GR_Texture_GetRepeat();
        GR_Texture_SetRepeat(true);
    }
    ~ShapeScope() {
        GraphicsFlush();
        GR_Texture_SetRepeat(repeat);
    }
};
void V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Add(x, y, z, nx, ny, nz, DrawColour(), u, v, true);
}
// At least a triangle, at most 128 sides. The largest strip is then 2 x 129 = 258 vertices, so no
// round shape is ever split.
int Steps(int s) { return std::clamp(s, 3, 128); }
constexpr double kPi = 3.14159265358979323846;
} // namespace

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t tex, float hr, float vr) {
    ShapeScope scope;
    GR_3D_PrimitiveBegin(4, tex);
    // Six faces of two triangles take 36 vertices, since corners are repeated to give each face
    // its own normal. The normals are fixed and point outwards only when the first corner has the
    // smaller coordinates.
    s_prim.limit = 1001;
    // z = z1
    V(x1, y1, z1, 0, 0, -1, 0, 0); V(x1, y2, z1, 0, 0, -1, 0, vr); V(x2, y2, z1, 0, 0, -1, hr, vr);
    V(x2, y2, z1, 0, 0, -1, hr, vr); V(x2, y1, z1, 0, 0, -1, hr, 0); V(x1, y1, z1, 0, 0, -1, 0, 0);
    // z = z2
    V(x1, y1, z2, 0, 0, 1, 0, 0); V(x2, y1, z2, 0, 0, 1, hr, 0); V(x2, y2, z2, 0, 0, 1, hr, vr);
    V(x2, y2, z2, 0, 0, 1, hr, vr); V(x1, y2, z2, 0, 0, 1, 0, vr); V(x1, y1, z2, 0, 0, 1, 0, 0);
    // y = y2
    V(x1, y2, z1, 0, 1, 0, 0, 0); V(x1, y2, z2, 0, 1, 0, 0, vr); V(x2, y2, z2, 0, 1, 0, hr, vr);
    V(x2, y2, z2, 0, 1, 0, hr, vr); V(x2, y2, z1, 0, 1, 0, hr, 0); V(x1, y2, z1, 0, 1, 0, 0, 0);
    // x = x2
    V(x2, y2, z1, 1, 0, 0, 0, 0); V(x2, y2, z2, 1, 0, 0, 0, vr); V(x2, y1, z2, 1, 0, 0, hr, vr);
    V(x2, y1, z2, 1, 0, 0, hr, vr); V(x2, y1, z1, 1, 0, 0, hr, 0); V(x2, y2, z1, 1, 0, 0, 0, 0);
    // y = y1
    V(x2, y1, z1, 0, -1, 0, 0, 0); V(x2, y1, z2, 0, -1, 0, 0, vr); V(x1, y1, z2, 0, -1, 0, hr, vr);
    V(x1, y1, z2, 0, -1, 0, hr, vr); V(x1, y1, z1, 0, -1, 0, hr, 0); V(x2, y1, z1, 0, -1, 0, 0, 0);
    // x = x1
    V(x1, y1, z1, -1, 0, 0, 0, 0); V(x1, y1, z2, -1, 0, 0, 0, vr); V(x1, y2, z2, -1, 0, 0, hr, vr);
    V(x1, y2, z2, -1, 0, 0, hr, vr); V(x1, y2, z1, -1, 0, 0, hr, 0); V(x1, y1, z1, -1, 0, 0, 0, 0);
    GR_3D_PrimitiveEnd();
}

static void BottomCap(float cx, float cy, float rx, float ry, float z1, int s, int64_t tex) {
    GR_3D_PrimitiveBegin(6, tex);
    V(cx, cy, z1, 0, 0, -1, 0, 0);
    // Runs backwards, opposite to the cylinder's top cap, so that the winding faces down. Steps s
    // and 0 are the same rim point, which closes the fan.
    for (int j = s; j >= 0; j--) {
        double a = 2 * kPi * j / s;
        V(cx + rx * (float)std::cos(a), cy + ry * (float)std::sin(a), z1, 0, 0, -1, 0, 0);
    }
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t tex, float hr, float vr,
                        bool closed, int steps) {
    ShapeScope scope;
    int s = Steps(steps);
    // The rim is the ellipse inside the box: x from 0 to 64 gives centre 32 and radius 32.
    float cx = (x1 + x2) / 2, rx = (x2 - x1) / 2, cy = (y1 + y2) / 2, ry = (y2 - y1) / 2;
    if (closed) {
        GR_3D_PrimitiveBegin(6, tex);
        V(cx, cy, z2, 0, 0, 1, 0, vr);
        for (int j = 0; j <= s; j++) {
            double a = 2 * kPi * j / s;
            V(cx + rx * (float)std::cos(a), cy + ry * (float)std::sin(a), z2, 0, 0, 1, 0, vr);
        }
        GR_3D_PrimitiveEnd();
    }
    GR_3D_PrimitiveBegin(5, tex);
    // The last pair returns to the first position but with u equal to hr, so the texture runs on
    // to the seam instead of jumping back to 0.
    for (int j = 0; j <= s; j++) {
        double a = 2 * kPi * j / s;
        float c = (float)std::cos(a), sn = (float)std::sin(a), u = j * hr / s;
        V(cx + rx * c, cy + ry * sn, z2, c, sn, 0, u, vr);
        V(cx + rx * c, cy + ry * sn, z1, c, sn, 0, u, 0);
    }
    GR_3D_PrimitiveEnd();
    if (closed) BottomCap(cx, cy, rx, ry, z1, s, tex);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t tex, float hr, float vr, bool closed,
                    int steps) {
    ShapeScope scope;
    int s = Steps(steps);
    float cx = (x1 + x2) / 2, rx = (x2 - x1) / 2, cy = (y1 + y2) / 2, ry = (y2 - y1) / 2;
    GR_3D_PrimitiveBegin(5, tex);
    for (int j = 0; j <= s; j++) {
        double a = 2 * kPi * j / s;
        float c = (float)std::cos(a), sn = (float)std::sin(a), u = j * hr / s;
        // The tip is repeated at each step to carry its own u; every second triangle of the strip
        // therefore has no area.
        V(cx, cy, z2, 0, 0, 1, u, vr);
        V(cx + rx * c, cy + ry * sn, z1, c, sn, 0, u, 0);
    }
    GR_3D_PrimitiveEnd();
    if (closed) BottomCap(cx, cy, rx, ry, z1, s, tex);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t tex, float hr, float vr,
                         int steps) {
    ShapeScope scope;
    int s = Steps(steps);
    float cx = (x1 + x2) / 2, rx = (x2 - x1) / 2, cy = (y1 + y2) / 2, ry = (y2 - y1) / 2, cz = (z1 + z2) / 2,
          rz = (z2 - z1) / 2;
    // Half as many bands as sides, rounded up: 24 sides give 12 bands and 3 give 2. Band 0 starts
    // at the z2 pole, where its upper points all coincide, and v grows from there towards z1.
    int n = (s + 1) / 2;
    for (int i = 0; i < n; i++) {
        // A band's lower angle is computed exactly like the next band's upper one, so neighbouring
        // strips meet without cracks.
        double a0 = i * kPi / n, a1 = (i + 1) * kPi / n;
        GR_3D_PrimitiveBegin(5, tex);
        for (int j = 0; j <= s; j++) {
            double a = 2 * kPi * j / s;
            float c = (float)std::cos(a), sn = (float)std::sin(a), u = j * hr / s;
            float s0 = (float)std::sin(a0), c0 = (float)std::cos(a0), s1 = (float)std::sin(a1), c1 = (float)std::cos(a1);
            V(cx + rx * c * s0, cy + ry * sn * s0, cz + rz * c0, c * s0, sn * s0, c0, u, i * vr / n);
            V(cx + rx * c * s1, cy + ry * sn * s1, cz + rz * c1, c * s1, sn * s1, c1, u, (i + 1) * vr / n);
        }
        GR_3D_PrimitiveEnd();
    }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t tex, float hr, float vr) {
    float L = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    // A wall with no length in the xy plane has no normal; leaving here avoids the division by
    // zero and the flushes of the scope.
    if (L == 0) return;
    ShapeScope scope;
    // The direction turned a quarter: a wall from (0, 0) to (10, 0) gets the normal (0, -1).
    float nx = (y2 - y1) / L, ny = -(x2 - x1) / L;
    GR_3D_PrimitiveBegin(6, tex);
    V(x1, y1, z1, nx, ny, 0, 0, 0);
    V(x2, y2, z1, nx, ny, 0, hr, 0);
    V(x2, y2, z2, nx, ny, 0, hr, vr);
    V(x1, y1, z2, nx, ny, 0, 0, vr);
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t tex, float hr, float vr) {
    float L = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
    if (L == 0) return;
    ShapeScope scope;
    // The floor may slope along x, from z1 at x1 to z2 at x2, and stays level along y. With equal
    // heights and x2 above x1 the normal is (0, 0, 1).
    float nx = -(z2 - z1) / L, nz = (x2 - x1) / L;
    GR_3D_PrimitiveBegin(6, tex);
    V(x1, y1, z1, nx, 0, nz, 0, 0);
    V(x1, y2, z1, nx, 0, nz, 0, vr);
    V(x2, y2, z2, nx, 0, nz, hr, vr);
    V(x2, y1, z2, nx, 0, nz, hr, 0);
    GR_3D_PrimitiveEnd();
}
