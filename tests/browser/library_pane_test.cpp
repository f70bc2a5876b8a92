// The library pane: selections reaching the library model, the musing view,
// dimming and the focus test, relays without an owner, layout.

#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_library_view.h"
#include "browser/wm_search_view.h"
#include "browser_fixture.h"
#include "store/wm_db_info.h"

#include <QLineEdit>

using namespace browser_test;

namespace {

// The owner's side: records what the pane reports.
class Owner : public QObject, public wm_LibraryViewDelegate
{
public:
    // Each report is appended, so comparing the whole list checks both the order and the number of
    // reports. An unchanged list after a selection proves that nothing was sent.
    QList<bool> muse;
    int grayed = 0, whited = 0;
    void library_view_show_muse_view(bool show) override { muse.append(show); }
    void library_view_grayed() override { ++grayed; }
    void library_view_whited() override { ++whited; }
    QVariant library_view_get_headings_navigation(const QString &guid) override { return guid + "-headings"; }
};

// Each test gets a fresh pane over a fresh library. The owner is declared before the pane and so
// outlives it, because members are destroyed in reverse order.
class Pane : public Library
{
protected:
    void SetUp() override
    {
        Library::SetUp();
        pane = std::make_unique<wm_LibraryView>();
        pane->resize(640, 600);
        pane->set_action_delegate(&owner);
        pane->show();
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        // The pane goes before the library it was built on, the reverse of SetUp.
        pane.reset();
        Library::TearDown();
    }

    // Selects groups through the tree and waits for the list they open.
    void select(const QStringList &ids)
    {
        // The wait below needs a newly published list, and choosing what is already selected may
        // bring none. Moving to "all" first turns the real selection into a change.
        if (pane->groups_view()->selected_guids() == ids)
            pane->groups_view()->select_guids({QStringLiteral("all")});
        // Lists still on their way are delivered before the observer exists. A late one would
        // otherwise set loaded and end the wait before the list for ids had arrived.
        lumra_test::drain_events();
        sheets()->wait_for_loads();
        lumra_test::drain_events();
        bool loaded = false;
        QObject o;
        wm_NotificationCenter::shared_center()->add_observer(&o, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                             [&](const wm_Notification &) { loaded = true; });
        pane->groups_view()->select_guids(ids);
        // ASSERT_TRUE needs a void function and leaves only this helper, so after a timeout here
        // the calling test still runs its remaining lines.
        ASSERT_TRUE(lumra_test::wait_until([&] { return loaded; }));
        lumra_test::drain_events();
    }

    Owner owner;
    std::unique_ptr<wm_LibraryView> pane;
};

TEST_F(Pane, LaysOutTreeLeftAndListAtTheRightEdge)
{
    // With the pane 640 wide and the list fixed at 261, the tree gets 640 - 261 = 379, and the
    // list starts at x = 379.
    EXPECT_EQ(QRect(0, 0, 640 - 261, 600), pane->groups_view()->geometry());
    EXPECT_EQ(QRect(640 - 261, 0, 261, 600), pane->sheets_view()->geometry());
}

TEST_F(Pane, OneGroupBecomesCurrentAndDrivesTheMusePanelSeveralDoNot)
{
    const quint64 syncs = sheet_syncs();
    select({work});
    EXPECT_EQ(work, wm_NaviMgr::shared_mgr()->cur_group());
    EXPECT_EQ(QList<bool>{false}, owner.muse);
    EXPECT_EQ(QStringList{work}, sheets()->cur_groups());
    // Only growth over the count taken at the start is checked, so the test doesn't depend on how
    // many syncs one selection asks for.
    EXPECT_GT(sheet_syncs(), syncs);

    select({work, personal});
    // With two groups chosen the current group stays at the last single choice, while the library
    // model lists both. The muse list gains no entry either.
    EXPECT_EQ(work, wm_NaviMgr::shared_mgr()->cur_group());
    EXPECT_EQ(QList<bool>{false}, owner.muse);
    EXPECT_EQ((QStringList{work, personal}), sheets()->cur_groups());

    select({QStringLiteral("musing")});
    EXPECT_EQ(QStringLiteral("musing"), wm_NaviMgr::shared_mgr()->cur_group());
    EXPECT_EQ((QList<bool>{false, true}), owner.muse);
}

TEST_F(Pane, AfterAGroupSelectionTheListTakesTheFocusUnlessATextFieldHasIt)
{
    // A widget has the focus only inside the active window, so the checks below need the pane
    // activated first.
    pane->activateWindow();
    select({work});
    EXPECT_TRUE(pane->sheets_view()->table()->hasFocus());

    auto *field = new QLineEdit(pane.get());
    field->show();
    field->setFocus();
    // The focus must really be in the field before the next selection, or the final check would
    // prove nothing.
    ASSERT_TRUE(lumra_test::wait_until([&] { return field->hasFocus(); }));
    select({personal});
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(Pane, SelectingSheetsClosesMindMapsThenOpensTheSheets)
{
    select({work});
    QWidget mindmap;
    mindmap.show();
    wm_NaviMgr::shared_mgr()->add_mindmap_vc(&mindmap, QStringLiteral("p1"));
    QStringList opened;
    QObject o;
    wm_NotificationCenter::shared_center()->add_observer(&o, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION,
                                                         [&](const wm_Notification &n) {
                                                             for (const wm_SheetPtr &s : n.user_info.value("sheets").value<wm_SheetList>())
                                                                 opened.append(s->guid());
                                                         });
    // Takes whichever of the two sheets isn't selected, so that selecting it is a change. With
    // nothing selected, value(0) is an empty string and work_sheets[1] is taken.
    const QString other = pane->sheets_view()->selected_guids().value(0) == work_sheets[1] ? work_sheets[0] : work_sheets[1];
    pane->sheets_view()->select_guids({other});
    // Read without draining events: the mind map must already be closed when select_guids returns,
    // while the sheets arrive later by notification.
    EXPECT_FALSE(mindmap.isVisible());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(QStringList{other}, opened);
    EXPECT_EQ(QStringList{other}, sheets()->selected_sheet_list());
    // The manager is shared and was given the address of a widget on the stack, so the entry is
    // removed before that widget is destroyed.
    wm_NaviMgr::shared_mgr()->remove_mindmap_vc(QStringLiteral("p1"));
}

TEST_F(Pane, AClickInTheMusingViewMovesTheTreeToTheInbox)
{
    const QString inbox_sheet = add_sheet(inbox, QStringLiteral("An idea"));
    select({QStringLiteral("musing")});
    pane->sheets_view_item_clicked(inbox_sheet);
    ASSERT_TRUE(lumra_test::wait_until([&] { return pane->groups_view()->selected_guids() == QStringList{"0"}; }));
    EXPECT_EQ(inbox_sheet, wm_DBInfo::shared_db()->load_info(QStringLiteral("sheet_inbox")));
    EXPECT_EQ(QStringLiteral("1"), wm_DBInfo::shared_db()->load_info(QStringLiteral("sel_inbox")));

    // In any other group the same call does nothing.
    select({work});
    // The handler is called directly with a sheet of the open group. The drain after it gives a
    // wrong move of the tree time to show.
    pane->sheets_view_item_clicked(work_sheets[0]);
    lumra_test::drain_events();
    EXPECT_EQ(QStringList{work}, pane->groups_view()->selected_guids());
}

TEST_F(Pane, MusingStaysShownWhenTheInboxHadASelectedSheet)
{
    // The musing view lists the inbox's sheets: the sheet left selected in the
    // inbox must not count as a click there and take the tree back at once.
    const QString inbox_sheet = add_sheet(inbox, QStringLiteral("An idea"));
    // Leaves the sheet selected in the inbox before moving on to musing, which is the state this
    // test is about.
    select({QStringLiteral("0")});
    pane->sheets_view()->select_guids({inbox_sheet});
    lumra_test::drain_events();
    select({QStringLiteral("musing")});
    // A jump back to the inbox could come with a later load, so pending loads are finished before
    // checking that nothing moved.
    sheets()->wait_for_loads();
    lumra_test::drain_events();
    EXPECT_EQ(QStringList{QStringLiteral("musing")}, pane->groups_view()->selected_guids());
    EXPECT_EQ(QStringLiteral("musing"), wm_NaviMgr::shared_mgr()->cur_group());
    EXPECT_TRUE(pane->sheets_view()->selected_guids().isEmpty());
}

TEST_F(Pane, DeactivationDimsAtOnceAndTheNextDimmingIsAnimated)
{
    pane->app_lost_focus();
    EXPECT_DOUBLE_EQ(0.7, pane->alpha());
    EXPECT_EQ(1, owner.grayed);
    EXPECT_FALSE(pane->disable_animation());

    // A baseline, since showing or activating the pane may already have been reported.
    const int whited = owner.whited;
    pane->app_got_focus();
    EXPECT_DOUBLE_EQ(1.0, pane->alpha());
    EXPECT_EQ(whited + 1, owner.whited);
    pane->lost_focus();
    // Reported as the 2 s animation starts, while the pane is still light.
    EXPECT_EQ(2, owner.grayed);
    EXPECT_GT(pane->alpha(), 0.9);
    // The limit of 0.71 leaves room for rounding around the final 0.7, and 4000 ms leaves room
    // beyond the 2 s animation.
    ASSERT_TRUE(lumra_test::wait_until([&] { return pane->alpha() < 0.71; }, 4000));
}

TEST_F(Pane, TheSearchFieldCountsAsFocusSoLeavingDoesNotDim)
{
    pane->activateWindow();
    pane->groups_view()->show_search();
    lumra_test::drain_events();
    auto *field = pane->groups_view()->search_view()->search_field();
    field->setFocus();
    ASSERT_TRUE(lumra_test::wait_until([&] { return field->hasFocus(); }));
    EXPECT_TRUE(pane->focusing());
    QEvent leave(QEvent::Leave);
    // sendEvent delivers the event before returning, so the pending flag can be read on the next
    // line.
    QApplication::sendEvent(pane.get(), &leave);
    EXPECT_FALSE(pane->lost_focus_pending());

    // Focus elsewhere: leaving schedules the dimming 1 s later.
    QWidget other;
    other.show();
    other.activateWindow();
    other.setFocus();
    lumra_test::drain_events();
    EXPECT_FALSE(pane->focusing());
    QApplication::sendEvent(pane.get(), &leave);
    EXPECT_TRUE(pane->lost_focus_pending());
}

TEST_F(Pane, RelaysWithoutAnOwnerDoNothingAndHeadingsAnswerNothing)
{
    // Shows first that the relay works with an owner, so the invalid answer below can only come
    // from the owner's removal.
    EXPECT_EQ(QVariant(QStringLiteral("g1-headings")), pane->sheets_view_get_headings(QStringLiteral("g1")));
    pane->set_action_delegate(nullptr);
    EXPECT_FALSE(pane->sheets_view_get_headings(QStringLiteral("g1")).isValid());
    pane->sheets_view_share_sheets({work_sheets[0]});
    pane->lost_focus();
    // The owner object still exists and is merely detached, so its counter shows that the dimming
    // was not reported.
    EXPECT_EQ(0, owner.grayed);
}

} // namespace
