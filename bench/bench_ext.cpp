// Calls across the extension-library boundary.
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Library.h"
#include <benchmark/benchmark.h>

// A defined two-real function of a library beside the program, called with two numbers (a real result).
static void BM_ExtensionCall(benchmark::State& state) {
    MemoryManager::Init();
    int kinds[2] = {0, 0};
    int id = DLL_Define("ShapesTest.dll", "add_reals", 0, 2, kinds, false);
    if (id < 0) {
        state.SkipWithError("the test extension library is not beside the benchmark");
        return;
    }
    QNValue args[2] = {QNValue_MakeReal(1.5), QNValue_MakeReal(2.25)};
    QNValue result = QNValue_MakeReal(0);
    for (auto _ : state) {
        DLL_Call(id, 2, args, &result);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result.val != 3.75) state.SkipWithError("the call gave a wrong sum");
}
BENCHMARK(BM_ExtensionCall);
