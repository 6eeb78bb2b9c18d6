// Loading a game data file of about 150 KB (a bytecode game packed by kxform at build time): the copy into
// writable memory, the checked pre-scan and chunk read, variable and builtin linking in the bytecode.
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Runner/Runner_Load.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
void Builtin(QNValue&, CInstance*, CInstance*, int, QNValue*) {}

std::vector<uint8_t> ReadData() {
    std::ifstream in(BENCH_LOAD_DATA, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_LoadGame(benchmark::State& state) {
    static const std::vector<uint8_t> data = ReadData();
    if (data.empty()) {
        state.SkipWithError("the benchmark's game file is missing");
        return;
    }
    if (Code_Function_Count() == 0)
        for (int i = 0; i < 60; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "bench_fn_%d", i);
            Code_Function_Register(name, Builtin, -1);
        }
    for (auto _ : state) {
        Code_Variable_Reset();
        bool ok = Runner_LoadFromMemory(data.data(), (uint32_t)data.size());
        if (!ok) {
            state.SkipWithError(Runner_LoadError().c_str());
            break;
        }
        benchmark::DoNotOptimize(g_Load.codeEntries.data());
        FreeLoadedGame();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["file_bytes"] = (double)data.size();
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMicrosecond);
} // namespace
