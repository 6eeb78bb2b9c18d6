// What the getters and setters of builtin variables share: the conversions of a written value, the result
// writers, and the macros that define a getter or setter (IG/IS of an instance, GG/GS global; the body ends with
// END). Variable_BuiltIn.cpp and the modules that give their own variables (Room/Room_Variables.cpp) use them.
#pragma once
#include "Base/Base_Common.h"
#include "Code/Code_Main.h"
#include "Object/Object_Main.h"
#include <cmath>
#include <cstdint>

namespace builtin_access {
inline double Num(const QNValue* v) { return v->kind == VALUE_REAL ? v->val : ValueToReal(const_cast<QNValue*>(v)); }
inline float Flt(const QNValue* v) { return (float)Num(v); }
// Rounded to an integer held to the int32 range.
inline int32_t Rounded(const QNValue* v) { return Int32Saturated(std::nearbyint(Num(v))); }
inline int32_t FloatRounded(const QNValue* v) { return Int32Saturated(std::nearbyint((double)(float)Num(v))); }
inline uint8_t NonZero(const QNValue* v) { return FloatRounded(v) != 0; }
inline uint8_t Flag(const QNValue* v) { return Rounded(v) > 0.5 ? 1 : 0; }

inline bool Real(QNValue* out, double d) {
    out->kind = VALUE_REAL;
    out->val = d;
    return true;
}
inline bool Text(QNValue* out, const char* s) {
    QNValue_SetString(out, s);
    return true;
}
inline bool Shared(QNValue* out, QNString* s) {
    if (s) QNValue_SetStringRecord(out, s);
    else QNValue_SetString(out, "");
    return true;
}

inline CInstance* Inst(QNObjectBase* o) {
    return (o && o->objectKind == OBJECT_KIND_INSTANCE) ? static_cast<CInstance*>(o) : nullptr;
}
inline int32_t Slot8(int32_t index) { return (index < 0 || index > 7) ? 0 : index; }
} // namespace builtin_access

// Getter and setter definitions: G(name) { body using i, index, out } / S(name) { body using i, index, v }.
#define IG(fn) bool fn(QNObjectBase* o, int32_t index, QNValue* out) { CInstance* i = Inst(o); if (!i) return false; (void)index;
#define IS(fn) bool fn(QNObjectBase* o, int32_t index, const QNValue* v) { CInstance* i = Inst(o); if (!i) return false; (void)index;
#define GG(fn) bool fn(QNObjectBase*, int32_t index, QNValue* out) { (void)index;
#define GS(fn) bool fn(QNObjectBase*, int32_t index, const QNValue* v) { (void)index;
#define END }
