// Array objects: their element storage with its growth rule, the numeric names, the "length" accessor, the
// "Array" constructor, array literals and isArray.
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "Platform/MemoryManager.h"
#include <cmath>
#include <cstring>

namespace {
// Array objects here keep their elements in a separate storage object in slots[1]; its
// slotCapacity is the number of allocated cells and its slotCount is the script's "length". Writes
// to numeric names go through JS_ArraySetIndexed to JS_ArrayStoreSetElement, which grows the cells
// by Reallocate, while other names become ordinary members. New arrays take their prototype from
// JS_Prototypes.array, so JS_InitArrayFamily has to run before scripts make arrays.
constexpr uint32_t C = PROPERTY_CONFIGURABLE, W = PROPERTY_WRITABLE;

// The test is by class name text, so the prototype object, named "[[Array]]", does not count as an
// Array.
bool IsArray(const QNObjectBase* o) { return o && o->className && std::strcmp(o->className, "Array") == 0; }

// A name of decimal digits only (the empty name counts as 0); its value, capped above 2^32.
bool NumericName(const char* name, double* index) {
    double v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Accumulation stops at 1e10 but the digit check goes on: a very long name stays a finite
        // number above 2^32, which JS_ArraySetIndexed then refuses.
        if (v < 1e10) v = v * 10 + (*p - '0');
    }
    *index = v;
    return true;
}

// Resizes the storage's cell array to exactly n cells; new cells take the given kind. False when it cannot grow.
bool Reallocate(QNObjectBase* s, int64_t n, uint32_t newKind) {
    if (n < 0 || n > kJSMaxArrayCells) return false;
    int32_t old = s->slotCapacity;
    QNValue* cells = n == 0 ? nullptr
                            : static_cast<QNValue*>(MemoryManager::Realloc(s->slots, sizeof(QNValue) * (size_t)n, __FILE__, __LINE__));
    if (n > 0 && !cells) return false;
    if (n == 0) MemoryManager::Free(s->slots);
    s->slots = cells;
    // Starts at the old capacity, so a shrink fills nothing and a growth leaves existing elements
    // alone.
    for (int64_t i = old; i < n; ++i) s->slots[i] = QNValue_MakeCleared(newKind);
    s->slotCapacity = (int32_t)n;
    return true;
}

// One getter serves all arrays, so the storage is found from the receiver; a receiver that is not
// an Array reads as 0.
void LengthGetter(QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
    QNObjectBase* a = JS_Self(self);
    QNObjectBase* s = IsArray(a) ? JS_ElementStorage(a) : nullptr;
    QNValue_SetReal(&out, s ? s->slotCount : 0);
}

void LengthSetter(QNValue&, CInstance* self, CInstance*, int argc, QNValue* args) {
    QNObjectBase* a = JS_Self(self);
    QNObjectBase* s = IsArray(a) ? JS_ElementStorage(a) : nullptr;
    if (!s) return;
    QNValue n32 = QNValue_MakeReal(0);
    JS_ToUint32(&n32, JS_Arg(argc, args, 0));
    int64_t n = (int64_t)n32.val;
    int32_t c = s->slotCapacity;
    if (n < c) {
        // Values are released before Reallocate drops their cells, since afterwards they could no
        // longer be reached.
        for (int64_t i = n; i < s->slotCount; ++i) QNValue_Free(&s->slots[i]);
        s->slotCount = (int32_t)n;
        Reallocate(s, n, VALUE_UNSET);
    } else if (n > c) {
        // slotCount is still unchanged here, so a refused growth keeps the old length.
        if (!Reallocate(s, n, VALUE_UNDEFINED)) return JS_ThrowRangeError("Unable to resize array");
        // Reallocate made only the cells from c on undefined; spare cells below c may still be
        // unset. With count 3, capacity 8 and a new length of 10, it fills 8 and 9 and this loop
        // fills 3 to 7.
        for (int64_t i = s->slotCount; i < c; ++i)
            if (JS_IsUnset(s->slots[i])) s->slots[i] = QNValue_MakeUndefined();
        s->slotCount = (int32_t)n;
    } else {
        s->slotCount = (int32_t)n;
    }
}

void Array_construct(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc == 1) {
        const QNValue& v = args[0];
        uint32_t k = JS_Kind(v);
        // -1 marks an argument that is not a number; such an argument becomes the only element
        // instead of a length.
        double len = -1;
        if (k == VALUE_REAL) {
            len = v.val;
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // along with -1 and 2.5.
            if (!(len >= 0 && len <= 4294967295.0 && std::floor(len) == len)) return JS_ThrowRangeError("NoMessage");
        } else if (k == VALUE_INT32 || k == VALUE_INT64) {
            int64_t n = k == VALUE_INT32 ? v.v32 : v.v64;
            if (n < 0 || n >= 4294967296ll) return JS_ThrowRangeError("NoMessage");
            len = (double)n;
        }
        if (len >= 0) {
            if (len > kJSMaxArrayCells) return JS_ThrowRangeError("Unable to resize array");
            JS_NewArrayObject(&out, (int32_t)len);
            QNObjectBase* s = JS_ElementStorage(out.obj);
            // The cells are set to undefined rather than left unset, so they read as present
            // elements.
            for (int32_t i = 0; i < (int32_t)len; ++i) s->slots[i] = QNValue_MakeUndefined();
            s->slotCount = (int32_t)len;
            return;
        }
        JS_NewArrayObject(&out, 1);
        QNObjectBase* s = JS_ElementStorage(out.obj);
        GCContextHold hold(s);
        QNValue_Copy(&s->slots[0], &v);
        s->slots[0].flags = C | W; // a written element's attributes, not the argument's
        s->slotCount = 1;
        return;
    }
    JS_NewArrayObject(&out, argc);
    QNObjectBase* s = JS_ElementStorage(out.obj);
    GCContextHold hold(s);
    for (int i = 0; i < argc; ++i) {
        QNValue_Copy(&s->slots[i], &args[i]);
        s->slots[i].flags = C | W;
    }
    s->slotCount = argc;
}

void Array_isArray(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetBool(&out, argc > 0 && JS_Kind(args[0]) == VALUE_OBJECT && IsArray(args[0].obj));
}
} // namespace

void JS_NewArrayObject(QNValue* out, int32_t capacity) {
    JS_InitPlainObject(out);
    QNObjectBase* a = out->obj;
    GCContextHold hold(a);
    a->prototype = JS_Prototypes.array;
    a->className = "Array";
    a->getOwnProperty = JS_ArrayGetOwnProperty;
    a->defineHook = JS_ArrayDefineOwnProperty;
    a->deleteHook = JS_DefaultDelete;
    // Slot 0 takes the object that carries "constructor", slot 1 the element storage.
    JS_EnsureSlots(a, 2);
    QNObjectBase* storage = JS_NewElementStorage(capacity < 0 ? 0 : capacity, VALUE_UNSET);
    // Capacity is only room: callers fill the cells first and then set the count themselves.
    storage->slotCount = 0;
    a->slots[1] = JS_ObjectValue(storage);
    QNObjectBase* c = JS_NewPlainObject();
    a->slots[0] = JS_ObjectValue(c);
    c->AddObject("constructor", a, W | C);
    // Remembers the pair made last; when JS_Prototypes.arrayLength no longer matches it, a new
    // pair is made and stored in both places.
    static QNObjectBase* lengthPair = nullptr;
    // One pair serves every array: it is a root of the runtime while it is the current one.
    if (!lengthPair || lengthPair != JS_Prototypes.arrayLength) {
        JS_Prototypes.arrayLength = JS_MakeNativeAccessorPair(LengthGetter, LengthSetter);
        lengthPair = JS_Prototypes.arrayLength;
    }
    QNValue pair = JS_ObjectValue(lengthPair, W | C);
    JS_DefaultDefineOwnProperty(a, "length", &pair, false);
}

bool JS_ArrayStoreSetElement(QNObjectBase* s, uint32_t index, const QNValue& value) {
    GCContextHold hold(s);
    if ((int64_t)index >= s->slotCapacity) {
        int64_t grown = (int64_t)s->slotCapacity * 3 / 2;
        // With capacity 8, index 8 grows the cells to 12, while index 20 passes that and gets
        // exactly 21.
        int64_t n = grown > (int64_t)index ? grown : (int64_t)index + 1;
        // Growth by half stops at the cell bound: an element just below it still finds its cell.
        if (n > kJSMaxArrayCells && (int64_t)index < kJSMaxArrayCells) n = kJSMaxArrayCells;
        // An index at or past the bound gives n above it, which Reallocate refuses, and this
        // becomes the RangeError.
        if (!Reallocate(s, n, VALUE_UNSET)) {
            JS_ThrowRangeError("Unable to resize array");
            return false;
        }
    }
    if ((int64_t)index >= s->slotCount) {
        // Writing index 5 when the count is 2 turns the unset cells 2 to 4 into undefined, so the
        // gap does not read as absent.
        for (int64_t i = s->slotCount; i < (int64_t)index; ++i)
            if (JS_IsUnset(s->slots[i])) s->slots[i] = QNValue_MakeUndefined();
        s->slotCount = (int32_t)index + 1;
    }
    // The copy is taken before the old value is released, because value may refer to the very cell
    // being replaced.
    QNValue copy = QNValue_MakeUndefined();
    QNValue_Copy(&copy, &value);
    // A sealed element takes the new value and stays sealed.
    const uint32_t old = s->slots[index].flags;
    // An unset cell holds no element, so its flags must not count as a seal.
    const bool fixed = !JS_IsUnset(s->slots[index]) && (old & PROPERTY_FIXED);
    QNValue_Free(&s->slots[index]);
    s->slots[index] = copy;
    s->slots[index].flags = fixed ? old : C | W;
    return true;
}

bool JS_ArraySetIndexed(const QNValue& target, const QNValue& key, const QNValue& value) {
    if (JS_Kind(target) != VALUE_OBJECT || !IsArray(target.obj)) return false;
    // The largest index is 2^32 - 2, one below the largest length; the negated comparison also
    // turns NaN away.
    if (JS_Kind(key) != VALUE_REAL || !(key.val >= 0) || std::floor(key.val) != key.val || key.val > 4294967294.0)
        return false;
    QNObjectBase* s = JS_ElementStorage(target.obj);
    return s && JS_ArrayStoreSetElement(s, (uint32_t)key.val, value);
}

void JS_ArrayPut(QNObjectBase* array, const QNValue& value, const char* name) {
    double index;
    if (NumericName(name, &index)) {
        JS_ArraySetIndexed(JS_ObjectValue(array), QNValue_MakeReal(index), value);
        return;
    }
    // The nearest hook on the prototype chain defines the name, but on the array itself, not on
    // the object that owns the hook.
    for (QNObjectBase* o = array; o; o = o->prototype)
        if (o->defineHook) {
            o->defineHook(array, name, &value, false);
            return;
        }
    JS_DefaultDefineOwnProperty(array, name, &value, false);
}

int JS_ArrayDefineOwnProperty(QNObjectBase* obj, const char* name, const QNValue* desc, bool throwFlag) {
    double index;
    if (name && NumericName(name, &index)) {
        // Only the value of desc is used; the element's attributes are decided by
        // JS_ArrayStoreSetElement.
        JS_ArraySetIndexed(JS_ObjectValue(obj), QNValue_MakeReal(index), *desc);
        return 1;
    }
    return JS_DefaultDefineOwnProperty(obj, name, desc, throwFlag);
}

// @@NewArray@@: an array literal (capacity at least 8, elements with attributes 7).
void JS_NewArray(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    // The minimum of 8 lets a short literal take more elements before its first reallocation.
    JS_NewArrayObject(&out, argc > 8 ? argc : 8);
    QNObjectBase* s = JS_ElementStorage(out.obj);
    GCContextHold hold(s);
    for (int i = 0; i < argc; ++i) {
        QNValue_Copy(&s->slots[i], &args[i]);
        s->slots[i].flags = 7;
    }
    s->slotCount = argc;
}

void JS_InitArrayFamily() {
    QNObjectBase* proto = JS_NewPlainObject();
    proto->className = "[[Array]]";
    JS_Prototypes.array = proto;
    JS_InitArrayPrototypeMethods(proto);
    GCContextHold hold(proto);
    CScriptRef* ctor = JS_MakeBuiltinFunction(Array_construct, 0, false);
    // The same native serves as function and as constructor; it ignores its receiver and makes a
    // new array either way.
    ctor->nativeConstruct = reinterpret_cast<void*>(&Array_construct);
    // The constructor is not yet linked from the prototype, so it stays on the context stack while
    // the isArray function is created.
    GCContextStack_Push(ctor);
    ctor->AddObject("isArray", JS_MakeBuiltinFunction(Array_isArray, 0, false), 0);
    GCContextStack_Pop();
    proto->AddObject("constructor", ctor, 0);
    ctor->slots[0] = JS_ObjectValue(proto, 0);
    JS_Constructors.array = ctor;
}
