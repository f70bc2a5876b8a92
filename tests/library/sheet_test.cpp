#include "format/wm_markdown_chunks.h"
#include "format/wm_text_storage.h"
#include "format/wm_statistics.h"
#include "format/wm_markdown_exporter.h"
#include "library/wm_sheet.h"
#include "library/wm_sheet_counter.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_sheets.h"

#include "held_store.h"
#include "lumra_test.h"
#include "table_flag.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <utility>

namespace {

// Counts the posts of one notification for the lifetime of the object.
struct Counter
{
    QObject owner;
    int count = 0;
    wm_Notification last;
    explicit Counter(const QString &name)
    {
        wm_NotificationCenter::shared_center()->add_observer(&owner, name, [this](const wm_Notification &n) {
            ++count;
            last = n;
        });
    }
};

QString stored_content(const QString &guid)
{
    return wm_DBSheets::shared_db()->get_content_of_sheet(guid);
}

QString column(const QString &guid, const QString &col)
{
    const auto rows = wm_DBCore::shared_db()->query_sql(
        QStringLiteral("SELECT %1 FROM sheets WHERE guid = ?").arg(col), {guid});
    return rows.isEmpty() ? QString("<none>") : rows.first().value(0);
}

class SheetTest : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;

    wm_SheetPtr make_sheet(const QString &content)
    {
        const QString guid =
            wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        auto sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        sheet->generate_content();
        return sheet;
    }

    // Types text at pos as the editor does: the storage re-renders, then the
    // editor's after-edit step calls the sheet's edit hook.
    static void type(const wm_SheetPtr &sheet, qsizetype pos, const QString &text)
    {
        sheet->text_storage()->replace_characters({pos, 0}, text);
        sheet->real_edited();
    }

    // Saves at once as closing does, or waits for the delayed save; answers
    // the stored text.
    static QString saved_text(const wm_SheetPtr &sheet, bool close_at_once)
    {
        if (close_at_once)
            sheet->save_for_close();
        else
            EXPECT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }, 30000));
        return stored_content(sheet->guid());
    }
};

} // namespace

TEST_F(SheetTest, EditsAreSavedOnceAfterTheLastEdit)
{
    auto sheet = make_sheet("Hello");
    // Saves of earlier tests announce themselves asynchronously; let them
    // arrive before counting this sheet's.
    lumra_test::drain_events();
    Counter saves(WM_STATISTICS_UPDATE_COUNT);
    Counter edited(WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION);
    const QDateTime before = sheet->update_time();

    for (int i = 0; i < 3; ++i)
        type(sheet, sheet->text_storage()->length(), "!");
    EXPECT_EQ(3, edited.count);
    EXPECT_EQ(QString("Hello!!!"), sheet->content());
    EXPECT_EQ(true, sheet->modified());
    EXPECT_EQ(true, sheet->save_pending());
    EXPECT_EQ(QString("Hello"), stored_content(sheet->guid())); // not written yet

    ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }));
    lumra_test::drain_events();
    EXPECT_EQ(QString("Hello!!!"), stored_content(sheet->guid()));
    EXPECT_EQ(1, saves.count);
    EXPECT_EQ(false, sheet->modified());
    EXPECT_GE(sheet->update_time(), before);
    EXPECT_EQ(QString::number(sheet->update_time().toMSecsSinceEpoch()), column(sheet->guid(), "update_time"));

    // The edited notification carries the storage and the edit's extent.
    const auto &info = edited.last.user_info;
    EXPECT_EQ(static_cast<QObject *>(sheet->text_storage().get()), info.value("text_storage").value<QObject *>());
    EXPECT_EQ(sheet->text_storage()->replaced_range(), info.value("replace_range").value<wm_Range>());
    EXPECT_EQ(qint64(1), info.value("delta_length").toLongLong());
}

TEST_F(SheetTest, SaveForCloseWritesAtOnceAndCancelsThePendingSave)
{
    auto sheet = make_sheet("Hello");
    type(sheet, 5, " world");
    sheet->save_for_close();
    EXPECT_EQ(false, sheet->save_pending());
    EXPECT_EQ(false, sheet->modified());
    EXPECT_EQ(QString("Hello world"), stored_content(sheet->guid()));
    // Never uploaded: nothing for the sync cycle to send yet.
    EXPECT_EQ(QString("0"), column(sheet->guid(), "need_sync_content"));
    // Once the server knows the sheet, a save marks its content for upload.
    wm_DBCore::shared_db()->execute_sql(
        QStringLiteral("UPDATE sheets SET need_sync = 0 WHERE guid = '%1'").arg(sheet->guid()));
    type(sheet, 0, "Oh ");
    sheet->save_for_close();
    EXPECT_EQ(QString("1"), column(sheet->guid(), "need_sync_content"));
    EXPECT_EQ(QString("Oh Hello world"), stored_content(sheet->guid()));

    sheet->save_pos(3, 12.5);
    EXPECT_EQ(QString("3"), column(sheet->guid(), "pos"));
    EXPECT_EQ(QString("13"), column(sheet->guid(), "scroll_pos"));
}

// Switching sheets saves the caret of the one left while an import may be
// writing on the store's queue for seconds: the save returns at once, and
// the positions land in the order given, so the sheet opens again where it
// was left last.
TEST_F(SheetTest, ACaretSavedWhileTheStoreIsBusyReturnsAtOnceAndTheLastOneIsKept)
{
    auto sheet = make_sheet("Hello world");
    {
        lumra_test::HeldStore store(*wm_DBCore::shared_db());
        sheet->save_pos(2, 40.0);
        sheet->save_pos(7, 12.5);
        EXPECT_TRUE(store.held()) << "the save waited for the store";
    }
    EXPECT_EQ(QString("7|13"), column(sheet->guid(), "pos || '|' || scroll_pos"));
    const auto reopened = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(sheet->guid()));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(7, reopened->pos());
    EXPECT_EQ(13.0, reopened->scroll_pos());
}

// The overview's count of a text is kept when the text is saved: a save,
// a second one before the count ran, and a full rewrite each leave the count
// of exactly the stored text at its stored time.
TEST_F(SheetTest, ASavedTextIsCountedForTheOverview)
{
    auto sheet = make_sheet("Hello");
    auto kept = [&] {
        wm_SheetCounter::shared_counter()->wait();
        const auto rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT c.chars || '/' || c.words FROM sheet_counts c JOIN sheets s ON s.guid = c.guid "
                           "AND s.update_time = c.update_time WHERE c.guid = ?"),
            {sheet->guid()});
        return rows.isEmpty() ? QStringLiteral("none") : rows.first().value(0);
    };
    auto recount = [&] {
        quint64 c = 0, w = 0;
        wm_Statistics::statistics(stored_content(sheet->guid()), 0, 0, c, w);
        return QStringLiteral("%1/%2").arg(c).arg(w);
    };
    type(sheet, 5, " world, *two* more");
    sheet->save_for_close();
    EXPECT_EQ(recount(), kept());
    type(sheet, 0, "# Title\n");
    sheet->save_for_close();
    type(sheet, sheet->text_storage()->length(), " [a link](https://example.com)");
    sheet->save_for_close();
    EXPECT_EQ(recount(), kept());
    sheet->text_storage()->replace_characters({0, sheet->text_storage()->length()}, "all new words");
    sheet->real_edited_full();
    EXPECT_EQ(recount(), kept());
}

// Quitting stops the overview's counts: the exit joins the counting worker,
// and the count of a long paragraph of marks took it many seconds. A text
// saved once quitting began is stored exactly and left uncounted (the
// overview counts what has no count kept); counting resumes after.
TEST_F(SheetTest, ATextSavedAfterQuittingBeganIsStoredAndNotCounted)
{
    struct Case
    {
        const char *name;
        QString typed;
    };
    const Case cases[] = {
        {"short words", QStringLiteral(" and some more words")},
        {"a line of marks", QStringLiteral("*_`").repeated(2000)},
        {"a line of broken objects", QStringLiteral("![lnk:a ").repeated(500)},
    };
    auto *counter = wm_SheetCounter::shared_counter();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = make_sheet("Hello");
        type(sheet, 5, c.typed);
        const QString expected = sheet->content();
        counter->stop();
        sheet->save_for_close();
        counter->wait();
        const auto rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT count(*) FROM sheet_counts WHERE guid = ?"), {sheet->guid()});
        counter->resume();
        EXPECT_EQ(expected, stored_content(sheet->guid()));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(QStringLiteral("0"), rows.first().value(0)) << "a count was queued after quitting began";
        // Counting resumes: the next save is counted.
        type(sheet, 0, QStringLiteral("x"));
        sheet->save_for_close();
        counter->wait();
        const auto after = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT count(*) FROM sheet_counts WHERE guid = ?"), {sheet->guid()});
        ASSERT_FALSE(after.isEmpty());
        EXPECT_EQ(QStringLiteral("1"), after.first().value(0));
    }
}

TEST_F(SheetTest, NothingIsRecordedBeforeTheFirstCharacterEdit)
{
    auto sheet = make_sheet("Hello");
    Counter edited(WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION);
    sheet->text_storage()->set_attributes({}, {0, 2});
    sheet->real_edited();
    EXPECT_EQ(0, edited.count);
    EXPECT_EQ(false, sheet->save_pending());
    EXPECT_EQ(false, sheet->modified());

    // Content not present locally: edits are not recorded either.
    sheet->set_content_ready(false);
    type(sheet, 0, "x");
    EXPECT_EQ(0, edited.count);
    EXPECT_EQ(false, sheet->save_pending());
}

TEST_F(SheetTest, SummaryIsRegeneratedOnlyForEditsInsideIt)
{
    QString text = "# Plan\n";
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("Paragraph %1 with some words to fill the summary of the list.\n").arg(i);
    auto sheet = make_sheet(text);
    ASSERT_TRUE(sheet->abstract().has_value());
    ASSERT_GT(sheet->abstract_max_loc(), quint64(0));

    Counter refreshed(WM_SINGLESHEET_CONTENT_REFRESHED_NOTIFICATION);
    type(sheet, sheet->text_storage()->length() - 1, "z"); // far below the summary
    EXPECT_EQ(false, sheet->abstract_pending());
    EXPECT_EQ(true, sheet->save_pending());

    type(sheet, 2, "X"); // in the heading
    EXPECT_EQ(true, sheet->abstract_pending());
    ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed.count == 1; }));
    EXPECT_EQ(sheet->guid(), refreshed.last.user_info.value("guid").toString());
    const QString heading = sheet->content().section('\n', 0, 0);
    EXPECT_EQ(true, heading.contains('X'));
    EXPECT_EQ(true, sheet->abstract()->string().contains(heading.mid(2)));
    // The summary comes before the save.
    EXPECT_EQ(true, sheet->save_pending());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }));
    EXPECT_EQ(sheet->content(), stored_content(sheet->guid()));
}

TEST_F(SheetTest, EmptySheetHasNoSummaryAndAnnouncesEachRead)
{
    auto sheet = make_sheet("");
    Counter refreshed(WM_SINGLESHEET_CONTENT_REFRESHED_NOTIFICATION);
    EXPECT_EQ(false, sheet->abstract().has_value());
    EXPECT_EQ(false, sheet->abstract().has_value());
    EXPECT_EQ(2, refreshed.count);
    EXPECT_EQ(quint64(0), sheet->abstract_max_loc());
}

TEST_F(SheetTest, FullEditWritesAtOnceWithTheUnchangedTime)
{
    auto sheet = make_sheet("Old");
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000123);
    sheet->set_update_time(t);
    sheet->text_storage()->replace_characters({0, 3}, "New text");
    sheet->real_edited_full();
    EXPECT_EQ(false, sheet->modified());
    EXPECT_EQ(QString("New text"), stored_content(sheet->guid()));
    EXPECT_EQ(QString("1700000000123"), column(sheet->guid(), "update_time"));
}

TEST_F(SheetTest, ConflictCopyAsksTheListToReload)
{
    auto sheet = make_sheet("Mine");
    // The server holds newer content that waits for download.
    wm_DBCore::shared_db()->execute_sql(
        QStringLiteral("UPDATE sheets SET need_sync = 0, need_sync_content = 2 WHERE guid = '%1'")
            .arg(sheet->guid()));
    QStringList reloaded;
    const wm_SheetListHooks installed = wm_Sheet::current_list_hooks();
    wm_Sheet::set_list_hooks({[&](const QString &g) { reloaded << g; }, {}, {}});
    type(sheet, 4, " edit");
    sheet->save_for_close();
    wm_Sheet::set_list_hooks(installed);
    EXPECT_EQ(QStringList{sheet->guid()}, reloaded);
    EXPECT_EQ(false, sheet->modified());
    // The sheet is now the copy that holds the edit; the list selects it.
    const auto rows = wm_DBCore::shared_db()->query_sql(
        QStringLiteral("SELECT count(*) FROM sheets WHERE content LIKE '%Mine edit' AND guid = ?"),
        {sheet->guid()});
    EXPECT_EQ(QString("1"), rows.value(0).value(0));
}

namespace {

// A sheet whose store refuses the first writes, and whose next write can be
// held on its thread until the test lets it go.
class FlakySheet : public wm_Sheet
{
public:
    using wm_Sheet::wm_Sheet;
    int failures_left = 0;
    int writes = 0;
    // Whether the opened Markdown's check is still out, and how much of the
    // Markdown was written from the document so far.
    bool checking() const { return markdown_chunks()->is_checking(); }
    qsizetype written() const { return markdown_chunks()->written_chars(); }
    qsizetype read() const { return markdown_chunks()->read_chars(); }
    bool hold_next = false;
    QSemaphore entered, resume;
    std::atomic<QThread *> writer_thread{nullptr};

    static std::shared_ptr<FlakySheet> make(const QString &text)
    {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", text, false);
        auto sheet = std::make_shared<FlakySheet>(guid, "0", "", 0, 0, 0, QDateTime::currentDateTime(),
                                                  QDateTime::currentDateTime(), 0, 0, false, false, false);
        sheet->set_content_ready(true);
        sheet->set_content(text);
        sheet->generate_content();
        return sheet;
    }

protected:
    std::function<std::optional<bool>(const QString &)> __content_writer(const QDateTime &time) override
    {
        ++writes;
        if (failures_left > 0) {
            --failures_left;
            return [](const QString &) { return std::optional<bool>(); };
        }
        const auto write = wm_Sheet::__content_writer(time);
        const bool hold = std::exchange(hold_next, false);
        return [this, write, hold](const QString &text) {
            writer_thread = QThread::currentThread();
            if (hold) {
                entered.release();
                resume.acquire();
            }
            return write(text);
        };
    }
};

} // namespace

// The first failing write is the delayed one (in the background) or the one
// at close; either way the edit stays, the user is told once, and a later
// save writes it.
TEST_F(SheetTest, FailedSaveKeepsTheEditRetriesAndTellsTheUser)
{
    for (const bool delayed : {false, true}) {
        SCOPED_TRACE(delayed ? "delayed save" : "save at close");
        auto sheet = FlakySheet::make("Draft");
        const QString guid = sheet->guid();
        sheet->failures_left = 2;
        Counter failed(WM_SHEET_SAVE_FAILED_NOTIFICATION);
        Counter recovered(WM_SHEET_SAVE_RECOVERED_NOTIFICATION);

        type(sheet, 5, " one");
        if (delayed)
            ASSERT_TRUE(lumra_test::wait_until([&] { return failed.count == 1; }));
        else
            sheet->save_for_close();
        sheet->save_content(); // the retry fails again: still one message
        EXPECT_EQ(true, sheet->modified());
        EXPECT_EQ(true, sheet->save_pending());
        EXPECT_EQ(1, failed.count);
        EXPECT_EQ(guid, failed.last.user_info.value("guid").toString());
        EXPECT_EQ(wm_localized("sheet_save_failed"), failed.last.user_info.value("message").toString());
        EXPECT_EQ(QString("Draft"), stored_content(guid));

        sheet->save_content();
        EXPECT_EQ(3, sheet->writes);
        EXPECT_EQ(false, sheet->modified());
        EXPECT_EQ(false, sheet->save_pending());
        EXPECT_EQ(1, recovered.count);
        EXPECT_EQ(QString("Draft one"), stored_content(guid));
    }
}

// The delayed save is written off the window's thread (a large text took
// over a second there). What is typed meanwhile is saved after it, never
// under it: by the next delayed save, or at once when the sheet closes (the
// app quits) while the first is still being written.
TEST_F(SheetTest, TypingWhileTheDelayedSaveIsWrittenIsSavedAfterIt)
{
    for (const bool close_at_once : {false, true}) {
        SCOPED_TRACE(close_at_once ? "closed at once" : "next delayed save");
        auto sheet = FlakySheet::make("Draft");
        sheet->hold_next = true;
        type(sheet, 5, " one");
        ASSERT_TRUE(lumra_test::wait_until([&] { return sheet->entered.available() > 0; }))
            << "the delayed save did not start";
        EXPECT_NE(QThread::currentThread(), sheet->writer_thread.load());
        EXPECT_EQ(true, sheet->save_pending());

        type(sheet, 9, " two");
        sheet->resume.release();
        if (close_at_once)
            sheet->save_for_close();
        else
            ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }));
        EXPECT_EQ(QString("Draft one two"), stored_content(sheet->guid()));
        EXPECT_EQ(false, sheet->modified());
        EXPECT_EQ(false, sheet->save_pending());
        EXPECT_EQ(2, sheet->writes);
    }
}

// A large sheet edited right after opening, before its Markdown was written
// ahead (the first save then writes it in short passes), its summary made
// from its first lines: what was typed is saved whole, by the delayed save or
// at once on closing, and the summary is the whole text's.
TEST_F(SheetTest, ALargeSheetEditedRightAfterOpeningIsSavedWhole)
{
    QString text;
    for (int i = 0; text.size() < 512 * 1024; ++i)
        text += QStringLiteral("## Part %1\n\nA paragraph of **several** words, number %1.\n\n").arg(i);
    for (const bool close_at_once : {false, true}) {
        SCOPED_TRACE(close_at_once ? "closed at once" : "delayed save");
        auto sheet = FlakySheet::make(text);
        type(sheet, 0, "Typed ");
        type(sheet, text.size() / 2, "middle ");
        const QString saved = saved_text(sheet, close_at_once);
        EXPECT_EQ(sheet->text_storage()->full_string(), saved);
        EXPECT_TRUE(saved.startsWith(QStringLiteral("Typed "))) << saved.left(40).toStdString();
        EXPECT_EQ(1, saved.count(QStringLiteral("middle ")));
        EXPECT_EQ(false, sheet->modified());

        sheet->generate_abstract();
        quint64 loc = 0;
        ASSERT_TRUE(sheet->cached_abstract().has_value());
        EXPECT_EQ(wm_MarkdownExporter::shared_exporter()->export_for_summary(saved, loc).string(),
                  sheet->cached_abstract()->string());
    }
}

// An open sheet whose words follow a long run of blank lines: the card's
// summary after an edit among them reads the run as the summary does, as
// two blank lines, not line by line. Its head was joined and looked through
// up to the words after every pause in typing (most of a frame among 5 M
// line breaks). The summary stays the whole text's.
TEST_F(SheetTest, TheSummaryAfterAnEditDoesNotReadALongBlankRunBeforeIt)
{
    const QString run(300 * 1000, u'\n');
    const QString words = QStringLiteral("Words after the blank lines.\n");
    const std::vector<std::pair<const char *, QString>> cases = {
        {"a run first and one between paragraphs", run + "A first line.\n" + run + words},
        {"a run at the end", words + run},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        auto sheet = FlakySheet::make(text);
        sheet->text_storage()->finish_rendering();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->checking(); }));
        sheet->generate_abstract(); // the chunks looked through once
        const qsizetype at = sheet->text_storage()->full_string().indexOf(QStringLiteral("after"));
        ASSERT_GE(at, 0);
        type(sheet, at, QStringLiteral("typed "));
        const qsizetype read_before = sheet->read();
        sheet->generate_abstract();
        EXPECT_LT(sheet->read() - read_before, run.size() / 3);
        quint64 loc = 0;
        ASSERT_TRUE(sheet->cached_abstract().has_value());
        EXPECT_EQ(wm_MarkdownExporter::shared_exporter()->export_for_summary(sheet->content(), loc).string(),
                  sheet->cached_abstract()->string());
        EXPECT_EQ(true, sheet->cached_abstract()->string().contains(QStringLiteral("typed after")));
    }
}

// The card's summary after an edit reads each head of the sheet once: a
// sheet that begins with a large table has its first chunk hold the
// table's whole flag, and that head was given again, read and summarised
// at every growth of the ask, then once more as the whole text (most of a
// key's work in a sheet of large tables). The summary stays the whole
// text's for sheets of every kind.
TEST_F(SheetTest, TheSummaryAfterAnEditReadsTheHeadOnce)
{
    const auto table = [](int rows, int cols) { return lumra_test::table_flag(rows, cols) + u'\n'; };
    QString paragraphs, headings;
    for (int i = 0; paragraphs.size() < 200 * 1000; ++i)
        paragraphs += QStringLiteral("A paragraph of plain words, number %1.\n\n").arg(i);
    for (int i = 0; headings.size() < 20 * 1000; ++i)
        headings += QStringLiteral("# Heading %1\n\nWords under it.\n## Below\n").arg(i);
    const QString picture = QStringLiteral("![img:0123456789abcdef0123456789abcdef.png]");
    const std::vector<std::pair<const char *, QString>> cases = {
        {"short", QStringLiteral("A short note.\n")},
        {"long", paragraphs},
        {"headings", headings},
        {"pictures", picture + QStringLiteral("\nA caption.\n\n") + picture + QStringLiteral("\n") + paragraphs.left(5000)},
        {"a large table first", table(800, 20) + QStringLiteral("Words after the table.\n")},
        {"large tables alone", table(300, 20) + table(300, 20) + table(300, 20)},
        {"blank runs", QStringLiteral("One.\n\n\n\n\nTwo.\n\n\nThree.\n\n# Four\n\n\n\n") + paragraphs.left(3000)},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        auto sheet = FlakySheet::make(text);
        sheet->text_storage()->finish_rendering();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->checking(); }));
        sheet->generate_abstract();
        type(sheet, 0, QStringLiteral("typed "));
        const qsizetype length = sheet->content().size();
        sheet->content(); // the edit's chunk written before the count
        const qsizetype read_before = sheet->read();
        sheet->generate_abstract();
        // Each head given once: the asks grow past what the last gave, so
        // all of them together read at most the whole text twice.
        EXPECT_LE(sheet->read() - read_before, 2 * length + 8192) << "of " << length;
        quint64 loc = 0;
        ASSERT_TRUE(sheet->cached_abstract().has_value());
        EXPECT_EQ(wm_MarkdownExporter::shared_exporter()->export_for_summary(sheet->content(), loc).string(),
                  sheet->cached_abstract()->string());
    }
}

// A sheet edited right after opening, its Markdown not written ahead yet
// (its line ends are carriage returns, so the opened text is not taken as
// it is): the summary waits for the writing, which goes on in short passes,
// rather than writing the head up to the first words after a long run of
// blank lines in one pass of the event loop.
TEST_F(SheetTest, TheSummaryRightAfterOpeningDoesNotWriteTheHeadInOnePass)
{
    const int lines = 1000 * 1000;
    QString text;
    text.reserve(2 * lines + 40);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("\r\n");
    auto sheet = FlakySheet::make(text + QStringLiteral("Words after the blank lines.\r\n"));
    sheet->text_storage()->finish_rendering();
    ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->checking(); }));
    type(sheet, sheet->text_storage()->length() - 3, QStringLiteral("typed "));
    ASSERT_EQ(true, sheet->abstract_pending());
    qsizetype most = 0;
    QElapsedTimer deadline;
    deadline.start();
    while (sheet->abstract_pending() && deadline.elapsed() < 120000) {
        const qsizetype before = sheet->written();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        most = std::max(most, sheet->written() - before);
    }
    EXPECT_LT(most, lines / 2);
    ASSERT_TRUE(sheet->cached_abstract().has_value());
    EXPECT_EQ(true, sheet->cached_abstract()->string().contains(QStringLiteral("typed")));
}

// A large sheet's first save right after opening takes the opened Markdown
// for every chunk no edit touched (once a worker has checked it) and writes
// only the edited ones: an edit anywhere, pasted paragraphs or an edit taken
// back, made before or after the check is back, saves exactly the text
// shown, by the delayed save or at once on closing.
TEST_F(SheetTest, AnOpenedSheetsFirstSaveKeepsEveryEditWhereverItFalls)
{
    QString text;
    for (int i = 0; text.size() < 192 * 1024; ++i)
        text += QStringLiteral("## Part %1\n\nA paragraph of **several** words with ![lnk:bGluaw==?aHR0cHM6Ly94LmV4YW1wbGU=?] "
                               "number %1.\n\n")
                    .arg(i);
    auto replace = [](const wm_SheetPtr &sheet, wm_Range range, const QString &with) {
        sheet->text_storage()->replace_characters(range, with);
        sheet->real_edited();
    };
    struct Case
    {
        const char *name;
        std::function<void(const wm_SheetPtr &, qsizetype length)> edit;
        bool gives_back_the_text; // the edit leaves the text as it was opened
    };
    const std::vector<Case> cases = {
        {"typed in a chunk", [&](const wm_SheetPtr &s, qsizetype n) { replace(s, {n / 2, 0}, "typed "); }, false},
        {"across chunk edges", [&](const wm_SheetPtr &s, qsizetype n) { replace(s, {n / 4, n / 3}, "joined"); },
         false},
        {"at the end", [&](const wm_SheetPtr &s, qsizetype n) { replace(s, {n, 0}, "\nthe end"); }, false},
        {"paragraphs pasted",
         [&](const wm_SheetPtr &s, qsizetype n) { replace(s, {n / 3, 0}, "pasted\n## head\n- item\n"); }, false},
        {"taken back",
         [&](const wm_SheetPtr &s, qsizetype n) {
             replace(s, {n / 2, 0}, "gone");
             replace(s, {n / 2, 4}, "");
         },
         true},
    };
    for (const Case &c : cases)
        for (const bool after_check : {false, true})
            for (const bool close_at_once : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (after_check ? ", after the check" : ", before the check") +
                             (close_at_once ? ", closed at once" : ", delayed save"));
                auto sheet = FlakySheet::make(text);
                const qsizetype length = sheet->text_storage()->length();
                if (after_check)
                    ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->checking(); }));
                c.edit(sheet, length);
                const QString saved = saved_text(sheet, close_at_once);
                EXPECT_EQ(sheet->text_storage()->full_string(), saved);
                if (c.gives_back_the_text)
                    EXPECT_EQ(text, saved);
                else
                    EXPECT_NE(text, saved);
                EXPECT_EQ(false, sheet->modified());
                if (after_check) // the edited chunks and their neighbours only
                    EXPECT_LT(sheet->written(), length / 3);
            }
}

// The first save of an opened sheet that fails while it waits for the check
// or after it: the user is told, the edit stays, the next save writes it.
TEST_F(SheetTest, AnOpenedSheetsFailedFirstSaveKeepsTheEdit)
{
    QString text;
    for (int i = 0; text.size() < 64 * 1024; ++i)
        text += QStringLiteral("Paragraph %1 of a long sheet.\n\n").arg(i);
    auto sheet = FlakySheet::make(text);
    sheet->failures_left = 1;
    Counter failed(WM_SHEET_SAVE_FAILED_NOTIFICATION);
    type(sheet, sheet->text_storage()->length() / 2, "kept ");
    ASSERT_TRUE(lumra_test::wait_until([&] { return failed.count == 1; }));
    EXPECT_EQ(true, sheet->modified());
    EXPECT_EQ(text, stored_content(sheet->guid()));
    sheet->save_content();
    EXPECT_EQ(false, sheet->modified());
    EXPECT_EQ(sheet->text_storage()->full_string(), stored_content(sheet->guid()));
    EXPECT_EQ(1, stored_content(sheet->guid()).count(QStringLiteral("kept ")));
}

TEST(SheetTitle, TitleSkipsMarkersCommentsAndSeparators)
{
    const QString none = wm_localized("no_title");
    const struct
    {
        std::optional<QString> text;
        QString title;
    } cases[] = {
        {QString("%% note\n\n---\n# Plan"), "Plan"},
        {QString("  Hello  \nWorld"), "Hello"},
        {std::nullopt, none},
        {QString(""), none},
        {QString("\n\n"), none},
        {QString("\r\n%% a\u2028*\x0b\x0c\u0085Title\u2029more"), "Title"},
        {QString("-\n"), none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.title, wm_Sheet::get_title_of_sheet_content(c.text)) << c.text.value_or("<null>").toStdString();
}

// A Markdown file opening with YAML front matter keeps it as code under a
// "%% yaml" line; the sheet was titled "---" (and its exports offered
// "---.md"). Readers take the line after the front matter; code that does
// not spell front matter is still a title as any code is.
TEST(SheetTitle, FrontMatterIsNoTitle)
{
    const QString none = wm_localized("no_title");
    const struct
    {
        QString text, title;
    } cases[] = {
        {"%% yaml\n`` ---\n`` title: Trip\n`` tags: [a, b]\n`` ---\n# Packing list\nsocks", "Packing list"},
        {"`` ---\n`` title: Trip\n`` ...\n\nFirst words", "First words"},
        {"%% yaml\n`` ---\n`` title: Trip\n`` \n`` ---\n\n%% note\nBody", "Body"},
        {"%% yaml\n`` ---\n`` title: Trip\n`` ---", none},
        // No key under the opening line, or never closed: code, not front matter.
        {"`` ---\n`` plain code\n`` ---\nBody", "---"},
        {"`` ---\n`` title: Trip\nBody", "---"},
        // Only at the top: code further down is no front matter.
        {"Intro\n`` ---\n`` title: x\n`` ---", "Intro"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.title, wm_Sheet::get_title_of_sheet_content(c.text)) << c.text.toStdString();
}

TEST_F(SheetTest, CopiesCarryStateButNoStorage)
{
    auto sheet = make_sheet("Body");
    type(sheet, 4, "!");
    sheet->set_version(7);
    auto copy = wm_Sheet::init_with_sheet(*sheet, true);
    EXPECT_EQ(qint64(7), copy->version());
    EXPECT_EQ(true, copy->content_ready());
    EXPECT_EQ(true, copy->modified());
    EXPECT_EQ(true, copy->no_abstract());
    EXPECT_EQ(nullptr, copy->text_storage().get());
    EXPECT_EQ(QString("Body!"), copy->content());

    // A newer object of the same document takes the storage and the pending
    // edit over; edits then reach only the new object.
    auto fresh = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(sheet->guid()));
    fresh->copy_editing_content_from(*sheet);
    EXPECT_EQ(sheet->text_storage(), fresh->text_storage());
    EXPECT_EQ(true, fresh->modified());
    EXPECT_EQ(false, sheet->save_pending());
    type(fresh, 0, "A");
    fresh->save_for_close();
    sheet->save_for_close();
    EXPECT_EQ(QString("ABody!"), stored_content(sheet->guid()));
}

// The sheet takes its Markdown from the storage when it is read after edits,
// not at each edit: nothing may be lost when the storage goes or is rebuilt.
TEST_F(SheetTest, EditedMarkdownIsTakenBeforeTheStorageGoesOrIsRebuilt)
{
    auto sheet = make_sheet("One");
    type(sheet, 3, " two");
    EXPECT_EQ(false, sheet->empty());
    sheet->generate_content(); // re-bound: the storage is rendered again
    EXPECT_EQ(QString("One two"), sheet->text_storage()->full_string());
    type(sheet, 7, " three");
    sheet->set_text_storage(nullptr); // the editor left the sheet
    EXPECT_EQ(QString("One two three"), sheet->content());
    sheet->save_content();
    EXPECT_EQ(QString("One two three"), stored_content(sheet->guid()));

    auto emptied = make_sheet("x");
    emptied->text_storage()->replace_characters({0, 1}, QString());
    emptied->real_edited();
    EXPECT_EQ(true, emptied->empty());
}
