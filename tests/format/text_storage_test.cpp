#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "format/wm_text_properties.h"
#include "lumra_test.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

wm_AttributedString render(const QString &md)
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(md, wm_Range::none(), QString(), QString(),
                                                                    QString(), QString(), 40.0);
}

// Types text at pos the way a text view does: one insertion in the document.
void type_at(wm_TextStorage &s, qsizetype pos, const QString &text)
{
    QTextCursor c(s.document());
    c.setPosition(int(pos));
    c.insertText(text);
}

QString para_id_at(const wm_TextStorage &s, qsizetype pos) { return s.attribute(WM_ATTR_PARA_ID, pos).toString(); }

} // namespace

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
            folded.insert(b.blockFormat().stringProperty(wm_block_property::para_id));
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

// Sheets written on other systems end lines with CR LF (or a lone CR). The
// document makes a paragraph of each line end, so each pair must make one
// paragraph, or every edit would add a blank line after each line.
TEST(TextStorage, CarriageReturnLineEndsMakeOneParagraphEach)
{
    const struct
    {
        const char *markdown;
        const char *stored;
    } cases[] = {
        {"# Title\r\nfirst line\r\n- item\r\n", "# Title\nfirst line\n- item\n"},
        {"one\rtwo\r\nthree", "one\ntwo\nthree"},
        {"\r\n\r\nafter blank lines\r\n", "\n\nafter blank lines\n"},
    };
    for (const auto &c : cases) {
        const QString md = QString::fromUtf8(c.markdown);
        SCOPED_TRACE(c.stored);
        wm_TextStorage whole(render(md));
        EXPECT_EQ(whole.full_string(), QString::fromUtf8(c.stored));
        // Opened a line or two at a time, so line ends fall between slices
        // (a CR and an LF count as a line end each there).
        for (const qsizetype lines : {1, 2}) {
            wm_TextStorage opened;
            opened.set_rendering_steps({lines, 1 << 20, lines, 1 << 20});
            opened.set_full_string(md);
            EXPECT_EQ(opened.full_string(), QString::fromUtf8(c.stored));
            // An edit keeps the line count.
            type_at(opened, 0, "x");
            EXPECT_EQ(opened.full_string(), "x" + QString::fromUtf8(c.stored));
        }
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
