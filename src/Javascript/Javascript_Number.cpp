// Number objects and the Number prototype: the constructor with its constants and the conversions of a number to
// text in a radix and in fixed-point, exponential and precision form.
#include "Javascript/Javascript_Library.h"
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {
// Implements the script-side Number: conversion by plain call, wrapper objects by construction,
// and prototype methods that turn the held real into text. The formatting methods take the real
// out of the receiver through one shared check, then convert their argument, check its range, and
// deal with NaN and infinity before any digits are made. Plain decimal text is left to
// JS_ToString, radix text to JS_NumberToRadixText and the other forms to snprintf. The prototype
// must be set up before the first wrapper is made, since new wrappers take it from
// JS_Prototypes.number.
constexpr uint32_t C = PROPERTY_CONFIGURABLE, W = PROPERTY_WRITABLE;

// The class name alone decides; a null object or null class name gives false, so ReceiverValue can
// pass on whatever JS_Self returns.
bool IsNumberObject(const QNObjectBase* o) { return o && o->className && std::strcmp(o->className, "Number") == 0; }

// The real a Number object holds; false (after the TypeError with the given text) for any other receiver.
bool ReceiverValue(CInstance* self, double* x, const char* message = "NoMessage") {
    QNObjectBase* o = JS_Self(self);
    QNValue* p = IsNumberObject(o) ? o->FindMember("[[PrimitiveValue]]") : nullptr;
    // An object whose internal member is missing or not a real is refused like a wrong receiver. x
    // is written only on success, so callers must return at once on false.
    if (!p || JS_Kind(*p) != VALUE_REAL) {
        JS_ThrowTypeError(message);
        return false;
    }
    *x = p->val;
    return true;
}

void SetNumberText(QNValue& out, double x) {
    QNValue v = QNValue_MakeReal(x);
    JS_ToString(&out, v);
}

// The argument as an integer, truncated; false when converting it threw.
bool IntegerArgument(const QNValue& v, int32_t* n) {
    double d = JS_ToInteger(v);
    *n = TruncToInt32(d);
    // After a throw n holds no usable number, so callers test this result before they look at n.
    return !JS_Unwinding;
}

void JS_Number_call(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1) return QNValue_SetReal(&out, 0);
    QNValue n = QNValue_MakeReal(0);
    // JS_NO_RESULT raises the TypeError here, any other code but JS_DONE returns with out
    // untouched, and only JS_DONE means that n holds the converted real.
    int r = JS_ToNumber(&n, args[0]);
    if (r == JS_NO_RESULT) JS_ThrowTypeError("Could not convert to a number");
    if (r != JS_DONE) return;
    QNValue_SetReal(&out, n.val);
}

void Number_toString(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    double x;
    if (!ReceiverValue(self, &x, "Cannot use Number.prototype.toString on an object which is not of type Number.")) return;
    // The radix is looked at only when there is exactly one argument and it is defined; otherwise
    // the text is decimal.
    if (argc != 1 || JS_Kind(args[0]) == VALUE_UNDEFINED) return SetNumberText(out, x);
    int32_t radix;
    if (!IntegerArgument(args[0], &radix)) return;
    if (radix == 10) return SetNumberText(out, x);
    if (radix < 2 || radix > 36) return JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
    if (std::isnan(x)) return (void)QNValue_SetString(&out, "NaN");
    if (std::isinf(x)) return SetNumberText(out, x);
    char text[1280];
    // NaN and the infinities have left by now, as they have no digits to divide out. For 255 in
    // radix 16 the remainders are 15 and 15, giving "ff".
    JS_NumberToRadixText(x, radix, text, sizeof text);
    QNValue_SetString(&out, text);
}

void Number_toLocaleString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    double x;
    if (ReceiverValue(self, &x)) SetNumberText(out, x);
}

void Number_valueOf(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    double x;
    if (ReceiverValue(self, &x)) QNValue_SetReal(&out, x);
}

void Number_toFixed(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    double x;
    if (!ReceiverValue(self, &x)) return;
    int32_t f = 0;
    if (argc > 0 && !IntegerArgument(args[0], &f)) return;
    // Zero digits is accepted and is also the default without an argument.
    if (f < 0 || f > 20) return JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    if (std::isnan(x)) return (void)QNValue_SetString(&out, "NaN");
    // Below this bound the integer part has at most 21 digits, so sign, point and 20 decimals come
    // to 43 characters and fit the buffer. The test also takes out both infinities.
    if (x >= 1e21 || x <= -1e21) return SetNumberText(out, x);
    char text[256];
    std::snprintf(text, sizeof text, "%.*f", f, x);
    QNValue_SetString(&out, text);
}

void Number_toExponential(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    double x;
    if (!ReceiverValue(self, &x)) return;
    // Stays at five fraction digits when the argument is absent or undefined; an explicit one
    // replaces it.
    int32_t p = 5;
    if (argc > 0 && JS_Kind(args[0]) != VALUE_UNDEFINED) {
        if (!IntegerArgument(args[0], &p)) return;
        if (p < 0 || p > 20) return JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
    }
    if (std::isnan(x)) return (void)QNValue_SetString(&out, "NaN");
    if (std::isinf(x)) return SetNumberText(out, x); // "Infinity", "-Infinity"
    char text[256];
    std::snprintf(text, sizeof text, "%.*e", p, x);
    QNValue_SetString(&out, text);
}

void Number_toPrecision(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    double x;
    if (!ReceiverValue(self, &x)) return;
    if (argc < 1 || JS_Kind(args[0]) == VALUE_UNDEFINED) {
        if (std::isnan(x)) return (void)QNValue_SetString(&out, "NaN");
        return SetNumberText(out, x);
    }
    int32_t p;
    if (!IntegerArgument(args[0], &p)) return;
    // Checked before NaN and infinity, so a precision of 0 throws whatever number the object
    // holds.
    if (p < 1 || p > 20) return JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
    if (std::isnan(x)) return (void)QNValue_SetString(&out, "NaN");
    if (std::isinf(x)) return SetNumberText(out, x);
    char text[256];
    std::snprintf(text, sizeof text, "%.*g", p, x);
    // For 5 with precision 3, %g gives "5", one character and no point, so the padding prints 3 -
    // 1 = 2 decimals and the text becomes "5.00".
    int length = (int)std::strlen(text);
    // A shorter text without a point is padded with fraction digits up to the precision.
    if (p > length && !std::strchr(text, '.')) std::snprintf(text, sizeof text, "%.*f", p - length, x);
    QNValue_SetString(&out, text);
}
} // namespace

QNObjectBase* JS_NewNumberObject(double x) {
    return JS_NewPrimitiveWrapper("Number", JS_Prototypes.number, QNValue_MakeReal(x));
}

void JS_Number_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    double x = 0;
    if (argc > 0) {
        QNValue n = QNValue_MakeReal(0);
        int r = JS_ToNumber(&n, args[0]);
        if (r == JS_NO_RESULT) JS_ThrowTypeError("Could not convert to a number");
        if (r != JS_DONE) return;
        x = n.val;
    }
    // The conversion that may fail is over, and out is freed only once the new object exists, so a
    // failed call leaves out as it was.
    QNObjectBase* o = JS_NewNumberObject(x);
    QNValue_Free(&out);
    out = JS_ObjectValue(o);
}

void JS_InitNumberPrototype() {
    QNObjectBase* proto = JS_NewPlainObject();
    GCContextHold hold(proto);
    proto->className = "Number";
    JS_Prototypes.number = proto;
    const struct {
        const char* name;
        TJSBuiltin f;
        int32_t length;
    } methods[] = {
        {"toString", Number_toString, 0},       {"toLocaleString", Number_toLocaleString, 0},
        {"valueOf", Number_valueOf, 0},         {"toFixed", Number_toFixed, 1},
        {"toExponential", Number_toExponential, 1}, {"toPrecision", Number_toPrecision, 1},
    };
    // Without the enumerable attribute the methods can be replaced and deleted but do not show up
    // in enumeration.
    for (const auto& m : methods) proto->AddObject(m.name, JS_MakeBuiltinFunction(m.f, m.length, false), W | C);
    // Together with the class name this lets the prototype itself pass ReceiverValue, as a Number
    // holding 0.
    proto->AddReal("[[PrimitiveValue]]", 0, 0);
    CScriptRef* ctor = JS_MakeBuiltinFunction(JS_Number_call, 0, false);
    GCContextHold holdCtor(ctor);
    // Construction has its own entry point: a plain call returns a real, while this one returns a
    // wrapper object.
    ctor->nativeConstruct = reinterpret_cast<void*>(&JS_Number_construct);
    ctor->slots[0] = JS_ObjectValue(proto, W | C);
    proto->AddObject("constructor", ctor, 0);
    ctor->AddReal("MAX_VALUE", DBL_MAX, 0);
    // The smallest positive subnormal is used, which is below DBL_MIN, the smallest normal double.
    ctor->AddReal("MIN_VALUE", std::numeric_limits<double>::denorm_min(), 0);
    ctor->AddReal("NaN", JS_NaN(), 0);
    ctor->AddReal("NEGATIVE_INFINITY", -HUGE_VAL, 0);
    ctor->AddReal("POSITIVE_INFINITY", HUGE_VAL, 0);
    JS_Constructors.number = ctor;
}
