// Small services the runner's core and many builtins share: the microsecond clock, the frame wait, the frame-rate
// timer, the program's path, worker threads and the main-thread marker, environment variables, the '#' line-break
// convention, trimming and the loading of CSV text into a grid.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include "Platform/Platform_Mutex.h"

struct PlatformThread;

// ---- clock and waits ----
void Timer_Init();
// Microseconds since Timer_Init, from a clock that never goes back; safe on any thread.
int64_t Timer_GetMicroseconds();
// The clock's own reading (microseconds) when Timer_Init ran: with Timer_GetMicroseconds it makes randomize's seed.
int64_t Timer_StartReading();
// Milliseconds of a wait that may be spun rather than slept (default 10). Kept, set and read back as the switches,
// options and builtins ask; the wait below spins for none of it (a spin keeps a core busy at the end of every
// frame, and a frame woken late counts as ended when it was due).
extern int32_t g_SleepMargin;
// Waits d microseconds (cut to 3 seconds): sleeps the whole wait on the system's timer, in slices, pumping the
// window messages after each, until the time has passed.
void Thread_SleepMicroseconds(int64_t d);
// The frame pacing's name for the same wait.
inline void Timer_WaitMicroseconds(int64_t d) { Thread_SleepMicroseconds(d); }
void Thread_Sleep(int32_t milliseconds);
// The window-message pump run while spinning; the main window installs it (null: none).
typedef void (*TMessagePump)();
TMessagePump Support_SetMessagePump(TMessagePump pump);

// ---- the date time zone ----
// Dates are made and read in local time, or in UTC while this is set (date_set_timezone).
extern bool g_DateTimezoneUTC;
// The current time broken down in the date time zone (the current_* builtin variables and the date builtins).
bool Date_GetCurrentTm(struct tm* out);

// ---- the frame-rate timer of games with a fixed game speed ----
void FrameRateTimer_Reset();
void FrameRateTimer_Tick();
// A positive target is held between one step a second (the frame loop's slowest) and one a microsecond (its
// clock's finest); 0, a negative rate or NaN sets none.
void FrameRateTimer_SetTarget(double rate);
// The target rate, else the rate measured between the last two ticks (30 before any).
double FrameRateTimer_GetFPS();
// The target rate alone (0: none, the timer measures the real rate).
double FrameRateTimer_GetTarget();

// ---- threads ----
struct Thread;
typedef int32_t (*TThreadFunction)(Thread* thread);
struct Thread {
    PlatformThread* handle;      // null when not started
    uint32_t lastError;          // the system's error when the start failed
    uint8_t owner;               // kept for the thread's owner
    std::atomic<uint8_t> running; // 1 from the start request until the thread function returns
    void* data;
    TThreadFunction function;
    Mutex termMutex;             // "TermMutex", shared between the owner and the thread
};
// Clears the record and creates its lock; returns the record.
Thread* Thread_Init(Thread* thread);
// True when the thread was created; otherwise the error is kept in lastError and running is cleared.
bool Thread_Start(Thread* thread, TThreadFunction function, void* data);
// Waits for the thread to end and forgets its handle; nothing when the thread was not started.
void Thread_Wait(Thread* thread);

// ---- the program's path ----
// The path of the running program, read once.
std::string GetRunnerPath();

// ---- the main-thread marker ----
// The slot start-up allocates; the main thread holds 1 in it, threads started here hold null.
extern int32_t g_ThreadMarkerSlot;
// Allocates the slot (once) and marks the calling thread as the main thread.
void Support_InitThreadMarker();
// True when the value was stored.
bool Support_SetThreadMarker(int32_t slot, void* value);
bool Support_IsMainThread();

// ---- texts ----
// A new text from the memory manager holding the variable's value, or null when it is not set. LOCALAPPDATA,
// when not set, reads as the user's data folder.
char* Support_GetEnvironmentVariable(const char* name);
// Unless the game is version 2, rewrites '#' as a carriage return and "\#" as '#', in place. Returns the number
// of characters of the resulting text.
int Support_HashToNewline(char* text);
// Frees *dst, then stores a new copy of source without the characters of code 32 or less at either end (null for
// a null source, "" for an all-blank one).
void Support_SetTrimmed(char** dst, const char* source);

// ---- CSV ----
// Every CR, and every LF not following a CR.
int Support_CountLineBreaks(const char* text);
// Ends each of the first `count` lines with a zero (both bytes of a CR LF) and returns a zero-filled array of
// their starts (memory manager); an empty line has no start (null).
char** Support_SplitLines(char* text, int count);
// 1 plus the commas outside quotes.
int Support_CountCsvColumns(const char* line);
// Splits one CSV line into cells, calling cell(column, text) for each; quoting quotes are dropped and a doubled
// quote gives one. Returns the number of cells.
typedef void (*TCsvCell)(void* context, int column, const char* text);
int Support_ParseCsvLine(const char* line, TCsvCell cell, void* context);
// Loads a CSV file (save area first, then beside the game) into a new grid of strings: one row per line break,
// columns from the first line. The grid id, or -1.
int Support_LoadCsvGrid(const char* name);
// The name the CSV builtins know the loader by.
inline int CSV_LoadToGrid(const char* name) { return Support_LoadCsvGrid(name); }
