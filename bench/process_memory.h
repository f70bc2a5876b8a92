#pragma once

// The benchmark process's own memory, as the kernel counts it.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace process_memory {

// A field of /proc/self/status in MB: "VmRSS:" (resident now) or "VmHWM:"
// (the most resident since the start or the last reset_peak()).
inline double status_mb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Starts the peak ("VmHWM:") again from what is resident now.
inline void reset_peak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The bytes the heap hands out now, its free memory given back first.
inline double heap_bytes()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// Runs the program self again with args (a case run in a process of its
// own, so that no case's memory counts for another) and reads the count
// figures it prints on one line; none, with the case's errors printed, when
// it did not finish.
inline std::vector<double> figures_of_child(const char *self, const QStringList &args, qsizetype count)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self), args);
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != count) {
        std::printf("the case %s did not finish: %s\n", qPrintable(args.join(u' ')),
                    p.readAllStandardError().constData());
        return {};
    }
    std::vector<double> figures;
    for (const QByteArray &v : f)
        figures.push_back(v.toDouble());
    return figures;
}

} // namespace process_memory
