// The value instructions of the bytecode: arithmetic, bitwise and logical operators, comparison, conversion and
// dup. A binary instruction finds its right operand on top of the stack (first type code) and its left one
// beneath it (second type code); a value cell operand is read by its kind. The result goes into a slot that ends
// where the left operand ended: a plain entry when both operands were plain, a value cell when either was one.
#include "Code/Code_Decimal.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Fused.h"
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {
// A 4-byte entry (float, int32, bool) takes 8 bytes of the stack: every entry, value cells included, stays
// 8-byte aligned.
constexpr int kNarrow = 8;
// The computing domain of an operand or a result, which is not the same as its type code: a value
// cell holding a real or a bool computes as D_DOUBLE, and only a plain bool entry is D_BOOL. D_BAD
// marks a type with no computation, or a result that was never set.
enum Dom { D_DOUBLE, D_INT32, D_INT64, D_STRING, D_BOOL, D_FLOAT, D_BAD };

// One operand after reading. Only the field that dom selects is meaningful: d for doubles and
// floats, i for int32 and bool, l for int64, s for strings. The string pointer is borrowed from
// the stack entry, so it is valid only until Consume runs on that entry.
struct Opnd {
    Dom dom = D_BAD;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    QNString* s = nullptr;
    bool variable = false;
};

inline QNValue* Cell(uint8_t* p) { return reinterpret_cast<QNValue*>(p); }
inline int32_t LoadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const char* Name(int h) {
    switch (h) {
    case VMH_ADD: return "DoAdd";
    case VMH_SUB: return "DoSub";
    case VMH_MUL: return "DoMul";
    case VMH_DIV: return "DoDiv";
    case VMH_REM: return "DoRem";
    case VMH_MOD: return "DoMod";
    case VMH_AND: return "DoAnd";
    case VMH_OR: return "DoOr";
    case VMH_XOR: return "DoXor";
    case VMH_SHL: return "DoShl";
    case VMH_SHR: return "DoShr";
    case VMH_NEG: return "DoNeg";
    default: return "DoNot";
    }
}

// A range test, so the numbers of the six arithmetic handlers must stay consecutive, with VMH_MUL
// first and VMH_SUB last.
bool Arith(int h) { return h >= VMH_MUL && h <= VMH_SUB; }

// The marker of an operand in a message: ":1:" the right one, ":2:" the left one.
const char* Side(int h, int side, bool variable, bool stringText) { // "::" when the text names neither
    if (stringText) {
        switch (h) {
        case VMH_SUB: return "::";
        case VMH_DIV: case VMH_REM: case VMH_MOD: return side == 1 && variable ? ":1:" : "::";
        case VMH_AND: return variable ? (side == 1 ? ":1:" : ":2:") : "::";
        case VMH_OR: return side == 2 ? ":2:" : (variable ? ":1:" : "::");
        case VMH_SHL: return side == 2 ? ":2:" : "::";
        case VMH_NEG: return variable ? ":1:" : "::";
        default: return side == 1 ? ":1:" : ":2:";
        }
    }
    if (h == VMH_SHL && side == 1) return "::";
    return side == 1 ? ":1:" : ":2:";
}

void StringError(VMFrame* f, int h, int side, bool variable) {
    VM_HandlerError(f, "%s %s Execution Engine - Cannot operate on string type", Name(h), Side(h, side, variable, true));
}

// Reports a cell whose kind has no computation. The multiply and not handlers have wordings of
// their own, so they are dealt with before the common form that names the handler and the side.
void KindError(VMFrame* f, int h, int side, uint32_t kind) {
    kind &= KIND_MASK;
    if (h == VMH_MUL) {
        const char* t = kind == VALUE_PTR ? "illegal pointer use" : kind == VALUE_UNDEFINED ? "undefined value"
                      : (kind == VALUE_ARRAY && side == 1) ? "illegal array use" : "Variable is malformed";
        VM_HandlerError(f, "%s", t);
        return;
    }
    if (h == VMH_NOT) {
        VM_HandlerError(f, "DoNot :: %s", kind == VALUE_ARRAY ? "illegal array use" : "Malformed variable");
        return;
    }
    const char* t = kind == VALUE_ARRAY ? "illegal array use" : kind == VALUE_PTR ? "illegal pointer use"
                  : kind == VALUE_UNDEFINED ? "undefined value" : "Malformed variable";
    VM_HandlerError(f, "%s %s %s", Name(h), Side(h, side, true, false), t);
}

// Reads an operand; false after its error report.
bool Resolve(VMFrame* f, int h, int side, int type, uint8_t* p, Opnd* o) {
    // Addition joins strings and multiplication repeats them; the other binary handlers refuse a
    // string already here, before any computation.
    bool strings = h == VMH_ADD || h == VMH_MUL;
    switch (type) {
    case VMT_DOUBLE: o->dom = D_DOUBLE; std::memcpy(&o->d, p, 8); return true;
    case VMT_FLOAT: { float v; std::memcpy(&v, p, 4); o->d = v; o->dom = D_FLOAT; return true; }
    case VMT_INT32: o->dom = D_INT32; o->i = LoadI32(p); return true;
    case VMT_INT64: o->dom = D_INT64; std::memcpy(&o->l, p, 8); return true;
    case VMT_BOOL: o->dom = D_BOOL; o->i = LoadI32(p); return true;
    case VMT_STRING:
        std::memcpy(&o->s, p, 8);
        o->dom = D_STRING;
        if (!strings && h != VMH_NOT) {
            StringError(f, h, side, false);
            return false;
        }
        return true;
    // The kind decides at run time. Bits outside KIND_MASK are ignored, and an unset, undefined,
    // array, pointer or object cell ends in KindError.
    case VMT_VARIABLE: {
        QNValue* c = Cell(p);
        o->variable = true;
        switch (c->kind & KIND_MASK) {
        case VALUE_REAL: case VALUE_BOOL: o->dom = D_DOUBLE; o->d = c->val; return true;
        case VALUE_INT32: o->dom = D_INT32; o->i = c->v32; return true;
        case VALUE_INT64: o->dom = D_INT64; o->l = c->v64; return true;
        case VALUE_STRING:
            o->dom = D_STRING;
            o->s = c->str;
            if (!strings) {
                StringError(f, h, side, true);
                return false;
            }
            return true;
        default: KindError(f, h, side, c->kind); return false;
        }
    }
    // An unknown type is no failure at this point: D_BAD lets Binary report it as an execution
    // error together with the other unusable pairs.
    default: o->dom = D_BAD; return true;
    }
}

// Gives up what an operand entry holds.
void Consume(int type, uint8_t* p) {
    // Each entry owns one reference to its string or cell content. Plain numbers hold nothing, so
    // nothing is done for them. The entry's bytes are left as they were and must not be read as a
    // live value afterwards.
    if (type == VMT_STRING) {
        QNString* s;
        std::memcpy(&s, p, 8);
        QNString_Release(s);
    } else if (type == VMT_VARIABLE) {
        QNValue* c = Cell(p);
        if (QNValue_NeedsRelease(c)) QNValue_Release(c);
    }
}

// The outcome of a computation before it is laid out on the stack. A default one, left by a failed
// operand or a refused pair, is written as zero, so an instruction that reported an error still
// leaves an entry of the expected size. A string in s is owned and passes to the stack slot.
struct Result {
    Dom dom = D_BAD;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    QNString* s = nullptr;
};

// Writes the result into the slot that ends at P (width: the result's size; a 4-byte one takes an 8-byte
// entry); returns the slot's start.
uint8_t* Write(uint8_t* P, int width, const Result& r) {
    // The pair has no result entry: both operands are popped, nothing is pushed, and a string that
    // was made anyway is given up here.
    if (width == 0) {
        if (r.s) r.s->DecRef();
        return P;
    }
    uint8_t* slot = P - (width == 4 ? kNarrow : width); // a 4-byte result fills an 8-byte entry
    if (width == 16) {
        QNValue* c = Cell(slot);
        c->flags = 0;
        switch (r.dom) {
        // The int32 is sign-extended over the whole 8-byte payload, so code that reads v64 from
        // such a cell sees the same number: -1 is stored as 64 one bits.
        case D_INT32: c->v64 = r.i; c->kind = VALUE_INT32; break;
        case D_INT64: c->v64 = r.l; c->kind = VALUE_INT64; break;
        case D_STRING: c->str = r.s; c->kind = VALUE_STRING; break;
        case D_BOOL: c->val = r.i ? 1.0 : 0.0; c->kind = VALUE_BOOL; break;
        // Anything without a case of its own, D_BAD included, becomes the number 0.
        default: c->val = r.dom == D_DOUBLE ? r.d : 0.0; c->kind = VALUE_REAL; break;
        }
        return slot;
    }
    if (width == 4) {
        int32_t v = r.dom == D_INT32 || r.dom == D_BOOL ? r.i : 0;
        std::memcpy(slot, &v, 4);
        return slot;
    }
    if (r.dom == D_STRING || (width == 8 && r.s)) {
        std::memcpy(slot, &r.s, 8);
    } else if (r.dom == D_INT64) {
        std::memcpy(slot, &r.l, 8);
    } else if (r.dom == D_INT32) {
        int64_t v = r.i;
        std::memcpy(slot, &v, 8);
    } else {
        // An unset result writes 0.0, whose bytes are all zero, so the slot also reads as an int64
        // 0 or a null string, whichever type the following code expects.
        double v = r.dom == D_DOUBLE ? r.d : 0.0;
        std::memcpy(slot, &v, 8);
    }
    return slot;
}

int ClassWidth(int h, int left, int right);

// Returns a new string owned by the caller; neither operand is released here, Binary does that
// afterwards. Null strings and null texts count as empty. The lengths come from the text itself,
// so the copy ends at the first zero byte.
QNString* Concat(QNString* a, QNString* b) {
    size_t la = a && a->m_pText ? std::strlen(a->m_pText) : 0;
    size_t lb = b && b->m_pText ? std::strlen(b->m_pText) : 0;
    QNString* s = new QNString((int32_t)(la + lb));
    if (la) std::memcpy(s->m_pText, a->m_pText, la);
    if (lb) std::memcpy(s->m_pText + la, b->m_pText, lb);
    s->m_pText[la + lb] = 0;
    return s;
}

// Gives the text n times in a new string: "ab" with 3 gives the 6 characters "ababab". A count of
// zero or less gives an empty string.
QNString* Repeat(QNString* t, int32_t n) {
    size_t l = t && t->m_pText ? std::strlen(t->m_pText) : 0;
    if (n <= 0 || l == 0) return new QNString("");
    size_t total = l * (size_t)n;
    // A result above 2^30 bytes is not built; clearing both total and n turns it into an empty
    // string, because the copy loop then does not run.
    if (total > (1u << 30)) total = 0, n = 0;
    QNString* s = new QNString((int32_t)total);
    for (int32_t k = 0; k < n; ++k) std::memcpy(s->m_pText + l * (size_t)k, t->m_pText, l);
    s->m_pText[total] = 0;
    return s;
}

// Doubles lose their fraction toward zero, so 5.9 becomes 5 and -5.9 becomes -5. A bool or int32
// comes from the i field.
inline int64_t ToI64(const Opnd& o) {
    return o.dom == D_DOUBLE ? TruncToInt64(o.d) : o.dom == D_INT64 ? o.l : (int64_t)o.i;
}
inline double ToD(const Opnd& o) { return o.dom == D_DOUBLE ? o.d : o.dom == D_INT64 ? (double)o.l : (double)o.i; }
inline bool Num(Dom d) { return d == D_DOUBLE || d == D_INT32 || d == D_INT64; }

// The most negative number divided by -1 does not fit its type and would be undefined behaviour in
// C++, a trap on some processors. The division gives the dividend back, which is the wrapped
// answer, and the remainder functions give 0 for every -1 divisor. The divisor must not be zero:
// callers test that first.
int32_t Div32(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b; }
int64_t Div64(int64_t a, int64_t b) { return (a == INT64_MIN && b == -1) ? INT64_MIN : a / b; }
int32_t Mod32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
int64_t Mod64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Computes an arithmetic instruction; false when the pair has no computation (after the report).
bool ComputeArith(VMFrame* f, int h, const Opnd& L, const Opnd& R, Result* r) {
    const char* name = Name(h);
    if (Num(L.dom) && Num(R.dom)) {
        bool dbl = L.dom == D_DOUBLE || R.dom == D_DOUBLE;
        bool i64 = !dbl && (L.dom == D_INT64 || R.dom == D_INT64);
        switch (h) {
        case VMH_ADD: case VMH_SUB: case VMH_MUL:
            if (dbl) {
                double a = ToD(L), b = ToD(R);
                r->dom = D_DOUBLE;
                r->d = h == VMH_ADD ? a + b : h == VMH_SUB ? a - b : a * b;
            } else if (i64) {
                // Computed unsigned because signed overflow is undefined in C++; the result wraps.
                // In the int32 case below, 2147483647 + 1 gives -2147483648.
                uint64_t a = (uint64_t)ToI64(L), b = (uint64_t)ToI64(R);
                r->dom = D_INT64;
                r->l = (int64_t)(h == VMH_ADD ? a + b : h == VMH_SUB ? a - b : a * b);
            } else {
                uint32_t a = (uint32_t)L.i, b = (uint32_t)R.i;
                r->dom = D_INT32;
                r->i = (int32_t)(h == VMH_ADD ? a + b : h == VMH_SUB ? a - b : a * b);
            }
            return true;
        case VMH_DIV:
            // With a double involved there is no zero test: the floating-point division gives an
            // infinity or NaN and nothing is reported. Two integers divide toward zero, so 7 / 2
            // is 3.
            if (dbl) {
                r->dom = D_DOUBLE;
                r->d = ToD(L) / ToD(R);
                return true;
            }
            r->dom = i64 ? D_INT64 : D_INT32;
            if (ToI64(R) == 0) break;
            if (i64) r->l = Div64(ToI64(L), ToI64(R));
            else r->i = Div32(L.i, R.i);
            return true;
        // This one is the whole quotient, not a remainder: 7.9 by 2.0 is cut to 7 by 2 and gives
        // 3.0. The remainder is VMH_MOD.
        case VMH_REM: {
            bool zero;
            // The divisor will be cut to an integer, so any double between -1 and 1 counts as
            // zero: 0.5 is reported as a divide by zero.
            if (R.dom == D_DOUBLE) zero = TruncToInt32(std::fabs(R.d)) == 0;
            else zero = ToI64(R) == 0;
            // A double left operand with an int64 right one gives an int64; the other pairs with a
            // double give a double.
            if (L.dom == D_DOUBLE && R.dom == D_INT64) r->dom = D_INT64;
            else if (dbl) r->dom = D_DOUBLE;
            else r->dom = i64 ? D_INT64 : D_INT32;
            if (zero) break;
            if (L.dom == D_INT32 && R.dom == D_INT32) r->i = Div32(L.i, R.i);
            else if (L.dom == D_INT32 && R.dom == D_DOUBLE) r->d = (double)Div32(L.i, TruncToInt32(R.d));
            else {
                int64_t q = Div64(ToI64(L), ToI64(R));
                // The quotient is stored in both fields because the result kind chosen above may
                // be either; Write reads the one that dom names.
                r->l = q;
                r->d = (double)q;
            }
            return true;
        }
        case VMH_MOD: {
            // A double divisor smaller than 1e-10 in size counts as zero. The result takes the
            // sign of the left operand, as with fmod and the C++ remainder: -7.5 by 2 gives -1.5.
            bool zero = R.dom == D_DOUBLE ? std::fabs(R.d) < 1e-10 : ToI64(R) == 0;
            r->dom = dbl ? D_DOUBLE : i64 ? D_INT64 : D_INT32;
            if (zero) break;
            if (dbl) r->d = std::fmod(ToD(L), ToD(R));
            else if (i64) r->l = Mod64(ToI64(L), ToI64(R));
            else r->i = Mod32(L.i, R.i);
            return true;
        }
        }
        // Reached only by the breaks of the three dividing cases when their divisor counts as
        // zero.
        VM_HandlerError(f, "%s :: Divide by zero", name);
        return true;
    }
    if (h == VMH_ADD && L.dom == D_STRING && R.dom == D_STRING) {
        r->dom = D_STRING;
        r->s = Concat(L.s, R.s);
        return true;
    }
    // Only a right-hand string repeats, with an int32 or double count on the left; a double count
    // is cut first, so 2.9 repeats twice. An int64 count, or the string on the left, falls to the
    // execution error below.
    if (h == VMH_MUL && R.dom == D_STRING && (L.dom == D_INT32 || L.dom == D_DOUBLE)) {
        r->dom = D_STRING;
        r->s = Repeat(R.s, L.dom == D_INT32 ? L.i : TruncToInt32(L.d));
        return true;
    }
    if (h == VMH_SUB) VM_HandlerError(f, "DoSub:: Execution Error");
    else VM_HandlerError(f, "%s :: Execution Error", name);
    return false;
}

// Shift counts: 64-bit shifts use the count's low byte (64 and more shift everything out), 32-bit shifts the
// count modulo 32.
int64_t Shl64(int64_t v, uint32_t n) { return n >= 64 ? 0 : (int64_t)((uint64_t)v << n); }
// A count of 64 or more is undefined for the C++ shift, so the answer is formed directly: a
// negative value becomes -1, as if its sign had filled every bit, and any other becomes 0.
int64_t Shr64(int64_t v, uint32_t n) { return n >= 64 ? (v < 0 ? -1 : 0) : v >> n; }

// The bitwise operators take two numbers, two bools, or for and/or a double with a bool; shifts
// take numbers only. Any other pair is reported and returns false with the result unset, which
// Write then lays out as zero.
bool ComputeBits(VMFrame* f, int h, uint32_t word, const Opnd& L, const Opnd& R, Result* r) {
    const char* name = Name(h);
    bool unsignedShr = (word & 0x8000) != 0;
    if (h == VMH_AND || h == VMH_OR || h == VMH_XOR) {
        if (Num(L.dom) && Num(R.dom)) {
            bool dbl = L.dom == D_DOUBLE || R.dom == D_DOUBLE;
            bool i64 = L.dom == D_INT64 || R.dom == D_INT64;
            // Doubles are worked on as integers and go back to double: 5.9 and 3 gives 5 & 3, that
            // is 1.0.
            int64_t a = ToI64(L), b = ToI64(R);
            int64_t v = h == VMH_AND ? a & b : h == VMH_OR ? a | b : a ^ b;
            if (dbl) r->dom = D_DOUBLE, r->d = (double)v;
            else if (i64) r->dom = D_INT64, r->l = v;
            else r->dom = D_INT32, r->i = (int32_t)v;
            return true;
        }
        // Two plain bools combine as truth values rather than bit by bit, so any nonzero content
        // counts as true and the result is 0 or 1.
        if (L.dom == D_BOOL && R.dom == D_BOOL) {
            bool a = L.i != 0, b = R.i != 0;
            r->dom = D_BOOL;
            r->i = h == VMH_AND ? (a && b) : h == VMH_OR ? (a || b) : (a != b);
            return true;
        }
        // The bool may stand on either side, so the two operands are sorted by kind rather than by
        // position. Exclusive or has no such form and goes on to the execution error.
        if (h != VMH_XOR && ((L.dom == D_DOUBLE && R.dom == D_BOOL) || (L.dom == D_BOOL && R.dom == D_DOUBLE))) {
            const Opnd& d = L.dom == D_DOUBLE ? L : R;
            const Opnd& b = L.dom == D_BOOL ? L : R;
            int64_t a = TruncToInt64(d.d);
            r->dom = D_DOUBLE;
            r->d = h == VMH_AND ? (double)(a & (int64_t)b.i) : (double)(a | (b.i == 1 ? 1 : 0));
            return true;
        }
    } else if (Num(L.dom) && Num(R.dom)) {
        bool shl = h == VMH_SHL;
        uint32_t mask = unsignedShr ? 0x7FFFFFFFu : 0xFFFFFFFFu;
        // The count for the 64-bit shifts, its low byte only: 256 shifts by 0, 65 shifts
        // everything out.
        uint32_t count64 = R.dom == D_DOUBLE ? (uint32_t)(TruncToInt64(R.d) & 0xFF)
                         : R.dom == D_INT64 ? (uint32_t)(R.l & 0xFF) : (uint32_t)(R.i & 0xFF);
        auto clearTop64 = [&](int64_t v) {
            if (shl) return v;
            uint64_t u = (uint64_t)v;
            return (int64_t)(u & (((uint64_t)mask << 32) | 0xFFFFFFFFull));
        };
        // Both int32: the count is taken modulo 32, so 1 shifted left by 33 gives 2, while an
        // int64 1 with the same count gives 8589934592.
        if (L.dom == D_INT32 && R.dom == D_INT32) {
            uint32_t n = (uint32_t)R.i & 31;
            r->dom = D_INT32;
            r->i = shl ? (int32_t)((uint32_t)L.i << n) : (int32_t)((uint32_t)(L.i >> n) & mask);
            return true;
        }
        if (L.dom == D_INT32 && R.dom == D_DOUBLE) {
            uint32_t n = (uint32_t)(TruncToInt64(R.d) & 31);
            r->dom = D_DOUBLE;
            if (shl) r->d = (double)(int32_t)((uint32_t)L.i << n);
            else r->d = (double)((uint32_t)(L.i >> n) & mask);
            return true;
        }
        // The result is int64 when the left operand is int64 or int32 and no double takes part; a
        // double on either side makes it a double, although the shift itself is done on 64-bit
        // integers.
        bool i64 = L.dom == D_INT64 || (L.dom == D_INT32 && R.dom == D_INT64);
        if (L.dom == D_DOUBLE || (L.dom == D_INT64 && R.dom == D_DOUBLE)) i64 = false;
        int64_t v = shl ? Shl64(ToI64(L), count64) : clearTop64(Shr64(ToI64(L), count64));
        if (i64) r->dom = D_INT64, r->l = v;
        else r->dom = D_DOUBLE, r->d = (double)v;
        return true;
    }
    VM_HandlerError(f, "%s :: Execution Error", name);
    return false;
}

// The common road of the binary instructions. The stack grows down: sp is the right operand, the
// left one starts after it, and P is the end of both. An int32 on top of a value cell gives P = sp
// + 24, and the 16-byte result cell starts at sp + 8. Forms that involve script objects are handed
// over before any operand is read.
uint8_t* Binary(uint32_t word, uint8_t* sp, VMFrame* f) {
    if ((word & 0xF00) && VM_IsScriptObjectForm(word)) return VM_ScriptBinary(word, sp, f);
    int h = VM_HandlerOf(word);
    int t1 = VM_Type1(word), t2 = VM_Type2(word);
    int w1 = VM_TypeStackSize(t1), w2 = VM_TypeStackSize(t2);
    uint8_t* right = sp;
    uint8_t* left = sp + w1;
    uint8_t* P = left + w2;
    // The width follows from the type codes in the instruction, never from the kinds found at run
    // time, so the stack depth after an instruction does not depend on the values or on an error.
    int width = ClassWidth(h, t2, t1);
    Opnd R, L;
    Result r;
    // When the right operand fails, the left one is not read and only one error is reported.
    bool ok = Resolve(f, h, 1, t1, right, &R) && Resolve(f, h, 2, t2, left, &L);
    if (ok) {
        // Plain floats have no binary computation, and plain bools have none in arithmetic, though
        // bools may go on to the bitwise operators.
        if ((L.dom == D_FLOAT || R.dom == D_FLOAT || L.dom == D_BAD || R.dom == D_BAD) ||
            (Arith(h) && (L.dom == D_BOOL || R.dom == D_BOOL))) {
            if (h == VMH_SUB) VM_HandlerError(f, "DoSub:: Execution Error");
            else VM_HandlerError(f, "%s :: Execution Error", Name(h));
        } else if (Arith(h)) {
            ComputeArith(f, h, L, R, &r);
        } else {
            ComputeBits(f, h, word, L, R, &r);
        }
    }
    // The operands are given up only now because the computation reads their strings, and the
    // result is written last because its slot lies over the operands' bytes. This runs after an
    // error too, so no reference is left behind.
    Consume(t1, right);
    Consume(t2, left);
    return Write(P, width, r);
}

// Size of the result: 4 for an int32 or a bool, 8 for a double, an int64 or a string pointer, 16
// for a value cell, 0 when the pair has no result. The answer must agree with the kinds the
// compute functions produce, since Write lays the result out by this number.
int ClassWidth(int h, int left, int right) {
    // The slot by the written pair: the same rule the code check uses.
    auto num = [](int t) { return t == VMT_DOUBLE || t == VMT_INT32 || t == VMT_INT64; };
    bool var = left == VMT_VARIABLE || right == VMT_VARIABLE;
    switch (h) {
    case VMH_ADD: case VMH_SUB: case VMH_MUL: case VMH_DIV: case VMH_REM: case VMH_MOD:
        if (num(left) && num(right)) return left == VMT_INT32 && right == VMT_INT32 ? 4 : 8;
        if (var && (num(left) || num(right) || left == right)) return 16;
        // A string beside a value cell reserves a cell for add, subtract and multiply, even where
        // the computation then ends in an error; dividing handlers leave nothing.
        if (var && (left == VMT_STRING || right == VMT_STRING) && (h == VMH_ADD || h == VMH_SUB || h == VMH_MUL))
            return 16;
        if (left == VMT_STRING && right == VMT_STRING && (h == VMH_ADD || h == VMH_MUL)) return 8;
        if (h == VMH_MUL && right == VMT_STRING && (left == VMT_DOUBLE || left == VMT_INT32)) return 8;
        return 0;
    case VMH_AND: case VMH_OR: case VMH_XOR: {
        bool xr = h == VMH_XOR;
        if (num(left) && num(right)) return left == VMT_INT32 && right == VMT_INT32 ? 4 : 8;
        if (left == VMT_BOOL && right == VMT_BOOL) return 4;
        // The only mixed pair of plain entries with a bool: the result is a double, for and/or
        // only.
        if (!xr && ((left == VMT_DOUBLE && right == VMT_BOOL) || (left == VMT_BOOL && right == VMT_DOUBLE))) return 8;
        if (var && (num(left) || num(right) || left == right)) return 16;
        if (!xr && var && (left == VMT_BOOL || right == VMT_BOOL)) return 16;
        return 0;
    }
    default:
        if (num(left) && num(right)) return left == VMT_INT32 && right == VMT_INT32 ? 4 : 8;
        if (var && (num(left) || num(right) || left == right)) return 16;
        return 0;
    }
}
} // namespace

// These ten entry points share one body; Binary finds the operation again from the instruction
// word, so the function that was called does not matter to it.
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(w, sp, f); }

uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    // The commonest form, two numbers in value cells, without the general road.
    if (((w >> 8) & 0xFFFF) == 0x5500) {
        // The kinds are compared without the mask, so only two exact real cells pass; these hold
        // no reference and need no release. The sum goes into the left cell, which is the same
        // place Binary would give the result, and the right cell is dropped by moving sp up 16
        // bytes.
        QNValue* r = Cell(sp);
        QNValue* l = Cell(sp + 16);
        if (r->kind == VALUE_REAL && l->kind == VALUE_REAL) {
            VM_SetNumberCell(l, l->val + r->val);
            return sp + 16;
        }
    }
    return Binary(w, sp, f);
}

// ---- unary ----

uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    // Works in place: the entry keeps its size and type, so sp comes back unchanged, also after an
    // error, when the operand stays as it was.
    if ((w & 0xF00) && VM_IsScriptObjectForm(w)) return VM_ScriptUnary(w, sp, f);
    switch (VM_Type1(w)) {
    // Flipping the sign bit also turns 0.0 into -0.0. The integer cases subtract from an unsigned
    // zero, so the most negative number, which has no positive counterpart, stays itself instead
    // of overflowing.
    case VMT_DOUBLE: { uint64_t b; std::memcpy(&b, sp, 8); b ^= 1ull << 63; std::memcpy(sp, &b, 8); break; }
    case VMT_FLOAT: { uint32_t b; std::memcpy(&b, sp, 4); b ^= 1u << 31; std::memcpy(sp, &b, 4); break; }
    case VMT_INT32: case VMT_BOOL: { uint32_t v; std::memcpy(&v, sp, 4); v = 0u - v; std::memcpy(sp, &v, 4); break; }
    case VMT_INT64: { uint64_t v; std::memcpy(&v, sp, 8); v = 0u - v; std::memcpy(sp, &v, 8); break; }
    case VMT_STRING: StringError(f, VMH_NEG, 1, false); break;
    case VMT_VARIABLE: {
        QNValue* c = Cell(sp);
        switch (c->kind & KIND_MASK) {
        // The real shares its storage with v64, so the sign bit is flipped through the integer
        // view.
        case VALUE_REAL: case VALUE_BOOL: c->v64 ^= (int64_t)(1ull << 63); break;
        case VALUE_INT32: c->v32 = (int32_t)(0u - (uint32_t)c->v32); break;
        case VALUE_INT64: c->v64 = (int64_t)(0ull - (uint64_t)c->v64); break;
        case VALUE_STRING: StringError(f, VMH_NEG, 1, true); break;
        default: KindError(f, VMH_NEG, 1, c->kind); break;
        }
        break;
    }
    default: break;
    }
    return sp;
}

uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if ((w & 0xF00) && VM_IsScriptObjectForm(w)) return VM_ScriptUnary(w, sp, f);
    switch (VM_Type1(w)) {
    // A double is cut to an integer, inverted and stored back as a double: 5.7 becomes 5, then
    // -6.0.
    case VMT_DOUBLE: { double d; std::memcpy(&d, sp, 8); d = (double)~TruncToInt64(d); std::memcpy(sp, &d, 8); break; }
    case VMT_FLOAT: { float x; std::memcpy(&x, sp, 4); x = (float)~TruncToInt32(x); std::memcpy(sp, &x, 4); break; }
    case VMT_INT32: { int32_t v = LoadI32(sp); v = ~v; std::memcpy(sp, &v, 4); break; }
    case VMT_INT64: { int64_t v; std::memcpy(&v, sp, 8); v = ~v; std::memcpy(sp, &v, 8); break; }
    // A plain bool is negated as a truth value, 0 to 1 and anything else to 0; inverting its bits
    // would turn 1 into -2, which still counts as true.
    case VMT_BOOL: { int32_t v = LoadI32(sp) == 0 ? 1 : 0; std::memcpy(sp, &v, 4); break; }
    case VMT_STRING: VM_HandlerError(f, "DoNot :: Execution Engine - Cannot operate on string type"); break;
    case VMT_VARIABLE: {
        QNValue* c = Cell(sp);
        switch (c->kind & KIND_MASK) {
        case VALUE_REAL: case VALUE_BOOL: c->val = (double)~TruncToInt64(c->val); break;
        case VALUE_INT32: c->v32 = ~c->v32; break;
        case VALUE_INT64: c->v64 = ~c->v64; break;
        case VALUE_STRING: VM_HandlerError(f, "DoNot :: Execution Engine - Cannot operate on string type"); break;
        default: KindError(f, VMH_NOT, 1, c->kind); break;
        }
        break;
    }
    default: break;
    }
    return sp;
}

// ---- comparison ----

namespace {
enum Cls { C_DOUBLE, C_INT32, C_INT64, C_BOOL, C_STRING, C_UNDEFINED, C_FLOAT, C_NONE };
// An operand ready for comparison. As in Opnd, cls names the field that counts and the string is
// borrowed from the stack entry. Undefined has a class of its own, so that it compares only with
// another undefined.
struct CmpOpnd {
    Cls cls = C_NONE;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    QNString* s = nullptr;
};

void Classify(VMFrame* f, int side, int type, uint8_t* p, CmpOpnd* o) {
    switch (type) {
    case VMT_DOUBLE: o->cls = C_DOUBLE; std::memcpy(&o->d, p, 8); return;
    // The value is not even read: a plain float compares with nothing, so only "not equal" answers
    // true for it.
    case VMT_FLOAT: o->cls = C_FLOAT; return;
    case VMT_INT32: o->cls = C_INT32; o->i = LoadI32(p); return;
    case VMT_INT64: o->cls = C_INT64; std::memcpy(&o->l, p, 8); return;
    case VMT_BOOL: o->cls = C_BOOL; o->i = LoadI32(p); return;
    case VMT_STRING: o->cls = C_STRING; std::memcpy(&o->s, p, 8); return;
    case VMT_VARIABLE: {
        QNValue* c = Cell(p);
        switch (c->kind & KIND_MASK) {
        case VALUE_REAL: case VALUE_BOOL: o->cls = C_DOUBLE; o->d = c->val; return;
        case VALUE_INT32: case VALUE_ARRAY: case VALUE_PTR: case VALUE_OBJECT: o->cls = C_INT32; o->i = (int32_t)c->v64; return;
        case VALUE_INT64: o->cls = C_INT64; o->l = c->v64; return;
        case VALUE_STRING: o->cls = C_STRING; o->s = c->str; return;
        case VALUE_UNDEFINED: o->cls = C_UNDEFINED; o->i = (int32_t)c->v64; return;
        default:
            VM_HandlerError(f, "DoSet :%d: Malformed variable", side);
            o->cls = C_NONE;
            return;
        }
    }
    default: o->cls = C_NONE; return;
    }
}

// -1, 0, 1 for the text order; a value without text is above any non-empty text on either side.
int TextOrder(QNString* a, QNString* b) {
    const char* x = a ? a->m_pText : nullptr;
    const char* y = b ? b->m_pText : nullptr;
    bool ex = !x || !*x, ey = !y || !*y;
    // Beyond these tests strcmp never meets a null pointer: a null text beside a non-empty one has
    // returned 1, and two texts that are null or empty, in any mix, are equal.
    if (!x && !ey) return 1;
    if (!y && !ex) return 1;
    if (ex && ey) return 0;
    int c = std::strcmp(x, y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Reduces the pair to a difference d and lets VM_FusedCompare judge it by kind: 1 less, 2 less or
// equal, 3 equal, 4 not equal, 5 greater or equal, 6 greater. Strings are judged here by TextOrder
// instead. Pairs that cannot be compared clear have, and then only kind 4 is true.
bool Compare(int kind, const CmpOpnd& L, const CmpOpnd& R) {
    double d;
    bool have = true;
    switch (L.cls) {
    case C_DOUBLE:
        switch (R.cls) {
        case C_DOUBLE: d = L.d - R.d; break;
        case C_INT32: d = L.d - R.i; break;
        // Where long double is wider than double, it keeps an int64 that a double would round,
        // such as 9007199254740993.
        case C_INT64: d = (double)((long double)L.d - (long double)R.l); break;
        // The difference is cut toward zero, so a number less than 1 away from the bool counts as
        // equal: 1.5 against true gives 0.5, then 0.
        case C_BOOL: d = std::trunc(L.d - R.i); break;
        default: have = false;
        }
        break;
    case C_INT32:
        switch (R.cls) {
        case C_DOUBLE: d = L.i - R.d; break;
        case C_INT32: case C_BOOL: d = (int32_t)((uint32_t)L.i - (uint32_t)R.i); break;
        case C_INT64: d = (double)((int64_t)L.i - R.l); break;
        default: have = false;
        }
        break;
    case C_INT64:
        switch (R.cls) {
        case C_DOUBLE: d = (double)((long double)L.l - (long double)R.d); break;
        case C_INT32: d = (double)(L.l - (int64_t)R.i); break;
        case C_INT64: d = (double)(int64_t)((uint64_t)L.l - (uint64_t)R.l); break;
        default: have = false;
        }
        break;
    case C_BOOL:
        switch (R.cls) {
        case C_DOUBLE: d = std::trunc(L.i - R.d); break;
        case C_INT32: case C_BOOL: d = (int32_t)((uint32_t)L.i - (uint32_t)R.i); break;
        // A string beside a bool counts as 1 when there is a string object and 0 when the pointer
        // is null; its text plays no part.
        case C_STRING: d = L.i - (R.s ? 1 : 0); break;
        default: have = false;
        }
        break;
    case C_STRING:
        if (R.cls == C_BOOL) {
            d = (L.s ? 1 : 0) - R.i;
        } else if (R.cls == C_STRING) {
            int o = TextOrder(L.s, R.s);
            switch (kind) {
            case 1: return o < 0;
            case 2: return o <= 0;
            case 3: return o == 0;
            case 4: return o != 0;
            case 5: return o >= 0;
            case 6: return o > 0;
            default: return false;
            }
        } else {
            have = false;
        }
        break;
    case C_UNDEFINED:
        if (R.cls == C_UNDEFINED) d = (int32_t)((uint32_t)L.i - (uint32_t)R.i);
        else have = false;
        break;
    default: have = false;
    }
    if (!have) return kind == 4;
    if (kind < 1 || kind > 6) return false;
    return VM_FusedCompare(kind, d);
}
} // namespace


uint8_t* DoSet(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    int t1 = VM_Type1(w), t2 = VM_Type2(w);
    // Bits 8 to 11 hold the comparison; from 7 on they stand for forms handled by VM_ScriptSet.
    int kind = (int)((w >> 8) & 0xF);
    if (kind >= 7) return VM_ScriptSet(w, sp, f);
    uint8_t* right = sp;
    uint8_t* left = sp + VM_TypeStackSize(t1);
    uint8_t* P = left + VM_TypeStackSize(t2);
    CmpOpnd R, L;
    Classify(f, 1, t1, right, &R);
    Classify(f, 2, t2, left, &L);
    int32_t answer = Compare(kind, L, R) ? 1 : 0;
    // Both operands are released only after the comparison, which reads their texts. The answer
    // may overwrite their bytes, so it comes last.
    Consume(t1, right);
    Consume(t2, left);
    // The bool fills 4 bytes of an 8-byte entry; clearing all 8 first leaves no remains of an
    // operand in the upper half.
    std::memset(P - kNarrow, 0, kNarrow);
    std::memcpy(P - kNarrow, &answer, 4);
    return P - kNarrow;
}

// ---- conversion ----

namespace {
double TextToReal(const char* t) { return Code_LeadingDecimal(t); }
// Skips leading white space, takes one optional sign and then digits up to the first other
// character: " -12px" gives -12, "1.9" gives 1, text without digits gives 0. The digits gather in
// an unsigned number that wraps, so "4294967297" gives 1. Null gives 0.
int32_t TextToInt(const char* t) {
    if (!t) return 0;
    while (*t == ' ' || (*t >= '\t' && *t <= '\r')) ++t;
    bool neg = false;
    if (*t == '+' || *t == '-') neg = *t++ == '-';
    uint32_t v = 0;
    while (*t >= '0' && *t <= '9') v = v * 10 + (uint32_t)(*t++ - '0');
    return (int32_t)(neg ? 0u - v : v);
}
QNString* Printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QNString* Printed(const char* fmt, ...) {
    // Large enough for the single numbers printed here; vsnprintf would cut anything longer.
    char text[64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return new QNString(text);
}
} // namespace

uint8_t* DoConvInt32ToVariable(uint32_t, uint8_t* sp, const uint8_t*, VMFrame*) {
    int32_t v = LoadI32(sp);
    // The cell is 8 bytes larger than the entry it replaces and ends at the same place, so it
    // starts 8 bytes below sp and covers the old entry. That is why the number is loaded first.
    uint8_t* slot = sp + kNarrow - 16;
    VM_SetNumberCell(Cell(slot), v);
    return slot;
}

// Converts the top entry from the first type to the second in three steps: load the source into a
// typed local, convert it, and write the result so that it ends where the source ended. The slot
// overlaps the source, so nothing may be read from the stack entry after the first write to the
// slot.
uint8_t* DoConv(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (((w >> 8) & 0xFFFF) == 0x2500 && Cell(sp)->kind == VALUE_REAL) { // a number cell to int32, the commonest
        int32_t v = TruncToInt32(Cell(sp)->val);
        // A real cell owns nothing, so it can be dropped without a release; the int32 entry takes
        // its upper 8 bytes.
        uint8_t* slot = sp + 16 - kNarrow;
        std::memcpy(slot, &v, 4);
        return slot;
    }
    if (w & 0x300) return VM_ScriptConv(w, sp, f);
    int from = VM_Type1(w), to = VM_Type2(w);
    uint8_t* P = sp + VM_TypeStackSize(from);
    int width = to <= VMT_STRING ? VM_TypeStackSize(to) : 0;
    // The entry may shrink or grow: a value cell to a double gives sp + 8, a double to a value
    // cell gives sp - 8.
    uint8_t* slot = P - width;
    // The source as a typed value.
    Dom dom = D_BAD;
    double d = 0;
    float fl = 0;
    int32_t i = 0;
    int64_t l = 0;
    QNString* s = nullptr;
    bool released = false;
    switch (from) {
    case VMT_DOUBLE: dom = D_DOUBLE; std::memcpy(&d, sp, 8); break;
    case VMT_FLOAT: dom = D_FLOAT; std::memcpy(&fl, sp, 4); break;
    case VMT_INT32: dom = D_INT32; i = LoadI32(sp); break;
    case VMT_INT64: dom = D_INT64; std::memcpy(&l, sp, 8); break;
    case VMT_BOOL: dom = D_BOOL; i = LoadI32(sp); break;
    case VMT_STRING: dom = D_STRING; std::memcpy(&s, sp, 8); break;
    case VMT_VARIABLE: {
        QNValue* c = Cell(sp);
        switch (c->kind & KIND_MASK) {
        case VALUE_REAL: case VALUE_BOOL: dom = D_DOUBLE; d = c->val; break;
        case VALUE_INT32: dom = D_INT32; i = c->v32; break;
        case VALUE_INT64: dom = D_INT64; l = c->v64; break;
        case VALUE_STRING: dom = D_STRING; s = c->str; break; // the cell's reference passes to the conversion
        // Undefined and null go on as a bool made from the low 32 bits of the payload, so a
        // conversion to a number gives 0 or 1.
        case VALUE_UNDEFINED: case VALUE_NULL: dom = D_BOOL; i = c->v32; break;
        default: {
            uint32_t k = c->kind & KIND_MASK;
            if (k == VALUE_UNSET) VM_HandlerError(f, "DoConv :1: Could not find variable");
            else if (k == VALUE_ARRAY) VM_HandlerError(f, "DoConv :1: illegal array use");
            else if (k == VALUE_PTR) VM_HandlerError(f, "DoConv :1: illegal pointer use");
            else VM_HandlerError(f, "DoConv :1: Malformed variable");
            // The conversion still runs, through the argument getters, on the unresolved value.
            QNValue v = *c;
            Result r;
            switch (to) {
            case VMT_DOUBLE: r.dom = D_DOUBLE; r.d = k == VALUE_UNSET ? 0 : QNGetReal(&v, 0); break;
            case VMT_FLOAT: r.dom = D_FLOAT; r.d = k == VALUE_UNSET ? 0 : QNGetFloat(&v, 0); break;
            case VMT_INT32: r.dom = D_INT32; r.i = k == VALUE_UNSET ? 0 : QNGetInt32(&v, 0); break;
            case VMT_INT64: r.dom = D_INT64; r.l = k == VALUE_UNSET ? 0 : QNGetInt64(&v, 0); break;
            case VMT_BOOL: r.dom = D_BOOL; r.i = k == VALUE_UNSET ? 0 : QNGetBool(&v, 0); break;
            case VMT_STRING: {
                size_t cap = 64;
                char* buf = static_cast<char*>(std::malloc(cap));
                char* cur = buf;
                *cur = 0;
                // The buffer may be replaced by a larger one while text is appended, which is why
                // the addresses of the pointers and of the capacity are passed and buf is freed
                // only afterwards.
                if (k != VALUE_UNSET) QNValue_AppendText(&cur, &buf, &cap, &v);
                r.dom = D_STRING;
                r.s = new QNString(buf);
                std::free(buf);
                break;
            }
            default:
                if (to == VMT_VARIABLE) VM_HandlerError(f, "DoConv :: Execution Error");
                break;
            }
            // The source cell is given up through its copy v, after the getters have read it and
            // before the result overwrites the cell.
            if (QNValue_NeedsRelease(&v)) QNValue_Release(&v);
            if (to == VMT_VARIABLE) {
                QNValue* out = Cell(slot);
                *out = QNValue_MakeUndefined();
                return slot;
            }
            // Written here because Write has no float case and would store 0 for a 4-byte result
            // of that kind.
            if (to == VMT_FLOAT) {
                float x = (float)r.d;
                std::memcpy(slot, &x, 4);
                return slot;
            }
            return Write(P, width, r);
        }
        }
        break;
    }
    default: break;
    }
    // No conversion exists for this pair. The error still leaves a defined stack: the string
    // reference is dropped and a value cell target is filled with undefined.
    if (dom == D_BAD || to > VMT_STRING) {
        VM_HandlerError(f, "DoConv :: Execution Error");
        if (dom == D_STRING) QNString_Release(s);
        if (to == VMT_VARIABLE) *Cell(slot) = QNValue_MakeUndefined();
        return slot;
    }
    const char* text = s ? s->m_pText : nullptr;
    // Gives up the source string once its text has been used; text points into s, so this must
    // follow the conversion. The cases that hand the string on to the result set released instead,
    // as they keep the reference.
    auto releaseSource = [&]() {
        if (dom == D_STRING && !released) {
            QNString_Release(s);
            released = true;
        }
    };
    switch (to) {
    case VMT_DOUBLE: {
        double v = dom == D_DOUBLE ? d : dom == D_FLOAT ? (double)TruncToInt32(fl) : dom == D_INT32 ? i
                 : dom == D_INT64 ? (double)l : dom == D_BOOL ? (i != 0 ? 1.0 : 0.0) : TextToReal(text);
        releaseSource();
        std::memcpy(slot, &v, 8);
        break;
    }
    case VMT_FLOAT: {
        float v = dom == D_DOUBLE ? (float)d : dom == D_FLOAT ? fl : dom == D_INT32 ? (float)i
                : dom == D_INT64 ? (float)l : dom == D_BOOL ? (i != 0 ? 1.0f : 0.0f) : (float)TextToReal(text);
        releaseSource();
        std::memcpy(slot, &v, 4);
        break;
    }
    case VMT_INT32: {
        int32_t v = dom == D_DOUBLE ? TruncToInt32(d) : dom == D_FLOAT ? TruncToInt32(fl) : dom == D_INT32 ? i
                  : dom == D_INT64 ? (int32_t)l : dom == D_BOOL ? (i != 0 ? 1 : 0) : TextToInt(text);
        releaseSource();
        std::memcpy(slot, &v, 4);
        break;
    }
    case VMT_INT64: {
        int64_t v = dom == D_DOUBLE ? TruncToInt64(d) : dom == D_FLOAT ? TruncToInt64(fl) : dom == D_INT32 ? i
                  : dom == D_INT64 ? l : dom == D_BOOL ? (i != 0 ? 1 : 0) : (int64_t)TextToInt(text);
        releaseSource();
        std::memcpy(slot, &v, 8);
        break;
    }
    case VMT_BOOL: {
        // Numbers are not tested against zero: a double must exceed 0.5 and an integer must be
        // positive, so 0.5 and -1 are false. A string is true only when it reads exactly "true",
        // in lower case; one without text is false.
        int32_t v = dom == D_DOUBLE ? d > 0.5 : dom == D_FLOAT ? fl > 0.5f : dom == D_INT32 ? i > 0
                  : dom == D_INT64 ? l > 0 : dom == D_BOOL ? i != 0 : (text && std::strcmp(text, "true") == 0);
        releaseSource();
        std::memcpy(slot, &v, 4);
        break;
    }
    // An int32 becomes a real, which holds it exactly, while an int64 keeps its own kind because a
    // double is exact only up to 2^53. A string moves into the cell with its reference.
    case VMT_VARIABLE: {
        QNValue c = QNValue_MakeUndefined();
        switch (dom) {
        case D_DOUBLE: c.val = d; c.kind = VALUE_REAL; break;
        case D_FLOAT: c.val = fl; c.kind = VALUE_REAL; break;
        case D_INT32: c.val = i; c.kind = VALUE_REAL; break;
        case D_INT64: c.v64 = l; c.kind = VALUE_INT64; break;
        case D_BOOL: c.val = i != 0 ? 1.0 : 0.0; c.kind = VALUE_BOOL; break;
        default: c.str = s; c.kind = VALUE_STRING; released = true; break;
        }
        std::memcpy(slot, &c, 16);
        break;
    }
    case VMT_STRING: {
        QNString* out;
        switch (dom) {
        // %g keeps six significant digits, so 1234567 is printed as 1.23457e+06 and 0.5 as 0.5.
        case D_DOUBLE: out = Printed("%g", d); break;
        case D_FLOAT: out = Printed("%g", (double)fl); break;
        case D_INT32: out = Printed("%d", i); break;
        case D_INT64: out = Printed("%" PRId64, l); break;
        case D_BOOL: out = new QNString(i != 0 ? "true" : "false"); break;
        // A string stays the same object and its reference moves to the result slot.
        default: out = s; released = true; break;
        }
        std::memcpy(slot, &out, 8);
        break;
    }
    }
    return slot;
}

// ---- dup ----

uint8_t* DoDup(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    int type = VM_Type1(w);
    if (type > VMT_STRING) return sp;
    int size = VM_TypeStackSize(type);
    if (w & 0xFF00) {
        if (type != VMT_VARIABLE) {
            VM_HandlerError(f, "Argument type %d currently unhandled by DoDup swap mode", type);
            return sp;
        }
        // The top e cells move beneath the next d cells. With d = 2 and e = 1, cells A, B, C from
        // the top become B, C, A. The cells are only moved, so no reference count changes. Four
        // bits limit e to 15, which the 16 cells of kept can hold.
        int d = (int)(w & 0xF), e = (int)((w >> 4) & 0xF);
        uint8_t kept[16 * 16];
        std::memcpy(kept, sp, (size_t)(16 * e));
        std::memmove(sp, sp + 16 * e, (size_t)(16 * d));
        std::memcpy(sp + 16 * d, kept, (size_t)(16 * e));
        return sp;
    }
    // The count is stored less one, so 0 copies a single entry. The block is copied whole and
    // keeps its order: A, B from the top becomes A, B, A, B.
    int n = (int)(w & 0xFF) + 1;
    uint8_t* top = sp - n * size;
    std::memcpy(top, sp, (size_t)(n * size));
    if (type == VMT_VARIABLE) {
        for (int k = 0; k < n; ++k) {
            QNValue* c = Cell(top + 16 * k);
            QNValue src = *c;
            // The raw bytes name content that this cell holds no reference to. Marking the cell
            // undefined first gives QNValue_Copy an empty destination, and the copy from src then
            // makes a proper one.
            c->kind = VALUE_UNDEFINED;
            QNValue_Copy(c, &src);
        }
    } else if (type == VMT_STRING) {
        for (int k = 0; k < n; ++k) {
            QNString* s;
            std::memcpy(&s, top + 8 * k, 8);
            // Each plain string entry gets a string object of its own, so both entries can be
            // consumed separately; a null entry stays null.
            QNString* copy = s ? new QNString(s->m_pText) : nullptr;
            std::memcpy(top + 8 * k, &copy, 8);
        }
    }
    return top;
}
