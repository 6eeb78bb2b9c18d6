// Dynamic values: the one value cell of the engine, with its string and array records, the operations every
// other module uses to release, copy, print, index and read them, and the argument getters of builtins.
#pragma once
#include "Base/Base_Common.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

class CInstanceBase;
class QNObjectBase;
class CInstance;
struct QNString;
struct QNArray;

enum QNKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00FFFFFF,
};
constexpr uint32_t KIND_MASK = 0x00FFFFFF;
constexpr uint32_t VALUE_FLAG_OWNED = 8; // kind 3: the cell owns the pointed-to object
constexpr int32_t ARRAY_INDEX_NO_INDEX = (int32_t)0x80000000;
constexpr int32_t ARRAY_ROW_STRIDE = 32000; // flat index = row * 32000 + column

// Base of the objects a "ptr" value may own (flags bit 3): the owning cell deletes it when released.
class QNOwnedObject {
  public:
    virtual ~QNOwnedObject() = default;
};

// Base of what an "iterator" value holds: the cells holding it share it by reference count, and the last one
// released deletes it, so a loop state dropped before its loop ends is not lost.
class QNIteratorBase {
  public:
    virtual ~QNIteratorBase() = default;
    int32_t m_refCount = 1;
};

struct QNValue {
    union {
        double val;
        int64_t v64;
        int32_t v32;
        void* ptr;
        QNString* str;
        QNArray* arr;
        QNObjectBase* obj;
        QNOwnedObject* owned;
        QNIteratorBase* iter;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(QNValue) == 16, "QNValue is a 16-byte cell");

// ---------------------------------------------------------------------------------------------------------
// Strings

// The longest text (in bytes) the runtime makes by joining or repeating texts: '+' of strings, string_repeat and
// every text the script-object semantics make. A longer one is refused before anything is allocated.
constexpr size_t QN_MAX_STRING_BYTES = size_t(1) << 26;

// A shared, reference-counted text. The record lives on the runtime heap, its text in manager memory.
struct QNString {
    char* m_pText;      // zero-terminated UTF-8, may be null
    int32_t m_refCount; // cells and holders sharing the record
    int32_t m_length;   // byte length when made (0 for null text)

    explicit QNString(const char* text);
    // A record with an uncleared buffer of length + 1 bytes for the caller to fill.
    explicit QNString(int32_t length);
    void IncRef() { ++m_refCount; }
    // Gives up one reference; the last one frees text and record.
    void DecRef();
};

// Releases one reference of a possibly null record; returns null for the caller to store back.
QNString* QNString_Release(QNString* record);

// A copy of the text in manager memory; null gives null.
char* QNStrDup(const char* text);
// a followed by b in new manager memory; with one of them null a copy of the other; both null give null.
char* QNStrConcat(const char* a, const char* b);
// Position of the first zero byte within the first n bytes, or n.
inline size_t QNStrNLen(const char* text, size_t n) {
    return text ? strnlen(text, n) : 0;
}

// Initialises a cell that holds nothing as a new string; returns the cell, or null (the cell then is a string
// without record) when the record cannot be made.
QNValue* QNValue_MakeString(QNValue* cell, const char* text);
// Releases the cell, then makes it a new string. Returns 1, or 0 when the record cannot be made.
int QNValue_SetString(QNValue* cell, const char* text);
// Releases the cell and makes it share the given record (one more reference).
void QNValue_SetStringRecord(QNValue* cell, QNString* record);
// The text of a string value; null for other kinds and for a string without record.
const char* QNValue_GetCString(const QNValue* v);

// ---------------------------------------------------------------------------------------------------------
// Arrays: ragged rows of cells, shared by reference and copied on the first write through a non-owner.

struct QNArrayRow {
    int32_t length;  // number of elements
    QNValue* values; // block of `length` cells, or null
};

struct QNArray {
    int32_t m_refCount;
    QNArrayRow* m_pRows;
    QNValue* m_pOwner;     // the cell written in place; null when none
    uint32_t m_visitStamp; // cycle guard of the text form
    int32_t m_rowCount;
};

// A new cleared record with one reference, owned by the given cell.
QNArray* QNArray_Create(QNValue* owner);
// A private copy of the rows for a new owner; the source loses one reference (never freed here).
QNArray* QNArray_CopyRecord(QNArray* record, QNValue* newOwner);
// Address of an existing element, or null (not an array, no record, out of range). Never grows.
QNValue* QNArray_GetElementPtr(QNValue* cell, int32_t index);
// Reads the whole value or one element into dest. False when the index was out of range (dest is then 0).
bool QNValue_GetWithIndex(QNValue* dest, QNValue* src, int32_t index);
// Writes the whole value or one element, growing the array and copying a shared record first.
void QNValue_SetWithIndex(QNValue* dest, const QNValue* src, int32_t index);
// Stores a copy of src at the index of holder's record (holder is an array with a record it may write).
void QNArray_SetElement(QNValue* holder, const QNValue* src, int32_t index);
// A writable element cell, making holder an array and growing it as needed; null for a negative row or
// column.
QNValue* QNArray_GetElementRef(QNValue* holder, int32_t index);

// Filled in by an out-of-range access; nobody clears it but callers that test their own access.
struct ArrayBoundsError {
    bool occurred;
    int32_t row;
    int32_t column;
    int32_t rowCount;  // 0 when the value has no record
    int32_t rowLength; // -1 when the row does not exist
};
extern ArrayBoundsError g_ArrayBoundsError;
inline void ArrayBounds_Clear() {
    g_ArrayBoundsError = ArrayBoundsError{false, 0, 0, 0, 0};
}

// ---------------------------------------------------------------------------------------------------------
// Values

// Gives up what the value owns; kind and flags are left for the caller to set.
void QNValue_Release(QNValue* v);
// Copy-constructs dest from src (dest's previous content is not released).
void QNValue_Copy(QNValue* dest, const QNValue* src);
// The kind's name as scripts see it ("number", "string", ..., "unknown").
const char* QNValueKind(const QNValue* v);

// True when the cell must be released before it is overwritten (kinds 1 to 4 and the iterator).
inline bool QNValue_NeedsRelease(const QNValue* v) {
    uint32_t k = (v->kind - 1) & KIND_MASK;
    return k < 4 || k == VALUE_ITERATOR - 1;
}

// Appends the text form of the value to a growable text (buffer start, write position, capacity in bytes).
void QNValue_AppendText(char** cursor, char** buffer, size_t* capacity, const QNValue* v);
// The text of a "ptr" value: sixteen upper-case hexadecimal digits. A payload no address can have (below 2^32:
// handles, indices, null; or all ones) prints as it is; any other payload may be an address and prints as the
// name this run gave it: bit 63 set and a count from 1 in order of first printing (the same address always gets
// the same name), so no text a script holds carries address bits. `text` holds at least 17 bytes.
void QNValue_PointerText(const QNValue* v, char* text);
void TextCursor_Append(char** cursor, char** buffer, size_t* capacity, const char* text);

// Initialisers of a cell that holds nothing: a new plain script object or callable reference. Null until the
// script object runtime is present.
QNObjectBase* QNValue_SetNewObject(QNValue* v);
QNObjectBase* QNValue_SetNewScriptRef(QNValue* v);

// Appends the decimal text of n to a growable text of the object runtime; returns the builder.
struct StringBuilder;
StringBuilder* StringBuilder_AppendInt(StringBuilder* sb, int32_t n);

// Small setters: each releases what the cell held first.
// Releases what the cell held and gives it the kind with a cleared payload.
inline void QNValue_Reset(QNValue* v, uint32_t kind) {
    if (QNValue_NeedsRelease(v)) QNValue_Release(v);
    v->flags = 0;
    v->kind = kind;
    v->v64 = 0;
}
inline void QNValue_Free(QNValue* v) {
    QNValue_Reset(v, VALUE_UNDEFINED);
}
inline void QNValue_SetUndefined(QNValue* v) {
    QNValue_Free(v);
}
inline void QNValue_SetReal(QNValue* v, double d) {
    QNValue_Reset(v, VALUE_REAL);
    v->val = d;
}
inline void QNValue_SetBool(QNValue* v, bool b) {
    QNValue_Reset(v, VALUE_BOOL);
    v->val = b ? 1.0 : 0.0;
}
inline void QNValue_SetInt32(QNValue* v, int32_t n) {
    QNValue_Reset(v, VALUE_INT32);
    v->v64 = n;
}
inline void QNValue_SetInt64(QNValue* v, int64_t n) {
    QNValue_Reset(v, VALUE_INT64);
    v->v64 = n;
}
// Releases dest, then makes it a copy of src (safe when src lies inside what dest holds, or is dest).
void QNValue_Assign(QNValue* dest, const QNValue* src);

// A fresh cell of the kind with a cleared payload (nothing to release).
inline QNValue QNValue_MakeCleared(uint32_t kind) {
    QNValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}
inline QNValue QNValue_MakeReal(double d) {
    QNValue v = QNValue_MakeCleared(VALUE_REAL);
    v.val = d;
    return v;
}
inline QNValue QNValue_MakeInt32(int32_t n) {
    QNValue v = QNValue_MakeCleared(VALUE_INT32);
    v.v64 = n;
    return v;
}
inline QNValue QNValue_MakeUndefined() {
    return QNValue_MakeCleared(VALUE_UNDEFINED);
}
inline QNValue QNValue_MakeUnset() {
    return QNValue_MakeCleared(VALUE_UNSET);
}

// ---------------------------------------------------------------------------------------------------------
// Argument getters: argument i of the builtin being called. A kind that does not fit is a runtime error
// naming the builtin, the argument number and the kind; the getter then gives its neutral result.

intptr_t QNGetPtrOrInt(const QNValue* args, int i); // a number as int32, or the pointer; -1 on error
inline bool QNGetBool(const QNValue* args, int i);
inline int32_t QNGetInt32(const QNValue* args, int i);
inline uint32_t QNGetUint32(const QNValue* args, int i);
int64_t QNGetInt64(const QNValue* args, int i);
inline double QNGetReal(const QNValue* args, int i);
float QNGetFloat(const QNValue* args, int i);
// What the four inline getters call for anything but a plain number the builtin was given (they are defined
// below, after the conversions they use).
bool QNGetBoolOfAnyKind(const QNValue* args, int i);
int32_t QNGetInt32OfAnyKind(const QNValue* args, int i);
uint32_t QNGetUint32OfAnyKind(const QNValue* args, int i);
double QNGetRealOfAnyKind(const QNValue* args, int i);
// The text of a string argument (its own record text); other kinds give a converted text that stays valid
// until the builtin-call path releases the converted texts of the call (QNScratch_ReleaseTo).
const char* QNGetString(const QNValue* args, int i);

// True when the builtin was given at least n arguments; otherwise reports "name() - wrong number of arguments"
// (not fatal) and gives false: builtins never read arguments they were not given.
bool QNHaveArgs(int argc, int n, const char* name);

// Number of arguments of the builtin being called, set with g_pCurrentBuiltin by the builtin-call path; the
// getters refuse an index at or beyond it. -1 when not known (nothing is checked).
extern int g_CurrentBuiltinArgCount;

// Converted texts handed out by QNGetString: the call path takes a mark before a builtin runs and releases
// back to it afterwards.
int QNScratch_Mark();
void QNScratch_ReleaseTo(int mark);

// ---------------------------------------------------------------------------------------------------------
// Conversions of any single value. An array converts through its first element (made when missing).

// Truncation toward zero as the processor does it: out-of-range and NaN give the lowest value of the target. On
// x86-64 that is the conversion instruction itself, with nothing to test.
#if defined(__x86_64__)
inline int32_t TruncToInt32(double d) { return _mm_cvttsd_si32(_mm_set_sd(d)); }
inline int64_t TruncToInt64(double d) { return _mm_cvttsd_si64(_mm_set_sd(d)); }
#else
inline int32_t TruncToInt32(double d) {
    return (d > -2147483649.0 && d < 2147483648.0) ? (int32_t)d : INT32_MIN;
}
inline int64_t TruncToInt64(double d) {
    return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? (int64_t)d : INT64_MIN;
}
#endif
// d truncated toward zero when that is an int32 (d from -2^31 - 1 to 2^31, both excluded): true, with *out set.
inline bool TruncFitsInt32(double d, int32_t* out) {
    int64_t t = TruncToInt64(d);
    *out = (int32_t)t;
    return t == (int64_t)*out;
}

// Argument i when it is a number (kind real) the builtin was given, else null. Builtins read numbers millions of
// times a frame, so this case is taken without a call; -1, the count when it is not known, admits every index.
inline const QNValue* QNPlainNumberArg(const QNValue* args, int i) {
    if (!args || i < 0 || (unsigned)i >= (unsigned)g_CurrentBuiltinArgCount) return nullptr;
    return args[i].kind == VALUE_REAL ? &args[i] : nullptr;
}
// A number truncated and held to the int32 range: beyond it, infinities included, the nearest end; NaN 0.
inline int32_t QNGetInt32(const QNValue* args, int i) {
    if (const QNValue* v = QNPlainNumberArg(args, i)) return Int32Saturated(v->val);
    return QNGetInt32OfAnyKind(args, i);
}
inline uint32_t QNGetUint32(const QNValue* args, int i) {
    if (const QNValue* v = QNPlainNumberArg(args, i)) return std::isfinite(v->val) ? (uint32_t)TruncToInt64(v->val) : 0;
    return QNGetUint32OfAnyKind(args, i);
}
// Infinities are numbers like any other; only NaN reads as 0.
inline double QNGetReal(const QNValue* args, int i) {
    if (const QNValue* v = QNPlainNumberArg(args, i)) return std::isnan(v->val) ? 0.0 : v->val;
    return QNGetRealOfAnyKind(args, i);
}
// A number is true above 0.5.
inline bool QNGetBool(const QNValue* args, int i) {
    if (const QNValue* v = QNPlainNumberArg(args, i)) return v->val > 0.5;
    return QNGetBoolOfAnyKind(args, i);
}

double ValueToReal(QNValue* v);
int32_t ValueToInt32(QNValue* v);
int64_t ValueToInt64(QNValue* v);
intptr_t ValueToPointer(QNValue* v);
bool ValueToBool(QNValue* v);

// ---------------------------------------------------------------------------------------------------------
// Allocation wrappers of the value layer

void* QNAlloc(size_t size);
void* QNRealloc(void* p, size_t size);
void QNFree(void* p);
void VM_Free(void* p);

// ---------------------------------------------------------------------------------------------------------
// Value-layer globals

// Resets the value layer's globals to their starting state (start-up, game restart, tests): the bounds error
// state, the text form's traversal state and the converted texts handed out to builtins.
void Code_Main_ResetGlobals();
