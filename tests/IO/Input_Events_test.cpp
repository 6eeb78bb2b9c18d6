// Input events raised for instances: keyboard, key press and release, mouse buttons, enter and leave, and the
// gestures recognised from the pointer history.
#include "../Object/ObjectTestSupport.h"
#include "../Support/DsTestUtil.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_InputEvents.h"
#include "Room/Room_GUI.h"
#include "Run/Run_Command.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Graphics_API/Graphics_Display.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Support/Support_Various.h"
#include "Function/Function_Interaction.h"
#include "Code/Code_Function.h"
#include <cstdlib>

void MotionInstance_Register();

namespace {

int64_t& Clock() {
    static int64_t t = 1000000;
    return t;
}

class InputEventTest : public ObjectTest {
protected:
    std::vector<std::string> log;
    void SetUp() override {
        ObjectTest::SetUp();
        Support_InitThreadMarker();
        IO_Init();
        IO_StartStep();
        g_MainWindow = MainWindowState{};
        g_WindowFacts = GR_WindowFacts{};
        GR_Window_ResetPortMappings();
        Gesture_SetClock([] { return Clock(); });
        Gesture_SetDpi(96, 96);
        g_GestureSettings = GestureSettings{};
        // Instances are 20 x 20 squares at their position.
        Events_SetPointTest([](CInstance* inst, float x, float y) {
            return x >= inst->x && x < inst->x + 20 && y >= inst->y && y < inst->y + 20;
        });
    }
    void TearDown() override {
        Gesture_Shutdown();
        Events_SetPointTest(nullptr);
        Gesture_SetClock(nullptr);
        g_WindowFacts = GR_WindowFacts{};
        IO_Shutdown();
        ObjectTest::TearDown();
    }
    void Log(CGameObject* o, int type, int subtype, const std::string& name) {
        On(o, type, subtype, [this, name](CInstance* self, CInstance*) {
            log.push_back(name + "@" + std::to_string(self->id));
        });
    }
    // One step: messages sent before it, then the input passes of the frame step.
    void Step() {
        Clock() += 16667;
        IO_StartStep();
        HandleKeyboard();
        HandleMouse();
    }
    static void Mouse(int b, bool down, int x, int y) {
        IO_OnMouseMove(x, y);
        if (down) IO_OnMouseDown(b, x, y);
        else IO_OnMouseUp(b, x, y);
    }
    static std::string MapValue(int map, const char* key) {
        CDS_Map* m = DsMap_Get(map);
        DsMapNode* n = m ? m->Find(V(key).p()) : nullptr;
        if (!n) return "-";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", n->value.val);
        return buf;
    }
    static std::vector<int> Kinds() {
        std::vector<int> k;
        for (int i = 0; i < Gesture_EventCount(); ++i) k.push_back(Gesture_Event(i).kind);
        return k;
    }
};

} // namespace

TEST_F(InputEventTest, KeyboardEventsPerStep) {
    CGameObject* o = MakeObject(0, "o");
    Log(o, EVENT_KEYBOARD, 'A', "kbA");
    Log(o, EVENT_KEYPRESS, 'A', "pressA");
    Log(o, EVENT_KEYRELEASE, 'A', "releaseA");
    Log(o, EVENT_KEYBOARD, 1, "kbAny");
    Log(o, EVENT_KEYBOARD, 0, "kbNone");
    Log(o, EVENT_KEYPRESS, 0, "pressNone");
    Log(o, EVENT_KEYRELEASE, 0, "releaseNone");
    ObjectLists_Build();
    CInstance* i = Create(0);
    std::string id = "@" + std::to_string(i->id);
    IO_OnKeyDown('A', false);
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"kbA" + id, "pressA" + id, "kbAny" + id, "releaseNone" + id}));
    log.clear();
    IO_OnKeyDown('A', true);
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"kbA" + id, "kbAny" + id, "pressNone" + id, "releaseNone" + id}));
    log.clear();
    IO_OnKeyUp('A');
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"releaseA" + id, "kbNone" + id, "pressNone" + id}));
    log.clear();
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"kbNone" + id, "pressNone" + id, "releaseNone" + id}));
}

TEST_F(InputEventTest, MouseButtonsEnterLeaveAndNewInstances) {
    CGameObject* o = MakeObject(0, "o");
    Log(o, EVENT_MOUSE, 4, "leftPress");
    Log(o, EVENT_MOUSE, 12, "globalPress");
    Log(o, EVENT_MOUSE, 10, "enter");
    Log(o, EVENT_MOUSE, 11, "leave");
    Log(o, EVENT_MOUSE, 8, "rightRelease");
    ObjectLists_Build();
    CInstance* a = Create(0, 100, 100);
    std::string id = "@" + std::to_string(a->id);
    // Pressing left and right in one step runs the global press twice; the local press only over the instance.
    Mouse(1, true, 105, 105);
    Mouse(2, true, 105, 105);
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"leftPress" + id, "globalPress" + id, "globalPress" + id, "enter" + id}));
    log.clear();
    Mouse(1, false, 105, 105);
    Mouse(2, false, 105, 105);
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"rightRelease" + id}));
    log.clear();
    IO_OnMouseMove(300, 300);
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"leave" + id}));

    // An instance created during a mouse event does not get that event in the same pass.
    CGameObject* spawner = MakeObject(1, "spawner");
    On(spawner, EVENT_MOUSE, 12, [this](CInstance*, CInstance*) {
        log.push_back("spawn");
        Create(1);
    });
    ObjectLists_Build();
    Create(1);
    log.clear();
    Mouse(3, true, 0, 0);
    Step();
    EXPECT_EQ(std::count(log.begin(), log.end(), "spawn"), 1);
}

// Whether the mouse is over an instance is the instance's own: each one made and destroyed, round after round,
// starts outside (one made under the still mouse is entered once, one made away from it is neither entered nor
// left), and a copy made under the mouse is entered in its turn while the original, entered already, is not.
TEST_F(InputEventTest, EnterAndLeaveBelongToEachInstanceOverCreateDestroyAndCopy) {
    CGameObject* o = MakeObject(0, "o");
    Log(o, EVENT_MOUSE, 10, "enter");
    Log(o, EVENT_MOUSE, 11, "leave");
    ObjectLists_Build();
    IO_OnMouseMove(105, 105);
    for (int round = 0; round < 20; ++round) {
        CInstance* under = Create(0, 100, 100);
        CInstance* away = Create(0, 300, 300);
        const std::string id = "@" + std::to_string(under->id);
        log.clear();
        Step();
        EXPECT_EQ(log, (std::vector<std::string>{"enter" + id})) << "round " << round;
        log.clear();
        Step();
        EXPECT_TRUE(log.empty()) << "round " << round;
        Command_DestroyInstance(under);
        Command_DestroyInstance(away);
        m_room->PurgeDestroyed();
        Step();
        EXPECT_TRUE(log.empty()) << "round " << round;
    }

    int copyId = -1;
    if (!Code_Function_Find("instance_copy", &copyId)) MotionInstance_Register();
    ASSERT_TRUE(Code_Function_Find("instance_copy", &copyId));
    CInstance* original = Create(0, 100, 100);
    Step();
    log.clear();
    QNValue noEvents = QNValue_MakeReal(0), made = QNValue_MakeUndefined();
    QNValue* args[] = {&noEvents};
    VM_CallBuiltin(original, original, &made, 1, copyId, args);
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"enter@" + std::to_string((int)made.val)}));
    // Moving away, both are left.
    log.clear();
    IO_OnMouseMove(300, 300);
    Step();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "leave@" + std::to_string(original->id)), 1);
}

TEST_F(InputEventTest, QuickClicksGiveTapsAndADoubleTap) {
    g_WindowFacts.layerFormat = true;
    Mouse(1, true, 50, 50);
    Mouse(1, false, 50, 50); // a click within one step
    Step();
    EXPECT_TRUE(Kinds().empty());
    Step(); // the release step: the tap
    ASSERT_EQ(Kinds(), (std::vector<int>{0}));
    EXPECT_EQ(MapValue(Gesture_Event(0).mapId, "tapcount"), "1");
    EXPECT_EQ(MapValue(Gesture_Event(0).mapId, "rawposX"), "50");
    Mouse(1, true, 52, 50); // again, near and soon
    Step();
    EXPECT_TRUE(Kinds().empty());
    Mouse(1, false, 52, 50);
    Step();
    ASSERT_EQ(Kinds(), (std::vector<int>{0, 1}));
    EXPECT_EQ(MapValue(Gesture_Event(0).mapId, "tapcount"), "2");
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_TRUE(Kinds().empty());
}

// Data without layers knows no gestures: a click raises no gesture event and the gesture builtins are not there.
TEST_F(InputEventTest, OlderDataHasNoGestures) {
    g_WindowFacts.layerFormat = false;
    Mouse(1, true, 50, 50);
    Mouse(1, false, 50, 50);
    for (int i = 0; i < 3; ++i) {
        Step();
        EXPECT_TRUE(Kinds().empty()) << i;
    }
    Mouse(1, true, 50, 50); // held: no drag either
    for (int i = 0; i < 20; ++i) {
        Step();
        EXPECT_TRUE(Kinds().empty()) << i;
    }
    Mouse(1, false, 50, 50);
    Step();
    EXPECT_TRUE(Kinds().empty());
    // The registration, in a child process so that this one's builtins stay as they are.
    auto registerAlone = [] {
        Code_Function_Free();
        Function_Interaction_Register();
        int id = -1;
        const bool io = Code_Function_Find("mouse_clear", &id);
        const bool gestures = Code_Function_Find("gesture_drag_time", &id);
        std::_Exit(io && !gestures ? 0 : 1);
    };
    EXPECT_EXIT(registerAlone(), ::testing::ExitedWithCode(0), "");
}

TEST_F(InputEventTest, HoldingStillStartsADragAndAFastReleaseFlicks) {
    g_WindowFacts.layerFormat = true;
    Mouse(1, true, 10, 10);
    std::vector<int> all;
    for (int i = 0; i < 12; ++i) {
        Step(); // 12 steps of 1/60 s: past the drag time of 0.16 s without moving
        for (int k : Kinds()) all.push_back(k);
    }
    ASSERT_EQ(all, (std::vector<int>{2}));
    IO_OnMouseMove(20, 10);
    Step();
    ASSERT_EQ(Kinds(), (std::vector<int>{3}));
    EXPECT_EQ(MapValue(Gesture_Event(0).mapId, "rawdiffX"), "10");
    IO_OnMouseMove(60, 10); // 40 pixels in a step: far above 2 inches a second
    Step();
    Mouse(1, false, 60, 10);
    Step();
    ASSERT_EQ(Kinds(), (std::vector<int>{4, 5}));
    EXPECT_EQ(MapValue(Gesture_Event(0).mapId, "isflick"), "1");

    // A slow release is no flick.
    Mouse(1, true, 10, 10);
    for (int i = 0; i < 12; ++i) Step();
    Step();
    Mouse(1, false, 10, 10);
    Step();
    ASSERT_EQ(Kinds(), (std::vector<int>{4}));
    EXPECT_EQ(MapValue(Gesture_Event(0).mapId, "isflick"), "0");
}

TEST_F(InputEventTest, MovingFarStartsADragAtOnceAndGesturesReachInstancesUnderThem) {
    g_WindowFacts.layerFormat = true;
    CGameObject* o = MakeObject(0, "o");
    Log(o, EVENT_GESTURE, 2, "dragStart");
    Log(o, EVENT_GESTURE, 2 + 64, "globalDragStart");
    ObjectLists_Build();
    CInstance* a = Create(0, 0, 0);
    std::string id = "@" + std::to_string(a->id);
    Mouse(1, true, 5, 5);
    Step();
    IO_OnMouseMove(5, 40); // more than 0.1 inch in one step
    Step();
    EXPECT_EQ(Kinds(), (std::vector<int>{2}));
    EXPECT_EQ(log, (std::vector<std::string>{"dragStart" + id, "globalDragStart" + id}));
    EXPECT_EQ(Gesture_EventSubtype(5, true), 69);
    EXPECT_EQ(Gesture_EventSubtype(13, false), -1);
}

TEST_F(InputEventTest, GestureMapsGiveThePointOnTheGuiLayer) {
    g_WindowFacts.layerFormat = true;
    // A GUI layer of half the back buffer's size: window points map to half their coordinates on it.
    const int oldW = g_GR.backBufferWidth, oldH = g_GR.backBufferHeight;
    g_GR.backBufferWidth = 200;
    g_GR.backBufferHeight = 100;
    GUI_SetSize(100, 50);
    Mouse(1, true, 50, 40);
    Mouse(1, false, 50, 40);
    Step();
    Step();
    ASSERT_EQ(Kinds(), (std::vector<int>{0}));
    const int map = Gesture_Event(0).mapId;
    EXPECT_EQ(MapValue(map, "rawposX"), "50");
    EXPECT_EQ(MapValue(map, "rawposY"), "40");
    EXPECT_EQ(MapValue(map, "guiposX"), "25");
    EXPECT_EQ(MapValue(map, "guiposY"), "20");
    EXPECT_EQ(MapValue(map, "guistartposX"), "25");
    EXPECT_EQ(MapValue(map, "guistartposY"), "20");
    GUI_Reset();
    g_GR.backBufferWidth = oldW;
    g_GR.backBufferHeight = oldH;
}

TEST_F(InputEventTest, GestureSettingsThroughTheirBuiltins) {
    static bool registered = [] {
        Gesture_RegisterBuiltins();
        return true;
    }();
    (void)registered;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double far = (double)INT64_MAX / 1000000.0;
    struct Case {
        const char* set;
        const char* get;
        double given, read;
    } cases[] = {
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.25, 0.25},
        {"gesture_drag_time", "gesture_get_drag_time", 1.5, 1.5},
        {"gesture_rotate_time", "gesture_get_rotate_time", 0.0000019, 0.000001}, // whole microseconds
        // Times beyond what microseconds hold, infinities included, are held to the ends; NaN is 0.
        {"gesture_drag_time", "gesture_get_drag_time", inf, far},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", -inf, -far},
        {"gesture_rotate_time", "gesture_get_rotate_time", 1e300, far},
        {"gesture_drag_time", "gesture_get_drag_time", nan, 0},
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.5, 0.5},
        {"gesture_flick_speed", "gesture_get_flick_speed", 3, 3},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 30, 30},
        {"gesture_tap_count", "gesture_get_tap_count", 0, 0},
        {"gesture_tap_count", "gesture_get_tap_count", 1, 1},
    };
    for (const Case& c : cases) {
        Call(c.set, {V(c.given)});
        EXPECT_DOUBLE_EQ(Call(c.get, {}).num(), c.read) << c.set << " " << c.given;
    }

    // Gestures still run with settings at the limits: a rotate time far below 0 and a drag time of +inf.
    g_WindowFacts.layerFormat = true;
    Call("gesture_rotate_time", {V(-inf)});
    Call("gesture_drag_time", {V(inf)});
    Mouse(1, true, 10, 10);
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_TRUE(Kinds().empty()); // held still: never a drag
    Mouse(1, false, 10, 10);
    Step();
    EXPECT_EQ(Kinds(), (std::vector<int>{0}));

    // A setter called without its argument is a runtime error and changes nothing.
    static std::vector<std::string> errors;
    errors.clear();
    TErrorReportHook old = Error_SetReportHook([](const char* text, bool) { errors.push_back(text); });
    Call("gesture_flick_speed", {});
    Error_SetReportHook(old);
    EXPECT_EQ(errors, (std::vector<std::string>{"gesture_flick_speed() - wrong number of arguments"}));
    EXPECT_EQ(Call("gesture_get_flick_speed", {}).num(), 3);
    g_GestureSettings = GestureSettings{};
}
