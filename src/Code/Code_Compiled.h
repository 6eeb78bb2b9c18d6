// The layer compiled scripts are written in. A script reads like its source:
//
//   KXL_SCRIPT(VyrUI_widget_hide) {                          // the frame "kxl_Script_VyrUI_widget_hide" is open
//       frame.Line(3);                                       // and the result is 0
//       KXL_WITH(kxl::Arg(argc, args, 0)) {                  // with (argument0)
//           kxl::Var(self, KXL_INSTANCE(vis)) = 0;           //     vis = 0;
//       }
//       frame.Line(5);
//       kxl::Global(KXL_GLOBAL(hidden_count)) += 1;          // global.hidden_count += 1;
//       kxl::Call(self, other, KXL_BUILTIN(instance_create), 0, 0, KXL_OBJECT(obj_VyrUI_frame));
//       return result;
//   }
//
// Names reach the runtime through the markers of Code/Code_Link.h, and only through them: variables
// (KXL_GLOBAL, KXL_INSTANCE, KXL_BUILTIN_VAR), builtins (KXL_BUILTIN) and resources (KXL_OBJECT, KXL_SPRITE,
// KXL_FONT, KXL_ROOM, KXL_BACKGROUND, KXL_SCRIPT_INDEX), each resolved once when the game is loaded. A script
// does what its source does through builtins (kxl::Call), never through the runtime's own functions. Other
// scripts are called directly through their function (kxl::Script(self, other, kxl_Script_name, ...)) or, when
// the index is known only at run time, by script index.
//
// Values are kxl::Value cells that release what they hold; kxl::Ref is a variable's cell. The operators of the
// language work on values, variables and plain numbers in any mix: + - * / (and += -= *= /=), unary minus,
// kxl::Mod and kxl::Div (mod, div), the bitwise & | ^ ~ << >> (operands truncated to 64-bit integers) and
// kxl::Not (!). Arithmetic with a plain number on one side uses the operators' plain-number forms, as the
// translator does. Conditions use kxl::Truth (true above 0.5) and the operands of && use kxl::AndOperand
// (truncated toward zero, true when positive); comparisons (kxl::Eq, Lt ...) go through the engine's value
// comparison with its epsilon; kxl::Round is the language's round.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Link.h"
#include "Code/Code_Main.h"
#include "Code/Code_Operators.h"
#include "Code/Code_VariableAccess.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Code/VM_With.h"
#include "Code/Code_Instance.h"
#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kxl {

class Ref;

// A copy of a number is a plain copy of the cell (kind, flags, payload), as QNValue_Copy makes it; any other kind
// goes to the engine, which counts its references and owners. Compiled scripts copy numbers nearly always.
inline void CopyCell(QNValue* dest, const QNValue& src) {
    if (src.kind == VALUE_REAL) *dest = src;
    else QNValue_Copy(dest, &src);
}
// An assignment of a number over a cell that holds nothing to release is the same plain copy.
inline void AssignCell(QNValue* dest, const QNValue& src) {
    if (src.kind == VALUE_REAL && !QNValue_NeedsRelease(dest)) *dest = src;
    else QNValue_Assign(dest, &src);
}

// A value cell that owns what it holds.
class Value {
public:
    QNValue v;
    Value() : v(QNValue_MakeUndefined()) {}
    // A plain number of the source (any arithmetic type) is a number value.
    template <typename N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
    Value(N d) : v(QNValue_MakeReal((double)d)) {}
    Value(const char* text) : v(QNValue_MakeUndefined()) { QNValue_MakeString(&v, text); }
    Value(const QNValue& o) : v(QNValue_MakeUndefined()) { CopyCell(&v, o); }
    Value(const Value& o) : v(QNValue_MakeUndefined()) { CopyCell(&v, o.v); }
    Value(const Ref& r);
    Value(Value&& o) noexcept : v(o.v) { o.v = QNValue_MakeUndefined(); }
    ~Value() { QNValue_Free(&v); }
    Value& operator=(const Value& o) {
        AssignCell(&v, o.v);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            QNValue_Free(&v);
            v = o.v;
            o.v = QNValue_MakeUndefined();
        }
        return *this;
    }
    QNValue* ptr() { return &v; }
    operator const QNValue&() const { return v; }
    uint32_t Kind() const { return v.kind & KIND_MASK; }
    double Real() const { return Kind() == VALUE_REAL ? v.val : ValueToReal(const_cast<QNValue*>(&v)); }
    const char* Text() const { return QNValue_GetCString(&v); }
};

// Reads a value as a real: the payload of a number, else the value's numeric reading.
inline double RealOf(const QNValue& v) {
    return (v.kind & KIND_MASK) == VALUE_REAL ? v.val : ValueToReal(const_cast<QNValue*>(&v));
}
// A condition: true when the value read as a real is greater than 0.5.
inline bool Truth(const QNValue& v) { return RealOf(v) > 0.5; }
inline bool Truth(double d) { return d > 0.5; }
// An operand of &&: truncated toward zero, true when positive.
inline bool AndOperand(const QNValue& v) { return std::trunc(RealOf(v)) >= 1.0; }
inline bool AndOperand(double d) { return std::trunc(d) >= 1.0; }

// The engine's value comparison (CompareValues) and its epsilon (math_set_epsilon); replaceable for tests. Two
// numbers (reals, booleans, plain numbers of the source) are compared here the way CompareValues compares them,
// without a call: the toolkit's scripts compare ids and coordinates thousands of times a step.
typedef int (*TCompareValues)(const QNValue* a, const QNValue* b, double epsilon);
extern TCompareValues compareValues;
extern double* mathEpsilon;
// round: nearest integer, halves to the even neighbour.
inline double Round(double x) { return std::nearbyint(x); }

// A variable's cell: assigning releases the old content and copies the new; reading copies. The compound
// assignments are the operators' below.
class Ref {
public:
    explicit Ref(QNValue* cell) : m_cell(cell) {}
    Ref(const Ref&) = default;
    Ref& operator=(const Value& v) {
        AssignCell(m_cell, v.v);
        return *this;
    }
    Ref& operator=(const Ref& r) {
        AssignCell(m_cell, *r.m_cell);
        return *this;
    }
    operator const QNValue&() const { return *m_cell; }
    QNValue* cell() const { return m_cell; }
    double Real() const { return RealOf(*m_cell); }
    const char* Text() const { return QNValue_GetCString(m_cell); }

private:
    QNValue* m_cell;
};

inline Value::Value(const Ref& r) : v(QNValue_MakeUndefined()) { CopyCell(&v, *r.cell()); }

// Operands: a value or a variable (a cell), or a plain number of the source.
template <typename T> concept CellOperand = std::same_as<T, Value> || std::same_as<T, Ref>;
template <typename T> concept NumberOperand = std::is_arithmetic_v<T>;
template <typename T> concept Operand = CellOperand<T> || NumberOperand<T>;
inline const QNValue* CellOf(const Value& v) { return &v.v; }
inline const QNValue* CellOf(const Ref& r) { return r.cell(); }
// Two number cells are worked out in place, as the engine's operators work them out: the result is a copy of the
// left cell (its kind and flags) holding the new number. Any other pair goes to the engine.
template <typename F> inline bool RealsInPlace(Value& r, const QNValue& a, const QNValue& b, F op) {
    if (a.kind != VALUE_REAL || b.kind != VALUE_REAL) return false;
    r.v.kind = VALUE_REAL;
    r.v.flags = a.flags;
    r.v.val = op(a.val, b.val);
    return true;
}

// The engine's operator a pair of operands goes to when they are not two numbers.
typedef QNValue* (*TArithmetic)(QNValue* dest, const QNValue* left, const QNValue* right);
// Binary arithmetic; at least one side is a value or a variable, read where it lies. Two numbers are worked out in
// place (a plain number of the source as the number cell a literal makes, its flags clear); any other pair goes to
// the engine, a plain number made into its cell only then.
template <Operand A, Operand B, typename F>
[[gnu::always_inline]] inline Value Arithmetic(const A& a, const B& b, F op, TArithmetic engine) {
    Value r;
    if constexpr (CellOperand<A> && CellOperand<B>) {
        const QNValue &l = *CellOf(a), &rt = *CellOf(b);
        if (!RealsInPlace(r, l, rt, op)) engine(&r.v, &l, &rt);
    } else if constexpr (CellOperand<A>) {
        const QNValue& l = *CellOf(a);
        if (l.kind == VALUE_REAL) {
            r.v.kind = VALUE_REAL;
            r.v.flags = l.flags;
            r.v.val = op(l.val, (double)b);
        } else {
            Value hb((double)b);
            engine(&r.v, &l, &hb.v);
        }
    } else {
        const QNValue& rt = *CellOf(b);
        if (rt.kind == VALUE_REAL) {
            r.v.kind = VALUE_REAL;
            r.v.flags = 0;
            r.v.val = op((double)a, rt.val);
        } else {
            Value ha((double)a);
            engine(&r.v, &ha.v, &rt);
        }
    }
    return r;
}
// A value or variable plus a plain number that is not a number itself takes the plain-number add of the translator.
inline QNValue* AddPlainNumber(QNValue* dest, const QNValue* left, const QNValue* right) {
    return QNValue_AddReal(dest, left, right->val);
}
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator+(const A& a, const B& b) {
    constexpr TArithmetic engine = CellOperand<A> && NumberOperand<B> ? AddPlainNumber : QNValue_Add;
    return Arithmetic(a, b, [](double x, double y) { return x + y; }, engine);
}
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator-(const A& a, const B& b) {
    return Arithmetic(a, b, [](double x, double y) { return x - y; }, QNValue_Sub);
}
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator*(const A& a, const B& b) {
    return Arithmetic(a, b, [](double x, double y) { return x * y; }, QNValue_Mul);
}
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator/(const A& a, const B& b) {
    return Arithmetic(a, b, [](double x, double y) { return x / y; }, QNValue_Div);
}
// A text literal on one side of + (title + "..."): the text as a value.
template <CellOperand A> Value operator+(const A& a, const char* b) {
    Value r, hb(b);
    QNValue_Add(&r.v, CellOf(a), &hb.v);
    return r;
}
template <CellOperand B> Value operator+(const char* a, const B& b) {
    Value r, ha(a);
    QNValue_Add(&r.v, &ha.v, CellOf(b));
    return r;
}
template <CellOperand A> A& operator+=(A& a, const char* b) {
    Value r = a + b;
    QNValue_Assign(const_cast<QNValue*>(CellOf(a)), &r.v);
    return a;
}

// Unary minus: a number or an integer negated (integers keep their kind and wrap); other kinds are an error.
Value Negate(const QNValue& x);
template <CellOperand A> Value operator-(const A& a) { return Negate(*CellOf(a)); }

// Compound assignment to a variable or a value: x += y is x = x + y, done in the cell. A number plus a plain
// number keeps its flags and adds in place, as the plain-number add does.
template <CellOperand A, Operand B> [[gnu::noinline]] void AddInto(A& a, const B& b) {
    Value r = a + b;
    QNValue_Assign(const_cast<QNValue*>(CellOf(a)), &r.v);
}
// The number case is all that is inlined where a loop counts (i += 1).
template <CellOperand A, Operand B> inline A& operator+=(A& a, const B& b) {
    if constexpr (NumberOperand<B>) {
        QNValue* cell = const_cast<QNValue*>(CellOf(a));
        if (cell->kind == VALUE_REAL) {
            cell->val += (double)b;
            return a;
        }
    }
    AddInto(a, b);
    return a;
}
template <CellOperand A, Operand B> A& operator-=(A& a, const B& b) {
    Value r = a - b;
    QNValue_Assign(const_cast<QNValue*>(CellOf(a)), &r.v);
    return a;
}
template <CellOperand A, Operand B> A& operator*=(A& a, const B& b) {
    Value r = a * b;
    QNValue_Assign(const_cast<QNValue*>(CellOf(a)), &r.v);
    return a;
}
template <CellOperand A, Operand B> A& operator/=(A& a, const B& b) {
    Value r = a / b;
    QNValue_Assign(const_cast<QNValue*>(CellOf(a)), &r.v);
    return a;
}
// Compound assignment on an rvalue Ref (kxl::Var(self, slot) += 1).
template <Operand B> Ref operator+=(Ref&& a, const B& b) { return a += b; }
template <Operand B> Ref operator-=(Ref&& a, const B& b) { return a -= b; }
template <Operand B> Ref operator*=(Ref&& a, const B& b) { return a *= b; }
template <Operand B> Ref operator/=(Ref&& a, const B& b) { return a /= b; }

// The number an operand reads as.
inline double NumberOf(double d) { return d; }
inline double NumberOf(const Value& v) { return v.Real(); }
inline double NumberOf(const Ref& r) { return r.Real(); }
template <NumberOperand N> double NumberOf(N n) { return (double)n; }

// div: both operands truncated to 64-bit integers, the quotient truncated toward zero (a zero divisor is a
// runtime error and gives 0).
double Div(double a, double b);
template <Operand A, Operand B> double Div(const A& a, const B& b) { return Div(NumberOf(a), NumberOf(b)); }
// mod: p - q * trunc(p / q); the remainder has the sign of the dividend.
inline double Mod(double p, double q) { return p - q * std::trunc(p / q); }
template <Operand A, Operand B> double Mod(const A& a, const B& b) { return Mod(NumberOf(a), NumberOf(b)); }
template <Operand A> double Round(const A& a) { return Round(NumberOf(a)); }

// Bitwise operators: both operands truncated to 64-bit integers; the result is a number.
inline int64_t IntegerOf(double d) { return TruncToInt64(d); }
template <Operand A> int64_t IntegerOf(const A& a) { return IntegerOf(NumberOf(a)); }
template <Operand A, Operand B> double BitAnd(const A& a, const B& b) { return (double)(IntegerOf(a) & IntegerOf(b)); }
template <Operand A, Operand B> double BitOr(const A& a, const B& b) { return (double)(IntegerOf(a) | IntegerOf(b)); }
template <Operand A, Operand B> double BitXor(const A& a, const B& b) { return (double)(IntegerOf(a) ^ IntegerOf(b)); }
template <Operand A> double BitNot(const A& a) { return (double)~IntegerOf(a); }
// Shifts by the count's low six bits (a shift by 64 or more is not left to the processor).
template <Operand A, Operand B> double ShiftLeft(const A& a, const B& b) {
    return (double)(int64_t)((uint64_t)IntegerOf(a) << (IntegerOf(b) & 63));
}
template <Operand A, Operand B> double ShiftRight(const A& a, const B& b) { return (double)(IntegerOf(a) >> (IntegerOf(b) & 63)); }
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator&(const A& a, const B& b) { return Value(BitAnd(a, b)); }
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator|(const A& a, const B& b) { return Value(BitOr(a, b)); }
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator^(const A& a, const B& b) { return Value(BitXor(a, b)); }
template <CellOperand A> Value operator~(const A& a) { return Value(BitNot(a)); }
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator<<(const A& a, const B& b) { return Value(ShiftLeft(a, b)); }
template <Operand A, Operand B>
    requires(CellOperand<A> || CellOperand<B>)
Value operator>>(const A& a, const B& b) { return Value(ShiftRight(a, b)); }

// ! of the language: true when the operand is not true (0.5 or less).
inline bool Not(const QNValue& v) { return !Truth(v); }
inline bool Not(double d) { return !Truth(d); }

// Variables: global n is slot n of the global object; instance variable n is slot n of the instance.
inline Ref Global(int32_t slot) { return Ref(g_pGlobalObject->GetSlot(slot)); }
inline Ref Var(CInstance* self, int32_t slot) { return Ref(self->GetSlot(slot)); }
// Comparisons of values, variables, numbers and texts in any mix: ==, !=, <, <=, >, >= of the language.
inline const QNValue& Cell(const QNValue& v) { return v; }
inline const QNValue& Cell(const Value& v) { return v.v; }
inline const QNValue& Cell(const Ref& r) { return *r.cell(); }
template <NumberOperand N> Value Cell(N d) { return Value(d); }
inline Value Cell(const char* t) { return Value(t); }
inline bool NumberCell(const QNValue& v) {
    uint32_t k = v.kind & KIND_MASK;
    return k == VALUE_REAL || k == VALUE_BOOL;
}
// Equal within the epsilon, else by the sign of the difference (a NaN difference counts as greater).
inline int CompareNumbers(double a, double b) {
    double d = a - b;
    if (std::fabs(d) <= *mathEpsilon) return 0;
    return d < 0 ? -1 : 1;
}
inline int CompareCells(const QNValue& a, const QNValue& b) {
    if (NumberCell(a) && NumberCell(b)) return CompareNumbers(a.val, b.val);
    return compareValues(&a, &b, *mathEpsilon);
}
inline const QNValue& AsQN(const QNValue& v) { return v; }
inline const QNValue& AsQN(const Value& v) { return v.v; }
// Everything but two numbers: a cell made for a plain number or a text of the source is released afterwards, so
// this part stays out of line and the numbers' part of Compare below is all that is inlined where a script compares.
template <typename A, typename B> [[gnu::noinline]] int CompareOther(const A& a, const B& b) {
    return CompareCells(AsQN(Cell(a)), AsQN(Cell(b)));
}
template <typename A, typename B> inline int Compare(const A& a, const B& b) {
    if constexpr (NumberOperand<A> && NumberOperand<B>) {
        return CompareNumbers((double)a, (double)b);
    } else if constexpr (!NumberOperand<A> && NumberOperand<B> && !std::is_convertible_v<A, const char*>) {
        const QNValue& c = AsQN(Cell(a));
        if (NumberCell(c)) return CompareNumbers(c.val, (double)b);
    } else if constexpr (NumberOperand<A> && !NumberOperand<B> && !std::is_convertible_v<B, const char*>) {
        const QNValue& c = AsQN(Cell(b));
        if (NumberCell(c)) return CompareNumbers((double)a, c.val);
    } else if constexpr (std::is_convertible_v<B, const char*> && !std::is_convertible_v<A, const char*>) {
        // A value against a text of the source: compared as against a string cell of that text, without making one.
        return CompareValueWithText(&AsQN(Cell(a)), b, false);
    } else if constexpr (std::is_convertible_v<A, const char*> && !std::is_convertible_v<B, const char*>) {
        return CompareValueWithText(&AsQN(Cell(b)), a, true);
    } else if constexpr (!NumberOperand<A> && !NumberOperand<B>) {
        return CompareCells(AsQN(Cell(a)), AsQN(Cell(b)));
    }
    return CompareOther(a, b);
}
template <typename A, typename B> bool Eq(const A& a, const B& b) { return Compare(a, b) == 0; }
template <typename A, typename B> bool Ne(const A& a, const B& b) { return Compare(a, b) != 0; }
template <typename A, typename B> bool Lt(const A& a, const B& b) { return Compare(a, b) < 0; }
template <typename A, typename B> bool Le(const A& a, const B& b) { return Compare(a, b) <= 0; }
template <typename A, typename B> bool Gt(const A& a, const B& b) { return Compare(a, b) > 0; }
template <typename A, typename B> bool Ge(const A& a, const B& b) { return Compare(a, b) >= 0; }

// Array elements: a[i] and a[i, j] read (a runtime error and undefined when there is none) and written.
inline Value Element(const QNValue& array, int32_t row, int32_t column = -1) {
    int32_t index = column < 0 ? row : row * ARRAY_ROW_STRIDE + column;
    QNValue* e = QNValue_ElementForRead(const_cast<QNValue*>(&array), index);
    return (e && e != &array) ? Value(*e) : Value();
}
inline void SetElement(const Ref& var, int32_t row, int32_t column, const Value& v) {
    QNValue_SetWithIndex(var.cell(), &v.v, column < 0 ? row : row * ARRAY_ROW_STRIDE + column);
}

// The instance keyword, object index or instance id a value names.
inline int32_t TargetOf(const Value& v) {
    if (v.v.kind == VALUE_REAL) return TruncToInt32(v.v.val); // the common case, read as ValueToInt32 reads it
    if (v.Kind() == VALUE_OBJECT && v.v.obj && v.v.obj->objectKind == OBJECT_KIND_INSTANCE)
        return static_cast<CInstance*>(v.v.obj)->id;
    return ValueToInt32(const_cast<QNValue*>(&v.v));
}

// Builtin variables by id (with an array index for the array variables).
Value Builtin(CInstance* self, int32_t id, int32_t index = ARRAY_INDEX_NO_INDEX);
void SetBuiltin(CInstance* self, int32_t id, const Value& v, int32_t index = ARRAY_INDEX_NO_INDEX);
// Variables of the instances a target denotes (other, all, an object or an instance id): one instance by its id
// is read and written here directly, the targets of several instances through the target hooks.
Value Get(CInstance* self, CInstance* other, int32_t target, int32_t slot);
void Set(CInstance* self, CInstance* other, int32_t target, int32_t slot, const Value& v);
// The same with the target held in a value (argument0.x1): its instance id or number.
inline Value Get(CInstance* self, CInstance* other, const Value& target, int32_t slot) {
    return Get(self, other, TargetOf(target), slot);
}
inline void Set(CInstance* self, CInstance* other, const Value& target, int32_t slot, const Value& v) {
    Set(self, other, TargetOf(target), slot, v);
}
// A builtin variable of another instance (target.object_index): the first instance the target denotes;
// undefined when it denotes none.
Value GetBuiltin(CInstance* self, CInstance* other, const Value& target, int32_t id);
// Argument k of a script call, undefined past the count.
inline Value Arg(int argc, QNValue** args, int k) { return k < argc ? Value(*args[k]) : Value(); }

// An argument held for a call: a counted copy of a value or a variable (a plain copy when its kind owns nothing),
// a number, or a text.
inline void HoldArgument(QNValue* cell, const QNValue& v) {
    *cell = v;
    if (QNValue_NeedsRelease(&v)) QNValue_Copy(cell, &v);
}
inline void HoldArgument(QNValue* cell, const Value& v) { HoldArgument(cell, v.v); }
inline void HoldArgument(QNValue* cell, const Ref& r) { HoldArgument(cell, *r.cell()); }
inline void HoldArgument(QNValue* cell, const char* text) {
    *cell = QNValue_MakeUndefined();
    QNValue_MakeString(cell, text);
}
template <NumberOperand N> void HoldArgument(QNValue* cell, N d) { *cell = QNValue_MakeReal((double)d); }

// The arguments of one call, released when the call is over; one spare cell so that a call without arguments
// still has one. Bit k of `owning` is clear when argument k was a plain number of the source, which owns nothing
// once the call is over.
template <size_t N, uint64_t owning = ~uint64_t{0}> struct HeldArguments {
    QNValue cells[N + 1];
    QNValue* argv[N + 1];
    HeldArguments() = default;
    HeldArguments(const HeldArguments&) = delete;
    HeldArguments& operator=(const HeldArguments&) = delete;
    // The cells die with the call: what they own is given up, nothing is written back.
    ~HeldArguments() {
#pragma GCC unroll 16
        for (size_t k = 0; k < N; ++k)
            if ((k >= 64 || (owning >> k) & 1) && QNValue_NeedsRelease(&cells[k])) QNValue_Release(&cells[k]);
    }
};
// The `owning` bits of a call whose arguments are of types A...: every one but the plain numbers.
template <typename... A> constexpr uint64_t OwningArguments() {
    uint64_t bits = 0;
    int k = 0;
    ((bits |= (k < 64 && !NumberOperand<A> ? uint64_t{1} << k : 0), ++k), ...);
    return bits;
}

// Holds the arguments and hands them to invoke(result, argc, argv).
template <typename Invoke, typename... A> Value CallWithArgs(Invoke invoke, const A&... args) {
    HeldArguments<sizeof...(A)> held;
    size_t k = 0;
    ((HoldArgument(&held.cells[k], args), held.argv[k] = &held.cells[k], ++k), ...);
    (void)k;
    Value r;
    invoke(&r.v, (int)sizeof...(A), held.argv);
    return r;
}

// An operand as the integer a builtin's getter reads from a plain number (a real from -2^31 to 2^31, truncated):
// true with *out set; false for any other value.
template <typename T> inline bool PlainInt32Of(const T& a, int32_t* out) {
    if constexpr (NumberOperand<T>) {
        return TruncFitsInt32((double)a, out);
    } else {
        const QNValue* c = CellOf(a);
        return c->kind == VALUE_REAL && TruncFitsInt32(c->val, out);
    }
}
// The cell a lean form reads its fourth argument from: the operand's own, or one made for a plain number.
template <typename T> inline const QNValue* LeanCell(const T& a, QNValue* holder) {
    if constexpr (NumberOperand<T>) {
        *holder = QNValue_MakeReal((double)a);
        return holder;
    } else {
        return CellOf(a);
    }
}
// Calls of three or four values, variables or plain numbers may be served by a builtin's lean form.
template <typename... A> constexpr bool LeanCall() {
    return (sizeof...(A) == 3 || sizeof...(A) == 4) && ((CellOperand<A> || NumberOperand<A>) && ...);
}
// The lean form run on the call's operands: false when an operand is not a plain integer or the form declines.
template <typename A0, typename A1, typename A2, typename... Rest>
[[gnu::always_inline]] inline bool CallLean(const BuiltinFunctionEntry* e, QNValue* result, const A0& a0, const A1& a1,
                                            const A2& a2, const Rest&... rest) {
    int32_t n0, n1, n2;
    if (!PlainInt32Of(a0, &n0) || !PlainInt32Of(a1, &n1) || !PlainInt32Of(a2, &n2)) return false;
    QNValue holder;
    const QNValue* fourth = nullptr;
    ((fourth = LeanCell(rest, &holder)), ...);
    return e->lean(*result, n0, n1, n2, fourth);
}

// A builtin reads the held cells themselves (the spare one past them included), as it reads the interpreter's
// stack: no list of pointers is made and nothing is copied again.
template <typename... A>
inline void CallHeldInto(QNValue* undefinedResult, CInstance* self, CInstance* other, int32_t index,
                         const A&... args) {
    HeldArguments<sizeof...(A), OwningArguments<A...>()> held;
    size_t k = 0;
    ((HoldArgument(&held.cells[k], args), ++k), ...);
    (void)k;
    VM_CallBuiltinHeld(self, other, undefinedResult, (int)sizeof...(A), index, held.cells);
}
template <typename... A> Value CallHeld(CInstance* self, CInstance* other, int32_t index, const A&... args) {
    Value r;
    CallHeldInto(&r.v, self, other, index, args...);
    return r;
}
// The same kept out of the calling script, behind the test for a lean form.
template <typename... A>
[[gnu::noinline]] void CallHeldApart(QNValue* undefinedResult, CInstance* self, CInstance* other, int32_t index,
                                     const A&... args) {
    CallHeldInto(undefinedResult, self, other, index, args...);
}
// A call a builtin's lean form may serve tries it in the script itself: no cells are made, nothing is held or
// released, and the form is called with the integers in registers. Either way the result is written straight into
// the value the call gives back (one value returned from both paths), not moved there afterwards.
template <typename... A>
[[gnu::always_inline]] inline Value CallLeanFirst(CInstance* self, CInstance* other, int32_t index,
                                                  const A&... args) {
    Value r;
    const BuiltinFunctionEntry* e = VM_LeanBuiltin(index, (int)sizeof...(A));
    if (!e || !CallLean(e, &r.v, args...)) CallHeldApart(&r.v, self, other, index, args...);
    return r;
}

template <typename... A>
[[gnu::always_inline]] inline Value Call(CInstance* self, CInstance* other, int32_t index, const A&... args) {
    if constexpr (LeanCall<A...>()) return CallLeanFirst(self, other, index, args...);
    else return CallHeld(self, other, index, args...);
}

// A script called directly through its function: kxl::Script(self, other, kxl_Script_name, args...).
template <typename... A>
Value Script(CInstance* self, CInstance* other, TScriptFunction script, const A&... args) {
    return CallWithArgs(
        [&](QNValue* r, int argc, QNValue** argv) { VM_RunScript(script, self, other, r, argc, argv); }, args...);
}

// A script called by its index, known only at run time (script_execute).
template <typename... A>
Value Script(CInstance* self, CInstance* other, int32_t scriptIndex, const A&... args) {
    return CallWithArgs(
        [&](QNValue* r, int argc, QNValue** argv) { VM_CallScript(self, other, r, argc, scriptIndex, argv); },
        args...);
}

// return x: copies the value into the result.
inline QNValue* Return(QNValue* result, const Value& v) {
    QNValue_Assign(result, &v.v);
    return result;
}


// with (target) { ... }: see KXL_WITH. A break leaves self and other as they are, as in the language.
class With {
public:
    // A target held in a value (with (argument0)): its number truncated toward zero.
    With(CInstance*& self, CInstance*& other, const Value& target) : With(self, other, TargetOf(target)) {}
    With(CInstance*& self, CInstance*& other, int32_t target) : m_self(self), m_other(other) {
        m_active = WithIterator_Begin(&m_it, &self, &other, target) >= 1;
        if (!m_active) WithIterator_End(&m_it, &m_self, &m_other);
    }
    ~With() {
        if (m_it.list) WithIterator_Free(&m_it);
    }
    With(const With&) = delete;
    With& operator=(const With&) = delete;
    bool Active() const { return m_active; }
    void Next() {
        // One instance (an id, self, other) has no list: after its visit self and other are restored at once.
        if (!m_it.list) {
            m_self = m_it.savedSelf;
            m_other = m_it.savedOther;
            m_active = false;
            return;
        }
        if (!WithIterator_Next(&m_it, &m_self)) {
            WithIterator_End(&m_it, &m_self, &m_other);
            m_active = false;
        }
    }

private:
    WithIterator m_it{};
    CInstance*& m_self;
    CInstance*& m_other;
    bool m_active;
};

} // namespace kxl

// with (target) { body }: runs the body once per instance, with self and other changed; needs variables named
// self and other in scope.
#define KXL_WITH(target) for (::kxl::With kxl_with_(self, other, (target)); kxl_with_.Active(); kxl_with_.Next())
