#pragma once

#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// Runs a case in a child process that may map at most megabytes more than
// it has and spend at most cpu_seconds of processor time: the case answers
// "" when it holds, else what went wrong. A case past the limits is killed
// or fails to allocate; either way the child does not exit with 0. setup,
// when given, runs in the child before the limits: what the case starts
// from, and the threads it starts (a thread started under the bound may
// fail to, and the case then waits for ever).
inline void in_child(const char *name, qint64 megabytes, int cpu_seconds, const std::function<std::string()> &run,
                     const std::function<void()> &setup = {})
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [&] {
        if (setup)
            setup();
        rlimit cpu{rlim_t(cpu_seconds), rlim_t(cpu_seconds)};
        setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        QFile statm(QStringLiteral("/proc/self/statm"));
        const qint64 mapped =
            statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
        rlimit as{};
        getrlimit(RLIMIT_AS, &as);
        as.rlim_cur = rlim_t(mapped + (megabytes << 20));
        setrlimit(RLIMIT_AS, &as);
#endif
        const std::string failure = run();
        std::fprintf(stderr, "%s", failure.c_str());
        std::fflush(stderr);
        std::_Exit(failure.empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << name;
}
