// Copying and pasting whole paragraphs, and duplicating a sheet.

#include "journey.h"

#include "library/wm_sheets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>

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
