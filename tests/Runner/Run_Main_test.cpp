// The run globals: initial values, and what the end of a pass releases and resets.
#include "Run/Run_Main.h"
#include "Code/VM_Error.h"
#include "Run/Run_Command.h"
#include "Room/Room_Main.h"
#include "Code/Code_Main.h"
#include "Code/Code_Object.h"
#include "Object/Object_Main.h"
#include "Runner/Runner_Load.h"
#include "Variable/Variable_BuiltIn.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(RunState, InitSetsTheDocumentedValuesAndFreeReleasesThePass) {
    // The values the builtin variables caption_score, lives, show_score, cursor_sprite, ... read, written by a
    // script beforehand.
    g_RunVars.lives = 7;
    g_RunVars.health = 3;
    g_RunVars.showScore = false;
    g_RunVars.showHealth = true;
    g_RunVars.cursorSprite = 4;
    g_RunVars.transitionKind = 2;
    Run_Init();
    ASSERT_NE(g_RunVars.captionScore, nullptr);
    EXPECT_STREQ(g_RunVars.captionScore->m_pText, "Score: '");
    EXPECT_STREQ(g_RunVars.captionLives->m_pText, "Lives: ");
    EXPECT_STREQ(g_RunVars.captionHealth->m_pText, "Health: ");
    EXPECT_EQ(g_RunVars.score, 0);
    EXPECT_EQ(g_RunVars.lives, -1);
    EXPECT_EQ(g_RunVars.health, 100.0);
    EXPECT_TRUE(g_RunVars.showScore);
    EXPECT_FALSE(g_RunVars.showHealth);
    EXPECT_EQ(g_RunVars.cursorSprite, -1);
    EXPECT_EQ(g_RunVars.transitionKind, 0);
    EXPECT_EQ(g_Run.application_surface, 0xFEEEDEADu);
    EXPECT_EQ(RunningFlag, 0);

    g_Run.application_surface = 3;
    g_Run.game_id = 9;
    g_Run.windowWidth = 640;
    g_Load.headerWords[2] = 5;
    g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    Run_Free();
    EXPECT_EQ(g_RunVars.captionScore, nullptr);
    EXPECT_EQ(g_RunVars.captionHealth, nullptr);
    EXPECT_EQ(g_Run.application_surface, 0xFEEEDEADu);
    EXPECT_EQ(g_Run.game_id, 0);
    EXPECT_EQ(g_Run.windowWidth, -1);
    EXPECT_EQ(g_Load.headerWords[2], 0);
    EXPECT_EQ(g_pGlobalObject, nullptr);
    Run_Free(); // twice is harmless
}

// A room change starts without a transition: the kind scripts read through transition_kind (set by a game load, say)
// goes back to 0, also when the room does not exist.
TEST(RunState, ARoomChangeClearsTheTransitionKind) {
    static std::vector<std::string> reports;
    reports.clear();
    TErrorReportHook old = Error_SetReportHook([](const char* text, bool) { reports.push_back(text); });
    const int32_t request = Run_RoomChangeRequest;
    g_RunVars.transitionKind = 3;
    Command_RoomGoto(12345);
    EXPECT_EQ(g_RunVars.transitionKind, 0);
    EXPECT_EQ(Run_RoomChangeRequest, -400);
    EXPECT_EQ(reports, std::vector<std::string>{"Unexisting room number: 12345"});
    Error_SetReportHook(old);
    Run_RoomChangeRequest = request;
}

TEST(RunState, RunRoomTableResizesAndEmptiesWhole) {
    RunRooms_Resize(3);
    EXPECT_EQ(RunRooms_Count(), 3);
    EXPECT_EQ(RunRooms_At(2), nullptr);
    RunRooms_Resize(0);
    EXPECT_EQ(RunRooms_Count(), 0);
}
