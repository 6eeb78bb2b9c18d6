// The profiler's markers, as the engine's instrumented places open and close them: sections of the frame, builtin
// and script calls. Each place costs one test of ProfilerActive while the profiler is idle. The profiler itself
// (Debug/Debug_Profiler.h) switches them on, installs their slow path and works the call tree out of the events.
#pragma once
#include "os/OS_Threads.h"
#include <cstdint>

enum ProfilerMarkerKind : int32_t { eProfiler_Builtin = 0, eProfiler_Code = 1, eProfiler_Section = 6 };

// Engine sections (marker kind 6).
enum ProfilerSection : int32_t {
    eSection_HandleCollision = 0,
    eSection_CollisionInstance,
    eSection_ComputeBoundingBox,
    eSection_PreciseCollision,
    eSection_HandleStep,
    eSection_HandleInstanceMovement,
    eSection_PhysicsWorldUpdate,
    eSection_UpdateActiveLists,
    eSection_HandleAlarm,
    eSection_HandleMouse,
    eSection_HandleOther,
    eSection_ParticleSystemUpdateAll,
    eSection_DrawRoom,
    eSection_DrawTheRoom,
    eSection_GraphicsFlush,
    eSection_SpriteDraw,
    eSection_SpriteDrawSimple,
    eSection_SoundTick,
    eSection_ProcessMessages,
    eSection_MainloopProcess,
    eSection_RoomSpeedSync,
    eSection_DoAStep,
    eSection_RoundTrip,
    eSection_ProfileCode,
    eSection_TickDebugger,
    eSection_StartFrame,
    eSection_EndFrame,
    eSection_Count
};

// True while profiling runs in the current frame; every instrumented place tests it before opening and before
// closing a marker.
extern bool ProfilerActive;

// Opening and closing a marker append one event {cycle counter, what} to a flat array; the call tree is worked
// out from the array at frame end (or when it fills), so a marker costs one counter read and one store.
namespace ProfilerEvents {
struct Event {
    uint64_t tick;
    uint32_t what; // the node key of an opening marker (kind << 28 | id), else one of the values below
};
// kEndAtNext closes like kEnd but reads no counter: it stands at the next event's reading (or at the reading of the
// resolution when no event follows).
enum : uint32_t { kEnd = 0xF0000000u, kStepBegin = 0xF0000001u, kStepEnd = 0xF0000002u, kEndAtNext = 0xF0000003u };
extern Event* events;
// count < capacity while recording straight into the array; capacity is 0 when the profiler is not initialised
// or a test clock is installed, which sends every event through RecordSlow.
extern uint32_t count, capacity;
// A marker that cannot go straight into the array goes to the slow path the profiler installs when it starts
// (none: the marker is dropped).
typedef void (*TRecordSlow)(uint32_t what);
extern TRecordSlow slowPath;
void RecordSlow(uint32_t what);
__attribute__((always_inline)) inline void Record(uint32_t what) {
    if (__builtin_expect(count < capacity, 1)) events[count++] = {Platform_CycleCounter(), what};
    else RecordSlow(what);
}
__attribute__((always_inline)) inline void RecordAtNext() {
    if (__builtin_expect(count < capacity, 1)) events[count++] = {0, kEndAtNext};
    else RecordSlow(kEndAtNext);
}
} // namespace ProfilerEvents

__attribute__((always_inline)) inline void Profiler_StepBegin() { ProfilerEvents::Record(ProfilerEvents::kStepBegin); }
__attribute__((always_inline)) inline void Profiler_StepEnd() { ProfilerEvents::Record(ProfilerEvents::kStepEnd); }
__attribute__((always_inline)) inline void Profiler_BeginMarker(int32_t kind, int32_t id) {
    ProfilerEvents::Record(((uint32_t)(kind & 0x7) << 28) | ((uint32_t)id & 0x0FFFFFFFu));
}
__attribute__((always_inline)) inline void Profiler_EndMarker() { ProfilerEvents::Record(ProfilerEvents::kEnd); }
__attribute__((always_inline)) inline void Profiler_EndIfActive() {
    if (ProfilerActive) Profiler_EndMarker();
}
// Closes the innermost marker without reading the counter: it ends where the next marker opens or closes (or at
// the frame end). For a section the next one follows at once, with only bookkeeping between them, this halves
// what the boundary costs; work between the two is counted in the closed section.
__attribute__((always_inline)) inline void Profiler_EndAtNextIfActive() {
    if (ProfilerActive) ProfilerEvents::RecordAtNext();
}

// Opens a section marker for the rest of the enclosing block when the profiler is active, and closes it on every
// way out (when the profiler is still active then).
struct ProfilerSectionScope {
    explicit ProfilerSectionScope(int32_t section) {
        if (ProfilerActive) Profiler_BeginMarker(eProfiler_Section, section);
    }
    ~ProfilerSectionScope() { Profiler_EndIfActive(); }
    ProfilerSectionScope(const ProfilerSectionScope&) = delete;
    ProfilerSectionScope& operator=(const ProfilerSectionScope&) = delete;
};
