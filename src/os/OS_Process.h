// Child processes started from an argument vector; no shell is ever involved.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Platform_Process {
// Starts argv[0] (looked up in PATH when it has no '/') with the given arguments, in dir when not empty.
// Returns the process id, or -1 when it could not be started.
int Spawn(const std::vector<std::string>& argv, const char* dir);
// True while the process runs; reaps it once it has ended.
bool IsRunning(int pid);
// The process is reaped in the background when it ends.
void Detach(int pid);

// Work on other threads that takes locks a forked copy would inherit held (making machine code, with its allocator
// and code maker) holds this shared while it runs; starting an isolated child takes it whole, so the copy is made
// while no such work is half done.
std::shared_mutex& ForkGuard();

// How a request to a child process ended.
enum class Isolated {
    Answered, // the child answered: the answer is in `answer`
    Stopped,  // the child ended without an answer: a crash, a signal, an exit of its own
    TimedOut, // no answer within the time given: the child was killed
    NoChild,  // no child process could be started
};

// A child process that answers requests with `handler`: a copy of this process made (forked from the calling
// thread, the only thread the copy has) at the first request, and again at the next request after it has ended.
// Whatever the handler does, this process goes on: a crash or a hang ends only the child. The handler must not rely
// on other threads or on locks they may hold. The child keeps no descriptor of this process but the standard ones and
// its own connection, and it ends when this process closes that connection. What the handler writes to its standard
// output comes back, as it is written, in `notes` (at most a megabyte): also when the child ends without an answer.
// A child that ended while idle (killed from outside) has not seen the request: a new one is started for it.
// A copy of this process (a fork) asking starts a child of its own, and leaves this process's child alone.
class IsolatedServer {
public:
    using Handler = std::function<void(const std::string& request, std::string* answer)>;
    explicit IsolatedServer(Handler handler) : m_handler(std::move(handler)) {}
    ~IsolatedServer();
    IsolatedServer(const IsolatedServer&) = delete;
    IsolatedServer& operator=(const IsolatedServer&) = delete;
    Isolated Ask(const std::string& request, int64_t timeoutMicros, std::string* answer, std::string* notes = nullptr);

private:
    bool Start();
    void End(bool kill);
    bool IdleChildEnded();
    Handler m_handler;
    std::string m_note;
    std::mutex m_lock;
    int m_pid = -1, m_socket = -1;
    int m_owner = -1; // the process that started the child
};
}
