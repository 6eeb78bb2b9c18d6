/*
 * Reports runtime errors raised while script code runs, and holds helpers for the VM's stack
 * entries, locals and stack blocks. A message is formatted, then passed with an exit code to the
 * installed reporter; the default one prints it with a stack trace and either requests the game's
 * end or exits the process. Suppression replaces reporting with a flag that callers can test. The
 * stack helpers turn raw typed entries into values, and the pool functions pass fixed-size blocks
 * out and back.
 */
#include "Code/VM_Error.h"
#include "Base/Base_Console.h"
#include "Code/Code_Object.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Bucket.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool g_VMErrorOccurred = false;
bool g_VMErrorsSuppressed = false;
bool ReturnGamePending = false;
bool g_GameEndRequested = false;
StackTraceFrame* g_pStackTraceHead = nullptr;

namespace {
int g_exitCode = 1;

void DefaultReporter(const char* text) {
    char trace[4096];
    StackTrace_Text(trace, sizeof trace);
    std::fprintf(stderr, "%s\n%s", text, trace);
    std::fflush(stderr);
    // With a return pending the reporter comes back, so code after an error call still runs and
    // must cope with that; otherwise the process ends here.
    if (ReturnGamePending) {
        g_GameEndRequested = true;
        return;
    }
    std::exit(g_exitCode);
}
TVMErrorReporter g_reporter = DefaultReporter;
TErrorReportHook g_reportHook = nullptr;
void (*g_frameEnder)(VMFrame*) = nullptr;

void Report(const char* text, int exitCode) {
    // Stored before the reporter runs, since the default one exits with it and a custom one can
    // read it through VM_ErrorExitCode.
    g_exitCode = exitCode;
    g_reporter(text);
}

// Formats the message and reports it, unless errors are suppressed by then.
void ReportFormatted(const char* fmt, va_list ap, int exitCode) {
    // A message longer than 1023 characters is cut to fit.
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (g_VMErrorsSuppressed) return;
    Report(text, exitCode);
}
} // namespace

TVMErrorReporter VM_SetErrorReporter(TVMErrorReporter reporter) {
    TVMErrorReporter old = g_reporter;
    g_reporter = reporter ? reporter : DefaultReporter;
    return old;
}

void VM_SetFrameEnder(void (*f)(VMFrame*)) { g_frameEnder = f; }

int VM_ErrorExitCode() { return g_exitCode; }

void VM_Error(const char* fmt, ...) {
    if (g_VMErrorsSuppressed) {
        g_VMErrorOccurred = true;
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    ReportFormatted(fmt, ap, 1);
    va_end(ap);
}

// Unlike VM_Error, this raises the error flag even when the error is reported, and passes exit
// code -1. The frame ender runs only while errors are suppressed.
void VM_HandlerError(VMFrame* frame, const char* fmt, ...) {
    g_VMErrorOccurred = true;
    if (g_VMErrorsSuppressed) {
        if (frame && g_frameEnder) g_frameEnder(frame);
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    ReportFormatted(fmt, ap, -1);
    va_end(ap);
}

TErrorReportHook Error_SetReportHook(TErrorReportHook hook) {
    TErrorReportHook old = g_reportHook;
    g_reportHook = hook;
    return old;
}

void Error_Report(const char* text, bool fatal) {
    // An installed hook replaces both paths below, so even a fatal report returns to the caller if
    // the hook does.
    if (g_reportHook) {
        g_reportHook(text, fatal);
        return;
    }
    if (fatal) {
        Report(text, 1);
        return;
    }
    g_ErrorConsole.Output("ERROR!!! :: %s\n", text);
}

void StackTrace_Text(char* buffer, int size) {
    if (size <= 0) return;
    buffer[0] = 0;
    int used = 0;
    int guard = 0;
    for (StackTraceFrame* f = g_pStackTraceHead; f && used < size - 1 && guard < 10000; f = f->previous, ++guard) {
        int n = f->line < 0 ? std::snprintf(buffer + used, (size_t)(size - used), "called from - %s\n", f->name)
                            : std::snprintf(buffer + used, (size_t)(size - used), "called from - %s (line %d)\n",
                                            f->name, f->line);
        if (n < 0) break;
        // snprintf returns the length it wanted, not what fitted: with size 100 and used 90, a
        // 30-character line makes used 120, and the loop test then stops before size - used can go
        // negative.
        used += n;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Stack entries

int VM_TypeStackSize(int type) {
    switch (type) {
    case 0: case 3: case 6: return 8; // a string entry is a record pointer
    case 1: case 2: case 4: return 8; // 4 bytes in an 8-byte entry: entries stay 8-byte aligned
    case 5: return 16;
    default: return 0;
    }
}

// Overwrites d without releasing what it held, and returns the position after the entry. A type 2
// entry holding 7 gives the real 7.0, reading 4 bytes but advancing 8.
uint8_t* VM_StackToValue(QNValue* d, int type, uint8_t* pos) {
    switch (type) {
    case 0: std::memcpy(&d->val, pos, 8); d->kind = VALUE_REAL; return pos + 8;
    case 1: { float f; std::memcpy(&f, pos, 4); d->val = f; d->kind = VALUE_REAL; return pos + 8; }
    case 2: { int32_t i; std::memcpy(&i, pos, 4); d->val = i; d->kind = VALUE_REAL; return pos + 8; }
    // Integers beyond 2^53 in magnitude may be rounded by the double.
    case 3: { int64_t i; std::memcpy(&i, pos, 8); d->val = (double)i; d->kind = VALUE_REAL; return pos + 8; }
    case 4: { int32_t i; std::memcpy(&i, pos, 4); d->val = i; d->kind = VALUE_BOOL; return pos + 8; }
    // A bitwise move: no reference is added, so the stack entry must not be released as well.
    case 5: std::memcpy(d, pos, 16); return pos + 16;
    case 6: {
        // A string entry holds one reference to a record; it passes to the destination.
        QNString* s;
        std::memcpy(&s, pos, sizeof s);
        d->str = s;
        d->kind = VALUE_STRING;
        return pos + sizeof(void*);
    }
    // Takes nothing from the stack, in line with the size 0 that VM_TypeStackSize gives for this
    // type.
    case 9: d->val = 0.0; d->kind = VALUE_UNDEFINED; return pos;
    default: return pos;
    }
}

QNObjectBase* VM_CreateLocals(int32_t slotCount) {
    // The slot array is made at once: every local is read and written through it.
    QNObjectBase* o = QNObjectBase_Alloc(slotCount, VALUE_UNSET, true);
    o->className = "Locals";
    o->scopeLink = nullptr;
    return o;
}

const char* VM_GetCallStackText() { return ""; }

QNValue* VM_PushGCContext(QNValue* value, QNObjectBase* obj) {
    GCContextStack_Push(obj);
    return value;
}

// ---------------------------------------------------------------------------------------------------------
// Stack-block pool: pages of 0x108008 bytes, 31 blocks of 32 KB each, never freed.

namespace {
CBucket<32768, 1048576, 0> g_stackPool;
} // namespace

void VMStackPool_Refill() {
    // A pool adds a page when it has no free cell: take one and give it back.
    void* c = g_stackPool.AllocCell(false);
    g_stackPool.FreeCell(c);
}
void* VMStackPool_Take() { return g_stackPool.AllocCell(false); }
bool VMStackPool_Owns(const void* block) { return g_stackPool.Owns(block); }
// Null or a block from elsewhere gives false, and the ownership test comes first so that FreeCell
// is not reached with either.
bool VMStackPool_Give(void* block) { return block && g_stackPool.Owns(block) && g_stackPool.FreeCell(block); }
int32_t VMStackPool_FreeCells() { return g_stackPool.FreeCount(); }
int32_t VMStackPool_CellsInUse() { return g_stackPool.InUse(); }
