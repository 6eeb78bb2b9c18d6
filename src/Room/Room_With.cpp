// The instances a with-statement visits: all the room's, an object's (with the changes pending for it) or one
// by its id, gathered for the iterator of Code/VM_With.h, which reaches them through its gather hook (installed at
// start-up by Room_InstallHooks, Room_Class.cpp). The collection list the gathering uses is threaded through the
// instances' with-links.
#include "Room/Room_With.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include <initializer_list>

namespace {
InstanceListLink g_withHead = {&g_withHead, &g_withHead, nullptr};
int32_t g_withCount = 0; // nodes in the collection list

inline CInstance* FromLink(InstanceListLink* l) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(l) - offsetof(CInstance, withLink));
}

// One instance: no list (the next step finds none), so a with over one instance, or a read of another
// instance's variable, costs no allocation.
void Single(WithIterator* it) { it->list = it->cursor = nullptr; }

void WithInstanceList_Clear() {
    InstanceListLink* l = g_withHead.next;
    while (l != &g_withHead) {
        InstanceListLink* next = l->next;
        l->Reset();
        l = next;
    }
    g_withHead.next = g_withHead.prev = &g_withHead;
    g_withCount = 0;
}

bool WithInstanceList_AddUnique(CInstance* inst) {
    InstanceListLink* n = &inst->withLink;
    bool was = n->owner == &g_withHead;
    if (was) {
        if (g_withHead.prev == n) return true; // already the last node
        n->prev->next = n->next;
        n->next->prev = n->prev;
        --g_withCount;
    }
    n->Reset();
    n->prev = g_withHead.prev;
    n->next = &g_withHead;
    n->owner = &g_withHead;
    g_withHead.prev->next = n;
    g_withHead.prev = n;
    ++g_withCount;
    return was;
}

void WithInstanceList_Add(CInstance* inst) { WithInstanceList_AddUnique(inst); }

void WithInstanceList_AddObjectInstances(CGameObject* obj) {
    for (InstanceNode* n = obj->allInstances.first; n && n->inst; n = n->next)
        if (Instance_IsLive(n->inst)) WithInstanceList_Add(n->inst);
}

int32_t WithInstanceList_Count() { return g_withCount; }

// The list of a with: [null, first, ..., last but one], last as self, visited from the end back.
// With no change pending for any instance (nearly always), an object's instances are its list's live ones, each
// there once: they are written straight into the with's list, without the collection list's links.
int32_t BeginObjectListed(WithIterator* it, CInstance** self, CInstance** other, CGameObject* obj) {
    int32_t count = 0;
    for (InstanceNode* n = obj->allInstances.first; n && n->inst; n = n->next)
        if (Instance_IsLive(n->inst)) ++count;
    if (count == 0) return 0;
    it->list = WithIterator_AllocList(it, count);
    *other = it->savedSelf;
    CInstance* before = nullptr;
    CInstance** w = it->list;
    for (InstanceNode* n = obj->allInstances.first; n && n->inst; n = n->next) {
        if (!Instance_IsLive(n->inst)) continue;
        *w++ = before;
        before = n->inst;
    }
    *self = before;
    it->cursor = w;
    return count;
}

int32_t WithIterator_BeginObject(WithIterator* it, CInstance** self, CInstance** other, int32_t index) {
    CGameObject* obj = Object_Get(index);
    if (!obj) return 0;
    if (ChangedObjectArray.count == 0 && ActivationChangedArray.count == 0)
        return BeginObjectListed(it, self, other, obj);
    WithInstanceList_Clear();
    WithInstanceList_AddObjectInstances(obj);
    for (PendingArray* a : {&ChangedObjectArray, &ActivationChangedArray})
        for (int32_t k = 0; k < a->count; ++k) {
            CInstance* i = a->items[k];
            // One collected already (from the object's list, or earlier in these arrays) keeps its place.
            if (i->objectIndex == index && Instance_IsLive(i) && i->withLink.owner != &g_withHead) WithInstanceList_Add(i);
        }
    int32_t count = WithInstanceList_Count();
    if (count == 0) return 0;
    it->list = WithIterator_AllocList(it, count);
    *other = it->savedSelf;
    CInstance* before = nullptr;
    CInstance** w = it->list;
    for (InstanceListLink* l = g_withHead.next; l != &g_withHead;) {
        InstanceListLink* next = l->next;
        CInstance* i = FromLink(l);
        *w++ = before;
        before = i;
        l->Reset();
        l = next;
    }
    g_withHead.next = g_withHead.prev = &g_withHead; // every node was taken out above
    g_withCount = 0;
    *self = before;
    it->cursor = w;
    WithInstanceList_Clear();
    return count;
}
} // namespace

int32_t Room_WithGather(WithIterator* it, CInstance** self, CInstance** other, int32_t target) {
    if (target == -3) {
        // One walk: the list is sized for the whole room and filled with the instances that count.
        CGameRoom* room = Run_CurrentRoom;
        if (!room || room->activeList.count == 0) return 0;
        CInstance** list = WithIterator_AllocList(it, room->activeList.count);
        CInstance* before = nullptr;
        CInstance** w = list;
        int32_t count = 0;
        for (CInstance* i = room->activeList.head; i; i = i->next) {
            if (!Instance_IsLive(i)) continue;
            *w++ = before;
            before = i;
            ++count;
        }
        if (count == 0) {
            WithIterator_FreeList(it, list);
            return 0;
        }
        it->list = list;
        *other = it->savedSelf;
        *self = before;
        it->cursor = w;
        return count;
    }
    if (target < 100000) return WithIterator_BeginObject(it, self, other, target);
    CInstance* i = WithIterator_Instance(target);
    if (!i) return 0;
    Single(it);
    *other = it->savedSelf;
    *self = i;
    return 1;
}

