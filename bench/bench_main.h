#pragma once

#include <benchmark/benchmark.h>

// Runs the registered benchmarks as Google Benchmark's own main does (the
// caller sets up the allocator, the application object and any data first).
inline int run_registered_benchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
