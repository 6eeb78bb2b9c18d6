// The benchmarks' main: the hooks through which lower modules reach the ones above them are put in place as the
// runtime's start-up puts them, then Google Benchmark runs the benchmarks the command line names.
#include "Runner/Runner_Subsystems.h"
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    Subsystem::InstallModuleHooks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
