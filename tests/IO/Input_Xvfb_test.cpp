// Real key presses and mouse clicks, sent by xdotool to our SDL window on a virtual X server, arrive in the
// input state. The test starts its own Xvfb and skips when Xvfb or xdotool is missing.
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Support/Support_Various.h"
#include "os/OS_Dialog.h"
#include "../TestSupport/VirtualDisplay.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

TEST(InputXvfb, KeysAndClicksFromTheXServerReachTheInputState) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    if (!display.Start()) GTEST_SKIP() << "no virtual display could be started";
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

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

    // One step of the input side: the window's messages, then a new step's state.
    auto step = [] {
        Platform_ProcessMessages();
        IO_StartStep();
    };
    auto pump = [&] {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    std::string id = WaitForWindow({"--name", "TessaraInputProbe"}, 60, pump);
    ASSERT_FALSE(id.empty()) << "the window was not mapped and focused";
    // Steps until the condition holds or the deadline passes.
    auto until = [&](const std::function<bool()>& taken, int seconds = 60) {
        const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!taken()) {
            if (std::chrono::steady_clock::now() >= by) return false;
            pump();
        }
        return true;
    };
    // Shift until it arrives: from then on the window has the keyboard.
    bool sawShift = false;
    const auto shiftBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sawShift && std::chrono::steady_clock::now() < shiftBy) {
        XdotoolUntil({"windowfocus", id}, nullptr, 30, pump);
        Xdotool({"key", "shift"});
        sawShift = until([] { return IO_KeyPressed(16) || IO_KeyReleased(16); }, 1);
    }
    ASSERT_TRUE(sawShift) << "the window never got the keyboard";
    step();
    step();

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

    Platform_DestroyMainWindow();
    IO_Shutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
}

// SDL's X11 back end keeps a D-Bus connection buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
