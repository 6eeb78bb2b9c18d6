// Sounds made at run time: buffer sounds from a data buffer's bytes, play queues fed with one buffer sound after
// another, streams of Ogg files on disk, and recording from a capture device into buffers.
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Ogg.h"
#include "Support/Support_Data_Structures.h"
#include <AL/alc.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A voice's `source` is an index into g_Audio.sources, not an OpenAL name. A null voice or an
// index outside the table gives 0, which Audio_ProcessQueue tests for before it touches the
// source.
ALuint SourceOf(const AudioVoice* v) {
    return v && v->source >= 0 && v->source < (int)g_Audio.sources.size() ? g_Audio.sources[v->source] : 0;
}
// alGetError also clears the recorded error, so each call covers only what happened since the one
// before it.
bool Pending() { return alGetError() != AL_NO_ERROR; }

// Each kind's ids span 100000 numbers (buffer sounds from 100000, queues from 200000, streams from 300000, voices
// from 400000): a slot beyond them would give an id every operation reads as the next kind's.
constexpr int kSlotsPerKind = kAudioQueueBase - kAudioBufferSoundBase;

// The first empty slot of a table, else the table grows by `growth` and the first new slot is taken; -1 when every
// slot an id can name is taken.
int TakeSlot(std::vector<CSoundAsset*>& table, int growth) {
    // Freed entries are null and are found first, so ids get reused. The slot stays null until the
    // caller stores its asset, and a second call before that would return the same slot.
    for (size_t i = 0; i < table.size(); i++)
        if (!table[i]) return (int)i;
    int slot = (int)table.size();
    if (slot >= kSlotsPerKind) return -1;
    // The growth is cut off at the kind's limit: with 99990 entries and a growth of 16 the table
    // ends at 100000, not 100006. The new entries are null, and `slot` is the first of them.
    table.resize(std::min<size_t>(table.size() + growth, kSlotsPerKind), nullptr);
    return slot;
}

// Gives null for an id of another kind, a slot past the table's end or a queue already freed. The
// subtraction is done in 64 bits so that a very negative id cannot wrap round.
CSoundAsset* QueueAt(int id) {
    int64_t slot = (int64_t)id - kAudioQueueBase;
    return Audio_IsQueueId(id) && slot < (int)g_Audio.queues.size() ? g_Audio.queues[slot] : nullptr;
}

// Takes back one processed buffer of a queue voice's source and posts its event.
void ReturnQueuedBuffer(AudioVoice* voice, int queueId, bool shutdown) {
    ALuint b = 0;
    // The unqueue has to come before the sound is freed, because OpenAL refuses to delete a buffer
    // that is still on a source's queue. If the call fails, b stays 0 and the search below matches
    // nothing.
    alSourceUnqueueBuffers(SourceOf(voice), 1, &b);
    int bufferId = -1;
    for (size_t i = 0; i < g_Audio.bufferSounds.size(); i++) {
        CSoundAsset* s = g_Audio.bufferSounds[i];
        if (s && b != 0 && s->alBuffer == (int32_t)b) {
            // Read before the free, which deletes s. When no sound matches, the event carries a
            // buffer_id of -1.
            bufferId = s->sourceBufferIndex;
            Audio_FreeBufferSound(kAudioBufferSoundBase + (int)i);
            break;
        }
    }
    // The voice must still carry a queue's id for an event to go out, so Audio_FreePlayQueue
    // resets soundId only after its buffers are back.
    if (Audio_IsQueueId(voice->soundId)) {
        int map = DsMap_CreateFromPairs(3, "queue_id", (double)queueId, nullptr, "buffer_id", (double)bufferId, nullptr,
                                        "queue_shutdown", shutdown ? 1.0 : 0.0, nullptr);
        Async_PostEvent(map, eAsyncEvent_AudioQueue);
    }
}
} // namespace

// Checks the request, then loads the chosen bytes into a new OpenAL buffer and returns an id
// counted from kAudioBufferSoundBase, or -1 with a message. Format 1 is 8-bit and 4 is 16-bit. A
// length of 0 means everything from the offset to the buffer's end.
int Audio_CreateBufferSound(int buffer, int format, int rate, int offset, int length, int channels) {
    if (format != 1 && format != 4) {
        Audio_ShowError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* b = BufferTable_Get(buffer);
    if (!b) {
        Sound_Print("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->m_Size == 0) {
        Sound_Print("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // A rate out of range is pulled to the nearest limit rather than refused: 500 becomes 1000 and
    // 96000 becomes 48000.
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (channels < 0 || channels > 2) {
        Audio_ShowError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is made in 64 bits, so a large offset and length cannot wrap to a small number and
    // pass. An offset equal to the size passes with length 0 and is turned away by the later
    // length check.
    if (length < 0 || (int64_t)offset + length > b->m_Size) {
        Sound_Print("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                    offset, length);
        return -1;
    }
    if (length == 0) length = b->m_Size - offset;
    int bytes = format == 4 ? 2 : 1;
    // Only the value 1 means two channels; 0 and 2 both hold mono data.
    int chans = channels == 1 ? 2 : 1;
    // A 16-bit stereo frame takes 4 bytes, so a length of 4099 is cut to 4096. A length shorter
    // than one frame becomes 0 and is refused below.
    length -= length % (bytes * chans); // whole frames only
    if (length <= 0) {
        Sound_Print("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                    offset, length);
        return -1;
    }
    int slot = TakeSlot(g_Audio.bufferSounds, 16);
    if (slot < 0) {
        Sound_Print("audio_create_buffer_sound: too many buffer sounds, %d exist\n", kSlotsPerKind);
        return -1;
    }
    CSoundAsset* s = new CSoundAsset();
    g_Audio.bufferSounds[slot] = s;
    ALuint al = 0;
    alGenBuffers(1, &al);
    Audio_CheckError("Audio_CreateBufferSound(1)");
    // In OpenAL's numbering each 16-bit format directly follows its 8-bit one, so adding 1 turns
    // MONO8 into MONO16 and STEREO8 into STEREO16.
    ALenum alFormat = (channels == 1 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8) + (format == 4 ? 1 : 0);
    alBufferData(al, alFormat, b->m_pData + offset, length, rate);
    Audio_CheckError("Audio_CreateBufferSound(2)");
    s->alBuffer = (int32_t)al;
    s->channels = chans;
    // Bytes to frames to seconds: 176400 bytes of 16-bit stereo are 44100 frames, which last 1
    // second at 44100.
    s->lengthSeconds = (float)length / (float)(chans * bytes) / (float)rate;
    s->sampleRate = rate;
    // Keeps the data buffer's id, so that ReturnQueuedBuffer can report it and
    // Audio_FreeBufferSound can find the buffer again.
    s->sourceBufferIndex = buffer;
    // Counts this sound as a user of the data buffer; Audio_FreeBufferSound takes the count back.
    b->m_InUse++;
    return kAudioBufferSoundBase + slot;
}

// Returns 1 when a sound was freed and 0 when the id names none, so a repeated call does nothing
// while the slot is empty.
int Audio_FreeBufferSound(int id) {
    int64_t slot = (int64_t)id - kAudioBufferSoundBase;
    if (slot < 0 || slot >= (int)g_Audio.bufferSounds.size() || !g_Audio.bufferSounds[slot]) return 0;
    // Voices playing the sound are stopped before it is released, since they would otherwise refer
    // to a deleted asset.
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id) Audio_StopVoice(v, true);
    CSoundAsset* s = g_Audio.bufferSounds[slot];
    // The data buffer is looked up by id again because it may be gone by now, and the count is
    // kept from falling below zero.
    if (IBuffer* b = BufferTable_Get(s->sourceBufferIndex))
        if (b->m_InUse > 0) b->m_InUse--;
    s->Release();
    delete s;
    g_Audio.bufferSounds[slot] = nullptr;
    return 1;
}

// Sets up an empty queue. It has no OpenAL buffer of its own; the format, rate and channel layout
// stored here are applied to each buffer that Audio_QueueSound adds, so all parts of a queue
// match. Returns the queue's id or -1.
int Audio_CreatePlayQueue(int format, int rate, int channels) {
    if (channels < 0 || channels > 2) {
        Audio_ShowError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (format != 1 && format != 4) {
        Audio_ShowError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    int slot = TakeSlot(g_Audio.queues, 1);
    if (slot < 0) {
        Sound_Print("audio_create_play_queue: too many play queues, %d exist\n", kSlotsPerKind);
        return -1;
    }
    CSoundAsset* q = new CSoundAsset();
    // -1 marks the lack of an own buffer, and cannot equal the name of a buffer sound's OpenAL
    // buffer in normal use.
    q->alBuffer = -1;
    q->channels = 1;
    q->lengthSeconds = 0;
    q->sampleRate = rate > 48000 ? 48000 : rate;
    q->queueFormat = format;
    q->queueChannels = channels;
    q->isPlayQueue = true;
    g_Audio.queues[slot] = q;
    int id = kAudioQueueBase + slot;
    Sound_Print("create queue %d\n", id);
    return id;
}

// Wraps the given bytes in a buffer sound and appends it to the source of the queue's voice,
// taking a voice first if the queue holds none. Returns the voice id, which stays the same as long
// as the queue keeps that voice, or -1 on failure.
int Audio_QueueSound(int queueId, int buffer, int offset, int length) {
    if (g_Audio.disabled || !g_Audio.engineOn) return -1;
    CSoundAsset* q = QueueAt(queueId);
    if (!q) {
        Sound_Print("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    // Passes the queue's own format, rate and channels. The range checks on offset and length, and
    // the rule that 0 means the rest, are those of Audio_CreateBufferSound.
    int soundId = Audio_CreateBufferSound(buffer, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
    CSoundAsset* bs = soundId >= 0 ? Audio_GetSound(soundId) : nullptr;
    if (!bs) {
        Sound_Print("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    // A queue that played out, or was outranked, gave its voice up to another sound: it takes a voice anew.
    if (q->queueVoice && q->queueVoice->soundId != queueId) q->queueVoice = nullptr;
    if (!q->queueVoice) {
        AudioVoice* v = Audio_AllocVoice(queueId, 10.0f);
        if (!v) {
            // Every voice plays something that outranks a queue: the sound made for it would never be played or
            // freed, and its buffer could never be deleted.
            Audio_FreeBufferSound(soundId);
            Sound_Print("audio_queue_buffer_sound : no voice free for queue %d\n", queueId);
            return -1;
        }
        // Each time a queue takes a voice it gets a fresh voice id, so a voice id kept from an
        // earlier hold does not name the new one.
        v->voiceId = g_Audio.nextVoiceId++;
        v->soundId = queueId;
        v->gain = 1.0f;
        v->fadeStepsLeft = 0;
        v->listenerMask = g_Audio.defaultListenerMask;
        v->looping = false;
        v->priority = 10.0f;
        ALuint src = SourceOf(v);
        alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(src, AL_GAIN, q->gain);
        alSourcef(src, AL_PITCH, q->pitch);
        // Relative to the listener and at position zero, the source stays with the listener
        // wherever the listener moves.
        alSourcei(src, AL_SOURCE_RELATIVE, 1);
        alSource3f(src, AL_POSITION, 0, 0, 0);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
        q->queueVoice = v;
    }
    AudioVoice* v = q->queueVoice;
    if (bs->alBuffer != 0) {
        ALuint b = (ALuint)bs->alBuffer;
        alSourceQueueBuffers(SourceOf(v), 1, &b);
        if (Pending()) Sound_Print("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // Looping must be off: a looping source does not hand its buffers back as processed, and
        // Audio_ProcessQueue relies on that count to free them.
        alSourcei(SourceOf(v), AL_LOOPING, 0);
    }
    if (Pending()) Sound_Print("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return v->voiceId;
}

// Takes back the buffers that the source has finished with, oldest first. The count is read once,
// so a buffer that finishes during the loop waits for the next call. A null voice is allowed,
// which Audio_TickQueues depends on.
void Audio_ProcessQueue(AudioVoice* voice, int queueId, bool shutdown) {
    if (!voice || !SourceOf(voice)) return;
    ALint processed = 0;
    alGetSourcei(SourceOf(voice), AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; i++) ReturnQueuedBuffer(voice, queueId, shutdown);
}

void Audio_TickQueues() {
    for (size_t i = 0; i < g_Audio.queues.size(); i++) {
        if (!g_Audio.queues[i]) continue;
        int id = kAudioQueueBase + (int)i;
        AudioVoice* found = nullptr;
        // Searches by sound id rather than using queueVoice, which may still point at a voice that
        // has passed to another sound. Voices with a running stop countdown are left out. With no
        // match, `found` stays null and nothing is processed.
        for (AudioVoice* v : g_Audio.voices)
            if (v->stopCountdown == 0 && v->soundId == id) {
                found = v;
                break;
            }
        Audio_ProcessQueue(found, id, false);
    }
}

// Returns all buffers still on the queue's source, with queue_shutdown set in their events, then
// stops the voice and deletes the queue. Returns 0 if the id names no queue.
int Audio_FreePlayQueue(int id) {
    CSoundAsset* q = QueueAt(id);
    if (!q) return 0;
    // A voice the queue gave up to another sound is that sound's now: it is left playing.
    if (AudioVoice* v = q->queueVoice; v && v->soundId == id) {
        ALuint src = SourceOf(v);
        // Stopping a source that has not been played leaves its buffers unprocessed. Playing it
        // first makes the stop count, after which every queued buffer is processed and can be
        // taken back.
        alSourcePlay(src);
        alSourceStop(src);
        ALint processed = 0;
        alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; i++) ReturnQueuedBuffer(v, id, true);
        Audio_StopVoice(v, true);
        v->soundId = -1; // the voice no longer belongs to the freed queue
    }
    q->Release();
    delete q;
    g_Audio.queues[id - kAudioQueueBase] = nullptr;
    return 1;
}

// Registers a file for later streaming and returns its id, or -1. Only the path is worked out
// here; the file is not opened, and the length stays 0.
int Audio_CreateStream(const char* file) {
    if (!file) return -1;
    std::string path;
    // The save area is looked at first, so a saved file hides a bundled one of the same name.
    if (LoadSave_SaveFileExists(file)) path = LoadSave_MapSavePath(file);
    else if (LoadSave_BundleFileExists(file)) path = LoadSave_MapBundlePath(file);
    if (path.empty() || path.size() >= 2048) {
        Sound_Print("audio_create_stream : could not file file '%s'\n", file);
        return -1;
    }
    int slot = TakeSlot(g_Audio.streams, 1);
    if (slot < 0) {
        Sound_Print("audio_create_stream : too many streams, %d exist\n", kSlotsPerKind);
        return -1;
    }
    CSoundAsset* s = new CSoundAsset();
    s->alBuffer = 0;
    s->channels = 1;
    s->lengthSeconds = 0;
    // `streamed` is what makes a sync group open the sound from resolvedPath instead of from
    // memory.
    s->streamed = s->compressed = true;
    s->fileName = strdup(path.c_str());
    s->resolvedPath = strdup(path.c_str());
    g_Audio.streams[slot] = s;
    int id = kAudioStreamBase + slot;
    Sound_Print("create stream %d\n", id);
    return id;
}

// Stops the stream's voices and marks the asset, without deleting it. Its slot stays filled, so
// TakeSlot cannot give the id to another stream while the entry is there. Returns 1, or -1 for an
// unknown id.
int Audio_DestroyStream(int id) {
    if (!Audio_IsStreamId(id)) {
        Sound_Print("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    int slot = id - kAudioStreamBase;
    if (slot >= (int)g_Audio.streams.size() || !g_Audio.streams[slot]) return -1;
    for (AudioVoice* v : g_Audio.voices)
        if (v->soundId == id) Audio_StopVoice(v, true);
    g_Audio.streams[slot]->destroyed = true;
    return 1;
}

// ---- recording ----

int Audio_GetRecorderCount() {
    // The list is rebuilt on each call, and the other recorder functions index into it, so a
    // device index holds only until the next call.
    g_Audio.recordingDevices.clear();
    const char* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The names lie one after another, each ended by a zero byte, with an empty name closing the
    // list: "A", "B" and the empty name give a count of 2.
    while (names && *names) {
        g_Audio.recordingDevices.push_back(names);
        names += std::strlen(names) + 1;
    }
    return (int)g_Audio.recordingDevices.size();
}

// Returns a map describing the device, or -1. The values are fixed to what Audio_StartRecording
// asks for: 16-bit samples, 16000 a second, one channel.
int Audio_GetRecorderInfo(int i) {
    int n = (int)g_Audio.recordingDevices.size();
    if (i < 0 || i > n) {
        Sound_Print("audio_get_recorder_info: device %d not available\n", i);
        return -1;
    }
    if (i == n) {
        Sound_Print("audio_get_recorder_info: device %d no longer attached\n", i);
        return -1;
    }
    return DsMap_CreateFromPairs(5, "name", 0.0, g_Audio.recordingDevices[i].c_str(), "index", (double)i, nullptr,
                                 "data_format", 4.0, nullptr, "sample_rate", 16000.0, nullptr, "channels", 0.0,
                                 nullptr);
}

// Takes a device index but returns a recorder index, which is the one that Audio_StopRecording
// expects and that events carry as channel_index. The two can differ.
int Audio_StartRecording(int i) {
    int n = (int)g_Audio.recordingDevices.size();
    if (i < 0 || i > n) {
        Sound_Print("audio_start_recording: device %d out of range\n", i);
        return -1;
    }
    if (i == n) {
        Sound_Print("audio_start_recording: device %d not available\n", i);
        return -1;
    }
    const std::string& name = g_Audio.recordingDevices[i];
    AudioRecorder* r = nullptr;
    // Recorders are matched by device name, because a device's index can change when the list is
    // rebuilt.
    for (AudioRecorder* x : g_Audio.recorders)
        if (x && x->deviceName && name == x->deviceName) {
            r = x;
            break;
        }
    if (!r) {
        size_t slot = 0;
        while (slot < g_Audio.recorders.size() && g_Audio.recorders[slot]) slot++;
        // If opening the device then fails, the new entry is left null and the next attempt uses
        // it.
        if (slot == g_Audio.recorders.size()) g_Audio.recorders.push_back(nullptr);
        // The last argument counts sample frames: 32000 at 16000 a second gives the device room
        // for 2 seconds between ticks.
        ALCdevice* d = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
        Audio_CheckError("alcCaptureOpenDevice");
        if (!d) {
            Sound_Print("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        r = new AudioRecorder();
        r->capture = d;
        r->deviceName = strdup(name.c_str());
        g_Audio.recorders[slot] = r;
    } else if (r->recording) {
        Sound_Print("audio_start_recording: device %d already recording\n", i);
        return -1;
    }
    alcCaptureStart(r->capture);
    Audio_CheckError("alcCaptureStart");
    r->recording = true;
    for (size_t k = 0; k < g_Audio.recorders.size(); k++)
        if (g_Audio.recorders[k] == r) return (int)k;
    Sound_Print("audio_start_recording: error finding recording device\n");
    return -1;
}

// Stops and closes the device and frees its recorder. Samples that no tick has fetched yet go with
// it. Returns 0 on success and -1 if the recorder is not recording.
int Audio_StopRecording(int index) {
    AudioRecorder* r = index >= 0 && index < (int)g_Audio.recorders.size() ? g_Audio.recorders[index] : nullptr;
    if (!r || !r->recording) {
        Sound_Print("audio_stop_recording : recorder %d is not currently recording\n", index);
        return -1;
    }
    alcCaptureStop(r->capture);
    alcCaptureCloseDevice(r->capture);
    std::free(r->deviceName);
    delete r;
    // The entry is emptied, not erased, so the indexes of the other recorders stay valid.
    g_Audio.recorders[index] = nullptr;
    return 0;
}

// Moves captured samples from each running recorder into a new buffer and posts an event with it.
void Audio_TickRecorders() {
    for (size_t i = 0; i < g_Audio.recorders.size(); i++) {
        AudioRecorder* r = g_Audio.recorders[i];
        if (!r || !r->recording) continue;
        ALCint samples = 0;
        alcGetIntegerv(r->capture, ALC_CAPTURE_SAMPLES, 1, &samples);
        // Waits for more than a tenth of a second of sound: at 16000 samples a second, 1600 are
        // left in the device and 1601 are fetched. The cast keeps the division from being done in
        // integers.
        if (samples <= 0 || (double)samples / r->sampleRate <= 0.1) continue;
        // Each mono sample takes 2 bytes, so 2000 samples need 4000. If no buffer can be had, the
        // samples stay in the device for a later tick.
        int id = BufferTable_Create(samples * 2, eBuffer_Fast, 0);
        IBuffer* b = BufferTable_Get(id);
        if (!b) continue;
        // The count here is in samples, while the buffer sizes around it are in bytes.
        alcCaptureSamples(r->capture, b->m_pData, samples);
        b->m_UsedSize = std::min(samples * 2, b->m_Size);
        int map = DsMap_CreateFromPairs(3, "buffer_id", (double)id, nullptr, "channel_index", (double)i, nullptr,
                                        "data_len", (double)samples * 2, nullptr);
        Async_PostEventWithBuffer(map, id, 73);
    }
}
