// A room assigned while the game runs: the assigned room keeps the source's instance records and holds no live
// instances until it starts, so the running room counts only its own, and entering the assigned room makes one
// instance per record.
#include "Code/Code_Function.h"
#include "Code/Code_Instance.h"
#include "Function/Function_Resources.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "../TestSupport/BuiltinCall.h"
#include "TestGame.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

void MotionInstance_Register();

namespace {
class RoomAssignRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Console_Configure("", "", true);
        Error_Install();
        ErrorLog::Install();
        Subsystem::Timer_Init();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
        int id = -1;
        if (!Code_Function_Find("room_assign", &id)) InitFunctions_Resources();
        if (!Code_Function_Find("instance_number", &id)) MotionInstance_Register();
    }
    void TearDown() override {
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Error_ResetState();
    }
};

std::vector<int32_t> LiveIds() {
    std::vector<int32_t> ids;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) ids.push_back(i->id);
    return ids;
}
} // namespace

// rm_start (two placed instances) assigns itself to rm_empty in its creation code and then goes there.
TEST_F(RoomAssignRun, AnAssignedRoomHoldsNoLiveInstancesAndMakesOnePerRecordWhenItStarts) {
    static double countAfterAssign = -1;
    countAfterAssign = -1;
    TestGame::Game g;
    g.objects.push_back({"obj_placed", {}});
    g.rooms.push_back({"rm_start", 30, {{0, 4, 4}, {0, 12, 12}}, [] {
                           TestGame::Call("room_assign", {1, 0});
                           countAfterAssign = TestGame::Call("instance_number", {0});
                       }});
    g.rooms.push_back({"rm_empty", 30, {}, nullptr});
    TestGame::Build(g);
    RunningFlag = 0;
    g_Switches.manualVSync = true;
    Run_Start();
    EXPECT_EQ(countAfterAssign, 2) << "the assigned room's copies are not live in the running room";
    ASSERT_NE(Room_Get(1), nullptr);
    EXPECT_EQ(Room_Get(1)->activeList.count, 0);
    EXPECT_EQ(Room_Get(1)->storedInstanceCount, 2);
    Run_Frame();
    EXPECT_EQ(TestGame::Call("instance_number", {0}), 2);

    TestGame::Call("room_goto", {1});
    Run_Frame();
    Run_Frame();
    ASSERT_EQ((CGameRoom*)Run_CurrentRoom, RunRooms_At(1));
    EXPECT_EQ(TestGame::Call("instance_number", {0}), 2) << "one instance per record";
    std::vector<int32_t> ids = LiveIds();
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "no id twice";
    for (int32_t id : ids) EXPECT_NE(Instance_Find(id), nullptr);
}
