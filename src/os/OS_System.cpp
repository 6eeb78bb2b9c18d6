#include "os/OS_System.h"
#include "os/OS_Files.h"
#include "os/OS_Memory.h"
#include <SDL2/SDL.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fnmatch.h>
#include <fstream>
#include <locale.h>
#include <malloc.h>
#include <mutex>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the address checker's runtime
#endif

namespace Platform_System {

size_t FormatTimeInUserLocale(char* out, size_t size, const char* format, const struct tm* time) {
    if (!out || size == 0) return 0;
    // Made once, from the environment as the program started; "C" when the environment names no usable locale.
    static const locale_t userTime = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", (locale_t)0);
        return l ? l : newlocale(LC_TIME_MASK, "C", (locale_t)0);
    }();
    size_t n = userTime ? strftime_l(out, size, format, time, userTime) : std::strftime(out, size, format, time);
    out[n < size ? n : size - 1] = 0;
    return n;
}

int64_t EpochSecondsNow() { return (int64_t)std::time(nullptr); }

bool BreakDownEpochSeconds(int64_t seconds, bool utc, struct tm* out) {
    if (!out) return false;
    const time_t t = (time_t)seconds;
    return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

int64_t EpochSecondsOf(struct tm* time, bool utc) {
    if (!time) return -1;
    time->tm_isdst = -1;
    return (int64_t)(utc ? timegm(time) : mktime(time));
}

const char* GetEnv(const char* name) { return name && *name ? std::getenv(name) : nullptr; }

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), (size_t)n) : std::string();
}

std::string RealPath(const std::string& path) {
    char* real = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string r(real);
    std::free(real);
    return r;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return std::string();
}

std::string KernelRelease() {
    struct utsname u;
    return uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::string Locale() {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* t = std::getenv(v);
        if (t && *t) return t;
    }
    return std::string();
}

bool NetworkConnected() {
    std::vector<Platform_Files::DirEntry> entries;
    if (!Platform_Files::ListDirectory("/sys/class/net", entries)) return false;
    for (const auto& e : entries) {
        if (e.name.empty() || e.name[0] == '.' || e.name == "lo") continue;
        std::ifstream f("/sys/class/net/" + e.name + "/operstate");
        std::string state;
        if (f >> state && state == "up") return true;
    }
    return false;
}

std::string MachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream f(path);
        std::string id;
        if (f >> id && !id.empty()) return id;
    }
    return std::string();
}

void SetNiceness(int nice) { (void)setpriority(PRIO_PROCESS, 0, nice); }

uint64_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    // The address checker keeps its own heap; the system allocator's figures would miss every block.
    return (uint64_t)__sanitizer_get_current_allocated_bytes() + Platform_Memory::LargeBlockBytesInUse();
#else
    struct mallinfo2 m = mallinfo2(); // every arena, and the blocks mapped on their own
    return (uint64_t)m.uordblks + (uint64_t)m.hblkhd + Platform_Memory::LargeBlockBytesInUse();
#endif
}

bool MatchesPattern(const char* pattern, const char* name) {
    return pattern && name && fnmatch(pattern, name, FNM_PERIOD) == 0;
}

void WalkCallStack(int skip, int max, TStackVisitor visit, void* context) {
    // A fixed array: the memory manager walks the stack and must not allocate through itself to do it.
    void* frames[256];
    if (max <= 0 || skip < 0 || max + skip + 1 > 256) return;
    int count = backtrace(frames, max + skip + 1);
    int first = 1 + skip;
    if (count <= first) return;
    // The loader's symbol texts name the frames that dladdr cannot (static functions).
    char** symbols = backtrace_symbols(frames, count);
    for (int i = first; i < count; ++i) {
        const char* name = "";
        uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        char* demangled = nullptr;
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_sname) {
            name = info.dli_sname;
            int status = 0;
            demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            if (status == 0 && demangled) name = demangled;
            if (info.dli_saddr) address = reinterpret_cast<uintptr_t>(info.dli_saddr);
        } else if (symbols && symbols[i]) {
            name = symbols[i];
        }
        visit(context, i - first, count - first, address, name);
        std::free(demangled);
    }
    std::free(symbols);
}

namespace {
volatile sig_atomic_t g_quitSignal = 0;
// Seconds a run has to end in order after the first request before the process is ended.
constexpr unsigned kQuitGraceSeconds = 10;

// Ends the process by the signal itself (the default action), as if it had never been caught.
void EndBySignal(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

void OnGraceOver(int) { EndBySignal(g_quitSignal ? (int)g_quitSignal : SIGTERM); }

void OnQuitSignal(int sig) {
    if (g_quitSignal) {
        // A second request while the first is being served ends the process at once.
        EndBySignal(sig);
        return;
    }
    g_quitSignal = sig;
    // A run whose loop is stuck never reads the flag: the grace period ends the process instead.
    std::signal(SIGALRM, OnGraceOver);
    alarm(kQuitGraceSeconds);
}
} // namespace

void InstallQuitSignals() {
    // The window layer's library would turn these signals into window events, which are only read while a
    // window exists; the program handles them itself, in every mode.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int QuitSignal() { return (int)g_quitSignal; }

namespace {
struct EndWatch {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    std::chrono::steady_clock::time_point deadline;
    int holds = 0; // the program waits on the user
    std::chrono::steady_clock::time_point heldSince;
    int exitCode = 1;
    std::string text;
};
// Made on the first arming and kept for the life of the process, as is the thread that waits on it: nothing is
// torn down while the process ends, whoever ends it.
std::atomic<EndWatch*> g_endWatch{nullptr};
std::once_flag g_endWatchMade;

void WatchTheEnd(EndWatch* w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        if (!w->armed || w->holds > 0) {
            w->changed.wait(hold);
            continue;
        }
        if (std::chrono::steady_clock::now() < w->deadline) {
            w->changed.wait_until(hold, w->deadline);
            continue;
        }
        // Only a raw write: the stuck thread may hold the standard streams' locks.
        const char* p = w->text.data();
        size_t left = w->text.size();
        while (left > 0) {
            ssize_t n = write(2, p, left);
            if (n <= 0) break;
            p += n;
            left -= (size_t)n;
        }
        _exit(w->exitCode);
    }
}
} // namespace

void ArmEndWatch(double seconds, int exitCode, const char* text) {
    std::call_once(g_endWatchMade, [] {
        EndWatch* w = new EndWatch;
        std::thread(WatchTheEnd, w).detach();
        g_endWatch = w;
    });
    EndWatch* w = g_endWatch;
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->armed) return;
    w->armed = true;
    w->deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    w->exitCode = exitCode;
    w->text = text ? text : "";
    w->changed.notify_all();
}

WaitingOnUser::WaitingOnUser() {
    EndWatch* w = g_endWatch;
    if (!w) return;
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->holds++ == 0) w->heldSince = std::chrono::steady_clock::now();
}

WaitingOnUser::~WaitingOnUser() {
    EndWatch* w = g_endWatch;
    if (!w) return;
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->holds == 0 || --w->holds > 0) return;
    w->deadline += std::chrono::steady_clock::now() - w->heldSince;
    w->changed.notify_all();
}

void DisarmEndWatch() {
    EndWatch* w = g_endWatch;
    if (!w) return;
    std::lock_guard<std::mutex> hold(w->lock);
    w->armed = false;
    w->changed.notify_all();
}

namespace {
bool g_headless = false;
}
void SetHeadless(bool headless) { g_headless = headless; }
bool Headless() { return g_headless; }

void InstallCrashHandler(void (*handler)(int signal)) {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, handler);
}

} // namespace Platform_System
