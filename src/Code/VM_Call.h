// Calls made by compiled code: builtins by registry index, scripts by index, extension functions by id.
#pragma once
#include "Code/Code_Function.h"
#include "Code/Code_Instance.h"
#include "Code/Code_Main.h"
#include <cstdint>

class CInstance;

QNValue* VM_CallBuiltin(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue** args);
// The same with the arguments in argc contiguous cells the caller owns and releases after the call (as the
// interpreter's stack is), followed by one spare cell: a builtin registered with at most argc + 1 arguments reads
// them in place, the spare one set undefined; any other is given a padded copy as VM_CallBuiltin gives it.
QNValue* VM_CallBuiltinCells(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue* cells);

// Self or other as a builtin is given it. Code of the script object runtime may run with an object that is no
// instance as self (a method's or a constructor's this, the global object): the instance builtins, which read and
// write an instance's fields, are given no instance then (as in code that runs for none), and only the runtime's
// own builtins see the object.
[[gnu::always_inline]] inline CInstance* VM_BuiltinCaller(const BuiltinFunctionEntry* e, CInstance* who) {
    return who && !e->takesObjects && !Code_IsInstance(who) ? nullptr : who;
}

// The builtin run on its cells, as the current builtin with its argument count, timed when the timer is on.
[[gnu::always_inline]] inline void VM_InvokeBuiltin(const BuiltinFunctionEntry* e, int index, CInstance* self,
                                                    CInstance* other, QNValue* result, int argc, QNValue* cells) {
    const BuiltinFunctionEntry* saved = g_pCurrentBuiltin;
    int savedCount = g_CurrentBuiltinArgCount;
    g_pCurrentBuiltin = e;
    g_CurrentBuiltinArgCount = argc;
    ++g_BuiltinCallDepth;
    // A timer switched on or off inside the call neither ends a span it did not begin nor leaves one open.
    const bool timed = *g_BuiltinCallTimer.on;
    if (timed) g_BuiltinCallTimer.begin(index);
    e->f(*result, VM_BuiltinCaller(e, self), VM_BuiltinCaller(e, other), argc, cells);
    if (timed) g_BuiltinCallTimer.end();
    --g_BuiltinCallDepth;
    g_pCurrentBuiltin = saved;
    g_CurrentBuiltinArgCount = savedCount;
}

// The call compiled code makes (kxl::Call): VM_CallBuiltinCells into a result cell that is still undefined. The
// common case, a builtin registered with at most argc + 1 arguments, is run here, in the caller; the rest
// (a builtin of any count or of more, an extension function, an unknown index) takes VM_CallBuiltinCells.
inline QNValue* VM_CallBuiltinHeld(CInstance* self, CInstance* other, QNValue* undefinedResult, int argc, int index,
                                   QNValue* cells) {
    if (index >= 0 && index < g_BuiltinCount && index < FUNCTION_ID_EXTENSION_BASE) {
        const BuiltinFunctionEntry* e = &g_BuiltinEntries[index];
        // A count of -1 (any) reads as the largest unsigned count.
        if (e->f && (uint32_t)e->argc <= (uint32_t)argc + 1) {
            cells[argc] = QNValue_MakeUndefined();
            VM_InvokeBuiltin(e, index, self, other, undefinedResult, argc, cells);
            return undefinedResult;
        }
    }
    return VM_CallBuiltinCells(self, other, undefinedResult, argc, index, cells);
}
// The entry whose lean form may serve a call of compiled code with argc arguments (see TLeanRoutine): a builtin
// with one, registered with exactly argc arguments, while builtin calls are not timed; else null.
inline const BuiltinFunctionEntry* VM_LeanBuiltin(int index, int argc) {
    if ((unsigned)index >= (unsigned)g_BuiltinCount || index >= FUNCTION_ID_EXTENSION_BASE) return nullptr;
    const BuiltinFunctionEntry* e = &g_BuiltinEntries[index];
    return e->lean && e->argc == argc && !*g_BuiltinCallTimer.on ? e : nullptr;
}
QNValue* VM_CallScript(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue** args);
QNValue* VM_CallExtension(CInstance* self, CInstance* other, QNValue* result, int argc, int id, QNValue** args);

// A compiled script function.
typedef QNValue* (*TScriptFunction)(CInstance* self, CInstance* other, QNValue* result, int argc, QNValue** args);
// How a script index becomes its compiled function (null: the script has no code). The script table installs it.
typedef TScriptFunction (*TScriptResolver)(int index);
void VM_SetScriptResolver(TScriptResolver f);
// Runs a compiled script with its arguments as the call's argument variables (argument_count, argument[n]).
QNValue* VM_RunScript(TScriptFunction f, CInstance* self, CInstance* other, QNValue* result, int argc,
                      QNValue** args);
// The compiled function of a script index, or null.
TScriptFunction VM_ResolveScript(int index);
// How an extension function runs (the extension layer installs it); without it a call changes nothing.
typedef void (*TExtensionCaller)(int id, int argc, QNValue* args, QNValue* result);
void VM_SetExtensionCaller(TExtensionCaller f);
