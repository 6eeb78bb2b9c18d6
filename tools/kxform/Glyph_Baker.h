// Glyph baking: characters of a font file rendered with FreeType into one alpha sheet, each glyph in a rectangle
// one line high, with its advance and pen offset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BakedGlyph {
    uint16_t ch = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, advance = 0, offset = 0;
};

struct BakedSheet {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha; // width x height, rows top first
    std::vector<BakedGlyph> glyphs; // in character order
    int lineHeight = 0;
};

struct BakeOptions {
    int pixels = 12;             // em size in pixels
    int first = 32, last = 127;  // characters wanted; those the face lacks are left out (space is always kept)
    bool antialias = true;
    // Fixed-pitch cells: each rectangle is the glyph's advance wide with the pen offset 0 (the bitmap is placed at
    // its bearing inside), and characters the face lacks get a hollow box. Otherwise rectangles fit the bitmaps.
    bool advanceCells = false;
    int sheetWidth = 0, sheetHeight = 0; // 0: the smallest power-of-two sheet that holds every glyph
};

// Throws BuildError (with `where`) when the face cannot be read or the glyphs do not fit the sheet.
BakedSheet BakeGlyphs(const std::vector<uint8_t>& face, const BakeOptions& options, const std::string& where);
// The sheet as white 0xAARRGGBB pixels carrying its alpha.
std::vector<uint32_t> SheetPixels(const BakedSheet& sheet);
// Reads a whole file; throws BuildError with `where` when it cannot.
std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& where);
// Draws the runtime's start-up splash images into a C++ include (kSplashMark, kSplashScreen); throws BuildError.
void WriteSplashImages(const std::string& face, const std::string& out);
