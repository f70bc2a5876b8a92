// The sheets list with its refresh rules, its commands and the group
// overview, on one group holding every sheet of a library of 1,000 and of
// 10,000 sheets (500 to 4,000 bytes of Markdown each):
//  - the group listed until painted, against a yardstick in the same run:
//    the same sheets' titles read from the same file into a QStringListModel
//    shown in a plain QListView, until painted;
//  - one sheet trashed, and one sheet moved to the top, each applied to the
//    painted list (rows removed or moved, the cards rebuilt) until painted;
//  - the window becoming active with nothing changed on disk;
//  - the overview figures of the group, against the same texts read with one
//    query and counted: once with the per-sheet counts kept by the store,
//    once on a library whose counts are not stored yet (they are dropped
//    before each such run).
// Prints every figure (medians, milliseconds), the ratios to the yardsticks
// and each figure's growth from 1k to 10k.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/sheets_list_bench [runs]
// The same generator makes a library to try in the app: with
//   XDG_DATA_HOME=<folder> build/bench/sheets_list_bench --make-library 10000
// the library in <folder> gets a group "Large library" of that many sheets
// and a group "One sheet" beside it (a new library is made when none is there).
// Other programs compiling on the machine move wall times; compare runs made
// under like load.
#include "app/wm_app_wiring.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "format/wm_statistics.h"
#include "format_corpus.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_allocator.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QRandomGenerator>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const QString k_all = QStringLiteral("g-all");
const QString k_other = QStringLiteral("g-other");

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double elapsed_ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The GUI thread's own processor time (ms): unlike wall time it leaves out
// waits for the disk and for other programs on a shared machine.
double gui_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Every sheet but one in k_all; the other group holds one sheet, to switch to
// and back between runs.
void fill_library(int count)
{
    QRandomGenerator rng(11);
    wm_DBCore::shared_db()->run_transaction([&](wm_DBTxn &txn) {
        const QStringList groups = {k_all, k_other};
        const QStringList titles = {QStringLiteral("Large library"), QStringLiteral("One sheet")};
        for (int g = 0; g < groups.size(); ++g) {
            // New groups (never uploaded): an app that signs in uploads them
            // instead of taking them for groups deleted on the server.
            txn.query_sql(QStringLiteral("INSERT INTO groups (guid, parent_folder, title, rank, usn, need_sync, "
                                         "locked, can_delete) VALUES (?, '', ?, ?, 0, 2, 0, 1)"),
                          {groups[g], titles[g], 501 + g});
        }
        for (int i = 0; i <= count; ++i) {
            const QString folder = i == count ? k_other : k_all;
            txn.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, content, "
                                         "create_time, update_time, version, version_content, need_sync, "
                                         "need_sync_content, fav, pin) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1, 0, 0, 0, 0)"),
                          {QStringLiteral("s-%1").arg(i), folder, folder, i,
                           format_corpus::sheet_markdown(500 + rng.bounded(3500), quint32(i + 3)),
                           1650000000000LL + i * 1000LL, 1660000000000LL + (i * 7919LL) % 100000000LL});
        }
        return true;
    });
}

// Runs work and sleeps in an event loop until the library model published
// its next list (false after 30 s without one).
bool until_refreshed(const std::function<void()> &work)
{
    QObject observer;
    QEventLoop loop;
    bool done = false;
    wm_NotificationCenter::shared_center()->add_observer(&observer, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                         [&](const wm_Notification &) {
                                                             done = true;
                                                             loop.quit();
                                                         });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    work();
    if (!done)
        loop.exec();
    wm_NotificationCenter::shared_center()->remove_observer(&observer);
    return done;
}

struct Figures
{
    double list = 0, list_yardstick = 0, trash_one = 0, move_one = 0, window_active = 0, overview = 0,
           overview_cold = 0, overview_yardstick = 0;
    double trash_one_cpu = 0, move_one_cpu = 0; // the GUI thread's share
    int listed = 0;
    int resets = 0; // list model resets during the one-sheet changes
    quint64 words = 0, words_cold = 0, words_yardstick = 0;
    bool ok = true;
};

Figures measure(int count, int runs)
{
    Figures f;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    wm_DB::recreate_db();
    auto *sheets = wm_Sheets::shared_sheets();
    auto *tree = wm_Groups::shared_groups();
    tree->clear();
    sheets->clear();
    fill_library(count);
    bool loaded = false;
    tree->reload_groups([&] { loaded = true; });
    while (!loaded)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    sheets->use_groups_tree();

    wm_SheetsView view;
    view.resize(261, 900);
    view.show();
    QApplication::processEvents();
    auto paint = [&] { view.table()->viewport()->repaint(); };

    std::vector<double> list, yard, trash, move, active, overview, overview_cold, overview_yard, trash_cpu, move_cpu;
    for (int r = 0; r < runs && f.ok; ++r) {
        f.ok = until_refreshed([&] { sheets->open_groups({k_other}, false); });
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        f.ok = f.ok && until_refreshed([&] { sheets->open_groups({k_all}, false); });
        paint();
        list.push_back(elapsed_ms(t));
        f.listed = view.model()->rowCount();

        t.restart();
        const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral(
                "SELECT content FROM sheets WHERE folder = ? AND need_sync >= 0 ORDER BY update_time DESC"),
            {k_all});
        QStringList titles;
        titles.reserve(rows.size());
        for (const auto &row : rows)
            titles.append(wm_Sheet::get_title_of_sheet_content(row.value(0)));
        QStringListModel model(titles);
        QListView plain;
        plain.resize(261, 900);
        plain.setModel(&model);
        plain.show();
        plain.viewport()->repaint();
        yard.push_back(elapsed_ms(t));
    }

    // One change at a time on the painted list, a different sheet each run.
    view.flush_delayed_work();
    paint();
    const QMetaObject::Connection counting =
        QObject::connect(view.model(), &QAbstractItemModel::modelReset, [&f] { ++f.resets; });
    for (int r = 0; r < runs && f.ok; ++r) {
        const int row = std::min(view.model()->rowCount() - 1, 3 + r);
        const wm_SheetPtr victim = sheets->sheet_by_guid(view.model()->guid(row));
        QElapsedTimer t;
        double cpu = gui_cpu_ms();
        t.start();
        f.ok = until_refreshed([&] { sheets->trash_sheets({victim}); });
        paint();
        view.flush_delayed_work();
        paint();
        trash.push_back(elapsed_ms(t));
        trash_cpu.push_back(gui_cpu_ms() - cpu);

        const QString mover = view.model()->guid(view.model()->rowCount() / 2);
        cpu = gui_cpu_ms();
        t.restart();
        f.ok = f.ok && until_refreshed([&] { sheets->move_sheets({mover}, qint64(0)); });
        paint();
        view.flush_delayed_work();
        paint();
        move.push_back(elapsed_ms(t));
        move_cpu.push_back(gui_cpu_ms() - cpu);
    }
    QObject::disconnect(counting);

    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        view.window_active();
        QApplication::processEvents();
        active.push_back(elapsed_ms(t));
    }

    const wm_GroupPtr all = tree->get_group_by_guid(k_all);
    for (int r = 0; r < runs && all; ++r) {
        wm_DBCore::shared_db()->query_sql(QStringLiteral("DELETE FROM sheet_counts"));
        QElapsedTimer t;
        t.start();
        f.words_cold = wm_GroupsView::group_overview_counts({all}).words;
        overview_cold.push_back(elapsed_ms(t));

        t.restart();
        const auto counts = wm_GroupsView::group_overview_counts({all});
        overview.push_back(elapsed_ms(t));
        f.words = counts.words;

        t.restart();
        const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT content FROM sheets WHERE folder = ? AND need_sync >= 0"), {k_all});
        QString text;
        for (const auto &row : rows) {
            text += row.value(0);
            text += QLatin1Char('\n');
        }
        quint64 chars = 0, words = 0;
        wm_Statistics::statistics(text, 0, 0, chars, words);
        overview_yard.push_back(elapsed_ms(t));
        f.words_yardstick = words;
    }
    f.ok = f.ok && all;

    f.list = median(list);
    f.list_yardstick = median(yard);
    f.trash_one = median(trash);
    f.move_one = median(move);
    f.trash_one_cpu = median(trash_cpu);
    f.move_one_cpu = median(move_cpu);
    f.window_active = median(active);
    f.overview = median(overview);
    f.overview_cold = median(overview_cold);
    f.overview_yardstick = median(overview_yard);
    sheets->wait_for_loads();
    return f;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    wm_app_wiring::install();
    if (argc > 2 && QByteArray(argv[1]) == "--make-library") {
        if (qgetenv("XDG_DATA_HOME").isEmpty()) {
            std::fprintf(stderr, "set XDG_DATA_HOME to the folder of the library to fill\n");
            return 2;
        }
        const int count = std::max(1, atoi(argv[2]));
        fill_library(count);
        std::printf("%d sheets in \"Large library\" under %s\n", count,
                    qPrintable(wm_DBCore::shared_db()->get_db_file()));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const Figures small = measure(1000, runs);
    const Figures large = measure(10000, runs);
    if (!small.ok || !large.ok) {
        std::fprintf(stderr, "a list was not published in time\n");
        return 1;
    }
    std::printf("sheets list bench, median of %d runs, milliseconds\n", runs);
    std::printf("%-34s %10s %10s %8s\n", "figure", "1k", "10k", "growth");
    auto row = [](const char *name, double a, double b) {
        std::printf("%-34s %10.2f %10.2f %7.1fx\n", name, a, b, ratio(b, a));
    };
    row("list painted", small.list, large.list);
    row("  yardstick (plain list view)", small.list_yardstick, large.list_yardstick);
    row("trash one, painted", small.trash_one, large.trash_one);
    row("move one, painted", small.move_one, large.move_one);
    row("  GUI thread CPU, trash one", small.trash_one_cpu, large.trash_one_cpu);
    row("  GUI thread CPU, move one", small.move_one_cpu, large.move_one_cpu);
    row("window active, nothing changed", small.window_active, large.window_active);
    row("group overview", small.overview, large.overview);
    row("group overview, counts not stored", small.overview_cold, large.overview_cold);
    row("  yardstick (read and count)", small.overview_yardstick, large.overview_yardstick);
    std::printf("rows listed: %d / %d; words counted: %llu / %llu (not stored: %llu / %llu, yardstick: %llu / %llu)\n",
                small.listed, large.listed, static_cast<unsigned long long>(small.words),
                static_cast<unsigned long long>(large.words), static_cast<unsigned long long>(small.words_cold),
                static_cast<unsigned long long>(large.words_cold),
                static_cast<unsigned long long>(small.words_yardstick),
                static_cast<unsigned long long>(large.words_yardstick));
    std::printf("list resets during the trashes and moves: %d / %d (a mismatch of model and store)\n",
                small.resets, large.resets);
    std::printf("list / yardstick: %.2fx at 1k, %.2fx at 10k (target <= 2x)\n",
                ratio(small.list, small.list_yardstick), ratio(large.list, large.list_yardstick));
    std::printf("overview / yardstick: %.2fx at 1k, %.2fx at 10k (target <= 0.5x)\n",
                ratio(small.overview, small.overview_yardstick), ratio(large.overview, large.overview_yardstick));
    std::printf("overview, counts not stored / yardstick: %.2fx at 1k, %.2fx at 10k (target <= 1.2x)\n",
                ratio(small.overview_cold, small.overview_yardstick),
                ratio(large.overview_cold, large.overview_yardstick));
    std::printf("at 10k: trash one %.2f ms (target <= 50, <= 1.5x its 1k figure: %.2fx), move one %.2f ms "
                "(target <= 50, <= 1.5x: %.2fx), window active %.2f ms (target <= 5)\n",
                large.trash_one, ratio(large.trash_one, small.trash_one), large.move_one,
                ratio(large.move_one, small.move_one), large.window_active);
    std::printf("trash one / list painted: %.3fx at 1k, %.3fx at 10k\n", ratio(small.trash_one, small.list),
                ratio(large.trash_one, large.list));
    std::printf("move one / list painted: %.3fx at 1k, %.3fx at 10k\n", ratio(small.move_one, small.list),
                ratio(large.move_one, large.list));
    std::printf("growth target from 1k to 10k: <= 12x for each figure\n");
    return 0;
}
