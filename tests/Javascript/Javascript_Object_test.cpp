// The property model: define and refuse by the attribute rules, delete, the prototype chain and its hooks,
// accessor pairs over builtin variables, and property descriptors.
#include "JavascriptTestSupport.h"
#include "Object/Object_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Object/Object_GC.h"
#include "Code/Code_VariableAccess.h"
#include <cmath>

namespace {

// A property's attributes travel in the flags of its value, so one QNValue serves as a whole data
// descriptor: Desc(1, E | W) is the value 1, enumerable and writable but not configurable.
QNValue Desc(double d, uint32_t flags) {
    QNValue v = QNValue_MakeReal(d);
    v.flags = flags;
    return v;
}
// Despite the callee's name this read is not limited to own members: it follows the prototype
// chain and answers an accessor pair with its getter's result. A name found nowhere comes back
// unset, not undefined.
Cell Get(QNObjectBase* o, const char* name) {
    Cell c;
    JS_Object_GetOwned(o, &c.v, name);
    return c;
}
} // namespace

class JSObject : public JSTest {};

// Each case gets a fresh object whose "p" starts as 1 with initialFlags. The steps then run in
// order on that same property, so each one meets the value and flags its predecessors left. In the
// "fixed but writable" case, 5 is stored with W kept, then 6 is accepted together with flags 0,
// which gives up writability in the same define.
TEST_F(JSObject, DefineFollowsTheAttributeRules) {
    struct Step {
        double value;
        uint32_t flags;
        int expected;     // the define's answer with the throw flag clear
        double afterward; // the property's value afterwards
    };
    struct Case {
        const char* what;
        uint32_t initialFlags;
        std::vector<Step> steps;
    } cases[] = {
        {"writable and configurable: anything goes", E | C | W, {{2, E | C | W, 1, 2}, {3, 0, 1, 3}}},
        {"fixed and read-only: the same value and flags succeed, another value is refused", 0,
         {{1, 0, 1, 1}, {2, 0, 0, 1}}},
        {"fixed but writable: the value may change", W, {{5, W, 1, 5}, {6, 0, 1, 6}}},
        {"fixed: refuses becoming configurable or enumerable", W, {{1, W | C, 0, 1}, {1, W | E, 0, 1}}},
        {"fixed and read-only: refuses becoming writable", 0, {{1, W, 0, 1}}},
        {"configurable read-only: may change value and flags", C, {{9, C | W, 1, 9}}},
    };
    for (const Case& c : cases) {
        QNObjectBase* o = JS_NewPlainObject();
        QNValue d = Desc(1, c.initialFlags);
        ASSERT_EQ(JS_Object_DefineOwnProperty(o, "p", &d, false), 1) << c.what;
        for (const Step& s : c.steps) {
            QNValue step = Desc(s.value, s.flags);
            EXPECT_EQ(JS_Object_DefineOwnProperty(o, "p", &step, false), s.expected) << c.what;
            EXPECT_EQ(Get(o, "p").v.val, s.afterward) << c.what;
            // The define has three answers: 1 for done, 0 for a quiet refusal and 2 for a refusal
            // that threw. Repeating the refused step with the throw flag must change only how the
            // refusal is reported, because a later step of the case still expects the old value.
            if (s.expected == 0) EXPECT_EQ(JS_Object_DefineOwnProperty(o, "p", &step, true), 2) << c.what;
        }
    }
}

TEST_F(JSObject, NonExtensibleObjectsRefuseNewAndUndefinedMembers) {
    QNObjectBase* o = JS_NewPlainObject();
    QNValue u = QNValue_MakeUndefined();
    u.flags = E | C | W;
    // "u" has to be defined while the object is still extensible; after the bit is cleared this
    // define would be refused as well.
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "u", &u, false), 1);
    o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    // The descriptor carries all three attributes, so the refusals below can only come from the
    // missing extensible bit.
    QNValue d = Desc(1, E | C | W);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "fresh", &d, false), 0);
    // A member holding undefined counts as missing: it cannot be redefined either.
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "u", &d, true), 2);
    EXPECT_FALSE(JS_Object_CanPut(o, "fresh"));
    EXPECT_EQ(Get(o, "fresh").Kind(), (uint32_t)VALUE_UNSET); // absent: unset, not undefined
}

TEST_F(JSObject, DeleteAndLookupAlongTheChain) {
    QNObjectBase* proto = JS_NewPlainObject();
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = proto;
    QNValue d = Desc(1, E | C | W);
    JS_Object_DefineOwnProperty(proto, "inherited", &d, false);
    // Without C the property cannot be deleted, although it is writable. "own" gets all three
    // attributes and can be.
    QNValue f = Desc(2, E | W);
    JS_Object_DefineOwnProperty(o, "fixed", &f, false);
    JS_Object_DefineOwnProperty(o, "own", &d, false);
    EXPECT_EQ(Get(o, "inherited").v.val, 1);
    QNValue raw;
    // On a plain object GetOwnProperty stops at the object itself, so a name held by the prototype
    // stays unset here, while the Get above found it. GetProperty in the next step does walk the
    // chain and still reports unset, because no object on it has the name.
    JS_Object_GetOwnProperty(o, &raw, "inherited");
    EXPECT_TRUE(JS_IsUnset(raw));
    JS_Object_GetProperty(o, &raw, "nowhere");
    EXPECT_TRUE(JS_IsUnset(raw));

    Cell out;
    // The delete's answer arrives in out as 1 or 0, in the manner of the script operator's result.
    JS_Object_Delete(o, &out.v, "own", false);
    EXPECT_EQ(out.v.val, 1);
    JS_Object_GetProperty(o, &raw, "own");
    EXPECT_TRUE(JS_IsUnset(raw)); // the key stays with an unset cell
    // Deleting a name the object never had counts as success, so 1 does not prove that something
    // was removed.
    JS_Object_Delete(o, &out.v, "never-there", false);
    EXPECT_EQ(out.v.val, 1);
    JS_Object_Delete(o, &out.v, "fixed", false);
    EXPECT_EQ(out.v.val, 0);
    // This has to be checked before the throwing delete below, which sets the exception. It shows
    // that the quiet refusal left none behind.
    EXPECT_EQ(JS_Kind(JS_ExceptionValue), (uint32_t)VALUE_UNDEFINED);
    JS_Object_Delete(o, &out.v, "fixed", true);
    EXPECT_EQ(out.v.val, 0);
    EXPECT_EQ(ExceptionText(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
    // Neither refused delete touched the value.
    EXPECT_EQ(Get(o, "fixed").v.val, 2);
}

TEST_F(JSObject, HooksAreFoundOnThePrototypeAndGetTheStartingObject) {
    // The hook is a lambda without captures, so it can hand the object it was called with back to
    // the test only through a static.
    static QNObjectBase* seen = nullptr;
    QNObjectBase* proto = JS_NewPlainObject();
    proto->getOwnProperty = [](QNObjectBase* self, QNValue* out, const char* name) {
        seen = self;
        *out = QNValue_MakeReal(42);
        return true;
    };
    QNObjectBase* o = JS_NewPlainObject();
    // With its own hook cleared, o has nothing to answer with and the lookup goes on to the
    // prototype's hook.
    o->getOwnProperty = nullptr;
    o->prototype = proto;
    QNValue v;
    JS_Object_GetOwnProperty(o, &v, "anything");
    EXPECT_EQ(v.val, 42);
    // The hook receives the object the lookup began at, not the prototype that supplied it. A hook
    // can therefore be shared through a prototype and still answer for each object separately.
    EXPECT_EQ(seen, o);
}

TEST_F(JSObject, ArrayElementsDeleteAndIndex) {
    Cell a = CallJS(JS_NewArray, {Cell(1), Cell("two"), Cell(3)});
    QNObjectBase* o = a.v.obj;
    EXPECT_EQ(Get(o, "1").Text(), "two");
    Cell out;
    // An index past the three elements answers 0, unlike a missing name on a plain object, where
    // the delete answers 1.
    JS_Object_Delete(o, &out.v, "5", false);
    EXPECT_EQ(out.v.val, 0);
    JS_Object_Delete(o, &out.v, "1", false);
    EXPECT_EQ(out.v.val, 1);
    EXPECT_EQ(Get(o, "1").Kind(), (uint32_t)VALUE_UNSET); // a hole (compiled code reads it as undefined)
    // Deleting an element does not shift or shorten the storage: three slots remain, with the
    // middle one unset.
    EXPECT_EQ(JS_ElementStorage(o)->slotCount, 3);
    Cell e;
    // A fractional index loses its fraction: 2.4 reads element 2, which holds 3.
    EXPECT_TRUE(JS_GetIndexed(&a.v, P(Cell(2.4)), &e.v));
    EXPECT_EQ(e.v.val, 3);
    // The return value tells whether the target could be indexed at all, not whether the element
    // exists. Index 7 of the array is true with undefined, while indexing the number 1 below is
    // false.
    EXPECT_TRUE(JS_GetIndexed(&a.v, P(Cell(7)), &e.v));
    EXPECT_EQ(e.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_FALSE(JS_GetIndexed(P(Cell(1)), P(Cell(0)), &e.v));
    JS_PutIndexed(o, P(Cell("new")), "0");
    EXPECT_EQ(Get(o, "0").Text(), "new");
}

TEST_F(JSObject, CanPutFollowsOwnAndInheritedProperties) {
    QNObjectBase* proto = JS_NewPlainObject();
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = proto;
    // With E alone the property is read-only. Although it lives on the prototype, it also stops a
    // put that would create an own "ro" on o.
    QNValue ro = Desc(1, E);
    JS_Object_DefineOwnProperty(proto, "ro", &ro, false);
    QNValue pair = JS_ObjectValue(JS_NewAccessorPairObject(), E | C);
    JS_Object_DefineOwnProperty(proto, "acc", &pair, false);
    EXPECT_FALSE(JS_Object_CanPut(o, "ro"));
    EXPECT_TRUE(JS_Object_CanPut(o, "acc")); // an inherited accessor: the extensible bit decides
    // Nothing about "acc" changes between the two CanPut calls, so the different answer comes from
    // this bit alone.
    o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_FALSE(JS_Object_CanPut(o, "acc"));
    // A put to a read-only property leaves it alone; with the throw flag it throws.
    JS_Object_Put(proto, P(Cell(5)), "ro", false);
    // The quiet put is checked first, so that the exception read below belongs to the throwing
    // put.
    EXPECT_EQ(Get(proto, "ro").v.val, 1);
    JS_Object_Put(proto, P(Cell(5)), "ro", true);
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
}

TEST_F(JSObject, RedefiningAnAccessorFollowsTheRulesInsteadOfEndingTheGame) {
    // These functions are never called in this test; they serve only as two distinct getter
    // identities for the rules to compare.
    CScriptRef* g1 = JS_MakeBuiltinFunction(JS_Null, 0, false);
    CScriptRef* g2 = JS_MakeBuiltinFunction(JS_Null, 0, false);
    // Slot 0 of a pair holds the getter and slot 1 the setter. Only slot 0 is filled here, so
    // every pair made this way has no setter.
    auto pairWith = [](QNObjectBase* getter, uint32_t flags) {
        QNObjectBase* p = JS_NewAccessorPairObject();
        *p->GetSlot(0) = QNValue_MakeCleared(VALUE_ACCESSOR);
        p->GetSlot(0)->obj = getter;
        return JS_ObjectValue(p, flags);
    };
    QNObjectBase* o = JS_NewPlainObject();
    QNValue first = pairWith(g1, E);
    ASSERT_EQ(JS_Object_DefineOwnProperty(o, "a", &first, false), 1);
    // Fixed accessor: another getter is refused, the same getter is accepted; no runtime error either way.
    QNValue other = pairWith(g2, E);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "a", &other, false), 0);
    // This is a new pair object around the same getter. Its acceptance shows that pairs are
    // compared by the functions they hold and not by the identity of the pair.
    QNValue same = pairWith(g1, E);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o, "a", &same, false), 1);
    EXPECT_TRUE(JSErrors().empty());
    // Configurable accessor: the new getter replaces the old one and an absent setter stays absent.
    QNValue loose = pairWith(g1, E | C);
    QNObjectBase* o2 = JS_NewPlainObject();
    JS_Object_DefineOwnProperty(o2, "b", &loose, false);
    QNValue replaced = pairWith(g2, E | C);
    EXPECT_EQ(JS_Object_DefineOwnProperty(o2, "b", &replaced, false), 1);
    QNValue now;
    // GetOwnProperty hands out the stored pair itself, where Get would have run the getter, so the
    // slots can be inspected.
    JS_Object_GetOwnProperty(o2, &now, "b");
    ASSERT_TRUE(JS_IsAccessorPair(now));
    EXPECT_EQ(now.obj->GetSlot(0)->obj, g2);
    EXPECT_TRUE(JS_IsUnset(*now.obj->GetSlot(1)));
}

TEST_F(JSObject, InstancesReachBuiltinVariablesThroughAccessors) {
    // The instance's members are answered through the builtin variable table, so it is set up
    // before any instance is used and cleared only after both are deleted.
    InitBuiltinVariables();
    CInstance* inst = new CInstance(10, 20, 100001, 0, false);
    QNObjectBase* o = inst;
    EXPECT_EQ(Get(o, "x").v.val, 10);
    EXPECT_EQ(Get(o, "y").v.val, 20);
    // The put goes through the setter into the native field, which is why inst->x is checked
    // directly instead of by another property read.
    JS_Object_Put(o, P(Cell(33)), "x", false);
    EXPECT_EQ(inst->x, 33);
    // Global builtin variables are not members of instances.
    QNValue raw;
    JS_Object_GetOwnProperty(o, &raw, "room");
    EXPECT_TRUE(JS_IsUnset(raw));
    // A read-only builtin (id) has no setter: the put leaves it alone.
    JS_Object_Put(o, P(Cell(5)), "id", false);
    EXPECT_EQ(Get(o, "id").v.val, 100001);
    EXPECT_FALSE(JS_Object_CanPut(o, "id"));
    // The pairs are shared by every instance and survive the collector through the runtime's roots.
    CInstance* second = new CInstance(1, 2, 100002, 0, false);
    QNValue a, b;
    JS_Object_GetOwnProperty(o, &a, "x");
    JS_Object_GetOwnProperty(second, &b, "x");
    // One pair serves both instances, so its getter must take the coordinate from the instance
    // being read: through the same pair, o gives 33 and second gives 1.
    EXPECT_EQ(a.obj, b.obj);
    GC_Collect();
    // Reading through the pair after a collection shows that it is still alive and usable.
    EXPECT_EQ(Get(second, "x").v.val, 1);
    delete second;
    delete inst;
    ClearBuiltinVariables();
}

TEST_F(JSObject, DescriptorsToAndFromObjects) {
    QNObjectBase* d = JS_NewPlainObject();
    // The E | C | W here belong to the fields of the descriptor object, not to the property it
    // describes. That property's attributes come from the fields' values, so "writable" alone set
    // to true yields exactly W.
    d->AddReal("value", 5, E | C | W);
    d->AddBool("writable", true, E | C | W);
    Cell desc;
    // The conversion returns 0 for success and 1 for an invalid descriptor, so it must not be read
    // as a boolean.
    ASSERT_EQ(JS_ToPropertyDescriptor(&desc.v, Obj(d).v), 0);
    EXPECT_EQ(desc.v.val, 5);
    EXPECT_EQ(desc.v.flags, W);
    // value with get, or get holding a number: no valid descriptor.
    CScriptRef* getter = JS_MakeBuiltinFunction(JS_Null, 0, false);
    // d still holds "value" and "writable" from above; adding "get" is what makes the combination
    // invalid.
    d->AddObject("get", getter, E | C | W);
    EXPECT_EQ(JS_ToPropertyDescriptor(&desc.v, Obj(d).v), 1);
    QNObjectBase* bad = JS_NewPlainObject();
    bad->AddReal("get", 1, E | C | W);
    EXPECT_EQ(JS_ToPropertyDescriptor(&desc.v, Obj(bad).v), 1);
    EXPECT_EQ(JS_ToPropertyDescriptor(&desc.v, Cell(1).v), 1);
    // {} is an undefined data descriptor with no attributes; an inherited field counts.
    QNObjectBase* empty = JS_NewPlainObject();
    ASSERT_EQ(JS_ToPropertyDescriptor(&desc.v, Obj(empty).v), 0);
    EXPECT_EQ(desc.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(desc.v.flags, 0u);
    QNObjectBase* base = JS_NewPlainObject();
    base->AddBool("enumerable", true, E | C | W);
    // The same empty object converts differently once it has this prototype, since the fields are
    // looked up along the chain.
    empty->prototype = base;
    ASSERT_EQ(JS_ToPropertyDescriptor(&desc.v, Obj(empty).v), 0);
    EXPECT_EQ(desc.v.flags, E);
    // {get: undefined}: an accessor whose getter holds nothing reads as undefined.
    QNObjectBase* g = JS_NewPlainObject();
    g->AddValue("get", P(Undefined()), E | C | W);
    Cell acc;
    ASSERT_EQ(JS_ToPropertyDescriptor(&acc.v, Obj(g).v), 0);
    ASSERT_TRUE(JS_IsAccessorPair(acc.v));
    QNObjectBase* holder = JS_NewPlainObject();
    JS_Object_DefineOwnProperty(holder, "p", &acc.v, false);
    EXPECT_EQ(Get(holder, "p").Kind(), (uint32_t)VALUE_UNDEFINED);
    // From a writable, non-enumerable data property: value, writable, enumerable, configurable in order.
    Cell back;
    JS_FromPropertyDescriptor(&back.v, Desc(7, W));
    PropertyIterator it;
    it.Init(back.v.obj, 0);
    std::vector<std::string> names;
    // The iterator's order is part of the expectation: the names must arrive in the sequence
    // listed below.
    for (Cell n; it.Next(&n.v);) names.push_back(n.Text());
    EXPECT_EQ(names, (std::vector<std::string>{"value", "writable", "enumerable", "configurable"}));
    EXPECT_EQ(Get(back.v.obj, "writable").v.val, 1);
    EXPECT_EQ(Get(back.v.obj, "enumerable").v.val, 0);
}

TEST_F(JSObject, SameValueAndGlobalBuiltinNames) {
    // These are not the rules of the standard's SameValue: NaN differs from itself and 0 equals
    // -0. The kind counts too, so a real 1 and an int32 1 are different values.
    EXPECT_FALSE(JS_SameValue(Cell(std::nan("")).v, Cell(std::nan("")).v));
    EXPECT_TRUE(JS_SameValue(Cell(0).v, Cell(-0.0).v));
    EXPECT_FALSE(JS_SameValue(Cell(1).v, Int32(1).v));
    EXPECT_TRUE(JS_SameValue(Cell("a").v, Cell("a").v));
    EXPECT_TRUE(JS_IsGlobalBuiltinVariable("room_speed"));
    EXPECT_TRUE(JS_IsGlobalBuiltinVariable("argument15"));
    EXPECT_FALSE(JS_IsGlobalBuiltinVariable("x"));
    // The whole name must match, so a trailing space is enough to miss; "x" above misses because
    // it belongs to instances.
    EXPECT_FALSE(JS_IsGlobalBuiltinVariable("room_speed "));
}

namespace {
// The accessor functions below are lambdas without captures, so their state lives at namespace
// scope and the test resets it before use.
double g_accessorStore = 0;
int g_getterCalls = 0, g_setterCalls = 0;
} // namespace

// A member on the scope chain that holds an accessor pair is read through its getter (undefined without one) and
// written through its setter; the pair stays in place. Scope-chain variables of interpreted code take this path.
TEST_F(JSTest, AccessorMembersOnTheScopeChainCallTheirGetterAndSetter) {
    g_accessorStore = 5;
    g_getterCalls = g_setterCalls = 0;
    QNObjectBase* pair = JS_MakeNativeAccessorPair(
        [](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
            ++g_getterCalls;
            QNValue_SetReal(&out, g_accessorStore);
        },
        [](QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
            ++g_setterCalls;
            // The -1 marks a setter called without its argument, which would fail the later check
            // for 7.
            g_accessorStore = argc > 0 ? args[0].val : -1;
        });
    QNObjectBase* onlySetter = JS_MakeNativeAccessorPair(nullptr, [](QNValue&, CInstance*, CInstance*, int, QNValue*) {
        ++g_setterCalls;
    });
    QNObjectBase* outer = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    QNObjectBase* inner = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    // The two pushes are matched by the two pops at the end of the test.
    GCContextStack_Push(outer);
    GCContextStack_Push(inner);
    // A name not found in inner continues in outer through this link. The pair sits in outer, so
    // reading it also exercises that step.
    inner->scopeLink = outer;
    *outer->GetSlot(1) = JS_ObjectValue(pair, PROPERTY_CONFIGURABLE);
    *inner->GetSlot(2) = JS_ObjectValue(onlySetter, PROPERTY_CONFIGURABLE);
    QNObjectBase* savedHead = g_pScopeHead;
    g_pScopeHead = inner;
    // The ids map to slots by subtracting 100000: 100001 is slot 1, filled in outer, and 100002 is
    // slot 2, filled in inner.
    const int32_t kPair = 100001, kSetterOnly = 100002;

    Cell read;
    EXPECT_TRUE(Variable_GetScoped(kPair, ARRAY_INDEX_NO_INDEX, &read.v));
    EXPECT_EQ(read.Kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(read.v.val, 5);
    // Exactly one call: a single scoped read must not run the getter twice, which a script could
    // observe.
    EXPECT_EQ(g_getterCalls, 1);

    QNValue seven = QNValue_MakeReal(7);
    Variable_SetScoped(kPair, ARRAY_INDEX_NO_INDEX, &seven);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_accessorStore, 7);
    EXPECT_EQ(outer->GetSlot(1)->obj, pair); // the pair stays
    Cell again;
    Variable_GetScoped(kPair, ARRAY_INDEX_NO_INDEX, &again.v);
    EXPECT_EQ(again.v.val, 7);

    // Without a getter the read is undefined; the write reaches the setter.
    Cell none(3);
    // The cell starts as 3, so the undefined checked below must have been written by the read. The
    // variable still counts as found, hence true.
    EXPECT_TRUE(Variable_GetScoped(kSetterOnly, ARRAY_INDEX_NO_INDEX, &none.v));
    EXPECT_EQ(none.Kind(), (uint32_t)VALUE_UNDEFINED);
    Variable_SetScoped(kSetterOnly, ARRAY_INDEX_NO_INDEX, &seven);
    EXPECT_EQ(g_setterCalls, 2);
    EXPECT_EQ(inner->GetSlot(2)->obj, onlySetter);
    EXPECT_TRUE(JSErrors().empty());

    // The previous head is restored before the objects are freed, otherwise the global would be
    // left pointing at freed memory.
    g_pScopeHead = savedHead;
    GCContextStack_Pop();
    GCContextStack_Pop();
    QNObjectBase_Free(inner);
    QNObjectBase_Free(outer);
}
