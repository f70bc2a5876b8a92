// The overview of groups: how many sheets, words and characters the chosen
// groups hold, and, when they have sub-groups, the same with every group
// below them. Locked content stays hidden: a real-locked group and all that
// lies below it count nothing, in either section.
#include "browser/wm_groups_view.h"

#include "browser/wm_alerts.h"
#include "browser/wm_count_text.h"
#include "format/wm_statistics.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "ui/controls/wm_base_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRunnable>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <latch>

namespace {

struct FolderCounts
{
    quint64 sheets = 0, chars = 0, words = 0;
};

// Counts the texts of the sheets without a kept count. Profiled: reading
// the texts costs a tenth of counting them, so on a library never counted
// (10,000 sheets: over a second) the counting is shared by the calling
// thread and helpers of the overview's own pool, sheet by sheet as each
// becomes free. The pool is the overview's alone: a helper waits for no one
// else's work, and one that starts after the caller took every sheet finds
// nothing left and ends.
// Answers the sheets it counted (to be kept).
QList<wm_DBSheets::SheetCount> count_missing(QList<wm_DBSheets::SheetCount> &counts)
{
    std::vector<wm_DBSheets::SheetCount *> todo;
    qsizetype chars = 0;
    for (auto &c : counts) {
        if (!c.kept) {
            todo.push_back(&c);
            chars += c.text.size();
        }
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < todo.size(); i = next++) {
            wm_DBSheets::SheetCount &c = *todo[i];
            wm_Statistics::statistics(c.text, 0, 0, c.chars, c.words);
        }
    };
    // Below this a helper's start costs more than it saves.
    constexpr qsizetype k_shared_from = 256 * 1024;
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    const int helpers = chars < k_shared_from ? 0 : int(std::min<size_t>(size_t(pool->maxThreadCount()), todo.size()));
    std::latch done(helpers);
    for (int h = 0; h < helpers; ++h) {
        pool->start([&] {
            work();
            done.count_down();
        });
    }
    work();
    done.wait();
    QList<wm_DBSheets::SheetCount> counted;
    counted.reserve(qsizetype(todo.size()));
    for (wm_DBSheets::SheetCount *c : todo) {
        c->text.clear();
        c->kept = true;
        counted.append(*c);
    }
    return counted;
}

// The sums of a folder's live sheets. Each sheet is counted alone, by the
// same counting as the editor's statistics, once for each text it has: the
// counts are kept by the store and only sheets without one are read and
// counted (then kept), so an overview costs a read of the folder's index,
// not of every text.
FolderCounts folder_counts(const QString &group)
{
    const auto db = wm_DBSheets::shared_db();
    QList<wm_DBSheets::SheetCount> counts = db->sheet_counts_of_group(group);
    FolderCounts out;
    out.sheets = quint64(counts.size());
    db->keep_sheet_counts(count_missing(counts));
    for (const auto &c : std::as_const(counts)) {
        out.chars += c.chars;
        out.words += c.words;
    }
    return out;
}

} // namespace

wm_GroupsView::OverviewCounts wm_GroupsView::group_overview_counts(const wm_GroupList &groups)
{
    OverviewCounts out;
    auto *tree = wm_Groups::shared_groups();
    const auto db = wm_DBGroups::shared_db();
    // What locks hide, found first so that the order of the walk never lets
    // a hidden group count.
    QSet<QString> hidden;
    QSet<QString> chosen;
    for (const wm_GroupPtr &g : groups) {
        chosen.insert(g->guid());
        if (tree->group_real_locked(g->guid())) {
            hidden.insert(g->guid());
            for (const QString &sub : db->get_all_sub_groups(g->guid()))
                hidden.insert(sub);
        }
    }
    QStringList below;
    QSet<QString> below_set;
    for (const wm_GroupPtr &g : groups) {
        if (hidden.contains(g->guid()))
            continue;
        for (const QString &sub : db->get_all_sub_groups(g->guid())) {
            if (!below_set.contains(sub)) {
                below_set.insert(sub);
                below.append(sub);
            }
        }
    }
    for (const QString &g : std::as_const(below)) {
        if (!hidden.contains(g) && tree->group_real_locked(g)) {
            hidden.insert(g);
            for (const QString &sub : db->get_all_sub_groups(g))
                hidden.insert(sub);
        }
    }

    QSet<QString> counted;
    for (const wm_GroupPtr &g : groups) {
        if (hidden.contains(g->guid()) || counted.contains(g->guid()))
            continue;
        counted.insert(g->guid());
        const FolderCounts f = folder_counts(g->guid());
        out.sheets += f.sheets;
        out.chars += f.chars;
        out.words += f.words;
    }
    out.all_sheets = out.sheets;
    out.all_chars = out.chars;
    out.all_words = out.words;
    if (below.isEmpty())
        return out;
    for (const QString &g : std::as_const(below)) {
        if (hidden.contains(g) || chosen.contains(g) || counted.contains(g))
            continue;
        counted.insert(g);
        const FolderCounts f = folder_counts(g);
        out.all_sheets += f.sheets;
        out.all_chars += f.chars;
        out.all_words += f.words;
    }
    out.with_sub = true;
    return out;
}

void wm_GroupsView::group_overview()
{
    group_overview(false);
}

void wm_GroupsView::group_overview_from_context_menu()
{
    group_overview(true);
}

void wm_GroupsView::group_overview(bool from_context_menu)
{
    const wm_GroupList targets = get_will_apply_groups(from_context_menu);
    if (targets.isEmpty())
        return;
    show_statistics(group_overview_counts(targets));
}

QWidget *wm_GroupsView::create_aligned_text_field_with_label(const QString &label, const QString &value, int y,
                                                             QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setGeometry(0, y, 300, 20);
    // The captions share their texts with the statistics window, which
    // writes them in lower case after a figure; here they lead a row.
    QString caption = wm_localized(label);
    if (!caption.isEmpty())
        caption[0] = caption[0].toUpper();
    auto *name = new QLabel(QStringLiteral("%1: ").arg(caption), row);
    name->setObjectName(label);
    name->setFont(wm_system_font(13));
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name->setGeometry(0, 0, 140, 20);
    auto *figure = new QLabel(value, row);
    figure->setObjectName(label + QStringLiteral("_value"));
    QFont f = wm_system_font(13);
    f.setWeight(QFont::Medium);
    figure->setFont(f);
    figure->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    figure->setGeometry(150, 0, 150, 20);
    return row;
}

QMessageBox *wm_GroupsView::show_statistics(const OverviewCounts &c)
{
    auto *accessory = new wm_BaseView;
    accessory->setObjectName(QStringLiteral("overview_accessory"));
    using wm_CountText::number;
    create_aligned_text_field_with_label(QStringLiteral("group_statistics_docs"), number(c.sheets), 10, accessory);
    create_aligned_text_field_with_label(QStringLiteral("statistics_words"), number(c.words), 30, accessory);
    create_aligned_text_field_with_label(QStringLiteral("statistics_chars"), number(c.chars), 50, accessory);
    int height = 80;
    if (c.with_sub) {
        auto *heading = new QLabel(wm_localized(QStringLiteral("including_subfolders")), accessory);
        heading->setObjectName(QStringLiteral("including_subfolders"));
        QFont bold = wm_system_font(13);
        bold.setBold(true);
        heading->setFont(bold);
        heading->setAlignment(Qt::AlignCenter);
        heading->setGeometry(0, 90, 300, 20);
        create_aligned_text_field_with_label(QStringLiteral("group_statistics_docs"), number(c.all_sheets), 130,
                                             accessory);
        create_aligned_text_field_with_label(QStringLiteral("statistics_words"), number(c.all_words), 150, accessory);
        create_aligned_text_field_with_label(QStringLiteral("statistics_chars"), number(c.all_chars), 170, accessory);
        height = 200;
    }
    accessory->setFixedSize(300, height);
    QMessageBox *box = wm_Alerts::make_result(window(), wm_localized(QStringLiteral("group_statistics")), false);
    box->setObjectName(QStringLiteral("overview_alert"));
    box->setProperty("message_key", QStringLiteral("group_statistics"));
    // The figures go below the message, above the button.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        accessory->setParent(box);
        grid->addWidget(accessory, 1, 1, 1, grid->columnCount() - 1);
    }
    box->open();
    return box;
}
