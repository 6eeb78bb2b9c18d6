// The operating-system layer under the runner's clock, sleeps, threads and thread-local values (POSIX).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// Microseconds of a clock that never goes back (unaffected by changes of the wall-clock time).
int64_t Platform_MonotonicMicroseconds();
// A free-running counter of the processor's cycles: far cheaper to read than the clock, with no fixed unit (the
// caller relates it to the clock by reading both now and then). Never goes back on one core.
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
inline uint64_t Platform_CycleCounter() { return __rdtsc(); }
#else
inline uint64_t Platform_CycleCounter() { return (uint64_t)Platform_MonotonicMicroseconds() * 1000u; }
#endif
// Sleeps at least the given number of microseconds (resumed after signals); nothing for 0 or less.
void Platform_SleepMicroseconds(int64_t micros);
// Sleeps until the monotonic clock (Platform_MonotonicMicroseconds) reaches the deadline (resumed after signals);
// returns at once when it has passed.
void Platform_SleepUntilMicroseconds(int64_t deadline);

// A started thread. The handle is owned by the layer until joined.
struct PlatformThread;
typedef void* (*TPlatformThreadEntry)(void* arg);
// 0 on success with *out set; otherwise the system's error number and *out null.
int Platform_ThreadCreate(TPlatformThreadEntry entry, void* arg, PlatformThread** out);
// The same with a stack of the given size in bytes (0: the system's default), for work that recurses deeply.
int Platform_ThreadCreateWithStack(TPlatformThreadEntry entry, void* arg, size_t stackBytes, PlatformThread** out);
// Waits for the thread to end and releases the handle; the handle cannot be used again.
void Platform_ThreadJoin(PlatformThread* thread);
bool Platform_ThreadIsCurrent(const PlatformThread* thread);
// Lowers the calling thread's scheduling priority by the given steps of niceness (at most to the lowest): where it
// shares a processor, the other threads run first, and it takes the time they leave.
void Platform_ThreadLowerPriority(int steps);

// Thread-local slots holding one pointer per thread (null on every thread until set).
// -1 when no slot can be had.
int32_t Platform_TlsAlloc();
// True on success.
bool Platform_TlsSet(int32_t slot, void* value);
void* Platform_TlsGet(int32_t slot);

// Handlers run around fork(): prepare in the forking thread before it, parent and child after it in each process
// (a child has only the forking thread: locks other threads might hold are taken in prepare and released after).
bool Platform_AtFork(void (*prepare)(), void (*parent)(), void (*child)());

// The helper threads large jobs spread over (the rasteriser's own, shared): how many threads a job may use (the
// caller included; 1 where there are no helpers), and f(0) to f(n - 1) run over them in any order, returning when
// all are done. A job started from within a job, or from a helper, runs on the caller alone. The parts must not
// call into the graphics or the runner: only work on memory the caller gives them.
int Platform_WorkerCount();
void Platform_ParallelFor(int n, const std::function<void(int)>& f);
// Whether jobs may use the helpers (on by default). Off, the count is 1 and every job runs on its caller alone,
// split into the same parts: one core's own figures, and the drawing of a single thread, are had that way.
void Platform_SetHelpers(bool on);
