// Clock, waits, the frame-rate timer, the program's path, threads, the main-thread marker, environment variables,
// '#' line breaks, trimming and the CSV line helpers.
#include "Support/Support_Various.h"
#include "Code/Code_Main.h"
#include "Base/Base_Common.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include "os/OS_System.h"
#include "os/OS_Threads.h"
#include "os/OS_Window.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- clock and waits ----

namespace {
int64_t g_timerStart = 0;
std::atomic<TMessagePump> g_messagePump{nullptr};
constexpr int64_t kLongestWait = 3000000;
// The longest single sleep between two message pumps: longer than a frame of the usual room speeds, so a frame's
// wait is one sleep.
constexpr int64_t kSleepSlice = 20000;
} // namespace

int32_t g_SleepMargin = 10;

void Timer_Init() { g_timerStart = Platform_MonotonicMicroseconds(); }

int64_t Timer_GetMicroseconds() { return Platform_MonotonicMicroseconds() - g_timerStart; }

int64_t Timer_StartReading() { return g_timerStart; }

TMessagePump Support_SetMessagePump(TMessagePump pump) { return g_messagePump.exchange(pump); }

void Thread_SleepMicroseconds(int64_t d) {
    if (d <= 0) return;
    if (d >= kLongestWait) d = kLongestWait;
    const int64_t start = Timer_GetMicroseconds();
    const int64_t end = start + d;
    // The whole wait is slept on the system's timer, to an absolute deadline, and the window messages are pumped
    // when it ends, so the step that follows sees the freshest input; a long wait is slept in slices with a pump
    // after each. Nothing is spun, whatever the sleep margin: a spin would keep a core busy for the whole final
    // part of every frame, and a late wake-up does not slow the room down (the frame that ends late counts as
    // ended when it was due, and the next one waits less). Every wake-up costs the processor something, so a
    // frame's wait is one sleep.
    for (;;) {
        int64_t t = Timer_GetMicroseconds();
        if (t >= start && t < end) {
            int64_t until = g_timerStart + (end - t > kSleepSlice ? t + kSleepSlice : end);
            // The main thread's wait watches the window's connection (see pwin::WaitForMessagesUntil); the pump
            // that follows then costs nothing when nothing came.
            if (Support_IsMainThread()) pwin::WaitForMessagesUntil(until);
            else Platform_SleepUntilMicroseconds(until);
        }
        if (TMessagePump pump = g_messagePump.load()) pump();
        t = Timer_GetMicroseconds();
        if (t < start || t >= end) break;
    }
}

void Thread_Sleep(int32_t milliseconds) {
    if (milliseconds > 0) Platform_SleepMicroseconds((int64_t)milliseconds * 1000);
}

// ---- the date time zone ----

bool g_DateTimezoneUTC = false;

bool Date_GetCurrentTm(struct tm* out) {
    return Platform_System::BreakDownEpochSeconds(Platform_System::EpochSecondsNow(), g_DateTimezoneUTC, out);
}

// ---- the frame-rate timer ----

namespace {
struct FrameRateTimerState {
    int64_t accumulated = 0;
    int64_t last = 0;
    bool paused = false;
    double target = 0;
    int64_t lastFrameTime = 0;
} g_frameTimer;
} // namespace

namespace {
constexpr double kFrameRateSlowest = 1.0;
constexpr double kFrameRateFastest = 1000000.0;
} // namespace

void FrameRateTimer_SetTarget(double rate) {
    rate = rate > 0 ? std::clamp(rate, kFrameRateSlowest, kFrameRateFastest) : 0.0;
    g_frameTimer.target = rate;
    g_frameTimer.accumulated = 0;
    g_frameTimer.lastFrameTime = 0;
    g_frameTimer.paused = false;
    g_frameTimer.last = rate > 0 ? Timer_GetMicroseconds() : 0;
}

void FrameRateTimer_Reset() { FrameRateTimer_SetTarget(g_frameTimer.target); }

double FrameRateTimer_GetTarget() { return g_frameTimer.target; }

void FrameRateTimer_Tick() {
    int64_t now = g_frameTimer.target > 0 ? g_frameTimer.last + (int64_t)(1000000.0 / g_frameTimer.target)
                                          : Timer_GetMicroseconds();
    g_frameTimer.lastFrameTime = now - g_frameTimer.last;
    if (!g_frameTimer.paused) g_frameTimer.accumulated += g_frameTimer.lastFrameTime;
    g_frameTimer.last = now;
}

double FrameRateTimer_GetFPS() {
    if (g_frameTimer.target > 0) return g_frameTimer.target;
    if (g_frameTimer.lastFrameTime > 0) return 1000000.0 / (double)g_frameTimer.lastFrameTime;
    return 30;
}

// ---- the program's path ----

std::string GetRunnerPath() {
    static std::string path;
    if (path.empty()) path = Platform_System::ExecutablePath();
    return path;
}

// ---- the main-thread marker ----

int32_t g_ThreadMarkerSlot = -1;

void Support_InitThreadMarker() {
    if (g_ThreadMarkerSlot < 0) g_ThreadMarkerSlot = Platform_TlsAlloc();
    Support_SetThreadMarker(g_ThreadMarkerSlot, (void*)1);
}

bool Support_SetThreadMarker(int32_t slot, void* value) { return Platform_TlsSet(slot, value); }

bool Support_IsMainThread() { return Platform_TlsGet(g_ThreadMarkerSlot) == (void*)1; }

// ---- threads ----

namespace {
void* ThreadTrampoline(void* arg) {
    Thread* t = static_cast<Thread*>(arg);
    Support_SetThreadMarker(g_ThreadMarkerSlot, nullptr);
    int32_t result = t->function ? t->function(t) : 0;
    t->running.store(0);
    return (void*)(intptr_t)result;
}
} // namespace

Thread* Thread_Init(Thread* t) {
    t->handle = nullptr;
    t->lastError = 0;
    t->owner = 0;
    t->running.store(0);
    t->function = nullptr;
    t->data = nullptr;
    t->termMutex.Create("TermMutex");
    return t;
}

bool Thread_Start(Thread* t, TThreadFunction function, void* data) {
    if (t->handle) return false; // still started: wait for it first
    t->data = data;
    t->function = function;
    t->running.store(1);
    PlatformThread* handle = nullptr;
    int err = Platform_ThreadCreate(ThreadTrampoline, t, &handle);
    if (err != 0) {
        t->lastError = (uint32_t)err;
        t->running.store(0);
        return false;
    }
    t->handle = handle;
    return true;
}

void Thread_Wait(Thread* t) {
    if (!t->handle || Platform_ThreadIsCurrent(t->handle)) return;
    Platform_ThreadJoin(t->handle);
    t->handle = nullptr;
}

// ---- texts ----

char* Support_GetEnvironmentVariable(const char* name) {
    if (!name || !*name) return nullptr;
    const char* value = Platform_System::GetEnv(name);
    std::string fallback;
    if (!value && std::strcmp(name, "LOCALAPPDATA") == 0) {
        fallback = LoadSave_DataHome();
        value = fallback.c_str();
    }
    if (!value) return nullptr;
    size_t n = std::strlen(value) + 1;
    char* out = (char*)MEM_ALLOC(n, false);
    if (out) std::memcpy(out, value, n);
    return out;
}

int Support_HashToNewline(char* text) {
    if (!text) return 0;
    int count = 0;
    if (IsVersion2) {
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
            if ((*p & 0xC0) != 0x80) ++count;
        return count;
    }
    // '#' and '\' are single bytes that never occur inside a longer UTF-8 sequence, so the rewrite can go byte
    // by byte; a character is counted at its first byte.
    char* out = text;
    bool lastWasBackslash = false;
    for (const char* in = text; *in; ++in) {
        char c = *in;
        if (c == '#') {
            if (lastWasBackslash) {
                out[-1] = '#';
                lastWasBackslash = false;
                continue;
            }
            c = '\r';
        }
        lastWasBackslash = c == '\\';
        *out++ = c;
        if (((unsigned char)c & 0xC0) != 0x80) ++count;
    }
    *out = 0;
    return count;
}

void Support_SetTrimmed(char** dst, const char* source) {
    MEM_FREE(*dst);
    *dst = nullptr;
    if (!source) return;
    // Compared as unsigned bytes: the bytes of non-ASCII characters are not blanks.
    const unsigned char* b = (const unsigned char*)source;
    const unsigned char* e = b + std::strlen(source);
    while (b < e && *b <= 32) ++b;
    while (e > b && e[-1] <= 32) --e;
    size_t n = (size_t)(e - b);
    char* out = (char*)MEM_ALLOC(n + 1, false);
    if (!out) return;
    std::memcpy(out, b, n);
    out[n] = 0;
    *dst = out;
}

// ---- CSV ----

int Support_CountLineBreaks(const char* text) {
    if (!text) return 0;
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') ++n;
        else if (*p == '\n' && (p == text || p[-1] != '\r')) ++n;
    }
    return n;
}

char** Support_SplitLines(char* text, int count) {
    if (!text || count <= 0) return nullptr;
    char** starts = (char**)MEM_ALLOC(sizeof(char*) * (size_t)count, true);
    if (!starts) return nullptr;
    char* p = text;
    for (int line = 0; line < count && *p; ++line) {
        if (*p != '\r' && *p != '\n') starts[line] = p;
        while (*p && *p != '\r' && *p != '\n') ++p;
        if (*p == '\r') {
            *p++ = 0;
            if (*p == '\n') *p++ = 0;
        } else if (*p == '\n') {
            *p++ = 0;
        }
    }
    return starts;
}

namespace {
// The quoting rule shared by the column count and the cell parser: a quote opens quoting at the start of a cell,
// and a quote followed by a comma or the end of the line closes it.
bool ClosesQuote(const char* p) { return p[0] == '"' && (p[1] == ',' || p[1] == 0); }
} // namespace

int Support_CountCsvColumns(const char* line) {
    if (!line) return 1;
    int columns = 1;
    bool quoted = false, cellStart = true;
    for (const char* p = line; *p; ++p) {
        if (quoted) {
            if (ClosesQuote(p)) quoted = false;
            else if (p[0] == '"' && p[1] == '"') ++p;
            cellStart = false;
        } else if (*p == ',') {
            ++columns;
            cellStart = true;
        } else {
            if (*p == '"' && cellStart) quoted = true;
            cellStart = false;
        }
    }
    return columns;
}

int Support_ParseCsvLine(const char* line, TCsvCell cell, void* context) {
    if (!line) return 0;
    size_t len = std::strlen(line);
    char* buf = (char*)MEM_ALLOC(len + 1, false);
    if (!buf) return 0;
    int column = 0;
    size_t n = 0;
    bool quoted = false, cellStart = true;
    for (const char* p = line;; ++p) {
        if (*p == 0 || (!quoted && *p == ',')) {
            buf[n] = 0;
            if (cell) cell(context, column, buf);
            ++column;
            n = 0;
            cellStart = true;
            if (*p == 0) break;
            continue;
        }
        if (*p == '"') {
            if (!quoted && cellStart) {
                quoted = true;
                cellStart = false;
                continue;
            }
            if (quoted && ClosesQuote(p)) {
                quoted = false;
                continue;
            }
            if (p[1] == '"') ++p; // a doubled quote gives one
        }
        buf[n++] = *p;
        cellStart = false;
    }
    MEM_FREE(buf);
    return column;
}

namespace {
struct CsvRow {
    CDS_Grid* grid;
    int row;
};

void StoreCsvCell(void* context, int column, const char* text) {
    auto* r = static_cast<CsvRow*>(context);
    if (!r->grid->InBounds(column, r->row)) return; // cells past the first line's columns are dropped
    QNValue v{};
    v.kind = VALUE_UNDEFINED;
    QNValue_MakeString(&v, text);
    r->grid->SetCell(column, r->row, &v);
    QNValue_Release(&v);
}
} // namespace

int Support_LoadCsvGrid(const char* name) {
    if (!name || !*name) return -1;
    size_t size = 0;
    uint8_t* data = nullptr;
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    if (!data) return -1;
    char* text = (char*)MEM_ALLOC(size + 1, false);
    if (!text) {
        MEM_FREE(data);
        return -1;
    }
    if (size) std::memcpy(text, data, size);
    text[size] = 0;
    MEM_FREE(data);

    int rows = Support_CountLineBreaks(text);
    // A last line without a line break is a row too.
    if (size > 0 && text[size - 1] != '\r' && text[size - 1] != '\n') ++rows;
    // The columns come from the first line (up to its break, or the whole text when there is none).
    size_t firstLen = std::strcspn(text, "\r\n");
    char saved = text[firstLen];
    text[firstLen] = 0;
    int columns = Support_CountCsvColumns(text);
    text[firstLen] = saved;

    char** lines = Support_SplitLines(text, rows);
    int id = DsGrid_Create(columns, rows);
    int count = 0;
    CDS_Grid** table = DsGrid_GetTable(&count);
    if (id < 0 || id >= count || !table || !table[id]) {
        MEM_FREE(lines);
        MEM_FREE(text);
        return -1;
    }
    CsvRow r{table[id], 0};
    for (r.row = 0; lines && r.row < rows; ++r.row)
        if (lines[r.row]) Support_ParseCsvLine(lines[r.row], StoreCsvCell, &r);
    MEM_FREE(lines);
    MEM_FREE(text);
    return id;
}
