// The profiler over a fake clock: the call tree, the text dump and where it is written, the debugger's packet
// section, pausing, and the zeros of a dump with no frame counted.
#include "Debug/Debug_Profiler.h"
#include "Buffer/IBuffer.h"
#include "Support/LoadSave.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

// text padded with spaces to width (the dump's left-aligned columns).
std::string Col(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        Profiler_SetClock(FakeClock);
        Profiler_SetGameFacts("/games/demo.game", 6);
        char tmpl[] = "/tmp/tessara_profiler_XXXXXX";
        dir_ = mkdtemp(tmpl);
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) oldXdg_ = old;
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        LoadSave_SetProjectName("ProfilerTest");
        LoadSave_ResetRoots();
    }
    void TearDown() override {
        Profiler_Free();
        Profiler_SetClock(nullptr);
        if (oldXdg_.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        LoadSave_ResetRoots();
        std::system(("rm -rf " + dir_).c_str());
    }
    // Two frames: the first steps through a HandleStep section inside the step and runs one more HandleStep
    // section after it; the second does nothing.
    static void TwoFrames() {
        g_now = 1000;
        Profiler_FrameStart();
        ASSERT_TRUE(ProfilerActive);
        Profiler_StepBegin();
        Profiler_BeginMarker(eProfiler_Section, eSection_HandleStep);
        g_now = 1500;
        Profiler_EndMarker();
        g_now = 2000;
        Profiler_StepEnd();
        Profiler_BeginMarker(eProfiler_Section, eSection_HandleStep);
        g_now = 2250;
        Profiler_EndMarker();
        g_now = 3000;
        Profiler_FrameEnd();
        g_now = 4000;
        Profiler_FrameStart();
        g_now = 5000;
        Profiler_FrameEnd();
    }
    std::string SaveFile(const std::string& name) const { return Read(dir_ + "/ProfilerTest/" + name); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, oldXdg_;
};
} // namespace

// The same section reached through two paths is one line; lines are ordered by total time.
TEST_F(ProfilerTest, DumpFormat) {
    Profiler_Init("profile.txt", 0, false);
    TwoFrames();
    const std::string expected = "/games/demo.game (Linux)\n\n" + Col("Frame Count:", 30) + " 2\n" +
                                 Col("Frame total ms:", 30) + " 3\n" + Col("Average frame time(ms):", 30) +
                                 " 1.50\n" + Col("Average step time(ms):", 30) + " 0.50\n\n" + Col("CALL", 50) + " " +
                                 Col("MS/FRAME", 12) + " " + Col("MS/CALL", 12) + " CALLS/FRAME\n" +
                                 Col("[DoAStep]", 50) + " " + Col("0.500", 12) + " " + Col("1.000", 12) + " 0.500\n" +
                                 Col("[HandleStep]", 50) + " " + Col("0.375", 12) + " " + Col("0.375", 12) +
                                 " 1.000\n";
    EXPECT_EQ(Profiler_DumpText(), expected);
    // The dump at game end writes the same text into the save area (a bare name).
    Profiler_DumpAtExit();
    EXPECT_EQ(SaveFile("profile.txt"), expected);
}

TEST_F(ProfilerTest, NoFrameCountedDumpsZeros) {
    Profiler_Init("empty.txt", 0, false);
    // A marker opened outside any frame is never closed: its line still has finite figures.
    Profiler_BeginMarker(eProfiler_Builtin, 0x0FFFFFF);
    std::string text = Profiler_DumpText();
    EXPECT_NE(text.find(Col("Frame Count:", 30) + " 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(Col("Average frame time(ms):", 30) + " 0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find(Col("Average step time(ms):", 30) + " 0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find(Col("<?>", 50) + " " + Col("0.000", 12) + " " + Col("0.000", 12) + " 0.000\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
}

// A section closed "at the next reading" ends where the next event stands (or at the frame end when nothing
// follows). Frames that repeat the last frame's sequence of markers are added up from the remembered working; a
// frame with another sequence is worked out in full and becomes the one remembered, and the totals are the same
// either way.
TEST_F(ProfilerTest, EndsAtTheNextReadingAndRepeatedFrames) {
    Profiler_Init("repeat.txt", 0, false);
    for (int f = 0; f < 5; ++f) {
        const int64_t base = 10000 * (f + 1);
        g_now = base;
        Profiler_FrameStart();
        Profiler_BeginMarker(eProfiler_Section, eSection_HandleMouse);
        g_now = base + 100;
        Profiler_EndAtNextIfActive();
        g_now = base + 130;
        Profiler_StepBegin();
        Profiler_BeginMarker(eProfiler_Section, eSection_HandleStep);
        g_now = base + 200 + 20 * f;
        Profiler_EndAtNextIfActive();
        g_now = base + 210 + 20 * f;
        Profiler_StepEnd();
        if (f == 2) { // a frame with one more section
            g_now = base + 280;
            Profiler_BeginMarker(eProfiler_Section, eSection_HandleAlarm);
            g_now = base + 285;
            Profiler_EndMarker();
        }
        g_now = base + 300;
        Profiler_BeginMarker(eProfiler_Section, eSection_HandleOther);
        g_now = base + 350;
        Profiler_EndAtNextIfActive();
        g_now = base + 400;
        Profiler_FrameEnd();
    }
    std::string text = Profiler_DumpText();
    auto line = [](const char* name, const char* perFrame, const char* perCall, const char* calls) {
        return Col(name, 50) + " " + Col(perFrame, 12) + " " + Col(perCall, 12) + " " + calls + "\n";
    };
    const std::string expected = "/games/demo.game (Linux)\n\n" + Col("Frame Count:", 30) + " 5\n" +
                                 Col("Frame total ms:", 30) + " 2\n" + Col("Average frame time(ms):", 30) +
                                 " 0.40\n" + Col("Average step time(ms):", 30) + " 0.12\n\n" + Col("CALL", 50) + " " +
                                 Col("MS/FRAME", 12) + " " + Col("MS/CALL", 12) + " CALLS/FRAME\n" +
                                 line("[HandleMouse]", "0.130", "0.130", "1.000") +
                                 line("[DoAStep]", "0.120", "0.120", "1.000") +
                                 line("[HandleStep]", "0.120", "0.120", "1.000") +
                                 line("[HandleOther]", "0.100", "0.100", "1.000") +
                                 line("[HandleAlarm]", "0.001", "0.005", "0.200");
    EXPECT_EQ(text, expected);
}

// Periodic dumps come only after more than the interval has passed; an interval of 0 never dumps on its own.
TEST_F(ProfilerTest, PeriodicDumpsAndRefusedNames) {
    for (int interval : {0, 1}) {
        Profiler_Init("periodic.txt", interval, false);
        for (int f = 0; f < 5; ++f) {
            g_now = 1000 + f * 600000;
            Profiler_FrameStart();
            Profiler_FrameEnd();
        }
        // The first frame end sets the base at 1000; the frames at 1,201,000 and 2,401,000 dump.
        if (interval == 0) EXPECT_EQ(SaveFile("periodic.txt"), "");
        else EXPECT_NE(SaveFile("periodic.txt").find(Col("Frame Count:", 30) + " 5\n"), std::string::npos);
        Profiler_Free();
    }
    // A name with a folder is written to that path.
    const std::string named = dir_ + "/named.txt";
    Profiler_Init(named.c_str(), 0, false);
    Profiler_DumpAtExit();
    EXPECT_NE(Read(named).find("Frame Count:"), std::string::npos);
    // A file that cannot be written is skipped and profiling goes on.
    const std::string blocked = named + "/inside.txt";
    Profiler_Init(blocked.c_str(), 0, false);
    Profiler_DumpAtExit();
    EXPECT_FALSE(std::ifstream(blocked).good());
    Profiler_FrameStart();
    EXPECT_TRUE(ProfilerActive);
}

TEST_F(ProfilerTest, PausedOrDisabledFramesCountNothing) {
    Profiler_Init("p.txt", 0, false);
    Profiler_FrameStart();
    Profiler_SetPaused(true);
    EXPECT_FALSE(ProfilerActive);
    Profiler_FrameEnd();
    Profiler_FrameStart();
    EXPECT_FALSE(ProfilerActive);
    Profiler_SetPaused(false);
    EXPECT_FALSE(ProfilerActive); // resuming waits for the next frame
    Profiler_FrameStart();
    EXPECT_TRUE(ProfilerActive);
    Profiler_FrameEnd();
    Profiler_SetEnabled(false);
    Profiler_FrameStart();
    EXPECT_FALSE(ProfilerActive);
    Profiler_FrameEnd();
    EXPECT_NE(Profiler_DumpText().find(Col("Frame Count:", 30) + " 1\n"), std::string::npos);
    // Without a dump path the profiler stays idle until the debugger enables it.
    Profiler_Init(nullptr, 0, true);
    Profiler_FrameStart();
    EXPECT_FALSE(ProfilerActive);
    Profiler_EndMarker(); // an empty stack: nothing happens
}

namespace {
struct Reader {
    IBuffer* b;
    int32_t S32() {
        BufferOut o;
        b->Read(eBuffer_S32, o);
        return (int32_t)o.Number();
    }
    uint32_t U32() {
        BufferOut o;
        b->Read(eBuffer_U32, o);
        return (uint32_t)(int64_t)o.Number();
    }
    float F32() {
        BufferOut o;
        b->Read(eBuffer_F32, o);
        return (float)o.Number();
    }
};
} // namespace

TEST_F(ProfilerTest, PacketSectionThenTotalsRestart) {
    Profiler_Init(nullptr, 0, true);
    Profiler_SetEnabled(true);
    IBuffer buffer;
    // Before any frame: the single 0, nothing reset.
    Profiler_WritePacket(&buffer);
    EXPECT_EQ(buffer.m_Position, 4);
    TwoFrames();
    // In a frame: also the single 0.
    Profiler_FrameStart();
    buffer.Seek(eBuffer_SeekStart, 0);
    Profiler_WritePacket(&buffer);
    EXPECT_EQ(buffer.m_Position, 4);
    Profiler_SetPaused(true);
    Profiler_FrameEnd();
    buffer.Seek(eBuffer_SeekStart, 0);
    Profiler_WritePacket(&buffer);
    int32_t end = buffer.m_Position;
    buffer.Seek(eBuffer_SeekStart, 0);
    Reader r{&buffer};
    EXPECT_EQ(r.S32(), 2);
    EXPECT_FLOAT_EQ(r.F32(), 3.0f);
    EXPECT_FLOAT_EQ(r.F32(), 1.0f);
    EXPECT_FLOAT_EQ(r.F32(), 4.0f); // start to start, the paused frame's start included
    ASSERT_EQ(r.S32(), 4); // root, DoAStep, HandleStep under it, HandleStep under the root
    struct Node {
        uint32_t key, calls, total;
        int32_t first, next;
    };
    const Node nodes[] = {{0, 0, 0, 1, -1},
                          {600021, 1, 1000, 2, 3},
                          {600004, 1, 500, -1, -1},
                          {600004, 1, 250, -1, -1}};
    for (const Node& n : nodes) {
        EXPECT_EQ(r.U32(), n.key);
        EXPECT_EQ(r.U32(), n.calls);
        EXPECT_EQ(r.U32(), n.total);
        EXPECT_EQ(r.S32(), n.first);
        EXPECT_EQ(r.S32(), n.next);
    }
    EXPECT_EQ(r.U32(), 1u);
    // Frame samples: frame time, step time, node count, then per node key, time this frame, links.
    const uint32_t samples[] = {2000, 1000, 4,      0, 0, 0xFFFF0001u, 600021, 1000, 0x00030002u,
                                600004, 500, 0xFFFFFFFFu, 600004, 250, 0xFFFFFFFFu,
                                1000, 1000, 4, 0, 0, 0xFFFF0001u, 600021, 0, 0x00030002u,
                                600004, 0, 0xFFFFFFFFu, 600004, 0, 0xFFFFFFFFu};
    for (uint32_t s : samples) EXPECT_EQ(r.U32(), s);
    EXPECT_EQ(buffer.m_Position, end);
    // The totals restarted: the next packet is the single 0 again.
    buffer.Seek(eBuffer_SeekStart, 0);
    Profiler_WritePacket(&buffer);
    EXPECT_EQ(buffer.m_Position, 4);
}

// Frame samples are kept only once the debugger has asked for the profiler's section: before that the packet
// carries the recording flag and no sample words; afterwards every frame adds its record.
TEST_F(ProfilerTest, SamplesStartWhenTheDebuggerAsks) {
    Profiler_Init(nullptr, 0, true);
    Profiler_SetEnabled(true);
    IBuffer buffer;
    Reader r{&buffer};
    for (int asked = 0; asked < 2; ++asked) {
        g_now = 10000;
        Profiler_FrameStart();
        g_now = 10400;
        Profiler_FrameEnd();
        buffer.Seek(eBuffer_SeekStart, 0);
        Profiler_WritePacket(&buffer);
        int32_t end = buffer.m_Position;
        buffer.Seek(eBuffer_SeekStart, 0);
        EXPECT_EQ(r.S32(), 1);
        r.F32(), r.F32(), r.F32();
        EXPECT_EQ(r.S32(), 1); // the root alone: no node records
        EXPECT_EQ(r.U32(), 1u);
        if (asked) {
            EXPECT_EQ(r.U32(), 400u); // frame time, step time, node count
            EXPECT_EQ(r.U32(), 0u);
            EXPECT_EQ(r.U32(), 1u);
        }
        EXPECT_EQ(buffer.m_Position, end);
    }
    // Disabling forgets the request.
    Profiler_SetEnabled(false);
    Profiler_SetEnabled(true);
    Profiler_FrameStart();
    Profiler_FrameEnd();
    buffer.Seek(eBuffer_SeekStart, 0);
    Profiler_WritePacket(&buffer);
    EXPECT_EQ(buffer.m_Position, 4 * 6);
}

// A frame with more markers than the event array holds is worked out in several passes, with nothing lost.
TEST_F(ProfilerTest, MoreMarkersThanTheArrayHolds) {
    Profiler_Init("many.txt", 0, false);
    g_now = 1000;
    Profiler_FrameStart();
    Profiler_BeginMarker(eProfiler_Section, eSection_HandleStep);
    for (int i = 0; i < 20000; ++i) {
        Profiler_BeginMarker(eProfiler_Builtin, 0x0FFFFFF);
        ++g_now;
        Profiler_EndMarker();
    }
    Profiler_EndMarker();
    Profiler_FrameEnd();
    std::string text = Profiler_DumpText();
    EXPECT_NE(text.find(Col("[HandleStep]", 50) + " " + Col("20.000", 12) + " " + Col("20.000", 12) + " 1.000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(Col("<?>", 50) + " " + Col("20.000", 12) + " " + Col("0.001", 12) + " 20000.000\n"),
              std::string::npos)
        << text;
}

// With the real clock the markers read the processor's counter, which the profiler relates to the clock: a
// section that sleeps 3 ms is timed at about that.
TEST_F(ProfilerTest, RealCounterTimesInMicroseconds) {
    Profiler_SetClock(nullptr);
    Profiler_Init(nullptr, 0, false);
    Profiler_SetEnabled(true);
    for (int frame = 0; frame < 3; ++frame) {
        Profiler_FrameStart();
        ASSERT_TRUE(ProfilerActive);
        Profiler_BeginMarker(eProfiler_Section, eSection_RoomSpeedSync);
        usleep(3000);
        Profiler_EndMarker();
        Profiler_FrameEnd();
    }
    IBuffer buffer;
    Profiler_WritePacket(&buffer);
    buffer.Seek(eBuffer_SeekStart, 0);
    Reader r{&buffer};
    EXPECT_EQ(r.S32(), 3);
    float frameMs = r.F32();
    EXPECT_GE(frameMs, 8.5f);
    EXPECT_LT(frameMs, 1000.0f);
    r.F32(), r.F32();
    ASSERT_EQ(r.S32(), 2);
    for (int i = 0; i < 5; ++i) r.U32(); // the root
    EXPECT_EQ(r.U32(), 600020u);
    EXPECT_EQ(r.U32(), 3u);
    uint32_t total = r.U32();
    EXPECT_GE(total, 8500u);
    EXPECT_LE(total, (uint32_t)(frameMs * 1000.0f) + 50u);
}
