// Breakpoints: set only on instructions of checked code, patched and restored, and the stop runs the replaced
// instruction exactly once.
#include "VMTestSupport.h"
#include "Build.h"
#include "Code/Code_Script.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Load.h"
#include <cstdio>

namespace {
int g_waits = 0;
}

class VMBreakpoints : public VMTest {
protected:
    void TearDown() override {
        Breakpoint_ClearAll();
        Breakpoint_SetServices(nullptr, nullptr);
        VMTest::TearDown();
    }
};

TEST_F(VMBreakpoints, SetOnlyOnInstructionsOfCheckedCode) {
    Prog p;
    p.Dbl(1).Dbl(2).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    uint8_t* code = b.m_pCode;
    EXPECT_FALSE(Breakpoint_Set(code, 0, nullptr)) << "the buffer is not checked yet";
    ASSERT_TRUE(b.Predecode());
    EXPECT_TRUE(Breakpoint_Set(code + 24, 0, nullptr));
    EXPECT_FALSE(Breakpoint_Set(code + 24, 0, nullptr)) << "one record per address";
    EXPECT_FALSE(Breakpoint_Set(code + 4, 0, nullptr)) << "inside an operand";
    EXPECT_FALSE(Breakpoint_Set(code + 40, 0, nullptr)) << "past the code";
    uint8_t elsewhere[8] = {};
    EXPECT_FALSE(Breakpoint_Set(elsewhere, 0, nullptr)) << "not loaded code";
    EXPECT_EQ(Breakpoint_Count(), 1);
    Breakpoint_Remove(code + 24);
    EXPECT_EQ(Breakpoint_Count(), 0);
}

TEST_F(VMBreakpoints, AtMost255AtOnce) {
    Prog p;
    for (int k = 0; k < 300; ++k) p.W(Op(OP_PUSHI, I, 0, k)).W(Op(OP_POPZ, I));
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    ASSERT_TRUE(b.Predecode());
    int set = 0;
    for (int k = 0; k < 256; ++k) set += Breakpoint_Set(b.m_pCode + 8 * k, 0, nullptr);
    EXPECT_EQ(set, 255);
    EXPECT_EQ(Breakpoint_Count(), 255);
}

TEST_F(VMBreakpoints, AStopRunsTheReplacedInstructionOnceAndRearms) {
    Prog p;
    p.Dbl(1).Dbl(2).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    std::vector<uint8_t> original = p.bytes;
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 0, 0);
    ASSERT_TRUE(b.Predecode());
    ASSERT_TRUE(Breakpoint_Set(b.m_pCode + 24, 0, nullptr)); // the add
    g_waits = 0;
    Breakpoint_SetServices(nullptr, [](VMFrame* f) {
        ++g_waits;
        EXPECT_EQ(f->pc, 24u);
    });
    Breakpoint_PatchAll();
    uint32_t word;
    std::memcpy(&word, b.m_pCode + 24, 4);
    EXPECT_EQ(word, VM_BREAK_WORD);
    QNValue r = QNValue_MakeUndefined();
    VM_RunBuffer(&b, "test", nullptr, nullptr, &r, 0, nullptr, 0);
    EXPECT_EQ(r.val, 3.0) << "the add ran once";
    EXPECT_EQ(g_waits, 1);
    std::memcpy(&word, b.m_pCode + 24, 4);
    EXPECT_EQ(word, VM_BREAK_WORD) << "armed again after the stop";
    Breakpoint_UnpatchAll();
    EXPECT_EQ(p.bytes, original);
    // A condition of 0.5 does not stop; 0.51 does; one that fails stops.
    Breakpoint_ClearAll();
    static const uint8_t cond[1] = {0};
    ASSERT_TRUE(Breakpoint_Set(b.m_pCode + 24, 1, cond));
    IsVersion2 = true;
    for (double value : {0.5, 0.51}) {
        static double answer;
        answer = value;
        Breakpoint_SetServices([](const uint8_t*, int32_t) { return answer; }, [](VMFrame*) { ++g_waits; });
        g_waits = 0;
        Breakpoint_PatchAll();
        VM_RunBuffer(&b, "test", nullptr, nullptr, &r, 0, nullptr, 0);
        Breakpoint_UnpatchAll();
        EXPECT_EQ(g_waits, value > 0.5 ? 1 : 0) << value;
        EXPECT_EQ(r.val, 3.0);
    }
    // A condition whose run raised an error stops like a true one, and the error is forgotten afterwards.
    Breakpoint_SetServices(
        [](const uint8_t*, int32_t) {
            g_VMErrorOccurred = true;
            return 0.0;
        },
        [](VMFrame*) { ++g_waits; });
    g_waits = 0;
    Breakpoint_PatchAll();
    VM_RunBuffer(&b, "test", nullptr, nullptr, &r, 0, nullptr, 0);
    Breakpoint_UnpatchAll();
    EXPECT_EQ(g_waits, 1) << "a failed condition stops";
    EXPECT_FALSE(g_VMErrorOccurred);
    EXPECT_EQ(r.val, 3.0);
    IsVersion2 = false;
}

namespace {
// local0 counts from 0 to n in a loop of nine instructions a turn; the count is returned.
Prog CountingLoop(int32_t n) {
    Prog p;
    p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(0);
    int32_t top = p.Pos();
    p.PushLocal(0).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(0);
    p.PushLocal(0).Int(n).W(Op(OP_SET, I, V, 1 << 8)).W(Br(OP_BT, (top - p.Pos()) / 4));
    p.PushLocal(0).Ret();
    return p;
}
int g_services = 0;
uint32_t g_stoppedAt = 0;
} // namespace

// A connected debugger is served from inside a long script (once the poll is due), and a pause it asks for there
// stops the script at its next instruction; the script then runs on to its end.
TEST_F(VMBreakpoints, ALongScriptIsServedAndPausedWhileItRuns) {
    struct Restore {
        ~Restore() { g_VMDebugLoop = VMDebugLoop(); }
    } restore;
    g_services = g_waits = 0;
    g_VMDebugLoop.connected = true;
    g_VMDebugLoop.lastService = 0; // long ago: the first poll serves
    g_VMDebugLoop.service = [] {
        // The debugger's pause arrives with the first service.
        if (++g_services == 1) g_VMDebugLoop.pauseRequested = true;
    };
    Breakpoint_SetServices(nullptr, [](VMFrame* f) {
        ++g_waits;
        g_stoppedAt = f->current;
    });
    QNValue r = Run(CountingLoop(100000));
    EXPECT_EQ(r.val, 100000.0) << "the script runs on after the pause";
    // 45 polls; the service comes only when half a second has passed since the last one.
    EXPECT_GE(g_services, 1);
    EXPECT_LT(g_services, 10);
    EXPECT_EQ(g_waits, 1);
    EXPECT_FALSE(g_VMDebugLoop.pauseRequested) << "the stop clears the request";
    EXPECT_GT(g_stoppedAt, 0u);
    // Without a debugger the loop is not served and a stray request stops nothing.
    g_VMDebugLoop.connected = false;
    g_VMDebugLoop.lastService = 0;
    g_services = g_waits = 0;
    EXPECT_EQ(Run(CountingLoop(30000)).val, 30000.0);
    EXPECT_EQ(g_services, 0);
    EXPECT_EQ(g_waits, 0);
}

// A pause request stops at the next instruction even while a step in progress would not stop there.
TEST_F(VMBreakpoints, APauseStopsWhereAStepWouldNot) {
    struct Restore {
        ~Restore() {
            g_VMDebugLoop = VMDebugLoop();
            VM_CancelStep();
        }
    } restore;
    g_waits = 0;
    Breakpoint_SetServices(nullptr, [](VMFrame* f) {
        ++g_waits;
        g_stoppedAt = f->current;
    });
    g_VMStep.mode = 1; // step over, from deeper calls than this frame: not due here
    g_VMStep.depth = 0;
    g_VMDebugLoop.pauseRequested = true;
    EXPECT_EQ(Run(CountingLoop(3)).val, 3.0);
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_stoppedAt, 0u) << "the first instruction";
    EXPECT_EQ(g_VMStep.mode, -1) << "the stop ends the step";
}

// Stepping from a stop at a script call: into stops at the callee's first instruction; over runs the callee
// through and stops at the caller's next instruction.
TEST_F(VMBreakpoints, StepOverRunsACalledScriptThroughAndStepIntoStopsInIt) {
    auto hex = [](const Prog& p) {
        std::string out;
        char b[3];
        for (uint8_t byte : p.bytes) {
            std::snprintf(b, sizeof b, "%02x", byte);
            out += b;
        }
        return out;
    };
    Prog outer, inner;
    outer.W(Op(OP_CALL, I, 0, 0) | 0x40000000u, 100001).W(Op(OP_POPZ, V)).Dbl(2).W(Op(OP_CONV, D, V)).Ret();
    inner.Dbl(7).W(Op(OP_CONV, D, V)).Ret();
    VMLimits limits = VM_CurrentLimits();
    limits.scripts = 2;
    VM_SetLimits(limits);
    MemoryManager::Init();
    std::string m = "version 16\ngame_name \"Steps\"\nmajor 1\n";
    m += "code outer args=0 flags=4 bytes=" + hex(outer) + "\n";
    m += "code inner args=0 flags=4 bytes=" + hex(inner) + "\n";
    m += "script outer code=outer\nscript inner code=inner\n";
    std::vector<uint8_t> data = BuildGame(ParseManifest(m, "steps", "."), ScanResult());
    struct Unload {
        ~Unload() {
            VM_CancelStep();
            FreeLoadedGame();
            Script_ClearForLoad();
        }
    } unload;
    ASSERT_TRUE(Runner_LoadFromMemory(data.data(), (uint32_t)data.size()) && PrepareLoadedGame())
        << Runner_LoadError();
    CCode* code = Script_Get(0)->GetCode();
    QNValue result = QNValue_MakeUndefined();
    VMExec(code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0); // the first run checks the code
    ASSERT_EQ(result.val, 2.0);
    ASSERT_NE(code->m_pVM, nullptr);

    static std::vector<std::string> stops;
    static int32_t mode;
    for (int32_t m : {1, 0}) {
        mode = m;
        stops.clear();
        Breakpoint_ClearAll();
        ASSERT_TRUE(Breakpoint_Set(code->m_pVM->m_pCode, 0, nullptr)); // the call
        Breakpoint_SetServices(nullptr, [](VMFrame* f) {
            stops.push_back(std::string(f->code && f->code->m_pName ? f->code->m_pName : "?") + "@" +
                            std::to_string(f->current));
            if (stops.size() == 1) VM_BeginStep(mode, f);
        });
        Breakpoint_PatchAll();
        result = QNValue_MakeUndefined();
        VMExec(code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0);
        Breakpoint_UnpatchAll();
        EXPECT_EQ(result.val, 2.0);
        ASSERT_EQ(stops.size(), 2u) << "mode " << m;
        EXPECT_EQ(stops[0], "outer@0");
        EXPECT_EQ(stops[1], m == 1 ? "outer@8" : "inner@0") << "mode " << m;
        EXPECT_EQ(g_VMStep.mode, -1);
    }
}
