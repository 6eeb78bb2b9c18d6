// The interpreter against Lua 5.4 on four programs: recursive fib(27), a 10-million-iteration numeric loop,
// 100,000 string appends and filling then summing a 1-million-element array. Ours run as bytecode in a game
// loaded from memory (the script call of fib goes through the script table); Lua's run as source through
// liblua5.4. Each pair computes the same thing the same way (a while loop where ours has no counting loop); each
// array is filled the way its language does it best (ours from its last element down, so that each row is made
// once at its full length; Lua's table by appends).
#include "Build.h"
#include "Code/Code_Function.h"
#include "Code/VM_Bytecode.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {
// Packs an instruction: opcode in the top byte, t2 in bits 20 to 23, t1 in bits 16 to 19, imm in
// the low 16. Op(PUSHI, I, 0, 1) is 0x84020001. A negative imm keeps its two's complement low
// half, so -7 becomes 0xFFF9.
constexpr uint32_t Op(int opcode, int t1 = 0, int t2 = 0, int imm = 0) {
    return (uint32_t)opcode << 24 | (uint32_t)(t2 & 15) << 20 | (uint32_t)(t1 & 15) << 16 | ((uint32_t)imm & 0xFFFF);
}
// The distance is a signed count of words cut to 23 bits: -3 becomes 0x7FFFFD.
constexpr uint32_t Br(int opcode, int words) { return (uint32_t)opcode << 24 | ((uint32_t)words & 0x7FFFFF); }
enum { D = 0, I = 2, V = 5, S = 6 };
enum { PUSH = 0xC0, PUSHL = 0xC1, PUSHI = 0x84, POP = 0x45, CONV = 0x07, ADD = 0x0C, SUB = 0x0D, SET = 0x15,
       BT = 0xB7, BF = 0xB8, RET = 0x9C, CALL = 0xD9 };
// Marks an instruction that is followed by an operand word. PUSH, PUSHL, POP and CALL already have
// this bit in their opcode, which is why Local can leave it out.
constexpr uint32_t kOperand = 0x40000000u;

// Builds a program word by word. Each emitter returns the object, so calls chain in the order the
// instructions run.
struct Code {
    std::vector<uint32_t> w;
    Code& O(uint32_t word) { w.push_back(word); return *this; }
    Code& O(uint32_t word, uint32_t operand) { w.push_back(word); w.push_back(operand); return *this; }
    // Position in bytes, while Br counts words; hence the divisions by 4 where distances are
    // worked out.
    int32_t Pos() const { return (int32_t)w.size() * 4; }
    Code& Int(int32_t n) { return O(Op(PUSH, I) | kOperand, (uint32_t)n); }
    Code& Local(int n) { return O(Op(PUSHL, V), 0xA0000000u | (uint32_t)(100000 + n)); }
    Code& Store(int n) { return O(Op(POP, V, V, -7) | kOperand, 0xA0000000u | (uint32_t)(100000 + n)); }
    // Stores into an element of local n. The index must be on top of the stack as an integer, with
    // the value under it, as ArraySum pushes them.
    Code& StoreAt(int n) { return O(Op(POP, V, V, -7) | kOperand, 0x20000000u | (uint32_t)(100000 + n)); }
    Code& LocalAt(int n) { return O(Op(PUSH, V, 0, -7) | kOperand, 0x20000000u | (uint32_t)(100000 + n)); }
    Code& Arg0() { return O(Op(PUSH, V, 0, -13) | kOperand, 0xA0000000u); }
    // The distance runs from the branch instruction itself, so Pos must be read before the word is
    // added. This serves backward jumps, whose target is known; Fib patches its forward one by
    // hand.
    Code& Branch(int opcode, int32_t target) { return O(Br(opcode, (target - Pos()) / 4)); }
    // local n = 0
    Code& Zero(int n) { return Int(0).O(Op(CONV, I, V)).Store(n); }
    // local n += 1
    Code& Increment(int n) { return Local(n).O(Op(PUSHI, I, 0, 1)).O(Op(ADD, I, V)).Store(n); }
    // while (local n < limit) back to top
    Code& LoopWhileBelow(int n, int32_t limit, int32_t top) {
        // The test stands at the bottom of the loop, so the body has run once before the first
        // comparison; limit must be at least 1 to match a while loop.
        return Local(n).Int(limit).O(Op(SET, I, V, 1 << 8)).Branch(BT, top);
    }
    std::string Hex() const {
        std::string out;
        char b[3];
        for (uint32_t word : w)
            for (int k = 0; k < 4; ++k) {
                // Lowest byte first, the little-endian order of the bytecode: 0x84020001 is
                // written as 01000284.
                std::snprintf(b, sizeof b, "%02x", (word >> (8 * k)) & 0xFF);
                out += b;
            }
        return out;
    }
};

Code Fib() {
    Code c;
    c.Arg0().O(Op(PUSHI, I, 0, 2)).O(Op(SET, I, V, 1 << 8));
    size_t bf = c.w.size();
    // A placeholder for the branch over the early return, whose length is not known yet.
    c.O(0);
    c.Arg0().O(Op(RET, V));
    // Skips the early return when the argument is not below 2. The placeholder is word 4 and the
    // code after the return starts at word 8, so the distance is 4.
    c.w[bf] = Br(BF, (c.Pos() - (int32_t)bf * 4) / 4);
    // fib(n - 1) stays on the stack while fib(n - 2) is worked out, and the ADD then takes both.
    // Operand 100000 names script 0, so fib must stay the first script in the manifest.
    c.Arg0().O(Op(PUSHI, I, 0, 1)).O(Op(SUB, I, V)).O(Op(CALL, I, 0, 1) | kOperand, 100000);
    c.Arg0().O(Op(PUSHI, I, 0, 2)).O(Op(SUB, I, V)).O(Op(CALL, I, 0, 1) | kOperand, 100000);
    c.O(Op(ADD, V, V)).O(Op(RET, V));
    return c;
}

// Local 0 is the sum and local 1 the counter: n = 3 adds 0 + 1 + 2 and returns 3.
Code Loop(int32_t n) {
    Code c;
    c.Zero(0).Zero(1);
    int32_t top = c.Pos();
    c.Local(0).Local(1).O(Op(ADD, V, V)).Store(0).Increment(1).LoopWhileBelow(1, n, top);
    c.Local(0).O(Op(RET, V));
    return c;
}

Code StringBuild(int32_t n) {
    Code c;
    // The operand of a string push is an index into kStrings: 0 starts the text and 1 is the piece
    // added on each pass.
    c.O(Op(PUSH, S) | kOperand, 0).O(Op(CONV, S, V)).Store(0).Zero(1);
    int32_t top = c.Pos();
    c.Local(0).O(Op(PUSH, S) | kOperand, 1).O(Op(ADD, S, V)).Store(0).Increment(1).LoopWhileBelow(1, n, top);
    c.Local(0).O(Op(RET, V));
    return c;
}

Code ArraySum(int32_t n) {
    Code c;
    // Filled from the last element down, so that each row of the array is made at its full length at once.
    c.Int(n - 1).O(Op(CONV, I, V)).Store(1);
    int32_t fill = c.Pos();
    // Local 1 is pushed twice, first as the value and then, converted to an integer, as the index,
    // so element i holds i and the sum can be checked.
    c.Local(1).Local(1).O(Op(CONV, V, I)).StoreAt(2);
    c.Local(1).O(Op(PUSHI, I, 0, 1)).O(Op(SUB, I, V)).Store(1);
    c.Local(1).Int(0).O(Op(SET, I, V, 5 << 8)).Branch(BT, fill);
    c.Zero(0).Zero(1);
    int32_t sum = c.Pos();
    c.Local(0).Local(1).O(Op(CONV, V, I)).LocalAt(2).O(Op(ADD, V, V)).Store(0).Increment(1).LoopWhileBelow(1, n, sum);
    c.Local(0).O(Op(RET, V));
    return c;
}

const char* const kStrings[] = {"", "x"};

// Loads the bytecode game once: script 0 is fib, codes 1 to 3 the other programs.
struct Game {
    bool ok = false;
    // As a member the built game outlives the constructor, so the memory given to the loader stays
    // valid while the scripts run.
    std::vector<uint8_t> data;
    Game() {
        MemoryManager::Init();
        std::string m = "version 16\ngame_name \"VMBench\"\nmajor 1\n";
        // The locals counts must cover the highest local each program uses: arrays uses 0 to 2 and
        // so declares 3.
        m += "code fib args=1 flags=4 bytes=" + Fib().Hex() + "\n";
        m += "code loop locals=2 bytes=" + Loop(10000000).Hex() + "\n";
        m += "code strings locals=2 bytes=" + StringBuild(100000).Hex() + "\n";
        m += "code arrays locals=3 bytes=" + ArraySum(1000000).Hex() + "\n";
        // The order of these script lines gives the indices that the benchmarks pass to RunScript.
        m += "script fib code=fib\nscript loop code=loop\nscript strings code=strings\nscript arrays code=arrays\n";
        data = BuildGame(ParseManifest(m, "bench_vm", "."), ScanResult());
        VM_Init();
        ok = Runner_LoadFromMemory(data.data(), (uint32_t)data.size()) && PrepareLoadedGame();
        if (!ok) std::fprintf(stderr, "bench_vm: %s\n", Runner_LoadError().c_str());
        // The programs push strings by number, so the table is pointed at kStrings, with its count
        // of 2, before any of them runs.
        VM_SetStringTable([](int32_t i) { return kStrings[i]; }, 2);
    }
};
// Built on first use and shared by the bytecode benchmarks; a run of the Lua ones alone never
// loads it.
Game& TheGame() {
    static Game g;
    return g;
}

double RunScript(int index, double arg, bool withArg) {
    QNValue result = QNValue_MakeUndefined();
    QNValue a = QNValue_MakeReal(arg);
    VMExec(Script_Get(index)->GetCode(), nullptr, nullptr, &result, nullptr, withArg ? 1 : 0, &a, 0);
    // Turns the result into a number that can be checked: a real as it is, a string as 1, anything
    // else as 0. It is read before the result is freed.
    double v = result.kind == VALUE_REAL ? result.val : (double)(result.kind == VALUE_STRING);
    QNValue_Free(&result);
    return v;
}

void Ours(benchmark::State& state, int script, double arg, bool withArg, double expect) {
    // This first use also loads the game, which keeps the loading outside the timed loop.
    if (!TheGame().ok) {
        state.SkipWithError("the bytecode game did not load");
        return;
    }
    double v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(v = RunScript(script, arg, withArg));
    // An exact comparison works because the expected sums are whole numbers below 2^53, which a
    // double holds exactly.
    if (v != expect) state.SkipWithError(("wrong result " + std::to_string(v)).c_str());
}

void Lua(benchmark::State& state, const char* source, double expect) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, source) != LUA_OK) {
        // The message belongs to the Lua state, so it is handed over before the state is closed.
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    // The compiled chunk is parked in the registry and pushed again for each call, so parsing is
    // not timed.
    int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    double v = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_call(L, 0, 1);
        // lua_isstring is also true for numbers, so the second test is needed to tell real text,
        // which counts as 1 as in RunScript.
        v = lua_isstring(L, -1) && !lua_isnumber(L, -1) ? 1.0 : lua_tonumber(L, -1);
        // Popping the result keeps the Lua stack from growing with every iteration.
        lua_pop(L, 1);
        benchmark::DoNotOptimize(v);
    }
    if (v != expect) state.SkipWithError(("wrong result " + std::to_string(v)).c_str());
    lua_close(L);
}
} // namespace

static void BM_Fib(benchmark::State& s) { Ours(s, 0, 27, true, 196418); }
static void BM_Loop(benchmark::State& s) { Ours(s, 1, 0, false, 49999995000000.0); }
static void BM_StringBuild(benchmark::State& s) { Ours(s, 2, 0, false, 1); }
static void BM_ArraySum(benchmark::State& s) { Ours(s, 3, 0, false, 499999500000.0); }

static void BM_FibLua(benchmark::State& s) {
    Lua(s, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(27)",
        196418);
}
static void BM_LoopLua(benchmark::State& s) {
    Lua(s, "local s = 0 local i = 0 while i < 10000000 do s = s + i i = i + 1 end return s", 49999995000000.0);
}
static void BM_StringBuildLua(benchmark::State& s) {
    Lua(s, "local s = '' local i = 0 while i < 100000 do s = s .. 'x' i = i + 1 end return s", 1);
}
static void BM_ArraySumLua(benchmark::State& s) {
    // Lua arrays start at 1, so element i + 1 holds i and the sum equals that of ArraySum.
    Lua(s,
        "local t = {} local i = 0 while i < 1000000 do t[i + 1] = i i = i + 1 end "
        "local s = 0 i = 0 while i < 1000000 do s = s + t[i + 1] i = i + 1 end return s",
        499999500000.0);
}

BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuildLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySumLua)->Unit(benchmark::kMillisecond);
