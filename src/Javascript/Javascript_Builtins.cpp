// The compiler builtins through which compiled scripts reach the object features of the language (self and
// other, literals, typeof, delete, try statements, throw, for-in, new, instanceof, function references), the
// property iterator behind for-in loops and the resource object.
#include "Background/Background_Main.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Error.h"
#include "Font/Font_Main.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Library.h"
#include "Object/Object_Class.h"
#include "Path/Path_Main.h"
#include "Room/Room_Main.h"
#include "Code/Code_Script.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Timeline/Timeline_Main.h"
#include <algorithm>
#include <cstring>

namespace {
// The flags are read before the value is released and then put on the new object value, so whoever
// owns the out cell keeps the attributes it had. The old content has to be released first, because
// the assignment overwrites it whole.
void SetObjectValue(QNValue& out, QNObjectBase* o) {
    uint32_t flags = out.flags;
    QNValue_Free(&out);
    out = JS_ObjectValue(o, flags);
}
} // namespace

void JS_This(QNValue& out, CInstance* self, CInstance*, int, QNValue*) { SetObjectValue(out, JS_Self(self)); }
void JS_Other(QNValue& out, CInstance*, CInstance* other, int, QNValue*) { SetObjectValue(out, JS_Self(other)); }
void JS_Null(QNValue& out, CInstance*, CInstance*, int, QNValue*) {
    // The flags are saved across the reset and put back, which keeps the cell's attributes as
    // SetObjectValue does for object results.
    uint32_t flags = out.flags;
    QNValue_Reset(&out, VALUE_NULL);
    out.flags = flags;
}
void JS_GlobalScope(QNValue& out, CInstance*, CInstance*, int, QNValue*) { SetObjectValue(out, g_pGlobalObject); }

// The arguments become elements 0 .. argc - 1 in the order given; with no arguments the result is
// a new array to which nothing was set. The context push and pop must stay paired around the loop.
void JS_NewKXLArray(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_Free(&out);
    out.kind = VALUE_ARRAY;
    out.arr = QNArray_Create(&out);
    GCContextStack_Push(nullptr);
    for (int i = 0; i < argc; ++i) QNArray_SetElement(&out, &args[i], i);
    GCContextStack_Pop();
}

void JS_NewObject(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    JS_InitPlainObject(&out);
    QNObjectBase* o = out.obj;
    // The new object is held while its members are added, since until the script stores it nothing
    // but out refers to it.
    GCContextHold hold(o);
    // (name, value) pairs; a trailing name without a value makes nothing.
    for (int i = 0; i + 1 < argc; i += 2) {
        const char* name = QNValue_GetCString(&args[i]);
        // A name argument that yields no C string drops the pair: its value is passed over as
        // well, because the loop moves on by two.
        if (!name) continue;
        o->AddValue(name, &args[i + 1], PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    }
}

void JS_Delete(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    if (argc > 0) QNValue_Free(&args[0]);
    QNValue_Free(&out);
}

// The setter comes first in the arguments but the getter first in the pair: argument 1 goes to
// slot 0 and argument 0 to slot 1. Swapping either side alone would make reads call the setter.
void JS_NewProperty(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNObjectBase* pair = JS_NewAccessorPairObject();
    QNValue_Free(&out);
    out = JS_ObjectValue(pair);
    const QNValue& setter = JS_Arg(argc, args, 0);
    const QNValue& getter = JS_Arg(argc, args, 1);
    QNValue* g = pair->GetSlot(0);
    *g = QNValue_MakeCleared(VALUE_ACCESSOR);
    // Anything but an object, such as undefined for a property with a setter alone, is stored as a
    // null pointer, so an accessor slot holds either an object or null.
    g->obj = JS_Kind(getter) == VALUE_OBJECT ? getter.obj : nullptr;
    QNValue* s = pair->GetSlot(1);
    *s = QNValue_MakeCleared(VALUE_ACCESSOR);
    s->obj = JS_Kind(setter) == VALUE_OBJECT ? setter.obj : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// instanceof, new and for-in

void JS_InstanceOf(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    // The operands arrive right side first: for "v instanceof f" argument 0 is f and argument 1 is
    // v. The unset tests come before the type tests, so a missing name gives a ReferenceError and
    // not a TypeError.
    const QNValue& f = JS_Arg(argc, args, 0);
    const QNValue& v = JS_Arg(argc, args, 1);
    if (argc < 2 || JS_IsUnset(v)) return JS_ThrowReferenceError("lhs of instanceof does not exist");
    if (JS_IsUnset(f)) return JS_ThrowReferenceError("rhs of instanceof does not exist");
    // False is the answer unless hasInstance says otherwise, so the return on a null object
    // pointer below and a result other than 1 or 2 both leave false in out.
    QNValue_SetBool(&out, false);
    if (JS_Kind(f) != VALUE_OBJECT) return JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    if (!f.obj) return;
    if (!JS_IsFunctionObject(f.obj))
        return JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    CScriptRef* fn = static_cast<CScriptRef*>(f.obj);
    if (!fn->hasInstance) return JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    // hasInstance answers with a code: 1 makes the result true, 2 raises the TypeError for a left
    // side that is not an object, and any other value keeps the false set above.
    int r = fn->hasInstance(fn, v);
    if (r == 1) QNValue_SetBool(&out, true);
    else if (r == 2) JS_ThrowTypeError("Left-hand side of instanceof is not an object");
}

void JS_New(QNValue& out, CInstance*, CInstance* other, int argc, QNValue* args) {
    const QNValue& c = JS_Arg(argc, args, 0);
    if (argc >= 1 && JS_Kind(c) == VALUE_OBJECT) {
        // This test must come before the cast below, which does no checking of its own: on an
        // object that is not a function, reading nativeConstruct would read unrelated memory.
        if (!JS_IsFunctionObject(c.obj)) return JS_ThrowTypeError("Trying to construct something that isn't a function");
        CScriptRef* f = static_cast<CScriptRef*>(c.obj);
        if (!f->nativeConstruct)
            return JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        // The function is held for the length of the call, since the constructor may run script
        // that drops the last other reference to it.
        GCContextHold hold(f);
        // The constructor receives the function itself as self, not a new instance, and delivers
        // its result through out. Argument 0 was the function, so the list is moved on by one: for
        // new F(1, 2) argc is 3 here and the constructor sees 2 arguments.
        reinterpret_cast<TJSBuiltin>(f->nativeConstruct)(out, JS_AsSelf(f), other, argc - 1, args + 1);
        return;
    }
    if (JS_IsUnset(c)) return JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    JS_ThrowTypeError("Trying to construct something which isn't an object");
}

namespace {
// An iterator value holds its PropertyIterator.
class IteratorHolder : public QNIteratorBase {
public:
    PropertyIterator it;
};

// Gives a pointer into the holder that the value refers to, so it is good only as long as some
// value keeps that holder. Null means the value is not an iterator, which the callers report as a
// stack imbalance.
PropertyIterator* IteratorOf(const QNValue& v) {
    if (JS_Kind(v) != VALUE_ITERATOR || !v.ptr) return nullptr;
    return &static_cast<IteratorHolder*>(v.iter)->it;
}

constexpr const char* kStackInbalance =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";
} // namespace

void JS_ForInIterator(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    const QNValue& v = JS_Arg(argc, args, 0);
    uint32_t k = JS_Kind(v);
    QNValue_Free(&out);
    // Looping over undefined, null or an unset value is not an error: no iterator is made and out
    // stays released. The kind was read before out was released.
    if (k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_UNSET) return;
    QNValue obj = QNValue_MakeUndefined();
    if (F_JS_ToObject(&obj, v) != JS_DONE) return JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
    IteratorHolder* h = new IteratorHolder();
    h->it.InitEnumerable(obj.obj);
    // Init clears this flag, so it has to be set after the iterator is initialised; without it the
    // loop would list the object's own properties alone.
    h->it.walkPrototypes = 1;
    out = QNValue_MakeCleared(VALUE_ITERATOR);
    out.iter = h;
    QNValue_Free(&obj);
}

// Puts the next property name in out. At the end of the listing out is left released, with no
// string in it, and that is how the end shows. Unlike the delete builtin below, this one reports
// an undefined argument as an error.
void JS_ForInIteratorGetNext(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    PropertyIterator* it = IteratorOf(JS_Arg(argc, args, 0));
    if (!it) return VM_Error("%s", kStackInbalance);
    QNValue_Free(&out);
    if (!it->Next(&out)) QNValue_Free(&out);
}

void JS_ForInIteratorDelete(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
    // An undefined argument is accepted quietly, so a loop that got no iterator can still run its
    // clean-up. Another value that is not an iterator means the stack is out of step.
    if (argc < 1 || JS_Kind(args[0]) == VALUE_UNDEFINED) return;
    PropertyIterator* it = IteratorOf(args[0]);
    if (!it) return VM_Error("%s", kStackInbalance);
    // The loop lets go of its iterator; copies still held elsewhere keep it until they go too.
    QNValue_Free(&args[0]);
}

// The object the loop started on (its prototypes are reached through it) and the prototype being listed, which a
// script may have taken out of the chain since.
void JS_ForInIteratorObjects(const QNIteratorBase* state, std::vector<QNObjectBase*>& out) {
    // The state arrives as the base class and may belong to another kind of iterator, hence the
    // checked cast; such a state adds nothing to the list. The pointers are added without taking a
    // reference.
    const IteratorHolder* h = dynamic_cast<const IteratorHolder*>(state);
    if (!h) return;
    const PropertyIterator& it = h->it;
    if (it.object) out.push_back(it.object);
    if (it.prototypeIterator && it.prototypeIterator->object) out.push_back(it.prototypeIterator->object);
}

// ---------------------------------------------------------------------------------------------------------
// PropertyIterator

PropertyIterator::~PropertyIterator() { delete prototypeIterator; }

// Prepares the iterator for obj and may be called again on a used one, as it drops the old
// prototype iterator. The state is 0 while members are listed, 1 for elements or string indices
// and 2 when the object itself is done. State 2 does not stop Next from going on to the
// prototypes.
void PropertyIterator::Init(QNObjectBase* obj, int32_t f) {
    delete prototypeIterator;
    prototypeIterator = nullptr;
    object = obj;
    state = 0;
    counter = 0;
    filter = f;
    walkPrototypes = 0;
    includeInternal = 0;
    shadowBase = nullptr;
    prototypeLevels = 0;
    keys.clear();
    if (!obj || (!obj->members && !JS_ElementStorage(obj))) state = 2;
}

// Gives the next raw entry, unfiltered, and false once the state is 2. The value is a plain copy
// of the cell without a reference of its own: the caller must neither free it nor keep it after
// script has run. NextOwn decides what a loop gets to see.
bool PropertyIterator::Step(QNValue* name, QNValue* value) {
    QNValue_Free(name);
    for (;;) {
        if (state == 0) {
            MemberMap* m = object->members;
            // Members in the order of their keys (the order their names were first met), whatever the table's
            // size; the keys are taken when the listing starts, and a member removed since is passed over.
            if (counter == 0 && keys.empty() && m) {
                for (int32_t i = 0; i < m->capacity; ++i)
                    if (m->entries[i].hash > 0) keys.push_back(m->entries[i].key);
                std::sort(keys.begin(), keys.end());
            }
            // Each key is looked up again because script may have changed the members since the
            // last step. With keys 3, 5, 7 and 5 removed after 3 was given, counter goes from 1 to
            // 2 and 7 comes next. Members added after the keys were taken are not listed.
            QNValue** cell = nullptr;
            while (m && counter < (int32_t)keys.size() && !(cell = MemberMap_Find(m, keys[(size_t)counter]))) ++counter;
            if (!m || !cell || counter >= (int32_t)keys.size()) {
                // The counter serves both phases, as a position in keys and then as an element
                // index, so it must restart at 0 when the state changes.
                counter = 0;
                state = (JS_ElementStorage(object) || JS_StringIndexCount(object) > 0) ? 1 : 2;
                continue;
            }
            int32_t key = keys[(size_t)counter++];
            const char* n = Code_Variable_GetNameInScope(nullptr, VARIABLE_SCOPE_MEMBER, key + VARIABLE_ID_USER_BASE);
            QNValue_SetString(name, n);
            *value = **cell;
            return true;
        }
        if (state == 1) {
            // An Array's elements, or the index names of a String object (each an enumerable placeholder).
            QNObjectBase* elements = JS_ElementStorage(object);
            // The count is read afresh at each step: elements appended during the loop are still
            // listed, and a shortened array ends the phase early.
            int32_t count = elements ? elements->slotCount : JS_StringIndexCount(object);
            if (counter >= count) {
                state = 2;
                continue;
            }
            char text[16];
            std::snprintf(text, sizeof text, "%d", counter);
            QNValue_SetString(name, text);
            if (elements) {
                *value = *elements->GetSlot(counter);
            } else {
                *value = QNValue_MakeUndefined();
                // The placeholder is undefined and not unset, and has these flags, because NextOwn
                // drops unset values and, when filtering, those without a matching flag.
                value->flags = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;
            }
            ++counter;
            return true;
        }
        return false;
    }
}

bool PropertyIterator::NextOwn(QNValue* name) {
    QNValue value;
    while (state != 2) {
        if (!Step(name, &value)) break;
        const char* n = QNValue_GetCString(name);
        // Passed over are holes (unset values), names that start with "[[" and are longer than two
        // characters unless includeInternal is set, and, when bit 0 of the filter is set, values
        // that share no flag with the filter. An array with a hole at index 1 and elements at 0
        // and 2 therefore gives "0" and "2".
        bool skip = JS_Kind(*name) != VALUE_STRING || !n || JS_IsUnset(value) ||
                    (!includeInternal && std::strlen(n) > 2 && n[0] == '[' && n[1] == '[') ||
                    ((filter & 1) && !(value.flags & (uint32_t)filter));
        // For a prototype, the name is looked up from the starting object and from the prototype
        // itself, and it is skipped when the two results differ in kind, bits or flags. If the
        // object has x = 1 and its prototype x = 2, the prototype's x is hidden and not listed a
        // second time.
        if (!skip && shadowBase) {
            QNValue a, b;
            JS_Object_GetProperty(shadowBase, &a, n);
            JS_Object_GetProperty(object, &b, n);
            skip = !(a.kind == b.kind && a.v64 == b.v64 && a.flags == b.flags);
        }
        if (!skip) return true;
        QNValue_Free(name);
    }
    QNValue_Free(name);
    return false;
}

bool PropertyIterator::Next(QNValue* name) {
    if (NextOwn(name)) return true;
    // The prototypes, nearest first. One iterator is held at a time: the one over a prototype that has nothing
    // more to give is replaced by one over its own prototype, so a chain of any length is walked in a loop (no
    // nesting of iterators or native calls), and no further than the lookups go.
    constexpr int32_t kMaxLevels = 100000;
    while (walkPrototypes) {
        // The following prototype is read before the current iterator is deleted, since it is
        // reached through that iterator's object. For a chain A, B, C the first pass makes an
        // iterator over B; a later pass notes C, finds B used up and replaces it.
        QNObjectBase* next = prototypeIterator ? prototypeIterator->object->prototype : object ? object->prototype : nullptr;
        if (prototypeIterator) {
            if (prototypeIterator->NextOwn(name)) return true;
            delete prototypeIterator;
            prototypeIterator = nullptr;
        }
        if (!next || ++prototypeLevels >= kMaxLevels) {
            // Clearing the flag makes the end final: later calls go straight to the last return
            // and do not start the chain again.
            walkPrototypes = 0; // the chain is exhausted
            return false;
        }
        prototypeIterator = new PropertyIterator();
        prototypeIterator->Init(next, filter);
        // These two settings must follow Init, which clears both. walkPrototypes stays 0 in the
        // new iterator, as this loop does the climbing, and shadowBase is the object the listing
        // started from, so a name is tested against the whole chain below the prototype.
        prototypeIterator->includeInternal = includeInternal;
        prototypeIterator->shadowBase = shadowBase ? shadowBase : object;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// The resource object

void JS_CreateResourceObject() {
    if (!g_pGlobalObject) return;
    QNObjectBase* r = JS_NewPlainObject();
    // The object is held until it is attached to the global object at the end, because adding its
    // properties can allocate.
    GCContextHold hold(r);
    // One row for each kind of resource. The lambdas take no captures, so they convert to these
    // plain function pointers and adapt functions whose signatures differ.
    struct Kind {
        int (*count)();
        bool (*exists)(int);
        const char* (*name)(int);
    };
    // In the resource order: a name two kinds share keeps the index of the later kind.
    const Kind kinds[] = {
        {[] { return (int)Object_Count(); }, [](int i) { return Object_Exists(i); }, [](int i) { return Object_GetName(i); }},
        {Sprite_Count, Sprite_Exists, Sprite_GetName},
        {Sound_Count, Sound_Exists, Sound_GetName},
        // The audio engine's sound assets, whether or not it plays them.
        {Audio_GetNameCount, [](int i) { return Audio_GetNameByIndex(i) != nullptr; }, Audio_GetNameByIndex},
        {Background_Count, Background_Exists, Background_GetName},
        {[] { return (int)Path_Count(); }, [](int i) { return Path_Exists(i); }, [](int i) { return Path_GetName(i); }},
        {Font_Count, Font_Exists, Font_GetName},
        {[] { return (int)TimeLine_Count(); }, [](int i) { return TimeLine_Exists(i); }, [](int i) { return TimeLine_GetName(i); }},
        {Script_Count, Script_Exists, Script_GetName},
        {[] { return (int)Room_GetCount(); }, [](int i) { return Room_Exists(i); }, [](int i) { return Room_GetName(i); }},
        {GR_Shader_Count, GR_Shader_Exists,
         [](int i) -> const char* { return GR_Shader_Get(i) ? GR_Shader_Get(i)->name.c_str() : nullptr; }},
    };
    // The property value is the resource's index, and indices that do not exist or have no name
    // are left out without renumbering: if sprite 1 is missing, sprite 2 still maps to 2.
    for (const Kind& k : kinds)
        for (int i = 0, n = k.count(); i < n; ++i)
            if (k.exists(i))
                if (const char* name = k.name(i)) r->AddReal(name, i, PROPERTY_ENUMERABLE);
    // The global object is pushed as the context while the property is added to it; the pop must
    // follow on the same path to keep the stack balanced.
    GCContextStack_Push(g_pGlobalObject);
    g_pGlobalObject->AddObject("resource", r, PROPERTY_ENUMERABLE);
    GCContextStack_Pop();
}
