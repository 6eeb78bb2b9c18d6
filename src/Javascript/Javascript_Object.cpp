// Script objects: properties with attributes, the prototype chain and its hooks, accessor pairs and property
// descriptors.
#include "Javascript/Javascript_Object.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Error.h"
#include "Javascript/Javascript_Library.h"
#include "Platform/MemoryManager.h"
#include <cmath>
#include <cstring>

// Gives script objects their property model: reading, writing, defining and deleting by name along
// a prototype chain, with separate element storage for arrays and arguments. The entry points for
// get, define and delete turn internal names away, then run the nearest hook on the chain against
// the object first asked; the default functions here are the usual hooks. A put first asks whether
// it is allowed, then calls a setter, writes an element or defines the property. Plain lookups
// hand out borrowed cells, bitwise copies that hold no reference of their own, so a value to be
// kept must be copied. VALUE_UNSET stands for an absent property or descriptor field.
JSPrototypes JS_Prototypes;
const char* const JS_ErrorTypeNames[7] = {"Error",          "EvalError", "RangeError", "ReferenceError",
                                          "SyntaxError",    "TypeError", "URIError"};

namespace {
// A prototype chain longer than this is a cycle: lookups stop there.
constexpr int kMaxChain = 100000;

const QNValue kUndefinedArg = QNValue_MakeUndefined();

// With add set, a missing name gets a key and a cell; without it the object is left unchanged and
// a missing member gives null.
QNValue* MemberCell(QNObjectBase* obj, const char* name, bool add) {
    int32_t key = add ? Code_Variable_FindOrAddSlot(obj, name) : Code_Variable_FindSlot(obj, name);
    if (key < 0) return nullptr;
    if (!obj->members) return add ? obj->GetMapSlot(key) : nullptr;
    QNValue** c = MemberMap_Find(obj->members, key);
    if (c) return *c;
    return add ? obj->GetMapSlot(key) : nullptr;
}

// The nearest object on the chain that has a hook decides, so an object without one is served by
// its prototype's hook. Null means that no object up to the chain limit has one.
TObjectOwnPropertyHook FindGetHook(QNObjectBase* obj) {
    int n = 0;
    for (QNObjectBase* o = obj; o && n < kMaxChain; o = o->prototype, ++n)
        if (o->getOwnProperty) return o->getOwnProperty;
    return nullptr;
}

void GetOwn(QNObjectBase*, QNValue* out) { *out = QNValue_MakeUnset(); }

// A name made only of decimal digits (the empty name counts as 0); its value, capped above 2^53.
bool IndexName(const char* name, double* index) {
    double v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Past 2^53 further digits are still checked but no longer added, so a very long name
        // cannot overflow and its value stays far above any int32 slot count. "12" goes 0, 1, 12.
        if (v < 9007199254740992.0) v = v * 10 + (*p - '0');
    }
    *index = v;
    return true;
}

// Both classes keep their indexed values in element storage rather than among the named members.
bool IsArrayLike(const QNObjectBase* obj) {
    return obj->className && (std::strcmp(obj->className, "Array") == 0 || std::strcmp(obj->className, "Arguments") == 0);
}

bool IsUndefinedOrUnset(const QNValue& v) { return JS_Kind(v) == VALUE_UNSET || JS_Kind(v) == VALUE_UNDEFINED; }
// A member holding undefined counts as missing, but for the global object's "undefined": a fixed property (flags
// 0) like NaN and Infinity, which no assignment or definition may replace.
bool IsGlobalUndefined(const QNObjectBase* obj, const char* name) {
    return obj && obj == g_pGlobalObject && name && std::strcmp(name, "undefined") == 0;
}

// An accessor cell may have a null obj, which is how an explicitly undefined getter or setter is
// kept; that counts as no function.
bool SlotHoldsFunction(const QNValue& s) {
    uint32_t k = JS_Kind(s);
    return (k == VALUE_ACCESSOR || k == VALUE_OBJECT) && s.obj && s.obj->objectKind == OBJECT_KIND_SCRIPTREF;
}
} // namespace

// A missing argument yields a reference to one shared undefined value, so callers can read any
// position without testing argc first.
const QNValue& JS_Arg(int argc, const QNValue* args, int k) { return (k >= 0 && k < argc && args) ? args[k] : kUndefinedArg; }

// JS_AllocObject clears the prototype, class name and hooks, so they have to be set after it.
// Slots are not allocated here; JS_EnsureSlots can add them later.
QNObjectBase* JS_NewPlainObject() {
    QNObjectBase* o = JS_AllocObject(g_DefaultObjectSlotCount, VALUE_UNSET, false);
    o->prototype = JS_Prototypes.object;
    o->flags |= OBJECT_FLAG_EXTENSIBLE;
    o->className = "Object";
    o->getOwnProperty = JS_DefaultGetOwnProperty;
    o->deleteHook = JS_DefaultDelete;
    o->defineHook = JS_DefaultDefineOwnProperty;
    return o;
}

void JS_InitPlainObject(QNValue* out) {
    // The old value is released first, so out must already hold a valid value.
    QNValue_Free(out);
    *out = JS_ObjectValue(JS_NewPlainObject());
}

bool JS_IsInternalMemberName(const char* name) {
    if (!name || name[0] != '[' || name[1] != '[') return false;
    size_t n = std::strlen(name);
    // The length test keeps the two opening and two closing brackets from overlapping: "[[]]" is
    // the shortest name that matches.
    return n >= 4 && name[n - 1] == ']' && name[n - 2] == ']';
}

bool JS_DefaultGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name) {
    *out = QNValue_MakeUnset();
    // The result is true even when nothing is found; callers tell absence by the unset value in
    // out.
    if (!obj->members || !name) return true;
    int32_t key = Code_Variable_FindOrAddSlot(obj, name);
    if (key < 0) return true;
    QNValue** c = MemberMap_Find(obj->members, key);
    // The cell is copied bitwise, flags included, without taking a reference. The caller must not
    // free it and should not keep it past a change to the member.
    if (c) *out = **c;
    return true;
}

void JS_Object_GetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name) {
    // Setting out to unset first gives a null object, an internal name and a chain without hooks
    // the same answer: absent.
    GetOwn(obj, out);
    if (!obj) return;
    if (JS_IsInternalMemberName(name)) {
        *out = QNValue_MakeUnset();
        return;
    }
    // The hook may belong to a prototype but is run on obj, so it reports the own property of the
    // object asked, not of the hook's owner.
    if (TObjectOwnPropertyHook h = FindGetHook(obj)) h(obj, out, name);
}

void JS_Object_GetProperty(QNObjectBase* obj, QNValue* out, const char* name) {
    *out = QNValue_MakeUnset();
    if (JS_IsInternalMemberName(name)) return;
    // Objects served by the default lookup share one member key: the name is looked up once for the chain.
    int32_t key = -2;
    // The step count bounds the walk, so a cyclic chain ends with out unset instead of looping
    // forever.
    int n = 0;
    for (QNObjectBase* o = obj; o && n < kMaxChain; o = o->prototype, ++n) {
        if (o->getOwnProperty == JS_DefaultGetOwnProperty && o != g_pGlobalObject && name) {
            if (!o->members) continue;
            // -2 means the key has not been looked up yet; any other negative key means the lookup
            // failed, and the search ends as not found.
            if (key == -2) key = Code_Variable_FindOrAddSlot(o, name);
            if (key < 0) return;
            if (QNValue** c = MemberMap_Find(o->members, key)) *out = **c;
        } else {
            JS_Object_GetOwnProperty(o, out, name);
        }
        // Only unset continues the walk. A member holding undefined stops it and hides a property
        // of the same name further up.
        if (!JS_IsUnset(*out)) return;
    }
}

void JS_Object_Get(QNObjectBase* obj, QNValue* out, const char* name) {
    JS_Object_GetProperty(obj, out, name);
    if (IsUndefinedOrUnset(*out)) return;
    if (!JS_IsAccessorPair(*out)) return;
    // The pair is saved before out is overwritten, because out is both where the pair was found
    // and where the getter's result goes.
    QNValue pair = *out;
    if (IsUndefinedOrUnset(*pair.obj->GetSlot(0))) {
        *out = QNValue_MakeUndefined();
        return;
    }
    *out = QNValue_MakeUndefined();
    // The getter is run with obj, the object first asked, even when the pair was found on a
    // prototype.
    JS_CallGetter(obj, out, pair);
}

void JS_Object_GetOwned(QNObjectBase* obj, QNValue* out, const char* name) {
    // Unlike JS_Object_Get, this leaves the caller a value of its own: the old content of out is
    // freed and a data property is copied with its references. out must therefore be valid on
    // entry.
    QNValue_Free(out);
    QNValue v;
    JS_Object_GetProperty(obj, &v, name);
    if (JS_IsAccessorPair(v)) {
        *out = QNValue_MakeUndefined();
        JS_CallGetter(obj, out, v);
        return;
    }
    QNValue_Copy(out, &v);
}

bool JS_Object_CanPut(QNObjectBase* obj, const char* name) {
    QNValue own;
    JS_Object_GetOwnProperty(obj, &own, name);
    if (JS_IsAccessorPair(own)) return !IsUndefinedOrUnset(*own.obj->GetSlot(1));
    // An own data property decides by its writable attribute. One holding undefined falls through
    // to the prototype as if missing, except the global "undefined", whose own flags still decide.
    if (!IsUndefinedOrUnset(own) || (JS_Kind(own) == VALUE_UNDEFINED && IsGlobalUndefined(obj, name)))
        return (own.flags & PROPERTY_WRITABLE) != 0;
    if (!obj->prototype) return obj->IsExtensible();
    QNValue inherited;
    JS_Object_GetProperty(obj->prototype, &inherited, name);
    if (IsUndefinedOrUnset(inherited) || JS_IsAccessorPair(inherited)) return obj->IsExtensible();
    // An inherited data property that is not writable blocks the put, even though the store would
    // go to obj itself.
    return (inherited.flags & PROPERTY_WRITABLE) != 0;
}

bool JS_IsPrimitive(const QNValue& v) {
    // Unset is not listed, so an absent value is no primitive, and neither is an object.
    switch (JS_Kind(v)) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_UNDEFINED: case VALUE_INT32: case VALUE_INT64: case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

// An unset descriptor is generic, an accessor pair is neither generic nor data, and anything else
// is data. Undefined thus counts as a data value.
bool JS_IsDataDescriptor(const QNValue& v) { return !JS_IsUnset(v) && !JS_IsAccessorPair(v); }
bool JS_IsGenericDescriptor(const QNValue& v) { return JS_IsUnset(v); }

bool JS_SameValue(const QNValue& x, const QNValue& y) {
    uint32_t k = JS_Kind(x);
    // Values of different kinds never match, so a real 1 and an int32 1 are told apart before any
    // content is compared.
    if (k != JS_Kind(y)) return false;
    switch (k) {
    case VALUE_REAL: return x.val == y.val;
    case VALUE_INT32: return x.v32 == y.v32;
    case VALUE_INT64: return x.v64 == y.v64;
    case VALUE_STRING: {
        const char* a = QNValue_GetCString(&x);
        const char* b = QNValue_GetCString(&y);
        // A string without text compares as the empty string, so neither side can pass null to
        // strcmp.
        return std::strcmp(a ? a : "", b ? b : "") == 0;
    }
    // Objects match by identity, not by content; two accessor pairs with equal functions are still
    // two objects.
    case VALUE_OBJECT: return x.obj == y.obj;
    case VALUE_UNDEFINED: case VALUE_NULL: return true;
    case VALUE_BOOL: return (x.val != 0) == (y.val != 0);
    default: return false;
    }
}

namespace {
// The stored form of a redefined accessor: the fields the descriptor leaves out keep the current ones.
QNValue MergedAccessor(const QNValue& current, const QNValue& desc) {
    QNObjectBase* c = current.obj;
    QNObjectBase* d = desc.obj;
    // An unset slot means the descriptor left that half out. An explicit undefined is an accessor
    // cell without a function, so it counts as given and replaces the current half.
    if (!JS_IsUnset(*d->GetSlot(0)) && !JS_IsUnset(*d->GetSlot(1))) return desc;
    QNObjectBase* pair = JS_NewAccessorPairObject();
    // A new pair is filled, so neither input is changed. With a current getter g and setter s and
    // a descriptor giving only setter t, the result holds g and t.
    for (int s = 0; s < 2; ++s) *pair->GetSlot(s) = JS_IsUnset(*d->GetSlot(s)) ? *c->GetSlot(s) : *d->GetSlot(s);
    return JS_ObjectValue(pair, desc.flags);
}

bool AccessorSlotChanges(const QNValue& current, const QNValue& desc, int s) {
    const QNValue& d = *desc.obj->GetSlot(s);
    // A half the descriptor does not mention cannot be a change; otherwise the function objects
    // are compared, with "no function" as null on both sides.
    if (JS_IsUnset(d)) return false;
    const QNValue& c = *current.obj->GetSlot(s);
    QNObjectBase* dObj = SlotHoldsFunction(d) ? d.obj : nullptr;
    QNObjectBase* cObj = SlotHoldsFunction(c) ? c.obj : nullptr;
    return dObj != cObj;
}

// Writes the descriptor's value into the member cell (the value copied with its references).
void StoreCell(QNValue* cell, const QNValue& desc, uint32_t flags) {
    // The copy is taken before the cell is freed, because the descriptor may refer to the very
    // value in the cell, as when a property is assigned to itself.
    QNValue copy = QNValue_MakeUndefined();
    QNValue_Copy(&copy, &desc);
    QNValue_Free(cell);
    *cell = copy;
    // The flags are set after the whole value is assigned, since that assignment overwrites them.
    cell->flags = flags;
    // The collector is told about the new reference under the current GC context. The paths into
    // this store put a GCContextHold on the owning object first, and a new caller needs to do the
    // same.
    if (JS_Kind(copy) == VALUE_OBJECT && copy.obj) GC_ReferenceCopiedHook(GCContextStack_Top(), copy.obj);
}

void StoreMember(QNObjectBase* obj, const char* name, const QNValue& desc, uint32_t flags) {
    int32_t key = Code_Variable_FindSlot(obj, name);
    // A name without a key is added with the value; one with a key has its cell overwritten, which
    // frees the old value.
    if (key < 0) {
        obj->AddValue(name, &desc, flags);
        return;
    }
    StoreCell(obj->GetMapSlot(key), desc, flags);
}

} // namespace

int JS_DefaultDefineOwnProperty(QNObjectBase* obj, const char* name, const QNValue* descIn, bool throwFlag) {
    GCContextHold hold(obj);
    // The results are 1 for done, 0 for refused quietly and 2 for refused when the caller asked
    // for a throw. No error is raised here; the caller acts on the 2.
    const int refuse = throwFlag ? 2 : 0;
    QNValue desc = *descIn;
    QNValue current;
    JS_Object_GetOwnProperty(obj, &current, name);
    // A missing property is created with the descriptor's flags as given, and only an extensible
    // object accepts it. A member holding undefined takes the same path.
    if (JS_IsUnset(current) || (JS_Kind(current) == VALUE_UNDEFINED && !IsGlobalUndefined(obj, name))) {
        if (!obj->IsExtensible()) return refuse;
        if (MemberCell(obj, name, true)) StoreMember(obj, name, desc, desc.flags);
        return 1;
    }
    if (JS_IsUnset(desc)) return 1;
    // Redefining a property exactly as it stands succeeds even when it is fixed, so this comes
    // before the configurable checks.
    if (JS_SameValue(current, desc) && current.flags == desc.flags) return 1;
    bool currentConfigurable = (current.flags & PROPERTY_CONFIGURABLE) != 0;
    if (!currentConfigurable) {
        // A fixed property cannot be made configurable again, nor can it be made enumerable if it
        // was not.
        if (desc.flags & PROPERTY_CONFIGURABLE) return refuse;
        if ((desc.flags & PROPERTY_ENUMERABLE) && !(current.flags & PROPERTY_ENUMERABLE)) return refuse;
    }
    uint32_t newFlags = desc.flags;
    if (!JS_IsGenericDescriptor(desc)) {
        bool currentData = JS_IsDataDescriptor(current), descData = JS_IsDataDescriptor(desc);
        if (currentData != descData) {
            if (!currentConfigurable) return refuse;
            // On a change between data and accessor, the low two flag bits survive only where the
            // current property has them, and the higher bits come from the descriptor. Current
            // flags 1 and descriptor flags 7 give 5.
            newFlags &= current.flags | ~3u;
        } else if (currentData) {
            // A property that is neither configurable nor writable accepts only its present value.
            // One that is still writable passes on to the store, so it can change value or lose
            // its writable attribute.
            if (!currentConfigurable && !(current.flags & PROPERTY_WRITABLE)) {
                if (desc.flags & PROPERTY_WRITABLE) return refuse;
                if (!JS_SameValue(desc, current)) return refuse;
            }
        } else {
            // Both accessors: a fixed property keeps its getter and setter; otherwise the given ones replace
            // the current ones and the others stay.
            if (!currentConfigurable && (AccessorSlotChanges(current, desc, 0) || AccessorSlotChanges(current, desc, 1)))
                return refuse;
            desc = MergedAccessor(current, desc);
        }
    }
    StoreMember(obj, name, desc, newFlags);
    return 1;
}

int JS_Object_DefineOwnProperty(QNObjectBase* obj, const char* name, const QNValue* desc, bool throwFlag) {
    // A null object or name is refused with the same codes as any other refusal, so callers need
    // no separate case.
    if (!obj || !name) return throwFlag ? 2 : 0;
    if (JS_IsInternalMemberName(name)) return throwFlag ? 2 : 0; // refused as a non-extensible object refuses
    int n = 0;
    for (QNObjectBase* o = obj; o && n < kMaxChain; o = o->prototype, ++n)
        if (o->defineHook) return o->defineHook(obj, name, desc, throwFlag);
    return JS_DefaultDefineOwnProperty(obj, name, desc, throwFlag);
}

int JS_Object_DefineOwnPropertyV(QNObjectBase* obj, const QNValue* name, const QNValue* desc, bool throwFlag) {
    const char* text = QNValue_GetCString(name);
    // A name value without text is defined under the empty name.
    return JS_Object_DefineOwnProperty(obj, text ? text : "", desc, throwFlag);
}

bool JS_DefaultDelete(QNObjectBase* obj, QNValue* out, const char* name, bool strict) {
    // The result starts as false, so the refusing paths can simply return; the paths that remove
    // something or find no member set it to true. The return value is true in each case.
    QNValue_SetBool(out, false);
    double index;
    // The empty name is excluded because IndexName would read it as 0 and the first element would
    // be deleted.
    if (name && *name && IsArrayLike(obj) && IndexName(name, &index)) {
        QNObjectBase* elements = JS_ElementStorage(obj);
        if (elements && index < elements->slotCount) {
            QNValue* e = elements->GetSlot((int32_t)index);
            // A sealed or frozen element stays, whatever its value. A hole has nothing to keep, nor has a filler
            // that growing the array put in a gap (undefined without attributes, and not fixed): both go as any
            // configurable element does.
            bool filler = JS_Kind(*e) == VALUE_UNDEFINED && e->flags == 0;
            if (!JS_IsUnset(*e) && !filler && !(e->flags & PROPERTY_CONFIGURABLE)) {
                if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
                return true;
            }
            // The element becomes a hole: absent to in, hasOwnProperty, for-in and the Array methods.
            QNValue_Free(e);
            *e = QNValue_MakeUnset();
            QNValue_SetBool(out, true);
        }
        return true;
    }
    // The lookup does not add the name, so deleting something absent leaves no new cell behind.
    QNValue* cell = name ? MemberCell(obj, name, false) : nullptr;
    if (!cell || JS_IsUnset(*cell)) {
        QNValue_SetBool(out, true);
        return true;
    }
    if (!(cell->flags & PROPERTY_CONFIGURABLE)) {
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        return true;
    }
    QNValue_Free(cell);
    // The cell stays in the member map and is only marked unset, which lookups treat as absent. A
    // later definition can fill it again.
    cell->kind = VALUE_UNSET;
    QNValue_SetBool(out, true);
    return true;
}

void JS_Object_Delete(QNObjectBase* obj, QNValue* out, const char* name, bool strict) {
    if (JS_IsInternalMemberName(name)) {
        // Nothing by that name is there for a script: nothing is deleted.
        QNValue_SetBool(out, true);
        return;
    }
    int n = 0;
    for (QNObjectBase* o = obj; o && n < kMaxChain; o = o->prototype, ++n)
        if (o->deleteHook) {
            // Only the nearest delete hook runs, on obj itself; an inherited property of the same
            // name is not touched.
            o->deleteHook(obj, out, name, strict);
            return;
        }
    JS_DefaultDelete(obj, out, name, strict);
}

void JS_Object_Put(QNObjectBase* obj, const QNValue* value, const char* name, bool throwFlag) {
    if (!obj || !name) return;
    if (JS_IsInternalMemberName(name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return;
    }
    // The common case, an own writable data property under the default hooks, is written in place: the
    // general path below would come to the same store.
    if (obj->getOwnProperty == JS_DefaultGetOwnProperty && obj->defineHook == JS_DefaultDefineOwnProperty &&
        obj->members && obj != g_pGlobalObject) {
        int32_t key = Code_Variable_FindSlot(obj, name);
        QNValue** c = key >= 0 ? MemberMap_Find(obj->members, key) : nullptr;
        // Undefined, accessor and read-only cells are left to the general path, which must look at
        // the chain, call a setter or refuse.
        if (c && !IsUndefinedOrUnset(**c) && !JS_IsAccessorPair(**c) && ((*c)->flags & PROPERTY_WRITABLE)) {
            GCContextHold hold(obj);
            StoreCell(*c, *value, (*c)->flags);
            return;
        }
    }
    if (!JS_Object_CanPut(obj, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return;
    }
    QNValue own;
    JS_Object_GetOwnProperty(obj, &own, name);
    // The value is copied bitwise so its flags can be changed here without touching the caller's
    // value.
    QNValue desc = *value;
    if (JS_IsUnset(own) || JS_IsAccessorPair(own)) {
        QNValue found;
        JS_Object_GetProperty(obj, &found, name);
        if (JS_IsAccessorPair(found)) {
            // The setter may come from a prototype but is run with obj, so what it stores goes to
            // the object being assigned.
            JS_CallSetter(obj, *value, found);
            return;
        }
        // A property created by assignment starts with all three attributes, unlike a defined one,
        // which gets only those its descriptor names.
        desc.flags = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;
    } else {
        // An existing property keeps its attributes. Arrays and arguments then write through their
        // own routines; an index they do not have yet goes to the define call below.
        desc.flags = own.flags;
        if (obj->className && std::strcmp(obj->className, "Array") == 0) return JS_ArrayPut(obj, desc, name);
        if (obj->className && std::strcmp(obj->className, "Arguments") == 0) return JS_PutIndexed(obj, &desc, name);
    }
    JS_Object_DefineOwnProperty(obj, name, &desc, throwFlag);
}

// ---------------------------------------------------------------------------------------------------------
// Element storage and indexed access

void JS_EnsureSlots(QNObjectBase* obj, int32_t count) {
    // Existing slots are left alone whatever the count, so this allocates once and cannot be used
    // to grow an object.
    if (obj->slots) return;
    obj->slots = static_cast<QNValue*>(MemoryManager::Alloc(sizeof(QNValue) * (size_t)count, __FILE__, __LINE__, true));
    // The new slots start as unset, so they read as absent until something is stored in them.
    for (int32_t i = 0; i < count; ++i) obj->slots[i] = QNValue_MakeUnset();
    obj->slotCount = obj->slotCapacity = count;
}

QNObjectBase* JS_AllocObject(int32_t slotCount, uint32_t defaultKind, bool allocateSlots) {
    QNObjectBase* o = QNObjectBase_Alloc(slotCount, defaultKind, allocateSlots);
    // A recycled record keeps nothing of its former life.
    o->prototype = nullptr;
    o->className = nullptr;
    o->getOwnProperty = nullptr;
    o->deleteHook = nullptr;
    o->defineHook = nullptr;
    // When slots are present they are reset to the default kind, so values from an earlier use of
    // the record cannot show through.
    if (o->slots)
        for (int32_t i = 0; i < o->slotCount; ++i) o->slots[i] = QNValue_MakeCleared(defaultKind);
    return o;
}

QNObjectBase* JS_NewElementStorage(int32_t count, uint32_t defaultKind) {
    return JS_AllocObject(count, defaultKind, true);
}

bool JS_GetIndexed(const QNValue* target, const QNValue* key, QNValue* out) {
    // False means this lookup does not handle the target or key and leaves out untouched. An Array
    // target returns true even when the index has no element.
    if (JS_Kind(*target) != VALUE_OBJECT || !target->obj) return false;
    QNObjectBase* obj = target->obj;
    if (!obj->className || std::strcmp(obj->className, "Array") != 0) {
        if (JS_Kind(*key) != VALUE_STRING) return false;
        const char* text = QNValue_GetCString(key);
        QNValue* cell = obj->FindMember(text ? text : "");
        if (!cell) return false;
        QNValue_Free(out);
        QNValue_Copy(out, cell);
        return true;
    }
    QNObjectBase* elements = JS_ElementStorage(obj);
    QNValue_Free(out);
    if (JS_Kind(*key) == VALUE_UNDEFINED || !elements) return true;
    int32_t index = JS_Kind(*key) == VALUE_REAL ? TruncToInt32(std::nearbyint(key->val))
                                                 : ValueToInt32(const_cast<QNValue*>(key));
    // The unsigned comparison covers both ends: -1 becomes 4294967295 and fails like an index past
    // the end, leaving out as the free above left it.
    if ((uint32_t)index < (uint32_t)elements->slotCount) QNValue_Copy(out, elements->GetSlot(index));
    return true;
}

bool JS_ArrayGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name) {
    double index;
    if (name && IndexName(name, &index)) {
        QNValue target = JS_ObjectValue(obj);
        QNValue key = QNValue_MakeReal(index);
        QNValue v = QNValue_MakeUnset();
        if (!JS_GetIndexed(&target, &key, &v)) v = QNValue_MakeUnset();
        // The element's copy is handed out as the borrowed cell the hooks give: it stays alive in the storage.
        QNObjectBase* elements = JS_ElementStorage(obj);
        // The index is compared as a double before the cast, so a huge one such as 2^53 cannot
        // wrap round to a valid slot.
        if (elements && index < elements->slotCount) *out = *elements->GetSlot((int32_t)index);
        else *out = v;
        QNValue_Free(&v);
        return true;
    }
    return JS_DefaultGetOwnProperty(obj, out, name);
}

bool JS_ArgumentsGetOwnProperty(QNObjectBase* obj, QNValue* out, const char* name) {
    double index;
    QNObjectBase* elements = JS_ElementStorage(obj);
    // An index past the storage, or an object without storage, falls back to the named members.
    if (name && IndexName(name, &index) && elements && index < elements->slotCount) {
        *out = *elements->GetSlot((int32_t)index);
        return true;
    }
    return JS_DefaultGetOwnProperty(obj, out, name);
}

void JS_PutIndexed(QNObjectBase* obj, const QNValue* value, const char* name) {
    GCContextHold hold(obj);
    double index;
    if (name && IndexName(name, &index)) {
        QNObjectBase* elements = JS_ElementStorage(obj);
        // Only an existing slot is written; this routine does not grow the storage.
        if (!elements || index >= elements->slotCount) return;
        QNValue* cell = elements->GetSlot((int32_t)index);
        QNValue copy = QNValue_MakeUndefined();
        // Copied before the old element is freed, in case both refer to the same value.
        QNValue_Copy(&copy, value);
        QNValue_Free(cell);
        *cell = copy;
        return;
    }
    JS_Object_DefineOwnProperty(obj, name, value, false);
}

// ---------------------------------------------------------------------------------------------------------
// Accessor pairs and descriptors

QNObjectBase* JS_NewAccessorPairObject() {
    // Slot 0 holds the getter and slot 1 the setter. Both start unset, meaning not given, which is
    // what lets a redefinition keep the half it does not mention.
    QNObjectBase* pair = JS_AllocObject(2, VALUE_UNSET, true);
    pair->objectKind = OBJECT_KIND_ACCESSOR;
    return pair;
}

namespace {
void SetAccessorSlot(QNObjectBase* pair, int s, QNObjectBase* f) {
    QNValue* cell = pair->GetSlot(s);
    *cell = QNValue_MakeCleared(VALUE_ACCESSOR);
    // A null f leaves an accessor cell without a function. It records an explicit undefined and
    // differs from an unset slot.
    cell->obj = f;
}
} // namespace

QNObjectBase* JS_MakeAccessorPair(void* getter, void* setter) {
    QNObjectBase* pair = JS_NewAccessorPairObject();
    // The pair is on the GC context stack while its functions are created, since nothing else
    // refers to it yet. The push and pop must stay balanced.
    GCContextStack_Push(pair);
    if (getter) SetAccessorSlot(pair, 0, JS_MakeNativeFunction(getter, 0));
    if (setter) SetAccessorSlot(pair, 1, JS_MakeNativeFunction(setter, 1));
    GCContextStack_Pop();
    return pair;
}

QNObjectBase* JS_MakeNativeAccessorPair(TJSBuiltin getter, TJSBuiltin setter) {
    QNObjectBase* pair = JS_NewAccessorPairObject();
    GCContextStack_Push(pair);
    SetAccessorSlot(pair, 0, JS_MakeBuiltinFunction(getter, 0, false));
    SetAccessorSlot(pair, 1, JS_MakeBuiltinFunction(setter, 0, false));
    GCContextStack_Pop();
    return pair;
}

int JS_ToPropertyDescriptor(QNValue* out, const QNValue& v) {
    // Returns 1 for anything that is no valid descriptor and 0 on success. After a 1, out may
    // already be partly filled and should not be used.
    if (JS_Kind(v) != VALUE_OBJECT || !v.obj) return 1;
    QNObjectBase* o = v.obj;
    *out = QNValue_MakeUndefined();
    bool valueSeen = false;
    QNValue f;
    // Fields are read through the prototype chain, so an inherited "value" or "get" counts as
    // given.
    JS_Object_GetProperty(o, &f, "value");
    if (!JS_IsUnset(f)) {
        *out = f;
        // The flags read with the field describe the descriptor object's own property, not the
        // property to be defined, so they are dropped.
        out->flags = 0;
        valueSeen = true;
    }
    uint32_t flags = 0;
    JS_Object_GetProperty(o, &f, "enumerable");
    if (!JS_IsUnset(f) && JS_ToBoolean(f)) flags |= PROPERTY_ENUMERABLE;
    JS_Object_GetProperty(o, &f, "configurable");
    if (!JS_IsUnset(f) && JS_ToBoolean(f)) flags |= PROPERTY_CONFIGURABLE;
    JS_Object_GetProperty(o, &f, "writable");
    if (!JS_IsUnset(f)) {
        // Giving "writable", even as false, marks a data descriptor just as "value" does, so a
        // "get" or "set" beside it makes the result 1.
        valueSeen = true;
        if (JS_ToBoolean(f)) flags |= PROPERTY_WRITABLE;
    }
    out->flags = flags;
    QNObjectBase* pair = nullptr;
    JS_Object_GetProperty(o, &f, "get");
    if (!JS_IsUnset(f)) {
        // A getter must be callable or undefined. With { value: 1, get: f } valueSeen is already
        // set, so the descriptor is rejected.
        if ((!JS_IsCallable(f) && JS_Kind(f) != VALUE_UNDEFINED) || valueSeen) return 1;
        pair = JS_NewAccessorPairObject();
        *out = JS_ObjectValue(pair, flags);
        SetAccessorSlot(pair, 0, JS_Kind(f) == VALUE_OBJECT ? f.obj : nullptr);
    }
    JS_Object_GetProperty(o, &f, "set");
    if (JS_IsUnset(f)) return 0;
    if ((!JS_IsCallable(f) && JS_Kind(f) != VALUE_UNDEFINED) || valueSeen) return 1;
    // With only "set" given, the pair is made here and its getter slot stays unset; with both
    // given, the setter joins the getter's pair.
    if (!pair) {
        pair = JS_NewAccessorPairObject();
        *out = JS_ObjectValue(pair, flags);
    }
    SetAccessorSlot(pair, 1, JS_Kind(f) == VALUE_OBJECT ? f.obj : nullptr);
    return 0;
}

void JS_FromPropertyDescriptor(QNValue* out, const QNValue& d) {
    if (JS_Kind(d) == VALUE_UNDEFINED || JS_IsUnset(d)) {
        QNValue_Free(out);
        return;
    }
    // out is replaced before d is read, so d must not refer to the value in out.
    JS_InitPlainObject(out);
    QNObjectBase* o = out->obj;
    constexpr uint32_t kAll = 7;
    auto define = [&](const char* name, QNValue v) {
        // The descriptor's fields become ordinary properties with all attributes set. v is a
        // by-value copy, so d.flags is still intact for the lines below.
        v.flags = kAll;
        JS_Object_DefineOwnProperty(o, name, &v, false);
    };
    if (JS_IsAccessorPair(d)) {
        QNValue g = *d.obj->GetSlot(0), s = *d.obj->GetSlot(1);
        // An accessor cell is turned into a plain object value so that a script sees the function
        // itself; a half without a function reads as undefined.
        QNValue gv = JS_Kind(g) == VALUE_ACCESSOR && g.obj ? JS_ObjectValue(g.obj) : QNValue_MakeUndefined();
        QNValue sv = JS_Kind(s) == VALUE_ACCESSOR && s.obj ? JS_ObjectValue(s.obj) : QNValue_MakeUndefined();
        define("get", gv);
        define("set", sv);
    } else {
        define("value", d);
        define("writable", JS_BoolValue(d.flags & PROPERTY_WRITABLE));
    }
    define("enumerable", JS_BoolValue(d.flags & PROPERTY_ENUMERABLE));
    define("configurable", JS_BoolValue(d.flags & PROPERTY_CONFIGURABLE));
}

// ---------------------------------------------------------------------------------------------------------
// Global builtin variables

bool JS_IsGlobalBuiltinVariable(const char* name) {
    // The names are not strictly sorted ("view_camera" follows "view_surface_id"), so the search
    // has to stay linear or the table be sorted first.
    static const char* const kNames[] = {
        "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
        "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
        "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load",
        "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
        "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
        "background_showcolour", "background_visible", "background_vspeed", "background_vtiled",
        "background_width", "background_x", "background_xscale", "background_y", "background_yscale",
        "browser_height", "browser_width", "caption_health", "caption_lives", "caption_score", "current_day",
        "current_hour", "current_minute", "current_month", "current_second", "current_time", "current_weekday",
        "current_year", "cursor_sprite", "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred",
        "event_action", "event_number", "event_object", "event_type", "fps", "fps_real", "game_display_name",
        "game_id", "game_project_name", "game_save_id", "kilnworks_version", "health", "iap_data",
        "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey",
        "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser",
        "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory", "room",
        "room_caption", "room_first", "room_height", "room_last", "room_persistent", "room_speed", "room_width",
        "score", "secure_mode", "show_health", "show_lives", "show_score", "temp_directory", "transition_color",
        "transition_kind", "transition_steps", "undefined", "view_angle", "view_current", "view_enabled",
        "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object", "view_surface_id",
        "view_camera", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport",
        "view_xview", "view_yport", "view_yview"};
    // A null name matches nothing; other names must match a whole entry with the same case.
    if (!name) return false;
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}
