/*
 * Keeps the table of rooms by index, a parallel table of their names, and the order in which rooms
 * follow one another. Room_Load fills the first two from the data file and Room_LoadOrder fills
 * the order, whose entries are compared with room numbers by the previous and next lookups. A null
 * room is a hole: its index still counts, but Room_Exists rejects it. A second table, reached
 * through the RunRooms functions, holds rooms apart from these and is emptied separately.
 */
#include "Room/Room_GUI.h"
#include "Room/Room_Main.h"
#include "Platform/MemoryManager.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<CGameRoom*> g_rooms;
std::vector<std::string*> g_names; // null for holes
std::vector<int32_t> g_order;

void FreeTables() {
    for (CGameRoom* r : g_rooms) delete r;
    for (std::string* n : g_names) delete n;
    g_rooms.clear();
    g_names.clear();
    g_order.clear();
}
} // namespace

void Room_Init() {
    FreeTables();
    GUI_Reset();
}

// Reads a count and then that many offsets, each measured from the start of data. An offset of 0
// leaves a hole. On failure the rooms already read stay in the table.
bool Room_Load(const uint8_t* data, size_t size, size_t chunk, size_t chunkSize, int version, const char** error) {
    if (chunk > size || size - chunk < 4 || chunkSize < 4) { if (error) *error = "ROOM chunk is damaged"; return false; }
    uint32_t n;
    std::memcpy(&n, data + chunk, 4);
    // Dividing the space left avoids overflow from multiplying n: a chunkSize of 12 admits at most
    // 2 offsets.
    if (n > (chunkSize - 4) / 4 || n > (size - chunk - 4) / 4) { if (error) *error = "ROOM chunk is damaged"; return false; }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t off;
        std::memcpy(&off, data + chunk + 4 + 4 * (size_t)i, 4);
        if (i >= g_rooms.size()) { g_rooms.resize(i + 1, nullptr); g_names.resize(i + 1, nullptr); }
        delete g_names[i];
        // Cleared at once, so a failed load leaves an empty slot and no dangling pointer.
        g_names[i] = nullptr;
        delete g_rooms[i];
        g_rooms[i] = nullptr;
        if (!off) continue;
        CGameRoom* r = new CGameRoom();
        if (!r->LoadFromChunk(data, size, off, version, error)) {
            delete r;
            return false;
        }
        g_rooms[i] = r;
        g_names[i] = new std::string(r->name ? r->name : "");
    }
    return true;
}

bool Room_LoadOrder(const uint8_t* gen8, size_t size) {
    if (size < 4) return false;
    uint32_t w0;
    std::memcpy(&w0, gen8, 4);
    int v = (w0 >> 8) & 0xFF;
    // The second byte of the data selects where the count sits; with 10 it is at 104 and the
    // entries start at 108.
    size_t at = v < 8 ? 36 : v <= 9 ? 100 : v == 10 ? 104 : v == 11 ? 112 : v == 12 ? 120 : v == 13 ? 124 : 128;
    if (size < at + 4) return false;
    uint32_t n;
    std::memcpy(&n, gen8 + at, 4);
    if (n > (size - at - 4) / 4) return false;
    g_order.resize(n);
    if (n) std::memcpy(g_order.data(), gen8 + at + 4, 4 * (size_t)n);
    return true;
}

void Room_SetOrder(const int32_t* rooms, int32_t count) { g_order.assign(rooms, rooms + count); }
// Holes are counted too, so an index below this can still fail Room_Exists.
int32_t Room_GetCount() { return (int32_t)g_rooms.size(); }
bool Room_Exists(int32_t i) { return i >= 0 && i < (int32_t)g_rooms.size() && g_rooms[i]; }
CGameRoom* Room_Get(int32_t i) { return Room_Exists(i) ? g_rooms[i] : nullptr; }
const char* Room_GetName(int32_t i) {
    return Room_Exists(i) && g_names[i] ? g_names[i]->c_str() : "<undefined>";
}

int32_t Room_Find(const char* name) {
    for (size_t i = 0; i < g_rooms.size(); ++i)
        if (g_rooms[i] && g_names[i] && *g_names[i] == name) return (int32_t)i;
    return -1;
}

int32_t Room_GetFirst() { return g_order.empty() ? -1 : g_order.front(); }
int32_t Room_GetLast() { return g_order.empty() ? -1 : g_order.back(); }

int32_t Room_GetPrevious(int32_t r) {
    if (g_order.size() < 2) return -1;
    for (size_t i = 1; i < g_order.size(); ++i)
        if (g_order[i] == r) return g_order[i - 1];
    return -1;
}

int32_t Room_GetNext(int32_t r) {
    if (g_order.size() < 2) return -1;
    // Runs from the last entry but one down to 0, so a repeated room uses its latest place: in 4,
    // 7, 4, 9 the room after 4 is 9.
    for (size_t i = g_order.size() - 1; i-- > 0;)
        if (g_order[i] == r) return g_order[i + 1];
    return -1;
}

int32_t Room_Add() {
    int32_t n = (int32_t)g_names.size();
    char buf[128];
    std::snprintf(buf, sizeof buf, "__newroom%d", n);
    // The name goes in before the room, so the padding loop in Room_Insert has nothing to add for
    // it.
    g_names.insert(g_names.begin() + n, new std::string(buf));
    CGameRoom* r = new CGameRoom();
    r->InitStoredLists();
    Room_Insert(n, r);
    return n;
}

int32_t Room_Duplicate(int32_t source) {
    CGameRoom* src = Room_Get(source);
    if (!src) return -1;
    int32_t n = (int32_t)g_rooms.size();
    char buf[128];
    std::snprintf(buf, sizeof buf, "__newroom%d", n);
    g_names.push_back(new std::string(buf));
    CGameRoom* r = new CGameRoom();
    r->CopyFrom(src, false);
    g_rooms.push_back(r);
    return n;
}

bool Room_Assign(int32_t target, int32_t source) {
    if (!Room_Exists(target) || !Room_Exists(source)) return false;
    // The target keeps the source's records; a room that is not running holds no instances, so they are made
    // once, when the room starts.
    CGameRoom* r = new CGameRoom();
    // The copy is finished before the old room is dropped, so target and source may be the same.
    r->CopyFrom(g_rooms[source], false);
    CGameRoom* old = g_rooms[target];
    g_rooms[target] = r;
    // Run_CurrentRoom may still point to the replaced room, which must then outlive its slot.
    if (old != Run_CurrentRoom) delete old;
    return true;
}

void Room_Insert(int32_t index, CGameRoom* room) {
    if (index < 0) index = 0;
    if (index > (int32_t)g_rooms.size()) index = (int32_t)g_rooms.size();
    g_rooms.insert(g_rooms.begin() + index, room);
    while (g_names.size() < g_rooms.size()) g_names.push_back(nullptr);
}

void Room_FreeAll() {
    Run_CurrentRoom = nullptr;
    FreeTables();
}

namespace {
std::vector<CGameRoom*> g_runRooms;
}

// A count of zero or less deletes the rooms and frees the storage; growing keeps the present
// entries and adds null ones.
void RunRooms_Resize(int32_t count) {
    if (count <= 0) {
        for (CGameRoom* r : g_runRooms) delete r;
        g_runRooms.clear();
        g_runRooms.shrink_to_fit();
        return;
    }
    g_runRooms.resize((size_t)count, nullptr);
}
int32_t RunRooms_Count() { return (int32_t)g_runRooms.size(); }
// Returns the slot itself so that callers can store into it; a later resize can invalidate the
// reference. An index out of range, negative included, makes at() throw.
CGameRoom*& RunRooms_At(int32_t index) { return g_runRooms.at((size_t)index); }
