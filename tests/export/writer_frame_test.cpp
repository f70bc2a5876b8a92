// The walk of the writer frame: which hooks a sheet's Markdown gives, in
// which order, with which arguments.
#include "export/wm_export.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "store/wm_options.h"

#include "export_fixture.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>

namespace {

// Runs small pieces of sheet Markdown through a recording exporter and compares the hooks it
// received with an expected list of strings. Recorder is exporter and delegate in one: run()
// starts an export, the base class calls the overridden hooks, and each hook that appends to the
// log turns its arguments into one line. The free helpers build those lines and the table and link
// flags used as input. Expected strings must match the log to the character, blanks included, so a
// changed log format means changing the tests too. The last test leaves the log aside and measures
// footer text instead.
QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

// Letters come in a fixed order whatever the order in the source, so a bold and deleted run gives
// "bd". A run without marks gives an empty string, which is why expected lines such as "text
// 'next' " end in a blank.
QString marks(const wm_ExportMarks &m)
{
    QString s;
    if (m.bold)
        s += QLatin1Char('b');
    if (m.italic)
        s += QLatin1Char('i');
    if (m.url)
        s += QLatin1Char('u');
    if (m.code)
        s += QLatin1Char('c');
    if (m.comment)
        s += QLatin1Char('%');
    if (m.del)
        s += QLatin1Char('d');
    if (m.marked)
        s += QLatin1Char('m');
    if (m.prior_image)
        s += QLatin1Char('p');
    return s;
}

// Logs every hook as one short line.
class Recorder : public wm_Export, public wm_ExportDelegate
{
public:
    QStringList log;
    // Drives both empty-line hooks below. It is read at each call, so a test can change it between
    // two runs of the same recorder.
    bool keep_empty = false;
    // Set by export_finished() and not cleared by run(): on a reused recorder it tells that some
    // export has ended, not that the latest one has.
    bool finished = false;
    bool finished_ok = false;

    // The object registers itself as its own delegate, so the export's final report arrives in
    // export_finished() below.
    Recorder() { set_action_delegate(this); }
    void export_finished(wm_Export *, bool succ) override
    {
        finished = true;
        finished_ok = succ;
    }
    // Clears the log first, so one recorder can serve several runs and each result holds one
    // export. The target path is empty because the hooks here write no file.
    QStringList run(const QString &text)
    {
        log.clear();
        export_content(text, QString(), false);
        return log;
    }

protected:
    bool _force_keep_empty_lines() override { return keep_empty; }
    // The exact opposite of the hook above, so the two forced policies can't both be on, and
    // neither is left to the stored options.
    bool _force_ignore_empty_lines() override { return !keep_empty; }
    // The comma operator appends the line first and then yields true as the return value.
    bool _export_start(const QString &) override { return log << "start", true; }
    void _export_end(const QString &) override { log << "end"; }
    void _para_start(QStringView, const QString &type, qint64 level, qint64, const QString &prior, qint64) override
    {
        log << QStringLiteral("para %1 %2 after %3").arg(type).arg(level).arg(prior);
    }
    void _para_end(QStringView, const QString &type) override { log << "/para " + type; }
    void _process_para_heading_with_level(qint64 level) override { log << QStringLiteral("h%1").arg(level); }
    void _process_end_para_heading_with_level(qint64 level) override { log << QStringLiteral("/h%1").arg(level); }
    void _process_para_list_with_level(qint64 level, const QString &) override { log << QStringLiteral("li%1").arg(level); }
    void _process_end_para_list_with_level(qint64 level, const QString &) override
    {
        log << QStringLiteral("/li%1").arg(level);
    }
    void _process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &) override
    {
        log << QStringLiteral("ol%1 #%2").arg(level).arg(number);
    }
    void _process_para_normal_with_prior_para_type(const QString &, QStringView, QStringView, const QString &,
                                                   bool full_image, bool start_image, bool table) override
    {
        log << QStringLiteral("p full=%1 img=%2 tbl=%3").arg(b(full_image), b(start_image), b(table));
    }
    void _process_end_para_normal_with_prior_para_type(const QString &, QStringView, QStringView, const QString &,
                                                       bool) override
    {
        log << "/p";
    }
    void _export_para_text(QStringView text, const QString &type, qint64 level, const wm_ExportMarks &m) override
    {
        // Both values go into one arg() call, so a text that itself holds "%2" is not taken for a
        // place marker, as it would be with chained calls.
        log << QStringLiteral("text '%1' %2").arg(text.toString(), marks(m));
    }
    void _export_ordered_list_number(QStringView number) override { log << "number '" + number.toString() + "'"; }
    void _export_image(const QString &key, const QString &, bool first, bool last, bool prior, const QString &type,
                       qint64 level, const QString &size) override
    {
        log << QStringLiteral("image first=%1 last=%2 %3").arg(b(first), b(last), type);
    }
    void _export_link(const QString &text, const QString &url, const QString &title) override
    {
        log << QStringLiteral("link '%1' <%2>").arg(text, url);
    }
    void _process_table(qint64 rows, qint64 cols, bool h, bool v) override
    {
        log << QStringLiteral("table %1x%2").arg(rows).arg(cols);
    }
    void _process_end_table() override { log << "/table"; }
    void _process_table_cell(qint64 r, qint64, qint64 c, qint64, bool, bool) override
    {
        // Logs the first and third numbers; the second and fourth, and both flags, are left out of
        // the line.
        log << QStringLiteral("cell %1,%2").arg(r).arg(c);
    }
    void _process_table_cell_para(bool first, bool last) override
    {
        log << QStringLiteral("cellpara %1%2").arg(b(first), b(last));
    }
    void _export_table_cell_text(QStringView text, const wm_ExportMarks &) override
    {
        // Marks are dropped here, so a bold cell "**b**" is logged as plain 'b'.
        log << "celltext '" + text.toString() + "'";
    }
    void _export_table_cell_empty() override { log << "cellempty"; }
    void _force_end_para_at_table_end() override { log << "force_end"; }
    void _process_footnote() override { log << "fn"; }
    void _process_end_footnote() override { log << "/fn"; }
    void _process_footnote_para() override { log << "fnpara"; }
    void _export_footnote_para_text(QStringView text, const wm_ExportMarks &, bool, bool) override
    {
        log << "fntext '" + text.toString() + "'";
    }
    void _export_footnote_empty() override { log << "fnempty"; }
};

// Cells are given row by row. With 3 columns, index 4 lands at row 1 (4 / 3), column 1 (4 % 3).
// The list may be shorter than the table but should not exceed rows * cols, and cols must not be 0
// when there are cells.
QString table_flag(int rows, int cols, const QStringList &cells)
{
    wm_Table t{QString()};
    t.set_size(rows, cols);
    for (int i = 0; i < cells.size(); ++i)
        t.set_cell(i / cols, i % cols, cells.at(i));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

// Base64 keeps "?" and "]" out of the fields, so a URL holding either can't break up the flag. The
// last field, after the second "?", stays empty.
QString link_flag(const QString &text, const QString &url)
{
    return QStringLiteral("![lnk:%1?%2?]").arg(QString::fromLatin1(text.toUtf8().toBase64()),
                                              QString::fromLatin1(url.toUtf8().toBase64()));
}

class WriterFrame : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the tests share whatever library()
    // prepares.
    static void SetUpTestSuite() { export_test::library(); }
};

} // namespace

TEST_F(WriterFrame, EmptyTextStartsEndsAndReportsSuccess)
{
    Recorder r;
    // An empty sheet opens no paragraph, yet both outer hooks still run.
    EXPECT_EQ(r.run(QString()), QStringList({"start", "end"}));
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.finished_ok);
}

TEST_F(WriterFrame, RunsOfAParagraphComeInTextOrderWithTheirMarks)
{
    Recorder r;
    const QStringList log = r.run(QStringLiteral("**bold** plain\nnext"));
    // The blanks around "plain" stay in its run and the bold mark ends with its own run. The first
    // paragraph has an empty prior type, the second has "normal".
    EXPECT_EQ(log, QStringList({"start", "para normal 0 after ", "p full=0 img=0 tbl=0", "text 'bold' b",
                                "text ' plain' ", "/p", "/para normal", "para normal 0 after normal",
                                "p full=0 img=0 tbl=0", "text 'next' ", "/p", "/para normal", "end"}))
        << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WriterFrame, EmptyLinesFollowThePolicy)
{
    Recorder r;
    // Dropped: no hook, and the next paragraph's prior type is still the one before them.
    EXPECT_EQ(r.run(QStringLiteral("# A\n\n\n\nb")),
              QStringList({"start", "para heading 1 after ", "h1", "text 'A' ", "/h1", "/para heading",
                           "para normal 0 after heading", "p full=0 img=0 tbl=0", "text 'b' ", "/p", "/para normal",
                           "end"}));
    r.keep_empty = true;
    const QStringList kept = r.run(QStringLiteral("a\n\n\nb"));
    // Two empty lines stand between "a" and "b", and each kept one gives a text hook with empty
    // text.
    EXPECT_EQ(kept.count(QStringLiteral("text '' ")), 2) << kept.join(QLatin1Char('\n')).toStdString();
    // An empty list item is still opened and closed, without a text run.
    r.keep_empty = false;
    EXPECT_EQ(r.run(QStringLiteral("- \n")),
              QStringList({"start", "para list 0 after ", "li0", "/li0", "/para list", "end"}));
}

TEST_F(WriterFrame, LinksTakeTheMailRule)
{
    // An address gets "mailto:" when it has a single "@" with text on both sides and no blank or
    // slash. An existing prefix is kept in whatever case it was written, and an empty URL still
    // reaches the link hook.
    const struct
    {
        const char *url;
        const char *expected;
    } cases[] = {
        {"ann@example.org", "mailto:ann@example.org"},
        {"MAILTO:ann@example.org", "MAILTO:ann@example.org"},
        {"ann @example.org", "ann @example.org"},
        {"@example.org", "@example.org"},
        {"ann@", "ann@"},
        {"https://x.org/@ann", "https://x.org/@ann"},
        // Anchors and paths holding an "@" are no mail addresses.
        {"#@axiomhq/pino", "#@axiomhq/pino"},
        {"docs/@scope/name", "docs/@scope/name"},
        {"ann@example.org/x", "ann@example.org/x"},
        {"a@b@c.org", "a@b@c.org"},
        {"", ""},
    };
    for (const auto &c : cases) {
        Recorder r;
        const QStringList log = r.run(link_flag(QStringLiteral("t"), QString::fromUtf8(c.url)));
        EXPECT_TRUE(log.contains(QStringLiteral("link 't' <%1>").arg(QString::fromUtf8(c.expected))))
            << c.url << "\n" << log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(WriterFrame, ImagesKnowTheirPlace)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    const QString img = QStringLiteral("![img:%1?a.png?10x10?small]").arg(key);
    Recorder r;
    QStringList log = r.run(img + QStringLiteral("\nx"));
    // A paragraph holding nothing but the image counts as full.
    EXPECT_TRUE(log.contains(QStringLiteral("p full=1 img=1 tbl=0")));
    EXPECT_TRUE(log.contains(QStringLiteral("image first=1 last=1 normal")));
    // Right after an ordered item's number the image is first.
    log = r.run(QStringLiteral("3. ") + img + QStringLiteral(" tail"));
    EXPECT_TRUE(log.contains(QStringLiteral("number '3. '"))) << log.join(QLatin1Char('\n')).toStdString();
    // The number "3. " has its own hook and doesn't take first place from the image; the text "
    // tail" does take last place.
    EXPECT_TRUE(log.contains(QStringLiteral("image first=1 last=0 orderedlist")))
        << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WriterFrame, TablesWalkTheirCellsAsDocuments)
{
    Recorder r;
    const QString t = table_flag(2, 3, {"a", "**b**", "c", "d\ne", "f", ""});
    const QStringList log = r.run(t + QStringLiteral("after"));
    // The table and "after" share one paragraph, so force_end falls between them and "/p" comes
    // once, at the very end. The cell "d\ne" gives two paragraphs, flagged 10 (first) and 01
    // (last), while the empty cell gives cellempty with no cellpara before it.
    const QStringList expected = {"start", "para normal 0 after ", "p full=0 img=0 tbl=1", "table 2x3",
                                  "cell 0,0", "cellpara 11", "celltext 'a'", "cell 0,1", "cellpara 11",
                                  "celltext 'b'", "cell 0,2", "cellpara 11", "celltext 'c'", "cell 1,0",
                                  "cellpara 10", "celltext 'd'", "cellpara 01", "celltext 'e'", "cell 1,1",
                                  "cellpara 11", "celltext 'f'", "cell 1,2", "cellempty", "/table", "force_end",
                                  "text 'after' ", "/p", "/para normal", "end"};
    EXPECT_EQ(log, expected) << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WriterFrame, InlineObjectsOfACellNeverShowTheirPlaceholderLetter)
{
    Recorder r;
    const QStringList log = r.run(table_flag(1, 1, {link_flag(QStringLiteral("site"), QStringLiteral("https://x.org"))}));
    EXPECT_TRUE(log.contains(QStringLiteral("link 'site' <https://x.org>"))) << log.join(QLatin1Char('\n')).toStdString();
    // The check above would still pass if the letter were exported next to the link, so its
    // absence is tested separately.
    EXPECT_FALSE(log.contains(QStringLiteral("celltext 'L'")));
}

TEST_F(WriterFrame, FootnotesAreWalkedAtTheirReference)
{
    Recorder r;
    QStringList log = r.run(QStringLiteral("a") + wm_MarkdownUtils::footnote_flag_with_text(QString()));
    EXPECT_EQ(log.mid(log.indexOf(QStringLiteral("fn")), 3), QStringList({"fn", "fnempty", "/fn"}))
        << log.join(QLatin1Char('\n')).toStdString();

    // Two paragraphs with an empty line between them, empty lines not kept.
    log = r.run(QStringLiteral("a") + wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("one\n\ntwo")));
    const qsizetype at = log.indexOf(QStringLiteral("fn"));
    // indexOf() gives -1 when no footnote was logged; stopping here keeps that from being used as
    // a start position below.
    ASSERT_GE(at, 0) << log.join(QLatin1Char('\n')).toStdString();
    // Six entries reach up to the closing "/fn", so an extra paragraph for the empty line would
    // show.
    EXPECT_EQ(log.mid(at, 6), QStringList({"fn", "fnpara", "fntext 'one'", "fnpara", "fntext 'two'", "/fn"}))
        << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WriterFrame, FooterShortensToFitAndEndsWhenNothingFits)
{
    export_test::library();
    // The options object is shared with other tests, so the footer is put back at the end. The
    // EXPECT checks in between go on after a failure, so that last line is still reached.
    wm_Options::shared_options()->set_export_footer(QStringLiteral("Written with a very long footer text indeed"));
    Recorder r;
    const QFont font(QStringLiteral("DejaVu Sans"), 15);
    const QFontMetricsF fm(font);
    EXPECT_EQ(r.get_footer_with_font(font, 10000), r.get_footer());
    const QString cut = r.get_footer_with_font(font, 120);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    // The width limit covers the three dots as well, not just the words kept.
    EXPECT_LE(fm.horizontalAdvance(cut), 120.0);
    // With the dots chopped off, what remains must be an unchanged beginning of the full footer.
    EXPECT_TRUE(r.get_footer().startsWith(cut.chopped(3)));
    // One pixel has no room for the dots either, so the result is empty.
    EXPECT_EQ(r.get_footer_with_font(font, 1), QString());
    wm_Options::shared_options()->set_export_footer(QString());
}
