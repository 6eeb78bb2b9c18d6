// The instruction families, case by case: each program pushes its operands, runs one instruction and returns
// what it left (converted to a value when it is a plain entry), or the runtime error it raised.
#include "Code/VM_Call.h"
#include "VMTestSupport.h"
#include "Build.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include <cmath>
#include <functional>

namespace {
// Builds small bytecode programs word by word, runs them through the test fixture and compares the
// value or the errors with a fixed expectation or with a second run. The table tests hand rows to
// Expect, which adds the conversion and the return, so a row holds just operands and the
// instructions under test. Later tests build longer programs, patch forward branches once the
// target is known, or pack code into a game and run it as scripts. Errors pile up in a list that
// is cleared between runs, and the VM limits must cover the ids a program calls before it is
// checked.
struct Case {
    const char* what;
    std::function<void(Prog&)> build; // pushes and runs; leaves one entry of type `left`
    int left;                         // type of the entry left on top (V: a value, -1: nothing to return)
    uint32_t kind;                    // expected kind of the returned value
    double number;                    // expected number (kinds 0, 7, 10, 13)
    const char* text;                 // expected text (kind 1) or runtime error (when error is set)
    // When set, text is compared with the first error raised, and kind and number are ignored.
    bool error = false;
};

// The cell makers give arguments whose value entry holds an int32, int64, bool or string. A pushed
// int32 cannot stand in for Int32Cell, because converting it to a value already makes it a number.
QNValue Int32Cell(int32_t n) { return QNValue_MakeInt32(n); }
QNValue Int64Cell(int64_t n) {
    QNValue v = QNValue_MakeCleared(VALUE_INT64);
    v.v64 = n;
    return v;
}
// A bool cell carries its truth as a double in val, which is why negating BoolCell(1.0) is
// expected to give -1 and still be a bool.
QNValue BoolCell(double d) {
    QNValue v = QNValue_MakeCleared(VALUE_BOOL);
    v.val = d;
    return v;
}
QNValue StrCell(const char* t) {
    QNValue v = QNValue_MakeUndefined();
    QNValue_MakeString(&v, t);
    return v;
}
// Argument n of the frame as a value entry.
void Arg(Prog& p, int n) { p.W(Op(OP_PUSH, V, 0, -13) | 0x40000000u, 0xA0000000u | (uint32_t)n); }
} // namespace

class VMInstructions : public VMTest {
protected:
    // Runs one row and frees both the result and the arguments, so each call needs arguments of
    // its own; a value shared between rows is copied before it is passed. Argument n of the list
    // is what Arg(p, n) pushes. A program refused by the check ends the row at once, as its result
    // would mean nothing.
    void Expect(const Case& c, std::vector<QNValue> args = {}) {
        SCOPED_TRACE(c.what);
        Errors().clear();
        Prog p;
        c.build(p);
        if (c.left >= 0 && c.left != V) p.W(Op(OP_CONV, c.left, V));
        if (c.left >= 0) p.Ret(V);
        QNValue r = Run(p, 4, args);
        ASSERT_EQ(m_refused, "");
        if (c.error) {
            ASSERT_FALSE(Errors().empty()) << "no error";
            EXPECT_EQ(Errors()[0], c.text);
        } else {
            EXPECT_TRUE(Errors().empty()) << Errors()[0];
            EXPECT_EQ(r.kind, c.kind);
            // Each kind is read from its own field: v32, v64 or, for numbers and bools, val. NaN
            // has a branch to itself because it does not equal itself.
            if (c.kind == VALUE_STRING) EXPECT_STREQ(QNValue_GetCString(&r), c.text);
            else if (c.kind == VALUE_INT32) EXPECT_EQ(r.v32, (int32_t)c.number);
            else if (c.kind == VALUE_INT64) EXPECT_EQ(r.v64, (int64_t)c.number);
            else if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(r.val));
            else EXPECT_EQ(r.val, c.number);
        }
        QNValue_Free(&r);
        for (QNValue& a : args) QNValue_Free(&a);
    }
};

TEST_F(VMInstructions, Arithmetic) {
    const Case cases[] = {
        {"int32 add wraps", [](Prog& p) { p.Int(2147483647).Int(1).W(Op(OP_ADD, I, I)); }, I, VALUE_REAL, -2147483648.0, ""},
        {"double / int32 zero is infinity", [](Prog& p) { p.Dbl(1.0).Int(0).W(Op(OP_DIV, I, D)); }, D, VALUE_REAL, INFINITY, ""},
        {"int32 division truncates", [](Prog& p) { p.Int(7).Int(-2).W(Op(OP_DIV, I, I)); }, I, VALUE_REAL, -3, ""},
        {"int32 division by zero", [](Prog& p) { p.Int(7).Int(0).W(Op(OP_DIV, I, I)); }, I, 0, 0, "DoDiv :: Divide by zero", true},
        {"rem of doubles", [](Prog& p) { p.Dbl(7.9).Dbl(2.5).W(Op(OP_REM, D, D)); }, D, VALUE_REAL, 3, ""},
        {"rem by 0.5 is by zero", [](Prog& p) { p.Dbl(5.0).Dbl(0.5).W(Op(OP_REM, D, D)); }, D, 0, 0, "DoRem :: Divide by zero", true},
        {"mod keeps the left sign", [](Prog& p) { p.Dbl(-5.5).Dbl(2.0).W(Op(OP_MOD, D, D)); }, D, VALUE_REAL, -1.5, ""},
        {"mod of doubles", [](Prog& p) { p.Dbl(5.5).Dbl(2.0).W(Op(OP_MOD, D, D)); }, D, VALUE_REAL, 1.5, ""},
        {"mod by 1e-11 is by zero", [](Prog& p) { p.Dbl(5.0).Dbl(1e-11).W(Op(OP_MOD, D, D)); }, D, 0, 0, "DoMod :: Divide by zero", true},
        {"mod of int32", [](Prog& p) { p.Int(-7).Int(3).W(Op(OP_MOD, I, I)); }, I, VALUE_REAL, -1, ""},
        {"neg of 0.0 is -0.0", [](Prog& p) { p.Dbl(0.0).W(Op(OP_NEG, D)); }, D, VALUE_REAL, -0.0, ""},
        {"neg of a bool cell stays a bool", [](Prog& p) { Arg(p, 1); p.W(Op(OP_NEG, V)); }, V, VALUE_BOOL, -1, ""},
        {"int32 cell plus double", [](Prog& p) { Arg(p, 0); p.Dbl(2.5).W(Op(OP_ADD, D, V)); }, V, VALUE_REAL, 7.5, ""},
        {"int32 plus int64 cell", [](Prog& p) { p.Int(1); Arg(p, 2); p.W(Op(OP_ADD, V, I)); }, V, VALUE_INT64, 2, ""},
        {"double plus int64 cell", [](Prog& p) { p.Dbl(0.5); Arg(p, 2); p.W(Op(OP_ADD, V, D)); }, V, VALUE_REAL, 1.5, ""},
        {"string + string", [](Prog& p) { p.Str(0).Str(1).W(Op(OP_ADD, S, S)).W(Op(OP_CONV, S, V)); }, V, VALUE_STRING, 0, "abcd"},
        {"string cell + string", [](Prog& p) { Arg(p, 3); p.Str(1).W(Op(OP_ADD, S, V)); }, V, VALUE_STRING, 0, "abcd"},
        {"int32 times a string cell", [](Prog& p) { p.Int(3); Arg(p, 3); p.W(Op(OP_MUL, V, I)); }, V, VALUE_STRING, 0, "ababab"},
        {"0 times a string is empty", [](Prog& p) { p.Dbl(0.9); Arg(p, 3); p.W(Op(OP_MUL, V, D)); }, V, VALUE_STRING, 0, ""},
        {"-2 times a string is empty", [](Prog& p) { p.Int(-2); Arg(p, 3); p.W(Op(OP_MUL, V, I)); }, V, VALUE_STRING, 0, ""},
        {"sub of a string", [](Prog& p) { Arg(p, 3); p.Int(1).W(Op(OP_SUB, I, V)); }, V, 0, 0, "DoSub :: Execution Engine - Cannot operate on string type", true},
        {"add of undefined", [](Prog& p) { p.Int(1); Arg(p, 4); p.W(Op(OP_ADD, V, I)); }, V, 0, 0, "DoAdd :1: undefined value", true},
        {"div of a string on the right", [](Prog& p) { p.Int(1); Arg(p, 3); p.W(Op(OP_DIV, V, I)); }, V, 0, 0, "DoDiv :1: Execution Engine - Cannot operate on string type", true},
        {"add of a float", [](Prog& p) { p.W(Op(OP_PUSH, F) | 0x40000000u, 0x3F800000u).Int(1).W(Op(OP_ADD, I, F)); }, -1, 0, 0, "DoAdd :: Execution Error", true},
    };
    // Arguments 0 to 4 are int32 5, bool 1, int64 1, "ab" and undefined, the positions the rows
    // use with Arg. So 3 times argument 3 is "ababab", and 0.9 times it is empty since the count
    // is cut to 0. The list is made anew in each turn because Expect frees it.
    for (const Case& c : cases) Expect(c, {Int32Cell(5), BoolCell(1.0), Int64Cell(1), StrCell("ab"), QNValue_MakeUndefined()});
}

// A conversion word names its source type first and its target second. Doubles are cut toward zero
// (-2.7 becomes -2), 0.5 is still false and 0.51 true, and text is read as far as it is a number,
// "12abc" giving 12. The kind compared is the one left after the conversion to a value, so an
// int32 target shows up as VALUE_REAL, while an int64 stays VALUE_INT64.
TEST_F(VMInstructions, Conversion) {
    const Case cases[] = {
        {"2.7 to int32", [](Prog& p) { p.Dbl(2.7).W(Op(OP_CONV, D, I)); }, I, VALUE_REAL, 2, ""},
        {"-2.7 to int32", [](Prog& p) { p.Dbl(-2.7).W(Op(OP_CONV, D, I)); }, I, VALUE_REAL, -2, ""},
        {"0.5 is false", [](Prog& p) { p.Dbl(0.5).W(Op(OP_CONV, D, BO)); }, BO, VALUE_BOOL, 0, ""},
        {"0.51 is true", [](Prog& p) { p.Dbl(0.51).W(Op(OP_CONV, D, BO)); }, BO, VALUE_BOOL, 1, ""},
        {"'12abc' to int32", [](Prog& p) { p.Str(2).W(Op(OP_CONV, S, I)); }, I, VALUE_REAL, 12, ""},
        {"'True' is false", [](Prog& p) { p.Str(3).W(Op(OP_CONV, S, BO)); }, BO, VALUE_BOOL, 0, ""},
        {"'true' is true", [](Prog& p) { p.Str(4).W(Op(OP_CONV, S, BO)); }, BO, VALUE_BOOL, 1, ""},
        {"1234567 as text", [](Prog& p) { p.Dbl(1234567).W(Op(OP_CONV, D, S)); }, S, VALUE_STRING, 0, "1.23457e+06"},
        {"0.1 as text", [](Prog& p) { p.Dbl(0.1).W(Op(OP_CONV, D, S)); }, S, VALUE_STRING, 0, "0.1"},
        {"int64 -5 as text", [](Prog& p) { p.Long(-5).W(Op(OP_CONV, L, S)); }, S, VALUE_STRING, 0, "-5"},
        {"bool 2 as text", [](Prog& p) { p.Bool(2).W(Op(OP_CONV, BO, S)); }, S, VALUE_STRING, 0, "true"},
        {"int32 7 to a value is a number", [](Prog& p) { p.Int(7).W(Op(OP_CONV, I, V)); }, V, VALUE_REAL, 7, ""},
        {"int32 cell to a value is a number", [](Prog& p) { Arg(p, 0); p.W(Op(OP_CONV, V, V)); }, V, VALUE_REAL, 5, ""},
        {"int64 7 to a value stays int64", [](Prog& p) { p.Long(7).W(Op(OP_CONV, L, V)); }, V, VALUE_INT64, 7, ""},
        {"float 2.5 to double truncates", [](Prog& p) { p.W(Op(OP_PUSH, F) | 0x40000000u, 0x40200000u).W(Op(OP_CONV, F, D)); }, D, VALUE_REAL, 2, ""},
        {"float 2.5 to a value", [](Prog& p) { p.W(Op(OP_PUSH, F) | 0x40000000u, 0x40200000u).W(Op(OP_CONV, F, V)); }, V, VALUE_REAL, 2.5, ""},
        {"a string cell to int32", [](Prog& p) { Arg(p, 3); p.W(Op(OP_CONV, V, I)); }, I, VALUE_REAL, 7, ""},
        {"an undefined cell to a value is a bool", [](Prog& p) { Arg(p, 4); p.W(Op(OP_CONV, V, V)); }, V, VALUE_BOOL, 0, ""},
    };
    for (const Case& c : cases) Expect(c, {Int32Cell(5), BoolCell(1.0), Int64Cell(1), StrCell(" 7.5x"), QNValue_MakeUndefined()});
}

// A variable the typed conversion cannot resolve by its kind: the error names what the cell held, and the
// conversion still runs on the cell and leaves an entry of the destination type (the run goes on after the error).
TEST_F(VMInstructions, ConversionOfAVariableThatCannotBeResolved) {
    // Kind and number stay 0 in these rows, since only the error is compared. Each row still names
    // a left type, so Expect goes on to convert and return what the failed conversion left on the
    // stack.
    const Case cases[] = {
        {"an unset cell to a double", [](Prog& p) { p.W(Op(OP_PUSHV, V, 0, -14)).W(Op(OP_CONV, V, D)); }, D, 0, 0, "DoConv :1: Could not find variable", true},
        {"an unset cell to text", [](Prog& p) { p.W(Op(OP_PUSHV, V, 0, -14)).W(Op(OP_CONV, V, S)); }, S, 0, 0, "DoConv :1: Could not find variable", true},
        {"an array cell to int32", [](Prog& p) { Arg(p, 1); p.W(Op(OP_CONV, V, I)); }, I, 0, 0, "DoConv :1: illegal array use", true},
        {"an array cell to text", [](Prog& p) { Arg(p, 1); p.W(Op(OP_CONV, V, S)); }, S, 0, 0, "DoConv :1: illegal array use", true},
        {"a pointer cell to a bool", [](Prog& p) { Arg(p, 2); p.W(Op(OP_CONV, V, BO)); }, BO, 0, 0, "DoConv :1: illegal pointer use", true},
        {"a vector cell to a double", [](Prog& p) { Arg(p, 3); p.W(Op(OP_CONV, V, D)); }, D, 0, 0, "DoConv :1: Malformed variable", true},
        {"an array cell to a value", [](Prog& p) { Arg(p, 1); p.W(Op(OP_CONV, V, V)); }, V, 0, 0, "DoConv :1: illegal array use", true},
    };
    QNValue array = QNValue_MakeUndefined();
    QNValue one = QNValue_MakeReal(1);
    QNValue_SetWithIndex(&array, &one, 0);
    for (const Case& c : cases) {
        QNValue a = QNValue_MakeUndefined();
        // Expect frees its arguments, so the row gets a copy, and array itself lives until the end
        // of the test.
        QNValue_Copy(&a, &array);
        Expect(c, {QNValue_MakeUndefined(), a, QNValue_MakeCleared(VALUE_PTR), QNValue_MakeCleared(VALUE_VEC3)});
        // Expect looks at the first error alone. An array converted to a value raises a second,
        // general one, so the count and the second text are checked here.
        if (std::string(c.what) == "an array cell to a value") {
            ASSERT_EQ(Errors().size(), 2u);
            EXPECT_EQ(Errors()[1], "DoConv :: Execution Error");
        }
    }
    QNValue_Free(&array);
}

// Bitwise work on doubles cuts each side to a whole number first: 12.9 & 10.2 is 12 & 10 = 8, and
// not of 2.7 is ~2 = -3. Bools are combined as truth values, so 2 and 1 is 1 where the bits would
// give 0. The bit 0x8000 makes a shift right unsigned: -8 is 0xFFFFFFF8 and becomes 0x7FFFFFFC.
// With a double count the signed shift gives -4, whose bits 0xFFFFFFFC are handed out as
// 4294967292.
TEST_F(VMInstructions, BitwiseAndLogical) {
    const Case cases[] = {
        {"12 & 10", [](Prog& p) { p.Int(12).Int(10).W(Op(OP_AND, I, I)); }, I, VALUE_REAL, 8, ""},
        {"12.9 & 10.2", [](Prog& p) { p.Dbl(12.9).Dbl(10.2).W(Op(OP_AND, D, D)); }, D, VALUE_REAL, 8, ""},
        {"-1.5 & 255", [](Prog& p) { p.Dbl(-1.5).Int(255).W(Op(OP_AND, I, D)); }, D, VALUE_REAL, 255, ""},
        {"bool 2 and 1", [](Prog& p) { p.Bool(2).Bool(1).W(Op(OP_AND, BO, BO)); }, BO, VALUE_BOOL, 1, ""},
        {"bool 2 xor 1", [](Prog& p) { p.Bool(2).Bool(1).W(Op(OP_XOR, BO, BO)); }, BO, VALUE_BOOL, 0, ""},
        {"bool 0 or 0", [](Prog& p) { p.Bool(0).Bool(0).W(Op(OP_OR, BO, BO)); }, BO, VALUE_BOOL, 0, ""},
        {"1 << 33 counts modulo 32", [](Prog& p) { p.Int(1).Int(33).W(Op(OP_SHL, I, I)); }, I, VALUE_REAL, 2, ""},
        {"int64 1 << 64 is 0", [](Prog& p) { p.Long(1).Long(64).W(Op(OP_SHL, L, L)).W(Op(OP_CONV, L, D)); }, D, VALUE_REAL, 0, ""},
        {"int64 -8 >> 200 is -1", [](Prog& p) { p.Long(-8).Long(200).W(Op(OP_SHR, L, L)).W(Op(OP_CONV, L, D)); }, D, VALUE_REAL, -1, ""},
        {"-8 >> 1", [](Prog& p) { p.Int(-8).Int(1).W(Op(OP_SHR, I, I)); }, I, VALUE_REAL, -4, ""},
        {"-8 >> 1 unsigned", [](Prog& p) { p.Int(-8).Int(1).W(Op(OP_SHR, I, I) | 0x8000); }, I, VALUE_REAL, 0x7FFFFFFC, ""},
        {"-8 >> 1.0 reads the word unsigned", [](Prog& p) { p.Int(-8).Dbl(1.0).W(Op(OP_SHR, D, I)); }, D, VALUE_REAL, 4294967292.0, ""},
        {"-8 >> 1.0 unsigned", [](Prog& p) { p.Int(-8).Dbl(1.0).W(Op(OP_SHR, D, I) | 0x8000); }, D, VALUE_REAL, 2147483644.0, ""},
        {"not of bool 0", [](Prog& p) { p.Bool(0).W(Op(OP_NOT, BO)); }, BO, VALUE_BOOL, 1, ""},
        {"not of int32 0", [](Prog& p) { p.Int(0).W(Op(OP_NOT, I)); }, I, VALUE_REAL, -1, ""},
        {"not of 2.7", [](Prog& p) { p.Dbl(2.7).W(Op(OP_NOT, D)); }, D, VALUE_REAL, -3, ""},
        {"not of a string", [](Prog& p) { p.Str(0).W(Op(OP_NOT, S)); }, -1, 0, 0, "DoNot :: Execution Engine - Cannot operate on string type", true},
        {"and of a string cell", [](Prog& p) { p.Int(1); Arg(p, 0); p.W(Op(OP_AND, V, I)); }, V, 0, 0, "DoAnd :1: Execution Engine - Cannot operate on string type", true},
        {"shl of an array on the right", [](Prog& p) { p.Int(1); Arg(p, 1); p.W(Op(OP_SHL, V, I)); }, V, 0, 0, "DoShl :: illegal array use", true},
    };
    QNValue array = QNValue_MakeUndefined();
    QNValue one = QNValue_MakeReal(1);
    QNValue_SetWithIndex(&array, &one, 0);
    for (const Case& c : cases) {
        QNValue a = QNValue_MakeUndefined();
        QNValue_Copy(&a, &array);
        Expect(c, {StrCell("x"), a});
    }
    QNValue_Free(&array);
}

TEST_F(VMInstructions, Comparison) {
    // The comparison kind sits in bits 8 to 11 of the word: 1 is <, 2 <=, 3 ==, 4 !=, 5 >= and 6
    // >. The type of the right operand comes first here too.
    auto set = [](int kind, int right, int left) { return Op(OP_SET, right, left, kind << 8); };
    // Several results differ from C++. 0.1 + 0.2 equals 0.3 although the doubles differ in their
    // last bits; the int32 compare goes by the wrapped difference, 2147483647 - (-1) =
    // -2147483648, and so finds the larger number below -1; NaN != 1 is false. A number and a
    // string are just unequal: != is true, and ==, < and > are false.
    const Case cases[] = {
        {"0.1 + 0.2 == 0.3", [&](Prog& p) { p.Dbl(0.1).Dbl(0.2).W(Op(OP_ADD, D, D)).Dbl(0.3).W(set(3, D, D)); }, BO, VALUE_BOOL, 1, ""},
        {"0.5 == true", [&](Prog& p) { p.Dbl(0.5).Bool(1).W(set(3, BO, D)); }, BO, VALUE_BOOL, 1, ""},
        {"int32 max < -1 wraps", [&](Prog& p) { p.Int(2147483647).Int(-1).W(set(1, I, I)); }, BO, VALUE_BOOL, 1, ""},
        {"double == string", [&](Prog& p) { p.Dbl(1).Str(0).W(set(3, S, D)); }, BO, VALUE_BOOL, 0, ""},
        {"double != string", [&](Prog& p) { p.Dbl(1).Str(0).W(set(4, S, D)); }, BO, VALUE_BOOL, 1, ""},
        {"double < string", [&](Prog& p) { p.Dbl(1).Str(0).W(set(1, S, D)); }, BO, VALUE_BOOL, 0, ""},
        {"double > string", [&](Prog& p) { p.Dbl(1).Str(0).W(set(6, S, D)); }, BO, VALUE_BOOL, 0, ""},
        {"float != anything", [&](Prog& p) { p.W(Op(OP_PUSH, F) | 0x40000000u, 0).Int(0).W(set(4, I, F)); }, BO, VALUE_BOOL, 1, ""},
        {"float == anything", [&](Prog& p) { p.W(Op(OP_PUSH, F) | 0x40000000u, 0).Int(0).W(set(3, I, F)); }, BO, VALUE_BOOL, 0, ""},
        {"undefined == undefined", [&](Prog& p) { Arg(p, 0); Arg(p, 0); p.W(set(3, V, V)); }, BO, VALUE_BOOL, 1, ""},
        {"undefined >= undefined", [&](Prog& p) { Arg(p, 0); Arg(p, 0); p.W(set(5, V, V)); }, BO, VALUE_BOOL, 1, ""},
        {"undefined <= undefined", [&](Prog& p) { Arg(p, 0); Arg(p, 0); p.W(set(2, V, V)); }, BO, VALUE_BOOL, 1, ""},
        {"NaN == NaN", [&](Prog& p) { p.Dbl(NAN).Dbl(NAN).W(set(3, D, D)); }, BO, VALUE_BOOL, 0, ""},
        {"NaN <= 1", [&](Prog& p) { p.Dbl(NAN).Dbl(1).W(set(2, D, D)); }, BO, VALUE_BOOL, 0, ""},
        {"NaN != 1", [&](Prog& p) { p.Dbl(NAN).Dbl(1).W(set(4, D, D)); }, BO, VALUE_BOOL, 0, ""},
        {"'ab' < 'cd'", [&](Prog& p) { p.Str(0).Str(1).W(set(1, S, S)); }, BO, VALUE_BOOL, 1, ""},
        {"'' == ''", [&](Prog& p) { p.Str(7).Str(7).W(set(3, S, S)); }, BO, VALUE_BOOL, 1, ""},
        {"an unset value", [&](Prog& p) { p.W(Op(OP_PUSHV, V, 0, -14)).Int(0).W(set(3, I, V)); }, BO, VALUE_BOOL, 0, "DoSet :2: Malformed variable", true},
    };
    for (const Case& c : cases) Expect(c, {QNValue_MakeUndefined(), QNValue_MakeUnset()});
}

TEST_F(VMInstructions, DupAndSwap) {
    // Dup of one double: [x] becomes [x, x].
    Prog p;
    p.Dbl(1.25).W(Op(OP_DUP, D)).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    QNValue r = Run(p);
    EXPECT_EQ(r.val, 2.5);
    // Dup of two value cells holding one string raises its count by two; popz gives them back.
    QNValue s = QNValue_MakeUndefined();
    QNValue_MakeString(&s, "shared");
    Prog d;
    Arg(d, 0);
    Arg(d, 0);
    // The low half of the dup word is one less than the number of entries copied: 1 here doubles
    // both cells, giving four. Three popz leave one for the return, so of all references taken
    // only the returned one may remain.
    d.W(Op(OP_DUP, V, 0, 1)).W(Op(OP_POPZ, V)).W(Op(OP_POPZ, V)).W(Op(OP_POPZ, V)).Ret();
    int32_t before = s.str->m_refCount;
    r = Run(d, 4, {s});
    EXPECT_EQ(r.str, s.str);
    EXPECT_EQ(s.str->m_refCount, before + 1) << "the returned copy holds one reference, the rest were given back";
    QNValue_Free(&r);
    // Swap: e = 1 top cell goes below the d = 2 cells under it: P, Q, R from the top become Q, R, P.
    const double fromTop[] = {2, 3, 1};
    // Each turn builds the program again and drops depth entries before returning, so the result
    // shows the entry at that depth: Q = 2, then R = 3, then P = 1. One run could show just one of
    // them.
    for (int depth = 0; depth < 3; ++depth) {
        Prog w;
        w.Dbl(3).W(Op(OP_CONV, D, V)).Dbl(2).W(Op(OP_CONV, D, V)).Dbl(1).W(Op(OP_CONV, D, V)); // R=3, Q=2, P=1
        w.W(Op(OP_DUP, V, 0, 0x0112));
        for (int k = 0; k < depth; ++k) w.W(Op(OP_POPZ, V));
        r = Run(w.Ret());
        EXPECT_EQ(r.val, fromTop[depth]) << "entry " << depth << " from the top";
    }
    Prog bad;
    // Type 2 is int32. The check lets this swap through, and the error comes at run time. The two
    // popz take off the entries that stay behind, and without a return the program ends at its
    // last word.
    bad.Int(1).Int(2).W(Op(OP_DUP, I, 0, 0x0111)).W(Op(OP_POPZ, I)).W(Op(OP_POPZ, I));
    Run(bad);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Argument type 2 currently unhandled by DoDup swap mode");
    QNValue_Free(&s);
}

TEST_F(VMInstructions, PushesPopsAndLocals) {
    Prog p;
    // push.i carries its number in the low 16 bits of the word, without an operand: 0xFFFF is read
    // as -1.
    p.W(Op(OP_PUSHI, I, 0, 0xFFFF)).W(Op(OP_CONV, I, V)).Ret();
    EXPECT_EQ(Run(p).val, -1.0) << "push.i sign-extends";
    // An int64 stored through the int32 form arrives as a number, through the value form it stays an int64.
    Prog q;
    q.Long(5).W(Op(OP_POP, I, L, -7) | 0x40000000u, Ref(100000)).PushLocal(0).Ret();
    EXPECT_EQ(Run(q).kind, VALUE_REAL);
    Prog r;
    r.Long(5).W(Op(OP_POP, V, L, -7) | 0x40000000u, Ref(100000)).PushLocal(0).Ret();
    EXPECT_EQ(Run(r).kind, VALUE_INT64);
    // push.l of a string local adds a reference; popz gives it back.
    QNValue s = QNValue_MakeUndefined();
    QNValue_MakeString(&s, "kept");
    Prog t;
    Arg(t, 0);
    // Local 0 holds one reference and the two pushes add two more. popz drops one, the return
    // passes one on, and the end of the frame frees the local's.
    t.PopLocal(0).PushLocal(0).PushLocal(0).W(Op(OP_POPZ, V)).Ret();
    QNValue out = Run(t, 4, {s});
    EXPECT_EQ(out.str, s.str);
    EXPECT_EQ(s.str->m_refCount, 2) << "the argument and the returned value; the local was freed with its frame";
    QNValue_Free(&out);
    QNValue_Free(&s);
    // Errors of reads and writes.
    Prog u;
    u.PushLocal(1).Ret();
    Run(u);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "local variable <unknown variable>(100001, -2147483648) not set before reading it.");
    Errors().clear();
    Prog all;
    all.Dbl(1).W(Op(OP_POP, V, D, -3) | 0x40000000u, Ref(100000));
    Run(all);
    ASSERT_EQ(Errors().size(), 1u);
    // rfind(text, 0) == 0 tests for a prefix, because the message goes on after this part.
    EXPECT_EQ(Errors()[0].rfind("Pop :: Execution Error - Variable references invalid object (-3).", 0), 0u) << Errors()[0];
}

TEST_F(VMInstructions, BranchesAndTheIndexCheck) {
    // bt takes a 4-byte word: 2 branches; bf on 0 branches; both pop it.
    Prog p;
    // Bool(2) takes bytes 0 to 7 and bt stands at 8, so +6 leads to 8 + 24 = 32, where Bool(0)
    // begins, past the first return. In the same way bf at 40 leads to 64. A branch not taken
    // would return 1 or 2, so the 3 shows that both were taken.
    p.Bool(2).W(Br(OP_BT, 6)).Dbl(1).W(Op(OP_CONV, D, V)).Ret().Bool(0);
    p.W(Br(OP_BF, 6)).Dbl(2).W(Op(OP_CONV, D, V)).Ret().Dbl(3).W(Op(OP_CONV, D, V)).Ret();
    EXPECT_EQ(Run(p).val, 3.0);
    // Not taken, they pop the word all the same: bt on 0, bf on 1; popz of code 15 removes nothing.
    Prog q;
    // An offset of 1 is the next instruction, so both outcomes go on at the same place and just
    // the popping is tested. If a word were left over, or the last popz removed something, the
    // return would not find the 5 on top.
    q.Dbl(5).W(Op(OP_CONV, D, V)).Bool(0).W(Br(OP_BT, 1)).Bool(1).W(Br(OP_BF, 1)).W(Op(OP_POPZ, E)).Ret();
    EXPECT_EQ(Run(q).val, 5.0);
    // The array-index check passes 0 and 31999 and reports -1 and 32000.
    for (int32_t index : {0, 31999, -1, 32000}) {
        Errors().clear();
        Prog c;
        // The index check reads the index and leaves it on the stack, which is why a popz follows.
        c.Int(index).W(Op(OP_BREAK, E, 0, 0xFFFF)).W(Op(OP_POPZ, I));
        Run(c);
        if (index == 0 || index == 31999) EXPECT_TRUE(Errors().empty()) << index;
        else ASSERT_EQ(Errors().size(), 1u) << index;
    }
    EXPECT_EQ(Errors()[0], "Array index must be < 32000");
    // A break word with code 7 does nothing.
    Prog n;
    n.W(Op(OP_BREAK, E, 0, 7)).Dbl(4).W(Op(OP_CONV, D, V)).Ret();
    EXPECT_EQ(Run(n).val, 4.0);
    // "b" to itself runs until the step budget is spent.
    Prog self;
    // Offset 0 counts from the branch itself, so the program stays on this word and the budget is
    // its only way out.
    self.W(Br(OP_B, 0));
    g_VMStepBudget = 5000;
    Errors().clear();
    Run(self);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "The step budget of the run is spent in test");
    // Every 4096th branch since start pumps the window messages: 4096 branches in a row pump them once.
    static int pumped;
    pumped = 0;
    VM_SetMessagePump([] { ++pumped; });
    // Of 4096 branches in a row exactly one has a running count divisible by 4096, whatever was
    // counted before, so the pump fires once.
    g_VMStepBudget = 4096;
    Errors().clear();
    Run(self);
    VM_SetMessagePump(nullptr);
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(VMInstructions, AWatchThatFailsIsUnableToEvaluate) {
    Prog bad;
    bad.PushLocal(3).Ret(); // a local never set
    VMBuffer b(bad.bytes.data(), (int32_t)bad.bytes.size(), 4, 0);
    QNValue r = QNValue_MakeUndefined();
    // A runtime error in the buffer becomes a text result. The checks after it make sure that
    // nothing was reported and that suppression is off again, since a flag left on would affect
    // later runs.
    VM_EvaluateWatch(&b, nullptr, nullptr, &r);
    EXPECT_STREQ(QNValue_GetCString(&r), "Unable to evaluate");
    EXPECT_TRUE(Errors().empty()) << "a watch shows no error";
    EXPECT_FALSE(g_VMErrorsSuppressed);
    Prog good;
    good.Dbl(4).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer g(good.bytes.data(), (int32_t)good.bytes.size(), 4, 0);
    VM_EvaluateWatch(&g, nullptr, nullptr, &r);
    EXPECT_EQ(r.val, 4.0);
    QNValue_Free(&r);
}

TEST_F(VMInstructions, ElementsOfALocalArray) {
    // a[i] = i for i = 3 down to 0 (rows made at full length, then written in place), then the sum of a[i].
    auto store = [](Prog& p) { p.W(Op(OP_POP, V, V, -7) | 0x40000000u, 0x20000000u | 100002u); };
    // Both take an int32 index from the top of the stack, and the pop finds the value to store
    // under it. 0x20000000 in the operand marks an element of local 2, id 100002, where Arg has
    // 0xA0000000 for a plain read.
    auto load = [](Prog& p) { p.W(Op(OP_PUSH, V, 0, -7) | 0x40000000u, 0x20000000u | 100002u); };
    Prog p;
    p.Int(3).W(Op(OP_CONV, I, V)).PopLocal(1);
    int32_t fill = p.Pos();
    p.PushLocal(1).PushLocal(1).W(Op(OP_CONV, V, I));
    store(p);
    p.PushLocal(1).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).PopLocal(1);
    // Since C++17 the arguments of a call are evaluated after the part of the chain before it, so
    // p.Pos() is the place of the branch word itself. The difference is in bytes and negative
    // here, while a branch counts 4-byte words from its own place.
    p.PushLocal(1).Int(0).W(Op(OP_SET, I, V, 5 << 8)).W(Br(OP_BT, (fill - p.Pos()) / 4));
    p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(0).Int(0).W(Op(OP_CONV, I, V)).PopLocal(1);
    int32_t sum = p.Pos();
    p.PushLocal(0).PushLocal(1).W(Op(OP_CONV, V, I));
    load(p);
    p.W(Op(OP_ADD, V, V)).PopLocal(0);
    p.PushLocal(1).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(1);
    p.PushLocal(1).Int(4).W(Op(OP_SET, I, V, 1 << 8)).W(Br(OP_BT, (sum - p.Pos()) / 4));
    // One read past the end: the bounds error of the general road.
    p.PushLocal(1).W(Op(OP_CONV, V, I));
    load(p);
    // The counter is 4 when the second loop ends, one past the last element. The failed read still
    // leaves an entry for popz to remove, and the run goes on to return the sum 0 + 1 + 2 + 3 = 6.
    p.W(Op(OP_POPZ, V)).PushLocal(0).Ret();
    QNValue r = Run(p);
    EXPECT_EQ(r.val, 6.0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind("Push :: Execution Error - Variable Index [0,4] out of range", 0), 0u) << Errors()[0];
}

TEST_F(VMInstructions, FunctionIdsOfTheCallInstruction) {
    // 500000 is extension function 0, not a script: the call reaches the extension layer with its argument.
    static std::vector<int> calls;
    calls.clear();
    VM_SetExtensionCaller([](int id, int argc, QNValue* args, QNValue* result) {
        calls.push_back(id);
        *result = QNValue_MakeReal(argc > 0 ? args[0].val * 10 + id : -1);
    });
    VMLimits l = VM_CurrentLimits();
    // Two extension ids make 500000 and 500001 valid for the check, so the limit has to be in
    // place before the programs are run.
    l.extensionIds = 2;
    VM_SetLimits(l);
    for (int32_t id : {500000, 500001}) {
        Prog p;
        p.Dbl(4).W(Op(OP_CONV, D, V)).W(Op(OP_CALL, I, 0, 1) | 0x40000000u, (uint32_t)id).Ret();
        QNValue r = Run(p);
        ASSERT_EQ(m_refused, "");
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        // The argument 4 times 10 plus the function's own id gives 40 and 41, which shows that
        // both the argument and the id arrived.
        EXPECT_EQ(r.val, 40.0 + (id - 500000));
    }
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    VM_SetExtensionCaller(nullptr);
}

// The fast loop runs the commonest instructions and fused runs in place; whatever kinds the values have, a program
// gives the same value, bit for bit, and the same errors as in the checked loop, which runs every instruction
// through its own handler (a breakpoint set in other code makes every frame run there).
TEST_F(VMInstructions, TheFastLoopGivesWhatTheCheckedLoopGives) {
    auto element = [](Prog& p, int opcode, int type2) {
        p.W(Op(opcode, V, type2, -7) | 0x40000000u, 0x20000000u | 100002u);
    };
    std::vector<std::pair<const char*, Prog>> programs;
    {
        // local0 = arg0; local1 = 0; do local0 = local0 + local1; local1 = local1 + 1 while local1 < 3
        Prog p;
        Arg(p, 0);
        // The body runs for local1 = 0, 1 and 2, so the number 10.25 comes out as 13.25.
        p.PopLocal(0).Int(0).W(Op(OP_CONV, I, V)).PopLocal(1);
        int32_t top = p.Pos();
        p.PushLocal(0).PushLocal(1).W(Op(OP_ADD, V, V)).PopLocal(0);
        p.PushLocal(1).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(1);
        p.PushLocal(1).Int(3).W(Op(OP_SET, I, V, 1 << 8)).W(Br(OP_BT, (top - p.Pos()) / 4));
        p.PushLocal(0).Ret();
        programs.emplace_back("a counting loop", p);
    }
    {
        // a[i] = arg0 for i = 3 down to 0, then the sum of a[i] and of the counter
        Prog p;
        Arg(p, 0);
        p.PopLocal(0).Int(3).W(Op(OP_CONV, I, V)).PopLocal(1);
        int32_t fill = p.Pos();
        p.PushLocal(0).PushLocal(1).W(Op(OP_CONV, V, I));
        element(p, OP_POP, V);
        p.PushLocal(1).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).PopLocal(1);
        p.PushLocal(1).Int(0).W(Op(OP_SET, I, V, 5 << 8)).W(Br(OP_BT, (fill - p.Pos()) / 4));
        p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(3).Int(0).W(Op(OP_CONV, I, V)).PopLocal(1);
        int32_t sum = p.Pos();
        p.PushLocal(3).PushLocal(1).W(Op(OP_CONV, V, I));
        element(p, OP_PUSH, 0);
        p.W(Op(OP_ADD, V, V)).PopLocal(3);
        // Adds the counter itself after each element, so a number gives 4 * arg0 + 6, which is 47
        // for 10.25.
        p.PushLocal(3).PushLocal(1).W(Op(OP_ADD, V, V)).PopLocal(3);
        p.PushLocal(1).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(1);
        p.PushLocal(1).Int(4).W(Op(OP_SET, I, V, 1 << 8)).W(Br(OP_BT, (sum - p.Pos()) / 4));
        p.PushLocal(3).Ret();
        programs.emplace_back("an array filled and summed", p);
    }
    {
        // arg0 < 2 ? arg0 * 3 : arg0 - 1
        Prog p;
        Arg(p, 0);
        p.W(Op(OP_PUSHI, I, 0, 2)).W(Op(OP_SET, I, V, 1 << 8));
        int32_t bf = p.Pos();
        // Keeps a place for the branch, whose distance is not known yet. Once the other side
        // begins, the word is built from (other - bf) / 4 and copied over the zero. An argument of
        // 1 then gives 3, and 10.25 gives 9.25.
        p.W(0);
        Arg(p, 0);
        p.W(Op(OP_PUSHI, I, 0, 3)).W(Op(OP_MUL, I, V)).Ret();
        int32_t other = p.Pos();
        uint32_t word = Br(OP_BF, (other - bf) / 4);
        std::memcpy(p.bytes.data() + bf, &word, 4);
        Arg(p, 0);
        p.W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).Ret();
        programs.emplace_back("a test of an argument", p);
    }
    {
        // local0 = arg0; local1 = local0 * 2.5; local2 = (local1 - local0) * local1; local3 = local2 - 1;
        // local3 == 14 ? local2 : local3 (14 for arg0 = 2)
        Prog p;
        Arg(p, 0);
        // For arg0 = 2, local1 is 5, local2 is (5 - 2) * 5 = 15 and local3 is 14, so the branch is
        // taken and 15 comes back. For arg0 = 1 it is not taken, and 3.75 - 1 = 2.75 comes back.
        p.PopLocal(0).PushLocal(0).Dbl(2.5).W(Op(OP_MUL, D, V)).PopLocal(1);
        p.PushLocal(1).PushLocal(0).W(Op(OP_SUB, V, V)).PopLocal(2);
        p.PushLocal(2).PushLocal(1).W(Op(OP_MUL, V, V)).PopLocal(2);
        p.PushLocal(2).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).PopLocal(3);
        p.PushLocal(3).W(Op(OP_PUSHI, I, 0, 14)).W(Op(OP_SET, I, V, 3 << 8));
        int32_t bt = p.Pos();
        p.W(0).PushLocal(3).Ret();
        uint32_t word = Br(OP_BT, (p.Pos() - bt) / 4);
        std::memcpy(p.bytes.data() + bt, &word, 4);
        p.PushLocal(2).Ret();
        programs.emplace_back("products and differences of locals", p);
    }
    {
        // local0 = arg0; for each comparison kind, branching on true and on false: local0 = local0 + 0 and a
        // branch on local0 against 2 over an add to local1, then the same branch alone over an add to local2;
        // local2 * 4096 + local1
        Prog p;
        Arg(p, 0);
        p.PopLocal(0).Int(0).W(Op(OP_CONV, I, V)).PopLocal(1).Int(0).W(Op(OP_CONV, I, V)).PopLocal(2);
        int bit = 0;
        // Adds 1 << bit to the given local when the branch is not taken, so each test leaves its
        // outcome as one bit. The highest, 1 << 11 = 2048, fits the signed 16 bits of push.i.
        auto branchOver = [&](int kind, bool onTrue, int local) {
            p.PushLocal(0).W(Op(OP_PUSHI, I, 0, 2)).W(Op(OP_SET, I, V, kind << 8));
            int32_t at = p.Pos();
            p.W(0).PushLocal(local).W(Op(OP_PUSHI, I, 0, 1 << bit)).W(Op(OP_ADD, I, V)).PopLocal(local);
            uint32_t word = Br(onTrue ? OP_BT : OP_BF, (p.Pos() - at) / 4);
            std::memcpy(p.bytes.data() + at, &word, 4);
        };
        for (int kind = 1; kind <= 6; ++kind)
            for (bool onTrue : {true, false}) {
                p.PushLocal(0).W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_ADD, I, V)).PopLocal(0);
                branchOver(kind, onTrue, 1);
                branchOver(kind, onTrue, 2);
                ++bit;
            }
        // For arg0 = 1 the adds that run are those of bits 1, 3, 4, 7, 8 and 10, which make 1434
        // in both locals, and the result is 1434 * 4096 + 1434 = 5875098. With 12 bits in each
        // local the halves cannot overlap, and the sum is exact in a double.
        p.PushLocal(2).Int(4096).W(Op(OP_MUL, I, V)).PushLocal(1).W(Op(OP_ADD, V, V)).Ret();
        programs.emplace_back("every comparison after a step and alone", p);
    }
    {
        // a[i] = i for i = 3 down to 0; local1 = arg0; local3 = 0 + a[local1]; a[local1] = 7;
        // local3 * 100 + a[local1]
        Prog p;
        p.Int(3).W(Op(OP_CONV, I, V)).PopLocal(1);
        int32_t fill = p.Pos();
        p.PushLocal(1).PushLocal(1).W(Op(OP_CONV, V, I));
        element(p, OP_POP, V);
        p.PushLocal(1).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).PopLocal(1);
        p.PushLocal(1).Int(0).W(Op(OP_SET, I, V, 5 << 8)).W(Br(OP_BT, (fill - p.Pos()) / 4));
        // From here local1 is an index taken from the argument. 1 reads the element 1, stores 7
        // and returns 107; -0.5 is cut to 0 and returns 7; 4 lies past the end, where both loops
        // have to report the same errors.
        Arg(p, 0);
        p.PopLocal(1).Int(0).W(Op(OP_CONV, I, V)).PopLocal(3);
        p.PushLocal(3).PushLocal(1).W(Op(OP_CONV, V, I));
        element(p, OP_PUSH, 0);
        p.W(Op(OP_ADD, V, V)).PopLocal(3);
        p.Int(7).W(Op(OP_CONV, I, V)).PopLocal(4);
        p.PushLocal(4).PushLocal(1).W(Op(OP_CONV, V, I));
        element(p, OP_POP, V);
        p.PushLocal(3).Int(100).W(Op(OP_MUL, I, V)).PushLocal(1).W(Op(OP_CONV, V, I));
        element(p, OP_PUSH, 0);
        p.W(Op(OP_ADD, V, V)).Ret();
        programs.emplace_back("an array read and written at the argument", p);
    }
    {
        // local0 = arg0 - 0 (a constant subtracted, kept to the sign of a zero)
        Prog p;
        Arg(p, 0);
        // -0.0 - 0 is -0.0, while -0.0 + 0 would be +0.0, so this subtraction must not be run as
        // an add of plus zero. The comparison of raw bits below sees the sign, where == would not.
        p.PopLocal(0).PushLocal(0).W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_SUB, I, V)).PopLocal(0).PushLocal(0).Ret();
        programs.emplace_back("a zero subtracted", p);
    }
    // These are factories because each combination makes its own argument and frees it. The
    // numbers lie around the edges of the programs: below, at and above 2, past the end of the
    // array, and beyond int32 for 2 to the 31st.
    std::vector<std::pair<const char*, std::function<QNValue()>>> values = {
        {"a number", [] { return QNValue_MakeReal(10.25); }},
        {"a small number", [] { return QNValue_MakeReal(1); }},
        {"two", [] { return QNValue_MakeReal(2); }},
        {"not a number", [] { return QNValue_MakeReal(std::nan("")); }},
        {"minus zero", [] { return QNValue_MakeReal(-0.0); }},
        {"a fraction below zero", [] { return QNValue_MakeReal(-0.5); }},
        {"minus one", [] { return QNValue_MakeReal(-1); }},
        {"a fraction", [] { return QNValue_MakeReal(3.75); }},
        {"four", [] { return QNValue_MakeReal(4); }},
        {"two to the 31st", [] { return QNValue_MakeReal(2147483648.0); }},
        {"an int64", [] { return Int64Cell(10); }},
        {"an int32", [] { return Int32Cell(7); }},
        {"a bool", [] { return BoolCell(1); }},
        {"a string", [] { return StrCell("ab"); }},
        {"undefined", [] { return QNValue_MakeUndefined(); }},
    };
    Prog idle;
    idle.Dbl(1).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer elsewhere(idle.bytes.data(), (int32_t)idle.bytes.size(), 0, 0);
    // This buffer is not run; it gives the breakpoint a place in other code. It has to outlive the
    // runs, since each checked run sets the breakpoint in it again.
    ASSERT_TRUE(elsewhere.Predecode());
    struct Outcome {
        QNValue value;
        std::vector<std::string> errors;
    };
    // Runs a program once in the loop asked for. The breakpoint is armed before and cleared after;
    // if it stayed, the next fast run would go through the checked loop too, and the test would
    // compare that loop with itself.
    auto run = [&](const Prog& p, const QNValue& arg, bool checked) {
        if (checked) {
            EXPECT_TRUE(Breakpoint_Set(elsewhere.m_pCode, 0, nullptr));
            Breakpoint_PatchAll();
            EXPECT_TRUE(Breakpoint_Armed());
        }
        Errors().clear();
        QNValue a = QNValue_MakeUndefined();
        QNValue_Copy(&a, &arg);
        // The parts of a braced list are evaluated from left to right, so Errors() is copied after
        // Run has filled it.
        Outcome o{Run(p, 5, {a}), Errors()};
        QNValue_Free(&a);
        if (checked) Breakpoint_ClearAll();
        EXPECT_FALSE(Breakpoint_Armed());
        EXPECT_EQ(m_refused, "");
        return o;
    };
    for (auto& [what, program] : programs) {
        for (auto& [kind, make] : values) {
            SCOPED_TRACE(std::string(what) + " with " + kind);
            QNValue arg = make();
            Outcome fast = run(program, arg, false);
            Outcome checked = run(program, arg, true);
            EXPECT_EQ(fast.value.kind, checked.value.kind);
            EXPECT_EQ(fast.value.flags, checked.value.flags);
            // Strings are separate records in the two runs and are compared by text. Arrays are
            // compared by kind and flags alone. For the rest the raw 64 bits count, which tells
            // -0.0 from 0.0 and lets a NaN match itself.
            if (fast.value.kind == VALUE_STRING && checked.value.kind == VALUE_STRING)
                EXPECT_STREQ(QNValue_GetCString(&fast.value), QNValue_GetCString(&checked.value));
            else if (fast.value.kind != VALUE_ARRAY)
                EXPECT_EQ(fast.value.v64, checked.value.v64);
            EXPECT_EQ(fast.errors, checked.errors);
            QNValue_Free(&fast.value);
            QNValue_Free(&checked.value);
            QNValue_Free(&arg);
        }
    }
}

// Scripts that call themselves with a number computed from their argument (the fast loop makes such calls and
// their returns without the general call road): every result and error is what the checked loop gives, and a
// builtin called at the bottom of the recursion sees the same open calls, arguments and stack trace.
TEST_F(VMInstructions, ScriptCallsInTheFastLoopGiveWhatTheCheckedLoopGives) {
    static std::vector<std::string> seen;
    // Code_Function_Register gives the count of builtins: the new one's id is one less.
    int probe = -1 + Code_Function_Register("probe_calls", [](QNValue& result, CInstance*, CInstance*, int, QNValue*) {
        std::string view;
        VMNestedCall calls[64];
        // Each open call is written as name@pc/count, with =kind:value of its first argument when
        // it has one. The text therefore differs between the loops if the fast one leaves a
        // position, a count or an argument stale while the builtin looks.
        int n = VM_FrameNestedCalls(g_pCurrentVMFrame, calls, 64);
        view += "calls " + std::to_string(n) + ":";
        for (int i = 0; i < n; ++i) {
            view += " " + std::string(calls[i].code ? calls[i].code->m_pName : "?") + "@" +
                    std::to_string(calls[i].pc) + "/" + std::to_string(calls[i].argCount);
            if (calls[i].argCount > 0) view += "=" + std::to_string(calls[i].args[0].kind) + ":" +
                                               std::to_string(calls[i].args[0].val);
        }
        view += " trace:";
        for (StackTraceFrame* t = g_pStackTraceHead; t; t = t->previous) view += std::string(" ") + t->name;
        view += " arguments " + std::to_string(g_CurrentArguments.count);
        seen.push_back(view);
        result = QNValue_MakeReal(100);
    }, 0);
    auto arg0 = [](Prog& p) { p.W(Op(OP_PUSH, V, 0, -13) | 0x40000000u, 0xA0000000u); };
    auto hex = [](const Prog& p) {
        std::string out;
        char b[3];
        for (uint8_t byte : p.bytes) {
            std::snprintf(b, sizeof b, "%02x", byte);
            out += b;
        }
        return out;
    };
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
    Prog fib;
    arg0(fib);
    // bf takes the general case when n < 2 is false. Fractions work as well: 2.5 calls 1.5 and
    // 0.5, both below 2, and gives 2.
    fib.W(Op(OP_PUSHI, I, 0, 2)).W(Op(OP_SET, I, V, 1 << 8));
    int32_t bf = fib.Pos();
    fib.W(0);
    arg0(fib);
    fib.Ret();
    uint32_t word = Br(OP_BF, (fib.Pos() - bf) / 4);
    std::memcpy(fib.bytes.data() + bf, &word, 4);
    arg0(fib);
    // 100000 is script 0, so the manifest has to list fib first. The first result waits on the
    // stack under the argument of the second call until the add takes both.
    fib.W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).W(Op(OP_CALL, I, 0, 1) | 0x40000000u, 100000);
    arg0(fib);
    fib.W(Op(OP_PUSHI, I, 0, 2)).W(Op(OP_SUB, I, V)).W(Op(OP_CALL, I, 0, 1) | 0x40000000u, 100000);
    fib.W(Op(OP_ADD, V, V)).Ret();
    // down(n) = n < 1 ? probe_calls() : down(n - 1) + n
    Prog down;
    arg0(down);
    down.W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SET, I, V, 1 << 8));
    bf = down.Pos();
    // The builtin runs at the bottom, with the calls above it still open, and its 100 starts the
    // sum: down(3) = 100 + 1 + 2 + 3 = 106.
    down.W(0).W(Op(OP_CALL, I, 0, 0) | 0x40000000u, (uint32_t)probe).Ret();
    word = Br(OP_BF, (down.Pos() - bf) / 4);
    std::memcpy(down.bytes.data() + bf, &word, 4);
    arg0(down);
    down.W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_SUB, I, V)).W(Op(OP_CALL, I, 0, 1) | 0x40000000u, 100001);
    arg0(down);
    down.W(Op(OP_ADD, V, V)).Ret();

    VMLimits limits = VM_CurrentLimits();
    // The check refuses ids beyond the limits, so these are raised before the game is loaded, and
    // the builtin count is read after the probe is registered.
    limits.builtins = Code_Function_Count();
    limits.scripts = 2;
    VM_SetLimits(limits);
    MemoryManager::Init();
    std::string m = "version 16\ngame_name \"Calls\"\nmajor 1\n";
    m += "code fib args=1 flags=4 bytes=" + hex(fib) + "\n";
    m += "code down args=1 flags=4 bytes=" + hex(down) + "\n";
    m += "script fib code=fib\nscript down code=down\n";
    std::vector<uint8_t> data = BuildGame(ParseManifest(m, "calls", "."), ScanResult());
    // The destructor unloads the game even when an ASSERT leaves the test early. Declared after
    // data, it runs before the game's bytes go away.
    struct Unload {
        ~Unload() {
            FreeLoadedGame();
            Script_ClearForLoad();
            Code_Function_Free();
        }
    } unload;
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size()) && PrepareLoadedGame())
        << Runner_LoadError();

    Prog idle;
    idle.Dbl(1).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer elsewhere(idle.bytes.data(), (int32_t)idle.bytes.size(), 0, 0);
    ASSERT_TRUE(elsewhere.Predecode());
    struct Outcome {
        QNValue value;
        std::vector<std::string> errors, seen;
    };
    // Here arg is passed by address and not copied first: the values serve both runs of both
    // scripts and are freed at the end of the test.
    auto run = [&](int script, const QNValue& arg, bool checked) {
        if (checked) {
            EXPECT_TRUE(Breakpoint_Set(elsewhere.m_pCode, 0, nullptr));
            Breakpoint_PatchAll();
        }
        Errors().clear();
        seen.clear();
        QNValue result = QNValue_MakeUndefined();
        VMExec(Script_Get(script)->GetCode(), nullptr, nullptr, &result, nullptr, 1, &arg, 0);
        if (checked) Breakpoint_ClearAll();
        return Outcome{result, Errors(), seen};
    };
    std::vector<std::pair<const char*, QNValue>> values = {
        {"10", QNValue_MakeReal(10)},         {"2.5", QNValue_MakeReal(2.5)},     {"-3", QNValue_MakeReal(-3)},
        {"an int32", Int32Cell(6)},           {"an int64", Int64Cell(5)},         {"a bool", BoolCell(1)},
        {"a string", StrCell("ab")},          {"undefined", QNValue_MakeUndefined()},
    };
    for (int script : {0, 1}) {
        for (auto& [kind, arg] : values) {
            SCOPED_TRACE(std::string(script ? "down" : "fib") + " of " + kind);
            Outcome fast = run(script, arg, false);
            Outcome checked = run(script, arg, true);
            EXPECT_EQ(fast.value.kind, checked.value.kind);
            EXPECT_EQ(fast.value.flags, checked.value.flags);
            if (fast.value.kind == VALUE_STRING && checked.value.kind == VALUE_STRING)
                EXPECT_STREQ(QNValue_GetCString(&fast.value), QNValue_GetCString(&checked.value));
            else
                EXPECT_EQ(fast.value.v64, checked.value.v64);
            EXPECT_EQ(fast.errors, checked.errors);
            EXPECT_EQ(fast.seen, checked.seen);
            QNValue_Free(&fast.value);
            QNValue_Free(&checked.value);
        }
    }
    // The runs above went deep enough to matter.
    Outcome fib20 = run(0, values[0].second, false);
    // values[0] is the number 10: fib(10) is 55, and down(10) is 100 + 55 = 155, with ten calls
    // open under the first script when the probe runs.
    EXPECT_EQ(fib20.value.val, 55.0);
    Outcome down10 = run(1, values[0].second, false);
    EXPECT_EQ(down10.value.val, 155.0);
    ASSERT_EQ(down10.seen.size(), 1u);
    EXPECT_EQ(down10.seen[0].rfind("calls 10: down@", 0), 0u) << down10.seen[0];
    for (auto& v : values) QNValue_Free(&v.second);
}

// The word format every reader of the stream shares: operand widths by the first type, the 23-bit branch offset
// counted from the branch's own position, the handler chosen by the low five bits of the opcode alone, the older
// numbering renumbered at load, and a string push that makes a new record each time it runs.
TEST_F(VMInstructions, TheInstructionWordAndItsReaders) {
    // That is 4 bytes for the word and 8 for the double. Types 8 to 15 carry no operand even with
    // 0x40000000 set.
    EXPECT_EQ(VM_InstructionSize(Op(OP_PUSH, D) | 0x40000000u), 12u) << "a double operand takes 8 bytes";
    for (int t = 8; t <= 15; ++t) EXPECT_EQ(VM_InstructionSize(Op(OP_PUSH, t) | 0x40000000u), 4u) << "type " << t;

    // b +2 to the branch 0xB67FFFFF, whose offset -1 takes it back to the exit just before it.
    EXPECT_EQ(VM_BranchOffset(0xB67FFFFFu), -1);
    Prog back;
    // The first branch at 0 leads to 8, and the one there leads back to the exit at 4. Its low 23
    // bits are all set, which is -1 only when the highest of them is taken as the sign.
    back.W(Br(OP_B, 2)).W(Op(OP_EXIT, V)).W(0xB67FFFFFu);
    g_VMStepBudget = 1000;
    QNValue r = Run(back);
    ASSERT_EQ(m_refused, "");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    g_VMStepBudget = 0;

    // Opcode 0x85 is in no table: it runs the pop handler (here its swap form) and lists as "unknown".
    const uint32_t swap85 = 0x85000000u | Op(0, E, V, 16 / 4);
    // The low five bits of 0x85 are 5, as in the pop opcode 0x05. The 16 / 4 in the word is the
    // size of one value entry in 4-byte words, so the 1 and the 2 on top of it change places.
    Prog p85;
    p85.Dbl(1).W(Op(OP_CONV, D, V)).Dbl(2).W(Op(OP_CONV, D, V)).W(swap85).Ret();
    r = Run(p85);
    ASSERT_EQ(m_refused, "");
    EXPECT_EQ(r.val, 1) << "the two entries were exchanged";
    int32_t next = 0;
    std::string line = VM_DisassembleInstruction("test", reinterpret_cast<const uint8_t*>(&swap85), 0, &next);
    EXPECT_NE(line.find("unknown"), std::string::npos) << line;

    // A bool operand lists as "true" for 1 and "false" for anything else.
    for (uint32_t value : {1u, 0u, 2u}) {
        const uint32_t push[2] = {Op(OP_PUSH, BO) | 0x40000000u, value};
        line = VM_DisassembleInstruction("test", reinterpret_cast<const uint8_t*>(push), 0, &next);
        // The value is the last word of the line. The length size - space - 2 is one short of the
        // rest, which leaves out the character that ends the line.
        const size_t space = line.rfind(' ');
        const std::string shown = line.substr(space + 1, line.size() - space - 2);
        EXPECT_EQ(shown, value == 1 ? "true" : "false") << line;
        EXPECT_EQ(next, 8);
    }

    // Older numbering: the old "==" (0x13) becomes set with kind 3; with its one-type flag (0x93), 0x95 with 0x83.
    uint32_t old[2] = {0x13250000u, 0x93250000u};
    ASSERT_TRUE(VM_RenumberOldCode(reinterpret_cast<uint8_t*>(old), 8));
    // 0x13 becomes 0x15 with kind 3 in bits 8 to 11, the == of the comparison table, and the types
    // 0x25 stay. In the second word the added 0x80 lies above these four bits, so the kind still
    // reads as 3.
    EXPECT_EQ(old[0], 0x15250300u);
    EXPECT_EQ(old[1], 0x95258300u);
    EXPECT_EQ((old[1] >> 8) & 0xF, 3u);

    // Two runs of one string push: two records with equal text.
    Prog text;
    text.Str(0).W(Op(OP_CONV, S, V)).Ret();
    QNValue a = Run(text), b = Run(text);
    ASSERT_EQ(a.kind, (uint32_t)VALUE_STRING);
    ASSERT_EQ(b.kind, (uint32_t)VALUE_STRING);
    EXPECT_NE(a.str, b.str);
    EXPECT_STREQ(QNValue_GetCString(&a), QNValue_GetCString(&b));
    EXPECT_EQ(a.str->m_refCount, 1);
    QNValue_Free(&a);
    QNValue_Free(&b);
    QNValue_Free(&r);
}

// Code that runs off its end: empty code leaves the result as it was; a called script without a return gives its
// caller the number 0, in the fast loop and in the checked one. Two buffers over the same code each have their own
// decoded instructions: either runs after the other is gone.
TEST_F(VMInstructions, CodeThatRunsOffItsEnd) {
    uint32_t none = 0;
    VMBuffer empty(reinterpret_cast<uint8_t*>(&none), 0, 0, 0);
    ASSERT_TRUE(empty.Predecode()) << empty.Error();
    // A value that is neither 0 nor undefined shows whether the run wrote to the result at all.
    QNValue kept = QNValue_MakeReal(42);
    VM_RunBuffer(&empty, "empty", nullptr, nullptr, &kept, 0, nullptr, 0);
    EXPECT_EQ(kept.kind, VALUE_REAL);
    EXPECT_EQ(kept.val, 42.0);

    auto hex = [](const Prog& p) {
        std::string out;
        char b[3];
        for (uint8_t byte : p.bytes) {
            std::snprintf(b, sizeof b, "%02x", byte);
            out += b;
        }
        return out;
    };
    Prog caller, quiet;
    // Id 100001 is script 1, quiet, and caller returns what that call leaves. Both first push and
    // drop a number, 7 and 5, so a stale entry handed out as the result would differ from the
    // expected 0.
    caller.Dbl(7).W(Op(OP_CONV, D, V)).W(Op(OP_POPZ, V)).W(Op(OP_CALL, I, 0, 0) | 0x40000000u, 100001).Ret();
    quiet.Dbl(5).W(Op(OP_CONV, D, V)).W(Op(OP_POPZ, V));
    VMLimits limits = VM_CurrentLimits();
    limits.scripts = 2;
    VM_SetLimits(limits);
    MemoryManager::Init();
    std::string m = "version 16\ngame_name \"OffTheEnd\"\nmajor 1\n";
    m += "code caller args=0 flags=4 bytes=" + hex(caller) + "\n";
    m += "code quiet args=0 flags=4 bytes=" + hex(quiet) + "\n";
    m += "script caller code=caller\nscript quiet code=quiet\n";
    std::vector<uint8_t> data = BuildGame(ParseManifest(m, "offtheend", "."), ScanResult());
    struct Unload {
        ~Unload() {
            FreeLoadedGame();
            Script_ClearForLoad();
        }
    } unload;
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size()) && PrepareLoadedGame())
        << Runner_LoadError();
    Prog idle;
    idle.Dbl(1).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer elsewhere(idle.bytes.data(), (int32_t)idle.bytes.size(), 0, 0);
    ASSERT_TRUE(elsewhere.Predecode());
    // The fast loop goes first; the second turn arms a breakpoint in code that is not run, which
    // moves the same scripts to the checked loop.
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked loop" : "fast loop");
        if (checked) {
            ASSERT_TRUE(Breakpoint_Set(elsewhere.m_pCode, 0, nullptr));
            Breakpoint_PatchAll();
        }
        QNValue result = QNValue_MakeUndefined();
        VMExec(Script_Get(0)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr, 0);
        if (checked) Breakpoint_ClearAll();
        EXPECT_EQ(result.kind, VALUE_REAL);
        EXPECT_EQ(result.val, 0.0);
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
    }

    auto first = std::make_unique<VMBuffer>(idle.bytes.data(), (int32_t)idle.bytes.size(), 0, 0);
    VMBuffer second(idle.bytes.data(), (int32_t)idle.bytes.size(), 0, 0);
    ASSERT_TRUE(first->Predecode() && second.Predecode());
    // Decoding is kept per buffer, although both read the same bytes. With a shared table,
    // first.reset() would take away the handlers that second still needs.
    EXPECT_NE(first->m_handlers, second.m_handlers);
    first.reset();
    QNValue r = QNValue_MakeUndefined();
    VM_RunBuffer(&second, "second", nullptr, nullptr, &r, 0, nullptr, 0);
    EXPECT_EQ(r.val, 1.0);
}

// A step over asked for inside a called script (recorded at the depth of its caller's call) does not stop inside
// the deeper call it was asked from, and stops at the first instruction reached back at the recorded depth.
TEST_F(VMInstructions, AStepStopsAtTheRecordedDepthAndNotDeeper) {
    static const void* innerCode;
    static std::vector<std::pair<const void*, uint32_t>> stops;
    stops.clear();
    // Asks for the step from within the running code, at the deepest point: caller, inner and deep
    // are all open when it is called. Depth 2 with the code of inner records the step as asked
    // there, so the rest of deep, which runs next, must not stop.
    int stepHere = -1 + Code_Function_Register("step_from_here", [](QNValue& result, CInstance*, CInstance*, int, QNValue*) {
        g_VMStep.mode = 1;
        g_VMStep.code = innerCode;
        g_VMStep.line = -1;
        g_VMStep.depth = 2;
        result = QNValue_MakeReal(0);
    }, 0);
    auto hex = [](const Prog& p) {
        std::string out;
        char b[3];
        for (uint8_t byte : p.bytes) {
            std::snprintf(b, sizeof b, "%02x", byte);
            out += b;
        }
        return out;
    };
    Prog caller, inner, deep;
    caller.W(Op(OP_CALL, I, 0, 0) | 0x40000000u, 100001).W(Op(OP_POPZ, V)).Dbl(1).W(Op(OP_CONV, D, V)).Ret();
    inner.W(Op(OP_CALL, I, 0, 0) | 0x40000000u, 100002).W(Op(OP_POPZ, V)).Dbl(2).W(Op(OP_CONV, D, V)).Ret();
    deep.W(Op(OP_CALL, I, 0, 0) | 0x40000000u, (uint32_t)stepHere).W(Op(OP_POPZ, V)).Dbl(3).W(Op(OP_CONV, D, V)).Ret();
    VMLimits limits = VM_CurrentLimits();
    limits.builtins = Code_Function_Count();
    limits.scripts = 3;
    VM_SetLimits(limits);
    MemoryManager::Init();
    std::string m = "version 16\ngame_name \"Steps\"\nmajor 1\n";
    m += "code caller args=0 flags=4 bytes=" + hex(caller) + "\n";
    m += "code inner args=0 flags=4 bytes=" + hex(inner) + "\n";
    m += "code deep args=0 flags=4 bytes=" + hex(deep) + "\n";
    m += "script caller code=caller\nscript inner code=inner\nscript deep code=deep\n";
    std::vector<uint8_t> data = BuildGame(ParseManifest(m, "steps", "."), ScanResult());
    struct Unload {
        // The step and the stop callback are global, and the step refers to this game's code, so
        // both are cleared before the game is freed.
        ~Unload() {
            VM_CancelStep();
            Breakpoint_SetServices(nullptr, nullptr);
            FreeLoadedGame();
            Script_ClearForLoad();
        }
    } unload;
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size()) && PrepareLoadedGame())
        << Runner_LoadError();
    // The builtin reads innerCode while it runs, so it is set after loading, when the code exists,
    // and before VMExec.
    innerCode = Script_Get(1)->GetCode();
    Breakpoint_SetServices(nullptr, [](VMFrame* f) { stops.emplace_back(f->code, f->current); });
    // A breakpoint armed elsewhere runs the code in the checked loop from its start.
    Prog idle;
    idle.Dbl(1).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer elsewhere(idle.bytes.data(), (int32_t)idle.bytes.size(), 0, 0);
    ASSERT_TRUE(elsewhere.Predecode());
    ASSERT_TRUE(Breakpoint_Set(elsewhere.m_pCode, 0, nullptr));
    Breakpoint_PatchAll();
    QNValue result = QNValue_MakeUndefined();
    VMExec(Script_Get(0)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr, 0);
    Breakpoint_ClearAll();
    EXPECT_EQ(result.val, 1.0);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].first, innerCode);
    // The call in inner takes bytes 0 to 7, so its popz at 8 is the first instruction reached
    // after deep returns.
    EXPECT_EQ(stops[0].second, 8u) << "the instruction after the call of the deeper script";
    // The stop uses the step up, which is why the instructions after it, in inner and in caller,
    // add no second entry to stops.
    EXPECT_EQ(g_VMStep.mode, -1);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}
