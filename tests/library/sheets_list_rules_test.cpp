// Which sheets a selection of the folder tree lists, and in what order a
// load's notifications and completion blocks come out.

#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

// Fixture that records the sheet list's notifications and the names of completion blocks in one
// sequence, so that a test can compare the order of both. SetUp has the folder tree loaded before
// a test adds rows.
class SheetsListRules : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    wm_Sheets sheets;
    wm_Groups *G = nullptr;
    QObject owner;
    QList<QVariantMap> refreshed;
    // What came out, in order: "start", "changed:<guid>", "refresh", block names.
    QStringList events;
    QList<QObject *> start_objects;

    std::shared_ptr<wm_DBSheets> db() { return wm_DBSheets::shared_db(); }

    void SetUp() override
    {
        lumra_test::drain_events();
        wm_Options::shared_options()->set_show_introduction(false);
        G = wm_Groups::shared_groups();
        G->clear();
        sheets.use_groups_tree();
        auto *c = wm_NotificationCenter::shared_center();
        c->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION, [this](const wm_Notification &n) {
            if (n.object != &sheets)
                return;
            refreshed.append(n.user_info);
            events << "refresh";
        });
        c->add_observer(&owner, WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION, [this](const wm_Notification &n) {
            if (n.object != &sheets)
                return;
            const wm_SheetPtr s = n.user_info.value("object").value<wm_SheetPtr>();
            events << "changed:" + n.user_info.value("guid").toString();
            // the object announced is the one the list holds from now on
            EXPECT_EQ(true, s && s->guid() == n.user_info.value("guid").toString());
        });
        // No sender filter here: the start notification is expected to carry a null object, so
        // comparing it with the list would drop it. The sender is recorded instead.
        c->add_observer(&owner, WM_START_LOADING_SHEETS, [this](const wm_Notification &n) {
            events << "start";
            start_objects << n.object;
        });
        reload_tree();
    }

    // Members are destroyed in reverse order, so the recording lists go before the owner and the
    // sheet list. Loads are therefore finished and their notifications delivered here, while those
    // lists still exist.
    void TearDown() override
    {
        sheets.wait_for_loads();
        lumra_test::drain_events();
        sheets.set_reload_delay(false);
    }

    void reload_tree()
    {
        bool done = false;
        G->reload_groups([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // Ranks count from 1 and both times rise by one second per sheet: {"b1", "b2"} gets ranks 1
    // and 2 and seconds 1700000000 and 1700000001. Guids are appended, so several folders can
    // share one list.
    QString folder(qint64 sort_type, const QStringList &contents, QStringList *guids)
    {
        const QString g = wm_DBGroups::shared_db()->new_group("F", QString(), QString(), 500, sort_type);
        for (qsizetype i = 0; i < contents.size(); ++i)
            guids->append(db()->new_sheet_with_group(g, i + 1, contents[i], false, 1700000000 + i, 1700000000 + i));
        return g;
    }

    // Returns after the refresh of the last load it requested. With select a second load follows
    // the first, so if 3 refreshes were recorded before, the wait ends at 5 and refreshed.last()
    // belongs to the load that was given the selection.
    void load(const QStringList &ids, const QString &select = QString())
    {
        const qsizetype n = refreshed.size();
        sheets.open_groups(ids, false);
        if (!select.isEmpty())
            sheets.reload_sheets(false, select, QString(), false);
        ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n + (select.isEmpty() ? 0 : 1); }));
    }

    QStringList contents() const
    {
        QStringList out;
        for (const wm_SheetPtr &s : sheets.get_sheet_list())
            out << s->content();
        return out;
    }
};

} // namespace

TEST_F(SheetsListRules, WhatASelectionLists)
{
    QStringList a_guids, b_guids, inbox_guids;
    const QString a = folder(0, {"a1", "a2"}, &a_guids);
    const QString b = folder(2, {"b1", "b2"}, &b_guids);
    const QString locked = folder(0, {"secret"}, &b_guids);
    // The lock is written straight to the store, so the tree learns of it through the reload_tree
    // below, which the group_real_locked check then confirms.
    db()->query_sql("UPDATE groups SET locked = 1 WHERE guid = ?", {locked});
    for (const QString &text : {"i1", "i2"})
        inbox_guids << db()->new_sheet_with_group("0", false, 0, "", text, false);
    wm_DBInfo::shared_db()->save_info(inbox_guids.first(), "sheet_inbox");
    reload_tree();
    ASSERT_EQ(true, G->group_real_locked(locked));

    load({"0"});
    const QStringList inbox_order = contents();
    ASSERT_EQ(2, inbox_order.size());

    struct Case
    {
        const char *name;
        QStringList ids;
        QString given_select;
        QStringList listed; // empty: as the inbox
        bool need_resort;
        QString select;
    };
    const Case cases[] = {
        {"two folders", {a, b}, "", {}, false, ""},
        {"only a real-locked folder", {locked}, "", {}, false, ""},
        {"a folder by rank", {a}, "", {"a1", "a2"}, false, ""},
        {"a folder by modification", {b}, "", {"b2", "b1"}, true, ""},
        {"musing keeps no selection", {"musing"}, a_guids.first(), inbox_order, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.ids, c.given_select);
        // listed is compared as it stands: the first two cases expect an empty list, and the
        // musing case has inbox_order passed in. Folder b has sort type 2, so b2, one second
        // newer, comes before b1.
        EXPECT_EQ(c.listed, contents());
        EXPECT_EQ(c.need_resort, sheets.need_resort());
        EXPECT_EQ(c.select, refreshed.last().value("select").toString());
        EXPECT_EQ(false, refreshed.last().value("for_search").toBool());
    }
    // The inbox itself restores its remembered sheet, musing never does.
    load({"0"});
    EXPECT_EQ(inbox_guids.first(), refreshed.last().value("select").toString());
}

// Loads publish in request order; every completion block registered before a
// publication runs right after it, even when its own load is still to come.
// Objects replaced by a load (the rows the store changed) are announced
// before the refresh; a load queued behind it never brings the older object
// back.
TEST_F(SheetsListRules, PublicationOrderAndCompletionBlocks)
{
    QStringList guids;
    const QString f = folder(0, {"x", "y"}, &guids);
    load({f});
    events.clear();
    start_objects.clear();

    // The stored row of x changes while the object in the list still says x. The first reload
    // therefore replaces that one object, and y gives no changed entry.
    wm_DBSheets::shared_db()->query_sql(QStringLiteral("UPDATE sheets SET content = 'x2' WHERE guid = ?"),
                                        {guids[0]});
    // Both reloads are requested before the event loop runs again, so both starts come first and
    // both blocks are registered by the time the first load publishes.
    sheets.reload_sheets(false, QString(), QString(), false, [this] { events << "first block"; });
    sheets.reload_sheets(false, QString(), QString(), true, [this] { events << "second block"; });
    ASSERT_EQ(true, lumra_test::wait_until([&] { return events.count("refresh") == 2; }));
    const QStringList expected = {"start",   "start",       "changed:" + guids[0],
                                  "refresh", "first block", "second block",
                                  "refresh"};
    EXPECT_EQ(QStringLiteral("x2"), sheets.sheet_by_guid(guids[0])->content());
    EXPECT_EQ(expected, events);
    EXPECT_EQ(QList<QObject *>({nullptr, nullptr}), start_objects);
    // Of the two calls only the second passes true as its fourth argument, and only its refresh
    // carries focus_editor; the first lacks the key altogether.
    EXPECT_EQ(QString("1"), refreshed.last().value("focus_editor").toString());
    EXPECT_EQ(false, refreshed[refreshed.size() - 2].contains("focus_editor"));

    // While reloads are deferred the ids are only recorded: no load, and
    // the block is never run.
    events.clear();
    bool ran = false;
    sheets.set_reload_delay(true);
    sheets.open_groups({"all"}, true, [&] { ran = true; });
    sheets.set_reload_delay(false);
    EXPECT_EQ(QStringList({"all"}), sheets.cur_groups());
    // A complete load after the deferral gives a late block the chance to run, and the single
    // start shows that switching the delay off began no load of its own.
    load({f});
    EXPECT_EQ(false, ran);
    EXPECT_EQ(1, events.count("start"));
}
