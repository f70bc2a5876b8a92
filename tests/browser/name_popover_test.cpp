// The group-name popover: Return, a click outside and Escape; groups it does
// not open for; external folders renamed on disk; the icon picker.

#include "browser/wm_group_icons_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_new_group_input_view.h"
#include "browser_fixture.h"
#include "ui/controls/wm_button.h"

#include <QDir>

#include <algorithm>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace browser_test;

namespace {

// Drives the group-name popover through gv: open() brings it up for one group, a test types into
// its field and ends it with a key, perform_close() or cancelOperation(), and then reads the
// stored title back with col(). The popover must be open before input() gives a widget, and it is
// gone from gv once it has closed. ExternalRename uses the same helpers on folders of a temporary
// directory, where the result is read from the disk instead.
class Popover : public TreeLibrary
{
protected:
    // The cast also gives null for content of another class, so a result that is not null proves
    // both that the popover is open and that it holds the name input.
    wm_NewGroupInputView *input() const
    {
        return gv->new_group_popover() ? qobject_cast<wm_NewGroupInputView *>(gv->new_group_popover()->content_view())
                                       : nullptr;
    }
    void open(const QString &guid)
    {
        gv->edit_group(tree()->get_group_by_guid(guid));
        ASSERT_NE(nullptr, input()) << guid.toStdString();
    }
    static quint64 syncs() { return group_syncs(); }
};

TEST_F(Popover, ReturnStoresTheTitleAndAsksForASync)
{
    struct Case
    {
        QString typed, stored;
    };
    // An empty title is stored as the localized no_title text, not as an empty string. Both rounds
    // edit the same group, so the second one opens with "Projects" already in the field.
    for (const Case &c : {Case{QStringLiteral("Projects"), QStringLiteral("Projects")},
                          Case{QString(), wm_localized(QStringLiteral("no_title"))}}) {
        open(work);
        EXPECT_EQ(col(work, "title"), input()->textfield()->text());
        input()->textfield()->setText(c.typed);
        const quint64 before = syncs();
        QTest::keyClick(input()->textfield(), Qt::Key_Return);
        EXPECT_EQ(nullptr, gv->new_group_popover());
        EXPECT_EQ(c.stored, col(work, "title"));
        // Return stores and closes, and a close by itself stores too, so one edit could ask for
        // two syncs. The first is waited for, then the event queue is drained to let a second one
        // show up: the count would then be before + 2.
        ASSERT_TRUE(lumra_test::wait_until([&] { return syncs() == before + 1; }));
        lumra_test::drain_events();
        EXPECT_EQ(before + 1, syncs()) << "stored once, not again by the close";
    }
}

// Regression: the popover opened as a 2 x 2 window (its layout squeezed the
// hand-placed input view to nothing), so a new group was named blind.
TEST_F(Popover, OpensAtItsSizeUnderTheTitleAndTakesTyping)
{
    // Away from the screen's edge, which would push the popover aside.
    gv->move(400, 100);
    gv->activateWindow();
    open(work);
    wm_Popover *popover = gv->new_group_popover();
    // The frame lies on both sides of the content. With a frame of 1 the popover is 252 x 40 and
    // the input view starts at (1, 1).
    const int frame = popover->frameWidth();
    EXPECT_EQ(250, input()->width());
    EXPECT_EQ(38, input()->height());
    EXPECT_EQ(250 + 2 * frame, popover->width());
    EXPECT_EQ(38 + 2 * frame, popover->height());
    EXPECT_EQ(frame, input()->x());
    EXPECT_EQ(frame, input()->y());
    QLineEdit *field = input()->textfield();
    EXPECT_TRUE(field->isVisible());
    EXPECT_GE(field->width(), 150);
    EXPECT_GE(field->height(), 20);

    // Below the group's title, centred on it as far as the window lets it.
    const QRect title = gv->get_group_text_rect(tree()->get_group_by_guid(work));
    // The title's rectangle is in viewport coordinates and bottom() is its last row, so one more
    // gives the first row below the title.
    const QPoint under = gv->outline()->viewport()->mapToGlobal(QPoint(title.center().x(), title.bottom() + 1));
    // The clamp below needs its lower bound not to exceed its upper one, so the window must be at
    // least 16 points wider than the popover.
    const QRect window = gv->window()->frameGeometry();
    // A popover keeps 8 points off the window's sides where there is room.
    const int left = std::clamp(under.x() - popover->width() / 2, window.left() + 8, window.right() + 1 - 8 - popover->width());
    // (The offscreen platform shifts windows by its 2-point frame.)
    EXPECT_NEAR(under.y(), popover->geometry().top(), 2);
    // For a window at x 400 and a popover 252 wide, a title centred at x 460 would put the left
    // side at 334; the clamp raises that to 408.
    EXPECT_NEAR(left, popover->frameGeometry().left(), 3);

    QTemporaryDir renders;
    EXPECT_TRUE(lumra_test::save_render(popover, render_dir(renders), "name_popover.png"));

    // Keys go where the window system sends them: to the open popover's field.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_A, Qt::ControlModifier);
    // With a null widget QTest picks the receiver from the active popup or window, so the letters
    // reach the field only if the popover took the focus. The Ctrl+A before it selects the old
    // title, which the typing then replaces.
    QTest::keyClicks(static_cast<QWidget *>(nullptr), QStringLiteral("Plans"));
    EXPECT_EQ(QStringLiteral("Plans"), field->text());
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    EXPECT_EQ(QStringLiteral("Plans"), col(work, "title"));
}

// The popover opened centred under a short title near the library's left
// edge stuck out past the window's left edge: it stays inside the window.
TEST_F(Popover, StaysInsideTheWindowNearItsLeftEdge)
{
    // This leaves room on the screen to the left of the window, so it is the window's edge and not
    // the screen's that has to hold the popover in.
    gv->move(300, 100);
    gv->activateWindow();
    open(work);
    const QRect popover = gv->new_group_popover()->frameGeometry();
    const QRect window = gv->window()->frameGeometry();
    const QRect title = gv->get_group_text_rect(tree()->get_group_by_guid(work));
    // Checks the setup first: if the centred popover fitted anyway, the checks after this would
    // pass without any correction. At a width of 252 the title's centre must lie less than 126
    // points from the window's left side.
    ASSERT_LT(gv->outline()->viewport()->mapToGlobal(title.center()).x() - popover.width() / 2, window.left())
        << "centred, it would stick out";
    EXPECT_GE(popover.left(), window.left());
    EXPECT_LE(popover.right(), window.right());
    EXPECT_NEAR(gv->outline()->viewport()->mapToGlobal(title.bottomLeft()).y() + 1, popover.top(), 2)
        << "still under the title";
}

TEST_F(Popover, AClickOutsideStoresEscapeDoesNot)
{
    open(personal);
    input()->textfield()->setText(QStringLiteral("Home"));
    // The path of a click outside: the typed text is stored while the popover closes.
    gv->new_group_popover()->perform_close();
    EXPECT_EQ(QStringLiteral("Home"), col(personal, "title"));
    EXPECT_EQ(nullptr, gv->new_group_popover());

    open(work);
    input()->textfield()->setText(QStringLiteral("Discarded"));
    // The path of Escape: the typed text is dropped and the title from the fixture stays.
    gv->new_group_popover()->cancelOperation();
    EXPECT_EQ(QStringLiteral("Work"), col(work, "title"));
}

TEST_F(Popover, FixedVirtualAndTrashedGroupsOpenNoPopover)
{
    // Moves an ordinary group into the trash, "1". The reload reports its end through the
    // callback, and the loop must not look groups up before that.
    tree()->update_parent(tree()->get_group_by_guid(personal), QStringLiteral("1"), 600, true);
    bool done = false;
    tree()->reload_groups([&] { done = true; });
    ASSERT_TRUE(lumra_test::wait_until([&] { return done; }));
    // The last entry, personal, does open a popover in the test above; here its new parent is what
    // rules it out.
    for (const QString id : {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("search"), QStringLiteral("all"),
                             QStringLiteral("fav"), QStringLiteral("1"), personal}) {
        gv->edit_group(tree()->get_group_by_guid(id));
        EXPECT_EQ(nullptr, gv->new_group_popover()) << id.toStdString();
    }
}

TEST_F(Popover, ChoosingAnIconUpdatesTheButtonAndTheGroup)
{
    open(work);
    // The picker is a second popover, and the name popover stays open beneath it. The later check
    // on input() depends on that.
    gv->new_group_input_view_icon_btn_clicked(input(), input()->btn_img());
    ASSERT_NE(nullptr, gv->group_icon_popover());
    auto *icons = qobject_cast<wm_GroupIconsView *>(gv->group_icon_popover()->content_view());
    ASSERT_NE(nullptr, icons);
    EXPECT_EQ(255, icons->width());
    EXPECT_EQ(432, icons->height());
    // Entry 66 has a key of its own, while 7 and 120 below follow the numbered pattern, padded to
    // two digits: icon-07, but icon-120.
    icons->choose(66);
    EXPECT_EQ(nullptr, gv->group_icon_popover());
    ASSERT_NE(nullptr, input());
    EXPECT_EQ(QStringLiteral("iocn-Introduce"), input()->image_base_name());
    // The icon is stored as soon as it is chosen, with no Return in the name field.
    EXPECT_EQ(QStringLiteral("iocn-Introduce"), col(work, "icon"));
    EXPECT_FALSE(input()->btn_img()->image().isNull());
    EXPECT_EQ(QStringLiteral("icon-07"), wm_GroupIconsView::icon_key(7));
    EXPECT_EQ(QStringLiteral("icon-120"), wm_GroupIconsView::icon_key(120));
}

// External folders are renamed on disk, with a free numbered name.
class ExternalRename : public Popover
{
protected:
    void SetUp() override
    {
        Popover::SetUp();
        // The closing slash matters, because paths and guids are built by plain joining: the group
        // of Drafts is "ext:" + root + "Drafts/".
        root = disk.path() + QStringLiteral("/Root/");
        QDir().mkpath(root + QStringLiteral("Drafts"));
        QDir().mkpath(root + QStringLiteral("Final"));
        ASSERT_TRUE(tree()->add_external_folder(root));
        // Adding the folder returns before its subfolders are in the tree. Waiting for the group
        // and then for the end of the update keeps a running scan from changing the tree during a
        // test.
        ASSERT_TRUE(lumra_test::wait_until([&] { return tree()->get_group_by_guid("ext:" + root + "Drafts/") != nullptr; }));
        ASSERT_TRUE(lumra_test::wait_until([&] { return !tree()->external_folders_updating(); }));
        lumra_test::drain_events();
    }
    // The guid contains the path, so a renamed folder has to be looked up under its new guid.
    wm_GroupPtr drafts() { return tree()->get_group_by_guid("ext:" + root + "Drafts/"); }
    QTemporaryDir disk;
    QString root;
};

TEST_F(ExternalRename, ReturnMovesTheFolderAndNumbersATakenName)
{
    const quint64 before = syncs();
    gv->edit_group(drafts());
    ASSERT_NE(nullptr, input());
    // The slash and the colon are taken out, which leaves "Final". That folder exists, so Drafts
    // becomes "Final 2".
    input()->textfield()->setText(QStringLiteral("Fi/na:l"));
    QTest::keyClick(input()->textfield(), Qt::Key_Return);
    EXPECT_TRUE(QDir(root + QStringLiteral("Final 2")).exists());
    EXPECT_FALSE(QDir(root + QStringLiteral("Drafts")).exists());
    // The folder has moved on disk by now, but the tree takes up the new path later.
    ASSERT_TRUE(lumra_test::wait_until([&] { return tree()->get_group_by_guid("ext:" + root + "Final 2/") != nullptr; }));
    EXPECT_TRUE(tree()->get_group_by_guid("ext:" + root + "Final 2/")->selected());
    EXPECT_EQ(before, syncs()) << "external folders never ask for a sync";
}

TEST_F(ExternalRename, NamesThatWouldLeaveTheParentChangeNothing)
{
    // An empty name, the two dot names and one with nothing but a slash and blanks are refused,
    // and so is the name the folder already has.
    for (const QString name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral(" / "),
                               QStringLiteral("Drafts")}) {
        EXPECT_FALSE(gv->rename_external_folder(drafts(), name)) << name.toStdString();
        EXPECT_TRUE(QDir(root + QStringLiteral("Drafts")).exists());
        // Drafts and Final and nothing else: a third entry would show that a refused name still
        // made a folder, such as a numbered copy.
        EXPECT_EQ(2u, QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
}

TEST_F(ExternalRename, ClickingOutsideOrTheIconButtonChangesNothing)
{
    gv->edit_group(drafts());
    ASSERT_NE(nullptr, input());
    input()->btn_click();
    EXPECT_EQ(nullptr, gv->group_icon_popover());
    input()->textfield()->setText(QStringLiteral("Elsewhere"));
    // The same close stores the text for a library group; for an external folder it is dropped.
    gv->new_group_popover()->perform_close();
    EXPECT_TRUE(QDir(root + QStringLiteral("Drafts")).exists());
    EXPECT_FALSE(QDir(root + QStringLiteral("Elsewhere")).exists());
}

} // namespace
