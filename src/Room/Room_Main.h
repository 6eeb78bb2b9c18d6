// The room table (resource rooms by index, with their names) and the room order.
#pragma once
#include "Room/Room_Class.h"

void Room_Init();
// ROOM body: count and record offsets (from the start of the data). False with a message when it does not fit.
bool Room_Load(const uint8_t* data, size_t dataSize, size_t chunkOffset, size_t chunkSize, int dataVersion,
               const char** error);
// Room order from the GEN8 body.
bool Room_LoadOrder(const uint8_t* gen8, size_t size);
void Room_SetOrder(const int32_t* rooms, int32_t count);
int32_t Room_GetCount();
bool Room_Exists(int32_t index);
CGameRoom* Room_Get(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_Find(const char* name);
int32_t Room_GetFirst();
int32_t Room_GetLast();
int32_t Room_GetPrevious(int32_t room);
int32_t Room_GetNext(int32_t room);
int32_t Room_Add();
int32_t Room_Duplicate(int32_t source);
bool Room_Assign(int32_t target, int32_t source);
void Room_Insert(int32_t index, CGameRoom* room);
void Room_FreeAll();

// The running rooms (the copies the run plays, by room index): resizing to 0 deletes every room held (null entries
// skipped) and frees the table.
void RunRooms_Resize(int32_t count);
int32_t RunRooms_Count();
CGameRoom*& RunRooms_At(int32_t index);
