// Drawing a room through its layers: every visible layer from the greatest depth to the smallest, each element
// by its kind; tilemaps as runs of textured quads over the visible cells, with the tile word's mirror, flip and
// rotate bits and the tileset's animation frames.
#pragma once
#include <cstdint>

class CBackground;
class CGameRoom;
struct RoomLayer;
struct LayerElement;

// rect: the view rectangle (left, top, right, bottom).
void Layer_DrawAll(CGameRoom* room, const int32_t rect[4]);
// One tilemap; with a layer at the layer's place and draw depth, without one at (x, y) and depth z.
void Tilemap_Draw(const int32_t rect[4], RoomLayer* layer, LayerElement* tilemap, float x, float y, float z);
// One tile word of a tileset at (x, y), depth z.
void Tile_Draw(const int32_t rect[4], CBackground* tileset, uint32_t word, float frame, float x, float y, float z);
// Runs a layer's begin or end script with the layer as the event's object (nothing for -1).
void Layer_RunScript(int32_t layerId, int32_t script, int type, int number);
// Performs a draw event for the instances of every visible layer, from the greatest depth to the smallest, with
// each layer's begin and end scripts; clear: the target is cleared once, before the first instance that has
// the event. Returns whether it cleared.
bool Layer_DrawEvent(CGameRoom* room, int type, int number, bool clear, void (*clearFn)());
