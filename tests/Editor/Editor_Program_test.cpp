// The program itself on a virtual X server, driven with xdotool as a person drives it, for what a person loses or
// trips over: unsaved work on Exit, the window's close, New and Open; a JPEG saved as PNG data under its old name;
// the main keyboard's zoom keys; a long clipboard text sent in parts; Open without a file window program; an image
// that does not open; the "*" after undoing back to the saved state. The desktop's dialogs are a stand-in zenity
// first on the PATH that notes how it was asked and answers from a list the test writes. Every input waits until
// the program shows that it has taken it (on the screen, in its caption, in a file or in what it asked), with
// generous limits and no fixed pauses. Skips when Xvfb, xdotool or ImageMagick's import is missing.
#include "../Graphics_API/Image_Fixtures.h"
#include "../TestSupport/VirtualDisplay.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
template <typename F> bool WaitFor(F condition, double seconds = 90) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A PNG file's size and pixels (0xAARRGGBB); empty when it is not one.
std::vector<uint32_t> DecodePng(const std::string& path, int* w, int* h) {
    std::string bytes = ReadText(path);
    *w = *h = 0;
    uint32_t* px = bytes.empty() ? nullptr : GR_PNG_Decode(bytes.data(), bytes.size(), w, h, true);
    if (!px) return {};
    std::vector<uint32_t> out(px, px + (size_t)*w * *h);
    GR_PNG_Release();
    return out;
}

// An opaque PNG of one colour (0xRRGGBB).
bool WriteOpaquePng(const std::string& path, int w, int h, uint32_t rgb) {
    uint8_t b[4] = {(uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb, 255};
    uint32_t word;
    std::memcpy(&word, b, 4);
    std::vector<uint32_t> rgba((size_t)w * h, word);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!GR_PNG_Encode(rgba.data(), w, h, &bytes, &size)) return false;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), (std::streamsize)size);
    MemoryManager::Free(bytes);
    return true;
}

bool IsPng(const std::string& bytes) { return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }
} // namespace

class EditorOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
        char dir[] = "/tmp/tessara-editor-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_work = m_dir + "/work";
        m_bin = m_dir + "/bin";
        for (const std::string& d : {m_work, m_bin, m_dir + "/data"}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
        // The stand-in zenity: each run notes its arguments on one line, takes the first answer of the list and
        // answers it: "yes" and "no" as a question's buttons, any other text as the file chosen.
        m_asked = m_dir + "/asked";
        m_answers = m_dir + "/answers";
        std::ofstream(m_answers).close();
        std::ofstream z(m_bin + "/zenity");
        z << "#!/bin/sh\nprintf '%s ' \"$@\" >> '" << m_asked << "'\necho >> '" << m_asked << "'\n"
          << "a=$(head -n 1 '" << m_answers << "')\nsed -i 1d '" << m_answers << "'\n"
          << "case \"$a\" in yes) exit 0;; no|'') exit 1;; *) printf '%s\\n' \"$a\";; esac\n";
        z.close();
        ASSERT_EQ(chmod((m_bin + "/zenity").c_str(), 0755), 0);
        if (!m_display.Start()) GTEST_SKIP() << "no virtual display could be started";
        setenv("DISPLAY", m_display.name.c_str(), 1);
    }
    void TearDown() override {
        StopProgram();
        m_display.Stop();
        if (!m_dir.empty() && std::system(("rm -rf '" + m_dir + "'").c_str()) != 0) ADD_FAILURE() << "could not remove " << m_dir;
    }

    // The program started in the work folder with the arguments; `dialogs`: the stand-in zenity on its PATH (else
    // a PATH with no program at all).
    void Start(const std::vector<std::string>& args, bool dialogs = true) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("PATH=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
                entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("DISPLAY=" + m_display.name);
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("XDG_DATA_HOME=" + m_dir + "/data");
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        env.push_back(dialogs ? "PATH=" + m_bin + ":/usr/bin:/bin" : "PATH=" + m_dir + "/nothing");
        std::vector<std::string> argv = {TESSARA_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        for (std::string& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (std::string& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        m_log = m_dir + "/program.log";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, m_work.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        ASSERT_EQ(posix_spawn(&m_pid, a[0], &fa, nullptr, a.data(), e.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // The editor's window, mapped with the keyboard, and its place (the window shown before the first frame may
    // be replaced by the one drawn into: a window that went away is looked for again).
    void Window() {
        m_window.clear();
        for (int tries = 0; m_window.empty() && tries < 6; ++tries) m_window = WaitForWindowOf(m_pid, 20);
        ASSERT_FALSE(m_window.empty()) << Context();
        std::string g;
        ASSERT_TRUE(XdotoolUntil({"getwindowgeometry", "--shell", m_window}, &g)) << Context();
        std::istringstream lines(g);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0) m_wx = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) m_wy = std::atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) m_ww = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) m_wh = std::atoi(line.c_str() + 7);
        }
    }
    bool Ended(int* code) {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return true;
    }
    void StopProgram() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        if (!WaitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 30)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    std::string Context() {
        pdlg::RunProgram({"import", "-display", m_display.name, "-window", "root", "editor-on-display.failure.png"}, nullptr);
        return "(the screen: editor-on-display.failure.png) asked:\n" + ReadText(m_asked) + "program output:\n" + ReadText(m_log);
    }

    std::string Caption() {
        std::string name;
        XdotoolUntil({"getwindowname", m_window}, &name, 10);
        return name;
    }
    bool Modified() { return Caption().find('*') != std::string::npos; }
    void Answer(const std::vector<std::string>& answers) {
        std::ofstream out(m_answers, std::ios::app);
        for (const std::string& a : answers) out << a << "\n";
    }
    // The questions and dialogs asked so far, one a line.
    std::vector<std::string> Asked() {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(m_asked));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A key with modifiers held until the program shows the key's effect; pressed anew every few seconds while
    // `again` (an effect that may be asked for twice).
    template <typename F> bool Chord(const std::vector<std::string>& modifiers, const std::string& key, F shown, bool again = false) {
        XdotoolOnce({"windowfocus", m_window}, 10);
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
    // A click in the workspace's right part (`down` pixels below its middle), which the canvas of a 64 x 64 image
    // at the starting zoom covers whole: the pencil paints the pixel there.
    bool Paint(int down = 0) {
        XdotoolUntil({"mousemove", "--window", m_window, "--sync", std::to_string(m_ww - 60), std::to_string(m_wh / 2 + down)});
        Xdotool({"click", "1"});
        bool painted = WaitFor([&] { return Modified(); });
        XdotoolUntil({"mousemove", "--window", m_window, "--sync", std::to_string(m_ww - 60), "3"});
        return painted;
    }
    // The program's windows on the screen, with their rectangles.
    std::vector<std::pair<std::string, std::array<int, 4>>> Windows() {
        std::vector<std::pair<std::string, std::array<int, 4>>> found;
        XdotoolRun run = XdotoolOnce({"search", "--onlyvisible", "--pid", std::to_string(m_pid)}, 10);
        std::istringstream ids(run.Ok() ? run.out : "");
        for (std::string id; std::getline(ids, id);) {
            XdotoolRun g = XdotoolOnce({"getwindowgeometry", "--shell", id}, 10);
            if (!g.Ok()) continue;
            std::array<int, 4> r{};
            std::istringstream lines(g.out);
            for (std::string line; std::getline(lines, line);)
                for (int k = 0; k < 4; ++k) {
                    const char* key[] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
                    if (line.rfind(key[k], 0) == 0) r[k] = std::atoi(line.c_str() + std::strlen(key[k]));
                }
            found.emplace_back(id, r);
        }
        return found;
    }
    // The colour (0xRRGGBB) of each point of the screen.
    bool Grab(int* w, int* h, std::vector<uint32_t>* root) { return GrabRoot(m_display.name, w, h, root); }

    VirtualDisplay m_display;
    pid_t m_pid = -1;
    std::string m_dir, m_work, m_bin, m_asked, m_answers, m_log, m_window;
    int m_wx = 0, m_wy = 0, m_ww = 0, m_wh = 0;
};

// Exit, the window's close, New and Open each ask before unsaved work is lost and do what was answered: No to
// saving and No to throwing the changes away keeps the editor and the drawing; Yes to saving writes the file first.
// With nothing unsaved nothing is asked.
TEST_F(EditorOnDisplay, UnsavedWorkIsAskedForBeforeItIsLost) {
    const std::string image = m_work + "/image.png";
    ASSERT_TRUE(WriteOpaquePng(image, 64, 64, 0xFFFFFF));
    const std::string original = ReadText(image);
    Start({"image.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    ASSERT_TRUE(Paint()) << Context();

    // Alt+F4, File > Open (Ctrl+O) and File > New (Ctrl+N): each asks twice, and the two No answers keep it all.
    struct Way {
        std::vector<std::string> modifiers;
        const char* key;
    } ways[] = {{{"alt"}, "F4"}, {{"ctrl"}, "o"}, {{"ctrl"}, "n"}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.key);
        size_t before = Asked().size();
        Answer({"no", "no"});
        ASSERT_TRUE(Chord(way.modifiers, way.key, [&] { return Asked().size() >= before + 2; })) << Context();
        std::vector<std::string> asked = Asked();
        EXPECT_NE(asked[before].find("--question"), std::string::npos) << asked[before];
        EXPECT_NE(asked[before].find("Save the changes to 'image.png' first?"), std::string::npos) << asked[before];
        EXPECT_NE(asked[before + 1].find("Discard the changes to 'image.png'?"), std::string::npos) << asked[before + 1];
        // The boxes bear the program's name in their title (the window's caption).
        for (size_t k : {before, before + 1})
            EXPECT_NE(asked[k].find("--title=image.png* - Tessara"), std::string::npos) << asked[k];
        int code = 0;
        EXPECT_FALSE(WaitFor([&] { return Ended(&code) || Asked().size() > before + 2; }, 2)) << Context();
        EXPECT_TRUE(Modified()) << Caption();
    }
    EXPECT_EQ(ReadText(image), original);

    // File > Exit's way with Yes to saving: the drawing is written, then the editor ends.
    Answer({"yes"});
    int code = -1;
    ASSERT_TRUE(Chord({"alt"}, "F4", [&] { return Ended(&code); })) << Context();
    EXPECT_EQ(code, 0);
    int w = 0, h = 0;
    std::vector<uint32_t> saved = DecodePng(image, &w, &h);
    ASSERT_EQ(w, 64);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), 0xFFFFFFFFu), 64 * 64 - 1) << "the painted pixel is saved";

    // Unchanged, the image goes without a question.
    size_t asked = Asked().size();
    Start({"image.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    ASSERT_TRUE(Chord({"alt"}, "F4", [&] { return Ended(&code); })) << Context();
    EXPECT_EQ(Asked().size(), asked);
}

// Undoing back to the saved state clears the "*" of the caption; redoing past it sets it again.
TEST_F(EditorOnDisplay, UndoBackToTheSavedStateClearsTheModifiedMark) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/image.png", 64, 64, 0x336699));
    Start({"image.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    ASSERT_TRUE(Paint()) << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "z", [&] { return !Modified(); })) << Caption() << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "y", [&] { return Modified(); })) << Caption() << Context();
    // Saved there: an undo now leaves the saved state, a redo comes back to it.
    ASSERT_TRUE(Chord({"ctrl"}, "s", [&] { return !Modified(); })) << Caption() << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "z", [&] { return Modified(); })) << Caption() << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "y", [&] { return !Modified(); })) << Caption() << Context();
}

// A JPEG opened and changed is never overwritten with PNG data: Save goes through Save As, offered under the name
// with ".png"; a name given with ".jpg" gets ".png". The JPEG stays as it was.
TEST_F(EditorOnDisplay, AnOpenedJpegIsSavedAsAPngBesideIt) {
    Bytes jpeg = MakeJPEG(64, 64, 3, Bytes((size_t)64 * 64 * 3, 0x80));
    ASSERT_FALSE(jpeg.empty());
    const std::string photo = m_work + "/photo.jpg";
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), (std::streamsize)jpeg.size());
    Start({"photo.jpg"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("photo.jpg") != std::string::npos; })) << Context();
    ASSERT_TRUE(Paint()) << Context();

    Answer({m_work + "/photo.png"});
    ASSERT_TRUE(Chord({"ctrl"}, "s", [&] { return IsPng(ReadText(m_work + "/photo.png")); })) << Context();
    ASSERT_FALSE(Asked().empty());
    EXPECT_NE(Asked().back().find("--save"), std::string::npos) << Asked().back();
    EXPECT_NE(Asked().back().find("photo.png"), std::string::npos) << Asked().back();
    EXPECT_EQ(Asked().back().find("*.jpg"), std::string::npos) << "no JPEG filter: " << Asked().back();
    EXPECT_TRUE(WaitFor([&] { return Caption().find("photo.png") != std::string::npos && !Modified(); })) << Caption();

    ASSERT_TRUE(Paint(40)) << Context();
    Answer({m_work + "/copy.jpg"});
    ASSERT_TRUE(Chord({"ctrl", "shift"}, "s", [&] { return IsPng(ReadText(m_work + "/copy.png")); })) << Context();
    struct stat st;
    EXPECT_NE(stat((m_work + "/copy.jpg").c_str(), &st), 0) << "no PNG data under a .jpg name";
    const std::string kept = ReadText(photo);
    EXPECT_TRUE(kept.size() == jpeg.size() && std::equal(kept.begin(), kept.end(), jpeg.begin(), [](char a, uint8_t b) { return (uint8_t)a == b; }))
        << "the JPEG changed";
}

// Ctrl with the main keyboard's = (+ with Shift) and - zooms as the View menu shows: the canvas of a 16 x 16 red
// image grows from 128 to 256 pixels across (zoom 8 to 16) and shrinks back.
TEST_F(EditorOnDisplay, MainKeyboardZoomKeysZoom) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/red.png", 16, 16, 0xFF0000));
    Start({"red.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    auto redWidth = [&] {
        int w = 0, h = 0, widest = 0;
        std::vector<uint32_t> root;
        if (!Grab(&w, &h, &root)) return -1;
        for (int y = std::max(0, m_wy); y < std::min(h, m_wy + m_wh); ++y) {
            int n = 0;
            for (int x = std::max(0, m_wx); x < std::min(w, m_wx + m_ww); ++x) n += root[(size_t)y * w + x] == 0xFF0000;
            widest = std::max(widest, n);
        }
        return widest;
    };
    // (Lines the canvas may draw over the image take a few of its pixels.)
    auto atZoom8 = [&] { int n = redWidth(); return n > 112 && n <= 128; };
    auto atZoom16 = [&] { int n = redWidth(); return n > 240 && n <= 256; };
    ASSERT_TRUE(WaitFor(atZoom8)) << redWidth() << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "equal", atZoom16)) << redWidth() << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "minus", atZoom8)) << redWidth() << Context();
    ASSERT_TRUE(Chord({"ctrl", "shift"}, "equal", atZoom16)) << redWidth() << Context();
}

// A clipboard text of more than 4000 bytes from a Tk program, which sends it in parts, is pasted whole: Ctrl+V in
// the New Image window's width box (its text selected) takes the digits "24" it begins with, and Enter makes a
// 24 x 24 image. A paste that brings nothing leaves the selected width as it was.
TEST_F(EditorOnDisplay, ALongClipboardTextSentInPartsIsPasted) {
    std::string probe;
    if (pdlg::RunProgram({"python3", "-c", "import tkinter"}, &probe) != 0) GTEST_SKIP() << "python3 with tkinter is not installed";
    ASSERT_TRUE(WriteOpaquePng(m_work + "/image.png", 20, 20, 0x00FF00));
    Start({"image.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    auto saveAs = [&](const std::string& name, int* w, int* h) {
        std::vector<uint32_t> px;
        Answer({m_work + "/" + name});
        Chord({"ctrl", "shift"}, "s", [&] { return !(px = DecodePng(m_work + "/" + name, w, h)).empty(); }, true);
        return px;
    };
    // The editor's window as the screen shows it, and a wait for it to change from that.
    auto look = [&] {
        int w = 0, h = 0;
        std::vector<uint32_t> root, out;
        if (!Grab(&w, &h, &root)) return out;
        for (int y = std::max(0, m_wy); y < std::min(h, m_wy + m_wh); ++y)
            for (int x = std::max(0, m_wx); x < std::min(w, m_wx + m_ww); ++x) out.push_back(root[(size_t)y * w + x]);
        return out;
    };
    // (More than a caret's blink: the selection's highlight and text going or coming.)
    auto changes = [&](const std::vector<uint32_t>& from, double seconds) {
        return WaitFor([&] {
            std::vector<uint32_t> now = look();
            if (now.size() != from.size()) return false;
            size_t differ = 0;
            for (size_t i = 0; i < now.size(); ++i) differ += now[i] != from[i];
            return differ > 60;
        }, seconds);
    };
    // Ctrl+N: the New Image window opens with the width's text selected.
    auto newImage = [&] {
        std::vector<uint32_t> before = look();
        return Chord({"ctrl"}, "n", [&] { return changes(before, 0.5); }, true);
    };
    // Nothing on the clipboard: Ctrl+V changes nothing, the width stays 20 and Enter makes a new 20 x 20 image.
    ASSERT_TRUE(newImage()) << Context();
    std::vector<uint32_t> before = look();
    Xdotool({"key", "ctrl+v"});
    EXPECT_FALSE(changes(before, 3)) << "the selected width went";
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return Caption().find("Untitled") != std::string::npos; })) << Caption() << Context();
    int w = 0, h = 0;
    saveAs("blank.png", &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);

    // The Tk program owns the clipboard with "24" and 5000 letters the width box refuses.
    const std::string ready = m_dir + "/owner.ready";
    const std::string script = "import tkinter\nr = tkinter.Tk()\nr.withdraw()\nr.clipboard_clear()\nr.clipboard_append('24' + 'x' * 5000)\n"
                               "r.update()\nopen('" + ready + "', 'w').close()\nr.mainloop()\n";
    pid_t owner = -1;
    std::vector<std::string> args = {"python3", "-c", script};
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&owner, "python3", nullptr, nullptr, a.data(), environ), 0);
    struct stat st;
    ASSERT_TRUE(WaitFor([&] { return stat(ready.c_str(), &st) == 0; })) << "the Tk program did not take the clipboard";
    ASSERT_TRUE(newImage()) << Context();
    before = look();
    Xdotool({"key", "ctrl+v"});
    EXPECT_TRUE(changes(before, 60)) << "nothing was pasted " << Context();
    Xdotool({"key", "Return"});
    saveAs("pasted.png", &w, &h);
    EXPECT_EQ(w, 24) << Context();
    EXPECT_EQ(h, 24);
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
}

// Without zenity or kdialog, File > Open says in a box what to install, drawn over the editor's window; Enter
// closes it and the editor goes on.
TEST_F(EditorOnDisplay, OpenWithoutAFileWindowProgramSaysWhatToInstall) {
    Start({}, false);
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(Chord({"ctrl"}, "o", [&] { return Windows().size() >= 2; }, true)) << Context();
    auto shown = Windows();
    auto box = std::min_element(shown.begin(), shown.end(), [](auto& a, auto& b) { return a.second[2] * a.second[3] < b.second[2] * b.second[3]; });
    const std::array<int, 4> r = box->second;
    EXPECT_TRUE(WaitFor([&] {
        int w = 0, h = 0, ink = 0;
        std::vector<uint32_t> root;
        if (!Grab(&w, &h, &root)) return false;
        for (int y = std::max(0, r[1]); y < std::min(h, r[1] + r[3]); ++y)
            for (int x = std::max(0, r[0]); x < std::min(w, r[0] + r[2]); ++x) ink += (root[(size_t)y * w + x] & 0xFF) < 100;
        return ink > 200;
    })) << Context();
    EXPECT_TRUE(Asked().empty());
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
        if (focus.Ok() && FirstWindow(focus.out) == box->first) Xdotool({"key", "Return"});
        closed = WaitFor([&] { return Windows().size() == 1; }, 2);
    }
    EXPECT_TRUE(closed) << Context();
}

// An image named on the command line that does not open (wider than 1024 pixels) is reported over the editor's
// window drawn behind the box, not over a black one.
TEST_F(EditorOnDisplay, AnImageThatDoesNotOpenIsReportedOverTheDrawnWindow) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/w.png", 2048, 16, 0x123456));
    Start({"w.png"}, false); // (the box is then the program's own, not zenity's)
    ASSERT_TRUE(WaitFor([&] { return Windows().size() >= 2; })) << Context();
    auto shown = Windows();
    auto editor = std::max_element(shown.begin(), shown.end(), [](auto& a, auto& b) { return a.second[2] * a.second[3] < b.second[2] * b.second[3]; });
    auto box = std::min_element(shown.begin(), shown.end(), [](auto& a, auto& b) { return a.second[2] * a.second[3] < b.second[2] * b.second[3]; });
    // The editor's window outside the box: its menu strip and panels, not black.
    const std::array<int, 4> e = editor->second, b = box->second;
    EXPECT_TRUE(WaitFor([&] {
        int w = 0, h = 0, black = 0, seen = 0;
        std::vector<uint32_t> root;
        if (!Grab(&w, &h, &root)) return false;
        for (int y = std::max(0, e[1]); y < std::min(h, e[1] + e[3]); ++y)
            for (int x = std::max(0, e[0]); x < std::min(w, e[0] + e[2]); ++x) {
                if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3]) continue;
                ++seen;
                black += root[(size_t)y * w + x] == 0;
            }
        return seen > 0 && black < seen / 10;
    }, 30)) << Context();
}

// At rest the editor sleeps until input comes: its main thread wakes a few times a second (the caret's blink in
// the New Image window), not at each of its 144 steps a second or every second one. The caret still blinks with
// nothing pressed, and a key typed is shown without waiting for the next blink.
TEST_F(EditorOnDisplay, AtRestTheEditorSleepsUntilInputComesAndTheCaretStillBlinks) {
    Start({});
    Window();
    // The main thread's sleeps over two seconds.
    auto sleeps = [&] {
        auto count = [&] {
            std::istringstream in(ReadText("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/status"));
            for (std::string line; std::getline(in, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
            return -1L;
        };
        long before = count();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return count() - before;
    };
    long least = 1 << 30;
    EXPECT_TRUE(WaitFor([&] { return (least = std::min(least, sleeps())) < 30; }, 60)) << least << " sleeps in two seconds " << Context();
    // The New Image window: its width field's caret blinks on its own.
    auto screen = [&] {
        int w = 0, h = 0;
        std::vector<uint32_t> root;
        Grab(&w, &h, &root);
        return root;
    };
    std::vector<uint32_t> before = screen();
    ASSERT_TRUE(Chord({"ctrl"}, "n", [&] { return screen() != before; })) << Context();
    std::vector<uint32_t> first = screen();
    EXPECT_TRUE(WaitFor([&] { return screen() != first; }, 30)) << "the caret did not blink " << Context();
    least = 1 << 30;
    EXPECT_TRUE(WaitFor([&] { return (least = std::min(least, sleeps())) < 30; }, 60)) << least << " sleeps in two seconds " << Context();
    // A digit typed replaces the selected width at once (the blink alone leaves the box's text as it was).
    std::vector<uint32_t> typed = screen();
    Xdotool({"key", "7"});
    EXPECT_TRUE(WaitFor([&] {
        std::vector<uint32_t> now = screen();
        size_t changed = 0;
        for (size_t i = 0; i < now.size() && i < typed.size(); ++i) changed += now[i] != typed[i];
        return changed > 60; // more than a caret's column
    }, 30)) << Context();
}

// The New Image window's caret blinks on and off at rest, and nothing else on the screen changes with it: two
// pictures a blink apart differ only in a caret-sized column inside the window, and the next blink brings the first
// picture back. (With TESSARA_TEST_SHOTS naming a folder, the two pictures are written there to be looked at.)
TEST_F(EditorOnDisplay, TheNewImageCaretBlinksOnAndOffAndNothingElseChanges) {
    Start({});
    Window();
    int w = 0, h = 0;
    auto screen = [&] {
        std::vector<uint32_t> root;
        Grab(&w, &h, &root);
        return root;
    };
    std::vector<uint32_t> before = screen();
    ASSERT_TRUE(Chord({"ctrl"}, "n", [&] { return screen() != before; })) << Context();
    // The pictures as they come, each one that differs from the last kept, until the window has settled and the
    // caret has turned three times.
    std::vector<std::vector<uint32_t>> seen{screen()};
    ASSERT_TRUE(WaitFor([&] {
        std::vector<uint32_t> now = screen();
        if (!now.empty() && now != seen.back()) seen.push_back(now);
        return seen.size() >= 4;
    }, 30)) << "the caret did not blink " << Context();
    const std::vector<uint32_t>& a = seen[1];
    const std::vector<uint32_t>& b = seen[2];
    const std::vector<uint32_t>& c = seen[3];
    ASSERT_EQ(a.size(), (size_t)w * h);
    ASSERT_EQ(b.size(), a.size());
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a[(size_t)y * w + x] != b[(size_t)y * w + x]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    ASSERT_GE(x1, 0);
    EXPECT_LE(x1 - x0 + 1, 3) << "more than the caret changed: " << x0 << "," << y0 << " to " << x1 << "," << y1;
    EXPECT_LE(y1 - y0 + 1, 20) << "more than the caret changed: " << x0 << "," << y0 << " to " << x1 << "," << y1;
    EXPECT_TRUE(c == a) << "the caret's next turn did not bring the first picture back";
    if (const char* shots = std::getenv("TESSARA_TEST_SHOTS")) {
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint32_t>& px = i ? b : a;
            std::vector<uint32_t> rgba(px.size());
            for (size_t k = 0; k < px.size(); ++k)
                rgba[k] = 0xFF000000u | ((px[k] >> 16) & 0xFF) | (px[k] & 0xFF00) | ((px[k] & 0xFF) << 16);
            uint8_t* bytes = nullptr;
            size_t size = 0;
            ASSERT_TRUE(GR_PNG_Encode(rgba.data(), w, h, &bytes, &size));
            std::ofstream(std::string(shots) + (i ? "/caret-b.png" : "/caret-a.png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes), (std::streamsize)size);
            MemoryManager::Free(bytes);
        }
    }
}

namespace {
// A rectangle of a screen grab (rows of 0xRRGGBB), or empty when it does not lie on the screen whole.
std::vector<uint32_t> Region(const std::vector<uint32_t>& root, int w, int h, int x, int y, int rw, int rh) {
    std::vector<uint32_t> out;
    if (x < 0 || y < 0 || x + rw > w || y + rh > h) return out;
    for (int j = y; j < y + rh; ++j) out.insert(out.end(), root.begin() + (size_t)j * w + x, root.begin() + (size_t)j * w + x + rw);
    return out;
}
bool OneColour(const std::vector<uint32_t>& px) { return std::all_of(px.begin(), px.end(), [&](uint32_t c) { return c == px[0]; }); }
} // namespace

// A window made larger with the pointer still (the program at rest) shows no frame of the old, smaller picture
// stretched over it, with its text blurred: from the first frame after the change the menu strip and the tool
// column are drawn as sharp as before, and the status bar lies at the new bottom edge. Every picture the screen
// shows from the resize on is looked at until the new one is there.
TEST_F(EditorOnDisplay, AWindowMadeLargerIsDrawnAtItsNewSizeFromTheFirstFrame) {
    m_display.Stop();
    if (!m_display.Start(false, "1700x1100x24")) GTEST_SKIP() << "no virtual display of 1700 x 1100 could be started";
    setenv("DISPLAY", m_display.name.c_str(), 1);
    ASSERT_TRUE(WriteOpaquePng(m_work + "/small.png", 64, 64, 0x336699));
    Start({"small.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(XdotoolUntil({"windowmove", "--sync", m_window, "0", "0"})) << Context();
    ASSERT_NO_FATAL_FAILURE(Window());
    // The top-left corner (menu strip, tools, the first options) and the status bar's left end (the image's size)
    // as first drawn.
    // (Left of the workspace, whose picture changes with the size, and of the pointer's position read-out.)
    const int cw = 150, ch = 120, bw = 100, bh = 24;
    std::vector<uint32_t> top, bottom;
    ASSERT_TRUE(WaitFor([&] {
        int w = 0, h = 0;
        std::vector<uint32_t> root;
        if (!Grab(&w, &h, &root)) return false;
        top = Region(root, w, h, m_wx, m_wy, cw, ch);
        bottom = Region(root, w, h, m_wx, m_wy + m_wh - bh, bw, bh);
        return !top.empty() && !OneColour(top) && !bottom.empty() && !OneColour(bottom);
    })) << Context();
    for (auto size : {std::pair<int, int>{1600, 1000}, {900, 950}}) {
        SCOPED_TRACE(size.first);
        ASSERT_TRUE(XdotoolOnce({"windowsize", m_window, std::to_string(size.first), std::to_string(size.second)}).Ok()) << Context();
        int stretched = 0, looks = 0;
        bool drawn = false;
        WaitFor([&] {
            int w = 0, h = 0;
            std::vector<uint32_t> root;
            if (!Grab(&w, &h, &root)) return false;
            ++looks;
            std::vector<uint32_t> t = Region(root, w, h, m_wx, m_wy, cw, ch);
            // (Before the first frame the server may show the window blank.)
            if (t != top && !OneColour(t) && stretched++ == 0)
                pdlg::RunProgram({"import", "-display", m_display.name, "-window", "root", "editor-on-display.stretched.png"}, nullptr);
            drawn = t == top && Region(root, w, h, m_wx, m_wy + size.second - bh, bw, bh) == bottom;
            return drawn || stretched > 0;
        }, 30);
        EXPECT_TRUE(drawn) << Context();
        EXPECT_EQ(stretched, 0) << "of " << looks << " pictures (the first: editor-on-display.stretched.png)";
    }
}

// Zooming out with the keys about the pointer keeps the tiled image in view: a 1024 x 1024 image repeated 3 x 3,
// the pointer on the canvas, Ctrl+minus from 800 % down to 100 % leaves the whole workspace covered by the image
// at every step (the canvas's middle kept in place would throw its corner into view, and the grey beyond it).
TEST_F(EditorOnDisplay, ZoomKeysKeepTheTiledImageInView) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/big.png", 1024, 1024, 0x13A75C));
    Start({"big.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("big.png") != std::string::npos; })) << Context();
    // The workspace: right of the options column (160 pixels), below the menu strip (23), above the status bar
    // (26); the share of its pixels in the image's colour.
    auto covered = [&] {
        int w = 0, h = 0;
        std::vector<uint32_t> root;
        if (!Grab(&w, &h, &root)) return 0.0;
        std::vector<uint32_t> ws = Region(root, w, h, m_wx + 160, m_wy + 23, m_ww - 160, m_wh - 23 - 26);
        if (ws.empty()) return 0.0;
        return (double)std::count(ws.begin(), ws.end(), 0x13A75Cu) / (double)ws.size();
    };
    // X-Repeat and Y-Repeat: each box's text selected and replaced by 3, each input taken before the next (the
    // box shows the caret, then the selection, then the new text).
    for (int y : {83, 129}) {
        auto box = [&] {
            int w = 0, h = 0;
            std::vector<uint32_t> root;
            Grab(&w, &h, &root);
            return Region(root, w, h, m_wx + 92, m_wy + y - 9, 50, 18);
        };
        XdotoolUntil({"mousemove", "--window", m_window, "--sync", "116", std::to_string(y)});
        for (const char* input : {"click", "ctrl+a", "3"}) {
            std::vector<uint32_t> before = box();
            if (std::string(input) == "click") Xdotool({"click", "1"});
            else Xdotool({"key", input});
            ASSERT_TRUE(WaitFor([&] { return box() != before; }, 30)) << input << Context();
        }
    }
    XdotoolUntil({"mousemove", "--window", m_window, "--sync", std::to_string(m_ww - 200), std::to_string(m_wh / 2)});
    ASSERT_TRUE(WaitFor([&] { return covered() > 0.98; })) << Context();
    const char* zooms[] = {"Zoom: 400%", "Zoom: 200%", "Zoom: 100%"};
    for (const char* zoom : zooms) {
        SCOPED_TRACE(zoom);
        // The zoom label changes with each step: its ink at the right of the status bar.
        auto label = [&] {
            int w = 0, h = 0;
            std::vector<uint32_t> root;
            Grab(&w, &h, &root);
            return Region(root, w, h, m_wx + m_ww - 200, m_wy + m_wh - 20, 90, 16);
        };
        std::vector<uint32_t> before = label();
        ASSERT_TRUE(Chord({"ctrl"}, "minus", [&] { return label() != before; })) << Context();
        EXPECT_TRUE(WaitFor([&] { return covered() > 0.98; }, 10)) << covered() << Context();
    }
}

// Keys work while a menu is open: Escape closes it; a shortcut closes it and acts (Ctrl+Z undoes the stroke, Ctrl+Y
// redoes it). Over the open menu the status bar shows no image position.
TEST_F(EditorOnDisplay, KeysActWhileAMenuIsOpen) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/image.png", 64, 64, 0x336699));
    Start({"image.png"});
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    ASSERT_TRUE(Paint()) << Context();
    auto grab = [&](int x, int y, int w, int h) {
        int sw = 0, sh = 0;
        std::vector<uint32_t> root;
        Grab(&sw, &sh, &root);
        return Region(root, sw, sh, m_wx + x, m_wy + y, w, h);
    };
    // The File menu's page (below the strip) and the status bar's position read-out.
    auto page = [&] { return grab(0, 30, 150, 140); };
    auto readout = [&] { return grab(135, m_wh - 20, 80, 16); };
    XdotoolUntil({"mousemove", "--window", m_window, "--sync", "60", "100"});
    std::vector<uint32_t> closed;
    ASSERT_TRUE(WaitFor([&] { return !(closed = page()).empty(); })) << Context();
    // The pointer goes onto the page only once the menu shows: moved at once, the press and the move can reach the
    // program in one step on a busy machine, and the press is then taken where the pointer ended.
    auto openMenu = [&] {
        XdotoolUntil({"mousemove", "--window", m_window, "--sync", "12", "11"});
        Xdotool({"click", "1"});
        bool shown = WaitFor([&] { return page() != closed; }, 30);
        XdotoolUntil({"mousemove", "--window", m_window, "--sync", "60", "100"}); // on the page
        return shown;
    };
    ASSERT_TRUE(openMenu()) << Context();
    EXPECT_TRUE(WaitFor([&] { std::vector<uint32_t> r = readout(); return !r.empty() && OneColour(r); }, 30))
        << "a position is shown over the menu " << Context();
    XdotoolOnce({"windowfocus", m_window}, 10);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return page() == closed; }, 30)) << "Escape left the menu open " << Context();
    EXPECT_TRUE(Modified());

    ASSERT_TRUE(openMenu()) << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "z", [&] { return !Modified(); })) << "Ctrl+Z with the menu open " << Context();
    EXPECT_TRUE(WaitFor([&] { return page() == closed; }, 30)) << Context();
    ASSERT_TRUE(openMenu()) << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "y", [&] { return Modified(); })) << "Ctrl+Y with the menu open " << Context();
    EXPECT_TRUE(WaitFor([&] { return page() == closed; }, 30)) << Context();
}

// Without a window manager and without a dialog program, Ctrl+N with unsaved work asks twice in the program's own
// boxes; after No and No the keyboard is the editor's again, without a click or a focus given by anyone else:
// Ctrl+Z (sent to whatever window has the keyboard) undoes the stroke.
TEST_F(EditorOnDisplay, TheKeyboardComesBackAfterTwoBoxes) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/image.png", 64, 64, 0x336699));
    Start({"image.png"}, false);
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    ASSERT_TRUE(Paint()) << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "n", [&] { return Windows().size() >= 2; }, true)) << Context();
    // Each box: Enter once it has the keyboard (No is its default), then the next box or none.
    for (int box = 0; box < 2; ++box) {
        SCOPED_TRACE(box);
        std::string id;
        ASSERT_TRUE(WaitFor([&] {
            for (auto& w : Windows())
                if (w.first != m_window) id = w.first;
            XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
            return !id.empty() && focus.Ok() && FirstWindow(focus.out) == id;
        })) << Context();
        Xdotool({"key", "Return"});
        ASSERT_TRUE(WaitFor([&] {
            auto shown = Windows();
            return std::none_of(shown.begin(), shown.end(), [&](auto& w) { return w.first == id; });
        })) << Context();
    }
    EXPECT_TRUE(Modified());
    Xdotool({"keydown", "ctrl"});
    Xdotool({"key", "z"});
    Xdotool({"keyup", "ctrl"});
    EXPECT_TRUE(WaitFor([&] { return !Modified(); }, 30)) << "the keyboard did not come back " << Context();
}

// With unsaved work and no file window program, File > Open (Ctrl+O) says first that no file window can be shown,
// and asks nothing about the unsaved work: the one box closes with Enter, and the drawing stays.
TEST_F(EditorOnDisplay, OpenWithoutAFileWindowProgramSaysSoBeforeAskingAnything) {
    ASSERT_TRUE(WriteOpaquePng(m_work + "/image.png", 64, 64, 0x336699));
    Start({"image.png"}, false);
    ASSERT_NO_FATAL_FAILURE(Window());
    ASSERT_TRUE(WaitFor([&] { return Caption().find("image.png") != std::string::npos; })) << Context();
    ASSERT_TRUE(Paint()) << Context();
    ASSERT_TRUE(Chord({"ctrl"}, "o", [&] { return Windows().size() >= 2; }, true)) << Context();
    std::string id;
    std::array<int, 4> r{};
    for (auto& w : Windows())
        if (w.first != m_window) id = w.first, r = w.second;
    // The box that says so is wider than a question's (its text runs to two long lines).
    EXPECT_GT(r[2], 400) << Context();
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
        if (focus.Ok() && FirstWindow(focus.out) == id) Xdotool({"key", "Return"});
        closed = WaitFor([&] { return Windows().size() == 1; }, 2);
    }
    EXPECT_TRUE(closed) << Context();
    // No question was asked (each answered one leaves a line on the program's console).
    EXPECT_EQ(ReadText(m_log).find("Finished dialog"), std::string::npos) << Context();
    EXPECT_TRUE(Modified());
}
