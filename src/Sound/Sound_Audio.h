// The audio engine: sound assets and their id spaces, voices, emitters and the listener, audio groups, buffer
// sounds, play queues, streams and recording. It talks to the output only through QNOpenAL and the Ogg player.
// All of it runs on the main thread except the audio-group loader, which prepares the sounds of its own group.
//
// Id spaces: data-file sounds from 0; buffer sounds 100000 + slot; play queues 200000 + slot; streams 300000 + slot;
// voices from 400000 (the first one handed out is 400001, never reused).
#pragma once
#include "Platform/Platform_Mutex.h"
#include "Sound/Sound_Asset.h"
#include "Support/Support_Various.h"
#include <AL/al.h>
#include <AL/alc.h>
#include <cstdint>
#include <string>
#include <vector>

struct DataView;

enum : int32_t {
    kAudioBufferSoundBase = 100000,
    kAudioQueueBase = 200000,
    kAudioStreamBase = 300000,
    kAudioFirstVoiceId = 400000,
};

struct AudioEmitter;

struct AudioVoice {
    bool looping = false;
    bool active = false;
    int32_t stopCountdown = 0;
    bool oggVoice = false;
    bool stopped = false;
    int32_t source = -1;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeStepsLeft = 0;
    float fadeTarget = 0.0f; // where the fade ends
    int32_t syncGroup = -1;
    uint32_t listenerMask = 1;
    AudioEmitter* emitter = nullptr;
};

struct AudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffRef = 100.0f, falloffMax = 100000.0f, falloffFactor = 1.0f;
    float gain = 1.0f, pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<AudioVoice*> voices;

    void AddVoice(AudioVoice* v);
    int RemoveVoice(AudioVoice* v);
};

// The engine's listener: position, velocity, look-at and up vectors, gain.
struct AudioListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float at[3] = {0, 0, -1};
    float up[3] = {0, 0, 1};
    float gain = 1.0f;
    void SetGain(float g);
    // Hands the place, velocity and orientation to the current context, unless it holds them already.
    void Apply();

private:
    // What the last Apply handed over without an error, and to which context at which count of context changes.
    float applied[12] = {};
    ALCcontext* appliedTo = nullptr;
    uint32_t appliedAt = 0;
};

struct AudioGroup {
    int32_t state = 0; // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t index = 0;
    int32_t soundCount = 0, listedCount = 0;
    std::atomic<int32_t> loadedCount{0};
    int32_t progress = 0; // under the loader thread's mutex
    uint8_t* fileData = nullptr;
    uint32_t fileSize = 0;
    char* name = nullptr;
    Thread* thread = nullptr;
    std::vector<CSoundAsset*> sounds;

    void SetState(int32_t s);
    int32_t GetProgress();
    void Release();
};

struct AudioRecorder {
    uint32_t sampleRate = 16000;
    uint32_t format = 0x1101;
    char* deviceName = nullptr;
    bool recording = false;
    struct ALCdevice_struct* capture = nullptr;
};

// The most channels (sources and voices) audio_channel_num gives.
constexpr int32_t kAudioMaxChannels = 128;

// Everything the audio engine owns; Audio_Reset brings it back to its start.
struct AudioState {
    bool disabled = false; // "-noaudio"
    bool engineOn = false; // the game's options
    int32_t nextVoiceId = kAudioFirstVoiceId + 1;
    uint32_t defaultListenerMask = 1;
    int32_t channelCount = 128;
    int32_t maxVoices = 127;
    std::vector<CSoundAsset*> assets;
    std::vector<char*> names;
    std::vector<CSoundAsset*> bufferSounds, queues, streams;
    std::vector<AudioVoice*> voices;
    std::vector<AudioEmitter*> emitters;
    std::vector<AudioRecorder*> recorders;
    std::vector<std::string> recordingDevices;
    std::vector<ALuint> sources;
    AudioListener* listener = nullptr;
    std::vector<AudioGroup*> groups;
    bool sourcesMade = false;
};
extern AudioState g_Audio;

// ---- hooks the runner installs ----
struct AudioHooks {
    // Steps per second for fades (frame-rate timer, else the room's speed, else 30).
    int (*stepRate)() = nullptr;
    // Shows a non-fatal error text.
    void (*showError)(const char* text) = nullptr;
    // The display flags word of the debug overlay (the audio bit 0x10, the sync-group bit 0x20).
    uint32_t* debugFlags = nullptr;
};
void Audio_SetHooks(const AudioHooks& hooks);
// Steps per second (the hook's answer, 30 without one).
int Audio_StepRate();
// Shows a non-fatal error text (the console without a hook).
void Audio_ShowError(const char* text);

// A buffer made from a sound file's bytes (WAV or AU) as freealut reads them, after a walk of the file's own
// lengths: freealut checks each read of an image in memory against the image's whole length, never against what
// is left of it, so a cut or lying file would have it read past the end. Such a file gives no buffer and the error
// ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA; otherwise the error is freealut's own (ALUT_ERROR_NO_ERROR for a buffer).
bool Sound_ImageFits(const uint8_t* data, uint32_t length);
unsigned int Sound_CreateBufferFromImage(const uint8_t* data, uint32_t length, int* alutError);

// ---- start-up, data and shut-down ----
void Audio_Reset();
bool Audio_Load(const DataView& file, uint32_t body, uint32_t length);
bool Audio_WAVs(const uint8_t* base, uint32_t size, uint32_t chunk, uint32_t chunkSize, int group);
bool AudioGroup_Load(const DataView& file, uint32_t body, uint32_t length);
void Audio_Init();
void Audio_CreateSources(int n);
void Audio_Prepare();
void Audio_PrepareSound(CSoundAsset* asset, int group);
void Audio_SetChannelCount(int n);
void Audio_Quit();
// Stops every voice and the stream threads so that nothing reads the game data any more.
void Audio_StopEverything();

// ---- sounds ----
CSoundAsset* Audio_GetSound(int id);
bool Audio_IsQueueId(int id);
bool Audio_IsStreamId(int id);
bool Audio_Exists(int id);
int Audio_GetType(int id);
const char* Audio_GetName(int id);
int Audio_FindSoundByName(const char* name);
// The sound-name table (one entry per sound asset slot, none for an empty slot), for the resource object.
int Audio_GetNameCount();
const char* Audio_GetNameByIndex(int index);
float Audio_GetSoundLength(int id);
int Audio_IsEngineOn();

// ---- voices ----
AudioVoice* Audio_FindVoice(int id);
AudioVoice* Audio_AllocVoice(int soundId, float priority);
int Audio_PlaySoundAt(int sound, double x, double y, double z, double ref, double max, double factor, int loop,
                      double priority);
int Audio_PlaySound(int sound, double priority, int loop);
int Audio_PlaySoundOn(int emitter, int sound, int loop, double priority);
int Audio_PlayInSyncGroup(int group, int sound);
bool Audio_StartVoice(CSoundAsset* sound, AudioVoice* voice);
void Audio_StopSound(int id);
void Audio_StopAll(bool immediate);
void Audio_StopVoice(AudioVoice* voice, bool immediate);
void Audio_FreeVoice(AudioVoice* voice);
void Audio_Pause(int id);
void Audio_Resume(int id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int id);
bool Audio_IsPaused(int id);
bool Audio_VoiceIsPlaying(AudioVoice* v);
bool Audio_VoiceIsPaused(AudioVoice* v);
void Audio_SetGain(int id, float gain, int timeMs);
float Audio_GetGain(int id);
void Audio_SetPitch(int id, float pitch);
float Audio_GetPitch(int id);
void Audio_SetTrackPos(int id, float seconds);
float Audio_GetTrackPos(int id);
uint32_t Audio_GetVoiceListenerMask(int id);
void Audio_SetVoiceListenerMask(int id, uint32_t mask);
int Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int g);
void Audio_StartSyncGroup(int g);
void Audio_StopSyncGroup(int g);
void Audio_PauseSyncGroup(int g);
void Audio_ResumeSyncGroup(int g);
double Audio_SyncGroupGetTrackPos(int g);
bool Audio_SyncGroupIsPlaying(int g);
void Audio_SyncGroupDebug(int g);
void Audio_SetDebug(bool on);
void Audio_Tick();

// ---- emitters and the listener ----
int Audio_EmitterCreate();
void Audio_EmitterFree(int e);
bool Audio_EmitterExists(int e);
void Audio_EmitterSetPosition(int e, double x, double y, double z);
void Audio_EmitterGetPosition(int e, float out[3]);
void Audio_EmitterSetVelocity(int e, double x, double y, double z);
void Audio_EmitterGetVelocity(int e, float out[3]);
void Audio_EmitterSetFalloff(int e, double ref, double max, double factor);
void Audio_EmitterSetGain(int e, double gain);
float Audio_EmitterGetGain(int e);
void Audio_EmitterSetPitch(int e, double pitch);
float Audio_EmitterGetPitch(int e);
void Audio_EmitterSetListenerMask(int e, uint32_t mask);
uint32_t Audio_EmitterGetListenerMask(int e);
void Audio_SetListenerPosition(int l, double x, double y, double z);
void Audio_SetListenerVelocity(int l, double x, double y, double z);
void Audio_SetListenerOrientation(int l, double ax, double ay, double az, double ux, double uy, double uz);
int Audio_GetListenerData(int l);
void Audio_SetMasterGain(int l, double gain);
float Audio_GetMasterGain(int l);
void Audio_SetListenerMask(uint32_t mask);
uint32_t Audio_GetListenerMask();
int Audio_GetListenerInfo(int l);
int Audio_GetListenerCount();
void Audio_SetFalloffModel(int model);
void Audio_UpdateEmitters();

// ---- audio groups ----
bool AudioGroupSet_Load(int g);
bool AudioGroupSet_Unload(int g);
bool AudioGroupSet_IsLoaded(int g);
double AudioGroupSet_GetProgress(int g);
const char* AudioGroupSet_GetName(int g);
void AudioGroupSet_ListSounds();
void AudioGroupSet_Tick();
void AudioGroupSet_Release();
void Audio_StopGroup(int g);
void Audio_GroupSetGain(int g, float gain, int timeMs);
bool Audio_IsGroupIdle(int g);

// ---- buffer sounds, queues, streams, recording ----
int Audio_CreateBufferSound(int buffer, int format, int rate, int offset, int length, int channels);
int Audio_FreeBufferSound(int id);
int Audio_CreatePlayQueue(int format, int rate, int channels);
int Audio_QueueSound(int queue, int buffer, int offset, int length);
int Audio_FreePlayQueue(int id);
void Audio_ProcessQueue(AudioVoice* voice, int queueId, bool shutdown);
int Audio_CreateStream(const char* file);
int Audio_DestroyStream(int id);
int Audio_GetRecorderCount();
int Audio_GetRecorderInfo(int i);
int Audio_StartRecording(int i);
int Audio_StopRecording(int r);
void Audio_TickRecorders();
void Audio_TickQueues();

// ---- the debug displays ----
// Draws the audio debug display through the given drawing calls (the overlay's outlined text and filled boxes).
struct AudioDebugDraw {
    float lineHeight = 12;
    float (*textWidth)(const char* text) = nullptr;
    void (*text)(float x, float y, const char* text, uint32_t outline, uint32_t colour) = nullptr;
    void (*box)(float x, float y, float w, float h, uint32_t colour) = nullptr;
};
void Audio_DrawDebugOverlay(const AudioDebugDraw& draw);
void Audio_DrawSyncGroupDebug(const AudioDebugDraw& draw);
