/*
 * Checks that script objects referenced only from data structures count as reachable when the
 * collector runs. One object each goes into a list, a map key, a grid cell, a queue and a priority
 * entry, and a sixth is held nowhere. After one collection, a tableIndex below 0 tells that an
 * object was removed.
 */
#include "DsTestUtil.h"
#include "Code/Code_Object.h"
#include "Object/Object_GC.h"

namespace {

// Script objects held only by data structures survive a collection; dropped ones go.
TEST(DsCollector, StructuresAreRoots) {
    Ds_DestroyAll();
    Ds_InstallCollectorRoots();
    ObjectRuntimeEnabled = true;
    g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    auto object = [](QNObjectBase* o) {
        V v;
        v.v.obj = o;
        v.v.kind = VALUE_OBJECT;
        return v;
    };
    QNObjectBase* inList = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* mapKey = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* inGrid = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* inQueue = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* priority = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    QNObjectBase* dropped = QNObjectBase_Alloc(0, VALUE_UNSET, false);
    int l = DsList_Create(), m = DsMap_Create(), g = DsGrid_Create(300, 2), q = DsQueue_Create();
    g_DsLists.Get(l)->Add(object(inList).p());
    g_DsMaps.Get(m)->Add(object(mapKey).p(), V(1).p());
    // The last cell of a wide grid shows that the scan covers the whole grid.
    g_DsGrids.Get(g)->SetCell(299, 1, object(inGrid).p());
    g_DsQueues.Get(q)->Enqueue(object(inQueue).p());
    // Taking an id only picks a slot, so the structure has to be placed there before it is used.
    int pq = g_DsPriorities.NewId();
    g_DsPriorities.slots[pq] = new CDS_Priority();
    g_DsPriorities.slots[pq]->Add(V(1).p(), object(priority).p());
    GC_Collect();
    for (QNObjectBase* o : {inList, mapKey, inGrid, inQueue, priority}) EXPECT_GE(o->tableIndex, 0);
    EXPECT_LT(dropped->tableIndex, 0);
    // The structures still refer to the objects, so they go first.
    Ds_DestroyAll();
    VM_FreeAllObjects();
    ObjectRuntimeEnabled = false;
}

} // namespace
