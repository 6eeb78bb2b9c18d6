// The console lines of the builtin families reach the runner's consoles: "-debugoutput" collects them and a
// headless run keeps them off standard output.
#include "Base/Base_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Call.h"
#include "Code/VM_Error.h"
#include "Runner/Runner_Main.h"
#include "TestGame.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Runs one builtin from each of several families by name and checks where the line it prints ends
// up. Arguments are wrapped as numbers or text, turned into runtime values and passed through the
// VM's builtin call. The test points the consoles at two temporary files, captures standard output
// around the calls, then restores the shared console, hook and function table before it reads the
// files.
struct Arg {
    Arg(double d) : real(true), number(d) {}
    // An exact match for int literals: without it a plain 0 would be ambiguous between double and
    // const char*.
    Arg(int n) : real(true), number(n) {}
    Arg(const char* s) : text(s) {}
    bool real = false;
    double number = 0;
    std::string text;
};

double CallBuiltin(const char* name, std::vector<Arg> args) {
    int id = -1;
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "no builtin " << name;
        // ADD_FAILURE does not stop the test, so the caller carries on with this number.
        return -12345;
    }
    std::vector<QNValue> cells(args.size());
    // Holds pointers into cells, which is sized up front and must not grow before the call.
    std::vector<QNValue*> argv(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        cells[i] = args[i].real ? QNValue_MakeReal(args[i].number) : QNValue_MakeUnset();
        if (!args[i].real) QNValue_MakeString(&cells[i], args[i].text.c_str());
        argv[i] = &cells[i];
    }
    QNValue result = QNValue_MakeReal(0);
    VM_CallBuiltin(nullptr, nullptr, &result, (int)args.size(), id, argv.data());
    // A result that is not a real, such as a string, is returned as 0.
    double r = result.kind == VALUE_REAL ? result.val : 0;
    QNValue_Free(&result);
    for (QNValue& c : cells) QNValue_Free(&c);
    return r;
}
} // namespace

TEST(FamilyConsoles, LinesGoThroughTheRunnersConsoles) {
    char dir[] = "/tmp/tessara_consoles_XXXXXX";
    // mkdtemp writes the final name over the X's, so dir has to be a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out.log", debug = std::string(dir) + "/debug.log";
    Code_Function_Free();
    Builtins_RegisterAll();
    TErrorReportHook oldHook = Error_SetReportHook(nullptr); // the plain report path, without the framing
    Console_Configure(out.c_str(), debug.c_str(), true);
    testing::internal::CaptureStdout();

    CallBuiltin("show_debug_message", {"a debug message"});                     // miscellaneous
    const double grid = CallBuiltin("ds_grid_create", {2, 2});                 // data structures
    // Column 5 is outside a 2x2 grid, which provokes the out-of-bounds line.
    CallBuiltin("ds_grid_add", {grid, 5, 1, 1});
    CallBuiltin("show_info", {});                                               // interaction
    CallBuiltin("url_open", {"gopher://example.invalid/"});                     // operating-system services
    CallBuiltin("gamepad_set_colour", {0, 0x0000FF});                           // gamepads
    CallBuiltin("load_csv", {5});                                               // a runtime error

    const std::string printed = testing::internal::GetCapturedStdout();
    Console_Configure("", "", true);
    Error_SetReportHook(oldHook);
    // Must come before the function table is freed, because CallBuiltin looks the name up there.
    CallBuiltin("ds_grid_destroy", {grid});
    Code_Function_Free();

    EXPECT_EQ(printed, "");
    const std::string mainLines = TestGame::ReadFile(debug), errorLines = TestGame::ReadFile(out);
    const char* expectedMain[] = {"a debug message\n",
                                  "Grid 0, index out of bounds writing [5,1] - size is [2,2]\n",
                                  "show_info(str) not supported\n",
                                  "OpenURL: only http, https, mailto and file URLs are opened.\n",
                                  "setting pad color to 0x1ff0000\n"};
    for (const char* line : expectedMain) {
        std::string want = line;
        // Index 5 is the 0 after "Grid ", so handle 12 gives "Grid 12, index...".
        if (want.rfind("Grid ", 0) == 0) want.replace(5, 1, std::to_string((int)grid));
        EXPECT_NE(mainLines.find(want), std::string::npos) << want << "\nin:\n" << mainLines;
    }
    EXPECT_NE(errorLines.find("ERROR!!! :: load_csv - parameter should be a filename\n"), std::string::npos)
        << errorLines;
    // The runtime error belongs in the error file only.
    EXPECT_EQ(mainLines.find("ERROR!!!"), std::string::npos) << mainLines;
    // Reached even when a check above fails, since EXPECT does not return.
    std::system((std::string("rm -rf ") + dir).c_str());
}
