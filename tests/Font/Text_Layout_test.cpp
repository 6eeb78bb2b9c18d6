// Line splitting and measuring: breaks, '#', wrapping, heights.
#include "Font/Font_Main.h"
#include "Font/Font_Text.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Checks how text is split into lines and how those lines are measured, using the default font
// with no game loaded. Lines runs the splitter and turns its 16-bit characters into plain strings,
// with '?' for each unit outside ASCII, so that results can be compared with literals. The fixture
// resets the text state and the version flag, both global, around each test.
std::vector<std::string> Lines(const char* text, int wrap) {
    TStringList list;
    GR_Text_SplitLines(text, wrap, &list);
    std::vector<std::string> out;
    for (uint16_t* l : list.lines) {
        std::string s;
        for (; *l; ++l) s += *l < 128 ? (char)*l : '?';
        out.push_back(s);
    }
    return out;
}
using V = std::vector<std::string>;

class TextLayout : public ::testing::Test {
protected:
    void SetUp() override { GR_Text_ResetState(); }
    void TearDown() override {
        GR_Text_Shutdown();
        // Left set, the flag would make '#' an ordinary character in the tests that follow.
        IsVersion2 = false;
    }
};

TEST_F(TextLayout, BreaksWithoutWrapping) {
    struct Case {
        const char* text;
        V lines;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\n", {"A"}},
        {"A\n\n", {"A", ""}},
        {"A\r\nB", {"A", "B"}},
        {"A\n\rB", {"A", "B"}},
        {"A\r\rB", {"A", "", "B"}},
        {"one#two", {"one", "two"}},
        {"a\\#b", {"a#b"}},
        {"##", {"", ""}},
    };
    // CR and LF together, in either order, are one break, while two CRs are two. A break at the
    // end adds no empty line: "A\n" gives one line and "A\n\n" gives two.
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, -1), c.lines) << c.text;
    EXPECT_EQ(Lines("wide text", 10000000), V{"wide text"}) << "10,000,000 means no wrapping";
    EXPECT_TRUE(Lines(nullptr, -1).empty());
}

TEST_F(TextLayout, HashIsLiteralInVersion2Data) {
    IsVersion2 = true;
    EXPECT_EQ(Lines("a#b", -1), V{"a#b"});
}

TEST_F(TextLayout, WrapsAtSpacesAndKeepsLongWordsWhole) {
    // Measured instead of written as a number, so the wrap widths follow the font's glyphs.
    int aaa = GR_Text_Width("aaa", -1);
    ASSERT_GT(aaa, 0);
    int w = aaa + GR_Text_Width(" ", -1) + 1; // "aaa" fits, "aaa b" does not
    EXPECT_EQ(Lines("aaa bbb", w), (V{"aaa", "bbb"}));
    EXPECT_EQ(Lines("aaa bbb ccc", w), (V{"aaa", "bbb", "ccc"}));
    EXPECT_EQ(Lines("abcdefghij k", aaa), (V{"abcdefghij", "k"})) << "a word wider than the width stays whole";
    EXPECT_TRUE(Lines("aaa", 0).empty()) << "a wrap width of 0 makes no lines";
    EXPECT_EQ(Lines("aa\nbb", 1000), V{"aa\nbb"}) << "with wrapping only CR breaks";
    EXPECT_EQ(Lines("aa#bb", 1000), (V{"aa", "bb"}));
    EXPECT_EQ(GR_Text_Width("a b", 100), GR_Text_Width("a b", -1));
}

TEST_F(TextLayout, HeightsAndWidths) {
    int line = GR_Text_FontInUse()->GetLineHeight(nullptr);
    EXPECT_EQ(line, 13);
    EXPECT_EQ(GR_Text_Height("", -1, -1), 0);
    EXPECT_EQ(GR_Text_Height("A", -1, -1), line);
    EXPECT_EQ(GR_Text_Height("A\nB", -1, -1), 2 * line);
    // Each of the two breaks adds the given distance of 5, and the last line its full height: 2 x
    // 5 + 13 = 23.
    EXPECT_EQ(GR_Text_Height("A#B#C", 5, -1), line + 10);
    EXPECT_EQ(GR_Text_Width("ab#abcd", -1), GR_Text_Width("abcd", -1)) << "the widest line";
    EXPECT_EQ(GR_Text_Width("", -1), 0);
    // Characters the default font lacks (it has no stand-in glyph either) draw nothing and measure 0.
    EXPECT_EQ(GR_Text_Width("\xE2\x82\xAC\xE2\x82\xAC", -1), 0);
}

TEST_F(TextLayout, FontSelectionFallsBackToTheDefaultFont) {
    GR_Text_SetFont(7); // no such font
    EXPECT_EQ(g_Text.font, -1);
    EXPECT_EQ(GR_Text_FontInUse(), GR_Text_GetDefaultFont());
    GR_Text_SetHAlign(5);
    GR_Text_SetVAlign(2);
    // The horizontal alignment of 5 is out of range and leaves 0, while the vertical 2 is
    // accepted.
    EXPECT_EQ(g_Text.halign, 0);
    EXPECT_EQ(g_Text.valign, 2);
}
} // namespace
