// A virtual X server (Xvfb) started by a test on a free display number, and xdotool run against it.
#pragma once
#include "os/OS_Dialog.h"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

inline bool OnPath(const char* tool) {
    std::string out;
    return pdlg::RunProgram({"sh", "-c", std::string("command -v ") + tool}, &out) == 0 && !out.empty();
}

struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    bool Start() {
        for (int n = 90 + (int)(getpid() % 97); n < 400; n += 7) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st;
            if (stat(lock.c_str(), &st) == 0) continue;
            name = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&fa);
            if (rc != 0) return false;
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100; ++i) {
                if (stat(socket.c_str(), &st) == 0) return true;
                if (waitpid(pid, nullptr, WNOHANG) == pid) break; // it died (display taken): try the next
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    ~VirtualDisplay() { Stop(); }
};

// Runs xdotool with the arguments (DISPLAY must name the virtual display); its output goes to out.
inline int Xdotool(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), "xdotool");
    std::string o;
    int rc = pdlg::RunProgram(args, &o);
    if (out) *out = o;
    return rc;
}

// The root window of a display as rows of 0xRRGGBB, read through ImageMagick's grabber ("import") as PPM.
inline bool GrabRoot(const std::string& display, int* w, int* h, std::vector<uint32_t>* out) {
    std::string cmd = "import -display " + display + " -window root ppm:- 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    char magic[3] = {};
    int maxval = 0;
    bool ok = std::fscanf(f, "%2s %d %d %d", magic, w, h, &maxval) == 4 && std::string(magic) == "P6" &&
              (maxval == 255 || maxval == 65535) && *w > 0 && *h > 0 && *w <= 8192 && *h <= 8192;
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
