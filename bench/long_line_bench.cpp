// One very long paragraph opened in the editor's storage and layout, against
// the same characters in short paragraphs (lines of 80 characters): the
// sheet stored and its top shown (its first screen laid out and painted: the
// long paragraph is laid out whole, the short ones only as far as shown). Each
// case runs in a child process of its own, so its memory is its own; the
// row prints the memory at the peak and after (above the child's memory
// before it began), in bytes a character, the time, in ns a character, and
// the time of painting the first screen again, in ms, and the ratios of the long paragraph to the short ones (target: at most
// 2x each).
//
// Shapes: words (a plain text of one line), and `*`, `_` and backquotes
// each escaped (a Markdown line kept as plain text: every character has a
// hidden marker and a format of its own). Qt kept a laid-out block's
// glyphs and each character's break rules for as long as the block was
// shown; the peak, while a long paragraph is laid out whole, is still
// above the short paragraphs' (its every character shaped at once).
//
// `long_line_bench SHAPE CHARS` runs the long paragraph of one case in this
// process (for valgrind --tool=massif or callgrind).
#include "bench_app.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextDocument>

#include <cstdio>
#include <string>

namespace {

// The resident memory now and at its peak, in bytes.
struct Resident
{
    qint64 now = 0, peak = 0;
};

Resident resident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    Resident r;
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kb = [&line](const char *key) {
            return line.startsWith(key) ? line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024
                                        : -1;
        };
        if (const qint64 v = kb("VmRSS:"); v >= 0)
            r.now = v;
        if (const qint64 v = kb("VmHWM:"); v >= 0)
            r.peak = v;
    }
    return r;
}

// The Markdown of chars displayed characters of shape, in one line or in
// lines of 80 characters.
QString markdown(const QString &shape, qsizetype chars, bool short_lines)
{
    QString md;
    md.reserve(chars * 2 + chars / 40);
    quint32 seed = 12345;
    qsizetype shown = 0;
    while (shown < chars) {
        seed = seed * 1103515245u + 12345u;
        if (shape == QStringLiteral("words")) {
            static const char *const words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet ", "elit ", "sed ", "do "};
            const QString w = QString::fromLatin1(words[(seed >> 16) % 8]);
            md += w;
            shown += w.size();
        } else {
            md += u'\\';
            md += QStringLiteral("*_`").at(int((seed >> 16) % 3));
            ++shown;
        }
        if (short_lines && shown / 80 != (shown - 1) / 80 && shown < chars) {
            md += u'\n';
            ++shown;
        }
    }
    return md;
}

void ask_size(wm_LayoutManager *layout)
{
    const QSizeF size = layout->documentSize();
    if (size.isEmpty())
        std::fprintf(stderr, "the sheet takes no space\n");
}

// One case in this process: prints "ns bytes-at-peak bytes-after" a character.
int run_case(const QString &shape, qsizetype chars, bool short_lines)
{
    const QString md = markdown(shape, chars, short_lines);
    const Resident before = resident();
    QElapsedTimer clock;
    clock.start();
    {
        wm_TextStorage storage;
        storage.document()->setTextWidth(700);
        storage.set_full_string(md);
        storage.finish_rendering();
        // As a view shows the sheet's top: its size asked for, its first
        // screen laid out and painted (a long paragraph is laid out whole).
        ask_size(storage.layout_manager());
        QImage image(700, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, 0, 700, 800);
        storage.layout_manager()->draw(&painter, context);
        painter.end();
        const double ns = double(clock.nsecsElapsed());
        const Resident after = resident();
        // The first screen painted again (a scroll, a blink of the caret).
        clock.restart();
        QPainter again(&image);
        storage.layout_manager()->draw(&again, context);
        again.end();
        const double repaint_ms = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%.1f %.1f %.1f %.2f\n", ns / double(chars), double(after.peak - before.now) / double(chars),
                    double(after.now - before.now) / double(chars), repaint_ms);
    }
    return 0;
}

struct Figures
{
    double ns = 0, peak = 0, after = 0, repaint_ms = 0;
};

Figures child(const char *self, const QString &shape, qsizetype chars, bool short_lines)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self),
            {shape, QString::number(chars), short_lines ? QStringLiteral("short") : QStringLiteral("long")});
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4) {
        std::printf("the case %s %lld did not finish: %s\n", qPrintable(shape), static_cast<long long>(chars),
                    p.readAllStandardError().constData());
        return {};
    }
    return {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv); // fonts are measured
    if (argc >= 3)
        return run_case(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toLongLong(),
                        argc > 3 && std::string(argv[3]) == "short");
    for (const char *shape : {"words", "escaped"}) {
        for (const qsizetype chars : {qsizetype(200'000), qsizetype(2'000'000)}) {
            const Figures l = child(argv[0], QString::fromLatin1(shape), chars, false);
            const Figures s = child(argv[0], QString::fromLatin1(shape), chars, true);
            std::printf("%s, %lld characters in one paragraph: %.0f ns, %.0f B at the peak, %.0f B after a character, "
                        "painted again in %.1f ms; in lines of 80: %.0f ns, %.0f B, %.0f B, %.1f ms; ratios %.2f %.2f "
                        "%.2f %.2f (target <= 2)\n",
                        shape, static_cast<long long>(chars), l.ns, l.peak, l.after, l.repaint_ms, s.ns, s.peak,
                        s.after, s.repaint_ms, l.ns / s.ns, l.peak / s.peak, l.after / s.after,
                        l.repaint_ms / s.repaint_ms);
            std::fflush(stdout);
        }
    }
    return 0;
}
