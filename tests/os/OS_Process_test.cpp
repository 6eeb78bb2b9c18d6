// Work run in a child process of its own: answers come back, a crash or a hang ends only the child and the next
// request is answered by a new one, and the child holds none of this process's descriptors.
#include "os/OS_Process.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using Platform_Process::Isolated;
using Platform_Process::IsolatedServer;

TEST(IsolatedServer, ACrashOrAHangEndsOnlyTheChildAndTheNextRequestIsAnswered) {
    IsolatedServer server([](const std::string& request, std::string* answer) {
        if (request == "crash") raise(SIGSEGV);
        if (request == "hang")
            for (;;) sleep(1);
        if (request == "exit") _exit(3);
        *answer = "pid " + std::to_string(getpid()) + ": " + request;
    });
    std::string answer;
    ASSERT_EQ(server.Ask("one", 10000000, &answer), Isolated::Answered);
    const std::string first = answer.substr(0, answer.find(':'));
    EXPECT_NE(first, "pid " + std::to_string(getpid())) << "the work runs in another process";
    ASSERT_EQ(server.Ask("two", 10000000, &answer), Isolated::Answered);
    EXPECT_EQ(answer, first + ": two") << "the same child answers the requests after the first";

    struct Case {
        const char* request;
        int64_t timeout; // a crash report of the sanitizer build may take seconds to write
        Isolated how;
    };
    for (const Case& c : {Case{"crash", 60000000, Isolated::Stopped}, Case{"exit", 60000000, Isolated::Stopped},
                          Case{"hang", 300000, Isolated::TimedOut}}) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(server.Ask(c.request, c.timeout, &answer), c.how);
        EXPECT_EQ(answer, "");
        ASSERT_EQ(server.Ask("again", 10000000, &answer), Isolated::Answered);
        EXPECT_EQ(answer.substr(answer.find(':')), ": again");
        EXPECT_NE(answer.substr(0, answer.find(':')), first) << "a new child answers";
    }
    const std::string big(3 << 20, 'x');
    ASSERT_EQ(server.Ask(big, 10000000, &answer), Isolated::Answered);
    EXPECT_EQ(answer.size(), answer.find(':') + 2 + big.size());
}

// A descriptor of this process (a listening socket, a file being written) closed here is closed everywhere: the
// child keeps none of them open.
TEST(IsolatedServer, TheChildHoldsNoDescriptorOfThisProcess) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    IsolatedServer server([](const std::string&, std::string* answer) {
        std::string open;
        for (int fd = 3; fd < 1024; fd++)
            if (fcntl(fd, F_GETFD) != -1) open += std::to_string(fd) + " ";
        *answer = open;
    });
    std::string answer;
    ASSERT_EQ(server.Ask("", 10000000, &answer), Isolated::Answered);
    EXPECT_EQ(answer, "3 ") << "only its own connection";
    close(pipeEnds[1]);
    char c;
    EXPECT_EQ(read(pipeEnds[0], &c, 1), 0) << "the write end, closed here, is closed: the reader sees its end";
    close(pipeEnds[0]);
}

// What the handler writes to its standard output reaches this process as it is written: what was written before a
// crash is not lost with the child, and an answered request gives its notes too.
TEST(IsolatedServer, WhatTheChildWritesComesBackAlsoWhenItCrashes) {
    IsolatedServer server([](const std::string& request, std::string* answer) {
        std::printf("ERROR: 0:3: 'x' : undeclared identifier\n");
        std::fprintf(stdout, "%s", "second line\n");
        if (request == "crash") raise(SIGSEGV);
        *answer = "done";
    });
    std::string answer, notes;
    ASSERT_EQ(server.Ask("fine", 10000000, &answer, &notes), Isolated::Answered);
    EXPECT_EQ(answer, "done");
    EXPECT_EQ(notes, "ERROR: 0:3: 'x' : undeclared identifier\nsecond line\n");
    EXPECT_EQ(server.Ask("crash", 60000000, &answer, &notes), Isolated::Stopped);
    EXPECT_EQ(notes, "ERROR: 0:3: 'x' : undeclared identifier\nsecond line\n");
    ASSERT_EQ(server.Ask("fine", 10000000, &answer), Isolated::Answered) << "a new child answers";
}

namespace {
// The state letter of a process in /proc ('Z' once it has ended and waits to be reaped), or 0 when it is gone.
char ProcessState(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char line[512] = {};
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(line, ')');
    return n && close && close[1] == ' ' ? close[2] : 0;
}
} // namespace

// A child killed from outside while it waits (the out-of-memory killer, a user) has not seen the next request: a new
// child is started and answers it.
TEST(IsolatedServer, AChildKilledWhileIdleIsReplacedAndTheNextRequestAnswered) {
    IsolatedServer server([](const std::string& request, std::string* answer) {
        *answer = std::to_string(getpid()) + " " + request;
    });
    for (int round = 0; round < 3; round++) {
        std::string answer;
        ASSERT_EQ(server.Ask("who", 10000000, &answer), Isolated::Answered);
        const int child = std::stoi(answer);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        while (ProcessState(child) != 'Z' && ProcessState(child) != 0) sched_yield(); // ended, not yet reaped
        ASSERT_EQ(server.Ask("again", 10000000, &answer), Isolated::Answered) << "round " << round;
        EXPECT_EQ(answer.substr(answer.find(' ')), " again");
        EXPECT_NE(std::stoi(answer), child);
    }
}

// A copy of the process (a fork, as a test of a window makes) asking gets a child of its own: sharing the starter's
// connection, each would take the other's answers. The starter's child stays, and answers it as before.
TEST(IsolatedServer, ACopyOfTheProcessAsksAChildOfItsOwn) {
    IsolatedServer server([](const std::string&, std::string* answer) { *answer = std::to_string(getpid()); });
    std::string answer;
    ASSERT_EQ(server.Ask("who", 10000000, &answer), Isolated::Answered);
    const int child = std::stoi(answer);
    const pid_t copy = fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        std::string mine;
        const bool own = server.Ask("who", 10000000, &mine) == Isolated::Answered && std::stoi(mine) != child &&
                         kill(child, 0) == 0;
        _exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(copy, &status, 0), copy);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy asked through the starter's child";
    ASSERT_EQ(server.Ask("who", 10000000, &answer), Isolated::Answered);
    EXPECT_EQ(std::stoi(answer), child);
}
