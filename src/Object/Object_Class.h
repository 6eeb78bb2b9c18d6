// Objects (the templates of instances) with their event tables, the OBJT chunk reader, event lookup through
// the parent chain, target iteration, and event dispatch.
#pragma once
#include "Object/Object_Main.h"
#include <cstddef>
#include <cstdint>

class CCode;

// Moves on at every change that can change which event an object answers to: an event added or given its code, an
// object added, read, cleared or removed, a parent set. The objects' tables of resolved events and the record of
// which events exist are remade when it moved on since they were made.
extern uint32_t g_ObjectEventsVersion;
inline void Object_EventsChanged() { ++g_ObjectEventsVersion; }

enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TRIGGER = 11,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
    EVENT_TYPE_COUNT = 15,
};

// One event handler: a code object run with the instance as self.
class CEvent {
public:
    CCode* code = nullptr;
    const char* name = nullptr; // set once code is attached; an event without it is never found
    virtual ~CEvent() {}
    bool Prepare() { return true; }
    void Clear() {}
    void Execute(CInstance* self, CInstance* other);
    void SetCode(CCode* c) {
        code = c;
        name = "";
        Object_EventsChanged();
    }
};

// Moves on at every change of any object's instance lists (a node added, taken out or freed): a copy of a list's
// instances made at one value is the list's content while the value holds.
extern uint32_t g_InstanceNodesVersion;
struct InstanceNodeList;
struct InstanceNode {
    InstanceNode* next;
    InstanceNode* prev;
    CInstance* inst;
    // The list holding the node, and the instance's next node in another list: leaving the lists follows the
    // instance's own nodes instead of searching every list.
    InstanceNodeList* list;
    InstanceNode* nextOfInstance;
};
struct InstanceNodeList {
    InstanceNode* first = nullptr;
    InstanceNode* last = nullptr;
    int32_t count = 0;
};

struct EventTypeTable {
    int32_t count = 0;
    CEvent** entries = nullptr;
};

// The event an object answers to for one type and subtype, its own or an ancestor's, with the object it belongs to.
struct ResolvedEvent {
    CEvent* event;
    int32_t owner;
};
struct ResolvedEventTable {
    int32_t count = 0;
    ResolvedEvent* entries = nullptr;
};

constexpr uint32_t OBJECT_SOLID = 1, OBJECT_VISIBLE = 2, OBJECT_PERSISTENT = 4, OBJECT_COLLIDES = 8,
                   OBJECT_COLLISIONS_ENABLED = 16;

class CGameObject {
public:
    uint32_t flags = 18;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    char* name = nullptr;
    int32_t index;
    uint8_t usesPhysics = 0;
    uint8_t sensor = 0;
    int32_t shape = 0;
    int32_t collisionGroup = 0;
    float density = 0, restitution = 0, linearDamping = 0, angularDamping = 0;
    float friction = 0.2f;
    uint8_t awake = 1;
    uint8_t kinematic = 0;
    int32_t pointCount = 0;
    float* points = nullptr; // x, y pairs
    CGameObject* parent = nullptr;
    EventTypeTable events[EVENT_TYPE_COUNT];
    // The events found through the parent chain, one table per type (collisions excepted, whose subtypes are
    // objects and whose search goes on through the other object's ancestors): the steps ask this of every
    // instance, and a lookup is an index instead of a walk. Made again when g_ObjectEventsVersion moved on.
    ResolvedEventTable resolved[EVENT_TYPE_COUNT];
    uint32_t resolvedVersion = 0;
    InstanceNodeList ownInstances;
    InstanceNodeList allInstances;

    explicit CGameObject(int32_t index);
    ~CGameObject();
    void Clear();
    // Reads an object record; false when it lies outside the data.
    bool LoadFromData(const uint8_t* data, size_t size, uint32_t recordOffset, int dataVersion);
    CEvent* GetEvent(int32_t type, int32_t subtype);
    CEvent* FindEvent(int32_t type, int32_t subtype, int32_t* ownerIndex = nullptr);
    bool HasEvent(int32_t type, int32_t subtype);
    bool HasAncestor(int32_t index);
    void JoinInstanceLists(CInstance* inst);
    void LeaveInstanceLists(CInstance* inst);
    bool PrepareEvents();
    // Event table entry for (type, subtype), created when missing.
    CEvent* AddEvent(int32_t type, int32_t subtype);
    bool IsSolid() const { return flags & OBJECT_SOLID; }

private:
    CEvent* SearchEvent(int32_t type, int32_t subtype, int32_t* ownerIndex);
    void ResolveEvents();
    void FreeResolved();
    // The resolved entry of a type other than collision and a subtype not below zero; null when none answers.
    const ResolvedEvent* Resolved(int32_t type, int32_t subtype) {
        if (resolvedVersion != g_ObjectEventsVersion) ResolveEvents();
        const ResolvedEventTable& t = resolved[type];
        return subtype < t.count && t.entries[subtype].event ? &t.entries[subtype] : nullptr;
    }
};

// Object registry
void Object_Init();
// OBJT body (count and record offsets); record offsets count from the start of the data. False with a
// message in *error when the chunk does not fit the data.
bool Object_Load(const uint8_t* data, size_t dataSize, size_t chunkOffset, size_t chunkSize, int dataVersion,
                 const char** error);
bool Object_Prepare();
void Object_LinkParents();
CGameObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_Find(const char* name);
int32_t Object_Add();
// Installs an object built in memory at its index (tests and the object builtins).
void Object_Insert(CGameObject* obj);
bool Object_Delete(int32_t index);
void Object_ClearAllInstanceLists();
void Object_FreeAll();
int32_t Object_Count();
// Some registered object has this event of its own. When none has, no instance has it, inherited or not: an
// instance's object and its ancestors are always registered objects.
bool Object_AnyHasOwnEvent(int32_t type, int32_t subtype);
// Whether an event type and number name a slot of the event tables (the lookup's error is raised otherwise).
bool Object_EventInRange(int32_t type, int32_t subtype);
// Visits the objects in hash order.
void Object_ForEach(bool (*f)(CGameObject*, void*), void* ctx);
// Set when a sprite index of an OBJT record carried the marker bit.
extern bool g_ObjectSpriteMarker;

// Loading events needs the code objects; the loader installs how a code index becomes one. Without it, an
// event read from the data file stays without code.
typedef CCode* (*TEventCodeFactory)(int32_t codeIndex);
void Object_SetEventCodeFactory(TEventCodeFactory f);

// Target iteration: the instances a target denotes.
struct TargetIterator {
    InstanceNode* node = nullptr;
    CInstance* roomCursor = nullptr;
    CInstance* deactCursor = nullptr;
    CGameObject* object = nullptr;
    CInstance* single = nullptr;
    int32_t target = 0;
    int32_t mode = -1;
    int32_t position = 0;
    bool includeDeactivated = false;
};
void TargetIterator_Init(TargetIterator* it, int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
CInstance* TargetIterator_Current(TargetIterator* it);
void TargetIterator_Next(TargetIterator* it);

// Event dispatch
extern int32_t g_CurrentEventType;
extern int32_t g_CurrentEventSubtype;
extern int32_t g_CurrentEventObject;
extern int32_t g_EventRecursion;
extern bool g_ActionRelative;
constexpr int32_t kEventRecursionLimit = 32;
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void PerformEvent_Filtered(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void PerformEvent_Instance(CInstance* inst, CInstance* other, int32_t type, int32_t subtype);
void PerformEvent_All(int32_t type, int32_t subtype);
CEvent* Event_FindWithOwner(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner);

// Timeline moments: a moment holds a script reference (script index * 2 + 1) or an event, and runs at its step
// time. The timeline subsystem installs how a moment is found; without it no timeline exists.
struct TimelineMoment {
    int32_t stepTime = 0;
    int32_t scriptRef = 0; // script index * 2 + 1 when the moment runs a script
    CEvent* event = nullptr;
};
typedef bool (*TTimelineMomentLookup)(int32_t timeline, int32_t moment, TimelineMoment* out);
void Event_SetTimelineMomentLookup(TTimelineMomentLookup f);
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// How a script runs for a timeline moment, with no arguments (the script table installs it).
typedef void (*TEventScriptRunner)(int32_t script, CInstance* self, CInstance* other);
void Event_SetScriptRunner(TEventScriptRunner f);

// How an event's code object is run (the code runner installs it).
typedef void (*TEventCodeRunner)(CInstance* self, CInstance* other, CCode* code);
void Event_SetCodeRunner(TEventCodeRunner f);

// Per-event object lists and collision pairs.
struct ObjectEventListEntry {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* objects = nullptr;
};
extern ObjectEventListEntry ObjectEventList[EVENT_TYPE_COUNT][256];
struct CollisionPair {
    int32_t objectIndex;
    int32_t otherIndex;
    CGameObject* object;
    CGameObject* other;
    uint8_t active;
};
extern CollisionPair* g_CollisionPairs;
extern int32_t g_CollisionPairCount;
void ObjectLists_Build();
void ObjectLists_Free();
