// The editor's own compiled scripts on a 1024 x 1024 image, headless: the render cache made again from the grids
// (beside a plain 4 MB copy, its floor), one editor frame at zoom 8 with the 3 x 3 tiling preview during a pencil
// stroke, a flood fill and a colour replace of the whole image, and the memory of 200 strokes kept in the
// 200-state history.
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Function/Function_Graphics.h"
#include "Graphics_API/Graphics_API.h"
#include "IO/IO_Main.h"
#include "Object/Object_Main.h"
#include "Runner/Runner_Load.h"
#include "Runner/Runner_Main.h"
#include "Script/Script_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link);

namespace {
// The editor's game loaded once, with a headless device, a 1024 x 768 GUI target and the editor instance (with
// the pixel-grid check box off and the tile-line check box on, as the interface starts).
struct Editor {
    CompiledGameLink link{};
    CInstance* self = nullptr;
    std::vector<CInstance*> boxes;
    int gui = -1;

    Editor() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        Support_InitThreadMarker();
        GR_D3D_Init(nullptr, 1024, 768, 0);
        Start_Frame();
        GR_Draw_Init();
        IO_Init();
        Runner_SetTextureMaker(Sprite_MakeDataTexture);
        Builtins_RegisterAll();
        InitBuiltinVariables();
        IO_RegisterVariables();
        // Any error of the measured scripts ends the run: a figure taken past one would mean nothing.
        VM_SetErrorReporter([](const char* text) {
            std::fprintf(stderr, "bench_editor: %s\n", text);
            std::exit(1);
        });
        CompiledGame_FillLink(&link);
        Runner_UseLink(&link);
        if (!Runner_LoadFromMemory(link.data, link.dataSize) || !PrepareLoadedGame()) {
            std::fprintf(stderr, "bench_editor: the editor's game did not load: %s\n", Runner_LoadError().c_str());
            std::exit(1);
        }
        self = new CInstance(0, 0, 100000, -1, false);
        CheckBox("checkbox_pixel_grid", 0);
        CheckBox("checkbox_grid_lines", 1);
        gui = GR_Surface_Create(1024, 768, -1);
        // The image model as the editor starts it (the interface is not built: nothing measured here uses it),
        // in the workspace of the editor's layout in a 1024 x 768 window.
        SetText("__T_VERSION", "1.0.30");
        SetText("__T_FILENAME", "");
        Set("__T_MODIFIED", 0);
        Set("__T_WORKSPACE_X", 159);
        Set("__T_WORKSPACE_Y", 23);
        Set("__T_WORKSPACE_WIDTH", 1024 - 159);
        Set("__T_WORKSPACE_HEIGHT", 768 - 23 - 26);
        Set("__T_IMAGE_ZOOM", 8);
        Set("__T_IMAGE_X_REPEAT", 1);
        Set("__T_IMAGE_Y_REPEAT", 1);
        Set("__T_IMAGE_GRID_LIST", Builtin("ds_list_create"));
        Set("__T_IMAGE_GRID_ALPHA_LIST", Builtin("ds_list_create"));
        Set("__T_IMAGE_GRID_IND", 0);
        Set("__T_IMAGE_GRID_TEMP", -1);
        Set("__T_IMAGE_GRID_ALPHA_TEMP", -1);
        Set("__T_IMAGE_GRID", Builtin("ds_grid_create", {16, 16}));
        Set("__T_IMAGE_GRID_ALPHA", Builtin("ds_grid_create", {16, 16}));
        Builtin("ds_list_add", {Get("__T_IMAGE_GRID_LIST"), Get("__T_IMAGE_GRID")});
        Builtin("ds_list_add", {Get("__T_IMAGE_GRID_ALPHA_LIST"), Get("__T_IMAGE_GRID_ALPHA")});
        Set("__T_IMAGE_SURF", -1);
        Set("__T_IMAGE_SURF_UPDATE", 0);
        Set("__T_COLOR_SELECTED", 0);
        Set("__T_COLOR_1", 0);
        Set("__T_COLOR_2", 16777215);
        Set("__T_ALPHA_1", 1);
        Set("__T_ALPHA_2", 1);
        Set("__T_GRID_COLOR", 8421504);
        Set("__T_TOOL_SELECTED", 0);
        Set("__T_MAX_UNDO", 200);
    }
    QNValue* Slot(const char* name, CInstance* in) {
        for (VariableReference** v = link.variables; *v; ++v)
            if (std::strcmp((*v)->name, name) == 0) return in ? in->GetSlot((*v)->slot) : g_pGlobalObject->GetSlot((*v)->slot);
        std::fprintf(stderr, "bench_editor: no variable %s\n", name);
        std::exit(1);
    }
    void Set(const char* name, double v) {
        QNValue x = QNValue_MakeReal(v);
        QNValue_Assign(Slot(name, nullptr), &x);
    }
    void SetText(const char* name, const char* text) {
        QNValue x = QNValue_MakeUndefined();
        QNValue_MakeString(&x, text);
        QNValue_Assign(Slot(name, nullptr), &x);
        QNValue_Free(&x);
    }
    double Get(const char* name) { return ValueToReal(Slot(name, nullptr)); }
    void CheckBox(const char* field, double checked) {
        CInstance* box = new CInstance(0, 0, 100001 + (int)boxes.size(), -1, false);
        InstanceIdHash_Insert(box->id, box);
        boxes.push_back(box);
        QNValue on = QNValue_MakeReal(checked), id = QNValue_MakeReal(box->id);
        QNValue_Assign(Slot("checked", box), &on);
        QNValue_Assign(Slot(field, self), &id);
    }
    double Script(const char* name, std::vector<double> args = {}) {
        std::vector<QNValue> cells;
        for (double d : args) cells.push_back(QNValue_MakeReal(d));
        std::vector<QNValue*> argv;
        for (QNValue& c : cells) argv.push_back(&c);
        QNValue r = QNValue_MakeUndefined();
        VM_CallScript(self, nullptr, &r, (int)argv.size(), Script_Find(name), argv.data());
        double d = ValueToReal(&r);
        QNValue_Free(&r);
        return d;
    }
    double Builtin(const char* name, std::vector<double> args = {}) {
        int index = -1;
        Code_Function_Find(name, &index);
        std::vector<QNValue> cells;
        for (double d : args) cells.push_back(QNValue_MakeReal(d));
        std::vector<QNValue*> argv;
        for (QNValue& c : cells) argv.push_back(&c);
        QNValue r = QNValue_MakeUndefined();
        VM_CallBuiltin(self, nullptr, &r, (int)argv.size(), index, argv.data());
        double d = ValueToReal(&r);
        QNValue_Free(&r);
        return d;
    }
    // A fresh 1024 x 1024 image with a history of one state: colour noise over a transparent half.
    void Image1024(bool noise) {
        Set("__T_IMAGE_WIDTH", 1024);
        Set("__T_IMAGE_HEIGHT", 1024);
        CDS_Grid* colour = g_DsGrids.Get((int)Get("__T_IMAGE_GRID"));
        CDS_Grid* alpha = g_DsGrids.Get((int)Get("__T_IMAGE_GRID_ALPHA"));
        colour->Resize(1024, 1024);
        alpha->Resize(1024, 1024);
        QNValue white = QNValue_MakeReal(16777215), clear = QNValue_MakeReal(0);
        colour->Clear(&white);
        alpha->Clear(&clear);
        if (noise) {
            std::mt19937 rng(11);
            for (int y = 0; y < 1024; y++)
                for (int x = 0; x < 1024; x++) {
                    QNValue c = QNValue_MakeReal(rng() & 0xFFFFFF), a = QNValue_MakeReal(y < 512 ? 1.0 : (rng() % 256) / 255.0);
                    colour->SetCell(x, y, &c);
                    alpha->SetCell(x, y, &a);
                }
        }
        Set("__T_IMAGE_SURF_UPDATE", 1);
    }
    void Frame() {
        GR_Surface_SetTarget(0, gui);
        Script("editor_draw");
        GraphicsFlush();
        GR_Surface_ResetTarget();
    }
};

Editor& TheEditor() {
    static Editor* e = new Editor();
    return *e;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A plain 4 MB copy: the floor of making a 1024 x 1024 cache.
double MemcpySeconds(int reps) {
    static std::vector<uint8_t> from(4 << 20, 1), to(4 << 20);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return Seconds(t0, std::chrono::steady_clock::now()) / reps;
}
} // namespace

static void BM_Memcpy4MB(benchmark::State& state) {
    std::vector<uint8_t> from(4 << 20, 1), to(4 << 20);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)from.size());
}
BENCHMARK(BM_Memcpy4MB)->Unit(benchmark::kMillisecond);

// The whole cache made again: each frame shows the other of two images that differ in every colour and alpha
// cell (so every pixel of the cache is rewritten), drawn where the canvas itself costs nothing (the image outside the GUI).
static void BM_CanvasRebuild(benchmark::State& state) {
    Editor& e = TheEditor();
    e.Image1024(true);
    double a = e.Get("__T_IMAGE_GRID"), aa = e.Get("__T_IMAGE_GRID_ALPHA");
    double bb = 0;
    // The second image: a copy of the first with every cell changed.
    CDS_Grid* colour = g_DsGrids.Get((int)a);
    CDS_Grid* alpha = g_DsGrids.Get((int)aa);
    int bId = DsGrid_Create(1024, 1024), bbId = DsGrid_Create(1024, 1024);
    g_DsGrids.Get(bId)->Copy(colour);
    g_DsGrids.Get(bbId)->Copy(alpha);
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++) {
            QNValue c = QNValue_MakeReal(((int)colour->Get(x, y).val) ^ 0x010101);
            QNValue t = QNValue_MakeReal(1.0 - alpha->Get(x, y).val * 0.5);
            g_DsGrids.Get(bId)->SetCell(x, y, &c);
            g_DsGrids.Get(bbId)->SetCell(x, y, &t);
        }
    bb = bbId;
    e.Set("__T_IMAGE_X", 5000);
    e.Set("__T_IMAGE_Y", 5000);
    e.Set("__T_IMAGE_ZOOM", 1);
    e.Frame();
    bool second = false;
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        second = !second;
        e.Set("__T_IMAGE_GRID", second ? bId : a);
        e.Set("__T_IMAGE_GRID_ALPHA", second ? bb : aa);
        e.Set("__T_IMAGE_SURF_UPDATE", 1);
        auto t0 = std::chrono::steady_clock::now();
        e.Frame();
        total += Seconds(t0, std::chrono::steady_clock::now());
        n++;
    }
    e.Set("__T_IMAGE_GRID", a);
    e.Set("__T_IMAGE_GRID_ALPHA", aa);
    e.Builtin("ds_grid_destroy", {(double)bId});
    e.Builtin("ds_grid_destroy", {bb});
    double memcpySeconds = MemcpySeconds(50);
    state.counters["rebuild_ms"] = 1000 * total / (double)n;
    state.counters["memcpy_ms"] = 1000 * memcpySeconds;
    state.counters["memcpy_ratio"] = (total / (double)n) / memcpySeconds;
}
BENCHMARK(BM_CanvasRebuild)->Unit(benchmark::kMillisecond);

// One editor frame during a pencil stroke at zoom 8 with the 3 x 3 preview, the canvas centred as at start-up:
// the stroke's segment from the previous pixel to the one under the pointer, then the canvas drawn.
static void BM_EditorFrameStroke(benchmark::State& state) {
    Editor& e = TheEditor();
    e.Image1024(true);
    e.Set("__T_IMAGE_ZOOM", 8);
    e.Set("__T_IMAGE_X_REPEAT", 3);
    e.Set("__T_IMAGE_Y_REPEAT", 3);
    double cw = 1024 * 3 * 8, ch = 1024 * 3 * 8;
    e.Set("__T_IMAGE_X", 159 + (865 / 2) - cw / 2);
    e.Set("__T_IMAGE_Y", 23 + (719 / 2) - ch / 2);
    e.Frame();
    // The pointer circles the middle of the view, about 3 image pixels a frame.
    double px = 1536 + 40, py = 1536;
    int step = 0;
    for (auto _ : state) {
        double angle = (step++ % 84) * (6.283185307179586 / 84);
        double cx = std::floor(1536 + 40 * std::cos(angle)), cy = std::floor(1536 + 40 * std::sin(angle));
        e.Script("editor_draw_line", {px, py, cx, cy, (double)(step * 2654435761u & 0xFFFFFF), 1, 0});
        px = cx;
        py = cy;
        e.Frame();
    }
}
BENCHMARK(BM_EditorFrameStroke)->Unit(benchmark::kMillisecond);

// A flood fill of the whole 1024 x 1024 image (one colour, filled with another).
static void BM_Fill1024(benchmark::State& state) {
    Editor& e = TheEditor();
    e.Image1024(false);
    e.Set("__T_IMAGE_X_REPEAT", 1);
    e.Set("__T_IMAGE_Y_REPEAT", 1);
    int k = 0;
    for (auto _ : state) {
        double target = k % 2 ? 255 : 16777215, paint = k % 2 ? 16777215 : 255, targetAlpha = k == 0 ? 0 : 1;
        e.Script("editor_draw_fill", {0, 0, target, targetAlpha, paint, 1});
        k++;
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_Fill1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// A colour replace over the whole 1024 x 1024 image (every pixel matches and changes).
static void BM_Replace1024(benchmark::State& state) {
    Editor& e = TheEditor();
    e.Image1024(false);
    int k = 0;
    for (auto _ : state) {
        double target = k % 2 ? 255 : 16777215, paint = k % 2 ? 16777215 : 255, targetAlpha = k == 0 ? 0 : 1;
        e.Script("editor_draw_replace", {target, targetAlpha, paint, 1});
        k++;
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_Replace1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 strokes, each recorded in the history as the editor records one: the snapshot, a scribble of 30 segments
// of a few pixels, the end of the bracket. The counter is the most memory the image's grids held meanwhile.
static void BM_HistoryStrokes(benchmark::State& state) {
    Editor& e = TheEditor();
    double peak = 0;
    for (auto _ : state) {
        e.Image1024(true);
        std::mt19937 rng(5);
        for (int s = 0; s < 200; s++) {
            double x = rng() % 1024, y = rng() % 1024;
            e.Script("editor_undo_start");
            bool changed = e.Script("editor_draw_line", {x, y, x, y, (double)(rng() & 0xFFFFFF), 1, 1}) > 0.5;
            for (int k = 0; k < 30; k++) {
                double nx = std::min(1023.0, std::max(0.0, x + (int)(rng() % 9) - 4));
                double ny = std::min(1023.0, std::max(0.0, y + (int)(rng() % 9) - 4));
                changed = e.Script("editor_draw_line", {x, y, nx, ny, (double)(rng() & 0xFFFFFF), 1, 0}) > 0.5 || changed;
                x = nx;
                y = ny;
            }
            e.Script("editor_undo_end", {changed ? 1.0 : 0.0});
            double mb = (double)CDS_Grid::LiveBlockBytes() / (1024.0 * 1024.0);
            if (mb > peak) peak = mb;
        }
        state.counters["states"] = e.Builtin("ds_list_size", {e.Get("__T_IMAGE_GRID_LIST")});
        // Back to one state for the next run.
        while (e.Builtin("ds_list_size", {e.Get("__T_IMAGE_GRID_LIST")}) > 1) {
            double last = e.Builtin("ds_list_size", {e.Get("__T_IMAGE_GRID_LIST")}) - 1;
            e.Builtin("ds_grid_destroy", {e.Builtin("ds_list_find_value", {e.Get("__T_IMAGE_GRID_LIST"), last})});
            e.Builtin("ds_grid_destroy", {e.Builtin("ds_list_find_value", {e.Get("__T_IMAGE_GRID_ALPHA_LIST"), last})});
            e.Builtin("ds_list_delete", {e.Get("__T_IMAGE_GRID_LIST"), last});
            e.Builtin("ds_list_delete", {e.Get("__T_IMAGE_GRID_ALPHA_LIST"), last});
        }
    }
    state.counters["history_peak_MB"] = peak;
}
BENCHMARK(BM_HistoryStrokes)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
