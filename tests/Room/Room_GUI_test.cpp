/*
 * Checks how the GUI layer's size and scale map onto the back buffer. The tests set a size or a
 * maximise scale, then look at the visible rectangle in g_Transform, at drawn pixels, or at window
 * points mapped back to GUI coordinates. GR_GUI_BeginDraw applies the settings, and while
 * g_GUIDrawing is set a change applies without another call to it.
 */
#include "../Graphics/Graphics_Fixture.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Room/Room_GUI.h"
#include <cmath>

namespace {

class GuiLayerTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        GUI_Reset();
    }
    void TearDown() override {
        // One test leaves this flag set, so it is cleared here before the reset and cannot carry
        // over into the next test.
        g_GUIDrawing = false;
        GUI_Reset();
        GraphicsTest::TearDown();
    }
    static std::vector<int> Rect() {
        return {g_Transform.rectLeft, g_Transform.rectTop, g_Transform.rectRight, g_Transform.rectBottom};
    }
};

TEST_F(GuiLayerTest, UnsetSizeShowsTheBackBufferOneToOne) {
    GR_GUI_BeginDraw();
    EXPECT_EQ(Rect(), (std::vector<int>{0, 0, W, H}));
    GR_Draw_SetColour(0xFFFFFF);
    // Both corners are included, so 1 to 2 covers two pixels each way.
    GR_Draw_Rectangle(1, 1, 2, 2, false);
    EXPECT_EQ(Picture(0, 0, 4, 4), "....\n"
                                   ".##.\n"
                                   ".##.\n"
                                   "....\n");
}

TEST_F(GuiLayerTest, HalfSizeGuiIsDrawnAtTwiceTheScale) {
    GUI_SetSize(W / 2, H / 2);
    GR_GUI_BeginDraw();
    EXPECT_EQ(Rect(), (std::vector<int>{0, 0, W / 2, H / 2}));
    GR_Draw_SetColour(0xFFFFFF);
    // At scale 2 the GUI pixels 1 and 2 cover back buffer pixels 2 to 5.
    GR_Draw_Rectangle(1, 1, 2, 2, false);
    EXPECT_EQ(Picture(0, 0, 8, 8), "........\n"
                                   "........\n"
                                   "..####..\n"
                                   "..####..\n"
                                   "..####..\n"
                                   "..####..\n"
                                   "........\n"
                                   "........\n");
    // Window points map back at half scale.
    float gx, gy;
    GUI_MapWindowPoint(10, 7, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 5);
    EXPECT_FLOAT_EQ(gy, 3.5f);
}

TEST_F(GuiLayerTest, SettingTheSizeWhileTheGuiIsDrawnTakesEffectAtOnce) {
    g_GUIDrawing = true;
    GR_GUI_BeginDraw();
    GUI_SetSize(W * 2, H * 2);
    EXPECT_EQ(Rect(), (std::vector<int>{0, 0, W * 2, H * 2}));
    // The scale replaces the size set above: at 4 to 1, a quarter of the back buffer's width and
    // height is visible.
    GUI_SetMaximise(2, 4, 4, 0, 0);
    // Maximised: the centre stays where it is and the given scale applies.
    EXPECT_EQ(Rect(), (std::vector<int>{0, 0, W / 4, H / 4}));
    // A zero scale cannot divide the mapping: the GUI is drawn unscaled.
    GUI_SetMaximise(2, 0, 0, 0, 0);
    EXPECT_EQ(Rect(), (std::vector<int>{0, 0, W, H}));
    float gx, gy;
    // Dividing by the zero scale would give infinity or NaN here.
    GUI_MapWindowPoint(3, 4, &gx, &gy);
    EXPECT_TRUE(std::isfinite(gx) && std::isfinite(gy));
}

} // namespace
