// Shaded drawing of the rendering device: the vertex program runs over batches of vertices, triangles are
// clipped and set up as in the fixed path (top-left rule, 1/256 pixel snapping), and the pixel program runs over
// batches of up to kLanes pixels of a span (of two half-spans, one above the other, for programs that take
// derivatives); programs with more than a few operations a pixel are spread over the helper threads by bands of
// rows. Each slot of a batch is either a run of lanes, one value shared by
// every lane (constants, uniforms, values that do not change along the span), or a channel of sampled texels
// still in their packed form. Work on shared values is done once; a multiplication by a shared 1 or an addition
// of a shared 0 takes its operand as it is; texels that reach the output unchanged are never unpacked. Where the
// processor has them the operations run eight lanes at a time; slots share lane buffers where their lives do not
// overlap (so that the buffers in use stay in the nearest cache); a program's fwidth is one pass. The operations
// that make the colour's channels are worked out as the colour is packed (sixteen lanes at a time where the
// processor has them), their values never written out.
#include "os/Render_Device.h"
#include "os/Render_Internal.h"
#include "os/Render_BlendWide.h"
#include "os/Render_Shader.h"
#include "os/Render_ShaderJit.h"
#include "os/Render_ShaderMath.h"
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
// The compiler's sixteen-lane intrinsics pass an operand left undefined on purpose, which its own check of
// unset values reports once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#include <x86intrin.h>
#pragma GCC diagnostic pop

namespace rdev {

void Device::SetShaders(const ShaderProgram* vertex, const ShaderProgram* pixel) {
    if (!vertex || !pixel) vertex = pixel = nullptr;
    m_vs = vertex;
    m_ps = pixel;
}

void Device::SetShaderConstants(bool vertex, int reg, const float* values, int registers) {
    if (!values || reg < 0 || registers <= 0 || reg >= kShaderRegisters) return;
    registers = std::min(registers, kShaderRegisters - reg);
    std::memcpy((vertex ? m_vsConst : m_psConst) + reg * 4, values, (size_t)registers * 16);
}

namespace {

constexpr int kLanes = 1024;

// A float made safe to turn into an integer (NaN to lo).
inline float Bound(float v, float lo, float hi) {
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}


// floor(v) as an integer, v held to +-1e9 (NaN to -1e9); written so that the compiler vectorises it.
inline int FloorInt(float v) {
    v = Bound(v, -1e9f, 1e9f);
    int t = (int)v;
    return t - (v < (float)t ? 1 : 0);
}

// FloorInt(in[i] * scale) for the first n lanes (a multiple of four), four at a time (minps/maxps take NaN to
// the low bound).
inline void FloorInts(int n, const float* in, float scale, int* out) {
    const __m128 k = _mm_set1_ps(scale), lo = _mm_set1_ps(-1e9f), hi = _mm_set1_ps(1e9f);
    for (int i = 0; i < n; i += 4) {
        __m128 v = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(in + i), k), hi), lo);
        __m128i t = _mm_cvttps_epi32(v);
        __m128i below = _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t))); // -1 where truncation went up
        _mm_storeu_si128((__m128i*)(out + i), _mm_add_epi32(t, below));
    }
}

struct Stage {
    const Surface* tex = nullptr;
    int tw = 1, th = 1;
    uint32_t addrU = TADDRESS_WRAP, addrV = TADDRESS_WRAP;
    bool linear = false;
};

// A slot's lanes: K_LANES at p; K_SHARED v in every lane; K_AFFINE v + step * lane (values interpolated along a
// span and what adding or scaling them by shared values gives); K_PACKED channel chan of packed texels; K_ROWS
// the two half-batches of quads each interpolated along its row, from v and from v2 by step; K_LATER an operation
// not yet worked out, the batch's record later; K_TABLE the element of a table of chan values at p (at most sixteen)
// each lane's index chooses (an element of a uniform array not yet read out into lanes).
enum : uint8_t { K_LANES, K_SHARED, K_PACKED, K_AFFINE, K_ROWS, K_LATER, K_TABLE };
struct Slot {
    const float* p = nullptr;
    float v = 0, step = 0, v2 = 0;
    uint8_t kind = K_SHARED;
    uint8_t chan = 0;
    uint16_t later = 0;
    const uint32_t* packed = nullptr;
    const int* index = nullptr; // K_TABLE: the lanes' indices
};

// A value as the integer it holds (held to the range of 32-bit words, NaN to 0).
inline int64_t Whole(float v) {
    if (!(v == v)) return 0;
    return (int64_t)Bound(v, -4294967296.0f, 4294967296.0f);
}

inline float Op2(uint8_t op, float a, float b) {
    switch (op) {
    case SHOP_ADD: return a + b;
    case SHOP_SUB: return a - b;
    case SHOP_MUL: return a * b;
    case SHOP_DIV: return a / b;
    case SHOP_MIN: return b < a ? b : a;
    case SHOP_MAX: return a < b ? b : a;
    case SHOP_POW: return ShaderPow(a, b);
    case SHOP_ATAN2: return std::atan2(a, b);
    case SHOP_FMOD: return std::fmod(a, b);
    case SHOP_MODF: return a - b * std::floor(a / b);
    case SHOP_LT: return a < b ? 1.0f : 0.0f;
    case SHOP_LE: return a <= b ? 1.0f : 0.0f;
    case SHOP_GT: return a > b ? 1.0f : 0.0f;
    case SHOP_GE: return a >= b ? 1.0f : 0.0f;
    case SHOP_EQ: return a == b ? 1.0f : 0.0f;
    case SHOP_NE: return a != b ? 1.0f : 0.0f;
    case SHOP_AND: return (a != 0 && b != 0) ? 1.0f : 0.0f;
    case SHOP_OR: return (a != 0 || b != 0) ? 1.0f : 0.0f;
    case SHOP_STEP: return b < a ? 0.0f : 1.0f; // step(edge a, x b)
    case SHOP_BAND: return (float)(int32_t)(Whole(a) & Whole(b));
    case SHOP_BOR: return (float)(int32_t)(Whole(a) | Whole(b));
    case SHOP_BXOR: return (float)(int32_t)(Whole(a) ^ Whole(b));
    case SHOP_SHL: return (float)(int32_t)(uint32_t)((uint64_t)Whole(a) << (Whole(b) & 31));
    case SHOP_SHR: return (float)(Whole(a) >> (Whole(b) & 31));
    default: return 0;
    }
}

inline float Op1(uint8_t op, float a) {
    switch (op) {
    case SHOP_NEG: return -a;
    case SHOP_ABS: return std::fabs(a);
    case SHOP_SIGN: return a > 0 ? 1.0f : a < 0 ? -1.0f : 0.0f;
    case SHOP_FLOOR: return std::floor(a);
    case SHOP_CEIL: return std::ceil(a);
    case SHOP_FRACT: return a - std::floor(a);
    case SHOP_TRUNC: return std::trunc(a);
    case SHOP_ROUND: return std::nearbyint(a);
    case SHOP_SQRT: return std::sqrt(a);
    case SHOP_RSQRT: return 1.0f / std::sqrt(a);
    case SHOP_EXP: return ShaderExp(a);
    case SHOP_LOG: return ShaderLog(a);
    case SHOP_EXP2: return ShaderExp2(a);
    case SHOP_LOG2: return ShaderLog2(a);
    case SHOP_SIN: return ShaderSin(a);
    case SHOP_COS: return ShaderCos(a);
    case SHOP_TAN: return std::tan(a);
    case SHOP_ASIN: return std::asin(a);
    case SHOP_ACOS: return std::acos(a);
    case SHOP_ATAN: return std::atan(a);
    case SHOP_NOT: return a == 0 ? 1.0f : 0.0f;
    case SHOP_SATURATE: return a > 0 ? (a < 1 ? a : 1.0f) : 0.0f;
    default: return a;
    }
}

inline float Op3(uint8_t op, float a, float b, float c) {
    switch (op) {
    case SHOP_MAD: return a * b + c;
    case SHOP_SELECT: return a != 0 ? b : c;
    case SHOP_CLAMP: {
        float t = a < b ? b : a;
        return c < t ? c : t;
    }
    default: return a + (b - a) * c; // SHOP_LERP
    }
}

// Rounding written so that the compiler vectorises it without rounding instructions: values of 2^23 and beyond
// (and NaN, and infinities) are whole already and pass as they are.
inline float TruncF(float v) {
    float t = (float)(int)Bound(v, -8388608.0f, 8388608.0f);
    return std::fabs(v) < 8388608.0f ? t : v;
}
inline float FloorF(float v) {
    float t = TruncF(v);
    return t > v ? t - 1.0f : t;
}

// The library's functions the device has its own forms of, many lanes at a time (os/Render_ShaderMath.h): the
// processor's widest form of each, chosen once.
struct MathRuns {
    ShaderMathRun pow = ShaderMathRunOf(ShaderMathFunction::Pow), exp = ShaderMathRunOf(ShaderMathFunction::Exp),
                  exp2 = ShaderMathRunOf(ShaderMathFunction::Exp2), log = ShaderMathRunOf(ShaderMathFunction::Log),
                  log2 = ShaderMathRunOf(ShaderMathFunction::Log2), sin = ShaderMathRunOf(ShaderMathFunction::Sin),
                  cos = ShaderMathRunOf(ShaderMathFunction::Cos);
};
const MathRuns kMath;

// The loops over the first n lanes; each operation has its own loop so that the compiler turns the common ones into
// vector code.
#define LANES for (int i = 0; i < n; i++)
void Run2(int n, uint8_t op, float* __restrict o, const float* __restrict a, const float* __restrict b) {
    switch (op) {
    case SHOP_ADD: LANES o[i] = a[i] + b[i]; break;
    case SHOP_SUB: LANES o[i] = a[i] - b[i]; break;
    case SHOP_MUL: LANES o[i] = a[i] * b[i]; break;
    case SHOP_DIV: LANES o[i] = a[i] / b[i]; break;
    case SHOP_MIN: LANES o[i] = b[i] < a[i] ? b[i] : a[i]; break;
    case SHOP_MAX: LANES o[i] = a[i] < b[i] ? b[i] : a[i]; break;
    case SHOP_LT: LANES o[i] = a[i] < b[i] ? 1.0f : 0.0f; break;
    case SHOP_GT: LANES o[i] = a[i] > b[i] ? 1.0f : 0.0f; break;
    case SHOP_POW: kMath.pow(n, o, a, b); break;
    default: LANES o[i] = Op2(op, a[i], b[i]); break;
    }
}
void Run1(int n, uint8_t op, float* __restrict o, const float* __restrict a) {
    switch (op) {
    case SHOP_NEG: LANES o[i] = -a[i]; break;
    case SHOP_ABS: LANES o[i] = std::fabs(a[i]); break;
    case SHOP_FLOOR: LANES o[i] = FloorF(a[i]); break;
    case SHOP_FRACT: LANES o[i] = a[i] - FloorF(a[i]); break;
    case SHOP_TRUNC: LANES o[i] = TruncF(a[i]); break;
    case SHOP_SQRT: LANES o[i] = std::sqrt(a[i]); break;
    case SHOP_SATURATE: LANES o[i] = a[i] > 0 ? (a[i] < 1 ? a[i] : 1.0f) : 0.0f; break;
    // The library's functions: the device's own forms of them (above).
    case SHOP_EXP: kMath.exp(n, o, a, nullptr); break;
    case SHOP_LOG: kMath.log(n, o, a, nullptr); break;
    case SHOP_EXP2: kMath.exp2(n, o, a, nullptr); break;
    case SHOP_LOG2: kMath.log2(n, o, a, nullptr); break;
    case SHOP_SIN: kMath.sin(n, o, a, nullptr); break;
    case SHOP_COS: kMath.cos(n, o, a, nullptr); break;
    default: LANES o[i] = Op1(op, a[i]); break;
    }
}
void Run3(int n, uint8_t op, float* __restrict o, const float* __restrict a, const float* __restrict b, const float* __restrict c) {
    switch (op) {
    case SHOP_MAD: LANES o[i] = a[i] * b[i] + c[i]; break;
    case SHOP_SELECT: LANES o[i] = a[i] != 0 ? b[i] : c[i]; break;
    case SHOP_LERP: LANES o[i] = a[i] + (b[i] - a[i]) * c[i]; break;
    case SHOP_CLAMP: LANES {
            float t = a[i] < b[i] ? b[i] : a[i];
            o[i] = c[i] < t ? c[i] : t;
        }
        break;
    default: LANES o[i] = Op3(op, a[i], b[i], c[i]); break;
    }
}

// idx[i] = a[i] held to 0 .. hi (NaN to 0), truncated: the element of a table each lane reads.
__attribute__((target("avx2"))) void IndicesAVX2(int n, const float* a, float hi, int* idx) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(hi);
    for (int i = 0; i < n; i += 8) {
        __m256 v = _mm256_max_ps(_mm256_loadu_ps(a + i), zero); // maxps gives its second operand for NaN
        _mm256_storeu_si256((__m256i*)(idx + i), _mm256_cvttps_epi32(_mm256_min_ps(v, top)));
    }
}
// o[i] = table[idx[i]], eight lanes at a time.
__attribute__((target("avx2"))) void GatherAVX2(int lanes, const int* idx, const float* table, int n, float* o) {
    if (n <= 16) {
        // Sixteen elements or fewer: two permutations of eight held in registers, chosen between by the index.
        const __m256 t0 = _mm256_loadu_ps(table), t1 = _mm256_loadu_ps(table + 8);
        const __m256i seven = _mm256_set1_epi32(7);
        for (int i = 0; i < lanes; i += 8) {
            __m256i k = _mm256_loadu_si256((const __m256i*)(idx + i));
            __m256 lo = _mm256_permutevar8x32_ps(t0, k), up = _mm256_permutevar8x32_ps(t1, k);
            __m256 second = _mm256_castsi256_ps(_mm256_cmpgt_epi32(k, seven));
            _mm256_storeu_ps(o + i, _mm256_blendv_ps(lo, up, second));
        }
        return;
    }
    for (int i = 0; i < lanes; i += 8)
        _mm256_storeu_ps(o + i, _mm256_i32gather_ps(table, _mm256_loadu_si256((const __m256i*)(idx + i)), 4));
}

// An operand of an operation four lanes at a time: its lanes, or one value every lane shares (taken as it is,
// never spread over a batch of lanes first).
struct Arg {
    const float* p = nullptr;
    __m128 v = _mm_setzero_ps();
    bool shared = false;
};
template <bool S> inline __m128 Load(const Arg& a, int i) { return S ? a.v : _mm_loadu_ps(a.p + i); }

template <bool SA, bool SB, class F> void Map2T(int n, float* o, const Arg& a, const Arg& b, F f) {
    for (int i = 0; i < n; i += 4) _mm_storeu_ps(o + i, f(Load<SA>(a, i), Load<SB>(b, i)));
}
template <class F> void Map2(int n, float* o, const Arg& a, const Arg& b, F f) {
    if (a.shared) Map2T<true, false>(n, o, a, b, f);
    else if (b.shared) Map2T<false, true>(n, o, a, b, f);
    else Map2T<false, false>(n, o, a, b, f);
}
template <bool SA, bool SB, bool SC, class F> void Map3T(int n, float* o, const Arg& a, const Arg& b, const Arg& c, F f) {
    for (int i = 0; i < n; i += 4) _mm_storeu_ps(o + i, f(Load<SA>(a, i), Load<SB>(b, i), Load<SC>(c, i)));
}
template <class F> void Map3(int n, float* o, const Arg& a, const Arg& b, const Arg& c, F f) {
    switch ((a.shared ? 4 : 0) | (b.shared ? 2 : 0) | (c.shared ? 1 : 0)) {
    case 0: Map3T<false, false, false>(n, o, a, b, c, f); break;
    case 1: Map3T<false, false, true>(n, o, a, b, c, f); break;
    case 2: Map3T<false, true, false>(n, o, a, b, c, f); break;
    case 3: Map3T<false, true, true>(n, o, a, b, c, f); break;
    case 4: Map3T<true, false, false>(n, o, a, b, c, f); break;
    case 5: Map3T<true, false, true>(n, o, a, b, c, f); break;
    default: Map3T<true, true, false>(n, o, a, b, c, f); break; // all three shared is worked out once, not here
    }
}
template <class F> void Map1(int n, float* o, const float* a, F f) {
    for (int i = 0; i < n; i += 4) _mm_storeu_ps(o + i, f(_mm_loadu_ps(a + i)));
}

// The lane operations of Op1, Op2 and Op3 four lanes at a time, giving the same values (NaN included).
inline __m128 Ones(__m128 mask) { return _mm_and_ps(mask, _mm_set1_ps(1.0f)); }
inline __m128 Pick(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
inline __m128 TruncV(__m128 v) {
    const __m128 big = _mm_set1_ps(8388608.0f);
    __m128 bounded = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-8388608.0f)), big);
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(bounded));
    __m128 small = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), big); // false for NaN
    return Pick(small, t, v);
}
inline __m128 FloorV(__m128 v) {
    __m128 t = TruncV(v);
    return Pick(_mm_cmpgt_ps(t, v), _mm_sub_ps(t, _mm_set1_ps(1.0f)), t);
}

// d = op(a, b) over the lanes when the operation has a vector form: false when it has none.
bool Vector2(int n, uint8_t op, float* o, const Arg& A, const Arg& B) {
    switch (op) {
    case SHOP_ADD: Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_add_ps(a, b); }); return true;
    case SHOP_SUB: Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); }); return true;
    case SHOP_MUL: Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); }); return true;
    case SHOP_DIV: Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_div_ps(a, b); }); return true;
    // minps and maxps give their second operand unless the first is strictly below (above) it
    case SHOP_MIN: Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_min_ps(b, a); }); return true;
    case SHOP_MAX: Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_max_ps(b, a); }); return true;
    case SHOP_LT: Map2(n, o, A, B, [](__m128 a, __m128 b) { return Ones(_mm_cmplt_ps(a, b)); }); return true;
    case SHOP_LE: Map2(n, o, A, B, [](__m128 a, __m128 b) { return Ones(_mm_cmple_ps(a, b)); }); return true;
    case SHOP_GT: Map2(n, o, A, B, [](__m128 a, __m128 b) { return Ones(_mm_cmpgt_ps(a, b)); }); return true;
    case SHOP_GE: Map2(n, o, A, B, [](__m128 a, __m128 b) { return Ones(_mm_cmpge_ps(a, b)); }); return true;
    case SHOP_EQ: Map2(n, o, A, B, [](__m128 a, __m128 b) { return Ones(_mm_cmpeq_ps(a, b)); }); return true;
    case SHOP_NE: Map2(n, o, A, B, [](__m128 a, __m128 b) { return Ones(_mm_cmpneq_ps(a, b)); }); return true;
    case SHOP_AND:
        Map2(n, o, A, B, [](__m128 a, __m128 b) {
            const __m128 z = _mm_setzero_ps();
            return Ones(_mm_and_ps(_mm_cmpneq_ps(a, z), _mm_cmpneq_ps(b, z)));
        });
        return true;
    case SHOP_OR:
        Map2(n, o, A, B, [](__m128 a, __m128 b) {
            const __m128 z = _mm_setzero_ps();
            return Ones(_mm_or_ps(_mm_cmpneq_ps(a, z), _mm_cmpneq_ps(b, z)));
        });
        return true;
    case SHOP_STEP:
        Map2(n, o, A, B, [](__m128 a, __m128 b) { return _mm_andnot_ps(_mm_cmplt_ps(b, a), _mm_set1_ps(1.0f)); });
        return true;
    default: return false;
    }
}
bool Vector1(int n, uint8_t op, float* o, const float* A) {
    switch (op) {
    case SHOP_NEG: Map1(n, o, A, [](__m128 a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }); return true;
    case SHOP_ABS: Map1(n, o, A, [](__m128 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }); return true;
    case SHOP_FLOOR: Map1(n, o, A, [](__m128 a) { return FloorV(a); }); return true;
    case SHOP_FRACT: Map1(n, o, A, [](__m128 a) { return _mm_sub_ps(a, FloorV(a)); }); return true;
    case SHOP_TRUNC: Map1(n, o, A, [](__m128 a) { return TruncV(a); }); return true;
    case SHOP_SQRT: Map1(n, o, A, [](__m128 a) { return _mm_sqrt_ps(a); }); return true;
    case SHOP_NOT: Map1(n, o, A, [](__m128 a) { return Ones(_mm_cmpeq_ps(a, _mm_setzero_ps())); }); return true;
    case SHOP_SATURATE:
        Map1(n, o, A, [](__m128 a) { return _mm_min_ps(_mm_max_ps(a, _mm_setzero_ps()), _mm_set1_ps(1.0f)); });
        return true;
    default: return false;
    }
}
bool Vector3(int n, uint8_t op, float* o, const Arg& A, const Arg& B, const Arg& C) {
    switch (op) {
    case SHOP_MAD: Map3(n, o, A, B, C, [](__m128 a, __m128 b, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }); return true;
    case SHOP_SELECT:
        Map3(n, o, A, B, C, [](__m128 a, __m128 b, __m128 c) { return Pick(_mm_cmpneq_ps(a, _mm_setzero_ps()), b, c); });
        return true;
    case SHOP_CLAMP:
        Map3(n, o, A, B, C, [](__m128 a, __m128 b, __m128 c) { return _mm_min_ps(c, _mm_max_ps(b, a)); });
        return true;
    case SHOP_LERP:
        Map3(n, o, A, B, C, [](__m128 a, __m128 b, __m128 c) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), c)); });
        return true;
    default: return false;
    }
}

// The same operations eight lanes at a time where the processor has the wider vectors (each lane the same
// single-precision steps as above, so the values are the same). Operands are taken as in Map2 and Map3: a
// shared value stays one value.
#define WIDE __attribute__((target("avx2")))
// Where each channel (red, green, blue, alpha) lies in a packed colour: its shift.
constexpr int kChannelShift[4] = {16, 8, 0, 24};
// A byte shuffle laying each packed channel's texel byte (at texelShift[k] in the texel) where the colour keeps that
// channel, for `lanes` texels of four bytes; every other byte of the colour 0.
inline void TexelByteShuffle(uint8_t* control, int lanes, const uint32_t* const* packed, const int* texelShift) {
    for (int j = 0; j < 4 * lanes; j++) control[j] = 0x80;
    for (int k = 0; k < 4; k++)
        if (packed[k])
            for (int d = 0; d < lanes; d++) control[4 * d + kChannelShift[k] / 8] = (uint8_t)(4 * (d & 3) + texelShift[k] / 8);
}
const bool kWide = __builtin_cpu_supports("avx2");
// An operand: lanes (kind 0), one shared value (1), or a channel of packed texels (2) turned into values of
// 0 .. 1 as it is read (as Exec::Lanes would turn it, without writing the values out first).
struct Arg8 {
    const float* p = nullptr;
    const uint32_t* t = nullptr;
    float v = 0;
    int sh = 0;
    int kind = 0;
};
template <int K> WIDE inline __m256 Load8(const Arg8& a, int i) {
    if (K == 1) return _mm256_set1_ps(a.v);
    if (K == 2) {
        __m256i b = _mm256_srl_epi32(_mm256_loadu_si256((const __m256i*)(a.t + i)), _mm_cvtsi32_si128(a.sh));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(b, _mm256_set1_epi32(255))), _mm256_set1_ps(1.0f / 255.0f));
    }
    return _mm256_loadu_ps(a.p + i);
}
// The group of eight from lane i where fewer than eight live lanes are left: packed texels are read in the live
// lanes only (texels taken in place from a texture row may end with them).
template <int K> WIDE inline __m256 Load8Tail(const Arg8& a, int i, int live) {
    if (K != 2) return Load8<K>(a, i);
    uint32_t copy[8] = {};
    for (int j = i; j < live && j < i + 8; j++) copy[j - i] = a.t[j];
    Arg8 c = a;
    c.t = copy;
    return Load8<2>(c, 0);
}
// Where the results of a group of eight go: into lanes (Store8), or laid as one channel's bytes into packed colours
// (Pack8: held to 0 .. 1, maxps taking NaN to 0, scaled and rounded, as the packing of lanes does).
struct Store8 {
    float* o;
    WIDE void operator()(int i, __m256 v) const { _mm256_storeu_ps(o + i, v); }
};
struct Pack8 {
    uint32_t* frags;
    __m256i fixed; // the words of the first channel laid (the shared channels in place)
    __m128i to;    // where the channel's byte goes
    bool first;
    WIDE void operator()(int i, __m256 v) const {
        v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
        __m256i b = _mm256_sll_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f))), to);
        __m256i w = first ? fixed : _mm256_loadu_si256((const __m256i*)(frags + i));
        _mm256_storeu_si256((__m256i*)(frags + i), _mm256_or_si256(w, b));
    }
};
// Or made the element of a table each lane reads, as IndicesAVX2 makes it from lanes: held to 0 .. hi (maxps
// taking NaN to 0) and truncated.
struct Index8 {
    int* idx;
    float hi;
    WIDE void operator()(int i, __m256 v) const {
        v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(hi));
        _mm256_storeu_si256((__m256i*)(idx + i), _mm256_cvttps_epi32(v));
    }
};
// n is a multiple of eight at least live.
template <int KA, int KB, class F, class S> WIDE void Map2W(int n, int live, const S& to, const Arg8& A, const Arg8& B) {
    const F f;
    // Copies of their own, held in registers (the stores made may alias anything in memory).
    const S o = to;
    const Arg8 a = A, b = B;
    const int whole = KA == 2 || KB == 2 ? live & ~7 : n;
    int i = 0;
    for (; i < whole; i += 8) o(i, f(Load8<KA>(a, i), Load8<KB>(b, i)));
    for (; i < n; i += 8) o(i, f(Load8Tail<KA>(a, i, live), Load8Tail<KB>(b, i, live)));
}
template <class F, class S> WIDE void Map2W(int n, int live, const S& o, const Arg8& a, const Arg8& b) {
    switch (a.kind * 3 + b.kind) {
    case 0: Map2W<0, 0, F>(n, live, o, a, b); break;
    case 1: Map2W<0, 1, F>(n, live, o, a, b); break;
    case 2: Map2W<0, 2, F>(n, live, o, a, b); break;
    case 3: Map2W<1, 0, F>(n, live, o, a, b); break;
    case 5: Map2W<1, 2, F>(n, live, o, a, b); break;
    case 6: Map2W<2, 0, F>(n, live, o, a, b); break;
    case 7: Map2W<2, 1, F>(n, live, o, a, b); break;
    case 8: Map2W<2, 2, F>(n, live, o, a, b); break;
    default: break; // both shared is worked out once, not here
    }
}
template <int KA, int KB, int KC, class F, class S>
WIDE void Map3W(int n, int live, const S& to, const Arg8& A, const Arg8& B, const Arg8& C) {
    const F f;
    const S o = to; // held in registers, as in Map2W
    const Arg8 a = A, b = B, c = C;
    const int whole = KA == 2 || KB == 2 || KC == 2 ? live & ~7 : n;
    int i = 0;
    for (; i < whole; i += 8) o(i, f(Load8<KA>(a, i), Load8<KB>(b, i), Load8<KC>(c, i)));
    for (; i < n; i += 8) o(i, f(Load8Tail<KA>(a, i, live), Load8Tail<KB>(b, i, live), Load8Tail<KC>(c, i, live)));
}
template <int KA, int KB, class F, class S> WIDE void Map3W(int n, int live, const S& o, const Arg8& a, const Arg8& b, const Arg8& c) {
    switch (c.kind) {
    case 0: Map3W<KA, KB, 0, F>(n, live, o, a, b, c); break;
    case 1: Map3W<KA, KB, 1, F>(n, live, o, a, b, c); break;
    default: Map3W<KA, KB, 2, F>(n, live, o, a, b, c); break;
    }
}
template <int KA, class F, class S> WIDE void Map3W(int n, int live, const S& o, const Arg8& a, const Arg8& b, const Arg8& c) {
    switch (b.kind) {
    case 0: Map3W<KA, 0, F>(n, live, o, a, b, c); break;
    case 1: Map3W<KA, 1, F>(n, live, o, a, b, c); break;
    default: Map3W<KA, 2, F>(n, live, o, a, b, c); break;
    }
}
template <class F, class S> WIDE void Map3W(int n, int live, const S& o, const Arg8& a, const Arg8& b, const Arg8& c) {
    switch (a.kind) {
    case 0: Map3W<0, F>(n, live, o, a, b, c); break;
    case 1: Map3W<1, F>(n, live, o, a, b, c); break;
    default: Map3W<2, F>(n, live, o, a, b, c); break;
    }
}
template <class F> WIDE void Map1W(int n, float* o, const float* a) {
    const F f;
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(o + i, f(_mm256_loadu_ps(a + i)));
    if (i < n) _mm_storeu_ps(o + i, _mm256_castps256_ps128(f(_mm256_castps128_ps256(_mm_loadu_ps(a + i)))));
}
#define OP8(name, args, body) \
    struct name { \
        WIDE __m256 operator() args const { body } \
    };
OP8(Add8, (__m256 a, __m256 b), return _mm256_add_ps(a, b);)
OP8(Sub8, (__m256 a, __m256 b), return _mm256_sub_ps(a, b);)
OP8(Mul8, (__m256 a, __m256 b), return _mm256_mul_ps(a, b);)
OP8(Div8, (__m256 a, __m256 b), return _mm256_div_ps(a, b);)
OP8(Min8, (__m256 a, __m256 b), return _mm256_min_ps(b, a);)
OP8(Max8, (__m256 a, __m256 b), return _mm256_max_ps(b, a);)
OP8(Lt8, (__m256 a, __m256 b), return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_LT_OS), _mm256_set1_ps(1.0f));)
OP8(Gt8, (__m256 a, __m256 b), return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_GT_OS), _mm256_set1_ps(1.0f));)
// Comparisons and logic give 1 or 0; a NaN compares unequal to everything, 0 included.
OP8(Le8, (__m256 a, __m256 b), return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_LE_OS), _mm256_set1_ps(1.0f));)
OP8(Ge8, (__m256 a, __m256 b), return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_GE_OS), _mm256_set1_ps(1.0f));)
OP8(Eq8, (__m256 a, __m256 b), return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ), _mm256_set1_ps(1.0f));)
OP8(Ne8, (__m256 a, __m256 b), return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_NEQ_UQ), _mm256_set1_ps(1.0f));)
OP8(And8, (__m256 a, __m256 b), {
    const __m256 z = _mm256_setzero_ps();
    return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(a, z, _CMP_NEQ_UQ), _mm256_cmp_ps(b, z, _CMP_NEQ_UQ)), _mm256_set1_ps(1.0f));
})
OP8(Or8, (__m256 a, __m256 b), {
    const __m256 z = _mm256_setzero_ps();
    return _mm256_and_ps(_mm256_or_ps(_mm256_cmp_ps(a, z, _CMP_NEQ_UQ), _mm256_cmp_ps(b, z, _CMP_NEQ_UQ)), _mm256_set1_ps(1.0f));
})
OP8(Step8, (__m256 a, __m256 b), return _mm256_andnot_ps(_mm256_cmp_ps(b, a, _CMP_LT_OS), _mm256_set1_ps(1.0f));)
OP8(Sign8, (__m256 a), {
    const __m256 z = _mm256_setzero_ps();
    return _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(a, z, _CMP_GT_OS), _mm256_set1_ps(1.0f)),
                        _mm256_and_ps(_mm256_cmp_ps(a, z, _CMP_LT_OS), _mm256_set1_ps(-1.0f)));
})
OP8(Not8, (__m256 a), return _mm256_and_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_EQ_OQ), _mm256_set1_ps(1.0f));)
OP8(Sqrt8, (__m256 a), return _mm256_sqrt_ps(a);)
OP8(Rsqrt8, (__m256 a), return _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(a));)
OP8(Ceil8, (__m256 a), return _mm256_ceil_ps(a);)
OP8(Round8, (__m256 a), return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);)
OP8(Neg8, (__m256 a), return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));)
OP8(Abs8, (__m256 a), return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);)
OP8(Saturate8, (__m256 a), return _mm256_min_ps(_mm256_max_ps(a, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));)
OP8(Trunc8, (__m256 a), {
    const __m256 big = _mm256_set1_ps(8388608.0f);
    __m256 bounded = _mm256_min_ps(_mm256_max_ps(a, _mm256_set1_ps(-8388608.0f)), big);
    __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(bounded));
    __m256 small = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a), big, _CMP_LT_OQ); // false for NaN
    return _mm256_blendv_ps(a, t, small);
})
OP8(Floor8, (__m256 a), {
    __m256 t = Trunc8()(a);
    return _mm256_blendv_ps(t, _mm256_sub_ps(t, _mm256_set1_ps(1.0f)), _mm256_cmp_ps(t, a, _CMP_GT_OQ));
})
OP8(Fract8, (__m256 a), return _mm256_sub_ps(a, Floor8()(a));)
OP8(Mad8, (__m256 a, __m256 b, __m256 c), return _mm256_add_ps(_mm256_mul_ps(a, b), c);)
OP8(Select8, (__m256 a, __m256 b, __m256 c), return _mm256_blendv_ps(c, b, _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_NEQ_UQ));)
OP8(Clamp8, (__m256 a, __m256 b, __m256 c), return _mm256_min_ps(c, _mm256_max_ps(b, a));)
OP8(Lerp8, (__m256 a, __m256 b, __m256 c), return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), c));)
#undef OP8

template <class S> WIDE bool Vector2W(int n, int live, uint8_t op, const S& o, const Arg8& A, const Arg8& B) {
    switch (op) {
    case SHOP_ADD: Map2W<Add8>(n, live, o, A, B); return true;
    case SHOP_SUB: Map2W<Sub8>(n, live, o, A, B); return true;
    case SHOP_MUL: Map2W<Mul8>(n, live, o, A, B); return true;
    case SHOP_DIV: Map2W<Div8>(n, live, o, A, B); return true;
    case SHOP_MIN: Map2W<Min8>(n, live, o, A, B); return true;
    case SHOP_MAX: Map2W<Max8>(n, live, o, A, B); return true;
    case SHOP_LT: Map2W<Lt8>(n, live, o, A, B); return true;
    case SHOP_GT: Map2W<Gt8>(n, live, o, A, B); return true;
    case SHOP_LE: Map2W<Le8>(n, live, o, A, B); return true;
    case SHOP_GE: Map2W<Ge8>(n, live, o, A, B); return true;
    case SHOP_EQ: Map2W<Eq8>(n, live, o, A, B); return true;
    case SHOP_NE: Map2W<Ne8>(n, live, o, A, B); return true;
    case SHOP_AND: Map2W<And8>(n, live, o, A, B); return true;
    case SHOP_OR: Map2W<Or8>(n, live, o, A, B); return true;
    case SHOP_STEP: Map2W<Step8>(n, live, o, A, B); return true;
    default: return false;
    }
}
WIDE bool Vector1W(int n, uint8_t op, float* o, const float* A) {
    switch (op) {
    case SHOP_NEG: Map1W<Neg8>(n, o, A); return true;
    case SHOP_ABS: Map1W<Abs8>(n, o, A); return true;
    case SHOP_FLOOR: Map1W<Floor8>(n, o, A); return true;
    case SHOP_FRACT: Map1W<Fract8>(n, o, A); return true;
    case SHOP_TRUNC: Map1W<Trunc8>(n, o, A); return true;
    case SHOP_SATURATE: Map1W<Saturate8>(n, o, A); return true;
    case SHOP_SIGN: Map1W<Sign8>(n, o, A); return true;
    case SHOP_NOT: Map1W<Not8>(n, o, A); return true;
    case SHOP_SQRT: Map1W<Sqrt8>(n, o, A); return true;
    case SHOP_RSQRT: Map1W<Rsqrt8>(n, o, A); return true;
    case SHOP_CEIL: Map1W<Ceil8>(n, o, A); return true;
    case SHOP_ROUND: Map1W<Round8>(n, o, A); return true;
    default: return false;
    }
}
template <class S> WIDE bool Vector3W(int n, int live, uint8_t op, const S& o, const Arg8& A, const Arg8& B, const Arg8& C) {
    switch (op) {
    case SHOP_MAD: Map3W<Mad8>(n, live, o, A, B, C); return true;
    case SHOP_SELECT: Map3W<Select8>(n, live, o, A, B, C); return true;
    case SHOP_CLAMP: Map3W<Clamp8>(n, live, o, A, B, C); return true;
    case SHOP_LERP: Map3W<Lerp8>(n, live, o, A, B, C); return true;
    default: return false;
    }
}

// The operations of two and three operands that have the forms above.
bool Wide2(uint8_t op) {
    return op == SHOP_ADD || op == SHOP_SUB || op == SHOP_MUL || op == SHOP_DIV || op == SHOP_MIN || op == SHOP_MAX ||
           op == SHOP_LT || op == SHOP_GT;
}
bool Wide3(uint8_t op) { return op == SHOP_MAD || op == SHOP_SELECT || op == SHOP_CLAMP || op == SHOP_LERP; }

// An operation of the forms above whose result is worked out only where it is read: as a channel of the colour is
// packed (its lanes are then never written out), or into its lanes at out when anything else reads it. Its
// operands are taken as they stood when it was met.
struct Later {
    uint8_t op = 0, operands = 0;
    bool done = false;
    Arg8 a, b, c;
    float* out = nullptr;
};
template <class S> WIDE void Settle(const Later& L, int n, int live, const S& o) {
    if (L.operands == 2) Vector2W(n, live, L.op, o, L.a, L.b);
    else Vector3W(n, live, L.op, o, L.a, L.b, L.c);
}

// A colour whose four channels are each an operation still to be worked out, all four one operation whose operands
// are of the same kinds (a lerp of a texel's channels towards a colour, a texel times a colour, a sum): worked out and
// packed in one pass, each channel as Pack8 packs it; sixteen lanes at a time where the processor has them (then
// eight for what is left). Each pass does lanes from .. n (a multiple of eight at least live) and says how far it
// got.
WIDE inline __m256i Byte8(__m256 v) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}
template <class F> struct TwoOf {
    static constexpr bool kTwo = true; // an operation of two operands: the third is not read
    WIDE __m256 operator()(__m256 a, __m256 b, __m256) const { return F()(a, b); }
};
template <int KA, int KB, int KC, class F> struct Pack4By8 {
    WIDE static int Run(int from, int n, int live, const Later* const* L, uint32_t* frags) {
        const F f;
        const Arg8 a0 = L[0]->a, a1 = L[1]->a, a2 = L[2]->a, a3 = L[3]->a;
        const Arg8 b0 = L[0]->b, b1 = L[1]->b, b2 = L[2]->b, b3 = L[3]->b;
        const Arg8 c0 = L[0]->c, c1 = L[1]->c, c2 = L[2]->c, c3 = L[3]->c;
        const int whole = KA == 2 || KB == 2 || KC == 2 ? live & ~7 : n;
        int i = from;
        for (; i < whole; i += 8) {
            __m256i w = _mm256_or_si256(_mm256_slli_epi32(Byte8(f(Load8<KA>(a0, i), Load8<KB>(b0, i), Load8<KC>(c0, i))), 16),
                                        _mm256_slli_epi32(Byte8(f(Load8<KA>(a1, i), Load8<KB>(b1, i), Load8<KC>(c1, i))), 8));
            w = _mm256_or_si256(w, Byte8(f(Load8<KA>(a2, i), Load8<KB>(b2, i), Load8<KC>(c2, i))));
            w = _mm256_or_si256(w, _mm256_slli_epi32(Byte8(f(Load8<KA>(a3, i), Load8<KB>(b3, i), Load8<KC>(c3, i))), 24));
            _mm256_storeu_si256((__m256i*)(frags + i), w);
        }
        for (; i < n; i += 8) {
            __m256i w = _mm256_or_si256(
                _mm256_slli_epi32(Byte8(f(Load8Tail<KA>(a0, i, live), Load8Tail<KB>(b0, i, live), Load8Tail<KC>(c0, i, live))), 16),
                _mm256_slli_epi32(Byte8(f(Load8Tail<KA>(a1, i, live), Load8Tail<KB>(b1, i, live), Load8Tail<KC>(c1, i, live))), 8));
            w = _mm256_or_si256(w, Byte8(f(Load8Tail<KA>(a2, i, live), Load8Tail<KB>(b2, i, live), Load8Tail<KC>(c2, i, live))));
            w = _mm256_or_si256(
                w, _mm256_slli_epi32(Byte8(f(Load8Tail<KA>(a3, i, live), Load8Tail<KB>(b3, i, live), Load8Tail<KC>(c3, i, live))), 24));
            _mm256_storeu_si256((__m256i*)(frags + i), w);
        }
        return n;
    }
};

// The same sixteen lanes at a time. Multiplications and additions are written with their rounding named, so that
// the compiler never makes one of each a fused multiply-add (the processors with these vectors have one), which
// would round once where the steps above round twice.
// TESSARA_SHADER_LANES=8 keeps to the eight-lane steps on such a processor (as the code maker then keeps to eight
// lanes a group), so that those are run and tested there too.
#define WIDER __attribute__((target("avx512f,avx512bw")))
const bool kWider = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && !ShaderEightLanesAsked();
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
WIDER inline __m512 Add16(__m512 a, __m512 b) { return _mm512_add_round_ps(a, b, kNearest); }
WIDER inline __m512 Sub16(__m512 a, __m512 b) { return _mm512_sub_round_ps(a, b, kNearest); }
WIDER inline __m512 Mul16(__m512 a, __m512 b) { return _mm512_mul_round_ps(a, b, kNearest); }
template <int K> WIDER inline __m512 Load16(const Arg8& a, int i) {
    if (K == 1) return _mm512_set1_ps(a.v);
    if (K == 2) {
        __m512i b = _mm512_srl_epi32(_mm512_loadu_si512((const void*)(a.t + i)), _mm_cvtsi32_si128(a.sh));
        return Mul16(_mm512_cvtepi32_ps(_mm512_and_si512(b, _mm512_set1_epi32(255))), _mm512_set1_ps(1.0f / 255.0f));
    }
    return _mm512_loadu_ps(a.p + i);
}
WIDER inline __m512i Byte16(__m512 v) {
    v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    return _mm512_cvttps_epi32(Add16(Mul16(v, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
}
struct Lerp16 {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512 c) const { return Add16(a, Mul16(Sub16(b, a), c)); }
};
struct MulOf16 {
    static constexpr bool kTwo = true;
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return Mul16(a, b); }
};
struct AddOf16 {
    static constexpr bool kTwo = true;
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return Add16(a, b); }
};
// The common operations of lanes sixteen at a time, each lane the same steps as its eight-lane form (Add8, Clamp8
// ...): lanes 0 .. n (a multiple of eight at least live), the last group under a mask, packed texels read in the
// live lanes only. Their results are stored (Store16) or made indices (Index16, as Index8 makes them).
template <int K> WIDER inline __m512 Load16M(const Arg8& a, int i, __mmask16 lanes, __mmask16 live) {
    if (K == 1) return _mm512_set1_ps(a.v);
    if (K == 2) {
        __m512i b = _mm512_srl_epi32(_mm512_maskz_loadu_epi32(live, a.t + i), _mm_cvtsi32_si128(a.sh));
        return Mul16(_mm512_cvtepi32_ps(_mm512_and_si512(b, _mm512_set1_epi32(255))), _mm512_set1_ps(1.0f / 255.0f));
    }
    return _mm512_maskz_loadu_ps(lanes, a.p + i);
}
inline __mmask16 Below(int n) { return n >= 16 ? (__mmask16)0xFFFF : n <= 0 ? (__mmask16)0 : (__mmask16)((1u << n) - 1); }
struct Store16 {
    float* o;
    WIDER void operator()(int i, __m512 v, __mmask16 m) const { _mm512_mask_storeu_ps(o + i, m, v); }
};
struct Index16 {
    int* idx;
    float hi;
    WIDER void operator()(int i, __m512 v, __mmask16 m) const {
        v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(hi));
        _mm512_mask_storeu_epi32(idx + i, m, _mm512_cvttps_epi32(v));
    }
};
struct AddX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return Add16(a, b); }
};
struct SubX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return Sub16(a, b); }
};
struct MulX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return Mul16(a, b); }
};
struct MinX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return _mm512_min_ps(b, a); }
};
struct MaxX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512) const { return _mm512_max_ps(b, a); }
};
struct MadX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512 c) const { return Add16(Mul16(a, b), c); }
};
struct ClampX {
    WIDER __m512 operator()(__m512 a, __m512 b, __m512 c) const { return _mm512_min_ps(c, _mm512_max_ps(b, a)); }
};
template <int KA, int KB, int KC, class F, class S> WIDER void Map16(int n, int live, const S& to, const Arg8& A, const Arg8& B, const Arg8& C) {
    const F f;
    const S o = to; // copies held in registers, as in Map2W
    const Arg8 a = A, b = B, c = C;
    for (int i = 0; i < n; i += 16) {
        const __mmask16 lanes = Below(n - i), in = Below(live - i);
        o(i, f(Load16M<KA>(a, i, lanes, in), Load16M<KB>(b, i, lanes, in), Load16M<KC>(c, i, lanes, in)), lanes);
    }
}
template <class F, class S, int KA, int KB> WIDER void Map16(int n, int live, const S& o, const Arg8& a, const Arg8& b, const Arg8& c, int operands) {
    if (operands == 2) return Map16<KA, KB, 1, F>(n, live, o, a, b, c);
    switch (c.kind) {
    case 0: return Map16<KA, KB, 0, F>(n, live, o, a, b, c);
    case 1: return Map16<KA, KB, 1, F>(n, live, o, a, b, c);
    default: return Map16<KA, KB, 2, F>(n, live, o, a, b, c);
    }
}
template <class F, class S> WIDER void Map16(int n, int live, const S& o, const Arg8& a, const Arg8& b, const Arg8& c, int operands) {
    switch (a.kind * 3 + b.kind) {
    case 0: return Map16<F, S, 0, 0>(n, live, o, a, b, c, operands);
    case 1: return Map16<F, S, 0, 1>(n, live, o, a, b, c, operands);
    case 2: return Map16<F, S, 0, 2>(n, live, o, a, b, c, operands);
    case 3: return Map16<F, S, 1, 0>(n, live, o, a, b, c, operands);
    case 4: return Map16<F, S, 1, 1>(n, live, o, a, b, c, operands);
    case 5: return Map16<F, S, 1, 2>(n, live, o, a, b, c, operands);
    case 6: return Map16<F, S, 2, 0>(n, live, o, a, b, c, operands);
    case 7: return Map16<F, S, 2, 1>(n, live, o, a, b, c, operands);
    default: return Map16<F, S, 2, 2>(n, live, o, a, b, c, operands);
    }
}
// op of two or three operands sixteen lanes at a time: false for the operations without this form. Two shared
// operands of an operation of two (all three of one of three) are worked out once, never here.
template <class S> WIDER bool Vector16(int n, int live, uint8_t op, const S& o, const Arg8& a, const Arg8& b, const Arg8& c = Arg8{}) {
    switch (op) {
    case SHOP_ADD: Map16<AddX>(n, live, o, a, b, c, 2); return true;
    case SHOP_SUB: Map16<SubX>(n, live, o, a, b, c, 2); return true;
    case SHOP_MUL: Map16<MulX>(n, live, o, a, b, c, 2); return true;
    case SHOP_MIN: Map16<MinX>(n, live, o, a, b, c, 2); return true;
    case SHOP_MAX: Map16<MaxX>(n, live, o, a, b, c, 2); return true;
    case SHOP_MAD: Map16<MadX>(n, live, o, a, b, c, 3); return true;
    case SHOP_CLAMP: Map16<ClampX>(n, live, o, a, b, c, 3); return true;
    case SHOP_LERP: Map16<Lerp16>(n, live, o, a, b, c, 3); return true;
    default: return false;
    }
}

// Four channels' values of sixteen lanes packed into colours as Byte16 packs each: scaled and rounded with the low
// bound left out, the saturating packings taking what is below 0 (and NaN, which the truncation makes the least
// integer) to 0; then each pixel's bytes put in their order.
WIDER inline __m512i Word16(__m512 v) {
    return _mm512_cvttps_epi32(Add16(Mul16(_mm512_min_ps(_mm512_set1_ps(1.0f), v), _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
}
WIDER inline __m512i Colours16(__m512 r, __m512 g, __m512 b, __m512 a) {
    // Within each 128 bits: r0..3 g0..3 b0..3 a0..3 as bytes, then b g r a for each of the four pixels.
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(Word16(r), Word16(g)), _mm512_packus_epi32(Word16(b), Word16(a)));
    return _mm512_shuffle_epi8(bytes, _mm512_set4_epi32(0x0F03070B, 0x0E02060A, 0x0D010509, 0x0C000408));
}
// A lerp of texels' channels towards shared values by a factor of 0 (not NaN) in every lane of a group gives the
// texels' channels as they are (a + (b - a) * 0 is a where b - a is a number, and a texel's byte to 0 .. 1 and
// back is the byte again): the group's colours are the texels' bytes, laid as the channels take them.
template <class F, int KA, int KB, int KC> struct ZeroLerp {
    static constexpr bool kOn = std::is_same_v<F, Lerp16> && KA == 2 && KB == 1 && KC == 0;
};
WIDER inline __m512i TexelBytes16(const Arg8* a, int i) {
    if (a[0].t == a[1].t && a[1].t == a[2].t && a[2].t == a[3].t && a[0].sh == 16 && a[1].sh == 8 && a[2].sh == 0 && a[3].sh == 24)
        return _mm512_loadu_si512((const void*)(a[0].t + i));
    __m512i w = _mm512_setzero_si512();
    for (int k = 0; k < 4; k++) {
        __m512i b = _mm512_and_si512(_mm512_srl_epi32(_mm512_loadu_si512((const void*)(a[k].t + i)), _mm_cvtsi32_si128(a[k].sh)),
                                     _mm512_set1_epi32(255));
        w = _mm512_or_si512(w, _mm512_sll_epi32(b, _mm_cvtsi32_si128(kChannelShift[k])));
    }
    return w;
}
template <int KA, int KB, int KC, class F> struct Pack4By16 {
    WIDER static int Run(int, int n, int live, const Later* const* L, uint32_t* frags) {
        const F f;
        const Arg8 a0 = L[0]->a, a1 = L[1]->a, a2 = L[2]->a, a3 = L[3]->a;
        const Arg8 b0 = L[0]->b, b1 = L[1]->b, b2 = L[2]->b, b3 = L[3]->b;
        const Arg8 c0 = L[0]->c, c1 = L[1]->c, c2 = L[2]->c, c3 = L[3]->c;
        const int end = (KA == 2 || KB == 2 || KC == 2 ? live : n) & ~15;
        bool zero = false; // groups whose factor is 0 may be taken as their texels
        if constexpr (ZeroLerp<F, KA, KB, KC>::kOn)
            zero = c0.p == c1.p && c1.p == c2.p && c2.p == c3.p && std::isfinite(b0.v) && std::isfinite(b1.v) &&
                   std::isfinite(b2.v) && std::isfinite(b3.v);
        const Arg8 a[4] = {a0, a1, a2, a3};
        for (int i = 0; i < end; i += 16) {
            if (zero && !_mm512_cmp_ps_mask(_mm512_loadu_ps(c0.p + i), _mm512_setzero_ps(), _CMP_NEQ_UQ)) {
                _mm512_storeu_si512((void*)(frags + i), TexelBytes16(a, i));
                continue;
            }
            _mm512_storeu_si512((void*)(frags + i), Colours16(f(Load16<KA>(a0, i), Load16<KB>(b0, i), Load16<KC>(c0, i)),
                                                              f(Load16<KA>(a1, i), Load16<KB>(b1, i), Load16<KC>(c1, i)),
                                                              f(Load16<KA>(a2, i), Load16<KB>(b2, i), Load16<KC>(c2, i)),
                                                              f(Load16<KA>(a3, i), Load16<KB>(b3, i), Load16<KC>(c3, i))));
        }
        return end;
    }
};

// Chooses the pass for the kinds of the operands (the third, of an operation of two, is not read: taken as shared).
template <template <int, int, int, class> class P, class F, int KA, int KB>
int Pack4Kinds(int from, int n, int live, const Later* const* L, uint32_t* frags) {
    if constexpr (requires { F::kTwo; }) return P<KA, KB, 1, F>::Run(from, n, live, L, frags);
    else switch (L[0]->c.kind) {
    case 0: return P<KA, KB, 0, F>::Run(from, n, live, L, frags);
    case 1: return P<KA, KB, 1, F>::Run(from, n, live, L, frags);
    default: return P<KA, KB, 2, F>::Run(from, n, live, L, frags);
    }
}
template <template <int, int, int, class> class P, class F>
int Pack4Kinds(int from, int n, int live, const Later* const* L, uint32_t* frags) {
    switch (L[0]->a.kind * 3 + L[0]->b.kind) {
    case 0: return Pack4Kinds<P, F, 0, 0>(from, n, live, L, frags);
    case 1: return Pack4Kinds<P, F, 0, 1>(from, n, live, L, frags);
    case 2: return Pack4Kinds<P, F, 0, 2>(from, n, live, L, frags);
    case 3: return Pack4Kinds<P, F, 1, 0>(from, n, live, L, frags);
    case 4: return Pack4Kinds<P, F, 1, 1>(from, n, live, L, frags);
    case 5: return Pack4Kinds<P, F, 1, 2>(from, n, live, L, frags);
    case 6: return Pack4Kinds<P, F, 2, 0>(from, n, live, L, frags);
    case 7: return Pack4Kinds<P, F, 2, 1>(from, n, live, L, frags);
    default: return Pack4Kinds<P, F, 2, 2>(from, n, live, L, frags);
    }
}
template <class F8, class F16> void Pack4(int n, int live, const Later* const* L, uint32_t* frags, bool quick) {
    const int done = kWider && quick ? Pack4Kinds<Pack4By16, F16>(0, n, live, L, frags) : 0;
    if (done < n) Pack4Kinds<Pack4By8, F8>(done, n, live, L, frags);
}
// False where the four are not alike or of an operation without this form.
// The sixteen-lane form is taken by the quick routes only (quick).
bool Pack4(int n, int live, const Later* const* L, uint32_t* frags, bool quick) {
    for (int k = 1; k < 4; k++)
        if (L[k]->op != L[0]->op || L[k]->operands != L[0]->operands || L[k]->a.kind != L[0]->a.kind ||
            L[k]->b.kind != L[0]->b.kind || (L[0]->operands == 3 && L[k]->c.kind != L[0]->c.kind))
            return false;
    switch (L[0]->op) {
    case SHOP_LERP: Pack4<Lerp8, Lerp16>(n, live, L, frags, quick); return true;
    case SHOP_MUL: Pack4<TwoOf<Mul8>, MulOf16>(n, live, L, frags, quick); return true;
    case SHOP_ADD: Pack4<TwoOf<Add8>, AddOf16>(n, live, L, frags, quick); return true;
    default: return false;
    }
}

// The bytes of channel sh of n packed texels as values of 0 .. 1.
WIDE void UnpackW(int n, const uint32_t* t, int sh, float* o) {
    const __m256i mask = _mm256_set1_epi32(255);
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    const __m128i shift = _mm_cvtsi32_si128(sh);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i b = _mm256_and_si256(_mm256_srl_epi32(_mm256_loadu_si256((const __m256i*)(t + i)), shift), mask);
        _mm256_storeu_ps(o + i, _mm256_mul_ps(_mm256_cvtepi32_ps(b), k));
    }
    for (; i < n; i++) o[i] = (float)((t[i] >> sh) & 255) * (1.0f / 255.0f);
}

// out[i] = texels[rows[i] * pitch + cols[i]] for the first n lanes (a multiple of eight; rows null: row 0), eight
// at a time.
WIDE void TexelsW(int n, const uint32_t* texels, int pitch, const int* rows, const int* cols, uint32_t* out) {
    const __m256i p = _mm256_set1_epi32(pitch);
    for (int i = 0; i < n; i += 8) {
        __m256i at = _mm256_loadu_si256((const __m256i*)(cols + i));
        if (rows) at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256((const __m256i*)(rows + i)), p), at);
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_i32gather_epi32((const int*)texels, at, 4));
    }
}

// Eight lanes' texels a, b (along the row) and c, d (the next row's) filtered by the weights fx and fy (0 .. 255) of
// b and d across and of c and d down, in 256ths: each channel ((a * wx + b * fx) * wy + (c * wx + d * fx) * fy +
// 32768) >> 16, wx = 256 - fx and wy = 256 - fy. The products are paired into 16-bit multiply-adds: a lane's
// channels laid out as (a, b) and (c, d) pairs of 16-bit halves, a 32-bit part each, multiplied by (wx, fx); the
// sums (0 .. 65280) moved down by 32768 to fit a signed half, paired as (top, bottom) and multiplied by (wy, fy),
// the 32768 * 256 taken off by the move added back. Unpacking, shuffles and packing stay within each 16 bytes, so
// that packing puts the channels back where they were read from.
WIDE inline __m256i FilterW(__m256i a, __m256i b, __m256i c, __m256i d, __m256i fx, __m256i fy) {
    const __m256i zero = _mm256_setzero_si256(), k256 = _mm256_set1_epi32(256);
    const __m256i across = _mm256_or_si256(_mm256_sub_epi32(k256, fx), _mm256_slli_epi32(fx, 16));
    const __m256i down = _mm256_or_si256(_mm256_sub_epi32(k256, fy), _mm256_slli_epi32(fy, 16));
    const __m256i ab[2] = {_mm256_unpacklo_epi8(a, b), _mm256_unpackhi_epi8(a, b)};
    const __m256i cd[2] = {_mm256_unpacklo_epi8(c, d), _mm256_unpackhi_epi8(c, d)};
    const __m256i move = _mm256_set1_epi32((int)0x80008000u), back = _mm256_set1_epi32(32768 * 256 + 32768);
    __m256i sums[4];
    for (int k = 0; k < 4; k++) {
        // The k-th texel of each four lanes: its channels' pairs, and its lane's weights in each channel's part.
        const __m256i pab = (k & 1) ? _mm256_unpackhi_epi8(ab[k >> 1], zero) : _mm256_unpacklo_epi8(ab[k >> 1], zero);
        const __m256i pcd = (k & 1) ? _mm256_unpackhi_epi8(cd[k >> 1], zero) : _mm256_unpacklo_epi8(cd[k >> 1], zero);
        __m256i wa, wd;
        switch (k) {
        case 0: wa = _mm256_shuffle_epi32(across, 0x00), wd = _mm256_shuffle_epi32(down, 0x00); break;
        case 1: wa = _mm256_shuffle_epi32(across, 0x55), wd = _mm256_shuffle_epi32(down, 0x55); break;
        case 2: wa = _mm256_shuffle_epi32(across, 0xAA), wd = _mm256_shuffle_epi32(down, 0xAA); break;
        default: wa = _mm256_shuffle_epi32(across, 0xFF), wd = _mm256_shuffle_epi32(down, 0xFF); break;
        }
        const __m256i top = _mm256_madd_epi16(pab, wa), bottom = _mm256_madd_epi16(pcd, wa);
        const __m256i paired = _mm256_xor_si256(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)), move);
        sums[k] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(paired, wd), back), 16);
    }
    return _mm256_packus_epi16(_mm256_packus_epi32(sums[0], sums[1]), _mm256_packus_epi32(sums[2], sums[3]));
}

// Texels filtered between their four nearest, as the one-lane form in Exec::Sample works them out, eight lanes at a
// time: groups of eight lanes from lane 0 up to n whose four texels all lie inside the texture (no addressing
// needed); done[g] says whether group g was, the others are left to the caller.
WIDE void BilinearW(const Surface* T, int tw, int th, const float* u, const float* v, int n, uint32_t* out, uint8_t* done) {
    const __m256 ktw = _mm256_set1_ps((float)tw), kth = _mm256_set1_ps((float)th), half = _mm256_set1_ps(0.5f);
    const __m256 lo = _mm256_set1_ps(-1e9f), hi = _mm256_set1_ps(1e9f), k256 = _mm256_set1_ps(256.0f);
    const __m256i k255 = _mm256_set1_epi32(255);
    const __m256i xmax = _mm256_set1_epi32(tw - 2), ymax = _mm256_set1_epi32(th - 2), zero = _mm256_setzero_si256();
    const __m256i pitch = _mm256_set1_epi32(T->pitch), step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const int* base = (const int*)T->pixels;
    const int* right = base + 1;
    const int* below = base + T->pitch;
    const int* across = below + 1;
    for (int i = 0, g = 0; i < n; i += 8, g++) {
        // Bound(u * size - 0.5, -1e9, 1e9): maxps takes NaN to the low bound.
        __m256 fu = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(u + i), ktw), half), lo), hi);
        __m256 fv = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(v + i), kth), half), lo), hi);
        __m256 flu = _mm256_floor_ps(fu), flv = _mm256_floor_ps(fv);
        __m256i x0 = _mm256_cvttps_epi32(flu), y0 = _mm256_cvttps_epi32(flv);
        __m256i outside = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, x0), _mm256_cmpgt_epi32(x0, xmax)),
                                          _mm256_or_si256(_mm256_cmpgt_epi32(zero, y0), _mm256_cmpgt_epi32(y0, ymax)));
        if (!_mm256_testz_si256(outside, outside)) {
            done[g] = 0;
            continue;
        }
        done[g] = 1;
        __m256i fx = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fu, flu), k256)), k255);
        __m256i fy = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fv, flv), k256)), k255);
        __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y0, pitch), x0);
        __m256i a, b, c, d;
        const int first = _mm256_cvtsi256_si32(at);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(at, _mm256_add_epi32(_mm256_set1_epi32(first), step))) == -1) {
            // Texels side by side in one row (a picture read one texel a pixel): read as runs.
            a = _mm256_loadu_si256((const __m256i*)(base + first));
            b = _mm256_loadu_si256((const __m256i*)(right + first));
            c = _mm256_loadu_si256((const __m256i*)(below + first));
            d = _mm256_loadu_si256((const __m256i*)(across + first));
        } else {
            a = _mm256_i32gather_epi32(base, at, 4), b = _mm256_i32gather_epi32(right, at, 4);
            c = _mm256_i32gather_epi32(below, at, 4), d = _mm256_i32gather_epi32(across, at, 4);
        }
        _mm256_storeu_si256((__m256i*)(out + i), FilterW(a, b, c, d, fx, fy));
    }
}

// A channel of lanes laid into the packed colours as PackW lays it, sixteen lanes at a time: lanes 0 .. the last
// whole sixteen of width; says how far it got.
WIDER int PackLanes16(int width, const float* a, int shift, bool first, uint32_t fixed, uint32_t* frags) {
    const int end = width & ~15;
    const __m512i f = _mm512_set1_epi32((int)fixed);
    const __m128i to = _mm_cvtsi32_si128(shift);
    for (int i = 0; i < end; i += 16) {
        __m512i b = _mm512_sll_epi32(Byte16(_mm512_loadu_ps(a + i)), to);
        __m512i w = first ? f : _mm512_loadu_si512((const void*)(frags + i));
        _mm512_storeu_si512((void*)(frags + i), _mm512_or_si512(w, b));
    }
    return end;
}

// A colour whose four channels are lerps of one texel's channels, in their places, towards shared numbers by a
// shared factor of 0 (an edge found by a derivative where nothing changes): its colours are the texels themselves
// (as ZeroLerp says of each group), returned as they stand, nothing packed; null where the colour is not of this
// form.
const uint32_t* TexelsUnlerped(const Later* const* L) {
    for (int k = 0; k < 4; k++)
        if (!L[k] || L[k]->op != SHOP_LERP || L[k]->operands != 3 || L[k]->a.kind != 2 || L[k]->b.kind != 1 ||
            L[k]->c.kind != 1 || L[k]->c.v != 0.0f || L[k]->a.t != L[0]->a.t || L[k]->a.sh != kChannelShift[k] ||
            !std::isfinite(L[k]->b.v))
            return nullptr;
    return L[0]->a.t;
}

// Packs the colour channels of a batch, eight lanes at a time (a channel of lanes sixteen at a time where the
// processor has them): each of red, green, blue and alpha is either lanes
// of values (held to 0 .. 1, maxps taking NaN to 0, scaled, rounded), an operation still to be worked out (its
// values packed as they are made, the same way), a channel of packed texels (its byte as it stands: a byte to
// 0 .. 1 and back is the byte again) or already in fixed. A channel at a time is laid into the words, each pass a
// simple loop. Packed texels are read in the live lanes only (texels taken in place from a texture row may end
// with them).
WIDE void PackW(int live, const float* const* lanes, const Later* const* later, const uint32_t* const* packed,
                const int* texelShift, uint32_t fixed, uint32_t* frags, bool quick) {
    const int width = (live + 7) & ~7, whole = live & ~7;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), k255 = _mm256_set1_ps(255.0f),
                 half = _mm256_set1_ps(0.5f);
    const __m256i f = _mm256_set1_epi32((int)fixed), mask = _mm256_set1_epi32(255);
    if (later[0] && later[1] && later[2] && later[3] && Pack4(width, live, later, frags, quick)) return;
    bool first = true;
    for (int k = 0; k < 4; k++) {
        const __m128i to = _mm_cvtsi32_si128(kChannelShift[k]);
        if (later[k]) {
            Settle(*later[k], width, live, Pack8{frags, f, to, first});
            first = false;
        } else if (lanes[k]) {
            const float* a = lanes[k];
            for (int i = kWider ? PackLanes16(width, a, kChannelShift[k], first, fixed, frags) : 0; i < width; i += 8) {
                __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(a + i), zero), one);
                __m256i b = _mm256_sll_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, k255), half)), to);
                __m256i w = first ? f : _mm256_loadu_si256((const __m256i*)(frags + i));
                _mm256_storeu_si256((__m256i*)(frags + i), _mm256_or_si256(w, b));
            }
            first = false;
        } else if (packed[k]) {
            const uint32_t* t = packed[k];
            const __m128i from = _mm_cvtsi32_si128(texelShift[k]);
            int i = 0;
            for (; i < whole; i += 8) {
                __m256i b = _mm256_and_si256(_mm256_srl_epi32(_mm256_loadu_si256((const __m256i*)(t + i)), from), mask);
                __m256i w = first ? f : _mm256_loadu_si256((const __m256i*)(frags + i));
                _mm256_storeu_si256((__m256i*)(frags + i), _mm256_or_si256(w, _mm256_sll_epi32(b, to)));
            }
            for (; i < live; i++) frags[i] = (first ? fixed : frags[i]) | ((t[i] >> texelShift[k]) & 255) << kChannelShift[k];
            first = false;
        }
    }
    if (first)
        for (int i = 0; i < width; i += 8) _mm256_storeu_si256((__m256i*)(frags + i), f);
}

// Packs a batch whose colour channels are each elements of a table of up to sixteen chosen by the lanes' indices
// (all by the same indices), a channel of packed texels or already in fixed: the tables' elements are packed once,
// as PackW packs lanes, into a table of packed colours each lane's index then chooses from, sixteen lanes at a
// time; the texels' bytes are laid in as they stand. Lanes 0 .. width (a multiple of eight at least live) are
// packed; packed texels are read in the live lanes only.
WIDER __m512i TableWords16(const float* const* tables, uint32_t fixed) {
    __m512i words = _mm512_set1_epi32((int)fixed);
    for (int k = 0; k < 4; k++)
        if (tables[k]) words = _mm512_or_si512(words, _mm512_sll_epi32(Byte16(_mm512_loadu_ps(tables[k])), _mm_cvtsi32_si128(kChannelShift[k])));
    return words;
}
// GCC 12's own headers of the sixteen-lane operations warn of a value they leave undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
// Sixteen lanes' packed colours: each lane's word of the table chosen by its index, the texels' channels laid in.
struct TableColours {
    __m512i words;
    const uint32_t* const* packed;
    const int* texelShift;
    WIDER __m512i operator()(__m512i index, int i, __mmask16 in) const {
        __m512i w = _mm512_permutexvar_epi32(index, words);
        for (int k = 0; k < 4; k++)
            if (packed[k]) {
                __m512i b = _mm512_srl_epi32(_mm512_maskz_loadu_epi32(in, packed[k] + i), _mm_cvtsi32_si128(texelShift[k]));
                b = _mm512_and_si512(b, _mm512_set1_epi32(255));
                w = _mm512_or_si512(w, _mm512_sll_epi32(b, _mm_cvtsi32_si128(kChannelShift[k])));
            }
        return w;
    }
};
WIDER void PackTables16(int live, int width, const int* index, const float* const* tables, const uint32_t* const* packed,
                        const int* texelShift, uint32_t fixed, uint32_t* frags) {
    const TableColours colours{TableWords16(tables, fixed), packed, texelShift};
    for (int i = 0; i < width; i += 16)
        _mm512_storeu_si512((void*)(frags + i), colours(_mm512_loadu_si512((const void*)(index + i)), i, Below(live - i)));
}
// The same where the indices are still an operation to be worked out (a texel's channel scaled, say): each group's
// indices made as Index16 makes them and taken at once, never written out, the texels read in one pass.
struct PackByIndex16 {
    TableColours colours;
    float hi;
    int live;
    uint32_t* frags;
    WIDER void operator()(int i, __m512 v, __mmask16 m) const {
        v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(hi));
        _mm512_mask_storeu_epi32(frags + i, m, colours(_mm512_cvttps_epi32(v), i, Below(live - i)));
    }
};
// The commonest of these (a palette read by a texel's channel scaled): the indices a channel of packed texels times
// a shared value, the other channels the same texels' bytes or shared. Each group's texels are read once, the
// indices made as Index16 makes them from the product as MulX works it out (the order of its operands matters to
// a NaN alone, which the hold takes to 0 either way), and the texels' bytes laid in by one byte shuffle. Given a
// target row (to), the live lanes' colours go there as they are made, blended over it where blend is set (as the
// target's own write of them would), and frags is left alone.
WIDER void PackTexelTables16(int live, int width, const Arg8& texel, float scale, float hi, __m512i words,
                             const uint32_t* const* packed, const int* texelShift, uint32_t* frags, uint32_t* to,
                             bool blend) {
    alignas(64) uint8_t control[64];
    TexelByteShuffle(control, 16, packed, texelShift);
    const __m512i bytes = _mm512_load_si512((const void*)control), channel = _mm512_set1_epi32(255);
    const __m512 inverse = _mm512_set1_ps(1.0f / 255.0f), by = _mm512_set1_ps(scale), top = _mm512_set1_ps(hi);
    const __m128i sh = _mm_cvtsi32_si128(texel.sh);
    const uint32_t* t = texel.t;
    for (int i = 0; i < width; i += 16) {
        const __m512i x = i + 16 <= live ? _mm512_loadu_si512((const void*)(t + i)) : _mm512_maskz_loadu_epi32(Below(live - i), t + i);
        __m512 v = Mul16(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srl_epi32(x, sh), channel)), inverse);
        v = _mm512_min_ps(_mm512_max_ps(Mul16(v, by), _mm512_setzero_ps()), top);
        const __m512i w = _mm512_or_si512(_mm512_permutexvar_epi32(_mm512_cvttps_epi32(v), words), _mm512_shuffle_epi8(x, bytes));
        if (to) {
            if (blend) BlendOver16(to + i, w, Below(live - i));
            else _mm512_mask_storeu_epi32(to + i, Below(live - i), w);
        } else if (i + 16 <= width) {
            _mm512_storeu_si512((void*)(frags + i), w);
        } else {
            _mm512_mask_storeu_epi32(frags + i, Below(width - i), w);
        }
    }
}
// Says whether the colours went into the target row `to` (given where they may: the texels' form alone does so).
WIDER bool PackTablesBy16(int live, int width, const Later& L, float hi, const float* const* tables, const uint32_t* const* packed,
                          const int* texelShift, uint32_t fixed, uint32_t* frags, uint32_t* to, bool blend) {
    if (L.op == SHOP_MUL && ((L.a.kind == 2 && L.b.kind == 1) || (L.a.kind == 1 && L.b.kind == 2))) {
        const Arg8& texel = L.a.kind == 2 ? L.a : L.b;
        bool same = true;
        for (int k = 0; k < 4; k++) same = same && (!packed[k] || packed[k] == texel.t);
        if (same) {
            PackTexelTables16(live, width, texel, L.a.kind == 2 ? L.b.v : L.a.v, hi, TableWords16(tables, fixed), packed,
                              texelShift, frags, to, blend);
            return to != nullptr;
        }
    }
    const PackByIndex16 colours{{TableWords16(tables, fixed), packed, texelShift}, hi, live, frags};
    Vector16(width, live, L.op, colours, L.a, L.b, L.c);
    return false;
}
#pragma GCC diagnostic pop

// The same packing of tables eight lanes at a time, for processors without the sixteen-lane forms: the table's
// sixteen packed words are two registers of eight, each lane's word taken from both by the low bits of its index
// and chosen between by its fourth bit.
struct TableWords8 {
    __m256i low, high;
    TableWords8() = default;
    WIDE TableWords8(const float* const* tables, uint32_t fixed) {
        low = high = _mm256_set1_epi32((int)fixed);
        for (int k = 0; k < 4; k++)
            if (tables[k]) {
                const __m128i to = _mm_cvtsi32_si128(kChannelShift[k]);
                low = _mm256_or_si256(low, _mm256_sll_epi32(Byte8(_mm256_loadu_ps(tables[k])), to));
                high = _mm256_or_si256(high, _mm256_sll_epi32(Byte8(_mm256_loadu_ps(tables[k] + 8)), to));
            }
    }
    WIDE __m256i operator()(__m256i index) const {
        const __m256 a = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, index)),
                     b = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, index));
        return _mm256_castps_si256(_mm256_blendv_ps(a, b, _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
    }
};
// A table's packed words kept for the batches after the one that made them, while its tables (their sixteen
// elements each) and shared channels stay what they were: a draw's palette is the same for all its batches.
struct KeptWords8 {
    const float* from[4] = {};
    alignas(32) float elements[4][16] = {};
    uint32_t fixed = 0;
    bool made = false;
    TableWords8 words;
};
WIDE const TableWords8& KeepTableWords8(KeptWords8& kept, const float* const* tables, uint32_t fixed) {
    bool same = kept.made && kept.fixed == fixed;
    for (int k = 0; k < 4 && same; k++) {
        same = kept.from[k] == tables[k];
        if (same && tables[k]) {
            const __m256i a = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)tables[k]), _mm256_load_si256((const __m256i*)kept.elements[k]));
            const __m256i b = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)(tables[k] + 8)),
                                               _mm256_load_si256((const __m256i*)(kept.elements[k] + 8)));
            same = _mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b));
        }
    }
    if (same) return kept.words;
    kept.words = TableWords8(tables, fixed);
    for (int k = 0; k < 4; k++) {
        kept.from[k] = tables[k];
        if (tables[k]) std::memcpy(kept.elements[k], tables[k], sizeof(kept.elements[k]));
    }
    kept.fixed = fixed;
    kept.made = true;
    return kept.words;
}
// Eight packed texels from t + i, those past the live lanes 0.
WIDE inline __m256i LiveTexels8(const uint32_t* t, int i, int live) {
    if (i + 8 <= live) return _mm256_loadu_si256((const __m256i*)(t + i));
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(live - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_maskload_epi32((const int*)(t + i), in);
}
WIDE void PackTables8(int live, int width, const int* index, const float* const* tables, const uint32_t* const* packed,
                      const int* texelShift, uint32_t fixed, uint32_t* frags) {
    const TableWords8 words(tables, fixed);
    for (int i = 0; i < width; i += 8) {
        __m256i w = words(_mm256_loadu_si256((const __m256i*)(index + i)));
        for (int k = 0; k < 4; k++)
            if (packed[k]) {
                __m256i b = _mm256_srl_epi32(LiveTexels8(packed[k], i, live), _mm_cvtsi32_si128(texelShift[k]));
                b = _mm256_and_si256(b, _mm256_set1_epi32(255));
                w = _mm256_or_si256(w, _mm256_sll_epi32(b, _mm_cvtsi32_si128(kChannelShift[k])));
            }
        _mm256_storeu_si256((__m256i*)(frags + i), w);
    }
}
// The index PackTexelTables8 makes from a channel's byte b of a texel (b / 255 times scale, held to 0 .. hi and
// truncated) as whole numbers: min((b * m) >> 16, top), one product of 16-bit lanes, where that gives every byte's
// index as the steps in floats do (found for the 256 bytes and checked on each; m < 0: it does not). The hold to
// top is needed only where a byte's product passes it (held).
struct ByteIndex {
    uint32_t scaleBits = 0, hiBits = 0;
    int m = -1, top = 0;
    bool held = true;
    bool made = false;
};
WIDE inline __m256i TexelIndex8(__m256i b, __m256 by, __m256 top) {
    const __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(1.0f / 255.0f)), by);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), top));
}
WIDE void FindByteIndex(float scale, float hi, ByteIndex* r) {
    std::memcpy(&r->scaleBits, &scale, 4);
    std::memcpy(&r->hiBits, &hi, 4);
    r->made = true;
    r->m = -1;
    alignas(32) int ref[256];
    for (int b = 0; b < 256; b += 8)
        _mm256_store_si256((__m256i*)(ref + b), TexelIndex8(_mm256_add_epi32(_mm256_set1_epi32(b), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                                                            _mm256_set1_ps(scale), _mm256_set1_ps(hi)));
    int top = 0;
    for (int b = 0; b < 256; b++) top = std::max(top, ref[b]);
    if (ref[0] != 0) return;
    // Each byte bounds m: its index exactly below top, at least top at it.
    int64_t lo = 0, up = 65535;
    for (int64_t b = 1; b < 256; b++) {
        const int64_t x = ref[b];
        if (x < 0) return;
        lo = std::max(lo, (x * 65536 + b - 1) / b);
        if (x < top) up = std::min(up, (x * 65536 + 65535) / b);
    }
    if (lo > up) return;
    for (int b = 0; b < 256; b++)
        if (std::min((int)(((uint32_t)b * (uint32_t)lo) >> 16), top) != ref[b]) return;
    r->m = (int)lo;
    r->top = top;
    r->held = (int)((255u * (uint32_t)lo) >> 16) > top;
}
// PackTexelTables8's walk over the texels t, each group's indices made from its texels' channel bytes (the
// channel at shift sh) by index, the texels' own bytes laid in by lay: into the target row `to` where it is given
// (blended over it where blend is set: two groups at a time, stored as they are where all sixteen are opaque), else
// into frags.
template <class Index, class Lay>
WIDE inline void PackTexelRow8(int live, int width, const uint32_t* t, __m128i sh, const TableWords8& words, uint32_t* frags,
                               uint32_t* to, bool blend, Index index, Lay lay) {
    const __m256i channel = _mm256_set1_epi32(255);
    auto colour = [&](__m256i x) WIDE { return _mm256_or_si256(words(index(_mm256_and_si256(_mm256_srl_epi32(x, sh), channel))), lay(x)); };
    int i = 0;
    if (to && blend) {
        const __m256i alpha = _mm256_set1_epi32((int)0xFF000000);
        for (; i + 16 <= live; i += 16) {
            const __m256i w0 = colour(_mm256_loadu_si256((const __m256i*)(t + i))), w1 = colour(_mm256_loadu_si256((const __m256i*)(t + i + 8)));
            if (_mm256_testc_si256(_mm256_and_si256(w0, w1), alpha)) {
                _mm256_storeu_si256((__m256i*)(to + i), w0);
                _mm256_storeu_si256((__m256i*)(to + i + 8), w1);
            } else {
                BlendOver8(to + i, w0, 8);
                BlendOver8(to + i + 8, w1, 8);
            }
        }
    }
    for (; i < width; i += 8) {
        const __m256i w = colour(LiveTexels8(t, i, live));
        if (!to) {
            _mm256_storeu_si256((__m256i*)(frags + i), w);
        } else if (blend) {
            BlendOver8(to + i, w, live - i);
        } else if (i + 8 <= live) {
            _mm256_storeu_si256((__m256i*)(to + i), w);
        } else {
            _mm256_maskstore_epi32((int*)(to + i), _mm256_cmpgt_epi32(_mm256_set1_epi32(live - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)), w);
        }
    }
}
template <class Index>
WIDE inline void PackTexelRow8(int live, int width, const uint32_t* t, __m128i sh, const TableWords8& words, uint32_t* frags,
                               uint32_t* to, bool blend, Index index, const uint32_t* const* packed, const int* texelShift) {
    // The texels' bytes that stay where they are (the alpha of a texel that is the colour's, say) kept by a mask.
    uint32_t kept = 0;
    bool inPlace = true;
    for (int k = 0; k < 4; k++)
        if (packed[k]) {
            inPlace = inPlace && texelShift[k] == kChannelShift[k];
            kept |= 255u << kChannelShift[k];
        }
    if (inPlace) {
        const __m256i mask = _mm256_set1_epi32((int)kept);
        PackTexelRow8(live, width, t, sh, words, frags, to, blend, index, [mask](__m256i x) WIDE { return _mm256_and_si256(x, mask); });
        return;
    }
    alignas(32) uint8_t control[32];
    TexelByteShuffle(control, 8, packed, texelShift);
    const __m256i bytes = _mm256_load_si256((const __m256i*)control);
    PackTexelRow8(live, width, t, sh, words, frags, to, blend, index, [bytes](__m256i x) WIDE { return _mm256_shuffle_epi8(x, bytes); });
}
// PackTexelTables16 eight lanes at a time: each group's texels read once, the indices made from the product as
// Mul8 works it out and held as Index8 holds them (or as whole numbers where index gives them so), the texels'
// bytes laid in by one byte shuffle (or a mask, where they stay in place).
WIDE void PackTexelTables8(int live, int width, const Arg8& texel, float scale, float hi, const TableWords8& words,
                           const uint32_t* const* packed, const int* texelShift, uint32_t* frags, uint32_t* to, bool blend,
                           const ByteIndex& index) {
    const uint32_t* t = texel.t;
    const __m128i sh = _mm_cvtsi32_si128(texel.sh);
    const __m256i m = _mm256_set1_epi32(index.m), topIndex = _mm256_set1_epi32(index.top);
    if (index.m >= 0 && !index.held) {
        PackTexelRow8(live, width, t, sh, words, frags, to, blend, [m](__m256i b) WIDE { return _mm256_mulhi_epu16(b, m); }, packed,
                      texelShift);
    } else if (index.m >= 0) {
        PackTexelRow8(live, width, t, sh, words, frags, to, blend,
                      [m, topIndex](__m256i b) WIDE { return _mm256_min_epi32(_mm256_mulhi_epu16(b, m), topIndex); }, packed, texelShift);
    } else {
        const __m256 by = _mm256_set1_ps(scale), top = _mm256_set1_ps(hi);
        PackTexelRow8(live, width, t, sh, words, frags, to, blend, [by, top](__m256i b) WIDE { return TexelIndex8(b, by, top); }, packed,
                      texelShift);
    }
}

// Fragments from n texels: channel k of each (red, green, blue, alpha) is the texel's byte at shift from[k], as it
// is where keep[k], otherwise that byte as a value of 0 .. 1 times c[k], packed as PackW packs such a product (the
// same steps in the same precision). Only the n texels are read and the n fragments written.
WIDE void TexelsTimesW(const uint32_t* t, int n, const int* from, const float* c, const bool* keep, uint32_t* out) {
    const __m256i mask = _mm256_set1_epi32(255);
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    auto group = [&](const uint32_t* in, uint32_t* to) WIDE {
        const __m256i x = _mm256_loadu_si256((const __m256i*)in);
        __m256i w = _mm256_setzero_si256();
        for (int j = 0; j < 4; j++) {
            __m256i b = _mm256_and_si256(_mm256_srl_epi32(x, _mm_cvtsi32_si128(from[j])), mask);
            if (!keep[j]) b = Byte8(_mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(b), k), _mm256_set1_ps(c[j])));
            w = _mm256_or_si256(w, _mm256_sll_epi32(b, _mm_cvtsi32_si128(kChannelShift[j])));
        }
        _mm256_storeu_si256((__m256i*)to, w);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) group(t + i, out + i);
    if (i < n) {
        uint32_t in[8] = {}, o[8];
        std::memcpy(in, t + i, sizeof(uint32_t) * (size_t)(n - i));
        group(in, o);
        std::memcpy(out + i, o, sizeof(uint32_t) * (size_t)(n - i));
    }
}

// An operation of the device's own, made when a program is loaded: abs(ddx(a)) + abs(ddy(a)) in one pass (what a
// program's fwidth becomes), the operands of the sum in the program's order.
constexpr uint8_t kOpWidth = SHOP_COUNT;

// The values a derivative is taken of: lanes, or a channel of packed texels turned into values of 0 .. 1 as it
// is read (as Exec::Lanes would turn it); eight lanes from i, or four in the low half.
struct DerivLanes {
    const float* a;
    WIDE __m256 operator()(int i) const { return _mm256_loadu_ps(a + i); }
    WIDE __m256 Four(int i) const { return _mm256_castps128_ps256(_mm_loadu_ps(a + i)); }
};
struct DerivTexels {
    const uint32_t* t;
    __m128i sh;
    WIDE __m256 operator()(int i) const {
        __m256i b = _mm256_and_si256(_mm256_srl_epi32(_mm256_loadu_si256((const __m256i*)(t + i)), sh), _mm256_set1_epi32(255));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(1.0f / 255.0f));
    }
    WIDE __m256 Four(int i) const {
        __m128i b = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128((const __m128i*)(t + i)), sh), _mm_set1_epi32(255));
        return _mm256_castps128_ps256(_mm_mul_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(1.0f / 255.0f)));
    }
};

// Whether channel sh of the packed texels of quads (H lanes of a row from an even column at t, the row below at
// u; H a multiple of four) is the same at the four pixels of every quad: each derivative of it is then +0 in
// every lane (a picture's flat parts), as DerivativeW would work it out lane by lane.
WIDE bool FlatQuads8(const uint32_t* t, const uint32_t* u, __m128i sh, int H) {
    __m256i differ = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= H; i += 8) {
        const __m256i top = _mm256_loadu_si256((const __m256i*)(t + i)), bottom = _mm256_loadu_si256((const __m256i*)(u + i));
        differ = _mm256_or_si256(differ, _mm256_xor_si256(top, bottom));
        differ = _mm256_or_si256(differ, _mm256_xor_si256(top, _mm256_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1))));
    }
    __m128i rest = _mm_setzero_si128();
    if (i < H) { // the last four lanes of each row
        const __m128i top = _mm_loadu_si128((const __m128i*)(t + i)), bottom = _mm_loadu_si128((const __m128i*)(u + i));
        rest = _mm_or_si128(_mm_xor_si128(top, bottom), _mm_xor_si128(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1))));
    }
    differ = _mm256_or_si256(differ, _mm256_zextsi128_si256(rest));
    return _mm256_testz_si256(_mm256_srl_epi32(differ, sh), _mm256_set1_epi32(255));
}

// Quads' derivatives eight lanes at a time (the same steps as the four-lane loops of Exec::Derivative): lanes
// 0 .. H-1 are a row from an even column, H .. 2H-1 the row below; H is a multiple of four.
template <class In> WIDE void DerivativeW(uint8_t op, const In& a, float* o, int width, int H, bool dxFirst) {
    if (op == SHOP_DDX) {
        for (int i = 0; i < width; i += 8) {
            __m256 v = a(i);
            _mm256_storeu_ps(o + i, _mm256_sub_ps(_mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)),
                                                  _mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0))));
        }
        return;
    }
    const __m256 sign = _mm256_set1_ps(-0.0f);
    auto group = [&](__m256 top, __m256 bottom, __m256* row) WIDE {
        __m256 dy = _mm256_sub_ps(bottom, top);
        if (op == SHOP_DDY) {
            row[0] = row[1] = dy;
            return;
        }
        dy = _mm256_andnot_ps(sign, dy);
        const __m256 v[2] = {top, bottom};
        for (int r = 0; r < 2; r++) {
            __m256 dx = _mm256_sub_ps(_mm256_shuffle_ps(v[r], v[r], _MM_SHUFFLE(3, 3, 1, 1)),
                                      _mm256_shuffle_ps(v[r], v[r], _MM_SHUFFLE(2, 2, 0, 0)));
            dx = _mm256_andnot_ps(sign, dx);
            row[r] = dxFirst ? _mm256_add_ps(dx, dy) : _mm256_add_ps(dy, dx);
        }
    };
    int i = 0;
    __m256 row[2];
    for (; i + 8 <= H; i += 8) {
        group(a(i), a(i + H), row);
        _mm256_storeu_ps(o + i, row[0]);
        _mm256_storeu_ps(o + i + H, row[1]);
    }
    if (i < H) { // the last four lanes of each row
        group(a.Four(i), a.Four(i + H), row);
        _mm_storeu_ps(o + i, _mm256_castps256_ps128(row[0]));
        _mm_storeu_ps(o + i + H, _mm256_castps256_ps128(row[1]));
    }
}

// An operation of lanes and shared values that follows a program's fwidth, worked out on its lanes as they are
// made: the lanes are operand at, the shared values the others; the same steps as its form of sixteen lanes.
struct Link {
    uint8_t op = 0, at = 0;
    float v[3] = {};
};
// The link's operation on count groups of lanes w (the lanes operand L.at), each as its form of sixteen lanes.
// Always made part of its caller, so that where the count is known there the groups stay in registers.
template <class F>
WIDER inline __attribute__((always_inline)) void Each(const Link& L, __m512* w, int count) {
    const F f;
    const __m512 s0 = _mm512_set1_ps(L.v[0]), s1 = _mm512_set1_ps(L.v[1]), s2 = _mm512_set1_ps(L.v[2]);
    if (L.at == 0)
        for (int q = 0; q < count; q++) w[q] = f(w[q], s1, s2);
    else if (L.at == 1)
        for (int q = 0; q < count; q++) w[q] = f(s0, w[q], s2);
    else
        for (int q = 0; q < count; q++) w[q] = f(s0, s1, w[q]);
}
struct SaturateX {
    WIDER __m512 operator()(__m512 a, __m512, __m512) const { return _mm512_min_ps(_mm512_max_ps(a, _mm512_setzero_ps()), _mm512_set1_ps(1.0f)); }
};
WIDER inline __attribute__((always_inline)) void Linked(const Link& L, __m512* w, int count) {
    switch (L.op) {
    case SHOP_ADD: return Each<AddX>(L, w, count);
    case SHOP_SUB: return Each<SubX>(L, w, count);
    case SHOP_MUL: return Each<MulX>(L, w, count);
    case SHOP_MIN: return Each<MinX>(L, w, count);
    case SHOP_MAX: return Each<MaxX>(L, w, count);
    case SHOP_MAD: return Each<MadX>(L, w, count);
    case SHOP_CLAMP: return Each<ClampX>(L, w, count);
    case SHOP_LERP: return Each<Lerp16>(L, w, count);
    default: return Each<SaturateX>(L, w, count);
    }
}

// A program's fwidth over quads (kOpWidth) sixteen lanes at a time, the same steps as DerivativeW, of lanes a
// or of channel sh of packed texels t (a null), then the links operations that follow it (on blocks of eight
// groups held in registers): the last lanes of each row (fewer than sixteen, a multiple of four) read and
// written under a mask, so that no texel past a row is read. With rows, the texels of each half-batch are
// read from rows[r] and copied into t as they are read. One block of it: four groups of sixteen lanes of each
// row from lane i0 (Whole: all four whole, read and written without masks, their count known where the code
// is made so that the block's eight results stay in registers through the links). From: 0 lanes a, 1 packed
// texels t, 2 texels of rows r0 and r1. A block of texels whose channel is the same across every quad (a picture's
// flat parts) has differences of +0 alone: its lanes are the links' result on +0, worked out once by the caller,
// which writes them where needed (true is returned, nothing written).
template <int From, bool Whole>
WIDER inline __attribute__((always_inline)) bool
WidthBlock(const float* a, uint32_t* t, const uint32_t* r0, const uint32_t* r1, __m128i sh, float* o, int H,
           int i0, bool dxFirst, const Link* chain, int links, __m512i& bits) {
    // The texels of lane i of row r (copied into t as they are read from rows), and their channel as values.
    auto texels = [&](int i, int r, __mmask16 m) WIDER {
        const int at = i + r * H;
        __m512i x;
        if constexpr (From == 2) {
            const uint32_t* from = (r ? r1 : r0) + i;
            x = Whole ? _mm512_loadu_si512((const void*)from) : _mm512_maskz_loadu_epi32(m, from);
            if (Whole)
                _mm512_storeu_si512((void*)(t + at), x);
            else
                _mm512_mask_storeu_epi32(t + at, m, x);
        } else {
            x = Whole ? _mm512_loadu_si512((const void*)(t + at)) : _mm512_maskz_loadu_epi32(m, t + at);
        }
        return x;
    };
    auto value = [&](__m512i x) WIDER {
        const __m512i b = _mm512_and_si512(_mm512_srl_epi32(x, sh), _mm512_set1_epi32(255));
        return Mul16(_mm512_cvtepi32_ps(b), _mm512_set1_ps(1.0f / 255.0f));
    };
    __m512 w[8];
    __mmask16 m[4];
    const int groups = Whole ? 4 : std::min(4, (H - i0 + 15) / 16);
    __m512i x[4][2];
    if constexpr (From != 0) {
        // The channel's bits that differ between the rows or between the columns of a quad (the lanes past the
        // mask are 0 in both rows, and a quad never straddles the mask: it ends at a multiple of four).
        __m512i differ = _mm512_setzero_si512();
        for (int g = 0; g < groups; g++) {
            const int i = i0 + 16 * g;
            m[g] = Whole ? (__mmask16)0xFFFF : Below(H - i);
            for (int r = 0; r < 2; r++) x[g][r] = texels(i, r, m[g]);
            differ = _mm512_or_si512(differ, _mm512_xor_si512(x[g][0], x[g][1]));
            for (int r = 0; r < 2; r++)
                differ = _mm512_or_si512(differ, _mm512_xor_si512(x[g][r], _mm512_shuffle_epi32(x[g][r], _MM_PERM_CDAB)));
        }
        if (!_mm512_test_epi32_mask(_mm512_srl_epi32(differ, sh), _mm512_set1_epi32(255))) return true;
    }
    for (int g = 0; g < groups; g++) {
        const int i = i0 + 16 * g;
        m[g] = Whole ? (__mmask16)0xFFFF : Below(H - i);
        __m512 v[2];
        for (int r = 0; r < 2; r++) {
            if constexpr (From == 0) {
                const float* from = a + i + r * H;
                v[r] = Whole ? _mm512_loadu_ps(from) : _mm512_maskz_loadu_ps(m[g], from);
            } else {
                v[r] = value(x[g][r]);
            }
        }
        const __m512 dy = _mm512_abs_ps(Sub16(v[1], v[0]));
        for (int r = 0; r < 2; r++) {
            __m512 dx = Sub16(_mm512_shuffle_ps(v[r], v[r], _MM_SHUFFLE(3, 3, 1, 1)),
                              _mm512_shuffle_ps(v[r], v[r], _MM_SHUFFLE(2, 2, 0, 0)));
            dx = _mm512_abs_ps(dx);
            w[2 * g + r] = dxFirst ? Add16(dx, dy) : Add16(dy, dx);
        }
    }
    for (int k = 0; k < links; k++)
        Linked(chain[k], w, 2 * groups);
    for (int g = 0; g < groups; g++)
        for (int r = 0; r < 2; r++) {
            float* to = o + i0 + 16 * g + r * H;
            if (Whole) {
                _mm512_storeu_ps(to, w[2 * g + r]);
                bits = _mm512_or_si512(bits, _mm512_castps_si512(w[2 * g + r]));
            } else {
                _mm512_mask_storeu_ps(to, m[g], w[2 * g + r]);
                bits = _mm512_or_si512(bits, _mm512_maskz_mov_epi32(m[g], _mm512_castps_si512(w[2 * g + r])));
            }
        }
    return false;
}
// Says whether every lane is +0 (each of its bits 0); the lanes are then not all written.
template <int From>
WIDER bool WidthBlocks(const float* a, uint32_t* t, const uint32_t* r0, const uint32_t* r1, __m128i sh,
                       float* o, int H, bool dxFirst, const Link* chain, int links) {
    __m512i bits = _mm512_setzero_si512();
    // A quad's width where its texels are the same (|+0| + |+0|, in either order), through the links.
    __m512 flat[1] = {_mm512_setzero_ps()};
    for (int k = 0; k < links; k++)
        Linked(chain[k], flat, 1);
    // The blocks found flat (one bit each, from lane 0) are written only where some lane is not +0: a batch whose
    // every lane is +0 is taken as one shared +0, its lanes never read.
    uint32_t flatBlocks = 0;
    int i0 = 0, block = 0;
    for (; i0 + 64 <= H; i0 += 64, block++)
        if (WidthBlock<From, true>(a, t, r0, r1, sh, o, H, i0, dxFirst, chain, links, bits)) flatBlocks |= 1u << block;
    if (i0 < H && WidthBlock<From, false>(a, t, r0, r1, sh, o, H, i0, dxFirst, chain, links, bits)) flatBlocks |= 1u << block;
    const bool flatZero = _mm512_test_epi32_mask(_mm512_castps_si512(flat[0]), _mm512_castps_si512(flat[0])) == 0;
    if (_mm512_test_epi32_mask(bits, bits) == 0 && (flatZero || !flatBlocks)) return true;
    for (int b = 0; flatBlocks; b++, flatBlocks >>= 1)
        if (flatBlocks & 1)
            for (int i = 64 * b; i < std::min(H, 64 * b + 64); i += 16)
                for (int r = 0; r < 2; r++) _mm512_mask_storeu_ps(o + i + r * H, Below(H - i), flat[0]);
    return false;
}
WIDER bool Width16(const float* a, uint32_t* t, const uint32_t* const* rows, int sh, float* o, int H,
                   bool dxFirst, const Link* chain, int links) {
    const __m128i s = _mm_cvtsi32_si128(sh);
    if (a) return WidthBlocks<0>(a, t, nullptr, nullptr, s, o, H, dxFirst, chain, links);
    if (rows) return WidthBlocks<2>(a, t, rows[0], rows[1], s, o, H, dxFirst, chain, links);
    return WidthBlocks<1>(a, t, nullptr, nullptr, s, o, H, dxFirst, chain, links);
}

// Asks for texels first .. first+n-1 of a texture row ahead of time (-1: none), for the rows the next pixels will
// likely read: a texture row is a page of its own, which the processor does not read ahead into by itself.
inline void Ahead(const Surface* T, int row, int first, int n) {
    if (row < 0 || n <= 0) return;
    const char* p = (const char*)(T->pixels + (size_t)row * T->pitch + first);
    for (size_t b = 0; b < sizeof(uint32_t) * (size_t)n; b += 64) __builtin_prefetch(p + b);
}


// An operation of a value interpolated along the span (lv + ls * lane) with a shared value or another interpolated
// one, kept interpolated where it can be (sums, differences, products by a shared value): the result's value and
// step, or false.
inline bool FoldAffine(uint8_t op, bool affineFirst, float lv, float ls, bool otherAffine, float ov, float os, float* v, float* step) {
    if (!otherAffine) os = 0.0f;
    if (op == SHOP_ADD) *v = lv + ov, *step = ls + os;
    else if (op == SHOP_SUB && affineFirst) *v = lv - ov, *step = ls - os;
    else if (op == SHOP_SUB) *v = ov - lv, *step = os - ls;
    else if (op == SHOP_MUL && !otherAffine) *v = lv * ov, *step = ls * ov;
    else return false;
    return true;
}
// The operand an operation by a shared 1 (a product, a quotient) or a shared 0 (a difference, a sum by a constant
// of the program's) gives as it is: 1 the first, 2 the second, 0 neither. A sum by any other 0 is worked out (it
// makes 0 of -0): the machine code's list then keeps it whatever the shared value, so that a list made where that
// is 0 (a row's, a stand-in uniform's) serves the batches where it is not. A constant's 0 (the 0 of float2(k, 0))
// is 0 in every batch, so its sums leave the list as their operands, and neighbours' places stay the same nodes.
inline int TakenAsItIs(uint8_t op, bool aShared, float av, bool bShared, float bv, bool aConstant, bool bConstant) {
    if (op == SHOP_MUL && aShared && av == 1.0f) return 2;
    if ((op == SHOP_MUL || op == SHOP_DIV) && bShared && bv == 1.0f) return 1;
    if (op == SHOP_ADD && aShared && aConstant && av == 0.0f) return 2;
    if ((op == SHOP_SUB || (op == SHOP_ADD && bConstant)) && bShared && bv == 0.0f) return 1;
    return 0;
}

// ---- the helpers machine code calls, eight lanes at a time ----
void JitLanes1(int op, float* out, const float* a) { Run1(8, (uint8_t)op, out, a); }
void JitLanes2(int op, float* out, const float* a, const float* b) {
    if (op == SHOP_POW) kMath.pow(8, out, a, b);
    else Run2(8, (uint8_t)op, out, a, b);
}

// The texel a lane filters between its four nearest (lanes whose four texels are not all inside the texture).
uint32_t BilinearOne(const Stage& st, float u, float v) {
    const Surface* T = st.tex;
    const float tw = (float)st.tw, th = (float)st.th;
    auto at = [&](int x, int y) -> uint32_t {
        x = Address(x, st.tw, st.addrU);
        y = Address(y, st.th, st.addrV);
        return (x < 0 || y < 0) ? 0 : T->pixels[(size_t)y * T->pitch + x];
    };
    float fu = Bound(u * tw - 0.5f, -1e9f, 1e9f), fv = Bound(v * th - 0.5f, -1e9f, 1e9f);
    float flu = std::floor(fu), flv = std::floor(fv);
    int x0 = (int)flu, y0 = (int)flv;
    uint32_t fx = std::min<uint32_t>(255, (uint32_t)((fu - flu) * 256.0f));
    uint32_t fy = std::min<uint32_t>(255, (uint32_t)((fv - flv) * 256.0f));
    uint32_t a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1), r = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t top = ((a >> sh) & 255) * (256 - fx) + ((b >> sh) & 255) * fx;
        uint32_t bot = ((c >> sh) & 255) * (256 - fx) + ((d >> sh) & 255) * fx;
        r |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh;
    }
    return r;
}

// Eight lanes' texel columns (rows) at, addressed as mode addresses them where any lies outside 0 .. size - 1.
WIDE inline __m256i AddressW(__m256i at, int size, uint32_t mode) {
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), at), _mm256_cmpgt_epi32(at, _mm256_set1_epi32(size - 1)));
    if (_mm256_testz_si256(outside, outside)) return at;
    alignas(32) int i[8];
    _mm256_store_si256((__m256i*)i, at);
    for (int k = 0; k < 8; k++) i[k] = Address(i[k], size, mode);
    return _mm256_load_si256((const __m256i*)i);
}

// Eight lanes' texels filtered as BilinearOne filters them, where some lie outside the texture: each lane's two
// columns and two rows addressed as the stage addresses them, the texels read (border texels 0) and filtered eight
// at a time.
WIDE void BilinearAddressedW(const Stage& st, const float* u, const float* v, uint32_t* out) {
    const Surface* T = st.tex;
    const __m256 lo = _mm256_set1_ps(-1e9f), hi = _mm256_set1_ps(1e9f), half = _mm256_set1_ps(0.5f), k256 = _mm256_set1_ps(256.0f);
    const __m256i k255 = _mm256_set1_epi32(255);
    __m256 fu = _mm256_mul_ps(_mm256_loadu_ps(u), _mm256_set1_ps((float)st.tw));
    __m256 fv = _mm256_mul_ps(_mm256_loadu_ps(v), _mm256_set1_ps((float)st.th));
    fu = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(fu, half), lo), hi);
    fv = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(fv, half), lo), hi);
    const __m256 flu = _mm256_floor_ps(fu), flv = _mm256_floor_ps(fv);
    const __m256i fx = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fu, flu), k256)), k255);
    const __m256i fy = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(fv, flv), k256)), k255);
    // The columns (rows) of the texels before and after each lane's place.
    const __m256i x0 = _mm256_cvttps_epi32(flu), y0 = _mm256_cvttps_epi32(flv), one = _mm256_set1_epi32(1);
    const __m256i cols[2] = {AddressW(x0, st.tw, st.addrU), AddressW(_mm256_add_epi32(x0, one), st.tw, st.addrU)};
    const __m256i rows[2] = {AddressW(y0, st.th, st.addrV), AddressW(_mm256_add_epi32(y0, one), st.th, st.addrV)};
    const __m256i pitch = _mm256_set1_epi32((int)T->pitch);
    __m256i texel[4];
    for (int k = 0; k < 4; k++) {
        const __m256i c = cols[k & 1], r = rows[k >> 1];
        // Border texels (a column or row of -1) are 0.
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_or_si256(c, r), _mm256_set1_epi32(-1));
        const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(r, pitch), c), inside);
        texel[k] = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), (const int*)T->pixels, at, inside, 4);
    }
    _mm256_storeu_si256((__m256i*)out, FilterW(texel[0], texel[1], texel[2], texel[3], fx, fy));
}

// The filtered texels of stage `stage` at eight lanes' (u, v), as Exec::Sample finds them, for groups with a lane
// whose texels lie outside the texture (the compiled code reads the others, and addresses unfiltered reads itself).
WIDE void JitSample(const void* stagesIn, int stage, int, const float* u, const float* v, uint32_t* out) {
    const Stage& st = ((const Stage*)stagesIn)[stage & 7];
    const Surface* T = st.tex;
    if (!T) {
        for (int i = 0; i < 8; i++) out[i] = 0xFF000000u;
        return;
    }
    uint8_t done[1] = {0};
    BilinearW(T, st.tw, st.th, u, v, 8, out, done);
    if (!done[0]) BilinearAddressedW(st, u, v, out);
}

const JitHelpers kJitHelpers = {JitLanes1, JitLanes2, JitSample};
// Set while a program compiled at load is drawn once in advance (PrepareShaderCode): its lists are given to the code
// makers, and nothing waits for them.
thread_local bool t_preparing = false;
// Set for tests: a list cut into rounds runs that code even where its own is made (see Tape::rounds).
std::atomic<bool> g_roundsFirst{false};
// Cleared for tests and benchmarks: values of texels alone are worked out at every pixel (see JitShare).
std::atomic<bool> g_shareTexels{true};
std::atomic<uint64_t> g_sharedRuns{0}; // batches run with such values shared
std::atomic<uint64_t> g_chainedRuns{0}; // batches run by their rounds' code with runs of rounds chained
std::mutex& MachineLock() {
    static std::mutex lock;
    return lock;
}

// Inside a program's run: the lanes worked out (lanes past them carry no pixel or vertex, and nothing reads them).
#undef LANES
#define LANES for (int i = 0; i < width; i++)

// One program with its slots for one draw.
struct Exec {
    const ShaderProgram* prog = nullptr;
    // Whether slot x is one of the program's constants (the same in every batch of every draw).
    bool Constant(uint16_t x) const { return x < prog->constants.size(); }
    std::vector<Slot> s;
    std::vector<float> buf;      // kLanes floats per slot
    std::vector<uint32_t> texels; // kLanes packed texels per slot (the first slot of a sample)
    // Three lanes' worth of spread values, on the heap: an Exec lives in thread-local storage, which every thread
    // of the process carries, and threads made with small stacks (the audio thread's) cannot carry a large one.
    std::vector<float> scratchStore = std::vector<float>(3 * kLanes);
    float* scratch[3] = {scratchStore.data(), scratchStore.data() + kLanes, scratchStore.data() + 2 * kLanes};
    Exec() = default;
    Exec(const Exec&) = delete; // scratch points into this Exec's own store
    Exec& operator=(const Exec&) = delete;
    const Stage* stages = nullptr;
    int live = kLanes; // lanes that carry a vertex or pixel in this batch (the others are not used)
    int width = kLanes; // the lanes the vector operations work out: at least the live ones
    int half = kLanes / 2; // quads: the lanes of each of the batch's two rows (the second row from lane half)

    const float* regs = nullptr;

    void Begin(const ShaderProgram* p, const float* registers, const Stage* st) {
        prog = p;
        regs = registers;
        stages = st;
        timing = timingToo = nullptr;
        batchesStepwise = false;
        // Windows and rows kept from the last draw read textures that may have changed since.
        ForgetWindows();
        ForgetRows();
        jblockTape = nullptr;
        drawCount++;
        keepWindows = false;
        size_t n = (size_t)std::max(p->slotCount, 1);
        s.assign(n, Slot{});
        const bool planned = Planned(*p);
        if (!planned) {
            Fuse(*p);
            plannedBuffers = Plan(*p, n);
        }
        const size_t buffers = plannedBuffers;
        buf.resize(buffers * kLanes);
        texels.resize(buffers * kLanes);
        for (size_t i = 0; i < p->constants.size() && i < n; i++) s[i].v = p->constants[i];
        loopEnd.assign(p->code.size(), p->code.size());
        std::vector<size_t> open;
        for (size_t i = 0; i < p->code.size(); i++) {
            if (p->code[i].op == SHOP_LOOP) open.push_back(i);
            if (p->code[i].op == SHOP_ENDLOOP && !open.empty()) {
                loopEnd[open.back()] = i;
                open.pop_back();
            }
        }
        for (size_t i = 0; i < p->uniforms.size(); i++) {
            size_t k = p->uniformBase + i;
            if (k < n) s[k].v = p->uniforms[i] < kShaderRegisters * 4 ? registers[p->uniforms[i]] : 0.0f;
        }
        straight = true;
        traceable = true;
        for (const ShaderInstr& I : run)
            if (I.op == SHOP_LOOP || I.op == SHOP_ENDLOOP || I.op == SHOP_COPY || I.op == SHOP_LATCH) straight = false;
        colourSlot = -1;
        colourInput.clear();
        // Semantics in any case, compared in place (no copies each draw).
        auto named = [](const std::string& sem, const char* name, bool prefix) {
            size_t k = 0;
            for (; name[k]; k++)
                if (k >= sem.size() || std::toupper((unsigned char)sem[k]) != name[k]) return false;
            return prefix || k == sem.size();
        };
        for (const ShaderBinding& b : p->inputs) colourInput.push_back(named(b.semantic, "COLOR", true));
        for (const ShaderBinding& b : p->outputs)
            if ((named(b.semantic, "COLOR", false) || named(b.semantic, "COLOR0", false) || named(b.semantic, "SV_TARGET", false) ||
                 named(b.semantic, "SV_TARGET0", false)) &&
                b.comps == 4)
                colourSlot = b.slot;
        tsStart.assign(n, TSlot{});
        for (size_t i = 0; i < n; i++) {
            const bool fixed = i < p->constants.size() || (i >= p->uniformBase && i < p->uniformBase + p->uniforms.size());
            tsStart[i].kind = fixed ? (uint8_t)K_SHARED : (uint8_t)T_STALE;
            tsStart[i].v = s[i].v;
            tsStart[i].uni = i >= p->uniformBase && i < p->uniformBase + p->uniforms.size();
        }
        // What each value of constants and uniforms alone is made of: a constant its bits, a uniform its slot, an
        // operation its operands' make-up.
        std::map<std::array<uint32_t, 6>, uint32_t> makeUp;
        auto alikeOf = [&](const std::array<uint32_t, 6>& key) {
            return makeUp.emplace(key, (uint32_t)makeUp.size() + 1).first->second;
        };
        for (size_t i = 0; i < n; i++) {
            if (tsStart[i].uni) tsStart[i].alike = alikeOf({1, (uint32_t)i, 0, 0, 0, 0});
            else if (tsStart[i].kind == K_SHARED) {
                uint32_t bits;
                std::memcpy(&bits, &tsStart[i].v, sizeof(bits));
                tsStart[i].alike = alikeOf({0, bits, 0, 0, 0, 0});
            }
        }
        // A program writing over its constants or uniforms changes them for the batches after: step by step.
        std::vector<int> writes(n, 0);
        carries = false;
        for (const ShaderInstr& I : run)
            for (int k = 0; k < (I.op == SHOP_SAMPLE ? 4 : I.op == SHOP_LOOP || I.op == SHOP_ENDLOOP ? 0 : 1); k++)
                if ((size_t)I.d + k < n) {
                    if (tsStart[(size_t)I.d + k].kind == K_SHARED) straight = false, traceable = false, carries = true;
                    writes[(size_t)I.d + k]++;
                }
        loopsByUniform = !straight && LoopsByUniform(*p);
        // Operations of constants and uniforms alone, on slots written once, are the same in every batch of the
        // draw: worked out here, once.
        fixedInstr.assign(run.size(), 0);
        std::vector<uint8_t> fixed(n, 0), read(n, 0);
        for (size_t i = 0; i < n; i++) fixed[i] = tsStart[i].kind == K_SHARED;
        for (size_t i = 0; i < run.size() && straight; i++) {
            const ShaderInstr& I = run[i];
            const uint8_t op = I.op;
            auto f = [&](int x) { return (size_t)x < n && fixed[x]; };
            bool done = false;
            float v = 0;
            if ((size_t)I.d < n && writes[I.d] == 1 && !read[I.d]) {
                if (op == SHOP_MOV && f(I.a)) v = tsStart[I.a].v, done = true;
                else if (op >= SHOP_ADD && op <= SHOP_SHR && f(I.a) && f(I.b)) v = Op2(op, tsStart[I.a].v, tsStart[I.b].v), done = true;
                else if (op >= SHOP_NEG && op <= SHOP_BNOT && f(I.a)) v = Op1(op, tsStart[I.a].v), done = true;
                else if (op >= SHOP_MAD && op <= SHOP_LERP && f(I.a) && f(I.b) && f(I.c))
                    v = Op3(op, tsStart[I.a].v, tsStart[I.b].v, tsStart[I.c].v), done = true;
                else if (op == SHOP_GATHER && f(I.a)) {
                    const int count = std::max<int>(I.c, 1), last = kShaderRegisters * 4 - 1;
                    const int k = FloorInt(Bound(tsStart[I.a].v, 0.0f, (float)(count - 1)));
                    v = registers[std::min(last, (int)I.b + (int)I.imm * k)];
                    done = true;
                }
            }
            for (uint16_t x : {I.a, I.b, I.c})
                if ((size_t)x < n) read[x] = 1;
            if (done) {
                fixedInstr[i] = 1;
                fixed[I.d] = 1;
                const bool uni = op == SHOP_GATHER || tsStart[I.a].uni || (op >= SHOP_ADD && op <= SHOP_SHR && tsStart[I.b].uni) ||
                                 (op >= SHOP_MAD && op <= SHOP_LERP && (tsStart[I.b].uni || tsStart[I.c].uni));
                const uint32_t alikeA = tsStart[I.a].alike;
                uint32_t alike = 0;
                if (op == SHOP_MOV) {
                    alike = alikeA;
                } else if (op == SHOP_GATHER) {
                    if (alikeA) alike = alikeOf({2u + op, alikeA, I.b, I.c, I.imm, 0});
                } else {
                    const bool two = op >= SHOP_ADD && op <= SHOP_SHR, three = op >= SHOP_MAD && op <= SHOP_LERP;
                    const uint32_t alikeB = two || three ? tsStart[I.b].alike : ~0u, alikeC = three ? tsStart[I.c].alike : ~0u;
                    if (alikeA && alikeB && alikeC) alike = alikeOf({2u + op, alikeA, alikeB, alikeC, I.imm, 0});
                }
                tsStart[I.d] = TSlot{};
                tsStart[I.d].v = v;
                tsStart[I.d].uni = uni;
                tsStart[I.d].alike = alike;
            } else {
                for (int k = 0; k < (op == SHOP_SAMPLE ? 4 : 1); k++)
                    if ((size_t)I.d + k < n) fixed[(size_t)I.d + k] = 0;
            }
        }
        // The tapes hold for the program they were walked for, with its constants and uniforms as they are, and
        // its stages' textures and filters.
        uint32_t stageKinds = 0;
        for (int k = 0; k < 8; k++) stageKinds |= (st[k].tex ? 1u : 0u) << (2 * k) | (st[k].linear ? 2u : 0u) << (2 * k);
        bool same = planned && tapeColour == colourSlot && tapeStages == stageKinds && tapeStart.size() == tsStart.size();
        for (size_t i = 0; i < tsStart.size() && same; i++)
            same = tsStart[i].kind == tapeStart[i].kind && std::memcmp(&tsStart[i].v, &tapeStart[i].v, sizeof(float)) == 0;
        if (!same) {
            tapes.clear();
            tapeStart = tsStart;
            tapeColour = colourSlot;
            tapeStages = stageKinds;
        }
        tableMade.assign(run.size(), 0);
        tableStore.resize(run.size() * 16); // made before the batches: the tables' places never move during a draw
        Recordable(*p, n);
    }
    // What the code as run and the buffers were last worked out for: the same program again (each thread a draw
    // is spread over begins it anew) takes them as they are.
    std::vector<ShaderInstr> plannedCode;
    std::vector<std::pair<int, int>> plannedBindings; // inputs, then outputs: (first slot, components)
    int plannedSlots = -1, plannedKill = -1;
    bool plannedQuick = true;
    size_t plannedBuffers = 0;
    bool Planned(const ShaderProgram& p) {
        std::vector<std::pair<int, int>> bindings;
        for (const ShaderBinding& b : p.inputs) bindings.push_back({b.slot, b.comps});
        bindings.push_back({-1, 0});
        for (const ShaderBinding& b : p.outputs) bindings.push_back({b.slot, b.comps});
        const bool same = plannedSlots == p.slotCount && plannedKill == p.killSlot && plannedQuick == quick && bindings == plannedBindings &&
                          plannedCode.size() == p.code.size() &&
                          (p.code.empty() || std::memcmp(plannedCode.data(), p.code.data(), sizeof(ShaderInstr) * p.code.size()) == 0);
        if (same) return true;
        plannedCode = p.code;
        plannedBindings = std::move(bindings);
        plannedSlots = p.slotCount;
        plannedKill = p.killSlot;
        plannedQuick = quick;
        return false;
    }

    // The code as run: the program's own, where it has no loops with the common forms below made one operation.
    //   abs(ddx(a)) + abs(ddy(a)), in either order, whose parts nothing else reads: kOpWidth.
    std::vector<ShaderInstr> run;
    void Fuse(const ShaderProgram& p) {
        run = p.code;
        const size_t n = (size_t)std::max(p.slotCount, 1);
        for (const ShaderInstr& I : p.code)
            if (I.op == SHOP_LOOP || I.op == SHOP_ENDLOOP || I.op >= SHOP_COUNT) return;
        // Per slot: how often it is read (outputs and the discard slot count as reads), how often written, and
        // where it was last written.
        std::vector<int> reads(n, 0), writes(n, 0), at(n, -1);
        auto read = [&](int x) {
            if ((size_t)x < n) reads[x]++;
        };
        for (size_t i = 0; i < p.code.size(); i++) {
            const ShaderInstr& I = p.code[i];
            if (I.op <= SHOP_SHR || (I.op >= SHOP_MAD && I.op <= SHOP_LERP) || I.op == SHOP_SAMPLE) read(I.b);
            if (I.op >= SHOP_MAD && I.op <= SHOP_LERP) read(I.c);
            read(I.a);
            const int k = I.op == SHOP_SAMPLE ? 4 : 1;
            for (int j = 0; j < k; j++)
                if ((size_t)I.d + j < n) writes[I.d + j]++, at[I.d + j] = (int)i;
        }
        for (const ShaderBinding& b : p.outputs)
            for (int k = 0; k < b.comps; k++) read(b.slot + k);
        read(p.killSlot);
        // The instruction that writes slot x, when it is written once and read once, or -1.
        auto single = [&](int x, uint8_t op) -> int {
            if ((size_t)x >= n || writes[x] != 1 || reads[x] != 1 || at[x] < 0 || p.code[at[x]].op != op) return -1;
            return at[x];
        };
        std::vector<uint8_t> dropped(run.size(), 0);
        for (size_t i = 0; i < run.size(); i++) {
            const ShaderInstr& I = p.code[i];
            if (I.op != SHOP_ADD) continue;
            const int absA = single(I.a, SHOP_ABS), absB = single(I.b, SHOP_ABS);
            if (absA < 0 || absB < 0) continue;
            const uint16_t da = p.code[absA].a, db = p.code[absB].a;
            int dA = single(da, SHOP_DDX), dB = single(db, SHOP_DDY);
            bool dxFirst = true;
            if (dA < 0 || dB < 0) {
                dA = single(da, SHOP_DDY), dB = single(db, SHOP_DDX);
                dxFirst = false;
            }
            if (dA < 0 || dB < 0 || p.code[dA].a != p.code[dB].a) continue;
            // The value differentiated is the same one at both: not written between them and the sum.
            const uint16_t x = p.code[dA].a;
            const int from = std::min(dA, dB);
            bool same = true;
            for (size_t j = (size_t)from; j < i && same; j++) {
                const ShaderInstr& J = p.code[j];
                same = !(x >= J.d && x < J.d + (J.op == SHOP_SAMPLE ? 4 : 1));
            }
            if (!same) continue;
            dropped[dA] = dropped[dB] = dropped[absA] = dropped[absB] = 1;
            ShaderInstr W;
            W.op = kOpWidth;
            W.d = I.d;
            W.a = x;
            W.imm = dxFirst ? 1 : 0;
            run[i] = W;
        }
        //   floor(a) or trunc(a) read only as the index of elements of uniform arrays: the elements read by a
        //   itself (an index is held to 0 .. count-1 and rounded down, which takes either to the same element),
        //   where a is not written again (by the quick routes).
        std::vector<int> indexReads(n, 0);
        for (const ShaderInstr& I : p.code)
            if (I.op == SHOP_GATHER && (size_t)I.a < n) indexReads[I.a]++;
        for (size_t i = 0; i < run.size(); i++) {
            const ShaderInstr& I = p.code[i];
            if (!quick || (I.op != SHOP_FLOOR && I.op != SHOP_TRUNC) || dropped[i] || (size_t)I.d >= n || (size_t)I.a >= n) continue;
            if (writes[I.d] != 1 || reads[I.d] == 0 || reads[I.d] != indexReads[I.d] || writes[I.a] > 1 ||
                (writes[I.a] == 1 && at[I.a] > (int)i))
                continue;
            for (size_t j = i + 1; j < run.size(); j++)
                if (run[j].op == SHOP_GATHER && run[j].a == I.d) run[j].a = I.a;
            dropped[i] = 1;
        }
        size_t k = 0;
        for (size_t i = 0; i < run.size(); i++)
            if (!dropped[i]) run[k++] = run[i];
        run.resize(k);
    }

    // The buffer of each slot's lanes (and of a sample's texels, by its first slot). Slots whose lives do not
    // overlap share one, so that the few buffers a program has in use at once stay in the nearest cache: a slot's
    // life runs from its first write (inputs: from the start) to the last read of it or of any slot that may have
    // taken its lanes as they are (a move, an operation by a shared 1 or 0, a choice by a shared condition), the
    // program's outputs and discard slot to the end. Programs with loops keep one buffer a slot.
    std::vector<uint32_t> bufferOf;
    std::vector<uint8_t> mayWait; // per instruction of the code as run: its result may be left to where it is read
    std::vector<int> readsOf, writesOf; // per slot: reads of it in the code as run (outputs and discard count), writes
    size_t Plan(const ShaderProgram& p, size_t n) {
        readsOf.assign(n, 0);
        writesOf.assign(n, 0);
        for (const ShaderInstr& I : run) {
            const bool two = I.op <= SHOP_SHR || (I.op >= SHOP_MAD && I.op <= SHOP_LERP) || I.op == SHOP_SAMPLE;
            for (int k = 0; k < 1 + (two ? 1 : 0) + (I.op >= SHOP_MAD && I.op <= SHOP_LERP ? 1 : 0); k++) {
                const uint16_t x = k == 0 ? I.a : k == 1 ? I.b : I.c;
                if (x < n) readsOf[x]++;
            }
            for (int k = 0; k < (I.op == SHOP_SAMPLE ? 4 : 1); k++)
                if ((size_t)I.d + k < n) writesOf[(size_t)I.d + k]++;
        }
        for (const ShaderBinding& b : p.outputs)
            for (int k = 0; k < b.comps; k++)
                if ((size_t)b.slot + k < n) readsOf[(size_t)b.slot + k]++;
        if ((size_t)p.killSlot < n) readsOf[p.killSlot]++;
        mayWait.assign(run.size(), 0);
        laters.resize(std::min<size_t>(run.size(), 0xFFFF));
        bufferOf.resize(n);
        for (size_t i = 0; i < n; i++) bufferOf[i] = (uint32_t)i;
        const int code = (int)run.size();
        std::vector<int> first(n, INT32_MAX), last(n, -1);
        std::vector<std::vector<uint16_t>> aliases(n);
        // A write after the last read (one nothing reads) still needs the slot's buffer to itself.
        auto write = [&](int slot, int at) {
            if ((size_t)slot >= n) return;
            if (at < first[slot]) first[slot] = at;
            last[slot] = std::max(last[slot], at);
        };
        bool fits = true;
        auto read = [&](int slot, int at) {
            if ((size_t)slot >= n) return;
            last[slot] = std::max(last[slot], at);
            for (uint16_t z : aliases[slot]) last[z] = std::max(last[z], at);
        };
        auto alias = [&](int d, int a) {
            if ((size_t)d >= n || (size_t)a >= n || d == a) return;
            std::vector<uint16_t>& to = aliases[d];
            auto add = [&](uint16_t z) {
                if (z != d && std::find(to.begin(), to.end(), z) == to.end()) to.push_back(z);
            };
            add((uint16_t)a);
            for (uint16_t z : aliases[a]) add(z);
            if (to.size() > 64) fits = false;
        };
        for (const ShaderBinding& b : p.inputs)
            for (int k = 0; k < b.comps; k++) write(b.slot + k, -1);
        for (int i = 0; i < code && fits; i++) {
            const ShaderInstr& I = run[i];
            const uint8_t op = I.op;
            if (op == SHOP_MOV) {
                read(I.a, i);
                alias(I.d, I.a);
            } else if (op >= SHOP_ADD && op <= SHOP_SHR) {
                read(I.a, i), read(I.b, i);
                alias(I.d, I.a), alias(I.d, I.b);
            } else if (op >= SHOP_NEG && op <= SHOP_BNOT) {
                read(I.a, i);
            } else if (op >= SHOP_MAD && op <= SHOP_LERP) {
                read(I.a, i), read(I.b, i), read(I.c, i);
                if (op == SHOP_SELECT) alias(I.d, I.b), alias(I.d, I.c);
            } else if (op == SHOP_SAMPLE) {
                read(I.a, i), read(I.b, i);
                for (int k = 1; k < 4; k++) write(I.d + k, i);
            } else if (op == SHOP_GATHER || op == SHOP_DDX || op == SHOP_DDY || op == kOpWidth) {
                read(I.a, i);
            } else {
                fits = false; // loops
            }
            write(I.d, i);
        }
        if (!fits) return n;
        for (const ShaderBinding& b : p.outputs)
            for (int k = 0; k < b.comps; k++) read(b.slot + k, code);
        if (p.killSlot >= 0) read(p.killSlot, code);
        if (p.pixel) Waiting(p, n, code, aliases, read);
        // A sample's four slots share the buffer of its texels.
        for (const ShaderInstr& I : run)
            if (I.op == SHOP_SAMPLE && (size_t)I.d + 3 < n) {
                int lo = first[I.d], hi = last[I.d];
                for (int k = 1; k < 4; k++) lo = std::min(lo, first[I.d + k]), hi = std::max(hi, last[I.d + k]);
                for (int k = 0; k < 4; k++) first[I.d + k] = lo, last[I.d + k] = hi;
            }
        // Slots by the start of their lives, each given a buffer whose last slot's life has ended.
        std::vector<uint32_t> order;
        for (size_t i = 0; i < n; i++)
            if (first[i] != INT32_MAX) {
                last[i] = std::max(last[i], first[i]);
                order.push_back((uint32_t)i);
            }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return first[x] < first[y]; });
        std::vector<int> freeAt; // per buffer: the last instruction of the life it holds
        for (size_t j = 0; j < order.size(); j++) {
            const uint32_t x = order[j];
            size_t b = 0;
            while (b < freeAt.size() && freeAt[b] >= first[x]) b++;
            if (b == freeAt.size()) freeAt.push_back(0);
            freeAt[b] = last[x];
            bufferOf[x] = (uint32_t)b;
        }
        // Slots never written (constants, uniforms) are never given lanes of their own; they name a spare one.
        for (size_t i = 0; i < n; i++)
            if (first[i] == INT32_MAX) bufferOf[i] = (uint32_t)freeAt.size();
        return freeAt.size() + 1;
    }
    // Operations of two or three operands of pixel programs whose results reach an output as they are (or are read
    // only as the index of elements of uniform arrays), written once, whose operands (and what those may have taken
    // as they are) nothing writes afterwards, may be left to be worked out where they are read: the colour's
    // channels are then packed as they are made, an index held and rounded as it is made. Their operands' lanes
    // are kept to the end.
    template <class Read>
    void Waiting(const ShaderProgram& p, size_t n, int code, const std::vector<std::vector<uint16_t>>& aliases, Read& read) {
        std::vector<uint8_t> out(n, 0);
        for (const ShaderBinding& b : p.outputs)
            for (int k = 0; k < b.comps; k++) {
                const size_t o = (size_t)b.slot + k;
                if (o >= n) continue;
                out[o] = 1;
                for (uint16_t z : aliases[o]) out[z] = 1;
            }
        std::vector<int> writes(n, 0), lastWrite(n, -1);
        for (int i = 0; i < code; i++)
            for (int j = 0; j < (run[i].op == SHOP_SAMPLE ? 4 : 1); j++)
                if ((size_t)run[i].d + j < n) writes[run[i].d + j]++, lastWrite[run[i].d + j] = i;
        // Slots read as an index and in no other way (an output, the discard slot or an operand of anything else).
        std::vector<uint8_t> indexOnly(n, 0), otherRead(n, 0);
        for (const ShaderBinding& b : p.outputs)
            for (int k = 0; k < b.comps; k++)
                if ((size_t)b.slot + k < n) otherRead[b.slot + k] = 1;
        if ((size_t)p.killSlot < n) otherRead[p.killSlot] = 1;
        for (int i = 0; i < code; i++) {
            const ShaderInstr& I = run[i];
            if (I.op == SHOP_GATHER) {
                if (I.a < n) indexOnly[I.a] = 1;
                continue;
            }
            for (uint16_t x : {I.a, I.b, I.c})
                if (x < n) otherRead[x] = 1;
        }
        for (size_t x = 0; x < n; x++)
            if (otherRead[x] || !quick) indexOnly[x] = 0;
        for (int i = 0; i < code && i < 0xFFFF; i++) {
            const ShaderInstr& I = run[i];
            const int operands = Wide2(I.op) ? 2 : Wide3(I.op) ? 3 : 0;
            if (!operands || I.d >= n || !(out[I.d] || indexOnly[I.d]) || writes[I.d] != 1) continue;
            const uint16_t from[3] = {I.a, I.b, I.c};
            bool kept = true;
            for (int k = 0; k < operands && kept; k++) {
                kept = from[k] < n && lastWrite[from[k]] < i;
                if (kept)
                    for (uint16_t z : aliases[from[k]]) kept = kept && lastWrite[z] < i;
            }
            if (!kept) continue;
            mayWait[i] = 1;
            for (int k = 0; k < operands; k++) read(from[k], code);
        }
    }
    bool MayWait(const ShaderInstr& I) const { return mayWait[(size_t)(&I - run.data())]; }
    float* Own(int slot) { return buf.data() + (size_t)bufferOf[slot] * kLanes; }
    // Input slots: lanes the caller fills, or one shared value.
    float* SetLanes(int slot) {
        Slot& x = s[slot];
        x.kind = K_LANES;
        x.p = Own(slot);
        return Own(slot);
    }
    void SetShared(int slot, float v) {
        s[slot].kind = K_SHARED;
        s[slot].v = v;
    }
    void SetAffine(int slot, float v, float step) {
        s[slot].kind = K_AFFINE;
        s[slot].v = v;
        s[slot].step = step;
    }
    void SetRows(int slot, float v, float v2, float step) {
        s[slot].kind = K_ROWS;
        s[slot].v = v;
        s[slot].v2 = v2;
        s[slot].step = step;
    }
    // The lanes of a slot (a shared value is spread into scratch k).
    const float* Lanes(int slot, int k) {
        Slot& x = s[slot];
        if (x.kind == K_LANES) return x.p;
        if (x.kind == K_LATER) {
            Later& L = laters[x.later];
            if (!L.done) Settle(L, width, live, Store8{L.out});
            L.done = true;
            x.kind = K_LANES;
            x.p = L.out;
            return x.p;
        }
        if (x.kind == K_SHARED) {
            float v = x.v;
            LANES scratch[k][i] = v;
            return scratch[k];
        }
        float* o = Own(slot);
        if (x.kind == K_TABLE) {
            MakeIndices(x.index);
            GatherAVX2(width, x.index, x.p, x.chan, o);
            x.kind = K_LANES;
            x.p = o;
            return o;
        }
        if (x.kind == K_AFFINE) {
            const float v = x.v, d = x.step;
            LANES o[i] = v + d * (float)i;
            x.kind = K_LANES;
            x.p = o;
            return o;
        }
        if (x.kind == K_ROWS) {
            const int H = half;
            const float v = x.v, v2 = x.v2, d = x.step;
            for (int i = 0; i < H; i++) o[i] = v + d * (float)i;
            for (int i = 0; i < H; i++) o[H + i] = v2 + d * (float)i;
            x.kind = K_LANES;
            x.p = o;
            return o;
        }
        const uint32_t* t = x.packed;
        const int sh = x.chan == 3 ? 24 : 16 - 8 * x.chan;
        // Only the live lanes: texels taken in place from a texture row may end with them.
        if (kWide) UnpackW(live, t, sh, o);
        else
            for (int i = 0; i < live; i++) o[i] = (float)((t[i] >> sh) & 255) * (1.0f / 255.0f);
        x.kind = K_LANES;
        x.p = o;
        return o;
    }
    // A slot as the operand of a vector operation: a shared value stays one value.
    Arg In(int slot) {
        Arg r;
        const Slot& x = s[slot];
        if (x.kind == K_SHARED) {
            r.v = _mm_set1_ps(x.v);
            r.shared = true;
        } else {
            r.p = Lanes(slot, 0);
        }
        return r;
    }
    Arg8 In8(int slot) {
        Arg8 r;
        const Slot& x = s[slot];
        if (x.kind == K_SHARED) {
            r.v = x.v;
            r.kind = 1;
        } else if (x.kind == K_PACKED && width >= live && width % 8 == 0) {
            r.t = x.packed;
            r.sh = x.chan == 3 ? 24 : 16 - 8 * x.chan;
            r.kind = 2;
        } else {
            r.p = Lanes(slot, 0);
        }
        return r;
    }
    float Value(int slot, int lane) {
        Slot& x = s[slot];
        if (x.kind == K_SHARED) return x.v;
        if (x.kind == K_AFFINE) return x.v + x.step * (float)lane;
        return Lanes(slot, 0)[lane];
    }

    // Quads' texels of two texture rows (from each) whose copy into out is left to the first instruction that reads
    // them (out null: none): a program's fwidth of their channel copies them as it reads them (or, eight lanes at a
    // time, reads them in place where nothing changes across any quad); before anything else that reads them runs
    // they are copied as they are (an operation left to be worked out where it is read, Wait, or a slot taken as it
    // is, reads nothing yet). Eight lanes at a time the run may end with them not copied: the drawing writes them
    // from the rows where they are the colour as they stand (RowsAreColour), and copies them before packing it
    // otherwise.
    struct RowCopy {
        const uint32_t* from[2] = {};
        uint32_t* out = nullptr;
    };
    RowCopy rowCopy;
    void CopyRows() {
        if (!rowCopy.out) return;
        for (int r = 0; r < 2; r++) std::memcpy(rowCopy.out + r * half, rowCopy.from[r], sizeof(uint32_t) * (size_t)half);
        rowCopy.out = nullptr;
    }
    bool CopiesRows(const ShaderInstr& I) const {
        return I.op == kOpWidth && (size_t)I.a < s.size() && s[I.a].kind == K_PACKED && s[I.a].packed == rowCopy.out;
    }
    // Whether instruction pc (I) reads the texels of the rows not yet copied (or may: an operand left to be worked
    // out or in a table). An operation left to be worked out where it is read (of texels and shared values) and a
    // slot taken as it is read nothing yet.
    bool ReadsRows(const ShaderInstr& I, size_t pc) const {
        const uint8_t op = I.op;
        if (op == SHOP_MOV || CopiesRows(I)) return false;
        const int operands = op >= SHOP_ADD && op <= SHOP_SHR ? 2 : op >= SHOP_MAD && op <= SHOP_LERP ? 3 : op >= SHOP_NEG && op <= SHOP_BNOT ? 1 : 0;
        if (!operands) return true;
        const uint16_t from[3] = {I.a, I.b, I.c};
        bool touches = false, other = false;
        for (int k = 0; k < operands; k++) {
            const Slot& x = s[from[k]];
            touches = touches || x.kind == K_LATER || x.kind == K_TABLE || (x.kind == K_PACKED && x.packed == rowCopy.out);
            other = other || (x.kind != K_SHARED && x.kind != K_PACKED);
        }
        if (!touches || (kWide && !other && mayWait[pc])) return false;
        const Slot &A = s[I.a], &B = s[I.b];
        return !(operands == 2 && A.kind != K_AFFINE && B.kind != K_AFFINE && TakenAsItIs(op, A.kind == K_SHARED, A.v, B.kind == K_SHARED, B.v, Constant(I.a), Constant(I.b)));
    }
    // Whether the colour the drawing packs (from slot colour) is the texels of the rows not yet copied as they stand
    // (the channels themselves, or each an operation that gives its channel as it is): the drawing writes them
    // from the rows.
    bool RowsAreColour(int colour) const {
        if (rowCopy.out && rowCopy.out == rowsAgain && colour == colourSlot) return true;
        if (!rowCopy.out || colour < 0 || prog->killSlot >= 0 || (size_t)colour + 3 >= s.size()) return false;
        const Slot* c = &s[(size_t)colour];
        bool texels = true;
        for (int k = 0; k < 4; k++) texels = texels && c[k].kind == K_PACKED && c[k].packed == rowCopy.out && c[k].chan == k;
        if (texels) return true;
        const Later* later[4];
        for (int k = 0; k < 4; k++) {
            if (c[k].kind != K_LATER || laters[c[k].later].done) return false;
            later[k] = &laters[c[k].later];
        }
        return TexelsUnlerped(later) == rowCopy.out;
    }

    void Sample(const ShaderInstr& I) { Sample(I, texels.data() + (size_t)bufferOf[I.d] * kLanes); }
    void Sample(const ShaderInstr& I, uint32_t* out) {
        const Stage& st = stages[I.imm & 7];
        if (!st.tex) {
            for (int k = 0; k < 4; k++) {
                s[I.d + k].kind = K_SHARED;
                s[I.d + k].v = k == 3 ? 1.0f : 0.0f;
            }
            return;
        }
        const Surface* T = st.tex;
        const float tw = (float)st.tw, th = (float)st.th;
        if (!st.linear) {
            int cols[kLanes];
            bool inside = true;
            const Slot& U = s[I.a];
            const float ua = U.v * tw, ud = U.step * tw;
            if (U.kind == K_AFFINE && s[I.b].kind == K_SHARED && std::fabs(ud - 1.0f) < 1e-6f &&
                std::fabs(ua - std::floor(ua) - 0.5f) < 0.45f && ua >= 0.0f && (int)ua + live <= st.tw) {
                // One texel a lane, away from texel edges, inside one row: the row itself is the result.
                int r = Address(FloorInt(s[I.b].v * th), st.th, st.addrV);
                if (r >= 0) {
                    const uint32_t* at = T->pixels + (size_t)r * T->pitch + (int)ua;
                    Ahead(T, Address(r + 1, st.th, st.addrV), (int)ua, live); // the row below, for the next span
                    for (int k = 0; k < 4; k++) {
                        Slot& x = s[I.d + k];
                        x.kind = K_PACKED;
                        x.chan = (uint8_t)k;
                        x.packed = at;
                    }
                    return;
                }
            }
            const Slot& V = s[I.b];
            if (U.kind == K_ROWS && V.kind == K_ROWS && V.step == 0.0f && std::fabs(ud - 1.0f) < 1e-6f) {
                // Quads: each half-batch one texel a lane away from texel edges in one row, as above: the two
                // rows' runs are copied, lanes past the texture's right edge addressed one by one.
                const int H = half;
                const float u[2] = {ua, U.v2 * tw}, v[2] = {V.v, V.v2};
                const uint32_t* from[2] = {nullptr, nullptr};
                int first[2] = {0, 0};
                for (int r = 0; r < 2; r++) {
                    if (!(std::fabs(u[r] - std::floor(u[r]) - 0.5f) < 0.45f && u[r] >= 0.0f && (int)u[r] < st.tw)) break;
                    int row = Address(FloorInt(v[r] * th), st.th, st.addrV);
                    if (row < 0) break;
                    first[r] = (int)u[r];
                    from[r] = T->pixels + (size_t)row * T->pitch;
                }
                if (from[0] && from[1]) {
                    // Where both runs lie whole in their rows, the copy is left to the first that reads them.
                    CopyRows();
                    const bool later = kWide && quick && straight && prog->pixel && first[0] + H <= st.tw && first[1] + H <= st.tw;
                    for (int r = 0; r < 2; r++) {
                        const int n = std::min(H, st.tw - first[r]);
                        // The rows the next two rows of pixels will likely read (as far on as these two are apart).
                        Ahead(T, Address(FloorInt((v[r] + 2.0f * (v[1] - v[0])) * th), st.th, st.addrV), first[r], n);
                        uint32_t* o = out + r * H;
                        rowCopy.from[r] = from[r] + first[r];
                        if (later) continue;
                        std::memcpy(o, from[r] + first[r], sizeof(uint32_t) * (size_t)n);
                        for (int i = n; i < H; i++) {
                            int c = Address(first[r] + i, st.tw, st.addrU);
                            o[i] = c >= 0 ? from[r][c] : 0;
                        }
                    }
                    if (later) rowCopy.out = out;
                    for (int k = 0; k < 4; k++) {
                        Slot& x = s[I.d + k];
                        x.kind = K_PACKED;
                        x.chan = (uint8_t)k;
                        x.packed = out;
                    }
                    return;
                }
            }
            if (U.kind == K_SHARED) {
                int c = Address(FloorInt(U.v * tw), st.tw, st.addrU);
                LANES cols[i] = c;
                inside = c >= 0;
            } else {
                FloorInts(width, Lanes(I.a, 0), tw, cols);
                int bad = 0;
                LANES bad |= (unsigned)cols[i] >= (unsigned)st.tw;
                if (bad) {
                    LANES cols[i] = Address(cols[i], st.tw, st.addrU);
                    bool any = false;
                    LANES any |= cols[i] < 0;
                    inside = !any;
                }
            }
            if (s[I.b].kind == K_SHARED) {
                int r = Address(FloorInt(s[I.b].v * th), st.th, st.addrV);
                if (r < 0) {
                    LANES out[i] = 0;
                } else {
                    const uint32_t* row = T->pixels + (size_t)r * T->pitch;
                    // Texels side by side in the row: the row itself is the result, nothing is copied.
                    int step = 0;
                    for (int i = 0; i < live; i++) step |= cols[i] - cols[0] - i;
                    if (step == 0 && inside) {
                        Ahead(T, Address(r + 1, st.th, st.addrV), cols[0], live); // the row below, for the next span
                        for (int k = 0; k < 4; k++) {
                            Slot& x = s[I.d + k];
                            x.kind = K_PACKED;
                            x.chan = (uint8_t)k;
                            x.packed = row + cols[0];
                        }
                        return;
                    }
                    if (inside && kWide) TexelsW(width, row, 0, nullptr, cols, out);
                    else if (inside) LANES out[i] = row[cols[i]];
                    else LANES out[i] = cols[i] >= 0 ? row[cols[i]] : 0;
                }
            } else {
                int rows[kLanes];
                FloorInts(width, Lanes(I.b, 1), th, rows);
                int bad = 0;
                LANES bad |= (unsigned)rows[i] >= (unsigned)st.th;
                if (bad) {
                    LANES rows[i] = Address(rows[i], st.th, st.addrV);
                    bool any = false;
                    LANES any |= rows[i] < 0;
                    inside = inside && !any;
                }
                if (!inside) {
                    LANES out[i] = (rows[i] >= 0 && cols[i] >= 0) ? T->pixels[(size_t)rows[i] * T->pitch + cols[i]] : 0;
                } else {
                    // Runs of lanes reading texels side by side in one row (the two rows of quads) are copied
                    // as runs.
                    const int pitch = (int)T->pitch;
                    for (int i0 = 0; i0 < width;) {
                        int end = std::min(width, i0 + 64);
                        int off = rows[i0] * pitch + cols[i0] - i0, diff = 0;
                        for (int i = i0; i < end; i++) diff |= rows[i] * pitch + cols[i] - i - off;
                        if (diff == 0) {
                            std::memcpy(out + i0, T->pixels + (size_t)rows[i0] * pitch + cols[i0], sizeof(uint32_t) * (size_t)(end - i0));
                        } else if (kWide) {
                            TexelsW(end - i0, T->pixels, pitch, rows + i0, cols + i0, out + i0);
                        } else {
                            for (int i = i0; i < end; i++) out[i] = T->pixels[(size_t)rows[i] * pitch + cols[i]];
                        }
                        i0 = end;
                    }
                }
            }
        } else {
            const float* u = Lanes(I.a, 0);
            const float* v = Lanes(I.b, 1);
            // Lanes whose four texels lie inside the texture eight at a time where the processor can; the others
            // one by one.
            uint8_t done[kLanes / 8];
            const int n = kWide ? width : 0;
            if (kWide) BilinearW(T, st.tw, st.th, u, v, n, out, done);
            for (int i = 0; i < width; i++) {
                if (i < n && done[i >> 3]) {
                    i |= 7;
                    continue;
                }
                out[i] = BilinearOne(st, u[i], v[i]);
            }
        }
        for (int k = 0; k < 4; k++) {
            Slot& x = s[I.d + k];
            x.kind = K_PACKED;
            x.chan = (uint8_t)k;
            x.packed = out;
        }
    }

    void Gather(const ShaderInstr& I) {
        const int count = std::max<int>(I.c, 1), last = kShaderRegisters * 4 - 1;
        auto at = [&](float idx) {
            int k = FloorInt(Bound(idx, 0.0f, (float)(count - 1)));
            return regs[std::min(last, (int)I.b + (int)I.imm * k)];
        };
        Slot& A = s[I.a];
        if (A.kind == K_SHARED) {
            s[I.d].kind = K_SHARED;
            s[I.d].v = at(A.v);
            return;
        }
        // The elements the index can choose (those of a table left as it is are the same for the whole draw,
        // read once), then each lane's element by its clamped index.
        const int n = std::min(count, kShaderRegisters * 4);
        const bool tables = TablesWait() && n <= 16;
        float own[kShaderRegisters * 4 + 16];
        float* table = tables ? Table(I) : own;
        if (!tables || !tableMade[(size_t)(&I - run.data())]) {
            for (int k = 0; k < n; k++) table[k] = regs[std::min(last, (int)I.b + (int)I.imm * k)];
            for (int k = n; k < 16; k++) table[k] = 0.0f; // read (never chosen) by the permutations
            if (tables) tableMade[(size_t)(&I - run.data())] = 1;
        }
        // The lanes' indices, worked out once for the elements of one array read by the same index (the
        // components of one element are read one after the other); an index still to be worked out is held and
        // rounded as it is made. Where the elements are left in their table the indices are kept for the batch.
        static const bool wide = __builtin_cpu_supports("avx2");
        if (indexSlot != I.a || indexCount != n) {
            indices = tables ? NextIndices() : indexStore.data();
            const float hi = (float)(n - 1);
            Slot& X = s[I.a];
            if (X.kind == K_LATER && !laters[X.later].done) {
                const Later& L = laters[X.later];
                if (tables && Deferrable(L)) {
                    // Left to the colour's packing, which takes each group's indices as it makes them (one such
                    // at a time: those pending before are made now).
                    MakeIndices(pendingIndex);
                    pendingIndex = indices;
                    pending = L;
                    pendingHi = hi;
                } else if (!(kWider && quick && Vector16(width, live, L.op, Index16{indices, hi}, L.a, L.b, L.c))) {
                    Settle(L, width, live, Index8{indices, hi});
                }
            } else if (wide) {
                IndicesAVX2(width, Lanes(I.a, 0), hi, indices);
            } else {
                const float* a = Lanes(I.a, 0);
                LANES {
                    float v = a[i] > 0.0f ? a[i] : 0.0f; // NaN to 0
                    indices[i] = (int)(v < hi ? v : hi);
                }
            }
            indexSlot = I.a;
            indexCount = n;
        }
        if (tables) {
            Slot& d = s[I.d];
            d.kind = K_TABLE;
            d.p = table;
            d.chan = (uint8_t)n;
            d.index = indices;
            if (I.d == I.a) indexSlot = -1;
            return;
        }
        float* o = Own(I.d);
        MakeIndices(indices);
        if (wide) GatherAVX2(width, indices, table, n, o);
        else LANES o[i] = table[indices[i]];
        if (I.d == I.a) indexSlot = -1;
        s[I.d].kind = K_LANES;
        s[I.d].p = o;
    }

    // Indices of elements left in their tables that are not yet worked out (null: none): the operation pending that
    // makes them, held to 0 .. pendingHi. Taken only where its operands are shared values and texels read in place
    // from a texture (which nothing later in the batch writes over), of an operation of the wide forms.
    const int* pendingIndex = nullptr;
    Later pending;
    float pendingHi = 0;
    bool Deferrable(const Later& L) const {
        const Arg8* in[3] = {&L.a, &L.b, &L.c};
        const uintptr_t store = (uintptr_t)texels.data(), end = store + texels.size() * sizeof(uint32_t);
        for (int k = 0; k < L.operands; k++) {
            const Arg8& x = *in[k];
            if (x.kind == 0 || (x.kind == 2 && (uintptr_t)x.t >= store && (uintptr_t)x.t < end)) return false;
        }
        return L.op == SHOP_ADD || L.op == SHOP_SUB || L.op == SHOP_MUL || L.op == SHOP_MIN || L.op == SHOP_MAX ||
               L.op == SHOP_MAD || L.op == SHOP_CLAMP || L.op == SHOP_LERP;
    }
    // Works out the indices at index where they are the pending ones.
    void MakeIndices(const int* index) {
        if (!pendingIndex || index != pendingIndex) return;
        if (kWider) Vector16(width, live, pending.op, Index16{const_cast<int*>(pendingIndex), pendingHi}, pending.a, pending.b, pending.c);
        else Settle(pending, width, live, Index8{const_cast<int*>(pendingIndex), pendingHi});
        pendingIndex = nullptr;
    }

    // The slot whose lanes' indices are held in indices (-1: none), and the element count they were held to.
    int indexSlot = -1, indexCount = 0;
    std::vector<int> indexStore = std::vector<int>(kLanes);
    int* indices = indexStore.data();
    // Elements of uniform arrays of up to sixteen are left in their tables (K_TABLE) where the wide forms run
    // (sixteen lanes or eight), in straight pixel programs drawn by the quick routes: the colour packs them as a
    // table of packed colours, operations by shared values work on the table. Each instruction has a table of its
    // own, each index of the batch lanes of its own.
    bool quick = true;
    std::vector<float> tableStore;
    std::vector<uint8_t> tableMade; // per instruction: its table has the elements of this draw
    std::vector<std::unique_ptr<int[]>> indexPool;
    size_t indexUsed = 0;
    bool TablesWait() const { return kWide && quick && straight && prog->pixel; }
    float* Table(const ShaderInstr& I) {
        return tableStore.data() + (size_t)(&I - run.data()) * 16;
    }
    int* NextIndices() {
        if (indexUsed == indexPool.size()) indexPool.emplace_back(new int[kLanes]());
        return indexPool[indexUsed++].get();
    }

    // Operations of the batch left to be worked out where they are read (straight programs only): the first
    // waiting of laters, which has room for every instruction of the code as run (its records are filled field by
    // field, never made anew for a batch).
    std::vector<Later> laters;
    size_t waiting = 0;
    void Wait(const ShaderInstr& I, int operands, float* out) {
        const uint16_t at = (uint16_t)waiting++;
        Later& L = laters[at];
        L.done = false;
        L.op = I.op;
        L.operands = (uint8_t)operands;
        L.a = In8(I.a);
        L.b = In8(I.b);
        if (operands == 3) L.c = In8(I.c);
        L.out = out;
        s[I.d].kind = K_LATER;
        s[I.d].later = at;
    }

    // Moves, and operations by a shared 1 or 0 that take an operand as it is, only copy a slot's record: done
    // here, without a call of the operations' large body. The record is copied field by field: its fields
    // were just written one by one, and a wider read of several of them would wait until those writes reach
    // the cache.
    static void CopySlot(Slot& d, const Slot& a) {
        // (The pointers pass through an empty statement of the processor's own, so that the compiler does not
        // join their copies into one of sixteen bytes.)
        const float* p = a.p;
        const uint32_t* packed = a.packed;
        __asm__("" : "+r"(p), "+r"(packed));
        d.p = p;
        d.v = a.v;
        d.step = a.step;
        d.v2 = a.v2;
        d.kind = a.kind;
        d.chan = a.chan;
        d.later = a.later;
        d.packed = packed;
        d.index = a.index;
    }
    void Step(const ShaderInstr& I) {
        const uint8_t op = I.op;
        if (op == SHOP_MOV) {
            CopySlot(s[I.d], s[I.a]);
            return;
        }
        if (op >= SHOP_ADD && op <= SHOP_SHR) {
            const Slot &A = s[I.a], &B = s[I.b];
            if (A.kind != K_AFFINE && B.kind != K_AFFINE && !(A.kind == K_SHARED && B.kind == K_SHARED))
                if (const int as = TakenAsItIs(op, A.kind == K_SHARED, A.v, B.kind == K_SHARED, B.v, Constant(I.a), Constant(I.b))) {
                    CopySlot(s[I.d], as == 1 ? A : B);
                    return;
                }
        }
        Operate(I);
    }
    __attribute__((noinline)) void Operate(const ShaderInstr& I) {
            const uint8_t op = I.op;
            if (op == SHOP_MOV) {
                s[I.d] = s[I.a];
            } else if (op >= SHOP_ADD && op <= SHOP_SHR) {
                Slot &A = s[I.a], &B = s[I.b];
                if (A.kind == K_SHARED && B.kind == K_SHARED) {
                    s[I.d].kind = K_SHARED;
                    s[I.d].v = Op2(op, A.v, B.v);
                    return;
                }
                if (A.kind == K_AFFINE || B.kind == K_AFFINE) {
                    Slot& L = A.kind == K_AFFINE ? A : B; // the affine operand
                    Slot& O = A.kind == K_AFFINE ? B : A; // the other one
                    Slot r;
                    r.kind = K_AFFINE;
                    if ((O.kind == K_SHARED || O.kind == K_AFFINE) &&
                        FoldAffine(op, &L == &A, L.v, L.step, O.kind == K_AFFINE, O.v, O.step, &r.v, &r.step)) {
                        s[I.d] = r;
                        return;
                    }
                }
                if (const int as = TakenAsItIs(op, A.kind == K_SHARED, A.v, B.kind == K_SHARED, B.v, Constant(I.a), Constant(I.b))) {
                    s[I.d] = as == 1 ? A : B;
                    return;
                }
                if (OnTable(I, 2)) return;
                float* o = Own(I.d);
                if (kWide && Wide2(op) && MayWait(I)) {
                    Wait(I, 2, o);
                    return;
                }
                if (!(kWider && quick && Vector16(width, live, op, Store16{o}, In8(I.a), In8(I.b))) &&
                    !(kWide && Vector2W(width, live, op, Store8{o}, In8(I.a), In8(I.b))) && !Vector2(width, op, o, In(I.a), In(I.b)))
                    Run2(width, op, o, Lanes(I.a, 0), Lanes(I.b, 1));
                s[I.d].kind = K_LANES;
                s[I.d].p = o;
            } else if (op >= SHOP_NEG && op <= SHOP_BNOT) {
                Slot& A = s[I.a];
                if (A.kind == K_SHARED) {
                    s[I.d].kind = K_SHARED;
                    s[I.d].v = Op1(op, A.v);
                    return;
                }
                if (OnTable(I, 1)) return;
                const float* a = Lanes(I.a, 0);
                float* o = Own(I.d);
                if (!(kWide && Vector1W(width, op, o, a)) && !Vector1(width, op, o, a)) Run1(width, op, o, a);
                s[I.d].kind = K_LANES;
                s[I.d].p = o;
            } else if (op >= SHOP_MAD && op <= SHOP_LERP) {
                Slot &A = s[I.a], &B = s[I.b], &C = s[I.c];
                if (A.kind == K_SHARED && B.kind == K_SHARED && C.kind == K_SHARED) {
                    s[I.d].kind = K_SHARED;
                    s[I.d].v = Op3(op, A.v, B.v, C.v);
                    return;
                }
                if (op == SHOP_SELECT && A.kind == K_SHARED) {
                    s[I.d] = A.v != 0 ? B : C;
                    return;
                }
                if (OnTable(I, 3)) return;
                float* o = Own(I.d);
                if (kWide && Wide3(op) && MayWait(I)) {
                    Wait(I, 3, o);
                    return;
                }
                if (!(kWider && quick && Vector16(width, live, op, Store16{o}, In8(I.a), In8(I.b), In8(I.c))) &&
                    !(kWide && Vector3W(width, live, op, Store8{o}, In8(I.a), In8(I.b), In8(I.c))) &&
                    !Vector3(width, op, o, In(I.a), In(I.b), In(I.c)))
                    Run3(width, op, o, Lanes(I.a, 0), Lanes(I.b, 1), Lanes(I.c, 2));
                s[I.d].kind = K_LANES;
                s[I.d].p = o;
            } else if (op == SHOP_SAMPLE) {
                Sample(I);
            } else if (op == SHOP_GATHER) {
                Gather(I);
            } else if (op == SHOP_DDX || op == SHOP_DDY || op == kOpWidth) {
                Derivative(I);
            } else if (op == SHOP_COPY) {
                CopyInto(I.d, I.a);
            } else if (op == SHOP_LATCH) {
                Latch(I);
            }
    }

    // An operation of elements left in their tables (by the same indices) and shared values: worked out on the
    // tables' elements as on lanes (the same steps), its result a table read by those indices. False where the
    // operands are not of that form.
    bool OnTable(const ShaderInstr& I, int operands) {
        const uint16_t from[3] = {I.a, I.b, I.c};
        const Slot* T = nullptr;
        for (int k = 0; k < operands; k++) {
            const Slot& x = s[from[k]];
            if (x.kind == K_TABLE && (!T || x.index == T->index)) T = &x;
            else if (x.kind != K_SHARED) return false;
        }
        if (!T) return false;
        float spread[3][16];
        Arg A[3];
        Arg8 A8[3];
        const float* in[3] = {};
        for (int k = 0; k < operands; k++) {
            const Slot& x = s[from[k]];
            if (x.kind == K_TABLE) {
                in[k] = A[k].p = A8[k].p = x.p;
                continue;
            }
            for (float& v : spread[k]) v = x.v;
            in[k] = spread[k];
            A[k].v = _mm_set1_ps(x.v);
            A[k].shared = true;
            A8[k].v = x.v;
            A8[k].kind = 1;
        }
        const uint8_t op = I.op;
        float* o = Table(I);
        if (operands == 1) {
            if (!Vector1W(16, op, o, in[0]) && !Vector1(16, op, o, in[0])) Run1(16, op, o, in[0]);
        } else if (operands == 2) {
            if (!Vector2W(16, 16, op, Store8{o}, A8[0], A8[1]) && !Vector2(16, op, o, A[0], A[1])) Run2(16, op, o, in[0], in[1]);
        } else if (!Vector3W(16, 16, op, Store8{o}, A8[0], A8[1], A8[2]) && !Vector3(16, op, o, A[0], A[1], A[2])) {
            Run3(16, op, o, in[0], in[1], in[2]);
        }
        const Slot t = *T;
        Slot& d = s[I.d];
        d.kind = K_TABLE;
        d.p = o;
        d.chan = t.chan;
        d.index = t.index;
        return true;
    }

    // The operations after I (up to four) that each take the one before on as their only operand of lanes, the
    // others shared, where each result but the last is read by the next alone and nothing waits: their links, with
    // the slot of the last result in *last. The run then passes over them (linked).
    int linked = 0;
    int Chain(const ShaderInstr& I, Link* chain, int* last) {
        int links = 0, x = I.d;
        if (!straight) return 0;
        for (size_t j = (size_t)(&I - run.data()) + 1; j < run.size() && links < 4; j++) {
            const ShaderInstr& J = run[j];
            if ((size_t)x >= readsOf.size() || readsOf[x] != 1 || writesOf[x] != 1 || MayWait(J)) break;
            const int operands = J.op == SHOP_SATURATE ? 1
                                 : (J.op == SHOP_ADD || J.op == SHOP_SUB || J.op == SHOP_MUL || J.op == SHOP_MIN || J.op == SHOP_MAX) ? 2
                                 : (J.op == SHOP_MAD || J.op == SHOP_CLAMP || J.op == SHOP_LERP) ? 3 : 0;
            const uint16_t from[3] = {J.a, J.b, J.c};
            // Filled in place (a record made aside and copied in whole would be read back before its parts
            // are all written, which stalls the processor).
            Link& L = chain[links];
            L.op = J.op;
            L.v[0] = L.v[1] = L.v[2] = 0.0f;
            int at = -1;
            for (int k = 0; k < operands && at != -2; k++) {
                if (from[k] == x) at = at < 0 ? k : -2;
                else if (s[from[k]].kind == K_SHARED) L.v[k] = s[from[k]].v;
                else at = -2;
            }
            if (at < 0) break;
            // A difference by a shared 0 or a product by a shared 1 takes its operand as it is, as a step does.
            const int as = operands == 2 ? TakenAsItIs(J.op, at != 0, L.v[0], at != 1, L.v[1], Constant(J.a), Constant(J.b)) : 0;
            if (as && as != at + 1) break;
            L.at = (uint8_t)at;
            if (!as) links++;
            x = J.d;
            linked++;
            if (indexSlot == J.d) indexSlot = -1;
        }
        *last = x;
        return links;
    }

    // Quads: lanes 0 .. half-1 are a row of pixels from an even column, lanes half .. 2 half-1 the row below.
    void Derivative(const ShaderInstr& I) {
        if (s[I.a].kind == K_SHARED) {
            s[I.d].kind = K_SHARED;
            s[I.d].v = 0.0f;
            return;
        }
        const int H = half;
        const Slot& A = s[I.a];
        if (kWider && I.op == kOpWidth && quick) {
            // Sixteen lanes at a time, with the operations by shared values that take its result on: the last
            // one's lanes written, the others' never.
            Link chain[4];
            int d = I.d;
            const int links = Chain(I, chain, &d);
            float* o = Own(d);
            bool zero = false;
            if (A.kind == K_PACKED && width >= live && width % 8 == 0) {
                const bool rows = rowCopy.out && A.packed == rowCopy.out;
                zero = Width16(nullptr, const_cast<uint32_t*>(A.packed), rows ? rowCopy.from : nullptr, A.chan == 3 ? 24 : 16 - 8 * A.chan,
                               o, H, I.imm != 0, chain, links);
                if (rows) rowCopy.out = nullptr;
            } else {
                zero = Width16(Lanes(I.a, 0), nullptr, nullptr, 0, o, H, I.imm != 0, chain, links);
            }
            // Where nothing changes across any quad (a picture's flat parts) every lane is the same +0: the value is
            // shared, and what follows works it out once (the same numbers as lane by lane).
            if (zero) {
                s[d].kind = K_SHARED;
                s[d].v = 0.0f;
                return;
            }
            s[d].kind = K_LANES;
            s[d].p = o;
            return;
        }
        if (kWide && !kWider && A.kind == K_PACKED && width >= live && width % 8 == 0) {
            // The rows not yet copied are read in place.
            const bool rows = rowCopy.out && A.packed == rowCopy.out;
            const uint32_t* top = rows ? rowCopy.from[0] : A.packed;
            const uint32_t* bottom = rows ? rowCopy.from[1] : A.packed + H;
            if (FlatQuads8(top, bottom, _mm_cvtsi32_si128(A.chan == 3 ? 24 : 16 - 8 * A.chan), H)) {
                // Nothing changes across any quad: every lane is the same +0, shared (what follows works it out once).
                s[I.d].kind = K_SHARED;
                s[I.d].v = 0.0f;
                return;
            }
        }
        CopyRows();
        float* o = Own(I.d);
        if (kWide && A.kind == K_PACKED && width >= live && width % 8 == 0) {
            // Texels read as they are unpacked (all the lanes of quads carry pixels, helpers too).
            const int sh = A.chan == 3 ? 24 : 16 - 8 * A.chan;
            DerivativeW(I.op, DerivTexels{A.packed, _mm_cvtsi32_si128(sh)}, o, width, H, I.imm != 0);
            s[I.d].kind = K_LANES;
            s[I.d].p = o;
            return;
        }
        const float* a = Lanes(I.a, 0);
        if (kWide) {
            DerivativeW(I.op, DerivLanes{a}, o, width, H, I.imm != 0);
        } else if (I.op == kOpWidth) {
            const __m128 sign = _mm_set1_ps(-0.0f);
            for (int i = 0; i < H; i += 4) {
                __m128 top = _mm_loadu_ps(a + i), bottom = _mm_loadu_ps(a + i + H);
                __m128 dy = _mm_andnot_ps(sign, _mm_sub_ps(bottom, top));
                __m128 v[2] = {top, bottom};
                for (int r = 0; r < 2; r++) {
                    __m128 dx = _mm_sub_ps(_mm_shuffle_ps(v[r], v[r], _MM_SHUFFLE(3, 3, 1, 1)), _mm_shuffle_ps(v[r], v[r], _MM_SHUFFLE(2, 2, 0, 0)));
                    dx = _mm_andnot_ps(sign, dx);
                    _mm_storeu_ps(o + i + r * H, I.imm ? _mm_add_ps(dx, dy) : _mm_add_ps(dy, dx));
                }
            }
        } else if (I.op == SHOP_DDX) {
            // Four lanes are two quads' columns: the right one's value less the left one's, given to both.
            for (int i = 0; i < width; i += 4) {
                __m128 v = _mm_loadu_ps(a + i);
                __m128 right = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)), left = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
                _mm_storeu_ps(o + i, _mm_sub_ps(right, left));
            }
        } else {
            for (int i = 0; i < H; i += 4) {
                __m128 d = _mm_sub_ps(_mm_loadu_ps(a + i + H), _mm_loadu_ps(a + i));
                _mm_storeu_ps(o + i, d);
                _mm_storeu_ps(o + i + H, d);
            }
        }
        s[I.d].kind = K_LANES;
        s[I.d].p = o;
    }

    // ---- loops ----
    // While a loop runs with some live lanes out of it, every result is merged into its slot under the mask of
    // the lanes still in: the others keep their values, which is how values a lane made in its last round reach
    // the code after the loop.
    struct LoopFrame {
        size_t start = 0;
        int rounds = 0;
        bool masked = false;
    };
    std::vector<LoopFrame> loops;
    std::vector<size_t> loopEnd; // per instruction: the matching SHOP_ENDLOOP of a SHOP_LOOP
    std::vector<std::array<uint8_t, kLanes>> masks;
    bool masked = false;
    bool stoppedLoop = false;
    // Loop lanes, on the heap for the same reason as scratch.
    std::vector<float> loopStore = std::vector<float>(5 * kLanes);
    std::vector<uint32_t> maskedStore = std::vector<uint32_t>(kLanes);
    float* keep[4] = {loopStore.data(), loopStore.data() + kLanes, loopStore.data() + 2 * kLanes,
                      loopStore.data() + 3 * kLanes};
    float* blend = loopStore.data() + 4 * kLanes;
    uint32_t* maskedTexels = maskedStore.data();

    const uint8_t* Mask() const { return masks.back().data(); }

    // The lanes of the slot made d's own (so that later writes to other slots cannot change them).
    void Own(int d, const float* v) {
        float* o = Own(d);
        if (o != v) std::memcpy(o, v, sizeof(float) * kLanes);
        s[d].kind = K_LANES;
        s[d].p = o;
    }
    void CopyInto(int d, int a) {
        if (d == a) return;
        Slot& A = s[a];
        if (A.kind == K_SHARED || A.kind == K_AFFINE) {
            s[d] = A;
            return;
        }
        Own(d, Lanes(a, 0));
    }
    void Latch(const ShaderInstr& I) {
        Slot& C = s[I.a];
        if (C.kind == K_SHARED) {
            if (C.v != 0) CopyInto(I.d, I.b);
            return;
        }
        const float* c = Lanes(I.a, 0);
        const float* v = Lanes(I.b, 1);
        const float* o = Lanes(I.d, 2);
        LANES blend[i] = c[i] != 0 ? v[i] : o[i];
        Own(I.d, blend);
    }
    // Sets the mask of a loop from the lanes of its slot and the mask around it; false when no live lane is in.
    bool EnterMask(int slot) {
        std::array<uint8_t, kLanes> m;
        const float* a = Lanes(slot, 0);
        bool outer = !masks.empty();
        int in = 0;
        for (int i = 0; i < kLanes; i++) {
            m[i] = (i < live && a[i] != 0 && (!outer || masks.back()[i])) ? 1 : 0;
            in += m[i];
        }
        masks.push_back(m);
        masked = in < live;
        return in > 0;
    }
    void LeaveMask() {
        masks.pop_back();
        masked = false;
        if (!masks.empty()) {
            int in = 0;
            for (int i = 0; i < live; i++) in += masks.back()[i];
            masked = in < live;
        }
    }
    // One instruction with the lanes outside the mask left as they were.
    void MaskedStep(const ShaderInstr& I) {
        const int n = I.op == SHOP_SAMPLE ? 4 : 1;
        for (int k = 0; k < n; k++) {
            const float* v = Lanes(I.d + k, 0);
            std::memcpy(keep[k], v, sizeof(float) * kLanes);
        }
        if (I.op == SHOP_SAMPLE) Sample(I, maskedTexels);
        else Step(I);
        const uint8_t* m = Mask();
        for (int k = 0; k < n; k++) {
            const float* v = Lanes(I.d + k, 0);
            LANES blend[i] = m[i] ? v[i] : keep[k][i];
            Own(I.d + k, blend);
        }
    }


    // ---- machine code ----
    // The batch's values as the step-by-step run would hold them, worked out without running the lanes: each slot
    // shared (its value), interpolated along the span (K_AFFINE) or in two rows (K_ROWS), or lanes, which are the
    // node `node` of the list the machine code runs. The decisions the step-by-step run takes on shared values
    // (an operation by a shared 1 or 0, a choice by a shared condition, sums and products of interpolated values
    // kept interpolated) are taken here on the same values, so that the code does what that run does.
    enum : uint8_t { T_STALE = 0xFF };
    struct TSlot {
        uint8_t kind = K_SHARED;
        bool dyn = false; // the value is the batch's own (an input, or worked out from one): not the same every batch
        bool uni = false; // a uniform, or a shared value worked out from one before the batches (in a program whose
                          // loops' conditions read a uniform, in the walk too)
        uint16_t from = 0; // lanes the caller filled: the input slot holding them
        float v = 0, step = 0, v2 = 0;
        int32_t node = -1;        // K_LANES: the node; K_SHARED: the node spreading it, -1 when none yet
        const float* p = nullptr; // lanes the caller filled, not yet a node
        uint32_t val = 0;         // where the tape keeps v, step and v2 (0: not kept yet)
        uint32_t alike = 0;       // a value of constants and uniforms alone worked out before the batches: what it is
                                  // made of (the same number: the same value whatever the uniforms; 0: not known)
    };
    std::vector<TSlot> ts;

    // ---- the walk kept and replayed ----
    // What the walk makes of a batch depends on the kinds of the batch's inputs (shared, interpolated, lanes), on
    // the program's constants and uniforms, on which stages hold a texture and how they filter, and on a few of
    // the batch's own shared values: a choice by a shared condition, a row of texels read in place. Each walk is
    // kept as a tape: the work on the batch's shared values it did, in order, with each decision it took on one of
    // them. A later batch of the same input kinds replays a tape (its values worked out again, each decision taken
    // again and checked against the tape's) in place of walking the program, and runs the tape's list; a batch
    // deciding otherwise walks the program, and that walk is kept too.
    enum : uint8_t { R_OP1, R_OP2, R_OP3, R_FOLD, R_GATHER, R_CHOICE, R_ROW };
    struct TapeStep {
        uint8_t what = 0, op = 0, imm = 0, flags = 0;
        int32_t expect = 0;             // a decision: what the walk decided
        uint32_t d = 0, a = 0, b = 0, c = 0; // values (R_GATHER: b, c and imm as the instruction has them)
    };
    struct Tape {
        std::vector<uint8_t> kinds;  // the kinds of the input components it was walked for
        std::vector<float> values;   // v, step and v2 of each value: the constants as the walk met them
        std::vector<TapeStep> steps;
        std::vector<std::pair<uint16_t, uint32_t>> inputs; // an input component shared or interpolated: its value
        std::vector<uint32_t> block;   // the block of shared values, from values
        std::vector<uint32_t> varying; // the places in the block whose values the batch's inputs lead to
        // The steps whose operands the batch's inputs lead to, and those reading the registers or a texture: the
        // others give what they gave the draw's first replay of the tape (its uniforms and textures stay the same).
        std::vector<TapeStep> batchSteps;
        uint64_t replayedIn = 0; // the draw (drawCount) in which every step was last replayed
        std::vector<uint16_t> lanesIn; // input buffer k: the lanes of this slot
        std::vector<uint16_t> outSlots; // output buffer k: the slot it settles (0xFFFF: the packed colour)
        struct Settle {
            uint16_t slot;
            uint8_t kind; // K_LANES: output buffer at; K_SHARED, K_AFFINE, K_ROWS: value at
            uint32_t at;
        };
        std::vector<Settle> settle; // the outputs and the discard slot as the step-by-step run leaves them
        int packedColour = -1;
        bool runs = false; // the walk made a list (false: these batches run step by step)
        bool stopsLoop = false; // a loop of these batches is stopped after kShaderLoopRounds rounds
        const ShaderMachineCode::Variant* variant = nullptr;
        // Where the rounds of a loop follow the batch's values (a count from a uniform): the list cut into its
        // rounds, whose code serves any count, run while the list's own code is being made.
        std::shared_ptr<const JitRounds> rounds;
        std::vector<const ShaderMachineCode::Variant*> roundCode;
        // Where values of texels alone repeat at neighbouring pixels: the list with them shared (variant), the code
        // of its windows, and the list as it is, asked for once a batch's values do not make them shifted copies.
        std::shared_ptr<const JitShare> share;
        std::vector<const ShaderMachineCode::Variant*> shareCode;
        std::vector<JitNode> plainNodes;
        std::vector<JitOutput> plainOutputs;
        mutable const ShaderMachineCode::Variant* plain = nullptr;
        uint64_t used = 0;
    };
    static constexpr size_t kTapes = 8;
    std::vector<Tape> tapes;
    Tape walked;                     // the walk under way
    std::vector<uint8_t> batchKinds; // this batch's input kinds
    uint64_t tapeClock = 0;
    // What the tapes were made under (a change in any of it drops them).
    std::vector<TSlot> tapeStart;
    int tapeColour = -1;
    uint32_t tapeStages = 0;
    void Reset() {
        walked.kinds.clear();
        walked.values.assign(3, 0.0f); // value 0: none
        keptAlike.clear();
        walked.steps.clear();
        walked.inputs.clear();
        walked.block.clear();
        walked.lanesIn.clear();
        walked.stopsLoop = false;
    }
    // Where the tape keeps slot x's value. Values of constants and uniforms alone made of the same (TSlot::alike) are
    // kept once, so that the list reads one shared value for them (a kernel's column offset worked out again for each
    // row of its taps) and the steps of the same operation of them are one (Made).
    std::map<uint32_t, uint32_t> keptAlike;
    uint32_t Ref(TSlot& x) {
        if (!x.val) {
            if (!x.dyn && x.alike) {
                auto at = keptAlike.find(x.alike);
                if (at != keptAlike.end()) return x.val = at->second;
            }
            x.val = (uint32_t)walked.values.size();
            walked.values.insert(walked.values.end(), {x.v, x.step, x.v2});
            if (!x.dyn && x.alike) keptAlike.emplace(x.alike, x.val);
        }
        return x.val;
    }
    // Slot x now holds a value of the batch's own, worked out by step t. In a program without loops (each value
    // worked out once a batch), a step the same as an earlier one (the same operation of the same values) is that
    // one: the batch works it out once, and the list reads one shared value (a program often works out one
    // texel's row for each of its samples).
    void Made(TSlot& x, TapeStep t) {
        x.val = 0;
        x.dyn = true;
        if (straight)
            for (const TapeStep& r : walked.steps)
                if (r.what <= R_GATHER && r.what == t.what && r.op == t.op && r.flags == t.flags && r.imm == t.imm && r.a == t.a &&
                    r.b == t.b && r.c == t.c) {
                    x.val = r.d;
                    return;
                }
        t.d = Ref(x);
        walked.steps.push_back(t);
    }
    // A decision the walk took on shared values (of which one at least is the batch's own).
    void Decided(uint8_t what, uint8_t op, uint8_t flags, int32_t expect, uint32_t a, uint32_t b = 0, uint8_t imm = 0) {
        TapeStep t;
        t.what = what, t.op = op, t.flags = flags, t.expect = expect, t.a = a, t.b = b, t.imm = imm;
        walked.steps.push_back(t);
    }
    std::vector<JitNode> jn;
    // Per node of jn: for a shared value the same in every batch of the draw (a constant's, or a uniform's, whose
    // change walks the batches again), what its value's sign is (kSignNeverAbove0 | ...); 0 for any other node.
    std::vector<uint8_t> jsign;
    std::vector<JitOutput> jout;
    std::vector<float> jblock;
    const Tape* jblockTape = nullptr; // the tape whose block jblock holds (null: none, or a walk since)
    uint64_t drawCount = 1;           // the draws begun
    std::vector<const float*> jin;
    std::vector<float*> joutPtr;
    std::vector<float> joutStore;
    std::vector<float> jtables; // the compiled code's tables of functions of a channel (made on first use)
    std::vector<float> jrows;   // the compiled code's kept rows of texels as channels (kJitRowsFloats)
    void ForgetRows() {
        if (!jrows.empty()) std::memset(jrows.data(), 0, 2 * kJitRowSlots * sizeof(float));
    }
    std::vector<uint16_t> joutSlot;
    std::shared_ptr<ShaderMachineCode> machine;
    bool straight = false;  // the program has no loops
    bool loopsByUniform = false; // a loop's condition reads a uniform (its rounds may follow the game's value)
    bool traceable = false; // the program leaves its constants and uniforms as they are: it may run as machine code
    bool carries = false;  // the program writes over its constants or uniforms (each batch leaves them to the next)

    // Part k (v, step, v2) of a slot's value into the block (once a value, in a program without loops).
    uint32_t Block(TSlot& x, int k) {
        const uint32_t at = Ref(x) + (uint32_t)k;
        if (straight)
            for (size_t j = 0; j < walked.block.size(); j++)
                if (walked.block[j] == at) return (uint32_t)j;
        jblock.push_back(k == 0 ? x.v : k == 1 ? x.step : x.v2);
        walked.block.push_back(at);
        return (uint32_t)jblock.size() - 1;
    }
    int32_t Node(uint8_t kind, uint8_t op, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint8_t imm = 0, uint8_t flags = 0) {
        JitNode N;
        N.kind = kind, N.op = op, N.a = a, N.b = b, N.c = c, N.imm = imm, N.flags = flags;
        jn.push_back(N);
        jsign.push_back(0);
        return (int32_t)jn.size() - 1;
    }
    // The node of a slot's lanes (a shared value spread; interpolated values laid out, the slot then holding
    // lanes as Lanes leaves it); -1 for a slot holding nothing this batch made.
    int32_t LanesOf(int slot, bool keep = false) { return LanesOf(ts[slot], keep); }
    int32_t LanesOf(TSlot& x, bool keep = false) {
        switch (x.kind) {
        case K_LANES:
            if (x.node < 0) {
                jin.push_back(x.p);
                walked.lanesIn.push_back(x.from);
                x.node = Node(JN_INPUT, 0, (uint32_t)jin.size() - 1);
            }
            return x.node;
        case K_SHARED:
            if (x.node < 0) {
                const bool never = straight && !x.dyn && !x.uni && x.v <= 0.0f;
                x.node = Node(JN_SHARED, 0, Block(x, 0), 0, 0, 0, never ? kJitNeverAbove0 : 0);
                if (!x.dyn)
                    jsign[(size_t)x.node] = (x.v <= 0.0f ? kSignNeverAbove0 : 0) | (x.v >= 0.0f ? kSignNeverBelow0 : 0) |
                                            (x.v > 0.0f ? kSignAbove0 : 0);
            }
            return x.node;
        case K_AFFINE: {
            const uint32_t v = Block(x, 0), step = Block(x, 1);
            const int32_t n = Node(JN_AFFINE, 0, v, step);
            if (!keep) x.kind = K_LANES, x.node = n;
            return n;
        }
        case K_ROWS: {
            const uint32_t v = Block(x, 0), v2 = Block(x, 2), step = Block(x, 1);
            const int32_t n = Node(JN_ROWS, 0, v, v2, step);
            if (!keep) x.kind = K_LANES, x.node = n;
            return n;
        }
        default: return -1;
        }
    }
    void Shared(int slot, float v) {
        TSlot& x = ts[slot];
        x = TSlot{};
        x.v = v;
    }
    void LanesSlot(int slot, int32_t node) {
        TSlot& x = ts[slot];
        x = TSlot{};
        x.kind = K_LANES;
        x.node = node;
    }

    // ---- loops walked round by round ----
    // A loop whose condition every lane of the batch shares goes round for all of them together: the walk follows
    // it round by round (at most kShaderLoopRounds, as the run stops it), each round's operations laid out in the
    // list after the last's. The condition is a decision on a shared value, kept on the tape as a choice is.
    // Where lanes leave the loop in rounds of their own (a break, a return, a condition read from a texel), the
    // rounds after are laid out for the lanes still in it: each value is worked out as those lanes hold it (a value
    // carried on to the next round is the new one, which is what they take), and what every lane holds is kept
    // beside it: the new value where the lane is still in, what it held where it is not, as the step-by-step run's
    // mask leaves it. The loop ends where its condition, for the lanes still in, is a shared 0 (a count they share
    // ran out); the values after it are those every lane holds. A loop with no such round, stopped at
    // kShaderLoopRounds with lanes of their own still in (the walk cannot tell whether any is), leaves the batch to
    // the step-by-step run.
    // The longest list a walk makes (past it the batch runs step by step): some 27 pieces, whose code takes seconds
    // to make even with the pieces made side by side on the code makers' threads.
    static constexpr size_t kTraceNodes = 16000;
    struct TraceRound {
        size_t start = 0;
        int rounds = 0;
        int32_t mask = -1;    // the node of the lanes still in the loop (-1: every lane the loop began with)
        bool latched = false; // this round carried a value on where a condition of lanes holds: that in latchBy
        TSlot latchBy;
        std::vector<int32_t> held; // per slot: where what the lanes hold is kept (-1: the loop has not written it)
        std::vector<uint16_t> slots;
        std::vector<TSlot> holds, before; // each slot written: what every lane holds, and what it held before
    };
    std::vector<TraceRound> traceLoops;
    std::vector<uint32_t> roundCuts; // where the walk's loops began and ended rounds, in the list
    bool roundsByBatch = false;      // a loop's rounds were decided on the batch's own values
    // Whether a loop's condition is worked out from a uniform: its walk's list is then cut into rounds.
    bool LoopsByUniform(const ShaderProgram& p) const {
        const size_t n = s.size();
        std::vector<uint8_t> from(n, 0);
        for (size_t i = p.uniformBase; i < p.uniformBase + p.uniforms.size() && i < n; i++) from[i] = 1;
        for (bool changed = true; changed;) {
            changed = false;
            for (const ShaderInstr& I : run) {
                auto of = [&](uint16_t x) { return (size_t)x < n && from[x]; };
                if (I.op == SHOP_LOOP || I.op == SHOP_ENDLOOP) {
                    if (of(I.a)) return true;
                    continue;
                }
                if (!of(I.a) && !of(I.b) && !of(I.c)) continue;
                for (size_t k = 0; k < (I.op == SHOP_SAMPLE ? 4u : 1u); k++)
                    if ((size_t)I.d + k < n && !from[(size_t)I.d + k]) from[(size_t)I.d + k] = 1, changed = true;
            }
        }
        return false;
    }
    static bool SameValue(const TSlot& x, const TSlot& y) {
        if (x.kind != y.kind) return false;
        if (x.kind == K_LANES) return x.node == y.node && x.p == y.p;
        return x.v == y.v && x.step == y.step && x.v2 == y.v2;
    }
    bool LanesOwnRounds() const {
        for (const TraceRound& L : traceLoops)
            if (L.mask >= 0) return true;
        return false;
    }
    // Slot d was written in the innermost loop (it held `was` before): what every lane holds follows it where the
    // lane is in the loop. False where that cannot be laid out.
    bool Hold(uint16_t d, const TSlot& was) {
        TraceRound& L = traceLoops.back();
        if (L.held[d] < 0) {
            L.held[d] = (int32_t)L.slots.size();
            L.slots.push_back(d);
            L.before.push_back(was);
            L.holds.push_back(was);
        }
        TSlot& h = L.holds[(size_t)L.held[d]];
        if (L.mask < 0 || SameValue(h, ts[d])) {
            h = ts[d];
            return true;
        }
        // A slot nothing wrote before the loop: lanes never in it hold 0 (the code after the loop reads it only
        // where the lane went through the loop).
        TSlot zero;
        const int32_t now = LanesOf(d), held = LanesOf(h.kind == T_STALE ? zero : h);
        if (now < 0 || held < 0) return false;
        TSlot merged;
        merged.kind = K_LANES;
        merged.node = Node(JN_OP, SHOP_SELECT, (uint32_t)L.mask, (uint32_t)now, (uint32_t)held);
        h = merged;
        return true;
    }
    // Whether a loop's condition decides its rounds on a value of the batch's own or of a uniform: the rounds then
    // differ from batch to batch, or from the load's stand-in values to the game's. A condition of lanes decides
    // nothing (the lanes leave in rounds of their own, under a mask); one worked out from constants alone (a count
    // of its own, which a lane's own break leaves as it is) gives every batch the same rounds.
    static bool RoundsFollowBatch(const TSlot& A) { return A.kind == K_SHARED && (A.dyn || A.uni); }
    // The walk at a loop's start (at: the instruction walked next, less one); false where it cannot go on.
    bool TraceLoopStart(const ShaderInstr& I, size_t* at) {
        if ((size_t)I.a >= ts.size() || ts[I.a].kind == T_STALE) return false;
        TSlot& A = ts[I.a];
        roundsByBatch = roundsByBatch || RoundsFollowBatch(A);
        roundCuts.push_back((uint32_t)jn.size());
        TraceRound L;
        if (A.kind == K_SHARED) {
            const bool in = A.v != 0;
            if (A.dyn) Decided(R_CHOICE, SHOP_SELECT, 0, in, Ref(A));
            if (!in) {
                *at = loopEnd[*at];
                return true;
            }
        } else if ((L.mask = LanesOf(I.a)) < 0) {
            return false;
        }
        L.start = *at;
        L.held.assign(ts.size(), -1);
        traceLoops.push_back(std::move(L));
        return true;
    }
    // The walk at a loop's end: round again, or on past the loop.
    bool TraceLoopEnd(const ShaderInstr& I, size_t* at) {
        if (traceLoops.empty() || (size_t)I.a >= ts.size() || ts[I.a].kind == T_STALE) return false;
        TraceRound& L = traceLoops.back();
        TSlot& A = ts[I.a];
        // The lanes going round took the values carried on: the condition must be the one they were carried by.
        if (L.latched && !SameValue(L.latchBy, A)) return false;
        L.latched = false;
        // A list past the longest the walk makes is given up at the end of a round, before the next is laid out.
        if (jn.size() >= kTraceNodes) return false;
        roundsByBatch = roundsByBatch || RoundsFollowBatch(A);
        roundCuts.push_back((uint32_t)jn.size());
        bool again = true;
        if (A.kind == K_SHARED) {
            again = A.v != 0;
            if (A.dyn) Decided(R_CHOICE, SHOP_SELECT, 0, again, Ref(A));
        } else {
            const int32_t a = LanesOf(I.a);
            if (a < 0) return false;
            L.mask = L.mask < 0 ? a : Node(JN_OP, SHOP_AND, (uint32_t)L.mask, (uint32_t)a);
        }
        if (again && ++L.rounds < kShaderLoopRounds) {
            *at = L.start;
            return true;
        }
        if (again) {
            if (L.mask >= 0) return false;
            walked.stopsLoop = true;
        }
        return LeaveTraceLoop();
    }
    // Past the loop each slot it wrote holds what every lane holds; in a loop around it, that is written there.
    bool LeaveTraceLoop() {
        TraceRound L = std::move(traceLoops.back());
        traceLoops.pop_back();
        for (size_t k = 0; k < L.slots.size(); k++) {
            ts[L.slots[k]] = L.holds[k];
            if (!traceLoops.empty() && !Hold(L.slots[k], L.before[k])) return false;
        }
        return true;
    }
    // One instruction walked within a loop: what every lane holds follows; a value carried on where a condition of
    // lanes holds is, for the lanes going round, the new one.
    bool TraceInLoop(const ShaderInstr& I) {
        const int width = I.op == SHOP_SAMPLE ? 4 : 1;
        if ((size_t)I.d + width > ts.size()) return false;
        // A difference across the quad reads lanes out of the loop, which the walk does not hold apart.
        if ((I.op == SHOP_DDX || I.op == SHOP_DDY || I.op == kOpWidth) && LanesOwnRounds()) return false;
        TSlot was[4];
        for (int k = 0; k < width; k++) was[k] = ts[(size_t)I.d + k];
        if (!TraceInstr(Carried(I))) return false;
        for (int k = 0; k < width; k++)
            if (!Hold((uint16_t)(I.d + k), was[k])) return false;
        if (I.op == SHOP_LATCH && ts[I.a].kind != K_SHARED) {
            TraceRound& L = traceLoops.back();
            if (L.latched && !SameValue(L.latchBy, ts[I.a])) return false;
            L.latched = true;
            L.latchBy = ts[I.a];
            ts[I.d] = ts[I.b];
        }
        return true;
    }
    // A value carried from one round to the next is, to the walk, the value it copies; a latch is a choice between
    // the new value and the one held.
    static ShaderInstr Carried(ShaderInstr I) {
        if (I.op == SHOP_COPY) I.op = SHOP_MOV;
        else if (I.op == SHOP_LATCH) I.op = SHOP_SELECT, I.c = I.d;
        return I;
    }

    // The list of nodes for this batch; false where the program cannot run as machine code.
    bool Trace() {
        if (!TraceStart()) return false;
        traceLoops.clear();
        roundCuts.clear();
        roundsByBatch = false;
        for (size_t at = 0; at < run.size(); at++) {
            if (fixedInstr[at]) continue;
            const ShaderInstr& I = run[at];
            if (I.op == SHOP_LOOP && !TraceLoopStart(I, &at)) return false;
            if (I.op == SHOP_ENDLOOP && !TraceLoopEnd(I, &at)) return false;
            if (I.op == SHOP_LOOP || I.op == SHOP_ENDLOOP) continue;
            if (!(traceLoops.empty() ? TraceInstr(Carried(I)) : TraceInLoop(I))) return false;
        }
        TraceOutputs();
        return !jout.empty() && jn.size() < kTraceNodes;
    }
    // The walk begins: constants and uniforms as Begin set them, inputs as the caller set them; anything else holds
    // what an earlier batch left (a program reading it runs step by step).
    bool TraceStart() {
        const ShaderProgram& p = *prog;
        const size_t n = s.size();
        jn.clear();
        jsign.clear();
        jblock.clear();
        jblockTape = nullptr;
        jin.clear();
        jout.clear();
        joutSlot.clear();
        Reset();
        walked.kinds = batchKinds;
        if (tsStart.size() != n) return false;
        ts = tsStart;
        for (size_t i = 0; i < p.inputs.size(); i++) {
            const ShaderBinding& b = p.inputs[i];
            for (int k = 0; k < b.comps && (size_t)b.slot + k < n; k++) {
                const Slot& x = s[(size_t)b.slot + k];
                TSlot& t = ts[(size_t)b.slot + k];
                t.kind = x.kind;
                t.v = x.v, t.step = x.step, t.v2 = x.v2;
                if (x.kind == K_LANES) t.p = x.p, t.from = (uint16_t)(b.slot + k);
                else if (x.kind != K_SHARED && x.kind != K_AFFINE && x.kind != K_ROWS) t.kind = T_STALE;
                else {
                    // A vertex colour the lanes share is walked as one shaded along the span by nothing: sprites
                    // drawn white, tinted or shaded then make one list, whose code is made at load (a shared value
                    // of 1 would otherwise leave its products out of the list).
                    if (x.kind == K_SHARED && colourInput[i]) t.kind = prog->quads ? K_ROWS : K_AFFINE, t.step = 0.0f, t.v2 = x.v;
                    t.dyn = true;
                    walked.inputs.push_back({(uint16_t)(b.slot + k), Ref(t)});
                }
            }
        }
        return true;
    }
    // The node holding a slot's lanes (-1: none, or no such slot).
    int32_t TraceLanes(int slot) { return (size_t)slot < s.size() ? LanesOf(slot) : -1; }
    // One instruction walked; false where the batch must run step by step. In a program whose loops' conditions
    // read a uniform, a shared value it works out from one is marked so (RoundsFollowBatch).
    bool TraceInstr(const ShaderInstr& I) {
        const uint8_t op = I.op;
        const int width = op == SHOP_SAMPLE ? 4 : 1;
        if (!loopsByUniform) return TraceFamily(I);
        auto uni = [&](uint16_t x) { return (size_t)x < ts.size() && ts[x].uni; };
        const bool two = (op >= SHOP_ADD && op <= SHOP_SHR) || op == SHOP_SAMPLE, three = op >= SHOP_MAD && op <= SHOP_LERP;
        const bool fromUniform = op == SHOP_GATHER || uni(I.a) || ((two || three) && uni(I.b)) || (three && uni(I.c));
        if (!TraceFamily(I)) return false;
        for (int k = 0; k < width && fromUniform; k++)
            if (ts[(size_t)I.d + k].kind == K_SHARED) ts[(size_t)I.d + k].uni = true;
        return true;
    }
    // One instruction walked, by its family.
    bool TraceFamily(const ShaderInstr& I) {
        const uint8_t op = I.op;
        const int width1 = op == SHOP_SAMPLE ? 4 : 1;
        if ((size_t)I.d + width1 > s.size() || (size_t)I.a >= s.size()) return false;
        if (op == SHOP_MOV) {
            ts[I.d] = ts[I.a];
            return true;
        }
        if (op >= SHOP_ADD && op <= SHOP_SHR) return TraceBinary(I);
        if (op >= SHOP_NEG && op <= SHOP_BNOT) return TraceUnary(I);
        if (op >= SHOP_MAD && op <= SHOP_LERP) return TraceTernary(I);
        if (op == SHOP_SAMPLE) return TraceSample(I);
        if (op == SHOP_GATHER) return TraceGather(I);
        if (op == SHOP_DDX || op == SHOP_DDY || op == kOpWidth) return TraceDerivative(I);
        return false;
    }
    // Two operands: worked out now where both are shared, folded where one is affine, one taken as it is where the
    // other makes no difference, else a node.
    bool TraceBinary(const ShaderInstr& I) {
        const uint8_t op = I.op;
        if ((size_t)I.b >= s.size()) return false;
        TSlot &A = ts[I.a], &B = ts[I.b];
        if (A.kind == T_STALE || B.kind == T_STALE) return false;
        if (A.kind == K_SHARED && B.kind == K_SHARED) {
            TapeStep t;
            const bool dyn = A.dyn || B.dyn;
            if (dyn) t.what = R_OP2, t.op = op, t.a = Ref(A), t.b = Ref(B);
            Shared(I.d, Op2(op, A.v, B.v));
            if (dyn) Made(ts[I.d], t);
            return true;
        }
        // Within a loop, a condition joined with a shared one that settles it is that one's outcome: the loop's own
        // condition ends it for every lane at once, though each lane's own part differs.
        if ((op == SHOP_AND || op == SHOP_OR) && !traceLoops.empty() && (A.kind == K_SHARED) != (B.kind == K_SHARED)) {
            const TSlot& S = A.kind == K_SHARED ? A : B;
            const bool set = S.v != 0;
            if (S.dyn) Decided(R_CHOICE, SHOP_SELECT, 0, set, Ref(ts[A.kind == K_SHARED ? I.a : I.b]));
            if (set == (op == SHOP_OR)) {
                Shared(I.d, set ? 1.0f : 0.0f);
                return true;
            }
        }
        if (A.kind == K_AFFINE || B.kind == K_AFFINE) {
            const bool affineA = A.kind == K_AFFINE;
            TSlot& L = affineA ? A : B;
            TSlot& O = affineA ? B : A;
            TSlot r;
            r.kind = K_AFFINE;
            if ((O.kind == K_SHARED || O.kind == K_AFFINE) &&
                FoldAffine(op, affineA, L.v, L.step, O.kind == K_AFFINE, O.v, O.step, &r.v, &r.step)) {
                TapeStep t;
                const bool dyn = L.dyn || O.dyn;
                if (dyn)
                    t.what = R_FOLD, t.op = op, t.flags = (uint8_t)((affineA ? 1 : 0) | (O.kind == K_AFFINE ? 2 : 0)),
                    t.a = Ref(L), t.b = Ref(O);
                ts[I.d] = r;
                if (dyn) Made(ts[I.d], t);
                return true;
            }
        }
        const bool sharedA = A.kind == K_SHARED, sharedB = B.kind == K_SHARED;
        int as = TakenAsItIs(op, sharedA, A.v, sharedB, B.v, Constant(I.a), Constant(I.b));
        // A product by a value of the batch's own is kept where that is 1 (the product is then exact): the list is
        // the same whatever the value (a side of a texel, a colour), and the code made at load serves every batch.
        // So is any product in the rounds of a loop that follow a uniform (a weight of 1 in the middle round), so
        // that rounds alike but for their values make the same list.
        if ((op == SHOP_MUL || op == SHOP_DIV) &&
            ((as == 2 && A.dyn) || (as == 1 && B.dyn) || (as && loopsByUniform && !traceLoops.empty())))
            as = 0;
        // So is a product by a uniform of 1, and a difference by a uniform or a value of the batch's own of 0 (exact
        // too; a sum is kept but by a constant's 0): the code made at load, for stand-in uniforms, serves a game's first frame with
        // them, and one list serves a row whose value is 0 and the rows whose values are not.
        if (((op == SHOP_MUL || op == SHOP_DIV) && ((as == 2 && A.uni) || (as == 1 && B.uni))) ||
            (op == SHOP_SUB && as == 1 && (B.uni || B.dyn)))
            as = 0;
        if (as) {
            ts[I.d] = as == 1 ? A : B;
            return true;
        }
        const int32_t a = TraceLanes(I.a), b = TraceLanes(I.b);
        if (a < 0 || b < 0) return false;
        LanesSlot(I.d, Node(JN_OP, op, (uint32_t)a, (uint32_t)b));
        return true;
    }
    bool TraceUnary(const ShaderInstr& I) {
        TSlot& A = ts[I.a];
        if (A.kind == K_SHARED) {
            TapeStep t;
            const bool dyn = A.dyn;
            if (dyn) t.what = R_OP1, t.op = I.op, t.a = Ref(A);
            Shared(I.d, Op1(I.op, A.v));
            if (dyn) Made(ts[I.d], t);
            return true;
        }
        const int32_t a = TraceLanes(I.a);
        if (a < 0) return false;
        // exp and exp2 of lanes never above 0 never reach infinity: the code leaves that choice out.
        if ((I.op == SHOP_EXP || I.op == SHOP_EXP2) && jn[(size_t)a].kind == JN_OP && (SignOf((uint32_t)a) & kSignNeverAbove0))
            jn[(size_t)a].flags |= kJitNeverAbove0;
        LanesSlot(I.d, Node(JN_OP, I.op, (uint32_t)a));
        return true;
    }
    // What node k's lanes are known to be, whatever the batch's own values, from the signs of the shared values the
    // draw fixes and of the operations on them (kSign* bits): never above 0, never below 0 (each lane so, or NaN;
    // either 0 both), above 0 (a shared value alone, the divisor that keeps a quotient's sign).
    enum : uint8_t { kSignNeverAbove0 = 1, kSignNeverBelow0 = 2, kSignAbove0 = 4 };
    uint8_t SignOf(uint32_t k, int depth = 0) const {
        const JitNode& N = jn[k];
        if (N.kind == JN_SHARED) return jsign[k];
        if (N.kind == JN_CHANNEL) return kSignNeverBelow0;
        if (N.kind != JN_OP || depth > 8) return 0;
        auto of = [&](uint32_t x) { return SignOf(x, depth + 1); };
        auto both = [](uint8_t x, uint8_t y, uint8_t bit) { return (x & y & bit) != 0; };
        // A product: never above 0 of a factor never above 0 by one never below 0; never below 0 of two alike
        // (a square whatever its factor).
        auto product = [&](uint32_t x, uint32_t y) -> uint8_t {
            if (x == y) return kSignNeverBelow0;
            const uint8_t p = of(x), q = of(y);
            const bool neg = ((p & kSignNeverAbove0) && (q & kSignNeverBelow0)) || ((p & kSignNeverBelow0) && (q & kSignNeverAbove0));
            const bool pos = both(p, q, kSignNeverBelow0) || both(p, q, kSignNeverAbove0);
            return (neg ? kSignNeverAbove0 : 0) | (pos ? kSignNeverBelow0 : 0);
        };
        auto sum = [&](uint8_t p, uint8_t q) -> uint8_t {
            return (both(p, q, kSignNeverAbove0) ? kSignNeverAbove0 : 0) | (both(p, q, kSignNeverBelow0) ? kSignNeverBelow0 : 0);
        };
        auto flip = [](uint8_t p) -> uint8_t {
            return (p & kSignNeverAbove0 ? kSignNeverBelow0 : 0) | (p & kSignNeverBelow0 ? kSignNeverAbove0 : 0);
        };
        switch (N.op) {
        case SHOP_NEG: return flip(of(N.a));
        case SHOP_ABS: return kSignNeverBelow0;
        case SHOP_MUL: return product(N.a, N.b);
        case SHOP_MAD: return sum(product(N.a, N.b), of(N.c));
        case SHOP_ADD: return sum(of(N.a), of(N.b));
        case SHOP_SUB: return sum(of(N.a), flip(of(N.b)));
        case SHOP_DIV: return jn[N.b].kind == JN_SHARED && (jsign[N.b] & kSignAbove0) ? of(N.a) & (kSignNeverAbove0 | kSignNeverBelow0) : 0;
        default: return 0;
        }
    }
    bool TraceTernary(const ShaderInstr& I) {
        const uint8_t op = I.op;
        if ((size_t)I.b >= s.size() || (size_t)I.c >= s.size()) return false;
        TSlot &A = ts[I.a], &B = ts[I.b], &C = ts[I.c];
        if (A.kind == T_STALE || B.kind == T_STALE || C.kind == T_STALE) return false;
        if (A.kind == K_SHARED && B.kind == K_SHARED && C.kind == K_SHARED) {
            TapeStep t;
            const bool dyn = A.dyn || B.dyn || C.dyn;
            if (dyn) t.what = R_OP3, t.op = op, t.a = Ref(A), t.b = Ref(B), t.c = Ref(C);
            Shared(I.d, Op3(op, A.v, B.v, C.v));
            if (dyn) Made(ts[I.d], t);
            return true;
        }
        if (op == SHOP_SELECT && A.kind == K_SHARED) {
            // The run takes one operand as it is. Between two of lanes that is a choice of lanes whatever the
            // condition, made in the code (so that the list does not change with it).
            // Within a loop walked round by round, a condition the same for every batch (the loop's own, from its
            // count, keeping the sums of the lanes still in it) is taken here like any other: the rounds are
            // already those of the batches' shared values.
            if ((A.dyn || traceLoops.empty()) && (B.kind == K_LANES || B.kind == K_ROWS) && (C.kind == K_LANES || C.kind == K_ROWS)) {
                const int32_t a = TraceLanes(I.a), b = TraceLanes(I.b), c = TraceLanes(I.c);
                if (a < 0 || b < 0 || c < 0) return false;
                LanesSlot(I.d, Node(JN_OP, op, (uint32_t)a, (uint32_t)b, (uint32_t)c));
                return true;
            }
            if (A.dyn) Decided(R_CHOICE, op, 0, A.v != 0, Ref(A));
            ts[I.d] = A.v != 0 ? B : C;
            return true;
        }
        // A channel of texels (0 .. 1) held between bounds that take in all of 0 .. 1 (a saturate) is itself: the
        // run's comparisons keep it as it is.
        if (op == SHOP_CLAMP && A.kind == K_LANES && A.node >= 0 && jn[(size_t)A.node].kind == JN_CHANNEL &&
            B.kind == K_SHARED && C.kind == K_SHARED && !B.dyn && !C.dyn && B.v <= 0.0f && C.v >= 1.0f) {
            ts[I.d] = A;
            return true;
        }
        const int32_t a = TraceLanes(I.a), b = TraceLanes(I.b), c = TraceLanes(I.c);
        if (a < 0 || b < 0 || c < 0) return false;
        LanesSlot(I.d, Node(JN_OP, op, (uint32_t)a, (uint32_t)b, (uint32_t)c));
        return true;
    }
    // A texture lookup: a node of texels and one of each channel; nothing bound reads (0, 0, 0, 1).
    bool TraceSample(const ShaderInstr& I) {
        if ((size_t)I.b >= s.size()) return false;
        const Stage& st = stages[I.imm & 7];
        if (!st.tex) {
            for (int k = 0; k < 4; k++) Shared(I.d + k, k == 3 ? 1.0f : 0.0f);
            return true;
        }
        TSlot &U = ts[I.a], &V = ts[I.b];
        if (U.kind == T_STALE || V.kind == T_STALE) return false;
        int32_t u = -1, v = -1;
        uint8_t flags = 0;
        if (!st.linear) {
            // One texel a lane along one row: the run reads the row in place and leaves the place interpolated.
            bool row = false;
            if (U.kind == K_AFFINE && V.kind == K_SHARED) {
                row = InPlace(st, U.v, U.step, V.v);
                Decided(R_ROW, 0, 0, row, Ref(U), Ref(V), (uint8_t)(I.imm & 7));
            }
            if (row) {
                u = LanesOf(I.a, true);
                v = LanesOf(I.b);
                flags = kJitSharedV;
            } else {
                if (U.kind == K_SHARED) flags |= kJitSharedU;
                u = TraceLanes(I.a);
                if (ts[I.b].kind == K_SHARED) flags |= kJitSharedV;
                v = TraceLanes(I.b);
            }
        } else {
            u = TraceLanes(I.a);
            v = TraceLanes(I.b);
            flags = kJitLinear;
        }
        if (u < 0 || v < 0) return false;
        const int32_t texels = Node(JN_SAMPLE, 0, (uint32_t)u, (uint32_t)v, 0, (uint8_t)(I.imm & 7), flags);
        for (int k = 0; k < 4; k++) LanesSlot(I.d + k, Node(JN_CHANNEL, 0, (uint32_t)texels, 0, 0, (uint8_t)k));
        return true;
    }
    // An element of the constant registers chosen by a computed index.
    bool TraceGather(const ShaderInstr& I) {
        TSlot& A = ts[I.a];
        const int count = std::max<int>(I.c, 1), last = kShaderRegisters * 4 - 1;
        if (A.kind == K_SHARED) {
            // Worked out again by every replay, constant index or not: it reads the registers.
            TapeStep t;
            t.what = R_GATHER, t.a = Ref(A), t.b = I.b, t.c = (uint32_t)count, t.imm = I.imm;
            const int k = FloorInt(Bound(A.v, 0.0f, (float)(count - 1)));
            Shared(I.d, regs[std::min(last, (int)I.b + (int)I.imm * k)]);
            Made(ts[I.d], t);
            return true;
        }
        const int32_t a = TraceLanes(I.a);
        if (a < 0) return false;
        LanesSlot(I.d, Node(JN_GATHER, 0, (uint32_t)a, I.b, (uint32_t)std::min(count, kShaderRegisters * 4), I.imm));
        return true;
    }
    // A difference across the quad (0 for a value the lanes share).
    bool TraceDerivative(const ShaderInstr& I) {
        if (!prog->quads) return false;
        const TSlot& A = ts[I.a];
        if (A.kind == K_SHARED) {
            Shared(I.d, 0.0f);
            return true;
        }
        const int32_t a = TraceLanes(I.a);
        if (a < 0) return false;
        LanesSlot(I.d, Node(JN_DERIV, I.op == kOpWidth ? kJitOpWidth : I.op, (uint32_t)a, 0, 0, I.imm));
        return true;
    }
    // What the caller reads: the colour the drawing packs, the other outputs and the discard slot.
    void TraceOutputs() {
        const ShaderProgram& p = *prog;
        packedColour = -1;
        TracePackedColour();
        for (const ShaderBinding& b : p.outputs)
            for (int k = 0; k < b.comps; k++)
                if (packedColour < 0 || b.slot + k < colourSlot || b.slot + k >= colourSlot + 4) TraceOutput(b.slot + k);
        TraceOutput(p.killSlot);
    }
    void TraceOutput(int slot) {
        const size_t n = s.size();
        if (slot < 0 || (size_t)slot >= n || std::find(joutSlot.begin(), joutSlot.end(), (uint16_t)slot) != joutSlot.end()) return;
        const TSlot& x = ts[slot];
        if (x.kind == T_STALE || x.kind == K_SHARED || x.kind == K_AFFINE || x.kind == K_ROWS) return;
        const int32_t node = LanesOf(slot);
        jout.push_back({(uint32_t)node, (uint32_t)joutSlot.size()});
        joutSlot.push_back((uint16_t)slot);
    }
    // The colour the drawing packs, packed by the code (its channels' values are read by nothing else).
    void TracePackedColour() {
        const ShaderProgram& p = *prog;
        const size_t n = s.size();
        if (colourSlot < 0 || (size_t)colourSlot + 3 >= n || (p.killSlot >= colourSlot && p.killSlot < colourSlot + 4)) return;
        int32_t ch[4];
        bool any = false;
        for (int k = 0; k < 4; k++) {
            const TSlot& x = ts[(size_t)colourSlot + k];
            any = any || x.kind == K_LANES || x.kind == K_AFFINE || x.kind == K_ROWS;
        }
        if (!any || ts[(size_t)colourSlot].kind == T_STALE) return;
        bool ok = true;
        for (int k = 0; k < 4 && ok; k++) {
            ok = ts[(size_t)colourSlot + k].kind != T_STALE;
            if (ok) ch[k] = LanesOf(colourSlot + k);
            ok = ok && ch[k] >= 0;
        }
        if (!ok) return;
        JitNode N;
        N.kind = JN_PACK;
        N.a = (uint32_t)ch[0], N.b = (uint32_t)ch[1], N.c = (uint32_t)ch[2], N.d = (uint32_t)ch[3];
        jn.push_back(N);
        packedColour = (int)joutSlot.size();
        jout.push_back({(uint32_t)jn.size() - 1, (uint32_t)joutSlot.size()});
        joutSlot.push_back(0xFFFF);
    }
    std::vector<TSlot> tsStart; // the slots as each batch starts: constants and uniforms
    int colourSlot = -1;   // the first slot of the colour the drawing packs (-1: none)
    std::vector<uint8_t> colourInput; // per input of the program: a colour (COLOR semantics)
    int packedColour = -1; // this batch: the output buffer of the colour packed by the code (-1: not packed)
    std::vector<uint8_t> fixedInstr; // per instruction of the code as run: its result is in tsStart already
    uint64_t traceTicks = 0;
    // A batch timed for the choice between machine code and the step-by-step run: its time is taken once its colours
    // are packed (EndTiming, called by the drawing after the packing, or else by the next batch), since the
    // step-by-step run leaves part of its work to the packing (texels copied, tables, operations not yet worked out).
    std::atomic<uint32_t>* timing = nullptr;
    std::atomic<uint32_t>* timingToo = nullptr; // a second list's trial the time stands for (or null)
    uint64_t timingStart = 0, timingTrace = 0;
    int timingWidth = 0;
    void EndTiming() {
        if (!timing) return;
        const uint64_t ticks = __rdtsc() - timingStart + timingTrace;
        ShaderTrial::Record(*timing, ticks, timingWidth);
        if (timingToo) ShaderTrial::Record(*timingToo, ticks, timingWidth);
        timing = timingToo = nullptr;
    }
    void StartTiming(std::atomic<uint32_t>& cost, uint64_t start) {
        timing = &cost;
        timingToo = nullptr;
        timingStart = start;
        timingTrace = traceTicks;
        timingWidth = width;
    }
    bool timeReplay = true; // the last batch's variant was still being timed against the step-by-step run

    // Whether a sample at u = uv + ustep * lane, v = vv takes one texel a lane from one row of the stage's texture,
    // away from the texels' edges: the run then reads the row in place.
    bool InPlace(const Stage& st, float uv, float ustep, float vv) const {
        const float tw = (float)st.tw, th = (float)st.th, ua = uv * tw, ud = ustep * tw;
        return std::fabs(ud - 1.0f) < 1e-6f && std::fabs(ua - std::floor(ua) - 0.5f) < 0.45f && ua >= 0.0f &&
               (int)ua + live <= st.tw && Address(FloorInt(vv * th), st.th, st.addrV) >= 0;
    }

    // A kept tape this batch replays (its values worked out for the batch, the batch taking its decisions), or
    // null. Its input components' kinds are compared with each tape's as they are read (a few bytes, every batch),
    // and kept in batchKinds for the walk only where no tape replays it.
    const Tape* Replayed() {
        auto kindAt = [&](size_t slot) {
            const uint8_t kind = s[slot].kind;
            return kind == K_LANES || kind == K_SHARED || kind == K_AFFINE || kind == K_ROWS ? kind : (uint8_t)T_STALE;
        };
        auto same = [&](const std::vector<uint8_t>& kinds) {
            size_t k = 0;
            for (const ShaderBinding& b : prog->inputs)
                for (int c = 0; c < b.comps && (size_t)b.slot + c < s.size(); c++, k++)
                    if (k >= kinds.size() || kinds[k] != kindAt((size_t)b.slot + c)) return false;
            return k == kinds.size();
        };
        for (Tape& t : tapes)
            if (same(t.kinds) && Replay(t)) {
                t.used = ++tapeClock;
                return &t;
            }
        batchKinds.clear();
        for (const ShaderBinding& b : prog->inputs)
            for (int c = 0; c < b.comps && (size_t)b.slot + c < s.size(); c++) batchKinds.push_back(kindAt((size_t)b.slot + c));
        return nullptr;
    }
    bool Replay(Tape& t) {
        const bool whole = t.replayedIn != drawCount;
        float* R = t.values.data();
        for (const auto& [slot, at] : t.inputs) {
            const Slot& x = s[slot];
            // A shared value walked as one shaded by nothing (a vertex colour) steps by 0, the same in both rows.
            if (x.kind == K_SHARED) R[at] = x.v, R[at + 1] = 0.0f, R[at + 2] = x.v;
            else R[at] = x.v, R[at + 1] = x.step, R[at + 2] = x.v2;
        }
        for (const TapeStep& r : whole ? t.steps : t.batchSteps) {
            switch (r.what) {
            case R_OP1: R[r.d] = Op1(r.op, R[r.a]); break;
            case R_OP2: R[r.d] = Op2(r.op, R[r.a], R[r.b]); break;
            case R_OP3: R[r.d] = Op3(r.op, R[r.a], R[r.b], R[r.c]); break;
            case R_FOLD:
                FoldAffine(r.op, (r.flags & 1) != 0, R[r.a], R[r.a + 1], (r.flags & 2) != 0, R[r.b], R[r.b + 1], &R[r.d], &R[r.d + 1]);
                break;
            case R_GATHER: {
                const int k = FloorInt(Bound(R[r.a], 0.0f, (float)((int)r.c - 1)));
                R[r.d] = regs[std::min(kShaderRegisters * 4 - 1, (int)r.b + (int)r.imm * k)];
                break;
            }
            case R_CHOICE:
                if ((R[r.a] != 0) != (r.expect != 0)) return false;
                break;
            default: // R_ROW
                if (InPlace(stages[r.imm & 7], R[r.a], R[r.a + 1], R[r.b]) != (r.expect != 0)) return false;
                break;
            }
        }
        t.replayedIn = drawCount;
        return true;
    }
    // The batch walked, the walk kept as a tape (in place of the one used longest ago when there is no room).
    const Tape* Walked(bool wait) {
        walked.runs = Trace();
        walked.variant = nullptr;
        walked.share.reset();
        walked.shareCode.clear();
        walked.plainNodes.clear();
        walked.plainOutputs.clear();
        walked.plain = nullptr;
        walked.rounds.reset();
        walked.roundCode.clear();
        walked.outSlots.clear();
        walked.settle.clear();
        walked.packedColour = -1;
        if (walked.runs) {
            // A list whose loops' rounds follow a uniform or the batch's values is cut into its rounds, whose code
            // runs until the list's own is made (not where the batch waits for that, unless tests ask for the
            // rounds'). At load the rounds are those of stand-in values: the list's own code would serve no game's
            // draw, and is not made.
            const bool roundsFirst = g_roundsFirst.load(std::memory_order_relaxed);
            const bool rounds = roundsByBatch && (!wait || roundsFirst) && CutIntoRounds(wait && roundsFirst && !t_preparing);
            const bool waits = wait && !t_preparing && !roundsFirst;
            if (!rounds && Share(waits))
                walked.variant = machine->Find(walked.share->nodes, walked.share->outputs, false, waits, t_preparing);
            else if (!(rounds && t_preparing))
                walked.variant = machine->Find(jn, jout, prog->quads, waits, t_preparing);
            walked.outSlots = joutSlot;
            walked.packedColour = packedColour;
            // The outputs as the step-by-step run leaves them.
            auto settle = [&](int slot) {
                if (slot < 0 || (size_t)slot >= s.size()) return;
                for (size_t k = 0; k < joutSlot.size(); k++)
                    if (joutSlot[k] == slot) {
                        walked.settle.push_back({(uint16_t)slot, K_LANES, (uint32_t)k});
                        return;
                    }
                TSlot& x = ts[slot];
                if (x.kind == K_SHARED || x.kind == K_AFFINE || x.kind == K_ROWS) walked.settle.push_back({(uint16_t)slot, x.kind, Ref(x)});
            };
            for (const ShaderBinding& b : prog->outputs)
                for (int k = 0; k < b.comps; k++) settle(b.slot + k);
            settle(prog->killSlot);
        }
        Tape* t = nullptr;
        if (tapes.size() < kTapes) {
            t = &tapes.emplace_back();
        } else {
            t = &tapes[0];
            for (Tape& x : tapes)
                if (x.used < t->used) t = &x;
        }
        std::swap(*t, walked);
        t->used = ++tapeClock;
        FindVarying(*t);
        return t;
    }
    // The places in the tape's block whose values follow from the batch's inputs (or from the registers, read by
    // index), and the steps that lead to them or take decisions on them: within a draw, each replay of the tape
    // leaves the others as its first replay (or the walk) left them.
    static void FindVarying(Tape& t) {
        std::vector<uint8_t> varies(t.values.size() + 3, 0);
        for (const auto& [slot, at] : t.inputs) varies[at] = varies[at + 1] = varies[at + 2] = 1;
        t.batchSteps.clear();
        for (const TapeStep& r : t.steps) {
            uint8_t made = 1;
            switch (r.what) {
            case R_OP1: made = varies[r.d] = varies[r.a]; break;
            case R_OP2: made = varies[r.d] = varies[r.a] | varies[r.b]; break;
            case R_OP3: made = varies[r.d] = varies[r.a] | varies[r.b] | varies[r.c]; break;
            case R_FOLD: made = varies[r.d] = varies[r.d + 1] = varies[r.a] | varies[r.a + 1] | varies[r.b] | varies[r.b + 1]; break;
            case R_GATHER: varies[r.d] = 1; break;
            case R_CHOICE: made = varies[r.a]; break;
            default: break;
            }
            if (made) t.batchSteps.push_back(r);
        }
        t.replayedIn = 0;
        t.varying.clear();
        for (size_t k = 0; k < t.block.size(); k++)
            if (varies[t.block[k]]) t.varying.push_back((uint32_t)k);
    }

    // The walk's list with the values of texels alone that repeat at neighbouring pixels shared (into walked), where
    // this batch's values make them shifted copies, the code of its windows asked of the program's own.
    bool Share(bool wait) {
        // Programs with loops are left as they are: their rounds' lists are cut and replayed apart.
        if (prog->quads || !straight || !g_shareTexels.load(std::memory_order_relaxed)) return false;
        std::vector<float> block(walked.block.size());
        for (size_t k = 0; k < block.size(); k++) block[k] = walked.values[walked.block[k]];
        auto share = std::make_shared<JitShare>();
        std::vector<int> shifts;
        if (!ShareShiftedValues(jn, jout, block.data(), (uint32_t)jin.size(), share.get()) ||
            !JitShareShifts(*share, block.data(), width, &shifts))
            return false;
        for (const JitShare::Window& w : share->windows) {
            const ShaderMachineCode::Variant* v = machine->Find(w.nodes, w.outputs, false, wait, t_preparing);
            if (!v) {
                walked.shareCode.clear();
                return false;
            }
            walked.shareCode.push_back(v);
        }
        walked.share = std::move(share);
        walked.plainNodes = jn;
        walked.plainOutputs = jout;
        return true;
    }

    // The walk's list cut into its rounds (into walked), their code asked of the program's own (made at load when
    // preparing; waited for where wait is set); false where it cannot be cut or the program has no room for its lists.
    bool CutIntoRounds(bool wait) {
        auto rounds = std::make_shared<JitRounds>();
        if (!CutJitRounds(jn, jout, roundCuts, rounds.get())) return false;
        ChainJitRounds(rounds.get());
        ShaderMachineCode& code = machine->Rounds();
        for (size_t k = 0; k < rounds->lists.size(); k++) {
            const JitRoundList& list = rounds->lists[k];
            const ShaderMachineCode::Variant* v = code.Find(list.nodes, list.outputs, prog->quads, wait, t_preparing);
            // A chain of rounds the program has no room for leaves its rounds run one at a time.
            if (!v && k >= rounds->chainLists) {
                rounds->chained.clear();
            } else if (!v) {
                walked.roundCode.clear();
                return false;
            }
            walked.roundCode.push_back(v);
        }
        walked.rounds = std::move(rounds);
        return true;
    }

    // Set once a batch of the draw is found to run step by step whatever it holds (no machine code for this program
    // or this process, or the program found quicker step by step, which it stays): the rest of the draw's batches
    // take it from here without asking again.
    bool batchesStepwise = false;
    // Runs the batch as machine code: false where it cannot (the caller then runs it step by step).
    bool RunMachineCode() {
        if (batchesStepwise) return false;
        const ShaderRunMode mode = ShaderMachineCodeMode();
        const bool foundStepwise = mode == kRunQuicker && machine && machine.get() == prog->machineCode.get() &&
                                   machine->stepwise.load(std::memory_order_relaxed);
        if (!traceable || !prog->pixel || !kWide || mode == kRunStepByStep || !OpenShaderCodegen(kJitHelpers) ||
            foundStepwise) {
            if (foundStepwise) machine->DrawnStepwise(); // the choice is made again now and then
            batchesStepwise = true;
            return false;
        }
        // The replay is timed with the batches of a variant being timed (taken from the last batch's). A drawing's
        // walk of the program is not: the batch whose tape is new pays for it once, and the first frame's first
        // batches (new tapes on every thread) would otherwise lose the trial's early choice to the step-by-step
        // turns the load timed (which take their walks in).
        uint64_t traced = timeReplay ? __rdtsc() : 0;
        if (!prog->machineCode) {
            std::lock_guard<std::mutex> hold(MachineLock());
            if (!prog->machineCode) prog->machineCode = std::make_shared<ShaderMachineCode>();
        }
        if (machine != prog->machineCode) {
            machine = prog->machineCode;
            tapes.clear();
        }
        const Tape* tape = Replayed();
        if (!tape) {
            tape = Walked(mode == kRunMachineCode);
            if (!t_preparing) traced = 0;
        }
        if (!tape->runs) return false;
        const bool quads = prog->quads;
        const ShaderMachineCode::Variant* v = tape->variant;
        // The batch's shared values (where the last batch ran the same tape, only those its inputs lead to) and the
        // lanes the caller filled, where the list takes them.
        if (jblockTape != tape || jblock.size() != tape->block.size()) {
            jblock.resize(tape->block.size());
            for (size_t k = 0; k < tape->block.size(); k++) jblock[k] = tape->values[tape->block[k]];
            jblockTape = tape;
        } else {
            for (uint32_t k : tape->varying) jblock[k] = tape->values[tape->block[k]];
        }
        bool sharing = tape->share && JitShareShifts(*tape->share, jblock.data(), width, &jshifts, &jshareProof);
        const ShaderRunPieces* pieces = nullptr;
        if (sharing) {
            // Until the code of the list with them shared and of its windows is made, the list as it is runs (the
            // one a program compiled at load made: its stand-in uniforms seldom prove the shifts).
            pieces = !v ? nullptr : t_preparing ? v->Pieces() : v->Await();
            if (!pieces || pieces->functions.empty() || !WindowsMade(*tape)) sharing = false, pieces = nullptr;
        }
        if (tape->share && !sharing) {
            if (!tape->plain) tape->plain = machine->Find(tape->plainNodes, tape->plainOutputs, false, false);
            v = tape->plain;
        }
        // Code being made for a program compiled at load is waited for by the first batch that meets it.
        if (!pieces) pieces = v ? (t_preparing ? v->Pieces() : v->Await()) : nullptr;
        const bool byRounds = tape->rounds && (!pieces || g_roundsFirst.load(std::memory_order_relaxed)) && RoundsMade(*tape);
        if (!byRounds && (!pieces || pieces->functions.empty()))
            return t_preparing && mode == kRunQuicker && StepsTimedAtLoad(*tape, v, traced);
        jin.resize(tape->lanesIn.size());
        for (size_t k = 0; k < tape->lanesIn.size(); k++) jin[k] = s[tape->lanesIn[k]].p;
        traceTicks = traced ? __rdtsc() - traced : 0;
        // The rounds' code stands in for the list's own until it is made, untimed.
        ShaderMachineCode::Variant& V = *const_cast<ShaderMachineCode::Variant*>(byRounds ? tape->roundCode[0] : v);
        ShaderTrial& trial = V.TrialFor(width);
        int choice = mode == kRunMachineCode || byRounds ? 1 : trial.choice.load(std::memory_order_acquire);
        timeReplay = choice == 0;
        if (choice == 2) return false;
        uint64_t start = 0;
        std::atomic<uint32_t>* cost = nullptr;
        // Counted by a plain read and write, not a locked one each batch: threads drawing the same list at once may
        // lose a few counts, and the choice is made again a little later.
        if (choice == 1 && mode != kRunMachineCode) {
            const uint32_t since = trial.since.load(std::memory_order_relaxed) + 1;
            trial.since.store(since, std::memory_order_relaxed);
            if (since >= ShaderTrial::kAgain) trial.Reopen();
        }
        if (choice == 0) {
            // The first batches run each way in turns, timed, until the trial decides.
            const int turn = trial.turn.fetch_add(1, std::memory_order_relaxed);
            if (turn >= ShaderTrial::kBatches || (turn >= ShaderTrial::kEarly && turn % 2 == 0)) {
                uint32_t costs[ShaderTrial::kBatches];
                for (int k = 0; k < ShaderTrial::kBatches; k++)
                    costs[k] = trial.cost[k].load(std::memory_order_relaxed);
                const int chosen = ShaderTrial::Choose(costs, std::min(turn, ShaderTrial::kBatches));
                if (chosen) {
                    choice = chosen;
                    machine->Chosen(trial, choice, width);
                    if (choice == 2) return false;
                }
            }
            // A step-by-step turn timed at load (StepsTimedAtLoad) runs the code, untimed.
            if (!choice && turn < ShaderTrial::kBatches && !(turn % 2 == 1 && trial.cost[turn].load(std::memory_order_relaxed))) {
                cost = &trial.cost[turn];
                start = __rdtsc();
                if (turn % 2 == 1) {
                    RunSteps();
                    StartTiming(*cost, start);
                    return true;
                }
            }
        }
        record.clobbered = true;
        const size_t outs = tape->outSlots.size();
        if (joutStore.size() < outs * kLanes) joutStore.resize(outs * kLanes);
        joutPtr.resize(outs);
        for (size_t k = 0; k < outs; k++) joutPtr[k] = joutStore.data() + k * kLanes;
        JitStage textures[8];
        for (int k = 0; k < 8; k++)
            if (const Surface* T = stages[k].tex)
                textures[k] = JitStage{T->pixels, (int32_t)T->pitch, stages[k].tw, stages[k].th,
                                       (int32_t)((stages[k].addrU & 0xff) | (stages[k].addrV & 0xff) << 8)};
        size_t functions = byRounds ? jroundCode.size() : pieces->functions.size();
        if (sharing)
            for (const ShaderRunPieces* w : jwindowCode) functions += w->functions.size();
        const size_t tables = (size_t)kJitTables * kJitTableFloats * functions;
        if (jtables.size() < tables) jtables.resize(tables, 0.0f);
        if (jrows.empty()) jrows.assign(kJitRowsFloats, 0.0f);
        else if (!keepWindows) ForgetRows();
        JitArgs args{jblock.data(), jin.data(), joutPtr.data(), regs, stages, quads ? half : width, textures, jtables.data()};
        args.rows = jrows.data();
        if (sharing) g_sharedRuns.fetch_add(1, std::memory_order_relaxed);
        if (sharing) RunWindows(*tape->share, args, jtables.data() + (size_t)kJitTables * kJitTableFloats * pieces->functions.size());
        args.input = jin.data();
        if (byRounds) RunRounds(*tape->rounds, args);
        else if (pieces->functions.size() == 1) pieces->functions[0](&args);
        else RunPieces(*pieces, args, jin, joutPtr);
        CountShaderMachineCodeRun();
        if (tape->stopsLoop) stoppedLoop = true;
        if (cost) StartTiming(*cost, start);
        // The outputs as the step-by-step run leaves them; a colour packed by the code as texels are.
        const float* R = tape->values.data();
        for (const Tape::Settle& x : tape->settle) {
            Slot& o = s[x.slot];
            o.kind = x.kind;
            if (x.kind == K_LANES) o.p = joutPtr[x.at];
            else if (x.kind == K_SHARED) o.v = R[x.at];
            else if (x.kind == K_AFFINE) o.v = R[x.at], o.step = R[x.at + 1];
            else o.v = R[x.at], o.step = R[x.at + 1], o.v2 = R[x.at + 2];
        }
        if (tape->packedColour >= 0)
            for (int k = 0; k < 4; k++) {
                Slot& o = s[(size_t)colourSlot + k];
                o.kind = K_PACKED;
                o.chan = (uint8_t)k;
                o.packed = (const uint32_t*)joutPtr[(size_t)tape->packedColour];
            }
        return true;
    }

    // A batch of a program compiled at load, drawn in advance while its list's code is being made, runs step by step:
    // timed as a step-by-step turn of the list's trial (of the list with values of texels shared too, which a game's
    // batches run where their values prove the shifts), so that the first frame runs only the code's turns. False
    // once the trial has its step-by-step turns (the caller runs the batch step by step, untimed).
    bool StepsTimedAtLoad(const Tape& tape, const ShaderMachineCode::Variant* v, uint64_t traced) {
        if (!v) return false;
        ShaderTrial& trial = const_cast<ShaderMachineCode::Variant*>(v)->TrialFor(width);
        int k = 0; // the first step-by-step turn not yet timed (the last batch's was when this one began)
        while (k < ShaderTrial::kBatches / 2 && trial.cost[2 * k + 1].load(std::memory_order_relaxed)) k++;
        if (k >= ShaderTrial::kBatches / 2) return false;
        traceTicks = traced ? __rdtsc() - traced : 0;
        const uint64_t start = __rdtsc();
        RunSteps();
        StartTiming(trial.cost[2 * k + 1], start);
        if (tape.variant && tape.variant != v)
            timingToo = &const_cast<ShaderMachineCode::Variant*>(tape.variant)->TrialFor(width).cost[2 * k + 1];
        return true;
    }

    // Code made in pieces: each piece in turn over a part of the batch at a time, the values they hand on in the
    // carried buffers, each piece with tables of its own. The buffers lie end to end, a part's lanes each and a line
    // of the cache between them (buffers a multiple of 4 KiB apart would share the processor's nearest cache's sets,
    // and a read would wait on a write to another buffer): a large program's carried values then stay in the nearer
    // caches from the piece writing them to those reading them. Quads run the whole batch at once.
    static constexpr int kPieceLanes = 256;
    std::vector<float> jcarried;
    std::vector<const float*> jpieceIn;
    std::vector<float*> jpieceOut;
    void RunPieces(const ShaderRunPieces& pieces, JitArgs args, const std::vector<const float*>& in, const std::vector<float*>& out) {
        // Quads: the lower row's lanes follow the upper row's, `lanes` on.
        const int lanes = args.lanes, part = prog->quads ? lanes : kPieceLanes;
        const int span = prog->quads ? 2 * lanes : std::min(part, lanes);
        const size_t stride = (size_t)((span + 15) & ~15) + 16;
        if (jcarried.size() < pieces.carried * stride) jcarried.resize(pieces.carried * stride);
        jpieceIn.assign(in.begin(), in.end());
        jpieceIn.resize(pieces.inputs + pieces.carried, nullptr);
        jpieceOut.assign(out.begin(), out.end());
        jpieceOut.resize(pieces.outputs + pieces.carried, nullptr);
        args.input = jpieceIn.data();
        args.output = jpieceOut.data();
        float* tables = args.tables;
        for (int from = 0; from < lanes; from += part) {
            // The code reads and writes a carried buffer at the batch's own lane numbers: for the part's lanes from
            // `from`, the buffer's place less `from` lanes.
            for (uint32_t k = 0; k < pieces.carried; k++) {
                float* at = (float*)((uintptr_t)(jcarried.data() + k * stride) - (uintptr_t)from * sizeof(float));
                jpieceIn[pieces.inputs + k] = at;
                jpieceOut[pieces.outputs + k] = at;
            }
            args.first = from;
            args.lanes = prog->quads ? lanes : std::min(lanes, from + part);
            for (size_t k = 0; k < pieces.functions.size(); k++) {
                args.tables = tables + k * (size_t)kJitTables * kJitTableFloats;
                pieces.functions[k](&args);
            }
        }
    }

    // The windows of a list with values of texels alone shared (Tape::share): whether the code of each is made
    // (waited for as the list's own is), into jwindowCode.
    std::vector<int> jshifts;
    JitShareProof jshareProof;
    std::vector<const ShaderRunPieces*> jwindowCode;
    bool WindowsMade(const Tape& tape) {
        jwindowCode.clear();
        for (const ShaderMachineCode::Variant* v : tape.shareCode) {
            const ShaderRunPieces* made = t_preparing ? v->Pieces() : v->Await();
            if (!made || made->functions.empty()) return false;
            jwindowCode.push_back(made);
        }
        return true;
    }
    // Works out each window over the batch's lanes and the margin on each side (its samples' starts moved back by
    // the margin), and hands each member its window's values from its shift on, as an input buffer after the
    // batch's own. A window's lanes are a function of its code, its shared values and its lane alone: one worked
    // out for an earlier batch of the draw with the same code, the same bits of every shared value and the same
    // lanes (the same texel row of a picture drawn row after row, which the rows below read again) is kept and
    // read again, unless the draw reads its own target. The rows below read a window again for as many batches as
    // there are texel rows between the first and the last its batch's windows read (a row of luma read at three
    // rows above the pixel and three below is read again six batches on; an edge worked out from rows one and two
    // texels apart recurs in another neighbour's window four on), so as many batches' windows are kept.
    struct KeptWindow {
        const ShaderRunPieces* code = nullptr; // null: free
        int lanes = 0;
        std::vector<float> block, values; // its shared values as RunWindows tells them apart (jwindowKey)
        uint64_t batch = 0;               // the last batch that read it
        uint64_t sum = 0;                 // a hash of its code, lanes and block's bits
        uint32_t older = kNoWindow, newer = kNoWindow; // its neighbours in the order they were last read
    };
    static constexpr uint32_t kNoWindow = 0xFFFFFFFFu;
    std::vector<KeptWindow> jkept;
    // The kept windows by their hash: two places for each value of its low bits, each the number of a kept window
    // whose hash it was (its window since taken for another, or another of those bits put in its place, it is not
    // found, and worked out again). Then the one read longest ago and the one read last.
    static constexpr uint32_t kKeptPlaces = 1024;
    std::vector<uint32_t> jkeptAt = std::vector<uint32_t>(2 * kKeptPlaces, kNoWindow);
    uint32_t jkeptOldest = kNoWindow, jkeptNewest = kNoWindow;
    uint64_t jwindowBatch = 0;
    int jwindowRows = 0; // the most texel rows between the first and the last a batch's windows of the draw read
    bool keepWindows = false; // set by the draw: no stage reads its target
    std::vector<float> jwindowBlock, jwindowKey;
    std::vector<float*> jwindowOut;
    std::vector<const float*> jwindowValues;
    void ForgetWindows() {
        for (KeptWindow& k : jkept) k.code = nullptr;
        std::fill(jkeptAt.begin(), jkeptAt.end(), kNoWindow);
        jwindowRows = 0;
    }
    // Kept window i made the one read last.
    void ReadLast(uint32_t i) {
        KeptWindow& k = jkept[i];
        if (jkeptNewest == i) return;
        if (k.older != kNoWindow) jkept[k.older].newer = k.newer;
        if (k.newer != kNoWindow) jkept[k.newer].older = k.older;
        if (jkeptOldest == i) jkeptOldest = k.newer;
        k.older = jkeptNewest, k.newer = kNoWindow;
        if (jkeptNewest != kNoWindow) jkept[jkeptNewest].newer = i;
        jkeptNewest = i;
        if (jkeptOldest == kNoWindow) jkeptOldest = i;
    }
    // The kept window of the code and shared values (found: its values are there), else the one to work them out
    // into: a free one or (with `most` kept) the one read longest ago, none this batch reads.
    KeptWindow& KeptFor(const ShaderRunPieces* code, int lanes, uint64_t batch, size_t most, bool* found) {
        const size_t bytes = jwindowKey.size() * sizeof(float);
        // The key's bits two words at a time.
        uint64_t sum = ((uint64_t)(uintptr_t)code * 0x9e3779b97f4a7c15ull) ^ (uint64_t)lanes;
        const unsigned char* key = (const unsigned char*)jwindowKey.data();
        size_t j = 0;
        for (; j + 8 <= bytes; j += 8) {
            uint64_t word;
            std::memcpy(&word, key + j, sizeof word);
            sum = (sum ^ word) * 0x9e3779b97f4a7c15ull;
            sum ^= sum >> 29;
        }
        if (j < bytes) {
            uint32_t word;
            std::memcpy(&word, key + j, sizeof word);
            sum = (sum ^ word) * 0x9e3779b97f4a7c15ull;
        }
        sum ^= sum >> 32;
        uint32_t* places = &jkeptAt[2 * (size_t)(sum & (kKeptPlaces - 1))];
        if (keepWindows)
            for (int p = 0; p < 2; p++) {
                if (places[p] >= jkept.size()) continue;
                KeptWindow& k = jkept[places[p]];
                if (k.sum == sum && k.code == code && k.lanes == lanes && k.block.size() == jwindowKey.size() &&
                    std::memcmp(k.block.data(), jwindowKey.data(), bytes) == 0) {
                    k.batch = batch;
                    ReadLast(places[p]);
                    *found = true;
                    return k;
                }
            }
        *found = false;
        uint32_t spare = jkeptOldest;
        if (spare != kNoWindow && (jkept[spare].batch == batch || (jkept[spare].code && jkept.size() < most))) spare = kNoWindow;
        if (spare == kNoWindow) {
            spare = (uint32_t)jkept.size();
            jkept.emplace_back();
        }
        KeptWindow& k = jkept[spare];
        k.code = keepWindows ? code : nullptr;
        k.lanes = lanes;
        k.block = jwindowKey;
        k.batch = batch;
        k.sum = sum;
        if (keepWindows) {
            // In the place of the two not a kept window of these bits, else of the one read longer ago.
            auto stays = [&](uint32_t x) {
                return x < jkept.size() && x != spare && jkept[x].code && (jkept[x].sum & (kKeptPlaces - 1)) == (sum & (kKeptPlaces - 1));
            };
            int p = !stays(places[0]) ? 0 : !stays(places[1]) ? 1 : jkept[places[0]].batch <= jkept[places[1]].batch ? 0 : 1;
            places[p] = spare;
        }
        ReadLast(spare);
        return k;
    }
    void RunWindows(const JitShare& share, JitArgs args, float* tables) {
        const int margin = (int)share.margin, lanes = (width + 2 * margin + 15) & ~15;
        const size_t stride = (size_t)lanes + 16;
        const uint64_t batch = ++jwindowBatch;
        const std::vector<const float*> none;
        jwindowValues.resize(share.windows.size());
        // The kept windows: as many batches' as the rows read span, up to kKeptBatches.
        constexpr int kKeptBatches = 16;
        const size_t most = share.windows.size() * (size_t)(std::min(jwindowRows, kKeptBatches) + 2) + 2;
        int32_t top = INT32_MAX, bottom = INT32_MIN;
        for (size_t w = 0; w < share.windows.size(); w++) {
            const JitShare::Window& W = share.windows[w];
            const ShaderRunPieces& code = *jwindowCode[w];
            float* own = tables;
            tables += (size_t)kJitTables * kJitTableFloats * code.functions.size();
            jwindowBlock.resize(W.block.size());
            for (size_t k = 0; k < W.block.size(); k++) {
                const JitShareStart& b = W.block[k];
                jwindowBlock[k] = b.step == JitShare::kNoStep ? jblock[b.start]
                                                                : (float)((double)jblock[b.start] - margin * (double)jblock[b.step]);
            }
            // Told apart from the kept ones by its shared values, a row of unfiltered samples by the texel row it
            // reads (as the device finds it: rows of other bits read the same texels).
            jwindowKey = jwindowBlock;
            for (const auto& [k, stage] : W.rows) {
                const Stage& st = stages[stage];
                if (st.linear) continue;
                const int32_t row = Address(FloorInt(jwindowBlock[k] * (float)st.th), st.th, st.addrV);
                std::memcpy(&jwindowKey[k], &row, sizeof row);
                top = std::min(top, row), bottom = std::max(bottom, row);
            }
            bool found = false;
            KeptWindow& K = KeptFor(&code, lanes, batch, most, &found);
            jwindowValues[w] = K.values.data();
            if (found) continue;
            if (K.values.size() < W.outputs.size() * stride) K.values.resize(W.outputs.size() * stride);
            jwindowValues[w] = K.values.data();
            jwindowOut.resize(W.outputs.size());
            for (size_t k = 0; k < W.outputs.size(); k++) jwindowOut[k] = K.values.data() + k * stride;
            JitArgs a = args;
            a.block = jwindowBlock.data(), a.input = nullptr, a.output = jwindowOut.data(), a.lanes = lanes, a.first = 0;
            a.tables = own;
            if (code.functions.size() == 1) code.functions[0](&a);
            else RunPieces(code, a, none, jwindowOut);
        }
        if (top <= bottom) jwindowRows = std::max(jwindowRows, (int)std::min<int64_t>((int64_t)bottom - top, kKeptBatches));
        for (size_t k = 0; k < share.members.size(); k++) {
            const JitShare::Member& m = share.members[k];
            jin.push_back(jwindowValues[m.window] + m.output * stride + margin + jshifts[k]);
        }
    }
    // A list cut into rounds (Tape::rounds): whether the code of each of its rounds' lists is made (waited for as a
    // list's own is), in one function, each into jroundCode; and the stretches to run (into jroundSteps): its runs of
    // rounds taken as chains where the code of every chain is made too (not waited for: the rounds one at a time
    // serve until it is).
    std::vector<JitFunction> jroundCode;
    const std::vector<JitRoundStep>* jroundSteps = nullptr;
    bool RoundsMade(const Tape& tape) {
        jroundCode.clear();
        const JitRounds& rounds = *tape.rounds;
        bool chains = !rounds.chained.empty();
        for (size_t k = 0; k < tape.roundCode.size(); k++) {
            const ShaderMachineCode::Variant* v = tape.roundCode[k];
            const ShaderRunPieces* made = !v ? nullptr : t_preparing || k >= rounds.chainLists ? v->Pieces() : v->Await();
            if (!made || made->functions.size() != 1) {
                if (k < rounds.chainLists) return false;
                chains = false;
                jroundCode.push_back(nullptr);
                continue;
            }
            jroundCode.push_back(made->functions[0]);
        }
        jroundSteps = chains ? &rounds.chained : &rounds.steps;
        return true;
    }
    // Runs its stretches in turn, each with its shared values and buffers gathered from the batch's (and tables of
    // its list's own).
    std::vector<float> jroundBlock, jroundCarried;
    std::vector<const float*> jroundIn;
    std::vector<float*> jroundOut;
    void RunRounds(const JitRounds& rounds, JitArgs args) {
        if (jroundCarried.size() < (size_t)rounds.carried * kLanes) jroundCarried.resize((size_t)rounds.carried * kLanes);
        float* carried = jroundCarried.data();
        auto buffer = [&](uint32_t k, auto* batch) {
            return k & kJitCarriedBuffer ? carried + (size_t)(k & ~kJitCarriedBuffer) * kLanes : batch[k];
        };
        float* tables = args.tables;
        if (jroundSteps == &rounds.chained) g_chainedRuns.fetch_add(1, std::memory_order_relaxed);
        for (const JitRoundStep& step : *jroundSteps) {
            jroundBlock.resize(step.block.size());
            for (size_t k = 0; k < step.block.size(); k++) jroundBlock[k] = jblock[step.block[k]];
            jroundIn.resize(step.in.size());
            for (size_t k = 0; k < step.in.size(); k++) jroundIn[k] = buffer(step.in[k], jin.data());
            jroundOut.resize(step.out.size());
            for (size_t k = 0; k < step.out.size(); k++) jroundOut[k] = buffer(step.out[k], joutPtr.data());
            args.block = jroundBlock.data();
            args.input = jroundIn.data();
            args.output = jroundOut.data();
            args.tables = tables + step.list * (size_t)kJitTables * kJitTableFloats;
            jroundCode[step.list](&args);
        }
    }

    void Run() {
        EndTiming();
        rowsAgain = nullptr;
        width = prog->quads ? 2 * half : std::min(kLanes, (live + 7) & ~7);
        pendingIndex = nullptr;
        if (RunMachineCode()) return;
        RunSteps();
    }
    void RunSteps() {
        const std::vector<ShaderInstr>& code = run;
        indexSlot = -1;
        indexUsed = 0;
        pendingIndex = nullptr;
        // The lanes worth working out: those carrying a pixel or vertex, in whole groups of eight (quads: all).
        width = prog->quads ? 2 * half : std::min(kLanes, (live + 7) & ~7);
        if (record.armed && Again()) return;
        waiting = 0;
        masks.clear();
        loops.clear();
        masked = false;
        for (size_t pc = 0; pc < code.size(); pc++) {
            const ShaderInstr& I = code[pc];
            if (I.op == SHOP_LOOP) {
                if (!EnterMask(I.a)) {
                    LeaveMask();
                    pc = loopEnd[pc];
                    continue;
                }
                loops.push_back({pc, 0, masked});
            } else if (I.op == SHOP_ENDLOOP) {
                LoopFrame& f = loops.back();
                LeaveMask();
                bool more = EnterMask(I.a);
                if (more && ++f.rounds < kShaderLoopRounds) {
                    pc = f.start; // the body again
                    continue;
                }
                if (more) stoppedLoop = true;
                LeaveMask();
                loops.pop_back();
            } else {
                // Held indices of a slot about to be written are stale.
                if (indexSlot >= I.d && indexSlot < I.d + (I.op == SHOP_SAMPLE ? 4 : 1)) indexSlot = -1;
                if (rowCopy.out && ReadsRows(I, pc)) CopyRows();
                if (masked) MaskedStep(I);
                else Step(I);
                pc += (size_t)linked;
                linked = 0;
            }
        }
        if (kWider) CopyRows();
        if (record.can) Record();
    }

    // ---- batches of quads that go the way the last one went ----
    // Step by step, what an operation gives follows from the kinds of its operands and their shared values alone,
    // but for samples (their texels) and derivatives (a shared 0 over a picture's flat parts). A straight quads'
    // program whose batch left its colour the texels of its rows as they stand, every other result shared, a
    // sample's texels or an operation of those and shared values left to be worked out, is recorded; a later batch
    // of the same lanes whose inputs are of the same kinds (shared ones the same values) runs its samples and
    // derivatives alone: where each gives what it gave, every other slot holds what its operation would give it
    // (each slot is written once, and the inputs are read by the samples alone). A palette's batch (its colour
    // tables' elements by indices pending as a texel channel read in place times shared values) is recorded too,
    // the quads' or not: a later batch runs its samples alone, wherever they read, and where their texels are of
    // the kinds they were takes every result as recorded, read from its own texels. Otherwise the batch runs step
    // by step as any other.
    struct StepRecord {
        bool can = false;       // the program is of that form (Begin)
        bool armed = false;     // the slots hold a recorded batch's results
        bool clobbered = false; // the machine code has written slots since (the recorded ones are put back)
        int half = 0, live = 0;
        size_t waiting = 0;
        const uint32_t* rows = nullptr;
        std::vector<uint16_t> inputs, written; // the input slots, the slots the code writes
        std::vector<uint8_t> sampled;          // of inputs: read by samples alone
        std::vector<Slot> in, out;             // their records
        std::vector<uint32_t> again;           // the samples and derivatives, in their order
        std::vector<uint32_t> check;           // of written: the slots those write or may take lanes of
        // A palette's batch: its colour elements of tables by the pending indices (or texels and shared values),
        // every result written of the samples' texels where they lay (read again from where the next batch's lie).
        bool palette = false;
        const int* pendingIndex = nullptr;
        float pendingHi = 0;
        Later pending;
        std::vector<Later> laters;
    };
    StepRecord record;
    const uint32_t* rowsAgain = nullptr; // the rows a batch run as the recorded one went left as its colour
    static bool SameSlot(const Slot& a, const Slot& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == K_SHARED) return std::memcmp(&a.v, &b.v, sizeof(float)) == 0;
        if (a.kind == K_PACKED) return a.packed == b.packed && a.chan == b.chan;
        if (a.kind == K_LATER) return a.later == b.later;
        return false;
    }
    static bool IsDerivative(uint8_t op) { return op == SHOP_DDX || op == SHOP_DDY || op == kOpWidth; }
    // Whether the program is of the form a batch may be recorded for; its lists made.
    void Recordable(const ShaderProgram& p, size_t n) {
        StepRecord& R = record;
        R.armed = R.clobbered = false;
        R.can = false;
        rowsAgain = nullptr;
        R.inputs.clear();
        R.written.clear();
        R.again.clear();
        R.check.clear();
        if (!kWide || kWider || !straight || !p.pixel || p.killSlot >= 0 || p.outputs.size() != 1 ||
            p.outputs[0].slot != colourSlot || p.outputs[0].comps != 4)
            return;
        std::vector<uint8_t> input(n, 0), writes(n, 0);
        for (const ShaderBinding& b : p.inputs)
            for (int k = 0; k < b.comps; k++)
                if ((size_t)b.slot + k < n && !input[(size_t)b.slot + k]) {
                    input[(size_t)b.slot + k] = 1;
                    R.inputs.push_back((uint16_t)(b.slot + k));
                }
        const size_t fixed = (size_t)p.uniformBase + p.uniforms.size();
        for (size_t i = 0; i < run.size(); i++) {
            const ShaderInstr& I = run[i];
            const bool sample = I.op == SHOP_SAMPLE;
            if (!(I.op <= SHOP_BNOT || (I.op >= SHOP_MAD && I.op <= SHOP_LERP) || sample || I.op == SHOP_GATHER || IsDerivative(I.op))) return;
            if (IsDerivative(I.op) && !p.quads) return;
            // A sample's places are the inputs or constants as they stand.
            if (sample && !((size_t)I.a < n && (input[I.a] || I.a < fixed) && (size_t)I.b < n && (input[I.b] || I.b < fixed))) return;
            for (int k = 0; k < (sample ? 4 : 1); k++) {
                const size_t d = (size_t)I.d + k;
                if (d >= n || input[d] || d < fixed || writes[d]++) return;
                R.written.push_back((uint16_t)d);
            }
            if (sample || IsDerivative(I.op)) R.again.push_back((uint32_t)i);
        }
        // What the samples and derivatives write, and a derivative's operand (whose lanes it may work out).
        auto check = [&](size_t slot) {
            for (size_t k = 0; k < R.written.size(); k++)
                if (R.written[k] == slot && std::find(R.check.begin(), R.check.end(), (uint32_t)k) == R.check.end())
                    R.check.push_back((uint32_t)k);
        };
        for (const uint32_t at : R.again) {
            const ShaderInstr& I = run[at];
            for (int k = 0; k < (I.op == SHOP_SAMPLE ? 4 : 1); k++) check((size_t)I.d + k);
            if (I.op != SHOP_SAMPLE) check(I.a);
        }
        R.sampled.assign(R.inputs.size(), 1);
        for (const ShaderInstr& I : run)
            if (I.op != SHOP_SAMPLE)
                for (size_t k = 0; k < R.inputs.size(); k++)
                    if (I.a == R.inputs[k] || (I.op != SHOP_GATHER && I.b == R.inputs[k]) || (I.op >= SHOP_MAD && I.op <= SHOP_LERP && I.c == R.inputs[k]))
                        R.sampled[k] = 0;
        R.in.resize(R.inputs.size());
        R.out.resize(R.written.size());
        R.can = true;
    }
    // After a batch run step by step: recorded where it is of the form above.
    void Record() {
        StepRecord& R = record;
        R.armed = false;
        R.palette = !rowCopy.out && PaletteColour();
        if (!R.palette && (!rowCopy.out || !RowsAreColour(colourSlot))) return;
        for (const ShaderInstr& I : run) {
            const Slot& d = s[I.d];
            if (R.palette && d.kind == K_TABLE) {
                if (d.index != pendingIndex) return;
            } else if (I.op == SHOP_SAMPLE) {
                for (int k = 0; k < 4; k++)
                    if (s[I.d + k].kind != K_PACKED && s[I.d + k].kind != K_SHARED) return;
            } else if (IsDerivative(I.op)) {
                if (d.kind != K_SHARED) return;
            } else if (d.kind == K_LATER) {
                const Later& L = laters[d.later];
                if (L.done || L.a.kind == 0 || L.b.kind == 0 || (L.operands == 3 && L.c.kind == 0)) return;
            } else if (d.kind != K_SHARED && d.kind != K_PACKED) {
                return;
            }
        }
        for (size_t k = 0; k < R.inputs.size(); k++) R.in[k] = s[R.inputs[k]];
        for (size_t k = 0; k < R.written.size(); k++) R.out[k] = s[R.written[k]];
        R.half = half, R.live = live, R.waiting = waiting, R.rows = rowCopy.out;
        if (R.palette) {
            R.pendingIndex = pendingIndex, R.pending = pending, R.pendingHi = pendingHi;
            R.laters.assign(laters.begin(), laters.begin() + (ptrdiff_t)waiting);
        }
        R.armed = true;
        R.clobbered = false;
    }
    // The batch run as the recorded one went: false where it does not (nothing the caller reads is then left
    // changed; the batch runs step by step).
    bool Again() {
        StepRecord& R = record;
        if (half != R.half || live != R.live) return false;
        for (size_t k = 0; k < R.inputs.size(); k++) {
            // A palette's samples are run again wherever they read, their texels' kinds then compared.
            if (R.palette && R.sampled[k]) continue;
            const Slot& x = s[R.inputs[k]];
            if (x.kind != R.in[k].kind || (x.kind == K_SHARED && std::memcmp(&x.v, &R.in[k].v, sizeof(float)) != 0)) return false;
        }
        if (R.clobbered) {
            for (size_t k = 0; k < R.written.size(); k++) s[R.written[k]] = R.out[k];
            R.clobbered = false;
        }
        for (const uint32_t at : R.again) {
            const ShaderInstr& I = run[at];
            if (rowCopy.out && ReadsRows(I, at)) CopyRows();
            Step(I);
        }
        bool same = rowCopy.out == R.rows;
        if (R.palette && same) return PaletteAgain();
        for (size_t j = 0; j < R.check.size() && same; j++) same = SameSlot(s[R.written[R.check[j]]], R.out[R.check[j]]);
        if (!same) {
            // Texels left in their rows are read again by the run.
            rowCopy.out = nullptr;
            R.clobbered = true;
            return false;
        }
        waiting = R.waiting;
        rowsAgain = rowCopy.out;
        return true;
    }
    // Whether the colour is a palette's: elements of tables by the pending indices, made of a texel channel read
    // in place and shared values (the rest of its channels texels or shared values).
    bool PaletteColour() const {
        if (!pendingIndex || colourSlot < 0 || (size_t)colourSlot + 3 >= s.size() || !Deferrable(pending)) return false;
        bool table = false;
        for (int k = 0; k < 4; k++) {
            const Slot& c = s[(size_t)colourSlot + k];
            if (c.kind == K_TABLE) {
                if (c.index != pendingIndex) return false;
                table = true;
            } else if (c.kind != K_PACKED && c.kind != K_SHARED) {
                return false;
            }
        }
        return table;
    }
    // A palette's batch after its samples ran again: each sample's channels of the kinds they were (texels in
    // place, shared values the same), every slot, operation left to be worked out and the pending indices as
    // recorded, read from the texels where this batch's lie.
    bool PaletteAgain() {
        StepRecord& R = record;
        const uintptr_t store = (uintptr_t)texels.data(), end = store + texels.size() * sizeof(uint32_t);
        const uint32_t* from[kShaderRegisters];
        const uint32_t* to[kShaderRegisters];
        size_t moved = 0;
        bool same = true;
        for (size_t j = 0; j < R.check.size() && same; j++) {
            const Slot &x = s[R.written[R.check[j]]], &was = R.out[R.check[j]];
            if (x.kind == K_PACKED && was.kind == K_PACKED && x.chan == was.chan) {
                same = (uintptr_t)x.packed < store || (uintptr_t)x.packed >= end;
                size_t m = 0;
                while (m < moved && from[m] != was.packed) m++;
                if (m == moved && moved < kShaderRegisters) from[moved] = was.packed, to[moved++] = x.packed;
                else same = same && m < moved && to[m] == x.packed;
            } else {
                same = same && SameSlot(x, was);
            }
        }
        if (!same) {
            R.clobbered = true;
            return false;
        }
        auto move = [&](const uint32_t* t) {
            for (size_t m = 0; m < moved; m++)
                if (t == from[m]) return to[m];
            return t;
        };
        auto moveArg = [&](Arg8& x) {
            if (x.kind == 2) x.t = move(x.t);
        };
        for (size_t k = 0; k < R.written.size(); k++) {
            Slot& d = s[R.written[k]];
            d = R.out[k];
            if (d.kind == K_PACKED) d.packed = move(d.packed);
        }
        for (size_t k = 0; k < R.laters.size(); k++) {
            Later& L = laters[k];
            L = R.laters[k];
            moveArg(L.a), moveArg(L.b), moveArg(L.c);
        }
        pending = R.pending;
        moveArg(pending.a), moveArg(pending.b), moveArg(pending.c);
        pendingIndex = R.pendingIndex;
        pendingHi = R.pendingHi;
        R.clobbered = false;
        waiting = R.waiting;
        return true;
    }
};

// A vertex after the vertex program: clip and screen position and the values handed to the pixel program.
struct SVert {
    float cx, cy, cz, cw;
    float sx, sy, sz, rhw;
    float var[kShaderVaryings];
};

// The vertex t of the way from a to b (an edge meeting a clip plane), its first nvar varyings with it.
SVert Between(const SVert& a, const SVert& b, float t, int nvar) {
    SVert c = a;
    auto l = [t](float x, float y) { return x + (y - x) * t; };
    c.cx = l(a.cx, b.cx);
    c.cy = l(a.cy, b.cy);
    c.cz = l(a.cz, b.cz);
    c.cw = l(a.cw, b.cw);
    for (int k = 0; k < nvar; k++) c.var[k] = l(a.var[k], b.var[k]);
    return c;
}

std::string Upper(const std::string& s) {
    std::string o = s;
    for (char& c : o) c = (char)std::toupper((unsigned char)c);
    return o;
}
// A varying's semantic as the stages meet on it: one without an index is the register of index 0 ("TEXCOORD" out
// of the vertex program is "TEXCOORD0" into the pixel program).
std::string Varying(const std::string& semantic) {
    std::string sem = Upper(semantic);
    if (!sem.empty() && !std::isdigit((unsigned char)sem.back())) sem += '0';
    return sem;
}
bool IsPosition(const std::string& sem) { return sem == "POSITION" || sem == "POSITION0" || sem == "SV_POSITION"; }
bool IsColourOut(const std::string& sem) {
    return sem == "COLOR" || sem == "COLOR0" || sem == "SV_TARGET" || sem == "SV_TARGET0";
}

// The usage and index a semantic names ("TEXCOORD1": texture coordinate 1); usage -1 for none the layouts have.
void ParseSemantic(const std::string& sem, int* usage, int* index) {
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",    "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    size_t end = sem.size();
    while (end > 0 && std::isdigit((unsigned char)sem[end - 1])) end--;
    std::string name = sem.substr(0, end);
    *index = end < sem.size() && sem.size() - end < 4 ? std::atoi(sem.c_str() + end) : 0;
    if (name == "SV_POSITION") name = "POSITION";
    *usage = -1;
    for (int u = 0; u < 14; u++)
        if (name == names[u]) *usage = u;
}

// One component of a vertex input read from a vertex of a layout given element by element.
struct ElementReader {
    int type = -1; // -1: the default value
    int offset = 0, comp = 0;
    float def = 0;
    float Read(const uint8_t* v, int stride) const {
        if (type < 0) return def;
        if (type <= 3) {
            if (offset + 4 * comp + 4 > stride) return def;
            float f;
            std::memcpy(&f, v + offset + 4 * comp, 4);
            return f;
        }
        if (offset + 4 > stride) return def;
        uint32_t w;
        std::memcpy(&w, v + offset, 4);
        if (type == 4) { // 0xAARRGGBB as red, green, blue, alpha
            const int sh[4] = {16, 8, 0, 24};
            return comp < 4 ? (float)((w >> sh[comp]) & 255) * (1.0f / 255.0f) : def;
        }
        return comp < 4 ? (float)((w >> (8 * comp)) & 255) : def; // four bytes as they are
    }
};

#undef LANES

// The form of a pixel program that colours each pixel with the texel of its one sample, taken at two of its inputs:
// each channel of the colour a channel of the texel, as it is or times one value (an input, a constant or a
// uniform). Such a program's spans may be drawn without running it (ShadedDraw::PlainSpan).
struct PlainSample {
    bool on = false;
    int stage = 0;
    int u = 0, v = 0;                 // the inputs (places in the draw's list) of the sample's coordinates
    int chan[4] = {0, 1, 2, 3};       // per channel of the colour: the texel's channel
    int factor[4] = {-1, -1, -1, -1}; // per channel: the input it is multiplied by, -1 for none
    float value[4] = {1, 1, 1, 1};    // per channel without such an input: the value it is multiplied by
};

// The form of the program, where it has it (on), given the inputs the draw sets ((slot, varying) each), the colour
// output's first slot and the stage's constant registers. Every instruction is a sample, a product of a texel's
// channel and a value, or a copy, writing a slot of its own that it reads only after writing it; the constants and
// uniforms keep the values given them for the draw.
PlainSample MatchPlain(const ShaderProgram& p, const std::vector<std::pair<uint16_t, int>>& inputs, int colour, const float* regs) {
    PlainSample none, m;
    if (!kWide || !p.pixel || p.quads || p.killSlot >= 0 || colour < 0) return none;
    const size_t n = (size_t)std::max(p.slotCount, 1);
    if ((size_t)colour + 4 > n) return none;
    // What each slot holds: unknown, an input, a value, a texel's channel, or a texel's channel times an input or
    // a value.
    enum : uint8_t { kUnknown, kInput, kValue, kTexel, kProduct };
    struct Held {
        uint8_t kind = kUnknown;
        int input = -1; // an input, or a product's input factor (-1: its factor is value)
        float value = 1.0f;
        int chan = 0;
    };
    std::vector<Held> at(n);
    std::vector<uint8_t> fixed(n, 0); // slots the program may not write: constants, uniforms and inputs
    for (size_t i = 0; i < p.constants.size() && i < n; i++) at[i] = Held{kValue, -1, p.constants[i], 0}, fixed[i] = 1;
    for (size_t i = 0; i < p.uniforms.size(); i++) {
        const size_t k = p.uniformBase + i;
        if (k < n) at[k] = Held{kValue, -1, p.uniforms[i] < kShaderRegisters * 4 ? regs[p.uniforms[i]] : 0.0f, 0}, fixed[k] = 1;
    }
    for (size_t k = 0; k < inputs.size(); k++)
        if (inputs[k].first < n) at[inputs[k].first] = Held{kInput, (int)k, 1.0f, 0}, fixed[inputs[k].first] = 1;
    bool sampled = false;
    for (const ShaderInstr& I : p.code) {
        const int writes = I.op == SHOP_SAMPLE ? 4 : 1;
        if ((size_t)I.d + writes > n) return none;
        for (int k = 0; k < writes; k++)
            if (fixed[I.d + k]) return none;
        if (I.op == SHOP_MOV) {
            if (I.a >= n) return none;
            at[I.d] = at[I.a];
        } else if (I.op == SHOP_MUL) {
            if (I.a >= n || I.b >= n) return none;
            const Held &A = at[I.a], &B = at[I.b];
            const Held* texel = A.kind == kTexel ? &A : B.kind == kTexel ? &B : nullptr;
            const Held* by = texel == &A ? &B : &A;
            if (!texel || (by->kind != kInput && by->kind != kValue)) return none;
            Held r;
            r.kind = kProduct;
            r.chan = texel->chan;
            r.input = by->kind == kInput ? by->input : -1;
            r.value = by->kind == kValue ? by->value : 1.0f;
            at[I.d] = r;
        } else if (I.op == SHOP_SAMPLE && !sampled) {
            if (I.a >= n || I.b >= n || at[I.a].kind != kInput || at[I.b].kind != kInput) return none;
            m.stage = I.imm & 7;
            m.u = at[I.a].input;
            m.v = at[I.b].input;
            sampled = true;
            for (int k = 0; k < 4; k++) at[I.d + k] = Held{kTexel, -1, 1.0f, k};
        } else {
            return none;
        }
    }
    if (!sampled) return none;
    for (int k = 0; k < 4; k++) {
        const Held& h = at[(size_t)colour + k];
        if (h.kind != kTexel && h.kind != kProduct) return none;
        m.chan[k] = h.chan;
        m.factor[k] = h.kind == kProduct ? h.input : -1;
        m.value[k] = h.kind == kProduct ? h.value : 1.0f;
    }
    m.on = true;
    return m;
}

struct ShadedDraw {
    const ShadedTarget& T;
    Exec& px;
    int nvar = 0;
    // For each pixel input component: the varying it reads (-1: none, 0), or what the rasteriser gives itself: the
    // pixel's column, row, depth and 1/w (VPOS), or 1 for a triangle facing the viewer and -1 for one facing away
    // (VFACE; clockwise on screen faces the viewer).
    static constexpr int kFromColumn = -2, kFromRow = -3, kFromDepth = -4, kFromRhw = -5, kFromFace = -6;
    std::vector<std::pair<uint16_t, int>> inputs; // (slot, varying index)
    int colour = -1;                              // first slot of the colour output
    bool pretransformed = false;
    uint32_t cull = CULL_NONE;
    uint32_t frags[kLanes];
    float zs[kLanes];
    float ws[kLanes]; // 1/w of the span's pixels, in perspective
    PlainSample plain; // the program's form where it colours a pixel with its texel
    // Triangles are collected first and drawn afterwards, by one thread or by several, each taking bands of rows
    // in turn (so that no two threads write one row, and each row sees the triangles in their order).
    struct Tri {
        SVert v[3];
        uint32_t cull;
    };
    std::vector<Tri>* collect = nullptr;
    int rowLo = INT32_MIN, rowHi = INT32_MAX; // the band drawn (its first row even: pairs of rows for quads)
    bool InBand(int y) const { return y >= rowLo && y < rowHi; }
    // Whether a triangle may cover a row of the band (from its corners, a row's width around them).
    bool Meets(const Tri& t) const {
        const float lo = std::min({t.v[0].sy, t.v[1].sy, t.v[2].sy}), hi = std::max({t.v[0].sy, t.v[1].sy, t.v[2].sy});
        return !(hi + 1.0f < (float)rowLo || lo - 1.0f > (float)rowHi);
    }


    // The columns of a triangle's rows, as TriangleSetup::Span gives them, worked out row after row with each
    // edge's division carried from one row to the next (its quotient and remainder stepped by the edge's slope)
    // in place of a division an edge a row.
    struct Columns {
        int y = INT32_MIN; // the row the edges are at
        int64_t q[3] = {}, r[3] = {}, d[3] = {}, stepQ[3] = {}, stepR[3] = {};
        // Each edge with a < 0 bounds a row's last column by FloorDiv(X, -a), each with a > 0 its first by
        // -FloorDiv(X, a), where X = eb * py + ec - et grows by eb * SUB a row.
        void At(const TriangleSetup& S, int row) {
            y = row;
            const int64_t py = (int64_t)row * SUB;
            for (int e = 0; e < 3; e++) {
                if (S.ea[e] == 0) continue;
                d[e] = S.ea[e] > 0 ? S.ea[e] * SUB : -S.ea[e] * SUB;
                const int64_t x = S.eb[e] * py + S.ec[e] - S.et[e], step = S.eb[e] * SUB;
                q[e] = FloorDiv(x, d[e]);
                r[e] = x - q[e] * d[e];
                stepQ[e] = FloorDiv(step, d[e]);
                stepR[e] = step - stepQ[e] * d[e];
            }
        }
        void Span(const TriangleSetup& S, int row, int64_t& lo, int64_t& hi) {
            if (row != y + 1 || y == INT32_MIN) {
                At(S, row);
            } else {
                y = row;
                for (int e = 0; e < 3; e++) {
                    if (S.ea[e] == 0) continue;
                    q[e] += stepQ[e];
                    r[e] += stepR[e];
                    if (r[e] >= d[e]) r[e] -= d[e], q[e]++;
                }
            }
            const int64_t py = (int64_t)row * SUB;
            lo = S.bx0;
            hi = S.bx1 - 1;
            for (int e = 0; e < 3; e++) {
                if (S.ea[e] > 0) lo = std::max(lo, -q[e]);
                else if (S.ea[e] < 0) hi = std::min(hi, q[e]);
                else if (S.eb[e] * py + S.ec[e] < S.et[e]) {
                    lo = 1;
                    hi = 0;
                }
            }
        }
    };

    // A triangle made ready for its rows: its edges, box and corners, and the planes of the program's inputs.
    struct Prepared {
        Columns columns;
        TriangleSetup S;
        Plane pz, pw;
        Plane planes[kShaderVaryings];
        bool flat[kShaderVaryings], screen[kShaderVaryings];
        bool persp = false;
    };
    // False where the triangle covers no pixel or is culled.
    bool Prepare(const SVert* v0, const SVert* v1, const SVert* v2, uint32_t culled, Prepared& P) const {
        int64_t X0 = Snap(v0->sx), Y0 = Snap(v0->sy), X1 = Snap(v1->sx), Y1 = Snap(v1->sy), X2 = Snap(v2->sx), Y2 = Snap(v2->sy);
        int64_t area = (X1 - X0) * (Y2 - Y0) - (X2 - X0) * (Y1 - Y0);
        if (area == 0) return false;
        if ((culled == CULL_CW && area > 0) || (culled == CULL_CCW && area < 0)) return false;
        const double face = area > 0 ? 1.0 : -1.0;
        if (area < 0) {
            std::swap(v1, v2);
            std::swap(X1, X2);
            std::swap(Y1, Y2);
        }
        int64_t xs[3] = {X0, X1, X2}, ys[3] = {Y0, Y1, Y2};
        TriangleSetup& S = P.S;
        if (!S.Set(xs, ys, T.clipX0, T.clipY0, T.clipX1, T.clipY1)) return false;
        const SVert* vs[3] = {v0, v1, v2};
        const bool persp = !pretransformed && !(v0->rhw == v1->rhw && v1->rhw == v2->rhw);
        P.persp = persp;
        P.pz = S.MakePlane(v0->sz, v1->sz, v2->sz);
        P.pw = S.MakePlane(persp ? v0->rhw : 1.0, persp ? v1->rhw : 1.0, persp ? v2->rhw : 1.0);
        for (size_t k = 0; k < inputs.size(); k++) {
            int vi = inputs[k].second;
            P.screen[k] = vi <= kFromColumn;
            if (P.screen[k]) {
                // Linear across the screen, never divided by w.
                P.planes[k] = vi == kFromColumn ? Plane{0, 1, 0}
                              : vi == kFromRow  ? Plane{0, 0, 1}
                              : vi == kFromDepth ? P.pz
                              : vi == kFromRhw   ? P.pw
                                                 : Plane{face, 0, 0};
                continue;
            }
            if (vi < 0) continue;
            double a[3];
            for (int i = 0; i < 3; i++) a[i] = vs[i]->var[vi] * (persp ? vs[i]->rhw : 1.0);
            P.planes[k] = S.MakePlane(a[0], a[1], a[2]);
            P.flat[k] = !persp && a[0] == a[1] && a[1] == a[2];
            if (P.flat[k]) P.planes[k] = Plane{a[0], 0, 0};
        }
        return true;
    }

    void Triangle(const SVert* v0, const SVert* v1, const SVert* v2) {
        if (collect) {
            collect->push_back(Tri{{*v0, *v1, *v2}, cull});
            return;
        }
        Prepared P;
        if (!Prepare(v0, v1, v2, cull, P)) return;
        if (px.prog->quads) {
            Quads(P);
            return;
        }
        for (int y = P.S.y0; y < P.S.y1; y++)
            if (InBand(y)) Row(P, y);
        Flush();
    }

    // The triangles collected, in their order; a program colouring pixels with their texels takes them in pairs.
    void DrawAll(const std::vector<Tri>& all) {
        for (size_t i = 0; i < all.size(); i++) {
            const Tri& t = all[i];
            if (plain.on && i + 1 < all.size()) {
                if (Meets(t) || Meets(all[i + 1])) Pair(t, all[i + 1]);
                i++;
                continue;
            }
            if (!Meets(t)) continue;
            cull = t.cull;
            if (i + 1 < all.size() && Joined(t, all[i + 1])) {
                i++;
                continue;
            }
            Triangle(&t.v[0], &t.v[1], &t.v[2]);
        }
    }

    // Two triangles of one plane for every input (the halves of a quad), drawn row by row, each row of the first
    // before the same row of the second: where their spans of a row meet end to end, one batch runs over both (one
    // setting up of the program's run a row in place of two). The edges decide which pixels each triangle owns as
    // they do triangle by triangle, and the inputs reach the joined span's pixels with the values they would reach
    // them with triangle by triangle (Meet checks that row by row); programs taking derivatives go by pairs of rows
    // (JoinedQuads). False where they are not of this form (nothing is drawn).
    bool Joined(const Tri& a, const Tri& b) {
        Prepared A, B;
        // Quads are joined by the quick paths alone (with them off, each triangle runs as it stands).
        if ((px.prog->quads && !T.quick) || !OnePlane(a, b, A, B)) return false;
        if (px.prog->quads) {
            JoinedQuads(A, B);
            return true;
        }
        for (int y = std::min(A.S.y0, B.S.y0); y < std::max(A.S.y1, B.S.y1); y++) {
            if (!InBand(y)) continue;
            int64_t lo[2] = {1, 1}, hi[2] = {0, 0};
            Prepared* both[2] = {&A, &B};
            for (int t = 0; t < 2; t++)
                if (y >= both[t]->S.y0 && y < both[t]->S.y1) {
                    if (T.quick) both[t]->columns.Span(both[t]->S, y, lo[t], hi[t]);
                    else both[t]->S.Span(y, lo[t], hi[t]);
                }
            const int first = lo[1] < lo[0] ? 1 : 0; // the span on the left
            if (lo[0] <= hi[0] && lo[1] <= hi[1] && hi[first] + 1 == lo[1 - first] &&
                Meet(*both[first], *both[1 - first], y, lo[first], lo[1 - first], hi[1 - first])) {
                Batches(*both[first], y, lo[first], hi[1 - first], met.data());
                continue;
            }
            for (int t = 0; t < 2; t++)
                if (lo[t] <= hi[t]) Batches(*both[t], y, lo[t], hi[t]);
        }
        Flush();
        return true;
    }
    static bool SamePlane(const Plane& p, const Plane& q) { return p.a0 == q.a0 && p.dx == q.dx && p.dy == q.dy; }
    // Whether the program samples the target (whose pixels change as they are drawn).
    bool ReadsTarget() const {
        for (int k = 0; k < 8; k++)
            if (px.stages[k].tex && px.stages[k].tex == T.surface) return true;
        return false;
    }
    // Whether two triangles may be drawn together row by row: both cover pixels, are culled alike, lie in one
    // plane for every input (and for depth, where it is tested) without perspective, and the program neither
    // carries values from batch to batch nor reads the target (a row of the second would read the first's rows
    // below). A and B are made ready where they may.
    bool OnePlane(const Tri& a, const Tri& b, Prepared& A, Prepared& B) const {
        if (px.carries || a.cull != b.cull || ReadsTarget()) return false;
        if (!Prepare(&a.v[0], &a.v[1], &a.v[2], a.cull, A) || !Prepare(&b.v[0], &b.v[1], &b.v[2], b.cull, B)) return false;
        if (A.persp || B.persp || (T.needZ && !SamePlane(A.pz, B.pz))) return false;
        for (size_t k = 0; k < inputs.size(); k++)
            if ((inputs[k].second >= 0 || A.screen[k]) &&
                ((!A.screen[k] && A.flat[k] != B.flat[k]) || !SamePlane(A.planes[k], B.planes[k])))
                return false;
        return true;
    }

    // Whether the pixels of a row from column `from` to `last`, the left part (L's) up to column `to` - 1, take from
    // the inputs of L worked out from `from` the values the right part takes from R's worked out from `to`: every
    // shared value the same, and every value stepping along the span the same step, met exactly where R begins,
    // with each lane's value exact (whole multiples of the finer of start and step, held in a float's mantissa).
    // The inputs as they reach the span (L's from `from`) are kept in `met`, for its one batch.
    struct InputValue {
        uint8_t kind = K_SHARED;
        float v = 0, step = 0;
    };
    std::vector<InputValue> met;
    bool Meet(const Prepared& L, const Prepared& R, int y, int64_t from, int64_t to, int64_t last) {
        const int n = (int)(last - from + 1), off = (int)(to - from);
        if (n > kLanes) return false;
        met.resize(inputs.size());
        for (size_t k = 0; k < inputs.size(); k++) {
            float v = 0, step = 0, w = 0, wstep = 0;
            const uint8_t kind = InputAt(L, k, y, from, v, step);
            met[k] = InputValue{kind, v, step};
            if (InputAt(R, k, y, to, w, wstep) != kind) return false;
            if (kind == K_SHARED) {
                if (v != w) return false;
                continue;
            }
            if (kind != K_AFFINE || step != wstep || !ExactLanes(v, step, n) || v + step * (float)off != w) return false;
        }
        return true;
    }
    // Whether v + step * i is exact for every lane i below n.
    static bool ExactLanes(float v, float step, int n) {
        auto lowest = [](float f, int& e) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            const int exponent = (int)(bits >> 23 & 0xFF);
            if (exponent == 0 || exponent == 0xFF) return false;
            e = exponent - 150 + __builtin_ctz((bits & 0x7FFFFF) | 0x800000);
            return true;
        };
        if (step == 0.0f) return true;
        int q = 0, qs = 0;
        if (!lowest(step, qs)) return false;
        if (v != 0.0f) {
            if (!lowest(v, q)) return false;
            q = std::min(q, qs);
        } else {
            q = qs;
        }
        // 2^(24 + q), a double's bits (q lies between -149 and 127): not a call to the library, each row.
        const uint64_t boundBits = (uint64_t)(1023 + 24 + q) << 52;
        double bound;
        std::memcpy(&bound, &boundBits, sizeof bound);
        return std::fabs((double)v) + std::fabs((double)step) * (double)n < bound;
    }

    // Two triangles drawn row by row, each row of the first before the same row of the second: every pixel still
    // receives the first's fragment before the second's (the program reads no pixel of the target), and the two
    // halves of a row of a quad meet in one span.
    void Pair(const Tri& a, const Tri& b) {
        Prepared A, B;
        const bool hasA = Prepare(&a.v[0], &a.v[1], &a.v[2], a.cull, A);
        const bool hasB = Prepare(&b.v[0], &b.v[1], &b.v[2], b.cull, B);
        const int y0 = std::min(hasA ? A.S.y0 : INT32_MAX, hasB ? B.S.y0 : INT32_MAX);
        const int y1 = std::max(hasA ? A.S.y1 : INT32_MIN, hasB ? B.S.y1 : INT32_MIN);
        for (int y = y0; y < y1; y++) {
            if (!InBand(y)) continue;
            if (hasA && y >= A.S.y0 && y < A.S.y1) Row(A, y);
            if (hasB && y >= B.S.y0 && y < B.S.y1) Row(B, y);
        }
        Flush();
    }

    // How input k reaches the program over the pixels from column x0 of row y: one value they all share (v),
    // values stepping along the span (v + step * lane), or, in perspective, those values divided by w lane by lane.
    // (Made part of its callers: it is called for every input of every batch, and of both sides of every span met.)
    __attribute__((always_inline)) uint8_t InputAt(const Prepared& P, size_t k, int y, int64_t x0, float& v, float& step) const {
        const Plane& p = P.planes[k];
        if (P.screen[k]) {
            if (p.dx == 0) {
                v = (float)(p.a0 + p.dy * y);
                return K_SHARED;
            }
            v = (float)(p.a0 + p.dy * y + p.dx * x0);
            step = (float)p.dx;
            return K_AFFINE;
        }
        if (inputs[k].second < 0) {
            v = 0.0f;
            return K_SHARED;
        }
        if (P.flat[k] || (!P.persp && p.dx == 0)) {
            v = (float)(p.a0 + p.dy * y);
            return K_SHARED;
        }
        v = (float)(p.a0 + p.dy * y + p.dx * x0);
        step = (float)p.dx;
        return P.persp ? K_LANES : K_AFFINE;
    }

    // The pixels of row y inside the triangle, kLanes at a time.
    void Row(Prepared& P, int y) {
        int64_t lo, hi;
        if (T.quick) P.columns.Span(P.S, y, lo, hi);
        else P.S.Span(y, lo, hi);
        Batches(P, y, lo, hi);
    }
    // The pixels of row y from column lo to hi with P's inputs, kLanes at a time (the first batch's inputs as
    // `known` gives them, where it is given).
    void Batches(const Prepared& P, int y, int64_t lo, int64_t hi, const InputValue* known = nullptr) {
        for (int64_t x0 = lo; x0 <= hi; x0 += kLanes) {
            int n = (int)std::min<int64_t>(kLanes, hi - x0 + 1);
            if (plain.on && PlainSpan(P, y, x0, n)) continue;
            Flush();
            px.live = n;
            if (P.persp) {
                const Plane& pw = P.pw;
                float base = (float)(pw.a0 + pw.dy * y + pw.dx * x0), d = (float)pw.dx;
                for (int i = 0; i < kLanes; i++) ws[i] = 1.0f / (base + d * (float)i);
            }
            for (size_t k = 0; k < inputs.size(); k++) {
                const int slot = inputs[k].first;
                float v = 0, d = 0;
                uint8_t kind;
                if (known && x0 == lo) kind = known[k].kind, v = known[k].v, d = known[k].step;
                else kind = InputAt(P, k, y, x0, v, d);
                if (kind == K_SHARED) {
                    px.SetShared(slot, v);
                } else if (kind == K_AFFINE) {
                    px.SetAffine(slot, v, d);
                } else {
                    float* o = px.SetLanes(slot);
                    for (int i = 0; i < kLanes; i++) o[i] = (v + d * (float)i) * ws[i];
                }
            }
            px.Run();
            // A span the target takes by its blend alone goes there as its colours are made, where they can.
            uint32_t* to = T.over && !T.needZ && px.prog->killSlot < 0 && !ReadsTarget() ? T.over + (size_t)y * T.overPitch + x0 : nullptr;
            const uint32_t* out = Colours(to);
            px.EndTiming();
            if (!out) continue;
            if (T.needZ) {
                const Plane& pz = P.pz;
                float base = (float)(pz.a0 + pz.dy * y + pz.dx * x0), d = (float)pz.dx;
                for (int i = 0; i < kLanes; i++) zs[i] = base + d * (float)i;
            }
            Write(y, (int)x0, n, out);
        }
    }

    // ---- programs that colour a pixel with its texel ----
    // A span of such a program whose texels lie side by side in one row of the texture, away from the texels'
    // edges (where the program's sample takes the row itself), and whose factors are shared by the span: its
    // fragments are the texels themselves, or each channel the texel's as it is or times its factor exactly as the
    // packing of the colour works that product out. False where the span is not of this form (the program runs).
    bool PlainSpan(const Prepared& P, int y, int64_t x0, int n) {
        float uv = 0, ustep = 0, vv = 0, vstep = 0;
        if (InputAt(P, (size_t)plain.u, y, x0, uv, ustep) != K_AFFINE) return false;
        if (InputAt(P, (size_t)plain.v, y, x0, vv, vstep) != K_SHARED) return false;
        const Stage& st = px.stages[plain.stage];
        if (!st.tex || st.linear) return false;
        const float tw = (float)st.tw, th = (float)st.th;
        const float ua = uv * tw, ud = ustep * tw;
        if (!(std::fabs(ud - 1.0f) < 1e-6f && std::fabs(ua - std::floor(ua) - 0.5f) < 0.45f && ua >= 0.0f && (int)ua + n <= st.tw))
            return false;
        const int r = Address(FloorInt(vv * th), st.th, st.addrV);
        if (r < 0) return false;
        float c[4];
        bool keep[4], same = true;
        for (int k = 0; k < 4; k++) {
            c[k] = plain.value[k];
            if (plain.factor[k] >= 0) {
                float step = 0;
                if (InputAt(P, (size_t)plain.factor[k], y, x0, c[k], step) != K_SHARED) return false;
            }
            keep[k] = c[k] == 1.0f;
            same = same && keep[k] && plain.chan[k] == k;
        }
        const Surface* Tx = st.tex;
        const uint32_t* texels = Tx->pixels + (size_t)r * Tx->pitch + (int)ua;
        Ahead(Tx, Address(r + 1, st.th, st.addrV), (int)ua, n); // the row below, for the next span
        const uint32_t* out = texels;
        if (!same) {
            uint32_t* to = Room(y, (int)x0, n);
            int shifts[4];
            for (int k = 0; k < 4; k++) shifts[k] = plain.chan[k] == 3 ? 24 : 16 - 8 * plain.chan[k];
            TexelsTimesW(texels, n, shifts, c, keep, to);
            out = to;
        }
        if (T.needZ) {
            Flush();
            const Plane& pz = P.pz;
            float base = (float)(pz.a0 + pz.dy * y + pz.dx * x0), d = (float)pz.dx;
            for (int i = 0; i < n; i++) zs[i] = base + d * (float)i;
            T.write(T.pipe, y, (int)x0, n, out, zs, 0.0f);
            return true;
        }
        Hold(y, (int)x0, n, out);
        return true;
    }

    // A span of fragments held back, to be written with the next one of its row where the two meet end to end on
    // the target and in memory (the two halves of a row of a quad, whose texels lie side by side in the texture):
    // one write in place of two. Fragments worked out here are put where they meet the held ones when they can.
    int heldY = 0, heldX = 0, heldN = 0;
    const uint32_t* heldF = nullptr;
    std::vector<uint32_t> made;
    void Flush() {
        if (heldN > 0) T.write(T.pipe, heldY, heldX, heldN, heldF, nullptr, 0.0f);
        heldN = 0;
    }
    void Hold(int y, int x0, int n, const uint32_t* f) {
        if (heldN > 0 && y == heldY) {
            if (x0 == heldX + heldN && f == heldF + heldN) {
                heldN += n;
                return;
            }
            if (x0 + n == heldX && f + n == heldF) {
                heldX = x0;
                heldF = f;
                heldN += n;
                return;
            }
        }
        Flush();
        heldY = y, heldX = x0, heldN = n, heldF = f;
    }
    // Where n fragments for the pixels from column x0 of row y go: beside the held ones they meet, or (the held ones
    // written) in the middle of the room, so that the span meeting them on either side fits.
    uint32_t* Room(int y, int x0, int n) {
        if (made.empty()) made.resize(3 * (size_t)kLanes);
        uint32_t* const base = made.data();
        const uintptr_t from = (uintptr_t)base, held = (uintptr_t)heldF;
        if (heldN > 0 && y == heldY && held >= from && held < from + made.size() * sizeof(uint32_t)) {
            const size_t at = (held - from) / sizeof(uint32_t);
            if (x0 == heldX + heldN && at + heldN + n <= made.size()) return base + at + heldN;
            if (x0 + n == heldX && at >= (size_t)n) return base + at - n;
        }
        Flush();
        return base + kLanes;
    }

    // For programs taking derivatives: rows in pairs from an even row, columns in pairs from an even column, each
    // batch two half-batches one above the other. Pixels of a quad outside the triangle (helpers) are shaded so that
    // their neighbours have differences to take, and are not written.
    // The columns of a pair of rows one triangle covers: lo[r] .. hi[r] of the pair's row r (none where lo > hi).
    struct PairSpans {
        int64_t lo[2] = {0, 0}, hi[2] = {-1, -1};
        bool Has(int r) const { return lo[r] <= hi[r]; }
        bool Any() const { return Has(0) || Has(1); }
        // The first column of the pair's first quad, and the last column covered.
        int64_t Left() const { return (Has(0) && Has(1) ? std::min(lo[0], lo[1]) : Has(0) ? lo[0] : lo[1]) & ~(int64_t)1; }
        int64_t Right() const { return Has(0) && Has(1) ? std::max(hi[0], hi[1]) : Has(0) ? hi[0] : hi[1]; }
    };
    PairSpans Spans(Prepared& P, int y) {
        PairSpans s;
        for (int r = 0; r < 2; r++)
            if (y + r >= P.S.y0 && y + r < P.S.y1) {
                if (T.quick) P.columns.Span(P.S, y + r, s.lo[r], s.hi[r]);
                else P.S.Span(y + r, s.lo[r], s.hi[r]);
            }
        return s;
    }
    void Quads(Prepared& P) {
        for (int y = std::max(P.S.y0 & ~1, rowLo); y < std::min(P.S.y1, rowHi); y += 2) {
            const PairSpans s = Spans(P, y);
            if (s.Any()) QuadBatches(P, y, s.Left(), s.Right(), &s, 1);
        }
    }
    // Two triangles of one plane (the halves of a quad) drawn a pair of rows at a time, the first's pixels of each
    // row before the second's: where their columns meet, one run of batches over both (two batches of a row pair
    // 1024 pixels wide in place of three, one of each triangle's halves ending mid-batch). Every value reaches
    // a quad's pixels as it would triangle by triangle (QuadsMeet checks that), so that their differences do too.
    void JoinedQuads(Prepared& A, Prepared& B) {
        const int y0 = std::max(std::min(A.S.y0, B.S.y0) & ~1, rowLo), y1 = std::min(std::max(A.S.y1, B.S.y1), rowHi);
        for (int y = y0; y < y1; y += 2) {
            const PairSpans both[2] = {Spans(A, y), Spans(B, y)};
            const bool a = both[0].Any(), b = both[1].Any();
            if (a && b) {
                const int64_t L = std::min(both[0].Left(), both[1].Left()), R = std::max(both[0].Right(), both[1].Right());
                if (both[0].Left() <= both[1].Right() + 1 && both[1].Left() <= both[0].Right() + 1 && QuadsMeet(A, y, L, R, both)) {
                    QuadBatches(A, y, L, R, both, 2);
                    continue;
                }
            }
            if (a) QuadBatches(A, y, both[0].Left(), both[0].Right(), &both[0], 1);
            if (b) QuadBatches(B, y, both[1].Left(), both[1].Right(), &both[1], 1);
        }
    }
    // Whether every input stepping along the rows y and y + 1 takes at each column from L to R (and the few past
    // it a batch's last quads take) the same value from batches beginning at L, L + H, ... as from those of
    // each triangle alone (beginning at its spans' first quad, H apart): every value exact (ExactLanes) and
    // each batch's first the value worked out from L (an input stepping down the columns alone takes each row's
    // one value in every batch, exactly, where that is a number).
    bool QuadsMeet(const Prepared& P, int y, int64_t L, int64_t R, const PairSpans* both) const {
        constexpr int H = kLanes / 2;
        const int n = (int)(R - L) + 4;
        for (size_t k = 0; k < inputs.size(); k++) {
            if (!P.screen[k] && (inputs[k].second < 0 || P.flat[k])) continue; // shared by the row pair
            const Plane& p = P.planes[k];
            if (p.dx == 0 && std::isfinite(p.a0) && std::isfinite(p.dy)) continue;
            const float step = (float)p.dx;
            for (int r = 0; r < 2; r++) {
                const float v = (float)(p.a0 + p.dy * (y + r) + p.dx * L);
                if (!ExactLanes(v, step, n)) return false;
                auto on = [&](int64_t x) { return (float)(p.a0 + p.dy * (y + r) + p.dx * x) == v + step * (float)(x - L); };
                for (int64_t x = L + H; x <= R; x += H)
                    if (!on(x)) return false;
                for (int t = 0; t < 2; t++)
                    for (int64_t x = both[t].Left(); x <= both[t].Right(); x += H)
                        if (!on(x)) return false;
            }
        }
        return true;
    }
    // The batches of the row pair from row y over columns L .. R (L even) with P's inputs, each writing the
    // columns of the spans it covers (count of them, in their order: a span after one it meets end to end is
    // written with it).
    void QuadBatches(const Prepared& P, int y, int64_t L, int64_t R, const PairSpans* spans, int count) {
        constexpr int H = kLanes / 2; // columns a batch takes at most
        float ws[kLanes];
        const Plane& pw = P.pw;
        for (int64_t x0 = L; x0 <= R; x0 += H) {
            // The batch's two rows side by side, h lanes each: the columns up to the span's end, in whole
            // quads, in groups of four lanes.
            const int h = (int)std::min<int64_t>(H, (R - x0 + 4) & ~3);
            px.half = h;
            px.live = 2 * h;
            if (P.persp)
                for (int i = 0; i < 2 * h; i++) {
                    double x = (double)(x0 + i % h), yy = (double)(y + i / h);
                    ws[i] = (float)(1.0 / (pw.a0 + pw.dy * yy + pw.dx * x));
                }
            for (size_t k = 0; k < inputs.size(); k++) {
                int slot = inputs[k].first;
                const Plane& p = P.planes[k];
                if (P.screen[k]) {
                    px.SetRows(slot, (float)(p.a0 + p.dy * y + p.dx * x0), (float)(p.a0 + p.dy * (y + 1) + p.dx * x0),
                               (float)p.dx);
                    continue;
                }
                if (inputs[k].second < 0) {
                    px.SetShared(slot, 0.0f);
                    continue;
                }
                if (P.flat[k]) {
                    px.SetShared(slot, (float)p.a0);
                    continue;
                }
                if (!P.persp) {
                    px.SetRows(slot, (float)(p.a0 + p.dy * y + p.dx * x0), (float)(p.a0 + p.dy * (y + 1) + p.dx * x0), (float)p.dx);
                    continue;
                }
                float* o = px.SetLanes(slot);
                for (int r = 0; r < 2; r++) {
                    float base = (float)(p.a0 + p.dy * (y + r) + p.dx * x0), d = (float)p.dx;
                    float* row = o + r * h;
                    for (int i = 0; i < h; i++) row[i] = (base + d * (float)i) * ws[r * h + i];
                }
            }
            px.Run();
            const uint32_t* out = Colours();
            px.EndTiming();
            // The colour the texels of two rows left in place (RowsAreColour): each row written from its texels.
            const uint32_t* rows[2] = {nullptr, nullptr};
            if (px.rowCopy.out) {
                rows[0] = px.rowCopy.from[0], rows[1] = px.rowCopy.from[1];
                px.rowCopy.out = nullptr;
            }
            if (T.needZ)
                for (int r = 0; r < 2; r++) {
                    const Plane& pz = P.pz;
                    float base = (float)(pz.a0 + pz.dy * (y + r) + pz.dx * x0), d = (float)pz.dx;
                    for (int i = 0; i < h; i++) zs[r * h + i] = base + d * (float)i;
                }
            for (int r = 0; r < 2; r++)
                for (int t = 0; t < count; t++) {
                    int64_t lo = spans[t].lo[r], hi = spans[t].hi[r];
                    // The next span meeting this one end to end, on either side: one write (each pixel is written
                    // as it would be alone, and no two spans share one).
                    if (t + 1 < count && spans[t].Has(r) && spans[t + 1].Has(r)) {
                        if (hi + 1 == spans[t + 1].lo[r]) hi = spans[++t].hi[r];
                        else if (spans[t + 1].hi[r] + 1 == lo) lo = spans[++t].lo[r];
                    }
                    const int64_t a = std::max(lo, x0), b = std::min(hi, x0 + H - 1);
                    if (a <= b) Write(y + r, (int)a, (int)(b - a + 1), out, r * h + (int)(a - x0), rows[r] ? rows[r] + (a - x0) : nullptr);
                }
        }
    }

    // The packed colours of the batch; null where they went into the target row `to` as they were made (given where
    // they may: a span of one row written by the blend alone).
    const uint32_t* Colours(uint32_t* to = nullptr) {
        // Texels of quads' rows the run left in place: the colour where they are it as they stand (the caller writes
        // them from the rows, unless the draw reads its target, which the writes change), else copied before
        // anything is packed.
        if (px.rowCopy.out) {
            if (px.RowsAreColour(colour) && !ReadsTarget()) return px.rowCopy.out;
            px.CopyRows();
        }
        if (colour < 0) {
            for (int i = 0; i < kLanes; i++) frags[i] = 0;
            return frags;
        }
        const Slot* c = &px.s[colour];
        if (c[0].kind == K_PACKED && c[1].kind == K_PACKED && c[2].kind == K_PACKED && c[3].kind == K_PACKED &&
            c[0].packed == c[1].packed && c[1].packed == c[2].packed && c[2].packed == c[3].packed && c[0].chan == 0 &&
            c[1].chan == 1 && c[2].chan == 2 && c[3].chan == 3)
            return c[0].packed;
        // Each channel held to 0 .. 1 (maxps takes NaN to 0), scaled, rounded and packed, four lanes at a time. A
        // channel of packed texels is its byte as it stands (a byte to 0 .. 1 and back is the byte again); a shared
        // value is worked out once.
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        auto byte = [&](__m128 v) {
            v = _mm_min_ps(_mm_max_ps(v, zero), one);
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k255), half));
        };
        const float* lanes[4] = {};
        const Later* later[4] = {}; // operations not yet worked out (only where the wide forms run)
        const uint32_t* packed[4] = {};
        __m128i fixed = _mm_setzero_si128(); // the shared channels, in place
        int texelShift[4] = {}; // a packed channel: where its byte is in the texel
        // Channels left in their tables, all by the same indices, with the others texels or shared: packed as
        // tables (tabled: their indices).
        const float* tables[4] = {};
        const int* tabled = nullptr;
        for (int k = 0; k < 4; k++)
            if (c[k].kind == K_TABLE && (!tabled || c[k].index == tabled)) tabled = c[k].index;
            else if (c[k].kind != K_PACKED && c[k].kind != K_SHARED) tabled = nullptr, k = 4;
        for (int k = 0; k < 4; k++) {
            const Slot& x = c[k];
            if (tabled && x.kind == K_TABLE) {
                tables[k] = x.p;
            } else if (x.kind == K_SHARED) {
                fixed = _mm_or_si128(fixed, _mm_slli_epi32(byte(_mm_set1_ps(x.v)), kChannelShift[k]));
            } else if (x.kind == K_PACKED) {
                packed[k] = x.packed;
                texelShift[k] = x.chan == 3 ? 24 : 16 - 8 * x.chan;
            } else if (x.kind == K_LATER && !px.laters[x.later].done) {
                later[k] = &px.laters[x.later];
            } else {
                lanes[k] = px.Lanes(colour + k, 0);
            }
        }
        if (kWide) {
            uint32_t f[4];
            _mm_storeu_si128((__m128i*)f, fixed);
            if (tabled && !kWider) return PackTables8By(tabled, tables, packed, texelShift, f[0], to) ? nullptr : frags;
            if (tabled && tabled == px.pendingIndex) {
                const bool written =
                    PackTablesBy16(px.live, px.width, px.pending, px.pendingHi, tables, packed, texelShift, f[0], frags, to, T.overBlend);
                px.pendingIndex = nullptr;
                return written ? nullptr : frags;
            }
            if (tabled) {
                PackTables16(px.live, px.width, tabled, tables, packed, texelShift, f[0], frags);
                return frags;
            }
            if (const uint32_t* texels = TexelsUnlerped(later)) return texels;
            PackW(px.live, lanes, later, packed, texelShift, f[0], frags, px.quick);
            return frags;
        }
        const __m128i mask = _mm_set1_epi32(255);
        auto group = [&](int i, const uint32_t* const* texels) {
            __m128i v = fixed;
            for (int k = 0; k < 4; k++) {
                __m128i b;
                if (lanes[k]) b = byte(_mm_loadu_ps(lanes[k] + i));
                else if (texels[k]) b = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128((const __m128i*)texels[k]), texelShift[k]), mask);
                else continue;
                v = _mm_or_si128(v, _mm_slli_epi32(b, kChannelShift[k]));
            }
            _mm_storeu_si128((__m128i*)(frags + i), v);
        };
        // Only the live lanes of packed texels are read: texels taken in place from a texture row may end with
        // them. The last group of fewer than four reads copies of them.
        const int live = px.live, whole = live & ~3;
        if (lanes[0] && lanes[1] && lanes[2] && lanes[3]) {
            // Four channels of lanes (the most common case): the batch's lanes are whole groups of four.
            for (int i = 0; i < live; i += 4) {
                __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(byte(_mm_loadu_ps(lanes[3] + i)), 24),
                                                      _mm_slli_epi32(byte(_mm_loadu_ps(lanes[0] + i)), 16)),
                                         _mm_or_si128(_mm_slli_epi32(byte(_mm_loadu_ps(lanes[1] + i)), 8),
                                                      byte(_mm_loadu_ps(lanes[2] + i))));
                _mm_storeu_si128((__m128i*)(frags + i), v);
            }
            return frags;
        }
        const uint32_t* at[4];
        for (int i = 0; i < whole; i += 4) {
            for (int k = 0; k < 4; k++) at[k] = packed[k] ? packed[k] + i : nullptr;
            group(i, at);
        }
        if (whole < live) {
            uint32_t tail[4][4] = {};
            for (int k = 0; k < 4; k++) {
                at[k] = nullptr;
                if (!packed[k]) continue;
                for (int i = whole; i < live; i++) tail[k][i - whole] = packed[k][i];
                at[k] = tail[k];
            }
            group(whole, at);
        }
        return frags;
    }

    ByteIndex byteIndex; // the indices of the last product packed by PackTexelTables8, as whole numbers
    KeptWords8 keptWords; // the packed words of the last table it packed
    // The colours of tables (tabled: their indices) eight lanes at a time: where the indices are pending as a
    // channel of texels times a shared value, each group's are made as its colours are, and go into the target
    // row `to` where it is given (says whether they went there).
    bool PackTables8By(const int* tabled, const float* const* tables, const uint32_t* const* packed, const int* texelShift,
                       uint32_t fixed, uint32_t* to) {
        if (tabled == px.pendingIndex) {
            const Later& L = px.pending;
            if (L.op == SHOP_MUL && ((L.a.kind == 2 && L.b.kind == 1) || (L.a.kind == 1 && L.b.kind == 2))) {
                const Arg8& texel = L.a.kind == 2 ? L.a : L.b;
                bool same = true;
                for (int k = 0; k < 4; k++) same = same && (!packed[k] || packed[k] == texel.t);
                if (same) {
                    const float scale = L.a.kind == 2 ? L.b.v : L.a.v;
                    uint32_t scaleBits, hiBits;
                    std::memcpy(&scaleBits, &scale, 4);
                    std::memcpy(&hiBits, &px.pendingHi, 4);
                    if (!byteIndex.made || byteIndex.scaleBits != scaleBits || byteIndex.hiBits != hiBits)
                        FindByteIndex(scale, px.pendingHi, &byteIndex);
                    PackTexelTables8(px.live, px.width, texel, scale, px.pendingHi, KeepTableWords8(keptWords, tables, fixed), packed, texelShift,
                                     frags, to, T.overBlend, byteIndex);
                    px.pendingIndex = nullptr;
                    return to != nullptr;
                }
            }
            px.MakeIndices(tabled);
        }
        PackTables8(px.live, px.width, tabled, tables, packed, texelShift, fixed, frags);
        return false;
    }

    // Writes n pixels of row y from column x0, taken from the batch's lanes from lane0 (or the fragments at from:
    // lane0's and on).
    void Write(int y, int x0, int n, const uint32_t* out, int lane0 = 0, const uint32_t* from = nullptr) {
        const float* z = T.needZ ? zs + lane0 : nullptr;
        out = from ? from : out + lane0;
        if (px.prog->killSlot < 0) {
            T.write(T.pipe, y, x0, n, out, z, 0.0f);
            return;
        }
        const float* kill = px.Lanes(px.prog->killSlot, 0) + lane0;
        int i = 0;
        while (i < n) {
            while (i < n && kill[i] != 0) i++;
            int s = i;
            while (i < n && kill[i] == 0) i++;
            if (i > s) T.write(T.pipe, y, x0 + s, i - s, out + s, z ? z + s : nullptr, 0.0f);
        }
    }
};

// ---- a draw through the shader programs, pass by pass ----

// The textures bound to the sampler stages, with their addressing and filtering.
void BindStages(Texture* const textures[8], const uint32_t samp[8][SAMP_COUNT], Stage stages[8]) {
    for (int s = 0; s < 8; s++) {
        Texture* t = textures[s];
        if (!t || !t->level0) continue;
        stages[s].tex = t->level0;
        stages[s].tw = t->level0->width;
        stages[s].th = t->level0->height;
        stages[s].addrU = samp[s][SAMP_ADDRESSU];
        stages[s].addrV = samp[s][SAMP_ADDRESSV];
        stages[s].linear = samp[s][SAMP_MAGFILTER] >= TEXF_LINEAR || samp[s][SAMP_MINFILTER] >= TEXF_LINEAR;
    }
}

// What the vertex program hands on: its position and up to kShaderVaryings values by semantic.
struct HandedOn {
    int posSlot = -1;
    std::vector<std::pair<int, int>> outs; // (first slot, first varying) per handed-on output
    std::vector<std::pair<std::string, int>> varyingAt; // ("SEMANTIC0.component", varying)
    int nvar = 0;
};
HandedOn HandOn(const ShaderProgram& vp) {
    HandedOn h;
    for (const ShaderBinding& b : vp.outputs) {
        std::string sem = Upper(b.semantic);
        if (IsPosition(sem)) {
            if (b.comps == 4) h.posSlot = b.slot;
            continue;
        }
        if (h.nvar + b.comps > kShaderVaryings) continue;
        h.outs.push_back({b.slot, h.nvar});
        for (int k = 0; k < b.comps; k++) h.varyingAt.push_back({Varying(sem) + "." + std::to_string(k), h.nvar + k});
        h.nvar += b.comps;
    }
    return h;
}

// The pixel program's inputs, each read from the varying of its semantic or from what the rasteriser gives
// itself, and its colour output.
void ConnectPixelInputs(ShadedDraw& D, const ShaderProgram& pp, const HandedOn& h) {
    for (const ShaderBinding& b : pp.inputs) {
        std::string sem = Upper(b.semantic);
        const bool vpos = sem == "VPOS" || sem == "VPOS0", vface = sem == "VFACE" || sem == "VFACE0";
        for (int k = 0; k < b.comps; k++) {
            int at = -1;
            if (vpos) at = k < 4 ? ShadedDraw::kFromColumn - k : -1;
            else if (vface) at = k == 0 ? ShadedDraw::kFromFace : -1;
            else
                for (auto& v : h.varyingAt)
                    if (v.first == Varying(sem) + "." + std::to_string(k)) at = v.second;
            D.inputs.push_back({(uint16_t)(b.slot + k), at});
        }
    }
    for (const ShaderBinding& b : pp.outputs)
        if (IsColourOut(Upper(b.semantic)) && b.comps == 4) D.colour = b.slot;
    if (D.inputs.size() > (size_t)kShaderVaryings) D.inputs.resize(kShaderVaryings);
}

// Where each input component of the vertex program is read from in a vertex, and whether the vertices are screen
// positions already.
struct VertexLayout {
    std::vector<ElementReader> readers;
    bool pre = false; // pretransformed
    int posT = -1;    // the offset of a transformed position element (-1: none)
};
VertexLayout LayOutVertices(const ShaderProgram& vp, uint32_t fvf, const std::vector<VertexElement>& elems) {
    VertexLayout L;
    for (const VertexElement& e : elems)
        if (e.usage == 9 && e.usageIndex == 0 && e.type <= 3 && L.posT < 0) L.posT = e.offset;
    L.pre = elems.empty() ? (fvf & FVF_XYZRHW) != 0 : L.posT >= 0;
    // A layout given element by element: each input component of the vertex program reads the element of its
    // semantic's usage and index (a transformed position makes the vertices screen positions).
    if (!elems.empty())
        for (const ShaderBinding& b : vp.inputs) {
            int usage = 0, index = 0;
            ParseSemantic(Upper(b.semantic), &usage, &index);
            if (L.posT >= 0 && usage == 0 && index == 0) usage = 9;
            const VertexElement* el = nullptr;
            for (const VertexElement& e : elems)
                if (usage >= 0 && e.usage == usage && e.usageIndex == index && !el) el = &e;
            for (int k = 0; k < b.comps; k++) {
                ElementReader r;
                r.def = k == 3 || usage == 10 ? 1.0f : 0.0f;
                if (el) {
                    r.type = el->type;
                    r.offset = el->offset;
                    r.comp = k;
                    if (el->type <= 3 && k > el->type) r.type = -1; // past the element's floats
                }
                L.readers.push_back(r);
            }
        }
    const int offNormal = L.pre ? 16 : 12;
    const int offDiffuse = offNormal + ((fvf & FVF_NORMAL) ? 12 : 0);
    const int offTex = offDiffuse + ((fvf & FVF_DIFFUSE) ? 4 : 0);
    // The flexible format: position, normal, diffuse colour and the first texture coordinates where it has them.
    if (elems.empty())
        for (const ShaderBinding& b : vp.inputs) {
            std::string sem = Upper(b.semantic);
            for (int k = 0; k < b.comps; k++) {
                ElementReader r;
                r.comp = k;
                r.def = k == 3 ? 1.0f : 0.0f;
                if (IsPosition(sem)) {
                    if (k < 3 || (L.pre && k == 3)) r.type = 3, r.offset = 0;
                } else if (sem == "COLOR" || sem == "COLOR0") {
                    r.def = 1.0f;
                    if (fvf & FVF_DIFFUSE) r.type = 4, r.offset = offDiffuse;
                } else if (sem == "TEXCOORD" || sem == "TEXCOORD0") {
                    if ((fvf & 0xF00) && k < 2) r.type = 3, r.offset = offTex;
                } else if (sem == "NORMAL" || sem == "NORMAL0") {
                    r.def = 0.0f;
                    if ((fvf & FVF_NORMAL) && k < 3) r.type = 3, r.offset = offNormal;
                }
                L.readers.push_back(r);
            }
        }
    return L;
}

// The vertex program over the vertices, kLanes at a time: each vertex's clip and screen position and the values it
// hands on.
void ShadeVertices(Exec& vx, const ShaderProgram& vp, const HandedOn& h, const VertexLayout& L,
                   const std::vector<VertexElement>& elems, const Viewport& viewport, const void* data, int stride,
                   std::vector<SVert>& sv) {
    const int count = (int)sv.size();
    const uint8_t* base = (const uint8_t*)data;
    for (int first = 0; first < count; first += kLanes) {
        int n = std::min(kLanes, count - first);
        vx.live = n;
        size_t reader = 0;
        for (const ShaderBinding& b : vp.inputs)
            for (int k = 0; k < b.comps; k++) {
                float* o = vx.SetLanes(b.slot + k);
                const ElementReader& r = L.readers[reader++];
                for (int i = 0; i < n; i++) o[i] = r.Read(base + (size_t)(first + i) * stride, stride);
                for (int i = n; i < kLanes; i++) o[i] = o[n - 1];
            }
        vx.Run();
        for (int i = 0; i < n; i++) {
            SVert& o = sv[(size_t)first + i];
            if (h.posSlot >= 0) {
                o.cx = vx.Value(h.posSlot, i);
                o.cy = vx.Value(h.posSlot + 1, i);
                o.cz = vx.Value(h.posSlot + 2, i);
                o.cw = vx.Value(h.posSlot + 3, i);
            } else {
                o.cx = o.cy = o.cz = 0;
                o.cw = -1; // no position: nothing is drawn
            }
            for (auto& [slot, at] : h.outs) {
                int comps = 0;
                for (const ShaderBinding& b : vp.outputs)
                    if (b.slot == slot) comps = b.comps;
                for (int k = 0; k < comps; k++) o.var[at + k] = vx.Value(slot + k, i);
            }
            if (L.pre) {
                const uint8_t* p = base + (size_t)(first + i) * stride;
                float pos[4] = {0, 0, 0, 1};
                if (elems.empty()) std::memcpy(pos, p, 16);
                else
                    for (const VertexElement& e : elems)
                        if (e.offset == L.posT) std::memcpy(pos, p + e.offset, std::min<size_t>(16, 4 * (size_t)(e.type + 1)));
                o.sx = pos[0];
                o.sy = pos[1];
                o.sz = pos[2];
                o.rhw = pos[3];
            } else if (o.cw > 0) {
                ScreenFromClip(o, viewport);
            }
        }
    }
}

// The primitives of the vertices made into triangles, clipped, for D to collect: points and lines are drawn as
// quads one pixel wide, with the values of their first vertex.
void AssemblePrimitives(ShadedDraw& D, int kind, const std::vector<SVert>& sv, bool pre, const Viewport& viewport) {
    const int count = (int)sv.size();
    const uint32_t cull = D.cull;
    thread_local std::vector<SVert> poly, tmp;
    auto tri = [&](int a, int b, int c) {
        const SVert &va = sv[a], &vb = sv[b], &vc = sv[c];
        if (pre || (Inside(va) && Inside(vb) && Inside(vc))) {
            D.Triangle(&va, &vb, &vc);
            return;
        }
        poly.assign({va, vb, vc});
        int n = ClipPolygon(poly, tmp, [&](const SVert& a, const SVert& b, float t) { return Between(a, b, t, D.nvar); });
        for (int k = 0; k < n; k++) ScreenFromClip(poly[k], viewport);
        for (int k = 1; k + 1 < n; k++) D.Triangle(&poly[0], &poly[k], &poly[k + 1]);
    };
    auto quad = [&](const SVert& a, float ax, float ay, float bx, float by) {
        SVert q[4] = {a, a, a, a};
        float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
        float nx = len > 0 ? -dy / len * 0.5f : 0, ny = len > 0 ? dx / len * 0.5f : 0.5f;
        q[0].sx = ax + nx, q[0].sy = ay + ny;
        q[1].sx = bx + nx, q[1].sy = by + ny;
        q[2].sx = bx - nx, q[2].sy = by - ny;
        q[3].sx = ax - nx, q[3].sy = ay - ny;
        for (SVert& v : q) v.rhw = a.rhw;
        D.cull = CULL_NONE;
        D.Triangle(&q[0], &q[1], &q[2]);
        D.Triangle(&q[0], &q[2], &q[3]);
        D.cull = cull;
    };
    auto visible = [&](const SVert& v) { return pre || Inside(v); };
    switch (kind) {
    case PT_TRIANGLELIST:
        for (int i = 0; i + 2 < count; i += 3) tri(i, i + 1, i + 2);
        break;
    case PT_TRIANGLESTRIP:
        for (int i = 0; i + 2 < count; i++) {
            if (i & 1) tri(i + 1, i, i + 2);
            else tri(i, i + 1, i + 2);
        }
        break;
    case PT_TRIANGLEFAN:
        for (int i = 1; i + 1 < count; i++) tri(0, i, i + 1);
        break;
    case PT_LINELIST:
    case PT_LINESTRIP:
        for (int i = 0; i + 1 < count; i += kind == PT_LINELIST ? 2 : 1)
            if (visible(sv[i]) && visible(sv[i + 1])) quad(sv[i], sv[i].sx, sv[i].sy, sv[i + 1].sx, sv[i + 1].sy);
        break;
    default:
        for (int i = 0; i < count; i++)
            if (visible(sv[i])) quad(sv[i], sv[i].sx - 0.5f, sv[i].sy, sv[i].sx + 0.5f, sv[i].sy);
        break;
    }
}

// The collected triangles drawn with the pixel program: large draws are spread over the helper threads by bands of
// rows, each with a pixel program of its own.
void RasterTriangles(ShadedDraw& D, const std::vector<ShadedDraw::Tri>& tris, const ShaderProgram* pp,
                     const float* psConst, const Stage stages[8]) {
    const ShadedTarget& T = D.T;
    double area = 0;
    for (const ShadedDraw::Tri& t : tris) {
        float x0 = std::min({t.v[0].sx, t.v[1].sx, t.v[2].sx}), x1 = std::max({t.v[0].sx, t.v[1].sx, t.v[2].sx});
        float y0 = std::min({t.v[0].sy, t.v[1].sy, t.v[2].sy}), y1 = std::max({t.v[0].sy, t.v[1].sy, t.v[2].sy});
        area += (double)std::min(x1 - x0, 65536.0f) * (double)std::min(y1 - y0, 65536.0f) * 0.5;
    }
    // A program of a few operations a pixel is bound by reading its texels and blending into the target; spread,
    // each thread's own caches and path to memory carry a share of that, which pays once the draw is large
    // enough to outweigh starting the helpers: a program with more work to a pixel pays from a smaller area.
    int work = 0;
    for (const ShaderInstr& I : pp->code) work += I.op != SHOP_MOV;
    const int rows = T.clipY1 - T.clipY0;
    // Many more bands than threads, each thread taking the next band left when done with one: small bands, so
    // that the threads end together, and a thread kept from its processor a while (a busy machine) holds up the
    // band it is in only while the others take the rest. An even count of rows, at least eight.
    const int threads = WorkerCount();
    const int bandRows = std::max(8, (rows / (16 * std::max(threads, 1))) & ~1);
    const int firstBand = std::max(T.clipY0, 0) / bandRows, lastBand = std::max(T.clipY1 - 1, 0) / bandRows;
    if (!(threads > 1 && lastBand > firstBand && area >= (work >= 8 || pp->quads ? 32768.0 : 131072.0))) {
        D.DrawAll(tris);
        return;
    }
    std::atomic<bool> stopped{false};
    std::atomic<int> next{firstBand};
    ParallelFor(threads, [&](int) {
        thread_local Exec ex;
        ex.quick = T.quick;
        ShadedDraw B{T, ex};
        B.nvar = D.nvar;
        B.inputs = D.inputs;
        B.colour = D.colour;
        B.pretransformed = D.pretransformed;
        B.plain = D.plain;
        bool begun = false;
        for (int band = next.fetch_add(1); band <= lastBand; band = next.fetch_add(1)) {
            // A program whose batches leave values to the next (it writes over its constants) begins anew with
            // each band, so that its pixels do not depend on which thread took which bands.
            if (!begun || ex.carries) ex.Begin(pp, psConst, stages);
            ex.keepWindows = D.px.keepWindows;
            begun = true;
            B.rowLo = band * bandRows;
            B.rowHi = B.rowLo + bandRows;
            B.DrawAll(tris);
        }
        if (ex.stoppedLoop) stopped = true;
        ex.stoppedLoop = false;
    });
    if (stopped) D.px.stoppedLoop = true;
}

} // namespace

void SetShaderRoundsFirst(bool first) { g_roundsFirst = first; }
void SetShaderTexelSharing(bool share) { g_shareTexels = share; }
uint64_t ShaderTexelSharingRuns() { return g_sharedRuns.load(); }
uint64_t ShaderRoundChainRuns() { return g_chainedRuns.load(); }

bool ShaderMachineCodeAvailable() { return kWide && OpenShaderCodegen(kJitHelpers); }

// A draw through the shader programs: the vertex program over the vertices, the primitives made into triangles and
// clipped, the pixel program over their pixels.
void DrawShaded(Device& dev, const ShadedTarget& T, int kind, int primCount, const void* data, int stride) {
    const ShaderProgram* vp = dev.m_vs;
    const ShaderProgram* pp = dev.m_ps;
    if (!vp || !pp) return;
    Stage stages[8];
    BindStages(dev.m_textures, dev.m_samp, stages);
    thread_local Exec vx, px;
    vx.quick = px.quick = T.quick;
    vx.Begin(vp, dev.m_vsConst, stages);
    px.Begin(pp, dev.m_psConst, stages);
    const HandedOn handed = HandOn(*vp);
    ShadedDraw D{T, px};
    D.nvar = handed.nvar;
    // Values of texels kept from one batch for the next would miss the rows a draw reading its own target writes.
    px.keepWindows = true;
    for (const Stage& st : stages)
        if (st.tex && st.tex == T.surface) px.keepWindows = false;
    D.cull = T.cull;
    ConnectPixelInputs(D, *pp, handed);
    // A program colouring pixels with their texels has its spans drawn without running it where they take a row
    // of texels as it stands, unless a texture it reads is the target (whose pixels change as they are drawn).
    if (T.quick) {
        D.plain = MatchPlain(*pp, D.inputs, D.colour, dev.m_psConst);
        for (const Stage& st : stages)
            if (st.tex && st.tex == T.surface) D.plain.on = false;
    }
    const VertexLayout layout = LayOutVertices(*vp, dev.m_fvf, dev.m_elements);
    D.pretransformed = layout.pre;
    thread_local std::vector<SVert> sv;
    sv.resize((size_t)VertexCountFor(kind, primCount));
    ShadeVertices(vx, *vp, handed, layout, dev.m_elements, dev.m_viewport, data, stride, sv);
    thread_local std::vector<ShadedDraw::Tri> tris;
    tris.clear();
    D.collect = &tris;
    AssemblePrimitives(D, kind, sv, layout.pre, dev.m_viewport);
    D.collect = nullptr;
    RasterTriangles(D, tris, pp, dev.m_psConst, stages);
    if (vx.stoppedLoop || px.stoppedLoop) {
        dev.m_stoppedLoop = true;
        vx.stoppedLoop = px.stoppedLoop = false;
    }
}

// A program compiled at load is drawn once here, off screen, as a game draws a pass: a rectangle over the whole of
// a texture on every stage it reads, at one texel a pixel and at two pixels a texel, and turned, with its uniforms
// of ordinary values (not 0 or 1, which operations take apart), then with the other filtering; and a row with its
// uniforms the texture's side, then its reciprocal, the values a game gives a texture's size and its texel's. The
// lists its batches make are given to the code makers, so that the first frame drawing it finds their code made,
// or being made (and waits for it).
void PrepareShaderCode(const ShaderProgram& vertex, const ShaderProgram& pixel, bool linear) {
    if (!pixel.pixel || ShaderMachineCodeMode() == kRunStepByStep || !ShaderMachineCodeAvailable()) return;
    constexpr int kSide = 64;
    Device dev{nullptr, 2 * kSide, 24};
    dev.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_ZENABLE, 0);
    dev.SetRenderState(RS_ALPHABLENDENABLE, 1);
    dev.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    dev.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    uint32_t sampled = 0;
    for (const ShaderInstr& I : pixel.code)
        if (I.op == SHOP_SAMPLE) sampled |= 1u << (I.imm & 7);
    Texture* t = dev.CreateTexture(kSide, kSide, FMT_A8R8G8B8, false);
    if (!t) return;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) t->level0->pixels[(size_t)y * t->level0->pitch + x] = 0xFF000000u | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4);
    for (int stage = 0; stage < 8; stage++)
        if ((sampled & (1u << stage)) || !stage) dev.SetTexture(stage, t);
    auto filter = [&](bool filtered) {
        for (int stage = 0; stage < 8; stage++) {
            dev.SetSamplerState(stage, SAMP_MAGFILTER, filtered ? TEXF_LINEAR : TEXF_POINT);
            dev.SetSamplerState(stage, SAMP_MINFILTER, filtered ? TEXF_LINEAR : TEXF_POINT);
        }
    };
    // The vertex program's matrices the identity; the pixel program's uniforms ordinary values.
    std::vector<float> vs(kShaderRegisters * 4, 0.0f), ps(kShaderRegisters * 4);
    for (int r = 0; r < kShaderRegisters; r++) vs[(size_t)r * 4 + r % 4] = 1.0f;
    for (size_t k = 0; k < ps.size(); k++) ps[k] = 0.75f + 0.0625f * (float)(k % 4);
    dev.SetShaderConstants(true, 0, vs.data(), kShaderRegisters);
    dev.SetShaderConstants(false, 0, ps.data(), kShaderRegisters);
    dev.SetShaders(&vertex, &pixel);
    struct V {
        float x, y, z, rhw;
        uint32_t c;
        float u, v;
    };
    // A strip h rows high from row y0 over the texture's width (its top rows), `scale` pixels a texel, rising
    // `rise` of a row a pixel along its length.
    auto strip = [&](float scale, float y0, float h, float rise) {
        const float w = kSide * scale, v1 = h / (kSide * scale);
        auto at = [&](float x, float y, float u, float v) {
            return V{x - y * rise - 0.5f, y0 + y + x * rise - 0.5f, 0, 1, 0xFFFFFFFFu, u, v};
        };
        const V quad[6] = {at(0, 0, 0, 0), at(w, 0, 1, 0), at(0, h, 0, v1), at(w, 0, 1, 0), at(w, h, 1, v1), at(0, h, 0, v1)};
        dev.DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad, sizeof(V));
    };
    t_preparing = true;
    // Drawn with the game's filtering first, then, where the program samples a texture, with the other: the game may
    // change its filtering at any time (a setting, a pass drawn filtered), and the lists of the other are given to
    // the code makers after those of the first, so that its first frame drawn so runs machine code too.
    for (int filtering = 0; filtering < (sampled ? 2 : 1); filtering++) {
        filter(filtering ? !linear : linear);
        // Two rows at one texel a pixel, then two at two pixels a texel (left half of the texture), then a strip
        // two texels high turned a little (rising a row along its length) each way: a turned sprite's coordinates
        // change down the texture along each span, which makes a list of its own, and the strip's two triangles cut
        // its rows into batches of fewer lanes than ShaderTrial::kNarrow at one texel a pixel and of as many at
        // two, so that the load times the step-by-step turns of both of the list's trials.
        for (int way = 0; way < 4; way++) {
            const float scale = way % 2 ? 2.0f : 1.0f;
            strip(scale, (float)(way * 4), 2.0f, way >= 2 ? 1.0f / (kSide * scale) : 0.0f);
        }
    }
    // A neighbourhood read at a texel size of the game's uniforms steps whole texels, so that values of texels alone
    // are shared between neighbouring pixels (ShareShiftedValues), a list of their own, which the ordinary values'
    // steps never make: a row at one texel a pixel with every uniform the texture's side, then its reciprocal. Not
    // where a loop's rounds follow a uniform (the load made its rounds, and a count of 64 would be 64 of them).
    if (sampled && !(pixel.machineCode && pixel.machineCode->rounds)) {
        filter(linear);
        for (const float value : {(float)kSide, 1.0f / kSide}) {
            std::vector<float> sized(kShaderRegisters * 4, value);
            dev.SetShaderConstants(false, 0, sized.data(), kShaderRegisters);
            strip(1.0f, 18.0f, 2.0f, 0.0f);
        }
    }
    t_preparing = false;
    dev.SetShaders(nullptr, nullptr);
    for (int stage = 0; stage < 8; stage++) dev.SetTexture(stage, nullptr);
    dev.ReleaseTexture(t);
}

} // namespace rdev
