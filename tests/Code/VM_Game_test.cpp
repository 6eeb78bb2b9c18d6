// The bytecode test game end to end: packed by kxform from listing text, loaded by the runner as a bytecode game,
// run in a runner without a compiled game; its compiled twin logs the same lines. The listing of its code matches
// the listing text it was written in, and reads back through kxasm to the same bytes.
#include "VMTestSupport.h"
#include "../TestSupport/ScriptObjectRuntime.h"
#include "Javascript/Javascript_Builtins.h"
#include "Build.h"
#include "Code/Code_Variable.h"
#include "Kxasm.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "os/OS_System.h"
#include "os/OS_Window.h"
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string RunProgram(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
// The lines a game logged (between the last start-up line, the gamepads', and the memory report).
std::string Log(const std::string& output) {
    std::istringstream in(output);
    std::string line, log;
    bool on = false;
    while (std::getline(in, line)) {
        if (line.rfind("Total memory used", 0) == 0) break;
        if (on) log += line + "\n";
        if (line.find("Attempting to set gamepadcount") != std::string::npos) on = true;
    }
    return log;
}
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// A listing line without its address column.
std::string WithoutAddress(const std::string& line) { return line.substr(line.find(']') + 2); }
} // namespace

TEST(VMGame, TheBytecodeGameAndItsCompiledTwinLogTheSameLines) {
    int status = -1;
    std::string bytecode = RunProgram(std::string(VM_BYTECODE_RUNNER) + " -noaudio -game " + VM_GAME_FILE, &status);
    EXPECT_EQ(status, 0) << bytecode;
    const char* expected = "55\nababababab\n3\nhello vm\n5050\n3\n8\n";
    EXPECT_EQ(Log(bytecode), expected) << bytecode;
    std::string compiled = RunProgram(std::string(VM_COMPILED_RUNNER) + " -noaudio", &status);
    EXPECT_EQ(status, 0) << compiled;
    EXPECT_EQ(Log(compiled), Log(bytecode));
}

TEST(VMGame, ScriptObjectsInABytecodeGame) {
    // A member written and read, a script function padded to its length, a method with its object as self, an
    // object made by a script function as its constructor, a throw in a called script taken by the caller's
    // try statement, and a script function that reads the local of the event that made it, called as a value
    // and through Function.prototype.call, and one that reads the length of its arguments object; then
    // script_execute given script functions in place of script indices: the one reading the event's local, and
    // the throwing one inside a try statement.
    int status = -1;
    std::string out =
        RunProgram(std::string(VM_BYTECODE_RUNNER) + " -noaudio -game " + VM_OBJECTS_GAME_FILE, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("5\n2\n5\n9\nboom\n7\n7\n2\n7\nboom\n"), std::string::npos) << out;
}

TEST(VMGame, ADamagedBytecodeGameIsRefusedAtLoad) {
    std::string game = Slurp(VM_GAME_FILE);
    // The first instruction of the first code (fib's push.v) becomes a string pop of a number.
    size_t at = game.find(std::string("\xff\xff\x05\xc0", 4));
    ASSERT_NE(at, std::string::npos);
    game[at + 2] = 0x06; // push.s with the variable reference as its string index
    const std::string path = ::testing::TempDir() + "vm_damaged_" + std::to_string(getpid()) + ".win";
    std::ofstream(path, std::ios::binary) << game;
    int status = -1;
    std::string out = RunProgram(std::string(VM_BYTECODE_RUNNER) + " -game " + path, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("The game file is damaged: CODE: the bytecode of kxl_Script_scr_fib is malformed at 0"),
              std::string::npos) << out;
    std::remove(path.c_str());
}

TEST(VMGame, AMissingGameFileIsAnErrorConsoleLine) {
    const std::string dir = ::testing::TempDir() + "vm_missing_" + std::to_string(getpid());
    const std::string log = dir + "/out.log";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    int status = -1;
    std::string out = RunProgram("cd " + dir + " && " + VM_BYTECODE_RUNNER + " -noaudio -game absent.win -output " + log,
                                 &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("FAILED to load File "), std::string::npos) << out;
    EXPECT_NE(Slurp(log).find("FAILED to load File "), std::string::npos) << Slurp(log);
    std::system(("rm -rf " + dir).c_str());
}

class VMLoadedGame : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        std::string data = Slurp(VM_GAME_FILE);
        m_data.assign(data.begin(), data.end());
        InitBuiltinVariables();
        Script_SetCompiledGame(false);
        Code_Function_Register("show_debug_message", [](QNValue&, CInstance*, CInstance*, int, QNValue*) {}, 1);
        Code_Function_Register("game_end", [](QNValue&, CInstance*, CInstance*, int, QNValue*) {}, 0);
        ASSERT_TRUE(Runner_LoadFromMemory(m_data.data(), (uint32_t)m_data.size())) << Runner_LoadError();
        ASSERT_TRUE(Script_Prepare());
    }
    void TearDown() override {
        FreeLoadedGame();
        Room_FreeAll();
        Object_FreeAll();
        Script_ClearForLoad();
        Code_Function_Free();
        Code_Variable_Reset();
        VMTest::TearDown();
    }
    CCode* CodeOf(const char* script) { return Script_Get(Script_Find(script))->GetCode(); }
    std::vector<uint8_t> m_data;
};

// The object test game loaded with the runtime on: its script functions called as the runtime calls them.
class VMLoadedObjectsGame : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        std::string data = Slurp(VM_OBJECTS_GAME_FILE);
        m_data.assign(data.begin(), data.end());
        InitBuiltinVariables();
        Script_SetCompiledGame(false);
        Code_Function_Register("show_debug_message", [](QNValue&, CInstance*, CInstance*, int, QNValue*) {}, 1);
        Code_Function_Register("game_end", [](QNValue&, CInstance*, CInstance*, int, QNValue*) {}, 0);
        JS_RegisterBuiltins();
        ASSERT_TRUE(Runner_LoadFromMemory(m_data.data(), (uint32_t)m_data.size())) << Runner_LoadError();
        ASSERT_TRUE(Script_Prepare());
        ScriptObjectRuntime_Start();
        VMLimits l = VM_CurrentLimits();
        l.objectRuntime = true;
        VM_SetLimits(l);
    }
    void TearDown() override {
        ScriptObjectRuntime_Reset();
        FreeLoadedGame();
        Room_FreeAll();
        Object_FreeAll();
        Script_ClearForLoad();
        Code_Function_Free();
        Code_Variable_Reset();
        VMTest::TearDown();
    }
    CScriptRef* Function(const char* script) {
        CScriptRef* f = JS_MakeScriptFunction(Script_Find(script));
        EXPECT_NE(f, nullptr) << script;
        return f;
    }
    std::vector<uint8_t> m_data;
};

// A script function called with fewer arguments than its length gets the rest as undefined, before its arguments
// object is made; new gives the object it made whatever the function returns.
TEST_F(VMLoadedObjectsGame, CallsArePaddedToTheLengthAndNewGivesTheNewObject) {
    CScriptRef* args = Function("scr_args"); // returns arguments.length
    QNValue three = QNValue_MakeReal(3);
    args->AddValue("length", &three, 0);
    QNObjectBase* self = JS_NewPlainObject();
    GCContextStack_Push(self);
    QNValue one = QNValue_MakeReal(7), out = QNValue_MakeUndefined();
    EXPECT_EQ(JS_CallFunction(self, &out, args, 1, &one), 0);
    EXPECT_EQ(ValueToReal(&out), 3) << "the arguments object counts the padding";
    QNValue_Free(&out);

    // scr_getx returns this.val, which the new object inherits from the prototype: an object of its own.
    CScriptRef* getx = Function("scr_getx");
    QNObjectBase* proto = JS_NewPlainObject();
    QNObjectBase* returned = JS_NewPlainObject();
    proto->AddObject("val", returned, 7);
    *getx->GetSlot(0) = JS_ObjectValue(proto, 6);
    QNValue fv = JS_ObjectValue(getx), made = QNValue_MakeUndefined();
    JS_New(made, nullptr, nullptr, 1, &fv);
    ASSERT_EQ(JS_Kind(made), (uint32_t)VALUE_OBJECT);
    EXPECT_NE(made.obj, returned);
    EXPECT_EQ(made.obj->prototype, proto);
    QNValue_Free(&made);
    GCContextStack_Pop();
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(VMLoadedGame, ListingsMatchTheirExamplesByteForByte) {
    CCode* code = CodeOf("scr_listing");
    VMExec(code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0); // makes and checks its buffer
    ASSERT_NE(code->m_pVM, nullptr);
    std::string listing = VM_DisassembleBuffer(code->m_pName, code->m_pVM);
    std::istringstream in(listing);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(WithoutAddress(l));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "00000000 : 000005c0a08601a0         push.v    $val$");
    EXPECT_EQ(lines[7], "00000020 : feff7fb6                 b         0x00000018");
    // Every code of the game lists as the text it was written in, up to the operands the loader linked.
    for (const char* script : {"scr_fib", "scr_greet", "scr_listing"}) {
        CCode* c = CodeOf(script);
        VMExec(c, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
        std::string text = VM_DisassembleBuffer(c->m_pName, c->m_pVM);
        AsmProgram back;
        std::string error;
        ASSERT_TRUE(Kxasm_Assemble(text, script, &back, &error)) << error;
        EXPECT_EQ(back.bytes, std::vector<uint8_t>(c->m_pBytecode, c->m_pBytecode + c->m_BytecodeLength)) << script;
    }
}

TEST_F(VMLoadedGame, ScriptsCallScriptsAndScriptExecute) {
    QNValue result = QNValue_MakeUndefined();
    QNValue arg = QNValue_MakeReal(15);
    VMExec(CodeOf("scr_fib"), nullptr, nullptr, &result, nullptr, 1, &arg, 0);
    EXPECT_EQ(result.val, 610.0);
    QNValue holder[1] = {QNValue_MakeReal(7)};
    EXPECT_TRUE(Script_Perform(Script_Find("scr_fib"), nullptr, nullptr, 1, &result, holder));
    EXPECT_EQ(result.val, 13.0) << "Script_Perform hands its arguments to the bytecode";
    EXPECT_EQ(holder[0].kind, VALUE_UNDEFINED);
    QNValue_Free(&result);
}

TEST_F(VMLoadedGame, EndlessRecursionEndsInARuntimeError) {
    g_VMErrorsSuppressed = false;
    QNValue result = QNValue_MakeUndefined();
    VMExec(CodeOf("scr_forever"), nullptr, nullptr, &result, nullptr, 0, nullptr, 0);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors()[0], "Stack overflow detected - kxl_Script_scr_forever");
    QNValue_Free(&result);
}

// With a display the overflow is shown in a box naming the code (the stand-in box writes what it shows), and the
// program ends with code 1.
TEST_F(VMLoadedGame, EndlessRecursionWithADisplayEndsInItsBox) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_VMErrorsSuppressed = false;
    auto run = [&] {
        Platform_System::SetHeadless(false);
        pwin::SetMessageBoxHook([](const char* title, const char* text, const std::vector<std::string>&, int) {
            std::fprintf(stderr, "box [%s] [%s]\n", title, text);
            return 0;
        });
        QNValue result = QNValue_MakeUndefined();
        VMExec(CodeOf("scr_forever"), nullptr, nullptr, &result, nullptr, 0, nullptr, 0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "box \\[Stack overflow\\.\\.\\.\\] \\[kxl_Script_scr_forever\\]");
}
