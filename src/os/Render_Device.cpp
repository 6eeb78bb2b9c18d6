// The rendering device: resources, states, clears, copies and presentation. The drawing itself is in
// Render_Raster.cpp.
#include "os/Render_Device.h"
#include "os/Render_Internal.h"
#include "os/OS_Memory.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rdev {

static void Identity(float m[16]) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

static size_t SurfaceBytes(const Surface* s) { return (size_t)s->pitch * (size_t)s->height * 4; }

// Surfaces from a megabyte up lie on pages of their own, which read as zero (no clearing pass), at their own size:
// a window's surface (640 x 544, 1.3 MB) rounded up to a whole large page would hold 0.7 MB nothing uses, three
// times over at the start (the back buffer and two targets). Those made at the start come from the memory backed
// ahead, already there. Smaller surfaces come from the heap. 0 for those.
static size_t OwnPagesBytes(size_t bytes) {
    constexpr size_t kFromBytes = size_t{1} << 20;
    return bytes >= kFromBytes ? bytes : 0;
}

// Pixels of the surface's own, reading as zero; false when their memory could not be had.
static bool GiveOwnPixels(Surface* s) {
    size_t bytes = SurfaceBytes(s);
    if (size_t own = OwnPagesBytes(bytes)) {
        // Reading such an image down its columns, as read-backs do, also misses the address cache far less.
        s->alloc = Platform_Memory::AllocLargeBlock(own);
    } else {
        s->alloc = std::aligned_alloc(32, (bytes + 31) & ~(size_t)31);
        if (s->alloc) std::memset(s->alloc, 0, bytes);
    }
    s->pixels = (uint32_t*)s->alloc;
    return s->alloc != nullptr;
}

static void FreeOwnPixels(Surface* s) {
    if (size_t own = OwnPagesBytes(SurfaceBytes(s))) Platform_Memory::FreeLargeBlock(s->alloc, own);
    else std::free(s->alloc);
    s->alloc = nullptr;
    s->pixels = nullptr;
}

// ownPixels false: the caller gives the surface its pixels.
static Surface* NewSurface(int w, int h, bool ownPixels = true) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    Surface* s = new Surface;
    s->width = w;
    s->height = h;
    s->pitch = (w + 3) & ~3;
    if (ownPixels && !GiveOwnPixels(s)) { // out of memory: the creation fails like any other
        delete s;
        return nullptr;
    }
    s->serial = NextSerial();
    return s;
}

uint64_t Device::s_stateChanges = 0;

// Whether a window buffer of w x h pixels can be that size's back buffer itself: 32-bit words in the device's own
// order, rows as far apart as the back buffer's, aligned as its rows are, no locking.
static bool WindowBufferFits(const SDL_Surface* ws, int w, int h) {
    const uint32_t format = ws->format->format;
    return ws->w == w && ws->h == h && ws->pitch == ((w + 3) & ~3) * 4 && !SDL_MUSTLOCK(ws) &&
           (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) &&
           ((uintptr_t)ws->pixels & 15) == 0;
}

static int WatchWindowSize(void* impl, SDL_Event* e) {
    auto* im = static_cast<Device::Impl*>(impl);
    if (e->type == SDL_WINDOWEVENT && e->window.windowID == im->windowId &&
        (e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e->window.event == SDL_WINDOWEVENT_RESIZED))
        im->windowBufferStale = true;
    return 1;
}

Device::Device(SDL_Window* window, int width, int height) : m_window(window) {
    s_stateChanges++;
    m_impl = new Impl;
    Identity(m_world);
    Identity(m_view);
    Identity(m_proj);
    // Default render states.
    m_rs[RS_ZENABLE] = 1;
    m_rs[RS_FILLMODE] = 3;
    m_rs[RS_SHADEMODE] = 2;
    m_rs[RS_ZWRITEENABLE] = 1;
    m_rs[RS_SRCBLEND] = BLEND_ONE;
    m_rs[RS_DESTBLEND] = BLEND_ZERO;
    m_rs[RS_CULLMODE] = CULL_CCW;
    m_rs[RS_ZFUNC] = CMP_LESSEQUAL;
    m_rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    m_rs[RS_FOGEND] = 0x3F800000;
    m_rs[RS_FOGDENSITY] = 0x3F800000;
    m_rs[RS_STENCILFAIL] = m_rs[RS_STENCILZFAIL] = m_rs[RS_STENCILPASS] = 1;
    m_rs[RS_STENCILFUNC] = CMP_ALWAYS;
    m_rs[RS_STENCILMASK] = m_rs[RS_STENCILWRITEMASK] = 0xFFFFFFFF;
    m_rs[RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    m_rs[RS_LIGHTING] = 1;
    m_rs[RS_COLORVERTEX] = 1;
    m_rs[RS_DIFFUSEMATERIALSOURCE] = 1;
    m_rs[RS_POINTSIZE] = 0x3F800000;
    m_rs[RS_COLORWRITEENABLE] = 15;
    m_rs[RS_BLENDOP] = 1;
    m_rs[RS_SRCBLENDALPHA] = BLEND_ONE;
    m_rs[RS_DESTBLENDALPHA] = BLEND_ZERO;
    for (int s = 0; s < 8; s++) {
        m_samp[s][SAMP_ADDRESSU] = m_samp[s][SAMP_ADDRESSV] = TADDRESS_WRAP;
        m_samp[s][SAMP_MAGFILTER] = m_samp[s][SAMP_MINFILTER] = TEXF_POINT;
        m_tss[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        m_tss[s][TSS_COLORARG1] = TA_TEXTURE;
        m_tss[s][TSS_COLORARG2] = TA_CURRENT;
        m_tss[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        m_tss[s][TSS_ALPHAARG1] = TA_TEXTURE;
        m_tss[s][TSS_ALPHAARG2] = TA_CURRENT;
    }
    m_material.diffuse[0] = m_material.diffuse[1] = m_material.diffuse[2] = m_material.diffuse[3] = 0;
    m_material.ambient[0] = m_material.ambient[1] = m_material.ambient[2] = m_material.ambient[3] = 0;
    Reset(std::clamp(width, 1, m_caps.maxTextureWidth), std::clamp(height, 1, m_caps.maxTextureHeight));
}

Device::~Device() {
    DropJournal();
    for (auto& t : m_targets) {
        Release(t);
        t = nullptr;
    }
    Release(m_depth);
    // Whoever still holds the back buffer keeps its picture once the window's buffer is gone.
    LetGoWindowBuffer();
    if (m_impl->windowId) SDL_DelEventWatch(WatchWindowSize, m_impl);
    Release(m_backBuffer);
    Release(m_autoDepth);
    if (m_impl->sdlTexture) SDL_DestroyTexture(m_impl->sdlTexture);
    if (m_impl->renderer && m_impl->ownRenderer) SDL_DestroyRenderer(m_impl->renderer);
    delete m_impl;
}

bool Device::Reset(int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (!Fits(width, height)) return false;
    // The images change: the frame's held draws are carried out and the next frame is compared with nothing.
    SetFrameReuse(m_impl->journal.on);
    for (int i = 1; i < 4; i++) {
        Release(m_targets[i]);
        m_targets[i] = nullptr;
    }
    Release(m_targets[0]);
    Release(m_depth);
    LetGoWindowBuffer();
    Release(m_backBuffer);
    Release(m_autoDepth);
    // Drawn straight into the window's buffer where it has the size asked for: no pixels of its own made at all.
    SDL_Surface* ws = WindowBuffer();
    m_backBuffer = NewSurface(width, height, !(ws && WindowBufferFits(ws, width, height)));
    if (m_backBuffer && !m_backBuffer->pixels) {
        std::memset(ws->pixels, 0, (size_t)ws->pitch * (size_t)ws->h); // the buffer is the window system's
        DrawIntoWindowBuffer(ws);
    }
    m_autoDepth = CreateDepthStencil(width, height);
    if (!m_backBuffer || !m_autoDepth) {
        Release(m_backBuffer);
        Release(m_autoDepth);
        m_backBuffer = nullptr;
        m_autoDepth = nullptr;
        return false;
    }
    m_targets[0] = m_backBuffer;
    AddRef(m_backBuffer);
    m_depth = m_autoDepth;
    AddRef(m_autoDepth);
    m_viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
    m_changed |= STATES_VIEW;
    return true;
}

bool Device::Fits(int width, int height) const {
    return width >= 1 && height >= 1 && width <= m_caps.maxTextureWidth && height <= m_caps.maxTextureHeight;
}

Texture* Device::CreateTexture(int width, int height, int format, bool renderTarget) {
    if (!Fits(width, height)) return nullptr;
    Surface* level0 = NewSurface(width, height);
    if (!level0) return nullptr;
    Texture* t = new Texture;
    t->level0 = level0;
    t->format = format;
    t->renderTarget = renderTarget;
    return t;
}

void Device::ReleaseTexture(Texture* t) {
    if (!t) return;
    for (auto& s : m_textures)
        if (s == t) s = nullptr;
    LetGoWritten(t->level0);
    Release(t->level0);
    delete t;
}

Surface* Device::CreateRenderTarget(int width, int height) {
    if (!Fits(width, height)) return nullptr;
    return NewSurface(width, height);
}

DepthSurface* Device::CreateDepthStencil(int width, int height) {
    if (!Fits(width, height)) return nullptr;
    DepthSurface* d = new DepthSurface;
    d->width = width;
    d->height = height;
    d->serial = NextSerial();
    return d; // the buffers are made, cleared to depth 1 and stencil 0, when first used
}

void Device::Release(Surface* s) {
    if (s && --s->refs <= 0) {
        FreeOwnPixels(s);
        delete s;
    }
}

size_t Device::GiveBackBlankPages(Surface* s) {
    // Only a surface on pages of its own: smaller ones share their pages with the heap.
    if (!s || !s->alloc || !OwnPagesBytes(SurfaceBytes(s))) return 0;
    return Platform_Memory::GiveBackZeroPages(s->alloc, SurfaceBytes(s));
}

void Device::Release(DepthSurface* s) {
    if (s && --s->refs <= 0) delete s;
}

bool Device::SetRenderTarget(int slot, Surface* s) {
    if (slot < 0 || slot >= 4) return false;
    if (slot == 0 && !s) return false;
    AddRef(s);
    Release(m_targets[slot]);
    m_targets[slot] = s;
    if (slot == 0) {
        m_viewport = Viewport{0, 0, s->width, s->height, 0.0f, 1.0f};
        m_changed |= STATES_VIEW;
    }
    return true;
}

Surface* Device::GetRenderTarget(int slot) {
    if (slot < 0 || slot >= 4 || !m_targets[slot]) return nullptr;
    AddRef(m_targets[slot]);
    return m_targets[slot];
}

bool Device::SetDepthStencil(DepthSurface* d) {
    AddRef(d);
    Release(m_depth);
    m_depth = d;
    return true;
}

DepthSurface* Device::GetDepthStencil() {
    AddRef(m_depth);
    return m_depth;
}

// The setters note which group of the states a draw reads they changed (the frame journal writes down only those).
void Device::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= RS_COUNT || m_rs[state] == value) return;
    m_rs[state] = value;
    m_changed |= STATES_STAGE;
    s_stateChanges++;
}

void Device::SetSamplerState(int stage, uint32_t state, uint32_t value) {
    if (stage < 0 || stage >= 8 || state >= SAMP_COUNT || m_samp[stage][state] == value) return;
    m_samp[stage][state] = value;
    if (stage == 0) m_changed |= STATES_STAGE;
    s_stateChanges++;
}

uint32_t Device::GetSamplerState(int stage, uint32_t state) const {
    return (stage >= 0 && stage < 8 && state < SAMP_COUNT) ? m_samp[stage][state] : 0;
}

void Device::SetTextureStageState(int stage, uint32_t state, uint32_t value) {
    if (stage < 0 || stage >= 8 || state >= TSS_COUNT || m_tss[stage][state] == value) return;
    m_tss[stage][state] = value;
    if (stage == 0) m_changed |= STATES_STAGE;
}

uint32_t Device::GetTextureStageState(int stage, uint32_t state) const {
    return (stage >= 0 && stage < 8 && state < TSS_COUNT) ? m_tss[stage][state] : 0;
}

void Device::SetTexture(int stage, Texture* t) {
    if (stage >= 0 && stage < 8) m_textures[stage] = t;
}

void Device::SetTransform(int kind, const float m[16]) {
    float* d = kind == TS_VIEW ? m_view : kind == TS_PROJECTION ? m_proj : m_world;
    if (std::memcmp(d, m, 64) == 0) return;
    std::memcpy(d, m, 64);
    m_changed |= STATES_VIEW;
}

void Device::GetTransform(int kind, float out[16]) const {
    const float* s = kind == TS_VIEW ? m_view : kind == TS_PROJECTION ? m_proj : m_world;
    std::memcpy(out, s, 64);
}

void Device::SetViewport(const Viewport& vp) {
    m_viewport = vp;
    m_changed |= STATES_VIEW;
}

void Device::SetLight(int index, const Light& l) {
    if (index < 0 || index >= 8) return;
    bool on = m_lights[index].enabled;
    m_lights[index] = l;
    m_lights[index].enabled = on;
    m_changed |= STATES_LIGHTS;
}

void Device::LightEnable(int index, bool on) {
    if (index < 0 || index >= 8) return;
    m_lights[index].enabled = on;
    m_changed |= STATES_LIGHTS;
}

void Device::SetStreamSource(VertexBuffer* vb, int offsetBytes, int stride) {
    m_stream = vb;
    m_streamOffset = offsetBytes;
    m_streamStride = stride;
}

void Device::DrawPrimitive(int kind, int startVertex, int primCount) {
    if (!m_stream || m_streamStride <= 0 || primCount < 1) return;
    size_t start = (size_t)m_streamOffset + (size_t)startVertex * m_streamStride;
    int verts = VertexCountFor(kind, primCount);
    if (start + (size_t)verts * m_streamStride > m_stream->data.size()) return;
    DrawPrimitiveUP(kind, primCount, m_stream->data.data() + start, m_streamStride);
}

void Device::ClearNow(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    Surface* rt = m_targets[0];
    // The viewport, within the rectangle a frame drawn in part is held to.
    int x0 = std::max(0, m_viewport.x), y0 = std::max(0, m_viewport.y);
    int vx1 = m_viewport.x + m_viewport.width, vy1 = m_viewport.y + m_viewport.height;
    if (m_impl->clipping) {
        x0 = std::max(x0, m_impl->clip.x0), y0 = std::max(y0, m_impl->clip.y0);
        vx1 = std::min(vx1, m_impl->clip.x1), vy1 = std::min(vy1, m_impl->clip.y1);
    }
    if (flags & CLEAR_TARGET && rt) {
        rt->version++;
        int x1 = std::min(rt->width, vx1);
        int y1 = std::min(rt->height, vy1);
        if (x0 < x1 && x0 == 0 && x1 == rt->width && rt->pitch == rt->width && y1 > y0) // whole rows: one run
            std::fill(rt->pixels + (size_t)y0 * rt->pitch, rt->pixels + (size_t)y1 * rt->pitch, colour);
        else if (x0 < x1)
            for (int y = y0; y < y1; y++) std::fill(rt->pixels + (size_t)y * rt->pitch + x0, rt->pixels + (size_t)y * rt->pitch + x1, colour);
    }
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && m_depth) {
        m_depth->version++;
        int x1 = std::min(m_depth->width, vx1);
        int y1 = std::min(m_depth->height, vy1);
        if (x0 >= x1 || y0 >= y1) return;
        if (x0 == 0 && y0 == 0 && x1 == m_depth->width && y1 == m_depth->height) {
            if (flags & CLEAR_ZBUFFER) {
                m_depth->zPending = true;
                m_depth->pendingZ = z;
            }
            if (flags & CLEAR_STENCIL) {
                m_depth->stencilPending = true;
                m_depth->pendingStencil = (uint8_t)stencil;
            }
            return;
        }
        // A buffer not yet made still waiting for a whole clear to this same value already holds it everywhere: a
        // frame drawn in part clears only its part, and must not make the buffers (a window's are 1.7 MB) for that.
        if (flags & CLEAR_ZBUFFER && m_depth->zPending && m_depth->z.empty() && m_depth->pendingZ == z)
            flags &= ~CLEAR_ZBUFFER;
        if (flags & CLEAR_STENCIL && m_depth->stencilPending && m_depth->stencil.empty() &&
            m_depth->pendingStencil == (uint8_t)stencil)
            flags &= ~CLEAR_STENCIL;
        if (!(flags & (CLEAR_ZBUFFER | CLEAR_STENCIL))) return;
        if (!m_depth->Settle()) return;
        for (int y = y0; y < y1; y++) {
            size_t row = (size_t)y * m_depth->width;
            if (flags & CLEAR_ZBUFFER) std::fill(m_depth->z.begin() + row + x0, m_depth->z.begin() + row + x1, z);
            if (flags & CLEAR_STENCIL)
                std::fill(m_depth->stencil.begin() + row + x0, m_depth->stencil.begin() + row + x1, (uint8_t)stencil);
        }
    }
}

static inline uint32_t Lerp4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int fx, int fy) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        int ca = (a >> sh) & 255, cb = (b >> sh) & 255, cc = (c >> sh) & 255, cd = (d >> sh) & 255;
        int top = ca * (256 - fx) + cb * fx;
        int bot = cc * (256 - fx) + cd * fx;
        int v = (top * (256 - fy) + bot * fy + 32768) >> 16;
        out |= (uint32_t)v << sh;
    }
    return out;
}

bool Device::StretchNow(Surface* src, const int sr[4], Surface* dst, const int dr[4], bool linear) {
    if (!src || !dst) return false;
    int sx = sr ? sr[0] : 0, sy = sr ? sr[1] : 0, sw = sr ? sr[2] - sr[0] : src->width, sh = sr ? sr[3] - sr[1] : src->height;
    int dx = dr ? dr[0] : 0, dy = dr ? dr[1] : 0, dw = dr ? dr[2] - dr[0] : dst->width, dh = dr ? dr[3] - dr[1] : dst->height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
    if (sx < 0 || sy < 0 || sx + sw > src->width || sy + sh > src->height) return false;
    if (dx < 0 || dy < 0 || dx + dw > dst->width || dy + dh > dst->height) return false;
    dst->version++;
    if (sw == dw && sh == dh) {
        for (int y = 0; y < sh; y++)
            std::memmove(dst->pixels + (size_t)(dy + y) * dst->pitch + dx, src->pixels + (size_t)(sy + y) * src->pitch + sx,
                         (size_t)sw * 4);
        return true;
    }
    std::vector<uint32_t> tmp((size_t)dw * dh);
    for (int y = 0; y < dh; y++) {
        double fyv = (y + 0.5) * sh / dh - 0.5;
        for (int x = 0; x < dw; x++) {
            double fxv = (x + 0.5) * sw / dw - 0.5;
            if (!linear) {
                int ix = std::clamp((int)std::floor(fxv + 0.5), 0, sw - 1), iy = std::clamp((int)std::floor(fyv + 0.5), 0, sh - 1);
                tmp[(size_t)y * dw + x] = src->pixels[(size_t)(sy + iy) * src->pitch + sx + ix];
            } else {
                int ix = (int)std::floor(fxv), iy = (int)std::floor(fyv);
                int fx = (int)((fxv - ix) * 256), fy = (int)((fyv - iy) * 256);
                int x0 = std::clamp(ix, 0, sw - 1), x1 = std::clamp(ix + 1, 0, sw - 1);
                int y0 = std::clamp(iy, 0, sh - 1), y1 = std::clamp(iy + 1, 0, sh - 1);
                const uint32_t* r0 = src->pixels + (size_t)(sy + y0) * src->pitch + sx;
                const uint32_t* r1 = src->pixels + (size_t)(sy + y1) * src->pitch + sx;
                tmp[(size_t)y * dw + x] = Lerp4(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
            }
        }
    }
    for (int y = 0; y < dh; y++)
        std::memcpy(dst->pixels + (size_t)(dy + y) * dst->pitch + dx, tmp.data() + (size_t)y * dw, (size_t)dw * 4);
    return true;
}

bool Device::Present() {
    EndFrame();
    if (!m_window) return true;
    Impl* im = m_impl;
    Surface* bb = m_backBuffer;
    if (!bb) return false;
    // The window shows this back buffer as it is: nothing to show again unless the window lost its picture.
    bool repaint = TakeRepaintRequest();
    if (!repaint && im->shownSerial == bb->serial && im->shownVersion == bb->version) {
        presentsSkipped++;
        return true;
    }
    // Without a display (SDL's dummy video driver) there is nothing to show.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "dummy") == 0) {
        im->shownSerial = bb->serial;
        im->shownVersion = bb->version;
        NoteFramePresented();
        return true;
    }
    // Only the part a frame drawn in part changed, where the window shows the picture before that frame.
    PixelRect part{0, 0, bb->width, bb->height};
    if (!repaint && im->shownSerial == bb->serial && im->shownVersion == im->damageFrom && bb->version == im->damageTo)
        part = im->damage;
    if (!(im->renderer ? ShowThroughRenderer(bb, part) : ShowThroughWindowSurface(bb, part))) return false;
    NoteFramePresented();
    ReportFirstFrame();
    im->shownSerial = bb->serial;
    im->shownVersion = bb->version;
    return true;
}

// The back buffer shown through the window's own pixel buffer: the window system's shared-memory image, no
// graphics library loaded to show what the device has drawn already. A back buffer drawn into that buffer itself
// is only shown (in `part`); else it is copied in, and where the buffer holds the picture before, only `part` of
// it. A back buffer of the window's size then moves into the buffer. A window whose size differs from the back buffer gets the
// picture stretched over it (nearest pixel). A window without such a buffer is shown through a renderer from then
// on.
bool Device::ShowThroughWindowSurface(const Surface* bb, PixelRect part) {
    SDL_Surface* ws = WindowBuffer();
    if (!ws) return m_impl->windowPixels ? false : ShowThroughRenderer(bb, PixelRect{0, 0, bb->width, bb->height});
    if (bb->pixels == ws->pixels) {
        // Drawn where the window system reads: it is only told which part changed.
        m_impl->shownWindowPixels = ws->pixels;
        const bool whole = part.x0 == 0 && part.y0 == 0 && part.x1 == bb->width && part.y1 == bb->height;
        if (whole) return SDL_UpdateWindowSurface(m_window) == 0;
        presentsInPart++;
        if (part.Empty()) return true;
        const SDL_Rect rect{part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0};
        return SDL_UpdateWindowSurfaceRects(m_window, &rect, 1) == 0;
    }
    if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return false;
    bool ok = true;
    uint32_t format = ws->format->format;
    const bool whole = part.x0 == 0 && part.y0 == 0 && part.x1 == bb->width && part.y1 == bb->height;
    const bool direct = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    if (ws->w == bb->width && ws->h == bb->height && direct && !whole && ws->pixels == m_impl->shownWindowPixels) {
        for (int y = part.y0; y < part.y1; y++)
            std::memcpy((uint8_t*)ws->pixels + (size_t)y * ws->pitch + (size_t)part.x0 * 4,
                        bb->pixels + (size_t)y * bb->pitch + part.x0, (size_t)(part.x1 - part.x0) * 4);
        if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
        presentsInPart++;
        if (part.Empty()) return true;
        const SDL_Rect rect{part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0};
        return SDL_UpdateWindowSurfaceRects(m_window, &rect, 1) == 0;
    }
    m_impl->shownWindowPixels = ws->pixels;
    if (ws->w == bb->width && ws->h == bb->height) {
        if (direct && DrawIntoWindowBuffer(ws)) {
            // The picture copied in once; from now on the device draws there.
        } else if (direct) {
            for (int y = 0; y < bb->height; y++)
                std::memcpy((uint8_t*)ws->pixels + (size_t)y * ws->pitch, bb->pixels + (size_t)y * bb->pitch, (size_t)bb->width * 4);
        } else {
            ok = SDL_ConvertPixels(bb->width, bb->height, SDL_PIXELFORMAT_ARGB8888, bb->pixels, bb->pitch * 4, format,
                                   ws->pixels, ws->pitch) == 0;
        }
    } else {
        m_impl->shownWindowPixels = nullptr; // the picture stretched: never added to in part
        if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
        SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(bb->pixels, bb->width, bb->height, 32, bb->pitch * 4,
                                                               SDL_PIXELFORMAT_ARGB8888);
        ok = from != nullptr;
        if (from) {
            SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
            ok = SDL_BlitScaled(from, nullptr, ws, nullptr) == 0;
            SDL_FreeSurface(from);
        }
        if (ok) return SDL_UpdateWindowSurface(m_window) == 0;
        return false;
    }
    if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
    if (!ok) m_impl->shownWindowPixels = nullptr;
    return ok && SDL_UpdateWindowSurface(m_window) == 0;
}

// The window's pixel buffer (the window system's shared image), its pages backed; null without one (no window,
// no display, shown through a renderer, or the back buffer could not take its pixels back from the old buffer).
SDL_Surface* Device::WindowBuffer() {
    Impl* im = m_impl;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!m_window || im->renderer || !driver || std::strcmp(driver, "dummy") == 0) return nullptr;
    // Without this the window's buffer would itself be a texture of a graphics-library renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (im->windowPixels) {
        // Asked after a change of size, the window system lets its buffer go: the picture is taken out first.
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        if ((im->windowBufferStale || w != m_backBuffer->width || h != m_backBuffer->height) && !TakeBackBufferPixels(true))
            return nullptr;
    }
    SDL_Surface* ws = SDL_GetWindowSurface(m_window);
    im->windowBufferStale = false;
    if (!ws) return nullptr;
    // A new window buffer is fresh shared memory, backed a 4 KB page at a time as it is first written: one request
    // backs it whole first, far cheaper than hundreds of page faults (every byte is written).
    if (ws->pixels != im->backedWindowPixels) {
        Platform_Memory::BackPagesForWriting(ws->pixels, (size_t)ws->pitch * (size_t)ws->h);
        im->backedWindowPixels = ws->pixels;
    }
    return ws;
}

// The window's buffer becomes the back buffer's pixels (the window system's shared image is then the only copy
// of the picture: 1.3 MB less for a 640 x 544 window, and no copy each frame), the picture copied into it and the
// back buffer's own pixels given back. False where the buffer cannot serve.
bool Device::DrawIntoWindowBuffer(SDL_Surface* ws) {
    Impl* im = m_impl;
    Surface* bb = m_backBuffer;
    if (!bb || !WindowBufferFits(ws, bb->width, bb->height)) return false;
    if (bb->pixels) std::memcpy(ws->pixels, bb->pixels, SurfaceBytes(bb));
    FreeOwnPixels(bb);
    bb->pixels = static_cast<uint32_t*>(ws->pixels);
    im->windowPixels = ws->pixels;
    im->shownWindowPixels = nullptr; // the window has not been told of the picture yet
    if (!im->windowId) {
        im->windowId = SDL_GetWindowID(m_window);
        SDL_AddEventWatch(WatchWindowSize, im);
    }
    return true;
}

// The back buffer takes pixels of its own again in place of the window's buffer, the picture copied into them when
// keepPicture (else none: it is being let go). False when their memory could not be had: the picture then stays in
// the window's buffer.
bool Device::TakeBackBufferPixels(bool keepPicture) {
    Impl* im = m_impl;
    Surface* bb = m_backBuffer;
    if (!im->windowPixels || !bb) return true;
    const uint32_t* from = bb->pixels;
    bb->pixels = nullptr;
    if (keepPicture && !GiveOwnPixels(bb)) {
        bb->pixels = const_cast<uint32_t*>(from);
        return false;
    }
    if (keepPicture) std::memcpy(bb->pixels, from, SurfaceBytes(bb));
    im->windowPixels = nullptr;
    im->shownWindowPixels = nullptr;
    return true;
}

// The back buffer is let go of (a reset, the device's end) while the window's buffer may go: one still held
// elsewhere keeps its picture, or with no memory for it becomes an empty image.
void Device::LetGoWindowBuffer() {
    Surface* bb = m_backBuffer;
    if (TakeBackBufferPixels(bb && bb->refs > 1)) return;
    bb->width = bb->height = bb->pitch = 0;
    bb->pixels = nullptr;
    m_impl->windowPixels = nullptr;
}

// The back buffer through a renderer's streaming texture, stretched over the window: only `part` of it copied
// into a texture that holds the picture before.
bool Device::ShowThroughRenderer(const Surface* bb, PixelRect part) {
    Impl* im = m_impl;
    if (!im->renderer) {
        im->renderer = SDL_GetRenderer(m_window);
        im->ownRenderer = false;
        if (!im->renderer) {
            im->renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
            if (!im->renderer) im->renderer = SDL_CreateRenderer(m_window, -1, 0);
            im->ownRenderer = im->renderer != nullptr;
        }
        if (!im->renderer) return false;
    }
    if (!im->sdlTexture || im->texW != bb->width || im->texH != bb->height) {
        if (im->sdlTexture) SDL_DestroyTexture(im->sdlTexture);
        im->sdlTexture = SDL_CreateTexture(im->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, bb->width, bb->height);
        if (!im->sdlTexture) return false;
        SDL_SetTextureBlendMode(im->sdlTexture, SDL_BLENDMODE_NONE);
        im->texW = bb->width;
        im->texH = bb->height;
        part = PixelRect{0, 0, bb->width, bb->height}; // a new texture holds no picture yet
    }
    if (!part.Empty()) {
        void* pixels = nullptr;
        int pitch = 0;
        const SDL_Rect rect{part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0};
        if (SDL_LockTexture(im->sdlTexture, &rect, &pixels, &pitch) != 0) return false;
        for (int y = part.y0; y < part.y1; y++)
            std::memcpy((uint8_t*)pixels + (size_t)(y - part.y0) * pitch, bb->pixels + (size_t)y * bb->pitch + part.x0,
                        (size_t)(part.x1 - part.x0) * 4);
        SDL_UnlockTexture(im->sdlTexture);
    }
    SDL_RenderClear(im->renderer);
    SDL_RenderCopy(im->renderer, im->sdlTexture, nullptr, nullptr);
    SDL_RenderPresent(im->renderer);
    return true;
}

// With TESSARA_REPORT_FIRST_FRAME set, one line on standard output once the first frame has reached a window, for
// measuring the time to the first picture from outside.
void Device::ReportFirstFrame() {
    static bool s_reported = false;
    if (s_reported) return;
    s_reported = true;
    if (!std::getenv("TESSARA_REPORT_FIRST_FRAME")) return;
    std::printf("first frame presented\n");
    std::fflush(stdout);
}

} // namespace rdev
