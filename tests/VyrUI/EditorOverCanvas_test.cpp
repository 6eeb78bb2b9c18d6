// The program on a virtual X server with a 1024 x 1024 image, as a user sees it: the View menu and the New Image
// window (Ctrl+N) open above the canvas, and the menu strip stays above it; then the window, moved to the corner
// and sized there, stays in the corner while the editor follows its size. The screen is grabbed at points inside
// those areas; the image is made of three colours the toolkit never uses. The layout numbers (the option column's
// width, the strip, the menu's and the dialog's sizes) come from the same layout built in this process. Every step
// waits for what it should show. Skips when Xvfb, xdotool or ImageMagick's import is missing.
#include "EditorRoom.h"
#include "Graphics_API/Graphics_Display.h"
#include "../TestSupport/VirtualDisplay.h"
#include "Object/Object_Class.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// Polls the condition every 100 ms until it holds or the seconds have passed.
template <typename F> bool Eventually(F condition, double seconds = 90) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

const uint32_t kPalette[] = {0x2A9D8F, 0xE9C46A, 0xE76F51};

// A colour of the image (0xRRGGBB), give or take the rounding of the grab.
bool OfTheImage(uint32_t rgb) {
    for (uint32_t p : kPalette) {
        bool near = true;
        for (int s = 0; s < 24; s += 8) near = near && std::abs((int)((rgb >> s) & 255) - (int)((p >> s) & 255)) <= 3;
        if (near) return true;
    }
    return false;
}
} // namespace

class EditorOverCanvas : public EditorRoom {
protected:
    void SetUp() override {
        m_keepEditor = true;
        EditorRoom::SetUp();
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (!Eventually([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 30)) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        EditorRoom::TearDown();
    }
    bool Start(const std::string& folder, const std::vector<std::string>& env, const std::string& log) {
        std::vector<std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& v : env) replaced = replaced || entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
            if (!replaced) all.push_back(entry);
        }
        all.insert(all.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = TESSARA_PROGRAM, image = "image.png";
        char* argv[] = {program.data(), image.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0;
    }
    bool Running() { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // The window's place and size on the root window.
    void Geometry(int* x, int* y, int* w, int* h) {
        std::string out;
        Xdotool({"getwindowgeometry", "--shell", m_window}, &out);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0) *x = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) *y = std::atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) *w = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) *h = std::atoi(line.c_str() + 7);
        }
    }
    bool Grab() { return GrabRoot(m_display, &m_rootW, &m_rootH, &m_root); }
    // The colour (0xRRGGBB) of the last grab at a point of the window (m_wx, m_wy: its place on the root).
    uint32_t At(int x, int y) const {
        x += m_wx, y += m_wy;
        if (x < 0 || y < 0 || x >= m_rootW || y >= m_rootH) return 0xFFFFFFFFu;
        return m_root[(size_t)y * m_rootW + x];
    }
    // The first point of the row, from the window's left edge, that shows the image; -1 when none does.
    int FirstOfTheImage(int row, int width) const {
        for (int x = 0; x < width; ++x)
            if (OfTheImage(At(x, row))) return x;
        return -1;
    }
    // The points of a grid over the area (every 8 pixels, 4 in from its edges) that show the image.
    int ImageIn(int x, int y, int w, int h) const {
        int n = 0;
        for (int py = y + 4; py < y + h - 4; py += 8)
            for (int px = x + 4; px < x + w - 4; px += 8) n += OfTheImage(At(px, py));
        return n;
    }
    // A key with modifiers held around it, each held long enough for a step of a busy program to see it.
    void Key(const std::vector<std::string>& modifiers, const std::string& key) {
        auto hold = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        for (const std::string& m : modifiers) Xdotool({"keydown", m});
        hold(100);
        Xdotool({"keydown", key});
        hold(150);
        Xdotool({"keyup", key});
        hold(50);
        for (const std::string& m : modifiers) Xdotool({"keyup", m});
    }

    // The image (0xAARRGGBB, w x h) as image.png in a fresh working folder, and the program started on it on a
    // virtual display of its own (one that keeps its state when its last client leaves with `keepState`), after
    // `arrange` has run against that display. Skips when no display can be started.
    void Launch(const std::vector<uint32_t>& argb, int w, int h, bool keepState = false,
                const std::function<void()>& arrange = {}) {
        const std::string work = m_dir + "/work", data = m_dir + "/data";
        for (const std::string& d : {work, data}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
        ASSERT_TRUE(WritePng(work + "/image.png", ToRgba(argb), w, h));
        if (!m_server.Start(keepState)) GTEST_SKIP() << "no virtual display could be started";
        m_display = m_server.name;
        setenv("DISPLAY", m_display.c_str(), 1);
        if (arrange) arrange();
        m_log = m_dir + "/program.log";
        ASSERT_TRUE(Start(work, {"DISPLAY=" + m_display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                 "XDG_DATA_HOME=" + data, "ASAN_OPTIONS=detect_leaks=0"},
                          m_log));
    }
    // What a failure shows: the screen, grabbed into <test name>.failure.png, and the program's output.
    std::string Context() const {
        const std::string shot = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".failure.png";
        pdlg::RunProgram({"import", "-display", m_display, "-window", "root", shot}, nullptr);
        std::ifstream in(m_log);
        std::stringstream ss;
        ss << in.rdbuf();
        return "(the screen: " + shot + ") program output:\n" + ss.str();
    }
    // Waits until the program's window is shown and `shown` holds for a grab of it (m_wx, m_wy, m_ww, m_wh: its
    // place and size). The window is looked up again on every try: the first one the program shows may be
    // replaced while it starts. False when the program ended or the wait ran out.
    bool Shown(const std::function<bool()>& shown, double seconds = 90) {
        return Eventually([&] {
            std::string ids;
            Xdotool({"search", "--onlyvisible", "--pid", std::to_string(m_pid)}, &ids);
            m_window = ids.substr(0, ids.find('\n'));
            if (m_window.empty()) return !Running();
            m_ww = m_wh = 0;
            Geometry(&m_wx, &m_wy, &m_ww, &m_wh);
            return m_ww > 0 && Grab() && shown();
        }, seconds) && Running();
    }

    VirtualDisplay m_server;
    pid_t m_pid = -1;
    std::string m_display, m_window, m_log;
    int m_ww = 0, m_wh = 0;
    int m_rootW = 0, m_rootH = 0, m_wx = 0, m_wy = 0;
    std::vector<uint32_t> m_root;
};

TEST_F(EditorOverCanvas, MenusAndTheNewImageWindowOpenAboveALargeImageAndTheWindowStaysWhereTheUserPutIt) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";

    // The layout as this process built it: the workspace's left edge, the strip, the View menu's place and size
    // (opened here once), the New Image window's size.
    const int workspaceX = (int)kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)).Real();
    kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
    auto var = [&](int32_t slot) { return Field(editor, slot); };
    const int strip = (int)Run(kxl_Script_VyrUI_menustrip_get_height, var(KXL_INSTANCE(menustrip_main))).Real();
    Call("draw_set_font", {kxl::Value(0)});
    double viewX = 6;
    for (const char* name : {"File", "Edit"}) viewX += Call("string_width", {kxl::Value(name)}).Real() + 12;
    EditorRoom::Click((int)viewX, strip / 2);
    kxl::Value menu = var(KXL_INSTANCE(menu_view));
    ASSERT_EQ(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), menu.Real());
    const int menuX = (int)kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(x)).Real();
    const int menuY = (int)kxl::GetBuiltin(nullptr, nullptr, menu, KXL_BUILTIN_VAR(y)).Real();
    const int menuW = (int)Field(menu, KXL_INSTANCE(page_width)).Real(), menuH = (int)Field(menu, KXL_INSTANCE(page_height)).Real();
    ASSERT_GT(menuX + menuW, workspaceX + 16) << "the menu reaches over the workspace";
    kxl::Value dialog = var(KXL_INSTANCE(window_new));
    const int dialogW = (int)Run(kxl_Script_VyrUI_window_get_width, dialog).Real();
    const int dialogH = (int)Run(kxl_Script_VyrUI_window_get_height, dialog).Real();

    // The image: diagonal bands of three colours, 1024 x 1024. The window as it opens: the canvas starts right of
    // the option column.
    std::vector<uint32_t> pixels((size_t)1024 * 1024);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) pixels[(size_t)y * 1024 + x] = 0xFF000000u | kPalette[(x + y) / 64 % 3];
    Launch(pixels, 1024, 1024);
    if (HasFatalFailure() || IsSkipped()) return;
    const int row = strip + 40;
    ASSERT_TRUE(Shown([&] { return FirstOfTheImage(row, m_ww) == workspaceX; })) << Context();
    int ww = m_ww, wh = m_wh;
    Xdotool({"windowfocus", "--sync", m_window});

    // The menu strip lies above the canvas; View opens above it, and closes again.
    EXPECT_EQ(ImageIn(0, 0, ww, strip), 0) << Context();
    Xdotool({"mousemove", "--window", m_window, "--sync", std::to_string((int)viewX), std::to_string(strip / 2)});
    Xdotool({"click", "1"});
    ASSERT_TRUE(Eventually([&] { return Grab() && !OfTheImage(At(menuX + menuW - 8, menuY + menuH / 2)); })) << Context();
    EXPECT_EQ(ImageIn(menuX, menuY, menuW, menuH), 0) << Context();
    Xdotool({"click", "1"}); // View again
    ASSERT_TRUE(Eventually([&] { return Grab() && OfTheImage(At(menuX + menuW - 8, menuY + menuH / 2)); })) << Context();

    // Ctrl+N: the New Image window in the middle, whole, above the canvas; the screenshot of this state.
    const int dx = ww / 2 - dialogW / 2, dy = wh / 2 - dialogH / 2;
    Key({"ctrl"}, "n");
    ASSERT_TRUE(Eventually([&] { return Grab() && ImageIn(dx, dy, dialogW, dialogH) == 0; })) << Context();
    EXPECT_EQ(ImageIn(0, 0, ww, strip), 0) << Context();
    EXPECT_GT(ImageIn(workspaceX, strip, ww - workspaceX, dy - strip), 0) << "the canvas around the dialog";
    const std::string shot = m_dir + "/editor-new-image.png"; // removed with the test's folder
    EXPECT_EQ(pdlg::RunProgram({"import", "-display", m_display, "-window", m_window, shot}, nullptr), 0);
    if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
        std::ifstream in(shot, std::ios::binary);
        std::ofstream(std::string(TESSARA_SOURCE_DIR) + "/docs/editor-new-image.png", std::ios::binary) << in.rdbuf();
    }

    // Moved to the corner and sized to 721 x 561 there (centred, it would stand at 40, 20; odd on purpose): the
    // editor lays itself out for the new size (the canvas starts right of the option column) where the window
    // stands, and shows its pixels one for one: the dark pixels of the option column (its 1-pixel lines and the
    // letters' strokes) are where this process draws them at that size, down to the status bar. (The two pictures
    // come from different drivers: only pixels dark in one picture, and not even half dark in the other, count as
    // a difference.)
    const int w = 721, h = 561;
    EditorRoom::Click(workspaceX + 200, strip + 200); // the View menu opened here at the start closes
    pwin::Message size;
    size.type = pwin::MSG_SIZE;
    size.width = w;
    size.height = h;
    EditorRoom::Send(size);
    ASSERT_TRUE(FrameUntil([&] { return g_GR.backBufferWidth == w && g_GR.backBufferHeight == h; }));
    Frame(3);
    int sw = 0, sh = 0;
    const std::vector<uint32_t> drawn = Screen(&sw, &sh);
    ASSERT_EQ(sw, w);
    auto darkest = [](uint32_t rgb, int below) { return (int)std::max({(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255}) < below; };
    // Down to the status bar (whose texts tell of the image).
    const int bottom = (int)Run(kxl_Script_VyrUI_panel_get_y, var(KXL_INSTANCE(panel_bottom))).Real();
    ASSERT_GT(bottom, h / 2);
    auto unmoved = [&] {
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < workspaceX; ++x) {
                uint32_t now = At(x, y), here = drawn[(size_t)y * sw + x] & 0xFFFFFF;
                if ((darkest(here, 40) && !darkest(now, 90)) || (darkest(now, 40) && !darkest(here, 90))) return false;
            }
        return true;
    };
    Xdotool({"windowmove", "--sync", m_window, "0", "0"});
    Xdotool({"windowsize", "--sync", m_window, std::to_string(w), std::to_string(h)});
    m_wx = m_wy = 0;
    ASSERT_TRUE(Eventually([&] { return Grab() && FirstOfTheImage(row, w) == workspaceX && OfTheImage(At(w - 10, row)) && unmoved(); }))
        << Context();
    int wx = -1, wy = -1;
    Geometry(&wx, &wy, &ww, &wh);
    EXPECT_EQ(wx, 0) << Context();
    EXPECT_EQ(wy, 0);
    EXPECT_EQ(ww, w);
    EXPECT_EQ(wh, h);
    ASSERT_TRUE(Running()) << Context();
}

// The program started with the pointer resting outside where its window opens, and never moved: no menu title is
// lit as if the pointer were over it (before any motion the pointer's place is where it really is, not the
// window's corner). Brought over File, the pointer lights it: the point looked at is one the highlight covers.
TEST_F(EditorOverCanvas, NoMenuTitleIsLitBeforeThePointerComesIn) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
    const int strip = (int)Run(kxl_Script_VyrUI_menustrip_get_height, Field(editor, KXL_INSTANCE(menustrip_main))).Real();
    const int workspaceX = (int)kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)).Real();
    std::vector<uint32_t> pixels((size_t)64 * 64);
    for (int i = 0; i < 64 * 64; ++i) pixels[(size_t)i] = 0xFF000000u | kPalette[i % 64 / 16 % 3];
    Launch(pixels, 64, 64, true, [] { ASSERT_EQ(Xdotool({"mousemove", "--sync", "3", "3"}), 0); });
    if (HasFatalFailure() || IsSkipped()) return;
    // Shown once the canvas is drawn right of the option column.
    ASSERT_TRUE(Shown([&] { return FirstOfTheImage(strip + 40, m_ww) == workspaceX; })) << Context();
    ASSERT_GT(m_wx, 3);
    ASSERT_GT(m_wy, 3);
    // The strip's own colour, at its empty right end; a point inside File's highlight, left of its text.
    const uint32_t rest = At(m_ww - 10, strip / 2);
    EXPECT_EQ(At(3, strip / 2), rest) << Context();
    std::string where;
    Xdotool({"getmouselocation"}, &where);
    EXPECT_EQ(where.rfind("x:3 y:3 ", 0), 0u) << where;
    Xdotool({"mousemove", "--window", m_window, "--sync", "12", std::to_string(strip / 2)});
    EXPECT_TRUE(Eventually([&] { return Grab() && At(3, strip / 2) != rest; })) << Context();
}

// A desktop that does not keep to the window's smallest size (here no window manager at all) lets the user make
// the window far smaller than the editor's smallest, for a moment: the editor lays itself out no smaller than its
// smallest, and growing the window from there shows the image centred in the workspace, as every resize keeps
// it, not pushed out to the workspace's edge.
TEST_F(EditorOverCanvas, GrowingTheWindowFromBelowItsSmallestSizeShowsTheImageCentred) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
    const int strip = (int)Run(kxl_Script_VyrUI_menustrip_get_height, Field(editor, KXL_INSTANCE(menustrip_main))).Real();
    const int bar = (int)Run(kxl_Script_VyrUI_panel_get_height, Field(editor, KXL_INSTANCE(panel_bottom))).Real();
    const int workspaceX = (int)kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)).Real();
    kxl::Value smallest = Run(kxl_Script_VyrUI_root_get_min_size);
    const int minW = (int)kxl::Element(smallest, 0).Real(), minH = (int)kxl::Element(smallest, 1).Real();
    // 40 x 30 pixels, 320 x 240 at the zoom of 8: smaller than the workspace at any size used here.
    std::vector<uint32_t> pixels((size_t)40 * 30);
    for (int i = 0; i < 40 * 30; ++i) pixels[(size_t)i] = 0xFF000000u | kPalette[i % 40 / 8 % 3];
    Launch(pixels, 40, 30);
    if (HasFatalFailure() || IsSkipped()) return;
    // The image's centre against the workspace's, from the first and last rows and columns that show it.
    int dx = 999, dy = 999;
    auto centre = [&] {
        int x0 = m_ww, x1 = -1, y0 = m_wh, y1 = -1;
        for (int y = strip; y < m_wh - bar; y += 2)
            for (int x = workspaceX; x < m_ww; x += 2)
                if (OfTheImage(At(x, y))) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        dx = (x0 + x1) / 2 - (workspaceX + m_ww) / 2;
        dy = (y0 + y1) / 2 - (strip + m_wh - bar) / 2;
        return x1 >= 0;
    };
    ASSERT_TRUE(Shown(centre)) << Context();
    Xdotool({"windowmove", "--sync", m_window, "0", "0"});
    // Far below the smallest size; the window comes back to the smallest, shown once the canvas is drawn there.
    Xdotool({"windowsize", "--sync", m_window, "20", "20"});
    ASSERT_TRUE(Shown([&] { return m_ww >= minW && m_wh >= minH && centre(); })) << Context();
    // Grown to nearly the whole screen: the image in the middle of the workspace (give or take the rounding that
    // carries a half pixel of the small workspace over to the large one).
    const int w = 780, h = 580;
    Xdotool({"windowsize", "--sync", m_window, std::to_string(w), std::to_string(h)});
    EXPECT_TRUE(Shown([&] { return m_ww == w && m_wh == h && centre() && std::abs(dx) <= 4 && std::abs(dy) <= 4; }, 30))
        << "the image's centre is " << dx << ", " << dy << " from the workspace's " << Context();
}
