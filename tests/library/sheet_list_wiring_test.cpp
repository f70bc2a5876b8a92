// What a saving sheet asks of the sheets list, and the folder tree's
// signed-in test, as the library wires them up.

#include "format/wm_text_storage.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

class SheetListWiring : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    wm_Sheets sheets;
    QObject owner;
    QList<QVariantMap> refreshed;
    QList<QVariantMap> resorted;
    int start_loading = 0;

    void SetUp() override
    {
        // Saves of earlier tests announce themselves asynchronously.
        lumra_test::drain_events();
        auto *c = wm_NotificationCenter::shared_center();
        c->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION, [this](const wm_Notification &n) {
            if (n.object == &sheets)
                refreshed.append(n.user_info);
        });
        c->add_observer(&owner, WM_SHEETS_RESORTED_NOTIFICATION, [this](const wm_Notification &n) {
            if (n.object == &sheets)
                resorted.append(n.user_info);
        });
        c->add_observer(&owner, WM_START_LOADING_SHEETS, [this](const wm_Notification &) { ++start_loading; });
    }

    void TearDown() override { sheets.wait_for_loads(); lumra_test::drain_events(); }

    // A folder of the given sort type with one sheet per text, created and
    // modified at the given seconds; answers the guids by text.
    QString make_folder(qint64 sort_type, const QList<std::pair<QString, qint64>> &rows, QMap<QString, QString> *g,
                        bool fav = false)
    {
        const auto db = wm_DBGroups::shared_db();
        const QString folder = db->new_group(QStringLiteral("F"), QString(), QString(), 500, sort_type);
        qint64 rank = 1;
        for (const auto &[text, second] : rows)
            g->insert(text, db->family<wm_DBSheets>().new_sheet_with_group(
                                folder, rank++, text, fav, 1700000000 + second, 1700000000 + second));
        return folder;
    }

    void open(const QStringList &ids)
    {
        const qsizetype n = refreshed.size();
        sheets.open_groups(ids, false);
        ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed.size() > n; }));
    }

    // The shown texts of the given sheets, in list order.
    QStringList contents(const QMap<QString, QString> &g) const
    {
        QStringList out;
        for (const wm_SheetPtr &s : sheets.get_sheet_list()) {
            if (g.values().contains(s->guid()))
                out.append(s->content());
        }
        return out;
    }

    // Types text at pos as the editor does, then the editor leaves the sheet.
    static void type_and_leave(const wm_SheetPtr &sheet, qsizetype pos, const QString &text)
    {
        if (!sheet->text_storage())
            sheet->generate_content();
        sheet->text_storage()->replace_characters({pos, 0}, text);
        sheet->real_edited();
        sheet->save_for_close();
    }
};

} // namespace

// An edit in a list whose order depends on text or time re-sorts it with the
// edited sheet selected and made visible; a list in rank order stays put.
TEST_F(SheetListWiring, SaveReSortsListThatDependsOnTheEdit)
{
    struct Case
    {
        const char *name;
        QString entry; // "": the folder itself
        qint64 sort_type;
        QString edited;
        qsizetype pos;
        QString typed;
        QStringList order_after; // by text after the edit
    };
    // rows: "a" modified at 50, "b" at 40, "d" at 10
    const Case cases[] = {
        {"by modification", "", 2, "d", 1, "!", {"d!", "a", "b"}},
        {"by text", "", 1, "a", 0, "z", {"b", "d", "za"}},
        {"all entry", "all", 0, "b", 1, "!", {"b!", "a", "d"}},
        {"favourites", "fav", 0, "d", 1, "!", {"d!", "a", "b"}},
        {"by rank", "", 0, "d", 1, "!", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> g;
        const QString folder =
            make_folder(c.sort_type, {{"b", 40}, {"a", 50}, {"d", 10}}, &g, c.entry == QStringLiteral("fav"));
        open({c.entry.isEmpty() ? folder : c.entry});
        const qsizetype n = resorted.size();
        const wm_SheetPtr sheet = sheets.sheet_by_guid(g[c.edited]);
        ASSERT_TRUE(sheet);
        type_and_leave(sheet, c.pos, c.typed);
        if (c.order_after.isEmpty()) {
            lumra_test::drain_events();
            EXPECT_EQ(n, resorted.size());
            continue;
        }
        ASSERT_TRUE(lumra_test::wait_until([&] { return resorted.size() > n; }));
        EXPECT_EQ(c.order_after, contents(g));
        EXPECT_EQ(g[c.edited], resorted.last().value("select").toString());
        EXPECT_EQ(true, resorted.last().value("visible_sel").toBool());
    }
}

// A re-sort publishes after the list it sorted may have been replaced: by a
// load that published meanwhile, or by an earlier re-sort. It must then sort
// the list shown now, never put the older objects back.
TEST_F(SheetListWiring, ReSortNeverPutsAnOlderListBack)
{
    QMap<QString, QString> g;
    const QString folder = make_folder(2, {{"b", 40}, {"a", 50}, {"d", 10}}, &g);
    open({folder});
    const auto later = [](int s) { return QDateTime::fromSecsSinceEpoch(1800000000 + s); };

    // A load has run and waits to publish; the re-sort sorts the old list.
    const qsizetype n = refreshed.size();
    sheets.reload_sheets(false, QString(), QString(), false);
    sheets.wait_for_loads();
    sheets.sheet_by_guid(g["d"])->set_update_time(later(1));
    sheets.resort_sheets_with_select(g["d"], true);
    ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed.size() > n && !resorted.isEmpty(); }));
    for (const wm_SheetPtr &s : sheets.get_sheet_list())
        EXPECT_EQ(sheets.sheet_by_guid(s->guid()).get(), s.get()) << s->content().toStdString();
    // The load read no row again (the store did not change): it kept the
    // objects, so the re-sort of the list shown now sees d's newer time.
    EXPECT_EQ(QStringList({"d", "a", "b"}), contents(g));

    // Two edits re-sort one after the other before either published.
    sheets.sheet_by_guid(g["d"])->set_update_time(later(1));
    sheets.resort_sheets_with_select(g["d"], true);
    sheets.sheet_by_guid(g["b"])->set_update_time(later(2));
    sheets.resort_sheets_with_select(g["b"], true);
    const qsizetype r = resorted.size();
    ASSERT_TRUE(lumra_test::wait_until([&] { return resorted.size() >= r + 2; }));
    EXPECT_EQ(QStringList({"b", "d", "a"}), contents(g));
}

// A save that the store keeps as a conflict copy reloads the list, which then
// shows the copy beside the sheet with the copy selected; a detached copy of
// an editor window of its own asks only after a whole-text replacement.
TEST_F(SheetListWiring, ConflictCopyReloadsTheListShowingTheCopy)
{
    struct Case
    {
        const char *name;
        bool detached;
        bool whole_text;
        bool reloads;
    };
    const Case cases[] = {
        {"listed sheet, typed", false, false, true},
        {"listed sheet, whole text", false, true, true},
        {"detached copy, typed", true, false, false},
        {"detached copy, whole text", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> g;
        const QString folder = make_folder(0, {{"Mine", 10}}, &g);
        const QString guid = g["Mine"];
        open({folder});
        // Uploaded earlier; newer server content now waits for download.
        wm_DBCore::shared_db()->execute_sql(
            QStringLiteral("UPDATE sheets SET need_sync = 0, need_sync_content = 2 WHERE guid = '%1'")
                .arg(guid));
        wm_SheetPtr sheet = sheets.sheet_by_guid(guid);
        ASSERT_TRUE(sheet);
        if (c.detached)
            sheet = wm_Sheet::init_with_sheet(*sheet, true);
        sheet->generate_content();
        const int loads = start_loading;
        const qsizetype n = refreshed.size();
        if (c.whole_text) {
            sheet->text_storage()->replace_characters({0, sheet->text_storage()->length()}, "Replaced");
            sheet->real_edited_full();
        } else {
            type_and_leave(sheet, 4, " edit");
        }
        const QString copy = sheet->guid();
        ASSERT_NE(guid, copy);
        if (!c.reloads) {
            lumra_test::drain_events();
            EXPECT_EQ(loads, start_loading);
            continue;
        }
        ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed.size() > n; }));
        EXPECT_EQ(copy, refreshed.last().value("select").toString());
        const QStringList shown = sheets.get_sheet_guid_list();
        EXPECT_EQ(true, shown.contains(copy)) << shown.join(",").toStdString();
        EXPECT_EQ(true, shown.contains(guid)) << shown.join(",").toStdString();
        // The listed copy carries on with the open text; the sheet's own
        // object waits for the server's text without it.
        if (!c.detached) {
            EXPECT_EQ(sheet->text_storage(), sheets.sheet_by_guid(copy)->text_storage());
            EXPECT_EQ(nullptr, sheets.sheet_by_guid(guid)->text_storage().get());
        }
    }
}

TEST(GroupsSignedIn, ServerListsFollowTheUserManager)
{
    lumra_test::TempLibrary lib;
    wm_Groups *groups = wm_Groups::shared_groups();
    ASSERT_TRUE(bool(groups->signed_in_hook));
    lumra_test::sign_in(false);
    EXPECT_EQ(false, groups->signed_in_hook());
    lumra_test::sign_in(true);
    EXPECT_EQ(true, groups->signed_in_hook());
    lumra_test::sign_in(false);
}
