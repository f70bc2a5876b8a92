#pragma once

// What the start-up benchmarks share: their options, a start of a program
// timed from the fork to a line it prints, and the median of the runs.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>

struct StartBenchOptions
{
    int runs = 5;
    QString platform = QStringLiteral("offscreen");
};

// [--runs N] [--platform NAME] over the defaults given.
inline StartBenchOptions start_bench_options(const QStringList &args, StartBenchOptions options)
{
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == "--runs")
            options.runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == "--platform")
            options.platform = args.at(i + 1);
    }
    return options;
}

// The builds of Lumra to time: each --lumra PATH, else the one given (the
// build beside the bench).
inline QStringList start_bench_lumras(const QStringList &args, const QString &beside)
{
    QStringList lumras;
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--lumra"))
            lumras << args.at(i + 1);
    if (lumras.isEmpty())
        lumras << beside;
    return lumras;
}

// Starts program in env and answers the milliseconds from the fork to its
// line on stdout (-1 when it never came within timeout_ms); then lets it run
// settle_ms more and quits it as the session's end does.
inline double start_until_line(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                               const QByteArray &line, int timeout_ms, int settle_ms = 0)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    double ms = -1;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return ms;
    QByteArray out;
    while (!out.contains(line) && t.elapsed() < timeout_ms) {
        if (!p.waitForReadyRead(1000) && p.state() != QProcess::Running)
            break;
        out += p.readAllStandardOutput();
    }
    if (out.contains(line))
        ms = double(t.nsecsElapsed()) / 1e6;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settle_ms && p.state() == QProcess::Running)
        p.waitForFinished(100);
    p.terminate();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    return ms;
}

inline double start_median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}
