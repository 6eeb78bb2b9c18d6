// The background table: numbered, named backgrounds from the data file's BGND chunk or made at run time.
#pragma once
#include "Background/Background_Class.h"
#include <cstdint>

struct DataView;

bool Background_Load(const DataView& file, uint32_t body, uint32_t length);
// Installs the BGND chunk reader in the data-file loader and the background size the room's variables read.
void Background_InstallChunkReader();
void Background_FreeAll();
void Background_Shutdown();
void Background_InitTextures();
int Background_Count();
bool Background_Exists(int index);
CBackground* Background_Get(int index);
const char* Background_GetName(int index);
int Background_Find(const char* name);
bool Background_Delete(int index);
// Appends a background (named "__newbackground%d" without a name); its index.
int Background_Add(CBackground* background, const char* name = nullptr);
int Background_AddEmpty();
// From files (the save area first, then beside the game) or URLs (answered by the image-load event); -1 or false
// when the file is in neither place.
int Background_AddFromFile(const char* name, bool removeBackground, bool smooth, bool preload);
int Background_AddFromFileAlpha(const char* name, bool preload);
bool Background_ReplaceFromFile(int index, const char* name, bool removeBackground, bool smooth, bool preload);
bool Background_ReplaceFromFileAlpha(int index, const char* name, bool preload);
int Background_Duplicate(int index);
bool Background_Assign(int destination, int source);
