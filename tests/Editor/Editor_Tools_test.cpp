// The editor's pixel tools through its compiled scripts: canvas coordinates, pencil and eraser strokes,
// blending, flood fill and colour replace.
#include "EditorFixture.h"
#include <deque>
#include <random>
#include <set>
#include <utility>

namespace {
using Cells = std::set<std::pair<int, int>>;

class EditorTools : public EditorGame {
protected:
    // The cells whose colour or alpha differs from the blank image.
    Cells Changed(int w, int h) {
        Cells c;
        for (int x = 0; x < w; x++)
            for (int y = 0; y < h; y++)
                if (Colour(x, y) != 16777215 || Alpha(x, y) != 0) c.insert({x, y});
        return c;
    }
};

TEST_F(EditorTools, CanvasCoordinatesFloorTheZoomedOffsetAndWrapWithTheDividendsSign) {
    NewImage(16, 16);
    struct Case {
        double imageX;
        int pointer;
        double global, local;
    } cases[] = {{100, 100, 0, 0},  {100, 107, 0, 0},  {100, 108, 1, 1},   {100, 227, 15, 15}, {100, 228, 16, 0},
                 {100, 99, -1, -1}, {100, -28, -16, 0}, {100.5, 108, 0, 0}, {100.5, 109, 1, 1}};
    for (const Case& c : cases) {
        Set("__T_IMAGE_X", c.imageX);
        Set("__T_IMAGE_Y", c.imageX);
        PointerAt(c.pointer, c.pointer);
        SCOPED_TRACE(testing::Message() << "image x " << c.imageX << ", pointer " << c.pointer);
        EXPECT_EQ(Script("editor_get_pixel_x_global").Num(), c.global);
        EXPECT_EQ(Script("editor_get_pixel_x").Num(), c.local);
        EXPECT_EQ(Script("editor_get_pixel_y_global").Num(), c.global);
        EXPECT_EQ(Script("editor_get_pixel_y").Num(), c.local);
    }
    // At zoom 1 the global form is the offset itself.
    Set("__T_IMAGE_ZOOM", 1);
    Set("__T_IMAGE_X", 10);
    PointerAt(47, 0);
    EXPECT_EQ(Script("editor_get_pixel_x_global").Num(), 37);
    EXPECT_EQ(Script("editor_get_pixel_x").Num(), 5);
}

TEST_F(EditorTools, StrokeSegmentsVisitTheBresenhamCellsWrappedIntoTheImage) {
    struct Case {
        int x0, y0, x1, y1, first, xRepeat;
        Cells cells;
    } cases[] = {
        {5, 5, 5, 5, 1, 1, {{5, 5}}},
        {5, 5, 5, 5, 0, 1, {}},
        {0, 0, 3, 1, 1, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 2, 1, 1, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {2, 1, 0, 0, 1, 1, {{2, 1}, {1, 1}, {0, 0}}},
        {0, 0, 2, 2, 1, 1, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 0, 1, 3, 1, 1, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {14, 3, 18, 3, 0, 2, {{15, 3}, {0, 3}, {1, 3}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x0 << ", " << c.y0 << ") to (" << c.x1 << ", " << c.y1 << ")");
        NewImage(16, 16);
        Set("__T_IMAGE_X_REPEAT", c.xRepeat);
        double changed = Script("editor_draw_line", {c.x0, c.y0, c.x1, c.y1, 0, 1, c.first}).Num();
        EXPECT_EQ(Changed(16, 16), c.cells);
        EXPECT_EQ(changed, c.cells.empty() ? 0 : 1);
        EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), c.cells.empty() ? 0 : 1);
        for (auto [x, y] : c.cells) EXPECT_EQ(Alpha(x, y), 1);
        Set("__T_IMAGE_SURF_UPDATE", 0);
        NewImage(16, 16);
        Set("__T_IMAGE_X_REPEAT", c.xRepeat);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++) SetPixel(x, y, 16777215, 0.8);
        Script("editor_erase_line", {c.x0, c.y0, c.x1, c.y1, 1, c.first});
        Cells erased;
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++)
                if (Alpha(x, y) != 0.8) erased.insert({x, y});
        EXPECT_EQ(erased, c.cells) << "the eraser walks the same cells";
    }
}

TEST_F(EditorTools, ASegmentLongerThanARepeatedImageVisitsItsCellsTwice) {
    NewImage(4, 1);
    Set("__T_IMAGE_X_REPEAT", 3);
    Script("editor_draw_line", {0, 0, 7, 0, 255, 0.5, 1});
    for (int x = 0; x < 4; x++) EXPECT_DOUBLE_EQ(Alpha(x, 0), 0.75) << x;
}

// Ends that are not whole numbers never meet exactly: the walk still takes one point a pixel along the longer axis
// and returns. Ends that are NaN or infinite walk nowhere past the start. (Such walks once never ended.)
TEST_F(EditorTools, SegmentsBetweenEndsThatAreNotWholeNumbersEnd) {
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        double x0, y0, x1, y1;
        size_t cells; // the cells the pencil changes, the start included
    } cases[] = {
        {0.5, 0, 3, 0, 4},     {0, 0.5, 0, 3, 4},    {0.25, 0.75, 3.5, 2.25, 5}, {3, 0, 0.5, 0, 4},
        {nan, 0, 3, 0, 1},     {0, 0, nan, nan, 1},  {0, 0, inf, 0, 1},          {0, 0, 3, -inf, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x0 << ", " << c.y0 << ") to (" << c.x1 << ", " << c.y1 << ")");
        NewImage(16, 16);
        Script("editor_draw_line", {c.x0, c.y0, c.x1, c.y1, 0, 1, 1});
        EXPECT_LE(Changed(16, 16).size(), c.cells);
        NewImage(16, 16, 0, 1);
        Script("editor_erase_line", {c.x0, c.y0, c.x1, c.y1, 1, 1});
    }
    // Whole-number ends keep their walk: a long one visits every pixel of its longer axis.
    NewImage(64, 64);
    EXPECT_EQ(Script("editor_draw_line", {0, 0, 63, 20, 0, 1, 1}).Num(), 1);
    EXPECT_EQ(Changed(64, 64).size(), 64u);
}

TEST_F(EditorTools, EraserScalesTheStartAndLowersTheRestWithoutTouchingColour) {
    NewImage(8, 1, 255, 0.8);
    EXPECT_EQ(Script("editor_erase_line", {0, 0, 3, 0, 0.5, 1}).Num(), 1);
    EXPECT_DOUBLE_EQ(Alpha(0, 0), 0.4);
    for (int x = 1; x <= 3; x++) EXPECT_NEAR(Alpha(x, 0), 0.3, 1e-12);
    EXPECT_EQ(Alpha(4, 0), 0.8);
    for (int x = 0; x < 8; x++) EXPECT_EQ(Colour(x, 0), 255);
    Script("editor_erase_line", {4, 0, 6, 0, 1, 1});
    for (int x = 4; x <= 6; x++) EXPECT_EQ(Alpha(x, 0), 0);
    // Nothing left to erase: no change, no flag.
    Set("__T_IMAGE_SURF_UPDATE", 0);
    EXPECT_EQ(Script("editor_erase_line", {4, 0, 6, 0, 1, 1}).Num(), 0);
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 0);
}

TEST_F(EditorTools, PencilChangesACellOnlyWhenItsValueChanges) {
    NewImage(4, 1, 0, 1);
    EXPECT_EQ(Script("editor_draw_line", {0, 0, 3, 0, 16777215, 0, 1}).Num(), 0) << "opacity 0 over opaque cells";
    EXPECT_EQ(Script("editor_draw_line", {0, 0, 3, 0, 0, 1, 1}).Num(), 0) << "the cells' own colour at alpha 1";
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 0);
    NewImage(4, 1, 16777215, 0);
    EXPECT_EQ(Script("editor_draw_line", {0, 0, 3, 0, 255, 0, 1}).Num(), 1) << "opacity 0 over transparent cells";
    EXPECT_EQ(Colour(2, 0), 255);
    EXPECT_EQ(Alpha(2, 0), 0);
}

TEST_F(EditorTools, BlendingMixesByTheRoundedOpacityAndComposesAlphaSourceOver) {
    struct Case {
        double colour, alpha, paint, opacity, newColour, newAlpha;
    } cases[] = {
        {0, 1, 16777215, 0.5, 8421504, 1},       {0, 1, 16777215, 1, 16777215, 1},
        {0, 1, 16777215, 0, 0, 1},               {12345, 0, 255, 0.25, 255, 0.25},
        {12345, 0, 255, 0, 255, 0},              {0x204060, 0.5, 0x204060, 0.5, 0x204060, 0.75},
        {0x0A0A0A, 1, 0x141414, 0.5, 0x0F0F0F, 1}, {0x102030, 0.3, 0x102030, 0.7, 0x102030, 0.79},
    };
    NewImage(1, 1);
    for (const Case& c : cases) {
        SetPixel(0, 0, c.colour, c.alpha);
        Result r = Script("editor_blend_pixel", {0, 0, c.paint, c.opacity});
        ASSERT_EQ(r.Kind(), (uint32_t)VALUE_ARRAY);
        QNValue* e0 = QNValue_ElementForRead(&r.v, 0);
        QNValue* e1 = QNValue_ElementForRead(&r.v, 1);
        EXPECT_EQ(ValueToReal(e0), c.newColour) << c.colour << " painted with " << c.paint << " at " << c.opacity;
        EXPECT_NEAR(ValueToReal(e1), c.newAlpha, 1e-12);
        EXPECT_EQ(Colour(0, 0), c.colour) << "blending writes nothing";
    }
    SetPixel(0, 0, 0, 0.8);
    EXPECT_DOUBLE_EQ(Script("editor_subtract_alpha", {0, 0, 0.5}).Num(), 0.4);
    EXPECT_EQ(Script("editor_subtract_alpha", {0, 0, 1}).Num(), 0);
    EXPECT_EQ(Script("editor_subtract_alpha", {0, 0, 0}).Num(), 0.8);
}

// What the tools write are plain numbers, so the image stays in blocks of numbers: the canvas cache reads them
// directly and the history holds them at half the memory.
TEST_F(EditorTools, PaintingKeepsTheImageInBlocksOfNumbers) {
    NewImage(40, 20, 16777215, 0);
    Script("editor_draw_line", {0, 0, 39, 19, 0x123456, 1, 1});
    Script("editor_draw_line", {39, 0, 0, 19, 0xABCDEF, 0.35, 1});
    Script("editor_erase_line", {0, 10, 39, 10, 0.5, 1});
    Script("editor_draw_fill", {5, 2, 16777215, 0, 0x00FF00, 0.6});
    Script("editor_draw_replace", {0x123456, 1, 0xFF0000, 0.8});
    for (const char* name : {"__T_IMAGE_GRID", "__T_IMAGE_GRID_ALPHA"}) {
        CDS_Grid* g = g_DsGrids.Get((int)Num(name));
        ASSERT_NE(g, nullptr);
        for (int b = 0; b < g->BlockCount(); ++b) EXPECT_TRUE(g->Block(b)->Numbers()) << name << " block " << b;
    }
    EXPECT_NE(Colour(20, 10), 16777215) << "the tools did paint";
}

// A short pencil stroke across 20 rows of a 1024 x 1024 image, recorded in the history, costs memory for the runs
// of rows it paints and their directories, not for whole rows of the image.
TEST_F(EditorTools, AStrokeInTheHistoryCostsTheRunsItPaints) {
    NewImage(1024, 1024, 0x00FF00, 1);
    Script("editor_draw_line", {0, 0, 1023, 1023, 0x123456, 1, 1}); // every directory of both grids its own
    Script("editor_undo_start");
    Script("editor_undo_end", {1});
    int64_t before = CDS_Grid::LiveBlockBytes() + CDS_Grid::LiveDirectoryBytes();
    Script("editor_undo_start");
    EXPECT_TRUE(Script("editor_draw_line", {100, 300, 119, 319, 0xFF0000, 0.5, 1}).Num());
    Script("editor_undo_end", {1});
    int64_t cost = CDS_Grid::LiveBlockBytes() + CDS_Grid::LiveDirectoryBytes() - before;
    EXPECT_GT(cost, 0);
    EXPECT_LT(cost, 32 * 1024) << "40 cells changed in 20 rows of two grids";
    Script("editor_undo");
    EXPECT_EQ(Colour(110, 310), 0x00FF00);
    EXPECT_EQ(Alpha(110, 310), 1);
}

// An opaque fill or replace over opaque cells changes their colours only: after the undo snapshot the alpha grid
// keeps sharing every block with it, and only the colour grid's blocks are new. A fill paints its region a block
// at a time: the blocks it paints all one colour share one block.
TEST_F(EditorTools, OpaquePaintLeavesTheAlphaBlocksSharedWithTheSnapshot) {
    struct Case {
        const char* name;
        bool fill; // else replace
        int64_t blocks;
    };
    for (const Case c : {Case{"fill", true, 1}, Case{"replace", false, 64 * 64 / DS_GRID_BLOCK}}) {
        SCOPED_TRACE(c.name);
        NewImage(64, 64, 0x00FF00, 1);
        Script("editor_undo_start");
        int64_t before = CDS_Grid::LiveBlockCount();
        if (c.fill)
            Script("editor_draw_fill", {10, 10, 0x00FF00, 1, 255, 1});
        else
            Script("editor_draw_replace", {0x00FF00, 1, 255, 1});
        EXPECT_EQ(Colour(63, 63), 255);
        EXPECT_EQ(Alpha(63, 63), 1);
        EXPECT_EQ(CDS_Grid::LiveBlockCount() - before, c.blocks) << "only the colour grid has new blocks";
        Script("editor_undo_end", {1});
    }
}

// An image from rows of letters: r red, b blue, g green, w white (opaque), t transparent white.
class EditorFill : public EditorTools {
protected:
    void Picture(std::vector<std::string> rows) {
        int w = (int)rows[0].size(), h = (int)rows.size();
        NewImage(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                char c = rows[y][x];
                SetPixel(x, y, c == 'r' ? 255 : c == 'b' ? 0xFF0000 : c == 'g' ? 0x00FF00 : 0xFFFFFF, c == 't' ? 0 : 1);
            }
    }
    // The picture's letters again, with k for black: what the fill left.
    std::vector<std::string> Letters(int w, int h) {
        std::vector<std::string> rows;
        for (int y = 0; y < h; y++) {
            std::string row;
            for (int x = 0; x < w; x++) {
                double c = Colour(x, y);
                row += Alpha(x, y) == 0 ? 't' : c == 0 ? 'k' : c == 255 ? 'r' : c == 0xFF0000 ? 'b' : c == 0x00FF00 ? 'g' : 'w';
            }
            rows.push_back(row);
        }
        return rows;
    }
    void Fill(int x, int y, double paint, double opacity) {
        int w = (int)Num("__T_IMAGE_WIDTH"), h = (int)Num("__T_IMAGE_HEIGHT");
        double t = Colour(x % w, y % h), ta = Alpha(x % w, y % h);
        Script("editor_draw_fill", {x, y, t, ta, paint, opacity});
    }
};

TEST_F(EditorFill, FillStopsAtTheEdgesOfAnAxisThatDoesNotRepeat) {
    std::vector<std::string> picture = {"rrbrr", "rbbbr", "rrbrr"};
    Picture(picture);
    Fill(0, 1, 0, 1);
    EXPECT_EQ(Letters(5, 3), (std::vector<std::string>{"kkbrr", "kbbbr", "kkbrr"}));
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 1);

    // Across the left and right edges when the image repeats across, never across the top and bottom.
    Picture(picture);
    Set("__T_IMAGE_X_REPEAT", 2);
    Fill(0, 1, 0, 1);
    EXPECT_EQ(Letters(5, 3), (std::vector<std::string>{"kkbkk", "kbbbk", "kkbkk"}));
    Picture({"brbbb", "bbbbb", "brbbb"});
    Set("__T_IMAGE_X_REPEAT", 2);
    Fill(1, 0, 0, 1);
    EXPECT_EQ(Letters(5, 3), (std::vector<std::string>{"bkbbb", "bbbbb", "brbbb"}));
    // A seed in the last row of a preview repeated down continues through global row 0 into the image's rows.
    Picture({"brb", "bbb", "brb"});
    Set("__T_IMAGE_Y_REPEAT", 2);
    Fill(1, 5, 0, 1);
    EXPECT_EQ(Letters(3, 3), (std::vector<std::string>{"bkb", "bbb", "bkb"}));
}

TEST_F(EditorFill, AFillThatWouldChangeNothingDoesNothing) {
    Picture({"rr", "rr"});
    Fill(0, 0, 255, 1);
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 0);
    EXPECT_EQ(Letters(2, 2), (std::vector<std::string>{"rr", "rr"}));
}

TEST_F(EditorFill, ATransparentTargetTakesInTransparentPixelsOfAnyColour) {
    Picture({"ttt", "rrr"});
    SetPixel(1, 0, 0xFF0000, 0.001); // alpha rounds to 0 of 255
    SetPixel(2, 0, 0x00FF00, 0);
    Script("editor_draw_fill", {0, 0, 0xFFFFFF, 0, 0, 0.5});
    EXPECT_EQ(Colour(0, 0), 0);
    EXPECT_DOUBLE_EQ(Alpha(0, 0), 0.5);
    EXPECT_NEAR(Alpha(1, 0), 0.5005, 1e-12);
    EXPECT_EQ(Colour(2, 0), 0) << "reached through the translucent pixel";
    EXPECT_EQ(Letters(3, 2)[1], "rrr");
    // Replacing the same target repaints only the transparent pixels of that very colour.
    Picture({"ttt"});
    SetPixel(2, 0, 0x00FF00, 0);
    EXPECT_EQ(Script("editor_draw_replace", {0xFFFFFF, 0, 0, 0.5}).Num(), 1);
    EXPECT_EQ(Colour(0, 0), 0);
    EXPECT_EQ(Colour(1, 0), 0);
    EXPECT_EQ(Colour(2, 0), 0x00FF00);
    EXPECT_EQ(Alpha(2, 0), 0);
}

TEST_F(EditorFill, ATranslucentFillPaintsEveryPixelOfTheRegionOnce) {
    Picture({"rrr", "rrr", "bbb"});
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++) SetPixel(x, y, 255, 0.5);
    Script("editor_draw_fill", {1, 1, 255, 0.5, 0xFF0000, 0.001});
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++) {
            EXPECT_NEAR(Alpha(x, y), 0.5005, 1e-12) << x << ", " << y;
            EXPECT_EQ(Colour(x, y), 255) << "round(0.255) mixes nothing in";
        }
    EXPECT_EQ(Alpha(0, 2), 1);
}

TEST_F(EditorFill, ReplaceRepaintsMatchingPixelsAnywhereAndReportsAChange) {
    Picture({"rbr", "bbb", "rbr"});
    EXPECT_EQ(Script("editor_draw_replace", {255, 1, 0x00FF00, 1}).Num(), 1);
    EXPECT_EQ(Letters(3, 3), (std::vector<std::string>{"gbg", "bbb", "gbg"}));
    Set("__T_IMAGE_SURF_UPDATE", 0);
    EXPECT_EQ(Script("editor_draw_replace", {255, 1, 0, 1}).Num(), 0) << "no pixel matches";
    EXPECT_EQ(Script("editor_draw_replace", {0x00FF00, 1, 0x00FF00, 1}).Num(), 0) << "painting changes nothing";
    EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), 0);
}
// The bucket's fast paths against the rule they stand for, on random small images of a few colours and alphas:
// each pixel's paint result from editor_blend_pixel, the fill a breadth-first walk over global coordinates (left,
// up, right, down, wrapping where the axis repeats) painting each pixel once, the replace a test of every pixel.
TEST_F(EditorFill, FillAndReplaceGiveWhatTheBlendScriptGivesPixelByPixel) {
    std::mt19937 rng(21);
    const double colours[] = {255, 0xFF0000, 0xFFFFFF, 0x102030};
    const double alphas[] = {0, 0.001, 0.5, 0.502, 1};
    const double paints[][2] = {{0, 1}, {0x00FF00, 0.5}, {0xFF0000, 0.001}, {255, 0}, {0x808080, 0.25}};
    // Rounds 40 on on images of many blocks, of two colours: regions across many blocks, some blocks painted
    // whole, the last block of the image cut short. From round 48 the image is made of one colour and only the
    // pixels of the other are set: the blocks left alone are one block the grid shares, met again and again.
    for (int round = 0; round < 60; round++) {
        int w = 2 + (int)(rng() % 6), h = 2 + (int)(rng() % 5), xr = 1 + (int)(rng() % 2), yr = 1 + (int)(rng() % 2);
        if (round >= 48) {
            w = 64 + (int)(rng() % 150);
            h = 4 + (int)(rng() % 12);
        } else if (round >= 40) {
            w = 33 + (int)(rng() % 70);
            h = 3 + (int)(rng() % 9);
        }
        const bool sparse = round >= 48;
        if (sparse) NewImage(w, h, colours[0], alphas[4]);
        else NewImage(w, h);
        Set("__T_IMAGE_X_REPEAT", xr);
        Set("__T_IMAGE_Y_REPEAT", yr);
        std::vector<double> c0(w * h), a0(w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                c0[y * w + x] = colours[round >= 40 ? (rng() % (sparse ? 24 : 8) == 0) : rng() % (round % 2 ? 2 : 4)];
                a0[y * w + x] = alphas[round >= 40 ? 4 - (rng() % 16 == 0) * 2 : rng() % (round % 3 ? 2 : 5)];
                if (!sparse || c0[y * w + x] != colours[0] || a0[y * w + x] != alphas[4]) SetPixel(x, y, c0[y * w + x], a0[y * w + x]);
            }
        // The paint result of every pixel of the untouched image.
        std::vector<double> c1(w * h), a1(w * h);
        const double* paint = paints[rng() % 5];
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                Result r = Script("editor_blend_pixel", {x, y, paint[0], paint[1]});
                c1[y * w + x] = ValueToReal(QNValue_ElementForRead(&r.v, 0));
                a1[y * w + x] = ValueToReal(QNValue_ElementForRead(&r.v, 1));
            }
        int gx = (int)(rng() % (w * xr)), gy = (int)(rng() % (h * yr));
        bool replace = round % 4 == 3;
        double t = c0[(gy % h) * w + gx % w], ta = a0[(gy % h) * w + gx % w];
        auto passes = [&](int i, bool anyColour) {
            return (c0[i] == t || (anyColour && ta == 0)) && std::nearbyint(a0[i] * 255) == std::nearbyint(ta * 255) &&
                   (c1[i] != c0[i] || a1[i] != a0[i]);
        };
        std::vector<bool> painted(w * h);
        if (replace) {
            for (int i = 0; i < w * h; i++) painted[i] = passes(i, false);
        } else if (passes((gy % h) * w + gx % w, true)) {
            std::deque<std::pair<int, int>> queue{{gx, gy}};
            painted[(gy % h) * w + gx % w] = true;
            while (!queue.empty()) {
                auto [x, y] = queue.front();
                queue.pop_front();
                const int steps[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
                for (auto& s : steps) {
                    int nx = x + s[0], ny = y + s[1];
                    if ((nx < 0 || nx >= w * xr) && xr == 1) continue;
                    if ((ny < 0 || ny >= h * yr) && yr == 1) continue;
                    nx = (nx + w * xr) % (w * xr);
                    ny = (ny + h * yr) % (h * yr);
                    int i = (ny % h) * w + nx % w;
                    if (painted[i] || !passes(i, true)) continue;
                    painted[i] = true;
                    queue.push_back({nx, ny});
                }
            }
        }
        bool any = false;
        for (bool p : painted) any = any || p;
        Set("__T_IMAGE_SURF_UPDATE", 0);
        if (replace) EXPECT_EQ(Script("editor_draw_replace", {t, ta, paint[0], paint[1]}).Num(), any ? 1 : 0);
        else Script("editor_draw_fill", {gx, gy, t, ta, paint[0], paint[1]});
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << w << " x " << h << ", repeat " << xr << " x "
                                        << yr << (replace ? ", replace" : ", fill from ") << gx << ", " << gy);
        EXPECT_EQ(Num("__T_IMAGE_SURF_UPDATE"), any ? 1 : 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int i = y * w + x;
                EXPECT_EQ(Colour(x, y), painted[i] ? c1[i] : c0[i]) << x << ", " << y;
                EXPECT_EQ(Alpha(x, y), painted[i] ? a1[i] : a0[i]) << x << ", " << y;
            }
    }
}
} // namespace
