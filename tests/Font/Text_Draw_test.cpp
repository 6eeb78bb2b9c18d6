// Golden-image tests of text drawing: alignment, '#' breaks, wrapping, colours, transforms, data fonts baked
// from a font file, fonts opened with FreeType and sprite fonts.
#include "Font_Fixture.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Build.h"
#include "Support/LoadSave.h"
#include <algorithm>
#include <filesystem>
#include "Runner/Runner_Load.h"

namespace {

// Draws text into a small surface and compares it with golden images, or checks the glyph tables
// behind it. The fonts come from four places: the built-in default, fonts baked into game data,
// sprite frames, and a font file opened at run time. Target must come before any drawing, and a
// font other than the default must be selected first. Colour, alpha, alignment and font stay in
// force from one call to the next, so the tests set them back between drawings.
class TextDraw : public TextDeviceTest {};

TEST_F(TextDraw, DefaultFontAlignmentBreaksWrappingAndColours) {
    Target(200, 150);
    GR_Draw_SetColour(0xFFFFFF);
    // The text reaches the splitter as Left#\#2: the first '#' breaks the line and the escaped one
    // is drawn, giving the lines "Left" and "#2".
    GR_Text_Draw(4, 4, "Left#\\#2", -1, -1);
    GR_Text_SetHAlign(1);
    GR_Text_Draw(100, 4, "Centred", -1, -1);
    GR_Text_SetHAlign(2);
    // With right alignment x is the end of the text, so 196 leaves a margin of 4 in the surface of
    // 200.
    GR_Text_Draw(196, 4, "Right!", -1, -1);
    GR_Text_SetHAlign(0);
    GR_Draw_SetColour(0x00FFFF);
    GR_Text_SetVAlign(1);
    GR_Text_Draw(4, 64, "up#by#19", 13, -1); // three lines of 13: moved up by 39 / 2 = 19
    GR_Text_SetVAlign(2);
    GR_Text_Draw(40, 64, "bottom", -1, -1);
    GR_Text_SetVAlign(0);
    GR_Draw_SetColour(0x80FF80);
    GR_Draw_SetAlpha(0.75f);
    // The lines are 11 apart instead of the font's own 13, and wrap at a width of 70.
    GR_Text_Draw(100, 30, "wrapping words in a narrow box", 11, 70);
    // The alpha would otherwise carry over into the drawings below.
    GR_Draw_SetAlpha(1);
    GR_Text_DrawColour(4, 80, "Four colours", -1, -1, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Text_DrawTransformed(170, 146, "Up#Up", -1, -1, 1, 1, 90); // lines step right, each runs upwards
    GR_Text_DrawTransformed(4, 100, "Big", -1, -1, 2, 2, 0);
    GR_Text_DrawTransformedColour(70, 130, "tilt", -1, -1, 2, 2, 20, 0xFFFF00, 0xFFFF00, 0x0000FF, 0x0000FF, 1);
    ExpectGolden(surface, "default_font", "Font");
}

TEST_F(TextDraw, DataFontsBakedFromAFontFile) {
    std::string manifest = std::string("version 16\nfont fnt_small \"") + kLiberationSans +
                           "\" size=8 pixels=11\nfont fnt_large \"" + kLiberationSans + "\" size=16 pixels=22 aa=0\n";
    std::vector<uint8_t> data = BuildGame(ParseManifest(manifest, "test", "."), ScanResult{});
    // Set before the load, so that the loader has it when it comes to the texture pages.
    Runner_SetTextureMaker(Sprite_MakeDataTexture);
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size())) << Runner_LoadError();
    ASSERT_EQ(Font_Count(), 2);
    EXPECT_EQ(Font_Find("fnt_large"), 1);
    CFontKX* small = Font_Get(0);
    EXPECT_STREQ(small->faceName, "Liberation Sans");
    // The font reports the manifest's size, not the pixel height of 11 it was baked with.
    EXPECT_EQ(small->size, 8);
    EXPECT_EQ(small->antialias, 3);
    EXPECT_EQ(Font_Get(1)->antialias, 0);
    EXPECT_EQ(small->lineHeight, 13);
    // The manifest gives no range, so these are the builder's defaults.
    EXPECT_EQ(small->first, 32);
    EXPECT_EQ(small->last, 127);
    Target(200, 64);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Text_SetFont(0);
    GR_Text_Draw(4, 4, "Tessara: pixels & tiles#0123456789", -1, -1);
    GR_Text_SetFont(1);
    GR_Draw_SetColour(0x40C0FF);
    GR_Text_Draw(4, 32, "Large Wq", -1, -1);
    ExpectGolden(surface, "data_fonts", "Font");
    // Comes after the comparison because the drawing needs the fonts and textures of the loaded
    // game; the fixture's TearDown does not free it.
    FreeLoadedGame();
}

TEST_F(TextDraw, SpriteFontsDrawFramesAsGlyphs) {
    CSprite* s = new CSprite();
    s->SetFrames({Frame(0xFF0000), Frame(0x00FF00), Frame(0x0000FF)}, 0, 0);
    int spr = Sprite_Add(s, "spr_digits");
    int font = Font_AddFromSpriteString(spr, "123", true, 1);
    CFontKX* f = Font_Get(font);
    ASSERT_EQ(f->glyphCount, 4) << "three frames and the added space";
    EXPECT_EQ(f->GetAdvance('1'), 16 + 1) << "the frame's width and the separation";
    // For a sprite font the width field holds the number of the frame to draw, so the third
    // character gives 2 and not 16. Code that needs the real width must take it from elsewhere,
    // such as the advance.
    EXPECT_EQ(f->GetGlyph('3')->width, 2) << "the frame index";
    EXPECT_EQ(f->lineHeight, 16);
    Target(120, 48);
    GR_Text_SetFont(font);
    GR_Draw_SetColour(0xFFFFFF);
    // The space is not among the characters given; it comes from the glyph added to the font.
    GR_Text_Draw(2, 2, "12 3", -1, -1);
    GR_Text_DrawColour(60, 2, "321", -1, -1, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000, 1);
    GR_Text_DrawTransformed(2, 24, "23", -1, -1, 0.5f, 0.5f, 0);
    ExpectGolden(surface, "sprite_font", "Font");
}

TEST_F(TextDraw, SpriteFontsTakeTheirCharactersFromTheFrames) {
    CSprite* s = new CSprite();
    std::vector<CBitmap32*> frames;
    for (int i = 0; i < 10; i++) frames.push_back(Frame(0xFFFFFF));
    s->SetFrames(frames, 0, 0);
    int spr = Sprite_Add(s, "spr_ten");
    // Ten frames counted up from 60 cover the codes 60 to 69; the added space at 32 makes eleven
    // glyphs and becomes the first code.
    CFontKX* f = Font_Get(Font_AddFromSprite(spr, 60, false, 1));
    ASSERT_EQ(f->glyphCount, 11);
    EXPECT_EQ(f->first, 32);
    ASSERT_NE(f->GetGlyph(69), nullptr);
    EXPECT_EQ(f->GetGlyph(70), nullptr);
    EXPECT_EQ(f->GetAdvance(' '), 17) << "the added space is as wide as the widest glyph";
    // Sixteen characters are given for ten frames, so a to j get one each and k is the first left
    // out.
    CFontKX* g = Font_Get(Font_AddFromSpriteString(spr, "abcdefghijklmnop", false, 0));
    EXPECT_EQ(g->glyphCount, 11) << "only as many characters as frames, and the space";
    EXPECT_EQ(g->GetGlyph('k'), nullptr);
    // A character the font lacks is shown as its white vertical rectangle (U+25AF) when it has one.
    CFontKX* boxed = Font_Get(Font_AddFromSpriteString(spr, "a\u25AF", false, 0));
    ASSERT_NE(boxed->GetGlyph(0x25AF), nullptr);
    EXPECT_EQ(boxed->GetGlyph('z'), boxed->GetGlyph(0x25AF));
    // This font has no rectangle to fall back on, so a character it lacks gives null and callers
    // must expect that.
    EXPECT_EQ(g->GetGlyph(0x25AF), nullptr);
    EXPECT_EQ(g->GetGlyph('z'), nullptr);
}

TEST_F(TextDraw, DynamicFontsMatchWhateverTheAtlasSize) {
    // The same text through a large atlas and through one of a few cells (recycled within the frame) is the same.
    // font_add reads the file from the save area (else the program's folder).
    std::string home = ::testing::TempDir() + "fonts_xdg";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    LoadSave_ResetRoots();
    LoadSave_SetProjectName("Cobblewick");
    std::filesystem::create_directories(LoadSave_GetSaveRoot());
    std::filesystem::copy_file(kLiberationSans, LoadSave_GetSaveRoot() + std::string("sans.ttf"),
                               std::filesystem::copy_options::overwrite_existing);
    std::string file = "sans.ttf";
    // A file that cannot be found still gives a font that Font_Get returns, but one without
    // glyphs.
    EXPECT_EQ(Font_Get(Font_AddFromFile("missing.ttf", 10, false, false, 32, 127))->glyphCount, 0);
    const char* text = "The quick brown fox jumps#over the lazy dog 0123456789";
    Target(240, 40);
    GR_Draw_SetColour(0xFFFFFF);
    // The range is clamped to 0 to 255, as the checks below show.
    int big = Font_AddFromFile(file.c_str(), 10, false, false, -5, 300);
    ASSERT_GT(Font_Get(big)->glyphCount, 100);
    EXPECT_EQ(Font_Get(big)->first, 0);
    EXPECT_EQ(Font_Get(big)->last, 255);
    GR_Text_SetFont(big);
    GR_Text_Draw(2, 2, text, -1, -1);
    // Drawing is batched, so it has to be flushed before the pixels are read.
    GraphicsFlush();
    int w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
    uint32_t* first = GR_Surface_ReadPixels(surface, 0, 0, w, h);
    int lit = 0;
    for (int i = 0; i < w * h; i++) lit += first[i] != 0xFF202020u;
    // Makes sure that text was drawn at all; otherwise two blank images would pass the comparison
    // below.
    EXPECT_GT(lit, 200);
    // The function returns a reference to the setting, which counts when a font is added; it is
    // put back as soon as the tiny font exists.
    Font_DynamicTexturePageSize() = 64;
    int tiny = Font_AddFromFile(file.c_str(), 10, false, false, 32, 127);
    Font_DynamicTexturePageSize() = 1024;
    ASSERT_LT(Font_Get(tiny)->atlas.cellCount, 20);
    {
        // The page holds floor((T - 4) / (width + 2)) x floor((T - 4) / (height + 2)) cells (here fewer than the
        // glyphs), from (2, 2) along rows that end where the next cell would pass the page's right edge.
        const GlyphAtlas& a = Font_Get(tiny)->atlas;
        const int cw = a.cellWidth, ch = a.cellHeight, T = 64;
        // With cells of 12 x 14, for example, 60 / 14 = 4 fit across and 60 / 16 = 3 down, 12 in
        // all. The loop below then places x at 2, 16, 30 and 44; the next, 58, is past 64 - 12 =
        // 52, so a new row starts.
        const int grid = ((T - 4) / (cw + 2)) * ((T - 4) / (ch + 2));
        ASSERT_LT(grid, Font_Get(tiny)->glyphCount);
        EXPECT_EQ(a.cellCount, grid);
        std::vector<std::pair<int, int>> expected, found;
        for (int i = 0, x = 2, y = 2; i < grid; ++i) {
            // Stored as y before x, so that sorting the cells found gives the same row by row
            // order; the order of the atlas's list does not matter.
            expected.push_back({y, x});
            x += cw + 2;
            if (x > T - cw) x = 2, y += ch + 2;
        }
        for (const GlyphCell* c = a.head; c; c = c->next) {
            found.push_back({c->y, c->x});
            EXPECT_LE(c->x + cw, T);
            EXPECT_LE(c->y + ch, T);
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
    GR_Draw_Clear(0xFF202020u);
    GR_Text_SetFont(tiny);
    // The text has more different characters than the page has cells, so cells must be reused
    // while this one text is drawn. A cell overwritten before its glyph reached the surface would
    // show up as differing pixels.
    GR_Text_Draw(2, 2, text, -1, -1);
    GraphicsFlush();
    uint32_t* second = GR_Surface_ReadPixels(surface, 0, 0, w, h);
    int differ = 0;
    for (int i = 0; i < w * h; i++) differ += first[i] != second[i];
    EXPECT_EQ(differ, 0);
    MEM_FREE(first);
    MEM_FREE(second);
    ExpectGolden(surface, "dynamic_font", "Font");
    unsetenv("XDG_DATA_HOME");
    LoadSave_ResetRoots();
}
} // namespace
