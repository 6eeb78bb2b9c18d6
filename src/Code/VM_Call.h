// Calls made by compiled code: builtins by registry index, scripts by index, extension functions by id.
#pragma once
#include "Code/Code_Main.h"
#include <cstdint>

class CInstance;

QNValue* VM_CallBuiltin(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue** args);
// The same with the arguments in argc contiguous cells the caller owns and releases after the call (as the
// interpreter's stack is), followed by one spare cell: a builtin registered with at most argc + 1 arguments reads
// them in place, the spare one set undefined; any other is given a padded copy as VM_CallBuiltin gives it.
QNValue* VM_CallBuiltinCells(CInstance* self, CInstance* other, QNValue* result, int argc, int index, QNValue* cells);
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
