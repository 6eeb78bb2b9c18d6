// The transcendental functions of pixel programs (pow, exp, exp2, log, log2, sin, cos) over runs of lanes, to the
// precision of the graphics hardware such programs were written for (os/Render_ShaderMathSteps.h): the
// processor's widest vectors where it has them (sixteen lanes with AVX-512, eight with AVX2, chosen at run time),
// plain SSE vectors elsewhere. Every form takes the same steps, each rounded alike, so each gives the same bits,
// and so does the machine code the code generator makes of the same steps: the step-by-step run and the compiled
// code of a program get the same pixels wherever they run.
#pragma once
#include <cstdint>

namespace rdev {

enum class ShaderMathFunction { Pow, Exp, Exp2, Log, Log2, Sin, Cos };

// The forms there are: plain vectors (any processor), eight and sixteen lanes. ShaderMathBest is the widest this
// processor runs.
enum class ShaderMathWidth { Plain, Eight, Sixteen };
ShaderMathWidth ShaderMathBest();
// TESSARA_SHADER_LANES=8: the shaders keep to eight lanes on a processor with 512-bit registers (the narrower steps
// and code run and tested there as on a processor without them).
bool ShaderEightLanesAsked();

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
