// The event builtins and the variable builtins by name, called as a script calls them from an instance's event:
// user events, events of another object, the parent's event, and variables read, set and listed on instances.
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Call.h"
#include "Function/Function_Misc.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"

namespace {

// A builtin called from an event of self (self and other alike), its arguments given as cells.
Result CallFrom(CInstance* self, const char* name, std::vector<Arg> args) {
    int id = -1;
    Result r;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    // The builtin takes an array of pointers to cells, so the pointers are taken once args is
    // complete. Nothing is added to args afterwards, as growing the vector would move the cells.
    std::vector<QNValue*> ptrs;
    for (Arg& a : args) ptrs.push_back(&a.v);
    VM_CallBuiltin(self, self, &r.v, (int)ptrs.size(), id, ptrs.data());
    // The cells are released only after the builtin has returned, because it reads them through
    // ptrs during the call.
    for (Arg& a : args) QNValue_Free(&a.v);
    return r;
}

class MiscEventsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        int id;
        // The function table outlives a single test, so the builtins are registered only if
        // event_user can't be found yet.
        if (!Code_Function_Find("event_user", &id)) InitFunctions_Misc();
        InitBuiltinVariables();
        g_InstanceVariableSlots = 8;
        g_pGlobalObject = QNObjectBase_Alloc(8, VALUE_UNSET, true);
        // Members named as the program names them: by the variable-name registry, whose names the builtins list.
        Object_SetMemberNameLookup([](const char* name, bool add) {
            return add ? Code_Variable_FindOrAddSlot(nullptr, name) : Code_Variable_FindSlot(nullptr, name);
        });
        ErrorLog::Install();
    }
    void TearDown() override {
        QNObjectBase_Free(g_pGlobalObject);
        g_pGlobalObject = nullptr;
        // Built-in globals such as score are shared state. The variables test leaves score at 12,
        // and this keeps that from reaching the next test.
        RunVariables_Reset();
        Error_SetReportHook(nullptr);
        ObjectTest::TearDown();
        Object_SetMemberNameLookup(nullptr);
    }
    // Log of the handlers that ran, in order. Handlers append to it by reference, including those
    // started from inside another handler.
    std::vector<std::string> ran;
};

TEST_F(MiscEventsTest, UserEventsOtherObjectsEventsAndTheParentsEvent) {
    CGameObject* base = MakeObject(0, "obj_base");
    // The last argument is the parent's object index, so obj_child inherits from obj_base (0),
    // while obj_alone has no parent.
    CGameObject* child = MakeObject(1, "obj_child", 0);
    CGameObject* alone = MakeObject(2, "obj_alone");
    // User event n is stored as subtype 10 + n, so 13 is what event_user reaches with argument 3.
    // The logged objectIndex shows which instance the handler ran for, not which object owns the
    // handler.
    On(base, EVENT_OTHER, 13, [&](CInstance* self, CInstance*) { ran.push_back("base user 3 for " + std::to_string(self->objectIndex)); });
    On(base, EVENT_OTHER, 11, [&](CInstance* self, CInstance*) { ran.push_back("base user 1 for " + std::to_string(self->objectIndex)); });
    // Overrides the parent's user event 1 and then calls it explicitly, so the child's entry must
    // come before the base's in the log.
    On(child, EVENT_OTHER, 11, [&](CInstance* self, CInstance*) {
        ran.push_back("child user 1");
        CallFrom(self, "event_inherited", {});
    });
    On(alone, EVENT_OTHER, 10, [&](CInstance* self, CInstance*) {
        ran.push_back("alone user 0 for " + std::to_string(self->objectIndex));
        CallFrom(self, "event_inherited", {}); // no parent: nothing
    });
    On(alone, EVENT_STEP, 0, [&](CInstance*, CInstance*) { ran.push_back("alone step"); });
    CInstance* c = Create(1);
    CInstance* a = Create(2);

    // Here ran is the expected log for one call, compared with the fixture's member of the same
    // name.
    struct Case {
        CInstance* self;
        const char* builtin;
        std::vector<Arg> args;
        std::vector<std::string> ran;
    };
    // With c, event_user 3 finds no handler on obj_child and falls back to obj_base, still with c
    // as self, hence "for 1". Argument 5 has no handler on either object and logs nothing.
    // event_perform_object borrows obj_alone's handler but keeps c as self, so it logs "for 1",
    // whereas the same handler run for a logs "for 2".
    Case cases[] = {
        {c, "event_user", {3}, {"base user 3 for 1"}},
        {c, "event_user", {1}, {"child user 1", "base user 1 for 1"}},
        {c, "event_user", {5}, {}},
        {c, "event_perform", {EVENT_OTHER, 13}, {"base user 3 for 1"}},
        {a, "event_perform", {EVENT_STEP, 0}, {"alone step"}},
        {c, "event_perform_object", {2, EVENT_OTHER, 10}, {"alone user 0 for 1"}},
        {a, "event_user", {0}, {"alone user 0 for 2"}},
        {a, "event_inherited", {}, {}},
    };
    for (Case& k : cases) {
        ran.clear();
        CallFrom(k.self, k.builtin, k.args);
        EXPECT_EQ(ran, k.ran) << k.builtin;
    }
    // A missing handler or a missing parent is a silent no-op, not a reported error.
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(MiscEventsTest, VariablesOfInstancesByName) {
    MakeObject(0, "obj_base");
    MakeObject(1, "obj_child", 0);
    CInstance* a = Create(0, 10, 20);
    CInstance* b = Create(1);
    CInstance* gone = Create(1);
    const double aId = a->id, bId = b->id;

    CallFrom(a, "variable_instance_set", {aId, "hp", 5});
    CallFrom(a, "variable_instance_set", {aId, "name_of", "ann"});
    // A built-in name writes the instance's own field, here on an instance other than the caller.
    CallFrom(a, "variable_instance_set", {bId, "x", 42});
    EXPECT_EQ(b->x, 42);
    CallFrom(a, "variable_instance_set", {-1, "hp", 7}); // self is not an instance id here
    CallFrom(a, "variable_instance_set", {999999, "hp", 7});
    EXPECT_EQ(CallFrom(a, "variable_instance_get", {aId, "hp"}).Num(), 5);
    EXPECT_EQ(CallFrom(a, "variable_instance_get", {aId, "y"}).Num(), 20);
    EXPECT_EQ(CallFrom(a, "variable_instance_get", {-1, "hp"}).Kind(), (uint32_t)VALUE_UNDEFINED);
    // hp was set on a alone, so reading it from b gives undefined without an error.
    EXPECT_EQ(CallFrom(a, "variable_instance_get", {bId, "hp"}).Kind(), (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(CallFrom(a, "variable_instance_get", {aId, "never_named"}).Kind(), (uint32_t)VALUE_UNDEFINED);

    // exists: over every instance the target denotes, skipping those marked for deletion or deactivated.
    CallFrom(gone, "variable_instance_set", {(double)gone->id, "mark", 1});
    // The variable is set before the flag, so the "mark" case below is false because of the flag,
    // not because the variable is absent.
    gone->markedForDeletion = 1;
    struct Exists {
        double target;
        const char* name;
        bool expected;
    };
    // Targets may be -3 for all instances, -1 for self, an object index or an instance id. Object
    // 0 is true through a, which holds hp. Object 1 covers b and gone, neither of which has it.
    for (const Exists& e : {Exists{-3, "hp", true}, Exists{-1, "hp", true}, Exists{0, "hp", true},
                            Exists{1, "hp", false}, Exists{bId, "hp", false}, Exists{bId, "x", true},
                            Exists{-3, "mark", false}, Exists{-3, "never_named", false}, Exists{999999, "hp", false}}) {
        Result r = CallFrom(a, "variable_instance_exists", {e.target, e.name});
        EXPECT_EQ(r.Kind(), (uint32_t)VALUE_BOOL);
        EXPECT_EQ(r.Num(), e.expected ? 1 : 0) << e.target << " " << e.name;
    }
    // a is the sole holder of hp, so deactivating it turns the search over all instances from true
    // to false. The flag is cleared again because a is used below.
    a->deactivated = 1;
    EXPECT_EQ(CallFrom(b, "variable_instance_exists", {-3, "hp"}).Num(), 0);
    a->deactivated = 0;

    Result names = CallFrom(a, "variable_instance_get_names", {aId});
    ASSERT_EQ(names.Kind(), (uint32_t)VALUE_ARRAY);
    ASSERT_EQ(names.v.arr->m_rowCount, 1);
    std::vector<std::string> listed;
    for (int i = 0; i < names.v.arr->m_pRows[0].length; ++i) listed.push_back(QNValue_GetCString(&names.v.arr->m_pRows[0].values[i]));
    // Only variables added by script are listed, in the order they were set. Built-ins such as x
    // and y are left out.
    EXPECT_EQ(listed, (std::vector<std::string>{"hp", "name_of"}));
    Result none = CallFrom(a, "variable_instance_get_names", {999999});
    ASSERT_EQ(none.Kind(), (uint32_t)VALUE_ARRAY);
    // An unknown instance gives an empty array, either without rows or with one row of length
    // zero. The row count is tested first so that a missing row is not read.
    EXPECT_TRUE(none.v.arr->m_rowCount == 0 || none.v.arr->m_pRows[0].length == 0);

    // Globals: an instance builtin variable is neither read nor written by the global builtins.
    EXPECT_EQ(CallFrom(a, "variable_global_get", {"x"}).Kind(), (uint32_t)VALUE_UNDEFINED);
    CallFrom(a, "variable_global_set", {"x", 5});
    // a keeps the x it was created with, and the next check shows that no global member called x
    // was made instead.
    EXPECT_EQ(a->x, 10);
    EXPECT_FALSE(g_pGlobalObject->HasMember("x"));
    CallFrom(a, "variable_global_set", {"score", 12});
    EXPECT_EQ(g_RunVars.score, 12);
    EXPECT_EQ(CallFrom(a, "variable_global_get", {"score"}).Num(), 12);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

} // namespace
