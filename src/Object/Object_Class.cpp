/*
 * Keeps the registered objects in a hash by index, reads them from the data file, and answers
 * which event an object responds to and which instances a target denotes. Object_Load builds each
 * object through a bounds-checked reader, inserts it, and links the parents once the whole list is
 * in. Event lookups walk the chain by parentIndex, while instance lists follow the linked parent
 * pointers, so Object_LinkParents has to run before instances join. Changes to events or objects
 * move g_ObjectEventsVersion on, and the cached lookup tables are remade at the next question
 * after that.
 */
#include "Object/Object_Class.h"
#include "Base/Base_Console.h"
#include "Code/VM_Error.h"
#include "Platform/MemoryManager.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

bool g_ObjectSpriteMarker = false;
// Starts at 1 because 0 stands for "no table made" in CGameObject::resolvedVersion and in the
// own-event record, so the first lookup builds them.
uint32_t g_ObjectEventsVersion = 1;
uint32_t g_InstanceNodesVersion = 1;

namespace {
// Object hash: 512 chained buckets keyed by object index.
struct ObjNode {
    ObjNode* next;
    int32_t key;
    CGameObject* value;
};
ObjNode* g_objBuckets[512];
// Read by Object_GetName alone; lookups work on the empty buckets without it.
bool g_objHashMade = false;
// One above the highest index in use, not the number of objects: empty slots of the chunk count
// too, and Object_Delete does not lower it.
int32_t g_objectCount = 0;
TEventCodeFactory g_eventCodeFactory = nullptr;

// The copy comes from MemoryManager because CGameObject::Clear gives the name back with
// MemoryManager::Free.
char* DupText(const char* s) {
    size_t n = std::strlen(s);
    char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s, n + 1);
    return p;
}

// Reads words at offsets from the start of the data. A read outside it gives 0 and clears ok,
// which stays cleared, so a caller may read several fields and test ok once before it relies on
// them.
struct Reader {
    const uint8_t* data;
    size_t size;
    bool ok = true;
    uint32_t U32(size_t off) {
        // The first test keeps size - off from wrapping below zero. With 100 bytes, offset 96 is
        // the last that can be read; at 97 just 3 bytes are left and the read fails.
        if (off > size || size - off < 4) { ok = false; return 0; }
        uint32_t v;
        std::memcpy(&v, data + off, 4);
        return v;
    }
    int32_t I32(size_t off) { return (int32_t)U32(off); }
    float F32(size_t off) {
        uint32_t u = U32(off);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // A zero-terminated text that ends inside the data; null when it does not.
    const char* Text(size_t off) {
        if (off >= size) { ok = false; return nullptr; }
        const void* end = std::memchr(data + off, 0, size - off);
        if (!end) { ok = false; return nullptr; }
        return reinterpret_cast<const char*>(data + off);
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------------------
// CGameObject

CGameObject::CGameObject(int32_t idx) : index(idx) {}
CGameObject::~CGameObject() { Clear(); }

namespace {
// Takes a node out of its object's list but neither frees it nor touches the instance's own chain;
// the caller does both.
void UnlinkNode(InstanceNode* n) {
    ++g_InstanceNodesVersion;
    InstanceNodeList& l = *n->list;
    if (n->prev) n->prev->next = n->next; else l.first = n->next;
    if (n->next) n->next->prev = n->prev; else l.last = n->prev;
    --l.count;
}
// Takes a node out of its instance's chain of nodes; the instance stands in no object's lists once none is left.
void ForgetNode(InstanceNode* n) {
    CInstance* inst = n->inst;
    if (!inst) return;
    // Walks the links themselves rather than the nodes, so taking out the first node needs no
    // special case.
    for (InstanceNode** p = &inst->objectNodes; *p; p = &(*p)->nextOfInstance)
        if (*p == n) {
            *p = n->nextOfInstance;
            break;
        }
    if (!inst->objectNodes) inst->listedIn = nullptr;
}
// Empties a whole list. The nodes are not unlinked one by one since the list is reset at the end,
// but each must leave its instance's chain before it is freed, or the instance would keep a
// pointer to freed memory.
void FreeNodes(InstanceNodeList& l) {
    ++g_InstanceNodesVersion;
    for (InstanceNode* n = l.first; n;) {
        InstanceNode* next = n->next;
        ForgetNode(n);
        MemoryManager::Free(n);
        n = next;
    }
    l.first = l.last = nullptr;
    l.count = 0;
}
// Adds the instance at the end of the object's list, which therefore stays in joining order, and
// at the front of the instance's own chain. The node's next is not assigned here, so the code
// relies on the block arriving zeroed.
void AppendNode(InstanceNodeList& l, CInstance* inst) {
    ++g_InstanceNodesVersion;
    InstanceNode* n = static_cast<InstanceNode*>(MemoryManager::Alloc(sizeof(InstanceNode), __FILE__, __LINE__, true));
    n->inst = inst;
    n->list = &l;
    n->prev = l.last;
    if (l.last) l.last->next = n; else l.first = n;
    l.last = n;
    ++l.count;
    n->nextOfInstance = inst->objectNodes;
    inst->objectNodes = n;
}
// Searches the list from its start and takes out the first node of the instance; an instance that
// is not in it changes nothing.
void RemoveNode(InstanceNodeList& l, CInstance* inst) {
    for (InstanceNode* n = l.first; n; n = n->next) {
        if (n->inst != inst) continue;
        UnlinkNode(n);
        ForgetNode(n);
        MemoryManager::Free(n);
        return;
    }
}
} // namespace

// Empties the object but keeps its index; the destructor and LoadFromData both start from it. The
// events are deleted, their code objects are not, as CEvent does not own them.
void CGameObject::Clear() {
    spriteIndex = parentIndex = maskIndex = -1;
    // 18 is OBJECT_COLLISIONS_ENABLED (16) plus OBJECT_VISIBLE (2).
    flags = 18;
    depth = 0;
    parent = nullptr;
    MemoryManager::Free(name);
    name = nullptr;
    MemoryManager::Free(points);
    points = nullptr;
    pointCount = 0;
    for (EventTypeTable& t : events) {
        for (int32_t i = 0; i < t.count; ++i) delete t.entries[i];
        MemoryManager::Free(t.entries);
        t.entries = nullptr;
        t.count = 0;
    }
    FreeResolved();
    // Descendants may hold the events just deleted in their resolved tables; moving the version on
    // makes them rebuild before they use those pointers again.
    Object_EventsChanged();
    FreeNodes(ownInstances);
    FreeNodes(allInstances);
}

// Returns the existing event or makes one, growing the table to reach the subtype. With 3 entries
// and subtype 5, entries 3 and 4 become null, 5 gets the event and the count is 6. The new event
// is not found by lookups until SetCode gives it a name.
CEvent* CGameObject::AddEvent(int32_t type, int32_t subtype) {
    if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0) return nullptr;
    EventTypeTable& t = events[type];
    if (subtype >= t.count) {
        t.entries = static_cast<CEvent**>(
            MemoryManager::Realloc(t.entries, sizeof(CEvent*) * (size_t)(subtype + 1), __FILE__, __LINE__));
        for (int32_t i = t.count; i <= subtype; ++i) t.entries[i] = nullptr;
        t.count = subtype + 1;
    }
    if (!t.entries[subtype]) t.entries[subtype] = new CEvent();
    Object_EventsChanged();
    return t.entries[subtype];
}

// Reads the fixed fields, then the physics block from version 6 on, then the event lists. On false
// the object may be partly filled, and the caller is expected to discard it.
bool CGameObject::LoadFromData(const uint8_t* data, size_t size, uint32_t rec, int version) {
    Clear();
    Reader r{data, size};
    const char* nm = r.Text(r.U32(rec));
    uint32_t sprite = r.U32(rec + 4);
    // The marker is bit 31 with bits 28 to 30 clear: 0x80000005 becomes sprite 5 and sets the
    // flag. The test of the lower bits leaves -1 (0xFFFFFFFF), which means no sprite, as it is.
    if ((sprite & 0x70000000u) == 0 && (sprite & 0x80000000u)) {
        sprite &= 0x7FFFFFFFu;
        g_ObjectSpriteMarker = true;
    }
    spriteIndex = (int32_t)sprite;
    uint32_t f = 16;
    if (r.U32(rec + 8)) f |= OBJECT_VISIBLE;
    if (r.U32(rec + 12)) f |= OBJECT_SOLID;
    depth = r.I32(rec + 16);
    if (r.U32(rec + 20)) f |= OBJECT_PERSISTENT;
    flags = f;
    parentIndex = r.I32(rec + 24);
    if (parentIndex < 0) parentIndex = -1;
    maskIndex = r.I32(rec + 28);
    size_t pos = rec + 32;
    if (version >= 6) {
        usesPhysics = r.U32(rec + 32) != 0;
        sensor = r.U32(rec + 36) != 0;
        shape = r.I32(rec + 40);
        density = r.F32(rec + 44);
        restitution = r.F32(rec + 48);
        collisionGroup = r.I32(rec + 52);
        linearDamping = r.F32(rec + 56);
        angularDamping = r.F32(rec + 60);
        uint32_t pc = r.U32(rec + 64);
        pos = rec + 68;
        if (version >= 9) {
            friction = r.F32(rec + 68);
            awake = r.U32(rec + 72) != 0;
            kinematic = r.U32(rec + 76) != 0;
            pos = rec + 80;
        }
        // A point takes 8 bytes, and dividing the space left avoids an overflow in count * 8.
        // Testing r.ok first matters: it proves that pos is not beyond size, so the subtraction
        // cannot wrap.
        if (!r.ok || pc > (size - pos) / 8) return false;
        pointCount = (int32_t)pc;
        if (pc) {
            points = static_cast<float*>(MemoryManager::Alloc(8 * (size_t)pc, __FILE__, __LINE__, false));
            std::memcpy(points, data + pos, 8 * (size_t)pc);
        }
        pos += 8 * (size_t)pc;
    }
    if (!r.ok) return false;
    name = DupText(nm ? nm : "");
    uint32_t types = r.U32(pos);
    if (types > EVENT_TYPE_COUNT) types = r.ok ? types : 0;
    for (uint32_t t = 0; t < types && r.ok; ++t) {
        uint32_t list = r.U32(pos + 4 + 4 * (size_t)t);
        // A zero offset means that the object has no events of this type.
        if (!list) continue;
        uint32_t m = r.U32(list);
        // Bounds the count by the words left in the data before the loop runs, so a damaged count
        // fails at once.
        if (!r.ok || m > (size - list) / 4) return false;
        for (uint32_t e = 0; e < m; ++e) {
            uint32_t evrec = r.U32(list + 4 + 4 * (size_t)e);
            int32_t subtype = r.I32(evrec);
            uint32_t actions = r.U32(evrec + 4);
            if (!r.ok) return false;
            // Types beyond the table are still read, so damage in them is noticed, but they add no
            // event.
            if (t >= EVENT_TYPE_COUNT || subtype < 0) continue;
            // Subtypes are key codes and event numbers below 256, or, for collisions, an object index: a
            // larger one is damage, and would size the event table from it.
            if (subtype >= (t == EVENT_COLLISION ? 100000 : 256)) return false;
            CEvent* ev = AddEvent((int32_t)t, subtype);
            if (actions > 0) {
                // Whatever the number of actions, the first alone is read; the word 32 bytes into
                // it is the code index.
                uint32_t action = r.U32(evrec + 8);
                int32_t code = r.I32((size_t)action + 32);
                if (!r.ok) return false;
                if (g_eventCodeFactory) {
                    // When the factory is absent or gives null, the event stays in the table
                    // without a name, and lookups pass over it.
                    if (CCode* c = g_eventCodeFactory(code)) ev->SetCode(c);
                }
            }
        }
    }
    return r.ok;
}

bool Object_EventInRange(int32_t type, int32_t subtype) {
    return type >= 0 && type < EVENT_TYPE_COUNT && subtype >= 0;
}

namespace {
// The object's own event of a type and subtype in range, null when it has none.
CEvent* OwnEvent(const CGameObject* o, int32_t type, int32_t subtype) {
    const EventTypeTable& t = o->events[type];
    if (subtype >= t.count) return nullptr;
    CEvent* e = t.entries[subtype];
    return (e && e->name) ? e : nullptr;
}
} // namespace

// The public lookup of an object's own event, without its ancestors. A type or subtype out of
// range raises an error here, while OwnEvent indexes the table unchecked and needs the range
// tested before.
CEvent* CGameObject::GetEvent(int32_t type, int32_t subtype) {
    if (!Object_EventInRange(type, subtype)) {
        Error_Report("Invalid event argument", true);
        return nullptr;
    }
    return OwnEvent(this, type, subtype);
}

void CGameObject::FreeResolved() {
    for (ResolvedEventTable& t : resolved) {
        MemoryManager::Free(t.entries);
        t = ResolvedEventTable{};
    }
    resolvedVersion = 0;
}

// Makes one table per type, as long as the longest in the chain. If the object has 3 alarm entries
// and its parent 12, the table gets 12, and entry 7 can then name the parent as owner.
void CGameObject::ResolveEvents() {
    FreeResolved();
    // The chain as the search walks it, each object once: a chain that comes back to an object it passed finds
    // nothing new from there on.
    std::vector<CGameObject*> chain;
    for (CGameObject* o = this; o; o = o->parentIndex >= 0 ? Object_Get(o->parentIndex) : nullptr) {
        if (std::find(chain.begin(), chain.end(), o) != chain.end()) break;
        chain.push_back(o);
    }
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
        if (type == EVENT_COLLISION) continue;
        int32_t count = 0;
        for (CGameObject* o : chain) count = std::max(count, o->events[type].count);
        if (count == 0) continue;
        ResolvedEventTable& t = resolved[type];
        t.entries = static_cast<ResolvedEvent*>(
            MemoryManager::Alloc(sizeof(ResolvedEvent) * (size_t)count, __FILE__, __LINE__, false));
        t.count = count;
        for (int32_t s = 0; s < count; ++s) {
            t.entries[s] = {nullptr, -1};
            // SearchEvent writes the owner only when it finds an event, so a miss keeps -1.
            // FindEvent must not be called here: the version is not stamped yet, and it would
            // enter ResolveEvents again.
            t.entries[s].event = SearchEvent(type, s, &t.entries[s].owner);
        }
    }
    resolvedVersion = g_ObjectEventsVersion;
}

// Ordinary events come from the resolved table. Collisions need the full search, and arguments out
// of range go there too, so that GetEvent reports them. The owner is left untouched when nothing
// is found.
CEvent* CGameObject::FindEvent(int32_t type, int32_t subtype, int32_t* owner) {
    if (Object_EventInRange(type, subtype) && type != EVENT_COLLISION) {
        const ResolvedEvent* r = Resolved(type, subtype);
        if (r && owner) *owner = r->owner;
        return r ? r->event : nullptr;
    }
    return SearchEvent(type, subtype, owner);
}

// Tries the object and then its ancestors, so the nearest definition wins. The guard ends the walk
// when damaged parent indexes form a loop.
CEvent* CGameObject::SearchEvent(int32_t type, int32_t subtype, int32_t* owner) {
    int guard = 0;
    for (CGameObject* o = this; o && guard < 100000; ++guard) {
        if (CEvent* e = o->GetEvent(type, subtype)) {
            if (owner) *owner = o->index;
            return e;
        }
        o = o->parentIndex >= 0 ? Object_Get(o->parentIndex) : nullptr;
    }
    if (type == EVENT_COLLISION) {
        CGameObject* x = Object_Get(subtype);
        int g1 = 0;
        // No handler names the other object itself, so its ancestors are tried, nearest first,
        // each against this object's whole chain. If object 1 (parent 2) meets object 7 (parent
        // 3), the order is 1 with 7, 2 with 7, 1 with 3, 2 with 3.
        for (CGameObject* a = x ? Object_Get(x->parentIndex) : nullptr; a && g1 < 100000;
             a = a->parentIndex >= 0 ? Object_Get(a->parentIndex) : nullptr, ++g1) {
            int g2 = 0;
            for (CGameObject* o = this; o && g2 < 100000; o = o->parentIndex >= 0 ? Object_Get(o->parentIndex) : nullptr, ++g2)
                if (CEvent* e = o->GetEvent(type, a->index)) {
                    if (owner) *owner = o->index;
                    return e;
                }
        }
    }
    return nullptr;
}

bool CGameObject::HasEvent(int32_t type, int32_t subtype) {
    // The room's walks ask this of every instance every step: the range is checked once, and GetEvent is left
    // to report an argument out of it at each level, as it always has.
    bool valid = Object_EventInRange(type, subtype);
    // Collisions have no resolved table and take the walk below. It looks for the exact subtype
    // along this object's chain and does not go on through the other object's ancestors as
    // FindEvent does.
    if (valid && type != EVENT_COLLISION) return Resolved(type, subtype) != nullptr;
    int guard = 0;
    for (CGameObject* o = this; o && guard < 100000; ++guard) {
        if (valid ? OwnEvent(o, type, subtype) : o->GetEvent(type, subtype)) return true;
        o = o->parentIndex >= 0 ? Object_Get(o->parentIndex) : nullptr;
    }
    return false;
}

// Follows the parent indexes and starts at the parent, so an object is not its own ancestor.
bool CGameObject::HasAncestor(int32_t idx) {
    int guard = 0;
    for (CGameObject* o = parentIndex >= 0 ? Object_Get(parentIndex) : nullptr; o && guard < 100000; ++guard) {
        if (o->index == idx) return true;
        o = o->parentIndex >= 0 ? Object_Get(o->parentIndex) : nullptr;
    }
    return false;
}

// Puts the instance in this object's own list and in the allInstances list of this object and each
// ancestor. With a parent and a grandparent that makes 4 nodes: 1 own and 3 in the wider lists.
void CGameObject::JoinInstanceLists(CInstance* inst) {
    if (inst->listedIn) return; // an instance stands in one object's lists at a time
    AppendNode(ownInstances, inst);
    int guard = 0;
    for (CGameObject* o = this; o && guard < 100000; o = o->parent, ++guard) AppendNode(o->allInstances, inst);
    inst->listedIn = this;
}

void CGameObject::LeaveInstanceLists(CInstance* inst) {
    if (inst->listedIn == this) {
        // The instance's own nodes are exactly its places in these lists (each list holds it at most once).
        while (InstanceNode* n = inst->objectNodes) {
            // The chain's head moves on before the node is freed, which does ForgetNode's work
            // without its search.
            inst->objectNodes = n->nextOfInstance;
            UnlinkNode(n);
            MemoryManager::Free(n);
        }
        inst->listedIn = nullptr;
        return;
    }
    // The instance is not recorded as standing in this object's lists, so they are searched for
    // it; where it is missing, nothing happens.
    RemoveNode(ownInstances, inst);
    int guard = 0;
    for (CGameObject* o = this; o && guard < 100000; o = o->parent, ++guard) RemoveNode(o->allInstances, inst);
}

bool CGameObject::PrepareEvents() {
    for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t)
        for (int32_t s = 0; s < events[t].count; ++s)
            if (CEvent* e = events[t].entries[s]) {
                // The globals name the event being prepared, and after a failure they still point
                // at the one that stopped the loop.
                g_CurrentEventType = t;
                g_CurrentEventSubtype = s;
                if (!e->Prepare()) return false;
            }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Object registry

void Object_SetEventCodeFactory(TEventCodeFactory f) { g_eventCodeFactory = f; }

void Object_Init() {
    Object_FreeAll();
    Object_EventsChanged();
    g_objHashMade = true;
    g_objectCount = 0;
}

CGameObject* Object_Get(int32_t index) {
    if (index < 0) return nullptr;
    // The low nine bits choose the bucket, so 5 and 517 share bucket 5 and the key has to be
    // compared as well.
    for (ObjNode* n = g_objBuckets[index & 511]; n; n = n->next)
        if (n->key == index) return n->value;
    return nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

// The registry owns the object from here on: Object_Delete and Object_FreeAll delete it. New nodes
// go to the end of the bucket, so with a duplicate index Object_Get keeps finding the earlier
// object. The parent pointer is not set here; Object_LinkParents does that.
void Object_Insert(CGameObject* obj) {
    g_objHashMade = true;
    ObjNode* n = static_cast<ObjNode*>(MemoryManager::Alloc(sizeof(ObjNode), __FILE__, __LINE__, true));
    n->key = obj->index;
    n->value = obj;
    ObjNode** tail = &g_objBuckets[obj->index & 511];
    while (*tail) tail = &(*tail)->next;
    *tail = n;
    Object_EventsChanged();
    if (obj->index >= g_objectCount) g_objectCount = obj->index + 1;
}

bool Object_Load(const uint8_t* data, size_t size, size_t chunk, size_t chunkSize, int version, const char** error) {
    Reader r{data, size};
    uint32_t n = r.U32(chunk);
    // The chunk is a count followed by one offset of 4 bytes per object, so a chunk of 12 bytes
    // can hold 2 at most.
    if (!r.ok || chunkSize < 4 || n > (chunkSize - 4) / 4) {
        if (error) *error = "OBJT chunk is damaged";
        return false;
    }
    g_objectCount = (int32_t)n;
    g_objHashMade = true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t rec = r.U32(chunk + 4 + 4 * (size_t)i);
        // A zero offset is an empty slot: the index stays without an object but still counts.
        if (!rec) continue;
        CGameObject* o = new CGameObject((int32_t)i);
        if (!o->LoadFromData(data, size, rec, version)) {
            // This object is not registered yet, so it is deleted here; those inserted before it
            // stay in the registry.
            delete o;
            if (error) *error = "OBJT object record is damaged";
            return false;
        }
        Object_Insert(o);
    }
    g_objectCount = (int32_t)n;
    // Parents are linked after the loop because an object may name a parent with a higher index,
    // which is not loaded when the child is.
    Object_LinkParents();
    return true;
}

// Goes bucket by bucket, so object 512 comes before object 1, and stops when the callback returns
// false. The callback must not remove the object it is given, as the node's next is read
// afterwards.
void Object_ForEach(bool (*f)(CGameObject*, void*), void* ctx) {
    for (int b = 0; b < 512; ++b)
        for (ObjNode* n = g_objBuckets[b]; n; n = n->next)
            if (!f(n->value, ctx)) return;
}

void Object_LinkParents() {
    Object_EventsChanged();
    Object_ForEach(
        [](CGameObject* o, void*) {
            // Indexes from 100000 up are instance ids, never objects.
            o->parent = (o->parentIndex >= 0 && o->parentIndex <= 99999) ? Object_Get(o->parentIndex) : nullptr;
            // A parent chain that leads back to the object itself is cut here.
            int guard = 0;
            // If 3 and 8 name each other on a first linking, 3 is visited first and gets 8; then 8
            // gets 3, finds itself behind it and is cut. Both fields are cleared because event
            // lookups follow parentIndex and instance lists follow parent.
            for (CGameObject* p = o->parent; p && guard < 100000; p = p->parent, ++guard)
                if (p == o) { o->parent = nullptr; o->parentIndex = -1; break; }
            return true;
        },
        nullptr);
}

// Stops at the first object whose events cannot be prepared, and then leaves the parents as they
// were.
bool Object_Prepare() {
    g_DebugConsole.Output("Preparing %d objects:\n", g_objectCount);
    bool ok = true;
    Object_ForEach(
        [](CGameObject* o, void* p) {
            g_DebugConsole.Output("\tObjects %d: %s\n", o->index, o->name ? o->name : "");
            g_CurrentEventObject = o->index;
            if (!o->PrepareEvents()) { *static_cast<bool*>(p) = false; return false; }
            return true;
        },
        &ok);
    if (!ok) return false;
    Object_LinkParents();
    return true;
}

const char* Object_GetName(int32_t index) {
    if (!g_objHashMade) return "<undefined>";
    CGameObject* o = Object_Get(index);
    return (o && o->name) ? o->name : "<undefined>";
}

// Compares case-sensitively; when several objects share a name, the first in hash order is
// returned, which need not be the lowest index. -1 means none.
int32_t Object_Find(const char* name) {
    int32_t found = -1;
    struct Ctx { const char* name; int32_t* found; } ctx{name, &found};
    Object_ForEach(
        [](CGameObject* o, void* p) {
            Ctx* c = static_cast<Ctx*>(p);
            if (o->name && std::strcmp(o->name, c->name) == 0) { *c->found = o->index; return false; }
            return true;
        },
        &ctx);
    return found;
}

// The new index is the current count, so the index of a deleted object is not used again.
int32_t Object_Add() {
    int32_t idx = g_objectCount;
    CGameObject* o = new CGameObject(idx);
    char buf[64];
    std::snprintf(buf, sizeof buf, "__newobject%d", idx);
    o->name = DupText(buf);
    Object_Insert(o);
    g_objectCount = idx + 1;
    return idx;
}

bool Object_Delete(int32_t index) {
    ObjNode** pp = &g_objBuckets[index & 511];
    while (*pp && (*pp)->key != index) pp = &(*pp)->next;
    // An index without an object counts as success.
    if (!*pp) return true;
    ObjNode* n = *pp;
    *pp = n->next;
    CGameObject* o = n->value;
    MemoryManager::Free(n);
    Object_EventsChanged();
    // Children and instances must not keep pointers to the deleted object: its instances leave every list and
    // keep their object index without an object.
    Object_ForEach([](CGameObject* c, void* p) { if (c->parent == p) c->parent = nullptr; return true; }, o);
    // LeaveInstanceLists frees all of an instance's nodes, those in ancestors' lists included, so
    // each round starts again from the list's new first node.
    while (InstanceNode* own = o->ownInstances.first) {
        o->LeaveInstanceLists(own->inst);
        if (own == o->ownInstances.first) break; // not among its own nodes: the object's Clear frees it
    }
    // Has to come before the delete, as instances outside the lists may still point at the object.
    InstanceIdHash_ForEach(
        [](CInstance* i, void* p) {
            if (i->object == p) i->object = nullptr;
            if (i->objectBeingLeft == p) i->objectBeingLeft = nullptr;
            return true;
        },
        o);
    // Instances of child objects may still stand in allInstances; the destructor's Clear frees
    // those nodes and takes them out of the instances' chains.
    delete o;
    return true;
}

// Freeing an instance's last node also resets its listedIn, so it can join lists again afterwards.
void Object_ClearAllInstanceLists() {
    Object_ForEach([](CGameObject* o, void*) { FreeNodes(o->ownInstances); FreeNodes(o->allInstances); return true; },
                   nullptr);
}

void Object_FreeAll() {
    for (int b = 0; b < 512; ++b) {
        // Deleting an object writes to the instances still in its lists, so those must be alive
        // when this runs.
        while (ObjNode* n = g_objBuckets[b]) {
            g_objBuckets[b] = n->next;
            delete n->value;
            MemoryManager::Free(n);
        }
    }
    g_objectCount = 0;
    Object_EventsChanged();
}

int32_t Object_Count() { return g_objectCount; }

namespace {
// Which events some registered object has of its own, for the subtypes below 256, as of g_ObjectEventsVersion.
struct OwnEventRecord {
    uint32_t version = 0;
    int32_t objectCount = -1;
    uint8_t any[EVENT_TYPE_COUNT][256];
} g_ownEvents;
} // namespace

bool Object_AnyHasOwnEvent(int32_t type, int32_t subtype) {
    bool valid = Object_EventInRange(type, subtype);
    if (valid && subtype < 256) {
        OwnEventRecord& r = g_ownEvents;
        // The count is compared too because the rebuild covers indexes below it, and it can be set
        // without the version moving.
        if (r.version != g_ObjectEventsVersion || r.objectCount != g_objectCount) {
            std::memset(r.any, 0, sizeof r.any);
            for (int32_t k = 0; k < g_objectCount; ++k)
                if (CGameObject* o = Object_Get(k))
                    for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t)
                        for (int32_t s = 0; s < o->events[t].count && s < 256; ++s)
                            if (OwnEvent(o, t, s)) r.any[t][s] = 1;
            r.version = g_ObjectEventsVersion;
            r.objectCount = g_objectCount;
        }
        return r.any[type][subtype] != 0;
    }
    // Subtypes from 256 up, such as a collision with object 300, are outside the record and are
    // looked up object by object. Arguments out of range also come here, so that GetEvent reports
    // them.
    for (int32_t k = 0; k < g_objectCount; ++k)
        if (CGameObject* o = Object_Get(k); o && (valid ? OwnEvent(o, type, subtype) : o->GetEvent(type, subtype)))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Target iteration

void TargetIterator_Init(TargetIterator* it, int32_t target, CInstance* self, CInstance* other, bool incl) {
    *it = TargetIterator{};
    it->target = target;
    it->includeDeactivated = incl;
    // The mode is the stage of the walk: -1 a single instance, -2 the room's active list, 0 the
    // object's allInstances list, then 1 the changed objects, 2 the changed activations and 3 the
    // deactivated list. An object target passes through 0 to 3 in order.
    it->mode = -1;
    if (target == -1) it->single = self;
    else if (target == -2) it->single = other;
    else if (target == -3) {
        it->mode = -2;
        it->roomCursor = g_CurrentRoomInstances ? g_CurrentRoomInstances->activeList.head : nullptr;
    } else if (target >= 100000) it->single = Instance_Find(target);
    else if (target >= 0) {
        it->mode = 0;
        it->object = Object_Get(target);
        it->node = it->object ? it->object->allInstances.first : nullptr;
        // An object without listed instances, or an index without an object, goes straight to the
        // arrays, which may still hold instances with that object index.
        if (!it->node || !it->node->inst) { it->mode = 1; it->position = 0; }
    }
}

namespace {
// Stops with position on the match, so asking again gives the same instance until
// TargetIterator_Next steps past it. It compares the exact object index, so children of the target
// do not match here, unlike in allInstances.
CInstance* ScanArray(TargetIterator* it, PendingArray& a) {
    while (it->position < a.count) {
        CInstance* i = a.items[it->position];
        if (i && i->objectIndex == it->target) return i;
        ++it->position;
    }
    return nullptr;
}
} // namespace

// Returns the instance the iterator stands on, or null at the end. In the array stages it also
// moves forward to the next match and, when an array is used up, into the following stage.
CInstance* TargetIterator_Current(TargetIterator* it) {
    switch (it->mode) {
    case -2: return it->roomCursor;
    case -1: return it->single;
    case 0: return it->node ? it->node->inst : nullptr;
    case 1:
        if (CInstance* i = ScanArray(it, ChangedObjectArray)) return i;
        it->position = 0;
        it->mode = 2;
        [[fallthrough]];
    case 2:
        if (CInstance* i = ScanArray(it, ActivationChangedArray)) return i;
        it->position = 0;
        it->mode = 3;
        if (!it->includeDeactivated) return nullptr;
        // The cursor is set on the way out of stage 2, once, so later calls in stage 3 carry on
        // from where it stands.
        it->deactCursor = g_CurrentRoomInstances ? g_CurrentRoomInstances->deactivatedList.head : nullptr;
        [[fallthrough]];
    case 3:
        if (!it->includeDeactivated) return nullptr;
        while (it->deactCursor && it->deactCursor->objectIndex != it->target) it->deactCursor = it->deactCursor->next;
        return it->deactCursor;
    }
    return nullptr;
}

// Steps past the current instance without looking for the next match; TargetIterator_Current does
// that, so it has to be called between two steps.
void TargetIterator_Next(TargetIterator* it) {
    switch (it->mode) {
    case 0:
        // Reads the link of the current node, so the current instance must still be in its lists
        // when this is called.
        it->node = it->node ? it->node->next : nullptr;
        if (!it->node || !it->node->inst) { it->mode = 1; it->position = 0; }
        break;
    case 1:
        if (it->position < ChangedObjectArray.count) ++it->position;
        else { it->mode = 2; it->position = 0; }
        break;
    case 2:
        if (it->position < ActivationChangedArray.count) ++it->position;
        else { it->mode = 3; it->position = 0; }
        break;
    case 3:
        if (it->deactCursor) it->deactCursor = it->deactCursor->next;
        break;
    case -2:
        if (it->roomCursor) it->roomCursor = it->roomCursor->next;
        break;
    // A single target is given once; after the first step the iterator is at its end.
    case -1: it->single = nullptr; break;
    }
}
