// The extension test game (game/): its EXTN chunk read and prepared, every call shape made from compiled code,
// "-ext", the initialisation and finalisation passes of game start and end, the ignored package, and damaged
// chunks refused.
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_Main.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "Shapes.h"
#include "Variable/Variable_BuiltIn.h"
#include "Runner/Runner_Main.h"
#include "../TestSupport/CompiledGame.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Loads a compiled test game into the runner, runs its scripts and extension functions, and
// compares the lines they trace and the texts they return with what Shapes.h predicts. SetUp
// registers the builtins, hands over the link, loads the data and prepares it, in that order;
// TearDown undoes the load and clears the quit and room requests a test may have left. Two tests
// work on a copy of the game's data, using ExtnBody and word to find the bytes they change before
// loading it. The traced lines, the switches and the loaded game are global, so each test starts
// from a fresh load.
CompiledGameLink* ExtensionGame_FillLink(CompiledGameLink* link);

namespace {
// A reference, so clearing it empties the very list TracedLines() hands out.
std::vector<std::string>& g_lines = TracedLines();

class ExtensionGame : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        g_Switches.ext = false;
        g_Switches.noErrors = true;
        // "trace" is registered before the game is loaded; the test that loads a second time
        // repeats the same steps in the same order.
        Code_Function_Register("trace", TraceBuiltin, -1);
        InitBuiltinVariables();
        std::memset(&m_link, 0, sizeof m_link);
        ExtensionGame_FillLink(&m_link);
        Runner_UseLink(&m_link);
        ASSERT_TRUE(Runner_LoadFromMemory(m_link.data, m_link.dataSize)) << Runner_LoadError();
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
        ObjectLists_Build();
    }
    // The start, end and fatal error tests can leave a quit flag, a posted quit or a room request
    // behind; without these resets the next test would begin with them.
    void TearDown() override {
        g_Switches = RunnerSwitches();
        QuittingAfterFatal = false;
        Main_ClearPostedQuit();
        Run_RoomChangeRequest = -1;
        CompiledGame_Release();
        Extension_Free();
    }
    void RunScript(const char* name) {
        QNValue result = QNValue_MakeUndefined();
        // The result is dropped, since the scripts report through trace.
        VM_CallScript(nullptr, nullptr, &result, 0, Script_Find(name), nullptr);
        QNValue_Free(&result);
    }
    // Calls an extension function of the game by name with no arguments; its text (or number as text).
    std::string CallByName(const char* name) {
        QNValue result = QNValue_MakeUndefined();
        // Extension_FindFunctionId gives an id counted from the extension layer's own start, and
        // Extension_CallById takes it with the base added; Extension_Call, used further down,
        // takes the plain id.
        Extension_CallById(FUNCTION_ID_EXTENSION_BASE + Extension_FindFunctionId(name), 0, nullptr, &result);
        // The text is copied into a std::string before the value holding it is freed.
        std::string text = QNValue_GetCString(&result) ? QNValue_GetCString(&result) : std::to_string(result.val);
        QNValue_Free(&result);
        return text;
    }
    CompiledGameLink m_link;
};
} // namespace

// The script must trace the shapes in the order of AllShapes(). For "rs" the lines are "rs_r 201
// r<0.25>s<é1>", the result and then the library's record, and "rs_s r<0.25>s<é1>".
TEST_F(ExtensionGame, CompiledCodeCallsEveryShape) {
    RunScript("call_shapes");
    std::vector<std::string> expected;
    for (const Shape& s : AllShapes()) {
        if (s.result == 'r') expected.push_back(s.Name() + " " + std::to_string(RealResult(s)) + " " + Received(s));
        else expected.push_back(s.Name() + " " + Received(s));
    }
    // The line ends in a space because the null text joined to it reads as empty.
    expected.push_back("null text ");
    // 17 arguments and a text among 5 arguments cannot be defined, a symbol the library lacks neither: 0.
    expected.push_back("failed definitions 0 0 0");
    expected.push_back("wrong count 0");
    EXPECT_EQ(g_lines, expected);
}

TEST_F(ExtensionGame, ExtSwitchMakesEveryCallGiveZero) {
    g_Switches.ext = true;
    RunScript("call_shapes");
    // The three extra lines are the null text, the failed definitions and the wrong count.
    ASSERT_EQ(g_lines.size(), AllShapes().size() + 3);
    size_t k = 0;
    // A real shape traces two zeros, since the request for the record is an extension call as
    // well; a text shape traces one.
    for (const Shape& s : AllShapes()) EXPECT_EQ(g_lines[k++], s.Name() + (s.result == 'r' ? " 0 0" : " 0"));
}

TEST_F(ExtensionGame, InitialisationAtGameStartFinalisationAtGameEnd) {
    // Empties the library's log, so that what is read after the start was written by the start.
    CallByName("log_clear");
    Run_StartGame();
    EXPECT_EQ(CallByName("log_text"), "init;");
    ASSERT_NE(Run_CurrentRoom, nullptr) << "the start went on to the first room";
    // Lines traced during the start are dropped, leaving only those of the game's end.
    g_lines.clear();
    Run_EndGame();
    // ext_final is a script of the game and a function of the package: the script runs, not the function.
    EXPECT_EQ(g_lines, (std::vector<std::string>{"final script init;"}));
    // The log has gained nothing, which shows that the library's ext_final was not called.
    EXPECT_EQ(CallByName("log_text"), "init;");
    EXPECT_FALSE(QuittingAfterFatal);
}

TEST_F(ExtensionGame, AnInitialisationNameThatNamesNothingIsFatal) {
    // Changes the name in the loaded tables only; the next test loads the game anew.
    Extension_Package(0)->files[0]->initName.Set("missing_init");
    EXPECT_FALSE(Extension_RunInitFunctions());
    EXPECT_STREQ(Error_LastText(), "Could not locate initialization function missing_init");
    EXPECT_TRUE(QuittingAfterFatal);
    QuittingAfterFatal = false;
    Extension_Package(0)->files[0]->finalName.Set("");
    EXPECT_TRUE(Extension_RunFinalFunctions()) << "an empty name runs nothing";
}

TEST_F(ExtensionGame, TheIgnoredPackageAndIdsWithoutFunctions) {
    ASSERT_EQ(Extension_PackageCount(), 2);
    // The dropped package still counts and keeps its place, so its index answers null.
    EXPECT_EQ(Extension_Package(1), nullptr) << "the package named QuonGames is dropped";
    EXPECT_EQ(Extension_FindFunctionId("quon_hidden"), -1);
    EXPECT_GE(Extension_FindFunctionId("add_reals"), 1);
    QNValue result = QNValue_MakeUndefined();
    // 42 is a marker: a refused call returns false and must leave it alone, while a call that is
    // answered overwrites it with 0.
    QNValue_SetReal(&result, 42);
    EXPECT_FALSE(Extension_CallById(FUNCTION_ID_EXTENSION_BASE, 0, nullptr, &result)) << "no function has id 0";
    EXPECT_FALSE(Extension_Call(Extension_LargestId() + 1, 0, nullptr, &result));
    EXPECT_FALSE(Extension_Call(-1, 0, nullptr, &result));
    EXPECT_EQ(result.val, 42) << "the result is left as it was";
    // A function whose definition failed is still a function: its call gives 0.
    int tooMany = Extension_FindFunctionId("too_many");
    EXPECT_EQ(Extension_DllFunctionId(tooMany), -1);
    EXPECT_TRUE(Extension_Call(tooMany, 0, nullptr, &result));
    EXPECT_EQ(result.val, 0);
    // With no packages the tables keep one entry, and nothing answers.
    Extension_Free();
    // Preparing again after the release must succeed with nothing to prepare.
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_LargestId(), 0);
    EXPECT_FALSE(Extension_Call(0, 0, nullptr, &result));
}

namespace {
// Walks the chunks, each a 4-byte tag, a 4-byte length and a body, starting after the 8 bytes of
// the outer header. A chunk at 8 with length 20 is followed by one at 36. Returns where the body
// starts; 0 means not found, as no body can start there.
uint32_t ExtnBody(const std::vector<uint8_t>& data) {
    for (uint32_t pos = 8; pos + 8 <= data.size();) {
        uint32_t length;
        std::memcpy(&length, &data[pos + 4], 4);
        if (std::memcmp(&data[pos], "EXTN", 4) == 0) return pos + 8;
        pos += 8 + length;
    }
    return 0;
}
// Copies the bytes because the offset need not be aligned for a uint32_t; the caller keeps at + 4
// within the data.
uint32_t word(const std::vector<uint8_t>& d, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &d[at], 4);
    return v;
}
} // namespace

TEST_F(ExtensionGame, AZeroOffsetLeavesAnEmptySlotThatDefinesNothing) {
    std::vector<uint8_t> data(m_link.data, m_link.data + m_link.dataSize);
    uint32_t body = ExtnBody(data);
    ASSERT_NE(body, 0u);
    // The body holds a count and then package offsets, so body + 4 leads to the first package, and
    // the word 16 bytes into that to its first file.
    uint32_t file = word(data, word(data, body + 4) + 16);
    // log_clear is function 92 of the file (no compiled code names it).
    uint32_t slot = file + 20 + 4 * 92;
    // Follows the slot to the function and the function's first word to its name, so a changed
    // game fails here instead of having another entry cleared.
    ASSERT_STREQ(reinterpret_cast<const char*>(&data[word(data, word(data, slot))]), "log_clear");
    std::memset(&data[slot], 0, 4);
    // The game loaded by SetUp is released first, then the changed copy goes through the same
    // steps.
    CompiledGame_Release();
    Code_Function_Register("trace", TraceBuiltin, -1);
    InitBuiltinVariables();
    Runner_UseLink(&m_link);
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size())) << Runner_LoadError();
    ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
    EXPECT_EQ(Extension_FindFunctionId("log_clear"), -1);
    QNValue result = QNValue_MakeUndefined();
    EXPECT_FALSE(Extension_Call(0, 0, nullptr, &result)) << "the empty slot takes no id";
    EXPECT_GE(Extension_DllFunctionId(Extension_FindFunctionId("log_text")), 0) << "the other functions are defined";
}

TEST_F(ExtensionGame, DamagedChunksAreRefused) {
    std::vector<uint8_t> data(m_link.data, m_link.data + m_link.dataSize);
    uint32_t body = ExtnBody(data);
    ASSERT_NE(body, 0u);
    uint32_t package = word(data, body + 4);
    uint32_t file = word(data, package + 16);
    uint32_t function = word(data, file + 20);
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    // Each row breaks one count, offset or id. A package count of 0x40000000 times 4 bytes an
    // entry is 2^32, which wraps to 0 in 32 bits, so a size check must not multiply that way; a
    // package offset 2 bytes before the end leaves no room for even one word.
    const Case cases[] = {
        {"package count", body, 0x40000000},
        {"package offset", body + 4, (uint32_t)data.size() - 2},
        {"file count", package + 12, 0x7FFFFFFF},
        {"package text", package, (uint32_t)data.size() + 10},
        {"function offset", file + 20, 0xFFFFFFF0},
        {"function id", function + 4, 0xFFFFFFFF},
        {"argument count", function + 20, 0x10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, so that only one field is damaged at a time.
        std::vector<uint8_t> bad = data;
        std::memcpy(&bad[c.at], &c.value, 4);
        EXPECT_FALSE(Runner_LoadFromMemory(bad.data(), (uint32_t)bad.size()));
        EXPECT_NE(Runner_LoadError().find("EXTN"), std::string::npos) << Runner_LoadError();
    }
}
