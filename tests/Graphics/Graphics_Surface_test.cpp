// Surfaces, the surface target stack and the render-target stack, read-back, write and copy.
#include "Graphics_Fixture.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Support/TBitmap.h"
#include <climits>

namespace {
std::vector<std::string> g_errors;
void CaptureError(const char* text, bool) { g_errors.push_back(text); }
struct ErrorScope {
    ErrorScope() {
        g_errors.clear();
        GR_SetErrorHandler(CaptureError);
    }
    ~ErrorScope() { GR_SetErrorHandler(nullptr); }
};
} // namespace

TEST_F(GraphicsTest, DrawingIntoASurfaceAndDrawingTheSurface) {
    int s = GR_Surface_Create(8, 6, -1);
    ASSERT_TRUE(GR_Surface_Exists(s));
    EXPECT_EQ(GR_Surface_GetWidth(s), 8);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    EXPECT_EQ(g_GR.viewportWidth, 8);
    GR_Draw_ClearAlpha(0x0000FF, 1.0f);
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Point(1, 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_GR.viewportWidth, W);
    g_States.SetRenderState(12, 0);
    GR_Surface_Draw(s, 20, 10);
    EXPECT_EQ(Pixel(20, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(21, 11), 0xFF00FF00u);
    EXPECT_EQ(Pixel(27, 15), 0xFFFF0000u);
    EXPECT_EQ(Pixel(28, 15), 0u);
    GR_Surface_DrawStretched(s, 0, 30, 16, 12, 0xFFFFFF, 1);
    EXPECT_EQ(Pixel(2, 32), 0xFF00FF00u); // the green pixel doubled
    EXPECT_EQ(Pixel(3, 33), 0xFF00FF00u);
    EXPECT_EQ(Pixel(4, 34), 0xFFFF0000u);

    uint32_t* px = GR_Surface_ReadPixels(s, 0, 0, 2, 2);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[3], 0xFF00FF00u);
    MEM_FREE(px);
    GR_Surface_Free(s, false);
    EXPECT_FALSE(GR_Surface_Exists(s));
    EXPECT_EQ(GR_Surface_GetWidth(s), -1);
    int s2 = GR_Surface_Create(4, 4, -1);
    EXPECT_NE(s2, s); // ids are not reused
}

TEST_F(GraphicsTest, SurfaceTargetsNestEightDeep) {
    ErrorScope errors;
    int ids[9];
    for (int i = 0; i < 9; i++) ids[i] = GR_Surface_Create(10 + i, 10 + i, -1);
    GR_Transform_SetView2D(0, 0, W, H, 0);
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(GR_Surface_SetTarget(0, ids[i])) << i;
        GR_Draw_ClearAlpha(0x000001 * (i + 1), 1.0f);
    }
    EXPECT_FALSE(GR_Surface_SetTarget(0, ids[8]));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(GR_RenderTarget_Depth(), 8);
    EXPECT_EQ(GR_Surface_FrameDepth(), 8 * 14);
    for (int i = 7; i >= 0; i--) {
        EXPECT_EQ(g_BoundSurfaces[0], ids[i]);
        EXPECT_EQ(g_GR.viewportWidth, 10 + i);
        ASSERT_TRUE(GR_Surface_ResetTarget()) << i;
        // Drawing goes on in the target the reset brought back (level i - 1, the back buffer after the last).
        GR_Draw_SetColour(0x0000FF | i << 8);
        GR_Draw_Point(1, 1);
    }
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(g_GR.viewportWidth, W);
    EXPECT_EQ(g_Transform.viewW, (float)W);
    EXPECT_EQ(g_BoundSurfaces[0], -1);
    EXPECT_FALSE(GR_Surface_ResetTarget());
    // Each level kept its own drawing.
    for (int i = 0; i < 8; i++) {
        uint32_t* p = GR_Surface_ReadPixels(ids[i], 0, 0, 2, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0xFF000000u | (uint32_t)(i + 1) << 16) << i;
        uint32_t point = i < 7 ? 0xFFFF0000u | (uint32_t)(i + 1) << 8 : 0xFF000000u | (uint32_t)(i + 1) << 16;
        EXPECT_EQ(p[3], point) << i;
        MEM_FREE(p);
    }
    // A target on another slot pushes nothing.
    EXPECT_TRUE(GR_Surface_SetTarget(2, ids[0]));
    EXPECT_EQ(GR_RenderTarget_Depth(), 0);
    EXPECT_FALSE(GR_Surface_ResetTarget());
}

TEST_F(GraphicsTest, SurfaceHeldByASavedTargetCannotBeFreed) {
    ErrorScope errors;
    int a = GR_Surface_Create(4, 4, -1), b = GR_Surface_Create(4, 4, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a));
    ASSERT_TRUE(GR_Surface_SetTarget(0, b));
    GR_Surface_Free(a, false); // a is saved under b: refused
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_TRUE(GR_Surface_Exists(a));
    GR_Surface_Free(b, false); // the current target: allowed (its target is reset first)
    EXPECT_FALSE(GR_Surface_Exists(b));
    EXPECT_EQ(g_BoundSurfaces[0], a);
    EXPECT_TRUE(GR_Surface_ResetTarget());
    GR_Surface_Free(a, false);
    EXPECT_FALSE(GR_Surface_Exists(a));
}

TEST_F(GraphicsTest, ApplicationSurfaceSurvivesAPlainFree) {
    int app = GR_Surface_Create(32, 24, -1);
    g_ApplicationSurface = app;
    GR_Surface_Resize(app, 40, 30);
    EXPECT_EQ(g_ApplicationSurfaceWidth, 40);
    EXPECT_EQ(GR_Surface_GetWidth(app), 40);
    GR_Surface_Free(app, false);
    EXPECT_TRUE(GR_Surface_Exists(app));
    GR_Surface_Free(app, true);
    EXPECT_FALSE(GR_Surface_Exists(app));
    EXPECT_EQ(GR_Surface_GetWidth(app), 40); // the mirrored size answers
    GR_Surface_FreeAll();
    EXPECT_EQ(g_ApplicationSurface, APPLICATION_SURFACE_NONE);
}

TEST_F(GraphicsTest, ReadWriteAndCopyRectangles) {
    int s = GR_Surface_Create(100, 100, -1);
    TextureObject* o = GR_Texture_GetObject(GR_Surface_GetTexture(s));
    std::vector<uint32_t> fill(100 * 100, 0xFF336699);
    GR_Texture_WriteRect(fill.data(), o, 0, 0, 100, 100);
    uint32_t* p = GR_Surface_ReadPixels(s, -5, -5, 10, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(console.back(), "Trying to grab data from outside surface bounds: x = -5, y = -5, w = 10, h = 10\n");
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[4 * 10 + 4], 0u);
    EXPECT_EQ(p[5 * 10 + 5], 0xFF336699u);
    MEM_FREE(p);

    int d = GR_Surface_Create(20, 20, -1);
    TextureObject* dst = GR_Texture_GetObject(GR_Surface_GetTexture(d));
    // A negative source x moves the copy right by as much and narrows it.
    EXPECT_TRUE(GR_Texture_CopyRect(dst, 2, 0, o, -3, 0, 6, 1));
    uint32_t* row = GR_Texture_ReadRect(dst, 0, 0, 10, 1);
    ASSERT_NE(row, nullptr);
    for (int x = 0; x < 10; x++) EXPECT_EQ(row[x], (x >= 5 && x < 8) ? 0xFF336699u : 0u) << x;
    MEM_FREE(row);
    EXPECT_FALSE(GR_Texture_CopyRect(dst, 30, 0, o, 0, 0, 5, 5)); // nothing left after clipping

    TBitmap* b = GR_Surface_ReadToBitmap(s, 0, 0, 3, 2);
    ASSERT_NE(b, nullptr);
    delete b;
    GR_Draw_ClearAlpha(0x112233, 1.0f);
    b = GR_Screen_ReadToBitmap(-2, 0, 5, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 3);
    uint8_t* r0 = nullptr;
    int32_t stride = 0;
    b->Lock(0, &r0, &stride);
    ASSERT_NE(r0, nullptr);
    uint32_t first;
    std::memcpy(&first, r0, 4);
    EXPECT_EQ(first, 0xFF332211u);
    delete b;
    EXPECT_EQ(GR_Screen_ReadToBitmap(-100, 0, 5, 5), nullptr); // wholly left of the view
    // Rectangles larger than any image the device makes give nothing back rather than vast zeroed buffers.
    EXPECT_EQ(GR_Surface_ReadPixels(s, -50000, 0, 100000, 100000), nullptr);
    EXPECT_EQ(GR_Texture_ReadRect(o, 0, 0, 100000, 4), nullptr);
    GR_Texture_WriteRect(fill.data(), o, 0, 0, 100000, 1); // refused, the surface keeps its pixels
    uint32_t* kept = GR_Texture_ReadRect(o, 0, 0, 1, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[0], 0xFF336699u);
    MEM_FREE(kept);
}

TEST_F(GraphicsTest, SurfacesOfSizesTheDeviceCannotTakeAreRefused) {
    // Refused before any memory is set aside: no surface is made, and a resize leaves the surface as it was.
    for (auto [w, h] : {std::pair{100000, 16}, {16, 8193}, {-4, 16}, {16, 0}, {INT_MIN, 1}}) {
        int before = GR_Surface_Create(1, 1, -1);
        EXPECT_EQ(GR_Surface_Create(w, h, -1), -1) << w << " x " << h;
        EXPECT_FALSE(GR_Surface_Exists(before + 1)) << w << " x " << h;
        GR_Surface_Free(before, false);
    }
    int s = GR_Surface_Create(16, 16, -1);
    int texture = GR_Surface_GetTexture(s);
    EXPECT_NE(texture, -1);
    EXPECT_FALSE(GR_Surface_Resize(s, 16, 300000));
    EXPECT_EQ(GR_Surface_GetTexture(s), texture);
    EXPECT_EQ(GR_Surface_GetWidth(s), 16);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Surface_ResetTarget();
    EXPECT_TRUE(GR_Surface_Resize(s, 8192, 16));
    EXPECT_EQ(GR_Surface_GetWidth(s), 8192);
    GR_Surface_Free(s, false);
    EXPECT_FALSE(GR_Surface_Exists(s));
    // The back buffer keeps its size when a reset asks for more than the device takes.
    EXPECT_FALSE(g_GR.device->Reset(20000, 10));
    EXPECT_EQ(Pixel(W - 1, H - 1), 0u);
}

TEST_F(GraphicsTest, SurfacesMadeOnDemandAreCreatedWhenFirstTargetedAndLoseTheirDrawingOnAFlush) {
    CreateTexturesOnDemand = true;
    int s = GR_Surface_Create(8, 8, -1);
    TextureObject* o = GR_Texture_GetObject(GR_Surface_GetTexture(s));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->texture, nullptr); // nothing on the device until it is needed
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    EXPECT_NE(o->texture, nullptr);
    GR_Draw_ClearAlpha(0x00FF00, 1.0f);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    g_States.SetRenderState(12, 0);
    GR_Surface_Draw(s, 4, 4);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
    GraphicsFlush();
    GR_Texture_FlushAll(); // the device objects go, and the drawing with them
    EXPECT_EQ(o->texture, nullptr);
    GR_Draw_ClearAlpha(0, 0);
    GR_Surface_Draw(s, 4, 4);
    EXPECT_EQ(Pixel(5, 5), 0u);
    EXPECT_NE(o->texture, nullptr); // made again, empty, for the draw
    CreateTexturesOnDemand = false;
}
