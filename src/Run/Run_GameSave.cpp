// Saved games: the whole running game (run state, globals, cameras, every running room with its tiles, layers
// and instances, the virtual buttons) as one stream of values, format 851. A load reads the whole stream into
// new records first and replaces the running game only when every section read back whole, so a damaged,
// truncated or foreign save is refused with a console line and the game goes on as it was.
#include "Run/Run_GameSave.h"
#include "Graphics_API/Graphics_Types.h"
#include "Base/Base_Common.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Main.h"
#include "IO/IO_Main.h"
#include "Support/LoadSave.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Camera.h"
#include "Room/Room_Class.h"
#include "Room/Room_Draw.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Room/Room_SaveStream.h"
#include "Code/VM_Error.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"
#include <algorithm>
#include <cfloat>
#include <memory>
#include <unordered_set>

namespace {
// Written at the head of the stream and again after the rooms. ReadGame checks both: the first
// tells a foreign file, the second shows that the reader is still in step after the long variable
// part.
constexpr int32_t kVersion = 851;
// Depth counts from 0, so 32 levels (0 to 31) pass. WriteValue and ReadValue share the limit, so a
// save that was written is not refused for its depth.
constexpr int kMaxArrayDepth = 32;
// The largest float below 2^31: every float within it converts to a 32-bit integer.
constexpr float kIntFloat = 2147483520.0f;

// The one load that waits for GameSave_PerformQueuedLoad; a buffer of -1 means none. For a file
// load both ids name the same buffer. The file name is separate: it outlives a load and goes with
// GameSave_Reset.
struct QueuedLoad {
    int32_t buffer = -1;
    int32_t fileBuffer = -1; // a buffer this module made for a file load, deleted after the load
    // The save file the room-change code -300 loads (none: the load warns of a null name).
    bool haveFileName = false;
    std::string fileName;
} g_queue;

// ---- value records ----------------------------------------------------------------------------------------------

// Set when a value held arrays nested deeper than a load reads back: such a save is not written at all.
bool g_tooDeep = false;
// An array held in several places is written in full at each, so arrays that hold one array several times
// (a = [a, a] repeated) would write 2^n copies: past kMaxRepeatedValues values written again for arrays met before,
// the save is not written either.
constexpr int64_t kMaxRepeatedValues = int64_t(1) << 20;
// Arrays met so far in the save being written, known by address. GameSave_Write empties it at the
// start, because an address from an earlier save may belong to another array by now.
std::unordered_set<const QNArray*> g_savedArrays;
int64_t g_repeatedValues = 0;
bool TooMuchRepeated() { return g_repeatedValues > kMaxRepeatedValues; }

// Writes the kind word and then what that kind needs; a kind without a case is its word alone.
// Refusals are not returned but left in g_tooDeep and g_repeatedValues, which GameSave_Write looks
// at after the last section. The stream may therefore be broken by then, but its bytes are thrown
// away.
void WriteValue(SaveWriter& w, const QNValue& v, int depth = 0) {
    w.U32(v.kind);
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: w.F64(v.val); break;
    case VALUE_STRING: w.Str(QNValue_GetCString(&v) ? QNValue_GetCString(&v) : ""); break;
    case VALUE_ARRAY: {
        if (depth >= kMaxArrayDepth) {
            g_tooDeep = true;
            break;
        }
        QNArray* a = v.arr;
        if (a && !g_savedArrays.insert(a).second) {
            // Counts the array's own cells; arrays inside it are counted when their turn comes. An
            // array of 1000 values held in three places adds nothing the first time and 1000 at
            // each of the other two, so 2000 in all.
            for (int32_t r = 0; r < a->m_rowCount; ++r) g_repeatedValues += a->m_pRows[r].values ? a->m_pRows[r].length : 0;
            if (TooMuchRepeated()) break;
        }
        // A null array is written as one with no rows, and reads back as an empty array.
        w.S32(a ? a->m_rowCount : 0);
        for (int32_t r = 0; a && r < a->m_rowCount; ++r) {
            const QNArrayRow& row = a->m_pRows[r];
            w.S32(row.values ? row.length : 0);
            // Both refusal marks are tested for each cell, so that a save already refused stops
            // growing instead of writing out the remaining copies.
            for (int32_t k = 0; row.values && k < row.length && !g_tooDeep && !TooMuchRepeated(); ++k)
                WriteValue(w, row.values[k], depth + 1);
        }
        break;
    }
    case VALUE_PTR: w.U64((uint64_t)(int64_t)(intptr_t)v.ptr); break;
    case VALUE_INT32: w.S32(v.v32); break;
    case VALUE_INT64: w.U64((uint64_t)v.v64); break;
    default: break;
    }
}

// Reads one value record into an empty cell; false for a record that does not fit the bytes.
bool ReadValue(SaveReader& r, QNValue* out, int depth = 0) {
    *out = QNValue_MakeUndefined();
    // The kind word's bits above the kind are not the value's: a damaged or foreign save's stray bits go.
    uint32_t kind = r.U32();
    // A kind that was not really read must not choose a case below.
    if (!r.ok) return false;
    switch (kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        out->val = r.F64();
        out->kind = kind & KIND_MASK;
        break;
    case VALUE_STRING: {
        std::string s = r.Str();
        if (!r.ok) return false;
        QNValue_MakeString(out, s.c_str());
        break;
    }
    case VALUE_ARRAY: {
        if (depth >= kMaxArrayDepth) return r.ok = false;
        int32_t rows = r.Count(4);
        // The limits on rows and on cells in a row bound the combined index used below: row 2,
        // cell 5 is stored at 2 * ARRAY_ROW_STRIDE + 5.
        if (rows > 32000) return r.ok = false;
        QNArray* a = QNArray_Create(out);
        if (!a) return r.ok = false;
        // The array is attached to the result before its cells are read, so that a failure halfway
        // leaves it where the clean-up at the end can free it.
        out->arr = a;
        out->kind = VALUE_ARRAY;
        for (int32_t row = 0; row < rows && r.ok; ++row) {
            int32_t n = r.Count(4);
            if (n > 32000) r.ok = false;
            for (int32_t k = 0; k < n && r.ok; ++k) {
                QNValue cell;
                // The nested call has already emptied the cell and marked the reader as failed,
                // which ends the row loop too.
                if (!ReadValue(r, &cell, depth + 1)) break;
                QNValue_SetWithIndex(out, &cell, row * ARRAY_ROW_STRIDE + k);
                QNValue_Free(&cell);
            }
        }
        break;
    }
    case VALUE_PTR:
        // A pointer never comes back from a file as an address: it reads back as undefined.
        r.U64();
        break;
    case VALUE_INT32:
        out->v32 = r.S32();
        out->kind = kind & KIND_MASK;
        break;
    case VALUE_INT64:
        out->v64 = (int64_t)r.U64();
        out->kind = kind & KIND_MASK;
        break;
    case VALUE_UNSET:
        // A variable never set stays so: a later save writes it as it was read.
        out->kind = kind & KIND_MASK;
        break;
    default:
        // Objects, accessors and the like keep only their kind; nothing of theirs is read back.
        out->kind = VALUE_UNDEFINED;
        break;
    }
    // The one clean-up for a failed record: a half-read array is freed and the cell is undefined
    // again, so callers have nothing to release after a false.
    if (!r.ok) {
        QNValue_Free(out);
        *out = QNValue_MakeUndefined();
    }
    return r.ok;
}

// ---- instances ------------------------------------------------------------------------------------------------

void WriteInstance(SaveWriter& w, CInstance* i) {
    // A box marked as out of date is worked out first, so that the four numbers written below
    // belong to the instance's present state.
    if (i->bboxDirty) i->Compute_BoundingBox(false);
    w.S32(i->id);
    w.Flag(i->deactivated);
    w.S32(i->objectIndex);
    w.S32(i->spriteIndex);
    for (float f : {i->imageIndex, i->imageSpeed, i->xscale, i->yscale, i->angle, i->alpha}) w.F32(f);
    w.U32((uint32_t)i->blend);
    w.S32(i->maskIndex);
    w.F32(i->depth);
    w.Flag(i->precise);
    for (float f : {i->x, i->y, i->xstart, i->ystart, i->xprevious, i->yprevious, i->direction, i->speed, i->friction,
                    i->gravityDirection, i->gravity, i->hspeed, i->vspeed})
        w.F32(f);
    // The box goes out in the order 0, 2, 1, 3, and ReadInstance takes it back in the same order.
    w.S32(i->bbox[0]);
    w.S32(i->bbox[2]);
    w.S32(i->bbox[1]);
    w.S32(i->bbox[3]);
    w.Flag(i->visible);
    w.Flag(i->solid);
    w.Flag(i->persistent);
    for (int32_t a : i->alarms) w.S32(a);
    w.Flag(i->markedForDeletion);
    w.S32(i->pathIndex);
    for (float f : {i->pathPosition, i->pathPositionPrevious, i->pathSpeed, i->pathScale, i->pathOrientation}) w.F32(f);
    w.S32(i->pathEndAction);
    w.F32(i->pathOriginX);
    w.F32(i->pathOriginY);
    w.S32(i->timelineIndex);
    for (float f : {i->timelinePositionPrevious, i->timelinePosition, i->timelineSpeed}) w.F32(f);
    w.Flag(i->timelineRunning);
    w.Flag(i->timelineLoop);
    w.Flag(i->outsideRoom);
    w.S32(i->layerId);
    // The count goes ahead of the values so that a load can notice that the object has another
    // number of variables and still read past all of them.
    w.S32(i->slotCount);
    for (int32_t k = 0; k < i->slotCount; ++k) WriteValue(w, i->slots[k]);
}

// Gives the caller an instance it owns, not yet in a room list, the id table or its object's
// lists; ApplyGame registers those of the current room. A null return comes with the reader marked
// as failed, and the unique_ptr has then deleted the partly filled instance.
CInstance* ReadInstance(SaveReader& r) {
    int32_t id = r.S32();
    bool deactivated = r.Flag();
    int32_t object = r.S32();
    // The id tables cannot hold the largest id: an instance under it could never be found or taken off its layer.
    if (!r.ok || id < 100000 || id == INT32_MAX) {
        r.ok = false;
        return nullptr;
    }
    std::unique_ptr<CInstance> i(new CInstance(0, 0, id, object, false));
    i->deactivated = deactivated;
    i->spriteIndex = r.S32();
    // Numbers come back finite, and those the engine turns into integers (the frame, the depth) within their range.
    i->imageIndex = r.F32In(-kIntFloat, kIntFloat);
    for (float* f : {&i->imageSpeed, &i->xscale, &i->yscale, &i->angle, &i->alpha}) *f = r.F32In(-FLT_MAX, FLT_MAX);
    i->blend = (int32_t)r.U32();
    i->maskIndex = r.S32();
    i->depth = r.F32In(-kIntFloat, kIntFloat);
    i->precise = r.Flag();
    for (float* f : {&i->x, &i->y, &i->xstart, &i->ystart, &i->xprevious, &i->yprevious, &i->direction, &i->speed,
                     &i->friction, &i->gravityDirection, &i->gravity, &i->hspeed, &i->vspeed})
        *f = r.F32In(-FLT_MAX, FLT_MAX);
    i->bbox[0] = r.S32();
    i->bbox[2] = r.S32();
    i->bbox[1] = r.S32();
    i->bbox[3] = r.S32();
    i->visible = r.Flag();
    i->solid = r.Flag();
    i->persistent = r.Flag();
    for (int32_t& a : i->alarms) a = r.S32();
    i->markedForDeletion = r.Flag();
    i->pathIndex = r.S32();
    for (float* f : {&i->pathPosition, &i->pathPositionPrevious, &i->pathSpeed, &i->pathScale, &i->pathOrientation})
        *f = r.F32In(-FLT_MAX, FLT_MAX);
    i->pathEndAction = r.S32();
    i->pathOriginX = r.F32In(-FLT_MAX, FLT_MAX);
    i->pathOriginY = r.F32In(-FLT_MAX, FLT_MAX);
    i->timelineIndex = r.S32();
    for (float* f : {&i->timelinePositionPrevious, &i->timelinePosition, &i->timelineSpeed})
        *f = r.F32In(-FLT_MAX, FLT_MAX);
    i->timelineRunning = r.Flag();
    i->timelineLoop = r.Flag();
    i->outsideRoom = r.Flag();
    i->layerId = r.S32();
    // The saved layer id is kept, but the instance is not on that layer yet; Layer_PlaceInstance
    // is called for it once the room is in use.
    i->onLayer = 0;
    int32_t slots = r.Count(4);
    if (!r.ok) return nullptr;
    // A different count warns but does not refuse the save. With 5 saved values and 3 slots,
    // values 0 to 2 are stored and values 3 and 4 are read and freed, which keeps the reader in
    // step. With fewer saved values, the remaining slots keep what the constructor gave them.
    if (slots != i->slotCount) g_MainConsole.Output("WARNING! game_load variable mismatch - unpredictable results!\n");
    for (int32_t k = 0; k < slots && r.ok; ++k) {
        QNValue v;
        if (!ReadValue(r, &v)) break;
        if (QNValue* cell = k < i->slotCount ? &i->slots[k] : nullptr) {
            // The old content is released before the cell is overwritten. The new value then
            // belongs to the slot, which is why v is freed only in the other branch.
            QNValue_Free(cell);
            *cell = v;
        } else {
            QNValue_Free(&v);
        }
    }
    // Has the box worked out afresh from the loaded position and sprite instead of relying on the
    // four saved numbers.
    i->bboxDirty = 1;
    return r.ok ? i.release() : nullptr;
}

// ---- rooms ----------------------------------------------------------------------------------------------------

void WriteRoom(SaveWriter& w, CGameRoom* room) {
    w.Str(room->caption);
    w.S32(room->width);
    w.S32(room->height);
    w.S32(room->speed);
    w.Flag(room->persistent);
    w.U32((uint32_t)room->colour);
    w.Flag(room->showColour);
    w.Str(room->creationCodeText);
    for (const RoomBackground& b : room->backgrounds) {
        w.Flag(b.visible);
        w.Flag(b.foreground);
        w.S32(b.index);
        w.F32(b.x);
        w.F32(b.y);
        w.Flag(b.htiled);
        w.Flag(b.vtiled);
        w.F32(b.hspeed);
        w.F32(b.vspeed);
        w.F32(b.xscale);
        w.F32(b.yscale);
        w.S32(b.blend);
        w.F32(b.alpha);
    }
    w.Flag(room->viewsEnabled);
    for (const RoomView& v : room->views) {
        w.Flag(v.visible);
        // The view rectangle is held in floats but saved as 32-bit integers, so a fraction is
        // lost, and a value out of range is held at the limit instead of overflowing.
        for (float f : {v.xview, v.yview, v.wview, v.hview}) w.S32(Int32Saturated(f));
        for (int32_t n : {v.xport, v.yport, v.wport, v.hport}) w.S32(n);
        w.F32(v.angle);
        for (int32_t n : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.cameraId}) w.S32(n);
    }
    w.S32(room->tileCount);
    for (int32_t k = 0; k < room->tileCount; ++k) {
        const RoomTile& t = room->tiles[k];
        w.F32(t.x);
        w.F32(t.y);
        for (int32_t n : {t.background, t.left, t.top, t.width, t.height}) w.S32(n);
        w.F32(t.depth);
        w.S32(t.id);
        w.F32(t.xscale);
        w.F32(t.yscale);
        w.S32(t.blend);
        w.F32(t.alpha);
        w.Flag(t.visible);
    }
    // The count comes from the list's counter but the records come from walking its links. The two
    // must agree, or the reader takes the next section for a layer; the same holds for both
    // instance lists.
    w.S32(room->layers.count);
    for (RoomLayer* l = room->layers.head; l; l = l->next) Layer_WriteToSave(l, w);
    w.S32(room->activeList.count);
    for (CInstance* i = room->activeList.head; i; i = i->next) WriteInstance(w, i);
    w.S32(room->deactivatedList.count);
    for (CInstance* i = room->deactivatedList.head; i; i = i->next) WriteInstance(w, i);
}

// A copy of the text from the memory manager; null for an absent text.
char* NewText(const std::string& s, bool present = true) {
    if (!present) return nullptr;
    char* p = static_cast<char*>(MemoryManager::Alloc(s.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// A room read whole, its instances not yet registered anywhere; null (the reader failed) when damaged.
CGameRoom* ReadRoom(SaveReader& r, bool current, int32_t* tileIdCounter) {
    std::unique_ptr<CGameRoom> room(new CGameRoom());
    std::string text;
    bool present = r.OptStr(&text);
    room->caption = NewText(text, present);
    room->width = r.S32();
    room->height = r.S32();
    room->speed = r.S32();
    room->persistent = r.Flag();
    room->colour = (int32_t)r.U32();
    room->showColour = r.Flag();
    present = r.OptStr(&text);
    room->creationCodeText = NewText(text, present);
    for (RoomBackground& b : room->backgrounds) {
        b.visible = r.Flag();
        b.foreground = r.Flag();
        b.index = r.S32();
        b.x = r.F32();
        b.y = r.F32();
        b.htiled = r.Flag();
        b.vtiled = r.Flag();
        b.hspeed = r.F32();
        b.vspeed = r.F32();
        b.xscale = r.F32();
        b.yscale = r.F32();
        b.blend = r.S32();
        b.alpha = r.F32();
    }
    room->viewsEnabled = r.Flag();
    for (RoomView& v : room->views) {
        v.visible = r.Flag();
        for (float* f : {&v.xview, &v.yview, &v.wview, &v.hview}) *f = (float)r.S32();
        for (int32_t* n : {&v.xport, &v.yport, &v.wport, &v.hport}) *n = r.S32();
        v.angle = r.F32();
        for (int32_t* n : {&v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object, &v.surfaceId, &v.cameraId}) *n = r.S32();
    }
    int32_t tiles = r.Count(56);
    for (int32_t k = 0; k < tiles && r.ok; ++k) {
        RoomTile t;
        t.x = r.F32();
        t.y = r.F32();
        for (int32_t* n : {&t.background, &t.left, &t.top, &t.width, &t.height}) *n = r.S32();
        t.depth = r.F32();
        t.id = r.S32();
        t.xscale = r.F32();
        t.yscale = r.F32();
        t.blend = r.S32();
        t.alpha = r.F32();
        t.visible = r.Flag();
        // AddLiveTile gives the tile an id of its own, so the saved id is noted here and put back
        // afterwards. Otherwise a script that kept the id of a tile would no longer find it after
        // a load.
        int32_t id = t.id;
        int32_t at = room->AddLiveTile(t);
        room->tiles[at].id = id;
    }
    *tileIdCounter = g_TileIdCounter;
    int32_t layers = r.Count(48);
    for (int32_t k = 0; k < layers && r.ok; ++k)
        if (!Layer_ReadFromSave(room.get(), r, current)) r.ok = false;
    // Pass 0 reads the active instances and pass 1 the deactivated ones, in the order WriteRoom
    // wrote them.
    for (int list = 0; list < 2 && r.ok; ++list) {
        int32_t n = r.Count(200);
        for (int32_t k = 0; k < n && r.ok; ++k) {
            CInstance* i = ReadInstance(r);
            // ReadInstance has marked the reader as failed, so this also ends the outer loop and
            // leads to the clean-up below.
            if (!i) break;
            // Active instances are sorted in by depth; deactivated ones are appended and so keep
            // their saved order.
            if (list == 0) RoomList_InsertByDepth(&room->activeList, i);
            else RoomList_Append(&room->deactivatedList, i);
        }
    }
    if (!r.ok) {
        // Nothing of a refused room reaches the game: its layers go first, then its unregistered instances.
        Layer_TeardownRoom(room.get());
        for (RoomInstanceList* list : {&room->activeList, &room->deactivatedList})
            while (CInstance* i = list->head) {
                // Unlinking moves the head on. Without it the loop would meet the deleted instance
                // again.
                RoomList_Unlink(list, i);
                delete i;
            }
        return nullptr;
    }
    return room.release();
}

// Deletes a running room without any event: its layers, then its instances, out of every table.
void DiscardRoom(CGameRoom* room) {
    if (!room) return;
    Layer_TeardownRoom(room);
    for (RoomInstanceList* list : {&room->activeList, &room->deactivatedList})
        while (CInstance* i = list->head) {
            RoomList_Unlink(list, i);
            // A refused save may hold an instance with the same id as one in the running game.
            // Removing by id alone would take the live instance out of the table, so the entry
            // goes only when it points to this very instance.
            if (Instance_Find(i->id) == i) InstanceIdHash_Remove(i->id);
            delete i;
        }
    bool saved = IsVersion2;
    IsVersion2 = false; // the room's destructor runs no clean-up events: its instances are gone already
    delete room;
    IsVersion2 = saved;
}

// ---- the whole game ---------------------------------------------------------------------------------------------

struct LoadedGame {
    int32_t header[8] = {};
    bool showScore = false, captionSet = false, showLives = false, showHealth = false;
    std::string captions[3];
    double health = 0;
    int32_t cursor = -1, steps = 0;
    bool drawEvents = true;
    std::vector<QNValue> globals;
    std::vector<uint8_t> globalFlags;
    std::vector<CCamera*> cameras;
    std::vector<CGameRoom*> rooms;
    int32_t instanceIds = 0, tileIds = 0;
    std::vector<VirtualButton> buttons;
    ~LoadedGame() {
        for (QNValue& v : globals) QNValue_Free(&v);
        for (CCamera* c : cameras) delete c;
        for (CGameRoom* r : rooms) DiscardRoom(r);
    }
};

QNString* NewCaption(const std::string& s) { return new QNString(s.c_str()); }

// Reads the sections in the order GameSave_Write wrote them and fills g; a false return comes with
// the reason in why. The reader's ok flag ends the loops early, and it is tested before the values
// read are relied on.
bool ReadGame(SaveReader& r, LoadedGame& g, std::string* why) {
    auto fail = [&](const char* text) {
        *why = text;
        return false;
    };
    if (r.S32() != kVersion) return fail("it is not a saved game of this format");
    int32_t currentRoom = 0;
    g.header[0] = r.S32(); // game id
    g.header[1] = currentRoom = r.S32();
    g.header[2] = r.S32(); // pending room change
    g.header[3] = r.S32(); // transition kind
    g.header[4] = r.S32(); // score
    g.showScore = r.Flag();
    g.captionSet = r.Flag();
    g.captions[0] = r.Str();
    g.header[5] = r.S32(); // lives
    g.showLives = r.Flag();
    g.captions[1] = r.Str();
    g.health = r.F64();
    g.showHealth = r.Flag();
    g.captions[2] = r.Str();
    g.cursor = r.S32();
    g.steps = r.S32();
    g.drawEvents = r.Flag();
    int32_t slots = r.Count(4);
    // Tested before the slot count is compared, so that a truncated file is called damaged and
    // does not raise the fatal error that goes with a changed format.
    if (!r.ok) return fail("the saved game is damaged");
    // Globals are saved by slot number without names, so another count means the values could land
    // in the wrong variables. GameSave_Load compares this exact text to raise a fatal error, so a
    // change of wording has to be made in both places.
    if (!g_pGlobalObject || slots != g_pGlobalObject->slotCount) return fail("Save game format has changed");
    for (int32_t k = 0; k < slots && r.ok; ++k) {
        QNValue v;
        if (ReadValue(r, &v)) g.globals.push_back(v);
    }
    int32_t flags = r.Count(4);
    for (int32_t k = 0; k < flags && r.ok; ++k) g.globalFlags.push_back(r.S32() ? 1 : 0);
    int32_t cameras = r.Count(4);
    for (int32_t k = 0; k < cameras && r.ok; ++k) {
        // An empty place in the saved camera table is a lone flag and is dropped here. The cameras
        // close up, and each carries its own id.
        if (!r.Flag()) continue;
        CCamera* c = new CCamera();
        // Stored before its fields are read, so that g owns it even if the stream ends in the
        // middle of this camera.
        g.cameras.push_back(c);
        c->id = r.S32();
        for (Matrix44* m : {&c->view, &c->proj, &c->viewProj, &c->invView, &c->invProj, &c->invViewProj})
            for (float& f : m->m) f = r.F32();
        for (float* f : {&c->viewX, &c->viewY, &c->viewW, &c->viewH, &c->speedX, &c->speedY, &c->borderX, &c->borderY,
                         &c->angle})
            *f = r.F32();
        for (int32_t* n : {&c->target, &c->beginScript, &c->updateScript, &c->endScript}) *n = r.S32();
        c->is2D = r.Flag();
        c->viewChanged = r.Flag();
    }
    int32_t rooms = r.Count(4);
    if (rooms > 100000) r.ok = false;
    g.instanceIds = r.S32();
    g.tileIds = r.S32();
    // Put back right after the loop and before the failure test, so that a refused save leaves the
    // running game's counter as it was.
    int32_t savedTileIds = g_TileIdCounter;
    for (int32_t k = 0; k < rooms && r.ok; ++k) {
        // An absent room still takes a place, because the position in this list is the room's
        // index. With rooms 0 and 2 saved out of 3, the list is room, null, room.
        g.rooms.push_back(nullptr);
        if (!r.Flag()) continue;
        int32_t tileIds = 0;
        g.rooms.back() = ReadRoom(r, k == currentRoom, &tileIds);
    }
    g_TileIdCounter = savedTileIds; // tiles read back took their own ids: the counter comes from the save
    if (!r.ok) return fail("the saved game is damaged");
    // ApplyGame uses this index and the room behind it without a test of its own, so both have to
    // be proved here.
    if (currentRoom < 0 || currentRoom >= rooms || !g.rooms[currentRoom])
        return fail("the saved game has no current room");
    // A pending room change is none, one of the game's requests, or a room of the game.
    int32_t change = g.header[2];
    bool request = change == -1 || change == -100 || change == -200 || change == -300 || change == -400;
    // A room number has to lie within the saved table and also name a room this game has. With 10
    // saved rooms, 10 is refused, and so is a negative number outside the list above.
    if (!request && !(change >= 0 && change < rooms && Room_Exists(change)))
        return fail("the saved game is damaged");
    if (r.S32() != kVersion) return fail("the saved game is damaged");
    int32_t buttons = r.Count(44);
    // The button table has 128 places, and ApplyGame copies every button read into it without
    // checking again.
    if (buttons > 128) r.ok = false;
    for (int32_t k = 0; k < buttons && r.ok; ++k) {
        VirtualButton b;
        b.flags = (uint16_t)r.S16();
        // Written as a signed 16-bit number and turned back here: an id of 40000 is stored as
        // -25536 and comes back as 40000.
        b.id = (uint16_t)r.S16();
        for (int32_t* n : {&b.x, &b.y, &b.x2, &b.y2, &b.w, &b.h, &b.u, &b.v, &b.key, &b.mouseButton}) *n = r.S32();
        g.buttons.push_back(b);
    }
    if (!r.ok) return fail("the saved game is damaged");
    return true;
}

// Replaces the running game with a game read whole.
void ApplyGame(LoadedGame& g) {
    g_RunVars.gameId = g.header[0];
    Run_RoomChangeRequest = g.header[2];
    g_RunVars.transitionKind = g.header[3];
    g_RunVars.score = g.header[4];
    g_RunVars.showScore = g.showScore;
    g_RunVars.captionSet = g.captionSet;
    g_RunVars.lives = g.header[5];
    g_RunVars.showLives = g.showLives;
    g_RunVars.health = g.health;
    g_RunVars.showHealth = g.showHealth;
    QNString** captions[3] = {&g_RunVars.captionScore, &g_RunVars.captionLives, &g_RunVars.captionHealth};
    for (int k = 0; k < 3; ++k) {
        // The caption held until now is released before its pointer is overwritten on the next
        // line.
        if (*captions[k]) QNString_Release(*captions[k]);
        *captions[k] = NewCaption(g.captions[k]);
    }
    g_RunVars.cursorSprite = g.cursor;
    g_Run.stepCount = g.steps;
    g_Run.automaticDrawing = g.drawEvents;
    for (size_t k = 0; k < g.globals.size(); ++k) {
        // ReadGame has checked that the saved count equals slotCount, so k stays within the slots.
        // The old value is freed before it is replaced.
        QNValue_Free(&g_pGlobalObject->slots[k]);
        g_pGlobalObject->slots[k] = g.globals[k];
    }
    // The values now belong to the global object. Clearing the list without freeing them keeps
    // ~LoadedGame from releasing them again.
    g.globals.clear();
    Variable_GlobalFlags() = g.globalFlags;

    // Cameras: the loaded table replaces the running one.
    for (int32_t k = 0; k < RunRooms_Count(); ++k)
        if (CGameRoom* room = RunRooms_At(k))
            for (RoomView& v : room->views) v.cameraId = -1;
    CCameraManager::DestroyCameras(); // the room's script instance stays: its cameras' scripts run on
    for (CCamera* c : g.cameras) CCameraManager::Adopt(c);
    // The camera manager has these cameras now; left in the list, they would be deleted when g
    // goes away.
    g.cameras.clear();

    // Rooms: every running copy goes without events; the loaded ones take their places.
    CGameRoom* current = nullptr;
    int32_t currentIndex = g.header[1];
    for (int32_t k = 0; k < RunRooms_Count(); ++k) {
        DiscardRoom(RunRooms_At(k));
        // Emptied at once, so that the table does not hold a deleted room while the remaining ones
        // are being discarded.
        RunRooms_At(k) = nullptr;
    }
    // The current room was one of those just discarded, so the pointer is cleared until the loaded
    // room takes its place.
    Run_CurrentRoom = nullptr;
    InstanceIdHash_Clear(0);
    RunRooms_Resize((int32_t)g.rooms.size());
    for (size_t k = 0; k < g.rooms.size(); ++k) RunRooms_At((int32_t)k) = g.rooms[k];
    current = g.rooms[currentIndex];
    // The room table holds these rooms from here on; ~LoadedGame would otherwise discard the game
    // that has just been loaded.
    g.rooms.clear();
    // The counters continue from the saved values, not from those of the replaced game, so that
    // new instances and tiles are numbered on from the loaded ones.
    g_InstanceIdCounter = g.instanceIds;
    g_TileIdCounter = g.tileIds;
    Run_CurrentRoom = current;
    Run_SetCurrentRoomIndex(currentIndex);
    // Only the current room's instances are registered here; those of the other loaded rooms stay
    // in their room's lists.
    for (CInstance* i = current->activeList.head; i; i = i->next) {
        // If the save holds an id twice, the first instance has it and the later one is not
        // registered, so the table is never pointed at a second owner.
        if (Instance_Find(i->id)) continue;
        InstanceIdHash_Insert(i->id, i);
        if (i->object) i->object->JoinInstanceLists(i);
        Layer_PlaceInstance(current, i);
    }
    // Deactivated instances can be found by id and are placed on their layer, but they do not join
    // their object's instance lists as the active ones do.
    for (CInstance* i = current->deactivatedList.head; i; i = i->next) {
        if (Instance_Find(i->id)) continue;
        InstanceIdHash_Insert(i->id, i);
        Layer_PlaceInstance(current, i);
    }
    Room_FitWindowToViews();

    if (VirtualButton* table = IO_VirtualButtons()) {
        // The whole table is blanked first, so buttons of the replaced game do not remain behind
        // the loaded ones. The loaded buttons fill it from the front; their earlier places in the
        // table are not saved.
        for (int k = 0; k < 128; ++k) table[k] = VirtualButton{};
        for (size_t k = 0; k < g.buttons.size(); ++k) {
            table[k] = g.buttons[k];
            if (table[k].flags & 2) IO_VirtualButtons_NoteShown();
        }
    }
}
} // namespace

// Returns the whole stream, or an empty vector when the save is refused, which callers must take
// as "write nothing". The sequence of writes here and the reads in ReadGame have to match step by
// step.
std::vector<uint8_t> GameSave_Write() {
    if (IsVersion2 && !g_DebuggerDisabled) Subsystem::Debug_AddEventTag(2, "Save game");
    // These marks are shared by every WriteValue call of one save. Left over from an earlier save,
    // they could refuse this one or count its arrays as repeated.
    g_tooDeep = false;
    g_savedArrays.clear();
    g_repeatedValues = 0;
    SaveWriter w;
    w.S32(kVersion);
    w.S32(g_RunVars.gameId);
    w.S32(Run_CurrentRoomIndex());
    w.S32(Run_RoomChangeRequest);
    w.S32(g_RunVars.transitionKind);
    w.S32(g_RunVars.score);
    w.Flag(g_RunVars.showScore);
    w.Flag(g_RunVars.captionSet);
    // A null caption is saved as an empty text, so a load gives an empty caption and not a null
    // one.
    auto text = [](QNString* s) { return s && s->m_pText ? s->m_pText : ""; };
    w.Str(text(g_RunVars.captionScore));
    w.S32(g_RunVars.lives);
    w.Flag(g_RunVars.showLives);
    w.Str(text(g_RunVars.captionLives));
    w.F64(g_RunVars.health);
    w.Flag(g_RunVars.showHealth);
    w.Str(text(g_RunVars.captionHealth));
    w.S32(g_RunVars.cursorSprite);
    w.S32((int32_t)g_Run.stepCount);
    w.Flag(g_Run.automaticDrawing);
    int32_t slots = g_pGlobalObject ? g_pGlobalObject->slotCount : 0;
    w.S32(slots);
    for (int32_t k = 0; k < slots; ++k) WriteValue(w, g_pGlobalObject->slots[k]);
    const std::vector<uint8_t>& flags = Variable_GlobalFlags();
    w.S32((int32_t)flags.size());
    for (uint8_t f : flags) w.S32(f ? 1 : 0);
    int32_t cameras = CCameraManager::Count();
    w.S32(cameras);
    for (int32_t k = 0; k < cameras; ++k) {
        CCamera* c = CCameraManager::At(k);
        w.Flag(c != nullptr);
        if (!c) continue;
        w.S32(c->id);
        for (const Matrix44* m : {&c->view, &c->proj, &c->viewProj, &c->invView, &c->invProj, &c->invViewProj})
            for (float f : m->m) w.F32(f);
        for (float f : {c->viewX, c->viewY, c->viewW, c->viewH, c->speedX, c->speedY, c->borderX, c->borderY, c->angle})
            w.F32(f);
        for (int32_t n : {c->target, c->beginScript, c->updateScript, c->endScript}) w.S32(n);
        w.Flag(c->is2D);
        w.Flag(c->viewChanged);
    }
    w.S32(RunRooms_Count());
    w.S32(g_InstanceIdCounter);
    w.S32(g_TileIdCounter);
    for (int32_t k = 0; k < RunRooms_Count(); ++k) {
        CGameRoom* room = RunRooms_At(k);
        w.Flag(room != nullptr);
        if (!room) continue;
        if (room->physicsWorld) Error_Report("ERROR: game_save unavailable for rooms using physics", true);
        WriteRoom(w, room);
    }
    w.S32(kVersion);
    VirtualButton* table = IO_VirtualButtons();
    // The count has to stand before the records, so the table is gone through twice. Both passes
    // use the same test of bit 1; if they differed, the count would not match what follows.
    int32_t used = 0;
    for (int k = 0; table && k < 128; ++k)
        if (table[k].flags & 1) ++used;
    w.S32(used);
    for (int k = 0; table && k < 128; ++k) {
        const VirtualButton& b = table[k];
        if (!(b.flags & 1)) continue;
        w.S16((int16_t)b.flags);
        w.S16((int16_t)b.id);
        for (int32_t n : {b.x, b.y, b.x2, b.y2, b.w, b.h, b.u, b.v, b.key, b.mouseButton}) w.S32(n);
    }
    // The refusals are examined once all has been written, since WriteValue only leaves a mark.
    // Returning no bytes here is what keeps a broken stream from being stored.
    if (g_tooDeep) {
        g_MainConsole.Output("WARNING: Game save failed, a value holds arrays nested more than %d deep\n", kMaxArrayDepth);
        return {};
    }
    g_savedArrays.clear();
    if (TooMuchRepeated()) {
        g_MainConsole.Output("WARNING: Game save failed, arrays held in several places repeat more than %d values\n",
                             (int)kMaxRepeatedValues);
        return {};
    }
    return w.bytes;
}

// Reads everything into g and touches the running game through ApplyGame only after ReadGame has
// accepted the whole stream. A change in the number of globals is raised as a fatal error; other
// refusals are a console line, and the game goes on.
bool GameSave_Load(const uint8_t* data, size_t size, std::string* why) {
    SaveReader r{data, size};
    LoadedGame g;
    std::string reason;
    if (!ReadGame(r, g, &reason)) {
        if (reason == "Save game format has changed") Error_Report(reason.c_str(), true);
        else g_MainConsole.Output("WARNING: Game load failed, %s\n", reason.c_str());
        if (why) *why = reason;
        return false;
    }
    ApplyGame(g);
    return true;
}

void GameSave_SaveToFile(const char* name) {
    if (!name) return;
    std::vector<uint8_t> bytes = GameSave_Write();
    if (bytes.empty()) return; // refused (the console says why); an earlier save of the name stays as it was
    if (!LoadSave_WriteSaveFile(name, bytes.data(), bytes.size()))
        g_MainConsole.Output("WARNING: Game save failed, %s could not be written\n", name);
}

void GameSave_SaveToBuffer(int32_t id) {
    IBuffer* b = BufferTable_Get(id);
    if (!b) return;
    std::vector<uint8_t> bytes = GameSave_Write();
    // A refused save writes nothing, so the buffer keeps its content and position.
    if (!bytes.empty()) b->WriteBytes(bytes.data(), 1, (int)bytes.size());
}

// Only notes the buffer; the load happens when GameSave_PerformQueuedLoad is called, so the buffer
// must still exist then.
bool GameSave_QueueLoad(int32_t id) {
    // A waiting file load refuses any further one. A waiting load from a buffer does not: a later
    // call replaces its id, and the last one asked for is performed.
    if (g_queue.fileBuffer >= 0) {
        g_MainConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (!BufferTable_Get(id)) {
        g_MainConsole.Output("WARNING: No buffer available for %d\n", id);
        return false;
    }
    g_queue.buffer = id;
    if (IsVersion2 && !g_DebuggerDisabled) Subsystem::Debug_AddEventTag(2, "Load game");
    return true;
}

void GameSave_LoadFile(const char* name) {
    if (!name) {
        g_MainConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    size_t size = 0;
    // A save file comes before a file of the same name shipped with the game, which is read only
    // when no such save exists.
    uint8_t* data = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                                  : LoadSave_ReadBundleFile(name, &size);
    if (!data) {
        g_MainConsole.Output("WARNING: Game load failed, %s not found\n", name);
        return;
    }
    // Buffer sizes are 32-bit signed, so a larger file would turn negative in the cast below. No
    // buffer has taken the data yet, so it is freed here.
    if (size > (size_t)INT32_MAX) {
        MemoryManager::Free(data);
        return;
    }
    int32_t id = BufferTable_CreateFromMemory(data, (int)size, true);
    if (id < 0) return;
    // A refused load leaves the new buffer with nobody to delete it later, so it goes at once.
    if (!GameSave_QueueLoad(id)) {
        BufferTable_Delete(id);
        return;
    }
    // Set only after the load was accepted: GameSave_QueueLoad refuses while fileBuffer is in use,
    // so setting it earlier would make this load refuse itself.
    g_queue.fileBuffer = id;
}

void GameSave_PerformQueuedLoad() {
    if (g_queue.buffer < 0) return;
    int32_t id = g_queue.buffer;
    // Taken off the queue before the load runs, so that a damaged save is tried once and not again
    // at the next call.
    g_queue.buffer = -1;
    if (IBuffer* b = BufferTable_Get(id)) {
        int32_t end = std::max(b->m_UsedSize, b->m_Size);
        // The load starts at the buffer's position, held within its bounds. With size 1000, used
        // size 400 and position 100, end is 1000 and 900 bytes are offered. ReadGame does not mind
        // bytes left over after the last button.
        int32_t at = std::clamp(b->m_Position, 0, end);
        GameSave_Load(b->m_pData + at, (size_t)(end - at), nullptr);
    }
    // The buffer made for a file load goes whether the load succeeded or not; a buffer queued by
    // its id alone is left to its owner.
    if (g_queue.fileBuffer >= 0) BufferTable_Delete(g_queue.fileBuffer);
    g_queue.fileBuffer = -1;
}

void GameSave_RecordLoadFile(const char* name) {
    // Kept beside the name because a null name and an empty one both become an empty string, and
    // only the null one has to reach GameSave_LoadFile as null.
    g_queue.haveFileName = name != nullptr;
    g_queue.fileName = name ? name : "";
}

void GameSave_LoadRecordedFile() {
    std::string name = g_queue.fileName; // the load may record another name
    GameSave_LoadFile(g_queue.haveFileName ? name.c_str() : nullptr);
}

void GameSave_Reset() {
    // Deleted before the queue is overwritten, since its id is kept nowhere else in this module.
    if (g_queue.fileBuffer >= 0) BufferTable_Delete(g_queue.fileBuffer);
    g_queue = QueuedLoad{};
}
