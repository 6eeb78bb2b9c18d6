// The layer builtins: layers, their background, sprite, tile, tilemap and instance elements, tile words, the
// target room and the forced draw depth.
#pragma once

class CGameRoom;

void InitFunctions_Layers();
