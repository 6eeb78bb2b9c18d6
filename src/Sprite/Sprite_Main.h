// The sprite table: numbered, named sprites from the data file's SPRT chunk or made at run time. Indices are
// never reused: a deleted sprite leaves its slot empty.
#pragma once
#include "Sprite/Sprite_Class.h"
#include <cstdint>

struct DataView;

// Reads the SPRT chunk (offsets in it count from the file's start); false refuses the file.
bool Sprite_Load(const DataView& file, uint32_t body, uint32_t length);
void Sprite_FreeAll();
void Sprite_Shutdown();
void Sprite_InitTextures();
int Sprite_Count();
bool Sprite_Exists(int index);
CSprite* Sprite_Get(int index);
const char* Sprite_GetName(int index);
int Sprite_Find(const char* name);
bool Sprite_Delete(int index);
// Appends a sprite (named "__newsprite%d" when no name is given) and returns its index.
int Sprite_Add(CSprite* sprite, const char* name = nullptr);
// Installs the SPRT and BGND chunk readers in the data-file loader and the sprite services of instances.
void Sprite_InstallChunkReaders();
// Makes a texture of a data-file texture page once the device exists (the loader's texture maker).
int Sprite_MakeDataTexture(const uint8_t* data, uint32_t maxSize, uint32_t flags, int32_t scale);
