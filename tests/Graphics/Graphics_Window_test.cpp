// Presentation through a real window: an X server of its own (Xvfb) shows the frame, which is grabbed from the
// root window and compared with what the device read back; showing it loads no graphics library (the device has
// drawn the picture already). Skips cleanly when Xvfb or the grabber is missing.
#include "../TestSupport/VirtualDisplay.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Draw.h"
#include "os/Render_Device.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

TEST(WindowPresent, TheWindowShowsTheFrameTheDeviceDrew) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!OnPath("import") || !OnPath("xdotool")) GTEST_SKIP() << "no screen grabber or xdotool";
    VirtualDisplay x;
    if (!x.Start()) GTEST_SKIP() << "Xvfb did not start";
    // The window work runs in a child process: the X client libraries keep allocations until exit that the
    // leak checker of the test process would report.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        int result[4] = {0, 0, 0, 0}; // grabbed, distinct pixels, mismatches, graphics libraries mapped
        auto finish = [&](int code) {
            if (write(fds[1], result, sizeof result) != (ssize_t)sizeof result) code = 3;
            _exit(code);
        };
        // The graphics libraries the process holds already (a test before this one may have drawn with a shader,
        // whose code generator is built on LLVM): presenting must add none.
        auto graphicsLibraries = [] {
            int n = 0;
            std::ifstream maps("/proc/self/maps");
            for (std::string line; std::getline(maps, line);)
                for (const char* lib : {"libGL", "libEGL", "libGLX", "libLLVM", "libgallium", "_dri.so", "libvulkan"})
                    if (line.find(lib) != std::string::npos) n++;
            return n;
        };
        const int before = graphicsLibraries();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("DISPLAY", x.name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) finish(2);
        SDL_Window* window = SDL_CreateWindow("frame", 0, 0, 64, 48, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        if (!window || !GR_D3D_Init(window, 64, 48, 0)) finish(2);
        GR_Draw_SetDepth(0);
        // A frame with distinct regions: a clear, a filled rectangle, points, a blended rectangle.
        auto draw = [] {
            Start_Frame();
            GR_Draw_Clear(0xFF402010);
            GR_Draw_SetAlpha(1);
            GR_Draw_SetColour(0x00FFFF);
            GR_Draw_Rectangle(4, 4, 30, 20, false);
            GR_Draw_SetColour(0xFF00FF);
            for (int i = 0; i < 20; i++) GR_Draw_Point(40 + i, 10 + i);
            GR_Draw_SetAlpha(0.5f);
            GR_Draw_SetColour(0xFFFFFF);
            GR_Draw_Rectangle(10, 30, 60, 44, false);
            End_Frame(true);
            SDL_PumpEvents();
        };
        draw();
        // The window mapped, then frames presented until the server shows one (it may take a while to expose
        // the window on a busy machine), up to a deadline.
        if (WaitForMappedWindow({"--name", "^frame$"}, 60, [&] {
                draw();
                SDL_Delay(20);
            }).empty())
            finish(4);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            draw();
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(window, &wx, &wy);
            std::vector<uint32_t> root;
            int rw = 0, rh = 0;
            result[0] = GrabRoot(x.name, &rw, &rh, &root);
            result[1] = result[2] = 0;
            rdev::Surface* bb = g_GR.device->GetBackBuffer();
            for (int y = 0; result[0] && y < 48; y++)
                for (int xx = 0; xx < 64; xx++) {
                    uint32_t want = bb->pixels[(size_t)y * bb->pitch + xx] & 0xFFFFFF;
                    if (want != 0x102040) result[1]++;
                    int gx = wx + xx, gy = wy + y;
                    if (gx >= rw || gy >= rh || root[(size_t)gy * rw + gx] != want) result[2]++;
                }
        } while ((!result[0] || result[2] != 0) && std::chrono::steady_clock::now() < deadline);
        result[3] = graphicsLibraries() - before;
        finish(0);
    }
    close(fds[1]);
    int result[4] = {0, 0, 0, 0};
    bool got = read(fds[0], result, sizeof result) == (ssize_t)sizeof result;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(got && WIFEXITED(status)) << "the window process failed";
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no X11 video driver";
    ASSERT_NE(WEXITSTATUS(status), 4) << "the window was never mapped";
    bool grabbed = result[0] != 0;
    int distinct = result[1], mismatches = result[2], graphicsLibraries = result[3];
    ASSERT_TRUE(grabbed) << "the root window could not be grabbed";
    EXPECT_GT(distinct, 500);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(graphicsLibraries, 0) << "presenting loaded a graphics library";
}
