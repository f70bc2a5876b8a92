// Speed of the exports against yardsticks run on the same bytes in the same
// run, at 1 MB and 3 MB of sheet Markdown (format_corpus):
//   HTML  export_to_string against md4c's md_html (thread CPU time), with the
//         parse (the structure parser) and the walk (the writer) apart;
//   DOCX  the DOCX writer against "pandoc -t docx" on the same Markdown
//         (wall time: pandoc is a process of its own);
//   PDF   the PDF export (plain, and with a footnote every 20 paragraphs)
//         against the HTML laid out in a QTextDocument and printed to an A4
//         QPdfWriter (wall time: printing runs in the web engine's
//         processes);
//         and, for the floor of any web-view print, the web engine loading
//         that same HTML and printing it, with no script and nothing after;
//   and t(3 MB) / t(1 MB) for each format. Targets: HTML <= 3x md_html
// (walk <= 1x), DOCX <= 0.1x pandoc, PDF <= 1x the Qt print path, each
// scaling <= 3.5.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/export_bench [html|md|txt|docx|pdf]
// "export_bench pdf-stages" times the PDF export's stages apart (the
// page's load, its printing, the post-processing) at 1 MB and 3 MB.
// "export_bench pdf-page N FILE [tables]" writes the page the PDF writer
// prints for N MB (with tables and stored images) to FILE.
// "export_bench pdf-post FILE [MB]" times the PDF post-processing alone
// (blank pages, A4, footer) on FILE, first written as the printed PDF of
// MB (1 unless told) when absent; "export_bench pdf-post-scaling" prints
// its growth from 1 MB to 3 MB against the pages'.
// "export_bench profile-html" parses and writes 100 KB once, and runs
// md_html on the same bytes, printing no figures: a short run for
// callgrind (compare the inclusive counts of export_to_string,
// export_for_doc and md_html). "export_bench dump FORMAT FILE" writes the
// export of 1 MB with footnotes, tables and images in FORMAT (html, md,
// txt, docx) to FILE, to compare builds' outputs. "export_bench
// profile-docx N [FILE]" writes the DOCX of N MB once (to FILE when given),
// for a profiler;
// "export_bench profile-pdf N [notes]" times one PDF export of N MB, plain or
// with a footnote every 20 paragraphs. "export_bench first-pdf" prints the
// longest pause of the GUI thread in the first PDF export of a process and
// in the second; "export_bench engine-start" times the web engine's steps
// of that first export on the GUI thread one by one. "export_bench
// gui-pauses FORMAT [MB] [notes]" lists the pauses of the GUI thread over
// 50 ms while a long sheet (1 MB unless told) is exported as the app does,
// against an idle loop's pauses over as long; with LUMRA_BENCH_CLOCK set it
// first prints the monotonic clock at the export's start, so that a pause
// can be found in a profile of the run (perf record -k CLOCK_MONOTONIC).

#include "export/wm_export_docx.h"
#include "export/wm_export_html.h"
#include "export/wm_export_markdown.h"
#include "export/wm_export_pdf.h"
#include "export/wm_export_txt.h"
#include "export/wm_exporter.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_table.h"
#include "library/wm_attachments.h"
#include "format/wm_markdown_utils.h"
#include "format_corpus.h"
#include "keystroke_timing.h"
#include "platform/wm_allocator.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_url_schemes.h"
#include "platform/wm_web.h"
#include "store/wm_db.h"
#include "store/wm_options.h"

#include <md4c-html.h>
#include <poppler-qt6.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <functional>
#include <utility>
#include <string>

namespace {

const qint64 kMB = 1024 * 1024;

using keystroke_timing::thread_cpu_ms;

// The CPU time of every thread of this process and of the child processes
// that have ended and were waited for (the PDF print helper and what it
// waited for; a process nobody waited for, as the web engine's renderers
// may be, is not counted): on a busy machine a PDF export's wall time is
// mostly waiting, and its growth with the sheet shows better in work done.
double cpu_ms_with_ended_children()
{
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return keystroke_timing::process_cpu_ms() + ms(children.ru_utime) + ms(children.ru_stime);
}

// The best of a few runs in this thread's CPU time.
constexpr auto best_cpu_ms = format_corpus::best_ms;

double best_wall_ms(const std::function<void()> &fn, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

void md_out(const MD_CHAR *text, MD_SIZE size, void *user) { static_cast<std::string *>(user)->append(text, size); }

// The corpus with a footnote at the end of every 20th paragraph.
QString with_footnotes(const QString &md)
{
    QStringList lines = md.split(QLatin1Char('\n'));
    for (qsizetype i = 19; i < lines.size(); i += 20)
        if (!lines[i].isEmpty())
            lines[i] += wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("A note on paragraph %1.").arg(i));
    return lines.join(QLatin1Char('\n'));
}

// The corpus with its images stored (a small PNG in the store instead of
// a key the store does not know) and a table after every 50th line.
QString with_tables_and_images(const QString &md, const QString &dir)
{
    const QString file = dir + QStringLiteral("/photo.png");
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    img.save(file);
    const QString key = wm_Attachments::shared_attachments()->add_image(file, nullptr, true, nullptr, nullptr, nullptr);
    QString text = md;
    text.replace(QStringLiteral("0123456789abcdef0123456789abcdef.png"), key);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = lines.size() - 1; i > 0; --i) {
        if (i % 50 != 0)
            continue;
        wm_Table t{QString()};
        t.set_size(3, 2);
        t.set_has_row_header(true);
        const QStringList cells = {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("**bold** cell"),
                                   QStringLiteral("[a link](https://example.org/%1)").arg(i), QStringLiteral("a & b"),
                                   QStringLiteral("`code` <x>")};
        for (int c = 0; c < cells.size(); ++c)
            t.set_cell(c / 2, c % 2, cells[c]);
        lines.insert(i, QStringLiteral("![tbl:%1]").arg(t.get_table_text()));
    }
    return lines.join(QLatin1Char('\n'));
}

bool export_via_facade(const QString &md, const QString &format, const QString &path)
{
    QEventLoop loop;
    bool ok = false;
    wm_Exporter::shared_exporter()->export_content(md, format, path, [&](bool succ, const QString &) {
        ok = succ;
        loop.quit();
    });
    loop.exec();
    return ok;
}

// The longest time the GUI thread went without turning its event loop while
// work ran (a 2 ms ticker measures the gaps between its ticks).
double longest_gui_gap_ms(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(2);
    work();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

// The first PDF export of a process against the second: the longest pause
// of the GUI thread in each. Then, in a process of its own ("engine-start"),
// the web engine's own steps as the export takes them, each timed on the
// GUI thread: the first profile (which starts the engine), the view with its
// page, the load and the show.
void first_pdf_gaps(const QString &dir)
{
    const QString md = format_corpus::sheet_markdown(8 * 1024);
    bool ok1 = false, ok2 = false;
    const double first = longest_gui_gap_ms([&] { ok1 = export_via_facade(md, QStringLiteral("pdf"), dir + "/1.pdf"); });
    const double second = longest_gui_gap_ms([&] { ok2 = export_via_facade(md, QStringLiteral("pdf"), dir + "/2.pdf"); });
    std::printf("longest GUI-thread pause: first PDF export %.1f ms%s, second %.1f ms%s\n", first,
                ok1 ? "" : " FAILED", second, ok2 ? "" : " FAILED");
}

// The pauses of the GUI thread while a long sheet is exported as the app
// exports it (the writer started from a worker thread, after a short export
// of the same format): every pause over 50 ms with its time from the start
// and how long the GUI thread ran in it, the longest, and as yardstick the
// longest pause of the same event loop left idle for as long (the machine's
// own noise). The budget is 100 ms.
void long_export_gaps(const QString &dir, const QString &format, double mb, bool notes)
{
    const QString warm = format_corpus::sheet_markdown(8 * 1024);
    export_via_facade(warm, format, dir + "/warm." + format);
    const QString plain = format_corpus::sheet_markdown(qint64(mb * kMB));
    const QString md = notes ? with_footnotes(plain) : plain;

    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsSet("LUMRA_BENCH_CLOCK"))
        std::printf("clock start (monotonic ms) %lld\n", (long long)clock.msecsSinceReference());
    qint64 last = clock.nsecsElapsed(), longest = 0;
    // How much of a pause the GUI thread ran: a pause it spent waiting for
    // a core is the machine's, one it ran through is work on it.
    double last_cpu = thread_cpu_ms(), longest_cpu = 0;
    struct Pause
    {
        double at, length, cpu; // ms
    };
    QList<Pause> pauses;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = thread_cpu_ms();
        if (now - last > 50 * 1000 * 1000)
            pauses.append({double(last) / 1e6, double(now - last) / 1e6, cpu - last_cpu});
        if (now - last > longest) {
            longest = now - last;
            longest_cpu = cpu - last_cpu;
        }
        last = now;
        last_cpu = cpu;
    };
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(2);
    QEventLoop loop;
    bool ok = false;
    // As the app's save panel does: the writer is asked from a worker.
    wm_Dispatch::global_async([&] {
        wm_Exporter::shared_exporter()->export_content(md, format, dir + "/long." + format,
                                                       [&](bool succ, const QString &) {
                                                           ok = succ;
                                                           loop.quit();
                                                       });
    });
    loop.exec();
    tick();
    const double took = double(clock.nsecsElapsed()) / 1e6;
    // A little more for the writer's own deletion, which comes after.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    tick();
    ticker.stop();
    const double export_longest = double(longest) / 1e6;

    const double idle = longest_gui_gap_ms([&] {
        QEventLoop idle_loop;
        QTimer::singleShot(int(took), &idle_loop, &QEventLoop::quit);
        idle_loop.exec();
    });
    std::printf("%s of %.1f MB%s: %.0f ms%s; GUI-thread pauses over 50 ms:", qPrintable(format), mb,
                notes ? " with footnotes" : "", took, ok ? "" : " FAILED");
    for (const Pause &p : pauses)
        std::printf(" %.0f ms (running %.0f ms) at %.0f ms;", p.length, p.cpu, p.at);
    std::printf("\nlongest pause %.1f ms, the GUI thread running %.1f ms of it (budget 100 ms: %.2fx); idle loop's "
                "longest over as long %.1f ms (ratio %.1fx)\n",
                export_longest, longest_cpu, export_longest / 100.0, idle, export_longest / std::max(idle, 1.0));
}

void engine_start_steps()
{
    auto ms = [](const std::function<void()> &step) {
        QElapsedTimer t;
        t.start();
        step();
        return double(t.nsecsElapsed()) / 1e6;
    };
    QWebEngineProfile *profile = nullptr;
    QWebEngineView *view = nullptr;
    const double make_profile = ms([&] { profile = new QWebEngineProfile; });
    const double second_profile = ms([&] { delete new QWebEngineProfile; });
    const double make_view = ms([&] {
        view = new QWebEngineView;
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setPage(new QWebEnginePage(profile, view));
        view->resize(800, 1000);
    });
    const double load = ms([&] { view->page()->setHtml(QStringLiteral("<p>page</p>")); });
    const double show = ms([&] { view->show(); });
    QEventLoop loop;
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("GUI thread: first QWebEngineProfile %.1f ms (a second one %.1f ms), view with page %.1f ms, "
                "setHtml %.1f ms, show %.1f ms\n",
                make_profile, second_profile, make_view, load, show);
    delete view;
    delete profile;
}

struct Row
{
    double ours = 0, yardstick = 0;
};

// The HTML writer with its walk timed from the inside: from the start of
// its output (the parse done) to the end, in the same export. (The walk as
// the difference of two best times, the whole export's and the parse's,
// varied by a third between runs on a shared machine.)
class TimedHtml : public wm_ExportHTML
{
  public:
    double walk_ms = 0;

  protected:
    bool _export_start(const QString &target) override
    {
        m_start = thread_cpu_ms();
        return wm_ExportHTML::_export_start(target);
    }
    void _export_end(const QString &target) override
    {
        wm_ExportHTML::_export_end(target);
        walk_ms = thread_cpu_ms() - m_start;
    }

  private:
    double m_start = 0;
};

void print_html(const QString &md1, const QString &md3)
{
    std::printf("\nHTML (thread CPU ms, best of several)\n"
                "size     md_html    parse (x)        walk (x)        export_to_string (x)\n");
    double total_1 = 0;
    for (const QString *md : {&md1, &md3}) {
        const QByteArray utf8 = md->toUtf8();
        double base = 1e300, parse = 1e300, total = 1e300, walk = 1e300;
        for (int round = 0; round < 7; ++round) {
            base = std::min(base, best_cpu_ms([&] {
                std::string html;
                md_html(utf8.constData(), MD_SIZE(utf8.size()), md_out, &html, 0, 0);
            }, 3));
            parse = std::min(parse, best_cpu_ms([&] { wm_MarkdownExporter::shared_exporter()->export_for_doc(*md); }, 1));
            TimedHtml writer;
            total = std::min(total, best_cpu_ms([&] { writer.export_to_string(*md, false); }, 1));
            walk = std::min(walk, writer.walk_ms);
        }
        std::printf("%3lld MB %9.1f %8.1f (%4.2fx) %8.1f (%4.2fx) %9.1f (%4.2fx)  targets: total <= 3x, walk <= 1x\n",
                    (long long)(utf8.size() / kMB), base, parse, parse / base, walk, walk / base, total, total / base);
        if (md == &md1)
            total_1 = total;
        else
            std::printf("HTML t(3 MB) / t(1 MB) = %.2f (target <= 3.5)\n", total / total_1);
    }
}

void print_simple(const char *name, const QString &format, const QString &md1, const QString &md3, const QString &dir)
{
    double t1 = 0;
    for (const QString *md : {&md1, &md3}) {
        const QString path = dir + QStringLiteral("/bench.") + format;
        const double t = best_cpu_ms([&] {
            auto w = wm_Exporter::writer_for(format);
            w->export_content(*md, path, true);
        }, 3);
        std::printf("%s %3lld MB: %8.1f ms\n", name, (long long)(md->toUtf8().size() / kMB), t);
        if (md == &md1)
            t1 = t;
        else
            std::printf("%s t(3 MB) / t(1 MB) = %.2f (target <= 3.5)\n", name, t / t1);
    }
}

void print_docx(const QString &md1, const QString &md3, const QString &dir)
{
    std::printf("\nDOCX (wall ms; ours also in thread CPU ms, steadier on a busy machine)\n"
                "size     pandoc      ours (x pandoc)    ours CPU\n");
    double ours_1 = 0, cpu_1 = 0;
    for (const QString *md : {&md1, &md3}) {
        const QString src = dir + QStringLiteral("/in.md");
        QFile f(src);
        f.open(QIODevice::WriteOnly);
        f.write(md->toUtf8());
        f.close();
        const double pandoc = best_wall_ms([&] {
            QProcess p;
            p.start(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-t"),
                                               QStringLiteral("docx"), QStringLiteral("-o"), dir + QStringLiteral("/p.docx"),
                                               src});
            p.waitForFinished(-1);
        }, 1);
        auto write = [&] {
            wm_ExportDocX w;
            w.export_content(*md, dir + QStringLiteral("/o.docx"), true);
        };
        const double ours = best_wall_ms(write, 3);
        const double cpu = best_cpu_ms(write, 3);
        std::printf("%3lld MB %9.1f %9.1f (%5.3fx) %9.1f  target <= 0.1x\n", (long long)(md->toUtf8().size() / kMB),
                    pandoc, ours, ours / pandoc, cpu);
        if (md == &md1) {
            ours_1 = ours;
            cpu_1 = cpu;
        } else {
            std::printf("DOCX t(3 MB) / t(1 MB) = %.2f wall, %.2f CPU (target <= 3.5)\n", ours / ours_1, cpu / cpu_1);
        }
    }
}

// A page loaded from a file into a web page of its own (a page over 2 MB
// does not go through setHtml), before_print run in it once loaded, then
// printed with layout: the PDF printed, empty when loading or printing
// failed, and how long the load and the print took.
struct WebPrint
{
    QByteArray pdf;
    double load_ms = 0, print_ms = 0;
};

WebPrint web_print(const QByteArray &page_html, const QString &dir, const QPageLayout &layout,
                   const QString &before_print = QString())
{
    WebPrint out;
    const QString page_file = dir + QStringLiteral("/printed-page.html");
    QFile f(page_file);
    if (!f.open(QIODevice::WriteOnly) || f.write(page_html) != page_html.size())
        return out;
    f.close();
    QWebEngineProfile profile; // off the record, as the writer's own pages
    QWebEnginePage page(&profile);
    QEventLoop loop;
    QElapsedTimer t;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool loaded) {
        out.load_ms = double(t.nsecsElapsed()) / 1e6;
        if (!loaded) {
            loop.quit();
            return;
        }
        auto print = [&] {
            t.start();
            page.printToPdf(
                [&](const QByteArray &printed) {
                    out.print_ms = double(t.nsecsElapsed()) / 1e6;
                    out.pdf = printed;
                    loop.quit();
                },
                layout);
        };
        if (before_print.isEmpty())
            print();
        else
            page.runJavaScript(before_print, [print](const QVariant &) { print(); });
    });
    t.start();
    page.load(QUrl::fromLocalFile(page_file));
    loop.exec();
    return out;
}

// The web engine loading the Qt print path's HTML and printing it on A4:
// no script, no waiting for a layout, no post-processing. Any print
// through a web view costs at least this.
double bare_web_print_ms(const QString &html, const QString &dir, bool *ok)
{
    const WebPrint p = web_print(html.toUtf8(), dir, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    *ok = !p.pdf.isEmpty();
    return p.load_ms + p.print_ms;
}

// The page the PDF writer hands its print helper, kept instead.
class PdfPageMaker : public wm_ExportPDF
{
public:
    QByteArray page_of(const QString &md)
    {
        export_content(md, QString(), true); // makes the page only: see __do_save
        return std::exchange(m_page, QByteArray());
    }

protected:
    void __do_save(const QString &html, const QString &) override { m_page = ___proc_html(html).toUtf8(); }

private:
    QByteArray m_page;
};

// The writer's page of md loaded and printed as the writer prints a page
// without footnotes: A4, the margins of a page with the footer, without the
// page's own footer line (the footer is drawn on the printed pages
// afterwards).
WebPrint print_as_writer(const QString &md, const QString &dir)
{
    const QPageLayout layout(QPageSize(QSizeF(595.22, 841.85), QPageSize::Point), QPageLayout::Portrait,
                             QMarginsF(36, 36, 36, 68), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
    return web_print(PdfPageMaker().page_of(md), dir, layout,
                     QStringLiteral("var f=document.querySelector('.page-footer'); if(f){f.style.display='none';}"));
}

// The printed PDF of md, as the writer hands it to the post-processing,
// written to file.
bool write_printed_pdf(const QString &md, const QString &file, const QString &dir)
{
    const WebPrint p = print_as_writer(md, dir);
    QFile f(file);
    return !p.pdf.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(p.pdf) == p.pdf.size();
}

struct Post
{
    int pages = 0;
    double wall_ms = 0, cpu_ms = 0;
};

// The post-processing of printed, three times: the best wall time, and the
// process's CPU time of one run.
Post time_post(const QByteArray &printed, const QString &dir)
{
    Post post;
    const auto doc = Poppler::Document::loadFromData(printed);
    post.pages = doc ? doc->numPages() : 0;
    const double cpu_at = keystroke_timing::process_cpu_ms();
    post.wall_ms = best_wall_ms([&] {
        wm_ExportPDF::__write_pdf(printed, dir + QStringLiteral("/post.pdf"), QStringLiteral("Written with Lumra"));
    }, 3);
    post.cpu_ms = (keystroke_timing::process_cpu_ms() - cpu_at) / 3;
    return post;
}

// The PDF export's stages apart, at 1 MB and 3 MB, in this process: the
// writer's page loaded in a web page, printed (A4, the margins of a page
// with the footer and no footnotes) and post-processed (blank pages, A4,
// footer), each stage's t(3 MB) / t(1 MB) beside the pages' own ratio.
void pdf_stages(const QString &md1, const QString &md3, const QString &dir)
{
    std::printf("\nPDF stages (wall ms)\nsize   pages      load     print      post\n");
    struct Stages
    {
        int pages = 0;
        double load = 0, print = 0, post = 0;
    } at[2];
    for (int i = 0; i < 2; ++i) {
        const QString &md = i == 0 ? md1 : md3;
        const WebPrint p = print_as_writer(md, dir);
        if (p.pdf.isEmpty()) {
            std::printf("%3lld MB  printing FAILED\n", (long long)(md.toUtf8().size() / kMB));
            return;
        }
        const auto doc = Poppler::Document::loadFromData(p.pdf);
        at[i] = {doc ? doc->numPages() : 0, p.load_ms, p.print_ms, 0};
        at[i].post = best_wall_ms([&] {
            wm_ExportPDF::__write_pdf(p.pdf, dir + QStringLiteral("/stages.pdf"), QStringLiteral("Written with Lumra"));
        }, 1);
        std::printf("%3lld MB %6d %9.1f %9.1f %9.1f\n", (long long)(md.toUtf8().size() / kMB), at[i].pages, at[i].load,
                    at[i].print, at[i].post);
    }
    std::printf("t(3 MB) / t(1 MB): pages %.2f, load %.2f, print %.2f, post %.2f (target <= 3.5)\n",
                double(at[1].pages) / std::max(1, at[0].pages), at[1].load / at[0].load, at[1].print / at[0].print,
                at[1].post / at[0].post);
}

void print_pdf(const QString &md1, const QString &md3, const QString &dir)
{
    std::printf("\nPDF (wall ms)\nsize     Qt print    ours (x)    ours with footnotes (x)    web engine, bare (x)\n");
    double plain_1 = 0, notes_1 = 0, plain_cpu_1 = 0, notes_cpu_1 = 0;
    for (const QString *md : {&md1, &md3}) {
        const QString notes = with_footnotes(*md);
        const double qt = best_wall_ms([&] {
            const QString html = wm_ExportHTML().export_to_string(*md, false);
            QTextDocument doc;
            doc.setHtml(html);
            QPdfWriter writer(dir + QStringLiteral("/qt.pdf"));
            writer.setPageSize(QPageSize(QPageSize::A4));
            doc.print(&writer);
        }, 1);
        bool ok_plain = true, ok_notes = true;
        double cpu_at = cpu_ms_with_ended_children();
        const double plain =
            best_wall_ms([&] { ok_plain = export_via_facade(*md, QStringLiteral("pdf"), dir + QStringLiteral("/o.pdf")); }, 1);
        const double plain_cpu = cpu_ms_with_ended_children() - cpu_at;
        cpu_at = cpu_ms_with_ended_children();
        const double with_notes =
            best_wall_ms([&] { ok_notes = export_via_facade(notes, QStringLiteral("pdf"), dir + QStringLiteral("/n.pdf")); }, 1);
        const double notes_cpu = cpu_ms_with_ended_children() - cpu_at;
        bool ok_bare = true;
        const double bare = bare_web_print_ms(wm_ExportHTML().export_to_string(*md, false), dir, &ok_bare);
        std::printf("%3lld MB %9.1f %9.1f (%4.2fx)%s %9.1f (%4.2fx)%s %9.1f (%4.2fx)%s  target <= 1x\n",
                    (long long)(md->toUtf8().size() / kMB), qt, plain, plain / qt, ok_plain ? "" : " FAILED", with_notes,
                    with_notes / qt, ok_notes ? "" : " FAILED", bare, bare / qt, ok_bare ? "" : " FAILED");
        std::printf("        CPU of this process and the ended children: ours %.0f ms, with footnotes %.0f ms\n",
                    plain_cpu, notes_cpu);
        if (md == &md1) {
            plain_1 = plain;
            notes_1 = with_notes;
            plain_cpu_1 = plain_cpu;
            notes_cpu_1 = notes_cpu;
        } else {
            std::printf("PDF t(3 MB) / t(1 MB) = %.2f, with footnotes %.2f (target <= 3.5); by the CPU of this "
                        "process and the ended children %.2f, with footnotes %.2f\n",
                        plain / plain_1, with_notes / notes_1, plain_cpu / plain_cpu_1, notes_cpu / notes_cpu_1);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The program's schemes are registered as the module loads, before this
    // benchmark's own pages start the engine.
    if (!wm_web::engine()) {
        std::fprintf(stderr, "%s\n", qPrintable(wm_web::load_error()));
        return 1;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    wm_DB::recreate_db();
    wm_Options::shared_options()->set_export_footer(QStringLiteral("Written with Lumra"));
    QTemporaryDir out;

    if (argc > 1 && std::string(argv[1]) == "profile-html") {
        // With a path, the HTML of 1 MB with footnotes, tables and stored
        // images is written there, to compare one build's output with
        // another's.
        const bool dump = argc > 2;
        const QString md =
            dump ? with_tables_and_images(with_footnotes(format_corpus::sheet_markdown(kMB)), out.path())
                 : format_corpus::sheet_markdown(100 * 1024);
        const QString html = wm_ExportHTML().export_to_string(md, false);
        const QByteArray utf8 = md.toUtf8();
        std::string yardstick;
        md_html(utf8.constData(), MD_SIZE(utf8.size()), md_out, &yardstick, 0, 0);
        if (dump) {
            QFile f(QString::fromLocal8Bit(argv[2]));
            if (!f.open(QIODevice::WriteOnly) || f.write(html.toUtf8()) < 0)
                return 1;
        }
        return html.isEmpty() ? 1 : 0;
    }
    if (argc > 3 && std::string(argv[1]) == "dump") {
        // The export in a format (html, md, txt, docx) of 1 MB with
        // footnotes, tables and stored images, written to a file: to compare
        // one build's output with another's.
        const QString md =
            with_tables_and_images(with_footnotes(format_corpus::sheet_markdown(kMB)), out.path());
        auto w = wm_Exporter::writer_for(QString::fromLocal8Bit(argv[2]));
        if (!w)
            return 1;
        w->export_content(md, QString::fromLocal8Bit(argv[3]), false);
        return w->succeeded() ? 0 : 1;
    }
    if (argc > 2 && std::string(argv[1]) == "profile-docx") {
        // One DOCX export of N MB, no yardstick: a short run for a profiler.
        const QString md = format_corpus::sheet_markdown(qint64(std::atof(argv[2]) * kMB));
        wm_ExportDocX w;
        w.export_content(md, argc > 3 ? QString::fromLocal8Bit(argv[3]) : out.path() + QStringLiteral("/o.docx"), true);
        return w.succeeded() ? 0 : 1;
    }
    if (argc > 2 && std::string(argv[1]) == "profile-pdf") {
        // One PDF export of N MB (with a footnote every 20 paragraphs when
        // "notes" follows), its wall time printed.
        const bool notes = argc > 3 && std::string(argv[3]) == "notes";
        const QString plain = format_corpus::sheet_markdown(qint64(std::atof(argv[2]) * kMB));
        const QString md = notes ? with_footnotes(plain) : plain;
        QElapsedTimer t;
        t.start();
        const bool ok = export_via_facade(md, QStringLiteral("pdf"), out.path() + QStringLiteral("/o.pdf"));
        std::printf("PDF of %s MB: %.1f ms%s\n", argv[2], double(t.nsecsElapsed()) / 1e6, ok ? "" : " FAILED");
        return ok ? 0 : 1;
    }
    if (argc > 3 && std::string(argv[1]) == "pdf-page") {
        // "pdf-page N FILE [tables]": the page the PDF writer prints for N
        // MB (with tables and stored images), to try the web engine's print
        // on variants of it.
        const QString plain = format_corpus::sheet_markdown(qint64(std::atof(argv[2]) * kMB));
        const bool tables = argc > 4 && std::string(argv[4]) == "tables";
        const QByteArray page =
            PdfPageMaker().page_of(tables ? with_tables_and_images(plain, out.path()) : plain);
        QFile f(QString::fromLocal8Bit(argv[3]));
        return f.open(QIODevice::WriteOnly) && f.write(page) == page.size() ? 0 : 1;
    }
    if (argc > 1 && std::string(argv[1]) == "first-pdf") {
        first_pdf_gaps(out.path());
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "gui-pauses") {
        // "gui-pauses FORMAT [MB] [notes]": see long_export_gaps.
        const double mb = argc > 3 ? std::atof(argv[3]) : 1.0;
        long_export_gaps(out.path(), QString::fromLocal8Bit(argv[2]), mb, argc > 4 && std::string(argv[4]) == "notes");
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "engine-start") {
        engine_start_steps();
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "pdf-post") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        const double mb = argc > 3 ? std::atof(argv[3]) : 1.0;
        if (!QFile::exists(file) && !write_printed_pdf(format_corpus::sheet_markdown(qint64(mb * kMB)), file, out.path()))
            return 1;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const Post post = time_post(f.readAll(), out.path());
        std::printf("PDF post-processing of %d pages: %.1f ms (wall, best of 3), %.1f ms of CPU (a run)\n",
                    post.pages, post.wall_ms, post.cpu_ms);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "pdf-post-scaling") {
        // The post-processing of the printed PDFs of 1 MB and 3 MB: its CPU
        // time's growth against the pages' (the yardstick: work in step
        // with the pages grows as they do).
        Post at[2];
        for (int i = 0; i < 2; ++i) {
            const QString file = out.path() + QStringLiteral("/printed-%1.pdf").arg(i);
            if (!write_printed_pdf(format_corpus::sheet_markdown(i == 0 ? kMB : 3 * kMB), file, out.path()))
                return 1;
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            at[i] = time_post(f.readAll(), out.path());
            std::printf("%d MB: %d pages, post-processing %.1f ms of CPU, %.1f ms wall\n", i == 0 ? 1 : 3,
                        at[i].pages, at[i].cpu_ms, at[i].wall_ms);
        }
        const double pages = double(at[1].pages) / std::max(1, at[0].pages);
        std::printf("t(3 MB) / t(1 MB) by CPU %.2f, pages %.2f: %.2fx the pages' growth (target <= 1.1x)\n",
                    at[1].cpu_ms / at[0].cpu_ms, pages, at[1].cpu_ms / at[0].cpu_ms / pages);
        return 0;
    }
    const QString md1 = format_corpus::sheet_markdown(kMB);
    const QString md3 = format_corpus::sheet_markdown(3 * kMB);
    const bool only = argc > 1;
    auto wanted = [&](const char *what) { return !only || std::string(argv[1]) == what; };
    if (wanted("html"))
        print_html(md1, md3);
    if (wanted("md") || wanted("txt")) {
        std::printf("\nMarkdown and text files (thread CPU ms)\n");
        print_simple("md ", QStringLiteral("md"), md1, md3, out.path());
        print_simple("txt", QStringLiteral("txt"), md1, md3, out.path());
    }
    if (wanted("docx"))
        print_docx(md1, md3, out.path());
    if (wanted("pdf"))
        print_pdf(md1, md3, out.path());
    if (only && std::string(argv[1]) == "pdf-stages")
        pdf_stages(md1, md3, out.path());
    return 0;
}
