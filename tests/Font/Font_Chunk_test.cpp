// The FONT chunk: fonts written by the builder are read back; damaged records refuse the file with a message.
#include "Build.h"
#include "Font/Font_Main.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>

namespace {
// Builds a small game file in memory, loads it and checks the fonts that come out or the message
// that refuses it. Game holds the file's bytes and the place of the FONT chunk in them, so a test
// can overwrite single words between building and loading. The fixture frees the loaded game and
// the fonts after each test; a test that loads more than once also frees the game between loads.
const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// All positions are offsets from the start of the file. body is the first byte after the chunk's
// name and length; it stays 0 if the chunk is not found.
struct Game {
    std::vector<uint8_t> bytes;
    uint32_t body = 0, length = 0;
    Game() {
        std::string manifest = std::string("version 16\nfont fnt_a \"") + kSans + "\" size=9 first=65 last=70\n";
        bytes = BuildGame(ParseManifest(manifest, "test", "."), ScanResult{});
        // The chunks start after the file's 8-byte header, each with a 4-byte name and a 4-byte
        // length before its data. A chunk at 8 with length 100 is therefore followed by one at 8 +
        // 8 + 100 = 116.
        for (uint32_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Word(pos + 4))
            if (std::memcmp(&bytes[pos], "FONT", 4) == 0) {
                body = pos + 8;
                length = Word(pos + 4);
            }
    }
    // Copies the bytes because a word need not be aligned in the vector; at must leave four bytes
    // before the end.
    uint32_t Word(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
    void Set(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    // The chunk body starts with the font count, then one file offset per font; this is the offset
    // of font 0's record.
    uint32_t Record() const { return Word(body + 4); }
    uint32_t Size() const { return (uint32_t)bytes.size(); }
    bool Load() { return Runner_LoadFromMemory(bytes.data(), Size()); }
};

class FontChunk : public ::testing::Test {
protected:
    void TearDown() override {
        FreeLoadedGame();
        Font_Shutdown();
    }
};

TEST_F(FontChunk, ReadsWhatTheBuilderWrote) {
    Game g;
    ASSERT_GT(g.length, 512u);
    ASSERT_TRUE(g.Load()) << Runner_LoadError();
    ASSERT_EQ(Font_Count(), 1);
    CFontKX* f = Font_Get(0);
    EXPECT_STREQ(Font_GetName(0), "fnt_a");
    EXPECT_STREQ(f->faceName, "Liberation Sans");
    EXPECT_EQ(f->size, 9);
    EXPECT_EQ(f->first, 65);
    EXPECT_EQ(f->last, 70);
    // One glyph for each code from 65 to 70, that is A to F.
    EXPECT_EQ(f->glyphCount, 6);
    // The level the builder writes when the manifest line gives no aa.
    EXPECT_EQ(f->antialias, 3);
    ASSERT_NE(f->pageEntry, nullptr);
    EXPECT_GT(f->GetAdvance('A'), 0);
    EXPECT_EQ(f->GetGlyph('Z'), nullptr) << "no stand-in glyph in this font";
    EXPECT_EQ(Font_Find("fnt_a"), 0);
    EXPECT_EQ(Font_Find("FNT_A"), -1);
}

TEST_F(FontChunk, EmptySlotsAndTheAntialiasByte) {
    Game g;
    g.Set(g.Record() + 20, 65); // range word with a zero top byte: anti-alias level stays 0
    ASSERT_TRUE(g.Load()) << Runner_LoadError();
    EXPECT_EQ(Font_Get(0)->antialias, 0);
    FreeLoadedGame();
    Game empty;
    // A record offset of 0 marks an empty slot: it still counts as a font index, but no font
    // exists there.
    empty.Set(empty.body + 4, 0);
    ASSERT_TRUE(empty.Load()) << Runner_LoadError();
    EXPECT_EQ(Font_Count(), 1);
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    EXPECT_EQ(Font_Get(0), nullptr);
}

TEST_F(FontChunk, TheEditorsFontsKeepTheirIndicesAndLineHeights) {
    // The fonts of the editor's own manifest, built alone.
    std::vector<Directive> fonts;
    for (const Directive& d : ReadManifest(std::string(TESSARA_SOURCE_DIR) + "/game/data/game.txt"))
        if (d.word == "font") fonts.push_back(d);
    std::vector<uint8_t> data = BuildGame(fonts, ScanResult{});
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size())) << Runner_LoadError();
    ASSERT_EQ(Font_Count(), 2);
    EXPECT_STREQ(Font_GetName(0), "fnt_VyrUI_ss_8");
    EXPECT_STREQ(Font_GetName(1), "fnt_VyrUI_ss_16");
    EXPECT_EQ(Font_Get(0)->size, 8);
    EXPECT_EQ(Font_Get(0)->lineHeight, 13);
    EXPECT_EQ(Font_Get(1)->size, 16);
    // Twice the size should give about twice the line height of 13; the 3 allows for rounding.
    EXPECT_GT(Font_Get(1)->lineHeight, 2 * 13 - 3);
    EXPECT_NE(Font_Get(0)->GetGlyph(0xE9), nullptr) << "Latin-1 letters are baked too";
}

TEST_F(FontChunk, DamagedRecordsRefuseTheFile) {
    struct Case {
        const char* name;
        std::function<void(Game&)> damage;
        const char* message;
    };
    // In a font record the name offset is at 0, the page entry at 28, the glyph count at 40 and
    // the glyph offsets from 44 on. The record case starts inside the file but leaves only 20
    // bytes for a longer record. The kerning case sets the upper half of a word in glyph 1 to
    // 0x7FFF, so that glyph's data would run past the end.
    const Case cases[] = {
        {"count", [](Game& g) { g.Set(g.body, 0x10000000); }, "FONT: the font count does not fit the chunk"},
        {"record", [](Game& g) { g.Set(g.body + 4, g.Size() - 20); }, "FONT: font 0 lies outside the file"},
        {"name", [](Game& g) { g.Set(g.Record(), g.Size() + 5); }, "FONT: the name of font 0 lies outside the file"},
        {"entry", [](Game& g) { g.Set(g.Record() + 28, g.Size() - 4); }, "FONT: the page entry of font 0 lies outside"},
        {"negative glyphs", [](Game& g) { g.Set(g.Record() + 40, 0xFFFFFFFFu); }, "glyph table of font 0 does not fit"},
        {"many glyphs", [](Game& g) { g.Set(g.Record() + 40, 0x7FFFFFFF); }, "glyph table of font 0 does not fit"},
        {"glyph", [](Game& g) { g.Set(g.Record() + 44, g.Size() - 8); }, "FONT: glyph 0 of font 0 lies outside the file"},
        {"kerning", [](Game& g) { g.Set(g.Word(g.Record() + 48) + 12, 0x7FFF0000u); }, "glyph 1 of font 0 lies outside"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that only one word is damaged at a time.
        Game g;
        c.damage(g);
        EXPECT_FALSE(g.Load()) << c.name;
        EXPECT_NE(Runner_LoadError().find(c.message), std::string::npos) << c.name << ": " << Runner_LoadError();
        FreeLoadedGame();
    }
}
} // namespace
