// Conversions between the engine's value kinds and the script types, typeof, the number conversions with the
// text grammar of numbers, and the equality and relational comparisons.
#include "Base/Base_Console.h"
#include "Code/VM_Error.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "Javascript/Javascript_Text.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Turns the runtime's tagged cells into the primitive, text, number, Boolean or object that a
// script operation needs, and builds equality, ordering, typeof and the numeric globals on top. An
// object is first reduced by F_JS_ToPrimitive, which runs its own script methods through
// JS_Object_DefaultValue; the text and number conversions then call themselves on the primitive.
// Conversions that can fail return JS_DONE, JS_THROWN when script threw, or JS_NO_RESULT when
// nothing came out, and the operators here turn JS_NO_RESULT into a TypeError. JS_GlobalNaN is the
// cell JS_ToNumber assigns for undefined.
QNValue JS_GlobalNaN = QNValue_MakeReal(0.0);

// Tests the bits instead of the value: infinities and NaNs are the doubles whose 11 exponent bits,
// above the 52 mantissa bits, are all ones. For 1.0 the field is 0x3FF, so the answer is false.
bool JS_IsInfOrNaN(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

namespace {
// A temporary cell released on every path out of its scope.
struct Temp {
    // Starting as unset lets a function return before the cell was filled; the destructor then
    // still has a valid cell to free.
    QNValue v = QNValue_MakeUnset();
    Temp() = default;
    // A copy would hold the same reference and free it a second time.
    Temp(const Temp&) = delete;
    ~Temp() { QNValue_Free(&v); }
};

// Overwrites the cell without releasing it, so the caller must have freed the old contents first,
// as JS_ToString does on entry.
void SetText(QNValue* out, const char* text) {
    *out = QNValue_MakeUndefined();
    QNValue_MakeString(out, text);
}

bool NumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; }
// Expects a number kind: whatever is not a 32-bit or 64-bit integer is read straight from the
// double field. A 64-bit integer beyond 2^53 is rounded to a double.
double RealOfNumber(const QNValue& v) {
    switch (JS_Kind(v)) {
    case VALUE_INT32: return (double)v.v32;
    case VALUE_INT64: return (double)v.v64;
    default: return v.val;
    }
}
} // namespace

// Builds the object that stands for a primitive when a property or method of it is used; the
// primitive itself is kept in an internal property.
QNObjectBase* JS_NewPrimitiveWrapper(const char* className, QNObjectBase* prototype, const QNValue& primitive) {
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = prototype;
    o->className = className;
    // Nothing refers to the new object yet, so it stays on the collector's context stack while the
    // property is added. The push and the pop must stay paired.
    GCContextStack_Push(o);
    o->AddValue("[[PrimitiveValue]]", &primitive, 0);
    GCContextStack_Pop();
    return o;
}

// ---------------------------------------------------------------------------------------------------------
// ToPrimitive, ToString, ToBoolean, ToObject

int F_JS_ToPrimitive(QNValue* out, const QNValue& v, int hint) {
    if (JS_IsPrimitive(v)) {
        // The copy is made before out is freed, so out may be the very cell that v refers to.
        QNValue copy = QNValue_MakeUndefined();
        QNValue_Copy(&copy, &v);
        QNValue_Free(out);
        *out = copy;
        return JS_DONE;
    }
    if (JS_Kind(v) == VALUE_OBJECT) {
        if (!v.obj) { // an object value holding nothing reads as null
            QNValue_Reset(out, VALUE_NULL);
            return JS_DONE;
        }
        // From here script may run, so the caller has to be ready for JS_THROWN as well as
        // JS_NO_RESULT.
        return JS_Object_DefaultValue(v.obj, out, hint);
    }
    VM_Error("unhandled type for F_JS_ToPrimitive (%d)", (int)JS_Kind(v));
    return JS_NO_RESULT;
}

// Tries the object's two conversion methods in turn and takes the first primitive result. A method
// that is not callable, or that returns an object, passes the turn to the other one; an exception
// ends the search at once. When neither gives a primitive the answer is JS_NO_RESULT and out is
// left as it was.
int JS_Object_DefaultValue(QNObjectBase* obj, QNValue* out, int hint) {
    const char* order[2] = {"valueOf", "toString"};
    // Hint 1 asks for toString first, and hints 0, 7 and 10 for valueOf first. With another hint
    // the class decides: a Date starts with toString, other objects with valueOf.
    bool stringFirst = hint == 1 || (hint != 0 && hint != 7 && hint != 10 && obj->className &&
                                     std::strcmp(obj->className, "Date") == 0);
    if (stringFirst) std::swap(order[0], order[1]);
    for (int k = 0; k < 2; ++k) {
        Temp held;
        JS_Object_GetOwned(obj, &held.v, order[k]);
        const QNValue& m = held.v;
        if (!JS_IsCallable(m)) {
            if (k == 1) return JS_NO_RESULT;
            continue;
        }
        Temp r;
        r.v = QNValue_MakeUndefined();
        if (JS_CallFunction(obj, &r.v, m.obj, 0, nullptr) == JS_THROWN) return JS_THROWN;
        if (JS_IsPrimitive(r.v)) {
            // The result's reference moves into out. Resetting r.v afterwards keeps the destructor
            // of Temp from freeing what out now owns.
            QNValue_Free(out);
            *out = r.v;
            r.v = QNValue_MakeUndefined();
            return JS_DONE;
        }
    }
    return JS_NO_RESULT;
}

// Frees out before looking at v, so the two must be different cells. If an object's conversion
// fails, out stays unset and the status is handed back.
int JS_ToString(QNValue* out, const QNValue& v) {
    QNValue_Free(out);
    *out = QNValue_MakeUnset();
    switch (JS_Kind(v)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: {
        double d = RealOfNumber(v);
        char buffer[64];
        // The special values are spelled out before JS_NumberToText is reached. The zero test also
        // matches negative zero, which therefore prints as "0" without a sign.
        if (std::isnan(d)) SetText(out, "NaN");
        else if (std::isinf(d)) SetText(out, d > 0 ? "Infinity" : "-Infinity");
        else if (d == 0) SetText(out, "0");
        else {
            JS_NumberToText(d, buffer, sizeof buffer);
            SetText(out, buffer);
        }
        return JS_DONE;
    }
    case VALUE_STRING:
        *out = QNValue_MakeUndefined();
        QNValue_Copy(out, &v);
        return JS_DONE;
    case VALUE_UNDEFINED: SetText(out, "undefined"); return JS_DONE;
    case VALUE_NULL: SetText(out, "null"); return JS_DONE;
    case VALUE_BOOL: SetText(out, v.val == 0.0 ? "false" : "true"); return JS_DONE;
    case VALUE_OBJECT: {
        Temp p;
        // Hint 1 makes toString run before valueOf. The result is a primitive, so the call below
        // goes no deeper than one level.
        int r = F_JS_ToPrimitive(&p.v, v, 1);
        if (r != JS_DONE) return r;
        return JS_ToString(out, p.v);
    }
    default:
        SetText(out, "[[unknown]]");
        return JS_DONE;
    }
}

// Runs no script. Zero, NaN, empty text, undefined and null are false; an object is true whatever
// it wraps, and so is the text "0", because only its first byte is looked at.
bool JS_ToBoolean(const QNValue& v) {
    switch (JS_Kind(v)) {
    case VALUE_REAL: return !(v.val == 0 || std::isnan(v.val));
    case VALUE_INT32: return v.v32 != 0;
    case VALUE_INT64: return v.v64 != 0;
    case VALUE_STRING: {
        const char* t = QNValue_GetCString(&v);
        return t && *t;
    }
    case VALUE_OBJECT: return true;
    case VALUE_BOOL: return v.val != 0.0;
    case VALUE_UNDEFINED: case VALUE_NULL: return false;
    default:
        VM_Error("unhandled type (%d) for JS_ToBoolean", (int)JS_Kind(v));
        return false;
    }
}

// Wraps a primitive in an object of its class; undefined and null have none and give JS_NO_RESULT,
// which kxl::Get and kxl::CallMethod turn into a TypeError.
int F_JS_ToObject(QNValue* out, const QNValue& v) {
    switch (JS_Kind(v)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: {
        // The number is read and the wrapper made before out is released, so a number may be
        // converted in place.
        QNObjectBase* o = JS_NewNumberObject(RealOfNumber(v));
        QNValue_Free(out);
        *out = JS_ObjectValue(o);
        return JS_DONE;
    }
    case VALUE_STRING: {
        // The constructor writes to a separate cell, so out keeps its old contents until the
        // wrapper exists.
        QNValue made = QNValue_MakeUndefined();
        JS_String_construct(made, nullptr, nullptr, 1, const_cast<QNValue*>(&v));
        QNValue_Free(out);
        *out = made;
        return JS_DONE;
    }
    case VALUE_BOOL: {
        QNObjectBase* o = JS_NewBooleanObject(JS_ToBoolean(v));
        QNValue_Free(out);
        *out = JS_ObjectValue(o);
        return JS_DONE;
    }
    case VALUE_OBJECT:
        // Here out is released before the copy, so an object must not be converted into its own
        // cell.
        QNValue_Free(out);
        QNValue_Copy(out, &v);
        return JS_DONE;
    case VALUE_UNDEFINED: case VALUE_NULL:
        return JS_NO_RESULT;
    default:
        VM_Error("unhandled type (%d) for F_JS_ToObject", (int)JS_Kind(v));
        return JS_NO_RESULT;
    }
}

// Switches on the raw kind, without the masking that JS_Kind applies, and then leaves the listed
// kinds to F_JS_ToObject.
int JS_ToObjectForConstructor(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    const QNValue& v = JS_Arg(argc, args, 0);
    switch (v.kind) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_STRING: case VALUE_BOOL: case VALUE_OBJECT:
        return F_JS_ToObject(&out, v);
    case VALUE_UNDEFINED: case VALUE_NULL:
        return JS_NO_RESULT;
    default:
        VM_Error("Calling ToObject on an unhandled type %d", (int)v.kind);
        return JS_DONE;
    }
}

int JS_ToObjectIfObject(QNValue* out, const QNValue& v) {
    switch (JS_Kind(v)) {
    // A plain assignment, with neither a release of the old contents nor QNValue_Copy: out shares
    // the reference of v and must not be freed as if it owned one.
    case VALUE_OBJECT: *out = v; return JS_DONE;
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64:
        g_MainConsole.Output("%s", "should be converting this to a Boolean or Number but they don't exist yet");
        return JS_NO_RESULT;
    case VALUE_STRING:
        g_MainConsole.Output("%s", "should be converting this to a String but they don't exist yet");
        return JS_NO_RESULT;
    case VALUE_UNDEFINED: case VALUE_NULL: return JS_NO_RESULT;
    default:
        VM_Error("unhandled type for F_JS_ToObject");
        return JS_NO_RESULT;
    }
}

// The kinds that can never be called are listed one by one, so that an unexpected kind reaches
// VM_Error instead of passing quietly as not callable.
bool JS_IsCallable(const QNValue& v) {
    switch (JS_Kind(v)) {
    case VALUE_OBJECT: return JS_IsFunctionObject(v.obj);
    case VALUE_REAL: case VALUE_STRING: case VALUE_UNDEFINED: case VALUE_INT32: case VALUE_INT64: case VALUE_NULL:
    case VALUE_BOOL: case VALUE_UNSET:
        return false;
    default:
        VM_Error("unhandled type for JS_IsCallable %d", (int)JS_Kind(v));
        return false;
    }
}

bool JS_TypesDiffer(uint32_t kx, uint32_t ky) {
    // Flag bits outside the kind mask must not make two equal kinds look different.
    kx &= KIND_MASK;
    ky &= KIND_MASK;
    if (kx == ky) return false;
    // All number kinds and Booleans form one group. An int32 and a real, or a Boolean and a
    // number, are therefore compared by value later on.
    auto numeric = [](uint32_t k) { return NumberKind(k) || k == VALUE_BOOL; };
    return !(numeric(kx) && numeric(ky));
}

// Converts no objects and runs no script, so it cannot throw and returns its answer directly.
// Because JS_TypesDiffer groups Booleans with numbers, true and 1 are equal here: both sides are
// read as 1.0.
bool JS_StrictEquals(const QNValue& x, const QNValue& y) {
    if (JS_TypesDiffer(x.kind, y.kind)) return false;
    switch (JS_Kind(x)) {
    case VALUE_UNDEFINED: case VALUE_NULL: return true;
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: {
        // After the type test y can only be a number or a Boolean, and the Boolean's value lies in
        // the double field.
        double a = RealOfNumber(x), b = JS_Kind(y) == VALUE_BOOL ? y.val : RealOfNumber(y);
        if (std::isnan(a) || std::isnan(b)) return false;
        return a == b;
    }
    case VALUE_BOOL: return x.val == (JS_Kind(y) == VALUE_BOOL ? y.val : RealOfNumber(y));
    case VALUE_STRING: {
        const char* a = QNValue_GetCString(&x);
        const char* b = QNValue_GetCString(&y);
        // A null text pointer counts as empty text, since strcmp must not be given null.
        return std::strcmp(a ? a : "", b ? b : "") == 0;
    }
    // Objects are equal by identity: two separate wrappers of the same number differ.
    case VALUE_OBJECT: return x.obj == y.obj;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Numbers

size_t JS_ReadDecimalLiteral(const char* text, double* value) {
    // Reads the longest decimal number at the start of the text and returns how many characters it
    // took, leaving the rest to the caller. A return of 0 means there was no number, and *value is
    // then not written. "5." and ".5" are both accepted.
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* intStart = p;
    while (*p >= '0' && *p <= '9') ++p;
    std::string intDigits(intStart, p);
    std::string fracDigits;
    if (*p == '.') {
        const char* f = p + 1;
        const char* q = f;
        while (*q >= '0' && *q <= '9') ++q;
        if (intDigits.empty() && q == f) return 0; // a lone point
        fracDigits.assign(f, q);
        p = q;
    } else if (intDigits.empty()) {
        return 0;
    }
    std::string exponent;
    // The letters d and D mark an exponent just as e and E do. The marker is consumed only if
    // digits follow: "1e+" is read as 1 and takes one character.
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const char* q = p + 1;
        std::string sign;
        if (*q == '+' || *q == '-') sign = *q++;
        const char* d = q;
        while (*q >= '0' && *q <= '9') ++q;
        if (q > d) {
            exponent = sign + std::string(d, q);
            p = q;
        }
    }
    // The text is rebuilt in a form std::from_chars takes, which allows no leading plus and knows
    // no d exponent. For example ".5d3" becomes "0.5e3". The sign is kept aside and applied at the
    // end, so "-0" gives negative zero.
    std::string literal = (intDigits.empty() ? "0" : intDigits) + "." + (fracDigits.empty() ? "0" : fracDigits);
    if (!exponent.empty()) literal += "e" + exponent;
    double d = 0;
    auto r = std::from_chars(literal.data(), literal.data() + literal.size(), d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the magnitude is the count of leading digits plus the exponent.
        size_t firstNonZero = intDigits.find_first_not_of('0');
        long magnitude;
        if (firstNonZero != std::string::npos) magnitude = (long)(intDigits.size() - firstNonZero);
        else {
            size_t f = fracDigits.find_first_not_of('0');
            magnitude = f == std::string::npos ? -100000 : -(long)f;
        }
        long e = 0;
        // The integer form of from_chars rejects a leading plus, so it is skipped. With no
        // exponent the range is empty and e stays 0.
        auto er = std::from_chars(exponent.data() + (exponent[0] == '+' ? 1 : 0), exponent.data() + exponent.size(), e);
        // An exponent too long for a long is replaced by a large value of the same sign, which is
        // enough to decide between infinity and zero.
        if (er.ec == std::errc::result_out_of_range) e = exponent[0] == '-' ? -1000000 : 1000000;
        d = magnitude + e > 0 ? HUGE_VAL : 0.0;
    }
    *value = negative ? -d : d;
    return (size_t)(p - text);
}

namespace {
// Decodes whole UTF-8 characters so that multi-byte white space is skipped too, and returns the
// start of the first character that is not white space, or the end of the text.
const char* SkipWhiteSpace(const char* p) {
    for (;;) {
        UTF8Reader r;
        r.cursor = r.start = p;
        uint32_t c = r.Next();
        if (c == 0 || !JS_IsWhiteSpace(c)) return p;
        p = r.cursor;
    }
}
} // namespace

// The entire text has to be a number, apart from white space around it. Missing, empty or blank
// text is 0, while leftover characters make the result NaN, as in "12px".
double JS_TextToNumber(const char* text) {
    if (!text || !*text) return 0.0;
    const char* p = SkipWhiteSpace(text);
    if (!*p) return 0.0;
    double value;
    // Only an unsigned prefix starts a hexadecimal number. "-0x10" goes to the decimal branch,
    // which takes "-0" and leaves "x10", so the result is NaN.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (!JS_IsRadixDigit((unsigned char)*p, 16)) return JS_NaN();
        uint32_t n = 0;
        while (JS_IsRadixDigit((unsigned char)*p, 16)) n = n * 16 + (uint32_t)JS_RadixDigitIndex((unsigned char)*p++, 16);
        // The digits accumulate modulo 2^32 and are then read as a signed 32-bit integer: "0x10"
        // is 16 and "0xFFFFFFFF" is -1.
        value = (double)(int32_t)n;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        value = HUGE_VAL;
        p += 8;
    } else if (std::strncmp(p, "-Infinity", 9) == 0) {
        value = -HUGE_VAL;
        p += 9;
    } else if (std::strncmp(p, "+Infinity", 9) == 0) {
        value = HUGE_VAL;
        p += 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') {
        size_t n = JS_ReadDecimalLiteral(p, &value);
        if (n == 0) return JS_NaN();
        p += n;
    } else {
        return JS_NaN();
    }
    p = SkipWhiteSpace(p);
    // Whatever is left after the trailing white space spoils the number.
    return *p ? JS_NaN() : value;
}

// Writes out only when a conversion succeeds. An unlisted kind also returns JS_DONE with out
// untouched, which is why callers prepare their cell or check its kind before reading a number
// from it.
int JS_ToNumber(QNValue* out, const QNValue& v) {
    switch (JS_Kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: QNValue_SetReal(out, v.val); return JS_DONE;
    case VALUE_INT32: QNValue_SetReal(out, (double)v.v32); return JS_DONE;
    case VALUE_INT64: QNValue_SetReal(out, (double)v.v64); return JS_DONE;
    case VALUE_NULL: QNValue_SetReal(out, 0.0); return JS_DONE;
    case VALUE_UNDEFINED: QNValue_Assign(out, &JS_GlobalNaN); return JS_DONE;
    case VALUE_STRING: QNValue_SetReal(out, JS_TextToNumber(QNValue_GetCString(&v))); return JS_DONE;
    case VALUE_OBJECT: {
        Temp p;
        // Hint 0 puts valueOf first, for a Date as well.
        int r = F_JS_ToPrimitive(&p.v, v, 0);
        if (r != JS_DONE) return r;
        return JS_ToNumber(out, p.v);
    }
    default:
        return JS_DONE;
    }
}

namespace {
// NaN, infinities and zeros give 0; other values are truncated toward zero to 64 bits, the low 32 taken.
uint32_t Low32(double d) {
    if (std::isnan(d) || std::isinf(d) || d == 0) return 0;
    // The signed value goes through unsigned 64-bit so that negative numbers wrap: -1 becomes
    // 0xFFFFFFFF, which JS_ToInt32 reads as -1 and JS_ToUint32 as 4294967295.
    return (uint32_t)(uint64_t)TruncToInt64(d);
}
} // namespace

int JS_ToInt32(QNValue* out, const QNValue& v) {
    Temp n;
    int r = JS_ToNumber(&n.v, v);
    if (r != JS_DONE) return r;
    // A cell that JS_ToNumber left untouched is still unset and counts as 0.
    QNValue_SetReal(out, (double)(int32_t)Low32(JS_Kind(n.v) == VALUE_REAL ? n.v.val : 0.0));
    return JS_DONE;
}

int JS_ToUint32(QNValue* out, const QNValue& v) {
    Temp n;
    int r = JS_ToNumber(&n.v, v);
    if (r != JS_DONE) return r;
    QNValue_SetReal(out, (double)Low32(JS_Kind(n.v) == VALUE_REAL ? n.v.val : 0.0));
    return JS_DONE;
}

// Truncates toward zero and keeps infinities, so callers must be ready for an infinite result. NaN
// gives 0, and so does a conversion that fails, because the cell is preset to 0.
double JS_ToInteger(const QNValue& v) {
    Temp n;
    n.v = QNValue_MakeReal(0);
    JS_ToNumber(&n.v, v);
    double d = JS_Kind(n.v) == VALUE_REAL ? n.v.val : 0.0;
    if (std::isnan(d)) return 0.0;
    if (std::isinf(d) || d == 0) return d;
    // Flooring the absolute value rounds negative numbers toward zero: -2.7 becomes -floor(2.7),
    // which is -2.
    return d < 0 ? -std::floor(-d) : std::floor(d);
}

void JS_ToUint16(QNValue* out, const QNValue& v) {
    Temp n;
    n.v = QNValue_MakeReal(0);
    JS_ToNumber(&n.v, v);
    double d = JS_Kind(n.v) == VALUE_REAL ? n.v.val : 0.0;
    // Keeps the low 16 bits of the truncated value: 65537 gives 1 and -1 gives 65535.
    uint16_t u = (std::isnan(d) || std::isinf(d) || d == 0) ? 0 : (uint16_t)(uint64_t)TruncToInt64(d);
    QNValue_SetReal(out, (double)u);
}

// ---------------------------------------------------------------------------------------------------------
// Comparisons

int JS_LooseEquals(QNValue* result, const QNValue& xIn, const QNValue& yIn) {
    // These are plain copies that own no reference, so they are not freed here. Rewriting both
    // integer kinds as reals leaves a single number kind for the tests below.
    QNValue x = xIn, y = yIn;
    if (JS_Kind(x) == VALUE_INT32 || JS_Kind(x) == VALUE_INT64) x = QNValue_MakeReal(RealOfNumber(x));
    if (JS_Kind(y) == VALUE_INT32 || JS_Kind(y) == VALUE_INT64) y = QNValue_MakeReal(RealOfNumber(y));
    uint32_t kx = JS_Kind(x), ky = JS_Kind(y);
    auto answer = [&](bool eq) {
        // Only the number field is written, so the caller must pass a result cell that is already
        // a real, as kxl::LooseEquals does.
        result->val = eq ? 1.0 : 0.0;
        return JS_DONE;
    };
    if (kx == ky) {
        switch (kx) {
        case VALUE_UNDEFINED: case VALUE_NULL: return answer(true);
        case VALUE_REAL: return answer(!std::isnan(x.val) && !std::isnan(y.val) && x.val == y.val);
        case VALUE_BOOL: return answer(x.val == y.val);
        case VALUE_STRING: {
            const char* a = QNValue_GetCString(&x);
            const char* b = QNValue_GetCString(&y);
            return answer(std::strcmp(a ? a : "", b ? b : "") == 0);
        }
        case VALUE_OBJECT: return answer(x.obj == y.obj);
        default: return answer(false);
        }
    }
    auto nullish = [](uint32_t k) { return k == VALUE_UNDEFINED || k == VALUE_NULL; };
    // undefined and null equal each other and themselves, but no number, text or object: null
    // against 0 falls through to the final false.
    if (nullish(kx) && nullish(ky)) return answer(true);
    // Converts one side and compares again; a conversion that gives nothing throws the text given.
    auto viaNumber = [&](bool convertLeft, const char* failure) {
        Temp n;
        int r = JS_ToNumber(&n.v, convertLeft ? x : y);
        if (r == JS_THROWN) return r;
        if (r == JS_NO_RESULT) {
            JS_ThrowTypeError(failure);
            return r;
        }
        // Each round turns one operand into a number, so the recursion ends. For true == "1", true
        // becomes 1, then "1" becomes 1, and the two reals are compared.
        return convertLeft ? JS_LooseEquals(result, n.v, y) : JS_LooseEquals(result, x, n.v);
    };
    if (kx == VALUE_REAL && ky == VALUE_STRING) return viaNumber(false, "Failed to convert right-hand-side of == to a number.");
    if (kx == VALUE_STRING && ky == VALUE_REAL) return viaNumber(true, "Failed to convert left-hand-side of == to a number.");
    // Booleans are handled before objects, so for an object against true the Boolean becomes 1
    // first and the object is converted in the next round.
    if (kx == VALUE_BOOL) return viaNumber(true, "Failed to convert left-hand-side of == to a number.");
    if (ky == VALUE_BOOL) return viaNumber(false, "Failed to convert right-hand-side of == to a number.");
    // The conversion of an object runs its valueOf or toString, which may overwrite the cell the other operand
    // came from: that operand is held by a reference of its own until the comparison is done.
    if ((kx == VALUE_STRING || kx == VALUE_REAL) && ky == VALUE_OBJECT) {
        Temp held, p;
        QNValue_Copy(&held.v, &x);
        int r = F_JS_ToPrimitive(&p.v, y, 0);
        if (r == JS_THROWN) return r;
        if (r == JS_NO_RESULT) {
            JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
            return r;
        }
        return JS_LooseEquals(result, held.v, p.v);
    }
    if (kx == VALUE_OBJECT && (ky == VALUE_STRING || ky == VALUE_REAL)) {
        Temp held, p;
        QNValue_Copy(&held.v, &y);
        int r = F_JS_ToPrimitive(&p.v, x, 0);
        if (r == JS_NO_RESULT) r = F_JS_ToPrimitive(&p.v, x, 0);
        if (r == JS_THROWN) return r;
        if (r == JS_NO_RESULT) {
            JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
            return r;
        }
        return JS_LooseEquals(result, p.v, held.v);
    }
    return answer(false);
}

// Answers x < y as a real 1 or 0, or as undefined when either side is NaN. kxl::Less therefore
// checks the kind before the value. A return other than JS_DONE means there is no answer.
int JS_RelationalCompare(QNValue* result, const QNValue& x, const QNValue& y, bool leftFirst) {
    QNValue_Reset(result, VALUE_REAL);
    // Converting one object runs script that may overwrite the cell the other operand came from: the operands are
    // held by references of their own while either may still be converted.
    Temp hx, hy;
    // Primitives run no script when converted, so the extra references are taken only when an
    // object takes part.
    if (JS_Kind(x) == VALUE_OBJECT || JS_Kind(y) == VALUE_OBJECT) {
        QNValue_Copy(&hx.v, &x);
        QNValue_Copy(&hy.v, &y);
    }
    const QNValue& xs = JS_IsUnset(hx.v) ? x : hx.v;
    const QNValue& ys = JS_IsUnset(hy.v) ? y : hy.v;
    Temp px, py;
    const char* failure = "Comparison failed to convert left argument to primitive value.";
    for (int k = 0; k < 2; ++k) {
        // leftFirst decides whose valueOf or toString runs first, which script can observe. With
        // false, the first pass converts y and the second x.
        bool left = (k == 0) == leftFirst;
        int r = F_JS_ToPrimitive(left ? &px.v : &py.v, left ? xs : ys, 0);
        if (r == JS_THROWN) return r;
        if (r == JS_NO_RESULT) {
            JS_ThrowTypeError(failure);
            return r;
        }
    }
    // Text is compared as text only if both sides are strings. With "10" and 9 both become
    // numbers, and 10 < 9 is false.
    if (JS_Kind(px.v) == VALUE_STRING && JS_Kind(py.v) == VALUE_STRING) {
        const char* a = QNValue_GetCString(&px.v);
        const char* b = QNValue_GetCString(&py.v);
        a = a ? a : "";
        b = b ? b : "";
        size_t la = std::strlen(a), lb = std::strlen(b);
        // Settles prefixes before any decoding. Equal strings satisfy both tests, so this one has
        // to come first to answer 0; "ab" against "abc" reaches the second and gives 1.
        if (la >= lb && std::memcmp(a, b, lb) == 0) { result->val = 0; return JS_DONE; }
        if (lb >= la && std::memcmp(a, b, la) == 0) { result->val = 1; return JS_DONE; }
        UTF8Reader ra, rb;
        ra.Init(a);
        rb.Init(b);
        // Neither string is a prefix of the other, so the first differing code point decides the
        // order.
        for (;;) {
            uint32_t ca = ra.Next(), cb = rb.Next();
            if (ca == 0 || cb == 0) {
                // Only malformed text gets here (a sequence cut short by the end, or two spellings of one code
                // point): the bytes decide, and the comparison never ends the game.
                result->val = std::strcmp(a, b) < 0 ? 1 : 0;
                return JS_DONE;
            }
            if (ca != cb) {
                result->val = ca < cb ? 1 : 0;
                return JS_DONE;
            }
        }
    }
    Temp nx, ny;
    JS_ToNumber(&nx.v, px.v);
    JS_ToNumber(&ny.v, py.v);
    double a = JS_Kind(nx.v) == VALUE_REAL ? nx.v.val : JS_NaN();
    double b = JS_Kind(ny.v) == VALUE_REAL ? ny.v.val : JS_NaN();
    if (std::isnan(a) || std::isnan(b)) {
        // Only the kind changes, and that is what tells an unordered comparison from a plain
        // false.
        result->kind = VALUE_UNDEFINED;
        return JS_DONE;
    }
    bool less;
    if (a == b) less = false;
    else if (a == 0 && b == 0) less = false;
    else if (a == HUGE_VAL) less = false;
    else if (b == HUGE_VAL) less = true;
    else if (b == -HUGE_VAL) less = false;
    else if (a == -HUGE_VAL) less = true;
    else less = a < b;
    result->val = less ? 1.0 : 0.0;
    return JS_DONE;
}

// ---------------------------------------------------------------------------------------------------------
// typeof

void JS_TypeOf(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    // An unset cell reports "undefined" like an undefined one, null reports "object", and function
    // objects are told apart from other objects.
    const QNValue& v = JS_Arg(argc, args, 0);
    const char* t;
    switch (JS_Kind(v)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: t = "number"; break;
    case VALUE_STRING: t = "string"; break;
    case VALUE_UNDEFINED: case VALUE_UNSET: t = "undefined"; break;
    case VALUE_OBJECT: t = JS_IsFunctionObject(v.obj) ? "function" : "object"; break;
    case VALUE_NULL: t = "object"; break;
    case VALUE_BOOL: t = "boolean"; break;
    default: t = "[[unknown]]"; break;
    }
    QNValue_SetString(&out, t);
}

// ---------------------------------------------------------------------------------------------------------
// parseFloat, isNaN and isFinite

void JS_ParseFloat(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc < 1) {
        QNValue_SetReal(&out, JS_NaN());
        return;
    }
    Temp text;
    int r = JS_ToString(&text.v, args[0]);
    // The exception is already on its way, so out is left alone; only a conversion without a
    // result needs a TypeError raised here.
    if (r == JS_THROWN) return;
    if (r == JS_NO_RESULT) return JS_ThrowTypeError("parseFloat expects a string as the first argument");
    const char* p = QNValue_GetCString(&text.v);
    p = p ? p : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    double d;
    // Only the start of the text has to be a number: "3.5px" gives 3.5, because the count is used
    // just to detect failure.
    size_t n = JS_ReadDecimalLiteral(p, &d);
    // The count is tested first because d has no value when nothing was read. A number too large
    // for a double gives NaN, and so does the word "Infinity", which the reader does not know.
    QNValue_SetReal(&out, (n == 0 || std::isinf(d)) ? JS_NaN() : d);
}

namespace {
double NumberOfFirst(int argc, QNValue* args) {
    Temp n;
    // The preset 0 is what remains if the argument cannot be converted, so JS_IsNaN then answers
    // false and JS_IsFinite true.
    n.v = QNValue_MakeReal(0);
    JS_ToNumber(&n.v, JS_Arg(argc, args, 0));
    return JS_Kind(n.v) == VALUE_REAL ? n.v.val : 0.0;
}
} // namespace

void JS_IsNaN(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetBool(&out, std::isnan(NumberOfFirst(argc, args)));
}

void JS_IsFinite(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetBool(&out, std::isfinite(NumberOfFirst(argc, args)));
}
