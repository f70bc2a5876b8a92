// Copying and pasting whole paragraphs, and duplicating a sheet.

#include "clipboard_content.h"
#include "journey.h"

#include "editor/wm_editor.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer_scanner.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {
QString copied_markdown()
{
    return QString::fromUtf8(QApplication::clipboard()->mimeData()->data(QStringLiteral("org.lumra.original")));
}
} // namespace

// Selecting the whole visible text of a heading or a list item copies the
// paragraph with its hidden marker, so it pastes back as a heading and a list
// item; Copy and Paste from the Edit menu and from their keys alike.
TEST_F(Journey, CopyAndPasteAHeadingAndAListItem)
{
    new_sheet();
    // Return in a list item starts the next one, marker and all.
    type("# Groceries\n- apples\npears\n\n");
    ASSERT_EQ(QStringLiteral("# Groceries\n- apples\n- pears\n"), editor_markdown());

    // The heading, from the menu.
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    choose({QStringLiteral("Edit"), QStringLiteral("Copy")});
    // Lumra's own type carries the Markdown; other programs get the text.
    EXPECT_EQ(QStringLiteral("# Groceries"), copied_markdown());
    EXPECT_EQ(QStringLiteral("Groceries"), QApplication::clipboard()->text());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    EXPECT_EQ(QStringLiteral("# Groceries\n- apples\n- pears\n# Groceries"), editor_markdown());

    // The list item "apples", by the keys.
    key(QKeySequence(Qt::Key_Return));
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::Key_Down));
    key(QKeySequence(Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(QStringLiteral("- apples"), copied_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));

    const QString expected = QStringLiteral("# Groceries\n- apples\n- pears\n# Groceries\n- apples");
    EXPECT_EQ(expected, editor_markdown());
    EXPECT_TRUE(wait_stored(expected)) << stored_text().toStdString();
    EXPECT_EQ(QStringLiteral("Groceries\napples\npears\nGroceries\napples"), shown_text());
    snapshot(QStringLiteral("clipboard_journey.png"));
}

// File > Duplicate makes a second sheet with the same text, listed beside the
// first and stored.
TEST_F(Journey, DuplicateFromTheFileMenu)
{
    const QString original = new_sheet();
    type("Letter to Mara");
    ASSERT_TRUE(wait_stored(QStringLiteral("Letter to Mara"), original));

    choose({QStringLiteral("File"), QStringLiteral("Duplicate")});
    QString copy;
    ASSERT_TRUE(wait_until([&] {
        for (const QString &guid : wm_Sheets::shared_sheets()->get_sheet_guid_list())
            if (guid != original && stored_text(guid) == QStringLiteral("Letter to Mara"))
                copy = guid;
        return !copy.isEmpty();
    })) << "no duplicate listed";
    EXPECT_EQ(QStringLiteral("Letter to Mara"), stored_text(original));
    snapshot(QStringLiteral("duplicate_journey.png"));
}

// The Edit menu offers Cut, Copy and Delete only while the sheet has a
// selection, Paste only while the clipboard holds something (they stayed on
// and did nothing without). The keys still work after the menu showed them
// off.
TEST_F(Journey, CutCopyDeleteAndPasteAreOffInTheEditMenuWithNothingToActOn)
{
    QApplication::clipboard()->clear();
    new_sheet();
    ASSERT_FALSE(HasFailure());
    // What the Edit menu shows as it opens (it closes again after the look).
    auto offered = [&] {
        QStringList on;
        for (const char *title : {"Cut", "Copy", "Paste", "Delete"})
            if (menu_item({QStringLiteral("Edit"), QString::fromLatin1(title)})->isEnabled())
                on << QString::fromLatin1(title);
        Q_EMIT menu_item({QStringLiteral("Edit")})->menu()->aboutToHide();
        return on.join(QLatin1Char(' '));
    };
    type("Hello world");
    EXPECT_EQ(QString(), offered());
    key(QKeySequence(Qt::SHIFT | Qt::Key_Home));
    EXPECT_EQ(QStringLiteral("Cut Copy Delete"), offered());
    choose({QStringLiteral("Edit"), QStringLiteral("Cut")});
    EXPECT_EQ(QString(), editor_markdown());
    EXPECT_EQ(QStringLiteral("Paste"), offered());

    // Shown off a moment ago, the keys act on the selection made since.
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(QStringLiteral("Hello world"), editor_markdown());
    EXPECT_EQ(QStringLiteral("Paste"), offered());
    key(QKeySequence(Qt::SHIFT | Qt::Key_Home));
    QApplication::clipboard()->clear();
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(QStringLiteral("Hello world"), QApplication::clipboard()->text());
    choose({QStringLiteral("Edit"), QStringLiteral("Delete")});
    EXPECT_EQ(QString(), editor_markdown());
}

// Copying a selection gives other programs a web page and text and Lumra its
// Markdown; a selected picture is copied as the picture. Cut in one sheet and
// pasted in another carries the same Markdown, each step one Undo; Ctrl+Shift+V
// pastes a web page as plain text.
TEST_F(Journey, CopyFormatsAndCutIntoAnotherSheet)
{
    ASSERT_FALSE(choose_picture_in_panel().isEmpty());
    new_sheet();
    type("Trip **north**\n- tent\n\nCamp ");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Image")});
    ASSERT_TRUE(wait_until([&] { return editor_markdown().contains(QStringLiteral("![img:")); }));
    const QString written = editor_markdown();

    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(nullptr, mime);
    EXPECT_EQ(written, copied_markdown());
    EXPECT_TRUE(mime->html().contains(QStringLiteral("<b>north</b>"))) << mime->html().toStdString();
    EXPECT_TRUE(mime->text().startsWith(QStringLiteral("Trip north\n"))) << mime->text().toStdString();

    // The picture alone: the picture itself and its flag.
    const qsizetype at = editor()->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(at, 0);
    click(editor()->viewport(),
          editor()->content_to_viewport(editor()->attachment_drawn_rect(at).center()).toPoint());
    ASSERT_EQ(wm_Range(at, 1), editor()->selected_range());
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    mime = QApplication::clipboard()->mimeData();
    EXPECT_EQ(QSize(120, 80), qvariant_cast<QImage>(mime->imageData()).size());
    EXPECT_TRUE(copied_markdown().startsWith(QStringLiteral("![img:"))) << copied_markdown().toStdString();
    EXPECT_TRUE(written.endsWith(QStringLiteral("Camp ") + copied_markdown()))
        << copied_markdown().toStdString();

    // Cut everything: one Undo brings it back, the second cut stays.
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(QString(), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(written, editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    choose({QStringLiteral("Edit"), QStringLiteral("Cut")});
    EXPECT_EQ(QString(), editor_markdown());

    const QString second = new_sheet();
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(written, editor_markdown());
    EXPECT_TRUE(wait_stored(written, second));
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QString(), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(written, editor_markdown());

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type("\n");
    const QString before = editor_markdown();
    clipboard_content::put(QStringLiteral("<p><b>Bold</b> and <a href=\"https://x.example\">a link</a></p>"),
                           QStringLiteral("Bold and a link"));
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    EXPECT_EQ(before + QStringLiteral("Bold and a link"), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(before, editor_markdown());
}

// Lines copied from another program end with a line break. Pasted into the
// middle of a list item, the break left the rest of the item (" and pears") a
// plain paragraph; it stays an item at the item's own level, as Return
// leaves it, and Edit > Undo takes the whole paste back.
TEST_F(Journey, LinesPastedIntoTheMiddleOfAListItemLeaveItsRestAnItem)
{
    new_sheet();
    type("- apples and pears");
    ASSERT_EQ(QStringLiteral("- apples and pears"), editor_markdown());
    for (int i = 0; i < 10; ++i)
        key(QKeySequence(Qt::Key_Left));
    QApplication::clipboard()->setText(QStringLiteral("* one\n* two\n    * three\n"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    const QString expected = QStringLiteral("- applesone\n- two\n\t- three\n-  and pears");
    EXPECT_EQ(expected, editor_markdown());
    EXPECT_TRUE(wait_stored(expected)) << stored_text().toStdString();
    // Typing goes on where the pasted text ended.
    type("x");
    EXPECT_EQ(QStringLiteral("- applesone\n- two\n\t- three\n- x and pears"), editor_markdown());
    snapshot(QStringLiteral("paste_into_item.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QStringLiteral("- apples and pears"), editor_markdown());
}

// A web page copied from a browser and pasted where "- " was just typed:
// the page's heading went below an empty bullet. The heading and the text
// after it take the empty item's place; Edit > Undo brings the item back.
TEST_F(Journey, AWebPagePastedIntoAnEmptyListItemLeavesNoEmptyBullet)
{
    new_sheet();
    type("- ");
    ASSERT_EQ(QStringLiteral("- "), editor_markdown());
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<meta charset=\"utf-8\"><h2>Rivers</h2><p>The Rhine flows north.</p>"));
    mime->setText(QStringLiteral("Rivers\nThe Rhine flows north."));
    QApplication::clipboard()->setMimeData(mime);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    const QString expected = QStringLiteral("## Rivers\n\nThe Rhine flows north.");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == expected; })) << editor_markdown().toStdString();
    EXPECT_EQ(QStringLiteral("Rivers\n\nThe Rhine flows north."), shown_text());
    EXPECT_TRUE(wait_stored(expected)) << stored_text().toStdString();
    snapshot(QStringLiteral("paste_page_into_empty_item.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QStringLiteral("- "), editor_markdown());
}

// Markdown with a pipe table and an empty line before and after it: the
// empty line after the table went (the one before it counted as the start of
// a run of empty lines), so the text after the table stuck to it.
TEST_F(Journey, AnEmptyLineAfterAPastedTableStays)
{
    new_sheet();
    QApplication::clipboard()->setText(QStringLiteral("# Notes\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter\n"));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    const QString markdown = editor_markdown();
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("# Notes\n\n![tbl:"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.endsWith(QStringLiteral("]\n\nAfter\n"))) << markdown.toStdString();
    EXPECT_TRUE(wait_stored(markdown)) << stored_text().toStdString();
    snapshot(QStringLiteral("paste_table.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QString(), editor_markdown());
}

// Cutting the whole text of a bulleted list that a numbered list follows:
// the cut took the line break after the last bullet, so the first numbered
// item joined the emptied bullet and became "- 1. a". The numbered list
// stays as it was; Edit > Undo brings the bullets back.
TEST_F(Journey, CuttingABulletedListLeavesTheNumberedListAfterItAlone)
{
    new_sheet();
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("org.lumra.original"), QByteArrayLiteral("- one\n- two\n1. a\n2. b"));
    QApplication::clipboard()->setMimeData(mime);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    const QString pasted = QStringLiteral("- one\n- two\n1. a\n2. b");
    ASSERT_EQ(pasted, editor_markdown());

    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_Down));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    choose({QStringLiteral("Edit"), QStringLiteral("Cut")});
    EXPECT_EQ(QStringLiteral("- one\n- two"), copied_markdown());
    EXPECT_EQ(QStringLiteral("- \n1. a\n2. b"), editor_markdown());
    EXPECT_EQ(QStringLiteral("\n1. a\n2. b"), shown_text());
    snapshot(QStringLiteral("cut_list.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(pasted, editor_markdown());
}

// Markdown pasted as plain text with a fenced code block kept the fence
// lines as backquotes and the code as paragraphs. It is read as a Markdown
// file is: the code becomes code lines under its language, a wrapped
// paragraph one line; Edit > Undo takes it all back.
TEST_F(Journey, PastedMarkdownWithAFenceBecomesCodeLines)
{
    new_sheet();
    QApplication::clipboard()->setText(
        QStringLiteral("Run it:\n\n```sh\nmake\nmake test\n```\n\nThen read\nthe log_file.\n"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    const QString expected = QStringLiteral("Run it:\n\n%% sh\n`` make\n`` make test\n\nThen read the log\\_file.\n");
    EXPECT_EQ(expected.toStdString(), editor_markdown().toStdString());
    EXPECT_TRUE(wait_stored(editor_markdown())) << stored_text().toStdString();
    snapshot(QStringLiteral("paste_fence.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QString(), editor_markdown());
}

// A long plain text pasted with Ctrl+V is rewritten and written a part at a
// time while the window answers: what is typed meanwhile follows it, Edit >
// Undo takes back the typing and then the whole text in one step, and Edit >
// Redo gives the text back whole.
TEST_F(Journey, ALongPlainPasteGoesInAPartAtATimeAndIsOneUndoStep)
{
    new_sheet();
    type("Notes\n");
    QString text;
    for (int i = 0; text.size() < 600 * 1024; ++i)
        text += QStringLiteral("Line %1 of a plain text pasted as it is.\n").arg(i);
    QApplication::clipboard()->setText(text);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    // Not all of it is in after the key: the rest goes in from the event loop.
    EXPECT_TRUE(editor()->markdown_paste_pending());
    type("the end");
    ASSERT_TRUE(wait_until([&] { return !editor()->markdown_paste_pending(); }, 120000));
    const QString pasted = QStringLiteral("Notes\n") + text;
    EXPECT_TRUE(editor_markdown() == pasted + QStringLiteral("the end")) << editor_markdown().right(80).toStdString();
    snapshot(QStringLiteral("paste_long_plain.png"));
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_TRUE(editor_markdown() == pasted) << editor_markdown().right(80).toStdString();
    // What the Undo takes away is kept packed for the Redo, which gives
    // it back a part at a time as it was shown: characters, attributes and
    // para ids (rendered again, every paragraph but the first took a new
    // id).
    const auto ids = [this] {
        QStringList out;
        for (QTextBlock b = editor()->storage()->document()->begin(); b.isValid(); b = b.next())
            out << wm_TextStorage::para_id(b);
        return out;
    };
    const QStringList pasted_ids = ids();
    const wm_AttributedString shown = editor()->storage()->attributed_string();
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QStringLiteral("Notes\n"), editor_markdown());
    choose({QStringLiteral("Edit"), QStringLiteral("Redo")});
    // Given back a part at a time too, the window answering between parts.
    ASSERT_TRUE(wait_until([&] { return !editor()->markdown_paste_pending(); }, 120000));
    EXPECT_TRUE(editor_markdown() == pasted) << editor_markdown().right(80).toStdString();
    EXPECT_TRUE(ids() == pasted_ids) << "the Redo gave the paragraphs other ids";
    EXPECT_TRUE(editor()->storage()->attributed_string() == shown) << "the Redo gave the paste back otherwise";
    EXPECT_TRUE(wait_stored(pasted));
}

// A long line of words pasted with Ctrl+V and with Ctrl+Shift+V is one
// paragraph whose lines are set a part at a time: the window answers
// meanwhile, what is typed follows the text, and the caret lands after the
// text, in view. Edit > Undo takes the typing and then the whole line back,
// and Ctrl+End then End keep the caret at the sheet's end.
TEST_F(Journey, ALongLineOfWordsPastedIsLaidOutInStepsAndTheCaretEndsAfterIt)
{
    QString words;
    const QStringList pool = {QStringLiteral("harbour"), QStringLiteral("quiet"), QStringLiteral("walls"),
                              QStringLiteral("river"), QStringLiteral("town"), QStringLiteral("morning")};
    for (int i = 0; words.size() < 600 * 1024; ++i)
        words += pool[(i * 7 + i / 5) % pool.size()] + u' ';
    const struct
    {
        const char *name;
        QKeySequence paste;
    } cases[] = {
        {"Ctrl+V", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"Ctrl+Shift+V", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        new_sheet();
        // How many lines of it the event that wrote the line set.
        QTextDocument *doc = editor()->document();
        // (A key in it keeps its lines in the layout, not in Qt's.)
        const auto lines = [&] { return editor()->storage()->layout_manager()->line_count(doc->firstBlock()); };
        bool written = false;
        int lines_after_write = -1;
        const QMetaObject::Connection watch =
            QObject::connect(doc, &QTextDocument::contentsChange, editor(), [&](int, int, int added) {
                if (written || added < words.size())
                    return;
                written = true;
                QTimer::singleShot(0, editor(), [&] { lines_after_write = lines(); });
            });
        QApplication::clipboard()->setText(words);
        key(c.paste);
        EXPECT_TRUE(editor()->markdown_paste_pending());
        type("!");
        ASSERT_TRUE(wait_until([&] { return !editor()->markdown_paste_pending(); }, 120000));
        QObject::disconnect(watch);
        ASSERT_TRUE(written);
        EXPECT_LT(lines_after_write, lines())
            << "the line was laid out whole in the event that wrote it";
        EXPECT_TRUE(editor_markdown() == words + u'!') << editor_markdown().right(40).toStdString();
        EXPECT_EQ(wm_Range(words.size() + 1, 0), editor()->selected_range());
        EXPECT_TRUE(editor()->visible_rect().contains(editor()->platform_caret_rect().center()));
        snapshot(QStringLiteral("paste_long_words.png"));
        choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
        EXPECT_TRUE(editor_markdown() == words) << editor_markdown().right(40).toStdString();
        key(QKeySequence(Qt::CTRL | Qt::Key_Home));
        key(QKeySequence(Qt::CTRL | Qt::Key_End));
        key(QKeySequence(Qt::Key_End));
        EXPECT_EQ(wm_Range(words.size(), 0), editor()->selected_range());
        choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
        EXPECT_EQ(QString(), editor_markdown());
    }
}

// A long line pasted with Ctrl+Shift+V holds more marks than a paragraph
// shows formatted: its code spans and addresses past that bound were
// escaped as text, and the stored line held them otherwise than the same
// ones before the bound. They are stored alike; Edit > Undo takes the
// paste back in one step.
TEST_F(Journey, APlainPasteKeepsCodeSpansPastTheFormattingBound)
{
    new_sheet();
    const QString piece = QStringLiteral("`a::b` at https://x.example/p++q++");
    const QString stored = QStringLiteral("`a::b` at https\\://x.example/p\\++q\\++");
    // Three marks each: two thirds of them reach the bound.
    const QString marks = QStringLiteral("*a* ").repeated(wm_MarkdownRendererScanner::max_marks / 2);
    QApplication::clipboard()->setText(piece + u' ' + marks + piece + u' ' + marks + piece);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    const QString expected = stored + u' ' + marks + stored + u' ' + marks + stored;
    EXPECT_TRUE(editor_markdown() == expected) << editor_markdown().right(60).toStdString();
    EXPECT_TRUE(wait_stored(expected)) << stored_text().right(60).toStdString();
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(QString(), editor_markdown());
}
