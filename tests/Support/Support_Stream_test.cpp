/*
 * Checks CStream, a growable byte stream, by writing known values, rewinding and comparing what
 * comes back. Reads and writes share one position, so a test that writes and then reads calls
 * SetPosition(0) in between. The compression tests build their input with zlib itself and feed it
 * to Inflate or ZDecompressStream, intact, damaged or too large. Later tests cover copying between
 * streams with and without sharing memory, undoing a seeded byte permutation, and loading from
 * files in a sandbox.
 */
#include "Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include <zlib.h>

namespace {
// The caller owns the text from ToHexString and releases it with MEM_FREE. An empty stream gives
// null, which becomes "" here.
std::string Hex(CStream& s) {
    char* t = s.ToHexString();
    std::string r = t ? t : "";
    MEM_FREE(t);
    return r;
}

// The buffer starts at zlib's worst-case size. compress2 then replaces n with the length really
// used, and the resize cuts the unused tail off.
std::string Compress(const std::string& in, int level = 6) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), level);
    out.resize(n);
    return out;
}
} // namespace

// 258 is 0x0102, stored low byte first as 02 01 00 00. The size goes 4, 8, 16 as the two integers
// and the 8-byte real are written. Seeking -4 from the end (origin 2) gives 16 - 4 = 12, and the
// unknown origin 9 leaves the position there.
TEST(CStream, GrowsToTheFirstWriteThenDoubles) {
    CStream s(0);
    s.WriteInteger(258);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(Hex(s), "02010000");
    s.WriteInteger(1);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteReal(1.0);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.Seek(-4, 2), 12);
    EXPECT_EQ(s.Seek(0, 9), 12);
}

TEST(CStream, TypedValuesAndTextsRoundTrip) {
    CStream s(0);
    s.WriteString("abc");
    s.WriteString("");
    s.WriteString(nullptr);
    s.WriteInt64(-5);
    s.WriteReal(0.1);
    // 30 digits are 15 bytes: the length 3 in four bytes, the three letters with no terminator,
    // then two zero lengths. Empty and null texts are stored alike, so both read back as null.
    EXPECT_EQ(Hex(s).substr(0, 30), "030000006162630000000000000000");
    s.SetPosition(0);
    char* t = s.ReadString();
    EXPECT_STREQ(t, "abc");
    MEM_FREE(t);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.ReadInt64(), -5);
    EXPECT_EQ(s.ReadReal(), 0.1);
    // Past the end: zeros and no movement.
    s.SetPosition(s.m_Size);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    // A length that claims more than the stream holds reads only what is there.
    CStream lie(0);
    lie.WriteInteger(1000);
    lie.WriteRaw("xy", 2);
    lie.SetPosition(0);
    // Growth by doubling can leave spare bytes after the text, so the size is cut to the 4-byte
    // length plus the two letters.
    lie.m_Size = 6;
    t = lie.ReadString();
    EXPECT_STREQ(t, "xy");
    MEM_FREE(t);
}

TEST(CStream, HexText) {
    // Digits may be of either case, an odd last digit is dropped ("ABC" gives only ab), and text
    // without hex digits gives no bytes. Expected values holding a zero byte need the explicit
    // length, or the string would end there.
    struct { const char* text; std::string bytes; } cases[] = {
        {"0a1B", std::string("\x0a\x1b", 2)}, {"ABC", "\xab"}, {"00ff", std::string("\x00\xff", 2)}, {"zz", ""}};
    for (auto& c : cases) {
        CStream s(0);
        s.FromHexString(c.text);
        EXPECT_EQ(s.GetSize(), (int)c.bytes.size()) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()), c.bytes.size()), c.bytes);
        EXPECT_EQ(s.GetPosition(), 0);
    }
    CStream e(0);
    EXPECT_EQ(e.ToHexString(), nullptr);
}

TEST(CStream, InflateMatchesZlibForManySizes) {
    std::mt19937 rng(7);
    // 16384 and 16385 lie on either side of a 16 KB boundary, and the fixed seed makes each run
    // use the same data.
    for (size_t n : {0u, 1u, 1000u, 16384u, 16385u, 100000u, 300000u}) {
        std::string plain(n, '\0');
        for (auto& c : plain) c = (char)(rng() % 7 + 'a'); // compressible but not trivial
        std::string z = Compress(plain);
        CStream src(0);
        src.WriteRaw(z.data(), (int64_t)z.size());
        src.SetPosition(0);
        CStream dst(0);
        ASSERT_EQ(CStream::Inflate(&src, &dst), 0) << n;
        // The position tells how much was unpacked; the buffer may be larger because of how it
        // grows.
        ASSERT_EQ(dst.GetPosition(), (int)n);
        EXPECT_EQ(0, n ? std::memcmp(dst.GetBuffer(), plain.data(), n) : 0);
    }
}

TEST(CStream, DamagedOrShortCompressedDataFails) {
    std::string z = Compress(std::string(5000, 'q'));
    std::string broken = z;
    broken[z.size() / 2] ^= 0x55;
    // The three inputs are a stream cut off halfway, one with a changed byte in the middle, and
    // text without a zlib header.
    for (const std::string& bad : {z.substr(0, z.size() / 2), broken, std::string("not zlib at all")}) {
        CStream src(0);
        src.WriteRaw(bad.data(), (int64_t)bad.size());
        src.SetPosition(0);
        CStream dst(0);
        EXPECT_NE(CStream::Inflate(&src, &dst), 0);
    }
}

// A few hundred kilobytes that would unpack to 300 MB are refused once past the 256 MB cap.
TEST(CStream, InflationIsCapped) {
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    std::vector<uint8_t> zeros(1 << 20), out(1 << 20);
    std::string packed;
    for (int mb = 0; mb < 300; ++mb) {
        zs.next_in = zeros.data();
        zs.avail_in = (uInt)zeros.size();
        // A full output buffer means deflate may have more waiting, so it is called again until
        // space is left over. Only the last megabyte passes Z_FINISH, which ends the stream.
        do {
            zs.next_out = out.data();
            zs.avail_out = (uInt)out.size();
            deflate(&zs, mb == 299 ? Z_FINISH : Z_NO_FLUSH);
            packed.append((const char*)out.data(), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    ASSERT_LT(packed.size(), 1u << 20);
    CStream src(0);
    src.WriteRaw(packed.data(), (int64_t)packed.size());
    src.SetPosition(0);
    CStream dst(0);
    EXPECT_EQ(CStream::Inflate(&src, &dst), Z_DATA_ERROR);
    // The cap holds for the buffer's size too, so growing must not overshoot it.
    EXPECT_LE(dst.m_Size, CStream::kMaxInflatedBytes);
}

TEST(CStream, CompressedBlock) {
    std::string plain = "alpha channel bytes, alpha channel bytes";
    std::string z = Compress(plain);
    CStream s(0);
    s.WriteInteger((int32_t)z.size());
    s.WriteRaw(z.data(), (int64_t)z.size());
    s.WriteInteger(77);
    s.SetPosition(0);
    // The block is a 4-byte compressed length followed by that many bytes. The result comes back
    // rewound and belongs to the caller, who releases it with CStream_Delete.
    CStream* out = ZDecompressStream(&s);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->GetBuffer()), plain.size()), plain);
    EXPECT_EQ(s.ReadInteger(), 77); // the source moved past the block
    CStream_Delete(out);

    CStream zero(0);
    zero.WriteInteger(0);
    zero.SetPosition(0);
    EXPECT_EQ(ZDecompressStream(&zero), nullptr);
    CStream overlong(0);
    // The length claims 1 MB but far fewer bytes follow, so there is no result.
    overlong.WriteInteger(1 << 20);
    overlong.WriteRaw(z.data(), (int64_t)z.size());
    overlong.SetPosition(0);
    EXPECT_EQ(ZDecompressStream(&overlong), nullptr);
}

TEST(CStream, CopyFromAndAttach) {
    CStream a(0);
    a.WriteRaw("0123456789", 10);
    a.SetPosition(2);
    CStream view(0);
    EXPECT_EQ(view.CopyFrom(&a, 4, true), 4);
    EXPECT_TRUE(view.m_NotOwner);
    EXPECT_EQ(std::memcmp(view.GetBuffer(), "2345", 4), 0);
    EXPECT_EQ(a.GetPosition(), 6);
    CStream copy(0);
    // Only 4 bytes remain after position 6, so the request for 100 is clipped.
    EXPECT_EQ(copy.CopyFrom(&a, 100, false), 4);
    EXPECT_EQ(std::memcmp(copy.GetBuffer(), "6789", 4), 0);
    CStream all(0);
    // Length 0 means the whole source from its start, even though its position is already at the
    // end.
    EXPECT_EQ(all.CopyFrom(&a, 0, false), 10);
    EXPECT_EQ(a.GetPosition(), 10);
    // Writing into a viewing stream copies it first instead of touching the viewed memory.
    view.SetPosition(4);
    // The view begins at byte 2 of a, so its offset 4 is a's byte 6, which must still be '6'
    // afterwards.
    view.WriteRaw("!", 1);
    EXPECT_FALSE(view.m_NotOwner);
    EXPECT_EQ(a.GetBuffer()[6], '6');
    // A negative length copies nothing, attached or not, and both streams stay as they were; so does a source
    // whose position lies outside it.
    for (bool attach : {true, false}) {
        a.SetPosition(3);
        CStream none(0);
        none.WriteRaw("xy", 2);
        EXPECT_EQ(none.CopyFrom(&a, -5, attach), 0) << attach;
        EXPECT_EQ(none.m_Size, 2) << attach;
        EXPECT_EQ(std::memcmp(none.GetBuffer(), "xy", 2), 0) << attach;
        EXPECT_EQ(a.GetPosition(), 3) << attach;
        for (int64_t outside : {int64_t(-4), int64_t(11)}) {
            a.SetPosition(outside);
            EXPECT_EQ(none.CopyFrom(&a, 4, attach), 0) << attach << " " << outside;
            EXPECT_EQ(none.m_Size, 2) << attach << " " << outside;
        }
    }
}

TEST(CStream, UnscrambleInvertsTheSeededPermutation) {
    // Build the forward table exactly as the loader's scrambler does, scramble, then undo.
    int seed = 123456;
    uint8_t T[256];
    int q = seed / 250, r = seed - 250 * q, step = r + 6;
    for (int i = 0; i < 256; ++i) T[i] = (uint8_t)i;
    long c = q + step;
    // The indices run from 1 to 255, so T[0] stays 0. For this seed step is 212 and c starts at
    // 705; 705 % 254 is 197, so the first swap is T[198] with T[199].
    for (int i = 0; i < 10000; ++i, c += step) std::swap(T[c % 254 + 1], T[c % 254 + 2]);
    std::string plain;
    // 31 is odd, so i * 31 takes each byte value once per 256 steps, and the whole table is
    // exercised twice.
    for (int i = 0; i < 512; ++i) plain += (char)(i * 31);
    CStream s(0);
    for (unsigned char ch : plain) {
        uint8_t b = T[ch];
        s.WriteRaw(&b, 1);
    }
    // Length 0 stands for everything from start to the end.
    s.Unscramble(seed, 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()), plain.size()), plain);
    // A part of the stream: the bytes before start and past start + length stay; a length past the end (up to
    // the largest there is) and a start outside the stream touch nothing outside it.
    CStream part(0);
    for (int i = 0; i < 16; ++i) {
        uint8_t b = T[(uint8_t)plain[(size_t)i]];
        part.WriteRaw(&b, 1);
    }
    part.Unscramble(seed, 4, 6);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(part.GetBuffer()[i], i >= 4 && i < 10 ? (uint8_t)plain[(size_t)i] : T[(uint8_t)plain[(size_t)i]]) << i;
    // 10 + INT64_MAX does not fit in 64 bits, so an end computed by plain addition would overflow.
    // This call restores bytes 10 to 15; the three after it change nothing.
    part.Unscramble(seed, 10, INT64_MAX);
    part.Unscramble(seed, 16, 5);
    part.Unscramble(seed, INT64_MAX, INT64_MAX);
    part.Unscramble(seed, -1, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(part.GetBuffer()[i], i >= 4 ? (uint8_t)plain[(size_t)i] : T[(uint8_t)plain[(size_t)i]]) << i;
}

using StreamFiles = FileSandboxTest;

TEST_F(StreamFiles, LoadFromFileSaveAreaFirst) {
    WriteFile(program + "/f.bin", "bundle");
    CStream s(0);
    // The second argument is the number of leading bytes to skip: "bundle" without its first 2 is
    // "ndle".
    s.LoadFromFile("f.bin", 2);
    ASSERT_EQ(s.GetSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()), 4), "ndle");
    WriteFile(saveRoot + "f.bin", "saved!");
    s.LoadFromFile("f.bin", 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetBuffer()), 6), "saved!");
    // A missing file also drops what the stream held before, leaving a null buffer.
    s.LoadFromFile("none.bin", 0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
}
