// The frame cycle: opening and closing the scene, pacing, presenting, clearing, and reading the screen back.
#include "Base/Base_Profile.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Platform/MemoryManager.h"
#include "Support/TBitmap.h"
#include "os/Render_Device.h"
#include "os/OS_Window.h"
#include "Support/Support_Various.h"
#include <algorithm>
#include <cstring>

// Runs one frame from opening the scene to presenting it, and also clears targets and copies
// screen pixels into memory or bitmaps. Start_Frame opens the scene. End_Frame closes it, waits
// out the frame's time budget and then presents if asked. The scene count in g_GR is 0 or 1 and
// guards the cycle: opening twice or closing twice does nothing, and clears take effect only while
// a scene is open. Drawing is batched, so the batch is flushed before a target is cleared or
// swapped.
int64_t DebugOverlay_FrameCount = 0;
static GR_SceneHook s_sceneBegin = nullptr, s_sceneEnd = nullptr;

// Replaces both hooks at once; null leaves that end of the scene without one. Both run while the
// scene count is 1, so a hook may itself clear.
void GR_SetSceneHooks(GR_SceneHook begin, GR_SceneHook end) {
    s_sceneBegin = begin;
    s_sceneEnd = end;
}

bool Start_Frame() {
    if (!g_GR.device) return false;
    ProfilerSectionScope profile(eSection_StartFrame);
    GR_D3D_BeginScene();
    return true;
}

// The skip counter is compared across the present to learn whether the picture was new. The device
// is tested again afterwards because presenting first deals with a pending window. A frame that is
// not presented resets the unchanged run to 0. The stored present time includes the pacing wait.
bool End_Frame(bool present) {
    if (!g_GR.device) return false;
    ProfilerSectionScope profile(eSection_EndFrame);
    GR_D3D_EndScene();
    int64_t t0 = Timer_GetMicroseconds();
    GR_D3D_WaitForVBlank();
    bool unchanged = false;
    if (present) {
        uint64_t skipped = g_GR.device->presentsSkipped;
        GR_D3D_Present();
        unchanged = g_GR.device && g_GR.device->presentsSkipped != skipped;
        ++DebugOverlay_FrameCount;
    }
    g_GR.framesShownUnchanged = unchanged ? g_GR.framesShownUnchanged + 1 : 0;
    g_GR.presentTime = Timer_GetMicroseconds() - t0;
    return true;
}

int32_t GR_FramesShownUnchanged() { return g_GR.framesShownUnchanged; }

void GR_D3D_BeginScene() {
    if (!g_GR.device || g_GR.sceneCount != 0) return;
    // The software device is never lost, so there is nothing to reset here.
    GR_RenderTarget_PopAll();
    if (g_GR.window) {
        int w = 0, h = 0;
        pwin::GetClientSize(g_GR.window, &w, &h);
        g_GR.clientWidth = w;
        g_GR.clientHeight = h;
    }
    g_GR.sceneCount = 1;
    if (s_sceneBegin) s_sceneBegin();
}

// The end hook runs before the first flush, so whatever it queues still belongs to this scene.
void GR_D3D_EndScene() {
    if (!g_GR.device || g_GR.sceneCount != 1) return;
    if (s_sceneEnd) s_sceneEnd();
    GraphicsFlush();
    g_GR.sceneCount = 0;
    GraphicsFlush();
    // Targets a script left set are ended with everything they saved, not merely dropped: the next frame draws on
    // the screen through the view it had before them, and screen reads read the screen.
    GR_Surface_EndFrame();
    GraphicsFlush();
    GR_Batch_EndFrame();
}

bool GR_D3D_Present() {
    GR_D3D_ShowPendingWindow();
    if (!g_GR.device) return false;
    GR_Shader_NoteStoppedLoops();
    return g_GR.device->Present();
}

// Paces frames only when both alternateSync and vsync are on, and not when the display reset is
// due. Times are in microseconds.
void GR_D3D_WaitForVBlank() {
    if (!g_GR.alternateSync || !g_GR.vsync || g_GR.displayResetCountdown == 1) return;
    g_GR.prevStamp = g_GR.lastStamp;
    double period = 16666.667;
    if (!g_GR.adapters.empty() && g_GR.adapters[0].desktopRefresh > 0) {
        period = 1000000.0 / g_GR.adapters[0].desktopRefresh;
        if (g_GR.adapters[0].interlaced) period *= 0.5;
    }
    int64_t now = Timer_GetMicroseconds();
    // On the first call there is no earlier stamp, so elapsed is 0, and prevStamp stays -1, which
    // skips the carry update below.
    if (g_GR.lastStamp == -1) g_GR.lastStamp = now;
    int64_t elapsed = now - g_GR.lastStamp;
    int64_t budget = (int64_t)(1000000.0 / std::max(1, g_GR.roomSpeed));
    if (elapsed - g_GR.carry < budget) {
        // The wait stops nine tenths of a refresh period short of the budget. At room speed 30 on
        // a 60 Hz display, with 5000 elapsed and no carry, it is about 33333 - 15000 - 5000 =
        // 13333.
        int64_t wait = (int64_t)(budget - 0.9 * period - elapsed + g_GR.carry);
        wait = std::clamp<int64_t>(wait, 0, 1000000);
        Timer_WaitMicroseconds(wait);
    }
    g_GR.lastStamp = Timer_GetMicroseconds();
    if (g_GR.prevStamp != -1) {
        // Carry holds the time still owed: a frame of 35000 against a budget of 33333 adds -1667,
        // which shortens the next wait by as much. Clamping to one refresh period keeps a single
        // long stall from distorting many later frames.
        g_GR.carry += budget - (g_GR.lastStamp - g_GR.prevStamp);
        int64_t p = (int64_t)period;
        g_GR.carry = std::clamp(g_GR.carry, -p, p);
    }
}

void GR_Timing_Init() { g_GR.sceneCount = 0; }

void GR_D3D_Clear(uint32_t colour, uint32_t flags) {
    if (!g_GR.device || (flags & 7) == 0 || g_GR.sceneCount != 1) return;
    GraphicsFlush();
    // Swaps the lowest and third bytes and keeps the other two: 0x11223344 becomes 0x11443322.
    uint32_t argb = (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
    if (!g_GR.manualClears) {
        g_GR.device->Clear(flags & 7, argb, 1.0f, 0);
        return;
    }
    // Manual clears: a full-screen quad for every bound colour target.
    rdev::Surface* targets[4] = {};
    int n = 0;
    // Empty slots are skipped, so targets is packed. The array holds four, which mrtCount must not
    // exceed. The surfaces obtained here are released after the quads are drawn.
    for (int slot = 0; slot < g_GR.mrtCount; slot++) {
        rdev::Surface* s = g_GR.device->GetRenderTarget(slot);
        if (s) targets[n++] = s;
    }
    rdev::DepthSurface* ds = g_GR.device->GetDepthStencil();
    Matrix44 view, proj, world;
    GR_Matrix_Get(MATRIX_VIEW, &view);
    GR_Matrix_Get(MATRIX_PROJECTION, &proj);
    GR_Matrix_Get(MATRIX_WORLD, &world);
    // The quads are drawn without a shader; the current one comes back afterwards.
    Shader* shader = GR_Shader_Current();
    if (shader) {
        GR_Shader_SetPending(nullptr);
        GR_Shader_Apply();
    }
    g_States.Push();
    g_States.SetRenderState(1, 1);
    g_States.SetRenderState(9, 8);
    g_States.SetRenderState(12, 0);
    g_States.SetRenderState(5, 0);
    g_States.SetRenderState(21, 0);
    g_States.SetRenderState(8, 0);
    g_States.SetRenderState(24, (flags & 1) ? 15 : 0);
    g_States.SetRenderState(4, (flags & 2) ? 1 : 0);
    g_Transform.halfTexel = false;
    GR_Matrix_Set(MATRIX_WORLD, Matrix44::Identity());
    GR_Matrix_Set(MATRIX_VIEW, Matrix44::Identity());
    GR_Matrix_Set(MATRIX_PROJECTION, Matrix44::Identity());
    if (n > 1) {
        GR_RenderTarget_Push();
        // Leaves only slot 0 bound, so that each quad reaches one target and no surface sits in
        // two slots at once.
        for (int s = 1; s < n; s++) g_GR.device->SetRenderTarget(s, nullptr);
    }
    for (int j = 0; j < n; j++) {
        if (n > 1) {
            g_GR.device->SetRenderTarget(0, targets[j]);
            // Depth is attached for the first quad only, so it is written once however many
            // targets there are.
            g_GR.device->SetDepthStencil(j == 0 ? ds : nullptr);
        }
        VertexPosColour* v = (VertexPosColour*)GR_Batch_AllocVertices(5, nullptr, 16, 4);
        // With all three matrices at identity, corners at -1 and 1 span the whole viewport.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int k = 0; k < 4; k++) v[k] = {corners[k][0], corners[k][1], 1.0f, argb};
        // The quad must be drawn before the next pass replaces the target in slot 0.
        GraphicsFlush();
    }
    if (n > 1) GR_RenderTarget_Pop();
    for (int j = 0; j < n; j++) rdev::Device::Release(targets[j]);
    rdev::Device::Release(ds);
    g_States.Pop();
    if (shader) {
        GR_Shader_SetPending(shader);
        GR_Shader_Apply();
    }
    GR_Matrix_Set(MATRIX_WORLD, world);
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_Matrix_Set(MATRIX_PROJECTION, proj);
    g_Transform.halfTexel = true;
}

// Returns 0 when nothing could be read. The buffer from the read belongs to the caller, hence the
// free here.
uint32_t GR_Screen_GetPixel(int x, int y) {
    int w = 1, h = 1;
    uint32_t* p = GR_Screen_ReadRect(g_GR.screenWidth, g_GR.screenHeight, x, y, &w, &h);
    if (!p) return 0;
    uint32_t c = p[0];
    MEM_FREE(p);
    return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// The caller owns the returned bitmap. Null pixels give one of the requested size with nothing
// copied in.
TBitmap* GR_Bitmap_FromPixels(const uint32_t* pixels, int width, int height) {
    TBitmap* b = new TBitmap;
    b->SetWidth(width);
    b->SetHeight(height);
    b->SetType(BITMAP_TYPE_32BIT);
    if (!pixels) return b;
    for (int y = 0; y < height; y++) {
        uint8_t* row = nullptr;
        int32_t stride = 0;
        b->Lock(y, &row, &stride);
        if (row) std::memcpy(row, pixels + (size_t)y * width, (size_t)width * 4);
        b->Unlock(nullptr);
    }
    return b;
}

// Returns null when nothing of the rectangle lies inside the view; otherwise the caller owns the
// bitmap. An x of -10 with width 50 becomes x 0 with width 40.
TBitmap* GR_Screen_ReadToBitmap(int xIn, int yIn, int widthIn, int heightIn) {
    int tw = g_Transform.rectRight - g_Transform.rectLeft, th = g_Transform.rectBottom - g_Transform.rectTop;
    // Clipped in 64 bits: the rectangle may lie anywhere in the integer range.
    int64_t x = xIn, y = yIn, width = widthIn, height = heightIn;
    // A rectangle reaching left of or above the view loses the part outside it.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (x + width > tw) width = tw - x;
    if (y + height > th) height = th - y;
    if (width < 1 || height < 1) return nullptr;
    int w = (int)width, h = (int)height;
    uint32_t* px = GR_Screen_ReadRect(tw, th, (int)x, (int)y, &w, &h);
    TBitmap* b;
    // The read may lower w and h, so they are compared with the clipped size before the buffer is
    // taken as full rows.
    if (px && w == width && h == height) {
        b = GR_Bitmap_FromPixels(px, width, height);
    } else {
        // Fewer pixels came back than asked for: the rest stays zero.
        b = GR_Bitmap_FromPixels(nullptr, width, height);
        for (int r = 0; px && r < h; r++) {
            uint8_t* row = nullptr;
            int32_t stride = 0;
            b->Lock(r, &row, &stride);
            if (row) std::memcpy(row, px + (size_t)r * w, (size_t)w * 4);
        }
    }
    if (px) MEM_FREE(px);
    return b;
}
