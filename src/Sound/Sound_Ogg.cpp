// The Ogg Vorbis player: whole-sound decoding, sound information and streaming on four stream threads. Each
// channel decodes 16 KB chunks into two alternating halves of its decode memory and keeps two AL buffers queued
// on its source; the thread refills a buffer as soon as the source reports it processed.
#include "Sound/Sound_Ogg.h"
#include "Base/Base_Common.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Base/Base_Console.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

COggAudio g_OggAudio;

namespace {
constexpr int32_t kChunk = 16384;
TSoundConsole g_soundConsole = nullptr;

// ---- decoder data sources ----

size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    SOggChannel* c = (SOggChannel*)source;
    if (!c->sound || !c->sound->oggData || size == 0) return 0;
    int64_t left = (int64_t)c->sound->oggSize - c->readPosition;
    int64_t n = (int64_t)std::min<uint64_t>((uint64_t)size * count, (uint64_t)std::max<int64_t>(left, 0));
    std::memcpy(out, c->sound->oggData + c->readPosition, (size_t)n);
    c->readPosition += (int32_t)n;
    return (size_t)n / size;
}

int MemorySeek(void* source, ogg_int64_t offset, int origin) {
    SOggChannel* c = (SOggChannel*)source;
    int64_t size = c->sound ? c->sound->oggSize : 0;
    int64_t pos;
    switch (origin) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = c->readPosition + offset; break;
    case SEEK_END: pos = size + offset; break;
    default: return -1;
    }
    // A position equal to size is valid, since the decoder seeks to the end to learn the length. A
    // target outside the data fails and leaves the position at the end, so a following read yields
    // nothing.
    if (pos < 0 || pos > size) {
        c->readPosition = (int32_t)size;
        return -1;
    }
    c->readPosition = (int32_t)pos;
    return 0;
}

// The bytes belong to the sound asset, not to the decoder, so closing the stream frees nothing.
int MemoryClose(void*) { return 0; }
long MemoryTell(void* source) { return ((SOggChannel*)source)->readPosition; }

size_t FileRead(void* out, size_t size, size_t count, void* f) { return std::fread(out, size, count, (FILE*)f); }
int FileSeek(void* f, ogg_int64_t offset, int origin) { return std::fseek((FILE*)f, (long)offset, origin); }
// ov_clear calls this, so once a file has been opened as a stream the decoder owns the FILE and
// nothing else may close it.
int FileClose(void* f) { return std::fclose((FILE*)f); }
long FileTell(void* f) { return std::ftell((FILE*)f); }

const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
const ov_callbacks kFileCallbacks = {FileRead, FileSeek, FileClose, FileTell};

ALint SourceInt(ALuint source, ALenum param) {
    // Starts at 0 because a failed query leaves the variable unwritten; a failure then reads as no
    // buffers, or as no known source state.
    ALint v = 0;
    alGetSourcei(source, param, &v);
    return v;
}

// OpenAL gives back just the buffers a source has finished with, so the source must be stopped
// first; stopping marks its whole queue as processed. Stop and Seek both do so before calling
// this.
void UnqueueAll(ALuint source) {
    ALint queued = SourceInt(source, AL_BUFFERS_QUEUED);
    for (ALint i = 0; i < queued; i++) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

// The file a streamed sound plays: the save area first, then beside the game; "" when none exists.
std::string FindSoundFile(const char* name) {
    if (!name || !*name) return std::string();
    std::string save = LoadSave_MapSavePath(name);
    if (!save.empty()) {
        if (FILE* f = LoadSave_OpenFileUtf8(save.c_str(), "rb")) {
            std::fclose(f);
            return save;
        }
    }
    // This path is handed back without being opened here; LoadSoundInfo tests the result with
    // FileExists before storing it.
    return LoadSave_MapBundlePath(name);
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = LoadSave_OpenFileUtf8(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}
} // namespace

void Sound_SetConsole(TSoundConsole console) { g_soundConsole = console; }

void Sound_Print(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // Text beyond 2047 characters is cut. The result is passed on through "%s" so that a percent
    // sign in a file name is not read as a format a second time.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_soundConsole) g_soundConsole(text);
    else g_MainConsole.Output("%s", text);
}

ALenum Audio_CheckError(const char* label) {
    // alGetError also clears the pending error, so a second call would not report the same one
    // again.
    ALenum e = alGetError();
    if (e != AL_NO_ERROR) {
        if (label) Sound_Print("OpenAL error: %d (%s)\n", e, label);
        else Sound_Print("OpenAL error: %d\n", e);
    }
    return e;
}

// ---- messages ----

void SOggThreadBase::PostMessage(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MutexScope scope(lock);
    messagePending = true;
    size_t have = std::strlen(message);
    std::snprintf(message + have, sizeof message - have, "%s", text);
}

void SOggThreadBase::FlushMessages(int index) {
    MutexScope scope(lock);
    if (!messagePending) return;
    if (index >= 0) Sound_Print("(%d): %s", index, message);
    else Sound_Print("%s", message);
    // Emptying the text under the same lock that PostMessage takes means no message is lost or
    // printed twice between the two threads.
    message[0] = 0;
    messagePending = false;
}

void SOggThreadBase::Deactivate(SOggChannel* c) {
    MutexScope scope(lock);
    c->active = false;
}

// ---- channels ----

SOggChannel::SOggChannel() { std::memset(&decoder, 0, sizeof decoder); }

// OpenAL refuses to delete a buffer that is still queued on a source, so the channel must be
// stopped before it is destroyed. SOggThread::Run stops its busy channels on its way out for this
// reason.
SOggChannel::~SOggChannel() {
    if (buffersCreated) alDeleteBuffers(2, alBuffers);
    std::free(decodeMemory);
    Clear();
}

void SOggChannel::CreateBuffers(ALuint source) {
    alSource = source;
    // Takes an error left over from earlier calls, so that the check after alGenBuffers reports
    // that call alone.
    Audio_CheckError("SOggChannel before alGenBuffers");
    alGenBuffers(2, alBuffers);
    Audio_CheckError("SOggChannel alGenBuffers");
    buffersCreated = true;
    // One allocation serves both halves; decodeBuffer[1] points into it and must not be freed by
    // itself. If the allocation fails both pointers are null, DecodeChunk returns 0 and a start
    // ends at once.
    decodeMemory = (uint8_t*)std::malloc(2 * kChunk);
    decodeBuffer[0] = decodeMemory;
    decodeBuffer[1] = decodeMemory ? decodeMemory + kChunk : nullptr;
}

// Can be called repeatedly, as decoderOpen guards ov_clear. The info pointer refers to memory
// owned by the decoder, so it is dropped together with it.
void SOggChannel::Clear() {
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
    info = nullptr;
    std::memset(&decoder, 0, sizeof decoder);
}

// The sound member must be set before this call, because MemoryRead and MemorySeek reach the data
// through the channel passed as the source. A null messages pointer keeps a failure silent, as
// LoadSoundInfo wants.
bool SOggChannel::OpenMemory(SOggThreadBase* messages) {
    Clear();
    readPosition = 0;
    int e = ov_open_callbacks(this, &decoder, nullptr, 0, kMemoryCallbacks);
    if (e < 0) {
        if (messages) messages->PostMessage("ov_open_callbacks error %d\n", e);
        std::memset(&decoder, 0, sizeof decoder);
        return false;
    }
    decoderOpen = true;
    info = ov_info(&decoder, -1);
    return true;
}

bool SOggChannel::OpenFile(const char* path, SOggThreadBase* messages) {
    Clear();
    FILE* f = path ? LoadSave_OpenFileUtf8(path, "rb") : nullptr;
    if (!f) {
        if (messages) messages->PostMessage("Could not open Ogg file %s\n", path ? path : "");
        return false;
    }
    int e = ov_open_callbacks(f, &decoder, nullptr, 0, kFileCallbacks);
    if (e < 0) {
        // When opening fails the decoder has not taken over the FILE, so it is closed here; after
        // a success ov_clear closes it.
        std::fclose(f);
        std::memset(&decoder, 0, sizeof decoder);
        if (messages) messages->PostMessage("ov_open error %d\n", e);
        return false;
    }
    decoderOpen = true;
    info = ov_info(&decoder, -1);
    return true;
}

// Without stream information this answers stereo, which matches the 4-byte frame that FillBuffer
// assumes in the same case.
ALenum SOggChannel::Format() const { return info && info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// Decodes up to one chunk into the current decode half. A looping stream that reaches its end continues from
// the start in the same chunk; a stream that yields nothing after a rewind ends the chunk instead of rewinding
// without end.
int32_t SOggChannel::DecodeChunk(SOggThreadBase* owner, bool loop) {
    if (!decoderOpen || !decodeBuffer[currentDecode]) return 0;
    char* out = (char*)decodeBuffer[currentDecode];
    int32_t have = 0;
    bool rewoundEmpty = false;
    while (have < kChunk) {
        int bitstream = 0;
        // ov_read may return far less than was asked for, so the loop goes on until the half is
        // full or the data ends.
        long n = ov_read(&decoder, out + have, kChunk - have, &bitstream);
        if (n > 0) {
            have += (int32_t)n;
            rewoundEmpty = false;
            continue;
        }
        if (n < 0) {
            if (owner) owner->PostMessage("ov_read error: %d\n", (int)n);
            // FillBuffer returns early on -1 without switching halves, so the switch is made here
            // and the halves keep alternating.
            currentDecode ^= 1;
            return -1;
        }
        // Data read after a rewind clears rewoundEmpty, so a sound shorter than one chunk can be
        // repeated several times within it. Two ends in a row with nothing between them leave the
        // loop.
        if (!loop || rewoundEmpty) break;
        int e = ov_raw_seek(&decoder, 0);
        if (e != 0) {
            if (owner) owner->PostMessage("ov_raw_seek error %d\n", e);
            break;
        }
        rewoundEmpty = true;
    }
    return have;
}

// Returns the bytes uploaded, or 0 both at the end of the data and after a decoding error; callers
// treat the two alike. A full chunk of 16384 bytes in stereo is 4096 frames, about 93 ms at 44100
// Hz.
int32_t SOggChannel::FillBuffer(SOggThreadBase* owner, ALuint buffer, bool loop) {
    int32_t bytes = DecodeChunk(owner, loop);
    if (bytes < 0) return 0;
    int frame = info && info->channels == 1 ? 2 : 4;
    // OpenAL rejects data that is not a whole number of frames, so a stereo result of 4098 bytes
    // is cut to 4096.
    bytes -= bytes % frame;
    if (bytes > 0) alBufferData(buffer, Format(), decodeBuffer[currentDecode], bytes, info ? (ALsizei)info->rate : 44100);
    currentDecode ^= 1;
    return bytes;
}

// Runs on the stream thread with the channel idle; Run stops a busy one beforehand. Opens the
// decoder, fills both buffers ahead and then starts the source. A failure on the way clears the
// active flag, which Update reads to finish the voice.
void SOggChannel::Start(SOggThreadBase* owner, bool loop, int32_t startMs) {
    bool opened = sound && sound->streamed ? OpenFile(sound->resolvedPath, owner) : OpenMemory(owner);
    if (!opened) {
        owner->Deactivate(this); // the voice is not left counting as playing
        return;
    }
    // Set before the first fill, because Stop does nothing in state 0 and the failure path below
    // relies on it to close the decoder.
    state = loop ? 2 : 1;
    processedBuffers = 0;
    // A source that holds a static buffer cannot take queued ones, so whatever was attached is
    // removed first.
    alSourcei(alSource, AL_BUFFER, 0);
    if (ALenum e = alGetError()) owner->PostMessage("AL Error %x detaching buffer", e);
    // Looping is done by DecodeChunk rewinding the decoder. With source looping on, the queue
    // would repeat and its buffers would not be reported as processed.
    alSourcei(alSource, AL_LOOPING, AL_FALSE);
    if (ALenum e = alGetError()) owner->PostMessage("AL Error %x set looping to false", e);
    // Tremor's ov_time_seek takes whole milliseconds, not seconds.
    if (startMs > 0) ov_time_seek(&decoder, startMs);
    currentDecode = 0;
    if (FillBuffer(owner, alBuffers[0], loop) <= 0) {
        Stop();
        owner->Deactivate(this);
        return;
    }
    // A very short sound may fit in the first buffer; then one buffer is queued, and Service finds
    // the end when that buffer comes back.
    int n = FillBuffer(owner, alBuffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(alSource, n, alBuffers);
    alPlayListenerMask(listenerMask);
    alSourcePlay(alSource);
}

// Called by Run on each pass while the channel is busy. Finished buffers are refilled and queued
// again; the first one that gets no data moves the channel to state 3, where the remaining queue
// plays out without further decoding.
void SOggChannel::Service(SOggThreadBase* owner, bool loop) {
    ALint processed = SourceInt(alSource, AL_BUFFERS_PROCESSED);
    for (ALint i = 0; i < processed; i++) {
        ALuint b = 0;
        alSourceUnqueueBuffers(alSource, 1, &b);
        if (b == 0) break;
        processedBuffers++;
        if (state != 3 && FillBuffer(owner, b, loop) > 0) alSourceQueueBuffers(alSource, 1, &b);
        else state = 3;
    }
    // A stopped source means one of two things. In state 3 the last buffer has been heard and the
    // channel can close; otherwise the thread came too late and the queue ran dry, so the source
    // is started again on the refilled buffers.
    if (SourceInt(alSource, AL_SOURCE_STATE) == AL_STOPPED) {
        if (state == 3) {
            Stop();
            owner->Deactivate(this);
        } else {
            alSourcePlay(alSource);
        }
    }
}

void SOggChannel::Seek(SOggThreadBase* owner, int32_t ms) {
    if (state == 0) return;
    // Read before the source is stopped, since stopping it loses the paused state that is put back
    // at the end.
    bool paused = SourceInt(alSource, AL_SOURCE_STATE) == AL_PAUSED;
    alSourceStop(alSource);
    // The queued buffers hold sound from the old position and must come off the source before they
    // can be filled anew.
    UnqueueAll(alSource);
    processedBuffers = 0;
    ov_time_seek(&decoder, ms);
    currentDecode = 0;
    bool loop = state == 2;
    if (FillBuffer(owner, alBuffers[0], loop) <= 0) {
        Stop();
        owner->Deactivate(this);
        return;
    }
    int n = FillBuffer(owner, alBuffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(alSource, n, alBuffers);
    alSourcePlay(alSource);
    alSourcef(alSource, AL_SAMPLE_OFFSET, 0.0f);
    if (paused) alSourcePause(alSource);
}

// Stops the source first so that its buffers can be unqueued, then closes the decoder. It leaves
// the active flag alone; the caller clears that when the voice is really over, and not when a new
// play follows.
void SOggChannel::Stop() {
    if (state == 0) return;
    alSourceStop(alSource);
    UnqueueAll(alSource);
    Clear();
    state = 0;
    processedBuffers = 0;
}

// ---- stream threads ----

bool SOggThread::Create(int index, int step, int slots, const ALuint* sources, int sourceCount) {
    // The channels of a thread lie step apart. With index 3, step 4 and 32 slots the last one is 3
    // + 4 * 31 = 127, so at least 128 sources are needed.
    if (slots <= 0 || index + step * (slots - 1) >= sourceCount) return false;
    for (int k = 0; k < slots; k++) {
        SOggChannel* c = new SOggChannel();
        c->CreateBuffers(sources[index + step * k]);
        c->channelNumber = index + step * k;
        channels.push_back(c);
    }
    // The shared fields are set before Thread_Start, because Run reads them as soon as the thread
    // exists.
    message[0] = 0;
    messagePending = false;
    quit.store(false);
    threadIndex = index;
    snapshot.assign((size_t)slots, 0);
    lock.Create("OggMutex");
    Thread_Init(&thread);
    if (Thread_Start(&thread, Run, this)) {
        created = true;
        return true;
    }
    Sound_Print("Error %d creating ogg thread\n", (int)thread.lastError);
    // Undoes the whole set-up, leaving created false and the channel list empty, so that ThreadFor
    // can try again at the next request.
    for (SOggChannel* c : channels) delete c;
    channels.clear();
    lock.Destroy();
    thread.termMutex.Destroy();
    return false;
}

// Leaves an order for the stream thread, which does the opening and decoding on its next pass. Bit
// 0x01 is play, 0x02 loop and 0x10 a start offset: a looped play from 1.5 seconds gives 0x13, and
// Run turns the offset into 1500 ms.
void SOggThread::RequestPlay(int slot, CSoundAsset* sound, bool loop, float start, uint32_t mask) {
    MutexScope scope(lock);
    SOggChannel* c = channels[slot];
    c->command = loop ? 0x03 : 0x01;
    if (start > 0.0f) {
        c->command |= 0x10;
        c->startSeconds = start;
    } else {
        c->startSeconds = 0.0f;
    }
    c->pendingSound = sound;
    // Set at once and not when the thread starts the sound, so that Update does not finish the
    // voice while the order is still waiting.
    c->active = true;
    c->processedBuffers = 0;
    c->listenerMask = mask;
}

void SOggThread::RequestStop(int slot) {
    MutexScope scope(lock);
    channels[slot]->command = 0x08;
}

void SOggThread::RequestSeek(int slot, float seconds) {
    MutexScope scope(lock);
    // Added to the waiting command instead of replacing it: a play of 0x01 that has not been taken
    // yet becomes 0x11 and starts at the new offset.
    channels[slot]->command |= 0x10;
    channels[slot]->startSeconds = seconds;
}

void SOggThread::SetStartPaused(int slot, bool paused) {
    MutexScope scope(lock);
    uint8_t& c = channels[slot]->command;
    if (c & 0x01) c = paused ? (uint8_t)(c | 0x04) : (uint8_t)(c & ~0x04);
}

void SOggThread::Stop() {
    if (!created) return;
    {
        MutexScope scope(lock);
        quit.store(true);
    }
    // The lock is released before waiting, as the thread needs it to see quit and to leave. The
    // channels are deleted after the thread has ended, since it uses them without the lock.
    Thread_Wait(&thread);
    for (SOggChannel* c : channels) delete c;
    channels.clear();
    snapshot.clear();
    lock.Destroy();
    thread.termMutex.Destroy();
    created = false;
}

// Each pass copies the orders under the lock, then decodes and talks to OpenAL without it, so the
// main thread is not held up by decoding. Channel state and decoder belong to this thread while it
// runs; commands, pending sounds and active flags are shared.
int32_t SOggThread::Run(Thread* t) {
    SOggThread* self = (SOggThread*)t->data;
    for (;;) {
        int64_t t0 = Timer_GetMicroseconds();
        bool quitting;
        {
            MutexScope scope(self->lock);
            quitting = self->quit.load();
            for (size_t k = 0; k < self->channels.size(); k++) {
                SOggChannel* c = self->channels[k];
                self->snapshot[k] = c->command;
                // The current sound changes under the lock because SoundInUse compares it from
                // another thread.
                if (c->command & 0x01) c->sound = c->pendingSound;
                c->startMilliseconds = Int32Saturated((double)c->startSeconds * 1000.0); // a script's offset
                // Cleared once copied, so that an order is carried out once; a request arriving
                // later in this pass waits for the next one.
                c->command = 0;
            }
        }
        if (quitting) break;
        for (size_t k = 0; k < self->channels.size(); k++) {
            SOggChannel* c = self->channels[k];
            uint8_t cmd = self->snapshot[k];
            if (cmd == 0 && c->state == 0) continue;
            // A new play on a busy channel stops the old sound first but keeps the active flag,
            // which RequestPlay has already set for the new sound. A plain stop clears it.
            if (((cmd & 0x01) || cmd == 0x08) && c->state != 0) {
                c->Stop();
                if (cmd == 0x08) self->Deactivate(c);
            }
            if (cmd & 0x01) c->Start(self, (cmd & 0x02) != 0, (cmd & 0x10) ? c->startMilliseconds : 0);
            else if (cmd & 0x10) c->Seek(self, c->startMilliseconds);
            if (c->state != 0) c->Service(self, c->state == 2);
        }
        int64_t elapsed = (Timer_GetMicroseconds() - t0) / 1000;
        // Fills the pass up to 16 ms: after 5 ms of work it sleeps 11. That is well below the 93
        // ms of a full stereo buffer at 44100 Hz, so a finished buffer is normally replaced while
        // the other one plays.
        if (16 - elapsed > 0) Thread_Sleep((int32_t)(16 - elapsed));
    }
    MutexScope scope(self->lock);
    for (SOggChannel* c : self->channels) {
        if (c->state != 0) c->Stop();
        // The flag is written directly and not through Deactivate, as the lock is already held
        // here.
        c->active = false;
    }
    return 0;
}

// ---- the player ----

COggAudio::~COggAudio() {
    for (SOggThread* t : m_threads)
        if (!t->created) delete t;
}

// Makes the records without starting threads; ThreadFor starts one when a channel first needs it,
// which is why the source list is copied. The total is rounded down to equal shares: 130 channels
// on 4 threads give 4 * 32 = 128.
void COggAudio::Init(int threadCount, int channelCount, const ALuint* sources) {
    Shutdown();
    m_threadCount = threadCount > 0 ? threadCount : 0;
    m_sources.assign(sources, sources + (channelCount > 0 ? channelCount : 0));
    m_channelTotal = m_threadCount ? m_threadCount * (channelCount / m_threadCount) : 0;
    for (int i = 0; i < m_threadCount; i++) m_threads.push_back(new SOggThread());
}

void COggAudio::Shutdown() {
    for (SOggThread* t : m_threads) {
        // Ends the thread and frees its channels before the record they use is deleted.
        t->Stop();
        delete t;
    }
    m_threads.clear();
    // With a count of 0, ThreadFor and FindChannel return null instead of indexing the emptied
    // list.
    m_threadCount = 0;
    for (int i = 0; i < (int)m_groups.size(); i++) DestroySyncGroup(i);
    m_groupCount = 0;
}

// Finds the thread by remainder and the slot by division: with 4 threads, channel 10 is slot 2 of
// thread 2. Creates the thread at first use and returns null for a negative channel, a failed
// creation or a slot beyond the thread's share.
SOggThread* COggAudio::ThreadFor(int channel, int* slot) {
    if (channel < 0 || m_threadCount == 0) return nullptr;
    SOggThread* t = m_threads[channel % m_threadCount];
    *slot = channel / m_threadCount;
    if (!t->created &&
        !t->Create(channel % m_threadCount, m_threadCount, m_channelTotal / m_threadCount, m_sources.data(),
                   (int)m_sources.size()))
        return nullptr;
    if (*slot >= (int)t->channels.size()) return nullptr;
    return t;
}

int COggAudio::PlaySound(int channel, CSoundAsset* sound, bool loop, float start, uint32_t mask, int syncGroup) {
    if (!sound) return -1;
    // A streamed sound needs the path that LoadSoundInfo stores, so a file that was not found is
    // refused here before a thread is asked to open it.
    if (sound->streamed && !sound->resolvedPath) {
        Sound_Print("COggAudio::PlaySound- could not find audio file for sound %s\n",
                    sound->fileName ? sound->fileName : "");
        return -1;
    }
    if (syncGroup == -1) {
        int slot = 0;
        if (SOggThread* t = ThreadFor(channel, &slot)) t->RequestPlay(slot, sound, loop, start, mask);
        return m_threadCount ? channel / m_threadCount : 0;
    }
    if (OggSyncThread* g = SyncGroup(syncGroup)) return g->AddSound(sound, loop, start, mask);
    return 0;
}

void COggAudio::StopChannel(int channel) {
    int slot = 0;
    if (SOggThread* t = ThreadFor(channel, &slot)) t->RequestStop(slot);
}

void COggAudio::SetChannelPosition(int channel, float seconds) {
    int slot = 0;
    if (SOggThread* t = ThreadFor(channel, &slot)) t->RequestSeek(slot, seconds);
}

void COggAudio::PauseChannel(int channel) {
    int slot = 0;
    SOggThread* t = ThreadFor(channel, &slot);
    if (!t) return;
    ALint state = SourceInt(t->channels[slot]->alSource, AL_SOURCE_STATE);
    if (state == AL_PLAYING) alSourcePause(t->channels[slot]->alSource);
    else if (state != AL_PAUSED) t->SetStartPaused(slot, true);
}

void COggAudio::ResumeChannel(int channel) {
    int slot = 0;
    SOggThread* t = ThreadFor(channel, &slot);
    if (!t) return;
    ALint state = SourceInt(t->channels[slot]->alSource, AL_SOURCE_STATE);
    if (state == AL_PAUSED) alSourcePlay(t->channels[slot]->alSource);
    else if (state != AL_PLAYING) t->SetStartPaused(slot, false);
}

// Unlike ThreadFor this does not start a thread, so a mere query on a channel whose thread has not
// been created gives null. In a sync group the search covers just the sounds added so far.
SOggChannel* COggAudio::FindChannel(int channel, int syncGroup) {
    if (syncGroup == -1) {
        if (channel < 0 || m_threadCount == 0) return nullptr;
        SOggThread* t = m_threads[channel % m_threadCount];
        int slot = channel / m_threadCount;
        return t->created && slot < (int)t->channels.size() ? t->channels[slot] : nullptr;
    }
    OggSyncThread* g = SyncGroup(syncGroup);
    if (!g) return nullptr;
    for (int k = 0; k < g->added && k < (int)g->channels.size(); k++)
        if (g->channels[k]->channelNumber == channel) return g->channels[k];
    return nullptr;
}

bool COggAudio::ChannelActive(int channel) {
    SOggChannel* c = FindChannel(channel, -1);
    if (!c) return false;
    // Indexing without a check is valid here, because a channel found above proves that the number
    // is not negative and that threads exist.
    SOggThread* t = m_threads[channel % m_threadCount];
    MutexScope scope(t->lock);
    return c->active;
}

void COggAudio::Update(const OggVoiceHooks& hooks) {
    for (SOggThread* t : m_threads) {
        if (!t->created) continue;
        t->FlushMessages(t->threadIndex);
        // A channel is asked whether it still plays (under the thread's lock) only when its voice plays an Ogg
        // sound: with nothing playing, a step takes no channel's lock.
        for (SOggChannel* c : t->channels) {
            // Channel numbers rise within a thread, so the first one past the voice count ends the
            // search.
            if (c->channelNumber >= hooks.voiceCount) break;
            if (!hooks.isOggVoice || !hooks.finishVoice || !hooks.isOggVoice(c->channelNumber)) continue;
            bool active;
            {
                MutexScope scope(t->lock);
                active = c->active;
            }
            // Called after the lock is released, so the hook may itself use functions that take
            // the thread's lock.
            if (!active) hooks.finishVoice(c->channelNumber);
        }
    }
    for (int i = 0; i < (int)m_groups.size(); i++)
        if (m_groups[i] && m_groups[i]->Poll()) DestroySyncGroup(i);
}

bool COggAudio::SoundInUse(const CSoundAsset* sound) {
    for (SOggThread* t : m_threads) {
        if (!t->created) continue;
        MutexScope scope(t->lock);
        // Both pointers count: between a request and the thread's next pass the new sound is in
        // pendingSound alone.
        for (SOggChannel* c : t->channels)
            if ((c->sound == sound || c->pendingSound == sound) && c->active) return true;
    }
    // A sync group keeps its sounds for as long as it lives: a start opens them all again, and its track position
    // and debug lines read them.
    for (OggSyncThread* g : m_groups) {
        if (!g || !g->created) continue;
        MutexScope scope(g->lock);
        for (SOggChannel* c : g->channels)
            if (c->sound == sound || c->pendingSound == sound) return true;
    }
    return false;
}

void COggAudio::LoadSoundInfo(CSoundAsset* sound) {
    if (!sound) return;
    if (sound->streamed && !sound->resolvedPath) {
        std::string mapped = FindSoundFile(sound->fileName);
        if (!FileExists(mapped)) {
            Sound_Print("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "", mapped.c_str());
            return;
        }
        // Kept with the asset, so the search is not repeated, and freed by CSoundAsset::Release.
        sound->resolvedPath = strdup(mapped.c_str());
    }
    // A temporary channel without AL buffers or decode memory; its destructor closes the decoder
    // on each way out.
    SOggChannel c;
    c.sound = sound;
    bool opened = sound->streamed ? c.OpenFile(sound->resolvedPath, nullptr) : c.OpenMemory(nullptr);
    if (!opened || !c.info) return;
    ogg_int64_t total = ov_pcm_total(&c.decoder, -1);
    // The total counts samples per channel, so 441000 at 44100 Hz is 10 seconds whether mono or
    // stereo. A stream whose length cannot be found gets 0.
    sound->lengthSeconds = total == OV_EINVAL || total < 0 ? 0.0f : (float)((double)total / c.info->rate);
    sound->sampleRate = (int32_t)c.info->rate;
    sound->channels = c.info->channels;
    sound->totalSamples = total;
}

ALuint DecompressOgg(CSoundAsset* sound) {
    if (!sound || !sound->oggData || sound->oggSize <= 0) return 0;
    const char* name = sound->fileName ? sound->fileName : "";
    Sound_Print("Decoding ogg %s ...\n", name);
    SOggChannel c;
    c.sound = sound;
    c.readPosition = 0;
    int e = ov_open_callbacks(&c, &c.decoder, nullptr, 0, kMemoryCallbacks);
    if (e < 0) {
        Sound_Print("Error %d opening ogg stream for %s\n", e, name);
        std::memset(&c.decoder, 0, sizeof c.decoder);
        return 0;
    }
    c.decoderOpen = true;
    c.info = ov_info(&c.decoder, -1);
    int frame = c.info && c.info->channels == 1 ? 2 : 4;
    int64_t total = ov_pcm_total(&c.decoder, -1);
    // Ten seconds of stereo at 44100 Hz are 441000 * 4 = 1764000 bytes. An unknown or zero total
    // leaves 0, and the function then returns without a buffer.
    int64_t expected = total > 0 ? total * frame : 0;
    // The header's claim is bounded: a damaged stream cannot ask for more than 1 GB.
    if (expected > (1LL << 30)) expected = 1LL << 30;
    uint8_t* block = expected > 0 ? (uint8_t*)MEM_ALLOC((size_t)expected, true) : nullptr;
    if (!block) {
        Sound_Print("ERROR: failed to allocate buffer of %d bytes for sound %s\n", (int)expected, name);
        return 0;
    }
    int64_t read = 0;
    while (read < expected) {
        int bitstream = 0;
        // ov_read takes its length as an int and returns short pieces anyway, so it is asked for
        // at most 1 MB at a time.
        int want = (int)std::min<int64_t>(expected - read, 1 << 20);
        long n = ov_read(&c.decoder, (char*)block + read, want, &bitstream);
        if (n < 1) {
            if (n < 0) Sound_Print("ov_read error: %d\n", (int)n);
            break;
        }
        read += n;
    }
    read -= read % frame;
    // A size mismatch is reported but is not a failure: what was decoded before the end or an
    // error is still uploaded.
    if (read != expected) Sound_Print("Ogg unexpected decompressed size: %d (expected: %d)\n", (int)read, (int)expected);
    ALuint buffer = 0;
    if (read > 0) {
        alGenBuffers(1, &buffer);
        alBufferData(buffer, c.Format(), block, (ALsizei)read, c.info ? (ALsizei)c.info->rate : 44100);
        Audio_CheckError("DecompressOgg: alBufferData");
    }
    MEM_FREE(block); // the buffer holds its own copy
    return buffer;
}

void CSoundAsset::ReleaseBuffer() {
    if (alBuffer > 0 && alIsBuffer((ALuint)alBuffer)) {
        ALuint b = (ALuint)alBuffer;
        alDeleteBuffers(1, &b);
    }
    // Marks that there is no buffer, so a second call does not delete an AL name that may have
    // been given out again.
    alBuffer = -1;
}

// The pointers are set to null after freeing, so releasing twice does no harm. The Ogg data itself
// is not freed here.
void CSoundAsset::Release() {
    std::free(fileName);
    fileName = nullptr;
    std::free(resolvedPath);
    resolvedPath = nullptr;
    ReleaseBuffer();
    queueVoice = nullptr;
}
