/*
 * Runs two small hand-built programs through the interpreter, a double addition and a counting
 * loop, to show that checking, running and returning a value work together.
 */
#include "VMTestSupport.h"

TEST_F(VMTest, AddsTwoDoublesAndReturnsThem) {
    Prog p;
    p.Dbl(1.5).Dbl(2.0).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    QNValue r = Run(p);
    EXPECT_EQ(m_refused, "");
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.val, 3.5);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMTest, LoopsOverLocals) {
    Prog p;
    p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(0); // s = 0
    p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(1); // i = 0
    int32_t top = p.Pos();
    p.PushLocal(0).PushLocal(1).W(Op(OP_ADD, V, V)).PopLocal(0);
    p.PushLocal(1).W(Op(OP_PUSHI, 0, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(1);
    // Comparison kind 1 is <, so i runs from 0 to 9 and the sum is 45.
    p.PushLocal(1).W(Op(OP_PUSHI, 0, 0, 10)).W(Op(OP_SET, I, V, 1 << 8));
    p.W(Br(OP_BT, (top - p.Pos()) / 4));
    p.PushLocal(0).Ret();
    QNValue r = Run(p);
    EXPECT_EQ(m_refused, "");
    EXPECT_EQ(r.val, 45.0);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}
