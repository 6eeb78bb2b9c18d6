// The builtin-variable registry: names backed by engine state (x, room_speed, view_xview, argument0, ...), each with
// a getter and, when writable, a setter. A builtin variable's id is its index in the registry. The variables
// themselves are registered by Variable/Variable_BuiltIn.h. Also the arguments of the running script call, which
// the interpreter sets and the argument variables read and write.
#pragma once
#include "Code/Code_Main.h"
#include <cstdint>

class QNObjectBase;

// Getter: (object read on, array index, out value) -> false when nothing was read.
typedef bool (*TBuiltinGetter)(QNObjectBase* obj, int32_t index, QNValue* out);
// Setter: (object written on, array index, value) -> false when the value was refused.
typedef bool (*TBuiltinSetter)(QNObjectBase* obj, int32_t index, const QNValue* value);

struct BuiltinVariableEntry {
    char* name;
    TBuiltinGetter getter;
    TBuiltinSetter setter;
    uint8_t canSet;
};

constexpr int32_t kMaxBuiltinVariables = 500;

void RegisterBuiltinVariable(const char* name, TBuiltinGetter getter, TBuiltinSetter setter);
int32_t FindBuiltinVariable(const char* name);
const char* BuiltinVariable_GetName(int32_t id);
// The name of a registered variable, null for any other id.
const char* BuiltinVariable_NameOrNull(int32_t id);
// The registry's entries and their count; every read of a builtin variable looks its entry up.
extern BuiltinVariableEntry g_BuiltinVariables[kMaxBuiltinVariables];
extern int32_t g_BuiltinVariableCount;
// The entry of a registered variable, null for any other id.
inline const BuiltinVariableEntry* BuiltinVariable_Get(int32_t id) {
    return (id < 0 || id >= g_BuiltinVariableCount) ? nullptr : &g_BuiltinVariables[id];
}
int32_t BuiltinVariable_Count();
// Ids below it are instance variables; from it on global and platform variables.
int32_t BuiltinVariable_FirstGlobal();
// The variables registered from now on are global ones.
void BuiltinVariable_StartGlobals();
// Lets the owning subsystem put in its own getter and setter for a registered name; false when unknown.
bool BuiltinVariable_Replace(const char* name, TBuiltinGetter getter, TBuiltinSetter setter);
// Empties the registry and its name index, ready for registering again.
void BuiltinVariable_ResetRegistry();
void ClearBuiltinVariables();
// How the "too many variables" message is shown (the message box installs itself).
void BuiltinVariable_SetMessageOutput(void (*f)(const char* text));

// Arguments of the running script call: the argument variables read and write them.
struct ScriptArguments {
    QNValue** args = nullptr;
    int32_t count = 0;
    QNValue* cells = nullptr; // the interpreter's arguments lie side by side on its stack (args is then null)
    QNValue* Arg(int32_t k) const { return cells ? &cells[k] : args[k]; }
};
extern ScriptArguments g_CurrentArguments;
