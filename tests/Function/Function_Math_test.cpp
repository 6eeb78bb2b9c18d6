#include "../Support/DsTestUtil.h"
#include "Code/Code_Operators.h"
#include "Code/VM_Error.h"
#include "Function/Function_Math.h"
#include "Support/Support_Various.h"
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

std::vector<std::string> g_reports;

class MathBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = [] {
            InitFunctions_Math();
            return true;
        }();
        (void)registered;
        g_reports.clear();
        oldHook = Error_SetReportHook([](const char* t, bool) { g_reports.push_back(t); });
        oldReporter = VM_SetErrorReporter([](const char* t) { g_reports.push_back(t); });
    }
    void TearDown() override {
        Error_SetReportHook(oldHook);
        VM_SetErrorReporter(oldReporter);
        g_MathEpsilon = 1e-10;
    }
    TErrorReportHook oldHook;
    TVMErrorReporter oldReporter;
};

std::string Bytes(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

TEST_F(MathBuiltins, TextsAskedAboutPositionAfterPosition) {
    // The builtins keep the character starts of the last long texts asked about with their records. One long text
    // asked at every position gives each of its characters; long texts made and freed one after another (a new
    // record may take a freed one's place) are each measured afresh.
    const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "z"};
    std::string text;
    std::vector<std::string> chars;
    for (int i = 0; i < 3000; i++) {
        chars.push_back(pieces[i * 7 % 4]);
        text += chars.back();
    }
    V t(text.c_str());
    EXPECT_EQ(Call("string_length", {t}).num(), 3000);
    for (int i = 1; i <= 3000; i++) {
        ASSERT_EQ(Call("string_char_at", {t, V(i)}).str(), chars[i - 1]) << i;
        if (i % 97 == 0) {
            EXPECT_EQ(Call("string_copy", {t, V(i), V(3)}).str(), chars[i - 1] + chars[i] + chars[i + 1]) << i;
            EXPECT_EQ(Call("string_ord_at", {V("x"), V(1)}).num(), 120);
        }
    }
    EXPECT_EQ(Call("string_char_at", {t, V(3001)}).str(), "");
    for (int k = 0; k < 200; k++) {
        std::string s = std::string(k % 2 ? "ab\xC3\xA9" : "\xE2\x82\xAC" "cd") + std::string(300 + k % 3, 'x');
        V fresh(s.c_str());
        EXPECT_EQ(Call("string_char_at", {fresh, V(3)}).str(), k % 2 ? "\xC3\xA9" : "d") << k;
        EXPECT_EQ(Call("string_length", {fresh}).num(), 303 + k % 3) << k;
        // Other long texts asked about meanwhile take the other places.
        if (k % 7 == 0) EXPECT_EQ(Call("string_char_at", {t, V(k + 1)}).str(), chars[k]) << k;
    }
    // A number converted to a text is measured as its text.
    EXPECT_EQ(Call("string_char_at", {V(12345), V(2)}).str(), "2");
    EXPECT_EQ(Call("string_length", {V(12345)}).num(), 5);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MathBuiltins, StringBuiltinsOnUtf8) {
    const char* e = "\xC3\xA9"; // é
    struct Case {
        const char* name;
        std::vector<V> args;
        std::string expected;
    } texts[] = {
        {"string_char_at", {V("abc"), V(0)}, "a"},
        {"string_char_at", {V("abc"), V(1)}, "a"},
        {"string_char_at", {V("abc"), V(4)}, ""},
        {"string_char_at", {V("x\xC3\xA9z"), V(2)}, e},
        {"string_delete", {V("abc"), V(0), V(1)}, "abc"},
        {"string_delete", {V("abc"), V(2), V(99)}, "a"},
        {"string_delete", {V("\xC3\xA9\xC3\xA9x"), V(2), V(1)}, "\xC3\xA9x"},
        {"string_insert", {V("X"), V("abc"), V(0)}, "Xabc"},
        {"string_insert", {V("X"), V("abc"), V(9)}, "abcX"},
        {"string_insert", {V("X"), V("\xC3\xA9\xC3\xA9"), V(2)}, "\xC3\xA9X\xC3\xA9"},
        {"string_copy", {V("abcdef"), V(0), V(2)}, "ab"},
        {"string_copy", {V("abc"), V(5), V(2)}, ""},
        {"string_copy", {V("a\xC3\xA9z"), V(2), V(2)}, "\xC3\xA9z"},
        {"string_replace_all", {V("aaa"), V("a"), V("aa")}, "aaaaaa"},
        {"string_replace", {V("abab"), V("b"), V("c")}, "acab"},
        {"string_replace_all", {V("abc"), V(""), V("x")}, "abc"},
        {"string_upper", {V("ab1\xC3\xA9")}, "AB1\xC3\x89"},
        {"string_lower", {V("\xC3\x89Z")}, "\xC3\xA9z"},
        {"string_letters", {V("a1-B\xC3\xA9")}, "aB"},
        {"string_digits", {V("a1-B2")}, "12"},
        {"string_lettersdigits", {V("a1-B2")}, "a1B2"},
        {"string_repeat", {V("ab"), V(3)}, "ababab"},
        {"string_repeat", {V("ab"), V(-1)}, ""},
        {"string_hash_to_newline", {V("a#b\\#c")}, "a\r\nb\\#c"},
        {"string_format", {V(5), V(3), V(0)}, "  5"},
        {"string_format", {V(3.14159), V(4), V(2)}, "  3.14"},
        {"string_format", {V("x"), V(3), V(0)}, "x"},
        {"chr", {V(233)}, e},
        {"chr", {V(0x1F600)}, "\xEF\x98\x80"},
        {"chr", {V(-5)}, "{"},
        {"chr", {V(0)}, ""},
        {"ansi_char", {V(233)}, "\xE9"},
        {"string", {V(1)}, "1"},
        {"string", {V(1.5)}, "1.50"},
        {"string", {V(-0.0)}, "0"},
        {"string", {V(-502)}, "-502"},
        {"string", {V(9007199254740992.0)}, "9007199254740992"},
        {"string", {V(-9223372036854775808.0)}, "-9223372036854775808"},
        {"string", {V(1e19)}, "10000000000000000000.00"},
        {"string", {V(-0.25)}, "-0.25"},
        {"string", {V::Bool(true)}, "1"},
        {"string", {V::Undef()}, "undefined"},
        {"string_set_byte_at", {V("abc"), V(2), V(0x41)}, "aAc"},
        // Positions and counts past the integer range are held to its nearest end; NaN is 0.
        {"string_char_at", {V("abc"), V(INFINITY)}, ""},
        {"string_char_at", {V("abc"), V(NAN)}, "a"},
        {"string_copy", {V("hello"), V(2), V(1e300)}, "ello"},
        {"string_copy", {V("hello"), V(-INFINITY), V(2147483648.0)}, "hello"},
        {"string_copy", {V("hello"), V(1e20), V(2)}, ""},
        {"string_insert", {V("x"), V("hello"), V(INFINITY)}, "hellox"},
        {"string_insert", {V("x"), V("hello"), V(-1e300)}, "xhello"},
        {"string_delete", {V("hello"), V(2), V(INFINITY)}, "h"},
        {"string_repeat", {V("ab"), V(NAN)}, ""},
    };
    for (auto& c : texts) {
        V r = Call(c.name, c.args);
        EXPECT_EQ(r.kind(), (uint32_t)VALUE_STRING) << c.name;
        EXPECT_EQ(Bytes(r.str()), Bytes(c.expected)) << c.name << " " << c.args[0].str();
    }
    struct Num {
        const char* name;
        std::vector<V> args;
        double expected;
    } numbers[] = {
        {"string_length", {V(e)}, 1},
        {"string_byte_length", {V(e)}, 2},
        {"string_ord_at", {V("abc"), V(9)}, -1},
        {"string_ord_at", {V("a\xC3\xA9"), V(2)}, 233},
        {"ord", {V("")}, 0},
        {"ord", {V(e)}, 233},
        {"string_byte_at", {V("\xE9"), V(1)}, -23},
        {"string_byte_at", {V("abc"), V(0)}, 97},
        {"string_byte_at", {V("abc"), V(10)}, 99},
        {"string_count", {V("aa"), V("aaaa")}, 3},
        {"string_count", {V(""), V("aaaa")}, 0},
        {"string_pos", {V(""), V("abc")}, 0},
        {"string_pos", {V("\xC3\xA9"), V("a\xC3\xA9")}, 2},
        {"string_pos", {V("z"), V("abc")}, 0},
        {"string_ord_at", {V("abc"), V(INFINITY)}, -1},
        {"string_byte_at", {V("abc"), V(1e300)}, 99},
    };
    for (auto& c : numbers) EXPECT_EQ(Call(c.name, c.args).num(), c.expected) << c.name;
    EXPECT_TRUE(g_reports.empty());
    // A missing argument is an error, never a read past the arguments given.
    EXPECT_TRUE(Call("string_byte_at", {V("\xE9")}).isUndef());
    EXPECT_EQ(g_reports, std::vector<std::string>{"string_byte_at() - wrong number of arguments"});
    g_reports.clear();
    EXPECT_EQ(Call("string_set_byte_at", {V("abc"), V(4), V(1)}).str(), "abc");
    EXPECT_EQ(g_reports, std::vector<std::string>{"string_set_byte_at : index beyond end of string"});
}

// string_hash_to_newline takes any value as text: a string as it is, anything else by its text form.
TEST_F(MathBuiltins, HashToNewlineTakesAnyValueAsText) {
    V arr = Call("array_create", {V(2), V("a#b")});
    struct Case {
        V value;
        std::string expected;
    } cases[] = {
        {V("x#y"), "x\r\ny"},
        {V(5), "5"},
        {V::Undef(), "undefined"},
        {arr, "{ { a\r\nb,a\r\nb },  }"},
        {V(""), ""},
    };
    for (auto& c : cases) {
        V r = Call("string_hash_to_newline", {c.value});
        EXPECT_EQ(r.kind(), (uint32_t)VALUE_STRING);
        EXPECT_EQ(Bytes(r.str()), Bytes(c.expected)) << c.expected;
    }
    EXPECT_TRUE(g_reports.empty());
}

// Texts to find without a whole character, overlapping multi-byte matches, long and negative formats, and sizes
// too large to make.
TEST_F(MathBuiltins, BrokenPatternsLongFormatsAndSizeCaps) {
    struct Case {
        const char* name;
        std::vector<V> args;
        std::string expected;
    } texts[] = {
        {"string_replace_all", {V("a\xFF" "b\xFF"), V("\xFF"), V("x")}, "a\xFF" "b\xFF"},
        {"string_replace_all", {V("abc"), V("\xE2\x82"), V("x")}, "abc"},
        {"string_replace", {V("\xFF"), V("\xFF"), V("x")}, "\xFF"},
        {"string_format", {V(3.14159), V(4), V(-1)}, "   3"},
        {"string_format", {V(2.5), V(-3), V(-7)}, "2  "},
    };
    for (auto& c : texts) EXPECT_EQ(Bytes(Call(c.name, c.args).str()), Bytes(c.expected)) << c.name;
    struct Num {
        const char* name;
        std::vector<V> args;
        double expected;
    } numbers[] = {
        {"string_count", {V("\xC3\xA9\xC3\xA9"), V("\xC3\xA9\xC3\xA9\xC3\xA9")}, 2},
        {"string_count", {V("\xE2\x82\xAC\xE2\x82\xAC"), V("x\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC")}, 2},
        {"string_count", {V("\xFF"), V("\xFF\xFF")}, 0},
        {"string_pos", {V("\xFF"), V("a\xFF")}, 0},
    };
    for (auto& c : numbers) EXPECT_EQ(Call(c.name, c.args).num(), c.expected) << c.name;
    // A number wider than 255 characters is formatted whole.
    std::string big = Call("string_format", {V(1e300), V(0), V(2)}).str();
    EXPECT_EQ(big.size(), 304u);
    EXPECT_EQ(big.substr(0, 10), "1000000000");
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
    EXPECT_EQ(Call("string_format", {V(1), V(300), V(0)}).str().size(), 300u);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(Call("string_repeat", {V("ab"), V(2147483647.0)}).str(), "");
    EXPECT_EQ(Call("string_repeat", {V("ab"), V(1 << 25)}).str().size(), 1u << 26);
    V made = Call("array_create", {V(2147483647.0)});
    EXPECT_EQ(Call("array_length_1d", {made}).num(), 0);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"string_repeat :: the result would be longer than 67108864 bytes",
                                                   "array_create :: size 2147483647 is larger than 16777216"}));
}

// The text builtins that make a text longer than they are given make one of the longest length (64 MB) and refuse
// a byte more with a runtime error, giving back the text they were asked to change: inserting, replacing with a
// longer text, '#' becoming a line break, and a case whose letters take more bytes ("ɐ" 2 bytes, "Ɐ" 3).
// Each case makes texts of tens of megabytes and is a test of its own (a CTest test each), so that no one of them
// waits behind the others on a busy machine.
constexpr size_t kLongestText = size_t(1) << 26;
// n copies of piece, then last.
std::string Repeated(size_t n, const char* piece, const char* last = "") {
    const size_t k = std::strlen(piece);
    std::string t(piece, k);
    for (t.reserve(n * k + std::strlen(last)); t.size() < n * k;) t.append(t, 0, std::min(t.size(), n * k - t.size()));
    return t + last;
}
struct LongTextCase {
    const char* label;
    const char* name;
    std::function<std::vector<V>()> args; // the texts are made when the case runs (all at once: a gigabyte)
    bool refused;                         // else made, of the longest length
};
const std::vector<LongTextCase>& LongTextCases() {
    const size_t longest = kLongestText;
    static const std::vector<LongTextCase> cases = {
        {"insert_made", "string_insert", [=] { return std::vector<V>{V(Repeated(longest / 2, "a").c_str()), V(Repeated(longest / 2, "b").c_str()), V(2)}; }, false},
        {"insert_refused", "string_insert", [=] { return std::vector<V>{V(Repeated(longest / 2, "a").c_str()), V(Repeated(longest / 2, "b", "b").c_str()), V(2)}; }, true},
        {"replace_all_made", "string_replace_all", [=] { return std::vector<V>{V(Repeated(longest / 2, "a").c_str()), V("a"), V("aa")}; }, false},
        {"replace_all_refused", "string_replace_all", [=] { return std::vector<V>{V(Repeated(longest / 2, "a", "a").c_str()), V("a"), V("aa")}; }, true},
        {"replace_made", "string_replace", [=] { return std::vector<V>{V(Repeated(longest - 2, "a").c_str()), V("a"), V("bbb")}; }, false},
        {"replace_refused", "string_replace", [=] { return std::vector<V>{V(Repeated(longest - 1, "a").c_str()), V("a"), V("bbb")}; }, true},
        {"hash_to_newline_made", "string_hash_to_newline", [=] { return std::vector<V>{V(Repeated(longest / 2, "#").c_str())}; }, false},
        {"hash_to_newline_refused", "string_hash_to_newline", [=] { return std::vector<V>{V(Repeated(longest / 2, "#", "#").c_str())}; }, true},
        // U+0250 is 2 bytes, its upper case U+2C6F 3; U+023A is 2 bytes, its lower case U+2C65 3.
        {"upper_made", "string_upper", [=] { return std::vector<V>{V(Repeated(longest / 3, "\xC9\x90", "a").c_str())}; }, false},
        {"upper_refused", "string_upper", [=] { return std::vector<V>{V(Repeated(longest / 3 + 1, "\xC9\x90").c_str())}; }, true},
        {"lower_refused", "string_lower", [=] { return std::vector<V>{V(Repeated(longest / 3 + 1, "\xC8\xBA").c_str())}; }, true},
    };
    return cases;
}

class MathBuiltinsLongText : public MathBuiltins, public ::testing::WithParamInterface<size_t> {};

TEST_P(MathBuiltinsLongText, TextsGrownPastTheLongestTextAreRefusedWhole) {
    const LongTextCase& c = LongTextCases()[GetParam()];
    g_reports.clear();
    std::vector<V> args = c.args();
    const std::string got = Call(c.name, args).str();
    if (c.refused) {
        const std::string given = args[std::string(c.name) == "string_insert" ? 1 : 0].str();
        EXPECT_TRUE(got == given) << c.name << ": " << got.size() << " bytes given back of " << given.size();
        EXPECT_EQ(g_reports, std::vector<std::string>{std::string(c.name) + " :: the result would be longer than 67108864 bytes"});
    } else {
        EXPECT_EQ(got.size(), kLongestText) << c.name;
        EXPECT_TRUE(g_reports.empty()) << c.name;
        // What was made is what was asked for, at its start.
        const char* start = std::string(c.name) == "string_insert"        ? "baa"
                            : std::string(c.name) == "string_replace_all"  ? "aaaa"
                            : std::string(c.name) == "string_replace"      ? "bbba"
                            : std::string(c.name) == "string_hash_to_newline" ? "\r\n\r\n"
                                                                              : "\xE2\xB1\xAF\xE2\xB1\xAF";
        EXPECT_EQ(Bytes(got.substr(0, std::strlen(start))), Bytes(start)) << c.name;
    }
}
INSTANTIATE_TEST_SUITE_P(LongTexts, MathBuiltinsLongText, ::testing::Range<size_t>(0, LongTextCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(LongTextCases()[info.param].label); });

// Arrays that hold one array twice, thirty times over (a = [a, a]), would write 2^30 numbers as text: the text
// stops at its bound, and the conversion says so once.
TEST_F(MathBuiltins, ArraysSharedManyTimesOverConvertToABoundedText) {
    V a = Call("array_create", {V(2), V(7)});
    for (int i = 0; i < 30; ++i) a = Call("array_create", {V(2), a});
    std::string text = Call("string", {a}).str();
    EXPECT_GT(text.size(), 1u << 25);
    EXPECT_LT(text.size(), (1u << 26) + 4096);
    EXPECT_EQ(text.substr(0, 12), "{ { { { { { ");
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Converting an array to text: the text would be longer than 67108864 bytes"}));
    // A small one converts whole, without a report.
    g_reports.clear();
    V b = Call("array_create", {V(2), V(7)});
    b = Call("array_create", {V(2), b});
    EXPECT_EQ(Call("string", {b}).str(), "{ { { { 7,7 },  },{ { 7,7 },  } },  }");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MathBuiltins, RoundingAndArithmetic) {
    struct Case {
        const char* name;
        std::vector<V> args;
        double expected;
    } cases[] = {
        {"round", {V(2.5)}, 2},           {"round", {V(3.5)}, 4},         {"round", {V(-2.5)}, -2},
        {"round", {V(-0.5)}, 0},          {"round", {V(1e17 + 2)}, 1e17 + 2}, {"round", {V(4503599627370497.0)}, 4503599627370497.0},
        {"frac", {V(-1.25)}, -0.25},      {"sign", {V(-0.0)}, 0},         {"sign", {V(-3)}, -1},
        {"median", {V(1), V(2), V(3), V(4)}, 3}, {"mean", {}, 0},         {"mean", {V(1), V(2)}, 1.5},
        {"degtorad", {V(180)}, 3.1415927410125732}, {"logn", {V(2), V(8)}, 3},
        {"power", {V(2), V(10)}, 1024},  {"clamp", {V(5), V(10), V(0)}, 0}, {"lerp", {V(0), V(10), V(0.25)}, 2.5},
        {"sin", {V(3.14159265)}, 0},      {"point_direction", {V(0), V(0), V(0), V(10)}, 270},
        {"point_direction", {V(0), V(0), V(-1), V(0)}, 180}, {"point_direction", {V(0), V(0), V(1), V(-1)}, 45},
        {"lengthdir_x", {V(10), V(90)}, 0}, {"lengthdir_y", {V(10), V(90)}, -10},
        {"angle_difference", {V(10), V(350)}, 20}, {"angle_difference", {V(350), V(10)}, -20},
        {"point_distance", {V(0), V(0), V(3), V(4)}, 5}, {"dot_product", {V(1), V(2), V(3), V(4)}, 11},
        {"math_get_epsilon", {}, 1e-10},
    };
    for (auto& c : cases) EXPECT_EQ(Call(c.name, c.args).num(), c.expected) << c.name;
    EXPECT_EQ(std::signbit(Call("round", {V(-0.5)}).num()), false);

    V m = Call("min", {V(3), V("2"), V(1)});
    EXPECT_EQ(m.kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(m.num(), 1);
    EXPECT_EQ(Call("min", {V("5"), V(7)}).str(), "5");
    EXPECT_EQ(Call("max", {}).num(), 0);

    EXPECT_TRUE(Call("sqrt", {V(-1)}).isUndef());
    EXPECT_TRUE(Call("arcsin", {V(2)}).isUndef());
    EXPECT_EQ(Call("arccos", {V(2)}).num(), 0);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Cannot apply sqrt to negative number.",
                                                   "Error in function arcsin().", "Error in function arccos()."}));

    Call("math_set_epsilon", {V(0)});
    EXPECT_EQ(g_MathEpsilon, 1e-11);
    Call("math_set_epsilon", {V(1)});
    EXPECT_EQ(g_MathEpsilon, 1e-11);
}

// The normalised dot products: the cosine of the angle between two vectors, in floats. A zero vector has no
// direction and gives 0 (not NaN); vectors whose squares leave the float range still give their cosine.
TEST_F(MathBuiltins, NormalisedDotProductsOfZeroAndExtremeVectors) {
    struct Case {
        const char* name;
        std::vector<V> args;
        double expected;
    } cases[] = {
        {"dot_product_normalised", {V(3), V(0), V(5), V(0)}, 1},
        {"dot_product_normalised", {V(1), V(0), V(1), V(1)}, (double)(1 / std::sqrt(2.0f))},
        {"dot_product_normalised", {V(0), V(0), V(3), V(4)}, 0},
        {"dot_product_normalized", {V(3), V(4), V(0), V(0)}, 0},
        {"dot_product_normalised", {V(0), V(0), V(0), V(0)}, 0},
        {"dot_product_normalised", {V(1e30), V(0), V(-1e30), V(0)}, -1},
        {"dot_product_normalised", {V(1e-30), V(0), V(0), V(2e-30)}, 0},
        {"dot_product_normalised", {V(1e-30), V(1e-30), V(1e-30), V(0)}, (double)(float)(1 / std::sqrt(2.0))},
        {"dot_product_3d_normalised", {V(0), V(0), V(0), V(1), V(2), V(3)}, 0},
        {"dot_product_3d_normalized", {V(1), V(2), V(3), V(0), V(0), V(0)}, 0},
        {"dot_product_3d_normalised", {V(0), V(0), V(2), V(0), V(0), V(7)}, 1},
        {"dot_product_3d_normalised", {V(0), V(1e25), V(0), V(0), V(3e25), V(0)}, 1},
    };
    for (auto& c : cases) {
        double r = Call(c.name, c.args).num();
        EXPECT_EQ(r, c.expected) << c.name << " case " << (&c - cases);
    }
    EXPECT_TRUE(g_reports.empty());
}

// An angle past the float range is taken modulo a whole turn first, so the angle functions give numbers for it.
TEST_F(MathBuiltins, AnglesPastTheFloatRangeGiveNumbers) {
    const double degrees = 360, radians = 6.283185307179586;
    struct Case {
        const char* name;
        double turn;
    } functions[] = {{"dsin", degrees}, {"dcos", degrees}, {"sin", radians}, {"cos", radians}};
    for (auto& f : functions)
        for (double x : {1e39, -1e39, DBL_MAX}) {
            double r = Call(f.name, {V(x)}).num();
            EXPECT_TRUE(r >= -1 && r <= 1) << f.name << "(" << x << ") = " << r;
            EXPECT_EQ(r, Call(f.name, {V(std::fmod(x, f.turn))}).num()) << f.name << "(" << x << ")";
        }
    EXPECT_TRUE(std::isfinite(Call("dtan", {V(1e39)}).num()));
    EXPECT_TRUE(std::isfinite(Call("lengthdir_x", {V(10), V(1e39)}).num()));
    EXPECT_EQ(Call("lengthdir_y", {V(10), V(-1e300)}).num(),
              Call("lengthdir_y", {V(10), V(std::fmod(-1e300, 360))}).num());
    // Angles near the largest float, within its range, do not overflow in the conversion or the difference.
    const double flt = FLT_MAX;
    EXPECT_TRUE(std::isfinite(Call("dsin", {V(flt)}).num()));
    struct Pair {
        double a, b;
    } pairs[] = {{1e39, 0}, {0, 1e39}, {1e39, -1e39}, {-DBL_MAX, DBL_MAX}, {flt, -flt}};
    for (auto& c : pairs) {
        double r = Call("angle_difference", {V(c.a), V(c.b)}).num();
        EXPECT_TRUE(r >= -180 && r <= 180) << c.a << " " << c.b << " -> " << r;
    }
    EXPECT_EQ(Call("angle_difference", {V(1e39), V(90)}).num(),
              Call("angle_difference", {V(std::fmod(1e39, 360)), V(90)}).num());
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MathBuiltins, InfinitiesCompareAsNumbers) {
    const double inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<V> args;
        double expected;
    } cases[] = {
        {"max", {V(inf), V(98)}, inf},          {"max", {V(98), V(inf)}, inf},
        {"min", {V(-inf), V(98)}, -inf},        {"min", {V(inf), V(98)}, 98},
        {"max", {V(-inf), V(-1e308)}, -1e308},  {"max3", {V(1), V(inf), V(2)}, inf},
        {"min3", {V(1), V(-inf), V(2)}, -inf},  {"clamp", {V(inf), V(98), V(638)}, 638},
        {"clamp", {V(-inf), V(98), V(638)}, 98}, {"clamp", {V(100), V(-inf), V(inf)}, 100},
        {"median", {V(inf), V(1), V(2)}, 2},    {"abs", {V(-inf)}, inf},
        {"sign", {V(-inf)}, -1},                {"floor", {V(inf)}, inf},
    };
    for (auto& c : cases) EXPECT_EQ(Call(c.name, c.args).num(), c.expected) << c.name;
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MathBuiltins, RandomFollowsTheSeed) {
    Call("random_set_seed", {V(2101988)});
    EXPECT_EQ(Call("random_get_seed", {}).num(), 2101988);
    std::vector<double> first;
    for (int i = 0; i < 5; ++i) first.push_back(Call("random", {V(100)}).num());
    Call("random_set_seed", {V(2101988)});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Call("random", {V(100)}).num(), first[(size_t)i]);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Call("irandom", {V(0)}).num(), 0);
        double n = Call("irandom", {V(-3)}).num();
        EXPECT_TRUE(n >= -3 && n <= 0);
        double r = Call("irandom_range", {V(5), V(2)}).num();
        EXPECT_TRUE(r >= 2 && r <= 5 && r == std::floor(r));
        double f = Call("random_range", {V(5), V(2)}).num();
        EXPECT_TRUE(f >= 2 && f < 5);
    }
    EXPECT_EQ(Call("choose", {V("only")}).str(), "only");
    EXPECT_EQ(Call("choose", {}).num(), 0);
}

TEST_F(MathBuiltins, KindsAndArrays) {
    EXPECT_EQ(Call("is_int32", {V::I32(1)}).num(), 1);
    EXPECT_EQ(Call("is_real", {V::I32(1)}).num(), 0);
    EXPECT_EQ(Call("typeof", {V::I64(1)}).str(), "int64");
    EXPECT_EQ(Call("bool", {V("0.7")}).kind(), (uint32_t)VALUE_BOOL);
    EXPECT_EQ(Call("int64", {V(2.9)}).v.v64, 2);

    V a = Call("array_create", {V(3), V("x")});
    EXPECT_EQ(Call("array_length_1d", {a}).num(), 3);
    EXPECT_EQ(Call("array_length_2d", {a, V(-1)}).num(), 0);
    Call("array_set", {a, V(32000), V(7)});
    EXPECT_EQ(Call("array_height_2d", {a}).num(), 2);
    EXPECT_EQ(Call("array_get_2D", {a, V(1), V(0)}).num(), 7);
    EXPECT_EQ(Call("array_set_post", {a, V(0), V(1)}).str(), "x");
    EXPECT_EQ(Call("array_get", {a, V(0)}).num(), 1);
    V b = Call("array_create", {V(3), V("x")});
    EXPECT_EQ(Call("array_equals", {a, b}).num(), 0);
    Call("array_set", {b, V(0), V(1.0 + 1e-12)});
    Call("array_set", {b, V(32000), V(7)});
    EXPECT_EQ(Call("array_equals", {a, b}).num(), 1);
    // The value comparison used by searches and sorts tells arrays apart by record, never by contents.
    V sameA = a;
    EXPECT_EQ(CompareValues(a.p(), sameA.p(), 1e-8), 0);
    EXPECT_EQ(CompareValues(a.p(), b.p(), 1e-8), 1);
    EXPECT_EQ(CompareValues(b.p(), a.p(), 1e-8), 1);
    V d = Call("array_create", {V(0)});
    Call("array_copy", {d, V(0), a, V(1), V(5)}); // elements past the source are skipped
    EXPECT_EQ(Call("array_length_1d", {d}).num(), 2);
    EXPECT_TRUE(g_reports.empty());
    Call("array_get", {a, V(10)});
    EXPECT_EQ(g_reports, std::vector<std::string>{"array_get :: Index [0,10] out of range [2,3]"});
    Call("array_set", {V(1), V(0), V(1)});
    EXPECT_EQ(g_reports.back(), "array_set :: argument 0 is not an array");
}

// array_copy with counts and starts anywhere in the integer range copies the source's values that fall in the
// range and visits nothing else (a count of 2^31 over a short or sparse source once meant 2^31 steps).
TEST_F(MathBuiltins, ArrayCopyOfAnyCountTakesOnlyTheSourcesValues) {
    V src = Call("array_create", {V(3), V(0)});
    for (int i = 0; i < 3; ++i) Call("array_set", {src, V(i), V(10 + i)});
    Call("array_set", {src, V(32000), V(20)}); // row 1, column 0
    V far = Call("array_create", {V(1), V(5)});
    Call("array_set", {far, V(2000000000), V(6)}); // row 62500: every row between is empty
    struct Cell {
        int row, column;
        double value;
    };
    struct Case {
        V* from;
        double at, start, count;
        int rows;
        std::vector<Cell> cells;
    } cases[] = {
        {&src, 0, 0, 2147483647.0, 2, {{0, 0, 10}, {0, 1, 11}, {0, 2, 12}, {1, 0, 20}}},
        {&src, 5, 1, 1e30, 2, {{0, 5, 11}, {0, 6, 12}, {1, 4, 20}}},
        {&src, 0, 2, INFINITY, 1, {{0, 0, 12}, {0, 31998, 20}}},
        {&src, 0, 31999, 2, 1, {{0, 1, 20}}},
        {&src, 0, -2147483648.0, 2147483647.0, 0, {}},
        {&src, 0, -1, 3, 1, {{0, 1, 10}, {0, 2, 11}}},
        {&src, 0, 0, -5, 0, {}},
        {&far, 0, 0, 2147483647.0, 62501, {{0, 0, 5}, {62500, 0, 6}}},
        {&far, 7, 1999999999, 2, 1, {{0, 8, 6}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.start) + " " + std::to_string(c.count));
        V d = Call("array_create", {V(0)});
        Call("array_copy", {d, V(c.at), *c.from, V(c.start), V(c.count)});
        EXPECT_EQ(Call("array_height_2d", {d}).num(), c.rows);
        size_t filled = 0;
        for (int r = 0; r < c.rows; ++r) {
            int length = (int)Call("array_length_2d", {d, V(r)}).num();
            for (int k = 0; k < length; ++k) filled += Call("array_get_2D", {d, V(r), V(k)}).num() != 0;
        }
        EXPECT_EQ(filled, c.cells.size());
        for (const Cell& cell : c.cells)
            EXPECT_EQ(Call("array_get_2D", {d, V(cell.row), V(cell.column)}).num(), cell.value)
                << cell.row << "," << cell.column;
    }
    EXPECT_TRUE(g_reports.empty());
}

// Integer arguments past the int32 range, infinities included, are held to its nearest end and NaN is 0, whichever
// family the builtin belongs to: a grid cell (its console line names the cell), an array size (its error names the
// size) and a character code (its low byte). A NaN grid coordinate is the exception: it names no cell, and is
// reported as any coordinate outside the grid.
TEST_F(MathBuiltins, IntegerArgumentsPastTheRangeAreHeldToItsEnds) {
    const double inf = INFINITY;
    Function_Data_Structures_SetChecks(true); // the checks that report a cell outside the grid
    V g = Call("ds_grid_create", {V(4), V(3)});
    Call("ds_grid_clear", {g, V(5)});
    struct Case {
        double n;
        int32_t held;
    } cases[] = {{inf, INT32_MAX},         {-inf, INT32_MIN},         {NAN, 0},
                 {1e300, INT32_MAX},       {2147483648.0, INT32_MAX}, {-2147483649.0, INT32_MIN},
                 {-2147483648.9, INT32_MIN}, {2147483647.9, INT32_MAX}};
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.n);
        Capture capture;
        V cell = Call("ds_grid_get", {g, V(c.n), V(0)});
        if (c.held == 0 && !std::isnan(c.n)) {
            EXPECT_EQ(cell.num(), 5) << n;
            EXPECT_TRUE(Capture::Lines().empty()) << n;
        } else {
            EXPECT_TRUE(cell.isUndef()) << n;
            const std::string x = std::isnan(c.n) ? "NaN" : std::to_string(c.held);
            EXPECT_EQ(Capture::Lines(),
                      std::vector<std::string>{"Grid 0, index out of bounds reading [" + x + ",0] - size is [4,3]\n"})
                << n;
        }
        g_reports.clear();
        V a = Call("array_create", {V(c.n)});
        if (c.held > 0) {
            ASSERT_EQ(g_reports.size(), 1u) << n;
            EXPECT_EQ(g_reports[0].rfind("array_create :: size 2147483647 is larger than ", 0), 0u) << g_reports[0];
        } else {
            EXPECT_TRUE(g_reports.empty()) << n;
        }
        EXPECT_EQ(Call("array_length_1d", {a}).num(), 0) << n;
        EXPECT_EQ(Call("ansi_char", {V(c.n)}).str(), c.held > 0 ? "\xFF" : "") << n;
    }
    Call("ds_grid_destroy", {g});
    g_reports.clear();
}

// real() reads a text as every conversion of the runtime reads one: the longest decimal number at its start after
// white space, 0 when there is none; hexadecimal forms, "inf" and "nan" are not decimal numbers.
TEST_F(MathBuiltins, RealReadsTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {{"0x1A", 0},      {"nan", 0},        {"-inf", 0},      {"Infinity", 0}, {" \t12.5e1kg", 125},
                 {"-.5", -0.5},    {"1e", 1},         {"+3.", 3},       {"", 0},         {"1e400", INFINITY},
                 {"0x", 0},        {"  -0x10", -0.0}, {"7,5", 7},       {".e1", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Call("real", {V(c.text)}).num(), c.expected) << c.text;
        // The conversion of the operators and conditions reads the same number.
        V cell(c.text);
        EXPECT_EQ(ValueToReal(&cell.v), c.expected) << c.text;
        EXPECT_EQ(ValueToBool(&cell.v), c.expected > 0.5) << c.text;
    }
    EXPECT_TRUE(g_reports.empty());
}

// Replacing and counting walk a text once: a text of millions of characters with an occurrence at every other one
// is done in one pass (each occurrence used to start a fresh scan of the rest of the text).
TEST_F(MathBuiltins, ReplaceAndCountOverLongTextsWalkThemOnce) {
    std::string text;
    for (int i = 0; i < (1 << 20); ++i) text += "a\xC3\xA9";
    V all = Call("string_replace_all", {V(text.c_str()), V("\xC3\xA9"), V("xy")});
    EXPECT_EQ(all.str().size(), (size_t)3 << 20);
    EXPECT_EQ(all.str().substr(0, 9), "axyaxyaxy");
    EXPECT_EQ(Call("string_replace", {V(text.c_str()), V("a"), V("")}).str().size(), text.size() - 1);
    EXPECT_EQ(Call("string_count", {V("\xC3\xA9" "a"), V(text.c_str())}).num(), (1 << 20) - 1);
    EXPECT_EQ(Call("string_count", {V("aa"), V(std::string(1 << 21, 'a').c_str())}).num(), (1 << 21) - 1);
    // The rules that stand: the first occurrence only, replacements never searched again, a match cut by the end
    // of the text is no match.
    EXPECT_EQ(Call("string_replace", {V("abcabc"), V("bc"), V("X")}).str(), "aXabc");
    EXPECT_EQ(Call("string_replace_all", {V("abab"), V("ab"), V("abab")}).str(), "abababab");
    EXPECT_EQ(Call("string_replace_all", {V("aab"), V("ab"), V("")}).str(), "a");
    EXPECT_EQ(Call("string_count", {V("abc"), V("xab")}).num(), 0);
    EXPECT_TRUE(g_reports.empty());
}

// array_copy copies the source elements that exist, however long the length asked for: a length up to the integer
// range, or a source whose rows lie far apart, is walked by its elements, never index by index.
TEST_F(MathBuiltins, ArrayCopyOfAHugeLengthCopiesWhatExists) {
    V src = Call("array_create", {V(3), V(1)});
    Call("array_set_2D", {src, V(60000), V(2), V(9)}); // row 60000, one element at column 2 (0 before it)
    V dst = Call("array_create", {V(0)});
    Call("array_copy", {dst, V(0), src, V(1), V(2147483647.0)});
    EXPECT_EQ(Call("array_length_1d", {dst}).num(), 2);
    EXPECT_EQ(Call("array_height_2d", {dst}).num(), 60001);
    // Source [60000, c] lands one flat index lower: [59999, 31999], [60000, 0] and [60000, 1].
    EXPECT_EQ(Call("array_length_2d", {dst, V(59999)}).num(), 32000);
    EXPECT_EQ(Call("array_get_2D", {dst, V(59999), V(31999)}).num(), 0);
    EXPECT_EQ(Call("array_length_2d", {dst, V(60000)}).num(), 2);
    EXPECT_EQ(Call("array_get_2D", {dst, V(60000), V(1)}).num(), 9);
    EXPECT_EQ(Call("array_length_2d", {dst, V(30000)}).num(), 0); // the rows between hold nothing
    // Copies within one array run from the last element down, so a shift to the right repeats nothing.
    V same = Call("array_create", {V(4)});
    for (int i = 0; i < 4; ++i) Call("array_set", {same, V(i), V(i + 1)});
    Call("array_copy", {same, V(1), same, V(0), V(2147483647.0)});
    std::vector<double> got;
    for (int i = 0; i < 5; ++i) got.push_back(Call("array_get", {same, V(i)}).num());
    EXPECT_EQ(got, (std::vector<double>{1, 1, 2, 3, 4}));
    Call("array_copy", {dst, V(0), src, V(-2147483648.0), V(2147483647.0)});
    EXPECT_TRUE(g_reports.empty());
}

// Arrays inside data-structure texts: an array that holds itself is written once (met again inside itself, it is
// written as an empty array), and every text written reads back, the deepest empty arrays included.
TEST_F(MathBuiltins, StructureTextsOfSelfHoldingAndSharedArrays) {
    V self = Call("array_create", {V(2)});
    Call("array_set", {self, V(0), self});
    Call("array_set", {self, V(1), self});
    V l = Call("ds_list_create", {});
    Call("ds_list_add", {l, self});
    std::string text = Call("ds_list_write", {l}).str();
    // The list, its array with two rows' worth of elements, each of them the array met again: written empty.
    EXPECT_EQ(text, "2E01000001000000" "02000000" "01000000" "02000000" "0200000000000000" "0200000000000000");
    V back = Call("ds_list_create", {});
    Call("ds_list_read", {back, V(text.c_str())});
    EXPECT_EQ(Call("ds_list_write", {back}).str(), text);
    Call("array_set", {self, V(0), V(0)}); // the array no longer holds itself, so it can be freed
    Call("array_set", {self, V(1), V(0)});

    // Arrays nested 40 deep: the writer stops at its depth with empty arrays, and the reader takes those.
    V deep = Call("array_create", {V(1), V(1)});
    for (int i = 0; i < 40; ++i) {
        V outer = Call("array_create", {V(1)});
        Call("array_set", {outer, V(0), deep});
        deep = outer;
    }
    Call("ds_list_clear", {l});
    Call("ds_list_add", {l, deep, V(5)});
    text = Call("ds_list_write", {l}).str();
    Call("ds_list_clear", {back});
    Call("ds_list_read", {back, V(text.c_str())});
    EXPECT_EQ(Call("ds_list_size", {back}).num(), 2);
    EXPECT_EQ(Call("ds_list_find_value", {back, V(1)}).num(), 5);
    EXPECT_EQ(Call("ds_list_write", {back}).str(), text);
    Call("ds_list_destroy", {l});
    Call("ds_list_destroy", {back});
    EXPECT_TRUE(g_reports.empty());
}

} // namespace

namespace {
// Arrays nested very deep, as a script makes a chain of pairs [value, rest]: converting one with string, real,
// int64 and bool, and letting it go, each finish (no native recursion as deep as the chain, no search that grows
// with the square of its depth).
TEST_F(MathBuiltins, ConversionsOfArraysNestedVeryDeepFinish) {
    constexpr int kDepth = 200000;
    V chain = Call("array_create", {V(1), V(7)});
    for (int i = 0; i < kDepth; ++i) {
        V outer = Call("array_create", {V(1)});
        Call("array_set", {outer, V(0), chain});
        chain = outer;
    }
    EXPECT_EQ(Call("real", {chain}).num(), 7);
    EXPECT_EQ(Call("int64", {chain}).v.v64, 7);
    EXPECT_EQ(Call("bool", {chain}).num(), 1);
    EXPECT_TRUE(g_reports.empty());
    // The text goes a bounded depth in and says so once.
    std::string text = Call("string", {chain}).str();
    EXPECT_EQ(text.rfind("{ { { { ", 0), 0u);
    EXPECT_LT(text.size(), (size_t)kDepth);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("arrays nested deeper than"), std::string::npos) << g_reports[0];
    chain = V(0); // the whole chain goes
}
} // namespace

namespace {
// The engine's generator written out from its description: seeding by the linear congruence, steps of WELL512.
struct Well {
    uint32_t s[16];
    uint32_t i = 0, k = 0xDA442D24u;
    void Seed(uint32_t seed) {
        int32_t x = (int32_t)seed;
        for (int j = 0; j < 16; ++j) {
            x = (int32_t)(((int32_t)((uint32_t)x * 214013u + 2531011u)) >> 16) & 0x7FFFFFFF;
            s[j] = (uint32_t)x;
        }
        i = 0;
    }
    uint32_t Next() {
        uint32_t a = s[i], c = s[(i + 13) & 15];
        uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
        c = s[(i + 9) & 15];
        c ^= c >> 11;
        a = b ^ c;
        s[i] = a;
        uint32_t d = a ^ ((a << 5) & k);
        i = (i + 15) & 15;
        a = s[i];
        s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
        return s[i];
    }
};
} // namespace

// The random builtins draw the generator's outputs in the order and with the arithmetic their description gives:
// the real draws, the 63-bit integer draws (two outputs, low first), choose, and the old step constant.
TEST_F(MathBuiltins, RandomDrawsFollowTheGeneratorStepByStep) {
    Well w;
    w.Seed(2101988);
    Call("random_set_seed", {V(2101988)});
    for (int j = 0; j < 5; ++j) {
        double r = Call("random", {V(4294967296.0)}).num();
        EXPECT_EQ(r, (double)w.Next()) << j;
    }
    for (int j = 0; j < 5; ++j) {
        uint32_t lo = w.Next(), hi = w.Next();
        uint64_t r = ((uint64_t)(hi & 0x7FFFFFFF) << 32) | lo;
        EXPECT_EQ(Call("irandom", {V(1000)}).num(), (double)(r % 1001)) << j;
    }
    for (int j = 0; j < 3; ++j) {
        uint32_t lo = w.Next(), hi = w.Next();
        uint64_t r = ((uint64_t)(hi & 0x7FFFFFFF) << 32) | lo;
        EXPECT_EQ(Call("irandom", {V(-7)}).num(), -(double)(r % 8)) << j;
    }
    for (int j = 0; j < 3; ++j) {
        uint32_t lo = w.Next(), hi = w.Next();
        uint64_t r = ((uint64_t)(hi & 0x7FFFFFFF) << 32) | lo;
        EXPECT_EQ(Call("irandom_range", {V(9), V(3)}).num(), 3 + (double)(r % 7)) << j;
    }
    EXPECT_EQ(Call("choose", {V(1), V(2), V(3)}).num(), 1 + (double)(w.Next() % 3));
    {
        uint32_t u = w.Next();
        EXPECT_EQ(Call("random_range", {V(10), V(2)}).num(), 2 + u / 4294967296.0 * 8);
    }
    // Any amount above 0 selects the old mixing, a fraction too.
    Call("random_use_old_version", {V(0.5)});
    w.k = 0xDA442D20u;
    for (int j = 0; j < 5; ++j) EXPECT_EQ(Call("random", {V(4294967296.0)}).num(), (double)w.Next()) << "old " << j;
    Call("random_use_old_version", {V(0)});
    // randomize's seed comes from the engine timer: its reading since start-up plus the clock's reading then.
    const auto seedAt = [](uint64_t t) {
        uint32_t hi = (uint32_t)(t >> 32), lo = (uint32_t)t;
        return (double)((hi + lo) ^ (lo >> 16) ^ (lo << 16));
    };
    const uint64_t before = (uint64_t)(Timer_GetMicroseconds() + Timer_StartReading());
    double seed = Call("randomize", {}).num();
    const uint64_t after = (uint64_t)(Timer_GetMicroseconds() + Timer_StartReading());
    bool fromTimer = false;
    for (uint64_t t = before; t <= after && !fromTimer; ++t) fromTimer = seedAt(t) == seed;
    EXPECT_TRUE(fromTimer) << "randomize's seed " << seed << " is not the engine timer's";
    EXPECT_EQ(Call("random_get_seed", {}).num(), seed);
    w.k = 0xDA442D24u;
    w.Seed((uint32_t)seed);
    EXPECT_EQ(Call("random", {V(4294967296.0)}).num(), (double)w.Next());
}

// Kind tests, maths at their edges, the array builtins' forms and the errors each names.
TEST_F(MathBuiltins, KindsMathsAndArrayFormsAtTheirEdges) {
    struct Case {
        const char* name;
        std::vector<V> args;
        double expected;
    } cases[] = {
        {"is_bool", {V::Bool(true)}, 1}, {"is_real", {V::Bool(true)}, 0}, {"is_undefined", {V::Undef()}, 1},
        {"is_int64", {V::I64(3)}, 1}, {"is_string", {V("a")}, 1}, {"is_array", {V(1)}, 0},
        {"array_length_1d", {V(3)}, 0}, {"array_height_2d", {V("x")}, 0}, {"array_length_2d", {V(1), V(0)}, 0},
        {"log2", {V(8)}, 3}, {"ln", {V(1)}, 0}, {"exp", {V(0)}, 1}, {"log10", {V(1000)}, 3}, {"sqr", {V(-3)}, 9},
        {"min3", {V(4), V(2), V(3)}, 2}, {"max3", {V(4), V(2), V(9)}, 9}, {"radtodeg", {V(3.1415927410125732)}, 180},
        {"cos", {V(1.5707963)}, 0}, {"dsin", {V(180)}, 0}, {"dcos", {V(90)}, 0}, {"darcsin", {V(1)}, 90},
        {"darccos", {V(-1)}, 180}, {"arctan2", {V(0), V(1)}, 0}, {"darctan2", {V(1), V(0)}, 90}, {"darctan", {V(1)}, 45},
        {"point_distance_3d", {V(0), V(0), V(0), V(2), V(3), V(6)}, 7}, {"lengthdir_x", {V(10), V(60)}, (double)4.99999952f},
        {"dot_product_3d", {V(1), V(2), V(3), V(4), V(5), V(6)}, 32}, {"angle_difference", {V(0), V(180)}, -180},
        {"angle_difference", {V(180), V(0)}, -180}, {"median", {V("3"), V(1), V(2)}, 2}, {"mean", {V("4"), V(2)}, 3},
        {"floor", {V(-1.5)}, -2}, {"ceil", {V(-1.5)}, -1}, {"abs", {V(-2)}, 2}, {"frac", {V(2.75)}, 0.75},
        {"dtan", {V(45)}, (double)1.0f}, {"tan", {V(0)}, 0}, {"arctan", {V(0)}, 0},
        {"point_direction", {V(0), V(0), V(0), V(0)}, 0}, {"point_direction", {V(0), V(0), V(0), V(-10)}, 90},
        {"point_direction", {V(0), V(0), V(5), V(0)}, 0},
    };
    for (auto& c : cases) EXPECT_EQ(Call(c.name, c.args).num(), c.expected) << c.name << " case " << (&c - cases);
    const char* names[] = {"number", "string", "undefined", "int32", "int64", "bool"};
    V vals[] = {V(1), V("s"), V::Undef(), V::I32(1), V::I64(1), V::Bool(false)};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(Call("typeof", {vals[j]}).str(), names[j]);
    V arr = Call("array_create", {V(2)});
    EXPECT_EQ(Call("typeof", {arr}).str(), "array");
    EXPECT_EQ(Call("array_length_1d", {arr}).num(), 2);
    EXPECT_EQ(Call("array_get", {arr, V(1)}).num(), 0);
    EXPECT_EQ(Call("array_length_1d", {Call("array_create", {V(-4)})}).num(), 0);
    EXPECT_TRUE(Call("array_get", {V(3), V(0)}).isUndef());
    EXPECT_EQ(Call("array_set_pre", {arr, V(0), V("v")}).str(), "v");
    EXPECT_EQ(Call("array_set_2D_pre", {arr, V(1), V(1), V(5)}).num(), 5);
    EXPECT_EQ(Call("array_set_2D_post", {arr, V(1), V(1), V(6)}).num(), 5);
    EXPECT_EQ(Call("array_get_2D", {arr, V(1), V(1)}).num(), 6);
    EXPECT_TRUE(Call("array_get_2D", {V(2), V(1), V(1)}).isUndef());
    Call("math_set_epsilon", {V(0.25)});
    EXPECT_EQ(Call("math_get_epsilon", {}).num(), 0.25);
    Call("math_set_epsilon", {V(-1)});
    EXPECT_EQ(Call("math_get_epsilon", {}).num(), 0.25);
    g_reports.clear();
    Call("array_get", {arr, V(5 * 32000 + 2)});
    Call("array_set_2D", {V(2), V(0), V(0), V(1)});
    Call("array_equals", {V(2), arr});
    Call("array_equals", {arr, V(2)});
    Call("array_copy", {V(1), V(0), arr, V(0), V(1)});
    Call("array_copy", {arr, V(0), V(1), V(0), V(1)});
    Call("array_set_post", {V(1), V(0), V(1)});
    Call("darcsin", {V(2)});
    Call("darccos", {V(-2)});
    EXPECT_EQ(g_reports, (std::vector<std::string>{"array_get :: Index [5,2] out of range [2,-1]",
                                                   "array_set_2d :: argument 0 is not an array",
                                                   "array_equals :: argument 0 is not an array",
                                                   "array_equals :: argument 1 is not an array",
                                                   "array_copy :: argument 0 is not an array",
                                                   "array_copy :: argument 2 is not an array",
                                                   "trying to index a variable which is not an array",
                                                   "Error in function arcsin().", "Error in function arccos()."}));
    EXPECT_TRUE(Call("darcsin", {V(2)}).isUndef());
    EXPECT_EQ(Call("darccos", {V(2)}).num(), 0);
}
