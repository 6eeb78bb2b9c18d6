// The graphics back end: device and display modes, frame cycle, vertex batcher, render-state cache, matrices,
// 3D mode, textures and texture pages, surfaces and render targets, immediate primitives and the draw colour.
// Everything here runs on the main thread.
#pragma once
#include "Base/Base_Common.h" // Colour_* helpers, APPLICATION_SURFACE_NONE
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;
class TBitmap;
class CBitmap32;
namespace rdev {
class Device;
struct Texture;
struct Surface;
struct DepthSurface;
struct VertexBuffer;
} // namespace rdev

// ---- Shared types -----------------------------------------------------------------------------------------

// 16 floats, row-major, used with row vectors (A x B applies A first); translation in elements 12 to 14.
struct Matrix44 {
    float m[16];
    float& at(int r, int c) { return m[r * 4 + c]; }
    float at(int r, int c) const { return m[r * 4 + c]; }
    static Matrix44 Identity() {
        Matrix44 o{};
        o.m[0] = o.m[5] = o.m[10] = o.m[15] = 1.0f;
        return o;
    }
};

#pragma pack(push, 1)
struct VertexPosColour {
    float x, y, z;
    uint32_t colour;
};
struct VertexPosColourTex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct VertexPosNormalColourTex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
// One image on a texture page; 22 bytes, used in place inside the loaded data file.
struct TexturePageEntry {
    int16_t x, y, width, height;
    int16_t xOffset, yOffset, cropWidth, cropHeight;
    int16_t frameWidth, frameHeight;
    int16_t texture;
};
#pragma pack(pop)
static_assert(sizeof(VertexPosColour) == 16);
static_assert(sizeof(VertexPosColourTex) == 24);
static_assert(sizeof(VertexPosNormalColourTex) == 36);
static_assert(sizeof(TexturePageEntry) == 22);

struct TextureObject {
    uint32_t kind = 6;
    int32_t width = 0, height = 0, levels = 1, flags = 0;
    rdev::Texture* texture = nullptr;
    rdev::Surface* colourSurface = nullptr;
    rdev::DepthSurface* depthSurface = nullptr;
    void* pixelAlloc = nullptr;
    uint8_t* pixels = nullptr;
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    bool ownsBlob = false;
    // Changes whenever the pixels may have been changed by a draw or a write (see GR_Texture_Touch).
    uint64_t contentStamp = 0;
    TextureObject* next = nullptr;

    TextureObject(int w, int h, int lv);
    TextureObject(rdev::Texture* t, int w, int h, int lv, uint32_t k);
    ~TextureObject();
};

struct TextureTableEntry {
    TextureObject* object;
    int16_t width, height;
    float texelWidth, texelHeight;
    uint8_t loaded;
};

struct ImageInfo {
    int width, height, bpp, levels, kind, resourceType, fileFormat;
};

struct EmbeddedImage {
    const char* name;
    TexturePageEntry* entry;
};

struct AdapterInfo {
    int32_t flags, groupSize, modeCount;
    char description[512], deviceName[512];
    struct Mode {
        int16_t width, height;
        uint8_t bpp, refresh;
        uint16_t modeNumber;
        int32_t adapter;
    };
    std::vector<Mode> modes;
    int32_t desktopX, desktopY, desktopWidth, desktopHeight, desktopBpp, desktopRefresh;
    uint8_t interlaced;
    int32_t ordinal;
    AdapterInfo* master;
    AdapterInfo* nextInGroup;
};
typedef AdapterInfo::Mode DisplayModeInfo;

// ---- Services the back end reports through (installed by the console and error subsystems) ------------------

// Console output (standard console). Default: standard output.
void GR_ConsoleOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
typedef void (*GR_ConsoleFn)(const char* text);
GR_ConsoleFn GR_SetConsole(GR_ConsoleFn fn);
// Runtime errors that are reported and, when not fatal, let the caller go on. Default: standard error.
typedef void (*GR_ErrorFn)(const char* text, bool fatal);
GR_ErrorFn GR_SetErrorHandler(GR_ErrorFn fn);
void GR_ReportError(const char* text, bool fatal);
// Layer-format game data (set by the data-file loader).
extern bool g_GR_LayerFormat;
// Decodes an image file (PNG, JPEG, GIF ...) into 0xAARRGGBB pixels (rows top first, allocated with
// MEM_ALLOC; the caller frees them). Installed by the image codecs; null: image files cannot be decoded.
typedef bool (*GR_ImageDecodeFn)(const uint8_t* data, size_t size, int* width, int* height, uint32_t** pixels);
void GR_SetImageDecoder(GR_ImageDecodeFn fn);

// ---- Device and display modes --------------------------------------------------------------------------------

struct GR_DeviceState {
    rdev::Device* device = nullptr;
    SDL_Window* window = nullptr;
    bool managedPool = true;
    int multisampleMask = 0, multisampleType = 0, swapEffect = 3;
    int mrtCount = 1;
    bool usePlainInterface = true, alternateSync = false, vsync = true, softwareVP = false;
    bool manualClears = false, fullBuffers = false, vanilla = false, keepAspect = false, interpolate = false;
    int backBufferWidth = 0, backBufferHeight = 0;
    int screenWidth = 0, screenHeight = 0;
    int viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    int sceneCount = 0;
    int whiteTextureId = -1;
    TextureObject* whiteTexture = nullptr;
    std::vector<AdapterInfo> adapters;
    // Window facts the window subsystem keeps (client size, fullscreen, pending and saved sizes).
    int clientWidth = 0, clientHeight = 0;
    bool fullscreen = false, windowPendingShow = false, noCentre = false;
    int pendingWidth = -1, pendingHeight = -1, savedWidth = -1, savedHeight = -1;
    // The pending size is one the game asked for (window_set_size and its kin), not yet carried out by the display
    // reset: size reports from the window system arriving meanwhile do not replace it.
    bool sizeRequested = false;
    int windowedWidth = 0, windowedHeight = 0;
    // Frames until the deferred display reset: above 1 the run loop counts down, at 1 it resets the device.
    int displayResetCountdown = 0;
    int displayOptions = 0;
    int roomSpeed = 60;
    int64_t presentTime = 0;
    int64_t lastStamp = -1, prevStamp = -1, carry = 0;
};
extern GR_DeviceState g_GR;

bool GR_D3D_Init(SDL_Window* window, int width, int height, int options);
void GR_D3D_FinishInit();
bool GR_D3D_CreateDevice(SDL_Window* window, int width, int height, int options);
void GR_D3D_EnumerateAdapters();
DisplayModeInfo GR_D3D_SelectMode(int width, int height);
void GR_D3D_DetectManualClears();
bool GR_D3D_ShadersSupported();
bool GR_D3D_Reset();
bool GR_D3D_ResetDisplay();
void GR_State_RestoreDevice();
void GR_D3D_SetScreenSize(int width, int height);
void GR_D3D_GetScreenSize(int* width, int* height);
void GR_D3D_RefitWindow();
void GR_D3D_LeaveFullscreen();
bool GR_D3D_ShowPendingWindow();
void GR_D3D_SetMultisample(int level);
void GR_D3D_SetVsync(bool on);
void GR_D3D_Shutdown();
void GR_D3D_Release();
void GR_D3D_MessageBox(const char* text);
void GR_D3D_PrintFrameRateStats();
bool GR_D3D_HasDevice();

int GR_Display_GetWidth();
int GR_Display_GetHeight();
int GR_Display_GetFrequency();
int GR_Display_GetColourDepth();
bool GR_Display_TestAll(int w, int h, int frequency, int bpp);
bool GR_Display_SetAll(int w, int h, int frequency, int bpp);
bool GR_Display_SetSize(int w, int h);
bool GR_Display_SetFrequency(int frequency);
bool GR_Display_SetColourDepth(int bpp);
int GR_Display_MouseGetX();
int GR_Display_MouseGetY();
void GR_Display_MouseSet(int x, int y);

// ---- Frame cycle and clearing --------------------------------------------------------------------------------

bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
// Run when a scene opens (after it began) and before it closes (the debug overlay's frame); null: none.
typedef void (*GR_SceneHook)();
void GR_SetSceneHooks(GR_SceneHook begin, GR_SceneHook end);
bool GR_D3D_Present();
void GR_D3D_WaitForVBlank();
void GR_D3D_Clear(uint32_t colour, uint32_t flags);
void GR_Timing_Init();
uint32_t GR_Screen_GetPixel(int x, int y);
TBitmap* GR_Screen_ReadToBitmap(int x, int y, int width, int height);

// ---- Vertex batcher and vertex-buffer pool ---------------------------------------------------------------------

struct PooledVertexBuffer {
    PooledVertexBuffer* prev = nullptr;
    PooledVertexBuffer* next = nullptr;
    uint32_t flags = 0; // 1 locked, 2 dynamic, 4 locked this frame, 8 counted in bytes
    rdev::VertexBuffer* buffer = nullptr;
    uint32_t formatKey = 0;
    int stride = 0;
    int lockStart = 0, used = 0, capacity = 0;
    uint8_t* lockedData = nullptr;
    int64_t lastUseFrame = 0;

    void Clear();
    bool Create(uint32_t formatKey, int size, uint32_t flags);
    void Lock();
    void Unlock();
    void Upload(const void* data, int bytes);
    void ReleaseBuffer();
};

enum { VB_METHOD_RING = 0, VB_METHOD_POOL = 1, VB_METHOD_SYSMEM = 2 };
void GR_Batch_SetMethod(int method);
int GR_Batch_GetMethod();
void* GR_Batch_AllocVertices(int kind, TextureObject* texture, int vertexSize, int n);
void GR_Batch_ReturnVertices(int n);
void GraphicsFlush();
int GR_Batch_GetMaxVertices();
int GR_Batch_GetMaxBytes();
bool GR_Batch_CanDrawFrozen(int kind);
bool GR_Batch_FrozenBufferValid();
void GR_Batch_DrawBuffer(int kind, int count, TextureObject* texture, PooledVertexBuffer* buffer);
void GR_Batch_EndFrame();
void GR_Batch_FreePool();
int GR_Batch_StrideOf(uint32_t format);
// Vertex-format ids (bit 24) are resolved through this hook (vertex formats); null: unknown.
typedef int (*GR_VertexFormatSizeFn)(uint32_t id);
void GR_Batch_SetVertexFormatSize(GR_VertexFormatSizeFn fn);
// The device declaration of a script-described format (its elements, ending with stream 0xFF), null when none.
struct VertexDeclElement;
typedef const VertexDeclElement* (*GR_VertexFormatDeclFn)(uint32_t id);
void GR_Batch_SetVertexFormatDeclaration(GR_VertexFormatDeclFn fn);
// Batch draws and texture changes of the frame, shown by the debug overlay (which clears them each frame).
extern int64_t DebugOverlay_DrawCallCount;
extern int64_t DebugOverlay_TextureSwapCount;
// The open batch's texture; used to tell a freed texture object from the batch's current one.
void GR_Batch_ForgetTexture(TextureObject* t);

// ---- Render-state cache and GPU state stack -------------------------------------------------------------------

class RenderStateManager {
public:
    static constexpr int kRenderStates = 36, kSamplerStates = 80, kStackDepth = 32;
    uint64_t renderChanged = 0;
    uint8_t samplerChanged[10] = {};
    uint32_t appliedRender[kRenderStates] = {}, appliedSampler[kSamplerStates] = {};
    uint32_t requestedRender[kRenderStates] = {}, requestedSampler[kSamplerStates] = {};
    uint32_t combinedChanged = 0;
    uint32_t stack[kStackDepth][kRenderStates + kSamplerStates] = {};
    int depth = 0;

    void SetDefaults();
    void SetRenderState(int index, uint32_t value);
    void SetSamplerState(int stage, int state, uint32_t value);
    uint32_t GetRenderState(int index) const;
    uint32_t GetSamplerState(int stage, int state) const;
    void Push();
    void Pop();
    void Flush();
    void ReapplyAll();
    int WriteStates(uint32_t out[35]) const;

private:
    void UpdateCombined();
    bool SamplerBit(int w) const { return (samplerChanged[w >> 3] >> (w & 7)) & 1; }
    void SetSamplerBit(int w, bool on) {
        if (on) samplerChanged[w >> 3] |= (uint8_t)(1 << (w & 7));
        else samplerChanged[w >> 3] &= (uint8_t)~(1 << (w & 7));
    }
};
extern RenderStateManager g_States;

// The room left in the open batch for more vertices of its primitive kind, texture and vertex size (none once the
// batch is drawn, or for kinds that are never joined): a reservation that fits is served inline by moving a cursor
// through the batch's memory; the batch's own count is brought up to date from the cursor before the batcher reads
// it. Anything else goes to GR_Batch_AllocVertices.
struct BatchRoom {
    int kind = -1;
    TextureObject* texture = nullptr;
    int size = 0;
    int stride = 0;          // bytes a vertex takes
    uint8_t* next = nullptr; // where the next vertex goes
    uint8_t* end = nullptr;  // the end of the memory the batch may fill
};
extern BatchRoom g_BatchRoom;
inline void* GR_Batch_Reserve(int kind, TextureObject* texture, int vertexSize, int n) {
    BatchRoom& r = g_BatchRoom;
    if (r.kind == kind && r.texture == texture && r.size == vertexSize && g_States.combinedChanged == 0) {
        const ptrdiff_t bytes = (ptrdiff_t)n * r.stride;
        if (r.end - r.next >= bytes) {
            uint8_t* const at = r.next;
            r.next = at + bytes;
            return at;
        }
    }
    return GR_Batch_AllocVertices(kind, texture, vertexSize, n);
}
uint32_t RenderState_FloatBits(float f);

void GR_D3D_ApplyRenderState(int index, uint32_t value);
void GR_D3D_ApplySamplerState(int stage, int state, uint32_t value);
void GR_D3D_EnableNormalizeNormals();
void GR_State_SetBlendModeExt(int src, int dest);
void GR_State_SetBlendMode(int mode);
void GR_State_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void GR_State_SetAlphaTest(bool on);
bool GR_State_GetAlphaTest();
void GR_State_SetAlphaTestRef(int value);
int GR_State_GetAlphaTestRef();
void GR_3D_SetCulling(bool on);
void GR_3D_SetHidden(bool on);
void GR_3D_SetLighting(bool on);
void GR_3D_SetShading(bool smooth);
void GR_3D_SetZWriteEnable(bool on);
void GR_3D_SetPerspective(bool on);
void GR_Texture_SetInterpolation(bool on);
void GR_Texture_SetInterpolationExt(int stage, bool on);
bool GR_Texture_GetInterpolation();
void GR_Texture_SetRepeat(bool on);
void GR_Texture_SetRepeatExt(int stage, bool on);
bool GR_Texture_GetRepeat();
void GR_Texture_SetBlending(bool on);
struct GR_LegacyState {
    uint8_t interpolation[8];
    uint8_t repeat[8];
    bool hidden = true, perspective = true;
    bool fogEnable = false;
    uint32_t fogColour = 0;
    float fogStart = 0.0f, fogEnd = 1.0f;
};
extern GR_LegacyState g_Legacy;

// ---- Matrices, transforms, viewport and 2D view ---------------------------------------------------------------

enum { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3, MATRIX_WORLD_VIEW_PROJECTION = 4 };
struct GR_TransformState {
    Matrix44 matrices[5];
    bool halfTexel = true;
    Matrix44 stack[51];
    int top = -1;
    float viewX = 0, viewY = 0, viewW = 0, viewH = 0, viewAngle = 0;
    int rectLeft = 0, rectTop = 0, rectRight = 0, rectBottom = 0;
    int boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;
    bool boundsStale = true;
    float depthNear = 1.0f, depthFar = 32000.0f;
    bool ortho = true;
    bool spriteOrtho = true;
};
extern GR_TransformState g_Transform;
// Uploads the five matrices to the current shader (installed by the shader module); null: no shader.
typedef void (*GR_ShaderMatrixFn)(const Matrix44* five);
void GR_SetShaderMatrixUpload(GR_ShaderMatrixFn fn);

void GR_Matrix_Get(int kind, Matrix44* out);
void GR_Matrix_Set(int kind, const Matrix44& m);
void GR_Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
bool GR_Matrix_Invert(Matrix44* m);
void GR_Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float target[3], const float up[3]);
void GR_Matrix_BuildRotationX(Matrix44* out, float degrees);
void GR_Matrix_BuildRotationY(Matrix44* out, float degrees);
void GR_Matrix_BuildRotationZ(Matrix44* out, float degrees);
void GR_Matrix_BuildRotationAxis(Matrix44* out, const float axis[3], float degrees);
void GR_Matrix_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float zn, float zf);
void GR_Matrix_BuildPerspective(Matrix44* out, float width, float height, float zn, float zf);
void GR_Matrix_BuildOrtho(Matrix44* out, float width, float height, float zn, float zf);
void GR_Transform_SetIdentity();
void GR_Transform_SetTranslation(float x, float y, float z);
void GR_Transform_SetScaling(float x, float y, float z);
void GR_Transform_SetRotationX(float degrees);
void GR_Transform_SetRotationY(float degrees);
void GR_Transform_SetRotationZ(float degrees);
void GR_Transform_SetRotationAxis(float x, float y, float z, float degrees);
void GR_Transform_AddTranslation(float x, float y, float z);
void GR_Transform_AddScaling(float x, float y, float z);
void GR_Transform_AddRotationX(float degrees);
void GR_Transform_AddRotationY(float degrees);
void GR_Transform_AddRotationZ(float degrees);
void GR_Transform_AddRotationAxis(float x, float y, float z, float degrees);
void GR_Transform_StackClear();
bool GR_Transform_StackEmpty();
bool GR_Transform_StackPush();
bool GR_Transform_StackPop();
bool GR_Transform_StackTop();
bool GR_Transform_StackDiscard();
void GR_Transform_Vertex(float* x, float* y, float* z);
void GR_3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz);
void GR_3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                            float angle, float aspect, float zn, float zf);
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
void GR_D3D_SetViewport(int x, int y, int w, int h);
void GR_D3D_ApplyViewport(int x, int y, int w, int h);
void GR_Transform_SetView2D(float x, float y, float w, float h, float angle);
void GR_Transform_SetViewRect(float x, float y, float w, float h, float angle);
void GR_Transform_Invalidate();
void GR_Transform_UpdateViewBounds();

// ---- 3D mode, primitive builder and 3D shapes ------------------------------------------------------------------

bool GR_3D_GetMode();
bool GR_3D_SetMode(bool on);
void GR_Draw_SetDepth(float depth);
// The depth given to what is drawn; read inline, since every primitive reads it (a million points a frame).
extern float g_GR_DrawDepth;
inline float GR_Draw_GetDepth() { return g_GR_DrawDepth; }
int GR_3D_FogCaps();
void GR_3D_SetFog(bool on, int colour, int start, int end);
void GR_State_UpdateFogRange();
// Sends the remembered fog settings again (after a device reset).
void GR_3D_ReapplyFog();
// A texture argument: a texture id, -1 for none, or a texture-page entry handle.
void GR_3D_PrimitiveBegin(int kind, int64_t texture);
void GR_3D_AddVertex(float x, float y, float z);
void GR_3D_AddVertexColour(float x, float y, float z, int colour, float alpha);
void GR_3D_AddVertexTexture(float x, float y, float z, float u, float v);
void GR_3D_AddVertexTextureColour(float x, float y, float z, float u, float v, int colour, float alpha);
void GR_3D_AddVertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_AddVertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int colour, float alpha);
void GR_3D_AddVertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_AddVertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        int colour, float alpha);
void GR_3D_PrimitiveSplit();
void GR_3D_PrimitiveEnd();
int GR_3D_PrimitiveCount();
void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr,
                        bool closed, int steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr,
                    bool closed, int steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr,
                         int steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hr, float vr);
// Receives the vertices of a finished primitive while a model is being recorded; returns true when it took them.
typedef bool (*GR_ModelRecorderFn)(int kind, int textureId, const VertexPosNormalColourTex* v, int count);
void GR_3D_SetModelRecorder(GR_ModelRecorderFn fn);

// ---- Lights ------------------------------------------------------------------------------------------------------

// The light block shaders receive (8 vectors of 4 floats per array) and the source of the device's lights.
struct GR_LightState {
    uint32_t ambient = 0xFFFFFFFF; // 0xAABBGGRR
    uint8_t lighting = 0;
    int32_t kind[8] = {};          // 0 directional, 1 point
    float enabled[8] = {};         // 1.0 or 0.0
    float colour[8][4] = {};       // red, green, blue, alpha in 0..1
    float direction[8][4] = {};    // towards a directional light, w = 1
    float positionRange[8][4] = {}; // a point light's x, y, z, range
    void Reset();
};
extern GR_LightState g_LightState;
// The index is taken modulo 8; the builtins refuse other indices first.
void GR_Light_DefineAmbient(uint32_t colour);
void GR_Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int index, bool on);
void GR_Light_SetLightingFlag(bool on);
void GR_Light_OnViewChanged();
// Gives a new device the lights, the ambient colour and the material again.
void GR_Light_ReapplyDevice();

// ---- Texture objects and the texture table ---------------------------------------------------------------------

extern bool CreateTexturesOnDemand;
extern bool g_CompressTextures;
extern int g_TextureGlobalScale;
extern int64_t GR_TextureSwapCount;

int GR_Texture_AllocSlot();
int GR_Texture_CreateRenderTarget(int width, int height, bool target, bool special, int formatType);
int GR_Texture_AddObject(TextureObject* object, int width, int height);
int GR_Texture_CreateFromData(int width, int height, const uint8_t* data, size_t size);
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
TextureObject* GR_Texture_CreateFromImage(const uint8_t* blob, size_t size, ImageInfo* info, int kind, int flag);
// The size of a PNG image from its header, divided by the global texture scale; false when it cannot be read.
bool GR_Texture_ProbePNG(const uint8_t* blob, size_t size, int32_t* width, int32_t* height);
void GR_BuiltinImages_Init(const uint8_t* table, size_t size);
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

// ---- Texture-page entries and textured drawing ---------------------------------------------------------------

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
EmbeddedImage* GR_EmbeddedImages_Find(const char* name, bool partial);
int GR_EmbeddedImages_Count();
// Tells the tiled entry draw that a camera which is not two-dimensional is active (layer-format data).
typedef bool (*GR_CameraIs3DFn)();
void GR_SetCameraIs3D(GR_CameraIs3DFn fn);

// Data-file chunks. Offsets inside both chunks count from the start of the data file; every offset and
// count is checked against the file. A damaged chunk is refused with a message in *error.
struct TexturePages {
    std::vector<int> pageToTexture;
    std::vector<TexturePageEntry*> entries;
};
bool LoadGame_TPAG(std::span<uint8_t> file, size_t chunkOffset, size_t chunkSize, TexturePages* out, std::string* error);
bool LoadGame_TXTR(std::span<uint8_t> file, size_t chunkOffset, size_t chunkSize, TexturePages* pages, std::string* error);

// ---- Surfaces and the render-target stack ------------------------------------------------------------------------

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
// True while the texture is a render target of the current level.
bool GR_RenderTarget_IsBound(const TextureObject* object);
bool GR_Texture_CopyRect(TextureObject* dst, int dx, int dy, TextureObject* src, int sx, int sy, int width, int height);

// ---- Immediate draw primitives and the draw colour --------------------------------------------------------------

struct HSVRecord {
    uint8_t h, s, v;
};
struct RGBRecord {
    uint8_t b0, b1, b2;
};
void GR_Draw_Init();
void GR_Draw_SetColour(int colour);
void GR_Draw_SetAlpha(float alpha);
uint32_t GR_Draw_GetColour();
float GR_Draw_GetAlpha();
uint32_t GR_Draw_GetColourARGB();
uint32_t GR_Draw_GetAlphaByte();
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(int colour, float alpha);
void GR_Draw_SetCirclePrecision(int n);
int GR_Draw_GetCirclePrecision();
void GR_Draw_ResetPrimitiveOffset();
uint32_t GR_Colour_WithAlpha(int colour, float alpha);
int GR_Colour_MakeRGB(int r, int g, int b);
int GR_Colour_Merge(int c1, int c2, float amount);
HSVRecord GR_Colour_ToHSV(int colour);
int GR_Colour_FromHSV(HSVRecord hsv);
HSVRecord GR_Colour_PackHSV(int h, int s, int v);
RGBRecord GR_Colour_PackRGB(int first, int second, int third);
int GR_Colour_RecordToInt(RGBRecord r);
HSVRecord GR_Colour_RGBToHSV(RGBRecord rgb);
RGBRecord GR_Colour_HSVToRGB(HSVRecord hsv);

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, int colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int c1, int c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, int c1, int c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int c1, int c2, int c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, int c1, int c2, int c3, int c4, bool outline);
void GR_Draw_EllipseBase(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, int c1, int c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int c1, int c2, bool outline);
void GR_Draw_RoundRectBase(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
                           bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, int c1, int c2, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int back, int minC, int midC, int maxC,
                       int direction, bool showBack, bool showBorder);
void GR_Draw_PrimitiveBegin(int kind, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, int colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int colour, float alpha);
void GR_Draw_PrimitiveEnd();
