// A virtual X server (Xvfb) started by a test on a free display number, and xdotool run against it.
//
// Real-window tests never wait a fixed time: they wait for the window to be mapped and to have the keyboard focus
// (WaitForWindow), and for the program to report that it has taken each input. The X server answers in its own
// time: a window found but not yet mapped, or a focus given before the server has taken the map, makes xdotool
// fail with an X error; XdotoolUntil runs such a command again until it goes through or its deadline passes.
#pragma once
#include "os/OS_Dialog.h"
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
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
    // The server picks a free display itself and writes its number once it takes connections: two tests starting
    // at once can never end up on the same display.
    // `keepState`: the server does not reset itself when its last client leaves (as it otherwise does, putting the
    // pointer back in the middle of the screen), so a test can place the pointer before the program connects.
    // `screen`: the screen's size and depth, as Xvfb takes it.
    bool Start(bool keepState = false, const char* screen = "800x600x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string fd = std::to_string(fds[1]);
        // No key repeat of the server's own: a test holds a key across the program's steps, and on a busy machine the
        // server would otherwise type it again before the release arrives.
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-r",
                              keepState ? "-noreset" : nullptr, nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            pid = -1;
            close(fds[0]);
            return false;
        }
        // A loaded machine may take many seconds to bring the server up.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[16];
            ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break; // the server ended before it was ready
            number.append(c, (size_t)n);
            if (number.find('\n') != std::string::npos) break;
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            Stop();
            return false;
        }
        name = ":" + number;
        return true;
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

// Runs `step` until `taken` holds, for at most `seconds`; whether it held. Real-window tests wait with it for the
// program to report that it has taken an input, never for a fixed time.
inline bool StepUntil(const std::function<bool()>& taken, const std::function<void()>& step, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!taken()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
    }
    return true;
}

// One run of xdotool: its exit code (-1 when it did not run or was stopped), standard output and error output.
struct XdotoolRun {
    int code = -1;
    std::string out, err;
    // An X error (BadWindow, BadMatch, ...): the server was not ready for the request yet.
    bool XError() const { return err.find("X Error") != std::string::npos || err.find("BadWindow") != std::string::npos; }
    bool Ok() const { return code == 0 && !XError(); }
};

// Runs xdotool with the arguments against the display named by DISPLAY, stopping it after `seconds` (a command that
// waits for something that never comes is not a hang of the test).
inline XdotoolRun XdotoolOnce(std::vector<std::string> args, double seconds = 30) {
    XdotoolRun run;
    args.insert(args.begin(), "xdotool");
    int out[2], err[2];
    if (pipe(out) != 0) return run;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "xdotool", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* into[2] = {&run.out, &run.err};
        int open = 2;
        bool stopped = false;
        while (open > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                stopped = true;
                break;
            }
            int ready = poll(fds, 2, (int)std::min<long long>(left.count(), 1000));
            if (ready < 0 && errno != EINTR) break;
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                ssize_t n = read(fds[k].fd, buf, sizeof buf);
                if (n > 0) into[k]->append(buf, (size_t)n);
                else if (n == 0 || errno != EINTR) {
                    fds[k].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        run.code = !stopped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
    close(err[0]);
    return run;
}

// Runs an xdotool command until it goes through without an X error, up to `seconds`; between tries, `pump` runs
// (a window of this very process handles its events there) or, without one, a short pause passes. The output of
// the last run goes to out. Meant for the commands that may be repeated: finding, focusing, moving the pointer
// to a place, reading geometry.
inline bool XdotoolUntil(const std::vector<std::string>& args, std::string* out = nullptr, double seconds = 30,
                         const std::function<void()>& pump = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        XdotoolRun run = XdotoolOnce(args, seconds);
        if (out) *out = run.out;
        if (run.Ok()) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "xdotool gave up after %.0f s: %s", seconds, run.err.c_str());
            return false;
        }
        if (pump) pump();
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The first window id in xdotool's output, or "".
inline std::string FirstWindow(const std::string& ids) {
    std::string id = ids.substr(0, ids.find('\n'));
    while (!id.empty() && (id.back() == '\r' || id.back() == ' ')) id.pop_back();
    return id;
}

// Waits until a window that `search` (xdotool search arguments, e.g. {"--pid", "123"} or {"--name", "Title"})
// finds is mapped (viewable). `pump` runs between tries (see XdotoolUntil). The window's id, or "" when the
// deadline passed first.
inline std::string WaitForMappedWindow(const std::vector<std::string>& search, double seconds = 60,
                                       const std::function<void()>& pump = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::string> find = {"search", "--onlyvisible"};
    for (const std::string& a : search)
        if (a != "--onlyvisible") find.push_back(a);
    for (;;) {
        XdotoolRun run = XdotoolOnce(find, 30);
        std::string id = run.Ok() ? FirstWindow(run.out) : "";
        if (!id.empty()) return id;
        if (std::chrono::steady_clock::now() >= deadline) return "";
        if (pump) pump();
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Waits until a window that `search` finds is mapped and has the keyboard focus: the focus is asked for again
// (windowfocus, then windowactivate) until the server reports it on that window. The window's id, or "" when the
// deadline passed first.
inline std::string WaitForWindow(const std::vector<std::string>& search, double seconds = 60,
                                 const std::function<void()>& pump = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto left = [&] { return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count(); };
    auto pause = [&] {
        if (pump) pump();
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    std::string id = WaitForMappedWindow(search, seconds, pump);
    if (id.empty()) return "";
    for (int attempt = 0;; ++attempt) {
        XdotoolOnce({attempt % 2 ? "windowactivate" : "windowfocus", id}, 10);
        for (int k = 0; k < 4; ++k) {
            XdotoolRun focus = XdotoolOnce({"getwindowfocus", "-f"}, 10);
            if (focus.Ok() && FirstWindow(focus.out) == id) return id;
            pause();
        }
        if (left() <= 0) return "";
    }
}

// The same for a window of the process pid.
inline std::string WaitForWindowOf(pid_t pid, double seconds = 60, const std::function<void()>& pump = {}) {
    return WaitForWindow({"--onlyvisible", "--pid", std::to_string(pid)}, seconds, pump);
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
