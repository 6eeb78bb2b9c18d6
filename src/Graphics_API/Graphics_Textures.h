// Texture objects and the texture table: creation from data and images, upload, stages, freeing.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstddef>
#include <cstdint>

class CBitmap32;

extern bool CreateTexturesOnDemand;
extern bool g_CompressTextures;
extern int g_TextureGlobalScale;
extern int64_t GR_TextureSwapCount;

int GR_Texture_AllocSlot();
// Counts the changes of the table: a slot taken, a texture freed by its id, the table emptied. While it stays the
// same, every id names the texture object it named.
extern uint64_t g_GR_TextureTableChanges;
int GR_Texture_CreateRenderTarget(int width, int height, bool target, bool special, int formatType);
int GR_Texture_AddObject(TextureObject* object, int width, int height);
int GR_Texture_CreateFromData(int width, int height, const uint8_t* data, size_t size);
// A texture id for GR_Texture_CreateWhenUsed: the pixels are lent (see there); -1 when no texture could be made.
int GR_Texture_CreateFromPixelsWhenUsed(int width, int height, const uint32_t* pixels);
int GR_Texture_CreateFromImageData(const uint8_t* blob, size_t size, int unused, int flag);
int GR_Texture_CreateFromAlpha8(int width, int height, const uint8_t* alpha);
// A texture of a working bitmap's pixels; -1 for a null or invalid bitmap.
int GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap);
bool GR_Texture_IsValid(int64_t id);
TextureObject* GR_Texture_GetObject(int64_t id);
TextureTableEntry* GR_Texture_GetEntry(int64_t id);
int GR_Texture_Count();
float GR_Texture_GetWidth(int id);
float GR_Texture_GetHeight(int id);
void GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, int priority);
TextureTableEntry* GR_Texture_FreeByIndex(int id);
void GR_Texture_FlushAll();
void GR_Texture_FreeTable();
void GR_Texture_FreeAll();
void GR_Texture_Shutdown();

TextureObject* GR_Texture_CreateObject(int width, int height, int levels, int usage, int kind);
TextureObject* GR_Texture_CreateFromRaw(const uint8_t* pixels, int width, int height, ImageInfo* info);
// A texture of width x height 0xAARRGGBB pixels whose device texture is made from them only when it is first needed
// (drawn, bound to a stage, read, written, copied or made a target): an image that is never used that way never
// takes the device's memory. The pixels are lent: they must stay, unchanged, until then or until the texture is
// freed. Made on demand or without a device, it is GR_Texture_CreateFromRaw.
TextureObject* GR_Texture_CreateWhenUsed(const uint32_t* pixels, int width, int height, ImageInfo* info);
TextureObject* GR_Texture_CreateFromImage(const uint8_t* blob, size_t size, ImageInfo* info, int kind, int flag);
// Decoding ahead: a PNG image a texture will be made from is decoded on a thread of its own meanwhile (the data
// file's texture pages, while the program makes its window); the texture made later from the same bytes (pointer
// and size) takes that image instead of decoding it again, and the first decode asked of them waits for it. The
// bytes must stay as they are until then or until GR_Texture_DropDecodedAhead. Nothing is started for data that
// is not a PNG, nor beside an image decoder of the program's own (GR_SetImageDecoder).
void GR_Texture_DecodeAhead(const uint8_t* blob, size_t size);
// Waits for the decodes still running and frees every image not taken (the data they came from is about to go).
void GR_Texture_DropDecodedAhead();
// The size of a PNG image from its header, divided by the global texture scale; false when it cannot be read.
bool GR_Texture_ProbePNG(const uint8_t* blob, size_t size, int32_t* width, int32_t* height);
// The program's built-in image block; `fill`, when given, is called with an image's number before that image is
// first read from the block (a block may draw some of its images only when they are first needed).
using GR_BuiltinImageFillFn = void (*)(int n);
void GR_BuiltinImages_Init(const uint8_t* table, size_t size, GR_BuiltinImageFillFn fill = nullptr);
// The program's built-in image block (particle shapes, the default font sheet, the splash images), assembled once at
// start-up; `shapePixels` draws particle shape n (0-13) as 64 x 64 0xAARRGGBB words. Free releases it.
using GR_ShapePixelsFn = void (*)(int shape, uint32_t* out);
void GR_EmbeddedTextures_Register(GR_ShapePixelsFn shapePixels);
void GR_EmbeddedTextures_Free();
bool GR_BuiltinImages_Contains(const void* p);
TextureObject* GR_Texture_CreateBuiltin(int n);
bool SetupD3DTexture(TextureObject* object);
void GR_Texture_EnsureCreated(TextureObject* object);
void GR_Texture_Prefetch(TextureObject* object);
bool GR_Texture_Upload(TextureObject* object, int level, int width, int height, const uint8_t* pixels);
bool GR_Texture_UpdateRect(TextureObject* object, int x, int y, int width, int height);
void GR_Texture_ResolveTarget(TextureObject* object);
void GR_Texture_SetStage(int stage, TextureObject* object);
void GR_Texture_SetStageOps(bool textured);
void GR_Texture_Flush(TextureObject* object);
void GR_Texture_Free(TextureObject* object);
int GR_Texture_GetMaxSize();
void GR_Texture_SetPool(TextureObject* object, int pool);
TextureObject* GR_TextureObject_ListHead();
// Whether a pointer lies inside the loaded data file (installed by the data-file loader).
typedef bool (*GR_ContainsFn)(const void* p);
void GR_SetGameDataContains(GR_ContainsFn fn);
