/*
 * Keeps the script objects of the VM: their storage, the table that lists the live ones, and the
 * pool that plain ones return to. A value is reached by a numeric id, either directly in an
 * object's slot array or, without one, through a robin-hood map whose entries point to pooled
 * cells. Member names are first turned into ids by an installed lookup or a built-in fallback.
 * Allocation takes an object from the pool or the heap and registers it in the table; freeing
 * unregisters it, lets its dispose member run, empties it and pools it, while callable references
 * are deleted. Other subsystems plug in through function pointers, and most of those are tested
 * for null before use.
 */
#include "Code/Code_Object.h"
#include "Code/Code_VariablesStamp.h"
#include "Code/VM_Error.h"
#include "Code/Code_Hooks.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Bucket.h"
#include "os/OS_System.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

bool g_VMTraceEnabled = false;
bool g_ObjectDisposeEnabled = true;
// Copied into markGeneration and createdInCollection of each object made or recycled, so an object
// can be dated against the collections.
uint32_t GC_CollectionNumber = 0;

// ---------------------------------------------------------------------------------------------------------
// StringBuilder

char* StringBuilder_Reserve(StringBuilder* sb, int32_t n) {
    // The 1 keeps room for the terminating zero, so the caller may write n characters and a zero
    // at the returned address. The length is not advanced here; the caller does that after
    // writing.
    if (n > sb->capacity - sb->length - 1) {
        // A text must stay below 2 GiB: its length is 32-bit.
        int64_t need = (int64_t)sb->length + n;
        if (n < 0 || need + 1 > INT32_MAX) MemoryManager::OutOfMemory((size_t)(need > 0 ? need : 0));
        // Growth is by half. With capacity 6 and length 3, a request for 6 more gives need 9 and a
        // first try of 6 + 3 = 9, which has no place for the zero, so the next line makes it 9 + 4
        // + 1 = 14. The sums are 64-bit so that they cannot wrap before the clamp.
        int64_t cap = sb->capacity == 0 ? (int64_t)n + n / 2 : (int64_t)sb->capacity + sb->capacity / 2;
        if (cap < need + 1) cap = need + need / 2 + 1;
        if (cap > INT32_MAX) cap = INT32_MAX;
        char* p = static_cast<char*>(MemoryManager::Alloc((size_t)cap, __FILE__, __LINE__, true));
        // The new block is filled before the old one is freed. Addresses returned by earlier calls
        // point into the old block and must not be used after a call that grows the text.
        if (sb->text) {
            std::memcpy(p, sb->text, (size_t)sb->capacity);
            MemoryManager::Free(sb->text);
        }
        sb->text = p;
        sb->capacity = (int32_t)cap;
    }
    return sb->text + sb->length;
}

StringBuilder* StringBuilder_Append(StringBuilder* sb, const char* text) {
    if (!text) return sb;
    int32_t n = (int32_t)std::strlen(text);
    // The request counts the terminator as well, but length grows by n alone, so the next append
    // overwrites the old zero. Appending "abc" to an empty builder reserves 4, gets capacity 6 and
    // leaves length 3.
    char* end = StringBuilder_Reserve(sb, n + 1);
    std::memcpy(end, text, (size_t)n + 1);
    sb->length += n;
    return sb;
}

void StringBuilder_Free(StringBuilder* sb) {
    if (!sb->text) return;
    MemoryManager::Free(sb->text);
    sb->text = nullptr;
    sb->capacity = sb->length = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Member map

namespace {

// The capacity must be a power of two, because positions are wrapped with mask instead of a
// division. A hash of 0 means an empty entry, so the array has to start zeroed. The threshold is
// rounded down: capacity 8 gives 4, capacity 16 gives 9.
void MemberMap_InitEntries(MemberMap* m, int32_t capacity) {
    m->capacity = capacity;
    m->mask = capacity - 1;
    m->count = 0;
    m->growThreshold = (int32_t)((float)capacity * 0.6f);
    m->entries = static_cast<MemberMapEntry*>(
        MemoryManager::Alloc(sizeof(MemberMapEntry) * (size_t)capacity, __FILE__, __LINE__, true));
}

// Doubles the array and inserts each entry again, since its home position depends on the mask.
// Only the pointers to the cells move, so a QNValue* stays valid, while a QNValue** obtained from
// the map points into the freed array.
void MemberMap_Grow(MemberMap* m) {
    MemberMapEntry* old = m->entries;
    int32_t oldCap = m->capacity;
    MemberMap_InitEntries(m, oldCap * 2);
    for (int32_t i = 0; i < oldCap; ++i)
        if (old[i].hash > 0) MemberMap_Insert(m, old[i].key, old[i].cell);
    MemoryManager::Free(old);
}
} // namespace

MemberMap* MemberMap_Create(int32_t capacity) {
    MemberMap* m = static_cast<MemberMap*>(MemoryManager::Alloc(sizeof(MemberMap), __FILE__, __LINE__, true));
    MemberMap_InitEntries(m, capacity);
    return m;
}

// Frees the entries and the map but not the cells they point to; ReleaseContents releases those
// first.
void MemberMap_Destroy(MemberMap* m) {
    if (!m) return;
    MemoryManager::Free(m->entries);
    MemoryManager::Free(m);
}

namespace {
// The entry of a key, looked for from `start` places past its home position on: a key that lies nearer is not
// found. Each key has its own hash, so an entry holding it is the key's wherever it lies; the walk ends at an empty
// entry, or at one nearer its own home than the key would be (robin-hood order puts the key before it).
QNValue** MemberMap_FindFrom(const MemberMap* m, int32_t key, int32_t start) {
    int32_t h = MemberMap_Hash(key);
    int32_t pos = (int32_t)(((uint32_t)h + (uint32_t)start) & (uint32_t)m->mask);
    for (int32_t dist = start;; ++dist) {
        MemberMapEntry& e = m->entries[pos];
        if (e.hash == 0) return nullptr;
        if (e.hash == h) return &e.cell;
        // How far the entry found here lies from its own home, wrapped by the mask. With capacity
        // 8, keys 2 and 10 have hashes 3 and 11 and share home 3, so they lie at 3 and 4 with
        // distances 0 and 1. A search for key 18, hash 19, passes both and ends at an empty place
        // 5.
        int32_t resident = (int32_t)(((uint32_t)pos - (uint32_t)e.hash) & (uint32_t)m->mask);
        if (dist > resident) return nullptr;
        pos = (pos + 1) & m->mask;
    }
}
} // namespace

QNValue** MemberMap_Find(const MemberMap* m, int32_t key) { return MemberMap_FindFrom(m, key, 0); }

void MemberMap_Insert(MemberMap* m, int32_t key, QNValue* cell) {
    // Checked before the key is looked for, so even replacing an existing key can grow the map.
    // With capacity 8 the sixth insertion finds count 5 above threshold 4 and doubles the array.
    // The places left empty are also what ends the probing loops.
    if (m->count > m->growThreshold) MemberMap_Grow(m);
    ++m->count;
    MemberMapEntry carried{key, MemberMap_Hash(key), cell};
    int32_t pos = carried.hash & m->mask;
    int32_t dist = 0;
    for (;;) {
        MemberMapEntry& e = m->entries[pos];
        if (e.hash == 0) {
            e = carried;
            return;
        }
        int32_t d = (m->capacity + pos - (e.hash & m->mask)) & m->mask;
        // An entry nearer its home gives way to the carried one and is carried on itself. With
        // capacity 8, key 2 at place 3 and key 3 at place 4, inserting key 10 (home 3) passes
        // place 3, takes place 4 from key 3 at distance 1 against 0, and key 3 moves to place 5.
        // Lookups rely on this order to stop early.
        if (d < dist) {
            std::swap(e, carried);
            dist = d + 1;
        } else {
            // The key is already present: its cell pointer is replaced and the early increment of
            // count is taken back. The former cell is not released here.
            if (d == dist && e.hash == carried.hash) {
                e.key = carried.key;
                e.cell = carried.cell;
                --m->count;
                return;
            }
            ++dist;
        }
        pos = (pos + 1) & m->mask;
    }
}

// Scans the array from the start on each call, so visiting all members this way takes quadratic
// time. The numbering follows storage order, and an insertion may change it.
QNValue** MemberMap_EntryAt(const MemberMap* m, int32_t n, int32_t* key) {
    if (!m || n < 0 || n >= m->count) return nullptr;
    for (int32_t i = 0; i < m->capacity; ++i) {
        if (m->entries[i].hash > 0 && n-- == 0) {
            if (key) *key = m->entries[i].key;
            return &m->entries[i].cell;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Member cell pool: 16-byte cells carved from 1 MB blocks.

namespace {
CBucket<16, 1048576, 0> g_memberCellPool;
} // namespace

QNValue* MemberCell_Alloc() { return static_cast<QNValue*>(g_memberCellPool.AllocCell(false)); }

void MemberCell_Free(QNValue* cell) {
    // Null and cells from outside the pool are ignored. Whatever the value refers to must have
    // been released before, because the next lines wipe the reference.
    if (!cell || !g_memberCellPool.Owns(cell)) return;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    cell->v64 = 0;
    g_memberCellPool.FreeCell(cell);
}

int64_t MemberCell_InUse() { return g_memberCellPool.InUse(); }

// ---------------------------------------------------------------------------------------------------------
// Member names

namespace {
TMemberNameLookup g_memberNameLookup = nullptr;
TObjectDisposeCall g_disposeCall = nullptr;

// Used until the variable-name registry installs its lookup.
int32_t DefaultMemberName(const char* name, bool add) {
    static std::unordered_map<std::string, int32_t> names;
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    if (!add) return -1;
    int32_t id = (int32_t)names.size();
    names.emplace(name, id);
    return id;
}

// Returns -1 for a null name, and from the fallback also for an unknown name when add is false;
// callers treat any negative id as no such member.
int32_t MemberId(const char* name, bool add) {
    if (!name) return -1;
    return g_memberNameLookup ? g_memberNameLookup(name, add) : DefaultMemberName(name, add);
}

void ReleaseCell(QNValue* v) { QNValue_Free(v); }
} // namespace

void Object_SetMemberNameLookup(TMemberNameLookup f) { g_memberNameLookup = f; }

namespace {
TInstanceMembersHook g_instanceMembersHook = nullptr;
}
void Object_SetInstanceMembersHook(TInstanceMembersHook f) { g_instanceMembersHook = f; }
void Object_AddInstanceMembers(QNObjectBase* inst) {
    if (ObjectRuntimeEnabled && g_instanceMembersHook) g_instanceMembersHook(inst);
}
void Object_SetDisposeCall(TObjectDisposeCall f) { g_disposeCall = f; }

namespace {
TPatternRelease g_patternRelease = nullptr;
}
void Object_SetPatternRelease(TPatternRelease f) { g_patternRelease = f; }

// ---------------------------------------------------------------------------------------------------------
// QNObjectBase

namespace {
// The copy belongs to the caller; the destructor of QNObjectBase frees the two creation texts made
// with it.
char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, text, n + 1);
    return p;
}

// The native call stack as text, one frame a line, at most 100 frames.
char* NativeStackText() {
    std::string text;
    // The lambda captures nothing and gets the string through the context pointer. A frame without
    // a name is written as a question mark, so it still takes up one line.
    Platform_System::WalkCallStack(0, 100, [](void* context, int, int, uintptr_t, const char* name) {
        std::string& t = *static_cast<std::string*>(context);
        t += *name ? name : "?";
        t += '\n';
    }, &text);
    return CopyText(text.c_str());
}
} // namespace

QNObjectBase::QNObjectBase(int32_t count, uint32_t defaultKind)
    : slotCount(count), slotCapacity(count), markGeneration(GC_CollectionNumber),
      createdInCollection(GC_CollectionNumber), defaultSlotKind(defaultKind) {
    // While the VM is traced, every new object remembers where it was made.
    if (g_VMTraceEnabled) {
        creationNativeStack = NativeStackText();
        creationScriptStack = CopyText(VM_GetCallStackText());
    }
}

QNObjectBase::~QNObjectBase() {
    ReleaseContents();
    MemoryManager::Free(creationNativeStack);
    MemoryManager::Free(creationScriptStack);
    creationNativeStack = creationScriptStack = nullptr;
}

// Every pointer is cleared once its target is released, so a second call finds nothing to do. That
// matters for pooled objects, which are emptied when freed and pass through here again when
// deleted. The prototype is only let go, not freed.
void QNObjectBase::ReleaseContents() {
    if (members) {
        for (int32_t i = 0; i < members->capacity; ++i) {
            MemberMapEntry& e = members->entries[i];
            if (e.hash > 0 && e.cell) {
                // The value is released before its cell goes back to the pool, since
                // MemberCell_Free wipes the cell.
                ReleaseCell(e.cell);
                MemberCell_Free(e.cell);
            }
        }
        MemberMap_Destroy(members);
        members = nullptr;
    }
    if (slots) {
        // Runs over slotCount, so that count must still be the real one here; QNObjectBase_Free
        // sets it to 0 only afterwards.
        for (int32_t i = 0; i < slotCount; ++i) QNValue_Free(&slots[i]);
        MemoryManager::Free(slots);
        slots = nullptr;
    }
    slotCapacity = 0;
    prototype = nullptr;
    if (compiledPattern && g_patternRelease) g_patternRelease(compiledPattern, patternStudy);
    compiledPattern = patternStudy = nullptr;
}

QNValue* QNObjectBase::GetMapSlot(int32_t id) {
    if (!members) members = MemberMap_Create(8);
    return MemberSlotFrom(id, 0);
}

// Needs an existing map. A missing member is created with defaultSlotKind, so merely reading an id
// adds a cell. The returned address survives later growth of the map, because entries hold
// pointers to cells rather than the cells.
QNValue* QNObjectBase::MemberSlotFrom(int32_t id, int32_t start) {
    if (QNValue** c = MemberMap_FindFrom(members, id, start)) return *c;
    QNValue* cell = MemberCell_Alloc();
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = defaultSlotKind;
    MemberMap_Insert(members, id, cell);
    return cell;
}

// Null only when the name has no id. A name known from elsewhere gets a cell on this object even
// if it had no such member; HasMember asks without creating one.
QNValue* QNObjectBase::FindMember(const char* name) {
    int32_t id = MemberId(name, false);
    return id < 0 ? nullptr : GetMapSlot(id);
}

QNValue* QNObjectBase::GetOrAddMember(const char* name) {
    int32_t id = MemberId(name, true);
    return id < 0 ? nullptr : GetMapSlot(id);
}

bool QNObjectBase::HasMember(const char* name) {
    int32_t id = MemberId(name, false);
    if (id < 0 || !members) return false;
    QNValue** c = MemberMap_Find(members, id);
    // A cell that exists but is still unset counts as absent, as one created by a mere read can
    // be.
    return c && ((*c)->kind & KIND_MASK) != VALUE_UNSET;
}

namespace {
// Shared first half of the Add methods: finds or creates the cell, releases its old value and sets
// the flags, leaving kind and value to the caller. A non-extensible object refuses the change even
// for a member it already has, and the Add call then does nothing.
QNValue* MemberForSet(QNObjectBase* o, const char* name, uint32_t propertyFlags) {
    if (!o->IsExtensible()) return nullptr;
    QNValue* c = o->GetOrAddMember(name);
    if (!c) return nullptr;
    QNValue_Free(c);
    c->flags = propertyFlags;
    return c;
}
} // namespace

void QNObjectBase::AddObject(const char* name, QNObjectBase* obj, uint32_t pf) {
    if (QNValue* c = MemberForSet(this, name, pf)) { c->kind = VALUE_OBJECT; c->obj = obj; }
}
void QNObjectBase::AddBool(const char* name, bool b, uint32_t pf) {
    if (QNValue* c = MemberForSet(this, name, pf)) { c->kind = VALUE_BOOL; c->val = b ? 1.0 : 0.0; }
}
void QNObjectBase::AddInt(const char* name, int32_t n, uint32_t pf) {
    if (QNValue* c = MemberForSet(this, name, pf)) { c->kind = VALUE_REAL; c->val = n; }
}
void QNObjectBase::AddReal(const char* name, double d, uint32_t pf) {
    if (QNValue* c = MemberForSet(this, name, pf)) { c->kind = VALUE_REAL; c->val = d; }
}
void QNObjectBase::AddString(const char* name, const char* text, uint32_t pf) {
    if (QNValue* c = MemberForSet(this, name, pf)) {
        // The cell is put into a plain state without a pointer before the string is made in it.
        // The flags are written again afterwards, so they end up as pf whatever the string call
        // does to them.
        c->kind = VALUE_UNDEFINED;
        c->ptr = nullptr;
        QNValue_MakeString(c, text);
        c->flags = pf;
    }
}
void QNObjectBase::AddPtr(const char* name, void* p, uint32_t pf) {
    if (QNValue* c = MemberForSet(this, name, pf)) { c->kind = VALUE_PTR; c->ptr = p; }
}
void QNObjectBase::AddValue(const char* name, const QNValue* v, uint32_t pf) {
    // Tested before the push, so that the push and pop below stay paired. This object is the top
    // of the context stack while the value is copied into it.
    if (!IsExtensible()) return;
    GCContextStack_Push(this);
    if (QNValue* c = MemberForSet(this, name, pf)) {
        QNValue_Copy(c, v);
        c->flags = pf;
    }
    GCContextStack_Pop();
}

void QNObjectBase::CopyMembers(const QNObjectBase* source) {
    if (!source->members) return;
    MemberMap* m = MemberMap_Create(8);
    for (int32_t i = 0; i < source->members->capacity; ++i) {
        const MemberMapEntry& e = source->members->entries[i];
        if (e.hash <= 0) continue;
        // Each value gets a cell of its own, so later writes to one object do not show in the
        // other. Only mapped members are copied, not the slot array.
        QNValue* c = MemberCell_Alloc();
        QNValue_Copy(c, e.cell);
        MemberMap_Insert(m, e.key, c);
    }
    members = m;
}

// ---------------------------------------------------------------------------------------------------------
// CScriptRef

CScriptRef::CScriptRef(int32_t count, uint32_t defaultKind) : QNObjectBase(count, defaultKind) {
    objectKind = OBJECT_KIND_SCRIPTREF;
    boundScope.v64 = 0; boundScope.flags = 0; boundScope.kind = VALUE_UNSET;
    boundSelf.v64 = 0; boundSelf.flags = 0; boundSelf.kind = VALUE_UNSET;
    // Callable references register themselves, because they are created with new and not through
    // QNObjectBase_Alloc.
    ScriptObjectTable_Register(this);
}

CScriptRef::~CScriptRef() {
    // QNObjectBase_Free has already unregistered the object and left the index at -1; this covers
    // a direct delete.
    if (tableIndex >= 0) ScriptObjectTable_Unregister(this);
}

// ---------------------------------------------------------------------------------------------------------
// ScriptObjectTable and pool

ScriptObjectTableRec ScriptObjectTable;

namespace {
// Head of the list of freed objects, linked through poolLink. Objects on it are empty and not in
// the table.
QNObjectBase* g_poolHead = nullptr;
int32_t g_poolCount = 0;
} // namespace

void ScriptObjectTable_Register(QNObjectBase* obj) {
    ScriptObjectTableRec& t = ScriptObjectTable;
    if (t.capacity == 0) {
        t.capacity = 128;
        t.entries = static_cast<QNObjectBase**>(
            MemoryManager::Alloc(sizeof(QNObjectBase*) * 128, __FILE__, __LINE__, true));
    }
    // Grows by half, from 128 to 192 and then 288. The added part is set to null because a null
    // entry is what marks a free place. An object's index does not change when the table grows.
    if (t.count >= t.capacity) {
        int32_t cap = t.capacity + t.capacity / 2;
        t.entries = static_cast<QNObjectBase**>(
            MemoryManager::Realloc(t.entries, sizeof(QNObjectBase*) * (size_t)cap, __FILE__, __LINE__));
        for (int32_t i = t.capacity; i < cap; ++i) t.entries[i] = nullptr;
        t.capacity = cap;
    }
    // The search starts at the hint, below which no place is free as long as only these two
    // functions change the table. If places 0 to 4 are taken and 1 and 3 are released, the hint
    // becomes 1; the next two objects get 1 and then 3.
    int32_t i = t.freeHint < t.capacity ? t.freeHint : 0;
    for (int32_t n = 0; n < t.capacity; ++n, i = (i + 1 == t.capacity) ? 0 : i + 1) {
        if (!t.entries[i]) {
            t.entries[i] = obj;
            ++t.count;
            t.freeHint = i;
            obj->tableIndex = i;
            return;
        }
    }
}

void ScriptObjectTable_Unregister(QNObjectBase* obj) {
    ScriptObjectTableRec& t = ScriptObjectTable;
    int32_t i = obj->tableIndex;
    // The entry must still hold this very object, so unregistering twice or with a stale index
    // cannot remove another object or lower the count wrongly.
    if (i < 0 || i >= t.capacity || t.entries[i] != obj) return;
    t.entries[i] = nullptr;
    if (i < t.freeHint) t.freeHint = i;
    --t.count;
    obj->tableIndex = -1;
}

QNObjectBase* QNObjectBase_Alloc(int32_t n, uint32_t k, bool allocateSlots) {
    QNObjectBase* o;
    if (g_poolHead) {
        o = g_poolHead;
        g_poolHead = o->poolLink;
        --g_poolCount;
        o->poolLink = nullptr;
        // No constructor runs for a recycled object, so these fields are set by hand. Its members,
        // slots and prototype were already cleared by ReleaseContents.
        o->slotCount = o->slotCapacity = n;
        o->defaultSlotKind = k;
        o->flags = OBJECT_FLAG_EXTENSIBLE;
        o->objectKind = OBJECT_KIND_PLAIN;
        o->markGeneration = GC_CollectionNumber;
        o->printStamp = 0;
    } else {
        o = new QNObjectBase(n, k);
    }
    // Without a slot array GetSlot falls back to the member map, which creates cells one at a time
    // as ids are used.
    if (allocateSlots && !o->slots && n > 0) {
        o->slots = static_cast<QNValue*>(MemoryManager::Alloc(sizeof(QNValue) * (size_t)n, __FILE__, __LINE__, true));
        o->slotCapacity = n;
        if (k != VALUE_UNDEFINED)
            for (int32_t i = 0; i < n; ++i) o->slots[i].kind = k;
    }
    ScriptObjectTable_Register(o);
    o->collectorGeneration = 0;
    o->createdInCollection = GC_CollectionNumber;
    return o;
}

// Applies only to plain objects without a slot array. The name is looked up without adding it, and
// the member must hold a callable reference; in every other case nothing is called and the result
// is false.
bool QNObjectBase_Dispose(QNObjectBase* obj) {
    if (!obj || obj->objectKind != OBJECT_KIND_PLAIN || obj->slots || !g_ObjectDisposeEnabled || !g_disposeCall)
        return false;
    int32_t id = MemberId("dispose", false);
    if (id < 0 || !obj->members) return false;
    QNValue** c = MemberMap_Find(obj->members, id);
    if (!c || ((*c)->kind & KIND_MASK) != VALUE_OBJECT || !(*c)->obj || (*c)->obj->objectKind != OBJECT_KIND_SCRIPTREF)
        return false;
    g_disposeCall(obj, *c);
    return true;
}

void QNObjectBase_Free(QNObjectBase* obj) {
    if (!obj) return;
    // The object leaves the table first, so it is no longer listed while its dispose member runs.
    ScriptObjectTable_Unregister(obj);
    if (obj->objectKind == OBJECT_KIND_SCRIPTREF) {
        delete obj;
        return;
    }
    obj->tableIndex = -1;
    obj->collectorGeneration = 0;
    // Has to come before ReleaseContents, which would destroy the dispose member and the values it
    // may want to read.
    QNObjectBase_Dispose(obj);
    obj->className = nullptr;
    obj->ReleaseContents();
    obj->slotCount = 0;
    obj->scopeLink = nullptr;
    obj->poolLink = g_poolHead;
    g_poolHead = obj;
    ++g_poolCount;
}

void ScriptObjectPool_FreeAll() {
    while (g_poolHead) {
        QNObjectBase* o = g_poolHead;
        // The link is read before the delete that destroys it.
        g_poolHead = o->poolLink;
        delete o;
    }
    g_poolCount = 0;
}

int32_t ScriptObjectPool_Count() { return g_poolCount; }

// ---------------------------------------------------------------------------------------------------------
// What the value layer needs of objects

int32_t g_DefaultObjectSlotCount = 0;

namespace {
bool HookIsScriptRef(QNObjectBase* o) { return o && o->objectKind == OBJECT_KIND_SCRIPTREF; }
uint32_t* HookPrintStamp(QNObjectBase* o) { return o ? &o->printStamp : nullptr; }
// Created without a slot array, so its variables live in the member map and start out unset.
QNObjectBase* HookNewObject() { return QNObjectBase_Alloc(g_DefaultObjectSlotCount, VALUE_UNSET, false); }
QNObjectBase* HookNewScriptRef() { return new CScriptRef(g_DefaultObjectSlotCount, VALUE_UNSET); }
} // namespace

void Object_InstallValueHooks() {
    g_ValueObjectHooks.isScriptRef = HookIsScriptRef;
    g_ValueObjectHooks.printStamp = HookPrintStamp;
    g_ValueObjectHooks.newObject = HookNewObject;
    g_ValueObjectHooks.newScriptRef = HookNewScriptRef;
}

namespace {
// One variable's part of the stamp; the parts are added, so the order the variables are kept in does not matter.
uint64_t CellPart(int32_t key, const QNValue& cell) {
    // The id is made unsigned before widening, so a negative one is not sign-extended. The value
    // enters as its raw 64 bits; for an object that is its address, so a change inside the object
    // referred to leaves this part as it was.
    uint64_t h = (uint64_t)(uint32_t)key * 0x9E3779B97F4A7C15ull;
    h ^= ((uint64_t)cell.kind << 32 | (uint64_t)cell.flags) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= (uint64_t)cell.v64 * 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 29);
}
} // namespace

// Sums one part per variable onto the slot count, from the slot array if there is one and
// otherwise from the map. Since reading a missing member creates a cell, such a read can change
// the stamp too. Null gives 0, as does an object with slot count 0 and no variables.
uint64_t kxl::VariablesStamp(const QNObjectBase* object) {
    if (!object) return 0;
    uint64_t stamp = (uint64_t)object->slotCount;
    if (object->slots) {
        for (int32_t i = 0; i < object->slotCount; ++i) stamp += CellPart(i, object->slots[i]);
    } else if (const MemberMap* m = object->members) {
        for (int32_t i = 0; i < m->capacity; ++i) {
            const MemberMapEntry& e = m->entries[i];
            if (e.hash != 0 && e.cell) stamp += CellPart(e.key, *e.cell);
        }
    }
    return stamp;
}
