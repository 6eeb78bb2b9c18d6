/*
 * Reads, writes and deletes variables by id on an object, on the global object or along the scope
 * chain. Variable_GetValue and Variable_SetValue send ids 0 to 9999 to a builtin variable's getter
 * or setter; a user id loses its base of 100000 and becomes a slot, which Variable_SlotCell turns
 * into a cell, or null when the object has none. The scoped functions walk from g_pScopeHead
 * through scopeLink, so the innermost object with a set value wins. Writes to globals and along
 * scopes sit between a GC context push and pop, which must stay paired.
 */
#include "Code/Code_VariableAccess.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Function.h"
#include "Code/Code_Object.h"
#include "Code/Code_ScriptRuntime.h"
#include <vector>

bool g_VariableNoInstance = false;
QNObjectBase* g_pScopeHead = nullptr;

namespace {
std::vector<uint8_t> g_globalFlags;
TGlobalNameLookup g_globalNameLookup = nullptr;

inline bool IsUnset(const QNValue* v) { return (v->kind & KIND_MASK) == VALUE_UNSET; }

bool NoValue(int32_t, int32_t, int32_t, QNValue*) {
    g_VariableNoInstance = true;
    return false;
}
bool NoSet(int32_t, int32_t, int32_t, const QNValue*) { return false; }
bool NoSlot(int32_t, int32_t, int32_t, QNValue*) { return false; }
const char* NoName(int32_t) { return "<unknown_object>"; }
} // namespace

// The upper bound is tested here only when the slot array exists; without one the request goes on
// to GetSlot. Ids from 10000 to 99999 arrive as negative slots and give null.
QNValue* Variable_SlotCell(QNObjectBase* obj, int32_t slot) {
    if (!obj || obj->slotCount <= 0 || slot < 0) return nullptr;
    if (obj->slots && slot >= obj->slotCount) return nullptr;
    return obj->GetSlot(slot);
}

VariableTargetHooks g_VariableTargetHooks = {NoValue, NoSet, NoSlot, NoSet, NoName};

void Variable_SetGlobalNameLookup(TGlobalNameLookup f) { g_globalNameLookup = f; }

bool Variable_GetValue(QNObjectBase* obj, int32_t id, int32_t index, QNValue* out) {
    if (id >= 0 && id < VARIABLE_ID_BUILTIN_LIMIT) {
        const BuiltinVariableEntry* e = BuiltinVariable_Get(id);
        return e && e->getter ? e->getter(obj, index, out) : false;
    }
    QNValue* cell = Variable_SlotCell(obj, id - VARIABLE_ID_USER_BASE);
    return cell ? QNValue_GetWithIndex(out, cell, index) : false;
}

// A user write without a cell is dropped and still returns true; false comes only from the builtin
// branch.
bool Variable_SetValue(QNObjectBase* obj, int32_t id, int32_t index, const QNValue* value) {
    if (id >= 0 && id < VARIABLE_ID_BUILTIN_LIMIT) {
        const BuiltinVariableEntry* e = BuiltinVariable_Get(id);
        if (!e || !e->canSet) return false;
        return e->setter(obj, index, value);
    }
    if (QNValue* cell = Variable_SlotCell(obj, id - VARIABLE_ID_USER_BASE)) QNValue_SetWithIndex(cell, value, index);
    return true;
}

void Variable_SetGlobal(int32_t id, int32_t index, const QNValue* value) {
    QNObjectBase* g = g_pGlobalObject;
    QNValue* cell = Variable_SlotCell(g, id - VARIABLE_ID_USER_BASE);
    if (!cell) return;
    GCContextStack_Push(g);
    uint32_t kind = cell->kind, flags = cell->flags;
    QNValue_SetWithIndex(cell, value, index);
    // An existing variable keeps its attributes through a write. A cell that was unset counts as
    // new and gets 7, which includes the bit 2 that Variable_DeleteScoped asks for.
    cell->flags = kind == VALUE_UNSET ? 7 : flags;
    GCContextStack_Pop();
}

bool Variable_GetGlobal(int32_t id, int32_t index, QNValue* out) {
    QNObjectBase* g = g_pGlobalObject;
    QNValue* cell = Variable_SlotCell(g, id - VARIABLE_ID_USER_BASE);
    if (!cell) return false;
    bool r = QNValue_GetWithIndex(out, cell, index);
    // An unset global whose name is a builtin function reads as a new script reference to that
    // function. The cell itself stays unset, so the next read makes another reference.
    if (out->kind == VALUE_UNSET && g_globalNameLookup) {
        const char* name = g_globalNameLookup(id - VARIABLE_ID_USER_BASE);
        int32_t fid = -1;
        if (name && Code_Function_Find(name, &fid) && fid >= 0 && fid < FUNCTION_ID_SCRIPT_BASE) {
            QNValue_Free(out);
            if (QNObjectBase* ref = QNValue_SetNewScriptRef(out)) {
                const BuiltinFunctionEntry* e = Code_Function_Entry(fid);
                static_cast<CScriptRef*>(ref)->nativeCall = e ? reinterpret_cast<void*>(e->f) : nullptr;
            }
            return true;
        }
    }
    return r;
}

bool Variable_GetScoped(int32_t id, int32_t index, QNValue* out) {
    // The old content of out is released first, so out must hold a valid value on entry; it stays
    // unset when no scope has the variable.
    QNValue_Free(out);
    out->kind = VALUE_UNSET;
    bool r = false;
    for (QNObjectBase* s = g_pScopeHead; s; s = s->scopeLink) {
        QNValue* cell = Variable_SlotCell(s, id - VARIABLE_ID_USER_BASE);
        if (!cell) continue;
        r = QNValue_GetWithIndex(out, cell, index);
        if (IsUnset(out)) continue;
        // An accessor member reads as what its getter gives (undefined without one).
        if (JS_IsAccessorPair(*out)) {
            // The pair is set aside because out receives the getter's result.
            QNValue pair = *out;
            *out = QNValue_MakeUndefined();
            GCContextStack_Push(pair.obj);
            g_ScriptRuntime.callGetter(s, out, pair);
            GCContextStack_Pop();
        }
        return true;
    }
    return r;
}

void Variable_SetScoped(int32_t id, int32_t index, const QNValue* value) {
    QNObjectBase* target = nullptr;
    for (QNObjectBase* s = g_pScopeHead; s; s = s->scopeLink) {
        QNValue* cell = Variable_SlotCell(s, id - VARIABLE_ID_USER_BASE);
        if (cell && !IsUnset(cell)) { target = s; break; }
    }
    // No scope holds a set value, so the variable is created in the innermost one.
    if (!target) target = g_pScopeHead;
    QNValue* cell = Variable_SlotCell(target, id - VARIABLE_ID_USER_BASE);
    if (!cell) return;
    // An accessor member is written through its setter and stays as it is.
    if (JS_IsAccessorPair(*cell)) {
        QNValue pair = *cell;
        GCContextStack_Push(pair.obj);
        g_ScriptRuntime.callSetter(target, *value, pair);
        GCContextStack_Pop();
        return;
    }
    uint32_t kind = cell->kind, flags = cell->flags;
    GCContextStack_Push(target);
    QNValue_SetWithIndex(cell, value, index);
    GCContextStack_Pop();
    cell->flags = kind == VALUE_UNSET ? 7 : flags;
}

bool Variable_DeleteScoped(int32_t id, int32_t index) {
    for (QNObjectBase* s = g_pScopeHead; s; s = s->scopeLink) {
        QNValue* cell = Variable_SlotCell(s, id - VARIABLE_ID_USER_BASE);
        if (!cell) continue;
        QNValue v = QNValue_MakeUndefined();
        QNValue_GetWithIndex(&v, cell, index);
        bool set = !IsUnset(&v);
        uint32_t flags = v.flags;
        QNValue_Free(&v);
        // An unset cell does not end the search, since an outer scope may hold the variable.
        // Finding it nowhere counts as success.
        if (!set) continue;
        if (!(flags & 2)) return false;
        QNValue unset = QNValue_MakeUnset();
        GCContextStack_Push(s);
        QNValue_SetWithIndex(cell, &unset, index);
        GCContextStack_Pop();
        return true;
    }
    return true;
}

uint8_t Variable_GlobalFlag(int32_t id) {
    // Widened to 64 bits because a very negative id minus the base would overflow an int32.
    int64_t i = (int64_t)id - VARIABLE_ID_USER_BASE;
    return (i < 0 || i >= (int64_t)g_globalFlags.size()) ? 0 : g_globalFlags[(size_t)i];
}

std::vector<uint8_t>& Variable_GlobalFlags() { return g_globalFlags; }
// One flag for each id from 100000 to 109999, all cleared.
void Variable_InitGlobalFlags() { g_globalFlags.assign(10000, 0); }
void Variable_FreeGlobalFlags() {
    g_globalFlags.clear();
    g_globalFlags.shrink_to_fit();
}
