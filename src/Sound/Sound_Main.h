// How the game data and the runner reach the sound systems: the chunk readers, the preparation step, and the
// start-up, per-frame and shut-down entry points the runner calls.
#pragma once

// Installs the SOND, AUDO and AGRP readers (to the audio engine when the game's options switch it on, else to the
// legacy sound system), the reset of the sound tables and the sound preparation step.
void Sound_InstallChunkReaders();
// The preparation step: opens the output (unless audio is disabled), starts the audio engine, prepares the sounds.
bool Sound_PrepareAll();
// "-noaudio": no output device, every audio operation neutral.
void Sound_SetAudioDisabled(bool disabled);
// Before the game data is freed: every voice stopped and the stream threads ended.
void Sound_StopPlatform();
// Game end: the audio engine quit, the output closed, every sound table emptied.
void Sound_Shutdown();
