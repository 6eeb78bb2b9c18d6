// The standard objects' core: the Function prototype and constructor, the Object constructor with its statics and
// the Object prototype's methods, Boolean, the Error types, the global object with parseInt and the kx object.
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "Javascript/Javascript_Text.h"
#include "Code/Code_Script.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

// Builds the core objects a script sees at start-up and implements their native methods. Each
// family initialiser creates a prototype, hangs its methods on it, and records prototype and
// constructor in JS_Prototypes and JS_Constructors, which later initialisers and the global object
// read. JS_InitStandardLibrary therefore has to come before JS_InitGlobalMembers, which publishes
// the recorded constructors by name. Methods share one shape: they take self and the arguments,
// write the result to out, and report failure by setting a script exception and returning, usually
// with out left as it was.
JSConstructors JS_Constructors;

namespace {
// Short names for the attribute bits a member is defined with. Most methods here get W | C, so
// that they can be replaced but do not show up in enumerations; 0 gives a member none of the
// three.
constexpr uint32_t E = PROPERTY_ENUMERABLE, C = PROPERTY_CONFIGURABLE, W = PROPERTY_WRITABLE;

// Sets the exception and returns normally, so a caller has to leave by itself; hence the many
// "return TypeError();" lines in void methods.
void TypeError() { JS_ThrowTypeError("NoMessage"); }

// Defines a method (a native function object, not constructible) on an object.
CScriptRef* Method(QNObjectBase* on, const char* name, TJSBuiltin f, int32_t length, uint32_t flags) {
    CScriptRef* m = JS_MakeBuiltinFunction(f, length, false);
    GCContextHold hold(on);
    on->AddObject(name, m, flags);
    return m;
}

void SetDefaultHooks(QNObjectBase* o) {
    // Needed for objects that are allocated directly or reshaped, such as the two root prototypes,
    // a bound function and the global object. The flag is the one that seal, freeze and
    // preventExtensions clear again and isExtensible reports.
    o->flags |= OBJECT_FLAG_EXTENSIBLE;
    o->getOwnProperty = JS_DefaultGetOwnProperty;
    o->deleteHook = JS_DefaultDelete;
    o->defineHook = JS_DefaultDefineOwnProperty;
}

// A constructor function with its prototype in slot 0 and the prototype's "constructor" member.
CScriptRef* Constructor(TJSBuiltin call, TJSBuiltin construct, int32_t length, QNObjectBase* prototype,
                        uint32_t slotFlags, uint32_t constructorFlags) {
    CScriptRef* c = JS_MakeBuiltinFunction(call, length, false);
    // The call and the "new" forms are separate entry points. The function object is made as a
    // plain, non-constructible builtin and gets its construct entry here, so the two forms may
    // behave differently, as Object_call and Object_construct do.
    c->nativeConstruct = reinterpret_cast<void*>(construct);
    c->slots[0] = JS_ObjectValue(prototype, slotFlags);
    GCContextHold hold(prototype);
    prototype->AddObject("constructor", c, constructorFlags);
    return c;
}

QNObjectBase* SelfObject(CInstance* self) { return JS_Self(self); }

// The this value that call, apply and bind give the called function.
QNObjectBase* ThisValue(int argc, QNValue* args, QNValue* holder) {
    // A missing this argument, undefined and null end up as the global object. A primitive is
    // boxed into holder, and the returned pointer then belongs to holder: the caller keeps holder
    // alive through the call and frees it afterwards.
    if (argc < 1) return g_pGlobalObject;
    const QNValue& t = args[0];
    if (JS_Kind(t) == VALUE_OBJECT && t.obj) return t.obj;
    if (JS_IsPrimitive(t)) {
        // When boxing gives no object, the call still goes ahead with the global object instead of
        // failing.
        if (F_JS_ToObject(holder, t) == JS_DONE && JS_Kind(*holder) == VALUE_OBJECT) return holder->obj;
        return g_pGlobalObject;
    }
    return g_pGlobalObject;
}

// The object argument every Object static requires: argument 0 of kind object, else TypeError.
QNObjectBase* RequireObject(int argc, QNValue* args) {
    // The kind alone is not enough, because a value of kind object may carry a null pointer. On
    // nullptr the TypeError is already set, so callers just return.
    if (argc < 1 || JS_Kind(args[0]) != VALUE_OBJECT || !args[0].obj) {
        TypeError();
        return nullptr;
    }
    return args[0].obj;
}

void SetObject(QNValue& out, QNObjectBase* o) {
    // The old content of out is released before it is overwritten, since the assignment is a plain
    // structure copy that would otherwise drop it.
    QNValue_Free(&out);
    out = JS_ObjectValue(o);
}
} // namespace

// Stands in for global functions that must exist by name but have no implementation, such as
// decodeURI: looking the name up succeeds and calling it throws a ReferenceError.
void JS_Unimplemented(QNValue&, CInstance*, CInstance*, int, QNValue*) { JS_ThrowReferenceError("unimplemented function"); }

// ---------------------------------------------------------------------------------------------------------
// Function prototype

namespace {
// The Function prototype is itself callable; calling it accepts anything and only empties the
// result.
void FunctionPrototypeCall(QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_Free(&out); }
// Serves as both the call and the construct entry of Function. It compiles no source text and
// leaves the result as it was.
void FunctionConstructorNothing(QNValue&, CInstance*, CInstance*, int, QNValue*) {}

// A native function's text names its builtin by a number of its own, never by the builtin's address: the n-th
// builtin ever printed is n, so every function object wrapping one builtin gives the same text.
uint32_t BuiltinTextNumber(const void* builtin) {
    static std::unordered_map<const void*, uint32_t> numbers;
    if (!builtin) return 0;
    // The number is computed before the insertion, so the first builtin gets 1 and the second 2.
    // For a builtin already in the map try_emplace ignores the new number and returns the stored
    // one. The map is static, so numbers stay the same for the life of the process.
    auto found = numbers.try_emplace(builtin, (uint32_t)numbers.size() + 1);
    return found.first->second;
}

void Function_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* f = SelfObject(self);
    // The class test comes on top of the callable test, so a callable object with another class
    // name, such as the Function prototype with "[[Function]]", is refused with a TypeError.
    if (!f || !f->className || std::strcmp(f->className, "Function") != 0 || !JS_IsFunctionObject(f)) return TypeError();
    CScriptRef* r = static_cast<CScriptRef*>(f);
    char text[1024];
    // An index of 0 or more marks a script function, printed by its script name; a negative one
    // marks a native function, printed by number, for example "function 00000001() {}". snprintf
    // cuts a name that would not fit the buffer.
    if (r->scriptIndex >= 0) {
        const char* name = Script_GetName(r->scriptIndex);
        std::snprintf(text, sizeof text, "function %s() {}", name ? name : "");
    } else {
        std::snprintf(text, sizeof text, "function %08X() {}", (unsigned)BuiltinTextNumber(r->nativeCall));
    }
    QNValue_SetString(&out, text);
}

void Function_apply(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* f = SelfObject(self);
    if (!JS_IsFunctionObject(f)) return JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
    QNValue holder = QNValue_MakeUndefined();
    QNObjectBase* thisObj = ThisValue(argc, args, &holder);
    const QNValue& list = JS_Arg(argc, args, 1);
    uint32_t k = JS_Kind(list);
    // f.apply(o), f.apply(o, undefined) and f.apply(o, null) all call f without arguments. Any
    // other list that is not an object ends in the TypeError further down.
    if (argc < 2 || k == VALUE_UNDEFINED || k == VALUE_NULL) {
        JS_CallFunction(thisObj, &out, f, 0, nullptr);
    } else if (k == VALUE_OBJECT && list.obj) {
        QNValue len = QNValue_MakeUndefined();
        JS_Object_GetOwned(list.obj, &len, "length");
        // An object without a length gives an unset value, which is turned into undefined so that
        // the conversion below gets an ordinary script value.
        if (JS_IsUnset(len)) len = QNValue_MakeUndefined();
        // The length of an array-like, as the Array methods read it: a whole number modulo 2^32 (-1 is
        // 4294967295, NaN and the infinities 0). An exception of its conversion ends the call.
        QNValue n = QNValue_MakeReal(0);
        if (JS_ToUint32(&n, len) != JS_DONE) {
            QNValue_Free(&len);
            QNValue_Free(&holder);
            // If the conversion ran script code that threw, that exception is already travelling
            // and must not be replaced by this one.
            if (!JS_Unwinding) JS_ThrowTypeError("NoMessage");
            return;
        }
        double d = JS_Kind(n) == VALUE_REAL ? n.val : 0;
        // Checked before the vector is sized: a length of -1 has become 4294967295 here, and
        // without the limit it would ask for that many cells.
        if (d >= 1e6) {
            // More arguments than any call takes.
            QNValue_Free(&len);
            QNValue_Free(&holder);
            return JS_ThrowRangeError("Maximum call stack size exceeded");
        }
        int32_t count = d > 0 ? (int32_t)d : 0;
        // The cells start as undefined and are then read from the list by decimal name, "0", "1"
        // and so on, so any array-like object works, not just an Array. A gap in the list is
        // passed as undefined. The count is below 1000000, so a name has at most six digits and
        // fits the buffer.
        std::vector<QNValue> cells((size_t)count, QNValue_MakeUndefined());
        for (int32_t i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%d", i);
            JS_Object_GetOwned(list.obj, &cells[(size_t)i], name);
            if (JS_IsUnset(cells[(size_t)i])) cells[(size_t)i] = QNValue_MakeUndefined();
        }
        JS_CallFunction(thisObj, &out, f, count, cells.data());
        // The cells own the values read from the list, so they are released once the call has
        // returned.
        for (QNValue& c : cells) QNValue_Free(&c);
        QNValue_Free(&len);
    } else {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
    }
    QNValue_Free(&holder);
}

void Function_call(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* f = SelfObject(self);
    if (!JS_IsFunctionObject(f)) return JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
    QNValue holder = QNValue_MakeUndefined();
    QNObjectBase* thisObj = ThisValue(argc, args, &holder);
    // Argument 0 is the this value and the rest are handed on in place: f.call(o, 1, 2) arrives
    // with argc 3 and calls f with 2 arguments starting at args + 1. With no arguments the pointer
    // is null and the count 0.
    JS_CallFunction(thisObj, &out, f, argc > 0 ? argc - 1 : 0, argc > 0 ? args + 1 : nullptr);
    QNValue_Free(&holder);
}

// Getter and setter of the "caller" and "arguments" members of a bound function, so that reading
// or writing either one throws.
void Thrower(QNValue&, CInstance*, CInstance*, int, QNValue*) { TypeError(); }

void Function_bind(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* target = SelfObject(self);
    if (!JS_IsFunctionObject(target)) return JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
    CScriptRef* t = static_cast<CScriptRef*>(target);
    QNValue holder = QNValue_MakeUndefined();
    QNObjectBase* thisObj = ThisValue(argc, args, &holder);
    CScriptRef* f = new CScriptRef(2, VALUE_UNSET);
    JS_EnsureSlots(f, 2);
    GCContextHold hold(f);
    // The target's members are copied first; the steps that follow then adjust this copy, among
    // them "length", the two throwing accessors and the bound arguments.
    f->CopyMembers(target);
    // The bound function runs its target: the same script or builtin, with the bound self.
    f->prototype = t->prototype;
    f->className = t->className;
    SetDefaultHooks(f);
    f->scriptIndex = t->scriptIndex;
    f->code = t->code;
    f->nativeCall = t->nativeCall;
    f->hasInstance = t->hasInstance;
    f->slots[0] = t->slots ? t->slots[0] : QNValue_MakeUnset();
    QNValue thrower = JS_ObjectValue(JS_MakeNativeAccessorPair(Thrower, Thrower), 0);
    JS_DefaultDefineOwnProperty(f, "caller", &thrower, false);
    JS_DefaultDefineOwnProperty(f, "arguments", &thrower, false);
    QNValue* length = f->FindMember("length");
    int32_t l = length ? ValueToInt32(length) : 0;
    int32_t bound = argc > 0 ? argc - 1 : 0;
    // The bound arguments no longer count as parameters, and the length stops at 0: a target of
    // length 3 with one bound argument reports 2, one of length 1 with two bound arguments reports
    // 0.
    if (length) QNValue_SetReal(length, l - bound > 0 ? l - bound : 0);
    // Binding a bound function keeps what it was bound to: its self, and its arguments before the new ones (the
    // bound function runs the target's code, which would otherwise lose them).
    QNObjectBase* earlier = nullptr;
    if (JS_Kind(t->boundSelf) == VALUE_OBJECT && t->boundSelf.obj) {
        // The first binding wins: the this value given now is dropped in favour of the one the
        // target already holds. With g = f.bind(a, 1), the call g.bind(b, 2) gives a function that
        // still runs with a and gets 1, 2 as its first arguments.
        thisObj = t->boundSelf.obj;
        QNValue* held = t->members ? t->FindMember("[[BoundArgs]]") : nullptr;
        earlier = held && JS_Kind(*held) == VALUE_OBJECT ? JS_ElementStorage(held->obj) : nullptr;
    }
    f->boundSelf = JS_ObjectValue(thisObj);
    // Counts the arguments the target was already bound to. In the example above before and bound
    // are both 1, so the array gets two cells: cell 0 from the earlier list and cell 1 from
    // args[1]. args[0] is the this value, hence the i + 1 below.
    const int32_t before = earlier ? earlier->slotCount : 0;
    QNValue boundArgs = QNValue_MakeUndefined();
    JS_NewArrayObject(&boundArgs, before + bound);
    QNObjectBase* storage = JS_ElementStorage(boundArgs.obj);
    for (int32_t i = 0; i < before; ++i)
        JS_ArrayStoreSetElement(storage, (uint32_t)i, JS_IsUnset(earlier->slots[i]) ? QNValue_MakeUndefined() : earlier->slots[i]);
    for (int32_t i = 0; i < bound; ++i) JS_ArrayStoreSetElement(storage, (uint32_t)(before + i), args[i + 1]);
    // Kept as a member with no attributes. Names that begin with "[[" are skipped when own names
    // are listed, so scripts do not meet it in Object.keys or getOwnPropertyNames.
    f->AddValue("[[BoundArgs]]", &boundArgs, 0);
    SetObject(out, f);
    QNValue_Free(&holder);
}

void InitFunctionFamily() {
    // Built by hand because this is the object that function objects inherit from. It is recorded
    // in JS_Prototypes.function before the first Method call below, since those calls already
    // create function objects. Its own prototype link stays open until InitObjectFamily sets it.
    CScriptRef* proto = new CScriptRef(2, VALUE_UNSET);
    JS_EnsureSlots(proto, 2);
    proto->className = "[[Function]]";
    SetDefaultHooks(proto);
    proto->nativeCall = reinterpret_cast<void*>(&FunctionPrototypeCall);
    proto->hasInstance = JS_DefaultHasInstance;
    proto->AddReal("length", 0, 0);
    JS_Prototypes.function = proto;
    Method(proto, "toString", Function_toString, 0, W | C);
    Method(proto, "apply", Function_apply, 1, W | C);
    Method(proto, "call", Function_call, 1, W | C);
    Method(proto, "bind", Function_bind, 1, W | C);
    CScriptRef* ctor = JS_MakeBuiltinFunction(FunctionConstructorNothing, 0, false);
    ctor->nativeConstruct = reinterpret_cast<void*>(&FunctionConstructorNothing);
    // Slot 0 of a constructor holds its prototype object, and the prototype's "constructor" member
    // points back. The other families set up the same pair of links.
    ctor->slots[0] = JS_ObjectValue(proto, W | C);
    proto->AddObject("constructor", ctor, 0);
    JS_Constructors.function = ctor;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Object constructor, statics and prototype

namespace {
void Object_call(QNValue& out, CInstance* self, CInstance* other, int argc, QNValue* args) {
    uint32_t k = argc > 0 ? JS_Kind(args[0]) : VALUE_UNDEFINED;
    // Object(), Object(undefined) and Object(null) give a new empty object; other values go
    // through the conversion to an object.
    if (k == VALUE_UNDEFINED || k == VALUE_NULL) return JS_InitPlainObject(&out);
    // Only a conversion without a result raises the TypeError. When script code threw during the
    // conversion, its exception is left to travel on.
    if (JS_ToObjectForConstructor(out, self, other, argc, args) == JS_NO_RESULT) TypeError();
}

void Object_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    uint32_t k = argc > 0 ? JS_Kind(args[0]) : VALUE_UNDEFINED;
    switch (k) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL:
        // Primitives come back boxed, so new Object(5) is a wrapper object around 5.
        if (F_JS_ToObject(&out, args[0]) != JS_DONE) JS_ThrowTypeError("Could not convert argument to new Object");
        return;
    case VALUE_OBJECT:
        // An object argument is returned as itself, with no new object made around it. An object
        // value with a null pointer falls through and is treated like undefined or null, which
        // give an empty object.
        if (args[0].obj) {
            QNValue_Free(&out);
            QNValue_Copy(&out, &args[0]);
            return;
        }
        [[fallthrough]];
    default:
        JS_InitPlainObject(&out);
    }
}

void Object_getPrototypeOf(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    // An object without a prototype, for example one made by Object.create(null), answers null.
    if (o->prototype) SetObject(out, o->prototype);
    else QNValue_Reset(&out, VALUE_NULL);
}

// The property name argument as text; 2 when an exception travels, 1 (after the TypeError) when it has none.
int NameArgument(int argc, QNValue* args, int k, QNValue* name) {
    // On any result but JS_DONE an exception is already set or travelling, so the caller goes on
    // only with JS_DONE. Freeing name is left to the caller in each case.
    int r = JS_ToString(name, JS_Arg(argc, args, k));
    if (r == JS_NO_RESULT) JS_ThrowTypeError("Could not convert property name to a string");
    return r;
}

void Object_getOwnPropertyDescriptor(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    QNValue name = QNValue_MakeUnset();
    if (NameArgument(argc, args, 1, &name) == JS_DONE) {
        QNValue own;
        JS_Object_GetOwnProperty(o, &own, QNValue_GetCString(&name));
        QNValue d = QNValue_MakeUndefined();
        JS_FromPropertyDescriptor(&d, own);
        QNValue_Free(&out);
        // The descriptor object is handed over to out by structure copy, so d must not be freed
        // here.
        out = d;
    }
    QNValue_Free(&name);
}

// The own member names of an object ("[[" names skipped), enumerable ones only or all, as a new Array.
void NamesArray(QNValue& out, QNObjectBase* o, bool enumerableOnly) {
    // The names are gathered before the array is made, so that its size is known. Each one moves
    // into the vector by plain copy, and the loop then starts with a fresh undefined so that the
    // iterator does not write over a value the vector now owns.
    std::vector<QNValue> names;
    PropertyIterator it;
    it.Init(o, enumerableOnly ? 1 : 0);
    for (QNValue n = QNValue_MakeUndefined(); it.Next(&n); n = QNValue_MakeUndefined()) names.push_back(n);
    QNValue a = QNValue_MakeUndefined();
    JS_NewArrayObject(&a, (int32_t)names.size());
    QNObjectBase* storage = JS_ElementStorage(a.obj);
    for (size_t i = 0; i < names.size(); ++i) {
        JS_ArrayStoreSetElement(storage, (uint32_t)i, names[i]);
        storage->GetSlot((int32_t)i)->flags = 7;
        // The array store keeps a value of its own, so the collected name is released after it has
        // been stored.
        QNValue_Free(&names[i]);
    }
    QNValue_Free(&out);
    out = a;
}

void Object_getOwnPropertyNames(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (QNObjectBase* o = RequireObject(argc, args)) NamesArray(out, o, false);
}
void Object_keys(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (QNObjectBase* o = RequireObject(argc, args)) NamesArray(out, o, true);
}

// false when it threw (or an exception of a getter travels on).
bool DefineProperties(QNObjectBase* o, const QNValue& properties) {
    QNValue props = QNValue_MakeUndefined();
    if (JS_ToObjectIfObject(&props, properties) != JS_DONE) {
        TypeError();
        return false;
    }
    struct Pair {
        QNValue name, desc;
    };
    // Works in two passes: every descriptor is read and converted before the first one is defined,
    // so a getter that throws or a malformed descriptor leaves the object untouched. A refusal in
    // the second pass does not undo the members defined before it.
    std::vector<Pair> list;
    // The list owns its names and descriptors; each way out after it has been filled has to run
    // this once.
    auto release = [&] {
        for (Pair& p : list) {
            QNValue_Free(&p.name);
            QNValue_Free(&p.desc);
        }
    };
    PropertyIterator it;
    it.InitEnumerable(props.obj);
    for (QNValue n = QNValue_MakeUndefined(); it.Next(&n); n = QNValue_MakeUndefined()) {
        QNValue v = QNValue_MakeUndefined();
        JS_Object_GetOwned(props.obj, &v, QNValue_GetCString(&n));
        if (JS_Unwinding) { // a getter threw: its exception travels on, nothing is defined
            QNValue_Free(&n);
            QNValue_Free(&v);
            release();
            return false;
        }
        // A name that no longer yields a value is passed over instead of being defined as
        // undefined.
        if (JS_IsUnset(v)) {
            QNValue_Free(&n);
            continue;
        }
        QNValue d;
        if (JS_ToPropertyDescriptor(&d, v) != 0) {
            QNValue_Free(&n);
            QNValue_Free(&v);
            release();
            TypeError();
            return false;
        }
        QNValue held = QNValue_MakeUndefined();
        // The copy is taken while v is still alive, because v is freed at the end of the round and
        // the descriptor is used only in the second pass.
        QNValue_Copy(&held, &d);
        // n moves into the list here and is therefore not freed in this round; release does it
        // later.
        list.push_back(Pair{n, held});
        QNValue_Free(&v);
    }
    for (Pair& p : list)
        if (JS_Object_DefineOwnPropertyV(o, &p.name, &p.desc, true) == 2) {
            release();
            TypeError();
            return false;
        }
    release();
    return true;
}

void Object_defineProperty(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    QNValue name = QNValue_MakeUnset();
    int r = JS_ToString(&name, JS_Arg(argc, args, 1));
    if (r == JS_THROWN) return;
    // Not initialised: it is filled by the descriptor conversion in the condition below. The order
    // of the || terms matters, since the definition may read d only after that conversion has
    // succeeded.
    QNValue d;
    if (r == JS_NO_RESULT || JS_ToPropertyDescriptor(&d, JS_Arg(argc, args, 2)) != 0 ||
        JS_Object_DefineOwnPropertyV(o, &name, &d, true) == 2) {
        QNValue_Free(&name);
        return TypeError();
    }
    QNValue_Free(&name);
    // The result is the object that was passed in, so calls can be chained.
    SetObject(out, o);
}

void Object_defineProperties(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    if (DefineProperties(o, JS_Arg(argc, args, 1))) SetObject(out, o);
}

void Object_create(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    uint32_t k = argc > 0 ? JS_Kind(args[0]) : VALUE_UNSET;
    // null is a valid prototype, while a missing argument, undefined or a primitive is a
    // TypeError.
    if (argc < 1 || (k != VALUE_OBJECT && k != VALUE_NULL)) return TypeError();
    QNValue made = QNValue_MakeUndefined();
    JS_InitPlainObject(&made);
    // The new object starts out as a plain one and then has its prototype replaced; null leaves it
    // without any, so it inherits no toString or other method.
    made.obj->prototype = (k == VALUE_OBJECT) ? args[0].obj : nullptr;
    // The second argument works as in defineProperties. If that fails, the half-made object is
    // dropped and out stays untouched, with the exception already set.
    if (argc > 1 && !DefineProperties(made.obj, args[1])) return QNValue_Free(&made);
    QNValue_Free(&out);
    out = made;
}

// The element cell an index name stands for on an Array or Arguments object, or null.
QNValue* ElementCellOf(QNObjectBase* o, const char* name) {
    if (!JS_IsClass(o, "Array") && !JS_IsClass(o, "Arguments")) return nullptr;
    QNObjectBase* elements = JS_ElementStorage(o);
    if (!elements || !name || !*name) return nullptr;
    int64_t index = 0;
    for (const char* p = name; *p; ++p) {
        // Testing the index before each further digit keeps it small, so the multiplication cannot
        // overflow however long the name is. With 20 elements "12" goes 0, 1, 12 and finds cell
        // 12, "20" ends at 20 and fails the last test, and "250" is refused at its third digit
        // because 25 is already too large. A name like "length" fails at its first character.
        if (*p < '0' || *p > '9' || index >= elements->slotCount) return nullptr;
        index = index * 10 + (*p - '0');
    }
    return index < elements->slotCount ? elements->GetSlot((int32_t)index) : nullptr;
}

// seal and freeze: every own member loses its configurable bit (and, freezing, its writable bit).
void SealOrFreeze(QNValue& out, int argc, QNValue* args, uint32_t clear) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    PropertyIterator it;
    // Lists all own names, not just the enumerable ones, because hidden members have to lose their
    // attributes too.
    it.Init(o, 0);
    for (QNValue n = QNValue_MakeUndefined(); it.Next(&n); n = QNValue_MakeUndefined()) {
        // An element keeps its attributes in its own cell: they change there (a definition by name would add a
        // second, named member beside the element).
        if (QNValue* element = ElementCellOf(o, QNValue_GetCString(&n))) {
            element->flags = (element->flags & ~clear) | PROPERTY_FIXED;
            QNValue_Free(&n);
            continue;
        }
        QNValue member;
        // A named member is read as a descriptor, loses the bits in clear, and is defined again
        // under the same name. Its value and its other attributes are carried over that way.
        JS_Object_GetOwnProperty(o, &member, QNValue_GetCString(&n));
        member.flags &= ~clear;
        int r = JS_DefaultDefineOwnProperty(o, QNValue_GetCString(&n), &member, true);
        QNValue_Free(&n);
        // Leaves at once: members handled so far keep their reduced attributes, and the object
        // stays extensible because the flag is cleared only after the loop.
        if (r == 2) return TypeError();
    }
    o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    SetObject(out, o);
}
void Object_seal(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) { SealOrFreeze(out, argc, args, C); }
// Freezing clears the writable bit as well, which is the only difference from sealing.
void Object_freeze(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) { SealOrFreeze(out, argc, args, C | W); }

void Object_preventExtensions(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    // Only stops new members from being added; the existing ones keep their attributes and can
    // still be changed or deleted as those allow.
    o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    SetObject(out, o);
}

void SealedOrFrozen(QNValue& out, int argc, QNValue* args, bool frozen) {
    QNObjectBase* o = RequireObject(argc, args);
    if (!o) return;
    PropertyIterator it;
    it.InitEnumerable(o);
    for (QNValue n = QNValue_MakeUndefined(); it.Next(&n); n = QNValue_MakeUndefined()) {
        QNValue member;
        JS_Object_GetOwnProperty(o, &member, QNValue_GetCString(&n));
        QNValue_Free(&n);
        // One configurable member settles the answer. For frozen a writable member does too,
        // except an accessor pair, which has no value of its own to write.
        bool fails = (member.flags & C) || (frozen && !JS_IsAccessorPair(member) && (member.flags & W));
        if (fails) return QNValue_SetBool(&out, false);
    }
    // Passing the member test is not enough, the object must also refuse new members. An empty
    // object is thus neither sealed nor frozen until preventExtensions is called on it, and both
    // afterwards.
    QNValue_SetBool(&out, !o->IsExtensible());
}
void Object_isSealed(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) { SealedOrFrozen(out, argc, args, false); }
void Object_isFrozen(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) { SealedOrFrozen(out, argc, args, true); }
void Object_isExtensible(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (QNObjectBase* o = RequireObject(argc, args)) QNValue_SetBool(&out, o->IsExtensible());
}

// The prototype's methods
void ObjectProto_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfObject(self);
    // The text comes from the class name, for example "[object Array]" for an Array; without a
    // class name it is "[object ]".
    std::string text = std::string("[object ") + (o && o->className ? o->className : "") + "]";
    QNValue_SetString(&out, text.c_str());
}

void ObjectProto_toLocaleString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfObject(self);
    QNValue m;
    // The method is looked up on the object, so an overriding toString is the one that runs.
    // Without an object the value stays unset, fails the callable test and ends in the TypeError.
    if (o) JS_Object_GetProperty(o, &m, "toString");
    else m = QNValue_MakeUnset();
    if (!JS_IsCallable(m)) return TypeError();
    JS_CallFunction(o, &out, m.obj, 0, nullptr);
}

void ObjectProto_valueOf(QNValue& out, CInstance* self, CInstance*, int, QNValue*) { SetObject(out, SelfObject(self)); }

// The own cell a name argument finds through the first GetOwnProperty hook of the chain; false when the name
// cannot be made (an exception is then set or travelling).
bool OwnByArgument(QNObjectBase* o, int argc, QNValue* args, QNValue* cell) {
    *cell = QNValue_MakeUnset();
    QNValue name = QNValue_MakeUnset();
    int r = JS_ToString(&name, JS_Arg(argc, args, 0));
    if (r == JS_NO_RESULT) TypeError();
    if (r != JS_DONE) {
        QNValue_Free(&name);
        return false;
    }
    // cell was set to unset at the start, and it stays so when there is no object; hasOwnProperty
    // and propertyIsEnumerable read that as "no such member".
    if (o) JS_Object_GetOwnProperty(o, cell, QNValue_GetCString(&name));
    QNValue_Free(&name);
    return true;
}

void ObjectProto_hasOwnProperty(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNValue cell;
    // When the name could not be made, out is left alone, since an exception is on its way.
    if (OwnByArgument(SelfObject(self), argc, args, &cell)) QNValue_SetBool(&out, !JS_IsUnset(cell));
}

void ObjectProto_isPrototypeOf(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    const QNValue& v = JS_Arg(argc, args, 0);
    if (JS_Kind(v) != VALUE_OBJECT || !v.obj) return QNValue_SetReal(&out, 0);
    QNObjectBase* me = SelfObject(self);
    int n = 0;
    // The walk starts at the argument's prototype, so an object is not counted as its own
    // prototype. The step limit ends the walk even if the prototype links should form a ring.
    for (QNObjectBase* p = v.obj->prototype; p && n < 100000; p = p->prototype, ++n)
        if (p == me) return QNValue_SetBool(&out, true);
    QNValue_SetBool(&out, false);
}

void ObjectProto_propertyIsEnumerable(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNValue cell;
    if (!OwnByArgument(SelfObject(self), argc, args, &cell)) return;
    bool enumerable = !JS_IsUnset(cell) && JS_Kind(cell) != VALUE_UNDEFINED && (cell.flags & E);
    QNValue_SetReal(&out, enumerable ? 1 : 0);
}

void InitObjectFamily() {
    // Allocated directly because this is the object plain objects inherit from, so it has to be
    // recorded in JS_Prototypes.object before any of them is made.
    QNObjectBase* proto = JS_AllocObject(g_DefaultObjectSlotCount, VALUE_UNSET, false);
    proto->className = "[[Object]]";
    SetDefaultHooks(proto);
    JS_Prototypes.object = proto;
    // Closes the link left open in InitFunctionFamily, which is why that family must be set up
    // first; until this line functions do not reach the Object prototype's methods.
    JS_Prototypes.function->prototype = proto;
    Method(proto, "toString", ObjectProto_toString, 0, W | C);
    Method(proto, "toLocaleString", ObjectProto_toLocaleString, 0, W | C);
    Method(proto, "valueOf", ObjectProto_valueOf, 0, W | C);
    Method(proto, "hasOwnProperty", ObjectProto_hasOwnProperty, 0, W | C);
    Method(proto, "isPrototypeOf", ObjectProto_isPrototypeOf, 0, W | C);
    Method(proto, "propertyIsEnumerable", ObjectProto_propertyIsEnumerable, 0, W | C);
    // The functions made before the Object prototype existed inherit from it through the Function prototype.
    CScriptRef* ctor = Constructor(Object_call, Object_construct, 1, proto, W | C, W | C);
    struct Static {
        const char* name;
        TJSBuiltin f;
        int32_t length;
    } statics[] = {
        {"getPrototypeOf", Object_getPrototypeOf, 1},
        {"getOwnPropertyDescriptor", Object_getOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", Object_getOwnPropertyNames, 1},
        {"create", Object_create, 2},
        {"defineProperty", Object_defineProperty, 3},
        {"defineProperties", Object_defineProperties, 2},
        {"seal", Object_seal, 1},
        {"freeze", Object_freeze, 1},
        {"preventExtensions", Object_preventExtensions, 1},
        {"isSealed", Object_isSealed, 1},
        {"isFrozen", Object_isFrozen, 1},
        {"isExtensible", Object_isExtensible, 1},
        {"keys", Object_keys, 1},
    };
    // The statics go on the constructor, not on the prototype: scripts reach them as
    // Object.keys(o), not as o.keys().
    for (const Static& s : statics) Method(ctor, s.name, s.f, s.length, W | C);
    JS_Constructors.object = ctor;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Boolean and the Error types

QNObjectBase* JS_NewBooleanObject(bool b) {
    QNObjectBase* o = JS_NewPrimitiveWrapper("Boolean", JS_Prototypes.boolean, JS_BoolValue(b));
    GCContextHold hold(o);
    JS_EnsureSlots(o, 1);
    // Slot 0 gets a fresh plain object whose "constructor" member points back to the new Boolean
    // object, so the two refer to each other.
    QNObjectBase* c = JS_NewPlainObject();
    c->AddObject("constructor", o, W | C);
    o->slots[0] = JS_ObjectValue(c, W | C);
    return o;
}

namespace {
void Boolean_call(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    // Called without "new", Boolean converts to a primitive; Boolean() without an argument is
    // false. The construct entry applies the same conversion and wraps the result in an object.
    QNValue_SetBool(&out, argc > 0 && JS_ToBoolean(args[0]));
}
void Boolean_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    SetObject(out, JS_NewBooleanObject(argc > 0 && JS_ToBoolean(args[0])));
}


void BooleanProto_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfObject(self);
    if (!JS_IsClass(o, "Boolean")) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
    QNValue* p = o->FindMember("[[PrimitiveValue]]");
    // A Boolean object that has no stored primitive value gives "unknown-bool" instead of an
    // exception.
    const char* text = (!p || JS_IsUnset(*p)) ? "unknown-bool" : p->v64 != 0 ? "true" : "false";
    QNValue_SetString(&out, text);
}

void BooleanProto_valueOf(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfObject(self);
    if (!JS_IsClass(o, "Boolean")) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    QNValue* p = o->FindMember("[[PrimitiveValue]]");
    // Without a stored primitive value nothing is written and out keeps what it held.
    if (p && !JS_IsUnset(*p)) QNValue_SetBool(&out, p->v64 != 0);
}

void ErrorProto_toString(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* o = SelfObject(self);
    if (!JS_IsClass(o, "Error")) return TypeError();
    std::string parts[2];
    const char* fields[2] = {"name", "message"};
    for (int k = 0; k < 2; ++k) {
        QNValue v = QNValue_MakeUndefined(), t = QNValue_MakeUnset();
        JS_Object_GetOwned(o, &v, fields[k]);
        if (JS_IsUnset(v)) v = QNValue_MakeUndefined();
        // A field that converts to no text leaves its part empty, while an exception from the
        // conversion ends the method, after both values have been freed.
        int r = JS_ToString(&t, v);
        if (r == JS_DONE) {
            const char* s = QNValue_GetCString(&t);
            parts[k] = s ? s : "";
        }
        QNValue_Free(&v);
        QNValue_Free(&t);
        if (r == JS_THROWN) return;
    }
    // The separator appears only when both parts have text: "TypeError" and "bad" give "TypeError:
    // bad", an empty message gives just the name, and an empty name just the message.
    std::string text = parts[0].empty() ? parts[1] : parts[1].empty() ? parts[0] : parts[0] + ": " + parts[1];
    QNValue_SetString(&out, text.c_str());
}

void InitBooleanFamily() {
    QNObjectBase* proto = JS_NewPlainObject();
    proto->className = "Boolean";
    // The prototype is itself of class "Boolean" and holds false, so the methods below also work
    // when called on Boolean.prototype.
    proto->AddBool("[[PrimitiveValue]]", false, 0);
    Method(proto, "toString", BooleanProto_toString, 0, 0);
    Method(proto, "valueOf", BooleanProto_valueOf, 0, 0);
    JS_Prototypes.boolean = proto;
    CScriptRef* ctor = JS_MakeBuiltinFunction(Boolean_call, 0, false);
    ctor->nativeConstruct = reinterpret_cast<void*>(&Boolean_construct);
    ctor->slots[0] = JS_ObjectValue(proto, W | C);
    proto->AddObject("constructor", ctor, 0);
    JS_Constructors.boolean = ctor;
}

void InitErrorTypes() {
    for (int t = 0; t < 7; ++t) {
        QNObjectBase* proto = JS_NewPlainObject();
        // Type 0 is the base: it inherits from the Object prototype and the other six from it. It
        // therefore has to be made first, and the loop must run upwards from 0.
        proto->prototype = t == 0 ? JS_Prototypes.object : JS_Prototypes.error[0];
        proto->className = "[[Error]]";
        proto->AddString("name", JS_ErrorTypeNames[t], W | C);
        proto->AddString("message", "", W | C);
        Method(proto, "toString", ErrorProto_toString, 0, W | C);
        JS_Prototypes.error[t] = proto;
        CScriptRef* ctor = JS_MakeBuiltinFunction(JS_ErrorConstructors[t], 0, false);
        // The same function serves as call and construct entry, so an error type gives the same
        // result with or without "new".
        ctor->nativeConstruct = reinterpret_cast<void*>(JS_ErrorConstructors[t]);
        ctor->slots[0] = JS_ObjectValue(proto, W | C);
        proto->AddObject("constructor", ctor, 0);
        JS_Constructors.error[t] = ctor;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// parseInt, the global object and the kx object

void JS_ParseInt(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    // Without an argument there is no text to read, and the answer is NaN.
    if (argc < 1) return QNValue_SetReal(&out, JS_NaN());
    QNValue text = QNValue_MakeUnset();
    int r = JS_ToString(&text, args[0]);
    if (r == JS_THROWN) return;
    if (r == JS_NO_RESULT) return JS_ThrowTypeError("parseInt expects a string as the first argument");
    const char* p = QNValue_GetCString(&text);
    p = p ? p : "";
    while (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == ' ') ++p;
    int32_t sign = 1;
    // The sign is noted first and its character skipped in the next step, so that a "0x" prefix is
    // also recognised after a sign: "-0x1F" gives -31.
    if (*p == '-') sign = -1;
    if (*p == '-' || *p == '+') ++p;
    QNValue rv = QNValue_MakeReal(0);
    JS_ToInt32(&rv, JS_Arg(argc, args, 1));
    int32_t radix = (int32_t)rv.val;
    double result = JS_NaN();
    // Looked at after blanks and sign. It matters only for radix 16 and for a missing or zero
    // radix; with radix 10 "0x1F" reads the digit 0, stops at the x and gives 0.
    bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix != 0) {
        // -1 marks a radix outside 2 to 36; the digit loop is then skipped and the result stays
        // NaN.
        if (radix < 2 || radix > 36) radix = -1;
        else if (radix == 16 && hex) p += 2;
    } else {
        // Radix 0 means that the text decides: "0x1F" is read with 16 and gives 31, anything else
        // with 10, so that "010" gives 10 and not 8.
        radix = 10;
        if (hex) {
            radix = 16;
            p += 2;
        }
    }
    // At least one digit is required, otherwise the result stays NaN, as for "abc" or a bare "0x".
    // Reading stops at the first character that is no digit of the radix and ignores the rest:
    // "12px" goes 1, then 1 * 10 + 2 = 12.
    if (radix > 0 && JS_IsRadixDigit((unsigned char)*p, radix)) {
        uint32_t n = 0;
        while (JS_IsRadixDigit((unsigned char)*p, radix))
            n = n * (uint32_t)radix + (uint32_t)JS_RadixDigitIndex((unsigned char)*p++, radix);
        result = (double)sign * (double)(int32_t)n;
    }
    QNValue_Free(&text);
    QNValue_SetReal(&out, result);
}

void JS_InitStandardLibrary() {
    // The order matters: the Function prototype must exist before the first method is made, and
    // the Object prototype before the families whose prototypes are plain objects.
    InitFunctionFamily();
    InitObjectFamily();
    JS_InitArrayFamily();
    JS_InitStringPrototype();
    InitBooleanFamily();
    InitErrorTypes();
    JS_InitNumberPrototype();
    JS_InitDatePrototype();
    JS_InitRegExpPrototype();
}

void JS_InitGlobalMembers(QNObjectBase* g) {
    GCContextHold hold(g);
    g->prototype = JS_Prototypes.object;
    g->className = "Object";
    SetDefaultHooks(g);
    // The null tests here and below leave out a constructor that has not been set up, instead of
    // adding a member without an object.
    if (JS_Constructors.function) g->AddObject("Function", JS_Constructors.function, 0);
    // Asking for argument 0 of an empty argument list yields the shared undefined value, which is
    // stored under its name. Like NaN and Infinity it gets no attributes, so it is not writable.
    g->AddValue("undefined", &JS_Arg(0, nullptr, 0), 0);
    g->AddReal("NaN", JS_NaN(), 0);
    g->AddReal("Infinity", HUGE_VAL, 0);
    struct Global {
        const char* name;
        TJSBuiltin f;
    } functions[] = {
        {"isNaN", JS_IsNaN},          {"isFinite", JS_IsFinite},       {"parseInt", JS_ParseInt},
        {"parseFloat", JS_ParseFloat}, {"decodeURI", JS_Unimplemented}, {"decodeURIComponent", JS_Unimplemented},
        {"encodeURI", JS_Unimplemented}, {"encodeURIComponent", JS_Unimplemented},
    };
    for (const Global& f : functions) Method(g, f.name, f.f, 0, W | C);
    QNObjectBase* kx = JS_NewPlainObject();
    // Push and the Pop after the three loops have to stay paired; an early return between them
    // would leave kx on the stack.
    GCContextStack_Push(kx);
    for (int i = 0, n = Code_Function_Count(); i < n; ++i) {
        const BuiltinFunctionEntry* e = Code_Function_Entry(i);
        // Entries without a name are skipped. The cast relies on the engine's functions having the
        // same signature as the builtins in this library. E alone makes them enumerable but
        // neither writable nor configurable.
        if (e && e->name[0]) Method(kx, e->name, reinterpret_cast<TJSBuiltin>(e->f), e->argc, E);
    }
    for (int i = 0, n = Code_Constant_Count(); i < n; ++i) {
        const char* name = Code_Constant_Name(i);
        // "global" is left out here because it is added further down as a member of the global
        // object itself.
        if (!name || std::strcmp(name, "global") == 0) continue;
        if (const QNValue* v = Code_Constant_Find(name)) kx->AddValue(name, v, E);
    }
    for (int32_t id = 0, n = BuiltinVariable_Count(); id < n; ++id) {
        const BuiltinVariableEntry* v = BuiltinVariable_Get(id);
        // Built-in variables are added as getter and setter pairs, not as values, so that each
        // access goes through the engine's own functions and sees the current state. Constants
        // above are stored as values.
        if (v && v->name && JS_IsGlobalBuiltinVariable(v->name))
            kx->AddObject(v->name, JS_MakeAccessorPair(reinterpret_cast<void*>(v->getter), reinterpret_cast<void*>(v->setter)), E);
    }
    GCContextStack_Pop();
    g->AddObject("kx", kx, E);
    // The global object is a member of itself, so global.global is the same object again.
    g->AddObject("global", g, E);
    // The scope link leads from the global object to kx and ends there, kx having none of its own.
    g->scopeLink = kx;
    kx->scopeLink = nullptr;
    if (JS_Constructors.object) g->AddObject("Object", JS_Constructors.object, 0);
    if (JS_Constructors.array) g->AddObject("Array", JS_Constructors.array, 0);
    if (JS_Constructors.string) g->AddObject("String", JS_Constructors.string, 0);
    JS_InitMath(g);
    if (JS_Constructors.boolean) g->AddObject("Boolean", JS_Constructors.boolean, 0);
    // Uses the same seven indexes as InitErrorTypes, so each constructor is published under the
    // name its prototype carries.
    for (int t = 0; t < 7; ++t)
        if (JS_Constructors.error[t]) g->AddObject(JS_ErrorTypeNames[t], JS_Constructors.error[t], 0);
    if (JS_Constructors.number) g->AddObject("Number", JS_Constructors.number, 0);
    if (JS_Constructors.date) g->AddObject("Date", JS_Constructors.date, 0);
    if (JS_Constructors.regexp) g->AddObject("RegExp", JS_Constructors.regexp, 0);
    JS_InitJSON(g);
}
