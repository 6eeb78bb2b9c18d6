// The room draw of a running game: one frame runs its draw events in their order, the Pre-Draw event whether or
// not the room clears the display, with 3D mode off in layer-format games and the game's perspective setting kept.
// A post-draw event that leaves a surface set ends the draw early with the
// runtime error, and the draw still gives back the 3D mode the game had; the frames after such a frame draw in
// full. Instances whose image_index lies beyond the integer range draw a frame of their sprite.
#include "Code/Code_Function.h"
#include "Code/VM_Error.h"
#include "Function/Function_Display.h"
#include "Function/Function_Draw3D.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "IO/IO_Main.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Resources.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Base/Base_Common.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Subsystems.h"
#include "Variable/Variable_BuiltIn.h"
#include "os/Render_Device.h"
#include "../TestSupport/BuiltinCall.h"
#include "TestGame.h"
#include <cmath>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

// The few graphics calls used here (the graphics header cannot be included beside the run's).
int GR_Surface_Create(int width, int height, int id);
bool GR_Surface_SetTarget(int slot, int id);
bool GR_Surface_ResetTarget();
bool GR_3D_GetMode();
bool GR_3D_SetMode(bool on);
int GR_Surface_FrameDepth();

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
    // Builds the game and runs its first frame, the first room drawn.
    static void RunFirstFrame(const TestGame::Game& g) {
        TestGame::Build(g);
        RunningFlag = 0;
        g_Switches.manualVSync = true;
        Run_Start();
        Run_Frame();
    }
    static void EndGame() {
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
    }
};
} // namespace

// One frame's draw events in their order, with the room's clear-display flag on and off: the flag decides only
// whether the back buffer is cleared, Pre-Draw runs in every frame.
TEST_F(RoomDrawRun, OneFrameRunsEveryDrawEventInOrderWhetherOrNotTheRoomClears) {
    struct Event {
        int number;
        const char* name;
    };
    static const Event events[] = {{76, "pre-draw"},  {72, "draw begin"}, {0, "draw"},   {73, "draw end"},
                                   {77, "post-draw"}, {74, "GUI begin"},  {64, "GUI"},   {75, "GUI end"}};
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    for (bool clears : {true, false}) {
        SCOPED_TRACE(clears ? "room clears the display" : "room does not clear");
        static std::vector<std::string> order;
        static bool clearFlag = false;
        order.clear();
        clearFlag = clears;
        TestGame::Object obj{"obj_all_draw_events", {}};
        for (const Event& e : events) {
            const char* name = e.name;
            obj.events.push_back({EVENT_DRAW, e.number, [name](CInstance*) { order.push_back(name); }});
        }
        TestGame::Game g;
        g.objects.push_back(obj);
        g.rooms.push_back({"rm", 30, {{0, 0, 0}}, [] { Run_CurrentRoom->clearDisplayBuffer = clearFlag; }});
        RunFirstFrame(g);
        std::vector<std::string> expected;
        for (const Event& e : events) expected.push_back(e.name);
        EXPECT_EQ(order, expected);
        order.clear();
        Run_Frame();
        EXPECT_EQ(order, expected) << "the next frame";
        EndGame();
    }
}

// With the draw event switched off a frame runs no draw event and shows nothing new, so the screen keeps the last
// picture; switched on again the next frame draws and is shown.
TEST_F(RoomDrawRun, WithTheDrawEventOffNothingIsDrawnOrShown) {
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    int id = -1;
    if (!Code_Function_Find("draw_enable_drawevent", &id)) InitFunctions_Display();
    static int draws;
    draws = 0;
    TestGame::Game g;
    g.objects.push_back({"obj_drawn", {{EVENT_DRAW, 0, [](CInstance*) { ++draws; }}}});
    g.rooms.push_back({"rm", 30, {{0, 0, 0}}, nullptr});
    RunFirstFrame(g);
    ASSERT_EQ(draws, 1);
    Call("draw_enable_drawevent", {0});
    const int64_t shown = DebugOverlay_FrameCount;
    Run_Frame();
    Run_Frame();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(DebugOverlay_FrameCount, shown) << "a frame was shown";
    Call("draw_enable_drawevent", {1});
    Run_Frame();
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(DebugOverlay_FrameCount, shown + 1);
    EndGame();
}

// The cursor sprite is drawn at the mouse even where the mouse lies far outside every view's bounds.
TEST_F(RoomDrawRun, TheCursorSpriteIsDrawnWhereverTheMouseIs) {
    int builtin = -1;
    if (!Code_Function_Find("sprite_create_from_surface", &builtin)) InitFunctions_Resources();
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms.push_back({"rm", 30, {}, nullptr});
    RunFirstFrame(g);
    int surface = GR_Surface_Create(4, 4, -1);
    ASSERT_GE(surface, 0);
    const int sprite = (int)TestGame::Call("sprite_create_from_surface", {(double)surface, 0, 0, 4, 4, 0, 0, 0, 0});
    ASSERT_GE(sprite, 0);
    IO_InstallWindowMouse();
    IO_OnMouseMove(-3000, -3000);
    auto drawCalls = [] {
        const int64_t before = DebugOverlay_DrawCallCount;
        Run_Frame();
        return DebugOverlay_DrawCallCount - before;
    };
    const int64_t without = drawCalls();
    g_RunVars.cursorSprite = sprite;
    const int64_t with = drawCalls();
    g_RunVars.cursorSprite = -1;
    EXPECT_EQ(with, without + 1);
    IO_OnMouseMove(0, 0);
    TestGame::Call("sprite_delete", {(double)sprite});
    EndGame();
}

// The views of a room without layers: with views on and none visible nothing of the room is drawn, yet the events
// of the window (Pre-Draw, Post-Draw, the GUI) run; with two visible views whose ports span twice the application
// surface's width, the port scale halves the width; with views off view_current is 0 throughout.
TEST_F(RoomDrawRun, ViewsDecideTheRoomsDrawAndPortScaleButNotTheWindowsEvents) {
    struct Case {
        const char* name;
        int views; // -1 views off, else the number of visible views
    };
    const Case cases[] = {{"views off", -1}, {"no view visible", 0}, {"two views side by side", 2}};
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static std::vector<std::string> order;
        static int views = 0;
        order.clear();
        views = c.views;
        auto note = [](const char* what) {
            return [what](CInstance*) { order.push_back(what + std::to_string(g_RunVars.viewCurrent)); };
        };
        TestGame::Game g;
        g.objects.push_back({"obj_events",
                             {{EVENT_DRAW, 76, note("pre-draw ")},
                              {EVENT_DRAW, 0, note("draw ")},
                              {EVENT_DRAW, 77, note("post-draw ")},
                              {EVENT_DRAW, 64, note("GUI ")}}});
        g.rooms.push_back({"rm", 30, {{0, 0, 0}}, [] {
                               CGameRoom* room = Run_CurrentRoom;
                               room->viewsEnabled = views >= 0;
                               for (int n = 0; n < 8; n++) room->views[n].visible = n < views;
                               room->views[1].xport = 640;
                           }});
        RunFirstFrame(g);
        std::vector<std::string> expected = {"pre-draw 0"};
        if (c.views < 0) expected.push_back("draw 0");
        for (int n = 0; n < c.views; n++) expected.push_back("draw " + std::to_string(n));
        expected.insert(expected.end(), {"post-draw 0", "GUI 0"});
        EXPECT_EQ(order, expected);
        if (c.views == 2) {
            EXPECT_FLOAT_EQ(g_WindowFacts.portScaleX, (float)(g_ApplicationSurfaceWidth / 1280.0));
            EXPECT_FLOAT_EQ(g_WindowFacts.portScaleY, (float)(g_ApplicationSurfaceHeight / 480.0));
        }
        EndGame();
    }
}

// The frame's draw switches 3D mode off around the events drawn in window coordinates and back on after them: the
// game's perspective setting comes through the frame as the game left it, and in a layer-format game the Pre-Draw
// event runs with 3D mode off while the room's own draw has it on.
TEST_F(RoomDrawRun, ThreeDModeAroundTheFrameKeepsThePerspectiveAndIsOffForLayerPreDraw) {
    int builtin = -1;
    if (!Code_Function_Find("d3d_set_perspective", &builtin)) InitFunctions_Draw3D();
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    for (bool layers : {false, true}) {
        SCOPED_TRACE(layers ? "layer-format game" : "old-style game");
        const bool savedVersion = IsVersion2;
        IsVersion2 = layers;
        static std::vector<std::string> seen;
        seen.clear();
        auto note = [](const char* what) {
            return [what](CInstance*) { seen.push_back(std::string(what) + (GR_3D_GetMode() ? " 3D" : " 2D")); };
        };
        TestGame::Game g;
        g.objects.push_back({"obj_3d", {{EVENT_DRAW, 76, note("pre-draw")}, {EVENT_DRAW, 0, note("draw")}}});
        g.rooms.push_back({"rm", 30, {{0, 0, 0}}, [] {
                               TestGame::Call("d3d_start", {});
                               TestGame::Call("d3d_set_perspective", {0});
                           }});
        RunFirstFrame(g);
        EXPECT_TRUE(GR_3D_GetMode());
        EXPECT_FALSE(g_Legacy.perspective) << "the game's orthographic setting after the frame";
        const std::vector<std::string> expected = {layers ? "pre-draw 2D" : "pre-draw 3D", "draw 3D"};
        EXPECT_EQ(seen, expected);
        EndGame();
        GR_3D_SetPerspective(true);
        IsVersion2 = savedVersion;
    }
}

// Each draw event of a room without layers reaches the instances that have it only through their parent, also
// when the room holds as many instances as there are objects (the walk is left out only when no object at all
// has the event).
TEST_F(RoomDrawRun, DrawEventsInheritedFromAParentReachEveryInstanceOfTheChild) {
    struct Case {
        int number;
        const char* name;
    };
    const Case cases[] = {{76, "pre-draw"},   {72, "draw begin"}, {73, "draw end"}, {77, "post-draw"},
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
        RunFirstFrame(g);
        EXPECT_EQ(reached, 2) << "both instances of the child draw through the parent's event";
        EndGame();
    }
}

// An object is asked once a walk whether it has the draw event, until an event runs: an instance drawn after an
// event that gave its object a parent with the event draws through it, though an instance of the same object
// before that event did not.
TEST_F(RoomDrawRun, AParentGivenDuringADrawWalkDrawsTheLaterInstancesOfTheChild) {
    struct Case {
        int number;
        const char* name;
    };
    const Case cases[] = {{0, "draw"}, {64, "draw GUI"}};
    int builtin = -1;
    if (!Code_Function_Find("object_set_parent", &builtin)) InitFunctions_Resources();
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static std::vector<float> drawn;
        drawn.clear();
        TestGame::Game g;
        auto giveParent = [](CInstance*) { TestGame::Call("object_set_parent", {2, 1}); };
        g.objects.push_back({"obj_giver", {{EVENT_DRAW, c.number, giveParent}}});
        auto draw = [](CInstance* self) { drawn.push_back(self->x); };
        g.objects.push_back({"obj_drawn", {{EVENT_DRAW, c.number, draw}}});
        g.objects.push_back({"obj_child", {}});
        g.rooms.push_back({"rm", 30, {{2, 1, 0}, {0, 2, 0}, {2, 3, 0}}, nullptr});
        RunFirstFrame(g);
        EXPECT_EQ(drawn, std::vector<float>{3}) << "the child after the giver draws through its new parent";
        EndGame();
    }
}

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

// A frame that leaves a surface target set is reported once, and the frames after it start from empty stacks: the
// next frame that reaches its check draws its GUI layer. The target is left set in the draw event or the post-draw
// event (the frame's own check finds it), or in the GUI event (after the check: the next frame finds it). Each
// frame's GUI event fills a square in a colour of its own, read back from the back buffer after the frame.
TEST_F(RoomDrawRun, AFrameLeavingATargetSetIsReportedOnceAndTheNextFrameDrawsItsGUI) {
    struct Case {
        const char* name;
        int number;     // the draw event that leaves the target set
        int reportedIn; // the frame (from 0) whose check finds it
    };
    const Case cases[] = {{"draw", 0, 0}, {"post-draw", kPostDraw, 0}, {"draw GUI", 64, 1}};
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF}; // engine colours 0xBBGGRR, one a frame
    constexpr int kFrames = 4;
    const char* report = "Unbalanced surface stack. You MUST use surface_reset_target() for each set.";
    int builtin = -1;
    if (!Code_Function_Find("draw_rectangle", &builtin)) InitFunctions_Graphics();
    ASSERT_TRUE(Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static int surface = -1, frameNumber = 0, setsLeft = 0;
        static uint32_t colour = 0;
        static bool leaveInGUI = false;
        setsLeft = 1;
        leaveInGUI = c.number == 64;
        auto leave = [](CInstance*) {
            if (setsLeft > 0 && GR_Surface_SetTarget(0, surface)) --setsLeft; // never reset
        };
        TestGame::Game g;
        TestGame::Object obj{"obj_leaves_a_target",
                             {{EVENT_DRAW, 64, [leave](CInstance* self) {
                                   TestGame::Call("draw_set_colour", {(double)colour});
                                   TestGame::Call("draw_rectangle", {0, 0, 15, 15, 0});
                                   if (leaveInGUI) leave(self);
                               }}}};
        if (!leaveInGUI) obj.events.push_back({EVENT_DRAW, c.number, leave});
        g.objects.push_back(obj);
        g.rooms.push_back({"rm", 30, {{0, 0, 0}}, nullptr});
        TestGame::Build(g);
        surface = GR_Surface_Create(8, 8, -1);
        ASSERT_GE(surface, 0);
        ErrorLog::Texts().clear();
        RunningFlag = 0;
        g_Switches.manualVSync = true;
        Run_Start();
        for (frameNumber = 0; frameNumber < kFrames; ++frameNumber) {
            SCOPED_TRACE(frameNumber);
            colour = colours[frameNumber];
            Run_Frame();
            int reports = (int)std::count(ErrorLog::Texts().begin(), ErrorLog::Texts().end(), std::string(report));
            EXPECT_EQ(reports, frameNumber < c.reportedIn ? 0 : 1);
            if (frameNumber < c.reportedIn) continue;
            EXPECT_EQ(GR_Surface_FrameDepth(), 0) << "the stack after the frame";
            if (frameNumber == c.reportedIn) continue; // the frame that found it ends before its GUI events
            rdev::Surface* back = g_GR.device->GetBackBuffer();
            uint32_t shown = back->pixels[(size_t)4 * back->pitch + 4];
            rdev::Device::Release(back);
            uint32_t bgr = colours[frameNumber];
            uint32_t expected = 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
            EXPECT_EQ(shown, expected) << "the frame's GUI square";
        }
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
    }
}

// An image_index far outside the integer range (a step event sets it after the animation step, so it is drawn
// as set) draws the frame the sprite wraps it to: in the room's own draw, plain and transformed, through
// draw_self and draw_sprite with frame -1, and through the twins compiled code calls.
TEST_F(RoomDrawRun, ImageIndicesBeyondTheIntegerRangeDrawAWrappedFrame) {
    int builtin = -1;
    if (!Code_Function_Find("draw_self", &builtin)) InitFunctions_Graphics();
    if (!Code_Function_Find("sprite_create_from_surface", &builtin)) InitFunctions_Resources();
    ASSERT_TRUE(
        Subsystem::Graphics_Start(Subsystem::Loader_DefaultWidth(), Subsystem::Loader_DefaultHeight()));
    static int sprite = -1, drawn = 0;
    drawn = 0;
    auto step = [](CInstance* self) {
        static const float indices[] = {1e30f,
                                        -1e30f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::nanf(""),
                                        3e9f};
        self->SetSpriteIndex(sprite);
        self->imageSpeed = 0;
        self->imageIndex = indices[self->id % 6];
        if (self->id % 2) self->xscale = 2; // drawn transformed
    };
    TestGame::Game g;
    g.objects.push_back({"obj_drawn_by_the_room", {{EVENT_STEP, 0, step}}});
    g.objects.push_back(
        {"obj_drawing_itself",
         {{EVENT_STEP, 0, step}, {EVENT_DRAW, 0, [](CInstance* self) {
                                      TestGame::Call("draw_self", {}, self);
                                      TestGame::Call("draw_sprite", {(double)sprite, -1, 0, 0}, self);
                                      draw_sprite_direct(self, sprite, -1, 0, 0);
                                      draw_sprite_ext_direct(self, sprite, -1, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
                                      draw_sprite_part_direct(self, sprite, -1, 0, 0, 2, 2, 0, 0);
                                      ++drawn;
                                  }}}});
    std::vector<TestGame::Placed> placed;
    for (int k = 0; k < 12; ++k)
        placed.push_back({k / 6, (float)k, (float)k});
    g.rooms.push_back({"rm", 30, placed, nullptr});
    TestGame::Build(g);
    int surface = GR_Surface_Create(4, 4, -1);
    ASSERT_GE(surface, 0);
    sprite = (int)TestGame::Call("sprite_create_from_surface", {(double)surface, 0, 0, 4, 4, 0, 0, 0, 0});
    ASSERT_GE(sprite, 0);
    RunningFlag = 0;
    g_Switches.manualVSync = true;
    Run_Start();
    Run_Frame();
    Run_Frame();
    EXPECT_EQ(drawn, 12);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts().front();
    TestGame::Call("sprite_delete", {(double)sprite});
}
