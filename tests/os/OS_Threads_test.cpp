// The shared helper threads: every part of a job runs exactly once, job after job, and a job started from within
// a part runs on its caller instead of waiting for threads that are busy with the outer job.
#include "os/OS_Threads.h"
#include <gtest/gtest.h>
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
