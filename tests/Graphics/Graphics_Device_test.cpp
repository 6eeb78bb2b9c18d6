// The device's set-up around the rasteriser: display-mode choice, multisampling and vertical-sync requests, the
// screen size, resets (with and without a new size, leaving fullscreen) and the adapter check.
#include "Graphics_Fixture.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"

namespace {
AdapterInfo AdapterWith(std::vector<DisplayModeInfo> modes, const char* description = "Display") {
    AdapterInfo a{};
    std::snprintf(a.description, sizeof a.description, "%s", description);
    a.modes = std::move(modes);
    a.modeCount = (int)a.modes.size();
    return a;
}
DisplayModeInfo Mode(int w, int h, int bpp, int hz) { return DisplayModeInfo{(int16_t)w, (int16_t)h, (uint8_t)bpp, (uint8_t)hz, 0, 0}; }
} // namespace

TEST_F(GraphicsTest, DisplayModeChoice) {
    std::vector<AdapterInfo> saved = g_GR.adapters;
    struct Case {
        const char* name;
        std::vector<DisplayModeInfo> modes;
        int w, h;
        DisplayModeInfo expect;
    } cases[] = {
        // First pass: the last mode that lowered the height excess while its width also fitted with less excess.
        {"tallest fit", {Mode(1920, 1080, 32, 60), Mode(1280, 720, 32, 60), Mode(1280, 800, 32, 60)}, 1200, 700, Mode(1280, 720, 32, 60)},
        // A lower height excess whose width does not fit still becomes the candidate.
        {"narrow candidate", {Mode(1920, 1080, 32, 60), Mode(800, 720, 32, 60)}, 1200, 700, Mode(800, 720, 32, 60)},
        // Nothing tall enough: the closest area; on a tie 32 bits beats 16, then the refresh nearer 60.
        {"closest area", {Mode(640, 480, 32, 60), Mode(800, 600, 32, 60)}, 1000, 700, Mode(800, 600, 32, 60)},
        {"depth on a tie", {Mode(800, 600, 16, 60), Mode(800, 600, 32, 85)}, 1000, 700, Mode(800, 600, 32, 85)},
        {"refresh on a tie", {Mode(800, 600, 32, 85), Mode(800, 600, 32, 59), Mode(800, 600, 32, 75)}, 1000, 700,
         Mode(800, 600, 32, 59)},
    };
    for (const Case& c : cases) {
        g_GR.adapters = {AdapterWith(c.modes)};
        DisplayModeInfo m = GR_D3D_SelectMode(c.w, c.h);
        EXPECT_EQ(m.width, c.expect.width) << c.name;
        EXPECT_EQ(m.height, c.expect.height) << c.name;
        EXPECT_EQ(m.bpp, c.expect.bpp) << c.name;
        EXPECT_EQ(m.refresh, c.expect.refresh) << c.name;
    }
    g_GR.adapters.clear();
    EXPECT_EQ(GR_D3D_SelectMode(640, 480).width, 0); // no adapter: no mode, no crash

    // The adapter check: an adapter named after that maker switches to drawn clears, unless told not to.
    g_GR.adapters = {AdapterWith({}, "Intel(R) UHD Graphics")};
    g_GR.vanilla = true;
    GR_D3D_DetectManualClears();
    EXPECT_FALSE(g_GR.manualClears);
    g_GR.vanilla = false;
    GR_D3D_DetectManualClears();
    EXPECT_TRUE(g_GR.manualClears);
    EXPECT_TRUE(g_GR.fullBuffers);
    g_GR.manualClears = g_GR.fullBuffers = false;
    g_GR.adapters = saved;
}

TEST_F(GraphicsTest, MultisampleVsyncAndShaderRequests) {
    struct Case {
        int level, type, swap;
    } cases[] = {{2, 2, 1}, {4, 4, 1}, {8, 8, 1}, {16, 16, 1}, {3, 0, 3}, {0, 0, 3}, {32, 0, 3}};
    for (const Case& c : cases) {
        GR_D3D_SetMultisample(c.level);
        EXPECT_EQ(g_GR.multisampleType, c.type) << c.level;
        EXPECT_EQ(g_GR.swapEffect, c.swap) << c.level;
    }
    GR_D3D_SetVsync(false);
    EXPECT_FALSE(g_GR.vsync);
    GR_D3D_SetVsync(true);
    // The software device has no multisampled back buffers: a reset turns the request off again.
    GR_D3D_SetMultisample(4);
    EXPECT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(g_GR.multisampleType, 0);
    EXPECT_TRUE(GR_D3D_ShadersSupported());
}

TEST_F(GraphicsTest, ScreenSizeChangesResetTheViewOnlyWhenTheSizeChanges) {
    g_Transform.viewX = 5; // marks the view: an unchanged size leaves it alone
    GR_D3D_SetScreenSize(W, H);
    EXPECT_EQ(g_Transform.viewX, 5.0f);
    GR_D3D_SetScreenSize(32, 24);
    int w = 0, h = 0;
    GR_D3D_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(g_Transform.viewX, 0.0f);
    EXPECT_EQ(g_Transform.viewW, 32.0f);
    EXPECT_EQ(g_GR.viewportWidth, 32);
    // Drawing now ends at the edge of the new viewport.
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Rectangle(0, 0, 100, 100, false);
    EXPECT_EQ(Pixel(31, 23), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(32, 23), 0u);
    GR_D3D_SetScreenSize(W, H);
}

TEST_F(GraphicsTest, ResetsFreeSurfacesAndKeepDrawing) {
    int s = GR_Surface_Create(16, 16, -1);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Rectangle(0, 0, 10, 10, false);
    ASSERT_EQ(Pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(GR_D3D_ResetDisplay());
    EXPECT_FALSE(GR_Surface_Exists(s)); // their contents are lost with the device
    EXPECT_EQ(Pixel(5, 5), 0u); // cleared (colour 0, alpha 0)
    GR_Draw_Rectangle(0, 0, 3, 3, false);
    EXPECT_EQ(Pixel(2, 2), 0xFFFFFFFFu);

    // A pending size request becomes the back buffer's size, the screen size and the view.
    g_GR.pendingWidth = 40;
    g_GR.pendingHeight = 30;
    EXPECT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(g_GR.backBufferWidth, 40);
    EXPECT_EQ(g_GR.backBufferHeight, 30);
    EXPECT_EQ(g_GR.screenWidth, 40);
    EXPECT_EQ(g_GR.pendingWidth, -1);
    rdev::Surface* bb = g_GR.device->GetBackBuffer();
    EXPECT_EQ(bb->width, 40);
    rdev::Device::Release(bb);
    GR_Draw_Rectangle(0, 0, 100, 100, false);
    EXPECT_EQ(Pixel(39, 29), 0xFFFFFFFFu);

    // Leaving fullscreen with a frame open ends it without presenting, resets and opens a new one.
    g_GR.fullscreen = true;
    g_GR.savedWidth = W;
    g_GR.savedHeight = H;
    GR_D3D_LeaveFullscreen();
    EXPECT_FALSE(g_GR.fullscreen);
    EXPECT_EQ(g_GR.sceneCount, 1);
    EXPECT_EQ(g_GR.backBufferWidth, W); // the size saved on entering fullscreen comes back
    EXPECT_EQ(g_GR.savedWidth, -1);
}

TEST_F(GraphicsTest, ADeviceStartedWithoutAWindowAfterAShutDownTakesItsOwnSize) {
    // A device without a window is as large as it is asked to be, whatever size the device before it had.
    End_Frame(false);
    GR_D3D_Shutdown();
    ASSERT_TRUE(GR_D3D_Init(nullptr, 1000, 700, 0));
    EXPECT_EQ(g_GR.backBufferWidth, 1000);
    EXPECT_EQ(g_GR.backBufferHeight, 700);
    GR_D3D_Shutdown();
    ASSERT_TRUE(GR_D3D_Init(nullptr, W, H, 0));
    EXPECT_EQ(g_GR.backBufferWidth, W);
    EXPECT_EQ(g_GR.backBufferHeight, H);
    ASSERT_TRUE(Start_Frame());
}
