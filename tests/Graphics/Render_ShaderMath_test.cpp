// The library functions of pixel programs (pow, exp, exp2, log, log2, sin, cos over runs of lanes) give the C library's
// single-precision values bit for bit, in every form this processor runs (one lane without and with FMA, eight
// and sixteen lanes), on grids of the values shaders meet (texel values k/255 to the powers of gamma curves,
// whole powers, the inputs each function takes apart: zeros, negative and subnormal bases, infinities, NaN,
// results that overflow or underflow), on samples of every bit pattern, and whatever a lane's neighbours are.
// With TESSARA_SHADER_MATH_SWEEP=1 the one-operand functions, and pow to the powers 2, 3 and 4, are checked over
// all 2^32 inputs.
#include "os/Render_ShaderMath.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace rdev;

namespace {

std::vector<ShaderMathWidth> MathForms() {
    std::vector<ShaderMathWidth> forms = {ShaderMathWidth::Plain};
    for (ShaderMathWidth f : {ShaderMathWidth::One, ShaderMathWidth::Eight, ShaderMathWidth::Sixteen})
        if ((int)f <= (int)ShaderMathBest()) forms.push_back(f);
    return forms;
}
const char* MathFormName(ShaderMathWidth f) {
    switch (f) {
    case ShaderMathWidth::Plain: return "one lane, no FMA";
    case ShaderMathWidth::One: return "one lane";
    case ShaderMathWidth::Eight: return "eight lanes";
    default: return "sixteen lanes";
    }
}
const char* MathName(ShaderMathFunction f) {
    static const char* names[] = {"pow", "exp", "exp2", "log", "log2", "sin", "cos"};
    return names[(int)f];
}

// The library's own value. On a processor without FMA the library takes other steps, whose values differ in a
// few inputs: the shaders' functions keep the ones it gives with FMA (the test below pins them), so the library
// is the reference only where it has FMA.
float LibraryValue(ShaderMathFunction f, float x, float y) {
    switch (f) {
    case ShaderMathFunction::Pow: return powf(x, y);
    case ShaderMathFunction::Exp: return expf(x);
    case ShaderMathFunction::Exp2: return exp2f(x);
    case ShaderMathFunction::Log: return logf(x);
    case ShaderMathFunction::Log2: return log2f(x);
    case ShaderMathFunction::Sin: return sinf(x);
    default: return cosf(x);
    }
}
bool LibraryIsFused() { return ShaderMathBest() != ShaderMathWidth::Plain; }

bool SameValue(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

float FromBits(uint32_t u) { return std::bit_cast<float>(u); }

// The inputs every function takes apart, and their neighbours.
std::vector<float> EdgeValues() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 3.0f, -3.0f, 10.0f, -10.0f,
                            inf, -inf, std::numeric_limits<float>::quiet_NaN(), FromBits(0x7fa00000), FromBits(0xffc00001),
                            FromBits(1), FromBits(0x80000001), FromBits(0x007fffff), FromBits(0x807fffff),
                            FromBits(0x00800000), FromBits(0x80800000), FLT_MAX, -FLT_MAX, 88.0f, 88.72f, 89.0f,
                            -87.0f, -103.0f, -103.5f, -104.0f, -149.0f, -149.5f, -150.0f, -151.0f, 126.0f, 127.0f,
                            127.99f, 128.0f, 0x1p-30f, -0x1p-30f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f),
                            0x1.6p-1f, 0x1.6p0f, 1e-10f, 1e10f, 0.9999f, 1.0001f, 0x1p-12f, -0x1p-12f, 0.75f,
                            -0.75f, 0.7853982f, 120.0f, -120.0f, 1e5f, -3e7f, 0x1p100f};
    const size_t n = v.size();
    for (size_t i = 0; i < n; i++) {
        if (std::isnan(v[i])) continue;
        v.push_back(std::nextafter(v[i], inf));
        v.push_back(std::nextafter(v[i], -inf));
    }
    return v;
}

// The lanes where the form differs from the library; the first few are described in `shown`.
int64_t Mismatches(ShaderMathWidth form, ShaderMathFunction f, const std::vector<float>& x, const std::vector<float>& y,
                   std::string* shown) {
    std::vector<float> out(x.size());
    ShaderMathLanes(form, f, (int)x.size(), out.data(), x.data(), y.empty() ? nullptr : y.data());
    int64_t bad = 0;
    for (size_t i = 0; i < x.size(); i++) {
        const float yi = y.empty() ? 0.0f : y[i];
        const float want = LibraryValue(f, x[i], yi);
        if (SameValue(out[i], want)) continue;
        if (++bad <= 4) {
            char line[160];
            std::snprintf(line, sizeof line, "%s(%a, %a): %a, the library %a; ", MathName(f), x[i], yi, out[i], want);
            *shown += line;
        }
    }
    return bad;
}

void ExpectLibraryValues(ShaderMathFunction f, const std::vector<float>& x, const std::vector<float>& y) {
    for (ShaderMathWidth form : MathForms()) {
        std::string shown;
        EXPECT_EQ(Mismatches(form, f, x, y, &shown), 0) << MathFormName(form) << ", " << x.size() << " inputs: " << shown;
    }
}

TEST(ShaderMath, PowGivesTheLibraryValueOnGridsAndSamples) {
    if (!LibraryIsFused()) GTEST_SKIP() << "the library has no FMA here: its values differ in a few inputs";
    const std::vector<float> edges = EdgeValues();
    std::vector<float> exponents = {2.4f, 1.0f / 2.2f, 2.2f, 1.0f / 2.4f, 3.0f, 0.5f, 1.0f / 3.0f, 1.5f, 0.25f, -0.5f,
                                    -2.4f, 5.5f, 100.0f, -100.0f, 1000.0f, 65536.0f, -65537.0f, 16777217.0f};
    for (int k = -10; k <= 40; k++) exponents.push_back((float)k);
    exponents.insert(exponents.end(), edges.begin(), edges.end());
    std::vector<float> x, y;
    auto add = [&](float a, float b) {
        x.push_back(a);
        y.push_back(b);
    };
    // Texel values and the edges to every exponent.
    for (float e : exponents) {
        for (int k = 0; k <= 255; k++) add((float)k / 255.0f, e);
        for (float b : edges) add(b, e);
    }
    ExpectLibraryValues(ShaderMathFunction::Pow, x, y);
    // Every 1021st float of 0 .. 1 to the gamma curves' powers.
    x.clear();
    y.clear();
    for (float e : {2.4f, 1.0f / 2.2f, 3.0f, 0.5f, 2.2f})
        for (uint32_t u = 0; u <= 0x3f800000; u += 1021) add(FromBits(u), e);
    ExpectLibraryValues(ShaderMathFunction::Pow, x, y);
    // Random bit patterns, and random bases of 0 .. 4 to random powers of -40 .. 40 (an odd count: a group left over).
    std::mt19937 rng(20261216);
    x.clear();
    y.clear();
    for (int i = 0; i < 300001; i++) add(FromBits(rng()), FromBits(rng()));
    std::uniform_real_distribution<float> base(0.0f, 4.0f), power(-40.0f, 40.0f);
    for (int i = 0; i < 300001; i++) add(base(rng), power(rng));
    ExpectLibraryValues(ShaderMathFunction::Pow, x, y);
}

// Every stride-th bit pattern from `from` (all of them with stride 1), in parts run side by side.
int64_t SweepMismatches(ShaderMathWidth form, ShaderMathFunction f, uint64_t from, uint64_t to, uint64_t stride,
                        std::string* shown) {
    const unsigned parts = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<int64_t> bad(parts, 0);
    std::vector<std::string> text(parts);
    std::vector<std::thread> threads;
    const uint64_t count = (to - from + stride - 1) / stride;
    for (unsigned p = 0; p < parts; p++)
        threads.emplace_back([&, p] {
            const uint64_t first = count * p / parts, last = count * (p + 1) / parts;
            std::vector<float> x;
            for (uint64_t k = first; k < last;) {
                x.clear();
                for (; k < last && x.size() < (1u << 16); k++) x.push_back(FromBits((uint32_t)(from + k * stride)));
                bad[p] += Mismatches(form, f, x, {}, &text[p]);
            }
        });
    int64_t total = 0;
    for (unsigned p = 0; p < parts; p++) {
        threads[p].join();
        total += bad[p];
        *shown += text[p];
    }
    return total;
}

TEST(ShaderMath, OneOperandFunctionsGiveTheLibraryValue) {
    if (!LibraryIsFused()) GTEST_SKIP() << "the library has no FMA here: its values differ in a few inputs";
    const bool sweep = std::getenv("TESSARA_SHADER_MATH_SWEEP") && std::string(std::getenv("TESSARA_SHADER_MATH_SWEEP")) == "1";
    const std::vector<float> edges = EdgeValues();
    for (ShaderMathFunction f : {ShaderMathFunction::Exp, ShaderMathFunction::Exp2, ShaderMathFunction::Log,
                                 ShaderMathFunction::Log2, ShaderMathFunction::Sin, ShaderMathFunction::Cos}) {
        ExpectLibraryValues(f, edges, {});
        for (ShaderMathWidth form : MathForms()) {
            std::string shown;
            // Every 6151st pattern, then every third float near 1 (where the logarithms' paths meet) and every
            // 7th of the exponentials' ends (-104 .. -85 and 85 .. 129) and where sin and cos change paths
            // (2^-12, 0.75, 120).
            int64_t bad = SweepMismatches(form, f, 0, 1ull << 32, sweep ? 1 : 6151, &shown);
            bad += SweepMismatches(form, f, 0x3f700000, 0x3f880000, sweep ? 1 : 3, &shown);
            bad += SweepMismatches(form, f, 0xc2aa0000, 0xc2d00000, sweep ? 1 : 7, &shown);
            bad += SweepMismatches(form, f, 0x42aa0000, 0x43020000, sweep ? 1 : 7, &shown);
            bad += SweepMismatches(form, f, 0x39700000, 0x39900000, sweep ? 1 : 7, &shown);
            bad += SweepMismatches(form, f, 0xbf300000, 0xbf500000, sweep ? 1 : 7, &shown);
            EXPECT_EQ(bad, 0) << MathName(f) << ", " << MathFormName(form) << ": " << shown;
        }
    }
}

// Every run of lanes to the power 2, 3 or 4 (a quick way of its own where it rounds as the library does): every
// 4099th float, every float near 1 and near where results leave the normal floats, and the floats whose power lies
// nearest a rounding boundary in the sample; all 2^32 with TESSARA_SHADER_MATH_SWEEP=1.
TEST(ShaderMath, WholePowersGiveTheLibraryValue) {
    if (!LibraryIsFused()) GTEST_SKIP() << "the library has no FMA here: its values differ in a few inputs";
    const bool sweep = std::getenv("TESSARA_SHADER_MATH_SWEEP") && std::string(std::getenv("TESSARA_SHADER_MATH_SWEEP")) == "1";
    for (const float power : {2.0f, 3.0f, 4.0f}) {
        const std::vector<float> edges = EdgeValues();
        ExpectLibraryValues(ShaderMathFunction::Pow, edges, std::vector<float>(edges.size(), power));
        // Ranges of bit patterns, in parts run side by side; each part's lanes all to the power.
        auto range = [&](ShaderMathWidth form, uint64_t from, uint64_t to, uint64_t stride, std::string* shown) {
            const unsigned parts = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
            std::vector<int64_t> bad(parts, 0);
            std::vector<std::string> text(parts);
            std::vector<std::thread> threads;
            const uint64_t count = (to - from + stride - 1) / stride;
            for (unsigned p = 0; p < parts; p++)
                threads.emplace_back([&, p] {
                    const uint64_t first = count * p / parts, last = count * (p + 1) / parts;
                    std::vector<float> x, y;
                    for (uint64_t k = first; k < last;) {
                        x.clear();
                        for (; k < last && x.size() < (1u << 16); k++) x.push_back(FromBits((uint32_t)(from + k * stride)));
                        y.assign(x.size(), power);
                        bad[p] += Mismatches(form, ShaderMathFunction::Pow, x, y, &text[p]);
                    }
                });
            int64_t total = 0;
            for (unsigned p = 0; p < parts; p++) {
                threads[p].join();
                total += bad[p];
                *shown += text[p];
            }
            return total;
        };
        // Bases whose power's double lies within 2^-30 of it from a rounding boundary: the quick way's margin.
        std::vector<float> near;
        for (uint32_t u = 0x3f000000; u < 0x3f800000 && near.size() < 4000; u += 7) {
            const double x = FromBits(u), p = power == 2.0f ? x * x : power == 3.0f ? x * x * x : (x * x) * (x * x);
            const float f = (float)p;
            const double half = std::ldexp(1.0, std::ilogb(f) - 24), off = p - (double)f;
            if (std::fabs(std::fabs(off) - half) < std::ldexp(std::fabs(p), -30)) near.push_back(FromBits(u));
        }
        ExpectLibraryValues(ShaderMathFunction::Pow, near, std::vector<float>(near.size(), power));
        for (ShaderMathWidth form : MathForms()) {
            if (form == ShaderMathWidth::Plain && sweep) continue; // one lane at a time takes no quick way
            std::string shown;
            int64_t bad = range(form, 0, 1ull << 32, sweep ? 1 : 4099, &shown);
            bad += range(form, 0x3f700000, 0x3f880000, sweep ? 1 : 5, &shown);
            bad += range(form, 0x1f000000, 0x21000000, sweep ? 1 : 97, &shown);
            bad += range(form, 0x5e000000, 0x60000000, sweep ? 1 : 97, &shown);
            EXPECT_EQ(bad, 0) << "power " << power << ", " << MathFormName(form) << ": " << shown << near.size();
        }
    }
}

// Values the library gives with FMA and differently without it: every form keeps them, on every processor.
TEST(ShaderMath, KeepsTheFusedValuesOnEveryProcessor) {
    struct Case {
        ShaderMathFunction f;
        float x, y, want;
    };
    const Case cases[] = {
        {ShaderMathFunction::Exp, 0x1.04845ep+5f, 0, 0x1.f93e38p+46f},
        {ShaderMathFunction::Exp, -0x1.f8cbb2p+5f, 0, 0x1.f45326p-92f},
        {ShaderMathFunction::Pow, 0x1.288bdcp-8f, 2.4f, 0x1.3d294p-19f},
        {ShaderMathFunction::Pow, 0x1.213a4cp-5f, 2.4f, 0x1.571d7p-12f},
        {ShaderMathFunction::Pow, 0x1.a1e078p-57f, 1.0f / 2.2f, 0x1.54ac48p-26f},
        {ShaderMathFunction::Pow, 0x1.137bccp-81f, 1.0f / 2.2f, 0x1.2c3aaep-37f},
        {ShaderMathFunction::Sin, 0x1.ab6152p+5f, 0, -0x1.fa1152p-7f},
        {ShaderMathFunction::Sin, 0x1.52e6cp+6f, 0, 0x1.8f6114p-4f},
        {ShaderMathFunction::Cos, 0x1.1475b6p+4f, 0, -0x1.69eeep-16f},
        {ShaderMathFunction::Cos, 0x1.1475bcp+4f, 0, -0x1.09eeep-16f},
    };
    for (const Case& c : cases)
        for (ShaderMathWidth form : MathForms()) {
            float x[3] = {1.0f, c.x, 2.0f}, y[3] = {1.0f, c.y, 2.0f}, out[3] = {};
            ShaderMathLanes(form, c.f, 3, out, x, y);
            EXPECT_EQ(std::bit_cast<uint32_t>(out[1]), std::bit_cast<uint32_t>(c.want))
                << MathName(c.f) << "(" << c.x << ", " << c.y << "), " << MathFormName(form);
        }
}

// A lane's value is its own whatever its place in the run and its neighbours (lanes taken apart among ordinary
// ones, runs of every length, the results written over the operands), and no lane past the run is written.
TEST(ShaderMath, LanesAreWorkedOutAloneInRunsOfEveryLength) {
    const std::vector<float> edges = EdgeValues();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ordinary(0.01f, 3.0f);
    for (ShaderMathWidth form : MathForms())
        for (ShaderMathFunction f : {ShaderMathFunction::Pow, ShaderMathFunction::Exp, ShaderMathFunction::Exp2,
                                     ShaderMathFunction::Log, ShaderMathFunction::Log2, ShaderMathFunction::Sin,
                                     ShaderMathFunction::Cos})
            for (int n = 0; n <= 37; n++) {
                std::vector<float> x(n + 4, 12345.0f), y(n + 4, 12345.0f);
                for (int i = 0; i < n; i++) {
                    x[i] = (i % 3 == 1) ? edges[rng() % edges.size()] : ordinary(rng);
                    y[i] = (i % 5 == 2) ? edges[rng() % edges.size()] : ordinary(rng);
                }
                std::vector<float> want(n);
                for (int i = 0; i < n; i++) {
                    const float single[1] = {x[i]}, other[1] = {y[i]};
                    float one[1];
                    ShaderMathLanes(ShaderMathWidth::Plain, f, 1, one, single, other);
                    want[i] = one[0];
                }
                ShaderMathLanes(form, f, n, x.data(), x.data(), y.data());
                for (int i = 0; i < n; i++)
                    ASSERT_TRUE(SameValue(x[i], want[i])) << MathName(f) << ", " << MathFormName(form) << ", lane " << i << " of " << n;
                for (int i = n; i < n + 4; i++) ASSERT_EQ(x[i], 12345.0f) << "lane " << i << " past " << n;
            }
}

} // namespace
