// The cells Array methods make, called the way compiled scripts call them (kxl::CallMethod, kxl::Put, kxl::Delete):
// every cell a method makes is written, deleted and shifted like any element a script wrote, and the methods that
// would pass the cell bound are refused before they move or copy anything.
#include "JavascriptTestSupport.h"
#include "Javascript/Javascript_Compiled.h"
#include "Javascript/Javascript_Library.h"
#include <functional>
#include <string>
#include <vector>

namespace {
using kxl::Value;

std::string CellText(const Value& v) {
    Cell t;
    JS_ToString(&t.v, v.v);
    return t.Text();
}

// A builtin function object (a callback for map, filter and sort).
Value Function(TJSBuiltin f) { return Value(JS_ObjectValue(JS_MakeBuiltinFunction(f, 2, false))); }
} // namespace

class JSArrayCells : public JSTest {
protected:
    void SetUp() override {
        JSTest::SetUp();
        g_pGlobalObject = JS_AllocObject(4, VALUE_UNSET, true);
        JS_InitGlobalObject();
        global = Value(JS_ObjectValue(g_pGlobalObject));
    }
    void TearDown() override {
        global = Value();
        JSTest::TearDown();
    }
    Value Global(const char* name) { return kxl::Get(global, name); }
    // Runs a piece of compiled code; an exception that reaches it fails the case with its text.
    bool Run(const std::string& what, const std::function<void()>& code) {
        try {
            code();
        } catch (const JSCompiledUnwind&) {
            ADD_FAILURE() << what << ": " << ExceptionText();
            JS_ResetExceptions();
            return false;
        }
        return true;
    }
    std::string Join(const Value& a) { return CellText(kxl::CallMethod(a, "join", ",")); }
    Value global;
};

// Each way an Array gets its cells; every cell it made is then checked for the attributes of a written element,
// written, every other one deleted, the array spliced and shifted to empty, with strings in the cells (so that a
// cell kept or released once too often shows under the sanitizers).
TEST_F(JSArrayCells, EveryCellAMethodMakesIsWrittenDeletedAndShifted) {
    static auto text = [](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
        QNValue_SetString(&out, ("m" + CellText(Value(JS_Arg(argc, args, 0)))).c_str());
    };
    static auto yes = [](QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_SetBool(&out, true); };
    static auto byText = [](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
        std::string a = CellText(Value(JS_Arg(argc, args, 0))), b = CellText(Value(JS_Arg(argc, args, 1)));
        QNValue_SetReal(&out, a < b ? -1 : a > b ? 1 : 0);
    };
    struct Case {
        const char* how;
        std::function<Value()> make;
    } cases[] = {
        {"literal", [] { return kxl::NewArray("a", "b", "c"); }},
        {"new Array(items)", [&] { return kxl::New(Global("Array"), "a", "b"); }},
        {"new Array(text)", [&] { return kxl::New(Global("Array"), "a"); }},
        {"new Array(length), written", [&] {
             Value a = kxl::New(Global("Array"), 3);
             kxl::Put(a, "1", "b");
             return a;
         }},
        {"written past the end", [] {
             Value a = kxl::NewArray();
             kxl::Put(a, "0", "a");
             kxl::Put(a, "3", "d");
             return a;
         }},
        {"length grown", [] {
             Value a = kxl::NewArray("a");
             kxl::Put(a, "length", 4);
             return a;
         }},
        {"push one", [] {
             Value a = kxl::NewArray();
             kxl::CallMethod(a, "push", "a");
             kxl::CallMethod(a, "push", "b");
             return a;
         }},
        {"push several", [] {
             Value a = kxl::NewArray();
             kxl::CallMethod(a, "push", "a", "b", "c");
             return a;
         }},
        {"unshift", [] {
             Value a = kxl::NewArray(1, 2, 3);
             kxl::CallMethod(a, "unshift", "x", "y");
             return a;
         }},
        {"unshift on empty", [] {
             Value a = kxl::NewArray();
             kxl::CallMethod(a, "unshift", "x");
             kxl::CallMethod(a, "unshift", "w", 5);
             return a;
         }},
        {"splice inserts", [] {
             Value a = kxl::NewArray("a", "d");
             kxl::CallMethod(a, "splice", 1, 0, "b", "c");
             return a;
         }},
        {"splice result", [] { return kxl::CallMethod(kxl::NewArray("a", "b", "c"), "splice", 0, 2); }},
        {"concat", [] { return kxl::CallMethod(kxl::NewArray("a"), "concat", kxl::NewArray("b", 2), "c"); }},
        {"slice", [] { return kxl::CallMethod(kxl::NewArray("a", "b", "c"), "slice", 1); }},
        {"map", [] { return kxl::CallMethod(kxl::NewArray(1, 2, 3), "map", Function(text)); }},
        {"filter", [] { return kxl::CallMethod(kxl::NewArray("a", "b"), "filter", Function(yes)); }},
        {"reverse", [] {
             Value a = kxl::NewArray(1, 2, 3);
             kxl::CallMethod(a, "unshift", "x");
             kxl::CallMethod(a, "reverse");
             return a;
         }},
        {"sort", [] {
             Value a = kxl::NewArray("c", "a");
             kxl::CallMethod(a, "unshift", "b");
             kxl::CallMethod(a, "sort");
             return a;
         }},
        {"sort with a comparator", [] {
             Value a = kxl::NewArray("c", "a", "b");
             kxl::CallMethod(a, "sort", Function(byText));
             return a;
         }},
        {"split", [] { return kxl::CallMethod(Value("a,b,c"), "split", ","); }},
        {"JSON.parse", [&] { return kxl::CallMethod(Global("JSON"), "parse", "[\"a\", 2, \"c\"]"); }},
        {"Object.keys", [&] { return kxl::CallMethod(Global("Object"), "keys", kxl::NewObject("a", 1, "b", 2)); }},
    };
    Value getDescriptor = kxl::Get(Global("Object"), "getOwnPropertyDescriptor");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Run(c.how, [&] {
            Value a = c.make();
            ASSERT_EQ(a.Kind(), (uint32_t)VALUE_OBJECT);
            const int n = (int)kxl::Get(a, "length").Real();
            ASSERT_GT(n, 0);
            // The cells holding a value are writable and configurable, as a written element is.
            for (int i = 0; i < n; ++i) {
                const std::string k = std::to_string(i);
                if (kxl::Get(a, k.c_str()).Kind() == VALUE_UNDEFINED) continue; // a gap: no cell
                Value d = kxl::CallFunction(getDescriptor, global, a, k.c_str());
                EXPECT_TRUE(kxl::Truth(kxl::Get(d, "writable"))) << k;
                EXPECT_TRUE(kxl::Truth(kxl::Get(d, "configurable"))) << k;
            }
            // Every cell takes a write.
            std::string written;
            for (int i = 0; i < n; ++i) {
                const std::string k = std::to_string(i), w = "w" + k;
                kxl::Put(a, k.c_str(), w.c_str());
                EXPECT_EQ(CellText(kxl::Get(a, k.c_str())), w);
                written += (i ? "," : "") + w;
            }
            EXPECT_EQ(Join(a), written);
            // Every other cell is deleted (a hole), the rest stay.
            for (int i = 1; i < n; i += 2) EXPECT_TRUE(kxl::Truth(kxl::Delete(a, std::to_string(i).c_str()))) << i;
            for (int i = 0; i < n; ++i) {
                const std::string k = std::to_string(i);
                EXPECT_EQ(kxl::Truth(kxl::CallMethod(a, "hasOwnProperty", k.c_str())), i % 2 == 0) << k;
                EXPECT_EQ(CellText(kxl::Get(a, k.c_str())), i % 2 ? "undefined" : "w" + k) << k;
            }
            // Written again, spliced at the front and shifted to empty: each element comes out once, in order.
            for (int i = 0; i < n; ++i) kxl::Put(a, std::to_string(i).c_str(), ("s" + std::to_string(i)).c_str());
            EXPECT_EQ(CellText(kxl::CallMethod(a, "splice", 0, 1)), "s0");
            if (n > 1) kxl::Put(a, "0", "first");
            for (int i = 1; i < n; ++i)
                EXPECT_EQ(CellText(kxl::CallMethod(a, "shift")), i == 1 ? "first" : "s" + std::to_string(i));
            EXPECT_EQ(kxl::Get(a, "length").Real(), 0);
        });
        EXPECT_TRUE(JSErrors().empty()) << JSErrors().front();
        JSErrors().clear();
    }
}

// An array used as a queue: unshifted elements take splice, a write and shift like any other.
TEST_F(JSArrayCells, UnshiftedElementsServeAsAQueue) {
    Run("queue", [&] {
        Value a = kxl::NewArray(1, 2, 3);
        EXPECT_EQ(kxl::CallMethod(a, "unshift", 8, 9).Real(), 5);
        kxl::CallMethod(a, "splice", 0, 1);
        EXPECT_EQ(Join(a), "9,1,2,3");
        kxl::Put(a, "0", 5);
        EXPECT_EQ(Join(a), "5,1,2,3");
        Value q = kxl::NewArray();
        for (const char* t : {"c", "b", "a"}) kxl::CallMethod(q, "unshift", t);
        EXPECT_EQ(CellText(kxl::CallMethod(q, "shift")), "a");
        EXPECT_EQ(CellText(kxl::CallMethod(q, "shift")), "b");
        EXPECT_EQ(Join(q), "c");
    });
}

// A comparator that splices and unshifts the array it sorts: every string is released once (the sanitizer build
// watches), and the sort still ends with the array's elements.
TEST_F(JSArrayCells, AComparatorThatSplicesAndUnshiftsReleasesEachStringOnce) {
    static Value* receiver = nullptr;
    static int calls = 0;
    static auto meddle = [](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
        ++calls;
        try {
            Value a = *receiver;
            kxl::CallMethod(a, "splice", 0, 1);
            kxl::CallMethod(a, "unshift", ("u" + std::to_string(calls)).c_str(), "v");
            if (calls % 3 == 0) kxl::CallMethod(a, "shift");
        } catch (const JSCompiledUnwind&) {
            return; // the exception travels on to the sort, which ends
        }
        std::string x = CellText(Value(JS_Arg(argc, args, 0))), y = CellText(Value(JS_Arg(argc, args, 1)));
        QNValue_SetReal(&out, x < y ? -1 : x > y ? 1 : 0);
    };
    for (int n : {2, 5, 17, 40}) {
        Run("sort " + std::to_string(n), [&] {
            Value a = kxl::NewArray();
            for (int i = 0; i < n; ++i) kxl::CallMethod(a, "push", ("e" + std::to_string((i * 7) % n)).c_str());
            kxl::CallMethod(a, "unshift", "z", "y");
            receiver = &a;
            calls = 0;
            kxl::CallMethod(a, "sort", Function(meddle));
            receiver = nullptr;
            const int length = (int)kxl::Get(a, "length").Real();
            EXPECT_GE(length, n + 2);
            for (int i = 0; i < length; ++i) {
                kxl::Put(a, std::to_string(i).c_str(), "w");
                EXPECT_EQ(CellText(kxl::Get(a, std::to_string(i).c_str())), "w");
            }
            while (kxl::Get(a, "length").Real() > 0) kxl::CallMethod(a, "shift");
        });
        EXPECT_TRUE(JSErrors().empty()) << JSErrors().front();
        JSErrors().clear();
    }
}

// A splice, push or concat whose result would pass the cell bound is refused with the RangeError before any
// element moves or is copied: the array keeps its elements, and the refusal is immediate.
TEST_F(JSArrayCells, MethodsPastTheCellBoundAreRefusedBeforeMovingAnything) {
    Value big = kxl::New(Global("Array"), (double)kJSMaxArrayCells - 1);
    kxl::Put(big, "0", "first");
    struct Case {
        const char* how;
        std::function<void()> ask;
    } cases[] = {
        {"splice", [&] { kxl::CallMethod(big, "splice", 0, 0, 1, 2, 3); }},
        {"push", [&] { kxl::CallMethod(big, "push", 1, 2); }},
        {"concat", [&] { kxl::CallMethod(big, "concat", kxl::NewArray(1, 2)); }},
        {"unshift", [&] { kxl::CallMethod(big, "unshift", 1, 2); }},
    };
    for (const Case& c : cases) {
        try {
            c.ask();
        } catch (const JSCompiledUnwind&) {
        }
        EXPECT_TRUE(JS_ExceptionActive) << c.how;
        EXPECT_EQ(ExceptionText(), "RangeError: Unable to resize array") << c.how;
        JS_ResetExceptions();
        EXPECT_EQ(kxl::Get(big, "length").Real(), (double)kJSMaxArrayCells - 1) << c.how;
        EXPECT_EQ(CellText(kxl::Get(big, "0")), "first") << c.how;
        EXPECT_EQ(kxl::Get(big, "1").Kind(), (uint32_t)VALUE_UNDEFINED) << c.how;
    }
    // Within the bound they work as before, up to the last cell (whose storage growth stops at the bound).
    Run("within", [&] { EXPECT_EQ(kxl::CallMethod(big, "push", "last").Real(), (double)kJSMaxArrayCells); });
    EXPECT_FALSE(JS_ExceptionActive);
    EXPECT_EQ(CellText(kxl::Get(big, std::to_string(kJSMaxArrayCells - 1).c_str())), "last");
}
