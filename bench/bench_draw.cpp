// Drawing throughput of the resource layer: sprites drawn through the sprite table into a surface the size of a
// large window, as a busy room's draw would, and a long paragraph of text in the default font.
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Font/Font_Text.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Sprite/Sprite_Main.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {
struct DrawEngine {
    int surface = -1;
    DrawEngine(int w, int h) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        GR_D3D_Init(nullptr, w, h, 0);
        Start_Frame();
        GR_Draw_Init();
        surface = GR_Surface_Create(w, h, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Draw_ClearAlpha(0x202020, 1.0f);
    }
    ~DrawEngine() {
        GR_Surface_ResetTarget();
        GR_Text_Shutdown();
        Sprite_FreeAll();
        End_Frame(false);
        GR_Texture_FreeAll();
        g_GR.whiteTextureId = -1;
        g_GR.whiteTexture = nullptr;
        GR_D3D_Shutdown();
    }
};

// A 16 x 16 frame with a transparent rim and a shaded body, so blending does real work at the edges.
CBitmap32* SpriteFrame() {
    CBitmap32* b = CBitmap32::ConstructFilled(16, 16, 0);
    uint32_t* p = b->Pixels();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if (x > 0 && y > 0 && x < 15 && y < 15) p[y * 16 + x] = 0xFF000000u | (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16) << 8 | 0x40;
    return b;
}
} // namespace

static void BM_DrawSprites10k(benchmark::State& state) {
    const int kWidth = 1280, kHeight = 800, kCount = 10000;
    DrawEngine e(kWidth, kHeight);
    CSprite* s = new CSprite();
    s->SetFrames({SpriteFrame()}, 8, 8);
    int index = Sprite_Add(s, "spr_bench");
    std::mt19937 rng(7);
    std::vector<float> xy(2 * kCount);
    for (int i = 0; i < kCount; i++) {
        xy[2 * i] = (float)(rng() % kWidth);
        xy[2 * i + 1] = (float)(rng() % kHeight);
    }
    CSprite* sprite = Sprite_Get(index);
    for (auto _ : state) {
        for (int i = 0; i < kCount; i++) sprite->DrawSimple(0, xy[2 * i], xy[2 * i + 1]);
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DrawSprites10k)->Unit(benchmark::kMillisecond);

// A 2,000-character paragraph, wrapped to 600 pixels, measured and drawn each iteration.
static void BM_DrawText(benchmark::State& state) {
    DrawEngine e(1280, 800);
    std::string words[] = {"pixel", "tile", "palette", "brush", "layer", "grid", "sheet", "frame", "zoom", "fill"};
    std::string text;
    for (int i = 0; text.size() < 2000; i++) text += words[(i * 7) % 10] + (i % 23 == 22 ? "#" : " ");
    text.resize(2000);
    GR_Draw_SetColour(0xFFFFFF);
    for (auto _ : state) {
        GR_Text_Draw(16, 16, text.c_str(), -1, 600);
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMicrosecond);
