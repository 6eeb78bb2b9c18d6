// Child processes started from an argument vector; no shell is ever involved.
#pragma once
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
}
