/*
 * Keeps a fixed table of named variables with their getter and setter, where an entry's index is
 * its id. Registration appends an entry and records its name in a hash map, which lookup and
 * replacement use to get back to the index. Both clearing functions empty the table and the map
 * together, so ids obtained earlier must be looked up again afterwards.
 */
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_VariableAccess.h"
#include "Platform/MemoryManager.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

ScriptArguments g_CurrentArguments;

BuiltinVariableEntry g_BuiltinVariables[kMaxBuiltinVariables];
int32_t g_BuiltinVariableCount = 0;

namespace {
int32_t g_firstGlobal = 0;
// Null until the first registration or reset; lookups before that return -1.
std::unordered_map<std::string, int32_t>* g_names = nullptr;
void DefaultMessage(const char* text) { std::fprintf(stderr, "%s\n", text); }
void (*g_message)(const char*) = DefaultMessage;
} // namespace

void BuiltinVariable_SetMessageOutput(void (*f)(const char*)) { g_message = f ? f : DefaultMessage; }

void RegisterBuiltinVariable(const char* name, TBuiltinGetter getter, TBuiltinSetter setter) {
    if (g_BuiltinVariableCount >= kMaxBuiltinVariables) {
        g_message("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariableEntry& e = g_BuiltinVariables[g_BuiltinVariableCount];
    // Clearing nulls each name after freeing it, so this cannot free the same block twice.
    MemoryManager::Free(e.name);
    size_t n = std::strlen(name);
    e.name = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(e.name, name, n + 1);
    e.getter = getter;
    e.setter = setter;
    e.canSet = setter != nullptr;
    // Registering a name twice makes the map point to the newer entry; the older one stays
    // reachable by its id.
    if (!g_names) g_names = new std::unordered_map<std::string, int32_t>();
    (*g_names)[name] = g_BuiltinVariableCount;
    ++g_BuiltinVariableCount;
}

int32_t FindBuiltinVariable(const char* name) {
    if (!g_names || !name) return -1;
    auto it = g_names->find(name);
    return it == g_names->end() ? -1 : it->second;
}

const char* BuiltinVariable_GetName(int32_t id) {
    return (id < 0 || id >= g_BuiltinVariableCount) ? "<unknown built-in variable>" : g_BuiltinVariables[id].name;
}
const char* BuiltinVariable_NameOrNull(int32_t id) { return (id >= 0 && id < g_BuiltinVariableCount) ? g_BuiltinVariables[id].name : nullptr; }
int32_t BuiltinVariable_Count() { return g_BuiltinVariableCount; }
int32_t BuiltinVariable_FirstGlobal() { return g_firstGlobal; }
// Call it after the instance variables and before the global ones: with 40 entries registered, ids
// 0 to 39 are instance variables and 40 is the first global.
void BuiltinVariable_StartGlobals() { g_firstGlobal = g_BuiltinVariableCount; }

// Changes the entry in place, so its id stays valid.
bool BuiltinVariable_Replace(const char* name, TBuiltinGetter getter, TBuiltinSetter setter) {
    int32_t id = FindBuiltinVariable(name);
    if (id < 0) return false;
    g_BuiltinVariables[id].getter = getter;
    g_BuiltinVariables[id].setter = setter;
    g_BuiltinVariables[id].canSet = setter != nullptr;
    return true;
}

void BuiltinVariable_ResetRegistry() {
    delete g_names;
    g_names = new std::unordered_map<std::string, int32_t>();
    for (BuiltinVariableEntry& e : g_BuiltinVariables) {
        MemoryManager::Free(e.name);
        e = BuiltinVariableEntry{};
    }
    g_BuiltinVariableCount = 0;
}

void ClearBuiltinVariables() {
    // The name index goes with the entries: a name looked up after this finds nothing, not an id past the count.
    if (g_names) g_names->clear();
    for (BuiltinVariableEntry& e : g_BuiltinVariables) {
        MemoryManager::Free(e.name);
        e = BuiltinVariableEntry{};
    }
    g_BuiltinVariableCount = 0;
    // BuiltinVariable_ResetRegistry leaves these flags alone.
    Variable_FreeGlobalFlags();
}
