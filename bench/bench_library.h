#pragma once

// Runs the registered benchmarks of a program on a fresh library in a
// temporary data folder, filled once by fill before the first run.

#include "store/wm_db.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

inline int run_benchmarks_on_library(int argc, char **argv, const std::function<void(wm_DB &)> &fill)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    fill(*wm_DB::recreate_db());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
