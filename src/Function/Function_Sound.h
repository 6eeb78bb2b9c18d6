// The sound builtins: the legacy sound builtins, the CD builtins with MCI_command, and the audio engine's family.
#pragma once

void Function_Sound_Register();
// The sound resource builtins (sound_exists to sound_delete, audio_delete), registered with the other resource
// builtins after the background ones.
void Function_Sound_RegisterResources();
