// The transcendental functions of pixel programs (pow, exp, exp2, log, log2, sin, cos over runs of lanes) meet the
// precision of the graphics hardware such programs were written for, measured against double precision over
// sweeps of their inputs; they give what that hardware gives at zeros, negative bases, infinities, NaN and
// subnormals; and every form this processor runs gives the same bits, whatever a lane's neighbours are.
#include "os/Render_ShaderMath.h"
#include <gtest/gtest.h>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace rdev;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<ShaderMathWidth> MathForms() {
    std::vector<ShaderMathWidth> forms;
    for (ShaderMathWidth f : {ShaderMathWidth::Plain, ShaderMathWidth::Eight, ShaderMathWidth::Sixteen})
        if ((int)f <= (int)ShaderMathBest()) forms.push_back(f);
    return forms;
}
const char* MathName(ShaderMathFunction f) {
    static const char* names[] = {"pow", "exp", "exp2", "log", "log2", "sin", "cos"};
    return names[(int)f];
}
float FromBits(uint32_t u) { return std::bit_cast<float>(u); }
bool SameValue(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

std::vector<float> RunLanes(ShaderMathWidth form, ShaderMathFunction f, const std::vector<float>& x, const std::vector<float>& y) {
    std::vector<float> out(x.size());
    ShaderMathLanes(form, f, (int)x.size(), out.data(), x.data(), y.empty() ? nullptr : y.data());
    return out;
}

// Each function's inputs, its value in double precision, and the bits it must be good to: the error at most
// 2^-bits of the value (relative), or of the larger of the value and 1 (for log, log2, sin and cos, whose values
// pass through 0).
struct Precision {
    ShaderMathFunction f;
    int bits;
    bool relative;
    double (*exact)(double x, double y);
    void (*inputs)(std::mt19937& rng, std::vector<float>* x, std::vector<float>* y);
};

// n values evenly spread over [lo, hi] and n drawn at random from it.
void Spread(std::mt19937& rng, double lo, double hi, int n, std::vector<float>* x) {
    std::uniform_real_distribution<double> any(lo, hi);
    for (int i = 0; i <= n; i++) x->push_back((float)(lo + (hi - lo) * i / n));
    for (int i = 0; i < n; i++) x->push_back((float)any(rng));
}
// Every positive finite float, a stride apart (subnormals included).
void PositiveFloats(std::mt19937&, std::vector<float>* x, std::vector<float>*) {
    for (uint32_t u = 1; u < 0x7f800000u; u += 1021) x->push_back(FromBits(u));
    for (uint32_t u = 0x3f000000u; u < 0x40000000u; u += 17) x->push_back(FromBits(u)); // 0.5 .. 2, closely
}
void Angles(std::mt19937& rng, std::vector<float>* x, std::vector<float>*) {
    Spread(rng, -10.0, 10.0, 200000, x);
    Spread(rng, -1e4, 1e4, 200000, x);
    Spread(rng, -0x1p24, 0x1p24, 50000, x);
}
const Precision kPrecisions[] = {
    {ShaderMathFunction::Exp2, 21, true, [](double x, double) { return std::exp2(x); },
     [](std::mt19937& rng, std::vector<float>* x, std::vector<float>*) {
         Spread(rng, -126.0, 127.99, 400000, x);
         Spread(rng, -1.0, 1.0, 100000, x);
     }},
    {ShaderMathFunction::Exp, 21, true, [](double x, double) { return std::exp(x); },
     [](std::mt19937& rng, std::vector<float>* x, std::vector<float>*) {
         Spread(rng, -87.3, 88.72, 400000, x);
         Spread(rng, -1.0, 1.0, 100000, x);
     }},
    {ShaderMathFunction::Log2, 15, false, [](double x, double) { return std::log2(x); }, PositiveFloats},
    {ShaderMathFunction::Log, 15, false, [](double x, double) { return std::log(x); }, PositiveFloats},
    {ShaderMathFunction::Sin, 15, false, [](double x, double) { return std::sin(x); }, Angles},
    {ShaderMathFunction::Cos, 15, false, [](double x, double) { return std::cos(x); }, Angles},
    // Texel values to gamma curves' powers, and bases and powers at random (whose value is a normal float).
    {ShaderMathFunction::Pow, 15, true, [](double x, double y) { return std::pow(x, y); },
     [](std::mt19937& rng, std::vector<float>* x, std::vector<float>* y) {
         for (float p : {2.2f, 1.0f / 2.2f, 2.4f, 1.0f / 2.4f, 0.5f, 2.0f, 3.0f, 4.0f, 8.0f, 32.0f, -1.0f, -2.5f})
             for (int k = 1; k <= 255; k++) x->push_back(k / 255.0f), y->push_back(p);
         std::uniform_real_distribution<float> base(0.0f, 16.0f), power(-30.0f, 30.0f), near(0.999f, 1.001f),
             large(-20000.0f, 20000.0f);
         for (int i = 0; i < 300000; i++) x->push_back(base(rng)), y->push_back(power(rng));
         for (int i = 0; i < 100000; i++) x->push_back(near(rng)), y->push_back(large(rng));
         for (int i = 0; i < 100000; i++) x->push_back(-std::floor(base(rng))), y->push_back(std::floor(power(rng)));
     }},
};

TEST(ShaderMath, EachFunctionMeetsItsPrecision) {
    for (const Precision& P : kPrecisions) {
        std::mt19937 rng(12345);
        std::vector<float> x, y;
        P.inputs(rng, &x, &y);
        const std::vector<float> out = RunLanes(ShaderMathBest(), P.f, x, y);
        double worst = 0;
        size_t worstAt = 0, checked = 0;
        for (size_t i = 0; i < x.size(); i++) {
            const double exact = P.exact(x[i], y.empty() ? 0.0 : y[i]);
            // Values past the normal floats are flushed or overflow, as on the hardware: not measured.
            if (!(std::fabs(exact) >= FLT_MIN && std::fabs(exact) <= FLT_MAX) && P.relative) continue;
            const double scale = P.relative ? std::fabs(exact) : std::max(1.0, std::fabs(exact));
            const double error = std::fabs(out[i] - exact) / scale;
            checked++;
            if (!(error <= worst)) worst = error, worstAt = i;
        }
        EXPECT_GT(checked, x.size() * 9 / 10) << MathName(P.f);
        char where[160];
        std::snprintf(where, sizeof where, "%s(%a, %a) = %a: %.1f bits, %d wanted", MathName(P.f), x[worstAt],
                      y.empty() ? 0.0f : y[worstAt], out[worstAt], -std::log2(worst), P.bits);
        EXPECT_LE(worst, std::ldexp(1.0, -P.bits)) << where;
    }
}

// Every float of each one-operand function's domain, in runs of a million: its precision, and the same bits from
// every form. Several minutes: run where TESSARA_SHADER_MATH_SWEEP=1 (the "sweep" label, `make fuzz`); the test
// above checks samples of the same.
TEST(ShaderMath, EveryFloatMeetsItsPrecision) {
    if (!std::getenv("TESSARA_SHADER_MATH_SWEEP")) GTEST_SKIP() << "a sweep: TESSARA_SHADER_MATH_SWEEP=1 runs it";
    using SF = ShaderMathFunction;
    struct Domain {
        SF f;
        double lo, hi; // inputs strictly between
    } const domains[] = {{SF::Exp2, -127.0, 128.0}, {SF::Exp, -88.0, 88.72}, {SF::Log2, 0.0, kInf},
                         {SF::Log, 0.0, kInf},      {SF::Sin, -0x1p24, 0x1p24}, {SF::Cos, -0x1p24, 0x1p24}};
    for (const Domain& D : domains) {
        const Precision* P = nullptr;
        for (const Precision& p : kPrecisions)
            if (p.f == D.f) P = &p;
        ASSERT_NE(P, nullptr);
        double worst = 0;
        float worstX = 0, worstOut = 0;
        uint64_t differing = 0;
        std::vector<float> x;
        auto check = [&] {
            const std::vector<float> out = RunLanes(ShaderMathBest(), D.f, x, {});
            for (ShaderMathWidth form : MathForms()) {
                if (form == ShaderMathBest()) continue;
                const std::vector<float> other = RunLanes(form, D.f, x, {});
                for (size_t i = 0; i < x.size(); i++) differing += !SameValue(out[i], other[i]);
            }
            for (size_t i = 0; i < x.size(); i++) {
                const double exact = P->exact(x[i], 0.0);
                if (!(std::fabs(exact) >= FLT_MIN && std::fabs(exact) <= FLT_MAX) && P->relative) continue;
                const double error = std::fabs(out[i] - exact) / (P->relative ? std::fabs(exact) : std::max(1.0, std::fabs(exact)));
                if (!(error <= worst)) worst = error, worstX = x[i], worstOut = out[i];
            }
            x.clear();
        };
        for (uint64_t u = 0; u <= 0xffffffffu; u++) {
            const float v = FromBits((uint32_t)u);
            if (!(v > D.lo && v < D.hi)) continue;
            x.push_back(v);
            if (x.size() == (1u << 20)) check();
        }
        check();
        EXPECT_EQ(differing, 0u) << MathName(D.f) << ": values whose forms give other bits";
        EXPECT_LE(worst, std::ldexp(1.0, -P->bits))
            << MathName(D.f) << "(" << worstX << ") = " << worstOut << ": " << -std::log2(worst) << " bits";
    }
}

// Zeros, signs, infinities, NaN, subnormals, results past the floats, and arguments too large to reduce.
TEST(ShaderMath, SpecialValuesGiveTheHardwaresAnswers) {
    using SF = ShaderMathFunction;
    const float tiny = FromBits(1), subnormal = FromBits(0x00400000);
    struct Case {
        SF f;
        float x, y, want;
    } cases[] = {
        {SF::Exp2, 0.0f, 0, 1.0f},        {SF::Exp2, -0.0f, 0, 1.0f},     {SF::Exp2, 128.0f, 0, kInf},
        {SF::Exp2, kInf, 0, kInf},        {SF::Exp2, -kInf, 0, 0.0f},     {SF::Exp2, -126.5f, 0, 0.0f},
        {SF::Exp2, -126.0f, 0, FLT_MIN},  {SF::Exp2, 127.0f, 0, 0x1p127f}, {SF::Exp2, FLT_MAX, 0, kInf},
        {SF::Exp2, -FLT_MAX, 0, 0.0f},    {SF::Exp2, kNaN, 0, kNaN},      {SF::Exp2, 10.0f, 0, 1024.0f},
        {SF::Exp, 0.0f, 0, 1.0f},         {SF::Exp, 89.0f, 0, kInf},      {SF::Exp, -88.0f, 0, 0.0f},
        {SF::Exp, kInf, 0, kInf},         {SF::Exp, -kInf, 0, 0.0f},      {SF::Exp, kNaN, 0, kNaN},
        {SF::Exp, tiny, 0, 1.0f},
        // Each end of the table of 2^(j/32) the exponents read, below 0 too, next to the largest and smallest
        // scales.
        {SF::Exp2, -0.03125f, 0, 0x1.f50766p-1f}, {SF::Exp2, -125.96875f, 0, 0x1.059b0ep-126f},
        {SF::Exp2, 127.96875f, 0, 0x1.f50766p+127f}, {SF::Exp, 88.72f, 0, 0x1.fe8c9p+127f},
        {SF::Exp, -87.33f, 0, 0x1.01ae34p-126f},
        // The largest arguments whose values are finite, just below the limits where infinity begins.
        {SF::Exp2, 0x1.fffffep+6f, 0, 0x1.ffff4ep+127f}, {SF::Exp, 0x1.62e42ep+6f, 0, 0x1.ffff08p+127f},
        {SF::Log2, 1.0f, 0, 0.0f},        {SF::Log2, 0.0f, 0, -kInf},     {SF::Log2, -0.0f, 0, -kInf},
        {SF::Log2, -1.0f, 0, kNaN},       {SF::Log2, kInf, 0, kInf},      {SF::Log2, -kInf, 0, kNaN},
        {SF::Log2, kNaN, 0, kNaN},        {SF::Log2, tiny, 0, -149.0f},   {SF::Log2, subnormal, 0, -127.0f},
        {SF::Log2, 1024.0f, 0, 10.0f},    {SF::Log2, 0x1p-126f, 0, -126.0f},
        {SF::Log, 1.0f, 0, 0.0f},         {SF::Log, 0.0f, 0, -kInf},      {SF::Log, -2.0f, 0, kNaN},
        {SF::Log, kInf, 0, kInf},         {SF::Log, kNaN, 0, kNaN},
        {SF::Sin, 0.0f, 0, 0.0f},         {SF::Sin, tiny, 0, tiny},
        {SF::Sin, kInf, 0, kNaN},         {SF::Sin, -kInf, 0, kNaN},      {SF::Sin, kNaN, 0, kNaN},
        {SF::Sin, 0x1p40f, 0, 0.0f},      {SF::Sin, -FLT_MAX, 0, 0.0f},
        {SF::Cos, 0.0f, 0, 1.0f},         {SF::Cos, kInf, 0, kNaN},       {SF::Cos, kNaN, 0, kNaN},
        {SF::Cos, 0x1p40f, 0, 1.0f},      {SF::Cos, FLT_MAX, 0, 1.0f},
        // pow: x^0 and 1^y are 1 (NaN too); 0 to a positive power 0, to a negative one infinity; a negative base
        // to a whole power signed by its oddness, to any other NaN.
        {SF::Pow, 5.0f, 0.0f, 1.0f},      {SF::Pow, kNaN, 0.0f, 1.0f},    {SF::Pow, 0.0f, 0.0f, 1.0f},
        {SF::Pow, 1.0f, kNaN, 1.0f},      {SF::Pow, 1.0f, kInf, 1.0f},    {SF::Pow, -1.0f, kInf, 1.0f},
        {SF::Pow, 0.0f, 2.2f, 0.0f},      {SF::Pow, 0.0f, -1.0f, kInf},   {SF::Pow, -0.0f, 3.0f, -0.0f},
        {SF::Pow, -0.0f, -1.0f, -kInf},   {SF::Pow, -2.0f, 3.0f, -8.0f},  {SF::Pow, -2.0f, 2.0f, 4.0f},
        {SF::Pow, -2.0f, 0.5f, kNaN},     {SF::Pow, -3.0f, 0x1p25f, kInf}, {SF::Pow, 2.0f, 200.0f, kInf},
        {SF::Pow, 2.0f, -200.0f, 0.0f},   {SF::Pow, kInf, 2.0f, kInf},    {SF::Pow, kInf, -2.0f, 0.0f},
        {SF::Pow, 0.5f, kInf, 0.0f},      {SF::Pow, 2.0f, kInf, kInf},    {SF::Pow, kNaN, 2.0f, kNaN},
        {SF::Pow, 2.0f, kNaN, kNaN},      {SF::Pow, 2.0f, 10.0f, 1024.0f}, {SF::Pow, 4.0f, 0.5f, 2.0f},
    };
    for (ShaderMathWidth form : MathForms())
        for (const Case& c : cases) {
            const std::vector<float> out = RunLanes(form, c.f, {c.x}, {c.y});
            // Whole results of whole inputs are exact; others within the function's precision.
            const bool close = std::fabs(out[0] - c.want) <= std::fabs(c.want) * 0x1p-21f;
            EXPECT_TRUE(SameValue(out[0], c.want) || (close && c.want != 0 && !std::isinf(c.want)))
                << MathName(c.f) << "(" << c.x << ", " << c.y << ") = " << out[0] << ", wanted " << c.want
                << " (form " << (int)form << ")";
        }
}

// Every form gives the same bits (the machine code takes the same steps), lane by lane whatever its place in a
// run and its neighbours, in runs of every length, with the results written over the operands, and no lane past
// the run is written.
TEST(ShaderMath, FormsGiveTheSameBitsInRunsOfEveryLength) {
    std::mt19937 rng(7);
    std::vector<float> x, y;
    const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, kInf, -kInf, kNaN, FromBits(1), FromBits(0x807fffff), FLT_MAX,
                           -FLT_MAX, 128.0f, -126.0f, 88.7228394f, 0x1p36f, 0.5f, 2.0f, 3.0f};
    for (float e : edges)
        for (float f : edges) x.push_back(e), y.push_back(f);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; i++) x.push_back(FromBits(bits(rng))), y.push_back(FromBits(bits(rng)));
    std::uniform_real_distribution<float> small(-8.0f, 8.0f);
    for (int i = 0; i < 20000; i++) x.push_back(small(rng)), y.push_back(small(rng));
    // The ends of exp's and exp2's ranges, whose values are subnormal or next to the largest float (scaled by 2^n
    // in one rounding, by a scaling instruction or by two products), and 2 and 1/2 to the powers that give them.
    const std::pair<float, float> ends[] = {{-87.3365448f, -85.0f}, {86.5f, 88.7228394f}, {-126.0f, -123.0f}, {125.0f, 128.0f}};
    for (const auto& [lo, hi] : ends)
        for (int i = 0; i <= 4000; i++) {
            const float v = lo + (hi - lo) * (float)i / 4000.0f;
            x.push_back(v), y.push_back(small(rng));
            x.push_back(i % 2 ? 2.0f : 0.5f), y.push_back(i % 2 ? v : -v);
        }
    for (int fi = 0; fi <= (int)ShaderMathFunction::Cos; fi++) {
        const ShaderMathFunction f = (ShaderMathFunction)fi;
        const std::vector<float> plain = RunLanes(ShaderMathWidth::Plain, f, x, y);
        for (ShaderMathWidth form : MathForms()) {
            const std::vector<float> out = RunLanes(form, f, x, y);
            size_t bad = 0;
            for (size_t i = 0; i < x.size(); i++) bad += !SameValue(out[i], plain[i]);
            EXPECT_EQ(bad, 0u) << MathName(f) << ", form " << (int)form;
            // Runs of 0 .. 40 lanes from every start of the first edge cases, in place.
            for (int n = 0; n <= 40; n++)
                for (size_t at = 0; at + n + 1 <= 80; at += 7) {
                    std::vector<float> buf(x.begin() + at, x.begin() + at + n + 1);
                    const float guard = buf[n];
                    ShaderMathLanes(form, f, n, buf.data(), buf.data(), y.data() + at);
                    for (int k = 0; k < n; k++)
                        ASSERT_TRUE(SameValue(buf[k], plain[at + k])) << MathName(f) << " lane " << k << " of " << n;
                    ASSERT_TRUE(SameValue(buf[n], guard));
                }
        }
        // One value at a time too.
        for (size_t i = 0; i < 200; i++) {
            float one = 0;
            switch (f) {
            case ShaderMathFunction::Pow: one = ShaderPow(x[i], y[i]); break;
            case ShaderMathFunction::Exp: one = ShaderExp(x[i]); break;
            case ShaderMathFunction::Exp2: one = ShaderExp2(x[i]); break;
            case ShaderMathFunction::Log: one = ShaderLog(x[i]); break;
            case ShaderMathFunction::Log2: one = ShaderLog2(x[i]); break;
            case ShaderMathFunction::Sin: one = ShaderSin(x[i]); break;
            case ShaderMathFunction::Cos: one = ShaderCos(x[i]); break;
            }
            EXPECT_TRUE(SameValue(one, plain[i])) << MathName(f) << "(" << x[i] << ")";
        }
    }
}

} // namespace
