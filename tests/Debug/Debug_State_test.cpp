// What the debugger reads back from the game's state: the physics block of an instance record taken from its
// body, objects reached through the handles the value records give out (never addresses), the instance picked by
// a press of the mouse while the game is held, and the dialogs noted among the frame's event tags.
#include "../TestSupport/ScriptObjectRuntime.h"
#include "../Physics/PhysicsTestSupport.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Remote.h"
#include "../TestSupport/Loopback.h"
#include "Function/Function_Interaction.h"
#include "IO/IO_Main.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Object.h"
#include "Object/Object_Main.h"
#include "Run/Run_Loop.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Data_Structures.h"
#include "os/OS_Dialog.h"
#include "os/OS_Window.h"
#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
std::vector<uint8_t> Request(uint32_t command, const std::vector<uint32_t>& words) {
    std::vector<uint32_t> all = {kDebugMagic, 44, (uint32_t)(16 + 4 * words.size()), command};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<uint8_t> bytes(all.size() * 4);
    std::memcpy(bytes.data(), all.data(), bytes.size());
    return bytes;
}

// A reply read as the tool reads it, from after its 12-byte head.
struct Reply {
    std::vector<uint8_t> bytes;
    size_t at = 12;
    template <typename T> T Take() {
        T v{};
        if (at + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof v);
        else ADD_FAILURE() << "the reply ends at " << bytes.size();
        at += sizeof v;
        return v;
    }
    uint32_t U32() { return Take<uint32_t>(); }
    float F32() { return Take<float>(); }
    uint64_t U64() { return Take<uint64_t>(); }
    std::string Text() {
        uint32_t n = U32();
        std::string s = n && at + n <= bytes.size() ? std::string((const char*)bytes.data() + at, n - 1) : "";
        at += n;
        return s;
    }
    bool Done() const { return at == bytes.size(); }
};

Reply Ask(uint32_t command, const std::vector<uint32_t>& words) {
    Reply r;
    std::vector<uint8_t> request = Request(command, words);
    EXPECT_TRUE(Debug_HandleRequest(request.data(), request.size(), &r.bytes)) << "command " << command;
    return r;
}

class DebuggerState : public PhysicsTest {
protected:
    void TearDown() override {
        Debug_Reset();
        IO_Clear();
        PhysicsTest::TearDown();
    }
};

TEST_F(DebuggerState, TheInstanceRecordCarriesItsBodysPhysics) {
    MakeWorld(0.1);
    MakeObject(0, "crate");
    CInstance* body = Create(0, 100, 50);
    ASSERT_EQ(Bind(BoxFixture(8, 8, 1), body), 0);
    ASSERT_TRUE(Set(body, "phy_linear_velocity_x", 30));
    ASSERT_TRUE(Set(body, "phy_angular_velocity", 45));
    CInstance* bare = Create(0, 10, 10);
    // The record's 56 items before the physics block, after the reply's count, the id and the found flag.
    Reply r = Ask(7, {1, (uint32_t)body->id});
    ASSERT_EQ(r.U32(), 1u);
    ASSERT_EQ(r.U32(), (uint32_t)body->id);
    ASSERT_EQ(r.U32(), 1u);
    r.at += 56 * 4;
    struct Item {
        const char* name;
        bool word;
    } items[18] = {{"phy_active", true},     {"phy_fixed_rotation", true},   {"phy_angular_velocity", false},
                   {"phy_linear_velocity_x", false}, {"phy_linear_velocity_y", false}, {"phy_speed_x", false},
                   {"phy_speed_y", false},   {"phy_position_x", false},      {"phy_position_y", false},
                   {"phy_rotation", false},  {"phy_bullet", true},           {"phy_com_x", false},
                   {"phy_com_y", false},     {"phy_dynamic", true},          {"phy_kinematic", true},
                   {"phy_inertia", false},   {"phy_mass", false},            {"phy_sleeping", true}};
    for (const Item& item : items) {
        double expected = Get(body, item.name);
        if (item.word) EXPECT_EQ(r.U32(), expected != 0 ? 1u : 0u) << item.name;
        else EXPECT_FLOAT_EQ(r.F32(), (float)expected) << item.name;
    }
    EXPECT_FLOAT_EQ(Get(body, "phy_linear_velocity_x"), 30);
    EXPECT_EQ(Get(body, "phy_dynamic"), 1);
    EXPECT_GT(Get(body, "phy_mass"), 0);
    // Without a sprite the four sprite sizes, and without a body the 18 physics items, are zeros.
    ASSERT_LT(bare->spriteIndex, 0);
    r = Ask(7, {1, (uint32_t)bare->id});
    r.at += 4 * 3 + 52 * 4;
    for (int k = 0; k < 4 + 18; k++) EXPECT_EQ(r.U32(), 0u) << "item " << 53 + k;
}

TEST_F(DebuggerState, APressWhileHeldPicksTheFirstInstanceUnderIt) {
    auto oldSprites = g_InstanceServices.spriteInfo;
    g_InstanceServices.spriteInfo = [](int32_t s, SpriteInfo* out) {
        if (s != 1) return false;
        out->frames = 1;
        out->width = 16, out->height = 8;
        out->bboxLeft = 0, out->bboxTop = 0, out->bboxRight = 15, out->bboxBottom = 7;
        out->xorigin = 8, out->yorigin = 4;
        return true;
    };
    MakeObject(0, "box")->spriteIndex = 1;
    CInstance* a = Create(0, 100, 50); // covers 92..107 x 46..53
    CInstance* b = Create(0, 104, 50); // covers 96..111
    CInstance* gone = Create(0, 200, 200);
    gone->markedForDeletion = 1;
    struct Case {
        int x, y;
        int32_t picked;
    } cases[] = {{100, 50, a->id}, {106, 52, a->id}, {110, 50, b->id}, {200, 200, -1}, {400, 10, -1}};
    for (const Case& c : cases) {
        IO_OnMouseDown(1, c.x, c.y);
        Debug_PickInstance();
        EXPECT_EQ(Debug_PickedInstance(), c.picked) << c.x << "," << c.y;
        // The tool's question (command 15) answers the same id.
        Reply r = Ask(15, {});
        EXPECT_EQ((int32_t)r.U32(), c.picked);
        IO_OnMouseUp(1, c.x, c.y);
        Debug_PickInstance();
        EXPECT_EQ(Debug_PickedInstance(), c.picked) << "a release picks nothing";
    }
    // A button held on picks once, at its press.
    IO_OnMouseDown(1, 100, 50);
    Debug_PickInstance();
    IO_OnMouseMove(110, 50);
    Debug_PickInstance();
    EXPECT_EQ(Debug_PickedInstance(), a->id);
    g_InstanceServices.spriteInfo = oldSprites;
}

// The paused state of a frame: every local of the frame, set or not; self and other as ids, or as object records
// when script objects are on.
TEST_F(DebuggerState, ThePausedFrameListsEveryLocalAndItsSelf) {
    MakeObject(0, "walker");
    CInstance* me = Create(0, 10, 10);
    VMFrame frame;
    frame.self = me;
    frame.locals = VM_CreateLocals(3);
    *frame.locals->GetSlot(1) = QNValue_MakeReal(5);
    VMFrame* savedFrame = g_pCurrentVMFrame;
    g_pCurrentVMFrame = &frame;
    Ask(3, {}); // pause
    g_VMDebugLoop.pauseRequested = false;
    bool wasObjects = ObjectRuntimeEnabled;
    for (bool objects : {false, true}) {
        ObjectRuntimeEnabled = objects;
        Reply r = Ask(11, {16}); // the locals only
        ASSERT_EQ(r.U32(), 1u) << "paused";
        r.at += 4 + 8 + 8 + 4; // memory figure, zero word, code, position
        if (objects) {
            EXPECT_EQ(r.U32() & 0x00FFFFFF, (uint32_t)VALUE_OBJECT);
            EXPECT_NE(r.U64(), 0u) << "self's handle";
            EXPECT_EQ(r.U32() & 0x00FFFFFF, (uint32_t)VALUE_OBJECT);
            EXPECT_EQ(r.U64(), 0u) << "no other";
        } else {
            EXPECT_EQ(r.U32(), (uint32_t)me->id);
            EXPECT_EQ(r.U32(), 0u);
        }
        ASSERT_EQ(r.U32(), 3u) << "three locals";
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(r.U32(), 200000u + k);
            uint32_t kind = r.U32() & 0x00FFFFFF;
            if (k == 1) {
                EXPECT_EQ(kind, (uint32_t)VALUE_REAL);
                EXPECT_EQ(r.Take<double>(), 5.0);
            } else {
                EXPECT_EQ(kind, (uint32_t)VALUE_UNSET) << "local " << k;
            }
        }
        EXPECT_EQ(r.U32(), 0u) << "no instance record";
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no call stack";
    }
    ObjectRuntimeEnabled = wasObjects;
    Ask(4, {}); // resume; the next state drops the handles given out
    Ask(11, {0});
    g_pCurrentVMFrame = savedFrame;
    QNObjectBase_Free(frame.locals);
}

struct AnswerNo : pdlg::Backend {
    pdlg::Result Run(const pdlg::Request&) override { return pdlg::Result{}; }
};

TEST_F(DebuggerState, DialogsAreNotedAmongTheFramesEvents) {
    static bool registered = [] {
        Function_Interaction_Register();
        return true;
    }();
    (void)registered;
    AnswerNo no;
    pdlg::Backend* oldDialogs = pdlg::SetBackend(&no);
    pwin::SetMessageBoxHook([](const char*, const char*, const std::vector<std::string>&, int def) { return def; });
    ASSERT_TRUE(Debug_OpenServer(FreeLoopbackPort()));
    bool wasLayer = IsVersion2, wasDisabled = g_DebuggerDisabled;
    IsVersion2 = true;
    g_DebuggerDisabled = false;
    Call("show_message", {"hello"});
    Call("show_question", {"really?"});
    EXPECT_EQ(Debug_EventTagCount(), 2);
    // The frame status hands them over: after the samples, fps, memory figure and zero, the u16 count and the
    // tags.
    Reply r = Ask(1, {1, 0});
    r.at += 8;
    uint32_t samples = r.U32();
    r.at += 4 * (size_t)samples + 4 + 4 + 8;
    EXPECT_EQ(r.Take<uint16_t>(), 2);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(r.Take<uint16_t>(), 1);
        EXPECT_EQ(r.Text(), "Show modal dialog");
    }
    // A game that does not allow debugging notes nothing.
    g_DebuggerDisabled = true;
    Call("show_message", {"quiet"});
    EXPECT_EQ(Debug_EventTagCount(), 0);
    IsVersion2 = wasLayer;
    g_DebuggerDisabled = wasDisabled;
    pwin::SetMessageBoxHook(nullptr);
    pdlg::SetBackend(oldDialogs);
}

class DebuggerObjects : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptObjectRuntime_Start();
    }
    void TearDown() override {
        Debug_Reset();
        Ds_DestroyAll();
        ScriptObjectRuntime_Reset();
    }
};

TEST_F(DebuggerObjects, ObjectsAreReachedThroughHandlesOnly) {
    QNObjectBase* o = JS_NewPlainObject();
    QNValue hp = QNValue_MakeReal(7);
    JS_Object_Put(o, &hp, "hp", false);
    QNValue name = QNValue_MakeUndefined();
    QNValue_MakeString(&name, "orc");
    JS_Object_Put(o, &name, "name", false);
    QNValue_Free(&name);
    int list = DsList_NewId();
    g_DsLists.slots[list] = new CDS_List();
    QNValue object = JS_ObjectValue(o);
    g_DsLists.slots[list]->Add(&object);
    QNValue pointer = QNValue_MakeCleared(VALUE_PTR);
    pointer.ptr = &hp;
    g_DsLists.slots[list]->Add(&pointer);

    // The list's window: an object record and a pointer record, each with a handle that is no address.
    Reply r = Ask(13, {1, 0, (uint32_t)list, 0});
    r.at += 4 * 5; // windows, kind, index, start, total
    ASSERT_EQ(r.U32(), 2u) << "count";
    EXPECT_EQ(r.U32() & 0x00FFFFFF, (uint32_t)VALUE_OBJECT);
    uint64_t objectHandle = r.U64();
    EXPECT_EQ(r.U32() & 0x00FFFFFF, (uint32_t)VALUE_PTR);
    uint64_t pointerHandle = r.U64();
    EXPECT_NE(objectHandle, 0u);
    EXPECT_NE(pointerHandle, 0u);
    EXPECT_NE(objectHandle, pointerHandle);
    for (uint64_t h : {objectHandle, pointerHandle}) {
        EXPECT_NE(h, (uint64_t)(uintptr_t)o);
        EXPECT_NE(h, (uint64_t)(uintptr_t)&hp);
    }
    // Command 8: the object's members by its handle; the pointer's handle, a forged one and 0 answer 0.
    auto lo = [](uint64_t v) { return (uint32_t)v; };
    auto hi = [](uint64_t v) { return (uint32_t)(v >> 32); };
    r = Ask(8, {4, lo(objectHandle), hi(objectHandle), lo(pointerHandle), hi(pointerHandle), 999, 0,
                lo((uint64_t)(uintptr_t)o), hi((uint64_t)(uintptr_t)o)});
    ASSERT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U64(), objectHandle);
    ASSERT_EQ(r.U32(), 1u);
    ASSERT_EQ(r.U32(), 2u) << "two members";
    std::map<std::string, std::string> members; // in the order the object's iterator gives them
    for (int k = 0; k < 2; k++) {
        std::string member = r.Text();
        uint32_t kind = r.U32() & 0x00FFFFFF;
        if (kind == VALUE_REAL) members[member] = std::to_string(r.Take<double>());
        else if (kind == VALUE_STRING) members[member] = r.Text();
        else ADD_FAILURE() << member << " has kind " << kind;
    }
    EXPECT_EQ(members, (std::map<std::string, std::string>{{"hp", std::to_string(7.0)}, {"name", "orc"}}));
    EXPECT_EQ(r.U64(), pointerHandle);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), 999u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), (uint64_t)(uintptr_t)o);
    EXPECT_EQ(r.U32(), 0u) << "an address is no handle";
    EXPECT_TRUE(r.Done());
    // Handles end when the execution state is asked for again.
    Ask(11, {0});
    r = Ask(8, {1, lo(objectHandle), hi(objectHandle)});
    r.at += 4 + 8;
    EXPECT_EQ(r.U32(), 0u);
}
} // namespace
