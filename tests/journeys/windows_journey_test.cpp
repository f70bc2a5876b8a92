// Windows beside the main window: a sheet in a window of its own, and About.

#include "journey.h"

#include "account/wm_about_view_controller.h"
#include "app/wm_editor_view_controller.h"
#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"
#include "services/wm_navi_mgr.h"

#include <QAction>
#include <QTextBlock>
#include <QTextLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

// A sheet opened in its own window: the menu bar keeps its menus while that
// window is active (the items that act on the main window disabled), and the
// Edit and Markup commands act on that window's editor, which edits the same
// text as the main window.
TEST_F(Journey, ASheetWindowKeepsTheMenusAndTakesTheCommands)
{
    const QString sheet = new_sheet();
    type("Window text");
    ASSERT_TRUE(wait_stored(QStringLiteral("Window text"), sheet));
    wm_Editor *main_editor = editor();
    // The main window fills the screen: no room above or below it.
    const QRect screen = main_window()->screen()->availableGeometry();
    main_window()->setGeometry(screen);
    ASSERT_TRUE(wait_until([&] { return main_window()->geometry() == screen; }));

    // From the sheet's card, as the card's context menu offers it.
    wm_EditorViewController *window = open_in_window(sheet);
    ASSERT_NE(nullptr, window);
    // Beside the main window, and still wholly on the screen.
    EXPECT_TRUE(screen.contains(window->geometry()))
        << window->geometry().y() << " on a screen from " << screen.y() << " to " << screen.bottom();
    wm_Editor *window_editor = window->findChild<wm_Editor *>();
    ASSERT_NE(nullptr, window_editor);
    click(window_editor->viewport());
    ASSERT_TRUE(window_editor->hasFocus());

    for (const char *menu : {"File", "Edit", "AI", "Markup", "View", "Window", "Help"}) {
        QAction *item = menu_item({QString::fromLatin1(menu)});
        ASSERT_NE(nullptr, item) << menu;
        EXPECT_TRUE(item->isVisible()) << menu << " left the menu bar";
    }
    EXPECT_FALSE(menu_item({QStringLiteral("View"), QStringLiteral("Hide Library")})->isEnabled());
    EXPECT_FALSE(menu_item({QStringLiteral("AI"), QStringLiteral("Ask AI")})->isEnabled());
    EXPECT_TRUE(menu_item({QStringLiteral("View"), QStringLiteral("Typewriter Mode")})->isEnabled());

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type(" more");
    EXPECT_EQ(QStringLiteral("Window text more"), window_editor->storage()->full_string());
    EXPECT_EQ(QStringLiteral("Window text more"), main_editor->storage()->full_string());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("Window text"), window_editor->storage()->full_string());

    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    choose({QStringLiteral("Markup"), QStringLiteral("Bold")});
    EXPECT_EQ(QStringLiteral("Window **text**"), window_editor->storage()->full_string());
    EXPECT_TRUE(wait_stored(QStringLiteral("Window **text**"), sheet)) << stored_text(sheet).toStdString();
    snapshot(QStringLiteral("sheet_window.png"), window);

    // Back in the main window, its own items come back.
    click(main_editor->viewport());
    ASSERT_TRUE(wait_until([&] { return focus_window() == main_window()->windowHandle(); }));
    EXPECT_TRUE(menu_item({QStringLiteral("View"), QStringLiteral("Hide Library")})->isEnabled());
    EXPECT_EQ(QStringLiteral("Window **text**"), editor_markdown());
    snapshot(QStringLiteral("sheet_window_main.png"), main_window());
}

// The two editors of one sheet share its text, whose lines wrap at one
// width: the main editor shows its lines at its own width again once a
// narrow sheet window that had wrapped them to a few letters closed (they
// stayed so, with the heading marks beside other lines).
TEST_F(Journey, TheMainEditorRewrapsItsLinesAfterANarrowSheetWindow)
{
    const QString sheet = new_sheet();
    type("# Lisbon trip\nTrams and tiles in the old town.");
    ASSERT_TRUE(wait_stored(QStringLiteral("# Lisbon trip\nTrams and tiles in the old town."), sheet));
    wm_Editor *main_editor = editor();
    const auto lines_of_first = [](wm_Editor *e) { return e->document()->firstBlock().layout()->lineCount(); };
    ASSERT_EQ(1, lines_of_first(main_editor));

    wm_EditorViewController *window = open_in_window(sheet);
    ASSERT_NE(nullptr, window);
    window->resize(250, 250);
    wm_Editor *window_editor = window->findChild<wm_Editor *>();
    ASSERT_NE(nullptr, window_editor);
    ASSERT_TRUE(wait_until([&] { return lines_of_first(window_editor) > 1; })) << "the narrow window did not wrap";

    // Closed by its title bar's button.
    window->close();
    ASSERT_TRUE(wait_until([&] { return !sheet_window(sheet) || !sheet_window(sheet)->isVisible(); }));
    activate(main_window());
    EXPECT_TRUE(wait_until([&] { return lines_of_first(main_editor) == 1; }))
        << lines_of_first(main_editor) << " lines";
    EXPECT_EQ(main_editor->lineWrapColumnOrWidth(), int(main_editor->document()->textWidth()));
    snapshot(QStringLiteral("main_editor_after_sheet_window.png"));
}

// A main window left narrower than the two side panes together starts with
// no room for the editor; widening it gives the editor the new width (the
// editor stayed without width however wide the window grew, so no sheet could
// be seen or typed in until a pane was hidden and shown again).
TEST_F(Journey, WideningAWindowThatStartedNarrowBringsTheEditorBack)
{
    // Narrowed slowly, as a drag of the window's edge does: no pane hides.
    for (int w = main_window()->width(); w > 700; w -= 10) {
        main_window()->resize(std::max(700, w - 10), main_window()->height());
        settle();
    }
    restart();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(700, main_window()->width());

    main_window()->resize(1600, main_window()->height());
    const QString sheet = new_sheet();
    type(QStringLiteral("Room to write"));
    ASSERT_TRUE(wait_stored(QStringLiteral("Room to write"), sheet));
    EXPECT_TRUE(wait_until([&] { return editor()->width() > 400; })) << editor()->width() << " wide";
    EXPECT_TRUE(snapshot(QStringLiteral("widened_after_narrow_start.png"), main_window()));
}

// About closes with its OK button, with Escape and with Return.
TEST_F(Journey, AboutClosesWithItsButtonEscapeAndReturn)
{
    auto about = [this] {
        choose({QStringLiteral("Lumra"), QStringLiteral("About Lumra")});
        auto *shown = wm_NaviMgr::shared_mgr()->cur_about_vc<wm_AboutViewController>();
        EXPECT_TRUE(shown &&
                    wait_until([&] { return shown->isVisible() && focus_window() == shown->windowHandle(); }))
            << "About did not open as the active window";
        return QPointer<wm_AboutViewController>(shown);
    };

    QPointer<wm_AboutViewController> window = about();
    ASSERT_TRUE(window);
    snapshot(QStringLiteral("about.png"), window);
    click(window->ok_button());
    EXPECT_TRUE(wait_until([&] { return window.isNull(); })) << "OK did not close About";

    window = about();
    ASSERT_TRUE(window);
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(wait_until([&] { return window.isNull(); })) << "Escape did not close About";

    window = about();
    ASSERT_TRUE(window);
    key(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(wait_until([&] { return window.isNull(); })) << "Return did not close About";
}
