// The rasteriser of the rendering device: vertex processing (transform, lighting, fog), clipping, point, line
// and triangle set-up, and the pixel pipeline (texture stage, fog, alpha test, depth test, blending, colour
// write mask). Screen coordinates are snapped to 1/256 pixel; pixel centres lie on integer coordinates;
// triangles follow the top-left rule; a point covers the pixel whose centre lies in the unit square around it.
#include "os/Render_Device.h"
#include "os/Render_Internal.h"
#include "os/Render_BlendWide.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>
#include <unordered_map>
#include <utility>

namespace rdev {

namespace {

// Snap of four values at once (SSE2), each as Snap gives it; the results fit 32 bits.
inline __m128i SnapLanes(__m128 v) {
    // In single precision throughout, exactly: scaling by a power of two, the clamp to +-2^30, the truncation and
    // the fraction it leaves are all exact, and the fraction decides the rounding away from zero at a half.
    const __m128 limit = _mm_set1_ps(1073741824.0f), zero = _mm_setzero_ps();
    __m128 d = _mm_mul_ps(v, _mm_set1_ps((float)SUB));
    d = _mm_and_ps(d, _mm_cmpord_ps(d, d)); // NaN to 0
    d = _mm_min_ps(_mm_max_ps(d, _mm_sub_ps(zero, limit)), limit);
    const __m128i t = _mm_cvttps_epi32(d);
    const __m128 fraction = _mm_sub_ps(d, _mm_cvtepi32_ps(t));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i away = _mm_castps_si128(_mm_cmpge_ps(_mm_and_ps(fraction, magnitude), _mm_set1_ps(0.5f)));
    const __m128i step = _mm_or_si128(_mm_castps_si128(_mm_cmplt_ps(fraction, zero)), _mm_set1_epi32(1)); // -1 or 1
    return _mm_add_epi32(t, _mm_and_si128(away, step));
}
// std::floor without a library call: exact below 2^52, where every double with a fraction lies.
inline double Floor(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return std::floor(x);
    double t = (double)(int64_t)x;
    return t > x ? t - 1.0 : t;
}
inline uint32_t Div255(uint32_t t) { // round(t / 255) for t <= 65535
    t += 128;
    return (t + (t >> 8)) >> 8;
}
inline uint32_t Mul8(uint32_t a, uint32_t b) { return Div255(a * b); }
inline uint32_t ClampByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (uint32_t)(v + 0.5f);
}

struct PixelPipe {
    Surface* rt = nullptr;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    // Texture stage 0.
    const Surface* tex = nullptr;
    int tw = 1, th = 1;
    uint32_t addrU = TADDRESS_WRAP, addrV = TADDRESS_WRAP, magF = TEXF_POINT, minF = TEXF_POINT;
    uint32_t colorOp = TOP_MODULATE, colorArg1 = TA_TEXTURE, colorArg2 = TA_CURRENT;
    uint32_t alphaOp = TOP_SELECTARG1, alphaArg1 = TA_TEXTURE, alphaArg2 = TA_CURRENT;
    uint32_t tfactor = 0xFFFFFFFF;
    bool usesTex = false;
    bool passDiffuse = false; // the stage returns the diffuse colour unchanged
    bool passTexture = false; // the stage returns the texel unchanged when diffuse is white
    // Tests.
    bool alphaTest = false;
    uint32_t alphaFunc = CMP_ALWAYS;
    uint32_t alphaRef = 0;
    DepthSurface* depth = nullptr;
    bool depthTest = false, depthWrite = false;
    uint32_t zFunc = CMP_LESSEQUAL;
    bool stencil = false;
    uint32_t stencilFunc = CMP_ALWAYS, stencilRef = 0, stencilMask = 0xFF, stencilWriteMask = 0xFF;
    uint32_t stencilFail = 1, stencilZFail = 1, stencilPass = 1;
    // Fog.
    bool fog = false;
    uint32_t fogColour = 0;
    // Blending.
    int blendKind = 0; // 0 replace, 1 source alpha over, 2 general
    uint32_t srcBlend = BLEND_ONE, dstBlend = BLEND_ZERO, srcBlendA = BLEND_ONE, dstBlendA = BLEND_ZERO;
    bool additive = false; // source alpha added to the target (colour and alpha)
    uint32_t writeMask = 0xFFFFFFFF;
    bool flat = false;
    bool modulates = false; // the stage multiplies texture by diffuse for colour and alpha
    bool vectors = false;   // rectangle rows may use the vector kernels
    uint32_t fillMode = 3;
};

inline bool Compare(uint32_t func, float a, float b) {
    switch (func) {
    case CMP_NEVER: return false;
    case CMP_LESS: return a < b;
    case CMP_EQUAL: return a == b;
    case CMP_LESSEQUAL: return a <= b;
    case CMP_GREATER: return a > b;
    case CMP_NOTEQUAL: return a != b;
    case CMP_GREATEREQUAL: return a >= b;
    default: return true;
    }
}


inline uint32_t Texel(const PixelPipe& P, int x, int y) {
    x = Address(x, P.tw, P.addrU);
    y = Address(y, P.th, P.addrV);
    if (x < 0 || y < 0) return 0;
    return P.tex->pixels[(size_t)y * P.tex->pitch + x];
}

inline uint32_t Bilerp(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t top = ((a >> sh) & 255) * (256 - fx) + ((b >> sh) & 255) * fx;
        uint32_t bot = ((c >> sh) & 255) * (256 - fx) + ((d >> sh) & 255) * fx;
        out |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh;
    }
    return out;
}

// A texel-space coordinate whose floor, and the texel after it, are integers: huge ones are held at the largest such
// value (wrapping that far away has no meaning left in a float) and NaN becomes 0.
inline float InTexelRange(float f) {
    const float limit = 2147483520.0f; // the largest float below 2^31
    if (!(f == f)) return 0;
    return f < -limit ? -limit : f > limit ? limit : f;
}

inline uint32_t Sample(const PixelPipe& P, float u, float v, bool linear) {
    if (!P.tex) return 0xFFFFFFFF;
    float fu = InTexelRange(u * P.tw), fv = InTexelRange(v * P.th);
    if (!linear) return Texel(P, (int)std::floor(fu), (int)std::floor(fv));
    fu = InTexelRange(fu - 0.5f);
    fv = InTexelRange(fv - 0.5f);
    float flu = std::floor(fu), flv = std::floor(fv);
    int x0 = (int)flu, y0 = (int)flv;
    uint32_t fx = (uint32_t)((fu - flu) * 256.0f), fy = (uint32_t)((fv - flv) * 256.0f);
    if (fx > 255) fx = 255;
    if (fy > 255) fy = 255;
    return Bilerp(Texel(P, x0, y0), Texel(P, x0 + 1, y0), Texel(P, x0, y0 + 1), Texel(P, x0 + 1, y0 + 1), fx, fy);
}

inline uint32_t Arg(uint32_t which, uint32_t tex, uint32_t diff, uint32_t tfactor) {
    switch (which & 15) {
    case TA_TEXTURE: return tex;
    case TA_TFACTOR: return tfactor;
    default: return diff;
    }
}

inline uint32_t Op(uint32_t op, uint32_t a, uint32_t b, uint32_t mask) {
    uint32_t out = 0;
    switch (op) {
    case TOP_SELECTARG2: return b & mask;
    case TOP_MODULATE:
    case TOP_MODULATE2X:
    case TOP_ADD:
        for (int sh = 0; sh < 32; sh += 8) {
            if (!((mask >> sh) & 255)) continue;
            uint32_t x = (a >> sh) & 255, y = (b >> sh) & 255, r;
            if (op == TOP_MODULATE) r = Mul8(x, y);
            else if (op == TOP_MODULATE2X) r = std::min<uint32_t>(255, 2 * Mul8(x, y));
            else r = std::min<uint32_t>(255, x + y);
            out |= r << sh;
        }
        return out;
    default: return a & mask;
    }
}

inline uint32_t Combine(const PixelPipe& P, uint32_t tex, uint32_t diff) {
    if (P.passDiffuse) return diff;
    if (P.passTexture && diff == 0xFFFFFFFF) return tex;
    uint32_t rgb, alpha;
    if (P.colorOp == TOP_DISABLE) return diff;
    rgb = Op(P.colorOp, Arg(P.colorArg1, tex, diff, P.tfactor), Arg(P.colorArg2, tex, diff, P.tfactor), 0x00FFFFFF);
    if (P.alphaOp == TOP_DISABLE) alpha = diff & 0xFF000000;
    else alpha = Op(P.alphaOp, Arg(P.alphaArg1, tex, diff, P.tfactor), Arg(P.alphaArg2, tex, diff, P.tfactor), 0xFF000000);
    return rgb | alpha;
}

inline uint32_t ApplyFog(uint32_t c, uint32_t fogColour, float f) {
    if (f >= 1.0f) return c;
    if (f < 0.0f) f = 0.0f;
    uint32_t w = (uint32_t)(f * 255.0f + 0.5f), iw = 255 - w;
    uint32_t out = c & 0xFF000000;
    for (int sh = 0; sh < 24; sh += 8)
        out |= Div255(((c >> sh) & 255) * w + ((fogColour >> sh) & 255) * iw) << sh;
    return out;
}

// ---- Blending -------------------------------------------------------------------------------------------

inline uint32_t Factor(uint32_t f, uint32_t sc, uint32_t sa, uint32_t dc, uint32_t da, bool alphaChannel) {
    switch (f) {
    case BLEND_ZERO: return 0;
    case BLEND_ONE: return 255;
    case BLEND_SRCCOLOR: return sc;
    case BLEND_INVSRCCOLOR: return 255 - sc;
    case BLEND_SRCALPHA:
    case BLEND_BOTHSRCALPHA: return sa;
    case BLEND_INVSRCALPHA:
    case BLEND_BOTHINVSRCALPHA: return 255 - sa;
    case BLEND_DESTALPHA: return da;
    case BLEND_INVDESTALPHA: return 255 - da;
    case BLEND_DESTCOLOR: return dc;
    case BLEND_INVDESTCOLOR: return 255 - dc;
    case BLEND_SRCALPHASAT: return alphaChannel ? 255 : std::min(sa, 255 - da);
    default: return 255;
    }
}

uint32_t BlendGeneral(const PixelPipe& P, uint32_t s, uint32_t d) {
    uint32_t sa = s >> 24, da = d >> 24, out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        bool isA = sh == 24;
        uint32_t sc = (s >> sh) & 255, dc = (d >> sh) & 255;
        uint32_t sf = isA ? P.srcBlendA : P.srcBlend, df = isA ? P.dstBlendA : P.dstBlend;
        // Both-alpha factors override the destination factor.
        if (sf == BLEND_BOTHSRCALPHA) df = BLEND_INVSRCALPHA;
        else if (sf == BLEND_BOTHINVSRCALPHA) df = BLEND_SRCALPHA;
        uint32_t t = sc * Factor(sf, sc, sa, dc, da, isA) + dc * Factor(df, sc, sa, dc, da, isA);
        uint32_t r = (t + 127) / 255;
        out |= std::min<uint32_t>(r, 255) << sh;
    }
    return out;
}

void BlendSrcAlphaScalar(uint32_t* dst, const uint32_t* src, int n) {
    for (int i = 0; i < n; i++) {
        uint32_t s = src[i], a = s >> 24;
        if (a == 255) {
            dst[i] = s;
            continue;
        }
        if (a == 0) {
            uint32_t d = dst[i];
            // d * 255 / 255 for colour, and alpha d * 1 as well: unchanged.
            dst[i] = d;
            continue;
        }
        uint32_t d = dst[i], ia = 255 - a, out = 0;
        for (int sh = 0; sh < 32; sh += 8) out |= Div255(((s >> sh) & 255) * a + ((d >> sh) & 255) * ia) << sh;
        dst[i] = out;
    }
}

inline __m128i Blend4SSE(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
    __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
    __m128i tlo = _mm_add_epi16(_mm_mullo_epi16(slo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(c255, alo)));
    __m128i thi = _mm_add_epi16(_mm_mullo_epi16(shi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(c255, ahi)));
    tlo = _mm_add_epi16(tlo, c128);
    thi = _mm_add_epi16(thi, c128);
    tlo = _mm_srli_epi16(_mm_add_epi16(tlo, _mm_srli_epi16(tlo, 8)), 8);
    thi = _mm_srli_epi16(_mm_add_epi16(thi, _mm_srli_epi16(thi, 8)), 8);
    return _mm_packus_epi16(tlo, thi);
}

void BlendSrcAlphaSSE2(uint32_t* dst, const uint32_t* src, int n) {
    const __m128i amask = _mm_set1_epi32((int)0xFF000000);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
        __m128i sa = _mm_and_si128(s, amask);
        int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(sa, amask));
        if (opaque == 0xFFFF) {
            _mm_storeu_si128((__m128i*)(dst + i), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, _mm_setzero_si128())) == 0xFFFF) continue;
        __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
        _mm_storeu_si128((__m128i*)(dst + i), Blend4SSE(s, d));
    }
    BlendSrcAlphaScalar(dst + i, src + i, n - i);
}

// Eight pixels at a time (BlendOver8: d + (s - d) * a / 255 per channel in 16-bit lanes), the last few by the SSE2
// span. Placed on a cache line of its own: its loop then lies where it lies in the function whatever precedes it
// in the program (from one build to the next the same code ran a quad 15-20% slower where it lay 16 bytes on).
__attribute__((target("avx2"), aligned(64))) void BlendSrcAlphaAVX2(uint32_t* dst, const uint32_t* src, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) BlendOver8(dst + i, _mm256_loadu_si256((const __m256i*)(src + i)), 8);
    // Leave no upper register halves dirty for the SSE code that follows (it would stall on them).
    _mm256_zeroupper();
    BlendSrcAlphaSSE2(dst + i, src + i, n - i);
}

// The same arithmetic as the AVX2 span, sixteen pixels at a time (BlendOver16); the last pixels (fewer than
// sixteen) read and written under a mask, so that a short span (the end of each span a shaded draw writes) is one
// pass more, not three narrower loops.
__attribute__((target("avx512f,avx512bw"))) void BlendSrcAlphaAVX512(uint32_t* dst, const uint32_t* src, int n) {
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (n - i)) - 1);
        BlendOver16(dst + i, _mm512_maskz_loadu_epi32(m, src + i), m);
    }
}

typedef void (*SpanBlendFn)(uint32_t*, const uint32_t*, int);
SpanBlendFn ChooseBlend() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return BlendSrcAlphaAVX512;
    return __builtin_cpu_supports("avx2") ? BlendSrcAlphaAVX2 : BlendSrcAlphaSSE2;
}
const SpanBlendFn g_blendSrcAlpha = ChooseBlend();

// Writes a run of fragments into the target through the blend stage and the colour write mask.
inline void BlendRun(const PixelPipe& P, uint32_t* dst, const uint32_t* src, int n) {
    if (P.writeMask == 0) return;
    if (P.writeMask == 0xFFFFFFFF) {
        if (P.blendKind == 0) {
            std::memcpy(dst, src, (size_t)n * 4);
            return;
        }
        if (P.blendKind == 1) {
            g_blendSrcAlpha(dst, src, n);
            return;
        }
    }
    const uint32_t m = P.writeMask;
    if (P.blendKind == 0) {
        for (int i = 0; i < n; i++) dst[i] = (src[i] & m) | (dst[i] & ~m);
        return;
    }
    if (P.blendKind == 1) {
        // The run blended whole by the path above into a copy of the target's, then only the channels written
        // kept: a surface's alpha set alone (1024 x 1024 when an image is opened) costs a copy more.
        thread_local std::vector<uint32_t> t_blended;
        if ((int)t_blended.size() < n) t_blended.resize(n);
        uint32_t* r = t_blended.data();
        std::memcpy(r, dst, (size_t)n * 4);
        g_blendSrcAlpha(r, src, n);
        for (int i = 0; i < n; i++) dst[i] = (r[i] & m) | (dst[i] & ~m);
        return;
    }
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i];
        dst[i] = (BlendGeneral(P, src[i], d) & m) | (d & ~m);
    }
}

inline uint32_t StencilOp(uint32_t op, uint32_t v, uint32_t ref) {
    switch (op) {
    case 2: return 0;
    case 3: return ref & 255;
    case 4: return v < 255 ? v + 1 : 255;
    case 5: return v > 0 ? v - 1 : 0;
    case 6: return ~v & 255;
    case 7: return (v + 1) & 255;
    case 8: return (v - 1) & 255;
    default: return v;
    }
}

thread_local std::vector<uint32_t> t_frag;
thread_local std::vector<uint8_t> t_mask;
thread_local std::vector<float> t_z;
thread_local std::vector<float> t_fog;

// The back end of every span: alpha test, depth test, blending. z may be null (then zc for every pixel).
void WriteSpan(const PixelPipe& P, int y, int x0, int n, const uint32_t* frags, const float* z, float zc) {
    uint32_t* dst = P.rt->pixels + (size_t)y * P.rt->pitch + x0;
    if (!P.alphaTest && !P.depthTest && !P.stencil) {
        BlendRun(P, dst, frags, n);
        return;
    }
    if ((int)t_mask.size() < n) t_mask.resize(n);
    uint8_t* mask = t_mask.data();
    for (int i = 0; i < n; i++) mask[i] = 1;
    if (P.alphaTest)
        for (int i = 0; i < n; i++) mask[i] = Compare(P.alphaFunc, (float)(frags[i] >> 24), (float)P.alphaRef);
    if (P.stencil) {
        uint8_t* sb = P.depth->stencil.data() + (size_t)y * P.depth->width + x0;
        float* zb = P.depth->z.data() + (size_t)y * P.depth->width + x0;
        for (int i = 0; i < n; i++) {
            if (!mask[i]) continue;
            uint32_t sv = sb[i];
            bool sPass = Compare(P.stencilFunc, (float)(P.stencilRef & P.stencilMask), (float)(sv & P.stencilMask));
            bool zPass = true;
            if (sPass && P.depthTest) {
                float zz = z ? z[i] : zc;
                zPass = Compare(P.zFunc, zz, zb[i]);
                if (zPass && P.depthWrite) zb[i] = zz;
            }
            uint32_t op = !sPass ? P.stencilFail : !zPass ? P.stencilZFail : P.stencilPass;
            sb[i] = (uint8_t)((sv & ~P.stencilWriteMask) | (StencilOp(op, sv, P.stencilRef) & P.stencilWriteMask));
            if (!sPass || !zPass) mask[i] = 0;
        }
    } else if (P.depthTest) {
        float* zb = P.depth->z.data() + (size_t)y * P.depth->width + x0;
        for (int i = 0; i < n; i++) {
            if (!mask[i]) continue;
            float zz = z ? z[i] : zc;
            if (Compare(P.zFunc, zz, zb[i])) {
                if (P.depthWrite) zb[i] = zz;
            } else {
                mask[i] = 0;
            }
        }
    }
    int i = 0;
    while (i < n) {
        while (i < n && !mask[i]) i++;
        int s = i;
        while (i < n && mask[i]) i++;
        if (i > s) BlendRun(P, dst + s, frags + s, i - s);
    }
}

// ---- Short rows of small rectangles (vector kernels) ------------------------------------------------------
// Each computes exactly what the per-pixel functions above compute (Bilerp, Combine's modulation, the blends),
// eight pixels at a time: channels are split into even bytes (blue, red) and odd bytes (green, alpha) held in
// 16-bit lanes, where every intermediate below stays within 16 bits.

const bool g_hasAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// round(a * b / 255) per 16-bit lane (a * b <= 65025), as Mul8.
__attribute__((target("avx2"))) inline __m256i Mul8x16(__m256i a, __m256i b) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Texel times diffuse colour per channel (skipped for white, which Combine passes through unchanged).
__attribute__((target("avx2"))) inline __m256i Modulate8(__m256i t, uint32_t diff) {
    if (diff == 0xFFFFFFFF) return t;
    const __m256i lo = _mm256_set1_epi16(0x00FF);
    const __m256i d = _mm256_set1_epi32((int)diff);
    __m256i e = Mul8x16(_mm256_and_si256(t, lo), _mm256_and_si256(d, lo));
    __m256i o = Mul8x16(_mm256_srli_epi16(t, 8), _mm256_srli_epi16(d, 8));
    return _mm256_or_si256(e, _mm256_slli_epi16(o, 8));
}

// How a row kernel writes its fragments: into a buffer, or blended into the target (replacing it, source alpha
// over it, or source alpha added to it).
enum RowWrite { kRowOut, kRowReplace, kRowOver, kRowAdd };

// Fragments s over the target pixels d: d + (s - d) * a / 255 (as BlendSrcAlphaAVX2) or min(255, d + round(s * a
// / 255)) (what BlendGeneral gives for source alpha and one), colour and alpha alike.
__attribute__((target("avx2"))) inline __m256i Blend8(__m256i s, __m256i d, RowWrite how) {
    const __m256i lo = _mm256_set1_epi16(0x00FF);
    __m256i a = _mm256_srli_epi32(s, 24);
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    __m256i se = _mm256_and_si256(s, lo), so = _mm256_srli_epi16(s, 8);
    if (how == kRowAdd) {
        __m256i e = Mul8x16(se, a), o = Mul8x16(so, a);
        return _mm256_adds_epu8(d, _mm256_or_si256(e, _mm256_slli_epi16(o, 8)));
    }
    const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    __m256i de = _mm256_and_si256(d, lo), dO = _mm256_srli_epi16(d, 8);
    __m256i te = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(de, 8), de), _mm256_mullo_epi16(_mm256_sub_epi16(se, de), a));
    __m256i to = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(dO, 8), dO), _mm256_mullo_epi16(_mm256_sub_epi16(so, dO), a));
    te = _mm256_mulhi_epu16(_mm256_add_epi16(te, c128), c257);
    to = _mm256_mulhi_epu16(_mm256_add_epi16(to, c128), c257);
    return _mm256_or_si256(te, _mm256_slli_epi16(to, 8));
}

// Writes eight fragments (the first n of them) as `how` says, into out or the target row dst.
__attribute__((target("avx2"))) inline void Put8(__m256i t, int n, RowWrite how, uint32_t* dst, uint32_t* out) {
    if (how == kRowOut) {
        _mm256_storeu_si256((__m256i*)out, t);
        return;
    }
    __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    if (how != kRowReplace) t = Blend8(t, _mm256_maskload_epi32((const int*)dst, mask), how);
    _mm256_maskstore_epi32((int*)dst, mask, t);
}

// Put8 for eight whole fragments: plain loads and stores, far cheaper than masked ones.
__attribute__((target("avx2"))) inline void Put8Whole(__m256i t, RowWrite how, uint32_t* dst, uint32_t* out) {
    if (how == kRowOut) {
        _mm256_storeu_si256((__m256i*)out, t);
        return;
    }
    if (how != kRowReplace) t = Blend8(t, _mm256_loadu_si256((const __m256i*)dst), how);
    _mm256_storeu_si256((__m256i*)dst, t);
}

// Point samples of one row at the given columns (all inside the texture, padded to whole vectors), modulated; the
// modulated texels are also kept in kept (room for n rounded up to eight), for rows that sample the same texture
// row again.
__attribute__((target("avx2"))) void RowPointAVX2(const uint32_t* row, const int* cols, int n, uint32_t diff,
                                                      RowWrite how, uint32_t* dst, uint32_t* out, uint32_t* kept) {
    for (int i = 0; i < n; i += 8) {
        __m256i idx = _mm256_loadu_si256((const __m256i*)(cols + i));
        __m256i t = Modulate8(_mm256_i32gather_epi32((const int*)row, idx, 4), diff);
        _mm256_storeu_si256((__m256i*)(kept + i), t);
        if (n - i >= 8) Put8Whole(t, how, dst + i, out + i);
        else Put8(t, n - i, how, dst + i, out + i);
    }
}
// A row of the texels RowPointAVX2 kept, written as `how` says: what RowPointAVX2 writes for the same texture
// row, without sampling it again (a magnified image samples each texture row for several target rows).
__attribute__((target("avx2"))) void RowKeptAVX2(const uint32_t* kept, int n, RowWrite how, uint32_t* dst, uint32_t* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8) Put8Whole(_mm256_loadu_si256((const __m256i*)(kept + i)), how, dst + i, out + i);
    if (i < n) Put8(_mm256_loadu_si256((const __m256i*)(kept + i)), n - i, how, dst + i, out + i);
}

// One row of eight modulated texels written to the target pixels from dst on where mask is set, as `how` says.
// Where whole is set, the eight pixels from dst on lie within their row's memory and no other thread writes that
// row meanwhile: they are read and written whole, the pixels past the mask written back unchanged (plain loads and
// stores are much cheaper than masked ones, and a later read need not wait).
template <RowWrite how, bool whole>
__attribute__((target("avx2"))) inline void PutRowAVX2(__m256i t, __m256i mask, uint32_t* dst) {
    if (whole) {
        const __m256i d = _mm256_loadu_si256((const __m256i*)dst);
        if (how != kRowReplace) t = Blend8(t, d, how);
        _mm256_storeu_si256((__m256i*)dst, _mm256_blendv_epi8(d, t, mask));
    } else {
        if (how != kRowReplace) t = Blend8(t, _mm256_maskload_epi32((const int*)dst, mask), how);
        _mm256_maskstore_epi32((int*)dst, mask, t);
    }
}
__attribute__((target("avx2"))) inline __m256i FirstLanes8(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Point samples of a small rectangle, at most eight pixels wide: the rows of the target from dst on (pitch apart)
// sample the texture rows given at the same columns (all inside the texture, padded to eight), modulated and
// written as `how` says (whole as PutRowAVX2 takes it). The same arithmetic as RowPointAVX2 row by row, with the
// set-up of a row done once.
template <RowWrite how, bool whole>
__attribute__((target("avx2"))) void RectPointShortAVX2(const uint32_t* const* rows, int nrows, const int* cols, int n,
                                                        uint32_t diff, uint32_t* dst, size_t pitch) {
    const __m256i idx = _mm256_loadu_si256((const __m256i*)cols);
    const __m256i mask = FirstLanes8(n);
    for (int k = 0; k < nrows; k++, dst += pitch)
        PutRowAVX2<how, whole>(Modulate8(_mm256_i32gather_epi32((const int*)rows[k], idx, 4), diff), mask, dst);
}

const bool g_hasAVX512BW = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}();

// Mul8x16, Modulate8 and Blend8 on sixteen pixels: the same operations lane by lane.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Mul16x16(__m512i a, __m512i b) {
    __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(a, b), _mm512_set1_epi16(128));
    return _mm512_srli_epi16(_mm512_add_epi16(t, _mm512_srli_epi16(t, 8)), 8);
}
__attribute__((target("avx512f,avx512bw"))) inline __m512i Modulate16(__m512i t, uint32_t diff) {
    if (diff == 0xFFFFFFFF) return t;
    const __m512i lo = _mm512_set1_epi16(0x00FF);
    const __m512i d = _mm512_set1_epi32((int)diff);
    __m512i e = Mul16x16(_mm512_and_si512(t, lo), _mm512_and_si512(d, lo));
    __m512i o = Mul16x16(_mm512_srli_epi16(t, 8), _mm512_srli_epi16(d, 8));
    return _mm512_or_si512(e, _mm512_slli_epi16(o, 8));
}
__attribute__((target("avx512f,avx512bw"))) inline __m512i Blend16(__m512i s, __m512i d, RowWrite how) {
    const __m512i lo = _mm512_set1_epi16(0x00FF);
    __m512i a = _mm512_srli_epi32(s, 24);
    a = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
    __m512i se = _mm512_and_si512(s, lo), so = _mm512_srli_epi16(s, 8);
    if (how == kRowAdd) {
        __m512i e = Mul16x16(se, a), o = Mul16x16(so, a);
        return _mm512_adds_epu8(d, _mm512_or_si512(e, _mm512_slli_epi16(o, 8)));
    }
    const __m512i c128 = _mm512_set1_epi16(128), c257 = _mm512_set1_epi16(257);
    __m512i de = _mm512_and_si512(d, lo), dO = _mm512_srli_epi16(d, 8);
    __m512i te = _mm512_add_epi16(_mm512_sub_epi16(_mm512_slli_epi16(de, 8), de), _mm512_mullo_epi16(_mm512_sub_epi16(se, de), a));
    __m512i to = _mm512_add_epi16(_mm512_sub_epi16(_mm512_slli_epi16(dO, 8), dO), _mm512_mullo_epi16(_mm512_sub_epi16(so, dO), a));
    te = _mm512_mulhi_epu16(_mm512_add_epi16(te, c128), c257);
    to = _mm512_mulhi_epu16(_mm512_add_epi16(to, c128), c257);
    return _mm512_or_si512(te, _mm512_slli_epi16(to, 8));
}

// Two rows of eight modulated texels (the second row in the upper lanes) written to the first n pixels of the
// target rows dst and dst + pitch (row: the first n lanes) as `how` says, sixteen at once: PutRowAVX2's arithmetic
// lane by lane.
template <RowWrite how, bool whole>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void PutPairAVX512(__m512i t, __mmask8 row, uint32_t* dst,
                                                                               size_t pitch) {
    const __mmask16 both = (__mmask16)(row | (unsigned)row << 8);
    uint32_t* const next = dst + pitch;
    if (whole) {
        const __m512i d = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256((const __m256i*)dst)),
                                             _mm256_loadu_si256((const __m256i*)next), 1);
        if (how != kRowReplace) t = Blend16(t, d, how);
        t = _mm512_mask_blend_epi32(both, d, t);
        _mm256_storeu_si256((__m256i*)dst, _mm512_castsi512_si256(t));
        _mm256_storeu_si256((__m256i*)next, _mm512_extracti64x4_epi64(t, 1));
    } else {
        if (how != kRowReplace) {
            const __m512i d = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi32(row, dst)),
                                                 _mm256_maskz_loadu_epi32(row, next), 1);
            t = Blend16(t, d, how);
        }
        _mm256_mask_storeu_epi32(dst, row, _mm512_castsi512_si256(t));
        _mm256_mask_storeu_epi32(next, row, _mm512_extracti64x4_epi64(t, 1));
    }
}

// RectPointShortAVX2 two rows at a time: the texels of both rows in one gather (the second row's columns offset
// by the distance between the two texture rows), modulated and blended sixteen at once, the same arithmetic lane
// by lane. An odd last row takes the eight-lane kernel.
template <RowWrite how, bool whole>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void RectPointPairsAVX512(const uint32_t* const* rows, int nrows,
                                                                               const int* cols, int n, uint32_t diff,
                                                                               uint32_t* dst, size_t pitch) {
    const __m256i idx = _mm256_loadu_si256((const __m256i*)cols);
    const __m512i idx2 = _mm512_inserti64x4(_mm512_castsi256_si512(idx), idx, 1);
    const __mmask8 row = (__mmask8)((1u << n) - 1);
    int k = 0;
    for (; k + 2 <= nrows; k += 2, dst += 2 * pitch) {
        const int down = (int)(rows[k + 1] - rows[k]);
        const __m512i at = _mm512_mask_add_epi32(idx2, 0xFF00, idx2, _mm512_set1_epi32(down));
        PutPairAVX512<how, whole>(Modulate16(_mm512_i32gather_epi32(at, (const int*)rows[k], 4), diff), row, dst, pitch);
    }
    if (k < nrows) RectPointShortAVX2<how, whole>(rows + k, 1, cols, n, diff, dst, pitch);
}

// The same with the texels themselves given, rows of eight from `texels` on (the columns past n repeating the
// last): two rows in one load, an odd last row in eight lanes.
template <RowWrite how, bool whole>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void RectTexelPairsAVX512(const uint32_t* texels, int nrows, int n,
                                                                               uint32_t diff, uint32_t* dst, size_t pitch) {
    const __mmask8 row = (__mmask8)((1u << n) - 1);
    int k = 0;
    for (; k + 2 <= nrows; k += 2, dst += 2 * pitch, texels += 16)
        PutPairAVX512<how, whole>(Modulate16(_mm512_loadu_si512(texels), diff), row, dst, pitch);
    if (k < nrows) PutRowAVX2<how, whole>(Modulate8(_mm256_loadu_si256((const __m256i*)texels), diff), FirstLanes8(n), dst);
}

// For i below count (at most 16): (int)Floor((a + (first + i - origin) * step) * scale + 1e-7), as the scalar texel
// addressing works it out (the same double operations in the same order; floor and the conversion of values out
// of range agree), four at a time. out has room for count rounded up to four.
__attribute__((target("avx2"))) void TexelIndicesAVX2(double a, double origin, double step, double scale, int first,
                                                      int count, int* out) {
    const __m256d va = _mm256_set1_pd(a), vo = _mm256_set1_pd(origin), vs = _mm256_set1_pd(step);
    const __m256d vk = _mm256_set1_pd(scale), bias = _mm256_set1_pd(1e-7);
    for (int i = 0; i < count; i += 4) {
        const __m256d k = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(first + i), _mm_setr_epi32(0, 1, 2, 3)));
        const __m256d x = _mm256_add_pd(va, _mm256_mul_pd(_mm256_sub_pd(k, vo), vs));
        const __m256d f = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(x, vk), bias));
        _mm_storeu_si128((__m128i*)(out + i), _mm256_cvttpd_epi32(f));
    }
}

// Bilinear samples of one row between texture rows row0 and row1 (weight fy towards row1), columns c0 and c1
// (weight fx towards c1) all inside the texture, modulated. Bilerp's (top * (256 - fy) + bot * fy + 32768) >> 16
// is taken as (H + (L >> 8) + 128) >> 8, where H and L weight the high and low bytes of top and bot.
__attribute__((target("avx2"))) inline __m256i Lerp2(__m256i t, __m256i b, __m256i w0, __m256i w1) {
    const __m256i lo = _mm256_set1_epi16(0x00FF);
    __m256i h = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(t, 8), w0), _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), w1));
    __m256i l = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(t, lo), w0), _mm256_mullo_epi16(_mm256_and_si256(b, lo), w1));
    __m256i s = _mm256_add_epi16(_mm256_add_epi16(h, _mm256_srli_epi16(l, 8)), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(s, 8);
}
__attribute__((target("avx2"))) void RowLinearAVX2(const uint32_t* row0, const uint32_t* row1, const int* c0, const int* c1,
                                                   const int* fx, uint32_t fy, int n, uint32_t diff, RowWrite how,
                                                   uint32_t* dst, uint32_t* out) {
    const __m256i lo = _mm256_set1_epi16(0x00FF), c256 = _mm256_set1_epi16(256);
    const __m256i wy1 = _mm256_set1_epi16((short)fy), wy0 = _mm256_set1_epi16((short)(256 - fy));
    for (int i = 0; i < n; i += 8) {
        __m256i i0 = _mm256_loadu_si256((const __m256i*)(c0 + i)), i1 = _mm256_loadu_si256((const __m256i*)(c1 + i));
        __m256i a = _mm256_i32gather_epi32((const int*)row0, i0, 4), b = _mm256_i32gather_epi32((const int*)row0, i1, 4);
        __m256i c = _mm256_i32gather_epi32((const int*)row1, i0, 4), d = _mm256_i32gather_epi32((const int*)row1, i1, 4);
        __m256i wx1 = _mm256_loadu_si256((const __m256i*)(fx + i));
        wx1 = _mm256_or_si256(wx1, _mm256_slli_epi32(wx1, 16));
        __m256i wx0 = _mm256_sub_epi16(c256, wx1);
        // Horizontal step: each channel of top and bot is at most 255 * 256.
        __m256i te = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, lo), wx0), _mm256_mullo_epi16(_mm256_and_si256(b, lo), wx1));
        __m256i be = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(c, lo), wx0), _mm256_mullo_epi16(_mm256_and_si256(d, lo), wx1));
        __m256i to = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), wx0), _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), wx1));
        __m256i bo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(c, 8), wx0), _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), wx1));
        __m256i t = _mm256_or_si256(Lerp2(te, be, wy0, wy1), _mm256_slli_epi16(Lerp2(to, bo, wy0, wy1), 8));
        Put8(Modulate8(t, diff), n - i, how, dst + i, out + i);
    }
}

// One span of fragments blended into the target (source alpha over, or added), eight at a time.
__attribute__((target("avx2"))) void BlendShortAVX2(uint32_t* dst, const uint32_t* src, int n, bool additive) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int i = 0; i < n; i += 8) {
        __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lanes);
        __m256i sv = _mm256_maskload_epi32((const int*)(src + i), mask);
        __m256i d = _mm256_maskload_epi32((const int*)(dst + i), mask);
        _mm256_maskstore_epi32((int*)(dst + i), mask, Blend8(sv, d, additive ? kRowAdd : kRowOver));
    }
}

} // namespace

// ---- Vertex processing -----------------------------------------------------------------------------------

void MatMul(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += (double)a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = (float)s;
        }
}

namespace {

inline float F(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

void BlendSrcAlphaSpan(uint32_t* dst, const uint32_t* src, int count) { g_blendSrcAlpha(dst, src, count); }

int BlendSrcAlphaSpanWidths() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") ? 4 : __builtin_cpu_supports("avx2") ? 3 : 2;
}

void BlendSrcAlphaSpanWidth(int level, uint32_t* dst, const uint32_t* src, int count) {
    level = std::min(level, BlendSrcAlphaSpanWidths() - 1);
    switch (level) {
    case 0: BlendSrcAlphaScalar(dst, src, count); break;
    case 1: BlendSrcAlphaSSE2(dst, src, count); break;
    case 2: BlendSrcAlphaAVX2(dst, src, count); break;
    default: BlendSrcAlphaAVX512(dst, src, count); break;
    }
}

// Everything the draw of one call needs; built once per call.
struct DrawContext {
    Device* dev;
    PixelPipe P;
    Viewport vp;
    bool pretransformed = false;
};


struct Rasteriser {
    DrawContext& C;
    const PixelPipe& P;
    explicit Rasteriser(DrawContext& c) : C(c), P(c.P) {}

    // ---- points --------------------------------------------------------------------------------------
    void Point(const XVertex& v, float size) {
        int64_t X = Snap(v.sx), Y = Snap(v.sy);
        int64_t half = (int64_t)std::llround(size * SUB * 0.5);
        int x0 = (int)CeilDiv(X - half, SUB), x1 = (int)CeilDiv(X + half, SUB);
        int y0 = (int)CeilDiv(Y - half, SUB), y1 = (int)CeilDiv(Y + half, SUB);
        x0 = std::max(x0, P.clipX0);
        y0 = std::max(y0, P.clipY0);
        x1 = std::min(x1, P.clipX1);
        y1 = std::min(y1, P.clipY1);
        if (x0 >= x1 || y0 >= y1) return;
        uint32_t c = Combine(P, P.usesTex ? Sample(P, v.u, v.v, P.magF == TEXF_LINEAR) : 0xFFFFFFFF, v.argb);
        if (P.fog) c = ApplyFog(c, P.fogColour, v.fog);
        int n = x1 - x0;
        if (n == 1 && y1 - y0 == 1 && !P.alphaTest && !P.depthTest && !P.stencil) {
            // The common single pixel: blended in place.
            uint32_t* d = P.rt->pixels + (size_t)y0 * P.rt->pitch + x0;
            uint32_t old = *d, r;
            if (P.blendKind == 0) r = c;
            else if (P.blendKind == 1) {
                r = old;
                BlendSrcAlphaScalar(&r, &c, 1);
            } else r = BlendGeneral(P, c, old);
            *d = (r & P.writeMask) | (old & ~P.writeMask);
            return;
        }
        if ((int)t_frag.size() < n) t_frag.resize(n);
        for (int i = 0; i < n; i++) t_frag[i] = c;
        for (int y = y0; y < y1; y++) WriteSpan(P, y, x0, n, t_frag.data(), nullptr, v.sz);
    }

    // ---- lines ---------------------------------------------------------------------------------------
    // The diamond-exit rule: a pixel is lit when the line leaves the diamond |dx| + |dy| < 1/2 round its centre
    // (pixel centres at whole coordinates). A line from one centre to another lights its first pixel and not its
    // last, so joined lines never light a pixel twice. A line along the boundary between two diamonds belongs to
    // the one below it (x-major) or to its right (y-major), as elsewhere a position p belongs to pixel
    // ceil(p - 1/2).
    void Line(const XVertex& a, const XVertex& b) {
        double ax = Snap(a.sx) / (double)SUB, ay = Snap(a.sy) / (double)SUB;
        double bx = Snap(b.sx) / (double)SUB, by = Snap(b.sy) / (double)SUB;
        double dx = bx - ax, dy = by - ay;
        if (dx == 0 && dy == 0) return;
        bool xmajor = std::fabs(dx) >= std::fabs(dy);
        // Main axis m, minor axis n; the line is n = n0 + slope * (m - m0), travelled in direction dir.
        double m0 = xmajor ? ax : ay, m1 = xmajor ? bx : by, n0 = xmajor ? ay : ax;
        double slope = xmajor ? dy / dx : dx / dy;
        double dir = m1 > m0 ? 1 : -1;
        double travelSlope = slope * dir; // change of n per unit travelled along m
        // Candidate centres along the main axis: those whose diamond the segment can reach, kept to the clip.
        double loD = std::max(std::floor(std::min(m0, m1)) - 1, (double)(xmajor ? P.clipX0 : P.clipY0));
        double hiD = std::min(std::ceil(std::max(m0, m1)) + 1, (double)(xmajor ? P.clipX1 : P.clipY1) - 1);
        if (!(loD <= hiD)) return;
        int lo = (int)loD, hi = (int)hiD;
        bool persp = a.rhw != b.rhw;
        double span = m1 - m0;
        for (int c = lo; c <= hi; c++) {
            double n = n0 + slope * (c - m0);
            double cn = std::ceil(n - 0.5);
            double e = n - cn; // in (-1/2, 1/2]: the line meets this diamond
            // Where the line leaves the diamond, as a distance t travelled past the centre: t + |e + s t| = 1/2.
            double t = -1;
            if (1 + travelSlope > 0) {
                t = (0.5 - e) / (1 + travelSlope);
                if (e + travelSlope * t < 0) t = -1;
            }
            if (t < 0) t = (0.5 + e) / (1 - travelSlope);
            double exitAt = c + dir * t;
            bool exits = dir > 0 ? (m0 < exitAt && exitAt <= m1) : (m1 <= exitAt && exitAt < m0);
            if (!exits) continue;
            int ix = xmajor ? c : (int)cn, iy = xmajor ? (int)cn : c;
            if (ix < P.clipX0 || ix >= P.clipX1 || iy < P.clipY0 || iy >= P.clipY1) continue;
            double f = std::clamp((c - m0) / span, 0.0, 1.0);
            double wa = 1 - f, wb = f;
            if (persp) {
                double ra = wa * a.rhw, rb = wb * b.rhw, sum = ra + rb;
                wa = ra / sum;
                wb = rb / sum;
            }
            uint32_t diff = a.argb;
            if (a.argb != b.argb && !P.flat)
                diff = ClampByte((float)(a.a * wa + b.a * wb)) << 24 | ClampByte((float)(a.r * wa + b.r * wb)) << 16 |
                       ClampByte((float)(a.g * wa + b.g * wb)) << 8 | ClampByte((float)(a.b * wa + b.b * wb));
            uint32_t tex = 0xFFFFFFFF;
            if (P.usesTex) tex = Sample(P, (float)(a.u * wa + b.u * wb), (float)(a.v * wa + b.v * wb), P.magF == TEXF_LINEAR);
            uint32_t col = Combine(P, tex, diff);
            if (P.fog) col = ApplyFog(col, P.fogColour, (float)(a.fog * wa + b.fog * wb));
            float z = (float)(a.sz * (1 - f) + b.sz * f);
            WriteSpan(P, iy, ix, 1, &col, nullptr, z);
        }
    }

    // ---- triangles -----------------------------------------------------------------------------------

    // An axis-aligned rectangle given as two triangles: the pixels it covers within the clip, its colour and its
    // texture mapping (u depends on x only, v on y only).
    // One cache line: the fill of a long list fetches each rectangle whole ahead of its use.
    struct alignas(64) Rect {
        int px0 = 0, px1 = 0, py0 = 0, py1 = 0; // empty when px0 >= px1 or py0 >= py1
        uint32_t argb = 0;                      // colour, fog and depth of every corner
        float fog = 1.0f, sz = 0.0f;
        bool linear = false;
        float ua = 0, va = 0;
        int32_t xa = 0, ya = 0; // the snapped edges where u is ua and v is va (within +-2^30, as Snap keeps them)
        double dudx = 0, dvdy = 0;
        double fxa() const { return xa / (double)SUB; }
        double fya() const { return ya / (double)SUB; }
    };
    static_assert(sizeof(Rect) == 64, "a rectangle is one cache line");

    // Whether the six vertices form an axis-aligned rectangle that FillRect draws exactly as its two triangles.
    bool RectOf(const XVertex* v, Rect& r) const {
        int64_t X[6], Y[6];
        for (int i = 0; i < 6; i++) {
            X[i] = Snap(v[i].sx);
            Y[i] = Snap(v[i].sy);
        }
        return RectOf(v, X, Y, r);
    }
    // The same with the snapped screen positions of the vertices given.
    bool RectOf(const XVertex* v, const int64_t* X, const int64_t* Y, Rect& r) const {
        if (P.fillMode != 3) return false;
        const XVertex& f = v[0];
        for (int i = 1; i < 6; i++) {
            if (v[i].rhw != f.rhw || v[i].argb != f.argb || (P.fog && v[i].fog != f.fog) || (P.depthTest && v[i].sz != f.sz))
                return false;
        }
        float U[6], V[6];
        for (int i = 0; i < 6; i++) {
            U[i] = v[i].u;
            V[i] = v[i].v;
        }
        return RectOf(X, Y, U, V, f.argb, f.fog, f.sz, r);
    }
    // The same for six vertices known to agree in everything but position and texture coordinates (U, V).
    bool RectOf(const int64_t* X, const int64_t* Y, const float* U, const float* V, uint32_t argb, float fog, float sz,
                Rect& r) const {
        if (P.fillMode != 3) return false;
        int64_t xa = X[0], ya = Y[0], xb = xa, yb = ya;
        for (int i = 0; i < 6; i++) {
            xb = X[i] != xa ? X[i] : xb;
            yb = Y[i] != ya ? Y[i] : yb;
        }
        if (xa == xb || ya == yb) return false;
        // Every vertex on a corner, no corner twice in a half, and (with a texture) one u along each vertical
        // edge and one v along each horizontal edge. Worked out without early exits (the checks are cheap and
        // rarely fail); the coordinates kept are those of the last vertex on each edge.
        bool ok = true, texOk = true;
        int mask[2] = {0, 0};
        float ua = 0, ub = 0, va = 0, vb = 0;
        bool seenUa = false, seenUb = false, seenVa = false, seenVb = false;
        for (int i = 0; i < 6; i++) {
            const bool onXb = X[i] == xb, onYb = Y[i] == yb;
            ok &= (onXb || X[i] == xa) && (onYb || Y[i] == ya);
            const int bit = 1 << ((onXb ? 1 : 0) | (onYb ? 2 : 0));
            ok &= (mask[i / 3] & bit) == 0;
            mask[i / 3] |= bit;
            const float u = U[i], v = V[i];
            if (onXb) {
                texOk &= !(seenUb && ub != u);
                ub = u;
                seenUb = true;
            } else {
                texOk &= !(seenUa && ua != u);
                ua = u;
                seenUa = true;
            }
            if (onYb) {
                texOk &= !(seenVb && vb != v);
                vb = v;
                seenVb = true;
            } else {
                texOk &= !(seenVa && va != v);
                va = v;
                seenVa = true;
            }
        }
        if (!ok || (P.usesTex && !texOk)) return false;
        const int missing0 = __builtin_ctz(~mask[0] & 15), missing1 = __builtin_ctz(~mask[1] & 15);
        if ((missing0 ^ missing1) != 3) return false; // the two halves must split along a diagonal
        if (P.usesTex && !(seenUa && seenUb && seenVa && seenVb)) return false;
        return FinishRect(xa, xb, ya, yb, ua, ub, va, vb, argb, fog, sz, r);
    }
    // The rectangle with corners xa, xb across and ya, yb down (snapped; xa != xb, ya != yb), u = ua at xa and ub
    // at xb, v = va at ya and vb at yb: its pixels within the clip and its texture mapping.
    bool FinishRect(int64_t xa, int64_t xb, int64_t ya, int64_t yb, float ua, float ub, float va, float vb, uint32_t argb,
                    float fog, float sz, Rect& r) const {
        int64_t left = std::min(xa, xb), right = std::max(xa, xb), top = std::min(ya, yb), bottom = std::max(ya, yb);
        r.px0 = (int)std::max<int64_t>(CeilDiv(left, SUB), P.clipX0);
        r.px1 = (int)std::min<int64_t>(CeilDiv(right, SUB), P.clipX1);
        r.py0 = (int)std::max<int64_t>(CeilDiv(top, SUB), P.clipY0);
        r.py1 = (int)std::min<int64_t>(CeilDiv(bottom, SUB), P.clipY1);
        r.argb = argb;
        r.fog = fog;
        r.sz = sz;
        if (r.px0 >= r.px1 || r.py0 >= r.py1 || !P.usesTex) return true;
        double fxa = xa / (double)SUB, fxb = xb / (double)SUB, fya = ya / (double)SUB, fyb = yb / (double)SUB;
        double dudx = (ub - ua) / (fxb - fxa), dvdy = (vb - va) / (fyb - fya);
        bool linear = (std::fabs(dudx * P.tw) > 1.0 || std::fabs(dvdy * P.th) > 1.0 ? P.minF : P.magF) == TEXF_LINEAR;
        if (linear) {
            // A one-to-one mapping that puts texel centres on pixel centres samples exactly one texel. (Looked at
            // on the rectangle's own first column and row, not the first within the clip: the choice is the same
            // however much of the rectangle is drawn.)
            const double first = (double)CeilDiv(left, SUB), top0 = (double)CeilDiv(top, SUB);
            double tu = (ua + (first - fxa) * dudx) * P.tw - 0.5, tv = (va + (top0 - fya) * dvdy) * P.th - 0.5;
            if (std::fabs(std::fabs(dudx * P.tw) - 1) < 1e-6 && std::fabs(std::fabs(dvdy * P.th) - 1) < 1e-6 &&
                std::fabs(tu - std::round(tu)) < 1e-3 && std::fabs(tv - std::round(tv)) < 1e-3)
                linear = false;
        }
        r.linear = linear;
        r.ua = ua;
        r.va = va;
        r.xa = (int32_t)xa;
        r.ya = (int32_t)ya;
        r.dudx = dudx;
        r.dvdy = dvdy;
        return true;
    }

    // A small point-sampled rectangle (a particle, a small sprite: at most eight pixels across and kShortRows
    // down) in one go, where the vector kernels serve it and every texel lies inside the texture; false where it
    // does not, and nothing is drawn. The same columns, rows and kernel arithmetic as FillRect.
    static constexpr int kShortRows = 16;
    // The point samples of such a rectangle (at most eight pixels across): the texture columns of its pixels,
    // cols[0 .. 8) (the last repeated past its width), and the texture rows of its target rows y0 to y1 (at most
    // kShortRows), as FillRect works them out: u = ua + (x - fxa) * dudx, v = va + (y - fya) * dvdy. contiguous
    // tells whether the columns follow one another. False where one lies outside the texture (a border).
    bool SmallPointTexels(const Rect& r, int y0, int y1, int* cols, const uint32_t** rows, bool& contiguous) const {
        const int n = r.px1 - r.px0;
        TexelIndicesAVX2(r.ua, r.fxa(), r.dudx, (double)P.tw, r.px0, n, cols);
        contiguous = true;
        bool border = false;
        for (int i = 0; i < n; i++) {
            cols[i] = Address(cols[i], P.tw, P.addrU);
            if (cols[i] != cols[0] + i) contiguous = false;
            border |= cols[i] < 0;
        }
        if (border) return false;
        for (int i = n; i < 8; i++) cols[i] = cols[n - 1];
        int rowAt[kShortRows];
        TexelIndicesAVX2(r.va, r.fya(), r.dvdy, (double)P.th, y0, y1 - y0, rowAt);
        for (int k = 0; k < y1 - y0; k++) {
            int row = Address(rowAt[k], P.th, P.addrV);
            if (row < 0) return false;
            rows[k] = P.tex->pixels + (size_t)row * P.tex->pitch;
        }
        return true;
    }

    // A small point-sampled rectangle (a particle, a small sprite: at most eight pixels across and kShortRows
    // down) in one go, where the vector kernels serve it and every texel lies inside the texture; false where it
    // does not, and nothing is drawn. The same columns, rows and kernel arithmetic as FillRect.
    bool FillSmallPoint(const Rect& r, int y0, int y1) const {
        const uint32_t diff = r.argb;
        const bool plainTexel = (P.passTexture && diff == 0xFFFFFFFF) && !P.fog;
        const bool direct = P.vectors && !P.alphaTest && !P.depthTest && !P.stencil && P.writeMask == 0xFFFFFFFF &&
                            (P.blendKind < 2 || P.additive);
        if (!direct || !(plainTexel || (P.modulates && !P.fog))) return false;
        const int px0 = r.px0, n = r.px1 - r.px0;
        alignas(32) int cols[8];
        const uint32_t* rows[kShortRows];
        bool contiguous;
        // A whole plain row of texels is copied by FillRect's own path.
        if (!SmallPointTexels(r, y0, y1, cols, rows, contiguous) || (contiguous && plainTexel)) return false;
        const uint32_t kdiff = plainTexel ? 0xFFFFFFFF : diff;
        uint32_t* dst = P.rt->pixels + (size_t)y0 * P.rt->pitch + px0;
        const size_t pitch = (size_t)P.rt->pitch;
        // Every row of the target belongs to one thread at a time (a band), so the pixels just past the
        // rectangle in its own rows may be read and written back unchanged, up to the end of the row's memory
        // (never into the next row, which may be another thread's).
        const bool whole = (size_t)px0 + 8 <= pitch;
        if (g_hasAVX512BW) {
            switch ((P.blendKind == 0 ? kRowReplace : P.blendKind == 1 ? kRowOver : kRowAdd) * 2 + whole) {
            case kRowReplace * 2: RectPointPairsAVX512<kRowReplace, false>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
            case kRowReplace * 2 + 1: RectPointPairsAVX512<kRowReplace, true>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
            case kRowOver * 2: RectPointPairsAVX512<kRowOver, false>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
            case kRowOver * 2 + 1: RectPointPairsAVX512<kRowOver, true>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
            case kRowAdd * 2: RectPointPairsAVX512<kRowAdd, false>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
            default: RectPointPairsAVX512<kRowAdd, true>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
            }
            return true;
        }
        switch ((P.blendKind == 0 ? kRowReplace : P.blendKind == 1 ? kRowOver : kRowAdd) * 2 + whole) {
        case kRowReplace * 2: RectPointShortAVX2<kRowReplace, false>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
        case kRowReplace * 2 + 1: RectPointShortAVX2<kRowReplace, true>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
        case kRowOver * 2: RectPointShortAVX2<kRowOver, false>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
        case kRowOver * 2 + 1: RectPointShortAVX2<kRowOver, true>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
        case kRowAdd * 2: RectPointShortAVX2<kRowAdd, false>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
        default: RectPointShortAVX2<kRowAdd, true>(rows, y1 - y0, cols, n, kdiff, dst, pitch); break;
        }
        return true;
    }

    // Fills the rows y0 to y1 (exclusive) of a rectangle RectOf found.
    void FillRect(const Rect& r, int y0, int y1) const {
        y0 = std::max(y0, r.py0);
        y1 = std::min(y1, r.py1);
        const int px0 = r.px0, n = r.px1 - r.px0;
        if (n <= 0 || y0 >= y1) return;
        if (P.usesTex && !r.linear && n <= 8 && y1 - y0 <= kShortRows && FillSmallPoint(r, y0, y1)) return;
        const Rect& f = r;
        uint32_t diff = f.argb;
        // Room for a row, rounded up to whole vectors of eight with valid columns in the padding.
        const int padded = (n + 7) & ~7;
        if ((int)t_frag.size() < padded) t_frag.resize(padded);
        uint32_t* frag = t_frag.data();
        if (!P.usesTex) {
            uint32_t c = Combine(P, 0xFFFFFFFF, diff);
            if (P.fog) c = ApplyFog(c, P.fogColour, f.fog);
            for (int i = 0; i < n; i++) frag[i] = c;
            for (int y = y0; y < y1; y++) WriteRow(y, px0, n, frag, f.sz);
            return;
        }
        const double ua = r.ua, va = r.va, fxa = r.fxa(), fya = r.fya(), dudx = r.dudx, dvdy = r.dvdy;
        const bool linear = r.linear;
        thread_local std::vector<int> cols, colsB, fxs;
        if ((int)cols.size() < padded) {
            cols.resize(padded);
            colsB.resize(padded);
            fxs.resize(padded);
        }
        bool contiguous = true, border = false;
        if (!linear) {
            for (int i = 0; i < n; i++) {
                double u = ua + (px0 + i - fxa) * dudx;
                cols[i] = Address((int)Floor(u * P.tw + 1e-7), P.tw, P.addrU);
                if (cols[i] != cols[0] + i) contiguous = false;
                border |= cols[i] < 0;
            }
        } else {
            for (int i = 0; i < n; i++) {
                double fu = (ua + (px0 + i - fxa) * dudx) * P.tw - 0.5, fl = Floor(fu);
                cols[i] = Address((int)fl, P.tw, P.addrU);
                colsB[i] = Address((int)fl + 1, P.tw, P.addrU);
                fxs[i] = std::min(255, (int)((fu - fl) * 256));
                border |= cols[i] < 0 || colsB[i] < 0;
            }
        }
        for (int i = n; i < padded; i++) {
            cols[i] = cols[n - 1];
            colsB[i] = colsB[n - 1];
            fxs[i] = fxs[n - 1];
        }
        bool plainTexel = (P.passTexture && diff == 0xFFFFFFFF) && !P.fog;
        // The vector kernels serve texels inside the texture with the stage modulating texture by diffuse (or
        // passing the texel on); the rest takes the per-pixel path.
        const bool fast = P.vectors && !border && (plainTexel || (P.modulates && !P.fog));
        // Where the kernels may blend into the target themselves.
        const bool direct = P.vectors && !P.alphaTest && !P.depthTest && !P.stencil && P.writeMask == 0xFFFFFFFF &&
                            (P.blendKind < 2 || P.additive);
        const RowWrite how = !direct ? kRowOut : P.blendKind == 0 ? kRowReplace : P.blendKind == 1 ? kRowOver : kRowAdd;
        const uint32_t kdiff = plainTexel ? 0xFFFFFFFF : diff;
        // The texture row the vector kernel sampled last and its modulated texels: the next target rows that
        // sample the same texture row take them again.
        thread_local std::vector<uint32_t> t_kept;
        const uint32_t* keptRow = nullptr;
        if (!linear && fast && (int)t_kept.size() < padded) t_kept.resize(padded);
        for (int y = y0; y < y1; y++) {
            uint32_t* dst = P.rt->pixels + (size_t)y * P.rt->pitch + px0;
            double vv = va + (y - fya) * dvdy;
            if (!linear) {
                int row = Address((int)Floor(vv * P.th + 1e-7), P.th, P.addrV);
                const uint32_t* texRow = row < 0 ? nullptr : P.tex->pixels + (size_t)row * P.tex->pitch;
                if (contiguous && cols[0] >= 0 && texRow && plainTexel) {
                    WriteRow(y, px0, n, texRow + cols[0], f.sz);
                    continue;
                }
                if (fast && texRow) {
                    if (texRow == keptRow) {
                        RowKeptAVX2(t_kept.data(), n, how, dst, frag);
                    } else {
                        RowPointAVX2(texRow, cols.data(), n, kdiff, how, dst, frag, t_kept.data());
                        keptRow = texRow;
                    }
                    if (!direct) WriteRow(y, px0, n, frag, f.sz);
                    continue;
                }
                for (int i = 0; i < n; i++) frag[i] = (texRow && cols[i] >= 0) ? texRow[cols[i]] : 0;
            } else {
                double fv = vv * P.th - 0.5, fl = Floor(fv);
                int r0 = Address((int)fl, P.th, P.addrV), r1 = Address((int)fl + 1, P.th, P.addrV);
                uint32_t fy = (uint32_t)std::min(255, (int)((fv - fl) * 256));
                const uint32_t* row0 = r0 < 0 ? nullptr : P.tex->pixels + (size_t)r0 * P.tex->pitch;
                const uint32_t* row1 = r1 < 0 ? nullptr : P.tex->pixels + (size_t)r1 * P.tex->pitch;
                if (fast && row0 && row1) {
                    RowLinearAVX2(row0, row1, cols.data(), colsB.data(), fxs.data(), fy, n, kdiff, how, dst, frag);
                    if (!direct) WriteRow(y, px0, n, frag, f.sz);
                    continue;
                }
                for (int i = 0; i < n; i++) {
                    auto at = [&](const uint32_t* r, int c) -> uint32_t { return (r && c >= 0) ? r[c] : 0; };
                    frag[i] = Bilerp(at(row0, cols[i]), at(row0, colsB[i]), at(row1, cols[i]), at(row1, colsB[i]),
                                     (uint32_t)fxs[i], fy);
                }
            }
            if (!plainTexel)
                for (int i = 0; i < n; i++) {
                    uint32_t c = Combine(P, frag[i], diff);
                    frag[i] = P.fog ? ApplyFog(c, P.fogColour, f.fog) : c;
                }
            WriteRow(y, px0, n, frag, f.sz);
        }
    }

    // One row of fragments into the target: short spans of the common blends directly, the rest through WriteSpan.
    void WriteRow(int y, int x0, int n, const uint32_t* frags, float z) const {
        if (P.vectors && !P.alphaTest && !P.depthTest && !P.stencil && P.writeMask == 0xFFFFFFFF) {
            uint32_t* dst = P.rt->pixels + (size_t)y * P.rt->pitch + x0;
            if (P.blendKind == 1 && n < 16) {
                BlendShortAVX2(dst, frags, n, false);
                return;
            }
            if (P.additive) {
                BlendShortAVX2(dst, frags, n, true);
                return;
            }
        }
        WriteSpan(P, y, x0, n, frags, nullptr, z);
    }

    // An axis-aligned textured or plain rectangle given as two triangles; false when the six vertices are not one.
    bool TryRect(const XVertex* v) {
        Rect r;
        if (!RectOf(v, r)) return false;
        FillRect(r, r.py0, r.py1);
        return true;
    }

    void Triangle(const XVertex* v0, const XVertex* v1, const XVertex* v2) {
        if (P.fillMode == 1) {
            float ps = 1.0f;
            Point(*v0, ps);
            Point(*v1, ps);
            Point(*v2, ps);
            return;
        }
        int64_t X0 = Snap(v0->sx), Y0 = Snap(v0->sy), X1 = Snap(v1->sx), Y1 = Snap(v1->sy), X2 = Snap(v2->sx), Y2 = Snap(v2->sy);
        int64_t area = (X1 - X0) * (Y2 - Y0) - (X2 - X0) * (Y1 - Y0);
        if (area == 0) return;
        uint32_t cull = C.dev->GetRenderState(RS_CULLMODE);
        if ((cull == CULL_CW && area > 0) || (cull == CULL_CCW && area < 0)) return;
        if (P.fillMode == 2) {
            Line(*v0, *v1);
            Line(*v1, *v2);
            Line(*v2, *v0);
            return;
        }
        const XVertex* flatV = v0;
        if (area < 0) {
            std::swap(v1, v2);
            std::swap(X1, X2);
            std::swap(Y1, Y2);
        }
        int64_t xs[3] = {X0, X1, X2}, ys[3] = {Y0, Y1, Y2};
        TriangleSetup S;
        if (!S.Set(xs, ys, P.clipX0, P.clipY0, P.clipX1, P.clipY1)) return;
        const double* PX = S.PX;
        const double* PY = S.PY;

        // Attribute planes over screen space.
        const XVertex* vs[3] = {v0, v1, v2};
        bool persp = !(v0->rhw == v1->rhw && v1->rhw == v2->rhw) && !C.pretransformed;
        auto plane = [&](auto get) {
            double a[3];
            for (int i = 0; i < 3; i++) a[i] = get(*vs[i]) * (persp ? vs[i]->rhw : 1.0);
            return S.MakePlane(a[0], a[1], a[2]);
        };
        Plane pz = S.MakePlane(v0->sz, v1->sz, v2->sz);
        Plane pw = plane([](const XVertex&) { return 1.0; });
        bool constColour = P.flat || (v0->argb == v1->argb && v1->argb == v2->argb);
        uint32_t flatColour = flatV->argb;
        Plane pr{}, pg{}, pb{}, pa{}, pu{}, pv{}, pf{};
        if (!constColour) {
            pr = plane([](const XVertex& v) { return (double)v.r; });
            pg = plane([](const XVertex& v) { return (double)v.g; });
            pb = plane([](const XVertex& v) { return (double)v.b; });
            pa = plane([](const XVertex& v) { return (double)v.a; });
        }
        bool linear = false;
        if (P.usesTex) {
            pu = plane([](const XVertex& v) { return (double)v.u; });
            pv = plane([](const XVertex& v) { return (double)v.v; });
            // Magnification or minification from the texel footprint of one pixel step.
            double w = persp ? 1.0 / pw.At(PX[0], PY[0]) : 1.0;
            double scale = std::max(std::hypot(pu.dx * w * P.tw, pv.dx * w * P.th), std::hypot(pu.dy * w * P.tw, pv.dy * w * P.th));
            linear = (scale > 1.0 ? P.minF : P.magF) == TEXF_LINEAR;
        }
        bool varyFog = P.fog && !(v0->fog == v1->fog && v1->fog == v2->fog);
        if (varyFog) pf = plane([](const XVertex& v) { return (double)v.fog; });
        bool needZ = P.depthTest;
        int maxN = S.bx1 - S.bx0;
        if ((int)t_frag.size() < maxN) t_frag.resize(maxN);
        if (needZ && (int)t_z.size() < maxN) t_z.resize(maxN);
        uint32_t* frag = t_frag.data();
        float* zs = t_z.data();

        for (int y = S.y0; y < S.y1; y++) {
            int64_t lo, hi;
            S.Span(y, lo, hi);
            if (lo > hi) continue;
            int xl = (int)lo, n = (int)(hi - lo + 1);
            for (int i = 0; i < n; i++) {
                double x = xl + i;
                double w = persp ? 1.0 / pw.At(x, y) : 1.0;
                uint32_t diff = flatColour;
                if (!constColour)
                    diff = ClampByte((float)(pa.At(x, y) * w)) << 24 | ClampByte((float)(pr.At(x, y) * w)) << 16 |
                           ClampByte((float)(pg.At(x, y) * w)) << 8 | ClampByte((float)(pb.At(x, y) * w));
                uint32_t tex = 0xFFFFFFFF;
                if (P.usesTex) tex = Sample(P, (float)(pu.At(x, y) * w), (float)(pv.At(x, y) * w), linear);
                uint32_t c = Combine(P, tex, diff);
                if (P.fog) c = ApplyFog(c, P.fogColour, varyFog ? (float)(pf.At(x, y) * w) : v0->fog);
                frag[i] = c;
                if (needZ) zs[i] = (float)pz.At(x, y);
            }
            WriteSpan(P, y, xl, n, frag, needZ ? zs : nullptr, 0.0f);
        }
    }
};

// The vertex t of the way from a to b (an edge meeting a clip plane).
static XVertex Between(const XVertex& a, const XVertex& b, float t) {
    XVertex c = a;
    auto l = [t](float x, float y) { return x + (y - x) * t; };
    c.cx = l(a.cx, b.cx);
    c.cy = l(a.cy, b.cy);
    c.cz = l(a.cz, b.cz);
    c.cw = l(a.cw, b.cw);
    c.r = l(a.r, b.r);
    c.g = l(a.g, b.g);
    c.b = l(a.b, b.b);
    c.a = l(a.a, b.a);
    c.u = l(a.u, b.u);
    c.v = l(a.v, b.v);
    c.fog = l(a.fog, b.fog);
    c.argb = ClampByte(c.a) << 24 | ClampByte(c.r) << 16 | ClampByte(c.g) << 8 | ClampByte(c.b);
    return c;
}

namespace {

// ---- Single-pixel points, eight at a time ----------------------------------------------------------------------

// What the eight-lane points kernel needs of a draw: the matrix, the viewport, the clip rectangle, the target.
struct PointSetup {
    const float* wvp;
    const Viewport* vp;
    int clipX0, clipY0, clipX1, clipY1;
    uint32_t* pixels;
    uint32_t pitch;
    int bandShift;
};

// Snap of eight values at once, each lane as SnapLanes does it.
__attribute__((target("avx2"))) inline __m256i SnapLanes8(__m256 v) {
    const __m256 limit = _mm256_set1_ps(1073741824.0f), zero = _mm256_setzero_ps();
    __m256 d = _mm256_mul_ps(v, _mm256_set1_ps((float)SUB));
    d = _mm256_and_ps(d, _mm256_cmp_ps(d, d, _CMP_ORD_Q)); // NaN to 0
    d = _mm256_min_ps(_mm256_max_ps(d, _mm256_sub_ps(zero, limit)), limit);
    const __m256i t = _mm256_cvttps_epi32(d);
    const __m256 fraction = _mm256_sub_ps(d, _mm256_cvtepi32_ps(t));
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i away = _mm256_castps_si256(_mm256_cmp_ps(_mm256_and_ps(fraction, magnitude), _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i step = _mm256_or_si256(_mm256_castps_si256(_mm256_cmp_ps(fraction, zero, _CMP_LT_OQ)), _mm256_set1_epi32(1));
    return _mm256_add_epi32(t, _mm256_and_si256(away, step));
}

// Four floats from lo and four from hi as the low and high halves of one vector.
__attribute__((target("avx2"))) inline __m256 Halves(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps((const float*)lo)), _mm_loadu_ps((const float*)hi), 1);
}

// Points of 16-byte vertices (x, y, z, colour) through the matrix onto the target, eight at a time: each lane
// the operations of the four-lane path in DrawPlainPoints in the same order and precision, the vertex colour
// drawn as it is. The n points from v on (n a multiple of eight) are either written straight into the target in
// their order (kWrite: replaced, or blended source-alpha over where kOver), or kept as pixel offset, band and
// colour from at, band and colour on for the caller to write; returns how many were kept.
template <bool kWrite, bool kOver>
__attribute__((target("avx2"))) int PlainPoints8(const PointSetup& S, const uint8_t* v, int n, uint32_t* at, uint16_t* band,
                                                 uint32_t* colour) {
    const float* m = S.wvp;
    const __m256 W0 = _mm256_set1_ps(m[0]), W1 = _mm256_set1_ps(m[1]), W2 = _mm256_set1_ps(m[2]), W3 = _mm256_set1_ps(m[3]);
    const __m256 W4 = _mm256_set1_ps(m[4]), W5 = _mm256_set1_ps(m[5]), W6 = _mm256_set1_ps(m[6]), W7 = _mm256_set1_ps(m[7]);
    const __m256 W8 = _mm256_set1_ps(m[8]), W9 = _mm256_set1_ps(m[9]), W10 = _mm256_set1_ps(m[10]), W11 = _mm256_set1_ps(m[11]);
    const __m256 W12 = _mm256_set1_ps(m[12]), W13 = _mm256_set1_ps(m[13]), W14 = _mm256_set1_ps(m[14]), W15 = _mm256_set1_ps(m[15]);
    const __m256 vpX = _mm256_set1_ps((float)S.vp->x), vpY = _mm256_set1_ps((float)S.vp->y);
    const __m256 vpW = _mm256_set1_ps((float)S.vp->width), vpH = _mm256_set1_ps((float)S.vp->height);
    const __m256i clipX0 = _mm256_set1_epi32(S.clipX0 - 1), clipX1 = _mm256_set1_epi32(S.clipX1);
    const __m256i clipY0 = _mm256_set1_epi32(S.clipY0 - 1), clipY1 = _mm256_set1_epi32(S.clipY1);
    const __m256i pitch = _mm256_set1_epi32((int)S.pitch), c127 = _mm256_set1_epi32(SUB / 2 - 1);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), guard = _mm256_set1_ps(kGuardBand);
    uint32_t* const pixels = S.pixels;
    int kept = 0;
    for (int i = 0; i < n; i += 8, v += 128) {
        // Vertices 0-3 in the low halves and 4-7 in the high ones: a 4 x 4 transpose in each half gives the x, y,
        // z and colour of the eight in lane order.
        const __m256 r0 = Halves(v, v + 64), r1 = Halves(v + 16, v + 80), r2 = Halves(v + 32, v + 96), r3 = Halves(v + 48, v + 112);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 x = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), y = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 z = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256i c = _mm256_castps_si256(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256 ccx = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, W0), _mm256_mul_ps(y, W4)), _mm256_mul_ps(z, W8)), W12);
        const __m256 ccy = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, W1), _mm256_mul_ps(y, W5)), _mm256_mul_ps(z, W9)), W13);
        const __m256 ccz = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, W2), _mm256_mul_ps(y, W6)), _mm256_mul_ps(z, W10)), W14);
        const __m256 ccw = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, W3), _mm256_mul_ps(y, W7)), _mm256_mul_ps(z, W11)), W15);
        const __m256 g = _mm256_mul_ps(guard, ccw);
        __m256 inside = _mm256_and_ps(_mm256_cmp_ps(ccw, zero, _CMP_GT_OQ), _mm256_cmp_ps(ccz, zero, _CMP_GE_OQ));
        inside = _mm256_and_ps(inside, _mm256_cmp_ps(ccz, ccw, _CMP_LE_OQ));
        inside = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_and_ps(ccx, magnitude), g, _CMP_LE_OQ));
        inside = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_and_ps(ccy, magnitude), g, _CMP_LE_OQ));
        // 1 / w is 1 where w is 1 (a flat projection), and a value times 1 is the value itself: the division
        // is left out for eight such points.
        const bool flat = _mm256_movemask_ps(_mm256_cmp_ps(ccw, one, _CMP_EQ_OQ)) == 255;
        const __m256 rx = flat ? ccx : _mm256_mul_ps(ccx, _mm256_div_ps(one, ccw));
        const __m256 ry = flat ? ccy : _mm256_mul_ps(ccy, _mm256_div_ps(one, ccw));
        const __m256 sx = _mm256_add_ps(vpX, _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(rx, one), vpW), half));
        const __m256 sy = _mm256_add_ps(vpY, _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, ry), vpH), half));
        const __m256i pxs = _mm256_srai_epi32(_mm256_add_epi32(SnapLanes8(sx), c127), 8);
        const __m256i pys = _mm256_srai_epi32(_mm256_add_epi32(SnapLanes8(sy), c127), 8);
        __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(pxs, clipX0), _mm256_cmpgt_epi32(clipX1, pxs));
        in = _mm256_and_si256(in, _mm256_and_si256(_mm256_cmpgt_epi32(pys, clipY0), _mm256_cmpgt_epi32(clipY1, pys)));
        unsigned drawn = (unsigned)_mm256_movemask_ps(_mm256_and_ps(_mm256_castsi256_ps(in), inside));
        if (!drawn) continue;
        // Offsets below 2^32 for every pixel inside the clip rectangle (the caller makes sure).
        const __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(pys, pitch), pxs);
        if constexpr (kWrite) {
            // All eight drawn as they are: each offset paired with its colour in a 64-bit lane, taken out in order.
            const unsigned opaque = kOver ? (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(
                                                _mm256_cmpeq_epi32(_mm256_srli_epi32(c, 24), _mm256_set1_epi32(255))))
                                          : 255u;
            if ((drawn & opaque) == 255) {
                const __m256i lo = _mm256_unpacklo_epi32(offsets, c), hi = _mm256_unpackhi_epi32(offsets, c);
                const __m128i p01 = _mm256_castsi256_si128(lo), p23 = _mm256_castsi256_si128(hi);
                const __m128i p45 = _mm256_extracti128_si256(lo, 1), p67 = _mm256_extracti128_si256(hi, 1);
                const auto put = [pixels](uint64_t oc) { pixels[(uint32_t)oc] = (uint32_t)(oc >> 32); };
                put(_mm_cvtsi128_si64(p01));
                put(_mm_extract_epi64(p01, 1));
                put(_mm_cvtsi128_si64(p23));
                put(_mm_extract_epi64(p23, 1));
                put(_mm_cvtsi128_si64(p45));
                put(_mm_extract_epi64(p45, 1));
                put(_mm_cvtsi128_si64(p67));
                put(_mm_extract_epi64(p67, 1));
                continue;
            }
            alignas(32) uint32_t o[8], col[8];
            _mm256_store_si256((__m256i*)o, offsets);
            _mm256_store_si256((__m256i*)col, c);
            for (; drawn; drawn &= drawn - 1) {
                const int k = __builtin_ctz(drawn);
                uint32_t* d = pixels + o[k];
                if (!kOver || col[k] >> 24 == 255) *d = col[k];
                else BlendSrcAlphaScalar(d, &col[k], 1);
            }
        } else if (drawn == 255) {
            _mm256_storeu_si256((__m256i*)(at + kept), offsets);
            _mm256_storeu_si256((__m256i*)(colour + kept), c);
            // Band numbers below 2^16 to 16 bits: shifted into the signed range, packed, shifted back.
            const __m256i b = _mm256_sub_epi32(_mm256_srai_epi32(pys, S.bandShift), _mm256_set1_epi32(32768));
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(b, b), _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128((__m128i*)(band + kept), _mm_xor_si128(_mm256_castsi256_si128(packed), _mm_set1_epi16(-32768)));
            kept += 8;
        } else {
            alignas(32) uint32_t o[8], col[8], ys[8];
            _mm256_store_si256((__m256i*)o, offsets);
            _mm256_store_si256((__m256i*)col, c);
            _mm256_store_si256((__m256i*)ys, pys);
            for (; drawn; drawn &= drawn - 1) {
                const int k = __builtin_ctz(drawn);
                at[kept] = o[k];
                band[kept] = (uint16_t)(ys[k] >> S.bandShift);
                colour[kept++] = col[k];
            }
        }
    }
    return kept;
}

// GCC 12's own headers of the sixteen-lane operations warn of a value they leave undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

const bool g_hasAVX512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}();

// Snap of sixteen values already scaled by SUB, each lane as SnapLanes does it: the clamp, then the rounding half
// away from zero as a truncation of the value moved towards its own sign by the float just below one half (a value
// whose fraction is below one half stays short of the next integer, one at a half or above reaches it, and every
// value of 2^23 or more is an integer that the sum leaves as it is: the same integers for all floats, checked
// over every one).
__attribute__((target("avx512f"))) inline __m512i SnapScaled16(__m512 d) {
    const __m512 limit = _mm512_set1_ps(1073741824.0f);
    d = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(d, d, _CMP_ORD_Q), d); // NaN to 0
    d = _mm512_min_ps(_mm512_max_ps(d, _mm512_sub_ps(_mm512_setzero_ps(), limit)), limit);
    // (d & sign) | 0.49999997: the float below one half with the sign of d.
    const __m512i nearHalf = _mm512_ternarylogic_epi32(_mm512_castps_si512(d), _mm512_set1_epi32(INT32_MIN),
                                                       _mm512_set1_epi32(0x3EFFFFFF), 0xEA);
    return _mm512_cvttps_epi32(_mm512_add_ps(d, _mm512_castsi512_ps(nearHalf)));
}
__attribute__((target("avx512f"))) inline __m512i SnapLanes16(__m512 v) {
    return SnapScaled16(_mm512_mul_ps(v, _mm512_set1_ps((float)SUB)));
}

// One row of the matrix applied to sixteen positions: ((x m[k] + y m[k + 4]) + z m[k + 8]) + m[k + 12].
__attribute__((target("avx512f"))) inline __m512 Row16(__m512 x, __m512 y, __m512 z, const __m512* W, int k) {
    return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, W[k]), _mm512_mul_ps(y, W[k + 4])), _mm512_mul_ps(z, W[k + 8])), W[k + 12]);
}

// The clip coordinates of sixteen positions through the matrix W (each value in sixteen lanes): the four rows, or
// with kPlane (a matrix PlaneMatrix accepts) one product and one sum each and w 1, which the general operations give
// there too (see PlainPoints16).
template <bool kPlane>
__attribute__((target("avx512f"))) inline void Clip16(__m512 x, __m512 y, __m512 z, const __m512* W, __m512& cx, __m512& cy,
                                                      __m512& cz, __m512& cw) {
    if constexpr (kPlane) {
        cx = _mm512_add_ps(_mm512_mul_ps(x, W[0]), W[12]);
        cy = _mm512_add_ps(_mm512_mul_ps(y, W[5]), W[13]);
        cz = _mm512_add_ps(_mm512_mul_ps(z, W[10]), W[14]);
        cw = _mm512_set1_ps(1.0f);
    } else {
        cx = Row16(x, y, z, W, 0), cy = Row16(x, y, z, W, 1), cz = Row16(x, y, z, W, 2), cw = Row16(x, y, z, W, 3);
    }
}

// Whether a matrix takes x to clip x, y to clip y and z to clip z alone, with w 1 (a 2D view's): the kernels
// that take it so work out each clip coordinate as one product and one sum.
inline bool PlaneMatrix(const float* m) {
    return m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 &&
           m[11] == 0 && m[15] == 1;
}

// The drawn points of a group of sixteen written in their order: o their offsets, col their colours (opaque: the
// lanes of alpha 255; one: every drawn point is opaque and of col[0]'s colour).
template <bool kOver>
__attribute__((target("avx512f"))) inline void WriteGroup(uint32_t* pixels, const uint32_t* o, const uint32_t* col,
                                                          unsigned drawn, unsigned opaque, bool one) {
    if (one) {
        uint32_t colour = col[0];
        if (drawn == 0xFFFF) {
#pragma GCC unroll 16
            for (int k = 0; k < 16; k++) pixels[o[k]] = colour;
        } else {
            for (unsigned bits = drawn; bits; bits &= bits - 1) pixels[o[__builtin_ctz(bits)]] = colour;
        }
        return;
    }
    if ((drawn & ~opaque) == 0) {
        for (unsigned bits = drawn; bits; bits &= bits - 1) {
            const int k = __builtin_ctz(bits);
            pixels[o[k]] = col[k];
        }
        return;
    }
    for (unsigned bits = drawn; bits; bits &= bits - 1) {
        const int k = __builtin_ctz(bits);
        uint32_t* d = pixels + o[k];
        if (!kOver || col[k] >> 24 == 255) *d = col[k];
        else BlendSrcAlphaScalar(d, &col[k], 1);
    }
}

// Points of 16-byte vertices (x, y, z, colour) through the matrix onto the target sixteen at a time, written
// straight into the target in their order (replaced, or blended source-alpha over where kOver): each lane the
// operations of a lane of PlainPoints8 in the same order and precision (every product and sum rounded on its own:
// this file is built without fusing a multiply with the add after it). n is a multiple of sixteen; every pixel
// offset inside the clip rectangle is below 2^31 (the caller makes sure).
//
// kPlane: the matrix takes x to clip x, y to clip y and z to clip z alone, with w 1 (a 2D view): each coordinate is
// then one product and one sum. The general operations give the same values there: a product with a zero entry of
// the matrix is a zero for a finite coordinate (adding it changes nothing but the sign of a zero, which the
// snap does not see), w is 1, and a coordinate that is not finite leaves its point undrawn either way (its own
// clip coordinate is not finite, or the general w is not a number).
template <bool kOver, bool kPlane = false>
__attribute__((target("avx512f"))) void PlainPoints16(const PointSetup& S, const uint8_t* v, int n) {
    const float* m = S.wvp;
    __m512 W[16];
    for (int k = 0; k < 16; k++) W[k] = _mm512_set1_ps(m[k]);
    const __m512 vpX = _mm512_set1_ps((float)S.vp->x * SUB), vpY = _mm512_set1_ps((float)S.vp->y * SUB);
    const __m512 vpW = _mm512_set1_ps((float)S.vp->width), vpH = _mm512_set1_ps((float)S.vp->height);
    const __m512i clipX0 = _mm512_set1_epi32(S.clipX0 - 1), clipX1 = _mm512_set1_epi32(S.clipX1);
    const __m512i clipY0 = _mm512_set1_epi32(S.clipY0 - 1), clipY1 = _mm512_set1_epi32(S.clipY1);
    const __m512i pitch = _mm512_set1_epi32((int)S.pitch), c127 = _mm512_set1_epi32(SUB / 2 - 1);
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), halfSub = _mm512_set1_ps(SUB / 2);
    const __m512 guard = _mm512_set1_ps(kGuardBand);
    // Four vertices a register: x and y, then z and colour, of eight vertices from two registers, then the
    // sixteen of each from two such halves, in lane order.
    const __m512i pickXY = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i pickZC = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    const __m512i lows = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i highs = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    uint32_t* const pixels = S.pixels;
    // The pixels of a group are written kAhead groups after its offsets are worked out (a ring of groups in the
    // cache): each store then takes an address already in memory and is sent on at once, the fetch of its line
    // overlapping the arithmetic of the groups after it, where a store waiting on its own group's arithmetic held
    // those behind it (about a fifth less time on a target larger than the cache; software prefetches of the lines
    // cost more than they saved).
    constexpr int kAhead = 16;
    struct Group {
        alignas(64) uint32_t o[16];
        alignas(64) uint32_t col[16];
        unsigned drawn, opaque;
        bool one;
    };
    Group ring[kAhead];
    const int groups = n / 16;
    for (int gi = 0; gi < groups + kAhead; gi++, v += 256) {
        Group& G = ring[gi % kAhead];
        if (gi >= kAhead && G.drawn) WriteGroup<kOver>(pixels, G.o, G.col, G.drawn, G.opaque, G.one);
        G.drawn = 0;
        if (gi >= groups) continue;
        const __m512 r0 = _mm512_loadu_ps(v), r1 = _mm512_loadu_ps(v + 64);
        const __m512 r2 = _mm512_loadu_ps(v + 128), r3 = _mm512_loadu_ps(v + 192);
        const __m512 xy0 = _mm512_permutex2var_ps(r0, pickXY, r1), zc0 = _mm512_permutex2var_ps(r0, pickZC, r1);
        const __m512 xy1 = _mm512_permutex2var_ps(r2, pickXY, r3), zc1 = _mm512_permutex2var_ps(r2, pickZC, r3);
        const __m512 x = _mm512_permutex2var_ps(xy0, lows, xy1), y = _mm512_permutex2var_ps(xy0, highs, xy1);
        const __m512 z = _mm512_permutex2var_ps(zc0, lows, zc1);
        const __m512i c = _mm512_castps_si512(_mm512_permutex2var_ps(zc0, highs, zc1));
        __m512 ccx, ccy, ccz, ccw;
        Clip16<kPlane>(x, y, z, W, ccx, ccy, ccz, ccw);
        const __m512 g = _mm512_mul_ps(guard, ccw);
        __mmask16 inside = _mm512_cmp_ps_mask(ccw, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(ccz, zero, _CMP_GE_OQ);
        inside &= _mm512_cmp_ps_mask(ccz, ccw, _CMP_LE_OQ);
        inside &= _mm512_cmp_ps_mask(_mm512_abs_ps(ccx), g, _CMP_LE_OQ) & _mm512_cmp_ps_mask(_mm512_abs_ps(ccy), g, _CMP_LE_OQ);
        const bool flat = kPlane || _mm512_cmp_ps_mask(ccw, one, _CMP_EQ_OQ) == 0xFFFF;
        const __m512 rx = flat ? ccx : _mm512_mul_ps(ccx, _mm512_div_ps(one, ccw));
        const __m512 ry = flat ? ccy : _mm512_mul_ps(ccy, _mm512_div_ps(one, ccw));
        // The screen position times SUB: (vp + t / 2) SUB as vp SUB + t SUB / 2, the same float (scaling by a power
        // of two commutes with the rounding of a sum; a sum too large for a float is infinite both ways).
        const __m512 sx = _mm512_add_ps(vpX, _mm512_mul_ps(_mm512_mul_ps(_mm512_add_ps(rx, one), vpW), halfSub));
        const __m512 sy = _mm512_add_ps(vpY, _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(one, ry), vpH), halfSub));
        const __m512i pxs = _mm512_srai_epi32(_mm512_add_epi32(SnapScaled16(sx), c127), 8);
        const __m512i pys = _mm512_srai_epi32(_mm512_add_epi32(SnapScaled16(sy), c127), 8);
        __mmask16 drawn = inside & _mm512_cmpgt_epi32_mask(pxs, clipX0) & _mm512_cmpgt_epi32_mask(clipX1, pxs);
        drawn &= _mm512_cmpgt_epi32_mask(pys, clipY0) & _mm512_cmpgt_epi32_mask(clipY1, pys);
        if (!drawn) continue;
        const __m512i offsets = _mm512_add_epi32(_mm512_mullo_epi32(pys, pitch), pxs);
        const __mmask16 opaque = kOver ? _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(c, 24), _mm512_set1_epi32(255)) : 0xFFFF;
        _mm512_store_si512(G.o, offsets);
        _mm512_store_si512(G.col, c);
        const uint32_t first = (uint32_t)_mm_cvtsi128_si32(_mm512_castsi512_si128(c));
        G.one = (drawn & ~opaque) == 0 && _mm512_cmpneq_epi32_mask(c, _mm512_set1_epi32((int)first)) == 0;
        G.drawn = drawn;
        G.opaque = opaque;
    }
}

#pragma GCC diagnostic pop

} // namespace

namespace {
// The single-pixel points of one draw (see Device::DrawPlainPoints), step by step: where each point lands, one or
// four at a time; how a fragment is written; and the three ways through a list (point by point where offsets do
// not fit, written as worked out for the engine's layout, listed and sorted into bands otherwise).
struct PlainPointsDraw {
    const PixelPipe& P;
    const Viewport& vp;
    const float* wvp;
    const int stride, offDiffuse;
    const bool hasDiffuse, pre;
    uint32_t* const pixels;
    const size_t pitch;
    const uint32_t wm;
    // Held in locals: the pixel stores below could otherwise alias them and force reloads.
    const int64_t cx0, cy0, cx1, cy1;
    const bool passDiffuse;
    const int blendKind;
    // The matrix, the viewport and the clip in lanes.
    const __m128 W0, W1, W2, W3, W4, W5, W6, W7, W8, W9, W10, W11, W12, W13, W14, W15;
    const __m128 vpX, vpY, vpW, vpH;
    const __m128i clipX0, clipX1, clipY0, clipY1;

    PlainPointsDraw(const PixelPipe& P, const Viewport& vp, const float* wvp, uint32_t fvf, bool pre, int stride)
        : P(P), vp(vp), wvp(wvp), stride(stride), offDiffuse(((fvf & FVF_XYZRHW) ? 16 : 12) + ((fvf & FVF_NORMAL) ? 12 : 0)),
          hasDiffuse((fvf & FVF_DIFFUSE) != 0), pre(pre), pixels(P.rt->pixels), pitch((size_t)P.rt->pitch),
          wm(P.writeMask), cx0(P.clipX0), cy0(P.clipY0), cx1(P.clipX1), cy1(P.clipY1), passDiffuse(P.passDiffuse),
          blendKind(P.blendKind), W0(_mm_set1_ps(wvp[0])), W1(_mm_set1_ps(wvp[1])), W2(_mm_set1_ps(wvp[2])),
          W3(_mm_set1_ps(wvp[3])), W4(_mm_set1_ps(wvp[4])), W5(_mm_set1_ps(wvp[5])), W6(_mm_set1_ps(wvp[6])),
          W7(_mm_set1_ps(wvp[7])), W8(_mm_set1_ps(wvp[8])), W9(_mm_set1_ps(wvp[9])), W10(_mm_set1_ps(wvp[10])),
          W11(_mm_set1_ps(wvp[11])), W12(_mm_set1_ps(wvp[12])), W13(_mm_set1_ps(wvp[13])), W14(_mm_set1_ps(wvp[14])),
          W15(_mm_set1_ps(wvp[15])), vpX(_mm_set1_ps((float)vp.x)), vpY(_mm_set1_ps((float)vp.y)),
          vpW(_mm_set1_ps((float)vp.width)), vpH(_mm_set1_ps((float)vp.height)), clipX0(_mm_set1_epi32((int)cx0 - 1)),
          clipX1(_mm_set1_epi32((int)cx1)), clipY0(_mm_set1_epi32((int)cy0 - 1)), clipY1(_mm_set1_epi32((int)cy1)) {}

    // The pixel of one point as the general path finds it: false when it draws none.
    bool PixelOf(const uint8_t* v, int64_t& px, int64_t& py) const {
        float pos[4];
        std::memcpy(pos, v, pre ? 16 : 12);
        float sx, sy;
        if (pre) {
            sx = pos[0];
            sy = pos[1];
        } else {
            ClipPos c;
            ToClip(pos, wvp, c);
            if (!Inside(c)) return false;
            ScreenFromClip(c, vp);
            sx = c.sx;
            sy = c.sy;
        }
        px = CeilDiv(Snap(sx) - SUB / 2, SUB);
        py = CeilDiv(Snap(sy) - SUB / 2, SUB);
        return px >= cx0 && px < cx1 && py >= cy0 && py < cy1;
    }

    // Four points through the matrix and onto the screen, lane by lane as PixelOf: a mask of those drawn and
    // their pixel columns and rows. Pixel k covers the snapped positions from 256 k - 128 up to 256 k + 127, so
    // its index is (X + 127) >> 8 (X held within +-2^30 by the snap).
    int PixelsOf4(const uint8_t* v, __m128i& pxs, __m128i& pys) const {
        static_assert(SUB == 256, "PixelsOf4 divides by shifting");
        const float* a = (const float*)v;
        const float* b = (const float*)(v + stride);
        const float* c = (const float*)(v + 2 * (size_t)stride);
        const float* d = (const float*)(v + 3 * (size_t)stride);
        auto lane = [](const float* q, int k) {
            float f;
            std::memcpy(&f, q + k, 4);
            return f;
        };
        const __m128 x = _mm_setr_ps(lane(a, 0), lane(b, 0), lane(c, 0), lane(d, 0));
        const __m128 y = _mm_setr_ps(lane(a, 1), lane(b, 1), lane(c, 1), lane(d, 1));
        __m128 sx = x, sy = y, inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
        if (!pre) {
            const __m128 z = _mm_setr_ps(lane(a, 2), lane(b, 2), lane(c, 2), lane(d, 2));
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            const __m128 ccx = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, W0), _mm_mul_ps(y, W4)), _mm_mul_ps(z, W8)), W12);
            const __m128 ccy = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, W1), _mm_mul_ps(y, W5)), _mm_mul_ps(z, W9)), W13);
            const __m128 ccz = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, W2), _mm_mul_ps(y, W6)), _mm_mul_ps(z, W10)), W14);
            const __m128 ccw = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, W3), _mm_mul_ps(y, W7)), _mm_mul_ps(z, W11)), W15);
            const __m128 g = _mm_mul_ps(_mm_set1_ps(kGuardBand), ccw);
            inside = _mm_and_ps(_mm_cmpgt_ps(ccw, zero), _mm_cmpge_ps(ccz, zero));
            inside = _mm_and_ps(inside, _mm_cmple_ps(ccz, ccw));
            inside = _mm_and_ps(inside, _mm_cmple_ps(_mm_and_ps(ccx, magnitude), g));
            inside = _mm_and_ps(inside, _mm_cmple_ps(_mm_and_ps(ccy, magnitude), g));
            const __m128 rh = _mm_div_ps(one, ccw);
            sx = _mm_add_ps(vpX, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(ccx, rh), one), vpW), half));
            sy = _mm_add_ps(vpY, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(ccy, rh)), vpH), half));
        }
        const __m128i c127 = _mm_set1_epi32(SUB / 2 - 1);
        pxs = _mm_srai_epi32(_mm_add_epi32(SnapLanes(sx), c127), 8);
        pys = _mm_srai_epi32(_mm_add_epi32(SnapLanes(sy), c127), 8);
        __m128i in = _mm_and_si128(_mm_cmpgt_epi32(pxs, clipX0), _mm_cmplt_epi32(pxs, clipX1));
        in = _mm_and_si128(in, _mm_and_si128(_mm_cmpgt_epi32(pys, clipY0), _mm_cmplt_epi32(pys, clipY1)));
        return _mm_movemask_ps(_mm_and_ps(_mm_castsi128_ps(in), inside));
    }

    // The colour of the point at v as the texture stage gives it.
    uint32_t ColourOf(const uint8_t* v) const {
        uint32_t diffuse = 0xFFFFFFFF;
        if (hasDiffuse) std::memcpy(&diffuse, v + offDiffuse, 4);
        return passDiffuse ? diffuse : Combine(P, 0xFFFFFFFF, diffuse);
    }

    // One fragment into the target through the blend stage and the write mask, as the general path writes it.
    void Put(uint32_t* d, uint32_t c) const {
        uint32_t r;
        if (blendKind == 0) {
            r = c;
        } else if (blendKind == 1) {
            if ((c >> 24) == 255) r = c;
            else {
                r = *d;
                BlendSrcAlphaScalar(&r, &c, 1);
            }
        } else {
            r = BlendGeneral(P, c, *d);
        }
        *d = wm == 0xFFFFFFFF ? r : (r & wm) | (*d & ~wm);
    }

    // Points count to count - 1 of the list from p on, one by one.
    void OneByOne(const uint8_t* p, int first, int count) const {
        for (int i = first; i < count; i++, p += stride) {
            int64_t px, py;
            if (PixelOf(p, px, py)) Put(pixels + (size_t)py * pitch + (size_t)px, ColourOf(p));
        }
    }

    // Points of a position and a colour drawn as it is, replaced or blended source-alpha over: sixteen at a time
    // where the processor has the wider vectors and the offsets fit their signed lanes, the rest eight at a time,
    // then one by one, each written as it is worked out.
    void WrittenAsWorkedOut(const PointSetup& S, const uint8_t* p, int count) const {
        int done = 0;
        if (g_hasAVX512 && pitch * (size_t)cy1 < ((size_t)1 << 31)) {
            done = count & ~15;
            const bool plane = PlaneMatrix(wvp);
            if (blendKind == 0) plane ? PlainPoints16<false, true>(S, p, done) : PlainPoints16<false>(S, p, done);
            else plane ? PlainPoints16<true, true>(S, p, done) : PlainPoints16<true>(S, p, done);
            p += (size_t)done * stride;
        }
        const int n8 = (count - done) & ~7;
        if (blendKind == 0) PlainPoints8<true, false>(S, p, n8, nullptr, nullptr, nullptr);
        else PlainPoints8<true, true>(S, p, n8, nullptr, nullptr, nullptr);
        OneByOne(p + (size_t)n8 * stride, done + n8, count);
    }

    // The pixel offset, band and colour of every point drawn of the points first to end - 1 (from p on), in order,
    // into at, band and colour: their count.
    int List(const PointSetup& S, const uint8_t* p, int first, int end, bool wide, int bandShift, uint32_t* at,
             uint16_t* band, uint32_t* colour) const {
        int m = 0;
        auto keep = [&](const uint8_t* v, int64_t px, int64_t py) {
            at[m] = (uint32_t)((size_t)py * pitch + (size_t)px);
            band[m] = (uint16_t)(py >> bandShift);
            colour[m++] = ColourOf(v);
        };
        int i = first;
        if (wide) {
            const int n8 = (end - first) & ~7;
            m = PlainPoints8<false, false>(S, p, n8, at, band, colour);
            i += n8;
            p += (size_t)n8 * stride;
        }
        for (; i + 4 <= end; i += 4, p += 4 * (size_t)stride) {
            __m128i pxs, pys;
            const int drawn = PixelsOf4(p, pxs, pys);
            if (!drawn) continue;
            if (drawn == 15) { // all four: offsets and bands lane by lane, colours one by one
                const __m128i pitch4 = _mm_set1_epi32((int)(uint32_t)pitch);
                const __m128i even = _mm_mul_epu32(pys, pitch4), odd = _mm_mul_epu32(_mm_srli_epi64(pys, 32), pitch4);
                const __m128i rows = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                                        _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
                _mm_storeu_si128((__m128i*)(at + m), _mm_add_epi32(rows, pxs));
                // Band numbers below 2^16 to 16 bits: shifted into the signed range, packed, shifted back.
                const __m128i b = _mm_sub_epi32(_mm_srai_epi32(pys, bandShift), _mm_set1_epi32(32768));
                _mm_storel_epi64((__m128i*)(band + m), _mm_xor_si128(_mm_packs_epi32(b, b), _mm_set1_epi16(-32768)));
                for (int k = 0; k < 4; k++) colour[m + k] = ColourOf(p + (size_t)k * stride);
                m += 4;
                continue;
            }
            alignas(16) int32_t xs[4], ys[4];
            _mm_store_si128((__m128i*)xs, pxs);
            _mm_store_si128((__m128i*)ys, pys);
            for (int k = 0; k < 4; k++)
                if (drawn >> k & 1) keep(p + (size_t)k * stride, xs[k], ys[k]);
        }
        for (; i < end; i++, p += stride) {
            int64_t px, py;
            if (PixelOf(p, px, py)) keep(p, px, py);
        }
        return m;
    }

    // The m listed points written: in their order on a small target or for a few points, else sorted stably into
    // the bands of rows and written band by band.
    void WriteListed(int m, const uint32_t* at, const uint16_t* band, const uint32_t* colour, int bands, bool sorted,
                     int* start, uint32_t* sAt, uint32_t* sColour) const {
        const bool plain = blendKind == 0 && wm == 0xFFFFFFFF;
        if (!sorted || m < 256) {
            if (plain)
                for (int k = 0; k < m; k++) pixels[at[k]] = colour[k];
            else
                for (int k = 0; k < m; k++) Put(pixels + at[k], colour[k]);
            return;
        }
        std::fill(start, start + bands + 1, 0);
        for (int k = 0; k < m; k++) start[band[k] + 1]++;
        for (int b = 0; b < bands; b++) start[b + 1] += start[b];
        for (int k = 0; k < m; k++) {
            const int to = start[band[k]]++;
            sAt[to] = at[k];
            sColour[to] = colour[k];
        }
        if (plain)
            for (int k = 0; k < m; k++) pixels[sAt[k]] = sColour[k];
        else
            for (int k = 0; k < m; k++) Put(pixels + sAt[k], sColour[k]);
    }
};
} // namespace

// Single-pixel points without texture, fog or per-pixel tests: each vertex goes straight from its position to
// one pixel, with the same arithmetic as the general path (transform, screen mapping, snapping, coverage). The
// positions are worked out sixteen, eight or four at a time (each lane the scalar operations in the same order and
// precision), giving a pixel offset and a colour per point. Points of the engine's layout replaced or blended
// source-alpha over are written as they are worked out, in their order (a sort into bands costs more than it saves
// on writes that replace a word). Otherwise a long list over a large target is sorted, stably, into bands of rows
// small enough to stay in the cache and written band by band: every pixel still receives its points in their
// order, so the picture is the same, while the scattered reads and writes of a band meet memory already fetched.
void Device::DrawPlainPoints(DrawContext& C, const void* data, int count, int stride) {
    float wvp[16], wv[16];
    MatMul(m_world, m_view, wv);
    MatMul(wv, m_proj, wvp);
    const PlainPointsDraw D(C.P, m_viewport, wvp, m_fvf, C.pretransformed, stride);
    const uint8_t* p = (const uint8_t*)data;

    // Bands of rows of at most 128 KB (a power of two of rows), used where the target is larger than a few bands.
    int bandShift = 0;
    while (bandShift < 16 && ((size_t)2 << bandShift) * D.pitch * 4 <= ((size_t)128 << 10)) bandShift++;
    const int bands = (int)(((size_t)D.cy1 + ((size_t)1 << bandShift) - 1) >> bandShift);
    const bool sorted = bands >= 4;

    // Offsets within the target fit 32 bits and band numbers 16 for every image the device makes; anything
    // else is written point by point.
    if (D.pitch * (size_t)D.cy1 >= ((size_t)1 << 32) || bands >= 65536) {
        D.OneByOne(p, 0, count);
        return;
    }
    // Vertices of a position and a colour drawn as it is go eight at a time where the processor has the vectors.
    const bool wide = g_hasAVX2 && !D.pre && stride == 16 && D.hasDiffuse && D.offDiffuse == 12 && D.passDiffuse;
    const PointSetup S{wvp, &m_viewport, (int)D.cx0, (int)D.cy0, (int)D.cx1, (int)D.cy1, D.pixels, (uint32_t)D.pitch, bandShift};
    if (wide && D.wm == 0xFFFFFFFF && D.blendKind <= 1) {
        D.WrittenAsWorkedOut(S, p, count);
        return;
    }
    constexpr int kChunk = 8192;
    thread_local std::vector<uint32_t> t_at, t_colour, t_sortedAt, t_sortedColour;
    thread_local std::vector<uint16_t> t_band;
    thread_local std::vector<int> t_bandStart;
    if ((int)t_at.size() < kChunk) {
        t_at.resize(kChunk);
        t_colour.resize(kChunk);
        t_sortedAt.resize(kChunk);
        t_sortedColour.resize(kChunk);
        t_band.resize(kChunk);
    }
    if ((int)t_bandStart.size() < bands + 1) t_bandStart.resize(bands + 1);
    for (int first = 0; first < count; first += kChunk) {
        const int end = std::min(count, first + kChunk);
        const int m = D.List(S, p, first, end, wide, bandShift, t_at.data(), t_band.data(), t_colour.data());
        p += (size_t)(end - first) * stride;
        D.WriteListed(m, t_at.data(), t_band.data(), t_colour.data(), bands, sorted, t_bandStart.data(),
                      t_sortedAt.data(), t_sortedColour.data());
    }
}

// Triangle lists of many small quads (sprites, particles, tiles, text) without lighting, fog or per-pixel tests.
// A list of at least this many rectangles over a target of at least two bands of kBandBytes is filled band by band
// on one thread as well.
constexpr int kBandedFillGroups = 4096;
constexpr size_t kBandBytes = (size_t)192 << 10;

namespace {
// The bands of rows y0 to y1 split into `count` of equal height (the last perhaps shorter): a row's band is its
// offset times the rounded-up reciprocal of the height where that is exact (every offset times the height below
// 2^32), else the quotient.
struct RowBands {
    int y0, height;
    uint64_t inverse;
    bool multiply;
    RowBands(int first, int end, int count)
        : y0(first), height((end - first + count - 1) / count), inverse(((uint64_t)1 << 32) / (uint64_t)height + 1),
          multiply((uint64_t)(end - first) * (uint64_t)height < ((uint64_t)1 << 32)) {}
    int Of(int y) const {
        const uint32_t offset = (uint32_t)(y - y0);
        return multiply ? (int)((offset * inverse) >> 32) : (int)(offset / (uint32_t)height);
    }
};

// Positions through the matrix wvp onto the viewport vp, four lanes at a time.
struct QuadScreen {
    __m128 W[16];
    __m128 vpX, vpY, vpW, vpH;
    QuadScreen(const float* wvp, const Viewport& vp) {
        for (int k = 0; k < 16; k++) W[k] = _mm_set1_ps(wvp[k]);
        vpX = _mm_set1_ps((float)vp.x), vpY = _mm_set1_ps((float)vp.y);
        vpW = _mm_set1_ps((float)vp.width), vpH = _mm_set1_ps((float)vp.height);
    }
    // Four positions: false unless all four lie inside the clip volume (as Inside tests it), else their 1 / w and
    // screen positions as ScreenFromClip works them out (1 / 1 is 1: the same as skipping the division there).
    __attribute__((always_inline)) bool Map(__m128 x, __m128 y, __m128 z, __m128& rh, __m128& sx, __m128& sy) const {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        auto row = [&](int k) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, W[k]), _mm_mul_ps(y, W[k + 4])), _mm_mul_ps(z, W[k + 8])), W[k + 12]);
        };
        const __m128 cx = row(0), cy = row(1), cz = row(2), cw = row(3);
        const __m128 g = _mm_mul_ps(_mm_set1_ps(kGuardBand), cw);
        __m128 inside = _mm_and_ps(_mm_cmpgt_ps(cw, zero), _mm_cmpge_ps(cz, zero));
        inside = _mm_and_ps(inside, _mm_cmple_ps(cz, cw));
        inside = _mm_and_ps(inside, _mm_cmple_ps(_mm_and_ps(cx, magnitude), g));
        inside = _mm_and_ps(inside, _mm_cmple_ps(_mm_and_ps(cy, magnitude), g));
        if (_mm_movemask_ps(inside) != 15) return false;
        // With w 1 in every lane (a flat projection) 1 / w is 1 and a value times it the value itself.
        const bool flat = _mm_movemask_ps(_mm_cmpeq_ps(cw, one)) == 15;
        rh = flat ? one : _mm_div_ps(one, cw);
        const __m128 rx = flat ? cx : _mm_mul_ps(cx, rh), ry = flat ? cy : _mm_mul_ps(cy, rh);
        sx = _mm_add_ps(vpX, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(rx, one), vpW), half));
        sy = _mm_add_ps(vpY, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, ry), vpH), half));
        return true;
    }
    // The snapped screen positions of a corner quad's corners (x0, y0), (x1, y0), (x1, y1), (x0, y1): false unless
    // they lie inside the clip volume at one 1 / w and form an axis-aligned rectangle (perhaps without area).
    bool Corners(const CornerQuad& q, int32_t* xi, int32_t* yi) const {
        const __m128 x = _mm_setr_ps(q.x0, q.x1, q.x1, q.x0), y = _mm_setr_ps(q.y0, q.y0, q.y1, q.y1);
        __m128 rh, sx, sy;
        if (!Map(x, y, _mm_set1_ps(q.z), rh, sx, sy)) return false;
        if (_mm_movemask_ps(_mm_cmpneq_ps(rh, _mm_shuffle_ps(rh, rh, 0))) != 0) return false;
        _mm_storeu_si128((__m128i*)xi, SnapLanes(sx));
        _mm_storeu_si128((__m128i*)yi, SnapLanes(sy));
        return xi[0] == xi[3] && xi[1] == xi[2] && yi[0] == yi[1] && yi[2] == yi[3];
    }
};

// A QuadScreen's matrix and viewport, each value in sixteen lanes (W[k] the matrix's k-th value, then the
// viewport's x, y, width and height), made once for many calls of CornersAVX512.
struct QuadLanes {
    alignas(64) float W[20][16];
    explicit QuadLanes(const QuadScreen& S) {
        const __m128 values[20] = {S.W[0], S.W[1], S.W[2],  S.W[3],  S.W[4],  S.W[5],  S.W[6], S.W[7], S.W[8],  S.W[9],
                                   S.W[10], S.W[11], S.W[12], S.W[13], S.W[14], S.W[15], S.vpX, S.vpY, S.vpW, S.vpH};
        for (int k = 0; k < 20; k++) std::fill(W[k], W[k] + 16, _mm_cvtss_f32(values[k]));
    }
};

// QuadScreen::Corners for four corner quads at once (the records from q on), their corners in lanes 4k to 4k + 3,
// each lane taking Map's and SnapLanes' operations in the same order and precision (a lane whose quad Map would
// take as flat divides by a w of 1, which changes nothing). False unless every corner lies inside the clip volume
// and each quad's corners share one 1 / w; whether each forms a rectangle is left to the caller. kPlane: the
// matrix is a 2D view's, as PlainPoints16 takes it (each clip coordinate one product and one sum, w 1): the same
// values, for the reasons given there.
template <bool kPlane>
__attribute__((target("avx512f"))) bool CornersAVX512(const QuadLanes& S, const uint8_t* q, int32_t* xi, int32_t* yi) {
    const __m512 a = _mm512_loadu_ps(q), b = _mm512_castps256_ps512(_mm256_loadu_ps((const float*)q + 16));
    // Quad k's fields x0, y0, x1, y1, z at 6k to 6k + 4; corners (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    const __m512 x = _mm512_permutex2var_ps(a, _mm512_setr_epi32(0, 2, 2, 0, 6, 8, 8, 6, 12, 14, 14, 12, 18, 20, 20, 18), b);
    const __m512 y = _mm512_permutex2var_ps(a, _mm512_setr_epi32(1, 1, 3, 3, 7, 7, 9, 9, 13, 13, 15, 15, 19, 19, 21, 21), b);
    const __m512 z = _mm512_permutex2var_ps(a, _mm512_setr_epi32(4, 4, 4, 4, 10, 10, 10, 10, 16, 16, 16, 16, 22, 22, 22, 22), b);
    const __m512* const W = (const __m512*)S.W;
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
    __m512 cx, cy, cz, cw;
    Clip16<kPlane>(x, y, z, W, cx, cy, cz, cw);
    const __m512 g = _mm512_mul_ps(_mm512_set1_ps(kGuardBand), cw);
    __mmask16 inside = _mm512_cmp_ps_mask(cw, zero, _CMP_GT_OS) & _mm512_cmp_ps_mask(cz, zero, _CMP_GE_OS);
    inside &= _mm512_cmp_ps_mask(cz, cw, _CMP_LE_OS);
    inside &= _mm512_cmp_ps_mask(_mm512_abs_ps(cx), g, _CMP_LE_OS) & _mm512_cmp_ps_mask(_mm512_abs_ps(cy), g, _CMP_LE_OS);
    if (inside != 0xFFFF) return false;
    const bool flat = kPlane || _mm512_cmp_ps_mask(cw, one, _CMP_EQ_OQ) == 0xFFFF;
    const __m512 rh = flat ? one : _mm512_div_ps(one, cw);
    const __m512 rx = flat ? cx : _mm512_mul_ps(cx, rh), ry = flat ? cy : _mm512_mul_ps(cy, rh);
    if (!flat) {
        const __m512 firsts = _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12), rh);
        if (_mm512_cmp_ps_mask(rh, firsts, _CMP_NEQ_UQ) != 0) return false;
    }
    const __m512 sx = _mm512_add_ps(W[16], _mm512_mul_ps(_mm512_mul_ps(_mm512_add_ps(rx, one), W[18]), half));
    const __m512 sy = _mm512_add_ps(W[17], _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(one, ry), W[19]), half));
    _mm512_store_si512(xi, SnapLanes16(sx));
    _mm512_store_si512(yi, SnapLanes16(sy));
    return true;
}
} // namespace

namespace {
// The rectangles of a triangle list's groups of six vertices (or of corner quads), found as TryRect finds them on
// the general path, with only what a rectangle reads worked out.
struct QuadFinder {
    const PixelPipe& P;
    const Rasteriser& R;
    const float* const wvp;
    const Viewport vp;
    const uint8_t* const base;
    const uint8_t* const corners;
    const int stride;
    const bool pre, hasDiffuse, hasTex;
    const int offDiffuse, offTex;
    // The layout of the engine's batches (position, colour, one pair of texture coordinates; 24 bytes).
    const bool packed;
    const QuadScreen screen;

    QuadFinder(const DrawContext& C, const Rasteriser& R, const float* wvp, const Viewport& vp, uint32_t fvf,
               const void* data, int stride, const uint8_t* corners)
        : P(C.P), R(R), wvp(wvp), vp(vp), base((const uint8_t*)data), corners(corners), stride(stride),
          pre(C.pretransformed), hasDiffuse((fvf & FVF_DIFFUSE) != 0), hasTex((fvf & 0xF00) != 0),
          offDiffuse(((fvf & FVF_XYZRHW) ? 16 : 12) + ((fvf & FVF_NORMAL) ? 12 : 0)),
          offTex(offDiffuse + (hasDiffuse ? 4 : 0)),
          packed(!pre && stride == 24 && hasDiffuse && hasTex && offDiffuse == 12 && offTex == 16), screen(wvp, vp) {}

    // The same values as the vertex loop of DrawNow gives the fields a rectangle reads.
    bool Load(XVertex& o, const uint8_t* p) const {
        float pos[4];
        std::memcpy(pos, p, pre ? 16 : 12);
        uint32_t diffuse = 0xFFFFFFFF;
        if (hasDiffuse) std::memcpy(&diffuse, p + offDiffuse, 4);
        o.u = o.v = 0;
        if (hasTex) {
            std::memcpy(&o.u, p + offTex, 4);
            std::memcpy(&o.v, p + offTex + 4, 4);
        }
        if (pre) {
            o.sx = pos[0];
            o.sy = pos[1];
            o.sz = pos[2];
            o.rhw = pos[3];
            o.cx = o.cy = o.cz = 0;
            o.cw = 1;
        } else {
            ToClip(pos, wvp, o);
        }
        o.argb = diffuse;
        o.fog = 1.0f;
        if (!pre && o.cw > 0) ScreenFromClip(o, vp);
        return pre || Inside(o);
    }
    bool Same(const uint8_t* a, const uint8_t* b) const {
        if (stride != 24) return std::memcmp(a, b, stride) == 0;
        uint64_t x[3], y[3]; // the common position, colour and texture coordinates
        std::memcpy(x, a, 24);
        std::memcpy(y, b, 24);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
    }
    // Whether the six vertices from `at` on form a rectangle, and which (as TryRect would find it).
    bool RectAt(int at, Rasteriser::Rect& r) const {
        XVertex six[6];
        int64_t X[6], Y[6];
        for (int k = 0; k < 6; k++) {
            const uint8_t* p = base + (size_t)(at + k) * stride;
            // A quad repeats two corners: a vertex equal to the one before it or to the first is not worked out
            // again.
            int same = k > 0 && Same(p, p - stride) ? k - 1 : k > 1 && Same(p, p - (size_t)k * stride) ? 0 : -1;
            if (same >= 0) {
                six[k] = six[same];
                X[k] = X[same];
                Y[k] = Y[same];
                continue;
            }
            if (!Load(six[k], p)) return false;
            X[k] = Snap(six[k].sx);
            Y[k] = Snap(six[k].sy);
        }
        return R.RectOf(six, X, Y, r);
    }

    // The same for a group at a multiple of six, with only what a rectangle of this path reads worked out (the
    // path draws without fog and depth, so those are not compared).
    bool GroupRect(int at, Rasteriser::Rect& r) const {
        int64_t X[6], Y[6];
        float U[6], V[6], rhw[6];
        uint32_t argb[6];
        const uint8_t* first = base + (size_t)at * stride;
        const uint8_t* p = first;
        for (int k = 0; k < 6; k++, p += stride) {
            int same = k > 0 && Same(p, p - stride) ? k - 1 : k > 1 && Same(p, first) ? 0 : -1;
            if (same >= 0) {
                X[k] = X[same];
                Y[k] = Y[same];
                U[k] = U[same];
                V[k] = V[same];
                rhw[k] = rhw[same];
                argb[k] = argb[same];
                continue;
            }
            float pos[4];
            std::memcpy(pos, p, pre ? 16 : 12);
            float sx, sy;
            if (pre) {
                sx = pos[0];
                sy = pos[1];
                rhw[k] = pos[3];
            } else {
                // As the transform of Load, then Inside and ScreenFromClip.
                ClipPos c;
                ToClip(pos, wvp, c);
                if (!Inside(c)) return false;
                ScreenFromClip(c, vp);
                rhw[k] = c.rhw;
                sx = c.sx;
                sy = c.sy;
            }
            X[k] = Snap(sx);
            Y[k] = Snap(sy);
            uint32_t diffuse = 0xFFFFFFFF;
            if (hasDiffuse) std::memcpy(&diffuse, p + offDiffuse, 4);
            argb[k] = diffuse;
            U[k] = V[k] = 0;
            if (hasTex) {
                std::memcpy(&U[k], p + offTex, 4);
                std::memcpy(&V[k], p + offTex + 4, 4);
            }
        }
        for (int k = 1; k < 6; k++)
            if (rhw[k] != rhw[0] || argb[k] != argb[0]) return false;
        return R.RectOf(X, Y, U, V, argb[0], 1.0f, 0.0f, r);
    }

    // The same for the packed layout, the six vertices four lanes at a time: each lane takes the operations of the
    // scalar code above in the same order and precision, so the positions are the same bit for bit.
    bool PackedRect(int at, Rasteriser::Rect& r) const {
        float v[36];
        std::memcpy(v, base + (size_t)at * 24, sizeof v);
        alignas(16) int32_t xi[8], yi[8];
        alignas(16) float rhw[8];
        for (int h = 0; h < 2; h++) { // vertices 0 to 3, then 4, 5 (5 repeated)
            const int a = h * 4, b = std::min(a + 1, 5), c = std::min(a + 2, 5), d = std::min(a + 3, 5);
            const __m128 x = _mm_setr_ps(v[a * 6], v[b * 6], v[c * 6], v[d * 6]);
            const __m128 y = _mm_setr_ps(v[a * 6 + 1], v[b * 6 + 1], v[c * 6 + 1], v[d * 6 + 1]);
            const __m128 z = _mm_setr_ps(v[a * 6 + 2], v[b * 6 + 2], v[c * 6 + 2], v[d * 6 + 2]);
            __m128 rh, sx, sy;
            if (!screen.Map(x, y, z, rh, sx, sy)) return false;
            _mm_store_ps(rhw + a, rh);
            _mm_store_si128((__m128i*)(xi + a), SnapLanes(sx));
            _mm_store_si128((__m128i*)(yi + a), SnapLanes(sy));
        }
        int64_t X[6], Y[6];
        float U[6], V[6];
        uint32_t argb[6];
        for (int k = 0; k < 6; k++) {
            X[k] = xi[k];
            Y[k] = yi[k];
            U[k] = v[k * 6 + 4];
            V[k] = v[k * 6 + 5];
            std::memcpy(&argb[k], &v[k * 6 + 3], 4);
        }
        bool same = true;
        for (int k = 1; k < 6; k++) same &= !(rhw[k] != rhw[0]) && argb[k] == argb[0];
        return same && R.RectOf(X, Y, U, V, argb[0], 1.0f, 0.0f, r);
    }

    // The commonest groups of that layout first, as the engine's batcher writes a quad (corners 0, 1, 2, 2, 3, 0)
    // and as a tilemap writes a cell (corners 0, 1, 3, 3, 1, 2): 0 and 3 on one vertical edge, 1 and 2 on the
    // other, 0 and 1 on one horizontal edge. Only the four corners are worked out, and where they are such a
    // rectangle it is what RectOf finds (the edges the same, u and v taken from the last vertex on each edge).
    // 1: a rectangle, 0: none, -1: not of this form (the full test decides).
    int QuadRect(int at, Rasteriser::Rect& r) const {
        const uint8_t* p = base + (size_t)at * 24;
        // Where corners 2 and 3 lie in the group, and which corners are the last vertices on the edges at corner 0
        // across and down.
        int at2, at3, lastA, lastV;
        if (Same(p + 72, p + 48) && Same(p + 120, p)) at2 = 48, at3 = 96, lastA = 0, lastV = 0;
        else if (Same(p + 72, p + 48) && Same(p + 96, p + 24)) at2 = 120, at3 = 48, lastA = 3, lastV = 1;
        else return -1;
        float c[4][6];
        std::memcpy(c[0], p, 24);
        std::memcpy(c[1], p + 24, 24);
        std::memcpy(c[2], p + at2, 24);
        std::memcpy(c[3], p + at3, 24);
        const __m128 x = _mm_setr_ps(c[0][0], c[1][0], c[2][0], c[3][0]);
        const __m128 y = _mm_setr_ps(c[0][1], c[1][1], c[2][1], c[3][1]);
        const __m128 z = _mm_setr_ps(c[0][2], c[1][2], c[2][2], c[3][2]);
        __m128 rh, sx, sy;
        if (!screen.Map(x, y, z, rh, sx, sy)) return 0;
        if (_mm_movemask_ps(_mm_cmpneq_ps(rh, _mm_shuffle_ps(rh, rh, 0))) != 0) return 0;
        uint32_t argb[4];
        for (int k = 0; k < 4; k++) std::memcpy(&argb[k], &c[k][3], 4);
        if (argb[1] != argb[0] || argb[2] != argb[0] || argb[3] != argb[0]) return 0;
        alignas(16) int32_t xi[4], yi[4];
        _mm_store_si128((__m128i*)xi, SnapLanes(sx));
        _mm_store_si128((__m128i*)yi, SnapLanes(sy));
        if (!(xi[0] == xi[3] && xi[1] == xi[2] && xi[0] != xi[1] && yi[0] == yi[1] && yi[2] == yi[3] && yi[0] != yi[2])) return -1;
        if (P.usesTex && !(c[0][4] == c[3][4] && c[1][4] == c[2][4] && c[0][5] == c[1][5] && c[2][5] == c[3][5])) return -1;
        if (P.fillMode != 3) return 0;
        const float ua = c[lastA][4], va = c[lastV][5], vb = lastV == 0 ? c[3][5] : c[2][5];
        return R.FinishRect(xi[0], xi[1], yi[0], yi[2], ua, c[2][4], va, vb, argb[0], 1.0f, 0.0f, r) ? 1 : 0;
    }
    // The same for the g-th corner quad, whose vertices are such a group of the batcher's form (corners 0, 1, 2, 2,
    // 3, 0 with texture corners (0, 0), (1, 0), (1, 1), (0, 1)): the rectangle where QuadRect gives 1, an empty one
    // where the quad lands on the screen as a line or a point (its two triangles have no area), false otherwise.
    bool CornerRect(int g, Rasteriser::Rect& r) const {
        CornerQuad q;
        std::memcpy(&q, corners + (size_t)g * sizeof q, sizeof q);
        alignas(16) int32_t xi[4], yi[4];
        if (!screen.Corners(q, xi, yi) || P.fillMode != 3) return false;
        if (xi[0] == xi[1] || yi[0] == yi[2]) { // no area: its triangles draw nothing
            r = Rasteriser::Rect{};
            return true;
        }
        return R.FinishRect(xi[0], xi[1], yi[0], yi[2], 0.0f, 1.0f, 0.0f, 1.0f, q.colour, 1.0f, 0.0f, r);
    }
    // Whether group g (of six vertices, or a corner quad) is a rectangle, and which.
    bool Group(int g, Rasteriser::Rect& r) const {
        if (corners) return CornerRect(g, r);
        const int quad = packed ? QuadRect(g * 6, r) : -1;
        return quad >= 0 ? quad == 1 : packed ? PackedRect(g * 6, r) : GroupRect(g * 6, r);
    }
    // The records of group g, fetched ahead of their use (another thread wrote them).
    void Fetch(int g) const {
        if (corners) __builtin_prefetch(corners + (size_t)g * sizeof(CornerQuad));
        else {
            const uint8_t* ahead = base + (size_t)g * 6 * stride;
            for (int b = 0; b < 6 * stride; b += 64) __builtin_prefetch(ahead + b);
        }
    }
};

// The rectangles of a quad list filled, step by step: every group tried (a large list in parallel parts, each
// sorting its rectangles into the bands of target rows they reach), the list laid out in its order as rectangles
// and runs of other triangles, and the runs of rectangles filled (a long run band by band, in parallel).
class QuadListFill {
public:
    // A step of the list: rect >= 0, an index into the rectangles; kTriangles, the triangles of vertices
    // [first, end); kAllGroups, the rectangles of every group.
    struct Item {
        int rect, first, end;
    };
    static constexpr int kTriangles = -1, kAllGroups = -2;

    QuadListFill(const DrawContext& C, const QuadFinder& find, int groups)
        : find(find), R(find.R), groups(groups), threads(groups >= 256 ? WorkerCount() : 1), clipY0(C.P.clipY0),
          clipY1(C.P.clipY1), alone(AloneBands(C, groups)), banded(threads > 1 || alone >= 2),
          bands(threads > 1 ? std::min(64, threads * 4) : std::max(1, alone)), rowBands(clipY0, clipY1, bands),
          parts((groups + kPart - 1) / kPart), pixels(C.P.rt->pixels), pitch((size_t)C.P.rt->pitch),
          rects(t_rects), isRect(t_isRect), bucket(t_bucket), bucketAt(t_bucketAt), items(t_items) {}

    // 1. Every group of six vertices at a multiple of six tried: the count that are not rectangles.
    int FindAll() {
        rects.resize(groups);
        isRect.resize(groups);
        if (banded) {
            if ((int)bucket.size() < parts) bucket.resize(parts);
            bucketAt.resize((size_t)parts * (bands + 1));
        }
        std::atomic<int> notRects{0};
        auto setUp = [&](int part) {
            const int missed = SetUp(part);
            if (missed) notRects.fetch_add(missed, std::memory_order_relaxed);
        };
        if (threads > 1) ParallelFor(parts, setUp);
        else
            for (int k = 0; k < parts; k++) setUp(k);
        return notRects.load();
    }

    // 2. The list of count vertices in its order: rectangles where the general path finds them (after a lone
    // triangle they may start half-way into a group), the other triangles in runs.
    const std::vector<Item>& Lay(int count, bool allRects) {
        items.clear();
        int i = 0, pending = -1;
        if (allRects && groups > 0) { // every group a rectangle: one run of them, then what is left over
            items.push_back({kAllGroups, 0, 0});
            i = groups * 6;
        }
        for (; i + 2 < count; i += 3) {
            if (i + 6 <= count) {
                int index = -1;
                if (i % 6 == 0) {
                    if (isRect[i / 6]) index = i / 6;
                } else {
                    Rasteriser::Rect r;
                    if (find.RectAt(i, r)) {
                        index = (int)rects.size();
                        rects.push_back(r);
                    }
                }
                if (index >= 0) {
                    if (pending >= 0) items.push_back({kTriangles, pending, i});
                    pending = -1;
                    items.push_back({index, 0, 0});
                    i += 3;
                    continue;
                }
            }
            if (pending < 0) pending = i;
        }
        if (pending >= 0) items.push_back({kTriangles, pending, i});
        return items;
    }

    // 3. The run of rectangles of items s to e - 1 (of every group where the first is kAllGroups) filled: a long
    // run in bands of rows, in parallel, else in its order.
    void FillRun(size_t s, size_t e) {
        const bool whole = items[s].rect == kAllGroups;
        const size_t n = whole ? (size_t)groups : e - s;
        if (banded && n >= 256) {
            if (threads == 1) {
                for (int b = 0; b < bands; b++) FillBand(b, s, n, whole);
                return;
            }
            // Each thread fills a run of bands of its own first, the same rows from call to call, so that those
            // rows of the target stay in its cache; then it takes any band left over.
            std::atomic<uint8_t> taken[64] = {};
            ParallelFor(threads, [&](int) {
                const int own = (WorkerIndex() % threads) * (bands / threads);
                for (int j = 0; j < bands; j++) {
                    const int b = (own + j) % bands;
                    if (!taken[b].exchange(1)) FillBand(b, s, n, whole);
                }
            });
            return;
        }
        // The target rows of rectangles a little ahead are fetched while these are filled, so that the cache
        // misses of scattered rectangles overlap.
        constexpr size_t kAhead = 6;
        auto fetch = [&](const Rasteriser::Rect& r) {
            if (r.px0 < r.px1)
                for (int y = r.py0; y < r.py1; y++) __builtin_prefetch(pixels + y * pitch + r.px0, 1);
        };
        for (size_t k = 0; k < std::min(n, kAhead); k++) fetch(rects[At(s, k, whole)]);
        for (size_t k = 0; k < n; k++) {
            if (k + kAhead < n) fetch(rects[At(s, k + kAhead, whole)]);
            const Rasteriser::Rect& r = rects[At(s, k, whole)];
            R.FillRect(r, r.py0, r.py1);
        }
    }

private:
    static constexpr int kPart = 256;

    // Alone, a long list over a target larger than the cache is filled in bands of rows too, one after the other,
    // each band small enough to stay in the cache while its rectangles land in it: scattered rectangles then
    // meet target rows already fetched, where in their own order nearly every row of every one was a miss.
    static int AloneBands(const DrawContext& C, int groups) {
        const size_t clipBytes = (size_t)std::max(0, C.P.clipY1 - C.P.clipY0) * (size_t)C.P.rt->pitch * 4;
        return groups >= kBandedFillGroups ? (int)std::min<size_t>(64, clipBytes / kBandBytes) : 1;
    }
    // The bands of rows a rectangle reaches, the first and the last.
    bool BandsOf(const Rasteriser::Rect& r, int& first, int& last) const {
        if (r.py0 >= r.py1 || r.px0 >= r.px1) return false; // nothing to fill
        first = rowBands.Of(r.py0);
        last = rowBands.Of(r.py1 - 1);
        return true;
    }
    // The k-th rectangle of the run from item s.
    int At(size_t s, size_t k, bool whole) const { return whole ? (int)k : items[s + k].rect; }

    // The groups of one part tried; with bands, the part's rectangles sorted into the bands they reach, in their
    // order: band b of part p holds bucket[p][bucketAt[p * (bands + 1) + b] ...  bucketAt[p * (bands + 1) + b + 1]).
    // The count that are not rectangles.
    int SetUp(int part) {
        int missed = 0;
        constexpr int kAhead = 24;
        const int start = part * kPart, end = std::min(groups, start + kPart);
        // With bands, the bands each rectangle reaches (none: first past last), counted as they are found.
        int counts[65] = {};
        uint8_t firstBand[kPart], lastBand[kPart];
        for (int g = start; g < end; g++) {
            if (g + kAhead < end) find.Fetch(g + kAhead);
            Rasteriser::Rect& r = rects[g];
            const bool found = find.Group(g, r);
            isRect[g] = found;
            missed += !found;
            if (!banded) continue;
            int first = 1, last = 0;
            if (found && BandsOf(r, first, last))
                for (int b = first; b <= last; b++) counts[b]++;
            firstBand[g - start] = (uint8_t)first;
            lastBand[g - start] = (uint8_t)last;
        }
        if (!banded) return missed;
        int* at = &bucketAt[(size_t)part * (bands + 1)];
        at[0] = 0;
        for (int b = 0; b < bands; b++) at[b + 1] = at[b] + counts[b];
        std::vector<int>& list = bucket[part];
        list.resize(at[bands]);
        int fill[64];
        std::copy(at, at + bands, fill);
        for (int g = start; g < end; g++)
            for (int b = firstBand[g - start]; b <= lastBand[g - start]; b++) list[fill[b]++] = g;
        return missed;
    }

    // The rectangles of the run of n from item s that reach band b filled within it: first found, then filled with
    // the records of those a little ahead fetched meanwhile (other threads wrote them).
    void FillBand(int b, size_t s, size_t n, bool whole) const {
        const int y0 = clipY0 + b * rowBands.height, y1 = std::min(clipY1, y0 + rowBands.height);
        if (y0 >= y1) return;
        thread_local std::vector<int> t_hits;
        std::vector<int>& hits = t_hits;
        hits.clear();
        if (whole) {
            for (int p = 0; p < parts; p++) {
                const int* range = &bucketAt[(size_t)p * (bands + 1) + b];
                hits.insert(hits.end(), bucket[p].begin() + range[0], bucket[p].begin() + range[1]);
            }
        } else {
            for (size_t k = 0; k < n; k++) {
                const int index = At(s, k, whole);
                int first, last;
                if (BandsOf(rects[index], first, last) && first <= b && b <= last) hits.push_back(index);
            }
        }
        constexpr size_t kAhead = 16, kRowsAhead = 6;
        const size_t m = hits.size();
        auto fetchRows = [&](const Rasteriser::Rect& r) {
            for (int y = std::max(y0, r.py0), end = std::min(y1, r.py1); y < end; y++)
                __builtin_prefetch(pixels + y * pitch + r.px0, 1);
        };
        for (size_t k = 0; k < std::min(m, kAhead); k++) __builtin_prefetch(&rects[hits[k]]);
        for (size_t k = 0; k < std::min(m, kRowsAhead); k++) fetchRows(rects[hits[k]]);
        for (size_t k = 0; k < m; k++) {
            if (k + kAhead < m) __builtin_prefetch(&rects[hits[k + kAhead]]);
            if (k + kRowsAhead < m) fetchRows(rects[hits[k + kRowsAhead]]);
            R.FillRect(rects[hits[k]], y0, y1);
        }
    }

    const QuadFinder& find;
    const Rasteriser& R;
    const int groups, threads, clipY0, clipY1, alone;
    const bool banded;
    const int bands;
    const RowBands rowBands;
    const int parts;
    uint32_t* const pixels;
    const size_t pitch;
    // Kept from call to call (the drawing thread's own); the helpers reach them through these references.
    static thread_local std::vector<Rasteriser::Rect> t_rects;
    static thread_local std::vector<uint8_t> t_isRect;
    static thread_local std::vector<std::vector<int>> t_bucket;
    static thread_local std::vector<int> t_bucketAt;
    static thread_local std::vector<Item> t_items;
    std::vector<Rasteriser::Rect>& rects;
    std::vector<uint8_t>& isRect;
    std::vector<std::vector<int>>& bucket;
    std::vector<int>& bucketAt;
    std::vector<Item>& items;
};
thread_local std::vector<Rasteriser::Rect> QuadListFill::t_rects;
thread_local std::vector<uint8_t> QuadListFill::t_isRect;
thread_local std::vector<std::vector<int>> QuadListFill::t_bucket;
thread_local std::vector<int> QuadListFill::t_bucketAt;
thread_local std::vector<QuadListFill::Item> QuadListFill::t_items;
} // namespace

// Each group of six vertices that forms an axis-aligned rectangle is filled straight from its vertices with the
// arithmetic of the general path (the same transform, screen mapping and rectangle fill), skipping the per-call
// vertex array; the other triangles go through the general path in runs, in their order, which tries the
// rectangle at the same places and draws the same pixels. A large list is set up in parallel parts and its
// rectangles are filled in bands of target rows in parallel: every pixel still sees the same draws in the same
// order, so the picture is the same.
bool Device::DrawQuadList(DrawContext& C, const void* data, int count, int stride, const uint8_t* corners) {
    float wvp[16], wv[16];
    MatMul(m_world, m_view, wv);
    MatMul(wv, m_proj, wvp);
    const Rasteriser R(C);
    const QuadFinder find(C, R, wvp, m_viewport, m_fvf, data, stride, corners);
    QuadListFill fill(C, find, count / 6);
    const int notRects = fill.FindAll();
    if (corners && notRects != 0) return false; // drawn from their vertices instead
    const std::vector<QuadListFill::Item>& items = fill.Lay(count, notRects == 0);
    // The runs of rectangles filled, the triangles between them in turn.
    for (size_t s = 0; s < items.size();) {
        if (items[s].rect == QuadListFill::kTriangles) {
            DrawNow(PT_TRIANGLELIST, (items[s].end - items[s].first) / 3, find.base + (size_t)items[s].first * stride,
                    stride, false);
            s++;
            continue;
        }
        size_t e = s + 1;
        if (items[s].rect != QuadListFill::kAllGroups)
            while (e < items.size() && items[e].rect >= 0) e++;
        fill.FillRun(s, e);
        s = e;
    }
    return true;
}

// ---- long lists of small corner quads on one thread ----------------------------------------------------------

namespace {
// A corner quad as the fill of small quads takes it: its first pixel, width, height and colour, where its
// texels start in the list's store (block >= 0), or (block < 0) the rectangle -1 - block of the general fill.
struct SmallQuad {
    uint16_t x, y;
    uint8_t n, h;
    uint16_t unused; // keeps block and colour aligned
    int32_t block;
    uint32_t colour;
};
static_assert(sizeof(SmallQuad) == 16, "four quads to a cache line");

// The texels of the small point-sampled quads of one list, each set worked out once for all the quads that sample
// the same. A quad of the whole texture that the clip does not cut samples what its snapped edges less its first
// pixel decide (the texture mapping is worked out from their difference, which is exact), so those relative edges
// are the key. A set is kept as rows of eight texels (the columns past the quad's width repeat its last). Keys whose
// texels come out the same (most shapes whose edges differ by less than a texel's step) share one stored set, so
// that the texels the fill reads stay few and in the cache.
struct SmallTexels {
    static constexpr int kSlots = 8192, kMost = kSlots / 2;
    // A slot: its key times 2^16 plus its code, 0 where free. Code 0: the quads of the key take the general fill;
    // else 1 + twice the row of eight texels where theirs start, plus one where their columns follow one another
    // (at most kMost sets of at most eight rows are stored: the code fits sixteen bits).
    std::vector<uint64_t> slots = std::vector<uint64_t>(kSlots, 0);
    std::vector<int> used;
    std::vector<uint32_t> texels;
    // The stored sets by a hash of their texels: where each starts and how many texels it holds.
    std::unordered_multimap<uint64_t, std::pair<int32_t, int32_t>> sets;

    static uint32_t SlotOf(uint64_t key) { return (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> 51); }
    void Reset() {
        for (int at : used) slots[at] = 0;
        used.clear();
        texels.clear();
        sets.clear();
    }
    // The info of a key (not 0, below 2^48): -1 where its quads take the general fill, else where their texels
    // start, times two, plus one where their columns follow one another. Made by make() on its first need; -1 once
    // the table is full. A key found in its own slot (most are: the table is kept far from full) is served here,
    // the rest by Probe.
    template <typename Make> __attribute__((always_inline)) int32_t Find(uint64_t key, Make make) {
        const uint64_t slot = slots[SlotOf(key)];
        if (__builtin_expect(slot >> 16 == key, 1)) return InfoOf(slot);
        return Probe(key, make);
    }
    // The info a slot holding a key gives.
    static int32_t InfoOf(uint64_t slot) {
        const int32_t code = (int32_t)(slot & 0xFFFF) - 1;
        return code < 0 ? -1 : (code >> 1) * 16 + (code & 1);
    }
    template <typename Make> __attribute__((noinline)) int32_t Probe(uint64_t key, Make make) {
        for (uint32_t at = SlotOf(key);; at = (at + 1) & (kSlots - 1)) {
            const uint64_t slot = slots[at];
            if (slot >> 16 == key) return InfoOf(slot);
            if (slot != 0) continue;
            if ((int)used.size() >= kMost) return -1;
            const int32_t info = make();
            slots[at] = key << 16 | (uint64_t)(info < 0 ? 0 : 1 + (info >> 4) * 2 + (info & 1));
            used.push_back((int)at);
            return info;
        }
    }
    // The texels of r (its rows point-sampled as FillSmallPoint samples them), stored or found stored: their info.
    int32_t Make(const Rasteriser& R, const Rasteriser::Rect& r) {
        alignas(32) int cols[8];
        const uint32_t* rows[Rasteriser::kShortRows];
        bool contiguous;
        if (r.linear || !R.SmallPointTexels(r, r.py0, r.py1, cols, rows, contiguous)) return -1;
        const size_t at = texels.size(), size = (size_t)(r.py1 - r.py0) * 8;
        texels.resize(at + size);
        uint64_t hash = size;
        for (int k = 0; k < r.py1 - r.py0; k++)
            for (int i = 0; i < 8; i++) {
                const uint32_t t = rows[k][cols[i]];
                texels[at + (size_t)k * 8 + i] = t;
                hash = (hash ^ t) * 0x100000001B3ull;
            }
        int32_t start = (int32_t)at;
        const auto [first, last] = sets.equal_range(hash);
        for (auto it = first; it != last && start == (int32_t)at; ++it)
            if ((size_t)it->second.second == size &&
                std::equal(texels.begin() + (ptrdiff_t)at, texels.end(), texels.begin() + it->second.first))
                start = it->second.first;
        if (start != (int32_t)at) texels.resize(at);
        else sets.emplace(hash, std::make_pair(start, (int32_t)size));
        return start * 2 + (contiguous ? 1 : 0);
    }
};

// The rectangles of sixteen corner quads, lane k for the k-th: their snapped edges, their pixels within the clip,
// the lanes with pixels to draw, and of those the small ones (at most eight pixels each way, the clip cutting none)
// with the halves of their keys in SmallTexels (the edges less the first pixel, each within (0, 9 SUB]).
struct RectLanes {
    alignas(64) int32_t xa[16], xb[16], ya[16], yb[16], px0[16], py0[16], px1[16], py1[16], keyX[16], keyY[16];
    uint32_t drawn, small;
    uint64_t Key(int k) const { return (uint64_t)(uint32_t)keyX[k] | (uint64_t)(uint32_t)keyY[k] << 24; }
};

// Corner c of sixteen quads whose snapped corners are at v (corner c of quad k at 4k + c).
__attribute__((target("avx512f"))) inline __m512i CornerLanes(const int32_t* v, int c) {
    const __m512i at = _mm512_add_epi32(_mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28),
                                        _mm512_set1_epi32(c));
    const __m512i lo = _mm512_permutex2var_epi32(_mm512_load_si512(v), at, _mm512_load_si512(v + 16));
    const __m512i hi = _mm512_permutex2var_epi32(_mm512_load_si512(v + 32), at, _mm512_load_si512(v + 48));
    return _mm512_shuffle_i64x2(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));
}

// RectLanes of sixteen quads from their snapped corners (four CornersAVX512 results, xs and ys), with the clip
// (x0, x1, y0, y1): the arithmetic of SmallCornerQuads one quad at a time, lane by lane. False where one of them
// is not a rectangle.
__attribute__((target("avx512f"))) bool RectLanesAVX512(const int32_t* xs, const int32_t* ys, const int* clip,
                                                        RectLanes& o) {
    static_assert(SUB == 256, "the pixel of a snapped edge is found by a shift");
    const __m512i swapX = _mm512_setr_epi32(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m512i swapY = _mm512_setr_epi32(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    __mmask16 rect = 0xFFFF;
    for (int j = 0; j < 64; j += 16) {
        const __m512i x = _mm512_load_si512(xs + j), y = _mm512_load_si512(ys + j);
        rect &= _mm512_cmpeq_epi32_mask(x, _mm512_permutexvar_epi32(swapX, x)) &
                _mm512_cmpeq_epi32_mask(y, _mm512_permutexvar_epi32(swapY, y));
    }
    if (rect != 0xFFFF) return false;
    const __m512i xa = CornerLanes(xs, 0), xb = CornerLanes(xs, 1), ya = CornerLanes(ys, 0), yb = CornerLanes(ys, 2);
    // CeilDiv by SUB: the edges lie within +-2^30.
    const __m512i round = _mm512_set1_epi32(SUB - 1);
    const __m512i cx0 = _mm512_srai_epi32(_mm512_add_epi32(_mm512_min_epi32(xa, xb), round), 8);
    const __m512i cx1 = _mm512_srai_epi32(_mm512_add_epi32(_mm512_max_epi32(xa, xb), round), 8);
    const __m512i cy0 = _mm512_srai_epi32(_mm512_add_epi32(_mm512_min_epi32(ya, yb), round), 8);
    const __m512i cy1 = _mm512_srai_epi32(_mm512_add_epi32(_mm512_max_epi32(ya, yb), round), 8);
    const __m512i px0 = _mm512_max_epi32(cx0, _mm512_set1_epi32(clip[0]));
    const __m512i px1 = _mm512_min_epi32(cx1, _mm512_set1_epi32(clip[1]));
    const __m512i py0 = _mm512_max_epi32(cy0, _mm512_set1_epi32(clip[2]));
    const __m512i py1 = _mm512_min_epi32(cy1, _mm512_set1_epi32(clip[3]));
    const __mmask16 drawn = _mm512_cmpneq_epi32_mask(xa, xb) & _mm512_cmpneq_epi32_mask(ya, yb) &
                            _mm512_cmplt_epi32_mask(px0, px1) & _mm512_cmplt_epi32_mask(py0, py1);
    const __m512i eight = _mm512_set1_epi32(8), most = _mm512_set1_epi32(0xFFFF);
    __mmask16 small = drawn & _mm512_cmpeq_epi32_mask(px0, cx0) & _mm512_cmpeq_epi32_mask(px1, cx1) &
                      _mm512_cmpeq_epi32_mask(py0, cy0) & _mm512_cmpeq_epi32_mask(py1, cy1);
    small &= _mm512_cmple_epi32_mask(_mm512_sub_epi32(px1, px0), eight) &
             _mm512_cmple_epi32_mask(_mm512_sub_epi32(py1, py0), eight);
    small &= _mm512_cmple_epi32_mask(px1, most) & _mm512_cmple_epi32_mask(py1, most);
    const __m512i ox = _mm512_sub_epi32(_mm512_slli_epi32(px0, 8), _mm512_set1_epi32(SUB));
    const __m512i oy = _mm512_sub_epi32(_mm512_slli_epi32(py0, 8), _mm512_set1_epi32(SUB));
    _mm512_store_si512(o.keyX, _mm512_or_si512(_mm512_sub_epi32(xa, ox), _mm512_slli_epi32(_mm512_sub_epi32(xb, ox), 12)));
    _mm512_store_si512(o.keyY, _mm512_or_si512(_mm512_sub_epi32(ya, oy), _mm512_slli_epi32(_mm512_sub_epi32(yb, oy), 12)));
    _mm512_store_si512(o.xa, xa);
    _mm512_store_si512(o.xb, xb);
    _mm512_store_si512(o.ya, ya);
    _mm512_store_si512(o.yb, yb);
    _mm512_store_si512(o.px0, px0);
    _mm512_store_si512(o.px1, px1);
    _mm512_store_si512(o.py0, py0);
    _mm512_store_si512(o.py1, py1);
    o.drawn = drawn;
    o.small = small;
    return true;
}

const bool g_hasAVX512DQ = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}();

// The SmallQuads of sixteen quads every one of which is drawn and small (RectLanes), as SmallCornerQuads places
// them one by one, into out: true where each one's key is in its own slot of the store (slots) with texels, and
// none is a plain quad (white, where the stage passes the texture) whose columns follow one another; else false,
// and the quads are placed one by one. corners: the sixteen corner quads.
__attribute__((target("avx512f,avx512dq"))) bool SmallQuadsAVX512(const RectLanes& L, const uint8_t* corners,
                                                                  const uint64_t* slots, bool passTexture, SmallQuad* out) {
    static_assert(sizeof(CornerQuad) == 24 && offsetof(CornerQuad, colour) == 20, "a corner quad is six words, colour last");
    const __m512i colourAt = _mm512_setr_epi32(5, 11, 17, 23, 29, 35, 41, 47, 53, 59, 65, 71, 77, 83, 89, 95);
    const __m512i colours = _mm512_i32gather_epi32(colourAt, corners, 4);
    const __m512i keyX = _mm512_load_si512(L.keyX), keyY = _mm512_load_si512(L.keyY);
    const __m512i golden = _mm512_set1_epi64((int64_t)0x9E3779B97F4A7C15ull);
    __m512i code[2];
    for (int h = 0; h < 2; h++) {
        const __m256i x = h ? _mm512_extracti64x4_epi64(keyX, 1) : _mm512_castsi512_si256(keyX);
        const __m256i y = h ? _mm512_extracti64x4_epi64(keyY, 1) : _mm512_castsi512_si256(keyY);
        const __m512i key = _mm512_or_si512(_mm512_cvtepu32_epi64(x), _mm512_slli_epi64(_mm512_cvtepu32_epi64(y), 24));
        const __m512i slot = _mm512_i64gather_epi64(_mm512_srli_epi64(_mm512_mullo_epi64(key, golden), 51), slots, 8);
        if (_mm512_cmpneq_epi64_mask(_mm512_srli_epi64(slot, 16), key) != 0) return false;
        code[h] = _mm512_and_si512(slot, _mm512_set1_epi64(0xFFFF)); // 0: the general fill
    }
    // SmallTexels' code as a 32-bit lane: 1 + twice the row of eight texels, plus one where the columns follow one
    // another; the block is eight texels a row.
    const __m512i codes = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(code[0])), _mm512_cvtepi64_epi32(code[1]), 1);
    if (_mm512_cmpeq_epi32_mask(codes, _mm512_setzero_si512()) != 0) return false;
    const __m512i info = _mm512_sub_epi32(codes, _mm512_set1_epi32(1));
    if (passTexture && (_mm512_cmpeq_epi32_mask(colours, _mm512_set1_epi32(-1)) &
                        _mm512_test_epi32_mask(info, _mm512_set1_epi32(1))) != 0)
        return false;
    const __m512i px0 = _mm512_load_si512(L.px0), py0 = _mm512_load_si512(L.py0);
    const __m512i mask16 = _mm512_set1_epi32(0xFFFF), mask8 = _mm512_set1_epi32(0xFF);
    const __m512i a = _mm512_or_si512(_mm512_and_si512(px0, mask16), _mm512_slli_epi32(py0, 16));
    const __m512i b = _mm512_or_si512(_mm512_and_si512(_mm512_sub_epi32(_mm512_load_si512(L.px1), px0), mask8),
                                      _mm512_slli_epi32(_mm512_and_si512(_mm512_sub_epi32(_mm512_load_si512(L.py1), py0), mask8), 8));
    const __m512i c = _mm512_slli_epi32(_mm512_srli_epi32(info, 1), 3);
    // Four lanes of sixteen to sixteen records of four: within each 128-bit lane, then across them.
    const __m512i t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpackhi_epi32(a, b);
    const __m512i t2 = _mm512_unpacklo_epi32(c, colours), t3 = _mm512_unpackhi_epi32(c, colours);
    const __m512i r0 = _mm512_unpacklo_epi64(t0, t2), r1 = _mm512_unpackhi_epi64(t0, t2);
    const __m512i r2 = _mm512_unpacklo_epi64(t1, t3), r3 = _mm512_unpackhi_epi64(t1, t3);
    const __m512i u0 = _mm512_shuffle_i32x4(r0, r1, _MM_SHUFFLE(2, 0, 2, 0)), u1 = _mm512_shuffle_i32x4(r2, r3, _MM_SHUFFLE(2, 0, 2, 0));
    const __m512i u2 = _mm512_shuffle_i32x4(r0, r1, _MM_SHUFFLE(3, 1, 3, 1)), u3 = _mm512_shuffle_i32x4(r2, r3, _MM_SHUFFLE(3, 1, 3, 1));
    static_assert(sizeof(SmallQuad) == 16 && offsetof(SmallQuad, block) == 8 && offsetof(SmallQuad, colour) == 12,
                  "a small quad is four words: position, size, block, colour");
    _mm512_storeu_si512(out, _mm512_shuffle_i32x4(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_si512(out + 4, _mm512_shuffle_i32x4(u2, u3, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_si512(out + 8, _mm512_shuffle_i32x4(u0, u1, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm512_storeu_si512(out + 12, _mm512_shuffle_i32x4(u2, u3, _MM_SHUFFLE(3, 1, 3, 1)));
    return true;
}

// Fills the rows y0 to y1 of the quads list[0 .. m), in their order: the small ones from their texels, the
// others through FillRect. The target rows of quads a little ahead are fetched meanwhile, and so, evenly over
// the quads, are the bytes [next, nextEnd) (the rows of the band filled after this one).
template <RowWrite how>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
FillSmallQuads(const Rasteriser& R, const SmallQuad* list, size_t m, const uint32_t* texels,
               const Rasteriser::Rect* rects, int y0, int y1, const uint8_t* next, const uint8_t* nextEnd) {
    uint32_t* const pixels = R.P.rt->pixels;
    const size_t pitch = (size_t)R.P.rt->pitch;
    constexpr size_t kAhead = 6;
    // Lines of the next band fetched per quad: all of them by the end of this band.
    const size_t nextLines = next < nextEnd ? (size_t)(nextEnd - next + 63) / 64 : 0;
    const size_t perQuad = m > 0 ? (nextLines + m - 1) / m : 0;
    auto fetch = [&](const SmallQuad& s) {
        if (s.block < 0) return;
        for (int y = std::max(y0, (int)s.y), end = std::min(y1, s.y + s.h); y < end; y++) {
            __builtin_prefetch(pixels + y * pitch + s.x, 1);
            __builtin_prefetch(pixels + y * pitch + s.x + s.n - 1, 1); // the row may reach into the next line
        }
    };
    for (size_t k = 0; k < std::min(m, kAhead); k++) fetch(list[k]);
    for (size_t k = 0; k < m; k++) {
        if (k + kAhead < m) fetch(list[k + kAhead]);
        for (size_t j = 0; j < perQuad && next < nextEnd; j++, next += 64) __builtin_prefetch(next, 1);
        const SmallQuad& s = list[k];
        if (s.block < 0) {
            R.FillRect(rects[-1 - s.block], y0, y1);
            continue;
        }
        const int top = std::max(y0, (int)s.y), bottom = std::min(y1, s.y + s.h);
        if (top >= bottom) continue;
        const uint32_t* t = texels + s.block + (size_t)(top - s.y) * 8;
        uint32_t* dst = pixels + top * pitch + s.x;
        // As FillSmallPoint: the rows are this thread's, so the eight pixels from x on may be read and written
        // back whole where the row's memory holds them.
        if (s.x + 8u <= pitch) RectTexelPairsAVX512<how, true>(t, bottom - top, s.n, s.colour, dst, pitch);
        else RectTexelPairsAVX512<how, false>(t, bottom - top, s.n, s.colour, dst, pitch);
    }
}

// The small quads of a list by the bands of rows they reach, each band's in their order, written through a cursor
// per band (a band's store grows off the path of each quad, seldom: the stores are kept from list to list).
struct BandLists {
    std::vector<SmallQuad> store[64];
    SmallQuad* next[64];
    SmallQuad* limit[64];
    // Empty lists for the first `bands` bands, with room for `each` quads in each.
    void Start(int bands, size_t each) {
        for (int b = 0; b < bands; b++) {
            if (store[b].size() < each) store[b].resize(each);
            next[b] = store[b].data();
            limit[b] = next[b] + store[b].size();
        }
    }
    __attribute__((always_inline)) void Put(int b, const SmallQuad& s) {
        if (__builtin_expect(next[b] == limit[b], 0)) Grow(b);
        *next[b]++ = s;
    }
    __attribute__((noinline)) void Grow(int b) {
        const size_t used = (size_t)(next[b] - store[b].data());
        store[b].resize(2 * used + 64);
        next[b] = store[b].data() + used;
        limit[b] = store[b].data() + store[b].size();
    }
    const SmallQuad* List(int b) const { return store[b].data(); }
    size_t Size(int b) const { return (size_t)(next[b] - store[b].data()); }
};
} // namespace

// Corner quads on one thread where FillRect would draw their small ones with FillSmallPoint: each quad's
// rectangle is found as DrawQuadList finds it, and a small one's texels are those of every other quad with the
// same edges relative to its first pixel, looked up once per list (no texel addressing and no gather per quad).
// A long list over a large target is filled in bands of rows, as DrawQuadList fills it. False, having drawn
// nothing, where this path does not serve the call or a quad is not a rectangle.
bool Device::SmallCornerQuads(DrawContext& C, const uint8_t* corners, int count) {
    const PixelPipe& P = C.P;
    const bool direct = P.vectors && !P.alphaTest && !P.depthTest && !P.stencil && P.writeMask == 0xFFFFFFFF &&
                        (P.blendKind < 2 || P.additive);
    if (!g_hasAVX512BW || WorkerCount() > 1 || !direct || !P.usesTex || P.fog || P.fillMode != 3 ||
        !(P.passTexture || P.modulates) || C.pretransformed)
        return false;
    float wvp[16], wv[16];
    MatMul(m_world, m_view, wv);
    MatMul(wv, m_proj, wvp);
    const QuadScreen screen(wvp, m_viewport);
    const QuadLanes lanesOf(screen);
    const Rasteriser R(C);
    thread_local SmallTexels t_store;
    thread_local BandLists t_quads;
    thread_local std::vector<Rasteriser::Rect> t_rects;
    SmallTexels& store = t_store;
    std::vector<Rasteriser::Rect>& rects = t_rects;
    store.Reset();
    rects.clear();
    // A long list over a target larger than the cache is filled in bands of rows, as DrawQuadList fills it.
    const int clipY0 = P.clipY0, clipY1 = P.clipY1;
    const size_t clipBytes = (size_t)std::max(0, clipY1 - clipY0) * (size_t)P.rt->pitch * 4;
    const int bands = count >= kBandedFillGroups ? (int)std::clamp<size_t>(clipBytes / kBandBytes, 1, 64) : 1;
    const RowBands rowBands(clipY0, clipY1, bands);
    // Room for all the quads in one band, else for a little more than an even share in each.
    BandLists& quads = t_quads;
    quads.Start(bands, bands < 2 ? (size_t)count : std::min((size_t)count, (size_t)count / (size_t)bands * 5 / 4 + 64));
    // A quad with pixels to draw, by its snapped edges and its pixels within the clip; key: its key in the store
    // where it is small (at most eight pixels each way, none cut by the clip), else 0.
    // A small quad into the list of each band of rows it reaches (rows py0 to py1).
    auto putInBands = [&](const SmallQuad& s, int py0, int py1) __attribute__((always_inline)) {
        if (bands > 1) {
            const int first = rowBands.Of(py0), last = rowBands.Of(py1 - 1);
            for (int b = first; b <= last; b++) quads.Put(b, s);
        } else {
            quads.Put(0, s);
        }
    };
    auto place = [&](int64_t xa, int64_t xb, int64_t ya, int64_t yb, int px0, int py0, int px1, int py1, uint64_t key,
                     uint32_t colour) __attribute__((always_inline)) {
        int32_t info = -1;
        if (key != 0) {
            info = store.Find(key, [&] {
                Rasteriser::Rect r;
                R.FinishRect(xa, xb, ya, yb, 0.0f, 1.0f, 0.0f, 1.0f, colour, 1.0f, 0.0f, r);
                return store.Make(R, r);
            });
        }
        // As FillSmallPoint chooses: a plain texel (white on a stage that passes the texture) or a modulated one,
        // except a plain quad whose columns follow one another, which FillRect copies row by row.
        const bool plain = P.passTexture && colour == 0xFFFFFFFF;
        SmallQuad s{(uint16_t)px0, (uint16_t)py0, (uint8_t)(px1 - px0), (uint8_t)(py1 - py0), 0, info >> 1,
                    colour};
        if (info < 0 || (plain ? (info & 1) != 0 : !P.modulates)) {
            s.block = -1 - (int32_t)rects.size();
            rects.emplace_back();
            R.FinishRect(xa, xb, ya, yb, 0.0f, 1.0f, 0.0f, 1.0f, colour, 1.0f, 0.0f, rects.back());
        }
        putInBands(s, py0, py1);
    };
    auto colourOf = [&](int g) {
        uint32_t colour;
        std::memcpy(&colour, corners + (size_t)g * sizeof(CornerQuad) + offsetof(CornerQuad, colour), 4);
        return colour;
    };
    // Sixteen quads at a time through the matrix and onto their pixels, the slots of their keys fetched while the
    // sixteen before them are placed; the rest one by one.
    const int clip[4] = {P.clipX0, P.clipX1, clipY0, clipY1};
    const bool plane = PlaneMatrix(wvp);
    auto prepare = [&](int g, RectLanes& L) {
        alignas(64) int32_t xs[64], ys[64];
        for (int k = 0; k < 4; k++) {
            const uint8_t* q = corners + (size_t)(g + 4 * k) * sizeof(CornerQuad);
            if (!(plane ? CornersAVX512<true>(lanesOf, q, xs + 16 * k, ys + 16 * k)
                        : CornersAVX512<false>(lanesOf, q, xs + 16 * k, ys + 16 * k)))
                return false;
        }
        if (!RectLanesAVX512(xs, ys, clip, L)) return false;
        for (uint32_t small = L.small; small; small &= small - 1)
            __builtin_prefetch(store.slots.data() + SmallTexels::SlotOf(L.Key(__builtin_ctz(small))));
        return true;
    };
    RectLanes lanes[2];
    int g = 0;
    if (count >= 16 && !prepare(0, lanes[0])) return false;
    // Sixteen quads all drawn and small, whose keys are in the store, are made into SmallQuads at once where the
    // stage modulates (else such quads take the general fill).
    const bool wide = g_hasAVX512DQ && P.modulates;
    for (; g + 16 <= count; g += 16) {
        const RectLanes& L = lanes[g / 16 % 2];
        if (g + 32 <= count && !prepare(g + 16, lanes[(g / 16 + 1) % 2])) return false;
        alignas(64) SmallQuad sixteen[16];
        if (wide && (L.drawn & L.small) == 0xFFFF &&
            SmallQuadsAVX512(L, corners + (size_t)g * sizeof(CornerQuad), store.slots.data(), P.passTexture, sixteen)) {
            for (int k = 0; k < 16; k++) putInBands(sixteen[k], L.py0[k], L.py1[k]);
            continue;
        }
        for (uint32_t drawn = L.drawn; drawn; drawn &= drawn - 1) {
            const int k = __builtin_ctz(drawn);
            place(L.xa[k], L.xb[k], L.ya[k], L.yb[k], L.px0[k], L.py0[k], L.px1[k], L.py1[k],
                  (L.small >> k & 1) != 0 ? L.Key(k) : 0, colourOf(g + k));
        }
    }
    for (; g < count; g++) {
        CornerQuad q;
        std::memcpy(&q, corners + (size_t)g * sizeof q, sizeof q);
        alignas(16) int32_t xi[4], yi[4];
        if (!screen.Corners(q, xi, yi)) return false;
        if (xi[0] == xi[1] || yi[0] == yi[2]) continue; // no area: its triangles draw nothing
        const int64_t xa = xi[0], xb = xi[1], ya = yi[0], yb = yi[2];
        // The pixels as FinishRect finds them, before the clip and within it.
        const int64_t cx0 = CeilDiv(std::min(xa, xb), SUB), cx1 = CeilDiv(std::max(xa, xb), SUB);
        const int64_t cy0 = CeilDiv(std::min(ya, yb), SUB), cy1 = CeilDiv(std::max(ya, yb), SUB);
        const int px0 = (int)std::max<int64_t>(cx0, P.clipX0), px1 = (int)std::min<int64_t>(cx1, P.clipX1);
        const int py0 = (int)std::max<int64_t>(cy0, clipY0), py1 = (int)std::min<int64_t>(cy1, clipY1);
        if (px0 >= px1 || py0 >= py1) continue;
        const bool small = px0 == cx0 && px1 == cx1 && py0 == cy0 && py1 == cy1 && px1 - px0 <= 8 && py1 - py0 <= 8 &&
                           px1 <= 0xFFFF && py1 <= 0xFFFF;
        // The edges less the first pixel, within (0, 9 SUB]: twelve bits each.
        const int64_t ox = (int64_t)px0 * SUB - SUB, oy = (int64_t)py0 * SUB - SUB;
        const uint64_t key =
            (uint64_t)(xa - ox) | (uint64_t)(xb - ox) << 12 | (uint64_t)(ya - oy) << 24 | (uint64_t)(yb - oy) << 36;
        place(xa, xb, ya, yb, px0, py0, px1, py1, small ? key : 0, q.colour);
    }

    const RowWrite how = P.blendKind == 0 ? kRowReplace : P.blendKind == 1 ? kRowOver : kRowAdd;
    // The bytes of the target's rows y0 to y1 within the clip's columns (nothing for no rows).
    const uint8_t* const pixels = (const uint8_t*)P.rt->pixels;
    const size_t pitchBytes = (size_t)P.rt->pitch * 4;
    auto rowsFrom = [&](int y0) { return pixels + (size_t)y0 * pitchBytes + (size_t)P.clipX0 * 4; };
    auto rowsEnd = [&](int y0, int y1) {
        return y1 > y0 ? pixels + (size_t)(y1 - 1) * pitchBytes + (size_t)P.clipX1 * 4 : rowsFrom(y0);
    };
    auto fill = [&](const SmallQuad* list, size_t m, int y0, int y1, int y2) {
        const uint8_t *next = rowsFrom(y1), *end = rowsEnd(y1, y2);
        const uint32_t* texels = store.texels.data();
        if (how == kRowReplace) FillSmallQuads<kRowReplace>(R, list, m, texels, rects.data(), y0, y1, next, end);
        else if (how == kRowOver) FillSmallQuads<kRowOver>(R, list, m, texels, rects.data(), y0, y1, next, end);
        else FillSmallQuads<kRowAdd>(R, list, m, texels, rects.data(), y0, y1, next, end);
    };
    if (bands < 2) fill(quads.List(0), quads.Size(0), clipY0, clipY1, clipY1);
    else {
        // Band by band, each band's quads in their order: each band stays in the cache while its quads land in it.
        for (int b = 0; b < bands; b++) {
            const int y0 = clipY0 + b * rowBands.height;
            const int y1 = std::min(clipY1, y0 + rowBands.height);
            fill(quads.List(b), quads.Size(b), y0, y1, std::min(clipY1, y1 + rowBands.height));
        }
    }
    return true;
}

// Copies n pixels (plain vector moves: the runs are short, a call to memcpy would cost as much as the copy).
static inline void CopyPixels(uint32_t* dst, const uint32_t* src, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128((__m128i*)(dst + i), _mm_loadu_si128((const __m128i*)(src + i)));
        _mm_storeu_si128((__m128i*)(dst + i + 4), _mm_loadu_si128((const __m128i*)(src + i + 4)));
    }
    if (i + 4 <= n) {
        _mm_storeu_si128((__m128i*)(dst + i), _mm_loadu_si128((const __m128i*)(src + i)));
        i += 4;
    }
    for (; i < n; i++) dst[i] = src[i];
}

// One target row across a grid row's copied cells: each cell's n texels from its src plus `down` (the same
// texture row for every cell) to the row from its x on. The common tile of sixteen pixels takes one or two moves.
template <typename CopyCell>
__attribute__((target("avx512f"))) static void CopyCellsAVX512(uint32_t* line, const CopyCell* cells, int count, size_t down) {
    for (int k = 0; k < count; k++) {
        const CopyCell& c = cells[k];
        if (c.n == 16) _mm512_storeu_si512(line + c.x, _mm512_loadu_si512(c.src + down));
        else CopyPixels(line + c.x, c.src + down, c.n);
    }
}
template <typename CopyCell> static void CopyCells(uint32_t* line, const CopyCell* cells, int count, size_t down) {
    if (g_hasAVX512) {
        CopyCellsAVX512(line, cells, count, down);
        return;
    }
    for (int k = 0; k < count; k++) {
        const CopyCell& c = cells[k];
        if (c.n == 16) {
            // In four moves.
            const uint32_t* const src = c.src + down;
            uint32_t* const dst = line + c.x;
            const __m128i p0 = _mm_loadu_si128((const __m128i*)src), p1 = _mm_loadu_si128((const __m128i*)src + 1);
            const __m128i p2 = _mm_loadu_si128((const __m128i*)src + 2), p3 = _mm_loadu_si128((const __m128i*)src + 3);
            _mm_storeu_si128((__m128i*)dst, p0);
            _mm_storeu_si128((__m128i*)dst + 1, p1);
            _mm_storeu_si128((__m128i*)dst + 2, p2);
            _mm_storeu_si128((__m128i*)dst + 3, p3);
        } else {
            CopyPixels(line + c.x, c.src + down, c.n);
        }
    }
}

// One target row across runs of copied cells of sixteen texels lying side by side (the common tile drawn at its
// own size): the cell k of a run is written from its src[k] plus `down` to the row from the run's x + 16 k on. The
// run's cells need nothing looked up but their texture row.
struct CopyRun {
    int x, first, count; // the first target pixel, the run's first place in the list of sources, its length
};
__attribute__((target("avx512f"))) static void CopyRunsAVX512(uint32_t* line, const CopyRun* runs, int count,
                                                              const uint32_t* const* src, size_t down) {
    for (int j = 0; j < count; j++) {
        uint32_t* dst = line + runs[j].x;
        const uint32_t* const* from = src + runs[j].first;
        for (int k = 0; k < runs[j].count; k++) _mm512_storeu_si512(dst + 16 * k, _mm512_loadu_si512(from[k] + down));
    }
}
static void CopyRuns(uint32_t* line, const CopyRun* runs, int count, const uint32_t* const* src, size_t down) {
    if (g_hasAVX512) {
        CopyRunsAVX512(line, runs, count, src, down);
        return;
    }
    for (int j = 0; j < count; j++) {
        uint32_t* dst = line + runs[j].x;
        const uint32_t* const* from = src + runs[j].first;
        for (int k = 0; k < runs[j].count; k++, dst += 16) {
            const __m128i* s = (const __m128i*)(from[k] + down);
            const __m128i p0 = _mm_loadu_si128(s), p1 = _mm_loadu_si128(s + 1);
            const __m128i p2 = _mm_loadu_si128(s + 2), p3 = _mm_loadu_si128(s + 3);
            _mm_storeu_si128((__m128i*)dst, p0);
            _mm_storeu_si128((__m128i*)dst + 1, p1);
            _mm_storeu_si128((__m128i*)dst + 2, p2);
            _mm_storeu_si128((__m128i*)dst + 3, p3);
        }
    }
}

// Whether any cell of a grid holds more than `kinds` (four cells at a time: the check reads every cell).
static bool AnyCellAbove(const uint32_t* cells, size_t n, uint32_t kinds) {
    const __m128i bias = _mm_set1_epi32((int)0x80000000u), limit = _mm_set1_epi32((int)(kinds ^ 0x80000000u));
    __m128i above = _mm_setzero_si128();
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(cells + k)), bias);
        above = _mm_or_si128(above, _mm_cmpgt_epi32(v, limit));
    }
    bool any = _mm_movemask_epi8(above) != 0;
    for (; k < n; k++) any |= cells[k] > kinds;
    return any;
}

// Grids covering at least this many pixels of the target are drawn in bands on the helper threads.
constexpr int64_t kGridParallelArea = 1 << 16;
// The cells of a grid are listed and drawn this many at a time (or a little more: whole rows of cells).
constexpr size_t kGridChunkCells = (size_t)1 << 14;

// The texels that point samples take along one axis of a rectangle: for the pixels first to first + n - 1, with the
// coordinate a at the snapped edge ea and b at the snapped edge eb, as FinishRect and FillRect work them out (the
// same operations in the same precision and order).
static void PointTexels(float a, float b, int64_t ea, int64_t eb, int first, int n, int size, uint32_t mode, int* out) {
    const double fa = ea / (double)SUB, fb = eb / (double)SUB;
    const double step = (b - a) / (fb - fa), start = a;
    for (int i = 0; i < n; i++) {
        const double t = start + (first + i - fa) * step;
        out[i] = Address((int)Floor(t * size + 1e-7), size, mode);
    }
}

namespace {
// A column's or a row's edges snapped as the rectangles take them (a on the left edge of a column, on the top edge of
// a row), the pixels it covers within the clip (none where the two edges meet), and its class (see ClassifySpans).
struct GridSpan {
    int64_t a, b;
    int p0, p1, cls;
};

// The screen edges of a grid's columns and rows under a transform that gives screen x from world x alone and screen
// y from world y alone.
struct GridEdges {
    const QuadGrid& g;
    const float* wvp;
    const Viewport& vp;
    const PixelPipe& P;

    bool Screen(float x, float y, float& sx, float& sy) const {
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        const float pos[3] = {x, y, g.z};
        ClipPos c;
        ToClip(pos, wvp, c);
        if (!Inside(c)) return false;
        ScreenFromClip(c, vp);
        sx = c.sx;
        sy = c.sy;
        return true;
    }
    // The spans of the n columns (across) or rows; false where an edge is off the screen or the spans are not in
    // order one way or the other, none overlapping the next.
    bool Take(bool across, int n, std::vector<GridSpan>& out) const {
        out.resize(n);
        const int lo = across ? P.clipX0 : P.clipY0, hi = across ? P.clipX1 : P.clipY1;
        for (int k = 0; k < n; k++) {
            const float* e = (across ? g.x : g.y) + 2 * (size_t)k;
            float s0x, s0y, s1x, s1y;
            if (!Screen(across ? e[0] : g.x[0], across ? g.y[0] : e[0], s0x, s0y)) return false;
            if (!Screen(across ? e[1] : g.x[0], across ? g.y[0] : e[1], s1x, s1y)) return false;
            GridSpan& s = out[k];
            s.a = Snap(across ? s0x : s0y);
            s.b = Snap(across ? s1x : s1y);
            s.p0 = (int)std::max<int64_t>(CeilDiv(std::min(s.a, s.b), SUB), lo);
            s.p1 = (int)std::min<int64_t>(CeilDiv(std::max(s.a, s.b), SUB), hi);
            if (s.a == s.b || s.p0 >= s.p1) s.p0 = s.p1 = 0;
        }
        int last = -1, dir = 0;
        for (int k = 0; k < n; k++) {
            if (out[k].p0 >= out[k].p1) continue;
            if (last >= 0) {
                const int d = out[last].p1 <= out[k].p0 ? 1 : out[k].p1 <= out[last].p0 ? -1 : 0;
                if (d == 0 || (dir != 0 && d != dir)) return false;
                dir = d;
            }
            last = k;
        }
        return true;
    }
};

// Sorts visible spans into classes that take the same texels for a kind of cell: the same edge distance, the same
// first pixel relative to the first edge, the same count of pixels. reps gets one span of each class.
void ClassifySpans(std::vector<GridSpan>& spans, std::vector<GridSpan>& reps) {
    reps.clear();
    for (GridSpan& s : spans) {
        if (s.p0 >= s.p1) continue;
        s.cls = -1;
        for (size_t k = 0; k < reps.size() && k < 16; k++) {
            const GridSpan& r = reps[k];
            if (r.b - r.a == s.b - s.a && (int64_t)r.p0 * SUB - r.a == (int64_t)s.p0 * SUB - s.a && r.p1 - r.p0 == s.p1 - s.p0) {
                s.cls = (int)k;
                break;
            }
        }
        if (s.cls < 0) {
            s.cls = (int)reps.size();
            reps.push_back(s);
        }
    }
}

// A list that grows without a check per item: room for a grid row's items is made before the row is listed.
template <typename T> struct GridList {
    std::vector<T> items;
    size_t n = 0;
    T* Room(size_t more) {
        if (items.size() < n + more) items.resize(std::max(2 * items.size(), n + more));
        return items.data();
    }
};

// What each visible cell does to the target, decided once for each class of column, class of row and kind. Cells
// whose texels run on one by one from texture rows inside the texture are written straight from those rows: copied
// where the blend replaces the target or where every texel of the cell is opaque (a source-alpha blend then gives
// the texel itself), left out where every texel is wholly transparent (the blend then keeps the target), blended
// from the texture row otherwise. The rest (mirrored texels, texels off the texture, other blends, write masks, the
// alpha test) are gathered row by row and written through the row writer.
enum : uint8_t { kCellSkip, kCellCopy, kCellBlend, kCellGather };
// How the cells of a class of column, a class of row and a kind are written: their width, the places of their
// column and row texels in the pools, the first texel column where they run on one by one. Copied cells whose
// texture rows run on one by one (the common tile drawn at its own size) have the first texel of their first row
// in src: each of their target rows is then a copy from src one texture row further on, with nothing to look up.
struct GridRecipe {
    int n, colAt, rowAt, first;
    uint8_t how;
    const uint32_t* src;
};
struct GridCell {
    int x, recipe; // the first target pixel of the cell's rows
};
struct GridCopyCell {
    const uint32_t* src;
    int x, n;
};
// A visible row of the grid with its cells (those that write anything) in the order of the columns: those gathered
// or blended, those copied one by one and the runs of copies (places in the lists).
struct GridRowCells {
    int row, first, end, copyFirst, copyEnd, runFirst, runEnd;
};
// A visible column in its order on the target: where in the grid row, its first pixel, where its class's recipes
// begin among those of a class of row (less one: kinds count from 1).
struct GridColumn {
    int c, x, known;
};

// The drawing thread's tables for grids, kept from draw to draw.
struct GridScratch {
    std::vector<GridSpan> cols, rows, colReps, rowReps;
    // The texels of a class and kind, worked out when first needed: at[class * kinds + kind - 1] is their place in
    // the pool (-1 before), the first entry telling whether they run on one by one.
    std::vector<int> colAt, rowAt, colPool, rowPool;
    std::vector<int> order, recipeOf;
    std::vector<GridRecipe> recipes;
    std::vector<GridColumn> columns;
    GridList<GridCell> cells;
    GridList<GridCopyCell> copies;
    GridList<CopyRun> runs;
    GridList<const uint32_t*> runSrc;
    std::vector<GridRowCells> rowCells;
    // What the texels and the recipes above were made for: the texture (its pixels as they were), the states that
    // choose a recipe, the classes of column and row (the spans' lengths and first pixels relative to their edges,
    // all the texels depend on) and the kinds' texture coordinates. A grid that agrees on all of these, as the same
    // tile map does from frame to frame, takes them as they are.
    struct {
        bool valid = false;
        uint64_t serial = 0, version = 0;
        const uint32_t* pixels = nullptr;
        int pitch = 0, tw = 0, th = 0, kinds = 0;
        uint32_t addrU = 0, addrV = 0;
        int blendKind = 0;
        bool direct = false;
        size_t colReps = 0;
        std::vector<int64_t> classes;
        std::vector<float> uv;
    } made;
};
GridScratch& TheGridScratch() {
    thread_local GridScratch s;
    return s;
}

// A grid's cells written to the target, step by step: the texels of each class of column and row for each kind,
// the recipe of each class of column, class of row and kind, the visible rows listed with their cells, and the
// listed rows drawn (a large part of the target in bands of rows on the helper threads).
class GridFill {
public:
    GridFill(const QuadGrid& g, DrawContext& C, Surface* rt, GridScratch& s)
        : g(g), P(C.P), R(C), S(s), pixels(rt->pixels), pitch((size_t)rt->pitch), texels0(P.tex->pixels),
          texPitch((size_t)P.tex->pitch), direct(P.writeMask == 0xFFFFFFFF && !P.alphaTest && P.blendKind <= 1) {}

    void Run() {
        ClassifySpans(S.cols, S.colReps);
        ClassifySpans(S.rows, S.rowReps);
        // The recipe of each class of column, class of row and kind, made when first met (one for every cell where
        // there are too many of them to keep).
        keep = S.colReps.size() * S.rowReps.size() * (size_t)g.kinds <= ((size_t)1 << 22);
        if (!keep || !MadeFor()) {
            S.colAt.assign(S.colReps.size() * g.kinds, -1);
            S.rowAt.assign(S.rowReps.size() * g.kinds, -1);
            S.colPool.clear();
            S.rowPool.clear();
            S.recipes.clear();
            if (keep) S.recipeOf.assign(S.colReps.size() * S.rowReps.size() * (size_t)g.kinds, -1);
        }
        OrderColumns();
        Forget();
        for (int r = 0; r < g.rows; r++) {
            ListRow(r);
            if (S.cells.n + S.copies.n + S.runSrc.n >= kGridChunkCells) DrawListed();
        }
        DrawListed();
    }

private:
    // Whether the texels and recipes kept are those of this grid; if not, they are to be made for it.
    bool MadeFor() {
        auto& m = S.made;
        thread_local std::vector<int64_t> t_classes;
        std::vector<int64_t>& classes = t_classes;
        classes.clear();
        for (const std::vector<GridSpan>* reps : {&S.colReps, &S.rowReps})
            for (const GridSpan& r : *reps) classes.insert(classes.end(), {r.b - r.a, (int64_t)r.p0 * SUB - r.a, r.p1 - r.p0});
        const Surface* tex = P.tex;
        const size_t uvCount = 4 * (size_t)g.kinds;
        if (m.valid && m.serial == tex->serial && m.version == tex->version && m.pixels == tex->pixels &&
            m.pitch == tex->pitch && m.tw == P.tw && m.th == P.th && m.kinds == g.kinds && m.addrU == P.addrU &&
            m.addrV == P.addrV && m.blendKind == P.blendKind && m.direct == direct && m.colReps == S.colReps.size() &&
            m.classes == classes && m.uv.size() == uvCount && std::memcmp(m.uv.data(), g.uv, uvCount * sizeof(float)) == 0)
            return true;
        m.valid = true;
        m.serial = tex->serial, m.version = tex->version, m.pixels = tex->pixels, m.pitch = tex->pitch;
        m.tw = P.tw, m.th = P.th, m.kinds = g.kinds, m.addrU = P.addrU, m.addrV = P.addrV;
        m.blendKind = P.blendKind, m.direct = direct, m.colReps = S.colReps.size();
        m.classes.swap(classes);
        m.uv.assign(g.uv, g.uv + uvCount);
        return false;
    }

    // The visible columns in the order they lie on the target, left to right.
    void OrderColumns() {
        std::vector<int>& order = S.order;
        order.clear();
        for (int k = 0; k < g.columns; k++)
            if (S.cols[k].p0 < S.cols[k].p1) order.push_back(k);
        if (order.size() > 1 && S.cols[order[0]].p0 > S.cols[order[1]].p0) std::reverse(order.begin(), order.end());
        S.columns.clear();
        for (int c : order) S.columns.push_back({c, S.cols[c].p0, S.cols[c].cls * g.kinds - 1});
    }

    // The place in the pool of the texels of a class of column (across) or row and a kind.
    int Texels(bool across, int cls, uint32_t kind) {
        std::vector<int>& at = across ? S.colAt : S.rowAt;
        std::vector<int>& pool = across ? S.colPool : S.rowPool;
        int& place = at[(size_t)cls * g.kinds + kind - 1];
        if (place < 0) {
            const GridSpan& s = (across ? S.colReps : S.rowReps)[cls];
            const float* uv = g.uv + 4 * (size_t)(kind - 1) + (across ? 0 : 2);
            const int n = s.p1 - s.p0;
            place = (int)pool.size();
            pool.resize(pool.size() + 1 + n);
            int* out = pool.data() + place + 1;
            PointTexels(uv[0], uv[1], s.a, s.b, s.p0, n, across ? P.tw : P.th, across ? P.addrU : P.addrV, out);
            bool contiguous = out[0] >= 0;
            for (int i = 1; i < n; i++) contiguous &= out[i] == out[0] + i;
            pool[place] = contiguous;
        }
        return place;
    }

    // Whether the n texels of each of the m texture rows from `first` on are all opaque (kCellCopy), all wholly
    // transparent (kCellSkip) or neither (kCellBlend): the bits set in every texel and in any texel, four at a time.
    uint8_t Opacity(const int* texRows, int m, int first, int n) const {
        __m128i all4 = _mm_set1_epi32(-1), any4 = _mm_setzero_si128();
        uint32_t all = 0xFFFFFFFF, any = 0;
        for (int k = 0; k < m; k++) {
            const uint32_t* src = texels0 + (size_t)texRows[k] * texPitch + first;
            int i = 0;
            for (; i + 4 <= n; i += 4) {
                const __m128i t = _mm_loadu_si128((const __m128i*)(src + i));
                all4 = _mm_and_si128(all4, t);
                any4 = _mm_or_si128(any4, t);
            }
            for (; i < n; i++) {
                all &= src[i];
                any |= src[i];
            }
        }
        alignas(16) uint32_t lanes[2][4];
        _mm_store_si128((__m128i*)lanes[0], all4);
        _mm_store_si128((__m128i*)lanes[1], any4);
        for (int i = 0; i < 4; i++) {
            all &= lanes[0][i];
            any |= lanes[1][i];
        }
        return (all >> 24) == 255 ? kCellCopy : (any >> 24) == 0 ? kCellSkip : kCellBlend;
    }

    // The recipe of the cells of a kind in a column and a row like col and row: its index.
    int MakeRecipe(const GridSpan& col, const GridSpan& row, uint32_t kind) {
        GridRecipe r{col.p1 - col.p0, Texels(true, col.cls, kind), Texels(false, row.cls, kind), 0, kCellGather, nullptr};
        const int m = row.p1 - row.p0;
        const int* texRows = S.rowPool.data() + r.rowAt + 1;
        r.first = S.colPool[r.colAt + 1];
        bool inside = direct && S.colPool[r.colAt];
        for (int k = 0; k < m && inside; k++) inside = texRows[k] >= 0;
        if (inside) r.how = P.blendKind == 0 ? (uint8_t)kCellCopy : Opacity(texRows, m, r.first, r.n);
        bool rowsRun = r.how == kCellCopy;
        for (int k = 1; k < m && rowsRun; k++) rowsRun = texRows[k] == texRows[0] + k;
        if (rowsRun) r.src = texels0 + (size_t)texRows[0] * texPitch + r.first;
        S.recipes.push_back(r);
        return (int)S.recipes.size() - 1;
    }

    // Lists the cells of grid row r that write anything: copies of sixteen texels lying side by side as runs, other
    // copies one by one, the rest with their recipes.
    void ListRow(int r) {
        const GridSpan& row = S.rows[r];
        if (row.p0 >= row.p1) return;
        const uint32_t* cells = g.cells + (size_t)r * g.columns;
        int* const known = keep ? S.recipeOf.data() + (size_t)row.cls * S.colReps.size() * g.kinds : nullptr;
        const size_t room = S.columns.size();
        GridCell* const cellOut = S.cells.Room(room);
        GridCopyCell* const copyOut = S.copies.Room(room);
        CopyRun* const runOut = S.runs.Room(room);
        const uint32_t** const srcOut = S.runSrc.Room(room);
        const int first = (int)S.cells.n, copyFirst = (int)S.copies.n, runFirst = (int)S.runs.n;
        int nCells = first, nCopies = copyFirst, nRuns = runFirst, nSrc = (int)S.runSrc.n;
        // The run being listed: its first pixel, the pixel after it, its first place among the sources.
        int runX = 0, runEnd = -1, runSrc = 0;
        const GridRecipe* recipes = S.recipes.data();
        const GridColumn* const end = S.columns.data() + S.columns.size();
        for (const GridColumn* column = S.columns.data(); column != end; column++) {
            const uint32_t kind = cells[column->c];
            if (!kind) continue;
            int at;
            if (keep) {
                int& k = known[column->known + kind];
                if (k < 0) k = MakeRecipe(S.cols[column->c], row, kind), recipes = S.recipes.data();
                at = k;
            } else {
                at = MakeRecipe(S.cols[column->c], row, kind), recipes = S.recipes.data();
            }
            const GridRecipe& how = recipes[at];
            if (how.how == kCellSkip) continue;
            if (how.src && how.n == 16) {
                // On the run of the cell before it where it follows that cell on the target, else a run of its own.
                if (runEnd != column->x) {
                    if (runEnd >= 0) runOut[nRuns++] = {runX, runSrc, (runEnd - runX) / 16};
                    runX = column->x, runSrc = nSrc;
                }
                runEnd = column->x + 16;
                srcOut[nSrc++] = how.src;
            } else if (how.src) {
                copyOut[nCopies++] = {how.src, column->x, how.n};
            } else {
                cellOut[nCells++] = {column->x, at};
                widest = std::max(widest, how.n);
            }
        }
        if (runEnd >= 0) runOut[nRuns++] = {runX, runSrc, (runEnd - runX) / 16};
        if (nCells == first && nCopies == copyFirst && nRuns == runFirst) return;
        S.cells.n = nCells, S.copies.n = nCopies, S.runs.n = nRuns, S.runSrc.n = nSrc;
        if (S.rowCells.empty()) top = row.p0, bottom = row.p1;
        S.rowCells.push_back({r, first, nCells, copyFirst, nCopies, runFirst, nRuns});
        top = std::min(top, row.p0);
        bottom = std::max(bottom, row.p1);
    }

    // The rows y0 to y1 - 1 of the target, each across its grid row's listed cells. The cells do not overlap, so the
    // order in which they are written does not matter, and bands of rows may be drawn apart, in any order. (The
    // pools are the drawing thread's own: the helpers reach them through the pointers given.)
    void DrawRows(int y0, int y1, const int* colPool, const int* rowPool) const {
        if ((int)t_frag.size() < widest + 8) t_frag.resize(widest + 8);
        uint32_t* const frag = t_frag.data();
        const GridCell* const cellList = S.cells.items.data();
        const GridCopyCell* const copyList = S.copies.items.data();
        const CopyRun* const runs = S.runs.items.data();
        const uint32_t* const* const runSrc = S.runSrc.items.data();
        for (const GridRowCells& rc : S.rowCells) {
            const GridSpan& row = S.rows[rc.row];
            const int a = std::max(y0, row.p0), b = std::min(y1, row.p1);
            for (int y = a; y < b; y++) {
                uint32_t* const line = pixels + (size_t)y * pitch;
                const int dy = 1 + (y - row.p0);
                CopyCells(line, copyList + rc.copyFirst, rc.copyEnd - rc.copyFirst, (size_t)(dy - 1) * texPitch);
                CopyRuns(line, runs + rc.runFirst, rc.runEnd - rc.runFirst, runSrc, (size_t)(dy - 1) * texPitch);
                for (int k = rc.first; k < rc.end; k++) {
                    const GridCell& cell = cellList[k];
                    const GridRecipe& how = S.recipes[cell.recipe];
                    const int texRow = rowPool[how.rowAt + dy];
                    const int n = how.n;
                    uint32_t* dst = line + cell.x;
                    if (how.how == kCellCopy) {
                        CopyPixels(dst, texels0 + (size_t)texRow * texPitch + how.first, n);
                    } else if (how.how == kCellBlend) {
                        BlendSrcAlphaSpan(dst, texels0 + (size_t)texRow * texPitch + how.first, n);
                    } else {
                        const int* at = colPool + how.colAt;
                        if (texRow < 0) {
                            std::fill(frag, frag + n, 0u);
                        } else {
                            const uint32_t* src = texels0 + (size_t)texRow * texPitch;
                            if (at[0]) std::memcpy(frag, src + at[1], (size_t)n * 4);
                            else
                                for (int i = 0; i < n; i++) frag[i] = at[1 + i] >= 0 ? src[at[1 + i]] : 0;
                        }
                        R.WriteRow(y, cell.x, n, frag, 0.0f);
                    }
                }
            }
        }
    }

    // The rows listed so far drawn. A large part of the target is drawn in bands of rows on the helper threads, as a
    // long run of rectangles is; each thread takes a run of bands of its own first, the same rows from call to call,
    // so that they stay in its cache.
    void DrawListed() {
        if (S.rowCells.empty()) return;
        const int* const colPool = S.colPool.data();
        const int* const rowPool = S.rowPool.data();
        const int64_t area = (int64_t)(bottom - top) * (P.clipX1 - P.clipX0);
        const int threads = area >= kGridParallelArea ? WorkerCount() : 1;
        if (threads <= 1) {
            DrawRows(top, bottom, colPool, rowPool);
        } else {
            const int bands = std::min(64, threads * 4), bandHeight = (bottom - top + bands - 1) / bands;
            std::atomic<uint8_t> taken[64] = {};
            ParallelFor(threads, [&](int) {
                const int own = (WorkerIndex() % threads) * (bands / threads);
                for (int j = 0; j < bands; j++) {
                    const int b = (own + j) % bands;
                    if (!taken[b].exchange(1))
                        DrawRows(top + b * bandHeight, std::min(bottom, top + (b + 1) * bandHeight), colPool, rowPool);
                }
            });
        }
        Forget();
        if (!keep) S.recipes.clear(), S.made.valid = false; // one for each cell drawn
    }

    // The lists emptied.
    void Forget() {
        S.cells.n = S.copies.n = S.runs.n = S.runSrc.n = 0;
        S.rowCells.clear();
    }

    const QuadGrid& g;
    const PixelPipe& P;
    const Rasteriser R;
    GridScratch& S;
    uint32_t* const pixels;
    const size_t pitch;
    const uint32_t* const texels0;
    const size_t texPitch;
    const bool direct;
    bool keep = false;
    int top = 0, bottom = 0, widest = 0; // the rows listed, the widest gathered cell
};
} // namespace

// A grid of cells, each of which the quad list would fill as a rectangle of point samples of the texel itself:
// the column and row edges are taken through the transform and snapped once for the whole grid, each column's and
// row's texels worked out once for each kind of cell and size of column or row, and every row of the target is
// gathered across the cells in their order and written in runs through the same row writer. The cells do not
// overlap, so the order in which they reach a pixel does not arise; every pixel gets the value its rectangle
// gives it.
bool Device::GridNow(const QuadGrid& g, bool draw) {
    Surface* rt = m_targets[0];
    if (!rt || m_vs || !m_quick || g.columns <= 0 || g.rows <= 0 || g.kinds <= 0 || !g.x || !g.y || !g.uv || !g.cells)
        return false;
    if ((int64_t)g.columns * g.rows > ((int64_t)1 << 28)) return false;
    DrawContext C{this, {}, m_viewport, false};
    PixelPipe& P = C.P;
    if (!PreparePipe(C, rt)) return true; // nowhere to draw: the triangles would draw nothing either
    // The states under which the cells' triangles take the quad list and fill their rectangles with the texel.
    if (P.fillMode != 3 || m_rs[RS_CULLMODE] != CULL_NONE || P.fog || P.depthTest || P.stencil || !P.usesTex ||
        !P.passTexture || g.colour != 0xFFFFFFFF || P.magF != TEXF_POINT || P.minF != TEXF_POINT)
        return false;
    float wvp[16], wv[16];
    MatMul(m_world, m_view, wv);
    MatMul(wv, m_proj, wvp);
    // Screen x from world x alone and screen y from world y alone, with w and depth the same everywhere.
    if (wvp[1] != 0 || wvp[2] != 0 || wvp[3] != 0 || wvp[4] != 0 || wvp[6] != 0 || wvp[7] != 0) return false;
    if (!std::isfinite(g.z)) return false;
    GridScratch& S = TheGridScratch();
    const GridEdges edges{g, wvp, m_viewport, P};
    if (!edges.Take(true, g.columns, S.cols) || !edges.Take(false, g.rows, S.rows)) return false;
    if (AnyCellAbove(g.cells, (size_t)g.columns * g.rows, (uint32_t)g.kinds)) return false;
    if (!draw) return true;
    rt->version++;
    GridFill(g, C, rt, S).Run();
    return true;
}

static float FogFactor(uint32_t mode, float d, float start, float end, float density) {
    switch (mode) {
    case FOG_EXP: return std::exp(-density * d);
    case FOG_EXP2: return std::exp(-(density * d) * (density * d));
    case FOG_LINEAR: return end == start ? (d < end ? 1.0f : 0.0f) : std::clamp((end - d) / (end - start), 0.0f, 1.0f);
    default: return 1.0f;
    }
}

bool Device::PreparePipe(DrawContext& C, Surface* rt) {
    const uint32_t fvf = m_fvf;
    PixelPipe& P = C.P;
    P.rt = rt;
    P.clipX0 = std::max(0, m_viewport.x);
    P.clipY0 = std::max(0, m_viewport.y);
    P.clipX1 = std::min(rt->width, m_viewport.x + m_viewport.width);
    P.clipY1 = std::min(rt->height, m_viewport.y + m_viewport.height);
    if (m_impl->clipping) {
        const PixelRect& c = m_impl->clip;
        P.clipX0 = std::max(P.clipX0, c.x0), P.clipY0 = std::max(P.clipY0, c.y0);
        P.clipX1 = std::min(P.clipX1, c.x1), P.clipY1 = std::min(P.clipY1, c.y1);
    }
    if (P.clipX0 >= P.clipX1 || P.clipY0 >= P.clipY1) return false;
    Texture* t0 = m_textures[0];
    P.colorOp = m_tss[0][TSS_COLOROP];
    P.colorArg1 = m_tss[0][TSS_COLORARG1];
    P.colorArg2 = m_tss[0][TSS_COLORARG2];
    P.alphaOp = m_tss[0][TSS_ALPHAOP];
    P.alphaArg1 = m_tss[0][TSS_ALPHAARG1];
    P.alphaArg2 = m_tss[0][TSS_ALPHAARG2];
    P.tfactor = m_rs[RS_TEXTUREFACTOR];
    bool hasTexCoords = (fvf & 0xF00) != 0;
    auto refs = [](uint32_t a) { return (a & 15) == TA_TEXTURE; };
    bool wantsTex = (P.colorOp != TOP_DISABLE && (refs(P.colorArg1) && P.colorOp != TOP_SELECTARG2 ? true : refs(P.colorArg2) && P.colorOp != TOP_SELECTARG1)) ||
                    (P.alphaOp != TOP_DISABLE && (refs(P.alphaArg1) && P.alphaOp != TOP_SELECTARG2 ? true : refs(P.alphaArg2) && P.alphaOp != TOP_SELECTARG1));
    uint32_t constTexel = 0;
    bool constTex = false;
    if (t0 && t0->level0 && wantsTex) {
        P.tex = t0->level0;
        P.tw = t0->level0->width;
        P.th = t0->level0->height;
        P.usesTex = true;
        if (P.tw == 1 && P.th == 1) {
            constTex = true;
            constTexel = P.tex->pixels[0];
        }
    }
    (void)hasTexCoords;
    P.addrU = m_samp[0][SAMP_ADDRESSU];
    P.addrV = m_samp[0][SAMP_ADDRESSV];
    P.magF = m_samp[0][SAMP_MAGFILTER] >= TEXF_LINEAR ? TEXF_LINEAR : TEXF_POINT;
    P.minF = m_samp[0][SAMP_MINFILTER] >= TEXF_LINEAR ? TEXF_LINEAR : TEXF_POINT;
    auto isDiff = [](uint32_t a) { return (a & 15) == TA_DIFFUSE || (a & 15) == TA_CURRENT; };
    P.passDiffuse = (P.colorOp == TOP_SELECTARG1 && isDiff(P.colorArg1) && P.alphaOp == TOP_SELECTARG1 && isDiff(P.alphaArg1)) ||
                    (P.colorOp == TOP_DISABLE) || (!P.tex && P.colorOp == TOP_MODULATE && P.alphaOp == TOP_MODULATE);
    P.passTexture = (P.colorOp == TOP_MODULATE || (P.colorOp == TOP_SELECTARG1 && refs(P.colorArg1))) &&
                    (P.alphaOp == TOP_MODULATE || (P.alphaOp == TOP_SELECTARG1 && refs(P.alphaArg1)));
    // A one-texel opaque white texture under modulation changes nothing: draw as untextured.
    if (constTex && constTexel == 0xFFFFFFFF && P.colorOp == TOP_MODULATE && P.alphaOp == TOP_MODULATE) {
        P.usesTex = false;
        P.tex = nullptr;
        P.passDiffuse = true;
    }
    P.alphaTest = m_rs[RS_ALPHATESTENABLE] != 0 && m_rs[RS_ALPHAFUNC] != CMP_ALWAYS;
    P.alphaFunc = m_rs[RS_ALPHAFUNC];
    P.alphaRef = m_rs[RS_ALPHAREF] & 255;
    if (m_depth && m_rs[RS_ZENABLE] && m_depth->width >= P.clipX1 && m_depth->height >= P.clipY1) {
        P.depth = m_depth;
        P.depthTest = true;
        P.depthWrite = m_rs[RS_ZWRITEENABLE] != 0;
        P.zFunc = m_rs[RS_ZFUNC];
        if (P.zFunc == CMP_ALWAYS && !P.depthWrite) P.depthTest = false;
    }
    if (m_depth && m_rs[RS_STENCILENABLE] && m_depth->width >= P.clipX1 && m_depth->height >= P.clipY1) {
        P.depth = m_depth;
        P.stencil = true;
        P.stencilFunc = m_rs[RS_STENCILFUNC];
        P.stencilRef = m_rs[RS_STENCILREF];
        P.stencilMask = m_rs[RS_STENCILMASK] & 255;
        P.stencilWriteMask = m_rs[RS_STENCILWRITEMASK] & 255;
        P.stencilFail = m_rs[RS_STENCILFAIL];
        P.stencilZFail = m_rs[RS_STENCILZFAIL];
        P.stencilPass = m_rs[RS_STENCILPASS];
    }
    // A clear still pending is written before the draw reads the buffers; buffers that could not be made are
    // not tested or written.
    if (P.depth && !P.depth->Settle()) {
        P.depth = nullptr;
        P.depthTest = P.stencil = false;
    }
    P.fog = m_rs[RS_FOGENABLE] != 0 && !C.pretransformed;
    P.fogColour = m_rs[RS_FOGCOLOR];
    if (m_rs[RS_ALPHABLENDENABLE]) {
        P.srcBlend = m_rs[RS_SRCBLEND];
        P.dstBlend = m_rs[RS_DESTBLEND];
        if (m_rs[RS_SEPARATEALPHABLENDENABLE]) {
            P.srcBlendA = m_rs[RS_SRCBLENDALPHA];
            P.dstBlendA = m_rs[RS_DESTBLENDALPHA];
        } else {
            P.srcBlendA = P.srcBlend;
            P.dstBlendA = P.dstBlend;
        }
        if (P.srcBlend == BLEND_ONE && P.dstBlend == BLEND_ZERO && P.srcBlendA == BLEND_ONE && P.dstBlendA == BLEND_ZERO)
            P.blendKind = 0;
        else if (P.srcBlend == BLEND_SRCALPHA && P.dstBlend == BLEND_INVSRCALPHA && P.srcBlendA == BLEND_SRCALPHA &&
                 P.dstBlendA == BLEND_INVSRCALPHA)
            P.blendKind = 1;
        else
            P.blendKind = 2;
    }
    uint32_t wm = m_rs[RS_COLORWRITEENABLE];
    P.writeMask = (wm & 1 ? 0x00FF0000u : 0) | (wm & 2 ? 0x0000FF00u : 0) | (wm & 4 ? 0x000000FFu : 0) | (wm & 8 ? 0xFF000000u : 0);
    P.flat = m_rs[RS_SHADEMODE] == 1;
    P.fillMode = m_rs[RS_FILLMODE];
    P.additive = P.blendKind == 2 && P.srcBlend == BLEND_SRCALPHA && P.dstBlend == BLEND_ONE && P.srcBlendA == BLEND_SRCALPHA &&
                 P.dstBlendA == BLEND_ONE;
    auto texByDiffuse = [](uint32_t a, uint32_t b) {
        a &= 15;
        b &= 15;
        return (a == TA_TEXTURE && b != TA_TEXTURE && b != TA_TFACTOR) || (b == TA_TEXTURE && a != TA_TEXTURE && a != TA_TFACTOR);
    };
    P.vectors = g_hasAVX2 && m_quick;
    P.modulates = P.usesTex && !P.passDiffuse && P.colorOp == TOP_MODULATE && P.alphaOp == TOP_MODULATE &&
                  texByDiffuse(P.colorArg1, P.colorArg2) && texByDiffuse(P.alphaArg1, P.alphaArg2);
    return true;
}

bool Device::QuadListServes(const DrawContext& C) const {
    const PixelPipe& P = C.P;
    return m_quick && P.fillMode == 3 && m_rs[RS_CULLMODE] == CULL_NONE && !P.fog && !P.depthTest && !P.stencil &&
           !(m_rs[RS_LIGHTING] && !C.pretransformed && (m_fvf & FVF_NORMAL));
}

void Device::CornerQuadsNow(const uint8_t* q, int count) {
    Surface* rt = m_targets[0];
    if (!q || count < 1 || !rt) return;
    if (m_fvf == (FVF_XYZ | FVF_DIFFUSE | FVF_TEX1) && !(m_vs && m_ps)) {
        DrawContext C{this, {}, m_viewport, false};
        if (!PreparePipe(C, rt)) return; // nowhere to draw: the triangles would draw nothing either
        if (QuadListServes(C) && (SmallCornerQuads(C, q, count) || DrawQuadList(C, nullptr, 6 * count, 24, q))) {
            rt->version++;
            if (C.P.depth) C.P.depth->version++;
            return;
        }
    }
    // Otherwise the quads' vertices, as the batcher would have written them.
    thread_local std::vector<float> t_vertices;
    std::vector<float>& v = t_vertices;
    v.resize((size_t)count * 36);
    for (int k = 0; k < count; k++) {
        CornerQuad c;
        std::memcpy(&c, q + (size_t)k * sizeof c, sizeof c);
        float colour;
        std::memcpy(&colour, &c.colour, 4);
        const float corner[6][4] = {{c.x0, c.y0, 0, 0}, {c.x1, c.y0, 1, 0}, {c.x1, c.y1, 1, 1},
                                    {c.x1, c.y1, 1, 1}, {c.x0, c.y1, 0, 1}, {c.x0, c.y0, 0, 0}};
        float* o = v.data() + (size_t)k * 36;
        for (int i = 0; i < 6; i++, o += 6) {
            o[0] = corner[i][0], o[1] = corner[i][1], o[2] = c.z, o[3] = colour, o[4] = corner[i][2], o[5] = corner[i][3];
        }
    }
    DrawNow(PT_TRIANGLELIST, 2 * count, v.data(), 24);
}

namespace {
// The fixed-function vertex stage of a draw: each vertex of the list through the transform, the lights and the fog
// onto the screen.
struct VertexStage {
    const uint32_t* rs;
    const float* world;
    const float* proj;
    const Light (&lights)[8];
    const Material& material;
    const Viewport& vp;
    const uint32_t fvf;
    const bool pretransformed, lighting, fogEnabled, wFog;
    const uint32_t tableMode, vertexMode;
    const float fogStart, fogEnd, fogDensity;
    const int offNormal, offDiffuse, offTex;
    float wvp[16], wv[16];

    VertexStage(const uint32_t* rs, const float* world, const float* view, const float* proj, const Light (&lights)[8],
                const Material& material, const Viewport& vp, uint32_t fvf, bool pretransformed, bool fog)
        : rs(rs), world(world), proj(proj), lights(lights), material(material), vp(vp), fvf(fvf),
          pretransformed(pretransformed), lighting(rs[RS_LIGHTING] && !pretransformed && (fvf & FVF_NORMAL)),
          fogEnabled(fog), wFog(proj[11] != 0.0f || proj[15] != 1.0f), tableMode(rs[RS_FOGTABLEMODE]),
          vertexMode(rs[RS_FOGVERTEXMODE]), fogStart(F(rs[RS_FOGSTART])), fogEnd(F(rs[RS_FOGEND])),
          fogDensity(F(rs[RS_FOGDENSITY])), offNormal((fvf & FVF_XYZRHW) ? 16 : 12),
          offDiffuse(offNormal + ((fvf & FVF_NORMAL) ? 12 : 0)), offTex(offDiffuse + ((fvf & FVF_DIFFUSE) ? 4 : 0)) {
        MatMul(world, view, wv);
        MatMul(wv, proj, wvp);
    }

    // The colour the lights give a vertex at pos (in the model) with its normal at p, from its own colour.
    uint32_t Lit(const uint8_t* p, const float* pos, uint32_t diffuse) const {
        float nrm[3];
        std::memcpy(nrm, p + offNormal, 12);
        float wn[3], wp[3];
        for (int k = 0; k < 3; k++) {
            wn[k] = nrm[0] * world[k] + nrm[1] * world[4 + k] + nrm[2] * world[8 + k];
            wp[k] = pos[0] * world[k] + pos[1] * world[4 + k] + pos[2] * world[8 + k] + world[12 + k];
        }
        float len = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
        if (len > 0 && rs[RS_NORMALIZENORMALS]) for (float& c : wn) c /= len;
        float vc[4] = {(float)((diffuse >> 16) & 255) / 255, (float)((diffuse >> 8) & 255) / 255, (float)(diffuse & 255) / 255,
                       (float)(diffuse >> 24) / 255};
        bool vertexColour = rs[RS_COLORVERTEX] && (fvf & FVF_DIFFUSE);
        const float* dsrc = (vertexColour && rs[RS_DIFFUSEMATERIALSOURCE] == 1) ? vc : material.diffuse;
        const float* asrc = (vertexColour && rs[RS_AMBIENTMATERIALSOURCE] == 1) ? vc : material.ambient;
        const float* esrc = (vertexColour && rs[RS_EMISSIVEMATERIALSOURCE] == 1) ? vc : material.emissive;
        uint32_t amb = rs[RS_AMBIENT];
        float ga[3] = {(float)((amb >> 16) & 255) / 255, (float)((amb >> 8) & 255) / 255, (float)(amb & 255) / 255};
        float out[3];
        for (int k = 0; k < 3; k++) out[k] = esrc[k] + asrc[k] * ga[k];
        for (const Light& L : lights) {
            if (!L.enabled) continue;
            float ldir[3], att = 1.0f;
            if (L.type == 1) {
                float d[3] = {L.position[0] - wp[0], L.position[1] - wp[1], L.position[2] - wp[2]};
                float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (dist > L.range) continue;
                for (int k = 0; k < 3; k++) ldir[k] = dist > 0 ? d[k] / dist : 0;
                float den = L.attenuation[0] + L.attenuation[1] * dist + L.attenuation[2] * dist * dist;
                att = den > 0 ? 1.0f / den : 1.0f;
            } else {
                float dl = std::sqrt(L.direction[0] * L.direction[0] + L.direction[1] * L.direction[1] + L.direction[2] * L.direction[2]);
                for (int k = 0; k < 3; k++) ldir[k] = dl > 0 ? -L.direction[k] / dl : 0;
            }
            float ndl = std::max(0.0f, wn[0] * ldir[0] + wn[1] * ldir[1] + wn[2] * ldir[2]);
            for (int k = 0; k < 3; k++) out[k] += att * (asrc[k] * L.ambient[k] + ndl * dsrc[k] * L.diffuse[k]);
        }
        uint32_t a8 = ClampByte(dsrc[3] * 255.0f);
        return a8 << 24 | ClampByte(out[0] * 255.0f) << 16 | ClampByte(out[1] * 255.0f) << 8 | ClampByte(out[2] * 255.0f);
    }

    // The fog factor of a vertex at pos (in the model) whose clip position o holds.
    float Fog(const XVertex& o, const float* pos) const {
        if (tableMode != FOG_NONE) {
            float d = wFog ? o.cw : (o.cw != 0 ? o.cz / o.cw : 0);
            return FogFactor(tableMode, d, fogStart, fogEnd, fogDensity);
        }
        if (vertexMode != FOG_NONE) {
            float ex = pos[0] * wv[0] + pos[1] * wv[4] + pos[2] * wv[8] + wv[12];
            float ey = pos[0] * wv[1] + pos[1] * wv[5] + pos[2] * wv[9] + wv[13];
            float ez = pos[0] * wv[2] + pos[1] * wv[6] + pos[2] * wv[10] + wv[14];
            float d = rs[RS_RANGEFOGENABLE] ? std::sqrt(ex * ex + ey * ey + ez * ez) : ez;
            return FogFactor(vertexMode, d, fogStart, fogEnd, fogDensity);
        }
        return 1.0f;
    }

    // The vertex at p through the stage into o.
    void Process(const uint8_t* p, XVertex& o) const {
        float pos[4];
        std::memcpy(pos, p, pretransformed ? 16 : 12);
        uint32_t diffuse = 0xFFFFFFFF;
        if (fvf & FVF_DIFFUSE) std::memcpy(&diffuse, p + offDiffuse, 4);
        o.u = o.v = 0;
        if (fvf & 0xF00) {
            std::memcpy(&o.u, p + offTex, 4);
            std::memcpy(&o.v, p + offTex + 4, 4);
        }
        if (pretransformed) {
            o.sx = pos[0];
            o.sy = pos[1];
            o.sz = pos[2];
            o.rhw = pos[3];
            o.cx = o.cy = o.cz = 0;
            o.cw = 1;
        } else {
            ToClip(pos, wvp, o);
        }
        if (lighting) diffuse = Lit(p, pos, diffuse);
        o.argb = diffuse;
        o.a = (float)(diffuse >> 24);
        o.r = (float)((diffuse >> 16) & 255);
        o.g = (float)((diffuse >> 8) & 255);
        o.b = (float)(diffuse & 255);
        o.fog = fogEnabled ? Fog(o, pos) : 1.0f;
        if (!pretransformed && o.cw > 0) ScreenFromClip(o, vp);
    }
};

// The primitives of a list of processed vertices handed to the rasteriser: triangles and lines clipped where they
// reach beyond the guard band or the near or far plane, pairs of triangles that make a rectangle filled as one.
struct PrimitiveAssembly {
    Rasteriser& R;
    const std::vector<XVertex>& xv;
    std::vector<XVertex>& clipped;
    const Viewport& vp;
    const bool pretransformed, noCulling;

    void Triangle(int a, int b, int c) const {
        const XVertex &va = xv[a], &vb = xv[b], &vc = xv[c];
        if (pretransformed || (Inside(va) && Inside(vb) && Inside(vc))) {
            R.Triangle(&va, &vb, &vc);
            return;
        }
        std::vector<XVertex>& poly = clipped;
        poly.assign({va, vb, vc});
        thread_local std::vector<XVertex> tmp;
        int n = ClipPolygon(poly, tmp, Between);
        for (int k = 0; k < n; k++) ScreenFromClip(poly[k], vp);
        for (int k = 1; k + 1 < n; k++) R.Triangle(&poly[0], &poly[k], &poly[k + 1]);
    }
    void Line(int a, int b) const {
        XVertex va = xv[a], vb = xv[b];
        if (!pretransformed) {
            if (va.cw <= 0 && vb.cw <= 0) return;
            if (!(Inside(va) && Inside(vb))) {
                // Clip the segment against the near plane and the guard band.
                float t0 = 0, t1 = 1;
                for (const auto& plane : kClipPlanes) {
                    float da = PlaneDistance(plane, va), db = PlaneDistance(plane, vb);
                    if (da < 0 && db < 0) return;
                    if (da < 0) t0 = std::max(t0, da / (da - db));
                    if (db < 0) t1 = std::min(t1, da / (da - db));
                }
                if (t0 >= t1) return;
                XVertex na = Between(va, vb, t0), nb = Between(va, vb, t1);
                va = na;
                vb = nb;
                ScreenFromClip(va, vp);
                ScreenFromClip(vb, vp);
            }
        }
        R.Line(va, vb);
    }
    void TriangleList(int count) const {
        for (int i = 0; i + 2 < count; i += 3) {
            if (i + 6 <= count && noCulling) {
                bool ok = true;
                if (!pretransformed)
                    for (int k = 0; k < 6 && ok; k++) ok = Inside(xv[i + k]);
                if (ok && R.TryRect(&xv[i])) {
                    i += 3;
                    continue;
                }
            }
            Triangle(i, i + 1, i + 2);
        }
    }
    void TriangleFan(int count) const {
        if (count == 4 && noCulling && (pretransformed || (Inside(xv[0]) && Inside(xv[1]) && Inside(xv[2]) && Inside(xv[3])))) {
            XVertex six[6] = {xv[0], xv[1], xv[2], xv[0], xv[2], xv[3]};
            if (R.TryRect(six)) return;
        }
        for (int i = 1; i + 1 < count; i++) Triangle(0, i, i + 1);
    }
    void Draw(int kind, int count, float pointSize) const {
        switch (kind) {
        case PT_LINELIST:
            for (int i = 0; i + 1 < count; i += 2) Line(i, i + 1);
            break;
        case PT_LINESTRIP:
            for (int i = 0; i + 1 < count; i++) Line(i, i + 1);
            break;
        case PT_TRIANGLELIST: TriangleList(count); break;
        case PT_TRIANGLESTRIP:
            for (int i = 0; i + 2 < count; i++) {
                if (i & 1) Triangle(i + 1, i, i + 2);
                else Triangle(i, i + 1, i + 2);
            }
            break;
        case PT_TRIANGLEFAN: TriangleFan(count); break;
        default:
            for (int i = 0; i < count; i++) {
                if (!pretransformed && !Inside(xv[i])) continue;
                R.Point(xv[i], pointSize);
            }
            break;
        }
    }
};
} // namespace

void Device::DrawNow(int kind, int primCount, const void* data, int stride, bool quads) {
    if (!data || primCount < 1 || stride <= 0) return;
    Surface* rt = m_targets[0];
    if (!rt) return;
    int count = VertexCountFor(kind, primCount);
    uint32_t fvf = m_fvf;
    DrawContext C{this, {}, m_viewport, (fvf & FVF_XYZRHW) != 0};
    PixelPipe& P = C.P;
    if (!PreparePipe(C, rt)) return;
    rt->version++;
    if (P.depth) P.depth->version++;

    if (m_vs && m_ps) { // shader programs replace the vertex stage and the pixel stage up to the tests
        ShadedTarget T{&P,
                       [](const void* p, int y, int x0, int n, const uint32_t* f, const float* z, float zc) {
                           WriteSpan(*(const PixelPipe*)p, y, x0, n, f, z, zc);
                       },
                       P.clipX0, P.clipY0, P.clipX1, P.clipY1, P.depthTest || P.stencil, m_rs[RS_CULLMODE], rt, m_quick};
        // Fragments that go into the target by the blend alone (or as they are) may be put there as they are made.
        if (m_quick && !P.alphaTest && !P.depthTest && !P.stencil && P.writeMask == 0xFFFFFFFF && P.blendKind <= 1) {
            T.over = rt->pixels;
            T.overPitch = rt->pitch;
            T.overBlend = P.blendKind == 1;
        }
        DrawShaded(*this, T, kind, primCount, data, stride);
        return;
    }

    if (kind == PT_POINTLIST && !P.usesTex && !P.fog && !P.alphaTest && !P.depthTest && !P.stencil &&
        F(m_rs[RS_POINTSIZE]) <= 1.0f && !(m_rs[RS_LIGHTING] && (fvf & FVF_NORMAL))) {
        DrawPlainPoints(C, data, count, stride);
        return;
    }

    if (quads && kind == PT_TRIANGLELIST && count >= 6 && QuadListServes(C)) {
        DrawQuadList(C, data, count, stride);
        return;
    }

    // The vertices through the fixed-function stage, then the primitives through the rasteriser.
    std::vector<XVertex>& xv = m_impl->verts;
    xv.resize(count);
    const VertexStage V(m_rs, m_world, m_view, m_proj, m_lights, m_material, m_viewport, fvf, C.pretransformed, P.fog);
    const uint8_t* base = (const uint8_t*)data;
    for (int i = 0; i < count; i++) V.Process(base + (size_t)i * stride, xv[i]);
    Rasteriser R(C);
    const PrimitiveAssembly A{R, xv, m_impl->clipped, m_viewport, C.pretransformed, m_rs[RS_CULLMODE] == CULL_NONE};
    A.Draw(kind, count, std::max(1.0f, F(m_rs[RS_POINTSIZE])));
}

} // namespace rdev
