/*
 * Builds a room from its stored record, turns it into a running copy and keeps that copy's
 * instances, tiles, layers and physics world in step until they are freed. LoadFromChunk decodes
 * the record into settings and stored lists. CopyFrom, asked to create, makes live instances and
 * tiles from those lists and notes the instance ids, and Room_RunInstanceCreation later runs the
 * creation events for them. While the room runs, UpdateActive and PurgeDestroyed move or delete
 * instances according to their flags. Work that belongs to other modules goes through function
 * pointers, most of them checked for null before use.
 */
#include "Room/Room_Class.h"
#include "Base/Base_Common.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Physics.h"
#include "Room/Room_Variables.h"
#include "Room/Room_With.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Camera.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cstring>

// The destructor and Clear point this at the room being torn down for a moment and then put the
// former value back, so it need not be the room in play while they run.
CurrentRoom Run_CurrentRoom;

void Room_InstallHooks() {
    // The room's builtin variables are ready before the registry is filled at start-up.
    Room_ProvideVariables();
    // The with-statements of bytecode and compiled code gather the room's and the objects' instances through this.
    g_WithGather = Room_WithGather;
    // An instance's activation changes its element's place in the room being run.
    g_InstanceServices.relinkLayerElement = [](CInstance* inst) { Layer_RelinkInstanceElement(Run_CurrentRoom, inst); };
}

// Raised before use, so the first tile gets 10000001. Tile records and live tiles draw on this
// same counter.
int32_t g_TileIdCounter = 10000000;

namespace {
// These three stay null until their setters are called. Rooms loaded before then get no code: the
// slots of their instances become -1 and Room_CodeForSlot answers null.
TCodeSlotFactory g_codeSlotFactory = nullptr;
TCodeSlotLookup g_codeSlotLookup = nullptr;
TCodeRunner g_codeRunner = nullptr;

// Null stays null, while an empty text becomes a one-byte copy. The caller owns the result and
// releases it with MemoryManager::Free.
char* DupText(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s, n + 1);
    return p;
}

// Reads values at byte offsets with bounds checks. A failed read returns 0 or null and clears ok,
// which is never set again, so the loader can read many fields in a row and test ok once
// afterwards.
struct Reader {
    const uint8_t* data;
    size_t size;
    bool ok = true;
    uint32_t U32(size_t off) {
        // Testing off against size first keeps the subtraction from wrapping below zero. With size
        // 10 and off 7 only 3 bytes are left, so the read fails.
        if (off > size || size - off < 4) { ok = false; return 0; }
        uint32_t v;
        std::memcpy(&v, data + off, 4);
        return v;
    }
    int32_t I32(size_t off) { return (int32_t)U32(off); }
    float F32(size_t off) { uint32_t u = U32(off); float f; std::memcpy(&f, &u, 4); return f; }
    const char* Text(size_t off) {
        // Offset 0 means that there is no text and is not an error. Any other offset must have a
        // terminating zero before the data ends, as the pointer returned leads straight into the
        // data and is not a copy.
        if (off == 0) return nullptr;
        if (off >= size || !std::memchr(data + off, 0, size - off)) { ok = false; return nullptr; }
        return reinterpret_cast<const char*>(data + off);
    }
    // A list {count, offsets}: count, with the offsets checked to lie in the data.
    uint32_t List(size_t off) {
        if (!off) return 0;
        uint32_t n = U32(off);
        // Dividing the bytes left instead of multiplying n keeps a huge count from overflowing.
        // With size 100 and off 80, 16 bytes follow the count, so at most 4 offsets are accepted.
        if (!ok || n > (size - off - 4) / 4) { ok = false; return 0; }
        return n;
    }
};
} // namespace

void Room_SetCodeSlotFactory(TCodeSlotFactory f) { g_codeSlotFactory = f; }
void Room_SetCodeSlotLookup(TCodeSlotLookup f) { g_codeSlotLookup = f; }
void Room_SetCodeRunner(TCodeRunner f) { g_codeRunner = f; }
// A negative slot stands for no code. That is how the -1 stored by LoadFromChunk becomes a null
// code pointer in CopyFrom.
CCode* Room_CodeForSlot(int32_t slot) { return (slot >= 0 && g_codeSlotLookup) ? g_codeSlotLookup(slot) : nullptr; }

// Clear frees what the members hold before it sets the defaults, so the pointers and lists must
// already have valid initial values when this body runs.
CGameRoom::CGameRoom() { Clear(); }

// The events come before Clear, since they need the instances alive. The name and the two stored
// lists are released here because Clear leaves them alone.
CGameRoom::~CGameRoom() {
    // With the layer format, instances that end with their room get their clean-up event, the room current
    // for the time.
    if (IsVersion2) {
        CGameRoom* saved = Run_CurrentRoom;
        Run_CurrentRoom = this;
        for (CInstance* i = activeList.head; i;) {
            CInstance* next = i->next;
            if (!i->markedForDeletion && !i->deactivated && !i->persistent) PerformEvent_Instance(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
        Run_CurrentRoom = saved;
    }
    Clear();
    MemoryManager::Free(storedInstances);
    MemoryManager::Free(storedTiles);
    MemoryManager::Free(name);
    storedInstances = nullptr;
    storedTiles = nullptr;
}

// Set by the physics side. While they are null, rooms are loaded, copied and cleared without a
// physics world.
void (*g_RoomFreePhysicsWorld)(CGameRoom* room) = nullptr;
void (*g_RoomCreatePhysicsWorld)(CGameRoom* room) = nullptr;
void (*g_RoomCopyPhysicsWorld)(CGameRoom* room, const CGameRoom* source) = nullptr;

// Returns the room to its defaults but keeps its name and stored lists. It is the first step of
// LoadFromChunk and CopyFrom as well as part of destruction, and it runs no instance events
// itself.
void CGameRoom::Clear() {
    Layer_TeardownRoom(this);
    DeleteAllInstances();
    if (physicsWorld && g_RoomFreePhysicsWorld) {
        // The room is current while its world goes, so the world finds the instances that still point into it.
        CGameRoom* saved = Run_CurrentRoom;
        Run_CurrentRoom = this;
        g_RoomFreePhysicsWorld(this);
        Run_CurrentRoom = saved;
    }
    // These go after the physics world: the active list is already empty by then, so the
    // deactivated instances are the ones still there for the world to find.
    DeleteAllDeactivated();
    MemoryManager::Free(caption);
    caption = nullptr;
    MemoryManager::Free(creationCodeText);
    creationCodeText = nullptr;
    // The code object is only referred to, never freed here; a running copy shares the pointer
    // with its source room.
    creationCode = nullptr;
    speed = 30;
    width = 640;
    height = 480;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    for (RoomBackground& b : backgrounds) b = RoomBackground{};
    for (RoomView& v : views) v = RoomView{};
    viewsEnabled = clearWindowBeforeViews = clearDisplayBuffer = false;
    physicsWorldFlag = false;
    gravityX = gravityY = 0;
    MemoryManager::Free(roomStartIds);
    roomStartIds = nullptr;
    roomStartCount = 0;
    MemoryManager::Free(tiles);
    tiles = nullptr;
    tileCount = tileCapacity = 0;
    lastTileIndex = -1;
    pendingDeletions = 0;
}

// The old name is freed before the new one is copied, so text must not point to this room's own
// name.
void CGameRoom::SetName(const char* text) {
    MemoryManager::Free(name);
    name = DupText(text);
}

// Fills the room from the record at offset rec. On damage it returns false with a message in
// *error, if error is given, and leaves the room partly filled, so a failed room should not be
// run.
bool CGameRoom::LoadFromChunk(const uint8_t* data, size_t size, uint32_t rec, int version, const char** error) {
    Clear();
    Reader r{data, size};
    // The fixed fields end with the four bytes at offset 84, hence 88. What lies beyond them is
    // checked by the reader when it is read.
    if (rec > size || size - rec < 88) { if (error) *error = "ROOM record is damaged"; return false; }
    hasStoredRecord = true;
    SetName(r.Text(r.U32(rec)));
    caption = DupText(r.Text(r.U32(rec + 4)));
    width = r.I32(rec + 8);
    height = r.I32(rec + 12);
    speed = r.I32(rec + 16);
    persistent = r.U32(rec + 20) != 0;
    colour = r.I32(rec + 24);
    showColour = r.U32(rec + 28) != 0;
    int32_t code = r.I32(rec + 32);
    // The factory turns the code number of the record into a slot, and the lookup turns the slot
    // into the code object. A number of -1 means the room has no creation code.
    if (code != -1 && g_codeSlotFactory) {
        creationCodeText = DupText("");
        creationCode = Room_CodeForSlot(g_codeSlotFactory(code));
    }
    // The low bits are switches and the upper 16 bits the record format. Bit 2 works in reverse:
    // when set, it turns clearDisplayBuffer off. For example 0x00020001 gives format 2, views
    // enabled, no window clearing and clearDisplayBuffer true.
    uint32_t fl = r.U32(rec + 36);
    viewsEnabled = fl & 1;
    clearWindowBeforeViews = (fl & 2) != 0;
    clearDisplayBuffer = !(fl & 4);
    recordFormat = (int16_t)(fl >> 16);
    // Only records of format 2 or later have a layer list, whose offset follows the 88 fixed
    // bytes. If the layers cannot be built, loading stops at once and the layer code supplies the
    // error.
    if (recordFormat >= 2) {
        uint32_t layerList = r.U32(rec + 88);
        if (r.ok && !Layer_BuildFromRoomData(this, data, size, layerList, error)) return false;
    }
    if (version >= 6) {
        physicsWorldFlag = r.U32(rec + 56) != 0;
        // The gravity is kept whole; a damaged file's value beyond the integer range is held to it (NaN is 0).
        gravityX = Int32Saturated(r.F32(rec + 76));
        gravityY = Int32Saturated(r.F32(rec + 80));
        pixelsToMetres = r.F32(rec + 84);
        // Made only after the gravity and the scale are set, because the hook receives nothing but
        // the room and has to take them from there.
        if (r.ok && physicsWorldFlag && g_RoomCreatePhysicsWorld) g_RoomCreatePhysicsWorld(this);
    }
    uint32_t bl = r.U32(rec + 40), vl = r.U32(rec + 44), il = r.U32(rec + 48), tl = r.U32(rec + 52);
    uint32_t nb = r.List(bl);
    // The room has eight fixed background places, so further entries in the data are ignored. The
    // views below are limited in the same way.
    for (uint32_t i = 0; i < nb && i < 8 && r.ok; ++i) {
        uint32_t b = r.U32(bl + 4 + 4 * i);
        RoomBackground& s = backgrounds[i];
        s.visible = r.U32(b) != 0;
        s.foreground = r.U32(b + 4) != 0;
        s.index = r.I32(b + 8);
        s.x = (float)r.I32(b + 12);
        s.y = (float)r.I32(b + 16);
        s.htiled = r.U32(b + 20) != 0;
        s.vtiled = r.U32(b + 24) != 0;
        s.hspeed = (float)r.I32(b + 28);
        s.vspeed = (float)r.I32(b + 32);
        s.blend = 0xFFFFFF;
        s.alpha = 1;
        int32_t bw = 0, bh = 0;
        // A nonzero field at offset 36 stretches the background to the room, which needs width and
        // height loaded first. A background 320 wide in a room 640 wide gets an xscale of 2. If
        // its size is not known, the scales keep their defaults.
        if (r.U32(b + 36) && g_pfnBackgroundSize && g_pfnBackgroundSize(s.index, &bw, &bh)) {
            if (bw > 0) s.xscale = (float)width / (float)bw;
            if (bh > 0) s.yscale = (float)height / (float)bh;
        }
    }
    uint32_t nv = r.List(vl);
    // The view is filled completely before its camera is made, since CreateFromView takes its
    // settings from the view.
    for (uint32_t i = 0; i < nv && i < 8 && r.ok; ++i) {
        uint32_t v = r.U32(vl + 4 + 4 * i);
        RoomView& s = views[i];
        s.visible = r.U32(v) != 0;
        s.xview = (float)r.I32(v + 4);
        s.yview = (float)r.I32(v + 8);
        s.wview = (float)r.I32(v + 12);
        s.hview = (float)r.I32(v + 16);
        s.xport = r.I32(v + 20);
        s.yport = r.I32(v + 24);
        s.wport = r.I32(v + 28);
        s.hport = r.I32(v + 32);
        s.angle = 0;
        s.hborder = r.I32(v + 36);
        s.vborder = r.I32(v + 40);
        s.hspeed = r.I32(v + 44);
        s.vspeed = r.I32(v + 48);
        s.object = r.I32(v + 52);
        // With layer-format data every view is shown through a camera of its own.
        if (IsVersion2) s.cameraId = CCameraManager::CreateFromView(s)->id;
    }
    uint32_t ni = r.List(il);
    if (ni && r.ok) {
        storedInstances = static_cast<RoomInstanceRecord*>(
            MemoryManager::Alloc(sizeof(RoomInstanceRecord) * ni, __FILE__, __LINE__, true));
        for (uint32_t i = 0; i < ni && r.ok; ++i) {
            uint32_t o = r.U32(il + 4 + 4 * i);
            if (o > size || size - o < sizeof(RoomInstanceRecord)) { r.ok = false; break; }
            RoomInstanceRecord& d = storedInstances[i];
            // The record in the data has the same layout as RoomInstanceRecord, so it is copied
            // whole. Its two code numbers are then replaced by slots, which are what CopyFrom
            // expects to find there.
            std::memcpy(&d, data + o, sizeof d);
            d.creationCode = (d.creationCode != -1 && g_codeSlotFactory) ? g_codeSlotFactory(d.creationCode) : -1;
            d.preCreationCode =
                (d.preCreationCode != -1 && g_codeSlotFactory) ? g_codeSlotFactory(d.preCreationCode) : -1;
        }
        storedInstanceCount = (int32_t)ni;
    }
    uint32_t nt = r.List(tl);
    if (nt && r.ok) {
        storedTiles = static_cast<RoomTileRecord*>(
            MemoryManager::Alloc(sizeof(RoomTileRecord) * nt, __FILE__, __LINE__, true));
        for (uint32_t i = 0; i < nt && r.ok; ++i) {
            uint32_t o = r.U32(tl + 4 + 4 * i);
            if (o > size || size - o < sizeof(RoomTileRecord)) { r.ok = false; break; }
            std::memcpy(&storedTiles[i], data + o, sizeof(RoomTileRecord));
        }
        storedTileCount = (int32_t)nt;
    }
    // Catches any read that failed above, since ok stays false from the first failure on.
    if (!r.ok) {
        if (error) *error = "ROOM record is damaged";
        return false;
    }
    return true;
}

// Gives a room that was not read from data empty stored lists. With hasStoredRecord set, CopyFrom
// will create instances and tiles from whatever AddInstanceRecord and AddTile put in them.
void CGameRoom::InitStoredLists() {
    hasStoredRecord = true;
    MemoryManager::Free(storedInstances);
    MemoryManager::Free(storedTiles);
    storedInstances = nullptr;
    storedTiles = nullptr;
    storedInstanceCount = storedTileCount = 0;
    speed = 30;
}

// Stores an instance for later running copies without creating a live one. The id is reserved here
// and CopyFrom gives it to the live instance, so the caller can use the result to refer to that
// instance. The array may move with each call, so no pointer to a record may be kept across it.
int32_t CGameRoom::AddInstanceRecord(float x, float y, int32_t objectIndex) {
    storedInstances = static_cast<RoomInstanceRecord*>(MemoryManager::Realloc(
        storedInstances, sizeof(RoomInstanceRecord) * (size_t)(storedInstanceCount + 1), __FILE__, __LINE__));
    RoomInstanceRecord& r = storedInstances[storedInstanceCount++];
    r.x = Int32Saturated(x);
    r.y = Int32Saturated(y);
    r.objectIndex = objectIndex;
    r.id = ++g_InstanceIdCounter;
    r.creationCode = 0;
    r.preCreationCode = 0;
    r.xscale = r.yscale = 1;
    r.colour = 0xFFFFFFFF;
    r.rotation = 0;
    return r.id;
}

// The counterpart of AddInstanceRecord for tiles: the live tile made by CopyFrom bears the id
// returned here.
int32_t CGameRoom::AddTile(int32_t bg, int32_t l, int32_t t, int32_t w, int32_t h, float x, float y, float d,
                           float xs, float ys, uint32_t colour) {
    storedTiles = static_cast<RoomTileRecord*>(MemoryManager::Realloc(
        storedTiles, sizeof(RoomTileRecord) * (size_t)(storedTileCount + 1), __FILE__, __LINE__));
    RoomTileRecord& r = storedTiles[storedTileCount++];
    // The record keeps whole numbers: a place or depth beyond the integer range is held to it.
    r = RoomTileRecord{Int32Saturated(x), Int32Saturated(y), bg, l, t, w, h, Int32Saturated(d),
                       ++g_TileIdCounter, xs, ys, colour};
    return r.id;
}

// The array itself is kept; the next AddTile resizes it and starts again at its first record.
void CGameRoom::ClearTileRecords() { storedTileCount = 0; }

// The common last step for every instance newly made in this room. Depth and layer id must be set
// before the call, because the active list is ordered by depth and the place in it is chosen here.
// From then on the room owns the instance.
void CGameRoom::LinkNewInstance(CInstance* inst) {
    if (inst->object && inst->object->usesPhysics && physicsWorld && g_InstanceServices.createPhysicsBody)
        g_InstanceServices.createPhysicsBody(inst, this);
    // With layers the instance goes on its layer first: the layer gives it its depth.
    if (IsVersion2 && this == Run_CurrentRoom) Layer_PlaceInstance(this, inst);
    RoomList_InsertByDepth(&activeList, inst);
    InstanceIdHash_Insert(inst->id, inst);
    if (g_InstanceServices.markBBoxDirty && (g_GameOptionFlags & OPTION_COLLISION_TREE))
        g_InstanceServices.markBBoxDirty(inst);
}

CInstance* CGameRoom::CreateInstance(float x, float y, int32_t objectIndex) {
    CInstance* inst = new CInstance(x, y, ++g_InstanceIdCounter, objectIndex, true);
    LinkNewInstance(inst);
    return inst;
}

CInstance* CGameRoom::CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex) {
    CInstance* inst = new CInstance(x, y, ++g_InstanceIdCounter, objectIndex, true);
    // Set before linking, or the instance would be sorted into the active list by its former
    // depth.
    inst->depth = depth;
    LinkNewInstance(inst);
    return inst;
}

CInstance* CGameRoom::CreateInstanceOnLayer(float x, float y, int32_t layerId, int32_t objectIndex) {
    CInstance* inst = new CInstance(x, y, ++g_InstanceIdCounter, objectIndex, true);
    // Set before linking, so that the layer is known when LinkNewInstance places the instance.
    inst->layerId = layerId;
    LinkNewInstance(inst);
    return inst;
}

// Makes this room a copy of src, which must be another room because Clear runs first. With create,
// instances and tiles are made from the stored records; without it, the live tiles of src are
// copied. The live instances of src are copied either way.
void CGameRoom::CopyFrom(CGameRoom* src, bool create) {
    Clear();
    // The running copy's layers are made before its instances, which go on the layers that record them.
    Layer_CopyRoomLayers(this, src);
    SetName(src->name);
    MemoryManager::Free(caption);
    caption = DupText(src->caption);
    speed = src->speed;
    width = src->width;
    height = src->height;
    persistent = src->persistent;
    colour = src->colour;
    showColour = src->showColour;
    creationCodeText = DupText(src->creationCodeText);
    creationCode = src->creationCode;
    physicsWorldFlag = src->physicsWorldFlag;
    gravityX = src->gravityX;
    gravityY = src->gravityY;
    pixelsToMetres = src->pixelsToMetres;
    // The world comes before the instances, which get their bodies in it.
    if (g_RoomCopyPhysicsWorld) g_RoomCopyPhysicsWorld(this, src);
    std::memcpy(backgrounds, src->backgrounds, sizeof backgrounds);
    viewsEnabled = src->viewsEnabled;
    clearWindowBeforeViews = src->clearWindowBeforeViews;
    clearDisplayBuffer = src->clearDisplayBuffer;
    for (int i = 0; i < 8; ++i) {
        // The camera id of the source is never taken over, so the two rooms do not move each
        // other's view. If there is no camera to duplicate, the view gets -1.
        int32_t cam = views[i].cameraId;
        views[i] = src->views[i];
        views[i].cameraId = cam;
        if (IsVersion2) {
            // The running copy's views get copies of the source's cameras.
            CCamera* c = CCameraManager::Duplicate(src->views[i].cameraId);
            views[i].cameraId = c ? c->id : -1;
        }
    }
    // The stored lists are always the room's own copies.
    MemoryManager::Free(storedInstances);
    MemoryManager::Free(storedTiles);
    storedInstances = nullptr;
    storedTiles = nullptr;
    storedInstanceCount = src->storedInstanceCount;
    storedTileCount = src->storedTileCount;
    hasStoredRecord = src->hasStoredRecord;
    if (storedInstanceCount) {
        storedInstances = static_cast<RoomInstanceRecord*>(MemoryManager::Alloc(
            sizeof(RoomInstanceRecord) * (size_t)storedInstanceCount, __FILE__, __LINE__, false));
        std::memcpy(storedInstances, src->storedInstances, sizeof(RoomInstanceRecord) * (size_t)storedInstanceCount);
    }
    if (storedTileCount) {
        storedTiles = static_cast<RoomTileRecord*>(MemoryManager::Alloc(
            sizeof(RoomTileRecord) * (size_t)storedTileCount, __FILE__, __LINE__, false));
        std::memcpy(storedTiles, src->storedTiles, sizeof(RoomTileRecord) * (size_t)storedTileCount);
    }
    if (create && hasStoredRecord) {
        // The extra element keeps the size above zero for a room without instances. Records with a
        // negative object index are skipped, so roomStartCount can be lower than the record count:
        // five records with one skipped give four ids.
        roomStartIds = static_cast<int32_t*>(
            MemoryManager::Alloc(sizeof(int32_t) * (size_t)(storedInstanceCount + 1), __FILE__, __LINE__, true));
        for (int32_t k = 0; k < storedInstanceCount; ++k) {
            const RoomInstanceRecord& r = storedInstances[k];
            if (r.objectIndex < 0) continue;
            CInstance* inst = new CInstance((float)r.x, (float)r.y, r.id, r.objectIndex, true);
            inst->creationCode = Room_CodeForSlot(r.creationCode);
            inst->preCreationCode = Room_CodeForSlot(r.preCreationCode);
            inst->xscale = r.xscale;
            inst->yscale = r.yscale;
            // The colour holds the blend in its low 24 bits and the opacity in its top 8. For
            // example 0x80FFFFFF gives blend 0xFFFFFF and alpha 128/255, about 0.5.
            inst->blend = (int32_t)(r.colour & 0xFFFFFF);
            inst->alpha = (float)((r.colour >> 24) & 0xFF) / 255.0f;
            inst->angle = r.rotation;
            inst->bboxDirty = 1;
            inst->layerId = Layer_GetInstanceLayerId(this, r.id);
            LinkNewInstance(inst);
            // No creation event runs here. The ids are only gathered in record order, and
            // Room_RunInstanceCreation works through them once the room is complete.
            roomStartIds[roomStartCount++] = r.id;
        }
        for (int32_t k = 0; k < storedTileCount; ++k) {
            const RoomTileRecord& t = storedTiles[k];
            RoomTile tile{(float)t.x, (float)t.y, t.background, t.left, t.top, t.width, t.height, (float)t.depth,
                          t.id, t.xscale, t.yscale, (int32_t)(t.colour & 0xFFFFFF),
                          (float)((t.colour >> 24) & 0xFF) / 255.0f, true};
            int32_t idx = AddLiveTile(tile);
            // AddLiveTile has just given the tile a fresh id; the id of the record is put back so
            // that references to it find the live tile.
            tiles[idx].id = t.id;
        }
    } else if (!create) {
        for (int32_t k = 0; k < src->tileCount; ++k) AddLiveTile(src->tiles[k]);
    }
    for (CInstance* s = src->activeList.head; s; s = s->next) {
        CInstance* c = new CInstance(s->x, s->y, s->id, -1, false);
        // The copy has to be filled before it is inserted, because its depth decides its place in
        // the active list. It keeps the id of the instance it was copied from.
        c->CopyFrom(s, true);
        RoomList_InsertByDepth(&activeList, c);
        InstanceIdHash_Insert(c->id, c);
    }
    for (CInstance* s = src->deactivatedList.head; s; s = s->next) {
        CInstance* c = new CInstance(s->x, s->y, s->id, -1, false);
        c->CopyFrom(s, false);
        RoomList_Append(&deactivatedList, c);
        InstanceIdHash_Insert(c->id, c);
    }
}

// Appends a copy of the tile under a new id and returns its index. Space grows by 10 tiles at a
// time, so the 11th tile moves the capacity from 10 to 20 and may move the array. Pointers into
// tiles do not outlast this call, and an index is good only until tiles are deleted or sorted.
int32_t CGameRoom::AddLiveTile(const RoomTile& tile) {
    if (tileCount == tileCapacity) {
        tileCapacity += 10;
        tiles = static_cast<RoomTile*>(
            MemoryManager::Realloc(tiles, sizeof(RoomTile) * (size_t)tileCapacity, __FILE__, __LINE__));
    }
    tiles[tileCount] = tile;
    tiles[tileCount].id = ++g_TileIdCounter;
    lastTileIndex = tileCount;
    return tileCount++;
}

int32_t CGameRoom::FindTile(int32_t id) {
    // Repeated lookups of one tile skip the search. Deleting and sorting do not update
    // lastTileIndex, so both its range and the id found there are checked before it is believed.
    if (lastTileIndex >= 0 && lastTileIndex < tileCount && tiles[lastTileIndex].id == id) return lastTileIndex;
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].id == id) return lastTileIndex = i;
    return -1;
}

namespace {
// A tile's rectangle, each span ordered low to high (negative scales flip it).
void TileSpan(const RoomTile& t, double* x0, double* y0, double* x1, double* y1) {
    *x0 = t.x;
    *x1 = t.x + t.width * (double)t.xscale;
    *y0 = t.y;
    *y1 = t.y + t.height * (double)t.yscale;
    // A tile at x 100 with width 32 and xscale -1 spans 100 to 68, which becomes 68 to 100. The
    // containment test relies on this order.
    if (*x0 > *x1) std::swap(*x0, *x1);
    if (*y0 > *y1) std::swap(*y0, *y1);
}
} // namespace

// The low edges belong to the tile and the high edges do not, so a point on the border of two
// adjoining tiles is in just one of them. Unscaled, a tile at 0 with width 32 contains 31.5 but
// not 32. A scale of 0 leaves a tile that contains no point.
bool TileContains(const RoomTile& t, float px, float py) {
    double x0, y0, x1, y1;
    TileSpan(t, &x0, &y0, &x1, &y1);
    return px >= x0 && px < x1 && py >= y0 && py < y1;
}

// Of the tiles at exactly this depth that contain the point, picks the one whose centre is
// nearest, or returns -1. Squared distances are enough for comparing. For tiles spanning 0 to 32
// and 16 to 48 on the same row, px 20 is 4 and 12 away from the centres across, so the first wins.
// On a tie the lower index stays.
int32_t CGameRoom::FindTileAt(float depth, float px, float py) {
    int32_t best = -1;
    double bestD = 0;
    for (int32_t i = 0; i < tileCount; ++i) {
        const RoomTile& t = tiles[i];
        if (t.depth != depth || !TileContains(t, px, py)) continue;
        double x0, y0, x1, y1;
        TileSpan(t, &x0, &y0, &x1, &y1);
        double cx = (x0 + x1) / 2 - px, cy = (y0 + y1) / 2 - py, d = cx * cx + cy * cy;
        if (best < 0 || d < bestD) { best = i; bestD = d; }
    }
    return best;
}

// The later tiles move down by one, which keeps their order but changes their indices. An index
// outside the array is ignored.
void CGameRoom::DeleteTile(int32_t index) {
    if (index < 0 || index >= tileCount) return;
    std::memmove(&tiles[index], &tiles[index + 1], sizeof(RoomTile) * (size_t)(tileCount - index - 1));
    --tileCount;
    FreeTilesWhenEmpty();
}

void CGameRoom::FreeTilesWhenEmpty() {
    if (tileCount) return;
    MemoryManager::Free(tiles);
    tiles = nullptr;
    // Capacity must drop to 0 together with the array, or the next AddLiveTile would see room left
    // and write through a null pointer.
    tileCapacity = 0;
}

// Packs the tiles to be kept towards the front in one pass; w never passes i, so no tile is
// overwritten before it is read. Depths 5, 3, 5, 7 without layer 5 become 3, 7.
void CGameRoom::DeleteTileLayer(float depth) {
    int32_t w = 0;
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth != depth) tiles[w++] = tiles[i];
    tileCount = w;
    FreeTilesWhenEmpty();
}

// Removes every tile of the depth that covers the point, where FindTileAt would choose only one of
// them.
void CGameRoom::DeleteTileLayerAt(float depth, float px, float py) {
    int32_t w = 0;
    for (int32_t i = 0; i < tileCount; ++i)
        if (!(tiles[i].depth == depth && TileContains(tiles[i], px, py))) tiles[w++] = tiles[i];
    tileCount = w;
    FreeTilesWhenEmpty();
}

// Only the flag changes: hidden tiles keep their place, and the find and delete methods still see
// them.
void CGameRoom::HideTileLayer(float depth) {
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = false;
}

void CGameRoom::ShowTileLayer(float depth) {
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = true;
}

void CGameRoom::ShiftTileLayer(float depth, float dx, float dy) {
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) {
            tiles[i].x += dx;
            tiles[i].y += dy;
        }
}

// Tiles moved to a depth already in use can no longer be told apart from that layer by depth. The
// array is not reordered here; SortTiles does that.
void CGameRoom::SetTileLayerDepth(float depth, float newDepth) {
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].depth = newDepth;
}

// An insertion sort, deepest first, which is quick when the tiles are nearly in order. The strict
// comparison leaves tiles of equal depth in their former order. Depths 10, 30, 20, 30 become 30,
// 30, 20, 10.
void CGameRoom::SortTiles() {
    for (int32_t i = 1; i < tileCount; ++i) {
        RoomTile t = tiles[i];
        int32_t j = i;
        while (j > 0 && t.depth > tiles[j - 1].depth) { tiles[j] = tiles[j - 1]; --j; }
        tiles[j] = t;
    }
}

void CGameRoom::ScrollBackgrounds() {
    for (RoomBackground& b : backgrounds) { b.x += b.hspeed; b.y += b.vspeed; }
}

// Brings the two lists in line with the deactivated flags, which may change while the lists
// themselves stay put. Reactivated instances return first, sorted by depth and entered in their
// object's lists again; the second pass leaves them alone because their flag is clear. The next
// pointer is taken first, since unlinking changes the links.
void CGameRoom::UpdateActive() {
    for (CInstance* i = deactivatedList.head; i;) {
        CInstance* next = i->next;
        if (!i->deactivated) {
            RoomList_Unlink(&deactivatedList, i);
            RoomList_InsertByDepth(&activeList, i);
            if (i->object) i->object->JoinInstanceLists(i);
        }
        i = next;
    }
    for (CInstance* i = activeList.head; i;) {
        CInstance* next = i->next;
        if (i->deactivated) {
            RoomList_Unlink(&activeList, i);
            RoomList_Append(&deactivatedList, i);
            // An instance that is in no object's list has listedIn null and has nothing to leave.
            if (i->listedIn) i->listedIn->LeaveInstanceLists(i);
        }
        i = next;
    }
}

// Deletes the marked instances of the active list. Destruction is marked first and carried out
// here, so a loop over the instances does not lose them midway.
void CGameRoom::PurgeDestroyed() {
    // More than this many deletions since the last pass: the collision tree is built again from the survivors
    // instead of losing its entries one by one.
    constexpr int32_t kMassDeletion = 250;
    // Exactly 250 deletions still go one by one; 251 cause a rebuild. Both tree hooks must be
    // present, as a tree dropped without being rebuilt would lack the survivors.
    bool rebuild = pendingDeletions > kMassDeletion && (g_GameOptionFlags & OPTION_COLLISION_TREE) &&
                   g_InstanceServices.treeDrop && g_InstanceServices.treeRebuild;
    if (rebuild) g_InstanceServices.treeDrop();
    for (CInstance* i = activeList.head; i;) {
        CInstance* next = i->next;
        if (i->markedForDeletion) {
            PendingArray_Remove(&DepthChangeArray, i);
            DeleteInstance(i);
        }
        i = next;
    }
    if (rebuild) g_InstanceServices.treeRebuild();
    pendingDeletions = 0;
}

// Frees an instance from whichever list holds it. The layer has to let go of it while it still
// exists. An instance not found among the deactivated ones is taken to be in the active list.
void CGameRoom::DeleteInstance(CInstance* inst) {
    // The instance takes its own entry of the instance-id table with it when it is deleted.
    Layer_RemoveInstance(this, inst);
    // The deactivated list is the short one: look there first.
    bool deact = false;
    for (CInstance* i = deactivatedList.head; i; i = i->next)
        if (i == inst) { deact = true; break; }
    RoomList_Unlink(deact ? &deactivatedList : &activeList, inst);
    delete inst;
}

void CGameRoom::DeleteAllInstances() {
    // The head is read afresh on each turn, so no saved neighbour has to outlive the deletion of
    // an instance.
    while (CInstance* i = activeList.head) {
        RoomList_Unlink(&activeList, i);
        delete i; // also leaves the instance-id table and the arrays of pending changes
    }
}

void CGameRoom::DeleteAllDeactivated() {
    while (CInstance* i = deactivatedList.head) {
        RoomList_Unlink(&deactivatedList, i);
        delete i;
    }
}

// Runs the clean-up event for the persistent instances, which the destructor passes over. It
// deletes nothing.
void CGameRoom::CleanUpPersistent() {
    for (CInstance* i = activeList.head; i;) {
        CInstance* next = i->next;
        if (i->persistent && !i->markedForDeletion && !i->deactivated) PerformEvent_Instance(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}

// Runs the creation steps for the instances CopyFrom made from records. It goes by id and looks
// each one up on its turn, because the code of an earlier instance may have removed a later one.
void Room_RunInstanceCreation(CGameRoom* room) {
    for (int32_t k = 0; k < room->roomStartCount; ++k) {
        CInstance* inst = Instance_Find(room->roomStartIds[k]);
        if (!inst) continue;
        // An instance carried over has its creation skipped. Clearing the flag makes that hold for
        // this one pass only.
        if (inst->carriedOver) { inst->carriedOver = 0; continue; }
        if (inst->markedForDeletion) continue;
        // The order is fixed for each instance: pre-create event, its pre-creation code, create
        // event, its creation code. One instance finishes all four before the next begins, so its
        // code can find later instances whose create event has not run yet.
        PerformEvent_Instance(inst, inst, EVENT_PRECREATE, 0);
        if (inst->preCreationCode && g_codeRunner) g_codeRunner(inst, inst, inst->preCreationCode);
        PerformEvent_Instance(inst, inst, EVENT_CREATE, 0);
        if (inst->creationCode && g_codeRunner) g_codeRunner(inst, inst, inst->creationCode);
        inst->createPerformed = 1;
    }
    // With the list gone and the count at 0, a second call for the same room does not create the
    // instances again.
    MemoryManager::Free(room->roomStartIds);
    room->roomStartIds = nullptr;
    room->roomStartCount = 0;
}
