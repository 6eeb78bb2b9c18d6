#include "Debug/Debug_Profiler.h"
#include "Base/Base_Console.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "IO/LoadSave.h"
#include "Script/Script_Main.h"
#include "Support/Support_File.h"
#include "Support/Support_Various.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

const char* const ProfilerMarkerNames[eSection_Count] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

bool ProfilerActive = false;

namespace {

struct ProfilerNode {
    uint32_t key;
    uint64_t calls;
    uint64_t total;
    int32_t firstChild;
    int32_t nextSibling;
    uint32_t frameTime;
};

struct ProfilerStackEntry {
    int32_t kind;
    int32_t id;
    int32_t node;
    int64_t start;
};

struct Profiler {
    int64_t overhead = 0;
    int64_t pacerOverhead = 0;
    std::vector<ProfilerStackEntry> stack;
    std::vector<ProfilerNode> tree;
    bool initialised = false, enabled = false, paused = false, inFrame = false, recording = false, dumping = false;
    std::string dumpPath;
    int64_t lastDump = 0;
    int32_t interval = 0;
    std::vector<const char*> codeNames;
    bool codeNamesBuilt = false;
    int32_t frameCount = 0;
    int64_t frameStart = 0, frameTimeTotal = 0, framePeriodTotal = 0, stepStart = 0, stepTimeTotal = 0,
            lastStepTime = 0;
    int32_t current = 0;
    std::vector<uint32_t> samples;
};

Profiler g_profiler;
TProfilerClock g_clock = nullptr;
std::string g_gamePath;
int g_osType = 6;

int64_t Now() { return g_clock ? g_clock() : Timer_GetMicroseconds(); }

void ResetTree() {
    Profiler& p = g_profiler;
    p.stack.clear();
    p.tree.clear();
    p.tree.push_back({0, 0, 0, -1, -1, 0});
    p.current = 0;
}

int32_t FindOrAddChild(int32_t kind, int32_t id) {
    Profiler& p = g_profiler;
    uint32_t key = ((uint32_t)kind << 28) | ((uint32_t)id & 0x0FFFFFFFu);
    int32_t last = -1;
    for (int32_t c = p.tree[p.current].firstChild; c >= 0; c = p.tree[c].nextSibling) {
        if (p.tree[c].key == key) return c;
        last = c;
    }
    int32_t index = (int32_t)p.tree.size();
    p.tree.push_back({key, 0, 0, -1, -1, 0});
    if (last < 0) p.tree[p.current].firstChild = index;
    else p.tree[last].nextSibling = index;
    return index;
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

void Profiler_SetClock(TProfilerClock clock) { g_clock = clock; }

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
    ProfilerActive = true;
    p.inFrame = true;
    p.pacerOverhead = p.overhead;
    p.overhead = 0;
    p.stack.clear();
    p.current = 0;
    int64_t now = Now();
    if (p.frameStart != 0) p.framePeriodTotal += now - p.frameStart;
    p.frameStart = now;
}

void Profiler_FrameEnd() {
    Profiler& p = g_profiler;
    p.inFrame = false;
    if (!ProfilerActive) return;
    p.frameCount += 1;
    int64_t now = Now();
    int64_t frameTime = now - p.overhead - p.frameStart;
    p.frameTimeTotal += frameTime;
    // Samples wait for the debugger's next frame-status request; a debugger that stops asking does not make
    // them grow without end (whole frames past the cap are dropped).
    constexpr size_t kMaxSampleWords = 4u << 20;
    if (p.recording && p.samples.size() < kMaxSampleWords) {
        size_t n = p.tree.size();
        p.samples.push_back((uint32_t)frameTime);
        p.samples.push_back((uint32_t)p.lastStepTime);
        p.samples.push_back((uint32_t)n);
        if (n > 1) {
            for (ProfilerNode& node : p.tree) {
                p.samples.push_back((node.key >> 28) * 100000u + (node.key & 0x0FFFFFFFu));
                p.samples.push_back(node.frameTime);
                node.frameTime = 0;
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
        }
    }
}

void Profiler_StepBegin() {
    Profiler& p = g_profiler;
    p.stepStart = Now() - p.overhead;
    p.lastStepTime = 0;
    Profiler_BeginMarker(eProfiler_Section, eSection_DoAStep);
}

void Profiler_StepEnd() {
    Profiler& p = g_profiler;
    Profiler_EndMarker();
    int64_t step = Now() - p.overhead - p.stepStart;
    p.stepTimeTotal += step;
    p.lastStepTime = step;
}

void Profiler_BeginMarker(int32_t kind, int32_t id) {
    Profiler& p = g_profiler;
    int64_t t0 = Now();
    int32_t node = FindOrAddChild(kind, id);
    p.current = node;
    if (p.stack.size() == p.stack.capacity()) p.stack.reserve(p.stack.capacity() + 10);
    p.stack.push_back({kind, id, node, 0});
    int64_t t1 = Now();
    p.overhead += t1 - t0;
    p.stack.back().start = t1 - p.overhead;
}

void Profiler_EndMarker() {
    Profiler& p = g_profiler;
    if (p.stack.empty()) return;
    int64_t now = Now();
    ProfilerStackEntry e = p.stack.back();
    p.stack.pop_back();
    uint32_t elapsed = (uint32_t)(now - p.overhead - e.start);
    ProfilerNode& node = p.tree[e.node];
    node.calls += 1;
    node.total += elapsed;
    node.frameTime += elapsed;
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
}

void Profiler_SetEnabled(bool on) {
    g_profiler.enabled = on;
    if (!on) ProfilerActive = false;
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
            buffer->Write(eBuffer_U32, BufferArg::Integer((uint32_t)node.total));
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
    ResetTree();
}

std::string Profiler_DumpText() {
    Profiler& p = g_profiler;
    BuildCodeNames();
    struct Entry {
        uint32_t key;
        uint64_t calls, total;
    };
    std::vector<Entry> flat;
    for (size_t i = 1; i < p.tree.size(); ++i) {
        const ProfilerNode& n = p.tree[i];
        auto it = std::find_if(flat.begin(), flat.end(), [&](const Entry& e) { return e.key == n.key; });
        if (it == flat.end()) flat.push_back({n.key, n.calls, n.total});
        else {
            it->calls += n.calls;
            it->total += n.total;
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
}
