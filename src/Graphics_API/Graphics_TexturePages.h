// Texture-page entries (as script handles) and textured drawing; the data file's texture chunks.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Texture-page entries reach scripts as validated handles, never as addresses.
int64_t GR_TPE_Handle(TexturePageEntry* entry);
TexturePageEntry* GR_TPE_FromHandle(int64_t handle);
bool GR_TPE_IsHandle(int64_t value);
// Whoever frees an entry releases its handle first: the handle then names nothing (it is never reused).
void GR_TPE_Release(TexturePageEntry* entry);
void GR_TPE_ClearHandles();
extern bool g_CornerIds;
// The vertex colour of a quad's corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left): while corner ids
// are on, the lowest bits of red and blue carry the corner.
uint32_t GR_CornerId(uint32_t colour, int corner);

bool GR_Texture_Draw(int id, float x, float y);
bool GR_Texture_DrawExt(int id, float xo, float yo, float x, float y, float xs, float ys, float angle, int colour, float alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xs, float ys,
                         float angle, int colour, float alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xs, float ys,
                            float angle, int c1, int c2, int c3, int c4, float alpha);
bool GR_Texture_DrawTiled(int id, float xo, float yo, float x, float y, float xs, float ys, bool tileH, bool tileV,
                          float rx, float ry, float rw, float rh, int colour, float alpha);
bool GR_Texture_DrawTPE(TexturePageEntry* e, float x, float y);
bool GR_Texture_DrawTPEPos(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int colour, float alpha);
bool GR_Texture_DrawTPEExt(TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                           int colour, float alpha);
bool GR_Texture_DrawTPEPart(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                            float xs, float ys, float angle, int colour, float alpha);
bool GR_Texture_DrawTPEGeneral(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                               float xs, float ys, float angle, int c1, int c2, int c3, int c4, float alpha);
bool GR_Texture_DrawTPETiled(TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys, bool tileH,
                             bool tileV, float u1, float u2, float u3, float u4, int colour, float alpha);
void GR_Texture_WriteQuad(TextureObject* t, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          float u1, float v1, float u2, float v2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
bool GR_EmbeddedImages_Load(std::span<uint8_t> file, size_t chunkOffset, size_t chunkSize, std::string* error);
// Forgets the table (its records lie in a data file that is being freed).
void GR_EmbeddedImages_Clear();
EmbeddedImage* GR_EmbeddedImages_Find(const char* name, bool partial);
int GR_EmbeddedImages_Count();
// Tells the tiled entry draw that a camera which is not two-dimensional is active (layer-format data).
typedef bool (*GR_CameraIs3DFn)();
void GR_SetCameraIs3D(GR_CameraIs3DFn fn);
// Layer-format data with an active camera that is not two-dimensional: what the 2D view bounds leave out may still
// be seen, so nothing is culled against them.
bool GR_CameraIs3D();

// Data-file chunks. Offsets inside both chunks count from the start of the data file; every offset and
// count is checked against the file. A damaged chunk is refused with a message in *error.
struct TexturePages {
    std::vector<int> pageToTexture;
    std::vector<TexturePageEntry*> entries;
};
bool LoadGame_TPAG(std::span<uint8_t> file, size_t chunkOffset, size_t chunkSize, TexturePages* out, std::string* error);
bool LoadGame_TXTR(std::span<uint8_t> file, size_t chunkOffset, size_t chunkSize, TexturePages* pages, std::string* error);
