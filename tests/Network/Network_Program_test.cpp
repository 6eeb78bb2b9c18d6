// Two programs running the network test game exchange messages end to end: one serves, one connects with the
// handshake, sends three messages and gets each answered, then leaves; the server sees it come and go. A program
// started with a low limit of open descriptors raises it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// The program in a child process, its output going to a file.
class Program {
public:
    // `descriptors` above 0: the soft limit of open descriptors the program starts with.
    Program(const std::string& mode, int port, const std::string& log, int descriptors = 0) : m_log(log) {
        m_pid = fork();
        if (m_pid == 0) {
            if (descriptors > 0) {
                rlimit l{};
                getrlimit(RLIMIT_NOFILE, &l);
                l.rlim_cur = (rlim_t)descriptors;
                setrlimit(RLIMIT_NOFILE, &l);
            }
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::string p = std::to_string(port);
            execl(NETWORK_PROGRAM, NETWORK_PROGRAM, "-noaudio", mode.c_str(), p.c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    ~Program() {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string Output() const {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits for the program to end; its exit status, or -1 after the time limit.
    int Wait(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    bool WaitFor(const std::string& text, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The soft limit of open descriptors the running program has (0 when it cannot be read).
    long SoftDescriptorLimit() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/limits");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 26);
        return 0;
    }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    std::string m_log;
};
} // namespace

TEST(NetworkProgram, AServerAndAClientProgramTalkOverLoopback) {
    // Names of this run's own: other runs of the suite may share the temporary folder.
    std::string dir = testing::TempDir() + "net_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = 20000 + (int)((getpid() * 31 + attempt * 977) % 30000);
        Program server("server", port, dir + "/net_server.log");
        ASSERT_TRUE(server.WaitFor("server ", 60)) << server.Output();
        if (server.Output().find("server -1") != std::string::npos) {
            server.Wait(10);
            continue; // the port is taken: another one
        }
        Program client("client", port, dir + "/net_client.log");
        EXPECT_EQ(client.Wait(60), 0) << client.Output();
        EXPECT_EQ(server.Wait(60), 0) << server.Output();
        std::string c = client.Output(), s = server.Output();
        EXPECT_NE(c.find("connect 0"), std::string::npos) << c;
        for (int i = 1; i <= 3; ++i) {
            std::string n = std::to_string(i);
            EXPECT_NE(s.find("server got hello " + n), std::string::npos) << s;
            EXPECT_NE(c.find("client got echo hello " + n), std::string::npos) << c;
        }
        EXPECT_NE(s.find("server: client connected"), std::string::npos) << s;
        EXPECT_NE(s.find("server: client left"), std::string::npos) << s;
        EXPECT_EQ(c.find("timed out"), std::string::npos);
        return;
    }
    FAIL() << "no free port for the server";
}

TEST(NetworkProgram, TheProgramRaisesItsSoftDescriptorLimitAtStart) {
    // Started with a soft limit of 256 (the hard one as it is): the program raises it before its game runs.
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    if (l.rlim_max != RLIM_INFINITY && l.rlim_max <= 256) GTEST_SKIP() << "the hard limit allows no more";
    std::string dir = testing::TempDir() + "net_limit_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    int port = 20000 + (int)((getpid() * 53) % 30000);
    Program server("server", port, dir + "/net_limit.log", 256);
    ASSERT_TRUE(server.WaitFor("server ", 60)) << server.Output();
    long soft = server.SoftDescriptorLimit();
    EXPECT_GT(soft, 256);
    EXPECT_GE(soft, std::min<long>(4096, l.rlim_max == RLIM_INFINITY ? 4096 : (long)l.rlim_max));
}
