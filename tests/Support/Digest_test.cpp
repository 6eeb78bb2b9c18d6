/*
 * Checks the checksum, hash and Base64 routines against known digests and fixed byte patterns. The
 * hash tests go through small helpers that run init, update, final and to-hex on a fresh context,
 * so a test supplies only the text and how it is fed. One test drives a SHA-1 context by hand,
 * because it looks at the state between those calls. Where Base64 bounds matter, the output is
 * filled with '#' first so that a stray write shows.
 */
#include "Support/Support_Digest.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(CRC32, RegisterWithoutFinalInversion) {
    EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(~CRC32_String("abc"), 0x352441C2u) << "the complement is the usual CRC-32";
    EXPECT_EQ(CRC32_String("123456789"), ~0xCBF43926u);
    // No input leaves the starting register of all ones, and a null pointer counts as no input.
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    // The register carries over between updates.
    const char* text = "The quick brown fox jumps over the lazy dog";
    uint32_t reg = CRC32_Update(text, 10, 0xFFFFFFFFu);
    reg = CRC32_Update(text + 10, std::strlen(text) - 10, reg);
    EXPECT_EQ(reg, CRC32_Buffer(text, std::strlen(text)));
    EXPECT_EQ(~reg, 0x414FA339u);
    const double one = 1.0; // bytes of a real as stored
    // 1.0 is 0x3FF0000000000000, which a little-endian machine stores as six zero bytes, then F0
    // and 3F; the comparison holds only for that byte order.
    EXPECT_EQ(CRC32_Buffer(&one, 8), CRC32_Update("\0\0\0\0\0\0\xF0\x3F", 8, 0xFFFFFFFFu));
}

// Hashes the text in pieces of at most chunk bytes. A chunk of 0 would never advance the loop, and
// empty text makes no update call, so its digest comes from init and final alone.
std::string MD5Hex(const std::string& text, size_t chunk) {
    MD5Context ctx;
    MD5_Init(&ctx);
    for (size_t at = 0; at < text.size(); at += chunk)
        MD5_Update(&ctx, text.data() + at, std::min(chunk, text.size() - at));
    MD5_Final(&ctx);
    char hex[33];
    MD5_DigestToHex(&ctx, hex);
    return hex;
}

TEST(MD5, RfcTestSuite) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MD5Hex(c.text, 1 << 20), c.digest);
        // Pieces of 7 do not line up with the 64-byte block: the tenth piece of the 80-byte text
        // covers bytes 63 to 69, so the context has to split it across two blocks.
        EXPECT_EQ(MD5Hex(c.text, 7), c.digest) << "fed in pieces";
    }
    // Lengths around the 56-byte padding boundary.
    EXPECT_EQ(MD5Hex(std::string(55, 'a'), 64), "ef1772b6dff9a122358552954ad0df65");
    // With 55 bytes, the 0x80 marker and the 8-byte length just fill one block (55 + 1 + 8 = 64).
    // 56 bytes push the length into a second block, and 64 leave the padding a block of its own.
    EXPECT_EQ(MD5Hex(std::string(56, 'a'), 64), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(MD5Hex(std::string(64, 'a'), 64), "014842d480b571495a4a0363793f7367");
}

// Feeds the same text repeat times into one context, so a million-byte message needs no long
// string. The final call is checked with EXPECT because an ASSERT returns void and does not
// compile in a function that returns a string.
std::string SHA1Hex(const std::string& text, int repeat) {
    SHA1Context ctx;
    SHA1_Init(&ctx);
    for (int i = 0; i < repeat; ++i)
        SHA1_Update(&ctx, text.data(), text.size());
    EXPECT_TRUE(SHA1_Final(&ctx));
    char hex[41];
    SHA1_DigestToHex(&ctx, hex);
    return hex;
}

TEST(SHA1, RfcTestSuite) {
    EXPECT_EQ(SHA1Hex("abc", 1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(SHA1Hex("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(SHA1Hex("0123456701234567012345670123456701234567012345670123456701234567", 10),
              "dea356a2cddd90c7a7ecedc5ebb563934f460452");
    EXPECT_EQ(SHA1Hex("", 1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The 0x80 byte at position 56 needs an extra block.
    EXPECT_EQ(SHA1Hex(std::string(56, 'a'), 1), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
}

TEST(SHA1, InputAfterTheResultCorruptsTheContext) {
    SHA1Context ctx;
    SHA1_Init(&ctx);
    SHA1_Update(&ctx, "abc", 3);
    ASSERT_TRUE(SHA1_Final(&ctx));
    EXPECT_TRUE(SHA1_Final(&ctx)) << "taking the result twice keeps it";
    EXPECT_EQ(ctx.state[0], 0xA9993E36u);
    // Zero bytes after the final call do not count as further input, but a single byte does, and
    // the final call then reports failure.
    SHA1_Update(&ctx, "", 0);
    EXPECT_FALSE(ctx.corrupted) << "empty input does nothing";
    SHA1_Update(&ctx, "d", 1);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1_Final(&ctx));
}

// Sizes the buffer exactly: four characters for each started group of three bytes, plus the
// terminator, so 4 bytes need 4 * 2 + 1 = 9. The returned count leaves out the terminator, which
// the conversion to a string relies on.
std::string Encode(const std::string& bytes) {
    std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1, '#');
    size_t n = Base64_Encode(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(n, out.size() - 1);
    return out.data();
}

TEST(Base64, RoundTrips) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {std::string("\0\xFF\xFE\x01", 4), "AP/+AQ=="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(c.bytes), c.text);
        std::vector<char> back(c.bytes.size() + 8, '#');
        int n = Base64_Decode(c.text, (int)back.size(), back.data());
        EXPECT_EQ(n, (int)c.bytes.size());
        EXPECT_EQ(std::string(back.data(), (size_t)n), c.bytes);
        EXPECT_EQ(back[(size_t)n], 0) << "terminated";
    }
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += (char)i;
    std::string text = Encode(all);
    std::vector<char> back(300);
    ASSERT_EQ(Base64_Decode(text.c_str(), (int)back.size(), back.data()), 256);
    EXPECT_EQ(std::string(back.data(), 256), all);
}

TEST(Base64, DecodeStopsAtPaddingOrAForeignCharacter) {
    char out[32];
    EXPECT_EQ(Base64_Decode("Zm9v=YmFy", sizeof out, out), 3);
    EXPECT_STREQ(out, "foo");
    // Zm9v gives three bytes; the Y before the '!' carries six bits, too few for another. In the
    // next case Ym carries twelve bits and yields the b even without padding.
    EXPECT_EQ(Base64_Decode("Zm9vY!mFy", sizeof out, out), 3) << "a leftover single character gives nothing";
    EXPECT_EQ(Base64_Decode("Zm9vYm", sizeof out, out), 4);
    EXPECT_STREQ(out, "foob");
    EXPECT_EQ(Base64_Decode(nullptr, sizeof out, out), 0);
    EXPECT_STREQ(out, "");
}

TEST(Base64, DecodeNeverWritesPastTheCapacity) {
    struct Case {
        int capacity;
        int written;
        const char* kept;
        bool terminated;
    };
    // "Zm9vYmFy" is "foobar"; bytes go only below capacity - 1.
    const Case cases[] = {{0, 0, "", false},     {1, 0, "", false},     {2, 1, "f", false},
                          {4, 3, "foo", false},  {5, 4, "foob", false}, {7, 6, "foobar", false},
                          {8, 6, "foobar", true}};
    // The terminator obeys the same limit as the data. At capacity 7 the six bytes fill indexes 0
    // to 5 and index 6 is already out of reach, so nothing ends the text; at capacity 8 it fits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(Base64_Decode("Zm9vYmFy", c.capacity, out), c.written);
        EXPECT_EQ(std::string(out, (size_t)c.written), c.kept);
        EXPECT_EQ(out[c.written], c.terminated ? '\0' : '#');
        for (int i = c.capacity > 0 ? c.capacity - 1 : 0; i < 16; ++i) {
            if (!(c.terminated && i == c.written)) {
                ASSERT_EQ(out[i], '#') << "byte " << i << " was written";
            }
        }
    }
    // Without termination the byte after the output stays untouched even when room remains.
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(Base64_Decode("Zg==", sizeof out, out, false), 1);
    EXPECT_EQ(out[1], '#');
}

} // namespace
