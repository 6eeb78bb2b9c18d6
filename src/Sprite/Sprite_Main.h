// The sprite table: numbered, named sprites from the data file's SPRT chunk or made at run time. Indices are
// never reused: a deleted sprite leaves its slot empty.
#pragma once
#include "Sprite/Sprite_Class.h"
#include <cstddef>
#include <cstdint>
#include <string>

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
// Run-time sprites (each new one is appended as "__newsprite%d"). Paths are looked for in the save area, then
// beside the game; a URL ("http://", "https://") is fetched and answered by the image-load event.
int Sprite_AddFromFile(const char* path, const SpriteLoadOptions& options);
int Sprite_AddAlpha(const char* path, int frames, bool precise, bool preload, int xorig, int yorig);
bool Sprite_Replace(int index, const char* path, const SpriteLoadOptions& options);
bool Sprite_ReplaceAlpha(int index, const char* path, int frames, bool precise, bool preload, int xorig, int yorig);
// Puts a sprite into an existing slot under the slot's name (replacing and deleting what it held).
void Sprite_Put(int index, CSprite* sprite);
int Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);
int Sprite_CreateEmpty();
// Flags every instance of the current room showing the sprite for a new bounding box.
void Sprite_MarkInstancesDirty(int index);
// The file's mapped path (save area first, then beside the game) in *out; false when it is in neither place.
bool Sprite_MapImagePath(const char* name, std::string* out);
// Starts fetching an image for a sprite slot; the image-load event (60) answers it.
void Sprite_FetchImage(const char* url, int index, const SpriteLoadOptions& options);
// Decodes an image file held in memory: JPEG and GIF by their first bytes (a failed decoder falls through), else
// PNG (only with its signature when asked). New memory-manager pixels (0xAARRGGBB) owned by the caller, or null.
uint32_t* Image_DecodeFile(const uint8_t* data, size_t size, int32_t* w, int32_t* h, bool pngNeedsSignature);
// Installs the SPRT chunk reader in the data-file loader and the sprite services of instances.
void Sprite_InstallChunkReaders();
// Makes a texture of a data-file texture page once the device exists (the loader's texture maker).
int Sprite_MakeDataTexture(const uint8_t* data, uint32_t maxSize, uint32_t flags, int32_t scale);
