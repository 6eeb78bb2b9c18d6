// The room draw's application surface (no room running): its size, and the window's game size it records.
#include "../Graphics/Graphics_Fixture.h"
#include "Graphics/Graphics_Window.h"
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
