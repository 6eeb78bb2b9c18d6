// Reading and writing variables by scope: builtin variables through the builtin-variable registry, user variables
// as slots of an object, on the global object and along the scope chain. Reading and writing on the instances a
// target denotes (all, an object's, an instance id) needs the room and the objects: Variable/Variable_Main.cpp
// installs that part at start-up (Variable_InstallHooks).
#pragma once
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include <cstdint>
#include <vector>

class QNObjectBase;

constexpr int32_t VARIABLE_ID_BUILTIN_LIMIT = 10000;

// Instance keywords used as targets.
enum : int32_t {
    TARGET_SELF = -1,
    TARGET_OTHER = -2,
    TARGET_ALL = -3,
    TARGET_NOONE = -4,
    TARGET_GLOBAL = -5,
    TARGET_GLOBAL_OR_SELF = -6,
    TARGET_LOCAL = -7,
};

// The slot cell of a user variable (slot = id - VARIABLE_ID_USER_BASE), null when the object has no such slot.
QNValue* Variable_SlotCell(QNObjectBase* obj, int32_t slot);
bool Variable_GetValue(QNObjectBase* obj, int32_t id, int32_t index, QNValue* out);
bool Variable_SetValue(QNObjectBase* obj, int32_t id, int32_t index, const QNValue* value);
bool Variable_GetGlobal(int32_t id, int32_t index, QNValue* out);
void Variable_SetGlobal(int32_t id, int32_t index, const QNValue* value);
bool Variable_GetScoped(int32_t id, int32_t index, QNValue* out);
void Variable_SetScoped(int32_t id, int32_t index, const QNValue* value);
bool Variable_DeleteScoped(int32_t id, int32_t index);
uint8_t Variable_GlobalFlag(int32_t id);
void Variable_InitGlobalFlags();
// The defined flags of the global variables (one per user variable id from 100000): saved games carry them.
std::vector<uint8_t>& Variable_GlobalFlags();
void Variable_FreeGlobalFlags();

// Set when a by-target read found no instance.
extern bool g_VariableNoInstance;
// Innermost scope object of the scope chain (the global object after loading).
extern QNObjectBase* g_pScopeHead;
// Names of global variables, for the function-reference fallback of Variable_GetGlobal (the variable-name
// registry installs it).
typedef const char* (*TGlobalNameLookup)(int32_t slot);
void Variable_SetGlobalNameLookup(TGlobalNameLookup f);

// Variables on the instances a target denotes: the Variable_*ByTarget functions of Variable/Variable_Main.h.
// Until they are installed no target denotes an instance: reads find none (g_VariableNoInstance set), writes are
// refused and a target's object name is "<unknown_object>".
struct VariableTargetHooks {
    bool (*getValue)(int32_t target, int32_t id, int32_t index, QNValue* out);
    bool (*setValue)(int32_t target, int32_t id, int32_t index, const QNValue* value);
    bool (*getSlot)(int32_t target, int32_t slot, int32_t index, QNValue* out);
    bool (*setSlot)(int32_t target, int32_t slot, int32_t index, const QNValue* value);
    const char* (*objectName)(int32_t target);
};
extern VariableTargetHooks g_VariableTargetHooks;
