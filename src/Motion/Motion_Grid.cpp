// Motion-planning grids and their breadth-first routes.
#include "Motion/Motion_Grid.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Support/Support_Data_Structures.h"
#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// The index is the grid's id. A null slot belongs to a destroyed grid and is filled again by a
// later create.
std::vector<std::unique_ptr<CGrid>> g_grids;
// The breadth-first queue, shared by every search; its storage is kept between searches.
std::vector<int32_t> g_queue;
} // namespace

// All cells start at 0, which means free; -1 means forbidden. Positive numbers appear only while
// Path is searching.
CGrid::CGrid(int32_t left, int32_t top, int32_t across, int32_t down, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_across(across), m_down(down),
      m_cells((size_t)across * (size_t)down, 0) {}

void CGrid::ClearAll() { std::fill(m_cells.begin(), m_cells.end(), 0); }

int32_t CGrid::GetCell(int32_t column, int32_t row) const {
    return Inside(column, row) ? m_cells[(size_t)column * (size_t)m_down + (size_t)row] : -1;
}

// Clips the range to the grid while still in 64 bits, so the narrowing casts below cannot
// overflow. A range that lies wholly beyond an edge after clipping has its first index above its
// last, and the loops do nothing.
void CGrid::CoverCells(int64_t c1, int64_t r1, int64_t c2, int64_t r2, int32_t value) {
    c1 = std::max<int64_t>(c1, 0);
    r1 = std::max<int64_t>(r1, 0);
    c2 = std::min<int64_t>(c2, m_across - 1);
    r2 = std::min<int64_t>(r2, m_down - 1);
    for (int64_t c = c1; c <= c2; ++c)
        for (int64_t r = r1; r <= r2; ++r) At((int32_t)c, (int32_t)r) = value;
}

void CGrid::CoverRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    CoverCells(Column(std::min(x1, x2)), Row(std::min(y1, y2)), Column(std::max(x1, x2)), Row(std::max(y1, y2)), value);
}

// Forbids the cells under the instance's bounding box, which is brought up to date first. In
// precise mode the box only picks the candidates, and each cell is then tested against the
// instance itself.
void CGrid::AddInstance(CInstance* inst, bool precise) {
    if (inst->bboxDirty) inst->Compute_BoundingBox(true);
    int64_t c1 = std::max<int64_t>(Column(inst->bbox[0]), 0), r1 = std::max<int64_t>(Row(inst->bbox[1]), 0);
    int64_t c2 = std::min<int64_t>(Column(inst->bbox[2]), m_across - 1), r2 = std::min<int64_t>(Row(inst->bbox[3]), m_down - 1);
    if (!precise) return CoverCells(c1, r1, c2, r2, -1);
    for (int64_t c = c1; c <= c2; ++c)
        for (int64_t r = r1; r <= r2; ++r) {
            int32_t& cell = At((int32_t)c, (int32_t)r);
            // A cell that is already forbidden needs no collision test.
            if (cell == -1) continue;
            // The corners are the first and last pixel of the cell: with left 0 and width 16,
            // column 2 spans 32 to 47.
            float x1 = (float)(m_left + c * m_cellWidth), y1 = (float)(m_top + r * m_cellHeight);
            float x2 = (float)(m_left + (c + 1) * m_cellWidth - 1), y2 = (float)(m_top + (r + 1) * m_cellHeight - 1);
            if (inst->CollisionRectangle(x1, y1, x2, y2, true)) cell = -1;
        }
}

// Numbers the free cells outwards from the start, then walks the numbers back from the goal. The
// marks are written into the grid's own cells, so everything after the first mark must run on to
// the clean-up at the end; the early returns all come before it.
bool CGrid::Path(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal) {
    if (!path) return false;
    g_queue.clear();
    // Tests pixels instead of cells because Column and Row truncate towards zero: with left 0 and
    // width 16, x = -5 would give column 0.
    auto inGrid = [&](int64_t x, int64_t y) {
        return x >= m_left && x < m_left + (int64_t)m_cellWidth * m_across && y >= m_top &&
               y < m_top + (int64_t)m_cellHeight * m_down;
    };
    if (!inGrid(xstart, ystart) || !inGrid(xgoal, ygoal)) return false;
    const int32_t sc = (int32_t)Column(xstart), sr = (int32_t)Row(ystart);
    const int32_t gc = (int32_t)Column(xgoal), gr = (int32_t)Row(ygoal);
    if (At(sc, sr) < 0 || At(gc, gr) < 0) return false;
    const int32_t down = m_down;
    // The start counts as 1, not 0, since 0 marks a free cell that has not been reached yet.
    At(sc, sr) = 1;
    // A queue entry packs the cell as column * down + row: with 10 rows, cell (3, 4) is 34,
    // unpacked by division and remainder.
    g_queue.push_back(sc * down + sr);
    bool found = false;
    auto open = [&](int32_t c, int32_t r) { return Inside(c, r) && At(c, r) == 0; };
    // Walks by index because reach appends to the queue during the loop, which may move its
    // storage. Cells leave the queue in order of their number, and the search stops as soon as the
    // goal does.
    for (size_t head = 0; head < g_queue.size(); ++head) {
        int32_t c = g_queue[head] / down, r = g_queue[head] % down;
        if (c == gc && r == gr) {
            found = true;
            break;
        }
        int32_t w = At(c, r) + 1;
        // All eight neighbours are tested before any is marked. Marking west or south first would
        // make them look closed to the diagonal conditions below.
        bool west = open(c - 1, r), east = open(c + 1, r), north = open(c, r - 1), south = open(c, r + 1);
        bool sw = open(c - 1, r + 1), nw = open(c - 1, r - 1), se = open(c + 1, r + 1), ne = open(c + 1, r - 1);
        auto reach = [&](int32_t nc, int32_t nr) {
            At(nc, nr) = w;
            g_queue.push_back(nc * down + nr);
        };
        if (west) reach(c - 1, r);
        if (east) reach(c + 1, r);
        if (north) reach(c, r - 1);
        if (south) reach(c, r + 1);
        if (diagonal) {
            // A diagonal step needs both cells beside it open as well, so a route does not cut a
            // corner.
            if (sw && south && west) reach(c - 1, r + 1);
            if (nw && north && west) reach(c - 1, r - 1);
            if (se && south && east) reach(c + 1, r + 1);
            if (ne && north && east) reach(c + 1, r - 1);
        }
    }
    if (found) {
        // The route is collected from goal to start and reversed before loading. Its ends are the
        // exact points asked for, not cell centres; when both lie in one cell the walk is skipped
        // and the route is just those two points.
        std::vector<PathControlPoint> route;
        route.push_back({(float)xgoal, (float)ygoal, 100});
        int32_t c = gc, r = gr;
        // The four straight steps come first, so they are preferred over a diagonal with the same
        // number, and a search without diagonals simply stops after them.
        static const int32_t steps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        while (c != sc || r != sr) {
            int32_t v = At(c, r);
            bool moved = false;
            for (int k = 0; k < (diagonal ? 8 : 4) && !moved; ++k) {
                int32_t nc = c + steps[k][0], nr = r + steps[k][1];
                // Each step back goes to a cell numbered one lower, such as 4, 3, 2, 1, which ends
                // at the start.
                if (!Inside(nc, nr) || At(nc, nr) != v - 1) continue;
                // A diagonal step back passes no forbidden corner, as the search's steps do not.
                if (k >= 4 && (At(nc, r) < 0 || At(c, nr) < 0)) continue;
                c = nc;
                r = nr;
                moved = true;
            }
            if (!moved) break; // cannot happen: every reached cell has a neighbour one step nearer the start
            // The start cell's centre is left out because the start point itself follows. Centres
            // use integer halves: left 0, width 15 and column 2 give 30 + 7 = 37.
            if (c != sc || r != sr)
                route.push_back({(float)((double)m_left + (double)c * m_cellWidth + m_cellWidth / 2),
                                 (float)((double)m_top + (double)r * m_cellHeight + m_cellHeight / 2), 100});
        }
        route.push_back({(float)xstart, (float)ystart, 100});
        std::reverse(route.begin(), route.end());
        path->Load(0, false, path->GetPrecision(), route);
    }
    // Takes the search marks off and keeps the forbidden cells. Marks left behind would count as
    // closed in the next search and show up in GetCell.
    for (int32_t& cell : m_cells)
        if (cell > 0) cell = 0;
    return found;
}

void CGrid::Draw() const {
    for (int32_t c = 0; c < m_across; ++c)
        for (int32_t r = 0; r < m_down; ++r) {
            int colour = m_cells[(size_t)c * (size_t)m_down + (size_t)r] < 0 ? 0x0000FF : 0x008000;
            // Computed in double so that a large column or row times the cell size cannot overflow
            // 32 bits.
            float x1 = (float)((double)m_left + (double)c * m_cellWidth), y1 = (float)((double)m_top + (double)r * m_cellHeight);
            GR_Draw_RectangleColour(x1, y1, (float)(x1 + m_cellWidth), (float)(y1 + m_cellHeight), colour, colour,
                                    colour, colour, false);
        }
}

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t across, int32_t down, int32_t cellWidth,
                          int32_t cellHeight) {
    // Negative counts are refused before the product is looked at, and the product is taken in 64
    // bits: 65536 by 65536 would wrap to 0 in 32 bits. A count of 0 is accepted and gives a grid
    // without cells.
    if (cellWidth <= 0 || cellHeight <= 0 || across < 0 || down < 0 || (int64_t)across * down > kMotionGridMaxCells) {
        Error_Report("mp_grid_create: the cell size must be positive and the grid at most 16777216 cells", false);
        return -1;
    }
    auto grid = std::make_unique<CGrid>(left, top, across, down, cellWidth, cellHeight);
    // Takes the lowest empty slot before growing the table, so an id kept after its grid was
    // destroyed may later name another grid.
    for (size_t i = 0; i < g_grids.size(); ++i)
        if (!g_grids[i]) {
            g_grids[i] = std::move(grid);
            return (int32_t)i;
        }
    g_grids.push_back(std::move(grid));
    return (int32_t)g_grids.size() - 1;
}

CGrid* MotionGrid_Get(int32_t id) { return id >= 0 && (size_t)id < g_grids.size() ? g_grids[(size_t)id].get() : nullptr; }

void MotionGrid_Destroy(int32_t id) {
    // Only the slot is emptied; erasing it would shift the ids of the grids behind it.
    if (MotionGrid_Get(id)) g_grids[(size_t)id].reset();
}

void MotionGrid_FreeAll() {
    // Swapping with a temporary also releases the storage, which clear would keep.
    std::vector<std::unique_ptr<CGrid>>().swap(g_grids);
    std::vector<int32_t>().swap(g_queue);
}

void MotionGrid_ToDsGrid(int32_t id, int32_t dsGrid) {
    CGrid* g = MotionGrid_Get(id);
    CDS_Grid* d = g_DsGrids.Get(dsGrid);
    if (!g || !d) return Error_Report("Invalid source or destination grid", false);
    // The sizes must match exactly; nothing is copied otherwise.
    if (d->Width() != g->Across() || d->Height() != g->Down())
        return Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
    for (int32_t r = 0; r < g->Down(); ++r)
        for (int32_t c = 0; c < g->Across(); ++c) {
            QNValue v = QNValue_MakeReal(g->GetCell(c, r));
            d->SetCell(c, r, &v);
        }
}

// Missing arguments read as 0. The operations create and to_ds_grid come before the grid lookup,
// as the first has no grid id and the second reports a bad id itself. For an unknown grid,
// get_cell gives -1 and path gives 0, while the remaining operations do nothing.
void MotionGrid_Builtin(const char* op, CInstance* self, int argc, QNValue* a, QNValue* result) {
    auto I = [&](int i) { return i < argc ? QNGetInt32(a, i) : 0; };
    auto set = [&](double v) { QNValue_SetReal(result, v); };
    if (std::strcmp(op, "create") == 0) return set(MotionGrid_Create(I(0), I(1), I(2), I(3), I(4), I(5)));
    if (std::strcmp(op, "to_ds_grid") == 0) return MotionGrid_ToDsGrid(I(0), I(1));
    CGrid* g = MotionGrid_Get(I(0));
    if (std::strcmp(op, "get_cell") == 0) return set(g ? g->GetCell(I(1), I(2)) : -1);
    if (std::strcmp(op, "path") == 0) {
        bool found = g && g->Path(Path_Get(I(1)), I(2), I(3), I(4), I(5), argc > 6 && QNGetBool(a, 6));
        return set(found ? 1 : 0);
    }
    if (!g) return;
    // After this call g dangles, so nothing behind the chain may use it.
    if (std::strcmp(op, "destroy") == 0) MotionGrid_Destroy(I(0));
    else if (std::strcmp(op, "clear_all") == 0) g->ClearAll();
    else if (std::strcmp(op, "clear_cell") == 0) g->ClearCell(I(1), I(2));
    else if (std::strcmp(op, "add_cell") == 0) g->AddCell(I(1), I(2));
    else if (std::strcmp(op, "clear_rectangle") == 0) g->ClearRectangle(I(1), I(2), I(3), I(4));
    else if (std::strcmp(op, "add_rectangle") == 0) g->AddRectangle(I(1), I(2), I(3), I(4));
    else if (std::strcmp(op, "draw") == 0) g->Draw();
    else if (std::strcmp(op, "add_instances") == 0) {
        bool precise = argc > 2 && QNGetBool(a, 2);
        TargetIterator it;
        TargetIterator_Init(&it, I(1), self, nullptr, false);
        // Instances that are deactivated or waiting for deletion forbid no cells.
        for (CInstance* i; (i = TargetIterator_Current(&it)); TargetIterator_Next(&it))
            if (!i->markedForDeletion && !i->deactivated) g->AddInstance(i, precise);
    }
}
