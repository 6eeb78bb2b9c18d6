// The program itself on a virtual X server, driven with xdotool as a user drives it: `tessara image.png` started
// from another working folder opens a copy of tests/VyrUI/fixtures/editor_fixture.png; the pencil, a colour typed
// as hexadecimal, a line drawn with the mouse, a fill undone with Ctrl+Z and Ctrl+S give a file equal pixel by
// pixel to the expected image; Ctrl+N, a size and Enter give a new blank image, which Save As writes through the
// desktop's dialog (a stand-in zenity first on the PATH answers it) to a folder outside the save area; Help >
// Donate hands the README beside the program to xdg-open (a stand-in too); Alt+F4 ends the program. The widget
// positions come from the same layout built and used in this process. Every input waits until the program shows
// that it has taken it (on the screen, in its caption or in a file) before the next one is sent, with generous
// limits and no fixed pauses, so the test holds on a loaded machine. Skips when Xvfb, xdotool or ImageMagick's
// import is missing.
#include "EditorRoom.h"
#include "../TestSupport/VirtualDisplay.h"
#include "Object/Object_Class.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

namespace {
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};

// Polls the condition every 100 ms until it holds or the seconds have passed.
template <typename F> bool WaitFor(F condition, double seconds = 90) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// The program started with an argument vector in a working folder, the environment extended; output to a log.
struct Program {
    pid_t pid = -1;
    bool Start(const std::vector<std::string>& args, const std::string& folder, const std::vector<std::string>& env,
               const std::string& log) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& v : env) replaced = replaced || entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
            if (!replaced) envStrings.push_back(entry);
        }
        for (const std::string& e : env) envStrings.push_back(e);
        std::vector<char*> envp, argv;
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> a = args;
        for (std::string& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid = -1;
        return rc == 0;
    }
    bool Running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    // Whether the program has ended; its exit code then goes to `code` (-1 when it was killed).
    bool Ended(int* code) {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) return false;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid = -1;
        return true;
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (!WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 30)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Program() { Stop(); }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A PNG file's pixels as 0xAARRGGBB; empty when it cannot be read or decoded.
std::vector<uint32_t> DecodeFile(const std::string& path, int* w, int* h) {
    std::string bytes = ReadFile(path);
    *w = *h = 0;
    uint32_t* px = bytes.empty() ? nullptr : GR_PNG_Decode((const uint8_t*)bytes.data(), bytes.size(), w, h, true);
    if (!px) return {};
    std::vector<uint32_t> out(px, px + (size_t)*w * *h);
    GR_PNG_Release();
    return out;
}

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > 3) return false;
    return true;
}
} // namespace

class EditorProgramOnDisplay : public EditorRoom {
protected:
    void SetUp() override {
        m_keepEditor = true;
        EditorRoom::SetUp();
        kxl::Value editor = Call("instance_find", {kxl::Value(Object_Find("obj_editor")), kxl::Value(0)});
        ASSERT_GE(editor.Real(), 100000);
        m_editor = editor;
    }
    kxl::Value Var(int32_t slot) { return Field(m_editor, slot); }
    Box Radio(int32_t slot) {
        kxl::Value r = Var(slot);
        return {(int)Run(kxl_Script_VyrUI_radiobox_get_x, r).Real(), (int)Run(kxl_Script_VyrUI_radiobox_get_y, r).Real(),
                (int)Run(kxl_Script_VyrUI_radiobox_get_width, r).Real(), (int)Run(kxl_Script_VyrUI_radiobox_get_height, r).Real()};
    }

    // Input through the X server, in the program window's coordinates. X delivers the events of one client in
    // order; the program may take several of them in one step, so every input below is followed by a wait for
    // what shows that the program has taken it before the next is sent.
    void MoveTo(int x, int y) { XdotoolUntil({"mousemove", "--window", m_window, "--sync", std::to_string(x), std::to_string(y)}); }
    // A left click at a point (a press and release taken in one step still reach the scripts as a click), then
    // the wait for what it shows.
    template <typename F> bool ClickUntil(int x, int y, F shown) {
        MoveTo(x, y);
        Xdotool({"click", "1"});
        return WaitFor(shown);
    }
    // A key with modifiers: the modifiers go down and stay down until the program shows the key's effect, so the
    // step that sees the key sees them held (a key's press is kept for a step even when it went up again before
    // it). A key whose effect may be asked for again (`again`) is pressed anew every few seconds until it shows.
    template <typename F> bool Chord(const std::vector<std::string>& modifiers, const std::string& key, F shown, bool again) {
        for (const std::string& m : modifiers) Xdotool({"keydown", m});
        bool ok = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        do {
            Xdotool({"key", key});
            ok = WaitFor(shown, again ? 5 : 90);
        } while (!ok && again && std::chrono::steady_clock::now() < deadline);
        for (const std::string& m : modifiers) Xdotool({"keyup", m});
        return ok;
    }
    // Keys typed as text (the input box takes every character typed since its last step, in order).
    void Type(const std::string& text) {
        std::vector<std::string> args = {"key"};
        for (char c : text) args.push_back(std::string(1, c));
        Xdotool(args);
    }
    // The pointer off the canvas (the tool's cursor is drawn over the pixels under it).
    void Away() { MoveTo(m_guiW - 40, m_guiH / 2); }
    // The window's caption.
    std::string Caption() {
        std::string name;
        XdotoolUntil({"getwindowname", m_window}, &name);
        return name;
    }
    // The screen grabbed once; the colour (0xRRGGBB) it shows at a point of the program's window.
    bool Grab() { return GrabRoot(m_display, &m_rootW, &m_rootH, &m_root); }
    uint32_t At(int x, int y) const {
        int rx = m_wx + x, ry = m_wy + y;
        if (rx < 0 || ry < 0 || rx >= m_rootW || ry >= m_rootH) return 0xFFFFFFFFu;
        return m_root[(size_t)ry * m_rootW + rx];
    }
    // The colour a point shows now.
    uint32_t Shown(int x, int y) { return Grab() ? At(x, y) : 0xFFFFFFFFu; }
    // The centre of an image pixel on the canvas (zoom 8, the image at its place for a 16 x 16 image), where the
    // pointer is put on it.
    int CellX(int px) { return m_imageX + px * 8 + 4; }
    int CellY(int py) { return m_imageY + py * 8 + 4; }
    // Whether the pixel shows the colour in the last grab, looked at in its lower left corner, clear of the tool's
    // cursor (drawn up and right of the pointer) wherever the pointer stands on its row or column.
    bool CellShows(int px, int py, uint32_t rgb) const { return Near(At(m_imageX + px * 8 + 1, m_imageY + py * 8 + 6), rgb); }
    // Whether a tool's radio box shows itself chosen with the pointer over it: the colour the box's sprite
    // gives that look (sub-image 5) near its corner.
    bool ToolChosen(const Box& box, const char* sprite) {
        int w = 0, h = 0;
        std::vector<uint32_t> look = DecodeFile(std::string(TESSARA_SOURCE_DIR) + "/game/data/sprites/" + sprite + ".png", &w, &h);
        if (look.empty()) return false;
        return Near(Shown(box.x + 3, box.y + 3), look[(size_t)3 * w + 5 * (w / 8) + 3]);
    }

    kxl::Value m_editor;
    std::string m_display, m_window;
    int m_wx = 0, m_wy = 0, m_imageX = 0, m_imageY = 0, m_guiW = 0, m_guiH = 0, m_rootW = 0, m_rootH = 0;
    std::vector<uint32_t> m_root;
};

TEST_F(EditorProgramOnDisplay, OpensDrawsFillsUndoesSavesAndMakesANewImageInARealWindow) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";

    // The layout, as this process built it for the same GUI size.
    ASSERT_EQ(kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)).Real(), 8);
    ASSERT_EQ(kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)).Real(), 16);
    m_imageX = (int)kxl::Global(KXL_GLOBAL(__T_IMAGE_X)).Real();
    m_imageY = (int)kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)).Real();
    Box pencil = Radio(KXL_INSTANCE(btn_tool_pencil)), bucket = Radio(KXL_INSTANCE(btn_tool_bucket));
    kxl::Value colours = Var(KXL_INSTANCE(frame_colors)), hexBox = Var(KXL_INSTANCE(inputbox_hex)), swatch = Var(KXL_INSTANCE(image_color_1));
    int fx = (int)Run(kxl_Script_VyrUI_frame_get_x, colours).Real(), fy = (int)Run(kxl_Script_VyrUI_frame_get_y, colours).Real();
    Box hex = {fx + (int)Run(kxl_Script_VyrUI_inputbox_get_x, hexBox).Real(), fy + (int)Run(kxl_Script_VyrUI_inputbox_get_y, hexBox).Real(),
               (int)Run(kxl_Script_VyrUI_inputbox_get_width, hexBox).Real(), (int)Run(kxl_Script_VyrUI_inputbox_get_height, hexBox).Real()};
    Box primary = {fx + (int)Run(kxl_Script_VyrUI_image_get_x, swatch).Real(), fy + (int)Run(kxl_Script_VyrUI_image_get_y, swatch).Real(),
                   (int)Run(kxl_Script_VyrUI_image_get_width, swatch).Real(), (int)Run(kxl_Script_VyrUI_image_get_height, swatch).Real()};
    m_guiW = (int)Call("display_get_gui_width", {}).Real();
    m_guiH = (int)Call("display_get_gui_height", {}).Real();
    const int guiW = m_guiW, guiH = m_guiH;
    // Help on the strip (buttons are their text and 12 pixels wide), and the Donate row of its menu, found by
    // opening the menu here.
    Call("draw_set_font", {kxl::Value(0)});
    double strip = 0;
    for (const char* name : {"File", "Edit", "View", "Image"}) strip += Call("string_width", {kxl::Value(name)}).Real() + 12;
    const int helpX = (int)strip + 6, helpY = 10;
    EditorRoom::Click(helpX, helpY);
    kxl::Value helpMenu = Var(KXL_INSTANCE(menu_help));
    ASSERT_EQ(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), helpMenu.Real());
    double line = Call("string_height", {kxl::Value("|")}).Real();
    const int donateX = (int)kxl::GetBuiltin(nullptr, nullptr, helpMenu, KXL_BUILTIN_VAR(x)).Real() + 30;
    const int donateY = (int)(kxl::GetBuiltin(nullptr, nullptr, helpMenu, KXL_BUILTIN_VAR(y)).Real() + 10 + (line + 10) + line / 2);
    EditorRoom::Click(guiW - 40, guiH / 2);
    ASSERT_LT(kxl::Global(KXL_GLOBAL(VYRUI_MENU_OPEN)).Real(), 0);

    // The folders: the image's copy and the working folder, the program's save area, a stand-in zenity that
    // answers the save dialog with a path outside the save area and notes how it was asked.
    const std::string work = m_dir + "/work", data = m_dir + "/data", bin = m_dir + "/bin", elsewhere = m_dir + "/elsewhere";
    for (const std::string& d : {work, data, bin, elsewhere}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    const std::string fixture = std::string(TESSARA_SOURCE_DIR) + "/tests/VyrUI/fixtures/editor_fixture.png";
    const std::string image = work + "/image.png", blank = elsewhere + "/blank.png", asked = m_dir + "/zenity.args";
    const std::string opened = m_dir + "/xdg-open.args";
    std::ofstream(image, std::ios::binary) << ReadFile(fixture);
    {
        std::ofstream z(bin + "/zenity");
        z << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << asked << "'\nprintf '%s\\n' '" << blank << "'\n";
        std::ofstream x(bin + "/xdg-open");
        x << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened << ".part'\nmv '" << opened << ".part' '" << opened << "'\n";
    }
    ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    int fw = 0, fh = 0;
    std::vector<uint32_t> original = DecodeFile(image, &fw, &fh);
    ASSERT_EQ(fw, 16);
    ASSERT_EQ(fh, 16);

    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    m_display = display.name;
    setenv("DISPLAY", m_display.c_str(), 1);
    const char* path = std::getenv("PATH");
    Program program;
    const std::string log = m_dir + "/program.log";
    ASSERT_TRUE(program.Start({TESSARA_PROGRAM, "image.png"}, work,
                              {"DISPLAY=" + m_display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + data,
                               "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "ASAN_OPTIONS=detect_leaks=0"},
                              log));
    // On a failure: the program's output, and the screen as it was in editor-program.failure.png.
    auto context = [&] {
        pdlg::RunProgram({"import", "-display", m_display, "-window", "root", "editor-program.failure.png"}, nullptr);
        return "(the screen: editor-program.failure.png) program output:\n" + ReadFile(log);
    };

    // The window appears, mapped and with the keyboard focus; its place on the root window.
    m_window = WaitForWindowOf(program.pid, 90);
    if (m_window.empty()) {
        // What the program had: still running or not, its windows mapped or not, and which one has the focus.
        XdotoolRun all = XdotoolOnce({"search", "--pid", std::to_string(program.pid)}, 10);
        XdotoolRun shown = XdotoolOnce({"search", "--onlyvisible", "--pid", std::to_string(program.pid)}, 10);
        XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
        FAIL() << "no window of the program mapped with the focus; running " << program.Running() << ", windows [" << all.out
               << "], mapped [" << shown.out << "], focus [" << focus.out << "] " << context();
    }
    std::string geometry;
    ASSERT_TRUE(XdotoolUntil({"getwindowgeometry", "--shell", m_window}, &geometry)) << context();
    std::istringstream lines(geometry);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("X=", 0) == 0) m_wx = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) m_wy = std::atoi(line.c_str() + 2);
    }

    // The copy named on the command line, relative to the working folder, is on the canvas.
    const uint32_t ring = 0x203060, inside = 0xF0ECDC;
    ASSERT_TRUE(WaitFor([&] { return Grab() && CellShows(4, 3, ring) && CellShows(7, 7, inside); })) << context();

    // The pencil, then a colour typed into the hexadecimal box (its letters are text, not tool keys): Ctrl+A
    // selects the box's text (the selection's colour shows), the typing replaces it.
    const uint32_t colour = 0xE0457B;
    ASSERT_TRUE(ClickUntil(pencil.CentreX(), pencil.CentreY(), [&] { return ToolChosen(pencil, "spr_tool_pencil"); })) << context();
    MoveTo(hex.CentreX(), hex.CentreY());
    Xdotool({"click", "1"});
    auto selected = [&] {
        int n = 0;
        if (!Grab()) return false;
        for (int y = hex.y; y < hex.y + hex.h; ++y)
            for (int x = hex.x; x < hex.x + hex.w; ++x) n += Near(At(x, y), 0x3399FF);
        return n > 20;
    };
    ASSERT_TRUE(Chord({"ctrl"}, "a", selected, true)) << context();
    Type("E0457B");
    ASSERT_TRUE(WaitFor([&] { return Near(Shown(primary.x + 4, primary.y + 4), colour); })) << context();

    // A line along row 1 from pixel 1 to pixel 14, over the transparent corner and the cream: the press paints
    // the first pixel, the move to the last draws the line between them, the release ends the stroke (the
    // caption marks the document modified).
    ASSERT_EQ(Caption().find('*'), std::string::npos) << Caption();
    MoveTo(CellX(1), CellY(1));
    Xdotool({"mousedown", "1"});
    ASSERT_TRUE(WaitFor([&] { return Grab() && CellShows(1, 1, colour); })) << context();
    MoveTo(CellX(14), CellY(1));
    ASSERT_TRUE(WaitFor([&] { return Grab() && CellShows(14, 1, colour) && CellShows(8, 1, colour); })) << context();
    Xdotool({"mouseup", "1"});
    ASSERT_TRUE(WaitFor([&] { return Caption().find('*') != std::string::npos; })) << context();
    Away();

    // The bucket fills the inside of the ring; the screenshot of the editor is taken with it shown.
    ASSERT_TRUE(ClickUntil(bucket.CentreX(), bucket.CentreY(), [&] { return ToolChosen(bucket, "spr_tool_bucket"); })) << context();
    ASSERT_TRUE(ClickUntil(CellX(7), CellY(7), [&] { return Grab() && CellShows(7, 7, colour) && CellShows(4, 11, colour) && CellShows(3, 3, ring); }))
        << context();
    Away();
    const std::string shot = m_dir + "/editor.png"; // removed with the test's folder
    EXPECT_EQ(pdlg::RunProgram({"import", "-display", m_display, "-window", m_window, shot}, nullptr), 0);
    if (std::getenv("TESSARA_UPDATE_GOLDEN"))
        std::ofstream(std::string(TESSARA_SOURCE_DIR) + "/docs/editor.png", std::ios::binary) << ReadFile(shot);

    // Undo takes the fill back, the line stays; Ctrl+S writes the document where it was opened.
    // (Ctrl+Z once: held on, it would repeat.)
    ASSERT_TRUE(Chord({"ctrl"}, "z", [&] { return Grab() && CellShows(7, 7, inside) && CellShows(8, 1, colour); }, false)) << context();
    std::vector<uint32_t> expected = original;
    for (int px = 1; px <= 14; ++px) expected[16 + px] = 0xFF000000u | colour;
    std::vector<uint32_t> saved;
    int sw = 0, sh = 0;
    EXPECT_TRUE(Chord({"ctrl"}, "s", [&] {
        saved = DecodeFile(image, &sw, &sh);
        return saved != original && !saved.empty();
    }, true)) << context();
    ASSERT_EQ(sw, 16);
    ASSERT_EQ(sh, 16);
    int bad = 0;
    std::vector<uint32_t> diff(saved.size(), 0xFF000000u);
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i] != expected[i]) {
            diff[i] = 0xFFFF0000u;
            ADD_FAILURE() << "pixel (" << i % 16 << ", " << i / 16 << "): saved " << std::hex << saved[i] << ", expected " << expected[i];
            ++bad;
        }
    if (bad) {
        WritePng("editor-program.actual.png", ToRgba(saved), 16, 16);
        WritePng("editor-program.diff.png", ToRgba(diff), 16, 16);
    }

    // Ctrl+N opens the New Image window in the middle; a width, Enter: a new blank image of that size (the
    // aspect ratio kept), which Save As writes where the dialog says.
    // The point watched lies inside the window's left part, on the workspace's grey, clear of the new canvas.
    const int cx = guiW / 2 - 70, cy = guiH / 2;
    const uint32_t workspace = Shown(cx, cy);
    ASSERT_TRUE(Chord({"ctrl"}, "n", [&] { return Shown(cx, cy) != workspace; }, true)) << context();
    // The digits reach the width box in the widgets' step, before the editor's step reads Enter.
    Type("24");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return Shown(cx, cy) == workspace; })) << context();
    std::vector<uint32_t> made;
    int bw = 0, bh = 0;
    ASSERT_TRUE(Chord({"ctrl", "shift"}, "s", [&] {
        made = DecodeFile(blank, &bw, &bh);
        return !made.empty();
    }, true)) << context();
    EXPECT_EQ(bw, 24);
    EXPECT_EQ(bh, 24);
    EXPECT_EQ(std::count(made.begin(), made.end(), 0x00FFFFFFu), (long)made.size());
    std::string args = ReadFile(asked);
    EXPECT_NE(args.find("--save"), std::string::npos) << args;
    EXPECT_NE(args.find("Untitled.png"), std::string::npos) << args;
    // Nothing of the run is left in the save area.
    EXPECT_EQ(pdlg::RunProgram({"sh", "-c", "ls -A '" + data + "/Cobblewick' | grep -q ."}, nullptr), 1);
    // Help > Donate: the README beside the program goes to the desktop's opener as a file URL.
    const uint32_t underMenu = Shown(donateX, donateY);
    ASSERT_TRUE(ClickUntil(helpX, helpY, [&] { return Shown(donateX, donateY) != underMenu; })) << context();
    ASSERT_TRUE(ClickUntil(donateX, donateY, [&] { return !ReadFile(opened).empty(); })) << context();
    std::string programPath = TESSARA_PROGRAM;
    EXPECT_EQ(ReadFile(opened), "file://" + programPath.substr(0, programPath.rfind('/') + 1) + "README.md\n");

    // Alt+F4 ends the program cleanly.
    ASSERT_TRUE(program.Running()) << context();
    int code = -1;
    EXPECT_TRUE(Chord({"alt"}, "F4", [&] { return program.Ended(&code); }, true)) << context();
    EXPECT_EQ(code, 0);
}

// A message the editor shows is a box on the screen whose text can be read, also on an X server that has none of
// the fonts SDL's own box asks for (the test's Xvfb, which has no window manager either): an image named on the
// command line that cannot be read is reported in a box, and so is one chosen through File > Open (the desktop's
// dialog is a stand-in kdialog, the only program on the PATH); Enter closes each box, the editor's window has the
// keyboard again and the editor goes on.
TEST(EditorMessageOnDisplay, CouldNotOpenBoxesShowTheirTextAndEnterGivesTheKeyboardBack) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    char dir[] = "/tmp/tessara-message-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir, bin = folder + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    // The first 60 bytes of a real PNG: its signature and header, then nothing.
    std::string png = ReadFile(std::string(TESSARA_SOURCE_DIR) + "/tests/VyrUI/fixtures/editor_fixture.png");
    ASSERT_GT(png.size(), 60u);
    std::ofstream(folder + "/damaged.png", std::ios::binary) << png.substr(0, 60);
    std::ofstream(bin + "/kdialog") << "#!/bin/sh\nprintf '%s\\n' '" << folder << "/damaged.png'\n";
    ASSERT_EQ(chmod((bin + "/kdialog").c_str(), 0755), 0);

    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    setenv("DISPLAY", display.name.c_str(), 1);
    Program program;
    const std::string log = folder + "/program.log";
    ASSERT_TRUE(program.Start({TESSARA_PROGRAM, "damaged.png"}, folder,
                              {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PATH=" + bin,
                               "XDG_DATA_HOME=" + folder + "/data", "ASAN_OPTIONS=detect_leaks=0"},
                              log));
    auto context = [&] {
        pdlg::RunProgram({"import", "-display", display.name, "-window", "root", "editor-message.failure.png"}, nullptr);
        return "(the screen: editor-message.failure.png) program output:\n" + ReadFile(log);
    };
    // The program's windows on the screen, each with its place and size.
    auto windows = [&] {
        std::vector<std::pair<std::string, Box>> found;
        XdotoolRun run = XdotoolOnce({"search", "--onlyvisible", "--pid", std::to_string(program.pid)}, 10);
        std::istringstream ids(run.Ok() ? run.out : "");
        for (std::string id; std::getline(ids, id);) {
            XdotoolRun g = XdotoolOnce({"getwindowgeometry", "--shell", id}, 10);
            if (!g.Ok()) continue;
            Box b;
            std::istringstream lines(g.out);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("X=", 0) == 0) b.x = std::atoi(line.c_str() + 2);
                if (line.rfind("Y=", 0) == 0) b.y = std::atoi(line.c_str() + 2);
                if (line.rfind("WIDTH=", 0) == 0) b.w = std::atoi(line.c_str() + 6);
                if (line.rfind("HEIGHT=", 0) == 0) b.h = std::atoi(line.c_str() + 7);
            }
            found.emplace_back(id, b);
        }
        return found;
    };
    auto messages = [&] {
        std::string out = ReadFile(log);
        int n = 0;
        for (size_t at = out.find("Could not open"); at != std::string::npos; at = out.find("Could not open", at + 1)) ++n;
        return n;
    };
    // The box appears beside the editor's window (the smaller of the two), its text drawn: dark ink on a light
    // ground (a window that draws nothing shows black). Had it not been shown, the message would have gone to the
    // console. Enter closes it; the editor's window stays.
    auto boxShownAndClosed = [&](int consoleBefore) {
        EXPECT_TRUE(WaitFor([&] { return windows().size() >= 2 || messages() > consoleBefore; })) << context();
        std::vector<std::pair<std::string, Box>> shown = windows();
        if (shown.size() < 2) {
            ADD_FAILURE() << "the message was not shown on the screen " << context();
            return;
        }
        auto box = std::min_element(shown.begin(), shown.end(), [](auto& a, auto& b) { return a.second.w * a.second.h < b.second.w * b.second.h; });
        const Box area = box->second;
        auto readable = [&] {
            int w = 0, h = 0, ink = 0, paper = 0;
            std::vector<uint32_t> root;
            if (!GrabRoot(display.name, &w, &h, &root)) return false;
            for (int y = std::max(0, area.y); y < std::min(h, area.y + area.h); ++y)
                for (int x = std::max(0, area.x); x < std::min(w, area.x + area.w); ++x) {
                    uint32_t c = root[(size_t)y * w + x];
                    int light = ((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) / 3;
                    ink += light < 100;
                    paper += light > 200;
                }
            return ink > 40 && paper > area.w * area.h / 2;
        };
        EXPECT_TRUE(WaitFor(readable)) << context();
        // Enter goes to the window with the keyboard: the box takes it when it opens.
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
            if (focus.Ok() && FirstWindow(focus.out) == box->first) Xdotool({"key", "Return"});
            closed = WaitFor([&] { return windows().size() == 1; }, 2);
        }
        EXPECT_TRUE(closed) << "the box did not take the keyboard, or Enter did not close it " << context();
    };

    // At start: the image named on the command line.
    boxShownAndClosed(0);
    // The editor's window, mapped and with the keyboard. The window shown before the first frame may still be
    // replaced by the one the program draws into: a window that went away is looked for again.
    std::string editor;
    for (int tries = 0; editor.empty() && tries < 6; ++tries) editor = WaitForWindowOf(program.pid, 15);
    ASSERT_FALSE(editor.empty()) << context();

    // From File > Open (Ctrl+O, Ctrl held until the box shows; asked again, with the editor's window given the
    // keyboard anew, until it does): once the box is closed the editor's window has the keyboard again, with no
    // window manager to give it back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool asked = false;
    while (!asked && std::chrono::steady_clock::now() < deadline) {
        if (WaitForWindowOf(program.pid, 15).empty()) continue;
        Xdotool({"keydown", "ctrl"});
        Xdotool({"key", "o"});
        asked = WaitFor([&] { return windows().size() >= 2 || messages() > 0; }, 5);
        Xdotool({"keyup", "ctrl"});
    }
    ASSERT_TRUE(asked) << context();
    boxShownAndClosed(0);
    EXPECT_TRUE(WaitFor([&] {
        XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
        std::vector<std::pair<std::string, Box>> shown = windows();
        return focus.Ok() && shown.size() == 1 && FirstWindow(focus.out) == shown[0].first;
    }, 30)) << "the editor's window did not get the keyboard back " << context();
    EXPECT_TRUE(program.Running()) << context();
    program.Stop();
    std::string cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
