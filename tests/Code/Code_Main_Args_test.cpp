/*
 * Checks how builtin functions read their arguments: the QNGet getters, which take an argument
 * array and a zero-based index, and the ValueTo conversions, which take one cell. The fixture
 * installs a builtin entry named draw_thing, which supplies the name in the getters' error texts,
 * and its helper puts the value under test at index 1, reported as argument 2. Messages collect in
 * Errors(), so tests that expect some count them, and table tests clear the list between cases.
 * The number of arguments given sits in a global that two tests set themselves, with -1 meaning
 * unknown.
 */
#include "ValueTestSupport.h"
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes the whole 64-bit payload first. With the default of zero, a string or object cell has a
// null record, which several cases below rely on.
QNValue Cell(uint32_t kind, int64_t payload = 0) {
    QNValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}
// The payload of a bool cell is a double, so tests can build odd booleans such as 0.25 or NaN.
QNValue Bool(double d) {
    QNValue v = Cell(VALUE_BOOL);
    v.val = d;
    return v;
}
QNValue Int64(int64_t n) {
    return Cell(VALUE_INT64, n);
}
// With flags at zero the cell does not own its target, so made-up addresses such as 8 or 0x1234
// can be used.
QNValue Ptr(uintptr_t p) {
    QNValue v = Cell(VALUE_PTR);
    v.ptr = reinterpret_cast<void*>(p);
    return v;
}

// Gives tests a current builtin, a reusable argument array and ownership of the strings they
// create.
class ArgsTest : public ValueTest {
  protected:
    void SetUp() override {
        ValueTest::SetUp();
        std::strcpy(m_entry.name, "draw_thing");
        g_pCurrentBuiltin = &m_entry;
        // Taken before the test body runs, so TearDown can drop whatever scratch texts QNGetString
        // made in between.
        m_mark = QNScratch_Mark();
    }
    void TearDown() override {
        QNScratch_ReleaseTo(m_mark);
        for (QNValue& v : m_owned)
            QNValue_Free(&v);
        ValueTest::TearDown();
    }
    // Argument 2 of a call holds v (argument 1 is a plain number).
    const QNValue* Args(const QNValue& v) {
        // The array is shared by all calls: the next call overwrites it, so use the returned
        // pointer for one case at a time.
        m_args[0] = QNValue_MakeReal(0);
        m_args[1] = v;
        return m_args;
    }
    // The fixture keeps the string's cell in m_owned and frees it in TearDown, so a test uses the
    // returned cell without freeing it.
    QNValue S(const char* text) {
        m_owned.push_back(Str(text));
        return m_owned.back();
    }

  private:
    BuiltinFunctionEntry m_entry{};
    QNValue m_args[2];
    std::vector<QNValue> m_owned;
    int m_mark = 0;
};

} // namespace

TEST_F(ArgsTest, GettersReadEachKindTheyAccept) {
    // A plain number is true above 0.5, so 0.5 is false, 0.51 is true, and NaN and negative
    // integers are false. A bool cell is tested for being non-zero instead, which makes 0.25 and
    // NaN true.
    struct BoolCase {
        QNValue v;
        bool result;
    } bools[] = {{QNValue_MakeReal(0.5), false},
                 {QNValue_MakeReal(0.51), true},
                 {QNValue_MakeReal(NAN), false},
                 {QNValue_MakeInt32(0), false},
                 {QNValue_MakeInt32(2), true},
                 {Int64(-1), false},
                 {Bool(NAN), true},
                 {Bool(0.0), false},
                 {Bool(0.25), true}};
    for (const BoolCase& c : bools)
        EXPECT_EQ(QNGetBool(Args(c.v), 1), c.result) << TextOf(c.v);

    // Reals lose their fraction toward zero, then signed results clamp while unsigned ones keep
    // the low 32 bits: 3.9e10 clamps to INT32_MAX, but unsigned gives 39000000000 - 9 * 4294967296
    // = 345294336. Reals beyond the 64-bit range give unsigned 0. An int64 cell is cut to its low
    // 32 bits rather than clamped, so 0x100000005 reads as 5. Texts follow the rules for reals.
    struct IntCase {
        QNValue v;
        int64_t i32, u32, i64;
    } ints[] = {
        {QNValue_MakeReal(-2.9), -2, 4294967294, -2},
        {QNValue_MakeReal(3.9e10), INT32_MAX, 345294336, 39000000000},
        {QNValue_MakeReal(-1), -1, 4294967295, -1},
        {QNValue_MakeReal(4294967296.0), INT32_MAX, 0, 4294967296},
        {QNValue_MakeReal(1e20), INT32_MAX, 0, INT64_MAX}, // signed integers are held to the nearest end
        {QNValue_MakeReal(-1e20), INT32_MIN, 0, INT64_MIN},
        {QNValue_MakeReal(NAN), 0, 0, 0},
        {QNValue_MakeReal(-kInf), INT32_MIN, 0, INT64_MIN},
        {QNValue_MakeReal(kInf), INT32_MAX, 0, INT64_MAX},
        {Bool(1.0), 1, 1, 1},
        {QNValue_MakeInt32(-7), -7, 4294967289, -7},
        {Int64(0x100000005), 5, 5, 0x100000005},
        {S("12.7"), 12, 12, 12},
        {S("abc"), 0, 0, 0},
        {S(" -3.5"), -3, 4294967293, -3},
        {S("Infinity"), INT32_MAX, 0, INT64_MAX},
        {Cell(VALUE_STRING), 0, 0, 0},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(QNGetInt32(Args(c.v), 1), c.i32) << TextOf(c.v);
        // The expected value is kept in 64 bits beside the signed ones, so it is narrowed here to
        // compare as the getter's own type.
        EXPECT_EQ(QNGetUint32(Args(c.v), 1), (uint32_t)c.u32) << TextOf(c.v);
        EXPECT_EQ(QNGetInt64(Args(c.v), 1), c.i64) << TextOf(c.v);
    }

    // NaN reads as 0 while infinities pass through. 1e39 fits a double but exceeds the float
    // range, so QNGetFloat gives infinity. 2^53 + 1 has no exact double and rounds to
    // 9007199254740992.
    struct RealCase {
        QNValue v;
        double real;
        float flt;
    } reals[] = {
        {QNValue_MakeReal(2.5), 2.5, 2.5f},
        {QNValue_MakeReal(kInf), kInf, std::numeric_limits<float>::infinity()},
        {QNValue_MakeReal(-kInf), -kInf, -std::numeric_limits<float>::infinity()},
        {QNValue_MakeReal(NAN), 0.0, 0.0f},
        {QNValue_MakeReal(0.1), 0.1, 0.1f},
        {QNValue_MakeReal(1e39), 1e39, std::numeric_limits<float>::infinity()},
        {QNValue_MakeReal(-1e39), -1e39, -std::numeric_limits<float>::infinity()},
        {QNValue_MakeInt32(-3), -3.0, -3.0f},
        {Int64((int64_t(1) << 53) + 1), 9007199254740992.0, 9007199254740992.0f},
        {Bool(1.0), 1.0, 1.0f},
    };
    for (const RealCase& c : reals) {
        EXPECT_EQ(QNGetReal(Args(c.v), 1), c.real) << TextOf(c.v);
        EXPECT_EQ(QNGetFloat(Args(c.v), 1), c.flt) << TextOf(c.v);
    }
    EXPECT_EQ(QNGetReal(Args(S("Infinity")), 1), kInf) << "converted texts keep infinities";
    // Leading spaces are skipped and the text after the number is ignored. QNGetReal accepts
    // strings, whereas QNGetFloat refuses them, as the misuse test shows.
    EXPECT_EQ(QNGetReal(Args(S("  6.25xyz")), 1), 6.25);

    // Integers pass through 32 bits and are then sign-extended: the low half of 0x1FFFFFFFF is
    // 0xFFFFFFFF, hence -1. NaN gives INT32_MIN here, not the 0 that QNGetInt32 returns. Pointer
    // cells keep their full address.
    struct PtrCase {
        QNValue v;
        intptr_t result;
    } ptrs[] = {{QNValue_MakeReal(3.9), 3},
                {QNValue_MakeReal(NAN), INT32_MIN},
                {QNValue_MakeInt32(-2), -2},
                {Int64(0x1FFFFFFFF), -1},
                {Ptr(0x12345678), 0x12345678}};
    for (const PtrCase& c : ptrs)
        EXPECT_EQ(QNGetPtrOrInt(Args(c.v), 1), c.result) << TextOf(c.v);
    // The streamed part is evaluated only when the check fails, so Errors()[0] is not read from an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(ArgsTest, GettersNameTheBuiltinArgumentAndKindOnMisuse) {
    // The getters return different types, so a case names its getter by text and the loop picks
    // the call. Most messages end in a tag that belongs to the getter; those of PtrOrInt and Int64
    // have none.
    struct Case {
        const char* getter;
        QNValue v;
        const char* text;
    } cases[] = {
        {"PtrOrInt", Bool(1.0), "draw_thing argument 2 incorrect type (bool) expecting a Number or Pointer"},
        {"PtrOrInt", S("1"), "draw_thing argument 2 incorrect type (string) expecting a Number or Pointer"},
        {"Bool", S("1"), "draw_thing argument 2 incorrect type (string) expecting a Number (QNGB)"},
        {"Bool", Ptr(8), "draw_thing argument 2 incorrect type (ptr) expecting a Number (QNGB)"},
        {"Int32", QNValue_MakeUndefined(),
         "draw_thing argument 2 incorrect type (undefined) expecting a Number (QNGI32)"},
        {"Int32", QNValue_MakeUnset(),
         "draw_thing argument 2 incorrect type (unknown) expecting a Number (QNGI32)"},
        {"Uint32", Cell(VALUE_ARRAY),
         "draw_thing argument 2 incorrect type (array) expecting a Number (QNGU32)"},
        {"Int64", Ptr(8), "draw_thing argument 2 incorrect type (ptr) expecting a Number"},
        {"Real", Cell(VALUE_NULL), "draw_thing argument 2 incorrect type (null) expecting a Number (QNGR)"},
        {"Float", S("2"), "draw_thing argument 2 incorrect type (string) expecting a Number (QNGF)"},
        {"String", QNValue_MakeUndefined(),
         "draw_thing argument 2 incorrect type (undefined) expecting a String (QNGS)"},
        {"String", Ptr(8), "draw_thing argument 2 incorrect type (ptr) expecting a String (QNGS)"},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty list, so the count below belongs to this one call.
        Errors().clear();
        const QNValue* args = Args(c.v);
        std::string g = c.getter;
        if (g == "PtrOrInt") {
            // Failure gives -1 here, not 0 as in the other number getters. A caller can't tell it
            // from a real -1, which makes the error message the only sign.
            EXPECT_EQ(QNGetPtrOrInt(args, 1), -1);
        }
        if (g == "Bool") {
            EXPECT_FALSE(QNGetBool(args, 1));
        }
        if (g == "Int32") {
            EXPECT_EQ(QNGetInt32(args, 1), 0);
        }
        if (g == "Uint32") {
            EXPECT_EQ(QNGetUint32(args, 1), 0u);
        }
        if (g == "Int64") {
            EXPECT_EQ(QNGetInt64(args, 1), 0);
        }
        if (g == "Real") {
            EXPECT_EQ(QNGetReal(args, 1), 0.0);
        }
        if (g == "Float") {
            EXPECT_EQ(QNGetFloat(args, 1), 0.0f);
        }
        if (g == "String") {
            EXPECT_EQ(QNGetString(args, 1), nullptr);
        }
        // Stops before Errors()[0] is read from an empty list. It also catches a getter name that
        // matches no branch above, since then no call would report an error.
        ASSERT_EQ(Errors().size(), 1u) << c.getter;
        EXPECT_EQ(Errors()[0], c.text);
    }
}

TEST_F(ArgsTest, GettersRefuseArgumentsTheBuiltinWasNotGiven) {
    QNValue args[1] = {QNValue_MakeReal(4)};
    // The getters compare the index with this count before they read a cell.
    g_CurrentBuiltinArgCount = 1;
    EXPECT_EQ(QNGetReal(args, 0), 4.0);
    // Index 1 lies past the end of the one-element array, so the refusal has to come before the
    // cell is touched.
    EXPECT_EQ(QNGetReal(args, 1), 0.0);
    EXPECT_EQ(QNGetString(args, 3), nullptr);
    // Index 0 is within the count, but there is no array at all; this too is reported as a missing
    // argument.
    EXPECT_EQ(QNGetPtrOrInt(nullptr, 0), -1);
    ASSERT_EQ(Errors().size(), 3u);
    // Messages count arguments from 1, so indices 1, 3 and 0 appear as 2, 4 and 1, in the order of
    // the calls.
    EXPECT_EQ(Errors()[0], "draw_thing argument 2 is missing");
    EXPECT_EQ(Errors()[1], "draw_thing argument 4 is missing");
    EXPECT_EQ(Errors()[2], "draw_thing argument 1 is missing");
}

// The getters builtins call most take a plain number in line: what they give must be what the getters of any kind
// give, at every edge of the conversions, and an argument the builtin was not given is still refused.
TEST_F(ArgsTest, InlineGettersReadPlainNumbersAsTheGettersOfAnyKind) {
    const int saved = g_CurrentBuiltinArgCount;
    // The values sit on both sides of each limit. 2147483647.99 still truncates to INT32_MAX while
    // 2147483648.0 no longer fits, and 9.2e18 and 9.3e18 lie on either side of 2^63. 5e-324 is the
    // smallest positive double.
    const double numbers[] = {0.0, -0.0, 0.5, 0.51, -0.99, 1.5, -1.5, 2147483647.0, 2147483647.99, 2147483648.0,
                              -2147483648.0, -2147483648.99, -2147483649.0, 4294967295.5, 4294967296.0, -4294967297.0,
                              9.2e18, 9.3e18, -9.3e18, 1e300, 5e-324, kInf, -kInf, NAN, -NAN};
    // Index 1 must be readable both when the count is unknown (-1) and when it is exactly 2.
    for (int count : {-1, 2}) {
        g_CurrentBuiltinArgCount = count;
        for (double d : numbers) {
            const QNValue* a = Args(QNValue_MakeReal(d));
            EXPECT_EQ(QNGetInt32(a, 1), QNGetInt32OfAnyKind(a, 1)) << d;
            EXPECT_EQ(QNGetUint32(a, 1), QNGetUint32OfAnyKind(a, 1)) << d;
            EXPECT_EQ(QNGetBool(a, 1), QNGetBoolOfAnyKind(a, 1)) << d;
            const double inLine = QNGetReal(a, 1), any = QNGetRealOfAnyKind(a, 1);
            // Compares bytes because == treats -0.0 and 0.0 as equal and would hide a lost sign.
            EXPECT_EQ(std::memcmp(&inLine, &any, sizeof inLine), 0) << d; // -0.0 stays -0.0
        }
    }
    EXPECT_TRUE(Errors().empty());

    // The array really holds a second cell, so a getter that skipped the count check would return
    // 7 instead of 0.
    QNValue given[2] = {QNValue_MakeReal(3), QNValue_MakeReal(7)};
    g_CurrentBuiltinArgCount = 1;
    EXPECT_EQ(QNGetInt32(given, 0), 3);
    EXPECT_EQ(QNGetInt32(given, 1), 0);
    EXPECT_EQ(QNGetUint32(given, 1), 0u);
    EXPECT_FALSE(QNGetBool(given, 1));
    // A negative index is refused as well; -1 is reported as argument 0.
    EXPECT_EQ(QNGetReal(given, -1), 0.0);
    EXPECT_EQ(QNGetInt32(nullptr, 0), 0);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"draw_thing argument 2 is missing", "draw_thing argument 2 is missing",
                                                 "draw_thing argument 2 is missing", "draw_thing argument 0 is missing",
                                                 "draw_thing argument 1 is missing"}));
    g_CurrentBuiltinArgCount = -1; // not known: every index is read
    EXPECT_EQ(QNGetInt32(given, 1), 7);
    EXPECT_EQ(Errors().size(), 5u);
    // The checks above are EXPECT ones, which don't leave the test on failure, so the old count is
    // put back in that case too.
    g_CurrentBuiltinArgCount = saved;
}

TEST_F(ArgsTest, GetStringGivesTheTextOrATextForm) {
    QNValue s = S("own");
    // Compares the pointers, not the characters: a string's text is handed out without a copy and
    // so lives no longer than its record.
    EXPECT_EQ(QNGetString(Args(s), 1), s.str->m_pText) << "a string argument gives its own text";
    EXPECT_EQ(QNGetString(Args(Cell(VALUE_STRING)), 1), nullptr);
    struct Case {
        QNValue v;
        const char* text;
    } cases[] = {{QNValue_MakeReal(3), "3"},
                 {QNValue_MakeReal(2.5), "2.50"},
                 {Bool(1.0), "1"},
                 {QNValue_MakeInt32(-4), "-4"},
                 {Int64(1), "1"},
                 {Cell(VALUE_OBJECT), "null"}};
    // Taken after the two calls above, so just the six table cases are counted.
    int mark = QNScratch_Mark();
    for (const Case& c : cases)
        EXPECT_STREQ(QNGetString(Args(c.v), 1), c.text);
    // Each of the six conversions leaves one scratch text, so the mark rises by six; releasing to
    // the old mark drops them together.
    EXPECT_EQ(QNScratch_Mark(), mark + 6);
    QNScratch_ReleaseTo(mark);
    EXPECT_EQ(QNScratch_Mark(), mark);

    g_ValueObjectHooks.toString = [](QNObjectBase*, QNValue* r) { QNValue_MakeString(r, "an object"); };
    alignas(16) static char fake[16];
    QNValue obj = Cell(VALUE_OBJECT);
    // The hook ignores its object argument, so a plain aligned buffer is enough for a non-null
    // object pointer. The null object in the table gave "null" instead.
    obj.obj = reinterpret_cast<QNObjectBase*>(fake);
    EXPECT_STREQ(QNGetString(Args(obj), 1), "an object");
}

TEST_F(ArgsTest, ConversionsReadEveryKind) {
    // Sets the highest bit of a pointer, bit 63 on a 64-bit platform, which makes the address
    // negative when read as signed.
    QNValue topBit = Ptr(uintptr_t(1) << (8 * sizeof(void*) - 1));
    // These conversions differ from the getters: NaN and 5e9 give INT32_MIN as int32, not 0 or
    // INT32_MAX. For the pointer column texts are read as hexadecimal, so " 42abc" is 42 as an
    // integer but 0x42abc as a pointer, and "ff" is 0 and 255.
    struct Case {
        QNValue v;
        double real;
        int32_t i32;
        int64_t i64;
        intptr_t ptr;
        bool b;
    } cases[] = {
        {QNValue_MakeReal(0.5), 0.5, 0, 0, 0, false},
        {QNValue_MakeReal(-2.75), -2.75, -2, -2, -2, false},
        {QNValue_MakeReal(NAN), NAN, INT32_MIN, INT64_MIN, (intptr_t)INT64_MIN, false},
        {QNValue_MakeReal(5e9), 5e9, INT32_MIN, 5000000000, 5000000000, true},
        {Bool(1.0), 1.0, 1, 1, 1, true},
        {S(" 42abc"), 42, 42, 42, 0x42abc, true},
        {S("ff"), 0, 0, 0, 255, false},
        {S("0.75"), 0.75, 0, 0, 0, true},
        {S("99999999999"), 99999999999.0, INT32_MAX, 99999999999, 0x99999999999, true},
        {S(""), 0, 0, 0, 0, false},
        {Cell(VALUE_STRING), 0, 0, 0, 0, false},
        {QNValue_MakeUndefined(), 0, 0, 0, 0, false},
        {QNValue_MakeInt32(-9), -9, -9, -9, -9, false},
        {Int64(0x100000003), 4294967299.0, 3, 0x100000003, (intptr_t)0x100000003, true},
    };
    for (Case& c : cases) {
        std::string what = QNValueKind(&c.v) + std::string(" ") + TextOf(c.v);
        // NaN is unequal to itself, so it needs its own check.
        if (std::isnan(c.real))
            EXPECT_TRUE(std::isnan(ValueToReal(&c.v))) << what;
        else
            EXPECT_EQ(ValueToReal(&c.v), c.real) << what;
        EXPECT_EQ(ValueToInt32(&c.v), c.i32) << what;
        EXPECT_EQ(ValueToInt64(&c.v), c.i64) << what;
        EXPECT_EQ(ValueToPointer(&c.v), c.ptr) << what;
        EXPECT_EQ(ValueToBool(&c.v), c.b) << what;
    }
    EXPECT_LT(ValueToInt64(&topBit), 0);
    // Truth means a positive value here, so an address with the top bit set counts as false.
    EXPECT_FALSE(ValueToBool(&topBit));
    // A pointer cell converts to integer, pointer and bool. Conversion to real is refused, which
    // the error test covers.
    QNValue p = Ptr(0x1234);
    EXPECT_EQ(ValueToInt32(&p), 0x1234);
    EXPECT_TRUE(ValueToBool(&p));
    EXPECT_EQ(ValueToPointer(&p), 0x1234);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(ArgsTest, ConversionErrorsNameTheTargetAndKind) {
    // The number in a message is the cell's kind, for example 6 for an object. A null text means
    // that conversion is not tried for this kind: Ptr(5) would convert to 5, not to the 0 that
    // check expects.
    struct Case {
        QNValue v;
        const char *real, *i32, *i64, *ptr, *b;
    } cases[] = {
        {QNValue_MakeUnset(), "REAL argument is unset", "I32 argument is unset", "I64 argument is unset",
         "PTR argument is unset", "bool argument is unset"},
        {Cell(VALUE_OBJECT), "REAL argument incorrect type 6", "I32 argument incorrect type 6",
         "I64 argument incorrect type 6", nullptr, "bool argument incorrect type 6"},
        {Ptr(5), "REAL argument incorrect type 3", nullptr, nullptr, nullptr, nullptr},
        {Cell(VALUE_NULL), "REAL argument incorrect type 12", "I32 argument incorrect type 12",
         "I64 argument incorrect type 12", "PTR argument incorrect type 12",
         "bool argument incorrect type 12"},
        {Cell(VALUE_VEC3), "REAL argument incorrect type 4", "I32 argument incorrect type 4",
         "I64 argument incorrect type 4", "PTR argument incorrect type 4", "bool argument incorrect type 4"},
        {Cell(VALUE_ITERATOR), "REAL argument incorrect type 14", "I32 argument incorrect type 14",
         "I64 argument incorrect type 14", "PTR argument incorrect type 14",
         "bool argument incorrect type 14"},
    };
    for (Case& c : cases) {
        // Generic because the conversions return different types. Clearing first lets up to five
        // conversions of one cell be judged separately.
        auto check = [&](const char* expected, auto convert) {
            Errors().clear();
            EXPECT_EQ(convert(), 0) << (expected ? expected : "accepted");
            if (!expected) {
                EXPECT_TRUE(Errors().empty());
                return;
            }
            // A failed ASSERT returns from the lambda alone, so the remaining conversions of this
            // case are still checked.
            ASSERT_EQ(Errors().size(), 1u);
            EXPECT_EQ(Errors()[0], expected);
        };
        check(c.real, [&] { return ValueToReal(&c.v); });
        check(c.i32, [&] { return c.i32 ? ValueToInt32(&c.v) : 0; });
        check(c.i64, [&] { return c.i64 ? ValueToInt64(&c.v) : 0; });
        check(c.ptr, [&] { return c.ptr ? ValueToPointer(&c.v) : 0; });
        check(c.b, [&] { return c.b ? ValueToBool(&c.v) : false; });
    }
}

TEST_F(ArgsTest, ArraysConvertThroughTheirFirstElement) {
    // An empty array gains element 0 (the number 0).
    QNValue empty;
    MakeArray(&empty, {});
    EXPECT_EQ(ValueToReal(&empty), 0.0);
    // The text shows that the conversion really wrote to the array instead of just returning 0.
    EXPECT_EQ(TextOf(empty), "{ { 0 },  }");

    // Nested arrays repeat the rule; a shared array is copied before the conversion writes anything.
    QNValue inner, outer, shared = QNValue_MakeUndefined();
    MakeArray(&inner, {{6.5, 1}});
    MakeArray(&outer, {});
    QNValue_SetWithIndex(&outer, &inner, 0);
    // Follows outer[0] to inner, then inner[0] to 6.5, which truncates to 6.
    EXPECT_EQ(ValueToInt32(&outer), 6);
    EXPECT_TRUE(ValueToBool(&outer));
    QNValue_Copy(&shared, &empty); // shared is not the owner
    QNArray* before = empty.arr;
    EXPECT_EQ(ValueToInt64(&shared), 0);
    // The conversion gave shared its own rows even though element 0 already existed. The first
    // record is thereby back to the single reference held by empty.
    EXPECT_NE(shared.arr, before);
    EXPECT_EQ(empty.arr->m_refCount, 1);

    // An array that holds itself first converts to 0 instead of copying without end.
    QNValue self;
    MakeArray(&self, {});
    QNValue_SetWithIndex(&self, &self, 0);
    EXPECT_EQ(ValueToReal(&self), 0.0);
    EXPECT_EQ(ValueToPointer(&self), 0);
    QNValue zero = QNValue_MakeReal(0);
    // Overwrites the self-reference. Otherwise the array would keep its own record counted and
    // freeing self could not release it.
    QNValue_SetWithIndex(&self, &zero, 0);
    for (QNValue* v : {&empty, &inner, &outer, &shared, &self})
        QNValue_Free(v);
    EXPECT_TRUE(Errors().empty());
}
