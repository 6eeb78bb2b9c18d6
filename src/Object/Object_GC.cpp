// Mark-and-sweep collection of script objects over ScriptObjectTable.
#include "Object/Object_Base.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <climits>
#include <vector>

QNObjectBase* g_pGlobalObject = nullptr;

namespace {
std::vector<QNObjectBase*> g_contextStack;
std::vector<TGCRootMarker> g_rootMarkers;
uint32_t g_passCounter = 0;

struct GCGeneration {
    std::vector<QNObjectBase*> members;
    int32_t counters[2] = {0, 0};
    int32_t minIndex = INT_MAX;
    int32_t indexA = -1, indexB = -1;
    double threshold = 4096.0;
};
GCGeneration g_generations[4];

inline void SetBit(uint32_t* bitset, int32_t capacity, int32_t i) {
    if (i >= 0 && i < capacity) bitset[i >> 5] |= 1u << (i & 31);
}

// Marking walks an explicit work list so deep object graphs cannot exhaust the native stack; the first visit
// of every object happens in the same order a recursive walk would use.
void MarkFrom(QNObjectBase* root, uint32_t* bitset, int32_t capacity) {
    std::vector<QNObjectBase*> work;
    work.push_back(root);
    auto pushValue = [&](const QNValue* v) {
        uint32_t k = v->kind & KIND_MASK;
        if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->obj) work.push_back(v->obj);
    };
    while (!work.empty()) {
        QNObjectBase* o = work.back();
        work.pop_back();
        if (o->markGeneration == GC_CollectionNumber) continue;
        o->markGeneration = GC_CollectionNumber;
        o->flags &= ~OBJECT_FLAG_UNMARKED;
        size_t base = work.size();
        if (o->objectKind == OBJECT_KIND_SCRIPTREF) {
            CScriptRef* r = static_cast<CScriptRef*>(o);
            pushValue(&r->boundScope);
            pushValue(&r->boundSelf);
        }
        SetBit(bitset, capacity, o->tableIndex);
        if (o->prototype) work.push_back(o->prototype);
        if (o->members)
            for (int32_t i = 0; i < o->members->capacity; ++i)
                if (o->members->entries[i].hash > 0) pushValue(o->members->entries[i].cell);
        if (o->slots)
            for (int32_t i = 0; i < o->slotCount; ++i) pushValue(&o->slots[i]);
        // The work list is a stack: reverse what this object pushed so its references are visited in order.
        std::reverse(work.begin() + (long)base, work.end());
    }
}
} // namespace

void QNObjectBase::Mark(uint32_t* bitset, int32_t capacity) { MarkFrom(this, bitset, capacity); }

void QNValue_GCMark(const QNValue* v, uint32_t* bitset, int32_t capacity) {
    uint32_t k = v->kind & KIND_MASK;
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->obj) MarkFrom(v->obj, bitset, capacity);
}

void GC_AddRootMarker(TGCRootMarker f) { g_rootMarkers.push_back(f); }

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
    for (TGCRootMarker f : g_rootMarkers) f(bits, n);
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

void GCContextStack_Push(QNObjectBase* obj) {
    if (ObjectRuntimeEnabled) g_contextStack.push_back(obj);
}
void GCContextStack_Pop() {
    if (!g_contextStack.empty()) g_contextStack.pop_back();
}
void GCContextStack_Drop() { GCContextStack_Pop(); }
QNObjectBase* GCContextStack_Top() { return g_contextStack.empty() ? nullptr : g_contextStack.back(); }
void RefCountChange_Begin() {}
void RefCountChange_End() {}
void GC_ReferenceCopiedHook(QNObjectBase*, QNObjectBase*) {}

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
