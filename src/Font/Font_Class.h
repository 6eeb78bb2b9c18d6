// CFontKX: a font and its glyphs. Data fonts read their glyph records in place from the data file; dynamic fonts
// (opened from a font file) rasterise glyphs with FreeType on first use into a square atlas that works as a cache;
// sprite fonts draw sprite frames; the default font draws from the engine's own glyph sheet.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstddef>
#include <cstdint>

struct TexturePageEntry;
struct TextureObject;
typedef struct FT_FaceRec_* FT_Face;

#pragma pack(push, 1)
// 16 bytes followed by `kerningCount` pairs (other character, amount) of int16; the layout of the data file.
struct FontGlyph {
    uint16_t ch;
    int16_t x, y;          // rectangle in the page image (dynamic fonts: in the atlas, -1 = not in it)
    int16_t width, height; // sprite fonts: width is the frame index
    int16_t advance;       // how far the pen moves after the glyph
    int16_t offset;        // pen to the rectangle's left edge
    int16_t kerningCount;
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16);

struct GlyphCell {
    GlyphCell* next = nullptr;
    GlyphCell* prev = nullptr;
    FontGlyph* glyph = nullptr; // null: free
    int32_t x = 0, y = 0;
    int64_t stamp = 0; // frame counter of the last lookup
};

struct GlyphAtlas {
    GlyphCell* head = nullptr;
    GlyphCell* tail = nullptr;
    TextureObject* texture = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    FT_Face face = nullptr;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t gapX = 2, gapY = 2;
};

// The anti-alias switch of new dynamic fonts (default on) and the size of their atlas (default 1024; the builtin
// variable font_texture_page_size is the same setting).
extern bool g_FontAddAntialias;
int32_t& Font_DynamicTexturePageSize();

class CSprite;

class CFontKX {
public:
    char* faceName = nullptr;
    int32_t size = 12;
    bool bold = false, italic = false;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32, last = 128;
    int32_t spriteIndex = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t lineHeight = 0; // the tallest glyph: the default line separation
    int32_t coverageSize = 0;
    uint8_t* coverage = nullptr;
    int32_t textureId = -1;
    TexturePageEntry* pageEntry = nullptr;
    bool ownsPageEntry = false;
    int32_t glyphCount = 0;
    FontGlyph** glyphs = nullptr;
    float xScale = 1.0f, yScale = 1.0f;
    float quadExpansion = 0.0f;
    uint8_t* fileBytes = nullptr;
    size_t fileSize = 0;
    GlyphAtlas atlas;
    GlyphCell** cells = nullptr; // dynamic fonts: the cell of each glyph record (null while not in the atlas)

    CFontKX();
    // A dynamic font from a font file in the save area or the program's bundle.
    CFontKX(const char* file, int size, bool bold, bool italic, int first, int last);
    // A sprite font: the characters of `chars` (UTF-8) are the sprite's frames in order.
    CFontKX(int sprite, const char* chars, bool proportional, int separation);
    // The default font: 4 bytes (x, y, width, height) per character from first to last on a texture.
    CFontKX(const uint8_t* table, int first, int last, int textureId);
    virtual ~CFontKX();
    CFontKX(const CFontKX&) = delete;
    CFontKX& operator=(const CFontKX&) = delete;

    void Reset();
    // Reads a FONT record: `glyphTable` holds glyphCount checked pointers into the file (null for an empty one).
    void LoadFromRecord(const uint8_t* record, TexturePageEntry* entry, FontGlyph** glyphTable, int count,
                        const char* face);

    FontGlyph* GetGlyph(uint16_t ch);
    int GetAdvance(uint16_t ch);
    int GetStringWidth(const uint16_t* text);
    int GetLineHeight(const uint16_t*) const { return lineHeight; }
    // The page entry's handle when the font has one, else its texture id.
    int64_t GetTextureSource() const;
    void FreeTexture();
    void RebuildTexture();

    // One line of 16-bit text (zero-terminated); colours 0xBBGGRR, alpha 0 to 1, angles in degrees.
    void DrawLine(float x, float y, const uint16_t* line, int colour, float alpha);
    void DrawLineTransformed(float x, float y, const uint16_t* line, float xs, float ys, float angle, int colour,
                             float alpha);
    void DrawLineColoured(float x, float y, const uint16_t* line, int c1, int c2, int c3, int c4, float alpha);
    void DrawLineTransformedColoured(float x, float y, const uint16_t* line, float xs, float ys, float angle, int c1,
                                     int c2, int c3, int c4, float alpha);

private:
    FontGlyph* ownedGlyphs_ = nullptr; // records this font made itself
    bool ownsGlyphTable_ = false;
    void FreeCells();
    bool MakeAtlas(int size);
    GlyphCell* AllocateCell(FontGlyph* glyph);
    CSprite* Sprite() const;
    TextureObject* Texture(float* texelW, float* texelH) const;
    void DrawPlainLine(float x, float y, const uint16_t* line, float xs, float ys, float angle, int colour,
                       float alpha, bool rotate);
};

// Starts FreeType once (a failure is reported on the console).
void Font_InitFreeType();
// Number of code units before the terminating zero.
int WideStrLen(const uint16_t* text);
