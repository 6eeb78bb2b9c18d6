// Script objects reached from bytecode: members read and written through a value on the stack (instance -9 names
// the member by the variable id, instance -10 by a key value), deletes, and calls of callable values with their
// bound self and arguments. All of it runs only while the script object runtime is on (the code check refuses
// these forms otherwise). Every path leaves the stack as the check expects it, an exception included: a raised
// exception leaves an undefined result and ends the frame's run, and the dispatch loop takes it to its handler.
#include "Code/Code_Variable.h"
#include "Code/Code_VariableAccess.h"
#include "Code/VM_Bytecode.h"
#include "Code/Code_ScriptRuntime.h"
#include "Code/Code_Script.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

bool g_VMBadRefsIgnore = false;

void VM_ExceptionRaised(VMFrame* f) {
    if (JS_Unwinding) VM_EndFrame(f);
}

namespace {
// A value the handler owns for its run.
struct Held {
    QNValue v = QNValue_MakeUndefined();
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { QNValue_Free(&v); }
};

void Raise(VMFrame* f, JSErrorType type, const char* text) {
    g_ScriptRuntime.throwError(type, text);
    VM_ExceptionRaised(f);
}

inline QNValue* Cell(uint8_t* p) { return reinterpret_cast<QNValue*>(p); }

const char* MemberName(VMFrame* f, int32_t id) { return Code_Variable_GetName(f->name, VARIABLE_SCOPE_MEMBER, id); }

// The text a key shows in messages.
std::string KeyText(const QNValue& key) {
    switch (JS_Kind(key)) {
    case VALUE_STRING: {
        const char* t = QNValue_GetCString(&key);
        return t ? t : "";
    }
    case VALUE_REAL: case VALUE_BOOL: {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", key.val);
        return text;
    }
    case VALUE_INT32: case VALUE_INT64: return std::to_string(key.v64);
    case VALUE_UNDEFINED: return "undefined";
    default: return "?";
    }
}

// The object a member access goes through: an object is used as it is, a primitive through its wrapper object
// (held in `wrapped`). Null after the exception (or, with bad references ignored, quietly) when there is none.
QNObjectBase* Target(VMFrame* f, const QNValue& object, Held* wrapped, const char* name, int32_t id, int32_t index,
                     bool keyed) {
    uint32_t k = JS_Kind(object);
    if (k == VALUE_OBJECT && object.obj) return object.obj;
    if (k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_OBJECT || k == VALUE_UNSET) {
        if (g_VMBadRefsIgnore) return nullptr;
        char text[512];
        std::snprintf(text, sizeof text, keyed ? "Variable %s[%s](%d, %d) cannot be resolved."
                                               : "Variable %s.%s(%d, %d) cannot be resolved.",
                      g_VariableTargetHooks.objectName(keyed ? VM_INSTANCE_KEY : VM_INSTANCE_MEMBER), name, id, index);
        Raise(f, k == VALUE_UNSET ? JS_REFERENCE_ERROR : JS_TYPE_ERROR, text);
        return nullptr;
    }
    if (g_ScriptRuntime.toObject(&wrapped->v, object) != JS_DONE || JS_Kind(wrapped->v) != VALUE_OBJECT ||
        !wrapped->v.obj) {
        if (JS_Unwinding) VM_ExceptionRaised(f);
        else Raise(f, JS_TYPE_ERROR, "unable to convert to object");
        return nullptr;
    }
    return wrapped->v.obj;
}

inline void UnsetToUndefined(QNValue* out) {
    if (JS_IsUnset(*out)) *out = QNValue_MakeUndefined();
}

// A key as a member name; false after the TypeError (or the exception the conversion raised).
bool KeyName(VMFrame* f, const QNValue& key, Held* name) {
    int status = g_ScriptRuntime.toString(&name->v, key);
    if (status == JS_DONE && JS_Kind(name->v) == VALUE_STRING) return true;
    if (status == JS_NO_RESULT || !JS_Unwinding) Raise(f, JS_TYPE_ERROR, "could not convert array-style access key to a string");
    else VM_ExceptionRaised(f);
    return false;
}
inline const char* Text(const Held& h) {
    const char* t = QNValue_GetCString(&h.v);
    return t ? t : "";
}
inline bool IsNumberKey(const QNValue& key) {
    uint32_t k = JS_Kind(key);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64;
}
} // namespace

bool VM_ReadMember(VMFrame* f, int32_t id, int32_t index, const QNValue& object, QNValue* out) {
    Held wrapped;
    const char* name = MemberName(f, id);
    QNObjectBase* o = Target(f, object, &wrapped, name, id, index, false);
    if (!o) {
        *out = QNValue_MakeUndefined();
        return true;
    }
    // A game instance keeps its variables by slot: they are read as the instance's own.
    if (o->objectKind == OBJECT_KIND_INSTANCE && Variable_GetValue(o, id, index, out) && !JS_IsUnset(*out)) return true;
    *out = QNValue_MakeUnset();
    g_ScriptRuntime.getOwned(o, out, name);
    if (JS_Unwinding) VM_ExceptionRaised(f);
    UnsetToUndefined(out);
    return true;
}

bool VM_ReadKeyed(VMFrame* f, int32_t id, int32_t index, const QNValue& object, const QNValue& key, QNValue* out) {
    *out = QNValue_MakeUndefined();
    if (JS_Kind(object) == VALUE_ARRAY) {
        QNValue k = key;
        return QNValue_GetWithIndex(out, const_cast<QNValue*>(&object), ValueToInt32(&k));
    }
    Held wrapped;
    std::string shown = KeyText(key);
    QNObjectBase* o = Target(f, object, &wrapped, shown.c_str(), id, index, true);
    if (!o) return true;
    if (o->className && std::strcmp(o->className, "Array") == 0 && IsNumberKey(key)) {
        QNValue target = JS_ObjectValue(o);
        g_ScriptRuntime.getIndexed(&target, &key, out);
    } else {
        Held name;
        if (!KeyName(f, key, &name)) return true;
        *out = QNValue_MakeUnset();
        g_ScriptRuntime.getOwned(o, out, Text(name));
        if (JS_Unwinding) VM_ExceptionRaised(f);
    }
    UnsetToUndefined(out);
    return true;
}

bool VM_WriteMember(VMFrame* f, int32_t id, int32_t index, const QNValue& object, const QNValue* value, bool del,
                    QNValue* answer) {
    *answer = QNValue_MakeReal(0);
    const char* name = MemberName(f, id);
    if (JS_Kind(object) != VALUE_OBJECT) {
        if (!g_VMBadRefsIgnore) {
            char text[512];
            std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.",
                          g_VariableTargetHooks.objectName(VM_INSTANCE_MEMBER), name, id, index);
            Raise(f, JS_TYPE_ERROR, text);
        }
        return true;
    }
    QNObjectBase* o = object.obj;
    if (!o) return true;
    bool ok = true;
    GCContextStack_Push(o);
    if (del) {
        g_ScriptRuntime.remove(o, answer, name, false);
    } else if (o->objectKind == OBJECT_KIND_INSTANCE) {
        ok = Variable_SetValue(o, id, index, value);
    } else {
        // An accessor calls its setter; a read-only member, or a new one on an object that is not extensible,
        // keeps what it had.
        g_ScriptRuntime.put(o, value, name, false);
    }
    GCContextStack_Drop();
    if (JS_Unwinding) VM_ExceptionRaised(f);
    return ok;
}

bool VM_WriteKeyed(VMFrame* f, int32_t id, int32_t index, QNValue* object, const QNValue& key, const QNValue* value,
                   bool del, QNValue* answer) {
    *answer = QNValue_MakeReal(0);
    uint32_t k = JS_Kind(*object);
    if (k == VALUE_ARRAY) {
        if (del) {
            *answer = JS_BoolValue(false);
            return true;
        }
        QNValue n = key;
        QNValue_SetWithIndex(object, value, ValueToInt32(&n));
        return true;
    }
    if (k != VALUE_OBJECT || !object->obj) {
        if (!g_VMBadRefsIgnore) {
            char text[512];
            std::snprintf(text, sizeof text, "Variable %s[%s](%d, %d) cannot be resolved.",
                          g_VariableTargetHooks.objectName(VM_INSTANCE_KEY), KeyText(key).c_str(), id, index);
            Raise(f, JS_TYPE_ERROR, text);
        }
        return true;
    }
    QNObjectBase* o = object->obj;
    Held name;
    if (!KeyName(f, key, &name)) return true;
    GCContextStack_Push(o);
    if (del) g_ScriptRuntime.remove(o, answer, Text(name), false);
    else g_ScriptRuntime.put(o, value, Text(name), false);
    GCContextStack_Drop();
    if (JS_Unwinding) VM_ExceptionRaised(f);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Calls of callable values

namespace {
// Ends a call of a value without running anything: the callee, the receiver and the arguments are given up and
// the result slot (where the last argument lay) gets `result`.
uint8_t* DropValueCall(uint8_t* sp, int32_t argc, const QNValue& result) {
    for (int32_t i = 0; i < argc + 2; ++i) QNValue_Free(Cell(sp + 16 * i));
    uint8_t* r = sp + 16 * (argc + 1);
    *Cell(r) = result;
    return r;
}

// The bound arguments of a bound function (the element storage of its "[[BoundArgs]]" array), or null.
QNObjectBase* BoundArguments(CScriptRef* fn) {
    if (JS_Kind(fn->boundSelf) != VALUE_OBJECT || !fn->boundSelf.obj || !fn->members) return nullptr;
    if (!fn->HasMember("[[BoundArgs]]")) return nullptr;
    QNValue* holder = fn->FindMember("[[BoundArgs]]");
    if (!holder || JS_Kind(*holder) != VALUE_OBJECT || !holder->obj) return nullptr;
    return JS_ElementStorage(holder->obj);
}

// The declared argument count of a script function ("length"), 0 when it has none.
int64_t DeclaredLength(CScriptRef* fn) {
    QNValue n = QNValue_MakeUnset();
    g_ScriptRuntime.getProperty(fn, &n, "length");
    if (JS_Kind(n) != VALUE_REAL || !(n.val > 0)) return 0;
    return n.val > 1e9 ? (int64_t)1e9 : (int64_t)n.val;
}
} // namespace

uint8_t* VM_CallValue(uint32_t word, uint8_t* sp, VMFrame* f) {
    int32_t argc = (int32_t)(word & 0xFFFF);
    QNValue* callee = Cell(sp);
    uint32_t kind = JS_Kind(*callee);
    if (kind != VALUE_OBJECT || !callee->obj || !JS_IsFunctionObject(callee->obj)) {
        if (kind == VALUE_UNSET) Raise(f, JS_REFERENCE_ERROR, "Invalid callv target");
        else if (kind == VALUE_OBJECT && callee->obj && callee->obj->objectKind == OBJECT_KIND_SCRIPTREF)
            Raise(f, JS_TYPE_ERROR, "Invalid callv target #1");
        else if (!g_VMBadRefsIgnore) Raise(f, JS_TYPE_ERROR, "Invalid callv target #2");
        return DropValueCall(sp, argc, QNValue_MakeUndefined());
    }
    CScriptRef* fn = static_cast<CScriptRef*>(callee->obj);
    CScript* script = fn->scriptIndex >= 0 ? Script_Get(fn->scriptIndex) : nullptr;
    TJSBuiltin native = reinterpret_cast<TJSBuiltin>(fn->nativeCall);
    if (!script && !native) {
        if (fn->scriptIndex >= 0) VM_HandlerError(f, "call to non-existent script\n");
        else Raise(f, JS_TYPE_ERROR, "Invalid callv target #1");
        return DropValueCall(sp, argc, QNValue_MakeUndefined());
    }
    // Self: the bound self, else the receiver (a primitive through its wrapper object).
    Held converted;
    QNObjectBase* self = nullptr;
    QNObjectBase* bound = nullptr;
    if (JS_Kind(fn->boundSelf) == VALUE_OBJECT && fn->boundSelf.obj) {
        self = fn->boundSelf.obj;
        bound = BoundArguments(fn);
    } else {
        const QNValue& receiver = *Cell(sp + 16);
        if (JS_Kind(receiver) == VALUE_OBJECT && receiver.obj) {
            self = receiver.obj;
        } else if (g_ScriptRuntime.toObject(&converted.v, receiver) == JS_DONE &&
                   JS_Kind(converted.v) == VALUE_OBJECT && converted.v.obj) {
            self = converted.v.obj;
        } else {
            if (JS_Unwinding) VM_ExceptionRaised(f);
            else VM_HandlerError(f, "could not convert rvalue of kind=%d to object", (int)JS_Kind(receiver));
            return DropValueCall(sp, argc, QNValue_MakeUndefined());
        }
    }
    VMBuffer* b = script ? VM_ScriptBuffer(script) : nullptr;
    if (script && !b) return DropValueCall(sp, argc, QNValue_MakeReal(0)); // no bytecode: the number 0
    int64_t boundCount = bound ? bound->slotCount : 0;
    int64_t padding = 0;
    if (script) {
        int64_t length = DeclaredLength(fn);
        if (length > argc + boundCount) padding = length - argc - boundCount;
    }
    int64_t total = boundCount + argc + padding;
    if (total > 65535) {
        VM_HandlerError(f, "Stack overflow detected - %s", f->name);
        VM_EndFrame(f);
        return DropValueCall(sp, argc, QNValue_MakeUndefined());
    }
    // The callee and the receiver leave the stack; the arguments end where they ended, the bound ones in front
    // and the padding after them, which may need room below the stack position.
    int64_t extra = 16 * (total - argc);
    if (extra > 32) {
        uint8_t* grown = VM_GrowStack(sp, f, (int32_t)extra);
        if (!grown) {
            VM_StackOverflow(f, f->name);
            VM_EndFrame(f);
            return DropValueCall(sp, argc, QNValue_MakeUndefined());
        }
        sp = grown;
    }
    QNValue calleeValue = *Cell(sp), receiverValue = *Cell(sp + 16);
    uint8_t* end = sp + 32 + 16 * argc;
    uint8_t* start = end - 16 * total;
    std::memmove(end - 16 * (argc + padding), sp + 32, (size_t)argc * 16);
    for (int64_t i = 0; i < padding; ++i) *Cell(end - 16 * (padding - i)) = QNValue_MakeUndefined();
    for (int64_t i = 0; i < boundCount; ++i) {
        QNValue* c = Cell(start + 16 * i);
        *c = QNValue_MakeUndefined();
        QNValue_Copy(c, bound->GetSlot((int32_t)i));
    }
    int32_t count = (int32_t)total;
    uint8_t* result;
    if (script) {
        CCode* code = script->m_pCode;
        QNObjectBase* locals = nullptr;
        if (!(code->m_Flags & 4)) {
            locals = VM_CreateLocals(code->m_LocalsCount);
            if (JS_Kind(fn->boundScope) == VALUE_OBJECT && fn->boundScope.obj) {
                locals->prototype = fn->boundScope.obj;
                locals->scopeLink = fn->boundScope.obj;
            }
        }
        Held arguments;
        if (code->m_Flags & 1) g_ScriptRuntime.createArgumentsObject(&arguments.v, fn, count, Cell(start), false);
        int32_t depth = f->callDepth;
        result = VM_EnterScript(script, b, count, start, f, locals,
                                JS_Kind(arguments.v) == VALUE_OBJECT ? arguments.v.obj : nullptr);
        if (f->callDepth > depth) {
            // The callee runs: its locals are its own unless it keeps them for functions it makes.
            if (locals && !(code->m_Flags & 2)) f->localsHeld = 0;
            f->self = reinterpret_cast<CInstance*>(self);
        }
    } else {
        QNValue out = QNValue_MakeUndefined();
        GCContextStack_Push(nullptr);
        native(out, reinterpret_cast<CInstance*>(self), f->other, count, Cell(start));
        GCContextStack_Drop();
        g_pCurrentVMFrame = f;
        for (int32_t i = 0; i < count; ++i) QNValue_Free(Cell(start + 16 * i));
        result = end - 16;
        *Cell(result) = out;
        if (JS_Unwinding) VM_ExceptionRaised(f);
    }
    QNValue_Free(&calleeValue);
    QNValue_Free(&receiverValue);
    return result;
}
