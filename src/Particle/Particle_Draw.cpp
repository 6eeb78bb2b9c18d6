// Drawing particle systems: each particle as a sprite frame, a shape image of the data file or one of the built-in
// shape textures, which are drawn here at start-up as 64 x 64 white images whose alpha carries the shape. Also the
// depth queries through which a room without layers draws its systems between its instances.
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_CornerQuads.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Particle/Particle_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int kSide = 64;
constexpr float kPi = 3.14159265358979323846f;
const char* const kShapeNames[kParticleShapes] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

TextureObject* g_shapeTextures[kParticleShapes] = {};
// Set when the textures were asked for with a device: each is made when a particle of its shape is first drawn
// (most programs draw none, and making all fourteen cost milliseconds of every start).
bool g_shapeTexturesWanted = false;
EmbeddedImage* g_shapeImages[kParticleShapes] = {};

// ---- the built-in shape images ----------------------------------------------------------------------------------

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// 1 inside, 0 outside, a one-pixel soft edge where the signed distance crosses 0.
float Inside(float distance) { return Clamp01(0.5f - distance); }

// A smooth value noise over the image, the same on every run (the images are the program's own).
float Hash(int x, int y, int seed) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
float Noise(float x, float y, int seed) {
    int xi = (int)std::floor(x), yi = (int)std::floor(y);
    float fx = x - (float)xi, fy = y - (float)yi;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed), c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}
float Turbulence(float x, float y, int seed) {
    return 0.5f * Noise(x / 8, y / 8, seed) + 0.3f * Noise(x / 4, y / 4, seed + 1) + 0.2f * Noise(x / 2, y / 2, seed + 2);
}

// Distance from a point to the segment (ax, ay)-(bx, by).
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    float t = len > 0 ? Clamp01(((px - ax) * dx + (py - ay) * dy) / len) : 0;
    float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Inside a regular five-pointed star of outer radius ro and inner radius ri, point up.
float StarAlpha(float x, float y, float ro, float ri) {
    float r = std::sqrt(x * x + y * y);
    if (r < 1e-4f) return 1;
    float a = std::atan2(x, -y); // 0 straight up, clockwise
    float sector = 2 * kPi / 5, local = std::fabs(std::fmod(a + 2 * kPi + sector / 2, sector) - sector / 2);
    // The edge runs from the tip (angle 0, radius ro) to the notch (angle sector / 2, radius ri).
    float tx = 0, ty = ro, nx = ri * std::sin(sector / 2), ny = ri * std::cos(sector / 2);
    float px = r * std::sin(local), py = r * std::cos(local);
    float cross = (nx - tx) * (py - ty) - (ny - ty) * (px - tx);
    float edge = std::sqrt((nx - tx) * (nx - tx) + (ny - ty) * (ny - ty));
    return Inside(cross / edge);
}

// The alpha of shape `shape` at the pixel centre (x, y), measured from the image centre.
float ShapeAlpha(int shape, float x, float y, int px, int py) {
    float r = std::sqrt(x * x + y * y);
    switch (shape) {
    case 0: return (px == 31 || px == 32) && (py == 31 || py == 32) ? 1.0f : 0.0f; // pixel: the centre 2 x 2
    case 1: return Inside(r - 30);                                                    // disk
    case 2: return std::fabs(x) < 30 && std::fabs(y) < 30 ? 1.0f : 0.0f;              // square
    case 3: return std::fabs(y) < 3 && std::fabs(x) < 31 ? 1.0f : 0.0f;               // line, pointing right
    case 4: return StarAlpha(x, y, 30, 12);                                           // star
    case 5: return Inside(std::fabs(r - 28.5f) - 1.5f);                               // circle outline
    case 6: {                                                                         // ring: soft-edged band
        float d = (r - 24) / 5;
        return r < 31 ? std::exp(-d * d) : 0.0f;
    }
    case 7: return r < 30 ? std::pow(1 - r / 30, 0.6f) : 0.0f; // sphere: a ball shaded to its rim
    case 8: {                                                  // flare: a glow with two crossed rays
        float glow = r < 31 ? std::pow(1 - r / 31, 2.0f) : 0.0f;
        float rays = std::max(std::exp(-y * y / 2) * Clamp01(1 - std::fabs(x) / 31),
                              std::exp(-x * x / 2) * Clamp01(1 - std::fabs(y) / 31));
        return Clamp01(glow + 0.8f * rays);
    }
    case 9: { // spark: four thin points narrowing to the tips
        float ax = std::fabs(x), ay = std::fabs(y);
        float h = Clamp01(1 - ax / 30) * Inside(ay - 3 * Clamp01(1 - ax / 30));
        float v = Clamp01(1 - ay / 30) * Inside(ax - 3 * Clamp01(1 - ay / 30));
        return Clamp01(std::max(h, v) + (r < 6 ? 1 - r / 6 : 0));
    }
    case 10: { // explosion: a ragged, lumpy burst
        float edge = 20 + 10 * Turbulence(x * 0.7f + 40, y * 0.7f + 40, 7);
        return Clamp01((edge - r) / 4) * (0.55f + 0.45f * Turbulence(x + 64, y + 64, 3));
    }
    case 11: { // cloud: a few soft puffs
        static const float puffs[5][3] = {{-12, 4, 14}, {10, 6, 15}, {0, -8, 16}, {-20, 10, 9}, {21, 12, 9}};
        float a = 0;
        for (const auto& p : puffs) {
            float dx = x - p[0], dy = y - p[1], d = std::sqrt(dx * dx + dy * dy);
            a = std::max(a, Clamp01(1 - d / p[2]));
        }
        return Clamp01(std::sqrt(a) * (0.6f + 0.4f * Turbulence(x + 10, y + 10, 11)));
    }
    case 12: { // smoke: a faint, wispy puff
        float fall = r < 31 ? 1 - r / 31 : 0;
        return Clamp01(fall * (0.3f + 0.9f * Turbulence(x * 1.3f + 5, y * 1.3f + 5, 19)) * 0.8f);
    }
    case 13: { // snow: a flake of six arms with side branches
        float d = 1e9f;
        for (int k = 0; k < 6; k++) {
            float a = (float)k * kPi / 3, c = std::cos(a), s = std::sin(a);
            d = std::min(d, SegmentDistance(x, y, 0, 0, 28 * c, 28 * s));
            for (float at : {12.0f, 20.0f}) {
                float bx = at * c, by = at * s, len = at == 12 ? 8.0f : 5.0f;
                for (float turn : {kPi / 4, -kPi / 4}) {
                    float b = a + turn;
                    d = std::min(d, SegmentDistance(x, y, bx, by, bx + len * std::cos(b), by + len * std::sin(b)));
                }
            }
        }
        return Inside(d - 1.5f);
    }
    default: return 0;
    }
}

// ---- drawing ---------------------------------------------------------------------------------------------------

constexpr float kDegToRad = 0.01745329238474369f;

uint32_t VertexColour(int32_t colour, float alpha) {
    float a = alpha * 255.0f;
    uint32_t ab = a <= 0 || std::isnan(a) ? 0u : a >= 255 ? 255u : (uint32_t)a;
    uint32_t c = (uint32_t)colour;
    return ab << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// The quads of built-in shapes go into the batch in runs: one allocation serves consecutive particles of one
// texture, and what a run did not use is handed back before anything else is drawn. A run takes up to sixteen
// times the batcher's usual largest reservation (it makes room for it): the device spreads one large draw over
// its helper threads at a fixed cost per draw, which a large system drawn in ten batches would pay ten times.
struct QuadRun {
    TextureObject* texture = nullptr;
    VertexPosColourTex* next = nullptr;
    int left = 0;

    void Close() {
        if (left > 0) GR_Batch_ReturnVertices(left * 6);
        left = 0;
        texture = nullptr;
    }
    // Room for up to `wanted` quads of texture t (at least one; how many in `room`), used through Advance.
    VertexPosColourTex* Take(TextureObject* t, int wanted, int& room) {
        if (t != texture || left == 0) {
            Close();
            const int perRun = std::max(1, 16 * (GR_Batch_GetMaxVertices() / 6));
            int n = std::max(1, std::min(wanted, perRun));
            next = (VertexPosColourTex*)GR_Batch_AllocVertices(4, t, 24, n * 6);
            if (!next) return nullptr;
            texture = t;
            left = n;
        }
        room = std::min(left, std::max(1, wanted));
        return next;
    }
    void Advance(int quads) {
        next += 6 * quads;
        left -= quads;
    }
};

// A particle's drawn angle (degrees) and size: its own with its type's wiggles, only where the type has them
// (adding a zero wiggle changes nothing drawn).
inline __attribute__((always_inline)) void DrawnAngleAndSize(const ParticleType& t, const Particle& p,
                                                             float& angle, float& size) {
    angle = p.orientation + (t.orientationRelative ? p.direction : 0.0f);
    if (t.orientationWiggle != 0) angle += t.orientationWiggle * Particle_Tri((p.age + 2 * p.phase) % 16, 4);
    size = p.size;
    if (t.sizeWiggle != 0) size += t.sizeWiggle * Particle_Tri((p.age + p.phase) % 16, 4);
}

// Whether a particle drawn at this angle (degrees) is drawn unturned.
bool Unturned(float angle) { return std::fabs(angle) < 0.0001f; }

// The quad WriteShapeQuad writes for an unturned particle, by its corners (the same sums).
void WriteShapeCorners(GR_CornerQuad* q, float px, float py, float xs, float ys, uint32_t colour, float z) {
    const float cx = std::trunc(px), cy = std::trunc(py);
    const float hx = 32 * xs, hy = 32 * ys;
    *q = {cx + -hx, cy + -hy, cx + hx, cy + hy, z, colour};
}

void WriteShapeQuad(VertexPosColourTex* v, float px, float py, float xs, float ys, float angle, uint32_t colour, float z) {
    float cx = std::trunc(px), cy = std::trunc(py);
    float hx = 32 * xs, hy = 32 * ys;
    float ox[4] = {-hx, hx, hx, -hx}, oy[4] = {-hy, -hy, hy, hy};
    if (!Unturned(angle)) {
        float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
        for (int i = 0; i < 4; i++) {
            float dx = ox[i], dy = oy[i];
            ox[i] = dx * c + dy * s;
            oy[i] = dy * c - dx * s;
        }
    }
    // The six vertices (corners 0, 1, 2, 2, 3, 0, texture corners (0, 0), (1, 0), (1, 1), (0, 1)) go into the batch
    // in a few wide stores put together in registers, in place of many narrow ones.
    const float x[4] = {cx + ox[0], cx + ox[1], cx + ox[2], cx + ox[3]}, y[4] = {cy + oy[0], cy + oy[1], cy + oy[2], cy + oy[3]};
#if defined(__SSE2__)
    float c;
    std::memcpy(&c, &colour, 4); // moved as bits only
    float* o = (float*)v;
    _mm_storeu_ps(o + 0, _mm_setr_ps(x[0], y[0], z, c));
    _mm_storeu_ps(o + 4, _mm_setr_ps(0, 0, x[1], y[1]));
    _mm_storeu_ps(o + 8, _mm_setr_ps(z, c, 1, 0));
    _mm_storeu_ps(o + 12, _mm_setr_ps(x[2], y[2], z, c));
    _mm_storeu_ps(o + 16, _mm_setr_ps(1, 1, x[2], y[2]));
    _mm_storeu_ps(o + 20, _mm_setr_ps(z, c, 1, 1));
    _mm_storeu_ps(o + 24, _mm_setr_ps(x[3], y[3], z, c));
    _mm_storeu_ps(o + 28, _mm_setr_ps(0, 1, x[0], y[0]));
    _mm_storeu_ps(o + 32, _mm_setr_ps(z, c, 0, 0));
#else
    VertexPosColourTex q[6] = {{x[0], y[0], z, colour, 0, 0}, {x[1], y[1], z, colour, 1, 0}, {x[2], y[2], z, colour, 1, 1},
                               {x[2], y[2], z, colour, 1, 1}, {x[3], y[3], z, colour, 0, 1}, {x[0], y[0], z, colour, 0, 0}};
    std::memcpy(v, q, sizeof q);
#endif
}

#if defined(__x86_64__)
// GCC 12's own headers of the sixteen-lane operations warn of a value they leave undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

const bool g_wideCorners = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}();

// The corner quads of unturned particles sixteen at a time, each lane the operations of ShapeRun::Write and
// WriteShapeCorners in the same order and precision (this file is built without fusing a product with the sum
// after it). Particle `at` and the fifteen after it in drawing order (`step` +1 or -1 particles apart), all of the
// type `type` without wiggles: the groups from out on while every particle of a group is alive, of that type and
// unturned; how many were written (a multiple of sixteen, at most count).
__attribute__((target("avx512f"))) int WideCorners(const Particle* ps, int at, int step, int count, int32_t type,
                                                   const ParticleType& u, float x, float y, float z, GR_CornerQuad* out) {
    static_assert(sizeof(Particle) == 64 && sizeof(GR_CornerQuad) == 24, "a particle is sixteen words, a quad six");
    const int* const words = (const int*)ps;
    auto field = [](size_t offset) { return (int)(offset / 4); };
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i stride = _mm512_mullo_epi32(lane, _mm512_set1_epi32(16 * step));
    const __m512 xScale = _mm512_set1_ps(u.xScale), yScale = _mm512_set1_ps(u.yScale), half = _mm512_set1_ps(32.0f);
    const __m512 sx = _mm512_set1_ps(x), sy = _mm512_set1_ps(y), zs = _mm512_set1_ps(z);
    const __m512 limit = _mm512_set1_ps(0.0001f), c255 = _mm512_set1_ps(255.0f);
    const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF), byte = _mm512_set1_epi32(0xFF);
    // Quad k's six words: (x0, y0) pairs, (x1, y1) pairs and (z, colour) pairs as three streams of sixteen
    // double words (each in two halves of eight), interleaved into six registers of eight: double word e of
    // register r is e' = 8 r + e, pair e' % 3 of quad e' / 3.
    alignas(64) int64_t pick1[6][8], pick2[6][8];
    for (int r = 0; r < 6; r++)
        for (int e = 0; e < 8; e++) {
            const int at8 = 8 * r + e, which = at8 % 3, q = (at8 / 3) % 8;
            pick1[r][e] = which == 0 ? q : which == 1 ? 8 + q : 0;
            pick2[r][e] = which == 2 ? 8 + q : e;
        }
    const __m512i lowPairs = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i highPairs = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    int done = 0;
    for (; done + 16 <= count; done += 16, at += 16 * step) {
        // The particles 32 on fetched meanwhile, as WriteRange fetches them.
        for (int k = 0; k < 16; k++) __builtin_prefetch((const void*)((uintptr_t)(ps + at) + (ptrdiff_t)((32 + k) * step) * 64));
        const __m512i idx = _mm512_add_epi32(_mm512_set1_epi32(16 * at), stride);
        const __m512i types = _mm512_i32gather_epi32(idx, words + field(offsetof(Particle, type)), 4);
        const __m512i lifetimes = _mm512_i32gather_epi32(idx, words + field(offsetof(Particle, lifetime)), 4);
        __m512 angle = _mm512_i32gather_ps(idx, words + field(offsetof(Particle, orientation)), 4);
        if (u.orientationRelative)
            angle = _mm512_add_ps(angle, _mm512_i32gather_ps(idx, words + field(offsetof(Particle, direction)), 4));
        const __mmask16 ok = _mm512_cmpeq_epi32_mask(types, _mm512_set1_epi32(type)) &
                             _mm512_cmpgt_epi32_mask(lifetimes, _mm512_setzero_si512()) &
                             _mm512_cmp_ps_mask(_mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(angle), magnitude)),
                                                limit, _CMP_LT_OQ);
        if (ok != 0xFFFF) break;
        const __m512 px = _mm512_add_ps(_mm512_i32gather_ps(idx, words + field(offsetof(Particle, x)), 4), sx);
        const __m512 py = _mm512_add_ps(_mm512_i32gather_ps(idx, words + field(offsetof(Particle, y)), 4), sy);
        const __m512 size = _mm512_i32gather_ps(idx, words + field(offsetof(Particle, size)), 4);
        const __m512 cx = _mm512_roundscale_ps(px, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512 cy = _mm512_roundscale_ps(py, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512 hx = _mm512_mul_ps(half, _mm512_mul_ps(xScale, size));
        const __m512 hy = _mm512_mul_ps(half, _mm512_mul_ps(yScale, size));
        // VertexColour: the alpha byte (0 for none or not a number, 255 at most, else truncated), the colour's
        // red and blue swapped.
        const __m512 a = _mm512_mul_ps(_mm512_i32gather_ps(idx, words + field(offsetof(Particle, alpha)), 4), c255);
        __m512i ab = _mm512_maskz_cvttps_epi32(_mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_GT_OQ), a);
        ab = _mm512_mask_mov_epi32(ab, _mm512_cmp_ps_mask(a, c255, _CMP_GE_OQ), byte);
        const __m512i c = _mm512_i32gather_epi32(idx, words + field(offsetof(Particle, colour)), 4);
        const __m512i colour = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi32(ab, 24), _mm512_slli_epi32(_mm512_and_si512(c, byte), 16)),
            _mm512_or_si512(_mm512_and_si512(c, _mm512_set1_epi32(0xFF00)), _mm512_and_si512(_mm512_srli_epi32(c, 16), byte)));
        const __m512i x0 = _mm512_castps_si512(_mm512_sub_ps(cx, hx)), y0 = _mm512_castps_si512(_mm512_sub_ps(cy, hy));
        const __m512i x1 = _mm512_castps_si512(_mm512_add_ps(cx, hx)), y1 = _mm512_castps_si512(_mm512_add_ps(cy, hy));
        const __m512i zw = _mm512_castps_si512(zs);
        const __m512i pairs[3][2] = {{_mm512_permutex2var_epi32(x0, lowPairs, y0), _mm512_permutex2var_epi32(x0, highPairs, y0)},
                                     {_mm512_permutex2var_epi32(x1, lowPairs, y1), _mm512_permutex2var_epi32(x1, highPairs, y1)},
                                     {_mm512_permutex2var_epi32(zw, lowPairs, colour), _mm512_permutex2var_epi32(zw, highPairs, colour)}};
        int32_t* const o = (int32_t*)(out + done);
        for (int r = 0; r < 6; r++) {
            const int h = r / 3; // registers 0-2 take quads 0-7, registers 3-5 quads 8-15
            const __m512i t = _mm512_permutex2var_epi64(pairs[0][h], _mm512_load_si512(pick1[r]), pairs[1][h]);
            _mm512_storeu_si512(o + 16 * r, _mm512_permutex2var_epi64(t, _mm512_load_si512(pick2[r]), pairs[2][h]));
        }
    }
    return done;
}
#pragma GCC diagnostic pop
#endif

// The particles from the first-th on (in drawing order) that share the type `type`, drawn in one built-in shape:
// at most `room` of them, written from out on, as quads (Out = VertexPosColourTex, six vertices each) or, while
// they are unturned, as corner quads (Out = GR_CornerQuad); WriteAll returns how many (at least the first, which
// must be unturned for corner quads). A long stretch is written in parallel parts; a part that meets a particle of
// another type, a dead one, or (for corner quads) a turned one, stops there, and only the particles before the
// first such one count.
struct ShapeRun {
    const ParticleSystem* s;
    const ParticleType* t;
    int32_t type;
    float z;

    // The quad of particle p of type u in a system at (x, y).
    bool Write(VertexPosColourTex* v, const Particle& p, const ParticleType& u, float x, float y) const {
        float angle, size;
        DrawnAngleAndSize(u, p, angle, size);
        WriteShapeQuad(v, p.x + x, p.y + y, u.xScale * size, u.yScale * size, angle,
                       VertexColour(p.colour, p.alpha), z);
        return true;
    }
    bool Write(GR_CornerQuad* q, const Particle& p, const ParticleType& u, float x, float y) const {
        float angle, size;
        DrawnAngleAndSize(u, p, angle, size);
        if (!Unturned(angle)) return false;
        WriteShapeCorners(q, p.x + x, p.y + y, u.xScale * size, u.yScale * size,
                          VertexColour(p.colour, p.alpha), z);
        return true;
    }
    static constexpr int Units(const VertexPosColourTex*) { return 6; }
    static constexpr int Units(const GR_CornerQuad*) { return 1; }
    // Quads i = from ... end - 1 for the particles first + i, until one does not belong: where it stopped.
    template <typename Out> int WriteRange(Out* out, int first, int from, int end) const {
        // The type and the system's place read once: the quads written cannot change them, though the
        // compiler could not tell from pointers.
        const ParticleType u = *t;
        const float x = s->x, y = s->y;
        const Particle* const ps = s->particles.data();
        const int last = (int)s->particles.size() - 1;
        const bool forward = s->oldToNew;
        int i = from;
#if defined(__x86_64__)
        if constexpr (std::is_same_v<Out, GR_CornerQuad>) {
            if (g_wideCorners && u.orientationWiggle == 0 && u.sizeWiggle == 0)
                i += WideCorners(ps, forward ? first + i : last - (first + i), forward ? 1 : -1, end - i, type, u, x, y, z,
                                 out + i);
        }
#endif
        for (; i < end; i++) {
            const Particle& p = ps[forward ? first + i : last - (first + i)];
            // The particle 32 on fetched meanwhile: one cache line each, missed when the system is large.
            __builtin_prefetch((const void*)((uintptr_t)&p + (forward ? 32 : -32) * sizeof(Particle)));
            if (p.type != type || p.lifetime <= 0 || !Write(out + Units(out) * i, p, u, x, y)) return i;
        }
        return end;
    }
    template <typename Out> int WriteAll(Out* out, int first, int room) const {
        // The start is written here: a short stretch costs less than a parallel job would.
        constexpr int kAlone = 512, kPart = 1024, kCheck = 128;
        const int alone = std::min(room, kAlone);
        const int done = WriteRange(out, first, 0, alone);
        if (done < alone || done == room) return done;
        std::atomic<int> stop{room};
        Platform_ParallelFor((room - done + kPart - 1) / kPart, [&](int part) {
            const int from = done + part * kPart, end = std::min(room, from + kPart);
            for (int i = from; i < end; i += kCheck) {
                if (stop.load(std::memory_order_relaxed) < i) return; // an earlier part ended the stretch
                const int last = std::min(end, i + kCheck), at = WriteRange(out, first, i, last);
                if (at < last) {
                    for (int cur = stop.load(); at < cur && !stop.compare_exchange_weak(cur, at);) {
                    }
                    return;
                }
            }
        });
        return stop.load();
    }
};

bool DrawnAutomatically(const ParticleSystem* s) { return s && s->autoDraw; }

// Shape i's texture, made on its first need: image i + 1 of the program's built-in images, or drawn here when the
// block was not made.
TextureObject* ShapeTexture(int i) {
    if (g_shapeTextures[i] || !g_shapeTexturesWanted || !GR_D3D_HasDevice()) return g_shapeTextures[i];
    g_shapeTextures[i] = GR_Texture_CreateBuiltin(i + 1);
    if (g_shapeTextures[i]) return g_shapeTextures[i];
    static uint32_t pixels[kSide * kSide];
    Particle_ShapePixels(i, pixels);
    ImageInfo info;
    g_shapeTextures[i] = GR_Texture_CreateFromRaw((const uint8_t*)pixels, kSide, kSide, &info);
    return g_shapeTextures[i];
}
} // namespace

void Particle_ShapePixels(int shape, uint32_t out[kSide * kSide]) {
    for (int py = 0; py < kSide; py++)
        for (int px = 0; px < kSide; px++) {
            float a = ShapeAlpha(shape, (float)px + 0.5f - 32.0f, (float)py + 0.5f - 32.0f, px, py);
            uint32_t ab = (uint32_t)std::lround(Clamp01(a) * 255.0f);
            out[py * kSide + px] = ab << 24 | 0xFFFFFFu;
        }
}

void Particles_CreateTextures() {
    Particles_FreeTextures();
    g_shapeTexturesWanted = GR_D3D_HasDevice();
}

void Particles_FreeTextures() {
    g_shapeTexturesWanted = false;
    for (TextureObject*& t : g_shapeTextures) {
        GR_Texture_Free(t);
        t = nullptr;
    }
}

void Particle_InitShapes() {
    for (int i = 0; i < kParticleShapes; i++) g_shapeImages[i] = GR_EmbeddedImages_Find(kShapeNames[i], true);
}

void ParticleSystem_Draw(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    const std::vector<Particle>& ps = s->particles;
    const int n = (int)ps.size();
    bool additive = false;
    QuadRun run;
    const float z = GR_Draw_GetDepth();
    // Particles mostly come in long runs of one type: its look-ups are made once per run.
    int32_t lastType = -1;
    const ParticleType* t = nullptr;
    CSprite* sprite = nullptr;
    for (int k = 0; k < n; k++) {
        const Particle& p = ps[s->oldToNew ? k : n - 1 - k];
        if (p.lifetime <= 0) break;
        if (p.type != lastType || k == 0) {
            lastType = p.type;
            t = ParticleType_Get(p.type);
            sprite = t && Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
        }
        if (!t) continue;
        if (!sprite && (t->shape < 0 || t->shape >= kParticleShapes)) break;
        if (sprite && sprite->frameCount <= 0) break;
        if (t->additive != additive) {
            run.Close();
            additive = t->additive;
            GR_State_SetBlendMode(additive ? 1 : 0);
        }
        EmbeddedImage* image = sprite ? nullptr : g_shapeImages[t->shape];
        if (!sprite && !(image && image->entry)) {
            // A built-in shape texture: this particle and those of its type after it are drawn together, while
            // they are unturned as corner quads the device fills straight from their corners, else as quads of
            // the batch.
            TextureObject* tex = ShapeTexture(t->shape);
            if (!tex) continue; // a shape with neither an image nor a texture (no device yet) is not drawn
            const ShapeRun shapes{s, t, p.type, z};
            float angle, size;
            DrawnAngleAndSize(*t, p, angle, size);
            int written;
            if (Unturned(angle)) {
                run.Close();
                thread_local std::vector<GR_CornerQuad> t_corners;
                if ((int)t_corners.size() < n - k) t_corners.resize(n - k);
                written = shapes.WriteAll(t_corners.data(), k, n - k);
                GR_Batch_DrawCornerQuads(tex, t_corners.data(), written);
            } else {
                int room = 0;
                VertexPosColourTex* v = run.Take(tex, n - k, room);
                if (!v) continue;
                written = shapes.WriteAll(v, k, room);
                run.Advance(written);
            }
            k += written - 1;
            continue;
        }
        run.Close();
        float angle, size;
        DrawnAngleAndSize(*t, p, angle, size);
        float px = p.x + s->x, py = p.y + s->y;
        float xs = t->xScale * size, ys = t->yScale * size;
        if (sprite) {
            int64_t frame = p.image;
            if (t->animate)
                frame = t->stretch ? (int64_t)sprite->frameCount * p.age / p.lifetime + p.image : (int64_t)p.image + p.age;
            sprite->Draw((int)(frame % sprite->frameCount), px, py, xs, ys, angle, p.colour, p.alpha);
        } else {
            GR_Texture_DrawTPEExt(image->entry, 32, 32, px, py, xs, ys, angle * kDegToRad, p.colour, p.alpha);
        }
    }
    run.Close();
    if (additive) GR_State_SetBlendMode(0);
}

void ParticleSystem_DrawElement(int32_t system) {
    if (DrawnAutomatically(ParticleSystem_Get(system))) ParticleSystem_Draw(system);
}

float ParticleSystem_MaxDepth() {
    float best = -1e9f;
    for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        if (DrawnAutomatically(s)) best = std::max(best, s->depth);
    }
    return best;
}

float ParticleSystem_NextDepthBelow(float d) {
    float best = -1e9f;
    for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        if (DrawnAutomatically(s) && s->depth < d) best = std::max(best, s->depth);
    }
    return best;
}

void ParticleSystem_DrawAtDepth(float d) {
    for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        if (DrawnAutomatically(s) && std::fabs(s->depth - d) < 0.01f) ParticleSystem_Draw(i);
    }
}
