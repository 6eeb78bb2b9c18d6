// The objects test game (game/): loaded from its link record, its room started, its scripts and events run.
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Motion.h"
#include "Graphics/Graphics_Window.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Loop.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Variable/Variable_BuiltIn.h"
#include "../TestSupport/CompiledGame.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

CompiledGameLink* ObjectsGame_FillLink(CompiledGameLink* link);

namespace {
std::vector<std::string>& g_lines = TracedLines();
std::vector<std::string> g_errors;

// stack(): one line holding the stack-trace text of the calls that led here.
void Stack(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    char text[512];
    StackTrace_Text(text, sizeof text);
    g_lines.push_back(text);
    QNValue_SetReal(&result, 0);
}

constexpr int32_t kParent = 0, kChild = 1, kOther = 2, kKiller = 3, kVictim = 4, kRecurse = 5;

class ObjectsGame : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        g_errors.clear();
        m_prev = VM_SetErrorReporter([](const char* t) { g_errors.push_back(t); });
        RegisterBuiltins();
        std::memset(&m_link, 0, sizeof m_link);
        ObjectsGame_FillLink(&m_link);
        Runner_UseLink(&m_link);
        ASSERT_TRUE(Runner_LoadFromMemory(m_link.data, m_link.dataSize)) << Runner_LoadError();
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
        ObjectLists_Build(); // as the game start does
        Run_RoomChangeRequest = -1;
        Run_StartRoom(0, true);
        ASSERT_NE(Run_CurrentRoom, nullptr);
    }
    static void RegisterBuiltins() {
        Code_Function_Register("trace", TraceBuiltin, -1);
        Code_Function_Register("stack", Stack, 0);
        MotionInstance_Register(); // instance_destroy
        InitFunctions_Misc();      // event_user
        InitBuiltinVariables();
    }
    void TearDown() override {
        CompiledGame_Release();
        VM_SetErrorReporter(m_prev);
    }
    std::vector<CInstance*> RoomInstances() {
        std::vector<CInstance*> v;
        for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) v.push_back(i);
        return v;
    }
    QNValue RunScript(const char* name, CInstance* self, CInstance* other, std::vector<double> args) {
        std::vector<QNValue> cells;
        for (double d : args) cells.push_back(QNValue_MakeReal(d));
        std::vector<QNValue*> argv;
        for (QNValue& c : cells) argv.push_back(&c);
        QNValue result = QNValue_MakeUndefined();
        VM_CallScript(self, other, &result, (int)argv.size(), Script_Find(name), argv.data());
        return result;
    }
    CompiledGameLink m_link;
    TVMErrorReporter m_prev = nullptr;
};
} // namespace

TEST_F(ObjectsGame, RoomInstancesStartInRecordOrderWithInheritedEvents) {
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "create 100001 0",   // obj_child runs obj_parent's create event, as obj_parent
                           "create 100002 2",
                           "create 100003 0",
                           "create 100004 0",
                           "creation code 100004", // after the instance's create event
                       }));
    // The room's list is ordered by depth: obj_other (-5), obj_parent (0), the two children (5) in record order.
    std::vector<int32_t> ids;
    for (CInstance* i : RoomInstances()) ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{100002, 100003, 100001, 100004}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ObjectsGame, PointersIntoTheLoadedDataAreKnown) {
    const DataView& f = g_Load.file;
    ASSERT_NE(f.base, nullptr);
    EXPECT_TRUE(GameData_Contains(f.base));
    EXPECT_TRUE(GameData_Contains(f.base + f.size - 1));
    EXPECT_FALSE(GameData_Contains(f.base + f.size));
    EXPECT_FALSE(GameData_Contains(Run_CurrentRoom));
}

TEST_F(ObjectsGame, WithVisitsEachKindOfTargetInItsOrder) {
    g_lines.clear();
    QNValue r = RunScript("with_orders", Instance_Find(100001), Instance_Find(100002), {100003});
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.val, 0); // no return statement: the number 0
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "with -1", "100001 100001",                                   // self: other is self
                           "with -2", "100002 100001",                                   // other: exchanged
                           "with -3", "100004 100001", "100001 100001", "100003 100001", "100002 100001",
                           "with 0", "100004 100001", "100003 100001", "100001 100001",  // the object and its children
                           "with 100003", "100003 100001",
                           "with 424242",
                       }));
}

TEST_F(ObjectsGame, VariablesOfEveryScopeAndTarget) {
    g_lines.clear();
    QNValue r = RunScript("variables", Instance_Find(100003), Instance_Find(100002), {100001});
    EXPECT_EQ(r.val, 10);
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "self 15 35 -20", // hp 10 + global 5; x 30 + 5; depth set through its setter
                           "other 99",
                           "obj_other other",
                           "first child 2", // all.mark = 1, then (100001).mark = 2
                           "global 10 100003", // through the global keyword; self.tag from the create event
                       }));
    // depth's setter asked for a re-sort: after the list update obj_parent leads the room.
    UpdateActiveLists();
    EXPECT_EQ(RoomInstances().front()->id, 100003);
}

TEST_F(ObjectsGame, OperatorResultsAndTypeErrors) {
    g_lines.clear();
    RunScript("operators", nullptr, nullptr, {});
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "div 3 -3 mod -1 round 2",
                           "concat abcd",
                           "truth 1 0 1",
                           "after error text",
                           "plain text undefined undefined a 3.50 0.75 6",
                       }));
    EXPECT_EQ(g_errors, (std::vector<std::string>{"invalid type for -= lhs=text (type=1), rhs=1 (type=0)",
                                                  "unable to add a number to string",
                                                  "invalid type for *= lhs=undefined (type=5), rhs=2 (type=0)"}));
}

TEST_F(ObjectsGame, OperatorsMixVariablesValuesAndNumbers) {
    g_lines.clear();
    RunScript("operators_mixed", nullptr, nullptr, {});
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "mixed 3.75 -3.75 -1.25 7.50 -2.75 14.06 0.75",
                           "div mod 1 -1 -3 1.75",
                           "bits 8 15 5 -1 16 -4 3",
                           "not 0 1 a",
                           "texts abcd <abc abc",
                           "resources 4 0 3",
                       }));
    EXPECT_EQ(g_errors, (std::vector<std::string>{"invalid type for unary - lhs=0 (type=0), rhs=a (type=1)",
                                                  "unable to add a number to string"}));
}

TEST_F(ObjectsGame, ResourceMarkersAreResolvedByNameAtLoad) {
    std::vector<std::string> seen;
    for (ResourceReference** r = m_link.resources; *r; ++r)
        seen.push_back(std::string((*r)->name) + "=" + std::to_string((*r)->index));
    EXPECT_EQ(seen, (std::vector<std::string>{"obj_victim=4", "obj_parent=0", "obj_other=2", "obj_child=1",
                                              "rm_test=0", "sum=3"}));
    // A name the data file lacks refuses the load and names what is missing.
    CompiledGame_Release();
    RegisterBuiltins();
    ResourceReference missing = {"spr_gone", RESOURCE_SPRITE, -1};
    ResourceReference* list[] = {&missing, nullptr};
    ObjectsGame_FillLink(&m_link);
    m_link.resources = list;
    Runner_UseLink(&m_link);
    EXPECT_FALSE(Runner_LoadFromMemory(m_link.data, m_link.dataSize));
    EXPECT_EQ(Runner_LoadError(), "Error on load\nUnable to find sprite spr_gone\n");
}

TEST_F(ObjectsGame, ScriptsAreCalledDirectlyAndByIndexWithTheirFrames) {
    g_lines.clear();
    RunScript("calls", Instance_Find(100001), Instance_Find(100002), {(double)Script_Find("sum")});
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "called from - kxl_Script_sum (line 1)\ncalled from - kxl_Script_calls (line 4)\n",
                           "called from - kxl_Script_sum (line 1)\ncalled from - kxl_Script_calls (line 5)\n",
                           "calls 5 ab",
                       }));
    EXPECT_EQ(g_pStackTraceHead, nullptr); // every frame popped on the way out
}

TEST_F(ObjectsGame, BuiltinVariablesGoThroughTheirGettersAndSetters) {
    g_lines.clear();
    CInstance* self = Instance_Find(100002);
    RunScript("builtins", self, self, {});
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           // solid: nonzero of -0.6; alarm[12] is alarm[0]; image_single 3 sets the frame and
                           // stops the animation; hspeed 3, vspeed -4 give speed 5 and direction 53.13; id kept
                           "instance 1 5 3 0 5 53.13 100002",
                           // score rounds ties to even; room_speed 0.6 becomes 1; keyboard_key 300 is ignored
                           "global 2 1 0 320 4",
                       }));
    EXPECT_EQ(self->alarms[0], 5);
    EXPECT_EQ(Run_CurrentRoom->speed, 1);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ObjectsGame, EventRecursionStopsWithItsFatalError) {
    CInstance* i = Command_CreateInstance(kRecurse, 0, 0);
    PerformEvent_Instance(i, i, EVENT_OTHER, 10);
    int32_t slot = -1;
    for (VariableReference** v = m_link.variables; *v; ++v)
        if (std::strcmp((*v)->name, "depth_reached") == 0) slot = (*v)->slot;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_pGlobalObject->GetSlot(slot)->val, 32);
    EXPECT_EQ(g_errors,
              (std::vector<std::string>{
                  "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"}));
    EXPECT_EQ(g_EventRecursion, 0);
}

TEST_F(ObjectsGame, DestroyedInstancesLeaveAfterThePhase) {
    Command_CreateInstance(kKiller, 0, 0);
    CInstance* a = Command_CreateInstance(kVictim, 0, 0);
    CInstance* b = Command_CreateInstance(kVictim, 0, 0);
    int32_t ia = a->id, ib = b->id;
    g_lines.clear();
    DoAStep();
    ASSERT_EQ(g_lines.size(), 3u);
    // with (obj_victim) visits the later instance first.
    EXPECT_EQ(g_lines[0], "destroyed " + std::to_string(ib));
    EXPECT_EQ(g_lines[1], "destroyed " + std::to_string(ia));
    // Marked instances stay in the room's list during the phase (7 instances) but with-statements skip them.
    EXPECT_EQ(g_lines[2], "after destroy 7 0");
    EXPECT_EQ(Instance_Find(ia), nullptr);
    EXPECT_EQ(Instance_Find(ib), nullptr);
    EXPECT_EQ(Run_CurrentRoom->activeList.count, 5);
    EXPECT_EQ(Object_Get(kVictim)->allInstances.count, 0);
    (void)kParent;
    (void)kChild;
    (void)kOther;
}

// From the room's start, before any frame is drawn, the window's mouse mapping knows the running room and its
// size; the game's end leaves it without a room.
TEST_F(ObjectsGame, TheStartedRoomIsWhatTheMouseMapsThrough) {
    EXPECT_TRUE(g_WindowFacts.roomRunning);
    EXPECT_EQ(g_WindowFacts.roomWidth, Run_CurrentRoom->width);
    EXPECT_EQ(g_WindowFacts.roomHeight, Run_CurrentRoom->height);
    Run_EndGame();
    EXPECT_FALSE(g_WindowFacts.roomRunning);
}
