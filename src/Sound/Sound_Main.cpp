// The sound systems' place in loading, preparation and shut-down (see Sound_Main.h).
#include "Sound/Sound_Main.h"
#include "Option/Option_Main.h"
#include "Base/Base_DataFile.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Ogg.h"

bool Audio_ReadAudoChunk(const DataView& file, uint32_t body, uint32_t length);

namespace {
// Copies the option into engineOn before loading, because ReadWaves and ReadGroups choose their
// system by that flag and not by the option itself.
bool ReadSounds(const DataView& file, uint32_t body, uint32_t length) {
    g_Audio.engineOn = g_Options.newAudio;
    return g_Audio.engineOn ? Audio_Load(file, body, length) : Sound_Init(file, body, length);
}

bool ReadWaves(const DataView& file, uint32_t body, uint32_t length) {
    return g_Audio.engineOn ? Audio_ReadAudoChunk(file, body, length) : Wave_Init(file, body, length);
}

// The legacy branch has nothing to load from this chunk and reports success, so a game without the
// audio engine is not refused for having it.
bool ReadGroups(const DataView& file, uint32_t body, uint32_t length) {
    return g_Audio.engineOn ? AudioGroup_Load(file, body, length) : true;
}

// Empties the tables of both systems whichever one was on, then takes engineOn from the current
// options.
void ResetSounds() {
    Audio_Reset();
    Sound_FreeAll();
    g_Audio.engineOn = g_Options.newAudio;
}
} // namespace

void Sound_InstallChunkReaders() {
    Runner_SetChunkReader("SOND", ReadSounds);
    Runner_SetChunkReader("AUDO", ReadWaves);
    Runner_SetChunkReader("AGRP", ReadGroups);
    Runner_AddResetHook(ResetSounds);
    Runner_SetPrepareStep(PREPARE_SOUNDS, Sound_PrepareAll);
}

// A failure in Sound_Prepare ends the step before Audio_Prepare runs.
bool Sound_PrepareAll() {
    g_Audio.engineOn = g_Options.newAudio;
    Sound_InitHardware();
    if (!Sound_Prepare()) return false;
    Audio_Prepare();
    return true;
}

void Sound_SetAudioDisabled(bool disabled) { g_Audio.disabled = disabled; }

void Sound_StopPlatform() { Audio_StopEverything(); }

// Sound_Quit runs first, while the tables it may still need are filled.
void Sound_Shutdown() {
    Sound_Quit();
    Sound_FreeAll();
    Audio_Reset();
}
