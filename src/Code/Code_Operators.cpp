/*
 * Carries out arithmetic on dynamic values, compares them, and looks up array elements by a packed
 * index. An arithmetic rule switches on the kind of the left cell and changes that cell in place.
 * The new-value forms run such a rule on a temporary copy of the left operand and write the
 * destination only when it has finished. Errors go to VM_Error and the functions still return, so
 * callers go on with the unchanged left value. Comparison is separate: it picks a common type for
 * the pair and answers 0, -1 or 1.
 */
#include "Code/Code_Operators.h"
#include "Code/VM_Error.h"
#include "Code/Code_Object.h"
#include "Platform/MemoryManager.h"
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {
// Bits outside KIND_MASK have to go first, or a cell carrying them would match no case in the
// switches below.
inline uint32_t Kind(const QNValue* v) { return v->kind & KIND_MASK; }
inline bool IsNumber(const QNValue* v) { return Kind(v) == VALUE_REAL || Kind(v) == VALUE_BOOL; }
inline double RealOf(const QNValue* v) {
    return Kind(v) == VALUE_REAL ? v->val : ValueToReal(const_cast<QNValue*>(v));
}
inline int32_t I32Of(const QNValue* v) { return ValueToInt32(const_cast<QNValue*>(v)); }
inline int64_t I64Of(const QNValue* v) { return ValueToInt64(const_cast<QNValue*>(v)); }
inline QNValue Number(double d) { return QNValue_MakeReal(d); }

// Integer division that never traps: a zero divisor is a runtime error (the left stays as it was) and the
// lowest value divided by -1 wraps around.
template <typename T>
bool IntDiv(T a, T b, T* out) {
    // Tested first because integer division by zero is undefined in C++. Nothing is written to
    // *out then, so callers may use it only after true. The -1 case negates in unsigned
    // arithmetic: for int32, -2147483648 / -1 gives -2147483648 again.
    if (b == 0) {
        VM_Error("DoDiv :: Divide by zero");
        return false;
    }
    *out = (b == -1) ? (T)(0 - (typename std::make_unsigned<T>::type)a) : a / b;
    return true;
}

// Copies the left operand into a temporary, applies the rule, moves the temporary into dest.
template <typename Rule>
QNValue* NewValue(QNValue* dest, const QNValue* left, Rule rule) {
    // The rule works on tmp alone, so dest still has its old contents while the operands are being
    // read.
    QNValue tmp = QNValue_MakeUndefined();
    QNValue_Copy(&tmp, left);
    rule(&tmp);
    *dest = tmp; // the temporary's references pass to dest
    return dest;
}

// The right operand is converted to the left's kind, so an int32 stays an int32 whatever is
// subtracted: 5 - 2.7 takes away 2 and leaves 3. Unsigned arithmetic makes overflow wrap:
// -2147483648 - 1 becomes 2147483647.
void SubRule(QNValue* l, const QNValue* r) {
    switch (Kind(l)) {
    case VALUE_REAL:
    case VALUE_BOOL: l->val -= RealOf(r); break;
    case VALUE_INT32: l->v32 = (int32_t)((uint32_t)l->v32 - (uint32_t)I32Of(r)); break;
    case VALUE_INT64: l->v64 = (int64_t)((uint64_t)l->v64 - (uint64_t)I64Of(r)); break;
    default: QNValue_OpError("-=", l, r); break;
    }
}

// The plain-add rule of a number operand.
void PlainAdd(QNValue* l, double d) {
    // Stricter than QNValue_AddAssign for strings, which are an error here, and laxer for kinds
    // without a case, which pass through unchanged and unreported.
    switch (Kind(l)) {
    case VALUE_REAL:
    case VALUE_BOOL: l->val += d; break;
    case VALUE_STRING: VM_Error("unable to add a number to string"); break;
    case VALUE_INT32: {
        // Wrapping d in a value sends it through the same conversion as a cell operand: int32 10
        // plus 2.9 gives 12.
        QNValue n = Number(d); // truncated like any number, also when out of range
        l->v32 = (int32_t)((uint32_t)l->v32 + (uint32_t)I32Of(&n));
        break;
    }
    case VALUE_INT64: {
        QNValue n = Number(d);
        l->v64 = (int64_t)((uint64_t)l->v64 + (uint64_t)I64Of(&n));
        break;
    }
    default: break;
    }
}
} // namespace

QNValue* QNValue_AddAssign(QNValue* l, const QNValue* r) {
    switch (Kind(l)) {
    case VALUE_REAL:
    case VALUE_BOOL: l->val += RealOf(r); break;
    case VALUE_STRING: {
        // Only a string right operand contributes text; anything else appends nothing.
        const char* rt = Kind(r) == VALUE_STRING ? QNValue_GetCString(r) : nullptr;
        const char* lt = QNValue_GetCString(l);
        // Checked before anything is allocated. A missing text counts as length zero on either
        // side.
        if ((lt ? std::strlen(lt) : 0) + (rt ? std::strlen(rt) : 0) > QN_MAX_STRING_BYTES) {
            VM_Error("unable to add strings: the result would be longer than %d bytes", (int)QN_MAX_STRING_BYTES);
            break; // the left operand stays as it was
        }
        // The joined text is built in its own buffer before the cell is overwritten, so adding a
        // string cell to itself still reads the old text.
        char* joined = QNStrConcat(QNValue_GetCString(l), rt);
        QNValue_SetString(l, joined ? joined : "");
        MemoryManager::Free(joined);
        break;
    }
    case VALUE_INT32: l->v32 = (int32_t)((uint32_t)l->v32 + (uint32_t)I32Of(r)); break;
    case VALUE_INT64: l->v64 = (int64_t)((uint64_t)l->v64 + (uint64_t)I64Of(r)); break;
    default: QNValue_OpError("+=", l, r); break;
    }
    return l;
}

// For an integer on the left, the right operand decides the result's kind: int32 with int64 widens
// to int64, and any non-integer right, a bool included, turns the cell into a real. The new kind
// is stored last, after the old payload has been read.
QNValue* QNValue_MulAssign(QNValue* l, const QNValue* r) {
    switch (Kind(l)) {
    case VALUE_REAL:
    case VALUE_BOOL: l->val *= RealOf(r); break;
    case VALUE_INT32:
        // Two int32 values stay in 32 bits and wrap: 65536 * 65536 gives 0.
        if (Kind(r) == VALUE_INT32) l->v32 = (int32_t)((uint32_t)l->v32 * (uint32_t)r->v32);
        else if (Kind(r) == VALUE_INT64) { l->v64 = (int64_t)((uint64_t)(int64_t)l->v32 * (uint64_t)r->v64); l->kind = VALUE_INT64; }
        else { l->val = (double)l->v32 * RealOf(r); l->kind = VALUE_REAL; }
        break;
    case VALUE_INT64:
        if (Kind(r) == VALUE_INT64) l->v64 = (int64_t)((uint64_t)l->v64 * (uint64_t)r->v64);
        else if (Kind(r) == VALUE_INT32) l->v64 = (int64_t)((uint64_t)l->v64 * (uint64_t)(int64_t)r->v32);
        else { l->val = (double)l->v64 * RealOf(r); l->kind = VALUE_REAL; }
        break;
    default: QNValue_OpError("*=", l, r); break;
    }
    return l;
}

// Integer pairs divide as integers and drop the fraction (-7 / 2 gives -3), while an integer over
// a real becomes a real (7 / 2.0 gives 3.5). Only integer pairs report a zero divisor; in the
// floating-point branches it yields an infinity or NaN.
QNValue* QNValue_DivAssign(QNValue* l, const QNValue* r) {
    switch (Kind(l)) {
    case VALUE_REAL:
    case VALUE_BOOL: l->val /= RealOf(r); break;
    case VALUE_INT32:
        if (Kind(r) == VALUE_INT32) { int32_t q; if (IntDiv(l->v32, r->v32, &q)) l->v32 = q; }
        else if (Kind(r) == VALUE_INT64) {
            // The left is widened before dividing, so -2147483648 / -1 gives 2147483648 here
            // instead of wrapping. The kind changes only on success, which keeps the cell intact
            // after a zero divisor.
            int64_t q;
            if (IntDiv((int64_t)l->v32, r->v64, &q)) { l->v64 = q; l->kind = VALUE_INT64; }
        }
        else { l->val = (double)l->v32 / RealOf(r); l->kind = VALUE_REAL; }
        break;
    case VALUE_INT64:
        if (Kind(r) == VALUE_INT64) { int64_t q; if (IntDiv(l->v64, r->v64, &q)) l->v64 = q; }
        else if (Kind(r) == VALUE_INT32) { int64_t q; if (IntDiv(l->v64, (int64_t)r->v32, &q)) l->v64 = q; }
        else { l->val = (double)l->v64 / RealOf(r); l->kind = VALUE_REAL; }
        break;
    default: QNValue_OpError("/=", l, r); break;
    }
    return l;
}

// The binary operators copy the left operand and apply the assigning rule to the copy; a plain number on
// either side is made a value first.
template <auto Op> QNValue* Apply(QNValue* d, const QNValue* l, const QNValue* r) {
    return NewValue(d, l, [r](QNValue* t) { Op(t, r); });
}
template <auto Op> QNValue* ApplyNumberRight(QNValue* d, const QNValue* l, double r) {
    // The number becomes a real even when the caller passed an int32. Multiplying an int32 cell 7
    // by the plain integer 2 therefore gives the real 14, whereas subtracting 2 from it keeps the
    // int32 kind.
    QNValue right = Number(r);
    return Apply<Op>(d, l, &right);
}
template <auto Op> QNValue* ApplyNumberLeft(QNValue* d, double l, const QNValue* r) {
    // With a real on the left the result is real as well: 2 plus an int32 cell 3 gives the real 5.
    QNValue left = Number(l);
    return Apply<Op>(d, &left, r);
}

QNValue* QNValue_Add(QNValue* d, const QNValue* l, const QNValue* r) {
    return Apply<QNValue_AddAssign>(d, l, r);
}
QNValue* QNValue_AddInt(QNValue* d, const QNValue* l, int32_t r) {
    // Goes through PlainAdd, not QNValue_AddAssign, so a string on the left raises an error;
    // QNValue_Add with a real on the right would leave the text as it was.
    return NewValue(d, l, [r](QNValue* t) { PlainAdd(t, (double)r); });
}
QNValue* QNValue_AddReal(QNValue* d, const QNValue* l, double r) {
    return NewValue(d, l, [r](QNValue* t) { PlainAdd(t, r); });
}
QNValue* QNValue_IntAdd(QNValue* d, int32_t l, const QNValue* r) {
    return ApplyNumberLeft<QNValue_AddAssign>(d, l, r);
}
QNValue* QNValue_Sub(QNValue* d, const QNValue* l, const QNValue* r) {
    return Apply<SubRule>(d, l, r);
}
QNValue* QNValue_SubInt(QNValue* d, const QNValue* l, int32_t r) {
    return ApplyNumberRight<SubRule>(d, l, r);
}
QNValue* QNValue_SubReal(QNValue* d, const QNValue* l, double r) {
    return ApplyNumberRight<SubRule>(d, l, r);
}
QNValue* QNValue_IntSub(QNValue* d, int32_t l, const QNValue* r) {
    return ApplyNumberLeft<SubRule>(d, l, r);
}
QNValue* QNValue_Mul(QNValue* d, const QNValue* l, const QNValue* r) {
    return Apply<QNValue_MulAssign>(d, l, r);
}
QNValue* QNValue_MulInt(QNValue* d, const QNValue* l, int32_t r) {
    return ApplyNumberRight<QNValue_MulAssign>(d, l, r);
}
QNValue* QNValue_MulReal(QNValue* d, const QNValue* l, double r) {
    return ApplyNumberRight<QNValue_MulAssign>(d, l, r);
}
QNValue* QNValue_IntMul(QNValue* d, int32_t l, const QNValue* r) {
    return ApplyNumberLeft<QNValue_MulAssign>(d, l, r);
}
QNValue* QNValue_Div(QNValue* d, const QNValue* l, const QNValue* r) {
    return Apply<QNValue_DivAssign>(d, l, r);
}
QNValue* QNValue_DivReal(QNValue* d, const QNValue* l, double r) {
    return ApplyNumberRight<QNValue_DivAssign>(d, l, r);
}

StringBuilder* StringBuilder_AppendValue(StringBuilder* sb, const QNValue* v) {
    size_t capacity = 256;
    char* buffer = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* cursor = buffer;
    // The cursor, buffer and capacity go in by address so the buffer can be replaced when the text
    // outgrows it. Use only the updated pointers afterwards.
    QNValue_AppendText(&cursor, &buffer, &capacity, v);
    *cursor = 0;
    StringBuilder_Append(sb, buffer);
    MemoryManager::Free(buffer);
    return sb;
}

void QNValue_OpError(const char* op, const QNValue* l, const QNValue* r) {
    StringBuilder a, b;
    StringBuilder_AppendValue(&a, l);
    StringBuilder_AppendValue(&b, r);
    VM_Error("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, a.text ? a.text : "",
             (int)(l->kind & KIND_MASK), b.text ? b.text : "", (int)(r->kind & KIND_MASK));
    StringBuilder_Free(&a);
    StringBuilder_Free(&b);
}

QNValue* QNValue_ElementForRead(QNValue* cell, int32_t index) {
    if (Kind(cell) != VALUE_ARRAY || !cell->arr) {
        VM_Error("trying to index variable that is not an array");
        return cell;
    }
    // The index packs both dimensions: 2 * ARRAY_ROW_STRIDE + 5 means row 2, column 5. Division
    // truncates toward zero, so a small negative index gives row 0 with a negative column, which
    // the column test rejects.
    int32_t row = index / ARRAY_ROW_STRIDE, column = index % ARRAY_ROW_STRIDE;
    QNArray* a = cell->arr;
    // Even a read can change the array: the first cell to index one without an owner becomes its
    // owner, before the bounds are checked.
    if (!a->m_pOwner) a->m_pOwner = cell;
    if (row < 0 || row >= a->m_rowCount) {
        VM_Error("first index out of bounds request %d maximum size is %d", row, a->m_rowCount);
        return nullptr;
    }
    if (column < 0 || column >= a->m_pRows[row].length) {
        VM_Error("second index out of bounds request %d,%d maximum size is %d", row, column, a->m_rowCount);
        return nullptr;
    }
    // Points into the row's own storage, so it must not be used after that row is resized or
    // freed.
    return &a->m_pRows[row].values[column];
}

// ---------------------------------------------------------------------------------------------------------------
// Value comparison

double g_MathEpsilon = 1e-10;

namespace {
template <class T> int Cmp(T a, T b) { return a == b ? 0 : (a < b ? -1 : 1); }

// Two strings' texts (a record without text reads as empty).
int CompareTexts(const char* ta, const char* tb) {
    // Equal pointers can only mean both are null here. A null text against a non-empty one gives 1
    // in either order.
    if (!ta || !tb) {
        if (ta == tb) return 0;
        if ((!ta && *tb == 0) || (!tb && *ta == 0)) return 0;
        return 1;
    }
    int r = std::strcmp(ta, tb); // unsigned byte order
    return r == 0 ? 0 : (r < 0 ? -1 : 1);
}
} // namespace

// The order of the tests matters: real with int32 is taken out before the general integer case,
// which would compare the pair as int64.
int CompareValues(const QNValue* a, const QNValue* b, double epsilon) {
    uint32_t ka = a->kind & KIND_MASK, kb = b->kind & KIND_MASK;
    const bool na = ka == VALUE_REAL || ka == VALUE_BOOL, nb = kb == VALUE_REAL || kb == VALUE_BOOL;
    if (na && nb) {
        double d = a->val - b->val;
        // A difference of exactly epsilon still counts as equal. NaN fails this test and the next,
        // so it gives 1 even against itself.
        if (std::fabs(d) <= epsilon) return 0;
        return d < 0 ? -1 : 1;
    }
    // This pair is compared in single precision, so large neighbours merge: int32 16777217 equals
    // the real 16777216.
    if ((ka == VALUE_REAL && kb == VALUE_INT32) || (ka == VALUE_INT32 && kb == VALUE_REAL)) {
        float fa = ka == VALUE_REAL ? (float)a->val : (float)a->v32;
        float fb = kb == VALUE_REAL ? (float)b->val : (float)b->v32;
        float d = fa - fb;
        if (std::fabs((double)d) <= epsilon) return 0;
        return d < 0 ? -1 : 1;
    }
    // Fractions are dropped and epsilon plays no part: the real 2.7 equals the int64 2.
    auto asI64 = [](const QNValue* v, uint32_t k) -> int64_t {
        switch (k) {
        case VALUE_REAL:
        case VALUE_BOOL: return TruncToInt64(v->val);
        case VALUE_INT32: return v->v32;
        default: return v->v64;
        }
    };
    const bool ia = ka == VALUE_INT32 || ka == VALUE_INT64, ib = kb == VALUE_INT32 || kb == VALUE_INT64;
    if ((ia && ib) || (ia && nb) || (na && ib)) {
        if (ka == VALUE_BOOL && kb == VALUE_INT32) return Cmp<int32_t>(TruncToInt32(a->val), b->v32);
        if (ka == VALUE_INT32 && kb == VALUE_BOOL) return Cmp<int32_t>(a->v32, TruncToInt32(b->val));
        return Cmp<int64_t>(asI64(a, ka), asI64(b, kb));
    }
    if (ka == VALUE_STRING && kb == VALUE_STRING) {
        // A string cell without a record equals nothing, not even another such cell. A record
        // without text is different and reads as empty.
        if (!a->str || !b->str) return 1;
        return CompareTexts(QNValue_GetCString(a), QNValue_GetCString(b));
    }
    // Arrays are equal only when both cells share the same array; contents are not looked at.
    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return (a->arr && a->arr == b->arr) ? 0 : 1;
    if (ka == VALUE_PTR && kb == VALUE_PTR) {
        if (a->ptr == b->ptr) return 0;
        return (uintptr_t)a->ptr < (uintptr_t)b->ptr ? 1 : -1;
    }
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    // Pairs of unrelated kinds: a real against a string gives -1, the string against the real
    // gives 1.
    return ka == VALUE_REAL ? -1 : 1;
}

int CompareValueWithText(const QNValue* v, const char* text, bool textFirst) {
    // CompareValues against a string cell: two strings compare by their texts; any other pair is unordered, and
    // only a number before a string compares as less.
    uint32_t k = v->kind & KIND_MASK;
    if (k == VALUE_STRING) {
        if (!v->str) return 1;
        return textFirst ? CompareTexts(text, QNValue_GetCString(v)) : CompareTexts(QNValue_GetCString(v), text);
    }
    // With the text first the left side is a string, never a real, so the answer is 1.
    return !textFirst && k == VALUE_REAL ? -1 : 1;
}
