// Library functions defined and called through the DLL layer with the test extension library built beside this
// test: every call shape, the definition limits, calls that make no call, "-ext", releasing and the callbacks.
#include "Code/Code_Main.h"
#include "Extension/Extension_Main.h"
#include "Support/Support_Async.h"
#include "Support/LoadSave.h"
#include "Run/Run_Loop.h"
#include "Runner/Runner_Load.h"
#include "Shapes.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Library.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Defines functions of a small library through DLL_Define, calls them by id through DLL_Call, and
// compares the answers with what the library says it received. The fixture defines last_call
// before each test, and Last() asks it for the library's record, so a test can check the arguments
// even when the result is only a number. Define and Call turn letters and cells into the arrays
// the layer takes. The tests share process-wide state: the "-ext" switch, the game folder and the
// table of defined functions, whose size is therefore compared before and after and not with a
// fixed number.
const char* const kLibrary = "ShapesTest.dll";

// Owns one value: v is made undefined before any constructor body runs, copies go through
// QNValue_Copy, and the destructor frees. The declared copy constructor rules out an implicit
// move, so a growing vector of cells makes copies and frees the old ones.
struct Cell {
    QNValue v = QNValue_MakeUndefined();
    Cell() = default;
    explicit Cell(double d) { QNValue_SetReal(&v, d); }
    explicit Cell(const char* t) { QNValue_MakeString(&v, t); }
    Cell(const Cell& o) { QNValue_Copy(&v, &o.v); }
    ~Cell() { QNValue_Free(&v); }
    // A value without a text also reads as "", so tests that must tell an empty string from the
    // real 0 check the kind as well.
    std::string Text() const { return QNValue_GetCString(&v) ? QNValue_GetCString(&v) : ""; }
};

// Turns letters into kinds, 1 for 's' and 0 for the rest: "rs" becomes {0, 1}. The full letter
// count is passed on even above 16, so that the layer's own limit is what refuses 17, while the
// loop stops at the end of the array.
int Define(const std::string& symbol, const std::string& letters, bool textResult, const char* path = kLibrary) {
    int kinds[16] = {};
    for (size_t k = 0; k < letters.size() && k < 16; ++k) kinds[k] = letters[k] == 's';
    return DLL_Define(path, symbol.c_str(), 0, (int)letters.size(), kinds, textResult);
}

Cell Call(int id, std::vector<Cell> args) {
    std::vector<QNValue> cells;
    // These are plain copies of the values; args still owns them and frees them when the call is
    // over, so cells must not free anything.
    for (Cell& c : args) cells.push_back(c.v);
    Cell result;
    DLL_Call(id, (int)cells.size(), cells.data(), &result.v);
    return result;
}

// Builds the arguments Received() expects: "rs" gives the real 0.25 and the text "é1", the digit
// being the argument's position.
std::vector<Cell> ArgumentsOf(const Shape& s) {
    std::vector<Cell> args;
    for (size_t k = 0; k < s.letters.size(); ++k)
        args.push_back(s.letters[k] == 'r' ? Cell(k + 0.25) : Cell(ArgumentText(k).c_str()));
    return args;
}

class DllCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The switch has to be off, or last_call would be defined but never reached and Last()
        // would answer "".
        g_Switches.ext = false;
        Extension_Install(); // tells the library layer where libraries come from
        m_savedGameDir = g_Load.gameDir;
        g_Load.gameDir.clear();
        m_last = Define("last_call", "", true);
        // A fatal failure here skips the test body, but TearDown still runs and puts the saved
        // folder back.
        ASSERT_GE(m_last, 0) << "the test library is built beside the test binary";
    }
    void TearDown() override {
        g_Switches.ext = false;
        g_Load.gameDir = m_savedGameDir;
    }
    std::string Last() { return Call(m_last, {}).Text(); }
    int m_last = -1;
    std::string m_savedGameDir;
};
} // namespace

// Goes through 86 functions: 43 argument lists (31 of up to four mixed kinds, 12 of 5 to 16
// reals), each with a real and a text result. For "rs" the real one must give 201, two arguments
// and one text, and the record must be "r<0.25>s<é1>".
TEST_F(DllCalls, EveryShapeReceivesItsArgumentsAndGivesItsResult) {
    for (const Shape& s : AllShapes()) {
        SCOPED_TRACE(s.Name());
        int id = Define("shape_" + s.Name(), s.letters, s.result == 's');
        ASSERT_GE(id, 0);
        Cell r = Call(id, ArgumentsOf(s));
        if (s.result == 'r') {
            ASSERT_EQ(r.v.kind, (uint32_t)VALUE_REAL);
            EXPECT_EQ(r.v.val, RealResult(s));
            // A real result says nothing about the values received, so they are asked for
            // separately; a text result is that record itself.
            EXPECT_EQ(Last(), Received(s));
        } else {
            ASSERT_EQ(r.v.kind, (uint32_t)VALUE_STRING);
            EXPECT_EQ(r.Text(), Received(s));
        }
    }
}

TEST_F(DllCalls, DefinitionLimitsOfCountAndKinds) {
    struct Case {
        std::string symbol, letters;
        bool defines;
        // An empty message matches any output, because find("") gives 0; such rows check only the
        // id and the count.
        const char* message;
    };
    const Case cases[] = {
        {"shape_rrrrrrrrrrrrrrrr_r", std::string(16, 'r'), true, ""},
        {"shape_rrrrrrrrrrrrrrrr_r", std::string(17, 'r'), false,
         "ERROR :: DLL_Define :: function shape_rrrrrrrrrrrrrrrr_r has too many parameters (limit 16) - has 17\n"},
        {"shape_ssss_s", "ssss", true, ""},
        {"shape_rrrrr_r", "rrrrs", false,
         "ERROR :: DLL_Define :: function shape_rrrrr_r has more than 4 parameters and they are not all numbers\n"},
        {"no_such_symbol", "r", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol + " " + c.letters);
        int before = DLL_FunctionCount();
        // Only the definition runs while stdout is captured, so the text compared below is its
        // own.
        testing::internal::CaptureStdout();
        int id = Define(c.symbol, c.letters, false);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(id >= 0, c.defines);
        EXPECT_EQ(DLL_FunctionCount(), before + (c.defines ? 1 : 0)) << "a failed definition keeps no record";
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(DllCalls, CallsThatMakeNoCallGiveTheRealZero) {
    int id = Define("shape_rr_r", "rr", false);
    ASSERT_GE(id, 0);
    // shape_v_r takes no arguments, so the library's record becomes "". Had shape_rr_r been
    // reached afterwards, the record would read "r<1>r<2>" or the like.
    Call(Define("shape_v_r", "", false), {}); // the record is now empty
    Cell holder("held");
    // A negative id, the function count itself and an id far above it.
    for (int bad : {-1, DLL_FunctionCount(), 1 << 20}) {
        Cell r = Call(bad, {Cell(1.0), Cell(2.0)});
        EXPECT_EQ(r.v.kind, (uint32_t)VALUE_REAL);
        EXPECT_EQ(r.v.val, 0);
    }
    // One argument for a function defined with two: the count must match, or no call is made.
    Cell fewer = Call(id, {Cell(1.0)});
    EXPECT_EQ(fewer.v.kind, (uint32_t)VALUE_REAL);
    EXPECT_EQ(fewer.v.val, 0);
    EXPECT_EQ(Last(), "") << "the library was not called";
}

TEST_F(DllCalls, ArgumentsOfTheOtherKindAndNullTexts) {
    // A real in a string slot reaches the library as a null pointer; a text in a real slot as its number.
    int strSlot = Define("shape_s_s", "s", true);
    EXPECT_EQ(Call(strSlot, {Cell(3.0)}).Text(), "s<null>");
    // The text-returning shape is used because its answer shows the number the library got: "3.5"
    // arrives as 3.5, an undefined value as 0.
    int realSlot = Define("shape_r_s", "r", true);
    EXPECT_EQ(Call(realSlot, {Cell("3.5")}).Text(), "r<3.5>");
    EXPECT_EQ(Call(realSlot, {Cell()}).Text(), "r<0>");
    // A null text from the library reads as the empty string.
    Cell empty = Call(Define("null_text", "", true), {});
    // The kind is checked too, since a call that was not made would give a real whose Text() is
    // also "".
    EXPECT_EQ(empty.v.kind, (uint32_t)VALUE_STRING);
    EXPECT_EQ(empty.Text(), "");
}

TEST_F(DllCalls, ExtSwitchDefinesButCallsNothing) {
    g_Switches.ext = true;
    int real = Define("shape_rs_r", "rs", false);
    int text = Define("shape_rs_s", "rs", true);
    ASSERT_GE(real, 0);
    ASSERT_GE(text, 0);
    for (int id : {real, text}) {
        // The answer is a real 0 for both ids, although one was defined with a text result.
        Cell r = Call(id, {Cell(1.0), Cell("a")});
        EXPECT_EQ(r.v.kind, (uint32_t)VALUE_REAL);
        EXPECT_EQ(r.v.val, 0);
    }
    g_Switches.ext = false;
    // The same id now reaches the library: the switch is looked at when a call is made, not fixed
    // at the definition.
    EXPECT_EQ(Call(text, {Cell(1.0), Cell("a")}).Text(), "r<1>s<a>");
}

TEST_F(DllCalls, OneLoadPerPathReleasedByFreeAndLoadedAgainByANewDefinition) {
    int a = Define("shape_r_r", "r", false);
    int b = Define("shape_v_s", "", true);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_STREQ(DLL_FunctionPath(a), DLL_FunctionPath(b));
    Call(a, {Cell(4.0)});
    // last_call was defined separately in SetUp, yet it sees the call made through a, so they
    // share the library's data.
    EXPECT_EQ(Last(), "r<4>") << "both records reach one loaded copy of the library";
    DLL_Free(kLibrary);
    // The id stays usable after the release, but calling it gives 0 where it would have given 100.
    EXPECT_EQ(Call(a, {Cell(4.0)}).v.val, 0);
    Cell released = Call(b, {});
    EXPECT_EQ(released.v.kind, (uint32_t)VALUE_REAL);
    int again = Define("shape_r_r", "r", false);
    ASSERT_GE(again, 0);
    EXPECT_EQ(Call(again, {Cell(4.0)}).v.val, 100);
    // The last_call record from SetUp was defined before the release, so it is made again for
    // Last() to work.
    m_last = Define("last_call", "", true);
}

TEST_F(DllCalls, RegisterCallbacksHandsTheEngineCallbacksOverAtDefinition) {
    // Static, so that the lambda below can use it without a capture; cleared because it outlives a
    // repeated run of the test.
    static std::vector<std::pair<int, std::string>> events;
    events.clear();
    TAsyncEventRunner previous = Async_SetEventRunner([](int subtype) {
        CDS_Map* m = DsMap_Get(Async_GetLoadMap());
        std::string text;
        // The keys are looked up in a fixed order, which makes the text independent of the map's
        // own order.
        for (const char* key : {"made", "count", "extra", "note"}) {
            QNValue k = QNValue_MakeUndefined();
            QNValue_MakeString(&k, key);
            DsMapNode* n = m ? m->Find(&k) : nullptr;
            QNValue_Free(&k);
            if (!n) continue;
            text += std::string(key) + "=";
            // Numbers are written times ten and cut to an integer to keep one decimal: 2 shows as
            // 20, 7.5 as 75.
            if (QNValue_GetCString(&n->value)) text += QNValue_GetCString(&n->value);
            else text += std::to_string((int)(n->value.val * 10));
            text += ";";
        }
        events.push_back({subtype, text});
    });
    int make = Define("make_map", "sr", false);
    EXPECT_EQ(Call(make, {Cell("x"), Cell(70.0)}).v.val, -1) << "no callbacks yet";
    // Even with "-ext" the registration runs (the word may stand inside a longer name).
    g_Switches.ext = true;
    EXPECT_GE(Define("my_RegisterCallbacks_v2", "", false), 0);
    g_Switches.ext = false;
    Cell map = Call(make, {Cell("hello"), Cell(70.0)});
    EXPECT_GE(map.v.val, 0);
    // The event is delivered here, when the list is processed; its subtype 70 is the second
    // argument given to make_map.
    Async_ProcessList();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 70);
    EXPECT_EQ(events[0].second, "made=hello;count=20;extra=75;note=added;");
    Async_SetEventRunner(previous);
}

TEST_F(DllCalls, LibrariesComeOnlyFromBesideTheProgramOrTheGameFile) {
    fs::path here = fs::path(SHAPES_LIBRARY).parent_path();
    fs::path elsewhere = fs::temp_directory_path() / ("kxl_ext_" + std::to_string(getpid()));
    fs::create_directories(elsewhere);
    // The copy has another name, so finding it cannot be mistaken for finding the library beside
    // the program.
    fs::copy_file(SHAPES_LIBRARY, elsewhere / "Elsewhere.so", fs::copy_options::overwrite_existing);
    const std::string beside = (here / "ShapesTest.so").string();
    struct Case {
        std::string name;
        std::string gameDir;
        std::string found;
    };
    const Case cases[] = {
        {"ShapesTest.dll", "", beside},
        {"ShapesTest.so", "", beside},
        {"C:\\Games\\Tools\\ShapesTest.dll", "", beside}, // the folder the data names is not used
        {"/somewhere/else/ShapesTest.dll", "", beside},
        {(elsewhere / "Elsewhere.so").string(), "", ""},   // an absolute path outside both folders
        {"../Elsewhere.so", "", ""},
        {"..", "", ""},
        {"", "", ""},
        {"Elsewhere.dll", elsewhere.string(), (elsewhere / "Elsewhere.so").string()}, // beside the game file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Load.gameDir = c.gameDir;
        EXPECT_EQ(DLL_ResolvePath(c.name.c_str()), c.found);
        // A definition must succeed exactly where the path resolves, so DLL_Define cannot reach
        // more places than DLL_ResolvePath admits.
        EXPECT_EQ(Define("shape_v_r", "", false, c.name.c_str()) >= 0, !c.found.empty());
    }
    // A game file in the save area does not make the save area a place libraries come from.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the pointer from getenv may no longer hold the old text after
    // setenv.
    std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_DATA_HOME", elsewhere.c_str(), 1);
    // The roots are reset after the variable changes, so that the save area is worked out from the
    // new value; the same order is kept when it is put back below.
    LoadSave_ResetRoots();
    LoadSave_SetProjectName("ExtensionTest");
    fs::create_directories(elsewhere / "ExtensionTest" / "games");
    fs::copy_file(SHAPES_LIBRARY, elsewhere / "ExtensionTest" / "games" / "Saved.so");
    g_Load.gameDir = (elsewhere / "ExtensionTest" / "games").string();
    EXPECT_EQ(DLL_ResolvePath("Saved.dll"), "");
    EXPECT_EQ(DLL_ResolvePath("ShapesTest.dll"), beside) << "beside the program still";
    if (xdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    LoadSave_ResetRoots();
    g_Load.gameDir.clear();
    fs::remove_all(elsewhere);
}
