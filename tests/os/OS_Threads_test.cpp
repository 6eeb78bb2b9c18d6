// The shared helper threads: every part of a job runs exactly once, job after job, and a job started from within
// a part runs on its caller instead of waiting for threads that are busy with the outer job; with the helpers
// switched off every job runs on its caller. A thread's priority lowered is its own.
#include "os/OS_Threads.h"
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

TEST(ParallelFor, EveryPartRunsOnceInManyJobsAndNestedJobsRunInline) {
    ASSERT_GE(Platform_WorkerCount(), 1);
    std::vector<std::atomic<int>> runs(1000);
    for (int job = 0; job < 2000; job++) {
        const int n = 1 + job % 37;
        Platform_ParallelFor(n, [&](int part) { runs[part].fetch_add(1); });
    }
    int expected[1000] = {};
    for (int job = 0; job < 2000; job++)
        for (int part = 0; part < 1 + job % 37; part++) expected[part]++;
    for (int part = 0; part < 1000; part++) ASSERT_EQ(runs[part].load(), expected[part]) << "part " << part;

    std::atomic<int> inner{0};
    std::vector<std::thread::id> innerThreads(8 * 16);
    Platform_ParallelFor(8, [&](int outer) {
        const std::thread::id self = std::this_thread::get_id();
        Platform_ParallelFor(16, [&](int k) {
            innerThreads[outer * 16 + k] = std::this_thread::get_id();
            inner.fetch_add(1);
        });
        for (int k = 0; k < 16; k++) EXPECT_EQ(innerThreads[outer * 16 + k], self);
    });
    EXPECT_EQ(inner.load(), 8 * 16);

    // Helpers that went to sleep between jobs wake for the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic<int> after{0};
    Platform_ParallelFor(64, [&](int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 64);
}

// With the helpers off a job's count is 1 and every part runs once on the caller, in order; switched on again,
// the helpers take parts as before.
TEST(ParallelFor, HelpersOffRunEveryPartOnTheCaller) {
    const int withHelpers = Platform_WorkerCount();
    Platform_SetHelpers(false);
    EXPECT_EQ(Platform_WorkerCount(), 1);
    const std::thread::id self = std::this_thread::get_id();
    std::vector<int> order;
    bool elsewhere = false;
    Platform_ParallelFor(200, [&](int part) {
        elsewhere |= std::this_thread::get_id() != self;
        order.push_back(part);
    });
    Platform_SetHelpers(true);
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(order.size(), 200u);
    for (int k = 0; k < 200; k++) EXPECT_EQ(order[k], k);
    EXPECT_EQ(Platform_WorkerCount(), withHelpers);
    std::vector<std::atomic<int>> runs(200);
    Platform_ParallelFor(200, [&](int part) { runs[part].fetch_add(1); });
    for (int k = 0; k < 200; k++) EXPECT_EQ(runs[k].load(), 1) << "part " << k;
}

// A thread lowering its priority lowers its own alone: the thread that started it keeps its niceness, steps taken
// twice add up, and no number of steps goes past the lowest priority.
TEST(ThreadPriority, LoweredForTheCallingThreadAlone) {
    const int mine = getpriority(PRIO_PROCESS, 0);
    ASSERT_LT(mine, 19);
    struct Case {
        int first, second;
    };
    const Case cases[] = {{1, 0}, {3, 4}, {10, 0}, {5, 40}, {40, 0}};
    for (const Case& c : cases) {
        int after = -100;
        std::thread([&] {
            Platform_ThreadLowerPriority(c.first);
            Platform_ThreadLowerPriority(c.second);
            after = getpriority(PRIO_PROCESS, 0);
        }).join();
        EXPECT_EQ(after, std::min(19, mine + c.first + c.second)) << "steps " << c.first << " then " << c.second;
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mine) << "the caller after steps " << c.first << " then " << c.second;
    }
}
