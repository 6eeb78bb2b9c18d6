// The editor on a 1024 x 1024 image. First the whole program as it runs (start-up, frames, shut-down, under SDL's
// dummy drivers), timed from an input sent through the window messages to the end of the frame that shows its
// result: a bucket fill of the whole image, Ctrl+Z and Ctrl+Y, and Ctrl+O opening an image; and one frame at rest.
// Then the editor's own compiled scripts, headless: the render cache made again from the grids (beside a plain
// 4 MB copy, its floor), one editor frame at zoom 8 with the 3 x 3 tiling preview during a pencil stroke, a flood
// fill and a colour replace of the whole image, and the memory of 200 strokes kept in the 200-state history.
#include "../game/scripts/Scripts.h"
#include "Base/Base_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Function/Function_Graphics.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/PNG_Main.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Runner/Runner_Load.h"
#include "Runner/Runner_Main.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include "os/OS_Dialog.h"
#include "os/OS_Window.h"
#include "os/Render_Device.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link);

static bool g_headlessStarted = false; // the headless set-up below holds the process from then on

// The program with the editor's game, started as the entry starts it, a frame at a time. (At namespace scope:
// the compiled game's name markers link only from there.)
class Program {
public:
    // Answers every file dialog with the path set last.
    struct Dialogs : pdlg::Backend {
        std::string answer;
        pdlg::Result Run(const pdlg::Request&) override {
            pdlg::Result r;
            r.ok = !answer.empty();
            r.text = answer;
            return r;
        }
    };

    bool Start() {
        char dir[] = "/tmp/tessara-bench-XXXXXX";
        if (!mkdtemp(dir)) return false;
        m_dir = dir;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_previousDialogs = pdlg::SetBackend(&m_dialogs);
        m_previousBox = pwin::SetMessageBoxHook([](const char* title, const char* text, const std::vector<std::string>&, int) {
            std::fprintf(stderr, "bench_editor: message box %s: %s\n", title ? title : "", text ? text : "");
            std::exit(1);
            return 0;
        });
        CommandLine_Parse("tessara -manualvsync -noaudio -noerrors");
        Console_Configure("", "", true);
        if (!Modules_Init()) return false;
        VM_SetErrorReporter([](const char* text) {
            std::fprintf(stderr, "bench_editor: %s\n", text);
            std::exit(1);
        });
        Startup_Run();
        if (RunningFlag != 1) return false;
        Frame(3);
        int editorObject = Object_Find("obj_editor");
        for (int id = 100000; id < 110000 && !m_editor; ++id) {
            CInstance* i = Instance_Find(id);
            if (i && i->objectIndex == editorObject) m_editor = i;
        }
        return m_editor != nullptr;
    }
    void Stop() {
        if (RunningFlag == 0 && Run_CurrentRoom) Run_EndGame();
        Runner_StopServices();
        Shutdown_Modules();
        Restart_Prepare();
        Run_Free();
        CommandLine_Free();
        VM_SetErrorReporter(nullptr);
        pdlg::SetBackend(m_previousDialogs);
        pwin::SetMessageBoxHook(m_previousBox);
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench_editor: could not remove %s\n", m_dir.c_str());
    }

    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            std::memcpy(g_InputBlockRead, g_InputBlockWritten, sizeof g_InputBlockRead);
            Run_Frame();
            ProcessMessages();
        }
    }
    static void Send(const pwin::Message& m) { Platform_WindowProc(m); }
    static void Move(int x, int y) {
        pwin::Message m;
        m.type = pwin::MSG_MOUSEMOVE;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Button(int button, bool down, int x, int y) {
        pwin::Message m;
        m.type = down ? pwin::MSG_BUTTONDOWN : pwin::MSG_BUTTONUP;
        m.button = button;
        m.x = x;
        m.y = y;
        Send(m);
    }
    static void Key(int vk, bool down) {
        pwin::Message m;
        m.type = down ? pwin::MSG_KEYDOWN : pwin::MSG_KEYUP;
        m.vk = vk;
        Send(m);
    }

    // The pixel the last presented frame shows at (x, y).
    static uint32_t Shown(int x, int y) {
        rdev::Surface* bb = g_GR.device->GetBackBuffer();
        uint32_t p = x >= 0 && y >= 0 && x < bb->width && y < bb->height ? bb->pixels[(size_t)y * bb->pitch + x] : 0;
        rdev::Device::Release(bb);
        return p & 0xFFFFFF;
    }
    // Frames until the one presented shows something other than before at (x, y); the seconds they took, or a
    // negative number when none did within 30 frames.
    double FramesUntilShown(uint32_t before, int x, int y) {
        double seconds = 0;
        for (int i = 0; i < 30; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            Frame();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (Shown(x, y) != before) return seconds;
        }
        return -1;
    }

    // A 1024 x 1024 PNG of one colour (0xRRGGBB, opaque) in the program's folder of files.
    std::string Image(const char* name, uint32_t rgb) {
        std::vector<uint32_t> rgba((size_t)1024 * 1024, 0xFF000000u | (rgb >> 16 & 255) | (rgb & 0xFF00) | (rgb & 255) << 16);
        uint8_t* bytes = nullptr;
        size_t size = 0;
        std::string path = m_dir + "/" + name;
        if (!GR_PNG_Encode(rgba.data(), 1024, 1024, &bytes, &size)) return "";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), (std::streamsize)size);
        MemoryManager::Free(bytes);
        return out ? path : "";
    }
    // Opens an image through the editor's open command (the file dialog answering with it), untimed.
    bool Open(const std::string& path) {
        m_dialogs.answer = path;
        kxl::Script(m_editor, m_editor, kxl_Script_editor_file_open);
        Frame(2);
        return kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real() == 1024;
    }
    // The middle of the workspace, where the centred image lies, in window coordinates.
    void CanvasMiddle(int* x, int* y) {
        *x = (int)(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)).Real() + kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)).Real() / 2);
        *y = (int)(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)).Real() + kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)).Real() / 2);
    }
    CInstance* Editor() const { return m_editor; }
    Dialogs& FileDialogs() { return m_dialogs; }

private:
    std::string m_dir;
    CInstance* m_editor = nullptr;
    Dialogs m_dialogs;
    pdlg::Backend* m_previousDialogs = nullptr;
    pwin::TMessageBoxHook m_previousBox = nullptr;
};

// Starts the program for one benchmark; false (the benchmark skipped) when it could not.
static bool StartProgram(benchmark::State& state, Program& p) {
    if (g_headlessStarted) {
        state.SkipWithError("run the program's benchmarks before the headless ones (they share the process)");
        return false;
    }
    if (!p.Start()) {
        state.SkipWithError("the editor did not start");
        return false;
    }
    return true;
}

// A bucket fill of the whole 1024 x 1024 image: the press on the canvas, to the frame showing the filled image.
// Left and right buttons take turns (the primary black and the secondary white), so every fill changes every pixel.
static void BM_EditorFillFrame1024(benchmark::State& state) {
    Program p;
    if (!StartProgram(state, p)) return;
    if (!p.Open(p.Image("fill.png", 0x13A75C))) state.SkipWithError("the image did not open");
    kxl::Script(p.Editor(), p.Editor(), kxl_Script_VyrUI_radiobox_set_checked, kxl::Var(p.Editor(), KXL_INSTANCE(btn_tool_bucket)), 1);
    int x = 0, y = 0;
    p.CanvasMiddle(&x, &y);
    p.Move(x, y);
    p.Frame(2);
    int k = 0;
    for (auto _ : state) {
        int button = k++ % 2 ? 2 : 1;
        uint32_t before = p.Shown(x, y);
        p.Button(button, true, x, y);
        double seconds = p.FramesUntilShown(before, x, y);
        if (seconds < 0) {
            state.SkipWithError("the fill never showed");
            break;
        }
        state.SetIterationTime(seconds);
        p.Button(button, false, x, y);
        p.Frame();
    }
    p.Stop();
}
BENCHMARK(BM_EditorFillFrame1024)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Ctrl+Z and Ctrl+Y taking turns over a fill of the whole 1024 x 1024 image: the key press, to the frame showing
// the image before (or again after) the fill.
static void BM_EditorUndoFrame1024(benchmark::State& state) {
    Program p;
    if (!StartProgram(state, p)) return;
    if (!p.Open(p.Image("undo.png", 0x13A75C))) state.SkipWithError("the image did not open");
    kxl::Script(p.Editor(), p.Editor(), kxl_Script_VyrUI_radiobox_set_checked, kxl::Var(p.Editor(), KXL_INSTANCE(btn_tool_bucket)), 1);
    int x = 0, y = 0;
    p.CanvasMiddle(&x, &y);
    p.Move(x, y);
    p.Frame();
    p.Button(1, true, x, y);
    p.Frame();
    p.Button(1, false, x, y);
    p.Move(0, 0); // off the canvas, over the menu strip's empty end
    p.Frame(2);
    int k = 0;
    for (auto _ : state) {
        int key = k++ % 2 ? 89 : 90; // Y, Z
        uint32_t before = p.Shown(x, y);
        p.Key(17, true);
        p.Key(key, true);
        double seconds = p.FramesUntilShown(before, x, y);
        if (seconds < 0) {
            state.SkipWithError("the undo or redo never showed");
            break;
        }
        state.SetIterationTime(seconds);
        p.Key(key, false);
        p.Key(17, false);
        p.Frame();
    }
    p.Stop();
}
BENCHMARK(BM_EditorUndoFrame1024)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Ctrl+O opening a 1024 x 1024 PNG (the file dialog answering at once): the key press, to the frame showing the
// image. Two images of different colours take turns.
static void BM_EditorOpen1024(benchmark::State& state) {
    Program p;
    if (!StartProgram(state, p)) return;
    std::string images[2] = {p.Image("open-a.png", 0x13A75C), p.Image("open-b.png", 0xA0205C)};
    if (!p.Open(images[1])) state.SkipWithError("the image did not open");
    int x = 0, y = 0;
    p.CanvasMiddle(&x, &y);
    p.Move(0, 0);
    p.Frame(2);
    int k = 0;
    for (auto _ : state) {
        p.FileDialogs().answer = images[k++ % 2];
        uint32_t before = p.Shown(x, y);
        p.Key(17, true);
        p.Key(79, true); // O
        double seconds = p.FramesUntilShown(before, x, y);
        if (seconds < 0) {
            state.SkipWithError("the opened image never showed");
            break;
        }
        state.SetIterationTime(seconds);
        p.Key(79, false);
        p.Key(17, false);
        p.Frame();
    }
    p.Stop();
}
BENCHMARK(BM_EditorOpen1024)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The program at rest for the two benchmarks below: a 1024 x 1024 image open, the pointer still over the canvas,
// ten frames gone by. False (the benchmark skipped) when it could not be brought there.
static bool StartAtRest(benchmark::State& state, Program& p) {
    if (!StartProgram(state, p)) return false;
    if (!p.Open(p.Image("idle.png", 0x13A75C))) {
        state.SkipWithError("the image did not open");
        p.Stop();
        return false;
    }
    int x = 0, y = 0;
    p.CanvasMiddle(&x, &y);
    p.Move(x, y);
    p.Frame(10);
    return true;
}

// One frame of the editor at rest: a 1024 x 1024 image open, the pointer still over the canvas, nothing pressed.
// What every one of the 144 steps a second costs while the user looks at the picture (the wait between them
// aside). Under callgrind, instructions per frame are this benchmark's instructions over its iterations.
static void BM_EditorIdleFrame1024(benchmark::State& state) {
    Program p;
    if (!StartAtRest(state, p)) return;
    for (auto _ : state) p.Frame();
    p.Stop();
}
BENCHMARK(BM_EditorIdleFrame1024)->Unit(benchmark::kMicrosecond);

// The same frame at the program's pace: 7 ms of sleep before each, as between two of the 144 steps a second, so
// each frame starts with the caches as a waking program finds them. Wall time of the frame alone; a frame at rest
// costs several times its hot figure, and this is the figure the idle load follows.
static void BM_EditorIdleFramePaced1024(benchmark::State& state) {
    Program p;
    if (!StartAtRest(state, p)) return;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        auto t0 = std::chrono::steady_clock::now();
        p.Frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    p.Stop();
}
BENCHMARK(BM_EditorIdleFramePaced1024)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The same frame with nothing of it left in any cache: 128 MB of other memory written before each, as on a shared
// machine whose other programs run through the caches while this one sleeps. Every line and page the frame touches
// is fetched again, so this figure follows how much memory a frame at rest reaches (code and data) rather than how
// many instructions it runs; it is steadier than the paced figure, which also carries the wake-up's own costs.
static void BM_EditorIdleFrameCold1024(benchmark::State& state) {
    Program p;
    if (!StartAtRest(state, p)) return;
    std::vector<uint64_t> other(size_t(128) << 17);
    uint64_t k = 0;
    for (auto _ : state) {
        ++k;
        for (size_t i = 0; i < other.size(); i += 8) other[i] += k;
        benchmark::DoNotOptimize(other.data());
        auto t0 = std::chrono::steady_clock::now();
        p.Frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    p.Stop();
}
BENCHMARK(BM_EditorIdleFrameCold1024)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// One frame of the editor with the pointer moving over the colour panel, nothing pressed: the toolkit is never at
// rest, so every widget's step runs in full, and the hover tests of the panel's colour bars, input boxes and images
// reach through their frame. The pointer sweeps the panel three pixels across and one down a frame.
static void BM_EditorPointerFrame1024(benchmark::State& state) {
    Program p;
    if (!StartAtRest(state, p)) return;
    CInstance* e = p.Editor();
    kxl::Value colours = kxl::Var(e, KXL_INSTANCE(frame_colors));
    int x = (int)kxl::Script(e, e, kxl_Script_VyrUI_frame_get_x, colours).Real();
    int y = (int)kxl::Script(e, e, kxl_Script_VyrUI_frame_get_y, colours).Real();
    int w = (int)kxl::Script(e, e, kxl_Script_VyrUI_frame_get_width, colours).Real();
    int h = (int)kxl::Script(e, e, kxl_Script_VyrUI_frame_get_height, colours).Real();
    if (w < 8 || h < 8) {
        state.SkipWithError("the colour panel has no room");
        p.Stop();
        return;
    }
    int k = 0;
    for (auto _ : state) {
        p.Move(x + 2 + k * 3 % (w - 4), y + 2 + k % (h - 4));
        ++k;
        p.Frame();
    }
    p.Stop();
}
BENCHMARK(BM_EditorPointerFrame1024)->Unit(benchmark::kMicrosecond);

// One frame of the editor with the left button held still over the status bar, where a press does nothing: the
// editor looks at where the pointer lies (each colour swatch, then the workspace) in every step, and every widget's
// step runs in full.
static void BM_EditorHeldFrame1024(benchmark::State& state) {
    Program p;
    if (!StartAtRest(state, p)) return;
    CInstance* e = p.Editor();
    int y = (int)kxl::Script(e, e, kxl_Script_VyrUI_panel_get_y, kxl::Var(e, KXL_INSTANCE(panel_bottom))).Real() + 13;
    p.Move(4, y);
    p.Button(1, true, 4, y);
    p.Frame(2);
    for (auto _ : state) p.Frame();
    p.Button(1, false, 4, y);
    p.Frame();
    p.Stop();
}
BENCHMARK(BM_EditorHeldFrame1024)->Unit(benchmark::kMicrosecond);

namespace {
// The editor's game loaded once, with a headless device, a 1024 x 768 GUI target and the editor instance (with
// the pixel-grid check box off and the tile-line check box on, as the interface starts).
struct Editor {
    CompiledGameLink link{};
    CInstance* self = nullptr;
    std::vector<CInstance*> boxes;
    int gui = -1;

    Editor() {
        g_headlessStarted = true;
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
// of a few pixels, the end of the bracket, then the frame showing it (untimed). The counters are the most memory
// the grids held meanwhile in cell blocks, in the directories naming those, and in the slabs the blocks come from
// (used or not); the render cache's record of the blocks it shows counts with them. The image itself (every cell
// of both grids its own, as the set-up writes them one by one) is in the peak: image_MB is what it held before the
// first stroke.
static void BM_HistoryStrokes(benchmark::State& state) {
    Editor& e = TheEditor();
    double peak = 0, tablesPeak = 0, slabsPeak = 0, imageMB = 0;
    for (auto _ : state) {
        // The new image shown once at zoom 8 in the middle of the workspace, as the editor shows every change in
        // the frame after it: the render cache then shares the image's blocks instead of keeping whatever image an
        // earlier benchmark left it showing (the set-up rewrites every cell in place, which no editor command does
        // without a frame after it).
        e.Image1024(true);
        e.Set("__T_IMAGE_ZOOM", 8);
        e.Set("__T_IMAGE_X_REPEAT", 1);
        e.Set("__T_IMAGE_Y_REPEAT", 1);
        e.Set("__T_IMAGE_X", 159 + (865 / 2) - 1024 * 8 / 2);
        e.Set("__T_IMAGE_Y", 23 + (719 / 2) - 1024 * 8 / 2);
        state.PauseTiming();
        e.Frame();
        state.ResumeTiming();
        // What the image itself holds before any stroke: the peak less this is what the 200 steps kept.
        imageMB = (double)CDS_Grid::LiveBlockBytes() / (1024.0 * 1024.0);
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
            double tables = (double)CDS_Grid::LiveDirectoryBytes() / (1024.0 * 1024.0);
            if (tables > tablesPeak) tablesPeak = tables;
            double slabs = (double)CDS_Grid::LiveSlabBytes() / (1024.0 * 1024.0);
            if (slabs > slabsPeak) slabsPeak = slabs;
            state.PauseTiming();
            e.Frame();
            state.ResumeTiming();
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
    state.counters["image_MB"] = imageMB;
    state.counters["directories_peak_MB"] = tablesPeak;
    state.counters["slabs_peak_MB"] = slabsPeak;
}
BENCHMARK(BM_HistoryStrokes)->Unit(benchmark::kMillisecond)->Iterations(1);
