// Finding and replacing from the keys the Edit menu shows: Ctrl+F and Ctrl+H.

#include "journey.h"

#include "editor/wm_attribute_reads.h"
#include "editor/wm_editor.h"
#include "editor/wm_find_bar.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTextDocument>

namespace {

QPushButton *button_titled(QWidget *in, const QString &title)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == title)
            return b;
    return nullptr;
}

} // namespace

// Ctrl+F opens the find bar and searches as the user types; Escape closes it.
// Ctrl+H opens it with its replace row, the keys that follow go to its find
// field (never into the sheet), and Replace All is one undo step.
TEST_F(Journey, FindWithCtrlFAndReplaceWithCtrlH)
{
    new_sheet();
    type("red fish, blue fish");
    const QString text = QStringLiteral("red fish, blue fish");
    ASSERT_EQ(text, editor_markdown());
    auto *bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_NE(nullptr, bar);

    key(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(wait_until([&] { return bar->isVisible() && focus_widget() == bar->find_field(); }))
        << "Ctrl+F did not give the find field the keys";
    type("blue");
    EXPECT_EQ(QStringLiteral("blue"), editor()->textCursor().selectedText());
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(wait_until([&] { return !bar->isVisible() && editor()->hasFocus(); }));

    key(QKeySequence(Qt::CTRL | Qt::Key_H));
    ASSERT_TRUE(wait_until([&] { return bar->isVisible() && focus_widget() == bar->find_field(); }))
        << "Ctrl+H did not open the find bar";
    EXPECT_TRUE(bar->replace_shown());
    EXPECT_TRUE(bar->replace_field()->isVisible());
    type("fish");
    EXPECT_EQ(QStringLiteral("fish"), bar->find_string());
    EXPECT_EQ(text, editor_markdown()) << "the keys after Ctrl+H went into the sheet";
    snapshot(QStringLiteral("find_replace_open.png"));

    click(bar->replace_field());
    type("cat");
    QPushButton *all = button_titled(bar, QStringLiteral("All"));
    ASSERT_NE(nullptr, all);
    click(all);
    const QString replaced = QStringLiteral("red cat, blue cat");
    EXPECT_EQ(replaced, editor_markdown());
    EXPECT_TRUE(wait_stored(replaced)) << stored_text().toStdString();
    snapshot(QStringLiteral("find_replace_done.png"));

    click(editor()->viewport());
    ASSERT_TRUE(editor()->hasFocus());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(text, editor_markdown());
    EXPECT_TRUE(wait_stored(text)) << stored_text().toStdString();
}

// Found words are highlighted in the sheet; clicking another sheet's card
// while the bar was open crashed the app: the outgoing sheet's text was
// released with the highlights still on it, and closing the bar handed them
// back to the view.
TEST_F(Journey, ClickingAnotherSheetWithTheFindBarOpenClosesIt)
{
    const QString first = new_sheet();
    type("apple one apple");
    ASSERT_TRUE(wait_stored(QStringLiteral("apple one apple"), first));
    const QString second = new_sheet();
    type("apple two apple");
    ASSERT_TRUE(wait_stored(QStringLiteral("apple two apple"), second));
    click_sheet(first);
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == QStringLiteral("apple one apple"); }));
    auto *bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_NE(nullptr, bar);
    click(editor()->viewport());
    key(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(wait_until([&] { return bar->isVisible() && focus_widget() == bar->find_field(); }));
    type("apple");
    ASSERT_FALSE(bar->highlights().isEmpty()) << "the matches were not highlighted";

    click_sheet(second);
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == QStringLiteral("apple two apple"); }));
    EXPECT_TRUE(wait_until([&] { return !bar->isVisible(); })) << "the find bar stayed open over another sheet";
    // The view goes on working with the new sheet's text.
    click(editor()->viewport());
    key(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(wait_until([&] { return bar->isVisible(); }));
    type("two");
    EXPECT_EQ(QStringLiteral("two"), editor()->textCursor().selectedText());
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(wait_until([&] { return !bar->isVisible(); }));
}

// Replace All in a long paragraph of many matches, then Edit > Undo and
// Edit > Redo: each match was an edit and a step of its own, and a pasted
// paragraph of 65 thousand characters froze the window for minutes on Undo.
TEST_F(Journey, ReplaceAllInALongParagraphThenUndoAndRedoFromTheEditMenu)
{
    new_sheet();
    QString line;
    for (int i = 0; i < 600; ++i)
        line += QStringLiteral("river quiet light inside is in ");
    line.chop(1);
    ASSERT_TRUE(paste_and_wait_stored(line, 60000));
    const QString text = editor_markdown();
    ASSERT_EQ(line.toStdString(), text.toStdString());
    auto *bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_NE(nullptr, bar);
    int changes = 0;
    QObject::connect(editor()->document(), &QTextDocument::contentsChange, [&] { ++changes; });

    key(QKeySequence(Qt::CTRL | Qt::Key_H));
    ASSERT_TRUE(wait_until([&] { return bar->isVisible() && focus_widget() == bar->find_field(); }));
    type("i");
    click(bar->replace_field());
    type("X");
    QPushButton *all = button_titled(bar, QStringLiteral("All"));
    ASSERT_NE(nullptr, all);
    click(all);
    QString replaced = line;
    replaced.replace('i', 'X');
    EXPECT_EQ(replaced.toStdString(), editor_markdown().toStdString());
    EXPECT_TRUE(wait_stored(replaced));

    // The paragraph is written a stretch at a time, never a match at a time
    // (its 4,200 matches were as many edits).
    const int per_step = int(line.size() / 1000);
    EXPECT_LE(changes, per_step);
    // Edit > Undo undoes in the sheet once it has the keys back.
    click(editor()->viewport());
    ASSERT_TRUE(editor()->hasFocus());
    changes = 0;
    choose({"Edit", "Undo"});
    EXPECT_EQ(text.toStdString(), editor_markdown().toStdString());
    EXPECT_TRUE(wait_stored(text));
    EXPECT_LE(changes, per_step);
    changes = 0;
    choose({"Edit", "Redo"});
    EXPECT_EQ(replaced.toStdString(), editor_markdown().toStdString());
    EXPECT_TRUE(wait_stored(replaced));
    EXPECT_LE(changes, per_step);
}

// A long paragraph with every other word bold, the bar opened from Edit >
// Find and Replace: asking of each match whether it was shown walked the
// paragraph's looks from its start each time (a pasted paragraph of 65
// thousand characters held the window 17 s on Replace All). Replace All,
// Edit > Undo and Edit > Redo each read the paragraph's looks a few times,
// not once per match.
TEST_F(Journey, ReplaceAllInALongBoldParagraphThenUndoAndRedoFromTheEditMenu)
{
    new_sheet();
    QString bold;
    for (int i = 0; i < 300; ++i)
        bold += QStringLiteral("river **quiet** light **inside** is **in** ");
    bold.chop(1);
    ASSERT_TRUE(paste_and_wait_stored(bold, 60000));
    ASSERT_EQ(bold.toStdString(), editor_markdown().toStdString());
    qint64 fragments = 0;
    for (auto it = editor()->document()->begin().begin(); !it.atEnd(); ++it)
        ++fragments;
    ASSERT_GT(fragments, 900) << "the bold words are looks of their own";
    qint64 read_from = 0;
    const auto reads_since = [&] {
        const qint64 read = wm_attribute_fragments_read() - read_from;
        read_from = wm_attribute_fragments_read();
        return read;
    };

    choose({"Edit", "Find and Replace"});
    auto *find_bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_TRUE(find_bar && wait_until([&] { return find_bar->isVisible() && find_bar->replace_shown(); }));
    click(find_bar->find_field());
    type("i");
    click(find_bar->replace_field());
    type("X");
    QPushButton *replace_all = button_titled(find_bar, QStringLiteral("All"));
    ASSERT_NE(nullptr, replace_all);
    reads_since();
    click(replace_all);
    EXPECT_LE(reads_since(), 8 * fragments) << "Replace All";
    const QString bold_replaced = QString(bold).replace('i', 'X');
    EXPECT_EQ(bold_replaced.toStdString(), editor_markdown().toStdString());
    EXPECT_TRUE(wait_stored(bold_replaced));

    click(editor()->viewport());
    ASSERT_TRUE(editor()->hasFocus());
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "Undo" : "Redo");
        reads_since();
        choose({"Edit", undo ? "Undo" : "Redo"});
        EXPECT_LE(reads_since(), 8 * fragments);
        const QString want = undo ? bold : bold_replaced;
        EXPECT_EQ(want.toStdString(), editor_markdown().toStdString());
        EXPECT_TRUE(wait_stored(want));
    }
}
