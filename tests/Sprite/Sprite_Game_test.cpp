// The drawing test game (game/): its sprites and backgrounds come from the data file kxform packed (frames on
// texture pages, boxes and masks from the builder), and its scripts draw them into surfaces that the engine saves
// as PNG files; each file must match its committed image pixel for pixel.
#include "../TestSupport/FileSandboxFixture.h"
#include "Sprite_Fixture.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Link.h"
#include "Code/VM_Call.h"
#include "Function/Function_Graphics.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include <cstring>

CompiledGameLink* DrawGame_FillLink(CompiledGameLink* link);

namespace {

class DrawGame : public FileSandboxTest {
protected:
    void SetUp() override {
        FileSandboxTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 200, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        Runner_SetTextureMaker(Sprite_MakeDataTexture);
        InitFunctions_Graphics();
        InitBuiltinVariables();
        std::memset(&m_link, 0, sizeof m_link);
        DrawGame_FillLink(&m_link);
        Runner_UseLink(&m_link);
        ASSERT_TRUE(Runner_LoadFromMemory(m_link.data, m_link.dataSize)) << Runner_LoadError();
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
    }
    void TearDown() override {
        FreeLoadedGame();
        Runner_UseLink(nullptr);
        Runner_SetTextureMaker(nullptr);
        Room_FreeAll();
        Object_FreeAll();
        Code_Function_Free();
        Code_Variable_Reset();
        Code_Constant_Free();
        Script_ClearForLoad();
        ClearBuiltinVariables();
        Sprite_FreeAll();
        Background_FreeAll();
        End_Frame(false);
        GR_Texture_FreeAll();
        g_GR.whiteTextureId = -1;
        g_GR.whiteTexture = nullptr;
        GR_D3D_Shutdown();
        FileSandboxTest::TearDown();
    }
    void Run(const char* script) {
        QNValue result = QNValue_MakeUndefined();
        int index = Script_Find(script);
        ASSERT_GE(index, 0) << script;
        VM_CallScript(nullptr, nullptr, &result, 0, index, nullptr);
        QNValue_Free(&result);
    }
    // The PNG the game saved, compared with tests/Sprite/golden/game_NAME.png (written there instead when
    // TESSARA_UPDATE_GOLDEN is set).
    void ExpectSavedImage(const char* file, const char* golden) {
        std::string bytes = ReadFile(saveRoot + file);
        ASSERT_FALSE(bytes.empty()) << "the game saved no " << file;
        std::string path = std::string(TESSARA_SOURCE_DIR) + "/tests/Sprite/golden/" + golden + ".png";
        if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << bytes;
            return;
        }
        std::string expected = ReadFile(path);
        ASSERT_FALSE(expected.empty()) << "no expected image " << path;
        int w = 0, h = 0, ew = 0, eh = 0;
        uint32_t* got = GR_PNG_Decode((const uint8_t*)bytes.data(), bytes.size(), &w, &h, true);
        ASSERT_NE(got, nullptr);
        std::vector<uint32_t> actual(got, got + (size_t)w * h);
        GR_PNG_Release();
        uint32_t* want = GR_PNG_Decode((const uint8_t*)expected.data(), expected.size(), &ew, &eh, true);
        ASSERT_NE(want, nullptr);
        ASSERT_EQ(w, ew);
        ASSERT_EQ(h, eh);
        int bad = 0, first = -1;
        for (int i = 0; i < w * h; i++)
            if (actual[i] != want[i] && bad++ == 0) first = i;
        GR_PNG_Release();
        if (bad) std::ofstream(std::string(golden) + ".actual.png", std::ios::binary) << bytes;
        EXPECT_EQ(bad, 0) << golden << ": first differing pixel at (" << first % w << ", " << first / w << ")";
    }
    CompiledGameLink m_link;
};

TEST_F(DrawGame, SpritesFromTexturePagesDrawInEveryForm) {
    Run("draw_sprites");
    ExpectSavedImage("sprites.png", "game_sprites");
}

TEST_F(DrawGame, BackgroundsAndPrimitives) {
    Run("draw_backgrounds");
    ExpectSavedImage("backgrounds.png", "game_backgrounds");
}

TEST_F(DrawGame, PackedSpritesKeepTheirFrameSizesBoxesAndMasks) {
    ASSERT_EQ(Sprite_Count(), 4);
    EXPECT_STREQ(Sprite_GetName(1), "spr_ring");
    EXPECT_EQ(Sprite_Find("spr_manual"), 3);
    struct Case {
        int sprite, frames, width, height, xo, yo, mode, box[4];
    } cases[] = {
        {0, 4, 16, 16, 8, 8, 0, {2, 2, 13, 13}},  // automatic: the frames' visible pixels
        {1, 1, 16, 16, 0, 0, 0, {2, 3, 13, 14}},  // the ring's visible pixels
        {2, 1, 16, 16, 0, 0, 1, {0, 0, 15, 15}},  // full image
        {3, 4, 16, 16, 0, 0, 2, {3, 4, 10, 12}},  // manual
    };
    for (const Case& c : cases) {
        CSprite* s = Sprite_Get(c.sprite);
        ASSERT_NE(s, nullptr) << c.sprite;
        EXPECT_EQ(s->frameCount, c.frames) << c.sprite;
        EXPECT_EQ(s->width, c.width) << c.sprite;
        EXPECT_EQ(s->height, c.height) << c.sprite;
        EXPECT_EQ(s->xOrigin, c.xo) << c.sprite;
        EXPECT_EQ(s->yOrigin, c.yo) << c.sprite;
        EXPECT_EQ(s->bboxMode, c.mode) << c.sprite;
        int box[4] = {s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom};
        EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>(c.box, c.box + 4)) << c.sprite;
    }
    // The precise ring's mask came from the data file: its hole and corners are empty, its band solid.
    CSprite* ring = Sprite_Get(1);
    EXPECT_TRUE(ring->precise);
    InstanceBox box{0, 0, 15, 15};
    EXPECT_FALSE(ring->CollidePoint(0, box, 0, 0, 1, 1, 0, 7, 8));   // the hole
    EXPECT_TRUE(ring->CollidePoint(0, box, 0, 0, 1, 1, 0, 7, 3));    // the band
    EXPECT_FALSE(ring->CollidePoint(0, box, 0, 0, 1, 1, 0, 0, 0));   // a corner
    EXPECT_EQ(ring->MaskCount(), 1);
    // Sprites without precise collision carry no masks and answer by their box.
    EXPECT_TRUE(Sprite_Get(2)->CollidePoint(0, box, 0, 0, 1, 1, 0, 0, 0));
    // Frames were trimmed on the page, but each entry keeps the frame size.
    const TexturePageEntry* e = Sprite_Get(0)->pageEntries[0];
    EXPECT_EQ(e->frameWidth, 16);
    EXPECT_EQ(e->cropWidth, 12);
    EXPECT_EQ(e->xOffset, 2);
}

TEST_F(DrawGame, BackgroundsComeWholeFromTheirPages) {
    ASSERT_EQ(Background_Count(), 2);
    EXPECT_STREQ(Background_GetName(1), "bg_bands");
    CBackground* b = Background_Get(1);
    EXPECT_EQ(b->width, 32);
    EXPECT_EQ(b->height, 16);
    EXPECT_TRUE(b->transparent);
    EXPECT_FALSE(Background_Get(0)->transparent);
}

} // namespace
