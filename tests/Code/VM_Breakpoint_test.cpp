// Breakpoints: set only on instructions of checked code, patched and restored, and the stop runs the replaced
// instruction exactly once.
#include "VMTestSupport.h"

namespace {
int g_waits = 0;
}

class VMBreakpoints : public VMTest {
protected:
    void TearDown() override {
        Breakpoint_ClearAll();
        Breakpoint_SetServices(nullptr, nullptr);
        VMTest::TearDown();
    }
};

TEST_F(VMBreakpoints, SetOnlyOnInstructionsOfCheckedCode) {
    Prog p;
    p.Dbl(1).Dbl(2).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    uint8_t* code = b.m_pCode;
    EXPECT_FALSE(Breakpoint_Set(code, 0, nullptr)) << "the buffer is not checked yet";
    ASSERT_TRUE(b.Predecode());
    EXPECT_TRUE(Breakpoint_Set(code + 24, 0, nullptr));
    EXPECT_FALSE(Breakpoint_Set(code + 24, 0, nullptr)) << "one record per address";
    EXPECT_FALSE(Breakpoint_Set(code + 4, 0, nullptr)) << "inside an operand";
    EXPECT_FALSE(Breakpoint_Set(code + 40, 0, nullptr)) << "past the code";
    uint8_t elsewhere[8] = {};
    EXPECT_FALSE(Breakpoint_Set(elsewhere, 0, nullptr)) << "not loaded code";
    EXPECT_EQ(Breakpoint_Count(), 1);
    Breakpoint_Remove(code + 24);
    EXPECT_EQ(Breakpoint_Count(), 0);
}

TEST_F(VMBreakpoints, AtMost255AtOnce) {
    Prog p;
    for (int k = 0; k < 300; ++k) p.W(Op(OP_PUSHI, I, 0, k)).W(Op(OP_POPZ, I));
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    ASSERT_TRUE(b.Predecode());
    int set = 0;
    for (int k = 0; k < 256; ++k) set += Breakpoint_Set(b.m_pCode + 8 * k, 0, nullptr);
    EXPECT_EQ(set, 255);
    EXPECT_EQ(Breakpoint_Count(), 255);
}

TEST_F(VMBreakpoints, AStopRunsTheReplacedInstructionOnceAndRearms) {
    Prog p;
    p.Dbl(1).Dbl(2).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    std::vector<uint8_t> original = p.bytes;
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    ASSERT_TRUE(b.Predecode());
    ASSERT_TRUE(Breakpoint_Set(b.m_pCode + 24, 0, nullptr)); // the add
    g_waits = 0;
    Breakpoint_SetServices(nullptr, [](VMFrame* f) {
        ++g_waits;
        EXPECT_EQ(f->pc, 24u);
    });
    Breakpoint_PatchAll();
    uint32_t word;
    std::memcpy(&word, b.m_pCode + 24, 4);
    EXPECT_EQ(word, VM_BREAK_WORD);
    QNValue r = QNValue_MakeUndefined();
    VM_RunBuffer(&b, "test", nullptr, nullptr, &r, 0, nullptr, 0);
    EXPECT_EQ(r.val, 3.0) << "the add ran once";
    EXPECT_EQ(g_waits, 1);
    std::memcpy(&word, b.m_pCode + 24, 4);
    EXPECT_EQ(word, VM_BREAK_WORD) << "armed again after the stop";
    Breakpoint_UnpatchAll();
    EXPECT_EQ(p.bytes, original);
    // A condition of 0.5 does not stop; 0.51 does; one that fails stops.
    Breakpoint_ClearAll();
    static const uint8_t cond[1] = {0};
    ASSERT_TRUE(Breakpoint_Set(b.m_pCode + 24, 1, cond));
    IsVersion2 = true;
    for (double value : {0.5, 0.51}) {
        static double answer;
        answer = value;
        Breakpoint_SetServices([](const uint8_t*, int32_t) { return answer; }, [](VMFrame*) { ++g_waits; });
        g_waits = 0;
        Breakpoint_PatchAll();
        VM_RunBuffer(&b, "test", nullptr, nullptr, &r, 0, nullptr, 0);
        Breakpoint_UnpatchAll();
        EXPECT_EQ(g_waits, value > 0.5 ? 1 : 0) << value;
        EXPECT_EQ(r.val, 3.0);
    }
    IsVersion2 = false;
}
