// The runner's entry points into the graphics back end (kept apart: its header and the run state's cannot meet).
#include "Run/Run_Subsystems.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Background/Background_Main.h"
#include "Base/Base_Console.h"
#include "Debug/Debug_Overlay.h"
#include "Font/Font_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Support/LoadSave.h"
#include "Room/Room_GUI.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Various.h"
#include "Option/Option_Main.h"
#include "Base/Base_DataFile.h"
#include <cstdint>

SDL_Window* Subsystem_MainWindow();

// The main window was made hidden: the device shows it with its first presented frame.
void Subsystem_WindowPendingShow() { g_GR.windowPendingShow = true; }

namespace Subsystem {

void GR_Draw_Init() { ::GR_Draw_Init(); }
bool Graphics_Start(int width, int height, const GraphicsSwitches& switches) {
    int w = width, h = height;
    if (w <= 0) w = 1024;
    if (h <= 0) h = 768;
    // The display mode the game's options ask for; a code outside its table keeps what the display has.
    if (g_Options.changeDisplayMode) {
        static const int kDepths[] = {0, 16, 32};
        static const int kSizes[][2] = {{0, 0}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
        static const int kRates[] = {0, 60, 70, 85, 100, 120};
        auto pick = [](int code, int count) { return code >= 1 && code < count ? code : 0; };
        int depth = kDepths[pick(g_Options.colourDepth, 3)];
        const int* size = kSizes[pick(g_Options.resolution, 7)];
        int rate = kRates[pick(g_Options.frequency, 6)];
        g_GR.window = Subsystem_MainWindow(); // the mode is the new window's
        GR_Display_SetAll(size[0], size[1], rate, depth);
    }
    // The command line's device switches, then the header's flags: full screen, vertical sync, software vertex
    // processing, interpolation and kept aspect ratio.
    g_GR.softwareVP = switches.software;
    g_GR.vanilla = switches.vanilla;
    g_CompressTextures = switches.compressTextures;
    g_GR.manualClears = g_GR.fullBuffers = switches.intel;
    g_DebugConsole.Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(Subsystem_MainWindow(), w, h, (int)g_Load.infoFlags)) return false;
    // What is loaded already gets its textures on the new device (nothing at the program's start, which starts the
    // device before it reads the game).
    g_DebugConsole.Output("Background_InitTextures()\n");
    Background_InitTextures();
    g_DebugConsole.Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    g_DebugConsole.Output("Font_InitTextures()\n");
    Font_InitTextures();
    GR_D3D_FinishInit();
    // The debug overlay opens and draws its frame inside every scene.
    DebugOverlay_Init();
    GR_SetSceneHooks(DebugOverlay_SceneBegin, DebugOverlay_FrameEnd);
    // Dialogs and message boxes leave fullscreen first.
    GR_Window_SetLeaveFullscreenHook(::GR_D3D_LeaveFullscreen);
    return true;
}
bool GR_Texture_GetInterpolation() { return ::GR_Texture_GetInterpolation(); }
void GR_Texture_SetInterpolation(bool on) { ::GR_Texture_SetInterpolation(on); }
void GR_Draw_Clear(uint32_t colour) { ::GR_Draw_Clear(colour); }
void GR_Draw_SetColour(uint32_t colour) { ::GR_Draw_SetColour((int)(colour & 0xFFFFFF)); }
int32_t GR_DisplayResetCountdown() { return g_GR.displayResetCountdown; }
void GR_SetDisplayResetCountdown(int32_t frames) { g_GR.displayResetCountdown = frames; }
void GR_D3D_ResetDisplay() { ::GR_D3D_ResetDisplay(); }
void GR_D3D_RefitWindow() { ::GR_D3D_RefitWindow(); }
void Start_Frame() { ::Start_Frame(); }
void End_Frame(bool present) { ::End_Frame(present); }
int32_t GR_FramesShownUnchanged() { return ::GR_FramesShownUnchanged(); }
void RenderState_ReapplyAll() { g_States.ReapplyAll(); }
void RenderState_SetDefaults() { g_States.SetDefaults(); }
void GR_D3D_LeaveFullscreen() { ::GR_D3D_LeaveFullscreen(); }
void GR_Texture_FreeAll() { ::GR_Texture_FreeAll(); }
void GR_D3D_Shutdown() {
    GR_SetSceneHooks(nullptr, nullptr);
    ::GR_D3D_Shutdown();
}

// ---- the splash -----------------------------------------------------------------------------------------

namespace {
bool g_splashBuiltin = false;
uint8_t* g_splashBytes = nullptr;
size_t g_splashSize = 0;
TextureObject* g_splashTexture = nullptr;
float g_splashWidth = 0, g_splashHeight = 0;
} // namespace

// The built-in splash of the header, else "splash.png" in the game's folder.
void Splash_UseBuiltin(bool on) { g_splashBuiltin = on; }

bool Splash_Exists() { return g_splashBuiltin || LoadSave_BundleFileExists("splash.png"); }

void Splash_DrawFrame(int frame) {
    if (frame < 0) {
        // The texture goes in both cases; a built-in image's bytes stay with the program's image block.
        if (g_splashTexture) GR_Texture_Free(g_splashTexture);
        g_splashTexture = nullptr;
        MemoryManager::Free(g_splashBytes);
        g_splashBytes = nullptr;
        g_splashSize = 0;
        return;
    }
    if (!g_splashTexture) {
        if (g_splashBuiltin) {
            g_splashTexture = GR_Texture_CreateBuiltin(17);
            if (g_splashTexture) {
                g_splashWidth = (float)g_splashTexture->width;
                g_splashHeight = (float)g_splashTexture->height;
            }
        } else {
            g_splashBytes = LoadSave_ReadBundleFile("splash.png", &g_splashSize);
            ImageInfo info{};
            if (g_splashBytes) g_splashTexture = GR_Texture_CreateFromImage(g_splashBytes, g_splashSize, &info, 6, 0);
            g_splashWidth = (float)info.width;
            g_splashHeight = (float)info.height;
        }
        if (!g_splashTexture) return;
    }
    float ww = (float)g_GR.clientWidth, wh = (float)g_GR.clientHeight;
    float iw = g_splashWidth, ih = g_splashHeight;
    if (ww <= 0 || wh <= 0 || iw <= 0 || ih <= 0) return;
    // Fit the image to the window keeping its aspect ratio, centred.
    float m = ww / wh, o = iw / ih;
    float x0 = 0, y0 = 0, x1 = ww, y1 = wh;
    if (m > o) {
        float b = (1 - o / m) / 2;
        x0 = b * ww;
        x1 = (1 - b) * ww;
    } else if (m < o) {
        float b = (1 - m / o) / 2;
        y0 = b * wh;
        y1 = (1 - b) * wh;
    }
    GR_Transform_SetView2D(0, 0, ww, wh, 0);
    VertexPosColourTex* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, g_splashTexture, 24, 6);
    if (v) {
        const uint32_t white = 0xFFFFFFFFu;
        v[0] = {x0, y0, 1, white, 0, 0};
        v[1] = {x1, y0, 1, white, 1, 0};
        v[2] = {x1, y1, 1, white, 1, 1};
        v[3] = v[2];
        v[4] = {x0, y1, 1, white, 0, 1};
        v[5] = v[0];
    }
    if (frame > 0) Thread_Sleep(500);
}

// The end-of-frame input work: the shown virtual buttons drawn as opaque white rectangles, GUI coordinates mapped
// onto the application surface's rectangle of the back buffer, after the step and before the frame is presented.
void IO_EndFrame() {
    const VirtualButton* table = IO_VirtualButtons();
    if (!table || !g_GR.device || !IO_VirtualButtons_MayBeShown()) return;
    bool shown = false;
    for (int i = 0; i < IO_VIRTUAL_BUTTONS && !shown; ++i) shown = (table[i].flags & 2) != 0;
    if (!shown) return;
    float gw = (float)GUI_GetWidth(), gh = (float)GUI_GetHeight();
    if (gw <= 0 || gh <= 0) return;
    int x1, y1, x2, y2;
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    float sw = (float)g_GR.backBufferWidth - 2.0f * (float)x1, sh = (float)g_GR.backBufferHeight - 2.0f * (float)y1;
    DebugOverlay_BeginDraw();
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i) {
        const VirtualButton& b = table[i];
        if (!(b.flags & 2)) continue;
        float X1 = (float)b.x / gw * sw + (float)x1, X2 = (float)b.x2 / gw * sw + (float)x1;
        float Y1 = (float)b.y / gh * sh + (float)y1, Y2 = (float)b.y2 / gh * sh + (float)y1;
        auto* v = (VertexPosColourTex*)GR_Batch_AllocVertices(4, nullptr, 24, 6);
        if (!v) break;
        const float corners[6][2] = {{X1, Y1}, {X2, Y1}, {X2, Y2}, {X2, Y2}, {X1, Y2}, {X1, Y1}};
        for (int k = 0; k < 6; ++k) v[k] = {corners[k][0], corners[k][1], 0.5f, 0xFFFFFFFFu, 0, 0};
    }
    DebugOverlay_EndDraw();
}

} // namespace Subsystem
