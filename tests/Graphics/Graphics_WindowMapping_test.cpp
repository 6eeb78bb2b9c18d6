// Window pixels to room coordinates through the application surface and the views; cursor codes, colour and
// size requests.
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Display.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include <gtest/gtest.h>

namespace {
class WindowMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        IO_StartStep();
        g_MainWindow = MainWindowState{};
        g_GR.displayResetCountdown = 0;
        g_GR.pendingWidth = g_GR.pendingHeight = -1;
        g_GR.keepAspect = false;
        g_GR.fullscreen = false;
        g_WindowFacts = GR_WindowFacts{};
        GR_Window_ResetPortMappings();
        SetWindow(640, 480);
    }
    void TearDown() override {
        g_GR.keepAspect = false;
        IO_Shutdown();
        GR_Window_ResetPortMappings();
        g_WindowFacts = GR_WindowFacts{};
    }
    static void SetWindow(int w, int h) {
        g_GR.clientWidth = w;
        g_GR.clientHeight = h;
        g_GR.backBufferWidth = w;
        g_GR.backBufferHeight = h;
    }
    static void MouseAt(int x, int y) {
        IO_OnMouseMove(x, y);
        IO_StartStep();
    }
};
} // namespace

TEST_F(WindowMappingTest, KeepAspectLetterboxesAndTheMouseMapsIntoThePicture) {
    g_GR.keepAspect = true;
    g_WindowFacts.appSurfaceWidth = 320;
    g_WindowFacts.appSurfaceHeight = 240;
    SetWindow(1280, 480); // twice as wide as the picture's aspect: bars left and right
    int x1, y1, x2, y2;
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 320);
    EXPECT_EQ(x2, 960);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(y2, 480);
    SetWindow(640, 960); // bars above and below
    GR_Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(y1, 240);
    EXPECT_EQ(y2, 720);
    EXPECT_EQ(x1, 0);

    SetWindow(1280, 480);
    g_WindowFacts.roomRunning = true;
    g_WindowFacts.roomWidth = 320;
    g_WindowFacts.roomHeight = 240;
    GR_Window_SetPortMapping(0, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1, -1);
    MouseAt(320, 0); // the left edge of the picture
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 0);
    MouseAt(960 - 2, 478);
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 319);
    EXPECT_EQ(GR_Window_GetMouseRoomY(0), 239);
}

TEST_F(WindowMappingTest, RotatedViewsAndOverlappingViews) {
    g_WindowFacts.appSurfaceWidth = 640;
    g_WindowFacts.appSurfaceHeight = 480;
    g_WindowFacts.roomRunning = true;
    // A view turned by 90 degrees: a point d right of the port centre is d below the view centre.
    GR_Window_SetPortMapping(0, 0, 0, 200, 200, 1000, 2000, 200, 200, 90, -1, -1);
    int rx = 0, ry = 0;
    ASSERT_TRUE(GR_Window_WindowToView(0, 100, 100, &rx, &ry));
    EXPECT_EQ(rx, 1100);
    EXPECT_EQ(ry, 2100);
    ASSERT_TRUE(GR_Window_WindowToView(0, 130, 100, &rx, &ry));
    EXPECT_EQ(rx, 1100);
    EXPECT_EQ(ry, 2130);
    int wx = 0, wy = 0;
    GR_Window_RoomToWindow(0, 1100, 2130, &wx, &wy);
    EXPECT_EQ(wx, 130);
    EXPECT_EQ(wy, 100);

    // Two overlapping views: the higher-numbered one holds the mouse.
    GR_Window_SetPortMapping(0, 0, 0, 400, 400, 0, 0, 400, 400, 0, -1, -1);
    GR_Window_SetPortMapping(3, 100, 100, 200, 200, 5000, 5000, 100, 100, 0, -1, -1);
    EXPECT_EQ(GR_Window_ViewUnderPoint(150, 150), 3);
    EXPECT_EQ(GR_Window_ViewUnderPoint(50, 50), 0);
    MouseAt(150, 150);
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 5025);
    EXPECT_EQ(GR_Window_GetMouseRoomY(0), 5025);
    // A view drawn to a surface, or hidden, does not take the mouse.
    GR_Window_SetPortMapping(3, 100, 100, 200, 200, 5000, 5000, 100, 100, 0, 7, -1);
    EXPECT_EQ(GR_Window_ViewUnderPoint(150, 150), 0);
    EXPECT_EQ(GR_Window_ActiveMappings(), 2);
    GR_Window_ClearPortMapping(3);
    GR_Window_ClearPortMapping(3);
    EXPECT_EQ(GR_Window_ActiveMappings(), 1);
    EXPECT_FALSE(GR_Window_WindowToView(3, 1, 1, &rx, &ry));
    EXPECT_FALSE(GR_Window_WindowToView(40, 1, 1, &rx, &ry));
    // The view mouse of an unmapped view is the window position.
    EXPECT_EQ(GR_Window_ViewMouseGetX(5), 150);
}

TEST_F(WindowMappingTest, WithoutARoomTheMouseIsTheWindowPosition) {
    MouseAt(17, 23);
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 17);
    EXPECT_EQ(GR_Window_GetMouseRoomY(0), 23);
    EXPECT_EQ(GR_Window_GetMouseRoomX(12), 0);
    // A running room without views scales the window to the room.
    g_WindowFacts.roomRunning = true;
    g_WindowFacts.roomWidth = 320;
    g_WindowFacts.roomHeight = 240;
    MouseAt(640 - 2, 240);
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 319);
    EXPECT_EQ(GR_Window_GetMouseRoomY(0), 120);
}

TEST_F(WindowMappingTest, CursorColourAndSizeRequests) {
    struct Case {
        int code, entry;
    };
    const Case cases[] = {{0, 0}, {-1, 1}, {-2, 0}, {-4, 3}, {-5, 1}, {-13, 11}, {-18, 11}, {-20, 13}, {-21, 10},
                          {-22, 14}, {5, -1}, {-23, -1}};
    for (const Case& c : cases) EXPECT_EQ(GR_Window_CursorEntry(c.code), c.entry) << c.code;
    GR_Window_SetCursor(5);
    EXPECT_EQ(GR_Window_GetCursor(), 5);
    GR_Window_SetCursor(-20);
    EXPECT_EQ(GR_Window_GetCursor(), -20);

    GR_Window_SetColour(0xAB123456);
    EXPECT_EQ(GR_Window_GetColour(), 0x123456u);

    GR_Window_SetSize(0, 100);
    EXPECT_EQ(g_GR.displayResetCountdown, 0);
    EXPECT_EQ(g_GR.pendingWidth, -1);
    GR_Window_SetSize(640, 480); // the current size: no rebuild
    EXPECT_EQ(g_GR.displayResetCountdown, 0);
    GR_Window_SetSize(800, 600);
    EXPECT_EQ(g_GR.displayResetCountdown, 10);
    EXPECT_EQ(g_GR.pendingWidth, 800);
    g_GR.displayResetCountdown = 1; // a fullscreen switch is pending: left alone
    GR_Window_SetSize(1024, 768);
    EXPECT_EQ(g_GR.displayResetCountdown, 1);
}

TEST_F(WindowMappingTest, FittingTheWindowToTheScreen) {
    struct Case {
        int w, h, sw, sh, allowance;
        bool keep;
        int ew, eh;
    };
    const Case cases[] = {
        {800, 600, 1920, 1080, 32, true, 800, 600},
        {2000, 1000, 1000, 1080, 32, true, 1000, 500},   // too wide, shrinks both
        {2000, 1000, 1000, 1080, 32, false, 1000, 1000}, // too wide, only the width
        {1000, 2000, 1920, 1032, 32, true, 500, 1000},   // too tall for the screen less the frame
        {1000, 2000, 1920, 1032, 32, false, 1000, 1000},
    };
    for (const Case& c : cases) {
        int w, h;
        Platform_FitWindowSize(c.w, c.h, c.sw, c.sh, c.allowance, c.keep, &w, &h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}
