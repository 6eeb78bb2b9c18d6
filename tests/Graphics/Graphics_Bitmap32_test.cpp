/*
 * These tests build tiny images from literal 0xAARRGGBB words, run one CBitmap32 operation and
 * compare the resulting words exactly. Input travels through a loader and an intermediate bitmap
 * into a CBitmap32, and results come back as copied pixel vectors or a copied bounding box. A
 * failed construction is seen as a non-null object whose IsValid is false. The tests share no
 * state, so their order does not matter.
 */
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/MemoryManager.h"
#include "Support/TBitmap.h"
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Px = std::vector<uint32_t>;

// Row 0 comes first in `words`. Both flags are off, so neither background removal nor smoothing
// touches the input. The bitmap and then the loader are destroyed on return, so the result has to
// hold its own pixels.
std::unique_ptr<CBitmap32> FromWords(int w, int h, const Px& words) {
    std::unique_ptr<BitmapLoader> l(BitmapLoader_Create(words.data(), w, h));
    std::unique_ptr<IBitmap> b(l->CreateBitmap(0));
    return std::unique_ptr<CBitmap32>(CBitmap32::ConstructFromBitmap32(b.get(), false, false));
}

// Returns a copy, so a test can go on changing or resizing the image. The cast widens the product
// before the multiplication.
Px Pixels(const CBitmap32& b) { return Px(b.Pixels(), b.Pixels() + (size_t)b.GetWidth() * b.GetHeight()); }

// GetBoundingBox hands over a block from the memory manager. It is copied out and released with
// MEM_FREE, not delete, so callers own nothing.
BitmapRect Box(const CBitmap32& b) {
    BitmapRect* r = b.GetBoundingBox();
    BitmapRect out = *r;
    MEM_FREE(r);
    return out;
}

} // namespace

TEST(CBitmap32, FilledSwapsRedAndBlueAndClampsSize) {
    // Sizes below 1 are raised to 1. The fill colour is 0xBBGGRR, so 0x0000FF is red and is stored
    // as 0xFFFF0000 with full alpha.
    std::unique_ptr<CBitmap32> b(CBitmap32::ConstructFilled(0, -3, 0x0000FF));
    ASSERT_TRUE(b->IsValid());
    EXPECT_EQ(b->GetWidth(), 1);
    EXPECT_EQ(b->GetHeight(), 1);
    EXPECT_EQ(Pixels(*b), Px{0xFFFF0000u});
    // 2^20 by 2^20 is 2^40 pixels, which must be refused and not wrapped to a small allocation.
    std::unique_ptr<CBitmap32> huge(CBitmap32::ConstructFilled(1 << 20, 1 << 20, 0));
    EXPECT_FALSE(huge->IsValid());
}

TEST(CBitmap32, OpaqueDropsAlphaKeepAlphaDoesNot) {
    Px words = {0x00112233, 0x80445566};
    std::unique_ptr<BitmapLoader> l(BitmapLoader_Create(words.data(), 2, 1));
    std::unique_ptr<IBitmap> b(l->CreateBitmap(0));
    // The last flag decides about alpha: false forces 0xFF, so 0x80445566 becomes 0xFF445566,
    // while true keeps the words as they are.
    std::unique_ptr<CBitmap32> opaque(CBitmap32::ConstructFromTBitmap(b.get(), false, false, false));
    std::unique_ptr<CBitmap32> kept(CBitmap32::ConstructFromTBitmap(b.get(), false, false, true));
    EXPECT_EQ(Pixels(*opaque), (Px{0xFF112233u, 0xFF445566u}));
    EXPECT_EQ(Pixels(*kept), words);
    TBitmap sixteen;
    sixteen.SetType(BITMAP_TYPE_16BIT);
    sixteen.SetWidth(2);
    sixteen.SetHeight(2);
    sixteen.Lock(0, nullptr, nullptr);
    std::unique_ptr<CBitmap32> none(CBitmap32::ConstructFromBitmap(&sixteen, false, false));
    EXPECT_FALSE(none->IsValid());
}

TEST(CBitmap32, RemoveBackgroundKeysOnBottomLeftAndBleeds) {
    // Indices run row by row, so the bottom-left corner is index 6, and the pixels equal to it are
    // 2, 3, 5, 6 and 7.
    const uint32_t K = 0xFF00FF00, A = 0xFF112233, B = 0xFF445566;
    // 3 x 3 with the key colour in the bottom-left corner and at the top-right.
    Px words = {A, B, K,
                K, A, K,
                K, K, B};
    auto b = FromWords(3, 3, words);
    b->RemoveBackground();
    Px p = Pixels(*b);
    for (int i : {2, 3, 5, 6, 7}) EXPECT_EQ(p[i] >> 24, 0u) << i;
    for (int i : {0, 1, 4, 8}) EXPECT_EQ(p[i], words[i]) << i;
    // Transparent pixels take the colour of a visible neighbour, because filtering can still blend
    // in colour hidden under alpha 0. Pixels filled this way do not count as visible: index 3
    // receives A, yet index 6 below it keeps K.
    EXPECT_EQ(p[2], B & 0xFFFFFF);  // the left neighbour comes first
    EXPECT_EQ(p[3], A & 0xFFFFFF);  // no left neighbour: the right one
    EXPECT_EQ(p[5], A & 0xFFFFFF);
    EXPECT_EQ(p[6], K & 0xFFFFFF);  // right and upper neighbours are transparent: nothing to take
    EXPECT_EQ(p[7], B & 0xFFFFFF);  // left is transparent, right is visible
}

TEST(CBitmap32, SmoothEdgesTakesAlphaFromNeighboursOfHoles) {
    // One transparent pixel in the middle of a 3 x 3 opaque image: all eight neighbours lose 32 once.
    Px words(9, 0xFF808080u);
    // The hole at index 4 makes its neighbours lose 0x20 of alpha, 0xFF - 0x20 = 0xDF. Index 0 has
    // 0x10, less than the step, so subtracting would go below zero.
    words[4] = 0x00808080u;
    words[0] = 0x10808080u; // below 32: left alone
    auto b = FromWords(3, 3, words);
    b->SmoothEdges();
    Px p = Pixels(*b);
    EXPECT_EQ(p[0] >> 24, 0x10u);
    EXPECT_EQ(p[4] >> 24, 0u);
    for (int i : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(p[i] >> 24, 0xDFu) << i;
    // Through the constructor options: smoothing only together with background removal.
    std::unique_ptr<BitmapLoader> l(BitmapLoader_Create(words.data(), 3, 3));
    std::unique_ptr<IBitmap> tb(l->CreateBitmap(0));
    std::unique_ptr<CBitmap32> smoothOnly(CBitmap32::ConstructFromBitmap32(tb.get(), false, true));
    EXPECT_EQ(Pixels(*smoothOnly), words);
}

TEST(CBitmap32, SetAlphaFromUsesTheOthersBrightness) {
    Px words = {0xFF102030, 0x80405060, 0x20000000, 0xC0FFFFFF};
    struct Case { uint32_t other; Px alphas; };
    // The new alpha is the smaller of the old alpha and the other image's brightness, not their
    // product: 0x80 against 0x60 gives 0x60, and 0x20 stays 0x20. The other image's own alpha
    // plays no part, as the 0x00606060 case shows.
    const Case cases[] = {{0xFFFFFFFF, {0xFF, 0x80, 0x20, 0xC0}},
                          {0xFF000000, {0, 0, 0, 0}},
                          {0x00606060, {0x60, 0x60, 0x20, 0x60}}};
    for (const Case& c : cases) {
        auto b = FromWords(2, 2, words);
        auto o = FromWords(2, 2, Px(4, c.other));
        b->SetAlphaFrom(o.get());
        Px p = Pixels(*b);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p[i] >> 24, c.alphas[i]) << i;
            EXPECT_EQ(p[i] & 0xFFFFFF, words[i] & 0xFFFFFF);
        }
    }
    // Only the common area changes.
    auto b = FromWords(2, 2, words);
    auto o = FromWords(1, 1, Px{0});
    b->SetAlphaFrom(o.get());
    EXPECT_EQ(Pixels(*b)[0] >> 24, 0u);
    EXPECT_EQ(Pixels(*b)[3] >> 24, 0xC0u);
}

TEST(CBitmap32, BoundingBoxOfVisiblePixels) {
    Px words(16, 0);
    // Row 1, column 2. An alpha of 1 already counts as visible, and right and bottom are
    // inclusive, so a single pixel gives 2, 1, 2, 1.
    words[1 * 4 + 2] = 0x01000000;
    EXPECT_EQ(Box(*FromWords(4, 4, words)).left, 2);
    BitmapRect r = Box(*FromWords(4, 4, words));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{2, 1, 2, 1}));
    // With nothing visible the box is inverted: left and top are size - 1 and right and bottom are
    // 0. Colour under zero alpha is ignored. Callers must test for left > right before computing a
    // width.
    r = Box(*FromWords(4, 4, Px(16, 0x00FFFFFF)));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{3, 3, 0, 0}));
    CBitmap32 empty;
    r = Box(empty);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 0, 0}));
}

TEST(CBitmap32, ResizeNearestNeighbour) {
    auto b = FromWords(2, 2, Px{1, 2, 3, 4});
    // Target column x reads source column x * 2 / 4, giving 0, 0, 1, 1, and rows work the same
    // way. Shrinking to 2 x 1 then reads columns 0 and 2 of row 0.
    b->Resize(4, 4);
    EXPECT_EQ(Pixels(*b), (Px{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    b->Resize(2, 1);
    EXPECT_EQ(Pixels(*b), (Px{1, 2}));
    b->Resize(0, 5); // refused
    EXPECT_EQ(b->GetWidth(), 2);
}

TEST(CBitmap32, PartCopyChecksItsRectangle) {
    auto b = FromWords(3, 2, Px{1, 2, 3, 4, 5, 6});
    std::unique_ptr<CBitmap32> part(CBitmap32::ConstructPart(b.get(), 1, 0, 2, 2));
    EXPECT_EQ(Pixels(*part), (Px{2, 3, 5, 6}));
    struct Case { int x, y, w, h; };
    // In turn: a negative x, 2 + 2 past the width of 3, 1 + 2 past the height of 2, and the
    // largest int as a width. Nothing is clipped to fit; the whole request is refused.
    for (Case c : {Case{-1, 0, 1, 1}, Case{2, 0, 2, 1}, Case{0, 1, 1, 2}, Case{0, 0, 0x7FFFFFFF, 1}}) {
        std::unique_ptr<CBitmap32> bad(CBitmap32::ConstructPart(b.get(), c.x, c.y, c.w, c.h));
        EXPECT_FALSE(bad->IsValid());
    }
    std::unique_ptr<CBitmap32> copy(CBitmap32::CopyConstruct(b.get()));
    EXPECT_EQ(Pixels(*copy), Pixels(*b));
    // The copy must own a separate buffer, or changing one image would change the other and both
    // would release the same memory.
    EXPECT_NE(copy->Pixels(), b->Pixels());
}

TEST(CBitmap32, CreateTBitmapWritesRGBABytes) {
    auto b = FromWords(1, 1, Px{0x80112233});
    std::unique_ptr<TBitmap> t(b->CreateTBitmap());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetType(), BITMAP_TYPE_32BIT);
    const uint8_t* p = t->GetPixels();
    // The bytes are in R, G, B, A order, whereas the source word 0x80112233 lies in little-endian
    // memory as 33 22 11 80.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x11, 0x22, 0x33, 0x80}));
    CBitmap32 invalid;
    EXPECT_EQ(invalid.CreateTBitmap(), nullptr);
}

TEST(CBitmap32, GradientsByKind) {
    const uint32_t c1 = 0x000000, c2 = 0x0000C8; // red from 0 to 200 (engine colours are 0xBBGGRR)
    auto red = [](uint32_t p) { return (int)(p >> 16 & 0xFF); };
    {
        std::unique_ptr<CBitmap32> g(CBitmap32::ConstructGradient(4, 1, c1, c2, GRADIENT_HORIZONTAL));
        Px p = Pixels(*g);
        // t is x / width, not x / (width - 1): 200 * 3 / 4 = 150, so the last pixel stops short of
        // colour 2.
        EXPECT_EQ((std::vector<int>{red(p[0]), red(p[1]), red(p[2]), red(p[3])}), (std::vector<int>{0, 50, 100, 150}));
        for (uint32_t q : p) EXPECT_EQ(q >> 24, 0xFFu);
    }
    {
        std::unique_ptr<CBitmap32> g(CBitmap32::ConstructGradient(1, 4, c1, c2, GRADIENT_VERTICAL));
        Px p = Pixels(*g);
        EXPECT_EQ((std::vector<int>{red(p[0]), red(p[1]), red(p[2]), red(p[3])}), (std::vector<int>{0, 50, 100, 150}));
    }
    {
        // Rectangle 4 x 4: the border ring t = 0, the inner 2 x 2 t = 1 / 2.
        std::unique_ptr<CBitmap32> g(CBitmap32::ConstructGradient(4, 4, c1, c2, GRADIENT_RECTANGLE));
        Px p = Pixels(*g);
        EXPECT_EQ(red(p[0]), 0);
        EXPECT_EQ(red(p[5]), 100);
        EXPECT_EQ(red(p[10]), 100);
    }
    {
        // Both ways: 4 wide gives t = 0, 0.5, 0.5, 0.
        std::unique_ptr<CBitmap32> g(CBitmap32::ConstructGradient(4, 1, c1, c2, GRADIENT_DOUBLE_HORIZONTAL));
        // t is the distance to the nearer edge divided by half the width: 0 / 2, 1 / 2, 1 / 2, 0 /
        // 2.
        Px p = Pixels(*g);
        EXPECT_EQ((std::vector<int>{red(p[0]), red(p[1]), red(p[2]), red(p[3])}), (std::vector<int>{0, 100, 100, 0}));
        std::unique_ptr<CBitmap32> v(CBitmap32::ConstructGradient(1, 4, c1, c2, GRADIENT_DOUBLE_VERTICAL));
        EXPECT_EQ(red(Pixels(*v)[1]), 100);
    }
    {
        // Ellipse 9 x 9 (centre at 4.5, 4.5): corners keep colour 1; pixel (4, 4) lies outside the last ring's
        // ellipse and takes ring 3 (t = 3 / 4.5).
        std::unique_ptr<CBitmap32> g(CBitmap32::ConstructGradient(9, 9, c1, c2, GRADIENT_ELLIPSE));
        Px p = Pixels(*g);
        EXPECT_EQ(red(p[0]), 0);
        // Ring 4 has a half-axis of 0.5 and the pixel is 0.5 off in both directions, which sums to
        // 2 > 1. Ring 3 contains it, and 200 * 3 / 4.5 rounds to 133.
        EXPECT_EQ(red(p[4 * 9 + 4]), 133);
        EXPECT_LT(red(p[4 * 9 + 1]), red(p[4 * 9 + 3]));
        // Brute force over every ring, as a painter would do it.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // Zero is colour 1, kept where no ring's ellipse covers the pixel. Later, inner
                // rings overwrite outer ones, so the last ring that contains the pixel wins.
                int want = 0;
                for (int i = 0; i < 4.5; ++i) {
                    double ax = (9 - 2.0 * i) / 2, dx = x - 4.5, dy = y - 4.5;
                    if (x >= i && x < 9 - i && y >= i && y < 9 - i && dx * dx / (ax * ax) + dy * dy / (ax * ax) <= 1)
                        want = (int)std::lround(200 * (i / 4.5));
                }
                EXPECT_EQ(red(p[y * 9 + x]), want) << x << "," << y;
            }
    }
    // An unknown kind yields opaque black, even though both colours are white here.
    std::unique_ptr<CBitmap32> black(CBitmap32::ConstructGradient(2, 2, 0xFFFFFF, 0xFFFFFF, 9));
    EXPECT_EQ(Pixels(*black), Px(4, 0xFF000000u));
    // Half of 0xFF is 127.5, which rounds up to 0x80 in each channel.
    EXPECT_EQ(Bitmap32_MixColours(0x0000FF, 0xFF0000, 0.5), 0x800080u);
}
