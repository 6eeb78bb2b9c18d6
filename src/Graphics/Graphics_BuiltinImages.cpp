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

void AppendWord(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}

// A 64 x 64 "RAW " block (format 0: R, G, B, A bytes) of the given 0xAARRGGBB words.
std::vector<uint8_t> RawImage(const uint32_t* pixels) {
    std::vector<uint8_t> raw;
    raw.reserve(16 + kSide * kSide * 4);
    raw.insert(raw.end(), {'R', 'A', 'W', ' '});
    AppendWord(&raw, kSide);
    AppendWord(&raw, kSide);
    AppendWord(&raw, 0);
    for (int i = 0; i < kSide * kSide; ++i) {
        uint32_t p = pixels[i];
        raw.insert(raw.end(), {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)});
    }
    return raw;
}
} // namespace

void GR_EmbeddedTextures_Register(GR_ShapePixelsFn shapePixels) {
    std::vector<std::vector<uint8_t>> images;
    images.reserve(kImages);
    std::vector<uint32_t> pixels(kSide * kSide, 0xFFFFFFFFu);
    images.push_back(RawImage(pixels.data()));
    for (int shape = 0; shape < kShapes; ++shape) {
        std::fill(pixels.begin(), pixels.end(), 0u);
        if (shapePixels) shapePixels(shape, pixels.data());
        images.push_back(RawImage(pixels.data()));
    }
    size_t sheetSize = 0;
    const uint8_t* sheet = GR_Text_DefaultSheetImage(&sheetSize);
    images.emplace_back(sheet, sheet + sheetSize);
    images.emplace_back(kSplashMark, kSplashMark + sizeof kSplashMark);
    images.emplace_back(kSplashScreen, kSplashScreen + sizeof kSplashScreen);

    s_block.clear();
    size_t total = 4 + 8 * kImages;
    for (const auto& image : images) total += image.size();
    s_block.reserve(total); // filled in one block, never moved while it grows
    AppendWord(&s_block, kImages);
    uint32_t offset = 4 + 8 * kImages;
    for (const auto& image : images) {
        AppendWord(&s_block, (uint32_t)image.size());
        AppendWord(&s_block, offset);
        offset += (uint32_t)image.size();
    }
    for (const auto& image : images) s_block.insert(s_block.end(), image.begin(), image.end());
    GR_BuiltinImages_Init(s_block.data(), s_block.size());
}

void GR_EmbeddedTextures_Free() {
    GR_BuiltinImages_Init(nullptr, 0);
    std::vector<uint8_t>().swap(s_block);
}
