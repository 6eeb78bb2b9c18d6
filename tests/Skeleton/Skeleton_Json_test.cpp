/*
 * Tests the JSON parser by building trees from short texts and reading them back through the
 * lookup calls. A failed parse gives a null root and leaves a position behind, which points into
 * the caller's text and is shared by all parses, so it has to be read before the next one and
 * while that text is alive. Further tests cover escapes, number reading under another locale, and
 * random damage.
 */
#include "Skeleton/Skeleton_Json.h"
#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace Skeleton;

namespace {
// Disposes the tree when a test ends, also when an ASSERT returns early.
struct Tree {
    Json* root;
    explicit Tree(const char* text) : root(JsonCreate(text)) {}
    ~Tree() { JsonDispose(root); }
};
} // namespace

TEST(SkeletonJson, ValuesAndLookup) {
    Tree t(" {\"Bones\": [1, 2.5, -0.5], \"name\": \"hip\", \"n\": 3, \"t\": true, \"f\": false, \"z\": null,"
           " \"name\": \"second\"} trailing text");
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.root->type, JsonObject);
    // Both members called "name" are counted, so size is the number of members written, not of
    // distinct names.
    EXPECT_EQ(t.root->size, 7);
    Json* bones = JsonGetItem(t.root, "bones");  // names match without regard to case
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->type, JsonArray);
    EXPECT_EQ(bones->size, 3);
    Json* neg = bones->child->next->next;
    EXPECT_FLOAT_EQ(neg->valueFloat, -0.5f);
    // The integer value is cut toward zero, so -0.5 gives 0.
    EXPECT_EQ(neg->valueInt, 0);
    EXPECT_STREQ(JsonGetString(t.root, "name", "d"), "hip");   // first of repeated members
    EXPECT_EQ(JsonGetString(t.root, "n", "d"), nullptr);       // a number is not a string, and not the default
    EXPECT_STREQ(JsonGetString(t.root, "missing", "d"), "d");
    EXPECT_EQ(JsonGetInt(t.root, "t", 7), 1);
    EXPECT_EQ(JsonGetInt(t.root, "f", 7), 0);
    EXPECT_EQ(JsonGetInt(t.root, "missing", 7), 7);
    EXPECT_FLOAT_EQ(JsonGetFloat(t.root, "n", 0), 3.0f);
    // A null value is an item of its own kind; only a missing name gives no item.
    EXPECT_EQ(JsonGetItem(t.root, "z")->type, JsonNull);
}

TEST(SkeletonJson, StringEscapes) {
    // The first row joins a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes
    // in UTF-8. A low surrogate on its own is dropped while the x after it stays.
    struct { const char* text; const char* expect; } cases[] = {
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\u0000\"", ""},
        {"\"\\udc00x\"", "x"},
        {"\"\\ud83dx\"", "x"},            // a high surrogate without its pair is dropped
        {"\"a\\\"b\\\\c\\/d\"", "a\"b\\c/d"},
        {"\"\\t\\n\\u00e9\\u20ac\"", "\t\n\xC3\xA9\xE2\x82\xAC"},
        {"\"open", "open"},               // unclosed string ends with the text
    };
    for (auto& c : cases) {
        Tree t(c.text);
        ASSERT_NE(t.root, nullptr) << c.text;
        EXPECT_STREQ(t.root->valueString, c.expect) << c.text;
    }
}

TEST(SkeletonJson, ErrorsReportTheirPosition) {
    // Positions are byte offsets from the start of the text. Blank text fails at its end, after
    // the spaces, while a misspelt literal such as "truth" fails at its first letter.
    struct { const char* text; std::size_t at; } cases[] = {
        {"[1,2,]", 5},
        {"", 0},
        {"  \t\n", 4},
        {"{\"a\" 1}", 5},
        {"{a:1}", 1},
        {"{\"a\":1 \"b\":2}", 7},
        {"[1 2]", 3},
        {"truth", 0},
        {"x", 0},
        {"-", 0},
        {"0x10", 1},  // numbers are decimal: hexadecimal is refused where it stops being one
        {"[0x10]", 2},
        {"12px", 2},
    };
    for (auto& c : cases) {
        Json* root = JsonCreate(c.text);
        EXPECT_EQ(root, nullptr) << c.text;
        // Has to stop the test on null, as the next line subtracts from this pointer.
        ASSERT_NE(JsonErrorPosition(), nullptr) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(JsonErrorPosition() - c.text), c.at) << c.text;
    }
    Tree ok("trueX");  // a literal is known by its letters alone; trailing bytes are ignored
    ASSERT_NE(ok.root, nullptr);
    EXPECT_EQ(ok.root->valueInt, 1);
    EXPECT_EQ(JsonErrorPosition(), nullptr);  // reset on every parse
}

TEST(SkeletonJson, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the first one returned.
    std::string saved = previous ? previous : "C";
    // A comma-decimal locale, when installed, must not change how "1.5" reads.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    Tree t("[1.5, 2e3, -7.9, 1e400]");
    // Restored before any ASSERT, which could return and leave the whole process in the other
    // locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_NE(t.root, nullptr);
    EXPECT_FLOAT_EQ(t.root->child->valueFloat, 1.5f);
    EXPECT_EQ(t.root->child->next->valueInt, 2000);
    EXPECT_EQ(t.root->child->next->next->valueInt, -7);
    // 1e400 is beyond the range of a double; it reads as infinity and is not an error.
    EXPECT_TRUE(std::isinf(t.root->child->next->next->next->valueFloat));
    if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; checked under C only";
}

TEST(SkeletonJson, DamagedTextNeverCrashes) {
    const std::string good = "{\"skeleton\":{\"hash\":\"x\",\"spine\":\"1\"},\"bones\":[{\"name\":\"root\"},"
                             "{\"name\":\"a\",\"parent\":\"root\",\"x\":1.5,\"s\":\"\\u00e9\\ud83d\\ude00\"}]}";
    std::mt19937 rng(33);
    for (int i = 0; i < 4000; ++i) {
        std::string s = good;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = rng() % s.size();
            switch (rng() % 3) {
            // Any byte but 0, so broken UTF-8 and control characters occur while the text keeps
            // its length.
            case 0: s[at] = static_cast<char>(1 + rng() % 255); break;
            case 1: s.erase(at, 1 + rng() % 8); break;
            default: s.resize(at); break;
            }
            // An erase or a cut at 0 can leave nothing, and the next edit would then take a
            // remainder by zero.
            if (s.empty()) break;
        }
        Json* root = JsonCreate(s.c_str());
        if (!root) {
            ASSERT_NE(JsonErrorPosition(), nullptr);
            ASSERT_GE(JsonErrorPosition(), s.c_str());
            // The end itself is allowed, since a text that breaks off is reported at its
            // terminating NUL.
            ASSERT_LE(JsonErrorPosition(), s.c_str() + s.size());
        }
        // Also called with the null root of a refused text.
        JsonDispose(root);
    }
    std::string deep(100000, '[');
    EXPECT_EQ(JsonCreate(deep.c_str()), nullptr);  // refused, not a stack overflow
}
