// Event dispatch and the per-event object lists.
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"

// PerformEvent and PerformTimelineMoment save the type, subtype and object, set them for the code
// they run and put them back afterwards, so a nested event leaves its caller's values intact.
int32_t g_CurrentEventType = -1;
int32_t g_CurrentEventSubtype = 0;
int32_t g_CurrentEventObject = -1;
int32_t g_EventRecursion = 0;
bool g_ActionRelative = false;

// Indexed by event type, then subtype. Object indices stand in ascending order, because BuildType
// walks the objects that way.
ObjectEventListEntry ObjectEventList[EVENT_TYPE_COUNT][256];
CollisionPair* g_CollisionPairs = nullptr;
int32_t g_CollisionPairCount = 0;

namespace {
TEventCodeRunner g_codeRunner = nullptr;
TTimelineMomentLookup g_momentLookup = nullptr;
TEventScriptRunner g_scriptRunner = nullptr;
// Slots allocated in g_CollisionPairs; it must fall to 0 whenever that array is released.
int32_t g_pairCapacity = 0;
} // namespace

void Event_SetCodeRunner(TEventCodeRunner f) { g_codeRunner = f; }

// The code starts with the relative flag cleared, and the caller's flag returns afterwards, so a
// nested event cannot change how the rest of the calling event reads it.
void CEvent::Execute(CInstance* self, CInstance* other) {
    bool relative = g_ActionRelative;
    g_ActionRelative = false;
    if (code && g_codeRunner) g_codeRunner(self, other, code);
    g_ActionRelative = relative;
}

CEvent* Event_FindWithOwner(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner) {
    CGameObject* o = Object_Get(objectIndex);
    return o ? o->FindEvent(type, subtype, owner) : nullptr;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    // Starts as the object itself; the lookup can replace it with the object the event was found
    // on, which then becomes the current event object.
    int32_t owner = objectIndex;
    CEvent* e = Event_FindWithOwner(objectIndex, type, subtype, &owner);
    if (!e) return;
    // Only events that have a handler count towards the depth. The counter is raised before the
    // test, so the event that would pass the limit is refused.
    if (++g_EventRecursion > kEventRecursionLimit) {
        Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                     true);
        // A refused event gives its level back too; otherwise the depth would stay too high for
        // good.
        --g_EventRecursion;
        return;
    }
    int32_t st = g_CurrentEventType, ss = g_CurrentEventSubtype, so = g_CurrentEventObject;
    g_CurrentEventObject = owner;
    g_CurrentEventType = type;
    g_CurrentEventSubtype = subtype;
    e->Execute(self, other);
    --g_EventRecursion;
    g_CurrentEventType = st;
    g_CurrentEventSubtype = ss;
    g_CurrentEventObject = so;
}

// While a room change is pending, a non-persistent instance in a non-persistent room gets no
// events, and the others get only the types named below. Clean-up events skip this rule and stop
// only after a VM error.
void PerformEvent_Filtered(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    if (type == EVENT_CLEANUP) {
        if (g_VMErrorOccurred) return;
    } else if (Run_RoomChangeRequest != -1) {
        bool roomPersistent = g_CurrentRoomInstances && g_CurrentRoomInstances->persistent;
        if (self && !self->persistent && !roomPersistent) return;
        if (type != EVENT_CREATE && type != EVENT_PRECREATE && type != EVENT_DESTROY && type != EVENT_ALARM &&
            type != EVENT_OTHER)
            return;
    }
    PerformEvent(self, other, objectIndex, type, subtype);
}

void PerformEvent_Instance(CInstance* inst, CInstance* other, int32_t type, int32_t subtype) {
    if (!inst) return;
    PerformEvent_Filtered(inst, other, inst->objectIndex, type, subtype);
}

void PerformEvent_All(int32_t type, int32_t subtype) {
    RoomInstances* room = g_CurrentRoomInstances;
    if (!room || Run_RoomChangeRequest != -1) return;
    for (CInstance* i = room->activeList.head; i;) {
        // Read before the event runs: if the event gets i unlinked, its next pointer is cleared
        // and the walk would end early.
        CInstance* next = i->next;
        if (!i->markedForDeletion && !i->deactivated) PerformEvent_Filtered(i, i, i->objectIndex, type, subtype);
        i = next;
    }
}

void Event_SetTimelineMomentLookup(TTimelineMomentLookup f) { g_momentLookup = f; }
void Event_SetScriptRunner(TEventScriptRunner f) { g_scriptRunner = f; }

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
    if (Run_RoomChangeRequest != -1 || !g_momentLookup) return;
    TimelineMoment m;
    if (!g_momentLookup(timeline, moment, &m)) return;
    // The lowest bit tells the two kinds of moment apart, and the rest is the script index: 13 is
    // odd and runs script 6, while an even value runs m.event.
    bool script = (m.scriptRef & 1) != 0;
    if (!script && !m.event) return;
    int32_t st = g_CurrentEventType, ss = g_CurrentEventSubtype, so = g_CurrentEventObject;
    g_CurrentEventObject = timeline;
    g_CurrentEventType = EVENT_TYPE_TIMELINE;
    // The subtype is the time stored in the moment, not the moment argument, and the object slot
    // holds the timeline index.
    g_CurrentEventSubtype = m.stepTime;
    if (script) {
        if (g_scriptRunner) g_scriptRunner(m.scriptRef >> 1, self, other);
    } else {
        m.event->Execute(self, other);
    }
    g_CurrentEventType = st;
    g_CurrentEventSubtype = ss;
    g_CurrentEventObject = so;
}

// ---------------------------------------------------------------------------------------------------------
// Object lists

namespace {
void ListObject(ObjectEventListEntry& e, int32_t index) {
    if (e.count == e.capacity) {
        e.capacity += 5;
        e.objects = static_cast<int32_t*>(
            MemoryManager::Realloc(e.objects, sizeof(int32_t) * (size_t)e.capacity, __FILE__, __LINE__));
    }
    e.objects[e.count++] = index;
}

// lastSubtype is inclusive, so 12 fills subtypes 0 to 12; it must stay below 256, the width of a
// row.
void BuildType(int32_t type, int32_t lastSubtype) {
    // Only the counts drop to 0; the arrays keep their storage for the next build.
    for (ObjectEventListEntry& e : ObjectEventList[type]) e.count = 0;
    int32_t n = Object_Count();
    for (int32_t s = 0; s <= lastSubtype; ++s)
        for (int32_t i = 0; i < n; ++i) {
            CGameObject* o = Object_Get(i);
            if (o && o->FindEvent(type, s)) ListObject(ObjectEventList[type][s], i);
        }
}

// A pair has no direction: after (3, 7) is stored, (7, 3) is found and not added. An object may be
// paired with itself.
void AddPair(int32_t i, int32_t j) {
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& p = g_CollisionPairs[k];
        if ((p.objectIndex == i && p.otherIndex == j) || (p.objectIndex == j && p.otherIndex == i)) return;
    }
    if (g_CollisionPairCount == g_pairCapacity) {
        g_pairCapacity += 5;
        g_CollisionPairs = static_cast<CollisionPair*>(MemoryManager::Realloc(
            g_CollisionPairs, sizeof(CollisionPair) * (size_t)g_pairCapacity, __FILE__, __LINE__));
    }
    g_CollisionPairs[g_CollisionPairCount++] = {i, j, Object_Get(i), Object_Get(j), 1};
}
} // namespace

void ObjectLists_Build() {
    BuildType(EVENT_CREATE, 0);
    BuildType(EVENT_DESTROY, 0);
    BuildType(EVENT_ALARM, 12);
    BuildType(EVENT_STEP, 16);
    BuildType(EVENT_KEYBOARD, 128);
    BuildType(EVENT_MOUSE, 128);
    BuildType(EVENT_OTHER, 128);
    // The collision row is emptied but not filled; collisions are described by the object flags
    // and the pair list below.
    for (ObjectEventListEntry& e : ObjectEventList[EVENT_COLLISION]) e.count = 0;
    BuildType(EVENT_DRAW, 0);
    BuildType(EVENT_KEYPRESS, 128);
    BuildType(EVENT_KEYRELEASE, 128);
    BuildType(EVENT_GESTURE, 128);
    BuildType(EVENT_PRECREATE, 0);
    int32_t n = Object_Count();
    g_CollisionPairCount = 0;
    bool anyWithoutPhysics = false;
    for (int32_t i = 0; i < n; ++i)
        if (CGameObject* o = Object_Get(i); o && !o->usesPhysics) anyWithoutPhysics = true;
    // The collision tree is used only if its option is on and at least one object does without
    // physics. Then no pairs are listed, but the colliding flags are still set.
    bool tree = anyWithoutPhysics && (g_GameOptionFlags & OPTION_COLLISION_TREE);
    for (int32_t i = 0; i < n; ++i) {
        CGameObject* o = Object_Get(i);
        if (!o) continue;
        for (int32_t j = 0; j < n; ++j) {
            CGameObject* p = Object_Get(j);
            // The subtype of a collision event is the index of the other object, so j runs over
            // the objects and not over the 256 subtypes of a row.
            if (!p || !o->FindEvent(EVENT_COLLISION, j)) continue;
            o->flags |= OBJECT_COLLIDES;
            p->flags |= OBJECT_COLLIDES;
            if (!tree) AddPair(i, j);
        }
    }
}

void ObjectLists_Free() {
    for (auto& row : ObjectEventList)
        for (ObjectEventListEntry& e : row) {
            MemoryManager::Free(e.objects);
            e = ObjectEventListEntry{};
        }
    MemoryManager::Free(g_CollisionPairs);
    g_CollisionPairs = nullptr;
    // The capacity must go with the pointer: if it stayed above 0, the next AddPair would skip the
    // allocation and write through null.
    g_CollisionPairCount = g_pairCapacity = 0;
}
