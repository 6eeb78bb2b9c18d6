#include "Debug/Debug_Profiler.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Base/Base_Console.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Support/LoadSave.h"
#include "Code/Code_Script.h"
#include "Support/Support_File.h"
#include "Support/Support_Various.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <vector>

const char* const ProfilerMarkerNames[eSection_Count] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

namespace {

// A node's time is held in counts of the cycle counter and turned into microseconds when it is written.
struct ProfilerNode {
    uint32_t key;
    uint64_t calls;
    uint64_t ticks;      // total time
    int32_t firstChild;
    int32_t nextSibling;
    uint64_t frameTicks; // time in the current frame
};

struct ProfilerStackEntry {
    int32_t node;
    uint32_t position; // the opening event's position in the frame's event array
    uint64_t start;    // counter reading less the overhead counted before the marker opened
};

// A frame's events worked out once, for the frames that repeat its sequence of events exactly (most frames of a
// running game do): each closed marker as the positions of its opening reading and of its closing reading (the
// event count: the frame end's) with its tree node, so the next such frame only adds differences.
struct ProfilerPlan {
    struct Span {
        uint32_t open, close;
        int32_t node;
    };
    bool valid = false;
    std::vector<uint32_t> sequence; // the events' `what`, in order
    std::vector<Span> spans;
    int64_t stepOpen = -1, stepClose = -1;
};

using ProfilerEvents::Event;
using ProfilerEvents::kEnd;
using ProfilerEvents::kStepBegin;
using ProfilerEvents::kStepEnd;
using ProfilerEvents::kEndAtNext;
constexpr uint32_t kEventCapacity = 8192;
// The clock is read again, to follow the counter's rate, once this many microseconds have passed.
constexpr int64_t kCalibrationSpan = 1000;

struct Profiler {
    int64_t overhead = 0;      // microseconds this frame
    uint64_t overheadTicks = 0; // the same in counts, subtracted from the events' readings
    int64_t pacerOverhead = 0;
    std::vector<ProfilerStackEntry> stack;
    std::vector<ProfilerNode> tree;
    bool initialised = false, enabled = false, paused = false, inFrame = false, recording = false, dumping = false;
    // Frame samples are kept only once the debugger has asked for the profiler's section (it then asks with
    // every frame status); until then nobody would read them.
    bool samplesWanted = false;
    std::string dumpPath;
    int64_t lastDump = 0;
    int32_t interval = 0;
    std::vector<const char*> codeNames;
    bool codeNamesBuilt = false;
    // The events since the frame start are all in the array (nothing was worked out during the frame).
    bool wholeFrame = false;
    ProfilerPlan plan;
    int32_t frameCount = 0;
    int64_t frameStart = 0, frameTimeTotal = 0, framePeriodTotal = 0, stepTimeTotal = 0, lastStepTime = 0;
    uint64_t stepStart = 0;
    int32_t current = 0;
    std::vector<uint32_t> samples;
    uint64_t frameStartTick = 0;
    // Counter readings become microseconds on the line through the last clock reading (anchor) with the
    // counter's measured rate (microseconds per count; 0 until measured over at least kCalibrationSpan).
    uint64_t anchorTick = 0;
    int64_t anchorTime = 0;
    double rate = 0;
    // The first reading: the rate is measured from it, so it grows more exact the longer the profiler runs and
    // one late reading moves it less and less.
    uint64_t baseTick = 0;
    int64_t baseTime = 0;
};

Profiler g_profiler;
TProfilerClock g_clock = nullptr;
std::string g_gamePath;
int g_osType = 6;
Event*& g_events = ProfilerEvents::events; // kEventCapacity entries while initialised
uint32_t& g_eventCount = ProfilerEvents::count;
// The array's capacity while the markers may write straight into it (real clock), else 0.
uint32_t EventCapacity() { return g_events && !g_clock ? kEventCapacity : 0u; }

int64_t Now() { return g_clock ? g_clock() : Timer_GetMicroseconds(); }
// The counter the markers read: the processor's cycle counter, or the test clock when one is installed.
inline uint64_t Ticks() { return g_clock ? (uint64_t)g_clock() : Platform_CycleCounter(); }

// The clock read with the counter read just before and after it, the closest of three tries kept: a thread taken off
// the processor between the readings (a loaded machine) would pair the count with a later time and skew every rate
// measured from the pair.
struct ClockReading {
    uint64_t tick;
    int64_t time;
};
ClockReading ReadClock() {
    ClockReading best{0, 0};
    uint64_t bestSpan = UINT64_MAX;
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t before = Platform_CycleCounter();
        int64_t time = Now();
        uint64_t span = Platform_CycleCounter() - before;
        if (span < bestSpan) {
            bestSpan = span;
            best = {before + span / 2, time};
        }
    }
    return best;
}

void Anchor() {
    Profiler& p = g_profiler;
    if (g_clock) {
        p.anchorTick = p.baseTick = Ticks();
        p.anchorTime = p.baseTime = Now();
        p.rate = 1;
        return;
    }
    ClockReading r = ReadClock();
    p.anchorTick = p.baseTick = r.tick;
    p.anchorTime = p.baseTime = r.time;
    p.rate = 0;
}

// Reads the clock when the counter's rate is not known yet or the last reading is older than the span, and
// measures the rate from the first reading to this one. A test clock is its own counter (rate 1).
void Calibrate(uint64_t tick) {
    Profiler& p = g_profiler;
    if (g_clock) {
        p.anchorTick = tick;
        p.anchorTime = (int64_t)tick;
        p.rate = 1;
        return;
    }
    int64_t counted = (int64_t)(tick - p.anchorTick);
    if (p.rate > 0 && (double)counted * p.rate < (double)kCalibrationSpan) return;
    ClockReading r = ReadClock();
    int64_t passed = r.time - p.baseTime;
    int64_t countedFromBase = (int64_t)(r.tick - p.baseTick);
    if (countedFromBase > 0 && passed > 0) p.rate = (double)passed / (double)countedFromBase;
    // A short first span gives a rough rate only; the anchor stays so that the next measure spans longer.
    if (r.time - p.anchorTime >= kCalibrationSpan || p.rate == 0) {
        p.anchorTick = r.tick;
        p.anchorTime = r.time;
    }
}

inline int64_t TimeOf(uint64_t tick) {
    const Profiler& p = g_profiler;
    return p.anchorTime + (int64_t)((double)(int64_t)(tick - p.anchorTick) * p.rate);
}

inline uint64_t Micros(uint64_t ticks) { return (uint64_t)((double)ticks * g_profiler.rate); }

void ResetTree() {
    Profiler& p = g_profiler;
    p.stack.clear();
    p.tree.clear();
    p.tree.push_back({0, 0, 0, -1, -1, 0});
    p.current = 0;
    p.plan.valid = false;
}

int32_t FindOrAddChild(uint32_t key) {
    Profiler& p = g_profiler;
    int32_t last = -1;
    for (int32_t c = p.tree[p.current].firstChild; c >= 0; c = p.tree[c].nextSibling) {
        if (p.tree[c].key == key) return c;
        last = c;
    }
    int32_t index = (int32_t)p.tree.size();
    if (p.tree.size() + 1 >= p.tree.capacity()) p.tree.reserve(std::max<size_t>(p.tree.capacity() * 2, 128));
    p.tree.push_back({key, 0, 0, -1, -1, 0});
    if (last < 0) p.tree[p.current].firstChild = index;
    else p.tree[last].nextSibling = index;
    return index;
}

void OpenNode(uint32_t key, uint64_t at, uint32_t position) {
    Profiler& p = g_profiler;
    int32_t node = FindOrAddChild(key);
    p.current = node;
    if (p.stack.size() == p.stack.capacity()) p.stack.reserve(p.stack.capacity() + 10);
    p.stack.push_back({node, position, at});
}

// Closes the innermost marker at `at`; `closedAt` is the position of the reading it used (for the plan).
void CloseNode(uint64_t at, uint32_t closedAt) {
    Profiler& p = g_profiler;
    if (p.stack.empty()) return;
    ProfilerStackEntry e = p.stack.back();
    p.stack.pop_back();
    uint64_t elapsed = at > e.start ? at - e.start : 0u;
    ProfilerNode& node = p.tree[e.node];
    node.calls += 1;
    node.ticks += elapsed;
    node.frameTicks += elapsed;
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
    if (p.plan.valid) p.plan.spans.push_back({e.position, closedAt, e.node});
}

// The position of the reading an event stands at: its own, or for an end taken at the next reading the next
// event's that has one; `count` (the resolution's own reading) when none follows.
uint32_t ReadingOf(const Event* events, uint32_t i, uint32_t count) {
    while (i < count && events[i].what == kEndAtNext) ++i;
    return i;
}

// Works the pending events into the call tree; `endTick` is the reading taken for the resolution. When the events
// are a whole frame that starts and ends with no marker open, the working is remembered as the plan for the next
// frames with the same sequence.
void ResolveEvents(uint64_t endTick, bool wholeFrame) {
    Profiler& p = g_profiler;
    const uint64_t overhead = p.overheadTicks;
    const Event* events = g_events;
    const uint32_t n = g_eventCount;
    ProfilerPlan& plan = p.plan;
    plan.valid = wholeFrame && p.stack.empty() && n > 0;
    if (plan.valid) {
        plan.spans.clear();
        plan.sequence.resize(n);
        plan.stepOpen = plan.stepClose = -1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const Event& e = events[i];
        uint32_t what = e.what;
        if (plan.valid) plan.sequence[i] = what;
        if (what == kEnd || what == kEndAtNext || what == kStepEnd) {
            uint32_t r = what == kEndAtNext ? ReadingOf(events, i, n) : i;
            uint64_t at = (r < n ? events[r].tick : endTick) - overhead;
            CloseNode(at, r);
            if (what == kStepEnd) {
                int64_t step = (int64_t)Micros(at > p.stepStart ? at - p.stepStart : 0);
                p.stepTimeTotal += step;
                p.lastStepTime = step;
                if (plan.valid) plan.stepClose = r;
            }
        } else if (what == kStepBegin) {
            uint64_t at = e.tick - overhead;
            p.stepStart = at;
            p.lastStepTime = 0;
            if (plan.valid) plan.stepOpen = i;
            OpenNode(((uint32_t)eProfiler_Section << 28) | (uint32_t)eSection_DoAStep, at, i);
        } else {
            OpenNode(what, e.tick - overhead, i);
        }
    }
    if (!p.stack.empty()) plan.valid = false;
    g_eventCount = 0;
}

// A whole frame with the plan's sequence: only the differences of its readings are added up. False when the
// frame differs from the plan (the caller works it out in full).
bool ApplyPlan(uint64_t endTick) {
    Profiler& p = g_profiler;
    const ProfilerPlan& plan = p.plan;
    const uint32_t n = g_eventCount;
    if (!plan.valid || !p.stack.empty() || n != plan.sequence.size()) return false;
    const Event* events = g_events;
    const uint32_t* sequence = plan.sequence.data();
    for (uint32_t i = 0; i < n; ++i)
        if (events[i].what != sequence[i]) return false;
    auto reading = [&](uint32_t r) { return r < n ? events[r].tick : endTick; };
    ProfilerNode* tree = p.tree.data();
    for (const ProfilerPlan::Span& s : plan.spans) {
        uint64_t a = events[s.open].tick, b = reading(s.close);
        uint64_t elapsed = b > a ? b - a : 0u;
        ProfilerNode& node = tree[s.node];
        node.calls += 1;
        node.ticks += elapsed;
        node.frameTicks += elapsed;
    }
    if (plan.stepOpen >= 0) {
        uint64_t a = events[plan.stepOpen].tick, b = plan.stepClose >= 0 ? reading((uint32_t)plan.stepClose) : a;
        p.stepStart = a;
        p.lastStepTime = (int64_t)Micros(b > a ? b - a : 0);
        p.stepTimeTotal += p.lastStepTime;
    }
    p.current = 0;
    g_eventCount = 0;
    return true;
}

// Resolves the pending events now (a full array, a packet or a dump); the time this takes is the profiler's
// overhead, not the game's.
void FlushEvents() {
    Profiler& p = g_profiler;
    if (g_eventCount == 0) return;
    uint64_t tick = Ticks();
    Calibrate(tick);
    ResolveEvents(tick, false);
    p.wholeFrame = false;
    if (!g_clock) {
        uint64_t spent = Platform_CycleCounter() - tick;
        p.overheadTicks += spent;
        p.overhead += (int64_t)Micros(spent);
    }
}

const char* OsName(int code) {
    static const char* const kNames[] = {"Win32",   "MacOSX",         "PSP",  "iOS",   "Android", "Symbian", "Linux",
                                         "WindowsPhone", "Tizen", "Windows8Native", "WiiU", "3DS", "PSVita", "BB10",
                                         "PS4",     "XboxOne",        "PS3",  "Xbox360", "Windows UWP"};
    if (code < 0 || code >= (int)(sizeof(kNames) / sizeof(kNames[0]))) return "?";
    return kNames[code];
}

void AppendLine(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* fmt, ...) {
    char line[1023];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
    out += '\n';
}

void BuildCodeNames() {
    Profiler& p = g_profiler;
    if (p.codeNamesBuilt) return;
    p.codeNamesBuilt = true;
    int count = Code_ListCount();
    p.codeNames.assign(count > 0 ? (size_t)count : 0, nullptr);
    for (CCode* c = Code_ListHead(); c; c = c->m_pNext)
        if (c->m_Index >= 0 && c->m_Index < count) p.codeNames[c->m_Index] = c->m_pName;
}

std::string EntryName(uint32_t key) {
    const Profiler& p = g_profiler;
    int32_t kind = (int32_t)(key >> 28), id = (int32_t)(key & 0x0FFFFFFFu);
    char name[300];
    if (kind == eProfiler_Section) {
        std::snprintf(name, sizeof name, "[%.255s]", id < eSection_Count ? ProfilerMarkerNames[id] : "?");
        return name;
    }
    if (kind == eProfiler_Code) {
        if (id < (int32_t)p.codeNames.size() && p.codeNames[id]) return p.codeNames[id];
        return "<?>";
    }
    if (kind == eProfiler_Builtin) {
        const BuiltinFunctionEntry* e = id < Code_Function_Count() ? Code_Function_Entry(id) : nullptr;
        if (e) return e->name;
    }
    return "<?>";
}

} // namespace

namespace ProfilerEvents {
// The markers' slow path (installed by Profiler_Init): a full array is resolved first; with a test clock every
// event comes here and reads that clock.
static void RecordFlushing(uint32_t what) {
    if (!events) return; // not initialised
    if (count >= kEventCapacity) FlushEvents();
    events[count++] = {what == kEndAtNext ? 0u : Ticks(), what};
}
} // namespace ProfilerEvents

void Profiler_SetClock(TProfilerClock clock) {
    g_clock = clock;
    g_profiler.rate = clock ? 1 : 0; // the cycle counter's rate is measured afresh
    ProfilerEvents::capacity = EventCapacity();
}

void Profiler_SetGameFacts(const char* gamePath, int osType) {
    g_gamePath = gamePath ? gamePath : "";
    g_osType = osType;
}

void Profiler_Init(const char* path, int32_t interval, bool recordSamples) {
    Profiler& p = g_profiler;
    p = Profiler();
    p.initialised = true;
    p.dumping = path != nullptr && *path;
    p.recording = !p.dumping && recordSamples;
    p.interval = interval;
    p.stack.reserve(10);
    p.tree.reserve(128);
    ProfilerActive = false;
    ResetTree();
    if (!g_events) g_events = new Event[kEventCapacity];
    ProfilerEvents::slowPath = ProfilerEvents::RecordFlushing;
    g_eventCount = 0;
    ProfilerEvents::capacity = EventCapacity();
    Anchor();
    if (p.recording) p.samples.reserve(32768);
    if (p.dumping) {
        p.enabled = true;
        // A bare name goes into the save area. A name with a folder was chosen on the command line, so, like a
        // name chosen in a file dialog, it joins the names the save area lets writes go to.
        p.dumpPath = path;
        if (!File_GetDirectory(path).empty())
            SandboxAllowList_Add(eSandbox_Write, LoadSave_FullName(path).c_str(), false);
    }
}

void Profiler_FrameStart() {
    Profiler& p = g_profiler;
    if (!p.initialised || !p.enabled || p.paused) {
        ProfilerActive = false;
        p.frameStart = 0;
        return;
    }
    FlushEvents();
    ProfilerActive = true;
    p.inFrame = true;
    p.pacerOverhead = p.overhead;
    p.overhead = 0;
    p.overheadTicks = 0;
    p.stack.clear();
    p.current = 0;
    p.wholeFrame = true;
    // Only the counter is read here; the frame end places it in time.
    p.frameStartTick = Ticks();
}

void Profiler_FrameEnd() {
    Profiler& p = g_profiler;
    if (!p.inFrame) return;
    p.inFrame = false;
    uint64_t tick = Ticks();
    Calibrate(tick);
    int64_t now = TimeOf(tick);
    int64_t start = TimeOf(p.frameStartTick);
    if (p.frameStart != 0) p.framePeriodTotal += start - p.frameStart;
    p.frameStart = start;
    // Markers closed before a pause in this frame still count, as the frame itself does not.
    bool planned = p.wholeFrame && ApplyPlan(tick);
    if (!planned) ResolveEvents(tick, p.wholeFrame);
    p.wholeFrame = false;
    if (!ProfilerActive) return;
    bool extraWork = !planned;
    p.frameCount += 1;
    int64_t frameTime = now - p.overhead - p.frameStart;
    p.frameTimeTotal += frameTime;
    // Samples wait for the debugger's next frame-status request; a debugger that stops asking does not make
    // them grow without end (whole frames past the cap are dropped).
    constexpr size_t kMaxSampleWords = 4u << 20;
    if (p.recording && p.samplesWanted && p.samples.size() < kMaxSampleWords) {
        extraWork = true;
        size_t n = p.tree.size();
        p.samples.push_back((uint32_t)frameTime);
        p.samples.push_back((uint32_t)p.lastStepTime);
        p.samples.push_back((uint32_t)n);
        if (n > 1) {
            for (ProfilerNode& node : p.tree) {
                p.samples.push_back((node.key >> 28) * 100000u + (node.key & 0x0FFFFFFFu));
                p.samples.push_back((uint32_t)Micros(node.frameTicks));
                node.frameTicks = 0;
                p.samples.push_back(((uint32_t)(node.nextSibling & 0xFFFF) << 16) |
                                    (uint32_t)(node.firstChild & 0xFFFF));
            }
        }
    }
    if (p.dumping && p.interval > 0) {
        if (p.lastDump == 0) p.lastDump = now;
        if (now - p.lastDump > (int64_t)p.interval * 1000000) {
            Profiler_Dump();
            p.lastDump = now;
            extraWork = true;
        }
    }
    // The work above is the profiler's own; the frame pacer leaves it out of the next frame's time. A frame that
    // only followed the plan took well under a microsecond here, so the counter is not read again for it.
    if (!g_clock && extraWork) p.overhead += (int64_t)Micros(Platform_CycleCounter() - tick);
}

void Profiler_SetEnabled(bool on) {
    g_profiler.enabled = on;
    if (!on) {
        ProfilerActive = false;
        g_profiler.samplesWanted = false;
        g_profiler.samples.clear();
    }
}

void Profiler_SetPaused(bool paused) {
    g_profiler.paused = paused;
    if (paused) ProfilerActive = false;
}

int64_t Profiler_TakePacerOverhead() {
    int64_t o = g_profiler.pacerOverhead;
    g_profiler.pacerOverhead = 0;
    return o;
}

void Profiler_WritePacket(IBuffer* buffer) {
    Profiler& p = g_profiler;
    p.samplesWanted = true;
    if (p.inFrame || p.frameCount == 0) {
        buffer->Write(eBuffer_S32, BufferArg::Integer(0));
        return;
    }
    buffer->Write(eBuffer_S32, BufferArg::Integer(p.frameCount));
    buffer->Write(eBuffer_F32, BufferArg::Number((float)((double)p.frameTimeTotal / 1000.0)));
    buffer->Write(eBuffer_F32, BufferArg::Number((float)((double)p.stepTimeTotal / 1000.0)));
    buffer->Write(eBuffer_F32, BufferArg::Number((float)((double)p.framePeriodTotal / 1000.0)));
    int32_t n = (int32_t)p.tree.size();
    buffer->Write(eBuffer_S32, BufferArg::Integer(n));
    if (n > 1) {
        for (const ProfilerNode& node : p.tree) {
            buffer->Write(eBuffer_U32, BufferArg::Integer((node.key >> 28) * 100000u + (node.key & 0x0FFFFFFFu)));
            buffer->Write(eBuffer_U32, BufferArg::Integer((uint32_t)node.calls));
            buffer->Write(eBuffer_U32, BufferArg::Integer((uint32_t)Micros(node.ticks)));
            buffer->Write(eBuffer_S32, BufferArg::Integer(node.firstChild));
            buffer->Write(eBuffer_S32, BufferArg::Integer(node.nextSibling));
        }
    }
    buffer->Write(eBuffer_U32, BufferArg::Integer(p.recording ? 1 : 0));
    if (p.recording) {
        for (uint32_t s : p.samples) buffer->Write(eBuffer_U32, BufferArg::Integer(s));
        p.samples.clear();
    }
    p.frameCount = 0;
    p.frameTimeTotal = p.stepTimeTotal = p.framePeriodTotal = 0;
    g_eventCount = 0;
    ResetTree();
}

std::string Profiler_DumpText() {
    Profiler& p = g_profiler;
    if (!p.inFrame && p.initialised) FlushEvents();
    BuildCodeNames();
    struct Entry {
        uint32_t key;
        uint64_t calls, total;
    };
    std::vector<Entry> flat;
    for (size_t i = 1; i < p.tree.size(); ++i) {
        const ProfilerNode& n = p.tree[i];
        auto it = std::find_if(flat.begin(), flat.end(), [&](const Entry& e) { return e.key == n.key; });
        if (it == flat.end()) flat.push_back({n.key, n.calls, Micros(n.ticks)});
        else {
            it->calls += n.calls;
            it->total += Micros(n.ticks);
        }
    }
    std::stable_sort(flat.begin(), flat.end(), [](const Entry& a, const Entry& b) { return a.total > b.total; });

    // With no frame counted (or a marker never closed) the averages print 0 rather than dividing by zero.
    double frames = (double)p.frameCount;
    double frameMs = (double)p.frameTimeTotal / 1000.0, stepMs = (double)p.stepTimeTotal / 1000.0;
    std::string out;
    AppendLine(out, "%s (%s)\n", g_gamePath.c_str(), OsName(g_osType));
    AppendLine(out, "%-30s %d", "Frame Count:", p.frameCount);
    AppendLine(out, "%-30s %d", "Frame total ms:", (int)frameMs);
    AppendLine(out, "%-30s %.2f", "Average frame time(ms):", frames > 0 ? (double)(float)(frameMs / frames) : 0.0);
    AppendLine(out, "%-30s %.2f", "Average step time(ms):", frames > 0 ? (double)(float)(stepMs / frames) : 0.0);
    AppendLine(out, "%s", "");
    AppendLine(out, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : flat) {
        float perFrame = frames > 0 ? (float)((double)e.total / frames * 0.001) : 0.0f;
        float perCall = e.calls > 0 ? (float)((double)e.total / (double)e.calls * 0.001) : 0.0f;
        float callsPerFrame = frames > 0 ? (float)((double)e.calls / frames) : 0.0f;
        AppendLine(out, "%-50s %-12.3f %-12.3f %.3f", EntryName(e.key).c_str(), perFrame, perCall, callsPerFrame);
    }
    return out;
}

void Profiler_Dump() {
    Profiler& p = g_profiler;
    g_DebugConsole.Output("Dumping profile data to %s\n", p.dumpPath.c_str());
    std::string text = Profiler_DumpText();
    if (!LoadSave_WriteSaveFile(p.dumpPath.c_str(), text.data(), text.size()))
        g_DebugConsole.Output("...FAILED to open file\n");
}

void Profiler_DumpAtExit() {
    if (g_profiler.initialised && g_profiler.dumping && !g_profiler.dumpPath.empty()) Profiler_Dump();
}

void Profiler_Free() {
    if (!g_profiler.initialised) return;
    g_profiler = Profiler();
    ProfilerActive = false;
    delete[] g_events;
    g_events = nullptr;
    g_eventCount = ProfilerEvents::capacity = 0;
}
