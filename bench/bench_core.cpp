// Benchmarks of the engine core's building blocks.
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include <benchmark/benchmark.h>

// Copying a value into a cell and releasing it again: a number, a shared string, a shared array.
static void BM_ValueCopyRelease(benchmark::State& state) {
    MemoryManager::Init();
    QNValue src = QNValue_MakeUndefined();
    switch (state.range(0)) {
    case 0:
        src = QNValue_MakeReal(42.5);
        break;
    case 1:
        QNValue_MakeString(&src, "a shared text of moderate length");
        break;
    default:
        for (int i = 0; i < 16; ++i) {
            QNValue n = QNValue_MakeReal(i);
            QNValue_SetWithIndex(&src, &n, i);
        }
        break;
    }
    QNValue dst = QNValue_MakeUndefined();
    for (auto _ : state) {
        QNValue_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        QNValue_Free(&dst);
    }
    state.SetLabel(QNValueKind(&src));
    QNValue_Free(&src);
}
BENCHMARK(BM_ValueCopyRelease)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
