// The window's answer during an export as the user makes it: Lumra's main
// window with a long sheet opened from a file, File > Export > FORMAT
// chosen on its menu bar, the save panel answered at once (as a Return in
// it), then the notice that says where the file went. A 2 ms ticker on the
// GUI thread lists every pause of its event loop over 50 ms, from the
// choice to the notice and half a second on (the writer's teardown), with
// the longest. The first export of a run starts the web engine and is
// listed apart; the later ones are the measure. Yardstick of the same run:
// the longest pause of the same window left idle for as long. The budget is
// 100 ms.
//
//   QT_QPA_PLATFORM=offscreen build/bench/export_bench_app [FORMAT…] [--mb N] [--runs N]
//   (pdf and docx by default, a sheet of 1 MB, three exports of each)
#include "app/wm_app_delegate.h"
#include "app/wm_app_wiring.h"
#include "app/wm_main_view.h"
#include "bench_stand_in.h"
#include "format_corpus.h"
#include "platform/wm_allocator.h"
#include "platform/wm_reveal.h"
#include "platform/wm_url_schemes.h"
#include "services/wm_navi_mgr.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using bench_stand_in::process_until;

wm_AppDelegate *g_app = nullptr;
QMainWindow *main_window() { return g_app ? g_app->main_window() : nullptr; }

QString plain(QString title)
{
    title.remove(QLatin1Char('&'));
    if (title.endsWith(QStringLiteral("...")))
        title.chop(3);
    return title;
}

// The menu bar's item along titles, each menu opened on the way (which
// validates its items) and closed again, as a choice on screen leaves them.
QAction *menu_item(const QStringList &titles)
{
    QList<QAction *> items = main_window()->menuBar()->actions();
    QAction *item = nullptr;
    QList<QMenu *> opened;
    for (const QString &title : titles) {
        item = nullptr;
        for (QAction *a : items)
            if (plain(a->text()) == title)
                item = a;
        if (!item)
            break;
        if (QMenu *menu = item->menu()) {
            Q_EMIT menu->aboutToShow();
            opened.prepend(menu);
            items = menu->actions();
        }
    }
    for (QMenu *menu : opened)
        Q_EMIT menu->aboutToHide();
    return item;
}

struct Pauses
{
    double longest = 0;
    double took = 0;
    QList<QPair<double, double>> over_50; // (at ms, length ms)
    bool ok = false;
};

// Runs the event loop with a 2 ms ticker from start() until done() answers
// and then for tail_ms more, listing the ticker's gaps.
Pauses watch(const std::function<void()> &start, const std::function<bool()> &done, int tail_ms, int limit_ms)
{
    Pauses r;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > 50 * 1000 * 1000)
            r.over_50.append({double(last) / 1e6, double(now - last) / 1e6});
        longest = std::max(longest, now - last);
        last = now;
    };
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(2);
    QTimer::singleShot(0, start);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > limit_ms)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    poll.stop();
    r.ok = done();
    r.took = double(clock.nsecsElapsed()) / 1e6;
    QTimer::singleShot(tail_ms, &loop, &QEventLoop::quit);
    loop.exec();
    tick();
    r.longest = double(longest) / 1e6;
    return r;
}

void print(const char *label, const Pauses &p)
{
    std::printf("  %s: %.0f ms%s; longest pause %.1f ms; over 50 ms:", label, p.took, p.ok ? "" : " (NO NOTICE)",
                p.longest);
    for (const auto &[at, length] : p.over_50)
        std::printf(" %.0f at %.0f;", length, at);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    // Settings of its own, as a first start has (the library is made at the sign-in).
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
    wm_prepare_web_engine(); // as the program does, before the application object
    QApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumra"));
    QCoreApplication::setOrganizationName(QStringLiteral("lumra"));
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("format"), QStringLiteral("pdf, docx, md or txt"));
    parser.addOptions({{QStringLiteral("mb"), QStringLiteral("sheet size in MB"), QStringLiteral("N"),
                        QStringLiteral("1")},
                       {QStringLiteral("runs"), QStringLiteral("measured exports of each format"),
                        QStringLiteral("N"), QStringLiteral("3")}});
    parser.process(qapp);
    QStringList formats = parser.positionalArguments();
    if (formats.isEmpty())
        formats = {QStringLiteral("pdf"), QStringLiteral("docx")};
    const double mb = std::max(0.01, parser.value(QStringLiteral("mb")).toDouble());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // Signed in to the stand-in server, as a user of the app is.
    const QString data = root.path() + QStringLiteral("/server");
    QDir().mkpath(data);
    const QString email = QStringLiteral("export@example.org");
    if (!bench_stand_in::seed(data, email, 0, 1, 1)) {
        std::fprintf(stderr, "seeding failed (%s)\n", qPrintable(bench_stand_in::server_bin()));
        return 1;
    }
    QProcess server;
    if (!bench_stand_in::start_and_use(server, data))
        return 1;
    wm_app_wiring::install();
    if (!bench_stand_in::sign_in(root.path() + QStringLiteral("/client"), email)) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    wm_AppDelegate app;
    g_app = &app;
    app.application_did_finish_launching();
    process_until([] { return main_window() && main_window()->isVisible() && wm_NaviMgr::shared_mgr()->sheet_list_ready(); },
                  60000);
    if (!main_window()) {
        std::fprintf(stderr, "the main window did not show\n");
        return 1;
    }

    const QString md = format_corpus::sheet_markdown(qint64(mb * 1024 * 1024));
    const QString file = root.path() + QStringLiteral("/long.md");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(md.toUtf8()) < 0)
            return 1;
    }
    app.handle_open_filenames({file});
    // The opened sheet is the shown one once its export proposes its title.
    wm_MainView *view = nullptr;
    process_until([&] { return (view = main_window()->findChild<wm_MainView *>()) != nullptr; }, 60000);
    if (!view) {
        std::fprintf(stderr, "the main window has no main view\n");
        return 1;
    }
    QString proposed;
    const QString out = root.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    view->set_save_panel([&](QWidget *, const QString &name) {
        proposed = name;
        return out + QLatin1Char('/') + name;
    });
    int revealed = 0;
    wm_Reveal::set_answering_handler([&](const QString &, const QString &) {
        ++revealed;
        return false; // as where no file manager answers: the notice shows
    });
    process_until([] { return false; }, 5000); // the opening settles

    const QMap<QString, QString> titles = {{QStringLiteral("pdf"), QStringLiteral("PDF")},
                                           {QStringLiteral("docx"), QStringLiteral("Word (DOCX)")},
                                           {QStringLiteral("md"), QStringLiteral("Markdown")},
                                           {QStringLiteral("txt"), QStringLiteral("Plain Text")}};
    std::printf("a sheet of %.1f MB, File > Export as the user chooses it (save panel answered at once):\n", mb);
    double worst = 0, worst_took = 0;
    for (const QString &format : formats) {
        QAction *item = nullptr;
        process_until(
            [&] {
                item = menu_item({QStringLiteral("File"), QStringLiteral("Export"), titles.value(format)});
                return item && item->isEnabled();
            },
            60000);
        if (!item || !item->isEnabled()) {
            std::fprintf(stderr, "no enabled File > Export > %s\n", qPrintable(titles.value(format)));
            return 1;
        }
        std::printf("%s:\n", qPrintable(format));
        for (int i = 0; i <= runs; ++i) {
            const int before = revealed;
            const Pauses p = watch([item] { item->trigger(); }, [&] { return revealed > before; }, 500, 600000);
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    box->close();
            const bool written = QFileInfo(out + QLatin1Char('/') + proposed).size() > 0;
            QFile::remove(out + QLatin1Char('/') + proposed);
            print(i == 0 ? "first (engine start excepted)" : "again", p);
            if (!written)
                std::printf("  NOT WRITTEN\n");
            if (i > 0 && p.longest > worst) {
                worst = p.longest;
                worst_took = p.took + 500;
            }
        }
    }
    Pauses idle = watch([] {}, [] { return false; }, 0, int(std::max(1000.0, worst_took)));
    std::printf("longest pause of the later exports %.1f ms (budget 100 ms: %.2fx); the idle window's longest over "
                "as long %.1f ms (ratio %.1fx)\n",
                worst, worst / 100.0, idle.longest, worst / std::max(idle.longest, 1.0));
    std::fflush(stdout);
    server.kill();
    server.waitForFinished(5000);
    std::_Exit(0); // the windows' teardown is not what is measured
}
