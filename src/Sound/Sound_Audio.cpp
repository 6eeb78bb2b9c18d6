// The audio engine's sounds, start-up and shut-down, and its voices: finding a voice for a play (reuse, growth,
// stealing by priority), the three plays, stopping, pausing, gains with timed fades, pitch, track positions and
// the per-step update.
#include "Sound/Sound_Audio.h"
#include "Support/LoadSave.h"
#include "Base/Base_DataFile.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Sound/Sound_Ogg.h"
#include <AL/alut.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Holds the engine's shared state and runs sounds from the data file to the speakers. Audio_Load
// builds the sound records, Audio_WAVs points them at their data and Audio_PrepareSound makes AL
// buffers or sets up Ogg data, in that order. A play call takes a voice from Audio_AllocVoice,
// gives it a fresh id, sets up its source and hands it to Audio_StartVoice. Audio_Tick then
// carries fades, delayed stops and Ogg playback forward each step. A voice's index in the table is
// also its source index and its Ogg channel.
AudioState g_Audio;

namespace {
// Callbacks from the host. Each may be null and is tested before use.
AudioHooks g_hooks;
constexpr float kNonPositionalMaxDistance = 100000.0f;

// Made with strdup, so the copies have to be released with std::free and not delete.
char* Copy(const char* s) { return s ? strdup(s) : nullptr; }

// alGetError also clears the stored error. A call before an operation therefore discards older
// errors, and a second call does not see the same one again.
bool Pending(ALenum* e = nullptr) {
    ALenum x = alGetError();
    if (e) *e = x;
    return x != AL_NO_ERROR;
}

// Gives 0 for a null voice or an index outside the table. Callers use 0 as the sign that there is
// no source to touch.
ALuint SourceOf(const AudioVoice* v) {
    return v && v->source >= 0 && v->source < (int)g_Audio.sources.size() ? g_Audio.sources[v->source] : 0;
}

// A voice without a source reads as AL_INITIAL, which Audio_AllocVoice treats as free for reuse.
ALint SourceState(const AudioVoice* v) {
    ALint s = AL_INITIAL;
    if (ALuint src = SourceOf(v)) alGetSourcei(src, AL_SOURCE_STATE, &s);
    return s;
}

// Milliseconds per step for fades.
int StepMilliseconds() {
    // At 30 steps per second this is 33 ms. Rates above 1000 would give 0, so the result is held
    // at 1 because callers divide by it.
    int d = 1000 / Audio_StepRate();
    return d < 1 ? 1 : d;
}

float Audio_GetAssetGain(const CSoundAsset* s) { return g_Audio.disabled || !s ? 1.0f : s->gain; }

// Sets the product of sound, voice and emitter gain. Voices counting down to a stop are skipped,
// since they have been muted and must not become audible again.
void Audio_ApplyVoiceGain(AudioVoice* v) {
    if (!v->active || v->stopCountdown != 0 || !SourceOf(v)) return;
    float g = Audio_GetAssetGain(Audio_GetSound(v->soundId)) * v->gain * (v->emitter ? v->emitter->gain : 1.0f);
    alSourcef(SourceOf(v), AL_GAIN, g);
}

void Audio_ApplySoundGain(int soundId) {
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == soundId && SourceOf(v)) Audio_ApplyVoiceGain(v);
}

// One step of a timed fade. The last step lands on the target itself: steps added up in float fall short of it
// (a fade to silence would end just above 0).
void FadeStep(float& gain, float step, int32_t& left, float target) {
    // The counter drops before the test, so three steps from 0 to 1 give about 0.333, 0.667 and
    // then exactly the target. The clamps below also end a fade to a target above 1 at 1.
    gain = --left > 0 ? gain + step : target;
    if (gain < 0.0f) gain = 0.0f;
    if (gain > 1.0f) gain = 1.0f;
}

// Looks for a streamed sound's file in the save area first and then in the bundle, opening it only
// to prove that it exists. The result is cached. If nothing is found the path stays null and the
// next play searches again.
void ResolvePath(CSoundAsset* s) {
    if (!s->streamed || s->resolvedPath || !s->fileName) return;
    std::string mapped = LoadSave_MapSavePath(s->fileName);
    FILE* f = mapped.empty() ? nullptr : LoadSave_OpenFileUtf8(mapped.c_str(), "rb");
    if (!f) {
        mapped = LoadSave_MapBundlePath(s->fileName);
        f = mapped.empty() ? nullptr : LoadSave_OpenFileUtf8(mapped.c_str(), "rb");
    }
    if (!f) return;
    std::fclose(f);
    if (mapped.size() < 1024) s->resolvedPath = Copy(mapped.c_str());
}

// Voices of the Ogg player's update: the voice at a channel plays an Ogg sound.
bool IsOggVoice(int channel) {
    if (channel < 0 || channel >= (int)g_Audio.voices.size()) return false;
    AudioVoice* v = g_Audio.voices[channel];
    return v->active && v->oggVoice;
}
// Called back by the Ogg player when a channel is done. Audio_StopVoice leaves Ogg voices active,
// so this is where they are normally freed.
void FinishVoice(int channel) {
    if (channel >= 0 && channel < (int)g_Audio.voices.size()) Audio_FreeVoice(g_Audio.voices[channel]);
}

template <class T> void DeleteAll(std::vector<T*>& v) {
    for (T* p : v) delete p;
    v.clear();
}
// Release has to come before delete, because it frees the names and the AL buffer the record owns.
void ReleaseAll(std::vector<CSoundAsset*>& v) {
    for (CSoundAsset* s : v)
        if (s) {
            s->Release();
            delete s;
        }
    v.clear();
}

void DeleteSources() {
    // Buffers are detached before the sources go, since AL refuses to delete a buffer that a
    // source still holds.
    for (ALuint s : g_Audio.sources) alSourcei(s, AL_BUFFER, 0);
    if (!g_Audio.sources.empty()) alDeleteSources((ALsizei)g_Audio.sources.size(), g_Audio.sources.data());
    g_Audio.sources.clear();
}
} // namespace

void Audio_SetHooks(const AudioHooks& hooks) { g_hooks = hooks; }

int Audio_StepRate() {
    int rate = g_hooks.stepRate ? g_hooks.stepRate() : 30;
    // The fallback also covers a hook that returns zero or less, which keeps the division in
    // StepMilliseconds valid.
    return rate > 0 ? rate : 30;
}

void Audio_ShowError(const char* text) {
    if (g_hooks.showError) g_hooks.showError(text);
    else Sound_Print("%s\n", text);
}

namespace {
// Assembled byte by byte, so neither the alignment of the data nor the byte order of the machine
// matters.
uint32_t Little32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t Big32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3]; }
} // namespace

// The reads freealut makes of the image, in its order: a RIFF file's chunks one after another (the format chunk's
// 16 bytes, any other chunk skipped whole) up to the data chunk, which is read whole; an AU file's 24-byte header,
// the skip to its data and the data. An AU file of unknown data size is read for the image's whole length from its
// data offset on, past the end: it is refused. Anything else is refused by freealut from its first four bytes.
bool Sound_ImageFits(const uint8_t* data, uint32_t length) {
    if (!data) return false;
    // Widened to 64 bits so that adding a 32-bit chunk size to a position cannot wrap round and
    // pass the length checks.
    uint64_t n = length;
    if (n >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
        if (std::memcmp(data + 8, "WAVE", 4) != 0) return true; // refused by freealut after these 12 bytes
        for (uint64_t at = 12;;) {
            // Running out of bytes before a data chunk turns up means the image is refused.
            if (at + 8 > n) return false;
            uint32_t size = Little32(data + at + 4);
            bool format = std::memcmp(data + at, "fmt ", 4) == 0;
            if (format && size < 16) return false;
            if (at + 8 + size > n) return false;
            if (std::memcmp(data + at, "data", 4) == 0) return true;
            // Chunks are taken back to back, with no padding after an odd size. Each turn moves on
            // by at least 8 bytes, so the loop ends. With a 16-byte format chunk the next header
            // is at 12 + 8 + 16 = 36.
            at += 8 + (uint64_t)size;
        }
    }
    if (n >= 24 && std::memcmp(data, ".snd", 4) == 0) {
        uint64_t offset = Big32(data + 4), size = Big32(data + 8);
        // The data may not start inside the 24-byte header nor beyond the end of the image.
        if (offset < 24 || offset > n) return false;
        return size != 0xFFFFFFFFu && offset + size <= n;
    }
    // Reached by a RIFF image shorter than 12 bytes or an AU image shorter than 24, which are
    // refused, and by other formats, which pass if they have the four bytes freealut looks at.
    return n >= 4 && std::memcmp(data, "RIFF", 4) != 0 && std::memcmp(data, ".snd", 4) != 0;
}

// Tests the image's sizes before freealut reads it, reporting a failure with freealut's own error
// code. The buffer is the caller's to delete, and the error pointer must not be null.
unsigned int Sound_CreateBufferFromImage(const uint8_t* data, uint32_t length, int* alutError) {
    if (!Sound_ImageFits(data, length)) {
        *alutError = ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
        return 0;
    }
    ALuint b = alutCreateBufferFromFileImage(data, (ALsizei)length);
    *alutError = alutGetError();
    return b;
}

// Frees what the state owns and replaces it with a fresh one, keeping only the disabled flag. The
// records must be freed first because the assignment drops the pointers to them.
void Audio_Reset() {
    bool disabled = g_Audio.disabled;
    ReleaseAll(g_Audio.assets);
    for (char* n : g_Audio.names) std::free(n);
    ReleaseAll(g_Audio.bufferSounds);
    ReleaseAll(g_Audio.queues);
    ReleaseAll(g_Audio.streams);
    DeleteAll(g_Audio.voices);
    DeleteAll(g_Audio.emitters);
    for (AudioRecorder* r : g_Audio.recorders)
        if (r) {
            std::free(r->deviceName);
            delete r;
        }
    delete g_Audio.listener;
    AudioGroupSet_Release();
    g_Audio = AudioState();
    g_Audio.disabled = disabled;
}

// ---- the data file ----

bool Audio_Load(const DataView& file, uint32_t body, uint32_t length) {
    Sound_Print("Audio_Load()\n");
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("SOND: the sound count does not fit the chunk");
    // The previous table is freed before the new one is laid out, so a second load does not leak
    // the old records.
    for (CSoundAsset* s : g_Audio.assets)
        if (s) {
            s->Release();
            delete s;
        }
    for (char* name : g_Audio.names) std::free(name);
    g_Audio.assets.assign(n, nullptr);
    g_Audio.names.assign(n, nullptr);
    for (int32_t i = 0; i < n; i++) {
        uint32_t rec;
        // The offsets follow the 4-byte count, so sound 3 is found at body + 16.
        file.U32(body + 4 + 4 * i, &rec);
        // A zero offset leaves a null slot. The index is the sound's id, so slots are never closed
        // up, and users of the table have to expect null.
        if (rec == 0) continue;
        // This one check covers the fixed-size fields read below, the last of which ends at byte
        // 36.
        if (!file.In(rec, 36)) return Runner_Damaged("SOND: record %d lies outside the file", i);
        uint32_t nameOff, fileOff;
        int32_t kind, group, audo;
        float volume;
        file.U32(rec, &nameOff);
        file.I32(rec + 4, &kind);
        file.U32(rec + 12, &fileOff);
        // Copied with memcpy because the record need not be aligned for a float.
        std::memcpy(&volume, file.base + rec + 20, 4);
        file.I32(rec + 28, &group);
        file.I32(rec + 32, &audo);
        const char *name, *fileName;
        if (!file.Text(nameOff, &name) || !file.Text(fileOff, &fileName))
            return Runner_Damaged("SOND: record %d names a text outside the file", i);
        CSoundAsset* s = new CSoundAsset();
        s->fileName = Copy(fileName);
        s->gain = std::isfinite(volume) ? volume : 1.0f;
        s->audoIndex = audo;
        s->alBuffer = 0;
        // Negative means not measured yet; Audio_GetSoundLength fills it in on first request.
        s->lengthSeconds = -1.0f;
        s->audioGroup = group;
        // Kinds 1 to 100 set both streamed and compressed, 102 sets compressed alone and 103 asks
        // for decompression at load. Any other kind is handled as a plain file image.
        s->streamed = kind >= 1 && kind <= 100;
        s->compressed = (kind >= 1 && kind <= 100) || kind == 102;
        s->decompressOnLoad = kind == 103;
        g_Audio.assets[i] = s;
        g_Audio.names[i] = Copy(name);
    }
    return true;
}

// Points every sound of the group at its entry of an AUDO table (chunk body at `chunk`, offsets counted from
// `base`). An entry that does not lie inside the file leaves its sound without data.
bool Audio_WAVs(const uint8_t* base, uint32_t size, uint32_t chunk, uint32_t chunkSize, int group) {
    Sound_Print("Audio_WAVs()\n");
    DataView view;
    view.base = const_cast<uint8_t*>(base);
    view.size = size;
    int32_t m = 0;
    // A table that does not fit is treated as empty, which leaves every sound of the group without
    // data.
    if (!view.List(chunk, chunk + chunkSize, &m)) m = 0;
    for (CSoundAsset* s : g_Audio.assets) {
        if (!s) continue;
        // Without audio groups every sound belongs to group 0, whatever its record says.
        if (g_Audio.groups.empty()) s->audioGroup = 0;
        if (s->audioGroup != group) continue;
        // Cleared before the checks so that a rejected entry cannot leave a pointer from an
        // earlier table.
        s->waveData = nullptr;
        if (s->audoIndex < 0 || s->audoIndex >= m) continue;
        uint32_t off, len;
        view.U32(chunk + 4 + 4 * (uint32_t)s->audoIndex, &off);
        // The length word is read first. Once that succeeds, off + 4 lies within the file and the
        // subtraction cannot wrap.
        if (off == 0 || !view.U32(off, &len) || len > size - off - 4) continue;
        // Points into the caller's memory, at the length word and not at the sound bytes. That
        // memory must stay in place while the sound is used.
        s->waveData = base + off;
    }
    return true;
}

// The main data file always supplies group 0.
bool Audio_ReadAudoChunk(const DataView& file, uint32_t body, uint32_t length) {
    return Audio_WAVs(file.base, file.size, body, length, 0);
}

void Audio_Init() {
    if (g_Audio.disabled) {
        g_Audio.engineOn = false;
        return;
    }
    if (g_Audio.engineOn) {
        if (!g_Audio.listener) g_Audio.listener = new AudioListener();
        Audio_CreateSources(g_Audio.maxVoices + 1);
        alDistanceModel(AL_INVERSE_DISTANCE);
        AudioListener* l = g_Audio.listener;
        l->position[0] = l->position[1] = l->position[2] = 0;
        // The listener starts at the origin, facing along positive z with positive y up.
        l->at[0] = 0, l->at[1] = 0, l->at[2] = 1;
        l->up[0] = 0, l->up[1] = 1, l->up[2] = 0;
    }
    ALenum e;
    if (Pending(&e)) Sound_Print("OpenAL error: %d (%s)\n", e, "Audio_Init");
}

// Makes n sources and gives the same list to the Ogg player, which keeps channel, source and voice
// numbers equal. The names of older sources are overwritten, so they must be deleted beforehand,
// as Audio_SetChannelCount does.
void Audio_CreateSources(int n) {
    g_Audio.channelCount = n;
    g_Audio.sources.assign(n, 0);
    alGenSources(n, g_Audio.sources.data());
    ALenum e;
    if (Pending(&e)) Sound_Print("Error creating audio sources %d\n", e);
    g_OggAudio.Init(4, n, g_Audio.sources.data());
    g_Audio.maxVoices = n;
    Audio_CheckError("Audio_CreateSources");
}

void Audio_Prepare() {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    AudioGroupSet_ListSounds();
    for (CSoundAsset* s : g_Audio.assets)
        if (s) Audio_PrepareSound(s, 0);
}

// Turns a sound's raw data into something playable, according to its kind. Sounds without data or
// of another group are left alone.
void Audio_PrepareSound(CSoundAsset* s, int group) {
    if (g_Audio.disabled || !s || !s->waveData) return;
    if (!g_Audio.groups.empty()) {
        if (s->audioGroup != group) return;
    } else {
        s->audioGroup = 0;
    }
    if (s->streamed) {
        // Streamed sounds play from their file, so nothing is decoded here. Dropping the cached
        // path makes the next play look the file up again.
        std::free(s->resolvedPath);
        s->resolvedPath = nullptr;
        return;
    }
    uint32_t size;
    std::memcpy(&size, s->waveData, 4);
    const uint8_t* data = s->waveData + 4;
    if (s->decompressOnLoad) {
        s->oggData = data;
        s->oggSize = (int32_t)size;
        s->alBuffer = (int32_t)DecompressOgg(s);
    } else if (s->compressed) {
        // Only the pointer is stored. The compressed bytes stay in the loaded data and are decoded
        // during playback.
        s->oggData = data;
        s->oggSize = (int32_t)size;
    } else {
        int alut = ALUT_ERROR_NO_ERROR;
        ALuint b = Sound_CreateBufferFromImage(data, size, &alut);
        // The buffer is kept only if neither freealut nor AL reported an error. Otherwise it is
        // deleted and the sound keeps its old buffer number.
        if (alut == ALUT_ERROR_NO_ERROR && !Pending() && b) s->alBuffer = (int32_t)b;
        else if (b) alDeleteBuffers(1, &b);
    }
}

void Audio_SetChannelCount(int n) {
    if (!g_Audio.engineOn) return;
    // At most as many channels as the voice table holds at start-up: each is a source the mixer visits every
    // block and an Ogg stream with its decode buffers.
    if (n < 2) n = 2;
    if (n > kAudioMaxChannels) n = kAudioMaxChannels;
    n += n % 4;
    if (n > kAudioMaxChannels) n = kAudioMaxChannels;
    // Returning here lets the current voices play on, since the rebuild below cuts them all off.
    if (n == g_Audio.channelCount) return;
    Sound_Print("Audio setting channel count to %d\n", n);
    // The order matters: voices stop while their sources exist, the Ogg player lets go of its
    // channels, and only then are the sources deleted.
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    DeleteSources();
    // Emitters hold pointers to the voices that are about to be deleted.
    for (AudioEmitter* e : g_Audio.emitters)
        if (e) e->voices.clear();
    // The queues' voices go with the others (their buffers came back when they stopped): each takes a new one
    // at its next buffer.
    for (CSoundAsset* q : g_Audio.queues)
        if (q) q->queueVoice = nullptr;
    DeleteAll(g_Audio.voices);
    Audio_CreateSources(n);
}

// Silences everything but keeps sources, voices and sounds, unlike Audio_Quit.
void Audio_StopEverything() {
    if (!g_Audio.engineOn) return;
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
}

void Audio_Quit() {
    if (!g_Audio.engineOn) return;
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    AudioGroupSet_Release();
    for (AudioEmitter* e : g_Audio.emitters)
        if (e) e->voices.clear();
    // Sources are deleted before the sounds, because releasing a sound deletes its AL buffer and
    // AL refuses that while a source holds it.
    DeleteSources();
    ReleaseAll(g_Audio.assets);
    DeleteAll(g_Audio.voices);
    for (char* n : g_Audio.names) std::free(n);
    g_Audio.names.clear();
    ReleaseAll(g_Audio.bufferSounds);
    ReleaseAll(g_Audio.queues);
    ReleaseAll(g_Audio.streams);
    g_Audio.sourcesMade = false;
}

// ---- sounds ----

bool Audio_IsQueueId(int id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }
// Ids fall into ranges, each starting at its own base and ending where the next begins, with voice
// ids on top. The id alone thus tells what it names.
bool Audio_IsStreamId(int id) { return id >= kAudioStreamBase && id < kAudioFirstVoiceId; }

// Finds the record behind a sound id by trying each range in turn. The result is null for voice
// ids, empty slots and ids past the end of a table.
CSoundAsset* Audio_GetSound(int id) {
    if (id >= 0 && id < (int)g_Audio.assets.size()) return g_Audio.assets[id];
    // Subtracted in 64 bits so that a very negative id cannot overflow.
    int64_t slot = (int64_t)id - kAudioBufferSoundBase;
    if (slot >= 0 && slot < (int)g_Audio.bufferSounds.size() && id < kAudioQueueBase) return g_Audio.bufferSounds[slot];
    slot = (int64_t)id - kAudioQueueBase;
    if (Audio_IsQueueId(id) && slot < (int)g_Audio.queues.size()) return g_Audio.queues[slot];
    slot = (int64_t)id - kAudioStreamBase;
    if (Audio_IsStreamId(id) && slot < (int)g_Audio.streams.size()) {
        CSoundAsset* s = g_Audio.streams[slot];
        // A destroyed stream stays in its table until the Ogg player is done with it, but lookups
        // already treat it as gone.
        return s && !s->destroyed ? s : nullptr;
    }
    return nullptr;
}

// Voices counting down to a stop are left out, so an id stops working as soon as the stop is
// requested.
AudioVoice* Audio_FindVoice(int id) {
    for (AudioVoice* v : g_Audio.voices)
        if (v->active && v->stopCountdown == 0 && v->voiceId == id) return v;
    return nullptr;
}

// Does not ask for an active voice: a queue's voice can already hold buffers before it has been
// played.
AudioVoice* Audio_FindQueueVoice(int queueId) {
    for (AudioVoice* v : g_Audio.voices)
        if (v->stopCountdown == 0 && v->soundId == queueId) return v;
    return nullptr;
}

bool Audio_Exists(int id) {
    if (g_Audio.disabled) return false;
    if (id >= kAudioFirstVoiceId) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    return id >= 0 && id < (int)g_Audio.assets.size() && g_Audio.assets[id];
}

int Audio_GetType(int id) {
    if (g_Audio.disabled) return -1;
    CSoundAsset* s = Audio_GetSound(id);
    if (!s) return -1;
    return s->streamed ? 1 : 0;
}

const char* Audio_GetName(int id) {
    if (!g_Audio.engineOn) return "<undefined>";
    if (id >= kAudioFirstVoiceId) {
        AudioVoice* v = Audio_FindVoice(id);
        // A voice is reported under the name of the sound it plays.
        id = v ? v->soundId : -1;
    }
    if (id >= 0 && id < (int)g_Audio.names.size() && g_Audio.names[id]) return g_Audio.names[id];
    return "<undefined>";
}

// The search runs to the end of the table, so if two sounds share a name the one with the higher
// id is returned.
int Audio_FindSoundByName(const char* name) {
    int found = -1;
    if (!name) return -1;
    for (size_t i = 0; i < g_Audio.names.size(); i++)
        if (g_Audio.names[i] && std::strcmp(g_Audio.names[i], name) == 0) found = (int)i;
    return found;
}

int Audio_GetNameCount() { return (int)g_Audio.names.size(); }
const char* Audio_GetNameByIndex(int index) {
    return index >= 0 && index < (int)g_Audio.names.size() ? g_Audio.names[(size_t)index] : nullptr;
}

float Audio_GetSoundLength(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return -1.0f;
    if (id >= kAudioFirstVoiceId) {
        AudioVoice* v = Audio_FindVoice(id);
        if (!v) return -1.0f;
        id = v->soundId;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (!s) return -1.0f;
    if (s->lengthSeconds >= 0.0f) return s->lengthSeconds;
    // The Ogg player fills in the length for streamed and compressed sounds; for the rest it is
    // worked out below from the AL buffer.
    if (s->IsOgg()) {
        g_OggAudio.LoadSoundInfo(s);
        return s->lengthSeconds;
    }
    if (s->alBuffer == -1) return s->lengthSeconds;
    ALint size = 0, bits = 0, channels = 0, freq = 0;
    ALuint b = (ALuint)s->alBuffer;
    alGetBufferi(b, AL_SIZE, &size);
    alGetBufferi(b, AL_BITS, &bits);
    alGetBufferi(b, AL_CHANNELS, &channels);
    alGetBufferi(b, AL_FREQUENCY, &freq);
    // Also rules out the zero divisors in the two divisions below.
    if (Pending() || channels <= 0 || bits < 8 || freq <= 0) return -1.0f;
    // 176400 bytes with two channels of 16 bits are 44100 frames, which is one second at 44100 Hz.
    int frames = size / channels / (bits / 8);
    s->lengthSeconds = (float)frames / (float)freq;
    return s->lengthSeconds;
}

int Audio_IsEngineOn() { return g_Audio.engineOn ? 1 : 0; }

// ---- voices ----

AudioVoice* Audio_AllocVoice(int soundId, float priority) {
    // Tries four ways in turn: the voice a queue already has, a finished voice in the table, a new
    // voice while sources remain, and last the voice of lowest priority. Null means that none was
    // available.
    if (g_Audio.disabled) return nullptr;
    CSoundAsset* sound = Audio_GetSound(soundId);
    if (!sound) return nullptr;
    int n = (int)g_Audio.voices.size();
    bool newIsOgg = sound->IsOgg();
    if (Audio_IsQueueId(soundId))
        if (AudioVoice* v = Audio_FindQueueVoice(soundId)) return v;
    for (int i = 0; i < n; i++) {
        AudioVoice* v = g_Audio.voices[i];
        if (Audio_IsQueueId(v->soundId)) {
            ALint queued = 0;
            alGetSourcei(SourceOf(v), AL_BUFFERS_QUEUED, &queued);
            // A queue's voice with buffers still queued is not free, even when it is inactive.
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        if (!v->oggVoice) {
            ALint st = SourceState(v);
            // Plain voices send no signal when they end, so AL is asked here and the finished
            // voice is cleaned up on the spot.
            if (st == AL_STOPPED || st == AL_INITIAL) {
                Audio_FreeVoice(v);
                return v;
            }
            continue;
        }
        // An Ogg voice that was stopped but not yet reported as finished may go to another Ogg
        // sound. Audio_FreeVoice has not run for it, so its emitter link is removed by hand.
        if (v->stopped && newIsOgg && v->stopCountdown == 0) {
            if (v->emitter) v->emitter->RemoveVoice(v);
            return v;
        }
    }
    if (n < g_Audio.maxVoices && n < (int)g_Audio.sources.size()) {
        AudioVoice* v = new AudioVoice();
        // The new voice's index is also its source number, which holds because voices are only
        // added at the end.
        v->source = n;
        v->listenerMask = g_Audio.defaultListenerMask;
        g_Audio.voices.push_back(v);
        return v;
    }
    AudioVoice* best = nullptr;
    float limit = priority;
    for (AudioVoice* v : g_Audio.voices)
        if (limit > v->priority && (!v->oggVoice || newIsOgg)) {
            limit = v->priority;
            best = v;
        }
    if (best) Audio_StopVoice(best, true);
    return best;
}

namespace {
void PrepareVoice(AudioVoice* v, int sound, int loop, double priority) {
    // Each play gets a new id, so an id kept from an earlier play cannot reach the voice after it
    // has been reused.
    v->voiceId = g_Audio.nextVoiceId++;
    v->soundId = sound;
    v->looping = loop > 0;
    v->priority = (float)priority;
    v->gain = 1.0f;
    v->fadeStepsLeft = 0;
}

// Checks that a sound exists and that its group is loaded. The result is written only when null is
// returned: 0 for an unknown sound, the caller's own value for a group that is not loaded.
CSoundAsset* SoundForPlay(int sound, int notLoadedResult, int* result) {
    CSoundAsset* s = Audio_GetSound(sound);
    if (!s) {
        Sound_Print("Error: no sound exists for soundid %d\n", sound);
        *result = 0;
        return nullptr;
    }
    if (!AudioGroupSet_IsLoaded(s->audioGroup)) {
        Sound_Print("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->audioGroup);
        *result = notLoadedResult;
        return nullptr;
    }
    return s;
}
} // namespace

int Audio_PlaySoundAt(int sound, double x, double y, double z, double ref, double max, double factor, int loop,
                      double priority) {
    if (g_Audio.disabled || !g_Audio.engineOn) return -1;
    int result;
    CSoundAsset* s = SoundForPlay(sound, 0, &result);
    if (!s) return result;
    AudioVoice* v = Audio_AllocVoice(sound, (float)priority);
    if (!v) return -1;
    PrepareVoice(v, sound, loop, priority);
    if (Pending()) Sound_Print("Error prior to playing sample\n");
    ALuint src = SourceOf(v);
    // Positions are in world space here, so distance and direction follow the listener.
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    alSourcef(src, AL_GAIN, s->gain);
    alSourcef(src, AL_PITCH, s->pitch);
    if (Pending()) Sound_Print("Error setting sample buffer\n");
    alSourcef(src, AL_MAX_DISTANCE, (float)max);
    if (Pending()) Sound_Print("Error playing sample\n");
    alSourcef(src, AL_REFERENCE_DISTANCE, (float)ref);
    alSourcef(src, AL_ROLLOFF_FACTOR, (float)factor);
    alSource3f(src, AL_POSITION, (float)x, (float)y, (float)z);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    if (Pending()) Sound_Print("Error updating sample position\n");
    Audio_StartVoice(s, v);
    return v->voiceId;
}

int Audio_PlaySound(int sound, double priority, int loop) {
    if (g_Audio.disabled || !g_Audio.engineOn) return -1;
    int result;
    CSoundAsset* s = SoundForPlay(sound, -1, &result);
    if (!s) return result;
    AudioVoice* v = Audio_AllocVoice(sound, (float)priority);
    if (!v) return -1;
    // A queue has one voice, and a queue that is already sounding is not started a second time.
    if (Audio_IsQueueId(sound) && SourceState(v) == AL_PLAYING) return -1;
    ALenum e;
    if (Pending(&e)) Sound_Print("Error before playing sample %d\n", e);
    PrepareVoice(v, sound, loop, priority);
    // A reused voice may still carry the mask of its last play.
    v->listenerMask = g_Audio.defaultListenerMask;
    ALuint src = SourceOf(v);
    alSourcef(src, AL_MAX_DISTANCE, kNonPositionalMaxDistance);
    alSourcef(src, AL_GAIN, s->gain);
    alSourcef(src, AL_PITCH, s->pitch);
    // Relative to the listener at position zero, so the sound stays with the listener wherever it
    // moves.
    alSourcei(src, AL_SOURCE_RELATIVE, 1);
    alSource3f(src, AL_POSITION, 0, 0, 0);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    Audio_StartVoice(s, v);
    if (Pending(&e)) Sound_Print("Error playing simple sound %d\n", e);
    return v->voiceId;
}

// Plays a sound with the position, velocity and falloff of an emitter. Gain and pitch are the
// products of the emitter's and the sound's own values.
int Audio_PlaySoundOn(int emitter, int sound, int loop, double priority) {
    if (g_Audio.disabled || !g_Audio.engineOn) return -1;
    ALenum e;
    if (Pending(&e)) Sound_Print("Error prior to playing sample 2 %d\n", e);
    if (emitter < 0 || emitter >= (int)g_Audio.emitters.size()) return -1;
    AudioEmitter* em = g_Audio.emitters[emitter];
    if (!em || !em->active) {
        Sound_Print("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitter);
        return -1;
    }
    int result;
    CSoundAsset* s = SoundForPlay(sound, 0, &result);
    if (!s) return result;
    AudioVoice* v = Audio_AllocVoice(sound, (float)priority);
    if (!v) return -1;
    PrepareVoice(v, sound, loop, priority);
    // Links the voice to the emitter, which later gain and pitch changes read through the voice.
    // Audio_FreeVoice removes the link.
    em->AddVoice(v);
    if (Pending(&e)) Sound_Print("Error prior to playing sample %d\n", e);
    ALuint src = SourceOf(v);
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    alSourcef(src, AL_MAX_DISTANCE, em->falloffMax);
    alSourcef(src, AL_GAIN, s->gain * em->gain);
    alSourcef(src, AL_PITCH, em->pitch * s->pitch);
    alSourcef(src, AL_REFERENCE_DISTANCE, em->falloffRef);
    alSourcef(src, AL_ROLLOFF_FACTOR, em->falloffFactor);
    alSource3f(src, AL_POSITION, em->x, em->y, em->z);
    alSource3f(src, AL_VELOCITY, em->vx, em->vy, em->vz);
    Audio_StartVoice(s, v);
    if (Pending(&e)) Sound_Print("Error playing sample %d\n", e);
    return v->voiceId;
}

// Starts a voice in one of three ways: a queue plays what its source already holds, an Ogg sound
// goes to the Ogg player, and any other sound needs an AL buffer. The voice is marked active only
// if something started, so after a failure an idle voice remains available.
bool Audio_StartVoice(CSoundAsset* s, AudioVoice* v) {
    if (g_Audio.disabled || !s || !v) return false;
    ALuint src = SourceOf(v);
    bool started = false;
    if (s->isPlayQueue) {
        alSourcePlay(src);
        started = true;
    } else if (s->IsOgg()) {
        ResolvePath(s);
        started = g_OggAudio.PlaySound(v->source, s, v->looping, s->startPosition, v->listenerMask, -1) != -1;
    } else if (s->alBuffer > 0) {
        alSourcei(src, AL_BUFFER, s->alBuffer);
        alBufferName((ALuint)s->alBuffer, s->fileName ? s->fileName : "");
        if (Pending()) Sound_Print("Error setting sample buffer\n");
        alSourcei(src, AL_LOOPING, v->looping ? 1 : 0);
        if (s->startPosition > 0.0f) {
            // The start position is set through Audio_SetTrackPos on the sound's id and applies to
            // each new play.
            alSourcef(src, AL_SEC_OFFSET, s->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        // The mask is a global setting of the AL layer, so it is set for this one play and put
        // back to 1 afterwards.
        alPlayListenerMask(v->listenerMask);
        alSourcePlay(src);
        alPlayListenerMask(1);
        started = true;
    }
    if (started) {
        v->stopped = false;
        v->oggVoice = s->IsOgg();
        v->active = true;
    }
    return started;
}

// Stops in two stages unless told to act at once. A delayed stop mutes the voice and starts a
// countdown that Audio_Tick completes. Inactive voices are ignored, except those of queues, which
// may still hold buffers.
void Audio_StopVoice(AudioVoice* v, bool immediate) {
    if (g_Audio.disabled || !v || (!v->active && !Audio_IsQueueId(v->soundId))) return;
    if (!immediate) {
        // A repeated request must not restart the countdown.
        if (v->stopCountdown == 0) {
            v->stopCountdown = 1;
            v->gain = 0.0f;
            // Puts the voice below ordinary priorities, so it is the first to be taken when a new
            // sound needs one.
            v->priority = -1e9f;
            if (ALuint src = SourceOf(v)) alSourcef(src, AL_GAIN, 0.0f);
        }
        return;
    }
    v->stopped = true;
    CSoundAsset* s = Audio_GetSound(v->soundId);
    if (s && s->IsOgg()) {
        // The voice stays active until the Ogg player reports the channel as finished through
        // FinishVoice.
        g_OggAudio.StopChannel(v->source);
        return;
    }
    // The source has to stop before Audio_FreeVoice detaches its buffer, because AL rejects that
    // change on a playing source.
    alSourceStop(SourceOf(v));
    ALenum e;
    if (Pending(&e)) Sound_Print("Error stopping sound %d error code %d\n", v->soundId, e);
    Audio_FreeVoice(v);
}

// Returns a voice to the idle state and unlinks it from its emitter. The object stays in the table
// for reuse, and its sound id is kept.
void Audio_FreeVoice(AudioVoice* v) {
    if (!v) return;
    v->active = false;
    v->stopCountdown = 0;
    v->stopped = false;
    if (v->emitter) v->emitter->RemoveVoice(v);
    // Done before the buffer is detached, while the source still has its queue.
    Audio_ProcessQueue(v, v->soundId, true);
    if (ALuint src = SourceOf(v)) alSourcei(src, AL_BUFFER, 0);
}

void Audio_StopSound(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    // The lookup may give null, which Audio_StopVoice accepts.
    if (id >= kAudioFirstVoiceId) return Audio_StopVoice(Audio_FindVoice(id), false);
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id && !v->stopped) Audio_StopVoice(v, false);
}

void Audio_StopAll(bool immediate) {
    for (AudioVoice* v : g_Audio.voices) Audio_StopVoice(v, immediate);
}

namespace {
void Audio_PauseVoice(AudioVoice* v) {
    if (g_Audio.disabled || !v || !v->active) return;
    CSoundAsset* s = Audio_GetSound(v->soundId);
    if (!s) return;
    if (s->IsOgg()) return g_OggAudio.PauseChannel(v->source);
    // Pausing is limited to playing sources, so a finished one keeps its state.
    if (SourceState(v) == AL_PLAYING) {
        alSourcePause(SourceOf(v));
        ALenum e;
        if (Pending(&e)) Sound_Print("Error pausing sound %d error code %d\n", v->soundId, e);
    }
}

void Audio_ResumeVoice(AudioVoice* v) {
    if (g_Audio.disabled || !v || !v->active) return;
    CSoundAsset* s = Audio_GetSound(v->soundId);
    if (!s) return;
    if (s->IsOgg()) return g_OggAudio.ResumeChannel(v->source);
    // Only paused sources are resumed, since alSourcePlay on a stopped one would start it again
    // from the beginning.
    if (SourceState(v) == AL_PAUSED) {
        alPlayListenerMask(v->listenerMask);
        alSourcePlay(SourceOf(v));
        alPlayListenerMask(1);
        ALenum e;
        if (Pending(&e)) Sound_Print("Error resuming sound %d error code %d\n", v->soundId, e);
    }
}

// Runs f on the one voice a voice id names, or on each voice playing a sound. For an unknown voice
// id f receives null and has to cope with it.
template <class F> void ForVoicesOf(int id, F f) {
    if (id >= kAudioFirstVoiceId) return f(Audio_FindVoice(id));
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id) f(v);
}
} // namespace

void Audio_Pause(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    ForVoicesOf(id, Audio_PauseVoice);
}
void Audio_Resume(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    ForVoicesOf(id, Audio_ResumeVoice);
}
void Audio_PauseAll() {
    for (AudioVoice* v : g_Audio.voices)
        if (v->active) Audio_PauseVoice(v);
}
void Audio_ResumeAll() {
    for (AudioVoice* v : g_Audio.voices)
        if (v->active) Audio_ResumeVoice(v);
}

// A paused voice counts as playing. An Ogg voice counts for as long as it is active, without
// asking AL.
bool Audio_VoiceIsPlaying(AudioVoice* v) {
    if (!v || !v->active) return false;
    if (v->oggVoice) return true;
    ALint s = SourceState(v);
    return s == AL_PLAYING || s == AL_PAUSED;
}

bool Audio_VoiceIsPaused(AudioVoice* v) { return v && v->active && SourceState(v) == AL_PAUSED; }

bool Audio_IsPlaying(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return false;
    if (id >= kAudioFirstVoiceId) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id && Audio_VoiceIsPlaying(v)) return true;
    return false;
}

bool Audio_IsPaused(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return false;
    if (id >= kAudioFirstVoiceId) return Audio_VoiceIsPaused(Audio_FindVoice(id));
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id && Audio_VoiceIsPaused(v)) return true;
    return false;
}

namespace {
void Audio_SetVoiceGain(AudioVoice* v, float gain, int timeMs) {
    if (g_Audio.disabled || !v) return;
    // The negated test turns NaN into 0 along with negative gains.
    if (!(gain >= 0.0f)) gain = 0.0f;
    if (timeMs == 0) {
        // A running fade is cancelled even when the gain already equals the requested value.
        if (gain != v->gain || v->fadeStepsLeft > 0) {
            v->gain = gain;
            v->fadeStepsLeft = 0;
            Audio_ApplyVoiceGain(v);
        }
        return;
    }
    // 1000 ms at 33 ms per step makes 30 steps, so a fade from 1 to 0 moves by -1/30 each. Times
    // shorter than a step still take one step.
    int steps = timeMs / StepMilliseconds();
    if (steps < 1) steps = 1;
    v->fadeStep = (gain - v->gain) / steps;
    v->fadeStepsLeft = steps;
    v->fadeTarget = gain;
}
} // namespace

// Sets or fades the gain of a voice or of a sound. A sound's gain is a factor in the gain of each
// voice playing it, so an immediate change is applied to those voices at once.
void Audio_SetGain(int id, float gain, int timeMs) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    if (!(gain >= 0.0f)) gain = 0.0f;
    if (id >= kAudioFirstVoiceId) return Audio_SetVoiceGain(Audio_FindVoice(id), gain, timeMs);
    CSoundAsset* s = Audio_GetSound(id);
    if (!s) return;
    if (timeMs == 0) {
        if (gain != s->gain || s->fadeStepsLeft > 0) {
            s->gain = gain;
            s->fadeStepsLeft = 0;
            Audio_ApplySoundGain(id);
        }
        return;
    }
    int steps = timeMs / StepMilliseconds();
    if (steps < 1) steps = 1;
    s->fadeStep = (gain - s->gain) / steps;
    s->fadeStepsLeft = steps;
    s->fadeTarget = gain;
}

// A property of the voice an id names, or of the sound asset; `none` when the engine is off or neither exists.
static float VoiceOrSoundValue(int id, float AudioVoice::*ofVoice, float CSoundAsset::*ofSound, float none) {
    if (!g_Audio.engineOn) return none;
    if (id >= kAudioFirstVoiceId) {
        AudioVoice* v = Audio_FindVoice(id);
        return v ? v->*ofVoice : none;
    }
    CSoundAsset* s = Audio_GetSound(id);
    return s ? s->*ofSound : none;
}

float Audio_GetGain(int id) { return VoiceOrSoundValue(id, &AudioVoice::gain, &CSoundAsset::gain, 0.0f); }

void Audio_SetPitch(int id, float pitch) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    // Also catches NaN. Pitch stays between 0.0039, roughly 1/256, and 256.
    if (!(pitch >= 0.0039f)) pitch = 0.0039f;
    if (pitch > 256.0f) pitch = 256.0f;
    if (id >= kAudioFirstVoiceId) {
        AudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        // A voice's pitch goes to its source as given, without the sound's or the emitter's
        // factor.
        v->pitch = pitch;
        if (ALuint src = SourceOf(v)) alSourcef(src, AL_PITCH, pitch);
        return;
    }
    // Kept for later plays; the loop below passes the change on to voices already playing,
    // including the factor of their emitter.
    if (CSoundAsset* s = Audio_GetSound(id)) s->pitch = pitch;
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id && v->active && v->stopCountdown == 0 && SourceOf(v))
            alSourcef(SourceOf(v), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
}

float Audio_GetPitch(int id) { return VoiceOrSoundValue(id, &AudioVoice::pitch, &CSoundAsset::pitch, 1.0f); }

void Audio_SetTrackPos(int id, float seconds) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (id >= kAudioFirstVoiceId) {
        AudioVoice* v = Audio_FindVoice(id);
        if (!v) return;
        CSoundAsset* s = Audio_GetSound(v->soundId);
        if (s && s->IsOgg()) return g_OggAudio.SetChannelPosition(v->source, seconds);
        if (Audio_VoiceIsPlaying(v)) {
            alSourcef(SourceOf(v), AL_SEC_OFFSET, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    if (Audio_IsQueueId(id)) {
        Sound_Print("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    CSoundAsset* s = id >= 0 ? Audio_GetSound(id) : nullptr;
    // Sets where later plays begin and leaves playing voices alone. A position at or past the end
    // of the sound is ignored.
    if (s && seconds < Audio_GetSoundLength(id)) s->startPosition = seconds;
}

float Audio_GetTrackPos(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn) return 0.0f;
    AudioVoice* v = nullptr;
    if (id >= kAudioFirstVoiceId) v = Audio_FindVoice(id);
    else if (Audio_IsQueueId(id)) v = Audio_FindQueueVoice(id);
    else {
        CSoundAsset* s = id >= 0 ? Audio_GetSound(id) : nullptr;
        // A sound's id gives the start position for its next play, not the progress of a voice.
        return s ? s->startPosition : 0.0f;
    }
    CSoundAsset* s = v ? Audio_GetSound(v->soundId) : nullptr;
    if (!v || !s) return 0.0f;
    if (!s->IsOgg()) {
        float sec = 0;
        alGetSourcef(SourceOf(v), AL_SEC_OFFSET, &sec);
        return sec;
    }
    if (v->stopped) return 0.0f;
    if (s->sampleRate <= 0) g_OggAudio.LoadSoundInfo(s);
    ALint samples = 0;
    alGetSourcei(SourceOf(v), AL_SAMPLE_OFFSET, &samples);
    Audio_CheckError("Audio_GetTrackPos");
    SOggChannel* c = g_OggAudio.FindChannel(v->source, -1);
    if (!c || s->sampleRate <= 0) return 0.0f;
    // In stereo one buffer holds 16384 / 4 = 4096 frames. With 10 buffers processed, offset 1000,
    // 44100 Hz and a start at 2 seconds, the position is 41960 / 44100 + 2, about 2.95 seconds.
    int perBuffer = 16384 / ((s->channels > 0 ? s->channels : 1) * 2);
    double pos = ((double)perBuffer * c->processedBuffers + samples) / s->sampleRate + c->startSeconds;
    double len = s->lengthSeconds;
    // With a length of 3 seconds, 7.5 becomes 1.5 for a looping voice and 3 for any other.
    if (len > 0 && pos > len) pos = v->looping ? std::fmod(pos, len) : len;
    return (float)pos;
}

uint32_t Audio_GetVoiceListenerMask(int id) {
    if (g_Audio.disabled || !g_Audio.engineOn || id < kAudioFirstVoiceId) return 1;
    AudioVoice* v = Audio_FindVoice(id);
    return v ? v->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int id, uint32_t mask) {
    if (g_Audio.disabled || !g_Audio.engineOn || id < kAudioFirstVoiceId) return;
    AudioVoice* v = Audio_FindVoice(id);
    if (!v) return;
    v->listenerMask = mask;
    // Changes the source at once, while the field keeps the mask for a later resume.
    alSourceListenerMask(SourceOf(v), mask);
}

// ---- sync groups ----

int Audio_PlayInSyncGroup(int group, int sound) {
    // Adds an Ogg sound to a sync group. No voice is allocated: the channel is given as -1 and the
    // result comes straight from the Ogg player.
    if (g_Audio.disabled || !g_Audio.engineOn) return -1;
    CSoundAsset* s = Audio_GetSound(sound);
    if (!s) {
        Sound_Print("Error: no sound exists for soundid %d\n", sound);
        return -1;
    }
    if (!s->IsOgg()) {
        Sound_Print("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroupSet_IsLoaded(s->audioGroup)) {
        Sound_Print("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->audioGroup);
        return -1;
    }
    ResolvePath(s);
    return g_OggAudio.PlaySound(-1, s, false, 0.0f, 1, group);
}

int Audio_CreateSyncGroup(bool loop) {
    if (g_Audio.disabled || !g_Audio.engineOn) return -1;
    int g = g_OggAudio.CreateSyncGroup(loop);
    Audio_CheckError("Audio_CreateSyncGroup");
    return g;
}
void Audio_DestroySyncGroup(int g) { g_OggAudio.DestroySyncGroup(g); }
void Audio_StartSyncGroup(int g) { g_OggAudio.StartSyncGroup(g); }
void Audio_StopSyncGroup(int g) { g_OggAudio.StopSyncGroup(g); }
void Audio_PauseSyncGroup(int g) { g_OggAudio.PauseSyncGroup(g); }
void Audio_ResumeSyncGroup(int g) { g_OggAudio.ResumeSyncGroup(g); }
double Audio_SyncGroupGetTrackPos(int g) { return g_OggAudio.SyncGroupGetTrackPos(g); }
bool Audio_SyncGroupIsPlaying(int g) {
    if (g_Audio.disabled || !g_Audio.engineOn) return false;
    return g_OggAudio.SyncGroupIsPlaying(g);
}
void Audio_SyncGroupDebug(int g) {
    // The flags are overwritten as a whole, so this and Audio_SetDebug replace each other's
    // setting.
    if (g_hooks.debugFlags) *g_hooks.debugFlags = g == -1 ? 0 : 0x20;
    g_OggAudio.SetSyncGroupDebug(g);
}
void Audio_SetDebug(bool on) {
    if (g_hooks.debugFlags) *g_hooks.debugFlags = on ? 0x10 : 0;
}

// ---- the step ----

void Audio_Tick() {
    if (!g_Audio.engineOn) return;
    int64_t now = Timer_GetMicroseconds();
    // Gives the mixer a starting reference before its first block, as it delays mid-block starts
    // only when a last mix time is set.
    if (g_ALuLastMixTime.load() == 0) g_ALuLastMixTime.store(now);
    QNOpenAL_SetTickTime(now);
    AudioGroupSet_Tick();
    if (g_Audio.listener) g_Audio.listener->Apply();
    Audio_CheckError("Audio_Tick Start");
    OggVoiceHooks hooks;
    // Filled in afresh each step, because the voice table may have grown.
    hooks.voiceCount = (int)g_Audio.voices.size();
    hooks.isOggVoice = IsOggVoice;
    hooks.finishVoice = FinishVoice;
    g_OggAudio.Update(hooks);
    for (int i = (int)g_Audio.streams.size() - 1; i >= 0; i--) {
        CSoundAsset* s = g_Audio.streams[i];
        // A destroyed stream is freed once the Ogg player no longer uses it. Its slot is set to
        // null and not removed, so the ids of other streams stay valid.
        if (s && s->destroyed && !g_OggAudio.SoundInUse(s)) {
            s->Release();
            delete s;
            g_Audio.streams[i] = nullptr;
        }
    }
    // Sound fades move before the voice loop, so the gains set there already include this step's
    // change.
    for (auto* table : {&g_Audio.assets, &g_Audio.bufferSounds, &g_Audio.queues})
        for (CSoundAsset* s : *table)
            if (s && s->fadeStepsLeft > 0) FadeStep(s->gain, s->fadeStep, s->fadeStepsLeft, s->fadeTarget);
    for (AudioVoice* v : g_Audio.voices) {
        if (!v->active) continue;
        if (v->stopCountdown > 0) {
            // The stop request left the count at 1. The first step makes it 2, the second makes it
            // 3 and stops the voice, so it stays muted for a while before the cut.
            v->stopCountdown++;
            if (v->stopCountdown == 3) Audio_StopVoice(v, true);
            // An Ogg voice can still be active after its stop. Clearing the count one step later
            // lets Audio_AllocVoice hand it to another Ogg sound.
            if (v->stopCountdown > 3) v->stopCountdown = 0;
            // Skips the gain update below, which would otherwise overwrite the mute.
            continue;
        }
        if (v->fadeStepsLeft > 0) FadeStep(v->gain, v->fadeStep, v->fadeStepsLeft, v->fadeTarget);
        if (ALuint src = SourceOf(v)) {
            float emitterGain = v->emitter ? v->emitter->gain : 1.0f;
            // Written again each step, so a change to the voice, sound or emitter gain reaches the
            // source by the next step at the latest.
            alSourcef(src, AL_GAIN, v->gain * Audio_GetAssetGain(Audio_GetSound(v->soundId)) * emitterGain);
        }
    }
    Audio_UpdateEmitters();
    Audio_TickRecorders();
    Audio_TickQueues();
    ALenum e;
    if (Pending(&e)) Sound_Print("OpenAL error: %d (%s)\n", e, "Audio_Tick End");
}
