// Script objects from bytecode, with the object runtime on: members read, written and deleted through a value on
// the stack (instance -9 by the variable id, -10 by a key), calls of callable values (bound self and arguments,
// receivers converted to objects, bad callees), and try statements inside bytecode. Each program reads its
// operands from the frame's arguments and returns what it computed; an exception no try statement takes is the
// runtime error "Unable to find a handler for exception ...".
#include "../TestSupport/ScriptObjectRuntime.h"
#include "Code/Code_Hooks.h"
#include "Code/Code_Variable.h"
#include "Javascript/Javascript_Builtins.h"
#include "VMTestSupport.h"
#include <cmath>
#include <functional>
#include <random>

namespace {
// Indexes into the vector that Arguments() builds, and the operand numbers that Arg() encodes.
// ARG_COUNT must stay last because it sizes that vector. UNDEF is never assigned there, so it
// keeps the undefined value the vector is filled with.
enum { OBJ, NUM5, UNDEF, UNSET, STR, KEY_A, ARR, NUM1, LOCKED, KEY_LENGTH, NATIVE, BOUND, PLAIN, NUM2, ARG_COUNT };

// SetUp clears this once per test, not per case, so a value stored by one case is still there
// after the whole case loop.
double g_setterValue = 0;
// A borrowed pointer to the self of the latest Native call; it is compared with objects the
// argument vector still holds.
QNObjectBase* g_nativeSelf = nullptr;
void Getter(QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_SetReal(&out, 42); }
// Stores -1 when called without an argument, which differs from the 0 that means the setter was
// never called.
void Setter(QNValue&, CInstance*, CInstance*, int argc, QNValue* args) { g_setterValue = argc > 0 ? args[0].val : -1; }
// A native function: 1000 per argument plus the sum of the arguments; remembers its self.
void Native(QNValue& out, CInstance* self, CInstance*, int argc, QNValue* args) {
    g_nativeSelf = JS_Self(self);
    // The thousands show how many arguments arrived and the rest shows which ones: 5 and 1 give
    // 2000 + 6 = 2006.
    double sum = 1000.0 * argc;
    // An argument that is not a real still counts in the thousands but adds nothing to the sum.
    for (int i = 0; i < argc; ++i) sum += JS_Kind(args[i]) == VALUE_REAL ? args[i].val : 0;
    QNValue_SetReal(&out, sum);
}

// Emits two words, the push and its reference, so each Arg advances the program by 8 bytes. The
// positions in the expected refusal texts depend on that.
void Arg(Prog& p, int n) { p.W(Op(OP_PUSH, V, 0, -13), 0xA0000000u | (uint32_t)n); }
// Adds the name when it has no slot yet, so a program can refer to a member that no object has.
int32_t Member(const char* name) { return 100000 + Code_Variable_FindOrAddSlot(nullptr, name); }
// obj.name / obj[key] on the stack.
void ReadMember(Prog& p, int obj, const char* name) {
    // The object must be on the stack before the access, which takes it and leaves the member's
    // value in its place.
    Arg(p, obj);
    p.W(Op(OP_PUSH, V, 0, -9), Ref(Member(name)));
}
void ReadKeyed(Prog& p, int obj, int key) {
    // The key goes beneath the object: the access takes the object first and then the key.
    Arg(p, key);
    Arg(p, obj);
    p.W(Op(OP_PUSH, V, 0, -10), Ref(100000));
}
// obj.name = value / obj[key] = value.
void WriteMember(Prog& p, int obj, const char* name, int value) {
    // The value lies beneath the object, and the store leaves nothing on the stack. A program that
    // ends with a store must push something else to return.
    Arg(p, value);
    Arg(p, obj);
    p.W(Op(OP_POP, V, V, -9), Ref(Member(name)));
}
void WriteKeyed(Prog& p, int obj, int key, int value) {
    // From the bottom up the stack holds value, key, object; the store takes all three.
    Arg(p, value);
    Arg(p, key);
    Arg(p, obj);
    p.W(Op(OP_POP, V, V, -10), Ref(100000));
}
// callee(args...) with the receiver; the arguments are pushed last first.
void CallValue(Prog& p, int callee, int receiver, std::vector<int> args) {
    // Counts down without wrapping below zero, and an empty list pushes nothing. For {NUM5, NUM1}
    // it pushes 1 and then 5, so the first argument ends nearest the top.
    for (size_t i = args.size(); i-- > 0;) Arg(p, args[i]);
    // The receiver goes above the arguments and the callee on top of it. The instruction's low
    // bits carry only the argument count, without these two.
    Arg(p, receiver);
    Arg(p, callee);
    p.W(Op(0x99, V, 0, (int)args.size()));
}

// One program and its expected outcome, checked by Expect(). When raised is set only text is
// compared, so those cases give 0 for kind and number.
struct Case {
    const char* what;
    std::function<void(Prog&)> build;
    uint32_t kind;    // expected kind of the returned value
    double number;    // expected number (kinds real and bool)
    const char* text; // expected text (kind string), or the start of the unhandled exception's text
    bool raised = false;
};
} // namespace

// Fixture that runs each program against a fresh set of script values. SetUp turns the object
// runtime on, Arguments() makes the operands, and Expect() builds, runs and checks one case.
class VMObjects : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        ScriptObjectRuntime_Start();
        int id;
        // Looks for one known builtin first, so that the builtins are not registered again when an
        // earlier test has already done it.
        if (!Code_Function_Find("@@try_hook@@", &id)) JS_RegisterBuiltins();
        VMLimits l = VM_CurrentLimits();
        l.objectRuntime = true;
        // Counted after the registration, so that the script builtins are included.
        l.builtins = Code_Function_Count();
        VM_SetLimits(l);
        // One test turns this on; both SetUp and TearDown clear it so that the other tests see bad
        // references raise.
        g_VMBadRefsIgnore = false;
        g_setterValue = 0;
        g_nativeSelf = nullptr;
    }
    void TearDown() override {
        g_VMBadRefsIgnore = false;
        ScriptObjectRuntime_Reset();
        VMTest::TearDown();
    }
    static int32_t Builtin(const char* name) {
        // Starts at -1, so a name that is not found does not look like a valid function id as long
        // as the lookup leaves it alone.
        int id = -1;
        Code_Function_Find(name, &id);
        return id;
    }
    // Makes the operands in enum order of meaning, not of assignment. The caller owns the values
    // and must free each one. Expect() asks for a new set per case, so a write or delete in one
    // case is not seen by the next.
    std::vector<QNValue> Arguments() {
        std::vector<QNValue> a(ARG_COUNT, QNValue_MakeUndefined());
        QNObjectBase* proto = JS_NewPlainObject();
        // The member c exists only on the prototype, so reading 3 from OBJ proves that the chain
        // was followed.
        proto->AddReal("c", 3, PROPERTY_WRITABLE);
        QNObjectBase* o = JS_NewPlainObject();
        o->prototype = proto;
        QNValue one = QNValue_MakeReal(1);
        JS_Object_Put(o, &one, "a", false);
        o->AddReal("r", 1, 0); // read-only
        // The getter answers 42 whatever was stored, so a write to g can be seen only in
        // g_setterValue.
        QNValue pair = JS_ObjectValue(JS_MakeNativeAccessorPair(Getter, Setter), 0);
        JS_DefaultDefineOwnProperty(o, "g", &pair, false);
        a[OBJ] = JS_ObjectValue(o);
        a[NUM5] = QNValue_MakeReal(5);
        a[UNSET] = QNValue_MakeUnset();
        QNValue_MakeString(&a[STR], "ab");
        QNValue_MakeString(&a[KEY_A], "a");
        QNValue elements[3] = {QNValue_MakeReal(10), QNValue_MakeReal(20), QNValue_MakeReal(30)};
        JS_NewArray(a[ARR], nullptr, nullptr, 3, elements);
        a[NUM1] = QNValue_MakeReal(1);
        QNObjectBase* locked = JS_NewPlainObject();
        // Without this flag a store of a new member must leave the object unchanged.
        locked->flags &= ~OBJECT_FLAG_EXTENSIBLE;
        a[LOCKED] = JS_ObjectValue(locked);
        QNValue_MakeString(&a[KEY_LENGTH], "length");
        a[NATIVE] = JS_ObjectValue(JS_MakeBuiltinFunction(Native, 2, false));
        // NATIVE bound to OBJ with the arguments 7 and 8.
        QNValue bind = QNValue_MakeUnset();
        // Fetches the script's own bind function as an owned value, which is why it is freed once
        // the call is done.
        JS_Object_GetOwned(a[NATIVE].obj, &bind, "bind");
        // The first element becomes the bound self and the others the leading arguments. Calling
        // BOUND with 1 and 2 thus reaches Native with 7, 8, 1, 2 and gives 4000 + 18 = 4018.
        QNValue bindArgs[3] = {a[OBJ], QNValue_MakeReal(7), QNValue_MakeReal(8)};
        EXPECT_EQ(JS_CallFunction(a[NATIVE].obj, &a[BOUND], bind.obj, 3, bindArgs), JS_DONE);
        QNValue_Free(&bind);
        a[PLAIN] = JS_ObjectValue(JS_NewPlainObject());
        a[NUM2] = QNValue_MakeReal(2);
        return a;
    }
    // Runs the program with the arguments; the value it returned (errors in Errors()).
    QNValue RunWithArguments(const Prog& p, std::vector<QNValue>& args) {
        // Drops errors and exceptions left by an earlier run, so that what Errors() holds
        // afterwards belongs to this program.
        Errors().clear();
        JS_ResetExceptions();
        return Run(p, 4, args);
    }
    // Runs one case with its own arguments. A failed ASSERT leaves only this function, so the
    // caller's loop still goes on to the remaining cases.
    void Expect(const Case& c) {
        SCOPED_TRACE(c.what);
        Prog p;
        c.build(p);
        // The program must leave one value for this return, even where it is expected to raise
        // before getting here.
        p.Ret(V);
        std::vector<QNValue> args = Arguments();
        QNValue r = RunWithArguments(p, args);
        // A refused program never ran, so this is checked before its result or errors are looked
        // at.
        ASSERT_EQ(m_refused, "");
        if (c.raised) {
            ASSERT_FALSE(Errors().empty()) << "nothing was raised";
            // A search from the end limited to position 0 can match only at the start, which makes
            // this a prefix test. The expected texts stop where the details of the message begin.
            EXPECT_EQ(Errors()[0].rfind(std::string("Unable to find a handler for exception ") + c.text, 0), 0u)
                << Errors()[0];
        } else {
            // The streamed text is evaluated only when the check fails, so Errors()[0] is not
            // touched while the list is empty.
            EXPECT_TRUE(Errors().empty()) << Errors()[0];
            // Only the bits in KIND_MASK are compared. For undefined this is the whole check,
            // since neither branch below applies.
            EXPECT_EQ(r.kind & KIND_MASK, c.kind);
            if (c.kind == VALUE_STRING) EXPECT_STREQ(QNValue_GetCString(&r), c.text);
            else if (c.kind == VALUE_REAL || c.kind == VALUE_BOOL) EXPECT_EQ(r.val, c.number);
        }
        QNValue_Free(&r);
        for (QNValue& a : args) QNValue_Free(&a);
    }
};

TEST_F(VMObjects, MembersAreReadThroughTheValueOnTheStack) {
    // Undefined and unset objects raise different errors, a TypeError and a ReferenceError. The
    // array holds 10, 20, 30, so key 1 gives 20.
    const Case cases[] = {
        {"an own member", [](Prog& p) { ReadMember(p, OBJ, "a"); }, VALUE_REAL, 1, ""},
        {"a member of the prototype", [](Prog& p) { ReadMember(p, OBJ, "c"); }, VALUE_REAL, 3, ""},
        {"a getter gives the value", [](Prog& p) { ReadMember(p, OBJ, "g"); }, VALUE_REAL, 42, ""},
        {"a missing member is undefined", [](Prog& p) { ReadMember(p, OBJ, "nothing"); }, VALUE_UNDEFINED, 0, ""},
        {"a string's length through its wrapper", [](Prog& p) { ReadMember(p, STR, "length"); }, VALUE_REAL, 2, ""},
        {"by a key", [](Prog& p) { ReadKeyed(p, OBJ, KEY_A); }, VALUE_REAL, 1, ""},
        {"an array element by a number", [](Prog& p) { ReadKeyed(p, ARR, NUM1); }, VALUE_REAL, 20, ""},
        {"an array's length by its name", [](Prog& p) { ReadKeyed(p, ARR, KEY_LENGTH); }, VALUE_REAL, 3, ""},
        {"a member of undefined", [](Prog& p) { ReadMember(p, UNDEF, "a"); }, 0, 0,
         "TypeError: Variable <unknown_object>.a(", true},
        {"a member of an unset value", [](Prog& p) { ReadMember(p, UNSET, "a"); }, 0, 0,
         "ReferenceError: Variable <unknown_object>.a(", true},
        {"a keyed member of undefined", [](Prog& p) { ReadKeyed(p, UNDEF, KEY_A); }, 0, 0,
         "TypeError: Variable <unknown_object>[a](", true},
    };
    for (const Case& c : cases) Expect(c);
}

TEST_F(VMObjects, MembersAreWrittenAndDeleted) {
    // Stores are checked by reading the member back. Refused stores to a read-only member or a
    // locked object raise nothing; they show only in the unchanged value. The cases that raise
    // push a 0 after the store because the return appended by Expect() needs a value.
    const Case cases[] = {
        {"a new member", [](Prog& p) { WriteMember(p, OBJ, "b", NUM5); ReadMember(p, OBJ, "b"); }, VALUE_REAL, 5, ""},
        {"an own member replaced", [](Prog& p) { WriteMember(p, OBJ, "a", NUM5); ReadMember(p, OBJ, "a"); }, VALUE_REAL, 5, ""},
        {"a read-only member keeps its value", [](Prog& p) { WriteMember(p, OBJ, "r", NUM5); ReadMember(p, OBJ, "r"); },
         VALUE_REAL, 1, ""},
        {"an object that is not extensible gets no member",
         [](Prog& p) { WriteMember(p, LOCKED, "b", NUM5); ReadMember(p, LOCKED, "b"); }, VALUE_UNDEFINED, 0, ""},
        {"a setter takes the value", [](Prog& p) { WriteMember(p, OBJ, "g", NUM5); ReadMember(p, OBJ, "g"); },
         VALUE_REAL, 42, ""},
        {"by a key", [](Prog& p) { WriteKeyed(p, PLAIN, KEY_A, NUM5); ReadMember(p, PLAIN, "a"); }, VALUE_REAL, 5, ""},
        {"an array element by a number", [](Prog& p) { WriteKeyed(p, ARR, NUM1, NUM5); ReadKeyed(p, ARR, NUM1); },
         VALUE_REAL, 5, ""},
        {"a delete answers true",
         [](Prog& p) {
             Arg(p, OBJ);
             // The 8 in place of the second V makes this a delete instead of a store: it takes
             // only the object and pushes a bool.
             p.W(Op(OP_POP, V, 8, -9), Ref(Member("a")));
         },
         VALUE_BOOL, 1, ""},
        {"a deleted member reads undefined",
         [](Prog& p) {
             Arg(p, OBJ);
             // The delete's answer has to be dropped before the read, or it would stay beneath the
             // value returned.
             p.W(Op(OP_POP, V, 8, -9), Ref(Member("a"))).W(Op(OP_POPZ, V));
             ReadMember(p, OBJ, "a");
         },
         VALUE_UNDEFINED, 0, ""},
        {"a keyed delete",
         [](Prog& p) {
             Arg(p, KEY_A);
             Arg(p, OBJ);
             // A keyed delete takes object and key, and its answer is dropped in the same way.
             p.W(Op(OP_POP, V, 8, -10), Ref(100000)).W(Op(OP_POPZ, V));
             ReadKeyed(p, OBJ, KEY_A);
         },
         VALUE_UNDEFINED, 0, ""},
        {"a member of undefined", [](Prog& p) { WriteMember(p, UNDEF, "b", NUM5); p.W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_CONV, I, V)); },
         0, 0, "TypeError: Variable <unknown_object>.b(", true},
        {"a keyed member of a number", [](Prog& p) { WriteKeyed(p, NUM1, KEY_A, NUM5); p.W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_CONV, I, V)); },
         0, 0, "TypeError: Variable <unknown_object>[a](", true},
        {"an unset value", [](Prog& p) { WriteMember(p, OBJ, "b", UNSET); p.W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_CONV, I, V)); },
         0, 0, "ReferenceError: Attempting to set variable b to an invalid value", true},
    };
    for (const Case& c : cases) Expect(c);
    // Only the case that writes g calls the setter, so the 5 it stored survives the later cases.
    EXPECT_EQ(g_setterValue, 5);
}

TEST_F(VMObjects, BadReferencesCanBeIgnored) {
    // Set in the test body because SetUp clears it. The programs below would raise a TypeError
    // without it.
    g_VMBadRefsIgnore = true;
    Expect({"a member of undefined reads undefined", [](Prog& p) { ReadMember(p, UNDEF, "a"); }, VALUE_UNDEFINED, 0, ""});
    // The 7 is pushed after the store, so getting it back shows that the program ran on past the
    // bad reference.
    Expect({"a store into undefined does nothing",
            [](Prog& p) { WriteMember(p, UNDEF, "b", NUM5); p.W(Op(OP_PUSHI, I, 0, 7)).W(Op(OP_CONV, I, V)); },
            VALUE_REAL, 7, ""});
    // The skipped call still leaves one value, undefined, so the stack is as deep as after a real
    // call.
    Expect({"a call of undefined does nothing", [](Prog& p) { CallValue(p, UNDEF, OBJ, {NUM5}); }, VALUE_UNDEFINED, 0, ""});
}

TEST_F(VMObjects, CallableValuesAreCalled) {
    // The numbers decode through Native: 2006 is two arguments summing to 6, 4018 is four summing
    // to 18, and 0 is a call without arguments. An object that is not callable fails like
    // undefined, while an unset callee gives a ReferenceError.
    const Case cases[] = {
        {"a native function with two arguments", [](Prog& p) { CallValue(p, NATIVE, OBJ, {NUM5, NUM1}); },
         VALUE_REAL, 2006, ""},
        {"a bound function gets its bound arguments first",
         [](Prog& p) { CallValue(p, BOUND, NUM5, {NUM1, NUM2}); }, VALUE_REAL, 4018, ""},
        {"no arguments", [](Prog& p) { CallValue(p, NATIVE, OBJ, {}); }, VALUE_REAL, 0, ""},
        {"an undefined callee", [](Prog& p) { CallValue(p, UNDEF, OBJ, {NUM5}); }, 0, 0,
         "TypeError: Invalid callv target #2", true},
        {"a plain object", [](Prog& p) { CallValue(p, PLAIN, OBJ, {}); }, 0, 0, "TypeError: Invalid callv target #2", true},
        {"an unset callee", [](Prog& p) { CallValue(p, UNSET, OBJ, {}); }, 0, 0, "ReferenceError: Invalid callv target", true},
    };
    for (const Case& c : cases) Expect(c);
}

TEST_F(VMObjects, TheReceiverBecomesSelf) {
    // One set of arguments serves all three runs, because g_nativeSelf is compared with the
    // address of the object held in it.
    std::vector<QNValue> args = Arguments();
    Prog p;
    CallValue(p, NATIVE, OBJ, {NUM5});
    p.Ret(V);
    QNValue r = RunWithArguments(p, args);
    EXPECT_EQ(g_nativeSelf, args[OBJ].obj);
    QNValue_Free(&r);
    Prog s;
    CallValue(s, NATIVE, STR, {});
    s.Ret(V);
    r = RunWithArguments(s, args);
    // Stops the test before className is read through a null pointer, should Native not have run.
    ASSERT_NE(g_nativeSelf, nullptr);
    EXPECT_STREQ(g_nativeSelf->className, "String") << "a string receiver is converted to an object";
    QNValue_Free(&r);
    Prog b;
    // The call passes a string as receiver, and g_nativeSelf still points at the String object of
    // the run before. Finding OBJ afterwards shows that this run set it and that the bound self
    // won.
    CallValue(b, BOUND, STR, {});
    b.Ret(V);
    r = RunWithArguments(b, args);
    EXPECT_EQ(g_nativeSelf, args[OBJ].obj) << "a bound function runs with its bound self";
    // Only the bound 7 and 8 arrive: 2 * 1000 + 15.
    EXPECT_EQ(r.val, 2015);
    QNValue_Free(&r);
    for (QNValue& a : args) QNValue_Free(&a);
}

namespace {
// try { body } catch (e) { handler } as the compiler lays it out: the hook with constant positions, the body, the
// unhook, a jump over the catch code; the catch code starts with the exception on the stack.
void TryCatch(Prog& p, int32_t tryHook, int32_t unhook, int32_t finishCatch, const std::function<void(Prog&)>& body,
              const std::function<void(Prog&)>& handler, bool hasCatch = true) {
    // Positions are byte offsets from the start of the program. Nested statements append to the
    // same Prog, so their positions need no adjusting.
    int32_t hookAt = p.Pos();
    // Each push and each conversion is one 4-byte word, so the finally position sits at hookAt and
    // the catch position at hookAt + 8. The patches below rely on this layout.
    p.W(Op(OP_PUSHI, I, 0, hasCatch ? -1 : 0)).W(Op(OP_CONV, I, V)); // finally: patched below when it is one
    p.W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_CONV, I, V));                    // catch: patched below
    // The hook's result is dropped so that the body starts with the stack it had before the
    // statement.
    p.W(Op(OP_CALL, I, 0, 2), (uint32_t)tryHook).W(Op(OP_POPZ, V));
    body(p);
    // The path without an exception: the body must have left the stack balanced, and the handler
    // is removed before the code moves on.
    p.W(Op(OP_CALL, I, 0, 0), (uint32_t)unhook).W(Op(OP_POPZ, V));
    int32_t jump = p.Pos();
    // A placeholder, since the length of the handler is not known yet.
    p.W(Br(OP_B, 0));
    int32_t handlerAt = p.Pos();
    // The exception already lies on the stack here. Each builtin's result is popped at once, so
    // the exception is back on top when the handler's code starts.
    p.W(Op(OP_CALL, I, 0, 0), (uint32_t)unhook).W(Op(OP_POPZ, V));
    if (hasCatch) p.W(Op(OP_CALL, I, 0, 0), (uint32_t)finishCatch).W(Op(OP_POPZ, V));
    handler(p);
    int32_t end = p.Pos();
    // The distance is counted in words from the branch itself: a jump at 40 with the end at 64
    // gives 6.
    uint32_t branch = Br(OP_B, (end - jump) / 4);
    std::memcpy(&p.bytes[(size_t)jump], &branch, 4);
    uint32_t handlerWord = Op(OP_PUSHI, I, 0, handlerAt);
    uint32_t none = Op(OP_PUSHI, I, 0, -1);
    // The handler's position replaces the catch word, or the finally word when there is no catch.
    // The unused one of the two must be -1.
    std::memcpy(&p.bytes[(size_t)hookAt + (hasCatch ? 8 : 0)], &handlerWord, 4);
    // Without a catch the word at hookAt still said 0 and has just been replaced; here the catch
    // word gets its -1.
    if (!hasCatch) std::memcpy(&p.bytes[(size_t)hookAt + 8], &none, 4);
}
} // namespace

TEST_F(VMObjects, TryStatementsCatchExceptionsRaisedInTheirBody) {
    int32_t hook = Builtin("@@try_hook@@"), unhook = Builtin("@@try_unhook@@"), finish = Builtin("@@finish_catch@@");
    int32_t raise = Builtin("@@throw@@");
    // A missing builtin would put -1 into the programs as a function id, so the test stops here.
    ASSERT_GE(hook, 0);
    // Takes the exception from the stack as the object of the member read, so the handler needs no
    // local to hold it.
    auto errorName = [](Prog& p) {
        // The caught Error's name (the exception is on the stack).
        p.W(Op(OP_PUSH, V, 0, -9), Ref(Member("name")));
        p.Ret(V);
    };
    // Reached only when the handler did not return. No case that uses it expects 0, so an
    // exception that was missed fails the case.
    auto zero = [](Prog& p) { p.W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_CONV, I, V)); }; // after the statement
    const Case cases[] = {
        {"a TypeError of a member read",
         [=](Prog& p) {
             // The read's result is popped although the read raises, because the check follows the
             // path on to the unhook as well.
             TryCatch(p, hook, unhook, finish, [](Prog& b) { ReadMember(b, UNDEF, "a"); b.W(Op(OP_POPZ, V)); }, errorName);
             zero(p);
         },
         VALUE_STRING, 0, "TypeError"},
        {"a thrown number arrives as it is",
         [=](Prog& p) {
             TryCatch(p, hook, unhook, finish,
                      [=](Prog& b) {
                          Arg(b, NUM5);
                          b.W(Op(OP_CALL, I, 0, 1), (uint32_t)raise).W(Op(OP_POPZ, V));
                      },
                      [](Prog& h) { h.Ret(V); });
             zero(p);
         },
         VALUE_REAL, 5, ""},
        {"a body that raises nothing runs on",
         [=](Prog& p) {
             TryCatch(p, hook, unhook, finish, [](Prog& b) { ReadMember(b, OBJ, "a"); b.W(Op(OP_POPZ, V)); },
                      [](Prog& h) { h.Ret(V); });
             // The handler would return the exception, so 9 can come only from the code after the
             // statement.
             p.W(Op(OP_PUSHI, I, 0, 9)).W(Op(OP_CONV, I, V));
         },
         VALUE_REAL, 9, ""},
        {"the inner of two try statements takes it",
         [=](Prog& p) {
             // The inner handler returns 1 and the outer one 2, so the result names the statement
             // that took the exception.
             TryCatch(p, hook, unhook, finish,
                      [=](Prog& outer) {
                          TryCatch(outer, hook, unhook, finish,
                                   [](Prog& b) { CallValue(b, UNDEF, OBJ, {}); b.W(Op(OP_POPZ, V)); },
                                   [](Prog& h) { h.W(Op(OP_POPZ, V)).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_CONV, I, V)).Ret(V); });
                      },
                      [](Prog& h) { h.W(Op(OP_POPZ, V)).W(Op(OP_PUSHI, I, 0, 2)).W(Op(OP_CONV, I, V)).Ret(V); });
             zero(p);
         },
         VALUE_REAL, 1, ""},
        {"after its unhook the outer one takes it",
         [=](Prog& p) {
             TryCatch(p, hook, unhook, finish,
                      [=](Prog& outer) {
                          // An empty body hooks and unhooks at once. The read that follows is
                          // still inside the outer body, so only the outer handler may see its
                          // exception.
                          TryCatch(outer, hook, unhook, finish, [](Prog&) {}, [](Prog& h) { h.Ret(V); });
                          ReadMember(outer, UNSET, "a");
                          outer.W(Op(OP_POPZ, V));
                      },
                      [](Prog& h) { h.W(Op(OP_POPZ, V)).W(Op(OP_PUSHI, I, 0, 2)).W(Op(OP_CONV, I, V)).Ret(V); });
             zero(p);
         },
         VALUE_REAL, 2, ""},
        {"a finally block sends the exception on",
         [=](Prog& p) {
             // This builtin raises the pending exception again after the finally code, so the
             // thrown 2 leaves the program unhandled and its text is "2".
             int32_t finishFinally = Builtin("@@finish_finally@@");
             TryCatch(p, hook, unhook, finish,
                      [=](Prog& b) {
                          Arg(b, NUM2);
                          b.W(Op(OP_CALL, I, 0, 1), (uint32_t)raise).W(Op(OP_POPZ, V));
                      },
                      [=](Prog& h) { h.W(Op(OP_CALL, I, 0, 0), (uint32_t)finishFinally).Ret(V); }, false);
             zero(p);
         },
         0, 0, "2", true},
    };
    for (const Case& c : cases) Expect(c);
}

TEST_F(VMObjects, TheCheckRefusesMalformedForms) {
    int32_t hook = Builtin("@@try_hook@@");
    // A malformed program and the whole error text expected, with the byte position and the
    // instruction word at which the check stops.
    struct Refusal {
        const char* what;
        std::function<void(Prog&)> build;
        const char* error;
    };
    const Refusal refusals[] = {
        {"a hook given a computed position",
         [=](Prog& p) {
             // An argument is not a constant even though it holds a number here. It takes 8 bytes
             // and the push and conversion another 8, which puts the hook call at 16.
             Arg(p, NUM1);
             p.W(Op(OP_PUSHI, I, 0, 0)).W(Op(OP_CONV, I, V)).W(Op(OP_CALL, I, 0, 2), (uint32_t)hook).Ret(V);
         },
         "at 16 (word d9020002): a try statement's hook must be given constant code positions"},
        {"a handler inside an operand",
         [=](Prog& p) {
             // The call at 16 has its function id in the word at 20, so 20 points into the middle
             // of an instruction.
             p.W(Op(OP_PUSHI, I, 0, -1)).W(Op(OP_CONV, I, V)).W(Op(OP_PUSHI, I, 0, 20)).W(Op(OP_CONV, I, V));
             p.W(Op(OP_CALL, I, 0, 2), (uint32_t)hook).Ret(V);
         },
         "at 16 (word d9020002): a try statement's handler at 20 is not the start of an instruction"},
        {"a handler whose stack differs",
         [=](Prog& p) {
             // Position 28 is the pop after the push at 24. It is reached by falling through with
             // the hook's result and an int on the stack, and as a handler with the exception, and
             // the two do not match.
             p.W(Op(OP_PUSHI, I, 0, -1)).W(Op(OP_CONV, I, V)).W(Op(OP_PUSHI, I, 0, 28)).W(Op(OP_CONV, I, V));
             p.W(Op(OP_CALL, I, 0, 2), (uint32_t)hook).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_POPZ, I)).Ret(V);
         },
         "at 24 (word 84020001): paths reach 28 with different stacks"},
        {"a member access without its object", [](Prog& p) { p.W(Op(OP_PUSH, V, 0, -9), Ref(100000)).Ret(V); },
         "at 0 (word c005fff7): member's object: the stack is empty"},
        {"a keyed access without its key",
         [](Prog& p) {
             // Only the object is pushed. It is taken first, so the error is about the key.
             Arg(p, OBJ);
             p.W(Op(OP_PUSH, V, 0, -10), Ref(100000)).Ret(V);
         },
         "at 8 (word c005fff6): member's key: the stack is empty"},
        {"a member access without a reference", [](Prog& p) { Arg(p, OBJ); p.W(Op(OP_PUSHV, V, 0, -9)).Ret(V); },
         "at 8 (word 8005fff7): member access without a variable reference"},
        {"a call of a value without its receiver", [](Prog& p) { Arg(p, OBJ); p.W(Op(0x99, V, 0, 0)).Ret(V); },
         "at 8 (word 99050000): receiver: the stack is empty"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        Prog p;
        r.build(p);
        EXPECT_EQ(Check(p), r.error);
    }
    VMLimits l = VM_CurrentLimits();
    // Turned off only after the loop, because the refusals above need the runtime on to get past
    // this check. SetUp turns it on again for the next test.
    l.objectRuntime = false;
    VM_SetLimits(l);
    Prog member;
    ReadMember(member, OBJ, "a");
    member.Ret(V);
    EXPECT_EQ(Check(member), "at 8 (word c005fff7): member access of script objects needs the script object runtime");
    Prog call;
    CallValue(call, NATIVE, OBJ, {});
    call.Ret(V);
    EXPECT_EQ(Check(call), "at 16 (word 99050000): calls of callable values need the script object runtime");
}

TEST_F(VMObjects, ForInIteratorsAreFreedWithTheirLastHolder) {
    // Loop states dropped before their loop ends, copied between locals, overwritten, handed to the loop's end
    // and returned: each is freed once, when the last cell holding it lets go (the leak checker watches).
    int32_t start = Builtin("@@ForInIterator@@"), next = Builtin("@@ForInIteratorGetNext@@"),
            end = Builtin("@@ForInIteratorDelete@@");
    auto call = [](Prog& p, int32_t id) { p.W(Op(OP_CALL, I, 0, 1), (uint32_t)id); };
    // Hides the file's Case within this test: an iterator result needs its kind compared as it is,
    // and text is null where there is nothing to compare.
    struct Case {
        const char* what;
        std::function<void(Prog&)> build;
        uint32_t kind;
        const char* text;
    } cases[] = {
        {"dropped at once",
         [&](Prog& p) {
             Arg(p, PLAIN);
             call(p, start);
             p.W(Op(OP_POPZ, V));
             Arg(p, PLAIN);
             call(p, start);
             // Storing 1 over the local drops the last holder of a loop that has not produced a
             // name yet.
             p.PopLocal(0).Int(1).W(Op(OP_CONV, I, V)).PopLocal(0); // overwritten before its first name
             p.Int(2).W(Op(OP_CONV, I, V));
         },
         VALUE_REAL, nullptr},
        {"a copy walks on after the original is overwritten",
         [&](Prog& p) {
             Arg(p, PLAIN);
             call(p, start);
             // The state is kept in local 0 while a copy is used up by the call for the next name.
             p.PopLocal(0).PushLocal(0);
             call(p, next);
             // The first name, x, is dropped, the state is copied to local 1 and local 0 is
             // overwritten with 1. The next step through local 1 gives y, so copies share one
             // position in the loop.
             p.W(Op(OP_POPZ, V)).PushLocal(0).PopLocal(1).Int(1).W(Op(OP_CONV, I, V)).PopLocal(0).PushLocal(1);
             call(p, next);
         },
         VALUE_STRING, "y"},
        {"the loop's end takes a copy, the local keeps it",
         [&](Prog& p) {
             Arg(p, PLAIN);
             call(p, start);
             p.PopLocal(0).PushLocal(0);
             // Ending the loop takes only the copy on the stack. Local 0 still holds the state,
             // and its first step gives x.
             call(p, end);
             p.W(Op(OP_POPZ, V)).PushLocal(0);
             call(p, next);
         },
         VALUE_STRING, "x"},
        {"returned to the caller", [&](Prog& p) {
             Arg(p, PLAIN);
             call(p, start);
         },
         VALUE_ITERATOR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prog p;
        c.build(p);
        p.Ret(V);
        std::vector<QNValue> args = Arguments();
        // Added after Arguments() so that the loop has two names to walk, x before y.
        for (const char* name : {"x", "y"}) {
            QNValue one = QNValue_MakeReal(1);
            JS_Object_Put(args[PLAIN].obj, &one, name, false);
        }
        QNValue r = RunWithArguments(p, args);
        ASSERT_EQ(m_refused, "");
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        EXPECT_EQ(r.kind, c.kind);
        if (c.text) EXPECT_STREQ(QNValue_GetCString(&r), c.text);
        QNValue_Free(&r);
        for (QNValue& a : args) QNValue_Free(&a);
    }
}

TEST_F(VMObjects, ForInKeepsWhatItWalksAcrossACollection) {
    // A loop's state kept in a global variable from one step to the next, the object it walks held by nothing
    // else: the collection at the start of each step leaves that object alone, and the objects the next step
    // makes and drops do not take its place.
    int32_t start = Builtin("@@ForInIterator@@"), next = Builtin("@@ForInIteratorGetNext@@"),
            newObject = Builtin("@@NewObject@@"), newArray = Builtin("@@NewArray@@");
    // The count is a parameter here because the object and array builtins take different numbers
    // of arguments.
    auto call = [](Prog& p, int32_t id, int argc) { p.W(Op(OP_CALL, I, 0, argc), (uint32_t)id); };
    // Pushes a string of the program by its index and converts it to a value; the cases use 0 for
    // ab, 1 for cd and 2 for 12abc.
    auto text = [](Prog& p, int32_t index) { p.Str(index).W(Op(OP_CONV, S, V)); };
    auto number = [](Prog& p, int32_t n) { p.Int(n).W(Op(OP_CONV, I, V)); };
    // Both programs must use this same reference, since it is how the loop's state passes from one
    // run to the next.
    const uint32_t kGlobal = Ref(100000);
    struct Case {
        const char* what;
        std::function<void(Prog&)> walked;
        std::vector<std::string> names;
    } cases[] = {
        {"an object the script made",
         [&](Prog& p) {
             // Pushed last first, so the builtin receives ab, 1, cd, 2. The two names must come
             // back in that order.
             number(p, 2);
             text(p, 1);
             number(p, 1);
             text(p, 0);
             call(p, newObject, 4); // {ab: 1, cd: 2}
         },
         {"ab", "cd"}},
        {"the loop's own String object", [&](Prog& p) { text(p, 1); }, {"0", "1"}},
        {"an array the script made",
         [&](Prog& p) {
             // Gives the array 7, 8; only its index names 0 and 1 are walked.
             number(p, 8);
             number(p, 7);
             call(p, newArray, 2);
         },
         {"0", "1"}},
    };
    QNObjectBase* savedGlobals = g_pGlobalObject;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new global object per case, so no loop state from the previous case is still
        // reachable.
        g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
        Errors().clear();
        // The first step: the loop starts and its state goes to the global.
        Prog first;
        // Leaves the object on the stack for the iterator call, which takes it. Once the state is
        // stored, that state is the object's only holder.
        c.walked(first);
        call(first, start, 1);
        first.W(Op(OP_POP, V, V, -5), kGlobal);
        number(first, 0);
        first.Ret(V);
        QNValue r = Run(first);
        ASSERT_EQ(m_refused, "");
        QNValue_Free(&r);
        // Each later step: garbage ({"12abc": 3}, twice) before the next name.
        Prog step;
        // Two new objects are made before the walk goes on. Had the collection released the walked
        // object, one of them could take its memory and the names would come out wrong.
        for (int i = 0; i < 2; ++i) {
            number(step, 3);
            text(step, 2);
            call(step, newObject, 2);
            step.W(Op(OP_POPZ, V));
        }
        // Pushes a copy of the state for the call; the global keeps its own for the next step.
        step.W(Op(OP_PUSH, V, 0, -5), kGlobal);
        call(step, next, 1);
        step.Ret(V);
        std::vector<std::string> names;
        // Each case has two names, so the third step should end the walk. The limit of four stops
        // a walk that would go on without end.
        for (int i = 0; i < 4; ++i) {
            // Runs between two programs, when no frame is left to hold the walked object and only
            // the state in the global leads to it.
            GC_Collect();
            r = Run(step);
            ASSERT_EQ(m_refused, "");
            // A result that is not a string means there are no more names.
            if (r.kind != VALUE_STRING) break;
            names.push_back(QNValue_GetCString(&r));
            QNValue_Free(&r);
        }
        QNValue_Free(&r);
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        // This case's globals go with the next collection, or with every object at the end.
    }
    g_pGlobalObject = savedGlobals;
}

TEST_F(VMObjects, DamagedProgramsAreRefusedOrRunToAnEnd) {
    // Members, calls of values and a try statement in one program, damaged thousands of times.
    int32_t hook = Builtin("@@try_hook@@"), unhook = Builtin("@@try_unhook@@"), finish = Builtin("@@finish_catch@@");
    Prog base;
    // The undamaged program computes 5 + 1 = 6, adds 3020 from the bound call with 7, 8 and 5, and
    // then raises on the read from undefined. The handler returns the message, so a string proves
    // that all of it ran.
    TryCatch(base, hook, unhook, finish,
             [](Prog& b) {
                 WriteMember(b, PLAIN, "b", NUM5);
                 WriteKeyed(b, PLAIN, KEY_A, NUM1);
                 ReadMember(b, PLAIN, "b");
                 ReadKeyed(b, PLAIN, KEY_A);
                 b.W(Op(OP_ADD, V, V));
                 CallValue(b, BOUND, OBJ, {NUM5});
                 b.W(Op(OP_ADD, V, V));
                 ReadMember(b, UNDEF, "b");
                 b.W(Op(OP_ADD, V, V)).W(Op(OP_POPZ, V));
             },
             [](Prog& h) { h.W(Op(OP_PUSH, V, 0, -9), Ref(Member("message"))).Ret(V); });
    // All the damaged programs share these arguments and may change them, so their results are not
    // compared with anything.
    std::vector<QNValue> args = Arguments();
    QNValue r = RunWithArguments(base, args);
    ASSERT_EQ(m_refused, "");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(r.kind, VALUE_STRING);
    QNValue_Free(&r);
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(2029);
    int refused = 0, ran = 0;
    g_VMErrorsSuppressed = true;
    for (int n = 0; n < 3000; ++n) {
        Prog p = base;
        int changes = 1 + (int)(rng() % 3);
        // A cut can leave the program empty, and taking a remainder by zero size must then be
        // avoided.
        for (int c = 0; c < changes && !p.bytes.empty(); ++c) {
            size_t at = rng() % p.bytes.size();
            switch (rng() % 4) {
            case 0: p.bytes[at] = (uint8_t)rng(); break;
            case 1: p.bytes[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            // Picks one of the first two bytes of a word, its low half in little-endian order: at
            // 14 the byte changed is 12 or 13.
            case 2: p.bytes[(at & ~size_t(3)) + (rng() % 2)] = (uint8_t)rng(); break; // immediates and positions
            // Cuts at a word boundary, which can separate an instruction from its operand word.
            default: p.bytes.resize(at & ~size_t(3)); break;
            }
        }
        VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 4, 0);
        // A program that the check refuses is counted and not run.
        if (!b.Predecode()) {
            ++refused;
            continue;
        }
        // Damage can turn a branch into an endless loop, so each run gets a fresh limit on its
        // steps.
        g_VMStepBudget = 20000;
        QNValue out = QNValue_MakeUndefined();
        VM_RunBuffer(&b, "damaged", nullptr, nullptr, &out, (int)args.size(), args.data(), 4);
        QNValue_Free(&out);
        // An exception left over from this run must not be seen by the next one.
        JS_ResetExceptions();
        ++ran;
    }
    g_VMStepBudget = 0;
    g_VMErrorsSuppressed = false;
    // Each of the 3000 programs is counted once. The two minimums keep the test from passing when
    // nearly all are refused or nearly none are.
    EXPECT_GT(refused, 500);
    EXPECT_GT(ran, 500);
    for (QNValue& a : args) QNValue_Free(&a);
}
