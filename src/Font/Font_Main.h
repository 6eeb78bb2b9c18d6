// The font table: numbered, named fonts from the data file's FONT chunk or made at run time (from font files and
// sprites). Indices are never reused: a deleted font leaves its slot empty.
#pragma once
#include "Font/Font_Class.h"
#include <cstdint>

struct DataView;

// Starts FreeType (once) and empties the table.
void Font_Init();
// Reads the FONT chunk (offsets in it count from the file's start): every record, glyph and page entry is checked
// against the file; false refuses the file.
bool Font_Load(const DataView& file, uint32_t body, uint32_t length);
void Font_InitTextures();
void Font_FreeTextures();
void Font_Shutdown();
int Font_Count();
bool Font_Exists(int index);
const char* Font_GetName(int index);
int Font_Find(const char* name);
CFontKX* Font_Get(int index);
int Font_AddFromFile(const char* file, int size, bool bold, bool italic, int first, int last);
int Font_AddFromSprite(int sprite, int first, bool proportional, int separation);
int Font_AddFromSpriteString(int sprite, const char* chars, bool proportional, int separation);
bool Font_ReplaceFromSprite(int font, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceFromSpriteString(int font, int sprite, const char* chars, bool proportional, int separation);
bool Font_Delete(int index);
// Installs the FONT reader and the table's reset in the data-file loader.
void Font_InstallChunkReader();
