// The rendering device: a software rasteriser with the fixed-function model the graphics back end drives
// (render states, sampler and texture-stage states, textures, render targets, depth buffer, vertex formats,
// draw calls, viewport and transforms). Pixel rules: pixel centres lie on integer screen coordinates, edges
// follow the top-left fill convention, texel centres lie at (i + 0.5) / size. Frames reach the screen through
// the SDL2 window's own pixel buffer; without a window nothing is presented and everything else works.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

namespace rdev {

// Render-state numbers (the device's own numbering; the engine translates its words into these).
enum : uint32_t {
    RS_ZENABLE = 7, RS_FILLMODE = 8, RS_SHADEMODE = 9, RS_ZWRITEENABLE = 14, RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22, RS_ZFUNC = 23, RS_ALPHAREF = 24, RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27, RS_FOGENABLE = 28, RS_FOGCOLOR = 34, RS_FOGTABLEMODE = 35, RS_FOGSTART = 36,
    RS_FOGEND = 37, RS_FOGDENSITY = 38, RS_RANGEFOGENABLE = 48, RS_STENCILENABLE = 52, RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54, RS_STENCILPASS = 55, RS_STENCILFUNC = 56, RS_STENCILREF = 57, RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59, RS_TEXTUREFACTOR = 60, RS_LIGHTING = 137, RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140, RS_COLORVERTEX = 141, RS_NORMALIZENORMALS = 143, RS_DIFFUSEMATERIALSOURCE = 145,
    RS_AMBIENTMATERIALSOURCE = 147, RS_EMISSIVEMATERIALSOURCE = 148, RS_POINTSIZE = 154,
    RS_COLORWRITEENABLE = 168, RS_BLENDOP = 171, RS_SEPARATEALPHABLENDENABLE = 206, RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208, RS_COUNT = 256
};
// Sampler states.
enum : uint32_t { SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_MAGFILTER = 5, SAMP_MINFILTER = 6, SAMP_COUNT = 14 };
// Texture-stage states and their values.
enum : uint32_t { TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5,
                  TSS_ALPHAARG2 = 6, TSS_COUNT = 33 };
enum : uint32_t { TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5,
                  TOP_ADD = 7 };
enum : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3 };
enum : uint32_t { BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4, BLEND_SRCALPHA = 5,
                  BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8, BLEND_DESTCOLOR = 9,
                  BLEND_INVDESTCOLOR = 10, BLEND_SRCALPHASAT = 11, BLEND_BOTHSRCALPHA = 12,
                  BLEND_BOTHINVSRCALPHA = 13 };
enum : uint32_t { CMP_NEVER = 1, CMP_LESS, CMP_EQUAL, CMP_LESSEQUAL, CMP_GREATER, CMP_NOTEQUAL, CMP_GREATEREQUAL,
                  CMP_ALWAYS };
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4 };
enum : uint32_t { TEXF_POINT = 1, TEXF_LINEAR = 2 };
// Primitive kinds.
enum : int { PT_POINTLIST = 1, PT_LINELIST, PT_LINESTRIP, PT_TRIANGLELIST, PT_TRIANGLESTRIP, PT_TRIANGLEFAN };
// Flexible vertex format bits.
enum : uint32_t { FVF_XYZ = 0x2, FVF_XYZRHW = 0x4, FVF_NORMAL = 0x10, FVF_DIFFUSE = 0x40, FVF_TEX1 = 0x100 };
// Clear flags.
enum : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };
// Transform kinds.
enum : int { TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256 };
// Pixel formats the device stores; every colour format is kept as 32-bit 0xAARRGGBB words.
enum : int { FMT_A8R8G8B8 = 21, FMT_A4R4G4B4 = 26 };

// A colour image: rows of 32-bit 0xAARRGGBB words, 16-byte aligned, pitch in pixels.
struct Surface {
    int width = 0, height = 0, pitch = 0;
    uint32_t* pixels = nullptr;
    int refs = 1;
    void* alloc = nullptr;
    // A number no other image of the run has, and a count raised whenever the pixels change: together they tell
    // whether an image still holds what a frame left in it.
    uint64_t serial = 0, version = 0;
};
struct DepthSurface {
    int width = 0, height = 0;
    // Empty until a draw or a partial clear first uses them (most surfaces are never depth-tested): a new surface
    // holds a pending clear to depth 1 and stencil 0.
    std::vector<float> z;
    std::vector<uint8_t> stencil;
    int refs = 1;
    uint64_t serial = 0, version = 0; // as for Surface
    // A clear of the whole surface not yet written into the buffers: most frames clear depth and stencil they
    // never test, so the clear is carried out when a draw first uses them (Settle).
    bool zPending = true, stencilPending = true;
    float pendingZ = 1.0f;
    uint8_t pendingStencil = 0;
    // Writes a pending clear (making the buffers first); false when their memory could not be had (then nothing
    // changed and the buffers cannot be used).
    bool Settle() {
        if (!zPending && !stencilPending) return true;
        size_t n = (size_t)width * (size_t)height;
        try {
            if (z.size() != n) z.resize(n);
            if (stencil.size() != n) stencil.resize(n);
        } catch (const std::bad_alloc&) {
            std::vector<float>().swap(z);
            std::vector<uint8_t>().swap(stencil);
            return false;
        }
        if (zPending) std::fill(z.begin(), z.end(), pendingZ);
        if (stencilPending) std::fill(stencil.begin(), stencil.end(), pendingStencil);
        zPending = stencilPending = false;
        return true;
    }
};
struct Texture {
    Surface* level0 = nullptr; // owned
    int format = FMT_A8R8G8B8;
    bool renderTarget = false;
};
struct VertexBuffer {
    std::vector<uint8_t> data;
};
struct Light {
    int type = 3;          // 1 point, 3 directional
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {0, 0, 0, 0};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 1e30f;
    float attenuation[3] = {1, 0, 0};
    bool enabled = false;
};
struct Material {
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {1, 1, 1, 1};
    float emissive[4] = {0, 0, 0, 0};
};
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};
struct Caps {
    int maxTextureWidth = 8192, maxTextureHeight = 8192;
    int simultaneousRTs = 4;
    uint32_t vertexShaderVersion = 0xFFFE0300, pixelShaderVersion = 0xFFFF0300;
    uint32_t rasterCaps = 0x100 | 0x80; // table fog and vertex fog
};

struct DrawContext;
struct RecordedOp;
struct PixelRect;
struct DrawState;
struct PendingOp;
struct ShaderProgram;
// One element of a vertex layout: its byte offset in the vertex, its type (0 to 3: one to four floats, 4: a colour
// word 0xAARRGGBB, 5: four unsigned bytes) and its usage (0 position, 1 blend weight, 2 blend indices, 3 normal,
// 4 point size, 5 texture coordinate, 6 tangent, 7 binormal, 8 tessellation factor, 9 transformed position,
// 10 colour, 11 fog, 12 depth, 13 sample) with the usage's index.
struct VertexElement {
    uint16_t offset = 0;
    uint8_t type = 0, usage = 0, usageIndex = 0;
};
struct ShadedTarget;

// A grid of textured rectangles, drawn exactly as the triangle list of its cells would be (each cell six vertices
// of the batcher's layout, position, colour and texture coordinates, corners top-left, top-right, bottom-left,
// bottom-left, top-right, bottom-right). Column c spans x[2c] to x[2c + 1] and row r y[2r] to y[2r + 1]; a cell
// holds 0 (nothing drawn) or a kind k from 1 on, whose texture coordinates are uv[4(k - 1)] to uv[4(k - 1) + 3]:
// u on the left and on the right edge, v on the top and on the bottom edge.
struct QuadGrid {
    int columns = 0, rows = 0, kinds = 0;
    const float* x = nullptr;
    const float* y = nullptr;
    const float* uv = nullptr;
    const uint32_t* cells = nullptr; // columns * rows, row by row
    float z = 0;
    uint32_t colour = 0xFFFFFFFF;
};

// An axis-aligned textured quad given by two opposite corners, standing for the six vertices of the batcher's
// layout (position, colour, one pair of texture coordinates) (x0, y0), (x1, y0), (x1, y1), (x1, y1), (x0, y1),
// (x0, y0), all at depth z and of colour `colour` (0xAARRGGBB), with texture coordinates (0, 0), (1, 0), (1, 1),
// (1, 1), (0, 1), (0, 0).
struct CornerQuad {
    float x0, y0, x1, y1, z;
    uint32_t colour;
};

// A number for a new image, never given before in this run.
uint64_t NextSerial();
// The window needs its picture again (uncovered, resized, shown): the next Present shows the back buffer even if
// it has not changed since the last one.
void RequestRepaint();
// Whether a device has presented a frame yet in this run (to a window, or with no display to show it on): work
// that the first picture need not wait for can start once it has.
bool FramePresented();

class Device {
public:
    // window may be null: the device then draws into memory only.
    Device(SDL_Window* window, int width, int height);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const Caps& GetCaps() const { return m_caps; }
    SDL_Window* GetWindow() const { return m_window; }
    // Resizes the back buffer and its depth buffer (contents lost); keeps every other state. Sizes beyond the
    // largest texture the device takes are refused and change nothing.
    bool Reset(int width, int height);
    // Whether an image of this size can be made (at least 1 x 1, at most the largest texture size).
    bool Fits(int width, int height) const;

    // Resources. Surfaces and textures are created with one reference.
    Texture* CreateTexture(int width, int height, int format, bool renderTarget);
    void ReleaseTexture(Texture* t);
    Surface* CreateRenderTarget(int width, int height);
    DepthSurface* CreateDepthStencil(int width, int height);
    static void AddRef(Surface* s) { if (s) s->refs++; }
    static void AddRef(DepthSurface* s) { if (s) s->refs++; }
    static void Release(Surface* s);
    static void Release(DepthSurface* s);
    // For an image written whole that is not to change often (a texture page read in): the pages of its own that
    // hold only zero pixels go back to the system (they read as zero again). The bytes given back.
    static size_t GiveBackBlankPages(Surface* s);
    // The back buffer with its draws carried out (its pixels may be read).
    Surface* GetBackBuffer() {
        Settle();
        AddRef(m_backBuffer);
        return m_backBuffer;
    }

    // Render targets. GetRenderTarget and GetDepthStencil add a reference.
    bool SetRenderTarget(int slot, Surface* s);
    Surface* GetRenderTarget(int slot);
    bool SetDepthStencil(DepthSurface* d);
    DepthSurface* GetDepthStencil();

    void SetRenderState(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const { return state < RS_COUNT ? m_rs[state] : 0; }
    // A count raised whenever a device of the run is made or one of its render or sampler states takes a new value:
    // the same count twice means no device's render and sampler states changed in between.
    static uint64_t StateChanges() { return s_stateChanges; }
    void SetSamplerState(int stage, uint32_t state, uint32_t value);
    uint32_t GetSamplerState(int stage, uint32_t state) const;
    void SetTextureStageState(int stage, uint32_t state, uint32_t value);
    uint32_t GetTextureStageState(int stage, uint32_t state) const;
    void SetTexture(int stage, Texture* t);
    Texture* GetTexture(int stage) const { return stage >= 0 && stage < 8 ? m_textures[stage] : nullptr; }
    void SetTransform(int kind, const float m[16]);
    void GetTransform(int kind, float out[16]) const;
    void SetViewport(const Viewport& vp);
    const Viewport& GetViewport() const { return m_viewport; }
    void SetFVF(uint32_t fvf) {
        if (m_fvf == fvf) return;
        m_fvf = fvf;
        m_changed |= STATES_VIEW;
    }
    uint32_t GetFVF() const { return m_fvf; }
    void SetLight(int index, const Light& l);
    void LightEnable(int index, bool on);
    void SetMaterial(const Material& m) {
        m_material = m;
        m_changed |= STATES_LIGHTS;
    }

    // Shader programs (Render_Shader.h): both or neither; while set they replace the fixed vertex and pixel
    // stages. The device keeps the pointers: the programs must outlive their use. Constants are four floats a
    // register, kShaderRegisters of them for each stage.
    void SetShaders(const ShaderProgram* vertex, const ShaderProgram* pixel);
    bool ShadersSet() const { return m_vs != nullptr; }
    void SetShaderConstants(bool vertex, int reg, const float* values, int registers);
    // A vertex layout given element by element (the formats scripts describe), read by shader programs in place
    // of the flexible format: n elements, none to go back to the flexible format alone.
    void SetVertexElements(const VertexElement* elements, int n) {
        m_elements.assign(elements, elements + (n > 0 ? n : 0));
    }
    // True once when a shader loop has been stopped at kShaderLoopRounds since the last call.
    bool TakeStoppedLoop() { return m_stoppedLoop.exchange(false); }

    // Draws primCount primitives of vertices laid out by the current vertex format, stride bytes apart.
    void DrawPrimitiveUP(int kind, int primCount, const void* data, int stride);
    void SetStreamSource(VertexBuffer* vb, int offsetBytes, int stride);
    void DrawPrimitive(int kind, int startVertex, int primCount);
    // Draws a grid of cells where the device can fill it row by row (an untransformed texture stage, point
    // sampling, an axis-aligned transform, cells that do not overlap, the quick paths on, no shader); false, having
    // drawn nothing, where it cannot: the caller then draws the cells' triangles.
    bool DrawQuadGrid(const QuadGrid& g);
    // Draws count corner quads exactly as the triangle list of their vertices would be drawn under the current
    // states, the vertex format in force being the batcher's layout. Where every quad lands on the screen as a
    // rectangle of the quick paths, the quads are filled straight from their corners, without vertices.
    void DrawCornerQuads(const CornerQuad* quads, int count);

    // Clears the bound colour target (colour 0xAARRGGBB), the depth buffer and the stencil buffer, within the viewport.
    void Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil);
    // Copies a rectangle between surfaces; the two sizes may differ (point or linear filter).
    bool StretchRect(Surface* src, const int srcRect[4], Surface* dst, const int dstRect[4], bool linear);
    // Presents the back buffer through the window; true without a window (nothing to show). A back buffer that
    // has not changed since the last Present is not shown again (unless the window asked for its picture).
    bool Present();

    // Repeated frames (Render_Journal.cpp). With reuse on, the clears and draws of a frame (everything between
    // two Presents) that so far repeats the last frame exactly are held back; a frame that repeated whole, whose
    // result could not depend on what its images held before it, and whose images still hold what the last one
    // left there, is not drawn again: its held draws are dropped and the unchanged back buffer is not presented.
    // A frame that departs from the last one goes on being held to its end; there, where it differs from the last
    // one only in a small part of the picture (and gives the same pixels elsewhere), it is drawn and shown only in
    // that part; otherwise it is drawn in full. Reading its pixels earlier carries it out at once.
    void SetFrameReuse(bool on);
    // Carries out held draws; called before pixels of an image are read from outside the device.
    void Settle();
    // The pixels of s are written from outside the device (uploads, writes into a texture): called before.
    void Touch(Surface* s);

    // Whether lists of small quads are drawn on their own path and rectangle rows by the vector kernels (on by
    // default); off, everything takes the general per-vertex and per-pixel path, which draws the same pixels.
    void SetQuickPaths(bool on) { m_quick = on; }

    // Number of draw calls since creation; frames not drawn again; frames drawn only where they differed from the
    // last one; presents left out; presents of a part of the picture.
    uint64_t drawCalls = 0, framesReused = 0, framesDrawnInPart = 0, presentsSkipped = 0, presentsInPart = 0;

    // Internal state shared with the rasteriser.
    struct Impl;
    Impl* impl() { return m_impl; }

private:
    friend struct Impl;
    friend void DrawShaded(Device& dev, const ShadedTarget& T, int kind, int primCount, const void* data, int stride);
    void DrawPlainPoints(DrawContext& C, const void* data, int count, int stride);
    // The operations themselves, carried out at once.
    void ClearNow(uint32_t flags, uint32_t colour, float z, uint32_t stencil);
    void DrawNow(int kind, int primCount, const void* data, int stride, bool quads = true);
    // With corners given (count / 6 corner quads, data unused), fills them only where every one is a rectangle:
    // false, having drawn nothing, where one is not.
    bool DrawQuadList(DrawContext& C, const void* data, int count, int stride, const uint8_t* corners = nullptr);
    // Corner quads on one thread where most are small point-sampled rectangles; false, having drawn nothing, where
    // the path does not serve.
    bool SmallCornerQuads(DrawContext& C, const uint8_t* corners, int count);
    // Whether a list of triangles drawn under C takes DrawQuadList.
    bool QuadListServes(const DrawContext& C) const;
    // Corner quads (CornerQuad records at q, perhaps unaligned) carried out at once.
    void CornerQuadsNow(const uint8_t* q, int count);
    // The states of a draw as the pixel pipeline reads them; false where the draw has nowhere to go.
    bool PreparePipe(DrawContext& C, Surface* rt);
    // Whether a grid can be filled row by row under the current states; with draw set, filled.
    bool GridNow(const QuadGrid& g, bool draw);
    bool StretchNow(Surface* src, const int srcRect[4], Surface* dst, const int dstRect[4], bool linear);
    // Presentation.
    bool ShowThroughWindowSurface(const Surface* bb, PixelRect part);
    bool DrawIntoWindowBuffer(SDL_Surface* ws);
    bool TakeBackBufferPixels(bool keepPicture);
    SDL_Surface* WindowBuffer();
    void LetGoWindowBuffer();
    bool ShowThroughRenderer(const Surface* bb, PixelRect part);
    static void ReportFirstFrame();
    // The frame journal.
    bool Recording(size_t upcoming = 0);
    bool HoldDraw(uint8_t kindOfOp, int kind, int primCount, int stride, const void* data, size_t bytes);
    template <typename Emit> bool Record(Emit&& emit);
    void ApplyRecordedStates(const PendingOp& op);
    void CatchUp();
    // Carries out the held operations in order. inPart (every operation of the frame's record being held): each
    // only within the part of its target drawn again, none where that is empty; the images other than the back
    // buffer first, then the back buffer within its own part and where it reads texels they really changed.
    void RunHeld(bool inPart);
    // Draws a frame that departed from the last one only where the two differ, when that is a small part of the
    // picture and the rest of the frame is known to give the pixels already there; false where it cannot.
    bool DrawInPart();
    // The operation just written down (its kind, first byte and own fields), for comparing frames operation by
    // operation.
    void NoteOp(uint8_t kind, size_t at, size_t bodyAt, const Surface* target, const DepthSurface* depth, const Surface* texture);
    bool EndFrame();
    void DropJournal();
    void LetGoWritten(Surface* s);
    void CaptureDrawState(DrawState& s) const;
    void ApplyDrawState(const DrawState& s);
    // The groups of states a draw reads, each written into a frame's record only when it changed since the
    // frame's last recorded draw: the stage-0 pipeline (render, sampler and texture-stage states), the view
    // (matrices, viewport, vertex format) and the lights with the material.
    enum : uint8_t { STATES_STAGE = 1, STATES_VIEW = 2, STATES_LIGHTS = 4, STATES_ALL = 7 };
    uint8_t m_changed = STATES_ALL;
    static uint64_t s_stateChanges;
    Caps m_caps;
    SDL_Window* m_window = nullptr;
    Surface* m_backBuffer = nullptr;
    DepthSurface* m_autoDepth = nullptr;
    Surface* m_targets[4] = {};
    DepthSurface* m_depth = nullptr;
    uint32_t m_rs[RS_COUNT] = {};
    uint32_t m_samp[8][SAMP_COUNT] = {};
    uint32_t m_tss[8][TSS_COUNT] = {};
    Texture* m_textures[8] = {};
    float m_world[16], m_view[16], m_proj[16];
    Viewport m_viewport;
    uint32_t m_fvf = 0;
    Light m_lights[8];
    Material m_material;
    VertexBuffer* m_stream = nullptr;
    int m_streamOffset = 0, m_streamStride = 0;
    Impl* m_impl = nullptr;
    const ShaderProgram* m_vs = nullptr;
    const ShaderProgram* m_ps = nullptr;
    float m_vsConst[256 * 4] = {}, m_psConst[256 * 4] = {};
    bool m_quick = true;
    std::atomic<bool> m_stoppedLoop{false};
    std::vector<VertexElement> m_elements;
};

// Pixel helpers shared with the tests and the benchmark.
// Blends count source pixels over destination pixels with factors (source alpha, inverse source alpha) for
// colour and alpha alike: d = round((s * a + d * (255 - a)) / 255) per channel.
void BlendSrcAlphaSpan(uint32_t* dst, const uint32_t* src, int count);
// The same span at a given vector width (0 scalar, 1 four pixels, 2 eight, 3 sixteen) for comparing them; the
// number of widths this processor runs is BlendSrcAlphaSpanWidths().
int BlendSrcAlphaSpanWidths();
void BlendSrcAlphaSpanWidth(int level, uint32_t* dst, const uint32_t* src, int count);

} // namespace rdev
