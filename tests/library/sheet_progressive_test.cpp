// A long sheet opens with only its first screens stored; the sheet's own
// reads and edits of its storage still see the whole text.
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "platform/wm_delayed_perform.h"
#include "store/wm_db_sheets.h"

#include "lumra_test.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

QString long_content(int lines, const QString &word)
{
    QString md;
    for (int i = 0; i < lines; ++i)
        md += QStringLiteral("%1 line %2 with **bold** text\n- a list item\n").arg(word).arg(i);
    return md;
}

// A new sheet holding content, its text given to its storage (the first
// screens stored, the rest to come in slices).
wm_SheetPtr opened_sheet(const QString &content, QString *guid)
{
    *guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
    auto sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(*guid));
    sheet->generate_content();
    return sheet;
}

// The flag of a table of rows x 10 cells.
QString table_flag(int rows)
{
    wm_Table table;
    table.set_size(rows, 10);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 10; ++c)
            table.set_cell(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
    return "![tbl:" + table.get_table_text() + "]";
}

} // namespace

TEST(SheetProgressive, OpensInSlicesAndEditsTheWholeText)
{
    lumra_test::TempLibrary lib;
    const QString content = long_content(3000, "first");
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    ASSERT_NE(sheet->text_storage(), nullptr);
    EXPECT_EQ(sheet->text_storage()->is_rendering(), true);

    // A newer text replaces the one still being stored (a synced change).
    const QString newer = long_content(3000, "second");
    sheet->set_content(newer);
    sheet->generate_content();
    EXPECT_EQ(sheet->text_storage()->is_rendering(), true);

    // Typing at the end (as the editor does) reaches the true end.
    sheet->text_storage()->replace_characters({sheet->text_storage()->length(), 0}, "the end");
    sheet->real_edited();
    EXPECT_EQ(sheet->text_storage()->is_rendering(), false);
    EXPECT_EQ(sheet->content(), newer + "the end");
    sheet->save_content();
    EXPECT_EQ(wm_DBSheets::shared_db()->get_content_of_sheet(guid), newer + "the end");
}

// The chat pane counts the shown sheet's head as it opens; read through the
// Markdown chunks, that stored a long sheet whole before its first paint.
// A head read while the sheet is still being stored comes from the part
// stored so far, and is the head of the whole text.
TEST(SheetProgressive, ReadingTheHeadOfASheetStillBeingStoredLeavesTheRestToTheSlices)
{
    lumra_test::TempLibrary lib;
    const QString content = long_content(3000, "first");
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    ASSERT_EQ(sheet->text_storage()->is_rendering(), true);
    const struct
    {
        const char *name;
        qsizetype first_chars, wanted; // the head is taken once it holds wanted characters
    } cases[] = {{"a few characters", 10, 10}, {"more than the first read", 100, 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString head;
        sheet->read_head(c.first_chars, [&](const QString &text, bool whole) {
            head = text;
            return whole || text.size() >= c.wanted;
        });
        EXPECT_EQ(sheet->text_storage()->is_rendering(), true);
        EXPECT_GE(head.size(), c.wanted);
        EXPECT_EQ(content.left(head.size()), head);
        EXPECT_TRUE(head.endsWith(QLatin1Char('\n'))) << "not whole paragraphs";
    }
    // A sheet shorter than the read is whole.
    bool whole = false;
    sheet->read_head(1 << 24, [&](const QString &text, bool is_whole) {
        whole = is_whole;
        EXPECT_EQ(text, content);
        return true;
    });
    EXPECT_EQ(whole, true);
}

// The card's summary of a sheet of many line breaks still being stored
// grew its head eightfold, the run never cut, until it was all of the part
// stored (after every pause in typing: seconds among 5 M line breaks). A
// head read with blank runs cut ends after as long a run as the chunks'
// head looks through, whole, and stores nothing more.
TEST(SheetProgressive, AHeadWithBlankRunsCutEndsAfterALongRunStillBeingStored)
{
    lumra_test::TempLibrary lib;
    const QString content = QStringLiteral("Title\n") + QString(100'000, u'\n') + QStringLiteral("words after\n");
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    wm_TextStorage *storage = sheet->text_storage().get();
    storage->hold_slices(60000);
    {
        // Most of the run stored, as a minute of slices stores it.
        wm_TextStorage::LocalInput input(storage);
        storage->store_for_edit(wm_Range(90'000, 0));
    }
    ASSERT_EQ(storage->is_rendering(), true);
    qsizetype longest = 0;
    QString last;
    bool ended_whole = false;
    sheet->read_head(4096, [&](const QString &text, bool whole) {
        longest = std::max(longest, text.size());
        last = text;
        ended_whole = whole;
        return false; // as a summary that finds nothing to show in a blank run
    }, true);
    EXPECT_LE(longest, 8 * 4096 + 64);
    EXPECT_EQ(ended_whole, true);
    EXPECT_EQ(last.toStdString(), "Title\n\n\n");
    EXPECT_EQ(storage->is_rendering(), true);
    storage->hold_slices(0);
}

// A sheet opened with a large table under its title: the card's head read
// while the table was still being stored wrote the whole table's flag at
// every step. It now ends cut inside the flag, as far as the read asks, as a
// head read from the Markdown does, leaves the table's later rows to the
// slices, and the card tells of the table. A read wanting more than its
// first step (the chat pane's count) stored the whole table before the
// first frame, the head cut at the flag's start at every step; and a read
// past the part stored so far stored the table's cells up to its end (the
// chat pane's count stored 65,536 characters of cells before the first
// frame), for the same head.
TEST(SheetProgressive, AHeadEndingInATableStillBeingStoredIsCutInsideItsFlag)
{
    lumra_test::TempLibrary lib;
    const QString content = "# Big table\n" + table_flag(2000) + "\nafter\n";
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    ASSERT_EQ(sheet->text_storage()->is_rendering(), true);
    const int stored = sheet->text_storage()->document()->characterCount();
    for (const qsizetype wanted : {qsizetype(1), qsizetype(20000)}) {
        SCOPED_TRACE(wanted);
        QString head;
        sheet->read_head(64, [&](const QString &text, bool whole) {
            head = text;
            return whole || text.size() >= wanted;
        });
        EXPECT_EQ(head.size(), wanted == 1 ? 64 : 64 * 8 * 8 * 8);
        EXPECT_EQ(content.left(head.size()), head);
        EXPECT_EQ(sheet->text_storage()->is_rendering(), true) << "the head's read stored the whole table";
        EXPECT_EQ(stored, sheet->text_storage()->document()->characterCount()) << "the head's read stored cells";
    }
    const QString card = sheet->abstract() ? sheet->abstract()->string() : QString();
    EXPECT_TRUE(card.contains(QStringLiteral("[Table]"))) << card.toStdString();
    EXPECT_FALSE(card.contains(QStringLiteral("tbl:"))) << card.toStdString();
    EXPECT_EQ(sheet->text_storage()->is_rendering(), true) << "the card's read stored the whole table";
}

// A sheet of several large tables: a head read past the first one's flag
// (the chat pane's count of the sheet's first 65,536 characters) stored
// that table's cells whole, and on into the next, before the first frame.
// The head past the part stored now comes from the Markdown still to be
// stored, and is the head of the whole text; read to the end, it is the
// whole text.
TEST(SheetProgressive, AHeadReadPastALargeTableStillBeingStoredStoresNoneOfIt)
{
    lumra_test::TempLibrary lib;
    const QString first = table_flag(600);
    const QString content = "# Tables\n" + first + "\n\n" + table_flag(600) + "\nafter\n";
    ASSERT_GT(first.size(), 4096) << "the first read ends inside the first flag";
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    ASSERT_EQ(sheet->text_storage()->is_rendering(), true);
    const int stored = sheet->text_storage()->document()->characterCount();
    const struct
    {
        const char *name;
        qsizetype wanted;
    } cases[] = {{"past the first table", 9 + first.size() + 10}, {"the whole text", content.size() + 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString head;
        bool was_whole = false;
        sheet->read_head(4096, [&](const QString &text, bool whole) {
            head = text;
            was_whole = whole;
            return whole || text.size() >= c.wanted;
        });
        EXPECT_EQ(content.left(head.size()), head);
        EXPECT_GE(head.size(), std::min(c.wanted, content.size()));
        EXPECT_EQ(was_whole, head == content);
        EXPECT_EQ(sheet->text_storage()->is_rendering(), true) << "the head's read stored the rest";
        EXPECT_EQ(stored, sheet->text_storage()->document()->characterCount()) << "the head's read stored cells";
    }
}

// A sheet opened with a large table and typed into before the table while
// its cells are still being stored: the save writes back the typed text and
// the rest exactly as it was, the table's flag taken from the opened
// Markdown.
TEST(SheetProgressive, TypingBeforeALargeTableStillBeingStoredSavesTheRestUnchanged)
{
    lumra_test::TempLibrary lib;
    const QString content = "# Big table\n\n" + table_flag(400) + "\nafter **it**\n";
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    wm_TextStorage *storage = sheet->text_storage().get();
    ASSERT_EQ(storage->is_rendering(), true);
    {
        wm_TextStorage::LocalInput input(storage);
        storage->store_for_edit(wm_Range(2, 0));
        storage->replace_characters(wm_Range(2, 0), QStringLiteral("Big "));
    }
    sheet->real_edited();
    EXPECT_TRUE(lumra_test::wait_until([&] {
        return wm_DBSheets::shared_db()->get_content_of_sheet(guid) == QString(content).insert(2, "Big ");
    }));
}

// Typed into at once, a long sheet's delayed save came while the rest was
// still being stored, and reading its Markdown stored the rest at once (most
// of a second at 5 MB, the window frozen). The save now waits for the slices.
TEST(SheetProgressive, ASaveDueWhileTheSheetIsStillBeingStoredWaitsForTheSlices)
{
    lumra_test::TempLibrary lib;
    const QString content = long_content(3000, "first");
    QString guid;
    auto sheet = opened_sheet(content, &guid);
    wm_TextStorage *storage = sheet->text_storage().get();
    storage->hold_slices(60000);
    {
        wm_TextStorage::LocalInput input(storage);
        storage->store_for_edit(wm_Range(0, 0));
        storage->replace_characters(wm_Range(0, 0), QStringLiteral("Hi "));
    }
    sheet->real_edited();
    ASSERT_EQ(sheet->save_pending(), true);
    for (auto *due : sheet->findChildren<wm_DelayedPerform *>())
        if (due->is_pending())
            due->fire_now();
    EXPECT_EQ(storage->is_rendering(), true);
    EXPECT_EQ(sheet->save_pending(), true);

    storage->hold_slices(0);
    EXPECT_TRUE(lumra_test::wait_until([&] {
        return wm_DBSheets::shared_db()->get_content_of_sheet(guid) == QStringLiteral("Hi ") + content;
    }));
}
