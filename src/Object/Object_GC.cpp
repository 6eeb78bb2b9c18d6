// Mark-and-sweep collection of script objects over ScriptObjectTable.
#include "Object/Object_GC.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {
uint32_t g_passCounter = 0;

struct GCGeneration {
    std::vector<QNObjectBase*> members;
    int32_t counters[2] = {0, 0};
    int32_t minIndex = INT_MAX;
    int32_t indexA = -1, indexB = -1;
    double threshold = 4096.0;
};
GCGeneration g_generations[4];
} // namespace

namespace {
bool g_collecting = false;

// Marks everything the roots reach in a new bit set of n bits (the caller frees it); the bits past n are set.
uint32_t* MarkFromRoots(int32_t n) {
    int32_t words = (n + 31) / 32;
    uint32_t* bits = static_cast<uint32_t*>(MemoryManager::Alloc(sizeof(uint32_t) * (size_t)(words ? words : 1),
                                                                 __FILE__, __LINE__, true));
    if (g_pGlobalObject) g_pGlobalObject->Mark(bits, n);
    if (RoomInstances* room = g_CurrentRoomInstances) {
        for (CInstance* i = room->activeList.head; i; i = i->next) i->Mark(bits, n);
        for (CInstance* i = room->deactivatedList.head; i; i = i->next) i->Mark(bits, n);
    }
    GC_MarkAddedRoots(bits, n);
    // Instances of rooms that are not current (persistent rooms, carried instances) hold their members too:
    // every live instance is a root, so nothing an instance refers to is ever released under it.
    for (int32_t i = 0; i < n; ++i) {
        QNObjectBase* o = ScriptObjectTable.entries[i];
        if (o && o->objectKind == OBJECT_KIND_INSTANCE) o->Mark(bits, n);
    }
    if (n & 31) bits[words - 1] |= ~0u << (n & 31);
    return bits;
}

bool Marked(const uint32_t* bits, int32_t i) { return (bits[i / 32] & (1u << (i % 32))) != 0; }
} // namespace

void GC_Collect() {
    if (!ObjectRuntimeEnabled || g_collecting) return;
    g_collecting = true;
    ++GC_CollectionNumber;
    ++g_passCounter;
    // The objects no root reaches. Instances belong to their rooms (also rooms that are not current): they are
    // never swept.
    int32_t n = ScriptObjectTable.capacity;
    uint32_t* bits = MarkFromRoots(n);
    std::vector<std::pair<int32_t, QNObjectBase*>> unreached;
    for (int32_t i = 0; i < n; ++i) {
        QNObjectBase* o = ScriptObjectTable.entries[i];
        if (o && !Marked(bits, i) && o->objectKind != OBJECT_KIND_INSTANCE) unreached.emplace_back(i, o);
    }
    MemoryManager::Free(bits);
    // Their dispose members run first, while every one of them still stands. What a dispose call makes, or stores
    // where a root reaches it (its own object included), is then reached: only what is still unreached is freed,
    // each once and without a second dispose call.
    bool disposed = false;
    for (const auto& u : unreached)
        if (ScriptObjectTable.entries[u.first] == u.second && QNObjectBase_Dispose(u.second)) disposed = true;
    if (disposed) {
        // A new mark generation, so that the objects marked before are walked again.
        ++GC_CollectionNumber;
        n = ScriptObjectTable.capacity;
        bits = MarkFromRoots(n);
    } else {
        bits = nullptr;
    }
    bool disposeWas = g_ObjectDisposeEnabled;
    g_ObjectDisposeEnabled = false;
    for (const auto& u : unreached) {
        if (ScriptObjectTable.entries[u.first] != u.second) continue;
        if (bits && u.first < n && Marked(bits, u.first)) continue;
        QNObjectBase_Free(u.second);
    }
    g_ObjectDisposeEnabled = disposeWas;
    MemoryManager::Free(bits);
    g_collecting = false;
}

void GC_ResetGenerations() {
    if (!ObjectRuntimeEnabled) return;
    GC_CollectionNumber = 0;
    g_passCounter = 0;
    for (GCGeneration& g : g_generations) {
        g.members.clear();
        g.members.shrink_to_fit();
        g.counters[0] = g.counters[1] = 0;
        g.minIndex = INT_MAX;
        g.indexA = g.indexB = -1;
        g.threshold = 4096.0;
    }
}

namespace {
void (*g_runtimeRootsReset)() = nullptr;
}
void Object_SetRuntimeRootsReset(void (*f)()) { g_runtimeRootsReset = f; }

void VM_FreeAllObjects() {
    if (!ObjectRuntimeEnabled) return;
    g_ObjectDisposeEnabled = false;
    for (int pass = 0; pass < 8; ++pass) {
        bool any = false;
        for (int32_t i = 0; i < ScriptObjectTable.capacity; ++i) {
            QNObjectBase* o = ScriptObjectTable.entries[i];
            if (o && o->objectKind != OBJECT_KIND_INSTANCE) {
                QNObjectBase_Free(o);
                any = true;
            }
        }
        if (!any) break;
    }
    g_pGlobalObject = nullptr;
    if (g_runtimeRootsReset) g_runtimeRootsReset();
    g_ObjectDisposeEnabled = true;
}
