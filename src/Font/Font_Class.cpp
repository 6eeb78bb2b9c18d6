/*
 * Builds fonts from a data file record, a fixed glyph table, a font file or the frames of a
 * sprite, and draws lines of 16-bit text with them. Each source ends in the same form, a table of
 * glyph pointers that must be sorted by character, which measuring and drawing search one
 * character at a time. Fonts made from a font file render a glyph only when it is looked up: it
 * takes a cell of an atlas texture, and the cell filled longest ago is reused when none is free. A
 * lookup can therefore change the atlas and flush the batch.
 */
#include "Font/Font_Class.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_UTF8.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <ft2build.h>
#include FT_FREETYPE_H

bool g_FontAddAntialias = true;
int32_t& Font_DynamicTexturePageSize() { return g_RunVars.fontTexturePageSize; }

namespace {
FT_Library g_ft = nullptr;

FT_Library Library() {
    if (!g_ft) {
        FT_Error e = FT_Init_FreeType(&g_ft);
        if (e) {
            GR_ConsoleOutput("Error while initialising FreeType %d\n", (int)e);
            g_ft = nullptr;
        }
    }
    return g_ft;
}

// ceil(v / 64) with the sign kept (an arithmetic shift).
int Ceil64(long v) { return (int)((v + 63) >> 6); }

float MergeAmount(int t, int w) { return w > 0 ? (float)t / (float)w : 0.0f; }
} // namespace

void Font_InitFreeType() { Library(); }

int WideStrLen(const uint16_t* text) {
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

CFontKX::CFontKX() { Reset(); }

CFontKX::~CFontKX() {
    Reset();
    FreeCells();
}

void CFontKX::FreeCells() {
    for (GlyphCell* c = atlas.head; c;) {
        GlyphCell* n = c->next;
        delete c;
        c = n;
    }
    atlas.head = atlas.tail = nullptr;
    atlas.cellCount = 0;
}

void CFontKX::Reset() {
    MEM_FREE(faceName);
    faceName = nullptr;
    MEM_FREE(fileBytes);
    fileBytes = nullptr;
    fileSize = 0;
    if (atlas.face) FT_Done_Face(atlas.face);
    atlas.face = nullptr;
    // ownedGlyphs_ holds the records, glyphs only an array of pointers to them. LoadFromRecord
    // sets no owned records, so for such fonts the pointer array is freed here and the records are
    // left alone.
    delete[] ownedGlyphs_;
    ownedGlyphs_ = nullptr;
    if (ownsGlyphTable_) delete[] glyphs;
    glyphs = nullptr;
    ownsGlyphTable_ = false;
    glyphCount = 0;
    delete[] cells;
    cells = nullptr;
    FreeCells();
    // A dynamic font's textureId is the atlas texture's id, so this call releases the atlas too,
    // and the pointer to it is dropped right after.
    FreeTexture();
    atlas.texture = nullptr;
    atlas.textureId = -1;
    delete[] coverage;
    coverage = nullptr;
    coverageSize = 0;
    if (ownsPageEntry) {
        GR_TPE_Release(pageEntry);
        delete pageEntry;
    }
    pageEntry = nullptr;
    ownsPageEntry = false;
    xScale = yScale = 1.0f;
    size = 12;
    bold = italic = false;
    first = 32;
    last = 128;
    quadExpansion = 0.0f;
    spriteIndex = -1;
    lineHeight = 0;
    textureId = -1;
}

void CFontKX::LoadFromRecord(const uint8_t* record, TexturePageEntry* entry, FontGlyph** table, int count,
                             const char* face) {
    Reset();
    // The first 44 bytes of the record must be readable. Word 5 is packed: 0x04010020 gives first
    // 32 from the low half, charset 1 from the next byte and antialias 4 - 1 = 3 from the top
    // byte; a top byte of 0 or 1 gives 0.
    int32_t w[11];
    std::memcpy(w, record, sizeof w);
    pageEntry = entry;
    size = w[2];
    bold = w[3] != 0;
    italic = w[4] != 0;
    uint32_t range = (uint32_t)w[5];
    first = (int32_t)(range & 0xFFFF);
    charset = (range >> 16) & 0xFF;
    antialias = (range >> 24) ? (int32_t)(range >> 24) - 1 : 0;
    last = w[6];
    textureWidth = entry ? entry->width : 0;
    textureHeight = entry ? entry->height : 0;
    std::memcpy(&xScale, record + 32, 4);
    std::memcpy(&yScale, record + 36, 4);
    // The font takes over the pointer array and frees it with delete[], so it must come from
    // new[]. Null slots are skipped for the line height.
    glyphs = table;
    ownsGlyphTable_ = true;
    glyphCount = count;
    for (int i = 0; i < count; ++i)
        if (glyphs[i]) lineHeight = std::max<int32_t>(lineHeight, glyphs[i]->height);
    if (face) {
        size_t n = std::strlen(face) + 1;
        faceName = (char*)MEM_ALLOC(n, false);
        std::memcpy(faceName, face, n);
    }
}

CFontKX::CFontKX(const uint8_t* table, int firstChar, int lastChar, int texture) {
    Reset();
    const char* face = "debug";
    faceName = (char*)MEM_ALLOC(6, false);
    std::memcpy(faceName, face, 6);
    size = 10;
    antialias = 3;
    quadExpansion = 0.5f;
    first = firstChar;
    last = lastChar;
    glyphCount = std::max(0, lastChar - firstChar + 1);
    ownedGlyphs_ = new FontGlyph[glyphCount]();
    glyphs = new FontGlyph*[glyphCount];
    ownsGlyphTable_ = true;
    for (int i = 0; i < glyphCount; ++i) {
        FontGlyph& g = ownedGlyphs_[i];
        // Four bytes a character: x, y, width, height. With firstChar 32, character 65 is entry 33
        // and starts at byte 132. The width serves as the advance as well.
        const uint8_t* t = table + 4 * i;
        g.ch = (uint16_t)(firstChar + i);
        g.x = t[0];
        g.y = t[1];
        g.width = t[2];
        g.height = t[3];
        g.advance = t[2];
        g.offset = 0;
        g.kerningCount = 0;
        glyphs[i] = &g;
        lineHeight = std::max<int32_t>(lineHeight, g.height);
    }
    pageEntry = new TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, (int16_t)texture};
    ownsPageEntry = true;
    textureWidth = 256;
    textureHeight = 128;
}

// ---- glyph lookup -------------------------------------------------------------------------------------------

FontGlyph* CFontKX::GetGlyph(uint16_t ch) {
    // Binary search, so the table must be in ascending character order. A null slot counts as -1,
    // below every character, and sends the search to the right.
    int lo = 0, hi = glyphCount - 1, found = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        FontGlyph* g = glyphs[mid];
        int c = g ? g->ch : -1;
        if (c == ch) {
            found = mid;
            break;
        }
        if (c < ch) lo = mid + 1;
        else hi = mid - 1;
    }
    // An unknown character falls back to the hollow box U+25AF; when that is missing too, the
    // second call ends with null instead of recursing again, and callers skip the character.
    if (found < 0) return ch == 0x25AF ? nullptr : GetGlyph(0x25AF);
    FontGlyph* g = glyphs[found];
    if (cells) { // dynamic fonts: the cell table follows the order of the records this font made
        // Sorting moves the pointers, not the records, so the distance from ownedGlyphs_ is a
        // stable cell index. An x and y of -1 mean the glyph is not in the atlas. The stamp
        // records the frame of the last use, by which AllocateCell knows whether quads may still
        // be waiting for the cell.
        size_t k = (size_t)(g - ownedGlyphs_);
        if (g->x == -1 && g->y == -1) cells[k] = AllocateCell(g);
        if (cells[k]) cells[k]->stamp = DebugOverlay_FrameCount;
    }
    return g;
}

int CFontKX::GetAdvance(uint16_t ch) {
    FontGlyph* g = GetGlyph(ch);
    return g ? g->advance : 0;
}

int CFontKX::GetStringWidth(const uint16_t* text) {
    int w = 0;
    if (text)
        for (; *text; ++text) w += GetAdvance(*text);
    return w;
}

int64_t CFontKX::GetTextureSource() const { return pageEntry ? GR_TPE_Handle(pageEntry) : textureId; }

void CFontKX::FreeTexture() {
    if (textureId >= 0) GR_Texture_FreeByIndex(textureId);
    textureId = -1;
}

void CFontKX::RebuildTexture() {
    FreeTexture();
    if (spriteIndex >= 0 || !faceName || !*faceName || !coverage) return;
    textureId = GR_Texture_CreateFromAlpha8(textureWidth, textureHeight, coverage);
}

// ---- dynamic fonts ------------------------------------------------------------------------------------------

CFontKX::CFontKX(const char* file, int sz, bool b, bool it, int firstChar, int lastChar) {
    Reset();
    if (file) {
        size_t n = std::strlen(file) + 1;
        faceName = (char*)MEM_ALLOC(n, false);
        std::memcpy(faceName, file, n);
    }
    size = sz;
    bold = b;
    italic = it;
    first = std::max(firstChar, 0);
    last = std::min(lastChar, 255);
    charset = 0;
    antialias = g_FontAddAntialias ? 3 : 0;
    // Every way out of the constructor goes through finish, which tries to build a texture from
    // the coverage when the atlas gave none.
    auto finish = [&] {
        if (textureId == -1) RebuildTexture();
    };
    size_t bytes = 0;
    if (file && LoadSave_SaveFileExists(file)) fileBytes = LoadSave_ReadSaveFile(file, &bytes);
    else if (file && LoadSave_BundleFileExists(file)) fileBytes = LoadSave_ReadBundleFile(file, &bytes);
    else {
        GR_ConsoleOutput("FreeType :: unable to find font file %s\n", file ? file : "");
        finish();
        return;
    }
    fileSize = bytes;
    FT_Library lib = Library();
    // A missing library or unread bytes become an error code here, so that they share the failure
    // path below.
    FT_Error e = lib && fileBytes ? FT_New_Memory_Face(lib, fileBytes, (FT_Long)fileSize, 0, &atlas.face)
                                  : FT_Err_Invalid_Argument;
    if (e) {
        atlas.face = nullptr;
        GR_ConsoleOutput("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", (unsigned)e, (int)e, file);
        {
            finish();
            return;
        }
    }
    FT_Face face = atlas.face;
    // The size is in 1/64 points at 96 dots per inch: 12 becomes 768, which is 12 * 96 / 72 = 16
    // pixels. A width of 0 means the same as the height.
    if ((e = FT_Set_Char_Size(face, 0, (FT_F26Dot6)sz * 64, 96, 96))) {
        GR_ConsoleOutput("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", (unsigned)e, (int)e);
        {
            finish();
            return;
        }
    }
    if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
        GR_ConsoleOutput("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                         (unsigned)e, (int)e);
        {
            finish();
            return;
        }
    }
    std::vector<std::pair<FT_ULong, FT_UInt>> chars;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) chars.emplace_back(c, index); // text is 16-bit inside
    // One record more than the mapped characters, for a space that exists even when the face has
    // none; its x and y stay 0, so it never asks for a cell.
    glyphCount = (int32_t)chars.size() + 1;
    ownedGlyphs_ = new FontGlyph[glyphCount]();
    glyphs = new FontGlyph*[glyphCount];
    ownsGlyphTable_ = true;
    const FT_Size_Metrics& m = face->size->metrics;
    FontGlyph& space = ownedGlyphs_[0];
    space.ch = 32;
    FT_UInt spaceIndex = FT_Get_Char_Index(face, 32);
    if (spaceIndex && !FT_Load_Glyph(face, spaceIndex, FT_LOAD_DEFAULT))
        space.advance = (int16_t)Ceil64(face->glyph->advance.x);
    glyphs[0] = &space;
    for (size_t i = 0; i < chars.size(); ++i) {
        FontGlyph& g = ownedGlyphs_[i + 1];
        g.ch = (uint16_t)chars[i].first;
        // The glyph is only measured now; -1 makes GetGlyph render it on first use. A glyph that
        // fails to load keeps a size and advance of 0.
        g.x = g.y = -1;
        if (!FT_Load_Glyph(face, chars[i].second, FT_LOAD_DEFAULT)) {
            const FT_Glyph_Metrics& gm = face->glyph->metrics;
            g.width = (int16_t)Ceil64(gm.width);
            // The height runs from the top of the line to the bottom of the glyph, as the cell
            // does. With ascender 960, bearing 704 and glyph height 704, (704 + 960 - 704) / 64 =
            // 15 pixels: 4 blank rows and 11 of glyph.
            g.height = (int16_t)Ceil64(gm.height + m.ascender - gm.horiBearingY);
            g.advance = (int16_t)Ceil64(face->glyph->advance.x);
            g.offset = (int16_t)Ceil64(gm.horiBearingX);
        }
        glyphs[i + 1] = &g;
    }
    // GetGlyph searches this order. The sort is stable, so the added space stays ahead of the
    // face's own space.
    std::stable_sort(glyphs, glyphs + glyphCount, [](FontGlyph* a, FontGlyph* b) { return a->ch < b->ch; });
    lineHeight = Ceil64(m.height);
    if (MakeAtlas(Font_DynamicTexturePageSize())) {
        cells = new GlyphCell*[glyphCount]();
        textureId = atlas.textureId;
    }
    quadExpansion = 0.0f;
    finish();
}

bool CFontKX::MakeAtlas(int T) {
    const FT_Size_Metrics& m = atlas.face->size->metrics;
    // A cell is at least as tall as the ascender and descender together, so that descenders are not cut off in
    // faces whose line height is smaller.
    int cw = std::max(1, Ceil64(m.max_advance)), ch = std::max({1, Ceil64(m.height), Ceil64(m.ascender - m.descender)});
    // The page is held to the device's largest image: its pixel copy is made whatever the device takes.
    if (T < cw + 4 || T < ch + 4 || T > std::min(16384, GR_Texture_GetMaxSize())) return false;
    int id = GR_Texture_CreateRenderTarget(T, T, false, false, 4);
    TextureObject* t = GR_Texture_GetObject(id);
    if (!t || !t->pixels) {
        if (id >= 0) GR_Texture_FreeByIndex(id);
        return false;
    }
    for (size_t i = 0; i < (size_t)t->width * t->height; ++i) ((uint32_t*)t->pixels)[i] = 0x00FFFFFFu;
    GR_Texture_UpdateRect(t, 0, 0, t->width, t->height);
    atlas.texture = t;
    atlas.textureId = id;
    atlas.textureWidth = atlas.textureHeight = T;
    atlas.cellWidth = cw;
    atlas.cellHeight = ch;
    // No more cells than glyphs: each glyph takes at most one, and a large page of small cells would otherwise set
    // millions of them up.
    atlas.cellCount = (int)std::min<int64_t>((int64_t)((T - 4) / (cw + 2)) * ((T - 4) / (ch + 2)), glyphCount);
    // Cells lie 2 pixels apart. With T 512, cells of 20 by 28 and enough glyphs, the grid has 508
    // / 22 = 23 columns and 508 / 30 = 16 rows, 368 cells; x runs 2, 24 and so on to 486, and the
    // next value, 508, exceeds 512 - 20 and wraps.
    int x = 2, y = 2;
    for (int i = 0; i < atlas.cellCount; ++i) {
        GlyphCell* c = new GlyphCell();
        c->x = x;
        c->y = y;
        c->prev = atlas.tail;
        if (atlas.tail) atlas.tail->next = c;
        else atlas.head = c;
        atlas.tail = c;
        x += cw + 2;
        if (x > T - cw) {
            x = 2;
            y += ch + 2;
        }
    }
    return atlas.cellCount > 0;
}

GlyphCell* CFontKX::AllocateCell(FontGlyph* glyph) {
    // The tail is a cell not used yet or the one filled longest ago, since cells move only when
    // they are filled; a lookup renews the stamp but not the place in the list.
    GlyphCell* c = atlas.tail;
    if (!c || !atlas.texture) return nullptr;
    if (c != atlas.head) { // move it to the head
        atlas.tail = c->prev;
        atlas.tail->next = nullptr;
        c->prev = nullptr;
        c->next = atlas.head;
        atlas.head->prev = c;
        atlas.head = c;
    }
    if (c->glyph) {
        // Quads queued this frame may still read the old glyph from this cell, so they are drawn
        // before its pixels change.
        if (c->stamp == DebugOverlay_FrameCount) GraphicsFlush();
        // The former owner is marked as absent and loses its cell entry, so its next lookup
        // renders it again and does not stamp a cell it no longer has.
        c->glyph->x = c->glyph->y = -1;
        cells[c->glyph - ownedGlyphs_] = nullptr;
    }
    c->glyph = glyph;
    glyph->x = (int16_t)c->x;
    glyph->y = (int16_t)c->y;
    TextureObject* t = atlas.texture;
    uint32_t* px = (uint32_t*)t->pixels;
    int cw = atlas.cellWidth, ch = atlas.cellHeight;
    // The cell is the glyph's whole space: its quad never reaches into a neighbouring cell.
    glyph->width = (int16_t)std::min<int>(glyph->width, cw);
    glyph->height = (int16_t)std::min<int>(glyph->height, ch);
    // The whole cell is cleared because the new glyph writes only its own bitmap area and would
    // leave parts of the old one around it.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) px[(size_t)(c->y + y) * t->width + c->x + x] = 0x00FFFFFFu;
    FT_Face face = atlas.face;
    // The face has a single glyph slot that holds whatever was loaded last, so the glyph is loaded
    // again before it is rendered.
    FT_UInt index = FT_Get_Char_Index(face, glyph->ch);
    if (!FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) &&
        !FT_Render_Glyph(face->glyph, antialias == 0 ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL)) {
        const FT_Bitmap& b = face->glyph->bitmap;
        // Blank rows between the top of the cell and the bitmap: ascender 960 and bearing 704 give
        // 4. For a glyph that rises above the ascender, top is negative, and the loop starts at
        // row -top to stay inside the cell.
        int top = Ceil64(face->size->metrics.ascender - face->glyph->metrics.horiBearingY);
        // The cell is the glyph's whole space: pixels beyond it are left out.
        int rows = std::min<int>((int)b.rows, ch - top), cols = std::min<int>((int)b.width, cw);
        for (int y = std::max(0, -top); y < rows; ++y) {
            const uint8_t* row = b.buffer + (ptrdiff_t)y * b.pitch;
            uint32_t* out = px + (size_t)(c->y + top + y) * t->width + c->x;
            for (int x = 0; x < cols; ++x) {
                int a;
                switch (b.pixel_mode) {
                // Eight pixels a byte, the leftmost in the highest bit: x = 10 reads bit 5 of
                // row[1].
                case FT_PIXEL_MODE_MONO: a = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0; break;
                case FT_PIXEL_MODE_GRAY2: a = ((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 63; break;
                case FT_PIXEL_MODE_GRAY4: a = ((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 7; break;
                case FT_PIXEL_MODE_GRAY:
                case FT_PIXEL_MODE_LCD:
                case FT_PIXEL_MODE_LCD_V: a = row[x]; break;
                default: a = -1;
                }
                if (a >= 0) out[x] = 0x00FFFFFFu | (uint32_t)a << 24;
            }
        }
    }
    GR_Texture_UpdateRect(t, c->x, c->y, cw, ch);
    return c;
}

// ---- sprite fonts -------------------------------------------------------------------------------------------

CFontKX::CFontKX(int sprite, const char* chars, bool proportional, int separation) {
    Reset();
    CSprite* s = Sprite_Get(sprite);
    if (!s) return;
    spriteIndex = sprite;
    std::vector<uint16_t> list;
    bool hasSpace = false;
    // Entry n of the list is frame n of the sprite, so characters beyond the last frame are
    // ignored.
    for (const char* p = chars ? chars : ""; *p && (int)list.size() < s->frameCount;) {
        uint16_t c = UTF8_DecodeChar(&p);
        if (!c) break;
        hasSpace |= c == 32;
        list.push_back(c);
    }
    bool addedSpace = !hasSpace;
    if (addedSpace) list.push_back(32);
    glyphCount = (int32_t)list.size();
    ownedGlyphs_ = new FontGlyph[glyphCount]();
    glyphs = new FontGlyph*[glyphCount];
    ownsGlyphTable_ = true;
    int widest = -999;
    for (int j = 0; j < glyphCount; ++j) {
        FontGlyph& g = ownedGlyphs_[j];
        g.ch = list[j];
        // In a sprite font, width holds the frame number, not a width; it stays with its record
        // through the sort below, and the drawing code passes it on as the frame.
        g.width = (int16_t)j;
        g.height = (int16_t)s->height;
        int left = 0, right = s->width;
        if (j < s->frameCount && proportional) {
            if (s->pageEntries) {
                if (TexturePageEntry* e = s->pageEntries[j]) {
                    left = e->xOffset;
                    right = left + e->cropWidth;
                }
            } else {
                int32_t box[4];
                s->GetFrameBounds(j, box);
                // The box is inclusive, hence the + 1. With box[0] 3, box[2] 10 and separation 1
                // the advance is 1 + 11 - 3 = 9 and the offset -3, which puts the visible left
                // edge on the pen.
                left = box[0];
                right = box[2] + 1;
            }
        }
        g.advance = (int16_t)(separation + right - left);
        g.offset = (int16_t)-left;
        glyphs[j] = &g;
        // The added space takes the widest advance of the other characters, so spaces are left out
        // of the measure.
        if (!(addedSpace && j == glyphCount - 1) && g.ch != 32) widest = std::max(widest, (int)g.advance);
    }
    lineHeight = s->height;
    if (addedSpace) ownedGlyphs_[glyphCount - 1].advance = (int16_t)widest;
    std::stable_sort(glyphs, glyphs + glyphCount, [](FontGlyph* a, FontGlyph* b) { return a->ch < b->ch; });
    first = glyphCount ? glyphs[0]->ch : 0;
    last = first + glyphCount;
}

CSprite* CFontKX::Sprite() const { return spriteIndex >= 0 ? Sprite_Get(spriteIndex) : nullptr; }

// ---- drawing ------------------------------------------------------------------------------------------------

TextureObject* CFontKX::Texture(float* tw, float* th) const {
    TextureTableEntry* e = GR_Texture_GetEntry(pageEntry ? pageEntry->texture : textureId);
    if (!e || !e->object) return nullptr;
    *tw = e->texelWidth;
    *th = e->texelHeight;
    return e->object;
}

// Glyph quads straight into the batch; `rotate` uses the angle's corners (degrees).
void CFontKX::DrawPlainLine(float x, float y, const uint16_t* line, float xs, float ys, float angle, int colour,
                            float alpha, bool rotate) {
    float tw = 0, th = 0;
    TextureObject* t = Texture(&tw, &th);
    if (!t) return;
    uint32_t col = GR_Colour_WithAlpha(colour, alpha);
    uint32_t cs[4] = {GR_CornerId(col, 0), GR_CornerId(col, 1), GR_CornerId(col, 2), GR_CornerId(col, 3)};
    float e = quadExpansion, z = GR_Draw_GetDepth();
    float r = angle * 0.017453292f, c = std::cos(r), s = std::sin(r);
    float px = x, py = y;
    for (; *line; ++line) {
        // The lookup may flush the batch and refill a cell, so it comes before the glyph's
        // position is read and the vertices are taken.
        FontGlyph* g = GetGlyph(*line);
        if (!g) continue;
        float u0, v0, u1, v1;
        if (pageEntry) {
            // Glyph positions are relative to the page entry. Entry x 100, glyph x 20, width 8 and
            // an expansion of 0.5 give 119.5 to 128.5 pixels, which tw turns into texture
            // coordinates.
            u0 = (pageEntry->x + g->x - e) * tw;
            u1 = (pageEntry->x + g->x + g->width + e) * tw;
            v0 = (pageEntry->y + g->y - e) * th;
            v1 = (pageEntry->y + g->y + g->height + e) * th;
        } else {
            u0 = g->x * tw;
            u1 = (g->x + g->width) * tw;
            v0 = g->y * th;
            v1 = (g->y + g->height) * th;
        }
        float q[8];
        float gw = g->width * xs, gh = g->height * ys;
        if (!rotate) {
            float left = px + g->offset * xs;
            q[0] = left - e, q[1] = y - e;
            q[2] = left + gw + e, q[3] = y - e;
            q[4] = left + gw + e, q[5] = y + gh + e;
            q[6] = left - e, q[7] = y + gh + e;
            px += g->advance * xs;
        } else {
            // Angles turn anticlockwise while y grows downwards, so the pen moves along (c, -s):
            // at 90 degrees a glyph of advance 10 and scale 1 moves it 10 up.
            float ox = px + g->offset * xs * c, oy = py - g->offset * xs * s;
            q[0] = ox - e, q[1] = oy - e;
            q[2] = ox + gw * c - e, q[3] = oy - gw * s - e;
            q[6] = ox + gh * s + e, q[7] = oy + gh * c + e;
            q[4] = ox + gw * c + gh * s + e, q[5] = oy - gw * s + gh * c + e;
            px += g->advance * xs * c;
            py -= g->advance * xs * s;
        }
        // Two triangles a glyph, corners 0 1 2 and 2 3 0. When no vertices are given, the rest of
        // the line is dropped.
        auto* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, t, 24, 6);
        if (!v) return;
        v[0] = {q[0], q[1], z, cs[0], u0, v0};
        v[1] = {q[2], q[3], z, cs[1], u1, v0};
        v[2] = {q[4], q[5], z, cs[2], u1, v1};
        v[3] = v[2];
        v[4] = {q[6], q[7], z, cs[3], u0, v1};
        v[5] = v[0];
    }
}

void CFontKX::DrawLine(float x, float y, const uint16_t* line, int colour, float alpha) {
    DrawLineTransformed(x, y, line, xScale, yScale, 0, colour, alpha);
}

void CFontKX::DrawLineTransformed(float x, float y, const uint16_t* line, float xs, float ys, float angle, int colour,
                                  float alpha) {
    if (!line || !*line) return;
    bool rotate = std::fabs(angle) >= 0.001f;
    if (spriteIndex >= 0) {
        CSprite* spr = Sprite();
        if (!spr) return;
        float r = angle * 0.017453292f, c = rotate ? std::cos(r) : 1.0f, s = rotate ? std::sin(r) : 0.0f;
        float px = x, py = y;
        for (; *line; ++line) {
            FontGlyph* g = GetGlyph(*line);
            if (!g) continue;
            // A space only moves the pen: an added one has no frame that belongs to it.
            if (*line != 32) spr->Draw(g->width, px + g->offset * xs * c, py - g->offset * xs * s, xs, ys, angle, colour, alpha);
            px += g->advance * xs * c;
            py -= g->advance * xs * s;
        }
        return;
    }
    DrawPlainLine(x, y, line, xs, ys, angle, colour, alpha, rotate);
}

void CFontKX::DrawLineColoured(float x, float y, const uint16_t* line, int c1, int c2, int c3, int c4, float alpha) {
    DrawLineTransformedColoured(x, y, line, xScale, yScale, 0, c1, c2, c3, c4, alpha);
}

void CFontKX::DrawLineTransformedColoured(float x, float y, const uint16_t* line, float xs, float ys, float angle,
                                          int c1, int c2, int c3, int c4, float alpha) {
    if (!line || !*line) return;
    // Sprite() is null for the other kinds of font as well, so the index is tested too and only a
    // sprite font without its sprite stops here.
    CSprite* spr = Sprite();
    if (spriteIndex >= 0 && !spr) return;
    // W and t count unscaled advances, as the scale would cancel out. Three glyphs of advance 10
    // make W 30, so the second blends from 1/3 to 2/3; its left colours equal the right colours of
    // the first, and the line shows one gradient. c1 to c2 runs along the top, c4 to c3 along the
    // bottom.
    int W = GetStringWidth(line), t = 0;
    float r = angle * 0.017453292f, c = std::cos(r), s = std::sin(r);
    float px = x, py = y;
    for (; *line; ++line) {
        FontGlyph* g = GetGlyph(*line);
        if (!g) continue;
        int tl = GR_Colour_Merge(c1, c2, MergeAmount(t, W)), tr = GR_Colour_Merge(c1, c2, MergeAmount(t + g->advance, W));
        int br = GR_Colour_Merge(c4, c3, MergeAmount(t + g->advance, W)), bl = GR_Colour_Merge(c4, c3, MergeAmount(t, W));
        float gx = px + g->offset * xs * c, gy = py - g->offset * xs * s;
        if (spr) {
            if (*line != 32)
                spr->DrawGeneral(g->width, 0, 0, (float)spr->width, (float)spr->height, gx, gy, xs, ys, angle, tl, tr, br,
                                 bl, alpha);
        } else if (pageEntry) {
            // The texture calls take the angle in radians, the sprite call above in degrees.
            GR_Texture_DrawTPEGeneral(pageEntry, g->x, g->y, g->width, g->height, gx, gy, xs, ys, r, tl, tr, br, bl, alpha);
        } else if (textureId >= 0) {
            GR_Texture_DrawGeneral(textureId, g->x, g->y, g->width, g->height, gx, gy, xs, ys, r, tl, tr, br, bl, alpha);
        }
        px += g->advance * xs * c;
        py -= g->advance * xs * s;
        t += g->advance;
    }
}
