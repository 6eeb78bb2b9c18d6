// The debug overlay's frame bookkeeping with a fake clock: marker limits, the frame rate and its statistics, the
// hidden tap sequences and menu taps that switch its flags, and the text measure of its glyph sheet.
#include "../Sprite/Sprite_Fixture.h"
#include "Debug/Debug_Overlay.h"
#include "Function/Function_Misc.h"
#include "Font/Font_Text.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "IO/IO_Main.h"
#include "Support/Support_Various.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace {
int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 200, 0));
        ASSERT_TRUE(Start_Frame());
        DebugOverlay_SetClock(FakeClock);
        DebugOverlay_Reset();
        DebugOverlay_Init();
        g_GR.presentTime = 0;
        g_DebugOverlayFlags = 0;
        Support_InitThreadMarker();
        IO_Init();
        IO_StartStep();
    }
    void TearDown() override {
        IO_Shutdown();
        g_DebugOverlayFlags = 0;
        DebugOverlay_SetClock(nullptr);
        DebugOverlay_Reset();
        GR_Text_Shutdown();
        SpriteDevice_Close();
    }
    // One frame of the given length.
    static void Frame(int64_t micros) {
        DebugOverlay_FrameBegin();
        g_now += micros;
        DebugOverlay_FrameEnd();
    }
    // A click released at (x, y) in back-buffer pixels, seen by the next frame end.
    static void Tap(int x, int y) {
        IO_OnMouseMove(x, y);
        IO_OnMouseDown(1, x, y);
        IO_StartStep();
        Frame(1000);
        IO_OnMouseUp(1, x, y);
        IO_StartStep();
        Frame(1000);
    }
};

TEST_F(Overlay, MarkersAreBoundedAndLeftOpenOnesCloseWithTheFrame) {
    g_now = 100;
    DebugOverlay_FrameBegin();
    for (int i = 0; i < 30; i++) DebugOverlay_PushMarker(0xFFFFFFFFu, "deep"); // 19 fit beside "Total"
    EXPECT_EQ(DebugOverlay_Figures().markers, 20);
    for (int i = 0; i < 19; i++) DebugOverlay_PopMarker();
    for (int i = 0; i < 2000; i++) {
        DebugOverlay_PushMarker(0xFFFFFFFFu, "many");
        DebugOverlay_PopMarker();
    }
    EXPECT_EQ(DebugOverlay_Figures().markers, 1024);
    DebugOverlay_PushMarker(0xFFFFFFFFu, "left open by an early return");
    g_now = 100 + 40000;
    DebugOverlay_FrameEnd();
    EXPECT_EQ(DebugOverlay_Figures().fps, 25) << "\"Total\" closed although a marker above it was open";
    // A marker opened before any scene begins the frame (the frame wait).
    g_now = 200000;
    DebugOverlay_PushMarker(0xFF804040u, "TimingWait");
    g_now += 10000;
    DebugOverlay_PopMarker();
    DebugOverlay_SceneBegin();
    EXPECT_EQ(DebugOverlay_Figures().markers, 2) << "the scene keeps the frame the wait began";
    g_now += 10000;
    DebugOverlay_FrameEnd();
    EXPECT_EQ(DebugOverlay_Figures().fps, 50);
    // A frame of no time and no present gives 0, not a division by zero.
    Frame(0);
    EXPECT_EQ(DebugOverlay_Figures().fps, 0);
}

// Plain text drawing opens its own "Text" marker; text in given colours does not.
TEST_F(Overlay, PlainTextDrawingIsTimedByItsOwnMarker) {
    g_now = 100;
    DebugOverlay_FrameBegin();
    GR_Text_Draw(10, 10, "timed", -1, -1);
    EXPECT_EQ(DebugOverlay_Figures().markers, 2);
    GR_Text_DrawTransformed(10, 30, "timed\rtoo", -1, -1, 2, 2, 45);
    EXPECT_EQ(DebugOverlay_Figures().markers, 3);
    GR_Text_DrawColour(10, 50, "not timed", -1, -1, 0, 0, 0, 0, 1);
    GR_Text_DrawTransformedColour(10, 70, "not timed", -1, -1, 1, 1, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(DebugOverlay_Figures().markers, 3);
    // Each marker was closed again: "Total" is the one the frame's end closes.
    g_now += 20000;
    DebugOverlay_FrameEnd();
    EXPECT_EQ(DebugOverlay_Figures().fps, 50);
}

TEST_F(Overlay, StatisticsStartAfterTheFirst101Frames) {
    g_GR.presentTime = 5000; // the frame rate counts the present, the real one does not
    for (int i = 0; i < 101; i++) Frame(i % 2 ? 15000 : 45000);
    EXPECT_FALSE(DebugOverlay_HasFPSStats());
    EXPECT_EQ(DebugOverlay_Figures().minFps, 2147483647);
    Frame(20000); // the 102nd frame is the first counted: 1e6 / 25000
    DebugOverlayFrame f = DebugOverlay_Figures();
    EXPECT_TRUE(DebugOverlay_HasFPSStats());
    EXPECT_EQ(f.fps, 40);
    EXPECT_FLOAT_EQ(f.realFps, 50.0f);
    EXPECT_EQ(f.minFps, 40);
    EXPECT_EQ(f.maxFps, 40);
    EXPECT_EQ(f.avgFps, 35); // (30 + 40) / 2
    Frame(5000);  // 100 fps
    Frame(45000); // 20 fps
    f = DebugOverlay_Figures();
    EXPECT_EQ(f.minFps, 20);
    EXPECT_EQ(f.maxFps, 100);
    EXPECT_EQ(f.avgFps, (((35 + 100) / 2) + 20) / 2);
    EXPECT_EQ(f.framesSeen, 104);
}

TEST_F(Overlay, TapSequencesOpenTheBannerAndMenuWhoseTapsSwitchFlags) {
    // The banner's seven cells on the 10 x 10 grid over 320 x 200; a wrong tap restarts the sequence.
    const int banner[7][2] = {{5, 5}, {315, 5}, {315, 195}, {5, 195}, {165, 105}, {5, 5}, {315, 195}};
    Tap(5, 5);
    Tap(160, 5);
    EXPECT_EQ(DebugOverlay_TapProgress(), 0);
    for (int i = 0; i < 6; i++) Tap(banner[i][0], banner[i][1]);
    EXPECT_EQ(g_DebugOverlayFlags, 0u);
    Tap(banner[6][0], banner[6][1]);
    EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)kOverlay_Banner);
    // The menu's eight cells down the left edge and along the bottom.
    const int menu[8][2] = {{5, 45}, {5, 85}, {5, 125}, {5, 165}, {70, 195}, {135, 195}, {200, 195}, {265, 195}};
    for (auto& m : menu) Tap(m[0], m[1]);
    EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)(kOverlay_Banner | kOverlay_Menu));
    Tap(40, 18); // "FPS : ..."
    EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)(kOverlay_Banner | kOverlay_Menu | kOverlay_Timing));
    Tap(40, 38); // "AUDIO : ..."
    EXPECT_TRUE(g_DebugOverlayFlags & kOverlay_Audio);
    Tap(40, 18);
    EXPECT_FALSE(g_DebugOverlayFlags & kOverlay_Timing);
    Tap(320 - 40, 88); // CLOSE
    EXPECT_EQ(g_DebugOverlayFlags, (uint32_t)kOverlay_Audio);
    // A tap outside the game area is ignored and keeps the progress.
    Tap(5, 5);
    Tap(400, 400);
    EXPECT_EQ(DebugOverlay_TapProgress(), 1);
}

TEST_F(Overlay, TextIsMeasuredFromTheGlyphSheet) {
    const uint8_t* a = GR_Text_DefaultGlyph('A');
    const uint8_t* b = GR_Text_DefaultGlyph('b');
    ASSERT_TRUE(a && b);
    EXPECT_EQ(DebugOverlay_TextWidth("Ab", 100), a[2] + b[2]);
    EXPECT_EQ(DebugOverlay_TextWidth("AbAb", 1), a[2]);
    EXPECT_EQ(DebugOverlay_LineHeight, GR_Text_DefaultGlyph('@')[3] + 2);
    // Drawing returns the pen's advance: a tab moves to the next multiple of 64.
    DebugOverlay_BeginDraw();
    EXPECT_EQ(DebugOverlay_DrawText(3, 0, 1, 1, 0xFFFFFFFFu, "A\tb", 10), 64 + b[2] - 3);
    EXPECT_EQ(DebugOverlay_DrawText(0, 0, 2, 2, 0xFFFFFFFFu, "Ab", 10), 2 * (a[2] + b[2]));
    EXPECT_EQ(DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%s", "A"), a[2] + 2);
    EXPECT_EQ(DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, nullptr), 0);
    DebugOverlay_EndDraw();
}

} // namespace
