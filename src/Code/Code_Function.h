// The builtin-function registry: every builtin scripts can call, by name and by index.
#pragma once
#include <cstdint>

struct QNValue;
class CInstance;

// A builtin: result cell, self, other, argument count, argument cells.
typedef void (*TRoutine)(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args);
// The lean form of a builtin of three or four arguments whose first three are integers (a resource and a point or
// a cell): given them as the getters read a plain number, and the fourth argument's cell (null for three), it does
// the builtin's common case and returns true, or returns false having changed nothing (a missing resource, a point
// outside, anything the builtin would report or treat otherwise), and the builtin itself is then called as usual.
// Compiled code calls it in place of the builtin for the calls that fit: plain numbers for the three, exactly the
// builtin's count of arguments, builtin calls not being timed. Pixel and cell loops call such builtins millions of
// times.
typedef bool (*TLeanRoutine)(QNValue& result, int32_t a, int32_t b, int32_t c, const QNValue* fourth);

struct BuiltinFunctionEntry {
    char name[64];
    TRoutine f;
    int32_t argc; // -1: any number
    uint8_t flag;
    // Set for the script object runtime's own builtins, which read self and other as objects of any kind; every
    // other builtin is given them only when they are instances (see VM_BuiltinCaller).
    uint8_t takesObjects;
    int32_t spare;
    // The lean form while f is the builtin it was given for (null otherwise), and the two it was given with.
    TLeanRoutine lean;
    TLeanRoutine leanGiven;
    TRoutine leanOf;
};

// Function ids
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_SCRIPT_EXECUTE = 499999;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

int Code_Function_Register(const char* name, TRoutine f, int argc, int flag = 0);
// The same for a builtin of the script object runtime that reads self and other as objects of any kind.
int Code_Function_RegisterTakingObjects(const char* name, TRoutine f, int argc, int flag);
// A replacement keeps the lean form only while the builtin is the one the form was given for.
void Code_Function_Replace(const char* name, TRoutine f);
// Gives the builtin registered under name, while its function is f, the lean form lean.
void Code_Function_SetLean(const char* name, TRoutine f, TLeanRoutine lean);
bool Code_Function_Find(const char* name, int* id);
// The registry index of the builtin registered under name, or -1; scripts, extension functions and the bytecode
// call id of "script_execute" are not consulted.
int Code_Function_FindBuiltin(const char* name);
void Code_Function_GetEntry(int index, const char** name, TRoutine* f, int* argc, int* flag);
// The registry's entries by index (moved when the registry grows); every builtin call reads its entry.
extern BuiltinFunctionEntry* g_BuiltinEntries;
extern int g_BuiltinCount;
inline const BuiltinFunctionEntry* Code_Function_Entry(int index) {
    return (index >= 0 && index < g_BuiltinCount) ? &g_BuiltinEntries[index] : nullptr;
}
int Code_Function_Count();
void Code_Function_Free();

// Lookups that Code_Function_Find consults before the builtins; the script and extension layers install them.
// Each returns the index found, or -1.
typedef int (*TNameLookup)(const char* name);
void Code_Function_SetScriptLookup(TNameLookup f);
void Code_Function_SetExtensionLookup(TNameLookup f);
void Code_Function_SetCompiledGame(bool compiled);

// Timing of builtin calls: the profiler installs its marker calls and its switch at start-up (this layer does not
// know it). Every call tests *on before opening and before closing its marker.
struct BuiltinCallTimer {
    const bool* on;
    void (*begin)(int32_t index);
    void (*end)();
};
extern BuiltinCallTimer g_BuiltinCallTimer;
// Null arguments remove the timer.
void Code_Function_SetCallTimer(const bool* on, void (*begin)(int32_t index), void (*end)());
// Timing of the script calls the interpreter makes inside a frame (begin is given the code object's index), installed
// the same way.
extern BuiltinCallTimer g_ScriptCallTimer;
void Code_Function_SetScriptCallTimer(const bool* on, void (*begin)(int32_t codeIndex), void (*end)());
inline int32_t Code_Function_IndexOf(const BuiltinFunctionEntry* e) { return (int32_t)(e - Code_Function_Entry(0)); }

// The entry of the builtin being run; argument getters name it in their errors.
extern const BuiltinFunctionEntry* g_pCurrentBuiltin;
// How many builtin calls of compiled code are running, one inside another (script exceptions do not travel
// through a builtin's own frames).
extern int32_t g_BuiltinCallDepth;
