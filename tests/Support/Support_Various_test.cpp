/*
 * Exercises the timer, the waits that pump messages, the thread record, environment lookup and the
 * text helpers for hash line breaks, trimming and CSV. The wait tests change process-wide state,
 * the message pump and g_SleepMargin, and put it back when done. The thread test steps a worker
 * through atomic flags, so that its checks fall at known points of the worker's run. The text
 * helpers are driven by tables of inputs and expected results.
 */
#include "Support/LoadSave.h"
#include "Code/Code_Object.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Various.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<int> g_pumps{0};
std::atomic<int64_t> g_lastPump{0};
// Records the time as well as the count, so a test can tell at which point of a wait the pump ran.
void CountingPump() {
    ++g_pumps;
    g_lastPump = Timer_GetMicroseconds();
}

// Installs the counting pump and keeps the previous one, which the destructor puts back even when
// a test returns early. The count starts at zero for each scope.
struct PumpScope {
    TMessagePump old;
    PumpScope() : old(Support_SetMessagePump(CountingPump)) { g_pumps = 0; }
    ~PumpScope() { Support_SetMessagePump(old); }
};

// Takes over the text and frees it after copying. Null becomes "<null>", so an unset variable can
// be told from an empty one.
std::string Take(char* text) {
    std::string s = text ? text : "<null>";
    MEM_FREE(text);
    return s;
}
} // namespace

TEST(Timer, NeverGoesBackOnAnyThread) {
    Timer_Init();
    int64_t first = Timer_GetMicroseconds();
    EXPECT_GE(first, 0);
    // Readings count from about Timer_Init, so the first one must lie within a second of zero.
    EXPECT_LT(first, 1000000);
    std::atomic<bool> backwards{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread compares its readings with its own previous one. The shared flag is only
            // ever set to true, and it is checked after all threads have joined.
            int64_t last = Timer_GetMicroseconds();
            for (int i = 0; i < 100000; ++i) {
                int64_t now = Timer_GetMicroseconds();
                if (now < last) backwards = true;
                last = now;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(backwards);
    int64_t before = Timer_GetMicroseconds();
    Thread_Sleep(20);
    EXPECT_GE(Timer_GetMicroseconds() - before, 20000);
}

TEST(ThreadSleep, WaitsAtLeastTheTimeAndSpinsTheMargin) {
    Timer_Init();
    PumpScope pump;
    int32_t oldMargin = g_SleepMargin;
    struct Case { int64_t micros; int32_t margin; };
    // The margin is in milliseconds and the wait in microseconds: the first and third waits
    // outlast or undercut theirs differently, and in the last one a 10 ms margin exceeds the whole
    // 2 ms wait.
    for (Case c : {Case{500, 1}, Case{30000, 10}, Case{30000, 0}, Case{2000, 10}}) {
        SCOPED_TRACE(testing::Message() << c.micros << " us, margin " << c.margin);
        g_SleepMargin = c.margin;
        g_pumps = 0;
        int64_t start = Timer_GetMicroseconds();
        Thread_SleepMicroseconds(c.micros);
        int64_t took = Timer_GetMicroseconds() - start;
        EXPECT_GE(took, c.micros);
        // The upper limit is a full second above the request, so a busy machine does not fail the
        // test.
        EXPECT_LT(took, c.micros + 1000000);
        EXPECT_GT(g_pumps.load(), 0); // messages are pumped during every wait
    }
    g_pumps = 0;
    // Zero and negative waits return without pumping messages.
    Thread_SleepMicroseconds(0);
    Thread_SleepMicroseconds(-5);
    EXPECT_EQ(g_pumps.load(), 0);
    g_SleepMargin = oldMargin;
}

TEST(ThreadSleep, TheWaitSleepsInsteadOfSpinningItsMargin) {
    // Frames of a room at 144 steps a second are shorter than the default margin of 10 ms: the wait must still
    // leave the processor idle. Thread time only grows while the thread runs, so a busy machine lowers it.
    Timer_Init();
    PumpScope pump;
    int32_t oldMargin = g_SleepMargin;
    g_SleepMargin = 10;
    auto threadMicros = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
    };
    int64_t cpu0 = threadMicros(), wall0 = Timer_GetMicroseconds();
    for (int i = 0; i < 20; ++i) {
        // A frame's wait is one sleep with the messages pumped once, at its end: the step after it sees the
        // freshest input, and the processor wakes once a frame.
        int pumps = g_pumps.load();
        int64_t start = Timer_GetMicroseconds();
        // 6944 us is one step at 144 steps a second (1000000 / 144).
        Thread_SleepMicroseconds(6944);
        EXPECT_EQ(g_pumps.load(), pumps + 1);
        // The pump's time is compared with the start of this wait, so a pump that ran before the
        // wait was over would fail here.
        EXPECT_GE(g_lastPump.load(), start + 6944);
    }
    int64_t cpu = threadMicros() - cpu0, wall = Timer_GetMicroseconds() - wall0;
    g_SleepMargin = oldMargin;
    EXPECT_GE(wall, 20 * 6944);
    // Twenty waits last at least 138880 us together, and the thread may be running for less than
    // half of the measured time.
    EXPECT_LT(cpu, wall / 2) << "busy for " << cpu << " of " << wall << " us";
}

TEST(ThreadSleep, LongWaitsAreCutToThreeSeconds) {
    Timer_Init();
    int64_t start = Timer_GetMicroseconds();
    Thread_SleepMicroseconds(10000000);
    int64_t took = Timer_GetMicroseconds() - start;
    EXPECT_GE(took, 3000000);
    // Ten seconds are asked for and three expected. The limit of nine leaves room for a slow
    // machine, yet an uncut wait would still exceed it.
    EXPECT_LT(took, 9000000);
}

namespace {
// Flags through which the test and its worker keep in step. markerSeen stays -1 until the worker
// stores 0 or 1. value is a plain int, so the test reads it only after Thread_Wait.
struct Shared {
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::atomic<int> markerSeen{-1};
    std::atomic<bool> gotLock{false};
    int value = 0;
};

int32_t Worker(Thread* t) {
    auto* s = static_cast<Shared*>(t->data);
    s->markerSeen = Support_IsMainThread() ? 1 : 0;
    // Set after markerSeen, so once the test sees started, markerSeen already holds the worker's
    // answer.
    s->started = true;
    while (!s->release) std::this_thread::yield();
    MutexScope lock(t->termMutex);
    s->gotLock = true;
    s->value = 42;
    return 7;
}
} // namespace

TEST(Threads, RecordRunsFunctionAndSharesTermMutex) {
    Support_InitThreadMarker();
    EXPECT_TRUE(Support_IsMainThread());
    Thread t;
    // Stale values are planted first, to show that Thread_Init clears them.
    t.owner = 9;
    t.lastError = 5;
    Thread_Init(&t);
    EXPECT_EQ(t.handle, nullptr);
    EXPECT_EQ(t.owner, 0);
    EXPECT_EQ(t.lastError, 0u);
    EXPECT_EQ(t.running.load(), 0);
    EXPECT_TRUE(t.termMutex.IsCreated());
    Thread_Wait(&t); // not started: nothing to wait for

    Shared s;
    ASSERT_TRUE(Thread_Start(&t, Worker, &s));
    EXPECT_FALSE(Thread_Start(&t, Worker, &s)); // one thread per record at a time
    while (!s.started) std::this_thread::yield();
    EXPECT_EQ(t.running.load(), 1);
    EXPECT_EQ(s.markerSeen.load(), 0); // threads started here are not the main thread
    {
        // While the owner holds "TermMutex" the thread cannot pass it.
        MutexScope lock(t.termMutex);
        // Released while the test holds the mutex: the worker leaves its loop and must block at
        // the lock. The 20 ms give it time to get there.
        s.release = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(s.gotLock);
    }
    // The lock's scope has to end before this wait, since the worker needs the mutex to finish.
    Thread_Wait(&t);
    EXPECT_TRUE(s.gotLock);
    EXPECT_EQ(s.value, 42);
    EXPECT_EQ(t.running.load(), 0);
    EXPECT_EQ(t.handle, nullptr);
    Thread_Wait(&t); // a second wait is harmless
    // The record can start again once waited for.
    Shared s2;
    // Release is set beforehand, so this worker runs through without a handshake.
    s2.release = true;
    ASSERT_TRUE(Thread_Start(&t, Worker, &s2));
    Thread_Wait(&t);
    EXPECT_EQ(s2.value, 42);
    t.termMutex.Destroy();
}

TEST(Environment, ReadsVariablesWithDataFolderFallback) {
    setenv("TESSARA_TEST_VAR", "välue", 1);
    EXPECT_EQ(Take(Support_GetEnvironmentVariable("TESSARA_TEST_VAR")), "välue");
    unsetenv("TESSARA_TEST_VAR");
    EXPECT_EQ(Take(Support_GetEnvironmentVariable("TESSARA_TEST_VAR")), "<null>");
    EXPECT_EQ(Take(Support_GetEnvironmentVariable(nullptr)), "<null>");
    const char* old = getenv("LOCALAPPDATA");
    // Copied before the environment changes, because the pointer from getenv may not stay valid
    // after that.
    std::string saved = old ? old : "";
    unsetenv("LOCALAPPDATA");
    EXPECT_EQ(Take(Support_GetEnvironmentVariable("LOCALAPPDATA")), LoadSave_DataHome());
    if (old) setenv("LOCALAPPDATA", saved.c_str(), 1);
}

TEST(HashToNewline, OlderGamesBreakLinesOnHash) {
    // The count is in characters, not bytes: "é#ß" gives 3 although it takes five bytes. In the
    // case with two backslashes before the hash, the first stays and the second escapes the hash,
    // which leaves two characters.
    struct Case { const char* in; const char* out; int count; };
    const Case older[] = {
        {"one#two", "one\rtwo", 7},
        {"a\\#b", "a#b", 3},
        {"\\\\#", "\\#", 2},
        {"##", "\r\r", 2},
        {"\\#\\#", "##", 2},
        {"é#ß", "é\rß", 3},
        {"", "", 0},
    };
    bool old = IsVersion2;
    IsVersion2 = false;
    for (const Case& c : older) {
        // The conversion edits its buffer in place, so it works on a writable copy.
        std::string buf = c.in;
        EXPECT_EQ(Support_HashToNewline(buf.data()), c.count) << c.in;
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
    }
    IsVersion2 = true;
    std::string v2 = "é#\\#";
    // With IsVersion2 set the text stays as it is, backslash included, and the result is still its
    // four characters.
    EXPECT_EQ(Support_HashToNewline(v2.data()), 4);
    EXPECT_EQ(v2, "é#\\#");
    IsVersion2 = old;
}

TEST(SetTrimmed, CutsBlanksAtBothEnds) {
    struct Case { const char* in; const char* out; };
    // Control characters such as 0x01 are cut like blanks, while the bytes of é and ü at the edges
    // must survive. Text made only of blanks becomes empty, not null.
    const Case cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"\t\r\nx\x01", "x"}, {"é ", "é"}, {" ü", "ü"}, {"", ""}};
    char* text = nullptr;
    for (const Case& c : cases) {
        Support_SetTrimmed(&text, c.in); // frees the previous text
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    Support_SetTrimmed(&text, nullptr);
    EXPECT_EQ(text, nullptr);
}

TEST(Csv, LineBreaksAndSplitting) {
    struct Case { const char* text; int breaks; };
    // "\r\n" is one break, and so is a lone "\r" or "\n"; "\r\r\n" therefore counts as two.
    for (Case c : {Case{"a\r\nb\nc\r", 3}, Case{"\n\n", 2}, Case{"\r\r\n", 2}, Case{"", 0}, Case{"x", 0}})
        EXPECT_EQ(Support_CountLineBreaks(c.text), c.breaks) << c.text;
    std::string text = "a,b\r\n\r\nc\nrest";
    // "rest" has no break after it and adds nothing to the count.
    int rows = Support_CountLineBreaks(text.c_str());
    ASSERT_EQ(rows, 3);
    char** lines = Support_SplitLines(text.data(), rows);
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines[0], "a,b");
    EXPECT_EQ(lines[1], nullptr); // an empty line has no start
    EXPECT_STREQ(lines[2], "c");
    // The array alone is released; its rows are not freed one by one.
    MEM_FREE(lines);
}

TEST(Csv, ColumnsAndCellsWithQuoting) {
    struct Case { const char* line; int columns; std::vector<std::string> cells; };
    const Case cases[] = {
        {"a,b,c", 3, {"a", "b", "c"}},
        {"\"a,b\",c", 2, {"a,b", "c"}},
        {"x,\"b,c\"", 2, {"x", "b,c"}},
        {"\"say \"\"hi\"\"\",z", 2, {"say \"hi\"", "z"}},
        {"a\"b,c", 2, {"a\"b", "c"}},      // a quote inside a cell does not open quoting
        {"\"\",", 2, {"", ""}},
        {",", 2, {"", ""}},
        {"\"open,never,closed", 1, {"open,never,closed"}},
        {"\"a\"b\",c", 2, {"a\"b", "c"}}, // a quote not followed by a comma does not close
        {"", 1, {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Support_CountCsvColumns(c.line), c.columns) << c.line;
        std::vector<std::string> got;
        // The lambda captures nothing, so the vector reaches it through ctx. Columns must arrive
        // from 0 upward without gaps, which the comparison with the size collected so far checks.
        int n = Support_ParseCsvLine(c.line, [](void* ctx, int column, const char* text) {
            auto* v = static_cast<std::vector<std::string>*>(ctx);
            EXPECT_EQ(column, (int)v->size());
            v->push_back(text);
        }, &got);
        // Parsing and counting must agree: a trailing comma adds an empty cell, an empty line is
        // one cell, and an unclosed quote makes the remaining commas plain text.
        EXPECT_EQ(n, (int)c.cells.size()) << c.line;
        EXPECT_EQ(got, c.cells) << c.line;
    }
}
