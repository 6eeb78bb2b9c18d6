/*
 * Pins down a UTF-8 decoder that takes the length from the lead byte and yields 16-bit characters,
 * together with the encoder, search, comparison and substring helpers. The decoding loop moves one
 * pointer through the text until a zero byte or a zero character, and UTF8_Length must agree with
 * the number of characters collected.
 */
#include "Support/Support_UTF8.h"
#include "Platform/MemoryManager.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(UTF8, DecodesByLeadByteAndStopsAtTheTerminator) {
    // With F0 9F 98 the last two bytes give 0x1F << 6 plus 0x18, which is 0x07D8. With 9F 80 the
    // lead gives 0x1F << 6, which is 0x7C0.
    struct Case {
        const char* text;
        std::vector<uint16_t> chars;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x07D8}},    // a four-byte lead reads three bytes; the cut 0x80 lead ends the text
        {"\x9F\x80z", {0x7C0, 'z'}},                            // 0x80-0x9F lead two bytes
        {"ab\xE2\x82", {'a', 'b'}},                              // cut short by the terminator
        {"\xC3", {}},
    };
    for (auto& c : cases) {
        std::vector<uint16_t> got;
        const char* p = c.text;
        while (*p) {
            const char* before = p;
            uint16_t ch = UTF8_DecodeChar(&p);
            // A character cut short by the terminator decodes as 0 and is not counted.
            if (ch == 0) break;
            EXPECT_GT(p, before);
            got.push_back(ch);
        }
        EXPECT_EQ(got, c.chars) << c.text;
        EXPECT_EQ(UTF8_Length(c.text), (int)c.chars.size()) << c.text;
    }
}

TEST(UTF8, EncodesLowSixteenBits) {
    struct Case {
        uint32_t cp;
        // 0x1F600 loses its upper bits and is encoded as 0xF600, hence EF 98 80.
        std::string bytes;
    } cases[] = {{0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xEF\x98\x80"}};
    for (auto& c : cases) {
        char buf[4];
        char* w = buf;
        UTF8_EncodeChar(&w, c.cp);
        // The length comes from how far the encoder moved w, so buf needs no terminator.
        EXPECT_EQ(std::string(buf, (size_t)(w - buf)), c.bytes);
    }
}

TEST(UTF8, SearchAndCompare) {
    EXPECT_EQ(UTF8_IndexOf("\xC3\xA9", "a\xC3\xA9z"), 1);
    EXPECT_EQ(UTF8_IndexOf("", "abc"), -1);
    EXPECT_EQ(UTF8_IndexOf("x", nullptr), -1);
    const char* t = "ab";
    EXPECT_EQ(UTF8_FindFirst(t, ""), t);
    EXPECT_EQ(UTF8_FindFirst("", "a"), nullptr);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_LT(UTF8_CompareN("abc", "abd", 3), 0);
    EXPECT_EQ(UTF8_CompareNoCase("File.PNG", "file.png"), 0);
    EXPECT_NE(UTF8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0); // only ASCII letters fold
    const char* path = "dir\\sub/\xC3\xA9.png";
    // The later of the two separators wins: the backslash is at 3, the slash at 7.
    EXPECT_EQ(UTF8_FindLastOf(path, '\\', '/'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf("none", '\\', '/'), nullptr);
    char* out = nullptr;
    // A count of 5 runs past the end and takes what is left.
    String_Substring(&out, "a\xC3\xA9z", 1, 5);
    EXPECT_STREQ(out, "\xC3\xA9z");
    String_Append(&out, "!");
    EXPECT_STREQ(out, "\xC3\xA9z!");
    MEM_FREE(out);
}

} // namespace
