// Running bytecode: entering the interpreter for a code object, the frame and its stack, calls and returns inside
// a frame, the dispatch loops, variable pushes and pops, branches and with-blocks.
#include "Code/VM_Fused.h"
#include "Base/Base_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Variable.h"
#include "Code/Code_VariableAccess.h"
#include "Code/VM_Call.h"
#include "Code/VM_With.h"
#include "Code/Code_ScriptRuntime.h"
#include "Code/Code_Object.h"
#include "Code/Code_Instance.h"
#include "Platform/MemoryManager.h"
#include "Code/Code_Script.h"
#include "os/OS_System.h"
#include "os/OS_Window.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

VMFrame* g_pCurrentVMFrame = nullptr;
int64_t g_VMStepBudget = 0;
bool g_VMListing = false;
bool g_VMTrace = false;

// What a script call leaves on the stack below its arguments to restore the caller.
struct VMCallRecord {
    uint32_t pc;
    int32_t cursor;   // the caller's next instruction
    CCode* code;      // the caller's code object (null for a bare buffer)
    // The callee runs the caller's own code object: the code's fields of the frame (buffer, name, text, line
    // table and word 13) stay as they are, and the record does not keep them.
    int32_t sameCode;
    int32_t word13;
    int32_t callerArgCount;
    int32_t argCount;
    int64_t previous; // distance of the caller's record from the end of the block, -1: none
    CInstance* self;
    CInstance* other;
    VMBuffer* buffer;
    const uint8_t* lineTable;
    uint32_t lineCount;
    const char* text;
    const char* name;
    int32_t localsHeld;
    QNObjectBase* locals;
    int64_t callerArgs; // the caller's argument array as a distance from the block's start
    int32_t withDepth;
    int32_t profiled; // the call opened a profiler marker, which its return closes
    StackTraceFrame trace; // the callee in the stack trace of errors (moved with the block when it grows)
};
static_assert(sizeof(VMCallRecord) % 8 == 0, "call records keep the stack 8-byte aligned");

namespace {
void (*g_pump)() = nullptr;
int32_t g_nesting = 0;
bool g_firstEntry = true;

// A with-block in progress: the instances still to visit (in visit order from the end of `list` backwards for
// the list form), and who self and other were.
struct WithRecord {
    CInstance** list; // owned (memory manager); null for the single and two-instance forms
    CInstance* second;
    int32_t cursor;   // list form: entries left
    CInstance* savedSelf;
    CInstance* savedOther;
};
std::vector<WithRecord> g_with;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t LoadI32(const uint8_t* p) { return (int32_t)Load32(p); }
inline void StoreI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline QNValue* Cell(uint8_t* p) { return reinterpret_cast<QNValue*>(p); }

inline void SetNumber(QNValue* c, double d) { VM_SetNumberCell(c, d); }

void ReleaseCell(QNValue* c) {
    if (QNValue_NeedsRelease(c)) QNValue_Release(c);
    c->v64 = 0;
    c->flags = 0;
    c->kind = VALUE_UNDEFINED;
}

// A try statement of bytecode: the handler the script object runtime finds, the frame and call it belongs to
// and the with-blocks open when it was entered.
struct VMTryRecord {
    TryHandler handler;
    VMFrame* frame;
    int32_t callDepth;
    int32_t withDepth;
};

// Removes (and frees) the try statements of the frame's calls at depth `depth` and deeper.
void RemoveTryRecords(VMFrame* f, int32_t depth) {
    for (TryHandler** link = &JS_HandlerList; *link;) {
        auto* r = static_cast<VMTryRecord*>((*link)->interpreted);
        if (r && r->frame == f && r->callDepth >= depth) {
            *link = (*link)->next;
            if (JS_HandlerFrame == &r->handler) JS_HandlerFrame = nullptr;
            delete r;
        } else {
            link = &(*link)->next;
        }
    }
}

// The try statement of this frame that takes the travelling exception, or null.
VMTryRecord* HandlerIn(VMFrame* f) {
    if (!JS_Unwinding || !JS_HandlerFrame || !JS_HandlerFrame->interpreted) return nullptr;
    auto* r = static_cast<VMTryRecord*>(JS_HandlerFrame->interpreted);
    return r->frame == f && r->callDepth <= f->callDepth ? r : nullptr;
}

void SetArguments(QNValue* cells, int32_t count) { g_CurrentArguments = ScriptArguments{nullptr, count, cells}; }

inline uint8_t* BlockEnd(VMFrame* f) { return f->stackBlock + f->stackSize; }

// The running code's line table (from the debug side file; none without one): pairs of 32-bit words.
void SetLines(VMFrame* f, const CCode* code) {
    f->lineTable = code->m_pLineTable;
    f->lineCount = code->m_pLineTable ? code->m_LineCount / 2 : 0;
}

void SetCode(VMFrame* f, VMBuffer* b, uint32_t pc) {
    f->buffer = b;
    f->base = b->m_pCode;
    f->codeSize = (uint32_t)b->m_Size;
    f->handlers = b->m_handlers;
    f->map = b->m_map;
    f->instrs = b->m_instrs;
    f->pc = pc;
    f->cursor = b->m_map[pc >> 2];
}

// The code object's buffer, made and checked on first use. Null when it has none or it was refused.
VMBuffer* MakeBuffer(CCode* code) {
    if (!code->m_pVM) {
        if (!code->m_pBytecode || code->m_BytecodeLength == 0) return nullptr;
        code->m_pVM = new VMBuffer(code->m_pBytecode, (int32_t)code->m_BytecodeLength, code->m_Word8, code->m_Word10);
    }
    int32_t entry = code->m_CodeOffset;
    if (!code->m_pVM->Predecode(&entry, 1)) return nullptr;
    if ((uint32_t)code->m_CodeOffset >= (uint32_t)code->m_pVM->m_Size ||
        !code->m_pVM->IsInstructionStart(code->m_CodeOffset))
        return nullptr;
    code->m_pVM->m_entry = code->m_CodeOffset;
    return code->m_pVM;
}
inline VMBuffer* BufferOf(CCode* code) {
    if (!code) return nullptr;
    if (code->m_pVM && code->m_pVM->m_entry == code->m_CodeOffset) return code->m_pVM; // checked before
    return MakeBuffer(code);
}


void EndWith(WithRecord& w, VMFrame* f) {
    if (w.list) MemoryManager::Free(w.list);
    f->self = w.savedSelf;
    f->other = w.savedOther;
}
void UnwindWith(size_t depth, VMFrame* f) {
    while (g_with.size() > depth) {
        EndWith(g_with.back(), f);
        g_with.pop_back();
    }
}

void FreeLocals(VMFrame* f) {
    if (f->locals && !f->localsHeld && !(f->locals->flags & OBJECT_FLAG_CAPTURED)) QNObjectBase_Free(f->locals);
    f->locals = nullptr;
}

// Local slot of the frame's Locals object, or null.
inline QNValue* LocalSlot(VMFrame* f, int32_t id) {
    QNObjectBase* l = f->locals;
    int32_t slot = id - 100000;
    if (!l || slot < 0 || slot >= l->slotCount) return nullptr;
    return l->slots ? &l->slots[slot] : l->GetSlot(slot);
}

const char* VarName(VMFrame* f, int32_t scope, int32_t id) { return Code_Variable_GetName(f->name, scope, id); }
} // namespace

void VM_SetMessagePump(void (*pump)()) { g_pump = pump; }

void VM_EndFrame(VMFrame* f) {
    f->pc = f->codeSize;
    f->cursor = f->buffer ? f->buffer->m_count : 0;
    f->aborting = true;
}

void VM_TakeBranch(VMFrame* f, uint32_t word) {
    uint32_t target = f->current + (uint32_t)(VM_BranchOffset(word) * 4);
    f->pc = target;
    f->cursor = f->map[target >> 2];
}

uint32_t g_VMBranchCount = 0;

// Every 4096th branch pumps the window messages; with a step budget each branch spends one step.
bool VM_BranchSlow(VMFrame* f) {
    if ((g_VMBranchCount & 4095) == 0 && g_pump) g_pump();
    if (g_VMStepBudget > 0 && --g_VMStepBudget == 0) {
        VM_HandlerError(f, "The step budget of the run is spent in %s", f->name);
        VM_EndFrame(f);
        return false;
    }
    return true;
}
namespace {
inline bool CountBranch(VMFrame* f) { return VM_CountBranch(f); }
} // namespace

// ---------------------------------------------------------------------------------------------------------
// The stack

uint8_t* VM_GrowStack(uint8_t* pos, VMFrame* f, int32_t need) {
    int64_t room = pos - f->stackBlock;
    if (room >= 1024 + (int64_t)need) return pos;
    int32_t grow = 16384;
    while (room + grow < 1024 + (int64_t)need) grow += 16384;
    if ((int64_t)f->stackSize + grow > VM_STACK_LIMIT) return nullptr;
    int32_t newSize = f->stackSize + grow;
    uint8_t* block = static_cast<uint8_t*>(MemoryManager::Alloc((size_t)newSize, "Files/Code/VM_Exec", 2103, true));
    std::memcpy(block + grow, f->stackBlock, (size_t)f->stackSize);
    ptrdiff_t delta = (block + grow) - f->stackBlock;
    uint8_t* old = f->stackBlock;
    uint8_t* oldEnd = old + f->stackSize;
    auto inOld = [&](const void* p) { return p >= old && p < oldEnd; };
    if (inOld(f->stackTop)) f->stackTop += delta;
    if (inOld(f->args)) f->args = reinterpret_cast<QNValue*>(reinterpret_cast<uint8_t*>(f->args) + delta);
    if (inOld(f->callRecord))
        f->callRecord = reinterpret_cast<VMCallRecord*>(reinterpret_cast<uint8_t*>(f->callRecord) + delta);
    // Stack-trace records of the calls lie in the block: the chain is relinked to their new places.
    for (StackTraceFrame** link = &g_pStackTraceHead; *link; link = &(*link)->previous)
        if (inOld(*link)) *link = reinterpret_cast<StackTraceFrame*>(reinterpret_cast<uint8_t*>(*link) + delta);
    if (g_CurrentArguments.cells && inOld(g_CurrentArguments.cells))
        g_CurrentArguments.cells = reinterpret_cast<QNValue*>(reinterpret_cast<uint8_t*>(g_CurrentArguments.cells) + delta);
    f->stackBlock = block;
    f->stackSize = newSize;
    if (!VMStackPool_Give(old)) MemoryManager::Free(old);
    return pos + delta;
}

void VM_StackOverflow(VMFrame* frame, const char* name) {
    if (!name) name = "";
    if (Platform_System::Headless() || g_VMErrorsSuppressed) {
        if (frame) VM_HandlerError(frame, "Stack overflow detected - %s", name);
        else VM_Error("Stack overflow detected - %s", name);
        return;
    }
    pwin::MessageBox("Stack overflow...", name, {"OK"}, 0, true);
    std::exit(1);
}

// ---------------------------------------------------------------------------------------------------------
// Entering the interpreter

namespace {
void RunFrame(VMFrame& f, VMBuffer* b, CCode* code, uint32_t pc, const char* name, CInstance* self,
              CInstance* other, QNValue* result, QNObjectBase* locals, int localsCount, int argc, const QNValue* args,
              int flag) {
    (void)flag;
    if (g_firstEntry) g_firstEntry = false;
    if (g_VMTrace) g_MainConsole.Output("script = %s\n", name ? name : "");
    if (g_VMListing) {
        // One console line per instruction (a console line is bounded).
        const std::string listing = VM_DisassembleBuffer(name, b);
        for (size_t at = 0; at < listing.size();) {
            size_t end = listing.find('\n', at);
            end = end == std::string::npos ? listing.size() : end + 1;
            g_MainConsole.Output("%s", listing.substr(at, end - at).c_str());
            at = end;
        }
    }
    if (g_nesting >= VM_NESTING_LIMIT) {
        VM_StackOverflow(nullptr, name);
        return;
    }
    if (argc < 0) argc = 0;
    int32_t size = 32768;
    int64_t need = 16 + 16 * (int64_t)argc + (int64_t)sizeof(VMCallRecord) + b->m_maxDepth + 1024;
    uint8_t* block;
    if (need <= size) {
        block = static_cast<uint8_t*>(VMStackPool_Take());
    } else {
        while (size < need) size += 16384;
        if (size > VM_STACK_LIMIT) {
            VM_StackOverflow(nullptr, name);
            return;
        }
        block = static_cast<uint8_t*>(MemoryManager::Alloc((size_t)size, "Files/Code/VM_Exec", __LINE__, true));
    }
    ++g_nesting;
    f.stackBlock = block;
    f.stackSize = size;
    // The frame holds its own references to the arguments: code that stores into an argument replaces the
    // frame's copy, never the caller's value.
    QNValue* argCells = reinterpret_cast<QNValue*>(block + size - 16 - 16 * argc);
    for (int i = 0; i < argc; ++i) {
        argCells[i] = QNValue_MakeUndefined();
        QNValue_Copy(&argCells[i], &args[i]);
    }
    ScriptArguments savedArgs = g_CurrentArguments;
    SetArguments(argCells, argc);
    VMCallRecord* bottom = reinterpret_cast<VMCallRecord*>(reinterpret_cast<uint8_t*>(argCells) - sizeof(VMCallRecord));
    std::memset(bottom, 0, sizeof *bottom);
    bottom->previous = -1;
    bottom->callerArgs = -1;
    bottom->withDepth = (int32_t)g_with.size();
    f.callRecord = bottom;
    f.stackTop = reinterpret_cast<uint8_t*>(bottom);
    f.self = self;
    f.other = other;
    f.args = argCells;
    f.argCount = argc;
    f.name = name ? name : "";
    f.code = code;
    if (code) {
        f.text = code->m_pText;
        SetLines(&f, code);
    }
    f.callDepth = 0;
    SetCode(&f, b, pc);
    f.caller = g_pCurrentVMFrame;
    if (f.caller) f.caller->callee = &f;
    g_pCurrentVMFrame = &f;
    if (locals) {
        f.locals = locals;
        f.localsHeld = 1;
    } else {
        f.locals = VM_CreateLocals(localsCount);
        f.localsHeld = 0;
    }
    f.trace = StackTraceFrame{g_pStackTraceHead, f.name, -1};
    g_pStackTraceHead = &f.trace;
    size_t withDepth = g_with.size();
    if (Breakpoint_Armed() || g_VMStep.mode >= 0 || g_VMDebugLoop.connected) RunDebugLoop(&f, result);
    else RunFastLoop(&f, result);
    UnwindWith(withDepth, &f);
    RemoveTryRecords(&f, 0);
    g_pStackTraceHead = f.trace.previous;
    g_pCurrentVMFrame = f.caller;
    if (f.caller) f.caller->callee = nullptr;
    g_CurrentArguments = savedArgs;
    FreeLocals(&f);
    --g_nesting;
}
} // namespace

void VMExec(CCode* code, CInstance* self, CInstance* other, QNValue* result, QNObjectBase* locals, int argc,
            const QNValue* args, int flag) {
    VMBuffer* b = BufferOf(code);
    if (!b) return;
    VMFrame f;
    RunFrame(f, b, code, (uint32_t)code->m_CodeOffset, code->m_pName, self, other, result, locals, (int32_t)b->m_Locals, argc,
             args, flag);
}

void VM_RunBuffer(VMBuffer* b, const char* name, CInstance* self, CInstance* other, QNValue* result, int argc,
                  const QNValue* args, int localsCount) {
    if (!b->Predecode()) return;
    VMFrame f;
    RunFrame(f, b, nullptr, 0, name, self, other, result, nullptr, localsCount, argc, args, 0);
}

void VM_EvaluateWatch(VMBuffer* b, CInstance* self, CInstance* other, QNValue* result) {
    bool suppressed = g_VMErrorsSuppressed;
    g_VMErrorsSuppressed = true;
    g_VMErrorOccurred = false;
    QNValue_Free(result);
    if (!b->Predecode()) {
        g_VMErrorOccurred = true;
    } else if (VMFrame* held = g_pCurrentVMFrame; held && held->locals) {
        // The game is held in code: the expression reads and writes that code's locals (the code keeps them).
        VMFrame f;
        RunFrame(f, b, nullptr, 0, "watch", self, other, result, held->locals, (int32_t)b->m_Locals, 0, nullptr, 0);
    } else {
        VM_RunBuffer(b, "watch", self, other, result, 0, nullptr, (int32_t)b->m_Locals);
    }
    if (g_VMErrorOccurred) QNValue_SetString(result, "Unable to evaluate");
    g_VMErrorsSuppressed = suppressed;
}

// ---------------------------------------------------------------------------------------------------------
// Calls and returns

namespace {
// Pops argc argument cells at sp (releasing them) and writes a number 0 as the call's result.
uint8_t* DropCall(uint8_t* sp, int32_t argc) {
    for (int32_t i = 0; i < argc; ++i) ReleaseCell(Cell(sp + 16 * i));
    uint8_t* r = sp + 16 * argc - 16;
    SetNumber(Cell(r), 0.0);
    return r;
}

uint8_t* CallBuiltin(const BuiltinFunctionEntry* e, int32_t argc, uint8_t* sp, VMFrame* f) {
    QNValue result = QNValue_MakeReal(0.0);
    const BuiltinFunctionEntry* saved = g_pCurrentBuiltin;
    int savedCount = g_CurrentBuiltinArgCount;
    g_pCurrentBuiltin = e;
    g_CurrentBuiltinArgCount = argc;
    StackTraceFrame trace{g_pStackTraceHead, e->name, -1};
    g_pStackTraceHead = &trace;
    int mark = QNScratch_Mark();
    GCContextStack_Push(nullptr);
    if (*g_BuiltinCallTimer.on) g_BuiltinCallTimer.begin(Code_Function_IndexOf(e));
    if (e->f) e->f(result, VM_BuiltinCaller(e, f->self), VM_BuiltinCaller(e, f->other), argc, reinterpret_cast<QNValue*>(sp));
    if (*g_BuiltinCallTimer.on) g_BuiltinCallTimer.end();
    GCContextStack_Drop();
    QNScratch_ReleaseTo(mark);
    g_pCurrentBuiltin = saved;
    g_CurrentBuiltinArgCount = savedCount;
    g_pCurrentVMFrame = f;
    g_pStackTraceHead = trace.previous;
    for (int32_t i = 0; i < argc; ++i) ReleaseCell(Cell(sp + 16 * i));
    uint8_t* r = sp + 16 * argc - 16;
    VM_MoveCell(Cell(r), &result);
    // A script exception the builtin raised: the loop takes it to its handler.
    if (__builtin_expect(JS_Unwinding, 0)) VM_EndFrame(f);
    return r;
}

} // namespace

uint8_t* VM_CallScriptInFrame(CScript* script, int32_t argc, uint8_t* sp, VMFrame* f) {
    if (!script) {
        VM_HandlerError(f, "call to non-existent script\n");
        return DropCall(sp, argc);
    }
    VMBuffer* b = BufferOf(script->m_pCode);
    if (!b) return DropCall(sp, argc);
    return VM_EnterScript(script, b, argc, sp, f);
}

VMBuffer* VM_ScriptBuffer(CScript* script) { return script ? BufferOf(script->m_pCode) : nullptr; }
VMBuffer* VM_CodeBuffer(CCode* code) { return BufferOf(code); }

int VM_FrameNestedCalls(const VMFrame* f, VMNestedCall* out, int max) {
    int n = 0;
    if (!f || !f->stackBlock) return 0;
    for (const VMCallRecord* r = f->callRecord; r && r->buffer && r->code && n < max; ++n) {
        VMNestedCall& c = out[n];
        c.code = r->code;
        c.pc = r->pc;
        c.self = r->self;
        c.other = r->other;
        c.argCount = r->callerArgs < 0 ? 0 : r->callerArgCount;
        c.args = r->callerArgs < 0 ? nullptr : reinterpret_cast<const QNValue*>(f->stackBlock + r->callerArgs);
        c.locals = r->locals;
        r = r->previous < 0 ? nullptr
                            : reinterpret_cast<const VMCallRecord*>(f->stackBlock + f->stackSize - r->previous);
    }
    return n;
}

uint8_t* VM_EnterScript(CScript* script, VMBuffer* b, int32_t argc, uint8_t* sp, VMFrame* f, QNObjectBase* locals,
                        QNObjectBase* argumentsObject) {
    CCode* code = script->m_pCode;
    if (g_VMTrace) g_MainConsole.Output("script call = %s\n", script->m_pName ? script->m_pName : "");
    int32_t need = (int32_t)sizeof(VMCallRecord) + b->m_maxDepth + 16;
    uint8_t* grown = sp - f->stackBlock >= 1024 + need ? sp : VM_GrowStack(sp, f, need);
    if (!grown) {
        VM_StackOverflow(f, f->name);
        VM_EndFrame(f);
        if (locals) QNObjectBase_Free(locals);
        return DropCall(sp, argc);
    }
    sp = grown;
    if (!CountBranch(f)) {
        if (locals) QNObjectBase_Free(locals);
        return DropCall(sp, argc);
    }
    VMCallRecord* r = reinterpret_cast<VMCallRecord*>(sp - sizeof(VMCallRecord));
    r->pc = f->pc;
    r->cursor = f->cursor;
    r->code = f->code;
    r->sameCode = code == f->code && f->word13 == 0;
    r->callerArgCount = f->argCount;
    r->argCount = argc;
    r->previous = f->callRecord ? (int64_t)(BlockEnd(f) - reinterpret_cast<uint8_t*>(f->callRecord)) : -1;
    r->self = f->self;
    r->other = f->other;
    r->buffer = f->buffer;
    if (!r->sameCode) {
        r->word13 = f->word13;
        r->lineTable = f->lineTable;
        r->lineCount = f->lineCount;
        r->text = f->text;
        r->name = f->name;
    }
    r->localsHeld = f->localsHeld;
    r->locals = f->locals;
    r->callerArgs = f->args ? (int64_t)(reinterpret_cast<uint8_t*>(f->args) - f->stackBlock) : -1;
    r->withDepth = (int32_t)g_with.size();
    f->args = reinterpret_cast<QNValue*>(sp);
    f->argCount = argc;
    SetArguments(f->args, argc);
    f->callRecord = r;
    if (r->sameCode) {
        f->pc = (uint32_t)code->m_CodeOffset;
        f->cursor = b->m_map[f->pc >> 2];
    } else {
        f->code = code;
        f->word13 = 0;
        f->name = code->m_pName ? code->m_pName : "";
        f->text = code->m_pText;
        SetLines(f, code);
        SetCode(f, b, (uint32_t)code->m_CodeOffset);
    }
    if (code->m_Flags & 4) {
        f->locals = nullptr;
        f->localsHeld = 1;
    } else if (locals) {
        f->locals = locals;
        f->localsHeld = 1;
        // Slot 0 of a given locals object holds the call's arguments object.
        if (argumentsObject && ObjectRuntimeEnabled && locals->slotCount > 0) {
            GCContextStack_Push(locals);
            QNValue* slot = locals->GetSlot(0);
            QNValue_Free(slot);
            *slot = JS_ObjectValue(argumentsObject, PROPERTY_ENUMERABLE | PROPERTY_WRITABLE);
            GCContextStack_Drop();
        }
    } else {
        f->locals = VM_CreateLocals(code->m_LocalsCount);
        f->localsHeld = 0;
    }
    ++f->callDepth;
    r->trace = StackTraceFrame{g_pStackTraceHead, f->name, -1};
    g_pStackTraceHead = &r->trace;
    r->profiled = *g_ScriptCallTimer.on ? 1 : 0;
    if (r->profiled) g_ScriptCallTimer.begin(code->m_Index);
    return reinterpret_cast<uint8_t*>(r);
}

uint8_t* VM_ReturnFromCall(VMFrame* f) {
    if (__builtin_expect(JS_HandlerList != nullptr, 0)) RemoveTryRecords(f, f->callDepth);
    --f->callDepth;
    VMCallRecord* r = f->callRecord;
    if (!r->buffer) return reinterpret_cast<uint8_t*>(r) + sizeof(VMCallRecord);
    if (r->profiled && *g_ScriptCallTimer.on) g_ScriptCallTimer.end();
    UnwindWith((size_t)r->withDepth, f);
    g_pStackTraceHead = r->trace.previous;
    QNValue* args = reinterpret_cast<QNValue*>(reinterpret_cast<uint8_t*>(r) + sizeof(VMCallRecord));
    int32_t argc = r->argCount;
    f->self = r->self;
    f->other = r->other;
    if (r->sameCode) {
        f->pc = r->pc;
        f->cursor = r->cursor;
    } else {
        f->code = r->code;
        f->word13 = r->word13;
        f->lineTable = r->lineTable;
        f->lineCount = r->lineCount;
        f->text = r->text;
        f->name = r->name;
        SetCode(f, r->buffer, r->pc);
        f->cursor = r->cursor;
    }
    f->callRecord = r->previous < 0 ? nullptr : reinterpret_cast<VMCallRecord*>(BlockEnd(f) - r->previous);
    FreeLocals(f);
    f->locals = r->locals;
    f->localsHeld = r->localsHeld;
    for (int32_t i = 0; i < argc; ++i) ReleaseCell(&args[i]);
    f->args = r->callerArgs < 0 ? nullptr : reinterpret_cast<QNValue*>(f->stackBlock + r->callerArgs);
    f->argCount = r->callerArgCount;
    SetArguments(f->args, f->argCount);
    return reinterpret_cast<uint8_t*>(args + argc);
}

namespace {
// The commonest script call made from the fast loop: a script running the caller's own code, which has no locals
// of its own, entered while nothing watches calls (no trace, no profiler, no step budget about to be spent) and
// the stack has room. The call leaves the record VM_EnterScript leaves and the frame as it leaves it.
inline bool LeanCallFits(const VMFrame* f, const CScript* script, const VMBuffer* b, const uint8_t* sp) {
    const CCode* code = script->m_pCode;
    return code == f->code && f->word13 == 0 && (code->m_Flags & 4) && !g_VMTrace && !*g_ScriptCallTimer.on &&
           ((g_VMBranchCount + 1) & 4095) != 0 && g_VMStepBudget <= 0 &&
           sp - f->stackBlock >= 1024 + (int32_t)sizeof(VMCallRecord) + b->m_maxDepth + 16;
}
// pc and cursor are the caller's position after the call, entryPc and entryCursor where the script starts.
__attribute__((always_inline)) inline uint8_t* LeanCall(int32_t argc, uint8_t* sp, VMFrame* f, uint32_t pc,
                                                        int32_t cursor, uint32_t entryPc, int32_t entryCursor) {
    ++g_VMBranchCount;
    VMCallRecord* r = reinterpret_cast<VMCallRecord*>(sp - sizeof(VMCallRecord));
    r->pc = pc;
    r->cursor = cursor;
    r->code = f->code;
    r->sameCode = 1;
    r->callerArgCount = f->argCount;
    r->argCount = argc;
    r->previous = f->callRecord ? (int64_t)(BlockEnd(f) - reinterpret_cast<uint8_t*>(f->callRecord)) : -1;
    r->self = f->self;
    r->other = f->other;
    r->buffer = f->buffer;
    r->localsHeld = f->localsHeld;
    r->locals = f->locals;
    r->callerArgs = f->args ? (int64_t)(reinterpret_cast<uint8_t*>(f->args) - f->stackBlock) : -1;
    r->withDepth = (int32_t)g_with.size();
    r->profiled = 0;
    r->trace = StackTraceFrame{g_pStackTraceHead, f->name, -1};
    g_pStackTraceHead = &r->trace;
    f->args = reinterpret_cast<QNValue*>(sp);
    f->argCount = argc;
    SetArguments(f->args, argc);
    f->callRecord = r;
    f->pc = entryPc;
    f->cursor = entryCursor;
    f->locals = nullptr;
    f->localsHeld = 1;
    ++f->callDepth;
    return reinterpret_cast<uint8_t*>(r);
}
// The return from such a call (or any call within the same code with nothing to close: no try statement, no
// profiler marker, no with-block opened inside it); null when the return needs VM_ReturnFromCall.
__attribute__((always_inline)) inline uint8_t* LeanReturn(VMFrame* f, int32_t* cursor) {
    VMCallRecord* r = f->callRecord;
    if (f->callDepth <= 0 || JS_HandlerList || !r->sameCode || r->profiled || (size_t)r->withDepth != g_with.size())
        return nullptr;
    --f->callDepth;
    g_pStackTraceHead = r->trace.previous;
    QNValue* args = reinterpret_cast<QNValue*>(reinterpret_cast<uint8_t*>(r) + sizeof(VMCallRecord));
    int32_t argc = r->argCount;
    f->self = r->self;
    f->other = r->other;
    f->pc = r->pc;
    f->cursor = *cursor = r->cursor;
    f->callRecord = r->previous < 0 ? nullptr : reinterpret_cast<VMCallRecord*>(BlockEnd(f) - r->previous);
    FreeLocals(f);
    f->locals = r->locals;
    f->localsHeld = r->localsHeld;
    for (int32_t i = 0; i < argc; ++i)
        if (QNValue_NeedsRelease(&args[i])) ReleaseCell(&args[i]);
    f->args = r->callerArgs < 0 ? nullptr : reinterpret_cast<QNValue*>(f->stackBlock + r->callerArgs);
    f->argCount = r->callerArgCount;
    SetArguments(f->args, f->argCount);
    return reinterpret_cast<uint8_t*>(args + argc);
}
} // namespace

void VM_TryHook(int32_t catchPos, int32_t finallyPos) {
    VMFrame* f = g_pCurrentVMFrame;
    // Only a try-hook call the code check approved installs a try statement: its positions are checked ones.
    if (!f || !f->buffer || !f->buffer->IsTrySite((int32_t)f->current)) return;
    auto valid = [&](int32_t pos) { return pos == -1 || f->buffer->IsInstructionStart(pos); };
    if (!valid(catchPos) || !valid(finallyPos)) return;
    auto* r = new VMTryRecord{};
    JS_PushHandler(&r->handler, catchPos, finallyPos);
    r->handler.interpreted = r;
    r->frame = f;
    r->callDepth = f->callDepth;
    r->withDepth = (int32_t)g_with.size();
}

void VM_TryUnhook() {
    VMFrame* f = g_pCurrentVMFrame;
    TryHandler* h = JS_HandlerList;
    if (!f || !h || !h->interpreted) return;
    auto* r = static_cast<VMTryRecord*>(h->interpreted);
    if (r->frame != f || r->callDepth != f->callDepth) return;
    JS_HandlerList = h->next;
    if (JS_HandlerFrame == h) JS_HandlerFrame = nullptr;
    delete r;
}

uint8_t* VM_CallBuiltinHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    return CallBuiltin(Code_Function_Entry(LoadI32(operand)), (int32_t)(word & 0xFFFF), sp, f);
}

uint8_t* VM_CallScriptHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    return VM_CallScriptInFrame(Script_Get(LoadI32(operand) - 100000), (int32_t)(word & 0xFFFF), sp, f);
}

namespace {
// The registry entry of the builtin "script_execute" (null when none is registered), looked up again whenever the
// registry no longer holds it where it was found.
const BuiltinFunctionEntry* ScriptExecuteBuiltin() {
    static int index = -1;
    const BuiltinFunctionEntry* e = Code_Function_Entry(index);
    if (e && std::strcmp(e->name, "script_execute") == 0) return e;
    index = Code_Function_FindBuiltin("script_execute");
    return Code_Function_Entry(index);
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t argc = (int32_t)(word & 0xFFFF);
    if (VM_Type1(word) == VMT_VARIABLE) return VM_CallValue(word, sp, f);
    if (VM_Type1(word) != VMT_INT32) {
        VM_HandlerError(f, "DoCall :: Execution Engine type error");
        return sp;
    }
    int32_t id = LoadI32(operand);
    if (id < 100000) return CallBuiltin(Code_Function_Entry(id), argc, sp, f);
    if (id < 500000) {
        if (id == FUNCTION_ID_SCRIPT_EXECUTE) {
            QNValue* first = Cell(sp);
            // A function of the script object runtime in place of the script index: the builtin makes the call,
            // as it does for compiled code.
            if (JS_Kind(*first) == VALUE_OBJECT && first->obj && JS_IsFunctionObject(first->obj))
                if (const BuiltinFunctionEntry* e = ScriptExecuteBuiltin()) return CallBuiltin(e, argc, sp, f);
            int32_t index = QNGetInt32(first, 0);
            ReleaseCell(first);
            sp += 16;
            --argc;
            // The script index is not an argument: its cell is gone, the result goes where the last argument was.
            return VM_CallScriptInFrame(Script_Get(index), argc, sp, f);
        }
        return VM_CallScriptInFrame(Script_Get(id - 100000), argc, sp, f);
    }
    QNValue result = QNValue_MakeReal(0.0);
    std::vector<QNValue*> ptrs((size_t)argc);
    for (int32_t i = 0; i < argc; ++i) ptrs[(size_t)i] = Cell(sp + 16 * i);
    VM_CallExtension(f->self, f->other, &result, argc, id, argc ? ptrs.data() : nullptr);
    g_pCurrentVMFrame = f;
    for (int32_t i = 0; i < argc; ++i) ReleaseCell(Cell(sp + 16 * i));
    uint8_t* r = sp + 16 * argc - 16;
    VM_MoveCell(Cell(r), &result);
    VM_ExceptionRaised(f);
    return r;
}

// The returned entry as a value (the entry's references pass to it).
QNValue TakeReturned(uint32_t word, uint8_t* sp) {
    QNValue v = QNValue_MakeUndefined();
    int t = VM_Type1(word);
    if (t == VMT_VARIABLE) {
        VM_MoveCell(&v, Cell(sp));
        return v;
    }
    if (t <= VMT_STRING) VM_StackToValue(&v, t, sp);
    return v;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    QNValue v = TakeReturned(word, sp);
    // What the code leaves beneath the returned value is given up.
    int t = VM_Type1(word);
    const std::string& below = f->buffer->m_stackIn[(size_t)f->cursor - 1];
    if (below.size() > (t <= VMT_STRING ? 1u : 0u))
        VM_ReleaseEntries(below, t <= VMT_STRING ? 1 : 0, sp + (t <= VMT_STRING ? VM_TypeStackSize(t) : 0));
    if (f->callDepth == 0) {
        if (f->hasReturned && QNValue_NeedsRelease(&f->returned)) QNValue_Release(&f->returned);
        f->returned = v;
        f->hasReturned = true;
        f->ended = true;
        f->pc = f->codeSize;
        f->cursor = f->buffer->m_count;
        return sp;
    }
    uint8_t* p = VM_ReturnFromCall(f);
    VM_MoveCell(Cell(p - 16), &v);
    return p - 16;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* f) {
    VM_ReleaseEntries(f->buffer->m_stackIn[(size_t)f->cursor - 1], 0, sp);
    if (f->callDepth == 0) {
        f->ended = true;
        f->pc = f->codeSize;
        f->cursor = f->buffer->m_count;
        return sp;
    }
    uint8_t* p = VM_ReturnFromCall(f) - 16;
    SetNumber(Cell(p), 0.0);
    return p;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pushes and pops of variables

namespace {
struct VarRef {
    int32_t instance;
    int32_t id;
    int32_t index;
    bool fromStack; // the instance was taken from the stack (never a member access)
};

// Takes the array index and the instance a variable reference names from the stack.
uint8_t* DecodeRef(uint32_t word, const uint8_t* operand, uint8_t* sp, VarRef* r) {
    r->instance = VM_Immediate(word);
    r->index = ARRAY_INDEX_NO_INDEX;
    r->fromStack = false;
    if (!VM_HasOperand(word)) {
        r->id = -1;
        return sp;
    }
    uint32_t ref = Load32(operand);
    r->id = (int32_t)(ref & VREF_ID_MASK);
    if (!(ref & VREF_NO_INDEX)) {
        r->index = LoadI32(sp);
        sp += 8;
    }
    if (!(ref & VREF_INSTANCE_IN_WORD)) {
        r->instance = LoadI32(sp);
        r->fromStack = true;
        sp += 8;
    } else if (ref & VREF_ADD_100000) {
        r->instance += 100000;
    }
    return sp;
}

// The element a flat index names in the array a cell holds, or null when there is none.
inline QNValue* OwnElementOf(QNValue* cell, int32_t index) {
    if (cell->kind != VALUE_ARRAY || !cell->arr || index < 0) return nullptr;
    QNArray* a = cell->arr;
    int32_t row = index / ARRAY_ROW_STRIDE, column = index % ARRAY_ROW_STRIDE;
    if (row >= a->m_rowCount || column >= a->m_pRows[row].length) return nullptr;
    if (!a->m_pOwner) a->m_pOwner = cell;
    return &a->m_pRows[row].values[column];
}

bool ReadLocal(VMFrame* f, int32_t id, int32_t index, QNValue* out) {
    QNValue* slot = LocalSlot(f, id);
    if (!slot) return false;
    if (index == ARRAY_INDEX_NO_INDEX) {
        QNValue_Copy(out, slot);
        return true;
    }
    if (QNValue* e = OwnElementOf(slot, index)) {
        out->kind = VALUE_UNDEFINED;
        QNValue_Copy(out, e);
        return true;
    }
    return QNValue_GetWithIndex(out, slot, index);
}

// Argument a of the call `depth` steps out along the Locals chain: slot 0 of that Locals object holds the call's
// arguments object, whose element storage holds the arguments.
QNValue* OuterArgument(VMFrame* f, int32_t a, int32_t depth) {
    QNObjectBase* l = f->locals;
    for (int32_t d = 0; d < depth && l; ++d) l = l->scopeLink;
    if (!l || l->slotCount < 1) return nullptr;
    QNValue* holder = l->GetSlot(0);
    if ((holder->kind & KIND_MASK) != VALUE_OBJECT || !holder->obj) return nullptr;
    QNObjectBase* elements = JS_ElementStorage(holder->obj);
    if (!elements || a >= elements->slotCount) return nullptr;
    return elements->GetSlot(a);
}

bool ReadArgument(VMFrame* f, int32_t id, QNValue* out) {
    int32_t a = id & 0xFF, depth = (id >> 8) & 0xFF;
    if (depth != 0) {
        QNValue* c = OuterArgument(f, a, depth);
        if (!c || (c->kind & KIND_MASK) == VALUE_UNSET) return false;
        QNValue_Copy(out, c);
        return true;
    }
    if (a >= f->argCount || !f->args) return false;
    QNValue_Copy(out, &f->args[a]);
    return true;
}

int32_t SelfObjectIndex(VMFrame* f) {
    return Code_IsInstance(f->self) ? f->self->objectIndex : -1;
}

// Global builtin variables (argument0, room ...) need no instance: code run without one still reads them.
inline bool NeedsNoInstance(int32_t id) { return id >= BuiltinVariable_FirstGlobal() && id < VARIABLE_ID_BUILTIN_LIMIT; }

bool ReadVariable(VMFrame* f, const VarRef& r, QNValue* out, bool* reported) {
    int32_t inst = r.instance, id = r.id, index = r.index;
    switch (inst) {
    case TARGET_SELF: return (f->self || NeedsNoInstance(id)) && Variable_GetValue(f->self, id, index, out);
    case TARGET_OTHER: return (f->other || NeedsNoInstance(id)) && Variable_GetValue(f->other, id, index, out);
    case TARGET_GLOBAL: return Variable_GetGlobal(id, index, out);
    case TARGET_GLOBAL_OR_SELF:
        if (Variable_GlobalFlag(id) == 1) return Variable_GetGlobal(id, index, out);
        return f->self && Variable_GetValue(f->self, id, index, out);
    case TARGET_LOCAL: return ReadLocal(f, id, index, out);
    case VM_INSTANCE_LOCAL_ELSE_SELF:
        if (id >= 100000 && ReadLocal(f, id, index, out) && (out->kind & KIND_MASK) != VALUE_UNSET) return true;
        return f->self && Variable_GetValue(f->self, id, index, out);
    case VM_INSTANCE_SCOPECHAIN: return Variable_GetScoped(id, index, out);
    case VM_INSTANCE_ENCLOSING:
        for (QNObjectBase* l = f->locals; l; l = l->scopeLink) {
            if (id - 100000 < 0 || id - 100000 >= l->slotCount) continue;
            QNValue* slot = l->GetSlot(id - 100000);
            if ((slot->kind & KIND_MASK) == VALUE_UNSET) continue;
            return QNValue_GetWithIndex(out, slot, index);
        }
        return false;
    case VM_INSTANCE_ARGUMENT: return ReadArgument(f, id, out);
    case TARGET_NOONE: g_VariableNoInstance = true; return false;
    case VM_INSTANCE_UNSET: return true;
    case VM_INSTANCE_MEMBER: case VM_INSTANCE_KEY: return false;
    default: {
        bool ok = g_VariableTargetHooks.getValue(inst, id, index, out);
        if (!ok && g_VariableNoInstance && !g_ArrayBoundsError.occurred) {
            VM_HandlerError(f, "Unable to find any instance for object index '%d' name '%s'", inst,
                            g_VariableTargetHooks.objectName(inst));
            *reported = true;
        }
        return ok;
    }
    }
}

inline bool IsMemberAccess(const VarRef& r) {
    return !r.fromStack && (r.instance == VM_INSTANCE_MEMBER || r.instance == VM_INSTANCE_KEY);
}

// The object (and for a keyed access the key) a member access takes from the stack.
struct MemberOperands {
    QNValue object = QNValue_MakeUndefined();
    QNValue key = QNValue_MakeUndefined();
    ~MemberOperands() {
        QNValue_Free(&object);
        QNValue_Free(&key);
    }
};
uint8_t* TakeMemberOperands(const VarRef& r, uint8_t* sp, MemberOperands* m) {
    VM_MoveCell(&m->object, Cell(sp));
    sp += 16;
    if (r.instance == VM_INSTANCE_KEY) {
        VM_MoveCell(&m->key, Cell(sp));
        sp += 16;
    }
    return sp;
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    VarRef r;
    sp = DecodeRef(word, operand, sp, &r);
    MemberOperands m;
    bool member = IsMemberAccess(r);
    if (member) sp = TakeMemberOperands(r, sp, &m);
    sp -= 16;
    QNValue* out = Cell(sp);
    *out = QNValue_MakeUnset();
    g_VariableNoInstance = false;
    ArrayBounds_Clear();
    bool reported = false;
    bool ok = !member                            ? ReadVariable(f, r, out, &reported)
              : r.instance == VM_INSTANCE_MEMBER ? VM_ReadMember(f, r.id, r.index, m.object, out)
                                                 : VM_ReadKeyed(f, r.id, r.index, m.object, m.key, out);
    if (!ok) {
        int32_t shown = r.instance == TARGET_SELF ? SelfObjectIndex(f) : r.instance;
        const char* name = VarName(f, r.instance, r.id);
        if (g_ArrayBoundsError.occurred) {
            const ArrayBoundsError& e = g_ArrayBoundsError;
            VM_HandlerError(f, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                            e.row, e.column, e.rowCount, e.rowLength, r.instance, name, r.id, r.index);
        } else if (g_VariableNoInstance) {
            if (!reported)
                VM_HandlerError(f, "Unable to find any instance for object index '%d' name '%s'", r.instance,
                                g_VariableTargetHooks.objectName(r.instance));
        } else {
            VM_HandlerError(f, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, name, r.id, r.index);
        }
    } else if ((out->kind & KIND_MASK) == VALUE_UNSET && !ObjectRuntimeEnabled && r.instance != VM_INSTANCE_UNSET) {
        int32_t target = r.instance == TARGET_SELF ? SelfObjectIndex(f) : r.instance;
        VM_HandlerError(f, "Variable %s.%s(%d, %d) not set before reading it.",
                        g_VariableTargetHooks.objectName(target), VarName(f, r.instance, r.id), r.id, r.index);
    }
    return sp;
}

// The string-table text as a new string record (null when it cannot be made).
QNString* NewStringRecord(const char* text) { return new QNString(text ? text : ""); }

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    switch (VM_Type1(word)) {
    case VMT_DOUBLE: case VMT_INT64:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VMT_FLOAT: case VMT_INT32: case VMT_BOOL:
        sp -= 8;
        std::memset(sp, 0, 8);
        std::memcpy(sp, operand, 4);
        return sp;
    case VMT_STRING: {
        QNString* s = NewStringRecord(VM_GetString(LoadI32(operand)));
        sp -= 8;
        std::memcpy(sp, &s, 8);
        return sp;
    }
    case VMT_VARIABLE: return PushVariable(word, sp, operand, f);
    case VMT_SPECIAL:
        sp -= 8;
        StoreI32(sp, VM_Immediate(word));
        return sp;
    default: return sp;
    }
}

// Copies a slot into a new cell, counting references (the push.l and push.g copy).
inline void CopyIn(QNValue* cell, const QNValue* slot) {
    switch (slot->kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_BOOL: case VALUE_INT64: VM_MoveCell(cell, slot); return;
    default:
        cell->kind = VALUE_UNDEFINED;
        QNValue_Copy(cell, slot);
        return;
    }
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t id = (int32_t)(Load32(operand) & VREF_ID_MASK);
    sp -= 16;
    QNValue* cell = Cell(sp);
    QNValue* slot = LocalSlot(f, id);
    if (slot) {
        CopyIn(cell, slot);
    } else {
        *cell = QNValue_MakeUnset();
    }
    if (cell->kind == VALUE_UNSET)
        VM_HandlerError(f, "local variable %s(%d, %d) not set before reading it.", VarName(f, -7, id), id,
                        (int32_t)0x80000000);
    return sp;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t id = (int32_t)(Load32(operand) & VREF_ID_MASK);
    sp -= 16;
    QNValue* cell = Cell(sp);
    *cell = QNValue_MakeUnset();
    QNObjectBase* g = g_pGlobalObject;
    int32_t slot = id - 100000;
    if (g && slot >= 0 && (!g->slots || slot < g->slotCount)) CopyIn(cell, g->GetSlot(slot));
    if (cell->kind == VALUE_UNSET)
        VM_HandlerError(f, "global variable name '%s' index (%d) not set before reading it.", VarName(f, -5, id), id);
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t index = (int32_t)(Load32(operand) & VREF_ID_MASK);
    sp -= 16;
    QNValue* cell = Cell(sp);
    *cell = QNValue_MakeReal(0.0);
    int32_t count = BuiltinVariable_Count();
    if (index < count) Variable_GetValue(nullptr, index, ARRAY_INDEX_NO_INDEX, cell);
    else VM_HandlerError(f, "DoPushBuiltin :: variable index is out of range %d max is %d", index, count);
    return sp;
}

uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame*) {
    sp -= 8;
    StoreI32(sp, VM_Immediate(word));
    return sp;
}

// The value a store takes, by the second type (it then owns what the entry held).
uint8_t* TakeStored(int type, bool keepInt64, uint8_t* sp, QNValue* v) {
    *v = QNValue_MakeUndefined();
    switch (type) {
    case VMT_DOUBLE: { double d; std::memcpy(&d, sp, 8); SetNumber(v, d); return sp + 8; }
    case VMT_INT32: SetNumber(v, LoadI32(sp)); return sp + 8;
    case VMT_INT64: {
        int64_t n;
        std::memcpy(&n, sp, 8);
        if (keepInt64) {
            v->v64 = n;
            v->kind = VALUE_INT64;
        } else {
            SetNumber(v, (double)n);
        }
        return sp + 8;
    }
    case VMT_BOOL: v->val = LoadI32(sp) != 0 ? 1.0 : 0.0; v->kind = VALUE_BOOL; return sp + 8;
    case VMT_VARIABLE: VM_MoveCell(v, Cell(sp)); return sp + 16;
    case VMT_STRING: return VM_StackToValue(v, VMT_STRING, sp);
    default: return sp;
    }
}

bool WriteVariable(VMFrame* f, const VarRef& r, const QNValue* v) {
    int32_t inst = r.instance, id = r.id, index = r.index;
    switch (inst) {
    case TARGET_SELF: return (f->self || NeedsNoInstance(id)) && Variable_SetValue(f->self, id, index, v);
    case TARGET_OTHER: return (f->other || NeedsNoInstance(id)) && Variable_SetValue(f->other, id, index, v);
    case TARGET_GLOBAL: Variable_SetGlobal(id, index, v); return true;
    case TARGET_GLOBAL_OR_SELF: case VM_INSTANCE_LOCAL_ELSE_SELF:
        if (Variable_GlobalFlag(id) == 1) {
            Variable_SetGlobal(id, index, v);
            return true;
        }
        return f->self && Variable_SetValue(f->self, id, index, v);
    case TARGET_LOCAL: {
        if (!f->locals) return true;
        QNValue* slot = LocalSlot(f, id);
        if (!slot) return true;
        GCContextStack_Push(f->locals);
        QNValue_SetWithIndex(slot, v, index);
        GCContextStack_Drop();
        return true;
    }
    case VM_INSTANCE_ENCLOSING:
        for (QNObjectBase* l = f->locals; l; l = l->scopeLink) {
            if (id - 100000 < 0 || id - 100000 >= l->slotCount) continue;
            QNValue* slot = l->GetSlot(id - 100000);
            if ((slot->kind & KIND_MASK) == VALUE_UNSET) continue;
            GCContextStack_Push(l);
            QNValue_SetWithIndex(slot, v, index);
            GCContextStack_Drop();
            return true;
        }
        return false;
    case VM_INSTANCE_SCOPECHAIN: Variable_SetScoped(id, index, v); return true;
    case VM_INSTANCE_ARGUMENT: {
        int32_t a = id & 0xFF, depth = (id >> 8) & 0xFF;
        if (depth != 0) {
            QNValue* c = OuterArgument(f, a, depth);
            if (!c) VM_HandlerError(f, "Unable to find any instance for argument scope '%d / %d'", a, depth);
            else QNValue_Assign(c, v);
            return true;
        }
        if (a >= f->argCount || !f->args) {
            VM_HandlerError(f, "Unable to find any instance for argument scope '%d / %d'", a, depth);
            return true;
        }
        QNValue_Assign(&f->args[a], v);
        return true;
    }
    default:
        if (inst >= 0) return g_VariableTargetHooks.setValue(inst, id, index, v);
        VM_HandlerError(f, "Pop :: Execution Error - Variable references invalid object (%d).%s", inst,
                        VarName(f, inst, id));
        return true;
    }
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int t1 = VM_Type1(word), t2 = VM_Type2(word);
    if (t1 == VMT_SPECIAL) {
        int32_t w = VM_TypeStackSize(t2);
        int32_t a = (int8_t)(word & 0xFF) * 4, b = (int8_t)((word >> 8) & 0xFF) * 4;
        uint8_t saved[16];
        std::memcpy(saved, sp, (size_t)w);
        std::memmove(sp, sp + w, (size_t)a);
        std::memcpy(sp + a, saved, (size_t)w);
        return sp + b;
    }
    if (t1 != VMT_INT32 && t1 != VMT_VARIABLE) {
        VM_HandlerError(f, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    QNValue v = QNValue_MakeUnset();
    VarRef r;
    bool del = false;
    MemberOperands m;
    if (t1 == VMT_INT32) {
        sp = TakeStored(t2, false, sp, &v);
        sp = DecodeRef(word, operand, sp, &r);
        if (IsMemberAccess(r)) sp = TakeMemberOperands(r, sp, &m);
    } else {
        sp = DecodeRef(word, operand, sp, &r);
        if (IsMemberAccess(r)) sp = TakeMemberOperands(r, sp, &m);
        if (t2 == VMT_DELETE) {
            del = true;
        } else if (t2 == VMT_UNDEFINED) {
            if (r.instance == VM_INSTANCE_ENCLOSING) {
                QNValue u = QNValue_MakeUndefined();
                QNValue* slot = LocalSlot(f, r.id);
                if (r.id != 100000 && slot) {
                    GCContextStack_Push(f->locals);
                    QNValue_Assign(slot, &u);
                    GCContextStack_Drop();
                }
                return sp;
            }
        } else {
            sp = TakeStored(t2, true, sp, &v);
        }
    }
    if (VM_HasOperand(word) && (Load32(operand) & VREF_CLEAR_FLAG)) v.flags &= ~2u;
    if (ObjectRuntimeEnabled && !del && (v.kind & KIND_MASK) == VALUE_UNSET) {
        char text[512];
        std::snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value", VarName(f, r.instance, r.id));
        g_ScriptRuntime.throwError(JS_REFERENCE_ERROR, text);
        VM_ExceptionRaised(f);
        return sp;
    }
    if (IsMemberAccess(r)) {
        QNValue answer;
        ArrayBounds_Clear();
        bool ok = r.instance == VM_INSTANCE_MEMBER ? VM_WriteMember(f, r.id, r.index, m.object, &v, del, &answer)
                                                   : VM_WriteKeyed(f, r.id, r.index, &m.object, m.key, &v, del, &answer);
        if (del) {
            sp -= 16;
            *Cell(sp) = answer;
        } else if (g_ArrayBoundsError.occurred) {
            const ArrayBoundsError& e = g_ArrayBoundsError;
            VM_HandlerError(f, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                            e.row, e.column, e.rowCount, e.rowLength, r.instance, VarName(f, r.instance, r.id), r.id,
                            r.index);
        } else if (!ok) {
            VM_HandlerError(f, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                            VarName(f, r.instance, r.id));
        }
        if (QNValue_NeedsRelease(&v)) QNValue_Release(&v);
        return sp;
    }
    if (del) {
        // A delete pushes whether it happened.
        bool answer = false;
        if (r.instance == TARGET_LOCAL) {
            QNValue* slot = LocalSlot(f, r.id);
            answer = slot && (slot->kind & KIND_MASK) == VALUE_UNDEFINED;
        } else if (r.instance == VM_INSTANCE_SCOPECHAIN) {
            answer = Variable_DeleteScoped(r.id, r.index);
        } else if (r.instance == VM_INSTANCE_ENCLOSING) {
            for (QNObjectBase* l = f->locals; l; l = l->scopeLink) {
                if (r.id - 100000 < 0 || r.id - 100000 >= l->slotCount) continue;
                QNValue* slot = l->GetSlot(r.id - 100000);
                if ((slot->kind & KIND_MASK) == VALUE_UNSET) continue;
                if (slot->flags & 2) {
                    QNValue u = QNValue_MakeUndefined();
                    QNValue_Assign(slot, &u);
                    answer = true;
                }
                break;
            }
        }
        sp -= 16;
        QNValue* c = Cell(sp);
        c->val = answer ? 1.0 : 0.0;
        c->flags = 0;
        c->kind = VALUE_BOOL;
        return sp;
    }
    ArrayBounds_Clear();
    bool ok = WriteVariable(f, r, &v);
    if (!ok || g_ArrayBoundsError.occurred) {
        const char* name = VarName(f, r.instance, r.id);
        if (g_ArrayBoundsError.occurred) {
            const ArrayBoundsError& e = g_ArrayBoundsError;
            VM_HandlerError(f, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                            e.row, e.column, e.rowCount, e.rowLength, r.instance, name, r.id, r.index);
        } else {
            VM_HandlerError(f, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
        }
    }
    if (QNValue_NeedsRelease(&v)) QNValue_Release(&v);
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    if (VM_Opcode(word) == 0xFF) return DoBreak(word, sp, operand, f, true);
    switch (VM_Type1(word)) {
    case VMT_DOUBLE: case VMT_INT64: return sp + 8;
    case VMT_FLOAT: case VMT_INT32: case VMT_BOOL: return sp + 8;
    case VMT_STRING: {
        QNString* s;
        std::memcpy(&s, sp, 8);
        QNString_Release(s);
        return sp + 8;
    }
    case VMT_VARIABLE: {
        QNValue* c = Cell(sp);
        bool unset = (c->kind & KIND_MASK) == VALUE_UNSET;
        ReleaseCell(c);
        if (unset) {
            // A script try statement can take it when scripts have objects; without them it is a runtime error.
            if (!ObjectRuntimeEnabled) {
                VM_HandlerError(f, "DoPopNull : Could not find variable");
            } else {
                g_ScriptRuntime.throwError(JS_REFERENCE_ERROR, "DoPopNull : Could not find variable");
                VM_ExceptionRaised(f);
            }
        }
        return sp + 16;
    }
    default: return sp;
    }
}

// ---- branches and with-blocks ----

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (CountBranch(f)) VM_TakeBranch(f, word);
    return sp;
}
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    int32_t b = LoadI32(sp);
    if (CountBranch(f) && b != 0) VM_TakeBranch(f, word);
    return sp + 8;
}
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    int32_t b = LoadI32(sp);
    if (CountBranch(f) && b == 0) VM_TakeBranch(f, word);
    return sp + 8;
}

inline bool Active(const CInstance* i) { return !i->markedForDeletion && !i->deactivated; }

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    WithRecord w{nullptr, nullptr, 0, f->self, f->other};
    auto skip = [&]() {
        g_with.push_back(w);
        VM_TakeBranch(f, word);
    };
    if (word & 0x800000) {
        QNValue* v = Cell(sp);
        sp += 16;
        if ((v->kind & KIND_MASK) == VALUE_OBJECT && v->obj &&
            (v->obj->objectKind == OBJECT_KIND_INSTANCE)) {
            g_with.push_back(w);
            f->other = f->self;
            f->self = static_cast<CInstance*>(v->obj);
            ReleaseCell(v);
            return sp;
        }
        ReleaseCell(v);
        VM_HandlerError(f, "FOo");
        skip();
        return sp;
    }
    int32_t target = LoadI32(sp);
    sp += 8;
    switch (target) {
    case TARGET_LOCAL: VM_HandlerError(f, "Cannot use local in with statement"); skip(); return sp;
    case TARGET_GLOBAL: VM_HandlerError(f, "Cannot use global in with statement"); skip(); return sp;
    case TARGET_SELF: case TARGET_GLOBAL_OR_SELF:
        g_with.push_back(w);
        f->other = f->self;
        return sp;
    case TARGET_OTHER:
        g_with.push_back(w);
        std::swap(f->self, f->other);
        return sp;
    default: break;
    }
    if (target >= 100000) {
        CInstance* i = Instance_Find(target);
        if (!i || !Active(i)) {
            skip();
            return sp;
        }
        g_with.push_back(w);
        f->other = f->self;
        f->self = i;
        return sp;
    }
    if (target < 0 && target != TARGET_ALL) {
        skip();
        return sp;
    }
    // All instances or an object's: gather them in the order found.
    WithIterator it;
    CInstance* self = f->self;
    CInstance* other = f->other;
    int32_t n = WithIterator_Begin(&it, &self, &other, target);
    if (n < 1) {
        WithIterator_Free(&it);
        skip();
        return sp;
    }
    // The iterator's list holds null and the first n - 1 instances; self is the last one found.
    f->other = f->self;
    if (n == 1) {
        WithIterator_Free(&it);
        g_with.push_back(w);
        f->self = self;
        return sp;
    }
    if (n == 2) {
        w.second = self;
        f->self = it.list[1];
        WithIterator_Free(&it);
        g_with.push_back(w);
        return sp;
    }
    w.list = it.list;
    w.cursor = n - 1;
    it.list = nullptr;
    f->self = self;
    g_with.push_back(w);
    return sp;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    WithRecord& w = g_with.back();
    if (((word >> 16) & 0xFF) != 0xF0) {
        CInstance* next = nullptr;
        if (w.list && w.cursor > 0) {
            next = w.list[w.cursor--];
        } else if (w.second) {
            next = w.second;
            w.second = nullptr;
        }
        if (next) {
            f->self = next;
            if (CountBranch(f)) VM_TakeBranch(f, word);
            return sp;
        }
    }
    EndWith(w, f);
    g_with.pop_back();
    return sp;
}

uint8_t* DoBreakHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    return DoPopNull(word, sp, operand, f);
}
} // namespace

// The element a flat index names in an array the cell owns, or null (no array, shared, out of range).
inline QNValue* OwnElement(QNValue* cell, int32_t index) {
    if (cell->kind != VALUE_ARRAY || !cell->arr || cell->arr->m_pOwner != cell || index < 0) return nullptr;
    QNArray* a = cell->arr;
    int32_t row = index / ARRAY_ROW_STRIDE, column = index % ARRAY_ROW_STRIDE;
    if (row >= a->m_rowCount || column >= a->m_pRows[row].length) return nullptr;
    return &a->m_pRows[row].values[column];
}

uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    uint8_t* top = sp;
    uint32_t ref = Load32(operand);
    int32_t index = ARRAY_INDEX_NO_INDEX;
    if (!(ref & VREF_NO_INDEX)) {
        index = LoadI32(sp);
        sp += 8;
    }
    QNValue* v = Cell(sp);
    QNValue* slot = LocalSlot(f, (int32_t)(ref & VREF_ID_MASK));
    if (slot && index != ARRAY_INDEX_NO_INDEX && !QNValue_NeedsRelease(v) && (v->kind & KIND_MASK) != VALUE_OBJECT) {
        // A plain value into an existing element of the local's own array.
        QNValue* e = OwnElement(slot, index);
        if (e && !QNValue_NeedsRelease(e)) {
            *e = *v;
            return sp + 16;
        }
    }
    if (slot) {
        if (index == ARRAY_INDEX_NO_INDEX && !QNValue_NeedsRelease(slot) && !QNValue_NeedsRelease(v) &&
            (v->kind & KIND_MASK) != VALUE_OBJECT) {
            *slot = *v; // a plain value moves as it is
            return sp + 16;
        }
        // Any other element write takes the general road, which grows the array or reports a bad index.
        if (index != ARRAY_INDEX_NO_INDEX) return DoPop(word, top, operand, f);
        GCContextStack_Push(f->locals);
        QNValue_SetWithIndex(slot, v, index);
        GCContextStack_Drop();
    }
    ReleaseCell(v);
    return sp + 16;
}

uint8_t* DoPushArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t a = (int32_t)(Load32(operand) & 0xFF);
    if (a < f->argCount && f->args && (f->args[a].kind & KIND_MASK) != VALUE_UNSET) {
        sp -= 16;
        CopyIn(Cell(sp), &f->args[a]);
        return sp;
    }
    return PushVariable(word, sp, operand, f); // the general road reports what is missing
}

uint8_t* DoPushLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    QNValue* slot = LocalSlot(f, (int32_t)(Load32(operand) & VREF_ID_MASK));
    if (slot) {
        if (QNValue* e = OwnElementOf(slot, LoadI32(sp))) {
            sp += 8 - 16; // the index is taken, the element pushed
            QNValue copy = *e;
            CopyIn(Cell(sp), &copy);
            return sp;
        }
    }
    return PushVariable(word, sp, operand, f);
}

uint8_t* VM_RetHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    return DoRet(word, sp, operand, f);
}

uint8_t* VM_ReturnNumber(VMFrame* f, double value, uint8_t* sp) {
    if (f->callDepth == 0) {
        sp -= 16;
        SetNumber(Cell(sp), value);
        return DoRet(0x9C050000u, sp, nullptr, f);
    }
    uint8_t* p = VM_ReturnFromCall(f) - 16;
    SetNumber(Cell(p), value);
    return p;
}

uint8_t* VM_RetValueHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    if (f->callDepth == 0) return DoRet(word, sp, operand, f);
    QNValue v;
    VM_MoveCell(&v, Cell(sp));
    uint8_t* p = VM_ReturnFromCall(f) - 16;
    VM_MoveCell(Cell(p), &v);
    return p;
}

// Defined in VM_Arith.cpp.
uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoDup(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoMul(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoDiv(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoRem(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoMod(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoAdd(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoSub(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoAnd(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoOr(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoXor(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoNeg(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoNot(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoShl(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoShr(uint32_t, uint8_t*, const uint8_t*, VMFrame*);
uint8_t* DoSet(uint32_t, uint8_t*, const uint8_t*, VMFrame*);

const VMHandler g_VMHandlers[32] = {
    DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop, DoDup, DoConv,
    DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr,
    DoXor, DoNeg, DoNot, DoShl, DoShr, DoSet, DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv, DoPopEnv, DoRet, DoExit, DoPopNull, DoBreakHandler,
};

// ---------------------------------------------------------------------------------------------------------
// The dispatch loops

namespace {
void FinishFrame(VMFrame* f, QNValue* result) {
    if (f->hasReturned) {
        if (result) {
            QNValue_Free(result);
            std::memcpy(result, &f->returned, 16);
        } else if (QNValue_NeedsRelease(&f->returned)) {
            QNValue_Release(&f->returned);
        }
        f->hasReturned = false;
    }
    for (int32_t i = 0; i < f->argCount; ++i) ReleaseCell(&f->args[i]);
    if (!VMStackPool_Give(f->stackBlock)) MemoryManager::Free(f->stackBlock);
    f->stackBlock = nullptr;
}

// After the loop: code that ran off its end gives up what its stack holds; a nested call then returns the number 0
// and its caller goes on. An error that ended the run gives up the stack of every call of the frame, innermost
// first, and returns from them all.
bool ReturnOffEnd(VMFrame* f, uint8_t** sp) {
    if (f->ended) return false;
    VMBuffer* b = f->buffer;
    if (f->aborting) {
        // A script exception whose try statement is in this frame: the calls above that statement's call
        // return, the stack is cut back to the call's own and holds the exception, and the code goes on at
        // the catch (or finally) position.
        VMTryRecord* t = HandlerIn(f);
        // Going on at the handler counts as a branch: code that raises again and again in a loop of its own
        // spends the step budget like any loop.
        if (t && !VM_CountBranch(f)) t = nullptr;
        VM_ReleaseEntries(b->m_stackOut[(size_t)b->m_map[f->current >> 2]], 0, *sp);
        int32_t keep = t ? t->callDepth : 0;
        while (f->callDepth > keep) {
            uint8_t* p = VM_ReturnFromCall(f);
            int32_t call = f->map[f->pc >> 2] - 1; // the caller's call instruction
            VM_ReleaseEntries(f->buffer->m_stackOut[(size_t)call], 1, p);
        }
        if (!t) return false;
        JS_Unwinding = false;
        UnwindWith((size_t)t->withDepth, f);
        uint8_t* p = reinterpret_cast<uint8_t*>(f->callRecord) - 16;
        QNValue* c = Cell(p);
        *c = QNValue_MakeUndefined();
        QNValue_Copy(c, &JS_ExceptionValue);
        int32_t target = t->handler.catchOffset != -1 ? t->handler.catchOffset : t->handler.finallyOffset;
        f->pc = (uint32_t)target;
        f->cursor = f->map[target >> 2];
        f->aborting = false;
        *sp = p;
        return true;
    }
    VM_ReleaseEntries(b->m_stackIn[(size_t)b->m_count], 0, *sp);
    if (f->callDepth <= 0) return false;
    uint8_t* p = VM_ReturnFromCall(f) - 16;
    SetNumber(Cell(p), 0.0);
    *sp = p;
    return true;
}
} // namespace

// The fast loop runs the pre-decoded instructions, dispatching on each one's in-place form. The forms it runs in
// place do exactly what their handlers do in the case they cover and leave the frame's position alone (nothing
// they do looks at it); any other case, and every other instruction, goes through the handler with the frame's
// position set. The loop keeps its place, the stack position and the frame's locals in registers and takes
// them from the frame again after a handler (which may have called, returned, or changed the locals).
// Each form ends in a dispatch of its own (the compiler is kept from merging them into one shared jump, whose
// target the processor would predict far worse). A run goes on at the instruction its fixed length puts after it
// (VM_FusedLength), so that finding the next instruction waits for no load.
__attribute__((optimize("no-crossjumping", "no-gcse"))) void RunFastLoop(VMFrame* f, QNValue* result) {
    static void* const kForms[VMF_COUNT] = {
        &&handler, &&push_local, &&pop_local, &&push_immediate, &&add_cells,
        &&to_local, &&to_stack, &&branch, &&element_read, &&element_write, &&accumulate,
        &&to_call, &&add_return, &&return_argument,
        &&locals_to_local, &&local_k_to_local, &&local_k_branch, &&argument_k_branch, &&step_branch,
    };
    uint8_t* sp = f->stackTop;
    int32_t savedCount = g_CurrentArguments.count;
    g_pCurrentVMFrame = f;
    const VMInstr* instrs;
    const VMInstr* in;
    int32_t cursor;
    QNValue* slots;
    uint32_t slotCount;
    auto reload = [&]() {
        instrs = f->instrs;
        cursor = f->cursor;
        QNObjectBase* l = f->locals;
        slots = l ? l->slots : nullptr;
        slotCount = l && l->slots ? (uint32_t)l->slotCount : 0;
    };
    // After a return within the same code (which gave the caller's place): its instructions stay, the caller's
    // locals come back.
    auto reloadAfterReturn = [&]() {
        QNObjectBase* l = f->locals;
        slots = l ? l->slots : nullptr;
        slotCount = l && l->slots ? (uint32_t)l->slotCount : 0;
    };
    // A plain number of a fused run's source, or false.
    auto fetch = [&](uint8_t kind, int32_t index, double constant, double* out) -> bool {
        switch (kind) {
        case VMFused::LOCAL: {
            if ((uint32_t)index >= slotCount) return false;
            const QNValue& v = slots[index];
            if (v.kind != VALUE_REAL) return false;
            *out = v.val;
            return true;
        }
        case VMFused::ARGUMENT: {
            if (index >= f->argCount) return false;
            const QNValue& v = f->args[index];
            uint64_t tag;
            std::memcpy(&tag, &v.flags, 8);
            if ((tag >> 32) != VALUE_REAL) return false;
            *out = v.val;
            return true;
        }
        default: *out = constant; return true;
        }
    };
#define VM_NEXT()                                                                                                   \
    do {                                                                                                            \
        in = &instrs[cursor];                                                                                       \
        goto* kForms[in->fast];                                                                                     \
    } while (0)
    // A branch goes on from each of its two ends by a jump of its own, so that the next instruction is found by
    // the branch's prediction rather than after the comparison's value is known.
#define VM_BRANCH_TO(taken, target, after)                                                                          \
    do {                                                                                                            \
        if (taken) {                                                                                                \
            cursor = (target);                                                                                      \
            VM_NEXT();                                                                                              \
        }                                                                                                           \
        cursor = (after);                                                                                           \
        VM_NEXT();                                                                                                  \
    } while (0)
// A run's number returned: in place when the call was made in place, else through the general return (the stack
// above `top` dropped).
#define VM_RETURN_NUMBER(u, value, top)                                                                             \
    do {                                                                                                            \
        f->current = (u).branchPos;                                                                                 \
        if (uint8_t* p = LeanReturn(f, &cursor)) {                                                                  \
            sp = p - 16;                                                                                            \
            SetNumber(Cell(sp), (value));                                                                           \
            reloadAfterReturn();                                                                                    \
            VM_NEXT();                                                                                              \
        }                                                                                                           \
        f->pc = (u).branchPos + 4;                                                                                  \
        f->cursor = (u).nextCursor;                                                                                 \
        sp = VM_ReturnNumber(f, (value), (top));                                                                    \
        reload();                                                                                                   \
        VM_NEXT();                                                                                                  \
    } while (0)
    for (;;) {
        reload();
        VM_NEXT();

    handler:
        // The entry after the last instruction has no handler: the code has ended (a handler that ends it or
        // jumps to its end moves the cursor there).
        if (!in->handler) {
            f->cursor = cursor;
            f->pc = in->pos;
            if (!ReturnOffEnd(f, &sp)) break;
            continue;
        }
        f->current = in->pos;
        f->pc = in->next;
        f->cursor = cursor + 1;
        sp = in->handler(in->word, sp, in->data, f);
        reload();
        VM_NEXT();

    push_local: {
        if ((uint32_t)in->arg >= slotCount) goto handler;
        const QNValue* slot = &slots[in->arg];
        uint32_t kind = slot->kind & KIND_MASK;
        if (kind != VALUE_REAL && kind != VALUE_BOOL && kind != VALUE_INT64) goto handler;
        sp -= 16;
        VM_MoveCell(Cell(sp), slot);
        ++cursor;
        VM_NEXT();
    }
    pop_local: {
        if ((uint32_t)in->arg >= slotCount) goto handler;
        QNValue* slot = &slots[in->arg];
        QNValue* v = Cell(sp);
        if (QNValue_NeedsRelease(slot) || QNValue_NeedsRelease(v) || (v->kind & KIND_MASK) == VALUE_OBJECT)
            goto handler;
        VM_MoveCell(slot, v);
        sp += 16;
        ++cursor;
        VM_NEXT();
    }
    push_immediate:
        sp -= 8;
        StoreI32(sp, in->arg);
        ++cursor;
        VM_NEXT();
    add_cells: {
        QNValue* r = Cell(sp);
        QNValue* l = Cell(sp + 16);
        if (r->kind != VALUE_REAL || l->kind != VALUE_REAL) goto handler;
        VM_SetNumberCell(l, l->val + r->val);
        sp += 16;
        ++cursor;
        VM_NEXT();
    }
    to_local: {
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        double a, b;
        if (!fetch(u.a, u.aIndex, u.constant, &a) || !fetch(u.b, u.bIndex, u.constant, &b)) goto handler;
        if ((uint32_t)u.cIndex >= slotCount || QNValue_NeedsRelease(&slots[u.cIndex])) goto handler;
        double value = u.op == VMH_ADD ? a + b : u.op == VMH_SUB ? a - b : a * b;
        VM_SetNumberCell(&slots[u.cIndex], value);
        cursor += 4;
        VM_NEXT();
    }
    to_stack: {
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        double a, b;
        if (!fetch(u.a, u.aIndex, u.constant, &a) || !fetch(u.b, u.bIndex, u.constant, &b)) goto handler;
        double value = u.op == VMH_ADD ? a + b : u.op == VMH_SUB ? a - b : a * b;
        sp -= 16;
        VM_SetNumberCell(Cell(sp), value);
        cursor += 3;
        VM_NEXT();
    }
    branch: {
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        double a, b;
        if (!fetch(u.a, u.aIndex, u.constant, &a) || !fetch(u.b, u.bIndex, u.constant, &b)) goto handler;
        bool answer = VM_FusedCompare(u.compare, a - b);
        // The branch counts as any branch does (the step budget and the message pump see it).
        if (__builtin_expect((++g_VMBranchCount & 4095) == 0 || g_VMStepBudget > 0, 0)) {
            f->current = u.branchPos;
            f->pc = u.next;
            f->cursor = u.nextCursor;
            bool going = VM_BranchSlow(f);
            reload();
            if (!going) VM_NEXT();
        }
        VM_BRANCH_TO(answer == (u.sink == VMFused::BRANCH_TRUE), u.targetCursor, cursor + 4);
    }
    // The fused forms over locals check the highest slot they use (top) against the frame's locals once.
    // The element runs: the index's slot in arg, the array's in arg3.
    element_read: {
        if (in->top > slotCount) goto handler;
        const QNValue& first = slots[in->arg];
        QNValue* e = first.kind == VALUE_REAL ? VM_ElementOf(&slots[in->arg3], first.val, false) : nullptr;
        uint32_t kind = e ? (e->kind & KIND_MASK) : VALUE_UNSET;
        if (kind != VALUE_REAL && kind != VALUE_BOOL && kind != VALUE_INT64) goto handler;
        sp -= 16;
        VM_MoveCell(Cell(sp), e);
        cursor += 3;
        VM_NEXT();
    }
    element_write: {
        // The value's slot in arg, the index's in arg2.
        if (in->top > slotCount) goto handler;
        const QNValue& first = slots[in->arg];
        const QNValue& at = slots[in->arg2];
        if (first.kind != VALUE_REAL || at.kind != VALUE_REAL) goto handler;
        QNValue* e = VM_ElementOf(&slots[in->arg3], at.val, true);
        if (!e || QNValue_NeedsRelease(e)) goto handler;
        VM_SetNumberCell(e, first.val);
        cursor += 4;
        VM_NEXT();
    }
    accumulate: {
        // d = s + a[i] when s and the element are numbers (push.l, the element read, add.v.v and the pop): s, i, a
        // and d are the slots in arg to arg4.
        if (in->top > slotCount) goto handler;
        const QNValue& sum = slots[in->arg];
        const QNValue& at = slots[in->arg2];
        if (sum.kind != VALUE_REAL || at.kind != VALUE_REAL) goto handler;
        QNValue* e = VM_ElementOf(&slots[in->arg3], at.val, false);
        if (!e || e->kind != VALUE_REAL || QNValue_NeedsRelease(&slots[in->arg4])) goto handler;
        VM_SetNumberCell(&slots[in->arg4], sum.val + e->val);
        cursor += 6;
        VM_NEXT();
    }
    to_call: {
        // A script called with a computed number as its one argument, once the run knows the script.
        // Its source is an argument and a constant.
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        if (!u.scriptBuffer || u.scriptStamp != g_ScriptTableStamp || in->arg >= f->argCount) goto handler;
        const QNValue& source = f->args[in->arg];
        uint64_t tag;
        std::memcpy(&tag, &source.flags, 8);
        if ((tag >> 32) != VALUE_REAL) goto handler;
        double k = in->constant; // a constant subtracted comes as its negation added
        double value = in->op == 0 ? source.val + k : source.val * k;
        sp -= 16;
        VM_SetNumberCell(Cell(sp), value);
        if (LeanCallFits(f, u.script, u.scriptBuffer, sp)) {
            sp = LeanCall(1, sp, f, u.target, u.nextCursor, u.scriptPc, u.scriptCursor);
            cursor = u.scriptCursor;
            slots = nullptr;
            slotCount = 0;
            VM_NEXT();
        }
        f->current = u.branchPos;
        f->pc = u.target;
        f->cursor = u.nextCursor;
        sp = VM_EnterScript(u.script, u.scriptBuffer, 1, sp, f);
        reload();
        VM_NEXT();
    }
    add_return: {
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        const QNValue* r = Cell(sp);
        const QNValue* l = Cell(sp + 16);
        if (r->kind != VALUE_REAL || l->kind != VALUE_REAL) goto handler;
        double sum = l->val + r->val;
        VM_RETURN_NUMBER(u, sum, sp + 32);
    }
    locals_to_local: {
        if (in->top > slotCount) goto handler;
        const QNValue& a = slots[in->arg];
        const QNValue& b = slots[in->arg2];
        QNValue* c = &slots[in->arg3];
        if (a.kind != VALUE_REAL || b.kind != VALUE_REAL || QNValue_NeedsRelease(c)) goto handler;
        double value = in->op == 0 ? a.val + b.val : in->op == 1 ? a.val - b.val : a.val * b.val;
        VM_SetNumberCell(c, value);
        cursor += 4;
        VM_NEXT();
    }
    local_k_to_local: {
        // A constant subtracted comes as its negation added (0 add, 2 mul).
        if (in->top > slotCount) goto handler;
        const QNValue& a = slots[in->arg];
        QNValue* c = &slots[in->arg3];
        if (a.kind != VALUE_REAL || QNValue_NeedsRelease(c)) goto handler;
        double k = in->constant;
        double value = in->op == 0 ? a.val + k : a.val * k;
        VM_SetNumberCell(c, value);
        cursor += 4;
        VM_NEXT();
    }
    local_k_branch: {
        // op holds the classes of the difference that take the branch.
        if (in->top > slotCount) goto handler;
        const QNValue& a = slots[in->arg];
        if (a.kind != VALUE_REAL) goto handler;
        bool taken = (in->op >> VM_FusedClass(a.val - in->constant)) & 1;
        if (__builtin_expect((++g_VMBranchCount & 4095) == 0 || g_VMStepBudget > 0, 0)) goto slow_branch;
        VM_BRANCH_TO(taken, in->jump, cursor + 4);
    }
    step_branch: {
        // The step (an add) as local_k_to_local makes it, then the test of the stepped local as local_k_branch
        // makes it.
        if (in->top > slotCount) goto handler;
        const QNValue& a = slots[in->arg];
        QNValue* c = &slots[in->arg3];
        if (a.kind != VALUE_REAL || QNValue_NeedsRelease(c)) goto handler;
        double value = a.val + in->constant;
        VM_SetNumberCell(c, value);
        cursor += 4;
        in = &instrs[cursor];
        bool taken = (in->op >> VM_FusedClass(value - in->constant)) & 1;
        if (__builtin_expect((++g_VMBranchCount & 4095) == 0 || g_VMStepBudget > 0, 0)) goto slow_branch;
        VM_BRANCH_TO(taken, in->jump, cursor + 4);
    }
    argument_k_branch: {
        if (in->arg >= f->argCount) goto handler;
        const QNValue& a = f->args[in->arg];
        uint64_t tag;
        std::memcpy(&tag, &a.flags, 8);
        if ((tag >> 32) != VALUE_REAL) goto handler;
        bool taken = (in->op >> VM_FusedClass(a.val - in->constant)) & 1;
        if (__builtin_expect((++g_VMBranchCount & 4095) == 0 || g_VMStepBudget > 0, 0)) goto slow_branch;
        if (taken) {
            cursor = in->jump;
            VM_NEXT();
        }
        cursor += 4;
        in = &instrs[cursor];
        // The end of a recursion: an argument returned right after the test.
        if (in->fast == VMF_RETURN_ARGUMENT) goto return_argument;
        goto* kForms[in->fast];
    }
    slow_branch: {
        // Every 4096th branch, or any under a step budget, is counted through the frame (which may end it); the
        // branch's answer is worked out again from the same values.
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        double a = 0, b = 0;
        fetch(u.a, u.aIndex, u.constant, &a);
        fetch(u.b, u.bIndex, u.constant, &b);
        bool answer = VM_FusedCompare(u.compare, a - b);
        f->current = u.branchPos;
        f->pc = u.next;
        f->cursor = u.nextCursor;
        bool going = VM_BranchSlow(f);
        reload();
        if (!going) VM_NEXT();
        VM_BRANCH_TO(answer == (u.sink == VMFused::BRANCH_TRUE), u.targetCursor, u.nextCursor);
    }
    return_argument: {
        // A number argument returned with nothing beneath it (else the run's handler).
        const VMFused& u = *reinterpret_cast<const VMFused*>(in->data);
        if (!u.compare || u.aIndex >= f->argCount || f->args[u.aIndex].kind != VALUE_REAL) goto handler;
        double value = f->args[u.aIndex].val;
        VM_RETURN_NUMBER(u, value, sp);
    }
    }
#undef VM_NEXT
#undef VM_BRANCH_TO
#undef VM_RETURN_NUMBER
    g_CurrentArguments.count = savedCount;
    FinishFrame(f, result);
}

void RunDebugLoop(VMFrame* f, QNValue* result) {
    uint8_t* sp = f->stackTop;
    int32_t savedCount = g_CurrentArguments.count;
    g_pCurrentVMFrame = f;
    for (;;) {
        while (f->pc < f->codeSize) {
            uint32_t pos = f->pc;
            if (__builtin_expect(g_VMStep.mode >= 0 || g_VMDebugLoop.connected || g_VMDebugLoop.pauseRequested, 0))
                VM_DebugCheck(f, pos);
            f->current = pos;
            uint32_t word = Load32(f->base + pos);
            f->pc = pos + VM_InstructionSize(word);
            f->cursor = f->map[pos >> 2] + 1;
            g_pCurrentVMFrame = f;
            // The checked handler of the instruction; a break word patched in takes the break handler.
            VMHandler h = VM_Opcode(word) == 0xFF ? DoBreakHandler : g_VMHandlers[VM_HandlerOf(f->instrs[f->cursor - 1].word)];
            if (VM_Opcode(word) != 0xFF) word = f->instrs[f->cursor - 1].word;
            sp = h(word, sp, f->base + pos + 4, f);
            g_pCurrentVMFrame = f;
        }
        if (!ReturnOffEnd(f, &sp)) break;
    }
    g_CurrentArguments.count = savedCount;
    FinishFrame(f, result);
}

// ---------------------------------------------------------------------------------------------------------
// Start-up and the loader

namespace {
// How the object runtime runs a script function from native code (a constructor, a getter, a callback): the
// script's compiled function when it has one, else its bytecode in a frame of its own.
void RunScriptFunction(int32_t index, QNObjectBase* self, QNValue* out, int argc, QNValue* args, QNObjectBase* locals) {
    if (TScriptFunction run = VM_ResolveScript(index)) {
        std::vector<QNValue*> argv((size_t)argc);
        for (int i = 0; i < argc; ++i) argv[(size_t)i] = &args[i];
        run(reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), out, argc, argv.data());
        return;
    }
    CScript* script = Script_Get(index);
    if (script && script->m_pCode && script->m_pCode->m_pBytecode)
        VMExec(script->m_pCode, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), out, locals,
               argc, args, 0);
}
} // namespace

void VM_Init() {
    Breakpoint_ClearAll();
    g_VMDebugLoop.counter = 0;
    JS_SetScriptRunner(RunScriptFunction);
    VM_SetFrameEnder(VM_EndFrame);
    Script_SetInterpreter([](CCode* code, CInstance* self, CInstance* other, QNValue* result, int flag) {
        VMExec(code, self, other, result, nullptr, 0, nullptr, flag);
    });
    Script_SetInterpreterPerform([](CCode* code, CInstance* self, CInstance* other, QNValue* result, int argc,
                                    QNValue* args) { VMExec(code, self, other, result, nullptr, argc, args, 1); });
}

void VM_ShutdownHook() {}
