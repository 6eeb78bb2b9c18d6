// Benchmarks of the engine core's building blocks.
#include "Code/Code_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Hash.h"
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
        // src keeps its own hold on the string or array through the whole loop, so freeing dst
        // gives up a share and does not destroy the contents.
        QNValue_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        QNValue_Free(&dst);
    }
    // The label is taken from src while it still holds its value.
    state.SetLabel(QNValueKind(&src));
    QNValue_Free(&src);
}
BENCHMARK(BM_ValueCopyRelease)->Arg(0)->Arg(1)->Arg(2);

namespace {

constexpr int kKeyCount = 1000000;

// One million distinct non-negative keys, and a query list that alternates a present key and an absent one.
struct KeySet {
    std::vector<int32_t> keys;
    std::vector<int32_t> queries;
    KeySet() {
        std::mt19937 rng(2101988);
        std::uniform_int_distribution<int32_t> dist(0, 0x7FFFFFFE);
        // Rejects duplicate keys here and later proves that a miss is absent, so it must hold
        // every key before the queries are made.
        std::unordered_set<int32_t> seen;
        seen.reserve(kKeyCount * 2);
        while ((int)keys.size() < kKeyCount) {
            int32_t k = dist(rng);
            if (seen.insert(k).second) keys.push_back(k);
        }
        queries.reserve(kKeyCount);
        for (int i = 0; (int)queries.size() < kKeyCount; ++i) {
            queries.push_back(keys[(size_t)(i * 7919) % keys.size()]);
            // Drawn from the same range as the keys and redrawn while it matches one, so hits and
            // misses look alike to the hash.
            int32_t miss;
            do
                miss = dist(rng);
            while (seen.count(miss));
            queries.push_back(miss);
        }
    }
};

// Built once, on the first call, and shared, so both map benchmarks store the same keys and ask
// for them in the same order. Callers fetch it before their timed loop.
const KeySet& Keys() {
    static KeySet set;
    return set;
}

void BM_RobinHoodMapFind(benchmark::State& state) {
    const KeySet& ks = Keys();
    RobinHoodMap<int32_t, int32_t> map(8);
    for (int32_t i = 0; i < kKeyCount; ++i)
        map.Insert(ks.keys[(size_t)i], i);
    size_t q = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const int32_t* v = map.Find(ks.queries[q]);
        hits += v != nullptr;
        benchmark::DoNotOptimize(v);
        // Wraps with a compare, which keeps a division out of the timed loop.
        if (++q == ks.queries.size()) q = 0;
    }
    // Close to 0.5 when the map works, since hits and misses alternate from a hit: 3 lookups give
    // 2 / 3, 1,000 give 0.5.
    state.counters["hit_ratio"] = benchmark::Counter((double)hits / (double)state.iterations());
}
BENCHMARK(BM_RobinHoodMapFind);

void BM_StdUnorderedMapFind(benchmark::State& state) {
    const KeySet& ks = Keys();
    // Grows as it fills, but that happens before timing starts, so only lookups are measured.
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t i = 0; i < kKeyCount; ++i)
        map.emplace(ks.keys[(size_t)i], i);
    size_t q = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        auto it = map.find(ks.queries[q]);
        hits += it != map.end();
        benchmark::DoNotOptimize(it);
        if (++q == ks.queries.size()) q = 0;
    }
    state.counters["hit_ratio"] = benchmark::Counter((double)hits / (double)state.iterations());
}
BENCHMARK(BM_StdUnorderedMapFind);

} // namespace
