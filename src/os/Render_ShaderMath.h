// The library functions of pixel programs (powf, expf, exp2f, logf, log2f, sinf, cosf) over runs of lanes: the
// processor's widest vectors where it has them (sixteen lanes with AVX-512, eight with AVX2 and FMA, chosen at run
// time), one lane at a time elsewhere and for what a vector does not fill. Every form follows the same steps as the
// C library's single-precision functions on processors with FMA (their tables, polynomials and fused multiply-adds,
// rounded alike), so that each gives that library's value bit for bit, at every width and on processors without
// FMA as well (where the library's own values differ in a few inputs): the step-by-step run and the compiled code
// of a program get the same pixels wherever they run.
#pragma once
#include <cstdint>

namespace rdev {

enum class ShaderMathFunction { Pow, Exp, Exp2, Log, Log2, Sin, Cos };

// The forms there are: one lane at a time without the processor's fused multiply-add (as processors without it
// run it) and with it, eight and sixteen lanes. ShaderMathBest is the widest this processor runs.
enum class ShaderMathWidth { Plain, One, Eight, Sixteen };
ShaderMathWidth ShaderMathBest();

// One value.
float ShaderPow(float x, float y);
float ShaderExp(float x);
float ShaderExp2(float x);
float ShaderLog(float x);
float ShaderLog2(float x);
float ShaderSin(float x);
float ShaderCos(float x);

// out[i] = f(x[i]) (pow: f(x[i], y[i])) for i < n (any n >= 0; out may be x or y), in the best form, or in the one
// given (a form this processor runs).
void ShaderMathLanes(ShaderMathFunction f, int n, float* out, const float* x, const float* y = nullptr);
void ShaderMathLanes(ShaderMathWidth form, ShaderMathFunction f, int n, float* out, const float* x,
                     const float* y = nullptr);

// A form's run of lanes for f, to call without choosing again: run(n, out, x, y), y read by pow only.
using ShaderMathRun = void (*)(int n, float* out, const float* x, const float* y);
ShaderMathRun ShaderMathRunOf(ShaderMathFunction f, ShaderMathWidth form = ShaderMathBest());

// The tables and coefficients of the steps pow and exp take (for machine code that follows the same steps):
// 1/c, log2(c) of log2's sixteen pieces, 2^(k/32) as the bits of doubles (k/32 taken off the exponent field), the
// polynomials of pow's log2 (five terms) and of 2^r for pow and for exp (three each), 32/ln 2, and the shifts that
// leave a double's whole number of 32nds (of ones) in its low bits.
struct ShaderMathSteps {
    const double *invC, *logC;
    const uint64_t* exp2;
    const double *powLog, *exp2Poly, *expPoly;
    double invLn2x32, shift32, shift;
};
const ShaderMathSteps& ShaderMathStepsOf();

} // namespace rdev
