// What the interpreter shares with the script-object runtime (Javascript/): the status codes of its conversions,
// operators and calls, the small value helpers, the exception state and the try statements' records, the element
// storage of arrays, and how a script function runs its script. The runtime's conversions, comparisons and
// property access the interpreter calls through the table g_ScriptRuntime, which the runtime fills at start-up
// (JS_InstallRuntime, Javascript/Javascript_Main.cpp); a program that never installs it keeps g_ScriptRuntimeAbsent,
// whose entries report a runtime error naming what was asked for.
//
// Status codes: 0 done; 1 no usable result (the caller throws its own TypeError); 2 an exception is already
// travelling (passed on untouched).
#pragma once
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include <cstdint>

class CInstance;

enum : int { JS_DONE = 0, JS_NO_RESULT = 1, JS_THROWN = 2 };

// The builtin signature every native function object and compiler builtin has. Self and other may be any
// script object: they travel as CInstance pointers and are read back with JS_Self.
typedef void (*TJSBuiltin)(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args);

inline uint32_t JS_Kind(const QNValue& v) { return v.kind & KIND_MASK; }
inline bool JS_IsUnset(const QNValue& v) { return JS_Kind(v) == VALUE_UNSET; }
inline bool JS_IsObject(const QNValue& v) { return JS_Kind(v) == VALUE_OBJECT; }
inline bool JS_IsAccessorPair(const QNValue& v) {
    return JS_Kind(v) == VALUE_OBJECT && v.obj && v.obj->objectKind == OBJECT_KIND_ACCESSOR;
}
inline QNValue JS_ObjectValue(QNObjectBase* obj, uint32_t flags = 0) {
    QNValue v = QNValue_MakeCleared(VALUE_OBJECT);
    v.obj = obj;
    v.flags = flags;
    return v;
}
inline QNValue JS_BoolValue(bool b) {
    QNValue v = QNValue_MakeCleared(VALUE_BOOL);
    v.val = b ? 1.0 : 0.0;
    return v;
}

enum JSErrorType { JS_ERROR, JS_EVAL_ERROR, JS_RANGE_ERROR, JS_REFERENCE_ERROR, JS_SYNTAX_ERROR, JS_TYPE_ERROR, JS_URI_ERROR };

// Element storage of "Array" and "Arguments" objects: slot 1's object, whose slot i is element i.
QNObjectBase* JS_ElementStorage(QNObjectBase* obj);
bool JS_IsFunctionObject(const QNObjectBase* obj);
double JS_NaN();

// How a script function object runs its script (the compiled game installs the compiled function lookup). Locals,
// when given, is the Locals object interpreted code runs with (the caller made it and frees it); null: its own.
typedef void (*TJSScriptRunner)(int32_t scriptIndex, QNObjectBase* self, QNValue* out, int argc, QNValue* args,
                                QNObjectBase* locals);
void JS_SetScriptRunner(TJSScriptRunner f);
// The runner JS_SetScriptRunner installed (the interpreter's, at its start); null before.
extern TJSScriptRunner JS_ScriptRunner;

// ---------------------------------------------------------------------------------------------------------
// Exceptions

extern QNValue JS_ExceptionValue;
extern bool JS_ExceptionActive;
extern bool JS_Unwinding;

// One try statement: catch and finally are code positions (-1 none); compiled code uses 0 for "present".
struct TryHandler {
    TryHandler* next;
    int32_t catchOffset;
    int32_t finallyOffset;
    int32_t builtinDepth; // the builtin-call depth the try statement runs at
    void* interpreted;    // the interpreter's record of a try statement of bytecode, null for compiled code
};
// The try statements of running code, newest first; compiled code pushes and pops its own records.
extern TryHandler* JS_HandlerList;
extern TryHandler* JS_HandlerFrame;
void JS_PushHandler(TryHandler* h, int32_t catchOffset, int32_t finallyOffset);
void JS_PopHandler(TryHandler* h);

// ---------------------------------------------------------------------------------------------------------
// The runtime's entry points the interpreter calls; each is the function of the same name in
// Javascript/Javascript_Object.h.

struct ScriptRuntimeCalls {
    void (*throwError)(JSErrorType type, const char* message);             // JS_ThrowError
    int (*toPrimitive)(QNValue* out, const QNValue& v, int hint);           // F_JS_ToPrimitive
    int (*toObject)(QNValue* out, const QNValue& v);                        // F_JS_ToObject
    int (*toString)(QNValue* out, const QNValue& v);                        // JS_ToString
    bool (*toBoolean)(const QNValue& v);                                    // JS_ToBoolean
    int (*toNumber)(QNValue* out, const QNValue& v);                        // JS_ToNumber
    int (*toInt32)(QNValue* out, const QNValue& v);                         // JS_ToInt32
    int (*toUint32)(QNValue* out, const QNValue& v);                        // JS_ToUint32
    bool (*strictEquals)(const QNValue& x, const QNValue& y);               // JS_StrictEquals
    int (*looseEquals)(QNValue* result, const QNValue& x, const QNValue& y); // JS_LooseEquals
    int (*relationalCompare)(QNValue* result, const QNValue& x, const QNValue& y, bool leftFirst); // JS_RelationalCompare
    void (*getProperty)(QNObjectBase* obj, QNValue* out, const char* name);  // JS_Object_GetProperty
    void (*getOwned)(QNObjectBase* obj, QNValue* out, const char* name);     // JS_Object_GetOwned
    void (*put)(QNObjectBase* obj, const QNValue* value, const char* name, bool throwFlag); // JS_Object_Put
    void (*remove)(QNObjectBase* obj, QNValue* out, const char* name, bool strict);        // JS_Object_Delete
    bool (*getIndexed)(const QNValue* target, const QNValue* key, QNValue* out);            // JS_GetIndexed
    void (*createArgumentsObject)(QNValue* out, QNObjectBase* callee, int argc, const QNValue* args,
                                  bool strict);                                             // JS_CreateArgumentsObject
    void (*callGetter)(QNObjectBase* self, QNValue* out, const QNValue& accessor);           // JS_CallGetter
    void (*callSetter)(QNObjectBase* self, const QNValue& v, const QNValue& accessor);      // JS_CallSetter
};
extern ScriptRuntimeCalls g_ScriptRuntime;

// The longest string (in bytes) the script-object semantics make: every path that makes a string ('+', concat,
// replace, join ...) asks JS_StringFits before it allocates, so a text doubled over and over stops here instead
// of asking for gigabytes.
constexpr size_t JS_MAX_STRING_BYTES = QN_MAX_STRING_BYTES;
// True when a string of that many bytes may be made; otherwise throws RangeError "Invalid string length" and
// gives false.
bool JS_StringFits(size_t bytes);
// The table a program starts with, before (or without) the runtime's.
extern const ScriptRuntimeCalls g_ScriptRuntimeAbsent;
