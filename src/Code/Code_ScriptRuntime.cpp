// The state the interpreter and the script-object runtime share (Code/Code_ScriptRuntime.h).
#include "Code/Code_ScriptRuntime.h"
#include "Code/Code_Function.h"
#include <cstring>

ScriptRuntimeCalls g_ScriptRuntime{};
TJSScriptRunner JS_ScriptRunner = nullptr;

void JS_SetScriptRunner(TJSScriptRunner f) { JS_ScriptRunner = f; }

QNValue JS_ExceptionValue = QNValue_MakeUndefined();
bool JS_ExceptionActive = false;
bool JS_Unwinding = false;
TryHandler* JS_HandlerList = nullptr;
TryHandler* JS_HandlerFrame = nullptr;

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

double JS_NaN() {
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool JS_IsFunctionObject(const QNObjectBase* obj) { return obj && obj->objectKind == OBJECT_KIND_SCRIPTREF; }

QNObjectBase* JS_ElementStorage(QNObjectBase* obj) {
    if (!obj || !obj->slots || obj->slotCount < 2) return nullptr;
    QNValue* s = obj->GetSlot(1);
    return (JS_Kind(*s) == VALUE_OBJECT) ? s->obj : nullptr;
}
