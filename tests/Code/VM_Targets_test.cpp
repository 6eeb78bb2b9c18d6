// Variables of the instances a target denotes, read and written by the bytecode: an object's instances and one
// instance by its id; a target that denotes none is reported with the object's name.
#include "VMTestSupport.h"
#include "../Object/ObjectTestSupport.h"
#include "Object/Object_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include <functional>

namespace {
constexpr int32_t kSlot = 2;

// push.v <target>.<user variable kSlot>; ret.v (an instance id is named through the word's 100000 flag).
Prog ReadOf(int32_t target) {
    Prog p;
    uint32_t ref = Ref(VARIABLE_ID_USER_BASE + kSlot);
    if (target >= VARIABLE_ID_USER_BASE) ref |= VREF_ADD_100000, target -= VARIABLE_ID_USER_BASE;
    p.W(Op(OP_PUSH, V, 0, target) | 0x40000000u, ref).Ret();
    return p;
}
// push.d value; pop.v.d <target>.<user variable kSlot>.
Prog WriteOf(int32_t target, double value) {
    Prog p;
    uint32_t ref = Ref(VARIABLE_ID_USER_BASE + kSlot);
    if (target >= VARIABLE_ID_USER_BASE) ref |= VREF_ADD_100000, target -= VARIABLE_ID_USER_BASE;
    p.Dbl(value).W(Op(OP_POP, V, D, target) | 0x40000000u, ref).W(Op(OP_EXIT, V));
    return p;
}
} // namespace

class VMTargets : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        VM_Init();
        m_savedSlots = g_InstanceVariableSlots;
        g_InstanceVariableSlots = 4;
    }
    void TearDown() override {
        g_InstanceVariableSlots = m_savedSlots;
        ObjectTest::TearDown();
    }
    QNValue RunAs(CInstance* self, const Prog& p) { return RunProgramAs(self, self, p, "targets"); }
    void Run(CInstance* self, const Prog& p) {
        QNValue r = RunAs(self, p);
        QNValue_Free(&r);
    }
    double Slot(CInstance* i) { return i->GetSlot(kSlot)->val; }
    int32_t m_savedSlots = 0;
};

TEST_F(VMTargets, ReadAndWriteTheVariablesOfTheInstancesATargetDenotes) {
    MakeObject(0, "obj_a");
    MakeObject(1, "obj_b");
    CInstance* p = Create(0);
    CInstance* q = Create(0);
    CInstance* lone = Create(1);
    // An object's instances: a write reaches every one, a read takes the first.
    Run(lone, WriteOf(0, 7));
    EXPECT_EQ(Slot(p), 7);
    EXPECT_EQ(Slot(q), 7);
    QNValue r = RunAs(lone, ReadOf(0));
    EXPECT_EQ(r.kind, (uint32_t)VALUE_REAL);
    EXPECT_EQ(r.val, 7);
    // One instance by its id.
    Run(lone, WriteOf(q->id, 9));
    EXPECT_EQ(Slot(p), 7);
    EXPECT_EQ(Slot(q), 9);
    r = RunAs(lone, ReadOf(q->id));
    EXPECT_EQ(r.val, 9);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    // An object without instances is reported with its name.
    Run(p, ReadOf(5));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind("Unable to find any instance for object index '5'", 0), 0u) << Errors()[0];
    Errors().clear();
    MakeObject(2, "obj_empty");
    Run(p, ReadOf(2));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("name 'obj_empty'"), std::string::npos) << Errors()[0];
}

// Stores and reads through the frame's own targets: a number stored into a global arrives there; a store through
// the local-else-self target goes to self even when the frame's locals hold the variable (the read takes the local
// first); deleting a frame local answers true only for a local that holds undefined; the swap form with a value
// entry and a 16-byte distance exchanges the two top entries.
TEST_F(VMTargets, StoresDeletesAndSwapsThroughTheFramesOwnTargets) {
    MakeObject(0, "obj_a");
    CInstance* self = Create(0);
    QNObjectBase* savedGlobals = g_pGlobalObject;
    g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    auto run = [&](const Prog& p) {
        VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 4, 0);
        QNValue r = QNValue_MakeUndefined();
        EXPECT_TRUE(b.Predecode()) << b.Error();
        VM_RunBuffer(&b, "targets", self, self, &r, 0, nullptr, 4);
        return r;
    };
    const uint32_t slotRef = Ref(VARIABLE_ID_USER_BASE + kSlot);

    Prog global;
    global.Dbl(1.5).W(Op(OP_POP, V, D, -5), Ref(VARIABLE_ID_USER_BASE + 1)).W(Op(OP_EXIT, V));
    QNValue r = run(global);
    EXPECT_EQ(g_pGlobalObject->slots[1].kind, (uint32_t)VALUE_REAL);
    EXPECT_EQ(g_pGlobalObject->slots[1].val, 1.5);

    Prog localElseSelf;
    localElseSelf.Dbl(9).W(Op(OP_CONV, D, V)).PopLocal(kSlot);
    localElseSelf.Dbl(3).W(Op(OP_POP, V, D, -8), slotRef);
    localElseSelf.W(Op(OP_PUSH, V, 0, -8), slotRef).Ret();
    r = run(localElseSelf);
    EXPECT_EQ(Slot(self), 3) << "the store went to self";
    EXPECT_EQ(r.val, 9) << "the read took the local";

    struct Delete {
        const char* what;
        std::function<void(Prog&)> fill; // what local 1 holds before the delete
        double answer;
    };
    const Delete deletes[] = {
        {"a number", [](Prog& p) { p.Dbl(5).W(Op(OP_CONV, D, V)).PopLocal(1); }, 0},
        {"undefined", [](Prog& p) { p.W(Op(OP_POP, V, 9, -12), Ref(100001)); }, 1},
        {"never set", [](Prog&) {}, 0},
    };
    for (const Delete& d : deletes) {
        SCOPED_TRACE(d.what);
        Prog p;
        d.fill(p);
        p.W(Op(OP_POP, V, 8, -7), Ref(100001)).Ret();
        r = run(p);
        EXPECT_EQ(r.kind, (uint32_t)VALUE_BOOL);
        EXPECT_EQ(r.val, d.answer);
    }

    Prog swap;
    swap.Dbl(1).W(Op(OP_CONV, D, V)).Dbl(2).W(Op(OP_CONV, D, V)).W(Op(OP_POP, E, V, 16 / 4)).Ret();
    r = run(swap);
    EXPECT_EQ(r.val, 1) << "the entry beneath came to the top";
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    QNValue_Free(&r);
    QNObjectBase_Free(g_pGlobalObject);
    g_pGlobalObject = savedGlobals;
}
