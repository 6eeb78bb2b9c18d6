// The pace of a fast room at rest: once its window has shown nothing new for a while and no event has come
// from the window system, the room runs its steps two a wake, at its own number of steps a second; a frame
// that shows something new, or an event, brings back one step a wake.
#include "Code/Code_Function.h"
#include "Code/VM_Error.h"
#include "Function/Function_Graphics.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Runner/Runner_Main.h"
#include "Support/LoadSave.h"
#include "TestGame.h"
#include "os/OS_Window.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {
constexpr int kSpeed = 144;
constexpr int64_t kPeriod = 1000000 / kSpeed;

class PaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Console_Configure("", "", true);
        Error_Install();
        Subsystem::Timer_Init();
        Support_InitThreadMarker(); // the window's events are polled on this thread
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
    }
    void TearDown() override {
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Subsystem::GR_D3D_Shutdown();
        Subsystem::GR_Texture_FreeAll();
        Subsystem::Window_Destroy();
        Error_ResetState();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
    }

    // What a stretch of frames waited: how many waits were longer than one step's time (only the wait after
    // two steps run in one wake can be), how many frames did not wait at all, and the time the stretch took.
    struct Stretch {
        int longWaits = 0, noWaits = 0;
        int64_t micros = 0;
    };
    static Stretch Frames(int n, int64_t period = kPeriod) {
        Stretch s;
        int64_t t0 = Subsystem::Timer_GetMicroseconds();
        for (int i = 0; i < n && RunningFlag; ++i) {
            Run_Frame();
            if (Run_LastWait() > period) ++s.longWaits;
            if (Run_LastWait() == 0) ++s.noWaits;
        }
        s.micros = Subsystem::Timer_GetMicroseconds() - t0;
        return s;
    }
};
} // namespace

TEST_F(PaceTest, AFastRoomAtRestRunsTwoStepsAWakeAtItsSpeedUntilSomethingNewIsShownOrAnEventComes) {
    int colour = 0x0000FF;
    int builtin = 0;
    if (!Code_Function_Find("draw_rectangle", &builtin)) InitFunctions_Graphics();
    TestGame::Game g;
    g.objects.push_back({"obj_square", {{EVENT_DRAW, 0, [&](CInstance*) {
                                             TestGame::Call("draw_set_colour", {(double)colour});
                                             TestGame::Call("draw_rectangle", {0, 0, 15, 15, 0});
                                         }}}});
    g.rooms = {{"rm", kSpeed, {{0, 0, 0}}, nullptr}};
    TestGame::Build(g);
    ASSERT_TRUE(Subsystem::Window_Create(64, 48));
    ASSERT_TRUE(Subsystem::Graphics_Start(64, 48));
    RunningFlag = 0;
    Run_Start();
    Frames(40); // the window's first events and the first frames shown lie behind

    // At rest: the steps come in pairs (a wait of up to two steps' time after each pair, none before its
    // second step), and the room runs no faster than its speed. A late wake-up on a busy machine only
    // shortens a wait.
    Stretch rest = Frames(2 * kSpeed);
    EXPECT_GE(rest.noWaits, kSpeed / 2);
    EXPECT_GE(rest.longWaits, kSpeed / 4);
    EXPECT_GE(rest.micros, (2 * kSpeed - 2) * kPeriod);

    // A picture that changes every frame: one step a wake, none waits more than a step's time.
    Frames(1); // the second step of a pair may still be due
    Stretch moving;
    for (int i = 0; i < 40; ++i) {
        colour = (i & 1) ? 0x00FF00 : 0xFF0000;
        Stretch one = Frames(1);
        if (i < 2) continue; // the frame after the last pair waits for the step it ran ahead of
        moving.longWaits += one.longWaits;
        moving.noWaits += one.noWaits;
    }
    EXPECT_EQ(moving.longWaits, 0);

    // At rest again, then an event from the window system: one step a wake from the poll that takes it.
    Frames(kSpeed / 2);
    EXPECT_GT(Frames(kSpeed / 2).longWaits, 0) << "at rest again";
    // Input goes quiet 0.1 s after its last event, which eleven frames on a busy machine can pass: the key is
    // pressed and released once a frame, so every frame measured follows an event.
    pwin::PushKeyEvent('K', true);
    Frames(3);
    int afterEvents = 0;
    for (int i = 0; i < 8; ++i) {
        pwin::PushKeyEvent('K', (i & 1) != 0);
        afterEvents += Frames(1).longWaits;
    }
    EXPECT_EQ(afterEvents, 0) << "after an event";
    pwin::PushKeyEvent('K', false);
}

// A room of the usual speeds runs one step a wake, at rest as well.
TEST_F(PaceTest, ARoomOfSixtyStepsASecondKeepsOneStepAWakeAtRest) {
    TestGame::Game g;
    g.rooms = {{"rm", 60, {}, nullptr}};
    TestGame::Build(g);
    ASSERT_TRUE(Subsystem::Window_Create(64, 48));
    ASSERT_TRUE(Subsystem::Graphics_Start(64, 48));
    RunningFlag = 0;
    Run_Start();
    Frames(20);
    EXPECT_EQ(Frames(30, 1000000 / 60).longWaits, 0);
}

// The fps variable is set once for each whole second of the clock the loop passes into, to the number of frames
// run since it was last set.
TEST_F(PaceTest, TheFrameRateIsCountedOncePerSecondOfTheClock) {
    TestGame::Game g;
    g.rooms = {{"rm", 60, {}, nullptr}};
    TestGame::Build(g);
    ASSERT_TRUE(Subsystem::Window_Create(64, 48));
    ASSERT_TRUE(Subsystem::Graphics_Start(64, 48));
    RunningFlag = 0;
    Run_Start();
    struct Update {
        int frame, fps;
        int64_t before, after; // the clock around the frame that set it
    };
    std::vector<Update> updates;
    const int64_t start = Subsystem::Timer_GetMicroseconds();
    for (int frame = 0; updates.size() < 3 && Subsystem::Timer_GetMicroseconds() - start < 4500000; ++frame) {
        g_RunVars.fps = -1; // no count is negative: a frame that sets it shows
        const int64_t before = Subsystem::Timer_GetMicroseconds();
        Run_Frame();
        if (g_RunVars.fps != -1) updates.push_back({frame, g_RunVars.fps, before, Subsystem::Timer_GetMicroseconds()});
    }
    ASSERT_EQ(updates.size(), 3u) << "the count was set fewer than three times in 4.5 seconds";
    for (size_t k = 1; k < updates.size(); ++k) {
        const Update &a = updates[k - 1], &b = updates[k];
        EXPECT_EQ(b.fps, b.frame - a.frame) << k;
        EXPECT_GT(b.after / 1000000, a.before / 1000000) << "two counts within one second of the clock";
        EXPECT_GT(b.after - a.before, 0);
    }
}

// Without a splash image beside the game and without the header's built-in splash, no splash frame is shown; with
// the built-in one, its five frames are.
TEST_F(PaceTest, TheSplashShowsOnlyWhenTheGameHasOne) {
    ASSERT_TRUE(Subsystem::Window_Create(64, 48));
    ASSERT_TRUE(Subsystem::Graphics_Start(64, 48));
    ASSERT_FALSE(LoadSave_BundleFileExists("splash.png"));
    Subsystem::Splash_UseBuiltin(false);
    int64_t shown = DebugOverlay_FrameCount;
    ShowSplash();
    EXPECT_EQ(DebugOverlay_FrameCount, shown);
    Subsystem::Splash_UseBuiltin(true);
    ShowSplash();
    Subsystem::Splash_UseBuiltin(false);
    EXPECT_EQ(DebugOverlay_FrameCount, shown + 5);
}
