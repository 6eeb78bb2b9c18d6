// The ds_* builtins and the direct grid accessors compiled code calls without the registry.
#pragma once
#include "Code/Code_Main.h"
#include <cstdint>
#include <string>

// Registers every data-structure builtin.
void InitFunctions_DataStructures();

// Installs the grid accessors with tests (checks true) or without them (release mode).
void Function_Data_Structures_SetChecks(bool checks);

// The cell (x, y) of grid id, for reading. With checks on, a bad id raises the usual error and gives null, and a
// cell outside the grid prints the console line and gives cell (0, 0) (null for a grid without cells). The cell
// is a plain copy held for the calling thread for its next kDirectCells - 1 calls (so references taken one after
// another do not alias); what it holds stays the grid's, valid until the grid cell is written.
constexpr int kDirectCells = 16;
// The most cells a grid made or resized by a script has: 8192 x 8192. Every cell written with a text or another
// non-number takes a full cell (16 bytes), so one grid stays within 1 GiB; a larger size is refused, with a console
// line, before anything is allocated.
constexpr int64_t kDsGridMaxScriptCells = int64_t(1) << 26;
const QNValue* ds_grid_get_direct(int id, int x, int y);
// Stores a copy of value in cell (x, y) of grid id; with checks on a bad id or cell stores nothing.
void ds_grid_set_direct(int id, int x, int y, const QNValue& value);

// Engine-side wrappers over the builtins (their checks and errors included), for subsystems that report to
// scripts through maps, lists and queues.
int DsMap_Create();
void DsMap_Clear(int id);
void DsMap_AddInt(int id, const char* key, int32_t value);
void DsMap_AddDouble(int id, const char* key, double value);
void DsMap_AddInt64(int id, const char* key, int64_t value);
void DsMap_AddString(int id, const char* key, const char* text);
void DsMap_AddList(int id, const char* key, int listId);
void DsMap_Destroy(int id);
int DsList_Create();
void DsList_Clear(int id);
void DsList_AddInt64(int id, int64_t value);
// Appends the map id and marks the entry, so the list owns the map.
void DsList_AddMap(int id, int mapId);
int DsQueue_Create();
// count pairs (double number, void* pointer): the pointer (not owned) when not null, else the number.
void DsQueue_EnqueueValues(int id, int count, ...);
void DsQueue_Dequeue(int id, QNValue* out);
int DsQueue_Size(int id);
void DsQueue_Clear(int id);

// The JSON converter installs these; without them a secure save writes the text "{ }" and a load gives -1.
struct DsJsonHooks {
    // A new MemoryManager text with the map's JSON form, or null (a bad id, for one).
    char* (*mapToText)(int mapId);
    // The id of a new map read from the text, -1 when it does not parse.
    int (*textToMap)(const char* text);
};
extern DsJsonHooks g_DsJsonHooks;

// The 80 lower-case hexadecimal characters that bind a saved map to this machine.
std::string DsMap_MachineHeader();
bool DsMap_CheckMachineHeader(const char* text);
