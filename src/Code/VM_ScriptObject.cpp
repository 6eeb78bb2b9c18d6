// The script-object forms of the operator instructions: code compiled with script-object semantics marks its
// arithmetic, bitwise, logical, conversion and comparison instructions with a sub-mode, and they then convert
// their operands through the script object runtime and raise script exceptions where the typed forms report
// runtime errors. Every form consumes its operands and always leaves its result slot (an undefined value or a
// false bool when it raised), so the stack keeps the shape the code check worked out.
#include "Code/VM_Bytecode.h"
#include "Code/Code_ScriptRuntime.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// A NaN with the sign clear and all other bits set. It is kept as an integer and stored through
// PutNumberBits, so the slot gets exactly this pattern rather than whichever NaN an operation
// yields.
constexpr uint64_t kScriptNaN = 0x7FFFFFFFFFFFFFFFull;

// A stack entry of the written type as a value that owns what the entry held.
uint8_t* Load(QNValue* v, int type, uint8_t* pos) {
    *v = QNValue_MakeUndefined();
    // A type code above VMT_STRING consumes nothing: the value stays undefined and the position is
    // handed back unmoved.
    if (type > VMT_STRING) return pos;
    // The returned position lies past the entry, which lets callers chain one Load into the next.
    return VM_StackToValue(v, type, pos);
}
// Unset is not the same as undefined: an unset operand raises a ReferenceError, while an undefined
// one goes on to the conversions.
inline bool Unset(const QNValue& v) { return (v.kind & KIND_MASK) == VALUE_UNSET; }

// A raised exception that a try statement of compiled code outside this frame takes ends the frame; one that
// no try statement takes has been reported as the runtime error it is.
void Raised(VMFrame* f) {
    // With no unwinding under way the frame carries on, so every caller still has to leave a
    // result slot after this returns.
    if (JS_Unwinding) VM_EndFrame(f);
}
// The throw has to come first, because Raised decides from JS_Unwinding whether the frame ends.
// Callers then put their placeholder result and return.
void Raise(VMFrame* f, JSErrorType type, const char* text) {
    g_ScriptRuntime.throwError(type, text);
    Raised(f);
}
// After a conversion: false when it gave no result (the TypeError is raised here) or raised by itself.
bool Converted(VMFrame* f, int status, const char* typeError) {
    if (status == JS_DONE) return true;
    // JS_NO_RESULT means nothing has been raised yet. Any other failure already has its exception,
    // and throwing the TypeError as well would raise a second one.
    if (status == JS_NO_RESULT) Raise(f, JS_TYPE_ERROR, typeError);
    else Raised(f);
    return false;
}
// The payload is read as a double only when the kind says it is one; any other kind counts as NaN.
inline double NumberOf(const QNValue& v) { return JS_Kind(v) == VALUE_REAL ? v.val : JS_NaN(); }

// The stack grows downwards, so a push lowers P by one 16-byte cell. The cell may cover the bytes
// the operands came from, so they must have been loaded before this runs.
uint8_t* PutNumberBits(uint8_t* P, uint64_t bits) {
    P -= 16;
    QNValue* c = reinterpret_cast<QNValue*>(P);
    c->v64 = (int64_t)bits;
    VM_SetCellTag(c, 0, VALUE_REAL);
    return P;
}
// Copying the bytes keeps the exact bits, including the sign of a negative zero, without reading a
// double through an integer pointer.
uint8_t* PutNumber(uint8_t* P, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return PutNumberBits(P, bits);
}
uint8_t* PutUndefined(uint8_t* P) {
    P -= 16;
    QNValue* c = reinterpret_cast<QNValue*>(P);
    c->v64 = 0;
    VM_SetCellTag(c, 0, VALUE_UNDEFINED);
    return P;
}
// A bool entry (4 bytes in its 8-byte entry).
uint8_t* PutBool(uint8_t* P, bool b) {
    // The whole entry is cleared first, so the four bytes above the 32-bit bool are zero instead
    // of old stack contents.
    P -= 8;
    std::memset(P, 0, 8);
    int32_t n = b ? 1 : 0;
    std::memcpy(P, &n, 4);
    return P;
}

// A script value with its references released at the end of the handler.
struct Operand {
    // Starting as undefined makes the destructor valid on early returns too, where no conversion
    // has written the value.
    QNValue v = QNValue_MakeUndefined();
    ~Operand() { QNValue_Free(&v); }
};

// Error texts for one operator, chosen before the operands are examined so that the checks below
// can be shared by all five.
struct BinaryTexts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* leftNumber;
    const char* rightNumber;
};

// add (1: full addition, 2: numeric), sub, mul, div and mod.
uint8_t* Arithmetic(int h, int sub, uint8_t* P, const QNValue& left, const QNValue& right, VMFrame* f) {
    BinaryTexts t{};
    switch (h) {
    case VMH_ADD:
        if (sub == 1)
            t = {"could not find variable before '+' operator", "could not find variable after '+' operator",
                 "Could not convert left-hand-side of add operator to a number",
                 "Could not convert right-hand-side of add operator to a number"};
        else
            t = {"could not find variable before '+'", "could not find variable after '+'",
                 "Could not convert left-hand-side of add operator to a number # 2",
                 "Could not convert right-hand-side of add operator to a number # 2"};
        break;
    case VMH_SUB:
        t = {"could not find variable before '-'", "could not find variable after '-'",
             "Could not convert left-hand-side of subtraction operator to a number",
             "Could not convert right-hand-side of subtraction operator to a number"};
        break;
    case VMH_MUL:
        t = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
             "Could not convert left-hand-side of '*' operator to a number",
             "Could not convert right-hand-side of '*' operator to a number"};
        break;
    case VMH_DIV:
        t = {"could not find lhs variable on div", "could not find lhs variable on div",
             "Could not convert left-hand-side of '/' operator to a number",
             "Could not convert right-hand-side of '/' operator to a number"};
        break;
    default:
        t = {"could not find lhs variable on mod", "could not find lhs variable on mod",
             "Could not convert left-hand-side of '%' operator to a number",
             "Could not convert right-hand-side of '%' operator to a number"};
        break;
    }
    // Left is tested before right, so with both unset the left one's error is raised, and just one
    // error results.
    if (Unset(left)) {
        Raise(f, JS_REFERENCE_ERROR, t.unsetLeft);
        return PutUndefined(P);
    }
    if (Unset(right)) {
        Raise(f, JS_REFERENCE_ERROR, t.unsetRight);
        return PutUndefined(P);
    }
    // These point at the operands the number conversion will read. Full addition redirects them to
    // its primitives, so an object is not reduced a second time.
    const QNValue* l = &left;
    const QNValue* r = &right;
    // Declared outside the block below because l and r may point into them until the number
    // conversion is done.
    Operand pl, pr;
    // Sub-mode 1 lets the operand kinds choose between joining and adding. Sub-mode 2 skips this
    // block and so goes straight to numbers, even for two strings.
    if (h == VMH_ADD && sub == 1) {
        // The short circuit keeps the order: left is converted first, and right is not touched
        // when left fails.
        if (!Converted(f, g_ScriptRuntime.toPrimitive(&pl.v, left, 0),
                       "Could not convert left-hand-side of add operator to a primitive") ||
            !Converted(f, g_ScriptRuntime.toPrimitive(&pr.v, right, 0),
                       "Could not convert right-hand-side of add operator to a primitive"))
            return PutUndefined(P);
        // One string is enough to join: 1 + "2" gives "12". The kinds are tested after
        // toPrimitive, so an object that reduces to a string joins as well.
        if (JS_Kind(pl.v) == VALUE_STRING || JS_Kind(pr.v) == VALUE_STRING) {
            Operand sl, sr;
            g_ScriptRuntime.toString(&sl.v, pl.v);
            g_ScriptRuntime.toString(&sr.v, pr.v);
            const char* a = QNValue_GetCString(&sl.v);
            const char* b = QNValue_GetCString(&sr.v);
            // A null text counts as empty, and strlen ends a text at its first zero byte.
            const size_t na = a ? std::strlen(a) : 0, nb = b ? std::strlen(b) : 0;
            // The joined length is checked before any memory is reserved for it. On failure no
            // error is thrown here; Raised just settles whether the frame ends.
            if (!JS_StringFits(na + nb)) {
                Raised(f);
                return PutUndefined(P);
            }
            std::string joined;
            joined.reserve(na + nb);
            joined.append(a ? a : "", na).append(b ? b : "", nb);
            P -= 16;
            // The cell still holds old stack bytes, so it is made a well-formed undefined value
            // before the string is built in it.
            QNValue* c = reinterpret_cast<QNValue*>(P);
            *c = QNValue_MakeUndefined();
            QNValue_MakeString(c, joined.c_str());
            return P;
        }
        l = &pl.v;
        r = &pr.v;
    }
    Operand nl, nr;
    if (!Converted(f, g_ScriptRuntime.toNumber(&nl.v, *l), t.leftNumber) ||
        !Converted(f, g_ScriptRuntime.toNumber(&nr.v, *r), t.rightNumber))
        return PutUndefined(P);
    double a = NumberOf(nl.v), b = NumberOf(nr.v);
    switch (h) {
    case VMH_ADD: return PutNumber(P, a + b);
    case VMH_SUB: return PutNumber(P, a - b);
    case VMH_MUL: return PutNumber(P, a * b);
    // Zero divisors need no test: in floating point 1 / 0 gives infinity and 0 / 0 gives NaN.
    case VMH_DIV: return PutNumber(P, a / b);
    default:
        // A NaN operand, an infinite dividend or a zero divisor has no remainder, so 5 % 0 stores
        // the fixed NaN pattern.
        if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) return PutNumberBits(P, kScriptNaN);
        // The dividend is its own remainder here: 5 % infinity is 5, and -0 % 3 stays -0.
        if (std::isinf(b) || a == 0) return PutNumber(P, a);
        // fmod truncates towards zero, so the result takes the dividend's sign: -7 % 3 is -1, not
        // 2.
        return PutNumber(P, std::fmod(a, b));
    }
}

// and, or, xor, shl and shr (bit 15 of the word: the unsigned shift).
uint8_t* Bitwise(int h, uint32_t word, uint8_t* P, const QNValue& left, const QNValue& right, VMFrame* f) {
    const char* op = h == VMH_AND ? "&" : h == VMH_OR ? "|" : h == VMH_XOR ? "^" : h == VMH_SHL ? "<<" : ">>";
    const char* name = h == VMH_AND ? "DoAdd" : h == VMH_OR ? "DoOr" : h == VMH_XOR ? "DoXor" : h == VMH_SHL ? "DoShl" : "DoShr";
    char text[96];
    if (Unset(left) || Unset(right)) {
        std::snprintf(text, sizeof text, "could not find variable %s '%s'", Unset(left) ? "before" : "after", op);
        Raise(f, JS_REFERENCE_ERROR, text);
        return PutUndefined(P);
    }
    // Bit 15 lies outside the sub-mode in bits 8 to 11, so any non-zero sub-mode can carry it. It
    // is looked at for shr alone.
    bool unsignedShift = h == VMH_SHR && (word & 0x8000);
    Operand nl, nr;
    char lhs[96], rhs[96];
    std::snprintf(lhs, sizeof lhs, "%s - could not convert lhs expr to a number", name);
    std::snprintf(rhs, sizeof rhs, "%s - could not convert rhs expr to a number", name);
    // Left is converted and checked before right is started, so a failing left operand leaves the
    // right one unconverted.
    int sl = unsignedShift ? g_ScriptRuntime.toUint32(&nl.v, left) : g_ScriptRuntime.toInt32(&nl.v, left);
    if (!Converted(f, sl, lhs)) return PutUndefined(P);
    int sr = h == VMH_SHR ? g_ScriptRuntime.toUint32(&nr.v, right) : g_ScriptRuntime.toInt32(&nr.v, right);
    if (!Converted(f, sr, rhs)) return PutUndefined(P);
    double a = NumberOf(nl.v), b = NumberOf(nr.v);
    // Only the low five bits count: 33 shifts by 1 and -1 by 31. Going through int64_t holds both
    // negative counts and the full unsigned range before the mask.
    uint32_t count = (uint32_t)(int64_t)b & 31;
    switch (h) {
    case VMH_AND: return PutNumber(P, (double)((int32_t)a & (int32_t)b));
    case VMH_OR: return PutNumber(P, (double)((int32_t)a | (int32_t)b));
    case VMH_XOR: return PutNumber(P, (double)((int32_t)a ^ (int32_t)b));
    // Shifting as unsigned avoids signed overflow; the result is then read back as signed, so 1 <<
    // 31 gives -2147483648.
    case VMH_SHL: return PutNumber(P, (double)(int32_t)((uint32_t)(int32_t)a << count));
    default:
        // The two right shifts differ for negative values: -1 shifted by 28 gives 15 here, but -1
        // in the signed form below, which copies the sign bit down.
        if (unsignedShift) return PutNumber(P, (double)((uint32_t)a >> count));
        return PutNumber(P, (double)((int32_t)a >> count));
    }
}
} // namespace

// Tells from the handler and the sub-mode in bits 8 to 11 whether a word takes the script-object
// path. The functions below rely on these ranges: their final branches take whatever sub-mode is
// left without testing it.
bool VM_IsScriptObjectForm(uint32_t word) {
    int sub = (int)((word >> 8) & 0xF);
    switch (VM_HandlerOf(word)) {
    case VMH_ADD: return sub == 1 || sub == 2;
    case VMH_SUB: case VMH_MUL: case VMH_DIV: case VMH_MOD: return sub == 1;
    case VMH_AND: case VMH_OR: case VMH_XOR: case VMH_SHL: case VMH_SHR: return sub != 0;
    case VMH_NEG: case VMH_NOT: return sub == 1 || sub == 2;
    // Just the two low bits count, so a sub-mode of 4 or 8 keeps the typed conversion.
    case VMH_CONV: return (sub & 3) != 0;
    case VMH_SET: return sub >= 7;
    default: return false;
    }
}

// The operands are moved into owning values before the result is written, so the result may
// overwrite their stack entries; their references are released on return.
uint8_t* VM_ScriptBinary(uint32_t word, uint8_t* sp, VMFrame* f) {
    int h = VM_HandlerOf(word);
    Operand right, left;
    // The inner Load runs first: the right operand is on top of the stack with the first type
    // code, the left lies beneath it with the second. P ends up past both.
    uint8_t* P = Load(&left.v, VM_Type2(word), Load(&right.v, VM_Type1(word), sp));
    if (h == VMH_AND || h == VMH_OR || h == VMH_XOR || h == VMH_SHL || h == VMH_SHR)
        return Bitwise(h, word, P, left.v, right.v, f);
    return Arithmetic(h, (int)((word >> 8) & 0xF), P, left.v, right.v, f);
}

uint8_t* VM_ScriptUnary(uint32_t word, uint8_t* sp, VMFrame* f) {
    int h = VM_HandlerOf(word);
    int sub = (int)((word >> 8) & 0xF);
    Operand v;
    uint8_t* P = Load(&v.v, VM_Type1(word), sp);
    Operand n;
    if (h == VMH_NEG) {
        if (Unset(v.v)) {
            Raise(f, JS_REFERENCE_ERROR, sub == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
            return PutUndefined(P);
        }
        if (!Converted(f, g_ScriptRuntime.toNumber(&n.v, v.v), "Unary - could not convert expr to a number"))
            return PutUndefined(P);
        double d = NumberOf(n.v);
        // Sub-mode 2 is the unary plus: it converts to a number and leaves the sign alone.
        if (sub == 2) return PutNumber(P, d);
        // Negating a NaN could flip its sign bit, so the fixed pattern is stored instead.
        if (std::isnan(d)) return PutNumberBits(P, kScriptNaN);
        return PutNumber(P, -d);
    }
    if (sub == 1) { // logical not
        if (Unset(v.v)) {
            Raise(f, JS_REFERENCE_ERROR, "could not find lhs variable in logical not");
            return PutBool(P, false);
        }
        // Logical not leaves an 8-byte bool entry, unlike the 16-byte value of the other unary
        // forms, and its error path above does the same.
        return PutBool(P, !g_ScriptRuntime.toBoolean(v.v));
    }
    if (Unset(v.v)) {
        Raise(f, JS_REFERENCE_ERROR, "could not find lhs variable in binary not");
        return PutUndefined(P);
    }
    if (!Converted(f, g_ScriptRuntime.toInt32(&n.v, v.v), "Unary ~ could not convert expr to a number"))
        return PutUndefined(P);
    // The complement is taken on 32 signed bits and widened back to a double: ~5 gives -6.
    return PutNumber(P, (double)~(int32_t)NumberOf(n.v));
}

uint8_t* VM_ScriptConv(uint32_t word, uint8_t* sp, VMFrame* f) {
    // The lowest sub-mode bit selects the bool conversion, so sub-mode 3 is a bool as well. It
    // also sets the size of the result slot, which the error path has to match.
    bool toBoolean = (word & 0x100) != 0;
    Operand v;
    uint8_t* P = Load(&v.v, VM_Type1(word), sp);
    if (Unset(v.v)) {
        Raise(f, JS_REFERENCE_ERROR, "could not find lhs variable on conv");
        return toBoolean ? PutBool(P, false) : PutUndefined(P);
    }
    if (toBoolean) return PutBool(P, g_ScriptRuntime.toBoolean(v.v));
    Operand n;
    if (!Converted(f, g_ScriptRuntime.toNumber(&n.v, v.v), "DoConv - could not convert expr to a number"))
        return PutUndefined(P);
    return PutNumber(P, NumberOf(n.v));
}

// Sub-modes 7 to 10 are the orderings, 11 is "in", 12 and 13 loose equality, 14 and 15 strict
// equality. Each path leaves a bool entry, false after an error.
uint8_t* VM_ScriptSet(uint32_t word, uint8_t* sp, VMFrame* f) {
    int kind = (int)((word >> 8) & 0xF);
    Operand right, left;
    uint8_t* P = Load(&left.v, VM_Type2(word), Load(&right.v, VM_Type1(word), sp));
    Operand answer;
    if (kind <= 10) {
        if (Unset(left.v) || Unset(right.v)) {
            Raise(f, JS_REFERENCE_ERROR, "could not find lhs variable on assignment");
            return PutBool(P, false);
        }
        // With the compare answering "first is less than second", 7 is <, 8 is > by swapping the
        // operands, 9 is <= as not >, and 10 is >= as not <. The last argument tells whether the
        // operands are passed in script order.
        bool leftFirst = kind == 7 || kind == 10;
        int status = leftFirst ? g_ScriptRuntime.relationalCompare(&answer.v, left.v, right.v, true)
                               : g_ScriptRuntime.relationalCompare(&answer.v, right.v, left.v, false);
        if (status != JS_DONE) {
            Raised(f);
            return PutBool(P, false);
        }
        // An undefined answer means the two cannot be ordered, as with NaN. It must be caught
        // before the negation below, or NaN <= 1 would come out true.
        if (JS_Kind(answer.v) == VALUE_UNDEFINED) return PutBool(P, false);
        bool yes = answer.v.val != 0;
        // For 3 <= 3 (kind 9) the swapped compare says 3 < 3 is false, and negating it gives true.
        return PutBool(P, kind <= 8 ? yes : !yes);
    }
    if (kind == 11) { // "in": the left is the key, the right the object
        if (Unset(left.v) || Unset(right.v)) {
            Raise(f, JS_REFERENCE_ERROR,
                  Unset(left.v) ? "could not find variable before 'in'" : "could not find variable after 'in'");
            return PutBool(P, false);
        }
        if (JS_Kind(right.v) != VALUE_OBJECT || !right.v.obj) {
            Raise(f, JS_TYPE_ERROR, "right-hand side of in operator must be an object");
            return PutBool(P, false);
        }
        Operand name;
        if (!Converted(f, g_ScriptRuntime.toString(&name.v, left.v),
                       "could not convert left-hand side of in operator to a string"))
            return PutBool(P, false);
        const char* text = QNValue_GetCString(&name.v);
        QNValue found; // borrowed from the object: not released here
        g_ScriptRuntime.getProperty(right.v.obj, &found, text ? text : "");
        // Only an unset result means the key is absent; a property that exists with the value
        // undefined still counts as present.
        return PutBool(P, !Unset(found));
    }
    if (kind <= 13) {
        if (Unset(left.v) || Unset(right.v)) {
            Raise(f, JS_REFERENCE_ERROR, Unset(left.v) ? "could not find variable before comparison"
                                                       : "could not find variable after comparison");
            return PutBool(P, false);
        }
        // Preset to zero so that the answer is a real number reading as "not equal" until the
        // comparison writes it.
        answer.v = QNValue_MakeReal(0);
        if (g_ScriptRuntime.looseEquals(&answer.v, left.v, right.v) != JS_DONE) {
            Raised(f);
            return PutBool(P, false);
        }
        bool equal = answer.v.val != 0;
        return PutBool(P, kind == 12 ? equal : !equal);
    }
    if (Unset(left.v) || Unset(right.v)) {
        Raise(f, JS_REFERENCE_ERROR, Unset(left.v) ? "could not find variable before '==='/'!=='"
                                                   : "could not find variable after '==='/'!=='");
        return PutBool(P, false);
    }
    // Strict equality reports no status, so unlike the branches above there is no failure to
    // handle after it.
    bool same = g_ScriptRuntime.strictEquals(left.v, right.v);
    return PutBool(P, kind == 14 ? same : !same);
}
