// The canvas through the editor's compiled editor_draw: golden images of the checkerboard, the zoomed image, the
// tiling preview, tile lines, the pixel grid and the border; and the render cache, which must hold exactly each
// cell's straight colour and truncated alpha however it was brought up to date.
#include "EditorFixture.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Room/Room_Class.h"
#include <algorithm>
#include <cmath>
#include <random>

namespace {
class EditorCanvas : public EditorGame {
protected:
    // A 32 x 24 image after a few strokes: an opaque red line, a translucent blue one across it, and an eraser
    // pass of strength 0.5 down column 10.
    void Strokes() {
        NewImage(32, 24);
        Script("editor_draw_line", {2, 2, 29, 12, 0x0000FF, 1, 1});
        Script("editor_draw_line", {4, 20, 28, 4, 0xFF0000, 0.5, 1});
        Script("editor_draw_line", {0, 16, 31, 16, 0x00C000, 0.75, 1});
        Script("editor_erase_line", {10, 0, 10, 23, 0.5, 1});
    }
    // The GUI layer: a 400 x 300 target in the room's colour, the workspace inside it at (20, 20), 360 x 260; the
    // editor's room is the room being run while the canvas is drawn.
    int Gui() {
        Run_CurrentRoom = Room_Get(0);
        int gui = GR_Surface_Create(400, 300, -1);
        EXPECT_TRUE(GR_Surface_SetTarget(0, gui));
        GR_Draw_Clear(0xFFC0C0C0u);
        Set("__T_WORKSPACE_X", 20);
        Set("__T_WORKSPACE_Y", 20);
        Set("__T_WORKSPACE_WIDTH", 360);
        Set("__T_WORKSPACE_HEIGHT", 260);
        return gui;
    }
    void Draw(int gui) {
        Script("editor_draw");
        GraphicsFlush();
        GR_Surface_ResetTarget();
        Run_CurrentRoom = nullptr;
        (void)gui;
    }
    // The cache must hold, for every cell, the colour straight and the alpha as a point draw stores it.
    void ExpectCacheMatchesGrids() {
        int surf = (int)Num("__T_IMAGE_SURF");
        int w = (int)Num("__T_IMAGE_WIDTH"), h = (int)Num("__T_IMAGE_HEIGHT");
        uint32_t* px = GR_Surface_ReadPixels(surf, 0, 0, w, h);
        ASSERT_NE(px, nullptr);
        int bad = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t c = (uint32_t)Colour(x, y);
                float a = (float)Alpha(x, y);
                uint32_t want = ((uint32_t)(int)(a * 255.0f) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
                if (px[y * w + x] != want && bad++ < 3)
                    ADD_FAILURE() << "cell (" << x << ", " << y << "): " << std::hex << px[y * w + x] << " not " << want;
            }
        MEM_FREE(px);
        EXPECT_EQ(bad, 0);
    }
};

TEST_F(EditorCanvas, ZoomEightWithThePixelGrid) {
    Strokes();
    CheckBox("checkbox_pixel_grid", true);
    CheckBox("checkbox_grid_lines", true);
    int gui = Gui();
    Set("__T_IMAGE_X", 60);
    Set("__T_IMAGE_Y", 50);
    Draw(gui);
    ExpectGolden(gui, "canvas_zoom8_grid");
}

TEST_F(EditorCanvas, ZoomOneTilingPreviewWithTileLines) {
    Strokes();
    CheckBox("checkbox_pixel_grid", false);
    CheckBox("checkbox_grid_lines", true);
    int gui = Gui();
    Set("__T_IMAGE_ZOOM", 1);
    Set("__T_IMAGE_X_REPEAT", 3);
    Set("__T_IMAGE_Y_REPEAT", 3);
    Set("__T_IMAGE_X", 60);
    Set("__T_IMAGE_Y", 50);
    Draw(gui);
    ExpectGolden(gui, "canvas_zoom1_preview3x3_tiles");
}

TEST_F(EditorCanvas, ZoomEightTilingPreviewOverhangingTheWorkspace) {
    Strokes();
    CheckBox("checkbox_pixel_grid", false);
    CheckBox("checkbox_grid_lines", true);
    int gui = Gui();
    Set("__T_IMAGE_X_REPEAT", 3);
    Set("__T_IMAGE_Y_REPEAT", 3);
    Set("__T_IMAGE_X", -140);
    Set("__T_IMAGE_Y", 30);
    Draw(gui);
    ExpectGolden(gui, "canvas_zoom8_preview3x3_tiles");
    // The same with the pixel grid, which marks the copies' edges too and starts just left of the workspace.
    CheckBox("checkbox_pixel_grid", true);
    int grid = Gui();
    Set("__T_IMAGE_X", -140);
    Draw(grid);
    ExpectGolden(grid, "canvas_zoom8_preview3x3_grid");
}

// Which lines the two check boxes give over a tiling preview, at zoom 1 and 2: the pixel grid only above zoom 1
// (and then no tile lines), the tile lines only without it. Counted as the pixels of the image area that are not
// the image's colour.
TEST_F(EditorCanvas, TheCheckBoxesAndTheZoomChooseTheLines) {
    struct Case {
        bool pixelGrid, tileLines;
        int zoom;
        int lines; // grid-coloured pixels inside the image area
    } cases[] = {
        {true, true, 1, 0},
        {true, false, 1, 0},
        {false, true, 1, 2 * 12 + 2 * 12 - 4}, // two vertical and two horizontal lines across 3 x 3 copies of 4 x 4
        {false, false, 1, 0},
        {true, false, 2, 11 * 24 + 11 * 24 - 11 * 11}, // lines at the first column and row of every pixel but the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel grid " << c.pixelGrid << ", tile lines " << c.tileLines << ", zoom " << c.zoom);
        NewImage(4, 4, 0x00FF00, 1);
        CheckBox("checkbox_pixel_grid", c.pixelGrid);
        CheckBox("checkbox_grid_lines", c.tileLines);
        int gui = Gui();
        Set("__T_IMAGE_ZOOM", c.zoom);
        Set("__T_IMAGE_X_REPEAT", 3);
        Set("__T_IMAGE_Y_REPEAT", 3);
        Set("__T_IMAGE_X", 60);
        Set("__T_IMAGE_Y", 50);
        Draw(gui);
        const int side = 12 * c.zoom;
        uint32_t* px = GR_Surface_ReadPixels(gui, 60, 50, side, side);
        ASSERT_NE(px, nullptr);
        int lines = 0;
        for (int k = 0; k < side * side; k++) lines += (px[k] & 0xFFFFFFu) != 0x00FF00u;
        MEM_FREE(px);
        EXPECT_EQ(lines, c.lines);
        GR_Surface_Free(gui, true);
    }
}

// The checkerboard under a transparent image scrolled far past the workspace's left and top edges: every
// workspace pixel inside the image area shows the 8-pixel squares counted from the image's corner (the top-left
// one grey), wherever the first tile in view begins.
TEST_F(EditorCanvas, TheCheckerboardStartsAtTheImagesCornerHoweverFarItIsScrolled) {
    struct Case {
        int x, y;
    };
    // Workspace (20, 20) 360 x 260; the image area is 1024 x 1024.
    const Case cases[] = {
        {-700, -530}, // several whole tiles out of view on both sides, the edge inside a tile
        {-492, -236}, // the edge exactly on a tile boundary
        {-491, -237}, // one pixel either side of it
        {-493, -235},
        {-20, 19},    // less than a tile out of view, and not at all
        {100, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "image at " << c.x << ", " << c.y);
        NewImage(128, 128);
        CheckBox("checkbox_pixel_grid", false);
        CheckBox("checkbox_grid_lines", false);
        int gui = Gui();
        Set("__T_IMAGE_X", c.x);
        Set("__T_IMAGE_Y", c.y);
        Draw(gui);
        uint32_t* px = GR_Surface_ReadPixels(gui, 0, 0, 400, 300);
        ASSERT_NE(px, nullptr);
        int bad = 0, checked = 0;
        for (int y = 20; y < 280; y++)
            for (int x = 20; x < 380; x++) {
                int rx = x - c.x, ry = y - c.y;
                if (rx < 0 || ry < 0 || rx >= 1024 || ry >= 1024) continue;
                uint32_t want = ((rx / 8 + ry / 8) % 2 == 0) ? 0xFFBFBFBFu : 0xFFFFFFFFu;
                ++checked;
                if (px[y * 400 + x] != want && bad++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << px[y * 400 + x] << " not " << want;
            }
        MEM_FREE(px);
        EXPECT_EQ(bad, 0);
        EXPECT_GT(checked, 0);
        GR_Surface_Free(gui, true);
    }
}

TEST_F(EditorCanvas, TheCacheIsMadeOnFirstUseAndFollowsEveryChange) {
    Strokes();
    Set("__T_IMAGE_SURF_UPDATE", 0);
    int gui = Gui();
    Draw(gui);
    EXPECT_TRUE(GR_Surface_Exists((int)Num("__T_IMAGE_SURF"))) << "made because none existed";
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 0);
    ExpectCacheMatchesGrids();
    EXPECT_EQ(Call("draw_get_colour").Num(), 0) << "a rebuild leaves black, alpha 1 and normal blending";
    EXPECT_EQ(Call("draw_get_alpha").Num(), 1);

    // A stroke changes a few cells; the next frame shows exactly them.
    Script("editor_draw_line", {0, 0, 31, 23, 0x123456, 0.3, 1});
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 1);
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 0);
    ExpectCacheMatchesGrids();

    // Undo and redo swap whole grids.
    Script("editor_undo_start");
    Script("editor_draw_line", {31, 0, 0, 23, 0xFFFFFF, 1, 1});
    Script("editor_undo_end", {1});
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    ExpectCacheMatchesGrids();
    Script("editor_undo");
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    ExpectCacheMatchesGrids();

    // Something else drew on the cache: the next rebuild writes it whole again.
    int surf = (int)Num("__T_IMAGE_SURF");
    GR_Surface_SetTarget(0, surf);
    GR_Draw_Clear(0xFF00FF00u);
    GR_Surface_ResetTarget();
    Set("__T_IMAGE_SURF_UPDATE", 1);
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    ExpectCacheMatchesGrids();

    // A freed cache is made again at the image's new size.
    Call("surface_free", {surf});
    NewImage(5, 3, 0x0000FF, 0.5);
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    EXPECT_EQ(GR_Surface_GetWidth((int)Num("__T_IMAGE_SURF")), 5);
    ExpectCacheMatchesGrids();
}

TEST_F(EditorCanvas, AWideImagesCacheIsWrittenRowByRowAndFollowsChanges) {
    NewImage(512, 3);
    for (int x = 0; x < 512; x += 7) SetPixel(x, x % 3, x * 2654435761u % 16777216, (x % 5) / 4.0);
    int gui = Gui();
    Draw(gui);
    ExpectCacheMatchesGrids();
    Script("editor_draw_line", {0, 0, 511, 2, 0x345678, 0.6, 1});
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    ExpectCacheMatchesGrids();
}

TEST_F(EditorCanvas, GridsWrittenToASurfaceTakeThePointDrawsAlphaAndColourReadings) {
    double colour = Call("ds_grid_create", {4, 1}).Num(), alpha = Call("ds_grid_create", {4, 1}).Num();
    Call("ds_grid_set", {colour, 0, 0, 0x336699});
    Call("ds_grid_set", {alpha, 0, 0, 0.5});
    Call("ds_grid_set", {colour, 1, 0, "255"});          // a text reads as its number
    Call("ds_grid_set", {alpha, 1, 0, 2});               // alpha above 1 is opaque
    Call("ds_grid_set", {colour, 2, 0, 0x010203});
    Call("ds_grid_set", {alpha, 2, 0, -1});              // below 0 is clear
    Call("ds_grid_set", {alpha, 3, 0, 0.999});
    int surf = GR_Surface_Create(4, 1, -1);
    EXPECT_EQ(Call("ds_grid_to_surface", {colour, alpha, surf}).Num(), 1);
    uint32_t* px = GR_Surface_ReadPixels(surf, 0, 0, 4, 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0x7F996633u);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0x00030201u);
    EXPECT_EQ(px[3], 0xFE000000u);
    MEM_FREE(px);
    // Missing grids or surfaces are refused with the engine's messages.
    EXPECT_EQ(Call("ds_grid_to_surface", {colour, 999, surf}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Data structure with index does not exist"));
    EXPECT_EQ(Call("ds_grid_to_surface", {colour, alpha, 4242}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to use non-existing surface."));
}

// The reverse way, as opening an image reads it: every pixel of a surface (rows and blocks not lined up, runs of
// one colour, a transparent stretch, every alpha byte) becomes the colour cell and alpha cell that
// surface_getpixel_ext's reading gives. Cells of a run of one colour share a block until one is written; the grids
// take the surface's size.
TEST_F(EditorCanvas, ASurfaceReadIntoGridsGivesEachPixelsColourAndAlphaAsGetpixelReadsIt) {
    const int w = 45, h = 13;
    double colour = Call("ds_grid_create", {w, h}).Num(), alpha = Call("ds_grid_create", {w, h}).Num();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int k = y * w + x;
            bool run = y >= 4 && y < 9, clear = y == 11;
            Call("ds_grid_set", {colour, x, y, run ? 0x13A75C : clear ? 0 : (double)(k * 2654435761u % 16777216)});
            Call("ds_grid_set", {alpha, x, y, run ? 1.0 : clear ? 0.0 : (k % 256) / 255.0});
        }
    int surf = GR_Surface_Create(w, h, -1);
    ASSERT_EQ(Call("ds_grid_to_surface", {colour, alpha, surf}).Num(), 1);
    double gc = Call("ds_grid_create", {1, 1}).Num(), ga = Call("ds_grid_create", {1, 1}).Num();
    int64_t before = CDS_Grid::LiveBlockCount();
    ASSERT_EQ(Call("ds_grid_from_surface", {gc, ga, surf}).Num(), 1);
    // 19 blocks of 32 cells a grid; the five rows of one colour (225 cells) need at most three blocks of their own,
    // the transparent row's zeros none.
    EXPECT_LE(CDS_Grid::LiveBlockCount() - before, 2 * (19 - 5));
    ASSERT_EQ(Call("ds_grid_width", {gc}).Num(), w);
    ASSERT_EQ(Call("ds_grid_height", {ga}).Num(), h);
    auto expectCells = [&] {
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double p = Call("surface_getpixel_ext", {surf, x, y}).Num();
                double wantColour = (double)((uint32_t)p & 0xFFFFFF), wantAlpha = (double)(((uint32_t)p >> 24) & 255) / 255;
                double c = Call("ds_grid_get", {gc, x, y}).Num(), a = Call("ds_grid_get", {ga, x, y}).Num();
                if ((c != wantColour || a != wantAlpha) && bad++ < 3)
                    ADD_FAILURE() << "cell (" << x << ", " << y << "): " << c << ", " << a << " not " << wantColour << ", " << wantAlpha;
            }
        EXPECT_EQ(bad, 0);
    };
    expectCells();
    // A cell of the run written (by the grid and on the surface alike) changes that cell alone.
    Call("ds_grid_set", {gc, 20, 6, 0x0000FF});
    Call("ds_grid_set", {colour, 20, 6, 0x0000FF});
    ASSERT_EQ(Call("ds_grid_to_surface", {colour, alpha, surf}).Num(), 1);
    expectCells();
    // Missing grids or surfaces are refused with the engine's messages, and the grids keep what they hold.
    EXPECT_EQ(Call("ds_grid_from_surface", {gc, 999, surf}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Data structure with index does not exist"));
    EXPECT_EQ(Call("ds_grid_from_surface", {gc, ga, 4242}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to use non-existing surface."));
    EXPECT_EQ(Call("ds_grid_width", {gc}).Num(), w);
    Call("surface_free", {surf});
    for (double g : {colour, alpha, gc, ga}) Call("ds_grid_destroy", {g});
}

// Opening an image reads the sprite's own pixels into the grids: the cells are those of a surface the sprite was
// drawn into, taking its pixels unchanged (every alpha byte, colours under alpha 0 included). A sprite that holds no
// pixels of its own (one of the data file's) gives nothing and the grids keep what they hold.
TEST_F(EditorCanvas, ASpriteReadIntoGridsGivesTheCellsOfTheSurfaceItIsDrawnInto) {
    const int w = 37, h = 11;
    double colour = Call("ds_grid_create", {w, h}).Num(), alpha = Call("ds_grid_create", {w, h}).Num();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int k = y * w + x;
            Call("ds_grid_set", {colour, x, y, (double)(k * 2654435761u % 16777216)});
            Call("ds_grid_set", {alpha, x, y, y == 3 ? 0.0 : (k * 7 % 256) / 255.0});
        }
    int image = GR_Surface_Create(w, h, -1);
    ASSERT_EQ(Call("ds_grid_to_surface", {colour, alpha, image}).Num(), 1);
    double sprite = Call("sprite_create_from_surface", {image, 0, 0, w, h, 0, 0, 0, 0}).Num();
    ASSERT_GE(sprite, 0);
    int drawn = GR_Surface_Create(w, h, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, drawn));
    GR_Draw_Clear(0);
    Call("draw_set_blend_mode_ext", {2, 1}); // bm_one, bm_zero
    Call("draw_sprite", {sprite, 0, 0, 0});
    GraphicsFlush();
    GR_Surface_ResetTarget();
    Call("draw_set_blend_mode", {0});
    double wc = Call("ds_grid_create", {1, 1}).Num(), wa = Call("ds_grid_create", {1, 1}).Num();
    ASSERT_EQ(Call("ds_grid_from_surface", {wc, wa, drawn}).Num(), 1);
    double gc = Call("ds_grid_create", {2, 2}).Num(), ga = Call("ds_grid_create", {2, 2}).Num();
    ASSERT_EQ(Call("ds_grid_from_sprite", {gc, ga, sprite, 0}).Num(), 1);
    ASSERT_EQ(Call("ds_grid_width", {gc}).Num(), w);
    ASSERT_EQ(Call("ds_grid_height", {ga}).Num(), h);
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double c = Call("ds_grid_get", {gc, x, y}).Num(), a = Call("ds_grid_get", {ga, x, y}).Num();
            double wantC = Call("ds_grid_get", {wc, x, y}).Num(), wantA = Call("ds_grid_get", {wa, x, y}).Num();
            if ((c != wantC || a != wantA) && bad++ < 3)
                ADD_FAILURE() << "cell (" << x << ", " << y << "): " << c << ", " << a << " not " << wantC << ", " << wantA;
        }
    EXPECT_EQ(bad, 0);
    // Missing grids and sprites are refused with the engine's messages; a data-file sprite gives nothing.
    EXPECT_EQ(Call("ds_grid_from_sprite", {gc, 999, sprite, 0}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Data structure with index does not exist"));
    EXPECT_EQ(Call("ds_grid_from_sprite", {gc, ga, 4242, 0}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Trying to use non-existing sprite."));
    double packed = Call("asset_get_index", {"spr_point"}).Num();
    ASSERT_GE(packed, 0);
    EXPECT_EQ(Call("ds_grid_from_sprite", {gc, ga, packed, 0}).Num(), 0);
    EXPECT_EQ(Call("ds_grid_width", {gc}).Num(), w);
    Call("sprite_delete", {sprite});
    for (int s : {image, drawn}) Call("surface_free", {s});
    for (double g : {colour, alpha, wc, wa, gc, ga}) Call("ds_grid_destroy", {g});
}

// Blocks of plain numbers, blocks of full cells (a text in the block) and every pairing of the two, over a grid
// whose rows and blocks do not line up, with the edges of the readings (colours outside the 32-bit range, NaN,
// alphas beyond the clamp, minus zero): the surface gets what point draws under bm_one, bm_zero leave, pixel for
// pixel, also when the surface is smaller than the grids and when only changed blocks are written again.
TEST_F(EditorCanvas, GridsWrittenToASurfaceMatchPointDrawsForEveryKindOfBlock) {
    struct Cell {
        double num;
        const char* text; // the cell holds this text instead
        Arg Value() const { return text ? Arg(text) : Arg(num); }
    };
    const double nan = std::nan("");
    // The first 14 rows (the first two blocks) hold colours and alphas the direct reading takes, the rest also
    // those that go through the argument getters.
    const std::vector<Cell> colours = {{0, nullptr}, {0xFFFFFF, nullptr}, {2147483647.0, nullptr}, {255.7, nullptr},
                                       {0x123456, nullptr}, {0x00FF80, nullptr}, {0.9, nullptr}, {2147483648.0, nullptr},
                                       {1e10, nullptr}, {-1, nullptr}, {-0.5, nullptr}, {nan, nullptr}};
    const std::vector<Cell> alphas = {{0, nullptr}, {1, nullptr}, {0.5, nullptr}, {-0.0, nullptr}, {-1, nullptr},
                                      {2, nullptr}, {1e30, nullptr}, {-1e30, nullptr}, {0.999, nullptr}, {1 / 255.0, nullptr},
                                      {0.2, nullptr}, {1e31, nullptr}, {-1e31, nullptr}, {nan, nullptr}};
    const size_t directColours = 7, directAlphas = 11;
    const int w = 37, h = 29;
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        double colour = Call("ds_grid_create", {w, h}).Num(), alpha = Call("ds_grid_create", {w, h}).Num();
        std::vector<Cell> c((size_t)(w * h)), a((size_t)(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                size_t nc = y < 14 ? directColours : colours.size(), na = y < 14 ? directAlphas : alphas.size();
                c[(size_t)(y * w + x)] = colours[(size_t)(x * 7 + y * 3) % nc];
                a[(size_t)(y * w + x)] = alphas[(size_t)(x * 5 + y * 11) % na];
            }
        // Texts in some blocks of the colour grid (the second and the last, part-filled one), of the alpha grid
        // (the first), or of both; numbers written over them later leave blocks of full cells holding numbers.
        if (variant & 1) {
            c[10 * w + 3] = {0, "255"};
            c[(size_t)(w * h - 1)] = {0, "16711680"};
        }
        if (variant & 2) a[20] = {0, "0.5"};
        auto fill = [&] {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Call("ds_grid_set", {colour, x, y, c[(size_t)(y * w + x)].Value()});
                    Call("ds_grid_set", {alpha, x, y, a[(size_t)(y * w + x)].Value()});
                }
        };
        // The reference: one point per cell.
        auto pointDraws = [&] {
            int ref = GR_Surface_Create(w, h, -1);
            EXPECT_TRUE(GR_Surface_SetTarget(0, ref));
            GR_Draw_Clear(0);
            Call("draw_set_blend_mode_ext", {2, 1}); // bm_one, bm_zero
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Call("draw_set_alpha", {a[(size_t)(y * w + x)].Value()});
                    Call("draw_point_colour", {x, y, c[(size_t)(y * w + x)].Value()});
                }
            GraphicsFlush();
            GR_Surface_ResetTarget();
            Call("draw_set_blend_mode", {0});
            Call("draw_set_alpha", {1});
            return ref;
        };
        auto expectSame = [&](int surf, int ref, int sw, int sh) {
            uint32_t* got = GR_Surface_ReadPixels(surf, 0, 0, sw, sh);
            uint32_t* want = GR_Surface_ReadPixels(ref, 0, 0, sw, sh);
            ASSERT_NE(got, nullptr);
            ASSERT_NE(want, nullptr);
            int bad = 0;
            for (int i = 0; i < sw * sh; ++i)
                if (got[i] != want[i] && bad++ < 3)
                    ADD_FAILURE() << "pixel (" << i % sw << ", " << i / sw << "): " << std::hex << got[i] << " not " << want[i];
            EXPECT_EQ(bad, 0);
            MEM_FREE(got);
            MEM_FREE(want);
        };
        fill();
        int ref = pointDraws();
        int whole = GR_Surface_Create(w, h, -1), part = GR_Surface_Create(20, 9, -1);
        EXPECT_EQ(Call("ds_grid_to_surface", {colour, alpha, whole}).Num(), 1);
        EXPECT_EQ(Call("ds_grid_to_surface", {colour, alpha, part}).Num(), 1);
        expectSame(whole, ref, w, h);
        expectSame(part, ref, 20, 9);
        // A text put into a block of numbers, and numbers over the texts: the changed blocks are written again.
        c[5 * w + 30] = {0, "65280"};
        a[25 * w + 1] = {0, "1"};
        if (variant & 1) c[10 * w + 3] = {0x0000FF, nullptr};
        if (variant & 2) a[20] = {0.25, nullptr};
        fill();
        int ref2 = pointDraws();
        EXPECT_EQ(Call("ds_grid_to_surface", {colour, alpha, whole}).Num(), 1);
        expectSame(whole, ref2, w, h);
        for (int s : {ref, ref2, whole, part}) Call("surface_free", {s});
        Call("ds_grid_destroy", {colour});
        Call("ds_grid_destroy", {alpha});
    }
}
} // namespace

namespace {
// Grids cleared to one colour share one block of cells over and over: a block that lies whole in a row of the
// surface takes the pixels written for the same pair of blocks before, and a block running into the next row, or
// past the edge of a smaller surface, is written cell by cell. Every pixel must still be the cell's own.
TEST_F(EditorCanvas, GridsOfSharedBlocksWrittenToASurfaceMatchPointDraws) {
    const int w = 100, h = 12; // blocks of 32 cells run across rows
    double colour = Call("ds_grid_create", {w, h}).Num(), alpha = Call("ds_grid_create", {w, h}).Num();
    Call("ds_grid_clear", {colour, 0x3366CC});
    Call("ds_grid_clear", {alpha, 1});
    std::vector<double> c((size_t)(w * h), 0x3366CC), a((size_t)(w * h), 1);
    const int changed[][2] = {{0, 0}, {40, 1}, {99, 3}, {64, 6}, {5, 11}};
    for (const auto& p : changed) {
        const size_t i = (size_t)(p[1] * w + p[0]);
        c[i] = 0x00FF00 + p[0];
        a[i] = 0.5;
        Call("ds_grid_set", {colour, p[0], p[1], c[i]});
        Call("ds_grid_set", {alpha, p[0], p[1], a[i]});
    }
    int ref = GR_Surface_Create(w, h, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, ref));
    GR_Draw_Clear(0);
    Call("draw_set_blend_mode_ext", {2, 1}); // bm_one, bm_zero
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Call("draw_set_alpha", {a[(size_t)(y * w + x)]});
            Call("draw_point_colour", {x, y, c[(size_t)(y * w + x)]});
        }
    GraphicsFlush();
    GR_Surface_ResetTarget();
    Call("draw_set_blend_mode", {0});
    Call("draw_set_alpha", {1});
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{w, h}, Size{70, 7}, Size{33, 12}}) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        int surf = GR_Surface_Create(s.w, s.h, -1);
        ASSERT_EQ(Call("ds_grid_to_surface", {colour, alpha, surf}).Num(), 1);
        uint32_t* got = GR_Surface_ReadPixels(surf, 0, 0, s.w, s.h);
        uint32_t* want = GR_Surface_ReadPixels(ref, 0, 0, s.w, s.h);
        ASSERT_NE(got, nullptr);
        ASSERT_NE(want, nullptr);
        int bad = 0;
        for (int i = 0; i < s.w * s.h; ++i)
            if (got[i] != want[i] && bad++ < 3)
                ADD_FAILURE() << "pixel (" << i % s.w << ", " << i / s.w << "): " << std::hex << got[i] << " not " << want[i];
        EXPECT_EQ(bad, 0);
        MEM_FREE(got);
        MEM_FREE(want);
        Call("surface_free", {surf});
    }
    Call("surface_free", {ref});
    Call("ds_grid_destroy", {colour});
    Call("ds_grid_destroy", {alpha});
}
} // namespace

namespace {
// Two hundred strokes over a noisy image, each an action of the history, then every one undone and every one redone:
// after each step the image is, cell for cell and bit for bit, what it was after that step the first time, and the
// canvas shows it. The image's blocks are sealed small when the canvas and the history copy them (colours in three
// bytes, alphas as 255ths, a run of one alpha as the shared block of that number); the strokes write numbers those
// hold and numbers that turn a block back into doubles (an alpha of 0.35, the eraser's halves).
class EditorHistory : public EditorCanvas {};

uint64_t Fingerprint(const CDS_Grid* colour, const CDS_Grid* alpha) {
    uint64_t h = 1469598103934665603ull;
    for (const CDS_Grid* g : {colour, alpha})
        for (int y = 0; y < g->Height(); ++y)
            for (int x = 0; x < g->Width(); ++x) {
                const QNValue c = g->Get(x, y);
                h = (h ^ c.v64) * 1099511628211ull;
                h = (h ^ c.kind) * 1099511628211ull;
            }
    return h;
}

TEST_F(EditorHistory, TwoHundredStrokesUndoAndRedoExactly) {
    const int w = 128, h = 64, steps = 200;
    NewImage(w, h);
    Set("__T_MAX_UNDO", steps + 1);
    std::mt19937 rng(11);
    CDS_Grid* colourGrid = g_DsGrids.Get((int)Num("__T_IMAGE_GRID"));
    CDS_Grid* alphaGrid = g_DsGrids.Get((int)Num("__T_IMAGE_GRID_ALPHA"));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const QNValue c = QNValue_MakeReal(rng() & 0xFFFFFF), a = QNValue_MakeReal(y < h / 2 ? 1.0 : (rng() % 256) / 255.0);
            colourGrid->SetCell(x, y, &c);
            alphaGrid->SetCell(x, y, &a);
        }
    auto image = [&] {
        return Fingerprint(g_DsGrids.Get((int)Num("__T_IMAGE_GRID")), g_DsGrids.Get((int)Num("__T_IMAGE_GRID_ALPHA")));
    };
    int gui = Gui();
    Draw(gui);
    ExpectCacheMatchesGrids();
    int kinds[DS_BLOCK_KINDS] = {};
    for (const char* name : {"__T_IMAGE_GRID", "__T_IMAGE_GRID_ALPHA"}) {
        const CDS_Grid* g = g_DsGrids.Get((int)Num(name));
        for (int b = 0; b < g->BlockCount(); ++b) kinds[g->Block(b)->Kind()]++;
    }
    EXPECT_EQ(kinds[DS_BLOCK_U24], w * h / DS_GRID_BLOCK) << "every colour block in three bytes";
    EXPECT_EQ(kinds[DS_BLOCK_255THS], w * h / 2 / DS_GRID_BLOCK) << "the noisy alphas as 255ths";
    std::vector<uint64_t> states{image()};
    const double alphas[] = {1, 0.35, 128 / 255.0};
    for (int s = 0; s < steps; s++) {
        double x = rng() % w, y = rng() % h, colour = rng() & 0xFFFFFF, alpha = alphas[rng() % 3];
        const bool erase = s % 7 == 3;
        Script("editor_undo_start");
        bool changed = false;
        for (int k = 0; k < 30; k++) {
            double nx = std::min(w - 1.0, std::max(0.0, x + (int)(rng() % 9) - 4));
            double ny = std::min(h - 1.0, std::max(0.0, y + (int)(rng() % 9) - 4));
            Result r = erase ? Script("editor_erase_line", {x, y, nx, ny, 0.5, k == 0 ? 1 : 0})
                             : Script("editor_draw_line", {x, y, nx, ny, colour, alpha, k == 0 ? 1 : 0});
            changed = r.Num() > 0.5 || changed;
            x = nx;
            y = ny;
        }
        Script("editor_undo_end", {changed ? 1.0 : 0.0});
        if (changed) states.push_back(image());
        if (s == steps / 2) {
            GR_Surface_SetTarget(0, gui);
            Draw(gui);
            ExpectCacheMatchesGrids();
        }
    }
    ASSERT_GT(states.size(), (size_t)steps * 9 / 10);
    ASSERT_EQ(Call("ds_list_size", {Num("__T_IMAGE_GRID_LIST")}).Num(), (double)states.size());
    // Each undo and redo answers whether another can follow.
    for (size_t i = states.size() - 1; i > 0; i--) {
        ASSERT_EQ(Script("editor_undo").Num(), i > 1 ? 1 : 0) << i;
        ASSERT_EQ(image(), states[i - 1]) << "undone to state " << i - 1;
        if (i == states.size() / 2) {
            GR_Surface_SetTarget(0, gui);
            Draw(gui);
            ExpectCacheMatchesGrids();
        }
    }
    EXPECT_EQ(Script("editor_undo").Num(), 0);
    EXPECT_EQ(image(), states[0]);
    for (size_t i = 1; i < states.size(); i++) {
        ASSERT_EQ(Script("editor_redo").Num(), i + 1 < states.size() ? 1 : 0) << i;
        ASSERT_EQ(image(), states[i]) << "redone to state " << i;
    }
    GR_Surface_SetTarget(0, gui);
    Draw(gui);
    ExpectCacheMatchesGrids();
}
} // namespace
