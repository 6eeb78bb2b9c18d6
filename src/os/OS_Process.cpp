#include "os/OS_Process.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform_Process {

int Spawn(const std::vector<std::string>& argv, const char* dir) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (dir && *dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? (int)pid : -1;
}

bool IsRunning(int pid) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    return false;
}

void Detach(int pid) {
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

namespace {
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}
} // namespace

Isolated RunIsolated(const std::function<void(std::string* answer)>& work, int64_t timeoutMicros, std::string* answer) {
    answer->clear();
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return Isolated::NoChild;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return Isolated::NoChild;
    }
    if (pid == 0) {
        // The copy: the answer goes back behind its length, so a child that dies while writing is told apart from
        // one that finished. _exit leaves this process's exit handlers to this process.
        close(pipeEnds[0]);
        std::string reply;
        work(&reply);
        uint64_t size = reply.size();
        bool sent = WriteAll(pipeEnds[1], reinterpret_cast<const char*>(&size), sizeof size) &&
                    WriteAll(pipeEnds[1], reply.data(), reply.size());
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicros);
    std::string got;
    bool timedOut = false;
    char block[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeEnds[0], POLLIN, 0};
        int ready = poll(&p, 1, (int)std::min<int64_t>(left, 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        ssize_t n = read(pipeEnds[0], block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the child closed its end: it has ended
        got.append(block, (size_t)n);
    }
    close(pipeEnds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) return Isolated::TimedOut;
    uint64_t size = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.size() < sizeof size) return Isolated::Stopped;
    std::memcpy(&size, got.data(), sizeof size);
    if (got.size() - sizeof size != size) return Isolated::Stopped;
    answer->assign(got, sizeof size, std::string::npos);
    return Isolated::Answered;
}

} // namespace Platform_Process
