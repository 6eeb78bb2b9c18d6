// The audio debug display drawn through the debug overlay over a real frame: the banner with its menu, the
// frame-rate line, the timing bar of a frame's markers (a fake clock) and the playing sources, in a golden image.
#include "SoundGameFixture.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "../Sprite/Sprite_Fixture.h"
#include "Debug/Debug_Overlay.h"
#include "Function/Function_Misc.h"
#include "Font/Font_Text.h"

namespace {

// The using-declaration makes ExpectGolden callable from outside SpriteDeviceTest's family, since
// SoundOverlay derives from SoundGame and has no such base. It is called without an object.
struct Golden : SpriteDeviceTest {
    using SpriteDeviceTest::ExpectGolden;
};

// Fake time in microseconds, moved by hand. SetUp does not reset it, so a test either sets its own
// start or relies on differences alone.
int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

class SoundOverlay : public SoundGame {
protected:
    int surface = -1;
    void SetUp() override {
        SoundGame::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 200, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        surface = GR_Surface_Create(320, 200, -1);
        ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
        GR_Draw_Clear(0xFF503020u);
        // From here the overlay reads g_now, so marker lengths and the frame rate are exact and
        // the golden image does not depend on the machine's speed.
        DebugOverlay_SetClock(FakeClock);
        DebugOverlay_Reset();
        DebugOverlay_Init();
        g_GR.presentTime = 0;
    }
    void TearDown() override {
        // The flags are global, so they are cleared here to keep them from reaching a later test.
        g_DebugOverlayFlags = 0;
        DebugOverlay_SetClock(nullptr);
        DebugOverlay_Reset();
        GR_Surface_ResetTarget();
        GR_Text_Shutdown();
        SpriteDevice_Close();
        SoundGame::TearDown();
    }
    // Leaves g_now at `to`, so calls must follow in time order.
    static void Marker(uint32_t colour, const char* name, int64_t from, int64_t to) {
        g_now = from;
        DebugOverlay_PushMarker(colour, name);
        g_now = to;
        DebugOverlay_PopMarker();
    }
};

TEST_F(SoundOverlay, BannerMenuTimingBarAndPlayingSources) {
    Call("audio_play_sound", {0, 1, 1}); // the beep
    Call("audio_play_sound", {1, 2, 0}); // the click
    Step();
    g_now = 0;
    DebugOverlay_FrameBegin();
    // A frame of 50 ms: the step's phases, one nested marker, and 10 ms left over.
    Marker(0xFF808080u, "Garbage Collector", 1000, 3000);
    Marker(0xFF00FF00u, "IO&Quon", 3000, 6000);
    g_now = 6000;
    // Pushed by hand rather than through Marker, because Inner has to open and close while Update
    // is still open: Update runs from 6000 to 24000, Inner from 9000 to 14000.
    DebugOverlay_PushMarker(0xFF0000FFu, "Update");
    Marker(0xFFFF00FFu, "Inner", 9000, 14000);
    g_now = 24000;
    DebugOverlay_PopMarker();
    Marker(0xFF00FFFFu, "Draw", 24000, 38000);
    Marker(0xFF008080u, "Scroll", 38000, 40000);
    g_now = 50000;
    g_DebugOverlayFlags = kOverlay_Banner | kOverlay_Timing | kOverlay_Menu | kOverlay_Audio;
    DebugOverlay_FrameEnd();
    DebugOverlayFrame f = DebugOverlay_Figures();
    // The test itself pushes six markers; the expected count is one higher.
    EXPECT_EQ(f.markers, 7);
    // 1000000 / 50000 microseconds gives 20 frames a second.
    EXPECT_EQ(f.fps, 20);
    EXPECT_FLOAT_EQ(f.realFps, 20.0f);
    Golden::ExpectGolden(surface, "debug_overlay", "Sound");
}

TEST_F(SoundOverlay, NothingDrawnWithoutFlagsAndTheSyncDisplayOnlyWithAGroup) {
    GraphicsFlush();
    uint32_t* before = GR_Surface_ReadPixels(surface, 0, 0, 320, 200);
    ASSERT_NE(before, nullptr);
    // No flags, the menu without its banner, and the sync display with no group created: each must
    // leave the surface untouched.
    for (uint32_t flags : {0u, (uint32_t)kOverlay_Menu, (uint32_t)kOverlay_SyncGroup}) {
        g_DebugOverlayFlags = flags;
        DebugOverlay_FrameBegin();
        g_now += 1000;
        DebugOverlay_FrameEnd();
        GraphicsFlush();
        uint32_t* after = GR_Surface_ReadPixels(surface, 0, 0, 320, 200);
        ASSERT_NE(after, nullptr);
        // Four bytes a pixel, 256000 in all, compared exactly.
        EXPECT_EQ(std::memcmp(before, after, 320 * 200 * 4), 0) << "flags " << flags;
        MEM_FREE(after);
    }
    MEM_FREE(before);
}

} // namespace
