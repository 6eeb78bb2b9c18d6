// Room layers: depth-ordered containers of elements (backgrounds, instances, sprites, tilemaps, particle systems,
// old-style tiles) with the room's three id maps, the pools their records come from, automatic layers, the
// operations that add, move and remove elements and keep instances on layers, and the stages a room's layers
// pass through (built from the data file, copied for the running room, bound at room start, released at room
// end, torn down).
#pragma once
#include "Platform/Platform_Hash.h"
#include <cstddef>
#include <cstdint>
#include <string>

class CGameRoom;
class CInstance;
struct RoomLayer;

enum LayerElementKind : uint32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_TILE_BLOCKS = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLES = 6,
    LAYER_ELEMENT_TILE = 7,
};

// Tile word: index bits 0-18 (0 = empty), mirror bit 28, flip bit 29, rotate bit 30.
constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;

struct BackgroundLayerData {
    bool visible = true, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false;
    float xscale = 1, yscale = 1;
    bool stretch = false;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1;
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
};

// One old-style tile as the room data gives it (48 bytes).
struct LayerTileRecord {
    int32_t x, y, sprite, left, top, width, height, depth, id;
    float xscale, yscale;
    uint32_t colour;
};
static_assert(sizeof(LayerTileRecord) == 48);

struct BlockTile {
    float x = 0, y = 0;
    int32_t sprite = -1, left = 0, top = 0, width = 0, height = 0;
    float depth = 0;
    int32_t id = 0;
    float xscale = 1, yscale = 1;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    bool visible = false;
};
struct TileBlock {
    BlockTile tiles[32];
    int32_t used = 0;
    TileBlock* next = nullptr;
    TileBlock* prev = nullptr;
};

// An element: the common head, then the fields of its kind (the fields a kind does not use keep their defaults).
struct LayerElement {
    uint32_t kind = 0;
    int32_t id = -1;
    bool initialised = false;
    bool named = false;
    std::string name;
    RoomLayer* layer = nullptr;
    LayerElement* next = nullptr;
    LayerElement* prev = nullptr;

    // background
    BackgroundLayerData* background = nullptr;
    // instance
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
    // tile blocks: the source records and the blocks built from them
    LayerTileRecord* tileSources = nullptr;
    int32_t tileSourceCount = 0;
    bool hasTileSources = false;
    int32_t tileCount = 0;
    TileBlock* blockHead = nullptr;
    TileBlock* blockTail = nullptr;
    int32_t blockCount = 0;
    // sprite (also x, y, scales, blend and alpha of tiles)
    int32_t sprite = -1;
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1;
    float x = 0, y = 0;
    // tilemap (x, y shared)
    int32_t tileset = -1;
    int32_t width = 0, height = 0;
    float frame = 0;
    uint32_t* tiles = nullptr;
    uint32_t mask = 0x7FFFFFFF;
    // particle system
    int32_t particleSystem = -1;
    // old-style tile (sprite, x, y, width, height, scales, blend, alpha shared)
    bool visible = false;
    float reserved = 0;
    int32_t left = 0, top = 0;
};

struct RoomLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0, y = 0;
    float hspeed = 0, vspeed = 0;
    bool visible = true;
    bool automatic = false;
    bool named = false;
    std::string name;
    int32_t beginScript = -1, endScript = -1;
    int32_t shader = -1;
    LayerElement* head = nullptr;
    LayerElement* tail = nullptr;
    int32_t count = 0;
    RoomLayer* next = nullptr;
    RoomLayer* prev = nullptr;
};

// The layer part of a room: its layers by ascending depth (head to tail) and the three id maps.
struct RoomLayerSet {
    RoomLayer* head = nullptr;
    RoomLayer* tail = nullptr;
    int32_t count = 0;
    RobinHoodMap<int32_t, RoomLayer*> layerIds{128};
    RobinHoodMap<int32_t, LayerElement*> elementIds{128};
    LayerElement* cache = nullptr;
    RobinHoodMap<int32_t, LayerElement*> instanceElements{128};
};

// The layer system's program-wide state.
struct LayerSystemState {
    int32_t layerIdCounter = 0;
    int32_t highestDataLayerId = 0;
    int32_t elementIdCounter = 0;
    bool poolsMade = false;
    CInstance* scriptInstance = nullptr;
    int32_t targetRoom = -1;
    uint32_t globalTileMask = 0x7FFFFFFF;
    bool forceDepth = false;
    int32_t forcedDepth = 0;
};
extern LayerSystemState g_Layers;
// Back to the state of a program that has built no layers yet; the pools are emptied.
void Layer_ResetSystem();
// The room the layer builtins and layer particle systems work on: the room chosen with layer_set_target_room when
// it exists (its running copy, else the room of the game data), else the current room.
CGameRoom* Layer_GetTargetRoom();

// ---- pools ------------------------------------------------------------------------------------------------
void Layer_InitPools();
RoomLayer* Layer_Take();
void Layer_Return(RoomLayer* layer);
LayerElement* LayerElement_Take(uint32_t kind);
void LayerElement_Return(LayerElement* element);
LayerElement* LayerElement_AllocParticleSystem();
// How many records each pool holds free (layers, the seven element kinds, tile blocks): for tests.
int32_t Layer_PoolFree(int pool);

// ---- lookups ----------------------------------------------------------------------------------------------
RoomLayer* Layer_FindByName(CGameRoom* room, const char* name);
RoomLayer* Layer_FindById(CGameRoom* room, int32_t id);
RoomLayer* Layer_FindAtDepth(CGameRoom* room, int32_t depth, bool automaticOnly);
LayerElement* Layer_FindElementById(CGameRoom* room, int32_t id, RoomLayer** layerOut = nullptr);
LayerElement* Layer_FindElementByName(RoomLayer* layer, const char* name);
LayerElement* Layer_FindElementInLayer(RoomLayer* layer, int32_t id);
int32_t Layer_GetInstanceLayerId(CGameRoom* room, int32_t instanceId);

// ---- layers -----------------------------------------------------------------------------------------------
void Layer_InsertByDepth(CGameRoom* room, RoomLayer* layer);
RoomLayer* Layer_Create(CGameRoom* room, int32_t depth, const char* name);
RoomLayer* Layer_CreateAutomatic(CGameRoom* room, int32_t depth);
void Layer_SetDepth(CGameRoom* room, RoomLayer* layer, int32_t depth, bool merge);
void Layer_Destroy(CGameRoom* room, int32_t layerId);

// ---- elements ---------------------------------------------------------------------------------------------
void Layer_LinkElement(CGameRoom* room, RoomLayer* layer, LayerElement* element, bool atBack);
int32_t Layer_AddElement(CGameRoom* room, RoomLayer* layer, LayerElement* element, bool init);
int32_t Layer_AddElementAtDepth(CGameRoom* room, int32_t depth, LayerElement* element, bool init, bool automatic);
void Layer_InitElement(CGameRoom* room, RoomLayer* layer, LayerElement* element);
void Layer_RemoveElement(CGameRoom* room, RoomLayer* layer, LayerElement* element, bool destroyInstance);
void Layer_RemoveElementById(CGameRoom* room, int32_t elementId, bool dropEmpty, bool destroyInstance);
void Layer_MoveElement(CGameRoom* room, LayerElement* element, RoomLayer* target);

// ---- instances on layers ------------------------------------------------------------------------------------
void Layer_AddInstance(CGameRoom* room, RoomLayer* layer, CInstance* inst);
void Layer_PlaceInstance(CGameRoom* room, CInstance* inst);
void Layer_RemoveInstance(CGameRoom* room, CInstance* inst);
void Layer_RemoveInstanceFromLayer(CGameRoom* room, RoomLayer* layer, CInstance* inst);
void Layer_DropInstanceElement(CGameRoom* room, RoomLayer* layer, int32_t instanceId);
void Layer_RelinkInstanceElement(CGameRoom* room, CInstance* inst);
void Layer_InstanceDepthChanged(CGameRoom* room, CInstance* inst);
void Layer_SendDeactivatedToBack(RoomLayer* layer);

// ---- the stages of a room's layers ----------------------------------------------------------------------------
// Builds the layers of one room from its layer list in the data file (offset listOffset); false with the reason
// for a list that does not fit the data. The highest data layer id is raised to this room's largest.
bool Layer_BuildFromRoomData(CGameRoom* room, const uint8_t* data, size_t size, uint32_t listOffset,
                             const char** error);
void Layer_CopyRoomLayers(CGameRoom* destination, CGameRoom* source);
void Layer_RoomStart(CGameRoom* room);
void Layer_ReleaseRoom(CGameRoom* room);
void Layer_TeardownRoom(CGameRoom* room);
// One layer record of a saved game; the reader puts the layer and its elements into the room (initialised when
// it is the current room) and gives false when the bytes run out or do not fit.
struct SaveWriter;
struct SaveReader;
void Layer_WriteToSave(RoomLayer* layer, SaveWriter& w);
bool Layer_ReadFromSave(CGameRoom* room, SaveReader& r, bool current);
// The per-step update: layer scrolling, background and sprite animation, tilemap animation frames.
void Layer_StepRoom(CGameRoom* room, double framesPerSecond);

