// The font table and the FONT chunk reader.
#include "Font/Font_Main.h"
#include "Graphics_API/Graphics_Types.h"
#include "Sprite/Sprite_Main.h"
#include "Base/Base_DataFile.h"
#include "Support/Support_UTF8.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Parallel to g_names: one index serves both. A null font marks a slot left by a deleted font or
// by a zero offset in the chunk, so loops over the table test for it.
std::vector<CFontKX*> g_fonts;
std::vector<std::string*> g_names;
// Points into the file's own bytes, so it is usable only while the data file stays in memory.
const uint8_t* g_charMap = nullptr; // 256 x uint16 in the data file; null without a FONT chunk

void Clear() {
    for (CFontKX* f : g_fonts) delete f;
    for (std::string* n : g_names) delete n;
    g_fonts.clear();
    g_names.clear();
    g_charMap = nullptr;
}

// Takes ownership of the font and returns its index. The name is built from that index: with three
// slots in the table the new font is "__newfont3".
int Append(CFontKX* font) {
    int i = (int)g_fonts.size();
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%d", i);
    g_fonts.push_back(font);
    g_names.push_back(new std::string(name));
    return i;
}

// The characters from `first` on, one for each frame of the sprite, as UTF-8: through the character map (whose
// 256 entries are its limit) or, with `direct` or without a map, the codes themselves.
std::string Characters(int sprite, int first, bool direct) {
    std::string out;
    CSprite* s = Sprite_Get(sprite);
    // A missing sprite counts as having no frames and yields an empty string.
    int frames = s ? s->frameCount : 0;
    for (int i = 0; i < frames; ++i) {
        int code = first + i;
        if (!direct && g_charMap) {
            // Stops instead of skipping, because the font pairs characters with frames by position
            // and a gap would shift the later ones. With first = 250 and ten frames, only codes
            // 250 to 255 are mapped, giving six characters.
            if (code < 0 || code > 255) break;
            uint16_t mapped;
            // Copied bytewise because the map may lie at an odd address in the file.
            std::memcpy(&mapped, g_charMap + 2 * code, 2);
            code = mapped;
        }
        // A zero would end the string early for callers that pass it on with c_str(), and glyph
        // records hold 16-bit characters. Codes up to 0xFFFF need at most three bytes of buf.
        if (code <= 0 || code > 0xFFFF) break;
        char buf[4], *p = buf;
        UTF8_EncodeChar(&p, (uint32_t)code);
        out.append(buf, p);
    }
    return out;
}

// Owns `made` from the call on: a bad index deletes it. On success the slot keeps its index and
// name, and the old font is deleted only after the new one is in place.
bool Replace(int font, CFontKX* made) {
    if (font < 0 || font >= (int)g_fonts.size()) {
        delete made;
        return false;
    }
    CFontKX* old = g_fonts[font];
    g_fonts[font] = made;
    delete old;
    return true;
}
} // namespace

void Font_Init() {
    Font_InitFreeType();
    Clear();
}

bool Font_Load(const DataView& file, uint32_t body, uint32_t length) {
    Font_Init();
    // An empty chunk is valid and leaves an empty table.
    if (length == 0) return true;
    int32_t n;
    // The chunk starts with a count and that many 4-byte offsets and ends with the 512-byte
    // character map, so 516 bytes is the minimum. The list is checked against the end less 512 to
    // keep it out of the map.
    if (length < 4 + 512 || !file.List(body, body + length - 512, &n))
        return Runner_Damaged("FONT: the font count does not fit the chunk");
    g_charMap = file.base + body + length - 512;
    // All slots exist before any record is read, so a font's index is its position in the chunk
    // even when earlier offsets are zero.
    g_fonts.assign(n, nullptr);
    g_names.assign(n, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t off, nameOff, faceOff, entryOff;
        file.U32(body + 4 + 4 * i, &off);
        if (off == 0) continue;
        // The fixed part of a record is 44 bytes, with the glyph count at 40 and the glyph offsets
        // after it. This check must come before the subtraction below, which would otherwise wrap
        // around.
        if (!file.In(off, 44)) return Runner_Damaged("FONT: font %d lies outside the file", i);
        file.U32(off, &nameOff);
        file.U32(off + 4, &faceOff);
        file.U32(off + 28, &entryOff);
        const char *name, *face;
        if (!file.Text(nameOff, &name) || !file.Text(faceOff, &face))
            return Runner_Damaged("FONT: the name of font %d lies outside the file", i);
        if (entryOff != 0 && !file.In(entryOff, sizeof(TexturePageEntry)))
            return Runner_Damaged("FONT: the page entry of font %d lies outside the file", i);
        int32_t count;
        file.I32(off + 40, &count);
        // Dividing the remaining bytes avoids overflow in 4 * count. A record at 100 in a file of
        // 544 bytes leaves 400, so at most 100 glyphs.
        if (count < 0 || (uint32_t)count > (file.size - off - 44) / 4)
            return Runner_Damaged("FONT: the glyph table of font %d does not fit the file", i);
        FontGlyph** table = new FontGlyph*[count];
        for (int32_t g = 0; g < count; ++g) {
            uint32_t at;
            int16_t kerning = 0;
            file.U32(off + 44 + 4 * g, &at);
            table[g] = nullptr;
            if (at == 0) continue;
            // The kerning count is the last field of the 16-byte header, so it is read only once
            // the header is known to fit. Three pairs then need another 12 bytes behind it.
            if (file.In(at, 16)) std::memcpy(&kerning, file.base + at + 14, 2);
            if (!file.In(at, 16) || kerning < 0 || !file.In(at + 16, 4 * (uint32_t)kerning)) {
                delete[] table;
                return Runner_Damaged("FONT: glyph %d of font %d lies outside the file", g, i);
            }
            // The glyph is used in place, so the file's bytes must outlive the font.
            table[g] = reinterpret_cast<FontGlyph*>(file.base + at);
        }
        CFontKX* f = new CFontKX();
        f->LoadFromRecord(file.base + off,
                          entryOff ? reinterpret_cast<TexturePageEntry*>(file.base + entryOff) : nullptr, table, count,
                          face);
        g_fonts[i] = f;
        g_names[i] = new std::string(name ? name : "");
    }
    return true;
}

void Font_InitTextures() {
    for (CFontKX* f : g_fonts)
        if (f) f->RebuildTexture();
}

void Font_FreeTextures() {
    for (CFontKX* f : g_fonts)
        if (f) f->FreeTexture();
}

void Font_Shutdown() {
    // Textures are released while the fonts are still in the table; Font_Init then empties it.
    Font_FreeTextures();
    Font_Init();
}

int Font_Count() { return (int)g_fonts.size(); }
bool Font_Exists(int i) { return i >= 0 && i < (int)g_fonts.size() && g_fonts[i]; }
// The pointer belongs to the stored string and dies with the font's slot.
const char* Font_GetName(int i) {
    return i >= 0 && i < (int)g_names.size() && g_names[i] ? g_names[i]->c_str() : "<undefined>";
}
// Case matters, and the lowest index wins when names repeat.
int Font_Find(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < g_fonts.size(); ++i)
        if (g_fonts[i] && g_names[i] && *g_names[i] == name) return (int)i;
    return -1;
}
CFontKX* Font_Get(int i) { return i >= 0 && i < (int)g_fonts.size() ? g_fonts[i] : nullptr; }

int Font_AddFromFile(const char* file, int size, bool bold, bool italic, int first, int last) {
    return Append(new CFontKX(file, size, bold, italic, first, last));
}
int Font_AddFromSprite(int sprite, int first, bool proportional, int separation) {
    return Append(new CFontKX(sprite, Characters(sprite, first, false).c_str(), proportional, separation));
}
int Font_AddFromSpriteString(int sprite, const char* chars, bool proportional, int separation) {
    return Append(new CFontKX(sprite, chars, proportional, separation));
}
bool Font_ReplaceFromSprite(int font, int sprite, int first, bool proportional, int separation) {
    // Tested before the font is built, so a bad index costs no construction.
    if (font < 0 || font >= (int)g_fonts.size()) return false;
    // Passes `direct`, so frames get consecutive codes from `first` without the character map,
    // unlike Font_AddFromSprite.
    return Replace(font, new CFontKX(sprite, Characters(sprite, first, true).c_str(), proportional, separation));
}
bool Font_ReplaceFromSpriteString(int font, int sprite, const char* chars, bool proportional, int separation) {
    if (font < 0 || font >= (int)g_fonts.size()) return false;
    return Replace(font, new CFontKX(sprite, chars, proportional, separation));
}

bool Font_Delete(int i) {
    if (!Font_Exists(i)) return false;
    delete g_fonts[i];
    delete g_names[i];
    // The slot is emptied but not erased: Append numbers fonts by table size, and erasing would
    // renumber the later ones.
    g_fonts[i] = nullptr;
    g_names[i] = nullptr;
    return true;
}

void Font_InstallChunkReader() {
    Runner_SetChunkReader("FONT", Font_Load);
    Runner_AddResetHook(Font_Init);
}
