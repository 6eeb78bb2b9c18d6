// Part and general draws of sprites whose frames lie trimmed on a shared texture page: they show only their own
// image (never the neighbours on the page) and draw exactly what the untrimmed frame draws, negative widths and
// heights included.
#include "Sprite_Fixture.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Graphics.h"
#include <algorithm>

namespace {

constexpr uint32_t kNeighbour = 0xFFFF00FFu; // magenta: another image on the page

class SpritePageParts : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        InitFunctions_Graphics();
        ErrorLog::Install();
        // The frame: 16 x 16, a 2-pixel transparent border round a 12 x 12 body with a pattern in every pixel.
        plain = Sprite_Add(new CSprite(), "spr_plain");
        Sprite_Get(plain)->SetFrames({Body()}, 0, 0);
        // The same frame trimmed to its body at (4, 4) of a 32 x 32 page otherwise filled by its neighbours.
        std::vector<uint32_t> page(32 * 32, kNeighbour);
        CBitmap32* body = Body();
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++) page[(y + 4) * 32 + x + 4] = body->Pixels()[(y + 2) * 16 + x + 2];
        delete body;
        pageTexture = GR_Texture_CreateFromData(32, 32, (const uint8_t*)page.data(), page.size() * 4);
        trimmed = Sprite_Add(new CSprite(), "spr_trimmed");
        CSprite* t = Sprite_Get(trimmed);
        t->SetFrames({Body()}, 0, 0);
        *t->pageEntries[0] = TexturePageEntry{4, 4, 12, 12, 2, 2, 12, 12, 16, 16, (int16_t)pageTexture};
        surface = GR_Surface_Create(64, 64, -1);
        ASSERT_GE(surface, 0);
    }
    void TearDown() override {
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        Code_Function_Free();
        GR_Surface_Free(surface, true);
        SpriteDeviceTest::TearDown();
    }
    static CBitmap32* Body() {
        CBitmap32* b = CBitmap32::ConstructFilled(16, 16, 0);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                bool body = x >= 2 && x < 14 && y >= 2 && y < 14;
                b->Pixels()[y * 16 + x] = body ? 0xFF000000u | (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16) << 8 | 0x40 : 0;
            }
        return b;
    }
    // Runs one builtin call into the cleared surface and reads it back.
    std::vector<uint32_t> Drawn(const char* builtin, std::vector<Arg> args) {
        EXPECT_TRUE(GR_Surface_SetTarget(0, surface));
        GR_Draw_Clear(0);
        Call(builtin, std::move(args));
        GraphicsFlush();
        GR_Surface_ResetTarget();
        uint32_t* px = GR_Surface_ReadPixels(surface, 0, 0, 64, 64);
        std::vector<uint32_t> out(px, px + 64 * 64);
        MEM_FREE(px);
        return out;
    }
    int plain = -1, trimmed = -1, pageTexture = -1, surface = -1;
};

struct Region {
    float left, top, width, height, x, y, xs, ys;
};

int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}
int Count(const std::vector<uint32_t>& px, uint32_t colour) { return (int)std::count(px.begin(), px.end(), colour); }

} // namespace

TEST_F(SpritePageParts, GeneralAndPartDrawOnlyTheirOwnImageAsUntrimmed) {
    // Each case: the region drawn from the trimmed sprite, and the same pixels asked of the untrimmed one with a
    // positive rectangle inside the frame.
    struct Case {
        const char* what;
        Region trimmedRegion, plainRegion;
    } cases[] = {
        {"whole frame", {0, 0, 16, 16, 20, 20, 1, 1}, {0, 0, 16, 16, 20, 20, 1, 1}},
        {"inside the body", {5, 6, 4, 3, 20, 20, 1, 1}, {5, 6, 4, 3, 20, 20, 1, 1}},
        {"reaching past the right and bottom", {6, 6, 16, 16, 20, 20, 1, 1}, {6, 6, 10, 10, 20, 20, 1, 1}},
        {"starting in the border", {1, 1, 8, 8, 20, 20, 2, 2}, {1, 1, 8, 8, 20, 20, 2, 2}},
        {"negative width", {16, 0, -16, 16, 40, 20, 1, 1}, {0, 0, 16, 16, 24, 20, 1, 1}},
        {"negative height", {0, 12, 16, -8, 20, 40, 1, 1}, {0, 4, 16, 8, 20, 32, 1, 1}},
        {"negative width, doubled", {10, 3, -6, 9, 40, 10, 2, 2}, {4, 3, 6, 9, 28, 10, 2, 2}},
        {"negative scale mirrors", {0, 0, 16, 16, 40, 20, -1, 1}, {0, 0, 16, 16, 40, 20, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Region& t = c.trimmedRegion;
        const Region& p = c.plainRegion;
        std::vector<uint32_t> general = Drawn("draw_sprite_general", {trimmed, 0, t.left, t.top, t.width, t.height, t.x,
                                                                      t.y, t.xs, t.ys, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                                                      0xFFFFFF, 1});
        std::vector<uint32_t> part = Drawn("draw_sprite_part_ext", {trimmed, 0, t.left, t.top, t.width, t.height, t.x,
                                                                     t.y, t.xs, t.ys, 0xFFFFFF, 1});
        std::vector<uint32_t> expected = Drawn("draw_sprite_part_ext", {plain, 0, p.left, p.top, p.width, p.height, p.x,
                                                                         p.y, p.xs, p.ys, 0xFFFFFF, 1});
        EXPECT_GT(Count(expected, 0), 0);
        EXPECT_LT(Count(expected, 0), 64 * 64) << "the case draws something";
        EXPECT_EQ(Count(general, kNeighbour), 0) << "draw_sprite_general showed a neighbouring image";
        EXPECT_EQ(Count(part, kNeighbour), 0) << "draw_sprite_part_ext showed a neighbouring image";
        EXPECT_EQ(Differences(general, expected), 0) << "draw_sprite_general";
        EXPECT_EQ(Differences(part, expected), 0) << "draw_sprite_part_ext";
    }
    EXPECT_TRUE(ErrorLog::Texts().empty());
}
