// The bytecode interpreter: the instruction encoding, the code buffer with its pre-decoded handler table, the
// frame every entry into the interpreter runs in, the dispatch loops, breakpoints and the listing.
//
// Bytecode is a stream of little-endian 32-bit words, some followed by one operand. Bits 24-28 of a word pick
// its handler, bit 30 says an operand follows (as wide as the first type code says), bit 29 marks a branch whose
// signed 23-bit word offset is in bits 0-22; bits 16-19 and 20-23 are the first and second type codes and bits
// 0-15 an immediate. The interpreter stack grows toward lower addresses and carries untagged entries whose
// widths the instructions' type codes give.
#pragma once
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CInstance;
class CCode;
class QNObjectBase;

// ---- encoding ----

enum VMType : int {
    VMT_DOUBLE = 0,
    VMT_FLOAT = 1,
    VMT_INT32 = 2,
    VMT_INT64 = 3,
    VMT_BOOL = 4,
    VMT_VARIABLE = 5,
    VMT_STRING = 6,
    VMT_DEBUGSTRING = 7,
    VMT_DELETE = 8,
    VMT_UNDEFINED = 9,
    VMT_SPECIAL = 15,
};

enum VMHandlerIndex : int {
    VMH_PUSH = 0, VMH_PUSHLOCAL = 1, VMH_PUSHGLOBAL = 2, VMH_PUSHBUILTIN = 3, VMH_PUSHIMMEDIATE = 4,
    VMH_POP = 5, VMH_DUP = 6, VMH_CONV = 7, VMH_MUL = 8, VMH_DIV = 9, VMH_REM = 10, VMH_MOD = 11, VMH_ADD = 12,
    VMH_SUB = 13, VMH_AND = 14, VMH_OR = 15, VMH_XOR = 16, VMH_NEG = 17, VMH_NOT = 18, VMH_SHL = 19, VMH_SHR = 20,
    VMH_SET = 21, VMH_B = 22, VMH_BT = 23, VMH_BF = 24, VMH_CALL = 25, VMH_PUSHENV = 26, VMH_POPENV = 27,
    VMH_RET = 28, VMH_EXIT = 29, VMH_POPZ = 30, VMH_BREAK = 31,
};

constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;
constexpr uint32_t VM_STOP_WORD = 0xFF0F0000u;

inline int VM_Opcode(uint32_t w) { return (int)(w >> 24); }
inline int VM_HandlerOf(uint32_t w) { return (int)((w >> 24) & 0x1F); }
inline int VM_Type1(uint32_t w) { return (int)((w >> 16) & 0xF); }
inline int VM_Type2(uint32_t w) { return (int)((w >> 20) & 0xF); }
inline int32_t VM_Immediate(uint32_t w) { return (int16_t)(w & 0xFFFF); }
inline int32_t VM_BranchOffset(uint32_t w) { return ((int32_t)(w << 9)) >> 9; }
inline bool VM_HasOperand(uint32_t w) { return (w & 0x40000000u) != 0; }
// Operand bytes after a word with the operand flag, by the first type code.
int VM_GetOperandSize(int type);
// Bytes an instruction takes (word and operand).
inline uint32_t VM_InstructionSize(uint32_t w) { return 4 + (VM_HasOperand(w) ? (uint32_t)VM_GetOperandSize(VM_Type1(w)) : 0); }

// Variable reference operand.
constexpr uint32_t VREF_NO_INDEX = 0x80000000u;
constexpr uint32_t VREF_ADD_100000 = 0x40000000u;
constexpr uint32_t VREF_INSTANCE_IN_WORD = 0x20000000u;
constexpr uint32_t VREF_CLEAR_FLAG = 0x10000000u;
constexpr uint32_t VREF_ID_MASK = 0x0FFFFFFFu;

// Instance fields of the interpreter beyond the targets of variable access.
enum : int32_t {
    VM_INSTANCE_LOCAL_ELSE_SELF = -8,
    VM_INSTANCE_MEMBER = -9,
    VM_INSTANCE_KEY = -10,
    VM_INSTANCE_SCOPECHAIN = -11,
    VM_INSTANCE_ENCLOSING = -12,
    VM_INSTANCE_ARGUMENT = -13,
    VM_INSTANCE_UNSET = -14,
};

// ---- stack cells ----

// The handlers write and copy value cells in two 8-byte halves, the payload and then flags and kind as one word,
// so that a cell one handler has just written is read back by the next one straight from the processor's store
// buffer (a 16-byte read of a cell written in smaller pieces would wait for them to reach the cache).
inline void VM_SetCellTag(QNValue* c, uint32_t flags, uint32_t kind) {
    uint64_t tag = (uint64_t)kind << 32 | flags;
    std::memcpy(&c->flags, &tag, 8);
}
inline void VM_SetNumberCell(QNValue* c, double d) {
    c->val = d;
    VM_SetCellTag(c, 0, VALUE_REAL);
}
inline void VM_MoveCell(QNValue* dst, const QNValue* src) {
    uint64_t payload, tag;
    std::memcpy(&payload, src, 8);
    std::memcpy(&tag, &src->flags, 8);
    __asm__("" : "+r"(tag)); // keeps the two halves from being merged into one 16-byte move
    std::memcpy(dst, &payload, 8);
    std::memcpy(&dst->flags, &tag, 8);
}

// ---- code buffers ----

struct VMFrame;
typedef uint8_t* (*VMHandler)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);

// A fused run of instructions the pre-decoder recognised; the handler of its first instruction runs it whole.
struct VMFused;

// The forms the fast loop runs in place, without calling the instruction's handler; every other instruction
// (and every case the in-place form does not cover) goes through the handler.
enum VMFastOp : uint8_t {
    VMF_HANDLER = 0,
    VMF_PUSH_LOCAL,     // push.l of a local (arg: its slot)
    VMF_POP_LOCAL,      // pop.v.v into a local without an index (arg: its slot)
    VMF_PUSH_IMMEDIATE, // push.i (arg: the value)
    VMF_ADD_CELLS,      // add.v.v
    VMF_TO_LOCAL,       // the fused runs by their kind
    VMF_TO_STACK,
    VMF_BRANCH,
    VMF_ELEMENT_READ,
    VMF_ELEMENT_WRITE,
    VMF_ACCUMULATE,
    VMF_TO_CALL,
    VMF_ADD_RETURN,
    VMF_RETURN_ARGUMENT,
    // The commonest runs by the kinds of their sources, with their operands in the instruction itself.
    VMF_LOCALS_TO_LOCAL,    // c = a op b over locals
    VMF_LOCAL_K_TO_LOCAL,   // c = a op constant
    VMF_LOCAL_K_BRANCH,     // branch on local a against a constant
    VMF_ARGUMENT_K_BRANCH,  // branch on argument a against a constant
    // c = a op constant followed by a branch on c against a constant (the step and test of a counting loop): the
    // first run's fields in this instruction, the branch's in its own, four instructions on.
    VMF_STEP_BRANCH,
    VMF_COUNT
};

// One pre-decoded instruction: the fast loop runs these, so words patched into the code (breakpoints) never
// reach it.
struct VMInstr {
    VMHandler handler;
    const uint8_t* data; // what the handler gets as its operand: the operand in the code, or the fused run
    uint32_t word;
    uint32_t pos;
    uint32_t next; // position of the following instruction
    int32_t arg = 0;        // the operand the in-place form needs, decoded once
    // The in-place forms of fused runs: the second source and the result's slot, the branch target (as an
    // instruction number), the constant source.
    int32_t arg2 = 0, arg3 = 0;
    int32_t jump = 0;
    int32_t arg4 = 0;       // the local an accumulating run stores into
    double constant = 0;
    uint8_t fast = VMF_HANDLER;
    // The run's operation (0 add, 1 sub, 2 mul), its comparison kind, or for a branch on a local or an argument
    // against a constant the mask of the difference's classes that take it (VM_FusedBranchMask).
    uint8_t op = 0;
    uint8_t onTrue = 0;     // a branch run is taken when the comparison gives this
    uint16_t top = 0;       // one past the highest local slot a fused in-place form uses
};
static_assert(sizeof(VMInstr) == 64, "pre-decoded instructions are one cache line each");

class VMBuffer {
public:
    // Over bytecode that stays where it is (the loaded data, or memory the caller keeps).
    VMBuffer(const uint8_t* code, int32_t size, uint16_t locals, uint16_t argWord);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Checks the code and builds the handler table and position map (once). False when the code is malformed:
    // Error() then says where and why, and the buffer cannot run. The code is entered at position 0 and at the
    // entry points given (functions that share the bytecode); code reached from none of them never runs.
    bool Predecode(const int32_t* entries = nullptr, int entryCount = 0);
    const std::string& Error() const { return m_error; }
    bool Ready() const { return m_handlers != nullptr; }
    // True when pos is the start of an instruction of this code.
    bool IsInstructionStart(int32_t pos) const;
    // Instruction number at a code position (the position map).
    int32_t InstructionAt(int32_t pos) const { return m_map[pos >> 2]; }

    int32_t m_Size;
    uint32_t m_Locals;
    uint32_t m_ArgWord;
    uint8_t* m_pCode; // patched in place by breakpoints
    VMHandler* m_handlers = nullptr;
    int32_t* m_map = nullptr;
    int32_t* m_starts = nullptr;   // code position of each instruction
    VMInstr* m_instrs = nullptr;   // m_count + 1 entries, the last one at the end of the code
    VMFused* m_fused = nullptr;    // per instruction, the fused run that starts there (handler says so)
    int32_t m_count = 0;           // instructions
    int32_t m_maxDepth = 0;        // deepest stack the code reaches above its arguments, in bytes
    // The classes of the stack entries before and after each instruction (bottom first: '4' and '8' numbers,
    // 's' strings, 'v' values); m_stackIn[m_count] is the stack of the paths that run off the end ("?" when they
    // disagree). A frame that ends early gives up what its stack still holds by them.
    std::vector<std::string> m_stackIn, m_stackOut;
    // Positions of the try-hook calls the check approved (sorted): only these install a try statement.
    std::vector<int32_t> m_trySites;
    bool IsTrySite(int32_t pos) const;
    bool m_checked = false;
    int32_t m_entry = -1;          // the code offset a code object was found to start at (checked once)
    std::string m_error;
};

// Whether the interpreter's checks refuse a program: the loader asks before the game runs. `scriptCount` and
// friends bound the ids the code may name.
struct VMLimits {
    int32_t strings = 0;         // entries of the string table
    int32_t builtins = 0;        // registered builtin functions
    int32_t builtinVariables = 0;
    int32_t scripts = 0;
    int32_t extensionIds = 0;    // extension function ids 500000 .. 500000 + extensionIds - 1
    bool objectRuntime = false;  // script-object instructions allowed
};
void VM_SetLimits(const VMLimits& limits);
VMLimits VM_CurrentLimits();

// ---- frames ----

struct VMCallRecord;

struct VMFrame {
    VMFrame* callee = nullptr;
    VMFrame* caller = nullptr;
    uint8_t* stackBlock = nullptr;
    int32_t localsHeld = 0;
    QNObjectBase* locals = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    QNValue* args = nullptr;
    int32_t argCount = 0;
    const uint8_t* base = nullptr;
    VMCallRecord* callRecord = nullptr;
    VMBuffer* buffer = nullptr;
    CCode* code = nullptr;       // the running code object (null for a bare buffer); buffer, name and text are its
    int32_t word13 = 0;
    const char* name = "";
    const uint8_t* lineTable = nullptr;
    uint32_t lineCount = 0;
    const char* text = "";
    int32_t stackSize = 0;
    uint32_t pc = 0;
    int32_t cursor = 0;
    int32_t callDepth = 0;
    uint32_t codeSize = 0;
    uint32_t current = 0;
    VMHandler* handlers = nullptr;
    int32_t* map = nullptr;
    VMInstr* instrs = nullptr;
    uint8_t* stackTop = nullptr; // where the frame's own stack starts (its base call record)
    bool aborting = false;       // an error ended the run: nested calls unwind without going on
    bool hasReturned = false;    // "ret" at the outermost level left its value in `returned`
    bool ended = false;          // "ret" or "exit" ended the frame (its stack is given up already)
    QNValue returned{};
    StackTraceFrame trace{};     // the running code in the stack trace of errors
};

extern VMFrame* g_pCurrentVMFrame;

// Runs a code object (Code_Execute's road for bytecode) with the arguments given (copied, not consumed).
void VMExec(CCode* code, CInstance* self, CInstance* other, QNValue* result, QNObjectBase* locals, int argc,
            const QNValue* args, int flag);
// Runs a bare buffer as a frame named `name` (tests, the watch evaluation). The buffer must pre-decode.
void VM_RunBuffer(VMBuffer* buffer, const char* name, CInstance* self, CInstance* other, QNValue* result, int argc,
                  const QNValue* args, int localsCount);
// Runs a watch expression: errors are swallowed and end the expression; the result is then the text
// "Unable to evaluate".
void VM_EvaluateWatch(VMBuffer* buffer, CInstance* self, CInstance* other, QNValue* result);

// The stack grows when fewer than 1024 bytes (plus what the next code needs) remain below pos.
uint8_t* VM_GrowStack(uint8_t* pos, VMFrame* frame, int32_t need = 0);
// Largest stack a frame may grow to before a call is refused as a stack overflow.
constexpr int32_t VM_STACK_LIMIT = 4 * 1024 * 1024;
// Nested interpreter entries (a builtin that runs code that calls a builtin ...) before a stack overflow.
constexpr int32_t VM_NESTING_LIMIT = 200;

// Steps a counter of executed branches and calls by; when a budget is set (tests) the run ends as an error once
// it is spent. 0: no budget.
extern int64_t g_VMStepBudget;
// Window messages are pumped every 4096 branches; the program installs the pump.
void VM_SetMessagePump(void (*pump)());
// The interpreter lists code before running it when set.
extern bool g_VMListing;
// "-trace": script entries and calls are printed.
extern bool g_VMTrace;

// ---- handlers shared by the dispatch loops, the breakpoints and the pre-decoder ----

extern const VMHandler g_VMHandlers[32];
uint8_t* VM_ReturnFromCall(VMFrame* f);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f, bool stepBack);
// Specialised handlers the pre-decoder installs.
uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
// push.v of argument n of the running call, and of an element of a local's array.
uint8_t* DoPushArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
uint8_t* DoPushLocalElement(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
uint8_t* DoConvInt32ToVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
uint8_t* VM_CallBuiltinHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
uint8_t* VM_CallScriptHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
// The handler of "ret" (the fused runs end with it), and of a "ret.v" with nothing beneath the returned value.
uint8_t* VM_RetHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
uint8_t* VM_RetValueHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f);
// Returns a number from the running call as a "ret.v" with nothing beneath the value does; sp is the stack
// position the value would have been pushed at.
uint8_t* VM_ReturnNumber(VMFrame* f, double value, uint8_t* sp);
// Calls a script from the running code: its call record goes below the argc argument cells at sp and the frame
// goes on in the script. Returns the new stack position.
class CScript;
uint8_t* VM_CallScriptInFrame(CScript* script, int32_t argc, uint8_t* sp, VMFrame* f);
// The checked buffer of a script's code (null when it has none or it was refused), and the call itself once the
// buffer is known.
VMBuffer* VM_ScriptBuffer(CScript* script);
// The same for any code object, made ahead of its first run when it has not run yet (the debugger sets breakpoints
// in code a held game has not run).
VMBuffer* VM_CodeBuffer(CCode* code);
// A script call open inside a frame, as the call left its caller: the caller's code and position, its self and
// other, its arguments and its locals.
struct VMNestedCall {
    CCode* code;
    uint32_t pc;
    CInstance* self;
    CInstance* other;
    int32_t argCount;
    const QNValue* args;
    QNObjectBase* locals;
};
// The frame's open script calls, innermost first (at most max); the walk stops at a call made from code that is
// no code object.
int VM_FrameNestedCalls(const VMFrame* f, VMNestedCall* out, int max);
// With a locals object (held by the caller of the call) and an arguments object for its slot 0, as a call of a
// callable value makes them.
uint8_t* VM_EnterScript(CScript* script, VMBuffer* b, int32_t argc, uint8_t* sp, VMFrame* f,
                        QNObjectBase* locals = nullptr, QNObjectBase* argumentsObject = nullptr);
// The script-object forms of the operator instructions (a sub-mode marks them; the object runtime runs them).
bool VM_IsScriptObjectForm(uint32_t word);
uint8_t* VM_ScriptBinary(uint32_t word, uint8_t* sp, VMFrame* f);
uint8_t* VM_ScriptUnary(uint32_t word, uint8_t* sp, VMFrame* f);
uint8_t* VM_ScriptConv(uint32_t word, uint8_t* sp, VMFrame* f);
uint8_t* VM_ScriptSet(uint32_t word, uint8_t* sp, VMFrame* f);
// Members of script objects (instance -9: the member the variable id names; -10: the member a key names). A
// read gives false when it failed (the caller reports it); exceptions are raised and leave `out` undefined. A
// delete writes what the instruction pushes into *answer.
bool VM_ReadMember(VMFrame* f, int32_t id, int32_t index, const QNValue& object, QNValue* out);
bool VM_ReadKeyed(VMFrame* f, int32_t id, int32_t index, const QNValue& object, const QNValue& key, QNValue* out);
bool VM_WriteMember(VMFrame* f, int32_t id, int32_t index, const QNValue& object, const QNValue* value, bool del,
                    QNValue* answer);
bool VM_WriteKeyed(VMFrame* f, int32_t id, int32_t index, QNValue* object, const QNValue& key, const QNValue* value,
                   bool del, QNValue* answer);
// The call of a callable value: the callee on top, the receiver beneath it, then the arguments.
uint8_t* VM_CallValue(uint32_t word, uint8_t* sp, VMFrame* f);
// Ends the frame's run when a script exception travels (the dispatch loop then finds its handler).
void VM_ExceptionRaised(VMFrame* f);
// "VMBadRefsIgnore": member access through a value that is no object reads undefined and stores nothing.
extern bool g_VMBadRefsIgnore;
// The try statements of bytecode: the try-hook builtin installs one on the running call (catch and finally are
// code positions, -1 for none), the unhook builtin removes the newest.
void VM_TryHook(int32_t catchPos, int32_t finallyPos);
void VM_TryUnhook();
// Builds the fused runs of a checked buffer (VM_Buffer.cpp calls it).
void VM_FuseBuffer(VMBuffer* b, const uint8_t* branchTargets);
void VM_FreeFused(VMFused* fused);

// Gives up the entries of a stack whose classes are given, the top `drop` of them excepted; `at` is the first
// entry kept (the one below the dropped ones).
void VM_ReleaseEntries(const std::string& classes, size_t drop, uint8_t* at);

// Code that ran out of stack (calls nested past the interpreter's limits): in a headless run, or while errors are
// suppressed, the runtime error "Stack overflow detected - %s" (ending the frame's code when a frame is given);
// otherwise a message box without an owner, captioned "Stack overflow..." and naming the code, and the program ends
// with code 1.
void VM_StackOverflow(VMFrame* frame, const char* name);

void RunFastLoop(VMFrame* f, QNValue* result);
void RunDebugLoop(VMFrame* f, QNValue* result);

// Makes an interpreter frame end after the current handler (an error while errors are suppressed).
void VM_EndFrame(VMFrame* f);
// Counts a branch or call: the message pump and the step budget (false, after the error, when it is spent).
extern uint32_t g_VMBranchCount;
bool VM_BranchSlow(VMFrame* f);
inline bool VM_CountBranch(VMFrame* f) {
    if ((++g_VMBranchCount & 4095) == 0 || g_VMStepBudget > 0) return VM_BranchSlow(f);
    return true;
}
// Takes the branch of the word at the frame's current instruction.
void VM_TakeBranch(VMFrame* f, uint32_t word);

// ---- start-up, shut-down and the loader ----

void VM_Init();
void VM_ShutdownHook();
// Renumbers older bytecode (format versions below 15) in place; false when the code does not walk to its end.
bool VM_RenumberOldCode(uint8_t* code, int32_t size);

// ---- breakpoints ----

struct Breakpoint {
    uint32_t savedWord;
    uint8_t* address; // null when free
    int32_t conditionSize;
    const uint8_t* condition;
};
constexpr int VM_BREAKPOINT_RECORDS = 256;
// False when the address is no instruction of loaded code, already has a breakpoint, or no record is free.
bool Breakpoint_Set(uint8_t* address, int32_t conditionSize, const uint8_t* condition);
Breakpoint* Breakpoint_Find(const uint8_t* address);
void Breakpoint_Remove(const uint8_t* address);
void Breakpoint_ClearAll();
void Breakpoint_PatchAll();
void Breakpoint_UnpatchAll();
int Breakpoint_Count();
bool Breakpoint_Armed();
// The debugger's services the break instruction calls; without them a stop does not wait and a condition is
// taken as true. The evaluator returns the condition's value.
typedef double (*TBreakCondition)(const uint8_t* condition, int32_t size);
typedef void (*TBreakWait)(VMFrame* f);
void Breakpoint_SetServices(TBreakCondition condition, TBreakWait wait);
// ---- stepping ----

// The debugger's step through bytecode: mode -1 none, 0 into, 1 over, 2 out. While a step is set every frame
// entered runs in the checked loop, which looks at the step before each instruction: nothing happens while the
// code is the one stepped from and the instruction is on the line stepped from; otherwise "into" stops at once,
// "over" stops at the depth stepped from or further out, "out" stops there too but only in other code. A stop
// clears the step and waits in the break-wait service, as a breakpoint does. Lines come from the code's line
// table; code without one takes each instruction as a line of its own.
struct VMStep {
    int32_t mode = -1;
    const void* code = nullptr; // the code object stepped from (its buffer for a bare one), or none
    int64_t line = -1;
    int32_t depth = 0;
};
extern VMStep g_VMStep;
// Starts a step from the frame, at its current instruction. Without a frame (no code running) every mode stops
// at the first instruction of the next code that runs.
void VM_BeginStep(int32_t mode, const VMFrame* f);
void VM_CancelStep();
// The depth the step compares: over the frame chain, one for each frame and one for each call running in it.
int32_t VM_StepDepth(const VMFrame* f);
// The checked loop's look at a set step before the instruction at pos; true when it stopped there.
bool VM_StepCheck(VMFrame* f, uint32_t pos);

// ---- the debugger's service from running code ----

// While a debugger is connected every frame runs in the checked loop. It counts instructions and, every 20,000
// once half a second has passed since the debugger was last served, serves the connection from inside the code
// (so a long script does not shut the debugger out); a pause the debugger asked for stops the code at the next
// instruction, after a step that stops there, and waits in the break-wait service as a breakpoint does. The
// debugger installs its service and keeps `connected` and `pauseRequested`; it stamps `lastService` (microseconds
// of the monotonic clock) whenever it serves.
struct VMDebugLoop {
    bool connected = false;
    bool pauseRequested = false;
    int32_t counter = 0;
    int64_t lastService = 0;
    void (*service)() = nullptr;
};
extern VMDebugLoop g_VMDebugLoop;
constexpr int32_t VM_DEBUG_POLL_INSTRUCTIONS = 20000;
constexpr int64_t VM_DEBUG_POLL_MICROSECONDS = 500000;
// The debugger was served now.
void VM_DebugServed();
// The checked loop's debugger work before the instruction at pos: the service when it is due, then a set step,
// then a pause request.
void VM_DebugCheck(VMFrame* f, uint32_t pos);

// Buffers whose code breakpoints may patch (every pre-decoded buffer registers itself).
void VM_RegisterBuffer(VMBuffer* b);
void VM_UnregisterBuffer(VMBuffer* b);
// The checked buffer whose code has an instruction starting at the address, or null.
VMBuffer* VM_BufferAt(const uint8_t* address);

// ---- listing and source lines ----

const char* VM_OpcodeName(int opcode);
const char* VM_TypeSuffix(int type);
// One listing line (with its "\n") of the instruction at pos; *next receives the next position.
std::string VM_DisassembleInstruction(const char* codeName, const uint8_t* code, int32_t pos, int32_t* next);
std::string VM_DisassembleBuffer(const char* codeName, const VMBuffer* b);
// The string table the listing and push read (the loaded data's STRG by default; tests install their own).
typedef const char* (*TStringTable)(int32_t index);
void VM_SetStringTable(TStringTable table, int32_t count);
const char* VM_GetString(int32_t index);
int32_t VM_StringCount();

// Line table entries {code position, source offset}.
struct VMLineEntry {
    int32_t position;
    int32_t offset;
};
const VMLineEntry* VMBuffer_FindLineEntry(const VMLineEntry* table, int32_t count, int32_t position);
// Line number (or -1); with fileName, a "#line" directive's file name in a new malloc'd text (caller frees).
int Code_GetSourceLine(const VMLineEntry* entry, const char* source, char** fileName);
const char* Code_GetSourceLineText(const VMLineEntry* entry, const char* source);
