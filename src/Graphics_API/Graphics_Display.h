// The graphics device and display modes: creation, reset, screen and window size, adapters.
#pragma once
#include "Graphics_API/Graphics_Types.h"
#include <cstdint>
#include <vector>

struct SDL_Window;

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
    // Frames in a row whose present found the window already showing the picture (0 after one that showed
    // something new, or that was not presented).
    int32_t framesShownUnchanged = 0;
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
