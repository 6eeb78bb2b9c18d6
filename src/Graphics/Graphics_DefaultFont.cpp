#include "Graphics/Graphics_DefaultFont.h"

#include "Graphics/Graphics_DefaultFontSheet.inc"

const uint8_t* GR_Text_DefaultSheetImage(size_t* size) {
    *size = sizeof kDefaultFontSheet;
    return kDefaultFontSheet;
}

const uint8_t* GR_Text_DefaultGlyph(int c) { return c >= 32 && c <= 136 ? kDefaultFontGlyphs[c - 32] : nullptr; }
