// Script objects: the base of every script-visible object (plain objects, callable references, game
// instances), the table through which the collector finds them, the pools they are recycled through, the
// collector's marking, and StringBuilder, the growable text the value printer and the object runtime build texts
// in. The collection itself (the sweep over the game's instances) is Object/Object_GC.h's.
#pragma once
#include "Code/Code_Main.h"
#include <cstdint>

class CCode;

// A growable zero-terminated text.
struct StringBuilder {
    char* text = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};
char* StringBuilder_Reserve(StringBuilder* sb, int32_t n);
StringBuilder* StringBuilder_Append(StringBuilder* sb, const char* text);
void StringBuilder_Free(StringBuilder* sb);

// Map from a variable slot / member id to a member cell; open addressing with robin-hood probing.
struct MemberMapEntry {
    int32_t key;
    int32_t hash; // 0: empty
    QNValue* cell;
};
struct MemberMap {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t growThreshold = 0;
    MemberMapEntry* entries = nullptr;
};
// The hash an id is kept under, each id its own; 0 marks an empty entry.
inline int32_t MemberMap_Hash(int32_t key) { return (int32_t)(((uint32_t)key + 1u) & 0x7FFFFFFFu); }
MemberMap* MemberMap_Create(int32_t capacity);
void MemberMap_Destroy(MemberMap* m);
QNValue** MemberMap_Find(const MemberMap* m, int32_t key);
void MemberMap_Insert(MemberMap* m, int32_t key, QNValue* cell);
// n-th live entry in storage order, null past the count.
QNValue** MemberMap_EntryAt(const MemberMap* m, int32_t n, int32_t* key);

// The cells of member maps come from one pool of 16-byte cells.
QNValue* MemberCell_Alloc();
void MemberCell_Free(QNValue* cell);
int64_t MemberCell_InUse();

// The object runtime's per-object hooks, found along the prototype chain: own-property lookup (out is unset when
// there is none), delete (out becomes a bool) and define (1 done, 0 refused, 2 refused with the throw flag).
typedef bool (*TObjectOwnPropertyHook)(class QNObjectBase* self, QNValue* out, const char* name);
typedef bool (*TObjectDeleteHook)(class QNObjectBase* self, QNValue* out, const char* name, bool strict);
typedef int (*TObjectDefineHook)(class QNObjectBase* self, const char* name, const QNValue* desc, bool throwFlag);

enum ObjectKind : int32_t {
    OBJECT_KIND_PLAIN = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_SCRIPTREF = 3,
};

constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 1;
constexpr uint32_t OBJECT_FLAG_UNMARKED = 2;
// A Locals object that a function captured as its scope: the collector frees it, never the code that made it.
constexpr uint32_t OBJECT_FLAG_CAPTURED = 4;

// Property flags of a member cell.
constexpr uint32_t PROPERTY_ENUMERABLE = 1;
constexpr uint32_t PROPERTY_CONFIGURABLE = 2;
constexpr uint32_t PROPERTY_WRITABLE = 4;
constexpr uint32_t PROPERTY_OWNED = 8;
// An element that seal or freeze fixed: delete keeps it whatever its value (an undefined element without attributes
// is otherwise a filler that growing the array put in a gap).
constexpr uint32_t PROPERTY_FIXED = 16;

class CInstanceBase {
public:
    virtual ~CInstanceBase() {}
    virtual QNValue* GetSlot(int32_t index) = 0;
};

class QNObjectBase : public CInstanceBase {
public:
    QNValue* slots = nullptr;
    QNObjectBase* poolLink = nullptr;
    QNObjectBase* scopeLink = nullptr;
    char* creationNativeStack = nullptr;
    char* creationScriptStack = nullptr;
    QNObjectBase* prototype = nullptr;
    void* compiledPattern = nullptr;
    void* patternStudy = nullptr;
    int32_t slotCount;
    uint32_t flags = OBJECT_FLAG_EXTENSIBLE;
    int32_t slotCapacity;
    uint32_t printStamp = 0;
    uint32_t markGeneration;
    int32_t collectorGeneration = 0;
    uint32_t createdInCollection;
    const char* className = nullptr;
    int32_t tableIndex = -1;
    int32_t objectKind = OBJECT_KIND_PLAIN;
    TObjectOwnPropertyHook getOwnProperty = nullptr;
    TObjectDeleteHook deleteHook = nullptr;
    TObjectDefineHook defineHook = nullptr;
    uint32_t defaultSlotKind;
    MemberMap* members = nullptr;

    QNObjectBase(int32_t slotCount, uint32_t defaultKind);
    ~QNObjectBase() override;
    // The cell of a slot (an instance's variable, a global): a member found at its home position (nearly every one
    // of an instance's few variables) or moved one place on by a colliding id (most of the rest) is answered here,
    // as MemberMap_Find would answer it, without the probing walk: each id has its own hash, so an entry holding it
    // is the member's wherever it lies. Defined here, so that compiled scripts reach a variable without a call.
    QNValue* GetSlot(int32_t index) final {
        if (slots) return &slots[index];
        if (const MemberMap* m = members) {
            int32_t h = MemberMap_Hash(index);
            int32_t pos = h & m->mask;
            const MemberMapEntry& e = m->entries[pos];
            if (h != 0 && e.hash == h) return e.cell;
            const MemberMapEntry& next = m->entries[(pos + 1) & m->mask];
            if (h != 0 && next.hash == h) return next.cell;
            return MemberSlotFrom(index, 2); // the walk goes on from the place after these two
        }
        return GetMapSlot(index);
    }

    // The member cell of a slot/member id, created on demand.
    QNValue* GetMapSlot(int32_t id);
    // The same for an id known to lie at neither of the first `start` places from its home position, with a map.
    QNValue* MemberSlotFrom(int32_t id, int32_t start);
    // Member by name: null when the name was never registered.
    QNValue* FindMember(const char* name);
    QNValue* GetOrAddMember(const char* name);
    bool HasMember(const char* name);
    void AddObject(const char* name, QNObjectBase* obj, uint32_t propertyFlags);
    void AddBool(const char* name, bool b, uint32_t propertyFlags);
    void AddInt(const char* name, int32_t n, uint32_t propertyFlags);
    void AddReal(const char* name, double d, uint32_t propertyFlags);
    void AddString(const char* name, const char* text, uint32_t propertyFlags);
    void AddPtr(const char* name, void* p, uint32_t propertyFlags);
    void AddValue(const char* name, const QNValue* v, uint32_t propertyFlags);
    bool IsExtensible() const { return (flags & OBJECT_FLAG_EXTENSIBLE) != 0; }
    void CopyMembers(const QNObjectBase* source);

    // Releases every member and slot; the object stays usable (empty).
    void ReleaseContents();
    void Mark(uint32_t* bitset, int32_t capacity);
};

// A callable reference: a code object or a native function, with a bound scope and self.
class CScriptRef : public QNObjectBase {
public:
    CCode* code = nullptr;
    CCode* constructCode = nullptr;
    QNValue boundScope;
    QNValue boundSelf;
    int32_t codeKind = 0;
    void* nativeCall = nullptr;
    void* nativeConstruct = nullptr;
    // The object runtime's parts: the script a script function runs (-1 for native functions) and how
    // instanceof tests values against the function.
    int32_t scriptIndex = -1;
    int (*hasInstance)(CScriptRef* f, const QNValue& v) = nullptr;

    CScriptRef(int32_t slotCount, uint32_t defaultKind);
    ~CScriptRef() override;
};

// Registry of every live script object; an object's index is its bit in the collector's mark set.
struct ScriptObjectTableRec {
    QNObjectBase** entries = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t freeHint = 0;
};
extern ScriptObjectTableRec ScriptObjectTable;
void ScriptObjectTable_Register(QNObjectBase* obj);
void ScriptObjectTable_Unregister(QNObjectBase* obj);

QNObjectBase* QNObjectBase_Alloc(int32_t slotCount, uint32_t defaultKind, bool allocateSlots);
void QNObjectBase_Free(QNObjectBase* obj);
// Calls the object's "dispose" member when it has a callable one (and disposing is on); true when it did.
bool QNObjectBase_Dispose(QNObjectBase* obj);
void ScriptObjectPool_FreeAll();
int32_t ScriptObjectPool_Count();
// Whether QNObjectBase_Free may call an object's "dispose" member.
extern bool g_ObjectDisposeEnabled;

// Member names of plain objects share the variable-name ids; the name registry installs the lookup.
typedef int32_t (*TMemberNameLookup)(const char* name, bool addWhenMissing);
void Object_SetMemberNameLookup(TMemberNameLookup f);
// Called with an object whose "dispose" member is callable; the object runtime installs it.
typedef void (*TObjectDisposeCall)(QNObjectBase* obj, QNValue* member);
void Object_SetDisposeCall(TObjectDisposeCall f);

// While the object runtime is on, every new instance gets its accessor members through this hook.
typedef void (*TInstanceMembersHook)(QNObjectBase* inst);
void Object_SetInstanceMembersHook(TInstanceMembersHook f);
void Object_AddInstanceMembers(QNObjectBase* inst);
// Frees the compiled pattern (and its study data) of an object released; the object runtime installs it.
typedef void (*TPatternRelease)(void* compiled, void* study);
void Object_SetPatternRelease(TPatternRelease f);

// Process-wide flags of the loaded game.
extern bool IsVersion2;
extern bool ObjectRuntimeEnabled;
extern bool g_VMTraceEnabled;

// The collector's marking.
extern uint32_t GC_CollectionNumber;
void QNValue_GCMark(const QNValue* v, uint32_t* bitset, int32_t capacity);
void GCContextStack_Push(QNObjectBase* obj);
void GCContextStack_Pop();
QNObjectBase* GCContextStack_Top();
void GCContextStack_Drop();
void RefCountChange_Begin();
void RefCountChange_End();
void GC_ReferenceCopiedHook(QNObjectBase* top, QNObjectBase* obj);
// The global object (holds the global variables) and extra roots installed by other subsystems.
extern QNObjectBase* g_pGlobalObject;
typedef void (*TGCRootMarker)(uint32_t* bitset, int32_t capacity);
void GC_AddRootMarker(TGCRootMarker f);
// Runs every root marker added.
void GC_MarkAddedRoots(uint32_t* bitset, int32_t capacity);
// Gives the value layer what it needs of objects (kind names, print stamps, new objects). The text and number
// forms of an object (its "toString" member, ToNumber) are the object runtime's: it installs those two hooks
// when it starts, and until then an object prints nothing and reads as NaN.
void Object_InstallValueHooks();
// Slot count of new plain objects (set from the variable counts of the loaded game).
extern int32_t g_DefaultObjectSlotCount;
