// Dynamic values: the one value cell of the engine, with its string and array records.
#pragma once
#include <cstddef>
#include <cstdint>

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

struct QNValue {
    union {
        double val;
        int64_t v64;
        int32_t v32;
        void* ptr;
        QNString* str;
        QNArray* arr;
        QNObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(QNValue) == 16, "QNValue is a 16-byte cell");
