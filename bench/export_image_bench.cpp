// The long-image export, end to end and offscreen: a 100 KB and a 1 MB
// mixed sheet (stored as an import makes it) exported through the export
// screen and its page into one file, timed from the confirmed target to the
// last image written. Yardstick in the same run: the same article HTML laid
// out in a QTextDocument 750 px wide, painted at scale 2 into tiles and
// written as JPEG with QImageWriter. Memory: the peak resident size (VmHWM)
// of Lumra plus its web-engine processes, above what they held once the
// screen was ready, against the RGBA size of the article as one untiled image.
//
// Targets: time <= 3x the yardstick; t(1 MB) <= 12x t(100 KB); peak <= 1.5 GiB
// above idle and <= 1/4 of one untiled image's RGBA size.
#include "app/wm_app_wiring.h"
#include "bench_main.h"
#include "export/wm_export_html.h"
#include "platform/wm_allocator.h"
#include "platform/wm_reveal.h"
#include "platform/wm_url_schemes.h"
#include "publish/wm_export_image_web_view_controller.h"
#include "store/wm_db.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "stored_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

namespace {

QString mixed_sheet(qint64 bytes)
{
    QString md = QStringLiteral("# A long mixed sheet\n");
    int i = 0;
    while (md.size() < bytes) {
        switch (i % 6) {
        case 0: md += QStringLiteral("## Part %1\n").arg(i); break;
        case 1: md += QStringLiteral("- first item of the list\n- second item with **bold** text\n"); break;
        case 2: md += QStringLiteral("```\nfor (int i = 0; i < n; ++i)\n    total += i;\n```\n"); break;
        case 3: md += QStringLiteral("| a | b |\n|---|---|\n| %1 | %2 |\n").arg(i).arg(i * 2); break;
        default:
            md += QStringLiteral("Paragraph %1 says something worth reading, with *emphasis* and a [link](https://example.com).\n").arg(i);
        }
        ++i;
    }
    return md;
}

// A memory figure of /proc/<pid>/status in KiB: "VmHWM:" (the peak) or "VmRSS:".
qint64 vm_kib(qint64 pid, const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &c : f.readAll().split(' '))
            if (c.trimmed().toLongLong() > 0) {
                out << c.trimmed().toLongLong();
                out << descendants(c.trimmed().toLongLong());
            }
    }
    return out;
}

struct Figures
{
    double seconds = 0;
    double yardstick = 0;
    qint64 peak_self_kib = 0;
    qint64 peak_web_kib = 0;
    // Lumra and its web engine resident once the screen is ready, before the export.
    qint64 idle_kib = 0;
    qint64 untiled_rgba_kib = 0;
};

double yardstick_seconds(const QString &markdown, qint64 *height_px)
{
    QElapsedTimer t;
    t.start();
    wm_ExportHTML writer;
    QTextDocument doc;
    doc.setHtml(writer.export_to_string(markdown, false));
    doc.setTextWidth(750);
    const int total = int(doc.size().height());
    *height_px = qint64(total) * 2;
    QTemporaryDir out;
    const int tile = 8000;
    for (int y = 0, n = 0; y < total; y += tile, ++n) {
        const int h = std::min(tile, total - y);
        QImage img(1500, h * 2, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(2, 2);
        p.translate(0, -y);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(0, y, 750, h);
        doc.documentLayout()->draw(&p, ctx);
        p.end();
        QImageWriter w(out.filePath(QStringLiteral("%1.jpeg").arg(n)), "jpeg");
        w.setQuality(92);
        w.write(img);
    }
    return t.elapsed() / 1000.0;
}

Figures export_once(const QString &guid, const QString &markdown)
{
    Figures f;
    QTemporaryDir out;
    QPointer<wm_ExportImageWebViewController> screen = new wm_ExportImageWebViewController;
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->set_share_guids({guid});
    bool ready = false;
    QObject::connect(screen, &wm_ExportImageWebViewController::page_prepared, [&](bool ok) { ready = ok; });
    screen->show_window();
    QElapsedTimer wait;
    wait.start();
    while (!ready && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 self = QCoreApplication::applicationPid();
    f.idle_kib = vm_kib(self, "VmRSS:");
    for (qint64 child : descendants(self))
        f.idle_kib += vm_kib(child, "VmRSS:");
    QElapsedTimer t;
    t.start();
    screen->start_export(out.filePath(QStringLiteral("sheet.jpeg")));
    while (screen && t.elapsed() < 1800000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        f.peak_self_kib = std::max(f.peak_self_kib, vm_kib(self, "VmHWM:"));
        qint64 web = 0;
        for (qint64 child : descendants(self))
            web += vm_kib(child, "VmHWM:");
        f.peak_web_kib = std::max(f.peak_web_kib, web);
    }
    f.seconds = t.elapsed() / 1000.0;
    qint64 height = 0;
    f.yardstick = yardstick_seconds(markdown, &height);
    f.untiled_rgba_kib = height * 1500 * 4 / 1024;
    return f;
}

void report(const char *name, const Figures &f)
{
    const qint64 above = f.peak_self_kib + f.peak_web_kib - f.idle_kib;
    std::printf("%s: export %.2f s, yardstick %.2f s, ratio %.2f (target <= 3)\n", name, f.seconds, f.yardstick,
                f.yardstick > 0 ? f.seconds / f.yardstick : 0.0);
    std::printf("%s: peak Lumra %lld KiB + web engine %lld KiB, idle %lld KiB, above idle %lld KiB "
                "(target <= 1572864), untiled RGBA %lld KiB, above idle / untiled %.3f (target <= 0.25)\n",
                name, (long long)f.peak_self_kib, (long long)f.peak_web_kib, (long long)f.idle_kib, (long long)above,
                (long long)f.untiled_rgba_kib, f.untiled_rgba_kib ? double(above) / f.untiled_rgba_kib : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    wm_prepare_web_engine();
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    wm_DB::recreate_db();
    wm_app_wiring::install();
    // The written images are not shown in a file manager while measuring.
    wm_Reveal::set_handler([](const QString &, const QString &) {});
    wm_Options::shared_options()->set_export_multiple_to_single(false);
    Figures small, large;
    // Stored as an import makes it, so fences and tables are drawn as such.
    const QString md_small = lumra_test::stored_markdown(mixed_sheet(100 * 1024));
    const QString md_large = lumra_test::stored_markdown(mixed_sheet(1024 * 1024));
    const QString g_small = wm_DBSheets::shared_db()->new_sheet_with_group(QStringLiteral("0"), 1, md_small, false, 1, 1);
    const QString g_large = wm_DBSheets::shared_db()->new_sheet_with_group(QStringLiteral("0"), 2, md_large, false, 1, 1);
    benchmark::RegisterBenchmark("export_image/100KB", [&](benchmark::State &state) {
        for (auto _ : state) {
            small = export_once(g_small, md_small);
            state.SetIterationTime(small.seconds);
            report("100 KB", small);
        }
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("export_image/1MB", [&](benchmark::State &state) {
        for (auto _ : state) {
            large = export_once(g_large, md_large);
            state.SetIterationTime(large.seconds);
            report("1 MB", large);
        }
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    const int rc = run_registered_benchmarks(argc, argv);
    if (small.seconds > 0 && large.seconds > 0)
        std::printf("t(1 MB) / t(100 KB) = %.2f (target <= 12)\n", large.seconds / small.seconds);
    return rc;
}
