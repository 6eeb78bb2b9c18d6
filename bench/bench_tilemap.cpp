// A 256 x 256-cell tilemap of 16-pixel tiles seen through a 1024 x 768 view: drawn as a tilemap layer (only the
// visible cells are visited, one batch run of quads) against the same visible tiles drawn one by one as parts of
// the tileset image, the way sprites are drawn.
#include "Bench_Device.h"
#include "Background/Background_Class.h"
#include "Background/Background_Main.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Room/Room_Class.h"
#include "Room/Room_LayerDraw.h"
#include "Room/Room_Layers.h"
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
constexpr int kCells = 256, kTile = 16, kViewW = 1024, kViewH = 768;
constexpr float kViewX = 1000, kViewY = 1200;

struct Scene {
    BenchDevice device{kViewW, kViewH};
    int surface = -1;
    CBackground* tileset = nullptr;
    int tilesetIndex = -1;
    CGameRoom* room = nullptr;
    RoomLayer* layer = nullptr;
    LayerElement* map = nullptr;
    int32_t rect[4] = {0, 0, 0, 0};
    Scene() {
        GR_Draw_Init();
        surface = GR_Surface_Create(kViewW, kViewH, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Transform_SetView2D(kViewX, kViewY, kViewW, kViewH, 0);
        rect[0] = g_Transform.rectLeft, rect[1] = g_Transform.rectTop;
        rect[2] = g_Transform.rectRight, rect[3] = g_Transform.rectBottom;
        // A tileset of 4 x 4 tiles, each its own colour.
        CBitmap32* image = CBitmap32::ConstructFilled(4 * kTile, 4 * kTile, 0);
        for (int y = 0; y < 4 * kTile; ++y)
            for (int x = 0; x < 4 * kTile; ++x)
                image->Pixels()[y * 4 * kTile + x] = 0xFF000000u | (uint32_t)((x / kTile) * 60 << 16 | (y / kTile) * 60 << 8 | 128);
        tileset = new CBackground();
        tileset->SetBitmap(image);
        tileset->tileWidth = tileset->tileHeight = kTile;
        tileset->columns = 4;
        tileset->tileCount = 16;
        tilesetIndex = Background_Add(tileset);
        room = new CGameRoom();
        layer = Layer_Create(room, 0, "Tiles");
        map = LayerElement_Take(LAYER_ELEMENT_TILEMAP);
        map->tileset = tilesetIndex;
        map->width = map->height = kCells;
        map->tiles = static_cast<uint32_t*>(std::calloc((size_t)kCells * kCells, 4));
        for (int i = 0; i < kCells * kCells; ++i) map->tiles[i] = 1 + (uint32_t)(i * 7 % 15);
        Layer_AddElement(room, layer, map, true);
    }
    ~Scene() {
        // The map's words came from calloc: hand them back before the element returns to its pool.
        std::free(map->tiles);
        map->tiles = nullptr;
        delete room;
        Layer_ResetSystem();
        GR_Surface_ResetTarget();
        Background_FreeAll();
    }
};
} // namespace

static void BM_TilemapLayer(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        Tilemap_Draw(s.rect, s.layer, s.map, 0, 0, 0);
        GraphicsFlush();
    }
}
BENCHMARK(BM_TilemapLayer)->Unit(benchmark::kMicrosecond);

static void BM_TilesAsSprites(benchmark::State& state) {
    Scene s;
    int x0 = s.rect[0] / kTile, x1 = s.rect[2] / kTile + 1, y0 = s.rect[1] / kTile, y1 = s.rect[3] / kTile + 1;
    for (auto _ : state) {
        for (int r = y0; r < y1; ++r)
            for (int c = x0; c < x1; ++c) {
                uint32_t t = s.map->tiles[r * kCells + c];
                s.tileset->DrawPart((float)(t % 4 * kTile), (float)(t / 4 * kTile), kTile, kTile, (float)(c * kTile),
                                    (float)(r * kTile), 1, 1, 0xFFFFFF, 1);
            }
        GraphicsFlush();
    }
}
BENCHMARK(BM_TilesAsSprites)->Unit(benchmark::kMicrosecond);
