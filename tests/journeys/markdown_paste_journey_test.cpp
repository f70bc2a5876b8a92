// Markdown text from another program pasted with Ctrl+V: read as an imported
// file is, a long text while the window goes on answering.

#include "journey.h"

#include "editor/wm_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>

// A numbered list with items nested under its items, pasted: the nested
// bullet went to the top level and split the numbered list in two, and a
// numbered item under a numbered item became the outer list's next number.
// Both stay nested, as the same text imported from a file does; Edit > Undo
// takes the paste back.
TEST_F(Journey, PastedMarkdownKeepsItemsNestedUnderANumberedItem)
{
    new_sheet();
    QApplication::clipboard()->setText(
        QStringLiteral("1. Clothes\n   - two shirts\n2. Day one\n    1. Morning walk\n3. Papers\n"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    const QString expected = QStringLiteral("1. Clothes\n\t- two shirts\n2. Day one\n\t1. Morning walk\n3. Papers\n");
    EXPECT_EQ(expected, editor_markdown());
    EXPECT_TRUE(wait_stored(expected)) << stored_text().toStdString();
    snapshot(QStringLiteral("paste_nested_items.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QString(), editor_markdown());
}

// A long Markdown text is read off the window's thread: what is typed right
// after Ctrl+V lands after the pasted text, and Edit > Undo takes back the
// typing, then the whole pasted text in one step.
TEST_F(Journey, ALongMarkdownPasteIsOneUndoStepAndTypingFollowsIt)
{
    new_sheet();
    type("Notes\n");
    QString text = QStringLiteral("## Rivers\n\n");
    for (int i = 0; i < 1500; ++i)
        text += QStringLiteral("The *river* number %1 flows north.\n\n").arg(i);
    QApplication::clipboard()->setText(text);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    type("the end");
    ASSERT_TRUE(wait_until([&] { return !editor()->markdown_paste_pending(); }));
    const QString markdown = editor_markdown();
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("Notes\n## Rivers\n\nThe *river* number 0 flows north.")))
        << markdown.left(80).toStdString();
    EXPECT_TRUE(markdown.endsWith(QStringLiteral("The *river* number 1499 flows north.\nthe end")))
        << markdown.right(80).toStdString();
    EXPECT_TRUE(wait_stored(markdown));
    snapshot(QStringLiteral("paste_long_markdown.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_FALSE(editor_markdown().endsWith(QStringLiteral("the end")));
    EXPECT_TRUE(editor_markdown().contains(QStringLiteral("number 1499")));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QStringLiteral("Notes\n"), editor_markdown());
}
