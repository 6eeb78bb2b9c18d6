// Rooms: settings, stored instance and tile records, and, for a running copy, its live instances and tiles.
#pragma once
#include "Object/Object_Main.h"
#include "Room/Room_Layers.h"
#include <cstddef>
#include <cstdint>

class CCode;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0, y = 0;
    bool htiled = true, vtiled = true;
    float hspeed = 0, vspeed = 0;
    float xscale = 1, yscale = 1;
    int32_t blend = 0xFFFFFF;
    float alpha = 1;
};

struct RoomView {
    bool visible = false;
    float xview = 0, yview = 0, wview = 640, hview = 480;
    int32_t xport = 0, yport = 0, wport = 640, hport = 480;
    float angle = 0;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

struct RoomTile {
    float x, y;
    int32_t background;
    int32_t left, top, width, height;
    float depth;
    int32_t id;
    float xscale, yscale;
    int32_t blend;
    float alpha;
    bool visible;
};

// Stored records, laid out as in the data file.
struct RoomInstanceRecord {
    int32_t x, y, objectIndex, id, creationCode;
    float xscale, yscale;
    uint32_t colour;
    float rotation;
    int32_t preCreationCode;
};
static_assert(sizeof(RoomInstanceRecord) == 40);
struct RoomTileRecord {
    int32_t x, y, background, left, top, width, height, depth, id;
    float xscale, yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48);

// The instance lists and the persistent flag are the room's part the instances see (RoomInstances, Object).
class CGameRoom : public RoomInstances {
public:
    int32_t lastTileIndex = -1;
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    int32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[8];
    bool viewsEnabled = false;
    bool clearWindowBeforeViews = false;
    bool clearDisplayBuffer = false;
    RoomView views[8];
    char* creationCodeText = nullptr;
    CCode* creationCode = nullptr;
    bool physicsWorldFlag = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.1f;
    int32_t* roomStartIds = nullptr;
    int32_t roomStartCount = 0;
    void* physicsWorld = nullptr;
    RoomTile* tiles = nullptr;
    int32_t tileCount = 0, tileCapacity = 0;
    // Stored lists: copies owned by the room (records read from the data file are copied on load, so nothing
    // read from a file is used as an address later).
    RoomInstanceRecord* storedInstances = nullptr;
    int32_t storedInstanceCount = 0;
    RoomTileRecord* storedTiles = nullptr;
    int32_t storedTileCount = 0;
    bool hasStoredRecord = false;
    char* name = nullptr;
    int32_t recordFormat = 0;
    // Deletions pending since the last purge.
    int32_t pendingDeletions = 0;
    // With layer-format data: the room's layers and their elements.
    RoomLayerSet layers;

    CGameRoom();
    ~CGameRoom();
    void Clear();
    // Reads one ROOM record; false with a message when the record does not fit the data.
    bool LoadFromChunk(const uint8_t* data, size_t size, uint32_t recordOffset, int dataVersion, const char** error);
    void CopyFrom(CGameRoom* source, bool createInstances);
    void SetName(const char* text);
    void InitStoredLists();
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    int32_t AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float x, float y,
                    float depth, float xscale, float yscale, uint32_t colour);
    void ClearTileRecords();
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    CInstance* CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    // A new instance that goes on the layer with that id (layer-format data).
    CInstance* CreateInstanceOnLayer(float x, float y, int32_t layerId, int32_t objectIndex);
    int32_t AddLiveTile(const RoomTile& tile);
    int32_t FindTile(int32_t id);
    int32_t FindTileAt(float depth, float x, float y);
    void DeleteTile(int32_t index);
    void DeleteTileLayer(float depth);
    // The live tiles of one depth that contain a point are removed.
    void DeleteTileLayerAt(float depth, float x, float y);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float newDepth);
    void SortTiles();
    void ScrollBackgrounds();
    void UpdateActive();
    void PurgeDestroyed();
    void DeleteInstance(CInstance* inst);
    void DeleteAllInstances();
    void DeleteAllDeactivated();
    // At game end: the clean-up event of every active persistent instance.
    void CleanUpPersistent();
    int32_t GetSpeed() const { return speed; }

private:
    void LinkNewInstance(CInstance* inst);
    void FreeTilesWhenEmpty();
};

// Whether a point lies in a live tile: from x to x + width * xscale (and likewise vertically), low edge
// included, high edge not.
bool TileContains(const RoomTile& t, float x, float y);

// The room being run (null: none). It reads and is written as a CGameRoom*; a write also sets what the instances
// see of the room (g_CurrentRoomInstances, Object/Object_Main.h). The pending room change is Run_RoomChangeRequest
// (Object/Object_Main.h).
class CurrentRoom {
public:
    CurrentRoom() = default;
    CurrentRoom(const CurrentRoom&) = delete;
    CurrentRoom& operator=(const CurrentRoom&) = delete;
    CurrentRoom& operator=(CGameRoom* room) {
        m_room = room;
        g_CurrentRoomInstances = room;
        return *this;
    }
    operator CGameRoom*() const { return m_room; }
    CGameRoom* operator->() const { return m_room; }

private:
    CGameRoom* m_room = nullptr;
};
extern CurrentRoom Run_CurrentRoom;
// Frees a room's physics world when the room is cleared; set by the physics subsystem at start.
extern void (*g_RoomFreePhysicsWorld)(CGameRoom* room);
extern int32_t g_TileIdCounter;
// Creation code slots of the stored records: a code index becomes a slot of the global code table.
typedef int32_t (*TCodeSlotFactory)(int32_t codeIndex);
// Provides the room's builtin variables and installs the with-statements' gathering; the runtime's start-up calls it
// before the variables' registry is filled.
void Room_InstallHooks();
void Room_SetCodeSlotFactory(TCodeSlotFactory f);
typedef CCode* (*TCodeSlotLookup)(int32_t slot);
void Room_SetCodeSlotLookup(TCodeSlotLookup f);
CCode* Room_CodeForSlot(int32_t slot);

// Starting a running copy: creation events of its instances in record order, then the room's creation code.
// Runs the pre-create event, pre-creation code, create event and creation code of each instance.
void Room_RunInstanceCreation(CGameRoom* room);
// How a code object is run for an instance (installed by the code runner).
typedef void (*TCodeRunner)(CInstance* self, CInstance* other, CCode* code);
void Room_SetCodeRunner(TCodeRunner f);
