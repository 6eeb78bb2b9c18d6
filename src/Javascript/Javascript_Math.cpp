// The Math object: its constants and functions over reals, with the special cases of pow, the rounding through
// a 32-bit integer and the random numbers of the runtime library's generator.
#include "Javascript/Javascript_Library.h"
#include <cmath>
#include <cstdlib>

namespace {
// Argument k as a real: NaN when missing; false (after the TypeError) when it has no number.
bool Number(int argc, QNValue* args, int k, double* out) {
    if (k >= argc) {
        *out = JS_NaN();
        return true;
    }
    QNValue n = QNValue_MakeReal(0);
    int r = JS_ToNumber(&n, args[k]);
    *out = JS_Kind(n) == VALUE_REAL ? n.val : JS_NaN();
    QNValue_Free(&n);
    if (r == JS_NO_RESULT) JS_ThrowTypeError("NoMessage");
    return r == JS_DONE;
}

template <double (*F)(double)> void Unary(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    double x;
    if (argc < 1) return QNValue_SetReal(&out, JS_NaN());
    if (Number(argc, args, 0, &x)) QNValue_SetReal(&out, F(x));
}
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Round(double x) {
    double r = std::nearbyint(x); // ties to even in the default rounding mode
    return (double)TruncToInt32(r);
}

// Signs are read from the sign bit, so -0 counts as negative.
bool JS_IsNonNegative(double x) { return !std::signbit(x); }
bool OddInteger(double y) { return std::isfinite(y) && std::floor(y) == y && std::fmod(y, 2.0) != 0; }
} // namespace

double JS_Pow(double x, double y) {
    if (std::isnan(y)) return JS_NaN();
    if (y == 0) return 1;
    if (std::isnan(x)) return JS_NaN();
    if (std::isinf(y)) {
        double a = std::fabs(x);
        if (a == 1) return JS_NaN();
        if (a > 1) return y > 0 ? HUGE_VAL : 0.0;
        return y > 0 ? 0.0 : HUGE_VAL;
    }
    if (std::isinf(x)) {
        if (JS_IsNonNegative(x)) return y > 0 ? HUGE_VAL : 0.0;
        if (y > 0) return OddInteger(y) ? -HUGE_VAL : HUGE_VAL;
        return OddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0) {
        if (JS_IsNonNegative(x)) return y > 0 ? 0.0 : HUGE_VAL;
        if (y > 0) return OddInteger(y) ? -0.0 : 0.0;
        return OddInteger(y) ? -HUGE_VAL : HUGE_VAL;
    }
    if (x < 0 && std::floor(y) != y) return JS_NaN();
    return std::pow(x, y);
}

namespace {
void Math_atan2(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    double y, x;
    if (argc < 2) return QNValue_SetReal(&out, JS_NaN());
    if (Number(argc, args, 0, &y) && Number(argc, args, 1, &x)) QNValue_SetReal(&out, std::atan2(y, x));
}

void Math_pow(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    double x, y;
    if (argc < 2) return QNValue_SetReal(&out, JS_NaN());
    if (Number(argc, args, 1, &y) && Number(argc, args, 0, &x)) QNValue_SetReal(&out, JS_Pow(x, y));
}

template <bool Max> void Extreme(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    double result = Max ? -HUGE_VAL : HUGE_VAL;
    for (int k = 0; k < argc; ++k) {
        double v;
        if (!Number(argc, args, k, &v)) return;
        // Once NaN, the result stays NaN, but every later argument is still converted (its conversion may throw).
        if (!std::isnan(result) && (std::isnan(v) || (Max ? v > result : v < result))) result = v;
    }
    QNValue_SetReal(&out, result);
}

void Math_random(QNValue& out, CInstance*, CInstance*, int, QNValue*) {
    // The generator's values run from 0 to 32767; dividing by 32768 keeps the result below 1.
    QNValue_SetReal(&out, (double)(std::rand() & 0x7FFF) / 32768.0);
}
} // namespace

void JS_InitMath(QNObjectBase* global) {
    QNObjectBase* m = JS_NewPlainObject();
    m->className = "Math";
    GCContextStack_Push(m);
    const struct {
        const char* name;
        double value;
    } constants[] = {{"E", 2.718281828459045},     {"LN10", 2.302585092994046},  {"LN2", 0.6931471805599453},
                     {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
                     {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951}};
    for (const auto& c : constants) m->AddReal(c.name, c.value, 0);
    const struct {
        const char* name;
        TJSBuiltin f;
    } functions[] = {
        {"abs", Unary<Abs>},   {"acos", Unary<Acos>},   {"asin", Unary<Asin>},  {"atan", Unary<Atan>},
        {"atan2", Math_atan2}, {"ceil", Unary<Ceil>},   {"cos", Unary<Cos>},    {"exp", Unary<Exp>},
        {"floor", Unary<Floor>}, {"log", Unary<Log>},   {"max", Extreme<true>}, {"min", Extreme<false>},
        {"pow", Math_pow},     {"random", Math_random}, {"round", Unary<Round>}, {"sin", Unary<Sin>},
        {"sqrt", Unary<Sqrt>}, {"tan", Unary<Tan>},
    };
    for (const auto& f : functions) m->AddObject(f.name, JS_MakeBuiltinFunction(f.f, 0, false), 0);
    GCContextStack_Pop();
    GCContextStack_Push(global);
    global->AddObject("Math", m, 0);
    GCContextStack_Pop();
}
