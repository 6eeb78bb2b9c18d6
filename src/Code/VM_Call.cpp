#include "Code/VM_Call.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Function.h"
#include "Code/VM_Error.h"
#include <cstring>

namespace {
TScriptResolver g_scriptResolver = nullptr;
TExtensionCaller g_extensionCaller = nullptr;
constexpr int kStackArgs = 16;

// A shallow copy of a cell as two eight-byte words, kept apart from each other.
inline void CopyHalves(QNValue* to, const QNValue* from) {
    uint64_t words[2];
    std::memcpy(&words[0], from, 8);
    __asm__("" : "+r"(words[0]));
    std::memcpy(&words[1], reinterpret_cast<const char*>(from) + 8, 8);
    std::memcpy(to, words, 16);
}
} // namespace

void VM_SetScriptResolver(TScriptResolver f) { g_scriptResolver = f; }
TScriptFunction VM_ResolveScript(int index) { return g_scriptResolver ? g_scriptResolver(index) : nullptr; }
void VM_SetExtensionCaller(TExtensionCaller f) { g_extensionCaller = f; }

QNValue* VM_CallBuiltin(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue** args) {
    // A name that resolved to an extension function carries its script function id.
    if (index >= FUNCTION_ID_EXTENSION_BASE) return VM_CallExtension(self, other, result, argc, index, args);
    const BuiltinFunctionEntry* e = Code_Function_Entry(index);
    QNValue_Free(result);
    if (!e || !e->f) return result;
    if (argc < 0) argc = 0;
    // The builtin sees the cells it was given and, past them, undefined cells up to the count it was registered
    // with (a builtin of any count: at least kStackArgs): a read past what the call gave finds undefined, and the
    // argument getters refuse it through the argument count.
    int cells = argc;
    if (e->argc > cells) cells = e->argc;
    if (e->argc < 0 && cells < kStackArgs) cells = kStackArgs;
    QNValue local[kStackArgs];
    QNValue* tmp = cells <= kStackArgs ? local : new QNValue[(size_t)cells];
    // Each cell in two eight-byte halves: compiled code has just written them so (payload, then flags and kind),
    // and a wider read would wait for those writes to reach memory.
    for (int k = 0; k < argc; ++k) CopyHalves(&tmp[k], args[k]);
    for (int k = argc; k < cells; ++k) tmp[k] = QNValue_MakeUndefined();
    VM_InvokeBuiltin(e, index, self, other, result, argc, tmp);
    if (tmp != local) delete[] tmp;
    return result;
}

namespace {
// The held cells handed to the general call path, which pads them to the count the builtin was registered with;
// kept out of line so that the direct call below keeps a small frame.
[[gnu::noinline]] QNValue* CallBuiltinPadded(CInstance* self, CInstance* other, QNValue* result, int argc, int index,
                                             QNValue* cells) {
    QNValue* local[kStackArgs];
    QNValue** ptrs = argc <= kStackArgs ? local : new QNValue*[(size_t)argc];
    for (int k = 0; k < argc; ++k) ptrs[k] = &cells[k];
    VM_CallBuiltin(self, other, result, argc, index, ptrs);
    if (ptrs != local) delete[] ptrs;
    return result;
}
} // namespace

QNValue* VM_CallBuiltinCells(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue* cells) {
    if (argc < 0) argc = 0;
    const BuiltinFunctionEntry* e = index < FUNCTION_ID_EXTENSION_BASE ? Code_Function_Entry(index) : nullptr;
    if (!e || e->argc < 0 || e->argc > argc + 1) return CallBuiltinPadded(self, other, result, argc, index, cells);
    QNValue_Free(result);
    if (!e->f) return result;
    cells[argc] = QNValue_MakeUndefined();
    VM_InvokeBuiltin(e, index, self, other, result, argc, cells);
    return result;
}

QNValue* VM_RunScript(TScriptFunction f, CInstance* self, CInstance* other, QNValue* result, int argc,
                      QNValue** args) {
    ScriptArguments saved = g_CurrentArguments;
    g_CurrentArguments = ScriptArguments{args, argc};
    f(self, other, result, argc, args);
    g_CurrentArguments = saved;
    return result;
}

QNValue* VM_CallScript(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue** args) {
    result->kind = VALUE_REAL;
    result->flags = 0;
    result->val = 0;
    TScriptFunction f = g_scriptResolver ? g_scriptResolver(index) : nullptr;
    if (!f) return result;
    return VM_RunScript(f, self, other, result, argc, args);
}

QNValue* VM_CallExtension(CInstance* self, CInstance* other, QNValue* result, int argc, int id, QNValue** args) {
    QNValue local[kStackArgs];
    QNValue* tmp = argc <= kStackArgs ? local : new QNValue[(size_t)argc];
    for (int k = 0; k < argc; ++k) {
        tmp[k] = QNValue_MakeUndefined();
        QNValue_Copy(&tmp[k], args[k]);
    }
    if (g_extensionCaller) g_extensionCaller(id - 500000, argc, tmp, result);
    for (int k = 0; k < argc; ++k) QNValue_Free(&tmp[k]);
    if (tmp != local) delete[] tmp;
    (void)self;
    (void)other;
    return result;
}
