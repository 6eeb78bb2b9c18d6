// The built-in image block: uint32 count, then (byte size, offset from the block's start) per image, then the
// images. 0 is a white square and 1 to 14 the particle shapes (64 x 64 "RAW " blocks of white carrying the shape in
// alpha, so the in-place channel swap of a RAW upload leaves them as they are), 15 the default font's 256 x 128
// sheet, 16 the 1024 x 1024 kiln mark and 17 the 1920 x 1080 splash screen.
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics/Graphics_DefaultFont.h"
#include <cstring>
#include <vector>

#include "Graphics/Graphics_SplashImages.inc"

namespace {
constexpr int kImages = 18, kShapes = 14, kSide = 64;
std::vector<uint8_t> s_block;
// The shapes are drawn into the block when a texture is first made of them: most programs draw no particle, and
// drawing all fourteen pixel by pixel took milliseconds of every start.
GR_ShapePixelsFn s_shapePixels = nullptr;
bool s_shapeDrawn[kShapes] = {};

void PutWord(uint8_t* out, uint32_t v) { std::memcpy(out, &v, 4); }

constexpr size_t kRawBytes = 16 + kSide * kSide * 4;

// A 64 x 64 "RAW " block (format 0: R, G, B, A bytes) of the given 0xAARRGGBB words, written at out.
void PutRawImage(uint8_t* out, const uint32_t* pixels) {
    std::memcpy(out, "RAW ", 4);
    PutWord(out + 4, kSide);
    PutWord(out + 8, kSide);
    PutWord(out + 12, 0);
    uint8_t* o = out + 16;
    for (int i = 0; i < kSide * kSide; ++i, o += 4) {
        uint32_t p = pixels[i];
        o[0] = (uint8_t)(p >> 16);
        o[1] = (uint8_t)(p >> 8);
        o[2] = (uint8_t)p;
        o[3] = (uint8_t)(p >> 24);
    }
}
// The block's place of image n, from its table.
uint8_t* ImageAt(int n) {
    uint32_t offset;
    std::memcpy(&offset, s_block.data() + 8 + 8 * n, 4);
    return s_block.data() + offset;
}

// Draws particle shape n - 1 into its place the first time image n is read.
void DrawShapeOnFirstRead(int n) {
    if (n < 1 || n > kShapes || s_shapeDrawn[n - 1]) return;
    s_shapeDrawn[n - 1] = true;
    std::vector<uint32_t> pixels(kSide * kSide, 0u);
    if (s_shapePixels) s_shapePixels(n - 1, pixels.data());
    PutRawImage(ImageAt(n), pixels.data());
}
} // namespace

// The images are written straight into the block, which is made once at its full size; the particle shapes are
// drawn into it on their first read.
void GR_EmbeddedTextures_Register(GR_ShapePixelsFn shapePixels) {
    size_t sheetSize = 0;
    const uint8_t* sheet = GR_Text_DefaultSheetImage(&sheetSize);
    size_t sizes[kImages];
    for (int i = 0; i <= kShapes; ++i) sizes[i] = kRawBytes;
    sizes[kShapes + 1] = sheetSize;
    sizes[kShapes + 2] = sizeof kSplashMark;
    sizes[kShapes + 3] = sizeof kSplashScreen;
    size_t total = 4 + 8 * kImages;
    for (size_t n : sizes) total += n;
    std::vector<uint8_t>(total).swap(s_block);
    uint8_t* base = s_block.data();
    PutWord(base, kImages);
    uint32_t offset = 4 + 8 * kImages;
    for (int i = 0; i < kImages; ++i) {
        PutWord(base + 4 + 8 * i, (uint32_t)sizes[i]);
        PutWord(base + 8 + 8 * i, offset);
        offset += (uint32_t)sizes[i];
    }
    uint8_t* out = base + 4 + 8 * kImages;
    std::vector<uint32_t> pixels(kSide * kSide, 0xFFFFFFFFu);
    PutRawImage(out, pixels.data());
    out += kRawBytes;
    s_shapePixels = shapePixels;
    std::fill(pixels.begin(), pixels.end(), 0u);
    for (int shape = 0; shape < kShapes; ++shape, out += kRawBytes) {
        s_shapeDrawn[shape] = false;
        PutRawImage(out, pixels.data()); // clear until drawn, with the header in place
    }
    if (sheetSize) std::memcpy(out, sheet, sheetSize);
    out += sheetSize;
    std::memcpy(out, kSplashMark, sizeof kSplashMark);
    out += sizeof kSplashMark;
    std::memcpy(out, kSplashScreen, sizeof kSplashScreen);
    GR_BuiltinImages_Init(s_block.data(), s_block.size(), DrawShapeOnFirstRead);
}

void GR_EmbeddedTextures_Free() {
    GR_BuiltinImages_Init(nullptr, 0);
    std::vector<uint8_t>().swap(s_block);
}
