// The sound builtins: the legacy sound builtins, the CD builtins with MCI_command, and the audio engine's family.
#pragma once

void Function_Sound_Register();
