// The test programs' main. The hooks through which lower modules reach the ones above them are put in place first,
// as the runtime's start-up puts them, so that a test of a module that never runs the start-up finds them. A test
// program runs a whole suite (or a single test) in one process; each test is held to its own time limit all the
// same: a test still running after TESSARA_TEST_SECONDS seconds (the environment's value, else the build's
// single-test limit; 0 or less: no limit) is named on the error stream and the process is aborted, so a hang fails
// the suite within that time and with the hanging test's name. The processes the test started end first: a virtual
// X server or a program under test would outlive the abort holding the output CTest reads, and CTest would wait on
// for its own, much longer limit.
#include "Runner/Runner_Subsystems.h"
#include "os/OS_System.h"
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>

#ifndef TESSARA_TEST_SECONDS
#define TESSARA_TEST_SECONDS 120
#endif

namespace {

// Kills the processes this one started (each thread's children, as /proc lists them). No allocation: the thread
// that hangs may hold the allocator.
void KillChildren() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* t = readdir(tasks)) {
        if (t->d_name[0] < '0' || t->d_name[0] > '9') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/children", t->d_name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char list[4096];
        const ssize_t n = read(fd, list, sizeof list - 1);
        close(fd);
        if (n <= 0) continue;
        list[n] = 0;
        for (char* at = list; *at;) {
            char* end = nullptr;
            const long pid = std::strtol(at, &end, 10);
            if (end == at) break;
            if (pid > 0) kill((pid_t)pid, SIGKILL);
            at = end;
        }
    }
    closedir(tasks);
}

class TestTimeLimit : public testing::EmptyTestEventListener {
public:
    explicit TestTimeLimit(double seconds) : m_limit(std::chrono::duration<double>(seconds)) {}
    // A process that ends inside a test (a fatal runtime error exits with its code) never reaches the program's
    // end: the watch is stopped here, as the listeners are destroyed on the way out, before its fields go. The
    // child a death test forks holds this object but neither its thread nor (perhaps) a free lock: it only
    // forgets the thread's handle.
    ~TestTimeLimit() override {
        if (m_watch.joinable() && getpid() != m_process) {
            new (&m_watch) std::thread();
            return;
        }
        Stop();
    }

    void OnTestProgramStart(const testing::UnitTest&) override {
        // The error stream as it is now: a test (or a death test) may send the process's own elsewhere for a while.
        const int fd = dup(2);
        m_errors = fd >= 0 ? fdopen(fd, "w") : nullptr;
        m_process = getpid();
        m_watch = std::thread([this] { Watch(); });
    }
    void OnTestProgramEnd(const testing::UnitTest&) override { Stop(); }
    void OnTestStart(const testing::TestInfo& test) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_test = std::string(test.test_suite_name()) + "." + test.name();
            m_running = true;
            m_start = Clock::now();
            m_deadline = m_start + std::chrono::duration_cast<Clock::duration>(m_limit);
        }
        m_wake.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    // The running test will run at least `seconds` more (a fuzz run's budget): its deadline moves to that time plus
    // the usual limit when this is later.
    void Allow(double seconds) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running) return;
            const auto more = std::chrono::duration<double>(seconds) + m_limit;
            const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(more);
            if (until <= m_deadline) return;
            m_deadline = until;
        }
        m_wake.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable()) m_watch.join();
        if (m_errors) std::fclose(m_errors);
        m_errors = nullptr;
    }

    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (!m_running) {
                m_wake.wait(lock);
                continue;
            }
            const Clock::time_point deadline = m_deadline;
            if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_running && !m_done &&
                m_deadline == deadline) {
                std::fflush(stdout);
                FILE* out = m_errors ? m_errors : stderr;
                std::fprintf(out, "\n%s ran longer than %g s: stopped as a hang\n", m_test.c_str(),
                             std::chrono::duration<double>(m_deadline - m_start).count());
                std::fflush(out);
                KillChildren();
                std::abort();
            }
        }
    }

    std::chrono::duration<double> m_limit;
    std::thread m_watch;
    pid_t m_process = 0; // the process the watch runs in
    FILE* m_errors = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_test;
    Clock::time_point m_start{}, m_deadline{};
    bool m_running = false;
    bool m_done = false;
};

TestTimeLimit* g_timeLimit = nullptr;

}  // namespace

void TestTimeLimit_Allow(double seconds) {
    if (g_timeLimit && seconds > 0) g_timeLimit->Allow(seconds);
}

// A shard of a suite (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX, see TestSuites.cmake) has chosen its tests once the
// run starts: the variables go then, so that a test starting this program again for one test of its own (as the
// on-display tests do) runs that test rather than its shard of it.
class ShardVariablesDropped : public testing::EmptyTestEventListener {
    void OnTestIterationStart(const testing::UnitTest&, int) override {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

int main(int argc, char** argv) {
    Subsystem::InstallModuleHooks();
    // Tests run without a display, as "-headless" runs: a fatal report prints its text and shows no box (a test of
    // the box turns this off).
    Platform_System::SetHeadless(true);
    testing::InitGoogleTest(&argc, argv);
    double seconds = TESSARA_TEST_SECONDS;
    if (const char* s = std::getenv("TESSARA_TEST_SECONDS"); s && *s) seconds = std::atof(s);
    // Listing the tests, and the child a death test starts, need no watch.
    if (seconds > 0 && !GTEST_FLAG_GET(list_tests) && GTEST_FLAG_GET(internal_run_death_test).empty())
        testing::UnitTest::GetInstance()->listeners().Append(g_timeLimit = new TestTimeLimit(seconds));
    testing::UnitTest::GetInstance()->listeners().Append(new ShardVariablesDropped);
    return RUN_ALL_TESTS();
}
