// The shortcuts the menus show, pressed in the window that has the keyboard
// focus (the main window, its editor taking the keys), reach their commands:
// heading and emphasis, find next and previous, the date menu, the panes and
// the previous and next sheet.

#include "clipboard_content.h"
#include "journey.h"

#include "app/wm_main_view.h"
#include "app/wm_split_view.h"
#include "editor/wm_editor.h"
#include "library/wm_sheets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTextCursor>

TEST_F(Journey, TheShortcutsTheMenusShowWorkFromTheEditor)
{
    const QString first = new_sheet();
    type("Harbour");
    ASSERT_TRUE(wait_stored("Harbour", first));
    const QString second = new_sheet();
    type("Market");
    key(QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_TRUE(wait_until([&] { return editor_markdown().startsWith("## Market"); }))
        << editor_markdown().toStdString();
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type("\nthe fish and the bread");
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    key(QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_TRUE(wait_stored("## Market\nthe fish and the *bread*", second)) << stored_text(second).toStdString();

    // Find, then F3 and Shift+F3 step through the matches.
    key(QKeySequence(Qt::CTRL | Qt::Key_F));
    type("the");
    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(wait_until([&] { return focus_widget() == editor(); })) << "the find bar kept the keys";
    const auto selected_at = [&] {
        const QTextCursor c = editor()->textCursor();
        return c.selectedText() == QStringLiteral("the") ? c.selectionStart() : -1;
    };
    const int one = selected_at();
    ASSERT_GE(one, 0) << editor()->textCursor().selectedText().toStdString();
    key(QKeySequence(Qt::Key_F3));
    const int two = selected_at();
    EXPECT_GT(two, one);
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    EXPECT_EQ(one, selected_at());

    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    QMenu *dates = nullptr;
    EXPECT_TRUE(wait_until([&] {
        dates = editor()->findChild<QMenu *>(QStringLiteral("datetime_context"));
        return dates && dates->isVisible();
    })) << "Ctrl+Shift+D opened no date menu";
    if (dates && dates->isVisible())
        key(QKeySequence(Qt::Key_Escape));
    // The window manager hands the keys back to the window once the menu
    // closed; the offscreen platform leaves that out.
    activate(main_window());

    // The panes, hidden and shown again.
    auto *view = main_window()->findChild<wm_MainView *>();
    ASSERT_NE(nullptr, view);
    const struct
    {
        QKeySequence keys;
        bool (wm_MainView::*visible)() const;
    } panes[] = {
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_3), &wm_MainView::chat_visible},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1), &wm_MainView::lib_visible},
    };
    for (const auto &p : panes) {
        const bool was = (view->*p.visible)();
        key(p.keys);
        EXPECT_TRUE(wait_until([&] { return (view->*p.visible)() != was; })) << p.keys.toString().toStdString();
        key(p.keys);
        EXPECT_TRUE(wait_until([&] { return (view->*p.visible)() == was; })) << p.keys.toString().toStdString();
    }

    // To the neighbouring sheet in the list and back.
    const QStringList listed = wm_Sheets::shared_sheets()->get_sheet_guid_list();
    ASSERT_EQ(2, listed.size()) << listed.join(',').toStdString();
    const bool second_last = listed.indexOf(second) == 1;
    const QKeySequence away(Qt::CTRL | Qt::ALT | (second_last ? Qt::Key_Up : Qt::Key_Down));
    const QKeySequence back(Qt::CTRL | Qt::ALT | (second_last ? Qt::Key_Down : Qt::Key_Up));
    key(away);
    EXPECT_TRUE(wait_until([&] { return shown_sheet() == first; })) << shown_sheet().toStdString();
    key(back);
    EXPECT_TRUE(wait_until([&] { return shown_sheet() == second; })) << shown_sheet().toStdString();
    snapshot(QStringLiteral("shortcuts.png"));
}

// The pane keys pressed in quick succession, each before the last slide
// ended, leave the panes as the keys asked: a toggle once read a pane half
// slid in (or out) for its final state, which left the library hidden and
// the chat a sliver at the window's edge.
TEST_F(Journey, PaneKeysPressedDuringASlideEndWithThePanesAsAsked)
{
    new_sheet();
    type("Quay");
    auto *view = main_window()->findChild<wm_MainView *>();
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->lib_visible());
    ASSERT_TRUE(view->chat_visible());
    const int chat = view->findChild<wm_SplitView *>()->sizes().value(2);
    // Chat out and back in, then the library out and back in, at once.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_3), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_3),
                                     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1)})
        key(keys);
    ASSERT_TRUE(wait_until([&] { return !view->show_hide_animating(); }));
    EXPECT_TRUE(view->lib_visible());
    EXPECT_TRUE(view->chat_visible());
    EXPECT_EQ(chat, view->findChild<wm_SplitView *>()->sizes().value(2));
    snapshot(QStringLiteral("panes_after_quick_keys.png"));
}

// A menu or popover that is open owns the keyboard: the editing keys pressed
// while the date menu or the editor's context menu shows leave the sheet
// behind it as it was (Ctrl+Z undid the typing behind the date menu, Ctrl+V
// pasted there); the link popover's fields keep their own undo, select all,
// cut and paste, and the sheet's commands do not reach past it.
TEST_F(Journey, EditingKeysPressedOverAnOpenMenuLeaveTheSheetAlone)
{
    new_sheet();
    type("hello world");
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    ASSERT_EQ(QStringLiteral("world"), editor()->textCursor().selectedText());
    clipboard_content::put(QString(), QStringLiteral("pasted"));
    const QString before = editor_markdown();
    const struct
    {
        const char *name;
        std::function<void()> open;
    } menus[] = {
        {"date menu", [&] { key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)); }},
        {"context menu", [&] { right_click(editor()->viewport(), editor()->cursorRect().center()); }},
    };
    for (const auto &m : menus) {
        m.open();
        ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; })) << m.name;
        const auto selection = std::pair(editor()->textCursor().selectionStart(), editor()->textCursor().selectionEnd());
        for (const QKeySequence &keys :
             {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
              QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_A),
              QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
            key(keys);
            EXPECT_EQ(before, editor_markdown()) << m.name << " " << keys.toString().toStdString();
        }
        EXPECT_EQ(selection, std::pair(editor()->textCursor().selectionStart(), editor()->textCursor().selectionEnd()))
            << m.name;
        if (m.name == std::string("date menu"))
            snapshot(QStringLiteral("keys_over_date_menu.png"));
        QApplication::activePopupWidget()->close();
        activate(main_window());
    }

    key(QKeySequence(Qt::Key_End));
    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(wait_until([&] { return (field = qobject_cast<QLineEdit *>(focus_widget())) != nullptr; }));
    const QString with_link = editor_markdown();
    type("site");
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QString(), field->text());
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("site"), field->text());
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(QString(), field->text());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(QStringLiteral("sitesite"), field->text());
    key(QKeySequence(Qt::CTRL | Qt::Key_B));
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    EXPECT_EQ(with_link, editor_markdown());
    EXPECT_EQ(field, focus_widget()) << "the popover lost the keyboard";
}
