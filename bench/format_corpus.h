#pragma once

#include "app/wm_app_wiring.h"
#include "platform/wm_allocator.h"

#include <QApplication>
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

// A deterministic corpus of mixed sheet Markdown in Lumra's dialect:
// headings, lists, quotes, code blocks, comment blocks, inline markup, URLs,
// e-mails and attachment flags, cut to about the requested size in UTF-8
// bytes. Shared by the format benchmarks so that they measure the same text.
namespace format_corpus {

inline QString b64(const QString &s) { return QString::fromLatin1(s.toUtf8().toBase64()); }

inline QString sheet_markdown(qsizetype bytes, quint32 seed = 42)
{
    QRandomGenerator rng(seed);
    static const QStringList words = {"lumra", "sheet", "writing", "markdown", "idea", "plan", "draft", "note",
                                      "table", "render", "parse", "quick", "brown", "fox", "jumps", "over",
                                      "lazy", "dog", "\xe4\xb8\xad\xe6\x96\x87", "caf\xc3\xa9"};
    auto word = [&] { return words[rng.bounded(qsizetype(words.size()))]; };
    auto sentence = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += u' ';
            switch (rng.bounded(14)) {
            case 0: s += QStringLiteral("**%1**").arg(word()); break;
            case 1: s += QStringLiteral("*%1*").arg(word()); break;
            case 2: s += QStringLiteral("`%1()`").arg(word()); break;
            case 3: s += QStringLiteral("~~%1~~").arg(word()); break;
            case 4: s += QStringLiteral("::%1::").arg(word()); break;
            case 5: s += QStringLiteral("https://example.org/%1_%2").arg(word(), word()); break;
            case 6: s += QStringLiteral("%1@example.com").arg(word()); break;
            case 7:
                s += QStringLiteral("![lnk:%1?%2?]").arg(b64(word()), b64(QStringLiteral("https://lumra.app")));
                break;
            default: s += word(); break;
            }
        }
        return s;
    };
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    QString out;
    qsizetype size = 0;
    while (size < bytes) {
        QString para;
        switch (rng.bounded(12)) {
        case 0: para = QStringLiteral("# ") + sentence(4); break;
        case 1: para = QStringLiteral("## ") + sentence(5); break;
        case 2: para = QStringLiteral("- ") + sentence(8); break;
        case 3: para = QStringLiteral("\t- ") + sentence(6); break;
        case 4: para = QStringLiteral("%1. ").arg(rng.bounded(1, 20)) + sentence(7); break;
        case 5: para = QStringLiteral("> ") + sentence(12); break;
        case 6: para = QStringLiteral("`` int x = %1; // *not* markup").arg(rng.bounded(100)); break;
        case 7: para = QStringLiteral("%% ") + sentence(5); break;
        case 8: para = QStringLiteral("![img:%1?photo.png?640x480?small]").arg(key); break;
        case 9: para = QString(); break;
        default: para = sentence(int(rng.bounded(8, 40))); break;
        }
        para += u'\n';
        size += para.toUtf8().size();
        out += para;
    }
    return out;
}

// Thread CPU time: the machine is shared, and wall time there mostly
// measures the other loads.
inline double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The best of a few runs, in milliseconds of this thread's CPU time.
inline double best_ms(const std::function<void()> &fn, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = thread_cpu_ms();
        fn();
        best = std::min(best, thread_cpu_ms() - t0);
    }
    return best;
}

} // namespace format_corpus

// The main of the format benchmarks: "--ratios" prints only the summary
// against md4c; a full run prints it after the benchmarks, a filtered run
// (one being profiled) does not.
// A program's own mode (passes_mode, when given) runs instead when it
// answers true for the arguments.
inline int run_format_bench(int argc, char **argv, void (*print_ratios)(),
                            bool (*passes_mode)(int argc, char **argv) = nullptr)
{
    wm_configure_allocator(); // measure with what the app runs with
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // fonts are measured
    wm_app_wiring::install();
    if (argc == 2 && std::string(argv[1]) == "--ratios") {
        print_ratios();
        return 0;
    }
    if (passes_mode && passes_mode(argc, argv))
        return 0;
    bool only_some = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_filter", 0) == 0)
            only_some = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!only_some)
        print_ratios();
    benchmark::Shutdown();
    return 0;
}

