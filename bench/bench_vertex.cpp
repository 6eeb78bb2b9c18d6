// Vertex buffers: vertex_submit of 100,000 vertices (small coloured triangles over a 1024 x 768 target), as built
// and frozen, through the builtin call path compiled code uses.
#include "Bench_Device.h"
#include "Graphics/Buffer_Vertex.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_VertexFormat.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

// Looks the builtin up by name on each call, so that lookup and the wrapping of the arguments are
// part of what is timed in Submit. An unknown name aborts; a result that is not a real reads as 0.
double Call(const char* name, std::vector<double> args = {}) {
    int id = -1;
    if (!Code_Function_Find(name, &id)) std::abort();
    std::vector<QNValue> cells;
    for (double a : args) cells.push_back(QNValue_MakeReal(a));
    // The pointers are taken only once cells is full, since a growing vector moves its elements
    // and would leave earlier pointers dangling.
    std::vector<QNValue*> ptrs;
    for (auto& c : cells) ptrs.push_back(&c);
    QNValue r = QNValue_MakeUndefined();
    VM_CallBuiltin(nullptr, nullptr, &r, (int)ptrs.size(), id, ptrs.data());
    double d = (r.kind & KIND_MASK) == VALUE_REAL ? r.val : 0;
    QNValue_Free(&r);
    return d;
}

struct Engine {
    BenchDevice device{1024, 768};
    int surface = -1;
    Engine() {
        // An Engine is built for every run of a benchmark function, but the builtins are
        // registered once per process.
        static bool registered = false;
        if (!registered) {
            GR_VertexFormat_RegisterBuiltins();
            GR_VertexBuffer_RegisterBuiltins();
            registered = true;
        }
        surface = GR_Surface_Create(1024, 768, -1);
        GR_Surface_SetTarget(0, surface);
        GR_Draw_ClearAlpha(0x202020, 1.0f);
    }
    // Each run builds its own buffer and format, so they are deleted here. The device member is
    // destroyed after this body and is still there for these calls.
    ~Engine() {
        GR_VertexBuffer_DeleteAll();
        GR_VertexFormat_DeleteAll();
        GR_Surface_ResetTarget();
    }
};

constexpr int kVertices = 100000;

// A triangle list of kVertices vertices: small triangles spread over the target.
int BuildBuffer() {
    // The format fixes the order of the elements: position, then colour. The loop below writes
    // each vertex in that same order.
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    double fmt = Call("vertex_format_end");
    int vb = (int)Call("vertex_create_buffer");
    Call("vertex_begin", {(double)vb, fmt});
    // 100000 / 3 + 1 = 33334 triangles, or 100002 vertices, just enough to cover kVertices.
    for (int t = 0; t < kVertices / 3 + 1; t++) {
        // x stays below 1016 and y below 760; with corners reaching 6 further, every triangle lies
        // inside the 1024 x 768 target.
        double x = (t * 37) % 1016, y = (t * 53 / 7) % 760;
        const double corner[3][2] = {{0, 0}, {6, 1}, {2, 6}};
        for (auto& c : corner) {
            Call("vertex_position", {(double)vb, x + c[0], y + c[1]});
            // The unsigned product wraps and its low 24 bits give the colour, so neighbouring
            // triangles differ: t = 1 gives 0x3779B1.
            Call("vertex_colour", {(double)vb, (double)((t * 2654435761u) & 0xFFFFFF), 1});
        }
    }
    Call("vertex_end", {(double)vb});
    return vb;
}

void Submit(benchmark::State& state, bool frozen) {
    Engine e;
    int vb = BuildBuffer();
    // Freezing comes after vertex_end and before the loop, so its cost is not in the measured
    // time.
    if (frozen) Call("vertex_freeze", {(double)vb});
    // The builder wrote whole triangles: submit exactly kVertices of them (the last partial one dropped).
    GR_VertexBuffer_Get(vb)->vertexCount = kVertices;
    for (auto _ : state) {
        Call("vertex_submit", {(double)vb, 4, -1});
        GraphicsFlush();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

} // namespace

static void BM_VertexSubmit(benchmark::State& state) { Submit(state, false); }
BENCHMARK(BM_VertexSubmit)->Unit(benchmark::kMillisecond);
static void BM_VertexSubmitFrozen(benchmark::State& state) { Submit(state, true); }
BENCHMARK(BM_VertexSubmitFrozen)->Unit(benchmark::kMillisecond);
