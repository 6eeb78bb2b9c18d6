// Real key presses and mouse clicks, sent by xdotool to our SDL window on a virtual X server, arrive in the
// input state. The test starts its own Xvfb and skips when Xvfb or xdotool is missing.
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Support/Support_Various.h"
#include "os/OS_Dialog.h"
#include "../TestSupport/VirtualDisplay.h"
#include <SDL2/SDL.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <algorithm>
#include <cstdlib>
#include <thread>
// Last: the X11 headers it brings define short names (Bool, Status, None ...) as macros.
#include <SDL2/SDL_syswm.h>

// Our window on a virtual X server, shown and holding the keyboard.
class InputXvfb : public ::testing::Test {
protected:
    VirtualDisplay display;
    std::string id;
    bool started = false;

    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("DISPLAY", display.name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        started = true;

        BeforeTheWindow();
        Support_InitThreadMarker();
        IO_Init();
        IO_StartStep();
        MainWindowOptions options;
        options.infoFlags = 0x20;
        options.displayName = "TessaraInputProbe";
        Platform_SetWindowOptions(options);
        Platform_CreateMainWindow(320, 240);
        ASSERT_NE(Platform_GetMainWindow(), nullptr);
        pwin::ShowWindow(Platform_GetMainWindow());
        EXPECT_STREQ(GR_Window_GetCaption(), "TessaraInputProbe");

        id = WaitForWindow({"--name", "TessaraInputProbe"}, 60, [&] { pump(); });
        ASSERT_FALSE(id.empty()) << "the window was not mapped and focused";
        // Shift until it arrives: from then on the window has the keyboard.
        bool sawShift = false;
        const auto shiftBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!sawShift && std::chrono::steady_clock::now() < shiftBy) {
            XdotoolUntil({"windowfocus", id}, nullptr, 30, [&] { pump(); });
            Xdotool({"key", "shift"});
            sawShift = until([] { return IO_KeyPressed(16) || IO_KeyReleased(16); }, 1);
        }
        ASSERT_TRUE(sawShift) << "the window never got the keyboard";
        step();
        step();
    }
    // What a test arranges on the display before the window is made.
    virtual void BeforeTheWindow() {}
    void TearDown() override {
        if (!started) return;
        Platform_DestroyMainWindow();
        IO_Shutdown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
    }
    // One step of the input side: the window's messages, then a new step's state.
    static void step() {
        Platform_ProcessMessages();
        IO_StartStep();
    }
    static void pump() {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Steps until the condition holds or the deadline passes.
    static bool until(const std::function<bool()>& taken, int seconds = 60) {
        const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!taken()) {
            if (std::chrono::steady_clock::now() >= by) return false;
            pump();
        }
        return true;
    }
};

TEST_F(InputXvfb, KeysAndClicksFromTheXServerReachTheInputState) {

    bool sawA = false, sawReturn = false, sawClick = false, sawRelease = false;
    int clickX = -1, clickY = -1;
    std::string typed;
    int lastChar = 0;
    // What each step shows is gathered; the inputs go one at a time, each after the last was taken.
    auto gather = [&] {
        sawA = sawA || IO_KeyPressed('A');
        sawReturn = sawReturn || IO_KeyPressed(13);
        if (IO_MouseButtonPressed(1, 0)) {
            sawClick = true;
            clickX = IO_GetDeviceMouseRawX(0);
            clickY = IO_GetDeviceMouseRawY(0);
        }
        sawRelease = sawRelease || IO_MouseButtonReleased(1, 0);
        typed = IO_GetKeyboardString();
        if (IO_GetLastChar()) lastChar = IO_GetLastChar();
    };
    EXPECT_EQ(Xdotool({"key", "a", "b", "Return"}), 0);
    EXPECT_TRUE(until([&] { return gather(), sawA && sawReturn && typed == "ab" && lastChar == 13; }));
    EXPECT_TRUE(XdotoolUntil({"mousemove", "--window", id, "40", "50"}, nullptr, 30, pump));
    EXPECT_TRUE(until([&] { return gather(), IO_GetDeviceMouseRawX(0) == 40 && IO_GetDeviceMouseRawY(0) == 50; }));
    EXPECT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(until([&] { return gather(), sawClick && sawRelease; }));
    EXPECT_TRUE(sawA);
    EXPECT_TRUE(sawReturn);
    EXPECT_EQ(typed, "ab");
    EXPECT_EQ(lastChar, 13);
    EXPECT_TRUE(sawClick);
    EXPECT_TRUE(sawRelease);
    EXPECT_EQ(clickX, 40);
    EXPECT_EQ(clickY, 50);
}

// The pointer rests outside where the window will stand, and never moves: no motion ever comes for the window,
// yet its place in the input state is the real one (left of and above the window), never the window's corner.
class InputXvfbPointerOutside : public InputXvfb {
protected:
    void BeforeTheWindow() override {
        // The program's own connection first: the server would reset the pointer when xdotool, its last client,
        // left.
        ASSERT_TRUE(pwin::VideoAvailable());
        ASSERT_EQ(Xdotool({"mousemove", "--sync", "5", "7"}), 0);
    }
};

TEST_F(InputXvfbPointerOutside, ThePlaceBeforeTheFirstMotionIsWhereThePointerIs) {
    std::string where;
    ASSERT_EQ(Xdotool({"getmouselocation"}, &where), 0);
    ASSERT_EQ(where.rfind("x:5 y:7 ", 0), 0u) << where;
    int wx = 0, wy = 0;
    ASSERT_TRUE(pwin::GetClientPosition(Platform_GetMainWindow(), &wx, &wy));
    ASSERT_GT(wx, 5);
    ASSERT_GT(wy, 7);
    EXPECT_TRUE(until([&] { return IO_GetDeviceMouseRawX(0) == 5 - wx && IO_GetDeviceMouseRawY(0) == 7 - wy; }, 10))
        << IO_GetDeviceMouseRawX(0) << ", " << IO_GetDeviceMouseRawY(0) << " with the window at " << wx << ", " << wy;
    // Moved after all, the pointer is where the motion says.
    EXPECT_TRUE(XdotoolUntil({"mousemove", "--window", id, "30", "20"}, nullptr, 30, pump));
    EXPECT_TRUE(until([] { return IO_GetDeviceMouseRawX(0) == 30 && IO_GetDeviceMouseRawY(0) == 20; }));
}

// The frame's wait: a program that has been quiet sleeps on the X connection, and the poll after the wait is left
// out when nothing came. Input that came anyhow is taken by the step right after the wait that saw it arrive,
// however it arrived, and the wait still lasts its whole length.
// The window carries the program's icon, which the window manager shows beside its caption: the X server holds it
// as the window's _NET_WM_ICON, width and height first, then the pixels as 0xAARRGGBB.
TEST_F(InputXvfb, TheWindowCarriesTheProgramsIcon) {
    if (!OnPath("xprop")) GTEST_SKIP() << "xprop is not installed";
    std::string out;
    ASSERT_EQ(pdlg::RunProgram({"xprop", "-id", id, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"}, &out), 0);
    std::vector<uint32_t> words;
    for (const char* p = out.c_str(); *p;) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 10);
        if (end != p) {
            words.push_back((uint32_t)v);
            p = end;
        } else {
            ++p;
        }
    }
    std::vector<uint32_t> icon = Platform_ProgramIcon();
    ASSERT_EQ(words.size(), icon.size() + 2) << out.substr(0, 200);
    EXPECT_EQ(words[0], (uint32_t)kProgramIconSize);
    EXPECT_EQ(words[1], (uint32_t)kProgramIconSize);
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), words.begin() + 2));
}

TEST_F(InputXvfb, InputArrivingDuringTheFramesWaitIsTakenByTheNextStep) {
    TMessagePump oldPump = Support_SetMessagePump(Platform_ProcessMessages);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(Platform_GetMainWindow(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    const int connection = ConnectionNumber(info.info.x11.display);
    // Waits (up to 30 s) until the X server's bytes for us are in the connection: sent, not yet read.
    auto arrived = [&] {
        pollfd p{connection, POLLIN, 0};
        return poll(&p, 1, 30000) == 1;
    };
    ASSERT_TRUE(XdotoolUntil({"mousemove", "--window", id, "60", "70"}, nullptr, 30, [&] { pump(); }));
    ASSERT_TRUE(until([] { return IO_GetDeviceMouseRawX(0) == 60 && IO_GetDeviceMouseRawY(0) == 70; }));

    struct Case {
        const char* name;
        std::function<void()> send; // delivers the input; returns once it is on its way to the next poll
        std::function<bool()> taken;
        int64_t waitMicros;
    };
    const Case cases[] = {
        // Key and click in the connection: the wait sees the connection readable.
        {"a key from the server", [&] { ASSERT_EQ(Xdotool({"key", "a"}), 0); ASSERT_TRUE(arrived()); },
         [] { return IO_KeyPressed('A'); }, 7000},
        {"a click from the server", [&] { ASSERT_EQ(Xdotool({"click", "1"}), 0); ASSERT_TRUE(arrived()); },
         [] { return IO_MouseButtonPressed(1, 0); }, 7000},
        // The click already read into the connection's queue by the reply to a request (the clipboard asks the
        // server): nothing is left to read, but the poll must still take it.
        {"a click read in with a reply",
         [&] {
             ASSERT_EQ(Xdotool({"click", "3"}), 0);
             ASSERT_TRUE(arrived());
             pwin::Clipboard().HasText();
         },
         [] { return IO_MouseButtonPressed(2, 0); }, 7000},
        // A key put into SDL's own queue: nothing comes through the connection at all.
        {"a key in SDL's queue", [] { pwin::PushKeyEvent('B', true); }, [] { return IO_KeyPressed('B'); }, 7000},
        // Input already waiting when a long wait begins does not cut the wait short.
        {"a key before a long wait", [&] { ASSERT_EQ(Xdotool({"key", "c"}), 0); ASSERT_TRUE(arrived()); },
         [] { return IO_KeyPressed('C'); }, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A quarter of a second of frames with nothing sent: the program is quiet.
        for (auto quietFrom = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - quietFrom < std::chrono::milliseconds(250);) {
            Thread_SleepMicroseconds(7000);
            IO_StartStep();
        }
        c.send();
        auto t0 = std::chrono::steady_clock::now();
        Thread_SleepMicroseconds(c.waitMicros);
        auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        IO_StartStep();
        EXPECT_TRUE(c.taken()) << "not taken by the step after the wait";
        EXPECT_GE(waited.count(), c.waitMicros);
        // The release, and anything else the input brought, is taken before the next case.
        for (int i = 0; i < 3; ++i) {
            Thread_SleepMicroseconds(7000);
            IO_StartStep();
        }
        pwin::PushKeyEvent('B', false);
    }
    Support_SetMessagePump(oldPump);
}

// SDL's X11 back end keeps a D-Bus connection buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
