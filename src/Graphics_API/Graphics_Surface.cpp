// Surfaces: off-screen images known to scripts by id, the surface target stack that surface_set_target and
// surface_reset_target keep, and the reading of their pixels. Their draws are the graphics layer's
// (Graphics/Graphics_SurfaceDraw.cpp).
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Base/Base_Common.h"
#include "Platform/MemoryManager.h"
#include "os/Render_Device.h"
#include <algorithm>
#include <cstring>

int g_ApplicationSurface = APPLICATION_SURFACE_NONE;
int g_ApplicationSurfaceWidth = -1, g_ApplicationSurfaceHeight = -1;
int g_BoundSurfaces[4] = {-1, -1, -1, -1};
bool g_GUIDrawing = false;

namespace {
std::vector<SurfaceRecord*> s_buckets[128];
int s_nextId = 0;
int32_t s_frames[516];
int s_frameDepth = 0;
// A frame ended with a surface target still set (reported by the next room draw).
bool s_leftSet = false;
GR_ViewHookFn s_guiBegin = nullptr;
GR_ViewAreaFn s_viewArea = nullptr;
// Counts the surfaces made, remade and freed (from 1: the empty last read below matches no count); with the
// texture table's count it keeps the last read's lookup.
uint64_t s_surfaceChanges = 1;
struct LastRead {
    int id = -1;
    uint64_t surfaceChanges = 0, tableChanges = 0;
    TextureObject* object = nullptr;
} s_lastRead;

void SetView(float x, float y, float w, float h, float angle) {
    if (g_GR_LayerFormat && s_viewArea) s_viewArea(x, y, w, h, angle);
    else GR_Transform_SetView2D(x, y, w, h, angle);
}
int32_t FloatWord(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float WordFloat(int32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
} // namespace

void GR_SetGUIBeginDraw(GR_ViewHookFn fn) { s_guiBegin = fn; }
void GR_SetViewAreaHook(GR_ViewAreaFn fn) { s_viewArea = fn; }
int GR_Surface_FrameDepth() { return s_frameDepth; }

SurfaceRecord* GR_Surface_Find(int id) {
    for (SurfaceRecord* r : s_buckets[id & 127])
        if (r && r->id == id) return r;
    return nullptr;
}

bool GR_Surface_Exists(int id) { return GR_Surface_Find(id) != nullptr; }

bool GR_Surface_SizeValid(int width, int height) {
    int largest = GR_Texture_GetMaxSize();
    return width > 0 && height > 0 && width <= largest && height <= largest;
}

static int CreateWith(int width, int height, int id, bool special, int formatType) {
    // The one place surface sizes are checked: nothing is made (or remade) at a size the device cannot take.
    if (!GR_Surface_SizeValid(width, height)) return -1;
    ++s_surfaceChanges;
    SurfaceRecord* r;
    if (id < 0) {
        while (GR_Surface_Find(s_nextId)) s_nextId++;
        id = s_nextId++;
        r = new SurfaceRecord{id, -1, 0, 0};
        s_buckets[id & 127].push_back(r);
    } else {
        r = GR_Surface_Find(id);
        if (!r) return -1;
    }
    r->textureId = GR_Texture_CreateRenderTarget(width, height, true, special, formatType);
    r->width = width;
    r->height = height;
    if (id == g_ApplicationSurface) {
        g_ApplicationSurfaceWidth = width;
        g_ApplicationSurfaceHeight = height;
    }
    return id;
}

int GR_Surface_Create(int width, int height, int id) { return CreateWith(width, height, id, false, 4); }
int GR_Surface_CreateSpecial(int width, int height, int id, int formatType) { return CreateWith(width, height, id, true, formatType); }

SurfaceRecord* GR_Surface_Release(int id) {
    SurfaceRecord* r = GR_Surface_Find(id);
    if (!r) return nullptr;
    ++s_surfaceChanges;
    for (int s = 0; s < 4; s++)
        if (g_BoundSurfaces[s] == id) {
            GR_Surface_ResetTarget();
            break;
        }
    if (r->textureId >= 0) GR_Texture_FreeByIndex(r->textureId);
    return r;
}

void GR_Surface_Free(int id, bool force) {
    if (id == g_ApplicationSurface && !force) return;
    GraphicsFlush();
    SurfaceRecord* r = GR_Surface_Release(id);
    if (!r) return;
    // A texture a saved target level still holds stays alive, and so does its record.
    if (r->textureId >= 0 && GR_Texture_IsValid(r->textureId)) return;
    auto& b = s_buckets[id & 127];
    b.erase(std::remove(b.begin(), b.end(), r), b.end());
    delete r;
    ++s_surfaceChanges;
}

bool GR_Surface_Resize(int id, int width, int height) {
    if (!GR_Surface_SizeValid(width, height)) return false; // the surface keeps its size and pixels
    GraphicsFlush();
    SurfaceRecord* r = GR_Surface_Release(id);
    if (!r) return false;
    r->textureId = -1;
    r->width = r->height = 0;
    if (id == g_ApplicationSurface) g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 1;
    return GR_Surface_Create(width, height, id) >= 0 && r->textureId >= 0;
}

int GR_Surface_GetWidth(int id) {
    if (id == g_ApplicationSurface) return g_ApplicationSurfaceWidth;
    SurfaceRecord* r = GR_Surface_Find(id);
    return r ? r->width : -1;
}

int GR_Surface_GetHeight(int id) {
    if (id == g_ApplicationSurface) return g_ApplicationSurfaceHeight;
    SurfaceRecord* r = GR_Surface_Find(id);
    return r ? r->height : -1;
}

int GR_Surface_GetTexture(int id) {
    SurfaceRecord* r = GR_Surface_Find(id);
    return r ? r->textureId : -1;
}

void GR_Surface_FreeAll() {
    for (auto& b : s_buckets)
        for (size_t i = 0; i < b.size(); i++)
            if (b[i]) GR_Surface_Release(b[i]->id);
    for (auto& b : s_buckets) {
        for (SurfaceRecord* r : b) delete r;
        b.clear();
    }
    ++s_surfaceChanges;
    g_ApplicationSurface = APPLICATION_SURFACE_NONE;
    s_leftSet = false;
}

bool GR_Surface_SetTarget(int slot, int id) {
    if (slot < 0 || slot > 3 || !g_GR.device) return false;
    GraphicsFlush();
    SurfaceRecord* r = GR_Surface_Find(id);
    if (!r) return false;
    TextureObject* o = GR_Texture_GetObject(r->textureId);
    if (!o) return false;
    if (s_frameDepth > 496) return false;
    if (slot > 0) {
        g_BoundSurfaces[slot] = id;
        return GR_RenderTarget_Set(slot, o);
    }
    if (!GR_RenderTarget_Push()) {
        GR_ReportError("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().", false);
        return false;
    }
    int32_t* f = s_frames + s_frameDepth;
    f[0] = g_GR.viewportX;
    f[1] = g_GR.viewportY;
    f[2] = g_GR.viewportWidth;
    f[3] = g_GR.viewportHeight;
    f[4] = FloatWord(g_Transform.viewX);
    f[5] = FloatWord(g_Transform.viewY);
    f[6] = FloatWord(g_Transform.viewW);
    f[7] = FloatWord(g_Transform.viewH);
    f[8] = FloatWord(g_Transform.viewAngle);
    f[9] = g_Transform.spriteOrtho ? 1 : 0;
    for (int s = 0; s < 4; s++) f[10 + s] = g_BoundSurfaces[s];
    s_frameDepth += 14;
    if (!GR_RenderTarget_Set(0, o)) return false;
    GR_D3D_SetViewport(0, 0, r->width, r->height);
    SetView(0, 0, (float)r->width, (float)r->height, 0);
    g_BoundSurfaces[0] = id;
    GR_Transform_Invalidate();
    return true;
}

// The state a frame saved: bound ids, orthographic flag, then the GUI view (the GUI layer's outermost frame) or
// the saved viewport and view.
static void RestoreFrame(const int32_t* f) {
    for (int s = 0; s < 4; s++) g_BoundSurfaces[s] = f[10 + s];
    g_Transform.spriteOrtho = f[9] != 0;
    if (g_GUIDrawing && s_frameDepth == 0 && s_guiBegin) {
        s_guiBegin();
    } else {
        GR_D3D_SetViewport(f[0], f[1], f[2], f[3]);
        SetView(WordFloat(f[4]), WordFloat(f[5]), WordFloat(f[6]), WordFloat(f[7]), WordFloat(f[8]));
    }
    GR_Transform_Invalidate();
}

bool GR_Surface_ResetTarget() {
    if (!g_GR.device) return false;
    GraphicsFlush();
    if (!GR_RenderTarget_Pop()) return false;
    if (s_frameDepth <= 0) {
        g_BoundSurfaces[0] = -1;
        return false;
    }
    s_frameDepth -= 14;
    RestoreFrame(s_frames + s_frameDepth);
    return true;
}

void GR_Surface_ResetAllTargets() {
    GraphicsFlush();
    while (s_frameDepth > 0 && GR_Surface_ResetTarget()) {
    }
    if (s_frameDepth > 0) {
        // Frames whose target levels are gone (a frame's end drops every level): the state before the first set.
        s_frameDepth = 0;
        RestoreFrame(s_frames);
    }
    GR_RenderTarget_PopAll();
}

void GR_Surface_EndFrame() {
    if (s_frameDepth > 0) s_leftSet = true;
    GR_Surface_ResetAllTargets();
}

bool GR_Surface_TakeLeftSet() {
    bool left = s_leftSet;
    s_leftSet = false;
    return left;
}

uint32_t* GR_Surface_ReadPixels(int id, int x, int y, int width, int height) {
    if (!g_GR.device || width <= 0 || height <= 0) return nullptr;
    // The rectangle passes through an image of its own size, which the device makes only up to its largest.
    if (width > GR_Texture_GetMaxSize() || height > GR_Texture_GetMaxSize()) return nullptr;
    GraphicsFlush();
    SurfaceRecord* r = GR_Surface_Find(id);
    TextureObject* o = r ? GR_Texture_GetObject(r->textureId) : nullptr;
    if (!o) return nullptr;
    if (x < 0 || y < 0 || (int64_t)x + width > o->width || (int64_t)y + height > o->height) {
        GR_ConsoleOutput("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, width, height);
        uint32_t* out = (uint32_t*)MEM_ALLOC((size_t)width * height * 4, true);
        int cx0 = std::max(0, x), cy0 = std::max(0, y);
        int cx1 = (int)std::min<int64_t>(o->width, (int64_t)x + width);
        int cy1 = (int)std::min<int64_t>(o->height, (int64_t)y + height);
        if (cx0 < cx1 && cy0 < cy1) {
            uint32_t* part = GR_Texture_ReadRect(o, cx0, cy0, cx1 - cx0, cy1 - cy0);
            if (part) {
                for (int row = 0; row < cy1 - cy0; row++)
                    std::memcpy(out + (size_t)(cy0 - y + row) * width + (cx0 - x), part + (size_t)row * (cx1 - cx0),
                                (size_t)(cx1 - cx0) * 4);
                MEM_FREE(part);
            }
        }
        return out;
    }
    return GR_Texture_ReadRect(o, x, y, width, height);
}

bool GR_Surface_ReadPixel(int id, int x, int y, uint32_t* out) { return GR_Surface_ReadPixelOf(GR_Surface_Find(id), x, y, out); }

namespace {
// One pixel of a surface's texture object (null: none), as GR_Surface_ReadPixelOf reads it.
bool ReadTexturePixel(TextureObject* o, int x, int y, uint32_t* out) {
    *out = 0;
    if (!g_GR.device || !o) return false;
    if (x < 0 || y < 0 || x >= o->width || y >= o->height) {
        GR_ConsoleOutput("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, 1, 1);
        return true;
    }
    return GR_Texture_ReadPixel(o, x, y, out); // pending draws are flushed first
}
} // namespace

bool GR_Surface_ReadPixelOf(const SurfaceRecord* r, int x, int y, uint32_t* out) {
    return ReadTexturePixel(r ? GR_Texture_GetObject(r->textureId) : nullptr, x, y, out);
}

namespace {
// GR_Surface_ReadPixelNext past its common case: the surface looked up again, a texture still to be made, draws
// waiting in the batch, a point outside.
[[gnu::noinline]] bool ReadPixelNextSlow(int id, int x, int y, uint32_t* out, bool* exists) {
    if (id != s_lastRead.id || s_surfaceChanges != s_lastRead.surfaceChanges ||
        g_GR_TextureTableChanges != s_lastRead.tableChanges) {
        const SurfaceRecord* r = GR_Surface_Find(id);
        if (!r) {
            *exists = false;
            *out = 0;
            return false;
        }
        s_lastRead = LastRead{id, s_surfaceChanges, g_GR_TextureTableChanges, GR_Texture_GetObject(r->textureId)};
    }
    *exists = true;
    return ReadTexturePixel(s_lastRead.object, x, y, out);
}
} // namespace

bool GR_Surface_ReadPixelRemembered(int id, int x, int y, uint32_t* out) {
    // The device still carries out what it holds back before the pixel is read.
    const TextureObject* o = s_lastRead.object;
    if (id == s_lastRead.id && s_surfaceChanges == s_lastRead.surfaceChanges &&
        g_GR_TextureTableChanges == s_lastRead.tableChanges && o && o->texture && g_GR.device && GR_Batch_Idle() &&
        (unsigned)x < (unsigned)o->width && (unsigned)y < (unsigned)o->height) {
        g_GR.device->Settle();
        const rdev::Surface* s = o->texture->level0;
        *out = x < s->width && y < s->height ? s->pixels[(size_t)y * s->pitch + x] : 0;
        return true;
    }
    return false;
}

bool GR_Surface_ReadPixelNext(int id, int x, int y, uint32_t* out, bool* exists) {
    if (GR_Surface_ReadPixelRemembered(id, x, y, out)) {
        *exists = true;
        return true;
    }
    return ReadPixelNextSlow(id, x, y, out, exists);
}

TBitmap* GR_Surface_ReadToBitmap(int id, int x, int y, int width, int height) {
    uint32_t* px = GR_Surface_ReadPixels(id, x, y, width, height);
    if (!px) return nullptr;
    TBitmap* b = GR_Bitmap_FromPixels(px, width, height);
    MEM_FREE(px);
    return b;
}
