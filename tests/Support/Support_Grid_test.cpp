#include "DsTestUtil.h"
#include "Code/VM_Error.h"
#include "Function/Function_Math.h"
#include "os/OS_Memory.h"
#include "../TestSupport/LargePages.h"
#include <cstddef>
#include <limits>
#include <set>
#include <string>

namespace {

class Grid : public ::testing::Test {
protected:
    void SetUp() override { Ds_DestroyAll(); }
    void TearDown() override { Ds_DestroyAll(); }
    Capture capture;
};

double N(const CDS_Grid& g, int x, int y) { return g.Get(x, y).val; }
// The text of cell (x, y), "" when it holds none.
std::string T(const CDS_Grid& g, int x, int y) {
    const QNValue c = g.Get(x, y);
    const char* t = QNValue_GetCString(&c);
    return t ? t : "";
}

TEST_F(Grid, RegionsAreClippedInclusiveAndVisitedColumnByColumn) {
    CDS_Grid g(8, 8);
    g.RegionOp(1, 5, 5, 2, 1, V(1).p());
    int set = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 5;
            EXPECT_EQ(N(g, x, y), inside ? 1 : 0) << x << "," << y;
            set += inside;
        }
    EXPECT_EQ(g.RegionSum(0, 0, 7, 7), set);
    g.RegionOp(1, 20, 20, 30, 30, V(9).p()); // entirely outside
    EXPECT_EQ(g.RegionSum(-5, -5, 100, 100), set);
    // First in scan order: x outer, y inner.
    g.SetCell(6, 0, V(7).p());
    g.SetCell(3, 7, V(7).p());
    EXPECT_EQ(g.RegionValueX(0, 0, 7, 7, V(7).p()), 3);
    EXPECT_EQ(g.RegionValueY(0, 0, 7, 7, V(7).p()), 7);
    EXPECT_EQ(g.RegionValueExists(0, 0, 2, 7, V(7).p()), 0);
}

TEST_F(Grid, DisksAndTheirStatistics) {
    CDS_Grid g(5, 5);
    g.DiskOp(1, 2, 2, 1, V(2).p());
    EXPECT_EQ(g.DiskSum(2, 2, 1), 10); // centre and its four neighbours
    EXPECT_EQ(N(g, 1, 1), 0);
    g.SetCell(2, 2, V::I32(3).p());
    EXPECT_EQ(g.DiskSum(2, 2, 1), 8);  // the int32 is not a plain number
    EXPECT_EQ(g.DiskMean(2, 2, 1), 2);
    EXPECT_EQ(g.RegionSum(2, 2, 2, 2), 3); // but a region sum converts it
    EXPECT_EQ(g.RegionMean(2, 2, 2, 2), 0);
}

TEST_F(Grid, CellOperations) {
    CDS_Grid g(3, 1);
    g.SetCell(0, 0, V("a").p());
    g.CellOp(2, 0, 0, V("b").p());
    EXPECT_EQ(T(g, 0, 0), "ab");
    g.CellOp(2, 0, 0, V(2).p());
    EXPECT_EQ(g.Get(0, 0).kind, (uint32_t)VALUE_REAL);
    EXPECT_EQ(N(g, 0, 0), 2);
    g.SetCell(1, 0, V("s").p());
    g.CellOp(3, 1, 0, V(4).p());
    EXPECT_EQ(T(g, 1, 0), "s");
    g.CellOp(2, 2, 0, V(5).p());
    g.CellOp(3, 2, 0, V(3).p());
    EXPECT_EQ(N(g, 2, 0), 15);
    // Concatenation keeps both texts whole.
    std::string big(900, 'x');
    g.SetCell(0, 0, V(big.c_str()).p());
    g.CellOp(2, 0, 0, V(big.c_str()).p());
    EXPECT_EQ(T(g, 0, 0).size(), 1800u);
    g.CellOpChecked(4, 2, 3, 0, V(1).p());
    ASSERT_EQ(Capture::Lines().size(), 1u);
    EXPECT_EQ(Capture::Lines()[0], "Grid 4, index out of bounds writing [3,0] - size is [3,1]\n");
}

TEST_F(Grid, ResizeKeepsCoordinatesAndReleasesDroppedCells) {
    CDS_Grid g(4, 2);
    V s("dropped");
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) g.SetCell(x, y, V(x + 10 * y).p());
    g.SetCell(3, 1, s.p());
    EXPECT_EQ(s.v.str->m_refCount, 2);
    g.Resize(2, 4);
    EXPECT_EQ(s.v.str->m_refCount, 1);
    EXPECT_EQ(N(g, 0, 0), 0);
    EXPECT_EQ(N(g, 1, 0), 1);
    EXPECT_EQ(N(g, 0, 1), 10);
    EXPECT_EQ(N(g, 1, 1), 11);
    EXPECT_EQ(N(g, 1, 3), 0);
}

TEST_F(Grid, GridRegionCopyWithinOneGridDoesNotSmear) {
    CDS_Grid g(6, 2);
    for (int x = 0; x < 4; ++x) g.SetCell(x, 0, V(x + 1).p());
    g.GridRegionOp(1, &g, 0, 0, 3, 0, 1, 0);
    std::vector<double> row;
    for (int x = 0; x < 6; ++x) row.push_back(N(g, x, 0));
    EXPECT_EQ(row, (std::vector<double>{1, 1, 2, 3, 4, 0}));
    g.GridRegionOp(1, &g, 1, 0, 4, 0, 0, 0); // and back to the left
    row.clear();
    for (int x = 0; x < 6; ++x) row.push_back(N(g, x, 0));
    EXPECT_EQ(row, (std::vector<double>{1, 2, 3, 4, 4, 0}));
    // Negative destinations shift the source; the rest is clipped to the destination.
    CDS_Grid d(2, 2);
    g.SetCell(2, 1, V(8).p());
    d.GridRegionOp(1, &g, 0, 0, 5, 1, -1, -1);
    EXPECT_EQ(N(d, 0, 0), 0); // source (1,1)
    EXPECT_EQ(N(d, 1, 0), 8); // source (2,1)
}

TEST_F(Grid, MaxMinTiesAndMixedKindWarning) {
    CDS_Grid g(3, 1);
    g.SetCell(0, 0, V(1).p());
    g.SetCell(1, 0, V("x").p());
    g.SetCell(2, 0, V(2).p());
    V r;
    g.RegionMax(&r.v, 0, 0, 2, 0);
    EXPECT_EQ(r.str(), "x");
    ASSERT_EQ(Capture::Lines().size(), 1u);
    EXPECT_EQ(Capture::Lines()[0], "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    g.RegionMin(&r.v, 0, 0, 2, 0);
    EXPECT_EQ(r.num(), 1);
    g_DsChecksEnabled = false;
    Capture::Lines().clear();
    g.DiskMin(&r.v, 1, 0, 1);
    EXPECT_TRUE(Capture::Lines().empty());
    g_DsChecksEnabled = true;
    V untouched(42);
    g.RegionMax(&untouched.v, 10, 10, 12, 12);
    EXPECT_EQ(untouched.num(), 42);
}

TEST_F(Grid, SortColumnAndShuffle) {
    CDS_Grid g(2, 4);
    double keys[] = {3, 1, 4, 2};
    for (int y = 0; y < 4; ++y) {
        g.SetCell(0, y, V(keys[y]).p());
        g.SetCell(1, y, V(keys[y] * 10).p());
    }
    g.SortColumn(0, true);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(N(g, 0, y), y + 1);
        EXPECT_EQ(N(g, 1, y), (y + 1) * 10);
    }
    g.SortColumn(0, false);
    EXPECT_EQ(N(g, 0, 0), 4);
    g.SortColumn(2, true); // outside: nothing
    EXPECT_EQ(N(g, 0, 0), 4);
    // A column of mixed kinds sorts without leaving the grid.
    CDS_Grid m(1, 64);
    for (int y = 0; y < 64; ++y) m.SetCell(0, y, y % 3 ? V(y).p() : V("s").p());
    m.SortColumn(0, true);
    EXPECT_EQ(m.Get(0, 0).kind, (uint32_t)VALUE_REAL);
    Random_SetSeed(7);
    g.Shuffle();
    EXPECT_EQ(g.RegionSum(0, 0, 1, 3), 110);
}

TEST_F(Grid, PriorityQueue) {
    CDS_Priority p;
    V r;
    p.DeleteMin(&r.v);
    EXPECT_EQ(r.kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(r.num(), 0);
    EXPECT_EQ(p.FindMin(), nullptr);
    p.Add(V("a").p(), V(5).p());
    p.Add(V("b").p(), V(1).p());
    p.Add(V("c").p(), V(1).p());
    EXPECT_STREQ(QNValue_GetCString(p.FindMax()), "a");
    p.DeleteMin(&r.v);
    EXPECT_EQ(r.str(), "b");
    // the last entry moved into the gap: c is now entry 1 and the new minimum
    EXPECT_STREQ(QNValue_GetCString(p.FindMin()), "c");
    p.ChangePriority(V("c").p(), V(9).p());
    EXPECT_STREQ(QNValue_GetCString(p.FindMax()), "c");
    EXPECT_EQ(p.FindPriority(V("a").p())->val, 5);
    p.DeleteValue(V("a").p());
    EXPECT_EQ(p.Size(), 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Sizes and copies

TEST_F(Grid, NegativeAndOverflowingSizesGiveGridsWithoutCells) {
    struct Case {
        double w, h;
        int cw, ch;
    } cases[] = {{-1, 5, 0, 0}, {5, -3, 0, 0}, {65536, 65536, 0, 0}, {2147483647, 2, 0, 0}, {0, 7, 0, 7},
                 {3, 2, 3, 2}};
    for (auto& c : cases) {
        V g = Call("ds_grid_create", {V(c.w), V(c.h)});
        EXPECT_GE(g.num(), 0);
        EXPECT_EQ(Call("ds_grid_width", {g}).num(), c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(Call("ds_grid_height", {g}).num(), c.ch);
        Call("ds_grid_set", {g, V(0), V(0), V(1)}); // refused or stored, never outside the cells
        Call("ds_grid_clear", {g, V("s")});
        Call("ds_grid_destroy", {g});
    }
    V g = Call("ds_grid_create", {V(2), V(2)});
    Call("ds_grid_resize", {g, V(70000), V(70000)});
    EXPECT_EQ(Call("ds_grid_width", {g}).num(), 2);
    EXPECT_FALSE(Capture::Errors().empty());
}

// A NaN coordinate is out of bounds like any other coordinate outside the grid: the line, and no cell (0, 0).
TEST_F(Grid, NaNCoordinatesAreOutOfBounds) {
    V g = Call("ds_grid_create", {V(4), V(3)});
    Call("ds_grid_set", {g, V(0), V(0), V(5)});
    EXPECT_TRUE(Call("ds_grid_get", {g, V(NAN), V(0)}).isUndef());
    EXPECT_TRUE(Call("ds_grid_get", {g, V(1), V(-NAN)}).isUndef());
    Call("ds_grid_set", {g, V(NAN), V(NAN), V(9)});
    EXPECT_TRUE(Call("ds_grid_set_pre", {g, V(0), V(NAN), V(9)}).isUndef());
    EXPECT_EQ(Call("ds_grid_get", {g, V(0), V(0)}).num(), 5);
    EXPECT_EQ(Capture::Lines(), (std::vector<std::string>{
                                    "Grid 0, index out of bounds reading [NaN,0] - size is [4,3]\n",
                                    "Grid 0, index out of bounds reading [1,NaN] - size is [4,3]\n",
                                    "Grid 0, index out of bounds writing [NaN,NaN] - size is [4,3]\n",
                                    "Grid 0, index out of bounds writing [0,NaN] - size is [4,3]\n",
                                }));
}

// A grid whose cells, each written with a text, could not fit is refused with a console line before anything is
// allocated; the largest size allowed is made.
TEST_F(Grid, SizesWhoseCellsCannotFitAreRefusedWithALine) {
    V big = Call("ds_grid_create", {V(16384), V(16384)});
    EXPECT_EQ(Call("ds_grid_width", {big}).num(), 0);
    ASSERT_EQ(Capture::Lines().size(), 1u);
    EXPECT_EQ(Capture::Lines()[0], "ds_grid_create() - grid size 16384 x 16384 too large (at most 67108864 cells), the "
                                   "grid has no cells\n");
    Call("ds_grid_clear", {big, V("text")}); // nothing to fill
    V g = Call("ds_grid_create", {V(8192), V(8192)});
    EXPECT_EQ(Call("ds_grid_width", {g}).num(), 8192);
    Call("ds_grid_resize", {g, V(16384), V(8192)});
    EXPECT_EQ(Call("ds_grid_width", {g}).num(), 8192);
    EXPECT_EQ(Capture::Errors().size(), 1u);
    Call("ds_grid_destroy", {g});
    Call("ds_grid_destroy", {big});
}

TEST_F(Grid, CopiesShareBlocksUntilWritten) {
    CDS_Grid live(1024, 1024), snap(1, 1);
    for (int i = 0; i < 1024; ++i) live.SetCell(i, i, V(i + 1).p());
    int64_t before = CDS_Grid::LiveBlockCount();
    snap.Copy(&live);
    EXPECT_EQ(CDS_Grid::LiveBlockCount(), before); // nothing copied yet
    live.SetCell(5, 5, V(-1).p());
    EXPECT_EQ(CDS_Grid::LiveBlockCount(), before + 1); // one block split off
    EXPECT_EQ(N(snap, 5, 5), 6);
    EXPECT_EQ(N(live, 5, 5), -1);
    snap.SetCell(6, 6, V("snap").p());
    EXPECT_EQ(N(live, 6, 6), 7);
    EXPECT_EQ(snap.Width(), 1024);

    // Strings in shared blocks keep their counts right through splits and releases.
    V s("shared");
    CDS_Grid a(300, 1), b(1, 1);
    a.Clear(s.p());
    EXPECT_EQ(s.v.str->m_refCount, 1 + DS_GRID_BLOCK); // one shared fill block
    b.Copy(&a);
    b.SetCell(0, 0, V(1).p());
    a.Free();
    b.Free();
    EXPECT_EQ(s.v.str->m_refCount, 1);
}

// Row scans remember the block they last read and wrote; a copy, a clear or a resize in between never lets a write
// reach a block another grid shares, nor a read see a block the grid no longer holds.
TEST_F(Grid, RememberedBlocksNeverOutliveACopyClearOrResize) {
    CDS_Grid g(100, 100), snap(1, 1);
    g.SetCell(7, 7, V(1).p());
    EXPECT_EQ(N(g, 7, 7), 1);
    snap.Copy(&g);
    g.SetCell(8, 7, V(2).p()); // the block written last, shared since
    EXPECT_EQ(N(snap, 8, 7), 0);
    EXPECT_EQ(N(g, 8, 7), 2);
    snap.SetCell(9, 7, V(3).p());
    EXPECT_EQ(N(g, 9, 7), 0);
    g.Clear(V(5).p());
    EXPECT_EQ(N(g, 8, 7), 5);
    g.SetCell(8, 7, V(6).p());
    EXPECT_EQ(N(g, 9, 7), 5);
    g.Copy(&snap);
    EXPECT_EQ(N(g, 8, 7), 0);
    EXPECT_EQ(N(g, 9, 7), 3);
    g.SetCell(8, 7, V(4).p());
    EXPECT_EQ(N(snap, 8, 7), 0);
    g.Resize(50, 50);
    EXPECT_EQ(N(g, 8, 7), 4);
    g.SetCell(8, 7, V("text").p());
    g.SetCell(9, 7, V(1).p());
    EXPECT_EQ(T(g, 8, 7), "text");
    EXPECT_EQ(N(g, 9, 7), 1);
    EXPECT_EQ(N(snap, 9, 7), 3);
}

// Grids of plain numbers keep them in half-size blocks; anything else stored in a block makes it one of full
// cells. Either way every cell reads back exactly as stored (bits, kind and flags), and copies stay apart.
TEST_F(Grid, CellsReadBackExactlyWhateverTheBlockHolds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    V tagged(5.0);
    tagged.v.flags = 4; // a number with flags is not a plain number
    const std::vector<V> cells = {V(-0.0), V(nan), V(4.9e-324), V(1e308), V(0x7FFFFFFF), V(-1), V::I32(-7),
                                  V::I64(int64_t(1) << 60), V::Bool(true), V::Undef(), V("text"), tagged};
    auto same = [](const QNValue& a, const QNValue& b) {
        return a.kind == b.kind && a.flags == b.flags &&
               (a.kind == VALUE_STRING ? std::string(QNValue_GetCString(&a)) == QNValue_GetCString(&b) : a.v64 == b.v64);
    };
    for (size_t k = 0; k < cells.size(); ++k) {
        SCOPED_TRACE(k);
        // 600 cells of numbers, the value written into a block in the middle.
        CDS_Grid g(600, 1), snap(1, 1);
        for (int x = 0; x < 600; ++x) g.SetCell(x, 0, V(x * 0.5).p());
        int64_t bytes = CDS_Grid::LiveBlockBytes();
        snap.Copy(&g);
        g.SetCell(300, 0, cells[k].p());
        EXPECT_TRUE(same(g.Get(300, 0), cells[k].v));
        const bool number = Ds_IsNumberCell(cells[k].v);
        // The written block is the grid's own now, at half size while it still holds only numbers.
        EXPECT_EQ(CDS_Grid::LiveBlockBytes() - bytes,
                  (int64_t)(number ? DS_GRID_NUMBER_BLOCK_BYTES : DS_GRID_CELL_BLOCK_BYTES));
        for (int x : {0, 255, 256, 299, 301, 511, 512, 599}) EXPECT_EQ(N(g, x, 0), x * 0.5) << x;
        EXPECT_EQ(N(snap, 300, 0), 150);
        // Numbers written over it later read back as numbers, whatever the block became.
        g.SetCell(300, 0, V(-0.0).p());
        EXPECT_TRUE(same(g.Get(300, 0), V(-0.0).v));
        g.SetCell(301, 0, cells[k].p());
        EXPECT_TRUE(same(g.Get(301, 0), cells[k].v));
    }
}

TEST_F(Grid, TextsInBlocksOfNumbersKeepTheirCounts) {
    V s("held");
    CDS_Grid a(300, 2), b(1, 1);
    a.Clear(V(3).p());
    a.SetCell(299, 1, s.p()); // the last, part-filled block becomes full cells
    a.SetCell(0, 0, s.p());
    EXPECT_EQ(s.v.str->m_refCount, 3);
    b.Copy(&a);
    a.SetCell(0, 0, V(1).p()); // a split: the copy keeps its own reference
    EXPECT_EQ(s.v.str->m_refCount, 3);
    EXPECT_EQ(T(b, 0, 0), "held");
    EXPECT_EQ(N(a, 1, 0), 3);
    // The collector sees exactly the texts.
    int seen = 0;
    a.Mark([](const QNValue* v, void* n) { *static_cast<int*>(n) += v->kind == VALUE_STRING; }, &seen);
    EXPECT_EQ(seen, 1);
    a.Resize(10, 10);
    b.Free();
    EXPECT_EQ(s.v.str->m_refCount, 1);
    // Clearing with a text fills full cells; with a number, numbers again.
    a.Clear(s.p());
    EXPECT_EQ(s.v.str->m_refCount, 1 + DS_GRID_BLOCK);
    a.Clear(V(2).p());
    EXPECT_EQ(s.v.str->m_refCount, 1);
    EXPECT_EQ(a.RegionSum(0, 0, 9, 9), 200);
}

// A copy onto a grid with as many blocks takes only the blocks that differ; the result is the source whole,
// shape included, and the texts it shares keep their counts.
// Blocks of numbers and of full cells come from slabs: each block on its own cache lines, the blocks of one grid
// written in order lying in order, and the slabs given back as their blocks go (one spare of each kind kept).
// ds_grid_set and ds_grid_get through the builtin call path, the grid and cell named by arguments of every kind a
// script may pass: each call finds the cell the argument getters name (truncation toward zero, a number beyond the
// integer range held to its nearest end, NaN as 0), or reports once what is wrong and touches nothing.
TEST_F(Grid, BuiltinCellsAreFoundAlikeWhateverKindNamesThem) {
    std::vector<std::string> vmErrors;
    static std::vector<std::string>* s_vmErrors = &vmErrors;
    TVMErrorReporter oldReporter = VM_SetErrorReporter([](const char* t) { s_vmErrors->push_back(t); });
    V g = Call("ds_grid_create", {V(4), V(3)});
    ASSERT_EQ(g.num(), 0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const char* none = "Data structure with index does not exist.";
    struct Case {
        std::vector<V> at;  // grid, x, y
        int cell;           // x + 4 * y, -1 for none
        const char* bounds; // the console line of an outside cell ("[x,y]"), else null
        const char* error;  // the error of a missing grid, else null
        int vmErrors;       // argument errors
    } cases[] = {
        {{V(0), V(1), V(2)}, 9, nullptr, nullptr, 0},
        {{V(0.99), V(1.9), V(2.2)}, 9, nullptr, nullptr, 0},
        {{V(0), V(-0.5), V(0)}, 0, nullptr, nullptr, 0},
        {{V(0), V(nan), V(1)}, -1, "[NaN,1]", nullptr, 0}, // names no cell, as any coordinate outside
        {{V(0), V(inf), V(2)}, -1, "[2147483647,2]", nullptr, 0},
        {{V(0), V(1), V(-inf)}, -1, "[1,-2147483648]", nullptr, 0},
        {{V::I32(0), V::I32(3), V(2)}, 11, nullptr, nullptr, 0},
        {{V("0"), V("2"), V(" 1.5")}, 6, nullptr, nullptr, 0},
        {{V::I64(0), V::Bool(true), V::I64(1)}, 5, nullptr, nullptr, 0},
        {{V(0), V::Undef(), V(1)}, 4, nullptr, nullptr, 1},
        {{V(0), V(4), V(0)}, -1, "[4,0]", nullptr, 0},
        {{V(0), V(0), V(-1)}, -1, "[0,-1]", nullptr, 0},
        {{V(0), V(1e10), V(0)}, -1, "[2147483647,0]", nullptr, 0},
        {{V(0), V(4294967298.5), V(0)}, -1, "[2147483647,0]", nullptr, 0}, // not wrapped round to cell 2
        {{V(0), V(3), V(3)}, -1, "[3,3]", nullptr, 0},
        {{V(1), V(0), V(0)}, -1, nullptr, none, 0},
        {{V(-1), V(0), V(0)}, -1, nullptr, none, 0},
        {{V("1"), V(0), V(0)}, -1, nullptr, none, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string name = "case " + std::to_string(index++);
        Call("ds_grid_clear", {g, V(-1)});
        Capture::Lines().clear();
        Capture::Errors().clear();
        vmErrors.clear();
        std::vector<V> set = c.at;
        set.push_back(V(5));
        Call("ds_grid_set", set);
        for (int k = 0; k < 12; ++k)
            ASSERT_EQ(Call("ds_grid_get", {g, V(k % 4), V(k / 4)}).num(), k == c.cell ? 5 : -1) << name << " cell " << k;
        V read = Call("ds_grid_get", c.at);
        if (c.cell >= 0) EXPECT_EQ(read.num(), 5) << name;
        else EXPECT_TRUE(read.isUndef()) << name;
        std::vector<std::string> lines, errors;
        if (c.bounds) {
            lines.push_back(std::string("Grid 0, index out of bounds writing ") + c.bounds + " - size is [4,3]\n");
            lines.push_back(std::string("Grid 0, index out of bounds reading ") + c.bounds + " - size is [4,3]\n");
        }
        if (c.error) errors = {c.error, c.error};
        EXPECT_EQ(Capture::Lines(), lines) << name;
        EXPECT_EQ(Capture::Errors(), errors) << name;
        EXPECT_EQ((int)vmErrors.size(), 2 * c.vmErrors) << name;
    }
    VM_SetErrorReporter(oldReporter);
}

TEST_F(Grid, BlocksComeFromSlabsThatAreGivenBack) {
    const int64_t slabs = CDS_Grid::LiveSlabBytes(), blocks = CDS_Grid::LiveBlockCount();
    {
        CDS_Grid numbers(1024, 512), cells(512, 64), snap(1, 1);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x) numbers.SetCell(x, y, V(256 + x + y).p());
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 512; ++x) cells.SetCell(x, y, (x + y) % 3 ? V(x).p() : V("t").p());
        snap.Copy(&numbers);
        for (int y = 0; y < 512; y += 3) numbers.SetCell(y, y, V(-1).p());
        for (int b = 0; b < numbers.BlockCount(); ++b) {
            const DsGridBlock* block = numbers.Block(b);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << b;
            ASSERT_TRUE(block->Numbers()) << b;
        }
        for (int b = 0; b < cells.BlockCount(); ++b) ASSERT_FALSE(cells.Block(b)->Numbers()) << b;
        // The copy's blocks were made one after another (sealed as the copy was made: the numbers fit two bytes),
        // each right after the one before within a slab.
        int together = 0;
        for (int b = 1; b < snap.BlockCount(); ++b) {
            ASSERT_EQ(snap.Block(b)->Kind(), DS_BLOCK_U16) << b;
            together += reinterpret_cast<uintptr_t>(snap.Block(b)) ==
                        reinterpret_cast<uintptr_t>(snap.Block(b - 1)) + sizeof(uint16_t) * DS_GRID_BLOCK;
        }
        EXPECT_GT(together, snap.BlockCount() * 9 / 10);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x) ASSERT_EQ(N(snap, x, y), 256 + x + y) << x << "," << y;
        EXPECT_EQ(N(numbers, 9, 9), -1);
        EXPECT_EQ(T(cells, 0, 0), "t");
        EXPECT_EQ(N(cells, 1, 0), 1);
        EXPECT_GE(CDS_Grid::LiveSlabBytes() - slabs, (int64_t)(1024 * 512 * sizeof(uint16_t)));
    }
    EXPECT_EQ(CDS_Grid::LiveBlockCount(), blocks);
    // One slab with free slots is kept of each kind used: doubles, two-byte numbers and full cells.
    EXPECT_LE(CDS_Grid::LiveSlabBytes(), slabs + 3 * (int64_t)DS_GRID_SLAB_BYTES);
}

// The slabs are cut from runs on pages of their own that start on a large-page boundary, which the system may back
// with large pages: writing an image-sized grid costs a few page faults instead of one per 4 KB. The runs go back
// to the system as their slabs do (one run with slabs to spare is kept).
TEST_F(Grid, SlabsAreCutFromRunsOnLargePages) {
    constexpr uintptr_t kRun = uintptr_t{2} << 20;
    const uint64_t before = Platform_Memory::LargeBlockBytesInUse();
    {
        CDS_Grid numbers(1024, 1024);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x) numbers.SetCell(x, y, V(x ^ y).p());
        std::set<uintptr_t> runs;
        for (int b = 0; b < numbers.BlockCount(); ++b)
            runs.insert(reinterpret_cast<uintptr_t>(numbers.Block(b)) & ~(kRun - 1));
        // 8 MB of numbers: four runs and a little.
        EXPECT_LE(runs.size(), 6u);
        EXPECT_GE(Platform_Memory::LargeBlockBytesInUse(), 4 * kRun);
        for (uintptr_t run : runs) {
            int eligible = LargePagesEligible(reinterpret_cast<const void*>(run));
            if (eligible >= 0) EXPECT_EQ(eligible, 1) << std::hex << run;
        }
        EXPECT_EQ(N(numbers, 1023, 1023), 0);
        EXPECT_EQ(N(numbers, 5, 1000), 5 ^ 1000);
    }
    EXPECT_LE(Platform_Memory::LargeBlockBytesInUse(), before + kRun);
}

TEST_F(Grid, ACopyOntoAGridOfAsManyBlocksTakesTheSourceWhole) {
    V s("kept");
    CDS_Grid a(300, 2), b(2, 300);
    b.SetCell(1, 299, s.p());
    b.SetCell(0, 0, V(9).p());
    a.SetCell(5, 1, s.p());
    a.SetCell(299, 0, V(7).p());
    a.SetCell(1, 0, V(2).p());
    EXPECT_EQ(s.v.str->m_refCount, 3);
    b.Copy(&a);
    EXPECT_EQ(b.Width(), 300);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(s.v.str->m_refCount, 2); // b's own text went with its block; a's block is shared
    EXPECT_EQ(T(b, 5, 1), "kept");
    EXPECT_EQ(N(b, 299, 0), 7);
    EXPECT_EQ(N(b, 0, 0), 0);
    int64_t blocks = CDS_Grid::LiveBlockCount();
    a.SetCell(0, 0, V(1).p()); // a splits the first block off
    EXPECT_EQ(CDS_Grid::LiveBlockCount(), blocks + 1);
    b.Copy(&a); // and b takes it, letting go of the old one, which only it still held
    EXPECT_EQ(CDS_Grid::LiveBlockCount(), blocks);
    EXPECT_EQ(N(b, 0, 0), 1);
    EXPECT_EQ(N(b, 1, 0), 2);
    EXPECT_EQ(T(b, 5, 1), "kept");
    a.Free();
    EXPECT_EQ(T(b, 5, 1), "kept");
    b.Free();
    EXPECT_EQ(s.v.str->m_refCount, 1);
}

TEST_F(Grid, BuiltinAccessorsAndTheirBounds) {
    V g = Call("ds_grid_create", {V(4), V(3)});
    EXPECT_EQ(Call("ds_grid_width", {g}).num(), 4);
    EXPECT_EQ(Call("ds_grid_get", {g, V(3), V(2)}).num(), 0);
    EXPECT_TRUE(Call("ds_grid_get", {g, V(4), V(0)}).isUndef());
    Call("ds_grid_set", {g, V(0), V(3), V(1)});
    ASSERT_EQ(Capture::Lines().size(), 2u);
    EXPECT_EQ(Capture::Lines()[0], "Grid 0, index out of bounds reading [4,0] - size is [4,3]\n");
    EXPECT_EQ(Capture::Lines()[1], "Grid 0, index out of bounds writing [0,3] - size is [4,3]\n");
    Call("ds_grid_set", {g, V(1), V(1), V(2)});
    EXPECT_EQ(Call("ds_grid_set_post", {g, V(1), V(1), V(5)}).num(), 2);
    EXPECT_EQ(Call("ds_grid_set_pre", {g, V(1), V(1), V(6)}).num(), 6);

    Capture::Lines().clear();
    // Out of bounds a read gives the first cell; references taken one after another are all held at once, each
    // with the value of its own cell (none overwrites another).
    Call("ds_grid_set", {g, V(0), V(0), V("first")});
    Call("ds_grid_set", {g, V(3), V(2), V(7)});
    const QNValue* c = ds_grid_get_direct((int)g.num(), -1, 0);
    ASSERT_TRUE(c);
    const QNValue* last = ds_grid_get_direct((int)g.num(), 3, 2);
    const QNValue* inner = ds_grid_get_direct((int)g.num(), 1, 1);
    ASSERT_TRUE(last && inner);
    EXPECT_STREQ(QNValue_GetCString(c), "first");
    EXPECT_EQ(last->val, 7);
    EXPECT_EQ(inner->val, 6);
    ds_grid_set_direct((int)g.num(), 0, -1, V(9).v);
    EXPECT_EQ(Capture::Lines().size(), 2u);
    EXPECT_EQ(Capture::Lines()[0], "Grid 0, index out of bounds reading [-1,0] - size is [4,3]\n");
    EXPECT_EQ(ds_grid_get_direct(99, 0, 0), nullptr);
    ds_grid_set_direct((int)g.num(), 2, 1, V(3).v);
    EXPECT_EQ(ds_grid_get_direct((int)g.num(), 2, 1)->val, 3);

    Function_Data_Structures_SetChecks(false);
    EXPECT_EQ(Call("ds_grid_get", {g, V(1), V(1)}).num(), 6);
    // Without the checks a bad grid or cell is silent, and still touches nothing outside a grid.
    Capture::Lines().clear();
    Capture::Errors().clear();
    EXPECT_EQ(ds_grid_get_direct(99, 0, 0), nullptr);
    EXPECT_EQ(ds_grid_get_direct(-1, 0, 0), nullptr);
    EXPECT_EQ(ds_grid_get_direct((int)g.num(), 4, 0), nullptr);
    ds_grid_set_direct(99, 0, 0, V(1).v);
    ds_grid_set_direct((int)g.num(), 0, -1, V(1).v);
    EXPECT_EQ(ds_grid_get_direct((int)g.num(), 2, 1)->val, 3);
    EXPECT_TRUE(Capture::Lines().empty());
    EXPECT_TRUE(Capture::Errors().empty());
    Capture::Lines().clear();
    Call("ds_grid_set_pre", {g, V(9), V(9), V(1)});
    EXPECT_EQ(Capture::Lines().size(), 1u);
    // A NaN coordinate names no cell in release mode either: nothing read, nothing stored.
    EXPECT_TRUE(Call("ds_grid_get", {g, V(NAN), V(0)}).isUndef());
    Call("ds_grid_set", {g, V(0), V(NAN), V(42)});
    EXPECT_EQ(Call("ds_grid_get", {g, V(0), V(0)}).str(), "first");
    Function_Data_Structures_SetChecks(true);
    Call("ds_grid_get", {g, V(9), V(9)});
    EXPECT_EQ(Capture::Lines().size(), 2u);

    Capture::Errors().clear();
    EXPECT_EQ(Call("ds_grid_width", {V(99)}).num(), 0);
    Call("ds_grid_resize", {V(99), V(0), V(5)});
    EXPECT_EQ(Capture::Errors(), (std::vector<std::string>{"Data structure with index does not exist.",
                                                           "Data structure with index does not exist."}));
    Call("ds_grid_resize", {g, V(0), V(5)});
    EXPECT_EQ(Capture::Errors().back(), "Error: Can not resize a grid with a dimension of <=0\n");
}

} // namespace
