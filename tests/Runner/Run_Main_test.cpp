// The run globals: initial values, and what the end of a pass releases and resets.
#include "Run/Run_Main.h"
#include "Room/Room_Main.h"
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include "Runner/Runner_Load.h"
#include <gtest/gtest.h>

TEST(RunState, InitSetsTheDocumentedValuesAndFreeReleasesThePass) {
    Run_Init();
    ASSERT_NE(g_Run.caption_score, nullptr);
    EXPECT_STREQ(g_Run.caption_score->m_pText, "Score: '");
    EXPECT_STREQ(g_Run.caption_lives->m_pText, "Lives: ");
    EXPECT_STREQ(g_Run.caption_health->m_pText, "Health: ");
    EXPECT_EQ(g_Run.lives, -1);
    EXPECT_EQ(g_Run.health, 100.0);
    EXPECT_EQ(g_Run.show_score, 1);
    EXPECT_EQ(g_Run.cursor_sprite, -1);
    EXPECT_EQ(g_Run.application_surface, 0xFEEEDEADu);
    EXPECT_EQ(RunningFlag, 0);

    g_Run.application_surface = 3;
    g_Run.game_id = 9;
    g_Run.windowWidth = 640;
    g_Load.headerWords[2] = 5;
    g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    Run_Free();
    EXPECT_EQ(g_Run.caption_score, nullptr);
    EXPECT_EQ(g_Run.application_surface, 0xFEEEDEADu);
    EXPECT_EQ(g_Run.game_id, 0);
    EXPECT_EQ(g_Run.windowWidth, -1);
    EXPECT_EQ(g_Load.headerWords[2], 0);
    EXPECT_EQ(g_pGlobalObject, nullptr);
    Run_Free(); // twice is harmless
}

TEST(RunState, RunRoomTableResizesAndEmptiesWhole) {
    RunRooms_Resize(3);
    EXPECT_EQ(RunRooms_Count(), 3);
    EXPECT_EQ(RunRooms_At(2), nullptr);
    RunRooms_Resize(0);
    EXPECT_EQ(RunRooms_Count(), 0);
}
