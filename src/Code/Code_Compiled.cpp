#include "Code/Code_Compiled.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>

namespace kxl {
namespace {
double g_defaultEpsilon = 1e-10;

// Used until the data-structure layer installs the engine's comparison: numbers and bools within the
// epsilon, strings byte by byte, undefined equal to undefined; every other pair unequal.
int FallbackCompare(const QNValue* a, const QNValue* b, double eps) {
    uint32_t ka = a->kind & KIND_MASK, kb = b->kind & KIND_MASK;
    bool na = ka == VALUE_REAL || ka == VALUE_BOOL, nb = kb == VALUE_REAL || kb == VALUE_BOOL;
    if (na && nb) {
        double d = a->val - b->val;
        return std::fabs(d) <= eps ? 0 : d < 0 ? -1 : 1;
    }
    if (ka == VALUE_STRING && kb == VALUE_STRING) {
        const char* x = QNValue_GetCString(a);
        const char* y = QNValue_GetCString(b);
        if (!x || !y) return (x == y || (!x && y && !*y) || (!y && x && !*x)) ? 0 : 1;
        int c = std::strcmp(x, y);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    return ka == VALUE_REAL ? -1 : 1;
}
} // namespace

TCompareValues compareValues = FallbackCompare;
double* mathEpsilon = &g_defaultEpsilon;

double Div(double a, double b) {
    int64_t x = (int64_t)std::trunc(a), y = (int64_t)std::trunc(b);
    if (y == 0) {
        VM_Error("DoDiv :: Divide by zero");
        return 0;
    }
    if (y == -1) return (double)(int64_t)(0 - (uint64_t)x);
    return (double)(x / y);
}

Value Builtin(CInstance* self, int32_t id, int32_t index) {
    Value r;
    Variable_GetValue(self, id, index, &r.v);
    return r;
}

void SetBuiltin(CInstance* self, int32_t id, const Value& v, int32_t index) { Variable_SetValue(self, id, index, &v.v); }

Value Get(CInstance* self, CInstance* other, int32_t target, int32_t slot) {
    Value r;
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = target == TARGET_SELF ? self : other;
        if (i) QNValue_GetWithIndex(&r.v, i->GetSlot(slot), ARRAY_INDEX_NO_INDEX);
    } else if (target == TARGET_GLOBAL) {
        QNValue_Assign(&r.v, g_pGlobalObject->GetSlot(slot));
    } else {
        Variable_GetSlotByTarget(target, slot, ARRAY_INDEX_NO_INDEX, &r.v);
    }
    return r;
}

void Set(CInstance* self, CInstance* other, int32_t target, int32_t slot, const Value& v) {
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = target == TARGET_SELF ? self : other;
        if (i) QNValue_Assign(i->GetSlot(slot), &v.v);
    } else if (target == TARGET_GLOBAL) {
        QNValue_Assign(g_pGlobalObject->GetSlot(slot), &v.v);
    } else {
        Variable_SetSlotByTarget(target, slot, ARRAY_INDEX_NO_INDEX, &v.v);
    }
}

int32_t BuiltinIndex(const char* name) {
    int32_t id = -1;
    return (Code_Function_Find(name, &id) && id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) ? id : -1;
}

int32_t BuiltinVariableId(const char* name) { return FindBuiltinVariable(name); }
int32_t ScriptIndex(const char* name) { return Script_Find(name); }
} // namespace kxl
