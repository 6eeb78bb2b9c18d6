// The layer compiled scripts are written in. A script reads like its source:
//
//   KXL_SCRIPT(VyrUI_widget_hide) {
//       kxl::Frame frame("kxl_Script_VyrUI_widget_hide");
//       kxl::ScriptEntry(result);
//       frame.Line(3);
//       KXL_WITH(kxl::Arg(argc, args, 0)) {                  // with (argument0)
//           kxl::Var(self, KXL_INSTANCE(vis)) = 0;           //     vis = 0;
//       }
//       frame.Line(5);
//       kxl::Global(KXL_GLOBAL(hidden_count)) += 1;          // global.hidden_count += 1;
//       kxl::Call(self, other, KXL_BUILTIN(show_debug_message), "hidden");
//       return result;
//   }
//
// Names reach the runtime through the markers of Code/Code_Link.h, and only through them: KXL_GLOBAL(name) and
// KXL_INSTANCE(name) are the variable's slot, KXL_BUILTIN(name) the builtin's registry index and
// KXL_BUILTIN_VAR(name) the builtin variable's id, each resolved once when the game is loaded. Other scripts
// are called directly through their function (kxl::Script(self, other, kxl_Script_name, ...)) or, when the
// index is known only at run time, by script index.
//
// Values are kxl::Value cells that release what they hold. Conditions use kxl::Truth (true above 0.5) and the
// operands of && use kxl::AndOperand (truncated toward zero, true when positive); comparisons go through the
// engine's value comparison with its epsilon; Div, Mod and Round are the language's div, mod and round.
// Arithmetic with a plain number on one side uses the operators' plain-number forms, as the translator does.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Operators.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Code/VM_With.h"
#include "Object/Object_Main.h"
#include "Variable/Variable_Main.h"
#include <cmath>
#include <cstdint>
#include <utility>

namespace kxl {

// The stack-trace frame of a compiled function: pushed on entry, popped on every way out.
class Frame {
public:
    explicit Frame(const char* name) : m_frame{g_pStackTraceHead, name, 0} { g_pStackTraceHead = &m_frame; }
    ~Frame() { g_pStackTraceHead = m_frame.previous; }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    void Line(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};

class Ref;

// A value cell that owns what it holds.
class Value {
public:
    QNValue v;
    Value() : v(QNValue_MakeUndefined()) {}
    Value(double d) : v(QNValue_MakeReal(d)) {}
    Value(int d) : v(QNValue_MakeReal(d)) {}
    Value(const char* text) : v(QNValue_MakeUndefined()) { QNValue_MakeString(&v, text); }
    Value(const QNValue& o) : v(QNValue_MakeUndefined()) { QNValue_Copy(&v, &o); }
    Value(const Value& o) : v(QNValue_MakeUndefined()) { QNValue_Copy(&v, &o.v); }
    Value(const Ref& r);
    Value(Value&& o) noexcept : v(o.v) { o.v = QNValue_MakeUndefined(); }
    ~Value() { QNValue_Free(&v); }
    Value& operator=(const Value& o) {
        QNValue_Assign(&v, &o.v);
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

// The engine's value comparison (CompareValues) and its epsilon (math_set_epsilon); replaceable for tests.
typedef int (*TCompareValues)(const QNValue* a, const QNValue* b, double epsilon);
extern TCompareValues compareValues;
extern double* mathEpsilon;
// div: both operands truncated to 64-bit integers, the quotient truncated toward zero.
double Div(double a, double b);
// mod: p - q * trunc(p / q); the remainder has the sign of the dividend.
inline double Mod(double p, double q) { return p - q * std::trunc(p / q); }
// round: nearest integer, halves to the even neighbour.
inline double Round(double x) { return std::nearbyint(x); }

// Arithmetic on values (the operators of compiled code).
inline Value operator+(const Value& a, const Value& b) { Value r; QNValue_Add(&r.v, &a.v, &b.v); return r; }
inline Value operator-(const Value& a, const Value& b) { Value r; QNValue_Sub(&r.v, &a.v, &b.v); return r; }
inline Value operator*(const Value& a, const Value& b) { Value r; QNValue_Mul(&r.v, &a.v, &b.v); return r; }
inline Value operator/(const Value& a, const Value& b) { Value r; QNValue_Div(&r.v, &a.v, &b.v); return r; }
inline Value& operator+=(Value& a, const Value& b) { QNValue_AddAssign(&a.v, &b.v); return a; }
inline Value& operator*=(Value& a, const Value& b) { QNValue_MulAssign(&a.v, &b.v); return a; }
inline Value& operator/=(Value& a, const Value& b) { QNValue_DivAssign(&a.v, &b.v); return a; }
// A plain number on one side (a literal of the source).
inline Value operator+(const Value& a, int b) { Value r; QNValue_AddInt(&r.v, &a.v, b); return r; }
inline Value operator+(const Value& a, double b) { Value r; QNValue_AddReal(&r.v, &a.v, b); return r; }
inline Value operator+(int a, const Value& b) { Value r; QNValue_IntAdd(&r.v, a, &b.v); return r; }
inline Value operator-(const Value& a, int b) { Value r; QNValue_SubInt(&r.v, &a.v, b); return r; }
inline Value operator-(const Value& a, double b) { Value r; QNValue_SubReal(&r.v, &a.v, b); return r; }
inline Value operator-(int a, const Value& b) { Value r; QNValue_IntSub(&r.v, a, &b.v); return r; }
inline Value operator*(const Value& a, int b) { Value r; QNValue_MulInt(&r.v, &a.v, b); return r; }
inline Value operator*(const Value& a, double b) { Value r; QNValue_MulReal(&r.v, &a.v, b); return r; }
inline Value operator*(int a, const Value& b) { Value r; QNValue_IntMul(&r.v, a, &b.v); return r; }
inline Value operator/(const Value& a, double b) { Value r; QNValue_DivReal(&r.v, &a.v, b); return r; }

// A variable's cell: assigning releases the old content and copies the new; reading copies.
class Ref {
public:
    explicit Ref(QNValue* cell) : m_cell(cell) {}
    Ref& operator=(const Value& v) {
        QNValue_Assign(m_cell, &v.v);
        return *this;
    }
    Ref& operator=(const Ref& r) {
        QNValue_Assign(m_cell, r.m_cell);
        return *this;
    }
    Ref& operator+=(const Value& v) {
        QNValue_AddAssign(m_cell, &v.v);
        return *this;
    }
    Ref& operator-=(const Value& v) {
        Value r;
        QNValue_Sub(&r.v, m_cell, &v.v);
        QNValue_Assign(m_cell, &r.v);
        return *this;
    }
    Ref& operator*=(const Value& v) {
        QNValue_MulAssign(m_cell, &v.v);
        return *this;
    }
    Ref& operator/=(const Value& v) {
        QNValue_DivAssign(m_cell, &v.v);
        return *this;
    }
    operator const QNValue&() const { return *m_cell; }
    QNValue* cell() const { return m_cell; }
    double Real() const { return RealOf(*m_cell); }

private:
    QNValue* m_cell;
};

inline Value::Value(const Ref& r) : v(QNValue_MakeUndefined()) { QNValue_Copy(&v, r.cell()); }

// Variables: global n is slot n of the global object; instance variable n is slot n of the instance.
inline Ref Global(int32_t slot) { return Ref(g_pGlobalObject->GetSlot(slot)); }
inline Ref Var(CInstance* self, int32_t slot) { return Ref(self->GetSlot(slot)); }
// Comparisons of values, variables, numbers and texts in any mix: ==, !=, <, <=, >, >= of the language.
inline const QNValue& Cell(const QNValue& v) { return v; }
inline const QNValue& Cell(const Value& v) { return v.v; }
inline const QNValue& Cell(const Ref& r) { return *r.cell(); }
inline Value Cell(double d) { return Value(d); }
inline Value Cell(int d) { return Value(d); }
inline Value Cell(const char* t) { return Value(t); }
inline int CompareCells(const QNValue& a, const QNValue& b) { return compareValues(&a, &b, *mathEpsilon); }
inline const QNValue& AsQN(const QNValue& v) { return v; }
inline const QNValue& AsQN(const Value& v) { return v.v; }
template <typename A, typename B> int Compare(const A& a, const B& b) { return CompareCells(AsQN(Cell(a)), AsQN(Cell(b))); }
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

// Builtin variables by id (with an array index for the array variables).
Value Builtin(CInstance* self, int32_t id, int32_t index = ARRAY_INDEX_NO_INDEX);
void SetBuiltin(CInstance* self, int32_t id, const Value& v, int32_t index = ARRAY_INDEX_NO_INDEX);
// Variables of the instances a target denotes (other, all, an object or an instance id).
Value Get(CInstance* self, CInstance* other, int32_t target, int32_t slot);
void Set(CInstance* self, CInstance* other, int32_t target, int32_t slot, const Value& v);
// Argument k of a script call, undefined past the count.
inline Value Arg(int argc, QNValue** args, int k) { return k < argc ? Value(*args[k]) : Value(); }

// Holds the arguments as values and hands them to invoke(result, argc, argv); the array has one spare cell so
// that a call without arguments still has one.
template <typename Invoke, typename... A> Value CallWithArgs(Invoke invoke, const A&... args) {
    Value held[sizeof...(A) + 1] = {Value(args)...};
    QNValue* argv[sizeof...(A) + 1];
    for (size_t k = 0; k < sizeof...(A); ++k) argv[k] = &held[k].v;
    Value r;
    invoke(&r.v, (int)sizeof...(A), argv);
    return r;
}

template <typename... A> Value Call(CInstance* self, CInstance* other, int32_t index, const A&... args) {
    return CallWithArgs(
        [&](QNValue* r, int argc, QNValue** argv) { VM_CallBuiltin(self, other, r, argc, index, argv); },
        args...);
}

// A script called directly through its function: kxl::Script(self, other, kxl_Script_name, args...).
template <typename... A>
Value Script(CInstance* self, CInstance* other, TScriptFunction script, const A&... args) {
    return CallWithArgs([&](QNValue* r, int argc, QNValue** argv) { script(self, other, r, argc, argv); },
                        args...);
}

// A script called by its index, known only at run time (script_execute).
template <typename... A>
Value Script(CInstance* self, CInstance* other, int32_t scriptIndex, const A&... args) {
    return CallWithArgs(
        [&](QNValue* r, int argc, QNValue** argv) { VM_CallScript(self, other, r, argc, scriptIndex, argv); },
        args...);
}

// Script entry: the result becomes the number 0. Return copies a value into the result.
inline void ScriptEntry(QNValue* result) { QNValue_SetReal(result, 0); }
inline QNValue* Return(QNValue* result, const Value& v) {
    QNValue_Assign(result, &v.v);
    return result;
}

// The instance keyword, object index or instance id a value names.
inline int32_t TargetOf(const Value& v) {
    if (v.Kind() == VALUE_OBJECT && v.v.obj && v.v.obj->objectKind == OBJECT_KIND_INSTANCE)
        return static_cast<CInstance*>(v.v.obj)->id;
    return ValueToInt32(const_cast<QNValue*>(&v.v));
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
    ~With() { WithIterator_Free(&m_it); }
    With(const With&) = delete;
    With& operator=(const With&) = delete;
    bool Active() const { return m_active; }
    void Next() {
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
