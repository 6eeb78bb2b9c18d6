// The room draw's application surface: its size, the window's game size it records, and the mouse mapping the
// drawn frame leaves behind.
#include "../Graphics/Graphics_Fixture.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Draw.h"

namespace {
class RoomDrawTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        Room_ResetDrawState();
    }
    void TearDown() override {
        Room_ResetDrawState();
        GR_Window_SetGameSize(0, 0);
        GraphicsTest::TearDown();
    }
    static std::pair<int, int> GameSize() { return {GR_Window_GetGameWidth(), GR_Window_GetGameHeight()}; }
};
} // namespace

TEST_F(RoomDrawTest, EachNewApplicationSurfaceGivesTheWindowItsGameSize) {
    GR_Window_SetGameSize(800, 600); // the size the window was made for
    DrawRoom();
    ASSERT_TRUE(GR_Surface_Exists(g_ApplicationSurface));
    EXPECT_EQ(GameSize(), std::make_pair(W, H));

    // Resizing the surface keeps it, and the game size with it.
    Room_RequestApplicationSurfaceSize(32, 16);
    DrawRoom();
    EXPECT_EQ(GR_Surface_GetWidth(g_ApplicationSurface), 32);
    EXPECT_EQ(GameSize(), std::make_pair(W, H));

    // A device reset frees every surface: the next frame makes it again at its own size, which becomes the
    // game size.
    GR_Surface_FreeAll();
    DrawRoom();
    ASSERT_TRUE(GR_Surface_Exists(g_ApplicationSurface));
    EXPECT_EQ(GR_Surface_GetWidth(g_ApplicationSurface), 32);
    EXPECT_EQ(GameSize(), std::make_pair(32, 16));

    // Switched off, the surface is freed and the game size stays.
    Room_SetApplicationSurfaceEnabled(false);
    DrawRoom();
    EXPECT_FALSE(GR_Surface_Exists(g_ApplicationSurface));
    EXPECT_EQ(GameSize(), std::make_pair(32, 16));
}

// The mouse in room coordinates after a drawn frame: a window position given through the input messages is
// mapped through the letterbox, the application surface, the drawn views and the room's size.
TEST_F(RoomDrawTest, MouseMapsThroughTheRoomViewsAndApplicationSurfaceOfTheDrawnFrame) {
    struct Case {
        const char* name;
        bool room, keepAspect;
        int surfaceW, surfaceH; // 0: the back buffer's size
        bool view;
        float viewX, viewY, viewW, viewH;
        int portW, portH;
        int wantX, wantY;
    };
    // The window and the back buffer are 64 x 48; the room is 128 x 96; the mouse is at window (40, 30).
    const Case cases[] = {
        {"no room: window pixels", false, false, 0, 0, false, 0, 0, 0, 0, 0, 0, 40, 30},
        {"no view: the room stretched over the window", true, false, 0, 0, false, 0, 0, 0, 0, 0, 0, 80, 60},
        {"letterboxed surface: the left bar is cut off", true, true, 32, 48, false, 0, 0, 0, 0, 0, 0, 96, 60},
        {"a view over the whole window", true, false, 0, 0, true, 100, 50, 32, 24, 64, 48, 120, 65},
        {"a view on a smaller surface", true, false, 32, 24, true, 100, 50, 64, 48, 32, 24, 140, 80},
        {"ports wider than the surface are scaled to it", true, false, 32, 24, true, 100, 50, 32, 24, 64, 48, 120,
         65},
    };
    ASSERT_EQ(g_GR.clientWidth, W);
    ASSERT_EQ(g_GR.clientHeight, H);
    IO_Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room_ResetDrawState();
        GR_Surface_FreeAll();
        g_ApplicationSurface = APPLICATION_SURFACE_NONE;
        g_GR.keepAspect = c.keepAspect;
        Room_RequestApplicationSurfaceSize(c.surfaceW ? c.surfaceW : W, c.surfaceH ? c.surfaceH : H);
        CGameRoom room;
        room.width = 128;
        room.height = 96;
        room.viewsEnabled = c.view;
        room.views[0].visible = c.view;
        room.views[0].xview = c.viewX, room.views[0].yview = c.viewY;
        room.views[0].wview = c.viewW, room.views[0].hview = c.viewH;
        room.views[0].wport = c.portW, room.views[0].hport = c.portH;
        Run_CurrentRoom = c.room ? &room : nullptr;
        DrawRoom();
        IO_OnMouseMove(40, 30);
        IO_StartStep();
        EXPECT_EQ(GR_Window_GetMouseRoomX(0), c.wantX);
        EXPECT_EQ(GR_Window_GetMouseRoomY(0), c.wantY);
        Run_CurrentRoom = nullptr;
        Room_SetWindowRoomFacts();
    }
    g_GR.keepAspect = false;
    IO_Shutdown();
}

// The application surface goes onto the back buffer as it is, unblended, and what is drawn after it blends again.
TEST_F(RoomDrawTest, TheApplicationSurfaceIsCopiedUnblendedAndLaterDrawsBlend) {
    DrawRoom(); // makes the surface
    ASSERT_TRUE(GR_Surface_SetTarget(0, g_ApplicationSurface));
    GR_Draw_Clear(0x800000FFu); // half-transparent red (0xAABBGGRR)
    GR_Surface_ResetTarget();
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        DrawRoom();
        GraphicsFlush();
        EXPECT_EQ(Pixel(5, 5), 0x80FF0000u) << "copied as it is";
        GR_Draw_SetColour(0x00FF00); // green (0xBBGGRR)
        GR_Draw_SetAlpha(0.5f);
        GR_Draw_Rectangle(0, 0, 9, 9, false);
        GR_Draw_SetAlpha(1);
        GraphicsFlush();
        const uint32_t p = Pixel(5, 5);
        EXPECT_NEAR((p >> 16) & 0xFF, 0x80, 1) << "half the red left";
        EXPECT_NEAR((p >> 8) & 0xFF, 0x80, 1) << "half the green over it";
    }
}
