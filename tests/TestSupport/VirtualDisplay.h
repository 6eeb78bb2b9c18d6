// A virtual X server (Xvfb) started by a test on a free display number, and xdotool run against it.
#pragma once
#include "platform/Platform_Dialog.h"
#include <chrono>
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
