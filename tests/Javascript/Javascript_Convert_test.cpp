// Conversions of script values: ToNumber's text grammar, the integer conversions, number to text (shortest
// round trip, layout, radix), ToString and ToBoolean, typeof, and the ==, === and < tables.
#include "JavascriptTestSupport.h"
#include "Javascript/Javascript_Compiled.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

namespace {
double ToNumber(const Cell& v) {
    Cell out;
    EXPECT_EQ(JS_ToNumber(&out.v, v.v), JS_DONE);
    EXPECT_EQ(out.Kind(), (uint32_t)VALUE_REAL);
    return out.v.val;
}
std::string ToText(const Cell& v) {
    Cell out;
    EXPECT_EQ(JS_ToString(&out.v, v.v), JS_DONE);
    return out.Text();
}
bool Same(double a, double b) { return std::isnan(a) ? std::isnan(b) : (a == b && std::signbit(a) == std::signbit(b)); }
const double NaN = std::nan("");
const double Inf = HUGE_VAL;

// The variable the valueOf of OverwritingObject() overwrites.
kxl::Value* g_overwrittenVariable = nullptr;
// An object whose valueOf answers 12 after overwriting g_overwrittenVariable with a number.
kxl::Value OverwritingObject() {
    QNObjectBase* o = JS_NewPlainObject();
    o->AddObject("valueOf", JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        *g_overwrittenVariable = kxl::Value(5);
        QNValue_SetReal(&out, 12);
    }, 0, false), C | W);
    return kxl::Value(JS_ObjectValue(o));
}
} // namespace

class JSConvert : public JSTest {};

TEST_F(JSConvert, TextToNumberFollowsTheGrammar) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0},         {"  ", 0},          {" 12 ", 12},         {"12px", NaN},        {"1e", NaN},
        {"+", NaN},      {"-", NaN},         {".", NaN},           {"+ 5", NaN},         {".5", 0.5},
        {"5.", 5},       {"1d2", 100},       {"1D-2", 0.01},       {"1e999", Inf},       {"-1e999", -Inf},
        {"-0", -0.0},    {"0x1A", 26},       {"0X1a", 26},         {"0x", NaN},          {"0xg", NaN},
        {"0xFFFFFFFF", -1}, {"0x7FFFFFFF", 2147483647}, {"0x100000000", 0}, {"-0x10", NaN}, {"Infinity", Inf},
        {"+Infinity", Inf}, {"-Infinity", -Inf}, {"Infinityx", NaN}, {"infinity", NaN},  {"\t\n 3.25 \r", 3.25},
        {"1e-400", 0},   {"4.9e-324", 4.9e-324}, {"0.1", 0.1},     {"\xC2\xA0" "7" "\xE2\x80\xA8", 7},
        {"12 3", NaN},   {"1.5e+3", 1500},   {"00012", 12},        {"abc", NaN},
    };
    for (const Case& c : cases) EXPECT_PRED2(Same, ToNumber(Cell(c.text)), c.expected) << "'" << c.text << "'";
}

TEST_F(JSConvert, ToNumberOfOtherKinds) {
    EXPECT_EQ(ToNumber(Null()), 0);
    EXPECT_EQ(ToNumber(Bool(true)), 1);
    EXPECT_EQ(ToNumber(Int32(7)), 7);
    EXPECT_EQ(ToNumber(Int64(1ll << 40)), 1099511627776.0);
    // Undefined reads the global NaN cell: NaN once the runtime is set up, 0 in a game without it.
    EXPECT_TRUE(std::isnan(ToNumber(Undefined())));
    JS_ResetRuntime();
    EXPECT_EQ(ToNumber(Undefined()), 0);
    JS_InitPrototypes();
    // An object converts through valueOf, then toString: a plain object reads its "[object Object]" text (NaN);
    // one without either method gives nothing usable.
    QNObjectBase* o = JS_NewPlainObject();
    EXPECT_TRUE(std::isnan(ToNumber(Obj(o))));
    o->prototype = nullptr;
    Cell out;
    EXPECT_EQ(JS_ToNumber(&out.v, Obj(o).v), JS_NO_RESULT);
}

TEST_F(JSConvert, IntegerConversions) {
    auto int32 = [](double d) {
        Cell out;
        JS_ToInt32(&out.v, Cell(d).v);
        return out.v.val;
    };
    auto uint32 = [](double d) {
        Cell out;
        JS_ToUint32(&out.v, Cell(d).v);
        return out.v.val;
    };
    struct Case {
        double in, i32, u32;
    } cases[] = {
        {4294967295.0, -1, 4294967295.0}, {2147483648.0, -2147483648.0, 2147483648.0},
        {-2147483648.0, -2147483648.0, 2147483648.0}, {-1.9, -1, 4294967295.0}, {NaN, 0, 0}, {Inf, 0, 0},
        {-Inf, 0, 0}, {-1, -1, 4294967295.0}, {4294967296.5, 0, 0}, {1e20, 0, 0}, {12884901893.0, 5, 5},
        {-0.0, 0, 0}, {9.3e18, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int32(c.in), c.i32) << c.in;
        EXPECT_EQ(uint32(c.in), c.u32) << c.in;
    }
    EXPECT_EQ(JS_ToInteger(Cell(-2.5).v), -2);
    EXPECT_EQ(JS_ToInteger(Cell(NaN).v), 0);
    EXPECT_EQ(JS_ToInteger(Cell(-Inf).v), -Inf);
    EXPECT_EQ(JS_ToInteger(Cell("7.9").v), 7);
    Cell u;
    JS_ToUint16(&u.v, Cell(65537).v);
    EXPECT_EQ(u.v.val, 1);
    JS_ToUint16(&u.v, Cell(-1).v);
    EXPECT_EQ(u.v.val, 65535);
}

TEST_F(JSConvert, NumberTextLayout) {
    struct Case {
        double d;
        const char* text;
    } cases[] = {
        {123.456, "123.456"}, {0.5, "0.5"}, {1e-6, "0.000001"}, {1e-7, "1e-7"}, {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"}, {123e-20, "1.23e-18"}, {-2.5e-10, "-2.5e-10"},
        {9007199254740992.0, "9007199254740992"}, {5e-7, "5e-7"}, {0.000005, "0.000005"},
        {1.7976931348623157e308, "1.7976931348623157e+308"}, {-0.0, "0"}, {NaN, "NaN"}, {Inf, "Infinity"},
        {-Inf, "-Infinity"}, {100, "100"}, {1.2345678901234567e36, "1234567890123456700000000000000000000"},
        {1.2345678901234567e37, "1.2345678901234568e+37"},
        {5e-324, "5e-324"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToText(Cell(c.d)), c.text) << c.d;
    EXPECT_EQ(ToText(Int32(-7)), "-7");
    // The layout refuses a buffer too small for the digits.
    char small[8];
    EXPECT_EQ(JS_NumberDigitsToText(small, sizeof small, "123", 1, false), nullptr);
    char exact[9];
    ASSERT_NE(JS_NumberDigitsToText(exact, sizeof exact, "123", 1, false), nullptr);
    EXPECT_STREQ(exact, "1.23");
}

TEST_F(JSConvert, ShortestTextReadsBackAsTheSameReal) {
    std::mt19937_64 rng(20261212);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        std::string text = ToText(Cell(d));
        double back = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << text;
        ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
        ASSERT_EQ(back, d) << text;
        // Exactly the digits of the shortest form.
        char shortest[64];
        auto sr = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(d), std::chars_format::scientific);
        std::string want, got;
        for (char* p = shortest; p < sr.ptr && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') want += *p;
        for (char c : text) {
            if (c == 'e') break;
            if (c >= '0' && c <= '9') got += c;
        }
        auto trim = [](std::string s) {
            s.erase(0, std::min(s.find_first_not_of('0'), s.size()));
            while (!s.empty() && s.back() == '0') s.pop_back();
            return s;
        };
        ASSERT_EQ(trim(got), trim(want)) << text;
    }
}

TEST_F(JSConvert, RadixText) {
    char out[1280];
    JS_IntegerToRadixText(255, 2, out, sizeof out);
    EXPECT_STREQ(out, "11111111");
    JS_IntegerToRadixText(255, 16, out, sizeof out);
    EXPECT_STREQ(out, "ff");
    JS_IntegerToRadixText(35, 36, out, sizeof out);
    EXPECT_STREQ(out, "z");
    JS_IntegerToRadixText(0, 7, out, sizeof out);
    EXPECT_STREQ(out, "0");
    JS_FractionToRadixText(0.5, 1e-17, 2, out, sizeof out);
    EXPECT_STREQ(out, "1");
    JS_FractionToRadixText(0.5, 1e-17, 16, out, sizeof out);
    EXPECT_STREQ(out, "8");
    JS_NumberToRadixText(-255.5, 16, out, sizeof out);
    EXPECT_STREQ(out, "-ff.8");
    // 0.1 has the 55 binary digits its real carries, not an endless expansion.
    JS_NumberToRadixText(0.1, 2, out, sizeof out);
    EXPECT_STREQ(out, "0.0001100110011001100110011001100110011001100110011001101");
    // 0.5 in radix 3 repeats for ever: the digits stop at the real's precision and the text fits its buffer.
    JS_NumberToRadixText(0.5, 3, out, sizeof out);
    EXPECT_LT(std::strlen(out), 40u);
    EXPECT_EQ(std::string(out).substr(0, 12), "0.1111111111");
    char tiny[6];
    JS_NumberToRadixText(1.0 / 3, 2, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 5u);
    // The smallest subnormal in radix 2 needs more than a thousand digits: they stop at the buffer.
    JS_NumberToRadixText(5e-324, 2, out, sizeof out);
    EXPECT_LT(std::strlen(out), sizeof out);
}

TEST_F(JSConvert, ToStringAndToBoolean) {
    EXPECT_EQ(ToText(Undefined()), "undefined");
    EXPECT_EQ(ToText(Null()), "null");
    EXPECT_EQ(ToText(Bool(false)), "false");
    EXPECT_EQ(ToText(Cell("x")), "x");
    struct Case {
        Cell v;
        bool b;
    } cases[] = {{Cell("0"), true}, {Cell(""), false}, {Cell(NaN), false}, {Cell(-0.0), false}, {Cell(2), true},
                 {Null(), false},   {Undefined(), false}, {Int32(0), false}, {Int64(5), true}, {Bool(false), false}};
    for (const Case& c : cases) EXPECT_EQ(JS_ToBoolean(c.v.v), c.b) << ToText(c.v);
    // Any object is true, even a Boolean object holding false.
    Cell boxed;
    ASSERT_EQ(F_JS_ToObject(&boxed.v, Bool(false).v), JS_DONE);
    EXPECT_TRUE(JS_ToBoolean(boxed.v));
    EXPECT_STREQ(boxed.v.obj->className, "Boolean");
    // An engine-only kind is refused with its runtime error.
    Cell ptr(QNValue_MakeCleared(VALUE_PTR));
    EXPECT_FALSE(JS_ToBoolean(ptr.v));
    ASSERT_EQ(JSErrors().size(), 1u);
    EXPECT_EQ(JSErrors()[0], "unhandled type (3) for JS_ToBoolean");
    // An object whose toString gives another object and which has no valueOf has no text: 1, out left unset.
    QNObjectBase* o = JS_NewPlainObject();
    o->prototype = nullptr;
    o->AddObject("toString", JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        out = JS_ObjectValue(JS_NewPlainObject());
    }, 0, false), C | W);
    Cell text;
    EXPECT_EQ(JS_ToString(&text.v, Obj(o).v), JS_NO_RESULT);
    EXPECT_EQ(text.Kind(), (uint32_t)VALUE_UNSET);
    Cell zero;
    ASSERT_EQ(JS_ToString(&zero.v, Cell(-0.0).v), JS_DONE);
    EXPECT_EQ(zero.Text(), "0");
    ASSERT_EQ(JS_ToString(&zero.v, Int32(-7).v), JS_DONE);
    EXPECT_EQ(zero.Text(), "-7");
}

// With the object runtime off the prototypes are never made: an object inherits no toString or valueOf and has no
// primitive value under any hint, while one that has its own valueOf still converts.
TEST_F(JSConvert, WithoutTheRuntimeAnObjectInheritsNoConversion) {
    ScriptObjectRuntime_Reset();
    g_DefaultObjectSlotCount = 4;
    ASSERT_EQ(JS_Prototypes.object, nullptr);
    QNObjectBase* bare = JS_NewPlainObject();
    QNObjectBase* own = JS_NewPlainObject();
    own->AddObject("valueOf", JS_MakeBuiltinFunction([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        QNValue_SetReal(&out, 3);
    }, 0, false), C | W);
    for (int hint : {-1, 0, 1}) {
        SCOPED_TRACE(hint);
        Cell prim;
        EXPECT_EQ(F_JS_ToPrimitive(&prim.v, Obj(bare).v, hint), JS_NO_RESULT);
        Cell number;
        EXPECT_EQ(F_JS_ToPrimitive(&number.v, Obj(own).v, hint), JS_DONE);
        EXPECT_EQ(number.v.val, 3);
    }
    ScriptObjectRuntime_Start();
}

TEST_F(JSConvert, TypeOf) {
    CScriptRef* f = JS_MakeBuiltinFunction(JS_TypeOf, 1, false);
    struct Case {
        Cell v;
        const char* type;
    } cases[] = {{Cell(1), "number"},  {Int32(1), "number"},        {Int64(1), "number"},  {Cell("s"), "string"},
                 {Undefined(), "undefined"}, {Cell(QNValue_MakeUnset()), "undefined"}, {Null(), "object"},
                 {Bool(true), "boolean"}, {Obj(JS_NewPlainObject()), "object"}, {Obj(f), "function"},
                 {Cell(QNValue_MakeCleared(VALUE_VEC3)), "[[unknown]]"}};
    for (const Case& c : cases) EXPECT_EQ(CallJS(JS_TypeOf, {c.v}).Text(), c.type);
}

TEST_F(JSConvert, EqualityTables) {
    QNObjectBase* a = JS_NewPlainObject();
    QNObjectBase* b = JS_NewPlainObject();
    auto loose = [](const Cell& x, const Cell& y) {
        Cell r(0.5);
        EXPECT_EQ(JS_LooseEquals(&r.v, x.v, y.v), JS_DONE);
        return r.v.val == 1.0;
    };
    struct Case {
        Cell x, y;
        bool loose, strict;
    } cases[] = {
        {Null(), Undefined(), true, false},   {Undefined(), Null(), true, false}, {Null(), Cell(0), false, false},
        {Undefined(), Cell(0), false, false}, {Null(), Bool(false), false, false}, {Cell("1"), Cell(1), true, false},
        {Cell(" 1 "), Cell(1), true, false},  {Cell("0x10"), Cell(16), true, false}, {Bool(true), Cell(1), true, true},
        {Bool(true), Cell("1"), true, false}, {Cell(""), Cell(0), true, false},     {Cell("abc"), Cell(NaN), false, false},
        {Cell(NaN), Cell(NaN), false, false}, {Cell(0), Cell(-0.0), true, true},    {Obj(a), Obj(b), false, false},
        {Obj(a), Obj(a), true, true},         {Int32(5), Cell(5), true, true},      {Int32(5), Int64(5), true, true},
        {Undefined(), Bool(false), false, false}, {Cell("a"), Cell("a"), true, true}, {Obj(a), Null(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loose(c.x, c.y), c.loose) << ToText(c.x) << " == " << ToText(c.y);
        EXPECT_EQ(JS_StrictEquals(c.x.v, c.y.v), c.strict) << ToText(c.x) << " === " << ToText(c.y);
    }
}

TEST_F(JSConvert, RelationalTable) {
    auto less = [](const Cell& x, const Cell& y) {
        Cell r;
        EXPECT_EQ(JS_RelationalCompare(&r.v, x.v, y.v, true), JS_DONE);
        return r.Kind() == VALUE_UNDEFINED ? std::string("undefined") : (r.v.val == 1.0 ? "true" : "false");
    };
    struct Case {
        Cell x, y;
        const char* result;
    } cases[] = {
        {Cell("ab"), Cell("abc"), "true"},  {Cell("abc"), Cell("ab"), "false"}, {Cell(""), Cell("a"), "true"},
        {Cell("a"), Cell("a"), "false"},    {Cell("abd"), Cell("abe"), "true"}, {Cell("b"), Cell("abc"), "false"},
        {Cell("\xC3\xA9"), Cell("z"), "false"}, {Cell(1), Cell(NaN), "undefined"}, {Cell(NaN), Cell(1), "undefined"},
        {Cell(1), Cell(2), "true"},         {Cell(-Inf), Cell(-1e308), "true"}, {Cell(0), Cell(-0.0), "false"},
        {Int32(5), Cell(6), "true"},        {Cell("10"), Cell(9), "false"},     {Null(), Cell(1), "true"},
        {Undefined(), Cell(1), "undefined"}, {Cell(Inf), Cell(Inf), "false"},  {Bool(false), Bool(true), "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(less(c.x, c.y), c.result) << ToText(c.x) << " < " << ToText(c.y);
}

TEST_F(JSConvert, ParseFloatIsNaNIsFinite) {
    auto pf = [](std::vector<Cell> args) { return CallJS(JS_ParseFloat, args).v.val; };
    EXPECT_DOUBLE_EQ(pf({Cell("  3.14abc")}), 3.14);
    EXPECT_TRUE(std::isnan(pf({Cell("abc")})));
    EXPECT_TRUE(std::isnan(pf({Cell("1e999")})));
    EXPECT_TRUE(std::isnan(pf({})));
    EXPECT_TRUE(std::isnan(pf({Cell("Infinity")})));
    EXPECT_EQ(pf({Cell("\v5")}), 5);
    EXPECT_EQ(CallJS(JS_IsNaN, {Cell("abc")}).v.val, 1);
    EXPECT_EQ(CallJS(JS_IsNaN, {Cell("12")}).v.val, 0);
    EXPECT_EQ(CallJS(JS_IsFinite, {Cell("1e999")}).v.val, 0);
    EXPECT_EQ(CallJS(JS_IsFinite, {Null()}).v.val, 1);
    // A missing argument reads as undefined.
    EXPECT_EQ(CallJS(JS_IsNaN, {}).v.val, 1);
    EXPECT_EQ(CallJS(JS_IsFinite, {}).v.val, 0);
}

// A valueOf that overwrites the variable the other operand was read from (its text's last reference): the
// comparison goes on with the text it was given.
TEST_F(JSConvert, ComparisonsKeepTheOtherOperandWhileAnObjectConverts) {
    kxl::Value object = OverwritingObject();
    kxl::Value text("12");
    g_overwrittenVariable = &text;
    EXPECT_TRUE(kxl::LooseEquals(text, object));
    text = kxl::Value("12");
    EXPECT_TRUE(kxl::LooseEquals(object, text));
    // The operator the interpreter swaps (a > b as b < a) converts its right operand first.
    text = kxl::Value("11");
    Cell r;
    EXPECT_EQ(JS_RelationalCompare(&r.v, text.v, object.v, false), JS_DONE);
    EXPECT_EQ(r.v.val, 1);
    text = kxl::Value("13");
    EXPECT_EQ(JS_RelationalCompare(&r.v, object.v, text.v, false), JS_DONE);
    EXPECT_EQ(r.v.val, 1);
    g_overwrittenVariable = nullptr;
}

// Texts that are not well-formed UTF-8 (a sequence cut short by the end, an overlong spelling of "A") still compare:
// where the code points cannot decide, the bytes do, and no runtime error ends the game.
TEST_F(JSConvert, MalformedTextsCompareByTheirBytes) {
    struct Case {
        const char *x, *y;
        bool less;
    } cases[] = {
        {"\xC1\x81", "A", false}, {"A", "\xC1\x81", true},   {"\xE0\x80", "\xE0\x81", true},
        {"\xE0\x81", "\xE0\x80", false}, {"\xF0\x9F", "\xF0\x9E\x80", false}, {"a\xC3", "a\xC4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxl::Less(kxl::Value(c.x), kxl::Value(c.y)), c.less) << c.x << " < " << c.y;
    }
    EXPECT_TRUE(JSErrors().empty());
}
