// Value comparison, lists, stacks, queues, maps, the id tables, the shared lock and the result maps.
#include "Support/Support_Data_Structures.h"
#include "Base/Base_Console.h"
#include "Base/Base_AsyncEvent.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Support/Support_Random.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Support/Support_Digest.h"
#include "Code/Code_Object.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

double g_DsPrecision = 1e-8;
bool g_DsChecksEnabled = true;

DsIdTable<CDS_Map> g_DsMaps;
DsIdTable<CDS_List> g_DsLists;
DsIdTable<CDS_Stack> g_DsStacks;
DsIdTable<CDS_Queue> g_DsQueues;
DsIdTable<CDS_Grid> g_DsGrids;
DsIdTable<CDS_Priority> g_DsPriorities;


namespace {
constexpr int kMaxEntries = 1 << 27;

TDsTextHook g_errorHook = nullptr;
TDsTextHook g_consoleHook = nullptr;

Mutex& DsMutex() {
    static Mutex m("DsMutex");
    return m;
}

QNValue* GrowCells(QNValue* cells, int newCount) {
    return static_cast<QNValue*>(MEM_REALLOC(cells, (size_t)newCount * sizeof(QNValue)));
}

// Makes room for one more cell at `used` in a block of `capacity` cells, growing the block by 16 when it is full.
bool RoomForOne(QNValue*& cells, int used, int& capacity) {
    if (used < capacity) return true;
    if (capacity + 16 > kMaxEntries) return false;
    QNValue* n = GrowCells(cells, capacity + 16);
    if (!n) return false;
    cells = n;
    capacity += 16;
    return true;
}

// Makes the first `count` cells of a block of `had` cells copies of the source cells and releases the cells from
// count up to had. False, with nothing changed, when the block cannot grow.
bool CopyCells(QNValue*& cells, int had, const QNValue* from, int count) {
    if (count > had) {
        QNValue* n = GrowCells(cells, count);
        if (!n) return false;
        cells = n;
    }
    for (int i = count; i < had; ++i) Ds_Release(&cells[i]);
    for (int i = 0; i < count; ++i) Ds_Assign(&cells[i], &from[i]);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Reporting

TDsTextHook Ds_SetErrorHook(TDsTextHook hook) {
    TDsTextHook old = g_errorHook;
    g_errorHook = hook;
    return old;
}
TDsTextHook Ds_SetConsoleHook(TDsTextHook hook) {
    TDsTextHook old = g_consoleHook;
    g_consoleHook = hook;
    return old;
}

void Ds_Error(const char* message, bool fatal) {
    if (g_errorHook) {
        g_errorHook(message);
        return;
    }
    Error_Report(message, fatal);
}

void Ds_Console(const char* fmt, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (g_consoleHook) g_consoleHook(text);
    else g_MainConsole.Output("%s", text);
}

// ---------------------------------------------------------------------------------------------------------------
// Cells

void Ds_Release(QNValue* v) {
    v->kind &= KIND_MASK;
    if (QNValue_NeedsRelease(v)) QNValue_Release(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

void Ds_Assign(QNValue* dst, const QNValue* src) {
    if (dst == src) return;
    dst->kind &= KIND_MASK; // marks are the holder's business, never part of a release
    if (Ds_IsPlainKind(src->kind) && !QNValue_NeedsRelease(dst)) {
        *dst = *src;
        return;
    }
    QNValue_Assign(dst, src); // safe when src lies inside what dst holds; an unowned array gets dst as owner
}

uint32_t Ds_EntryMark(const QNValue* v) {
    if ((v->kind & 0xFFFFu) != 0) return 0;
    if (v->kind & DS_MARK_MAP) return DS_MARK_MAP;
    if (v->kind & DS_MARK_LIST) return DS_MARK_LIST;
    return 0;
}

// A copy made for another structure: the same value without any ownership mark.
static void AssignUnmarked(QNValue* dst, const QNValue* src) {
    Ds_Assign(dst, src);
    if (Ds_EntryMark(dst)) dst->kind &= ~DS_MARK_BITS;
}

// ---------------------------------------------------------------------------------------------------------------
// Nested structures

class DsNesting {
public:
    // Destroys the structure a marked entry owns. A structure being cleared right now (a structure nested in
    // itself, directly or through others) is left alone; the slot is emptied before the object goes, so a
    // cycle reaching it again finds nothing.
    //
    // Chains of nested structures can be as long as a script makes them, so they are not destroyed by recursion:
    // the outermost call takes the structure out of its table and deletes it, and the structures that deletion
    // reaches are taken out of their tables at once and deleted by that same outermost call, one after another.
    // Called with "DsMutex" held (by the clear that reached the entry).
    static void DestroyOwned(const QNValue* entry) {
        uint32_t mark = Ds_EntryMark(entry);
        if (!mark) return;
        int id = TruncToInt32(entry->val);
        if (mark == DS_MARK_MAP) {
            if (CDS_Map* m = Detach(g_DsMaps, id)) Waiting().push_back({m, nullptr});
        } else if (CDS_List* l = Detach(g_DsLists, id)) {
            Waiting().push_back({nullptr, l});
        }
        if (s_draining) return;
        s_draining = true;
        while (!Waiting().empty()) {
            Pending p = Waiting().back();
            Waiting().pop_back();
            delete p.map;
            delete p.list;
        }
        s_draining = false;
    }

private:
    struct Pending {
        CDS_Map* map;
        CDS_List* list;
    };
    template <class T> static T* Detach(DsIdTable<T>& table, int id) {
        T* s = table.Get(id);
        if (!s || s->m_clearing) return nullptr;
        table.Free(id);
        return s;
    }
    // Structures taken out of their tables and not yet deleted. Never destroyed itself, so a sweep at the very end
    // of the process still finds it.
    static std::vector<Pending>& Waiting() {
        static auto* waiting = new std::vector<Pending>();
        return *waiting;
    }
    static bool s_draining;
};
bool DsNesting::s_draining = false;

// ---------------------------------------------------------------------------------------------------------------
// CDS_List

CDS_List::~CDS_List() {
    Clear();
    MEM_FREE(m_entries);
}

bool CDS_List::Grow(int minCapacity, int step) {
    int cap = m_capacity + step;
    if (cap < minCapacity) cap = minCapacity;
    if (cap > kMaxEntries) cap = kMaxEntries;
    if (cap < minCapacity) return false;
    QNValue* n = GrowCells(m_entries, cap);
    if (!n) return false;
    m_entries = n;
    m_capacity = cap;
    return true;
}

void CDS_List::Add(const QNValue* v) {
    if (m_count >= m_capacity && !Grow(m_count + 1, m_capacity < 128 ? 16 : m_capacity / 8)) return;
    Ds_Assign(&m_entries[m_count], v);
    ++m_count;
}

void CDS_List::Insert(int index, const QNValue* v) {
    if (index < 0 || index > m_count) return;
    if (m_count >= m_capacity && !Grow(m_count + 1, 16)) return;
    QNValue tmp = QNValue_MakeUndefined();
    Ds_Assign(&tmp, v); // v may be an entry of this list
    Ds_Release(&m_entries[m_count]);
    std::memmove(&m_entries[index + 1], &m_entries[index], sizeof(QNValue) * (size_t)(m_count - index));
    m_entries[index] = tmp;
    ++m_count;
}

bool CDS_List::Set(int index, const QNValue* v, QNValue* out) {
    if (index < 0) return false;
    if (index >= m_count) {
        // One call may lengthen the list by at most kMaxSetGrowth entries.
        if ((int64_t)index - m_count >= kMaxSetGrowth) return false;
        int newCount = index + 1;
        if (newCount >= m_capacity && !Grow(newCount, 16)) return false;
        m_count = newCount;
    }
    if (out) Ds_Assign(out, &m_entries[index]);
    Ds_Assign(&m_entries[index], v);
    return true;
}

void CDS_List::Replace(int index, const QNValue* v) {
    if (index < 0 || index >= m_count) return;
    Ds_Assign(&m_entries[index], v);
}

void CDS_List::Delete(int index) {
    if (index < 0 || index >= m_count) return;
    Ds_Release(&m_entries[index]);
    std::memmove(&m_entries[index], &m_entries[index + 1], sizeof(QNValue) * (size_t)(m_count - index - 1));
    std::memset(&m_entries[m_count - 1], 0, sizeof(QNValue));
    --m_count;
}

int CDS_List::FindIndex(const QNValue* v) const {
    for (int i = 0; i < m_count; ++i)
        if (CompareValues(&m_entries[i], v, g_DsPrecision) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending) {
    for (int i = 1; i < m_count; ++i) {
        for (int j = i; j > 0; --j) {
            int c = CompareValues(&m_entries[j - 1], &m_entries[j], g_DsPrecision);
            if (ascending ? !(c > 0) : !(c <= 0)) break;
            QNValue t = m_entries[j - 1];
            m_entries[j - 1] = m_entries[j];
            m_entries[j] = t;
        }
    }
}

void CDS_List::Shuffle() {
    if (m_count <= 0) return;
    for (int64_t k = 0; k < (int64_t)m_count * 8; ++k) {
        int i = Random_Int(m_count);
        int j = Random_Int(m_count);
        QNValue t = m_entries[i];
        m_entries[i] = m_entries[j];
        m_entries[j] = t;
    }
}

void CDS_List::Clear() {
    if (m_clearing) return;
    DsMutexHold hold;
    m_clearing = true;
    for (int i = 0; i < m_count; ++i) {
        DsNesting::DestroyOwned(&m_entries[i]);
        Ds_Release(&m_entries[i]);
    }
    m_count = 0;
    m_clearing = false;
}

void CDS_List::Copy(const CDS_List* src) {
    if (!src) {
        Clear();
        return;
    }
    if (src == this) return;
    if (src->m_capacity > m_capacity) {
        QNValue* n = GrowCells(m_entries, src->m_capacity);
        if (!n) return;
        m_entries = n;
        m_capacity = src->m_capacity;
    }
    // The copy refers to the same values but owns no nested structure: only the source destroys those.
    for (int i = 0; i < src->m_capacity; ++i) AssignUnmarked(&m_entries[i], &src->m_entries[i]);
    // Entries of the old contents past the source's cells are released: left in their cells they would come back
    // when a set extends the list over them, and no clear or collector would see them again.
    for (int i = src->m_capacity; i < m_count; ++i) Ds_Release(&m_entries[i]);
    m_count = src->m_count;
}

void CDS_List::Mark(TDsValueVisitor visit, void* ctx) const {
    for (int i = 0; i < m_count; ++i) visit(&m_entries[i], ctx);
}

// ---------------------------------------------------------------------------------------------------------------
// CDS_Stack

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const QNValue* v) {
    if (!RoomForOne(m_entries, m_count, m_capacity)) return;
    Ds_Assign(&m_entries[m_count], v);
    ++m_count;
}

void CDS_Stack::Clear() {
    // Popped values stay in their cells until pushed over: every cell is released, not only those in use.
    for (int i = 0; i < m_capacity; ++i) Ds_Release(&m_entries[i]);
    m_count = 0;
    m_capacity = 0;
    MEM_FREE(m_entries);
    m_entries = nullptr;
}

void CDS_Stack::Copy(const CDS_Stack* src) {
    if (!src) {
        Clear();
        return;
    }
    if (src == this) return;
    // Cells past the source's capacity are released: the copy's capacity is the source's.
    if (!CopyCells(m_entries, m_capacity, src->m_entries, src->m_capacity)) return;
    m_capacity = src->m_capacity;
    m_count = src->m_count;
}

void CDS_Stack::Mark(TDsValueVisitor visit, void* ctx) const {
    for (int i = 0; i < m_count; ++i) visit(&m_entries[i], ctx);
}

// ---------------------------------------------------------------------------------------------------------------
// CDS_Queue

CDS_Queue::~CDS_Queue() {
    Clear();
    MEM_FREE(m_entries);
}

void CDS_Queue::Enqueue(const QNValue* v) {
    // Cells past the old slot count may hold released values from before a clear; they are undefined.
    if (!RoomForOne(m_entries, m_tail, m_slots)) return;
    Ds_Assign(&m_entries[m_tail], v);
    ++m_tail;
}

QNValue* CDS_Queue::Dequeue() {
    if (m_head == m_tail) return nullptr;
    int h = m_head++;
    if (m_head <= 16 || m_tail / 2 >= m_head) return &m_entries[h];
    int n = m_tail - m_head;
    for (int k = 0; k < n; ++k) Ds_Assign(&m_entries[k], &m_entries[m_head + k]);
    m_tail = n;
    m_head = 0;
    return &m_entries[h];
}

void CDS_Queue::Clear() {
    for (int i = 0; i < m_slots; ++i) Ds_Release(&m_entries[i]);
    m_head = m_tail = 0;
    m_slots = 0;
}

void CDS_Queue::Copy(const CDS_Queue* src) {
    if (!src) {
        Clear();
        return;
    }
    if (src == this) return;
    if (!CopyCells(m_entries, m_slots, src->m_entries, src->m_slots)) return;
    m_tail = src->m_tail;
    m_head = src->m_head;
    m_slots = src->m_slots;
}

void CDS_Queue::Mark(TDsValueVisitor visit, void* ctx) const {
    for (int i = 0; i < m_slots; ++i) visit(&m_entries[i], ctx);
}

// ---------------------------------------------------------------------------------------------------------------
// CDS_Map

CDS_Map::CDS_Map(int buckets) {
    // A count below 1 is no usable table: such maps get the standard 256 buckets.
    if (buckets < 1) buckets = 256;
    if (buckets > (1 << 24)) buckets = 1 << 24;
    m_mask = buckets - 1;
    m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * (size_t)buckets, true));
}

CDS_Map::~CDS_Map() {
    Clear();
    MEM_FREE(m_buckets);
}

uint32_t CDS_Map::KeyHash(const QNValue* key) {
    uint32_t k = key->kind & KIND_MASK;
    double d;
    switch (k) {
    case VALUE_REAL: return CRC32_Buffer(&key->val, 8);
    case VALUE_STRING: {
        const char* t = QNValue_GetCString(key);
        return CRC32_String(t);
    }
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR: return CRC32_Buffer(&key->v64, 8);
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return 0;
    case VALUE_INT32: d = key->v32; break;
    case VALUE_INT64: d = (double)key->v64; break;
    case VALUE_BOOL: d = key->val; break;
    default: d = 0; break;
    }
    return CRC32_Buffer(&d, 8);
}

DsMapNode* CDS_Map::Find(const QNValue* key) const {
    uint32_t h = KeyHash(key);
    for (DsMapNode* n = m_buckets[h & (uint32_t)m_mask].first; n; n = n->next)
        if (n->hash == h && CompareValues(&n->key, key, g_DsPrecision) == 0) return n;
    return nullptr;
}

void CDS_Map::Append(uint32_t hash, const QNValue* key, const QNValue* value) {
    auto* n = static_cast<DsMapNode*>(MEM_ALLOC(sizeof(DsMapNode), true));
    n->hash = hash;
    n->key.kind = VALUE_UNDEFINED;
    n->value.kind = VALUE_UNDEFINED;
    AssignUnmarked(&n->key, key); // keys never own anything
    Ds_Assign(&n->value, value);
    Bucket& b = m_buckets[hash & (uint32_t)m_mask];
    n->prev = b.last;
    n->next = nullptr;
    if (b.last) b.last->next = n;
    else b.first = n;
    b.last = n;
    ++m_count;
}

void CDS_Map::Unlink(DsMapNode* n) {
    Bucket& b = m_buckets[n->hash & (uint32_t)m_mask];
    if (n->prev) n->prev->next = n->next;
    else b.first = n->next;
    if (n->next) n->next->prev = n->prev;
    else b.last = n->prev;
    --m_count;
}

bool CDS_Map::Add(const QNValue* key, const QNValue* value) {
    if (Find(key)) return false;
    Append(KeyHash(key), key, value);
    return true;
}

void CDS_Map::Set(const QNValue* key, const QNValue* value, QNValue* out) {
    DsMapNode* n = Find(key);
    if (n) {
        if (out) Ds_Assign(out, &n->value);
        AssignUnmarked(&n->key, key);
        Ds_Assign(&n->value, value);
        return;
    }
    if (out) Ds_Assign(out, value);
    Append(KeyHash(key), key, value);
}

bool CDS_Map::Replace(const QNValue* key, const QNValue* value) {
    DsMapNode* n = Find(key);
    if (n) {
        Ds_Assign(&n->value, value);
        return true;
    }
    Append(KeyHash(key), key, value);
    return false;
}

bool CDS_Map::Delete(const QNValue* key) {
    DsMapNode* n = Find(key);
    if (!n) return false;
    Unlink(n);
    Ds_Release(&n->key);
    Ds_Release(&n->value);
    MEM_FREE(n);
    return true;
}

DsMapNode* CDS_Map::FindFirst() const {
    for (int i = 0; i <= m_mask; ++i)
        if (m_buckets[i].first) return m_buckets[i].first;
    return nullptr;
}

DsMapNode* CDS_Map::FindLast() const {
    for (int i = m_mask; i >= 0; --i)
        if (m_buckets[i].last) return m_buckets[i].last;
    return nullptr;
}

DsMapNode* CDS_Map::NextInOrder(const DsMapNode* n) const {
    if (n->next) return n->next;
    for (int i = (int)(n->hash & (uint32_t)m_mask) + 1; i <= m_mask; ++i)
        if (m_buckets[i].first) return m_buckets[i].first;
    return nullptr;
}

DsMapNode* CDS_Map::FindNext(const QNValue* key) const {
    for (DsMapNode* n = FindFirst(); n; n = NextInOrder(n))
        if (CompareValues(&n->key, key, g_DsPrecision) == 0) return NextInOrder(n);
    return nullptr;
}

DsMapNode* CDS_Map::FindPrevious(const QNValue* key) const {
    DsMapNode* prev = nullptr;
    for (DsMapNode* n = FindFirst(); n; n = NextInOrder(n)) {
        if (CompareValues(&n->key, key, g_DsPrecision) == 0) return prev;
        prev = n;
    }
    return nullptr;
}

void CDS_Map::FreeAllEntries(bool followMarks) {
    for (int i = 0; i <= m_mask; ++i) {
        DsMapNode* n = m_buckets[i].first;
        while (n) {
            DsMapNode* next = n->next;
            if (followMarks) DsNesting::DestroyOwned(&n->value);
            Ds_Release(&n->key);
            Ds_Release(&n->value);
            MEM_FREE(n);
            n = next;
        }
        m_buckets[i].first = m_buckets[i].last = nullptr;
    }
    m_count = 0;
}

void CDS_Map::Clear() {
    if (m_clearing) return;
    DsMutexHold hold;
    m_clearing = true;
    // Nested structures go first, in map order, while every entry is still in place.
    for (DsMapNode* n = FindFirst(); n; n = NextInOrder(n)) DsNesting::DestroyOwned(&n->value);
    FreeAllEntries(false);
    m_clearing = false;
}

void CDS_Map::Copy(const CDS_Map* src) {
    if (!src || src == this) return;
    FreeAllEntries(false);
    // The copy owns no nested structure: its entries are plain ids, so only the source destroys them.
    for (DsMapNode* n = src->FindFirst(); n; n = src->NextInOrder(n)) {
        Append(n->hash, &n->key, &n->value);
        if (Ds_EntryMark(&m_buckets[n->hash & (uint32_t)m_mask].last->value))
            m_buckets[n->hash & (uint32_t)m_mask].last->value.kind &= ~DS_MARK_BITS;
    }
}

void CDS_Map::Mark(TDsValueVisitor visit, void* ctx) const {
    for (DsMapNode* n = FindFirst(); n; n = NextInOrder(n)) {
        visit(&n->key, ctx);
        visit(&n->value, ctx);
    }
}

bool CDS_Map::AddKeyValue(const char* key, double number, const char* text) {
    QNValue k = QNValue_MakeUndefined(), v = QNValue_MakeUndefined();
    QNValue_SetString(&k, key);
    if (text) QNValue_SetString(&v, text);
    else {
        v.val = number;
        v.kind = VALUE_REAL;
    }
    bool r = Add(&k, &v);
    Ds_Release(&k);
    Ds_Release(&v);
    return r;
}

// ---------------------------------------------------------------------------------------------------------------
// Id tables and the lock

void DsMutex_Lock() { DsMutex().Lock(); }
void DsMutex_Unlock() { DsMutex().Unlock(); }

template <class T> int DsIdTable<T>::NewId() {
    for (int i = firstFree; i < count; ++i)
        if (!slots[i]) {
            firstFree = i;
            return i;
        }
    firstFree = count;
    if (count >= capacity) {
        T** n = static_cast<T**>(MEM_REALLOC(slots, sizeof(T*) * (size_t)(count + 16)));
        if (!n) return -1;
        slots = n;
        capacity = count + 16;
    }
    slots[count] = nullptr;
    return count++;
}
template struct DsIdTable<CDS_Map>;
template struct DsIdTable<CDS_List>;
template struct DsIdTable<CDS_Stack>;
template struct DsIdTable<CDS_Queue>;
template struct DsIdTable<CDS_Grid>;
template struct DsIdTable<CDS_Priority>;

int DsMap_NewId() {
    DsMutexHold hold;
    return g_DsMaps.NewId();
}
int DsList_NewId() { return g_DsLists.NewId(); }
int DsQueue_NewId() { return g_DsQueues.NewId(); }
int DsPriority_NewId() { return g_DsPriorities.NewId(); }

int DsStack_Create() {
    int id = g_DsStacks.NewId();
    if (id >= 0) g_DsStacks.slots[id] = new CDS_Stack();
    return id;
}

int DsGrid_Create(int width, int height) {
    if (!CDS_Grid::ValidSize(width, height)) {
        Ds_Console("ds_grid_create() - invalid grid size %d x %d, the grid has no cells\n", width, height);
        width = height = 0;
    }
    int id = g_DsGrids.NewId();
    if (id >= 0) g_DsGrids.slots[id] = new CDS_Grid(width, height);
    return id;
}

namespace {
template <class T> T** TableOf(const DsIdTable<T>& table, int* count) {
    *count = table.count;
    return table.slots;
}

// Empties the slot before the structure goes, so nothing its destruction reaches finds it again.
template <class T> bool DestroyIn(DsIdTable<T>& table, int id) {
    T* s = table.Get(id);
    if (!s) return false;
    table.Free(id);
    delete s;
    return true;
}
} // namespace

CDS_Stack** DsStack_GetTable(int* count) { return TableOf(g_DsStacks, count); }
CDS_Queue** DsQueue_GetTable(int* count) { return TableOf(g_DsQueues, count); }
CDS_Priority** DsPriority_GetTable(int* count) { return TableOf(g_DsPriorities, count); }
CDS_Grid** DsGrid_GetTable(int* count) { return TableOf(g_DsGrids, count); }

bool DsList_DestroyId(int id) {
    DsMutexHold hold;
    return DestroyIn(g_DsLists, id);
}

bool DsMap_DestroyId(int id) {
    DsMutexHold hold;
    return DestroyIn(g_DsMaps, id);
}

// ---------------------------------------------------------------------------------------------------------------
// Result maps

int DsMap_CreateFromPairs(int count, ...) {
    DsMutexHold hold;
    int id = DsMap_NewId();
    if (id < 0) return -1;
    auto* m = new CDS_Map();
    g_DsMaps.slots[id] = m;
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) {
        const char* key = va_arg(ap, const char*);
        double number = va_arg(ap, double);
        const char* text = va_arg(ap, const char*);
        m->AddKeyValue(key, number, text);
    }
    va_end(ap);
    return id;
}

CDS_Map* DsMap_Get(int id) {
    DsMutexHold hold;
    return g_DsMaps.Get(id);
}

bool DsMap_AddReal(int id, const char* key, double value) {
    if (!key) return false;
    CDS_Map* m = DsMap_Get(id);
    if (!m) return false;
    m->AddKeyValue(key, value, nullptr);
    return true;
}

bool DsMap_AddRealLocked(int id, const char* key, double value) {
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(id);
    if (!m || !key) return false;
    return m->AddKeyValue(key, value, nullptr);
}

bool DsMap_AddStringLocked(int id, const char* key, const char* text) {
    DsMutexHold hold;
    CDS_Map* m = g_DsMaps.Get(id);
    if (!m || !key) return false;
    return m->AddKeyValue(key, 0, text ? text : "");
}

void (*g_pfnDsAfterDestroyAll)() = nullptr;

void Ds_DestroyAll() {
    DsMutexHold hold;
    for (int i = 0; i < g_DsMaps.count; ++i) DsMap_DestroyId(i);
    for (int i = 0; i < g_DsLists.count; ++i) DsList_DestroyId(i);
    for (int i = 0; i < g_DsStacks.count; ++i) DestroyIn(g_DsStacks, i);
    for (int i = 0; i < g_DsQueues.count; ++i) DestroyIn(g_DsQueues, i);
    for (int i = 0; i < g_DsPriorities.count; ++i) DestroyIn(g_DsPriorities, i);
    for (int i = 0; i < g_DsGrids.count; ++i) {
        if (g_DsGrids.slots[i]) g_DsGrids.slots[i]->Free();
        DestroyIn(g_DsGrids, i);
    }
    // No map is left for async_load to name; the network event map belongs to its layer, which installs the hook.
    if (g_AsyncEventHooks.loadMap) *g_AsyncEventHooks.loadMap = -1;
    if (g_pfnDsAfterDestroyAll) g_pfnDsAfterDestroyAll();
}

// ---------------------------------------------------------------------------------------------------------------
// The collector reaches the script objects held in data structures through this root.

namespace {
struct MarkSet {
    uint32_t* bitset;
    int32_t capacity;
};
void MarkOne(const QNValue* v, void* ctx) {
    auto* m = static_cast<MarkSet*>(ctx);
    QNValue_GCMark(v, m->bitset, m->capacity);
}
template <class T> void MarkTable(const DsIdTable<T>& t, MarkSet* m) {
    for (int i = 0; i < t.count; ++i)
        if (t.slots[i]) t.slots[i]->Mark(MarkOne, m);
}
void MarkAllStructures(uint32_t* bitset, int32_t capacity) {
    DsMutexHold hold;
    MarkSet m{bitset, capacity};
    MarkTable(g_DsMaps, &m);
    MarkTable(g_DsLists, &m);
    MarkTable(g_DsStacks, &m);
    MarkTable(g_DsQueues, &m);
    MarkTable(g_DsGrids, &m);
    MarkTable(g_DsPriorities, &m);
}
} // namespace

void Ds_InstallCollectorRoots() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GC_AddRootMarker(MarkAllStructures);
}
