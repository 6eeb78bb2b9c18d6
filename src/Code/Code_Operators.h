// Arithmetic of dynamic values as compiled code does it. The rule is chosen by the kind of the left operand,
// whose kind the result keeps (a number stays a number, a bool a bool, an int32 an int32, an int64 an int64)
// except where a wider integer or a number is needed.
#pragma once
#include "Code/Code_Main.h"

struct StringBuilder;

// In-place forms: change the left cell and return it.
QNValue* QNValue_AddAssign(QNValue* left, const QNValue* right);
QNValue* QNValue_MulAssign(QNValue* left, const QNValue* right);
QNValue* QNValue_DivAssign(QNValue* left, const QNValue* right);

// New-value forms: (destination, left, right) -> destination. The destination is written without being
// released: pass a cell that holds nothing.
QNValue* QNValue_Add(QNValue* dest, const QNValue* left, const QNValue* right);
QNValue* QNValue_AddInt(QNValue* dest, const QNValue* left, int32_t right);
QNValue* QNValue_AddReal(QNValue* dest, const QNValue* left, double right);
QNValue* QNValue_IntAdd(QNValue* dest, int32_t left, const QNValue* right);
QNValue* QNValue_Sub(QNValue* dest, const QNValue* left, const QNValue* right);
QNValue* QNValue_SubInt(QNValue* dest, const QNValue* left, int32_t right);
QNValue* QNValue_SubReal(QNValue* dest, const QNValue* left, double right);
QNValue* QNValue_IntSub(QNValue* dest, int32_t left, const QNValue* right);
QNValue* QNValue_Mul(QNValue* dest, const QNValue* left, const QNValue* right);
QNValue* QNValue_MulInt(QNValue* dest, const QNValue* left, int32_t right);
QNValue* QNValue_MulReal(QNValue* dest, const QNValue* left, double right);
QNValue* QNValue_IntMul(QNValue* dest, int32_t left, const QNValue* right);
QNValue* QNValue_Div(QNValue* dest, const QNValue* left, const QNValue* right);
QNValue* QNValue_DivReal(QNValue* dest, const QNValue* left, double right);

// Reports "invalid type for <op> lhs=... (type=...), rhs=... (type=...)".
void QNValue_OpError(const char* op, const QNValue* left, const QNValue* right);
// The element cell of an array value for reading; null (after a runtime error) when there is none. A cell
// that is not an array is returned itself after the error.
QNValue* QNValue_ElementForRead(QNValue* cell, int32_t index);
StringBuilder* StringBuilder_AppendValue(StringBuilder* sb, const QNValue* v);

// Value comparison: 0 equal, -1 a before b, 1 a after b (also for unequal pairs without an order). Numbers closer
// than epsilon are equal.
int CompareValues(const QNValue* a, const QNValue* b, double epsilon);
// CompareValues(v, s), or CompareValues(s, v) when textFirst, for s a string cell holding the text (not null).
int CompareValueWithText(const QNValue* v, const char* text, bool textFirst);
// Tolerance the compiled code's comparisons and array_equals use (math_set_epsilon).
extern double g_MathEpsilon;
