// The room draw of a running game: a post-draw event that leaves a surface set ends the draw early with the
// runtime error, and the draw still gives back the 3D mode the game had.
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "../TestSupport/BuiltinCall.h"
#include "TestGame.h"
#include <gtest/gtest.h>
#include <cstdlib>

// The few graphics calls used here (the graphics header cannot be included beside the run's).
int GR_Surface_Create(int width, int height, int id);
bool GR_Surface_SetTarget(int slot, int id);
bool GR_Surface_ResetTarget();
bool GR_3D_GetMode();
bool GR_3D_SetMode(bool on);

namespace {
constexpr int kPostDraw = 77;

class RoomDrawRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Console_Configure("", "", true);
        Error_Install();
        ErrorLog::Install();
        Subsystem::Timer_Init();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
    }
    void TearDown() override {
        while (GR_Surface_ResetTarget()) {
        }
        GR_3D_SetMode(false);
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Subsystem::GR_D3D_Shutdown();
        Subsystem::GR_Texture_FreeAll();
        Error_ResetState();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
    }
};
} // namespace

// Each draw event of a room without layers reaches the instances that have it only through their parent, also
// when the room holds as many instances as there are objects (the walk is left out only when no object at all
// has the event).
TEST_F(RoomDrawRun, DrawEventsInheritedFromAParentReachEveryInstanceOfTheChild) {
    struct Case {
        int number;
        const char* name;
    };
    // (The pre-draw event runs only in rooms that clear the display, which these test rooms do not.)
    const Case cases[] = {{72, "draw begin"}, {73, "draw end"}, {77, "post-draw"},
                          {74, "GUI begin"},  {64, "draw GUI"}, {75, "GUI end"}};
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static int reached = 0;
        reached = 0;
        TestGame::Game g;
        g.objects.push_back({"obj_parent", {{EVENT_DRAW, c.number, [](CInstance*) { ++reached; }}}});
        g.objects.push_back({"obj_child", {}, false, 0});
        g.objects.push_back({"obj_plain", {}});
        g.rooms.push_back({"rm", 30, {{1, 0, 0}, {1, 8, 8}, {2, 16, 16}}, nullptr});
        TestGame::Build(g);
        RunningFlag = 0;
        g_Switches.manualVSync = true;
        Run_Start();
        Run_Frame();
        EXPECT_EQ(reached, 2) << "both instances of the child draw through the parent's event";
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
    }
}

// Kept after the test above: a frame left with an unbalanced surface stack keeps the stack's depth for the
// frames after it, and those end before their GUI events.
TEST_F(RoomDrawRun, AnUnbalancedSurfaceStackEndsTheDrawWithThe3DModeKept) {
    static int surface = -1;
    TestGame::Game g;
    g.objects.push_back({"obj_3d",
                         {{EVENT_DRAW, 0, [](CInstance*) { GR_3D_SetMode(true); }},
                          {EVENT_DRAW, kPostDraw, [](CInstance*) { GR_Surface_SetTarget(0, surface); }}}}); // never reset
    g.rooms.push_back({"rm", 30, {{0, 0, 0}}, nullptr});
    TestGame::Build(g);
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    surface = GR_Surface_Create(8, 8, -1);
    ASSERT_GE(surface, 0);
    RunningFlag = 0;
    g_Switches.manualVSync = true;
    Run_Start();
    Run_Frame();
    EXPECT_TRUE(ErrorLog::Has("Unbalanced surface stack. You MUST use surface_reset_target() for each set."));
    EXPECT_TRUE(GR_3D_GetMode()) << "the early end of the draw left 3D mode off";
}
