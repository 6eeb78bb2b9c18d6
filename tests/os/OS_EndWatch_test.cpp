// The watch over a run's end: armed, it ends the process with its exit code and text unless disarmed in time; the
// time the program waits on the user does not count; arming again keeps the first deadline. Each case runs in a
// fresh process of this program (the disabled test below, told its case by the environment), which the watch may
// end.
#include "os/OS_System.h"
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct WatchCase {
    const char* what;
    std::function<void()> run; // then the process ends with exit code 0
    bool ended;                // by the watch: exit code 3 and its text
};
const char* const kText = "ended by the watch\n";

std::vector<WatchCase> Cases() {
    auto arm = [](double s) { Platform_System::ArmEndWatch(s, 3, kText); };
    return {
        {"armed and never disarmed", [=] { arm(0.3); Sleep(10); }, true},
        {"disarmed in time", [=] { arm(0.3); Sleep(0.1); Platform_System::DisarmEndWatch(); Sleep(0.6); }, false},
        {"a wait on the user longer than the watch",
         [=] {
             arm(0.3);
             {
                 Platform_System::WaitingOnUser waiting;
                 Sleep(0.8);
             }
             Platform_System::DisarmEndWatch();
         },
         false},
        {"the time before and after the wait counts",
         [=] {
             arm(0.5);
             Sleep(0.3);
             {
                 Platform_System::WaitingOnUser waiting;
                 Sleep(0.3);
             }
             Sleep(10);
         },
         true},
        {"arming again keeps the first deadline", [=] { arm(0.3); Sleep(0.1); arm(30); Sleep(10); }, true},
    };
}
} // namespace

// One case, in the process the test below starts.
TEST(EndWatch, DISABLED_Case) {
    const char* which = std::getenv("TESSARA_END_WATCH_CASE");
    if (!which) GTEST_SKIP();
    Cases().at((size_t)std::atoi(which)).run();
    _exit(0);
}

TEST(EndWatch, EndsTheProcessUnlessDisarmedInTimeNotCountingTheWaitOnTheUser) {
    const std::vector<WatchCase> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const WatchCase& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string err = ::testing::TempDir() + "end_watch_err.txt";
        std::string exe = "/proc/self/exe", filter = "--gtest_filter=EndWatch.DISABLED_Case";
        std::string also = "--gtest_also_run_disabled_tests";
        std::vector<char*> argv = {exe.data(), filter.data(), also.data(), nullptr};
        std::string which = "TESSARA_END_WATCH_CASE=" + std::to_string(i), limit = "TESSARA_TEST_SECONDS=0";
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(which.data());
        env.push_back(limit.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string printed;
        if (FILE* f = std::fopen(err.c_str(), "r")) {
            char buf[256];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) printed.append(buf, n);
            std::fclose(f);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.ended ? 3 : 0);
        EXPECT_EQ(printed.find(kText) != std::string::npos, c.ended) << printed;
        if (c.ended) EXPECT_LT(took, 8.0) << "the watch ended it, not the end of its sleep";
    }
}
