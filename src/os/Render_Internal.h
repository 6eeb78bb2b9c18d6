// Internal state of the rendering device shared by its two source files.
#pragma once
#include "os/Render_Device.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace rdev {

// A vertex after transformation: clip-space position, screen position and the attributes the rasteriser
// interpolates (colour channels 0..255, texture coordinates, fog factor).
struct XVertex {
    float cx, cy, cz, cw;  // clip space
    float sx, sy, sz, rhw; // screen space
    float r, g, b, a;
    float u, v;
    float fog;
    uint32_t argb;
};

// ---- from clip space to the screen, for the fixed and the shaded pipelines ----

constexpr int SUB = 256; // sub-pixel steps per pixel

// Positions are held to +-2^22 pixels (NaN to 0): far beyond any target, and small enough that the edge products
// of the rasteriser stay within 64 bits.
inline int64_t Snap(float v) {
    constexpr double kLimit = (double)(int64_t{1} << 30);
    double d = (double)v * SUB;
    if (!(d == d)) return 0;
    d = d > kLimit ? kLimit : d < -kLimit ? -kLimit : d;
    return (int64_t)(d >= 0 ? d + 0.5 : d - 0.5);
}
inline int64_t FloorDiv(int64_t a, int64_t b) { // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// A position in clip space and, once mapped, on the screen.
struct ClipPos {
    float cx, cy, cz, cw;
    float sx, sy, sz, rhw;
};
// The position (x, y, z, 1) through the row-major matrix m into clip space.
template <typename V> inline void ToClip(const float* pos, const float* m, V& o) {
    o.cx = pos[0] * m[0] + pos[1] * m[4] + pos[2] * m[8] + m[12];
    o.cy = pos[0] * m[1] + pos[1] * m[5] + pos[2] * m[9] + m[13];
    o.cz = pos[0] * m[2] + pos[1] * m[6] + pos[2] * m[10] + m[14];
    o.cw = pos[0] * m[3] + pos[1] * m[7] + pos[2] * m[11] + m[15];
}

// Clip-space x and y within kGuardBand times w are rasterised directly; primitives reaching beyond that, or before
// the near or past the far plane, are clipped against the planes below (a point is inside a plane where the sum
// of its coordinates weighted by the plane is 0 or more).
constexpr float kGuardBand = 64.0f;
constexpr float kClipPlanes[6][4] = {{0, 0, 1, 0},          {0, 0, -1, 1},         {-1, 0, 0, kGuardBand},
                                     {1, 0, 0, kGuardBand}, {0, -1, 0, kGuardBand}, {0, 1, 0, kGuardBand}};
template <typename V> inline bool Inside(const V& v) {
    return v.cw > 0 && v.cz >= 0 && v.cz <= v.cw && std::fabs(v.cx) <= kGuardBand * v.cw && std::fabs(v.cy) <= kGuardBand * v.cw;
}
template <typename V> inline float PlaneDistance(const float (&plane)[4], const V& v) {
    return plane[0] * v.cx + plane[1] * v.cy + plane[2] * v.cz + plane[3] * v.cw;
}

// The screen position of a vertex with w above 0.
template <typename V> inline void ScreenFromClip(V& v, const Viewport& vp) {
    float rhw = v.cw == 1.0f ? 1.0f : 1.0f / v.cw; // the division only where it changes something
    v.rhw = rhw;
    v.sx = vp.x + (v.cx * rhw + 1.0f) * vp.width * 0.5f;
    v.sy = vp.y + (1.0f - v.cy * rhw) * vp.height * 0.5f;
    v.sz = vp.minZ + v.cz * rhw * (vp.maxZ - vp.minZ);
}

// Clips a polygon of clip-space vertices against every plane; between(a, b, t) makes the vertex t of the way from
// a to b. Returns the vertex count left (0 when less than a triangle is).
template <typename V, typename Between> int ClipPolygon(std::vector<V>& poly, std::vector<V>& tmp, Between between) {
    for (const auto& plane : kClipPlanes) {
        tmp.clear();
        size_t n = poly.size();
        for (size_t i = 0; i < n; i++) {
            const V& a = poly[i];
            const V& b = poly[(i + 1) % n];
            float da = PlaneDistance(plane, a), db = PlaneDistance(plane, b);
            if (da >= 0) tmp.push_back(a);
            if ((da >= 0) != (db >= 0)) tmp.push_back(between(a, b, da / (da - db)));
        }
        poly.swap(tmp);
        if (poly.size() < 3) return 0;
    }
    return (int)poly.size();
}

// The texel index i of a texture size texels wide (or high) under the address mode: -1 for the border colour.
inline int Address(int i, int size, uint32_t mode) {
    if ((unsigned)i < (unsigned)size) return i;
    switch (mode) {
    case TADDRESS_CLAMP: return i < 0 ? 0 : size - 1;
    case TADDRESS_BORDER: return -1;
    case TADDRESS_MIRROR: {
        int p = i % (2 * size);
        if (p < 0) p += 2 * size;
        return p < size ? p : 2 * size - 1 - p;
    }
    default: {
        int p = i % size;
        return p < 0 ? p + size : p;
    }
    }
}

// ---- triangle set-up, for the fixed and the shaded pipelines ----

// An attribute as a plane over the screen (in pixels).
struct Plane {
    double a0, dx, dy;
    double At(double x, double y) const { return a0 + dx * x + dy * y; }
};

// A snapped triangle wound with a positive area (the caller swaps two corners otherwise): its edges, on which the
// top-left rule decides, its box of rows and columns within the clip rectangle and its corners in pixels.
struct TriangleSetup {
    int64_t ea[3], eb[3], ec[3], et[3]; // edge i, corner i to i + 1: inside where ea * px + eb * py + ec >= et
    int y0, y1, bx0, bx1;
    double PX[3], PY[3], det;

    // False when the box holds no pixel.
    bool Set(const int64_t xs[3], const int64_t ys[3], int clipX0, int clipY0, int clipX1, int clipY1) {
        for (int i = 0; i < 3; i++) {
            int j = (i + 1) % 3;
            int64_t dx = xs[j] - xs[i], dy = ys[j] - ys[i];
            ea[i] = -dy;
            eb[i] = dx;
            ec[i] = dy * xs[i] - dx * ys[i];
            bool topLeft = (dy == 0 && dx > 0) || dy < 0;
            et[i] = topLeft ? 0 : 1;
        }
        int64_t minY = std::min({ys[0], ys[1], ys[2]}), maxY = std::max({ys[0], ys[1], ys[2]});
        int64_t minX = std::min({xs[0], xs[1], xs[2]}), maxX = std::max({xs[0], xs[1], xs[2]});
        y0 = (int)std::max<int64_t>(CeilDiv(minY, SUB), clipY0);
        y1 = (int)std::min<int64_t>(FloorDiv(maxY, SUB) + 1, clipY1);
        bx0 = (int)std::max<int64_t>(CeilDiv(minX, SUB), clipX0);
        bx1 = (int)std::min<int64_t>(FloorDiv(maxX, SUB) + 1, clipX1);
        if (y0 >= y1 || bx0 >= bx1) return false;
        for (int i = 0; i < 3; i++) {
            PX[i] = xs[i] / (double)SUB;
            PY[i] = ys[i] / (double)SUB;
        }
        det = (PX[1] - PX[0]) * (PY[2] - PY[0]) - (PX[2] - PX[0]) * (PY[1] - PY[0]);
        return true;
    }
    // The columns lo to hi of row y inside the triangle (none where lo > hi).
    void Span(int y, int64_t& lo, int64_t& hi) const {
        int64_t py = (int64_t)y * SUB;
        lo = bx0;
        hi = bx1 - 1;
        for (int e = 0; e < 3; e++) {
            // ea * (SUB * i) + eb * py + ec >= et
            int64_t a = ea[e] * SUB, b = eb[e] * py + ec[e];
            if (a > 0) lo = std::max(lo, CeilDiv(et[e] - b, a));
            else if (a < 0) hi = std::min(hi, FloorDiv(b - et[e], -a));
            else if (b < et[e]) {
                lo = 1;
                hi = 0;
            }
        }
    }
    // The plane through the values A0, A1, A2 at the three corners.
    Plane MakePlane(double A0, double A1, double A2) const {
        Plane p;
        p.dx = ((A1 - A0) * (PY[2] - PY[0]) - (A2 - A0) * (PY[1] - PY[0])) / det;
        p.dy = ((A2 - A0) * (PX[1] - PX[0]) - (A1 - A0) * (PX[2] - PX[0])) / det;
        p.a0 = A0 - p.dx * PX[0] - p.dy * PY[0];
        return p;
    }
};

// Everything a draw reads of the device's states.
struct DrawState {
    uint32_t rs[RS_COUNT];
    uint32_t samp[SAMP_COUNT]; // stage 0
    uint32_t tss[TSS_COUNT];   // stage 0
    float world[16], view[16], proj[16];
    Viewport viewport;
    uint32_t fvf;
    Light lights[8];
    Material material;
    Surface* target;
    DepthSurface* depth;
    Texture* texture;
};

// out = a * b, of row-major 4 x 4 matrices.
void MatMul(const float* a, const float* b, float* out);
// A rectangle of pixels: columns x0 to x1 - 1, rows y0 to y1 - 1 (empty where x0 >= x1 or y0 >= y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    int64_t Area() const { return Empty() ? 0 : (int64_t)(x1 - x0) * (y1 - y0); }
    void Add(const PixelRect& r) {
        if (r.Empty()) return;
        if (Empty()) {
            *this = r;
            return;
        }
        x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
    }
};
// Where a clear or draw lies in a frame's record: its first byte, its own fields (after the states written with
// it), its end, and the places of the states it read (each group as the record last holds it).
struct RecordedOp {
    uint8_t kind = 0;
    size_t at = 0, bodyAt = 0, end = 0;
    size_t stageAt = 0, viewAt = 0, lightsAt = 0, dataAt = 0;
    int prim = 0, primCount = 0, stride = 0;
    // The images it writes and reads (their serials; 0 for none), and the sizes of the colour target (or of the
    // depth buffer, for a clear of that alone) and of the texture.
    uint64_t target = 0, depth = 0, texture = 0;
    int width = 0, height = 0, texWidth = 0, texHeight = 0;
};
// The part of an image (its serial) a frame drawn in part draws again.
struct ImagePart {
    uint64_t serial = 0;
    PixelRect rect;
};
// A clear or draw held back while the frame repeats the last one.
struct PendingOp {
    uint8_t kind = 0;
    // A clear: its arguments, viewport and images.
    uint32_t flags = 0, colour = 0, stencil = 0;
    float z = 0;
    Viewport viewport;
    Surface* target = nullptr;
    DepthSurface* depth = nullptr;
    // A draw: its primitives, vertices (at dataAt in the frame's record), the places in the record of the states
    // it read (each group as the frame last wrote it down), whether it read a texture and that texture's image.
    int prim = 0, primCount = 0, stride = 0;
    size_t dataAt = 0, stageAt = 0, viewAt = 0, lightsAt = 0;
    bool textured = false;
    Surface* texture = nullptr;
};

// The record of the frame being drawn and of the last one (Render_Journal.cpp).
struct FrameJournal {
    bool on = false;
    // The last frame: its operations as bytes, whether running it again by dropping its draws gives its result,
    // and the images it wrote with their counts of changes at its end.
    std::vector<uint8_t> prev;
    bool prevRepeatable = false;
    std::vector<std::pair<uint64_t, uint64_t>> prevWritten;
    // This frame's operations. While they repeat the last frame's they are held back and only compared, as they
    // come, with the last frame's record: `pos` bytes of it so far. From the first that departs, or when the held
    // ones are carried out, cur holds the record: those bytes of the last frame's, then the operations that follow.
    std::vector<uint8_t> cur;
    bool holding = false;
    size_t pos = 0;
    // From where the frame departed from the last one, with the last frame repeatable, the operations may go on
    // being held (written into cur, not carried out): a frame that ends so is drawn only where it differs from
    // the last one, if that is a small part of the back buffer. `prefix` operations repeated the last frame's.
    bool deferring = false;
    size_t prefix = 0;
    // The operations of the last frame's record and of this one's, in order.
    std::vector<RecordedOp> prevOps, curOps;
    // While a frame is drawn in part: the part of each image drawn again, and the colour target each depth buffer
    // the frame uses is used with (depth serial, target serial).
    std::vector<ImagePart> parts;
    std::vector<std::pair<uint64_t, uint64_t>> depthTargets;
    std::vector<PendingOp> pending;
    std::vector<Surface*> held;
    std::vector<DepthSurface*> heldDepth;
    // Where the frame's record last holds each group of draw states.
    size_t stageAt = 0, viewAt = 0, lightsAt = 0;
    // What this frame reads and writes: images cleared whole (colour, depth, stencil), read before any clear,
    // and written (held until the frame ends).
    bool repeatable = true;
    std::vector<uint64_t> cleared, clearedZ, clearedStencil, readFirst;
    // Images blended over before any clear of the whole (their result depends on what an earlier frame left):
    // such a frame is still written down and may be drawn in part, but not dropped, and these images are drawn
    // again whole. This frame's, and the last frame's.
    std::vector<uint64_t> carried, prevCarried;
    std::vector<Surface*> written;
    std::vector<DepthSurface*> writtenDepth;
    // The bytes a frame's record takes, or would take written in full: this frame's so far and the last frame's.
    size_t frameBytes = 0, lastFrameBytes = 0;

    // The length of this frame's record so far.
    size_t Length() const { return holding ? pos : cur.size(); }
    // How far this frame's record may grow: twice the last frame's, within the bounds below. A frame far larger
    // than the last one (or drawing without presenting) is not written down beyond that; the one after it may
    // grow as large again, so a picture that stays the same is still found a frame later.
    size_t Limit() const;
    void Hold(Surface* s);
    void Hold(DepthSurface* d);
    void ReleaseHeld();
    void Read(Surface* s);
    void Write(Surface* s, bool whole, bool plain);
    void WriteDepth(DepthSurface* d, bool z, bool stencil, bool whole, bool clear);
    void EndAnalysis();
    // The frame can no longer be repeated by dropping its draws (why: logged with TESSARA_JOURNAL_LOG set).
    void NotRepeatable(const char* why);
    // This frame's record from here on is its own: the last frame's up to where this one departed from it.
    void Depart();
    // Whether the images the last frame wrote still hold what it left in them.
    bool LastImagesIntact() const;
    // The image whose part an operation draws in: its colour target, or the one its depth buffer goes with.
    uint64_t TargetOf(const RecordedOp& op) const;
    // The part of an image drawn again (empty for none).
    PixelRect Part(uint64_t serial) const;
};
// A frame's record may always grow to the first size, and never beyond the second.
constexpr size_t kJournalFloor = (size_t)4 << 20, kJournalLimit = (size_t)32 << 20;

// Whether the window asked for its picture since the last call.
bool TakeRepaintRequest();
void NoteFramePresented();

// The threads a large draw may spread over (the caller included; 1 where there are no helpers), and a run of
// f(0) to f(n - 1) over them, in any order, returning when all are done (Render_Workers.cpp).
int WorkerCount();
// Which of those threads the caller is: 0 for the drawing thread, 1 to WorkerCount() - 1 for the helpers (a part
// may prefer the data a thread touched last time, as the rows of one band of the target).
int WorkerIndex();
void ParallelFor(int n, const std::function<void(int)>& f);

struct Device::Impl {
    SDL_Renderer* renderer = nullptr;
    bool ownRenderer = false;
    SDL_Texture* sdlTexture = nullptr;
    int texW = 0, texH = 0;
    // The back buffer last shown, and the count of its changes then.
    uint64_t shownSerial = 0, shownVersion = 0;
    // The window's pixel buffer whose pages were last backed in one request (a new one after each resize).
    const void* backedWindowPixels = nullptr;
    // The window's pixel buffer that last took a whole picture or a part of one.
    const void* shownWindowPixels = nullptr;
    // The window's pixel buffer when it is the back buffer's own pixels (the device draws where the window system
    // reads, and showing a frame copies nothing), else null. The window system makes a new buffer the next time it
    // is asked after the window's size changed, and lets the old one go then: `windowBufferStale` (set from an
    // event watch) says that the back buffer must take its pixels back before that.
    void* windowPixels = nullptr;
    uint32_t windowId = 0;
    std::atomic<bool> windowBufferStale{false};
    // A frame drawn only where it differed from the last one: the back buffer's count of changes before and after
    // it, and the part it drew, which alone needs showing where the window shows the picture before it.
    uint64_t damageFrom = ~uint64_t{0}, damageTo = ~uint64_t{0};
    PixelRect damage;
    // While a frame is drawn in part, every clear and draw is held to the part of its target drawn again.
    bool clipping = false;
    PixelRect clip;
    FrameJournal journal;
    std::vector<XVertex> verts;
    std::vector<XVertex> clipped;
};

// Where a shaded draw puts its pixels: the fixed back end of the pixel pipeline (tests, blending, write mask)
// of the draw, through write (z may be null: zc for every pixel).
struct ShadedTarget {
    const void* pipe;
    void (*write)(const void* pipe, int y, int x0, int n, const uint32_t* frags, const float* z, float zc);
    int clipX0, clipY0, clipX1, clipY1;
    bool needZ;
    uint32_t cull;
    const Surface* surface = nullptr; // the image written (a texture that is also the target is read as it changes)
    bool quick = true;                // the shorter routes that give the same pixels may be taken
    // Where write does nothing but blend source over the target (overBlend) or put the fragments in as they are:
    // the target's pixels and pitch, so that fragments may go there as they are made (null otherwise).
    uint32_t* over = nullptr;
    size_t overPitch = 0;
    bool overBlend = false;
};
// Draws with the device's shader programs (Render_Shader.cpp).
void DrawShaded(Device& dev, const ShadedTarget& T, int kind, int primCount, const void* data, int stride);

inline int VertexCountFor(int kind, int prims) {
    switch (kind) {
    case PT_LINELIST: return prims * 2;
    case PT_LINESTRIP: return prims + 1;
    case PT_TRIANGLELIST: return prims * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return prims + 2;
    default: return prims;
    }
}

} // namespace rdev
