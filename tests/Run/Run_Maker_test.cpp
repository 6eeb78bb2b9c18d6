// The maker family's per-frame hook inside the frame step: a deactivation of the main window is seen by the
// step events of exactly one frame.
#include "Code/VM_Error.h"
#include "Function/Function_Maker.h"
#include "IO/IO_MainWindow.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "TestGame.h"
#include "Runner/Runner_Main.h"
#include <gtest/gtest.h>
#include <string>

using TestGame::Line;
using TestGame::Log;

namespace {
// Records console output and step events in one shared log, so a test can check their order as
// well as their text. The switches, pause state, error hooks and room request are globals, so
// SetUp puts the log, switches and pause state into a known state and TearDown undoes what a run
// leaves behind.
class MakerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        Console_Configure("", "", true);
        Subsystem::Timer_Init();
        Error_Install();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
        OSPause_Reset();
        // The previous console is kept because the replacement is process-wide; TearDown hands it
        // back.
        oldConsole = Maker_SetConsole([](const char* t) { Line(std::string("console: ") + t); });
    }
    void TearDown() override {
        Maker_SetConsole(oldConsole);
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Error_ResetState();
        Main_ClearPostedQuit();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        OSPause_Reset();
    }
    TMakerConsole oldConsole;
};
} // namespace

TEST_F(MakerFrameTest, DeactivationGivesOnePausedFrameBeforeTheBeginStep) {
    TestGame::Game g;
    g.objects.push_back({"obj_watch",
                         {{EVENT_STEP, 1, [](CInstance*) {
                               // Samples the pause flag while the event runs, so the log shows
                               // what game code would see in that frame.
                               Line(std::string("begin step paused=") + (OSPause_IsPaused() ? "1" : "0"));
                           }}}});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}}, nullptr});
    TestGame::Build(g);
    RunningFlag = 0;
    g_Switches.manualVSync = true;
    Run_Start();
    Run_Frame();
    // The deactivation arrives between two frames, after the first has already logged an unpaused
    // step.
    pwin::Message m;
    m.type = pwin::MSG_ACTIVATE;
    m.active = false;
    Platform_WindowProc(m);
    Run_Frame();
    Run_Frame();
    // Exact order matters: the second frame's step follows the registration and reads 1, and the
    // third's follows the unregistration and reads 0, with no activation message sent.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "begin step paused=0",
                         "console: Pause event has been registered for this frame\n",
                         "begin step paused=1",
                         "console: Pause event has been unregistered\n",
                         "begin step paused=0",
                     }));
}
