// The legacy sound system: sounds of games that leave the audio engine off, played through freealut buffers and
// four QNOpenAL sources per sound in turn, with .mp3 (and .mid/.midi) files handed to the MCI music player. Its
// start-up, per-frame tick and shut-down also start, tick and stop the audio engine.
#pragma once
#include <cstdint>

struct DataView;

struct CSound {
    int32_t kind = -1;
    char* extension = nullptr;
    char* fileName = nullptr;
    uint8_t* stream = nullptr; // a whole file read from disk (sounds added or replaced at run time)
    uint32_t streamSize = 0;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;
    const uint8_t* waveData = nullptr;
    int32_t waveIndex = 0;

    ~CSound() { Clear(); }
    void Clear();
    // False when the path names no file. The file is read through the file sandbox (the save area first, then the
    // program's files); false when the sandbox refuses it. The bytes are kept as they are: a file the sound loader
    // cannot read plays nothing.
    bool LoadFromFile(const char* path, int kind, bool preload);
    void Load();
    // Gives the slot and its hardware sound back; the next use loads the sound again.
    void Discard();
    // Loads the sound again (into a new slot).
    void Restore();
    int GetSoundId();
};

void Sound_FreeAll();
bool Sound_Init(const DataView& file, uint32_t body, uint32_t length);
bool Wave_Init(const DataView& file, uint32_t body, uint32_t length);
bool Sound_Prepare();
int Sound_Count();
bool Sound_Exists(int index);
CSound* Sound_Get(int index);
const char* Sound_GetName(int index);
int Sound_Find(const char* name);
int Sound_Add(const char* path, int kind, bool preload);
bool Sound_Replace(int index, const char* path, int kind, bool preload);
bool Sound_Delete(int index);
void Sound_DeleteAll();

// Process entry points.
void Sound_InitHardware();
// Has the sound card's outputs listed on a thread of their own while the start goes on (the window, the device,
// the data file), for Sound_InitHardware to take; nothing when sound is off or the card is already open.
void Sound_ListOutputsAhead();
void SoundTick();
void Sound_Quit();
void Sound_SetGlobalVolume(float volume);
void Sound_Play(int index, bool loop);

// Slots and the back end (also used by the legacy builtins).
void SoundSlot_Stop(const char* fileName, int slot);
bool SoundSlot_IsPlaying(const char* fileName, int slot);
void SoundSlot_StopAll();
void SoundSlot_SetVolume(int slot, double volume, int timeMs);
// Which source of a hardware sound plays next (0..3), -1 for a slot without one: for tests.
int SoundSlot_NextSource(int slot);
// The slots in use, and whether a slot holds a hardware sound: for tests.
int SoundSlot_InUse();
bool SoundSlot_HasHardware(int slot);

// The MCI music player and CD player, over the media control layer (os/OS_Mci.h). The music player plays .mp3
// files (and the .mp3 files that stand in for .mid and .midi sounds) under the aliases MediaFile1, MediaFile2 ...
// and prints a line for every command that fails; the CD player drives the device "cdaudio".
void MP3_Init();
void MP3_Play(const char* fileName, bool loop);
void MP3_Stop();
bool MP3_IsPlaying();
bool MP3_IsActive();
// The number of the current alias (0: no music open).
int MP3_AliasNumber();
void MP3_SetVolume(float volume);
void MP3_Tick();
void MP3_Quit();
void CD_Init();
bool CD_Present();
int CD_Number();
bool CD_Playing();
bool CD_Paused();
int CD_Track();
int CD_Length();
int CD_TrackLength(int track);
int CD_Position();
int CD_TrackPosition();
void CD_Play(int first, int last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int ms);
void CD_SetTrackPosition(int ms);
void CD_OpenDoor();
void CD_CloseDoor();
// Sends a command to the media control layer; the reply text goes into reply. Returns the error number (0: none).
int MCI_Send(const char* command, char* reply, int replySize);
