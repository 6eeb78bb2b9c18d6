// QNOpenAL: the engine's own implementation of the part of OpenAL 1.1 the audio engine uses. The entry points are
// the public OpenAL ones (C linkage, the prototypes of <AL/al.h> and <AL/alc.h>) so that freealut links against
// them; this header adds the records behind them, the engine's three extension calls, the extension formats,
// the mixer passes and the choice of output device.
//
// One context exists at a time and it is the current one. Every source, buffer and listener operation takes the
// context's lock "ALC"; so does each mixing pass, which runs on the output device's own thread.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>
#include "Platform/Platform_Mutex.h"
#include "Support/Support_Various.h"

// Formats beyond OpenAL 1.1 that buffers and devices know.
enum : ALenum {
    AL_FORMAT_QUAD8_QN = 0x1204, AL_FORMAT_QUAD16_QN = 0x1205, AL_FORMAT_QUAD32_QN = 0x1206,
    AL_FORMAT_51CHN8_QN = 0x120A, AL_FORMAT_51CHN16_QN = 0x120B, AL_FORMAT_51CHN32_QN = 0x120C,
    AL_FORMAT_61CHN8_QN = 0x120D, AL_FORMAT_61CHN16_QN = 0x120E, AL_FORMAT_61CHN32_QN = 0x120F,
    AL_FORMAT_71CHN8_QN = 0x1210, AL_FORMAT_71CHN16_QN = 0x1211, AL_FORMAT_71CHN32_QN = 0x1212,
    AL_FORMAT_QUAD8_LOKI_QN = 0x10004, AL_FORMAT_QUAD16_LOKI_QN = 0x10005,
    AL_FORMAT_MONO_FLOAT32_QN = 0x10010, AL_FORMAT_STEREO_FLOAT32_QN = 0x10011,
    AL_FORMAT_MONO_DOUBLE_EXT_QN = 0x10012, AL_FORMAT_STEREO_DOUBLE_EXT_QN = 0x10013,
};
// The per-source Doppler factor (0 to 1).
#define AL_DOPPLER_FACTOR_SOURCE_QN 0xC000

// Channels and bytes per sample of a format; 0 for a format the table does not hold.
int QNOpenAL_FormatChannels(ALenum format);
int QNOpenAL_FormatBytes(ALenum format);

extern "C" {
// The engine's own calls: a source's listener mask; the mask the next alSourcePlay stamps on its source; the
// label the audio debug overlay shows beside a source's buffer.
void alSourceListenerMask(ALuint source, ALuint mask);
void alPlayListenerMask(ALuint mask);
void alBufferName(ALuint buffer, const char* name);
}

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* prev = nullptr;
    ALbuffer* queueNext = nullptr;
    ALbuffer* queuePrev = nullptr;
    uint8_t* data = nullptr; // the buffer's own copy of the samples
    uint32_t size = 0;
    ALenum format = 0;
    int32_t frequency = 0;
    uint32_t frames = 0;
    ALuint id = 0;
    char* name = nullptr;    // "test" until alBufferName
};

struct ALsource {
    ALsource* next = nullptr;
    ALsource* prev = nullptr;
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint32_t listenerMask = 1;
    ALuint id = 0;
    uint64_t listOrder = 0; // rises with each append to the context's list of sources
    bool named = false;     // scratch mark of a deletion
    ALenum state = AL_INITIAL;
    float gains[9] = {};
    float effectivePitch = 1.0f;
    int64_t startTime = 0;
    int32_t startFrames = 0;
    float pitch = 1.0f, gain = 1.0f, coneOuterGain = 0.0f, minGain = 0.0f, maxGain = 1.0f;
    float coneInnerAngle = 360.0f, coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f, maxDistance = 3.4028235e38f, rolloffFactor = 1.0f;
    float position[3] = {}, velocity[3] = {}, direction[3] = {};
    bool relative = false, looping = false;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t playPosition = 0;
    uint32_t playFraction = 0;
    float dopplerFactor = 1.0f;
    ALbuffer* buffer = nullptr;
    ALenum sourceType = 0x1030; // AL_UNDETERMINED
};

struct ALCcontext_struct {
    uint32_t error = AL_NO_ERROR;
    ALenum distanceModel = AL_NONE;
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerUp[3] = {0, 1, 0};
    float listenerAt[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f, dopplerVelocity = 1.0f, speedOfSound = 343.3f;
    std::atomic<uint32_t> playListenerMask{1};
    Mutex lock;
    ALsource* sourceHead = nullptr;
    ALsource* sourceTail = nullptr;
    ALuint nextSourceId = 1;
    uint64_t nextListOrder = 0;
    std::vector<ALsource*> sourceById; // the live sources by id (deleted ones are on the free list)
    ALsource* freeSources = nullptr;
    ALbuffer* bufferHead = nullptr;
    ALbuffer* bufferTail = nullptr;
    ALuint nextBufferId = 1;
    ALCdevice* device = nullptr;
};

// The output channels the panning works on.
enum { FRONT_LEFT = 0, FRONT_RIGHT, FRONT_CENTER, LFE, BACK_LEFT, BACK_RIGHT, BACK_CENTER, SIDE_LEFT, SIDE_RIGHT };

enum class QNDeviceKind { Sound, Null, Test, Capture };

struct ALCdevice_struct {
    virtual ~ALCdevice_struct() = default;
    virtual void Open(const char* name) {}
    virtual void Close() {}
    virtual void Reset() {}
    virtual void StartMixer() {}
    virtual void StopMixer() {}
    virtual void CaptureClose() {}
    virtual void CaptureStart() {}
    virtual void CaptureStop() {}
    virtual void CaptureSamples(void* buffer, int count) {}
    virtual int CaptureAvailable() { return 0; }
    virtual QNDeviceKind Kind() const = 0;

    uint32_t error = ALC_NO_ERROR;
    ALenum format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600;
    uint32_t updateCount = 1;
    uint32_t listenerMask = 1;
    int32_t speakerCount = 2;
    int32_t speakerChannel[9] = {};
    float speakerAngle[9] = {};
    float panning[512][9] = {};
};

// ---- the mixer ----
// Mixes `frames` frames of the current context's playing sources into out (the device's format), then moves the
// sources on by the same count. Both take the context lock and do nothing without a current context.
void ALu_MixSources(ALCdevice* device, void* out, uint32_t frames);
void ALu_AdvanceSources(ALCdevice* device, uint32_t frames);
// Microseconds at which the last block was finished; the audio engine seeds it at its first tick.
extern std::atomic<int64_t> g_ALuLastMixTime;

// The clock the mixer and alSourcePlay stamp their times with (the engine clock unless a test replaces it), and
// the time stamp of the audio engine's current tick that alSourcePlay uses (0: read the clock).
typedef int64_t (*TQNClock)();
void QNOpenAL_SetClock(TQNClock clock);
int64_t QNOpenAL_Now();
void QNOpenAL_SetTickTime(int64_t micros);

// ---- devices ----
// The device the next alcOpenDevice opens: the sound card (falling back to the null device when none opens), the
// null device (real-time pacing, output discarded) or the test device (no thread: a test pumps it).
void QNOpenAL_SetDeviceKind(QNDeviceKind kind);
QNDeviceKind QNOpenAL_DeviceKind();
// Mixes and advances one block of `frames` frames on a test device into out (16-bit stereo, frames x 2 samples);
// false for any other device.
bool QNOpenAL_PumpTestDevice(ALCdevice* device, int16_t* out, uint32_t frames);
// Builds the panning table of a device for its format (run once at open); the speaker layout text, when given,
// overrides angles ("fl=-60, fr=60").
void QNOpenAL_SetupSpeakerLayout(ALCdevice* device, const char* layout);
// The angle in radians of a pan position (0 ahead, positive to the right).
float QNOpenAL_PanPositionToAngle(int p);

// Where QNOpenAL's console lines go (the engine console once start-up installs it; standard output before).
typedef void (*TQNConsole)(const char* text);
void QNOpenAL_SetConsole(TQNConsole console);
void QNOpenAL_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the current context has a source in the AL_PLAYING state (none without a current context). A mixer
// thread finding none sleeps on the play signal instead of mixing silence block after block.
bool ALu_AnyPlaying();
// The play signal: a count raised by every alSourcePlay, every change of the current context and every stop request
// of a mixer thread. A mixer reads it before it looks for playing sources and then waits for it to move on.
uint64_t QNOpenAL_PlaySignal();
void QNOpenAL_RaisePlaySignal();
void QNOpenAL_WaitForPlaySignal(uint64_t seen);

// The current context, and the lock every mixing pass holds while it uses it (a context is never freed while a
// pass runs on it).
ALCcontext* QNOpenAL_CurrentContext();
std::mutex& QNOpenAL_PassLock();
// Counts the contexts made current and freed: a state set in the current context at one count still holds at the
// same count (a context freed and another made at the same address count twice).
uint32_t QNOpenAL_ContextChanges();
// The pending device error that alGetError reports (set when no output device exists).
void QNOpenAL_SetDeviceError(ALenum error);
