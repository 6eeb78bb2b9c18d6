// The variable-name registry: names of global variables by index, of instance (member) variables by slot, the flat
// name list of interpreted code and the local-variable names of each script. A variable id below 100000 is a
// builtin variable's index; 100000 + n is the user variable n of the table its scope selects.
#pragma once
#include <cstdint>

class QNObjectBase;

constexpr int32_t VARIABLE_ID_USER_BASE = 100000;
constexpr int32_t VARIABLE_SLOT_ARGUMENTS = 10000000;

// Scopes used by the data file and the interpreter.
enum : int32_t {
    VARIABLE_SCOPE_INSTANCE = -1,
    VARIABLE_SCOPE_GLOBAL = -5,
    VARIABLE_SCOPE_ANY = -6,
    VARIABLE_SCOPE_LOCAL = -7,
    VARIABLE_SCOPE_MEMBER = -9,
    VARIABLE_SCOPE_SCOPECHAIN = -11,
    VARIABLE_SCOPE_LOCALS = -12,
};

void Code_Variable_Init(int globalCapacity, int instanceCapacity, int localCount);
int Code_Variable_Register(const char* name, int scope, int index);
int Code_Variable_Find(const char* name);
// The builtin variable's index, or -1.
int Code_Variable_FindBuiltin(const char* name);
int Code_Variable_FindOrAddName(const char* name);
int Code_Variable_FindGlobalName(const char* name);
int Code_Variable_FindInstanceSlot(const char* name);
int Code_Variable_FindSlot(const QNObjectBase* object, const char* name);
int Code_Variable_FindOrAddSlot(const QNObjectBase* object, const char* name);
// kind: 0 global, 1 instance, 2 local, 3 any. A negative result: not found.
int Code_Variable_FindByKind(const char* name, int kind);
const char* Code_Variable_GetName(const char* scriptName, int scope, int id);
const char* Code_Variable_GetNameInScope(const char* scriptName, int scope, int id);
// Appends a copy of a name to the global-name table (the first empty slot below the count is reused); its index.
int Code_Variable_AddGlobalName(const char* name);

// Reads the local-variable name tables that follow the builtin records of a FUNC chunk: the table starts at
// `offset` and must end by `end`; text offsets count from `base`. False (tables unchanged) when the table runs
// outside [offset, end) or a text is not a terminated string inside the file.
bool Code_Variable_LoadLocals(const uint8_t* base, uint32_t size, uint32_t offset, uint32_t end);

int Code_Variable_GlobalCount();
const char* Code_Variable_GlobalName(int index);
int Code_Variable_InstanceCount();
const char* Code_Variable_InstanceName(int slot);
int Code_Variable_FlatCount();
const char* Code_Variable_FlatName(int index);
int Code_Variable_LocalTableCount();
// Table i of the local names (0 .. Code_Variable_LocalTableCount() - 1): the code's name, and its local names
// with their number in *count (null and 0 outside the tables).
const char* Code_Variable_LocalTableName(int i);
const char* const* Code_Variable_LocalTableNames(int i, int* count);
// Local names of one script (by its code name); null when there is no table; *count receives the number of locals.
const char* const* Code_Variable_Locals(const char* scriptName, int* count);
// The n-th live entry of the instance name map (in the map's entry order), or false.
bool Code_Variable_InstanceMapEntryAt(int n, const char** key, int* slot);

// Seams filled in by neighbouring modules (tests replace the builtin-variable registry through the first; by
// default it is FindBuiltinVariable and BuiltinVariable_GetName).
typedef int (*TBuiltinVariableFind)(const char* name);        // builtin-variable index, or -1
typedef const char* (*TBuiltinVariableName)(int index);       // builtin-variable name, or null
typedef const char* (*TCurrentCodeName)();                    // code name of the running interpreter frame, or null
typedef const char* (*TTopLevelScriptName)(const char* name); // top-level script sharing a script's code, or null
void Code_Variable_SetBuiltinLookup(TBuiltinVariableFind find, TBuiltinVariableName name);
void Code_Variable_SetCurrentCodeName(TCurrentCodeName f);
void Code_Variable_SetTopLevelLookup(TTopLevelScriptName f);
// Data files whose bytecode predates the scoped VARI format name user variables by the flat list.
void Code_Variable_SetScopedFormat(bool scoped);

// Empties every table (tests and a fresh load).
void Code_Variable_Reset();
