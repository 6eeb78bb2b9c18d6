// Function objects and calls, the arguments object, instanceof and new with their errors, for-in order with
// shadowing, the compiler builtins, and exceptions thrown by native code.
#include "JavascriptTestSupport.h"
#include "Code/Code_Script.h"
#include "Code/Code_ScriptRuntime.h"
#include "Javascript/Javascript_Compiled.h"
#include "Platform/MemoryManager.h"
#include "Object/Object_GC.h"

namespace {

// A native function that records its self and arguments and returns their count.
QNObjectBase* g_seenSelf = nullptr;
int g_seenArgc = -1;
void Recorder(QNValue& out, CInstance* self, CInstance*, int argc, QNValue*) {
    g_seenSelf = JS_Self(self);
    g_seenArgc = argc;
    QNValue_SetReal(&out, argc);
}
void Thrower(QNValue&, CInstance*, CInstance*, int, QNValue*) { JS_ThrowRangeError("out of range"); }

std::vector<std::string> ForInNames(const Cell& v) {
    Cell it = CallJS(JS_ForInIterator, {v});
    std::vector<std::string> names;
    if (it.Kind() != VALUE_ITERATOR) return names;
    for (;;) {
        Cell n = CallJS(JS_ForInIteratorGetNext, {it});
        if (n.Kind() != VALUE_STRING) break;
        names.push_back(n.Text());
    }
    QNValue raw = it.v;
    JS_ForInIteratorDelete(raw, nullptr, nullptr, 1, &raw);
    it.v = QNValue_MakeUndefined();
    return names;
}
} // namespace

class JSFunction : public JSTest {};

TEST_F(JSFunction, NativeCallsAndBoundSelf) {
    CScriptRef* f = JS_MakeBuiltinFunction(Recorder, 2, false);
    QNObjectBase* self = JS_NewPlainObject();
    Cell out;
    QNValue args[1] = {QNValue_MakeReal(1)};
    EXPECT_EQ(JS_CallFunction(self, &out.v, f, 1, args), JS_DONE);
    EXPECT_EQ(g_seenSelf, self);
    EXPECT_EQ(out.v.val, 1);
    QNObjectBase* bound = JS_NewPlainObject();
    f->boundSelf = JS_ObjectValue(bound);
    JS_CallFunction(self, &out.v, f, 0, nullptr);
    EXPECT_EQ(g_seenSelf, bound);
    EXPECT_EQ(JS_CallIfFunction(self, &out.v, Cell(3).v, 0, nullptr), JS_NO_RESULT);
    EXPECT_EQ(JS_CallIfFunction(self, &out.v, Obj(self).v, 0, nullptr), JS_NO_RESULT);
    // An exception thrown by the callee is reported with 2.
    CScriptRef* t = JS_MakeBuiltinFunction(Thrower, 0, false);
    EXPECT_EQ(JS_CallFunction(self, &out.v, t, 0, nullptr), JS_DONE); // no handler: the game's error, not travelling
    EXPECT_EQ(ExceptionText(), "RangeError: out of range");
    Cell length;
    JS_Object_GetOwned(f, &length.v, "length");
    EXPECT_EQ(length.v.val, 2);
}

// A function that assigns to its parameters writes cells of its own: the caller's values, a bound function's
// bound arguments and the padded arguments of a script function are each released once, by their owner.
TEST_F(JSFunction, AssigningToParametersReleasesNothingTheCallerHolds) {
    auto assignAll = [](int argc, QNValue* args) {
        for (int i = 0; i < argc; ++i) QNValue_SetString(&args[i], "assigned in the callee");
    };
    static std::vector<std::string> seen;
    seen.clear();
    static void (*assign)(int, QNValue*) = nullptr;
    assign = assignAll;
    JS_SetScriptRunner([](int32_t, QNObjectBase*, QNValue*, int argc, QNValue* args, QNObjectBase*) {
        seen.push_back(std::to_string(argc));
        assign(argc, args);
    });
    // A script function of three parameters called with one: the call pads its arguments.
    CScriptRef* script = JS_MakeBuiltinFunction(Recorder, 3, false);
    script->scriptIndex = 0;
    Cell text("a text held only by the caller");
    Cell out;
    EXPECT_EQ(JS_CallFunction(nullptr, &out.v, script, 1, &text.v), JS_DONE);
    EXPECT_EQ(text.Text(), "a text held only by the caller");
    // A bound function whose target assigns to its arguments, called twice.
    CScriptRef* target = JS_MakeBuiltinFunction([](QNValue&, CInstance*, CInstance*, int argc, QNValue* args) {
        for (int i = 0; i < argc; ++i) seen.push_back(QNValue_GetCString(&args[i]) ? QNValue_GetCString(&args[i]) : "-");
        assign(argc, args);
    }, 1, false);
    Cell bound = CallJS(JS_NewArray, {Cell("bound text")});
    target->boundSelf = JS_ObjectValue(JS_NewPlainObject());
    target->AddValue("[[BoundArgs]]", &bound.v, 0);
    JS_CallFunction(nullptr, &out.v, target, 1, &text.v);
    JS_CallFunction(nullptr, &out.v, target, 1, &text.v);
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "bound text", "a text held only by the caller", "bound text",
                                              "a text held only by the caller"}));
    JS_SetScriptRunner(nullptr);
}

// While the profiler runs, a call of a script function is a marker of its code object around the script's run;
// without it there is no marker.
TEST_F(JSFunction, AScriptCallIsTimedAsItsCodeWhileTheProfilerRuns) {
    static std::vector<std::string> events;
    static bool on = true;
    events.clear();
    Code_Function_SetScriptCallTimer(
        &on, [](int32_t code) { events.push_back("begin " + std::to_string(code)); }, [] { events.push_back("end"); });
    JS_SetScriptRunner([](int32_t, QNObjectBase*, QNValue*, int, QNValue*, QNObjectBase*) { events.push_back("run"); });
    CCode code(-1, 0);
    code.m_Index = 7;
    CScriptRef* script = JS_MakeBuiltinFunction(Recorder, 0, false);
    script->scriptIndex = 0;
    script->code = &code;
    Cell out;
    JS_CallFunction(nullptr, &out.v, script, 0, nullptr);
    on = false;
    JS_CallFunction(nullptr, &out.v, script, 0, nullptr);
    script->code = nullptr;
    Code_Function_SetScriptCallTimer(nullptr, nullptr, nullptr);
    JS_SetScriptRunner(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"begin 7", "run", "end", "run"}));
}

TEST_F(JSFunction, ArgumentsObject) {
    CScriptRef* callee = JS_MakeBuiltinFunction(Recorder, 3, false);
    QNValue args[2] = {QNValue_MakeReal(1), QNValue_MakeUndefined()};
    QNValue_MakeString(&args[1], "b");
    Cell a;
    JS_CreateArgumentsObject(&a.v, callee, 2, args, false);
    QNValue_Free(&args[1]);
    QNObjectBase* o = a.v.obj;
    EXPECT_STREQ(o->className, "Arguments");
    Cell v;
    JS_Object_GetOwned(o, &v.v, "length");
    EXPECT_EQ(v.v.val, 2);
    JS_Object_GetOwned(o, &v.v, "1");
    EXPECT_EQ(v.Text(), "b");
    JS_Object_GetOwned(o, &v.v, "2"); // padded to the callee's length
    EXPECT_EQ(v.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(JS_ElementStorage(o)->slotCount, 3);
    JS_Object_GetOwned(o, &v.v, "callee");
    EXPECT_EQ(v.v.obj, callee);
    Cell strict;
    JS_CreateArgumentsObject(&strict.v, callee, 2, args, true);
    JS_Object_GetOwned(strict.v.obj, &v.v, "callee");
    EXPECT_EQ(v.Kind(), (uint32_t)VALUE_UNSET);
}

TEST_F(JSFunction, InstanceOfAndItsErrors) {
    CScriptRef* F = JS_MakeBuiltinFunction(Recorder, 0, true);
    QNObjectBase* proto = JS_NewPlainObject();
    F->slots[0] = JS_ObjectValue(proto);
    QNObjectBase* child = JS_NewPlainObject();
    child->prototype = JS_NewPlainObject();
    child->prototype->prototype = proto;
    EXPECT_EQ(CallJS(JS_InstanceOf, {Obj(F), Obj(child)}).v.val, 1);
    EXPECT_EQ(CallJS(JS_InstanceOf, {Obj(F), Obj(JS_NewPlainObject())}).v.val, 0);
    EXPECT_EQ(CallJS(JS_InstanceOf, {Obj(F), Cell(5)}).v.val, 0); // a primitive is no instance

    struct Case {
        std::vector<Cell> args;
        const char* error;
    } cases[] = {
        {{Obj(F), Cell(QNValue_MakeUnset())}, "ReferenceError: lhs of instanceof does not exist"},
        {{Cell(QNValue_MakeUnset()), Obj(child)}, "ReferenceError: rhs of instanceof does not exist"},
        {{Cell(5), Obj(child)}, "TypeError: Trying to look for instances of something which isn't an object"},
        {{Obj(JS_NewPlainObject()), Obj(child)}, "TypeError: Trying to find instances of something which isn't a function (2)"},
    };
    for (const Case& c : cases) {
        JS_ResetExceptions();
        CallJS(JS_InstanceOf, c.args);
        EXPECT_EQ(ExceptionText(), c.error);
    }
    JS_ResetExceptions();
    F->slots[0] = QNValue_MakeReal(3);
    CallJS(JS_InstanceOf, {Obj(F), Obj(child)});
    EXPECT_EQ(ExceptionText(), "TypeError: Left-hand side of instanceof is not an object");
    JS_ResetExceptions();
    F->hasInstance = nullptr;
    CallJS(JS_InstanceOf, {Obj(F), Obj(child)});
    EXPECT_EQ(ExceptionText(), "TypeError: Trying to find instances of something which isn't a function (1)");
}

TEST_F(JSFunction, NewAndItsErrors) {
    CScriptRef* method = JS_MakeBuiltinFunction(Recorder, 0, false);
    struct Case {
        std::vector<Cell> args;
        const char* error;
    } cases[] = {
        {{Cell(5)}, "TypeError: Trying to construct something which isn't an object"},
        {{Obj(JS_NewPlainObject())}, "TypeError: Trying to construct something that isn't a function"},
        {{Obj(method)}, "TypeError: Trying to construct something that does not have a constructor"},
        {{Cell(QNValue_MakeUnset())}, "ReferenceError: Trying to find a constructor which does not exist"},
    };
    for (const Case& c : cases) {
        JS_ResetExceptions();
        CallJS(JS_New, c.args);
        EXPECT_EQ(ExceptionText(), c.error);
    }
    // A constructible native makes a plain object; the default construct takes the function's prototype slot.
    JS_ResetExceptions();
    CScriptRef* ctor = JS_MakeBuiltinFunction(Recorder, 0, true);
    Cell made = CallJS(JS_New, {Obj(ctor)});
    ASSERT_EQ(made.Kind(), (uint32_t)VALUE_OBJECT);
    EXPECT_STREQ(made.v.obj->className, "Object");
    QNObjectBase* proto = JS_NewPlainObject();
    ctor->slots[0] = JS_ObjectValue(proto);
    ctor->nativeConstruct = reinterpret_cast<void*>(&JS_DefaultConstruct);
    Cell withProto = CallJS(JS_New, {Obj(ctor)});
    EXPECT_EQ(withProto.v.obj->prototype, proto);
    ctor->slots[0] = QNValue_MakeReal(4);
    Cell noProto = CallJS(JS_New, {Obj(ctor)});
    EXPECT_EQ(noProto.v.obj->prototype, nullptr);
}

TEST_F(JSFunction, ForInListsOwnMembersElementsThenUnshadowedPrototypeMembers) {
    QNObjectBase* proto = JS_NewPlainObject();
    proto->AddReal("shared", 1, E | C | W);
    proto->AddReal("shadowed", 2, E | C | W);
    proto->AddReal("hidden", 3, C | W); // not enumerable
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = proto;
    o->AddReal("own", 4, E | C | W);
    o->AddReal("shadowed", 5, E | C | W);
    o->AddReal("[[Internal]]", 6, E);
    o->AddReal("gone", 7, E | C | W);
    Cell out;
    JS_Object_Delete(o, &out.v, "gone", false); // a deleted member is not visited
    // Own members come in the member table's order (names registered earlier first: "shadowed" was named by
    // the prototype before "own"), then the prototype's members that no nearer property hides.
    std::vector<std::string> names = ForInNames(Obj(o));
    EXPECT_EQ(names, (std::vector<std::string>{"shadowed", "own", "shared"}));
    // An array lists its own members, then its elements by index.
    Cell a = CallJS(JS_NewArray, {Cell(1), Cell(2)});
    a.v.obj->AddReal("tag", 1, E | C | W);
    EXPECT_EQ(ForInNames(a), (std::vector<std::string>{"tag", "0", "1"}));
    // Nothing to visit over null and undefined; a number visits a new Number object.
    EXPECT_EQ(CallJS(JS_ForInIterator, {Null()}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(CallJS(JS_ForInIterator, {Undefined()}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_TRUE(ForInNames(Cell(5)).empty());
    // The for-in builtins refuse anything but an iterator.
    CallJS(JS_ForInIteratorGetNext, {Cell(1)});
    ASSERT_EQ(JSErrors().size(), 1u);
    EXPECT_EQ(JSErrors()[0], "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

// Elements whose cells are unset are not listed; internal names are listed only when the listing asks for them.
TEST_F(JSFunction, ForInSkipsUnsetElementsAndInternalNamesUnlessAsked) {
    Cell a = CallJS(JS_NewArray, {Cell(1), Cell(2), Cell(3)});
    *JS_ElementStorage(a.v.obj)->GetSlot(1) = QNValue_MakeUnset();
    EXPECT_EQ(ForInNames(a), (std::vector<std::string>{"0", "2"}));
    QNObjectBase* o = JS_NewPlainObject();
    o->AddReal("[[PrimitiveValue]]", 1, E | C | W);
    o->AddReal("seen", 2, E | C | W);
    PropertyIterator it;
    it.InitEnumerable(o);
    it.includeInternal = 1;
    std::vector<std::string> names;
    for (Cell n; it.Next(&n.v);) names.push_back(n.Text());
    EXPECT_EQ(names, (std::vector<std::string>{"[[PrimitiveValue]]", "seen"}));
    EXPECT_EQ(ForInNames(Obj(o)), (std::vector<std::string>{"seen"}));
}

// A script can make a prototype chain as long as it likes (o = Object.create(o) in a loop): for-in walks it in a
// loop, nearest prototype first, as far as the lookups reach, and the shadowing rule holds at every level.
TEST_F(JSFunction, ForInWalksALongPrototypeChainWithoutNesting) {
    const int kLevels = 150000;
    std::vector<QNObjectBase*> chain(kLevels); // chain[h] lies h prototype links below chain[0]
    for (int h = kLevels - 1; h >= 0; --h) {
        chain[h] = JS_NewPlainObject();
        chain[h]->prototype = h + 1 < kLevels ? chain[h + 1] : nullptr;
    }
    chain[0]->AddReal("top", 1, E | C | W);
    chain[10]->AddReal("masked", 2, E | C | W);
    chain[100]->AddReal("near", 3, E | C | W);
    chain[99990]->AddReal("masked", 4, E | C | W); // hidden by the nearer one
    chain[99999]->AddReal("far", 5, E | C | W);    // the farthest a lookup reaches
    chain[kLevels - 1]->AddReal("root", 6, E | C | W);
    EXPECT_EQ(ForInNames(Obj(chain[0])), (std::vector<std::string>{"top", "masked", "near", "far"}));
    QNValue found;
    JS_Object_GetProperty(chain[0], &found, "far");
    EXPECT_EQ(found.val, 5);
    JS_Object_GetProperty(chain[0], &found, "root");
    EXPECT_TRUE(JS_IsUnset(found)); // beyond the lookups' reach, as for the listing
    // Within reach the deepest prototype's names come last.
    EXPECT_EQ(ForInNames(Obj(chain[kLevels - 1000])), (std::vector<std::string>{"root"}));
}

TEST_F(JSFunction, LiteralBuilders) {
    Cell o = CallJS(JS_NewObject, {Cell("a"), Cell(1), Cell("a"), Cell(2), Cell("b")});
    QNValue raw;
    JS_Object_GetOwnProperty(o.v.obj, &raw, "a");
    EXPECT_EQ(raw.val, 2);
    EXPECT_EQ(raw.flags, E | C | W);
    JS_Object_GetOwnProperty(o.v.obj, &raw, "b");
    EXPECT_TRUE(JS_IsUnset(raw));
    Cell arr = CallJS(JS_NewKXLArray, {Cell(1), Cell("x")});
    ASSERT_EQ(arr.Kind(), (uint32_t)VALUE_ARRAY);
    Cell e;
    QNValue_GetWithIndex(&e.v, &arr.v, 1);
    EXPECT_EQ(e.Text(), "x");
    EXPECT_EQ(CallJS(JS_Delete, {Cell(3)}).Kind(), (uint32_t)VALUE_UNDEFINED);
    QNObjectBase* me = JS_NewPlainObject();
    EXPECT_EQ(CallJS(JS_This, {}, me).v.obj, me);
    EXPECT_EQ(CallJS(JS_Null, {}).Kind(), (uint32_t)VALUE_NULL);
    CScriptRef* g = JS_MakeBuiltinFunction(Recorder, 0, false);
    Cell pair = CallJS(JS_NewProperty, {Undefined(), Obj(g)});
    ASSERT_TRUE(JS_IsAccessorPair(pair.v));
    EXPECT_EQ(pair.v.obj->GetSlot(0)->obj, g);
    EXPECT_EQ(pair.v.obj->GetSlot(1)->obj, nullptr);
}

TEST_F(JSFunction, ErrorObjectsAndUnhandledExceptions) {
    Cell e = CallJS(JS_ErrorConstructors[JS_SYNTAX_ERROR], {});
    QNObjectBase* o = e.v.obj;
    EXPECT_STREQ(o->className, "Error");
    EXPECT_EQ(o->prototype, JS_Prototypes.error[JS_SYNTAX_ERROR]);
    Cell m;
    JS_Object_GetOwned(o, &m.v, "message");
    EXPECT_EQ(m.Text(), "");
    JS_Object_GetOwned(o, &m.v, "name");
    EXPECT_EQ(m.Text(), "SyntaxError");
    ASSERT_EQ(JS_Kind(o->slots[0]), (uint32_t)VALUE_OBJECT);
    Cell back;
    JS_Object_GetOwned(o->slots[0].obj, &back.v, "constructor");
    EXPECT_EQ(back.v.obj, o);
    // throw 42 with no handler anywhere: the game's runtime error names the value and has no call stack.
    CallJS(JS_ThrowBuiltin, {Cell(42)});
    ASSERT_EQ(JSErrors().size(), 1u);
    EXPECT_EQ(JSErrors()[0], "Unable to find a handler for exception 42\nNO CALLSTACK\n");
    EXPECT_TRUE(JS_ExceptionActive);
    EXPECT_FALSE(JS_Unwinding);
    // An Error object is named by its toString, followed by its (empty) call stack.
    JSErrors().clear();
    JS_ThrowTypeError("loud");
    ASSERT_EQ(JSErrors().size(), 1u);
    EXPECT_EQ(JSErrors()[0], "Unable to find a handler for exception TypeError: loud\n\n");
    // A value without a text form raises nothing: an object whose prototype has no toString.
    JSErrors().clear();
    QNObjectBase* bare = JS_NewPlainObject();
    bare->prototype = nullptr;
    CallJS(JS_ThrowBuiltin, {Obj(bare)});
    EXPECT_TRUE(JSErrors().empty());
    // The test harness builtins.
    CallJS(JS_Fail, {Cell("failed: %s")});
    ASSERT_EQ(JSErrors().size(), 1u);
    EXPECT_EQ(JSErrors()[0], "failed: %s");
}

TEST_F(JSFunction, ValueLayerHooksUseToStringAndToNumber) {
    // An object whose toString and valueOf are native functions: the text form and the argument getters see them.
    QNObjectBase* o = JS_NewPlainObject();
    o->AddObject("toString", JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        QNValue_SetString(&out, "custom");
    }, 0, false), C | W);
    o->AddObject("valueOf", JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        QNValue_SetReal(&out, 12.5);
    }, 0, false), C | W);
    Cell v = Obj(o);
    size_t capacity = 32;
    char* buffer = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* cursor = buffer;
    QNValue_AppendText(&cursor, &buffer, &capacity, &v.v);
    EXPECT_EQ(std::string(buffer, (size_t)(cursor - buffer)), "custom");
    MemoryManager::Free(buffer);
    EXPECT_EQ(g_ValueObjectHooks.toNumber(&v.v), 12.5);
    Cell text;
    EXPECT_EQ(JS_ToString(&text.v, v.v), JS_DONE);
    EXPECT_EQ(text.Text(), "custom");
    Cell eq;
    EXPECT_EQ(JS_LooseEquals(&eq.v, v.v, Cell("12.5").v), JS_DONE);
    EXPECT_EQ(eq.v.val, 1);
    // A Date-class object converts with toString first when no hint is given.
    o->className = "Date";
    Cell prim;
    EXPECT_EQ(F_JS_ToPrimitive(&prim.v, v.v, -1), JS_DONE);
    EXPECT_EQ(prim.Text(), "custom");
}

TEST_F(JSFunction, CollectorReclaimsCyclesAndKeepsRoots) {
    QNObjectBase* a = JS_NewPlainObject();
    QNObjectBase* b = JS_NewPlainObject();
    a->AddObject("other", b, E | C | W);
    b->AddObject("other", a, E | C | W);
    // The exception value is a root of the runtime.
    QNObjectBase* thrown = JS_NewPlainObject();
    JS_ExceptionValue = JS_ObjectValue(thrown);
    int before = ScriptObjectTable.count;
    GC_Collect();
    EXPECT_EQ(a->tableIndex, -1); // both members of the unreachable cycle went back to the pool
    EXPECT_EQ(b->tableIndex, -1);
    EXPECT_GE(thrown->tableIndex, 0);
    EXPECT_GE(JS_Prototypes.object->tableIndex, 0);
    EXPECT_LE(ScriptObjectTable.count, before - 2);
}

namespace {
QNObjectBase* g_disposeMade = nullptr;
int g_disposeCalls = 0;
// A dispose method that makes a new object and keeps it in the global object's "made".
void DisposeMakes(QNValue&, CInstance*, CInstance*, int, QNValue*) {
    ++g_disposeCalls;
    g_disposeMade = JS_NewPlainObject();
    g_pGlobalObject->AddObject("made", g_disposeMade, E | C | W);
}
// A dispose method that keeps its own object in the global object's "back".
void DisposeKeepsItself(QNValue&, CInstance* self, CInstance*, int, QNValue*) {
    ++g_disposeCalls;
    g_pGlobalObject->AddObject("back", JS_Self(self), E | C | W);
}
} // namespace

// The collector calls the dispose methods of what it found unreachable before it frees anything, then frees only
// what is still unreachable: an object a dispose call makes and keeps, or a disposed object kept again, stays
// whole (never a pooled record two owners share).
TEST_F(JSFunction, DisposeCallsRunBeforeTheSweepAndWhatTheyKeepStays) {
    QNObjectBase* savedGlobal = g_pGlobalObject;
    g_pGlobalObject = JS_NewPlainObject();
    g_disposeCalls = 0;
    g_disposeMade = nullptr;
    QNObjectBase* maker = JS_NewPlainObject();
    maker->AddObject("dispose", JS_MakeBuiltinFunction(DisposeMakes, 0, false), E | C | W);
    QNObjectBase* keeper = JS_NewPlainObject();
    QNObjectBase* keeperChild = JS_NewPlainObject();
    keeper->AddObject("child", keeperChild, E | C | W);
    keeper->AddObject("dispose", JS_MakeBuiltinFunction(DisposeKeepsItself, 0, false), E | C | W);
    QNObjectBase* plain = JS_NewPlainObject();

    GC_Collect();
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_EQ(maker->tableIndex, -1);
    EXPECT_EQ(plain->tableIndex, -1);
    ASSERT_NE(g_disposeMade, nullptr);
    EXPECT_GE(g_disposeMade->tableIndex, 0);
    EXPECT_GE(keeper->tableIndex, 0);
    EXPECT_GE(keeperChild->tableIndex, 0);
    // The kept object is not in the pool: new objects are other records.
    for (int k = 0; k < 8; ++k) {
        QNObjectBase* fresh = JS_NewPlainObject();
        EXPECT_NE(fresh, keeper);
        EXPECT_NE(fresh, keeperChild);
        EXPECT_NE(fresh, g_disposeMade);
    }
    Cell back;
    JS_Object_GetOwned(g_pGlobalObject, &back.v, "back");
    EXPECT_EQ(back.v.obj, keeper);
    Cell child;
    JS_Object_GetOwned(keeper, &child.v, "child");
    EXPECT_EQ(child.v.obj, keeperChild);
    g_pGlobalObject = savedGlobal;
}
