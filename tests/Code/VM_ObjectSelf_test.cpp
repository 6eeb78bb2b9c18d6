// Builtins called for code that runs with an object of the script object runtime as self: through the interpreter
// and through compiled code.
#include "Code/Code_Instance.h"
#include "Code/Code_Object.h"
#include "Code/VM_Call.h"
#include "Function/Function_Motion.h"
#include "VMTestSupport.h"
#include <string>
#include <vector>

namespace {
std::vector<const void*>& SeenCallers() {
    static std::vector<const void*> seen;
    return seen;
}
void ProbeCallers(QNValue& r, CInstance* self, CInstance* other, int, QNValue*) {
    SeenCallers() = {self, other};
    r = QNValue_MakeReal(1);
}

// The builtin run with self and other as given, through the interpreter (interpreted) or as compiled code calls
// it; argument values are numbers.
double CallFor(CInstance* self, int id, std::vector<double> args, bool interpreted) {
    if (interpreted) {
        Prog p;
        for (size_t k = args.size(); k-- > 0;) p.Dbl(args[k]).W(Op(OP_CONV, D, V));
        p.W(Op(OP_CALL, I, 0, (int)args.size()) | 0x40000000u, (uint32_t)id).Ret();
        QNValue r = RunProgramAs(self, self, p, "object_self");
        double v = r.kind == VALUE_REAL ? r.val : -1;
        QNValue_Free(&r);
        return v;
    }
    std::vector<QNValue> cells;
    for (double d : args) cells.push_back(QNValue_MakeReal(d));
    std::vector<QNValue*> ptrs;
    for (QNValue& c : cells) ptrs.push_back(&c);
    QNValue r = QNValue_MakeUndefined();
    VM_CallBuiltin(self, self, &r, (int)args.size(), id, ptrs.data());
    double v = r.kind == VALUE_REAL ? r.val : -1;
    QNValue_Free(&r);
    return v;
}
} // namespace

// A method's or a constructor's this, or the global object, is self for the code that runs for it: the instance
// builtins (which read and write an instance's fields) are given no instance for it, as in code run for none; the
// runtime's own builtins still see the object; instances are given as they are.
TEST_F(VMTest, OnlyTheObjectRuntimesBuiltinsAreGivenObjectsThatAreNoInstancesAsSelf) {
    int plain = Code_Function_Register("probe_instance_callers", ProbeCallers, 0) - 1;
    int objects = Code_Function_RegisterTakingObjects("probe_object_callers", ProbeCallers, 0, 1) - 1;
    int id = -1;
    if (!Code_Function_Find("motion_set", &id)) MotionInstance_Register();
    int motionSet = -1, distance = -1;
    ASSERT_TRUE(Code_Function_Find("motion_set", &motionSet));
    ASSERT_TRUE(Code_Function_Find("distance_to_point", &distance));
    VMLimits l = VM_CurrentLimits();
    l.builtins = Code_Function_Count();
    VM_SetLimits(l);

    QNObjectBase* object = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    CInstance* asSelf = reinterpret_cast<CInstance*>(object);
    CInstance instance(30, 40, 100001, -1, false);
    struct Case {
        const char* what;
        CInstance* self;
        int builtin;
        const void* given;
    } cases[] = {
        {"an instance to an instance builtin", &instance, plain, &instance},
        {"an object to an instance builtin", asSelf, plain, nullptr},
        {"an object to the runtime's builtin", asSelf, objects, object},
        {"an instance to the runtime's builtin", &instance, objects, &instance},
        {"none", nullptr, plain, nullptr},
    };
    for (bool interpreted : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (interpreted ? ", interpreted" : ", compiled"));
            SeenCallers().clear();
            EXPECT_EQ(CallFor(c.self, c.builtin, {}, interpreted), 1);
            EXPECT_EQ(SeenCallers(), (std::vector<const void*>{c.given, c.given}));
        }
        // Instance builtins on the object: nothing written past it, nothing read from it.
        SCOPED_TRACE(interpreted ? "interpreted" : "compiled");
        CallFor(asSelf, motionSet, {90, 3}, interpreted);
        EXPECT_EQ(CallFor(asSelf, distance, {0, 0}, interpreted), 0);
        CallFor(&instance, motionSet, {90, 3}, interpreted);
        EXPECT_FLOAT_EQ(instance.speed, 3);
        EXPECT_EQ(CallFor(&instance, distance, {30, 50}, interpreted), 10);
    }
    EXPECT_TRUE(VMErrors().empty()) << VMErrors()[0];
    QNObjectBase_Free(object);
}
