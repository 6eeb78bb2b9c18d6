// Grid speed and memory as the editor uses them: per-pixel direct access, whole-grid copies and the undo history.
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Data_Structures.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Times direct cell access, repeated whole-grid copies and a 200-step undo history on image-sized
// grids. Each benchmark calls Ds_DestroyAll before building its grids and again once done, so the
// global grid table and the live byte counts carry nothing over. MakeImageGrid supplies the filled
// grids, and the memory helpers turn the grid class's running totals and the process peak into
// megabytes.
constexpr int kSide = 1024;

// The peak belongs to the whole process and never falls, so it includes whatever earlier
// benchmarks reached.
double PeakRssMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_maxrss / 1024.0; // kilobytes on Linux
}

// Bytes of grid cell blocks alive now, plus the block tables of the given grids.
double GridBytesMB(int64_t tableEntries) {
    return ((double)CDS_Grid::LiveBlockBytes() + (double)CDS_Grid::LiveDirectoryBytes() +
            (double)tableEntries * sizeof(void*)) /
           (1024.0 * 1024.0);
}

int MakeImageGrid(double seed) {
    int id = DsGrid_Create(kSide, kSide);
    QNValue v{};
    v.kind = VALUE_REAL;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            v.val = seed + x * 3 + y * 7;
            ds_grid_set_direct(id, x, y, v);
        }
    return id;
}

void BM_GridGetSetDirect(benchmark::State& state) {
    Ds_DestroyAll();
    int id = MakeImageGrid(1);
    QNValue v{};
    v.kind = VALUE_REAL;
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const QNValue* c = ds_grid_get_direct(id, x, y);
                v.val = c->val + 1;
                ds_grid_set_direct(id, x, y, v);
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    Ds_DestroyAll();
}
BENCHMARK(BM_GridGetSetDirect)->Unit(benchmark::kMillisecond);

void BM_GridCopy1024(benchmark::State& state) {
    Ds_DestroyAll();
    int src = MakeImageGrid(2);
    int dst = DsGrid_Create(1, 1);
    // Both pointers are taken after the last create, and the loop creates or destroys no grid
    // while they are held.
    CDS_Grid* s = g_DsGrids.slots[src];
    CDS_Grid* d = g_DsGrids.slots[dst];
    for (auto _ : state) {
        d->Copy(s);
        benchmark::DoNotOptimize(d);
    }
    Ds_DestroyAll();
}
BENCHMARK(BM_GridCopy1024)->Unit(benchmark::kMicrosecond);

// 200 undo states: copy both live grids (the copies are kept), then paint 50 pixels of the live pair.
void BM_UndoHistory200(benchmark::State& state) {
    double historyMB = 0, peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Ds_DestroyAll();
        int colour = MakeImageGrid(3), alpha = MakeImageGrid(4);
        // Two live grids are counted here, so the subtraction below leaves only what the history
        // added.
        double baseMB = GridBytesMB(2LL * (kSide * kSide / (DS_GRID_BLOCK * DS_GRID_DIRECTORY)));
        uint32_t rng = 99;
        state.ResumeTiming();
        std::vector<int> history;
        QNValue v{};
        v.kind = VALUE_REAL;
        for (int round = 0; round < 200; ++round) {
            int c = DsGrid_Create(1, 1), a = DsGrid_Create(1, 1);
            g_DsGrids.slots[c]->Copy(g_DsGrids.slots[colour]);
            g_DsGrids.slots[a]->Copy(g_DsGrids.slots[alpha]);
            history.push_back(c);
            history.push_back(a);
            for (int k = 0; k < 50; ++k) {
                // Unsigned arithmetic wraps, and the shift leaves 24 bits, so the cast cannot go
                // negative and the remainder stays within 0 to 1023. From seed 99 the first state
                // is 1178692198, giving x = 362. The fixed seed repeats the same pixels in every
                // iteration.
                rng = rng * 1664525u + 1013904223u;
                int x = (int)(rng >> 8) % kSide;
                rng = rng * 1664525u + 1013904223u;
                int y = (int)(rng >> 8) % kSide;
                v.val = round * 50 + k;
                ds_grid_set_direct(colour, x, y, v);
                v.val = 1;
                ds_grid_set_direct(alpha, x, y, v);
            }
        }
        state.PauseTiming();
        // Must run before Ds_DestroyAll drops the copies: 400 history grids plus the live pair
        // make 402 tables.
        historyMB = GridBytesMB((int64_t)(history.size() + 2) * (kSide * kSide / (DS_GRID_BLOCK * DS_GRID_DIRECTORY))) - baseMB;
        peakMB = PeakRssMB();
        Ds_DestroyAll();
        state.ResumeTiming();
    }
    // Assigned rather than summed, so the last iteration's figures are reported.
    state.counters["history_MB"] = historyMB;
    state.counters["peak_rss_MB"] = peakMB;
}
BENCHMARK(BM_UndoHistory200)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
