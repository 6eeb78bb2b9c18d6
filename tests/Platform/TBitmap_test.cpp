/*
 * Builds small BMP files byte by byte in memory, loads them through TBitmap and compares the
 * pixels with values worked out by hand. MakeBMP supplies the files, Words reads 32-bit results
 * back as one tight array, and CBitmap32 shows what a bitmap becomes once expanded to 32 bits.
 * Other tests shape a TBitmap through its setters and Lock, or make one from an array with
 * BitmapLoader. A failed load shows as null pixels.
 */
#include "Graphics/Graphics_Bitmap32.h"
#include "Support/TBitmap.h"
#include "Support/Support_Stream.h"
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// BMP fields are little-endian and memcpy keeps the host's byte order, so the host must be
// little-endian too. Offsets such as 18 need no alignment this way, but the four bytes must
// already lie inside b.
void Put32(Bytes& b, size_t at, int32_t v) {
    std::memcpy(&b[at], &v, 4);
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    std::memcpy(&b[at], &v, 2);
}

// A BMP file: 14-byte file header, 40-byte info header, palette, then rows (already padded, in file order).
Bytes MakeBMP(int32_t w, int32_t h, uint16_t bits, const Bytes& palette, const Bytes& rows,
              int32_t compression = 0) {
    Bytes f(54 + palette.size());
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, (int32_t)(f.size() + rows.size()));
    // The rows are not appended yet, so the size is still the offset where they will start: 54
    // plus the palette, or 62 with two entries.
    Put32(f, 10, (int32_t)f.size());
    Put32(f, 14, 40);
    Put32(f, 18, w);
    Put32(f, 22, h);
    Put16(f, 26, 1);
    Put16(f, 28, bits);
    Put32(f, 30, compression);
    // Without a palette f ends at byte 54, and f[54] would be out of range.
    if (!palette.empty()) std::memcpy(&f[54], palette.data(), palette.size());
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// Steps through the source by its stride, so row padding never reaches the result. The bitmap must
// have pixels and four bytes for each of them.
std::vector<uint32_t> Words(TBitmap& b) {
    std::vector<uint32_t> out((size_t)b.GetWidth() * b.GetHeight());
    for (int y = 0; y < b.GetHeight(); ++y)
        std::memcpy(&out[(size_t)y * b.GetWidth()], b.GetPixels() + (size_t)y * b.GetStride(),
                    (size_t)b.GetWidth() * 4);
    return out;
}

} // namespace

TEST(TBitmap, ReadsBottomUpTwentyFourBitRowsWithPadding) {
    // 3 x 2, rows of 9 bytes padded to 12; the file's first row is the bottom one.
    Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    Bytes file = MakeBMP(3, 2, 24, {}, rows);
    TBitmap b;
    b.LoadFromMemory(file.data(), (int64_t)file.size());
    ASSERT_NE(b.GetPixels(), nullptr);
    EXPECT_EQ(b.GetType(), BITMAP_TYPE_24BIT);
    // A loaded bitmap keeps the file's row padding; Lock gives the same type and width a stride of
    // 9.
    EXPECT_EQ(b.GetStride(), 12);
    std::unique_ptr<CBitmap32> c(CBitmap32::ConstructFromBitmap(&b, false, false));
    ASSERT_TRUE(c->IsValid());
    EXPECT_EQ(c->Pixels()[0], 0xFF0C0B0Au); // top row came from the file's second row (B, G, R = 10, 11, 12)
    // Index 5 is row 1, column 2: the last pixel of the bottom row, bytes 7, 8, 9.
    EXPECT_EQ(c->Pixels()[5], 0xFF090807u);
}

TEST(TBitmap, EightBitImagesExpandThroughThePalette) {
    Bytes palette = {0x10, 0x20, 0x30, 0, 0xAA, 0xBB, 0xCC, 0};
    Put32(palette, 0, 0x00302010);
    // 2 x 1 (row padded to 4): index 1, then index 7, which the two-entry palette does not hold.
    Bytes file = MakeBMP(2, 1, 8, palette, {1, 7, 0, 0});
    TBitmap b;
    b.LoadFromMemory(file.data(), (int64_t)file.size());
    ASSERT_NE(b.GetPixels(), nullptr);
    EXPECT_EQ(b.GetType(), BITMAP_TYPE_32BIT);
    // The palette's fourth byte is 0, yet the pixels come out opaque; an index outside the palette
    // gives opaque black.
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0xFFCCBBAAu, 0xFF000000u}));
}

TEST(TBitmap, TopDownThirtyTwoBitRowsStayInOrder) {
    Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8};
    // A negative height marks rows stored top first; the bitmap reports it as 2. The fourth byte
    // of each pixel is kept, not forced to 0xFF.
    Bytes file = MakeBMP(1, -2, 32, {}, rows);
    CStream stream;
    stream.m_NotOwner = true; // the test keeps the bytes
    stream.Attach(file.data(), (int64_t)file.size());
    TBitmap b;
    b.LoadFromStream(&stream);
    ASSERT_NE(b.GetPixels(), nullptr);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x04030201u, 0x08070605u}));
}

TEST(TBitmap, UnreadableFilesLeaveNoPixels) {
    // A readable file of 54 + 16 = 70 bytes. Each case starts again from it and spoils one thing,
    // so a failure points to a single check.
    Bytes good = MakeBMP(2, 2, 32, {}, Bytes(16, 1));
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"not BM", Bytes(good.begin() + 1, good.end())});
    cases.push_back({"header cut", Bytes(good.begin(), good.begin() + 40)});
    cases.push_back({"rows cut", Bytes(good.begin(), good.end() - 1)});
    Bytes f = good;
    Put32(f, 10, 1 << 30);
    cases.push_back({"pixel offset past the end", f});
    f = good;
    Put32(f, 10, 4);
    cases.push_back({"pixel offset inside the header", f});
    f = good;
    Put32(f, 18, 1 << 20);
    cases.push_back({"absurd width", f});
    f = good;
    // This height has no positive counterpart in 32 bits, so it cannot simply be negated like -2.
    Put32(f, 22, INT_MIN);
    cases.push_back({"most negative height", f});
    f = good;
    Put16(f, 28, 7);
    cases.push_back({"7 bits per pixel", f});
    f = good;
    Put32(f, 30, 1);
    cases.push_back({"run-length compressed", f});
    f = good;
    Put32(f, 14, 12);
    cases.push_back({"old core header", f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        b.LoadFromMemory(c.file.data(), (int64_t)c.file.size());
        EXPECT_EQ(b.GetPixels(), nullptr);
        // Converting an empty bitmap must still return an object; either an invalid one or one of
        // zero width will do.
        std::unique_ptr<CBitmap32> c32(CBitmap32::ConstructFromTBitmap(&b, false, false, true));
        EXPECT_TRUE(!c32->IsValid() || c32->GetWidth() == 0);
    }
}

TEST(TBitmap, LockMakesZeroedBlockWithTheTypesStride) {
    struct Case {
        int32_t type, width, stride;
    };
    // Strides are rounded up to whole bytes only, not to four: 9 pixels of 1 bit take 2 bytes, 3
    // pixels of 4 bits also take 2.
    const Case cases[] = {{BITMAP_TYPE_1BIT, 9, 2},  {BITMAP_TYPE_4BIT, 3, 2},  {BITMAP_TYPE_8BIT, 5, 5},
                          {BITMAP_TYPE_16BIT, 3, 6}, {BITMAP_TYPE_24BIT, 3, 9}, {BITMAP_TYPE_32BIT, 3, 12}};
    for (const Case& c : cases) {
        TBitmap b;
        int32_t before = b.GetChangeCount();
        b.SetType(c.type);
        b.SetWidth(c.width);
        b.SetHeight(4);
        EXPECT_EQ(b.GetChangeCount(), before + 3);
        uint8_t* row = nullptr;
        int32_t stride = 0;
        uint8_t* px = b.Lock(2, &row, &stride);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(stride, c.stride);
        EXPECT_EQ(row, px + 2 * c.stride);
        // The block is 52 bytes larger than its pixels: 9 * 4 + 52 = 88 for the 24-bit case.
        EXPECT_EQ(b.GetBlockSize(), c.stride * 4 + 52);
        for (int i = 0; i < c.stride * 4; ++i)
            ASSERT_EQ(px[i], 0);
        b.Lock(4, &row, &stride);
        EXPECT_EQ(row, nullptr); // past the last row
        // Sizes changed after the block was made are not trusted beyond the block.
        b.SetWidth(c.width * 100);
        // For the 8-bit case four rows would now need 2000 bytes, while the block was made for 20.
        EXPECT_EQ(b.Lock(0, &row, &stride), nullptr);
        std::unique_ptr<CBitmap32> none(CBitmap32::ConstructFromBitmap(&b, false, false));
        EXPECT_FALSE(none->IsValid());
    }
}

TEST(BitmapLoader, GivesOneBitmapHoldingACopy) {
    // The top bytes differ, mostly 0, so a copy that forced the alpha would be noticed.
    const uint32_t px[6] = {1, 2, 3, 0xFF000004, 5, 0x80000006};
    std::unique_ptr<BitmapLoader> l(BitmapLoader_Create(px, 3, 2));
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->HasSeveralImages());
    EXPECT_EQ(l->GetImageCount(), 1);
    EXPECT_EQ(l->CreateBitmap(1), nullptr);
    EXPECT_EQ(l->CreateBitmap(-1), nullptr);
    std::unique_ptr<IBitmap> b(l->CreateBitmap(0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetType(), BITMAP_TYPE_32BIT);
    EXPECT_EQ(b->GetWidth(), 3);
    EXPECT_EQ(b->GetHeight(), 2);
    std::unique_ptr<CBitmap32> c(CBitmap32::ConstructFromBitmap32(b.get(), false, false));
    EXPECT_EQ(std::vector<uint32_t>(c->Pixels(), c->Pixels() + 6), std::vector<uint32_t>(px, px + 6));
    // A copy of a bitmap made in memory keeps its pixels where they are.
    TBitmap copy;
    copy.CopyFrom(b.get());
    EXPECT_EQ(Words(copy), std::vector<uint32_t>(px, px + 6));
    EXPECT_EQ(BitmapLoader_Create(px, 0, 2), nullptr);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The size has to be refused before px,
    // with its six values, is read.
    EXPECT_EQ(BitmapLoader_Create(px, 1 << 16, 1 << 16), nullptr);
}

TEST(TBitmap, DamagedFilesNeverReadOutsideTheBlock) {
    Bytes palette(16 * 4);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = (uint8_t)(i * 13);
    Bytes rows;
    // Seven pixels padded to 8 bytes, five rows. Values run up to 22, so some already exceed the
    // 16-entry palette.
    for (int i = 0; i < 8 * 5; ++i)
        rows.push_back((uint8_t)(i % 23));
    const Bytes files[] = {MakeBMP(7, 5, 8, palette, rows), MakeBMP(3, 4, 24, {}, Bytes(48, 9)),
                           MakeBMP(2, -3, 32, {}, Bytes(24, 1))};
    uint32_t seed = 99;
    // The fixed seed makes every run damage the same bytes. The low bits of such a generator
    // repeat quickly, so they are shifted out.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const Bytes& good : files) {
        for (int round = 0; round < 2000; ++round) {
            Bytes bad = good;
            for (int e = 0, n = 1 + rnd() % 4; e < n; ++e)
                bad[rnd() % bad.size()] = (uint8_t)rnd();
            // About one file in four is also cut short, possibly to nothing.
            if (rnd() % 4 == 0) bad.resize(rnd() % bad.size());
            TBitmap b;
            b.LoadFromMemory(bad.data(), (int64_t)bad.size());
            std::unique_ptr<CBitmap32> c(CBitmap32::ConstructFromBitmap(&b, true, true));
            // Damage may leave a file readable or not, so both outcomes pass; a valid result must
            // have an area.
            if (c->IsValid()) {
                ASSERT_GT(c->GetWidth() * c->GetHeight(), 0);
            }
        }
    }
}
