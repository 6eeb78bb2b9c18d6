// Sync groups: several Ogg sounds started together and mixed in step onto one source. The group's thread decodes
// each sound 16 KB at a time at the group's position (modulo the sound's own length), adds the blocks into one
// 16-bit mix with a per-sound gain ramp, and keeps two AL buffers of the mix queued on the group's source.
#include "Sound/Sound_Ogg.h"
#include "Base/Base_Common.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include <cstdlib>
#include <cstring>

namespace {
// One block holds 4096 frames of 16-bit stereo, about 93 ms at 44100, or 8192 frames of mono.
constexpr int32_t kBlockBytes = 16384;

// A failed query leaves v untouched, so it reads as 0.
ALint SourceInt(ALuint source, ALenum param) {
    ALint v = 0;
    alGetSourcei(source, param, &v);
    return v;
}

// OpenAL releases only processed buffers, so the source has to be stopped first; stopping a played
// source marks its whole queue processed.
void UnqueueAll(ALuint source) {
    ALint queued = SourceInt(source, AL_BUFFERS_QUEUED);
    for (ALint i = 0; i < queued; i++) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

// Adds 16-bit samples into the mix with a linear gain ramp, saturating at -32767 and 32767.
void AddSamples(int16_t* mix, const int16_t* source, int32_t bytes, float g0, float g1) {
    int32_t n = bytes / 2;
    for (int32_t i = 0; i < n; i++) {
        // The ramp stops one step short of g1, which the next block starts from. With g0 0, g1 1
        // and four samples the gains are 0, 0.25, 0.5 and 0.75.
        double g = g0 + ((double)i / n) * (g1 - g0);
        double v = g * source[i] + mix[i];
        int32_t t = Int32Saturated(v); // a gain far past 1 (a script's) is held, not cast past the range
        mix[i] = (int16_t)(t > 32767 ? 32767 : t < -32767 ? -32767 : t);
    }
}
} // namespace

// Prepares the channels, mix memory, source and lock before starting the thread, since Run uses
// all of them from its first pass. Returns false, with everything given back, if the thread does
// not start.
bool OggSyncThread::Create(int index, int capacity) {
    for (int k = 0; k < capacity; k++) channels.push_back(new SOggChannel());
    message[0] = 0;
    messagePending = false;
    finished.store(false);
    quit.store(false);
    threadEnded.store(false);
    groupIndex = index;
    mixMemory = (uint8_t*)std::calloc(1, 2 * kBlockBytes + 127);
    // Rounds up to a multiple of 128, for which the 127 spare bytes leave room: address 1000
    // becomes 1024. mixMemory keeps the original pointer, as that is the one to free.
    uint8_t* aligned = (uint8_t*)(((uintptr_t)mixMemory + 127) & ~(uintptr_t)127);
    mixBuffer[0] = (int16_t*)aligned;
    mixBuffer[1] = (int16_t*)(aligned + kBlockBytes);
    alGenSources(1, &alSource);
    // Silent until Run has queued the first two blocks and started the source.
    alSourcef(alSource, AL_GAIN, 0.0f);
    alGenBuffers(2, alBuffers);
    currentMix = 0;
    for (SOggChannel* c : channels) {
        c->CreateBuffers((ALuint)-1);
        c->channelNumber = -1;
    }
    lock.Create("OggMutex");
    Thread_Init(&thread);
    // Despite the name, true stands for a thread that is alive. It is set before the start because
    // Run stores false as it ends, and a later store here could overwrite that.
    threadEnded.store(true);
    if (Thread_Start(&thread, Run, this)) {
        created = true;
        return true;
    }
    threadEnded.store(false);
    Sound_Print("Error %d creating ogg thread\n", (int)thread.lastError);
    created = true; // freed by Destroy as a whole
    Destroy();
    return false;
}

// Puts a sound in the next slot and returns the slot's number. Once the group is full the sound is
// refused, yet the number still counts on: with a capacity of 4, the fifth call returns 4, which
// is no valid channel.
int OggSyncThread::AddSound(CSoundAsset* sound, bool loopSound, float start, uint32_t mask) {
    int slot = added;
    added++;
    if (added > (int)channels.size()) {
        Sound_Print("Too many sounds added to sync group, not adding this one.\n");
        return slot;
    }
    MutexScope scope(lock);
    SOggChannel* c = channels[slot];
    c->command = loopSound ? 0x03 : 0x01;
    c->startSeconds = start > 0.0f ? start : 0.0f;
    if (start > 0.0f) c->command |= 0x10;
    // The caller writes only pendingSound. Run copies it to `sound` under the same lock, so the
    // pointer the thread decodes from changes only at the start of a pass.
    c->pendingSound = sound;
    c->active = true;
    c->processedBuffers = 0;
    c->listenerMask = mask;
    return slot;
}

// Hands on the messages the thread has posted and tells whether the group has finished, which Run
// sets when a sound cannot be opened.
bool OggSyncThread::Poll() {
    FlushMessages(groupIndex);
    return finished.load();
}

void OggSyncThread::Destroy() {
    if (!created) return;
    if (thread.handle) {
        {
            // The lock is let go before the wait. Run takes it on every pass to read `quit`, so
            // waiting with it held would block both threads for good.
            MutexScope scope(lock);
            quit.store(true);
        }
        Thread_Wait(&thread);
    }
    // Flushed after the thread has ended, when it can post nothing more, and before the channels
    // it worked on are deleted.
    FlushMessages(-1);
    for (SOggChannel* c : channels) delete c;
    channels.clear();
    std::free(mixMemory);
    mixMemory = nullptr;
    // The source goes first: OpenAL will not delete buffers that are still attached to one.
    alDeleteSources(1, &alSource);
    alDeleteBuffers(2, alBuffers);
    lock.Destroy();
    thread.termMutex.Destroy();
    // Makes a second Destroy return at once and lets COggAudio::SyncGroup treat the group as
    // absent.
    created = false;
}

// Counts frames, the unit of mixPosition. The first channel's sound decides the layout for the
// whole mix: 4096 for stereo, 8192 for mono, and stereo is assumed while no info is known.
int64_t OggSyncThread::SamplesPerBlock() const {
    const SOggChannel* first = channels.empty() ? nullptr : channels[0];
    int ch = first && first->info ? first->info->channels : 2;
    return kBlockBytes / (2 * (ch > 0 ? ch : 1));
}

// Opens the first n channels' sounds and mixes their first block into the current mix buffer. One
// sound that cannot be opened fails the whole group.
bool OggSyncThread::OpenChannels(int n) {
    for (int k = 0; k < n; k++) {
        SOggChannel* c = channels[k];
        if (!c->sound) continue;
        // Starting from the sound's present gain means the first block has no ramp.
        c->previousGain = c->sound->gain;
        bool opened = c->sound->streamed ? c->OpenFile(c->sound->resolvedPath, nullptr) : c->OpenMemory(nullptr);
        if (!opened) {
            PostMessage("failed to open stream file!");
            return false;
        }
        c->state = 2;
        c->processedBuffers = 0;
        ogg_int64_t total = ov_pcm_total(&c->decoder, -1);
        // Kept at 1 or more because MixBlock divides by it.
        c->totalSamples = total > 0 ? total : 1;
        c->currentDecode = 0;
        // A sound below the 0.01 gain limit stays open but is not decoded; MixBlock can bring it
        // in later at the group's position. One that yields no data at the start is closed.
        if (c->sound->gain >= 0.01f && DecodeAndMix(c, true) <= 0) {
            c->Clear();
            c->state = 0;
            c->processedBuffers = 0;
            Deactivate(c);
        }
    }
    return true;
}

// Decodes one chunk and adds it to the current mix, ramping from the last block's gain to the
// present one. Returns the bytes added, or 0 at the end of the data or on an error.
int32_t OggSyncThread::DecodeAndMix(SOggChannel* c, bool loopFlag) {
    int32_t bytes = c->DecodeChunk(this, loopFlag);
    if (bytes > 0) {
        AddSamples(mixBuffer[currentMix], (const int16_t*)c->decodeBuffer[c->currentDecode], bytes, c->previousGain,
                   c->sound->gain);
        c->previousGain = c->sound->gain;
    }
    c->currentDecode ^= 1;
    return bytes > 0 ? bytes : 0;
}

void OggSyncThread::MixBlock(int n) {
    for (int k = 0; k < n; k++) {
        SOggChannel* c = channels[k];
        if (!c->sound || !c->decoderOpen) continue;
        // Each sound repeats at its own length: at group position 100000, a sound of 44100 samples
        // is at 11800.
        int64_t target = mixPosition % c->totalSamples;
        bool active;
        {
            MutexScope scope(lock);
            active = c->active;
        }
        // Both gains must be low before a sound is skipped, so one turned down from 1 to 0 still
        // gets a block to fade out in.
        if ((c->previousGain < 0.01f && c->sound->gain < 0.01f) || !active) continue;
        c->processedBuffers++;
        // A skipped sound's decoder stands still while the group moves on, so it is moved to the
        // right place when it is heard again. Blocks decoded in a row already match and need no
        // seek.
        if (ov_pcm_tell(&c->decoder) != target) ov_pcm_seek(&c->decoder, target);
        if (DecodeAndMix(c, loop) <= 0) c->state = 3;
        if (c->state == 3) {
            c->Clear();
            c->state = 0;
            c->processedBuffers = 0;
            Deactivate(c);
        }
    }
}

// Refills each buffer the source has finished with and queues it again. `restart` is for a source
// that ran out of data and stopped by itself: it is played again and counted as a failure.
void OggSyncThread::Refill(bool restart) {
    ALint processed = SourceInt(alSource, AL_BUFFERS_PROCESSED);
    int64_t spb = SamplesPerBlock();
    ALenum format = channels[0]->info && channels[0]->info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    ALsizei rate = channels[0]->info ? (ALsizei)channels[0]->info->rate : 44100;
    for (ALint i = 0; i < processed; i++) {
        ALuint b = 0;
        alSourceUnqueueBuffers(alSource, 1, &b);
        if (b == 0) break;
        // The position after this block is worked out first but stored only after mixing, because
        // MixBlock reads mixPosition as the block's start.
        int64_t queued = mixPosition + spb;
        // Mixing only adds, so the old block must be wiped or it would be heard again under the
        // new one.
        std::memset(mixBuffer[currentMix], 0, kBlockBytes);
        MixBlock(taken);
        alBufferData(b, format, mixBuffer[currentMix], kBlockBytes, rate);
        currentMix ^= 1;
        mixPosition = queued;
        // A separate copy of the position for SyncGroupGetTrackPos, which reads it from another
        // thread without the lock.
        queuedPosition.store(queued);
        alSourceQueueBuffers(alSource, 1, &b);
    }
    if (restart) {
        alSourcePlay(alSource);
        failures++;
    }
}

// The group's thread: each pass takes the pending requests, carries them out, refills the source
// and sleeps for what is left of 16 ms. It leaves the loop once `quit` or `finished` is set.
int32_t OggSyncThread::Run(Thread* t) {
    OggSyncThread* g = (OggSyncThread*)t->data;
    for (;;) {
        int64_t t0 = Timer_GetMicroseconds();
        bool start, stop, pause, resume, leave;
        {
            MutexScope scope(g->lock);
            leave = g->finished.load() || g->quit.load();
            start = g->startRequest;
            stop = g->stopRequest;
            pause = g->pauseRequest;
            resume = g->resumeRequest;
            // Requests are copied and cleared under one lock, so one made during this pass is kept
            // for the next.
            g->startRequest = g->stopRequest = g->pauseRequest = g->resumeRequest = false;
            for (SOggChannel* c : g->channels) {
                c->sound = c->pendingSound;
                c->command = 0;
            }
        }
        if (leave) break;
        // Read once, before any request is handled: the checks further down see the source as it
        // was when the pass began.
        ALint state = SourceInt(g->alSource, AL_SOURCE_STATE);
        bool skipSleep = false;
        if (start) {
            if (state == AL_PLAYING) {
                g->PostMessage("OggSyncThread already playing, ignoring new play request\n");
                skipSleep = true;
            } else {
                std::memset(g->mixBuffer[0], 0, kBlockBytes);
                std::memset(g->mixBuffer[1], 0, kBlockBytes);
                g->mixPosition = 0;
                // One past the last filled slot, so empty slots in between are covered and skipped
                // while opening and mixing.
                int n = 0;
                for (int k = 0; k < (int)g->channels.size(); k++)
                    if (g->channels[k]->pendingSound) n = k + 1;
                g->taken = n;
                g->currentMix = 0;
                if (!g->OpenChannels(n)) {
                    MutexScope scope(g->lock);
                    g->finished.store(true);
                } else if (n > 0) {
                    SOggChannel* first = g->channels[0];
                    ALenum format = first->info && first->info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
                    ALsizei rate = first->info ? (ALsizei)first->info->rate : 44100;
                    // Must follow OpenChannels, as the block size depends on the first sound's
                    // channel count, known once it is open.
                    int64_t spb = g->SamplesPerBlock();
                    alBufferData(g->alBuffers[0], format, g->mixBuffer[0], kBlockBytes, rate);
                    // OpenChannels has filled buffer 0 with the first block. The second is mixed
                    // into buffer 1 from one block further on, and the first refill then returns
                    // to buffer 0.
                    g->currentMix = 1;
                    g->mixPosition += spb;
                    g->queuedPosition.store(g->mixPosition);
                    g->MixBlock(n);
                    alBufferData(g->alBuffers[1], format, g->mixBuffer[1], kBlockBytes, rate);
                    g->mixPosition += spb;
                    alSourceQueueBuffers(g->alSource, 2, g->alBuffers);
                    g->queuedPosition.store(g->mixPosition);
                    alSourcePlay(g->alSource);
                    alSourcef(g->alSource, AL_GAIN, 1.0f);
                    g->currentMix = 0;
                }
            }
        }
        if (!skipSleep) {
            if (stop) {
                alSourceStop(g->alSource);
                UnqueueAll(g->alSource);
                // With no channels taken, the AL_STOPPED branch below does not start the source
                // again on later passes.
                g->taken = 0;
                if (state == AL_PLAYING) g->Refill(false);
            } else if (g->taken > 0 && state == AL_STOPPED) {
                g->Refill(true);
            } else if (state == AL_PLAYING) {
                g->Refill(false);
            }
            if (pause && state == AL_PLAYING) alSourcePause(g->alSource);
            if (resume && state == AL_PAUSED) alSourcePlay(g->alSource);
            // A pass that took 5 ms sleeps for 11; one that took 16 or more does not sleep.
            int64_t elapsed = (Timer_GetMicroseconds() - t0) / 1000;
            if (16 - elapsed > 0) Thread_Sleep((int32_t)(16 - elapsed));
        }
    }
    alSourceStop(g->alSource);
    UnqueueAll(g->alSource);
    {
        MutexScope scope(g->lock);
        // The decoders are closed by the thread that used them, before Destroy deletes the
        // channels.
        for (SOggChannel* c : g->channels) {
            if (c->state != 0) {
                c->Clear();
                c->state = 0;
                c->processedBuffers = 0;
            }
            c->active = false;
        }
    }
    g->threadEnded.store(false);
    return 0;
}

// ---- the player's sync-group table ----

OggSyncThread* COggAudio::SyncGroup(int index) {
    // Null stands for a bad index, an empty entry or a group whose thread did not start, so the
    // calls below do nothing for any of these.
    if (index < 0 || index >= (int)m_groups.size()) return nullptr;
    OggSyncThread* g = m_groups[index];
    return g && g->created ? g : nullptr;
}

// Reuses the first empty entry or grows the table by 8, and returns the group's index.
int COggAudio::CreateSyncGroup(bool loop) {
    OggSyncThread* g = new OggSyncThread();
    g->loop = loop;
    int index = -1;
    for (int i = 0; i < m_groupCount; i++)
        if (!m_groups[i]) {
            index = i;
            break;
        }
    if (index < 0) {
        index = m_groupCount++;
        if (index >= (int)m_groups.size()) m_groups.resize(m_groups.size() + 8, nullptr);
    }
    m_groups[index] = g;
    // Each group gets a quarter of the player's channels: 128 would give it room for 32 sounds.
    g->Create(index, m_channelTotal / 4);
    return index;
}

void COggAudio::DestroySyncGroup(int index) {
    // Looks in the table itself, not through SyncGroup, so that a group whose thread failed to
    // start is deleted too.
    if (index < 0 || index >= (int)m_groups.size() || !m_groups[index]) return;
    m_groups[index]->Destroy();
    delete m_groups[index];
    m_groups[index] = nullptr;
}

// Only leaves a request, which the thread picks up on its next pass. A group without sounds is not
// started.
void COggAudio::StartSyncGroup(int index) {
    OggSyncThread* g = SyncGroup(index);
    if (!g) return;
    MutexScope scope(g->lock);
    if (g->added > 0) {
        g->startRequest = true;
        g->playing.store(true);
    }
}

void COggAudio::StopSyncGroup(int index) {
    OggSyncThread* g = SyncGroup(index);
    if (!g) return;
    MutexScope scope(g->lock);
    g->stopRequest = true;
    g->playing.store(false);
}

// `playing` is left as it is, so a paused group still counts as playing in SyncGroupIsPlaying.
void COggAudio::PauseSyncGroup(int index) {
    OggSyncThread* g = SyncGroup(index);
    if (!g) return;
    MutexScope scope(g->lock);
    g->pauseRequest = true;
}

void COggAudio::ResumeSyncGroup(int index) {
    OggSyncThread* g = SyncGroup(index);
    if (!g) return;
    MutexScope scope(g->lock);
    g->resumeRequest = true;
}

bool COggAudio::SyncGroupIsPlaying(int index) {
    OggSyncThread* g = SyncGroup(index);
    return g && g->playing.load();
}

double COggAudio::SyncGroupGetTrackPos(int index) {
    OggSyncThread* g = SyncGroup(index);
    if (!g) return -1.0;
    ALint offset = SourceInt(g->alSource, AL_SAMPLE_OFFSET);
    CSoundAsset* first = g->channels.empty() ? nullptr : g->channels[0]->pendingSound;
    double rate = 44100.0;
    if (first) {
        // The rate may not have been read yet, so it is loaded on demand; 44100 is used if there
        // is still none.
        if (first->sampleRate <= 0) LoadSoundInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    return (double)(g->queuedPosition.load() + offset) / rate;
}
