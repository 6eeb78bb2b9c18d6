// The object-runtime test game (game/): loaded with the runtime switched on, its scripts run end to end.
#include "Code/VM_Call.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Javascript/Javascript_Builtins.h"
#include "Function/Function_Resources.h"
#include "Object/Object_Main.h"
#include "Run/Run_Loop.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Class.h"
#include "../TestSupport/CompiledGame.h"
#include "Object/Object_GC.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Loads a compiled game from memory with the object runtime on and checks what its scripts do when
// they run in the game's first room. Each test starts from a fresh load: the fixture registers the
// builtins, fills the link data, loads and prepares the game and starts the room, and afterwards
// releases all of it. A test usually runs one script by name and then compares two shared lists,
// the traced lines and the reported errors, so both must be empty when a script starts. Other
// tests query the runtime's objects directly, without a script.
CompiledGameLink* JavascriptGame_FillLink(CompiledGameLink* link);

namespace {
// A reference to the shared trace list, not a copy, so clearing it here clears what the next
// script's output is compared with.
std::vector<std::string>& g_lines = TracedLines();
std::vector<std::string> g_errors;

class JavascriptGame : public ::testing::Test {
protected:
    // A failed ASSERT here returns at once and the test body is skipped, but TearDown still runs.
    // The previous reporter is therefore saved before the first assertion.
    void SetUp() override {
        g_lines.clear();
        g_errors.clear();
        // The lambda captures nothing, so it converts to a plain function pointer; that is why
        // g_errors lives at namespace scope and not in the fixture.
        m_prev = VM_SetErrorReporter([](const char* t) { g_errors.push_back(t); });
        Code_Function_Register("trace", TraceBuiltin, -1);
        InitFunctions_Resources(); // script_execute among them; the release of each test empties the registry
        JS_RegisterBuiltins();
        InitBuiltinVariables();
        // Zeroed first, so that a field the fill function does not set is null or 0 and not left
        // over from the stack or heap.
        std::memset(&m_link, 0, sizeof m_link);
        JavascriptGame_FillLink(&m_link);
        Runner_UseLink(&m_link);
        ASSERT_TRUE(Runner_LoadFromMemory(m_link.data, m_link.dataSize)) << Runner_LoadError();
        // SetUp never sets this flag itself and TearDown clears it, so a true value here comes
        // from this load and not from an earlier test.
        ASSERT_TRUE(ObjectRuntimeEnabled);
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
        ObjectLists_Build();
        Run_RoomChangeRequest = -1;
        Run_StartRoom(0, true);
        ASSERT_NE(Run_CurrentRoom, nullptr);
    }
    // Undoes SetUp's global state. The error reporter goes back last, so errors raised during the
    // release still land in g_errors.
    void TearDown() override {
        CompiledGame_Release();
        GR_Shader_FreeAll(); // the shader and the sound of the game, which a program frees at its shut-down
        Sound_FreeAll();
        VM_FreeAllObjects();
        ScriptObjectPool_FreeAll();
        ObjectRuntimeEnabled = false;
        JS_ResetRuntime();
        VM_SetErrorReporter(m_prev);
    }
    // The first active instance of the room, used as both self and other for scripts. The room
    // must be running and hold at least one instance for the tests that read its fields.
    CInstance* Holder() { return Run_CurrentRoom->activeList.head; }
    // Calls the script with no arguments and frees its result, so a test sees only the script's
    // side effects.
    void Run(const char* script) {
        QNValue result = QNValue_MakeUndefined();
        // C++ has no empty arrays, so one null entry stands for the argument list; the count of 0
        // is what says there are none.
        QNValue* none[1] = {nullptr};
        VM_CallScript(Holder(), Holder(), &result, 0, Script_Find(script), none);
        QNValue_Free(&result);
    }
    CompiledGameLink m_link;
    TVMErrorReporter m_prev = nullptr;
};
} // namespace

TEST_F(JavascriptGame, ObjectsMethodsAndIteration) {
    Run("js_objects");
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "point 17 2 17",
                           "types object function undefined",
                           "key x",
                           "key y",
                           "key move",
                           "after delete undefined",
                           "list 10 b 1",
                       }));
    // The streamed text is evaluated only when the expectation fails, so g_errors[0] is not read
    // from an empty list.
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

TEST_F(JavascriptGame, ConstructorsAndInstanceOf) {
    Run("js_constructor");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"constructed 3 4 1 0 0"}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(JavascriptGame, ExceptionsUnwindThroughNestedCallsToCatchAndFinally) {
    Run("js_exceptions");
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "thrower starts",
                           "middle finally",
                           "caught TypeError Trying to construct something which isn't an object",
                           "caught value 42",
                           "finally after catch",
                           "after rethrow",
                       }));
    // The exceptions that were caught report nothing. The single error belongs to the one thrown
    // again with no handler left, and the script still goes on to trace "after rethrow".
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Unable to find a handler for exception again\nNO CALLSTACK\n");
    // No handler may stay registered and no unwinding may stay in progress, or the next script
    // would start in the middle of an exception.
    EXPECT_EQ(JS_HandlerList, nullptr);
    EXPECT_FALSE(JS_Unwinding);
}

TEST_F(JavascriptGame, ScriptExecuteCallsAFunctionOfTheRuntimeOrAScriptByIndex) {
    Run("js_execute");
    // Two arguments each: the function's sum and the script's.
    EXPECT_EQ(g_lines, (std::vector<std::string>{"execute 205 209"}));
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

TEST_F(JavascriptGame, UnhandledExceptionIsTheGamesRuntimeError) {
    Run("js_unhandled");
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Unable to find a handler for exception lost\nNO CALLSTACK\n");
    // The error is reported without ending the script: the line traced after the throw still
    // appears.
    EXPECT_EQ(g_lines, (std::vector<std::string>{"after unhandled"}));
}

TEST_F(JavascriptGame, CollectorReclaimsCyclesAndCallsDispose) {
    Run("js_cycle");
    GC_Collect();
    std::vector<std::string> disposed = g_lines;
    // Sorted because the test does not depend on which object of the cycle is disposed of first.
    std::sort(disposed.begin(), disposed.end());
    EXPECT_EQ(disposed, (std::vector<std::string>{"disposed a", "disposed b"}));
    // The object held by a global survives this pass and the next.
    g_lines.clear();
    GC_Collect();
    // An empty list also shows that the two objects already disposed of are not disposed of a
    // second time.
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(JavascriptGame, InstanceBuiltinVariablesAreAccessorProperties) {
    Run("js_instance");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"instance 116 32 116"}));
    // Reads the native field, which proves that the script's assignment reached the instance and
    // did not just create a script member of the same name.
    EXPECT_EQ(Holder()->x, 116);
}

TEST_F(JavascriptGame, ResourceObjectNamesTheGamesResources) {
    QNValue r;
    JS_Object_GetOwnProperty(g_pGlobalObject, &r, "resource");
    ASSERT_TRUE(JS_IsObject(r));
    // Exact equality: enumerable is the only attribute set.
    EXPECT_EQ(r.flags, (uint32_t)PROPERTY_ENUMERABLE);
    QNValue v;
    JS_Object_GetOwnProperty(r.obj, &v, "obj_holder");
    EXPECT_EQ(v.val, 0);
    JS_Object_GetOwnProperty(r.obj, &v, "js_cycle");
    EXPECT_EQ(v.val, Script_Find("js_cycle"));
    JS_Object_GetOwnProperty(r.obj, &v, "rm_js");
    EXPECT_EQ(v.val, 0);
    EXPECT_EQ(v.flags, (uint32_t)PROPERTY_ENUMERABLE);
    // Sounds, paths, timelines and shaders too (each the first of its kind).
    for (const char* name : {"snd_js", "pth_js", "tl_js", "sh_js"}) {
        // Reset for each name, since the 0 found for the previous one would otherwise satisfy the
        // checks below if a lookup wrote nothing.
        v = QNValue_MakeUndefined();
        JS_Object_GetOwnProperty(r.obj, &v, name);
        EXPECT_EQ(JS_Kind(v), (uint32_t)VALUE_REAL) << name;
        EXPECT_EQ(v.val, 0) << name;
    }
}

// A name that two kinds of resource share keeps the index of the kind that comes later: scripts after sprites.
TEST_F(JavascriptGame, AResourceNameTwoKindsShareNamesTheLaterKind) {
    const int script = Script_Find("js_cycle");
    const int sprite = Sprite_Add(new CSprite(), "js_cycle");
    const int alone = Sprite_Add(new CSprite(), "spr_alone");
    // With equal indices the last check could not tell which of the two kinds had won.
    ASSERT_NE(sprite, script);
    // Built again because the two sprites were added after the game was loaded; finding
    // "spr_alone" below confirms that the new object is the one being read.
    JS_CreateResourceObject();
    QNValue r, v;
    JS_Object_GetOwnProperty(g_pGlobalObject, &r, "resource");
    ASSERT_TRUE(JS_IsObject(r));
    JS_Object_GetOwnProperty(r.obj, &v, "spr_alone");
    EXPECT_EQ(v.val, alone);
    JS_Object_GetOwnProperty(r.obj, &v, "js_cycle");
    EXPECT_EQ(v.val, script);
    Sprite_Delete(alone);
    Sprite_Delete(sprite);
}

// A script function's text names its script.
TEST_F(JavascriptGame, AScriptFunctionsTextNamesItsScript) {
    CScriptRef* f = JS_MakeScriptFunction(Script_Find("point_move"));
    ASSERT_NE(f, nullptr);
    QNValue method = QNValue_MakeUnset(), text = QNValue_MakeUndefined();
    JS_Object_GetProperty(f, &method, "toString");
    ASSERT_TRUE(JS_IsCallable(method));
    // The function is also the self of the call. The push must be matched by the pop after it.
    GCContextStack_Push(f);
    EXPECT_EQ(JS_CallFunction(f, &text, method.obj, 0, nullptr), 0);
    GCContextStack_Pop();
    ASSERT_EQ(JS_Kind(text), (uint32_t)VALUE_STRING);
    EXPECT_STREQ(QNValue_GetCString(&text), "function point_move() {}");
    QNValue_Free(&text);
}

TEST_F(JavascriptGame, StandardObjectsFromCompiledCode) {
    Run("js_library");
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "text W 4 12 HELLO, WORLD",
                           "replace Hell[,] W[r]ld Hell, WRld",
                           "match o,|or",
                           "number 3.14 ff",
                           "json 2 { \"a\": [ 1.0, 2.0 ], \"b\": \"x\" }",
                           "caught SyntaxError JSON.parse - unexpected non-whitespace character at pos 4 of input",
                           "date 2000-02-29T00:00:00.000Z",
                       }));
    // The SyntaxError is caught inside the script, so it leaves a traced line but no reported
    // error.
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}
