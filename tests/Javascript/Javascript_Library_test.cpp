// The standard objects' core: the global object and parseInt, Object and its statics, the Object prototype,
// Function.prototype's call, apply and bind, Boolean, the Error types and Array objects.
#include "JavascriptTestSupport.h"
#include "Code/Code_Function.h"
#include "Base/Base_Console.h"
#include "Code/Code_ScriptRuntime.h"
#include "Javascript/Javascript_Compiled.h"
#include "Javascript/Javascript_Library.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

// The runtime's own "[[...]]" members are read directly: scripts cannot reach them.
Cell Internal(const Cell& o, const char* name) {
    QNValue* v = JS_Kind(o.v) == VALUE_OBJECT ? o.v.obj->FindMember(name) : nullptr;
    return v ? Cell(*v) : Cell();
}

Cell Member(const Cell& o, const char* name) {
    Cell c;
    QNObjectBase* obj = JS_Kind(o.v) == VALUE_OBJECT ? o.v.obj : nullptr;
    if (obj) JS_Object_GetOwned(obj, &c.v, name);
    return c;
}

// o.name(args...) with o as self.
Cell CallMethod(const Cell& o, const char* name, std::vector<Cell> args = {}) {
    Cell f = Member(o, name);
    std::vector<QNValue> argv;
    for (Cell& a : args) argv.push_back(a.v);
    Cell r;
    EXPECT_TRUE(JS_IsCallable(f.v)) << name;
    if (JS_IsCallable(f.v)) JS_CallFunction(o.v.obj, &r.v, f.v.obj, (int)argv.size(), argv.data());
    return r;
}

// The element texts of an array, joined by commas.
std::string Elements(const Cell& a) {
    std::string s;
    QNObjectBase* storage = JS_ElementStorage(a.v.obj);
    for (int i = 0; storage && i < storage->slotCount; ++i) {
        Cell t;
        JS_ToString(&t.v, storage->slots[i]);
        s += (i ? "," : "") + t.Text();
    }
    return s;
}
} // namespace

class JSLibrary : public JSTest {
protected:
    void SetUp() override {
        JSTest::SetUp();
        Code_Function_Register("draw_sprite", JS_Null, 4);
        g_pGlobalObject = JS_AllocObject(4, VALUE_UNSET, true);
        JS_InitGlobalObject();
        global.v = JS_ObjectValue(g_pGlobalObject);
    }
    void TearDown() override {
        global.v = QNValue_MakeUndefined();
        Code_Function_Free();
        JSTest::TearDown();
    }
    Cell Global(const char* name) { return Member(global, name); }
    Cell global;
};

TEST_F(JSLibrary, GlobalObjectAndParseInt) {
    EXPECT_TRUE(std::isnan(Global("NaN").v.val));
    EXPECT_EQ(Global("Infinity").v.val, HUGE_VAL);
    EXPECT_EQ(Global("global").v.obj, g_pGlobalObject);
    // Flags 0: neither assignment nor definition replaces them, "undefined" included (a member holding undefined
    // elsewhere counts as missing).
    for (const char* name : {"NaN", "Infinity", "undefined"}) {
        JS_Object_Put(g_pGlobalObject, P(Cell(1)), name, false);
        Cell desc(1);
        desc.v.flags = E | C | W;
        EXPECT_EQ(JS_Object_DefineOwnProperty(g_pGlobalObject, name, &desc.v, false), 0) << name;
        JS_Object_Put(g_pGlobalObject, P(Cell(1)), name, true);
        EXPECT_EQ(ExceptionText(), "TypeError: NoMessage") << name;
        JS_ResetExceptions();
    }
    EXPECT_TRUE(std::isnan(Global("NaN").v.val));
    EXPECT_EQ(Global("Infinity").v.val, HUGE_VAL);
    EXPECT_EQ(Global("undefined").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Member(global, "undefined").v.flags & (C | W), 0u);
    QNObjectBase* plain = JS_NewPlainObject();
    Cell undefinedValue;
    plain->AddValue("u", &undefinedValue.v, 0);
    JS_Object_Put(plain, P(Cell(2)), "u", false);
    EXPECT_EQ(Member(Obj(plain), "u").v.val, 2);
    Cell kx = Global("kx");
    Cell draw = Member(kx, "draw_sprite");
    ASSERT_TRUE(JS_IsCallable(draw.v));
    EXPECT_EQ(Member(draw, "length").v.val, 4);
    EXPECT_STREQ(draw.v.obj->className, "Function");

    struct Case {
        std::vector<Cell> args;
        double expected;
    } cases[] = {
        {{Cell("42px")}, 42},        {{Cell("-0x1A")}, -26},          {{Cell("0x1A"), Cell(16)}, 26},
        {{Cell("0x1A"), Cell(10)}, 0}, {{Cell("12"), Cell(1)}, NAN},   {{Cell("12"), Cell(37)}, NAN},
        {{Cell("z"), Cell(36)}, 35},   {{Cell("")}, NAN},              {{Cell("\xC2\xA0" "5")}, NAN},
        {{Cell("4294967297")}, 1},     {{Cell("  +17")}, 17},          {{}, NAN},
    };
    for (const Case& c : cases) {
        double r = CallJS(JS_ParseInt, c.args).v.val;
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(r)) << (c.args.empty() ? "" : c.args[0].Text());
        else EXPECT_EQ(r, c.expected) << c.args[0].Text();
    }
    CallMethod(global, "encodeURI", {Cell("x")});
    EXPECT_EQ(ExceptionText(), "ReferenceError: unimplemented function");
}

TEST_F(JSLibrary, ObjectStatics) {
    Cell Object = Global("Object");
    Cell proto = Member(Object, "prototype");
    EXPECT_EQ(proto.Kind(), (uint32_t)VALUE_UNSET); // the prototype sits in slot 0, not in a member
    EXPECT_EQ(CallMethod(Object, "getPrototypeOf", {Obj(JS_Prototypes.object)}).Kind(), (uint32_t)VALUE_NULL);
    CallMethod(Object, "getPrototypeOf", {Cell(5)});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");

    QNObjectBase* o = JS_NewPlainObject();
    o->AddReal("a", 1, E | C | W);
    o->AddReal("b", 2, C | W);
    o->AddReal("[[PrimitiveValue]]", 3, 0);
    EXPECT_EQ(Elements(CallMethod(Object, "keys", {Obj(o)})), "a");
    Cell names = CallMethod(Object, "getOwnPropertyNames", {Obj(o)});
    EXPECT_EQ(Elements(names), "a,b");
    EXPECT_EQ(Member(names, "length").v.val, 2);

    // create with a prototype and properties; create(null); create(5) throws.
    QNObjectBase* p = JS_NewPlainObject();
    Cell descriptors = CallJS(JS_NewObject, {Cell("x"), CallJS(JS_NewObject, {Cell("value"), Cell(1)})});
    Cell made = CallMethod(Object, "create", {Obj(p), descriptors});
    EXPECT_EQ(made.v.obj->prototype, p);
    EXPECT_EQ(Member(made, "x").v.val, 1);
    QNValue none;
    JS_Object_GetOwnProperty(p, &none, "x");
    EXPECT_TRUE(JS_IsUnset(none));
    EXPECT_EQ(CallMethod(Object, "create", {Null()}).v.obj->prototype, nullptr);
    JS_ResetExceptions();
    CallMethod(Object, "create", {Cell(5)});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");

    // defineProperties defines nothing when one descriptor is no object.
    JS_ResetExceptions();
    QNObjectBase* target = JS_NewPlainObject();
    Cell bad = CallJS(JS_NewObject, {Cell("a"), CallJS(JS_NewObject, {Cell("value"), Cell(1)}), Cell("b"), Cell(5)});
    CallMethod(Object, "defineProperties", {Obj(target), bad});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
    JS_Object_GetOwnProperty(target, &none, "a");
    EXPECT_TRUE(JS_IsUnset(none));

    // defineProperty and getOwnPropertyDescriptor.
    JS_ResetExceptions();
    Cell desc = CallJS(JS_NewObject, {Cell("value"), Cell(9), Cell("enumerable"), Bool(true)});
    EXPECT_EQ(CallMethod(Object, "defineProperty", {Obj(target), Cell("k"), desc}).v.obj, target);
    Cell got = CallMethod(Object, "getOwnPropertyDescriptor", {Obj(target), Cell("k")});
    EXPECT_EQ(Member(got, "value").v.val, 9);
    EXPECT_EQ(Member(got, "enumerable").v.val, 1);
    EXPECT_EQ(Member(got, "writable").v.val, 0);
    EXPECT_EQ(CallMethod(Object, "getOwnPropertyDescriptor", {Obj(target), Cell("nope")}).Kind(), (uint32_t)VALUE_UNDEFINED);
    CallMethod(Object, "defineProperty", {Obj(target), Cell("k"), CallJS(JS_NewObject, {Cell("value"), Cell(10)})});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");

    // seal, freeze and their tests.
    JS_ResetExceptions();
    QNObjectBase* empty = JS_NewPlainObject();
    EXPECT_EQ(CallMethod(Object, "isSealed", {Obj(empty)}).v.val, 0);
    CallMethod(Object, "preventExtensions", {Obj(empty)});
    EXPECT_EQ(CallMethod(Object, "isSealed", {Obj(empty)}).v.val, 1);
    QNObjectBase* f = JS_NewPlainObject();
    f->AddReal("v", 1, E | C | W);
    f->AddReal("hidden", 1, C | W);
    CallMethod(Object, "freeze", {Obj(f)});
    EXPECT_EQ(CallMethod(Object, "isFrozen", {Obj(f)}).v.val, 1);
    EXPECT_EQ(CallMethod(Object, "isExtensible", {Obj(f)}).v.val, 0);
    JS_Object_Put(f, P(Cell(5)), "v", false);
    EXPECT_EQ(Member(Obj(f), "v").v.val, 1);

    // Object(...) and new Object(...).
    EXPECT_STREQ(CallJS(JS_New, {Object, Cell(5)}).v.obj->className, "Number");
    EXPECT_STREQ(CallMethod(global, "Object", {Undefined()}).v.obj->className, "Object");
    EXPECT_EQ(CallJS(JS_New, {Object, Obj(o)}).v.obj, o);
}

// isSealed and isFrozen look at the enumerable members only: a hidden writable, configurable member does not keep
// them from answering true once the object is not extensible. new Object(null) is a new empty object.
TEST_F(JSLibrary, SealedAndFrozenTestsLookAtEnumerableMembersOnly) {
    Cell Object = Global("Object");
    QNObjectBase* o = JS_NewPlainObject();
    o->AddReal("shown", 1, E);
    o->AddReal("hidden", 2, C | W);
    EXPECT_EQ(CallMethod(Object, "isSealed", {Obj(o)}).v.val, 0);
    EXPECT_EQ(CallMethod(Object, "isFrozen", {Obj(o)}).v.val, 0);
    CallMethod(Object, "preventExtensions", {Obj(o)});
    EXPECT_EQ(CallMethod(Object, "isSealed", {Obj(o)}).v.val, 1);
    EXPECT_EQ(CallMethod(Object, "isFrozen", {Obj(o)}).v.val, 1);
    QNObjectBase* w = JS_NewPlainObject();
    w->AddReal("shown", 1, E | W); // enumerable and writable: sealed, not frozen
    CallMethod(Object, "preventExtensions", {Obj(w)});
    EXPECT_EQ(CallMethod(Object, "isSealed", {Obj(w)}).v.val, 1);
    EXPECT_EQ(CallMethod(Object, "isFrozen", {Obj(w)}).v.val, 0);

    Cell made = CallJS(JS_New, {Object, Null()});
    ASSERT_EQ(made.Kind(), (uint32_t)VALUE_OBJECT);
    EXPECT_STREQ(made.v.obj->className, "Object");
    EXPECT_EQ(made.v.obj->prototype, JS_Prototypes.object);
    EXPECT_EQ(Elements(CallMethod(Object, "getOwnPropertyNames", {made})), "");
    EXPECT_FALSE(JS_ExceptionActive);
}

// An Array's or arguments object's elements keep their attributes in their own cells: freeze and seal change them
// there, add no named member beside them, and a put to a frozen element is refused.
TEST_F(JSLibrary, FreezeAndSealReachElements) {
    Cell Object = Global("Object");
    Cell frozen = CallJS(JS_NewArray, {Cell(1), Cell(2)});
    CallMethod(Object, "freeze", {frozen});
    EXPECT_EQ(Elements(CallMethod(Object, "keys", {frozen})), "0,1");
    EXPECT_EQ(CallMethod(Object, "isFrozen", {frozen}).v.val, 1);
    JS_Object_Put(frozen.v.obj, P(Cell(9)), "0", false);
    EXPECT_EQ(Member(frozen, "0").v.val, 1);
    Cell d = CallMethod(Object, "getOwnPropertyDescriptor", {frozen, Cell("1")});
    EXPECT_EQ(Member(d, "writable").v.val, 0);
    EXPECT_EQ(Member(d, "configurable").v.val, 0);
    EXPECT_EQ(Member(d, "enumerable").v.val, 1);

    Cell sealed = CallJS(JS_NewArray, {Cell(1)});
    CallMethod(Object, "seal", {sealed});
    EXPECT_EQ(Elements(CallMethod(Object, "keys", {sealed})), "0");
    EXPECT_EQ(CallMethod(Object, "isSealed", {sealed}).v.val, 1);
    EXPECT_EQ(CallMethod(Object, "isFrozen", {sealed}).v.val, 0);
    JS_Object_Put(sealed.v.obj, P(Cell(9)), "0", false);
    EXPECT_EQ(Member(sealed, "0").v.val, 9);

    QNValue args[2] = {QNValue_MakeReal(7), QNValue_MakeReal(8)};
    Cell arguments;
    JS_CreateArgumentsObject(&arguments.v, nullptr, 2, args, true);
    CallMethod(Object, "freeze", {arguments});
    EXPECT_EQ(Elements(CallMethod(Object, "keys", {arguments})), "0,1");
    EXPECT_EQ(CallMethod(Object, "isFrozen", {arguments}).v.val, 1);
}

// delete of an element, as compiled code runs it: a configurable element (or a gap filler) becomes a hole that
// in, hasOwnProperty, for-in, Object.keys and the Array methods pass over, and a later write fills; a sealed or
// frozen element stays, and strict code gets the TypeError a fixed member gives.
TEST_F(JSLibrary, DeleteLeavesAHoleAndKeepsFixedElements) {
    kxl::Value Object = kxl::Get(kxl::Value(global.v), "Object");
    auto text = [](const kxl::Value& v) {
        Cell t;
        JS_ToString(&t.v, v.v);
        return t.Text();
    };
    struct Case {
        const char* name;
        const char* prepare; // "", "seal", "freeze", "grow" (length 4 from [10]), "arguments", "frozen arguments"
        const char* index;
        bool deleted;
        const char* keys; // Object.keys and for-in, after the delete
        const char* joined; // join of the array (no separator after a hole), or the arguments by index
    };
    const Case cases[] = {
        {"plain", "", "1", true, "0,2", "10,30"},
        {"first", "", "0", true, "1,2", "20,30"},
        {"sealed", "seal", "1", false, "0,1,2", "10,20,30"},
        {"frozen", "freeze", "2", false, "0,1,2", "10,20,30"},
        {"gap filler", "grow", "2", true, "0", "10,"},
        {"arguments", "arguments", "0", true, "1,2", ",20,30"},
        {"frozen arguments", "frozen arguments", "0", false, "0,1,2", "10,20,30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string prepare = c.prepare;
        kxl::Value a;
        if (prepare == "grow") {
            a = kxl::NewArray(10);
            kxl::Put(a, "length", 4);
        } else if (prepare.find("arguments") != std::string::npos) {
            QNValue args[3] = {QNValue_MakeReal(10), QNValue_MakeReal(20), QNValue_MakeReal(30)};
            JS_CreateArgumentsObject(&a.v, nullptr, 3, args, false);
        } else {
            a = kxl::NewArray(10, 20, 30);
        }
        if (prepare == "seal") kxl::CallMethod(Object, "seal", a);
        if (prepare == "freeze" || prepare == "frozen arguments") kxl::CallMethod(Object, "freeze", a);

        kxl::Value r = kxl::Delete(a, c.index);
        EXPECT_EQ(r.Kind(), (uint32_t)VALUE_BOOL);
        EXPECT_EQ(r.v.val != 0, c.deleted);
        QNValue found; // what the in operator asks
        g_ScriptRuntime.getProperty(a.v.obj, &found, c.index);
        EXPECT_EQ(!JS_IsUnset(found), !c.deleted);
        EXPECT_EQ(kxl::CallMethod(a, "hasOwnProperty", c.index).v.val != 0, !c.deleted);
        if (c.deleted) EXPECT_EQ(kxl::Get(a, c.index).Kind(), (uint32_t)VALUE_UNDEFINED);
        EXPECT_EQ(text(kxl::CallMethod(kxl::CallMethod(Object, "keys", a), "join")), c.keys);
        std::string walked;
        kxl::ForIn(a, [&](kxl::Value k) { walked += (walked.empty() ? "" : ",") + text(k); });
        EXPECT_EQ(walked, c.keys);
        if (prepare.find("arguments") == std::string::npos) {
            EXPECT_EQ(text(kxl::CallMethod(a, "join")), c.joined);
            // Iteration passes over the hole; length stays.
            static int visits;
            visits = 0;
            kxl::Value count(JS_ObjectValue(JS_MakeBuiltinFunction(
                [](QNValue&, CInstance*, CInstance*, int, QNValue*) { ++visits; }, 1, false)));
            kxl::CallMethod(a, "forEach", count);
            EXPECT_EQ(visits, (int)std::count(c.keys, c.keys + std::strlen(c.keys), ',') + 1);
            EXPECT_EQ(kxl::Get(a, "length").Real(), prepare == "grow" ? 4 : 3);
            EXPECT_EQ(kxl::CallMethod(a, "indexOf", kxl::Value()).Real(), -1);
        } else {
            std::string joined;
            for (const char* k : {"0", "1", "2"})
                joined += (k[0] == '0' ? "" : ",") + (JS_Kind(kxl::Get(a, k).v) == VALUE_UNDEFINED ? "" : text(kxl::Get(a, k)));
            EXPECT_EQ(joined, c.joined);
        }
        // A second delete of the same index answers as the first; a write fills a hole again.
        EXPECT_EQ(kxl::Delete(a, c.index).v.val != 0, c.deleted);
        if (c.deleted && prepare.find("arguments") == std::string::npos) {
            kxl::Put(a, c.index, 7);
            EXPECT_EQ(kxl::Get(a, c.index).Real(), 7);
            EXPECT_EQ(kxl::CallMethod(a, "hasOwnProperty", c.index).v.val, 1);
        }
        // Strict code: a fixed element throws, as a fixed member does.
        Cell strict;
        JS_Object_Delete(a.v.obj, &strict.v, c.index, true);
        EXPECT_EQ(JS_ExceptionActive, !c.deleted);
        if (!c.deleted)
            EXPECT_EQ(ExceptionText(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
        JS_ResetExceptions();
        EXPECT_EQ(JSErrors().size(), c.deleted ? 0u : 1u); // an exception no try statement takes
        JSErrors().clear();
    }
}

// A sealed or frozen element refuses delete whatever it holds: an element written undefined, a filler that a write
// past the end put in a gap (undefined without attributes), and a sealed element written since. Unfixed, the same
// elements delete.
TEST_F(JSLibrary, FixedElementsRefuseDeleteWhateverTheyHold) {
    kxl::Value Object = kxl::Get(kxl::Value(global.v), "Object");
    struct Case {
        const char* name;
        const char* fix; // "", "seal" or "freeze"
        const char* index;
        bool written;    // the element is written undefined after the fix
    } cases[] = {
        {"undefined", "", "1", false},              {"undefined sealed", "seal", "1", false},
        {"undefined frozen", "freeze", "1", false}, {"filler", "", "3", false},
        {"filler sealed", "seal", "3", false},      {"filler frozen", "freeze", "3", false},
        {"sealed then written", "seal", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxl::Value a = kxl::NewArray(10, 20, 30);
        kxl::Put(a, "1", kxl::Value());
        kxl::Put(a, "4", 50); // element 3 becomes a filler
        ASSERT_EQ(JS_Kind(kxl::Get(a, "3").v), (uint32_t)VALUE_UNDEFINED);
        const std::string fix = c.fix;
        if (!fix.empty()) kxl::CallMethod(Object, fix.c_str(), a);
        if (c.written) kxl::Put(a, c.index, kxl::Value());
        ASSERT_EQ(kxl::CallMethod(a, "hasOwnProperty", c.index).v.val, 1);
        const bool fixed = !fix.empty();
        EXPECT_EQ(kxl::Delete(a, c.index).v.val != 0, !fixed);
        EXPECT_EQ(kxl::CallMethod(a, "hasOwnProperty", c.index).v.val != 0, fixed);
        Cell strict;
        JS_Object_Delete(a.v.obj, &strict.v, c.index, true);
        EXPECT_EQ(JS_ExceptionActive, fixed);
        if (fixed) EXPECT_EQ(ExceptionText(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
        JS_ResetExceptions();
        JSErrors().clear();
        if (fixed) {
            EXPECT_EQ(kxl::CallMethod(Object, "isSealed", a).v.val, 1);
            EXPECT_EQ(kxl::CallMethod(Object, "isFrozen", a).v.val, fix == "freeze" ? 1 : 0);
        }
    }
}

// A getter of the properties object that throws ends defineProperties and create with its own exception: no later
// getter runs, nothing is defined and no TypeError takes the exception's place.
TEST_F(JSLibrary, DefinePropertiesPassesOnAGettersException) {
    Cell Object = Global("Object");
    static int laterCalls;
    laterCalls = 0;
    Cell throwing = CallJS(JS_NewProperty, {Undefined(), Obj(JS_MakeBuiltinFunction([](QNValue&, CInstance*, CInstance*, int, QNValue*) {
        JS_ThrowRangeError("in a getter");
        JS_Unwinding = true; // travelling, as under a try statement
    }, 0, false))});
    Cell later = CallJS(JS_NewProperty, {Undefined(), Obj(JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        ++laterCalls;
        JS_InitPlainObject(&out);
    }, 0, false))});
    Cell props = CallJS(JS_NewObject, {Cell("dpFirst"), CallJS(JS_NewObject, {Cell("value"), Cell(1)}),
                                       Cell("dpThrows"), throwing, Cell("dpLater"), later});
    QNObjectBase* target = JS_NewPlainObject();
    Cell r = CallMethod(Object, "defineProperties", {Obj(target), props});
    EXPECT_EQ(ExceptionText(), "RangeError: in a getter");
    EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(laterCalls, 0);
    QNValue none;
    JS_Object_GetOwnProperty(target, &none, "dpFirst");
    EXPECT_TRUE(JS_IsUnset(none));
    JS_ResetExceptions();
    Cell made = CallMethod(Object, "create", {Null(), props});
    EXPECT_EQ(ExceptionText(), "RangeError: in a getter");
    EXPECT_EQ(made.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(laterCalls, 0);
    JS_ResetExceptions();
}

// A properties argument that is no object: defineProperties and create throw a TypeError; numbers and strings say
// on the runner's console (not on standard output alone) that they are not converted, a bool is a runtime error.
TEST_F(JSLibrary, DefinePropertiesOfAPrimitiveSaysSoOnTheConsole) {
    static std::string console;
    static const ConsoleTap tap{[] { return true; }, [](const char* text) { console += text; }};
    Console_SetTap(&tap);
    Cell Object = Global("Object");
    struct Case {
        Cell properties;
        const char* line;
        const char* error;
    } cases[] = {
        {Cell(5), "should be converting this to a Boolean or Number but they don't exist yet", nullptr},
        {Int32(7), "should be converting this to a Boolean or Number but they don't exist yet", nullptr},
        {Cell("abc"), "should be converting this to a String but they don't exist yet", nullptr},
        {Bool(true), "", "unhandled type for F_JS_ToObject"},
    };
    for (const char* method : {"defineProperties", "create"}) {
        for (Case& c : cases) {
            console.clear();
            JSErrors().clear();
            JS_ResetExceptions();
            QNObjectBase* target = JS_NewPlainObject();
            Cell r = std::strcmp(method, "create") == 0 ? CallMethod(Object, method, {Null(), c.properties})
                                                        : CallMethod(Object, method, {Obj(target), c.properties});
            EXPECT_EQ(ExceptionText(), "TypeError: NoMessage") << method;
            EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED) << method;
            EXPECT_EQ(console, c.line) << method; // written without a line end
            // Besides the TypeError, which no try statement takes here, only a bool is a runtime error.
            std::vector<std::string> errors;
            for (const std::string& e : JSErrors())
                if (e.rfind("Unable to find a handler for exception TypeError", 0) != 0) errors.push_back(e);
            EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << method;
        }
    }
    Console_SetTap(nullptr);
    JS_ResetExceptions();
}

TEST_F(JSLibrary, ObjectPrototypeMethods) {
    Cell plain = CallJS(JS_NewObject, {Cell("a"), Cell(1), Cell("u"), Undefined()});
    EXPECT_EQ(CallMethod(plain, "toString").Text(), "[object Object]");
    EXPECT_EQ(CallMethod(Obj(JS_Prototypes.object), "toString").Text(), "[object [[Object]]]");
    EXPECT_EQ(CallMethod(plain, "toLocaleString").Text(), "[object Object]");
    EXPECT_EQ(CallMethod(plain, "valueOf").v.obj, plain.v.obj);
    EXPECT_EQ(CallMethod(plain, "hasOwnProperty", {Cell("a")}).v.val, 1);
    EXPECT_EQ(CallMethod(plain, "hasOwnProperty", {Cell("toString")}).v.val, 0);
    Cell isProto = CallMethod(Obj(JS_Prototypes.object), "isPrototypeOf", {plain});
    EXPECT_EQ(isProto.Kind(), (uint32_t)VALUE_BOOL);
    EXPECT_EQ(isProto.v.val, 1);
    Cell onNumber = CallMethod(Obj(JS_Prototypes.object), "isPrototypeOf", {Cell(5)});
    EXPECT_EQ(onNumber.Kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(onNumber.v.val, 0);
    EXPECT_EQ(CallMethod(plain, "propertyIsEnumerable", {Cell("a")}).v.val, 1);
    EXPECT_EQ(CallMethod(plain, "propertyIsEnumerable", {Cell("u")}).v.val, 0); // holds undefined
    Cell arr = CallJS(JS_NewArray, {Cell(5)});
    EXPECT_EQ(CallMethod(arr, "hasOwnProperty", {Cell("0")}).v.val, 1);
    Cell objectToString = Member(Obj(JS_Prototypes.object), "toString");
    Cell viaCall = CallMethod(objectToString, "call", {arr});
    EXPECT_EQ(viaCall.Text(), "[object Array]");
}

TEST_F(JSLibrary, FunctionCallApplyBind) {
    static std::vector<std::string> seen;
    seen.clear();
    CScriptRef* f = JS_MakeBuiltinFunction([](QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
        std::string line = JS_Self(self) && JS_Self(self)->className ? JS_Self(self)->className : "?";
        for (int i = 0; i < argc; ++i) {
            Cell t;
            JS_ToString(&t.v, args[i]);
            line += " " + t.Text();
        }
        seen.push_back(line);
        QNValue_SetReal(&out, argc);
    }, 3, false);
    Cell fn = Obj(f);
    QNObjectBase* o = JS_NewPlainObject();
    CallMethod(fn, "call", {Obj(o), Cell(1), Cell(2)});
    CallMethod(fn, "call", {Cell(5)});
    CallMethod(fn, "call", {});
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewArray, {Cell(1), Cell(2), Cell(3)})});
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {Cell("length"), Cell(2), Cell("0"), Cell("a"), Cell("1"), Cell("b")})});
    CallMethod(fn, "apply", {Obj(o), Null()});
    EXPECT_EQ(seen, (std::vector<std::string>{"Object 1 2", "Number", "Object", "Object 1 2 3", "Object a b", "Object"}));
    CallMethod(fn, "apply", {Obj(o), Cell(5)});
    EXPECT_EQ(ExceptionText(), "TypeError: Second argument to Function.prototype.apply is not an object");

    JS_ResetExceptions();
    Cell bound = CallMethod(fn, "bind", {Obj(o), Cell(1)});
    EXPECT_EQ(Member(bound, "length").v.val, 2);
    seen.clear();
    Cell r;
    JS_CallFunction(nullptr, &r.v, bound.v.obj, 0, nullptr);
    Cell seven(7), x("x");
    std::vector<QNValue> more{seven.v, x.v};
    JS_CallFunction(nullptr, &r.v, bound.v.obj, 2, more.data());
    // The bound self, and the bound arguments before the call's own.
    EXPECT_EQ(seen, (std::vector<std::string>{"Object 1", "Object 1 7 x"}));
    EXPECT_EQ(r.v.val, 3);
    EXPECT_EQ(Elements(Internal(bound, "[[BoundArgs]]")), "1");
    // Binding the bound function again keeps its self and its argument, and adds the new arguments after it.
    Cell rebound = CallMethod(bound, "bind", {Cell(5), Cell("y")});
    EXPECT_EQ(Member(rebound, "length").v.val, 1);
    seen.clear();
    JS_CallFunction(nullptr, &r.v, rebound.v.obj, 1, &x.v);
    EXPECT_EQ(seen, (std::vector<std::string>{"Object 1 y x"}));
    EXPECT_EQ(Elements(Internal(bound, "[[BoundArgs]]")), "1");
    // Math.max.bind(null, 5)(3) is 5.
    Cell max = Member(Global("Math"), "max");
    Cell maxFive = CallMethod(max, "bind", {Null(), Cell(5)});
    JS_ResetExceptions();
    JSErrors().clear();
    Cell three(3);
    JS_CallFunction(nullptr, &r.v, maxFive.v.obj, 1, &three.v);
    EXPECT_EQ(r.v.val, 5);
    // An array-like too long for any call: the RangeError, and no call. Its length is read as the Array methods
    // read one: -1 is 4294967295 (too long), NaN and undefined 0, 2.9 is 2.
    for (double length : {1000000.0, -1.0, 4294967295.0}) {
        seen.clear();
        CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {Cell("length"), Cell(length)})});
        EXPECT_EQ(ExceptionText(), "RangeError: Maximum call stack size exceeded") << length;
        EXPECT_TRUE(seen.empty()) << length;
        JS_ResetExceptions();
    }
    seen.clear();
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {Cell("length"), Cell(NAN)})});
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {})});
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {Cell("length"), Cell(2.9), Cell("0"), Cell("a")})});
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {Cell("length"), Cell(4294967297.0), Cell("0"), Cell("a")})});
    EXPECT_EQ(seen, (std::vector<std::string>{"Object", "Object", "Object a undefined", "Object a"}));
    // A length whose conversion throws ends apply with that exception, before any call.
    seen.clear();
    QNObjectBase* throwing = JS_NewPlainObject();
    throwing->AddObject("valueOf", JS_MakeBuiltinFunction([](QNValue&, CInstance*, CInstance*, int, QNValue*) {
        JS_ThrowRangeError("inside");
        JS_Unwinding = true; // travelling, as under a try statement
    }, 0, false), C | W);
    CallMethod(fn, "apply", {Obj(o), CallJS(JS_NewObject, {Cell("length"), Obj(throwing)})});
    EXPECT_EQ(ExceptionText(), "RangeError: inside");
    EXPECT_TRUE(seen.empty());
    JS_ResetExceptions();
    Member(bound, "caller");
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
    JS_ResetExceptions();
    EXPECT_EQ(Member(CallMethod(fn, "bind", {Obj(o), Cell(1), Cell(2), Cell(3), Cell(4)}), "length").v.val, 0);
    EXPECT_EQ(CallMethod(fn, "toString").Text().substr(0, 9), "function ");
    CallJS(JS_NewObject, {});
    Cell fnToString = Member(fn, "toString");
    CallMethod(fnToString, "call", {Obj(o)});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
}

// A native function's text names its builtin by a number that is the same for every function object wrapping that
// builtin, and never shows the builtin's address.
// call and apply with a this value of null or undefined give the global object as self; apply without an argument
// list passes none. Function, called or constructed, compiles nothing and leaves the result as it was.
TEST_F(JSLibrary, NullThisIsTheGlobalObjectAndFunctionCompilesNothing) {
    static std::vector<std::pair<QNObjectBase*, int>> seen;
    seen.clear();
    CScriptRef* f = JS_MakeBuiltinFunction([](QNValue&, CInstance* self, CInstance*, int argc, QNValue*) {
        seen.push_back({JS_Self(self), argc});
    }, 2, false);
    Cell fn = Obj(f);
    QNObjectBase* o = JS_NewPlainObject();
    CallMethod(fn, "call", {Null(), Cell(1)});
    CallMethod(fn, "call", {Undefined()});
    CallMethod(fn, "apply", {Undefined(), CallJS(JS_NewArray, {Cell(1)})});
    CallMethod(fn, "apply", {Obj(o)});
    const std::vector<std::pair<QNObjectBase*, int>> expected = {
        {g_pGlobalObject, 1}, {g_pGlobalObject, 0}, {g_pGlobalObject, 1}, {o, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(JS_ExceptionActive);

    Cell Function = Global("Function");
    Cell body("return 1");
    Cell made(42);
    JS_CallFunction(nullptr, &made.v, Function.v.obj, 1, &body.v);
    EXPECT_EQ(made.Kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(made.v.val, 42);
    Cell constructed = CallJS(JS_New, {Function, body});
    EXPECT_NE(constructed.Kind(), (uint32_t)VALUE_OBJECT);
    EXPECT_FALSE(JS_ExceptionActive);
}

TEST_F(JSLibrary, NativeFunctionTextShowsNoAddress) {
    Cell Math = Global("Math");
    Cell max = Member(Math, "max"), min = Member(Math, "min");
    CScriptRef* maxAgain = JS_MakeBuiltinFunction(
        reinterpret_cast<TJSBuiltin>(static_cast<CScriptRef*>(max.v.obj)->nativeCall), 2, false);
    Cell maxWrapped = Obj(maxAgain);
    struct Case {
        const char* name;
        Cell f;
    } cases[] = {{"max", max}, {"min", min}, {"max again", maxWrapped}, {"Math.abs", Member(Math, "abs")}};
    std::map<std::string, std::string> texts;
    for (const Case& c : cases) {
        std::string text = CallMethod(c.f, "toString").Text();
        texts[c.name] = text;
        ASSERT_EQ(text.size(), std::strlen("function 00000000() {}")) << c.name << ": " << text;
        EXPECT_EQ(text.substr(0, 9), "function ") << c.name;
        EXPECT_EQ(text.substr(17), "() {}") << c.name;
        std::string digits = text.substr(9, 8);
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << c.name << ": " << text;
        uintptr_t address = (uintptr_t) static_cast<CScriptRef*>(c.f.v.obj)->nativeCall;
        EXPECT_NE(std::stoul(digits, nullptr, 16), (unsigned long)(uint32_t)address) << c.name;
    }
    EXPECT_EQ(texts["max"], texts["max again"]);
    EXPECT_NE(texts["max"], texts["min"]);
    EXPECT_NE(texts["min"], texts["Math.abs"]);
}

TEST_F(JSLibrary, BooleanAndErrors) {
    Cell Boolean = Global("Boolean");
    struct Case {
        std::vector<Cell> args;
        bool b;
    } cases[] = {{{Cell(0)}, false}, {{Cell("")}, false}, {{Null()}, false}, {{}, false}, {{Cell("0")}, true},
                 {{CallJS(JS_NewObject, {})}, true}};
    for (const Case& c : cases) EXPECT_EQ(CallMethod(global, "Boolean", c.args).v.val, c.b ? 1 : 0);
    Cell boxed = CallJS(JS_New, {Boolean, Bool(false)});
    EXPECT_EQ(CallMethod(boxed, "toString").Text(), "false");
    EXPECT_EQ(CallMethod(CallJS(JS_New, {Boolean, Cell(1)}), "valueOf").v.val, 1);
    EXPECT_EQ(CallMethod(Obj(JS_Prototypes.boolean), "toString").Text(), "false");
    Cell toString = Member(boxed, "toString");
    CallMethod(toString, "call", {CallJS(JS_NewObject, {})});
    EXPECT_EQ(ExceptionText(), "TypeError: Boolean.toString : object is not a Boolean");

    JS_ResetExceptions();
    Cell e = CallJS(JS_New, {Global("Error"), Cell("x")});
    EXPECT_EQ(CallMethod(e, "toString").Text(), "Error: x");
    EXPECT_EQ(CallMethod(CallJS(JS_New, {Global("TypeError")}), "toString").Text(), "TypeError");
    e.v.obj->AddString("name", "", 0); // (the member itself is read-only to scripts)
    EXPECT_EQ(CallMethod(e, "toString").Text(), "x");
    CallMethod(Obj(JS_Prototypes.error[JS_ERROR]), "toString");
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
    Cell r = CallJS(JS_New, {Global("RangeError"), Cell("r")});
    EXPECT_EQ(r.v.obj->prototype, JS_Prototypes.error[JS_RANGE_ERROR]);
    EXPECT_EQ(r.v.obj->prototype->prototype, JS_Prototypes.error[JS_ERROR]);
    Cell instOf = CallJS(JS_InstanceOf, {Global("Error"), r});
    EXPECT_EQ(instOf.v.val, 1);
    // The type's name is the Error object's own member, not only the prototype's.
    EXPECT_EQ(Member(r, "name").Text(), "RangeError");
    EXPECT_NE(r.v.obj->FindMember("name"), nullptr);
    EXPECT_EQ(CallMethod(r, "toString").Text(), "RangeError: r");
}

TEST_F(JSLibrary, ArrayObjects) {
    Cell Array = Global("Array");
    Cell three = CallJS(JS_New, {Array, Cell(3)});
    EXPECT_EQ(Member(three, "length").v.val, 3);
    EXPECT_EQ(Elements(three), "undefined,undefined,undefined");
    for (double bad : {3.5, -1.0, 4294967296.0}) {
        JS_ResetExceptions();
        CallJS(JS_New, {Array, Cell(bad)});
        EXPECT_EQ(ExceptionText(), "RangeError: NoMessage") << bad;
    }
    EXPECT_EQ(Elements(CallJS(JS_New, {Array, Cell("a")})), "a");
    EXPECT_EQ(Member(CallJS(JS_New, {Array, Cell(1), Cell(2)}), "length").v.val, 2);
    Cell empty = CallJS(JS_New, {Array});
    EXPECT_EQ(Member(empty, "length").v.val, 0);
    // Growth: from capacity 0 straight to the index; a literal's capacity 8 grows by half.
    JS_Object_Put(empty.v.obj, P(Cell(1)), "10", false);
    EXPECT_EQ(Member(empty, "length").v.val, 11);
    EXPECT_EQ(JS_ElementStorage(empty.v.obj)->slotCapacity, 11);
    Cell literal = CallJS(JS_NewArray, {Cell(1), Cell(2), Cell(3)});
    QNObjectBase* s = JS_ElementStorage(literal.v.obj);
    EXPECT_EQ(s->slotCapacity, 8);
    EXPECT_EQ(s->slots[0].flags, 7u);
    JS_Object_Put(literal.v.obj, P(Cell(9)), "8", false);
    EXPECT_EQ(s->slotCapacity, 12);
    EXPECT_EQ(s->slots[8].flags, C | W);
    JS_Object_Put(literal.v.obj, P(Cell(7)), "007", false);
    EXPECT_EQ(s->slots[7].val, 7);
    // Shrinking through length releases elements; growing again gives undefined ones.
    JS_Object_Put(literal.v.obj, P(Cell(2)), "length", false);
    EXPECT_EQ(Elements(literal), "1,2");
    EXPECT_EQ(s->slotCapacity, 2);
    JS_Object_Put(literal.v.obj, P(Cell(4)), "length", false);
    EXPECT_EQ(Elements(literal), "1,2,undefined,undefined");
    EXPECT_EQ(CallMethod(Array, "isArray", {literal}).v.val, 1);
    EXPECT_EQ(CallMethod(Array, "isArray", {CallJS(JS_NewObject, {})}).v.val, 0);
    // An element defined through defineProperty is stored with attributes 6.
    Cell Object = Global("Object");
    CallMethod(Object, "defineProperty", {literal, Cell("0"), CallJS(JS_NewObject, {Cell("value"), Cell(5), Cell("enumerable"), Bool(true)})});
    EXPECT_EQ(s->slots[0].val, 5);
    EXPECT_EQ(s->slots[0].flags, C | W);
}

// A put of a name that a prototype defines as an accessor calls the setter with the object as self and adds no
// member; elements written after an array literal (by assignment or push) are not enumerable, so a for-in listing
// gives the literal's elements only.
TEST_F(JSLibrary, PutsReachInheritedSettersAndWrittenElementsAreNotEnumerable) {
    static QNObjectBase* s_self;
    static double s_value;
    s_self = nullptr;
    s_value = 0;
    QNObjectBase* proto = JS_NewPlainObject();
    QNValue pair = JS_ObjectValue(JS_MakeNativeAccessorPair(
                                      [](QNValue&, CInstance*, CInstance*, int, QNValue*) {},
                                      [](QNValue&, CInstance* self, CInstance*, int argc, QNValue* args) {
                                          s_self = JS_Self(self);
                                          s_value = argc > 0 ? args[0].val : -1;
                                      }),
                                  E | C);
    JS_Object_DefineOwnProperty(proto, "v", &pair, false);
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = proto;
    JS_Object_Put(o, P(Cell(9)), "v", true);
    EXPECT_EQ(s_self, o);
    EXPECT_EQ(s_value, 9);
    QNValue own;
    JS_Object_GetOwnProperty(o, &own, "v");
    EXPECT_TRUE(JS_IsUnset(own));
    EXPECT_FALSE(JS_ExceptionActive);

    Cell literal = CallJS(JS_NewArray, {Cell(1), Cell(2), Cell(3)});
    CallMethod(literal, "push", {Cell(4)});
    JS_Object_Put(literal.v.obj, P(Cell(5)), "4", false);
    EXPECT_EQ(Elements(literal), "1,2,3,4,5");
    PropertyIterator it;
    it.InitEnumerable(literal.v.obj);
    std::vector<std::string> names;
    for (Cell n; it.Next(&n.v);) names.push_back(n.Text());
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
}

// Every element is an allocated cell, so a length far past what scripts store is refused with the RangeError of
// storage that cannot grow, whichever way it is asked for: nothing is allocated and the array keeps its length.
TEST_F(JSLibrary, ArrayLengthsPastTheCellBoundAreRefused) {
    Cell Array = Global("Array");
    const double tooLong = (double)(kJSMaxArrayCells + 1);
    Cell a = CallJS(JS_NewArray, {Cell(1), Cell(2), Cell(3)});
    struct Case {
        const char* how;
        std::function<void()> ask;
    } cases[] = {
        {"length", [&] { JS_Object_Put(a.v.obj, P(Cell(tooLong)), "length", false); }},
        {"length 2^32 - 1", [&] { JS_Object_Put(a.v.obj, P(Cell(4294967295.0)), "length", false); }},
        {"element", [&] { JS_Object_Put(a.v.obj, P(Cell(9)), std::to_string(kJSMaxArrayCells).c_str(), false); }},
        {"constructor", [&] { CallJS(JS_New, {Array, Cell(tooLong)}); }},
    };
    for (const Case& c : cases) {
        JS_ResetExceptions();
        c.ask();
        EXPECT_EQ(ExceptionText(), "RangeError: Unable to resize array") << c.how;
        EXPECT_EQ(Member(a, "length").v.val, 3) << c.how;
        EXPECT_EQ(JS_ElementStorage(a.v.obj)->slotCapacity, 8) << c.how;
        EXPECT_EQ(Elements(a), "1,2,3") << c.how;
    }
    JS_ResetExceptions();
    // A long array within the bound is made as before.
    JS_Object_Put(a.v.obj, P(Cell(100000)), "length", false);
    EXPECT_FALSE(JS_ExceptionActive);
    EXPECT_EQ(Member(a, "length").v.val, 100000);
    EXPECT_EQ(JS_Kind(*JS_ElementStorage(a.v.obj)->GetSlot(99999)), (uint32_t)VALUE_UNDEFINED);
}

TEST_F(JSLibrary, MathObject) {
    Cell M = Global("Math");
    ASSERT_EQ(M.Kind(), (uint32_t)VALUE_OBJECT);
    EXPECT_STREQ(M.v.obj->className, "Math");
    auto call = [&](const char* name, std::vector<Cell> args) { return CallMethod(M, name, args).v.val; };
    EXPECT_TRUE(std::isnan(call("abs", {})));
    EXPECT_EQ(call("abs", {Cell("-3")}), 3);
    EXPECT_EQ(call("max", {}), -HUGE_VAL);
    EXPECT_EQ(call("min", {}), HUGE_VAL);
    EXPECT_TRUE(std::isnan(call("max", {Cell(1), Cell(NAN), Cell(3)})));
    EXPECT_EQ(call("max", {Cell(1), Cell(7), Cell(3)}), 7);
    // After a NaN the later arguments are still converted: a conversion that throws ends the call.
    QNObjectBase* throwing = JS_NewPlainObject();
    throwing->AddObject("valueOf", JS_MakeBuiltinFunction([](QNValue&, CInstance*, CInstance*, int, QNValue*) {
        JS_ThrowRangeError("converted");
    }, 0, false), C | W);
    for (const char* name : {"max", "min"}) {
        CallMethod(M, name, {Cell(NAN), Obj(throwing)});
        EXPECT_EQ(ExceptionText(), "RangeError: converted") << name;
        JS_ResetExceptions();
    }
    struct Pow {
        double x, y, expected;
    } pows[] = {{NAN, 0, 1},     {1, HUGE_VAL, NAN}, {-8, 1.0 / 3, NAN}, {-0.0, -3, -HUGE_VAL},
                {-HUGE_VAL, 3, -HUGE_VAL}, {-HUGE_VAL, -3, -0.0}, {0.5, -HUGE_VAL, HUGE_VAL}, {2, 10, 1024},
                {-0.0, 3, -0.0}, {-0.0, 2, 0.0}, {HUGE_VAL, -1, 0.0}};
    for (const Pow& p : pows) {
        double r = call("pow", {Cell(p.x), Cell(p.y)});
        if (std::isnan(p.expected)) EXPECT_TRUE(std::isnan(r)) << p.x << " ** " << p.y;
        else {
            EXPECT_EQ(r, p.expected) << p.x << " ** " << p.y;
            EXPECT_EQ(std::signbit(r), std::signbit(p.expected)) << p.x << " ** " << p.y;
        }
    }
    EXPECT_EQ(call("round", {Cell(0.5)}), 0);
    EXPECT_EQ(call("round", {Cell(1.5)}), 2);
    EXPECT_EQ(call("round", {Cell(2.5)}), 2);
    double negHalf = call("round", {Cell(-0.5)});
    EXPECT_EQ(negHalf, 0);
    EXPECT_FALSE(std::signbit(negHalf));
    EXPECT_EQ(call("round", {Cell(3e9)}), -2147483648.0);
    EXPECT_EQ(Member(M, "PI").v.val, 3.141592653589793);
    for (int i = 0; i < 100000; ++i) {
        double r = call("random", {});
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 1); // never 1
    }
    // Members cannot be overwritten or deleted.
    JS_Object_Put(M.v.obj, P(Cell(3)), "PI", false);
    EXPECT_EQ(Member(M, "PI").v.val, 3.141592653589793);
    Cell deleted;
    JS_Object_Delete(M.v.obj, &deleted.v, "sin", false);
    EXPECT_EQ(deleted.v.val, 0);
    // ...nor are they enumerable.
    EXPECT_EQ(Elements(CallMethod(Global("Object"), "keys", {M})), "");
    for (const char* name : {"PI", "sin", "random"})
        EXPECT_EQ(CallMethod(M, "propertyIsEnumerable", {Cell(name)}).v.val, 0) << name;
}

TEST_F(JSLibrary, ArrayPrototypeConversionStackAndSlicing) {
    auto arr = [](std::vector<Cell> v) { return CallJS(JS_NewArray, v); };
    EXPECT_EQ(CallMethod(arr({Cell(1), Cell(2), Cell(3)}), "join").Text(), "1,2,3");
    EXPECT_EQ(CallMethod(arr({Cell(1), Null(), Undefined(), Cell(4)}), "join", {Cell("-")}).Text(), "1---4");
    EXPECT_EQ(CallMethod(arr({}), "join").Text(), "");
    EXPECT_EQ(CallMethod(arr({Cell(1), Cell(2)}), "join", {Undefined()}).Text(), "1undefined2");
    EXPECT_EQ(CallMethod(arr({Cell(1), Cell(2)}), "toString").Text(), "1,2");
    // Generic join over a plain object: the separator after the missing element is dropped.
    Cell like = CallJS(JS_NewObject, {Cell("length"), Cell(3), Cell("0"), Cell("a"), Cell("2"), Cell("c")});
    Cell join = Member(Obj(JS_Prototypes.array), "join");
    EXPECT_EQ(CallMethod(join, "call", {like}).Text(), "a,c");

    EXPECT_EQ(Elements(CallMethod(arr({Cell(1), Cell(2)}), "concat", {arr({Cell(3)}), Cell(4)})), "1,2,3,4");
    Cell mixed = CallMethod(arr({Cell(1)}), "concat", {Cell(4)});
    EXPECT_EQ(JS_ElementStorage(mixed.v.obj)->slots[1].kind, (uint32_t)VALUE_STRING); // a non-array becomes text
    EXPECT_EQ(Elements(CallMethod(arr({}), "concat", {CallJS(JS_NewObject, {})})), "[object Object]");

    Cell three = arr({Cell(1), Cell(2), Cell(3)});
    EXPECT_EQ(Elements(CallMethod(three, "slice", {Cell(-2)})), "2,3");
    EXPECT_EQ(Elements(CallMethod(three, "slice", {Cell(1), Cell(-1)})), "2");
    EXPECT_EQ(Elements(CallMethod(three, "slice", {Cell(5)})), "");

    Cell four = arr({Cell(1), Cell(2), Cell(3), Cell(4)});
    EXPECT_EQ(Elements(CallMethod(four, "splice", {Cell(1), Cell(2), Cell("x")})), "2,3");
    EXPECT_EQ(Elements(four), "1,x,4");
    Cell all = arr({Cell(1), Cell(2), Cell(3)});
    EXPECT_EQ(Elements(CallMethod(all, "splice", {Cell(0), Cell(5)})), "1,2,3");
    EXPECT_EQ(Member(all, "length").v.val, 0);
    Cell grow = arr({Cell(1), Cell(4)});
    CallMethod(grow, "splice", {Cell(1), Cell(0), Cell(2), Cell(3)});
    EXPECT_EQ(Elements(grow), "1,2,3,4");

    Cell stack = arr({});
    EXPECT_EQ(CallMethod(stack, "push", {Cell(7)}).v.val, 1);
    EXPECT_EQ(CallMethod(stack, "push", {Cell(8), Cell(9)}).v.val, 3);
    EXPECT_EQ(CallMethod(stack, "pop").v.val, 9);
    EXPECT_EQ(CallMethod(stack, "shift").v.val, 7);
    EXPECT_EQ(Elements(stack), "8");
    Cell empty = arr({});
    EXPECT_EQ(CallMethod(empty, "pop").Kind(), (uint32_t)VALUE_UNDEFINED); // the result is left as it was
    EXPECT_EQ(CallMethod(empty, "shift").Kind(), (uint32_t)VALUE_UNDEFINED);
    Cell u = arr({Cell(1), Cell(2), Cell(3)});
    EXPECT_EQ(CallMethod(u, "unshift", {Cell(0)}).v.val, 4);
    EXPECT_EQ(Elements(u), "0,1,2,3");
    Cell r = arr({Cell(1), Cell(2), Cell(3)});
    EXPECT_EQ(CallMethod(r, "reverse").v.obj, r.v.obj);
    EXPECT_EQ(Elements(r), "3,2,1");

    Cell mixedKinds = arr({Cell(1), Cell("1")});
    EXPECT_EQ(CallMethod(mixedKinds, "indexOf", {Cell(1)}).v.val, 0);
    EXPECT_EQ(CallMethod(mixedKinds, "indexOf", {Cell("1")}).v.val, 1);
    EXPECT_EQ(CallMethod(mixedKinds, "indexOf", {Cell(2)}).v.val, -1);
    EXPECT_EQ(CallMethod(arr({Cell(0)}), "indexOf").v.val, 0);
    EXPECT_EQ(CallMethod(arr({Cell(5), Cell(6), Cell(5)}), "lastIndexOf", {Cell(5)}).v.val, 2);
    EXPECT_EQ(CallMethod(arr({Cell(5), Cell(6), Cell(5)}), "lastIndexOf", {Cell(5), Cell(1)}).v.val, 0);
    // Array-only methods refuse other objects.
    Cell indexOf = Member(Obj(JS_Prototypes.array), "indexOf");
    CallMethod(indexOf, "call", {like, Cell("a")});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
}

// The generic methods over an array-like whose length runs far past its members walk only the indices it names,
// with the results of a walk over every index (a plain model of each method over the elements present).
TEST_F(JSLibrary, GenericMethodsOnLongArrayLikesMatchTheWalkOverEveryIndex) {
    constexpr int64_t kLength = 70000; // past the length walked index by index
    using Model = std::map<int64_t, std::string>;
    uint32_t seed = 12345;
    auto below = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (int64_t)((seed >> 8) % n);
    };
    // The elements of an object (its index names, or an Array's cells that are set) as texts.
    auto elementsOf = [&](const Cell& o) {
        Model elements;
        PropertyIterator it;
        it.Init(o.v.obj, 0);
        for (QNValue n = QNValue_MakeUndefined(); it.Next(&n); n = QNValue_MakeUndefined()) {
            Cell name(n);
            QNValue_Free(&n);
            const std::string text = name.Text();
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) continue;
            QNValue v;
            JS_Object_GetProperty(o.v.obj, &v, text.c_str());
            if (JS_Kind(v) == VALUE_UNDEFINED) continue; // the cells of a new Array below the ones written
            Cell t;
            JS_ToString(&t.v, v);
            elements[std::stoll(text)] = t.Text();
        }
        return elements;
    };
    auto text = [](const Model& m) {
        std::string s;
        for (const auto& [k, e] : m) s += std::to_string(k) + "=" + e + " ";
        return s;
    };
    // A new Array of the elements of m from..to-1 at 0.., and its length (past the last one written).
    auto arrayOf = [&](const Model& m, int64_t from, int64_t to) {
        Model r;
        for (auto it = m.lower_bound(from); it != m.end() && it->first < to; ++it) r[it->first - from] = it->second;
        return text(r) + "length=" + std::to_string(r.empty() ? 0 : r.rbegin()->first + 1);
    };
    auto relative = [](int64_t v, int64_t n) { return v < 0 ? std::max<int64_t>(n + v, 0) : std::min(v, n); };
    struct Case {
        const char* method;
        std::vector<double> args;
    };
    const Case cases[] = {
        {"join", {}}, {"reverse", {}}, {"shift", {}}, {"pop", {}}, {"slice", {5}}, {"slice", {-30, kLength - 2}},
        {"splice", {3, 2}}, {"splice", {kLength - 10, 1, 7, 8, 9}}, {"splice", {0, 1}}, {"splice", {kLength - 3, 5}},
        {"splice", {20, 0, 1}}, {"splice", {1, 40000, 6}},
    };
    for (int round = 0; round < 10; ++round) {
        for (const Case& c : cases) {
            const std::string method = c.method;
            SCOPED_TRACE(method + " round " + std::to_string(round));
            Cell like = CallJS(JS_NewObject, {Cell("length"), Cell((double)kLength)});
            Model m;
            // Indices near both ends and in runs, so that neighbours and pairs meet.
            for (int64_t i = 0, n = 1 + below(24); i < n; ++i) {
                int64_t k = below(3) == 0 ? below(40) : below(3) == 0 ? kLength - 1 - below(40) : below(kLength);
                m[k] = "v" + std::to_string(k);
                Cell v(m[k].c_str());
                JS_Object_Put(like.v.obj, &v.v, std::to_string(k).c_str(), false);
            }
            ASSERT_EQ(text(elementsOf(like)), text(m));
            // What the walk over every index gives.
            const int64_t n = kLength;
            auto arg = [&](size_t i) { return (int64_t)c.args[i]; };
            Model after = m;
            int64_t length = n;
            std::string answer;
            auto at = [&](int64_t k) { return m.count(k) ? m[k] : std::string("undefined"); }; // absent: undefined
            if (method == "join") {
                for (int64_t k = 0; k < n; ++k) {
                    if (k > 0 && m.count(k - 1)) answer += ",";
                    if (m.count(k)) answer += m[k];
                }
            } else if (method == "reverse") {
                after.clear();
                for (const auto& [k, e] : m) after[n - 1 - k] = e;
            } else if (method == "shift" || method == "pop") {
                const int64_t gone = method == "shift" ? 0 : n - 1;
                answer = at(gone);
                after.clear();
                for (const auto& [k, e] : m)
                    if (k != gone) after[method == "shift" ? k - 1 : k] = e;
                length = n - 1;
            } else if (method == "slice") {
                const int64_t first = relative(arg(0), n), final = c.args.size() > 1 ? relative(arg(1), n) : n;
                answer = "array " + arrayOf(m, first, final);
            } else {
                const int64_t s = relative(arg(0), n);
                const int64_t d = std::min(std::max<int64_t>(arg(1), 0), n - s), items = (int64_t)c.args.size() - 2;
                answer = "array " + arrayOf(m, s, s + d);
                after.clear();
                for (const auto& [k, e] : m) {
                    if (k < s) after[k] = e;
                    else if (k >= s + d) after[k - d + items] = e;
                }
                for (int64_t i = 0; i < items; ++i) after[s + i] = std::to_string(arg(2 + (size_t)i));
                length = n - d + items;
            }
            Cell fn = Member(Obj(JS_Prototypes.array), c.method);
            std::vector<Cell> args{like};
            for (double a : c.args) args.emplace_back(a);
            Cell r = CallMethod(fn, "call", args);
            EXPECT_FALSE(JS_ExceptionActive);
            if (method != "reverse") {
                std::string got;
                if (JS_Kind(r.v) == VALUE_OBJECT) {
                    got = "array " + text(elementsOf(r)) + "length=" + std::to_string((int64_t)Member(r, "length").v.val);
                } else {
                    Cell t;
                    JS_ToString(&t.v, r.v);
                    got = t.Text();
                }
                EXPECT_EQ(got, answer);
            }
            EXPECT_EQ(text(elementsOf(like)), text(after));
            EXPECT_EQ(Member(like, "length").v.val, (double)length);
        }
    }

    // At the largest length, the walks end with the same answers.
    auto huge = [] {
        return CallJS(JS_NewObject, {Cell("length"), Cell(4294967295.0), Cell("0"), Cell("a"), Cell("5"), Cell("b"),
                                     Cell("4294967294"), Cell("z")});
    };
    Cell join = Member(Obj(JS_Prototypes.array), "join");
    EXPECT_EQ(CallMethod(join, "call", {huge(), Cell("-")}).Text(), "a-b-z");
    Cell h = huge();
    CallMethod(Member(Obj(JS_Prototypes.array), "shift"), "call", {h});
    EXPECT_EQ(Member(h, "4").Text(), "b");
    EXPECT_EQ(Member(h, "4294967293").Text(), "z");
    EXPECT_EQ(Member(h, "length").v.val, 4294967294.0);
    Cell r = huge();
    CallMethod(Member(Obj(JS_Prototypes.array), "reverse"), "call", {r});
    EXPECT_EQ(Member(r, "4294967294").Text(), "a");
    EXPECT_EQ(Member(r, "4294967289").Text(), "b");
    EXPECT_EQ(Member(r, "0").Text(), "z");
    // push past the largest index goes on counting: element 0 stays.
    Cell p = huge();
    EXPECT_EQ(CallMethod(Member(Obj(JS_Prototypes.array), "push"), "call", {p, Cell("p"), Cell("q")}).v.val, 4294967297.0);
    EXPECT_EQ(Member(p, "0").Text(), "a");
    EXPECT_EQ(Member(p, "4294967295").Text(), "p");
    EXPECT_EQ(Member(p, "4294967296").Text(), "q");
    Cell tail = CallMethod(Member(Obj(JS_Prototypes.array), "slice"), "call", {huge(), Cell(-3)});
    EXPECT_EQ(Member(tail, "length").v.val, 3);
    EXPECT_EQ(Member(tail, "2").Text(), "z");
    EXPECT_FALSE(JS_ExceptionActive);
    // An array-like that inherits from an Array reads undefined at every index past the Array's elements: one that
    // long cannot be walked and is refused, as is an Array whose length was made to claim more than it holds.
    Cell heir = huge();
    heir.v.obj->prototype = CallJS(JS_NewArray, {Cell(1)}).v.obj;
    Cell refused = CallMethod(join, "call", {heir});
    EXPECT_EQ(ExceptionText(), "RangeError: Invalid array length");
    EXPECT_EQ(refused.Kind(), (uint32_t)VALUE_UNDEFINED);
    JS_ResetExceptions();
    Cell claims = CallJS(JS_NewArray, {Cell(1), Cell(2)});
    Cell length = CallJS(JS_NewObject, {Cell("value"), Cell(4294967295.0)});
    CallMethod(Global("Object"), "defineProperty", {claims, Cell("length"), length});
    CallMethod(claims, "join");
    EXPECT_EQ(ExceptionText(), "RangeError: Invalid array length");
    JS_ResetExceptions();
    // Up to the real elements and a little past them, an Array is walked index by index.
    Cell modest = CallJS(JS_NewArray, {Cell(1), Cell(2)});
    CallMethod(Global("Object"), "defineProperty", {modest, Cell("length"), CallJS(JS_NewObject, {Cell("value"), Cell(4.0)})});
    EXPECT_EQ(CallMethod(modest, "join").Text(), "1,2,,");
    EXPECT_FALSE(JS_ExceptionActive);
}

TEST_F(JSLibrary, ArraysHoldingThemselvesOrNestedDeepConvertWithoutRunningTheStackOut) {
    auto arr = [](std::vector<Cell> v) { return CallJS(JS_NewArray, v); };
    // An array being converted converts to the empty text inside itself.
    Cell a = arr({Cell(1), Cell(2)});
    CallMethod(a, "push", {a});
    EXPECT_EQ(CallMethod(a, "join").Text(), "1,2,");
    EXPECT_EQ(CallMethod(a, "toString").Text(), "1,2,");
    Cell b = arr({a, Cell("b")});
    CallMethod(a, "push", {b});
    EXPECT_EQ(CallMethod(b, "join", {Cell("-")}).Text(), "1,2,,-b");
    EXPECT_EQ(CallMethod(a, "toLocaleString").Text(), "1,2,,,b");
    EXPECT_FALSE(JS_ExceptionActive);

    // Nesting: a thousand levels convert; a hundred thousand throw, as does JSON text past its 200 levels.
    auto nested = [&](int depth) {
        auto inner = std::make_unique<Cell>(arr({Cell(7)}));
        for (int i = 1; i < depth; ++i) inner = std::make_unique<Cell>(arr({*inner}));
        return Cell(*inner);
    };
    Cell thousand = nested(1000);
    EXPECT_EQ(CallMethod(thousand, "toString").Text(), "7");
    EXPECT_FALSE(JS_ExceptionActive);
    Cell deep = nested(100000);
    CallMethod(deep, "toString");
    EXPECT_EQ(ExceptionText(), "RangeError: Maximum call stack size exceeded");
    JS_ResetExceptions();
    Cell two = nested(200), three = nested(300);
    Cell shallow = CallMethod(Global("JSON"), "stringify", {two});
    EXPECT_NE(shallow.Text().find("7"), std::string::npos);
    EXPECT_EQ(shallow.Text().find("null"), std::string::npos);
    EXPECT_FALSE(JS_ExceptionActive);
    Cell cut = CallMethod(Global("JSON"), "stringify", {three});
    EXPECT_EQ(ExceptionText(), "RangeError: Maximum call stack size exceeded");
    EXPECT_EQ(cut.Kind(), (uint32_t)VALUE_UNDEFINED);
    JS_ResetExceptions();
}

// Arrays that hold one array twice, thirty times over (a = [a, a]), and one string held many times would make
// gigabytes of text: join, toLocaleString and JSON.stringify stop at their bound with a RangeError.
TEST_F(JSLibrary, SharedArraysAndStringsConvertToBoundedTexts) {
    auto arr = [](std::vector<Cell> v) { return CallJS(JS_NewArray, v); };
    auto a = std::make_unique<Cell>(arr({Cell(7), Cell(7)}));
    for (int i = 0; i < 30; ++i) a = std::make_unique<Cell>(arr({*a, *a}));
    struct Case {
        const char* method;
        const char* error;
    } cases[] = {
        {"join", "RangeError: Array.join - value too large"},
        {"toString", "RangeError: Array.join - value too large"},
        {"toLocaleString", "RangeError: Array.toLocaleString - value too large"},
    };
    for (const Case& c : cases) {
        CallMethod(*a, c.method);
        EXPECT_EQ(ExceptionText(), c.error) << c.method;
        JS_ResetExceptions();
    }
    // A long separator repeated once per element.
    Cell spaced = CallJS(JS_New, {Global("Array"), Cell(70000)});
    CallMethod(spaced, "join", {Cell(std::string(1024, ' ').c_str())});
    EXPECT_EQ(ExceptionText(), "RangeError: Array.join - value too large");
    JS_ResetExceptions();
    // One kilobyte string held 70,000 times.
    Cell kilo(std::string(1024, 'x').c_str());
    Cell many = arr({});
    for (int i = 0; i < 70000; ++i) CallMethod(many, "push", {kilo});
    Cell json = CallMethod(Global("JSON"), "stringify", {many});
    EXPECT_EQ(ExceptionText(), "RangeError: JSON.stringify - value too large");
    EXPECT_EQ(json.Kind(), (uint32_t)VALUE_UNDEFINED);
    JS_ResetExceptions();
    // Below the bounds the texts are whole.
    auto b = std::make_unique<Cell>(arr({Cell(7), Cell(7)}));
    for (int i = 0; i < 3; ++i) b = std::make_unique<Cell>(arr({*b, *b}));
    EXPECT_EQ(CallMethod(*b, "join").Text(), "7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7");
    std::string whole = CallMethod(Global("JSON"), "stringify", {*b}).Text();
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '7'), 16) << whole;
    EXPECT_FALSE(JS_ExceptionActive);
}

TEST_F(JSLibrary, UnshiftAndSortStayNearLinearOnLongArrays) {
    // A run of unshifts moves the cells a few dozen times, not once per call.
    Cell a = CallJS(JS_NewArray, {});
    QNObjectBase* storage = JS_ElementStorage(a.v.obj);
    int moves = 0;
    const QNValue* at = nullptr;
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(CallMethod(a, "unshift", {Cell(i), Cell("x")}).v.val, 2 * i + 2);
        if (storage->slots != at) moves++, at = storage->slots;
    }
    EXPECT_LT(moves, 40);
    EXPECT_EQ(storage->slots[0].val, 4999);
    EXPECT_EQ(storage->slots[9998].val, 0);
    EXPECT_EQ(storage->slotCount, 10000);

    // Equal keys: one pass over them, not one per element; mixed keys sort as a plain sort does.
    static int64_t calls = 0;
    auto counted = Obj(JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
        ++calls;
        QNValue_SetReal(&out, JS_Arg(argc, args, 0).val - JS_Arg(argc, args, 1).val);
    }, 2, false));
    std::vector<Cell> equal(20000, Cell(5));
    Cell same = CallJS(JS_NewArray, equal);
    calls = 0;
    CallMethod(same, "sort", {counted});
    EXPECT_LT(calls, 3 * 20000);
    EXPECT_EQ(Member(same, "length").v.val, 20000);
    std::vector<Cell> mixed;
    std::vector<double> expected;
    uint32_t seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        double v = (double)((seed >> 16) % 10);
        mixed.push_back(Cell(v));
        expected.push_back(v);
    }
    Cell m = CallJS(JS_NewArray, mixed);
    calls = 0;
    CallMethod(m, "sort", {counted});
    EXPECT_LT(calls, 5000 * 20);
    std::sort(expected.begin(), expected.end());
    QNObjectBase* sorted = JS_ElementStorage(m.v.obj);
    ASSERT_EQ(sorted->slotCount, 5000);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(sorted->slots[i].val, expected[(size_t)i]) << i;
}

namespace {
double NumberOf(const QNValue& v) { return JS_Kind(v) == VALUE_REAL ? v.val : std::nan(""); }
void Difference(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetReal(&out, NumberOf(JS_Arg(argc, args, 0)) - NumberOf(JS_Arg(argc, args, 1)));
}
void Constant(QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_SetReal(&out, 1e10); }
void Double(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) { QNValue_SetReal(&out, 2 * NumberOf(args[0])); }
void Positive(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) { QNValue_SetBool(&out, NumberOf(args[0]) > 0); }
void Odd(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetBool(&out, std::fmod(NumberOf(args[0]), 2) != 0);
}
void Concat(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    Cell a, b;
    JS_ToString(&a.v, args[0]);
    JS_ToString(&b.v, args[1]);
    QNValue_SetString(&out, (a.Text() + b.Text()).c_str());
}
void Add(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetReal(&out, NumberOf(args[0]) + NumberOf(args[1]));
}
void Fails(QNValue&, CInstance*, CInstance*, int, QNValue*) { JS_ThrowRangeError("inside"); }
} // namespace

TEST_F(JSLibrary, ArraySortAndIteration) {
    auto arr = [](std::vector<Cell> v) { return CallJS(JS_NewArray, v); };
    auto fn = [](TJSBuiltin f) { return Obj(JS_MakeBuiltinFunction(f, 1, false)); };
    Cell a = arr({Cell(3), Cell(1), Cell(2)});
    EXPECT_EQ(CallMethod(a, "sort").v.obj, a.v.obj);
    EXPECT_EQ(Elements(a), "1,2,3");
    Cell text = arr({Cell(10), Cell(9), Cell(1)});
    CallMethod(text, "sort");
    EXPECT_EQ(Elements(text), "1,10,9");
    Cell withUndefined = arr({Cell("b"), Undefined(), Cell("a")});
    CallMethod(withUndefined, "sort");
    EXPECT_EQ(Elements(withUndefined), "a,b,undefined");
    Cell numbers = arr({Cell(10), Cell(9), Cell(1), Cell(-5), Cell(100)});
    CallMethod(numbers, "sort", {fn(Difference)});
    EXPECT_EQ(Elements(numbers), "-5,1,9,10,100");
    // 1e10 truncates to the most negative integer: the first element counts as smaller.
    Cell big = arr({Cell(1), Cell(2), Cell(3)});
    CallMethod(big, "sort", {fn(Constant)});
    EXPECT_EQ(Member(big, "length").v.val, 3);
    CallMethod(arr({Cell(1), Cell(2)}), "sort", {Undefined()});
    EXPECT_EQ(ExceptionText(), "TypeError: Could not call comparison function from Array.prototype.sort");
    JS_ResetExceptions();
    // A run of equal elements (the partition's worst case) sorts and keeps every element.
    Cell same = CallJS(JS_New, {Global("Array"), Cell(3000)});
    CallMethod(same, "sort", {fn(Difference)});
    EXPECT_EQ(Member(same, "length").v.val, 3000);

    Cell three = arr({Cell(1), Cell(2), Cell(3)});
    EXPECT_EQ(CallMethod(three, "every", {fn(Positive)}).v.val, 1);
    EXPECT_EQ(CallMethod(arr({}), "every", {fn(Positive)}).v.val, 1);
    EXPECT_EQ(CallMethod(arr({}), "some", {fn(Positive)}).v.val, 0);
    EXPECT_EQ(CallMethod(arr({Cell(-1), Cell(2)}), "some", {fn(Positive)}).v.val, 1);
    EXPECT_EQ(Elements(CallMethod(three, "map", {fn(Double)})), "2,4,6");
    EXPECT_EQ(Elements(CallMethod(three, "filter", {fn(Odd)})), "1,3");
    EXPECT_EQ(CallMethod(three, "reduce", {fn(Add)}).v.val, 6);
    EXPECT_EQ(CallMethod(three, "reduce", {fn(Add), Cell(10)}).v.val, 16);
    EXPECT_EQ(CallMethod(arr({Cell("a"), Cell("b"), Cell("c")}), "reduceRight", {fn(Concat)}).Text(), "cba");
    CallMethod(arr({}), "reduce", {fn(Add)});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
    JS_ResetExceptions();
    // Holes are never handed out: without an initial value reduce starts at the first element set (reduceRight at
    // the last), and pop and shift give undefined for a hole they remove. An array of holes only has no start.
    auto holed = [&](std::vector<int> holes) {
        Cell h = arr({Cell("a"), Cell("b"), Cell("c"), Cell("d")});
        QNObjectBase* storage = JS_ElementStorage(h.v.obj);
        for (int k : holes) {
            QNValue_Free(&storage->slots[k]);
            storage->slots[k] = QNValue_MakeUnset(); // as growing the length below the capacity leaves them
        }
        return h;
    };
    EXPECT_EQ(CallMethod(holed({0, 2}), "reduce", {fn(Concat)}).Text(), "bd");
    EXPECT_EQ(CallMethod(holed({3, 1}), "reduceRight", {fn(Concat)}).Text(), "ca");
    CallMethod(holed({0, 1, 2, 3}), "reduceRight", {fn(Concat)});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
    JS_ResetExceptions();
    Cell popped = CallMethod(holed({3}), "pop"), shifted = CallMethod(holed({0}), "shift");
    EXPECT_EQ(popped.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(shifted.Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_FALSE(JS_ExceptionActive);
    CallMethod(three, "forEach", {Cell(5)});
    EXPECT_EQ(ExceptionText(), "TypeError: Could not call comparison function from Array.prototype.forEach");
    JS_ResetExceptions();
    // The callback's third argument is the array, and a second argument that is an object is its self.
    static QNObjectBase* seenSelf = nullptr;
    static QNObjectBase* seenArray = nullptr;
    QNObjectBase* me = JS_NewPlainObject();
    CallMethod(three, "forEach", {fn([](QNValue&, CInstance* self, CInstance*, int argc, QNValue* args) {
        seenSelf = JS_Self(self);
        seenArray = argc > 2 ? args[2].obj : nullptr;
    }), Obj(me)});
    EXPECT_EQ(seenSelf, me);
    EXPECT_EQ(seenArray, three.v.obj);
    // An exception in a callback ends the method and travels on.
    Cell unchanged;
    CallMethod(three, "map", {fn(Fails)});
    EXPECT_EQ(ExceptionText(), "RangeError: inside");
    // Array-only methods refuse other objects.
    JS_ResetExceptions();
    Cell sort = Member(Obj(JS_Prototypes.array), "sort");
    CallMethod(sort, "call", {CallJS(JS_NewObject, {})});
    EXPECT_EQ(ExceptionText(), "TypeError: NoMessage");
}

namespace {
// The array the callbacks below change, the texts they saw, and how many calls were made.
QNObjectBase* g_target = nullptr;
std::vector<std::string> g_seen;
int64_t g_calls = 0, g_callLimit = 0;

// Overwrites every element of the target with 0, as a script's `a[i] = 0` does.
void OverwriteTarget() {
    QNObjectBase* s = JS_ElementStorage(g_target);
    for (int32_t i = 0; s && i < s->slotCount; ++i) JS_ArraySetIndexed(JS_ObjectValue(g_target), QNValue_MakeReal(i), QNValue_MakeReal(0));
}
std::string TextOf(const QNValue& v) {
    Cell t;
    JS_ToString(&t.v, v);
    return t.Text();
}
// A call counted; past the limit it throws, so a sort that would run on and on ends at once.
bool Counted() {
    if (++g_calls <= g_callLimit) return true;
    JS_ThrowRangeError("too many comparisons");
    JS_Unwinding = true; // travelling, as under a try statement: the sort ends at once
    return false;
}
} // namespace

// Sorting takes about n log2 n comparisons whatever the input and the comparator's answers.
TEST_F(JSLibrary, ArraySortComparisonsStayNLogN) {
    constexpr int n = 32000;
    const int64_t bound = (int64_t)n * 15; // log2 32000 is just under 15
    auto fn = [](TJSBuiltin f) { return Obj(JS_MakeBuiltinFunction(f, 2, false)); };
    std::vector<Cell> numbers;
    for (int i = 0; i < n; ++i) numbers.push_back(Cell(i));
    struct Case {
        const char* what;
        TJSBuiltin comparator;
    } cases[] = {
        {"always -1", [](QNValue& out, CInstance*, CInstance*, int, QNValue*) { if (Counted()) QNValue_SetReal(&out, -1); }},
        {"always NaN", [](QNValue& out, CInstance*, CInstance*, int, QNValue*) { if (Counted()) QNValue_SetReal(&out, NAN); }},
        {"always 0", [](QNValue& out, CInstance*, CInstance*, int, QNValue*) { if (Counted()) QNValue_SetReal(&out, 0); }},
        {"text order", [](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
             if (Counted()) QNValue_SetReal(&out, TextOf(args[0]).compare(TextOf(args[1])));
         }},
    };
    for (const Case& c : cases) {
        Cell a = CallJS(JS_NewArray, numbers);
        g_calls = 0;
        g_callLimit = bound;
        CallMethod(a, "sort", {fn(c.comparator)});
        EXPECT_LE(g_calls, bound) << c.what;
        EXPECT_EQ(Member(a, "length").v.val, n) << c.what;
        JS_ResetExceptions();
    }
    // The default comparison, counted through the elements' conversions to text (two a comparison).
    Cell objects = CallJS(JS_NewArray, {});
    QNObjectBase* storage = JS_ElementStorage(objects.v.obj);
    Cell toString = fn([](QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
        if (!Counted()) return;
        JS_Object_GetOwned(JS_Self(self), &out, "key");
    });
    for (int i = 0; i < n; ++i) {
        QNObjectBase* o = JS_NewPlainObject();
        o->AddReal("key", i, E | C | W);
        o->AddValue("toString", &toString.v, C | W);
        JS_ArrayStoreSetElement(storage, (uint32_t)i, JS_ObjectValue(o));
    }
    g_calls = 0;
    g_callLimit = 2 * bound;
    CallMethod(objects, "sort");
    EXPECT_LE(g_calls, 2 * bound);
    JS_ResetExceptions();
    // Text order: 0, 1, 10, 100, 1000, 10000, 10001, ...
    storage = JS_ElementStorage(objects.v.obj);
    ASSERT_EQ(storage->slotCount, n);
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < n; i += 997) EXPECT_EQ(TextOf(Member(Obj(storage->slots[i].obj), "key").v), expected[(size_t)i]) << i;
    // Equal elements keep their order.
    Cell pairs = CallJS(JS_NewArray, {Cell("b1"), Cell("a1"), Cell("b2"), Cell("a2"), Cell("b3")});
    CallMethod(pairs, "sort", {fn([](QNValue& out, CInstance*, CInstance*, int, QNValue* args) {
        QNValue_SetReal(&out, (double)TextOf(args[0])[0] - TextOf(args[1])[0]);
    })});
    EXPECT_EQ(Elements(pairs), "a1,a2,b1,b2,b3");
    // Holes go after every element, undefined included, and are never handed to a comparator.
    static int holesSeen;
    holesSeen = 0;
    for (bool withComparator : {false, true}) {
        Cell holed;
        JS_NewArrayObject(&holed.v, 8);
        QNObjectBase* cells = JS_ElementStorage(holed.v.obj);
        const char* texts[] = {"z", nullptr, "a", nullptr, "m"};
        for (int i = 0; i < 5; ++i)
            if (texts[i]) JS_ArrayStoreSetElement(cells, (uint32_t)i, Cell(texts[i]).v);
        JS_ArrayStoreSetElement(cells, 5, QNValue_MakeUndefined());
        cells->slots[1] = cells->slots[3] = QNValue_MakeUnset();
        if (withComparator)
            CallMethod(holed, "sort", {fn([](QNValue& out, CInstance*, CInstance*, int, QNValue* args) {
                holesSeen += JS_IsUnset(args[0]) + JS_IsUnset(args[1]);
                QNValue_SetReal(&out, TextOf(args[0]).compare(TextOf(args[1])));
            })});
        else
            CallMethod(holed, "sort");
        EXPECT_EQ(Elements(holed), withComparator ? "a,m,undefined,z,[[unknown]],[[unknown]]"
                                                  : "a,m,z,undefined,[[unknown]],[[unknown]]");
        EXPECT_TRUE(JS_IsUnset(cells->slots[4]) && JS_IsUnset(cells->slots[5]));
    }
    EXPECT_EQ(holesSeen, 0);
}

// Callbacks that change the array they are handed: each sees the values as they were when it was called, and
// nothing freed or moved is read.
TEST_F(JSLibrary, ArrayCallbacksThatChangeTheArray) {
    auto fn = [](TJSBuiltin f) { return Obj(JS_MakeBuiltinFunction(f, 2, false)); };
    // Eight texts held only by the array, overwritten by the comparator at every call.
    auto eight = [] {
        std::vector<Cell> texts;
        for (char c = 'h'; c >= 'a'; --c) texts.push_back(Cell((std::string(1, c) + "-text-long-enough").c_str()));
        return CallJS(JS_NewArray, texts);
    };
    Cell a = eight();
    g_target = a.v.obj;
    CallMethod(a, "sort", {fn([](QNValue& out, CInstance*, CInstance*, int, QNValue* args) {
        OverwriteTarget();
        QNValue_SetReal(&out, TextOf(args[0]) < TextOf(args[1]) ? -1 : 1);
    })});
    // The sorted copies are what the array holds afterwards.
    EXPECT_EQ(Elements(a).substr(0, 38), "a-text-long-enough,b-text-long-enough,");
    EXPECT_EQ(Member(a, "length").v.val, 8);

    // A comparator that writes into its own arguments (as a script assigning to a parameter does).
    Cell b = eight();
    CallMethod(b, "sort", {fn([](QNValue& out, CInstance*, CInstance*, int, QNValue* args) {
        int r = TextOf(args[0]) < TextOf(args[1]) ? -1 : 1;
        QNValue_SetString(&args[0], "changed");
        QNValue_SetReal(&args[1], 5);
        QNValue_SetReal(&out, r);
    })});
    EXPECT_EQ(Elements(b).substr(0, 18), "a-text-long-enough");

    // The default comparison with elements whose conversion to text grows the array (its cells move).
    Cell grown = CallJS(JS_NewArray, {});
    g_target = grown.v.obj;
    Cell pushing = fn([](QNValue& out, CInstance* self, CInstance*, int, QNValue*) {
        QNObjectBase* s = JS_ElementStorage(g_target);
        for (int i = 0; i < 2000; ++i) JS_ArrayStoreSetElement(s, (uint32_t)s->slotCount, QNValue_MakeReal(i));
        JS_Object_GetOwned(JS_Self(self), &out, "key");
    });
    for (const char* key : {"d", "c", "b", "a"}) {
        QNObjectBase* o = JS_NewPlainObject();
        o->AddString("key", key, E | C | W);
        o->AddValue("toString", &pushing.v, C | W);
        JS_ArrayStoreSetElement(JS_ElementStorage(grown.v.obj), (uint32_t)JS_ElementStorage(grown.v.obj)->slotCount,
                                JS_ObjectValue(o));
    }
    CallMethod(grown, "sort");
    QNObjectBase* s = JS_ElementStorage(grown.v.obj);
    ASSERT_GT(s->slotCount, 4);
    std::string firstFour;
    for (int i = 0; i < 4; ++i) firstFour += Member(Obj(s->slots[i].obj), "key").Text();
    EXPECT_EQ(firstFour, "abcd");
    // A comparator that empties the array: the sorted elements come back.
    Cell emptied = CallJS(JS_NewArray, {Cell("c"), Cell("a"), Cell("b")});
    g_target = emptied.v.obj;
    CallMethod(emptied, "sort", {fn([](QNValue& out, CInstance*, CInstance*, int, QNValue* args) {
        Cell zero(0);
        JS_Object_Put(g_target, &zero.v, "length", false);
        QNValue_SetReal(&out, TextOf(args[0]).compare(TextOf(args[1])));
    })});
    EXPECT_EQ(Elements(emptied), "a,b,c");

    // An array shrunk under the walk: the removed cells count as unset, the walk goes on to the end it read first
    // (down to 0 for reduceRight), and map's result keeps the array's first length.
    static std::vector<double> indices;
    Cell shrinking = fn([](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
        indices.push_back(args[argc - 2].val);
        Cell two(2);
        JS_Object_Put(g_target, &two.v, "length", false);
        QNValue_SetReal(&out, 1);
    });
    Cell five = CallJS(JS_NewArray, {Cell(0), Cell(1), Cell(2), Cell(3), Cell(4)});
    g_target = five.v.obj;
    indices.clear();
    CallMethod(five, "reduceRight", {shrinking, Cell(0)});
    EXPECT_EQ(indices, (std::vector<double>{4, 1, 0}));
    Cell fiveMore = CallJS(JS_NewArray, {Cell(0), Cell(1), Cell(2), Cell(3), Cell(4)});
    g_target = fiveMore.v.obj;
    indices.clear();
    Cell mapped = CallMethod(fiveMore, "map", {shrinking});
    EXPECT_EQ(indices, (std::vector<double>{0, 1}));
    EXPECT_EQ(Member(mapped, "length").v.val, 5);

    // Every callback method: the element the callback is handed outlives the callback's overwriting the array.
    struct Case {
        const char* method;
        int element; // the argument that holds the element
    } cases[] = {{"every", 0}, {"some", 0}, {"forEach", 0}, {"map", 0}, {"filter", 0}, {"reduce", 1}, {"reduceRight", 1}};
    for (const Case& c : cases) {
        Cell texts = eight();
        g_target = texts.v.obj;
        g_seen.clear();
        static int element;
        element = c.element;
        Cell callback = fn([](QNValue& out, CInstance*, CInstance*, int, QNValue* args) {
            OverwriteTarget();
            g_seen.push_back(TextOf(args[element]));
            QNValue_SetString(&args[0], "changed"); // the callback's own argument, overwritten
            QNValue_SetBool(&out, element == 0);
        });
        CallMethod(texts, c.method, {callback});
        ASSERT_FALSE(g_seen.empty()) << c.method;
        EXPECT_EQ(g_seen[0], c.element == 0 ? "h-text-long-enough" : std::string(c.method) == "reduce" ? "g-text-long-enough"
                                                                                                      : "b-text-long-enough")
            << c.method;
        // After the first call the elements are 0.
        if (g_seen.size() > 1) {
            EXPECT_EQ(g_seen[1], "0") << c.method;
        }
    }
}
