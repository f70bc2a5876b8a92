// The command popup in the running shell: opened from the main editor and
// from a sheet window (never with AI entries there), the chosen entry applied
// by the editor that asked, a popup moved between the two reporting to the
// one that moved it last, and the shell's closing rules.
#include "app/wm_app_delegate.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_main_view.h"
#include "app/wm_main_view_controller.h"
#include "app/wm_main_window_controller.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "editor/wm_insight_view_controller.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "services/wm_navi_mgr.h"

#include <QApplication>
#include <QMainWindow>
#include <QMoveEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

// Starts the whole shell on a temporary library and opens one more sheet in a window of its own,
// so each test has two possible callers for the one popup that wm_NaviMgr tracks. lib is declared
// before delegate and is therefore destroyed after it.
class InsightCallers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        sign_in(true);
        delegate.set_exit([](int) {});
        delegate.application_did_finish_launching();
        bool done = false;
        // The answer comes through a callback, so done is polled. guid stays empty when the
        // creation fails, which keeps a failure apart from a timeout in the two assertions below.
        wm_Sheets::shared_sheets()->new_sheet_with_selected_sheet(nullptr, "# Notes\n\nword", false,
                                                                 [&](bool ok, const QString &g) {
                                                                     done = true;
                                                                     guid = ok ? g : QString();
                                                                 });
        ASSERT_TRUE(wait_until([&] { return done; }, 60000));
        ASSERT_FALSE(guid.isEmpty());
        window = new wm_EditorViewController(guid, QRect(80, 80, 600, 400));
        window->show_window();
        ASSERT_TRUE(wait_until([&] { return window->isActiveWindow(); }));
        editor = window->editor_view()->editor();
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        // Rendering is finished before the caret is put at the end of the text, so the keys a test
        // sends continue right after "word".
        editor->storage()->finish_rendering();
        editor->set_selected_range(wm_Range(editor->storage()->length(), 0));
    }
    void TearDown() override
    {
        // The popup goes before the window, because the window may be its action delegate.
        if (auto *vc = popup())
            delete vc;
        delete window.data();
        sign_in(false);
        wm_NaviMgr::shared_mgr()->reset_for_tests();
    }
    static wm_InsightViewController *popup()
    {
        return wm_NaviMgr::shared_mgr()->cur_insight_vc<wm_InsightViewController>();
    }
    wm_MainViewController *main_vc() const { return delegate.main_view_controller(); }
    QString text() const { return editor->storage()->full_string(); }

    TempLibrary lib;
    wm_AppDelegate delegate;
    QString guid;
    // Becomes null when the window is destroyed, so the delete in TearDown does nothing after a
    // test that closed it.
    QPointer<wm_EditorViewController> window;
    // Taken from window, so valid no longer than that window.
    wm_Editor *editor = nullptr;
};

TEST_F(InsightCallers, ASheetWindowOpensItWithoutAIAndAppliesTheChoice)
{
    QTest::keyClick(editor, '/');
    wm_InsightViewController *vc = popup();
    ASSERT_NE(vc, nullptr);
    EXPECT_TRUE(vc->isVisible());
    EXPECT_TRUE(vc->base_view()->without_ai());
    EXPECT_EQ(vc->base_view()->should_height(), 243);
    // The cast gives the address of the window's delegate interface, which can differ from the
    // address of the object itself.
    EXPECT_EQ(vc->action_delegate(), static_cast<wm_InsightViewControllerDelegate *>(window.data()));
    EXPECT_EQ(text(), "# Notes\n\nword/");
    QTest::keyClick(editor, Qt::Key_Down); // kb_bold
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(popup(), nullptr);
    // Applying an entry takes the typed "/" out first. Bold without a selection then leaves an
    // empty pair of markers, so "word/" becomes "word****".
    EXPECT_EQ(text(), "# Notes\n\nword****");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_MARKUP_STRONG");
}

TEST_F(InsightCallers, InsertImageInASheetWindowAsksForFilesThere)
{
    QStringList offered;
    // Replaces the file dialog: it keeps the extensions it was offered and answers with one fixed
    // path.
    window->set_open_panel([&](QWidget *, const QStringList &extensions) {
        offered = extensions;
        return QList<QUrl>{QUrl::fromLocalFile("/tmp/gull.png")};
    });
    QTest::keyClick(editor, '/');
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_Down); // insert_image
    // Checked before Return, so a changed order of entries fails here and not as an odd difference
    // in the text.
    ASSERT_EQ(popup()->base_view()->cur_selected_feature(), "insert_image");
    QTest::keyClick(editor, Qt::Key_Return);
    // The window's own open panel with the ten image kinds; the "/" is gone.
    EXPECT_EQ(offered.size(), 10);
    EXPECT_TRUE(offered.contains("png") && offered.contains("tiff")) << offered.join(' ').toStdString();
    EXPECT_EQ(text(), "# Notes\n\nword");
}

TEST_F(InsightCallers, TheMainWindowOpensItWithTheAICommandsFirst)
{
    main_vc()->mainview_should_insight(QPointF(200, 150), true, false, false);
    wm_InsightViewController *vc = popup();
    ASSERT_NE(vc, nullptr);
    EXPECT_FALSE(vc->base_view()->without_ai());
    EXPECT_EQ(vc->base_view()->cur_selected_feature(), "lumra_ai");
    EXPECT_EQ(vc->action_delegate(), static_cast<wm_InsightViewControllerDelegate *>(main_vc()));
    EXPECT_EQ(vc->point(), QPointF(200, 150));
}

// Regression: a popup moved from one editor to another kept reporting to the
// editor that opened it, so the choice landed in the wrong sheet.
TEST_F(InsightCallers, AMovedPopupReportsToTheEditorThatMovedItLast)
{
    QTest::keyClick(editor, '/');
    // Guarded, because applying the choice may delete the popup before the last checks look at it.
    QPointer<wm_InsightViewController> vc = popup();
    ASSERT_NE(vc, nullptr);
    main_vc()->mainview_should_insight(QPointF(300, 220), false, false, false);
    EXPECT_EQ(popup(), vc.data()) << "moved, not made anew";
    EXPECT_EQ(vc->point(), QPointF(300, 220));
    EXPECT_EQ(vc->action_delegate(), static_cast<wm_InsightViewControllerDelegate *>(main_vc()));
    window->editorview_should_insight(QPointF(120, 90), false, false, false);
    EXPECT_EQ(popup(), vc.data());
    EXPECT_EQ(vc->action_delegate(), static_cast<wm_InsightViewControllerDelegate *>(window.data()));
    // And the choice lands in the window's sheet.
    QTest::keyClick(editor, Qt::Key_Return); // kb_heading1
    // The popup may be deleted at once or just hidden until its deletion, and both count as
    // closed.
    EXPECT_TRUE(vc.isNull() || !vc->isVisible());
    EXPECT_EQ(text(), "# Notes\n\n# word");
}

TEST_F(InsightCallers, ShellEventsCloseIt)
{
    // The case that closes the sheet window has to stay last, since the ones before it need that
    // window and its editor.
    const struct
    {
        const char *name;
        std::function<void()> event;
    } cases[] = {
        {"main window moves",
         [&] {
             // Sent straight to the window, so the case does not depend on the desktop really
             // moving it.
             QMoveEvent moved(QPoint(40, 40), QPoint(30, 30));
             QApplication::sendEvent(delegate.main_window(), &moved);
         }},
        {"main window inactive", [&] { main_vc()->window_inactive(); }},
        {"application loses focus",
         [&] {
             auto *view = qobject_cast<wm_MainView *>(main_vc()->main_view_widget());
             // A fatal assertion in a lambda leaves just the lambda. The loop goes on and then
             // reports the popup as still open.
             ASSERT_NE(view, nullptr);
             view->app_lost_focus();
         }},
        {"editor loses the keyboard", [&] { editor->clearFocus(); }},
        {"sheet window closes", [&] { window->close(); }},
    };
    for (const auto &c : cases) {
        if (!window)
            break;
        editor->setFocus();
        // Opened by the main window and then moved by the sheet window, so the main window's
        // events are tried while the popup reports to the other one.
        main_vc()->mainview_should_insight(QPointF(200, 150), false, false, false);
        window->editorview_should_insight(QPointF(120, 90), false, false, false);
        QPointer<wm_InsightViewController> vc = popup();
        ASSERT_NE(vc, nullptr) << c.name;
        c.event();
        EXPECT_EQ(popup(), nullptr) << c.name;
        // wm_NaviMgr must forget the popup as soon as the event is handled, while the object
        // itself may be deleted later from the event loop.
        EXPECT_TRUE(wait_until([&] { return vc.isNull(); })) << c.name;
    }
}

} // namespace

// A sheet window's AI action passes the consent check too; the consent
// given later does not run it on the main window's sheet.
TEST_F(InsightCallers, ASheetWindowsAIActionWaitsForConsentWithoutHandingItToTheMainWindow)
{
    QStringList segues;
    main_vc()->set_segue_hook([&](const QString &id) {
        segues << id;
        return true;
    });
    bool consent = false;
    // The first condition is met from the start, so the consent alone decides. It is captured by
    // reference and can be given later in the test.
    main_vc()->set_ai_prerequisites([] { return true; }, [&] { return consent; });
    EXPECT_FALSE(window->editorview_check_ai_privacy("polish", true));
    drain_events();
    EXPECT_EQ(QStringList({"ai_privacy"}), segues);
    EXPECT_EQ("polish", main_vc()->m_will_open_ai_type);
    EXPECT_FALSE(main_vc()->m_proceed_ai_task) << "the main window would carry it out on its own sheet";
    consent = true;
    EXPECT_TRUE(window->editorview_check_ai_privacy("polish", true));
    // The hook refers to the local segues, and the controller lives on into TearDown.
    main_vc()->set_segue_hook(nullptr);
}
