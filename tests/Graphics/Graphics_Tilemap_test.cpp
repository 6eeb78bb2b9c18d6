// A tilemap drawn through the room's draw path: where the device fills the visible cells as one grid, every pixel
// must be what drawing each cell's two triangles on the general per-vertex and per-pixel path gives, bit for bit:
// partial tiles at the view's edges, mirrored and flipped tiles, empty cells, the map's mask of tile bits, every
// blend mode, write masks, the alpha test, scaled and turned views, into a surface and into the back buffer. States
// the grid does not serve (rotated cells, filtered textures, a view turned a quarter) must come out the same as well.
// Tilesets of wholly opaque, wholly clear and partly clear tiles, targets large enough to be drawn in bands of rows
// on the helper threads, and maps of more visible cells than the device lists at a time take the grid's other ways.
#include "Background/Background_Class.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Background/Background_Main.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics_Fixture.h"
#include "Room/Room_LayerDraw.h"
#include "Room/Room_Layers.h"
#include <functional>
#include <random>

namespace {
constexpr int kTargetW = 83, kTargetH = 61;
// A large target: filled in bands on the helper threads.
constexpr int kLargeW = 300, kLargeH = 260;

struct TilemapCase {
    const char* name;
    int tileW, tileH, border;
    float viewX, viewY, viewW, viewH, angle; // the view on the target
    float mapX, mapY;                        // where the map lies in the room
    std::function<void()> states;            // set before the draw
    bool rotatedCells = false;
    uint32_t mask = 0x7FFFFFFF; // the map's mask of tile bits
    // Tiles wholly opaque, wholly clear or partly clear in turn (otherwise every texel's alpha is drawn at random).
    bool wholeTiles = false;
    int targetW = kTargetW, targetH = kTargetH;
    int columns = 24, rows = 20; // the map's size in cells
};

class TilemapGridTest : public GraphicsTest {
protected:

    // The pixels of a new surface, or of the back buffer, after the map is drawn over a background of random pixels,
    // with the device's quick paths on or off. The background's texels carry alpha and are blended over what the
    // target holds, so the back buffer is first cleared as a new surface starts: otherwise the second run would
    // blend over what the first one left.
    std::vector<uint32_t> Draw(const TilemapCase& c, bool quick, bool backBuffer = false) {
        g_GR.device->SetQuickPaths(quick);
        const int surface = backBuffer ? -1 : GR_Surface_Create(c.targetW, c.targetH, -1);
        if (backBuffer) GR_Draw_ClearAlpha(0, 0.0f); // as a new surface starts
        else EXPECT_TRUE(GR_Surface_SetTarget(0, surface));
        const int w = backBuffer ? W : c.targetW, h = backBuffer ? H : c.targetH;
        // A background that varies in every channel, so that every blend shows.
        GR_Texture_SetBlending(false);
        GR_Transform_SetView2D(0, 0, (float)w, (float)h, 0);
        backdrop->DrawPart(0, 0, (float)w, (float)h, 0, 0, 1, 1, 0xFFFFFF, 1);
        GR_Texture_SetBlending(true);
        GR_Transform_SetView2D(c.viewX, c.viewY, c.viewW, c.viewH, c.angle);
        int32_t rect[4] = {g_Transform.rectLeft, g_Transform.rectTop, g_Transform.rectRight, g_Transform.rectBottom};
        const uint32_t blending = g_States.GetRenderState(12);
        c.states();
        Tilemap_Draw(rect, nullptr, &map, c.mapX, c.mapY, 0);
        GraphicsFlush();
        GR_State_SetBlendMode(0);
        GR_Texture_SetBlending(true);
        GR_State_SetColourWriteEnable(true, true, true, true);
        GR_State_SetAlphaTest(false);
        GR_Texture_SetInterpolation(false);
        g_States.SetRenderState(12, blending);
        GraphicsFlush();
        std::vector<uint32_t> out;
        if (backBuffer) {
            rdev::Surface* bb = g_GR.device->GetBackBuffer();
            for (int y = 0; y < h; y++) out.insert(out.end(), bb->pixels + (size_t)y * bb->pitch, bb->pixels + (size_t)y * bb->pitch + w);
            rdev::Device::Release(bb);
        } else {
            uint32_t* px = GR_Surface_ReadPixels(surface, 0, 0, w, h);
            out.assign(px, px + (size_t)w * h);
            MEM_FREE(px);
            GR_Surface_ResetTarget();
            GR_Surface_Free(surface, true);
        }
        g_GR.device->SetQuickPaths(true);
        return out;
    }

    void MakeMap(const TilemapCase& c, uint32_t seed) {
        std::mt19937 rng(seed);
        const int tilesX = 4, tilesY = 3;
        const int iw = tilesX * (c.tileW + 2 * c.border), ih = tilesY * (c.tileH + 2 * c.border);
        CBitmap32* image = CBitmap32::ConstructFilled(iw, ih, 0);
        for (int i = 0; i < iw * ih; i++) {
            uint32_t a = (rng() % 4 == 0) ? 255u : (rng() % 3 == 0) ? 0u : rng() & 255;
            const int tile = i % iw / (c.tileW + 2 * c.border) + i / iw / (c.tileH + 2 * c.border) * tilesX;
            if (c.wholeTiles && tile % 3 < 2) a = tile % 3 == 0 ? 255u : 0u;
            image->Pixels()[i] = a << 24 | (rng() & 0xFFFFFF);
        }
        tilesetTexels.assign(image->Pixels(), image->Pixels() + (size_t)iw * ih);
        tilesetW = iw, tilesetH = ih;
        CBitmap32* back = CBitmap32::ConstructFilled(c.targetW, c.targetH, 0);
        for (int i = 0; i < c.targetW * c.targetH; i++) back->Pixels()[i] = (uint32_t)rng();
        backdrop = new CBackground();
        backdrop->SetBitmap(back);
        Background_Add(backdrop);
        tileset = new CBackground();
        tileset->SetBitmap(image);
        tileset->tileWidth = c.tileW;
        tileset->tileHeight = c.tileH;
        tileset->borderX = tileset->borderY = c.border;
        tileset->columns = tilesX;
        tileset->tileCount = tilesX * tilesY;
        map.kind = LAYER_ELEMENT_TILEMAP;
        map.tileset = Background_Add(tileset);
        map.width = c.columns;
        map.height = c.rows;
        words.assign((size_t)c.columns * c.rows, 0);
        for (uint32_t& word : words) {
            uint32_t pick = rng() % 16;
            if (pick < 3) continue; // empty cell
            word = 1 + rng() % (uint32_t)(tileset->tileCount - 1);
            if (pick & 4) word |= TILE_MIRROR;
            if (pick & 8) word |= TILE_FLIP;
            if (c.rotatedCells && pick == 15) word |= TILE_ROTATE;
        }
        map.tiles = words.data();
        map.mask = c.mask;
    }
    void TearDown() override {
        map.tiles = nullptr;
        Background_FreeAll();
        GraphicsTest::TearDown();
    }
    // Compares the grid's pixels with the general path's, into a surface and into the back buffer.
    void ExpectSameAsGeneralPath(const TilemapCase& c, const char* name) {
        for (bool backBuffer : {false, true}) {
            std::vector<uint32_t> grid = Draw(c, true, backBuffer), general = Draw(c, false, backBuffer);
            ASSERT_EQ(grid.size(), general.size());
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < grid.size(); i++)
                if (grid[i] != general[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << name << (backBuffer ? " (back buffer)" : "") << ": first at pixel " << first
                                  << " " << std::hex << grid[first] << " against " << general[first];
        }
    }
    CBackground* tileset = nullptr;
    CBackground* backdrop = nullptr;
    LayerElement map;
    std::vector<uint32_t> words;
    std::vector<uint32_t> tilesetTexels; // the tileset's image as made
    int tilesetW = 0, tilesetH = 0;
};
} // namespace

TEST_F(TilemapGridTest, DrawsWhatTheCellsTrianglesDrawOnTheGeneralPath) {
    auto none = [] {};
    const TilemapCase cases[] = {
        {"small tiles, whole view", 6, 5, 0, 0, 0, kTargetW, kTargetH, 0, 0, 0, none},
        {"wide tiles with a border, partial tiles at every edge", 20, 12, 1, 7.5f, 3.25f, kTargetW, kTargetH, 0, -3, 2, none},
        {"the map shifted by fractions of a pixel", 8, 8, 0, 0, 0, kTargetW, kTargetH, 0, 0.375f, -0.625f, none},
        {"a view twice the size (tiles shrunk)", 6, 5, 0, 0, 0, 2 * kTargetW, 2 * kTargetH, 0, 0, 0, none},
        {"a view of half the size (tiles magnified)", 7, 6, 0, 5, 4, kTargetW / 2.0f, kTargetH / 2.0f, 0, 0, 0, none},
        {"a view turned upside down", 6, 5, 0, 10, 5, kTargetW, kTargetH, 180, 0, 0, none},
        {"a turned view (the cells' triangles)", 6, 5, 0, 10, 5, kTargetW, kTargetH, 90, 0, 0, none},
        {"additive blending", 20, 12, 1, 3, 2, kTargetW, kTargetH, 0, 0, 0, [] { GR_State_SetBlendMode(1); }},
        {"maximum blending", 6, 5, 0, 3, 2, kTargetW, kTargetH, 0, 0, 0, [] { GR_State_SetBlendMode(2); }},
        {"subtractive blending", 6, 5, 0, 3, 2, kTargetW, kTargetH, 0, 0, 0, [] { GR_State_SetBlendMode(3); }},
        {"blending off", 20, 12, 1, 3, 2, kTargetW, kTargetH, 0, 0, 0, [] { GR_Texture_SetBlending(false); }},
        {"colour written, alpha kept", 6, 5, 0, 3, 2, kTargetW, kTargetH, 0, 0, 0,
         [] { GR_State_SetColourWriteEnable(true, true, true, false); }},
        {"alpha test", 6, 5, 0, 3, 2, kTargetW, kTargetH, 0, 0, 0,
         [] {
             GR_State_SetAlphaTest(true);
             GR_State_SetAlphaTestRef(128);
         }},
        {"filtered texture (the cells' triangles)", 6, 5, 0, 1.5f, 0.5f, kTargetW * 0.75f, kTargetH * 0.75f, 0, 0, 0,
         [] { GR_Texture_SetInterpolation(true); }},
        {"rotated cells (the cells' triangles)", 6, 5, 0, 3, 2, kTargetW, kTargetH, 0, 0, 0, none, true},
        {"a mask keeping three index bits and the mirror bit (rotation masked away)", 6, 5, 0, 3, 2, kTargetW, kTargetH,
         0, 0, 0, none, true, 0x7 | TILE_MIRROR},
        {"opaque, clear and partly clear tiles", 6, 5, 0, 3, 2, kTargetW, kTargetH, 0, 0, 0, none, false, 0x7FFFFFFF, true},
        {"opaque, clear and partly clear tiles replacing the target", 8, 8, 1, 3, 2, kTargetW, kTargetH, 0, 0, 0,
         [] { g_States.SetRenderState(12, 0); }, false, 0x7FFFFFFF, true},
        {"a large target, partial tiles at every edge", 16, 16, 0, 7.5f, 3.25f, kLargeW, kLargeH, 0, -3, 2, none, false,
         0x7FFFFFFF, true, kLargeW, kLargeH},
        {"a large target, tiles with a border, shifted by fractions of a pixel", 20, 12, 1, 10, 5, kLargeW, kLargeH, 0,
         0.375f, -0.625f, none, false, 0x7FFFFFFF, true, kLargeW, kLargeH},
        {"a large target, tiles replacing the target", 16, 16, 0, 3, 2, kLargeW, kLargeH, 0, 0, 0,
         [] { g_States.SetRenderState(12, 0); }, false, 0x7FFFFFFF, true, kLargeW, kLargeH},
        {"a large target, tiny tiles (more cells than the device lists at a time)", 1, 2, 1, 3, 2, kLargeW, kLargeH, 0,
         0, 0, none, false, 0x7FFFFFFF, false, kLargeW, kLargeH, 320, 140},
        {"a large target, additive blending", 16, 16, 0, 3, 2, kLargeW, kLargeH, 0, 0, 0, [] { GR_State_SetBlendMode(1); },
         false, 0x7FFFFFFF, false, kLargeW, kLargeH},
    };
    uint32_t seed = 1;
    for (const TilemapCase& c : cases) {
        MakeMap(c, seed++);
        ExpectSameAsGeneralPath(c, c.name);
        Background_FreeAll();
    }
}

// The device keeps what it worked out for a grid (each kind of cell's texels, and whether they are opaque, clear or
// neither) from one draw to the next while the grid and its tileset stay the same: a map drawn again after its view
// moved or its tileset's texels were rewritten must still come out as the general path draws it.
TEST_F(TilemapGridTest, DrawsAgainAsTheGeneralPathAfterTheViewOrTheTilesetChanged) {
    struct TilemapChange {
        const char* name;
        std::function<void(TilemapCase&)> change;
    };
    const TilemapChange changes[] = {
        {"nothing changed", [](TilemapCase&) {}},
        {"the view moved by whole pixels", [](TilemapCase& c) { c.viewX += 5, c.viewY -= 3; }},
        {"the view moved by a fraction of a pixel", [](TilemapCase& c) { c.viewX += 0.5f; }},
        {"the tileset's texels rewritten: opaque tiles turned clear, clear ones opaque",
         [this](TilemapCase&) {
             std::vector<uint32_t> turned = tilesetTexels;
             for (uint32_t& p : turned) p = (255 - (p >> 24)) << 24 | (p & 0xFFFFFF);
             ASSERT_GE(tileset->textureId, 0);
             GR_Texture_WriteRect(turned.data(), GR_Texture_GetObject(tileset->textureId), 0, 0, tilesetW, tilesetH);
         }},
    };
    uint32_t seed = 100;
    for (const TilemapChange& ch : changes) {
        TilemapCase c{"", 16, 16, 0, 3, 2, kLargeW, kLargeH, 0, 0, 0, [] {}, false, 0x7FFFFFFF, true, kLargeW, kLargeH};
        MakeMap(c, seed++);
        Draw(c, true); // the grid's texels and recipes worked out and kept
        ch.change(c);
        ExpectSameAsGeneralPath(c, ch.name);
        Background_FreeAll();
    }
}
