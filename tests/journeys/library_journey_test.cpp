// The library pane: naming groups in their popover, searching and coming
// back, the trash and Put Back.

#include "external_sheets.h"
#include "journey.h"

#include "account/wm_lock_password.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_library_view.h"
#include "browser/wm_new_group_input_view.h"
#include "browser/wm_search_view.h"
#include "editor/wm_editor.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "store/wm_db_core.h"
#include "store/wm_md5.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

#include <thread>

namespace {

QString stored(const QString &guid, const QString &column, const QString &table = QStringLiteral("groups"))
{
    const auto rows = wm_DBCore::shared_db()->query_sql(
        QStringLiteral("SELECT %1 FROM %2 WHERE guid = ?").arg(column, table), {guid});
    return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first().value(0);
}

// The sheets the list shows.
QStringList shown_sheets()
{
    return wm_Sheets::shared_sheets()->get_sheet_guid_list();
}

class LibraryJourney : public Journey
{
protected:
    wm_GroupsView *groups() const { return main_window()->findChild<wm_GroupsView *>(); }
    // The title the tree shows on the row of guid ("" when no row shows it).
    QString shown_title(const QString &guid) const
    {
        const QModelIndex i = groups()->model()->index_of_guid(guid);
        return i.isValid() ? i.data(Qt::DisplayRole).toString() : QString();
    }
    // Where the row of guid is drawn, with the window active first
    // (activating it may lay the tree out anew). The pending work runs
    // before the row is looked up and none between the look-up and reading
    // where the row is drawn: a rebuilt tree (a sync's answer) taken in
    // between left the index on no row, its empty rectangle put the click
    // in the middle of the tree, and the click missed the row.
    QPoint row_centre(const QString &guid)
    {
        activate(main_window());
        settle();
        const QModelIndex i = groups()->model()->index_of_guid(guid);
        EXPECT_TRUE(i.isValid()) << guid.toStdString();
        groups()->outline()->scrollTo(i);
        const QRect drawn = groups()->outline()->visualRect(i);
        // An empty one would send the click to the middle of the tree.
        EXPECT_FALSE(drawn.isEmpty()) << "the row of " << guid.toStdString() << " is not drawn";
        return drawn.center();
    }
    // A sync's answer can rebuild the tree between finding the row and the
    // click landing, the rows moving under the pointer as a user sees them
    // move: the menu that opened is for another row, so it is closed and the
    // row clicked again.
    void right_click_group(const QString &guid)
    {
        for (int tries = 0; tries < 3; ++tries) {
            right_click(groups()->outline()->viewport(), row_centre(guid));
            if (groups()->row_of_guid(guid) == groups()->clicked_row())
                return;
            if (QMenu *menu = popup_menu())
                menu->close();
            ASSERT_TRUE(wait_until([&] { return groups()->clicked_row() < 0; }));
        }
        FAIL() << "the click missed the row of " << guid.toStdString();
    }
    // File > New Group; answers the new group's guid once its name is open
    // for typing: the group the name popover names (the first download of
    // the library may store other groups meanwhile).
    QString choose_new_group()
    {
        choose({QStringLiteral("File"), QStringLiteral("New Group")});
        EXPECT_TRUE(wait_until([&] { return groups()->new_group_popover() != nullptr; }))
            << "the new group's name did not open";
        const wm_Popover *popover = groups()->new_group_popover();
        const auto *input = popover ? qobject_cast<wm_NewGroupInputView *>(popover->content_view()) : nullptr;
        return input && input->group() ? input->group()->guid() : QString();
    }
    QString new_group(const QString &name)
    {
        const QString made = choose_new_group();
        type(name + QStringLiteral("\n"));
        EXPECT_TRUE(wait_until([&] { return shown_title(made) == name; }));
        return made;
    }
    // The open dialog that sets the lock password, or null.
    static wm_ChangeLockPasswordViewController *lock_password_dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<wm_ChangeLockPasswordViewController *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    // The open dialog that asks for the lock password to unlock, or null.
    static wm_InputUnlockPasswordViewController *unlock_dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<wm_InputUnlockPasswordViewController *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    // The first lock asks for the lock password: it is typed twice and
    // saved; then waits for the server's lock of group and its announcement,
    // which is closed.
    void answer_first_lock(const QString &password, const QString &group)
    {
        wm_ChangeLockPasswordViewController *asked = nullptr;
        ASSERT_TRUE(wait_until([&] { return (asked = lock_password_dialog()) != nullptr; }))
            << "no lock password was asked for";
        click(asked->new_password_field());
        type(password);
        click(asked->verification_password_field());
        type(password + QStringLiteral("\n"));
        // The lock is the server's answer: on a busy machine it takes a while.
        ASSERT_TRUE(wait_until([&] { return stored(group, "locked") == QStringLiteral("1"); }, 20000))
            << (alert() ? alert()->text().toStdString() : std::string("no alert")) << ", need_sync "
            << stored(group, "need_sync").toStdString();
        ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "the lock was not announced";
        EXPECT_EQ(wm_localized(QStringLiteral("set_lock_password_succ")), alert()->text());
        click_alert_button(QStringLiteral("OK"));
    }
    // A group "Travel" holding one new sheet that reads text.
    void travel_with_sheet(const QString &text, QString *travel, QString *sheet)
    {
        *travel = new_group(QStringLiteral("Travel"));
        *sheet = new_sheet();
        type(text);
        ASSERT_TRUE(wait_stored(text, *sheet));
    }
};

} // namespace

// A new group is named by typing into the popover under it, which opens at
// its size (it once opened as a 2 x 2 window and names were typed blind);
// Rename from the row's menu names it again, Escape drops a typed name.
TEST_F(LibraryJourney, CreateNameAndRenameAGroup)
{
    const QString made = choose_new_group();
    ASSERT_FALSE(made.isEmpty());
    wm_Popover *popover = groups()->new_group_popover();
    ASSERT_NE(nullptr, popover);
    EXPECT_GE(popover->width(), 250);
    EXPECT_GE(popover->height(), 38);
    EXPECT_TRUE(snapshot(QStringLiteral("new_group_popover.png"), popover));
    type(QStringLiteral("Journal\n"));
    EXPECT_EQ(nullptr, groups()->new_group_popover());
    EXPECT_EQ(QStringLiteral("Journal"), stored(made, QStringLiteral("title")));
    ASSERT_TRUE(wait_until([&] { return shown_title(made) == QStringLiteral("Journal"); }));

    right_click_group(made);
    choose_in_popup({QStringLiteral("Rename")});
    ASSERT_TRUE(wait_until([&] { return groups()->new_group_popover() != nullptr; }));
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    type(QStringLiteral("Diary\n"));
    EXPECT_EQ(QStringLiteral("Diary"), stored(made, QStringLiteral("title")));
    ASSERT_TRUE(wait_until([&] { return shown_title(made) == QStringLiteral("Diary"); }));
    right_click_group(made);
    choose_in_popup({QStringLiteral("Rename")});
    ASSERT_TRUE(wait_until([&] { return groups()->new_group_popover() != nullptr; }));
    type(QStringLiteral("Dropped"));
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(nullptr, groups()->new_group_popover());
    EXPECT_EQ(QStringLiteral("Diary"), stored(made, QStringLiteral("title")));
}

// New Sheet in the Inbox right after naming a new group, then typing: the
// Inbox's own list, loaded after the click, could read the new sheet first
// and select it without the focus; the New Sheet's list then found it
// selected and left the keys in the list. Each round races the loads again.
TEST_F(LibraryJourney, NewSheetRightAfterMakingAGroupTakesTheTyping)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_FALSE(choose_new_group().isEmpty());
        type(QStringLiteral("Trip %1\n").arg(round));
        click_group(QStringLiteral("Inbox"));
        const QString sheet = new_sheet();
        ASSERT_FALSE(sheet.isEmpty()) << "round " << round;
        const QString text = QStringLiteral("Packed %1").arg(round);
        type(text);
        EXPECT_TRUE(wait_stored(text, sheet)) << "round " << round << ": " << stored_text(sheet).toStdString();
    }
}

// Edit > Search in Groups with a group shown; Shift and Ctrl pressed in the
// search box change nothing (Shift once made Escape bring back no group and
// an empty list); Escape brings back the group and its sheets.
TEST_F(LibraryJourney, SearchThenShiftThenEscapeBringsTheGroupBack)
{
    QString travel, sheet;
    travel_with_sheet(QStringLiteral("Lisbon trams"), &travel, &sheet);
    click_group(QStringLiteral("Travel"));
    ASSERT_TRUE(wait_until([&] { return shown_sheets() == QStringList({sheet}); }));

    choose({QStringLiteral("Edit"), QStringLiteral("Search in Groups")});
    ASSERT_TRUE(groups()->searching());
    EXPECT_EQ(groups()->search_view()->search_field(), focus_widget());
    type(QStringLiteral("zzz"));
    ASSERT_TRUE(wait_until([&] { return shown_sheets().isEmpty(); }));
    key(QKeySequence(Qt::Key_Shift));
    key(QKeySequence(Qt::Key_Control));
    EXPECT_EQ(QStringList({QStringLiteral("search")}), groups()->selected_guids());
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(groups()->searching());
    EXPECT_EQ(QStringList({travel}), groups()->selected_guids());
    ASSERT_TRUE(wait_until([&] { return shown_sheets() == QStringList({sheet}); }));
    EXPECT_EQ(QStringLiteral("1"), stored(travel, QStringLiteral("selected")));
}

// File > Move to Trash puts the sheet in the trash without asking (the
// trash keeps it); a group's Move to Trash asks (Escape keeps it, Return
// moves it). Put Back returns both, the group first so that the sheet has
// its group to go back to; the list follows the sheet there.
// The item acts on the sheets selected in the list, so it waits for the list
// to have the focus: while the user types in the editor it is disabled.
TEST_F(LibraryJourney, TrashASheetAndAGroupThenPutThemBack)
{
    QString travel, sheet;
    travel_with_sheet(QStringLiteral("Lisbon"), &travel, &sheet);
    ASSERT_EQ(static_cast<QWidget *>(editor()), focus_widget());
    QAction *trash = menu_item({QStringLiteral("File"), QStringLiteral("Move to Trash")});
    ASSERT_NE(nullptr, trash);
    EXPECT_FALSE(trash->isEnabled()) << "the editor has the focus";

    click_sheet(sheet);
    choose({QStringLiteral("File"), QStringLiteral("Move to Trash")});
    EXPECT_EQ(nullptr, alert()) << "moving a sheet to the trash asks nothing";
    ASSERT_TRUE(wait_until([&] { return stored(sheet, "folder", "sheets") == QStringLiteral("1"); }));

    right_click_group(travel);
    choose_in_popup({QStringLiteral("Move to Trash")});
    ASSERT_NE(nullptr, alert());
    // A window manager gives the alert in front the keys; the offscreen
    // platform can leave them with the window below it (the closing menu
    // hands the focus back to that window, at times after the alert showed).
    activate(alert());
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(nullptr, alert());
    EXPECT_EQ(QString(), stored(travel, QStringLiteral("parent_folder")));
    right_click_group(travel);
    choose_in_popup({QStringLiteral("Move to Trash")});
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ(QMessageBox::Critical, alert()->icon());
    activate(alert());
    key(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(wait_until([&] { return stored(travel, "parent_folder") == QStringLiteral("1"); }));
    // The tree is rebuilt after the store: a click before that lands on rows
    // the rebuild then replaces.
    ASSERT_TRUE(wait_until([&] {
        const auto *model = groups()->model();
        return model->index_of_guid(travel).parent() == model->index_of_guid(QStringLiteral("1"));
    }));

    groups()->outline()->setExpanded(groups()->model()->index_of_guid(QStringLiteral("1")), true);
    settle();
    right_click_group(travel);
    choose_in_popup({QStringLiteral("Put Back")});
    EXPECT_EQ(nullptr, alert());
    ASSERT_TRUE(wait_until([&] { return stored(travel, "parent_folder").isEmpty(); }));
    // Back in the tree, selected.
    ASSERT_TRUE(wait_until([&] { return groups()->selected_guids() == QStringList({travel}); }));
    EXPECT_EQ(QStringLiteral("Travel"), shown_title(travel));

    click(groups()->outline()->viewport(), row_centre(QStringLiteral("1")));
    ASSERT_TRUE(wait_until([&] { return shown_sheets() == QStringList({sheet}); }))
        << "shown " << shown_sheets().join(',').toStdString() << " selected "
        << groups()->selected_guids().join(',').toStdString();
    right_click_sheet(sheet);
    choose_in_popup({QStringLiteral("Put Back")});
    ASSERT_TRUE(wait_until([&] { return stored(sheet, "folder", "sheets") == travel; }));
    // The list follows the sheet to its group.
    ASSERT_TRUE(wait_until([&] { return groups()->selected_guids() == QStringList({travel}); }));
    ASSERT_TRUE(wait_until([&] { return shown_sheets() == QStringList({sheet}); }));
    EXPECT_TRUE(snapshot(QStringLiteral("put_back.png")));
}

// A group put back from the trash is selected, and the list shows its
// sheets: it once kept showing the Inbox's when the group came back on the
// row the Inbox had held, the tree's rows having moved under it.
TEST_F(LibraryJourney, AGroupPutBackOnTheRowOfTheShownOneShowsItsOwnSheets)
{
    QString travel, lisbon;
    travel_with_sheet(QStringLiteral("Lisbon"), &travel, &lisbon);
    // The first download brings the Introduction's row (guid "2") above the
    // others; rows clicked before it came would move under the pointer.
    ASSERT_TRUE(wait_until([&] { return groups()->model()->index_of_guid(QStringLiteral("2")).isValid(); }, 20000));
    settle();
    right_click_group_titled(QStringLiteral("Travel"));
    choose_in_popup({QStringLiteral("Move to Trash")});
    ASSERT_NE(nullptr, alert());
    key(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(wait_until([&] {
        const auto *model = groups()->model();
        return model->index_of_guid(travel).parent() == model->index_of_guid(QStringLiteral("1"));
    }));
    groups()->outline()->setExpanded(groups()->model()->index_of_guid(QStringLiteral("1")), true);
    settle();
    click_group(QStringLiteral("Inbox"));
    ASSERT_TRUE(wait_until([&] { return groups()->selected_guids() == QStringList({QStringLiteral("0")}); }));
    ASSERT_TRUE(wait_until([&] { return !shown_sheets().contains(lisbon); }));
    const int inbox_row = groups()->row_of_guid(QStringLiteral("0"));

    right_click_group_titled(QStringLiteral("Travel"));
    choose_in_popup({QStringLiteral("Put Back")});
    ASSERT_TRUE(wait_until([&] { return groups()->selected_guids() == QStringList({travel}); }))
        << groups()->selected_guids().join(',').toStdString();
    // The case that went wrong: the group is back where the Inbox was.
    EXPECT_EQ(inbox_row, groups()->row_of_guid(travel));
    EXPECT_TRUE(wait_until([&] { return shown_sheets() == QStringList({lisbon}); }))
        << "shown " << shown_sheets().join(',').toStdString();
    EXPECT_TRUE(snapshot(QStringLiteral("put_back_group.png")));
}

// Locking the group in view hides its sheets at once: the list empties and
// the editor lets go of the sheet, keeping what was typed last (the group
// once stayed open, sheets and all, until another group was chosen; and a
// listing of the groups asked for before the lock, answered after it, once
// freed the group again). The first lock asks for the lock password, which
// the server keeps: a password stored on this device alone was taken away
// again by the next profile sync, and the journey then met the password
// dialog where it expected the lock.
TEST_F(LibraryJourney, LockingTheShownGroupHidesItsSheetsAtOnce)
{
    QString travel, sheet;
    travel_with_sheet(QStringLiteral("Lisbon"), &travel, &sheet);
    ASSERT_EQ(QStringList({sheet}), shown_sheets());
    type(QStringLiteral(" by night"));

    choose({QStringLiteral("File"), QStringLiteral("Lock Groups")});
    ASSERT_NO_FATAL_FAILURE(answer_first_lock(QStringLiteral("secret1"), travel));
    // The list is filled again on the library's queue, behind the lock's
    // own store work: allow a busy machine its time.
    // On a failure, where the lock stopped: the store, the tree, the tree's
    // selection or the list's entry.
    EXPECT_TRUE(wait_until([&] { return shown_sheets().isEmpty(); }, 20000))
        << "still shown " << shown_sheets().join(',').toStdString() << ", stored lock "
        << stored(travel, "locked").toStdString() << ", locked in the tree "
        << wm_Groups::shared_groups()->group_real_locked(travel) << ", selected "
        << groups()->selected_guids().join(',').toStdString() << ", listed for "
        << wm_Sheets::shared_sheets()->cur_groups().join(',').toStdString();
    EXPECT_TRUE(wait_until([&] { return shown_sheet().isEmpty(); }, 20000)) << "the editor still shows the sheet";
    EXPECT_TRUE(wait_stored(QStringLiteral("Lisbon by night"), sheet));
    EXPECT_EQ(QStringLiteral("1"), stored(travel, "locked")) << "the lock held";
    EXPECT_TRUE(snapshot(QStringLiteral("locked_group.png")));

    // The profile as the server has it now keeps the password.
    wm_APIScheduler::shared_scheduler()->set_need_sync_username();
    ASSERT_TRUE(wait_until([] { return !wm_APIScheduler::shared_scheduler()->need_sync_username(); }, 20000));
    EXPECT_EQ(wm_MD5::md5(QStringLiteral("secret1")), wm_UserMgr::shared_mgr()->lock_password_md5());
}

// A group locked from its menu while All Notes is shown takes its sheets out
// of that list and out of the editor at once (they stayed listed and open
// until another group was chosen; so did a lock that a sync brought from
// another device).
TEST_F(LibraryJourney, LockingAGroupTakesItsSheetsOutOfAllNotesAtOnce)
{
    QString travel, sheet;
    travel_with_sheet(QStringLiteral("Lisbon"), &travel, &sheet);
    click_group(QStringLiteral("All Notes"));
    ASSERT_TRUE(wait_until([&] { return shown_sheets().contains(sheet); }));
    click_sheet(sheet);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == sheet; }));

    right_click_group(travel);
    choose_in_popup({QStringLiteral("Lock")});
    ASSERT_NO_FATAL_FAILURE(answer_first_lock(QStringLiteral("secret1"), travel));
    EXPECT_TRUE(wait_until([&] { return !shown_sheets().contains(sheet); }, 20000))
        << "All Notes still lists the locked group's sheet";
    EXPECT_TRUE(wait_until([&] { return shown_sheet() != sheet; }, 20000)) << "the editor still shows it";
    EXPECT_TRUE(snapshot(QStringLiteral("all_notes_after_lock.png")));
}

// Unlock from a locked group's menu: a wrong password is refused with a
// message about the password alone (it spoke of a wrong e-mail address, which
// the dialog never asks for) and the group stays locked; the right one shows
// its sheets again; then the lock is removed for good.
TEST_F(LibraryJourney, UnlockAGroupWithAWrongThenTheRightPasswordThenRemoveItsLock)
{
    QString travel, sheet;
    travel_with_sheet(QStringLiteral("Lisbon"), &travel, &sheet);
    choose({QStringLiteral("File"), QStringLiteral("Lock Groups")});
    ASSERT_NO_FATAL_FAILURE(answer_first_lock(QStringLiteral("secret1"), travel));
    ASSERT_TRUE(wait_until([&] { return shown_sheets().isEmpty(); }, 20000));

    const auto unlock_with = [&](const QString &password) {
        right_click_group(travel);
        choose_in_popup({QStringLiteral("Unlock")});
        wm_InputUnlockPasswordViewController *asked = nullptr;
        ASSERT_TRUE(wait_until([&] { return (asked = unlock_dialog()) != nullptr; })) << "no password was asked for";
        click(asked->text_field());
        type(password + QStringLiteral("\n"));
    };
    ASSERT_NO_FATAL_FAILURE(unlock_with(QStringLiteral("secret2")));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "a wrong password was not refused";
    EXPECT_EQ(wm_localized(QStringLiteral("password_error4")), alert()->text());
    click_alert_button(QStringLiteral("OK"));
    ASSERT_TRUE(wait_until([&] { return unlock_dialog() == nullptr; }));
    EXPECT_TRUE(shown_sheets().isEmpty());

    ASSERT_NO_FATAL_FAILURE(unlock_with(QStringLiteral("secret1")));
    EXPECT_TRUE(wait_until([&] { return shown_sheets() == QStringList({sheet}); }, 20000))
        << shown_sheets().join(',').toStdString();
    EXPECT_TRUE(wait_until([&] { return unlock_dialog() == nullptr; }));

    // Unlocked, the group's lock can be removed for good.
    right_click_group(travel);
    choose_in_popup({QStringLiteral("Remove Lock")});
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 20000)) << "the removal was not announced";
    EXPECT_EQ(wm_localized(QStringLiteral("removelock_succ")), alert()->text());
    click_alert_button(QStringLiteral("OK"));
    // The alert comes with the server's answer; the answer is stored behind
    // it, on the library's queue.
    EXPECT_TRUE(wait_until([&] { return stored(travel, "locked") == QStringLiteral("0"); }, 20000))
        << "stored lock " << stored(travel, "locked").toStdString();
}

// File > Group Statistics on the shown group: its sheets, words and
// characters in an alert, closed by its button.
TEST_F(LibraryJourney, GroupStatisticsFromTheFileMenu)
{
    QString travel, sheet;
    travel_with_sheet(QStringLiteral("Pack the *blue* tent"), &travel, &sheet);
    new_sheet();
    type(QStringLiteral("Maps"));
    ASSERT_TRUE(wait_stored(QStringLiteral("Maps")));
    choose({QStringLiteral("File"), QStringLiteral("Group Statistics")});
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }));
    QMessageBox *box = alert();
    auto figure = [&](const char *name) {
        const auto *label = box->findChild<QLabel *>(QLatin1String(name) + QStringLiteral("_value"));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(QStringLiteral("2"), figure("group_statistics_docs"));
    EXPECT_EQ(QStringLiteral("5"), figure("statistics_words"));
    EXPECT_EQ(QStringLiteral("22"), figure("statistics_chars"));
    EXPECT_TRUE(snapshot(QStringLiteral("group_statistics.png"), box));
    click_alert_button(QStringLiteral("OK"));
    EXPECT_TRUE(wait_until([&] { return alert() == nullptr; }));
}

// The editor never told its window that it took the keys, so the library
// pane stayed lit beside the editor the user typed in (only the pointer's
// leaving dimmed it). With the pointer left over the pane, Ctrl+N gives the
// editor the keys and the pane dims a moment later.
TEST_F(LibraryJourney, ThePaneDimsOnceTheEditorTakesTheKeys)
{
    auto *library = main_window()->findChild<wm_LibraryView *>();
    ASSERT_TRUE(library);
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    click_sheet(sheet);
    ASSERT_TRUE(wait_until([&] { return !editor()->hasFocus() && library->alpha() == 1.0; }))
        << "the pane is not lit with the keys in it: " << library->alpha();
    new_sheet();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(wait_until([&] { return library->alpha() < 1.0; }, 10000)) << "the pane stayed lit";
    EXPECT_TRUE(editor()->hasFocus());
}

// A large sheet of an external folder, clicked in the list, was unpacked on
// the window's thread, which hung until it was done. The window now says the
// sheet is being opened while a worker unpacks it (the window answering
// meanwhile), and then shows its text, editable.
TEST_F(LibraryJourney, ALargeExternalSheetOpensWhileTheWindowStaysFree)
{
    QTemporaryDir disk;
    const QString folder = disk.path() + QStringLiteral("/Large archives/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        wm_LumraFile::create_sheet_file(QStringLiteral("Small one"), folder + QStringLiteral("a.lumra")));
    const QString big = folder + QStringLiteral("b.lumra");
    ASSERT_TRUE(lumra_test::make_large_archive(big, QStringLiteral("Large one"), qint64(64) << 20,
                                               disk.path() + QStringLiteral("/work/")));
    ASSERT_TRUE(wm_Groups::shared_groups()->add_external_folder(folder));
    click_group(QStringLiteral("Large archives"));
    const QString guid = QStringLiteral("ext:") + big;
    ASSERT_TRUE(wait_until([&] { return shown_sheets().contains(guid); }));
    // Whatever the folder shows first is open before the click.
    ASSERT_TRUE(wait_until([&] { return shown_sheet().isEmpty() || editor()->is_editable(); }));
    settle();

    lumra_test::UnpackGate gate;
    click_sheet(guid);
    ASSERT_TRUE(wait_until([&] { return gate.started() == 1; }));
    EXPECT_NE(gate.thread(), std::this_thread::get_id()) << "unpacked on the window's thread";
    EXPECT_EQ(guid, shown_sheet());
    EXPECT_EQ(false, editor()->isVisible());
    QLabel *note = nullptr;
    for (QLabel *label : main_window()->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == wm_localized(QStringLiteral("sheet_opening")))
            note = label;
    EXPECT_NE(nullptr, note) << "nothing says the sheet is being opened";
    snapshot(QStringLiteral("external_sheet_opening.png"));
    // A second click while it unpacks starts no second unpacking.
    click_sheet(guid);
    settle();
    EXPECT_EQ(1, gate.started());

    gate.open();
    ASSERT_TRUE(wait_until([&] { return editor()->isVisible() && editor()->is_editable(); }));
    EXPECT_EQ(true, shown_text().startsWith(QStringLiteral("Large one"))) << shown_text().toStdString();
    EXPECT_EQ(1, gate.started());
    snapshot(QStringLiteral("external_sheet_opened.png"));
}

// A moment after a new sheet appears the list rebuilds its cards and selects
// again the sheet chosen when the sheet appeared. A card clicked before that
// rebuild lost its click: the list went back to the new sheet and opened it.
TEST_F(LibraryJourney, ACardClickedJustAfterANewSheetKeepsItsSheet)
{
    const QString older = new_sheet();
    type("Older sheet");
    ASSERT_TRUE(wait_stored(QStringLiteral("Older sheet"), older));
    auto *sheets = main_window()->findChild<wm_SheetsView *>();
    const auto settled = [sheets] {
        const auto pending = sheets->findChildren<wm_DelayedPerform *>();
        return std::none_of(pending.cbegin(), pending.cend(), [](auto *p) { return p->is_pending(); });
    };
    ASSERT_TRUE(wait_until(settled));
    const QString fresh = new_sheet();
    click_sheet(older);
    ASSERT_TRUE(wait_until(settled));
    EXPECT_EQ(older.toStdString(), shown_sheet().toStdString()) << "the list went back to the new sheet";
    EXPECT_EQ(QStringList{older}, sheets->selected_guids());
    EXPECT_NE(fresh, older);
}
