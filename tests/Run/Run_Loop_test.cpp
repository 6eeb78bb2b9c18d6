// In-process tests of the frame step's dispatch rules, the run commands and builtins, the command line and the
// error dialog text.
#include "Code/Code_Function.h"
#include "Code/VM_Call.h"
#include "Function/Function_Motion.h"
#include "Function/Function_Resources.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_MainWindow.h"
#include "Code/VM_Error.h"
#include "Support/Support_Async.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Object.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Camera.h"
#include "Run/Run_Command.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "TestGame.h"
#include "Runner/Runner_Main.h"
#include "Support/LoadSave.h"
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <cfloat>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using TestGame::Call;
using TestGame::Line;
using TestGame::Log;

void MotionInstance_Register();

namespace {
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        Console_Configure("", "", true); // the consoles stay off standard output
        int builtin = -1; // another test may have emptied the registry or filled it with other builtins only
    if (!Code_Function_Find("point_in_rectangle", &builtin)) MotionInstance_Register();
        Subsystem::Timer_Init();
        Error_Install();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
        g_Switches.headless = false;
    }
    void TearDown() override {
        TestGame::Uninstall();
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Error_ResetState();
        Main_ClearPostedQuit();
        g_VMErrorOccurred = false;
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
    }
    void Start(const TestGame::Game& g) {
        TestGame::Build(g);
        RunningFlag = 0;
        g_Switches.manualVSync = true; // no waiting between frames here
        Run_Start();
    }
    void Frames(int n) {
        for (int i = 0; i < n && RunningFlag; ++i) Run_Frame();
    }
    static TestGame::Event On(int type, int subtype, std::function<void(CInstance*)> f) { return {type, subtype, f}; }
};
} // namespace

TEST_F(RunLoopTest, InstanceMadeInBeginStepGetsItsStepButNotBeginStepAndDestroyedOneNoEndStep) {
    TestGame::Game g;
    g.objects.push_back({"obj_maker",
                         {On(EVENT_STEP, 1, [](CInstance*) {
                              if (g_Run.stepCount == 0) Call("instance_create", {0, 0, 1});
                          })}});
    g.objects.push_back({"obj_child",
                         {On(EVENT_STEP, 1, [](CInstance*) { Line("child begin_step"); }),
                          On(EVENT_STEP, 0,
                             [](CInstance* self) {
                                 Line("child step");
                                 if (g_Run.stepCount == 1) Call("instance_destroy", {}, self);
                             }),
                          On(EVENT_STEP, 2, [](CInstance*) { Line("child end_step"); }),
                          On(EVENT_DESTROY, 0, [](CInstance*) { Line("child destroy"); })}});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}}, nullptr});
    Start(g);
    Frames(3);
    EXPECT_EQ(Log(), (std::vector<std::string>{"child step", "child end_step", "child begin_step", "child step",
                                               "child destroy"}));
    EXPECT_EQ(Call("instance_number", {1}), 0);
}

// An object's instances step in the order they joined it. A step event that makes instances (of its own object and
// of one listed after it) leaves the rest of that step as it was: the instances after the maker still step, the new
// ones from the next step on. One that destroys a later instance of its own object keeps that one from stepping.
TEST_F(RunLoopTest, InstancesMadeOrDestroyedByAStepEventLeaveTheRestOfThatStepAsItWas) {
    static int32_t maker = -1, doomed = -1;
    TestGame::Game g;
    g.objects.push_back({"obj_a",
                         {On(EVENT_STEP, 0, [](CInstance* self) {
                             Line("a " + std::to_string(self->id));
                             if (self->id != maker) return;
                             if (g_Run.stepCount == 0) {
                                 Call("instance_create", {0, 0, 0});
                                 Call("instance_create", {0, 0, 1});
                             } else if (g_Run.stepCount == 1) {
                                 Call("instance_destroy", {}, Instance_Find(doomed));
                             }
                         })}});
    g.objects.push_back({"obj_b", {On(EVENT_STEP, 0, [](CInstance* self) { Line("b " + std::to_string(self->id)); })}});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}, {0, 8, 8}, {0, 16, 16}, {1, 24, 24}, {0, 32, 32}}, nullptr});
    Start(g);
    std::vector<int32_t> a, b;
    for (InstanceNode* n = Object_Get(0)->ownInstances.first; n; n = n->next) a.push_back(n->inst->id);
    for (InstanceNode* n = Object_Get(1)->ownInstances.first; n; n = n->next) b.push_back(n->inst->id);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 1u);
    maker = a[1];
    doomed = a[3];
    Log().clear();
    Frames(2);
    std::vector<int32_t> made;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
        if (std::find(a.begin(), a.end(), i->id) == a.end() && i->id != b[0]) made.push_back(i->id);
    ASSERT_EQ(made.size(), 2u);
    std::sort(made.begin(), made.end());
    auto A = [](int32_t id) { return "a " + std::to_string(id); };
    auto B = [](int32_t id) { return "b " + std::to_string(id); };
    EXPECT_EQ(Log(), (std::vector<std::string>{A(a[0]), A(a[1]), A(a[2]), A(a[3]), B(b[0]),             // step 1
                                               A(a[0]), A(a[1]), A(a[2]), A(made[0]), B(b[0]), B(made[1])})); // 2
}

// The animation walk follows the list as events of it change it: an instance made by an animation-end event, whose
// depth puts it after every other, ends its animation in that same walk, and in every step after.
TEST_F(RunLoopTest, AnInstanceMadeByAnAnimationEndEventIsAnimatedInThatSameWalkWhenItComesAfter) {
    static bool madeOne = false;
    madeOne = false;
    TestGame::Game g;
    g.objects.push_back({"obj_a", {On(EVENT_OTHER, 7, [](CInstance* self) {
                             Line("end " + std::to_string(self->id));
                             if (madeOne) return;
                             madeOne = true;
                             Call("instance_create", {0, 0, 0});
                         })}});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}, {0, 8, 8}}, nullptr});
    Start(g);
    Log().clear();
    Frames(2);
    std::vector<std::string> ends;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) ends.push_back("end " + std::to_string(i->id));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(Log(), (std::vector<std::string>{ends[0], ends[1], ends[2], ends[0], ends[1], ends[2]}));
    EXPECT_EQ(Run_CurrentRoom->activeList.tail->imageIndex, 2.0f);
}

TEST_F(RunLoopTest, AlarmsCountDownOnlyWithAHandlerAndFireWhenTheyReachZero) {
    TestGame::Game g;
    g.objects.push_back({"obj_alarm",
                         {On(EVENT_CREATE, 0,
                             [](CInstance* self) {
                                 self->SetAlarm(0, 3);
                                 self->SetAlarm(1, 3); // no handler: never counted down
                                 self->SetAlarm(2, 0); // becomes -1 without firing
                             }),
                          On(EVENT_ALARM, 0, [](CInstance*) { Line("alarm 0 at step " + std::to_string(g_Run.stepCount + 1)); }),
                          On(EVENT_ALARM, 2, [](CInstance*) { Line("alarm 2"); })}});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}}, nullptr});
    Start(g);
    Frames(5);
    EXPECT_EQ(Log(), (std::vector<std::string>{"alarm 0 at step 3"}));
    CInstance* inst = Run_CurrentRoom->activeList.head;
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->alarms[1], 3);
    EXPECT_EQ(inst->alarms[2], -1);
}

// The "other" events of a sprite-less instance follow its position: outside the room once on leaving it, the
// boundary every step while outside; outside a view every step while the point lies outside it, a turned view
// (by its angle, or with the layer format by its camera's matrices) testing the turned square, not its bounding
// rectangle.
TEST_F(RunLoopTest, OtherEventsOfTheRoomAndItsViewsFollowThePositionOfSpritelessInstances) {
    TestGame::Game g;
    g.objects.push_back({"obj_walker",
                         {On(EVENT_OTHER, 0, [](CInstance*) { Line("outside room"); }),
                          On(EVENT_OTHER, 1, [](CInstance*) { Line("boundary"); }),
                          On(EVENT_OTHER, 40, [](CInstance*) { Line("outside view 0"); }),
                          On(EVENT_OTHER, 41, [](CInstance*) { Line("outside view 1"); })}});
    g.rooms.push_back({"rm", 60, {{0, 50, 50}}, nullptr});
    Start(g);
    CGameRoom* room = Run_CurrentRoom;
    ASSERT_NE(room, nullptr);
    room->width = 640;
    room->height = 480;
    CInstance* walker = room->activeList.head;
    ASSERT_NE(walker, nullptr);
    using Lines = std::vector<std::string>;
    auto at = [&](float x, float y) {
        Log().clear();
        walker->SetPosition(x, y);
        HandleOther();
        return Log();
    };
    EXPECT_EQ(at(50, 50), Lines{});
    EXPECT_EQ(at(-5, 50), (Lines{"outside room", "boundary"}));
    EXPECT_EQ(at(-6, 50), Lines{"boundary"});
    EXPECT_EQ(at(50, 50), Lines{});
    EXPECT_EQ(at(50, 481), (Lines{"outside room", "boundary"}));
    EXPECT_EQ(at(50, 50), Lines{});

    // View 0: the square (0, 0)-(100, 100); view 1: the same square turned 45 degrees about its centre, a diamond
    // that reaches 70.7 from (50, 50) along the axes.
    room->viewsEnabled = true;
    for (int v : {0, 1}) {
        RoomView& view = room->views[v];
        view.visible = true;
        view.xview = view.yview = 0;
        view.wview = view.hview = 100;
        view.angle = v == 1 ? 45 : 0;
    }
    struct Case {
        float x, y;
        Lines lines;
    };
    const Case cases[] = {
        {50, 50, {}},
        {150, 50, {"outside view 0", "outside view 1"}},
        {3, 3, {"outside view 1"}},   // in the square's corner, outside the diamond
        {110, 50, {"outside view 0"}}, // outside the square, inside the diamond
        {50, -10, {"outside room", "boundary", "outside view 0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.lines) << c.x << ", " << c.y;

    // With the layer format the views are cameras: the camera's corners, turned by its angle, decide.
    CCamera* square = CCameraManager::Create();
    CCamera* diamond = CCameraManager::Create();
    for (CCamera* c : {square, diamond}) {
        c->viewX = c->viewY = 0;
        c->viewW = c->viewH = 100;
        c->angle = c == diamond ? 45 : 0;
        c->Build2D(50, 50);
    }
    room->views[0].cameraId = square->id;
    room->views[1].cameraId = diamond->id;
    IsVersion2 = true;
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.lines) << "cameras: " << c.x << ", " << c.y;
    IsVersion2 = false;
    room->views[0].cameraId = room->views[1].cameraId = -1;
    CCameraManager::Destroy(square->id);
    CCameraManager::Destroy(diamond->id);
}

TEST_F(RunLoopTest, TwoRoomGotosInOneFrameTheLastWinsAndNothingHappensBeforeTheFrameEnds) {
    TestGame::Game g;
    int calls = 0;
    g.objects.push_back({"obj_go",
                         {On(EVENT_STEP, 0,
                             [&calls](CInstance*) {
                                 if (calls++) return;
                                 Call("room_goto", {1});
                                 Call("room_goto", {2});
                                 Line(std::string("still in ") + Run_CurrentRoom->name);
                             }),
                          On(EVENT_OTHER, 4, [](CInstance*) { Line(std::string("start ") + Run_CurrentRoom->name); })}});
    g.rooms = {{"rm_0", 60, {{0, 0, 0}}, nullptr}, {"rm_1", 60, {{0, 0, 0}}, nullptr}, {"rm_2", 60, {{0, 0, 0}}, nullptr}};
    Start(g);
    Frames(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"start rm_0", "still in rm_0", "start rm_2"}));
}

// The room's creation code runs for the global object when script objects are on (so what it sets on self lasts as
// the game's), otherwise for a temporary instance at (0, 0) of no object that is gone after it.
TEST_F(RunLoopTest, RoomCreationCodeRunsForTheGlobalObjectWithScriptObjectsElseForATemporaryInstance) {
    static std::vector<CInstance*> seen;
    static std::vector<std::string> facts;
    TestGame::Game g;
    g.rooms = {{"rm_c", 60, {}, nullptr}};
    g.rooms[0].creationCodeFor = [](CInstance* self, CInstance* other) {
        seen = {self, other};
        facts.push_back(Code_IsInstance(self)
                            ? "instance " + std::to_string(self->id) + " at " + std::to_string((int)self->x) + "," +
                                  std::to_string((int)self->y) + (self->object ? " of an object" : " of none")
                            : "object");
    };
    QNObjectBase* savedGlobal = g_pGlobalObject;
    const bool savedRuntime = ObjectRuntimeEnabled;
    QNObjectBase* global = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    for (bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "script objects" : "no script objects");
        ObjectRuntimeEnabled = objects;
        g_pGlobalObject = global;
        seen.clear();
        facts.clear();
        Start(g);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], seen[1]);
        if (objects) {
            EXPECT_EQ(seen[0], reinterpret_cast<CInstance*>(global));
            EXPECT_EQ(facts, (std::vector<std::string>{"object"}));
        } else {
            EXPECT_EQ(facts, (std::vector<std::string>{"instance 0 at 0,0 of none"}));
            EXPECT_EQ(Instance_Find(0), nullptr);
        }
        Run_EndGame();
        TestGame::Uninstall();
    }
    ObjectRuntimeEnabled = savedRuntime;
    g_pGlobalObject = savedGlobal;
    QNObjectBase_Free(global);
}

TEST_F(RunLoopTest, PersistentRoomKeepsItsInstancesAsTheyWereLeft) {
    TestGame::Game g;
    g.objects.push_back({"obj_counter",
                         {On(EVENT_CREATE, 0, [](CInstance*) { Line("create"); }),
                          On(EVENT_STEP, 0, [](CInstance* self) { self->x += 1; })}});
    g.rooms = {{"rm_p", 60, {{0, 0, 0}}, nullptr, true}, {"rm_q", 60, {}, nullptr}};
    Start(g);
    Frames(3);
    Call("room_goto", {1});
    Frames(1);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    Call("room_goto", {0});
    Frames(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 0);
    CInstance* inst = Run_CurrentRoom->activeList.head;
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"create"})); // no creation events on re-entry
    EXPECT_GE(inst->x, 3);
    EXPECT_EQ(Call("instance_number", {0}), 1);
}

TEST_F(RunLoopTest, GameEndStopsTheRunAfterTheFrameAndStepsBeyondTheRoomOrderAreFatal) {
    TestGame::Game g;
    g.objects.push_back({"obj", {On(EVENT_STEP, 0, [](CInstance*) { Call("room_goto_next", {}); })}});
    g.rooms = {{"rm_only", 60, {{0, 0, 0}}, nullptr}};
    Start(g);
    Frames(1);
    EXPECT_EQ(RunningFlag, 0);
    EXPECT_NE(std::string(Error_LastText()).find("Moving to next room after the last room."), std::string::npos);
}

TEST_F(RunLoopTest, InstanceCommandsKeepTheirRules) {
    TestGame::Game g;
    g.objects.push_back({"obj_a", {On(EVENT_DESTROY, 0, [](CInstance*) { Line("destroy"); })}});
    g.objects.push_back({"obj_b", {}});
    g.rooms = {{"rm", 60, {{0, 10, 0}, {0, 20, 0}}, nullptr}};
    Start(g);
    CInstance* first = Run_CurrentRoom->activeList.head;
    ASSERT_NE(first, nullptr);
    // Destroying twice runs the destroy event once.
    Command_DestroyInstance(first);
    Command_DestroyInstance(first);
    EXPECT_EQ(Log(), (std::vector<std::string>{"destroy"}));
    // An instance changed into another object counts for it before the lists catch up.
    CInstance* second = first->next;
    ASSERT_NE(second, nullptr);
    Command_ChangeInstance(second, 1, false);
    EXPECT_EQ(Command_InstanceNumber(1), 1);
    UpdateActiveLists();
    EXPECT_EQ(Command_InstanceNumber(1), 1);
    EXPECT_EQ(Command_InstanceNumber(0), 0); // the first is marked for deletion, the second changed
    // move_snap: ties go to even; a snap of 0 leaves the axis alone.
    second->SetPosition(2.5f, 7.0f);
    Command_MoveSnap(second, 1, 0);
    EXPECT_EQ(second->x, 2.0f);
    EXPECT_EQ(second->y, 7.0f);
    // A grid beyond every position (infinite, or past the float range the argument is read in) has 0 as its only
    // multiple in reach: the position snaps to 0, never to NaN; place_snapped agrees.
    const double inf = std::numeric_limits<double>::infinity();
    for (double grid : {inf, 1e39}) {
        second->SetPosition(100.0f, -3.0f);
        EXPECT_EQ(Call("place_snapped", {grid, grid}, second), 0) << grid;
        Call("move_snap", {grid, grid}, second);
        EXPECT_EQ(second->x, 0.0f) << grid;
        EXPECT_EQ(second->y, 0.0f) << grid;
        EXPECT_EQ(Call("place_snapped", {grid, grid}, second), 1) << grid;
    }
    // A multiple past the float range is held at its end.
    second->SetPosition(3.0e38f, 0.0f);
    Call("move_snap", {2.0e38, 0}, second);
    EXPECT_EQ(second->x, FLT_MAX);
    // Creating an instance of a missing object is an error and gives -1.
    EXPECT_EQ(Call("instance_create", {0, 0, 42}), -1);
    EXPECT_NE(std::string(Error_LastText()).find("Creating instance for non-existing object: 42"), std::string::npos);
}

// An instance whose create event destroys it is still the result of instance_create: its id, already marked for
// deletion, and gone at the end of the step.
TEST_F(RunLoopTest, AnInstanceDestroyedByItsCreateEventIsStillReturned) {
    TestGame::Game g;
    g.objects.push_back({"obj_host", {}});
    g.objects.push_back({"obj_brief", {On(EVENT_CREATE, 0, [](CInstance* self) { Command_DestroyInstance(self); }),
                                       On(EVENT_DESTROY, 0, [](CInstance*) { Line("destroy"); })}});
    g.rooms = {{"rm", 60, {{0, 0, 0}}, nullptr}};
    Start(g);
    const double id = Call("instance_create", {5, 5, 1});
    ASSERT_GE(id, 100000);
    CInstance* brief = Instance_Find((int32_t)id);
    ASSERT_NE(brief, nullptr);
    EXPECT_TRUE(brief->markedForDeletion);
    EXPECT_EQ(Call("instance_exists", {id}), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"destroy"}));
    Frames(1);
    EXPECT_EQ(Instance_Find((int32_t)id), nullptr);
}

// A game restart seeds the library's generator once the new game's first room has started: what the room's create
// events draw still follows the old sequence; the first step after the restart draws the seeded one's first value.
TEST_F(RunLoopTest, AGameRestartSeedsTheGeneratorAfterTheFirstRoomHasStarted) {
    std::srand(2101988);
    const int seeded = std::rand();
    std::srand(7);
    std::rand();
    const int oldSequence = std::rand();
    std::vector<int> created, stepped;
    TestGame::Game g;
    g.objects.push_back({"obj", {On(EVENT_CREATE, 0, [&](CInstance*) { created.push_back(std::rand()); }),
                                 On(EVENT_STEP, 0, [&](CInstance*) { stepped.push_back(std::rand()); })}});
    g.rooms = {{"rm", 60, {{0, 0, 0}}, nullptr}};
    Start(g);
    std::srand(7);
    Frames(1); // its step draws the old sequence's first value
    created.clear();
    stepped.clear();
    Call("game_restart", {});
    Frames(2);
    EXPECT_EQ(created, (std::vector<int>{oldSequence}));
    EXPECT_EQ(stepped, (std::vector<int>{seeded}));
}

TEST_F(RunLoopTest, NearestAndFindPickTheFirstFoundOnTies) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {{0, 10, 0}, {0, -10, 0}, {0, 30, 0}}, nullptr}};
    Start(g);
    int first = Run_CurrentRoom->activeList.head->id;
    EXPECT_EQ(Call("instance_nearest", {0, 0, 0}), first);
    EXPECT_EQ(Call("instance_find", {0, 0}), first);
    EXPECT_EQ(Call("instance_find", {0, 3}), -4);
    EXPECT_EQ(Call("instance_nearest", {0, 0, 100001}), -4); // an instance id gives no instance
}

TEST(GeometryBuiltins, TableOfCases) {
    int builtin = -1; // another test may have emptied the registry or filled it with other builtins only
    if (!Code_Function_Find("point_in_rectangle", &builtin)) MotionInstance_Register();
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    const Case cases[] = {
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0}, // not normalised
        {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},   // on the edge from the second to the third vertex
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},   // on the first vertex
        {"point_in_triangle", {1, 1, 0, 0, 10, 0, 20, 0}, 0},   // degenerate
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2}, // sharing an edge
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
        {"rectangle_in_triangle", {-100, -100, 100, 100, 0, 0, 10, 0, 0, 10}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {-10, -10, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name << " case " << (&c - cases);
}

TEST(CommandLine, TokensAndSwitches) {
    g_GameFilePath.clear();
    CommandLine_Parse("prog \"/a folder/game file.win\"  -game   -output out.txt kxplayer://some/args/");
    ASSERT_EQ(g_CommandTokens.count, 6);
    EXPECT_STREQ(g_CommandTokens.tokens[1], "/a folder/game file.win");
    EXPECT_EQ(g_GameFilePath, "-output"); // "-game" takes the next token, whatever it is
    EXPECT_STREQ(g_CommandTokens.playerArgs, "some/args");
    CommandLine_Parse("prog -game");
    EXPECT_EQ(g_GameFilePath, "");

    // "-debug" counts only while no game file is known.
    g_GameFilePath.clear();
    CommandLine_Parse("prog -debug -game g.win");
    EXPECT_TRUE(g_Switches.debug);
    g_GameFilePath.clear();
    CommandLine_Parse("prog -game g.win -debug");
    EXPECT_FALSE(g_Switches.debug);

    std::string many = "prog";
    for (int i = 0; i < 120; ++i) many += " t" + std::to_string(i);
    CommandLine_Parse(many.c_str());
    EXPECT_EQ(g_CommandTokens.count, 100);
    EXPECT_STREQ(g_CommandTokens.tokens[99], "t98");
    CommandLine_Parse("");
    EXPECT_EQ(g_CommandTokens.count, 0);
    CommandLine_Free();
    g_Switches = RunnerSwitches{};
}

// "-exit" names the game that follows this one: the restart runs it alone, and this game's project name (and so
// its save area) does not carry over to it.
TEST(CommandLine, ExitGameRestartsWithoutThisGamesProjectName) {
    g_GameFilePath.clear();
    CommandLine_Parse("prog -game \"/games/first.win\" -exit \"/games/second game.win\"");
    LoadSave_SetProjectName("FirstGame");
    g_RestartRequested = false;
    Restart_Prepare();
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_STREQ(Runner_CommandLine(), "-game \"/games/second game.win\"");
    EXPECT_STREQ(LoadSave_GetProjectName(), "");
    EXPECT_EQ(g_CommandTokens.exitGame, nullptr);
    g_RestartRequested = false;
    CommandLine_Free();
    g_Switches = RunnerSwitches{};
    g_GameFilePath.clear();
}

TEST(ErrorDialogText, LineBreaksAndTabs) {
    char out[512];
    Error_FormatDialogText("a\r\nb\n\rc\r\rd\n\ne\tf", out, sizeof out);
    EXPECT_EQ(std::string(out), "\r\n" + std::string(43, '_') + "\r\na\r\nb\r\nc\r\nd\r\ne       f");
}

TEST_F(RunLoopTest, EveryInstanceAndRoomBuiltinIsRegisteredOnce) {
    const char* names[] = {"move_random", "move_contact_all", "mp_grid_to_ds_grid", "instance_create_layer",
                           "instance_id_get", "instance_deactivate_region_special", "game_save_buffer",
                           "rectangle_in_circle"};
    for (const char* n : names) {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(n, &id)) << n;
    }
    int count = 0;
    for (int i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionEntry* e = Code_Function_Entry(i);
        if (e && std::string(e->name) == "instance_destroy") ++count;
    }
    EXPECT_EQ(count, 1);
}

TEST_F(RunLoopTest, LayersThatDoNotExistAndRegionDeactivation) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {{0, 10, 10}, {0, 100, 100}}, nullptr}};
    Start(g);
    CInstance* near = Run_CurrentRoom->activeList.head;
    CInstance* far = near->next;
    // A layer id that names no layer gives no instance; a name is a fatal error.
    EXPECT_EQ(Call("instance_create_layer", {0, 0, 12345, 0}), -4);
    EXPECT_FALSE(QuittingAfterFatal);
    QNValue args[4] = {QNValue_MakeReal(0), QNValue_MakeReal(0), QNValue_MakeReal(0), QNValue_MakeReal(0)};
    QNValue_SetString(&args[2], "Instances");
    QNValue result = QNValue_MakeReal(0);
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("instance_create_layer", &id));
    QNValue* argv[4] = {&args[0], &args[1], &args[2], &args[3]};
    VM_CallBuiltin(nullptr, nullptr, &result, 4, id, argv);
    QNValue_Free(&args[2]);
    EXPECT_TRUE(QuittingAfterFatal);
    EXPECT_NE(std::string(Error_LastText()).find("instance_create_layer :: specified layer \"Instances\" does not exist"),
              std::string::npos);
    // Deactivating the region around the first instance, not me: the caller stays active.
    Call("instance_deactivate_region", {0, 0, 50, 50, 1, 1}, far);
    EXPECT_TRUE(near->deactivated);
    EXPECT_FALSE(far->deactivated);
    Call("instance_deactivate_region", {0, 0, 200, 200, 1, 1}, far);
    EXPECT_FALSE(far->deactivated);
    UpdateActiveLists();
    EXPECT_EQ(Run_CurrentRoom->deactivatedList.count, 1);
    EXPECT_EQ(Call("instance_number", {0}), 1);
    Call("instance_activate_region", {0, 0, 50, 50, 1});
    UpdateActiveLists();
    EXPECT_EQ(Call("instance_number", {0}), 2);
    // A box whose corner only touches the region's right and bottom edges is inside it; a pixel short, it is not.
    if (far->bboxDirty) far->Compute_BoundingBox(true);
    const double left = far->bbox[0], top = far->bbox[1];
    Call("instance_deactivate_region", {0, 0, left - 1, top - 1, 1, 1}, near);
    EXPECT_FALSE(far->deactivated);
    Call("instance_deactivate_region", {0, 0, left, top, 1, 1}, near);
    EXPECT_TRUE(far->deactivated);
    EXPECT_FALSE(near->deactivated);
}

TEST_F(RunLoopTest, ErrorsAfterAFatalErrorAreIgnored) {
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {}, nullptr}};
    Start(g);
    Error_Report("first", true);
    EXPECT_TRUE(QuittingAfterFatal);
    EXPECT_EQ(Run_RoomChangeRequest, -400);
    Error_Report("second", true);
    Error_Report("third", false);
    EXPECT_NE(std::string(Error_LastText()).find("first"), std::string::npos);
}

TEST(RunnerServices, AtNamedFilesMoveIntoTheirFoldersAndGameFolderIsTheGameFilesFolder) {
    char tmpl[] = "/tmp/tessara_at_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("levels", 0755), 0);
    ASSERT_EQ(mkdir("levels/world1", 0755), 0);
    for (const char* n : {"levels@world1@map.txt", ".hidden@file.txt", "plain.txt", "levels@world1@kept.txt",
                          "levels/world1/kept.txt", "levels@..@..@out.txt", "@top.txt", "trailing@", "maps@zone@new.txt"}) {
        FILE* f = std::fopen(n, "w");
        ASSERT_NE(f, nullptr);
        std::fputs(n, f);
        std::fclose(f);
    }
    MoveAtNamedFiles();
    EXPECT_EQ(access("levels/world1/map.txt", F_OK), 0);
    EXPECT_EQ(access("maps/zone/new.txt", F_OK), 0) << "the folders on the way are made";
    EXPECT_NE(access("levels@world1@map.txt", F_OK), 0);
    EXPECT_EQ(access(".hidden@file.txt", F_OK), 0); // hidden files stay where they are
    EXPECT_EQ(access("plain.txt", F_OK), 0);
    // A file already in the new place is never replaced, and no file leaves the folder or loses its name.
    std::ifstream kept("levels/world1/kept.txt");
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "levels/world1/kept.txt");
    for (const char* n : {"levels@world1@kept.txt", "levels@..@..@out.txt", "@top.txt", "trailing@"})
        EXPECT_EQ(access(n, F_OK), 0) << n;
    EXPECT_NE(access("trailing", F_OK), 0);
    ASSERT_EQ(chdir(old), 0);
    std::system(("rm -rf " + dir).c_str());

    const std::pair<const char*, const char*> cases[] = {
        {"/games/one/data.win", "/games/one/"}, {"C:\\games\\two.win", "C:\\games/"}, {"game.win", "game.win/"}};
    for (const auto& c : cases) {
        g_GameFilePath = c.first;
        EXPECT_EQ(GetProgramDirectory(), c.second) << c.first;
    }
    g_GameFilePath.clear();
}

static int g_map66 = -1;
TEST_F(RunLoopTest, AsynchronousResultsArriveAfterTheStepEventsOfTheSameStep) {
    Async_SetEventRunner(PerformAsyncEvent);
    TestGame::Game g;
    g.objects.push_back({"obj_async",
                         {On(EVENT_STEP, 0,
                             [](CInstance*) {
                                 if (g_Run.stepCount != 0) return;
                                 Line("step");
                                 Async_PostEvent(-1, 75);
                                 g_map66 = DsMap_CreateFromPairs(0);
                                 Async_PostEvent(g_map66, 66); // not an event subtype that is performed
                             }),
                          On(EVENT_OTHER, 75, [](CInstance*) { Line("system event"); }),
                          On(EVENT_OTHER, 66, [](CInstance*) { Line("must not run"); }),
                          On(EVENT_STEP, 2,
                             [](CInstance*) {
                                 if (g_Run.stepCount == 0) Line("end step");
                             })}});
    g.rooms = {{"rm", 60, {{0, 0, 0}}, nullptr}};
    Start(g);
    Frames(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"step", "system event", "end step"}));
    EXPECT_EQ(Async_Count(), 0);
    ASSERT_GE(g_map66, 0);
    EXPECT_EQ(DsMap_Get(g_map66), nullptr) << "the map of a result no event takes is destroyed all the same";
}

// A room change asked for in a step event ends that step at once: the instance does not move, and neither the
// "other" events nor the end step run in the room it leaves; the new room's steps run in full.
TEST_F(RunLoopTest, ARoomChangeAskedForInAStepEventEndsThatStepBeforeMotionAndEndStep) {
    TestGame::Game g;
    g.objects.push_back({"obj_go",
                         {On(EVENT_CREATE, 0, [](CInstance* self) { self->hspeed = 4; }),
                          On(EVENT_STEP, 0,
                             [](CInstance*) {
                                 Line(std::string("step ") + Run_CurrentRoom->name);
                                 if (std::string(Run_CurrentRoom->name) == "rm_0") Call("room_goto", {1});
                             }),
                          On(EVENT_STEP, 2, [](CInstance*) { Line(std::string("end step ") + Run_CurrentRoom->name); }),
                          On(EVENT_OTHER, 1, [](CInstance*) { Line(std::string("boundary ") + Run_CurrentRoom->name); }),
                          On(EVENT_OTHER, 5,
                             [](CInstance* self) { Line("left at x " + std::to_string((int)self->x)); })}});
    g.rooms = {{"rm_0", 60, {{0, -10, 10}}, nullptr}, {"rm_1", 60, {{0, -10, 10}}, nullptr}};
    Start(g);
    Frames(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"step rm_0", "left at x -10", "step rm_1", "boundary rm_1",
                                               "end step rm_1"}));
    ASSERT_NE(Run_CurrentRoom->activeList.head, nullptr);
    EXPECT_EQ(Run_CurrentRoom->activeList.head->x, -6.0f);
}

TEST_F(RunLoopTest, TheFrameWaitIsTheFrameTimeLessTheTimeSinceTheLastFrame) {
    TestGame::Game g;
    int64_t stepMicros = 10000, measured = 0;
    g.objects.push_back({"obj_busy", {On(EVENT_STEP, 0, [&](CInstance*) {
                                          int64_t t0 = Subsystem::Timer_GetMicroseconds();
                                          usleep((useconds_t)stepMicros);
                                          measured = Subsystem::Timer_GetMicroseconds() - t0;
                                      })}});
    g.rooms = {{"rm", 30, {{0, 0, 0}}, nullptr}};
    Start(g);
    g_Switches.manualVSync = false; // the frames wait from here on
    Frames(3);
    // Room speed 30: the wait is 33,333 microseconds less the step (about 10 ms; longer on a busy machine) and
    // the frame's own work.
    int64_t step = measured; // the wait before the next step follows this one
    Frames(1);
    EXPECT_LE(Run_LastWait(), std::max<int64_t>(0, 33333 - step + 200));
    // A step longer than the frame time: no wait at all.
    stepMicros = 40000;
    Frames(2);
    EXPECT_EQ(Run_LastWait(), 0);
}

TEST_F(RunLoopTest, DestroyWithoutItsEventRunsOnlyTheCleanUpAndCompiledCodeEntryPointsFollowTheBuiltins) {
    TestGame::Game g;
    g.objects.push_back({"obj",
                         {On(EVENT_DESTROY, 0, [](CInstance*) { Line("destroy"); }),
                          On(EVENT_CLEANUP, 0, [](CInstance*) { Line("clean_up"); })}});
    g.rooms = {{"rm", 60, {{0, 0, 0}, {0, 5, 5}}, nullptr}};
    Start(g);
    CInstance* first = Run_CurrentRoom->activeList.head;
    CInstance* second = first->next;
    Call("instance_destroy", {(double)first->id, 0}, second);
    EXPECT_EQ(Log(), (std::vector<std::string>{"clean_up"}));
    EXPECT_TRUE(first->markedForDeletion);
    Call("instance_destroy", {}, second); // no argument: self, with its destroy event
    EXPECT_EQ(Log(), (std::vector<std::string>{"clean_up", "destroy", "clean_up"}));
    EXPECT_FALSE(Instance_Exists(second, nullptr, 0));
    EXPECT_EQ(Instance_CreateGetId(0, 0, 7), -1);
    EXPECT_GE(Instance_CreateGetId(0, 0, 0), 100000);
    EXPECT_TRUE(Instance_Exists(nullptr, nullptr, 0));
}

// An instance without a sprite ends its animation every step; the event reaches it also when only an ancestor
// of its object has it (and that ancestor has no instances), and not at all for the instance of an object without.
TEST_F(RunLoopTest, AnimationEndReachesSpritelessInstancesEachStepThroughTheirObjectsAncestors) {
    TestGame::Game g;
    g.objects.push_back({"obj_base", {On(EVENT_OTHER, 7, [](CInstance* self) { Line("end " + std::to_string(self->id)); })}});
    g.objects.push_back({"obj_middle", {}, false, 0});
    g.objects.push_back({"obj_leaf", {}, false, 1});
    g.objects.push_back({"obj_plain", {}});
    g.rooms.push_back({"rm", 60, {{2, 0, 0}, {3, 8, 8}, {2, 16, 16}, {3, 24, 24}}, nullptr});
    Start(g);
    Log().clear();
    Frames(2);
    std::vector<std::string> ends;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
        if (i->objectIndex == 2) ends.push_back("end " + std::to_string(i->id));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(Log(), (std::vector<std::string>{ends[0], ends[1], ends[0], ends[1]}));
}

// An instance of the room that the create event of an earlier one destroys gets none of its own events: no create,
// no room start, no step.
TEST_F(RunLoopTest, AnInstanceDestroyedByAnEarlierOnesCreateEventGetsNoEvents) {
    TestGame::Game g;
    g.objects.push_back({"obj_killer", {On(EVENT_CREATE, 0, [](CInstance*) {
                             Line("killer create");
                             for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next)
                                 if (i->objectIndex == 1) Call("instance_destroy", {}, i);
                         })}});
    g.objects.push_back({"obj_victim",
                         {On(EVENT_CREATE, 0, [](CInstance*) { Line("victim create"); }),
                          On(EVENT_OTHER, 4, [](CInstance*) { Line("victim room start"); }),
                          On(EVENT_STEP, 0, [](CInstance*) { Line("victim step"); })}});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}, {1, 8, 8}}, nullptr});
    Start(g);
    Frames(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"killer create"}));
    EXPECT_EQ(Call("instance_number", {1}), 0);
}

// object_event_clear leaves the event in place: it still runs in the steps after, for the object and its child.
TEST_F(RunLoopTest, AClearedEventStillRuns) {
    int builtin = -1;
    if (!Code_Function_Find("object_event_clear", &builtin)) InitFunctions_Resources();
    TestGame::Game g;
    g.objects.push_back({"obj_base", {On(EVENT_STEP, 0, [](CInstance* self) {
                             Line("step " + std::to_string(self->objectIndex));
                             if (g_Run.stepCount == 0 && self->objectIndex == 0)
                                 Call("object_event_clear", {0, EVENT_STEP, 0});
                         })}});
    g.objects.push_back({"obj_child", {}, false, 0});
    g.rooms.push_back({"rm", 60, {{0, 0, 0}, {1, 8, 8}}, nullptr});
    Start(g);
    Log().clear();
    Frames(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"step 0", "step 1", "step 0", "step 1"}));
}

// An event type or number out of range is the event lookup's own error, which ends the game.
TEST_F(RunLoopTest, ClearingAnEventOutOfRangeIsTheLookupsFatalError) {
    int builtin = -1;
    if (!Code_Function_Find("object_event_clear", &builtin)) InitFunctions_Resources();
    static std::vector<std::pair<std::string, bool>> errors;
    errors.clear();
    Error_SetReportHook([](const char* text, bool fatal) { errors.push_back({text, fatal}); });
    TestGame::Game g;
    g.objects.push_back({"obj", {}});
    g.rooms = {{"rm", 60, {}, nullptr}};
    Start(g);
    for (auto [type, number] : {std::pair{15, 0}, {-1, 0}, {EVENT_STEP, -1}}) {
        errors.clear();
        Call("object_event_clear", {0, double(type), double(number)});
        ASSERT_EQ(errors.size(), 1u) << type << " " << number;
        EXPECT_EQ(errors[0].first, "Invalid event argument") << type << " " << number;
        EXPECT_TRUE(errors[0].second) << type << " " << number;
    }
}

// The step finds an object's events through the parent it has at that moment: a parent given, taken away, given
// again and then deleted by the begin step of one frame decides whether the child runs the parent's step event in
// that same frame.
TEST_F(RunLoopTest, AChildRunsTheStepEventOfTheParentItHasInThatStep) {
    int builtin = -1;
    if (!Code_Function_Find("object_set_parent", &builtin)) InitFunctions_Resources();
    static int frame = 0;
    frame = 0;
    TestGame::Game g;
    g.objects.push_back({"obj_base", {On(EVENT_STEP, 0, [](CInstance*) { Line("base step in frame " + std::to_string(frame)); })}});
    g.objects.push_back({"obj_child", {}});
    auto change = [](CInstance*) {
        ++frame;
        if (frame == 2 || frame == 4) Call("object_set_parent", {1, 0});
        if (frame == 3) Call("object_set_parent", {1, -1});
        if (frame == 5) Call("object_delete", {0});
    };
    g.objects.push_back({"obj_changer", {On(EVENT_STEP, 1, change)}});
    g.rooms.push_back({"rm", 60, {{2, 0, 0}, {1, 8, 8}}, nullptr});
    Start(g);
    Log().clear();
    Frames(6);
    EXPECT_EQ(Log(), (std::vector<std::string>{"base step in frame 2", "base step in frame 4"}));
}

// An event whose entry exists but has no code yet is not run; once its code is given it runs from the next step, in
// the animation end that a sprite-less instance reaches every step through its object's ancestor.
TEST_F(RunLoopTest, AnEventGivenItsCodeBetweenStepsRunsFromTheNextStep) {
    TestGame::Game g;
    g.objects.push_back({"obj_base", {On(EVENT_OTHER, 10, [](CInstance*) { Line("end"); })}});
    g.objects.push_back({"obj_leaf", {}, false, 0});
    g.rooms.push_back({"rm", 60, {{1, 0, 0}}, nullptr});
    Start(g);
    Log().clear();
    Frames(1);
    CGameObject* base = Object_Get(0);
    CEvent* end = base->AddEvent(EVENT_OTHER, 7);
    Frames(1);
    EXPECT_TRUE(Log().empty()) << "an event without code ran";
    end->SetCode(base->GetEvent(EVENT_OTHER, 10)->code);
    Frames(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"end", "end"}));
}

TEST(InstanceAnimation, LayerFormatSpritesScaleTheImageSpeedByTheirPlaybackSpeed) {
    struct Case {
        bool layerFormat;
        int32_t speedType;
        float playbackSpeed;
        double gameSpeed;
        float expected; // image index after one step at image speed 1
    };
    static SpriteInfo s_info;
    auto oldInfo = g_InstanceServices.spriteInfo;
    bool oldVersion = IsVersion2;
    double oldTarget = FrameRateTimer_GetTarget();
    g_InstanceServices.spriteInfo = [](int32_t, SpriteInfo* out) {
        *out = s_info;
        return true;
    };
    for (Case c : {Case{false, 0, 30, 60, 1}, Case{true, 1, 2, 60, 2}, Case{true, 0, 30, 60, 0.5f},
                   Case{true, 0, 15, 30, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.layerFormat << " type " << c.speedType << " speed " << c.playbackSpeed);
        IsVersion2 = c.layerFormat;
        FrameRateTimer_SetTarget(c.gameSpeed);
        s_info = SpriteInfo{};
        s_info.frames = 8;
        s_info.playbackSpeedType = c.speedType;
        s_info.playbackSpeed = c.playbackSpeed;
        CInstance inst(0, 0, 100001, -1, false);
        inst.spriteIndex = 0;
        inst.imageSpeed = 1;
        inst.imageIndex = 0;
        Instance_Animate(&inst);
        EXPECT_FLOAT_EQ(inst.imageIndex, c.expected);
    }
    IsVersion2 = oldVersion;
    FrameRateTimer_SetTarget(oldTarget);
    g_InstanceServices.spriteInfo = oldInfo;
}

TEST_F(RunLoopTest, PlacementMotionRoomOrderAndCopyBuiltinsOnInstancesWithoutSprites) {
    TestGame::Game g;
    g.objects.push_back({"obj_a",
                         {On(EVENT_CREATE, 0, [](CInstance*) { Line("a create"); }),
                          On(EVENT_DESTROY, 0, [](CInstance*) { Line("a destroy"); }),
                          On(EVENT_CLEANUP, 0, [](CInstance*) { Line("a clean_up"); })}});
    g.objects.push_back({"obj_b",
                         {On(EVENT_PRECREATE, 0, [](CInstance*) { Line("b pre_create"); }),
                          On(EVENT_CREATE, 0, [](CInstance*) { Line("b create"); })}});
    g.rooms = {{"rm_0", 60, {{0, 16, 24}}, nullptr}, {"rm_1", 60, {}, nullptr}, {"rm_2", 60, {}, nullptr}};
    Start(g);
    CInstance* self = Run_CurrentRoom->activeList.head;
    ASSERT_NE(self, nullptr);
    Log().clear();

    // The room order: the ends have no neighbour; rooms that do not exist give -1.
    EXPECT_EQ(Call("room_previous", {0}), -1);
    EXPECT_EQ(Call("room_previous", {1}), 0);
    EXPECT_EQ(Call("room_next", {1}), 2);
    EXPECT_EQ(Call("room_next", {2}), -1);
    EXPECT_EQ(Call("room_next", {99}), -1);

    // Snapped places: within 0.001 of a whole multiple on every axis with a snap above 0.
    EXPECT_EQ(Call("place_snapped", {8, 0}, self), 1);
    EXPECT_EQ(Call("place_snapped", {8, 5}, self), 0);
    self->SetPosition(16.0005f, 24);
    EXPECT_EQ(Call("place_snapped", {8, 8}, self), 1);

    // Wrapping by the margin, whatever the direction of motion (room 640 wide).
    struct Wrap {
        float x, expected;
    };
    for (Wrap w : {Wrap{-10, 640}, Wrap{700, 50}, Wrap{-4, -4}, Wrap{644, 644}}) {
        self->SetPosition(w.x, 24);
        Call("move_wrap", {1, 0, 5}, self);
        EXPECT_FLOAT_EQ(self->x, w.expected) << "from " << w.x;
    }

    // Distances: to a point from an instance without a sprite, and to no other instance at all.
    self->SetPosition(0, 0);
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {3, 4}, self), 5);
    EXPECT_DOUBLE_EQ(Call("distance_to_object", {-3}, self), 1000000);

    // move_towards_point: the speed along the line to the point.
    Call("move_towards_point", {30, 40, 10}, self);
    EXPECT_NEAR(self->hspeed, 6, 1e-4);
    EXPECT_NEAR(self->vspeed, 8, 1e-4);

    // A copy is a new instance at the same place, with its create event when asked.
    self->SetPosition(16, 24);
    double copy = Call("instance_copy", {1}, self);
    CInstance* made = Instance_Find((int32_t)copy);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->id, self->id);
    EXPECT_EQ(made->x, 16);
    EXPECT_EQ(made->y, 24);
    EXPECT_EQ(Log(), (std::vector<std::string>{"a create"}));

    // A change with events: the old object's destroy and clean-up, then the new one's pre-create and create.
    Log().clear();
    Call("instance_change", {1, 1}, made);
    EXPECT_EQ(Log(), (std::vector<std::string>{"a destroy", "a clean_up", "b pre_create", "b create"}));
    EXPECT_EQ(made->objectIndex, 1);
    Log().clear();
    Call("instance_change", {1, 1}, made); // already that object: nothing
    EXPECT_TRUE(Log().empty());
}

TEST(Consoles, LinesAreCutToTheirBufferAndRoutedByTheirFlag) {
    char dir[] = "/tmp/tessara_console_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + "/out.log", debug = std::string(dir) + "/debug.log";
    bool oldVersion = IsVersion2;
    IsVersion2 = true;
    Console_Configure(out.c_str(), debug.c_str(), true); // headless: nothing on standard output
    g_ErrorConsole.Output("%s", std::string(5000, 'x').c_str());
    g_MainConsole.Output("main line\n");
    g_DebugConsole.Output("debug line\n");
    Console_Configure("", "", true);
    IsVersion2 = oldVersion;
    auto read = [](const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[8192];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    };
    // The error console and the live debug console write to "-output"; the main console to "-debugoutput".
    EXPECT_EQ(read(out), std::string(4095, 'x') + "debug line\n");
    EXPECT_EQ(read(debug), "main line\n");
    std::system((std::string("rm -rf ") + dir).c_str());
}

// The legacy joystick events follow the system's first and second joystick each step, joystick 1's before joystick
// 2's: a stick held beyond its middle band (below 20000 or above 44000 of 0 to 65535) and buttons 1 to 8, for every
// instance that has the event. A joystick plugged in is read once the window has heard of it; one unplugged gives
// nothing; "-nodirectinput" turns them all off.
TEST_F(RunLoopTest, LegacyJoystickEventsFollowTheSticksAndButtonsOfBothJoysticks) {
    Support_InitThreadMarker(); // the window's messages are handled on this thread
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    Gamepad_Shutdown(); // the joysticks are looked for afresh
    int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 10, 0);
    ASSERT_GE(first, 0) << SDL_GetError();
    SDL_Joystick* stick1 = SDL_JoystickOpen(first);
    ASSERT_NE(stick1, nullptr) << SDL_GetError();

    TestGame::Game g;
    std::vector<TestGame::Event> events;
    for (int s : {16, 17, 18, 19, 21, 22, 28, 31, 32, 33, 34, 36, 43})
        events.push_back(On(EVENT_MOUSE, s, [s](CInstance*) { Line(std::to_string(s)); }));
    g.objects.push_back({"obj_joy", events});
    g.rooms.push_back({"rm", 60, {{0, 1, 0}, {0, 2, 0}}, nullptr});
    Start(g);
    Frames(1);
    EXPECT_EQ(Log(), std::vector<std::string>{}); // centred, nothing held

    // Joystick 2 comes: it is not read until the window's message handling hears of it (this game has no window,
    // so its messages are handled here).
    int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 10, 0);
    SDL_Joystick* stick2 = second >= 0 ? SDL_JoystickOpen(second) : nullptr;
    EXPECT_NE(stick2, nullptr) << SDL_GetError();
    if (stick2) SDL_JoystickSetVirtualButton(stick2, 0, 1);
    Frames(1);
    EXPECT_EQ(Log(), std::vector<std::string>{});
    Platform_ProcessMessages();
    Frames(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"36", "36"}));

    // Raw axis values -32768 to 32767 read as positions 0 to 65535.
    struct Case {
        int16_t x1, y1;
        uint32_t buttons1;
        int16_t x2, y2;
        uint32_t buttons2;
        std::vector<int> subtypes;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, {}},
        {-12769, 0, 0, 0, 0, 0, {16}},  // 19999
        {-12768, 0, 0, 0, 0, 0, {}},    // 20000
        {11232, 0, 0, 0, 0, 0, {}},     // 44000
        {11233, 0, 0, 0, 0, 0, {17}},   // 44001
        {0, -32768, 0, 0, 0, 0, {18}},
        {0, 32767, 0, 0, 0, 0, {19}},
        {-32768, 32767, 0x183, 0, 0, 0, {16, 19, 21, 22, 28}}, // button 9 has no event
        {0, 0, 0x1, 32767, -32768, 0x81, {21, 32, 33, 36, 43}},
        {0, 0, 0, -32768, 32767, 0, {31, 34}},
    };
    for (const Case& c : cases) {
        if (!stick2) break;
        SDL_JoystickSetVirtualAxis(stick1, 0, c.x1);
        SDL_JoystickSetVirtualAxis(stick1, 1, c.y1);
        SDL_JoystickSetVirtualAxis(stick2, 0, c.x2);
        SDL_JoystickSetVirtualAxis(stick2, 1, c.y2);
        for (int b = 0; b < 10; ++b) {
            SDL_JoystickSetVirtualButton(stick1, b, (c.buttons1 >> b) & 1);
            SDL_JoystickSetVirtualButton(stick2, b, (c.buttons2 >> b) & 1);
        }
        Log().clear();
        Frames(1);
        std::vector<std::string> expected;
        for (int s : c.subtypes) expected.insert(expected.end(), 2, std::to_string(s)); // both instances
        EXPECT_EQ(Log(), expected) << c.x1 << "," << c.y1 << " " << c.buttons1 << " / " << c.x2 << "," << c.y2;
    }

    g_Switches.noDirectInput = true;
    SDL_JoystickSetVirtualButton(stick1, 0, 1);
    Log().clear();
    Frames(1);
    EXPECT_EQ(Log(), std::vector<std::string>{});
    g_Switches.noDirectInput = false;

    if (stick2) {
        SDL_JoystickClose(stick2);
        SDL_JoystickDetachVirtual(second);
    }
    Platform_ProcessMessages();
    Log().clear();
    Frames(1); // joystick 2 was left held left and down: unplugged, it gives nothing
    EXPECT_EQ(Log(), (std::vector<std::string>{"21", "21"}));
    SDL_JoystickClose(stick1);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    Gamepad_Shutdown();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
