// Script objects: property get and put on an object with 8 properties, a lookup three prototypes up the chain,
// a call through a function object (a native one and a script one), Array push/pop and sort (100,000 numbers by a
// comparator, 32,000 in order by text and by a comparator that always answers -1), and a RegExp
// replace over 1 MB of text.
#include "Code/VM_Call.h"
#include "Javascript/Javascript_Builtins.h"
#include "Javascript/Javascript_Compiled.h"
#include "Javascript/Javascript_Library.h"
#include "Object/Object_GC.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char* const kNames[8] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

struct Runtime {
    Runtime() {
        ObjectRuntimeEnabled = true;
        g_DefaultObjectSlotCount = 8;
        JS_RegisterBuiltins();
        JS_InitPrototypes();
    }
    ~Runtime() {
        VM_FreeAllObjects();
        ScriptObjectPool_FreeAll();
        ObjectRuntimeEnabled = false;
        JS_ResetRuntime();
    }
};

QNObjectBase* ObjectWithEight() {
    QNObjectBase* o = JS_NewPlainObject();
    for (int i = 0; i < 8; ++i) o->AddReal(kNames[i], i, 7);
    return o;
}

void BM_PropertyGet(benchmark::State& state) {
    Runtime rt;
    QNObjectBase* o = ObjectWithEight();
    double sum = 0;
    int i = 0;
    for (auto _ : state) {
        QNValue v;
        JS_Object_Get(o, &v, kNames[i++ & 7]);
        sum += v.val;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PropertyGet);

void BM_PropertyPut(benchmark::State& state) {
    Runtime rt;
    QNObjectBase* o = ObjectWithEight();
    int i = 0;
    for (auto _ : state) {
        QNValue v = QNValue_MakeReal(i);
        JS_Object_Put(o, &v, kNames[i++ & 7], false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PropertyPut);

// The property lives on the third prototype above the object; every object on the way has 8 others.
void BM_PrototypeChainGet(benchmark::State& state) {
    Runtime rt;
    QNObjectBase* top = JS_NewPlainObject();
    top->AddReal("inherited", 42, 7);
    QNObjectBase* o = top;
    for (int level = 0; level < 3; ++level) {
        QNObjectBase* below = ObjectWithEight();
        below->prototype = o;
        o = below;
    }
    double sum = 0;
    for (auto _ : state) {
        QNValue v;
        JS_Object_Get(o, &v, "inherited");
        sum += v.val;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrototypeChainGet);

void Add(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetReal(&out, JS_Arg(argc, args, 0).val + JS_Arg(argc, args, 1).val);
}

void BM_FunctionCallNative(benchmark::State& state) {
    Runtime rt;
    CScriptRef* f = JS_MakeBuiltinFunction(Add, 2, false);
    QNObjectBase* self = JS_NewPlainObject();
    QNValue args[2] = {QNValue_MakeReal(1), QNValue_MakeReal(2)};
    double sum = 0;
    for (auto _ : state) {
        QNValue out = QNValue_MakeUndefined();
        JS_CallFunction(self, &out, f, 2, args);
        sum += out.val;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionCallNative);

// A script function whose compiled body adds its two arguments.
QNValue* AddScript(CInstance*, CInstance*, QNValue* result, int argc, QNValue** args) {
    QNValue_SetReal(result, args[0]->val + args[1]->val);
    (void)argc;
    return result;
}

void BM_FunctionCallScript(benchmark::State& state) {
    Runtime rt;
    JS_SetScriptRunner([](int32_t, QNObjectBase* self, QNValue* out, int argc, QNValue* args, QNObjectBase*) {
        QNValue* argv[2] = {&args[0], &args[1]};
        AddScript(JS_AsSelf(self), JS_AsSelf(self), out, argc, argv);
    });
    CScriptRef* f = JS_MakeBuiltinFunction(Add, 2, false);
    f->nativeCall = nullptr;
    f->scriptIndex = 0; // runs through the script runner
    QNObjectBase* self = JS_NewPlainObject();
    QNValue args[2] = {QNValue_MakeReal(1), QNValue_MakeReal(2)};
    double sum = 0;
    for (auto _ : state) {
        QNValue out = QNValue_MakeUndefined();
        JS_CallFunction(self, &out, f, 2, args);
        sum += out.val;
    }
    benchmark::DoNotOptimize(sum);
    JS_SetScriptRunner(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionCallScript);
// The method of an object's prototype chain, called with self.
void CallMethod(QNObjectBase* self, const char* name, int argc, QNValue* args, QNValue* out) {
    QNValue m = QNValue_MakeUndefined();
    JS_Object_GetOwned(self, &m, name);
    JS_CallFunction(self, out, m.obj, argc, args);
    QNValue_Free(&m);
}

// push one million numbers onto an array, then pop them all.
void BM_ArrayPushPop1M(benchmark::State& state) {
    Runtime rt;
    for (auto _ : state) {
        QNValue a = QNValue_MakeUndefined();
        JS_NewArrayObject(&a, 8);
        for (int i = 0; i < 1000000; ++i) {
            QNValue v = QNValue_MakeReal(i), out = QNValue_MakeUndefined();
            CallMethod(a.obj, "push", 1, &v, &out);
        }
        for (int i = 0; i < 1000000; ++i) {
            QNValue out = QNValue_MakeUndefined();
            CallMethod(a.obj, "pop", 0, nullptr, &out);
            QNValue_Free(&out);
        }
        QNValue_Free(&a);
    }
    state.SetItemsProcessed(state.iterations() * 2000000);
}
BENCHMARK(BM_ArrayPushPop1M)->Unit(benchmark::kMillisecond);

void Difference(QNValue& out, CInstance*, CInstance*, int argc, QNValue* args) {
    QNValue_SetReal(&out, args[0].val - args[1].val);
}

// sort 100,000 numbers (a fixed pseudo-random order) with a comparator function.
void BM_ArraySort100K(benchmark::State& state) {
    Runtime rt;
    CScriptRef* cmp = JS_MakeBuiltinFunction(Difference, 2, false);
    QNValue cmpValue = JS_ObjectValue(cmp);
    for (auto _ : state) {
        state.PauseTiming();
        QNValue a = QNValue_MakeUndefined();
        JS_NewArrayObject(&a, 100000);
        QNObjectBase* storage = JS_ElementStorage(a.obj);
        uint32_t x = 12345;
        for (uint32_t i = 0; i < 100000; ++i) {
            x = x * 1103515245u + 12345u;
            JS_ArrayStoreSetElement(storage, i, QNValue_MakeReal((x >> 8) % 1000000));
        }
        state.ResumeTiming();
        QNValue out = QNValue_MakeUndefined();
        CallMethod(a.obj, "sort", 1, &cmpValue, &out);
        QNValue_Free(&a);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ArraySort100K)->Unit(benchmark::kMillisecond);

// Returns -1 whatever it is given: the answer that made a partitioning sort quadratic.
void AlwaysLess(QNValue& out, CInstance*, CInstance*, int, QNValue*) { QNValue_SetReal(&out, -1); }

// sort the numbers 0 .. 31,999 in order: with the default comparison (by text), and with a comparator that always
// answers -1. The comparisons made per sort are reported with the time.
void BM_ArraySort32K(benchmark::State& state) {
    Runtime rt;
    static int64_t comparisons = 0;
    CScriptRef* counted = JS_MakeBuiltinFunction([](QNValue& out, CInstance* s, CInstance* o, int argc, QNValue* args) {
        ++comparisons;
        AlwaysLess(out, s, o, argc, args);
    }, 2, false);
    QNValue cmpValue = JS_ObjectValue(counted);
    const bool withComparator = state.range(0) != 0;
    comparisons = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QNValue a = QNValue_MakeUndefined();
        JS_NewArrayObject(&a, 32000);
        QNObjectBase* storage = JS_ElementStorage(a.obj);
        for (uint32_t i = 0; i < 32000; ++i) JS_ArrayStoreSetElement(storage, i, QNValue_MakeReal(i));
        state.ResumeTiming();
        QNValue out = QNValue_MakeUndefined();
        CallMethod(a.obj, "sort", withComparator ? 1 : 0, &cmpValue, &out);
        QNValue_Free(&a);
    }
    state.SetItemsProcessed(state.iterations() * 32000);
    if (withComparator) state.counters["comparisons"] = benchmark::Counter((double)comparisons / (double)state.iterations());
    state.SetLabel(withComparator ? "comparator always -1" : "default comparison");
}
BENCHMARK(BM_ArraySort32K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A global RegExp replace over 1 MB of text (every "o" and the word character after it: about 90,000 matches), called
// on the primitive text the way compiled code calls it.
void BM_RegExpReplace1MB(benchmark::State& state) {
    Runtime rt;
    std::string text;
    while (text.size() < (1u << 20)) text += "the quick brown fox jumps over the lazy dog; ";
    text.resize(1u << 20);
    kxl::Value subject(text.c_str());
    QNValue rx = QNValue_MakeUndefined();
    QNValue args[2] = {QNValue_MakeUndefined(), QNValue_MakeUndefined()};
    QNValue_MakeString(&args[0], "o(\\w)");
    QNValue_MakeString(&args[1], "g");
    JS_RegExp_construct(rx, nullptr, nullptr, 2, args);
    kxl::Value re(rx);
    size_t length = 0;
    for (auto _ : state) {
        kxl::Value r = kxl::CallMethod(subject, "replace", re, "0$1");
        length += std::strlen(r.Text());
    }
    benchmark::DoNotOptimize(length);
    QNValue_Free(&rx);
    QNValue_Free(&args[0]);
    QNValue_Free(&args[1]);
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_RegExpReplace1MB)->Unit(benchmark::kMillisecond);
} // namespace
