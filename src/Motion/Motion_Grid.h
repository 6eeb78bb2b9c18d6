// Motion-planning grids: a room area cut into cells that are free or forbidden, and breadth-first routes through
// the free cells written into paths. Grids live in a table of their own; ids of destroyed grids are reused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CPath;
struct QNValue;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t across, int32_t down, int32_t cellWidth, int32_t cellHeight);
    void ClearAll();
    void ClearCell(int32_t column, int32_t row) { SetCell(column, row, 0); }
    void AddCell(int32_t column, int32_t row) { SetCell(column, row, -1); }
    // -1 outside the grid.
    int32_t GetCell(int32_t column, int32_t row) const;
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { CoverRectangle(x1, y1, x2, y2, 0); }
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { CoverRectangle(x1, y1, x2, y2, -1); }
    void AddInstance(CInstance* inst, bool precise);
    // A route from the start to the goal through free cells (diagonal steps never past a forbidden corner); the
    // path is left unchanged when there is none.
    bool Path(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal);
    void Draw() const;
    int32_t Across() const { return m_across; }
    int32_t Down() const { return m_down; }

private:
    int32_t m_left, m_top, m_cellWidth, m_cellHeight, m_across, m_down;
    std::vector<int32_t> m_cells; // column by column: cell (c, r) is c * down + r

    bool Inside(int64_t c, int64_t r) const { return c >= 0 && c < m_across && r >= 0 && r < m_down; }
    int32_t& At(int32_t c, int32_t r) { return m_cells[(size_t)c * (size_t)m_down + (size_t)r]; }
    void SetCell(int32_t c, int32_t r, int32_t v) {
        if (Inside(c, r)) At(c, r) = v;
    }
    int64_t Column(int64_t x) const { return (x - m_left) / m_cellWidth; }
    int64_t Row(int64_t y) const { return (y - m_top) / m_cellHeight; }
    void CoverCells(int64_t c1, int64_t r1, int64_t c2, int64_t r2, int32_t value);
    void CoverRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
};

// Cells a grid may have at most.
constexpr int64_t kMotionGridMaxCells = 1 << 24;

// A new grid; -1 (with a runtime error) when a size is not positive or the grid would be too large.
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t across, int32_t down, int32_t cellWidth,
                          int32_t cellHeight);
CGrid* MotionGrid_Get(int32_t id);
void MotionGrid_Destroy(int32_t id);
void MotionGrid_FreeAll();
// Copies the cells into a ds_grid of the same size.
void MotionGrid_ToDsGrid(int32_t id, int32_t dsGrid);
// One mp_grid builtin by its name without the "mp_grid_" prefix, with its arguments.
void MotionGrid_Builtin(const char* operation, CInstance* self, int argc, QNValue* args, QNValue* result);
