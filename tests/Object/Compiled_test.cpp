// The compiled-code interface: operators, calls, with-statements, frames and the error routines.
#include "Code/Code_BuiltinVariable.h"
#include "Code/Code_Compiled.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include "ObjectTestSupport.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
QNValue I32(int32_t n) { return QNValue_MakeInt32(n); }
QNValue I64(int64_t n) { QNValue v = QNValue_MakeUndefined(); v.kind = VALUE_INT64; v.v64 = n; return v; }
QNValue Bool(double d) { QNValue v = QNValue_MakeReal(d); v.kind = VALUE_BOOL; return v; }
QNValue Num(double d) { return QNValue_MakeReal(d); }
QNValue Str(const char* s) { QNValue v = QNValue_MakeUndefined(); QNValue_MakeString(&v, s); return v; }
} // namespace

TEST_F(ObjectTest, OperatorKindsFollowTheLeftOperand) {
    struct Case { const char* what; QNValue result; uint32_t kind; double number; int64_t integer; } cases[] = {
        {"bool + 1", [] { QNValue d, l = Bool(1); return *QNValue_AddInt(&d, &l, 1); }(), VALUE_BOOL, 2, 0},
        {"i32 + 2.7", [] { QNValue d, l = I32(5); return *QNValue_AddReal(&d, &l, 2.7); }(), VALUE_INT32, 0, 7},
        {"i64 - 2.7", [] { QNValue d, l = I64(5); return *QNValue_SubReal(&d, &l, 2.7); }(), VALUE_INT64, 0, 3},
        {"i32 * i64", [] { QNValue d, l = I32(-3), r = I64(5000000000LL); return *QNValue_Mul(&d, &l, &r); }(),
         VALUE_INT64, 0, -15000000000LL},
        {"i64 * num", [] { QNValue d, l = I64(4), r = Num(0.5); return *QNValue_Mul(&d, &l, &r); }(), VALUE_REAL, 2, 0},
        {"i32 / num", [] { QNValue d, l = I32(7), r = Num(2); return *QNValue_Div(&d, &l, &r); }(), VALUE_REAL, 3.5, 0},
        {"7 / 2 int", [] { QNValue d, l = I32(7), r = I32(2); return *QNValue_Div(&d, &l, &r); }(), VALUE_INT32, 0, 3},
        {"-7 / 2 int", [] { QNValue d, l = I32(-7), r = I32(2); return *QNValue_Div(&d, &l, &r); }(), VALUE_INT32, 0, -3},
        {"int - num", [] { QNValue d, r = I32(2); return *QNValue_IntSub(&d, 5, &r); }(), VALUE_REAL, 3, 0},
        {"int + str", [] { QNValue d, r = Str("4.5"); QNValue* p = QNValue_IntAdd(&d, 1, &r); QNValue_Free(&r); return *p; }(),
         VALUE_REAL, 5.5, 0},
        // A plain number past the integer's range is truncated like any number: no wrap of the double itself.
        {"i32 + 1e20", [] { QNValue d, l = I32(0); return *QNValue_AddReal(&d, &l, 1e20); }(), VALUE_INT32, 0, INT32_MIN},
        {"i64 + nan", [] { QNValue d, l = I64(1); return *QNValue_AddReal(&d, &l, NAN); }(), VALUE_INT64, 0,
         INT64_MIN + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.kind, c.kind) << c.what;
        if (c.kind == VALUE_REAL || c.kind == VALUE_BOOL) EXPECT_DOUBLE_EQ(c.result.val, c.number) << c.what;
        else if (c.kind == VALUE_INT32) EXPECT_EQ(c.result.v32, c.integer) << c.what;
        else EXPECT_EQ(c.result.v64, c.integer) << c.what;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ObjectTest, OperatorErrorsAndStrings) {
    QNValue a = Str("ab"), b = Str("cd"), d = QNValue_MakeUndefined();
    QNValue_Add(&d, &a, &b);
    EXPECT_STREQ(QNValue_GetCString(&d), "abcd");
    QNValue_Free(&d);
    QNValue n = Num(3);
    QNValue_Add(&d, &a, &n); // a string plus a number appends nothing
    EXPECT_STREQ(QNValue_GetCString(&d), "ab");
    QNValue_Free(&d);
    QNValue_AddInt(&d, &a, 1);
    EXPECT_STREQ(QNValue_GetCString(&d), "ab");
    QNValue_Free(&d);
    QNValue_SubInt(&d, &a, 1);
    QNValue_Free(&d);
    QNValue u = QNValue_MakeUndefined();
    QNValue_AddInt(&d, &u, 1); // unchanged, no error
    EXPECT_EQ(d.kind, VALUE_UNDEFINED);
    QNValue_SubInt(&d, &u, 1);
    QNValue z = I32(0), i = I32(9);
    QNValue_Div(&d, &i, &z);
    EXPECT_EQ(d.v32, 9);
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "unable to add a number to string",
                            "invalid type for -= lhs=ab (type=1), rhs=1 (type=0)",
                            "invalid type for -= lhs=undefined (type=5), rhs=1 (type=0)",
                            "DoDiv :: Divide by zero",
                        }));
    QNValue_Free(&a);
    QNValue_Free(&b);
}

// Strings whose lengths add up past the longest text are a runtime error before anything is made; the left
// operand is the result, as with any add that cannot be done. Compiled '+' and '+=' take the same path.
TEST_F(ObjectTest, StringsAddedPastTheLongestTextAreARuntimeError) {
    const std::string half(QN_MAX_STRING_BYTES / 2 + 1, 'x');
    kxl::Value h(half.c_str()), joined = h + h;
    EXPECT_EQ(std::strlen(joined.Text()), half.size());
    kxl::Value grown(half.c_str());
    grown += h;
    EXPECT_EQ(std::strlen(grown.Text()), half.size());
    EXPECT_STREQ((kxl::Value("ab") + kxl::Value("cd")).Text(), "abcd");
    const std::string refused = "unable to add strings: the result would be longer than 67108864 bytes";
    EXPECT_EQ(Errors(), (std::vector<std::string>{refused, refused}));
}

TEST_F(ObjectTest, ElementForReadSplitsTheFlatIndex) {
    QNValue arr = QNValue_MakeUndefined(), seven = Num(7);
    QNValue_SetWithIndex(&arr, &seven, 32005);
    QNValue* e = QNValue_ElementForRead(&arr, 32005);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->val, 7);
    EXPECT_EQ(QNValue_ElementForRead(&arr, -1), nullptr);
    EXPECT_EQ(QNValue_ElementForRead(&arr, 64000), nullptr);
    QNValue n = Num(1);
    EXPECT_EQ(QNValue_ElementForRead(&n, 0), &n);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"second index out of bounds request 0,-1 maximum size is 2",
                                                  "first index out of bounds request 2 maximum size is 2",
                                                  "trying to index variable that is not an array"}));
    QNValue_Free(&arr);
}

TEST_F(ObjectTest, LanguageHelpers) {
    EXPECT_EQ(kxl::Div(7, 2), 3);
    EXPECT_EQ(kxl::Div(-7, 2), -3);
    EXPECT_EQ(kxl::Div(1e300, 1), (double)INT64_MIN); // past the integer range: truncated like the processor
    EXPECT_EQ(kxl::Mod(-1, 16), -1);
    EXPECT_EQ(kxl::Mod(7.5, 2), 1.5);
    EXPECT_EQ(kxl::Round(2.5), 2);
    EXPECT_EQ(kxl::Round(3.5), 4);
    EXPECT_EQ(kxl::Round(-2.5), -2);
    EXPECT_TRUE(kxl::Truth(0.7));
    EXPECT_FALSE(kxl::Truth(0.5));
    EXPECT_FALSE(kxl::AndOperand(0.7));
    EXPECT_TRUE(kxl::AndOperand(1.2));
    EXPECT_TRUE(kxl::Eq(kxl::Value(0.1 + 0.2), kxl::Value(0.3)));
    EXPECT_TRUE(kxl::Lt(kxl::Value(1), kxl::Value(1.5)));
    EXPECT_FALSE(kxl::Eq(kxl::Value(5), kxl::Value("5")));
    EXPECT_TRUE(kxl::Eq(kxl::Value(), kxl::Value()));
    kxl::Value s = kxl::Value("ab") + kxl::Value("c");
    EXPECT_STREQ(s.Text(), "abc");
    EXPECT_TRUE(kxl::Eq(s, "abc"));
    EXPECT_TRUE(kxl::Lt(2, kxl::Value(2.5)));
    EXPECT_TRUE(kxl::Ge(kxl::Value(1e-11), 0));

    // a[1, 2] = 5; a[1, 2] read back; a read past the end is an error and undefined
    QNObjectBase* holder = QNObjectBase_Alloc(1, VALUE_UNSET, true);
    kxl::Ref a(holder->GetSlot(0));
    kxl::SetElement(a, 1, 2, 5);
    EXPECT_TRUE(kxl::Eq(kxl::Element(a, 1, 2), 5));
    EXPECT_EQ(kxl::Element(a, 3, 0).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"first index out of bounds request 3 maximum size is 2"}));
    QNObjectBase_Free(holder);
}

// Comparisons of numbers, and of values with texts of the source, are made in the compiled layer itself; every
// operand form must still answer what the engine's comparison answers, at the default epsilon and at one a game
// set, for numbers near the epsilon, NaN and infinities, booleans, texts in both orders, and the kinds that stay
// with the engine (integers, undefined).
TEST_F(ObjectTest, ComparisonsOfEveryOperandFormAnswerAsTheEngine) {
    const double saved = g_MathEpsilon;
    const double numbers[] = {0, 1e-11, -1e-11, 1e-10, 2e-10, 0.5, 1, 1 + 1e-9, -3, 1e300, NAN, INFINITY, -INFINITY};
    std::vector<QNValue> cells;
    for (double d : numbers) {
        cells.push_back(Num(d));
        cells.push_back(Bool(d));
    }
    cells.push_back(I32(1));
    cells.push_back(I64(-3));
    for (const char* text : {"1", "", "abc", "abd", "ab", (const char*)nullptr}) cells.push_back(Str(text));
    cells.push_back(QNValue_MakeUndefined());
    auto check = [](int expected, int got, const char* form, size_t i, size_t j) {
        EXPECT_EQ(got, expected) << form << " cells " << i << ", " << j << " epsilon " << g_MathEpsilon;
    };
    for (double epsilon : {saved, 1e-3}) {
        g_MathEpsilon = epsilon;
        for (size_t i = 0; i < cells.size(); i++) {
            for (size_t j = 0; j < cells.size(); j++) {
                int expected = CompareValues(&cells[i], &cells[j], epsilon);
                kxl::Value a(cells[i]), b(cells[j]);
                kxl::Ref ra(&cells[i]);
                check(expected, kxl::Compare(a, b), "value, value", i, j);
                check(expected, kxl::Compare(ra, b), "variable, value", i, j);
                check(expected, kxl::Compare(cells[i], cells[j]), "cell, cell", i, j);
                if ((cells[j].kind & KIND_MASK) == VALUE_REAL) {
                    check(expected, kxl::Compare(a, cells[j].val), "value, number", i, j);
                    check(expected, kxl::Compare(ra, cells[j].val), "variable, number", i, j);
                }
                if (QNValue_GetCString(&cells[j])) {
                    check(expected, kxl::Compare(a, QNValue_GetCString(&cells[j])), "value, text", i, j);
                    check(expected, kxl::Compare(ra, QNValue_GetCString(&cells[j])), "variable, text", i, j);
                }
                if (QNValue_GetCString(&cells[i]))
                    check(expected, kxl::Compare(QNValue_GetCString(&cells[i]), b), "text, value", i, j);
                if ((cells[i].kind & KIND_MASK) == VALUE_REAL) {
                    check(expected, kxl::Compare(cells[i].val, b), "number, value", i, j);
                    if ((cells[j].kind & KIND_MASK) == VALUE_REAL)
                        check(expected, kxl::Compare(cells[i].val, cells[j].val), "number, number", i, j);
                }
            }
        }
    }
    g_MathEpsilon = saved;
    for (QNValue& c : cells) QNValue_Free(&c);
}

// Arithmetic on two numbers is worked out in the compiled layer itself; every operand form must give the cell the
// engine's operator gives (kind, flags and the payload's bits: NaN, infinities and signed zeros included), and the
// other kinds must still reach the engine.
TEST_F(ObjectTest, ArithmeticOfEveryOperandFormGivesTheEnginesCell) {
    std::vector<QNValue> cells;
    for (double d : {0.0, -0.0, 1.0, -3.5, 0.1, 1e300, (double)NAN, (double)INFINITY, -(double)INFINITY})
        cells.push_back(Num(d));
    QNValue flagged = Num(2.5);
    flagged.flags = 7; // a variable's cell with flags of its own: a copy carries them
    cells.push_back(flagged);
    cells.push_back(Bool(1));
    cells.push_back(I32(6));
    cells.push_back(I64(-4));
    using Engine = QNValue* (*)(QNValue*, const QNValue*, const QNValue*);
    struct Op {
        const char* name;
        Engine engine;
        kxl::Value (*vv)(const kxl::Value&, const kxl::Value&);
        kxl::Value (*rv)(const kxl::Ref&, const kxl::Value&);
        kxl::Value (*vr)(const kxl::Value&, const kxl::Ref&);
        kxl::Value (*vn)(const kxl::Value&, double);
        kxl::Value (*rn)(const kxl::Ref&, double);
        kxl::Value (*nv)(double, const kxl::Value&);
    };
    const Op ops[] = {
        {"+", QNValue_Add, [](const kxl::Value& a, const kxl::Value& b) { return a + b; },
         [](const kxl::Ref& a, const kxl::Value& b) { return a + b; }, [](const kxl::Value& a, const kxl::Ref& b) { return a + b; },
         [](const kxl::Value& a, double b) { return a + b; }, [](const kxl::Ref& a, double b) { return a + b; },
         [](double a, const kxl::Value& b) { return a + b; }},
        {"-", QNValue_Sub, [](const kxl::Value& a, const kxl::Value& b) { return a - b; },
         [](const kxl::Ref& a, const kxl::Value& b) { return a - b; }, [](const kxl::Value& a, const kxl::Ref& b) { return a - b; },
         [](const kxl::Value& a, double b) { return a - b; }, [](const kxl::Ref& a, double b) { return a - b; },
         [](double a, const kxl::Value& b) { return a - b; }},
        {"*", QNValue_Mul, [](const kxl::Value& a, const kxl::Value& b) { return a * b; },
         [](const kxl::Ref& a, const kxl::Value& b) { return a * b; }, [](const kxl::Value& a, const kxl::Ref& b) { return a * b; },
         [](const kxl::Value& a, double b) { return a * b; }, [](const kxl::Ref& a, double b) { return a * b; },
         [](double a, const kxl::Value& b) { return a * b; }},
        {"/", QNValue_Div, [](const kxl::Value& a, const kxl::Value& b) { return a / b; },
         [](const kxl::Ref& a, const kxl::Value& b) { return a / b; }, [](const kxl::Value& a, const kxl::Ref& b) { return a / b; },
         [](const kxl::Value& a, double b) { return a / b; }, [](const kxl::Ref& a, double b) { return a / b; },
         [](double a, const kxl::Value& b) { return a / b; }},
    };
    auto same = [](const QNValue& expected, const kxl::Value& got, const char* op, const char* form, size_t i, size_t j) {
        const QNValue& g = got.v;
        EXPECT_TRUE(g.kind == expected.kind && g.flags == expected.flags && g.v64 == expected.v64)
            << "cells " << i << " " << op << " " << j << " (" << form << "): kind " << g.kind << " flags " << g.flags
            << " bits " << std::hex << g.v64 << ", the engine's kind " << expected.kind << " flags " << expected.flags
            << " bits " << expected.v64;
    };
    for (const Op& op : ops)
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t j = 0; j < cells.size(); ++j) {
                if (op.engine == QNValue_Div && ((cells[i].kind == VALUE_INT32 || cells[i].kind == VALUE_INT64) &&
                                                 (cells[j].kind == VALUE_INT32 || cells[j].kind == VALUE_INT64)))
                    continue; // integer division by an integer: its own rules, tested above
                QNValue expected = QNValue_MakeUndefined();
                op.engine(&expected, &cells[i], &cells[j]);
                kxl::Value a(cells[i]), b(cells[j]);
                kxl::Ref ra(&cells[i]), rb(&cells[j]);
                same(expected, op.vv(a, b), op.name, "value, value", i, j);
                same(expected, op.rv(ra, b), op.name, "variable, value", i, j);
                same(expected, op.vr(a, rb), op.name, "value, variable", i, j);
                if (cells[j].kind == VALUE_REAL && cells[j].flags == Num(0).flags) {
                    same(expected, op.vn(a, cells[j].val), op.name, "value, number", i, j);
                    same(expected, op.rn(ra, cells[j].val), op.name, "variable, number", i, j);
                }
                if (cells[i].kind == VALUE_REAL && cells[i].flags == Num(0).flags)
                    same(expected, op.nv(cells[i].val, b), op.name, "number, value", i, j);
            }
    EXPECT_TRUE(Errors().empty());
}

namespace {
const char* g_seenBuiltinName = nullptr;
void BuiltinNamesItself(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    g_seenBuiltinName = g_pCurrentBuiltin ? g_pCurrentBuiltin->name : nullptr;
    QNValue_SetReal(&result, argc ? args[0].val * 2 : -1);
}
} // namespace

// A script whose body returns nothing of its own: the marker's function makes the result 0.
KXL_SCRIPT(noreturn) { return result; }

TEST_F(ObjectTest, CallsByIndexKeepTheCurrentBuiltinAndFrames) {
    int idx = Code_Function_Register("test_double_it", BuiltinNamesItself, 1) - 1;
    const BuiltinFunctionEntry* outer = Code_Function_Entry(idx);
    g_pCurrentBuiltin = outer; // a builtin already running
    kxl::Value r = kxl::Call(nullptr, nullptr, idx, 21);
    EXPECT_EQ(r.Real(), 42);
    EXPECT_STREQ(g_seenBuiltinName, "test_double_it");
    EXPECT_EQ(g_pCurrentBuiltin, outer);
    g_pCurrentBuiltin = nullptr;

    VM_SetScriptResolver([](int index) -> TScriptFunction { return index == 3 ? kxl_Script_noreturn : nullptr; });
    QNValue result = Str("old");
    QNValue_Free(&result);
    VM_CallScript(nullptr, nullptr, &result, 0, 3, nullptr);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0);
    VM_CallScript(nullptr, nullptr, &result, 0, 4, nullptr); // no code: the number 0
    EXPECT_EQ(result.val, 0);
    VM_SetScriptResolver(nullptr);
    EXPECT_EQ(g_pStackTraceHead, nullptr);

    kxl::Frame a("kxl_Script_outer");
    a.Line(12);
    {
        kxl::Frame b("show_message");
        b.Line(-1);
        char text[256];
        StackTrace_Text(text, sizeof text);
        EXPECT_STREQ(text, "called from - show_message\ncalled from - kxl_Script_outer (line 12)\n");
    }
    EXPECT_STREQ(g_pStackTraceHead->name, "kxl_Script_outer");
}

namespace {
// A builtin registered for three arguments that reads its third cell directly and through a getter.
std::string g_thirdSeen;
int g_countSeen = -1;
void ReadsThree(QNValue& result, CInstance*, CInstance*, int argc, QNValue* args) {
    g_countSeen = argc;
    g_thirdSeen = QNValueKind(&args[2]);
    QNValue_SetReal(&result, QNGetReal(args, 2));
}
} // namespace

// A script that gives argument_count * 100 + argument[1].
KXL_SCRIPT(reads_its_arguments) {
    kxl::Value count = kxl::Builtin(self, FindBuiltinVariable("argument_count"));
    kxl::Value second = kxl::Builtin(self, FindBuiltinVariable("argument"), 1);
    return kxl::Return(result, kxl::Value(count.Real() * 100 + second.Real()));
}

// Compiled code calling a builtin with fewer arguments than it reads: the builtin sees the count it was given,
// the cells past it are undefined, and a getter asking for one raises the missing-argument error.
TEST_F(ObjectTest, BuiltinsCalledWithTooFewArgumentsSeeTheirCount) {
    int idx = Code_Function_Register("test_reads_three", ReadsThree, 3) - 1;
    for (int given : {0, 1, 2}) {
        ObjectTestErrors().clear();
        kxl::Value r = given == 0   ? kxl::Call(nullptr, nullptr, idx)
                       : given == 1 ? kxl::Call(nullptr, nullptr, idx, 1)
                                    : kxl::Call(nullptr, nullptr, idx, 1, 2);
        EXPECT_EQ(g_countSeen, given);
        EXPECT_EQ(g_thirdSeen, "undefined") << given;
        EXPECT_EQ(r.Real(), 0);
        ASSERT_EQ(ObjectTestErrors().size(), 1u) << given;
        EXPECT_EQ(ObjectTestErrors()[0], "test_reads_three argument 3 is missing");
    }
    ObjectTestErrors().clear();
    EXPECT_EQ(kxl::Call(nullptr, nullptr, idx, 1, 2, 7).Real(), 7);
    EXPECT_TRUE(ObjectTestErrors().empty());
    EXPECT_EQ(g_CurrentBuiltinArgCount, -1);
}

namespace {
// A builtin of four arguments with a lean form, each counting its calls; the lean form keeps what it was given.
struct LeanCalls {
    int full = 0, lean = 0;
    int32_t a = 0, b = 0, c = 0;
    std::string fourth;
    bool declines = false;
} g_leanCalls;
void FourFull(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    ++g_leanCalls.full;
    QNValue_SetReal(&result, 1);
}
void FourReplacement(QNValue& result, CInstance*, CInstance*, int, QNValue*) {
    ++g_leanCalls.full;
    QNValue_SetReal(&result, 3);
}
bool FourLean(QNValue& result, int32_t a, int32_t b, int32_t c, const QNValue* fourth) {
    if (g_leanCalls.declines) return false;
    ++g_leanCalls.lean;
    g_leanCalls.a = a;
    g_leanCalls.b = b;
    g_leanCalls.c = c;
    const char* text = (fourth->kind & KIND_MASK) == VALUE_STRING ? QNValue_GetCString(fourth) : nullptr;
    g_leanCalls.fourth = text ? text : std::to_string(fourth->val);
    QNValue_SetReal(&result, 2);
    return true;
}
std::vector<int32_t> g_timedCalls;
} // namespace

// Compiled code's call of a builtin with a lean form takes the form only when the call fits it: the first three
// operands plain numbers the getters read as integers (truncated toward zero), exactly the registered count of
// arguments, calls not being timed, and the builtin still the one the form was given for. Every other call, and
// one the form declines, runs the builtin itself.
TEST_F(ObjectTest, ALeanFormTakesOnlyTheCallsThatFitIt) {
    const int idx = Code_Function_Register("test_lean_four", FourFull, 4) - 1;
    Code_Function_SetLean("test_lean_four", FourFull, FourLean);
    kxl::Value x = 2.7, negative = -3.9, text = "5", big = 3e9, nan = std::nan(""), integer = 6;
    integer.v = I32(6);
    kxl::Ref variable(x.ptr());
    struct Case {
        const char* name;
        std::function<kxl::Value()> call;
        bool lean;
        int32_t a, b, c;
        const char* fourth;
    } cases[] = {
        {"values", [&] { return kxl::Call(nullptr, nullptr, idx, x, negative, x, text); }, true, 2, -3, 2, "5"},
        {"a variable and numbers", [&] { return kxl::Call(nullptr, nullptr, idx, variable, 7, -0.5, 9); }, true, 2,
         7, 0, "9.000000"},
        {"the largest integers", [&] { return kxl::Call(nullptr, nullptr, idx, 2147483647.9, -2147483648.9, 0, x); },
         true, 2147483647, -2147483647 - 1, 0, "2.700000"},
        {"a text among the three", [&] { return kxl::Call(nullptr, nullptr, idx, 1, text, 2, 3); }, false},
        {"an integer cell", [&] { return kxl::Call(nullptr, nullptr, idx, 1, 2, integer, 3); }, false},
        {"past the integers", [&] { return kxl::Call(nullptr, nullptr, idx, x, big, 1, 2); }, false},
        {"a plain number past them", [&] { return kxl::Call(nullptr, nullptr, idx, 1, 2, -2147483649.0, 2); }, false},
        {"not a number", [&] { return kxl::Call(nullptr, nullptr, idx, nan, 1, 2, 3); }, false},
        {"three arguments", [&] { return kxl::Call(nullptr, nullptr, idx, 1, 2, 3); }, false},
    };
    for (const Case& c : cases) {
        g_leanCalls = LeanCalls{};
        ObjectTestErrors().clear();
        EXPECT_EQ(c.call().Real(), c.lean ? 2 : 1) << c.name;
        EXPECT_EQ(g_leanCalls.lean, c.lean ? 1 : 0) << c.name;
        EXPECT_EQ(g_leanCalls.full, c.lean ? 0 : 1) << c.name;
        if (c.lean) {
            EXPECT_EQ(g_leanCalls.a, c.a) << c.name;
            EXPECT_EQ(g_leanCalls.b, c.b) << c.name;
            EXPECT_EQ(g_leanCalls.c, c.c) << c.name;
            EXPECT_EQ(g_leanCalls.fourth, c.fourth) << c.name;
        }
        EXPECT_EQ(g_pCurrentBuiltin, nullptr) << c.name;
        EXPECT_EQ(g_CurrentBuiltinArgCount, -1) << c.name;
    }
    auto fitting = [&] { return kxl::Call(nullptr, nullptr, idx, 1, 2, 3, 4).Real(); };

    // Declined: the builtin runs.
    g_leanCalls = LeanCalls{};
    g_leanCalls.declines = true;
    EXPECT_EQ(fitting(), 1);
    EXPECT_EQ(g_leanCalls.full, 1);
    g_leanCalls.declines = false;

    // Timed: the builtin runs inside the timer's marker.
    static bool timing = true;
    Code_Function_SetCallTimer(
        &timing, [](int32_t index) { g_timedCalls.push_back(index); }, [] {});
    g_timedCalls.clear();
    EXPECT_EQ(fitting(), 1);
    EXPECT_EQ(g_timedCalls, std::vector<int32_t>{idx});
    timing = false;
    EXPECT_EQ(fitting(), 2);
    EXPECT_EQ(g_timedCalls.size(), 1u);
    Code_Function_SetCallTimer(nullptr, nullptr, nullptr);

    // Replaced: the replacement runs, and the form serves again once the builtin is back.
    Code_Function_Replace("test_lean_four", FourReplacement);
    EXPECT_EQ(fitting(), 3);
    Code_Function_Replace("test_lean_four", FourFull);
    EXPECT_EQ(fitting(), 2);
    EXPECT_TRUE(ObjectTestErrors().empty());
}

// A script called directly through its function reads its own argument_count and argument[n], and the caller's
// arguments are back afterwards.
TEST_F(ObjectTest, ScriptsCalledDirectlySeeTheirArguments) {
    InitBuiltinVariables();
    QNValue outer = Num(5);
    QNValue* outerArgs[1] = {&outer};
    g_CurrentArguments = ScriptArguments{outerArgs, 1};
    EXPECT_EQ(kxl::Script(nullptr, nullptr, kxl_Script_reads_its_arguments, 4, 9, 3).Real(), 309);
    EXPECT_EQ(kxl::Script(nullptr, nullptr, kxl_Script_reads_its_arguments, 4, 6).Real(), 206);
    EXPECT_EQ(g_CurrentArguments.count, 1);
    EXPECT_EQ(g_CurrentArguments.args, outerArgs);
    g_CurrentArguments = ScriptArguments{};
}

TEST_F(ObjectTest, WithVisitsTargetsInReverseCollectionOrder) {
    MakeObject(0, "base");
    MakeObject(1, "child", 0);
    CInstance* d10 = m_room->CreateInstanceAtDepth(0, 0, 10, 0);
    CInstance* d0 = m_room->CreateInstanceAtDepth(0, 0, 0, 1);
    CInstance* d5 = m_room->CreateInstanceAtDepth(0, 0, 5, 0);
    CInstance* caller = d0;
    auto visit = [&](int32_t target) {
        std::vector<std::pair<CInstance*, CInstance*>> seen;
        CInstance* self = caller;
        CInstance* other = d5;
        KXL_WITH(target) { seen.emplace_back(self, other); }
        EXPECT_EQ(self, caller);
        EXPECT_EQ(other, d5);
        return seen;
    };
    using V = std::vector<std::pair<CInstance*, CInstance*>>;
    EXPECT_EQ(visit(-1), (V{{d0, d0}}));
    EXPECT_EQ(visit(-2), (V{{d5, d0}}));
    EXPECT_EQ(visit(-3), (V{{d10, d0}, {d5, d0}, {d0, d0}})); // greatest depth first
    EXPECT_EQ(visit(0), (V{{d5, d0}, {d0, d0}, {d10, d0}}));  // collected in creation order, visited backwards
    EXPECT_EQ(visit(1), (V{{d0, d0}}));
    EXPECT_EQ(visit(d10->id), (V{{d10, d0}}));
    EXPECT_EQ(visit(-4), V{});
    EXPECT_EQ(visit(424242), V{});

    WithIterator it;
    CInstance* self = caller;
    CInstance* other = nullptr;
    EXPECT_EQ(WithIterator_Begin(&it, &self, &other, -5), -1);
    EXPECT_EQ(WithIterator_Begin(&it, &self, &other, 77), 0);

    // The set is fixed at the start: destroyed instances are still visited, new ones are not; a nested
    // with-statement leaves the outer one intact.
    int visits = 0, inner = 0;
    self = caller;
    KXL_WITH(-3) {
        ++visits;
        d5->markedForDeletion = 1;
        if (visits == 1) m_room->CreateInstance(0, 0, 1);
        KXL_WITH(1) { ++inner; }
    }
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(inner, 6); // two instances of child after the first visit

    // A break leaves the loop with self and other as the body had them; the iterator's list is freed all the same.
    self = caller;
    other = d10;
    KXL_WITH(-3) {
        if (self == d10) break; // the first one visited: the greatest depth
    }
    EXPECT_EQ(self, d10);
    EXPECT_EQ(other, caller);
}

// An instance whose object changes during the step stands in the pending changes until the step's end. A with over
// its new object finds it there; one that was in the object's list already (changed to the object it had) keeps
// its place in the list's order rather than moving to the end.
TEST_F(ObjectTest, WithOverAnObjectKeepsAPendingInstanceInItsListPlace) {
    MakeObject(0, "base");
    MakeObject(1, "elsewhere");
    CInstance* a = m_room->CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* b = m_room->CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* c = m_room->CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* d = m_room->CreateInstanceAtDepth(0, 0, 0, 1);
    b->ChangeObject(0); // listed and pending
    d->ChangeObject(0); // pending only: collected after the listed ones
    b->ChangeObject(0); // pending twice
    std::vector<CInstance*> seen;
    CInstance* self = a;
    CInstance* other = nullptr;
    KXL_WITH(0) { seen.push_back(self); }
    EXPECT_EQ(seen, (std::vector<CInstance*>{d, c, b, a})); // collected a, b, c, d; visited backwards
}

// An instance that changed its object earlier in the step stands in its old object's lists until the step's update,
// yet a with over its new object visits it (after the object's own instances, so first); one that changed into the
// object it had is visited once, in its list place; one being destroyed meanwhile is left out.
TEST_F(ObjectTest, WithOverAnObjectVisitsTheInstancesChangedIntoItThisStep) {
    MakeObject(0, "from");
    MakeObject(1, "into");
    CInstance* caller = Create(0);
    CInstance* stays = Create(1);
    CInstance* moved = Create(0);
    CInstance* again = Create(1);
    CInstance* gone = Create(0);
    moved->ChangeObject(1);
    again->ChangeObject(1);
    gone->ChangeObject(1);
    gone->markedForDeletion = 1;
    auto visit = [&](int32_t target) {
        std::vector<CInstance*> seen;
        CInstance* self = caller;
        CInstance* other = nullptr;
        KXL_WITH(target) { seen.push_back(self); }
        EXPECT_EQ(self, caller);
        return seen;
    };
    EXPECT_EQ(visit(1), (std::vector<CInstance*>{moved, again, stays}));
    gone->markedForDeletion = 0;
}

// One instance by its id (the number in a value read as its whole part): not while it is being destroyed or is
// deactivated; self and other are back after the visit, and a break out of it keeps them as the body had them.
TEST_F(ObjectTest, WithOverOneInstanceIdVisitsItOnlyWhileItIsLive) {
    if (FindBuiltinVariable("id") < 0) InitBuiltinVariables();
    MakeObject(0, "base");
    CInstance* caller = m_room->CreateInstanceAtDepth(0, 0, 0, 0);
    CInstance* live = m_room->CreateInstanceAtDepth(0, 0, 1, 0);
    CInstance* gone = m_room->CreateInstanceAtDepth(0, 0, 2, 0);
    CInstance* asleep = m_room->CreateInstanceAtDepth(0, 0, 3, 0);
    gone->markedForDeletion = 1;
    asleep->deactivated = 1;
    using V = std::vector<std::pair<CInstance*, CInstance*>>;
    struct Case {
        kxl::Value target;
        CInstance* visited;
    };
    const Case cases[] = {{kxl::Value(live->id), live}, {kxl::Value(live->id + 0.75), live},
                          {kxl::Value(caller->id), caller}, {kxl::Value(gone->id), nullptr},
                          {kxl::Value(asleep->id), nullptr}, {kxl::Value(live->id + 1000), nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.Real());
        CInstance* self = caller;
        CInstance* other = asleep;
        V seen;
        KXL_WITH(c.target) { seen.emplace_back(self, other); }
        EXPECT_EQ(seen, (c.visited ? V{{c.visited, caller}} : V{}));
        EXPECT_EQ(self, caller);
        EXPECT_EQ(other, asleep);
        KXL_WITH(c.target) { break; }
        EXPECT_EQ(self, c.visited ? c.visited : caller);
        EXPECT_EQ(other, c.visited ? caller : asleep);
        // A built-in variable read through the id (target.id) is the visited instance's, undefined without one.
        kxl::Value read = kxl::GetBuiltin(caller, asleep, c.target, FindBuiltinVariable("id"));
        if (c.visited) EXPECT_EQ(read.Real(), c.visited->id);
        else EXPECT_EQ(read.Kind(), (uint32_t)VALUE_UNDEFINED);
    }
    // A built-in variable a subsystem has given its own getter is read through that getter.
    const BuiltinVariableEntry held = *BuiltinVariable_Get(FindBuiltinVariable("id"));
    BuiltinVariable_Replace(
        "id", [](QNObjectBase*, int32_t, QNValue* out) { return QNValue_SetReal(out, -7), true; }, nullptr);
    EXPECT_EQ(kxl::GetBuiltin(caller, asleep, kxl::Value(live->id), FindBuiltinVariable("id")).Real(), -7);
    BuiltinVariable_Replace("id", held.getter, held.setter);
    gone->markedForDeletion = 0;
    asleep->deactivated = 0;
}

// A variable of one instance by its id (target.x of the language) is the one the target hooks find: the instance
// of the id's whole part, deactivated or not, but none being destroyed. Reading where there is none gives
// undefined, writing there changes nothing; a text read or written is shared, as any assignment shares it.
TEST_F(ObjectTest, AVariableOfOneInstanceByItsIdIsTheOneTheTargetHooksFind) {
    const int32_t savedSlots = g_InstanceVariableSlots;
    g_InstanceVariableSlots = 8;
    MakeObject(0, "base");
    CInstance* caller = Create(0);
    CInstance* live = Create(0);
    CInstance* gone = Create(0);
    CInstance* asleep = Create(0);
    gone->markedForDeletion = 1;
    asleep->deactivated = 1;
    const int32_t slot = 3;
    struct Case {
        kxl::Value target;
        CInstance* found;
    };
    const Case cases[] = {{kxl::Value(live->id), live},       {kxl::Value(live->id + 0.75), live},
                          {kxl::Value(asleep->id), asleep},   {kxl::Value(gone->id), nullptr},
                          {kxl::Value(live->id + 1000), nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.Real());
        for (CInstance* i : {live, gone, asleep}) QNValue_SetReal(i->GetSlot(slot), 1);
        kxl::Value hooked;
        g_VariableTargetHooks.getSlot(kxl::TargetOf(c.target), slot, ARRAY_INDEX_NO_INDEX, &hooked.v);
        kxl::Value read = kxl::Get(caller, nullptr, c.target, slot);
        EXPECT_EQ(read.Kind(), hooked.Kind());
        EXPECT_EQ(read.Kind(), c.found ? (uint32_t)VALUE_REAL : (uint32_t)VALUE_UNDEFINED);
        kxl::Set(caller, nullptr, c.target, slot, kxl::Value(5));
        for (CInstance* i : {live, gone, asleep}) EXPECT_EQ(i->GetSlot(slot)->val, i == c.found ? 5 : 1);
        if (c.found) EXPECT_EQ(kxl::Get(caller, nullptr, c.target, slot).Real(), 5);
    }
    kxl::Set(caller, nullptr, kxl::Value(live->id), slot, kxl::Value("tile"));
    {
        kxl::Value text = kxl::Get(caller, nullptr, kxl::Value(live->id), slot);
        EXPECT_STREQ(text.Text(), "tile");
        EXPECT_EQ(text.v.str, live->GetSlot(slot)->str);
        EXPECT_EQ(text.v.str->m_refCount, 2);
    }
    EXPECT_EQ(live->GetSlot(slot)->str->m_refCount, 1);
    EXPECT_TRUE(Errors().empty());
    gone->markedForDeletion = 0;
    asleep->deactivated = 0;
    g_InstanceVariableSlots = savedSlots;
}

// Lists of instances are made for every with over several instances, and small ones are used again: nested
// withs, entered and left many times, and a with over more instances than a small list holds, each visit exactly
// their own instances in their own order.
TEST_F(ObjectTest, NestedWithsOverObjectsEachKeepTheirOwnInstances) {
    MakeObject(0, "outer");
    MakeObject(1, "inner");
    MakeObject(2, "many");
    std::vector<CInstance*> outer, inner, many;
    for (int k = 0; k < 3; ++k) outer.push_back(m_room->CreateInstance(0, 0, 0));
    for (int k = 0; k < 2; ++k) inner.push_back(m_room->CreateInstance(0, 0, 1));
    for (int k = 0; k < 40; ++k) many.push_back(m_room->CreateInstance(0, 0, 2));
    std::vector<CInstance*> expected, seen;
    for (int round = 0; round < 2; ++round)
        for (auto o = outer.rbegin(); o != outer.rend(); ++o) {
            expected.push_back(*o);
            for (auto i = inner.rbegin(); i != inner.rend(); ++i) {
                expected.push_back(*i);
                for (auto m = many.rbegin(); m != many.rend(); ++m) expected.push_back(*m);
            }
        }
    CInstance* self = outer[0];
    CInstance* other = nullptr;
    for (int round = 0; round < 2; ++round) {
        KXL_WITH(0) {
            seen.push_back(self);
            KXL_WITH(1) {
                seen.push_back(self);
                KXL_WITH(2) { seen.push_back(self); }
            }
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(self, outer[0]);
}

TEST_F(ObjectTest, StackEntriesBecomeValues) {
    uint8_t stack[32];
    QNValue v = QNValue_MakeUnset();
    int32_t b = 2;
    std::memcpy(stack, &b, 4);
    EXPECT_EQ(VM_StackToValue(&v, 4, stack), stack + 8);
    EXPECT_EQ(v.kind, VALUE_BOOL);
    EXPECT_EQ(v.val, 2.0);
    float f = 1.5f;
    std::memcpy(stack, &f, 4);
    VM_StackToValue(&v, 1, stack);
    EXPECT_EQ(v.val, 1.5);
    EXPECT_EQ(VM_StackToValue(&v, 9, stack), stack);
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    struct { int code, width; } widths[] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 16}, {6, 8}, {7, 0}, {9, 0}};
    for (auto w : widths) EXPECT_EQ(VM_TypeStackSize(w.code), w.width) << w.code;
}

TEST_F(ObjectTest, StackBlockPoolGrowsByPages) {
    int32_t before = VMStackPool_CellsInUse();
    std::vector<void*> taken;
    for (int k = 0; k < 32; ++k) taken.push_back(VMStackPool_Take());
    EXPECT_EQ(VMStackPool_CellsInUse(), before + 32);
    for (void* p : taken) EXPECT_TRUE(VMStackPool_Give(p));
    taken.clear();
    // With every free block handed out, the next request makes a page of 31: 30 of them stay free.
    while (VMStackPool_FreeCells() > 0) taken.push_back(VMStackPool_Take());
    const int32_t inUse = VMStackPool_CellsInUse();
    taken.push_back(VMStackPool_Take());
    EXPECT_EQ(VMStackPool_FreeCells(), 30);
    EXPECT_EQ(VMStackPool_CellsInUse(), inUse + 1);
    for (void* p : taken) EXPECT_TRUE(VMStackPool_Give(p));
    int dummy;
    EXPECT_FALSE(VMStackPool_Give(&dummy));
    EXPECT_EQ(VMStackPool_CellsInUse(), before);
}

TEST_F(ObjectTest, SuppressedErrorsAreOnlyRecorded) {
    g_VMErrorsSuppressed = true;
    g_VMErrorOccurred = false;
    VM_Error("quiet %d", 1);
    EXPECT_TRUE(g_VMErrorOccurred);
    EXPECT_TRUE(Errors().empty());
    g_VMErrorsSuppressed = false;
    g_VMErrorOccurred = false;
    VM_Error("loud %d", 2);
    EXPECT_FALSE(g_VMErrorOccurred); // only the suppressed path and handler errors record it
    VM_HandlerError(nullptr, "handler %s", "x");
    EXPECT_TRUE(g_VMErrorOccurred);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"loud 2", "handler x"}));
    g_VMErrorOccurred = false;
}
