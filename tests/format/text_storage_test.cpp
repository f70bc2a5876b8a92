#include "format/wm_cell_place.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_chunks.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_storage_edit.h"
#include "format/wm_table.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "format/wm_text_properties.h"
#include "lumra_test.h"
#include "storage_test_util.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using storage_test::render;
using storage_test::type_at;

QString para_id_at(const wm_TextStorage &s, qsizetype pos) { return s.attribute(WM_ATTR_PARA_ID, pos).toString(); }

// A property value that counts how often it is compared. QTextDocument
// compares a format property by property with a stored one only when their
// hashes are equal: as a format's first property it counts those compares.
struct CountedCompare
{
    static inline qint64 compares = 0;
    friend bool operator==(const CountedCompare &, const CountedCompare &)
    {
        ++compares;
        return true;
    }
};

} // namespace

Q_DECLARE_METATYPE(CountedCompare)

TEST(TextStorage, LoadsAndGivesTheMarkdownBack)
{
    const QString md = "# Title\n\nSome **bold** and *italic* text.\n- item one\n\t- nested\n> quote\n``code\n";
    wm_TextStorage s(render(md));
    EXPECT_EQ(s.full_string(), md);
    EXPECT_EQ(s.document()->blockCount(), md.count('\n') + 1);
    EXPECT_EQ(s.string(), render(md).string());
}

TEST(TextStorage, TypingReRendersTheParagraphAndTheNextOne)
{
    const QString md = "plain words here\nnext paragraph\nthird\n";
    wm_TextStorage s(render(md));
    const QString second_id = para_id_at(s, 17);
    int processed = 0;
    QObject::connect(&s, &wm_TextStorage::did_process_editing, [&] { ++processed; });

    // "**" around "words" turns it bold once the closing token is typed.
    type_at(s, 6, "**");
    type_at(s, 13, "**");
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(s.full_string(), "plain **words** here\nnext paragraph\nthird\n");
    EXPECT_EQ(s.attribute(WM_ATTR_TYPE, 9).toString(), "bold");
    // The edited paragraph and the one after it were re-rendered.
    EXPECT_EQ(s.replaced_range(), wm_Range(0, 21 + 15));
    EXPECT_EQ(s.delta_length(), 2);
    // A following paragraph that is no list item gets a new id.
    EXPECT_NE(para_id_at(s, 22), second_id);
}

TEST(TextStorage, FollowingListItemKeepsItsId)
{
    wm_TextStorage s(render("intro\n- item\n"));
    const QString item_id = para_id_at(s, 7);
    ASSERT_TRUE(item_id.endsWith("unorderlist"));
    type_at(s, 0, "x");
    EXPECT_EQ(para_id_at(s, 8), item_id);
    EXPECT_EQ(s.full_string(), "xintro\n- item\n");
}

TEST(TextStorage, ReturnAtTheEndGivesTheEmptyParagraphANewId)
{
    wm_TextStorage s(render("line\n"));
    const QString first = para_id_at(s, 0);
    type_at(s, s.length(), "\n");
    EXPECT_EQ(s.full_string(), "line\n\n");
    EXPECT_NE(para_id_at(s, 5), first);
}

TEST(TextStorage, NotProcessingIsUsedUpByTheNextEdit)
{
    wm_TextStorage s(render("abc\n"));
    s.prepare_for_not_processing();
    s.set_attributes(s.attributes_at(0), {0, 1}); // attribute edits never re-render
    type_at(s, 0, "**");                          // skipped: the preparation is still pending
    EXPECT_EQ(s.attribute(WM_ATTR_TYPE, 0).toString(), s.attribute(WM_ATTR_TYPE, 2).toString());
    type_at(s, 5, "**");
    EXPECT_EQ(s.full_string(), "**abc**\n");
    EXPECT_EQ(s.attribute(WM_ATTR_TYPE, 3).toString(), "bold");
}

TEST(TextStorage, AutoInsertedClosingMarkupIsProvisionalUntilDetermined)
{
    wm_TextStorage s(render("ab\n"));
    type_at(s, 0, "**");
    s.prepare_for_auto_inserting("**");
    type_at(s, 4, "**");
    EXPECT_EQ(s.attribute(WM_ATTR_ND, 4).toString(), "1");
    EXPECT_EQ(s.attribute(WM_ATTR_ND, 5).toString(), "1");
    s.determine_not_determined_text();
    EXPECT_NE(s.attribute(WM_ATTR_ND, 4).toString(), "1");
    EXPECT_EQ(s.full_string(), "**ab**\n");
}

// A provisional edit in place of an image and the line break after it,
// given the image's attributes (as the editor gave text the look of what it
// replaced): each character stood for the image, and the next provisional
// edit wrote the image's flag for them, a copy of the image in place of the
// text.
TEST(TextStorage, ProvisionalEditAfterOneThatReplacedAnImageAndItsLineBreakKeepsTheOtherLines)
{
    const QString image = "![img:0123456789abcdef0123456789abcdef.png?a.png?10x20?]";
    wm_TextStorage s(render("a " + image + "\nb\nstay text\n"));
    const qsizetype at = s.string().indexOf(QChar(0xFFFC));
    s.prepare_for_auto_inserting("**");
    s.replace_characters({at, 2}, wm_AttributedString("**", s.attributes_at(at)));
    ASSERT_EQ(s.full_string().toStdString(), "a **b\nstay text\n");
    s.prepare_for_auto_inserting("*");
    s.replace_characters({0, 0}, "*");
    EXPECT_EQ(s.full_string(), "*a **b\nstay text\n");
    EXPECT_EQ(s.string(), render("*a **b\nstay text\n").string());
}

// Joining the lines of a flag broken across them: the text shows what a
// sheet read back from its Markdown shows (the object), and the positions
// after it move by the length the re-render took away.
TEST(TextStorage, AnEditThatCompletesAFlagShowsItsObject)
{
    wm_TextStorage s(render("x ![fnt:\nsee [y]\nnext\n"));
    const qsizetype newline = s.string().indexOf(u'\n');
    s.replace_characters({newline, 1}, QString());
    EXPECT_EQ(s.string(), render(s.full_string()).string());
    EXPECT_EQ(s.string(), QString::fromUtf16(u"x \uFFFC\nnext\n"));
    // The end of the edit stands after the footnote; the next line moved up.
    EXPECT_EQ(s.position_after_rendering(newline), 3);
    EXPECT_EQ(s.position_after_rendering(newline + 8), 4);
}

// Characters of a table cell given back by an Undo (a replacement in the
// cell undone) after the table was written afresh in between (the table
// editor's Save, then its Undo): they carry the marks of the table they
// were cut from, and used to split the table now there in two, so the
// Markdown held two tables with the cell's text between them.
TEST(TextStorage, CellTextGivenBackAfterItsTableWasWrittenAfreshStaysInTheTable)
{
    wm_Table t;
    t.set_size(2, 1);
    t.set_cell(0, 0, "h");
    t.set_cell(1, 0, "i");
    const QString md = QStringLiteral("![tbl:%1]\nend\n").arg(t.get_table_text());
    wm_TextStorage s(render(md));
    const qsizetype i = s.string().indexOf(u'i');
    ASSERT_GT(i, 0);
    const wm_AttributedString cell = s.attributed_substring({i, 1});
    s.set_full_string(md);
    s.finish_rendering();
    s.replace_characters({i, 1}, cell);
    EXPECT_EQ(s.full_string().toStdString(), md.toStdString());
}

TEST(TextStorage, HiddenSyntaxTakesNoWidth)
{
    wm_TextStorage s(render("# Heading\n"));
    s.document()->setTextWidth(600);
    s.layout_manager()->ensure_layout_all();
    QTextLine line = s.document()->firstBlock().layout()->lineAt(0);
    // "# " is hidden: the first visible letter starts where the line starts.
    EXPECT_NEAR(line.cursorToX(2), line.cursorToX(0), 0.5);
}

TEST(TextStorage, ManyEditsKeepTheMarkdownExact)
{
    QString md = "# Notes\n- one\n- two\n\t- two a\nend with `code` and [x]\n";
    wm_TextStorage s(render(md));
    for (int i = 0; i < 40; ++i) {
        const qsizetype pos = (i * 7) % (s.length() + 1);
        type_at(s, pos, "z");
        md.insert(pos, "z");
        ASSERT_EQ(s.full_string(), md) << i;
    }
}

TEST(TextStorage, RendersSampleSheetsIntoATextEdit)
{
    QTemporaryDir dir;
    wm_Table t;
    t.set_size(2, 3);
    t.set_has_row_header(true);
    const char *cells[2][3] = {{"Fruit", "Colour", "Taste"}, {"apple", "red\nor green", "sweet"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            t.set_cell(r, c, cells[r][c]);
    const QString md = "# A sample sheet\n\nSome **bold**, *italic*, `code` and ::marked:: text.\n"
                       "- first item\n- second item\n\t- nested item\n> a quote\n``let x = 1;\n---\n![tbl:" +
                       t.get_table_text() + "]\nThe end.\n";
    wm_TextStorage s(render(md));
    QTextEdit edit;
    edit.setDocument(s.document());
    edit.resize(700, 520);
    edit.show();
    ASSERT_TRUE(lumra_test::save_render(&edit, dir.path(), "sample_sheet.png"));
    edit.setDocument(nullptr);
}

TEST(TextStorage, TablesRoundTripAndLayOutAsAGrid)
{
    // A 2 x 2 table with a header row, written by the table model.
    wm_Table t;
    t.set_size(2, 2);
    t.set_cell(0, 0, "Name");
    t.set_cell(0, 1, "Value");
    t.set_cell(1, 0, "alpha");
    t.set_cell(1, 1, "two\nlines");
    t.set_has_row_header(true);
    QString md = "before\n![tbl:" + t.get_table_text() + "]\nafter\n";
    wm_TextStorage s(render(md));
    s.document()->setTextWidth(600);
    EXPECT_EQ(s.full_string(), md);

    auto *lm = s.layout_manager();
    auto rect_of = [&](const QString &text) {
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(text))
                return lm->blockBoundingRect(b);
        return QRectF();
    };
    const QRectF name = rect_of("Name"), value = rect_of("Value"), alpha = rect_of("alpha");
    const QRectF two = rect_of("two"), lines = rect_of("lines");
    EXPECT_DOUBLE_EQ(name.top(), value.top());
    EXPECT_GT(value.left(), name.left());
    EXPECT_DOUBLE_EQ(alpha.left(), name.left());
    EXPECT_GE(alpha.top(), name.bottom());
    EXPECT_DOUBLE_EQ(two.left(), value.left());
    EXPECT_GE(lines.top(), two.bottom() - 0.01); // a two-line cell stacks inside its cell
    EXPECT_GE(rect_of("after").top(), lines.bottom());

    // Edits next to and inside the table keep the Markdown exact.
    type_at(s, 0, "x");
    md.insert(0, "x");
    EXPECT_EQ(s.full_string(), md);
    for (int i = 0; i < 5; ++i) {
        type_at(s, s.length() - 1, "y");
        md.insert(md.size() - 1, "y");
        ASSERT_EQ(s.full_string(), md);
    }
}

TEST(TextView, CaretMovesUpAndDownThroughHiddenSyntaxFoldsAndTableCells)
{
    wm_Table t;
    t.set_size(2, 2);
    t.set_cell(0, 0, "a0");
    t.set_cell(0, 1, "b0");
    t.set_cell(1, 0, "a1");
    t.set_cell(1, 1, "b1");
    const QString md = "# Heading line\nplain text line\n- folded item\nafter the fold\n![tbl:" + t.get_table_text() +
                       "]\nend\n";
    wm_TextStorage s(render(md));
    wm_TextView view;
    view.set_text_storage(&s);
    view.resize(600, 500);
    view.show();
    QSet<QString> folded;
    for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
        if (b.text().contains("folded"))
            folded.insert(wm_TextStorage::para_id(b));
    s.layout_manager()->glyph_generator()->set_folded_paras(&folded);
    s.layout_manager()->typesetter()->set_folded_paras(&folded);
    s.layout_manager()->invalidate_range(0, int(s.length()));

    auto block_text = [&] { return view.textCursor().block().text(); };
    auto put_caret_in = [&](const QString &text, int offset) {
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(text)) {
                QTextCursor c(b);
                c.setPosition(b.position() + b.text().indexOf(text) + offset);
                view.setTextCursor(c);
                return;
            }
    };
    // From the heading (whose "# " takes no room) down to the next line.
    put_caret_in("Heading", 2);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(block_text(), "plain text line");
    EXPECT_LE(view.textCursor().positionInBlock(), 4);
    // Over the folded item.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(block_text(), "after the fold");
    // Down a table column: b0 -> b1, not sideways into a1.
    put_caret_in("b0", 1);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(block_text().contains("b1")) << block_text().toStdString() << " pos " << view.textCursor().position();
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_TRUE(block_text().contains("b0")) << block_text().toStdString();
    view.set_text_storage(nullptr);
}

TEST(TextStorage, DisplayedAttributesComeBackAsWritten)
{
    // Paragraphs that look alike share their character formats in the
    // document; every run must still come back with exactly its own
    // attributes (links are different objects, colours and kinds differ).
    QString md;
    for (int i = 0; i < 30; ++i)
        md += QStringLiteral("Line %1 with **bold**, *italic*, `code()`, ~~gone~~ and ::marked:: words and "
                             "https://example.org/%1 and ![lnk:%2?%3?]\n- item %1\n## Heading %1\n")
                  .arg(i)
                  .arg(QString::fromLatin1(QStringLiteral("text %1").arg(i).toUtf8().toBase64()),
                       QString::fromLatin1(QByteArray("https://lumra.app").toBase64()));
    const wm_AttributedString shown = render(md);
    wm_TextStorage s(shown);
    const wm_AttributedString back = s.attributed_string();
    ASSERT_EQ(back.string(), shown.string());
    for (qsizetype pos = 0; pos < shown.length(); ++pos)
        ASSERT_EQ(back.attributes_at(pos), shown.attributes_at(pos)) << pos;
    EXPECT_EQ(s.full_string(), md);

    // Typing re-renders with the formats already in the document: the
    // attributes still match a fresh render of the same Markdown.
    type_at(s, 5, "x");
    md.insert(5, "x");
    const wm_AttributedString again = render(md);
    const wm_AttributedString now = s.attributed_string();
    ASSERT_EQ(now.string(), again.string());
    for (qsizetype pos = 0; pos < again.length(); ++pos) {
        wm_Attributes a = now.attributes_at(pos), b = again.attributes_at(pos);
        // Para ids are new GUIDs on every render; links are new objects.
        for (quint16 key : {quint16(WM_ATTR_PARA_ID), quint16(WM_ATTR_ATTACHMENT)}) {
            a.remove(key);
            b.remove(key);
        }
        ASSERT_EQ(a, b) << pos;
    }
}

// The renderer ends a paragraph at every newline character, a CR LF pair
// being two ends with an empty paragraph between. The storage made one block
// of a CR LF (and none of U+2028 or U+0085), so its paragraphs disagreed with
// the renderer's and the first save rewrote "a\r\nb" as "a\nb".
TEST(TextStorage, EveryNewlineCharacterEndsAParagraphAsTheRendererReadsIt)
{
    const QString table = storage_test::table_flag(1, 2, {"a", "b"});
    const QString cases[] = {
        "a\r\nb",
        "# Title\r\nfirst line\r\n- item\r\n",
        QString::fromUtf16(u"one\rtwo\u2028three\u0085four\u2029five"),
        "x\r\n" + table + "\r\ny\r\n",
        "\r\n\r\n",
    };
    for (const QString &md : cases) {
        SCOPED_TRACE(md.toStdString());
        const QString stored = storage_test::with_lf_newlines(md);
        const QString shown = storage_test::with_lf_newlines(render(md).string());
        auto check = [&](wm_TextStorage &s) {
            EXPECT_EQ(s.string(), shown);
            EXPECT_EQ(s.full_string(), stored);
            EXPECT_EQ(s.document()->blockCount(), shown.count(u'\n') + 1);
            // An edit keeps every paragraph.
            type_at(s, 0, "z");
            EXPECT_EQ(s.full_string(), "z" + stored);
        };
        wm_TextStorage whole(render(md));
        check(whole);
        // Opened a line or two at a time, so line ends fall between slices.
        for (const qsizetype lines : {1, 2}) {
            wm_TextStorage opened;
            opened.set_rendering_steps({lines, 1 << 20, lines, 1 << 20});
            opened.set_full_string(md);
            check(opened);
        }
    }

    // Written through the storage or typed in a view (Shift+Return puts a
    // U+2028 into the document), a newline character makes a paragraph too.
    wm_TextStorage s(render("ab\n"));
    s.replace_characters({1, 0}, QString::fromUtf16(u"\r\n\u0085"));
    EXPECT_EQ(s.full_string(), "a\n\n\nb\n");
    EXPECT_EQ(s.document()->blockCount(), 5);
    wm_TextView view;
    view.set_text_storage(&s);
    QTextCursor c(s.document());
    c.setPosition(int(s.length()) - 2);
    view.setTextCursor(c);
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&view, "c");
    EXPECT_EQ(s.full_string(), "a\n\n\n\ncb\n");
    EXPECT_EQ(s.document()->blockCount(), 6);
    EXPECT_EQ(view.textCursor().position(), 6);
    view.set_text_storage(nullptr);
}

// A paragraph's block format gives the margins, indent and alignment of
// its style, zero and left alike whether the format holds them or not.
TEST(TextStorage, ABlockFormatShowsItsParagraphStyle)
{
    using A = wm_ParagraphStyle::Alignment;
    struct Case
    {
        double head, first, tail, before, after;
        A alignment;
        double left, indent, right;
        Qt::Alignment shown;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, A::Natural, 0, 0, 0, Qt::AlignLeft},
        {20, 10, -5, 4, 6, A::Center, 20, -10, 5, Qt::AlignHCenter},
        {0, 8, 3, 0, 2, A::Right, 0, 8, 0, Qt::AlignRight},
        {12, 12, 0, 1, 0, A::Justified, 12, 0, 0, Qt::AlignJustify},
        {5, 0, 0, 0, 0, A::Left, 5, -5, 0, Qt::AlignLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "head " << c.head << ", first " << c.first);
        wm_ParagraphStyle ps;
        ps.head_indent = c.head;
        ps.first_line_head_indent = c.first;
        ps.tail_indent = c.tail;
        ps.paragraph_spacing_before = c.before;
        ps.paragraph_spacing = c.after;
        ps.alignment = c.alignment;
        const QTextBlockFormat bf =
            wm_TextStorage::block_format_for(wm_Attributes{{WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(ps)}}, false);
        EXPECT_EQ(bf.leftMargin(), c.left);
        EXPECT_EQ(bf.textIndent(), c.indent);
        EXPECT_EQ(bf.rightMargin(), c.right);
        EXPECT_EQ(bf.topMargin(), c.before);
        EXPECT_EQ(bf.bottomMargin(), c.after);
        EXPECT_EQ(bf.alignment(), c.shown);
    }
}

// A cell's row and column add into QTextFormat's hash as plain numbers: the
// block formats of a diagonal's cells (the same row + column) shared a hash,
// and each new cell was compared in full with every stored cell of its
// diagonal (a hundred a cell of a 100-column table). They hash apart now.
namespace {

// attrs with an inline object told by its flag (each rendering makes its own objects).
wm_Attributes with_object_as_flag(wm_Attributes attrs)
{
    if (const auto object = attrs.value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>())
        attrs.set(WM_ATTR_ATTACHMENT, object->get_text());
    return attrs;
}

} // namespace

// A table's cells are stored from one block format per kind of cell, each
// cell's place put into a copy, and each look given the cell's own
// attributes once: every cell must read back as its text rendered alone
// with its place, table and kind over it, in a block format built whole.
TEST(TextStorage, ATablesCellsStoreWhatEachCellRenderedAloneWithAFormatBuiltWholeWould)
{
    using storage_test::link_flag;
    using storage_test::table_flag;
    const QString table = table_flag(3, 3,
                                     {"Name", "", "head **bold**", link_flag("site", "https://x.example") + " after",
                                      "![img:k?n?1x1?small]", "two\nlines", "", "plain", "ends **bold**"});
    const QString other = table_flag(2, 2, {"a", "b", "c", ""});
    struct Case
    {
        QString md;
        int cells; // cell paragraphs (text before a table on its line starts the first one)
    };
    const Case cases[] = {{table + "\n", 9},
                          {"before\n" + table + "\nafter *it*\n", 9},
                          {table + "\n" + other + "\n", 13},
                          {"x " + table + "\n\n" + other + "\n", 12}};
    const quint16 table_key = wm_MarkdownRenderer::keys().text_table;
    const quint16 kind_key = wm_MarkdownRenderer::keys().text_table_block;
    for (const auto &[md, want_cells] : cases) {
        for (const bool in_slices : {false, true}) {
            SCOPED_TRACE((md + (in_slices ? " in slices" : " at once")).toStdString());
            wm_TextStorage s;
            if (in_slices) {
                s.set_rendering_steps({1, 1, 1, 1, 0});
                s.set_full_string(md);
                s.finish_rendering();
            } else {
                s.set_attributed_string(render(md));
            }
            EXPECT_EQ(s.full_string(), md);
            int cells = 0;
            QTextBlock prior;
            for (QTextBlock b = s.document()->begin(); b.isValid(); prior = b, b = b.next()) {
                const QTextBlockFormat bf = b.blockFormat();
                const wm_Attributes first = s.attributes_at(b.position());
                ASSERT_EQ(bf, wm_TextStorage::block_format_for(first, false)) << "block " << b.blockNumber();
                const auto style = first.value(WM_ATTR_PARAGRAPH_STYLE).value<wm_ParagraphStyle>();
                if (style.table_id.isEmpty())
                    continue;
                const QTextBlockFormat pf = prior.isValid() ? prior.blockFormat() : QTextBlockFormat();
                if (pf.stringProperty(wm_block_property::table_id) == style.table_id &&
                    wm_CellPlace::of(prior).row == style.table_row && wm_CellPlace::of(prior).col == style.table_col)
                    continue; // a later line of a cell of several
                ++cells;
                const wm_Table t(first.value(table_key).value<wm_TextTablePtr>()->table_text());
                QString text = t.get_cell(style.table_row, style.table_col);
                if (text.isEmpty())
                    text = QString(QChar(0x200B));
                const wm_Attributes over = {{WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(style)},
                                            {WM_ATTR_PARA_ID, first.value(WM_ATTR_PARA_ID)},
                                            {table_key, first.value(table_key)},
                                            {kind_key, first.value(kind_key)}};
                const wm_AttributedString alone =
                    wm_MarkdownRenderer::shared_renderer()->generate_table_cell(text, style.table_header, over);
                // The line end after a cell shows in the look of a line end
                // in a cell; after the table's last, in the look its text
                // ends in.
                const auto kind = first.value(kind_key).value<wm_TextTableBlockPtr>();
                wm_AttributedString want = alone;
                if (kind->last_cell())
                    want.append(QStringLiteral("\n"), alone.runs().back().attrs);
                else
                    want.append(wm_MarkdownRenderer::shared_renderer()->generate_table_cell("\n", false, over));
                const wm_AttributedString stored = s.attributed_substring({b.position(), want.length()});
                ASSERT_EQ(stored.string(), want.string());
                for (qsizetype i = 0; i < want.length(); ++i)
                    ASSERT_EQ(with_object_as_flag(stored.attributes_at(i)), with_object_as_flag(want.attributes_at(i)))
                        << "cell " << style.table_row << "," << style.table_col << " character " << i;
                EXPECT_EQ(kind->draw_header_background(), style.table_header);
                EXPECT_EQ(kind->last_cell(), style.table_row == t.row_count() - 1 && style.table_col == t.col_count() - 1);
            }
            EXPECT_EQ(cells, want_cells);
        }
    }
}

TEST(TextStorage, TheCellsOfATableAreStoredWithoutComparingTheirFormats)
{
    constexpr int kRows = 60, kCols = 60;
    QTextDocument doc;
    QTextCursor c(&doc);
    CountedCompare::compares = 0;
    for (int r = 0; r < kRows; ++r) {
        for (int col = 0; col < kCols; ++col) {
            wm_ParagraphStyle ps;
            ps.table_id = QStringLiteral("t_table");
            ps.table_row = r;
            ps.table_col = col;
            QTextBlockFormat bf;
            bf.setProperty(QTextFormat::UserProperty + 0x7fff, QVariant::fromValue(CountedCompare{}));
            bf.merge(wm_TextStorage::block_format_for({{WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(ps)},
                                                       {WM_ATTR_PARA_ID, QStringLiteral("t_table")}},
                                                      false));
            c.insertBlock(bf);
        }
    }
    // The cells of a table share one block format (their places ride on
    // their blocks): each finds it with one comparison, never with the
    // hundred of a hash that every cell of a diagonal shared.
    EXPECT_LE(CountedCompare::compares, kRows * kCols + kRows * kCols / 10);
    int block_formats = 0;
    for (const QTextFormat &f : doc.allFormats())
        block_formats += f.isBlockFormat() ? 1 : 0;
    EXPECT_LE(block_formats, 3);
    EXPECT_EQ(doc.blockCount(), kRows * kCols + 1);
}

// An edit through the funnel tells what undoes it, whether the storage kept
// the characters as given, stored line ends of other kinds as paragraph
// breaks, or rewrote characters in its re-render (a flag the edit
// completed): the paragraphs are read back unless they are known to hold
// what was given.
TEST(StorageEdit, UndoesTheEditWhateverTheStorageMadeOfIt)
{
    struct Case
    {
        const char *name;
        QString md;
        qsizetype at, removed;
        QString text;
    };
    const Case cases[] = {
        {"plain text", "one\ntwo\nthree\n", 4, 0, "new "},
        {"several paragraphs", "one\ntwo\n", 3, 0, "\n# head\n- item\nmore"},
        {"other line ends", "one\ntwo\n", 3, 0, QString::fromUtf16(u"\r\nx\u2028y\u0085z\u2029")},
        {"a flag completed", "x ![fnt:\nsee [y]\nnext\n", 8, 1, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s(render(c.md));
        const QString original = s.string();
        const wm_Range range(c.at, c.removed);
        const wm_StorageEdit edit =
            wm_StorageEdit::replace(&s, range, wm_AttributedString(c.text, s.plain_text_attributes(range)));
        wm_StorageEdit::replace(&s, edit.inverse_range, edit.inverse_text.unpacked());
        EXPECT_EQ(s.string(), original);
    }
}

// The table editor hands back the range its table had when it opened; by
// then the text may have moved, so the table is found again by its id.
TEST(TextStorage, TableIsFoundAgainByItsIdAfterTheTextMoved)
{
    wm_Table t;
    t.set_size(2, 2);
    t.set_cell(0, 0, "Name");
    t.set_cell(1, 1, "two");
    const QString flag = "![tbl:" + t.get_table_text() + "]\n";
    wm_TextStorage s(render("before\n" + flag + "between\n" + flag + "after\n"));
    const qsizetype first_cell = s.string().indexOf("Name");
    const qsizetype second_cell = s.string().indexOf("Name", first_cell + 1);
    const QString first_id = s.attribute(WM_ATTR_PARA_ID, first_cell).toString();
    const QString second_id = s.attribute(WM_ATTR_PARA_ID, second_cell).toString();
    ASSERT_FALSE(first_id.isEmpty());
    ASSERT_NE(first_id, second_id);

    const wm_Range opened = s.table_range(second_id);
    ASSERT_TRUE(opened.is_found());
    EXPECT_EQ(s.full_string(opened), flag);
    EXPECT_EQ(s.table_range(second_id, opened), opened);

    // Text typed above moves the table: the stale range now points inside
    // the first table or elsewhere, and the id still finds the right one.
    type_at(s, 0, "more words ");
    const wm_Range now = s.table_range(second_id, opened);
    EXPECT_EQ(now.location, opened.location + 11);
    EXPECT_EQ(s.full_string(now), flag);
    EXPECT_EQ(s.full_string(s.table_range(first_id, opened)), flag);
    EXPECT_LT(s.table_range(first_id, opened).location, now.location);

    // A table that is gone is not found, whatever the hint.
    s.replace_characters(now, QString());
    EXPECT_FALSE(s.table_range(second_id, opened).is_found());
    EXPECT_FALSE(s.table_range(QString(), opened).is_found());
}

namespace {

// A text view on s with the caret at pos, or selecting [pos, end).
struct ViewOn
{
    explicit ViewOn(wm_TextStorage &s, int pos, int end = -1)
    {
        view.set_text_storage(&s);
        QTextCursor c(s.document());
        c.setPosition(pos);
        if (end >= 0)
            c.setPosition(end, QTextCursor::KeepAnchor);
        view.setTextCursor(c);
    }
    ~ViewOn() { view.set_text_storage(nullptr); }
    wm_TextView view;
};

bool has_table_block(const wm_TextStorage &s)
{
    for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().hasProperty(wm_block_property::table_id))
            return true;
    return false;
}

} // namespace

// Qt gives typed text the format of the character before it. After an
// inline object that format holds the object itself: the typed "x" came back
// as a second copy of the object, the "x" was lost, and the caret jumped
// past the next paragraph.
TEST(TextStorage, TextTypedAfterAnInlineObjectStaysTextNotASecondObject)
{
    const QString flags[] = {storage_test::link_flag("t", "https://x.org"),
                             storage_test::footnote_flag("note")};
    for (const QString &flag : flags) {
        SCOPED_TRACE(flag.toStdString());
        const QString md = "ab" + flag + "\nnext\n";
        {
            wm_TextStorage s(render(md));
            ViewOn on(s, 3);
            QTest::keyClicks(&on.view, "x");
            EXPECT_EQ(s.full_string(), "ab" + flag + "x\nnext\n");
            EXPECT_EQ(s.string(), QString::fromUtf16(u"ab\uFFFCx\nnext\n"));
            EXPECT_EQ(on.view.textCursor().position(), 4);
            // A paragraph broken right after the object.
            QTest::keyClick(&on.view, Qt::Key_Left);
            QTest::keyClick(&on.view, Qt::Key_Return);
            EXPECT_EQ(s.full_string(), "ab" + flag + "\nx\nnext\n");
        }
        wm_TextStorage s(render(md));
        s.replace_characters({3, 0}, QStringLiteral("y"));
        EXPECT_EQ(s.full_string(), "ab" + flag + "y\nnext\n");
        s.replace_characters({2, 1}, QStringLiteral("z")); // the object itself replaced
        EXPECT_EQ(s.full_string(), "abzy\nnext\n");
    }
}

// Selecting a table from its first cell up to (not including) its closing
// newline and deleting it left that newline with the table's attributes:
// full_string wrote the whole table back for it, so the table came back on
// reopening while the view showed an empty line.
TEST(TextStorage, DeletingATableUpToItsLastNewlineDeletesTheTable)
{
    const QString tables[] = {storage_test::table_flag(2, 2, {"h1", "h2", "c1", "c2"}),
                              storage_test::table_flag(1, 1, {"only"})};
    for (const QString &table : tables) {
        const QString md = "b\n" + table + "\nafter\n";
        // From the table's start, and from inside the paragraph before it.
        const struct
        {
            int from;
            QString left;
        } cases[] = {{2, "b\n\nafter\n"}, {1, "b\nafter\n"}};
        for (const auto &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 from %2").arg(table.left(12)).arg(c.from).toStdString());
            wm_TextStorage typed(render(md));
            const int end = int(typed.string().indexOf("after")) - 1;
            {
                ViewOn on(typed, c.from, end);
                QTest::keyClick(&on.view, Qt::Key_Delete);
            }
            wm_TextStorage replaced(render(md));
            replaced.replace_characters({c.from, end - c.from}, QString());
            for (wm_TextStorage *s : {&typed, &replaced}) {
                EXPECT_EQ(s->full_string(), c.left);
                EXPECT_EQ(s->string(), render(c.left).string());
                EXPECT_FALSE(has_table_block(*s));
            }
            // Replaced by a long text (a paste) instead, the newline is
            // freed all the same.
            const QString pasted(5000, QLatin1Char('x'));
            wm_TextStorage long_paste(render(md));
            long_paste.replace_characters({c.from, end - c.from}, render(pasted));
            EXPECT_EQ(long_paste.full_string(), QStringLiteral("b\n").left(c.from) + pasted + "\nafter\n");
            EXPECT_FALSE(has_table_block(long_paste));
        }
    }
}

// Short ranges are read paragraph by paragraph, long ones cut from the whole
// text: either way, with any ends.
TEST(TextStorage, AnyRangeReadsAsThatPartOfTheWholeText)
{
    QString md;
    for (int i = 0; i < 1500; ++i)
        md += i == 700 ? storage_test::table_flag(2, 2, {"h1", "h2", "c1", "c2"}) + "\n"
                       : QStringLiteral("line **%1**\n").arg(i);
    const wm_TextStorage s(render(md));
    const QString whole = s.string();
    const qsizetype len = whole.size();
    const wm_Range ranges[] = {{0, len},         {1, len - 2},    {5, 4096},  {5, 4097},  {len - 5000, 5000},
                               {len / 2, len},   {3, 10},         {len, 0},   {0, 0},     {len - 7, 100}};
    for (const wm_Range &r : ranges) {
        SCOPED_TRACE(QStringLiteral("%1+%2").arg(r.location).arg(r.length).toStdString());
        EXPECT_EQ(s.substring(r), whole.mid(r.location, r.length));
    }
}

// A long text (a paste) put in whole may hold a table's character without
// the rest of its table, inside it or at either end: that character is no
// table, or the Markdown would hold the whole table again for it.
TEST(TextStorage, ATableCharacterAloneInALongPasteIsNoTable)
{
    const QString table = storage_test::table_flag(2, 2, {"h1", "h2", "c1", "c2"});
    const wm_TextStorage source(render("b\n" + table + "\nafter\n"));
    // The table's closing newline, alone.
    const wm_AttributedString lone = source.attributed_substring({source.string().indexOf("after") - 1, 1});
    const QString xs(3000, QLatin1Char('x')), ys(3000, QLatin1Char('y'));
    const struct
    {
        const char *name;
        QString before, after;
    } cases[] = {{"inside", xs, ys}, {"first", QString(), xs}, {"last", xs, QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_AttributedString pasted = render(c.before);
        pasted.append(lone);
        pasted.append(render(c.after));
        wm_TextStorage s(render("a\nz\n"));
        s.replace_characters({2, 0}, pasted);
        EXPECT_EQ(s.full_string(), "a\n" + c.before + "\n" + c.after + "z\n");
    }
}

// Text typed on the empty line after a table, or over a selection that ends
// where a table starts, took the table's attributes from its neighbour:
// the view showed it, full_string dropped it.
TEST(TextStorage, TextTypedNextToATableIsKept)
{
    const QString table = storage_test::table_flag(2, 2, {"h1", "h2", "c1", "c2"});
    {
        const QString md = "b\n" + table + "\n";
        wm_TextStorage s(render(md));
        ViewOn on(s, int(s.length()));
        QTest::keyClicks(&on.view, "x");
        QTest::keyClick(&on.view, Qt::Key_Return);
        QTest::keyClicks(&on.view, "y");
        EXPECT_EQ(s.full_string(), md + "x\ny");
        s.replace_characters({s.length(), 0}, QStringLiteral("z"));
        EXPECT_EQ(s.full_string(), md + "x\nyz");
    }
    {
        const QString md = "a\nb\n" + table + "\n";
        wm_TextStorage s(render(md));
        ViewOn on(s, 2, 4); // "b\n"
        QTest::keyClicks(&on.view, "x");
        EXPECT_EQ(s.full_string(), "a\nx" + table + "\n");
        EXPECT_EQ(s.string(), render("a\nx" + table + "\n").string());
    }
    {
        // Inside a cell, typed text stays the table's: the table is written
        // from its model, never with stray cell text beside it.
        const QString md = "b\n" + table + "\nafter\n";
        wm_TextStorage s(render(md));
        ViewOn on(s, int(s.string().indexOf("c1")) + 1);
        QTest::keyClicks(&on.view, "q");
        EXPECT_EQ(s.full_string(), md);
    }
}

// Each character format carries a hash of its look, so that a run finds its
// format at once. Typed text that loses an object's or a table's properties
// it only inherited, or its provisional mark, stands for another look: a
// format left with its old hash would never equal the one written for that
// look, and neighbours of one look would stay apart.
TEST(TextStorage, EveryCharacterFormatIsTheOneItsAttributesGive)
{
    const QString table = storage_test::table_flag(2, 2, {"h1", "h2", "c1", "c2"});
    const QString link = storage_test::link_flag("t", "https://x.org");
    const struct
    {
        const char *name;
        QString md;
        std::function<void(wm_TextStorage &)> edit;
    } cases[] = {
        {"typed after an object", "ab" + link + "\nnext\n", [](wm_TextStorage &s) { type_at(s, 3, "x"); }},
        {"typed after a table", "b\n" + table + "\n",
         [](wm_TextStorage &s) { type_at(s, s.length(), "x"); }},
        {"a table deleted up to its last newline", "b\n" + table + "\nafter\n",
         [](wm_TextStorage &s) { s.replace_characters({2, s.string().indexOf("after") - 3}, QString()); }},
        {"typed after provisional text", "ab\n",
         [](wm_TextStorage &s) {
             type_at(s, 0, "**");
             s.prepare_for_auto_inserting("**");
             type_at(s, 4, "**");
             type_at(s, 6, "x");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s(render(c.md));
        c.edit(s);
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                EXPECT_EQ(f.intProperty(wm_block_property::look_identity),
                          wm_TextStorage::char_format_for(wm_TextStorage::attributes_for(f))
                              .intProperty(wm_block_property::look_identity))
                    << it.fragment().position() << " " << it.fragment().text().toStdString();
            }
        }
    }
}

// Qt 6.4 takes Return in an empty paragraph that has a block format of its
// own for a request to reset that format: no paragraph was made (every
// paragraph here has a format), and a selection ending there was kept.
TEST(TextView, ReturnInAnEmptyParagraphBreaksIt)
{
    wm_TextStorage s(render("a\n\nb\n"));
    {
        ViewOn on(s, 2);
        QTest::keyClick(&on.view, Qt::Key_Return);
        QTest::keyClick(&on.view, Qt::Key_Return);
        EXPECT_EQ(s.full_string(), "a\n\n\n\nb\n");
        EXPECT_EQ(on.view.textCursor().position(), 4);
    }
    ViewOn on(s, 1, 4); // from the end of "a" into the empty paragraphs
    QTest::keyClick(&on.view, Qt::Key_Return);
    EXPECT_EQ(s.full_string(), "a\n\nb\n");
    EXPECT_EQ(on.view.textCursor().position(), 2);
}

TEST(TextStorage, TheMarkdownOfAnyRangeIsReadAsFromItsAttributedText)
{
    // Short ranges read their own blocks, long ones the document's whole
    // text: both must write links, footnotes, tables and marks as the
    // attributed text does, wherever the range starts and ends. So must the
    // Markdown kept in chunks (tiny ones here, many edges), read while
    // chunks are still to be written and once they are all kept.
    using storage_test::footnote_flag;
    using storage_test::link_flag;
    using storage_test::table_flag;
    const QString md = "# Head\n\nSome **bold** and " + link_flag("a link", "https://x.example/ä") + " here" +
                       footnote_flag("note") + "\n" + table_flag(2, 2, {"a", "b", "1", "2"}) + "\n- item `code`\n" +
                       link_flag("one", "https://one.example") + link_flag("two", "mailto:t@x.example") +
                       "\ntail line\n";
    wm_TextStorage s(render(md));
    const wm_AttributedString shown = s.attributed_string();
    const qsizetype len = s.length();
    ASSERT_EQ(s.full_string(), md);
    wm_MarkdownChunks chunks(&s, 4);
    for (const qsizetype n : {qsizetype(1), qsizetype(3), len / 5, len / 2, len})
        for (qsizetype at = 0; at + n <= len; ++at) {
            const std::string expected = wm_MarkdownRenderer::full_string(shown, wm_Range(at, n)).toStdString();
            ASSERT_EQ(s.full_string(wm_Range(at, n)).toStdString(), expected) << at << " +" << n;
            ASSERT_EQ(chunks.text(wm_Range(at, n)).toStdString(), expected) << "chunks " << at << " +" << n;
        }
}

// Character formats are shared between writes by their look. A look that
// names an inline object or a table is its write's own: shared, it kept the
// object (and, through a table, its cells' text) alive after every sheet
// showing it was gone.
TEST(TextStorage, NoObjectOutlivesTheSheetsThatShowedIt)
{
    const QString md = "a " + storage_test::link_flag("t", "https://x.org") + "\n" +
                       storage_test::table_flag(2, 2, {"h1", "h2", "c1", "c2"}) + "\nb\n";
    QList<QWeakPointer<wm_TextAttachment>> attachments;
    QList<QWeakPointer<wm_TextTable>> tables;
    {
        const wm_AttributedString shown = render(md);
        wm_TextStorage s(shown);
        for (const auto &run : shown.runs()) {
            if (const auto a = run.attrs.value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>())
                attachments.append(a);
            if (const auto t = run.attrs.value(wm_MarkdownRenderer::keys().text_table).value<wm_TextTablePtr>())
                tables.append(t);
        }
        ASSERT_FALSE(attachments.isEmpty());
        ASSERT_FALSE(tables.isEmpty());
        EXPECT_EQ(s.full_string(), md);
    }
    for (const auto &a : attachments)
        EXPECT_TRUE(a.isNull());
    for (const auto &t : tables)
        EXPECT_TRUE(t.isNull());
}

// Whether an edit took, gave or moved an inline object (footnotes are
// numbered again only then), and what undoes it: the replaced text alone
// while the re-render kept every character around it, else the paragraphs.
TEST(StorageEdit, TellsWhetherAnObjectCameOrWentAndWhatUndoesTheEdit)
{
    const QString image = "![img:0123456789abcdef0123456789abcdef.png?a.png?10x20?]";
    const struct
    {
        const char *name;
        QString md;
        std::function<wm_Range(const QString &)> range;
        QString text;
        bool objects_changed;
        bool inverse_is_the_replaced_text;
    } cases[] = {
        {"typing", "a " + image + "\nb\n", [](const QString &) { return wm_Range(0, 0); }, "x", false, true},
        {"a letter replaced", "a " + image + "\nb\n",
         [](const QString &t) { return wm_Range(t.indexOf(u'b'), 1); }, "c", false, true},
        {"the object deleted", "a " + image + "\nb\n",
         [](const QString &t) { return wm_Range(t.indexOf(QChar(0xFFFC)), 1); }, "", true, true},
        {"a flag completed", "x ![fnt:\nsee [y]\nnext\n",
         [](const QString &t) { return wm_Range(t.indexOf(u'\n'), 1); }, "", true, false},
    };
    for (const auto &c : cases) {
        wm_TextStorage s(render(c.md));
        const wm_Range range = c.range(s.string());
        const QString replaced = s.string().mid(range.location, range.length);
        const wm_StorageEdit edit = wm_StorageEdit::replace(&s, range, wm_AttributedString(c.text));
        EXPECT_EQ(c.objects_changed, edit.objects_changed) << c.name;
        EXPECT_EQ(c.inverse_is_the_replaced_text, edit.inverse_range == wm_Range(range.location, c.text.size()))
            << c.name;
        if (c.inverse_is_the_replaced_text)
            EXPECT_EQ(replaced, edit.inverse_text.string()) << c.name;
    }
}

// An edit through the funnel copied the paragraphs around it before every
// edit, in case the re-render rewrote characters, and the re-render read
// them again: a key in a long paragraph read it twice. The re-render's own
// read serves the inverse: a kept edit reads its paragraphs once, one the
// re-render rewrote (a flag completed) once more to compare, and either is
// undone to the same characters and paragraph ids.
TEST(StorageEdit, ReadsTheEditedParagraphsOnceAndUndoesTheEditWithTheirIds)
{
    const QString prose = QStringLiteral("some **bold** and *slanted* words with `code` in them ").repeated(200);
    struct Case
    {
        const char *name;
        QString md;
        std::function<wm_Range(const QString &)> range;
        QString text;
        bool kept; // the re-render kept every character around the edit
    };
    const Case cases[] = {
        {"a letter at the end of a long paragraph", "first\n" + prose + "\nlast\n",
         [](const QString &t) { return wm_Range(t.indexOf(u'\n', 6), 0); }, "x", true},
        {"a letter in its middle", "first\n" + prose + "\nlast\n",
         [&](const QString &) { return wm_Range(6 + prose.size() / 2, 0); }, "x", true},
        {"a line break at a paragraph's start", "first\n" + prose + "\nlast\n",
         [](const QString &) { return wm_Range(6, 0); }, "\n", true},
        {"a paragraph joined to the next", "first\n" + prose + "\nlast\n",
         [](const QString &t) { return wm_Range(t.indexOf(u'\n', 6), 1); }, "", true},
        {"a flag completed by a join", prose + "\nx ![fnt:\nsee [y]\nnext\n",
         [](const QString &t) { return wm_Range(t.indexOf(u'\n', t.indexOf(u':')), 1); }, "", false},
        {"a flag completed at a paragraph's start", prose + "\nfnt:see [y]\nnext\n",
         [](const QString &t) { return wm_Range(t.indexOf(u'\n') + 1, 0); }, "![", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s(render(c.md));
        const QString original = s.string();
        QStringList ids;
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            ids << wm_TextStorage::para_id(b);
        const wm_Range range = c.range(original);
        // The paragraphs the re-render reads: from the one the edit starts
        // in to the one after the one it ends in.
        const qsizetype first = s.paragraph_range(range.location).location;
        const qsizetype last = s.paragraph_range(s.paragraph_range(range.end()).end()).end();
        const qsizetype paragraphs = last - first + c.text.size() - range.length;
        const qint64 read = s.chars_read();
        const wm_StorageEdit edit =
            wm_StorageEdit::replace(&s, range, wm_AttributedString(c.text, s.plain_text_attributes(range)));
        const qint64 edit_read = s.chars_read() - read;
        EXPECT_EQ(c.kept, edit.inverse_range == wm_Range(range.location, c.text.size()));
        EXPECT_LE(edit_read, (c.kept ? 1 : 2) * paragraphs + 100) << paragraphs << " characters in the paragraphs";
        wm_StorageEdit::replace(&s, edit.inverse_range, edit.inverse_text.unpacked());
        EXPECT_EQ(original, s.string());
        EXPECT_EQ(ids.first(), wm_TextStorage::para_id(s.document()->begin()));
        // The paragraphs given back whole keep the ids they had.
        const QTextBlock at = s.document()->findBlock(int(range.location));
        if (!c.kept)
            EXPECT_EQ(ids.value(at.blockNumber()), wm_TextStorage::para_id(at)) << "the edited paragraph";
    }
}

// A paragraph read back turned each fragment's format into a dictionary of
// its own whenever it differed from the fragment before: a long paragraph
// alternating a few looks made one for nearly every fragment, and a
// character read in it copied the whole paragraph's text. The runs of one
// look share one dictionary, and a character reads as it did.
TEST(TextStorage, ALongParagraphReadsEachLookOnce)
{
    const QString md = QStringLiteral("some **bold** and *slanted* words with `code` in them ").repeated(300) + "\n";
    wm_TextStorage s(render(md));
    const wm_AttributedString text = s.attributed_substring({0, s.length()});
    QSet<const void *> dictionaries;
    QList<wm_Attributes> looks;
    for (const auto &run : text.runs()) {
        dictionaries.insert(run.attrs.identity());
        if (std::none_of(looks.cbegin(), looks.cend(), [&](const wm_Attributes &a) { return a == run.attrs; }))
            looks << run.attrs;
    }
    ASSERT_GT(text.runs().size(), 1000u);
    EXPECT_EQ(looks.size(), dictionaries.size()) << text.runs().size() << " runs";
    // A character anywhere in it, and a few, read as the whole read has them.
    for (const qsizetype at : {qsizetype(0), qsizetype(7), s.length() / 2, s.length() - 2, s.length() - 1}) {
        EXPECT_EQ(text.substring({at, 1}).runs().front().attrs, s.attributes_at(at)) << "at " << at;
        const wm_AttributedString some = s.attributed_substring({at, std::min<qsizetype>(9, s.length() - at)});
        EXPECT_EQ(text.substring({at, some.length()}).string(), some.string()) << "at " << at;
    }
}

// Escapes in a row are one fragment of the document (a line of them was a
// fragment and a shaped item for every character) and still show as a
// backslash run and a text run each did: every backslash in the escape
// mark's colour, every character it escapes in its text's, under a
// selection in the selection's colours, in any part of the text painted.
TEST(TextStorage, EscapesInARowAreOneFragmentShownAsTheirRunsWere)
{
    const wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    const quint16 key = wm_MarkdownRenderer::keys().escape_run;
    const QString md = "ab " + QStringLiteral("\\*\\_\\`\\\\\\.").repeated(60) + " cd\n> " +
                       QStringLiteral("\\-\\+").repeated(40) + "\n";
    wm_TextStorage pieces(render(md));
    // The same text as the runs it was before: each escape a backslash in
    // the mark's look, then its character in the text's.
    const wm_AttributedString shown = pieces.attributed_string();
    wm_AttributedString runs;
    for (const auto &run : shown.runs()) {
        const QStringView chars = QStringView(shown.string()).mid(run.start, run.length);
        if (!run.attrs.contains(key)) {
            runs.append(chars, run.attrs);
            continue;
        }
        wm_Attributes text = run.attrs;
        text.remove(key);
        const wm_Attributes mark = r->m_escape_flag_attr.with(WM_ATTR_PARA_ID, run.attrs.value(WM_ATTR_PARA_ID));
        for (qsizetype i = 0; i < chars.size(); ++i)
            runs.append(chars.mid(i, 1), i % 2 == 0 ? mark : text);
    }
    wm_TextStorage before(runs);
    ASSERT_EQ(pieces.full_string(), md);
    ASSERT_EQ(before.full_string(), md);
    const auto fragments = [](const wm_TextStorage &s) {
        qsizetype n = 0;
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                ++n;
        return n;
    };
    EXPECT_LE(fragments(pieces), 6);
    EXPECT_GE(fragments(before), 700);

    const struct
    {
        const char *name;
        wm_Range selected;
        QRectF clip;
        // Pixels that may differ: a glyph the selection's edge cuts shows
        // the sliver of it outside the selection in its own colour as runs,
        // not at all as a piece (a pixel or two at each end).
        int most_differing;
    } cases[] = {
        {"all of it", wm_Range::none(), QRectF(0, 0, 420, 600), 0},
        {"a selection over part of it", wm_Range(40, 101), QRectF(0, 0, 420, 600), 8},
        {"its later lines alone", wm_Range::none(), QRectF(0, 60, 420, 90), 0},
    };
    const auto picture = [](wm_TextStorage &s, wm_Range selected, const QRectF &clip) {
        s.document()->setTextWidth(420);
        QImage image(420, 600, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        if (selected.is_found()) {
            QAbstractTextDocumentLayout::Selection sel;
            sel.cursor = QTextCursor(s.document());
            sel.cursor.setPosition(int(selected.location));
            sel.cursor.setPosition(int(selected.end()), QTextCursor::KeepAnchor);
            sel.format.setBackground(QColor(30, 60, 200));
            sel.format.setForeground(QColor(250, 250, 0));
            context.selections.append(sel);
        }
        s.layout_manager()->draw(&painter, context);
        return image;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage shown_now = picture(pieces, c.selected, c.clip);
        const QImage shown_before = picture(before, c.selected, c.clip);
        int differing = 0;
        for (int y = 0; y < shown_now.height(); ++y)
            for (int x = 0; x < shown_now.width(); ++x)
                differing += shown_now.pixel(x, y) != shown_before.pixel(x, y) ? 1 : 0;
        EXPECT_LE(differing, c.most_differing);
        EXPECT_FALSE(shown_now == picture(before, wm_Range::none(), QRectF(0, 0, 1, 1))); // not blank
    }
}

// A paragraph's id is kept beside its block, not in its block format:
// paragraphs of one look share one format, however many there are, and an
// edit leaves the paragraphs it does not render again the ids they had (a
// joined paragraph the first one's), with Undo and Redo giving them back.
TEST(TextStorage, ParagraphsOfOneLookShareABlockFormatAndKeepTheirIdsThroughEdits)
{
    QString md = QStringLiteral("one\ntwo\nthree\n- item\n");
    for (int i = 0; i < 300; ++i)
        md += QStringLiteral("line %1\n").arg(i);
    md += QStringLiteral("\n\n\n");
    // Each edit, and the paragraphs (by text after it) that keep the id of
    // another (by text before it); the "line" paragraphs keep their own.
    struct Case
    {
        const char *name;
        std::function<void(wm_TextStorage &)> edit;
        std::vector<std::pair<QString, QString>> kept;
    };
    const auto replace = [](wm_TextStorage &s, qsizetype at, qsizetype removed, const QString &text) {
        const wm_Range range(at, removed);
        return wm_StorageEdit::replace(&s, range, wm_AttributedString(text, s.plain_text_attributes(range)));
    };
    const Case cases[] = {
        {"typed inside a paragraph", [](wm_TextStorage &s) { type_at(s, 1, "x"); }, {{"oxne", "one"}}},
        {"broken by the document's own Return",
         [](wm_TextStorage &s) {
             QTextCursor c(s.document());
             c.setPosition(5);
             c.insertBlock();
         },
         {{"one", "one"}, {"t", "two"}}},
        {"two joined", [&](wm_TextStorage &s) { replace(s, 3, 1, QString()); }, {{"onetwo", "one"}}},
        {"two joined from the second", [&](wm_TextStorage &s) { replace(s, 7, 1, "X"); },
         {{"one", "one"}, {"twoXthree", "two"}}},
        {"one deleted whole", [&](wm_TextStorage &s) { replace(s, 4, 4, QString()); }, {{"one", "one"}}},
        {"lines pasted", [&](wm_TextStorage &s) { replace(s, 8, 0, "a\nb\nc\n"); }, {{"one", "one"}}},
        {"a join undone",
         [&](wm_TextStorage &s) {
             const wm_StorageEdit join = replace(s, 3, 1, QString());
             wm_StorageEdit::replace(&s, join.inverse_range, join.inverse_text.unpacked());
         },
         {{"one", "one"}}},
        {"a join undone and redone",
         [&](wm_TextStorage &s) {
             const wm_StorageEdit join = replace(s, 7, 1, QString());
             const wm_StorageEdit undo = wm_StorageEdit::replace(&s, join.inverse_range, join.inverse_text.unpacked());
             wm_StorageEdit::replace(&s, undo.inverse_range, undo.inverse_text.unpacked());
         },
         {{"one", "one"}, {"twothree", "two"}}},
        {"the whole text written again", [](wm_TextStorage &s) { s.set_attributed_string(s.attributed_string()); },
         {{"one", "one"}, {"two", "two"}, {"three", "three"}, {"- item", "- item"}}},
    };
    const auto block_formats = [](const wm_TextStorage &s) {
        const auto formats = s.document()->allFormats();
        return std::count_if(formats.cbegin(), formats.cend(), [](const QTextFormat &f) { return f.isBlockFormat(); });
    };
    const auto ids_by_text = [](const wm_TextStorage &s) {
        QHash<QString, QString> ids;
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            ids.insert(b.text(), para_id_at(s, b.position()));
        return ids;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s(render(md));
        const QHash<QString, QString> before = ids_by_text(s);
        c.edit(s);
        EXPECT_LE(block_formats(s), 8);
        const QHash<QString, QString> after = ids_by_text(s);
        for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
            EXPECT_EQ(wm_TextStorage::para_id(b), para_id_at(s, b.position())) << "block " << b.blockNumber();
        for (int i = 0; i < 300; ++i) {
            const QString line = QStringLiteral("line %1").arg(i);
            ASSERT_FALSE(after.value(line).isEmpty()) << qPrintable(line);
            ASSERT_EQ(after.value(line), before.value(line)) << qPrintable(line);
        }
        for (const auto &[now, was] : c.kept)
            EXPECT_EQ(after.value(now), before.value(was)) << qPrintable(now);
    }
}
