// The path table: every path of the game by index, with its name, read from the PATH chunk and made at run time.
#pragma once
#include "Path/Path_Class.h"
#include "Base/Base_DataFile.h"
#include <cstdint>
#include <string>

void Path_Init();
void Path_Free();
// Reads the PATH chunk; false with a reason when a count, offset or record does not fit the file.
bool Path_Load(const DataView& file, uint32_t body, uint32_t length, std::string* error);
int32_t Path_Count();
bool Path_Exists(int32_t id);
CPath* Path_Get(int32_t id);
// "<undefined>" when the id names no path.
const char* Path_GetName(int32_t id);
int32_t Path_Find(const char* name);
// A new empty path at the end of the table, named "__newpath<id>"; its id.
int32_t Path_Add();
// A copy of the path at the end of the table; -1 when the id names no path.
int32_t Path_Duplicate(int32_t id);
// The target becomes a copy of the source (a new path in an empty target slot); false when either is missing
// or they are the same path.
bool Path_Assign(int32_t target, int32_t source);
bool Path_Delete(int32_t id);
// Installs the path lookups instances use to follow paths.
void Path_InstallInstanceServices();
