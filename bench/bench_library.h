#pragma once

// Runs the registered benchmarks of a program on a fresh library in a
// temporary data folder, filled once by fill before the first run.

#include "app/wm_app_wiring.h"
#include "bench_main.h"
#include "platform/wm_allocator.h"
#include "store/wm_db.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

inline int run_benchmarks_on_library(int argc, char **argv, const std::function<void(wm_DB &)> &fill)
{
    wm_configure_allocator(); // measure with what the app runs with
    QCoreApplication app(argc, argv);
    wm_app_wiring::install();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    fill(*wm_DB::recreate_db());
    return run_registered_benchmarks(argc, argv);
}
