// The standard objects String, RegExp, Number, Date and JSON, called the way compiled scripts call them: methods
// of primitives through their wrapper objects (kxl::CallMethod), constructors through new.
#include "JavascriptTestSupport.h"
#include "Javascript/Javascript_Compiled.h"
#include "Javascript/Javascript_Library.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {
using kxl::Value;

std::string Hex(const char* text) {
    std::string s;
    char b[4];
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        std::snprintf(b, sizeof b, "%02X", *p);
        s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
}

std::string TextOf(const Value& v) {
    Cell t;
    JS_ToString(&t.v, v.v);
    return t.Text();
}

// The elements of an Array (by its storage), joined by commas; undefined shows as "undefined".
std::string Elements(const Value& a) {
    if (a.Kind() != VALUE_OBJECT) return "<" + TextOf(a) + ">";
    std::string s;
    QNObjectBase* storage = JS_ElementStorage(a.v.obj);
    for (int i = 0; storage && i < storage->slotCount; ++i) s += (i ? "," : "") + TextOf(Value(storage->slots[i]));
    return s;
}
} // namespace

class JSStandard : public JSTest {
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
    // The exception thrown since the last look ("" when none), cleared for the next case.
    std::string Thrown() {
        std::string t = JS_ExceptionActive ? ExceptionText() : "";
        JS_ResetExceptions();
        JSErrors().clear();
        return t;
    }
    Value global;
};

// ---------------------------------------------------------------------------------------------------------
// String

TEST_F(JSStandard, FromCharCodeAssemblesUnitsAndSurrogatePairs) {
    Value String = Global("String");
    struct Case {
        std::vector<double> units;
        const char* hex;
    } cases[] = {
        {{72, 105}, "48 69"},
        {{}, ""},
        {{65.9}, "41"},
        {{65601}, "41"},
        {{0xD83D, 0xDE00}, "F0 9F 98 80"},
        {{0xD83D}, "ED A0 BD"},
        {{0xD83D, 65}, "41"},
        {{0xD83D, 0xD83D, 0xDE00}, "F0 9F 98 80"},
        {{0xDE00, 66}, "ED B8 80 42"},
        {{127}, "7F"},
        {{0x7FF}, "DF BF"},
        {{0xFFFF}, "EF BF BF"},
        {{0xE000}, "EE 80 80"},
        {{65, 0, 66}, "41"},
        {{0xD83D, 0, 66}, ""},
    };
    for (const Case& c : cases) {
        std::vector<QNValue> argv;
        for (double u : c.units) argv.push_back(QNValue_MakeReal(u));
        Cell r;
        JS_String_fromCharCode(r.v, nullptr, nullptr, (int)argv.size(), argv.data());
        EXPECT_EQ(Hex(r.Text().c_str()), c.hex) << c.units.size();
    }
    // The static is reached through the constructor, with its declared length.
    EXPECT_EQ(TextOf(kxl::CallMethod(String, "fromCharCode", 104, 105)), "hi");
    EXPECT_EQ(kxl::Get(kxl::Get(String, "fromCharCode"), "length").Real(), 1);
}

TEST_F(JSStandard, CharAtAndCharCodeAtCountUtf16Units) {
    const char* smile = "\xF0\x9F\x98\x80";
    struct Case {
        const char* text;
        double pos;
        const char* at;
        double code;
    } cases[] = {
        {"abc", 1, "b", 98}, {"abc", 5, "", 0},    {"abc", -1, "", 0},       {"abc", 9, "", 0},
        {"\xC3\xA9", 0, "\xC3\xA9", 233},          {smile, 0, "\xED\xA0\xBD", 0xD83D},
        {smile, 1, "\xED\xB8\x80", 0xDE00},       {"abc", 1.9, "b", 98},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOf(kxl::CallMethod(Value(c.text), "charAt", c.pos)), c.at) << c.text << " " << c.pos;
        EXPECT_EQ(kxl::CallMethod(Value(c.text), "charCodeAt", c.pos).Real(), c.code) << c.text << " " << c.pos;
    }
    // Without an argument the position is 0.
    EXPECT_EQ(TextOf(kxl::CallMethod(Value("xyz"), "charAt")), "x");
    EXPECT_EQ(Thrown(), "");
}

TEST_F(JSStandard, StringObjectsAnswerIndexNamesFromTheirText) {
    Value s = kxl::New(Global("String"), "h\xC3\xA9llo");
    EXPECT_EQ(kxl::Get(s, "length").Real(), 5);
    EXPECT_EQ(TextOf(kxl::Get(s, "1")), "\xC3\xA9");
    QNValue cell;
    for (const char* name : {"01", "-1", "1.0", "+1", " 1"}) {
        JS_Object_GetOwnProperty(s.v.obj, &cell, name);
        EXPECT_TRUE(JS_IsUnset(cell)) << name;
    }
    JS_Object_GetOwnProperty(s.v.obj, &cell, "7"); // past the text: no such property, and it reads undefined
    EXPECT_TRUE(JS_IsUnset(cell));
    EXPECT_EQ(kxl::Get(s, "7").Kind(), (uint32_t)VALUE_UNDEFINED);
    JS_Object_GetOwnProperty(s.v.obj, &cell, "4");
    EXPECT_EQ(cell.flags, (uint32_t)PROPERTY_ENUMERABLE);
    // Index reads are not writable; a named member is.
    kxl::Put(s, "0", "X");
    EXPECT_EQ(TextOf(kxl::Get(s, "0")), "h");
    kxl::Put(s, "tag", 1);
    EXPECT_EQ(kxl::Get(s, "tag").Real(), 1);
    // for-in lists the positions and the new member, not "length" or the internal members.
    std::string keys;
    kxl::ForIn(s, [&](Value k) { keys += TextOf(k) + " "; });
    EXPECT_EQ(keys, "tag 0 1 2 3 4 ");
    EXPECT_EQ(kxl::CallMethod(s, "hasOwnProperty", "4").Real(), 1);
    EXPECT_EQ(kxl::CallMethod(s, "hasOwnProperty", "5").Real(), 0);
    // A String object converts back to its text; new String() is empty.
    EXPECT_EQ(TextOf(s), "h\xC3\xA9llo");
    EXPECT_EQ(kxl::Get(kxl::New(Global("String")), "length").Real(), 0);
    EXPECT_EQ(TextOf(kxl::CallFunction(Global("String"), global, 12.5)), "12.5");
    EXPECT_EQ(TextOf(kxl::CallFunction(Global("String"), global)), "");
    // toString and valueOf need a String object (the prototype's class is "[[String]]").
    Value proto = Value(JS_ObjectValue(JS_Prototypes.string));
    kxl::CallMethod(proto, "toString");
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    kxl::CallMethod(proto, "valueOf");
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    EXPECT_EQ(kxl::Get(proto, "valueOf").v.obj, kxl::Get(proto, "toString").v.obj);
    kxl::CallMethod(Value("x"), "toLocaleUpperCase");
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    // new String of an object with no text form throws its own TypeError.
    QNObjectBase* bare = JS_NewPlainObject();
    bare->prototype = nullptr;
    kxl::New(Global("String"), Value(JS_ObjectValue(bare)));
    EXPECT_EQ(Thrown(), "TypeError: Could not convert argument to a string in new String");
}

TEST_F(JSStandard, StringTextMethods) {
    struct Case {
        const char* text;
        const char* method;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"abc", "indexOf", {"c", -5}, "2"},
        {"abc", "indexOf", {"", 10}, "3"},
        {"abc", "indexOf", {"d"}, "-1"},
        {"h\xC3\xA9llo", "indexOf", {"l"}, "2"},
        {"abcabc", "lastIndexOf", {"abc"}, "3"},
        {"abcabc", "lastIndexOf", {"abc", -1}, "-1"},
        {"abcabc", "lastIndexOf", {"bca"}, "1"},
        {"abcabc", "lastIndexOf", {"c", 4}, "2"},
        {"hello", "slice", {-3}, "llo"},
        {"hello", "slice", {3, 1}, ""},
        {"hello", "slice", {1, -1}, "ell"},
        {"hello", "slice", {-100, 2}, "he"},
        {"hello", "substring", {3, 1}, "el"},
        {"hello", "substring", {-2, 99}, "hello"},
        {"h\xC3\xA9llo", "substring", {1, 2}, "\xC3\xA9"},
        {"\xF0\x9F\x98\x80x", "slice", {1}, "\xED\xB8\x80x"},
        // Positions at the infinities or past the 32-bit range stay on their side.
        {"hello", "substring", {1, INFINITY}, "ello"},
        {"hello", "substring", {-INFINITY, 2}, "he"},
        {"hello", "substring", {1, 4294967297.0}, "ello"},
        {"hello", "slice", {1, INFINITY}, "ello"},
        {"hello", "slice", {-INFINITY, -3}, "he"},
        {"hello", "slice", {-4294967297.0}, "hello"},
        {"hello", "slice", {2147483648.0}, ""},
        {"hello", "charAt", {INFINITY}, ""},
        {"hello", "charAt", {4294967296.0}, ""},
        {"abcabc", "indexOf", {"c", INFINITY}, "-1"},
        {"abcabc", "indexOf", {"c", -INFINITY}, "2"},
        {"abcabc", "lastIndexOf", {"c", INFINITY}, "5"},
        {"abcabc", "lastIndexOf", {"c", 4294967296.0}, "5"},
        {" \xC2\xA0 x \t", "trim", {}, "x"},
        {"\x0Bx", "trim", {}, "\x0Bx"},
        {"\xE2\x80\xA9 a b \xE2\x80\xA8", "trim", {}, "a b"},
        {" \t ", "trim", {}, ""},
        {"\xC3\x84" "B", "toLowerCase", {}, "\xC3\xA4" "b"},
        {"\xC3\xBF" "a\xCF\x89", "toUpperCase", {}, "\xC5\xB8" "A\xCE\xA9"},
        {"\x7F", "toUpperCase", {}, "\x7F"},
        {"", "toLowerCase", {}, ""},
        {"a", "concat", {1, Value(JS_BoolValue(true))}, "a1true"},
        {"b", "localeCompare", {"a"}, "1"},
        {"a", "localeCompare", {"a"}, "0"},
        {"a", "localeCompare", {"\xC3\xA9"}, "-1"},
    };
    for (const Case& c : cases) {
        Value r;
        switch (c.args.size()) {
        case 0: r = kxl::CallMethod(Value(c.text), c.method); break;
        case 1: r = kxl::CallMethod(Value(c.text), c.method, c.args[0]); break;
        default: r = kxl::CallMethod(Value(c.text), c.method, c.args[0], c.args[1]); break;
        }
        EXPECT_EQ(TextOf(r), c.expected) << c.method << " of " << c.text;
    }
    EXPECT_EQ(Thrown(), "");
}

TEST_F(JSStandard, TextReplaceExpandsItsPatternInAGrowingResult) {
    struct Case {
        const char* text;
        const char* search;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"abcb", "b", "[$&]", "a[b]cb"}, {"abcb", "b", "$`", "aacb"},   {"abcb", "b", "$'", "acbcb"},
        {"abcb", "b", "$$", "a$cb"},     {"abcb", "b", "$1", "a$1cb"},  {"abcb", "b", "x$", "ax$cb"},
        {"abcb", "z", "y", "abcb"},      {"abc", "", "-", "-abc"},     {"a\xC3\xA9" "b", "b", "!", "a\xC3\xA9!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(kxl::CallMethod(Value(c.text), "replace", c.search, c.pattern)), c.expected) << c.pattern;
    // A result longer than 32 KB is built whole.
    std::string big(40000, 'x');
    Value r = kxl::CallMethod(Value("<>"), "replace", "<", Value(("<" + big).c_str()));
    EXPECT_EQ(std::string(r.Text()), "<" + big + ">");
    // A replacement function gets the match, its byte position and the subject; it runs with the global object.
    Value f = Value(JS_ObjectValue(JS_MakeBuiltinFunction(
        [](QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
            std::string s = JS_Self(self) == g_pGlobalObject ? "G" : "?";
            for (int k = 0; k < argc; ++k) s += "," + TextOf(Value(args[k]));
            QNValue_SetString(&out, s.c_str());
        },
        0, false)));
    EXPECT_EQ(TextOf(kxl::CallMethod(Value("x\xC3\xA9y"), "replace", "y", f)), "x\xC3\xA9G,y,3,x\xC3\xA9y");
}

// Texts that would pass the longest string throw RangeError "Invalid string length" before they are made, on
// every path a String method makes a text by: concat, a text replace (pattern or function) and a RegExp replace.
const std::string* g_halfText = nullptr;
TEST_F(JSStandard, TextsPastTheLongestStringThrowRangeError) {
    const std::string half(JS_MAX_STRING_BYTES / 2 + 1, 'x'), mega(1 << 20, 'y');
    g_halfText = &half;
    std::string rests, moreRests; // the rest repeated 40 and 70 times
    for (int k = 0; k < 70; ++k) (k < 40 ? rests : moreRests) += "$'";
    moreRests += rests;
    const Value Half(half.c_str()), aMega(("a" + mega).c_str()), aaMega(("aa" + mega).c_str());
    const Value givesHalf = Value(JS_ObjectValue(JS_MakeBuiltinFunction(
        [](QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_SetString(&out, g_halfText->c_str()); },
        0, false)));
    const Value rx = kxl::New(Global("RegExp"), "a", "g");
    struct Case {
        const char* what;
        std::function<Value()> call;
    } cases[] = {
        {"concat of two halves", [&] { return kxl::CallMethod(Half, "concat", Half); }},
        {"concat of a number and two halves", [&] { return kxl::CallMethod(Value("a"), "concat", 1, Half, Half); }},
        {"text replace of a pattern repeating the rest 70 times",
         [&] { return kxl::CallMethod(aMega, "replace", "a", moreRests.c_str()); }},
        {"text replace by a function giving a half",
         [&] { return kxl::CallMethod(Value(("a" + half).c_str()), "replace", "a", givesHalf); }},
        {"global RegExp replace of a pattern repeating the rest 40 times",
         [&] { return kxl::CallMethod(aaMega, "replace", rx, rests.c_str()); }},
        {"RegExp replace by a function giving a half",
         [&] { return kxl::CallMethod(Value(("a" + half).c_str()), "replace", rx, givesHalf); }},
    };
    for (const Case& c : cases) {
        Value r = c.call();
        EXPECT_EQ(Thrown(), "RangeError: Invalid string length") << c.what;
        EXPECT_EQ(r.Kind(), (uint32_t)VALUE_UNDEFINED) << c.what;
    }
    // Below the bound the same calls make their texts whole.
    EXPECT_EQ(std::strlen(kxl::CallMethod(aMega, "replace", "a", "$'$'").Text()), 3 * mega.size());
    EXPECT_EQ(std::strlen(kxl::CallMethod(aaMega, "replace", rx, "$'").Text()), 3 * mega.size() + 1);
    EXPECT_EQ(std::strlen(kxl::CallMethod(Value("a"), "replace", "a", givesHalf).Text()), half.size());
    EXPECT_EQ(std::strlen(kxl::CallMethod(Half, "concat", aMega).Text()), half.size() + mega.size() + 1);
    EXPECT_EQ(Thrown(), "");
    g_halfText = nullptr;
}

TEST_F(JSStandard, TextSplit) {
    Value undefined;
    struct Case {
        const char* text;
        std::vector<Value> args;
        const char* expected;
        double length;
    } cases[] = {
        {"a,b,,c", {","}, "a,b,,c", 4},
        {"a,b,,c", {",", 2}, "a,b", 2},
        {"a,b,,c", {",", 0}, "", 0},
        {"a,b,,c", {",", undefined}, "a,b,,c", 4},
        {"", {","}, "", 1},
        {"", {""}, "", 0},
        {"ab", {""}, "a,b", 2},
        {"a,b", {}, "a,b", 1},
        {"a--b", {"--"}, "a,b", 2},
        {"abc", {"abc"}, ",", 2},
    };
    for (const Case& c : cases) {
        Value r = c.args.empty()          ? kxl::CallMethod(Value(c.text), "split")
                  : c.args.size() == 1 ? kxl::CallMethod(Value(c.text), "split", c.args[0])
                                       : kxl::CallMethod(Value(c.text), "split", c.args[0], c.args[1]);
        EXPECT_EQ(Elements(r), c.expected) << c.text;
        EXPECT_EQ(kxl::Get(r, "length").Real(), c.length) << c.text;
    }
    // An empty separator cuts between bytes: a two-byte character gives two pieces.
    Value r = kxl::CallMethod(Value("\xC3\xA9"), "split", "");
    EXPECT_EQ(kxl::Get(r, "length").Real(), 2);
    EXPECT_EQ(Hex(kxl::Get(r, "0").Text()), "C3");
}

// ---------------------------------------------------------------------------------------------------------
// RegExp

TEST_F(JSStandard, RegExpConstructionFlagsAndErrors) {
    Value RegExp = Global("RegExp");
    Value gi = kxl::New(RegExp, "a", "gi");
    EXPECT_EQ(kxl::Get(gi, "global").Real(), 1);
    EXPECT_EQ(kxl::Get(gi, "ignoreCase").Real(), 1);
    EXPECT_EQ(kxl::Get(gi, "multiline").Real(), 0);
    EXPECT_EQ(kxl::Get(gi, "lastIndex").Real(), 0);
    EXPECT_EQ(Thrown(), "");
    for (const char* bad : {"gg", "x", "gimg"}) {
        Value r = kxl::New(RegExp, "a", bad);
        EXPECT_EQ(Thrown(), "SyntaxError: malformed flags in RegExp") << bad;
    }
    kxl::New(RegExp, "a(", "");
    EXPECT_EQ(Thrown().rfind("SyntaxError: missing closing parenthesis", 0), 0u);
    // From another RegExp: its source and flags; with flags given, a TypeError.
    Value copy = kxl::New(RegExp, kxl::New(RegExp, "a+", "mi"));
    EXPECT_EQ(TextOf(kxl::CallMethod(copy, "toString")), "/a+/im");
    kxl::New(RegExp, copy, "g");
    EXPECT_EQ(Thrown(), "TypeError: flags is not undefined at RegExp construction");
    // Called as a function it constructs; without a pattern it matches the empty text.
    EXPECT_EQ(TextOf(kxl::CallMethod(kxl::CallFunction(RegExp, global), "toString")), "//");
    // exec, test and toString need a RegExp with a pattern: the prototype itself has none.
    Value proto = Value(JS_ObjectValue(JS_Prototypes.regexp));
    kxl::CallMethod(proto, "exec", "a");
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    kxl::CallMethod(proto, "test", "a");
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    kxl::CallFunction(kxl::Get(proto, "toString"), Value(JS_ObjectValue(JS_NewPlainObject())));
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(JSStandard, RegExpExecAndTest) {
    Value RegExp = Global("RegExp");
    Value rx = kxl::New(RegExp, "a(b)");
    Value m = kxl::CallMethod(rx, "exec", "xab");
    EXPECT_EQ(Elements(m), "ab,b");
    EXPECT_EQ(kxl::Get(m, "index").Real(), 1);
    EXPECT_EQ(TextOf(kxl::Get(m, "input")), "xab");
    EXPECT_EQ(kxl::Get(rx, "lastIndex").Real(), 3);
    // Not global: every exec starts at 0, and still moves lastIndex.
    Value again = kxl::CallMethod(rx, "exec", "ab");
    EXPECT_EQ(kxl::Get(again, "index").Real(), 0);
    EXPECT_EQ(kxl::Get(rx, "lastIndex").Real(), 2);
    // lastIndex is the end of the whole match, not of the last group.
    Value tail = kxl::New(RegExp, "(a)b", "g");
    kxl::CallMethod(tail, "exec", "abab");
    EXPECT_EQ(kxl::Get(tail, "lastIndex").Real(), 2);
    EXPECT_EQ(kxl::Get(kxl::CallMethod(tail, "exec", "abab"), "index").Real(), 2);
    // Global with lastIndex beyond the subject: null, and lastIndex back to 0.
    kxl::Put(tail, "lastIndex", 99);
    EXPECT_EQ(kxl::CallMethod(tail, "exec", "abab").Kind(), (uint32_t)VALUE_NULL);
    EXPECT_EQ(kxl::Get(tail, "lastIndex").Real(), 0);
    // A group that took no part is undefined; a pattern with many groups fills them all.
    EXPECT_EQ(Elements(kxl::CallMethod(kxl::New(RegExp, "(x)?(y)"), "exec", "y")), "y,undefined,y");
    std::string many;
    for (int k = 0; k < 40; ++k) many += "(.)";
    std::string subject(40, 'q');
    subject[39] = 'z';
    Value wide = kxl::CallMethod(kxl::New(RegExp, many.c_str()), "exec", subject.c_str());
    EXPECT_EQ(kxl::Get(wide, "length").Real(), 41);
    EXPECT_EQ(TextOf(kxl::Get(wide, "40")), "z");
    // Positions are bytes: after é the next character starts at 2.
    EXPECT_EQ(kxl::Get(kxl::CallMethod(kxl::New(RegExp, "b"), "exec", "\xC3\xA9" "b"), "index").Real(), 2);
    // test answers without moving lastIndex; case and line flags reach the matcher.
    Value t = kxl::New(RegExp, "^B", "gim");
    EXPECT_EQ(kxl::CallMethod(t, "test", "a\nb").Real(), 1);
    EXPECT_EQ(kxl::Get(t, "lastIndex").Real(), 0);
    EXPECT_EQ(kxl::CallMethod(kxl::New(RegExp, "^B"), "test", "a\nb").Real(), 0);
    // Unicode escapes of the script language's form are understood.
    EXPECT_EQ(kxl::CallMethod(kxl::New(RegExp, "\\u0041"), "test", "A").Real(), 1);
    EXPECT_EQ(Thrown(), "");
}

TEST_F(JSStandard, RegExpRunawayBacktrackingEndsTheSearch) {
    Value rx = kxl::New(Global("RegExp"), "^(\\w+\\s?)+$");
    std::string subject(40, 'a');
    subject += "!";
    EXPECT_EQ(kxl::CallMethod(rx, "exec", subject.c_str()).Kind(), (uint32_t)VALUE_NULL);
    EXPECT_EQ(kxl::CallMethod(rx, "test", subject.c_str()).Real(), 0);
    EXPECT_EQ(TextOf(kxl::CallMethod(Value(subject.c_str()), "replace", rx, "x")), subject);
}

TEST_F(JSStandard, StringPatternMethods) {
    Value RegExp = Global("RegExp");
    auto rx = [&](const char* p, const char* f = "") { return kxl::New(RegExp, p, f); };
    // match: one exec without the global flag, every whole match with it, null for none.
    Value one = kxl::CallMethod(Value("xaybaz"), "match", rx("a(.)"));
    EXPECT_EQ(Elements(one), "ay,y");
    EXPECT_EQ(Elements(kxl::CallMethod(Value("xaybaz"), "match", rx("a(.)", "g"))), "ay,az");
    EXPECT_EQ(kxl::CallMethod(Value("xyz"), "match", rx("a", "g")).Kind(), (uint32_t)VALUE_NULL);
    EXPECT_EQ(Elements(kxl::CallMethod(Value("aaaa"), "match", rx("(a)a", "g"))), "aa,aa");
    EXPECT_EQ(Elements(kxl::CallMethod(Value("ab"), "match", rx("x*", "g"))), ",,");
    // A global match whose lastIndex was made read-only ends instead of finding the same match forever.
    Value fixed = rx("a", "g");
    fixed.v.obj->FindMember("lastIndex")->flags = 0;
    EXPECT_EQ(Elements(kxl::CallMethod(Value("aaa"), "match", fixed)), "a");
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // A text pattern is made into a RegExp.
    EXPECT_EQ(Elements(kxl::CallMethod(Value("a.c"), "match", "\\.")), ".");
    // search: the byte position of the first match.
    EXPECT_EQ(kxl::CallMethod(Value("\xC3\xA9" "a"), "search", "a").Real(), 2);
    EXPECT_EQ(kxl::CallMethod(Value("abc"), "search", rx("z")).Real(), -1);
    // replace with a RegExp.
    struct Case {
        const char* text;
        const char* pattern;
        const char* flags;
        const char* with;
        const char* expected;
    } cases[] = {
        {"abc", "x*", "g", "-", "-a-b-c-"},
        {"abcb", "b", "", "[$&]", "a[b]cb"},
        {"abcb", "b", "g", "[$&]", "a[b]c[b]"},
        {"john smith", "(\\w+)\\s(\\w+)", "", "$2, $1", "smith, john"},
        {"abc", "z", "g", "-", "abc"},
        {"abc", "z", "", "-", "abc"},
        {"aaa", "(a)a", "g", "x", "xa"},
        {"abcb", "b", "", "$`|$'", "aa|cbcb"},
        {"ab", "(x)?b", "", "[$1]", "a[]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(kxl::CallMethod(Value(c.text), "replace", rx(c.pattern, c.flags), c.with)), c.expected)
            << c.pattern << " " << c.with;
    // Every match of a global replace is replaced, however many there are.
    std::string many(150, 'a');
    EXPECT_EQ(TextOf(kxl::CallMethod(Value(many.c_str()), "replace", rx("a", "g"), "b")), std::string(150, 'b'));
    // A replacement function gets the groups, the position and the subject.
    Value f = Value(JS_ObjectValue(JS_MakeBuiltinFunction(
        [](QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
            std::string s = "<";
            for (int k = 0; k < argc; ++k) s += (k ? "|" : "") + TextOf(Value(args[k]));
            QNValue_SetString(&out, (s + ">").c_str());
        },
        0, false)));
    EXPECT_EQ(TextOf(kxl::CallMethod(Value("x1y2"), "replace", rx("(\\d)", "g"), f)), "x<1|1|1|x1y2>y<2|2|3|x1y2>");
    // split with a RegExp: the groups go in between; the limit counts them too.
    EXPECT_EQ(Elements(kxl::CallMethod(Value("1-2"), "split", rx("(-)"))), "1,-,2");
    EXPECT_EQ(Elements(kxl::CallMethod(Value("1-2-3"), "split", rx("(-)"), 2)), "1,-");
    EXPECT_EQ(Elements(kxl::CallMethod(Value("a1b22c"), "split", rx("\\d+"))), "a,b,c");
    EXPECT_EQ(Elements(kxl::CallMethod(Value("abc"), "split", rx(""))), "a,b,c");
    EXPECT_EQ(kxl::Get(kxl::CallMethod(Value(""), "split", rx("x")), "length").Real(), 1);
    EXPECT_EQ(kxl::Get(kxl::CallMethod(Value(""), "split", rx("")), "length").Real(), 0);
    EXPECT_EQ(Thrown(), "");
}

// ---------------------------------------------------------------------------------------------------------
// Number

TEST_F(JSStandard, NumberFormatting) {
    struct Case {
        double x;
        const char* method;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {255, "toString", {16}, "ff"},
        {-255, "toString", {2}, "-11111111"},
        {0.5, "toString", {2}, "0.1"},
        {-2.5, "toString", {2}, "-10.1"},
        {-0.5, "toString", {2}, "-0.1"},
        {255, "toString", {16, 1}, "255"},
        {255, "toString", {10}, "255"},
        {255, "toString", {}, "255"},
        {NAN, "toString", {16}, "NaN"},
        {-INFINITY, "toString", {2}, "-Infinity"},
        {35, "toString", {36.9}, "z"},
        {1e21, "toFixed", {2}, "1e+21"},
        {1.5, "toFixed", {}, "2"},
        {1.005, "toFixed", {0}, "1"},
        {3.14159, "toFixed", {2}, "3.14"},
        {-1.5, "toFixed", {20}, "-1.50000000000000000000"},
        {NAN, "toFixed", {2}, "NaN"},
        {12, "toExponential", {}, "1.20000e+01"},
        {12, "toExponential", {1}, "1.2e+01"},
        {0, "toExponential", {0}, "0e+00"},
        {NAN, "toExponential", {}, "NaN"},
        {123, "toPrecision", {5}, "123.00"},
        {0.5, "toPrecision", {3}, "0.5"},
        {100, "toPrecision", {1}, "1e+02"},
        {1.25, "toPrecision", {}, "1.25"},
        {NAN, "toPrecision", {2}, "NaN"},
        {7, "toLocaleString", {}, "7"},
        // Infinities have the texts of the number conversion in every form.
        {INFINITY, "toExponential", {2}, "Infinity"},
        {-INFINITY, "toExponential", {}, "-Infinity"},
        {INFINITY, "toPrecision", {3}, "Infinity"},
        {-INFINITY, "toPrecision", {20}, "-Infinity"},
        {-INFINITY, "toFixed", {2}, "-Infinity"},
        {9007199254740994.0 * 4, "toString", {2}, "10000000000000000000000000000000000000000000000000001000"},
    };
    for (const Case& c : cases) {
        Value n(c.x);
        Value r = c.args.empty()          ? kxl::CallMethod(n, c.method)
                  : c.args.size() == 1 ? kxl::CallMethod(n, c.method, c.args[0])
                                       : kxl::CallMethod(n, c.method, c.args[0], c.args[1]);
        EXPECT_EQ(TextOf(r), c.expected) << c.x << " " << c.method;
    }
    EXPECT_EQ(Thrown(), "");
    // Integers far past 2^53 in a radix that does not divide them exactly: every digit is one of the radix.
    const struct {
        double x;
        size_t length;
        const char* leading;
    } huge[] = {{2e300, 193, "uyxx2quo"}, {-1.7976931348623157e308, 200, "-1a1e4vng"}};
    for (const auto& h : huge) {
        std::string t = TextOf(kxl::CallMethod(Value(h.x), "toString", 36));
        EXPECT_EQ(t.size(), h.length) << h.x;
        EXPECT_EQ(t.substr(0, std::strlen(h.leading)), h.leading) << t;
        EXPECT_EQ(t.find_first_not_of("-0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << t;
    }
    struct Bad {
        const char* method;
        double arg;
        const char* error;
    } bad[] = {
        {"toString", 1, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"toString", 37, "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"toFixed", 21, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toFixed", -1, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"toExponential", 21, "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
        {"toPrecision", 0, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
        {"toPrecision", 21, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
    };
    for (const Bad& b : bad) {
        kxl::CallMethod(Value(5), b.method, b.arg);
        EXPECT_EQ(Thrown(), b.error) << b.method << " " << b.arg;
    }
    // The formatting methods check their receiver.
    Value plain = Value(JS_ObjectValue(JS_NewPlainObject()));
    for (const char* m : {"toFixed", "toExponential", "toPrecision", "valueOf", "toLocaleString"}) {
        kxl::CallFunction(kxl::Get(Value(5), m), plain, 2);
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << m;
    }
    kxl::CallFunction(kxl::Get(Value(5), "toString"), plain);
    EXPECT_EQ(Thrown(), "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
}

TEST_F(JSStandard, NumberConstructorAndConstants) {
    Value Number = Global("Number");
    EXPECT_EQ(kxl::Get(Number, "MAX_VALUE").Real(), 1.7976931348623157e308);
    EXPECT_EQ(kxl::Get(Number, "MIN_VALUE").Real(), 4.9406564584124654e-324);
    EXPECT_TRUE(std::isnan(kxl::Get(Number, "NaN").Real()));
    EXPECT_EQ(kxl::Get(Number, "NEGATIVE_INFINITY").Real(), -HUGE_VAL);
    EXPECT_EQ(kxl::Get(Number, "POSITIVE_INFINITY").Real(), HUGE_VAL);
    kxl::Put(Number, "MAX_VALUE", 1); // flags 0: read-only
    EXPECT_EQ(kxl::Get(Number, "MAX_VALUE").Real(), 1.7976931348623157e308);
    EXPECT_EQ(kxl::CallFunction(Number, global, " 12 ").Real(), 12);
    EXPECT_EQ(kxl::CallFunction(Number, global).Real(), 0);
    Value boxed = kxl::New(Number, "7");
    EXPECT_STREQ(boxed.v.obj->className, "Number");
    EXPECT_EQ(kxl::CallMethod(boxed, "valueOf").Real(), 7);
    EXPECT_EQ(kxl::Get(boxed, "constructor").v.obj, Number.v.obj);
    EXPECT_EQ(kxl::CallMethod(Value(JS_ObjectValue(JS_Prototypes.number)), "valueOf").Real(), 0);
    QNObjectBase* bare = JS_NewPlainObject();
    bare->prototype = nullptr;
    kxl::CallFunction(Number, global, Value(JS_ObjectValue(bare)));
    EXPECT_EQ(Thrown(), "TypeError: Could not convert to a number");
}

// ---------------------------------------------------------------------------------------------------------
// Date

TEST_F(JSStandard, DateToISOStringAndTheUnbuiltMembers) {
    Value Date = Global("Date");
    struct Case {
        double t;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1500, "1970-01-01T00:00:01.500Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {8.64e15, "275760-09-13T00:00:00.000Z"},
        {-62198755200000, "-001-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(kxl::CallMethod(kxl::New(Date, c.t), "toISOString")), c.text) << c.t;
    // Fields round trip through construction.
    Value leap = kxl::New(Date, 2000, 1, 29, 12, 30, 15, 250);
    EXPECT_EQ(TextOf(kxl::CallMethod(leap, "toISOString")), "2000-02-29T12:30:15.250Z");
    EXPECT_EQ(TextOf(kxl::CallMethod(kxl::New(Date, "2011-10-05T14:48:00:000"), "toISOString")), "2011-10-05T14:48:00.000Z");
    EXPECT_EQ(kxl::CallMethod(Date, "UTC", 99).Real(), 915148800000.0);
    EXPECT_EQ(kxl::Get(Date, "length").Real(), 7);
    EXPECT_EQ(Thrown(), "");
    // Invalid and out-of-range times, and the prototype itself, have no ISO text.
    for (double t : {(double)NAN, 1e300, -8.7e15}) {
        kxl::CallMethod(kxl::New(Date, t), "toISOString");
        EXPECT_EQ(Thrown(), "RangeError: NoMessage") << t;
    }
    kxl::CallMethod(Value(JS_ObjectValue(JS_Prototypes.date)), "toISOString");
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
    for (const char* m : {"getTime", "valueOf", "toString", "setFullYear", "toJSON"}) {
        kxl::CallMethod(leap, m);
        EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function") << m;
    }
    kxl::CallFunction(Date, global);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    // Arithmetic on a Date converts through valueOf and toString: both unbuilt.
    Cell n;
    JS_ToNumber(&n.v, leap.v);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
}

// ---------------------------------------------------------------------------------------------------------
// JSON

TEST_F(JSStandard, JsonParseAcceptsAndRejects) {
    Value JSON = Global("JSON");
    auto parse = [&](const std::string& text) { return kxl::CallMethod(JSON, "parse", text.c_str()); };
    Value a = parse("[1,true,null,\"a\"]");
    EXPECT_EQ(Elements(a), "1,1,undefined,a");
    QNValue cell;
    JS_Object_GetOwnProperty(a.v.obj, &cell, "0");
    EXPECT_EQ(cell.flags & PROPERTY_ENUMERABLE, 0u);
    EXPECT_EQ(kxl::Get(a, "length").Real(), 4);
    Value o = parse("{\"b\":1,\"a\":{\"c\":[2,{\"d\":\"\\u00e9\\n\"}]}}");
    std::string keys;
    kxl::ForIn(o, [&](Value k) { keys += TextOf(k); });
    EXPECT_EQ(keys, "ba");
    EXPECT_EQ(TextOf(kxl::Get(kxl::Get(kxl::Get(kxl::Get(o, "a"), "c"), "1"), "d")), "\xC3\xA9\n");
    // Texts every reader must take.
    struct Accept {
        std::string text;
        const char* value;
    } accept[] = {
        {"123", "123"},         {" 1.5e3 ", "1500"},     {"\"x\"", "x"},       {"false", "0"},
        {"null", "undefined"}, {"-0", "0"},             {"[]", ""},           {"{}", "[object Object]"},
        {"1e400", "Infinity"}, {"[1,]", "1"},           {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {std::string(32, '[') + std::string(32, ']'), ""}, {std::string(40, '[') + std::string(40, ']'), ""},
        {std::string(201, '[') + std::string(201, ']'), ""},
    };
    for (const Accept& c : accept) {
        EXPECT_EQ(TextOf(parse(c.text)), c.value) << c.text;
        EXPECT_EQ(Thrown(), "") << c.text;
    }
    // A lone surrogate is read the way the tokener reads it, without harm; an integer beyond 64 bits is the double
    // nearest to its digits, as every other number.
    EXPECT_EQ(parse("\"\\ud800\"").Kind(), (uint32_t)VALUE_STRING);
    EXPECT_EQ(parse("123456789012345678901234567890").Real(), 123456789012345678901234567890.0);
    EXPECT_EQ(parse("-123456789012345678901234567890").Real(), -123456789012345678901234567890.0);
    EXPECT_EQ(kxl::Get(parse("[18446744073709551616]"), "0").Real(), 18446744073709551616.0);
    EXPECT_EQ(TextOf(kxl::Get(parse("[\"99999999999999999999\"]"), "0")), "99999999999999999999");
    EXPECT_EQ(kxl::Get(parse("[18446744073709551615]"), "0").Real(), 18446744073709551615.0);
    EXPECT_EQ(Thrown(), "");
    struct Reject {
        std::string text;
        const char* error;
    } reject[] = {
        {"[1,2", "SyntaxError: JSON.parse - error parsing input data"},
        {"", "SyntaxError: JSON.parse - error parsing input data"},
        {"[1,]x", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"},
        {"{} {}", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
        {"\"\\x\"", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 2 of input"},
        {"{a:1}", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 1 of input"},
        {"[1 2]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
        {"[123456789012345678901234567890 x]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 32 of input"},
        {std::string(202, '[') + std::string(202, ']'), "SyntaxError: JSON.parse - too deeply nested"},
        {std::string(100000, '['), "SyntaxError: JSON.parse - too deeply nested"},
    };
    for (const Reject& c : reject) {
        Value r = parse(c.text);
        EXPECT_EQ(Thrown(), c.error) << c.text.substr(0, 40);
    }
    QNObjectBase* bare = JS_NewPlainObject();
    bare->prototype = nullptr;
    kxl::CallMethod(JSON, "parse", Value(JS_ObjectValue(bare)));
    EXPECT_EQ(Thrown(), "TypeError: Could not convert JSON.parse argument to string before parsing");
}

TEST_F(JSStandard, JsonStringify) {
    Value JSON = Global("JSON");
    auto stringify = [&](const Value& v) { return TextOf(kxl::CallMethod(JSON, "stringify", v)); };
    Value o = kxl::NewObject("a", 1, "b", "x");
    EXPECT_EQ(stringify(o), "{ \"a\": 1.0, \"b\": \"x\" }");
    // Getters are not called; internal and non-enumerable members are left out.
    Value g = kxl::NewObject("v", 2);
    static int calls = 0;
    QNObjectBase* pair = JS_MakeNativeAccessorPair([](QNValue& out, CInstance*, CInstance*, int, QNValue*) {
        ++calls;
        QNValue_SetReal(&out, 9);
    }, nullptr);
    g.v.obj->AddObject("got", pair, PROPERTY_ENUMERABLE);
    g.v.obj->AddReal("hidden", 3, PROPERTY_WRITABLE);
    g.v.obj->AddReal("[[inside]]", 3, 7);
    EXPECT_EQ(stringify(g), "{ \"v\": 2.0, \"got\": { } }");
    EXPECT_EQ(calls, 0);
    // Arrays, nested values and round trips.
    Value nested = kxl::NewObject("list", kxl::NewArray(1, "two", kxl::NewArray()), "flag", Value(JS_BoolValue(true)));
    EXPECT_EQ(stringify(nested), "{ \"list\": [ 1.0, \"two\", [ ] ], \"flag\": true }");
    Value back = kxl::CallMethod(JSON, "parse", stringify(nested).c_str());
    EXPECT_EQ(Elements(kxl::Get(back, "list")), "1,two,");
    EXPECT_EQ(stringify(kxl::CallMethod(JSON, "parse", "[[1],{\"k\":[]}]")), "[ [ 1.0 ], { \"k\": [ ] } ]");
    // An object inside itself is written as null there.
    Value self = kxl::NewObject("name", "me");
    kxl::Put(self, "self", self);
    EXPECT_EQ(stringify(self), "{ \"name\": \"me\", \"self\": null }");
    EXPECT_EQ(stringify(Value()), "null");
    EXPECT_EQ(stringify(Value("q\"")), "\"q\\\"\"");
    EXPECT_EQ(Thrown(), "");
    // A value shared along every path: twenty-one levels of pairs write two million values, more than one text
    // holds. Nothing is written rather than a text whose later values silently became null.
    Value shared = kxl::NewArray(1);
    for (int level = 0; level < 21; ++level) shared = kxl::NewArray(shared, shared);
    Value cut = kxl::CallMethod(JSON, "stringify", shared);
    EXPECT_EQ(Thrown(), "RangeError: JSON.stringify - value too large");
    EXPECT_EQ(JS_Kind(cut.v), (uint32_t)VALUE_UNDEFINED);
}

// What JSON.stringify writes reads back through JSON.parse: its deepest nesting, a zero character inside a
// string, and NaN and the infinities, written as null as every JSON reader expects.
TEST_F(JSStandard, JsonParseReadsBackWhatStringifyWrites) {
    Value JSON = Global("JSON");
    auto stringify = [&](const Value& v) { return TextOf(kxl::CallMethod(JSON, "stringify", v)); };
    auto parse = [&](const std::string& text) { return kxl::CallMethod(JSON, "parse", text.c_str()); };
    for (int depth : {40, 200}) {
        SCOPED_TRACE(depth);
        Value nest = kxl::NewArray(7);
        for (int level = 1; level < depth; ++level) nest = kxl::NewArray(nest);
        std::string text = stringify(nest);
        ASSERT_EQ(Thrown(), "");
        Value back = parse(text);
        EXPECT_EQ(Thrown(), "");
        EXPECT_EQ(stringify(back), text);
    }
    // One level more than stringify writes is refused by it, and the same nesting in a text by parse.
    Value deeper = kxl::NewArray(7);
    for (int level = 1; level < 202; ++level) deeper = kxl::NewArray(deeper);
    kxl::CallMethod(JSON, "stringify", deeper);
    EXPECT_EQ(Thrown(), "RangeError: Maximum call stack size exceeded");
    parse(std::string(202, '[') + "7" + std::string(202, ']'));
    EXPECT_EQ(Thrown(), "SyntaxError: JSON.parse - too deeply nested");
    // A zero character stays inside its string.
    Value zero = parse("\"a\\u0000b\"");
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(kxl::Get(zero, "length").Real(), 3);
    EXPECT_EQ(kxl::CallMethod(zero, "charCodeAt", 1).Real(), 0);
    EXPECT_EQ(kxl::CallMethod(zero, "charCodeAt", 2).Real(), 'b');
    EXPECT_EQ(TextOf(parse(stringify(zero))), TextOf(zero));
    // Numbers that are not finite.
    Value odd = kxl::NewArray(JS_NaN(), 1.0 / 0.0, -1.0 / 0.0, 2.5);
    EXPECT_EQ(stringify(odd), "[ null, null, null, 2.5 ]");
    EXPECT_EQ(stringify(Value(JS_NaN())), "null");
    EXPECT_EQ(stringify(kxl::NewObject("n", JS_NaN())), "{ \"n\": null }");
    EXPECT_EQ(Thrown(), "");
}

// JSON.stringify's text is bounded by its own length (64 MB), escapes counted: a control character takes six bytes
// ("\u0001"), in a string or in a member's name. A text of exactly 64 MB is written; a byte more is a RangeError.
TEST_F(JSStandard, JsonStringifyBoundsTheTextItWrites) {
    Value JSON = Global("JSON");
    const size_t longest = size_t(1) << 26;
    // Text of `bytes` inside quotes: control characters and up to five letters.
    auto escaped = [](size_t bytes) { return std::string(bytes / 6, '\x01') + std::string(bytes % 6, 'a'); };
    struct Case {
        const char* what;
        std::function<Value()> value;
        bool written;
    } cases[] = {
        {"a string", [&] { return Value(escaped(longest - 2).c_str()); }, true},
        {"a string a byte longer", [&] { return Value(escaped(longest - 1).c_str()); }, false},
        // { "...": true } is 12 bytes around the name's text.
        {"a member's name", [&] { return kxl::NewObject(escaped(longest - 12).c_str(), Value(JS_BoolValue(true))); }, true},
        {"a member's name a byte longer",
         [&] { return kxl::NewObject(escaped(longest - 11).c_str(), Value(JS_BoolValue(true))); }, false},
    };
    for (Case& c : cases) {
        Value text = kxl::CallMethod(JSON, "stringify", c.value());
        if (c.written) {
            EXPECT_EQ(Thrown(), "") << c.what;
            EXPECT_EQ(TextOf(text).size(), longest) << c.what;
        } else {
            EXPECT_EQ(Thrown(), "RangeError: JSON.stringify - value too large") << c.what;
            EXPECT_EQ(JS_Kind(text.v), (uint32_t)VALUE_UNDEFINED) << c.what;
        }
    }
}

// The members through which the runtime keeps native pointers ("[[Call_Cpp_Builtin]]" of a native function,
// "[[PrimitiveValue_UTF16]]" of a String object, and every other "[[...]]" member) are out of scripts' reach:
// a read finds nothing, a write, a definition or a delete changes nothing, on the runtime's objects and on a
// script's own.
TEST_F(JSStandard, InternalMembersAreOutOfScriptsReach) {
    Value abs = kxl::Get(Global("Math"), "abs");
    Value text = kxl::New(Global("String"), "abc");
    Value plain = kxl::NewObject();
    Value Object = Global("Object");
    for (const char* name : {"[[Call_Cpp_Builtin]]", "[[PrimitiveValue_UTF16]]", "[[PrimitiveValue]]"}) {
        SCOPED_TRACE(name);
        for (Value* target : {&abs, &text, &plain}) {
            EXPECT_EQ(JS_Kind(kxl::Get(*target, name).v), (uint32_t)VALUE_UNDEFINED);
            kxl::Put(*target, name, 12345.0);
            EXPECT_EQ(JS_Kind(kxl::Get(*target, name).v), (uint32_t)VALUE_UNDEFINED);
            Thrown();
            kxl::CallMethod(Object, "defineProperty", *target, name, kxl::NewObject("value", 7.0));
            Thrown();
            EXPECT_EQ(JS_Kind(kxl::Get(*target, name).v), (uint32_t)VALUE_UNDEFINED);
            EXPECT_EQ(JS_Kind(kxl::CallMethod(Object, "getOwnPropertyDescriptor", *target, name).v),
                      (uint32_t)VALUE_UNDEFINED);
            Thrown();
        }
    }
    // A pointer carried over from one object to another is never made: the objects keep working as before.
    EXPECT_EQ(kxl::CallFunction(abs, Value(), -3.0).Real(), 3);
    EXPECT_EQ(kxl::Get(text, "length").Real(), 3);
    EXPECT_EQ(TextOf(kxl::CallMethod(text, "charAt", 1.0)), "b");
    EXPECT_EQ(Thrown(), "");
}
