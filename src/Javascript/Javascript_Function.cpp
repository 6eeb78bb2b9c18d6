// Function objects: native functions over builtins and builtin-variable accessors, script functions over script
// resources; calls, construction, instanceof, getters and setters, and the arguments object.
#include "Code/Code_Function.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "Code/Code_Script.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
CScriptRef* NewFunctionObject() {
    CScriptRef* f = new CScriptRef(2, VALUE_UNSET);
    JS_EnsureSlots(f, 2);
    f->hasInstance = JS_DefaultHasInstance;
    return f;
}

void SetLength(QNObjectBase* f, int32_t length) {
    QNValue n = QNValue_MakeReal(length);
    f->AddValue("length", &n, 0);
}

void SetDefaultHooks(QNObjectBase* o) {
    o->flags |= OBJECT_FLAG_EXTENSIBLE;
    o->getOwnProperty = JS_DefaultGetOwnProperty;
    o->deleteHook = JS_DefaultDelete;
    o->defineHook = JS_DefaultDefineOwnProperty;
}

TJSBuiltin NativeOf(CScriptRef* f) { return reinterpret_cast<TJSBuiltin>(f->nativeCall); }

// The raw builtin-variable function of a function made by JS_MakeNativeFunction, or null.
void* RawFunction(QNObjectBase* f) {
    QNValue* c = f->FindMember("[[Call_Cpp_Builtin]]");
    return (c && JS_Kind(*c) == VALUE_PTR) ? c->ptr : nullptr;
}

double LengthOf(QNObjectBase* f) {
    QNValue n;
    JS_Object_GetProperty(f, &n, "length");
    return JS_Kind(n) == VALUE_REAL ? n.val : 0.0;
}

// The member key of "length", looked up once per game.
int32_t g_lengthKey = -1;

// A call's declared argument count: its own "length" member read through the remembered key.
double CallLength(QNObjectBase* f) {
    if (g_lengthKey < 0) g_lengthKey = Code_Variable_FindOrAddSlot(f, "length");
    QNValue** c = f->members ? MemberMap_Find(f->members, g_lengthKey) : nullptr;
    if (c && JS_Kind(**c) == VALUE_REAL) return (*c)->val;
    return LengthOf(f);
}

// Runs a script function's script with self as self and other; an exception leaving compiled code is caught
// here and reported through the unwinding flag.
void RunScript(CScriptRef* f, QNObjectBase* self, QNValue* out, int argc, QNValue* args) {
    double length = CallLength(f);
    int32_t n = length > 0 && length < 65536 ? (int32_t)length : 0;
    constexpr int kInline = 8;
    QNValue paddedInline[kInline];
    std::vector<QNValue> paddedHeap;
    // The padded cells hold their own references, released after the call: a script that assigns to a parameter
    // releases its padded cell, never the caller's value.
    struct PaddedRelease {
        QNValue* cells = nullptr;
        int count = 0;
        ~PaddedRelease() {
            for (int k = 0; k < count; ++k) QNValue_Free(&cells[k]);
        }
    } release;
    if (n > argc) {
        QNValue* padded = paddedInline;
        if (n > kInline) {
            paddedHeap.resize((size_t)n);
            padded = paddedHeap.data();
        }
        for (int k = 0; k < n; ++k) {
            padded[k] = QNValue_MakeUndefined();
            if (k < argc) QNValue_Copy(&padded[k], &args[k]);
        }
        release.cells = padded;
        release.count = n;
        args = padded;
        argc = n;
    }
    QNValue_SetReal(out, 0);
    QNValue* argvInline[kInline];
    std::vector<QNValue*> argvHeap;
    QNValue** argv = argvInline;
    if (argc > kInline) {
        argvHeap.resize((size_t)argc);
        argv = argvHeap.data();
    }
    for (int k = 0; k < argc; ++k) argv[k] = &args[k];
    // The script's arguments are the current ones while it runs, and the caller's again on every way out.
    struct ArgumentsScope {
        ScriptArguments saved = g_CurrentArguments;
        ~ArgumentsScope() { g_CurrentArguments = saved; }
    } scope;
    g_CurrentArguments = ScriptArguments{argv, argc};
    // Interpreted code runs with Locals of its own whose outer scope is the function's captured scope, and finds
    // its arguments object in local 0 when it uses one. The Locals are freed after the call unless the code keeps
    // them (flag 2), has an arguments object that may hold on to them (flag 1), or a function made during the
    // call captured them (the collector then reclaims them).
    CCode* code = f->code;
    QNObjectBase* locals = nullptr;
    if (code && code->m_pBytecode && !(code->m_Flags & 4) && !VM_ResolveScript(f->scriptIndex)) {
        locals = VM_CreateLocals(code->m_LocalsCount);
        if (JS_Kind(f->boundScope) == VALUE_OBJECT && f->boundScope.obj) {
            locals->prototype = f->boundScope.obj;
            locals->scopeLink = f->boundScope.obj;
        }
        if ((code->m_Flags & 1) && locals->slotCount > 0) {
            GCContextHold hold(locals);
            QNValue arguments = QNValue_MakeUndefined();
            JS_CreateArgumentsObject(&arguments, f, argc, args, false);
            QNValue* slot = locals->GetSlot(0);
            QNValue_Free(slot);
            *slot = JS_ObjectValue(arguments.obj, PROPERTY_ENUMERABLE | PROPERTY_WRITABLE);
        }
    }
    // While the profiler runs the call is a marker of its code object (a timer switched on or off inside the call
    // neither ends a marker it did not open nor leaves one open).
    const bool timed = code && *g_ScriptCallTimer.on;
    if (timed) g_ScriptCallTimer.begin(code->m_Index);
    try {
        if (JS_ScriptRunner) JS_ScriptRunner(f->scriptIndex, self, out, argc, args, locals);
        else if (TScriptFunction run = VM_ResolveScript(f->scriptIndex))
            run(JS_AsSelf(self), JS_AsSelf(self), out, argc, argv);
    } catch (const JSCompiledUnwind&) {
        // The exception travels on: JS_Unwinding stays set for the caller.
    }
    if (timed) g_ScriptCallTimer.end();
    if (locals && !(code->m_Flags & 3) && !(locals->flags & OBJECT_FLAG_CAPTURED)) QNObjectBase_Free(locals);
}
} // namespace

void JS_ForgetMemberKeys() { g_lengthKey = -1; }

QNObjectBase* JS_MakeNativeFunction(void* raw, int32_t length) {
    CScriptRef* f = NewFunctionObject();
    GCContextHold hold(f);
    f->AddPtr("[[Call_Cpp_Builtin]]", raw, 0);
    f->nativeConstruct = reinterpret_cast<void*>(&JS_InitPlainObjectBuiltin);
    SetLength(f, length);
    return f;
}

CScriptRef* JS_MakeBuiltinFunction(TJSBuiltin fn, int32_t length, bool constructible) {
    CScriptRef* f = NewFunctionObject();
    GCContextHold hold(f);
    f->prototype = JS_Prototypes.function;
    f->className = "Function";
    SetDefaultHooks(f);
    f->nativeCall = reinterpret_cast<void*>(fn);
    if (constructible) f->nativeConstruct = reinterpret_cast<void*>(&JS_InitPlainObjectBuiltin);
    SetLength(f, length);
    return f;
}

CScriptRef* JS_MakeScriptFunction(int32_t scriptIndex) {
    CScript* script = Script_Get(scriptIndex);
    if (!script) return nullptr;
    CScriptRef* f = NewFunctionObject();
    GCContextHold hold(f);
    f->prototype = JS_Prototypes.function;
    f->className = "Function";
    SetDefaultHooks(f);
    f->scriptIndex = scriptIndex;
    f->code = script->GetCode();
    f->boundScope = QNValue_MakeCleared(VALUE_OBJECT); // no interpreter frame: no Locals to capture
    SetLength(f, f->code ? f->code->m_ArgCount : 0);
    f->nativeConstruct = reinterpret_cast<void*>(&JS_DefaultConstruct);
    QNObjectBase* proto = JS_NewPlainObject();
    proto->className = "FunctionPrototype";
    GCContextStack_Push(proto);
    proto->AddObject("constructor", f, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    GCContextStack_Pop();
    *f->GetSlot(0) = JS_ObjectValue(proto, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    return f;
}

void JS_InitPlainObjectBuiltin(QNValue& out, CInstance*, CInstance*, int, QNValue*) { JS_InitPlainObject(&out); }

int JS_CallFunction(QNObjectBase* self, QNValue* out, QNObjectBase* fobj, int argc, QNValue* args) {
    if (!JS_IsFunctionObject(fobj)) return JS_Unwinding ? JS_THROWN : JS_DONE;
    CScriptRef* f = static_cast<CScriptRef*>(fobj);
    GCContextHold holdFunction(f);
    // A bound function: its bound self, and its bound arguments before the call's own, each cell with its own
    // reference (released after the call), so that a function assigning to its arguments changes neither the bound
    // array nor the caller's values.
    struct Held {
        std::vector<QNValue> cells;
        ~Held() {
            for (QNValue& v : cells) QNValue_Free(&v);
        }
    } held;
    std::vector<QNValue>& withBound = held.cells;
    if (JS_Kind(f->boundSelf) == VALUE_OBJECT && f->boundSelf.obj) {
        self = f->boundSelf.obj;
        QNValue* holder = f->members && f->HasMember("[[BoundArgs]]") ? f->FindMember("[[BoundArgs]]") : nullptr;
        QNObjectBase* bound = holder && JS_Kind(*holder) == VALUE_OBJECT ? JS_ElementStorage(holder->obj) : nullptr;
        if (bound && bound->slotCount > 0) {
            withBound.reserve((size_t)bound->slotCount + (size_t)(argc > 0 ? argc : 0));
            auto hold = [&](const QNValue& v) {
                withBound.push_back(QNValue_MakeUndefined());
                if (!JS_IsUnset(v)) QNValue_Copy(&withBound.back(), &v);
            };
            for (int32_t i = 0; i < bound->slotCount; ++i) hold(bound->slots[i]);
            for (int i = 0; i < argc; ++i) hold(args[i]);
            argc = (int)withBound.size();
            args = withBound.data();
        }
    }
    if (f->scriptIndex >= 0) {
        RunScript(f, self, out, argc, args);
    } else if (TJSBuiltin b = NativeOf(f)) {
        GCContextHold hold(self);
        b(*out, JS_AsSelf(self), JS_AsSelf(self), argc, args);
    }
    return JS_Unwinding ? JS_THROWN : JS_DONE;
}

int JS_CallIfFunction(QNObjectBase* self, QNValue* out, const QNValue& v, int argc, QNValue* args) {
    if (JS_Kind(v) != VALUE_OBJECT || !JS_IsFunctionObject(v.obj)) return JS_NO_RESULT;
    return JS_CallFunction(self, out, v.obj, argc, args);
}

void JS_DefaultConstruct(QNValue& out, CInstance* fSelf, CInstance*, int argc, QNValue* args) {
    JS_InitPlainObject(&out);
    QNObjectBase* fobj = JS_Self(fSelf);
    QNObjectBase* obj = out.obj;
    GCContextHold hold(obj);
    if (JS_IsFunctionObject(fobj)) {
        const QNValue& p = fobj->slots ? fobj->slots[0] : QNValue_MakeUnset();
        obj->prototype = (JS_Kind(p) == VALUE_OBJECT) ? p.obj : nullptr;
        if (static_cast<CScriptRef*>(fobj)->scriptIndex >= 0) {
            QNValue scratch = QNValue_MakeUndefined();
            JS_CallFunction(obj, &scratch, fobj, argc, args);
            QNValue_Free(&scratch);
        }
    }
}

int JS_DefaultHasInstance(CScriptRef* f, const QNValue& v) {
    if (JS_Kind(v) != VALUE_OBJECT || !v.obj) return 0;
    const QNValue& p = f->slots ? f->slots[0] : QNValue_MakeUnset();
    if (JS_Kind(p) != VALUE_OBJECT || !p.obj) return 2;
    int n = 0;
    for (QNObjectBase* o = v.obj->prototype; o && n < 100000; o = o->prototype, ++n)
        if (o == p.obj) return 1;
    return 0;
}

namespace {
// The function of an accessor slot, or null.
CScriptRef* AccessorFunction(const QNValue& pair, int s) {
    if (!JS_IsAccessorPair(pair)) return nullptr;
    const QNValue& slot = *pair.obj->GetSlot(s);
    uint32_t k = JS_Kind(slot);
    if ((k != VALUE_ACCESSOR && k != VALUE_OBJECT) || !JS_IsFunctionObject(slot.obj)) return nullptr;
    return static_cast<CScriptRef*>(slot.obj);
}
} // namespace

void JS_CallGetter(QNObjectBase* self, QNValue* out, const QNValue& a) {
    if (!JS_IsAccessorPair(a)) return;
    CScriptRef* g = AccessorFunction(a, 0);
    if (!g) {
        QNValue_Free(out);
        return;
    }
    if (g->scriptIndex >= 0) {
        RunScript(g, self, out, 0, nullptr);
    } else if (TJSBuiltin b = NativeOf(g)) {
        GCContextHold hold(self);
        b(*out, JS_AsSelf(self), JS_AsSelf(self), 0, nullptr);
    } else if (void* raw = RawFunction(g)) {
        GCContextHold hold(self);
        QNValue_Free(out);
        *out = QNValue_MakeUnset();
        reinterpret_cast<TBuiltinGetter>(raw)(self, 0, out);
        if (JS_IsUnset(*out)) *out = QNValue_MakeUndefined();
    }
}

void JS_CallSetter(QNObjectBase* self, const QNValue& v, const QNValue& a) {
    CScriptRef* s = AccessorFunction(a, 1);
    if (!s) return;
    QNValue arg = v;
    if (s->scriptIndex >= 0) {
        QNValue scratch = QNValue_MakeUndefined();
        RunScript(s, self, &scratch, 1, &arg);
        QNValue_Free(&scratch);
    } else if (TJSBuiltin b = NativeOf(s)) {
        GCContextHold hold(self);
        QNValue scratch = QNValue_MakeUndefined();
        b(scratch, JS_AsSelf(self), JS_AsSelf(self), 1, &arg);
        QNValue_Free(&scratch);
    } else if (void* raw = RawFunction(s)) {
        GCContextHold hold(self);
        reinterpret_cast<TBuiltinSetter>(raw)(self, 0, &arg);
    }
}

void JS_CreateArgumentsObject(QNValue* out, QNObjectBase* callee, int argc, const QNValue* args, bool strict) {
    JS_InitPlainObject(out);
    QNObjectBase* o = out->obj;
    GCContextHold hold(o);
    JS_EnsureSlots(o, 2);
    o->getOwnProperty = JS_ArgumentsGetOwnProperty;
    o->className = "Arguments";
    QNValue length = QNValue_MakeReal(argc);
    o->AddValue("length", &length, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    int32_t n = argc;
    if (callee) {
        double l = LengthOf(callee);
        if (l > n && l < 1e6) n = (int32_t)l;
    }
    QNObjectBase* elements = JS_NewElementStorage(n, VALUE_UNDEFINED);
    o->slots[1] = JS_ObjectValue(elements);
    for (int i = argc - 1; i >= 0; --i) {
        QNValue* e = elements->GetSlot(i);
        QNValue_Copy(e, &args[i]);
        e->flags = 7;
    }
    if (!strict && callee) {
        QNValue c = JS_ObjectValue(callee, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
        JS_Object_DefineOwnProperty(o, "callee", &c, false);
    }
}

// @@script_ref@@: a new script function for the script id in args[0] (100000 + the script index).
void JS_ScriptRef(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    const QNValue& id = JS_Arg(argc, args, 0);
    int64_t wide = (int64_t)ValueToInt32(const_cast<QNValue*>(&id)) - FUNCTION_ID_SCRIPT_BASE;
    int32_t index = wide < INT32_MIN ? -1 : (int32_t)wide; // an id below the script range names no script
    CScriptRef* f = JS_MakeScriptFunction(index);
    if (!f) return;
    // A function made while interpreted code runs sees that code's locals: the running frame's Locals object is
    // its captured scope, left to the collector from now on instead of being freed when its code returns.
    if (VMFrame* frame = g_pCurrentVMFrame; frame && frame->locals) {
        f->boundScope = JS_ObjectValue(frame->locals);
        frame->locals->flags |= OBJECT_FLAG_CAPTURED;
    }
    QNValue_Free(&out);
    out = JS_ObjectValue(f);
}
