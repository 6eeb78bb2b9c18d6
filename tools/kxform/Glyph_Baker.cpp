/*
 * Renders a range of characters from a font held in memory and lays them out on one 8-bit alpha
 * sheet. BakeGlyphs first renders every glyph into its own buffer, because the cell sizes must be
 * known before Place can assign positions, and only then copies the pixels to the sheet.
 * ReadWholeFile loads a file's bytes, and SheetPixels turns a finished sheet into 32-bit pixels.
 */
#include "Glyph_Baker.h"
#include "Manifest.h"
#include <algorithm>
#include <fstream>
#include <sstream>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {
struct Library {
    FT_Library lib = nullptr;
    ~Library() {
        if (lib) FT_Done_FreeType(lib);
    }
};
struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};
// Rounds 26.6 fixed point (64 units to a pixel) up to whole pixels: 64 gives 1, 65 gives 2.
int Ceil64(long v) { return (int)((v + 63) >> 6); }

// Holds a copy of the bitmap, one byte per pixel, since FreeType reuses the face's glyph slot on
// the next load. left and top place the bitmap relative to the pen position and the baseline.
struct Rendered {
    BakedGlyph g;
    int bw = 0, bh = 0, left = 0, top = 0;
    bool box = false;
    std::vector<uint8_t> bits;
};

const int kPad = 2;

// Places the glyphs row by row on a W x H sheet; false when they do not fit.
bool Place(std::vector<Rendered>& glyphs, int line, int W, int H) {
    int x = kPad, y = kPad;
    for (Rendered& r : glyphs) {
        // Starting a new row cannot help a glyph wider than the sheet, so this is tested before
        // wrapping.
        if (r.g.width + 2 * kPad > W) return false;
        // With W 60 and glyphs 20 wide, x runs 2, 24, 46; the third would end at 68 with its
        // padding, so it starts the next row.
        if (x + r.g.width + kPad > W) {
            x = kPad;
            y += line + kPad;
        }
        if (y + line + kPad > H) return false;
        r.g.x = (int16_t)x;
        r.g.y = (int16_t)y;
        x += r.g.width + kPad;
    }
    return true;
}
} // namespace

BakedSheet BakeGlyphs(const std::vector<uint8_t>& bytes, const BakeOptions& o, const std::string& where) {
    if (o.pixels < 1 || o.pixels > 512) throw BuildError(where + ": the pixel size must be 1 to 512");
    if (o.first < 0 || o.last > 0xFFFF || o.first > o.last) throw BuildError(where + ": bad character range");
    // Declared before the face so that it is destroyed after it: a face must be released while its
    // library still exists.
    Library L;
    if (FT_Init_FreeType(&L.lib)) throw BuildError(where + ": FreeType cannot start");
    Face F;
    if (bytes.empty() || FT_New_Memory_Face(L.lib, bytes.data(), (FT_Long)bytes.size(), 0, &F.face))
        throw BuildError(where + ": the font file cannot be read");
    if (FT_Select_Charmap(F.face, FT_ENCODING_UNICODE)) throw BuildError(where + ": the font has no Unicode map");
    if (FT_Set_Pixel_Sizes(F.face, 0, (FT_UInt)o.pixels)) throw BuildError(where + ": the font cannot take that size");
    const FT_Size_Metrics& m = F.face->size->metrics;
    int ascent = Ceil64(m.ascender);
    // The descender is negative below the baseline, hence the sign change. An ascender of 960 and
    // a descender of -250 give 15 + 4 = 19 rows.
    int line = std::max(1, ascent + Ceil64(-m.descender));

    std::vector<Rendered> glyphs;
    for (int c = o.first; c <= o.last; ++c) {
        FT_UInt index = FT_Get_Char_Index(F.face, (FT_ULong)c);
        // Index 0 means the face lacks the character. It is dropped unless it is the space or
        // advanceCells asks for an entry for every code.
        if (!index && c != 32 && !o.advanceCells) continue;
        Rendered r;
        r.g.ch = (uint16_t)c;
        if (index) {
            FT_Int32 load = o.antialias ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO;
            if (FT_Load_Glyph(F.face, index, load) ||
                FT_Render_Glyph(F.face->glyph, o.antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO))
                throw BuildError(where + ": character " + std::to_string(c) + " cannot be rendered");
            FT_GlyphSlot slot = F.face->glyph;
            const FT_Bitmap& b = slot->bitmap;
            r.bw = (int)b.width;
            r.bh = (int)b.rows;
            r.left = slot->bitmap_left;
            r.top = slot->bitmap_top;
            r.bits.assign((size_t)r.bw * r.bh, 0);
            for (int y = 0; y < r.bh; ++y) {
                const uint8_t* row = b.buffer + (ptrdiff_t)y * b.pitch;
                for (int x = 0; x < r.bw; ++x) {
                    uint8_t v = 0;
                    // Mono rows pack eight pixels to a byte, leftmost in the highest bit: x = 10
                    // is bit 5 of byte 1.
                    if (b.pixel_mode == FT_PIXEL_MODE_MONO) v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                    else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) v = row[x];
                    r.bits[(size_t)y * r.bw + x] = v;
                }
            }
            // Rounds the 26.6 advance to the nearest pixel: 600 gives 9, 630 gives 10.
            r.g.advance = (int16_t)((slot->advance.x + 32) >> 6);
        } else {
            r.box = true; // a hollow box for a character the face lacks
            r.g.advance = (int16_t)std::max(4, o.pixels / 2);
        }
        // Either the cell spans the whole advance and the left bearing is applied when drawing, or
        // it fits the bitmap and the bearing is kept in offset.
        if (o.advanceCells) {
            r.g.width = r.g.advance;
            r.g.offset = 0;
        } else {
            r.g.width = (int16_t)r.bw;
            r.g.offset = (int16_t)r.left;
        }
        r.g.height = (int16_t)line;
        glyphs.push_back(std::move(r));
    }

    BakedSheet sheet;
    sheet.lineHeight = line;
    if (o.sheetWidth > 0 && o.sheetHeight > 0) {
        if (!Place(glyphs, line, o.sheetWidth, o.sheetHeight))
            throw BuildError(where + ": the glyphs do not fit a " + std::to_string(o.sheetWidth) + " x " +
                             std::to_string(o.sheetHeight) + " sheet");
        sheet.width = o.sheetWidth;
        sheet.height = o.sheetHeight;
    } else {
        // The narrowest square that holds every glyph, cut to the rows in use; a few pixels short of a power of
        // two, so that the sheet and the packer's gap still fit a page of that size.
        bool placed = false;
        // Tries 60, 124 and so on up to 4092; a failed try may leave positions behind, but the
        // next one overwrites them all.
        for (int s = 64; s <= 4096 && !placed; s *= 2)
            if (Place(glyphs, line, s - 4, s - 4)) {
                sheet.width = s - 4;
                sheet.height = 0;
                for (const Rendered& r : glyphs) sheet.height = std::max(sheet.height, r.g.y + line + kPad);
                placed = true;
            }
        if (!placed) throw BuildError(where + ": the glyphs do not fit a 4092 x 4092 sheet");
    }
    sheet.alpha.assign((size_t)sheet.width * sheet.height, 0);
    for (const Rendered& r : glyphs) {
        int cx = r.g.x, cy = r.g.y, cw = r.g.width;
        auto put = [&](int x, int y, uint8_t v) { // cell coordinates, clipped to the cell
            if (x < 0 || y < 0 || x >= cw || y >= line) return;
            sheet.alpha[(size_t)(cy + y) * sheet.width + cx + x] = v;
        };
        if (r.box) {
            // The box stands on the baseline, seven tenths of the pixel size tall: at 20 pixels
            // with ascent 19 it covers rows 5 to 18.
            int top = std::max(0, ascent - (o.pixels * 7) / 10), bottom = ascent - 1;
            for (int x = 1; x < cw - 1; ++x) put(x, top, 255), put(x, bottom, 255);
            for (int y = top; y <= bottom; ++y) put(1, y, 255), put(cw - 2, y, 255);
        }
        // Rows count down from the cell's top, so a bitmap starts at ascent - top: ascent 15 and
        // top 9 put it at row 6, keeping all baselines level.
        int dx = o.advanceCells ? r.left : 0;
        for (int y = 0; y < r.bh; ++y)
            for (int x = 0; x < r.bw; ++x)
                if (uint8_t v = r.bits[(size_t)y * r.bw + x]) put(dx + x, ascent - r.top + y, v);
        sheet.glyphs.push_back(r.g);
    }
    return sheet;
}

std::vector<uint32_t> SheetPixels(const BakedSheet& sheet) {
    std::vector<uint32_t> px(sheet.alpha.size());
    // White everywhere with coverage in the top byte, so 128 becomes 0x80FFFFFF.
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint32_t)sheet.alpha[i] << 24 | 0xFFFFFFu;
    return px;
}

// An empty file gives an empty vector, which BakeGlyphs rejects as unreadable.
std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(where + ": cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}
