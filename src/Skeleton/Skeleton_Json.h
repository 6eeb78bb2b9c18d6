#pragma once
// The skeleton runtime's own small JSON reader: a tree of nodes built from a NUL-terminated UTF-8 text.
#include <cstddef>

namespace Skeleton {

// Runtime-wide allocation. File and line name the request's source and have no other effect.
void* Allocate(std::size_t bytes, const char* file, int line);
void* AllocateZeroed(std::size_t count, std::size_t size, const char* file, int line);
void Free(void* p);

enum JsonType { JsonFalse = 0, JsonTrue = 1, JsonNull = 2, JsonNumber = 3, JsonString = 4, JsonArray = 5, JsonObject = 6 };

struct Json {
    Json* next;          // next sibling in the parent array or object
    Json* child;         // first element or member
    int type;
    int size;            // number of children of an array or object
    char* valueString;   // owned; strings only
    int valueInt;
    float valueFloat;
    char* name;          // owned; members of an object only
};

// Returns the root node, or null on a parse error or exhausted memory (see JsonErrorPosition).
Json* JsonCreate(const char* text);
// Where the last JsonCreate failed, or null. Valid only while that text lives.
const char* JsonErrorPosition();
// Frees the node, its subtree and every sibling after it.
void JsonDispose(Json* node);

Json* JsonGetItem(Json* object, const char* name);
const char* JsonGetString(Json* object, const char* name, const char* defaultValue);
float JsonGetFloat(Json* object, const char* name, float defaultValue);
int JsonGetInt(Json* object, const char* name, int defaultValue);

} // namespace Skeleton
