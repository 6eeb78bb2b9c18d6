// Runtime errors of the engine and the interpreter, the stack-trace frames that compiled and interpreted code
// keep, and the small stack services the interpreter shares.
#pragma once
#include "Code/Code_Main.h"
#include <cstdint>

// The engine's general runtime error: fatal unless errors are suppressed (then only recorded).
void VM_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
struct VMFrame;
// A bytecode handler's runtime error. With errors suppressed the frame's code is ended quietly.
void VM_HandlerError(VMFrame* frame, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The interpreter installs how a frame's code is ended.
void VM_SetFrameEnder(void (*f)(VMFrame* frame));

typedef void (*TVMErrorReporter)(const char* text);
// Installs the reporter called with each fatal error text; returns the previous one. Null restores the
// default, which prints the text with the call stack and ends the process (or the game when a return game
// is pending).
TVMErrorReporter VM_SetErrorReporter(TVMErrorReporter reporter);
// The exit code of the fatal error being reported: -1 for a bytecode handler's, 1 for any other.
int VM_ErrorExitCode();

// The runtime error path of builtins: fatal errors go to the reporter, others are printed and the game goes on.
void Error_Report(const char* text, bool fatal);
typedef void (*TErrorReportHook)(const char* text, bool fatal);
// Replaces Error_Report's handling (the runtime error dialog installs itself); null restores the default.
TErrorReportHook Error_SetReportHook(TErrorReportHook hook);

extern bool g_VMErrorOccurred;
extern bool g_VMErrorsSuppressed;
extern bool ReturnGamePending;
// Set by a fatal error in a game started with a game to return to: the game ends at the end of the frame.
extern bool g_GameEndRequested;

// One record per running compiled function (and per builtin called by the interpreter).
struct StackTraceFrame {
    StackTraceFrame* previous;
    const char* name;
    int32_t line;
};
extern StackTraceFrame* g_pStackTraceHead;
inline void StackTrace_Pop(StackTraceFrame* f) { g_pStackTraceHead = f->previous; }
// The text the error report appends: one "called from" line per frame, innermost first.
void StackTrace_Text(char* buffer, int size);

// Interpreter stack services
int VM_TypeStackSize(int typeCode);
// Loads the stack entry at pos into dest and returns the position past it.
uint8_t* VM_StackToValue(QNValue* dest, int typeCode, uint8_t* pos);
class QNObjectBase;
QNObjectBase* VM_CreateLocals(int32_t slotCount);
// The interpreter's call stack as text; empty without interpreter frames.
const char* VM_GetCallStackText();
QNValue* VM_PushGCContext(QNValue* value, QNObjectBase* obj);

// Pool of 32 KB interpreter stack blocks.
void VMStackPool_Refill();
void* VMStackPool_Take();
// Gives a block back; false when it does not belong to the pool.
bool VMStackPool_Give(void* block);
bool VMStackPool_Owns(const void* block);
int32_t VMStackPool_FreeCells();
int32_t VMStackPool_CellsInUse();
