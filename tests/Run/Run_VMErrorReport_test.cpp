// A runtime error raised while bytecode runs is framed with where the code stands: its source line and the line's
// text when the code has a line table, else only its name.
#include "../Code/VMTestSupport.h"
#include "Base/Base_Console.h"
#include "Code/Code_Script.h"
#include "Run/Run_Error.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Program.h"
#include "Object/Object_Main.h"
#include "TestGame.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
// Runs small hand-built programs in the VM and checks what an error raised during them leads to:
// the framed text in a log file in the first test, the exit code in the second. Each test
// registers a failing builtin and then sets the VM's builtin limit to the new function count
// before any program calls it. The switches, report hook and program hooks are global, so what a
// test replaces it saves first and puts back at the end.
class VMErrorReport : public VMTest {};
} // namespace

TEST_F(VMErrorReport, TheFramedErrorNamesTheRunningLineOfBytecode) {
    const int failing = -1 + Code_Function_Register("report_failure", [](QNValue& r, CInstance*, CInstance*, int,
                                                                         QNValue*) {
        Error_Report("it went wrong", false);
        r = QNValue_MakeReal(0);
    }, 0);
    VMLimits limits = VM_CurrentLimits();
    limits.builtins = Code_Function_Count();
    VM_SetLimits(limits);
    // x = 1 (positions 0 and 8), then the call (position 12) and the return.
    Prog p;
    p.Int(1).W(Op(OP_POPZ, I)).W(Op(OP_CALL, I) | 0x40000000u, (uint32_t)failing).Ret();
    const char* source = "x = 1;\nreport_failure();\n";
    // Offset 7 is where the second line starts, just after the seven characters of "x = 1;" and
    // its newline.
    const int32_t lines[] = {0, 0, 12, 7}; // {code position, source offset} pairs
    // The directive line adds 18 characters with its newline, so the call starts at 7 + 18 = 25.
    const int32_t directiveLines[] = {0, 0, 12, 25};

    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/tessara_vmerror_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out.log";
    const RunnerSwitches switches = g_Switches;
    g_Switches.headless = true; // no error window
    TErrorReportHook oldHook = Error_SetReportHook(Error_ReportFramed);

    struct Case {
        const char* what;
        const char* text;
        const int32_t* table;
        // Counts single int32_t values, not pairs: two pairs make 4.
        uint32_t words;
        const char* where;
    };
    const Case cases[] = {
        {"a line table", source, lines, 4, " at scr_failing (line 2) - report_failure();\n"},
        {"a directive names the file and numbers the lines", "x = 1;\n#line main.kxl 40\nreport_failure();\n",
         directiveLines, 4, " at main.kxl (line 40) - report_failure();\n"},
        {"no line table", source, nullptr, 0, "\nat scr_failing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, text logged by the previous case could satisfy the searches below.
        std::remove(out.c_str());
        Console_Configure(out.c_str(), "", true);
        CCode code(-1, 0);
        code.m_pName = "scr_failing";
        code.m_pText = c.text;
        // The code object points straight into p, so p must stay alive and unchanged while VMExec
        // runs.
        code.m_pBytecode = p.bytes.data();
        code.m_BytecodeLength = (uint32_t)p.bytes.size();
        code.m_pLineTable = reinterpret_cast<const uint8_t*>(c.table);
        code.m_LineCount = c.words;
        QNValue result = QNValue_MakeUndefined();
        VMExec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0);
        QNValue_Free(&result);
        Console_Configure("", "", true);
        const std::string log = TestGame::ReadFile(out);
        EXPECT_NE(log.find("\n\n\nit went wrong\n"), std::string::npos) << log;
        EXPECT_NE(log.find(c.where), std::string::npos) << log;
        EXPECT_NE(log.find("called from - scr_failing\n"), std::string::npos) << log;
        // Matters most for the case without a table, where the name has to stand alone instead of
        // carrying a made-up line number.
        EXPECT_EQ(log.find("(line -1)"), std::string::npos) << log;
    }
    Error_SetReportHook(oldHook);
    g_Switches = switches;
    Error_ResetState();
    std::system((std::string("rm -rf ") + dir).c_str());
}

// A fatal error ends the process with -1 when a bytecode handler raised it, with 1 when engine code did.
TEST_F(VMErrorReport, AHandlersFatalErrorEndsWithMinusOneAnyOtherWithOne) {
    const int failing = -1 + Code_Function_Register("fail_fatally", [](QNValue& r, CInstance*, CInstance*, int,
                                                                       QNValue*) {
        VM_Error("engine code gave up");
        r = QNValue_MakeReal(0);
    }, 0);
    VMLimits limits = VM_CurrentLimits();
    limits.builtins = Code_Function_Count();
    VM_SetLimits(limits);
    Prog unsetLocal, builtin;
    // Local 1 is never assigned, so reading it fails inside the VM's own handler, while the second
    // program reaches VM_Error through the registered function.
    unsetLocal.PushLocal(1).Ret();
    builtin.W(Op(OP_CALL, I) | 0x40000000u, (uint32_t)failing).Ret();

    const RunnerSwitches switches = g_Switches;
    g_Switches.headless = true;
    const RunProgramHooks hooks = g_RunProgramHooks;
    int exitCode = 0;
    g_RunProgramHooks.exitCode = &exitCode;
    g_RunProgramHooks.postQuit = [] {};
    g_RunProgramHooks.fatalEnding = nullptr;
    TErrorReportHook oldHook = Error_SetReportHook(nullptr);
    Error_Install();
    Console_Configure("", "", true);
    struct Case {
        const char* what;
        const Prog* program;
        int exitCode;
    };
    for (const Case& c : {Case{"a handler's error", &unsetLocal, -1}, Case{"an engine error", &builtin, 1}}) {
        SCOPED_TRACE(c.what);
        // Neither case expects 0, so a run that never sets the exit code fails the comparison.
        exitCode = 0;
        Error_ResetState();
        Run(*c.program);
        EXPECT_EQ(m_refused, "");
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_TRUE(QuittingAfterFatal);
    }
    Console_SetTap(nullptr);
    Error_SetReportHook(oldHook);
    Error_ResetState();
    Run_RoomChangeRequest = -1;
    // The replaced hooks hold the address of the local exitCode, so they must be gone before this
    // function returns.
    g_RunProgramHooks = hooks;
    g_Switches = switches;
}
