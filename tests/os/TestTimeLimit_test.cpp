// The test programs' time limit (TestMain.cpp) on a test that hangs after starting a process of its own which
// shares its output: the hang is named and the process aborted, and the started process ends with it, so that
// whoever reads the output (CTest) sees it close at once rather than when that process would have ended. The
// hanging test runs in a fresh process of this program (the disabled test below, chosen by the environment).
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Whether the process runs (a killed one waits as a zombie until its new parent collects it).
bool Running(pid_t pid) {
    std::string stat;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buf[512];
        stat.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}
} // namespace

TEST(TestTimeLimit, DISABLED_HangsWithAProcessOfItsOwn) {
    if (!std::getenv("TESSARA_TIME_LIMIT_CASE")) GTEST_SKIP();
    char seconds[] = "60";
    char sleepName[] = "sleep";
    char* argv[] = {sleepName, seconds, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    std::fprintf(stderr, "started %d\n", (int)child);
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(TestTimeLimit, AHangEndsTheProcessesTheTestStartedAndClosesItsOutput) {
    std::string err = ::testing::TempDir() + "time_limit_err.txt";
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=TestTimeLimit.DISABLED_HangsWithAProcessOfItsOwn";
    std::string also = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv = {exe.data(), filter.data(), also.data(), nullptr};
    std::string which = "TESSARA_TIME_LIMIT_CASE=1", limit = "TESSARA_TEST_SECONDS=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(which.data());
    env.push_back(limit.data());
    env.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The output read until it closes: at the abort when the started process ends with it, else only when that
    // process's minute is up.
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(50)) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        closed = read(out[0], buf, sizeof buf) <= 0;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string printed;
    if (FILE* f = std::fopen(err.c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) printed.append(buf, n);
        std::fclose(f);
    }
    // The started process, should it still run, ends here.
    const size_t at = printed.find("started ");
    const pid_t started = at == std::string::npos ? 0 : (pid_t)std::atoi(printed.c_str() + at + 8);
    const bool outlived = started > 0 && Running(started);
    if (started > 0) kill(started, SIGKILL);
    ASSERT_GT(started, 0) << printed;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_NE(printed.find("HangsWithAProcessOfItsOwn ran longer than 1 s: stopped as a hang"), std::string::npos)
        << printed;
    EXPECT_TRUE(closed);
    EXPECT_LT(took, 40.0) << "the output closed when the started process's minute was up";
    EXPECT_FALSE(outlived) << "the started process outlived the abort";
}
