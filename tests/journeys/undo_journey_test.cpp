// Writing a page and taking it back: Undo and Redo from the Edit menu and
// from their keys, step by step.

#include "journey.h"

#include <QKeySequence>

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
