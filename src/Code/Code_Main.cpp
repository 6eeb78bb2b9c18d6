// Dynamic values, strings and arrays.
#include "Code/Code_Main.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_StringIndex.h"
#include "Code/VM_Error.h"
#include "Code/Code_Object.h"
#include "Platform/MemoryManager.h"
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

ArrayBoundsError g_ArrayBoundsError = {false, 0, 0, 0, 0};

namespace {

// Text-form traversal state. The counter only grows: records keep the stamps they were given.
uint32_t g_printCounter = 0;
uint32_t g_printThreshold = 0;
int g_printDepth = 0;
// Containers whose text is being produced right now; one met again on its own path prints as already printed,
// which bounds the descent through a container that holds itself.
std::vector<const void*> g_printPath;
// The longest text a value's conversion writes arrays into. Arrays that hold one array several times (a = [a, a]
// repeated) would otherwise write each copy in full, 2^n of them; past the bound the remaining elements are left
// out and the conversion reports it once, when it ends.
constexpr size_t kMaxArrayTextBytes = size_t(1) << 26;
bool g_printCut = false;
// Arrays and objects nested deeper than this are written as empty arrays, and the conversion says so when it ends.
constexpr size_t kMaxPrintDepth = 1000;
bool g_printTooDeep = false;

void SplitIndex(int32_t index, int32_t* row, int32_t* column) {
    *row = index / ARRAY_ROW_STRIDE;
    *column = index % ARRAY_ROW_STRIDE;
}

void SetBoundsError(int32_t row, int32_t column, int32_t rowCount, int32_t rowLength) {
    g_ArrayBoundsError.occurred = true;
    g_ArrayBoundsError.row = row;
    g_ArrayBoundsError.column = column;
    g_ArrayBoundsError.rowCount = rowCount;
    g_ArrayBoundsError.rowLength = rowLength;
}

// Large element blocks of freed rows, kept for the next row that needs a block of the same size: a program that
// builds and drops a big array again and again reuses memory it has touched already instead of new pages from
// the system. Bounded in count and bytes.
constexpr size_t kSpareMinBytes = 64 * 1024;
constexpr size_t kSpareMaxBytes = 32u << 20;
constexpr size_t kSpareMaxBlocks = 64;
struct SpareBlocks {
    void* blocks[kSpareMaxBlocks];
    size_t cleared[kSpareMaxBlocks]; // how many of each block's first bytes are zero
    size_t count = 0;
    size_t bytes = 0;
} g_spare;

// `cleared` bytes at the block's start are zero.
void GiveRowBlock(QNValue* values, size_t cleared) {
    if (!values) return;
    size_t size = MemoryManager::UsableSize(values);
    if (size >= kSpareMinBytes && g_spare.count < kSpareMaxBlocks && g_spare.bytes + size <= kSpareMaxBytes) {
        g_spare.cleared[g_spare.count] = cleared;
        g_spare.blocks[g_spare.count++] = values;
        g_spare.bytes += size;
        return;
    }
    MemoryManager::Free(values);
}

// A kept block of exactly `size` bytes with its first `used` bytes cleared, or null.
void* TakeRowBlock(size_t size, size_t used) {
    if (size < kSpareMinBytes) return nullptr;
    for (size_t i = 0; i < g_spare.count; ++i) {
        void* p = g_spare.blocks[i];
        if (MemoryManager::UsableSize(p) != size) continue;
        size_t cleared = g_spare.cleared[i];
        --g_spare.count;
        g_spare.blocks[i] = g_spare.blocks[g_spare.count];
        g_spare.cleared[i] = g_spare.cleared[g_spare.count];
        g_spare.bytes -= size;
        if (used > cleared) std::memset(static_cast<uint8_t*>(p) + cleared, 0, used - cleared);
        return p;
    }
    return nullptr;
}

// Records whose last reference went while another record was being freed: the outermost free takes them in turn,
// so arrays nested to any depth (a chain of pairs [value, rest]) go without a native recursion as deep as the chain.
thread_local std::vector<QNArray*>* t_freeQueue = nullptr;

// Frees every element, the rows and the record (its last reference is gone). The cells are left zero (the number
// 0), so that a row block kept for reuse needs no clearing pass of its own.
void Array_FreeOne(QNArray* a) {
    for (int32_t r = 0; r < a->m_rowCount; ++r) {
        QNArrayRow& row = a->m_pRows[r];
        for (int32_t c = 0; c < row.length; ++c)
            QNValue_Reset(&row.values[c], VALUE_REAL);
        GiveRowBlock(row.values, sizeof(QNValue) * (size_t)row.length);
    }
    MemoryManager::Free(a->m_pRows);
    a->m_pRows = nullptr;
    MemoryManager::Free(a);
}

void Array_FreeRecord(QNArray* a) {
    if (t_freeQueue) {
        t_freeQueue->push_back(a);
        return;
    }
    std::vector<QNArray*> queue;
    t_freeQueue = &queue;
    Array_FreeOne(a);
    while (!queue.empty()) {
        QNArray* next = queue.back();
        queue.pop_back();
        Array_FreeOne(next);
    }
    t_freeQueue = nullptr;
}

// Drops one reference held by something other than a cell.
void Array_DropReference(QNArray* a) {
    if (a->m_refCount-- <= 1) Array_FreeRecord(a);
}

// Grows a block of rows or of cells to n entries (new entries cleared); false when memory runs out.
// Grows a block to n items. The block is sized to the next power of two, so that a run of appends copies each
// item a bounded number of times (the manager keeps a block that is already large enough); the items between
// the old count and n start cleared.
template <class T> bool Array_Grow(T*& block, int32_t& count, int32_t n) {
    size_t room = 4;
    while (room < (size_t)n) room *= 2;
    bool fresh = block == nullptr; // a new block comes cleared from the manager
    T* p = nullptr;
    if constexpr (std::is_same_v<T, QNValue>)
        if (fresh) p = static_cast<T*>(TakeRowBlock(sizeof(T) * room, sizeof(T) * (size_t)n));
    if (!p) p = static_cast<T*>(MEM_REALLOC(block, sizeof(T) * room));
    if (!p) return false;
    if (!fresh) std::memset(static_cast<void*>(p + count), 0, sizeof(T) * (size_t)(n - count));
    block = p;
    count = n;
    return true;
}

// The cell at (row, column) of a record the caller may write, growing the rows and the row to reach it. Null for
// a negative row or column (the bounds error is set when `report` is on) and when memory runs out.
QNValue* Array_Slot(QNArray* a, int32_t row, int32_t column, bool report) {
    if (row >= a->m_rowCount && !Array_Grow(a->m_pRows, a->m_rowCount, row + 1)) return nullptr;
    if (row < 0) {
        if (report) SetBoundsError(row, column, a->m_rowCount, -1);
        return nullptr;
    }
    QNArrayRow* r = &a->m_pRows[row];
    if (column >= 0 && column >= r->length && !Array_Grow(r->values, r->length, column + 1)) return nullptr;
    if (column < 0) {
        if (report) SetBoundsError(row, column, a->m_rowCount, r->length);
        return nullptr;
    }
    return &r->values[column];
}

// A copy of src in a temporary that holds its own reference, without claiming ownership of an array for it.
void CopyToTemp(QNValue* tmp, const QNValue* src) {
    QNValue_Copy(tmp, src);
    if (tmp->kind == VALUE_ARRAY && tmp->arr && tmp->arr->m_pOwner == tmp) tmp->arr->m_pOwner = nullptr;
}

// Gives the holder a record it may write: a private copy while it is shared through another owner.
void Array_PrepareWrite(QNValue* holder) {
    QNArray* a = holder->arr;
    if (a->m_pOwner == holder) return;
    if (a->m_refCount != 1)
        holder->arr = QNArray_CopyRecord(a, holder);
    else
        a->m_pOwner = holder; // the only holder writes in place and becomes the owner
}

struct PrintScope {
    PrintScope() {
        ++g_printCounter;
        if (g_printDepth == 0) {
            g_printThreshold = g_printCounter;
            g_printCut = false;
            g_printTooDeep = false;
        }
        ++g_printDepth;
    }
    ~PrintScope() {
        if (--g_printDepth != 0) return;
        if (g_printCut) {
            g_printCut = false;
            VM_Error("Converting an array to text: the text would be longer than %d bytes", (int)kMaxArrayTextBytes);
        }
        if (g_printTooDeep) {
            g_printTooDeep = false;
            VM_Error("Converting an array to text: arrays nested deeper than %d levels are written empty",
                     (int)kMaxPrintDepth);
        }
    }
};

struct PathEntry {
    explicit PathEntry(const void* p) { g_printPath.push_back(p); }
    ~PathEntry() { g_printPath.pop_back(); }
};

bool OnPrintPath(const void* p) {
    for (const void* q : g_printPath)
        if (q == p) return true;
    return false;
}

bool AlreadyPrinted(uint32_t stamp) {
    return stamp >= g_printThreshold;
}

void AppendNumber(char** cursor, char** buffer, size_t* capacity, double d) {
    char text[512];
    if (std::isnan(d)) {
        TextCursor_Append(cursor, buffer, capacity, "NaN");
        return;
    }
    int64_t i = TruncToInt64(d);
    if ((double)i == d)
        *std::to_chars(text, text + sizeof text - 1, i).ptr = 0; // the digits "%lld" gives, without a format
    else
        std::snprintf(text, sizeof text, "%.2f", d);
    TextCursor_Append(cursor, buffer, capacity, text);
}

void AppendArray(char** cursor, char** buffer, size_t* capacity, QNArray* a) {
    TextCursor_Append(cursor, buffer, capacity, "{ ");
    if (a && g_printPath.size() >= kMaxPrintDepth) g_printTooDeep = true;
    if (!a || g_printPath.size() >= kMaxPrintDepth || AlreadyPrinted(a->m_visitStamp) || OnPrintPath(a)) {
        TextCursor_Append(cursor, buffer, capacity, " }");
        return;
    }
    a->m_visitStamp = g_printCounter;
    // Hold a reference while printing: an element's "toString" may run script code that changes the array.
    ++a->m_refCount;
    {
        PathEntry path(a);
        for (int32_t r = 0; r < a->m_rowCount; ++r) {
            TextCursor_Append(cursor, buffer, capacity, "{ ");
            for (int32_t c = 0; r < a->m_rowCount && c < a->m_pRows[r].length; ++c) {
                if ((size_t)(*cursor - *buffer) > kMaxArrayTextBytes) {
                    g_printCut = true;
                    break;
                }
                if (c != 0) {
                    TextCursor_Append(cursor, buffer, capacity, ",");
                    g_printThreshold = g_printCounter;
                }
                QNValue el = a->m_pRows[r].values[c]; // the block may move while the element prints
                QNValue_AppendText(cursor, buffer, capacity, &el);
            }
            TextCursor_Append(cursor, buffer, capacity, " }, ");
        }
    }
    Array_DropReference(a);
    TextCursor_Append(cursor, buffer, capacity, " }");
}

void AppendObject(char** cursor, char** buffer, size_t* capacity, QNObjectBase* obj) {
    if (!obj) {
        TextCursor_Append(cursor, buffer, capacity, "null");
        return;
    }
    uint32_t* stamp = g_ValueObjectHooks.printStamp(obj);
    if ((stamp && AlreadyPrinted(*stamp)) || OnPrintPath(obj)) return;
    if (stamp) *stamp = g_printCounter;
    PathEntry path(obj);
    QNValue result = QNValue_MakeUnset();
    g_ValueObjectHooks.toString(obj, &result);
    if (result.kind == VALUE_STRING && result.str && result.str->m_pText)
        TextCursor_Append(cursor, buffer, capacity, result.str->m_pText);
    if (QNValue_NeedsRelease(&result)) QNValue_Release(&result);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Strings

QNString::QNString(const char* text)
    : m_pText(QNStrDup(text)), m_refCount(1), m_length(text ? (int32_t)std::strlen(text) : 0) {}

QNString::QNString(int32_t length) : m_pText(nullptr), m_refCount(1), m_length(length < 0 ? 0 : length) {
    m_pText = static_cast<char*>(QNAlloc((size_t)m_length + 1));
}

QNString* g_QNStringIndexed[QN_STRING_INDEXED] = {};

void QNString::DecRef() {
    if (m_refCount-- == 1) {
        for (QNString*& indexed : g_QNStringIndexed)
            if (indexed == this) indexed = nullptr;
        MemoryManager::Free(m_pText);
        m_pText = nullptr;
        m_length = 0;
        delete this;
    }
}

QNString* QNString_Release(QNString* record) {
    if (record) record->DecRef();
    return nullptr;
}

char* QNStrDup(const char* text) {
    if (!text) return nullptr;
    MemoryManager::ScopeBegin("string copy");
    size_t n = std::strlen(text);
    auto* p = static_cast<char*>(MEM_ALLOC(n + 1, true));
    if (p) std::memcpy(p, text, n + 1);
    MemoryManager::ScopeEnd();
    return p;
}

char* QNStrConcat(const char* a, const char* b) {
    if (!a) return QNStrDup(b);
    if (!b) return QNStrDup(a);
    size_t na = std::strlen(a), nb = std::strlen(b);
    auto* p = static_cast<char*>(MEM_ALLOC(na + nb + 1, true));
    if (!p) return nullptr;
    std::memcpy(p, a, na);
    std::memcpy(p + na, b, nb + 1);
    return p;
}

QNValue* QNValue_MakeString(QNValue* cell, const char* text) {
    QNString* record = new (std::nothrow) QNString(text);
    cell->kind = VALUE_STRING;
    cell->str = record;
    return record ? cell : nullptr;
}

int QNValue_SetString(QNValue* cell, const char* text) {
    // The record is made before the release: the text may belong to what the cell holds.
    QNString* record = new (std::nothrow) QNString(text);
    QNValue_Reset(cell, VALUE_STRING);
    cell->str = record;
    return record ? 1 : 0;
}

void QNValue_SetStringRecord(QNValue* cell, QNString* record) {
    if (record) record->IncRef();
    QNValue_Reset(cell, VALUE_STRING);
    cell->str = record;
}

const char* QNValue_GetCString(const QNValue* v) {
    return (v->kind == VALUE_STRING && v->str) ? v->str->m_pText : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Values

void QNValue_Release(QNValue* v) {
    switch (v->kind) {
    case VALUE_STRING:
        if (v->str) {
            v->str->DecRef();
            v->str = nullptr;
        }
        break;
    case VALUE_ARRAY:
        if (QNArray* a = v->arr) {
            int32_t was = a->m_refCount--;
            if (a->m_pOwner == v) a->m_pOwner = nullptr;
            if (was <= 1) {
                Array_FreeRecord(a);
                v->arr = nullptr;
            }
        }
        break;
    case VALUE_PTR:
        if ((v->flags & VALUE_FLAG_OWNED) && v->owned) delete v->owned;
        break;
    case VALUE_ITERATOR:
        if (QNIteratorBase* it = v->iter) {
            if (--it->m_refCount <= 0) delete it;
            v->iter = nullptr;
        }
        break;
    default:
        break;
    }
}

void QNValue_Copy(QNValue* dest, const QNValue* src) {
    dest->kind = src->kind;
    dest->flags = src->flags;
    // The whole payload is copied for every kind, so no copy keeps a stale word of what the cell held before.
    dest->v64 = src->v64;
    switch (src->kind) {
    case VALUE_STRING:
        if (src->str) src->str->IncRef();
        break;
    case VALUE_ARRAY:
        if (QNArray* a = src->arr) {
            ++a->m_refCount;
            if (!a->m_pOwner) a->m_pOwner = dest;
        }
        break;
    case VALUE_PTR:
        // Only the original cell owns the object; a copy is a plain reference.
        dest->flags &= ~VALUE_FLAG_OWNED;
        break;
    case VALUE_ITERATOR:
        // The copy walks the same loop state; it lives until the last holder lets go.
        if (src->iter) ++src->iter->m_refCount;
        break;
    default:
        break;
    }
}

void QNValue_Assign(QNValue* dest, const QNValue* src) {
    QNValue tmp;
    QNValue_Copy(&tmp, src);
    if (QNValue_NeedsRelease(dest)) QNValue_Release(dest);
    *dest = tmp;
    if (tmp.kind == VALUE_ARRAY && tmp.arr && (tmp.arr->m_pOwner == &tmp || tmp.arr->m_pOwner == nullptr))
        tmp.arr->m_pOwner = dest;
}

const char* QNValueKind(const QNValue* v) {
    switch (v->kind) {
    case VALUE_REAL:
        return "number";
    case VALUE_STRING:
        return "string";
    case VALUE_ARRAY:
        return "array";
    case VALUE_PTR:
        return "ptr";
    case VALUE_VEC3:
        return "vec3";
    case VALUE_UNDEFINED:
        return "undefined";
    case VALUE_OBJECT:
        return (v->obj && g_ValueObjectHooks.isScriptRef(v->obj)) ? "method" : "object";
    case VALUE_INT32:
        return "int32";
    case VALUE_VEC4:
        return "vec4";
    case VALUE_VEC44:
        return "vec44";
    case VALUE_INT64:
        return "int64";
    case VALUE_ACCESSOR:
        return "accessor";
    case VALUE_NULL:
        return "null";
    case VALUE_BOOL:
        return "bool";
    case VALUE_ITERATOR:
        return "iterator";
    default:
        return "unknown";
    }
}

void TextCursor_Append(char** cursor, char** buffer, size_t* capacity, const char* text) {
    if (!text) return;
    size_t len = std::strlen(text);
    size_t used = (size_t)(*cursor - *buffer) + 1;
    if (*capacity < used + len) {
        size_t grown = std::max(*capacity * 2, used + len + 1);
        auto* p = static_cast<char*>(MEM_REALLOC(*buffer, grown));
        if (!p) return;
        *buffer = p;
        *cursor = p + (used - 1);
        *capacity = grown;
    }
    std::memcpy(*cursor, text, len + 1);
    *cursor += len;
}

namespace {
// Names of the addresses printed this run, by address.
std::unordered_map<uint64_t, uint64_t> g_pointerNames;
// Past this many names, further addresses share the name 0 (bit 63 alone) rather than grow the table.
constexpr size_t kMaxPointerNames = 1u << 16;
constexpr uint64_t kPointerNameBit = uint64_t{1} << 63;
} // namespace

void QNValue_PointerText(const QNValue* v, char* text) {
    uint64_t payload = (uint64_t)v->v64;
    uint64_t shown = payload;
    if (payload > UINT32_MAX && payload != ~uint64_t{0}) {
        auto it = g_pointerNames.find(payload);
        if (it != g_pointerNames.end()) shown = it->second;
        else if (g_pointerNames.size() < kMaxPointerNames)
            shown = g_pointerNames.emplace(payload, kPointerNameBit | (g_pointerNames.size() + 1)).first->second;
        else shown = kPointerNameBit;
    }
    std::snprintf(text, 17, "%016llX", (unsigned long long)shown);
}

void QNValue_AppendText(char** cursor, char** buffer, size_t* capacity, const QNValue* v) {
    PrintScope scope;
    char text[64];
    switch (v->kind) {
    case VALUE_REAL:
        AppendNumber(cursor, buffer, capacity, v->val);
        break;
    case VALUE_STRING:
        if (v->str && v->str->m_pText) TextCursor_Append(cursor, buffer, capacity, v->str->m_pText);
        break;
    case VALUE_ARRAY:
        AppendArray(cursor, buffer, capacity, v->arr);
        break;
    case VALUE_PTR:
        QNValue_PointerText(v, text);
        TextCursor_Append(cursor, buffer, capacity, text);
        break;
    case VALUE_UNDEFINED:
        TextCursor_Append(cursor, buffer, capacity, "undefined");
        break;
    case VALUE_OBJECT:
        AppendObject(cursor, buffer, capacity, v->obj);
        break;
    case VALUE_INT32:
        std::snprintf(text, sizeof text, "%d", v->v32);
        TextCursor_Append(cursor, buffer, capacity, text);
        break;
    case VALUE_INT64:
        std::snprintf(text, sizeof text, "%lld", (long long)v->v64);
        TextCursor_Append(cursor, buffer, capacity, text);
        break;
    case VALUE_BOOL:
        TextCursor_Append(cursor, buffer, capacity, v->val == 0.0 ? "0" : "1");
        break;
    case VALUE_UNSET:
        VM_Error("STRING argument is unset");
        break;
    default:
        break;
    }
}

QNObjectBase* QNValue_SetNewObject(QNValue* v) {
    v->kind = VALUE_OBJECT;
    v->obj = g_ValueObjectHooks.newObject();
    return v->obj;
}

QNObjectBase* QNValue_SetNewScriptRef(QNValue* v) {
    v->kind = VALUE_OBJECT;
    v->obj = g_ValueObjectHooks.newScriptRef();
    return v->obj;
}

StringBuilder* StringBuilder_AppendInt(StringBuilder* sb, int32_t n) {
    char digits[16];
    int len = std::snprintf(digits, sizeof digits, "%d", n);
    char* end = StringBuilder_Reserve(sb, len + 1);
    std::memcpy(end, digits, (size_t)len + 1);
    sb->length += len;
    return sb;
}

// ---------------------------------------------------------------------------------------------------------
// Arrays

QNArray* QNArray_Create(QNValue* owner) {
    auto* a = static_cast<QNArray*>(MEM_ALLOC(sizeof(QNArray), true));
    if (!a) return nullptr;
    a->m_refCount = 1;
    a->m_pOwner = owner;
    return a;
}

QNArray* QNArray_CopyRecord(QNArray* record, QNValue* newOwner) {
    if (!record) return nullptr;
    QNArray* copy = QNArray_Create(newOwner);
    if (!copy) return nullptr;
    if (record->m_rowCount > 0) {
        copy->m_pRows =
            static_cast<QNArrayRow*>(MEM_ALLOC(sizeof(QNArrayRow) * (size_t)record->m_rowCount, true));
        if (!copy->m_pRows) {
            MemoryManager::Free(copy);
            return nullptr;
        }
        copy->m_rowCount = record->m_rowCount;
        for (int32_t r = 0; r < record->m_rowCount; ++r) {
            const QNArrayRow& from = record->m_pRows[r];
            QNArrayRow& to = copy->m_pRows[r];
            if (from.length <= 0 || !from.values) continue;
            to.values = static_cast<QNValue*>(MEM_ALLOC(sizeof(QNValue) * (size_t)from.length, false));
            if (!to.values) continue;
            to.length = from.length;
            for (int32_t c = 0; c < from.length; ++c)
                QNValue_Copy(&to.values[c], &from.values[c]);
        }
    }
    // The copy is taken while the source is shared; should it not be, the source goes with its last
    // reference.
    Array_DropReference(record);
    return copy;
}

QNValue* QNArray_GetElementPtr(QNValue* cell, int32_t index) {
    if (cell->kind == VALUE_UNSET) {
        VM_Error("ARRAY argument is unset");
        return nullptr;
    }
    if (cell->kind != VALUE_ARRAY || !cell->arr) return nullptr;
    int32_t row, column;
    SplitIndex(index, &row, &column);
    QNArray* a = cell->arr;
    if (row < 0 || row >= a->m_rowCount || column < 0) return nullptr;
    QNArrayRow& r = a->m_pRows[row];
    return column < r.length ? &r.values[column] : nullptr;
}

bool QNValue_GetWithIndex(QNValue* dest, QNValue* src, int32_t index) {
    if (src->kind != VALUE_ARRAY) {
        if (index != ARRAY_INDEX_NO_INDEX) VM_Error("trying to index a variable which is not an array");
        QNValue_Assign(dest, src);
        return true;
    }
    QNArray* a = src->arr;
    if (a && !a->m_pOwner) a->m_pOwner = src;
    if (index == ARRAY_INDEX_NO_INDEX) {
        QNValue_Assign(dest, src);
        return true;
    }
    int32_t row, column;
    SplitIndex(index, &row, &column);
    if (a && row >= 0 && row < a->m_rowCount && column >= 0 && column < a->m_pRows[row].length) {
        QNValue_Assign(dest, &a->m_pRows[row].values[column]);
        return true;
    }
    int32_t rowCount = a ? a->m_rowCount : 0;
    int32_t rowLength = (a && row >= 0 && row < rowCount) ? a->m_pRows[row].length : -1;
    SetBoundsError(row, column, rowCount, rowLength);
    QNValue_SetReal(dest, 0.0);
    return false;
}

void QNValue_SetWithIndex(QNValue* dest, const QNValue* src, int32_t index) {
    if (index == ARRAY_INDEX_NO_INDEX) {
        if (dest->kind == VALUE_ARRAY && src->kind == VALUE_ARRAY && src->arr && !src->arr->m_pOwner)
            src->arr->m_pOwner = const_cast<QNValue*>(src);
        QNValue_Assign(dest, src);
        return;
    }
    // The value is held apart first: the source may be the destination or lie inside what it holds.
    QNValue value;
    CopyToTemp(&value, src);
    if (dest->kind != VALUE_ARRAY) {
        if (QNValue_NeedsRelease(dest)) QNValue_Release(dest);
        dest->kind = VALUE_ARRAY;
        dest->arr = nullptr;
    }
    if (!dest->arr)
        dest->arr = QNArray_Create(dest);
    else
        Array_PrepareWrite(dest);
    if (dest->arr) QNArray_SetElement(dest, &value, index);
    if (QNValue_NeedsRelease(&value)) QNValue_Release(&value);
}

void QNArray_SetElement(QNValue* holder, const QNValue* src, int32_t index) {
    MemoryManager::ScopeBegin("Array Set Value");
    QNValue value = *src; // growing may move the block the source lies in
    int32_t row, column;
    SplitIndex(index, &row, &column);
    if (QNValue* cell = Array_Slot(holder->arr, row, column, true)) QNValue_Assign(cell, &value);
    MemoryManager::ScopeEnd();
}

QNValue* QNArray_GetElementRef(QNValue* holder, int32_t index) {
    int32_t row, column;
    SplitIndex(index, &row, &column);
    if (holder->kind != VALUE_ARRAY || !holder->arr) {
        QNValue_Reset(holder, VALUE_ARRAY);
        holder->arr = QNArray_Create(holder);
    } else {
        Array_PrepareWrite(holder);
    }
    return holder->arr ? Array_Slot(holder->arr, row, column, false) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Allocation wrappers

void* QNAlloc(size_t size) {
    return MEM_ALLOC(size, false);
}
void* QNRealloc(void* p, size_t size) {
    return MEM_REALLOC(p, size);
}
void QNFree(void* p) {
    MemoryManager::Free(p);
}
void VM_Free(void* p) {
    MemoryManager::Free(p);
}

// ---------------------------------------------------------------------------------------------------------

void Code_Main_ResetGlobals() {
    ArrayBounds_Clear();
    g_printDepth = 0;
    g_printThreshold = g_printCounter;
    g_printCut = false;
    g_printTooDeep = false;
    g_printPath.clear();
    g_pointerNames.clear();
    QNScratch_ReleaseTo(0);
    g_CurrentBuiltinArgCount = -1;
}
