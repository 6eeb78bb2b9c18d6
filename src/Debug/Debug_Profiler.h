// The profiler: times the engine's work frame by frame as a call tree of markers (builtin calls, script calls
// and engine sections). Its totals leave through the debugger's frame-status reply or a "-profiledump" text
// file. Idle unless the debugger or the dump option switched it on; then each instrumented place costs one test
// of ProfilerActive.
#pragma once
#include "Base/Base_Profile.h"
#include <cstdint>
#include <string>

class IBuffer;

// The section names, by ProfilerSection.
extern const char* const ProfilerMarkerNames[eSection_Count];

// path: the dump file or null; interval: whole seconds between periodic dumps (0 or less: only at the end).
// recordSamples: keep per-frame samples for the debugger (games not in the layer format).
void Profiler_Init(const char* path, int32_t interval, bool recordSamples);
void Profiler_FrameStart();
void Profiler_FrameEnd();

void Profiler_SetEnabled(bool on);
void Profiler_SetPaused(bool paused);
// The profiler section of the debugger's frame-status reply; the totals then restart.
void Profiler_WritePacket(IBuffer* buffer);
// Writes the text dump now (the periodic dumps and the one at game end call this).
void Profiler_Dump();
void Profiler_DumpAtExit();
void Profiler_Free();
// The overhead measured during the previous frame, handed to the frame pacer once (then 0).
int64_t Profiler_TakePacerOverhead();

// The clock (microseconds); tests install a fake one, which then also stands for the cycle counter (every
// marker reads it). Null restores the real clock and counter.
typedef int64_t (*TProfilerClock)();
void Profiler_SetClock(TProfilerClock clock);

// Facts the dump's first line names; the runner sets them at start.
void Profiler_SetGameFacts(const char* gamePath, int osType);
// The dump's text as it would be written now (tests).
std::string Profiler_DumpText();
