// One frame of the program with the editor's game: the toolkit's controller, two windows and a frame inside the
// first, without a display. Idle: nothing invalidated, every surface is composed as cached. Redraw: one window
// is invalidated before each frame, so its client surface is rendered again.
#include "../game/scripts/Scripts.h"
#include "Base/Base_Console.h"
#include "Object/Object_Main.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Runner/Runner_Main.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
CInstance* g_controller = nullptr;
kxl::Value g_first;

void Frame() {
    std::memcpy(g_InputBlockRead, g_InputBlockWritten, sizeof g_InputBlockRead);
    Run_Frame();
    ProcessMessages();
}

// Starts the program once per process, as the entry does, and builds the windows.
bool Start() {
    if (g_controller) return true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CommandLine_Parse("tessara -manualvsync -noaudio -noerrors");
    Console_Configure("", "", true);
    if (!Modules_Init()) return false;
    Startup_Run();
    if (RunningFlag != 1) return false;
    Frame();
    g_controller = Instance_Find(100000);
    if (!g_controller) return false;
    g_first = kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_window_create, 40, 40, 320, 240);
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_window_set_title, g_first, "Layers");
    kxl::Value second = kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_window_create, 200, 160, 300, 200);
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_window_set_title, second, "Palette");
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_frame_create, g_first, 10, 10, 200, 120);
    for (int i = 0; i < 3; ++i) Frame();
    return true;
}
} // namespace

static void BM_GuiFrameIdle(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("the editor's game did not start");
        return;
    }
    for (auto _ : state) Frame();
}
BENCHMARK(BM_GuiFrameIdle)->Unit(benchmark::kMicrosecond);

static void BM_GuiFrameRedraw(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("the editor's game did not start");
        return;
    }
    for (auto _ : state) {
        kxl::Script(g_controller, g_controller, kxl_Script___VyrUI_redraw, g_first);
        Frame();
    }
}
BENCHMARK(BM_GuiFrameRedraw)->Unit(benchmark::kMicrosecond);

// A tree view built node by node into one chain, each node the child of the one before, as deep as the argument;
// the tree view is destroyed after each build.
static void BM_GuiTreeviewDeepChain(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("the editor's game did not start");
        return;
    }
    for (auto _ : state) {
        kxl::Value t = kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_treeview_create, -1, 0, 0, 256, 256);
        kxl::Value node = -1;
        for (int64_t k = 0; k < state.range(0); ++k)
            node = kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_treeview_add_node, t, "node", node);
        kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_treeview_destroy, t);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GuiTreeviewDeepChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// An input box holding 20,000 characters (some of two or three bytes), with the focus: each frame follows a
// select-all or a move of the cursor to another place in the text, so the box measures its view window and its
// cursor again in that frame.
static void BM_GuiInputboxLongText(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("the editor's game did not start");
        return;
    }
    std::string text;
    while (text.size() < 30000) text += "Lorem ipsum d\xC3\xB6lor sit \xE2\x82\xAC met, ";
    int chars = 0;
    size_t cut = 0;
    for (; cut < text.size() && chars < 20000; ++cut)
        if (((unsigned char)text[cut] & 0xC0) != 0x80) ++chars;
    while (cut < text.size() && ((unsigned char)text[cut] & 0xC0) == 0x80) ++cut;
    text.resize(cut);
    kxl::Value box = kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_create, g_first, 10, 150, 280, 22);
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_set_max_length, box, 100000);
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_set_text, box, text.c_str());
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_set_selected, box, 1);
    Frame();
    const double places[] = {1, 20001, 10000, 2, 19990};
    int k = 0;
    for (auto _ : state) {
        if (k % 6 == 5) kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_select_all, box);
        else kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_set_cursor_position, box, places[k % 6]);
        Frame();
        ++k;
    }
    kxl::Script(g_controller, g_controller, kxl_Script_VyrUI_inputbox_destroy, box);
    Frame();
}
BENCHMARK(BM_GuiInputboxLongText)->Unit(benchmark::kMillisecond);
