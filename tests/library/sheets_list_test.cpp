/*
 * Checks how stored sheets become an ordered list, which selection is remembered, and how the
 * difference between two lists is expressed as row changes. The fixture's tests write rows into a
 * temporary library, open an id and run the event loop until the observers have recorded a
 * notification; its user info is then checked together with the list. The comparison tests need no
 * store: they build sheet objects and call the static comparison directly, one of them replaying
 * the result on the old rows.
 */
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>

namespace {

// One stored sheet: content, rank, creation and modification second, pinned, favourite.
struct Row
{
    QString content;
    qint64 rank;
    // Both times are offsets in seconds that make_folder adds to 1700000000.
    qint64 created;
    qint64 updated;
    bool pin = false;
    bool fav = false;
};

class SheetsList : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    wm_Sheets sheets;
    QObject owner;
    QList<QVariantMap> refreshed;
    QList<QVariantMap> resorted;
    QList<QVariantMap> selected;

    void SetUp() override
    {
        auto *c = wm_NotificationCenter::shared_center();
        c->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                        [this](const wm_Notification &n) { refreshed.append(n.user_info); });
        c->add_observer(&owner, WM_SHEETS_RESORTED_NOTIFICATION,
                        [this](const wm_Notification &n) { resorted.append(n.user_info); });
        c->add_observer(&owner, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION,
                        [this](const wm_Notification &n) { selected.append(n.user_info); });
    }

    // Stores the rows in a new folder; answers the folder and the guids keyed by content.
    QString make_folder(qint64 sort_type, const QList<Row> &rows, QMap<QString, QString> *guids)
    {
        const auto db = wm_DBSheets::shared_db();
        const QString folder =
            db->family<wm_DBGroups>().new_group(QStringLiteral("F"), QString(), QString(), 500, sort_type);
        for (const Row &r : rows) {
            const QString g =
                db->new_sheet_with_group(folder, r.rank, r.content, r.fav, 1700000000 + r.created, 1700000000 + r.updated);
            // Creation is given the favourite mark but not the pin, which gets its own update once
            // the guid is known.
            if (r.pin)
                db->update_sheet_pin(g, true);
            guids->insert(r.content, g);
        }
        return folder;
    }

    void open(const QStringList &ids, bool animate = false)
    {
        // The count is taken before the request, so a refresh recorded earlier cannot end the
        // wait.
        const qsizetype n = refreshed.size();
        sheets.open_groups(ids, animate);
        ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed.size() > n; }));
    }

    // The shown contents, keeping only the given ones (the library holds guide sheets too).
    QStringList contents(const QStringList &only = {}) const
    {
        QStringList out;
        for (const wm_SheetPtr &s : sheets.get_sheet_list()) {
            if (only.isEmpty() || only.contains(s->content()))
                out.append(s->content());
        }
        return out;
    }
};

// a and b share rank 2, which exercises the tie rule, and c has the highest rank but is pinned. By
// modification alone the order would be a, b, c, d, with offsets 50, 40, 30 and 10.
const QList<Row> k_rows = {
    {"b", 2, 1, 40}, {"a", 2, 2, 50}, {"d", 1, 3, 10}, {"c", 3, 4, 30, true},
};

} // namespace

TEST_F(SheetsList, FolderSortOrdersPutPinnedFirst)
{
    struct Case
    {
        qint64 sort_type;
        QStringList order;
    };
    // rank (ties later modified first), text, modification, creation; "c" pinned
    const Case cases[] = {
        {0, {"c", "d", "a", "b"}}, {1, {"c", "a", "b", "d"}}, {2, {"c", "a", "b", "d"}}, {3, {"c", "d", "a", "b"}},
    };
    for (const Case &c : cases) {
        QMap<QString, QString> g;
        const QString folder = make_folder(c.sort_type, k_rows, &g);
        open({folder});
        // For type 0, pinned c leads, d follows with rank 1, and a precedes b because 50 is later
        // than 40. For type 3 the newest creation comes first: d at 3, a at 2, b at 1.
        EXPECT_EQ(c.order, contents()) << c.sort_type;
        // Text and modification time can change while a sheet is edited, so those two orders ask
        // for a resort; rank and creation order do not.
        EXPECT_EQ(c.sort_type == 1 || c.sort_type == 2, sheets.need_resort()) << c.sort_type;
        EXPECT_EQ(false, refreshed.last().value("for_search").toBool());
        // the store's order and the list's own comparator agree
        wm_SheetList copy = sheets.get_sheet_list();
        // std::sort does not keep equal elements in order, so this check relies on rows that never
        // tie completely: a and b share a rank but differ in modification time.
        std::sort(copy.begin(), copy.end(), [&](const wm_SheetPtr &a, const wm_SheetPtr &b) {
            return wm_Sheets::sheet_before(*a, *b, c.sort_type, false);
        });
        EXPECT_EQ(sheets.get_sheet_list(), copy) << c.sort_type;
    }
}

TEST_F(SheetsList, VirtualEntries)
{
    QMap<QString, QString> g;
    QList<Row> rows = k_rows;
    rows[0].fav = true;
    rows[3].fav = true;
    make_folder(0, rows, &g);
    const QStringList mine = {"a", "b", "c", "d"};

    open({"all"});
    EXPECT_EQ(QStringList({"a", "b", "c", "d"}), contents(mine)); // pinned not first
    EXPECT_EQ(false, refreshed.last().value("for_search").toBool());

    open({"search"});
    EXPECT_EQ(QStringList({"a", "b", "c", "d"}), contents(mine));
    EXPECT_EQ(true, refreshed.last().value("for_search").toBool());

    const qsizetype n = refreshed.size();
    // The keyword matches regardless of case, so "B" finds b, while cur_keyword returns it as
    // given.
    sheets.filter_by_keyword("B");
    ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed.size() > n; }));
    EXPECT_EQ(QStringList({"b"}), contents());
    EXPECT_EQ(QStringLiteral("B"), sheets.cur_keyword());

    open({"fav"});
    EXPECT_EQ(QStringList({"c", "b"}), contents()); // pinned first, then by modification
    EXPECT_EQ(QString(), sheets.cur_keyword());

    // These entries do not combine: the two ids together list nothing, though each alone lists
    // sheets.
    open({"all", "fav"});
    EXPECT_EQ(QStringList(), contents());
}

TEST_F(SheetsList, SelectionIsRememberedAndOpened)
{
    QMap<QString, QString> g;
    const QString folder = make_folder(0, k_rows, &g);
    open({folder});
    EXPECT_EQ(QString(), refreshed.last().value("select").toString());

    // The remembered guids come back joined by a comma in the order given here, a before d,
    // although the list shows d before a.
    sheets.set_cur_selected_sheets({g["a"], g["d"]});
    open({folder});
    EXPECT_EQ(g["a"] + "," + g["d"], refreshed.last().value("select").toString());

    sheets.open_sheets({g["d"], "missing", g["a"]});
    // There is no wait: the notification is expected to have arrived when open_sheets returns. The
    // unknown guid is dropped, so three ids give two sheets.
    ASSERT_EQ(1, selected.size());
    const auto opened = selected.last().value("sheets").value<wm_SheetList>();
    ASSERT_EQ(2, opened.size());
    EXPECT_EQ(g["d"], opened[0]->guid());
    EXPECT_EQ(2, sheets.selected_sheet_count());
    EXPECT_EQ(QString(), sheets.selected_sheet_guid());

    sheets.open_sheets({"missing"});
    EXPECT_EQ(0, selected.last().value("sheets").value<wm_SheetList>().size());
    EXPECT_EQ(0, sheets.selected_sheet_count());
    // A single unknown id is still reported as the selected guid, although no sheet stands behind
    // it and the count is 0.
    EXPECT_EQ(QStringLiteral("missing"), sheets.selected_sheet_guid());
    EXPECT_EQ(3, sheets.sheet_index_by_guid(g["b"]));
    EXPECT_EQ(-1, sheets.sheet_index_by_guid("missing"));
}

TEST_F(SheetsList, AnimatedLoadCarriesRowChanges)
{
    QMap<QString, QString> g;
    const QString folder = make_folder(0, k_rows, &g);
    open({folder}, true);
    EXPECT_EQ(true, refreshed.last().contains("ins"));
    open({folder}, true); // nothing changed
    EXPECT_EQ(false, refreshed.last().contains("ins") || refreshed.last().contains("del") || refreshed.last().contains("mov"));
    // The list does change here, but a load without animation carries no inserts.
    open({"all"}, false);
    EXPECT_EQ(false, refreshed.last().contains("ins"));
}

TEST(SheetsDiff, ComputesDeletesInsertsAndMoves)
{
    // Each call builds new objects, so from and to share none and rows have to be matched by guid.
    auto list = [](const QStringList &ids) {
        wm_SheetList out;
        for (const QString &id : ids)
            out.append(wm_Sheet::init_with_guid(id, "0", "0", 0, 0, 0, {}, {}, 0, 0, false, false, false));
        return out;
    };
    struct Case
    {
        QStringList from, to;
        QString first_move;
        // del holds indexes of the old list and ins indexes of the new one: going from a, b to b,
        // x deletes 0, the place of a, and inserts 1, the place of x.
        wm_IndexSet del, ins;
        QList<wm_SheetChange> mov;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, {"c", "a", "b"}, "", {}, {}, {{2, 0}}},
        {{"a", "b", "c"}, {"c", "a", "b"}, "c", {}, {}, {{2, 0}}},
        {{"a", "b"}, {"b", "x"}, "", {0}, {1}, {}},
        {{"a", "b", "c", "d"}, {"a", "d", "b", "c"}, "d", {}, {}, {{3, 1}}},
        {{"a", "b"}, {"a", "b"}, "", {}, {}, {}},
    };
    for (const Case &c : cases) {
        const QVariantMap r = wm_Sheets::compare_changes_from(list(c.from), list(c.to), c.first_move);
        EXPECT_EQ(c.del, r.value("del").value<wm_IndexSet>()) << c.to.join(",").toStdString();
        EXPECT_EQ(c.ins, r.value("ins").value<wm_IndexSet>()) << c.to.join(",").toStdString();
        EXPECT_EQ(c.mov, r.value("mov").value<QList<wm_SheetChange>>()) << c.to.join(",").toStdString();
        // With no deletes the key is absent from the map, not present with an empty set; the same
        // goes for moves.
        EXPECT_EQ(c.del.isEmpty(), !r.contains("del"));
        EXPECT_EQ(c.mov.isEmpty(), !r.contains("mov"));
    }
}

// The changes lead from the old list to the new one exactly, whether the
// lists share their objects (a followed list) or hold fresh objects of the
// same guids (a list read again), with rows kept alike at either end.
TEST(SheetsDiff, ChangesLeadFromTheOldListToTheNewOne)
{
    QHash<QString, wm_SheetPtr> pool;
    // A fresh request replaces the pooled object, so the old list keeps the earlier object while
    // the new list gets another with the same guid.
    auto object = [&](const QString &id, bool fresh) {
        if (fresh || !pool.contains(id))
            pool.insert(id, wm_Sheet::init_with_guid(id, "0", "0", 0, 0, 0, {}, {}, 0, 0, false, false, false));
        return pool.value(id);
    };
    auto list = [&](const QString &ids, const QString &fresh_ids) {
        wm_SheetList out;
        for (const QChar c : ids)
            out.append(object(QString(c), fresh_ids.contains(c)));
        return out;
    };
    // As the list model applies them: deletes from the last, inserts from
    // the first, then the moves in order.
    auto apply = [](QStringList rows, const QVariantMap &changes, const wm_SheetList &to) {
        wm_IndexSet del = changes.value("del").value<wm_IndexSet>();
        wm_IndexSet ins = changes.value("ins").value<wm_IndexSet>();
        std::sort(del.begin(), del.end());
        std::sort(ins.begin(), ins.end());
        // Deleting from the end keeps the remaining indexes valid: with 0 and 2 to go out of three
        // rows, removing 0 first would leave no index 2.
        for (auto it = del.crbegin(); it != del.crend(); ++it)
            rows.removeAt(*it);
        for (qint64 i : ins)
            rows.insert(i, to[i]->guid());
        // Move indexes refer to the rows as the previous moves left them. Turning abcdefgh into
        // bcdaefgh takes 1 to 0, 2 to 1 and 3 to 2 when no row is named, but the single move 0 to
        // 3 when a is.
        for (const wm_SheetChange &m : changes.value("mov").value<QList<wm_SheetChange>>())
            rows.move(m.from_index, m.to_index);
        return rows;
    };
    struct Case
    {
        QString from, to, fresh, first_move;
        // Going from abcdefgh to xyz counts 8 deletes and 3 inserts, so 11; reversing the eight
        // rows counts 7 moves, since the last one falls into place by itself.
        qsizetype changes; // deletes, inserts and moves named
    };
    const Case cases[] = {
        {"abcdefgh", "abcefgh", "", "", 1},    // one row trashed in the middle
        {"abcdefgh", "eabcdfgh", "", "e", 1},  // one row moved to the top
        {"abcdefgh", "bcdaefgh", "", "a", 1},  // one row moved down
        {"abcdefgh", "eabcdfgh", "", "", 1},   // moved up, not named
        {"abcdefgh", "bcdaefgh", "", "", 3},   // moved down, not named: the rows rise one by one
        {"abcdefgh", "eabcdfgh", "e", "e", 1}, // moved up and read again
        {"abcdefgh", "abcdefgh", "d", "", 0},  // a row read again: no change
        {"abcdefgh", "abxcdefgh", "", "", 1},  // one row added
        {"abcdefgh", "abcdfgh", "abcdefgh", "", 1}, // everything read again
        {"abcdefgh", "hgfedcba", "ce", "", 7},
        {"abcdefgh", "xyz", "", "x", 11},
        {"", "abc", "", "", 3},
        {"abc", "", "", "", 3},
    };
    for (const Case &c : cases) {
        pool.clear();
        // from has to be built before to: the fresh ids of to replace pooled objects, and in the
        // other order both lists would get the same ones.
        const wm_SheetList from = list(c.from, QString());
        const wm_SheetList to = list(c.to, c.fresh);
        const QVariantMap r = wm_Sheets::compare_changes_from(from, to, c.first_move);
        QStringList from_ids, to_ids;
        for (const QChar ch : c.from)
            from_ids.append(QString(ch));
        for (const QChar ch : c.to)
            to_ids.append(QString(ch));
        const std::string what = (c.from + " -> " + c.to).toStdString();
        EXPECT_EQ(to_ids, apply(from_ids, r, to)) << what;
        // The replay alone would accept a result that deletes and reinserts all rows; the count
        // holds the comparison to the short way.
        EXPECT_EQ(c.changes, r.value("del").value<wm_IndexSet>().size() + r.value("ins").value<wm_IndexSet>().size() +
                                 r.value("mov").value<QList<wm_SheetChange>>().size())
            << what;
    }
}

TEST_F(SheetsList, ResortAfterEditMovesSheet)
{
    QMap<QString, QString> g;
    const QString folder = make_folder(2, k_rows, &g);
    open({folder});
    EXPECT_EQ(QStringList({"c", "a", "b", "d"}), contents());
    // The new time is set on the listed object itself and is later than the stored ones, so d
    // becomes the most recently modified sheet.
    sheets.sheet_by_guid(g["d"])->set_update_time(QDateTime::fromSecsSinceEpoch(1800000000));
    sheets.resort_sheets_with_select(g["d"], true);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !resorted.isEmpty(); }));
    // d rises from index 3 to 1, not to 0, because pinned c stays in front.
    EXPECT_EQ(QStringList({"c", "d", "a", "b"}), contents());
    EXPECT_EQ(g["d"], resorted.last().value("select").toString());
    EXPECT_EQ(true, resorted.last().value("visible_sel").toBool());
    EXPECT_EQ(QList<wm_SheetChange>({{3, 1}}), resorted.last().value("mov").value<QList<wm_SheetChange>>());
}
