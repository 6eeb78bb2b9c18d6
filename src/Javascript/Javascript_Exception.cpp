// Script exceptions: the travelling value and its flags, the try statements that take it, Error objects and the
// throws of native code.
#include "Code/Code_Function.h"
#include "Base/Base_Console.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Error.h"
#include "Javascript/Javascript_Builtins.h"
#include <cstdio>

void JS_UnwindToHandler() {
    // The innermost try statement that runs at the current builtin-call depth takes the exception: between it
    // and the throw lie only script frames. A try statement outside a builtin that is running (an event that
    // event_perform runs, say) cannot be reached through that builtin's own frames.
    TryHandler* h = JS_HandlerList;
    JS_Unwinding = true;
    if (h && h->builtinDepth == g_BuiltinCallDepth && (h->catchOffset != -1 || h->finallyOffset != -1)) {
        JS_HandlerFrame = h;
        return;
    }
    JS_Unwinding = false;
    QNValue text = QNValue_MakeUnset();
    if (JS_ToString(&text, JS_ExceptionValue) == JS_DONE && JS_Kind(text) == VALUE_STRING) {
        const char* stack = "NO CALLSTACK";
        QNValue cs = QNValue_MakeUnset();
        if (JS_Kind(JS_ExceptionValue) == VALUE_OBJECT && JS_ExceptionValue.obj) {
            JS_Object_GetProperty(JS_ExceptionValue.obj, &cs, "callstack");
            if (JS_Kind(cs) == VALUE_STRING && QNValue_GetCString(&cs)) stack = QNValue_GetCString(&cs);
        }
        const char* t = QNValue_GetCString(&text);
        VM_Error("Unable to find a handler for exception %s\n%s\n", t ? t : "", stack);
    }
    QNValue_Free(&text);
}

void JS_Throw(const QNValue& v) {
    QNValue copy = QNValue_MakeUndefined();
    QNValue_Copy(&copy, &v);
    QNValue_Free(&JS_ExceptionValue);
    JS_ExceptionValue = copy;
    JS_ExceptionActive = true;
    JS_UnwindToHandler();
}

void JS_FinishCatch() {
    JS_ExceptionActive = false;
    JS_HandlerFrame = nullptr;
}

void JS_FinishFinally(QNValue* out) {
    if (!JS_ExceptionActive) return;
    JS_UnwindToHandler();
    if (out) *out = JS_ExceptionValue;
}

void JS_ResetExceptions() {
    QNValue_Free(&JS_ExceptionValue);
    JS_ExceptionActive = false;
    JS_Unwinding = false;
    JS_HandlerList = nullptr;
    JS_HandlerFrame = nullptr;
}

void JS_CreateErrorObject(const char* name, QNObjectBase* prototype, QNValue* out, int argc, const QNValue* args) {
    const char* text = "";
    QNValue converted = QNValue_MakeUnset();
    if (argc > 0) {
        if (JS_Kind(args[0]) == VALUE_STRING) text = QNValue_GetCString(&args[0]);
        else if (JS_ToString(&converted, args[0]) == JS_DONE) text = QNValue_GetCString(&converted);
        if (!text) text = "";
    }
    JS_InitPlainObject(out);
    QNObjectBase* e = out->obj;
    GCContextStack_Push(e);
    e->prototype = prototype;
    e->flags |= OBJECT_FLAG_EXTENSIBLE;
    e->className = "Error";
    JS_EnsureSlots(e, 1);
    e->AddString("message", text, 0);
    e->AddString("name", name, 0);
    e->AddString("callstack", VM_GetCallStackText(), 0);
    QNObjectBase* c = JS_NewPlainObject();
    c->AddObject("constructor", e, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    e->slots[0] = JS_ObjectValue(c, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    GCContextStack_Pop();
    QNValue_Free(&converted);
}

void JS_ThrowError(JSErrorType type, const char* message) {
    QNValue m = QNValue_MakeUndefined();
    QNValue_MakeString(&m, message);
    QNValue e = QNValue_MakeUndefined();
    JS_CreateErrorObject(JS_ErrorTypeNames[type], JS_Prototypes.error[type], &e, 1, &m);
    JS_Throw(e);
    QNValue_Free(&m);
    QNValue_Free(&e);
}

void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_TYPE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_SYNTAX_ERROR, message); }
void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_RANGE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { JS_ThrowError(JS_REFERENCE_ERROR, message); }

// ---------------------------------------------------------------------------------------------------------
// The compiler builtins of try statements and the test harness builtins

void JS_TryHook(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
    // Try statements of compiled code keep their own records (kxl::Try); only interpreted code hooks here,
    // and without a running interpreter frame nothing happens.
    if (argc < 2) return;
    VM_TryHook(ValueToInt32(&args[0]), ValueToInt32(&args[1]));
}
void JS_TryUnhook(QNValue&, CInstance*, CInstance*, int, QNValue*) { VM_TryUnhook(); }

void JS_ThrowBuiltin(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) { JS_Throw(JS_Arg(argc, args, 0)); }
void JS_FinishCatchBuiltin(QNValue&, CInstance*, CInstance*, int, QNValue*) { JS_FinishCatch(); }
void JS_FinishFinallyBuiltin(QNValue& out, CInstance*, CInstance*, int, QNValue*) {
    if (!JS_ExceptionActive) return;
    JS_UnwindToHandler();
    QNValue_Free(&out);
    QNValue_Copy(&out, &JS_ExceptionValue);
}

namespace {
const char* ArgText(int argc, QNValue* args, QNValue* scratch) {
    const QNValue& v = JS_Arg(argc, args, 0);
    if (JS_Kind(v) == VALUE_STRING) return QNValue_GetCString(&v);
    if (JS_ToString(scratch, v) == JS_DONE) return QNValue_GetCString(scratch);
    return "";
}
} // namespace

void JS_Fail(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue scratch = QNValue_MakeUnset();
    const char* t = ArgText(argc, args, &scratch);
    VM_Error("%s", t ? t : "");
    QNValue_Free(&scratch);
}

void JS_Print(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue scratch = QNValue_MakeUnset();
    const char* t = ArgText(argc, args, &scratch);
    g_MainConsole.Output("%s", t ? t : "");
    QNValue_Free(&scratch);
}

// The seven error-type entries: Error(message) and its kin make a new Error object of their type.
template <JSErrorType T> void JS_ErrorEntry(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    JS_CreateErrorObject(JS_ErrorTypeNames[T], JS_Prototypes.error[T], &out, argc, args);
}
TJSBuiltin JS_ErrorConstructors[7] = {JS_ErrorEntry<JS_ERROR>,           JS_ErrorEntry<JS_EVAL_ERROR>,
                                      JS_ErrorEntry<JS_RANGE_ERROR>,     JS_ErrorEntry<JS_REFERENCE_ERROR>,
                                      JS_ErrorEntry<JS_SYNTAX_ERROR>,    JS_ErrorEntry<JS_TYPE_ERROR>,
                                      JS_ErrorEntry<JS_URI_ERROR>};
