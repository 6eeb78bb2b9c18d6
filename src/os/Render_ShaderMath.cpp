// The library functions of pixel programs over runs of lanes. Each function is written once, as steps over a
// group of lanes (a "lane kind": one lane in plain C++, four or eight lanes in AVX2 or AVX-512 registers, the
// doubles it works in twice as wide), and made for every kind. The steps are those of the C library's single-
// precision functions on processors with FMA: the same tables and polynomials, the same products fused with
// their sums and nothing else fused (this file is compiled without contraction), so each result is the library's
// own bit for bit. A lane whose input the library takes through a path of its own (zero, a negative or subnormal
// base, infinities, NaN, results that overflow or underflow, tiny or large arguments of sin and cos) is worked out
// again by the one-lane form, which follows every such path. Processors without FMA run the one-lane form with
// the fused operations made of plain ones (below).
#include "os/Render_ShaderMath.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace rdev {
namespace {

// ---- tables and coefficients ----

// log2 over [0x1.6p-1, 0x1.6p0), split into 16 pieces: 1/c and log2(c) of a point c near each piece's centre.
alignas(64) constexpr double kInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1p+0,               0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
alignas(64) constexpr double kLogC[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2, -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
    -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7afp-3,  -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
    -0x1.a6f9db6475fcep-5, 0x0p+0,                0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,
    0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,  0x1.88e9c2c1b9ff8p-2,  0x1.ce0a44eb17bccp-2};
// log2(1 + r) for pow (degree 5, more exact) and for log2 (degree 4).
constexpr double kPowLog[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                               -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0};
constexpr double kLog2[4] = {-0x1.712b6f70a7e4dp-2, 0x1.ecabf496832ep-2, -0x1.715479ffae3dep-1,
                             0x1.715475f35c8b8p+0};
// The same for the natural logarithm: ln(c) of each piece, ln 2, and ln(1 + r) less r.
alignas(64) constexpr double kLnC[16] = {
    -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2, -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
    -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c81p-3,   -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
    -0x1.252f438e10c1ep-5, 0x0p+0,                0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
    0x1.526e57720db08p-3,  0x1.bc2860d22477p-3,   0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kLn[3] = {-0x1.00ea348b88334p-2, 0x1.5575b0be00b6ap-2, -0x1.ffffef20a4123p-2};
// 2^(k/32) for k = 0 .. 31 as the bits of doubles, with k/32 taken off the exponent field (the whole part of
// 2^(n + k/32) is then added to it as n << 52, k into the bits below).
alignas(64) constexpr uint64_t kExp2[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
// 2^r - 1 less its first terms, for |r| <= 1/64 (pow), and for r scaled by 32 / ln 2 (exp).
constexpr double kExp2Poly[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};
constexpr double kExpPoly[3] = {0x1.c6af84b912394p-20, 0x1.ebfce50fac4f3p-13, 0x1.62e42ff0c52d6p-6};
constexpr double kInvLn2x32 = 0x1.71547652b82fep+5;
// Added to a value, they leave its whole number of 32nds (of ones, for exp's scaled value) in the low bits.
constexpr double kShift32 = 0x1.8p+47, kShift = 0x1.8p+52;
// The bit of pow's scale that gives its result a negative sign (a negative base to an odd whole power).
constexpr uint64_t kNegative = 1u << 16;

// sin and cos: the signs of sin in the quadrants, 2/pi (scaled by 2^24) and pi/2; cos(x) - 1 and sin(x) - x as
// polynomials (1, c1 .. c4 and s1 .. s3); 4/pi as bits (reduction of large arguments) and pi/2^63.
constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};
constexpr double kInvHalfPi = 0x1.45f306dc9c883p+23, kHalfPi = 0x1.921fb54442d18p+0, kPi63 = 0x1.921fb54442d18p-62;
constexpr double kCos[5] = {1.0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
                            0x1.99343027bf8c3p-16};
constexpr double kSin[3] = {-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13};
constexpr uint32_t kInvPio4[24] = {0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44,
                                   0x6e4e4415, 0x4e441529, 0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1,
                                   0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0, 0x34ddc0db, 0xddc0db62,
                                   0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};

// ---- lane kinds ----
// F: the lanes' floats; I: their bits; D: the lanes as doubles; L: the doubles' bits. Masks are ints with lane k
// in bit k. Doubles are added, taken and multiplied with the vector types' own operators.

struct Lane1 {
    static constexpr int kLanes = 1;
    using F = float;
    using I = uint32_t;
    using D = double;
    using L = uint64_t;
    static F Load(const float* p) { return *p; }
    static void Store(float* p, F v) { *p = v; }
    static I Bits(F v) { return std::bit_cast<uint32_t>(v); }
    static F Float(I v) { return std::bit_cast<float>(v); }
    static I Int(uint32_t k) { return k; }
    static I Add(I a, I b) { return a + b; }
    static I Sub(I a, I b) { return a - b; }
    static I And(I a, I b) { return a & b; }
    template <int N> static I Shr(I a) { return a >> N; }
    template <int N> static I Sar(I a) { return (uint32_t)((int32_t)a >> N); }
    static unsigned AtLeast(I a, I b) { return a >= b ? 1u : 0u; } // unsigned
    static D Wide(F v) { return (double)v; }
    static D WideInt(I v) { return (double)(int32_t)v; }
    static D Splat(double v) { return v; }
    static D Fma(D a, D b, D c) { return std::fma(a, b, c); }
    static D Pick16(const double* t, I i) { return t[i]; }
    static L BitsD(D v) { return std::bit_cast<uint64_t>(v); }
    static D Double(L v) { return std::bit_cast<double>(v); }
    static L Pick32(const uint64_t* t, L i) { return t[i]; }
    static L AddL(L a, L b) { return a + b; }
    static L AndL(L a, uint64_t k) { return a & k; }
    static L SplatL(uint64_t k) { return k; }
    template <int N> static L ShlL(L a) { return a << N; }
    static unsigned AbsAtLeast(D a, double b) { return std::fabs(a) >= b ? 1u : 0u; }
    static F Narrow(D v) { return (float)v; }
    static I Whole(D v) { return (uint32_t)(int32_t)v; } // in range
    static L Wide64(I v) { return (uint64_t)(int64_t)(int32_t)v; }
    static L XorL(L a, L b) { return a ^ b; }
    static L SubL(L a, L b) { return a - b; }
    static L Choose(L mask, L yes, L no) { return (yes & mask) | (no & ~mask); }
    static bool AllAre(I a, uint32_t k) { return a == k; }
    static unsigned Within(D a, D b) { return std::fabs(a) <= b ? 1u : 0u; }
};

// One lane on a processor without FMA: each fused multiply-add worked out exactly in plain arithmetic (the
// library's own fma takes a few hundred nanoseconds there). The product is split exactly into two doubles
// (Veltkamp, Dekker), added to c exactly (Knuth), and the two small parts summed rounded to odd before the last
// sum rounds to nearest, which then rounds as the fused operation does (Boldo and Melquiond).
inline void ExactProduct(double a, double b, double* p, double* e) {
    auto split = [](double v, double* hi, double* lo) {
        const double t = 134217729.0 * v; // 2^27 + 1
        *hi = t - (t - v);
        *lo = v - *hi;
    };
    double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    *p = a * b;
    *e = ((ah * bh - *p) + ah * bl + al * bh) + al * bl;
}
inline void ExactSum(double a, double b, double* s, double* e) {
    *s = a + b;
    const double bb = *s - a;
    *e = (a - (*s - bb)) + (b - bb);
}
inline double SumRoundedToOdd(double a, double b) {
    double s, e;
    ExactSum(a, b, &s, &e);
    uint64_t bits = std::bit_cast<uint64_t>(s);
    if (e != 0 && (bits & 1) == 0) bits += ((e > 0) == (s > 0)) ? 1 : (uint64_t)-1; // the odd neighbour towards a + b
    return std::bit_cast<double>(bits);
}
inline double PlainFma(double a, double b, double c) {
    double p, pe, s, se;
    ExactProduct(a, b, &p, &pe);
    ExactSum(c, p, &s, &se);
    return s + SumRoundedToOdd(se, pe);
}
struct Lane1Plain : Lane1 {
    static D Fma(D a, D b, D c) { return PlainFma(a, b, c); }
};
// The quick way there: multiply-adds rounded twice, which moves a result's double by far less than 2^-29 of it
// (the polynomials' own error, 2^-33, bounds what a different choice of table entry can change), plus, for sin
// and cos, 2^-44 (the reduced argument's rounding). A result whose double lies within that of a boundary between
// floats, or whose path turns on a value that near a bound, is worked out again the exact way.
thread_local bool t_unsure = false;
template <double kSlack> struct Lane1Quick : Lane1 {
    static D Fma(D a, D b, D c) { return a * b + c; }
    static unsigned AbsAtLeast(D a, double b) {
        if (std::fabs(a) >= b * (1.0 - 0x1p-20)) t_unsure = true;
        return Lane1::AbsAtLeast(a, b);
    }
    static F Narrow(D v) {
        const float f = (float)v;
        const uint32_t bits = Lane1::Bits(f) & 0x7fffffff;
        if (bits >= 0x7f800000) {
            t_unsure = true;
            return f;
        }
        // Half the gap to f's neighbour on v's side (a quarter of f's gap below a power of two).
        const int e = bits < 0x00800000 ? 1 : (int)(bits >> 23);
        const double d = v - (double)f; // exact
        const bool lower = bits != 0 && (bits & 0x7fffff) == 0 && e > 1 && d != 0 && (d < 0) == (f > 0);
        const double half = Double((uint64_t)(1023 + e - 127 - 24 - (lower ? 1 : 0)) << 52);
        if (std::fabs(std::fabs(d) - half) <= std::fabs(v) * 0x1p-29 + kSlack) t_unsure = true;
        return f;
    }
};

#define AVX2 __attribute__((target("avx2,fma")))
#define AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl,avx512bw")))

// Four lanes: their floats in a 128-bit register, their doubles in a 256-bit one.
struct Lane4 {
    static constexpr int kLanes = 4;
    using F = __m128;
    using I = __m128i;
    using D = __m256d;
    using L = __m256i;
    AVX2 static F Load(const float* p) { return _mm_loadu_ps(p); }
    AVX2 static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
    AVX2 static I Bits(F v) { return _mm_castps_si128(v); }
    AVX2 static F Float(I v) { return _mm_castsi128_ps(v); }
    AVX2 static I Int(uint32_t k) { return _mm_set1_epi32((int)k); }
    AVX2 static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    AVX2 static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    AVX2 static I And(I a, I b) { return _mm_and_si128(a, b); }
    template <int N> AVX2 static I Shr(I a) { return _mm_srli_epi32(a, N); }
    template <int N> AVX2 static I Sar(I a) { return _mm_srai_epi32(a, N); }
    AVX2 static unsigned AtLeast(I a, I b) {
        return (unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_max_epu32(a, b), a)));
    }
    AVX2 static D Wide(F v) { return _mm256_cvtps_pd(v); }
    AVX2 static D WideInt(I v) { return _mm256_cvtepi32_pd(v); }
    AVX2 static D Splat(double v) { return _mm256_set1_pd(v); }
    AVX2 static D Fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
    // Table elements read one by one: a gather instruction is slower on many processors.
    AVX2 static D Pick16(const double* t, I i) {
        alignas(16) uint32_t k[4];
        _mm_store_si128((__m128i*)k, i);
        return _mm256_set_pd(t[k[3]], t[k[2]], t[k[1]], t[k[0]]);
    }
    AVX2 static L BitsD(D v) { return _mm256_castpd_si256(v); }
    AVX2 static D Double(L v) { return _mm256_castsi256_pd(v); }
    AVX2 static L Pick32(const uint64_t* t, L i) {
        alignas(32) uint64_t k[4];
        _mm256_store_si256((__m256i*)k, i);
        return _mm256_set_epi64x((long long)t[k[3]], (long long)t[k[2]], (long long)t[k[1]], (long long)t[k[0]]);
    }
    AVX2 static L AddL(L a, L b) { return _mm256_add_epi64(a, b); }
    AVX2 static L AndL(L a, uint64_t k) { return _mm256_and_si256(a, _mm256_set1_epi64x((long long)k)); }
    AVX2 static L SplatL(uint64_t k) { return _mm256_set1_epi64x((long long)k); }
    template <int N> AVX2 static L ShlL(L a) { return _mm256_slli_epi64(a, N); }
    AVX2 static unsigned AbsAtLeast(D a, double b) {
        D m = _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
        return (unsigned)_mm256_movemask_pd(_mm256_cmp_pd(m, _mm256_set1_pd(b), _CMP_GE_OQ));
    }
    AVX2 static F Narrow(D v) { return _mm256_cvtpd_ps(v); }
    AVX2 static I Whole(D v) { return _mm256_cvttpd_epi32(v); }
    AVX2 static L Wide64(I v) { return _mm256_cvtepi32_epi64(v); }
    AVX2 static L XorL(L a, L b) { return _mm256_xor_si256(a, b); }
    AVX2 static L SubL(L a, L b) { return _mm256_sub_epi64(a, b); }
    AVX2 static L Choose(L mask, L yes, L no) { return _mm256_blendv_epi8(no, yes, mask); }
    AVX2 static bool AllAre(I a, uint32_t k) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, Int(k))) == 0xffff; }
    AVX2 static unsigned Within(D a, D b) {
        D m = _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
        return (unsigned)_mm256_movemask_pd(_mm256_cmp_pd(m, b, _CMP_LE_OQ));
    }
};

// Eight lanes: their floats in a 256-bit register, their doubles in a 512-bit one; tables are read by permutation
// from registers.
struct Lane8 {
    static constexpr int kLanes = 8;
    using F = __m256;
    using I = __m256i;
    using D = __m512d;
    using L = __m512i;
    AVX512 static F Load(const float* p) { return _mm256_loadu_ps(p); }
    AVX512 static void Store(float* p, F v) { _mm256_storeu_ps(p, v); }
    AVX512 static I Bits(F v) { return _mm256_castps_si256(v); }
    AVX512 static F Float(I v) { return _mm256_castsi256_ps(v); }
    AVX512 static I Int(uint32_t k) { return _mm256_set1_epi32((int)k); }
    AVX512 static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    AVX512 static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    AVX512 static I And(I a, I b) { return _mm256_and_si256(a, b); }
    template <int N> AVX512 static I Shr(I a) { return _mm256_srli_epi32(a, N); }
    template <int N> AVX512 static I Sar(I a) { return _mm256_srai_epi32(a, N); }
    AVX512 static unsigned AtLeast(I a, I b) { return _mm256_cmpge_epu32_mask(a, b); }
    AVX512 static D Wide(F v) { return _mm512_cvtps_pd(v); }
    AVX512 static D WideInt(I v) { return _mm512_cvtepi32_pd(v); }
    AVX512 static D Splat(double v) { return _mm512_set1_pd(v); }
    AVX512 static D Fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
    AVX512 static D Pick16(const double* t, I i) {
        return _mm512_permutex2var_pd(_mm512_load_pd(t), _mm512_cvtepu32_epi64(i), _mm512_load_pd(t + 8));
    }
    AVX512 static L BitsD(D v) { return _mm512_castpd_si512(v); }
    AVX512 static D Double(L v) { return _mm512_castsi512_pd(v); }
    AVX512 static L Pick32(const uint64_t* t, L i) {
        const L low = _mm512_permutex2var_epi64(_mm512_load_si512(t), i, _mm512_load_si512(t + 8));
        const L high = _mm512_permutex2var_epi64(_mm512_load_si512(t + 16), i, _mm512_load_si512(t + 24));
        return _mm512_mask_blend_epi64(_mm512_test_epi64_mask(i, _mm512_set1_epi64(16)), low, high);
    }
    AVX512 static L AddL(L a, L b) { return _mm512_add_epi64(a, b); }
    AVX512 static L AndL(L a, uint64_t k) { return _mm512_and_si512(a, _mm512_set1_epi64((long long)k)); }
    AVX512 static L SplatL(uint64_t k) { return _mm512_set1_epi64((long long)k); }
    template <int N> AVX512 static L ShlL(L a) { return _mm512_slli_epi64(a, N); }
    AVX512 static unsigned AbsAtLeast(D a, double b) { return _mm512_cmp_pd_mask(_mm512_abs_pd(a), _mm512_set1_pd(b), _CMP_GE_OQ); }
    AVX512 static F Narrow(D v) { return _mm512_cvtpd_ps(v); }
    AVX512 static I Whole(D v) { return _mm512_cvttpd_epi32(v); }
    AVX512 static L Wide64(I v) { return _mm512_cvtepi32_epi64(v); }
    AVX512 static L XorL(L a, L b) { return _mm512_xor_si512(a, b); }
    AVX512 static L SubL(L a, L b) { return _mm512_sub_epi64(a, b); }
    AVX512 static L Choose(L mask, L yes, L no) { return _mm512_ternarylogic_epi64(mask, yes, no, 0xca); }
    AVX512 static bool AllAre(I a, uint32_t k) { return _mm256_cmpeq_epi32_mask(a, Int(k)) == 0xff; }
    AVX512 static unsigned Within(D a, D b) { return _mm512_cmp_pd_mask(_mm512_abs_pd(a), b, _CMP_LE_OQ); }
};

// ---- the steps ----

// x = 2^k z with z in [0x1.6p-1, 0x1.6p0) for positive normal x (bits ix): the piece z falls in, k, and
// r = z / c - 1 for the piece's c.
template <class V> struct Reduced {
    typename V::I piece;
    typename V::D k, r;
    explicit Reduced(typename V::I ix) {
        const typename V::I from = V::Sub(ix, V::Int(0x3f330000));
        const typename V::I top = V::And(from, V::Int(0xff800000));
        piece = V::And(V::template Shr<19>(from), V::Int(15));
        k = V::WideInt(V::template Sar<23>(top));
        r = V::Fma(V::Wide(V::Float(V::Sub(ix, top))), V::Pick16(kInvC, piece), V::Splat(-1.0));
    }
};

// log2(x) in double precision, as pow takes it.
template <class V> typename V::D PowLog2(typename V::I ix) {
    using D = typename V::D;
    const Reduced<V> x(ix);
    const D y0 = x.k + V::Pick16(kLogC, x.piece);
    const D a = V::Fma(x.r, V::Splat(kPowLog[0]), V::Splat(kPowLog[1]));
    const D p = V::Fma(x.r, V::Splat(kPowLog[2]), V::Splat(kPowLog[3]));
    const D r2 = x.r * x.r;
    D q = V::Fma(x.r, V::Splat(kPowLog[4]), y0);
    const D r4 = r2 * r2;
    q = V::Fma(r2, p, q);
    return V::Fma(a, r4, q);
}

// 2^(n/32) 2^r as a float: s = 2^(n/32) from the table (sign: kNegative to make it negative), times a
// polynomial of r.
template <class V> typename V::F Exp2Of(typename V::D r, typename V::L n, typename V::L sign, const double* poly) {
    using D = typename V::D;
    const typename V::L t = V::AddL(V::Pick32(kExp2, V::AndL(n, 31)), V::template ShlL<47>(V::AddL(n, sign)));
    const D z = V::Fma(r, V::Splat(poly[0]), V::Splat(poly[1]));
    const D r2 = r * r;
    const D y = V::Fma(z, r2, V::Fma(r, V::Splat(poly[2]), V::Splat(1.0)));
    return V::Narrow(y * V::Double(t));
}

// 2^x for |x| < 126.
template <class V> typename V::F PowExp2(typename V::D x, typename V::L sign) {
    const typename V::D kd = x + V::Splat(kShift32);
    const typename V::L n = V::BitsD(kd);
    return Exp2Of<V>(x - (kd - V::Splat(kShift32)), n, sign, kExp2Poly);
}

// The lanes whose powf takes a path of its own: x not a positive normal number, y zero, infinite or NaN.
template <class V> unsigned PowApart(typename V::I ix, typename V::I iy) {
    return V::AtLeast(V::Sub(ix, V::Int(0x00800000)), V::Int(0x7f000000)) |
           V::AtLeast(V::Sub(V::Add(iy, iy), V::Int(1)), V::Int(0xfeffffff));
}

// 0 if y is not a whole number, 1 if it is odd, 2 if even.
inline int WholeKind(uint32_t iy) {
    const int e = iy >> 23 & 0xff;
    if (e < 0x7f) return 0;
    if (e > 0x7f + 23) return 2;
    if (iy & ((1u << (0x7f + 23 - e)) - 1)) return 0;
    if (iy & (1u << (0x7f + 23 - e))) return 1;
    return 2;
}
inline bool Signalling(uint32_t i) { return 2 * (i ^ 0x00400000) > 2u * 0x7fc00000; }
// The NaN of an invalid operation on x (the processor's own for a number, x's own for a NaN).
inline float Invalid(float x) { return (x - x) / (x - x); }

// The whole of powf for one lane.
template <class S> float PowOne(float x, float y) {
    uint32_t ix = Lane1::Bits(x);
    const uint32_t iy = Lane1::Bits(y);
    uint64_t sign = 0;
    if (PowApart<Lane1>(ix, iy)) {
        if (2 * iy - 1 >= 2u * 0x7f800000 - 1) {
            if (2 * iy == 0) return Signalling(ix) ? x + y : 1.0f;
            if (ix == 0x3f800000) return Signalling(iy) ? x + y : 1.0f;
            if (2 * ix > 2u * 0x7f800000 || 2 * iy > 2u * 0x7f800000) return x + y;
            if (2 * ix == 2 * 0x3f800000) return 1.0f;
            if ((2 * ix < 2 * 0x3f800000) == !(iy & 0x80000000)) return 0.0f; // |x| < 1, y = inf or |x| > 1, y = -inf
            return y * y;
        }
        if (2 * ix - 1 >= 2u * 0x7f800000 - 1) { // x zero or infinite
            float x2 = x * x;
            if ((ix & 0x80000000) && WholeKind(iy) == 1) x2 = -x2;
            return (iy & 0x80000000) ? 1.0f / x2 : x2;
        }
        if (ix & 0x80000000) {
            const int whole = WholeKind(iy);
            if (whole == 0) return Invalid(x);
            if (whole == 1) sign = kNegative;
            ix &= 0x7fffffff;
        }
        if (ix < 0x00800000) { // subnormal: made normal, its exponent taken back
            ix = Lane1::Bits(x * 0x1p23f) & 0x7fffffff;
            ix -= 23u << 23;
        }
    }
    const double ylogx = (double)y * PowLog2<S>(ix);
    if (S::AbsAtLeast(ylogx, 126.0)) {
        const bool negative = sign != 0;
        if (ylogx > 0x1.fffffffd1d571p+6) return negative ? -INFINITY : INFINITY;
        if (ylogx <= -150.0) return negative ? -0.0f : 0.0f;
        if (ylogx < -149.0) return negative ? -0x1p-149f : 0x1p-149f;
    }
    return PowExp2<S>(ylogx, sign);
}

// ---- the functions: each a group of lanes on the main path, the lanes apart, and one lane whole ----

// Stores a group's results r, those of the lanes apart worked out by G::One from the lanes' operands x, y.
template <class V, class G> void Finish(float* out, typename V::F r, unsigned apart, typename V::F x, typename V::F y) {
    if (!apart) {
        V::Store(out, r);
        return;
    }
    float xs[V::kLanes], ys[V::kLanes], results[V::kLanes];
    V::Store(xs, x);
    V::Store(ys, y);
    V::Store(results, r);
    for (int k = 0; k < V::kLanes; k++)
        if (apart >> k & 1) results[k] = G::One(xs[k], ys[k]);
    std::memcpy(out, results, sizeof results);
}

// x^2, x^3 or x^4 the quick way where it rounds as powf does (false where it may not: powf then takes the
// group). x x is exact in a double, x^3 and x^4 rounded once from it (2^-53 of them off at most); powf's double
// before it is rounded to a float lies within 2^-32.7 of the exact power (2^-33.0, 2^-32.8 and 2^-32.7 at most over
// every float, for the three powers). Where no rounding boundary of floats (the midpoint between two) lies within
// 2^-32 of the power of the quick double (the bound with room, and the quick double's own rounding), powf rounds to
// the float the quick double rounds to. Results that are not normal floats, or are powers of two (whose boundary
// below lies nearer), go to powf. Checked against the library over every float for each power (the sweep
// ShaderMathSweep.WholePowers).
template <class V> bool WholePower(float* out, typename V::F x, int power) {
    using D = typename V::D;
    const D xd = V::Wide(x), square = xd * xd;
    const D p = power == 2 ? square : power == 3 ? square * xd : square * square;
    const typename V::F f = V::Narrow(p);
    const typename V::I bits = V::Bits(f);
    const typename V::I field = V::And(V::template Shr<23>(bits), V::Int(0xff));
    // Exponent fields 2 .. 253 only, and a mantissa that is not zero.
    if (V::AtLeast(V::Sub(field, V::Int(2)), V::Int(252)) | V::AtLeast(V::Int(0), V::And(bits, V::Int(0x7fffff))))
        return false;
    // Half the gap between f and its neighbours, 2^(e - 127 - 24); |p| is below 2^25 of it.
    const D half = V::Double(V::template ShlL<52>(V::AddL(V::Wide64(field), V::SplatL(1023 - 127 - 24))));
    const D room = half * V::Splat(0x1p-7 + 0x1p-26);
    const D off = p - V::Wide(f); // exact
    if (V::Within(off - half, room) | V::Within(off + half, room)) return false;
    V::Store(out, f);
    return true;
}

struct Pow {
    template <class S = Lane1> static float One(float x, float y) { return PowOne<S>(x, y); }
    template <class V> static void Group(float* out, const float* xs, const float* ys) {
        const typename V::F x = V::Load(xs), y = V::Load(ys);
        const typename V::I iy = V::Bits(y);
        if ((V::AllAre(iy, 0x40000000) && WholePower<V>(out, x, 2)) || (V::AllAre(iy, 0x40400000) && WholePower<V>(out, x, 3)) ||
            (V::AllAre(iy, 0x40800000) && WholePower<V>(out, x, 4)))
            return;
        const typename V::I ix = V::Bits(x);
        const typename V::D ylogx = V::Wide(y) * PowLog2<V>(ix);
        const unsigned apart = PowApart<V>(ix, V::Bits(y)) | V::AbsAtLeast(ylogx, 126.0);
        Finish<V, Pow>(out, PowExp2<V>(ylogx, V::SplatL(0)), apart, x, y);
    }
};

// expf: |x| >= 88 and NaN apart.
struct Exp {
    template <class V> static typename V::F Main(typename V::F x) {
        using D = typename V::D;
        const D xd = V::Wide(x), scale = V::Splat(kInvLn2x32);
        const D kd = V::Fma(scale, xd, V::Splat(kShift));
        const typename V::L n = V::BitsD(kd);
        const D r = V::Fma(scale, xd, -(kd - V::Splat(kShift)));
        return Exp2Of<V>(r, n, V::SplatL(0), kExpPoly);
    }
    template <class V> static unsigned Apart(typename V::I ix) {
        return V::AtLeast(V::And(V::template Shr<20>(ix), V::Int(0x7ff)), V::Int(0x42b));
    }
    template <class S = Lane1> static float One(float x, float) {
        const uint32_t ix = Lane1::Bits(x);
        if (Apart<Lane1>(ix)) {
            if (ix == 0xff800000) return 0.0f;
            if ((ix >> 20 & 0x7ff) >= 0x7f8) return x + x;
            if (x > 0x1.62e42ep6f) return INFINITY;
            if (x < -0x1.9fe368p6f) return 0.0f;
            if (x < -0x1.9d1d9ep6f) return 0x1p-149f;
        }
        return Main<S>(x);
    }
    template <class V> static void Group(float* out, const float* xs, const float*) {
        const typename V::F x = V::Load(xs);
        Finish<V, Exp>(out, Main<V>(x), Apart<V>(V::Bits(x)), x, x);
    }
};

// exp2f: |x| >= 128 and NaN apart.
struct Exp2 {
    template <class V> static unsigned Apart(typename V::I ix) {
        return V::AtLeast(V::And(V::template Shr<20>(ix), V::Int(0x7ff)), V::Int(0x430));
    }
    template <class S = Lane1> static float One(float x, float) {
        const uint32_t ix = Lane1::Bits(x);
        if (Apart<Lane1>(ix)) {
            if (ix == 0xff800000) return 0.0f;
            if ((ix >> 20 & 0x7ff) >= 0x7f8) return x + x;
            if (x > 0.0f) return INFINITY;
            if (x <= -150.0f) return 0.0f;
            if (x < -149.0f) return 0x1p-149f;
        }
        return PowExp2<S>((double)x, 0);
    }
    template <class V> static void Group(float* out, const float* xs, const float*) {
        const typename V::F x = V::Load(xs);
        Finish<V, Exp2>(out, PowExp2<V>(V::Wide(x), V::SplatL(0)), Apart<V>(V::Bits(x)), x, x);
    }
};

// logf and log2f: x = 1 (exactly 0) and x not a positive normal number apart.
template <class V> unsigned LogApart(typename V::I ix) {
    const typename V::I one = V::Int(0x3f800000);
    return V::AtLeast(V::Sub(ix, V::Int(0x00800000)), V::Int(0x7f000000)) | (V::AtLeast(ix, one) & V::AtLeast(one, ix));
}
template <class G, class S> float LogOne(float x) {
    uint32_t ix = Lane1::Bits(x);
    if (LogApart<Lane1>(ix)) {
        if (ix == 0x3f800000) return 0.0f;
        if (ix * 2 == 0) return -INFINITY;
        if (ix == 0x7f800000) return x;
        if ((ix & 0x80000000) || ix * 2 >= 0xff000000) return Invalid(x);
        ix = Lane1::Bits(x * 0x1p23f) - (23u << 23); // subnormal: made normal, its exponent taken back
    }
    return G::template Main<S>(ix);
}
struct Log2 {
    template <class V> static typename V::F Main(typename V::I ix) {
        using D = typename V::D;
        const Reduced<V> x(ix);
        const D y0 = x.k + V::Pick16(kLogC, x.piece);
        D y = V::Fma(x.r, V::Splat(kLog2[1]), V::Splat(kLog2[2]));
        const D r2 = x.r * x.r;
        const D p = V::Fma(x.r, V::Splat(kLog2[3]), y0);
        y = V::Fma(r2, V::Splat(kLog2[0]), y);
        return V::Narrow(V::Fma(r2, y, p));
    }
    template <class S = Lane1> static float One(float x, float) { return LogOne<Log2, S>(x); }
    template <class V> static void Group(float* out, const float* xs, const float*) {
        const typename V::F x = V::Load(xs);
        const typename V::I ix = V::Bits(x);
        Finish<V, Log2>(out, Main<V>(ix), LogApart<V>(ix), x, x);
    }
};
struct Log {
    template <class V> static typename V::F Main(typename V::I ix) {
        using D = typename V::D;
        const Reduced<V> x(ix);
        const D y0 = V::Fma(x.k, V::Splat(kLn2), V::Pick16(kLnC, x.piece));
        D y = V::Fma(x.r, V::Splat(kLn[1]), V::Splat(kLn[2]));
        const D r2 = x.r * x.r;
        y = V::Fma(r2, V::Splat(kLn[0]), y);
        return V::Narrow(V::Fma(r2, y, x.r + y0));
    }
    template <class S = Lane1> static float One(float x, float) { return LogOne<Log, S>(x); }
    template <class V> static void Group(float* out, const float* xs, const float*) {
        const typename V::F x = V::Load(xs);
        const typename V::I ix = V::Bits(x);
        Finish<V, Log>(out, Main<V>(ix), LogApart<V>(ix), x, x);
    }
};

// sinf and cosf: |x| < 2^-12 (x or 1), |x| >= 120 (reduced in integers), infinities and NaN apart.
template <class V> typename V::D SinPoly(typename V::D x, typename V::D x2) {
    using D = typename V::D;
    const D x3 = x * x2;
    const D s1 = V::Fma(x2, V::Splat(kSin[2]), V::Splat(kSin[1]));
    const D x7 = x3 * x2;
    const D s = V::Fma(x3, V::Splat(kSin[0]), x);
    return V::Fma(s1, x7, s);
}
// cos, its coefficients negated when `negative`.
template <class V> typename V::D CosPoly(typename V::D x2, bool negative = false) {
    using D = typename V::D;
    auto c = [&](int k) { return V::Splat(negative ? -kCos[k] : kCos[k]); };
    const D x4 = x2 * x2;
    const D c1 = V::Fma(x2, c(1), c(0));
    const D c2 = V::Fma(x2, c(4), c(3));
    const D x6 = x4 * x2;
    return V::Fma(c2, x6, V::Fma(x4, c(2), c1));
}
// x in quadrant n (as the reduction gives it) for one lane: sin (cosine false) or cos of the whole argument.
template <class S> float SinCosPoly(double x, int n, int signedN, bool cosine) {
    const double s = kQuadrantSign[signedN & 3];
    const bool negated = signedN & 2;
    return S::Narrow(((n ^ cosine) & 1) ? CosPoly<S>(x * x, negated) : SinPoly<S>(x * s, x * x));
}
// |x| >= 120 (finite): x as a whole number n of quarter turns and what is left, in 2^-62 of a quarter turn, from
// the bits of 4/pi.
inline double ReduceLarge(uint32_t xi, int* n) {
    const uint32_t* arr = &kInvPio4[(xi >> 26) & 15];
    const int shift = (xi >> 23) & 7;
    xi = ((xi & 0xffffff) | 0x800000) << shift;
    uint64_t res0 = xi * arr[0];
    const uint64_t res1 = (uint64_t)xi * arr[4], res2 = (uint64_t)xi * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;
    const uint64_t q = (res0 + (1ULL << 61)) >> 62;
    res0 -= q << 62;
    *n = (int)q;
    return (double)(int64_t)res0 * kPi63;
}
template <bool kCosine> struct SinCos {
    // |x| < 120: x less its nearest whole number of quarter turns n (taken from x / (pi/2) scaled by 2^24).
    template <class V> static typename V::F Main(typename V::F y) {
        using D = typename V::D;
        using L = typename V::L;
        const D x = V::Wide(y);
        const typename V::I n =
            V::template Sar<24>(V::Add(V::Whole(x * V::Splat(kInvHalfPi)), V::Int(0x800000)));
        const D r = V::Fma(-V::WideInt(n), V::Splat(kHalfPi), x);
        const D r2 = r * r;
        // The quadrant (cos: one more); odd quadrants take the cosine polynomial, the two past a half turn negate.
        const L q = V::Wide64(kCosine ? V::Add(n, V::Int(1)) : n);
        const L odd = V::SubL(V::SplatL(0), V::AndL(q, 1));
        const L v = V::Choose(odd, V::BitsD(CosPoly<V>(r2)), V::BitsD(SinPoly<V>(r, r2)));
        return V::Narrow(V::Double(V::XorL(v, V::template ShlL<62>(V::AndL(q, 2)))));
    }
    template <class V> static unsigned Apart(typename V::I ix) {
        const typename V::I top = V::And(V::template Shr<20>(ix), V::Int(0x7ff));
        return V::AtLeast(V::Int(0x397), top) | V::AtLeast(top, V::Int(0x42f));
    }
    template <class S = Lane1> static float One(float y, float) {
        const uint32_t ix = Lane1::Bits(y);
        const uint32_t top = ix >> 20 & 0x7ff;
        if (top <= 0x397) return kCosine ? 1.0f : y;
        if (top < 0x42f) return Main<S>(y);
        if (top > 0x7f7) return Invalid(y);
        const int sign = (int)(ix >> 31);
        int n;
        const double x = ReduceLarge(ix, &n);
        return SinCosPoly<S>(x, n, n + sign, kCosine);
    }
    template <class V> static void Group(float* out, const float* xs, const float*) {
        const typename V::F x = V::Load(xs);
        Finish<V, SinCos>(out, Main<V>(x), Apart<V>(V::Bits(x)), x, x);
    }
};

// ---- runs of lanes ----

// n lanes in groups; the last lanes, fewer than a group, copied into a group of their own (its other lanes ones).
template <class V, class G> inline void Lanes(int n, float* out, const float* x, const float* y) {
    constexpr int W = V::kLanes;
    int i = 0;
    for (; i + W <= n; i += W) G::template Group<V>(out + i, x + i, y ? y + i : x + i);
    if (i == n) return;
    float xs[W], ys[W], os[W];
    for (int k = 0; k < W; k++) {
        xs[k] = i + k < n ? x[i + k] : 1.0f;
        ys[k] = y && i + k < n ? y[i + k] : 1.0f;
    }
    G::template Group<V>(os, xs, ys);
    std::memcpy(out + i, os, sizeof(float) * (size_t)(n - i));
}

// The forms of each function: one lane at a time without and with the processor's FMA, and the vector widths.
// Everything each calls is inlined into it, in its own target.
#define FLAT __attribute__((flatten))
template <class G> constexpr double kQuickSlack = 0.0;
template <> constexpr double kQuickSlack<SinCos<false>> = 0x1p-44;
template <> constexpr double kQuickSlack<SinCos<true>> = 0x1p-44;
template <class G> float PlainOne(float x, float y) {
    t_unsure = false;
    const float quick = G::template One<Lane1Quick<kQuickSlack<G>>>(x, y);
    return t_unsure ? G::template One<Lane1Plain>(x, y) : quick;
}
template <class G> FLAT float PlainOf(float x, float y) { return PlainOne<G>(x, y); }
template <class G> __attribute__((target("fma"))) FLAT float FusedOf(float x, float y) { return G::One(x, y); }
template <class G> FLAT void PlainLanes(int n, float* o, const float* x, const float* y) {
    for (int i = 0; i < n; i++) o[i] = PlainOne<G>(x[i], y ? y[i] : 0.0f);
}
template <class G> __attribute__((target("fma"))) FLAT void FusedLanes(int n, float* o, const float* x, const float* y) {
    for (int i = 0; i < n; i++) o[i] = G::One(x[i], y ? y[i] : 0.0f);
}
template <class G> AVX2 FLAT void EightOf(int n, float* o, const float* x, const float* y) { Lanes<Lane4, G>(n, o, x, y); }
template <class G> AVX512 FLAT void SixteenOf(int n, float* o, const float* x, const float* y) { Lanes<Lane8, G>(n, o, x, y); }

struct Function {
    float (*plain)(float, float), (*fused)(float, float);
    ShaderMathRun runs[4]; // in the order of ShaderMathWidth
};
template <class G>
constexpr Function kFunction = {PlainOf<G>, FusedOf<G>, {PlainLanes<G>, FusedLanes<G>, EightOf<G>, SixteenOf<G>}};
// In the order of ShaderMathFunction.
constexpr Function kFunctions[] = {kFunction<Pow>, kFunction<Exp>,  kFunction<Exp2>,         kFunction<Log>,
                                   kFunction<Log2>, kFunction<SinCos<false>>, kFunction<SinCos<true>>};

struct Processor {
    ShaderMathWidth best = ShaderMathWidth::Plain;
    Processor() {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("fma")) return;
        best = ShaderMathWidth::One;
        if (!__builtin_cpu_supports("avx2")) return;
        best = ShaderMathWidth::Eight;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
            best = ShaderMathWidth::Sixteen;
    }
};
ShaderMathWidth Best() {
    static const Processor processor;
    return processor.best;
}
float OneOf(ShaderMathFunction f, float x, float y) {
    const Function& F = kFunctions[(int)f];
    return Best() == ShaderMathWidth::Plain ? F.plain(x, y) : F.fused(x, y);
}

} // namespace

ShaderMathWidth ShaderMathBest() { return Best(); }
float ShaderPow(float x, float y) { return OneOf(ShaderMathFunction::Pow, x, y); }
float ShaderExp(float x) { return OneOf(ShaderMathFunction::Exp, x, 0); }
float ShaderExp2(float x) { return OneOf(ShaderMathFunction::Exp2, x, 0); }
float ShaderLog(float x) { return OneOf(ShaderMathFunction::Log, x, 0); }
float ShaderLog2(float x) { return OneOf(ShaderMathFunction::Log2, x, 0); }
float ShaderSin(float x) { return OneOf(ShaderMathFunction::Sin, x, 0); }
float ShaderCos(float x) { return OneOf(ShaderMathFunction::Cos, x, 0); }

const ShaderMathSteps& ShaderMathStepsOf() {
    static const ShaderMathSteps steps = {kInvC, kLogC, kExp2, kPowLog, kExp2Poly, kExpPoly, kInvLn2x32, kShift32, kShift};
    return steps;
}

ShaderMathRun ShaderMathRunOf(ShaderMathFunction f, ShaderMathWidth form) {
    return kFunctions[(int)f].runs[(int)form];
}
void ShaderMathLanes(ShaderMathWidth form, ShaderMathFunction f, int n, float* out, const float* x, const float* y) {
    ShaderMathRunOf(f, form)(n, out, x, f == ShaderMathFunction::Pow ? y : nullptr);
}
void ShaderMathLanes(ShaderMathFunction f, int n, float* out, const float* x, const float* y) {
    ShaderMathLanes(Best(), f, n, out, x, y);
}

} // namespace rdev
