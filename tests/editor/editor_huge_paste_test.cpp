// Very large texts pasted or dropped: what a sheet cannot keep is refused
// before any of it is read or written, and the window keeps answering.
#include "editor_fixture.h"

#include "address_space_cap.h"
#include "editor/wm_editor_delegate.h"
#include "export/wm_import.h"
#include "format/wm_layout_manager.h"
#include "format/wm_table.h"
#include "format/wm_text_storage_ids.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include "../../bench/process_memory.h"
#include "child_limits.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

struct Notices : wm_EditorDelegate
{
    QStringList notices;
    void editor_show_notification(const QString &text) override { notices << text; }
};

// Lines of n characters of c (c as UTF-8 takes one to three bytes), count
// of them.
QString lines_of(QChar c, qsizetype n, qsizetype count)
{
    QString line(n, c);
    line += u'\n';
    return line.repeated(count);
}

enum class Way { PasteKey, Drop, PasteHtml };

// Texts of many short lines, whose slices and steps are bounded by their
// lines rather than their characters.
struct NamedText
{
    const char *name;
    QString text;
};

// Markdown of every kind of line (a list's item, a quote's and a code
// block's lines, numbered items, a table, a line after it), repeated to at
// least chars characters.
QString every_kind_of_line(qsizetype chars)
{
    const QString block = QStringLiteral(
        "# Heading *one*\n"
        "- item with **strong** text\n"
        "\t- nested item with `code`\n"
        "1. numbered item\n"
        "2. numbered item two\n"
        "> a quoted line with _emphasis_\n"
        "> a second quoted line\n"
        "`` code line one\n"
        "`` code line two\n"
        "%% a comment line\n"
        "| a | b |\n"
        "|---|---|\n"
        "| 1 | 2 |\n"
        "plain text after the table with a [link](https://example.com)\n"
        "\n");
    QString text;
    while (text.size() < chars)
        text += block;
    return text;
}

// The para id of each paragraph of s, in order.
QStringList para_ids(const wm_TextStorage *s)
{
    QStringList ids;
    for (QTextBlock b = s->document()->begin(); b.isValid(); b = b.next())
        ids << wm_TextStorage::para_id(b);
    return ids;
}

// The first place two lists differ (-1: none).
qsizetype first_difference(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? -1 : std::min(a.size(), b.size());
}

QList<NamedText> short_line_texts()
{
    return {{"empty lines", QString(300 * 1024, u'\n')}, {"lines of one letter", lines_of(u'x', 1, 150 * 1024)}};
}

} // namespace

// A text put into a sheet (its caret or selection marked), and whether it
// is refused.
struct PutCase
{
    const char *name;
    QString sheet;
    QString text;
    Way way;
    bool refused;
};

class EditorHugePaste : public EditorFixture
{
protected:
    // Puts each case's text into its sheet: a refused one changes nothing and
    // says notice alone, under a cap its reading and writing would exceed;
    // another goes in without a word.
    void expect_refused_with(std::initializer_list<PutCase> cases, const QString &notice)
    {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            bind(c.sheet);
            Notices host;
            editor->set_action_delegate(&host);
            const QString before = markdown();
            {
                const AddressSpaceCap cap(qint64(c.refused ? 96 : 512) << 20);
                put(c.way, c.text);
            }
            ASSERT_TRUE(lumra_test::wait_until(
                [&] { return !editor->markdown_paste_pending() && !editor->html_paste_pending(); }, 120000));
            editor->set_action_delegate(nullptr);
            if (c.refused) {
                EXPECT_TRUE(markdown() == before) << "the sheet changed";
                EXPECT_FALSE(editor->undo_manager()->can_undo());
                ASSERT_EQ(1, host.notices.size());
                EXPECT_EQ(notice.toStdString(), host.notices.front().toStdString());
            } else {
                EXPECT_TRUE(markdown().contains(c.text.left(200))) << "the text went in";
                EXPECT_LE(wm_Import::line_count(markdown()), wm_Import::kMaxLines);
                EXPECT_TRUE(host.notices.isEmpty()) << host.notices.join(' ').toStdString();
            }
        }
    }

    void put(Way way, const QString &text)
    {
        auto *mime = new QMimeData;
        if (way == Way::PasteHtml)
            mime->setHtml(text);
        else
            mime->setText(text);
        if (way != Way::Drop) {
            QApplication::clipboard()->setMimeData(mime);
            key(Qt::Key_V, Qt::ControlModifier);
            return;
        }
        drop(mime, editor->selected_range().location);
    }
};

// A 15 MB text pasted was rendered and laid out whole on the window's
// thread (12 s, 700 MB) into a sheet that the sync then refused to keep. A
// text that would make the sheet larger than an imported file may be is
// refused with a notice, nothing changed, before it is read; one that fits
// goes in. The refused cases run under a cap their old cost exceeds.
TEST_F(EditorHugePaste, ATextThatWouldMakeTheSheetTooLargeIsRefusedUnchanged)
{
    const qint64 bound = wm_Import::kMaxFileBytes;
    // Three bytes a character: a third of the bound and a little more is
    // over it, in fewer characters than a plain ASCII text would need.
    const QChar wide(0x3042);
    const qsizetype over = bound / 3 + 4096;
    const QString plain_over(over, wide);
    const QString markdown_over = "# Head\n\n" + lines_of(wide, 999, over / 999) + "- item\n";
    // Each under the bound, the two together over it.
    const QString half = lines_of(wide, 999, bound / 3 / 2000 + 10);
    const QString fits = lines_of(u'x', 99, 500);
    expect_refused_with(
        {
            {"one long line, pasted", "a|b", plain_over, Way::PasteKey, true},
            {"Markdown, pasted", "a|b", markdown_over, Way::PasteKey, true},
            {"one long line, dropped", "a|b", plain_over, Way::Drop, true},
            {"Markdown, dropped", "a|b", markdown_over, Way::Drop, true},
            {"half the bound into a sheet of half of it", half + "|", half, Way::PasteKey, true},
            {"a text that fits", "a|b", fits, Way::PasteKey, false},
        },
        wm_localized("paste_too_large").replace("%@", wm_StringUtils::numberic_gmkb(bound, 0)));
}

// A sheet of a million short lines took 630 MB to show, though its text
// was within the bound of a sheet's size: each line is a paragraph, and a
// paragraph takes some hundreds of bytes however short. A text that would
// give the sheet more lines than an imported file may bring is refused with
// a notice that says so, nothing changed; one that brings the sheet to as
// many goes in.
TEST_F(EditorHugePaste, ATextThatWouldGiveTheSheetTooManyLinesIsRefusedUnchanged)
{
    const qsizetype bound = wm_Import::kMaxLines;
    const QString half_sheet = lines_of(u'x', 1, bound / 2);
    expect_refused_with(
        {
            {"empty lines one past the bound, pasted", "a|b", QString(bound, u'\n'), Way::PasteKey, true},
            {"empty lines one past the bound, dropped", "a|b", QString(bound, u'\n'), Way::Drop, true},
            {"Markdown one line past the bound, pasted", "a|b",
             "# Head\n" + QStringLiteral("- i\n").repeated(bound - 1), Way::PasteKey, true},
            {"half the bound into a sheet of half of it", half_sheet + "|", QString(bound / 2 + 1, u'\n'),
             Way::PasteKey, true},
            {"the same in place of lines of the sheet", "\u00AB" + half_sheet + "\u00BB",
             QString(bound / 2 + 1, u'\n'), Way::PasteKey, false},
            {"empty lines up to the bound, pasted", "a|b", QString(bound - 1, u'\n'), Way::PasteKey, false},
        },
        wm_localized("paste_too_many_lines").replace("%@", QLocale().toString(bound)));
}

// A table is one line of Markdown, or one row of a pipe table, yet every
// one of its cells is a paragraph of the sheet: a pasted table of wide rows
// passed the bound by its lines and gave the sheet a paragraph per cell.
// Its cells count, whether it comes as Markdown, as a page's table or as a
// table flag, pasted or dropped: one cell past the bound is refused with
// the notice, a table that brings the sheet to the bound goes in.
TEST_F(EditorHugePaste, ATableWhoseCellsWouldPassTheBoundIsRefused)
{
    const qsizetype bound = wm_Import::kMaxLines;
    constexpr int kCols = 1000, kRows = 20; // 20,000 cells, within a table's bounds
    constexpr qsizetype kCells = qsizetype(kCols) * kRows;
    QString pipes = QStringLiteral("|h").repeated(kCols) + QStringLiteral("|\n") +
                    QStringLiteral("|---").repeated(kCols) + QStringLiteral("|");
    QString html = QStringLiteral("<table>");
    for (int r = 0; r < kRows; ++r) {
        if (r > 0)
            pipes += QStringLiteral("\n") + QStringLiteral("|c").repeated(kCols) + QStringLiteral("|");
        html += QStringLiteral("<tr>") + QStringLiteral("<td>c</td>").repeated(kCols) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    wm_Table table;
    table.set_size(kRows, kCols);
    const QString flag = QStringLiteral("![tbl:") + table.get_table_text() + QStringLiteral("]");
    // A sheet of lines that, with the table's cells, make the bound and one
    // more (the caret's line and the table's own line are one; the caret
    // on the first, where a drop can reach it).
    const QString over = QStringLiteral("a|b") + QString(bound - kCells + 1, u'\n');
    expect_refused_with(
        {
            {"a pipe table's cells one past the bound, pasted", over, pipes, Way::PasteKey, true},
            {"a pipe table's cells one past the bound, dropped", over, pipes, Way::Drop, true},
            {"a page's table one cell past the bound, pasted", over, html, Way::PasteHtml, true},
            {"a table flag one cell past the bound, pasted", over, flag, Way::PasteKey, true},
            {"a table flag one cell past the bound, dropped", over, flag, Way::Drop, true},
        },
        wm_localized("paste_too_many_lines").replace("%@", QLocale().toString(bound)));

    bind(over.chopped(1)); // the bound itself
    Notices host;
    editor->set_action_delegate(&host);
    put(Way::PasteKey, flag);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
    editor->set_action_delegate(nullptr);
    EXPECT_TRUE(host.notices.isEmpty()) << host.notices.join(' ').toStdString();
    EXPECT_TRUE(markdown().contains(QLatin1String("![tbl:"))) << "the table went in";
}

// A long text went in in one pass of the window's thread: rendered, written
// and laid out whole, a 15 MB text held the window for 12 s and a quit for
// 27. It goes in in slices from the event loop, what is typed meanwhile
// following it, and stays one undo step.
TEST_F(EditorHugePaste, ALongTextGoesInInSlicesAsOneUndoStep)
{
    const QString text = lines_of(u'w', 59, 6000);
    bind("a|b");
    put(Way::PasteKey, text);
    // The rest of the text is written from the event loop.
    ASSERT_TRUE(editor->markdown_paste_pending());
    EXPECT_LT(markdown().size(), text.size());
    // Undo waits for the step being built: the slices to come would land
    // where the text no longer is.
    editor->undo();
    type("Z");
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
    EXPECT_TRUE(markdown() == "a" + text + "Zb") << "the text, then what was typed";
    editor->undo();
    EXPECT_TRUE(markdown() == "a" + text + "b") << "the typing alone";
    editor->undo();
    EXPECT_EQ("ab", markdown());
    editor->redo();
    EXPECT_TRUE(markdown() == "a" + text + "b") << "the whole text again";
}

// A quit while the text is rewritten or while the slices go in: the sheet
// is saved as it was before the paste, never with part of the text.
TEST_F(EditorHugePaste, AQuitWhileTheSlicesGoInSavesTheSheetAsBeforeThePaste)
{
    const QString text = lines_of(u'w', 59, 6000);
    const auto quit = [] { wm_NotificationCenter::shared_center()->post(WM_APP_WILL_TERMINATE_NOTIFICATION); };
    for (const bool slices_begun : {false, true}) {
        SCOPED_TRACE(slices_begun ? "slices begun" : "being rewritten");
        bind("a|b");
        wm_TextStorage *s = editor->storage();
        // The quit comes in the turn after the third slice is written,
        // before the next: the slices would not wait for a test's look.
        int slices = 0;
        bool pending_at_quit = false;
        qsizetype length_at_quit = 0;
        QObject turn;
        if (slices_begun)
            QObject::connect(s, &wm_TextStorage::did_process_editing, &turn, [&] {
                if (++slices != 3)
                    return;
                QMetaObject::invokeMethod(
                    &turn,
                    [&] {
                        pending_at_quit = editor->markdown_paste_pending();
                        length_at_quit = s->length();
                        quit();
                    },
                    Qt::QueuedConnection);
            });
        put(Way::PasteKey, text);
        ASSERT_TRUE(editor->markdown_paste_pending());
        if (slices_begun) {
            ASSERT_TRUE(lumra_test::wait_until([&] { return length_at_quit > 0; }, 120000));
            EXPECT_TRUE(pending_at_quit);
            EXPECT_GT(length_at_quit, 2);
        } else {
            quit();
        }
        EXPECT_FALSE(editor->markdown_paste_pending());
        // (Compared short: a sheet half pasted runs to a third of a megabyte.)
        const auto head = [](const QString &md) { return md.left(80).toStdString(); };
        EXPECT_EQ("ab", head(markdown()));
        EXPECT_EQ("ab", head(wm_DBSheets::shared_db()->get_single_sheet(sheet->guid())->content));
        lumra_test::drain_events();
        EXPECT_EQ("ab", head(markdown()));
    }
}

// A rendered text written at the end of the sheet was rendered whole once
// more (a 15 MB paste at the end of a sheet cost its rendering twice): the
// document reports one character more than was written there, and the
// edit's last line was taken for the empty one after it. Only its edges are
// rendered again, at the end as anywhere else.
TEST_F(EditorHugePaste, ARenderedTextWrittenAtTheEndIsRenderedAgainOnlyAtItsEdges)
{
    for (const char *marked : {"start\n|", "start\n|\nend"}) {
        SCOPED_TRACE(marked);
        bind(marked);
        wm_TextStorage *s = editor->storage();
        const qsizetype at = editor->selected_range().location;
        wm_AttributedString text = s->attributed_string_of_full_string(lines_of(u'w', 20, 10));
        // A mark no rendering gives, on lines between the edges.
        const wm_Range middle(21 * 4, 21 * 2);
        text.add_attribute(WM_ATTR_TOOLTIP, QStringLiteral("kept"), middle);
        s->prepare_for_rendered_text();
        s->replace_characters(wm_Range(at, 0), text);
        for (const qsizetype i : {middle.location, middle.end() - 1})
            EXPECT_EQ("kept", s->attribute(WM_ATTR_TOOLTIP, at + i).toString().toStdString()) << i;
    }
}

// Undo of a text that went in in slices replayed one removal per slice
// (some 240 for 15 MB, each through the guard and the pipeline, in one pass
// of the window's thread): it takes the slices back in one edit, and Redo
// gives them back in one, still as one step.
TEST_F(EditorHugePaste, UndoTakesASlicedTextBackInOneEdit)
{
    // Some sixteen slices.
    const QString text = lines_of(u'w', 59, 18000);
    bind("a|b");
    put(Way::PasteKey, text);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
    ASSERT_TRUE(markdown() == "a" + text + "b");
    wm_TextStorage *s = editor->storage();
    const struct
    {
        const char *name;
        std::function<void()> replay;
        QString after;
    } steps[] = {
        {"Undo", [&] { editor->undo(); }, "ab"},
        {"Redo", [&] { editor->redo(); }, "a" + text + "b"},
        {"Undo again", [&] { editor->undo(); }, "ab"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const quint64 writes = s->character_writes();
        step.replay();
        EXPECT_TRUE(markdown() == step.after) << markdown().left(80).toStdString();
        // The first slice, the rest and the paste's closing line break.
        EXPECT_LE(s->character_writes() - writes, 3u);
    }
    EXPECT_FALSE(editor->undo_manager()->can_undo());
}

// Redo of a long paste rendered the paragraphs it gave back again: every
// one but the first took a new para id (and a folded item forgot it was
// folded). It gives back what the paste left, ids included, and Undo takes
// it back again.
TEST_F(EditorHugePaste, RedoGivesALongTextBackWithItsParagraphIds)
{
    const QList<NamedText> cases = {
        short_line_texts().front(),
        {"Markdown of every kind of line, tables among them", every_kind_of_line(300 * 1024)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("a|b");
        wm_TextStorage *s = editor->storage();
        put(Way::PasteKey, c.text);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        const QString pasted = markdown();
        const QStringList ids = para_ids(s);
        // (Where the text meets the sheet it is rendered again: an inline
        // object there is made anew from its flag.)
        const auto shown_with_ids = [s] {
            wm_AttributedString shown = s->attributed_string();
            shown.remove_attribute(WM_ATTR_ATTACHMENT, wm_Range(0, shown.length()));
            return shown;
        };
        const wm_AttributedString shown = shown_with_ids();
        editor->undo();
        EXPECT_EQ("ab", markdown().toStdString());
        editor->redo();
        // (The parts after the first go in from the event loop.)
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        EXPECT_TRUE(markdown() == pasted) << markdown().left(80).toStdString();
        const qsizetype at = first_difference(ids, para_ids(s));
        EXPECT_EQ(-1, at) << "of " << ids.size() << " paragraphs";
        EXPECT_TRUE(shown_with_ids() == shown) << "the Redo gave the paste back otherwise";
        editor->undo();
        EXPECT_EQ("ab", markdown().toStdString());
    }
}

// Redo of a long paste unpacked what its Undo kept packed, an attribute
// set and an id string for each paragraph, all at once: 300 K pasted line
// breaks raised the memory by 71 MB at the Redo, nearly what the paste
// itself took (74 MB), on top of the document the Undo had freed for it.
// Given back a part at a time, the Redo takes a small part of that (some
// 12 MB).
TEST_F(EditorHugePaste, RedoOfALongTextRisesByAFractionOfThePaste)
{
    const QString text(300 * 1024, u'\n');
    in_child("paste, Undo, Redo", 2048, 300, [&]() -> std::string {
        bind("a|b");
        process_memory::reset_peak();
        double before = process_memory::status_mb("VmRSS:");
        put(Way::PasteKey, text);
        if (!lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000))
            return "the paste did not end";
        const double paste_rise = process_memory::status_mb("VmHWM:") - before;
        editor->undo();
        if (markdown() != QStringLiteral("ab"))
            return "the Undo left " + markdown().left(40).toStdString();
        process_memory::reset_peak();
        before = process_memory::status_mb("VmRSS:");
        editor->redo();
        if (!lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000))
            return "the Redo did not end";
        const double redo_rise = process_memory::status_mb("VmHWM:") - before;
        if (markdown() != "a" + text + "b")
            return "the Redo gave back something else";
        if (redo_rise > paste_rise / 3)
            return "the Redo rose by " + std::to_string(redo_rise) + " MB, the paste by " +
                   std::to_string(paste_rise) + " MB";
        return {};
    });
}

// The Redo of a million pasted line breaks wrote them back in one turn of
// the event loop, holding the window for seconds. The first part goes in
// with the Redo, the rest a part a turn (the window answering between, the
// editor taking no input), and what the step does after them waits for
// them: what the paste left comes back whole, ids included, as one step
// that Undo takes back and Redo gives again.
TEST_F(EditorHugePaste, RedoGivesALongTextBackAPartATurnAsOneStep)
{
    // Some ten parts of empty paragraphs, closed by the paste's own line
    // break (an edit of the same step after them).
    const QString text(300 * 1024, u'\n');
    bind("a|b");
    wm_TextStorage *s = editor->storage();
    put(Way::PasteKey, text);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
    const QString pasted = markdown();
    const QStringList ids = para_ids(s);
    const wm_AttributedString shown = s->attributed_string();
    const int blocks = s->document()->blockCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        editor->undo();
        ASSERT_EQ("ab", markdown().toStdString());
        const int left = s->document()->blockCount();
        editor->redo();
        // A part is in when the Redo returns, the rest goes in over turns
        // of the event loop (the loop may run two in one); meanwhile the
        // editor neither undoes nor redoes.
        const int first = s->document()->blockCount() - left;
        EXPECT_LT(first, (blocks - left) / 2);
        int turns = 0, most = 0;
        EXPECT_TRUE(editor->markdown_paste_pending());
        EXPECT_FALSE(editor->undo_manager()->can_undo());
        while (editor->markdown_paste_pending() && turns < 1000) {
            const int before = s->document()->blockCount();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            most = std::max(most, s->document()->blockCount() - before);
            ++turns;
        }
        EXPECT_FALSE(editor->markdown_paste_pending());
        EXPECT_GE(turns, 3);
        EXPECT_LT(most, (blocks - left) / 2);
        EXPECT_TRUE(markdown() == pasted) << markdown().left(80).toStdString();
        EXPECT_EQ(-1, first_difference(ids, para_ids(s))) << "of " << ids.size() << " paragraphs";
        EXPECT_TRUE(s->attributed_string() == shown) << "the Redo gave the paste back otherwise";
        EXPECT_TRUE(editor->undo_manager()->can_undo());
        EXPECT_FALSE(editor->undo_manager()->can_redo());
    }
    editor->undo();
    EXPECT_EQ("ab", markdown().toStdString());
    EXPECT_FALSE(editor->undo_manager()->can_undo()) << "the paste and its Redo are one step";
}

// A long text is rendered a slice at a time, each slice read after the line
// before it: what is shown is what the whole text renders to, whatever line
// a slice starts with (a list's item, a quote's or a code block's line, a
// numbered item, a line after a table).
TEST_F(EditorHugePaste, ATextRenderedInSlicesShowsWhatTheWholeRendersTo)
{
    const QString text = every_kind_of_line(700 * 1024);
    bind("start\n|");
    wm_TextStorage *s = editor->storage();
    put(Way::PasteKey, text);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
    // Read back and rendered whole, without the paragraphs' ids and the
    // inline objects (each rendering makes its own).
    const auto without_ids = [](wm_AttributedString shown) {
        for (const quint16 own : {quint16(WM_ATTR_PARA_ID), quint16(WM_ATTR_ATTACHMENT)})
            shown.remove_attribute(own, wm_Range(0, shown.length()));
        return shown;
    };
    const wm_AttributedString shown = without_ids(s->attributed_string());
    const wm_AttributedString whole = without_ids(s->attributed_string_of_full_string(markdown()));
    ASSERT_EQ(whole.length(), shown.length());
    EXPECT_TRUE(whole.string() == shown.string());
    qsizetype first_difference = -1;
    for (qsizetype i = 0; i < shown.length() && first_difference < 0; ++i)
        if (!(shown.attributes_at(i) == whole.attributes_at(i)))
            first_difference = i;
    EXPECT_EQ(-1, first_difference) << shown.string().mid(std::max<qsizetype>(0, first_difference - 40), 80).toStdString();
}

// A slice of a long paste of short lines wrote some 64 K paragraphs at once
// (most of a second of the window's thread for empty lines): a slice holds a
// bounded number of lines, whatever their length.
TEST_F(EditorHugePaste, ASliceOfShortLinesWritesABoundedNumberOfParagraphs)
{
    const QList<NamedText> cases = short_line_texts();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("a|b");
        QTextDocument *doc = editor->storage()->document();
        int last = doc->blockCount(), most = 0;
        QObject watch;
        QObject::connect(editor->storage(), &wm_TextStorage::did_process_editing, &watch, [&] {
            most = std::max(most, doc->blockCount() - last);
            last = doc->blockCount();
        });
        put(Way::PasteKey, c.text);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        EXPECT_EQ(c.text.count(u'\n'), markdown().count(u'\n'));
        EXPECT_LE(most, 8000);
    }
}

// The layout's entries and the para ids of a long paste's paragraphs grew
// a slice at a time, each growth past a doubling copying them whole while
// the old copy was still held (a million pasted line breaks: a third of the
// paste's peak memory). They get their room once, before the slices.
TEST_F(EditorHugePaste, TheParagraphsOfASlicedTextGetTheirRoomOnce)
{
    const QList<NamedText> cases = short_line_texts();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("a|b");
        wm_TextStorage *s = editor->storage();
        const wm_ParaIdTable *ids = wm_ParaIdTable::of(s->document());
        ASSERT_NE(nullptr, ids);
        const qint64 entry_moves = s->layout_manager()->entry_regrowths();
        size_t id_room = ids->room();
        int id_moves = 0;
        QObject watch;
        QObject::connect(s, &wm_TextStorage::did_process_editing, &watch, [&] {
            id_moves += ids->room() != id_room ? 1 : 0;
            id_room = ids->room();
        });
        put(Way::PasteKey, c.text);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        EXPECT_TRUE(markdown() == "a" + c.text + "b");
        EXPECT_LE(s->layout_manager()->entry_regrowths() - entry_moves, 1);
        EXPECT_LE(id_moves, 1);
        EXPECT_GE(ids->room(), size_t(c.text.count(u'\n')));
    }
}

// Every paragraph has an entry in the layout, laid out or not: it took 96
// bytes (a million pasted line breaks, 100 MB over what the document
// itself holds). The text goes in as pasted and comes out in one Undo.
TEST_F(EditorHugePaste, ThePastedParagraphsTakeASmallLayoutEntryEach)
{
    for (const auto &c : short_line_texts()) {
        SCOPED_TRACE(c.name);
        bind("a|b");
        wm_TextStorage *s = editor->storage();
        put(Way::PasteKey, c.text);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        ASSERT_TRUE(markdown() == "a" + c.text + "b");
        const qint64 blocks = s->document()->blockCount();
        EXPECT_LE(s->layout_manager()->entry_bytes(), 48 * blocks);
        editor->undo();
        EXPECT_TRUE(markdown() == "ab");
        EXPECT_FALSE(editor->undo_manager()->can_undo());
    }
}

// The numbering walk after a long paste read every paragraph of it, one by
// one (a million pasted line breaks held the window a second and a half):
// it reads the pasted lists and where the text meets the sheet, steps over
// the plain paragraphs between, and still numbers a list among them anew
// and the lists the text begins and ends in on.
TEST_F(EditorHugePaste, TheNumberingWalkAfterALongTextReadsItsListsAndEdgesOnly)
{
    const QString plain = lines_of(u'p', 1, 70 * 1024);
    const QString breaks(140 * 1024, u'\n');
    const struct
    {
        const char *name;
        QString sheet;
        QString text;
        bool own; // Lumra's own copy: its numbers go in as they are
        QString after;
    } cases[] = {
        {"empty lines", "a|b", breaks + breaks, false, "a" + breaks + breaks + "b"},
        {"lines of one letter", "a|b", plain + plain, false, "a" + plain + plain + "b"},
        {"a list among them", "a|b", plain + "1. one\n5. two\n" + plain, true,
         "a" + plain + "1. one\n2. two\n" + plain + "b"},
        {"a list they begin in", "1. a\n|", "1. x\n" + plain + plain, true, "1. a\n2. x\n" + plain + plain},
        {"a list they end in", "|1. c\n2. d", plain + plain + "1. one\n2. two\n", true,
         plain + plain + "1. one\n2. two\n3. c\n4. d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.sheet);
        auto *mime = new QMimeData;
        if (c.own)
            mime->setData(wm_Editor::kOriginalMime, c.text.toUtf8());
        mime->setText(c.text);
        QApplication::clipboard()->setMimeData(mime);
        const qint64 visits = editor->list_walk_visits();
        key(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        EXPECT_TRUE(markdown() == c.after) << markdown().left(80).toStdString();
        // A few paragraphs for each slice of 4000 lines.
        EXPECT_LE(editor->list_walk_visits() - visits, c.text.count(u'\n') / 200);
        editor->undo();
        EXPECT_TRUE(markdown() == QString(c.sheet).remove(u'|')) << markdown().left(80).toStdString();
    }
}

// The turn that took the look at a long plain text off the worker then read
// it into its lines on the window's thread (rid of invisible characters,
// line breaks mended, split, weighed: a tenth of a second for 15 MB): the
// worker reads it too, and the window's thread only a short text, which
// goes in at once. A drop from another program reads it as a paste does
// (it was read on the window's thread whole, however long).
TEST_F(EditorHugePaste, ALongPlainTextIsReadIntoItsLinesOffTheWindowsThread)
{
    const QString long_text = lines_of(u'w', 59, 6000);
    const QString short_text = lines_of(u'w', 59, 10);
    const struct
    {
        const char *name;
        QString text;
        Way way;
        bool read_here;
    } cases[] = {
        {"a long text", long_text, Way::PasteKey, false},
        {"a short one", short_text, Way::PasteKey, true},
        {"a long text, dropped", long_text, Way::Drop, false},
        {"one long line, dropped", QString(700 * 1024, u'w'), Way::Drop, false},
        {"a short one, dropped", short_text, Way::Drop, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("a|b");
        const qint64 read = wm_Editor::pasted_chars_read_on_window_thread();
        put(c.way, c.text);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        EXPECT_TRUE(markdown() == "a" + c.text + "b");
        EXPECT_EQ(c.read_here ? c.text.size() : 0, wm_Editor::pasted_chars_read_on_window_thread() - read);
        // One step, whichever way it came.
        editor->undo();
        EXPECT_EQ("ab", markdown().toStdString());
    }
}

// A long text is rewritten a step a turn before it goes in; a step took
// 64 K characters of lines however many lines they were (64 K short lines,
// most of a second of the window's thread). A step takes a bounded number
// of lines: the turns before the first slice is written are at least that
// many, and the text goes in as it was.
TEST_F(EditorHugePaste, AStepOfTheRewritingTakesABoundedNumberOfLines)
{
    const QList<NamedText> cases = short_line_texts();
    // The rewriting's steps are calls queued to the editor.
    struct Turns : QObject
    {
        QObject *editor = nullptr;
        bool writing = false;
        int turns = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == editor && !writing && event->type() == QEvent::MetaCall)
                ++turns;
            return false;
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("a|b");
        Turns turns;
        turns.editor = editor.get();
        QObject::connect(editor->storage(), &wm_TextStorage::did_process_editing, &turns,
                         [&] { turns.writing = true; });
        qApp->installEventFilter(&turns);
        put(Way::PasteKey, c.text);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        qApp->removeEventFilter(&turns);
        EXPECT_TRUE(markdown() == "a" + c.text + "b");
        EXPECT_GE(turns.turns, c.text.count(u'\n') / 4000);
    }
}

// A paste that ends in a long paragraph left the caret at that paragraph's
// end, and placing it there set every line of the paragraph in the paste's
// own event (a 2 MB line of words held the window 1.5 s, two thirds of it
// for the caret). That event sets the lines down to the view; the rest
// follow in steps, and then the caret lands after the text, in view. One
// undo step, whichever way the text came.
TEST_F(EditorHugePaste, ALongParagraphPastedIsLaidOutInStepsBeforeTheCaretGoesToItsEnd)
{
    const QString words = QStringLiteral("harbour quiet walls river town morning squares white ").repeated(3000);
    enum class By { PasteKey, PlainPaste, Drop };
    const struct
    {
        const char *name;
        QString sheet;
        By by;
    } cases[] = {
        {"pasted into an empty sheet", "|", By::PasteKey},
        {"pasted as plain text", "|", By::PlainPaste},
        {"pasted between two letters", "a|b", By::PasteKey},
        {"pasted after a paragraph", "Notes\n|", By::PasteKey},
        {"dropped", "a|b", By::Drop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.sheet);
        const qsizetype at = editor->selected_range().location;
        const QString before = markdown();
        wm_LayoutManager *layout = editor->storage()->layout_manager();
        const qint64 lines_before = layout->lines_set();
        auto *mime = new QMimeData;
        mime->setText(words);
        if (c.by == By::Drop) {
            drop(mime, at);
        } else {
            QApplication::clipboard()->setMimeData(mime);
            if (c.by == By::PasteKey)
                key(Qt::Key_V, Qt::ControlModifier);
            else
                editor->paste_text();
        }
        const qint64 lines_in_paste = layout->lines_set() - lines_before;
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }, 120000));
        QString expected = before;
        expected.insert(at, words);
        EXPECT_TRUE(markdown() == expected) << markdown().left(40).toStdString();
        EXPECT_EQ(wm_Range(at + words.size(), 0), editor->selected_range());
        const QTextBlock block = editor->document()->findBlock(int(at + words.size()));
        EXPECT_FALSE(layout->layout_steps_pending());
        EXPECT_LT(lines_in_paste * 10, block.layout()->lineCount()) << "lines set in the paste's event";
        const QRectF caret = editor->platform_caret_rect();
        EXPECT_TRUE(editor->visible_rect().contains(caret.center()))
            << caret.top() << " out of " << editor->visible_rect().top() << ".." << editor->visible_rect().bottom();
        editor->undo();
        EXPECT_EQ(before.toStdString(), markdown().toStdString());
    }
}
