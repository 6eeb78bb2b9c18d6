// The layer builtins: layers, their background, sprite, tile, tilemap and instance elements, tile words, the
// target room and the forced draw depth.
#pragma once

class CGameRoom;

void InitFunctions_Layers();
// The room the layer builtins work on: the room chosen with layer_set_target_room when it exists (its running
// copy, else the room of the game data), else the current room.
CGameRoom* Layer_GetTargetRoom();
