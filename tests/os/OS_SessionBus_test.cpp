// The session's message bus when the session names none: starting the window, controller and sound subsystems
// launches no bus of its own, and leaves the environment the programs it starts will see as it was. SDL asks for the
// bus once a process, so the starts run in a fresh process of this program (the disabled test below).
#include "os/OS_Audio.h"
#include "os/OS_Gamepad.h"
#include "os/OS_Window.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The starts, in the process the test below makes: exit code 0 when the environment came back as it was given.
TEST(SessionBus, DISABLED_Starts) {
    if (!std::getenv("TESSARA_BUS_PROBE")) GTEST_SKIP();
    bool controllers = pgp::Init();
    bool video = pwin::VideoAvailable();
    std::vector<std::string> outputs = paud::OutputDeviceNames();
    bool unchanged = std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr;
    std::printf("controllers %d video %d outputs %zu\n", controllers, video, outputs.size());
    std::fflush(stdout);
    // Ended at once: the libraries' caches left for the process's end are none of this test's business.
    _exit(unchanged ? 0 : 5);
}

TEST(SessionBus, NoBusNamedMeansNoBusLaunched) {
    struct stat st;
    if (stat("/usr/bin/dbus-launch", &st) == 0)
        GTEST_SKIP() << "the system's bus launcher comes before the stand-in below: a failure would start a real bus";
    // A stand-in for the bus library's launcher, first on the path: it leaves a mark when it runs.
    std::string dir = ::testing::TempDir() + "session_bus_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string mark = dir + "/launched", launcher = dir + "/dbus-launch";
    {
        std::ofstream f(launcher);
        f << "#!/bin/sh\ntouch '" << mark << "'\nexit 1\n";
    }
    ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);

    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        for (const char* drop : {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "PATH=", "DISPLAY=",
                                 "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER="})
            if (v.rfind(drop, 0) == 0) v.clear();
        if (!v.empty()) vars.push_back(v);
    }
    // The bus library launches a bus for an X display only; the window system itself is the stand-in driver.
    for (const char* v : {"DISPLAY=:97", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "TESSARA_BUS_PROBE=1",
                          "TESSARA_TEST_SECONDS=0"})
        vars.push_back(v);
    vars.push_back("PATH=" + dir + ":/usr/bin:/bin");
    std::vector<char*> env;
    for (std::string& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=SessionBus.DISABLED_Starts";
    std::string also = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv = {exe.data(), filter.data(), also.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the bus address was left in the environment";
    EXPECT_NE(stat(mark.c_str(), &st), 0) << "a session bus was launched";
    unlink(mark.c_str());
    unlink(launcher.c_str());
    rmdir(dir.c_str());
}
