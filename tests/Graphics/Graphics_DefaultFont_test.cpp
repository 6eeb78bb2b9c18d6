// Text painted in the default font for the message box the runtime draws itself: lines at '\n', breaks between
// words before the width is passed, a word wider than the line broken where it must be, and characters the sheet
// lacks shown as '?'.
#include "Graphics/Graphics_DefaultFont.h"
#include "os/OS_Window.h"
#include <gtest/gtest.h>
#include <string>

namespace {
int Advance(const std::string& s) {
    int w = 0;
    for (char c : s) w += GR_Text_DefaultGlyph((unsigned char)c)[2];
    return w;
}
// Whether a row band of the picture (one line) holds any ink.
bool LineInked(const pwin::TextPicture& p, int line, int lineH) {
    for (int y = line * lineH; y < (line + 1) * lineH; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.ink[(size_t)y * p.width + x] > 128) return true;
    return false;
}
} // namespace

TEST(DefaultFontPicture, LinesBreakAtNewlinesAndBetweenWordsWithinTheWidth) {
    const int lineH = GR_Text_DefaultGlyph('A')[3];
    struct Case {
        const char* name;
        std::string text;
        int maxWidth;
        int lines;
        int width;
    } cases[] = {
        {"fits", "Could not open 'x.png'.", 560, 1, Advance("Could not open 'x.png'.")},
        {"newline", "First\nSecond line", 560, 2, Advance("Second line")},
        {"wraps between words", "Could not open files", Advance("Could not open f"), 2, Advance("Could not open")},
        {"a word wider than the line", std::string(40, 'W'), 50, -1, -1},
        {"narrower than a character", "abc", 0, 3, Advance("b")},
        {"not in the sheet", "\xC3\xA9t\xC3\xA9", 560, 1, Advance("?t?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pwin::TextPicture p;
        ASSERT_TRUE(GR_Text_PaintDefault(c.text, c.maxWidth, &p));
        ASSERT_EQ(p.ink.size(), (size_t)p.width * p.height);
        ASSERT_EQ(p.height % lineH, 0);
        const int lines = p.height / lineH;
        if (c.lines > 0) {
            EXPECT_EQ(lines, c.lines);
        } else {
            EXPECT_GT(lines, 1);
        }
        if (c.width > 0) {
            EXPECT_EQ(p.width, c.width);
        }
        if (c.maxWidth > 0) {
            EXPECT_LE(p.width, c.maxWidth);
        }
        for (int l = 0; l < lines; ++l) EXPECT_TRUE(LineInked(p, l, lineH)) << "line " << l;
    }
}
