// QNOpenAL sources, buffers, the listener and contexts. Every operation works on the current context and records
// its failures as AL error codes in the context; nothing throws.
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Platform/MemoryManager.h"
#include "Base/Base_Console.h"
#include "os/OS_Threads.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
// Keeps the source, buffer and listener records that the mixer reads, and the calls that change
// them. A call usually takes the current context's lock through ContextLock, finds its record by
// id, checks its arguments and then edits the record. Buffers belong to the context, while sources
// hold plain pointers to them, so a buffer is detached from the sources before it is freed.
// Starting a source or switching contexts also raises the play signal, which wakes a sleeping
// mixer. Where the pass lock and a context lock are both needed, the pass lock is taken first.
std::atomic<ALCcontext*> g_current{nullptr};
std::atomic<uint32_t> g_contextChanges{0};
// Held outside the contexts because a device can fail to open before any context exists.
// alGetError hands it out ahead of a context's own error.
std::atomic<ALenum> g_deviceError{AL_NO_ERROR};
// Zero means that no tick time is set, and alSourcePlay then asks QNOpenAL_Now instead.
std::atomic<int64_t> g_tickTime{0};
TQNClock g_clock = nullptr;
TQNConsole g_console = nullptr;
// The play signal's lock and wake-up. Never destroyed: a mixer thread may still be waiting when the process exits
// without closing its device, and destroying a condition a thread waits on blocks the exit for good.
std::mutex& g_playMutex = *new std::mutex;
std::condition_variable& g_playWake = *new std::condition_variable;
// A counter guarded by g_playMutex, not a flag: a waiter compares it with the value it read
// earlier, so a raise that comes before the wait begins still counts.
uint64_t g_playSignal = 0;

// Holds the current context's lock for a scope; ctx is null when no context is current.
struct ContextLock {
    ALCcontext* ctx;
    // The pointer is loaded once and kept, so the destructor unlocks the same context that was
    // locked even if another becomes current in between.
    ContextLock() : ctx(g_current.load()) {
        if (ctx) ctx->lock.Lock();
    }
    ~ContextLock() {
        if (ctx) ctx->lock.Unlock();
    }
};

// Sources are looked up by using the id as an index, so this takes constant time. A deleted source
// leaves a null slot, and an id past the end of the table also gives null.
ALsource* FindSource(ALCcontext* ctx, ALuint id) {
    return id < ctx->sourceById.size() ? ctx->sourceById[id] : nullptr;
}

// Walks the whole buffer list, so the cost grows with the number of buffers. Id 0 stands for no
// buffer, which lets alSourcei clear a source's buffer by passing 0.
ALbuffer* FindBuffer(ALCcontext* ctx, ALuint id) {
    if (id == 0) return nullptr;
    for (ALbuffer* b = ctx->bufferHead; b; b = b->next)
        if (b->id == id) return b;
    return nullptr;
}

// A later failure overwrites an earlier one that has not been read yet, so alGetError reports the
// latest.
void SetError(ALCcontext* ctx, ALenum code) { ctx->error = (uint32_t)code; }

// The doubly linked lists records are threaded on through a pair of link members: a context's sources and buffers
// (next, prev) and a source's queue of buffers (queueNext, queuePrev).
template <class T, T* T::*Next = &T::next, T* T::*Prev = &T::prev> struct Links {
    static void Append(T*& head, T*& tail, T* x) {
        x->*Next = nullptr;
        x->*Prev = tail;
        if (tail) tail->*Next = x;
        else head = x;
        tail = x;
    }
    // Takes x out; its own links are left as they were.
    static void Remove(T*& head, T*& tail, T* x) {
        // x must be in this list. A record without neighbours is taken for the only one, and head
        // and tail both become null, so removing a record that was never linked would drop the
        // whole list. DetachBufferFrom checks membership first for this reason.
        if (x->*Prev) x->*Prev->*Next = x->*Next;
        else head = x->*Next;
        if (x->*Next) x->*Next->*Prev = x->*Prev;
        else tail = x->*Prev;
    }
};
using QueueLinks = Links<ALbuffer, &ALbuffer::queueNext, &ALbuffer::queuePrev>;

// Takes every record of the list whose id is among the n ids out of it and hands it to drop.
template <class T, class Drop> void RemoveNamed(T*& head, T*& tail, ALsizei n, const ALuint* ids, Drop drop) {
    for (T* x = head; x;) {
        // The next link is read before drop runs, because drop may free x.
        T* next = x->next;
        bool named = false;
        // The outer loop goes over records, not ids, so an id given twice still drops its record
        // once, and an id that matches nothing is passed over without an error.
        for (ALsizei i = 0; i < n && !named; i++) named = ids[i] == x->id;
        if (named) {
            Links<T>::Remove(head, tail, x);
            drop(x);
        }
        x = next;
    }
}

// Hands every record of a list to release (which may delete it).
template <class T, class Release> void FreeAll(T* head, Release release) {
    // head is a copy, so the caller's own head still points at a released record afterwards. This
    // suits only a list that is about to disappear, as in alcDestroyContext.
    for (T* x = head; x;) {
        T* next = x->next;
        release(x);
        x = next;
    }
}

// Both members are released with free, so data and name must come from malloc or strdup. A buffer
// that never received data has nothing to release there.
void FreeBuffer(ALbuffer* b) {
    std::free(b->data);
    std::free(b->name);
    delete b;
}

// Takes a buffer out of every source's queue and current slot, so that a deleted buffer is never played.
void DetachBufferFrom(ALsource* list, ALbuffer* b) {
    for (ALsource* s = list; s; s = s->next) {
        bool queued = false;
        // The links inside a buffer do not tell whose queue it is in, so each source's queue is
        // searched before anything is unlinked.
        for (ALbuffer* q = s->queueHead; q; q = q->queueNext)
            if (q == b) queued = true;
        if (queued) {
            QueueLinks::Remove(s->queueHead, s->queueTail, b);
            s->buffersQueued--;
            // Keeps the processed count within the queued count. With 3 queued and 3 processed,
            // taking one out leaves 2 and 2; without the clamp alSourceUnqueueBuffers would accept
            // a request for 3.
            if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
        }
        // The current buffer need not be in the queue, since AL_BUFFER sets it directly, so it is
        // checked separately. The position goes back to the start because it counted frames of the
        // buffer that is gone.
        if (s->buffer == b) {
            s->buffer = nullptr;
            s->playPosition = 0;
            s->playFraction = 0;
        }
    }
}

// Deleted source records keep their settings for reuse, so they are cleared of the buffer too.
void DetachBuffer(ALCcontext* ctx, ALbuffer* b) {
    DetachBufferFrom(ctx->sourceHead, b);
    DetachBufferFrom(ctx->freeSources, b);
    // Remove leaves the old neighbours in the record, so they are cleared once both source lists
    // have been searched.
    b->queueNext = b->queuePrev = nullptr;
}
} // namespace

// Returns 0 for a format it does not know, so a caller that divides by a frame size has to rule
// such formats out first, as alBufferData does.
int QNOpenAL_FormatChannels(ALenum f) {
    switch (f) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32_QN: case AL_FORMAT_MONO_DOUBLE_EXT_QN:
        return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32_QN:
    case AL_FORMAT_STEREO_DOUBLE_EXT_QN:
        return 2;
    case AL_FORMAT_QUAD8_QN: case AL_FORMAT_QUAD16_QN: case AL_FORMAT_QUAD32_QN: case AL_FORMAT_QUAD8_LOKI_QN:
    case AL_FORMAT_QUAD16_LOKI_QN:
        return 4;
    case AL_FORMAT_51CHN8_QN: case AL_FORMAT_51CHN16_QN: case AL_FORMAT_51CHN32_QN: return 6;
    case AL_FORMAT_61CHN8_QN: case AL_FORMAT_61CHN16_QN: case AL_FORMAT_61CHN32_QN: return 7;
    case AL_FORMAT_71CHN8_QN: case AL_FORMAT_71CHN16_QN: case AL_FORMAT_71CHN32_QN: return 8;
    default: return 0;
    }
}

// Counts the bytes of one sample in one channel. Multiplied by the channel count it gives the
// frame size: 16-bit stereo is 2 * 2 = 4 bytes.
int QNOpenAL_FormatBytes(ALenum f) {
    switch (f) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8_QN: case AL_FORMAT_51CHN8_QN:
    case AL_FORMAT_61CHN8_QN: case AL_FORMAT_71CHN8_QN: case AL_FORMAT_QUAD8_LOKI_QN:
        return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16_QN: case AL_FORMAT_51CHN16_QN:
    case AL_FORMAT_61CHN16_QN: case AL_FORMAT_71CHN16_QN: case AL_FORMAT_QUAD16_LOKI_QN:
        return 2;
    case AL_FORMAT_QUAD32_QN: case AL_FORMAT_51CHN32_QN: case AL_FORMAT_61CHN32_QN: case AL_FORMAT_71CHN32_QN:
    case AL_FORMAT_MONO_FLOAT32_QN: case AL_FORMAT_STEREO_FLOAT32_QN:
        return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT_QN: case AL_FORMAT_STEREO_DOUBLE_EXT_QN: return 8;
    default: return 0;
    }
}

// ---- clock, console, process-wide values ----

void QNOpenAL_SetClock(TQNClock clock) { g_clock = clock; }
int64_t QNOpenAL_Now() { return g_clock ? g_clock() : Timer_GetMicroseconds(); }
void QNOpenAL_SetTickTime(int64_t micros) { g_tickTime.store(micros); }
void QNOpenAL_SetConsole(TQNConsole console) { g_console = console; }

void QNOpenAL_Print(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Output longer than 1023 characters is cut off, and the text is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_console) g_console(text);
    else g_MainConsole.Output("%s", text);
}

ALCcontext* QNOpenAL_CurrentContext() { return g_current.load(); }
uint32_t QNOpenAL_ContextChanges() { return g_contextChanges.load(); }

// A mixer that wants to sleep must read this before it checks whether anything plays, and then
// wait with the value it read. If it reads 7 and a source starts during the check, the signal is 8
// and the wait returns at once.
uint64_t QNOpenAL_PlaySignal() {
    std::lock_guard<std::mutex> lock(g_playMutex);
    return g_playSignal;
}

void QNOpenAL_RaisePlaySignal() {
    {
        // The lock is released before the notification, so a woken thread does not run straight
        // into a mutex that is still held here.
        std::lock_guard<std::mutex> lock(g_playMutex);
        ++g_playSignal;
    }
    g_playWake.notify_all();
}

void QNOpenAL_WaitForPlaySignal(uint64_t seen) {
    std::unique_lock<std::mutex> lock(g_playMutex);
    // The condition is tested before sleeping and after each wake-up, so a raise that has already
    // happened is not missed and a spurious wake-up does not end the wait.
    g_playWake.wait(lock, [seen] { return g_playSignal != seen; });
}

namespace {
// A process forked while a device thread mixes must not start with the pass or context lock held by a thread it
// does not have: the fork waits for the pass to end and holds both locks across itself.
ALCcontext* g_forkContext = nullptr;
void BeforeFork() {
    // The pass lock comes first because alcMakeContextCurrent and alcDestroyContext change the
    // current context under it. While it is held, the context loaded next cannot be replaced or
    // freed before its lock is taken.
    QNOpenAL_PassLock().lock();
    // Remembered so that AfterFork unlocks exactly the context locked here, or none if there was
    // none.
    g_forkContext = g_current.load();
    if (g_forkContext) g_forkContext->lock.Lock();
}
void AfterFork() {
    // Releases in the reverse order of BeforeFork. It is registered for both sides of the fork, as
    // parent and child each hold their own copy of the locks.
    if (g_forkContext) g_forkContext->lock.Unlock();
    g_forkContext = nullptr;
    QNOpenAL_PassLock().unlock();
}
// The value is not read; initialising it is what registers the handlers during static
// initialisation.
const bool g_forkHandlers = Platform_AtFork(BeforeFork, AfterFork, AfterFork);
} // namespace
void QNOpenAL_SetDeviceError(ALenum error) { g_deviceError.store(error); }

// ---- sources ----

extern "C" {

void alGenSources(ALsizei n, ALuint* ids) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx || n <= 0 || !ids) return;
    for (ALsizei i = 0; i < n; i++) {
        ALsource* s = ctx->freeSources;
        // A recycled record returns with its old id and settings. Only its place in the list, its
        // order number and its table entry are renewed.
        if (s) {
            ctx->freeSources = s->next;
        } else {
            s = new ALsource();
            s->id = ctx->nextSourceId++;
        }
        Links<ALsource>::Append(ctx->sourceHead, ctx->sourceTail, s);
        // Records are only appended, and the number only grows, so comparing listOrder gives the
        // same order as walking the list. alDeleteSources sorts by it.
        s->listOrder = ctx->nextListOrder++;
        // The table must reach the id itself: id 5 needs 6 entries. Any new slots are null until a
        // source claims them.
        if (s->id >= ctx->sourceById.size()) ctx->sourceById.resize((size_t)s->id + 1, nullptr);
        ctx->sourceById[s->id] = s;
        ids[i] = s->id;
    }
}

void alDeleteSources(ALsizei n, const ALuint* ids) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx || n <= 0 || !ids) return;
    // The named sources go onto the free list in the order of the source list (the last one first out again).
    std::vector<ALsource*> named;
    for (ALsizei i = 0; i < n; i++) {
        ALsource* s = FindSource(ctx, ids[i]);
        // The flag makes an id that appears twice count once. Without it the record would be
        // unlinked twice and then linked to itself on the free list. Unknown ids are skipped
        // without an error.
        if (!s || s->named) continue;
        s->named = true;
        named.push_back(s);
    }
    // The result does not depend on the order of the ids passed in. If sources 1, 2 and 3 were
    // created in that order and are deleted as 2, 3, 1, the free list reads 3, 2, 1 and the next
    // alGenSources returns 3.
    std::sort(named.begin(), named.end(), [](const ALsource* a, const ALsource* b) { return a->listOrder < b->listOrder; });
    for (ALsource* s : named) {
        s->named = false;
        Links<ALsource>::Remove(ctx->sourceHead, ctx->sourceTail, s);
        // From here on FindSource no longer finds the id, so calls on it act as for an unknown
        // source until the record is reused.
        ctx->sourceById[s->id] = nullptr;
        s->prev = nullptr;
        s->next = ctx->freeSources;
        ctx->freeSources = s;
    }
}

void alSourcei(ALuint id, ALenum param, ALint value) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    ALsource* s = FindSource(ctx, id);
    // The source setters ignore an unknown id silently, whereas alGetSourcef and alGetSourcei
    // record AL_INVALID_NAME.
    if (!s) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        if (value != 0 && value != 1) return SetError(ctx, AL_INVALID_VALUE);
        (param == AL_LOOPING ? s->looping : s->relative) = value == 1;
        return;
    case AL_BUFFER:
        // The buffer stays fixed while the source is playing or paused, because the stored
        // position counts frames of that buffer.
        if (s->state == AL_PLAYING || s->state == AL_PAUSED) return SetError(ctx, AL_INVALID_VALUE);
        // An id that names no buffer ends up as null, just as id 0 does, and records no error.
        s->buffer = FindBuffer(ctx, (ALuint)value);
        s->playPosition = 0;
        if (!s->buffer) s->buffersProcessed = 0;
        return;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
}

void alSourcef(ALuint id, ALenum param, ALfloat value) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    ALsource* s = FindSource(ctx, id);
    if (!s) return;
    bool bad = !(value >= 0.0f); // negative or NaN
    switch (param) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        if (bad || value > 360.0f) return SetError(ctx, AL_INVALID_VALUE);
        (param == AL_CONE_INNER_ANGLE ? s->coneInnerAngle : s->coneOuterAngle) = value;
        return;
    case AL_PITCH:
        if (bad) return SetError(ctx, AL_INVALID_VALUE);
        // Small pitches are raised rather than refused: 0 is stored as 0.001 and reads back as
        // 0.001.
        s->pitch = value < 0.001f ? 0.001f : value;
        return;
    case AL_GAIN: case AL_REFERENCE_DISTANCE: case AL_ROLLOFF_FACTOR: case AL_MAX_DISTANCE:
        if (bad) return SetError(ctx, AL_INVALID_VALUE);
        (param == AL_GAIN ? s->gain
         : param == AL_REFERENCE_DISTANCE ? s->referenceDistance
         : param == AL_ROLLOFF_FACTOR ? s->rolloffFactor : s->maxDistance) = value;
        return;
    case AL_MIN_GAIN: case AL_MAX_GAIN: case AL_CONE_OUTER_GAIN: case AL_DOPPLER_FACTOR_SOURCE_QN:
        if (bad || value > 1.0f) return SetError(ctx, AL_INVALID_VALUE);
        (param == AL_MIN_GAIN ? s->minGain
         : param == AL_MAX_GAIN ? s->maxGain
         : param == AL_CONE_OUTER_GAIN ? s->coneOuterGain : s->dopplerFactor) = value;
        return;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET: {
        if (bad) return SetError(ctx, AL_INVALID_VALUE);
        // Seconds become frames through the buffer's rate: 1.5 seconds at 22050 Hz is frame 33075.
        // Without a buffer there is no rate, so the result is 0. Double precision keeps large
        // products from losing single frames.
        double frames = param == AL_SAMPLE_OFFSET ? (double)value
                                                  : (s->buffer ? (double)s->buffer->frequency * value : 0.0);
        // An offset past the buffer is kept within 32 bits; the mixer ends or wraps it on its next pass.
        s->playPosition = frames >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)frames;
        return;
    }
    // A valid byte offset is accepted but changes nothing, and the getters report 0 for it.
    case AL_BYTE_OFFSET:
        if (bad) return SetError(ctx, AL_INVALID_VALUE);
        return;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
}

void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    ALsource* s = FindSource(ctx, id);
    if (!s) return;
    float* v = param == AL_POSITION ? s->position
               : param == AL_VELOCITY ? s->velocity
               : param == AL_DIRECTION ? s->direction : nullptr;
    if (!v) return SetError(ctx, AL_INVALID_ENUM);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alGetSourcef(ALuint id, ALenum param, ALfloat* out) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    if (!out) return SetError(ctx, AL_INVALID_VALUE);
    ALsource* s = FindSource(ctx, id);
    if (!s) return SetError(ctx, AL_INVALID_NAME);
    // Offsets are reported only for a playing or paused source. In other states playPosition may
    // still hold an old value, so the getters answer 0.
    bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; return;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; return;
    case AL_PITCH: *out = s->pitch; return;
    case AL_GAIN: *out = s->gain; return;
    case AL_MIN_GAIN: *out = s->minGain; return;
    case AL_MAX_GAIN: *out = s->maxGain; return;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; return;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; return;
    case AL_MAX_DISTANCE: *out = s->maxDistance; return;
    case AL_DOPPLER_FACTOR_SOURCE_QN: *out = s->dopplerFactor; return;
    case AL_SEC_OFFSET:
        *out = live && s->buffer && s->buffer->frequency > 0 ? (float)s->playPosition / (float)s->buffer->frequency
                                                             : 0.0f;
        return;
    case AL_SAMPLE_OFFSET: *out = live ? (float)s->playPosition : 0.0f; return;
    case AL_BYTE_OFFSET: *out = 0.0f; return;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
}

void alGetSourcei(ALuint id, ALenum param, ALint* out) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    if (!out) return SetError(ctx, AL_INVALID_VALUE);
    ALsource* s = FindSource(ctx, id);
    if (!s) return SetError(ctx, AL_INVALID_NAME);
    bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    auto truncated = [](float f) -> ALint {
        // Converting a float outside the integer range is undefined, so such values are caught
        // first. The negated test also catches NaN, which becomes 0. 2147483647.0f rounds up to
        // 2147483648, so the >= on the next line stops everything that does not fit, and 359.9
        // simply becomes 359.
        if (!(f > -2147483648.0f)) return f != f ? 0 : INT32_MIN;
        return f >= 2147483647.0f ? INT32_MAX : (ALint)f;
    };
    switch (param) {
    case AL_SOURCE_RELATIVE: *out = s->relative ? 1 : 0; return;
    case AL_LOOPING: *out = s->looping ? 1 : 0; return;
    case AL_CONE_INNER_ANGLE: *out = truncated(s->coneInnerAngle); return;
    case AL_CONE_OUTER_ANGLE: *out = truncated(s->coneOuterAngle); return;
    case AL_REFERENCE_DISTANCE: *out = truncated(s->referenceDistance); return;
    case AL_ROLLOFF_FACTOR: *out = truncated(s->rolloffFactor); return;
    case AL_MAX_DISTANCE: *out = truncated(s->maxDistance); return;
    case AL_DOPPLER_FACTOR_SOURCE_QN: *out = truncated(s->dopplerFactor); return;
    // Answers whether a buffer is attached, as 1 or 0, and not which one, so the result must not
    // be used as a buffer id.
    case AL_BUFFER: *out = s->buffer ? 1 : 0; return;
    case AL_SOURCE_STATE: *out = s->state; return;
    case AL_BUFFERS_QUEUED: *out = s->buffersQueued; return;
    case AL_BUFFERS_PROCESSED: *out = s->buffersProcessed; return;
    // Whole seconds only: frame 33075 at 22050 Hz gives 1 here, while alGetSourcef gives 1.5.
    case AL_SEC_OFFSET:
        *out = live && s->buffer && s->buffer->frequency > 0 ? (ALint)(s->playPosition / (uint32_t)s->buffer->frequency)
                                                             : 0;
        return;
    case AL_SAMPLE_OFFSET: *out = live ? (ALint)s->playPosition : 0; return;
    case AL_BYTE_OFFSET: *out = 0; return;
    case AL_SOURCE_TYPE: *out = s->sourceType; return;
    case AL_DISTANCE_MODEL: *out = s->distanceModel; return;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
}

void alSourcePlay(ALuint id) {
    {
        // The inner scope drops the context lock before the play signal is raised, so a woken
        // mixer does not have to wait for this call. The early returns leave without raising it.
        ContextLock cl;
        ALCcontext* ctx = cl.ctx;
        if (!ctx) return;
        ALsource* s = FindSource(ctx, id);
        if (!s) return;
        ALenum was = s->state;
        s->state = AL_PLAYING;
        // The mask is copied at the moment of playing. A later alPlayListenerMask affects sources
        // played afterwards, not this one.
        s->listenerMask = ctx->playListenerMask.load();
        int64_t tick = g_tickTime.load();
        // Sources started under the same tick time get an identical start time, however far apart
        // the calls really were.
        s->startTime = tick ? tick : QNOpenAL_Now();
        // A paused source resumes where it was. From any other state, including already playing,
        // it starts again at frame 0.
        if (was != AL_PAUSED) {
            s->playPosition = 0;
            s->playFraction = 0;
        }
        s->startFrames = 0;
    }
    // A mixer asleep because nothing played starts again at once.
    QNOpenAL_RaisePlaySignal();
}

void alSourcePause(ALuint id) {
    ContextLock cl;
    if (!cl.ctx) return;
    // playPosition is left alone, which is what lets alSourcePlay resume from it.
    if (ALsource* s = FindSource(cl.ctx, id)) s->state = AL_PAUSED;
}

void alSourceStop(ALuint id) {
    ContextLock cl;
    if (!cl.ctx) return;
    if (ALsource* s = FindSource(cl.ctx, id)) {
        s->state = AL_STOPPED;
        // Counts the whole queue as processed, so that alSourceUnqueueBuffers lets the caller take
        // back every buffer after a stop.
        s->buffersProcessed = s->buffersQueued;
    }
}

void alSourceQueueBuffers(ALuint id, ALsizei n, const ALuint* ids) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx || n <= 0 || !ids) return;
    ALsource* s = FindSource(ctx, id);
    if (!s) return;
    for (ALsizei i = 0; i < n; i++) {
        ALbuffer* b = FindBuffer(ctx, ids[i]);
        if (!b) continue;
        // A buffer is in one queue at a time: queueing it again takes it out of wherever it was.
        DetachBuffer(ctx, b);
        QueueLinks::Append(s->queueHead, s->queueTail, b);
        // Detaching has already lowered the count if the buffer was in this queue. Queueing A
        // again on a queue of A, B gives B, A, and the count goes from 2 to 1 and back to 2.
        s->buffersQueued++;
    }
    // A source without a current buffer starts at the head of its queue. This also covers the case
    // where detaching above has just emptied the slot.
    if (!s->buffer) s->buffer = s->queueHead;
}

void alSourceUnqueueBuffers(ALuint id, ALsizei n, ALuint* ids) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx || n < 0) return;
    ALsource* s = FindSource(ctx, id);
    if (!s) return;
    // The request is refused as a whole, before anything is taken out. With 3 queued and 2
    // processed, asking for 3 changes nothing, while asking for 2 leaves 1 queued and 0 processed.
    if (n > s->buffersProcessed) return SetError(ctx, AL_INVALID_VALUE);
    for (ALsizei i = 0; i < n && s->queueHead; i++) {
        ALbuffer* b = s->queueHead;
        QueueLinks::Remove(s->queueHead, s->queueTail, b);
        b->queueNext = b->queuePrev = nullptr;
        // ids may be null; the buffers are then taken out without being reported.
        if (ids) ids[i] = b->id;
        if (s->buffer == b) s->buffer = nullptr;
        s->buffersQueued--;
        s->buffersProcessed--;
    }
}

// ---- buffers ----

void alGenBuffers(ALsizei n, ALuint* ids) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx || n <= 0 || !ids) return;
    for (ALsizei i = 0; i < n; i++) {
        ALbuffer* b = new ALbuffer();
        // Buffer ids keep counting up and are not recycled, unlike source ids.
        b->id = ctx->nextBufferId++;
        // The name has to be heap memory from the start, because alBufferName and FreeBuffer pass
        // it to free.
        b->name = strdup("test");
        Links<ALbuffer>::Append(ctx->bufferHead, ctx->bufferTail, b);
        ids[i] = b->id;
    }
}

void alDeleteBuffers(ALsizei n, const ALuint* ids) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx || n <= 0 || !ids) return;
    RemoveNamed(ctx->bufferHead, ctx->bufferTail, n, ids, [ctx](ALbuffer* b) {
        // Sources must let go of the buffer before it is freed, or they would keep dangling
        // pointers. The context lock is held throughout both steps.
        DetachBuffer(ctx, b);
        FreeBuffer(b);
    });
}

ALboolean alIsBuffer(ALuint id) {
    ContextLock cl;
    return cl.ctx && FindBuffer(cl.ctx, id) ? AL_TRUE : AL_FALSE;
}

void alBufferData(ALuint id, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    ALbuffer* b = FindBuffer(ctx, id);
    if (!b) return SetError(ctx, AL_INVALID_NAME);
    if (size <= 0) return SetError(ctx, AL_INVALID_VALUE);
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32_QN: case AL_FORMAT_STEREO_FLOAT32_QN: case AL_FORMAT_MONO_DOUBLE_EXT_QN:
    case AL_FORMAT_STEREO_DOUBLE_EXT_QN:
        break;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
    // The switch above admits only formats known to both helpers, so the frame size is not zero
    // and the division below is valid.
    uint32_t frameSize = (uint32_t)(QNOpenAL_FormatChannels(format) * QNOpenAL_FormatBytes(format));
    // The data must be whole frames. With 16-bit stereo, 4096 bytes make 1024 frames, while 10
    // bytes leave a remainder of 2 and are refused.
    if ((uint32_t)size % frameSize != 0 || !data || frequency <= 0) return SetError(ctx, AL_INVALID_VALUE);
    // The buffer keeps its own copy: the caller may free or reuse its bytes at once.
    uint8_t* copy = (uint8_t*)std::malloc((size_t)size);
    if (!copy) return SetError(ctx, AL_OUT_OF_MEMORY);
    std::memcpy(copy, data, (size_t)size);
    // The old data goes only after the new copy exists, so a failed allocation leaves the buffer's
    // previous sound intact.
    std::free(b->data);
    b->data = copy;
    b->format = format;
    b->frequency = frequency;
    b->size = (uint32_t)size;
    b->frames = (uint32_t)size / frameSize;
}

void alGetBufferi(ALuint id, ALenum param, ALint* out) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    if (!out) return SetError(ctx, AL_INVALID_VALUE);
    ALbuffer* b = FindBuffer(ctx, id);
    if (!b) return SetError(ctx, AL_INVALID_NAME);
    switch (param) {
    case AL_FREQUENCY: *out = b->frequency; return;
    case AL_BITS: *out = QNOpenAL_FormatBytes(b->format) * 8; return;
    case AL_CHANNELS: *out = QNOpenAL_FormatChannels(b->format); return;
    case AL_SIZE: *out = (ALint)b->size; return;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
}

// ---- listener and context values ----

void alListenerf(ALenum param, ALfloat value) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    if (param != AL_GAIN) return SetError(ctx, AL_INVALID_ENUM);
    if (!(value >= 0.0f)) return SetError(ctx, AL_INVALID_VALUE);
    ctx->listenerGain = value;
}

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    float* v = param == AL_POSITION ? ctx->listenerPosition : param == AL_VELOCITY ? ctx->listenerVelocity : nullptr;
    if (!v) return SetError(ctx, AL_INVALID_ENUM);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alListenerfv(ALenum param, const ALfloat* values) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    if (!values) return SetError(ctx, AL_INVALID_VALUE);
    switch (param) {
    case AL_POSITION:
    // The called function takes the context lock again while it is held here, so that lock must
    // allow the same thread to lock it twice.
    case AL_VELOCITY: return alListener3f(param, values[0], values[1], values[2]);
    case AL_GAIN: return alListenerf(param, values[0]);
    case AL_ORIENTATION:
        // Orientation reads six floats, the three of the facing direction and then the three of
        // the up direction, so the caller's array must hold all six.
        for (int i = 0; i < 3; i++) {
            ctx->listenerAt[i] = values[i];
            ctx->listenerUp[i] = values[3 + i];
        }
        return;
    default: return SetError(ctx, AL_INVALID_ENUM);
    }
}

void alDistanceModel(ALenum model) {
    ContextLock cl;
    ALCcontext* ctx = cl.ctx;
    if (!ctx) return;
    // The range test relies on the distance model constants being consecutive; AL_NONE lies
    // outside them and is allowed separately.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_CLAMPED))
        return SetError(ctx, AL_INVALID_VALUE);
    ctx->distanceModel = model;
}

// Reports the pending device error first (an output device that could not open), then the current context's own
// last failure; each is cleared as it is reported.
ALenum alGetError(void) {
    // Reading and clearing are one atomic step, so two threads cannot both receive the same device
    // error. A context error stays pending for the next call.
    ALenum e = g_deviceError.exchange(AL_NO_ERROR);
    if (e != AL_NO_ERROR) return e;
    ALCcontext* ctx = g_current.load();
    if (!ctx) return AL_NO_ERROR;
    MutexScope scope(ctx->lock);
    e = (ALenum)ctx->error;
    ctx->error = AL_NO_ERROR;
    return e;
}

// ---- the engine's own calls ----

void alSourceListenerMask(ALuint id, ALuint mask) {
    ContextLock cl;
    if (!cl.ctx) return;
    if (ALsource* s = FindSource(cl.ctx, id)) s->listenerMask = mask;
}

void alPlayListenerMask(ALuint mask) {
    // The mask is atomic, so it is stored without the context lock.
    if (ALCcontext* ctx = g_current.load()) ctx->playListenerMask.store(mask);
}

void alBufferName(ALuint id, const char* name) {
    ContextLock cl;
    if (!cl.ctx || !name) return;
    if (ALbuffer* b = FindBuffer(cl.ctx, id)) {
        std::free(b->name);
        b->name = strdup(name);
    }
}

// ---- contexts ----

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes) {
    // The attributes are not used. The new context does not become current by itself; that takes
    // alcMakeContextCurrent.
    ALCcontext* ctx = new ALCcontext();
    ctx->lock.Create("ALC");
    ctx->device = device;
    return ctx;
}

ALCboolean alcMakeContextCurrent(ALCcontext* ctx) {
    {
        // The pass lock makes the switch fall between two mixing passes. A null ctx is accepted
        // and leaves no context current, after which most calls return without doing anything.
        std::lock_guard<std::mutex> pass(QNOpenAL_PassLock());
        g_current.store(ctx);
        ++g_contextChanges;
    }
    // A mixer sleeping because the old context was silent has to look again, since the new one may
    // have sources playing.
    QNOpenAL_RaisePlaySignal();
    return ALC_TRUE;
}

ALCcontext* alcGetCurrentContext(void) { return g_current.load(); }

// Frees the context with its sources, buffers and lock. A mixing pass holds the pass lock while it uses the current
// context, so taking it here means no pass still runs on the context being freed.
void alcDestroyContext(ALCcontext* ctx) {
    if (!ctx) return;
    {
        std::lock_guard<std::mutex> pass(QNOpenAL_PassLock());
        if (g_current.load() == ctx) g_current.store(nullptr);
        // The count goes up even when the destroyed context was not the current one.
        ++g_contextChanges;
    }
    auto deleteSource = [](ALsource* s) { delete s; };
    // A source is on either the active list or the free list, so the two passes together delete
    // each one once. The context's own lock is not taken here, so the caller must make sure no
    // other thread is still inside a call on this context.
    FreeAll(ctx->sourceHead, deleteSource);
    FreeAll(ctx->freeSources, deleteSource);
    FreeAll(ctx->bufferHead, FreeBuffer);
    ctx->lock.Destroy();
    delete ctx;
}

ALCdevice* alcGetContextsDevice(ALCcontext* ctx) { return ctx ? ctx->device : nullptr; }

} // extern "C"
