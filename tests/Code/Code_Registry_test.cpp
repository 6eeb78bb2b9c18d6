// The builtin-function, variable-name and constant registries.
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Object.h"
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>

namespace {
// Checks that names lead to the right index, id or value in three tables that outlive a single
// test. Each group has a fixture that empties its table before a test, then empties it again and
// detaches the lookup hooks afterwards, so no test depends on another's entries. Hooks stand in
// for scripts, extensions, builtin variables and sprites, which lets the tests show which source
// wins when a name exists in more than one. The two empty routines are never called here; they
// differ only by address, which tells the registered entries apart.
void B1(QNValue&, CInstance*, CInstance*, int, QNValue*) {}
void B2(QNValue&, CInstance*, CInstance*, int, QNValue*) {}

// The table and its hooks are global, so TearDown also sets the compiled-game flag to true, which
// one test leaves false after its last case.
struct FunctionRegistry : ::testing::Test {
    void SetUp() override { Code_Function_Free(); }
    void TearDown() override {
        Code_Function_Free();
        Code_Function_SetScriptLookup(nullptr);
        Code_Function_SetExtensionLookup(nullptr);
        Code_Function_SetCompiledGame(true);
    }
};
} // namespace

TEST_F(FunctionRegistry, GrowingKeepsIndicesAndOutOfRangeEntriesWriteNothing) {
    for (int i = 0; i < 501; ++i) {
        std::string name = "fn_" + std::to_string(i);
        // Register returns the new count, not the index: the first call gives 1 for entry 0. Odd
        // entries get B1 and flag 1, and the argument count cycles through -1, 0 and 1.
        EXPECT_EQ(Code_Function_Register(name.c_str(), i % 2 ? B1 : B2, i % 3 - 1, i % 2), i + 1);
    }
    // -7 is neither a valid index nor the -1 of a failed lookup, so a result that was never
    // written would show.
    int id = -7;
    ASSERT_TRUE(Code_Function_Find("fn_500", &id));
    EXPECT_EQ(id, 500);
    ASSERT_TRUE(Code_Function_Find("fn_0", &id));
    EXPECT_EQ(id, 0);
    const char* name = nullptr;
    TRoutine f = nullptr;
    int argc = 0, flag = 0;
    Code_Function_GetEntry(499, &name, &f, &argc, &flag);
    EXPECT_STREQ(name, "fn_499");
    EXPECT_EQ(f, &B1);
    EXPECT_EQ(flag, 1);
    const char* untouched = "untouched";
    name = untouched;
    // The index equal to the count is the first one out of range. The next check compares
    // pointers, not text, so it proves name was not written at all.
    Code_Function_GetEntry(Code_Function_Count(), &name, &f, &argc, &flag);
    EXPECT_EQ(name, untouched);
    EXPECT_FALSE(Code_Function_Find("fn_501", &id));
    // Unlike GetEntry, a failed Find does write its output: the 500 or 0 from earlier lookups
    // becomes -1.
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Code_Function_Find("", &id));
}

TEST_F(FunctionRegistry, ScriptsAndExtensionsHideBuiltinsAndScriptExecuteDependsOnTheGameKind) {
    Code_Function_Register("draw", B1, 2);
    Code_Function_Register("script_execute", B1, -1);
    Code_Function_Register("draw", B2, 2); // a second registration: lookups find the first
    // Replace changes each entry of that name. Entry 0 goes from B1 to B2, and entry 2, which
    // already held B2, keeps it.
    Code_Function_Replace("draw", B2);
    EXPECT_EQ(Code_Function_Entry(0)->f, &B2);
    EXPECT_EQ(Code_Function_Entry(2)->f, &B2);
    EXPECT_EQ(Code_Function_Entry(0)->spare, -1);

    struct Case {
        const char* name;
        bool compiled;
        int id;
    };
    Code_Function_SetScriptLookup([](const char* n) { return std::strcmp(n, "draw") == 0 ? 3 : -1; });
    Code_Function_SetExtensionLookup([](const char* n) { return std::strcmp(n, "ext_fn") == 0 ? 4 : -1; });
    // The script hook answers 3 for draw, so the id is the script base plus 3 and not builtin
    // index 0. The name script_execute is builtin entry 1 in a compiled game but gets a reserved
    // id otherwise.
    const Case cases[] = {{"draw", true, FUNCTION_ID_SCRIPT_BASE + 3},
                          {"ext_fn", true, FUNCTION_ID_EXTENSION_BASE + 4},
                          {"script_execute", true, 1},
                          {"script_execute", false, FUNCTION_ID_SCRIPT_EXECUTE}};
    for (const Case& c : cases) {
        Code_Function_SetCompiledGame(c.compiled);
        int id = -7;
        EXPECT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(id, c.id) << c.name << (c.compiled ? " compiled" : " bytecode");
    }
}

TEST_F(FunctionRegistry, OverlongNamesAreCutToTheNameField) {
    std::string longName(80, 'x');
    Code_Function_Register(longName.c_str(), B1, 0);
    EXPECT_EQ(std::strlen(Code_Function_Entry(0)->name), 63u);
}

namespace {
// This and BuiltinVarName are inverses over x = 0 and y = 1. Misses give -1 here and null there.
int FindBuiltinVar(const char* n) { return std::strcmp(n, "x") == 0 ? 0 : std::strcmp(n, "y") == 0 ? 1 : -1; }
const char* BuiltinVarName(int i) { return i == 0 ? "x" : i == 1 ? "y" : nullptr; }

// TearDown clears ObjectRuntimeEnabled because one test leaves it on.
struct VariableRegistry : ::testing::Test {
    void SetUp() override {
        Code_Variable_Reset();
        Code_Variable_SetBuiltinLookup(FindBuiltinVar, BuiltinVarName);
    }
    void TearDown() override {
        Code_Variable_Reset();
        Code_Variable_SetBuiltinLookup(nullptr, nullptr);
        ObjectRuntimeEnabled = false;
    }
};
} // namespace

TEST_F(VariableRegistry, RegistersByScopeAndFindsByName) {
    Code_Variable_Init(0, 4, 0);
    // A user variable's id is 100000 plus its slot. The table starts with no globals, so taking
    // slot 5 grows it to 6 and leaves slots 0 to 4 without names.
    EXPECT_EQ(Code_Variable_Register("score", VARIABLE_SCOPE_GLOBAL, 5), 100005);
    EXPECT_EQ(Code_Variable_GlobalCount(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Code_Variable_GlobalName(i), nullptr);
    EXPECT_EQ(Code_Variable_Register("hp", VARIABLE_SCOPE_INSTANCE, 2), 100002);
    EXPECT_EQ(Code_Variable_Register("arguments", VARIABLE_SCOPE_INSTANCE, VARIABLE_SLOT_ARGUMENTS), 10100000);
    EXPECT_STREQ(Code_Variable_InstanceName(2), "hp");

    struct Case {
        const char* name;
        int any;    // scope -6
        int byKind; // kind 3
    };
    const Case cases[] = {{"score", 100005, 100005}, {"hp", 100002, 100002}, {"x", 0, 0}, {"nothing", -1, -1}};
    for (const Case& c : cases) {
        // With this scope Register only looks up: an unknown name gives -1 and is not added.
        // Builtins keep ids below 100000, so x gives 0.
        EXPECT_EQ(Code_Variable_Register(c.name, VARIABLE_SCOPE_ANY, -6), c.any) << c.name;
        EXPECT_EQ(Code_Variable_FindByKind(c.name, 3), c.byKind) << c.name;
    }
    EXPECT_EQ(Code_Variable_FindByKind("score", 1), -1) << "a global is not found as an instance variable";

    int first = Code_Variable_FindOrAddName("tmp");
    EXPECT_EQ(Code_Variable_FindOrAddName("tmp"), first);
    // The flat list is separate: score, hp and arguments were registered by scope and are not
    // counted in it.
    EXPECT_EQ(Code_Variable_FlatCount(), 1);
    EXPECT_EQ(Code_Variable_Find("y"), 1) << "builtin variables keep their index";
}

TEST_F(VariableRegistry, NamesByScopeAndSlot) {
    Code_Variable_Init(2, 2, 0);
    Code_Variable_Register("g0", VARIABLE_SCOPE_GLOBAL, 0);
    Code_Variable_Register("i1", VARIABLE_SCOPE_INSTANCE, 1);
    Code_Variable_Register("arguments", VARIABLE_SCOPE_INSTANCE, VARIABLE_SLOT_ARGUMENTS);
    struct Case {
        int scope, id;
        const char* name;
    };
    // Slot 1 of the globals exists but has no name, 99999 lies just below the first user id, and
    // -3 is a scope without names here; all three give the placeholder. Member scope reads the
    // instance names.
    const Case cases[] = {{VARIABLE_SCOPE_GLOBAL, 100000, "g0"},
                          {VARIABLE_SCOPE_GLOBAL, 100001, "<unknown variable>"},
                          {VARIABLE_SCOPE_INSTANCE, 100001, "i1"},
                          {VARIABLE_SCOPE_INSTANCE, 100000 + VARIABLE_SLOT_ARGUMENTS, "arguments"},
                          {VARIABLE_SCOPE_MEMBER, 100001, "i1"},
                          {VARIABLE_SCOPE_INSTANCE, 99999, "<unknown variable>"},
                          {-3, 100000, "<unknown variable>"}};
    for (const Case& c : cases) EXPECT_STREQ(Code_Variable_GetNameInScope("s", c.scope, c.id), c.name) << c.scope << " " << c.id;
    // Id 1 is below 100000, so it names builtin y and not instance slot 1, which holds i1.
    EXPECT_STREQ(Code_Variable_GetName("s", VARIABLE_SCOPE_INSTANCE, 1), "y");

    // Bytecode older than the scoped format names user variables by the flat list.
    Code_Variable_SetScopedFormat(false);
    Code_Variable_FindOrAddName("flat0");
    // The same scope and id gave g0 above; with the scoped format off, the flat list answers
    // instead.
    EXPECT_STREQ(Code_Variable_GetNameInScope("s", VARIABLE_SCOPE_GLOBAL, 100000), "flat0");
    Code_Variable_SetScopedFormat(true);
}

TEST_F(VariableRegistry, GlobalObjectSlotsFollowTheObjectRuntimeFlag) {
    Code_Variable_Init(4, 4, 0);
    Code_Variable_Register("g", VARIABLE_SCOPE_GLOBAL, 3);
    // The same name sits in global slot 3 and instance slot 1, so the slot returned shows which
    // table was searched.
    Code_Variable_Register("g", VARIABLE_SCOPE_INSTANCE, 1);
    QNObjectBase* saved = g_pGlobalObject;
    // Only the address serves as the global object. These bytes hold no real object, so nothing
    // may be called through the pointer.
    alignas(16) static char stand_in[16];
    g_pGlobalObject = reinterpret_cast<QNObjectBase*>(stand_in);
    ObjectRuntimeEnabled = false;
    EXPECT_EQ(Code_Variable_FindSlot(g_pGlobalObject, "g"), 3);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_pGlobalObject, "fresh"), 4) << "appended to the global names";
    ObjectRuntimeEnabled = true;
    // With the object runtime on, the global object's names come from the instance table, so g
    // moves from slot 3 to slot 1.
    EXPECT_EQ(Code_Variable_FindSlot(g_pGlobalObject, "g"), 1);
    EXPECT_EQ(Code_Variable_FindSlot(nullptr, "missing"), -1);
    int slot = Code_Variable_FindOrAddSlot(nullptr, "member");
    EXPECT_EQ(slot, 4) << "appended to the instance names";
    EXPECT_EQ(Code_Variable_FindInstanceSlot("member"), slot);
    // The checks above are EXPECTs, which carry on after a failure, so the real pointer is put
    // back in any case.
    g_pGlobalObject = saved;
}

TEST_F(VariableRegistry, LocalTablesAreReadWithTheirBoundsChecked) {
    // A tiny file: the table at 16, texts at 48.
    uint8_t file[96] = {};
    // Writes one 32-bit word at a byte offset, in the machine's own byte order.
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(file + at, &v, 4); };
    std::strcpy(reinterpret_cast<char*>(file) + 48, "kxl_a");
    std::strcpy(reinterpret_cast<char*>(file) + 56, "loc0");
    std::strcpy(reinterpret_cast<char*>(file) + 64, "loc1");
    put(16, 1);  // one script
    put(20, 2);  // two locals
    put(24, 48); // its name
    // Each local takes eight bytes, its index and then the offset of its name. Two of them after
    // the 12 bytes of counts and script name end the table at 16 + 12 + 16 = 44.
    put(28, 0);
    put(32, 56);
    put(36, 1);
    put(40, 64);
    ASSERT_TRUE(Code_Variable_LoadLocals(file, sizeof file, 16, 44));
    int n = 0;
    const char* const* names = Code_Variable_Locals("kxl_a", &n);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(names[1], "loc1");
    EXPECT_STREQ(Code_Variable_GetNameInScope("kxl_a", VARIABLE_SCOPE_LOCAL, 100001), "loc1");

    struct Bad {
        uint32_t at, value, end;
    };
    // In turn: three locals would need bytes up to 52, past the end at 44; a name offset of 200
    // lies outside the 96-byte file; the script count is far too large; and an end of 40 cuts off
    // the last name offset.
    const Bad bad[] = {{20, 3, 44}, {40, 200, 44}, {16, 0x7FFFFFFF, 44}, {20, 2, 40}};
    for (const Bad& b : bad) {
        uint8_t copy[96];
        std::memcpy(copy, file, sizeof file);
        std::memcpy(copy + b.at, &b.value, 4);
        EXPECT_FALSE(Code_Variable_LoadLocals(copy, sizeof copy, 16, b.end)) << b.at << "=" << b.value;
        // Loading must therefore check the whole table before it replaces what is already held.
        EXPECT_NE(Code_Variable_Locals("kxl_a", &n), nullptr) << "a refused table leaves the old ones";
    }
}

namespace {
// Only the sprite lookup and the message hook are set by these tests, so only those two are
// cleared.
struct Constants : ::testing::Test {
    void SetUp() override { Code_Constant_Free(); }
    void TearDown() override {
        Code_Constant_Free();
        Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_SPRITE, nullptr);
        Code_Constant_SetMessageHook(nullptr);
    }
};
// The message hook is a lambda without captures, so it needs a variable at file scope to write to.
std::string g_message;
} // namespace

TEST_F(Constants, BuiltinTableHasEveryFamilyInOrder) {
    Code_Constant_Init();
    EXPECT_EQ(Code_Constant_Count(), 513);
    std::set<std::string> distinct;
    for (int i = 0; i < Code_Constant_Count(); ++i) distinct.insert(Code_Constant_Name(i));
    // 513 entries with 501 different names means that 12 entries repeat an earlier name.
    EXPECT_EQ(distinct.size(), 501u);
    EXPECT_STREQ(Code_Constant_Name(0), "self");
    EXPECT_STREQ(Code_Constant_Name(512), "buffer_seek_end");
    uint64_t bits;
    double pi = Code_Constant_Find("pi")->val;
    std::memcpy(&bits, &pi, 8);
    // The low 29 bits are zero: pi is held at single precision and widened, about 3.14159274 and
    // not 3.14159265. Comparing with a full double pi would fail.
    EXPECT_EQ(bits, 0x400921FB60000000ull);
    struct Case {
        const char* name;
        double value;
    };
    const Case cases[] = {{"c_orange", 4235519}, {"vk_f12", 123},          {"vk_numpad9", 105},
                          {"gp_axisrv", 32788},  {"ev_joystick2_button8", 43}, {"ev_user15", 25},
                          {"ev_global_gesture_rotate_end", 76}, {"cr_size_all", -22}, {"os_uwp", 18},
                          {"ugc_match_ControllerBindings", 11}, {"buffer_text", 13}, {"pt_shape_snow", 13}};
    for (const Case& c : cases) {
        const QNValue* v = Code_Constant_Find(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->val, c.value) << c.name;
    }
}

TEST_F(Constants, FindIgnoresCaseResolveDoesNotAndResourcesComeFirst) {
    Code_Constant_Init();
    ASSERT_NE(Code_Constant_Find("VK_ENTER"), nullptr);
    EXPECT_EQ(Code_Constant_Find("VK_ENTER")->val, 13);
    QNValue out;
    EXPECT_TRUE(Code_Constant_ResolveName("vk_enter", &out));
    EXPECT_EQ(out.val, 13);
    EXPECT_FALSE(Code_Constant_ResolveName("VK_ENTER", &out));
    // A failed resolve overwrites the 13 from the call before with -1.
    EXPECT_EQ(out.val, -1);
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_SPRITE,
                                    [](const char* n) { return std::strcmp(n, "c_red") == 0 ? 7 : -1; });
    EXPECT_TRUE(Code_Constant_ResolveName("c_red", &out));
    EXPECT_EQ(out.val, 7);
    // Here the newest definition wins, whereas in the function registry the first one does.
    Code_Constant_AddReal("c_blue", 5); // a later definition hides the builtin one
    EXPECT_EQ(Code_Constant_Find("C_BLUE")->val, 5);
}

TEST_F(Constants, DefinitionsAreTrimmedAndCheckedByName) {
    Code_Constant_SetMessageHook([](const char* text) { g_message = text; });
    struct Case {
        const char* name;
        bool ok;
        const char* stored;
    };
    const Case cases[] = {{"  good_one\t", true, "good_one"}, {"_x9", true, "_x9"}, {" 9lives", false, nullptr},
                          {"has space", false, nullptr},      {"", false, nullptr}};
    for (const Case& c : cases) {
        // Cleared for each case so that a message from an earlier refusal cannot satisfy the check
        // below.
        g_message.clear();
        EXPECT_EQ(Code_Constant_Define(c.name, "12"), c.ok) << c.name;
        if (c.ok) {
            ASSERT_NE(Code_Constant_Find(c.stored), nullptr);
            // The text given as the value is "12", yet the number stored is 0.
            EXPECT_EQ(Code_Constant_Find(c.stored)->val, 0.0) << "defined constants hold the number 0";
        } else {
            EXPECT_FALSE(g_message.empty());
        }
    }
    Code_Constant_Define(" 9lives", "");
    // The text is compared exactly, including the two spaces before "is".
    EXPECT_EQ(g_message, "Constant name 9lives  is not valid.");
}
