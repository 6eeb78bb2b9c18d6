// The legacy sound system (see Sound_Legacy.h) and the MCI players.
#include "Sound/Sound_Legacy.h"
#include "Base/Base_Profile.h"
#include "Support/LoadSave.h"
#include "Support/Support_File.h"
#include "Platform/MemoryManager.h"
#include "Base/Base_DataFile.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Ogg.h"
#include "os/OS_Audio.h"
#include "os/OS_Mci.h"
#include <AL/alut.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One decoded sound: a single AL buffer shared by four sources, so up to four plays of it can
// overlap. Its volume leaves out the master volume, which is multiplied in when a gain is handed
// to a source.
struct HardwareSound {
    ALuint buffer = 0;
    ALuint sources[4] = {0, 0, 0, 0};
    int next = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    // Counts down by one a tick; 0 means no fade is running.
    int32_t fadeStepsLeft = 0;
    float fadeTarget = 0.0f; // the last step lands on it
};

// What a CSound refers to by index. The hardware pointer stays null for music sounds and for
// sounds that failed to load, so users of a slot must allow for that.
struct SoundSlot {
    bool inUse = false;
    int32_t kind = 0;
    HardwareSound* hardware = nullptr;
};

struct LegacyState {
    // Entries may be null: the data file's table can have holes and Sound_Delete leaves one, which
    // keeps the other sounds' indices unchanged.
    std::vector<CSound*> sounds;
    std::vector<char*> names;
    std::vector<SoundSlot> slots;
    std::vector<HardwareSound*> hardware; // freed with their slot, the rest at shut-down
    bool initialised = false;
    bool alutOpen = false;
    float masterVolume = 1.0f;
    // Set by CSound::Load just before it makes a slot, and read by Hardware_Load to label the AL
    // buffer.
    std::string loadName;
    char musicName[256] = {};
    float musicVolume = 1.0f, musicFadeStep = 0.0f, musicFadeTarget = 0.0f;
    int32_t musicFadeStepsLeft = 0;
    // The music's name as the sound gave it, before .mid or .midi is turned into .mp3 in
    // musicName. SoundSlot_Stop and SoundSlot_IsPlaying compare against it to tell whether a call
    // is about the music or about a slot.
    std::string musicPlayName;
    int32_t aliasNumber = 0;
};
LegacyState g_legacy;

bool Disabled() { return g_Audio.disabled; }

// Both getters clear the error they return, so an error is printed once and does not show up again
// at a later check.
void SoundHardware_CheckErrors() {
    ALenum e = alGetError();
    if (e != AL_NO_ERROR) Sound_Print("AL Error : %08x(%d)\n", e, e);
    ALenum a = alutGetError();
    if (a != ALUT_ERROR_NO_ERROR) Sound_Print("ALUT Error : %s\n", alutGetErrorString(a));
}

// Decodes a sound file image into a buffer and attaches it to four new sources. Returns null when
// sound is off, there is no data or decoding fails; callers store that null in the slot, and
// playing or stopping it does nothing.
HardwareSound* Hardware_Load(const uint8_t* data, uint32_t length) {
    if (Disabled() || !data) return nullptr;
    int a = ALUT_ERROR_NO_ERROR;
    ALuint buffer = Sound_CreateBufferFromImage(data, length, &a);
    if (a != ALUT_ERROR_NO_ERROR) {
        Sound_Print("ALUT error on load %08x(%d) : %s\n", a, a, alutGetErrorString(a));
        return nullptr;
    }
    ALenum e = alGetError();
    if (e != AL_NO_ERROR) {
        Sound_Print("AL error on load %08x(%d)\n", e, e);
        return nullptr;
    }
    HardwareSound* h = new HardwareSound();
    h->buffer = buffer;
    alGenSources(4, h->sources);
    SoundHardware_CheckErrors();
    for (ALuint s : h->sources) {
        alSourcei(s, AL_BUFFER, (ALint)buffer);
        SoundHardware_CheckErrors();
        alBufferName(buffer, g_legacy.loadName.c_str());
        SoundHardware_CheckErrors();
    }
    g_legacy.hardware.push_back(h);
    return h;
}

// Takes the sources in turn, 0, 1, 2, 3 and then 0 again, so a fifth play restarts the source of
// the first. The gain is set here because SoundTick changes it just on playing sources: one that
// was idle during a fade picks up the current volume now.
void Hardware_Play(HardwareSound* h, bool loop) {
    if (Disabled() || !h) return;
    ALuint s = h->sources[h->next];
    h->next = (h->next + 1) % 4;
    alSourcef(s, AL_GAIN, h->volume * g_legacy.masterVolume);
    SoundHardware_CheckErrors();
    alSourcei(s, AL_LOOPING, loop ? 1 : 0);
    SoundHardware_CheckErrors();
    alSourcePlay(s);
    SoundHardware_CheckErrors();
}

void Hardware_Stop(HardwareSound* h) {
    if (Disabled() || !h) return;
    for (ALuint s : h->sources) {
        alSourceStop(s);
        SoundHardware_CheckErrors();
    }
}

// True while at least one of the four sources plays; a paused source does not count.
bool Hardware_Playing(HardwareSound* h) {
    if (Disabled() || !h) return false;
    for (ALuint s : h->sources) {
        ALint st = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &st);
        SoundHardware_CheckErrors();
        if (st == AL_PLAYING) return true;
    }
    return false;
}

// Length of one tick in whole milliseconds, at least 1 because Hardware_SetVolume divides by it. A
// rate of 60 gives 16; a rate of 0 or of 2000 gives 1.
int StepMs() {
    int rate = Audio_StepRate();
    int d = rate > 0 ? 1000 / rate : 0;
    return d <= 0 ? 1 : d;
}

// target null: the music.
void Hardware_SetVolume(HardwareSound* h, bool music, float volume, int timeMs) {
    if (Disabled() || (!h && !music)) return;
    // Turns the time into a number of ticks: 500 ms at 16 ms a tick is 31 steps. A time shorter
    // than a tick, 0 included, becomes one step, so the new volume takes effect at the next
    // SoundTick. A fade already running is replaced and the new one starts from the volume reached
    // so far.
    int steps = timeMs / StepMs();
    if (steps < 1) steps = 1;
    if (music) {
        g_legacy.musicFadeStep = (volume - g_legacy.musicVolume) / steps;
        g_legacy.musicFadeStepsLeft = steps;
        g_legacy.musicFadeTarget = volume;
    } else {
        h->fadeStep = (volume - h->volume) / steps;
        h->fadeStepsLeft = steps;
        h->fadeTarget = volume;
    }
}

void StopMusic() {
    if (Disabled()) return;
    g_legacy.musicName[0] = 0;
    MP3_Stop();
}

// One piece of music is open at a time: a non-empty musicName means one was started, and it is
// stopped before the name is overwritten.
void PlayMusic(const char* fileName, bool loop, bool midi) {
    if (Disabled()) return;
    if (g_legacy.musicName[0]) StopMusic();
    std::snprintf(g_legacy.musicName, sizeof g_legacy.musicName, "%s", fileName);
    if (midi) {
        // The .mp3 beside it: theme.mid and theme.midi both play theme.mp3.
        size_t n = std::strlen(g_legacy.musicName);
        // ".midi" has to be tested first. Cutting four characters from "theme.midi" would leave
        // "theme." and give "theme..mp3"; with n = 10 the stem is 5, the same as for "theme.mid"
        // with n = 9. A name under four characters is kept whole.
        size_t stem = n >= 5 && std::strcmp(g_legacy.musicName + n - 5, ".midi") == 0 ? n - 5 : n >= 4 ? n - 4 : n;
        std::snprintf(g_legacy.musicName + stem, sizeof g_legacy.musicName - stem, ".mp3");
    }
    MP3_Play(g_legacy.musicName, loop);
}

// Reuses the first free entry and grows the table when there is none. Callers keep the index, not
// a pointer, since growing the vector moves its entries. Kind 3 is stored as 1, the kind whose
// volume goes to the music player and for which SoundSlot_LoadWave loads no hardware sound.
int SoundSlot_Alloc(int kind) {
    size_t i = 0;
    while (i < g_legacy.slots.size() && g_legacy.slots[i].inUse) i++;
    if (i == g_legacy.slots.size()) g_legacy.slots.emplace_back();
    g_legacy.slots[i] = SoundSlot{true, kind == 3 ? 1 : kind, nullptr};
    return (int)i;
}

// Also turns away -1, the slot number of a sound that is not loaded.
bool SlotValid(int slot) { return slot >= 0 && slot < (int)g_legacy.slots.size(); }

// A slot given back: its hardware sound stopped and freed, the entry free for the next sound that loads.
void SoundSlot_Free(int slot) {
    // Clear and Discard call this whether or not the sound was loaded, so -1 and an entry already
    // free are quietly ignored.
    if (!SlotValid(slot) || !g_legacy.slots[slot].inUse) return;
    if (HardwareSound* h = g_legacy.slots[slot].hardware) {
        for (ALuint source : h->sources) alSourceStop(source);
        // The sources go before the buffer: OpenAL refuses to delete a buffer that is still
        // attached to a source.
        alDeleteSources(4, h->sources);
        alDeleteBuffers(1, &h->buffer);
        SoundHardware_CheckErrors();
        // Taken off the list as well, or Sound_Quit would free it a second time.
        auto at = std::find(g_legacy.hardware.begin(), g_legacy.hardware.end(), h);
        if (at != g_legacy.hardware.end()) g_legacy.hardware.erase(at);
        delete h;
    }
    g_legacy.slots[slot] = SoundSlot{};
}

// The entry is a 4-byte length followed by that many bytes of sound file. The length is copied out
// with memcpy because the entry need not be aligned. A null entry still gets a slot, which gives
// music sounds a valid number through which to set the volume.
int SoundSlot_LoadWave(const uint8_t* entry, int kind) {
    int slot = SoundSlot_Alloc(kind);
    if (g_legacy.slots[slot].kind != 1 && entry) {
        uint32_t len;
        std::memcpy(&len, entry, 4);
        g_legacy.slots[slot].hardware = Hardware_Load(entry + 4, len);
    }
    return slot;
}

// Unlike a wave entry, the data has no length in front. The slot is handed out even when decoding
// fails, so GetSoundId does not try the load again on every use.
int SoundSlot_LoadStream(const uint8_t* data, uint32_t size, int kind) {
    int slot = SoundSlot_Alloc(kind);
    g_legacy.slots[slot].hardware = Hardware_Load(data, size);
    return slot;
}

bool EndsWith(const char* s, const char* suffix) {
    size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// The file name decides first: a music extension, matched in lower case, goes to the music player
// whatever the slot holds. Other names play the slot's hardware sound.
void SoundSlot_Play(const char* fileName, int slot, bool loop) {
    if (Disabled()) return;
    if (fileName && EndsWith(fileName, ".mp3")) {
        g_legacy.musicPlayName = fileName;
        PlayMusic(fileName, loop, false);
    } else if (fileName && (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi"))) {
        g_legacy.musicPlayName = fileName;
        PlayMusic(fileName, loop, true);
    } else if (SlotValid(slot)) {
        Hardware_Play(g_legacy.slots[slot].hardware, loop);
    }
}

// The copy comes from strdup, so it must be released with std::free, as CSound::Clear does, and
// not with MEM_FREE.
char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

} // namespace

int SoundSlot_NextSource(int slot) {
    return SlotValid(slot) && g_legacy.slots[slot].hardware ? g_legacy.slots[slot].hardware->next : -1;
}
int SoundSlot_InUse() {
    return (int)std::count_if(g_legacy.slots.begin(), g_legacy.slots.end(), [](const SoundSlot& s) { return s.inUse; });
}
bool SoundSlot_HasHardware(int slot) { return SlotValid(slot) && g_legacy.slots[slot].hardware; }

void SoundSlot_Stop(const char* fileName, int slot) {
    if (Disabled()) return;
    // Music is stopped just when the name is that of the music last played. For another music
    // sound the call falls through to its slot, which has no hardware sound, and the current music
    // goes on.
    if (!g_legacy.musicPlayName.empty() && fileName && g_legacy.musicPlayName == fileName) {
        StopMusic();
        g_legacy.musicPlayName.clear();
    } else if (SlotValid(slot)) {
        Hardware_Stop(g_legacy.slots[slot].hardware);
    }
}

bool SoundSlot_IsPlaying(const char* fileName, int slot) {
    if (Disabled()) return false;
    if (!g_legacy.musicPlayName.empty() && fileName && g_legacy.musicPlayName == fileName) return MP3_IsPlaying();
    return SlotValid(slot) && Hardware_Playing(g_legacy.slots[slot].hardware);
}

void SoundSlot_StopAll() {
    if (Disabled()) return;
    // Free slots and music slots have a null hardware pointer, which Hardware_Stop ignores.
    for (SoundSlot& s : g_legacy.slots) Hardware_Stop(s.hardware);
    StopMusic();
}

// For kind 1 the volume is that of the one music player, so it is shared by the music sounds;
// other kinds fade their own hardware sound.
void SoundSlot_SetVolume(int slot, double volume, int timeMs) {
    if (!SlotValid(slot) || Disabled()) return;
    SoundSlot& s = g_legacy.slots[slot];
    Hardware_SetVolume(s.hardware, s.kind == 1, (float)volume, timeMs);
}

// ---- CSound ----

void CSound::Clear() {
    // The slot must be given back before its number is reset below. waveData is left alone, since
    // it points into the data file and is not owned by the sound.
    SoundSlot_Free(slot);
    kind = -1;
    std::free(extension);
    extension = nullptr;
    std::free(fileName);
    fileName = nullptr;
    MEM_FREE(stream);
    stream = nullptr;
    streamSize = 0;
    preload = true;
    effects = 0;
    volume = 1.0;
    pan = 0.0;
    slot = -1;
}

bool CSound::LoadFromFile(const char* path, int k, bool pre) {
    Clear();
    if (!path || !File_Exists(path)) return false;
    size_t size = 0;
    uint8_t* data = LoadSave_SaveFileExists(path) ? LoadSave_ReadSaveFile(path, &size)
                    : LoadSave_BundleFileExists(path) ? LoadSave_ReadBundleFile(path, &size)
                                                      : nullptr;
    if (!data) return false;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later of the two separators ends the directory part, so mixed paths work too.
    if (back && (!slash || back > slash)) slash = back;
    // A dot counts as the start of the extension just when it follows the last separator:
    // "v1.2/tune" has none, while "v1.2/tune.mp3" gives ".mp3" with its dot. The file name is kept
    // without its directory.
    extension = Dup(dot && (!slash || dot > slash) ? dot : "");
    fileName = Dup(slash ? slash + 1 : path);
    // The sound now owns the bytes and Clear releases them. They are kept after loading, because
    // Discard followed by a new Load decodes them again.
    stream = data;
    streamSize = (uint32_t)size;
    kind = k;
    preload = pre;
    // Without preload the slot stays -1 and GetSoundId loads the sound at its first use.
    if (preload) Load();
    return true;
}

// Chooses the slot by kind and extension. An .mp3 sound of a non-zero kind, and a sound of kind 3,
// get a slot without a hardware sound; other kinds from 0 up decode waveData or, failing that,
// stream. With neither of them, or with a negative kind, no slot is made.
void CSound::Load() {
    g_legacy.loadName = fileName ? fileName : "";
    if (kind != 0 && extension && std::strncmp(extension, ".mp3", 4) == 0) {
        slot = SoundSlot_LoadWave(nullptr, kind);
        return;
    }
    if (kind >= 0 && kind != 3) {
        if (!waveData && !stream) return;
        slot = waveData ? SoundSlot_LoadWave(waveData, kind) : SoundSlot_LoadStream(stream, streamSize, kind);
    }
    if (kind == 3) slot = SoundSlot_LoadWave(nullptr, 3);
    if (slot >= 0) SoundSlot_SetVolume(slot, volume, 0);
}

void CSound::Discard() {
    SoundSlot_Free(slot);
    slot = -1;
}

void CSound::Restore() {
    // Load overwrites the slot number without giving the old slot back, so that has to happen
    // first.
    Discard();
    Load();
}

// Can still return -1 after trying to load; the slot functions accept that and do nothing.
int CSound::GetSoundId() {
    if (slot < 0) Load();
    return slot;
}

// ---- the resource table ----

void Sound_FreeAll() {
    Sound_DeleteAll();
    for (char* n : g_legacy.names) MEM_FREE(n);
    g_legacy.names.clear();
}

// Reads the sound table: a count, then that many 4-byte file offsets, one to a record. Nothing is
// decoded here. Wave_Init must follow to turn each waveIndex into a pointer, and then
// Sound_Prepare to load the sounds marked for preloading.
bool Sound_Init(const DataView& file, uint32_t body, uint32_t length) {
    Sound_Print("Sound_Init()\n");
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("SOND: the sound count does not fit the chunk");
    // The old table is dropped after the count has been checked, so a chunk refused above leaves
    // it in place.
    Sound_FreeAll();
    g_legacy.sounds.assign(n, nullptr);
    g_legacy.names.assign(n, nullptr);
    for (int32_t i = 0; i < n; i++) {
        uint32_t rec;
        file.U32(body + 4 + 4 * i, &rec);
        // An offset of 0 is a hole: the entry stays null and the later sounds keep their indices.
        if (rec == 0) continue;
        // A record is nine 4-byte fields, the last at offset 32, hence 36 bytes. Checking them
        // together here covers the reads below, including the two floats copied straight from the
        // file's memory.
        if (!file.In(rec, 36)) return Runner_Damaged("SOND: record %d lies outside the file", i);
        uint32_t nameOff, extOff, fileOff;
        int32_t kind, effects, preload, wave;
        float volume, pan;
        file.U32(rec, &nameOff);
        file.I32(rec + 4, &kind);
        file.U32(rec + 8, &extOff);
        file.U32(rec + 12, &fileOff);
        file.I32(rec + 16, &effects);
        std::memcpy(&volume, file.base + rec + 20, 4);
        std::memcpy(&pan, file.base + rec + 24, 4);
        file.I32(rec + 28, &preload);
        file.I32(rec + 32, &wave);
        const char *name, *ext, *fname;
        if (!file.Text(nameOff, &name) || !file.Text(extOff, &ext) || !file.Text(fileOff, &fname))
            return Runner_Damaged("SOND: record %d names a text outside the file", i);
        // Created after the last check that can fail, so an early return has no half-built sound
        // to free.
        CSound* s = new CSound();
        s->kind = kind;
        s->extension = Dup(ext);
        s->fileName = Dup(fname);
        s->effects = effects;
        s->volume = volume;
        s->pan = pan;
        s->preload = preload != 0;
        s->waveIndex = wave;
        g_legacy.sounds[i] = s;
        size_t len = name ? std::strlen(name) + 1 : 1;
        char* copy = (char*)MEM_ALLOC(len, true);
        if (name) std::memcpy(copy, name, len);
        g_legacy.names[i] = copy;
    }
    return true;
}

// Links each sound to its wave data. A list that does not fit is treated as empty, and a sound
// whose index or entry is out of range is left without data instead of failing the whole load.
bool Wave_Init(const DataView& file, uint32_t body, uint32_t length) {
    Sound_Print("Wave_Init()\n");
    int32_t m = 0;
    if (!file.List(body, body + length, &m)) m = 0;
    for (CSound* s : g_legacy.sounds) {
        if (!s) continue;
        s->waveData = nullptr;
        if (s->waveIndex < 0 || s->waveIndex >= m) continue;
        uint32_t off, len;
        file.U32(body + 4 + 4 * (uint32_t)s->waveIndex, &off);
        // The room left is found by subtraction because off + 4 + len could wrap around in 32
        // bits. With a file of 1000 bytes and an entry at 900, 96 bytes remain after the length
        // field, so a length of 97 is refused.
        if (off == 0 || !file.U32(off, &len) || len > file.size - off - 4) continue;
        // Points at the length field, which SoundSlot_LoadWave expects. Nothing is copied, so the
        // file's memory must outlive the sounds.
        s->waveData = file.base + off;
    }
    return true;
}

bool Sound_Prepare() {
    for (CSound* s : g_legacy.sounds)
        if (s && s->preload) s->Load();
    return true;
}

int Sound_Count() { return (int)g_legacy.sounds.size(); }
bool Sound_Exists(int i) { return i >= 0 && i < (int)g_legacy.sounds.size() && g_legacy.sounds[i]; }
CSound* Sound_Get(int i) { return Sound_Exists(i) ? g_legacy.sounds[i] : nullptr; }
const char* Sound_GetName(int i) {
    return Sound_Exists(i) && g_legacy.names[i] ? g_legacy.names[i] : "<undefined>";
}

// Case counts, and of several sounds with the same name the one with the lowest index is found.
int Sound_Find(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < g_legacy.sounds.size(); i++)
        if (g_legacy.sounds[i] && g_legacy.names[i] && std::strcmp(g_legacy.names[i], name) == 0) return (int)i;
    return -1;
}

int Sound_Add(const char* path, int kind, bool preload) {
    CSound* s = new CSound();
    g_legacy.sounds.push_back(s);
    size_t len = path ? std::strlen(path) + 1 : 1;
    char* copy = (char*)MEM_ALLOC(len, true);
    if (path) std::memcpy(copy, path, len);
    // An added sound is named by its full path as given, so Sound_Find finds it by that path.
    g_legacy.names.push_back(copy);
    return s->LoadFromFile(path, kind, preload) ? (int)g_legacy.sounds.size() - 1 : -1;
}

bool Sound_Replace(int index, const char* path, int kind, bool preload) {
    if (index < 0 || index >= (int)g_legacy.sounds.size()) return false;
    delete g_legacy.sounds[index];
    // A fresh object rather than a cleared one: Clear keeps waveData, and Load would prefer that
    // old data to the new file. The entry's name in the table stays as it was.
    g_legacy.sounds[index] = new CSound();
    return g_legacy.sounds[index]->LoadFromFile(path, kind, preload);
}

bool Sound_Delete(int index) {
    if (!Sound_Exists(index)) return false;
    delete g_legacy.sounds[index];
    g_legacy.sounds[index] = nullptr;
    MEM_FREE(g_legacy.names[index]);
    g_legacy.names[index] = nullptr;
    return true;
}

void Sound_DeleteAll() {
    for (CSound*& s : g_legacy.sounds) {
        delete s;
        s = nullptr;
    }
    g_legacy.sounds.clear();
}

// ---- process entry points ----

void Sound_ListOutputsAhead() {
    if (Disabled() || g_legacy.alutOpen || QNOpenAL_DeviceKind() != QNDeviceKind::Sound) return;
    paud::ListOutputsAhead();
}

void Sound_InitHardware() {
    g_legacy.masterVolume = 1.0f;
    if (!Disabled()) {
        g_legacy.initialised = true;
        g_legacy.musicName[0] = 0;
        // ALUT reports an error when it is initialised twice, so a second start without a
        // Sound_Quit between keeps the open one.
        if (!g_legacy.alutOpen) {
            int argc = 0;
            char empty[1] = {0};
            char* argv[1] = {empty};
            g_legacy.alutOpen = alutInit(&argc, argv) == AL_TRUE;
        }
        SoundHardware_CheckErrors();
    }
    // Slot numbers given out earlier mean nothing after this, so sounds have to be loaded after
    // the hardware is started.
    g_legacy.slots.clear();
    MP3_Init();
    Audio_Init();
}

void SoundTick() {
    if (Disabled()) return;
    ProfilerSectionScope profile(eSection_SoundTick);
    if (g_legacy.initialised) {
        Audio_CheckError("SoundHardware::Tick");
        for (SoundSlot& slot : g_legacy.slots) {
            HardwareSound* h = slot.hardware;
            if (!slot.inUse || !h || h->fadeStepsLeft <= 0) continue;
            // The last step assigns the target instead of adding, so rounding errors do not
            // remain. From 1.0 to 0.4 in three steps the volume goes 0.8, 0.6, 0.4.
            h->volume = --h->fadeStepsLeft > 0 ? h->volume + h->fadeStep : h->fadeTarget;
            // The target itself is not limited when the fade is set up, so a fade to 1.5 is held
            // at 1 here.
            if (h->volume < 0) h->volume = 0;
            if (h->volume > 1) h->volume = 1;
            for (ALuint s : h->sources) {
                ALint st = 0;
                alGetSourcei(s, AL_SOURCE_STATE, &st);
                SoundHardware_CheckErrors();
                if (st == AL_PLAYING) {
                    alSourcef(s, AL_GAIN, h->volume * g_legacy.masterVolume);
                    SoundHardware_CheckErrors();
                }
            }
        }
        if (g_legacy.musicFadeStepsLeft > 0) {
            // The volume is kept after the fade, as MP3_Play applies it to the next piece of music
            // too.
            g_legacy.musicVolume = --g_legacy.musicFadeStepsLeft > 0 ? g_legacy.musicVolume + g_legacy.musicFadeStep
                                                                     : g_legacy.musicFadeTarget;
            MP3_SetVolume(g_legacy.musicVolume);
        }
        MP3_Tick();
    }
    Audio_Tick();
}

void Sound_Quit() {
    // A list still being made (a run ending before the card opened) is waited for: SDL's audio must not be
    // starting while it quits.
    paud::DropOutputList();
    if (!g_legacy.initialised) return;
    Audio_Quit();
    // AL objects are deleted while the context still exists; alutExit below destroys it.
    for (HardwareSound* h : g_legacy.hardware) {
        alDeleteSources(4, h->sources);
        alDeleteBuffers(1, &h->buffer);
        delete h;
    }
    g_legacy.hardware.clear();
    // The slots point at the hardware sounds just deleted. With the table empty, SlotValid refuses
    // the numbers that sounds still hold.
    g_legacy.slots.clear();
    if (g_legacy.alutOpen) alutExit();
    g_legacy.alutOpen = false;
    // Must come before aliasNumber is reset, because MP3_Stop needs the number to name what it
    // closes.
    MP3_Quit();
    pmci::CloseAll(); // as the end of the process would: music that played to its end leaves its alias open
    g_legacy.aliasNumber = 0;
    g_legacy.initialised = false;
    g_legacy.musicPlayName.clear();
}

// Takes effect at a sound's next play or fade step; a source already playing at a steady volume
// keeps its gain. The music player does not use it.
void Sound_SetGlobalVolume(float volume) { g_legacy.masterVolume = volume; }

// GetSoundId loads the sound if needed. The time of 1 ms makes a fade of one step, so the sound's
// own volume is reached at the next tick, and for a music sound it goes to the music player.
void Sound_Play(int index, bool loop) {
    CSound* s = Sound_Get(index);
    if (!s) return;
    SoundSlot_Play(s->fileName, s->GetSoundId(), loop);
    SoundSlot_SetVolume(s->GetSoundId(), s->volume, 1);
}

// ---- MCI ----
// Both players talk to the media control layer (os/OS_Mci.h) in command strings. The music player prints a line
// for every command that fails and goes on; the CD player and MCI_command ignore the error numbers.

int MCI_Send(const char* command, char* reply, int replySize) { return pmci::Send(command, reply, replySize); }

namespace {
// The format takes the alias number. The failure text must match the path argument: two strings,
// path and error, when a path is given, and the error alone when it is null.
void MusicCommand(const char* failure, const char* path, const char* format, int n) {
    char command[1024];
    std::snprintf(command, sizeof command, format, n);
    int e = MCI_Send(command, nullptr, 0);
    if (e == 0) return;
    if (path) Sound_Print(failure, path, pmci::ErrorText(e));
    else Sound_Print(failure, pmci::ErrorText(e));
}

bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    // Equal when both strings end together, so "play" does not match "playing".
    return *a == *b;
}

bool MusicMode(const char* a, const char* b) {
    // The reply starts zeroed, so a failed query that writes nothing matches neither mode.
    char command[1024], reply[1024] = {};
    std::snprintf(command, sizeof command, "status MediaFile%d mode", g_legacy.aliasNumber);
    int e = MCI_Send(command, reply, sizeof reply);
    if (e != 0) Sound_Print("error getting mp3 status - %s\n", pmci::ErrorText(e));
    return SameIgnoringCase(reply, a) || (b && SameIgnoringCase(reply, b));
}

// The mixer wakes when music starts playing (its thread sleeps while nothing plays).
void WakeMixer() { QNOpenAL_RaisePlaySignal(); }
} // namespace

void MP3_Init() { pmci::SetPlayHook(WakeMixer); }

void MP3_Play(const char* fileName, bool loop) {
    std::string path = fileName && (fileName[0] == '/' || fileName[0] == '\\')
                           ? std::string(fileName)
                           : std::string(LoadSave_GetProgramDirectory()) + (fileName ? fileName : "");
    int n = ++g_legacy.aliasNumber;
    char command[1024];
    // Music that played to its end keeps its alias open (the stop leaves it alone); once the number has gone back
    // to 0 and up again, that old alias would refuse the open and play the old music instead. It is closed first.
    std::snprintf(command, sizeof command, "close MediaFile%d", n);
    MCI_Send(command, nullptr, 0);
    std::snprintf(command, sizeof command, "open \"%s\" type mpegvideo alias MediaFile%d", path.c_str(), n);
    int e = MCI_Send(command, nullptr, 0);
    if (e != 0) Sound_Print("error opening mp3 file %s - %s\n", path.c_str(), pmci::ErrorText(e));
    MusicCommand("error opening set file time format for %s - %s\n", path.c_str(), "set MediaFile%d time format milliseconds", n);
    MusicCommand("error opening set file seek exactly for %s - %s\n", path.c_str(), "set MediaFile%d seek exactly on", n);
    MusicCommand("error playing file for %s - %s\n", path.c_str(), loop ? "play MediaFile%d repeat" : "play MediaFile%d", n);
    // A newly opened alias knows nothing of earlier volume commands, so the remembered volume is
    // sent again.
    MP3_SetVolume(g_legacy.musicVolume);
}

void MP3_Stop() {
    // The number is tested first because MP3_IsActive would otherwise ask about MediaFile0, an
    // alias that MP3_Play does not hand out after a stop: it counts up from 0 to 1 before opening.
    if (g_legacy.aliasNumber == 0 || !MP3_IsActive()) return;
    MusicCommand("error stopping mp3 file seeking - %s\n", nullptr, "seek MediaFile%d to start", g_legacy.aliasNumber);
    MusicCommand("error stopping mp3 - %s\n", nullptr, "stop MediaFile%d", g_legacy.aliasNumber);
    MusicCommand("error closing mp3 - %s\n", nullptr, "close MediaFile%d", g_legacy.aliasNumber);
    g_legacy.aliasNumber = 0;
}

bool MP3_IsPlaying() { return MusicMode("playing", nullptr); }
bool MP3_IsActive() { return MusicMode("playing", "paused"); }
int MP3_AliasNumber() { return g_legacy.aliasNumber; }

void MP3_SetVolume(float volume) {
    if (g_legacy.aliasNumber == 0) return;
    float scaled = volume * 1000.0f;
    // Volumes 0 to 1 become 0 to 1000, so 0.5 is sent as 500. The limits come before the cast
    // because converting a float outside the range of int is undefined; NaN is the one value
    // unequal to itself and becomes 0.
    int v = scaled >= 2147483647.0f ? INT32_MAX : scaled <= -2147483648.0f ? INT32_MIN : scaled == scaled ? (int)scaled : 0;
    char command[1024];
    std::snprintf(command, sizeof command, "setaudio MediaFile%d volume to %d", g_legacy.aliasNumber, v);
    int e = MCI_Send(command, nullptr, 0);
    if (e != 0) Sound_Print("error setting mp3 volume to %g(%d) - %s\n", (double)volume, v, pmci::ErrorText(e));
}

void MP3_Tick() {}

void MP3_Quit() { MP3_Stop(); }

// ---- the CD player ----
// Nothing survives between calls but the device's own state; every operation that switches the device to
// milliseconds switches it back to tracks, minutes, seconds and frames before it returns.

namespace {
char g_cdReply[21];     // the device is told it holds 20 characters
char g_cdCommand[256];

// The reply lives in one shared buffer that the next Cd call overwrites, so it must be read before
// then. It is emptied first: a command that fails without writing reads as 0 or as no matching
// mode.
const char* Cd(const char* command) {
    g_cdReply[0] = 0;
    MCI_Send(command, g_cdReply, 20);
    return g_cdReply;
}

// Leading white space, an optional sign, then digits up to the first other character; 0 without digits.
int ReadInteger(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') s++;
    int64_t v = 0;
    // Stops growing at INT32_MAX + 1, so a long row of digits cannot overflow. The extra 1 lets
    // -2147483648 through; "99999999999" is held at 2147483648 and clamped to 2147483647 below.
    for (; *s >= '0' && *s <= '9'; s++) v = std::min<int64_t>(v * 10 + (*s - '0'), (int64_t)INT32_MAX + 1);
    v = negative ? -v : v;
    return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// `count` characters of the reply from `at`, read as an integer.
int ReadField(const char* reply, size_t at, size_t count) {
    // Zeroed and filled with at most seven characters, so the field is terminated for ReadInteger.
    char field[8] = {};
    std::memcpy(field, reply + at, std::min(count, sizeof field - 1));
    return ReadInteger(field);
}
} // namespace

void CD_Init() {
    // Closing first ends any earlier session, so the open below starts a new one.
    Cd("close cdaudio");
    Cd("open cdaudio");
}

bool CD_Present() {
    Cd("open cdaudio");
    return std::strcmp(Cd("status cdaudio media present"), "true") == 0;
}

int CD_Number() {
    Cd("open cdaudio");
    return CD_Present() ? ReadInteger(Cd("status cdaudio number of tracks")) : 0;
}

bool CD_Playing() {
    Cd("open cdaudio");
    return CD_Present() && std::strcmp(Cd("status cdaudio mode"), "playing") == 0;
}

bool CD_Paused() {
    Cd("open cdaudio");
    if (!CD_Present()) return false;
    const char* mode = Cd("status cdaudio mode");
    // "stopped" counts as paused, so this is also true after CD_Stop with a disc in the drive.
    return std::strcmp(mode, "paused") == 0 || std::strcmp(mode, "stopped") == 0;
}

int CD_Track() {
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    // In the tmsf format the position reads tt:mm:ss:ff, so the first two characters are the
    // track: "03:01:25:10" gives 3.
    return ReadField(Cd("status cdaudio position"), 0, 2);
}

int CD_Length() {
    Cd("open cdaudio");
    Cd("set cdaudio time format ms wait");
    int length = CD_Present() ? ReadInteger(Cd("status cdaudio length wait")) : 0;
    Cd("set cdaudio time format tmsf wait");
    return length;
}

int CD_TrackLength(int track) {
    Cd("open cdaudio");
    // CD_Number is 0 without a disc, so every track is refused then. This return comes before the
    // format is switched, so there is nothing to switch back.
    if (track <= 0 || track > CD_Number()) return 0;
    Cd("set cdaudio time format milliseconds wait");
    int length = 0;
    if (CD_Present()) {
        std::snprintf(g_cdCommand, sizeof g_cdCommand, "status cdaudio length track %d", track);
        length = ReadInteger(Cd(g_cdCommand));
    }
    Cd("set cdaudio time format tmsf wait");
    return length;
}

int CD_Position() {
    Cd("open cdaudio");
    Cd("set cdaudio time format milliseconds wait");
    int position = CD_Present() ? ReadInteger(Cd("status cdaudio position")) : 0;
    Cd("set cdaudio time format tmsf wait");
    return position;
}

int CD_TrackPosition() {
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    const char* reply = Cd("status cdaudio position"); // tt:mm:ss:ff
    size_t n = std::strlen(reply);
    // For "03:01:25:10" the minutes are 1 and the seconds 25, giving 85000 ms. The frames are
    // dropped, so the result is in whole seconds. The length tests make sure both digits of a
    // field are there.
    int minutes = n > 4 ? ReadField(reply, 3, 2) : 0;
    int seconds = n > 7 ? ReadField(reply, 6, 2) : 0;
    return (minutes * 60 + seconds) * 1000;
}

void CD_Play(int first, int last) {
    if (!CD_Present()) return;
    Cd("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first <= 0) first = 1;
    // Playing ends where the "to" position begins, so the track after the last one is named: 2 to
    // 4 on a disc of ten becomes "from 2 to 5". When no track follows, the disc plays to its end.
    // The bare numbers mean tracks because the format is tmsf.
    if (last < CD_Number()) std::snprintf(g_cdCommand, sizeof g_cdCommand, "play cdaudio from %d to %d", first, last + 1);
    else std::snprintf(g_cdCommand, sizeof g_cdCommand, "play cdaudio from %d", first);
    Cd(g_cdCommand);
}

void CD_Stop() {
    if (CD_Present()) Cd("stop cdaudio");
}

void CD_Pause() {
    if (CD_Present()) Cd("pause cdaudio");
}

void CD_Resume() {
    // A play without a "from" goes on from the current position.
    if (CD_Present()) Cd("play cdaudio");
}

void CD_SetPosition(int ms) {
    if (!CD_Present()) return;
    Cd("set cdaudio time format milliseconds wait");
    // A playing disc goes on playing from the new position; otherwise the position is moved
    // without starting it.
    const char* format = CD_Playing() ? "play cdaudio from %d" : "seek cdaudio to %d";
    std::snprintf(g_cdCommand, sizeof g_cdCommand, format, ms);
    Cd(g_cdCommand);
    Cd("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int ms) {
    if (!CD_Present()) return;
    int track = CD_Track();
    if (track <= 0) return;
    char position[64];
    // Written as track, minutes and seconds: 85000 ms in track 3 gives "3:1:25". What is left
    // below a second is dropped.
    std::snprintf(position, sizeof position, "%d:%d:%d", track, ms / 60000, (ms % 60000) / 1000);
    Cd("set cdaudio time format tmsf wait");
    std::snprintf(g_cdCommand, sizeof g_cdCommand, "%s%s", CD_Playing() ? "play cdaudio from " : "seek cdaudio to ",
                  position);
    Cd(g_cdCommand);
    Cd("set cdaudio time format tmsf");
}

void CD_OpenDoor() {
    Cd("open cdaudio");
    Cd("set cdaudio door open");
}

void CD_CloseDoor() {
    Cd("open cdaudio");
    Cd("set cdaudio door closed");
}
