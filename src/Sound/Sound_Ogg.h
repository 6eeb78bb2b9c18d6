// The engine's Ogg Vorbis player: whole-sound decoding into one AL buffer, sound information, streaming on the
// engine's sources by four stream threads (channel c belongs to thread c mod 4 and plays on source c), and sync
// groups that mix several sounds in step onto one source.
#pragma once
#include "Platform/Platform_Mutex.h"
#include "Sound/Sound_Asset.h"
#include "Support/Support_Various.h"
#include <AL/al.h>
#include <atomic>
#include <cstdint>
#include <tremor/ivorbisfile.h>
#include <vector>

struct SOggThreadBase;

// One decoding stream.
struct SOggChannel {
    OggVorbis_File decoder;
    bool decoderOpen = false;
    vorbis_info* info = nullptr;
    uint8_t* decodeMemory = nullptr; // 32768 bytes: two 16384-byte halves
    uint8_t* decodeBuffer[2] = {nullptr, nullptr};
    int32_t currentDecode = 0;
    ALuint alBuffers[2] = {0, 0};
    ALuint alSource = (ALuint)-1;
    int32_t channelNumber = -1;
    CSoundAsset* sound = nullptr;
    int32_t readPosition = 0;
    int32_t state = 0; // 0 idle, 1 playing, 2 playing looped, 3 at the end of its data
    bool buffersCreated = false;
    bool active = false;   // under the owner's lock
    uint8_t command = 0;   // under the owner's lock
    CSoundAsset* pendingSound = nullptr;
    uint32_t listenerMask = 1;
    int32_t processedBuffers = 0;
    int32_t startMilliseconds = 0;
    float startSeconds = 0.0f;
    float previousGain = 1.0f;
    int64_t totalSamples = INT64_MAX;

    SOggChannel();
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    void CreateBuffers(ALuint source);
    bool OpenMemory(SOggThreadBase* messages);
    bool OpenFile(const char* path, SOggThreadBase* messages);
    void Clear(); // closes the decoder
    int32_t FillBuffer(SOggThreadBase* owner, ALuint buffer, bool loop);
    int32_t DecodeChunk(SOggThreadBase* owner, bool loop);
    ALenum Format() const;
    void Start(SOggThreadBase* owner, bool loop, int32_t startMs);
    void Service(SOggThreadBase* owner, bool loop);
    void Seek(SOggThreadBase* owner, int32_t ms);
    void Stop();
};

// What the stream threads and sync groups share: the message text the main thread prints, the lock and the thread.
struct SOggThreadBase {
    char message[2048] = {};
    bool messagePending = false;
    std::atomic<bool> quit{false};
    bool created = false;
    std::vector<SOggChannel*> channels;
    Mutex lock;
    Thread thread{};

    void PostMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints a pending message, prefixed with "(%d): " and the index unless index is below 0.
    void FlushMessages(int index);
    // Clears the active flag of a channel under the lock.
    void Deactivate(SOggChannel* c);
};

struct SOggThread : SOggThreadBase {
    int32_t threadIndex = -1;
    std::vector<uint8_t> snapshot;

    bool Create(int index, int step, int slots, const ALuint* sources, int sourceCount);
    void RequestPlay(int slot, CSoundAsset* sound, bool loop, float start, uint32_t mask);
    void RequestStop(int slot);
    void RequestSeek(int slot, float seconds);
    void SetStartPaused(int slot, bool paused);
    void Stop();
    static int32_t Run(Thread* t);
};

struct OggSyncThread : SOggThreadBase {
    std::atomic<bool> finished{false};
    std::atomic<bool> threadEnded{false};
    int32_t added = 0;
    int32_t groupIndex = 0;
    std::atomic<int64_t> queuedPosition{0};
    int64_t mixPosition = 0;
    int32_t failures = 0;
    bool startRequest = false, stopRequest = false, pauseRequest = false, resumeRequest = false;
    bool loop = false;
    std::atomic<bool> playing{false};
    uint8_t* mixMemory = nullptr;
    int16_t* mixBuffer[2] = {nullptr, nullptr};
    ALuint alBuffers[2] = {0, 0};
    ALuint alSource = 0;
    int32_t currentMix = 0;
    int32_t taken = 0; // sounds taken into the current start

    bool Create(int index, int capacity);
    int AddSound(CSoundAsset* sound, bool loop, float start, uint32_t mask);
    bool Poll();
    void Destroy();
    static int32_t Run(Thread* t);

    // The samples per 16384-byte block for the group's first sound.
    int64_t SamplesPerBlock() const;
    bool OpenChannels(int n);
    void MixBlock(int n);
    int32_t DecodeAndMix(SOggChannel* c, bool loopFlag);
    void Refill(bool restart);
};

// What COggAudio::Update needs of the audio engine's voices.
struct OggVoiceHooks {
    int voiceCount = 0;
    // True when the voice at the channel is active and plays an Ogg sound.
    bool (*isOggVoice)(int channel) = nullptr;
    void (*finishVoice)(int channel) = nullptr;
};

class COggAudio {
public:
    COggAudio() = default;
    // At process end: the records of threads never started are freed; running threads are left to the exit.
    ~COggAudio();
    void Init(int threadCount, int channelCount, const ALuint* sources);
    void Shutdown();
    int PlaySound(int channel, CSoundAsset* sound, bool loop, float start, uint32_t mask, int syncGroup);
    void StopChannel(int channel);
    void SetChannelPosition(int channel, float seconds);
    void PauseChannel(int channel);
    void ResumeChannel(int channel);
    SOggChannel* FindChannel(int channel, int syncGroup);
    // True while the channel's stream is playing (its active flag).
    bool ChannelActive(int channel);
    void Update(const OggVoiceHooks& hooks);
    // True while a created stream channel holds the sound and is active, or a sync group holds it.
    bool SoundInUse(const CSoundAsset* sound);
    void LoadSoundInfo(CSoundAsset* sound);

    int CreateSyncGroup(bool loop);
    void DestroySyncGroup(int index);
    void StartSyncGroup(int index);
    void StopSyncGroup(int index);
    void PauseSyncGroup(int index);
    void ResumeSyncGroup(int index);
    bool SyncGroupIsPlaying(int index);
    double SyncGroupGetTrackPos(int index);
    void SetSyncGroupDebug(int index) { m_debugGroup = index; }
    int SyncGroupDebug() const { return m_debugGroup; }
    OggSyncThread* SyncGroup(int index);
    int ChannelTotal() const { return m_channelTotal; }
    int SyncGroupCount() const { return m_groupCount; }

private:
    SOggThread* ThreadFor(int channel, int* slot);
    std::vector<SOggThread*> m_threads;
    std::vector<OggSyncThread*> m_groups = std::vector<OggSyncThread*>(8, nullptr);
    int m_groupCount = 0;
    int m_threadCount = 0;
    int m_channelTotal = 0;
    int m_debugGroup = -1;
    std::vector<ALuint> m_sources;
};

extern COggAudio g_OggAudio;

// Decodes a whole in-memory Ogg sound into a new AL buffer; 0 on failure.
ALuint DecompressOgg(CSoundAsset* sound);
// Takes and prints a pending QNOpenAL error with the label ("OpenAL error: %d (%s)\n"); returns it.
ALenum Audio_CheckError(const char* label);
// The console the audio engine prints on (tests may replace it; null restores the engine console).
typedef void (*TSoundConsole)(const char* text);
void Sound_SetConsole(TSoundConsole console);
void Sound_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
