// The script-object forms of the operator instructions, with the object runtime on: each program pushes its
// operands (arguments of the frame), runs one instruction with its sub-mode and returns what it left; a raised
// exception that no try statement takes is the runtime error "Unable to find a handler for exception ...".
#include "../TestSupport/ScriptObjectRuntime.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_Variable.h"
#include "Javascript/Javascript_Builtins.h"
#include "VMTestSupport.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {
// Argument n of the frame as a value entry.
void Arg(Prog& p, int n) { p.W(Op(OP_PUSH, V, 0, -13) | 0x40000000u, 0xA0000000u | (uint32_t)n); }
// A binary instruction on arguments l and r (left pushed first) with the sub-mode.
std::function<void(Prog&)> Bin(int opcode, int l, int r, int sub, uint32_t extra = 0) {
    // The operands and the sub-mode are captured by copy, because the program is only built later,
    // when the case runs. The sub-mode goes into the second byte of the instruction word and extra
    // is or-ed on top: sub-mode 1 with extra 0x8000 gives the low bits 0x8100.
    return [=](Prog& p) {
        Arg(p, l);
        Arg(p, r);
        p.W(Op(opcode, V, V, sub << 8) | extra);
    };
}
// A row that asks for the result type BO here must also give BO as its Case::left, so that Expect
// converts the entry before it returns it.
std::function<void(Prog&)> Un(int opcode, int a, int sub, int resultType = V) {
    return [=](Prog& p) {
        Arg(p, a);
        p.W(Op(opcode, V, resultType, sub << 8));
    };
}

// The arguments every case sees.
enum { NUM1, STR2, TRUE_, UNSET, OBJ, NAN_, NUM5, NEGZERO, INF, STR_A, NUM3, NUMNEG1, NUM28, NUM32, NUMNEG8,
       // The names index the vector that Arguments() fills, so a new one needs its value there
       // too. ARG_COUNT has to stay last, because it sizes that vector.
       STR_FALSE, STR_EMPTY, NUM59, ZERO, BARE, ARG_COUNT };

// One row of a table, which Expect turns into a program, runs and compares. A bool result is
// compared through number, as 1 or 0; when `raised` is set, kind and number are not looked at.
struct Case {
    const char* what;
    std::function<void(Prog&)> build;
    int left;           // type of the entry left on top: V a value, BO a bool
    uint32_t kind;      // expected kind (VALUE_REAL, VALUE_STRING, VALUE_BOOL)
    double number;      // expected number (NaN: any NaN; for -0.0 the sign is checked)
    const char* text;   // expected text, or the exception's text when `raised`
    bool raised = false;
};
} // namespace

// Runs the operator forms with the object runtime started and allowed by the limits. Most tests
// are tables of rows handed to Expect, which gives each row a fresh program and fresh arguments,
// so that no row depends on the one before it.
class VMScriptObjects : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        ScriptObjectRuntime_Start();
        VMLimits l = VM_CurrentLimits();
        // Without this limit the check before a run refuses the sub-mode forms, as
        // ScriptObjectFormsNeedTheObjectRuntime shows. The current limits are copied first so that
        // the others keep their values.
        l.objectRuntime = true;
        VM_SetLimits(l);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the object runtime goes before the base fixture it
        // was started on.
        ScriptObjectRuntime_Reset();
        VMTest::TearDown();
    }
    // Gives the empty text when the current exception is no object. The name is copied into the
    // string before the value that holds it is freed.
    static std::string ExceptionName() {
        if (JS_Kind(JS_ExceptionValue) != VALUE_OBJECT || !JS_ExceptionValue.obj) return "";
        QNValue name = QNValue_MakeUnset();
        JS_Object_GetOwned(JS_ExceptionValue.obj, &name, "name");
        const char* t = QNValue_GetCString(&name);
        std::string s = t ? t : "";
        QNValue_Free(&name);
        return s;
    }
    // Makes new values on each call; the caller frees every entry once its run is over.
    std::vector<QNValue> Arguments() {
        std::vector<QNValue> a(ARG_COUNT);
        auto text = [](const char* t) {
            QNValue v = QNValue_MakeUndefined();
            QNValue_MakeString(&v, t);
            return v;
        };
        a[NUM1] = QNValue_MakeReal(1);
        a[STR2] = text("2");
        a[TRUE_] = JS_BoolValue(true);
        a[UNSET] = QNValue_MakeUnset();
        JS_InitPlainObject(&a[OBJ]);
        QNValue one = QNValue_MakeReal(1);
        // The object's one own property, which the `in` rows rely on: "a" is found in it and "2"
        // is not.
        JS_Object_Put(a[OBJ].obj, &one, "a", false);
        a[NAN_] = QNValue_MakeReal(std::nan(""));
        a[NUM5] = QNValue_MakeReal(5);
        a[NEGZERO] = QNValue_MakeReal(-0.0);
        a[INF] = QNValue_MakeReal(INFINITY);
        a[STR_A] = text("a");
        a[NUM3] = QNValue_MakeReal(3);
        a[NUMNEG1] = QNValue_MakeReal(-1);
        a[NUM28] = QNValue_MakeReal(28);
        a[NUM32] = QNValue_MakeReal(32);
        a[NUMNEG8] = QNValue_MakeReal(-8);
        a[STR_FALSE] = text("false");
        a[STR_EMPTY] = text("");
        a[NUM59] = QNValue_MakeReal(5.9);
        a[ZERO] = QNValue_MakeReal(0);
        // An object without a prototype: no way to a text or a number.
        JS_InitPlainObject(&a[BARE]);
        // With the prototype gone there is no inherited method that could turn the object into a
        // text, so as a key of `in` it raises the TypeError.
        a[BARE].obj->prototype = nullptr;
        return a;
    }
    // Errors and exceptions of the previous row are cleared first, since both outlive a run. A
    // failed ASSERT leaves only this function, so the loop in the test goes on with its next row.
    void Expect(const Case& c) {
        SCOPED_TRACE(c.what);
        Errors().clear();
        JS_ResetExceptions();
        Prog p;
        c.build(p);
        // The program returns a value entry, so a bool on the stack is converted first; it then
        // arrives with the kind VALUE_BOOL and 1 or 0 as its number.
        if (c.left == BO) p.W(Op(OP_CONV, BO, V));
        p.Ret(V);
        std::vector<QNValue> args = Arguments();
        QNValue r = Run(p, 4, args);
        ASSERT_EQ(m_refused, "");
        if (c.raised) {
            ASSERT_FALSE(Errors().empty()) << "nothing was raised";
            // Finding the text at position 0 makes this a test of the beginning only: whatever the
            // report adds after the exception's text is not compared.
            EXPECT_EQ(Errors()[0].rfind(std::string("Unable to find a handler for exception ") + c.text, 0), 0u)
                << Errors()[0];
        } else {
            EXPECT_TRUE(Errors().empty()) << Errors()[0];
            EXPECT_EQ(r.kind & KIND_MASK, c.kind);
            if (c.kind == VALUE_STRING) {
                EXPECT_STREQ(QNValue_GetCString(&r), c.text);
            } else if (std::isnan(c.number)) {
                // A NaN is unequal to itself, so an equality test could not pass here.
                EXPECT_TRUE(std::isnan(r.val)) << r.val;
            } else {
                EXPECT_EQ(r.val, c.number);
                // 0.0 and -0.0 compare equal, so the line above would take either one; only the
                // sign bit tells them apart, as the row "-0 % 5" needs.
                EXPECT_EQ(std::signbit(r.val), std::signbit(c.number));
            }
        }
        QNValue_Free(&r);
        for (QNValue& a : args) QNValue_Free(&a);
    }
};

// For OP_ADD sub-mode 1 is the script +, which joins as soon as one side is a text (1 and "2" give
// "12"), while sub-mode 2 always adds numbers ("2" and 1 give 3). For OP_NEG sub-mode 1 is the
// minus and 2 the plus. The unset rows differ in their wording by instruction, by side and, for +,
// by sub-mode, so each text is pinned separately.
TEST_F(VMScriptObjects, Arithmetic) {
    const Case cases[] = {
        {"1 + '2' joins texts", Bin(OP_ADD, NUM1, STR2, 1), V, VALUE_STRING, 0, "12"},
        {"true + 1 adds numbers", Bin(OP_ADD, TRUE_, NUM1, 1), V, VALUE_REAL, 2, ""},
        {"numeric + reads the text", Bin(OP_ADD, STR2, NUM1, 2), V, VALUE_REAL, 3, ""},
        {"'2' - 5", Bin(OP_SUB, STR2, NUM5, 1), V, VALUE_REAL, -3, ""},
        {"'2' * 3", Bin(OP_MUL, STR2, NUM3, 1), V, VALUE_REAL, 6, ""},
        {"1 / -0", Bin(OP_DIV, NUM1, NEGZERO, 1), V, VALUE_REAL, -INFINITY, ""},
        {"5 % -0 is NaN", Bin(OP_MOD, NUM5, NEGZERO, 1), V, VALUE_REAL, NAN, ""},
        {"-0 % 5 keeps the left", Bin(OP_MOD, NEGZERO, NUM5, 1), V, VALUE_REAL, -0.0, ""},
        {"5 % Infinity is 5", Bin(OP_MOD, NUM5, INF, 1), V, VALUE_REAL, 5, ""},
        {"5 % 3", Bin(OP_MOD, NUM5, NUM3, 1), V, VALUE_REAL, 2, ""},
        {"an object + a text", Bin(OP_ADD, OBJ, STR_A, 1), V, VALUE_STRING, 0, "[object Object]a"},
        {"unary minus of '2'", Un(OP_NEG, STR2, 1), V, VALUE_REAL, -2, ""},
        {"unary plus of '2'", Un(OP_NEG, STR2, 2), V, VALUE_REAL, 2, ""},
        {"unary minus of NaN", Un(OP_NEG, NAN_, 1), V, VALUE_REAL, NAN, ""},
        {"unset before +", Bin(OP_ADD, UNSET, NUM1, 1), V, 0, 0, "ReferenceError: could not find variable before '+' operator", true},
        {"unset after +", Bin(OP_ADD, NUM1, UNSET, 1), V, 0, 0, "ReferenceError: could not find variable after '+' operator", true},
        {"unset after numeric +", Bin(OP_ADD, NUM1, UNSET, 2), V, 0, 0, "ReferenceError: could not find variable after '+'", true},
        {"unset in -", Bin(OP_SUB, UNSET, NUM1, 1), V, 0, 0, "ReferenceError: could not find variable before '-'", true},
        {"unset in *", Bin(OP_MUL, NUM1, UNSET, 1), V, 0, 0, "ReferenceError: could not find lhs variable on multiply", true},
        {"unset in %", Bin(OP_MOD, NUM1, UNSET, 1), V, 0, 0, "ReferenceError: could not find lhs variable on mod", true},
        {"unset in unary -", Un(OP_NEG, UNSET, 1), V, 0, 0, "ReferenceError: could not find lhs variable in unary-", true},
        {"unset in unary +", Un(OP_NEG, UNSET, 2), V, 0, 0, "ReferenceError: could not find lhs variable in unary - #2", true},
    };
    for (const Case& c : cases) Expect(c);
}

// Joining two texts whose lengths add up past the longest string raises RangeError "Invalid string length"
// before anything is made, and leaves undefined.
TEST_F(VMScriptObjects, JoiningTextsPastTheLongestStringRaisesRangeError) {
    // One byte more than half, so that two of them pass the limit whether it is even or odd: for a
    // limit of 11 each would have 6 bytes, together 12.
    const std::string half(JS_MAX_STRING_BYTES / 2 + 1, 'x');
    Prog p;
    // STR_A and STR_EMPTY serve only as two argument places that hold texts; what Arguments() put
    // there is replaced below by the long text.
    Bin(OP_ADD, STR_A, STR_EMPTY, 1)(p);
    p.Ret(V);
    std::vector<QNValue> args = Arguments();
    QNValue_SetString(&args[STR_A], half.c_str());
    QNValue_SetString(&args[STR_EMPTY], half.c_str());
    QNValue r = Run(p, 4, args);
    ASSERT_EQ(m_refused, "");
    ASSERT_FALSE(Errors().empty()) << "nothing was raised";
    EXPECT_EQ(Errors()[0].rfind("Unable to find a handler for exception RangeError: Invalid string length", 0), 0u)
        << Errors()[0];
    EXPECT_EQ(r.kind & KIND_MASK, (uint32_t)VALUE_UNDEFINED);
    QNValue_Free(&r);
    for (QNValue& a : args) QNValue_Free(&a);
}

// Operands become 32-bit integers first: 5.9 counts as 5, and 5 & 3 is 1. A shift by 32 is a shift
// by 0, so 1 stays 1. The extra bit 0x8000 makes OP_SHR the unsigned shift: -1 is read as
// 0xFFFFFFFF, and 28 places to the right leave 15. For OP_NOT and OP_CONV sub-mode 1 gives a bool,
// and sub-mode 2 gives the bitwise complement or a number.
TEST_F(VMScriptObjects, BitwiseLogicalAndConversion) {
    const Case cases[] = {
        {"5.9 & 3", Bin(OP_AND, NUM59, NUM3, 1), V, VALUE_REAL, 1, ""},
        {"5 | '2'", Bin(OP_OR, NUM5, STR2, 1), V, VALUE_REAL, 7, ""},
        {"5 ^ 3", Bin(OP_XOR, NUM5, NUM3, 1), V, VALUE_REAL, 6, ""},
        {"1 << 32 counts modulo 32", Bin(OP_SHL, NUM1, NUM32, 1), V, VALUE_REAL, 1, ""},
        {"-8 >> 1", Bin(OP_SHR, NUMNEG8, NUM1, 1), V, VALUE_REAL, -4, ""},
        {"-1 >>> 28", Bin(OP_SHR, NUMNEG1, NUM28, 1, 0x8000), V, VALUE_REAL, 15, ""},
        {"~5", Un(OP_NOT, NUM5, 2), V, VALUE_REAL, -6, ""},
        {"!'' is true", Un(OP_NOT, STR_EMPTY, 1, BO), BO, VALUE_BOOL, 1, ""},
        {"!'false' is false", Un(OP_NOT, STR_FALSE, 1, BO), BO, VALUE_BOOL, 0, ""},
        {"'false' to a bool is true", Un(OP_CONV, STR_FALSE, 1, BO), BO, VALUE_BOOL, 1, ""},
        {"0 to a bool is false", Un(OP_CONV, ZERO, 1, BO), BO, VALUE_BOOL, 0, ""},
        {"'2' to a number", Un(OP_CONV, STR2, 2), V, VALUE_REAL, 2, ""},
        {"an object to a number is NaN", Un(OP_CONV, OBJ, 2), V, VALUE_REAL, NAN, ""},
        {"unset before &", Bin(OP_AND, UNSET, NUM1, 1), V, 0, 0, "ReferenceError: could not find variable before '&'", true},
        {"unset after >>", Bin(OP_SHR, NUM1, UNSET, 1), V, 0, 0, "ReferenceError: could not find variable after '>>'", true},
        {"unset in !", Un(OP_NOT, UNSET, 1, BO), BO, 0, 0, "ReferenceError: could not find lhs variable in logical not", true},
        {"unset in ~", Un(OP_NOT, UNSET, 2), V, 0, 0, "ReferenceError: could not find lhs variable in binary not", true},
        {"unset in conv", Un(OP_CONV, UNSET, 2), V, 0, 0, "ReferenceError: could not find lhs variable on conv", true},
        {"unset in conv to a bool", Un(OP_CONV, UNSET, 1, BO), BO, 0, 0, "ReferenceError: could not find lhs variable on conv", true},
        {"unset dropped by popz", [](Prog& p) { Arg(p, UNSET); p.W(Op(OP_POPZ, V)); Arg(p, NUM1); }, V, 0, 0,
         "ReferenceError: DoPopNull : Could not find variable", true},
    };
    for (const Case& c : cases) Expect(c);
}

TEST_F(VMScriptObjects, Comparisons) {
    // The comparison kind sits where other instructions have their sub-mode: 7 to 10 are <, >, <=
    // and >=, 11 is `in`, 12 and 13 are == and !=, 14 and 15 are === and !==. A NaN makes both <
    // and <= false, so neither can be worked out as the opposite of a greater-than test.
    auto set = [](int l, int r, int kind) { return Bin(OP_SET, l, r, kind); };
    const Case cases[] = {
        {"1 < '2'", set(NUM1, STR2, 7), BO, VALUE_BOOL, 1, ""},
        {"1 > '2'", set(NUM1, STR2, 8), BO, VALUE_BOOL, 0, ""},
        {"5 <= 5", set(NUM5, NUM5, 9), BO, VALUE_BOOL, 1, ""},
        {"1 >= '2'", set(NUM1, STR2, 10), BO, VALUE_BOOL, 0, ""},
        {"NaN <= 1 is false", set(NAN_, NUM1, 9), BO, VALUE_BOOL, 0, ""},
        {"NaN < 1 is false", set(NAN_, NUM1, 7), BO, VALUE_BOOL, 0, ""},
        {"'a' in an object that has it", set(STR_A, OBJ, 11), BO, VALUE_BOOL, 1, ""},
        {"'2' in an object that lacks it", set(STR2, OBJ, 11), BO, VALUE_BOOL, 0, ""},
        {"true == 1", set(TRUE_, NUM1, 12), BO, VALUE_BOOL, 1, ""},
        {"'2' != 1", set(STR2, NUM1, 13), BO, VALUE_BOOL, 1, ""},
        {"1 === '2' is false", set(NUM1, STR2, 14), BO, VALUE_BOOL, 0, ""},
        {"1 !== '2'", set(NUM1, STR2, 15), BO, VALUE_BOOL, 1, ""},
        {"1 === 1", set(NUM1, NUM1, 14), BO, VALUE_BOOL, 1, ""},
        {"-0 === 0", set(NEGZERO, ZERO, 14), BO, VALUE_BOOL, 1, ""},
        {"unset in <", set(UNSET, NUM1, 7), BO, 0, 0, "ReferenceError: could not find lhs variable on assignment", true},
        {"in a number", set(STR_A, NUM1, 11), BO, 0, 0, "TypeError: right-hand side of in operator must be an object", true},
        {"a key with no text in", set(BARE, OBJ, 11), BO, 0, 0, "TypeError: could not convert left-hand side of in operator to a string", true},
        {"unset before in", set(UNSET, OBJ, 11), BO, 0, 0, "ReferenceError: could not find variable before 'in'", true},
        {"unset after ==", set(NUM1, UNSET, 12), BO, 0, 0, "ReferenceError: could not find variable after comparison", true},
        {"unset before ===", set(UNSET, NUM1, 14), BO, 0, 0, "ReferenceError: could not find variable before '==='/'!=='", true},
    };
    for (const Case& c : cases) Expect(c);
}

// The other tables push 16-byte value entries only; here the operands lie on the stack in their
// own types, and the instruction word names the type of the top entry, the right operand, first.
TEST_F(VMScriptObjects, PlainEntriesAreConvertedAndStringsReleased) {
    // A plain int32 and a string entry as operands: the string's record is consumed by the instruction.
    Case c{"int32 + string", [](Prog& p) { p.Int(4).Str(0).W(Op(OP_ADD, S, I, 1 << 8)); }, V, VALUE_STRING, 0, "4ab"};
    Expect(c);
    Case d{"'' < 13", [](Prog& p) { p.Str(7).Dbl(13).W(Op(OP_SET, D, S, 7 << 8)); }, BO, VALUE_BOOL, 1, ""};
    Expect(d);
    // The digits are chosen to tell two conversions apart: reading only the leading number would
    // give 12 < 13, which is true, whereas the whole text is no number, becomes NaN and compares
    // false.
    d = Case{"'12abc' < 13 is not a number", [](Prog& p) { p.Str(2).Dbl(13).W(Op(OP_SET, D, S, 7 << 8)); }, BO, VALUE_BOOL, 0, ""};
    Expect(d);
}

// Uses the plain fixture, where the limit is still off. The same program is refused and then
// accepted after nothing but the limit has changed. Each Int takes 8 bytes, so the add is found at
// 16.
TEST_F(VMTest, ScriptObjectFormsNeedTheObjectRuntime) {
    Prog p;
    p.Int(1).Int(2).W(Op(OP_ADD, I, I, 1 << 8)).Ret(V);
    EXPECT_EQ(Check(p), "at 16 (word 0c220100): script-object instructions are not supported");
    VMLimits l = VM_CurrentLimits();
    l.objectRuntime = true;
    VM_SetLimits(l);
    EXPECT_EQ(Check(p), "");
    Prog bad;
    // The script-object add leaves a value entry even for two int32 operands, so a popz of a
    // 4-byte number does not fit the stack. The add is one 4-byte word at 16, which puts the popz
    // at 20.
    bad.Int(1).Int(2).W(Op(OP_ADD, I, I, 1 << 8)).W(Op(OP_POPZ, I)).Ret(E);
    EXPECT_EQ(Check(bad), "at 20 (word 9e020000): popz: the stack holds a value where a 4-byte number is taken");
}

TEST_F(VMScriptObjects, AnExceptionThatACompiledTryTakesEndsTheFrame) {
    // A try statement of compiled code around the run takes the ReferenceError: no runtime error, the frame
    // ends at the raise (its return never runs) and the exception travels on.
    TryHandler h;
    // The handler lives in this function's frame, so it has to be popped again before the test
    // ends.
    JS_PushHandler(&h, 0, -1);
    Prog p;
    Arg(p, UNSET);
    Arg(p, NUM1);
    p.W(Op(OP_SUB, V, V, 1 << 8)).Ret(V);
    std::vector<QNValue> args = Arguments();
    QNValue r = Run(p, 4, args);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    // Still set after the run has returned: the exception is on its way to the handler, and the
    // result stays undefined because no return was reached.
    EXPECT_TRUE(JS_Unwinding);
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
    EXPECT_EQ(ExceptionName(), "ReferenceError");
    JS_PopHandler(&h);
    QNValue_Free(&r);
    for (QNValue& a : args) QNValue_Free(&a);
}

TEST_F(VMScriptObjects, DamagedProgramsAreRefusedOrRunToAnEnd) {
    // A loop made of script-object forms, damaged thousands of times: every copy is refused or runs to an end.
    Prog base;
    // Local 0 is the counter: it starts at 3, and the loop runs for 3, 2 and 1.
    base.Int(3).W(Op(OP_CONV, I, V)).PopLocal(0);
    int32_t top = base.Pos();
    // Joins the counter with a text, turns the result into a bool and negates it. The outcome is
    // dropped at once; the instructions are there to be damaged.
    base.PushLocal(0).Str(0).W(Op(OP_ADD, S, V, 1 << 8)).W(Op(OP_CONV, V, BO, 1 << 8)).W(Op(OP_NOT, BO, BO, 1 << 8));
    base.W(Op(OP_POPZ, BO));
    // The count 2.5 is cut to 2, so the first pass computes 3 >> 2, which is 0, and compares it
    // with 3.
    base.PushLocal(0).Dbl(2.5).W(Op(OP_SHR, D, V, 1 << 8)).PushLocal(0).W(Op(OP_SET, V, V, 12 << 8)).W(Op(OP_POPZ, BO));
    base.PushLocal(0).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V, 1 << 8)).PopLocal(0);
    // Goes back while the counter is greater than 0. The distance is counted in 4-byte words from
    // the branch itself, hence the division, and it is negative.
    base.PushLocal(0).Int(0).W(Op(OP_SET, I, V, 8 << 8)).W(Br(OP_BT, (top - base.Pos()) / 4));
    // The counter is 0 here, and its unary minus is -0.0, so the sign checked below shows that the
    // last instruction ran as a script-object form on a number.
    base.PushLocal(0).W(Op(OP_NEG, V, 0, 1 << 8)).Ret();
    ASSERT_EQ(Check(base), "");
    QNValue r = Run(base);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.val, 0.0);
    EXPECT_TRUE(std::signbit(r.val));
    // A fixed seed gives the same damaged copies on every run, so a failure can be repeated.
    std::mt19937 rng(2027);
    int refused = 0, ran = 0;
    g_VMErrorsSuppressed = true;
    for (int n = 0; n < 3000; ++n) {
        // Each copy starts from the intact program, so damage does not pile up from one round to
        // the next.
        Prog p = base;
        int changes = 1 + (int)(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            size_t at = rng() % p.bytes.size();
            switch (rng() % 4) {
            case 0: p.bytes[at] = (uint8_t)rng(); break;
            case 1: p.bytes[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            // Rounding down to a word and adding 1 hits the second byte: position 14 becomes 13.
            // The program always consists of whole words, also after the cut below, so this stays
            // within it.
            case 2: p.bytes[(at & ~size_t(3)) + 1] = (uint8_t)rng(); break; // a sub-mode or comparison kind
            default: p.bytes.resize(at & ~size_t(3)); break;
            }
            // A cut within the first word leaves nothing, and another round would take a remainder
            // by zero. The empty program is still put to the check.
            if (p.bytes.empty()) break;
        }
        VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 4, 0);
        // A refused copy is counted and never run.
        if (!b.Predecode()) {
            ++refused;
            continue;
        }
        // Set anew for each copy, because a damaged branch or counter can make a loop that has no
        // end of its own.
        g_VMStepBudget = 20000;
        QNValue out = QNValue_MakeUndefined();
        VM_RunBuffer(&b, "damaged", nullptr, nullptr, &out, 0, nullptr, 4);
        QNValue_Free(&out);
        // Clears what this copy may have raised, so that the next one does not start with a
        // pending exception.
        JS_ResetExceptions();
        ++ran;
    }
    // Both settings are global and would otherwise reach the tests that follow.
    g_VMStepBudget = 0;
    g_VMErrorsSuppressed = false;
    // Guards the test itself: if nearly all of the 3000 copies went one way, either the check or
    // the interpreter would hardly be exercised.
    EXPECT_GT(refused, 500);
    EXPECT_GT(ran, 500);
    QNValue_Free(&r);
}

// A program linked without the script-object runtime keeps the table it starts with: every form that reaches the
// runtime reports a clear runtime error, leaves its result (undefined, or the bool false) and the run goes on.
class VMWithoutScriptObjects : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        // The installed table is kept so that TearDown can put it back; tests that run later in
        // the same process need it.
        m_installed = g_ScriptRuntime;
        g_ScriptRuntime = g_ScriptRuntimeAbsent;
        m_wasEnabled = ObjectRuntimeEnabled;
        ObjectRuntimeEnabled = true; // as a game file that asks for script objects sets it
        VMLimits l = VM_CurrentLimits();
        // The limit has to be on, or the programs would be refused by the check and never reach
        // the missing runtime.
        l.objectRuntime = true;
        VM_SetLimits(l);
    }
    void TearDown() override {
        g_ScriptRuntime = m_installed;
        ObjectRuntimeEnabled = m_wasEnabled;
        VMTest::TearDown();
    }
    ScriptRuntimeCalls m_installed{};
    bool m_wasEnabled = false;
};

TEST_F(VMWithoutScriptObjects, EveryFormReachingTheRuntimeReportsItsAbsence) {
    struct Absent {
        const char* what;
        std::function<void(Prog&)> build;
        int left;
        const char* reported; // the operation the error names
    };
    // Variable ids are the slot plus 100000; the last row reads this variable of the text "2",
    // which first has to become an object.
    int32_t length = 100000 + Code_Variable_FindOrAddSlot(nullptr, "length");
    const Absent cases[] = {
        {"'2' - 5", Bin(OP_SUB, STR2, NUM5, 1), V, "conversion to a number"},
        {"1 + '2'", Bin(OP_ADD, NUM1, STR2, 1), V, "conversion to a primitive value"},
        {"5 | '2'", Bin(OP_OR, NUM5, STR2, 1), V, "conversion to a 32-bit integer"},
        {"-1 >>> 28", Bin(OP_SHR, NUMNEG1, NUM28, 1, 0x8000), V, "conversion to an unsigned 32-bit integer"},
        {"!''", Un(OP_NOT, STR_EMPTY, 1, BO), BO, "conversion to a bool"},
        {"1 < '2'", Bin(OP_SET, NUM1, STR2, 7), BO, "comparison"},
        {"'2' != 1", Bin(OP_SET, STR2, NUM1, 13), BO, "comparison"},
        {"1 === '2'", Bin(OP_SET, NUM1, STR2, 14), BO, "comparison"},
        {"unset in -", Bin(OP_SUB, UNSET, NUM1, 1), V, "ReferenceError: could not find variable before '-'"},
        {"'2'.length", [=](Prog& p) { Arg(p, STR2); p.W(Op(OP_PUSH, V, 0, -9), Ref(length)); }, V,
         "conversion to an object"},
    };
    // Arguments() belongs to the other fixture and makes objects, and this fixture does not start
    // the object runtime. Places that no row uses simply hold 0.
    std::vector<QNValue> args(ARG_COUNT, QNValue_MakeReal(0));
    auto text = [](QNValue* v, const char* t) { QNValue_MakeString(v, t); };
    args[NUM1] = QNValue_MakeReal(1);
    text(&args[STR2], "2");
    args[UNSET] = QNValue_MakeUnset();
    args[NUM5] = QNValue_MakeReal(5);
    args[NUMNEG1] = QNValue_MakeReal(-1);
    args[NUM28] = QNValue_MakeReal(28);
    text(&args[STR_EMPTY], "");
    for (const Absent& c : cases) {
        SCOPED_TRACE(c.what);
        Errors().clear();
        Prog p;
        c.build(p);
        if (c.left == BO) p.W(Op(OP_CONV, BO, V));
        p.Ret(V);
        // All rows share one set of arguments, which is why they are freed after the loop and not
        // here.
        QNValue r = Run(p, 4, args);
        ASSERT_EQ(m_refused, "");
        ASSERT_FALSE(Errors().empty());
        // The first error has to name the operation. More may follow, since the run goes on after
        // a report, and the loop below requires the same beginning of each.
        EXPECT_NE(Errors()[0].find(c.reported), std::string::npos) << Errors()[0];
        for (const std::string& e : Errors())
            EXPECT_EQ(e.rfind("This program has no script-object runtime: ", 0), 0u) << e;
        if (c.left == BO) EXPECT_EQ(r.kind & KIND_MASK, (uint32_t)VALUE_BOOL);
        else EXPECT_EQ(r.kind & KIND_MASK, (uint32_t)VALUE_UNDEFINED);
        QNValue_Free(&r);
    }
    for (QNValue& a : args) QNValue_Free(&a);
}
