#include "../Object/ObjectTestSupport.h"
#include "Variable/Variable_BuiltIn.h"
#include "os/OS_Window.h"
#include "Variable/Variable_Main.h"
#include "Support/Support_File.h"
#include "Support/Support_Various.h"
#include <ctime>
#include <cstdlib>
#include <cmath>

namespace {
class VariableTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        InitBuiltinVariables();
        g_InstanceVariableSlots = 8;
        g_pGlobalObject = QNObjectBase_Alloc(8, VALUE_UNSET, true);
        MakeObject(0, "obj_base");
        MakeObject(1, "obj_child", 0);
        MakeObject(2, "obj_other");
    }
    void TearDown() override {
        QNObjectBase_Free(g_pGlobalObject);
        g_pGlobalObject = nullptr;
        g_CurrentArguments = ScriptArguments{};
        RunVariables_Reset();
        ObjectTest::TearDown();
    }
    static int32_t Id(const char* name) {
        int32_t id = FindBuiltinVariable(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    double Read(QNObjectBase* o, const char* name, int32_t index = ARRAY_INDEX_NO_INDEX) {
        QNValue v = QNValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(o, Id(name), index, &v)) << name;
        double d = v.val;
        QNValue_Free(&v);
        return d;
    }
    bool Write(QNObjectBase* o, const char* name, double d, int32_t index = ARRAY_INDEX_NO_INDEX) {
        QNValue v = QNValue_MakeReal(d);
        return Variable_SetValue(o, Id(name), index, &v);
    }
    static QNValue Num(double d) { return QNValue_MakeReal(d); }
};
} // namespace

TEST_F(VariableTest, RegistryIdsAndNames) {
    EXPECT_EQ(FindBuiltinVariable("x"), 0);
    EXPECT_EQ(FindBuiltinVariable("argument_relative"), 85);
    EXPECT_EQ(BuiltinVariable_FirstGlobal(), 85);
    EXPECT_EQ(FindBuiltinVariable("os_type"), 203);
    EXPECT_EQ(FindBuiltinVariable("X"), -1);
    EXPECT_STREQ(BuiltinVariable_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVariable_GetName(BuiltinVariable_Count()), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVariable_GetName(FindBuiltinVariable("layer")), "layer");
    EXPECT_EQ(FindBuiltinVariable("layer"), 84);

    std::string shown;
    static std::string* out = &shown;
    BuiltinVariable_SetMessageOutput([](const char* t) { *out = t; });
    while (BuiltinVariable_Count() < kMaxBuiltinVariables) RegisterBuiltinVariable("filler", nullptr, nullptr);
    RegisterBuiltinVariable("one_too_many", nullptr, nullptr);
    EXPECT_EQ(shown, "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(BuiltinVariable_Count(), kMaxBuiltinVariables);
    EXPECT_EQ(FindBuiltinVariable("one_too_many"), -1);
    BuiltinVariable_SetMessageOutput(nullptr);
}

// The registry emptied at shut-down (and before a game change) knows no names: a lookup finds nothing rather than an
// id past the entries, and registering again gives every name its entry back.
TEST_F(VariableTest, AClearedRegistryFindsNoNames) {
    ASSERT_GE(FindBuiltinVariable("room_speed"), 0);
    ClearBuiltinVariables();
    EXPECT_EQ(BuiltinVariable_Count(), 0);
    EXPECT_EQ(FindBuiltinVariable("room_speed"), -1);
    EXPECT_EQ(FindBuiltinVariable("x"), -1);
    InitBuiltinVariables();
    const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable("room_speed"));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "room_speed");
}

TEST_F(VariableTest, ATableOverflowIsShownInAMessageBox) {
    static std::string shown;
    shown.clear();
    pwin::TMessageBoxHook before = pwin::SetMessageBoxHook([](const char*, const char* text,
                                                              const std::vector<std::string>&, int) {
        shown = text;
        return 0;
    });
    while (BuiltinVariable_Count() < kMaxBuiltinVariables) RegisterBuiltinVariable("filler", nullptr, nullptr);
    RegisterBuiltinVariable("one_too_many", nullptr, nullptr);
    pwin::SetMessageBoxHook(before);
    EXPECT_EQ(shown, "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(BuiltinVariable_Count(), kMaxBuiltinVariables);
}

TEST_F(VariableTest, InstanceVariableConversions) {
    CInstance* i = Create(0, 10, 10);
    struct Case { const char* name; double written; double read; int32_t index; } cases[] = {
        {"solid", -0.6, 1, ARRAY_INDEX_NO_INDEX},        // nonzero after rounding
        {"solid", 0.4, 0, ARRAY_INDEX_NO_INDEX},
        {"timeline_running", 0.5, 0, ARRAY_INDEX_NO_INDEX},   // flag: 0.5 rounds to 0
        {"timeline_running", 0.51, 1, ARRAY_INDEX_NO_INDEX},
        {"image_blend", 2.5000000001, 2, ARRAY_INDEX_NO_INDEX}, // float-rounded: exactly 2.5 in single precision
        {"path_positionprevious", 2, 1, ARRAY_INDEX_NO_INDEX},
        {"direction", -30, 330, ARRAY_INDEX_NO_INDEX},
        {"alarm", 5, 5, 3},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Write(i, c.name, c.written, c.index)) << c.name;
        EXPECT_DOUBLE_EQ(Read(i, c.name, c.index), c.read) << c.name << " " << c.written;
    }
    // Alarm indices outside 0..11, and no index, mean alarm 0.
    Write(i, "alarm", 7, 12);
    EXPECT_EQ(i->GetAlarm(0), 7);
    EXPECT_EQ(Read(i, "alarm"), 7);
    // image_single
    Write(i, "image_index", 2);
    Write(i, "image_single", -1);
    EXPECT_EQ(i->imageSpeed, 1);
    EXPECT_EQ(i->imageIndex, 2);
    Write(i, "image_single", 3);
    EXPECT_EQ(i->imageIndex, 3);
    EXPECT_EQ(i->imageSpeed, 0);
    i->imageSpeed = 0.5f;
    EXPECT_EQ(Read(i, "image_single"), -1);
    // sprite_index without a sprite resets a non-negative image index
    i->imageIndex = 2;
    Write(i, "sprite_index", -1);
    EXPECT_EQ(i->imageIndex, 0);
    // x: unchanged position leaves the box clean
    i->Compute_BoundingBox(false);
    Write(i, "x", 10);
    EXPECT_EQ(i->bboxDirty, 0);
    Write(i, "x", 12);
    EXPECT_EQ(i->bboxDirty, 1);
    // depth: the same depth changes nothing, a new one asks for a re-sort once
    Write(i, "depth", i->depth);
    EXPECT_EQ(DepthChangeArray.count, 0);
    Write(i, "depth", 5);
    Write(i, "depth", 6);
    EXPECT_EQ(DepthChangeArray.count, 1);
    // layer: a missing layer leaves the instance on none
    Write(i, "layer", 99999);
    EXPECT_EQ(Read(i, "layer"), -1);
    EXPECT_EQ(Read(i, "webgl_enabled"), 1);
    // read-only variables refuse writes quietly
    EXPECT_FALSE(Write(i, "id", 5));
    EXPECT_EQ(Read(i, "id"), i->id);
    // an instance variable read on the global object reads nothing
    QNValue v = QNValue_MakeUndefined();
    EXPECT_FALSE(Variable_GetValue(g_pGlobalObject, Id("x"), ARRAY_INDEX_NO_INDEX, &v));
}

TEST_F(VariableTest, GlobalVariables) {
    Run_CurrentRoom->speed = 30;
    struct Case { const char* name; double written; double read; int32_t index; } cases[] = {
        {"background_visible", 0.5, 0, 3},
        {"background_visible", 0.51, 1, 3},
        {"room_persistent", 1.5, 1, ARRAY_INDEX_NO_INDEX},
        {"room_speed", 0.6, 1, ARRAY_INDEX_NO_INDEX},
        {"transition_kind", 5, 0, ARRAY_INDEX_NO_INDEX},
        {"view_xview", 40, 40, 8},                         // index 8 is slot 0
        {"score", 2.5, 2, ARRAY_INDEX_NO_INDEX},           // ties to even
        {"score", 3.5, 4, ARRAY_INDEX_NO_INDEX},
    };
    for (const Case& c : cases) {
        Write(g_pGlobalObject, c.name, c.written, c.index);
        EXPECT_DOUBLE_EQ(Read(g_pGlobalObject, c.name, c.index), c.read) << c.name;
    }
    EXPECT_EQ(Read(g_pGlobalObject, "view_xview"), 40);
    EXPECT_EQ(Read(g_pGlobalObject, "view_xview", -1), 40);
    EXPECT_EQ(Run_CurrentRoom->backgrounds[3].visible, true);
    // Ignored writes
    Write(g_pGlobalObject, "keyboard_key", 300);
    Write(g_pGlobalObject, "mouse_button", 4);
    EXPECT_EQ(Read(g_pGlobalObject, "keyboard_key"), 0);
    EXPECT_EQ(Read(g_pGlobalObject, "mouse_button"), 0);
    // room_speed below 1 is refused with a message
    std::vector<std::pair<std::string, bool>> reports;
    static auto* rep = &reports;
    Error_SetReportHook([](const char* t, bool fatal) { rep->emplace_back(t, fatal); });
    EXPECT_FALSE(Write(g_pGlobalObject, "room_speed", 0.4));
    EXPECT_EQ(Run_CurrentRoom->speed, 1);
    Write(g_pGlobalObject, "room", 999);
    EXPECT_EQ(Run_RoomChangeRequest, -400);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], std::make_pair(std::string("Trying to set the room speed to a value <= 0."), false));
    EXPECT_EQ(reports[1], std::make_pair(std::string("Unexisting room number: 999"), true));
    Run_RoomChangeRequest = -1;
    Error_SetReportHook(nullptr);
    EXPECT_EQ(Read(g_pGlobalObject, "instance_id", 0), -4);
    Create(0);
    EXPECT_EQ(Read(g_pGlobalObject, "instance_count"), 1);
    EXPECT_EQ(Read(g_pGlobalObject, "instance_id", 0), m_room->activeList.head->id);
}

// room, transition_kind and error_occurred convert what is written as every other variable does: a string,
// an integer or a bool written to them is its number, never the value's bits read as a real.
TEST_F(VariableTest, RoomTransitionAndErrorFlagConvertStringsAndIntegers) {
    std::vector<std::pair<std::string, bool>> reports;
    static auto* rep = &reports;
    Error_SetReportHook([](const char* t, bool fatal) { rep->emplace_back(t, fatal); });
    auto make = [](int kind) {
        QNValue v = QNValue_MakeUndefined();
        switch (kind) {
        case 0: QNValue_MakeString(&v, "2"); break;
        case 1: v = QNValue_MakeInt32(2); break;
        case 2: v = QNValue_MakeCleared(VALUE_INT64); v.v64 = 2; break;
        default: v = QNValue_MakeReal(2); break;
        }
        return v;
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        reports.clear();
        QNValue v = make(kind);
        // No room 2 exists here: the request names room 2 (it would go to room 0 silently if read as bits).
        Variable_SetValue(g_pGlobalObject, Id("room"), ARRAY_INDEX_NO_INDEX, &v);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, "Unexisting room number: 2");
        Run_RoomChangeRequest = -1;
        // error_occurred: 2 is set.
        g_VMErrorOccurred = false;
        Variable_SetValue(g_pGlobalObject, Id("error_occurred"), ARRAY_INDEX_NO_INDEX, &v);
        EXPECT_TRUE(g_VMErrorOccurred);
        g_VMErrorOccurred = false;
        // transition_kind takes the number and then falls back to 0 with its console line.
        Variable_SetValue(g_pGlobalObject, Id("transition_kind"), ARRAY_INDEX_NO_INDEX, &v);
        EXPECT_EQ(Read(g_pGlobalObject, "transition_kind"), 0);
        QNValue_Free(&v);
    }
    Error_SetReportHook(nullptr);
}

// In a layer-format game room_speed is the frame-rate timer's rate: written as the number itself (not rounded),
// read back from the timer; the room's own speed is left alone. Below 1 it is refused as in any game.
TEST_F(VariableTest, RoomSpeedOfALayerFormatGameIsTheFrameRateTimers) {
    const bool wasVersion2 = IsVersion2;
    const double oldTarget = FrameRateTimer_GetTarget();
    IsVersion2 = true;
    Run_CurrentRoom->speed = 30;
    EXPECT_TRUE(Write(g_pGlobalObject, "room_speed", 45.5));
    EXPECT_EQ(FrameRateTimer_GetTarget(), 45.5);
    EXPECT_EQ(Read(g_pGlobalObject, "room_speed"), 45.5);
    EXPECT_EQ(Run_CurrentRoom->speed, 30);
    Error_SetReportHook([](const char*, bool) {});
    EXPECT_FALSE(Write(g_pGlobalObject, "room_speed", 0.4));
    Error_SetReportHook(nullptr);
    EXPECT_EQ(FrameRateTimer_GetTarget(), 45.5);
    IsVersion2 = false;
    EXPECT_EQ(Read(g_pGlobalObject, "room_speed"), 30);
    IsVersion2 = wasVersion2;
    FrameRateTimer_SetTarget(oldTarget);
}

// current_time counts the engine timer's milliseconds since the program started: its first read is no zero, and
// it lies between two readings of the timer taken around it.
TEST_F(VariableTest, CurrentTimeIsTheEngineTimersMilliseconds) {
    Timer_Init();
    Thread_SleepMicroseconds(3000);
    const int64_t before = Timer_GetMicroseconds() / 1000;
    const double read = Read(g_pGlobalObject, "current_time");
    const int64_t after = Timer_GetMicroseconds() / 1000;
    EXPECT_GE(before, 3);
    EXPECT_GE(read, (double)before);
    EXPECT_LE(read, (double)after);
    EXPECT_EQ(read, std::floor(read));
}

// temp_directory gives the temporary folder the file module read at start-up (TMPDIR here), with its separator.
TEST_F(VariableTest, TempDirectoryIsTheFolderKeptAtStartUp) {
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp/tessara_probe//", 1);
    File_GetTempDirectory();
    setenv("TMPDIR", "/elsewhere", 1); // read once: a later change is not seen
    QNValue v = QNValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetValue(g_pGlobalObject, Id("temp_directory"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_STREQ(QNValue_GetCString(&v), "/var/tmp/tessara_probe/");
    QNValue_Free(&v);
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    File_GetTempDirectory();
}

// The current_* variables read the clock in the date time zone: local time, or UTC after date_set_timezone(1).
TEST_F(VariableTest, TheCurrentTimeFollowsTheDateTimeZone) {
    const char* oldTz = std::getenv("TZ");
    std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "XXX-3", 1); // three hours east of UTC
    tzset();
    struct Zone {
        bool utc;
        int offset;
    };
    for (const Zone& z : {Zone{false, 3}, Zone{true, 0}}) {
        g_DateTimezoneUTC = z.utc;
        // Read within one second of the clock, so that both sides see the same hour.
        for (int tries = 0; tries < 3; ++tries) {
            std::time_t before = std::time(nullptr);
            double hour = Read(g_pGlobalObject, "current_hour");
            if (std::time(nullptr) != before) continue;
            std::tm utc{};
            gmtime_r(&before, &utc);
            EXPECT_EQ(hour, (utc.tm_hour + z.offset) % 24) << (z.utc ? "UTC" : "local");
            break;
        }
    }
    g_DateTimezoneUTC = false;
    if (oldTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(VariableTest, LivesAndHealthEventsRunOnTheCrossing) {
    CGameObject* o = Object_Get(0);
    int lives = 0, health = 0;
    On(o, EVENT_OTHER, 6, [&](CInstance*, CInstance*) { ++lives; });
    On(o, EVENT_OTHER, 9, [&](CInstance*, CInstance*) { ++health; });
    Create(0);
    g_RunVars.lives = 3;
    Write(g_pGlobalObject, "lives", 0);
    Write(g_pGlobalObject, "lives", 0);
    EXPECT_EQ(lives, 1);
    g_RunVars.health = 0;
    Write(g_pGlobalObject, "health", 0.5);
    EXPECT_EQ(health, 0);
    Write(g_pGlobalObject, "health", -1);
    EXPECT_EQ(health, 1);
}

TEST_F(VariableTest, ArgumentVariables) {
    QNValue a0 = Num(10), a1 = Num(11), a2 = Num(12);
    QNValue* args[] = {&a0, &a1, &a2};
    g_CurrentArguments = ScriptArguments{args, 3};
    EXPECT_EQ(Read(g_pGlobalObject, "argument1"), 11);
    EXPECT_EQ(Read(g_pGlobalObject, "argument", 2), 12);
    EXPECT_EQ(Read(g_pGlobalObject, "argument_count"), 3);
    QNValue v = QNValue_MakeUndefined();
    Variable_GetValue(g_pGlobalObject, Id("argument3"), ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    EXPECT_TRUE(Errors().empty());
    Variable_GetValue(g_pGlobalObject, Id("argument"), 3, &v);
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "illegal access of argument, argument is not provided to script");
    Write(g_pGlobalObject, "argument0", 99);
    EXPECT_EQ(a0.val, 99);
}

TEST_F(VariableTest, GlobalSlotsGetFlagsOnFirstAssignment) {
    QNValue v = Num(4);
    Variable_SetGlobal(100002, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_EQ(g_pGlobalObject->slots[2].flags, 7u);
    g_pGlobalObject->slots[2].flags = 1;
    Variable_SetGlobal(100002, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_EQ(g_pGlobalObject->slots[2].flags, 1u);
    QNValue out = QNValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobal(100002, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 4);
    // Element access through an index
    QNValue e = Num(7);
    Variable_SetGlobal(100003, 32005, &e);
    QNValue_Free(&out);
    EXPECT_TRUE(Variable_GetGlobal(100003, 32005, &out));
    EXPECT_EQ(out.val, 7);
    QNValue_Free(&out);
}

TEST_F(VariableTest, TargetsReachInstancesInOrder) {
    CInstance* a = Create(0);
    CInstance* b = Create(1);
    CInstance* c = Create(2);
    QNValue v = Num(5);
    // object 0 reaches its own and its child's instances
    EXPECT_TRUE(Variable_SetSlotByTarget(0, 1, ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(a->GetSlot(1)->val, 5);
    EXPECT_EQ(b->GetSlot(1)->val, 5);
    EXPECT_EQ(c->GetSlot(1)->kind, VALUE_UNSET);
    // an instance id reaches a deactivated instance; the object index does not
    c->deactivated = 1;
    QNValue w = Num(8);
    Variable_SetSlotByTarget(c->id, 1, ARRAY_INDEX_NO_INDEX, &w);
    EXPECT_EQ(c->GetSlot(1)->val, 8);
    QNValue out = QNValue_MakeUndefined();
    EXPECT_FALSE(Variable_GetSlotByTarget(2, 1, ARRAY_INDEX_NO_INDEX, &out));
    // builtin variables by target
    EXPECT_TRUE(Variable_GetValueByTarget(1, Id("id"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, b->id);
    // a target without instances
    EXPECT_FALSE(Variable_GetValueByTarget(77, Id("x"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_TRUE(g_VariableNoInstance);
    EXPECT_FALSE(Variable_SetValueByTarget(77, Id("x"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_FALSE(Variable_SetValueByTarget(2, Id("x"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Unable to find any instance for object index '77' name '(null)'",
                                                  "Unable to find any instance for object index '2' name 'obj_other'"}));
    // an instance changed into a child of the target this step: found by the value read, not the slot read
    c->deactivated = 0;
    m_room->DeleteInstance(a);
    m_room->DeleteInstance(b);
    c->ChangeObject(1);
    EXPECT_TRUE(Variable_GetValueByTarget(0, Id("id"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, c->id);
    EXPECT_FALSE(Variable_GetSlotByTarget(0, 1, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_STREQ(Variable_TargetObjectName(-3), "obj_child");
    EXPECT_STREQ(Variable_TargetObjectName(123456), "<unknown_object>");
    QNValue_Free(&out);
}

TEST_F(VariableTest, AllWithoutInstances) {
    QNValue out = QNValue_MakeUndefined(), v = Num(1);
    EXPECT_FALSE(Variable_GetValueByTarget(-3, Id("x"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_TRUE(g_VariableNoInstance);
    EXPECT_FALSE(Variable_SetValueByTarget(-3, Id("x"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Unable to find any instance for object index '-3'"}));
    EXPECT_STREQ(Variable_TargetObjectName(-3), "<unknown_object>");
}

TEST_F(VariableTest, ScopeChainReadsInnermostFirst) {
    QNObjectBase* inner = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    inner->scopeLink = g_pGlobalObject;
    g_pScopeHead = inner;
    QNValue v = Num(1);
    Variable_SetScoped(100001, ARRAY_INDEX_NO_INDEX, &v); // unset everywhere: written on the head
    EXPECT_EQ(inner->slots[1].val, 1);
    QNValue g = Num(2);
    g_pGlobalObject->slots[2] = g;
    g_pGlobalObject->slots[2].flags = 7;
    Variable_SetScoped(100002, ARRAY_INDEX_NO_INDEX, &v); // set on the global object: written there
    EXPECT_EQ(g_pGlobalObject->slots[2].val, 1);
    QNValue out = QNValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetScoped(100002, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 1);
    g_pGlobalObject->slots[2].flags = 1; // not configurable
    EXPECT_FALSE(Variable_DeleteScoped(100002, ARRAY_INDEX_NO_INDEX));
    EXPECT_TRUE(Variable_DeleteScoped(100003, ARRAY_INDEX_NO_INDEX));
    g_pScopeHead = nullptr;
    QNObjectBase_Free(inner);
}

// A number past the integer range, or an infinity, is held to the nearest end of it (an alarm of +inf is far away,
// not off); NaN is 0.
TEST_F(VariableTest, NumbersPastTheIntegerRangeAreHeldToItsEnds) {
    CInstance* i = Create(0, 10, 10);
    struct Case { const char* name; double written; double read; } cases[] = {
        {"alarm", 1e20, INT32_MAX},      {"alarm", NAN, 0},          {"alarm", INFINITY, INT32_MAX},
        {"alarm", 1e300, INT32_MAX},     {"alarm", 2147483648.0, INT32_MAX}, {"alarm", -INFINITY, INT32_MIN},
        {"image_blend", -1e300, 2147483648.0}, // read back as the unsigned colour
        {"solid", 1e20, 1},              {"visible", NAN, 0},        {"path_endaction", 3e9, INT32_MAX},
    };
    for (const Case& c : cases) {
        Write(i, c.name, c.written);
        EXPECT_EQ(Read(i, c.name), c.read) << c.name << " " << c.written;
    }
    Write(g_pGlobalObject, "score", 1e20);
    EXPECT_EQ(Read(g_pGlobalObject, "score"), INT32_MAX);
    std::vector<std::string> reports;
    static auto* rep = &reports;
    Error_SetReportHook([](const char* t, bool) { rep->push_back(t); });
    Write(g_pGlobalObject, "room", 1e300);
    EXPECT_EQ(Run_RoomChangeRequest, -400);
    EXPECT_EQ(reports, std::vector<std::string>{"Unexisting room number: 2147483647"});
    Run_RoomChangeRequest = -1;
    Error_SetReportHook(nullptr);
}
