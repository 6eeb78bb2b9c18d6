// Facts about the system and the process, and what the program asks of them: environment variables, the
// program's own path, the user's home, the kernel release, the locale, the network, the machine id, the
// process priority, file-name patterns, call stacks, the signals that end a run and the watch over a run's end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace Platform_System {

// The variable's value, or null when it is not set.
const char* GetEnv(const char* name);
// The path of the running program ("" when the system does not say).
std::string ExecutablePath();
// The absolute path with every symbolic link and "."/".." resolved; "" when the path does not exist.
std::string RealPath(const std::string& path);
// The user's home folder: $HOME when it is absolute, else the user database's entry; "" when neither is.
std::string HomeDirectory();
// The kernel's release text (e.g. "6.1.0-13-amd64"); "" when unknown.
std::string KernelRelease();
// The locale the user asked for: LC_ALL, then LC_MESSAGES, then LANG; "" when none is set.
std::string Locale();
// Formats a broken-down time with strftime's format in the user's time locale (the environment's LC_ALL, LC_TIME,
// LANG), through a locale object of its own: the process's locale is never switched, so other threads are not
// touched. Gives the length written, 0 when the text does not fit.
size_t FormatTimeInUserLocale(char* out, size_t size, const char* format, const struct tm* time);
// The calendar. Seconds since 1 January 1970 UTC, now.
int64_t EpochSecondsNow();
// Those seconds broken down in UTC or in the local time zone; false when the system cannot.
bool BreakDownEpochSeconds(int64_t seconds, bool utc, struct tm* out);
// A broken-down time (fields past their ranges carried into the larger ones, the record normalised in place) made
// into those seconds, in UTC or in the local time zone with its daylight saving left to the system; -1 when the
// system cannot represent it.
int64_t EpochSecondsOf(struct tm* time, bool utc);
// True when a network interface other than the loopback reports itself up.
bool NetworkConnected();
// The machine's stable id ("" when the system keeps none).
std::string MachineId();
// The bytes held in the program's heap blocks that are in use (allocated and not yet freed).
uint64_t HeapBytesInUse();
// Sets the process's scheduling niceness (-20 highest .. 19 lowest); a refusal leaves it as it was.
void SetNiceness(int nice);
// Shell-style wildcard match ('*', '?', '[...]') of a whole name; a leading '.' must be matched literally.
bool MatchesPattern(const char* pattern, const char* name);

// Walks the calling thread's stack, innermost first, skipping the walker and the given number of frames
// above it, at most max frames (skip + max under 256); nothing here allocates through operator new. visit gets each frame's position (0 innermost), the number of frames visited,
// its address and its name (demangled when the loader knows it, else the loader's text, else "").
typedef void (*TStackVisitor)(void* context, int position, int count, uintptr_t address, const char* name);
void WalkCallStack(int skip, int max, TStackVisitor visit, void* context);

// SIGTERM, SIGINT and SIGHUP are caught (the window layer is told to leave them alone): the first one is
// remembered for the program to end its run in order, a second one while the first is served ends the
// process at once, and so does the end of a grace period after the first (a loop that never reads it).
void InstallQuitSignals();
// The signal that asked the program to end, or 0.
int QuitSignal();
// The watch over a run that is ending: once armed, the process ends with the exit code, after the text is written
// to standard error, unless the watch is disarmed within the given seconds (a loop that never returns to the end of
// its frame cannot keep the process alive). Arming an armed watch keeps its first deadline.
// The time the program waits on the user (a message box or a file window is open) does not count.
void ArmEndWatch(double seconds, int exitCode, const char* text);
void DisarmEndWatch();
// Held while the program waits on the user; holds nest.
struct WaitingOnUser {
    WaitingOnUser();
    ~WaitingOnUser();
    WaitingOnUser(const WaitingOnUser&) = delete;
    WaitingOnUser& operator=(const WaitingOnUser&) = delete;
};
// A run without a display ("-headless"): its fatal reports print their text and show no message box.
void SetHeadless(bool headless);
bool Headless();
// Crash signals (segmentation and bus faults, arithmetic errors, illegal instructions, aborts) call the
// handler, which must not return.
void InstallCrashHandler(void (*handler)(int signal));

} // namespace Platform_System
