// The state the interpreter and the script-object runtime share (Code/Code_ScriptRuntime.h).
#include "Code/Code_ScriptRuntime.h"
#include "Code/Code_Function.h"
#include "Code/VM_Error.h"
#include <cstring>

namespace {
// The table of a program linked without the script-object runtime: each entry reports, as a runtime error, what
// asked for it and leaves no result (status JS_THROWN, so the caller raises nothing of its own).
void Absent(const char* what) { VM_Error("This program has no script-object runtime: %s", what); }

// The enum value picks its name from the table, so kNames must keep the order of JSErrorType:
// JS_RANGE_ERROR is 2 and gives "RangeError". The cast to unsigned turns a negative type into a
// huge number, so one test catches both ends and such a type is reported as plain "Error".
void AbsentThrow(JSErrorType type, const char* message) {
    static const char* const kNames[] = {"Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError",
                                         "TypeError", "URIError"};
    const char* name = (unsigned)type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "Error";
    VM_Error("This program has no script-object runtime: %s: %s", name, message ? message : "");
}
// Releases what out held before overwriting it, so the caller must pass an initialised value. The
// undefined is stored before the error is reported, so the cell is already valid by then.
int AbsentConversion(QNValue* out, const char* what) {
    QNValue_Free(out);
    *out = QNValue_MakeUndefined();
    Absent(what);
    return JS_THROWN;
}
int AbsentToPrimitive(QNValue* out, const QNValue&, int) {
    return AbsentConversion(out, "conversion to a primitive value");
}
int AbsentToObject(QNValue* out, const QNValue&) { return AbsentConversion(out, "conversion to an object"); }
int AbsentToString(QNValue* out, const QNValue&) { return AbsentConversion(out, "conversion to a string"); }
int AbsentToNumber(QNValue* out, const QNValue&) { return AbsentConversion(out, "conversion to a number"); }
int AbsentToInt32(QNValue* out, const QNValue&) { return AbsentConversion(out, "conversion to a 32-bit integer"); }
int AbsentToUint32(QNValue* out, const QNValue&) {
    return AbsentConversion(out, "conversion to an unsigned 32-bit integer");
}
bool AbsentToBoolean(const QNValue&) {
    Absent("conversion to a bool");
    return false;
}
bool AbsentStrictEquals(const QNValue&, const QNValue&) {
    Absent("comparison");
    return false;
}
// Serves as looseEquals. The result cell is not written, so the caller must look at the status
// before it reads the cell.
int AbsentCompare(QNValue*, const QNValue&, const QNValue&) {
    Absent("comparison");
    return JS_THROWN;
}
int AbsentRelationalCompare(QNValue*, const QNValue&, const QNValue&, bool) {
    Absent("comparison");
    return JS_THROWN;
}
// A property read leaves an unset value, as a read that finds nothing does.
void AbsentGetProperty(QNObjectBase*, QNValue* out, const char*) {
    *out = QNValue_MakeUnset();
    Absent("property read");
}
// Unlike AbsentGetProperty, which overwrites the cell as it stands, this releases the old value
// first, so out must be initialised.
void AbsentGetOwned(QNObjectBase*, QNValue* out, const char*) {
    QNValue_Free(out);
    *out = QNValue_MakeUnset();
    Absent("property read");
}
void AbsentPut(QNObjectBase*, const QNValue*, const char*, bool) { Absent("property write"); }
// The answer false says that nothing was deleted; what out held before is overwritten without a
// release.
void AbsentRemove(QNObjectBase*, QNValue* out, const char*, bool) {
    *out = JS_BoolValue(false);
    Absent("property delete");
}
// The false return is the only answer here: the out cell keeps whatever it held.
bool AbsentGetIndexed(const QNValue*, const QNValue*, QNValue*) {
    Absent("property read");
    return false;
}
void AbsentArguments(QNValue* out, QNObjectBase*, int, const QNValue*, bool) {
    *out = QNValue_MakeUndefined();
    Absent("arguments object");
}
// The old value of out is released first, as in AbsentGetOwned, but the result is undefined rather
// than unset.
void AbsentCallGetter(QNObjectBase*, QNValue* out, const QNValue&) {
    QNValue_Free(out);
    *out = QNValue_MakeUndefined();
    Absent("accessor read");
}
void AbsentCallSetter(QNObjectBase*, const QNValue&, const QNValue&) { Absent("accessor write"); }

constexpr ScriptRuntimeCalls kAbsent = {
    .throwError = AbsentThrow,
    .toPrimitive = AbsentToPrimitive,
    .toObject = AbsentToObject,
    .toString = AbsentToString,
    .toBoolean = AbsentToBoolean,
    .toNumber = AbsentToNumber,
    .toInt32 = AbsentToInt32,
    .toUint32 = AbsentToUint32,
    .strictEquals = AbsentStrictEquals,
    .looseEquals = AbsentCompare,
    .relationalCompare = AbsentRelationalCompare,
    .getProperty = AbsentGetProperty,
    .getOwned = AbsentGetOwned,
    .put = AbsentPut,
    .remove = AbsentRemove,
    .getIndexed = AbsentGetIndexed,
    .createArgumentsObject = AbsentArguments,
    .callGetter = AbsentCallGetter,
    .callSetter = AbsentCallSetter,
};
} // namespace

// Constant-initialised, so that the runtime's own table, put in when its module is loaded, is never overwritten.
constinit ScriptRuntimeCalls g_ScriptRuntime = kAbsent;
// A copy of its own, so it still holds the reporting entries after g_ScriptRuntime has been filled
// with the runtime's.
const ScriptRuntimeCalls g_ScriptRuntimeAbsent = kAbsent;
TJSScriptRunner JS_ScriptRunner = nullptr;

void JS_SetScriptRunner(TJSScriptRunner f) { JS_ScriptRunner = f; }

QNValue JS_ExceptionValue = QNValue_MakeUndefined();
bool JS_ExceptionActive = false;
bool JS_Unwinding = false;
TryHandler* JS_HandlerList = nullptr;
TryHandler* JS_HandlerFrame = nullptr;

// Links the caller's record at the head of the list without copying it, so the record must stay
// alive until it is popped or cut off. Since interpreted is cleared here, a record for bytecode
// must get that field set after the push.
void JS_PushHandler(TryHandler* h, int32_t catchOffset, int32_t finallyOffset) {
    h->next = JS_HandlerList;
    h->catchOffset = catchOffset;
    h->finallyOffset = finallyOffset;
    h->builtinDepth = g_BuiltinCallDepth;
    h->interpreted = nullptr;
    JS_HandlerList = h;
}

void JS_PopHandler(TryHandler* h) {
    // Records leave in the order they came; one that is not the newest was already cut off by an unwinding.
    if (JS_HandlerList == h) JS_HandlerList = h->next;
}

// The bits are sign 0, an exponent of all ones and all 52 fraction bits set, which is a quiet NaN.
// Copying the bytes gives exactly this pattern on every call, without relying on the library's
// choice of NaN.
double JS_NaN() {
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool JS_IsFunctionObject(const QNObjectBase* obj) { return obj && obj->objectKind == OBJECT_KIND_SCRIPTREF; }

// Slot 1 exists only when there are at least two slots, hence the test before GetSlot. Null comes
// back for an object without such storage, so callers must test the result. The pointer is
// borrowed from the slot, with no reference added here.
QNObjectBase* JS_ElementStorage(QNObjectBase* obj) {
    if (!obj || !obj->slots || obj->slotCount < 2) return nullptr;
    QNValue* s = obj->GetSlot(1);
    return (JS_Kind(*s) == VALUE_OBJECT) ? s->obj : nullptr;
}

// A length equal to the limit still passes. On false the error has already been raised through the
// table, so the caller only has to give up and must not throw again.
bool JS_StringFits(size_t bytes) {
    if (bytes <= JS_MAX_STRING_BYTES) return true;
    g_ScriptRuntime.throwError(JS_RANGE_ERROR, "Invalid string length");
    return false;
}
