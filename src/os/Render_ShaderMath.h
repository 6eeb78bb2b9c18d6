// The library functions of pixel programs (powf, expf, exp2f, logf, log2f, sinf, cosf) over runs of lanes: the
// processor's widest vectors where it has them (sixteen lanes with AVX-512, eight with AVX2 and FMA, chosen at run
// time), one lane at a time elsewhere and for what a vector does not fill. Every form follows the same steps as the
// C library's single-precision functions on processors with FMA (their tables, polynomials and fused multiply-adds,
// rounded alike), so that each gives that library's value bit for bit, at every width and on processors without
// FMA as well (where the library's own values differ in a few inputs): the step-by-step run and the compiled code
// of a program get the same pixels wherever they run.
#pragma once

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

} // namespace rdev
