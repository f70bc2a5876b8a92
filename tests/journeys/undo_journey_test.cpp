// Writing a page and taking it back: Undo and Redo from the Edit menu and
// from their keys, step by step.

#include "journey.h"

#include "editor/wm_editor.h"

#include <QKeySequence>
#include <QApplication>
#include <QDateTime>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <utility>

// Each user step (typing, Bold on a word, Return in a list, Backspace) is one
// undo step (inline marks stay in sight, faded): Undo walks back through them one at a time, Redo forward
// again, from the menu and from the keys alike, and the library follows.
TEST_F(Journey, UndoAndRedoStepThroughTypingBoldAListReturnAndABackspace)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    QStringList states{editor_markdown()};
    type("Shopping list");
    states << editor_markdown();
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)); // the word "list"
    key(QKeySequence(Qt::CTRL | Qt::Key_B));
    states << editor_markdown();
    // Return in a plain paragraph is typing: one step with what follows.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::Key_Return));
    type("- eggs");
    states << editor_markdown();
    key(QKeySequence(Qt::Key_Return));
    states << editor_markdown();
    type("tea");
    states << editor_markdown();
    key(QKeySequence(Qt::Key_Backspace));
    states << editor_markdown();
    const QStringList expected_states{QString(),
                                      QStringLiteral("Shopping list"),
                                      QStringLiteral("Shopping **list**"),
                                      QStringLiteral("Shopping **list**\n- eggs"),
                                      QStringLiteral("Shopping **list**\n- eggs\n- "),
                                      QStringLiteral("Shopping **list**\n- eggs\n- tea"),
                                      QStringLiteral("Shopping **list**\n- eggs\n- te")};
    ASSERT_EQ(expected_states, states);
    EXPECT_TRUE(wait_stored(states.last())) << stored_text().toStdString();
    EXPECT_EQ(QStringLiteral("Shopping **list**\neggs\nte"), shown_text());
    snapshot(QStringLiteral("undo_journey_written.png"));

    // Back to the empty sheet, one step at a time: the menu and the key take
    // turns.
    for (qsizetype i = states.size() - 2; i >= 0; --i) {
        if (i % 2)
            choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
        else
            key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(states[i], editor_markdown()) << "after undoing to step " << i;
    }
    EXPECT_TRUE(wait_stored(QString())) << stored_text().toStdString();

    // And forward again to the last step.
    for (qsizetype i = 1; i < states.size(); ++i) {
        if (i % 2)
            key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        else
            choose({QStringLiteral("Edit"), QStringLiteral("Redo")});
        EXPECT_EQ(states[i], editor_markdown()) << "after redoing to step " << i;
    }
    EXPECT_TRUE(wait_stored(states.last())) << stored_text().toStdString();
    EXPECT_EQ(QStringLiteral("Shopping **list**\neggs\nte"), shown_text());
    snapshot(QStringLiteral("undo_journey_redone.png"));
}

// Markup > Highlight at the caret a while after typing, then more typing:
// Ctrl+Z took the typing, then only the pair's closing marks, then the
// opening marks with all the text before them. Now it takes the typing, the
// pair, then the text, and Ctrl+Shift+Z gives them back in the same steps.
TEST_F(Journey, UndoAfterHighlightTakesTheTypingThenThePairThenTheText)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Test and ");
    // The user took a moment to find the menu item.
    editor()->undo_manager()->set_last_typing(QDateTime::currentDateTime().addSecs(-3));
    choose({QStringLiteral("Markup"), QStringLiteral("Highlight")});
    type("hl");
    const QStringList states{QString(), QStringLiteral("Test and "), QStringLiteral("Test and ::::"),
                             QStringLiteral("Test and ::hl::")};
    ASSERT_EQ(states.last(), editor_markdown());
    snapshot(QStringLiteral("undo_highlight_written.png"));
    for (int i = 2; i >= 0; --i) {
        key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(states[i], editor_markdown()) << "after undoing to step " << i;
    }
    for (int i = 1; i <= 3; ++i) {
        key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        EXPECT_EQ(states[i], editor_markdown()) << "after redoing to step " << i;
    }
    EXPECT_TRUE(wait_stored(states.last())) << stored_text().toStdString();
}

// The Edit menu offers Undo and Redo only while the sheet has a step to take
// back or forward (both were always on); the keys still work after the menu
// showed them off.
TEST_F(Journey, UndoAndRedoAreOffInTheEditMenuWithoutAStepToTake)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    // What the Edit menu shows as it opens (it closes again after the look).
    auto offered = [&] {
        const std::pair<bool, bool> on{menu_item({QStringLiteral("Edit"), QStringLiteral("Undo")})->isEnabled(),
                                       menu_item({QStringLiteral("Edit"), QStringLiteral("Redo")})->isEnabled()};
        Q_EMIT menu_item({QStringLiteral("Edit")})->menu()->aboutToHide();
        return on;
    };
    using Offer = std::pair<bool, bool>;
    EXPECT_EQ(Offer(false, false), offered());
    type("Hello");
    EXPECT_EQ(Offer(true, false), offered());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QString(), editor_markdown());
    EXPECT_EQ(Offer(false, true), offered());
    choose({QStringLiteral("Edit"), QStringLiteral("Redo")});
    EXPECT_EQ(QStringLiteral("Hello"), editor_markdown());
    EXPECT_EQ(Offer(true, false), offered());
}

// Escape on an open menu leaves the menu bar holding the keyboard (a second
// Escape gives it back to the sheet); the Edit menu opened from there still
// offers and takes the sheet's Undo.
TEST_F(Journey, TheEditMenuOpenedAgainAfterEscapeStillUndoesTheSheet)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Hello");
    ASSERT_EQ(QStringLiteral("Hello"), editor_markdown());
    QMenuBar *bar = main_window()->menuBar();
    QAction *edit = menu_item({QStringLiteral("Edit")});
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit).center());
    QMenu *open = nullptr;
    ASSERT_TRUE(wait_until([&] { return (open = popup_menu()) != nullptr; })) << "the Edit menu did not open";
    QTest::keyClick(open, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_EQ(bar, QApplication::focusWidget()) << "the menu bar did not keep the keyboard";
    QAction *undo = menu_item({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_TRUE(undo->isEnabled()) << "Undo was offered nothing to undo";
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QString(), editor_markdown());
}

// Typing, then the caret moved over a link (Home, an arrow) and typing there:
// each place is a step of its own. One Undo took both, the text typed at the
// end of the line too.
TEST_F(Journey, TypingAfterTheCaretMovedIsAnUndoStepOfItsOwn)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Read ");
    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(wait_until([&] { return focus_widget() != static_cast<QWidget *>(editor()); }));
    type("the guide\n");
    ASSERT_TRUE(wait_until([&] { return editor()->hasFocus(); }));
    type(" today");
    const QString at_end = editor_markdown();
    ASSERT_TRUE(at_end.endsWith(QStringLiteral("] today"))) << at_end.toStdString();

    const struct
    {
        QKeySequence move;
        QString typed, expected_prefix;
    } cases[] = {
        {QKeySequence(Qt::Key_Home), QStringLiteral("Now "), QStringLiteral("Now Read ")},
        {QKeySequence(Qt::CTRL | Qt::Key_End), QStringLiteral("!"), QStringLiteral("Read ")},
    };
    for (const auto &c : cases) {
        key(c.move);
        type(c.typed);
        EXPECT_TRUE(editor_markdown().startsWith(c.expected_prefix)) << editor_markdown().toStdString();
        key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(at_end, editor_markdown()) << "after typing " << c.typed.toStdString();
    }
}
