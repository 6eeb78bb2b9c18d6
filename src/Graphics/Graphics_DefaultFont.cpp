/*
 * Keeps the default font's image and glyph cells as static data, and turns a string into a
 * one-byte-per-pixel coverage picture without any graphics device. A paint call first makes sure
 * the sheet's alpha is decoded, then maps the text to characters the sheet holds, splits it into
 * lines by glyph widths, and copies each glyph cell into the picture. The decoded alpha and its
 * size are shared by later calls, so the PNG is decoded once when that succeeds. Width sums and
 * copying rely on the mapping step, because a character without a cell yields a null pointer.
 */
#include "Graphics/Graphics_DefaultFont.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "os/OS_Window.h"
#include <algorithm>
#include <vector>

#include "Graphics/Graphics_DefaultFontSheet.inc"

const uint8_t* GR_Text_DefaultSheetImage(size_t* size) {
    *size = sizeof kDefaultFontSheet;
    return kDefaultFontSheet;
}

// The index is the code less 32: 'A' (65) reads cell 33 and 136 reads cell 104.
const uint8_t* GR_Text_DefaultGlyph(int c) { return c >= 32 && c <= 136 ? kDefaultFontGlyphs[c - 32] : nullptr; }

namespace {
// The sheet's alpha, decoded on first use.
std::vector<uint8_t> g_sheetInk;
int g_sheetW = 0, g_sheetH = 0;

bool SheetInk() {
    // An empty vector means not decoded yet; a failed decode leaves it empty, so the next call
    // tries again.
    if (!g_sheetInk.empty()) return true;
    int32_t w = 0, h = 0;
    uint32_t* px = GR_PNG_DecodeApart(kDefaultFontSheet, sizeof kDefaultFontSheet, &w, &h);
    if (!px) return false;
    g_sheetInk.resize((size_t)w * h);
    for (size_t i = 0; i < g_sheetInk.size(); ++i) g_sheetInk[i] = (uint8_t)(px[i] >> 24);
    MEM_FREE(px);
    g_sheetW = w;
    g_sheetH = h;
    return true;
}

// The characters of a line of UTF-8 text as the sheet's: anything outside 32 to 126 becomes '?', a whole
// multi-byte sequence one '?'.
std::string SheetCharacters(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n' || (c >= 32 && c < 127)) {
            out += (char)c;
        } else if (c == '\t') {
            out += ' ';
        } else if ((c & 0xC0) != 0x80) {
            // Continuation bytes (0x80 to 0xBF) add nothing, so the two bytes C3 A9 give one '?';
            // control characters such as '\r' also land here.
            out += '?';
        }
    }
    return out;
}

// The range must hold no '\n', which has no cell.
int Width(const std::string& s, size_t from, size_t to) {
    int w = 0;
    for (size_t i = from; i < to; ++i) w += GR_Text_DefaultGlyph((unsigned char)s[i])[2];
    return w;
}
} // namespace

bool GR_Text_PaintDefault(const std::string& text, int maxWidth, pwin::TextPicture* picture) {
    if (!SheetInk()) return false;
    std::string s = SheetCharacters(text);
    const int lineH = GR_Text_DefaultGlyph('A')[3];
    // Lines as [start, end) of s: at '\n', and before a word (or, in a word wider than the line, a character) that
    // would pass maxWidth.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    // Running up to and including the end gives empty text one line, and text ending in '\n' a
    // last empty one.
    while (start <= s.size()) {
        size_t end = start, lastSpace = std::string::npos;
        int w = 0;
        while (end < s.size() && s[end] != '\n') {
            int cw = GR_Text_DefaultGlyph((unsigned char)s[end])[2];
            // A line takes at least one character, so the loop advances even when maxWidth is
            // narrower than a glyph.
            if (w + cw > maxWidth && end > start) break;
            if (s[end] == ' ') lastSpace = end;
            w += cw;
            ++end;
        }
        bool broken = end < s.size() && s[end] != '\n';
        // With 10-pixel glyphs and maxWidth 40, "ab cd" overflows at 'd' and goes back to the
        // space: "ab", then "cd".
        if (broken && lastSpace != std::string::npos && lastSpace > start) end = lastSpace;
        lines.emplace_back(start, end);
        if (end >= s.size()) break;
        // The newline or space at the break is dropped; a break inside a word drops nothing.
        start = end + ((s[end] == '\n' || s[end] == ' ') ? 1 : 0);
    }
    int width = 1;
    for (auto& [a, b] : lines) width = std::max(width, Width(s, a, b));
    picture->width = width;
    picture->height = (int)lines.size() * lineH;
    picture->lineHeight = lineH;
    picture->ink.assign((size_t)picture->width * picture->height, 0);
    for (size_t l = 0; l < lines.size(); ++l) {
        int x = 0;
        for (size_t i = lines[l].first; i < lines[l].second; ++i) {
            const uint8_t* g = GR_Text_DefaultGlyph((unsigned char)s[i]);
            // Rows past lineH are cut so that a tall glyph cannot run into the next line or past
            // the buffer.
            for (int gy = 0; gy < g[3] && gy < lineH; ++gy)
                for (int gx = 0; gx < g[2]; ++gx) {
                    int sx = g[0] + gx, sy = g[1] + gy;
                    if (sx >= g_sheetW || sy >= g_sheetH) continue;
                    picture->ink[(size_t)((int)l * lineH + gy) * picture->width + x + gx] = g_sheetInk[(size_t)sy * g_sheetW + sx];
                }
            x += g[2];
        }
    }
    return true;
}
