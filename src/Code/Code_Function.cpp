/*
 * Keeps the builtins in one growing array, where a builtin's index is its id, and turns a name
 * into an id for scripts, extension functions and builtins alike. Registration appends entries;
 * replacing a function or giving it a lean form edits the entry found by name, so the builtin must
 * be registered first. Lookups by name walk the array from its start. Two timers for builtin and
 * script calls stand beside it, switched off until set.
 */
#include "Code/Code_Function.h"
#include "Platform/MemoryManager.h"
#include <cstring>

BuiltinFunctionEntry* g_BuiltinEntries = nullptr;
int g_BuiltinCount = 0;

namespace {
int g_capacity = 0;
TNameLookup g_scriptLookup = nullptr;
TNameLookup g_extensionLookup = nullptr;
bool g_compiledGame = true;
} // namespace

namespace {
// The switch is read through a pointer, so an idle timer needs a lasting false to point at;
// callers then need no null test.
const bool kNever = false;
void NoMarker(int32_t) {}
void NoMarkerEnd() {}
} // namespace

BuiltinCallTimer g_BuiltinCallTimer = {&kNever, NoMarker, NoMarkerEnd};

BuiltinCallTimer g_ScriptCallTimer = {&kNever, NoMarker, NoMarkerEnd};

void Code_Function_SetCallTimer(const bool* on, void (*begin)(int32_t), void (*end)()) {
    // One null argument is enough to put the whole idle timer back, so a switch is never paired
    // with a missing marker.
    if (!on || !begin || !end) g_BuiltinCallTimer = {&kNever, NoMarker, NoMarkerEnd};
    else g_BuiltinCallTimer = {on, begin, end};
}

void Code_Function_SetScriptCallTimer(const bool* on, void (*begin)(int32_t), void (*end)()) {
    if (!on || !begin || !end) g_ScriptCallTimer = {&kNever, NoMarker, NoMarkerEnd};
    else g_ScriptCallTimer = {on, begin, end};
}

const BuiltinFunctionEntry* g_pCurrentBuiltin = nullptr;
int32_t g_BuiltinCallDepth = 0;

// The table's first block holds every builtin the runtime registers (about 2,600), and is not cleared: each entry
// is written whole as it is registered, so only the pages the entries fill are ever backed. Grown a little at a
// time, each larger copy was backed and cleared anew: some hundred and fifty page faults at every start.
constexpr int kFirstCapacity = 4096;

// Returns the new count, not the index: the first builtin gets 1 and stands at index 0. Duplicate
// names are not refused; searches by name stop at the earlier entry.
int Code_Function_Register(const char* name, TRoutine f, int argc, int flag) {
    if (g_BuiltinCount == g_capacity) {
        if (!g_BuiltinEntries) {
            g_capacity = kFirstCapacity;
            g_BuiltinEntries = static_cast<BuiltinFunctionEntry*>(MemoryManager::Alloc(
                sizeof(BuiltinFunctionEntry) * g_capacity, "Code_Function", __LINE__, false));
        } else {
            // From 4096 entries to 8192. The block may move, so entry pointers taken earlier must
            // not be used afterwards.
            g_capacity *= 2;
            g_BuiltinEntries = static_cast<BuiltinFunctionEntry*>(MemoryManager::Realloc(
                g_BuiltinEntries, sizeof(BuiltinFunctionEntry) * g_capacity, "Code_Function", __LINE__));
        }
    }
    BuiltinFunctionEntry& e = g_BuiltinEntries[g_BuiltinCount++];
    std::strncpy(e.name, name ? name : "", sizeof(e.name) - 1);
    e.name[sizeof(e.name) - 1] = 0;
    e.f = f;
    e.argc = argc;
    e.flag = (uint8_t)flag;
    e.takesObjects = 0;
    e.spare = -1;
    e.lean = e.leanGiven = nullptr;
    e.leanOf = nullptr;
    return g_BuiltinCount;
}

int Code_Function_RegisterTakingObjects(const char* name, TRoutine f, int argc, int flag) {
    int count = Code_Function_Register(name, f, argc, flag);
    g_BuiltinEntries[count - 1].takesObjects = 1;
    return count;
}

void Code_Function_Replace(const char* name, TRoutine f) {
    for (int i = 0; i < g_BuiltinCount; ++i)
        if (std::strcmp(g_BuiltinEntries[i].name, name) == 0) {
            BuiltinFunctionEntry& e = g_BuiltinEntries[i];
            e.f = f;
            // With a form given for A, replacing A by B clears lean, and putting A back restores
            // it from leanGiven.
            e.lean = f && f == e.leanOf ? e.leanGiven : nullptr;
            return;
        }
}

void Code_Function_SetLean(const char* name, TRoutine f, TLeanRoutine lean) {
    for (int i = 0; i < g_BuiltinCount; ++i)
        if (std::strcmp(g_BuiltinEntries[i].name, name) == 0) {
            BuiltinFunctionEntry& e = g_BuiltinEntries[i];
            e.leanGiven = lean;
            e.leanOf = f;
            // The pair is recorded even when another function is current, so a later replacement
            // by f switches the form on.
            e.lean = f && e.f == f ? lean : nullptr;
            return;
        }
}

bool Code_Function_Find(const char* name, int* id) {
    *id = -1;
    if (!name || !*name) return false;
    // Scripts come first, then extension functions, so either hides a builtin of the same name.
    // Script index 3 gives id 100003.
    if (g_scriptLookup) {
        int n = g_scriptLookup(name);
        if (n >= 0) { *id = FUNCTION_ID_SCRIPT_BASE + n; return true; }
    }
    if (g_extensionLookup) {
        int n = g_extensionLookup(name);
        if (n >= 0) { *id = FUNCTION_ID_EXTENSION_BASE + n; return true; }
    }
    if (!g_compiledGame && std::strcmp(name, "script_execute") == 0) {
        *id = FUNCTION_ID_SCRIPT_EXECUTE;
        return true;
    }
    *id = Code_Function_FindBuiltin(name);
    return *id >= 0;
}

int Code_Function_FindBuiltin(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < g_BuiltinCount; ++i)
        if (std::strcmp(g_BuiltinEntries[i].name, name) == 0) return i;
    return -1;
}

void Code_Function_GetEntry(int index, const char** name, TRoutine* f, int* argc, int* flag) {
    // A bad index leaves the four out cells untouched.
    if (index < 0 || index >= g_BuiltinCount) return;
    const BuiltinFunctionEntry& e = g_BuiltinEntries[index];
    *name = e.name;
    *f = e.f;
    *argc = e.argc;
    *flag = e.flag;
}

int Code_Function_Count() { return g_BuiltinCount; }

void Code_Function_Free() {
    MemoryManager::Free(g_BuiltinEntries);
    g_BuiltinEntries = nullptr;
    // Capacity must fall to zero with the count, so that the next registration allocates a first
    // block again.
    g_BuiltinCount = g_capacity = 0;
}

void Code_Function_SetScriptLookup(TNameLookup f) { g_scriptLookup = f; }
void Code_Function_SetExtensionLookup(TNameLookup f) { g_extensionLookup = f; }
void Code_Function_SetCompiledGame(bool compiled) { g_compiledGame = compiled; }
