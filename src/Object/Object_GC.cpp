// Mark-and-sweep collection of script objects over ScriptObjectTable.
#include "Object/Object_GC.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <climits>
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

void GC_Collect() {
    if (!ObjectRuntimeEnabled) return;
    ++GC_CollectionNumber;
    ++g_passCounter;
    int32_t n = ScriptObjectTable.capacity;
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
    for (int32_t w = 0; w < words; ++w) {
        if (bits[w] == ~0u) continue;
        for (int32_t b = 0; b < 32; ++b) {
            int32_t i = w * 32 + b;
            if (i >= n || (bits[w] & (1u << b))) continue;
            QNObjectBase* o = ScriptObjectTable.entries[i];
            // Instances belong to their rooms (also rooms that are not current): they are never swept.
            if (o && o->objectKind != OBJECT_KIND_INSTANCE) QNObjectBase_Free(o);
        }
    }
    MemoryManager::Free(bits);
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
