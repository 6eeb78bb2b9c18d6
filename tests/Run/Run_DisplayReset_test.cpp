// A display reset asked for by the window code is carried out by the frame: at once for a fullscreen switch,
// after a countdown of frames for a new window size.
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics/Graphics_Window.h"
#include "Room/Room_Class.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "TestGame.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>

// The few surface calls used here (the graphics header cannot be included beside the run's).
int GR_Surface_Create(int width, int height, int id);
bool GR_Surface_Exists(int id);
void GR_Surface_Free(int id, bool force);

namespace {
class DisplayResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Console_Configure("", "", true);
        Error_Install();
        Subsystem::Timer_Init();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
        TestGame::Game g;
        g.rooms = {{"rm", 30, {}, nullptr}};
        TestGame::Build(g);
        ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
        RunningFlag = 0;
        g_Switches.manualVSync = true; // no waiting between frames
        Run_Start();
    }
    void TearDown() override {
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Subsystem::GR_SetDisplayResetCountdown(0);
        Subsystem::GR_D3D_Shutdown();
        Subsystem::GR_Texture_FreeAll();
        Error_ResetState();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
    }
};
} // namespace

TEST_F(DisplayResetTest, AResetTheWindowAsksForHappensInTheFrame) {
    const int width = GR_Window_GetWidth(), height = GR_Window_GetHeight();
    ASSERT_GT(width, 0);
    struct Case {
        const char* what;
        std::function<void()> ask, undo;
        int frames;        // frames until the reset
        int width, height; // the window after it (0: not looked at)
    };
    const Case cases[] = {
        {"new window size", [] { GR_Window_SetSize(100, 60); },
         [&] { GR_Window_SetSize(width, height); }, 10, 100, 60},
        {"fullscreen", [] { GR_Window_SetFullscreen(true); }, [] { GR_Window_SetFullscreen(false); }, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(RunningFlag);
        // A reset frees every surface: this one shows when it happened.
        int marker = GR_Surface_Create(4, 4, -1);
        ASSERT_GE(marker, 0);
        c.ask();
        for (int f = 1; f < c.frames; ++f) {
            Run_Frame();
            EXPECT_TRUE(GR_Surface_Exists(marker)) << "frame " << f;
            EXPECT_EQ(GR_Window_GetWidth(), width) << "frame " << f;
        }
        Run_Frame();
        EXPECT_FALSE(GR_Surface_Exists(marker));
        EXPECT_EQ(Subsystem::GR_DisplayResetCountdown(), 0);
        if (c.width) {
            EXPECT_EQ(GR_Window_GetWidth(), c.width);
            EXPECT_EQ(GR_Window_GetHeight(), c.height);
        }
        // Nothing more is due.
        marker = GR_Surface_Create(4, 4, -1);
        Run_Frame();
        EXPECT_TRUE(GR_Surface_Exists(marker));
        GR_Surface_Free(marker, true);
        // Back to the window as it was, for the next case.
        c.undo();
        for (int f = 0; f < 10 && Subsystem::GR_DisplayResetCountdown(); ++f) Run_Frame();
        EXPECT_EQ(GR_Window_GetWidth(), width);
        EXPECT_EQ(GR_Window_GetHeight(), height);
    }
}
