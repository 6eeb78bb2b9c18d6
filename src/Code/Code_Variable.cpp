/*
 * Turns variable names into numeric ids and slots, and ids back into names. Ids below
 * VARIABLE_ID_USER_BASE go to the builtin lookup; above it, an id is the base plus an index into
 * the globals, the instance slots, a script's locals or, in the unscoped format, one flat list.
 * Code_Variable_Init sizes the global and instance tables, registration and loading fill them, and
 * Code_Variable_Reset empties everything. The tables are shared by all functions here and own
 * copies of their texts, so a name pointer handed out lasts only until its table is changed or
 * cleared.
 */
#include "Code/Code_Variable.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Object.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Hash.h"
#include <cstring>
#include <string>
#include <vector>

namespace {
// Null is copied as an empty text, so a slot set with a null name counts as named "" and not as
// unnamed. The copy must be given back with MemoryManager::Free.
char* CopyText(const char* s) {
    if (!s) s = "";
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(MemoryManager::Alloc(n, "Code_Variable", __LINE__, false));
    std::memcpy(p, s, n);
    return p;
}

// A growable array of owned texts; null entries are unnamed slots.
struct TextArray {
    std::vector<char*> items;
    int count = 0; // names in use (for globals: highest registered index + 1)
    void Clear() {
        for (char* p : items) MemoryManager::Free(p);
        items.clear();
        count = 0;
    }
    // Replaces the pointers without freeing their texts, so Clear has to run first, as it does in
    // Code_Variable_Init.
    void Size(int n) { items.assign(n > 0 ? n : 0, nullptr); }
    // Grows the array when needed but leaves count alone; callers that extend the range raise it
    // themselves. The old text is freed before the new one is copied, so name must not be the
    // slot's own text.
    void Set(int i, const char* name) {
        if (i < 0) return;
        if ((size_t)i >= items.size()) items.resize(i + 1, nullptr);
        MemoryManager::Free(items[i]);
        items[i] = CopyText(name);
    }
    const char* At(int i) const { return (i >= 0 && (size_t)i < items.size()) ? items[i] : nullptr; }
};

struct LocalTable {
    char* script = nullptr;
    std::vector<char*> names;
};

// Name to slot. The map keeps the key pointers it is given: the keys are the registry's own copies.
struct InstanceMap {
    StringRobinHoodMap<int32_t>* map = nullptr;
    std::vector<char*> keys;
    // The map goes before the keys because it points into them. A fresh empty map is left behind,
    // ready for Put.
    void Clear() {
        delete map;
        map = new StringRobinHoodMap<int32_t>(128);
        for (char* k : keys) MemoryManager::Free(k);
        keys.clear();
    }
    // A name that is already known only gets its new slot, so the last registration wins and no
    // second key is stored.
    void Put(const char* name, int slot) {
        if (!map) Clear();
        if (int32_t* v = map->Find(name)) {
            *v = slot;
            return;
        }
        // The map is given the copy and not the caller's pointer. When the vector grows it moves
        // only the pointers, so the texts the map refers to stay where they are.
        keys.push_back(CopyText(name));
        map->Insert(keys.back(), slot);
    }
    bool Has(const char* name) const { return map && map->Find(name); }
    int Get(const char* name) const {
        const int32_t* v = map ? map->Find(name) : nullptr;
        return v ? *v : -1;
    }
    int Count() const { return map ? map->Count() : 0; }
};

TextArray g_globals;
TextArray g_instances;
InstanceMap g_map;
std::vector<char*> g_flat;
std::vector<LocalTable> g_locals;

TBuiltinVariableFind g_builtinFind = nullptr;
TBuiltinVariableName g_builtinName = nullptr;
TCurrentCodeName g_currentCode = nullptr;
TTopLevelScriptName g_topLevel = nullptr;
bool g_scoped = true;

const char* const kUnknown = "<unknown variable>";

int FindBuiltin(const char* name) { return g_builtinFind ? g_builtinFind(name) : FindBuiltinVariable(name); }

void FreeLocals(std::vector<LocalTable>& tables) {
    for (auto& t : tables) {
        MemoryManager::Free(t.script);
        for (char* n : t.names) MemoryManager::Free(n);
    }
    tables.clear();
}

// Goes through the tables in load order, so the first of two tables with the same name is the one
// found.
const LocalTable* FindLocalTable(const char* script) {
    if (!script) return nullptr;
    for (const auto& t : g_locals)
        if (t.script && std::strcmp(t.script, script) == 0) return &t;
    return nullptr;
}

// Offset 0 means "no name" and succeeds with null. Any other offset must lie inside the file and
// have a terminating zero before its end, so the text can be read without running past the data.
// The result points into the file and is not a copy.
bool TextAt(const uint8_t* base, uint32_t size, uint32_t off, const char** out) {
    if (off == 0) { *out = nullptr; return true; }
    if (off >= size || !std::memchr(base + off, 0, size - off)) return false;
    *out = reinterpret_cast<const char*>(base + off);
    return true;
}
// Testing pos against end first keeps the unsigned subtraction from wrapping. With end 20, pos 16
// can be read, but pos 17 leaves 3 bytes and fails. The copy by bytes allows a word at an
// unaligned position.
bool WordAt(const uint8_t* base, uint32_t pos, uint32_t end, int32_t* out) {
    *out = 0;
    if (pos > end || end - pos < 4) return false;
    std::memcpy(out, base + pos, 4);
    return true;
}
} // namespace

// All instance slots count as in use from the start, while the global count begins at 0 and rises
// as names are registered. The flat list and the local tables are left as they are.
void Code_Variable_Init(int globalCapacity, int instanceCapacity, int) {
    g_globals.Clear();
    g_globals.Size(globalCapacity);
    g_instances.Clear();
    g_instances.Size(instanceCapacity);
    g_instances.count = instanceCapacity > 0 ? instanceCapacity : 0;
    g_map.Clear();
}

// The installed lookup functions survive a reset; only the tables and the format flag go back to
// their starting state.
void Code_Variable_Reset() {
    g_globals.Clear();
    g_instances.Clear();
    g_map.Clear();
    for (char* p : g_flat) MemoryManager::Free(p);
    g_flat.clear();
    FreeLocals(g_locals);
    g_scoped = true;
}

// With VARIABLE_SCOPE_ANY nothing is stored: the name is looked up among globals, then instance
// variables, then builtins, and a builtin's id is returned without the base added. The other
// scopes turn the given index into an id.
int Code_Variable_Register(const char* name, int scope, int index) {
    switch (scope) {
    case VARIABLE_SCOPE_ANY: {
        int g = Code_Variable_FindGlobalName(name);
        if (g >= 0) return g + VARIABLE_ID_USER_BASE;
        // Has is asked first because Get gives -1 both for a missing name and for one registered
        // with slot -1.
        if (name && g_map.Has(name)) return g_map.Get(name) + VARIABLE_ID_USER_BASE;
        return FindBuiltin(name);
    }
    case VARIABLE_SCOPE_GLOBAL:
        if (index < 0) return (int)((int64_t)index + VARIABLE_ID_USER_BASE);
        g_globals.Set(index, name);
        if (index + 1 > g_globals.count) g_globals.count = index + 1;
        return index + VARIABLE_ID_USER_BASE;
    case VARIABLE_SCOPE_INSTANCE:
        // Only slots inside the array sized by Code_Variable_Init get a name there. One beyond it
        // is known to the map alone, and Code_Variable_GetNameInScope finds it by searching the
        // map.
        if (index >= 0 && (size_t)index < g_instances.items.size()) g_instances.Set(index, name);
        g_map.Put(name ? name : "", index);
        return (int)((int64_t)index + VARIABLE_ID_USER_BASE);
    default:
        return (int)((int64_t)index + VARIABLE_ID_USER_BASE);
    }
}

// Names are only appended, so an id stays valid until the reset. The third distinct name sits at
// position 2 and gets VARIABLE_ID_USER_BASE + 2.
int Code_Variable_FindOrAddName(const char* name) {
    if (!name) name = "";
    for (size_t i = 0; i < g_flat.size(); ++i)
        if (std::strcmp(g_flat[i], name) == 0) return VARIABLE_ID_USER_BASE + (int)i;
    g_flat.push_back(CopyText(name));
    return VARIABLE_ID_USER_BASE + (int)g_flat.size() - 1;
}

int Code_Variable_Find(const char* name) {
    int b = FindBuiltin(name);
    if (b >= 0) return b;
    return Code_Variable_FindOrAddName(name);
}

int Code_Variable_FindBuiltin(const char* name) { return FindBuiltin(name); }

int Code_Variable_FindGlobalName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < g_globals.count; ++i) {
        const char* n = g_globals.At(i);
        if (n && std::strcmp(n, name) == 0) return i;
    }
    return -1;
}

int Code_Variable_FindInstanceSlot(const char* name) { return name ? g_map.Get(name) : -1; }

// Reuses the first unnamed slot below the count before it appends: with count 3 and slot 1
// unnamed, it returns 1 and the count stays 3. It does not look for an existing entry of that
// name, and it returns a bare slot, not an id.
int Code_Variable_AddGlobalName(const char* name) {
    for (int i = 0; i < g_globals.count; ++i)
        if (!g_globals.At(i)) {
            g_globals.Set(i, name);
            return i;
        }
    int i = g_globals.count;
    g_globals.Set(i, name);
    g_globals.count = i + 1;
    return i;
}

// With the object runtime on, the global object's variables are looked up among the instance names
// like those of any other object.
int Code_Variable_FindSlot(const QNObjectBase* object, const char* name) {
    if (object && object == g_pGlobalObject && !ObjectRuntimeEnabled) return Code_Variable_FindGlobalName(name);
    return Code_Variable_FindInstanceSlot(name);
}

int Code_Variable_FindOrAddSlot(const QNObjectBase* object, const char* name) {
    if (object && object == g_pGlobalObject && !ObjectRuntimeEnabled) {
        int g = Code_Variable_FindGlobalName(name);
        if (g >= 0) return g;
        // A new name goes after the last slot in use; unnamed gaps are not filled, unlike in
        // Code_Variable_AddGlobalName.
        int i = g_globals.count;
        g_globals.Set(i, name);
        g_globals.count = i + 1;
        return i;
    }
    int s = Code_Variable_FindInstanceSlot(name);
    if (s >= 0) return s;
    // The new slot is the end of the array: after a start with capacity 10, the first added name
    // gets slot 10 and the count becomes 11. Array, count and map are updated together so that
    // lookups work both ways.
    s = (int)g_instances.items.size();
    g_instances.Set(s, name);
    g_instances.count = s + 1;
    g_map.Put(name ? name : "", s);
    return s;
}

// Builtins win whatever the kind. Kind 1 searches instance names, 0 globals and 2 the locals of
// the running code; 3 tries all of them in that order. Locals are found only when a current-code
// lookup is installed.
int Code_Variable_FindByKind(const char* name, int kind) {
    int b = FindBuiltin(name);
    if (b >= 0) return b;
    if (kind == 1 || kind == 3) {
        int s = Code_Variable_FindInstanceSlot(name);
        if (s >= 0) return s + VARIABLE_ID_USER_BASE;
    }
    if (kind == 0 || kind == 3) {
        int g = Code_Variable_FindGlobalName(name);
        if (g >= 0) return g + VARIABLE_ID_USER_BASE;
    }
    if ((kind == 2 || kind == 3) && g_currentCode && name) {
        if (const LocalTable* t = FindLocalTable(g_currentCode()))
            for (size_t j = 0; j < t->names.size(); ++j)
                if (t->names[j] && std::strcmp(t->names[j], name) == 0) return VARIABLE_ID_USER_BASE + (int)j;
    }
    return -1;
}

const char* Code_Variable_GetName(const char* scriptName, int scope, int id) {
    if (id < VARIABLE_ID_USER_BASE) {
        if (!g_builtinName) return BuiltinVariable_GetName(id);
        const char* n = g_builtinName(id);
        return n ? n : kUnknown;
    }
    return Code_Variable_GetNameInScope(scriptName, scope, id);
}

const char* Code_Variable_GetNameInScope(const char* scriptName, int scope, int id) {
    // The subtraction is done in 64 bits because a very low id would overflow an int.
    int64_t index = (int64_t)id - VARIABLE_ID_USER_BASE;
    // In the unscoped format neither the scope nor the script name matters: the id is a position
    // in the flat list.
    if (!g_scoped) {
        if (index >= 0 && (size_t)index < g_flat.size()) return g_flat[index];
        return kUnknown;
    }
    if (index < 0) return kUnknown;
    const char* found = nullptr;
    if (scope == VARIABLE_SCOPE_GLOBAL) {
        if (index < g_globals.count) found = g_globals.At((int)index);
    } else if (scope == VARIABLE_SCOPE_LOCAL || scope == VARIABLE_SCOPE_LOCALS) {
        const LocalTable* t = FindLocalTable(scriptName);
        // When the name has no table of its own, its top-level script's table is tried: a
        // top-level name "foo" leads to the table "kxl_Script_foo".
        if (!t && ObjectRuntimeEnabled && g_topLevel && scriptName) {
            const char* top = g_topLevel(scriptName);
            if (top) t = FindLocalTable(("kxl_Script_" + std::string(top)).c_str());
        }
        if (t && (size_t)index < t->names.size()) found = t->names[index];
    } else if (scope == VARIABLE_SCOPE_INSTANCE || scope == VARIABLE_SCOPE_MEMBER ||
               scope == VARIABLE_SCOPE_SCOPECHAIN || scope > VARIABLE_ID_USER_BASE) {
        // Slots past the array's count can only be found by walking the map and comparing slot
        // numbers. A slot below the count that has no name is reported as unknown without that
        // search.
        if (index < g_instances.count) found = g_instances.At((int)index);
        else
            for (int32_t k = g_map.Count(); k-- > 0;) {
                const char* key = nullptr;
                const int32_t* slot = g_map.map ? StringRobinHoodMap_EntryAt(*g_map.map, k, &key) : nullptr;
                if (slot && *slot == index) {
                    found = key;
                    break;
                }
            }
    }
    return found ? found : kUnknown;
}

// Reads a count of scripts, then for each one its number of locals and the offset of its name,
// followed by two words per local. Text offsets count from base and are checked against size,
// while the table's words must end before end.
bool Code_Variable_LoadLocals(const uint8_t* base, uint32_t size, uint32_t offset, uint32_t end) {
    if (end > size) return false;
    int32_t scripts;
    uint32_t pos = offset;
    // Each script takes at least 8 bytes, so a count the remaining bytes cannot hold is refused
    // before the loop. With 44 bytes left including the count word, at most 5 scripts pass.
    if (!WordAt(base, pos, end, &scripts) || scripts < 0 || (uint32_t)scripts > (end - pos) / 8) return false;
    pos += 4;
    std::vector<LocalTable> tables;
    // The tables hold plain pointers, so the texts copied so far must be freed by hand on every
    // early exit.
    auto fail = [&] { FreeLocals(tables); return false; };
    for (int32_t s = 0; s < scripts; ++s) {
        int32_t n, nameOff;
        if (!WordAt(base, pos, end, &n) || !WordAt(base, pos + 4, end, &nameOff)) return fail();
        pos += 8;
        if (n < 0 || (uint32_t)n > (end - pos) / 8) return fail();
        const char* name;
        if (!TextAt(base, size, (uint32_t)nameOff, &name)) return fail();
        tables.emplace_back();
        tables.back().script = CopyText(name);
        for (int32_t j = 0; j < n; ++j) {
            int32_t localOff;
            // Only the second word of each pair, the name's offset, is read; the first is skipped.
            // A local's place in the list is therefore its index.
            if (!WordAt(base, pos + 4, end, &localOff)) return fail();
            pos += 8;
            const char* local;
            if (!TextAt(base, size, (uint32_t)localOff, &local)) return fail();
            tables.back().names.push_back(CopyText(local));
        }
    }
    // The old tables are dropped only after the whole input has been read, so a failed load leaves
    // them in force.
    FreeLocals(g_locals);
    g_locals = std::move(tables);
    return true;
}

int Code_Variable_GlobalCount() { return g_globals.count; }
const char* Code_Variable_GlobalName(int index) { return index < g_globals.count ? g_globals.At(index) : nullptr; }
int Code_Variable_InstanceCount() { return g_instances.count; }
const char* Code_Variable_InstanceName(int slot) { return g_instances.At(slot); }
int Code_Variable_FlatCount() { return (int)g_flat.size(); }
const char* Code_Variable_FlatName(int index) {
    return (index >= 0 && (size_t)index < g_flat.size()) ? g_flat[index] : nullptr;
}
int Code_Variable_LocalTableCount() { return (int)g_locals.size(); }
const char* Code_Variable_LocalTableName(int i) {
    return i >= 0 && (size_t)i < g_locals.size() ? g_locals[(size_t)i].script : nullptr;
}
// The array and its texts still belong to the table and are gone after the next successful load or
// a reset. Entries are in index order.
const char* const* Code_Variable_LocalTableNames(int i, int* count) {
    *count = 0;
    if (i < 0 || (size_t)i >= g_locals.size()) return nullptr;
    *count = (int)g_locals[(size_t)i].names.size();
    return g_locals[(size_t)i].names.data();
}
// When no table matches, count is not written, unlike in Code_Variable_LocalTableNames, so the
// caller must test the returned pointer or set count beforehand.
const char* const* Code_Variable_Locals(const char* scriptName, int* count) {
    const LocalTable* t = FindLocalTable(scriptName);
    if (!t) return nullptr;
    *count = (int)t->names.size();
    return t->names.data();
}
// n is a position in the map and not a slot number; slot is written only on success.
bool Code_Variable_InstanceMapEntryAt(int n, const char** key, int* slot) {
    const int32_t* v = g_map.map ? StringRobinHoodMap_EntryAt(*g_map.map, n, key) : nullptr;
    if (!v) return false;
    *slot = *v;
    return true;
}

// Passing null for either function brings back the default builtin lookup for that direction.
void Code_Variable_SetBuiltinLookup(TBuiltinVariableFind find, TBuiltinVariableName name) {
    g_builtinFind = find;
    g_builtinName = name;
}
void Code_Variable_SetCurrentCodeName(TCurrentCodeName f) { g_currentCode = f; }
void Code_Variable_SetTopLevelLookup(TTopLevelScriptName f) { g_topLevel = f; }
// Code_Variable_Reset sets the flag back to true, so the unscoped format has to be chosen after a
// reset, not before.
void Code_Variable_SetScopedFormat(bool scoped) { g_scoped = scoped; }
