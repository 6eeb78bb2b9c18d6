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

    std::string id;
    for (int i = 0; i < 50 && id.empty(); ++i) {
        Platform_ProcessMessages();
        Xdotool({"search", "--name", "TessaraInputProbe"}, &id);
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(id.empty()) << "xdotool did not find the window";
    if (size_t nl = id.find('\n'); nl != std::string::npos) id = id.substr(0, nl);
    Xdotool({"windowfocus", "--sync", id});
    // Shift until it arrives: from then on the window has the keyboard.
    bool sawShift = false;
    for (int i = 0; i < 50 && !sawShift; ++i) {
        Xdotool({"key", "shift"});
        for (int k = 0; k < 10 && !sawShift; ++k) {
            Platform_ProcessMessages();
            IO_StartStep();
            sawShift = IO_KeyPressed(16) || IO_KeyReleased(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(sawShift) << "the window never got the keyboard";
    Platform_ProcessMessages();
    IO_StartStep();
    IO_StartStep();

    EXPECT_EQ(Xdotool({"key", "a", "b", "Return"}), 0);
    EXPECT_EQ(Xdotool({"mousemove", "--window", id, "40", "50", "click", "1"}), 0);

    bool sawA = false, sawReturn = false, sawClick = false, sawRelease = false;
    int clickX = -1, clickY = -1;
    std::string typed;
    int lastChar = 0;
    for (int i = 0; i < 150 && !(sawA && sawReturn && sawClick && sawRelease); ++i) {
        Platform_ProcessMessages();
        IO_StartStep();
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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
