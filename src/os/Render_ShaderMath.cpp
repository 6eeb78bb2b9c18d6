// The transcendental functions of pixel programs over runs of lanes: the steps of os/Render_ShaderMathSteps.h made
// over the compiler's vectors of eight or sixteen lanes, in the processor's widest form. This file is compiled
// without contraction: every product and sum is rounded on its own, as the steps say and as the machine code
// does them.
#include "os/Render_ShaderMath.h"
#include "os/Render_ShaderMathSteps.h"
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

namespace rdev {
namespace {

// W lanes as the compiler's vectors. Words are unsigned (sums wrap), seen as signed where that is meant. COMPARE,
// SCALE and TABLE are the bodies of the comparisons, of Scale (shadermath::ScaledBits where the form has no scaling
// instruction) and of Table32.
#define SHADER_MATH_KIND(Name, W, COMPARE, SCALE, TABLE)                                                                        \
    struct Name {                                                                                                  \
        static constexpr int kLanes = W;                                                                           \
        typedef float F __attribute__((vector_size(4 * W)));                                                      \
        typedef uint32_t I __attribute__((vector_size(4 * W)));                                                   \
        typedef int32_t S __attribute__((vector_size(4 * W)));                                                   \
        typedef double D __attribute__((vector_size(8 * W)));                                                     \
        typedef uint64_t L __attribute__((vector_size(8 * W)));                                                   \
        using M = I;                                                                                               \
        static F Fc(float v) { return F{} + v; }                                                                   \
        static I Ic(int32_t v) { return I{} + (uint32_t)v; }                                                       \
        static D Dc(double v) { return D{} + v; }                                                                  \
        static F Add(F a, F b) { return a + b; }                                                                   \
        static F Sub(F a, F b) { return a - b; }                                                                   \
        static F Mul(F a, F b) { return a * b; }                                                                   \
        static F Div(F a, F b) { return a / b; }                                                                   \
        static D DAdd(D a, D b) { return a + b; }                                                                  \
        static D DSub(D a, D b) { return a - b; }                                                                  \
        static D DMul(D a, D b) { return a * b; }                                                                  \
        COMPARE                                                                                                    \
        static M And(M a, M b) { return a & b; }                                                                   \
        static M Or(M a, M b) { return a | b; }                                                                    \
        static M Not(M a) { return ~a; }                                                                           \
        static F Sel(M m, F a, F b) { return (F)((m & (I)a) | (~m & (I)b)); }                                      \
        static I SelI(M m, I a, I b) { return (m & a) | (~m & b); }                                                \
        static I Bits(F a) { return (I)a; }                                                                        \
        static F Float(I a) { return (F)a; }                                                                       \
        static I IAdd(I a, I b) { return a + b; }                                                                  \
        static I ISub(I a, I b) { return a - b; }                                                                  \
        static I IAnd(I a, I b) { return a & b; }                                                                  \
        static I IOr(I a, I b) { return a | b; }                                                                   \
        static I IXor(I a, I b) { return a ^ b; }                                                                  \
        static I Shl(I a, int n) { return a << n; }                                                                \
        static I ShrA(I a, int n) { return (I)((S)a >> n); }                                                       \
        static I ToInt(F a) { return (I)__builtin_convertvector(a, S); }                                           \
        static F ToFloat(I a) { return __builtin_convertvector((S)a, F); }                                         \
        static D Wide(F a) { return __builtin_convertvector(a, D); }                                               \
        static F Narrow(D a) { return __builtin_convertvector(a, F); }                                             \
        static I LowBits(D a) { return __builtin_convertvector((L)a, I); }                                         \
        SCALE                                                                                                      \
        TABLE                                                                                                      \
    };
// The comparisons' lanes, all ones where true. Eight lanes: the compiler's own. Sixteen: the mask a comparison
// gives, spread to the lanes by the instruction made for that. The compiler's own way fills the true lanes from a
// register of all ones, which it sets again in each group by an instruction that waits on that register's last
// value: where that register last held the group's result (as in pow), each group of a run waited on the whole of
// the group before it (pow's run of lanes 7.3 -> 3.4 us for 4,096 values).
#define SHADER_MATH_COMPARE                                                                                        \
    static M Lt(F a, F b) { return (M)(a < b); }                                                                   \
    static M Le(F a, F b) { return (M)(a <= b); }                                                                  \
    static M Eq(F a, F b) { return (M)(a == b); }                                                                  \
    static M Ne(F a, F b) { return (M)(a != b); }                                                                  \
    static M IEq(I a, I b) { return (M)(a == b); }
#define SHADER_MATH_COMPARE_16(Name, T, compare, type, predicate)                                                  \
    __attribute__((target("avx512f,avx512dq"))) static M Name(T a, T b) {                                          \
        return (M)_mm512_movm_epi32(compare((type)a, (type)b, predicate));                                         \
    }
SHADER_MATH_KIND(
    Vec8, 8, SHADER_MATH_COMPARE,
    static F Scale(F p, I n, F, bool normal) {
        Vec8 k;
        return normal ? shadermath::ScaledNormal(k, p, n) : shadermath::ScaledBits(k, p, n);
    },
    static F Table32(const float (&t)[32], I i) {
        F r;
        for (int k = 0; k < 8; k++) r[k] = t[i[k] & 31];
        return r;
    })
SHADER_MATH_KIND(
    Vec16, 16,
    SHADER_MATH_COMPARE_16(Lt, F, _mm512_cmp_ps_mask, __m512, _CMP_LT_OQ)
    SHADER_MATH_COMPARE_16(Le, F, _mm512_cmp_ps_mask, __m512, _CMP_LE_OQ)
    SHADER_MATH_COMPARE_16(Eq, F, _mm512_cmp_ps_mask, __m512, _CMP_EQ_OQ)
    SHADER_MATH_COMPARE_16(Ne, F, _mm512_cmp_ps_mask, __m512, _CMP_NEQ_UQ)
    SHADER_MATH_COMPARE_16(IEq, I, _mm512_cmp_epi32_mask, __m512i, _MM_CMPINT_EQ),
    __attribute__((target("avx512f"))) static F Scale(F p, I, F nf, bool) {
        return (F)_mm512_mask_scalef_ps((__m512)p, (__mmask16)0xffff, (__m512)p, (__m512)nf);
    },
    __attribute__((target("avx512f"))) static F Table32(const float (&t)[32], I i) {
        return (F)_mm512_permutex2var_ps(_mm512_loadu_ps(t), (__m512i)i, _mm512_loadu_ps(t + 16));
    })
#undef SHADER_MATH_KIND
#undef SHADER_MATH_COMPARE
#undef SHADER_MATH_COMPARE_16

template <ShaderMathFunction f, class K> inline typename K::F Of(typename K::F x, typename K::F y) {
    K k;
    switch (f) {
    case ShaderMathFunction::Pow: return shadermath::Pow(k, x, y);
    case ShaderMathFunction::Exp: return shadermath::Exp(k, x);
    case ShaderMathFunction::Exp2: return shadermath::Exp2(k, x);
    case ShaderMathFunction::Log: return shadermath::Log(k, x);
    case ShaderMathFunction::Log2: return shadermath::Log2(k, x);
    case ShaderMathFunction::Sin: return shadermath::SinCos(k, x, false);
    case ShaderMathFunction::Cos: return shadermath::SinCos(k, x, true);
    }
    return x;
}

// n lanes, W at a time; the last lanes, fewer than W, copied into a group of their own (its other lanes ones).
template <ShaderMathFunction f, class K> inline void Lanes(int n, float* out, const float* x, const float* y) {
    constexpr int W = K::kLanes;
    using F = typename K::F;
    int i = 0;
    for (; i + W <= n; i += W) {
        F a, b, o;
        std::memcpy(&a, x + i, sizeof a);
        if (y) std::memcpy(&b, y + i, sizeof b);
        else b = a;
        o = Of<f, K>(a, b);
        std::memcpy(out + i, &o, sizeof o);
    }
    if (i == n) return;
    float xs[W], ys[W], os[W];
    for (int k = 0; k < W; k++) {
        xs[k] = i + k < n ? x[i + k] : 1.0f;
        ys[k] = y && i + k < n ? y[i + k] : 1.0f;
    }
    F a, b, o;
    std::memcpy(&a, xs, sizeof a);
    std::memcpy(&b, ys, sizeof b);
    o = Of<f, K>(a, b);
    std::memcpy(os, &o, sizeof o);
    std::memcpy(out + i, os, sizeof(float) * (size_t)(n - i));
}

#define FLAT __attribute__((flatten))
template <ShaderMathFunction f> FLAT void PlainOf(int n, float* o, const float* x, const float* y) { Lanes<f, Vec8>(n, o, x, y); }
template <ShaderMathFunction f> __attribute__((target("avx2"))) FLAT void EightOf(int n, float* o, const float* x, const float* y) {
    Lanes<f, Vec8>(n, o, x, y);
}
template <ShaderMathFunction f>
__attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw"))) FLAT void SixteenOf(int n, float* o, const float* x, const float* y) {
    Lanes<f, Vec16>(n, o, x, y);
}

// In the order of ShaderMathFunction, each in the order of ShaderMathWidth.
template <ShaderMathFunction f> constexpr ShaderMathRun kForms[3] = {PlainOf<f>, EightOf<f>, SixteenOf<f>};
constexpr const ShaderMathRun* kFunctions[] = {
    kForms<ShaderMathFunction::Pow>, kForms<ShaderMathFunction::Exp>, kForms<ShaderMathFunction::Exp2>,
    kForms<ShaderMathFunction::Log>, kForms<ShaderMathFunction::Log2>, kForms<ShaderMathFunction::Sin>,
    kForms<ShaderMathFunction::Cos>};

struct Processor {
    ShaderMathWidth best = ShaderMathWidth::Plain;
    Processor() {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2")) return;
        best = ShaderMathWidth::Eight;
        if (ShaderEightLanesAsked()) return;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
            best = ShaderMathWidth::Sixteen;
    }
};
ShaderMathWidth Best() {
    static const Processor processor;
    return processor.best;
}
// One value, in the plain form (the same bits as every other).
float OneOf(ShaderMathFunction f, float x, float y) {
    float out;
    kFunctions[(int)f][(int)ShaderMathWidth::Plain](1, &out, &x, &y);
    return out;
}

} // namespace

bool ShaderEightLanesAsked() {
    const char* lanes = std::getenv("TESSARA_SHADER_LANES");
    return lanes && std::strcmp(lanes, "8") == 0;
}
ShaderMathWidth ShaderMathBest() { return Best(); }
float ShaderPow(float x, float y) { return OneOf(ShaderMathFunction::Pow, x, y); }
float ShaderExp(float x) { return OneOf(ShaderMathFunction::Exp, x, 0); }
float ShaderExp2(float x) { return OneOf(ShaderMathFunction::Exp2, x, 0); }
float ShaderLog(float x) { return OneOf(ShaderMathFunction::Log, x, 0); }
float ShaderLog2(float x) { return OneOf(ShaderMathFunction::Log2, x, 0); }
float ShaderSin(float x) { return OneOf(ShaderMathFunction::Sin, x, 0); }
float ShaderCos(float x) { return OneOf(ShaderMathFunction::Cos, x, 0); }

ShaderMathRun ShaderMathRunOf(ShaderMathFunction f, ShaderMathWidth form) { return kFunctions[(int)f][(int)form]; }
void ShaderMathLanes(ShaderMathWidth form, ShaderMathFunction f, int n, float* out, const float* x, const float* y) {
    ShaderMathRunOf(f, form)(n, out, x, f == ShaderMathFunction::Pow ? y : nullptr);
}
void ShaderMathLanes(ShaderMathFunction f, int n, float* out, const float* x, const float* y) {
    ShaderMathLanes(Best(), f, n, out, x, y);
}

} // namespace rdev
