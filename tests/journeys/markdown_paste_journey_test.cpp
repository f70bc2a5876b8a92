// Markdown text from another program pasted with Ctrl+V: read as an imported
// file is, a long text while the window goes on answering.

#include "journey.h"

#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "export/wm_import.h"
#include "platform/wm_localized.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_notification_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLocale>
#include <QMainWindow>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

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

// A long text dropped from another program on the sheet is read as a paste
// is: off the window's thread (a drop read it there whole, however long),
// what is typed right after it lands after it, and Edit > Undo takes back
// the typing, then the whole dropped text in one step.
TEST_F(Journey, ALongDroppedTextIsReadOffTheWindowsThreadAndIsOneUndoStep)
{
    new_sheet();
    type("Notes\n");
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"one line of marks", QString(300 * 1024, u'*')},
        {"lines of words", QStringLiteral("The river flows north past the town.\n").repeated(8000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = editor_markdown();
        const qint64 read = wm_Editor::pasted_chars_read_on_window_thread();
        QMimeData dropped;
        dropped.setText(c.text);
        QTextCursor end(editor()->document());
        end.movePosition(QTextCursor::End);
        drop_from_outside(editor()->viewport(), editor()->cursorRect(end).center(), dropped);
        type("the end");
        ASSERT_TRUE(wait_until([&] { return !editor()->markdown_paste_pending(); }, 60000));
        EXPECT_EQ(0, wm_Editor::pasted_chars_read_on_window_thread() - read);
        const QString markdown = editor_markdown();
        EXPECT_EQ(before.size() + c.text.size() + 7, markdown.size());
        EXPECT_TRUE(markdown.endsWith(QStringLiteral("the end"))) << markdown.right(80).toStdString();
        choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
        EXPECT_FALSE(editor_markdown().endsWith(QStringLiteral("the end")));
        choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
        EXPECT_EQ(before.toStdString(), editor_markdown().toStdString());
    }
}

// A text of more lines than a sheet may hold, pasted by Edit > Paste: the
// window says why over the sheet, and the sheet stays as it was.
TEST_F(Journey, APasteOfMoreLinesThanASheetHoldsIsRefusedWithANotice)
{
    new_sheet();
    type("Notes");
    QApplication::clipboard()->setText(QStringLiteral("line\n").repeated(wm_Import::kMaxLines));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    auto *view = main_window()->findChild<wm_EditorView *>();
    ASSERT_NE(nullptr, view);
    const QString said =
        wm_localized("paste_too_many_lines").replace("%@", QLocale().toString(wm_Import::kMaxLines));
    ASSERT_TRUE(wait_until([&] { return view->notification_bar()->msg_label()->string() == said; }))
        << view->notification_bar()->msg_label()->string().toStdString();
    EXPECT_TRUE(view->notification_bar()->isVisible());
    EXPECT_FALSE(editor()->markdown_paste_pending());
    EXPECT_EQ(QStringLiteral("Notes"), editor_markdown());
    snapshot(QStringLiteral("paste_too_many_lines.png"));
}
