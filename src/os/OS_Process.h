// Child processes started from an argument vector; no shell is ever involved.
#pragma once
#include <cstdint>
#include <functional>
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

// How work run in a child process ended.
enum class Isolated {
    Answered, // the work ran to its end and its answer is in `answer`
    Stopped,  // the child ended without an answer: a crash, a signal, an exit of its own
    TimedOut, // no answer within the time given: the child was killed
    NoChild,  // no child process could be started
};
// Runs `work` in a copy of this process (forked from the calling thread, which is the only thread the copy has) and
// returns what it wrote into its answer. Whatever the work does, this process goes on: a crash or a hang of the
// work ends only the copy. The work must not rely on other threads or on locks they may hold.
Isolated RunIsolated(const std::function<void(std::string* answer)>& work, int64_t timeoutMicros, std::string* answer);
}
