#include "Code/Code_Compiled.h"
#include <climits>
#include <cstring>

namespace kxl {
TCompareValues compareValues = CompareValues;
double* mathEpsilon = &g_MathEpsilon;

double Div(double a, double b) {
    int64_t x = TruncToInt64(a), y = TruncToInt64(b);
    if (y == 0) {
        VM_Error("DoDiv :: Divide by zero");
        return 0;
    }
    if (y == -1) return (double)(int64_t)(0 - (uint64_t)x);
    return (double)(x / y);
}

Value Negate(const QNValue& x) {
    Value r(x);
    switch (r.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        r.v.val = -r.v.val;
        r.v.kind = VALUE_REAL;
        break;
    case VALUE_INT32: r.v.v32 = (int32_t)(0u - (uint32_t)r.v.v32); break;
    case VALUE_INT64: r.v.v64 = (int64_t)(0 - (uint64_t)r.v.v64); break;
    default: {
        Value zero(0);
        QNValue_OpError("unary -", &zero.v, &x);
        break;
    }
    }
    return r;
}

Value Builtin(CInstance* self, int32_t id, int32_t index) {
    Value r;
    Variable_GetValue(self, id, index, &r.v);
    return r;
}

void SetBuiltin(CInstance* self, int32_t id, const Value& v, int32_t index) { Variable_SetValue(self, id, index, &v.v); }

namespace {
// The cell of a variable of one instance by its id, in the instance the target hooks would find; null when there
// is none or it holds no such slot. The toolkit reads and writes its widgets' variables through their ids hundreds
// of times a step, so this common case is taken here rather than through the hooks' general walk.
QNValue* InstanceSlot(int32_t id, int32_t slot) {
    CInstance* i = Instance_FindReachable(id);
    return i ? Variable_SlotCell(i, slot) : nullptr;
}
} // namespace

Value Get(CInstance* self, CInstance* other, int32_t target, int32_t slot) {
    Value r;
    if (target >= 100000) {
        if (QNValue* cell = InstanceSlot(target, slot)) {
            if (cell->kind == VALUE_REAL) r.v = *cell;
            else QNValue_GetWithIndex(&r.v, cell, ARRAY_INDEX_NO_INDEX);
        }
    } else if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = target == TARGET_SELF ? self : other;
        if (i) QNValue_GetWithIndex(&r.v, i->GetSlot(slot), ARRAY_INDEX_NO_INDEX);
    } else if (target == TARGET_GLOBAL) {
        QNValue_Assign(&r.v, g_pGlobalObject->GetSlot(slot));
    } else {
        g_VariableTargetHooks.getSlot(target, slot, ARRAY_INDEX_NO_INDEX, &r.v);
    }
    return r;
}

void Set(CInstance* self, CInstance* other, int32_t target, int32_t slot, const Value& v) {
    if (target >= 100000) {
        if (QNValue* cell = InstanceSlot(target, slot)) QNValue_SetWithIndex(cell, &v.v, ARRAY_INDEX_NO_INDEX);
    } else if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = target == TARGET_SELF ? self : other;
        if (i) QNValue_Assign(i->GetSlot(slot), &v.v);
    } else if (target == TARGET_GLOBAL) {
        QNValue_Assign(g_pGlobalObject->GetSlot(slot), &v.v);
    } else {
        g_VariableTargetHooks.setSlot(target, slot, ARRAY_INDEX_NO_INDEX, &v.v);
    }
}

} // namespace kxl

namespace kxl {
Value GetBuiltin(CInstance* self, CInstance* other, const Value& target, int32_t id) {
    Value r;
    // One instance by its id, the usual target: the instance the with would visit, read as itself.
    if (int32_t t = TargetOf(target); t >= 100000) {
        if (CInstance* i = WithIterator_Instance(t)) Variable_GetValue(i, id, ARRAY_INDEX_NO_INDEX, &r.v);
        return r;
    }
    CInstance* s = self;
    CInstance* o = other;
    With with(s, o, target);
    if (with.Active()) r = Builtin(s, id);
    return r;
}
} // namespace kxl
