// The sheets list of the library pane on a library of 1,000 and of 10,000
// sheets (500 to 4,000 bytes of Markdown each, 20 sheets per group): listing
// every sheet until the list is painted, a search until painted, scrolling
// one screen of cards (median and p95), and selecting a sheet until a text
// view bound to the sheet's storage has painted its text. Yardstick in the
// same run: the same sheets' titles read from the same library file into a
// QStringListModel shown in a plain QListView, until painted. Prints every
// figure, the ratios to the yardstick and the growth from 1k to 10k.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/library_pane_bench [runs]
// Other programs compiling on the machine move wall times; compare runs made
// under like load (the figures are medians of several runs).
#include "bench_app.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "format_corpus.h"
#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kSheetsPerGroup = 20;
constexpr int kViewHeight = 900;

struct Stats
{
    double median = 0, p95 = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))]};
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU time of the whole process (every thread): steadier than wall time
// while other programs compete for the processors.
double process_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void fill(int sheets)
{
    const int groups = std::max(1, sheets / kSheetsPerGroup);
    QRandomGenerator rng(7);
    wm_DBCore::shared_db()->run_transaction([&](wm_DBTxn &txn) {
        for (int g = 0; g < groups; ++g) {
            txn.query_sql(QStringLiteral("INSERT INTO groups (guid, parent_folder, title, rank, usn, need_sync, "
                                         "locked, can_delete) VALUES (?, '', ?, ?, 1, 0, 0, 1)"),
                          {QStringLiteral("g-%1").arg(g), QStringLiteral("Group %1").arg(g), 501 + g});
        }
        for (int i = 0; i < sheets; ++i) {
            QString content = format_corpus::sheet_markdown(500 + rng.bounded(3500), quint32(i + 1));
            // One sheet in 50 names the lighthouse; searches look for it and
            // for words every sheet has.
            if (i % 50 == 0)
                content += QStringLiteral("\nThe lighthouse keeper's log.");
            txn.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, content, "
                                         "create_time, update_time, version, version_content, need_sync, "
                                         "need_sync_content, fav, pin) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1, 0, 0, 0, 0)"),
                          {QStringLiteral("s-%1").arg(i), QStringLiteral("g-%1").arg(i % groups),
                           QStringLiteral("g-%1").arg(i % groups), i / groups, content,
                           1650000000000LL + i * 1000LL, 1660000000000LL + (i * 7919LL) % 100000000LL});
        }
        return true;
    });
}

// Waits for the library model to publish its next list.
class Refresh
{
public:
    Refresh()
    {
        wm_NotificationCenter::shared_center()->add_observer(&m_owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                             [this](const wm_Notification &) {
                                                                 m_done = true;
                                                                 m_loop.quit();
                                                             });
    }
    void arm() { m_done = false; }
    // Sleeps in an event loop (no polling that would count as work).
    void wait()
    {
        if (!m_done)
            m_loop.exec();
    }

private:
    QObject m_owner;
    QEventLoop m_loop;
    bool m_done = false;
};

struct Figures
{
    Stats list, yardstick, search, scroll, select;
    Stats list_cpu, yardstick_cpu, search_cpu;
    int listed = 0, found = 0;
};

Figures measure(int sheets, int runs)
{
    Figures f;
    wm_BenchLibrary library;
    wm_Sheets::shared_sheets()->clear();
    fill(sheets);

    wm_SheetsView view;
    view.resize(261, kViewHeight);
    view.show();
    QApplication::processEvents();
    Refresh refresh;
    auto *table = view.table();

    // listing every sheet, to painted
    std::vector<double> list, yard, search, scroll, select, list_cpu, yard_cpu, search_cpu;
    for (int r = 0; r < runs; ++r) {
        // Away and back, so each run loads the whole list again.
        refresh.arm();
        wm_Sheets::shared_sheets()->open_groups({QStringLiteral("g-0")}, false);
        refresh.wait();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        double cpu = process_cpu_ms();
        refresh.arm();
        wm_Sheets::shared_sheets()->open_groups({QStringLiteral("all")}, false);
        refresh.wait();
        table->viewport()->repaint();
        list.push_back(ms(t));
        list_cpu.push_back(process_cpu_ms() - cpu);
        f.listed = view.model()->rowCount();

        // the yardstick: titles read from the same file, to painted
        QElapsedTimer y;
        y.start();
        cpu = process_cpu_ms();
        const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT content FROM sheets WHERE need_sync >= 0 ORDER BY update_time DESC"));
        QStringList titles;
        titles.reserve(rows.size());
        for (const auto &row : rows)
            titles.append(wm_Sheet::get_title_of_sheet_content(row.value(0)));
        QStringListModel model(titles);
        QListView plain;
        plain.resize(261, kViewHeight);
        plain.setModel(&model);
        plain.show();
        plain.viewport()->repaint();
        yard.push_back(ms(y));
        yard_cpu.push_back(process_cpu_ms() - cpu);
    }

    // a search, to painted
    refresh.arm();
    wm_Sheets::shared_sheets()->open_groups({QStringLiteral("search")}, false);
    refresh.wait();
    // Rare words, words in hundreds of sheets, one in none, one in nearly all.
    const QStringList keywords = {"lighthouse", "LightHouse keeper", "lazy dog", "fox jumps", "nothing-like-this",
                                  "plan"};
    for (int r = 0; r < runs; ++r) {
        for (const QString &k : keywords) {
            QElapsedTimer t;
            t.start();
            const double cpu = process_cpu_ms();
            refresh.arm();
            wm_Sheets::shared_sheets()->filter_by_keyword(k);
            refresh.wait();
            table->viewport()->repaint();
            search.push_back(ms(t));
            search_cpu.push_back(process_cpu_ms() - cpu);
            if (k == QLatin1String("lighthouse"))
                f.found = view.model()->rowCount();
        }
    }

    // scrolling one screen of cards at a time (summaries made as they come)
    refresh.arm();
    wm_Sheets::shared_sheets()->open_groups({QStringLiteral("all")}, false);
    refresh.wait();
    table->viewport()->repaint();
    QScrollBar *bar = table->verticalScrollBar();
    const int screen = table->viewport()->height();
    for (int i = 0; i < 20 * runs && bar->value() < bar->maximum(); ++i) {
        QElapsedTimer t;
        t.start();
        bar->setValue(bar->value() + screen);
        table->viewport()->repaint();
        scroll.push_back(ms(t));
    }

    // selecting a sheet until a text view bound to its storage shows it
    wm_TextView editor;
    editor.resize(800, 900);
    editor.show();
    wm_SheetPtr bound;
    bool shown = false;
    QEventLoop shown_loop;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(
        &owner, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION, [&](const wm_Notification &n) {
            const wm_SheetList opened = n.user_info.value(QStringLiteral("sheets")).value<wm_SheetList>();
            if (opened.size() != 1)
                return;
            if (bound)
                editor.set_text_storage(nullptr);
            bound = opened.first();
            if (!bound->text_storage())
                bound->generate_content();
            editor.set_text_storage(bound->text_storage().get());
            editor.viewport()->repaint();
            shown = true;
            shown_loop.quit();
        });
    QRandomGenerator pick(3);
    for (int r = 0; r < 5 * runs; ++r) {
        const QString guid = view.model()->guid(pick.bounded(view.model()->rowCount()));
        if (view.selected_guids() == QStringList{guid})
            continue;
        QElapsedTimer t;
        t.start();
        shown = false;
        view.select_guids({guid});
        wm_Sheets::shared_sheets()->open_sheets({guid});
        if (!shown)
            shown_loop.exec();
        select.push_back(ms(t));
    }
    editor.set_text_storage(nullptr);
    bound.reset();

    f.list = stats(list);
    f.list_cpu = stats(list_cpu);
    f.yardstick_cpu = stats(yard_cpu);
    f.search_cpu = stats(search_cpu);
    f.yardstick = stats(yard);
    f.search = stats(search);
    f.scroll = stats(scroll);
    f.select = stats(select);
    wm_Sheets::shared_sheets()->clear();
    return f;
}

void print(const char *label, const Figures &f)
{
    std::printf("%s sheets (%d listed, %d found by \"lighthouse\")\n", label, f.listed, f.found);
    std::printf("  all sheets to painted  median %8.1f ms  p95 %8.1f ms  (CPU median %8.1f ms)\n", f.list.median,
                f.list.p95, f.list_cpu.median);
    std::printf("  yardstick              median %8.1f ms  p95 %8.1f ms  (CPU median %8.1f ms)  [titles from the "
                "same file in a QListView]\n",
                f.yardstick.median, f.yardstick.p95, f.yardstick_cpu.median);
    std::printf("  ratio list / yardstick: wall %.2fx, CPU %.2fx (target <= 2)\n", f.list.median / f.yardstick.median,
                f.list_cpu.median / f.yardstick_cpu.median);
    std::printf("  search to painted      median %8.1f ms  p95 %8.1f ms  (CPU median %8.1f ms; target <= 50 ms at "
                "10k)\n",
                f.search.median, f.search.p95, f.search_cpu.median);
    std::printf("  scroll one screen      median %8.2f ms  p95 %8.2f ms\n", f.scroll.median, f.scroll.p95);
    std::printf("  select to editor text  median %8.2f ms  p95 %8.2f ms\n", f.select.median, f.select.p95);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const Figures small = measure(1000, runs);
    print("1,000", small);
    const Figures large = measure(10000, runs);
    print("10,000", large);
    auto growth = [](const char *what, double a, double b) {
        std::printf("  growth 1k -> 10k  %-22s %6.1fx (target <= 12)\n", what, b / a);
    };
    std::printf("growth\n");
    growth("all sheets to painted", small.list.median, large.list.median);
    growth("all sheets (CPU)", small.list_cpu.median, large.list_cpu.median);
    growth("yardstick", small.yardstick.median, large.yardstick.median);
    growth("yardstick (CPU)", small.yardstick_cpu.median, large.yardstick_cpu.median);
    growth("search", small.search.median, large.search.median);
    growth("search (CPU)", small.search_cpu.median, large.search_cpu.median);
    growth("scroll (median)", small.scroll.median, large.scroll.median);
    growth("scroll (p95)", small.scroll.p95, large.scroll.p95);
    growth("select to editor", small.select.median, large.select.median);
    return 0;
}
