// A sheet opened from its Markdown is stored in slices from the event loop;
// what it ends as must be exactly what one whole render would have stored,
// and nobody reading or editing through the storage may see the difference.
#include "format/wm_cell_place.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_table_rows.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "store/wm_options.h"
#include "format_test_util.h"
#include "sample_sheets.h"
#include "lumra_test.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMap>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <typeinfo>

namespace {

using Steps = wm_TextStorage::RenderingSteps;

// Every line its own slice; a few lines and characters; the defaults (timed
// slices of many pieces).
const Steps kEveryLine{1, 1, 1, 1, 0};
const Steps kSmall{3, 64, 1000, 40, 0};
const Steps kDefault{};

wm_AttributedString render(const QString &md)
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(md, wm_Range::none(), QString(), QString(),
                                                                    QString(), QString(), 40.0);
}

// The Markdown a storage holding the whole render of md gives back (the
// document keeps no carriage return: it ends a paragraph there).
QString stored_markdown(const QString &md) { return wm_TextStorage(render(md)).full_string(); }

QString b64(const QString &s) { return QString::fromLatin1(s.toUtf8().toBase64()); }

// A sheet of n lines of every kind the renderer knows, each kind meeting
// every other at some line boundary.
QString mixed_sheet(int n)
{
    wm_Table t;
    t.set_size(2, 2);
    t.set_has_row_header(true);
    t.set_cell(0, 0, "Name");
    t.set_cell(0, 1, "Value");
    t.set_cell(1, 0, "note![fnt:" + b64("2AD01ED2B82547688AA9FCE5C3AD1472:in a cell") + "]");
    t.set_cell(1, 1, "two\nlines");
    const QStringList kinds = {
        "# Heading @",
        "Plain line @ with **bold**, *italic*, `code()`, ::marked:: and https://example.org/@",
        "- item @",
        "\t- nested item @",
        "3. ordered item @",
        "4. next ordered item",
        "> quote @",
        "`` code line @",
        "`` code line @ continued",
        "%% comment @",
        "",
        "![tbl:" + t.get_table_text() + "]",
        "picture ![img:3f2a9c0d4b1e4f6a8d7c5b3a1e0f9d8c.png?beach.png?1920x1080?medium] after",
        "footnote @![fnt:" + b64("2AD01ED2B82547688AA9FCE5C3AD1472:note @") + "]",
        "---",
        "windows line @\r",
        "link ![lnk:" + b64("text @") + "?" + b64("https://lumra.app") + "?]",
    };
    QString md;
    // Each run of as many lines as there are kinds (a prime number) steps
    // through them by another stride, so that every kind comes after every
    // other one within kinds^2 lines.
    const qsizetype k = kinds.size();
    for (int i = 0; i < n; ++i) {
        const qsizetype kind = (i % k) * (i / k % k + 1) % k;
        md += QString(kinds[kind]).replace('@', QString::number(i)) + '\n';
    }
    return md;
}

// What an attribute value stands for, leaving out the ids and the object
// identities that every render makes anew.
QVariant comparable(quint16 key, const QVariant &v)
{
    const auto &k = wm_MarkdownRenderer::keys();
    if (key == WM_ATTR_ATTACHMENT) {
        const auto a = v.value<wm_TextAttachmentPtr>();
        if (!a)
            return v;
        QString s = QString::fromLatin1(typeid(*a).name()) + a->get_text();
        if (auto *f = dynamic_cast<wm_TextAttachmentFootnote *>(a.data()))
            s += QStringLiteral(" number %1").arg(f->number());
        return s;
    }
    if (key == k.text_table)
        return wm_MarkdownRenderer::table_text_of(v);
    if (key == k.text_table_block) {
        const auto b = v.value<wm_TextTableBlockPtr>();
        return b ? QStringLiteral("%1 %2").arg(b->draw_header_background()).arg(b->last_cell()) : QString();
    }
    if (key == WM_ATTR_PARAGRAPH_STYLE) {
        auto s = v.value<wm_ParagraphStyle>();
        if (!s.table_id.isEmpty())
            s.table_id = QStringLiteral("table");
        return QVariant::fromValue(s);
    }
    return v;
}

wm_Attributes comparable(const wm_Attributes &a)
{
    wm_Attributes out;
    for (const auto &[key, value] : a.entries())
        if (key != WM_ATTR_PARA_ID)
            out.set(key, comparable(key, value));
    return out;
}

QTextBlockFormat comparable(const QTextBlock &b)
{
    QTextBlockFormat f = b.blockFormat();
    f.clearProperty(wm_block_property::para_id);
    if (f.hasProperty(wm_block_property::table_id))
        f.setProperty(wm_block_property::table_id, QStringLiteral("table"));
    if (f.hasProperty(wm_block_property::paragraph_style))
        f.setProperty(wm_block_property::paragraph_style,
                      comparable(WM_ATTR_PARAGRAPH_STYLE, f.property(wm_block_property::paragraph_style)));
    return f;
}

// got and want hold the same characters with the same attributes and the
// same paragraphs (para ids change at the same places), in the same blocks.
void expect_same(const wm_TextStorage &got, const wm_TextStorage &want)
{
    const wm_AttributedString a = got.attributed_string(), b = want.attributed_string();
    ASSERT_EQ(a.string(), b.string());
    std::vector<qsizetype> cuts;
    for (const auto *t : {&a, &b})
        for (const auto &r : t->runs())
            cuts.push_back(r.start);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    auto same_para = [](const wm_AttributedString &t, qsizetype pos) {
        return t.attribute(WM_ATTR_PARA_ID, pos) == t.attribute(WM_ATTR_PARA_ID, pos - 1);
    };
    for (qsizetype pos : cuts) {
        ASSERT_EQ(comparable(a.attributes_at(pos)), comparable(b.attributes_at(pos))) << "at " << pos;
        if (pos > 0)
            ASSERT_EQ(same_para(a, pos), same_para(b, pos)) << "paragraph boundary at " << pos;
    }
    ASSERT_EQ(got.document()->blockCount(), want.document()->blockCount());
    for (QTextBlock x = got.document()->begin(), y = want.document()->begin(); x.isValid(); x = x.next(), y = y.next())
        ASSERT_EQ(comparable(x), comparable(y)) << "block " << x.blockNumber();
    EXPECT_EQ(got.full_string(), want.full_string());
}

// What a view draws from a fragment: its characters and every property of
// its character format, the attributes riding on it as they compare above.
// Left out are the identities a render makes anew (an object's, a table
// cell's) and the look's hash, which counts them in.
struct ShownFragment
{
    QString text;
    QMap<int, QVariant> props;
    bool operator==(const ShownFragment &) const = default;
};

std::vector<ShownFragment> shown_fragments(const QTextBlock &b)
{
    std::vector<ShownFragment> out;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        ShownFragment shown{f.text(), {}};
        const auto props = f.charFormat().properties();
        for (auto p = props.constBegin(); p != props.constEnd(); ++p) {
            if (p.key() == wm_block_property::attachment_identity || p.key() == wm_block_property::table_identity ||
                p.key() == wm_block_property::look_identity)
                continue;
            const bool attribute = p.key() >= QTextFormat::UserProperty && p.key() < wm_block_property::para_id;
            shown.props.insert(p.key(),
                               attribute ? comparable(quint16(p.key() - QTextFormat::UserProperty), p.value())
                                         : p.value());
        }
        out.push_back(shown);
    }
    return out;
}

// got's document holds the same blocks as want's, fragment by fragment.
void expect_same_fragments(const wm_TextStorage &got, const wm_TextStorage &want)
{
    ASSERT_EQ(got.document()->blockCount(), want.document()->blockCount());
    for (QTextBlock x = got.document()->begin(), y = want.document()->begin(); x.isValid(); x = x.next(), y = y.next()) {
        ASSERT_EQ(comparable(x), comparable(y)) << "block " << x.blockNumber();
        const auto a = shown_fragments(x), b = shown_fragments(y);
        ASSERT_EQ(a.size(), b.size()) << "fragments of block " << x.blockNumber();
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE(a[i] == b[i]) << "block " << x.blockNumber() << " fragment " << i << ": \""
                                      << a[i].text.toStdString() << "\" against \"" << b[i].text.toStdString()
                                      << "\"";
    }
}

// Starts storing md in s in slices of steps; answers whether slices are to come.
bool started_in_slices(wm_TextStorage &s, const QString &md, const Steps &steps)
{
    s.set_rendering_steps(steps);
    s.set_full_string(md);
    return s.is_rendering();
}

// Runs the event loop until s has stored all its text; answers how many
// passes that took.
int store_by_slices(wm_TextStorage &s)
{
    int passes = 0;
    while (s.is_rendering() && passes < 100000) {
        QCoreApplication::processEvents();
        ++passes;
    }
    return passes;
}

// The lines of a text stored at first in slices of {4, 1000, 1, 1000, 0},
// and a list item after them whose look depends on the line before it.
const QString kStoredFirst = "first line\nsecond **bold** line\nthird line\nfourth line";
const QString kAfterIt = "\n- item after\n- second item\nplain tail\n";

// Edits around the end of kStoredFirst, the place where the part stored at
// first meets the rest.
struct StoredPartEdit
{
    const char *name;
    std::function<void(QTextCursor &)> edit;
    qsizetype at;
    bool needs_storing_first = false; // (else it finds no newline after the stored part)
};

std::vector<StoredPartEdit> stored_part_edits()
{
    const qsizetype loaded = kStoredFirst.size();
    return {
        {"in the middle", [](QTextCursor &c) { c.insertText("x"); }, 3},
        {"at the start", [](QTextCursor &c) { c.insertText("y"); }, 0},
        {"at the end of the stored part", [](QTextCursor &c) { c.insertText("z"); }, loaded},
        {"a list item at the end", [](QTextCursor &c) { c.insertText("- "); }, loaded - 11},
        {"return at the end", [](QTextCursor &c) { c.insertText("\n"); }, loaded},
        {"backspace at the end", [](QTextCursor &c) { c.deletePreviousChar(); }, loaded},
        {"all stored text away",
         [](QTextCursor &c) {
             c.setPosition(0, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         },
         loaded},
        {"delete at the end", [](QTextCursor &c) { c.deleteChar(); }, loaded, true},
    };
}

// With paragraph spacing on, a line's style depends on the line before it
// (a list's first item, a code block's first line): a chunk rendered without
// its prior line would show it. Settings are put back after each test.
class ProgressiveStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_spacing = m_opt->para_spacing();
        m_indent = m_opt->firstline_indent();
        m_opt->set_para_spacing(1.0);
        m_opt->set_firstline_indent(2);
        wm_MarkdownRenderer::shared_renderer()->reset();
    }
    void TearDown() override
    {
        m_opt->set_para_spacing(m_spacing);
        m_opt->set_firstline_indent(m_indent);
        wm_MarkdownRenderer::shared_renderer()->reset();
    }

    lumra_test::TempLibrary m_lib;
    wm_Options *m_opt = wm_Options::shared_options();
    double m_spacing = 0;
    qint64 m_indent = 0;
};

} // namespace

TEST_F(ProgressiveStorage, EndsAsTheWholeRenderWouldHaveStored)
{
    struct Case
    {
        QString name, md;
        Steps steps;
        int min_slices; // the text really went out in this many slices at least
    };
    std::vector<Case> cases;
    for (const auto &[file, md] : sample_sheets()) {
        cases.push_back({file + " line by line", md, kEveryLine, int(md.count('\n')) - 1});
        cases.push_back({file + " in small slices", md, kSmall, 1});
    }
    cases.push_back({"mixed line by line", mixed_sheet(80), kEveryLine, 79});
    cases.push_back({"mixed in small slices", mixed_sheet(300), kSmall, 50});
    cases.push_back({"mixed in default slices", mixed_sheet(3000), kDefault, 5});
    // Long enough that no machine stores it within one 4 ms slice.
    cases.push_back({"mixed in line-sized pieces of timed slices", mixed_sheet(3000), {3, 64, 1, 1, 4}, 2});
    cases.push_back({"one line without newline", "just **one** line", kEveryLine, 0});
    cases.push_back({"blank lines only", "\n\n\n", kEveryLine, 2});
    cases.push_back({"empty", "", kEveryLine, 0});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        wm_TextStorage whole(render(c.md));
        wm_TextStorage s;
        s.set_rendering_steps(c.steps);
        s.set_full_string(c.md);
        const int passes = store_by_slices(s);
        EXPECT_GE(passes, c.min_slices);
        EXPECT_EQ(s.is_rendering(), false);
        expect_same(s, whole);
        expect_same_fragments(s, whole);
        if (whole.full_string() == c.md)
            EXPECT_EQ(s.full_string(), c.md);
    }
}

// The flag of a rows x cols table whose cells tell their place; last_cell
// replaces the text of the last one.
QString table_flag(int rows, int cols, const QString &last_cell = QString())
{
    wm_Table t;
    t.set_size(rows, cols);
    t.set_has_row_header(true);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t.set_cell(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
    if (!last_cell.isNull())
        t.set_cell(rows - 1, cols - 1, last_cell);
    return "![tbl:" + t.get_table_text() + "]";
}

// A table renders from its one line to far more text than a piece holds:
// it is stored a few rows at a time, each piece ending with a whole row,
// and ends as it would have been stored at once, also where it was shown
// (laid out) before its later rows came.
TEST_F(ProgressiveStorage, ALargeTableIsStoredInPiecesOfWholeRows)
{
    const QString table = table_flag(40, 3);
    struct Case
    {
        const char *name;
        QString md;
        Steps steps;
        int min_slices;
    };
    const std::vector<Case> cases = {
        {"a table alone", table + "\n", kSmall, 10},
        {"between text", "# Title\nbefore\n" + table + "\nafter **bold**\n- item\n", kSmall, 10},
        {"two tables in a row", table + "\n" + table_flag(30, 4) + "\n", kSmall, 10},
        {"a table ending the text", "before\n" + table, kSmall, 10},
        // The later rows go between the line's text before and after the
        // table; the line end after it takes the last cell's look.
        {"inside a line's text", "before\nsome **text** " + table + " and *more*\nafter\n", kSmall, 10},
        {"its last cell ending in bold", table_flag(40, 3, "**bold**") + "\nafter\n", kSmall, 10},
        {"its last cell empty", table_flag(40, 3, "") + "\n", kSmall, 10},
        {"in timed slices", "before\n" + table + "\nafter\n", {3, 64, 1, 40, 4}, 1},
    };
    for (const Case &c : cases) {
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (shown ? ", shown" : ""));
            wm_TextStorage whole(render(c.md));
            wm_TextStorage s;
            s.set_rendering_steps(c.steps);
            s.set_full_string(c.md);
            QTextDocument *doc = s.document();
            ASSERT_EQ(s.is_rendering(), true);
            ASSERT_LT(doc->blockCount() * 4, whole.document()->blockCount()) << "stored at once";
            const QTextBlockFormat last = doc->lastBlock().blockFormat();
            if (last.hasProperty(wm_block_property::table_id))
                EXPECT_EQ(wm_CellPlace::of(doc->lastBlock()).col, 3 - 1) << "a piece ends inside a row";
            for (QTextDocument *d : {doc, whole.document()})
                d->setTextWidth(400);
            if (shown)
                doc->documentLayout()->blockBoundingRect(doc->lastBlock());
            EXPECT_GE(store_by_slices(s), c.min_slices);
            expect_same(s, whole);
            expect_same_fragments(s, whole);
            auto *layout = doc->documentLayout();
            auto *whole_layout = whole.document()->documentLayout();
            for (QTextBlock x = doc->begin(), y = whole.document()->begin(); x.isValid(); x = x.next(), y = y.next())
                ASSERT_EQ(layout->blockBoundingRect(x), whole_layout->blockBoundingRect(y)) << "block "
                                                                                             << x.blockNumber();
        }
    }
}

namespace {

// Keeps the rows of every table the renderer renders while it is
// installed, to ask how many were rendered.
class KeepingRowsFactory : public wm_TextAttachmentFactory
{
public:
    KeepingRowsFactory() { wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(this); }
    ~KeepingRowsFactory() override { wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(nullptr); }
    std::vector<std::shared_ptr<const wm_TableRows>> tables;
    std::shared_ptr<const wm_TableRows> get_table_rows(const QString &table_text, const QString &para_id,
                                                       bool add_enter_at_tail, bool use_chat_attr) override
    {
        tables.push_back(
            wm_TextAttachmentFactory::get_table_rows(table_text, para_id, add_enter_at_tail, use_chat_attr));
        return tables.back();
    }
};

// The text of a table of 600 × 20 cells packed from its JSON, its cells
// made new by tag, so no table this run has packed is taken for it.
QString unpacked_table_text(const char *word, int &tag)
{
    wm_Table t;
    t.set_size(600, 20);
    for (int r = 0; r < 600; ++r)
        for (int col = 0; col < 20; ++col)
            t.set_cell(r, col, QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(word)).arg(++tag).arg(r).arg(col));
    return wm_Table::get_table_text(t.generate_json());
}

} // namespace

// A large table's rows past the first piece are rendered when the pieces
// reach them, not before the first frame: rendering every row first was
// most of that wait. Each row is rendered once, whatever the pieces.
TEST_F(ProgressiveStorage, ALargeTablesLaterRowsAreRenderedWhenThePiecesReachThem)
{
    // The default steps store 16 K characters first: a table of 4,000 rows
    // renders to some 100 K.
    for (const auto &[steps, table_rows] :
         {std::pair{kSmall, 200}, std::pair{Steps{3, 64, 1, 40, 4}, 200}, std::pair{kDefault, 4000}}) {
        SCOPED_TRACE(steps.head_chars);
        const QString md = "before\n" + table_flag(table_rows, 3) + "\nafter\n";
        wm_TextStorage s;
        KeepingRowsFactory factory;
        ASSERT_TRUE(started_in_slices(s, md, steps));
        ASSERT_EQ(factory.tables.size(), 1u);
        const auto &rows = *factory.tables.front();
        EXPECT_LT(rows.rows_rendered() * 4, rows.row_count()) << "rendered before the first frame";
        store_by_slices(s);
        EXPECT_EQ(rows.rows_rendered(), rows.row_count());
        expect_same(s, wm_TextStorage(render(md)));
    }
}

// Large tables of empty cells have flags of a few kilobytes: several fit
// the first piece of a sheet, and only the first of them had its later rows
// left to the slices; the others were rendered and stored whole before the
// first frame (seconds for a sheet of eight tables of 100,000 cells). Each
// waits for the pieces now, and the sheet still ends as one whole render.
TEST_F(ProgressiveStorage, LargeTablesWhoseFlagsShareAPieceEachWaitForThePieces)
{
    // In the shortest spelling the reader takes: rows and cells of nothing.
    const QString row = QStringLiteral("{\"content\":[{},{},{}]}");
    const QString flag = "![tbl:" +
                         wm_Table::get_table_text(QStringLiteral("{\"content\":[{\"type\":\"table\",\"content\":[") +
                                                  QStringList(4000, row).join(u',') + QStringLiteral("]}]}")) +
                         "]";
    ASSERT_EQ(wm_Table(flag.mid(6, flag.size() - 7)).row_count(), 4000);
    const QString md = "before\n" + flag + "\n" + flag + "\nbetween\n" + flag + "\n" + flag + "\nafter\n";
    ASSERT_LT(md.size(), kDefault.head_chars) << "the flags fit the first piece";
    wm_TextStorage s;
    KeepingRowsFactory factory;
    ASSERT_TRUE(started_in_slices(s, md, kDefault));
    // Rendered before the first frame: the rows of the first piece alone
    // (an empty cell shows as two characters).
    qint64 rendered = 0;
    for (const auto &rows : factory.tables)
        rendered += rows->rows_rendered();
    EXPECT_LE(rendered * 3 * 2, kDefault.head_chars + 3 * 2) << factory.tables.size() << " tables begun";
    store_by_slices(s);
    EXPECT_EQ(factory.tables.size(), 4u);
    for (const auto &rows : factory.tables)
        EXPECT_EQ(rows->rows_rendered(), rows->row_count());
    expect_same(s, wm_TextStorage(render(md)));
}

// A table flag of a kilobyte may hold a cell of millions of characters: one
// paragraph, laid out for seconds at every start with the sheet shown. The
// sheet shows the table of its cut cells and their rest as lines after it,
// stored in slices as any text is, no paragraph past the bound; it writes
// that back, and a whole rendering (a paste) shows the same. Whatever comes
// after the flag on its line stays after the table.
TEST_F(ProgressiveStorage, ATableCellPastTheBoundShowsCutWithItsRestAsLinesAfterIt)
{
    const qsizetype B = wm_Table::kMaxCellChars;
    wm_Table t;
    t.set_size(2, 2);
    t.set_has_row_header(true);
    t.set_cell(0, 0, QStringLiteral("head"));
    t.set_cell(0, 1, QString(40 * B, u'x'));
    t.set_cell(1, 0, QStringLiteral("a"));
    t.set_cell(1, 1, QStringLiteral("b"));
    const QString flag = "![tbl:" + t.get_table_text() + "]";
    const wm_TableCut cut = t.cut();
    const QString cut_flag = "![tbl:" + cut.table.get_table_text() + "]";
    const struct
    {
        const char *name;
        QString md, written;
    } cases[] = {
        {"on a line of its own", "before\n" + flag + "\nafter **it**\n",
         "before\n" + cut_flag + "\n" + cut.rest + "\nafter **it**\n"},
        {"ending the text", "before\n" + flag, "before\n" + cut_flag + "\n" + cut.rest},
        // (A table's flag is written on a line of its own.)
        {"with text after it on its line", "> quoted " + flag + " and *more*\nafter\n",
         "> quoted " + cut_flag + "\n and *more*\n" + cut.rest + "\nafter\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s;
        ASSERT_TRUE(started_in_slices(s, c.md, kDefault));
        EXPECT_LT(s.document()->characterCount(), kDefault.head_chars + 2 * B) << "the rest stored at once";
        store_by_slices(s);
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            ASSERT_LE(b.length(), B + 1) << "block " << b.blockNumber();
        EXPECT_EQ(s.full_string(), c.written);
        expect_same(s, wm_TextStorage(render(c.md)));
    }
}

// A start reads the shown sheet's tables ahead on a worker; a table whose
// cell runs to millions of characters took that worker half a second, and
// the window waited for it before its first frame. The storage leaves a
// table still being read to the slices: the first frame shows the lines
// before it, and the sheet ends as a whole rendering would.
TEST_F(ProgressiveStorage, ATableAnotherThreadIsReadingIsLeftToTheSlices)
{
    const struct
    {
        const char *name;
        QString before;
    } cases[] = {{"after a heading", "# A table\n\n"}, {"first in the sheet", ""}};
    int tag = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<wm_TextStorage> s;
        QString first_frame;
        auto make = [&](int) {
            const QString text = unpacked_table_text("read", tag);
            s.emplace();
            s->set_rendering_steps(kDefault);
            return lumra_test::TableSheet{c.before + "![tbl:" + text + "]\nafter the table\n", text};
        };
        auto open = [&](const lumra_test::TableSheet &sheet) {
            s->set_full_string(sheet.md);
            first_frame = s->document()->toPlainText();
        };
        auto then = [&](const lumra_test::TableSheet &sheet) {
            EXPECT_EQ(first_frame, render(c.before.left(std::max<qsizetype>(0, c.before.size() - 1))).string())
                << "stored before the first frame";
            EXPECT_TRUE(s->is_rendering());
            ASSERT_TRUE(lumra_test::wait_until([&] { return !s->is_rendering(); }));
            expect_same(*s, wm_TextStorage(render(sheet.md)));
        };
        // The reading must still be under way when the sheet is opened.
        EXPECT_TRUE(lumra_test::while_read_ahead(make, open, then)) << "no reading was still under way";
    }
}

// The slices that wait for a table another thread reads are woken by the
// end of that reading, not by a clock: looked at every few milliseconds, a
// start whose sheet held a table of millions of characters woke the window
// over and over while it was read. Until the reading's notice comes, no
// timer of the storage runs; once it comes, the sheet is stored to its end.
TEST_F(ProgressiveStorage, SlicesWaitingForATableReadElsewhereRunNoTimer)
{
    const struct
    {
        const char *name;
        QString before;
    } cases[] = {{"first in the sheet", ""}, {"after a heading", "# A table\n\n"}};
    int tag = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<wm_TextStorage> s;
        auto running_timers = [&] {
            int running = 0;
            for (const QTimer *timer : s->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
                running += timer->isActive();
            return running;
        };
        auto make = [&](int) {
            const QString text = unpacked_table_text("wait", tag);
            s.emplace();
            s->set_rendering_steps(kDefault);
            return lumra_test::TableSheet{c.before + "![tbl:" + text + "]\nafter the table\n", text};
        };
        auto open = [&](const lumra_test::TableSheet &sheet) {
            // The head stores the lines before the table and waits for it.
            s->set_full_string(sheet.md);
        };
        auto then = [&](const lumra_test::TableSheet &sheet) {
            ASSERT_TRUE(s->is_rendering());
            EXPECT_EQ(running_timers(), 0) << "the slices look for the table on a clock";
            // The reading's notice, queued from its thread, lets them go on.
            ASSERT_TRUE(lumra_test::wait_until([&] { return !s->is_rendering(); }));
            expect_same(*s, wm_TextStorage(render(sheet.md)));
        };
        EXPECT_TRUE(lumra_test::while_read_ahead(make, open, then)) << "no reading was still under way";
    }
}

// A large table stored in slices gets the room of its cells' layout entries
// once: grown slice by slice, they were copied at every doubling, each copy
// a longer pause of the window than the slice that caused it.
TEST_F(ProgressiveStorage, ALargeTablesLayoutEntriesAreGivenTheirRoomOnce)
{
    const QString md = "before\n" + table_flag(4000, 3) + "\nafter\n";
    wm_TextStorage s;
    ASSERT_TRUE(started_in_slices(s, md, kDefault));
    const qint64 at_first_frame = s.layout_manager()->entry_regrowths();
    store_by_slices(s);
    EXPECT_GT(s.document()->blockCount(), 12000);
    EXPECT_EQ(s.layout_manager()->entry_regrowths(), at_first_frame);
    expect_same(s, wm_TextStorage(render(md)));
}

// An edit reaching into a table whose later rows are still to come (a key
// in a cell, the table editor's result put in the table's place) meets the
// whole table: its rows are neither lost nor stored twice, and the flag
// written back is the one the edit made.
TEST_F(ProgressiveStorage, AnEditInATableStoredInPiecesLandsInTheWholeTable)
{
    const QString md = "before\n" + table_flag(40, 3) + "\nafter\n";
    const QString edited = table_flag(2, 2);
    // A key at at, as the view types one.
    auto key = [](wm_TextStorage &s, int at) {
        wm_TextStorage::LocalInput input(&s);
        s.store_for_edit(wm_Range(at, 0));
        QTextCursor cursor(s.document());
        cursor.setPosition(at);
        cursor.insertText("X");
    };
    auto table_editor = [&](wm_TextStorage &s, int at) {
        const QTextBlock cell = s.document()->findBlock(at);
        const QString id = wm_TextStorage::para_id(cell);
        const wm_Range r = s.table_range(id, wm_Range(cell.position(), 1));
        ASSERT_TRUE(r.is_found());
        s.replace_characters(r, render(edited + "\n"));
    };
    struct Case
    {
        const char *name;
        int block; // where the edit is made, in the part stored at first (-1: its last block)
        std::function<void(wm_TextStorage &, int)> edit;
    };
    const std::vector<Case> cases = {
        {"a key in the first cell", 1, key},
        {"a key in the last cell stored", -1, key},
        {"the table editor's result", 1, table_editor},
        {"the table editor's result from the last cell stored", -1, table_editor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s, want(render(md));
        ASSERT_TRUE(started_in_slices(s, md, kSmall));
        const int block = c.block >= 0 ? c.block : s.document()->blockCount() - 1;
        const int at = s.document()->findBlockByNumber(block).position() + 1;
        c.edit(want, at);
        c.edit(s, at);
        store_by_slices(s);
        expect_same(s, want);
        EXPECT_EQ(s.full_string().count(QStringLiteral("after")), 1);
    }
}

// A read inside a local input (the chat pane counting the sheet's head
// while it is stored) stores only as far as it reads, not the whole table
// it reads the start of.
TEST_F(ProgressiveStorage, AReadOfATablesStartLeavesItsLaterRowsToTheSlices)
{
    const QString md = "before\n" + table_flag(40, 3) + "\nafter\n";
    wm_TextStorage s, whole(render(md));
    ASSERT_TRUE(started_in_slices(s, md, kSmall));
    {
        wm_TextStorage::LocalInput input(&s);
        s.paragraph_range(s.document()->findBlockByNumber(2).position());
    }
    EXPECT_LT(s.document()->blockCount() * 4, whole.document()->blockCount());
    store_by_slices(s);
    expect_same(s, whole);
}

TEST_F(ProgressiveStorage, ATimedSliceStoresPiecesUntilItsTimeIsUp)
{
    // Pieces of at most 40 characters: a slice with time enough stores them
    // all in one pass of the event loop; an untimed slice stores one.
    const QString md = mixed_sheet(300);
    const struct
    {
        const char *name;
        int slice_ms;
        bool done_after_one_pass;
    } cases[] = {{"a minute", 60000, true}, {"untimed", 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s;
        s.set_rendering_steps({3, 64, 1000, 40, c.slice_ms});
        s.set_full_string(md);
        const int head = s.document()->characterCount();
        QCoreApplication::processEvents();
        EXPECT_EQ(!s.is_rendering(), c.done_after_one_pass);
        EXPECT_GT(s.document()->characterCount(), head);
        store_by_slices(s);
        expect_same(s, wm_TextStorage(render(md)));
    }
}

TEST_F(ProgressiveStorage, ShowsTheFirstScreensAtOnceAndTheRestLater)
{
    const QString md = mixed_sheet(3000);
    wm_TextStorage s;
    s.set_full_string(md);
    EXPECT_EQ(s.is_rendering(), true);
    // The document holds whole lines of a head, its last newline held back.
    const int head_blocks = s.document()->blockCount();
    EXPECT_GE(head_blocks, 60);
    EXPECT_LT(s.document()->characterCount(), md.size() / 4);
    const QString stored = s.document()->toRawText().replace(QChar::ParagraphSeparator, '\n');
    const QString all = wm_TextStorage(render(md)).string();
    EXPECT_EQ(all.left(stored.size()), stored);
    EXPECT_EQ(all.mid(stored.size(), 1), "\n");
    // A view lays out and paints what it shows; slices come afterwards and
    // add blocks below without laying the stored ones out again.
    wm_TextView view;
    view.resize(600, 400);
    view.set_text_storage(&s);
    view.show();
    view.viewport()->repaint();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    view.viewport()->repaint();
    EXPECT_EQ(s.is_rendering(), true); // neither painting nor scrolling finishes
    const qint64 laid_out = s.layout_manager()->layout_count();
    store_by_slices(s);
    EXPECT_GT(s.document()->blockCount(), 10 * head_blocks);
    EXPECT_LT(s.layout_manager()->layout_count() - laid_out, 2 * head_blocks);
    view.set_text_storage(nullptr);
}

TEST_F(ProgressiveStorage, ScrollBarIsNotResizedOnEverySlice)
{
    // Each new scroll range repaints the scroll bar, which cost more than
    // storing the slice that grew the text. With a notice at most every hour
    // the view learns of the head and of the whole text, nothing between.
    const QString md = mixed_sheet(300);
    wm_TextStorage s;
    Steps steps = kSmall;
    steps.size_notice_ms = 3600 * 1000;
    s.set_rendering_steps(steps);
    wm_TextView view;
    view.resize(600, 400);
    view.set_text_storage(&s);
    view.show();
    int ranges = 0;
    QObject::connect(view.verticalScrollBar(), &QScrollBar::rangeChanged, [&] { ++ranges; });
    QSizeF told;
    QObject::connect(s.layout_manager(), &QAbstractTextDocumentLayout::documentSizeChanged,
                     [&](const QSizeF &size) { told = size; });
    s.set_full_string(md);
    EXPECT_GE(store_by_slices(s), 50);
    const int ranges_while_storing = ranges;
    // The last notice goes on the next turn (and the scroll bar it shows
    // narrows the text, laid out and told again).
    for (int pass = 0; pass < 100 && told != s.layout_manager()->documentSize(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_LE(ranges_while_storing, 1);
    EXPECT_EQ(told, s.layout_manager()->documentSize());
    EXPECT_EQ(view.verticalScrollBar()->maximum(),
              qRound(s.layout_manager()->documentSize().height()) - view.viewport()->height());
    view.set_text_storage(nullptr);
}

TEST_F(ProgressiveStorage, ReadsAndEditsThroughTheStorageSeeTheWholeText)
{
    const QString md = mixed_sheet(600);
    wm_TextStorage whole(render(md));
    const qsizetype end = whole.length();
    struct Case
    {
        const char *name;
        std::function<QString(wm_TextStorage &)> use;
    };
    const std::vector<Case> cases = {
        {"string", [](wm_TextStorage &s) { return s.string(); }},
        {"length", [](wm_TextStorage &s) { return QString::number(s.length()); }},
        {"last attribute", [&](wm_TextStorage &s) { return comparable(s.attributes_at(end - 2)).value(WM_ATTR_TYPE).toString(); }},
        {"last paragraph", [&](wm_TextStorage &s) { return QString::number(s.paragraph_range(end - 1).location); }},
        {"full string", [](wm_TextStorage &s) { return s.full_string(); }},
        {"range of the end", [&](wm_TextStorage &s) { return s.full_string(wm_Range(end - 40, 40)); }},
        {"re-rendered end", [&](wm_TextStorage &s) { return s.attributed_string_of_full_string_range(wm_Range(end - 40, 40)).string(); }},
        {"replace at the end", [&](wm_TextStorage &s) { s.replace_characters(wm_Range(end, 0), "tail"); return s.full_string(); }},
        {"attributes at the end", [&](wm_TextStorage &s) {
             s.set_attributes(s.attributes_at(0), wm_Range(end - 3, 2));
             return s.string();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s, want(render(md));
        ASSERT_TRUE(started_in_slices(s, md, kSmall));
        EXPECT_EQ(c.use(s), c.use(want));
        EXPECT_EQ(s.is_rendering(), false);
        expect_same(s, want);
    }
}

TEST_F(ProgressiveStorage, TypingIntoTheStoredPartWhileSlicesAreToComeIsReRendered)
{
    const QString md = kStoredFirst + kAfterIt;
    const qsizetype loaded = kStoredFirst.size();
    for (const StoredPartEdit &c : stored_part_edits()) {
        if (c.needs_storing_first)
            continue;
        SCOPED_TRACE(c.name);
        wm_TextStorage s, want(render(md));
        s.set_rendering_steps({4, 1000, 1, 1000, 0});
        s.set_full_string(md);
        ASSERT_EQ(s.is_rendering(), true);
        ASSERT_EQ(s.document()->characterCount() - 1, loaded);
        int processed = 0;
        QObject::connect(&s, &wm_TextStorage::did_process_editing, [&] { ++processed; });
        for (wm_TextStorage *t : {&s, &want}) {
            QTextCursor cursor(t->document());
            cursor.setPosition(int(c.at));
            c.edit(cursor);
        }
        EXPECT_EQ(processed, 1);
        EXPECT_EQ(s.is_rendering(), false);
        expect_same(s, want);
        EXPECT_EQ(s.replaced_range(), want.replaced_range());
    }
}

// An edit inside a local input (a key typed while the sheet is stored)
// stores only the paragraphs it reads; the rest still comes in slices and
// the sheet ends as the whole render of the edited text would be. The edit
// is made with or without the input's first step (storing around the
// caret): without it, the edit at the end of the stored part meets the
// newline still held back of the last stored line.
TEST_F(ProgressiveStorage, AnEditInALocalInputStoresOnlyTheParagraphsItReads)
{
    QString md = kStoredFirst + kAfterIt;
    for (int i = 0; i < 40; ++i)
        md += QStringLiteral("more line %1\n").arg(i);
    const qsizetype loaded = kStoredFirst.size();
    for (const bool stored_first : {true, false}) {
        for (const StoredPartEdit &c : stored_part_edits()) {
            if (c.needs_storing_first && !stored_first)
                continue;
            SCOPED_TRACE(std::string(c.name) + (stored_first ? ", stored around it first" : ", edited first"));
            wm_TextStorage s, want(render(md));
            s.set_rendering_steps({4, 1000, 1, 1000, 0});
            s.set_full_string(md);
            ASSERT_EQ(s.document()->characterCount() - 1, loaded);
            int processed = 0;
            QObject::connect(&s, &wm_TextStorage::did_process_editing, [&] { ++processed; });
            {
                wm_TextStorage::LocalInput input(&s);
                if (stored_first)
                    s.store_for_edit(wm_Range(c.at, 0));
                QTextCursor cursor(s.document());
                cursor.setPosition(int(c.at));
                c.edit(cursor);
            }
            QTextCursor cursor(want.document());
            cursor.setPosition(int(c.at));
            c.edit(cursor);
            EXPECT_EQ(processed, 1);
            EXPECT_EQ(s.is_rendering(), true);
            EXPECT_EQ(s.replaced_range(), want.replaced_range());
            store_by_slices(s);
            expect_same(s, want);
        }
    }
}

// Inside a local input the length stays what it was when the input began
// (with its own edits): a read further on that stores more appends after
// every place the input works on. A read of the whole text stores it all,
// and the input sees all of it from then on.
TEST_F(ProgressiveStorage, ALocalInputKeepsItsLengthUntilItReadsTheWholeText)
{
    const QString md = mixed_sheet(400);
    wm_TextStorage s, want(render(md));
    s.set_rendering_steps(kSmall);
    s.set_full_string(md);
    wm_TextStorage::LocalInput input(&s);
    s.store_for_edit(wm_Range(0, 0));
    const qsizetype began = s.document()->characterCount() - 1;
    EXPECT_EQ(s.length(), began);
    s.replace_characters(wm_Range(0, 0), QStringLiteral("ab"));
    EXPECT_EQ(s.length(), began + 2);
    const wm_Range far = s.paragraph_range(began + 500);
    EXPECT_GT(s.document()->characterCount() - 1, far.end());
    EXPECT_EQ(s.length(), began + 2);
    EXPECT_EQ(s.is_rendering(), true);
    EXPECT_EQ(s.string().size(), want.length() + 2);
    EXPECT_EQ(s.is_rendering(), false);
    EXPECT_EQ(s.length(), want.length() + 2);
}

TEST_F(ProgressiveStorage, ANewTextDropsTheSlicesOfTheOldOne)
{
    const QString first = mixed_sheet(400), second = "# Second\nshort text\n";
    struct Case
    {
        const char *name;
        std::function<void(wm_TextStorage &)> replace;
    };
    const std::vector<Case> cases = {
        {"set_full_string", [&](wm_TextStorage &s) { s.set_full_string(second); }},
        {"set_attributed_string", [&](wm_TextStorage &s) { s.set_attributed_string(render(second)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s;
        s.set_rendering_steps(kSmall);
        s.set_full_string(first);
        QCoreApplication::processEvents(); // a slice or two of the first text
        ASSERT_EQ(s.is_rendering(), true);
        c.replace(s);
        store_by_slices(s);
        lumra_test::drain_events();
        wm_TextStorage want(render(second));
        expect_same(s, want);
    }
    // Twice in a row, both still to come: the second wins, in slices of its own.
    wm_TextStorage s;
    s.set_rendering_steps(kSmall);
    s.set_full_string(first);
    s.set_full_string(first + second);
    EXPECT_EQ(s.is_rendering(), true);
    store_by_slices(s);
    EXPECT_EQ(s.full_string(), stored_markdown(first + second));
}

TEST_F(ProgressiveStorage, DestroyedWhileSlicesAreToComeLeavesNothingBehind)
{
    auto *s = new wm_TextStorage;
    s->set_rendering_steps(kSmall);
    s->set_full_string(mixed_sheet(400));
    QCoreApplication::processEvents();
    ASSERT_EQ(s->is_rendering(), true);
    delete s;
    lumra_test::drain_events(); // no slice may come for the storage that went
    // A view that goes first leaves the storage to go on alone.
    wm_TextStorage t;
    t.set_rendering_steps(kSmall);
    t.set_full_string(mixed_sheet(400));
    {
        wm_TextView view;
        view.set_text_storage(&t);
        view.show();
        view.viewport()->repaint();
    }
    store_by_slices(t);
    EXPECT_EQ(t.full_string(), stored_markdown(mixed_sheet(400)));
}

TEST_F(ProgressiveStorage, ViewInputFinishesTheRenderingFirst)
{
    const QString md = "plain start\n" + mixed_sheet(400);
    struct Case
    {
        const char *name;
        std::function<void(wm_TextView &)> input;
        QString typed; // what the input puts at the start of the text
    };
    const std::vector<Case> cases = {
        {"key press", [](wm_TextView &v) { QTest::keyClick(&v, Qt::Key_Q); }, "q"},
        {"input method",
         [](wm_TextView &v) {
             QInputMethodEvent e;
             e.setCommitString("ime");
             QCoreApplication::sendEvent(&v, &e);
         },
         "ime"},
        {"paste",
         [](wm_TextView &v) {
             QGuiApplication::clipboard()->setText("pasted");
             v.paste();
         },
         "pasted"},
        {"mouse press", [](wm_TextView &v) { QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, QPoint(2, 2)); },
         ""},
        {"drop",
         [](wm_TextView &v) {
             QMimeData data;
             data.setText("dropped");
             // Drops go to the widget that took the drag in.
             QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(v.viewport(), &enter);
             QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(v.viewport(), &drop);
         },
         "dropped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s;
        s.set_rendering_steps(kSmall);
        s.set_full_string(md);
        wm_TextView view;
        view.resize(500, 300);
        view.set_text_storage(&s);
        view.show();
        view.setFocus();
        ASSERT_EQ(s.is_rendering(), true);
        c.input(view);
        EXPECT_EQ(s.is_rendering(), false);
        // Only plain text went in at the caret (the start); a press placed
        // the caret in the first line.
        QString want = md;
        if (!c.typed.isEmpty())
            want.insert(0, c.typed);
        EXPECT_EQ(s.full_string(), stored_markdown(want));
        EXPECT_LT(view.textCursor().position(), 20);
        view.set_text_storage(nullptr);
    }
}
