// Presentation through a real window: an X server of its own (Xvfb) shows the frame, which is grabbed from the
// root window and compared with what the device read back. Skips cleanly when Xvfb or the grabber is missing.
#include "Graphics_API/Graphics_API.h"
#include "platform/Render_Device.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
bool Executable(const char* path) { return access(path, X_OK) == 0; }

struct XServer {
    pid_t pid = -1;
    int display = -1;
    bool Start() {
        for (int n = 90 + getpid() % 100; n < 300; n++) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock", sock = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st;
            if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
            pid = fork();
            if (pid == 0) {
                std::string d = ":" + std::to_string(n);
                int null = open("/dev/null", 1);
                dup2(null, 1);
                dup2(null, 2);
                execl("/usr/bin/Xvfb", "Xvfb", d.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", (char*)nullptr);
                _exit(127);
            }
            for (int i = 0; i < 100; i++) {
                if (stat(sock.c_str(), &st) == 0) {
                    display = n;
                    return true;
                }
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                usleep(50000);
            }
            Stop();
        }
        return false;
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~XServer() { Stop(); }
};

// The root window as rows of 0xRRGGBB, read through the grabber's PPM output.
bool GrabRoot(int display, int* w, int* h, std::vector<uint32_t>* out) {
    std::string cmd = "import -display :" + std::to_string(display) + " -window root ppm:- 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    char magic[3] = {};
    int maxval = 0;
    bool ok = std::fscanf(f, "%2s %d %d %d", magic, w, h, &maxval) == 4 && std::string(magic) == "P6" && (maxval == 255 || maxval == 65535);
    if (ok) {
        std::fgetc(f);
        size_t bytes = maxval == 255 ? 1 : 2; // 16-bit samples: the high byte is the 8-bit value
        std::vector<uint8_t> rgb((size_t)*w * *h * 3 * bytes);
        ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
        out->resize((size_t)*w * *h);
        for (size_t i = 0; ok && i < out->size(); i++) {
            const uint8_t* p = rgb.data() + i * 3 * bytes;
            (*out)[i] = (uint32_t)p[0] << 16 | (uint32_t)p[bytes] << 8 | p[2 * bytes];
        }
    }
    pclose(f);
    return ok;
}
} // namespace

TEST(WindowPresent, TheWindowShowsTheFrameTheDeviceDrew) {
    if (!Executable("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!Executable("/usr/bin/import") && !Executable("/usr/local/bin/import")) GTEST_SKIP() << "no screen grabber";
    XServer x;
    if (!x.Start()) GTEST_SKIP() << "Xvfb did not start";
    // The window work runs in a child process: the X client libraries keep allocations until exit that the
    // leak checker of the test process would report.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        int result[3] = {0, 0, 0}; // grabbed, distinct pixels, mismatches
        auto finish = [&](int code) {
            if (write(fds[1], result, sizeof result) != (ssize_t)sizeof result) code = 3;
            _exit(code);
        };
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("DISPLAY", (":" + std::to_string(x.display)).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) finish(2);
        SDL_Window* window = SDL_CreateWindow("frame", 0, 0, 64, 48, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        if (!window || !GR_D3D_Init(window, 64, 48, 0)) finish(2);
        GR_Draw_SetDepth(0);
        // A frame with distinct regions: a clear, a filled rectangle, points, a blended rectangle.
        for (int frame = 0; frame < 5; frame++) {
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
            SDL_Delay(40);
        }
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        std::vector<uint32_t> root;
        int rw = 0, rh = 0;
        result[0] = GrabRoot(x.display, &rw, &rh, &root);
        rdev::Surface* bb = g_GR.device->GetBackBuffer();
        for (int y = 0; result[0] && y < 48; y++)
            for (int xx = 0; xx < 64; xx++) {
                uint32_t want = bb->pixels[(size_t)y * bb->pitch + xx] & 0xFFFFFF;
                if (want != 0x102040) result[1]++;
                int gx = wx + xx, gy = wy + y;
                if (gx >= rw || gy >= rh || root[(size_t)gy * rw + gx] != want) result[2]++;
            }
        finish(0);
    }
    close(fds[1]);
    int result[3] = {0, 0, 0};
    bool got = read(fds[0], result, sizeof result) == (ssize_t)sizeof result;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(got && WIFEXITED(status)) << "the window process failed";
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no X11 video driver";
    bool grabbed = result[0] != 0;
    int distinct = result[1], mismatches = result[2];
    ASSERT_TRUE(grabbed) << "the root window could not be grabbed";
    EXPECT_GT(distinct, 500);
    EXPECT_EQ(mismatches, 0);
}
