#include "os/OS_Process.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <poll.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/socket.h>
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
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// A message: its length (8 bytes) and its bytes. From the child, a length with kNote set is of a note: what the
// handler wrote to its standard output, sent as it is written, before the answer.
constexpr uint64_t kNote = (uint64_t)1 << 63;

bool SendMessage(int fd, const char* data, size_t length, uint64_t flags = 0) {
    uint64_t size = length | flags;
    return SendAll(fd, reinterpret_cast<const char*>(&size), sizeof size) && SendAll(fd, data, length);
}

bool SendMessage(int fd, const std::string& message) { return SendMessage(fd, message.data(), message.size()); }

// Reads exactly `size` bytes; false at the end of the connection, on an error, or (with a deadline) when it passes.
bool ReceiveAll(int fd, char* data, size_t size, const std::chrono::steady_clock::time_point* deadline,
                bool* timedOut) {
    while (size > 0) {
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                *timedOut = true;
                return false;
            }
            pollfd p{fd, POLLIN, 0};
            int ready = poll(&p, 1, (int)std::min<int64_t>(left.count(), 1000));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            if (ready == 0) continue;
        }
        ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

constexpr uint64_t kMaxMessage = (uint64_t)1 << 30;
// What the parent keeps of a request's notes.
constexpr size_t kMaxNotes = (size_t)1 << 20;

// The child's standard output: each write goes to the parent at once as a note, so that what was written before a
// crash is not lost with the child.
ssize_t WriteNote(void* cookie, const char* data, size_t size) {
    const int fd = (int)(intptr_t)cookie;
    return SendMessage(fd, data, size, kNote) ? (ssize_t)size : -1;
}

void SendStandardOutputAsNotes(int fd) {
    cookie_io_functions_t io{};
    io.write = WriteNote;
    if (FILE* notes = fopencookie((void*)(intptr_t)fd, "w", io)) {
        setvbuf(notes, nullptr, _IONBF, 0);
        stdout = notes; // the stream inherited from the parent (and what its buffer holds) is left untouched
    }
}

// The child's loop: a request, the handler, the answer; until the parent closes the connection.
[[noreturn]] void Serve(int fd, const IsolatedServer::Handler& handler) {
    std::string request, answer;
    for (;;) {
        uint64_t size = 0;
        if (!ReceiveAll(fd, reinterpret_cast<char*>(&size), sizeof size, nullptr, nullptr) || size > kMaxMessage) break;
        request.resize(size);
        if (!ReceiveAll(fd, request.data(), size, nullptr, nullptr)) break;
        answer.clear();
        handler(request, &answer);
        if (!SendMessage(fd, answer)) break;
    }
    _exit(0); // this process's exit handlers belong to the parent
}
} // namespace

IsolatedServer::~IsolatedServer() { End(false); }

std::shared_mutex& ForkGuard() {
    static std::shared_mutex guard;
    return guard;
}

bool IsolatedServer::Start() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    std::unique_lock<std::shared_mutex> quiet(ForkGuard());
    pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        // Only the standard descriptors and the connection stay open: a socket or file of the parent held here
        // would outlive its closing there.
        int own = fcntl(ends[1], F_DUPFD, 10);
        if (own < 0 || dup2(own, 3) < 0) _exit(1);
        close_range(4, ~0U, 0);
        SendStandardOutputAsNotes(3);
        Serve(3, m_handler);
    }
    quiet.unlock();
    close(ends[1]);
    m_pid = pid;
    m_socket = ends[0];
    m_owner = getpid();
    return true;
}

void IsolatedServer::End(bool killChild) {
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
    if (m_pid < 0) return;
    // In a copy of the process that started the child (a fork), the child is the starter's: it is let be.
    if (m_owner != getpid()) {
        m_pid = -1;
        return;
    }
    if (killChild) kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

// An idle child that has ended (killed by the out-of-memory killer or by a user) has not seen the request: it is
// reaped and a new one started. A child that is idle writes nothing, so a readable connection is one at its end.
bool IsolatedServer::IdleChildEnded() {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1; // reaped
        End(false);
        return true;
    }
    pollfd p{m_socket, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
        End(true);
        return true;
    }
    return false;
}

Isolated IsolatedServer::Ask(const std::string& request, int64_t timeoutMicros, std::string* answer,
                             std::string* notes) {
    std::lock_guard<std::mutex> hold(m_lock);
    answer->clear();
    if (notes) notes->clear();
    // A copy of the process that started the child (a fork) shares its connection with the starter: the copy's
    // requests and the starter's would take each other's answers. The copy leaves it and starts a child of its own.
    if (m_pid >= 0 && m_owner != getpid()) End(false);
    if (m_pid >= 0) IdleChildEnded();
    if (m_pid < 0 && !Start()) return Isolated::NoChild;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicros);
    bool timedOut = false;
    bool answered = SendMessage(m_socket, request);
    while (answered) {
        uint64_t size = 0;
        answered = ReceiveAll(m_socket, reinterpret_cast<char*>(&size), sizeof size, &deadline, &timedOut) &&
                   (size & ~kNote) <= kMaxMessage;
        if (!answered) break;
        const bool note = (size & kNote) != 0;
        std::string& into = note ? m_note : *answer;
        into.resize(size & ~kNote);
        answered = ReceiveAll(m_socket, into.data(), into.size(), &deadline, &timedOut);
        if (!note) break;
        if (answered && notes && notes->size() < kMaxNotes)
            notes->append(m_note, 0, std::min(m_note.size(), kMaxNotes - notes->size()));
    }
    m_note.clear();
    m_note.shrink_to_fit();
    if (answered) return Isolated::Answered;
    answer->clear();
    End(true); // the next request starts a new child
    return timedOut ? Isolated::TimedOut : Isolated::Stopped;
}

} // namespace Platform_Process
