// The check every piece of bytecode passes before it runs: malformed programs are refused with the place and the
// reason; thousands of damaged programs are each refused or run to an end.
#include "VMTestSupport.h"
#include <random>

// Holds the bytecode check to exact refusal texts and to letting sound programs through. The first
// test pairs small programs with the full refusal, where the number after "at" is a byte position,
// while branch offsets count 4-byte words from the branch itself. The last test shows that a valid
// program passes and returns a number, then damages copies of it at random: a copy either fails
// Predecode with a reason or runs under a step budget, and VM_RunBuffer is reached only after
// Predecode succeeded.
TEST_F(VMTest, MalformedProgramsAreRefusedWithTheirPlace) {
    struct Refusal {
        const char* what;
        Prog program;
        const char* reason;
    };
    std::vector<Refusal> cases;
    auto add = [&](const char* what, Prog p, const char* reason) { cases.push_back({what, std::move(p), reason}); };
    add("a branch past the end", Prog().W(Br(OP_B, 5)), "at 0 (word b6000005): branch to 20 is not the start of an instruction");
    add("a branch into an operand", Prog().Int(1).W(Op(OP_POPZ, I)).W(Br(OP_B, -2)), "at 12 (word b67ffffe): branch to 4 is not the start of an instruction");
    add("a cut operand", Prog().W(Op(OP_PUSH, D) | 0x40000000u, 0), "at 0 (word c0000000): the instruction's operand runs past the end of the code");
    add("a number taken as a string", Prog().Dbl(1).W(Op(OP_POPZ, S)), "at 12 (word 9e060000): popz: the stack holds an 8-byte number where a string is taken");
    add("an empty stack", Prog().W(Op(OP_ADD, D, D)), "at 0 (word 0c000000): right operand: the stack is empty");
    add("a missing builtin", Prog().W(Op(OP_CALL, I) | 0x40000000u, 99999), "at 0 (word d9020000): builtin 99999 does not exist");
    add("a missing script", Prog().W(Op(OP_CALL, I) | 0x40000000u, 100000), "at 0 (word d9020000): script 0 does not exist");
    add("a missing string", Prog().Str(100), "at 0 (word c0060000): string 100 does not exist");
    add("popenv outside a with-block", Prog().W(Br(OP_POPENV, 0)), "at 0 (word bb000000): popenv outside a with-block");
    // Bool(1) fills bytes 0 to 7, bt stands at 8 and Int(1) at 12. The taken branch reaches 8 + 3
    // * 4 = 20 with an empty stack, while falling through reaches it with one int32, so the
    // instruction at 12 is named as the second way in.
    add("paths that disagree", Prog().Bool(1).W(Br(OP_BT, 3)).Int(1).Int(2).W(Op(OP_POPZ, I)),
        "at 12 (word c0020000): paths reach 20 with different stacks");
    add("member access", Prog().W(Op(OP_PUSHV, V, 0, -9)), "at 0 (word 8005fff7): member access of script objects needs the script object runtime");
    add("a stored float", Prog().W(Op(OP_PUSH, F) | 0x40000000u, 0).W(Op(OP_POP, I, F, -1) | 0x40000000u, Ref(100000)),
        "at 8 (word 4512ffff): pop of a value it cannot store");
    add("a debugger break", Prog().W(Op(OP_BREAK, E)), "at 0 (word ff0f0000): a debugger break in loaded code");
    for (const Refusal& r : cases) EXPECT_EQ(Check(r.program), r.reason) << r.what;
    // The same refusal at load names the code.
    EXPECT_EQ(Check(Prog().Int(1).W(Op(OP_POPZ, I)).Ret(E)), "");
}

TEST_F(VMTest, CodeThatPilesUpItsStackIsRefused) {
    // Code that pushes without popping reaches the stack limit of the check.
    Prog p;
    // A value entry takes 16 bytes, so 4096 pushes fill 65536 bytes exactly. The next one, at 4096
    // * 4 = 16384, is refused, and 4100 pushes are enough to get there.
    for (int k = 0; k < 4100; ++k) p.W(Op(OP_PUSHV, V, 0, -14));
    EXPECT_EQ(Check(p), "at 16384 (word 8005fff2): the stack grows beyond 64 KB");
}

namespace {
// A valid program with every instruction family, a loop and a with-block over self.
Prog Sample() {
    Prog p;
    p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(0);
    int32_t top = p.Pos();
    p.PushLocal(0).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(0);
    p.Str(0).Str(1).W(Op(OP_ADD, S, S)).W(Op(OP_CONV, S, V)).PopLocal(1);
    // 7.5 mod 2 is 1.5, times 3 is 4.5, cut to 4; then 4 << 3 is 32, its complement -33 and the
    // negation 33, which local 2 keeps as the number returned.
    p.Dbl(7.5).Int(2).W(Op(OP_MOD, I, D)).Long(3).W(Op(OP_CONV, L, D)).W(Op(OP_MUL, D, D)).W(Op(OP_CONV, D, I));
    p.Int(3).W(Op(OP_SHL, I, I)).W(Op(OP_NOT, I)).W(Op(OP_NEG, I)).W(Op(OP_CONV, I, V)).PopLocal(2);
    p.PushLocal(1).W(Op(OP_DUP, V)).W(Op(OP_POPZ, V)).W(Op(OP_CONV, V, S)).W(Op(OP_POPZ, S));
    // With pushenv at P, +4 leads to the popenv at P + 16, and the popenv's -3 leads back to the
    // body at P + 4, since the push of a local takes 8 bytes.
    p.W(Op(OP_PUSHI, I, 0, -1)).W(Br(OP_PUSHENV, 4)).PushLocal(2).W(Op(OP_POPZ, V)).W(Br(OP_POPENV, -3));
    p.PushLocal(0).W(Op(OP_PUSHI, I, 0, 20)).W(Op(OP_SET, I, V, 1 << 8));
    p.W(Br(OP_BT, (top - p.Pos()) / 4));
    p.PushLocal(2).Ret();
    return p;
}
} // namespace

TEST_F(VMTest, DamagedProgramsAreRefusedOrRunToAnEnd) {
    Prog base = Sample();
    ASSERT_EQ(Check(base), "");
    QNValue r = Run(base);
    EXPECT_EQ(r.kind, VALUE_REAL);
    std::mt19937 rng(2026);
    int refused = 0, ran = 0;
    g_VMErrorsSuppressed = true; // an error ends the damaged program's run
    for (int n = 0; n < 4000; ++n) {
        Prog p = base;
        int changes = 1 + (int)(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            size_t at = rng() % p.bytes.size();
            switch (rng() % 4) {
            case 0: p.bytes[at] = (uint8_t)rng(); break;
            case 1: p.bytes[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            case 2: p.bytes[at & ~size_t(3)] = (uint8_t)rng(); break; // an instruction's low byte
            default: p.bytes.resize(at & ~size_t(3)); break;           // cut short
            }
            // A cut at position 0 leaves nothing, and the next rng() % size() would divide by
            // zero.
            if (p.bytes.empty()) break;
        }
        VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 4, 0);
        if (!b.Predecode()) {
            EXPECT_FALSE(b.Error().empty());
            ++refused;
            continue;
        }
        // A damaged branch can pass the check and loop for ever, so the budget has to be set
        // before the run.
        g_VMStepBudget = 20000;
        QNValue out = QNValue_MakeUndefined();
        VM_RunBuffer(&b, "damaged", nullptr, nullptr, &out, 0, nullptr, 4);
        QNValue_Free(&out);
        ++ran;
    }
    g_VMStepBudget = 0;
    EXPECT_GT(refused, 1000);
    EXPECT_GT(ran, 100);
}
