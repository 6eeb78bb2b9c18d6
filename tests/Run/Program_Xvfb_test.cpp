// The runner binary on a virtual X server: key presses and mouse clicks sent by xdotool reach the compiled test
// game, whose log shows them; the run is recorded, and the recording plays back (without a display) to the same
// log. Skips when Xvfb or xdotool is missing.
#include "../TestSupport/VirtualDisplay.h"
#include "Graphics_API/PNG_Main.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> InputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("input ", 0) == 0) lines.push_back(l);
    return lines;
}

// Starts the runner in dir with the given arguments and extra environment; its standard output goes to log.
pid_t StartRunner(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log) {
    std::vector<std::string> argv = {RUN_TEST_GAME};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& x : env)
            if (std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
        if (!replaced) envText.push_back(*e);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> ev;
    for (auto& e : envText) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits for the process to end; kills it after the time limit. The exit code, or -1.
int WaitFor(pid_t pid, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool WaitForText(const std::string& path, const std::string& text, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (ReadText(path).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(ProgramXvfb, KeysAndClicksReachTheGameAndTheRecordingPlaysBack) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    char tmpl[] = "/tmp/tessara_xvfb_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::ofstream(dir + "/input.game") << "test game\n";

    std::string log = dir + "/live.log";
    // SDL's X11 back end keeps a D-Bus connection for the life of the process: no leak check for this run.
    pid_t pid = StartRunner(dir, {"-game", dir + "/input.game", "-record", dir + "/live.rec"},
                            {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                             "TESSARA_INPUT_STEPS=3600", "ASAN_OPTIONS=detect_leaks=0"},
                            log);
    ASSERT_GT(pid, 0);
    bool ready = WaitForText(log, "input ready", 90);
    std::string id;
    std::vector<std::string> missed;
    setenv("DISPLAY", display.name.c_str(), 1);
    if (ready) id = WaitForWindowOf(pid, 90);
    if (!id.empty()) {
        // Shift until the game has seen it: from then on the window has the keyboard.
        const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto left = [&] {
            return std::max(0, (int)std::chrono::duration_cast<std::chrono::seconds>(by - std::chrono::steady_clock::now()).count());
        };
        for (int attempt = 0; ReadText(log).find("+k16") == std::string::npos && left() > 0; ++attempt) {
            if (attempt > 0) XdotoolUntil({"windowfocus", id});
            XdotoolOnce({"key", "shift"});
            WaitForText(log, "+k16", 2);
        }
        // Each input, then the game's report that it has taken it, before the next.
        struct Input {
            std::vector<std::string> command;
            const char* taken;
        } inputs[] = {{{"key", "a"}, "-k65"},
                      {{"key", "b"}, "-k66"},
                      {{"key", "Return"}, "-k13"},
                      {{"mousemove", "--window", id, "40", "50"}, "at 40,50"},
                      {{"click", "1"}, "-m1"},
                      {{"key", "Escape"}, "input end"}};
        for (const Input& in : inputs) {
            if (in.command[0] == "mousemove") XdotoolUntil(in.command);
            else XdotoolOnce(in.command);
            if (!WaitForText(log, in.taken, left())) missed.push_back(in.taken);
        }
    }
    unsetenv("DISPLAY");
    int code = WaitFor(pid, 30);
    ASSERT_TRUE(ready) << "the game did not start";
    ASSERT_FALSE(id.empty()) << "the game's window was not mapped and focused";
    EXPECT_TRUE(missed.empty()) << "not taken: " << missed.front() << "\n" << ReadText(log);
    EXPECT_EQ(code, 0);
    std::vector<std::string> live = InputLines(ReadText(log));
    // Each event is looked for on its own: on a busy machine a press and its release can fall into one step.
    for (const char* seen : {"+k65", "-k65", "+k66", "text=ab", "+k13", "at 40,50", "+m1", "-m1", "+k27"})
        EXPECT_TRUE(Contains(live, seen)) << seen << "\n" << ReadText(log);
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back(), "input end");

    // The playback runs as fast as the machine steps the game: it replays as many steps as the live run took, and
    // at the live run's 60 a second it would take as long again.
    std::string played = dir + "/played.log";
    pid_t again = StartRunner(dir, {"-game", dir + "/input.game", "-playback", dir + "/live.rec"},
                              {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "TESSARA_INPUT_STEPS=3600",
                               "TESSARA_INPUT_SPEED=100000"},
                              played);
    ASSERT_GT(again, 0);
    EXPECT_EQ(WaitFor(again, 90), 0);
    EXPECT_EQ(InputLines(ReadText(played)), live);
    std::system(("rm -rf " + dir).c_str());
}

// The runner on a virtual X server draws a still frame; the root window, grabbed while the game runs, shows in
// the game's window exactly the pixels the device read back from its screen.
TEST(ProgramXvfb, TheWindowShowsTheFrameTheDeviceDrew) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    char tmpl[] = "/tmp/tessara_frame_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::ofstream(dir + "/frame.game") << "test game\n";
    std::string log = dir + "/frame.log";
    pid_t pid = StartRunner(dir, {"-game", dir + "/frame.game"},
                            {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                             "XDG_DATA_HOME=" + dir + "/data", "ASAN_OPTIONS=detect_leaks=0"},
                            log);
    ASSERT_GT(pid, 0);
    bool saved = WaitForText(log, "frame saved", 60);
    std::string id, geometry;
    std::vector<uint32_t> root;
    int rw = 0, rh = 0;
    bool grabbed = false;
    setenv("DISPLAY", display.name.c_str(), 1);
    if (saved) {
        id = WaitForMappedWindow({"--pid", std::to_string(pid)}, 60);
        if (!id.empty()) XdotoolUntil({"getwindowgeometry", "--shell", id}, &geometry);
        grabbed = GrabRoot(display.name, &rw, &rh, &root);
    }
    unsetenv("DISPLAY");
    int code = WaitFor(pid, 60);
    ASSERT_TRUE(saved) << ReadText(log);
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(id.empty()) << "xdotool did not find the game's window";
    ASSERT_TRUE(grabbed) << "the root window could not be grabbed";
    int wx = -1, wy = -1;
    for (std::istringstream in(geometry); std::getline(in, geometry);) {
        if (geometry.rfind("X=", 0) == 0) wx = std::atoi(geometry.c_str() + 2);
        if (geometry.rfind("Y=", 0) == 0) wy = std::atoi(geometry.c_str() + 2);
    }
    ASSERT_GE(wx, 0);
    ASSERT_GE(wy, 0);
    // The saved screen, wherever the save area put it below the data folder.
    std::string png;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir + "/data"))
        if (e.path().filename() == "frame.png") png = ReadText(e.path().string());
    ASSERT_FALSE(png.empty()) << "the screen was not saved";
    int32_t w = 0, h = 0;
    const uint32_t* decoded = GR_PNG_Decode(png.data(), png.size(), &w, &h, false);
    ASSERT_NE(decoded, nullptr);
    std::vector<uint32_t> frame(decoded, decoded + (size_t)w * h);
    GR_PNG_Release();
    ASSERT_LE(wx + w, rw);
    ASSERT_LE(wy + h, rh);
    int mismatches = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t want = frame[(size_t)y * w + x] & 0xFFFFFF;
            colours.insert(want);
            if (root[(size_t)(wy + y) * rw + wx + x] != want) mismatches++;
        }
    EXPECT_GE(colours.size(), 5u); // the frame's regions are all there to compare
    EXPECT_EQ(mismatches, 0);
    std::system(("rm -rf " + dir).c_str());
}

namespace {
// Asks the window to close as a window manager's title-bar button does (the WM_DELETE_WINDOW protocol message), via
// Python's bindings to the X library. False when Python could not send it.
bool AskWindowToClose(const std::string& window) {
    static const char* kScript = R"(
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
if not d: sys.exit(1)
e = ClientMessage(type=33, display=d, window=int(sys.argv[1]), format=32)
e.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
e.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(d, e.window, 0, 0, ctypes.byref(e))
x.XSync(d, 0)
)";
    std::string out;
    return pdlg::RunProgram({"python3", "-c", kScript, window}, &out) == 0;
}

// The window's top-left corner on the screen.
bool WindowPlace(const std::string& id, int* x, int* y) {
    std::string geometry;
    if (!XdotoolUntil({"getwindowgeometry", "--shell", id}, &geometry)) return false;
    *x = *y = -1;
    for (std::istringstream in(geometry); std::getline(in, geometry);) {
        if (geometry.rfind("X=", 0) == 0) *x = std::atoi(geometry.c_str() + 2);
        if (geometry.rfind("Y=", 0) == 0) *y = std::atoi(geometry.c_str() + 2);
    }
    return *x >= 0 && *y >= 0;
}

// A rectangle of the screen, grabbed, as rows of 0xRRGGBB (empty when the grab failed).
std::vector<uint32_t> GrabRect(const std::string& display, int x0, int y0, int w, int h) {
    int rw = 0, rh = 0;
    std::vector<uint32_t> root, out;
    if (!GrabRoot(display, &rw, &rh, &root) || x0 < 0 || y0 < 0 || x0 + w > rw || y0 + h > rh) return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(root[(size_t)(y0 + y) * rw + x0 + x]);
    return out;
}
} // namespace

// A runtime error with a report longer than the screen, on a virtual X server: the dialog shows the report in a
// text area that scrolls (the wheel, then End, bring other lines into view), closing it from the title bar does not
// answer it, and Ignore lets the game go on. Screenshots of the dialog at the top and at the end of the report are
// left in the test's folder (error_dialog_top.png, error_dialog_end.png).
TEST(ProgramXvfb, TheErrorDialogScrollsItsReportAndOnlyItsButtonsEndIt) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import") || !OnPath("python3"))
        GTEST_SKIP() << "Xvfb, xdotool, import or python3 is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    char tmpl[] = "/tmp/tessara_errdlg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::ofstream(dir + "/long_error.game") << "test game\n";
    std::string log = dir + "/error.log";
    pid_t pid = StartRunner(dir, {"-game", dir + "/long_error.game"},
                            {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                             "XDG_DATA_HOME=" + dir + "/data", "ASAN_OPTIONS=detect_leaks=0"},
                            log);
    ASSERT_GT(pid, 0);
    // The text area of the dialog, relative to its window, and the Ignore button's middle.
    const int areaX = 15, areaY = 15, areaW = 540, areaH = 420, ignoreX = 138, ignoreY = 475;
    bool shown = WaitForText(log, "showing error", 60);
    std::string id;
    int wx = -1, wy = -1;
    std::vector<uint32_t> top, wheeled, end;
    bool closeSent = false, stillOpen = false, goneOnBeforeAnswer = true;
    setenv("DISPLAY", display.name.c_str(), 1);
    if (shown) id = WaitForWindow({"--name", "Code Error"}, 60);
    if (!id.empty() && WindowPlace(id, &wx, &wy)) {
        auto area = [&] { return GrabRect(display.name, wx + areaX, wy + areaY, areaW, areaH); };
        auto changedFrom = [&](const std::vector<uint32_t>& before, std::vector<uint32_t>* now) {
            return StepUntil([&] { return !(*now = area()).empty() && *now != before; },
                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, 30);
        };
        // The first lines drawn: white paper with the report's ink on it.
        StepUntil([&] {
            top = area();
            long white = std::count(top.begin(), top.end(), 0xFFFFFFu);
            return white > (long)top.size() / 2 && white < (long)top.size() * 99 / 100;
        }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, 30);
        std::system(("import -display " + display.name + " -window " + id + " error_dialog_top.png").c_str());
        // Closed from the title bar, then the wheel turned over the text: once the text has moved, the close had
        // been taken before it, and the dialog is still there.
        closeSent = AskWindowToClose(id);
        XdotoolUntil({"mousemove", "--window", id, std::to_string(areaX + 100), std::to_string(areaY + 100)});
        XdotoolOnce({"click", "5"});
        bool scrolled = changedFrom(top, &wheeled);
        EXPECT_TRUE(scrolled) << "the report did not scroll with the wheel";
        stillOpen = !XdotoolOnce({"search", "--onlyvisible", "--name", "Code Error"}).out.empty();
        goneOnBeforeAnswer = ReadText(log).find("after error") != std::string::npos;
        XdotoolOnce({"key", "End"});
        EXPECT_TRUE(changedFrom(wheeled, &end)) << "End did not scroll to the end of the report";
        std::system(("import -display " + display.name + " -window " + id + " error_dialog_end.png").c_str());
        XdotoolUntil({"mousemove", "--window", id, std::to_string(ignoreX), std::to_string(ignoreY)});
        XdotoolOnce({"click", "1"});
    }
    bool ignored = WaitForText(log, "after error", 60);
    unsetenv("DISPLAY");
    int code = WaitFor(pid, 60);
    ASSERT_TRUE(shown) << ReadText(log);
    ASSERT_FALSE(id.empty()) << "the error dialog was not mapped and focused";
    ASSERT_FALSE(top.empty()) << "the screen could not be grabbed";
    EXPECT_TRUE(closeSent) << "python3 could not ask the window to close";
    EXPECT_TRUE(stillOpen) << "closing from the title bar ended the dialog";
    EXPECT_FALSE(goneOnBeforeAnswer) << "the game went on before the dialog was answered";
    EXPECT_TRUE(ignored) << "Ignore did not let the game go on\n" << ReadText(log);
    EXPECT_EQ(code, 0);
    EXPECT_NE(ReadText(log).find("last line of the report"), std::string::npos); // the console has the whole report
    std::system(("rm -rf " + dir).c_str());
}
