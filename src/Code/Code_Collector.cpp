// The collector's marking: the context stack, the roots other subsystems add, and the walk from a root over
// everything it refers to. The sweep over the game's instances is Object/Object_GC.cpp's.
#include "Code/Code_Collector.h"
#include "Code/Code_Object.h"
#include <algorithm>
#include <unordered_set>
#include <vector>

QNObjectBase* g_pGlobalObject = nullptr;

namespace {
std::vector<QNObjectBase*> g_contextStack;
std::vector<TGCRootMarker> g_rootMarkers;
TIteratorObjects g_iteratorObjects = nullptr;

inline void SetBit(uint32_t* bitset, int32_t capacity, int32_t i) {
    if (i >= 0 && i < capacity) bitset[i >> 5] |= 1u << (i & 31);
}

// Marking walks an explicit work list so deep object graphs cannot exhaust the native stack; the first visit
// of every object happens in the same order a recursive walk would use.
void MarkFrom(QNObjectBase* root, const QNValue* rootValue, uint32_t* bitset, int32_t capacity) {
    std::vector<QNObjectBase*> work;
    if (root) work.push_back(root);
    // An object held in an array (or in an array of arrays) is reached through the array: the arrays a value
    // leads to are walked here, with a list of their own, and the objects in them join the work list. An array
    // reached twice (or holding itself) is walked once.
    std::vector<const QNArray*> arrays;
    std::unordered_set<const QNArray*> arraysSeen;
    auto pushWalked = [&](const QNValue* v) {
        if (g_iteratorObjects) g_iteratorObjects(v->iter, work);
    };
    auto pushValue = [&](const QNValue* v) {
        uint32_t k = v->kind & KIND_MASK;
        if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->obj) work.push_back(v->obj);
        if (k == VALUE_ITERATOR && v->iter) pushWalked(v);
        if (k != VALUE_ARRAY || !v->arr || !arraysSeen.insert(v->arr).second) return;
        arrays.push_back(v->arr);
        while (!arrays.empty()) {
            const QNArray* a = arrays.back();
            arrays.pop_back();
            for (int32_t r = 0; r < a->m_rowCount; ++r) {
                const QNArrayRow& row = a->m_pRows[r];
                for (int32_t c = 0; row.values && c < row.length; ++c) {
                    const QNValue* cell = &row.values[c];
                    uint32_t ck = cell->kind & KIND_MASK;
                    if ((ck == VALUE_OBJECT || ck == VALUE_ACCESSOR) && cell->obj) work.push_back(cell->obj);
                    else if (ck == VALUE_ITERATOR && cell->iter) pushWalked(cell);
                    else if (ck == VALUE_ARRAY && cell->arr && arraysSeen.insert(cell->arr).second)
                        arrays.push_back(cell->arr);
                }
            }
        }
    };
    if (!root) pushValue(rootValue);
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

void QNObjectBase::Mark(uint32_t* bitset, int32_t capacity) { MarkFrom(this, nullptr, bitset, capacity); }

void QNValue_GCMark(const QNValue* v, uint32_t* bitset, int32_t capacity) {
    uint32_t k = v->kind & KIND_MASK;
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->obj) MarkFrom(v->obj, nullptr, bitset, capacity);
    else if ((k == VALUE_ARRAY && v->arr) || (k == VALUE_ITERATOR && v->iter)) MarkFrom(nullptr, v, bitset, capacity);
}

void GC_AddRootMarker(TGCRootMarker f) { g_rootMarkers.push_back(f); }
void GC_SetIteratorObjects(TIteratorObjects f) { g_iteratorObjects = f; }

void GC_MarkAddedRoots(uint32_t* bitset, int32_t capacity) {
    for (TGCRootMarker f : g_rootMarkers) f(bitset, capacity);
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
