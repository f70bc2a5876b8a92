#include "format/wm_table.h"
#include "format/wm_table_rows.h"

#include "format/wm_markdown_exporter.h"
#include "format/wm_markdown_renderer.h"
#include "export/wm_import.h"
#include "format/wm_html_to_markdown.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include "address_space_cap.h"
#include "format_test_util.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <malloc.h>
#include <optional>
#include <thread>

#include <zlib.h>

namespace {

wm_Table make(qint64 rows, qint64 cols, std::initializer_list<const char *> cells)
{
    wm_Table t;
    t.set_size(rows, cols);
    qint64 i = 0;
    for (const char *c : cells) {
        t.set_cell(i / cols, i % cols, QString::fromUtf8(c));
        ++i;
    }
    return t;
}

// The JSON of a rows x cols grid at its cheapest: one row of cols empty
// cells, the others without any (a few hundred bytes once packed).
QString sparse_grid_json(qint64 rows, qint64 cols)
{
    QString row = QStringLiteral("{\"content\":[") + QStringLiteral("{},").repeated(cols);
    row.chop(1);
    row += QStringLiteral("]}");
    return QStringLiteral("{\"content\":[{\"type\":\"table\",\"content\":[") + row +
           QStringLiteral(",{}").repeated(rows - 1) + QStringLiteral("]}]}");
}

QString cell_json(const char *kind, const char *paras)
{
    return QStringLiteral("{\"type\":\"%1\",\"attrs\":{\"colspan\":1,\"rowspan\":1,\"colwidth\":null,"
                          "\"background\":null},\"content\":[%2]}")
        .arg(QLatin1String(kind), QString::fromUtf8(paras));
}

// How a flag's table was read before its JSON was read from its UTF-8:
// the JSON made a text first.
wm_Table read_as_text(const QString &table_text)
{
    wm_Table t;
    const QString json = wm_Table::get_json_text(table_text);
    if (!json.isEmpty())
        t.parse_json(json);
    return t;
}

// bytes packed as a flag's table text packs its JSON, before its last
// Base64: gzip, then Base64.
QByteArray gzip_base64(const QByteArray &bytes)
{
    z_stream zs = {};
    deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out.toBase64();
}

} // namespace

TEST(Table, WritesTheEditorJsonExactly)
{
    wm_Table t = make(1, 2, {"a", "b"});
    auto text = [](const char *s) {
        return QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}")
            .arg(QLatin1String(s));
    };
    auto doc = [&](const char *kind) {
        return QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[{\"type\":\"row\","
                              "\"content\":[%1,%2]}]}]}")
            .arg(cell_json(kind, text("a").toUtf8()), cell_json(kind, text("b").toUtf8()));
    };
    EXPECT_EQ(t.generate_json(), doc("cell"));
    t.set_has_row_header(true);
    EXPECT_EQ(t.generate_json(), doc("header"));
    EXPECT_EQ(wm_Table::generate_cell_json(QStringLiteral("x\n\ny"), false),
              cell_json("cell", "{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"x\"}]},"
                                "{\"type\":\"paragraph\"},"
                                "{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"y\"}]}"));
}

// Cells survive a write and a read through the packed flag text, including
// characters that must be escaped in JSON.
TEST(Table, CellsRoundTripThroughTableText)
{
    struct Case
    {
        const char *cell;
        const char *read_back;
    } cases[] = {
        {"x\n\ny", "x\n\ny"},
        {"\nx", "x"}, // leading empty paragraphs vanish
        {"say \"hi\" \\ there", "say \"hi\" \\ there"},
        {"tab\there", "tab\there"},     // escaped now, so no longer lost
        {"cr\rinside", "cr\rinside"},   // used to make the JSON unreadable
        {"bell\x07x", "bell\x07x"},      // other control characters are escaped too
        {"**bold** \xe4\xb8\xad\xe6\x96\x87 ![img:k]", "**bold** \xe4\xb8\xad\xe6\x96\x87 ![img:k]"},
    };
    for (const auto &c : cases) {
        wm_Table t = make(2, 2, {"", c.cell, "z", ""});
        t.set_has_col_header(true);
        QString flag_text = t.get_table_text();
        ASSERT_FALSE(flag_text.isEmpty());
        wm_Table back(flag_text);
        EXPECT_EQ(back.row_count(), 2);
        EXPECT_EQ(back.col_count(), 2);
        EXPECT_EQ(back.get_cell(0, 1), QString::fromUtf8(c.read_back)) << c.cell;
        EXPECT_EQ(back.get_cell(1, 0), QStringLiteral("z"));
        EXPECT_FALSE(back.has_row_header());
        EXPECT_TRUE(back.has_col_header());
    }
}

// A table read from the text it was just packed into is the table that
// unpacking that text gives, whatever its cells hold and whichever
// headers it has.
TEST(Table, ReadingJustPackedTextEqualsUnpackingIt)
{
    const char *cells[] = {
        "plain",           "", "\n\nafter empty lines", "ends with a line\n", "x\n\ny",
        "say \"hi\" \\",   "tab\there", "cr\rinside", "bell\x07x", "zero\xe2\x80\x8bwidth",
        "object \xef\xbf\xbc char", "\xf0\x9f\x98\x80 emoji", "\xef\xbf\xbf nonchar", "\xf0\x9f\xbf\xbe plane one",
    };
    struct Shape
    {
        qint64 rows, cols;
        bool row_header, col_header;
    } shapes[] = {{2, 2, false, false}, {2, 2, true, false}, {2, 2, false, true}, {2, 2, true, true},
                  {1, 3, false, true},  {3, 1, true, false}, {1, 1, true, false}, {1, 1, false, false},
                  {0, 2, true, true},   {2, 0, true, true}};
    for (const char *cell : cells) {
        for (const Shape &shape : shapes) {
            wm_Table t;
            t.set_size(shape.rows, shape.cols);
            t.set_cell(0, 0, QString::fromUtf8(cell));
            t.set_cell(shape.rows - 1, shape.cols - 1, QStringLiteral("last ") + QString::fromUtf8(cell));
            t.set_has_row_header(shape.row_header);
            t.set_has_col_header(shape.col_header);
            const QString text = t.get_table_text();
            EXPECT_EQ(wm_Table(text), wm_Table::unpacked(text))
                << cell << " " << shape.rows << "x" << shape.cols << " " << shape.row_header << shape.col_header;
        }
    }
    // A lone half of a surrogate pair.
    wm_Table lone;
    lone.set_size(1, 1);
    lone.set_cell(0, 0, QString(QChar(0xD83D)) + QStringLiteral("x"));
    const QString text = lone.get_table_text();
    EXPECT_EQ(wm_Table(text), wm_Table::unpacked(text));
}

TEST(Table, UnreadableTextGivesEmptyTable)
{
    const QString garbage[] = {
        QString(),
        QStringLiteral("not base64!"),
        QString::fromLatin1(QByteArray("aGVsbG8=").toBase64()),  // Base64 of non-gzip data
        QString::fromLatin1(QByteArray("!!!!").toBase64()),       // inner text not Base64
        wm_Table::get_table_text(QStringLiteral("{\"type\":\"doc\"")), // truncated JSON
        wm_Table::get_table_text(QStringLiteral("[1,2]")),
        wm_Table::get_table_text(QStringLiteral("{\"content\":[{\"type\":\"para\"}]}")),
    };
    for (const QString &g : garbage) {
        wm_Table t(g);
        EXPECT_EQ(t.row_count(), 0) << g.toStdString();
        EXPECT_EQ(t.col_count(), 0);
        EXPECT_FALSE(t.has_row_header());
    }
    EXPECT_EQ(wm_Table::get_json_text(QString()), QString());
    EXPECT_EQ(wm_Table::get_table_text(QString()), QString());
}

TEST(Table, ReadsRaggedRowsAndHeaders)
{
    QString json = QStringLiteral(
        "{\"type\":\"doc\",\"content\":[{\"type\":\"heading\"},{\"type\":\"table\",\"content\":["
        "{\"type\":\"row\",\"content\":[{\"type\":\"header\",\"content\":[{\"type\":\"paragraph\",\"content\":"
        "[{\"type\":\"text\",\"text\":\"h\",\"marks\":[{\"type\":\"bold\"}]},{\"type\":\"image\"},"
        "{\"type\":\"text\",\"text\":\"1\"}]}]}]},"
        "{\"type\":\"row\",\"content\":[{\"type\":\"header\"},{\"type\":\"cell\"},{\"type\":\"cell\",\"content\":"
        "[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"c\"}]}]}]},"
        "{\"type\":\"row\",\"content\":[{\"type\":\"header\"},{\"type\":\"cell\"}]}]}]}");
    wm_Table t;
    t.parse_json(json);
    EXPECT_EQ(t.row_count(), 3);
    EXPECT_EQ(t.col_count(), 3);
    EXPECT_EQ(t.get_cell(0, 0), QStringLiteral("h1"));
    EXPECT_EQ(t.get_cell(0, 2), QString());
    EXPECT_EQ(t.get_cell(1, 2), QStringLiteral("c"));
    EXPECT_EQ(t.get_cell(2, 2), QString());
    EXPECT_TRUE(t.has_row_header());
    EXPECT_TRUE(t.has_col_header());
    // A first row without content also counts as a header row.
    t.parse_json(QStringLiteral("{\"content\":[{\"type\":\"table\",\"content\":[{\"type\":\"row\"}]}]}"));
    EXPECT_TRUE(t.has_row_header());
    EXPECT_FALSE(t.has_col_header());
    EXPECT_EQ(t.row_count(), 1);
    EXPECT_EQ(t.col_count(), 0);
}

TEST(Table, MarkdownAndHtmlCopies)
{
    wm_Table t = make(1, 2, {"a", "b"});
    QString md, html;
    t.get_markdown_text(&md, &html);
    EXPECT_EQ(md, QStringLiteral("| | |\n| --- | --- |\n| a | b |\n"));
    EXPECT_TRUE(html.endsWith(QStringLiteral("<table><tr><td>a<br/></td><td>b<br/></td></tr></table></body></html>")))
        << html.toStdString();
    t.set_has_row_header(true);
    t.get_markdown_text(&md, nullptr);
    EXPECT_EQ(md, QStringLiteral("| a | b |\n| --- | --- |\n"));

    wm_Table c = make(2, 2, {"h", "x", "k", "y<z\nw|v"});
    c.set_has_col_header(true);
    c.get_markdown_text(&md, &html);
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<table><tr><th>h<br/></th><td>x<br/></td></tr><tr><th>k<br/></th><td>y&lt;z<br/>w|v<br/></td></tr></table>")))
        << html.toStdString();
    EXPECT_EQ(md, QStringLiteral("| | |\n| --- | --- |\n| h | x |\n| k | y\\<z w\\|v |\n"));

    // Cell HTML keeps inline formatting; only safe links stay links.
    wm_Table f = make(1, 1, {"**b** `c` ~~d~~\n# h a://x.y https://x.y"});
    f.get_markdown_text(nullptr, &html);
    EXPECT_TRUE(html.contains(QStringLiteral("<td><b>b</b> <code>c</code> <s>d</s><br/>h a://x.y <a "
                                             "href=\"https://x.y\">https://x.y</a><br/></td>")))
        << html.toStdString();
}

TEST(Table, GridOperations)
{
    wm_Table t = make(2, 2, {"a", "b", "c", "d"});
    t.set_size(3, 1);
    EXPECT_EQ(t.row_count(), 3);
    EXPECT_EQ(t.col_count(), 1);
    EXPECT_EQ(t.get_cell(0, 0), QStringLiteral("a"));
    EXPECT_EQ(t.get_cell(1, 0), QStringLiteral("c"));
    EXPECT_EQ(t.get_cell(2, 0), QString());
    t.set_size(-1, 4);
    EXPECT_EQ(t.col_count(), 1);
    t.set_cell(5, 0, QStringLiteral("x"));
    EXPECT_EQ(t.get_cell(5, 0), QString());
    EXPECT_FALSE(t.is_valid_cell(0, 1));
    t.add_col();
    t.add_row();
    EXPECT_EQ(t.row_count(), 4);
    EXPECT_EQ(t.col_count(), 2);
    t.extend_rows(2);
    EXPECT_EQ(t.row_count(), 4);
    EXPECT_EQ(t.generate_json().count(QStringLiteral("\"type\":\"cell\"")), 8);

    wm_Table e = make(2, 2, {"", "b", "c", "d"});
    quint64 joins = 99;
    EXPECT_EQ(e.extract_texts(&joins), QStringLiteral("b\nc\nd"));
    EXPECT_EQ(joins, 2u);

    wm_TextTable tt;
    tt.set_table_text(e.get_table_text());
    EXPECT_EQ(tt.numberOfRows(), 2u);
    tt.set_table_text(QString());
    EXPECT_EQ(tt.numberOfRows(), 0u);
}

// A 646-byte archive held a table flag of 5,000 x 5,000 cells: reading it
// took 6 GB and aborted, and as the sheet was stored every later start hung
// drawing it. A grid past the bounds is not read (its flag then shows as
// text); grids up to the bounds are read as ever.
TEST(Table, AFlagSpellingAGridPastTheBoundsIsNotRead)
{
    const struct
    {
        qint64 rows, cols;
        bool read;
    } cases[] = {
        {5000, 5000, false},
        {1, wm_Table::kMaxCols + 1, false},
        {wm_Table::kMaxCells + 1, 1, false},
        {wm_Table::kMaxCells / wm_Table::kMaxCols + 1, wm_Table::kMaxCols, false},
        {1, wm_Table::kMaxCols, true},
        {wm_Table::kMaxCells, 1, true},
        {wm_Table::kMaxCells / wm_Table::kMaxCols, wm_Table::kMaxCols, true},
    };
    // The renderer's first use draws its pictures, which starts Qt's drawing
    // threads; a new thread reserves far more address space than the cap
    // leaves on a machine with many cores, and Qt waits for ever on one that
    // could not start. Everything that starts threads happens before the cap.
    (void)wm_MarkdownRenderer::shared_renderer()->generate_content(QStringLiteral("warm"), wm_Range::none(), QString(),
                                                                   QString(), QString(), QString(), 20.0);
    for (const auto &c : cases) {
        const QString text = wm_Table::get_table_text(sparse_grid_json(c.rows, c.cols));
        EXPECT_LT(text.size(), 4096) << c.rows << "x" << c.cols;
        const QString flag = QStringLiteral("![tbl:") + text + QStringLiteral("]");
        wm_AttributedString shown;
        {
            const AddressSpaceCap cap(512LL << 20);
            const wm_Table table(text);
            EXPECT_EQ(c.read ? c.rows : 0, table.row_count()) << c.rows << "x" << c.cols;
            EXPECT_EQ(c.read ? c.cols : 0, table.col_count()) << c.rows << "x" << c.cols;
            if (!c.read)
                shown = wm_MarkdownRenderer::shared_renderer()->generate_content(
                    QStringLiteral("before\n") + flag + QStringLiteral("\nafter"), wm_Range::none(), QString(),
                    QString(), QString(), QString(), 20.0);
        }
        if (!c.read)
            EXPECT_TRUE(shown.string().contains(flag)) << c.rows << "x" << c.cols << ": the flag is not shown as text";
    }
}

// The sheets list's card of a sheet holding a flag past the bounds once said
// "[Table]" while the editor showed the flag as a line of text; it shows the
// text too, and a readable table still gives the word.
TEST(Table, TheCardOfAFlagPastTheBoundsShowsItsTextAsTheEditorDoes)
{
    const QString word = QStringLiteral("[%1]").arg(wm_localized(QStringLiteral("flag_tbl")));
    const struct
    {
        qint64 rows, cols;
        bool read;
    } cases[] = {{1, wm_Table::kMaxCols + 1, false}, {wm_Table::kMaxCells + 1, 1, false}, {2, 2, true}};
    for (const auto &c : cases) {
        const QString flag =
            QStringLiteral("![tbl:") + wm_Table::get_table_text(sparse_grid_json(c.rows, c.cols)) + QStringLiteral("]");
        quint64 loc = 0;
        const QString card = wm_MarkdownExporter::shared_exporter()
                                 ->export_for_summary(QStringLiteral("before\n") + flag + QStringLiteral("\nafter"), loc)
                                 .string();
        if (c.read) {
            EXPECT_EQ(QStringLiteral("before ") + word + QStringLiteral(" after"), card);
        } else {
            EXPECT_FALSE(card.contains(word)) << c.rows << "x" << c.cols;
            EXPECT_TRUE(card.startsWith(QStringLiteral("before ") + flag)) << c.rows << "x" << c.cols;
        }
    }
}

// The JSON of a flag inflates to no more than the bounds allow: a stream of
// a few kilobytes that swells past that gives no table.
TEST(Table, AFlagInflatingPastItsBoundGivesNoTable)
{
    const auto one_cell = [](qsizetype length) {
        return QStringLiteral("{\"content\":[{\"type\":\"table\",\"content\":[{\"content\":[{\"content\":["
                              "{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"") +
               QString(length, u'x') + QStringLiteral("\"}]}]}]}]}]}");
    };
    const QString long_cell = wm_Table::get_table_text(one_cell(1 << 20));
    EXPECT_EQ(1 << 20, wm_Table(long_cell).get_cell(0, 0).size()) << "a long cell is read";
    // Packed by hand: packing refuses a JSON that large.
    const QString swelling = QString::fromLatin1(
        wm_StringUtils::gzip_content(one_cell(wm_Table::kMaxJsonBytes)).toLatin1().toBase64());
    EXPECT_LT(swelling.size(), 256 * 1024);
    const AddressSpaceCap cap(512LL << 20);
    EXPECT_EQ(QString(), wm_Table::get_json_text(swelling));
    EXPECT_EQ(0, wm_Table(swelling).row_count());
}

// Adding a row walked every row of the table: built row by row (a pasted
// page, an imported pipe table) a table of n rows took n * n / 2 steps,
// minutes for this one.
TEST(Table, AddingARowTouchesOnlyTheNewRow)
{
    wm_Table t;
    t.set_size(1, 2);
    t.set_cell(0, 1, QStringLiteral("kept"));
    for (qint64 i = 1; i < 400000; ++i)
        t.add_row();
    EXPECT_EQ(400000, t.row_count());
    EXPECT_EQ(2, t.col_count());
    EXPECT_EQ(QStringLiteral("kept"), t.get_cell(0, 1));
    t.set_cell(399999, 1, QStringLiteral("last"));
    EXPECT_EQ(QStringLiteral("last"), t.get_cell(399999, 1));
    EXPECT_EQ(QString(), t.get_cell(399998, 1));
}

namespace {

// A grid of rows x cols cells of the same three-byte character (so that a
// JSON of many megabytes takes less memory as text), the last cell's
// length set so that the table's JSON bytes come to json_bytes or just under.
wm_Table wide_table(qint64 rows, qint64 cols, qsizetype json_bytes)
{
    wm_Table t;
    t.set_size(rows, cols);
    const qsizetype per_cell = json_bytes / (3 * rows * cols);
    for (qint64 i = 0; i < rows * cols; ++i)
        t.set_cell(i / cols, i % cols, QString(per_cell, QChar(0x8868)));
    const qsizetype over = t.json_bytes() - json_bytes; // rounded up to whole characters
    const qsizetype rest = over > 0 ? -((over + 2) / 3) : -over / 3;
    t.set_cell(rows - 1, cols - 1, QString(per_cell + rest, QChar(0x8868)));
    return t;
}

} // namespace

// json_bytes() is never less than the JSON written, whatever the cells hold
// (escapes, lines, characters of every UTF-8 length, a lone surrogate).
TEST(Table, JsonBytesCoverTheJsonWritten)
{
    wm_Table t = make(2, 3, {"", "plain", "two\nlines", "\"quoted\" \\ tab\tcr\r\x01", "\xc3\xa9\xe8\xa1\xa8\xf0\x9f\x98\x80", "\n\nlead"});
    t.set_cell(1, 2, t.get_cell(1, 2) + QChar(0xD800));
    for (const bool header : {false, true}) {
        t.set_has_row_header(header);
        t.set_has_col_header(header);
        const qsizetype written = t.generate_json().toUtf8().size();
        EXPECT_GE(t.json_bytes(), written) << header;
        EXPECT_LE(t.json_bytes(), written + 16) << header;
    }
    t.add_row();
    t.set_cell(0, 0, QStringLiteral("changed"));
    EXPECT_GE(t.json_bytes(), t.generate_json().toUtf8().size());
    t.set_size(1, 1);
    EXPECT_GE(t.json_bytes(), t.generate_json().toUtf8().size());
}

// A 5,000 x 20 table of 96-character cells packed into a text that read
// back as an empty table (its JSON passed what reading inflates). A table
// whose text can be read is packed and reads back as it was; past that it
// is not packed at all, and a pasted or imported one stays text.
TEST(Table, WhatIsPackedReadsBackAndATablePastThatStaysText)
{
    const qsizetype bound = wm_Table::kMaxJsonBytes;
    const wm_Table at = wide_table(4, 2, bound);
    ASSERT_TRUE(at.readable());
    const QString text = at.get_table_text();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(wm_Table::unpacked(text) == at) << "the table at the bound reads back";

    const wm_Table past = wide_table(4, 2, bound + 64);
    EXPECT_FALSE(past.readable());
    EXPECT_EQ(QString(), past.get_table_text());
    EXPECT_EQ(QString(), wm_Table::get_table_text(past.get_json_text()));

    // Pasted: the page's table past the bound comes as lines of text; one
    // within it as a table.
    auto html_of = [](const wm_Table &t) {
        QString html = QStringLiteral("<table>");
        for (qint64 r = 0; r < t.row_count(); ++r) {
            html += QStringLiteral("<tr>");
            for (qint64 c = 0; c < t.col_count(); ++c)
                html += QStringLiteral("<td>") + t.get_cell(r, c) + QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
        }
        return html + QStringLiteral("</table>");
    };
    wm_HtmlConvertOptions options;
    const QString pasted_past = wm_HtmlToMarkdown(options).convert(html_of(past));
    EXPECT_FALSE(pasted_past.contains(QStringLiteral("![tbl:")));
    EXPECT_TRUE(pasted_past.contains(past.get_cell(3, 1)));
    const wm_Table small = make(2, 2, {"a", "b", "c", "d"});
    EXPECT_TRUE(wm_HtmlToMarkdown(options).convert(html_of(small)).contains(QStringLiteral("![tbl:")));

    // Imported: the rows that fit make the table, the row that would pass
    // the bound and those after it stay lines; every table made reads back.
    const QString cell = past.get_cell(0, 0);
    const QStringList lines = {QStringLiteral("| h | h |"), QStringLiteral("| --- | --- |"),
                               QStringLiteral("| %1 | %1 |").arg(cell), QStringLiteral("| %1 | %1 |").arg(cell),
                               QStringLiteral("| %1 | %1 |").arg(cell), QStringLiteral("| %1 | %1 |").arg(cell)};
    wm_ImportTable importer;
    QString out;
    QStringList fed;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (importer.feed(lines[i], lines.value(i + 1), [](const QString &s) { return s; }, out) !=
            wm_ImportTable::Line::Taken)
            fed.append(lines[i]);
    importer.close(out);
    ASSERT_EQ(1, fed.size()) << "the last row stays a line";
    const qsizetype flag = out.indexOf(QStringLiteral("![tbl:"));
    ASSERT_GE(flag, 0);
    const wm_Table imported(out.mid(flag + 6, out.indexOf(u']', flag) - flag - 6));
    EXPECT_EQ(4, imported.row_count());
    EXPECT_EQ(2, imported.col_count());
}

// Reading a table's JSON once went through a general JSON reader and many
// copies per cell, the most of a start with a large table shown. What it
// reads and what it refuses stay as they were, for the JSON the table
// writes and for every other shape: a refused text leaves the table as it
// was, an accepted one replaces it.
TEST(Table, ReadingJsonAcceptsAndRefusesWhatItAlwaysDid)
{
    wm_Table written = make(2, 3, {"a", "say \"hi\" \\", "x\n\ny", "tab\tcr\rbell\x07", "\xf0\x9f\x98\x80 \xc3\xa9", ""});
    written.set_has_row_header(true);
    const QString json = written.generate_json();
    const QString first_cell = QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"a\"}]}");
    auto with = [&](const QString &text) { return QString(json).replace(QStringLiteral("\"text\":\"a\""), text); };
    auto one_cell = [&](const QString &cell) {
        wm_Table t = make(2, 3, {"", "say \"hi\" \\", "x\n\ny", "tab\tcr\rbell\x07", "\xf0\x9f\x98\x80 \xc3\xa9", ""});
        t.set_cell(0, 0, cell);
        t.set_has_row_header(true);
        return std::optional<wm_Table>(t);
    };
    auto grid = [](qint64 rows, qint64 cols, const QString &last) {
        wm_Table t;
        t.set_size(rows, cols);
        if (rows > 0 && cols > 0)
            t.set_cell(rows - 1, cols - 1, last);
        return t;
    };
    auto grid_json = [&](qint64 rows, qint64 cols) { return grid(rows, cols, QStringLiteral("x")).generate_json(); };
    const std::optional<wm_Table> refused;
    wm_Table ragged = one_cell(QStringLiteral("a")).value();
    ragged.set_cell(1, 2, QString());
    wm_Table no_header = one_cell(QStringLiteral("a")).value();
    no_header.set_has_row_header(false);
    wm_Table column_header = grid(3, 2, QStringLiteral("x"));
    column_header.set_has_col_header(true);
    wm_Table empty_row;
    empty_row.set_size(1, 0);
    empty_row.set_has_row_header(true);
    const struct
    {
        const char *name;
        QString json;
        std::optional<wm_Table> read;
    } cases[] = {
        {"as written", json, written},
        {"spaced", QString(json).replace(QStringLiteral(",\""), QStringLiteral(", \"")), written},
        {"pretty", QString::fromUtf8(QJsonDocument::fromJson(json.toUtf8()).toJson()), written},
        {"column header", column_header.generate_json(), column_header},
        {"escaped solidus", with(QStringLiteral("\"text\":\"\\/a\\u00e9\\u0001\"")),
         one_cell(QStringLiteral("/a\u00e9") + QChar(1))},
        {"lone surrogate escape", with(QStringLiteral("\"text\":\"\\ud800a\"")),
         one_cell(QChar(0xD800) + QStringLiteral("a"))},
        {"raw tab", with(QStringLiteral("\"text\":\"a\tb\"")), one_cell(QStringLiteral("ab"))},
        {"raw control character", with(QStringLiteral("\"text\":\"a\x01\"")), one_cell(QStringLiteral("a\x01"))},
        {"empty text", with(QStringLiteral("\"text\":\"\"")), one_cell(QString())},
        {"text not a string", with(QStringLiteral("\"text\":5")), one_cell(QString())},
        {"text node of another kind", with(QStringLiteral("\"text\":\"a\",\"type\":\"image\"")), one_cell(QString())},
        {"paragraph of another kind", QString(json).replace(first_cell, QStringLiteral("{\"type\":\"heading\"}")),
         one_cell(QString())},
        {"header misspelt", QString(json).replace(QStringLiteral("\"type\":\"header\""), QStringLiteral("\"type\":\"head\"")),
         no_header},
        {"row of another kind", QString(json).replace(QStringLiteral("\"type\":\"row\""), QStringLiteral("\"type\":\"rows\"")),
         written},
        {"ragged", QString(json).replace(QStringLiteral(",") + wm_Table::generate_cell_json(QString(), false) +
                                             QStringLiteral("]}]}]}"),
                                         QStringLiteral("]}]}]}")),
         ragged},
        {"no rows", QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[]}]}"), wm_Table()},
        {"rows not a list", QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":5}]}"),
         wm_Table()},
        {"a row of no cells",
         QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[{\"type\":\"row\",\"content\":[]}]}]}"),
         empty_row},
        {"trailing blank", json + QStringLiteral(" \n"), written},
        {"truncated", json.chopped(1), refused},
        {"trailing garbage", json + QStringLiteral("x"), refused},
        {"two documents", json + json, refused},
        {"in a list", QStringLiteral("[") + json + QStringLiteral("]"), refused},
        {"no table", QString(json).replace(QStringLiteral("\"type\":\"table\""), QStringLiteral("\"type\":\"tablex\"")),
         refused},
        {"table without rows", QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\"}]}"), refused},
        {"unescaped quote", with(QStringLiteral("\"text\":\"a\"b\"")), refused},
        {"unknown escape", with(QStringLiteral("\"text\":\"\\x\"")), one_cell(QStringLiteral("x"))},
        {"short escape", with(QStringLiteral("\"text\":\"\\u12\"")), refused},
        {"empty", QString(), refused},
        {"at the bounds", grid_json(wm_Table::kMaxCells / wm_Table::kMaxCols, wm_Table::kMaxCols),
         grid(wm_Table::kMaxCells / wm_Table::kMaxCols, wm_Table::kMaxCols, QStringLiteral("x"))},
        {"one column past the bounds", grid_json(1, wm_Table::kMaxCols + 1), refused},
        {"one row past the bounds", grid_json(wm_Table::kMaxCells / wm_Table::kMaxCols + 1, wm_Table::kMaxCols),
         refused},
    };
    const wm_Table before = make(1, 1, {"before"});
    for (const auto &c : cases) {
        wm_Table t = before;
        t.parse_json(c.json);
        EXPECT_TRUE(t == c.read.value_or(before)) << c.name << ": " << t.row_count() << "x" << t.col_count() << " "
                                                  << t.get_cell(0, 0).toStdString();
        if (c.read)
            EXPECT_EQ(t.json_bytes(), wm_Table(*c.read).json_bytes()) << c.name;
        // A flag's JSON is read from its inflated UTF-8 as its text is read.
        const QString packed = wm_Table::get_table_text(c.json);
        EXPECT_TRUE(wm_Table::unpacked(packed) == read_as_text(packed)) << c.name;
    }
    // Bytes that are no UTF-8 in a cell: no table, as the text's reading
    // refuses them.
    QByteArray bad = json.toUtf8();
    bad.replace("\"text\":\"a\"", "\"text\":\"a\xff\xfe\"");
    const QString packed = QString::fromLatin1(gzip_base64(bad).toBase64());
    EXPECT_EQ(0, wm_Table::unpacked(packed).row_count());
    EXPECT_TRUE(wm_Table::unpacked(packed) == read_as_text(packed));
}

namespace {

// The flag of a rows x cols table of distinct cells, packed without the
// table being kept as read (as a stored sheet's flag is at a start), and
// read nowhere before: its last cell differs from every earlier call's.
QString unread_table_text(qint64 rows, qint64 cols, const QString &tag)
{
    static int calls = 0;
    wm_Table t;
    t.set_size(rows, cols);
    for (qint64 r = 0; r < rows; ++r)
        for (qint64 c = 0; c < cols; ++c)
            t.set_cell(r, c, QStringLiteral("%1 %2 %3").arg(tag).arg(r).arg(c));
    t.set_cell(rows - 1, cols - 1, QStringLiteral("call %1").arg(++calls));
    return wm_Table::get_table_text(t.generate_json());
}

// How many table texts the read-ahead of markdown unpacked, on a thread
// of its own.
quint64 read_ahead_on_a_worker(const QString &markdown)
{
    quint64 read = 0;
    std::thread worker([&] {
        wm_Table::read_ahead(markdown);
        read = wm_Table::texts_read_here();
    });
    worker.join();
    return read;
}

} // namespace

// A start read the shown sheet's large table on the GUI thread before its
// first paint with it. Read ahead on a worker, the thread that shows the
// sheet takes each table as read, exactly as reading it would give, and
// reads none itself; flags past the read-ahead's count, and texts that are
// no flag, are left to it.
TEST(Table, TablesReadAheadOnAWorkerAreTakenNotReadAgain)
{
    QStringList texts;
    for (int i = 0; i < wm_Table::kMaxReadAhead + 1; ++i)
        texts << unread_table_text(3, 2, QStringLiteral("ahead%1").arg(i));
    QString markdown = QStringLiteral("# Tables\n\n![tbl:]\n");
    for (const QString &text : texts)
        markdown += QStringLiteral("![tbl:%1]\n").arg(text);
    markdown += QStringLiteral("![tbl:%1").arg(unread_table_text(1, 1, QStringLiteral("unclosed")));
    ASSERT_EQ(quint64(wm_Table::kMaxReadAhead), read_ahead_on_a_worker(markdown));

    const quint64 before = wm_Table::texts_read_here();
    for (int i = 0; i < wm_Table::kMaxReadAhead; ++i) {
        EXPECT_EQ(wm_Table::unpacked(texts[i]), wm_Table(texts[i])) << i;
        EXPECT_EQ(wm_Table(texts[i]).get_cell(2, 0), QStringLiteral("ahead%1 2 0").arg(i));
    }
    EXPECT_EQ(before + quint64(wm_Table::kMaxReadAhead), wm_Table::texts_read_here())
        << "only the comparisons' own readings";
    const wm_Table last(texts.last());
    EXPECT_EQ(before + quint64(wm_Table::kMaxReadAhead) + 1, wm_Table::texts_read_here());
    EXPECT_EQ(3, last.row_count());
}

// A thread asking for a table that another is reading waits for that
// reading instead of reading the text a second time: the table is read
// once, whichever thread comes first.
TEST(Table, ATableBeingReadIsReadOnceByWhicheverThreadComesFirst)
{
    const QString text = unread_table_text(600, 20, QStringLiteral("once"));
    quint64 worker_read = 0;
    std::atomic<bool> started{false};
    std::thread worker([&] {
        started = true;
        wm_Table::read_ahead(QStringLiteral("![tbl:%1]").arg(text));
        worker_read = wm_Table::texts_read_here();
    });
    while (!started)
        std::this_thread::yield();
    const quint64 before = wm_Table::texts_read_here();
    const wm_Table shown(text);
    const quint64 here = wm_Table::texts_read_here() - before;
    worker.join();
    EXPECT_EQ(1u, here + worker_read) << "read here " << here << ", by the worker " << worker_read;
    EXPECT_EQ(wm_Table::unpacked(text), shown);
}

// A cell past the bound is cut: the table keeps its first part (whole lines
// where one ends within the bound), the rest follows as lines of at most the
// bound (broken after a blank where one is), and no character is lost. A
// table whose cells all fit is not cut.
TEST(Table, ACellPastTheBoundIsCutAndItsRestKeptAsLines)
{
    const qsizetype B = wm_Table::kMaxCellChars;
    const QString words = QStringLiteral("word ").repeated(3 * B / 5);
    const QString emoji = QString(B - 1, u'x') + QStringLiteral("\U0001F600") + QString(10, u'y');
    const struct
    {
        const char *name;
        QStringList cells;
        QString kept0;     // what the first cell keeps
        qsizetype lines;   // lines of the rest
    } cases[] = {
        {"one long word", {QString(2 * B + 7, u'x')}, QString(B, u'x'), 2},
        {"words", {words}, words.left(B), 2},
        {"lines within the bound", {QStringLiteral("a\nb\n") + QString(B, u'c')}, QStringLiteral("a\nb"), 1},
        {"a character of two units at the cut", {emoji}, QString(B - 1, u'x'), 1},
        {"empty lines in the rest", {QString(B, u'x') + QStringLiteral("z\n\nend\n")}, QString(B, u'x'), 4},
        {"two long cells and a short one", {QString(B + 1, u'p'), QStringLiteral("short"), QString(B + 2, u'q')},
         QString(B, u'p'), 2},
        {"all within the bound", {QString(B, u'x'), QStringLiteral("b")}, QString(B, u'x'), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_Table t;
        t.set_size(1, c.cells.size());
        t.set_has_row_header(true);
        for (qsizetype i = 0; i < c.cells.size(); ++i)
            t.set_cell(0, i, c.cells[i]);
        EXPECT_EQ(t.has_long_cells(), c.lines > 0);
        const wm_TableCut cut = t.cut();
        EXPECT_EQ(cut.table.get_cell(0, 0), c.kept0);
        EXPECT_TRUE(cut.table.has_row_header());
        EXPECT_FALSE(cut.table.has_long_cells());
        const QStringList rest = cut.rest.isEmpty() ? QStringList() : cut.rest.split(u'\n');
        EXPECT_EQ(rest.size(), c.lines) << cut.rest.left(80).toStdString();
        for (const QString &line : rest)
            EXPECT_LE(line.size(), B);
        // Every character is kept, in order: each cell begins with its
        // part, and the rest holds what follows, cell after cell; only line
        // ends are added.
        QString rests;
        for (qsizetype i = 0; i < c.cells.size(); ++i) {
            const QString part = cut.table.get_cell(0, i);
            EXPECT_TRUE(c.cells[i].startsWith(part)) << i;
            rests += c.cells[i].mid(part.size());
        }
        EXPECT_EQ(rests.remove(u'\n'), QString(cut.rest).remove(u'\n'));
        EXPECT_TRUE(QStringView(cut.rest).isValidUtf16());
        // The cut table knows the JSON its cells take, as one built cell by
        // cell does.
        wm_Table built;
        built.set_size(1, c.cells.size());
        for (qsizetype i = 0; i < c.cells.size(); ++i)
            built.set_cell(0, i, cut.table.get_cell(0, i));
        EXPECT_EQ(built.json_bytes(), cut.table.json_bytes());
    }
}

// The reading ahead at start serves its first asker (the chat pane's count
// of the sheet's head); a table of a cell of millions of characters has no
// room among the tables kept, and the sheet's slice that showed it read it
// again before it took the cut kept. The rows of a table take a kept cut
// without reading the table.
TEST(Table, ATablesRowsTakeAKeptCutWithoutReadingTheTableAgain)
{
    wm_Table t;
    t.set_size(1, 1);
    t.set_cell(0, 0, QString(9 * 1000 * 1000, u'x')); // past the room of the tables kept
    const QString text = wm_Table::get_table_text(t.generate_json());
    std::thread worker([&] { wm_Table::read_ahead(QStringLiteral("![tbl:%1]").arg(text)); });
    worker.join();
    EXPECT_EQ(1, wm_Table(text).row_count()) << "the first asker";
    const quint64 before = wm_Table::texts_read_here();
    const wm_TableRows rows(text, QStringLiteral("p1_normal"), true, false);
    EXPECT_EQ(0u, wm_Table::texts_read_here() - before) << "read again for its rows";
    ASSERT_TRUE(rows.cut());
    EXPECT_EQ(wm_Table::kMaxCellChars, rows.cut()->table.get_cell(0, 0).size());
}

// The whole table a start read ahead was kept for an asker that never came
// once the sheet took its cut (the sheet shows the cut; its head is counted
// from what it shows), and the cut itself for the whole run after the
// sheet had stored it: with a cell of 20 M characters, 80 MB besides the
// document's own copy. Both go once the rows that took the cut are done.
TEST(Table, ATableReadAheadIsLetGoOnceItsCutIsTakenAndDone)
{
    const qsizetype kCellChars = 9 * 1000 * 1000; // past the room of the tables kept
    auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    wm_Table t;
    t.set_size(1, 1);
    t.set_cell(0, 0, QString(kCellChars, u'y'));
    const QString text = wm_Table::get_table_text(t.generate_json());
    t = wm_Table();
    const qint64 before = in_use();
    std::thread worker([&] { wm_Table::read_ahead(QStringLiteral("![tbl:%1]").arg(text)); });
    worker.join();
    {
        const wm_TableRows rows(text, QStringLiteral("p1_normal"), true, false);
        ASSERT_TRUE(rows.cut());
        EXPECT_EQ(kCellChars - wm_Table::kMaxCellChars, rows.cut()->rest.size() - rows.cut()->rest.count(u'\n'));
    }
    // Less than one copy of the cell (two bytes a character) is left.
    EXPECT_LT(in_use() - before, qint64(kCellChars) * 2);
    // Asked for again, the table is read and cut afresh.
    const quint64 reads = wm_Table::texts_read_here(), cuts = wm_Table::cuts_made_here();
    ASSERT_TRUE(wm_Table::cut_of(text));
    EXPECT_EQ(1u, wm_Table::texts_read_here() - reads);
    EXPECT_EQ(1u, wm_Table::cuts_made_here() - cuts);
}

// A sheet's tables are read ahead on a worker; one with a cell past the
// bound is cut there too, and the thread showing the sheet takes that cut
// (a cell of 20 M characters took a third of a second to cut before the
// first frame).
TEST(Table, ATableWithALongCellReadAheadIsCutByTheReader)
{
    wm_Table t;
    t.set_size(1, 2);
    t.set_cell(0, 0, QString(3 * wm_Table::kMaxCellChars, u'x'));
    t.set_cell(0, 1, QStringLiteral("short"));
    // Packed from its JSON: not among the tables this run has packed.
    const QString text = wm_Table::get_table_text(t.generate_json());
    std::thread worker([&] { wm_Table::read_ahead(QStringLiteral("![tbl:%1]").arg(text)); });
    worker.join();
    const quint64 before = wm_Table::cuts_made_here();
    const std::shared_ptr<const wm_TableCut> cut = wm_Table::cut_of(text);
    EXPECT_EQ(0u, wm_Table::cuts_made_here() - before) << "cut again here";
    ASSERT_TRUE(cut);
    const wm_TableCut whole = t.cut();
    EXPECT_EQ(cut->table, whole.table);
    EXPECT_EQ(cut->rest, whole.rest);
}
