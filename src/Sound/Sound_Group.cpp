// Audio groups: sounds whose data lives in "audiogroup%d.dat" until a script loads the group. A worker thread
// prepares the group's sounds; the step that sees it finished makes the group loaded and posts its event.
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Base/Base_DataFile.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Ogg.h"
#include "Support/Support_Data_Structures.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Indexed by AudioGroup::state, so the order must match its values 0 to 3.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

AudioGroup* GroupAt(int g) { return g >= 0 && g < (int)g_Audio.groups.size() ? g_Audio.groups[g] : nullptr; }

// Walks the asset list without a lock, so the list must not change while a loader runs. Each
// prepared sound raises the count and then the percentage.
int32_t LoaderThread(Thread* t) {
    AudioGroup* group = (AudioGroup*)t->data;
    for (CSoundAsset* s : g_Audio.assets) {
        if (!s || s->audioGroup != group->index) continue;
        Audio_PrepareSound(s, group->index);
        int32_t loaded = ++group->loadedCount;
        // Taken only for writing the percentage, after the slow preparation, so GetProgress does
        // not wait for a whole sound.
        MutexScope scope(t->termMutex);
        // Whole percents, rounded down: 3 of 8 sounds give 300 / 8 = 37.
        group->progress = group->soundCount > 0 ? loaded * 100 / group->soundCount : 100;
    }
    return 0;
}
} // namespace

void AudioGroup::SetState(int32_t s) {
    if (s == state) return;
    state = s;
    // The mask keeps the index inside the four names whatever value is passed.
    Sound_Print("Audio group %d -> %s\n", index, kStateNames[s & 3]);
}

// Only a loading group reads the worker's figure, under the mutex the worker writes it with. A
// loaded group answers 100, an unloaded or unloading one 0.
int32_t AudioGroup::GetProgress() {
    if (state == 2) return 100;
    if (state != 1 || !thread) return 0;
    MutexScope scope(thread->termMutex);
    return progress;
}

// The wait comes first because the loader uses the group and its file bytes. The counts return to
// 0 so that AudioGroupSet_ListSounds can count afresh.
void AudioGroup::Release() {
    if (thread) {
        // The records are never freed under a running loader.
        Thread_Wait(thread);
        thread->termMutex.Destroy();
        delete thread;
        thread = nullptr;
    }
    sounds.clear();
    MEM_FREE(fileData);
    fileData = nullptr;
    std::free(name);
    name = nullptr;
    soundCount = listedCount = 0;
    loadedCount = 0;
    progress = 0;
}

// The chunk holds a count and then one record offset for each group, so the offset of group 2 lies
// at body + 12. A group's place in this list becomes its index.
bool AudioGroup_Load(const DataView& file, uint32_t body, uint32_t length) {
    Sound_Print("AudioGroup_Load()\n");
    int32_t n;
    if (!file.List(body, body + length, &n)) return Runner_Damaged("AGRP: the group count does not fit the chunk");
    AudioGroupSet_Release();
    for (int32_t i = 0; i < n; i++) {
        AudioGroup* g = new AudioGroup();
        g->index = i;
        uint32_t rec, nameOff = 0;
        // The result goes unchecked because List has already refused a count that does not fit the
        // chunk.
        file.U32(body + 4 + 4 * i, &rec);
        if (rec && !file.U32(rec, &nameOff)) return Runner_Damaged("AGRP: group %d lies outside the file", i);
        const char* name = nullptr;
        if (!file.Text(nameOff, &name)) return Runner_Damaged("AGRP: group %d names a text outside the file", i);
        g->name = name ? strdup(name) : nullptr;
        g_Audio.groups.push_back(g);
    }
    return true;
}

// Counts first and lists second. It has to run after groups and assets exist and before any load,
// since AudioGroupSet_Load refuses a group with a sound count of 0.
void AudioGroupSet_ListSounds() {
    if (g_Audio.groups.empty()) return;
    for (CSoundAsset* s : g_Audio.assets)
        if (AudioGroup* g = s ? GroupAt(s->audioGroup) : nullptr) g->soundCount++;
    for (CSoundAsset* s : g_Audio.assets) {
        AudioGroup* g = s ? GroupAt(s->audioGroup) : nullptr;
        if (g && g->listedCount < g->soundCount) {
            g->sounds.push_back(s);
            g->listedCount++;
        }
    }
}

// True means that loading has started; the group counts as loaded only once AudioGroupSet_Tick
// sees the worker finish. Group 0 is refused, as it is treated as loaded from the start.
bool AudioGroupSet_Load(int index) {
    AudioGroup* g = index > 0 ? GroupAt(index) : nullptr;
    if (!g || g->soundCount <= 0 || g->state != 0) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", index);
    size_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (!data) {
        Sound_Print("Failed to load %s\n", name);
        return false;
    }
    // The chunk name lies at byte 8, its length at byte 12 and its content from byte 16.
    uint32_t chunkSize = 0;
    if (size >= 16) std::memcpy(&chunkSize, data + 12, 4);
    // The size test has to come first: it keeps the name comparison inside the data and size - 16
    // from wrapping. A file of 1000 bytes may hold a chunk of at most 984.
    if (size < 16 || size > 0xFFFFFFFFu || chunkSize == 0 || std::memcmp(data + 8, "AUDO", 4) != 0 ||
        chunkSize > size - 16) {
        Sound_Print("Format error loading %s\n", name);
        MEM_FREE(data);
        return false;
    }
    // From here the group owns the bytes, until AudioGroupSet_Tick finishes an unload or Release
    // frees them.
    g->fileData = data;
    g->fileSize = (uint32_t)size;
    g->SetState(1);
    // Reset before the worker starts, so an earlier load's figures neither show nor add to the new
    // ones.
    g->loadedCount = 0;
    g->progress = 0;
    // Done on the calling thread before Thread_Start, because the loader prepares the sounds from
    // what this sets up.
    Audio_WAVs(data, (uint32_t)size, 16, chunkSize, index);
    if (!g->thread) {
        g->thread = new Thread();
        Thread_Init(g->thread);
    }
    Thread_Wait(g->thread); // a finished earlier load
    Thread_Start(g->thread, LoaderThread, g);
    return true;
}

// Only asks the voices to stop, without forcing them. The data stays until AudioGroupSet_Tick
// finds the group idle, and a group still loading cannot be unloaded.
bool AudioGroupSet_Unload(int index) {
    AudioGroup* g = index > 0 ? GroupAt(index) : nullptr;
    if (!g || g->state != 2) return false;
    g->SetState(3);
    Audio_StopGroup(index);
    return true;
}

bool AudioGroupSet_IsLoaded(int index) {
    if (index == 0) return true;
    AudioGroup* g = GroupAt(index);
    return g && g->state == 2;
}

double AudioGroupSet_GetProgress(int index) {
    if (index == 0) return 100.0;
    AudioGroup* g = GroupAt(index);
    return g ? g->GetProgress() : 0.0;
}

const char* AudioGroupSet_GetName(int index) {
    AudioGroup* g = GroupAt(index);
    return g && g->name ? g->name : "<undefined>";
}

void AudioGroupSet_Tick() {
    for (int i = 1; i < (int)g_Audio.groups.size(); i++) {
        AudioGroup* g = g_Audio.groups[i];
        if (!g) continue;
        if (g->state == 3) {
            // A voice that is still active may be reading the group's data, so the release is put
            // off and tested again on the next tick.
            if (!Audio_IsGroupIdle(i)) continue;
            // The sounds let go of their buffers and pointers before the file bytes are freed, so
            // none is left pointing into freed memory.
            for (CSoundAsset* s : g->sounds) {
                s->ReleaseBuffer();
                s->waveData = nullptr;
                s->oggData = nullptr;
                s->oggSize = 0;
            }
            MEM_FREE(g->fileData);
            g->fileData = nullptr;
            g->SetState(0);
        } else if (g->state == 1 && g->thread && g->thread->running.load() == 0) {
            // Finishes with the worker before the group is announced as loaded, so the state never
            // changes under a running loader.
            Thread_Wait(g->thread);
            g->SetState(2);
            int map = DsMap_CreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", (double)i, nullptr);
            Async_PostEvent(map, eAsyncEvent_SaveLoad);
        }
    }
}

void AudioGroupSet_Release() {
    for (AudioGroup* g : g_Audio.groups)
        if (g) {
            // Waits for the group's loader, so this can block until a running load is done.
            g->Release();
            delete g;
        }
    g_Audio.groups.clear();
}

// A voice counts for as long as it is active, which includes one that is still stopping.
bool Audio_IsGroupIdle(int index) {
    for (AudioVoice* v : g_Audio.voices) {
        if (!v->active) continue;
        CSoundAsset* s = Audio_GetSound(v->soundId);
        if (s && s->audioGroup == index) return false;
    }
    return true;
}

void Audio_StopGroup(int index) {
    if (g_Audio.disabled || !g_Audio.engineOn) return;
    for (AudioVoice* v : g_Audio.voices) {
        if (!v->active) continue;
        CSoundAsset* s = Audio_GetSound(v->soundId);
        if (s && s->audioGroup == index) Audio_StopVoice(v, false);
    }
}

void Audio_GroupSetGain(int index, float gain, int timeMs) {
    // Applies to the sounds themselves: the place in the asset list is the sound id, since
    // data-file ids start at 0.
    for (size_t k = 0; k < g_Audio.assets.size(); k++)
        if (g_Audio.assets[k] && g_Audio.assets[k]->audioGroup == index) Audio_SetGain((int)k, gain, timeMs);
}
