// Breakpoints: the debugger stops bytecode by patching the break word over an instruction. A record keeps the
// word it replaced; the break instruction hands control to the debugger and then runs that word as if nothing had
// stood in its place. Only instruction starts of checked, loaded code can carry a breakpoint. The debugger's steps
// through code stop through the same wait.
#include "Code/VM_Bytecode.h"
#include "Code/Code_Object.h"
#include "os/OS_Threads.h"
#include <cstring>

namespace {
Breakpoint g_table[VM_BREAKPOINT_RECORDS];
bool g_armed = false;
TBreakCondition g_condition = nullptr;
TBreakWait g_wait = nullptr;

inline void Store(uint8_t* at, uint32_t w) { std::memcpy(at, &w, 4); }
inline uint32_t Load(const uint8_t* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
}
} // namespace

void Breakpoint_SetServices(TBreakCondition condition, TBreakWait wait) {
    g_condition = condition;
    g_wait = wait;
}

Breakpoint* Breakpoint_Find(const uint8_t* address) {
    for (int k = 0; k < VM_BREAKPOINT_RECORDS - 1; ++k)
        if (g_table[k].address && g_table[k].address == address) return &g_table[k];
    return nullptr;
}

bool Breakpoint_Set(uint8_t* address, int32_t conditionSize, const uint8_t* condition) {
    if (!VM_BufferAt(address) || Breakpoint_Find(address)) return false;
    for (int k = 0; k < VM_BREAKPOINT_RECORDS - 1; ++k) {
        Breakpoint& b = g_table[k];
        if (b.address) continue;
        // While armed the word there is the break word: the record keeps the instruction it stands for.
        b.savedWord = Load(address);
        b.address = address;
        b.conditionSize = condition ? conditionSize : 0;
        b.condition = condition;
        if (g_armed) Store(address, VM_BREAK_WORD);
        return true;
    }
    return false;
}

void Breakpoint_Remove(const uint8_t* address) {
    Breakpoint* b = Breakpoint_Find(address);
    if (!b) return;
    if (g_armed) Store(b->address, b->savedWord);
    *b = Breakpoint{0, nullptr, 0, nullptr};
}

void Breakpoint_ClearAll() {
    if (g_armed) Breakpoint_UnpatchAll();
    for (Breakpoint& b : g_table) b = Breakpoint{0, nullptr, 0, nullptr};
}

void Breakpoint_PatchAll() {
    for (Breakpoint& b : g_table)
        if (b.address) Store(b.address, VM_BREAK_WORD);
    g_armed = Breakpoint_Count() > 0;
}

void Breakpoint_UnpatchAll() {
    for (int k = VM_BREAKPOINT_RECORDS; k-- > 0;)
        if (g_table[k].address) Store(g_table[k].address, g_table[k].savedWord);
    g_armed = false;
}

int Breakpoint_Count() {
    int n = 0;
    for (const Breakpoint& b : g_table) n += b.address != nullptr;
    return n;
}

bool Breakpoint_Armed() { return g_armed; }

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f, bool stepBack) {
    int32_t code = (int16_t)(word & 0xFFFF);
    if (code == -1) {
        int32_t index;
        std::memcpy(&index, sp, 4);
        if (index < 0) VM_HandlerError(f, "Array index must be positive");
        else if (index > 31999) VM_HandlerError(f, "Array index must be < %d", 32000);
        return sp;
    }
    if (code != 0) return sp;
    uint32_t at = stepBack ? f->current : f->pc - 4;
    Breakpoint* b = Breakpoint_Find(f->base + at);
    bool stop = true;
    if (b && b->condition && IsVersion2 && g_condition) {
        stop = g_condition(b->condition, b->conditionSize) > 0.5 || g_VMErrorOccurred;
        g_VMErrorOccurred = false;
    }
    if (stepBack) f->pc = at;
    bool wasArmed = g_armed;
    if (wasArmed) Breakpoint_UnpatchAll();
    if (stop && g_wait) g_wait(f);
    // The instruction the break stands for, as the check saw it (a break word left in the code does nothing).
    int32_t k = f->buffer->InstructionAt((int32_t)f->pc);
    const VMInstr& in = f->instrs[k];
    uint8_t* result = sp;
    if (VM_Opcode(in.word) != 0xFF && in.pos == f->pc) {
        f->current = in.pos;
        f->pc = in.next;
        f->cursor = k + 1;
        g_pCurrentVMFrame = f;
        result = g_VMHandlers[VM_HandlerOf(in.word)](in.word, sp, f->base + in.pos + 4, f);
        g_pCurrentVMFrame = f;
    } else {
        f->pc = in.next;
        f->cursor = k + 1;
    }
    if (wasArmed) Breakpoint_PatchAll();
    return result;
}

// ---- stepping ----

VMStep g_VMStep;

namespace {
const void* StepCode(const VMFrame* f) { return f->code ? static_cast<const void*>(f->code) : f->buffer; }

int64_t StepLine(const VMFrame* f, uint32_t pos) {
    if (f->lineTable && f->lineCount > 0) {
        const VMLineEntry* e = VMBuffer_FindLineEntry(reinterpret_cast<const VMLineEntry*>(f->lineTable),
                                                      (int32_t)f->lineCount, (int32_t)pos);
        int line = Code_GetSourceLine(e, f->text, nullptr);
        if (line >= 0) return line;
    }
    return ((int64_t)1 << 32) | pos; // no line table: the instruction is its own line
}
} // namespace

int32_t VM_StepDepth(const VMFrame* f) {
    int32_t depth = 0;
    for (int n = 0; f && n < 100000; f = f->caller, ++n) depth += 1 + f->callDepth;
    return depth;
}

void VM_BeginStep(int32_t mode, const VMFrame* f) {
    if (f) {
        g_VMStep.code = StepCode(f);
        g_VMStep.line = StepLine(f, f->current);
        g_VMStep.depth = VM_StepDepth(f);
    } else {
        g_VMStep.code = nullptr;
        g_VMStep.line = -1;
        g_VMStep.depth = 0;
        mode = 0;
    }
    g_VMStep.mode = mode < 0 || mode > 2 ? 0 : mode;
}

void VM_CancelStep() { g_VMStep = VMStep(); }

namespace {
// Stops the code before the instruction at pos and waits for the debugger; the step is over.
void StopAt(VMFrame* f, uint32_t pos) {
    g_VMStep.mode = -1;
    g_VMDebugLoop.pauseRequested = false;
    // A breakpoint standing on the instruction stops there itself.
    if (VM_Opcode(Load(f->base + pos)) == 0xFF) {
        Breakpoint* b = Breakpoint_Find(f->base + pos);
        if (b && !b->condition) return;
    }
    f->current = pos;
    bool wasArmed = g_armed;
    if (wasArmed) Breakpoint_UnpatchAll();
    if (g_wait) g_wait(f);
    if (wasArmed) Breakpoint_PatchAll();
}
} // namespace

bool VM_StepCheck(VMFrame* f, uint32_t pos) {
    const void* code = StepCode(f);
    if (code == g_VMStep.code && StepLine(f, pos) == g_VMStep.line) return false;
    int32_t mode = g_VMStep.mode;
    if (mode != 0 && (VM_StepDepth(f) > g_VMStep.depth || (mode == 2 && code == g_VMStep.code))) return false;
    StopAt(f, pos);
    return true;
}

// ---- the debugger's service from running code ----

VMDebugLoop g_VMDebugLoop;

void VM_DebugServed() { g_VMDebugLoop.lastService = Platform_MonotonicMicroseconds(); }

void VM_DebugCheck(VMFrame* f, uint32_t pos) {
    VMDebugLoop& d = g_VMDebugLoop;
    if (d.connected && ++d.counter > VM_DEBUG_POLL_INSTRUCTIONS) {
        d.counter = 0;
        if (d.service && Platform_MonotonicMicroseconds() - d.lastService > VM_DEBUG_POLL_MICROSECONDS) {
            VM_DebugServed();
            d.service();
        }
    }
    if (g_VMStep.mode >= 0 && VM_StepCheck(f, pos)) return;
    if (d.pauseRequested) StopAt(f, pos);
}
