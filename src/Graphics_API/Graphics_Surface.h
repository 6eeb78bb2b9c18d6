// Surfaces, the render-target stack and reading and writing texture pixels.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>

class TBitmap;

struct SurfaceRecord {
    int32_t id, textureId, width, height;
};
extern int g_ApplicationSurface, g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight;
extern int g_BoundSurfaces[4];
extern bool g_GUIDrawing;
// Set-up of the GUI view (room draw) and of a camera view area (layer-format data); installed by the room draw.
typedef void (*GR_ViewHookFn)();
typedef void (*GR_ViewAreaFn)(float x, float y, float w, float h, float angle);
void GR_SetGUIBeginDraw(GR_ViewHookFn fn);
void GR_SetViewAreaHook(GR_ViewAreaFn fn);

SurfaceRecord* GR_Surface_Find(int id);
bool GR_Surface_Exists(int id);
// Whether a surface of this size can be made: both sides from 1 to the largest texture side the device takes.
bool GR_Surface_SizeValid(int width, int height);
// -1 (nothing made) for a size GR_Surface_SizeValid refuses.
int GR_Surface_Create(int width, int height, int id);
int GR_Surface_CreateSpecial(int width, int height, int id, int formatType);
SurfaceRecord* GR_Surface_Release(int id);
void GR_Surface_Free(int id, bool force);
bool GR_Surface_Resize(int id, int width, int height);
int GR_Surface_GetWidth(int id);
int GR_Surface_GetHeight(int id);
int GR_Surface_GetTexture(int id);
void GR_Surface_FreeAll();
bool GR_Surface_SetTarget(int slot, int id);
bool GR_Surface_ResetTarget();
int GR_Surface_FrameDepth();
// Ends every surface target still set: the frames are popped with their target levels and the state before the
// first set is back; frames left without a level (a device reset drops every level) are dropped too. Both stacks
// are then empty.
void GR_Surface_ResetAllTargets();
// The end of a frame: every surface target still set is ended as GR_Surface_ResetAllTargets ends them, so that the
// next frame draws on the screen with the viewport, view and bound surfaces from before the first set. A frame that
// left one set is remembered for the room draw's report (GR_Surface_TakeLeftSet).
void GR_Surface_EndFrame();
// Whether a frame ended with a surface target still set since this was last asked (the question forgets it).
bool GR_Surface_TakeLeftSet();
void GR_Surface_Draw(int id, float x, float y);
void GR_Surface_DrawExt(int id, float x, float y, float xs, float ys, float angle, int colour, float alpha);
void GR_Surface_DrawStretched(int id, float x, float y, float w, float h, int colour, float alpha);
bool GR_Surface_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xs, float ys, int colour,
                         float alpha);
void GR_Surface_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                            float angle, int c1, int c2, int c3, int c4, float alpha);
void GR_Surface_DrawTiled(int id, float x, float y, float xs, float ys, bool tileH, bool tileV, float rx, float ry, float rw,
                          float rh, int colour, float alpha);
// Reads a rectangle of a surface: zeros where it lies outside. Pixels 0xAARRGGBB, rows top first; MEM_FREE them.
uint32_t* GR_Surface_ReadPixels(int id, int x, int y, int width, int height);
// One pixel of a surface (0xAARRGGBB) into *out, as GR_Surface_ReadPixels reads a 1 x 1 rectangle (0 outside the
// surface, with the same console line) without making a copy; false when there is no such surface.
bool GR_Surface_ReadPixel(int id, int x, int y, uint32_t* out);
// The same for a surface already looked up (null: none).
bool GR_Surface_ReadPixelOf(const SurfaceRecord* r, int x, int y, uint32_t* out);
// The same for surface id, as scripts read an image pixel after pixel: the surface asked for last and its texture
// are remembered until a surface is made, remade or freed or the texture table changes. *exists tells whether the
// surface exists.
bool GR_Surface_ReadPixelNext(int id, int x, int y, uint32_t* out, bool* exists);
// Its common case alone: the surface read last, its texture made, nothing waiting to be drawn, a point inside. True
// with *out set; false, having done nothing, for anything else.
bool GR_Surface_ReadPixelRemembered(int id, int x, int y, uint32_t* out);
TBitmap* GR_Surface_ReadToBitmap(int id, int x, int y, int width, int height);
// A new 32-bit bitmap holding width x height pixels (rows top first); the pixels are not freed.
TBitmap* GR_Bitmap_FromPixels(const uint32_t* pixels, int width, int height);

bool GR_RenderTarget_Push();
bool GR_RenderTarget_Pop();
void GR_RenderTarget_PopAll();
bool GR_RenderTarget_Set(int slot, TextureObject* object);
int GR_RenderTarget_Depth();
bool GR_RenderTarget_Holds(TextureObject* object);
void GR_RenderTarget_Forget(TextureObject* object);

uint32_t* GR_Screen_ReadRect(int screenWidth, int screenHeight, int x, int y, int* width, int* height);
uint32_t* GR_Texture_ReadRect(TextureObject* object, int x, int y, int width, int height);
// One pixel inside the texture into *out; false when it has no device image.
bool GR_Texture_ReadPixel(TextureObject* object, int x, int y, uint32_t* out);
uint32_t* GR_Texture_GrabRect(TextureObject* object, int x, int y, int width, int height);
void GR_Texture_WriteRect(const uint32_t* pixels, TextureObject* object, int x, int y, int width, int height);
// Gives the texture a new content stamp: done when it is made, bound as a render target (or bound again when a
// target level is restored) and written or copied into, so that an unchanged stamp means unchanged pixels.
void GR_Texture_Touch(TextureObject* object);
// The level-0 pixels of a texture (0xAARRGGBB, rows `pitch` pixels apart), made when missing; null when there
// are none. Pending draws are flushed first; the caller touches the texture after writing.
uint32_t* GR_Texture_Pixels(TextureObject* object, int* width, int* height, int* pitch);
// The same pixels for reading only: pending draws are flushed and carried out first, and nothing is touched.
const uint32_t* GR_Texture_PixelsToRead(TextureObject* object, int* width, int* height, int* pitch);
// True while the texture is a render target of the current level.
bool GR_RenderTarget_IsBound(const TextureObject* object);
bool GR_Texture_CopyRect(TextureObject* dst, int dx, int dy, TextureObject* src, int sx, int sy, int width, int height);
