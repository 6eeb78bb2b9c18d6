// With-blocks of the bytecode: the instances they visit and in which order, blocks that visit nothing, leaving a
// block early and returning from inside one; self and other are as they were afterwards.
#include "VMTestSupport.h"
#include "../Object/ObjectTestSupport.h"
#include "Object/Object_Main.h"
#include <algorithm>

namespace {
std::vector<int32_t> g_visits;
std::vector<int32_t> g_others;
int g_visitBuiltin = -1;
void Visit(QNValue& result, CInstance* self, CInstance* other, int, QNValue*) {
    g_visits.push_back(self ? self->id : -1);
    g_others.push_back(other ? other->id : -1);
    result = QNValue_MakeReal(0);
}

// with (target) { vm_test_visit(); } then, when asked, vm_test_visit() once more after the block.
Prog WithBlock(int32_t target, bool leaveAfterFirst = false, bool exitInside = false, bool visitAfter = false) {
    Prog p;
    p.Int(target);
    int32_t pushenv = p.Pos();
    p.W(0); // pushenv, patched below
    int32_t body = p.Pos();
    p.W(Op(OP_CALL, I) | 0x40000000u, (uint32_t)g_visitBuiltin).W(Op(OP_POPZ, V));
    if (exitInside) p.W(Op(OP_EXIT, V));
    if (leaveAfterFirst) p.W(Op(OP_POPENV, 0, 15)).W(Br(OP_B, 2));
    int32_t popenv = p.Pos();
    p.W(Br(OP_POPENV, (body - popenv) / 4));
    uint32_t w = Br(OP_PUSHENV, (popenv - pushenv) / 4);
    std::memcpy(p.bytes.data() + pushenv, &w, 4);
    if (visitAfter) p.W(Op(OP_CALL, I) | 0x40000000u, (uint32_t)g_visitBuiltin).W(Op(OP_POPZ, V));
    p.W(Op(OP_EXIT, V));
    return p;
}
} // namespace

class VMWith : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        VM_Init();
        g_visitBuiltin = Code_Function_Register("vm_test_visit", Visit, 0);
        g_visitBuiltin -= 1;
        VMLimits l;
        l.builtins = Code_Function_Count();
        VM_SetLimits(l);
        g_visits.clear();
    }
    void TearDown() override {
        Code_Function_Free();
        ObjectTest::TearDown();
    }
    void RunAs(CInstance* self, CInstance* other, const Prog& p) {
        QNValue r = RunProgramAs(self, other, p, "with");
        QNValue_Free(&r);
    }
};

TEST_F(VMWith, VisitsTheInstancesOfItsTarget) {
    MakeObject(0, "obj_a");
    MakeObject(1, "obj_b");
    CInstance* p = Create(0);
    CInstance* q = Create(0);
    CInstance* r = Create(0);
    CInstance* lone = Create(1);
    // Three instances: the last found first, then back to the first.
    RunAs(lone, nullptr, WithBlock(0));
    EXPECT_EQ(g_visits, (std::vector<int32_t>{r->id, q->id, p->id}));
    // Two instances: the first, then the second.
    g_visits.clear();
    r->markedForDeletion = true;
    RunAs(lone, nullptr, WithBlock(0));
    EXPECT_EQ(g_visits, (std::vector<int32_t>{p->id, q->id}));
    r->markedForDeletion = false;
    // One instance id; other, self and noone.
    g_visits.clear();
    RunAs(lone, p, WithBlock(q->id));
    RunAs(lone, p, WithBlock(-2));
    RunAs(lone, p, WithBlock(-1));
    RunAs(lone, p, WithBlock(-4));
    EXPECT_EQ(g_visits, (std::vector<int32_t>{q->id, p->id, lone->id}));
    // An object without instances and a missing instance skip the block.
    g_visits.clear();
    RunAs(lone, p, WithBlock(5));
    RunAs(lone, p, WithBlock(199999));
    EXPECT_TRUE(g_visits.empty());
    // After a block over three instances, and after one over none, self and other are as they were before it.
    for (int32_t target : {0, 5}) {
        g_visits.clear();
        g_others.clear();
        RunAs(lone, p, WithBlock(target, false, false, true));
        ASSERT_FALSE(g_visits.empty()) << target;
        EXPECT_EQ(g_visits.size(), target == 0 ? 4u : 1u);
        EXPECT_EQ(g_visits.back(), lone->id) << target;
        EXPECT_EQ(g_others.back(), p->id) << target;
    }
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(VMWith, LeavingEarlyAndReturningFromInsideRestoreSelf) {
    MakeObject(0, "obj_a");
    CInstance* p = Create(0);
    Create(0);
    Create(0);
    CInstance* runner = Create(0);
    // popenv's leaving form after the first visit.
    RunAs(runner, p, WithBlock(0, true));
    EXPECT_EQ(g_visits.size(), 1u);
    // An exit inside the block ends the code; the list of the block is given back.
    g_visits.clear();
    RunAs(runner, p, WithBlock(0, false, true));
    EXPECT_EQ(g_visits.size(), 1u);
    // Local and global targets are errors and skip the block.
    RunAs(runner, p, WithBlock(-7));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Cannot use local in with statement");
}

// with (all) visits the room's active instances: two in room order, three or more from the last back to the first;
// an instance id whose instance is marked for deletion skips the block.
TEST_F(VMWith, AllInstancesOfTheRoomAndAnInstanceMarkedForDeletion) {
    MakeObject(0, "obj_a");
    CInstance* p = Create(0);
    CInstance* q = Create(0);
    CInstance* r = Create(0);
    std::vector<int32_t> roomOrder;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) roomOrder.push_back(i->id);
    ASSERT_EQ(roomOrder.size(), 3u);
    RunAs(p, nullptr, WithBlock(-3));
    EXPECT_EQ(g_visits, std::vector<int32_t>(roomOrder.rbegin(), roomOrder.rend()));
    g_visits.clear();
    CInstance* gone = r->id == roomOrder[2] ? r : r->id == roomOrder[1] ? q : p;
    gone->markedForDeletion = true;
    roomOrder.erase(std::find(roomOrder.begin(), roomOrder.end(), gone->id));
    RunAs(p, nullptr, WithBlock(-3));
    EXPECT_EQ(g_visits, roomOrder);
    g_visits.clear();
    RunAs(p, nullptr, WithBlock(gone->id));
    EXPECT_TRUE(g_visits.empty());
    gone->markedForDeletion = false;
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}
