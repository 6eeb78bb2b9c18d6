// The graphics side of the buffer builtins: a surface's pixels copied out of and into a
// buffer, through the surface table and its texture. The buffers reach them through the hooks installed here
// at start-up (Buffer_InstallSurfaceHooks).
#include "Buffer/Buffer_Manager.h"
#include "Graphics/Buffer_Vertex.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Platform/MemoryManager.h"
#include <cstring>

namespace {
bool SurfaceExists(int surface) { return GR_Surface_Exists(surface); }

bool SurfaceSize(int surface, int* width, int* height) {
    if (!GR_Surface_Exists(surface)) return false;
    *width = GR_Surface_GetWidth(surface);
    *height = GR_Surface_GetHeight(surface);
    return true;
}

bool SurfaceRead(int surface, void* dst) {
    int w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
    uint32_t* px = GR_Surface_ReadPixels(surface, 0, 0, w, h);
    if (!px) return false;
    std::memcpy(dst, px, (size_t)w * h * 4);
    MEM_FREE(px);
    return true;
}

bool SurfaceWrite(int surface, const void* src) {
    TextureObject* o = GR_Texture_GetObject(GR_Surface_GetTexture(surface));
    if (!o) return false;
    GraphicsFlush(); // draws still waiting for this surface land before the new pixels
    GR_Texture_WriteRect(static_cast<const uint32_t*>(src), o, 0, 0, GR_Surface_GetWidth(surface),
                         GR_Surface_GetHeight(surface));
    return true;
}
} // namespace

void Buffer_InstallSurfaceHooks() {
    BufferGraphicsHooks hooks{};
    hooks.surfaceExists = SurfaceExists;
    hooks.surfaceSize = SurfaceSize;
    hooks.surfaceRead = SurfaceRead;
    hooks.surfaceWrite = SurfaceWrite;
    hooks.vertexBuffer = GR_VertexBuffer_Describe;
    Buffer_SetGraphicsHooks(&hooks);
}
