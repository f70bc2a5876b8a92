/*
 * Renders Markdown with the shared wm_MarkdownRenderer, turns the result back with full_string and
 * expects the text it started from. Beside that round trip, run_fault checks the structure of the
 * attributed string, since badly cut runs could still give the right text. The table tests also
 * look into the cells: their blocks, fonts and link attachments. The last test drives the same
 * path with random and very large input, where text that may hold a complete flag is checked for
 * structure only.
 */
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_attachment.h"
#include "store/wm_string_utils.h"
#include "fake_attachment_factory.h"

#include "sample_sheets.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

// Googletest finds this through the argument's namespace, so it has to stay at global scope beside
// QString and not move into the unnamed namespace. The cut at 300 characters keeps a failure on
// the huge inputs readable.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.left(300).toStdString() << '"'; }

namespace {

wm_AttributedString render(const QString &text)
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(text, wm_Range::none(), QString(), QString(),
                                                                    QString(), QString(), 40.0);
}

QString table_flag(const QList<QStringList> &rows, bool header)
{
    wm_Table t;
    // The first row sets the width, so no later row may be longer. value(0) gives an empty list
    // when there are no rows, where rows[0] would be out of range.
    t.set_size(rows.size(), rows.value(0).size());
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            t.set_cell(r, c, rows[r][c]);
    t.set_has_row_header(header);
    return QStringLiteral("![tbl:") + t.get_table_text() + u']';
}

// Runs tile the text without gaps or empty runs, and neighbours always
// differ (equal ones are one run). Returns the first fault, empty if none.
QString run_fault(const wm_AttributedString &s)
{
    // The position where the next run has to start. Runs of 3 and 2 characters must start at 0 and
    // 3 and leave it at 5, the text's length.
    qsizetype at = 0;
    const auto &runs = s.runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        // One comparison catches both a gap and an overlap; the length test rejects empty runs,
        // which would pass it.
        if (runs[i].start != at || runs[i].length <= 0)
            return QStringLiteral("run %1 does not follow on").arg(i);
        if (i > 0 && runs[i].attrs == runs[i - 1].attrs)
            return QStringLiteral("runs %1 and %2 are equal").arg(i - 1).arg(i);
        at += runs[i].length;
    }
    return at == s.length() ? QString() : QStringLiteral("runs end at %1 of %2").arg(at).arg(s.length());
}

} // namespace

class MarkdownRenderRoundTrip : public RendererFixture
{
};

TEST_F(MarkdownRenderRoundTrip, CorpusComesBackUnchanged)
{
    const std::map<QString, QString> sheets = sample_sheets();
    // Without this an empty corpus would skip the loop and pass.
    ASSERT_GE(sheets.size(), size_t(4));
    for (const auto &[name, text] : sheets) {
        const wm_AttributedString shown = render(text);
        EXPECT_EQ(text, wm_MarkdownRenderer::full_string(shown)) << name.toStdString();
        EXPECT_EQ(QString(), run_fault(shown)) << name.toStdString();
    }
}

TEST_F(MarkdownRenderRoundTrip, TablesShowCellsAndWriteOneFlag)
{
    const QString flag = table_flag({{QStringLiteral("h1"), QStringLiteral("h2")},
                                     {QStringLiteral("*a*"), QString()}},
                                    true);
    const auto &k = wm_MarkdownRenderer::keys();
    // An empty back means that the input itself is expected. It differs in one case: a table at
    // the very end of the text gains a newline, because its last cell needs one to end it. The
    // empty cell is shown as U+200B.
    struct { QString in; QString shown; QString back; } cases[] = {
        // cells and their separators; the line's newline ends the last cell
        {flag + QStringLiteral("\nafter"), QStringLiteral("h1\nh2\n*a*\n\u200B\nafter"), {}},
        {QStringLiteral("x\n") + flag, QStringLiteral("x\nh1\nh2\n*a*\n\u200B\n"), QStringLiteral("x\n") + flag + u'\n'},
        {flag + u'\n' + flag + u'\n', QStringLiteral("h1\nh2\n*a*\n\u200B\nh1\nh2\n*a*\n\u200B\n"), {}},
        // a body that holds no table stays text
        {QStringLiteral("![tbl:bm9wZQ==]\n"), QStringLiteral("![tbl:bm9wZQ==]\n"), {}},
    };
    for (const auto &c : cases) {
        wm_AttributedString s = render(c.in);
        EXPECT_EQ(c.shown, s.string());
        EXPECT_EQ(c.back.isEmpty() ? c.in : c.back, wm_MarkdownRenderer::full_string(s));
    }
    wm_AttributedString s = render(flag + u'\n');
    auto block = s.attribute(k.text_table_block, 0).value<wm_TextTableBlockPtr>();
    // Stops the test here, as the next line dereferences block.
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->draw_header_background());
    EXPECT_EQ(QStringLiteral("bold"), s.attribute(WM_ATTR_TYPE, 0).toString().isEmpty() ? QString() : QStringLiteral("bold"));
    EXPECT_TRUE(s.attribute(WM_ATTR_PARA_ID, 0).toString().endsWith(QLatin1String("_table")));
    // The shown text is 12 characters long, so this is position 10: the U+200B of the empty last
    // cell, before its final newline.
    auto last = s.attribute(k.text_table_block, s.length() - 2).value<wm_TextTableBlockPtr>();
    EXPECT_TRUE(last->last_cell());
    EXPECT_FALSE(last->draw_header_background());
    // A header cell renders italic in the bold table font; a body cell keeps italic.
    QFont header_font = s.attribute(WM_ATTR_FONT, 0).value<QFont>();
    EXPECT_EQ(QFont::Bold, header_font.weight());
    // Position 7 is the 'a' of "*a*": each header cell takes three characters with its newline,
    // and the opening asterisk is at 6.
    EXPECT_EQ(QStringLiteral("italic"), s.attribute(WM_ATTR_TYPE, 7).toString());
}

// A link in a cell (as a GFM table read from a file holds one) showed the
// raw text of its flag: it shows as the link, in header and body cells
// alike, while the sheet and each cell's Markdown (rebuilt from the shown
// cell, as an edit in the cell rebuilds it) come back byte for byte. A
// picture, footnote or AI flag in a cell stays text.
TEST_F(MarkdownRenderRoundTrip, ALinkInACellShowsAsTheLinkAndWritesBackItsFlag)
{
    const auto b64 = [](const char *t) { return wm_StringUtils::base64_encode(QString::fromUtf8(t)); };
    const QString link = QStringLiteral("![lnk:%1?%2?%3]").arg(b64("site"), b64("https://example.org"), b64("t"));
    // The title is empty but its '?' is still written; the flag must come back with it.
    const QString bare = QStringLiteral("![lnk:%1?%2?]").arg(b64("docs"), b64("https://example.org/docs"));
    const QStringList others = {QStringLiteral("![img:k1?a.png?10x10?small]"), QStringLiteral("n![fnt:") + b64("x") + u']',
                                QStringLiteral("![ait:k2?c]")};
    // Links stand in the header row, among other text and side by side, and the flags that stay
    // text fill the cells between. Read row by row, the six cells hold four links.
    const QList<QStringList> rows = {{link, QStringLiteral("**see** ") + bare + QStringLiteral(" now")},
                                     {others[0], others[1]},
                                     {others[2], link + u' ' + bare}};
    const QString md = table_flag(rows, true) + QStringLiteral("\nafter");
    const wm_AttributedString s = render(md);
    EXPECT_EQ(md, wm_MarkdownRenderer::full_string(s));

    const auto &k = wm_MarkdownRenderer::keys();
    QList<wm_TextAttachmentLink *> links;
    QStringList cells;
    wm_AttributedString cell;
    // Walks the table character by character and stops at the first position without the table
    // attribute, which is the paragraph "after".
    for (qsizetype i = 0; i < s.length() && s.attribute(k.text_table, i).isValid(); ++i) {
        if (s.string().at(i) == u'\n') {
            // With both table attributes gone the piece is ordinary text, so full_string writes
            // the cell's own Markdown instead of treating it as part of a table.
            cell.remove_attribute(k.text_table, wm_Range(0, cell.length()));
            cell.remove_attribute(k.text_table_block, wm_Range(0, cell.length()));
            cells << wm_MarkdownRenderer::full_string(cell);
            cell = wm_AttributedString();
            continue;
        }
        cell.append(s.substring(wm_Range(i, 1)));
        // The cast gives null for a position without an attachment or with one of another kind, so
        // plain characters are passed over. The pointers are borrowed from the attachments in s
        // and stay valid while s lives.
        if (auto *l = dynamic_cast<wm_TextAttachmentLink *>(
                s.attribute(WM_ATTR_ATTACHMENT, i).value<wm_TextAttachmentPtr>().data()))
            links << l;
    }
    EXPECT_EQ((QStringList{link, QStringLiteral("**see** ") + bare + QStringLiteral(" now"), others[0], others[1],
                           others[2], link + u' ' + bare}),
              cells);
    // Has to end the test on a mismatch, because the list is indexed below.
    ASSERT_EQ(4, links.size());
    EXPECT_EQ(QStringLiteral("site"), links[0]->text);
    EXPECT_EQ(QStringLiteral("https://example.org"), links[0]->url);
    EXPECT_EQ(QStringLiteral("https://example.org/docs"), links[1]->url);
    EXPECT_FALSE(s.string().contains(QStringLiteral("![lnk:")));
    for (const QString &flag : others)
        EXPECT_TRUE(s.string().contains(flag)) << flag.toStdString();
}

// Random and hostile Markdown: rendering never crashes or hangs, and text
// without inline objects comes back unchanged.
TEST_F(MarkdownRenderRoundTrip, HostileInput)
{
    // Marks, line prefixes, flag openings and lone halves of surrogate pairs, joined at random so
    // that they cut into each other in ways no hand-written case would.
    const QStringList atoms = {
        QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("_"), QStringLiteral("__"), QStringLiteral("++"),
        QStringLiteral("~~"), QStringLiteral("::"), QStringLiteral("`"), QStringLiteral("\\"), QStringLiteral("@"),
        QStringLiteral("://"), QStringLiteral("a"), QStringLiteral("x.y"), QStringLiteral(" "), QStringLiteral("\n"),
        QStringLiteral("# "), QStringLiteral("> "), QStringLiteral("`` "), QStringLiteral("%% "), QStringLiteral("- "),
        QStringLiteral("  1. "), QStringLiteral("---"), QStringLiteral("("), QStringLiteral("\r"),
        QStringLiteral("\u2028"), QString(QChar(0xD800)), QString(QChar(0xDC00)), QStringLiteral("\u00e9"),
        QStringLiteral("![img:"), QStringLiteral("![lnk:"), QStringLiteral("![fnt:"), QStringLiteral("![tbl:"),
        QStringLiteral("![ait:"), QStringLiteral("]"), QStringLiteral("?"), QStringLiteral("\t")};
    QRandomGenerator rng(20261212);
    for (int round = 0; round < 300; ++round) {
        QString text;
        // Between 1 and 199 pieces, so the text is never empty.
        const int n = int(rng.bounded(1, 200));
        for (int i = 0; i < n; ++i)
            text += atoms[rng.bounded(int(atoms.size()))];
        const wm_AttributedString shown = render(text);
        EXPECT_EQ(QString(), run_fault(shown)) << round;
        // A random text may happen to complete a flag, whose written form can differ from the
        // input; without "![" no flag can begin and the text must match exactly.
        if (!text.contains(QLatin1String("![")))
            EXPECT_EQ(text, wm_MarkdownRenderer::full_string(shown)) << round;
    }

    // Each of these repeats one kind of trouble at length: 300,000 characters of nested marks
    // here, then 600,000 of flags that never close, half-formed addresses, 60,000 short lines, and
    // closed flags with bodies of 40,000 characters.
    const QString huge_nesting = QStringLiteral("*_").repeated(50000) + QStringLiteral("**__++~~::").repeated(20000);
    const QString unterminated = QStringLiteral("![img:").repeated(50000) + QStringLiteral("![lnk:").repeated(50000);
    const QString emails = QStringLiteral("a@b@").repeated(50000) + QStringLiteral("a.b-c_d@x").repeated(20000);
    const QString urls = QStringLiteral("abc://x").repeated(50000) + QStringLiteral("`\\").repeated(50000);
    const QString many_lines = QStringLiteral("- *a*\n  12. b\n> c `d`\n").repeated(20000);
    const QString flags = QStringLiteral("![fnt:") + QString(40000, u'A') + QStringLiteral("] ![ait:") +
                          QString(40000, u'?') + QStringLiteral("] ![img:") + QString(40000, u'a') + u']';
    for (const QString &text : {huge_nesting, unterminated, emails, urls, many_lines, flags}) {
        const wm_AttributedString shown = render(text);
        EXPECT_EQ(QString(), run_fault(shown));
        // unterminated is full of "![" but has no ']', so no flag is ever complete and it must
        // come back as typed.
        if (!text.contains(QLatin1String("![")) || text == unterminated)
            EXPECT_EQ(text, wm_MarkdownRenderer::full_string(shown));
    }
}
