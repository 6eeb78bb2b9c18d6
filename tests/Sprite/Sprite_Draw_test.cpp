// Golden-image tests: sprites, backgrounds and primitives drawn into surfaces match committed images exactly.
#include "Sprite_Fixture.h"
#include "Graphics_API/Graphics_3D.h"
#include <cmath>
#include <functional>
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_TexturePages.h"

namespace {

class SpriteDraw : public SpriteDeviceTest {
protected:
    int surface = -1;
    void Target(int w, int h, uint32_t clear = 0xFF202020u) {
        surface = GR_Surface_Create(w, h, -1);
        ASSERT_GE(surface, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
        GR_Draw_Clear(clear);
    }
    void TearDown() override {
        if (surface >= 0) GR_Surface_ResetTarget();
        SpriteDeviceTest::TearDown();
    }
};

TEST_F(SpriteDraw, FramesOriginsScalingRotationTintAndAlpha) {
    Target(160, 96);
    CSprite* s = Sprite_Get(FourFrameSprite());
    // Row 1: frames 0..3 at their origins, then frame 7 (wraps to 3) and frame -1 (wraps to 3).
    for (int f = 0; f < 4; f++) s->DrawSimple(f, 12 + 20.0f * f, 12);
    s->DrawSimple(7, 92, 12);
    s->DrawSimple(-1, 112, 12);
    // Row 2: scaled, mirrored, rotated, tinted, half transparent.
    s->Draw(0, 20, 48, 2, 2, 0, 0xFFFFFF, 1);
    s->Draw(1, 56, 48, -1, 1, 0, 0xFFFFFF, 1);
    s->Draw(2, 84, 48, 1, 1, 90, 0xFFFFFF, 1);
    s->Draw(3, 112, 48, 1.5f, 1.5f, 45, 0xFFFFFF, 1);
    s->Draw(0, 140, 48, 1, 1, 0, 0x00FFFF, 1); // tinted: red x yellow keeps red
    s->Draw(1, 20, 80, 1, 1, 0, 0xFFFFFF, 0.5f);
    s->Draw(3, 40, 80, 1, 1, 0, 0xFF0000, 1); // tinted blue: yellow x blue is black
    ExpectGolden(surface, "sprite_transforms");
}

TEST_F(SpriteDraw, PartsStretchedGeneralTiledAndFourCorner) {
    Target(160, 96);
    CSprite* s = Sprite_Get(FourFrameSprite());
    s->DrawPart(0, 2, 2, 6, 6, 4, 4, 1, 1, 0xFFFFFF, 1);     // the white corner and a sliver of red
    s->DrawPart(1, 0, 0, 16, 8, 20, 4, 2, 2, 0xFFFFFF, 1);   // top half of green, doubled
    s->DrawStretched(2, 60, 4, 40, 12, 0xFFFFFF, 1);
    s->DrawStretched(2, 104, 4, 0, 12, 0xFFFFFF, 1);          // zero width draws nothing
    s->DrawGeneral(3, 0, 0, 16, 16, 110, 4, 2, 2, 0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 1);
    s->DrawPos(0, 4, 44, 44, 40, 40, 60, 8, 56, 0xFFFFFF, 1);
    ExpectGolden(surface, "sprite_parts");
}

// Sprites wholly outside the view bounds are culled (touching counts), unless a camera that is not
// two-dimensional shows the room of layer-format data: its view reaches past those bounds.
TEST_F(SpriteDraw, CullingAgainstTheViewBoundsAndUnderAThreeDimensionalCamera) {
    Target(64, 48);
    GR_Transform_SetView2D(0, 0, 64, 48, 0);
    g_Transform.spriteOrtho = false; // as in the room's draw of a view (a surface target alone culls nothing)
    CSprite* s = Sprite_Get(FourFrameSprite());
    const float r = (float)s->cullRadius;
    enum Op { DRAW, SIMPLE, GENERAL };
    struct Case {
        Op op;
        float x;
        bool layers3D, drawn;
    } cases[] = {
        {DRAW, -r, false, true},          {DRAW, -r - 1, false, false},  {SIMPLE, -r, false, true},
        {SIMPLE, -r - 1, false, false},   {DRAW, 500, false, false},     {SIMPLE, 500, false, false},
        {GENERAL, 500, false, false},     {DRAW, 500, true, true},       {SIMPLE, 500, true, true},
        {GENERAL, 500, true, true},
    };
    const bool layerFormat = g_GR_LayerFormat;
    for (const Case& c : cases) {
        g_GR_LayerFormat = c.layers3D;
        GR_SetCameraIs3D(c.layers3D ? [] { return true; } : (GR_CameraIs3DFn) nullptr);
        GraphicsFlush();
        const int64_t before = DebugOverlay_DrawCallCount;
        if (c.op == DRAW) s->Draw(0, c.x, 24, 1, 1, 0, 0xFFFFFF, 1);
        else if (c.op == SIMPLE) s->DrawSimple(0, c.x, 24);
        else s->DrawGeneral(0, 0, 0, 16, 16, c.x, 24, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
        GraphicsFlush();
        EXPECT_EQ(DebugOverlay_DrawCallCount > before, c.drawn) << "op " << c.op << " at " << c.x << (c.layers3D ? " 3D" : "");
    }
    GR_SetCameraIs3D(nullptr);
    g_GR_LayerFormat = layerFormat;

    // The radius scales with the larger scale whatever its sign; the general draw takes the larger scale with its
    // sign; in 3D mode the scaled draw never culls while the simple draw still does.
    struct Scaled {
        const char* name;
        std::function<void()> draw;
        bool mode3D, drawn;
    } scaled[] = {
        {"mirrored x2 touching", [&] { s->Draw(0, -2 * r, 24, -2, 1, 0, 0xFFFFFF, 1); }, false, true},
        {"mirrored x2 beyond", [&] { s->Draw(0, -2 * r - 1, 24, -2, 1, 0, 0xFFFFFF, 1); }, false, false},
        // s = max(-2, 1) = 1: the part's centre lies right of x by 8, its radius is sqrt(2) x 8.
        {"general larger scale", [&] {
             s->DrawGeneral(0, 0, 0, 16, 16, -8 - 8 * std::sqrt(2.0f) + 0.5f, 16, -2, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         }, false, true},
        {"general larger scale beyond", [&] {
             s->DrawGeneral(0, 0, 0, 16, 16, -8 - 8 * std::sqrt(2.0f) - 1, 16, -2, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         }, false, false},
        // s = max(-2, -3) = -2: the centre lies 16 left of and 16 above (x, y), the radius is sqrt(2) x 16.
        {"general both mirrored", [&] {
             s->DrawGeneral(0, 0, 0, 16, 16, 16 - 16 * std::sqrt(2.0f) + 0.5f, 40, -2, -3, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         }, false, true},
        {"general both mirrored beyond", [&] {
             s->DrawGeneral(0, 0, 0, 16, 16, 16 - 16 * std::sqrt(2.0f) - 1, 40, -2, -3, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
         }, false, false},
        {"3D draw", [&] { s->Draw(0, 500, 24, 1, 1, 0, 0xFFFFFF, 1); }, true, true},
        {"3D simple", [&] { s->DrawSimple(0, 500, 24); }, true, false},
    };
    for (const Scaled& c : scaled) {
        GR_3D_SetModeFlag(c.mode3D);
        GraphicsFlush();
        const int64_t before = DebugOverlay_DrawCallCount;
        c.draw();
        GraphicsFlush();
        GR_3D_SetModeFlag(false);
        EXPECT_EQ(DebugOverlay_DrawCallCount > before, c.drawn) << c.name;
    }
}

TEST_F(SpriteDraw, TiledCoversTheViewFromItsPosition) {
    Target(64, 48);
    CSprite* s = Sprite_Get(FourFrameSprite());
    GR_Transform_SetView2D(0, 0, 64, 48, 0);
    s->DrawTiled(1, 5, 3, 1.5f, 1, 1, true, 0, 0, 64, 48, 0xFFFFFF, 1);
    s->DrawTiled(0, 40, 20, 1, 1, 1, false, 0, 0, 64, 48, 0x808080, 1); // one row, darkened
    ExpectGolden(surface, "sprite_tiled");
}

TEST_F(SpriteDraw, BackgroundsAndPrimitives) {
    Target(128, 96);
    CBackground* grad = new CBackground();
    grad->CreateGradient(32, 16, 0x0000FF, 0xFF0000, GRADIENT_HORIZONTAL, true);
    int g = Background_Add(grad, "bg_gradient");
    CBackground* tile = new CBackground();
    CBitmap32* checker = CBitmap32::ConstructFilled(8, 8, 0xFF404040u);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) checker->Pixels()[y * 8 + x] = checker->Pixels()[(y + 4) * 8 + x + 4] = 0xFFC0C0C0u;
    tile->SetBitmap(checker);
    Background_Add(tile, "bg_checker");
    Background_Get(g)->Draw(4, 4);
    Background_Get(g)->DrawStretched(40, 4, 64, 8, 0xFFFFFF, 1);
    Background_Get(g)->DrawPart(8, 0, 16, 16, 4, 24, 1, 1, 0x00FFFF, 1);
    tile->DrawTiled(0, 0, 1, 1, true, false, 0, 48, 128, 48, 0xFFFFFF, 1); // one row of tiles across
    tile->DrawExt(64, 60, 2, 2, 0, 0xFFFFFF, 1);
    GR_Draw_SetColour(0x00FFFF);
    GR_Draw_Rectangle(90, 24, 120, 40, false);
    GR_Draw_SetColour(0xFF00FF);
    GR_Draw_Rectangle(90, 44, 120, 56, true);
    GR_Draw_Line(4, 90, 124, 70);
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Circle(100, 80, 10, true);
    ExpectGolden(surface, "backgrounds_primitives");
}

} // namespace
