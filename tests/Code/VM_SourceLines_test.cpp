// Code positions mapped to source lines: the line table lookup, the line number (with "#line" directives) and the
// line's text, on sources that are cut, long or end inside a character.
#include "Code/VM_Bytecode.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {
// The source in a block of exactly its own size, so that a read past its terminating zero is caught.
std::unique_ptr<char[]> SourceLines_ExactText(const std::string& text) {
    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    return block;
}
} // namespace

TEST(VMSourceLines, LineEntryIsTheLastAtOrBeforeThePosition) {
    const VMLineEntry table[] = {{0, 0}, {12, 5}, {40, 9}};
    EXPECT_EQ(VMBuffer_FindLineEntry(table, 3, 8), &table[0]);
    EXPECT_EQ(VMBuffer_FindLineEntry(table, 3, 40), &table[2]);
    EXPECT_EQ(VMBuffer_FindLineEntry(table, 3, 100), &table[2]);
    const VMLineEntry late[] = {{4, 0}};
    EXPECT_EQ(VMBuffer_FindLineEntry(late, 1, 0), nullptr);
    EXPECT_EQ(VMBuffer_FindLineEntry(nullptr, 0, 0), nullptr);
}

TEST(VMSourceLines, LineNumbersAndDirectives) {
    VMLineEntry third{0, 4};
    EXPECT_EQ(Code_GetSourceLine(&third, "a\nb\nc", nullptr), 3);
    EXPECT_STREQ(Code_GetSourceLineText(&third, "a\nb\nc"), "c");

    char* file = nullptr;
    VMLineEntry afterDirective{0, 16};
    EXPECT_EQ(Code_GetSourceLine(&afterDirective, "a\n#line main 10\nc", &file), 10);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "main");
    std::free(file);

    VMLineEntry past{0, 1000}, negative{0, -1};
    EXPECT_EQ(Code_GetSourceLine(&past, "a\nb\nc", nullptr), 3) << "an offset past the text is its last character";
    EXPECT_EQ(Code_GetSourceLine(&negative, "a\nb", nullptr), -1);
    EXPECT_EQ(Code_GetSourceLine(nullptr, "a", nullptr), -1);
    EXPECT_STREQ(Code_GetSourceLineText(nullptr, "a"), "<unknown source line>");

    // A directive's number is read from the file: one at the end of the integer range saturates.
    auto high = SourceLines_ExactText("x\n#line f 2147483647\na\nb\nc");
    auto low = SourceLines_ExactText("x\n#line f -99999999999\na\nb\nc");
    VMLineEntry last{0, 1000};
    EXPECT_EQ(Code_GetSourceLine(&last, high.get(), nullptr), INT_MAX);
    EXPECT_EQ(Code_GetSourceLine(&last, low.get(), nullptr), INT_MIN + 2);
}

TEST(VMSourceLines, LineTextIsBoundedByItsBufferAndTheSource) {
    std::string longLine(300, 'x');
    VMLineEntry inLong{0, 2};
    EXPECT_EQ(std::string(Code_GetSourceLineText(&inLong, ("a\n" + longLine + "\nb").c_str())), longLine.substr(0, 255));

    // Characters count as one each; a character that would not fit the 255 bytes is left out whole.
    std::string wide = "a";
    for (int k = 0; k < 100; ++k) wide += "\xE2\x82\xAC"; // 301 bytes, 101 characters
    VMLineEntry second{0, 50};
    EXPECT_EQ(std::string(Code_GetSourceLineText(&second, wide.c_str())), wide.substr(0, 253));

    // Texts that end inside a character: nothing past the terminating zero is read.
    for (const char* cut : {"ab\xE2", "ab\xE2\x82", "a\n\xF0\x9F", "\xC3"}) {
        auto text = SourceLines_ExactText(cut);
        for (int32_t offset : {0, 1, 2, 3, 50}) {
            VMLineEntry e{0, offset};
            const char* line = Code_GetSourceLineText(&e, text.get());
            EXPECT_LE(std::strlen(line), std::strlen(cut)) << cut << " @" << offset;
            EXPECT_GE(Code_GetSourceLine(&e, text.get(), nullptr), 1);
        }
    }
    VMLineEntry cutEnd{0, 2};
    auto cut = SourceLines_ExactText("ab\xE2");
    EXPECT_STREQ(Code_GetSourceLineText(&cutEnd, cut.get()), "ab\xE2");
}
