/*
 * Checks the buffer classes directly, without going through script calls, by comparing return
 * codes, positions, sizes and raw bytes with worked-out values. Typed access goes through Write
 * and Read, which move m_Position, or through Poke and Peek, which take an offset and leave it
 * alone. The buffer kind decides what happens at the end of the storage: fixed refuses or clamps,
 * grow enlarges, and wrap carries on from byte 0. The later tests cover ranges: digests, block
 * copies, fills, raw byte transfers and files, where a length of -1 means up to the end.
 */
#include "Buffer/IBuffer.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>

namespace {
BufferArg N(double v) { return BufferArg::Number(v); }

// Takes an explicit length so that zero bytes inside the range take part in the comparison.
std::string Bytes(const IBuffer& b, int from, int n) {
    return std::string(reinterpret_cast<const char*>(b.m_pData + from), (size_t)n);
}

// Reads at the current position and advances it, so callers seek first.
double ReadNum(IBuffer& b, int type) {
    BufferOut o;
    EXPECT_EQ(b.Read(type, o), 0);
    return o.Number();
}
} // namespace

// Only asked & 511 counts, rounded up to a power of two: 300 gives 512, while 512 and 1024 mask to
// 0 and give 1, and 513 masks to 1.
TEST(IBuffer, AlignmentIsNextPowerOfTwoOfLowNineBits) {
    struct { int asked, got; } cases[] = {{0, 1}, {1, 1}, {3, 4}, {4, 4}, {5, 8}, {300, 512}, {511, 512},
                                          {512, 1}, {1024, 1}, {513, 1}};
    for (auto c : cases) {
        Buffer_Standard b(16, eBuffer_Fixed, c.asked);
        EXPECT_EQ(b.m_Alignment, c.got) << c.asked;
        EXPECT_EQ((uintptr_t)b.m_pData % b.m_Alignment, 0u);
        EXPECT_EQ(b.m_UsedSize, 16);
    }
}

// Every type through every kind and alignment comes back as written, with the kind of value a script gets.
TEST(IBuffer, MixedValuesRoundTripInEveryKindAndAlignment) {
    struct Item { int type; BufferArg in; BufferOut::Kind kind; double num; const char* text; };
    // Values are picked for their conversions: 4000000000 does not fit a signed 32-bit integer and
    // so comes back as Int64, 0.7 becomes a true bool, and the text "42" is parsed into a number.
    const Item items[] = {
        {eBuffer_U8, N(200), BufferOut::Int32, 200, nullptr},
        {eBuffer_S8, N(-5), BufferOut::Int32, -5, nullptr},
        {eBuffer_U16, N(65535), BufferOut::Int32, 65535, nullptr},
        {eBuffer_S16, N(-300), BufferOut::Int32, -300, nullptr},
        {eBuffer_U32, N(4000000000.0), BufferOut::Int64, 4000000000.0, nullptr},
        {eBuffer_S32, N(-123456), BufferOut::Int32, -123456, nullptr},
        {eBuffer_F32, N(1.5), BufferOut::Real, 1.5, nullptr},
        {eBuffer_F64, N(3.141592653589793), BufferOut::Real, 3.141592653589793, nullptr},
        {eBuffer_Bool, N(0.7), BufferOut::Int32, 1, nullptr},
        {eBuffer_String, BufferArg::String("hello"), BufferOut::String, 0, "hello"},
        {eBuffer_U64, BufferArg::Integer(0x123456789ABCDEFll), BufferOut::Int64, (double)0x123456789ABCDEFll, nullptr},
        {eBuffer_S32, BufferArg::String("42"), BufferOut::Int32, 42, nullptr},
    };
    for (int kind : {eBuffer_Fixed, eBuffer_Grow, eBuffer_Wrap, eBuffer_VBuffer}) {
        for (int align : {1, 2, 4, 8, 16}) {
            // The grow buffer starts at 1 byte so that it must enlarge on the way. For the others
            // 256 is enough: twelve items of at most 16 bytes after padding take 192, so the wrap
            // buffer does not wrap here.
            Buffer_Standard b(kind == eBuffer_Grow ? 1 : 256, kind, align);
            for (auto& it : items) ASSERT_EQ(b.Write(it.type, it.in), 0) << kind << "/" << align << "/" << it.type;
            int end = b.m_Position;
            b.Seek(eBuffer_SeekStart, 0);
            for (auto& it : items) {
                BufferOut o;
                ASSERT_EQ(b.Read(it.type, o), 0);
                EXPECT_EQ(o.kind, it.kind) << it.type;
                if (it.text) EXPECT_EQ(o.s, it.text);
                else EXPECT_DOUBLE_EQ(o.Number(), it.num) << kind << "/" << align << "/" << it.type;
            }
            // Reading has to skip the same padding as writing did, so both passes end at the same
            // position.
            EXPECT_EQ(b.m_Position, end);
        }
    }
}

TEST(IBuffer, TypedWritesRespectAlignment) {
    Buffer_Standard b(16, eBuffer_Fixed, 4);
    std::memset(b.m_pData, 0xAA, 16);
    b.Write(eBuffer_U8, N(1));
    // The position is 1 after the byte, so the write first moves to 4. Bytes 1 to 3 are skipped,
    // not cleared, and the value is stored low byte first.
    b.Write(eBuffer_U32, N(0x01020304));
    EXPECT_EQ(b.m_Position, 8);
    EXPECT_EQ(Bytes(b, 0, 8), std::string("\x01\xAA\xAA\xAA\x04\x03\x02\x01", 8));
}

TEST(IBuffer, WrapBufferCarriesAlignmentPhaseAcrossTheEnd) {
    Buffer_Standard b(6, eBuffer_Wrap, 4);
    ASSERT_EQ(b.Write(eBuffer_U32, N(0x11111111)), 0);
    ASSERT_EQ(b.Write(eBuffer_U32, N(0x22222222)), 0); // bytes 4, 5, 0, 1
    EXPECT_EQ(b.m_Position, 2);
    // The logical offset is now 8 but the position is 2. The phase makes up the difference for
    // alignment: 2 + 2 is a multiple of 4, so the next write needs no padding. Without it the
    // position would be moved on to 4.
    EXPECT_EQ(b.m_Phase, 2);
    EXPECT_EQ(Bytes(b, 0, 6), std::string("\x22\x22\x11\x11\x22\x22", 6));
    ASSERT_EQ(b.Write(eBuffer_U32, N(0x33333333)), 0); // logical offset 8 is position 2
    EXPECT_EQ(Bytes(b, 2, 4), std::string("\x33\x33\x33\x33", 4));
    // Ending exactly on the size leaves the position at 6; it is not folded back to 0 yet.
    EXPECT_EQ(b.m_Position, 6);
}

TEST(IBuffer, EndOfBufferByKind) {
    Buffer_Standard grow(4, eBuffer_Grow, 1);
    grow.Seek(eBuffer_SeekStart, 4);
    EXPECT_EQ(grow.Write(eBuffer_U32, N(7)), 0);
    EXPECT_EQ(grow.m_Size, 8);

    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    std::memset(fixed.m_pData, 0, 4);
    fixed.Seek(eBuffer_SeekStart, 2);
    // Two bytes are left for a four-byte value. The write fails as a whole: no partial bytes, and
    // the position stays put.
    EXPECT_EQ(fixed.Write(eBuffer_U32, N(-1)), -2);
    EXPECT_EQ(Bytes(fixed, 0, 4), std::string(4, '\0'));
    EXPECT_EQ(fixed.m_Position, 2);
    BufferOut o;
    EXPECT_EQ(fixed.Read(eBuffer_U32, o), -1);
    // A read past the end also sets the output value, to -3, apart from the return code of -1.
    EXPECT_EQ(o.Number(), -3);
    fixed.Seek(eBuffer_SeekStart, 4);
    EXPECT_EQ(fixed.Write(eBuffer_U8, N(1)), -2);

    Buffer_Standard empty;
    EXPECT_EQ(empty.Write(eBuffer_F64, N(2.5)), 0); // a size-0 grow buffer grows to what it needs
    EXPECT_GE(empty.m_Size, 8);
    EXPECT_EQ(empty.Write(eBuffer_U8, N(3)), 0);
}

TEST(IBuffer, ReadConversionsAndUnsupportedTypes) {
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    std::memset(b.m_pData, 0xFF, 8);
    BufferOut o;
    ASSERT_EQ(b.Read(eBuffer_U32, o), 0);
    // The same four 0xFF bytes are 4294967295 as unsigned, which needs Int64, and -1 as signed.
    EXPECT_EQ(o.kind, BufferOut::Int64);
    EXPECT_EQ(o.i, 4294967295ll);
    b.Seek(eBuffer_SeekStart, 0);
    EXPECT_EQ(ReadNum(b, eBuffer_S32), -1);
    EXPECT_EQ(b.Write(eBuffer_F16, N(1)), -1);
    EXPECT_EQ(b.Write(99, N(1)), -1);
    EXPECT_EQ(b.Write(eBuffer_String, BufferArg::Number(1)), -1); // not a text
    b.Seek(eBuffer_SeekStart, 0);
    EXPECT_EQ(b.Read(eBuffer_F16, o), -1);
    EXPECT_EQ(o.Number(), 0);
    // The position goes from 0 to 2 although the read fails, so a caller cannot simply retry at
    // the same place.
    EXPECT_EQ(b.m_Position, 2); // its bytes are consumed
}

TEST(IBuffer, StringsStopAtZeroOrUsedSize) {
    Buffer_Standard b(16, eBuffer_Grow, 1);
    b.m_UsedSize = 0;
    // eBuffer_Text adds no terminator, so the used size is 3. The string read below therefore ends
    // at the used size instead of at a zero byte.
    b.Write(eBuffer_Text, BufferArg::String("abc"));
    EXPECT_EQ(b.m_UsedSize, 3);
    b.Seek(eBuffer_SeekStart, 0);
    BufferOut o;
    ASSERT_EQ(b.Read(eBuffer_String, o), 0);
    EXPECT_EQ(o.s, "abc");
    EXPECT_EQ(b.m_Position, 4); // one past the used size
    // The byte-level helpers: a null text is written as the text 0x04.
    Buffer_Standard s;
    s.WriteString(nullptr);
    // Reading the two texts back separately works only because WriteString ends each with a zero
    // byte.
    s.WriteString("x");
    s.Seek(eBuffer_SeekStart, 0);
    std::string t;
    ASSERT_TRUE(s.ReadString(t));
    EXPECT_EQ(t, "\x04");
    ASSERT_TRUE(s.ReadString(t));
    EXPECT_EQ(t, "x");
}

TEST(IBuffer, SeekBases) {
    Buffer_Standard b(16, eBuffer_Fixed, 1);
    // Start and relative seeks are clamped at 0, but a start seek may go past the end, as 40
    // shows. End seeks count backwards, 16 - 4 = 12, and are clamped to 0 and 16. An unknown base
    // such as 7 leaves the position unchanged.
    struct { int base, offset, from, expect; } cases[] = {
        {eBuffer_SeekStart, 5, 0, 5},   {eBuffer_SeekStart, -5, 3, 0},   {eBuffer_SeekStart, 40, 0, 40},
        {eBuffer_SeekRelative, 3, 5, 8}, {eBuffer_SeekRelative, -9, 5, 0}, {eBuffer_SeekEnd, 0, 0, 16},
        {eBuffer_SeekEnd, 4, 0, 12},    {eBuffer_SeekEnd, -4, 0, 16},    {eBuffer_SeekEnd, 99, 0, 0},
        {7, 1, 3, 3},
    };
    for (auto c : cases) {
        b.m_Position = c.from;
        EXPECT_EQ(b.Seek(c.base, c.offset), c.expect) << c.base << " " << c.offset;
    }
    Buffer_Standard w(6, eBuffer_Wrap, 4);
    w.m_Position = 4;
    // 4 + 4 = 8 lies past the 6 bytes and becomes position 2 with phase 2. Seeking back crosses
    // the start again, and must undo the phase as well as the position.
    EXPECT_EQ(w.Seek(eBuffer_SeekRelative, 4), 2);
    EXPECT_EQ(w.m_Phase, 2);
    EXPECT_EQ(w.Seek(eBuffer_SeekRelative, -4), 4);
    EXPECT_EQ(w.m_Phase, 0);
}

TEST(IBuffer, PeekAndPokeLeaveThePositionAlone) {
    Buffer_Standard b(16, eBuffer_Fixed, 8);
    b.m_UsedSize = 0;
    // Offset 3 is used as given despite the alignment of 8, and the used size grows to 3 + 8 = 11.
    b.Poke(3, eBuffer_F64, N(6.25));
    EXPECT_EQ(b.m_UsedSize, 11);
    BufferOut o;
    b.Peek(3, eBuffer_F64, o);
    EXPECT_EQ(o.Number(), 6.25);
    EXPECT_EQ(b.m_Position, 0);
    // 9 + 8 = 17 exceeds the 16 bytes, so the result is 0.
    b.Peek(9, eBuffer_F64, o); // does not fit
    EXPECT_EQ(o.Number(), 0);
    b.Poke(15, eBuffer_U16, N(1)); // does not fit: nothing
    b.Poke(-1, eBuffer_U8, N(1));
    b.Peek(0, eBuffer_String, o);
    EXPECT_EQ(o.Number(), 0);
    Buffer_Standard w(4, eBuffer_Wrap, 1);
    w.Poke(6, eBuffer_U32, N(0x04030201)); // starts at 2 and wraps
    // Offset 6 is taken modulo 4. The low bytes 01 and 02 land at 2 and 3, then 03 and 04 at 0 and
    // 1.
    EXPECT_EQ(Bytes(w, 0, 4), std::string("\x03\x04\x01\x02", 4));
    w.Peek(2, eBuffer_U32, o);
    EXPECT_EQ(o.Number(), 0x04030201);
}

TEST(IBuffer, ResizeKeepsContentsAndResetsAPositionPastTheEnd) {
    Buffer_Standard b(8, eBuffer_Fixed, 4);
    b.Poke(0, eBuffer_U32, N(0xDEADBEEF));
    b.m_Position = 6;
    // Even a fixed buffer can be resized explicitly. Position 6 no longer fits in 4 bytes and goes
    // back to 0, not to the new end.
    b.Resize(4);
    EXPECT_EQ(b.m_Size, 4);
    EXPECT_EQ(b.m_Position, 0);
    b.Resize(12);
    BufferOut o;
    b.Peek(0, eBuffer_U32, o);
    EXPECT_EQ(o.i, 0xDEADBEEFll);
    // Bytes gained by enlarging read as zero.
    b.Peek(4, eBuffer_U32, o);
    EXPECT_EQ(o.i, 0);
}

TEST(IBuffer, FastBuffersTakeOnlyBytes) {
    Buffer_Fast f(2);
    // A type other than U8 gives -4, distinct from the -2 of a full buffer; even the signed read
    // below is refused.
    EXPECT_EQ(f.Write(eBuffer_U16, N(1)), -4);
    EXPECT_EQ(f.Write(eBuffer_U8, N(7)), 0);
    EXPECT_EQ(f.Write(eBuffer_U8, N(8)), 0);
    EXPECT_EQ(f.Write(eBuffer_U8, N(9)), -2);
    f.Seek(eBuffer_SeekStart, 0);
    BufferOut o;
    EXPECT_EQ(f.Read(eBuffer_S32, o), -4);
    EXPECT_EQ(f.Read(eBuffer_U8, o), 0);
    EXPECT_EQ(o.Number(), 7);
    f.Peek(1, eBuffer_U8, o);
    EXPECT_EQ(o.Number(), 8);
}

TEST(IBuffer, DigestsAndBase64) {
    Buffer_Standard b(3, eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, "abc", 3);
    std::string s;
    ASSERT_TRUE(b.MD5(s, 0, -1));
    EXPECT_EQ(s, "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_TRUE(b.SHA1(s, 0, -1));
    EXPECT_EQ(s, "a9993e364706816aba3e25717850c26c9cd0d89d");
    ASSERT_TRUE(b.MD5(s, 1, 1)); // "b"
    EXPECT_EQ(s, "92eb5ffee6ae2fec3ad71c777531578f");
    b.Base64Encode(s, 0, -1);
    EXPECT_EQ(s, "YWJj");
    Buffer_Standard empty(0, eBuffer_Grow, 1);
    s = "kept";
    // With no bytes to digest the call fails and leaves the output string as it was.
    EXPECT_FALSE(empty.MD5(s, 0, -1));
    EXPECT_EQ(s, "kept");
    // Decoding gives the decoded bytes and nothing after them.
    Buffer_Standard d;
    ASSERT_EQ(d.Base64Decode("YWJj", 0, -1), 1);
    EXPECT_EQ(d.m_Size, 3);
    EXPECT_EQ(Bytes(d, 0, 3), "abc");
    EXPECT_EQ(d.Base64Decode(nullptr, 0, -1), 0);

    // A longer input crosses the 64-byte block boundary of both digests.
    std::string longText(1000, 'a');
    Buffer_Standard l(1000, eBuffer_Fixed, 1);
    std::memcpy(l.m_pData, longText.data(), 1000);
    ASSERT_TRUE(l.MD5(s, 0, -1));
    EXPECT_EQ(s, "cabe45dcc9ae5b66ba86600cca6b8ba8");
    ASSERT_TRUE(l.SHA1(s, 0, -1));
    EXPECT_EQ(s, "291e9a6c66994949b57ba5e650361e98fc36b1ba");

    // A wrap buffer's range runs on from byte 0, and covers the buffer at most once however large it is.
    Buffer_Standard w(3, eBuffer_Wrap, 1);
    std::memcpy(w.m_pData, "cab", 3);
    ASSERT_TRUE(w.MD5(s, 1, 3));
    EXPECT_EQ(s, "900150983cd24fb0d6963f7d28e17f72"); // "abc"
    // The range is cut to the 3 bytes of the buffer, so the digest is the same as for length 3.
    ASSERT_TRUE(w.MD5(s, 1, 2000000000));
    EXPECT_EQ(s, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(IBuffer, BlockCopiesClampGrowAndWrap) {
    const char src[] = "0123456789";
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    // The result is the destination offset after the copy. Eight source bytes remain from offset
    // 2, but only 3 fit from offset 1, giving 1 + 3 = 4. A start at the very end, as in the next
    // call, gives -1.
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&fixed, src, 10, 2, -1, 1, false, false, false), 4);
    EXPECT_EQ(Bytes(fixed, 1, 3), "234");
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&fixed, src, 10, 0, 2, 4, false, false, false), -1);
    Buffer_Standard grow;
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&grow, src, 10, 0, 10, 3, true, false, false), 13);
    EXPECT_EQ(grow.m_Size, 13);
    EXPECT_EQ(Bytes(grow, 3, 10), "0123456789");
    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&wrap, src, 10, 0, 3, 2, false, true, false), 1);
    // Bytes 0 and 1 of the source land at 2 and 3, and the third wraps to 0, so the returned
    // offset is 1. The literal is split because "\001" would be read as a single octal escape.
    EXPECT_EQ(Bytes(wrap, 0, 4), std::string("2\0" "01", 4));
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&wrap, nullptr, 10, 0, 3, 0, false, true, false), -1);
    char out[4] = {};
    // Here the source wraps: from offset 8 it supplies 8 and 9, then 0 and 1.
    EXPECT_EQ(Buffer_CopyBufferToMemory(out, 4, src, 10, 8, 4, 0, false, true), 4);
    EXPECT_EQ(std::string(out, 4), "8901");
}

TEST(IBuffer, FillPlacesValuesAtAlignedOffsetsAndZeroesGaps) {
    Buffer_Standard b(12, eBuffer_Fixed, 4);
    std::memset(b.m_pData, 0xAA, 12);
    // Alignment puts the two-byte values at 0, 4 and 8, and the last argument asks for zeroes in
    // between.
    b.Fill(0, -1, eBuffer_U16, N(0x0102), -1, true);
    EXPECT_EQ(Bytes(b, 0, 12), std::string("\x02\x01\0\0\x02\x01\0\0\x02\x01\0\0", 12));
    std::memset(b.m_pData, 0xAA, 12);
    // The range covers bytes 2 to 8. Bytes 2 and 3 are the gap, 4 to 7 hold the value, and byte 8
    // is zeroed as the remainder; bytes outside the range keep 0xAA.
    b.Fill(2, 7, eBuffer_U32, N(-1), -1, true); // gap to 4, one value, then too few bytes left
    EXPECT_EQ(Bytes(b, 0, 12), std::string("\xAA\xAA\0\0\xFF\xFF\xFF\xFF\0\xAA\xAA\xAA", 12));
    Buffer_Standard s(8, eBuffer_Fixed, 1);
    std::memset(s.m_pData, 0xAA, 8);
    s.Fill(0, 8, eBuffer_U8, N(5), 3, false); // stride 3, gaps untouched
    EXPECT_EQ(Bytes(s, 0, 8), std::string("\x05\xAA\xAA\x05\xAA\xAA\x05\xAA", 8));
}

TEST(IBuffer, ByteOperationsByKind) {
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    EXPECT_EQ(fixed.WriteBytes("abcdef", 1, 6), 4);
    EXPECT_EQ(fixed.WriteBytes("x", 1, 1), 0);
    char out[8] = {};
    fixed.m_Position = 2;
    // The arguments ask for 4 elements of 2 bytes, but only 2 bytes remain. The result counts
    // bytes, not elements.
    EXPECT_EQ(fixed.ReadBytes(out, 2, 4), 2);
    EXPECT_EQ(std::string(out, 2), "cd");
    Buffer_Standard grow;
    EXPECT_EQ(grow.WriteBytes("abc", 3, 1), 3);
    EXPECT_EQ(grow.m_Size, 3);
    Buffer_Standard wrap(3, eBuffer_Wrap, 1);
    EXPECT_EQ(wrap.WriteBytes("abcde", 1, 5), 5);
    // "abc" fills the buffer, then d and e overwrite bytes 0 and 1; the return value still counts
    // all five.
    EXPECT_EQ(Bytes(wrap, 0, 3), "dec");
}

using BufferFiles = FileSandboxTest;

TEST_F(BufferFiles, SaveAndLoadThroughTheSandbox) {
    Buffer_Standard b(6, eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, "abcdef", 6);
    EXPECT_EQ(b.Save("out/b.bin", 1, 3), 1);
    EXPECT_EQ(ReadFile(saveRoot + "out/b.bin"), "bcd");
    Buffer_Standard l;
    // Skips 1 byte of the file "bcd" and stores the rest at buffer offset 2, so the empty buffer
    // grows to 2 + 2 = 4.
    EXPECT_EQ(l.Load("out/b.bin", 1, -1, 2), 1);
    EXPECT_EQ(l.m_Size, 4);
    EXPECT_EQ(Bytes(l, 2, 2), "cd");
    WriteFile(program + "/bundled.bin", "XYZ");
    Buffer_Standard l2;
    // Files in the program folder can be loaded by relative name too, not just those saved
    // earlier.
    EXPECT_EQ(l2.Load("bundled.bin", 0, -1, 0), 1);
    EXPECT_EQ(Bytes(l2, 0, 3), "XYZ");
    EXPECT_EQ(l2.Load("missing.bin", 0, -1, 0), 0);
    // A web address is not fetched; like a missing file, it gives 0.
    EXPECT_EQ(l2.Load("http://example.invalid/x", 0, -1, 0), 0);
    EXPECT_EQ(b.Save("/somewhere/else.bin", 0, -1), 0); // refused: reported as failure
}
