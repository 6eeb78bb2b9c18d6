// The room's builtin variables (Room_Variables.cpp) given to the registry of builtin variables; done at
// start-up (Room_InstallHooks).
#pragma once

void Room_ProvideVariables();

// The game's steps per second as room_speed reads it, for everything that counts frames by it: with layer-format
// data the frame-rate timer's rate (which the header's game speed, game_set_speed and room_speed set), else the
// current room's speed; 0 without a room.
double Room_GameSpeed();
