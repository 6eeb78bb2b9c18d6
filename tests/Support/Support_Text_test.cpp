/*
 * Converts texts between UTF-8 and UTF-16 in both directions and compares the results with
 * hand-written units and bytes. Two wrappers call the converters with an explicit length, copy the
 * result into a standard string and release the buffer with MEM_FREE. Well-formed text must
 * survive the round trip, while ill-formed bytes and lone surrogates must become U+FFFD. The
 * zero-terminated forms and null input are tried on the converters directly.
 */
#include "Platform/MemoryManager.h"
#include "Support/Support_Text.h"
#include <gtest/gtest.h>
#include <string>

namespace {
std::u16string ToU16(const std::string& s) {
    int32_t n = -1;
    // The copy uses the reported count, so zeros inside the text survive; the terminator at w[n]
    // is not part of that count.
    uint16_t* w = Support_UTF8ToUTF16(s.data(), (int64_t)s.size(), &n);
    std::u16string out(w, w + n);
    EXPECT_EQ(w[n], 0);
    MEM_FREE(w);
    return out;
}
std::string ToU8(const std::u16string& s) {
    int32_t n = -1;
    char* t = Support_UTF16ToUTF8((const uint16_t*)s.data(), (int64_t)s.size(), &n);
    std::string out(t, t + n);
    EXPECT_EQ(t[n], 0);
    MEM_FREE(t);
    return out;
}
} // namespace

TEST(TextConversion, WellFormedTextsRoundTrip) {
    const std::string texts[] = {"", "plain", "grüße", "€ and ✓", "\xF0\x9F\x98\x80 smile", std::string("nul\0in", 6),
                                 "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"};
    for (const std::string& t : texts) EXPECT_EQ(ToU8(ToU16(t)), t) << t;
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give 0xD83D and its lower ten bits
    // 0x200 give 0xDE00.
    EXPECT_EQ(ToU16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
    EXPECT_EQ(ToU16("a\xC3\xA9"), (std::u16string{u'a', 0xE9}));
}

TEST(TextConversion, IllFormedUTF8BecomesReplacementCharacters) {
    const char16_t R = 0xFFFD;
    struct Case { std::string in; std::u16string out; };
    const Case cases[] = {
        {"\x80", {R}},                             // stray continuation
        {"a\xC3", {u'a', R}},                       // cut short at the end
        {"\xC3" "a", {R, u'a'}},                    // missing continuation: the next byte still counts
        {"\xC0\xAF", {R, R}},                       // overlong '/'
        {"\xE0\x80\xAF", {R, R, R}},                // overlong three-byte form
        {"\xED\xA0\x80", {R, R, R}},                // an encoded surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},         // past U+10FFFF
        {"\xE2\x82", {R}},                          // well-formed prefix consumed as one
        {"\xF5\xFF", {R, R}},
    };
    for (const Case& c : cases) EXPECT_EQ(ToU16(c.in), c.out);
    int32_t n = -1;
    uint16_t* w = Support_UTF8ToUTF16("zero\xC3", -1, &n); // zero-terminated form stops at the terminator
    EXPECT_EQ(std::u16string(w, w + n), (std::u16string{u'z', u'e', u'r', u'o', R}));
    MEM_FREE(w);
    EXPECT_EQ(Support_UTF8ToUTF16(nullptr), nullptr);
}

TEST(TextConversion, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    EXPECT_EQ(ToU8(std::u16string{0xD800}), R);
    EXPECT_EQ(ToU8(std::u16string{0xDC00, u'x'}), R + "x");
    // The halves would form a pair if adjacent, but the x between them leaves both unpaired, so
    // two replacements come out.
    EXPECT_EQ(ToU8(std::u16string{0xD83D, u'x', 0xDE00}), R + "x" + R);
    EXPECT_EQ(ToU8(std::u16string{0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF");
    uint16_t zeroTerminated[] = {u'h', 0xE9, 0};
    char* t = Support_UTF16ToUTF8(zeroTerminated);
    EXPECT_STREQ(t, "h\xC3\xA9");
    MEM_FREE(t);
    EXPECT_EQ(Support_UTF16ToUTF8(nullptr), nullptr);
}
