#include "format/wm_layout_manager.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage_ids.h"
#include "lumra_test.h"
#include "paragraph_lines.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct Para
{
    QString text;
    QString para_id;
    QString table_id;
    int row = 0, col = 0;
    bool hidden_tabs = false;
};

// Builds a document of one block per paragraph, with our layout, at width 400.
std::unique_ptr<QTextDocument> make_doc(const std::vector<Para> &paras)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentLayout(new wm_LayoutManager(doc.get()));
    doc->setTextWidth(400);
    QTextCursor c(doc.get());
    // One change for the layout, as the storage puts a sheet's text in.
    c.beginEditBlock();
    bool first = true;
    for (const auto &p : paras) {
        QTextBlockFormat bf;
        if (!p.table_id.isEmpty()) {
            bf.setProperty(wm_block_property::table_id, p.table_id);
            bf.setProperty(wm_block_property::table_row, p.row);
            bf.setProperty(wm_block_property::table_col, p.col);
        }
        if (p.hidden_tabs)
            bf.setProperty(wm_block_property::hidden_tabs, true);
        if (first)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf);
        QTextBlock block = c.block();
        wm_ParaIdTable::make_for(doc.get())->set(block, p.para_id);
        c.insertText(p.text);
        first = false;
    }
    c.endEditBlock();
    return doc;
}

// n plain paragraphs "<i>_normal" whose text text_of(i) gives.
std::unique_ptr<QTextDocument> make_numbered_doc(int n, const std::function<QString(int)> &text_of)
{
    std::vector<Para> paras;
    for (int i = 0; i < n; ++i)
        paras.push_back({text_of(i), QString::number(i) + "_normal"});
    return make_doc(paras);
}

wm_LayoutManager *layout_of(QTextDocument *doc) { return static_cast<wm_LayoutManager *>(doc->documentLayout()); }

} // namespace

// Each block's entry in the layout was 96 bytes, and a laid-out one-line
// paragraph held its two line tops in a heap block of its own besides: a
// sheet of many short paragraphs paid more for them than for its text.
TEST(LayoutManager, TheEntriesOfShortParagraphsAreSmall)
{
    const struct
    {
        const char *name;
        int paragraphs;
        QString text;
        bool laid_out;
    } cases[] = {
        {"empty paragraphs, estimated", 20000, QString(), false},
        {"one-line paragraphs, estimated", 20000, QStringLiteral("A short line"), false},
        {"empty paragraphs, laid out", 2000, QString(), true},
        {"one-line paragraphs, laid out", 2000, QStringLiteral("A short line"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = make_numbered_doc(c.paragraphs, [&](int) { return c.text; });
        wm_LayoutManager *layout = layout_of(doc.get());
        if (c.laid_out) {
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                ASSERT_GT(layout->blockBoundingRect(b).height(), 0);
            ASSERT_EQ(1, doc->lastBlock().layout()->lineCount());
        }
        EXPECT_LE(layout->entry_bytes(), 48 * qint64(c.paragraphs));
    }
}

// A block's height was kept twice, in its entry and in the tree of heights
// the layout places blocks by: 8 bytes a paragraph, 8 MB beside a million
// empty lines. The tree holds it alone; blocks still stand one below the
// other, estimated or laid out, after a long change and a short one.
TEST(LayoutManager, ABlocksHeightIsKeptInTheTreeAloneNotInItsEntry)
{
    // Empty paragraphs estimated, and one-line paragraphs laid out.
    for (const bool laid_out : {false, true}) {
        SCOPED_TRACE(laid_out ? "laid out" : "estimated");
        const int paragraphs = laid_out ? 2000 : 20000;
        const QString text = laid_out ? QStringLiteral("A short line") : QString();
        auto doc = make_numbered_doc(paragraphs, [&](int) { return text; });
        wm_LayoutManager *layout = layout_of(doc.get());
        if (laid_out)
            ASSERT_GT(layout->blockBoundingRect(doc->lastBlock()).bottom(), 0);
        EXPECT_LE(layout->entry_bytes(), 38 * qint64(paragraphs));
        // A long change (estimated anew) and a short one, in the middle.
        QTextCursor at(doc->findBlockByNumber(paragraphs / 2));
        at.insertText(QString(paragraphs / 4, u'\n'));
        QTextCursor(doc->findBlockByNumber(paragraphs / 3)).insertText(QStringLiteral("a\nb"));
        double bottom = -1;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QRectF r = layout->blockBoundingRect(b);
            if (laid_out)
                ASSERT_GT(r.height(), 0);
            if (bottom >= 0)
                ASSERT_EQ(bottom, r.top()) << "block " << b.blockNumber();
            bottom = r.bottom();
        }
        // The inset above the first block stands below the last as well.
        EXPECT_EQ(bottom + layout->blockBoundingRect(doc->begin()).top(), layout->documentSize().height());
    }
}

TEST(LayoutManager, FoldedParagraphsTakeNoSpaceAndComeBack)
{
    auto doc = make_doc({{"one", "a_normal"}, {"two", "b_unorderlist"}, {"three", "c_normal"}});
    auto *lm = layout_of(doc.get());
    double h_before = lm->documentSize().height();
    QRectF b1 = lm->blockBoundingRect(doc->findBlockByNumber(1));
    EXPECT_GT(b1.height(), 0);

    QSet<QString> glyphs{"b_unorderlist"}, breaks{"b_unorderlist"};
    lm->glyph_generator()->set_folded_paras(&glyphs);
    lm->typesetter()->set_folded_paras(&breaks);
    lm->invalidate_range(0, doc->characterCount());
    EXPECT_EQ(lm->blockBoundingRect(doc->findBlockByNumber(1)).height(), 0.0);
    EXPECT_DOUBLE_EQ(lm->documentSize().height(), h_before - b1.height());
    // The third paragraph moved up to where the second was.
    EXPECT_DOUBLE_EQ(lm->blockBoundingRect(doc->findBlockByNumber(2)).top(), b1.top());

    glyphs.clear();
    breaks.clear();
    lm->invalidate_range(0, doc->characterCount());
    EXPECT_DOUBLE_EQ(lm->documentSize().height(), h_before);
}

// Folding has one way in: the folded sets and invalidate_range. Block
// visibility is the layout's own, set from the sets on every layout, so a
// caller hiding a block with QTextBlock::setVisible() sees it shown again
// by the next layout: hiding goes through the sets.
TEST(LayoutManager, FoldingGoesThroughTheFoldedSetsNotBlockVisibility)
{
    auto doc = make_doc({{"one", "a_normal"}, {"two", "b_unorderlist"}, {"three", "c_normal"}});
    auto *lm = layout_of(doc.get());
    QTextBlock two = doc->findBlockByNumber(1);
    const double shown = lm->blockBoundingRect(two).height();
    ASSERT_GT(shown, 0);

    two.setVisible(false);
    lm->invalidate_range(two.position(), two.length());
    EXPECT_TRUE(two.isVisible());
    EXPECT_EQ(shown, lm->blockBoundingRect(two).height());

    // The sets hide it, an edit elsewhere keeps it hidden, and emptying the
    // sets shows it again.
    QSet<QString> folded{"b_unorderlist"};
    lm->glyph_generator()->set_folded_paras(&folded);
    lm->typesetter()->set_folded_paras(&folded);
    lm->invalidate_range(two.position(), two.length());
    EXPECT_FALSE(two.isVisible());
    EXPECT_EQ(0.0, lm->blockBoundingRect(two).height());
    QTextCursor(doc.get()).insertText("x");
    EXPECT_EQ(0.0, lm->blockBoundingRect(two).height());
    folded.clear();
    lm->invalidate_range(two.position(), two.length());
    EXPECT_TRUE(two.isVisible());
    EXPECT_EQ(shown, lm->blockBoundingRect(two).height());
}

TEST(LayoutManager, HiddenTabsTakeNoSpaceVisibleTabsDo)
{
    auto doc = make_doc({{"\t\tx", "a_unorderlist", {}, 0, 0, true}, {"\t\tx", "b_codeblock"}, {"x", "c_normal"}});
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    auto x_of_last_char = [&](int n) {
        QTextBlock b = doc->findBlockByNumber(n);
        return b.layout()->lineAt(0).cursorToX(b.length() - 2);
    };
    EXPECT_LT(x_of_last_char(0) - x_of_last_char(2), 0.1);
    EXPECT_GT(x_of_last_char(1) - x_of_last_char(2), 10.0);
}

TEST(LayoutManager, TableCellsArePlacedAsAGrid)
{
    auto doc = make_doc({{"before", "p_normal"},
                         {"A", "t_table", "t1", 0, 0},
                         {"B", "t_table", "t1", 0, 1},
                         {"long cell text that wraps around because it is long enough", "t_table", "t1", 1, 0},
                         {"d", "t_table", "t1", 1, 1},
                         {"after", "q_normal"}});
    auto *lm = layout_of(doc.get());
    QRectF a = lm->blockBoundingRect(doc->findBlockByNumber(1));
    QRectF b = lm->blockBoundingRect(doc->findBlockByNumber(2));
    QRectF c = lm->blockBoundingRect(doc->findBlockByNumber(3));
    QRectF d = lm->blockBoundingRect(doc->findBlockByNumber(4));
    QRectF after = lm->blockBoundingRect(doc->findBlockByNumber(5));
    EXPECT_DOUBLE_EQ(a.top(), b.top());
    EXPECT_DOUBLE_EQ(a.width(), 200.0);
    EXPECT_DOUBLE_EQ(b.left(), 200.0);
    EXPECT_DOUBLE_EQ(c.top(), a.bottom());
    EXPECT_DOUBLE_EQ(c.height(), d.height()); // a row is as tall as its tallest cell
    EXPECT_GT(c.height(), a.height());
    EXPECT_DOUBLE_EQ(after.top(), c.bottom());
    // Hit-testing the right column lands in its cell.
    int pos = lm->hitTest(QPointF(b.left() + 12, b.center().y()), Qt::FuzzyHit);
    EXPECT_EQ(doc->findBlock(pos).blockNumber(), 2);
}

TEST(LayoutManager, AnEditLaysOutOnlyTheBlocksItTouched)
{
    auto doc =
        make_numbered_doc(20000, [](int i) { return QStringLiteral("paragraph %1 with some words in it").arg(i); });
    auto *lm = layout_of(doc.get());
    // Showing the middle lays out about a screenful, not the whole sheet.
    QTextBlock mid = doc->findBlockByNumber(10000);
    lm->blockBoundingRect(mid);
    qint64 before = lm->layout_count();
    QTextCursor c(mid);
    c.insertText("x");
    qint64 cost = lm->layout_count() - before;
    EXPECT_LE(cost, 3);
    EXPECT_EQ(mid.text().left(1), "x");
}

// A table's delimiter row imported as text ("|-|-|…": Qt breaks before
// neither "|" nor "-") is a run of 200,000 characters with no break
// opportunity. Qt's word rule reads on to the end of such a run at each of
// its lines before it breaks it anywhere, so the paragraph's layout held the
// window for seconds. Lines far inside the run are laid out breaking
// anywhere now, and every line still ends where Qt's own rule ends it.
TEST(LayoutManager, ALongRunWithoutBreaksIsNotReadToItsEndAtEachOfItsLines)
{
    struct Recorder : wm_LineHeightDelegate
    {
        std::vector<int> starts;
        int anywhere = 0;
        void should_set_line_fragment(const QTextBlock &block, const QTextLine &line, LineFragment &) override
        {
            starts.push_back(line.textStart());
            anywhere += block.layout()->textOption().wrapMode() == QTextOption::WrapAnywhere ? 1 : 0;
        }
    };
    // The run, and runs where the wrap finds its breaks by the boundary
    // rules around them: at the start, one after another, in parentheses,
    // and breaks that no space marks (a line of links, hyphened words).
    struct Case
    {
        const char *name;
        QString text;
        bool long_run;
    };
    const QString run = QStringLiteral("|-").repeated(10000);
    const Case cases[] = {
        {"a run between words",
         QStringLiteral("words before the run ") + run +
             QStringLiteral(" and words after it that wrap at their spaces, as words do"),
         true},
        {"a run at the start", run + QStringLiteral(" words after it"), true},
        {"runs one after another", run.left(9000) + QLatin1Char(' ') + run.left(6000) + QStringLiteral(" end"), true},
        {"a run in parentheses", QStringLiteral("a ( ") + run + QStringLiteral(" ) b ") + QStringLiteral("c ").repeated(3000), true},
        {"a word just longer than the bound", QStringLiteral("x").repeated(4100) + QStringLiteral(" y").repeated(3000), true},
        {"links", QStringLiteral("![lnk:a ").repeated(1500), false},
        {"hyphened words", QStringLiteral("word-").repeated(3000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString &text = c.text;
        auto doc = make_numbered_doc(1, [&](int) { return text; });
        Recorder recorder;
        layout_of(doc.get())->set_line_height_delegate(&recorder);
        layout_of(doc.get())->ensure_layout_all();
        EXPECT_EQ(doc->firstBlock().layout()->textOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

        QTextLayout qt_own(text, doc->defaultFont());
        QTextOption option = doc->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qt_own.setTextOption(option);
        std::vector<int> starts;
        qt_own.beginLayout();
        for (QTextLine line = qt_own.createLine(); line.isValid(); line = qt_own.createLine()) {
            line.setLineWidth(400);
            starts.push_back(line.textStart());
        }
        qt_own.endLayout();
        EXPECT_EQ(recorder.starts, starts);
        if (c.long_run)
            EXPECT_GT(recorder.anywhere, 0) << "lines laid out by reading the run to its end";
        else
            EXPECT_EQ(recorder.anywhere, 0);
        // Most of the first case's lines lie far inside its run.
        if (&c == &cases[0])
            EXPECT_GT(recorder.anywhere, int(starts.size()) / 2) << "lines laid out by reading the run to its end";
        layout_of(doc.get())->set_line_height_delegate(nullptr);
    }
}

TEST(LayoutManager, TrailingNewlineLineHasTheNormalLineHeight)
{
    auto doc = make_doc({{"text", "a_normal"}, {"", "b_normal"}});
    auto *lm = layout_of(doc.get());
    lm->set_extra_line_height(31.5);
    EXPECT_DOUBLE_EQ(lm->blockBoundingRect(doc->lastBlock()).height(), 31.5);
}

TEST(LayoutManager, CaretMovesDownAcrossAFoldedParagraphInATextEdit)
{
    QTextEdit edit;
    auto doc = make_doc({{"first", "a_normal"}, {"folded", "b_unorderlist"}, {"third", "c_normal"}});
    edit.setDocument(doc.get());
    auto *lm = layout_of(doc.get());
    QSet<QString> folded{"b_unorderlist"};
    lm->glyph_generator()->set_folded_paras(&folded);
    lm->typesetter()->set_folded_paras(&folded);
    lm->invalidate_range(0, doc->characterCount());
    edit.resize(500, 300);
    edit.show();
    QTextCursor c(doc.get());
    c.setPosition(2);
    edit.setTextCursor(c);
    // Key navigation skips hidden blocks (Qt's visual navigation).
    QTest::keyClick(edit.viewport(), Qt::Key_Down);
    EXPECT_EQ(edit.textCursor().block().blockNumber(), 2);
    QTest::keyClick(edit.viewport(), Qt::Key_Up);
    EXPECT_EQ(edit.textCursor().block().blockNumber(), 0);
    edit.setDocument(nullptr);
}

TEST(LayoutManager, BlockTopsAndHitsFollowInsertsRemovalsAndFolding)
{
    // Some paragraphs wrap to several lines at width 400.
    auto doc =
        make_numbered_doc(300, [](int i) { return QStringLiteral("paragraph %1 ").arg(i).repeated(1 + i % 5 * 3); });
    auto *lm = layout_of(doc.get());
    QSet<QString> folded;
    lm->glyph_generator()->set_folded_paras(&folded);
    lm->typesetter()->set_folded_paras(&folded);

    // Every block's top is the sum of the heights above it, and a hit in
    // the middle of every visible block lands in that block.
    auto check = [&](const char *when) {
        lm->ensure_layout_all();
        double top = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QRectF r = lm->blockBoundingRect(b);
            ASSERT_EQ(r.top(), top) << when << " block " << b.blockNumber();
            if (b.isVisible() && r.height() > 0) {
                const int pos = lm->hitTest(QPointF(5, r.center().y()), Qt::FuzzyHit);
                ASSERT_EQ(doc->findBlock(pos).blockNumber(), b.blockNumber()) << when;
            }
            top += r.height();
        }
        ASSERT_EQ(lm->documentSize().height(), top) << when;
    };
    check("loaded");

    QTextCursor c(doc->findBlockByNumber(100));
    c.insertText("a new line\nand a longer one that wraps around the text width, with more words in it\n");
    check("blocks inserted");

    c.setPosition(doc->findBlockByNumber(40).position());
    c.setPosition(doc->findBlockByNumber(70).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    check("blocks removed");

    // Many edits with nothing asked in between, as tidying a sheet (last
    // paragraph first) and its Undo (first paragraph first) make them:
    // blocks come and go, others change in place, and each edit's repaint
    // covers the block it changed.
    QRectF repainted;
    QObject::connect(lm, &QAbstractTextDocumentLayout::update, [&](const QRectF &r) { repainted |= r; });
    auto edit_steps = [&](std::initializer_list<int> blocks) {
        for (int n : blocks) {
            c.setPosition(doc->findBlockByNumber(n).position());
            c.insertText(QStringLiteral("one\ntwo words that wrap ").repeated(n % 3 + 1));
            c.setPosition(doc->findBlockByNumber(n + 5).position());
            c.insertText(QStringLiteral("x"));
            c.movePosition(QTextCursor::EndOfBlock);
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            c.removeSelectedText(); // joins block n + 5 with the next
        }
    };
    edit_steps({220, 150, 90, 12});
    check("edits last first");
    repainted = QRectF();
    edit_steps({12, 90, 150, 220});
    const QRectF last_edited = lm->blockBoundingRect(doc->findBlockByNumber(225));
    EXPECT_LE(repainted.top(), last_edited.top());
    EXPECT_GE(repainted.bottom(), last_edited.bottom());
    check("edits first first");

    for (int i : {3, 4, 5, 150, 151, 250})
        folded.insert(QString::number(i) + "_normal");
    lm->invalidate_range(0, doc->characterCount());
    check("folded");
    EXPECT_EQ(lm->blockBoundingRect(doc->findBlockByNumber(3)).height(), 0.0);

    doc->setTextWidth(250); // everything estimated, then laid out again
    check("narrower");

    folded.clear();
    lm->invalidate_range(0, doc->characterCount());
    check("unfolded");
}

TEST(LayoutManager, AnEditRepaintsBelowItOnlyWhenThingsMoved)
{
    auto doc = make_numbered_doc(50, [](int i) { return QStringLiteral("paragraph %1").arg(i); });
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    QRectF repainted;
    QObject::connect(lm, &QAbstractTextDocumentLayout::update, [&](const QRectF &r) { repainted = r; });
    const QRectF block5 = lm->blockBoundingRect(doc->findBlockByNumber(5));

    // Same height: the edited paragraph (and the one before it) only.
    QTextCursor c(doc->findBlockByNumber(5));
    c.insertText("x");
    EXPECT_LE(repainted.top(), block5.top());
    EXPECT_GE(repainted.bottom(), block5.bottom());
    EXPECT_LT(repainted.bottom(), lm->blockBoundingRect(doc->findBlockByNumber(7)).top());

    // The paragraph wraps to more lines: everything below moved.
    c.insertText(QStringLiteral("long words ").repeated(20));
    EXPECT_GT(lm->blockBoundingRect(doc->findBlockByNumber(5)).height(), block5.height());
    EXPECT_LE(repainted.top(), block5.top());
    EXPECT_GE(repainted.bottom(), lm->documentSize().height());
}

namespace {

// A paragraph, a table of rows x cols cells ("r.c"; every cell of column 1
// in odd rows holds a second line, stacked in the same cell) and a paragraph.
std::vector<Para> table_paras(int rows, int cols)
{
    std::vector<Para> paras{{"before", "p_normal"}};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            paras.push_back({QStringLiteral("%1.%2").arg(r).arg(c), "t_table", "t1", r, c});
            if (c == 1 && r % 2)
                paras.push_back({"second line", "t_table", "t1", r, c});
        }
    paras.push_back({"after", "q_normal"});
    return paras;
}

// Asks for every cell's rectangle, hits every cell's centre and paints the
// table in slices as a view scrolling over it does; answers the cells
// visited for that.
qint64 cell_visits_to_show(QTextDocument *doc)
{
    auto *lm = layout_of(doc);
    const qint64 before = lm->cell_visits();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF r = lm->blockBoundingRect(b);
        if (b.blockFormat().hasProperty(wm_block_property::table_id) && r.height() > 0) {
            const int pos = lm->hitTest(r.center(), Qt::FuzzyHit);
            EXPECT_EQ(doc->findBlock(pos).blockNumber(), b.blockNumber()) << b.text().toStdString();
        }
    }
    QImage image(400, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    for (double y = 0; y < lm->documentSize().height(); y += 200) {
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, y, 400, 200);
        painter.save();
        painter.translate(0, -y);
        lm->draw(&painter, context);
        painter.restore();
    }
    return lm->cell_visits() - before;
}

} // namespace

// Every cell asked for its place walked back to the table's first cell, so
// a table of 20,000 cells took minutes to show: twice the rows took four
// times the work. Twice the rows take about twice the work now.
TEST(LayoutManager, ShowingATableTakesWorkInProportionToItsCells)
{
    for (const int cols : {4, 40}) {
        auto small = make_doc(table_paras(100, cols));
        auto large = make_doc(table_paras(200, cols));
        const qint64 small_visits = cell_visits_to_show(small.get());
        const qint64 large_visits = cell_visits_to_show(large.get());
        EXPECT_LE(double(large_visits) / double(small_visits), 2.3) << cols << " columns";
    }
}

TEST(LayoutManager, TypingAfterATableLeavesTheTableAsItWas)
{
    auto doc = make_doc(table_paras(300, 4));
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    const QRectF cell = lm->blockBoundingRect(doc->findBlockByNumber(50));
    const qint64 before = lm->layout_count();
    QTextCursor c(doc->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText("x");
    c.deletePreviousChar();
    EXPECT_LE(lm->layout_count() - before, 4);
    EXPECT_EQ(lm->blockBoundingRect(doc->findBlockByNumber(50)), cell);

    // The table's last row going (from the end of the row above it) moves
    // the paragraph after it up.
    const QRectF after = lm->blockBoundingRect(doc->lastBlock());
    const QTextBlock row_above = doc->find("298.3").block(), last_row = doc->find("299.3").block();
    c.setPosition(row_above.position() + row_above.length() - 1);
    c.setPosition(last_row.position() + last_row.length() - 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    lm->ensure_layout_all();
    EXPECT_LT(lm->blockBoundingRect(doc->lastBlock()).top(), after.top());
}

// A sheet opened with a large table shown asked for one cell's place and
// waited for every cell of the table to be laid out. Only the rows down to
// the one asked for (or painted, or hit) are laid out now; the rest is
// estimated, and rows laid out later take the places they take when the
// whole table is laid out at once.
TEST(LayoutManager, ATableIsLaidOutOnlyDownToTheRowsShownOrAskedFor)
{
    auto doc = make_doc(table_paras(1000, 4));
    auto whole = make_doc(table_paras(1000, 4));
    layout_of(whole.get())->ensure_layout_all();
    auto *lm = layout_of(doc.get());
    const qint64 at_start = lm->layout_count();
    (void)lm->blockBoundingRect(doc->firstBlock());
    const qint64 table_asked = lm->layout_count();
    (void)lm->blockBoundingRect(doc->findBlockByNumber(1));
    // The caret in the table's first cell: its row alone (rows laid out
    // ahead of the one asked for were not on the screen).
    EXPECT_EQ(lm->layout_count() - table_asked, 4);
    const qint64 before = lm->layout_count();
    const QTextBlock top_cell = doc->findBlockByNumber(2);
    EXPECT_EQ(lm->blockBoundingRect(top_cell), layout_of(whole.get())->blockBoundingRect(whole->findBlockByNumber(2)));
    QImage image(400, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, 400, 200);
    lm->draw(&painter, context);
    // The blocks painted, and the row below the screen that ends the walk
    // (of up to 5 blocks: a cell may have two lines).
    int shown = 0;
    for (QTextBlock b = whole->begin(); b.isValid(); b = b.next())
        shown += layout_of(whole.get())->blockBoundingRect(b).top() <= 200 ? 1 : 0;
    EXPECT_LE(lm->layout_count() - at_start, shown + 5) << "of " << doc->blockCount() << " blocks";
    // The estimate below lets a scroll bar reach the table's bottom.
    EXPECT_GT(lm->documentSize().height(), 1000 * 2 * wm_LayoutManager::kCellPadV);

    // A point in the middle of the whole table's height: the rows down to
    // it are laid out, and the cell hit is the one there.
    const QTextBlock middle = whole->find("500.2").block();
    const QRectF middle_rect = layout_of(whole.get())->blockBoundingRect(middle);
    const int pos = lm->hitTest(middle_rect.center(), Qt::FuzzyHit);
    EXPECT_EQ(doc->findBlock(pos).blockNumber(), middle.blockNumber());
    EXPECT_EQ(lm->blockBoundingRect(doc->findBlock(pos)), middle_rect);
    EXPECT_LT(lm->layout_count() - before, doc->blockCount() * 3 / 4);
    const QTextBlock last_cell = doc->lastBlock().previous();
    EXPECT_EQ(lm->blockBoundingRect(last_cell),
              layout_of(whole.get())->blockBoundingRect(whole->findBlockByNumber(last_cell.blockNumber())));
    lm->ensure_layout_all();
    EXPECT_EQ(lm->documentSize(), layout_of(whole.get())->documentSize());
}

// The bottom of a large table (the caret after it, a view scrolled there)
// was shown after every row above it was laid out: the rows down to the one
// asked for, and the walk up from the paragraph after the table went on to
// the table's first cell, whatever height the view wanted. Those far above
// are estimated now, at the heights a full layout gives rows like them, so
// what is shown stands where it stands in the whole table's layout.
TEST(LayoutManager, TheBottomOfALargeTableIsShownWithoutLayingOutTheRowsAboveIt)
{
    auto doc = make_doc(table_paras(1000, 4));
    auto whole = make_doc(table_paras(1000, 4));
    auto *wlm = layout_of(whole.get());
    wlm->ensure_layout_all();
    auto *lm = layout_of(doc.get());
    const QRectF after = wlm->blockBoundingRect(whole->lastBlock());
    const QTextBlock last_cell = doc->lastBlock().previous();
    struct Case
    {
        const char *name;
        std::function<void()> show;
    };
    // The paragraph after the table, where the estimates put it.
    auto after_top = [&] { return lm->blockBoundingRect(doc->lastBlock()).top(); };
    const Case cases[] = {
        {"a view ending at the paragraph after the table",
         [&] { lm->ensure_layout_above(doc->lastBlock().position(), 600); }},
        {"the view above the paragraph after the table painted",
         [&] {
             const double bottom = after_top();
             QImage image(400, 600, QImage::Format_ARGB32);
             QPainter painter(&image);
             painter.translate(0, 600 - bottom);
             QAbstractTextDocumentLayout::PaintContext context;
             context.clip = QRectF(0, bottom - 600, 400, 600);
             lm->draw(&painter, context);
         }},
        {"the last cell asked for", [&] { (void)lm->blockBoundingRect(last_cell); }},
        {"a point above the paragraph after the table hit", [&] {
             const int pos = lm->hitTest(QPointF(10, after_top() - 3), Qt::FuzzyHit);
             EXPECT_TRUE(doc->findBlock(pos).blockFormat().hasProperty(wm_block_property::table_id));
         }}};
    for (const Case &c : cases) {
        lm->invalidate_all();
        // The paragraph above the table laid out, as a fresh layout has it.
        (void)lm->blockBoundingRect(doc->firstBlock());
        const qint64 before = lm->layout_count();
        c.show();
        EXPECT_LT(lm->layout_count() - before, doc->blockCount() / 5) << c.name << ": of " << doc->blockCount();
        EXPECT_EQ(lm->blockBoundingRect(last_cell), wlm->blockBoundingRect(whole->lastBlock().previous())) << c.name;
        EXPECT_EQ(lm->blockBoundingRect(doc->lastBlock()), after) << c.name;
    }
    // Laid out whole afterwards, the table stands as a fresh layout of it.
    lm->ensure_layout_all();
    EXPECT_EQ(lm->documentSize(), wlm->documentSize());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        ASSERT_EQ(lm->blockBoundingRect(b), wlm->blockBoundingRect(whole->findBlockByNumber(b.blockNumber())))
            << b.text().toStdString();
}

// The rows laid out above a far row of a table were a fixed number of rows,
// whatever their width: the bottom of a table of 1,000 columns laid out
// 64,000 cells above it. They are bounded by their cells now, so a wide
// table's bottom costs about what a narrow one's does, and what shows
// still stands where the whole table's layout puts it.
namespace {

// A table of one-character cells between two paragraphs: in columns a pixel
// wide each cell stays one line.
std::vector<Para> wide_table_paras(int rows, int cols)
{
    std::vector<Para> paras{{"before", "p_normal"}};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            paras.push_back({QString(QChar(u'a' + (r + c) % 26)), "t_table", "t1", r, c});
    paras.push_back({"after", "q_normal"});
    return paras;
}

// A page that counts the pieces of text drawn on it.
class CountingEngine : public QPaintEngine
{
public:
    CountingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTextItem(const QPointF &, const QTextItem &) override { ++texts; }
    Type type() const override { return QPaintEngine::User; }
    int texts = 0;
};

class CountingPage : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    int texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 2000;
        case PdmHeight:
            return 20000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    mutable CountingEngine m_engine;
};

} // namespace

// The cells of the rows shown were all drawn, those beside the view too: a
// table of 1,000 columns, far wider than the view, drew every cell of every
// row in it. Only the cells the clip meets are drawn.
TEST(LayoutManager, ACellBesideTheClipIsNotDrawn)
{
    constexpr int kRows = 10, kCols = 300;
    auto doc = make_doc(wide_table_paras(kRows, kCols));
    doc->setTextWidth(1200); // four pixels a column
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    const QRectF table = lm->blockBoundingRect(doc->findBlockByNumber(1))
                             .united(lm->blockBoundingRect(doc->lastBlock().previous()));
    CountingPage page;
    QPainter painter(&page);
    QAbstractTextDocumentLayout::PaintContext context;
    // A tenth of the table's width, all its rows.
    context.clip = QRectF(table.left(), table.top(), table.width() / 10, table.height());
    lm->draw(&painter, context);
    painter.end();
    EXPECT_GT(page.texts(), 0);
    EXPECT_LT(page.texts(), kRows * kCols / 5);
}

TEST(LayoutManager, TheBottomOfAWideTableLaysOutFewCellsAboveIt)
{
    constexpr int kRows = 80, kCols = 300;
    auto doc = make_doc(wide_table_paras(kRows, kCols));
    auto whole = make_doc(wide_table_paras(kRows, kCols));
    auto *wlm = layout_of(whole.get());
    wlm->ensure_layout_all();
    auto *lm = layout_of(doc.get());
    const QTextBlock last_cell = doc->lastBlock().previous();
    auto after_top = [&] { return lm->blockBoundingRect(doc->lastBlock()).top(); };
    const struct
    {
        const char *name;
        std::function<void()> show;
    } cases[] = {{"the last cell asked for", [&] { (void)lm->blockBoundingRect(last_cell); }},
                 {"a short view ending at the paragraph after the table",
                  [&] { lm->ensure_layout_above(doc->lastBlock().position(), 40); }},
                 {"a point above the paragraph after the table hit", [&] {
                      const int pos = lm->hitTest(QPointF(10, after_top() - 3), Qt::FuzzyHit);
                      EXPECT_TRUE(doc->findBlock(pos).blockFormat().hasProperty(wm_block_property::table_id));
                  }}};
    for (const auto &c : cases) {
        lm->invalidate_all();
        (void)lm->blockBoundingRect(doc->firstBlock());
        const qint64 before = lm->layout_count();
        c.show();
        // A tenth of the table: a few rows' worth.
        EXPECT_LT(lm->layout_count() - before, kRows * kCols / 10) << c.name;
        EXPECT_EQ(lm->blockBoundingRect(last_cell), wlm->blockBoundingRect(whole->lastBlock().previous())) << c.name;
        EXPECT_EQ(lm->blockBoundingRect(doc->lastBlock()), wlm->blockBoundingRect(whole->lastBlock())) << c.name;
    }
}

// A table of 1,000 columns (a header row and a word a row, as a pipe table
// file imports) shown at its end, or a screen down, laid out every cell of
// the rows in view: some 30,000 cells for one screen, seconds of the
// window's time. A cell alike to one laid out before (most are empty) is
// placed from that one's measure and its lines are made once asked for;
// the table stands and paints exactly as a whole layout of it.
TEST(LayoutManager, TheRowsOfAWideTableShownLayOutFewOfTheirCells)
{
    constexpr int kRows = 100, kCols = 1000;
    constexpr double kWidth = 900, kViewHeight = 800;
    const struct
    {
        const char *name;
        std::function<QString(int)> header, word;
    } cases[] = {
        {"one-letter header, one-letter words", [](int) { return QStringLiteral("a"); },
         [](int) { return QStringLiteral("w"); }},
        {"numbered header, numbered words", [](int col) { return QStringLiteral("c%1").arg(col); },
         [](int row) { return QStringLiteral("word%1").arg(row); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Para> paras{{"before", "p_normal"}};
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kCols; ++col)
                paras.push_back({r == 0 ? c.header(col) : col == 0 ? c.word(r) : QString(), "t_table", "t1", r, col});
        paras.push_back({"after", "q_normal"});
        auto whole = make_doc(paras);
        whole->setTextWidth(kWidth);
        auto *wlm = layout_of(whole.get());
        wlm->ensure_layout_all();
        // A view of the document from top, painted.
        auto paint = [&](QTextDocument *doc, double top) {
            QImage image(int(kWidth), int(kViewHeight), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.translate(0, -top);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, top, kWidth, kViewHeight);
            layout_of(doc)->draw(&painter, context);
            return image;
        };
        const struct
        {
            const char *name;
            // The block the caret goes to (its lines are asked for), and
            // the top of the view that shows it.
            std::function<QTextBlock(QTextDocument *)> caret;
            std::function<double(const QRectF &caret)> top;
            // The rows far above the view are estimated (not where a whole
            // layout puts them, unless all rows are alike).
            bool estimated_above;
            // Cells laid out at most: a screen holds a few dozen rows, each
            // with a cell or two unlike the cells before; the header row
            // shown gets the lines of all its cells to paint their text.
            qint64 most_laid;
        } views[] = {
            {"the top", [](QTextDocument *d) { return d->findBlockByNumber(1); },
             [](const QRectF &r) { return r.top(); }, false, kCols + kCols / 4},
            {"a screen down", [](QTextDocument *d) { return d->findBlockByNumber(1 + 30 * kCols); },
             [](const QRectF &r) { return r.top(); }, true, kCols / 4},
            {"the end", [](QTextDocument *d) { return d->lastBlock().previous(); },
             [](const QRectF &r) { return r.bottom() + 40 - kViewHeight; }, true, kCols / 4},
        };
        for (const auto &v : views) {
            SCOPED_TRACE(v.name);
            auto doc = make_doc(paras);
            doc->setTextWidth(kWidth);
            auto *lm = layout_of(doc.get());
            // Shown from the top first, as a sheet opens.
            (void)lm->blockBoundingRect(doc->firstBlock());
            (void)lm->blockBoundingRect(doc->findBlockByNumber(1));
            const qint64 before = lm->layout_count();
            const QTextBlock caret = v.caret(doc.get());
            const QRectF caret_rect = lm->blockBoundingRect(caret);
            const double top = v.top(caret_rect);
            const QImage shown = paint(doc.get(), top);
            const QPointF middle(kWidth / 2, top + kViewHeight / 2);
            const int hit = lm->hitTest(middle, Qt::FuzzyHit);
            EXPECT_LT(lm->layout_count() - before, v.most_laid) << "of " << doc->blockCount() << " blocks";
            // The cells in view stand where their own lines put them, and
            // paint the same once every one of them has its lines.
            std::vector<std::pair<QTextBlock, QRectF>> placed;
            for (QTextBlock b = doc->findBlockByNumber(1); b != doc->lastBlock(); b = b.next())
                if (const QRectF r = lm->cell_rect(b); r.bottom() >= top && r.top() <= top + kViewHeight)
                    placed.emplace_back(b, r);
            ASSERT_GT(placed.size(), size_t(5 * kCols));
            for (const auto &[b, r] : placed)
                ASSERT_EQ(lm->blockBoundingRect(b), r) << "block " << b.blockNumber();
            EXPECT_TRUE(shown == paint(doc.get(), top)) << "painted otherwise once laid out";
            if (v.estimated_above)
                continue;
            // All stands, paints and is hit as a whole layout has it.
            EXPECT_EQ(hit, wlm->hitTest(middle, Qt::FuzzyHit));
            EXPECT_EQ(caret_rect, wlm->blockBoundingRect(whole->findBlockByNumber(caret.blockNumber())));
            EXPECT_TRUE(shown == paint(whole.get(), top)) << "painted otherwise than a whole layout";
            for (const auto &[b, r] : placed)
                ASSERT_EQ(r, wlm->blockBoundingRect(whole->findBlockByNumber(b.blockNumber())))
                    << "block " << b.blockNumber();
        }
    }
}

// Placing the cells of a row looked each up in the document's tree three
// times (its text, its runs, its block's character format), and the rows
// of a table of 1,000 columns down to its end are some 100,000 cells: the
// first Ctrl+End there was mostly these lookups. A cell of one run reads
// its runs alone; an empty one its block's character format too, which
// sizes its line. The cells placed from a measure make their own lines
// where the measure put them, whatever their blocks' character formats.
TEST(LayoutManager, PlacingACellLooksItUpInTheDocumentOnce)
{
    constexpr int kCols = 60;
    QTextCharFormat large;
    large.setFontPointSize(40);
    const struct
    {
        const char *name;
        std::function<QString(int)> text;
        // Cells whose blocks take the large character format.
        std::function<bool(int)> large_block;
        qint64 reads_per_cell;
    } cases[] = {
        {"one letter", [](int) { return QStringLiteral("a"); }, [](int) { return false; }, 1},
        {"numbered", [](int col) { return QStringLiteral("c%1").arg(col); }, [](int) { return false; }, 1},
        {"one letter, every other block large", [](int) { return QStringLiteral("a"); },
         [](int col) { return col % 2 == 1; }, 1},
        {"empty", [](int) { return QString(); }, [](int) { return false; }, 2},
        {"empty, every other block large", [](int) { return QString(); }, [](int col) { return col % 2 == 1; },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Para> paras{{"before", "p_normal"}};
        for (int col = 0; col < kCols; ++col)
            paras.push_back({c.text(col), "t_table", "t1", 0, col});
        paras.push_back({"after", "q_normal"});
        auto doc = make_doc(paras);
        doc->setTextWidth(4000);
        for (int col = 0; col < kCols; ++col)
            if (c.large_block(col))
                QTextCursor(doc->findBlockByNumber(1 + col)).setBlockCharFormat(large);
        // A fresh layout, which places the row (twice at most: once set and
        // once asked).
        auto *lm = new wm_LayoutManager(doc.get());
        doc->setDocumentLayout(lm);
        std::vector<QRectF> placed;
        for (int col = 0; col < kCols; ++col)
            placed.push_back(lm->cell_rect(doc->findBlockByNumber(1 + col)));
        EXPECT_LE(lm->cell_tree_reads(), 2 * kCols * c.reads_per_cell);
        for (int col = 0; col < kCols; ++col)
            EXPECT_EQ(lm->blockBoundingRect(doc->findBlockByNumber(1 + col)), placed[size_t(col)]) << "cell " << col;
    }
}

namespace {

// The paragraphs of doc as make_doc() takes them.
std::vector<Para> paras_of(QTextDocument *doc)
{
    std::vector<Para> paras;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        paras.push_back({b.text(), wm_ParaIdTable::id_of(b),
                         bf.stringProperty(wm_block_property::table_id), bf.intProperty(wm_block_property::table_row),
                         bf.intProperty(wm_block_property::table_col)});
    }
    return paras;
}

// Whether doc, laid out whole, places every block and takes the size a
// fresh layout of the same paragraphs does; the first difference otherwise.
::testing::AssertionResult laid_out_as_a_fresh_document(QTextDocument *doc)
{
    auto *lm = layout_of(doc);
    lm->ensure_layout_all();
    auto fresh = make_doc(paras_of(doc));
    auto *flm = layout_of(fresh.get());
    flm->ensure_layout_all();
    if (doc->blockCount() != fresh->blockCount())
        return ::testing::AssertionFailure() << doc->blockCount() << " blocks, fresh " << fresh->blockCount();
    for (QTextBlock a = doc->begin(), b = fresh->begin(); a.isValid(); a = a.next(), b = b.next()) {
        const QRectF got = lm->blockBoundingRect(a), want = flm->blockBoundingRect(b);
        if (got != want)
            return ::testing::AssertionFailure() << "block " << a.blockNumber() << " at " << got.x() << "," << got.y()
                                                 << " " << got.width() << "x" << got.height() << ", fresh at "
                                                 << want.x() << "," << want.y() << " " << want.width() << "x"
                                                 << want.height();
    }
    if (lm->documentSize() != flm->documentSize())
        return ::testing::AssertionFailure() << "height " << lm->documentSize().height() << ", fresh "
                                             << flm->documentSize().height();
    return ::testing::AssertionSuccess();
}

QTextBlockFormat cell_format(int row, int col)
{
    QTextBlockFormat bf;
    bf.setProperty(wm_block_property::table_id, QStringLiteral("t1"));
    bf.setProperty(wm_block_property::table_row, row);
    bf.setProperty(wm_block_property::table_col, col);
    return bf;
}

// A new cell block (row, col) holding text, put in after block.
void insert_cell_after(const QTextBlock &block, int row, int col, const QString &text)
{
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertBlock(cell_format(row, col));
    QTextBlock cell = c.block();
    wm_ParaIdTable::make_for(const_cast<QTextDocument *>(block.document()))->set(cell, QStringLiteral("t_table"));
    c.insertText(text);
}

void remove_block(const QTextBlock &block)
{
    QTextCursor c(block.previous());
    c.movePosition(QTextCursor::EndOfBlock);
    c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

QTextBlock cell_block(QTextDocument *doc, int row, int col)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        if (bf.hasProperty(wm_block_property::table_id) && bf.intProperty(wm_block_property::table_row) == row &&
            bf.intProperty(wm_block_property::table_col) == col)
            return b;
    }
    return {};
}

// Moves the row numbers of the rows from `from` on by `by` (a row put in
// or taken out above them), one cell at a time, the rows always in order.
void renumber_rows(QTextDocument *doc, int from, int by)
{
    for (QTextBlock b = by > 0 ? doc->lastBlock() : doc->firstBlock(); b.isValid();
         b = by > 0 ? b.previous() : b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        if (!bf.hasProperty(wm_block_property::table_id) || bf.intProperty(wm_block_property::table_row) < from)
            continue;
        bf.setProperty(wm_block_property::table_row, bf.intProperty(wm_block_property::table_row) + by);
        QTextCursor(b).setBlockFormat(bf);
    }
}

} // namespace

// Every change in a table mapped the whole table again and laid its rows
// out anew, so cells put in one at a time (a table stored in turns, lines
// typed into cells) took time quadratic in the table's cells. A change now
// lays out again only the rows it met and moves those below: the table
// then stands exactly as a fresh layout of the same document places it,
// whatever was laid out of it before and whichever edits came.
TEST(LayoutManager, ATableEditedCellByCellStandsAsAFreshLayoutOfIt)
{
    const QString long_text = QStringLiteral("a cell text long enough to wrap over several lines of its column");
    const struct
    {
        const char *name;
        std::function<void(QTextDocument *)> edit;
    } cases[] = {
        {"typing into a middle cell",
         [&](QTextDocument *doc) {
             QTextCursor c(cell_block(doc, 12, 2));
             for (const QChar ch : long_text)
                 c.insertText(QString(ch));
         }},
        {"typing into the first cell", [&](QTextDocument *doc) { QTextCursor(cell_block(doc, 0, 0)).insertText(long_text); }},
        {"a line put into a cell and taken out again",
         [&](QTextDocument *doc) {
             insert_cell_after(cell_block(doc, 7, 1), 7, 1, long_text);
             insert_cell_after(cell_block(doc, 20, 3), 20, 3, QStringLiteral("second"));
             remove_block(cell_block(doc, 3, 1).next()); // row 3's second line of column 1
         }},
        {"a row put at the end cell by cell",
         [&](QTextDocument *doc) {
             QTextBlock last = doc->lastBlock().previous();
             for (int col = 0; col < 4; ++col) {
                 insert_cell_after(last, 30, col, col == 2 ? long_text : QStringLiteral("new"));
                 last = last.next();
             }
         }},
        {"a row put in the middle cell by cell",
         [&](QTextDocument *doc) {
             renumber_rows(doc, 10, 1);
             QTextBlock after = cell_block(doc, 9, 3);
             for (int col = 0; col < 4; ++col) {
                 insert_cell_after(after, 10, col, col == 1 ? long_text : QStringLiteral("in"));
                 after = after.next();
             }
         }},
        {"a row taken out cell by cell",
         [&](QTextDocument *doc) {
             for (int col = 0; col < 4; ++col)
                 remove_block(cell_block(doc, 4, col));
             renumber_rows(doc, 5, -1);
         }},
        {"a column put at the end cell by cell",
         [&](QTextDocument *doc) {
             for (int row = 29; row >= 0; --row) {
                 QTextBlock b = cell_block(doc, row, 3);
                 if (b.next().blockFormat().intProperty(wm_block_property::table_col) == 3)
                     b = b.next();
                 insert_cell_after(b, row, 4, row == 15 ? long_text : QStringLiteral("col"));
             }
         }},
        {"the last column taken out cell by cell",
         [&](QTextDocument *doc) {
             for (int row = 0; row < 30; ++row) {
                 QTextBlock b = cell_block(doc, row, 3);
                 if (b.next().blockFormat().intProperty(wm_block_property::table_col) == 3)
                     remove_block(b.next());
                 remove_block(b);
             }
         }},
        {"the table cut in two by a paragraph and joined again",
         [&](QTextDocument *doc) {
             QTextCursor c(cell_block(doc, 15, 3));
             c.movePosition(QTextCursor::EndOfBlock);
             c.insertBlock(QTextBlockFormat());
             c.insertText(QStringLiteral("between"));
             QTextCursor(cell_block(doc, 2, 2)).insertText(long_text);
             remove_block(doc->find(QStringLiteral("between")).block());
         }},
    };
    for (const auto &c : cases) {
        for (const bool laid_before : {false, true}) {
            auto doc = make_doc(table_paras(30, 4));
            auto *lm = layout_of(doc.get());
            if (laid_before)
                lm->ensure_layout_all();
            else
                (void)lm->blockBoundingRect(doc->findBlockByNumber(1));
            c.edit(doc.get());
            lm->ensure_layout_all();
            auto fresh = make_doc(paras_of(doc.get()));
            auto *flm = layout_of(fresh.get());
            flm->ensure_layout_all();
            ASSERT_EQ(doc->blockCount(), fresh->blockCount()) << c.name;
            for (int n = 0; n < doc->blockCount(); ++n)
                EXPECT_EQ(lm->blockBoundingRect(doc->findBlockByNumber(n)),
                          flm->blockBoundingRect(fresh->findBlockByNumber(n)))
                    << c.name << (laid_before ? ", laid out before" : "") << ": block " << n << " "
                    << doc->findBlockByNumber(n).text().toStdString();
            EXPECT_EQ(lm->documentSize(), flm->documentSize()) << c.name;
        }
    }
}

// Typing into a cell of a large table laid out, or putting a line into it,
// laid out every row down to the one shown again. It lays out the rows it
// met now; the rows below keep their layout.
TEST(LayoutManager, AnEditInALargeTableLaysOutOnlyTheRowsItMet)
{
    auto doc = make_doc(table_paras(1000, 4));
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    const QTextBlock last_cell = doc->lastBlock().previous();
    const QRectF last_before = lm->blockBoundingRect(last_cell);
    QTextBlock middle = cell_block(doc.get(), 500, 2);
    const qint64 before = lm->layout_count();
    QTextCursor(middle).insertText(QStringLiteral("x"));
    insert_cell_after(middle, 500, 2, QStringLiteral("a line of a cell that wraps over more than one line in it"));
    const QRectF last_after = lm->blockBoundingRect(last_cell);
    (void)lm->blockBoundingRect(doc->firstBlock().next());
    EXPECT_LE(lm->layout_count() - before, 4 * 5) << "of " << doc->blockCount() << " blocks";
    EXPECT_GT(last_after.top(), last_before.top()) << "the rows below moved down";
    EXPECT_EQ(last_after.height(), last_before.height());
}

// Typing in a table's first cell (which carries the table's margins) laid
// out again every row laid out before, at every key. Only its row is laid
// out again now, and the rows below move; new margins still move them all.
TEST(LayoutManager, TypingInATablesFirstCellLaysOutOnlyItsRow)
{
    auto doc = make_doc(table_paras(1000, 4));
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    const QTextBlock last_cell = doc->lastBlock().previous();
    const QRectF last_before = lm->blockBoundingRect(last_cell);
    const qint64 before = lm->layout_count();
    QTextCursor(cell_block(doc.get(), 0, 0)).insertText(QStringLiteral("a first cell that wraps over more lines "));
    const QRectF last_after = lm->blockBoundingRect(last_cell);
    EXPECT_LE(lm->layout_count() - before, 4) << "of " << doc->blockCount() << " blocks";
    EXPECT_GT(last_after.top(), last_before.top()) << "the rows below moved down";
    EXPECT_TRUE(laid_out_as_a_fresh_document(doc.get()));

    QTextBlockFormat bf = cell_block(doc.get(), 0, 0).blockFormat();
    const double old_top = bf.topMargin();
    bf.setTopMargin(old_top + 30);
    QTextCursor(cell_block(doc.get(), 0, 0)).setBlockFormat(bf);
    EXPECT_EQ(lm->blockBoundingRect(last_cell), last_after.translated(0, 30));
}

// A line or a cell put into a table (or taken out) rewrote, for every cell
// after it in the table, how far back the table's first cell is: splitting
// the cells of a large table one by one took time in proportion to its
// cells at each split. The cells after the change move by whole runs now;
// and the table still stands as a fresh layout of it.
TEST(LayoutManager, SplittingACellOfALargeTableRewritesOnlyTheCellsNearIt)
{
    auto doc = make_doc(table_paras(2000, 10));
    auto *lm = layout_of(doc.get());
    (void)lm->blockBoundingRect(doc->firstBlock().next());
    const qint64 before = lm->table_offset_rewrites();
    for (const int row : {3, 1000, 1998}) {
        insert_cell_after(cell_block(doc.get(), row, 4), row, 4, QStringLiteral("a second line"));
        insert_cell_after(cell_block(doc.get(), row, 9), row, 10, QStringLiteral("a new column"));
        remove_block(cell_block(doc.get(), row + 1, 2));
    }
    EXPECT_LE(lm->table_offset_rewrites() - before, 9 * 1100) << "of " << doc->blockCount() << " blocks";
    EXPECT_TRUE(laid_out_as_a_fresh_document(doc.get()));
}

// The map of a table kept up to date change by change stands, after any
// run of edits (cells and lines put in and taken out, cells moved to other
// rows and columns, tables cut and joined, several edits in one step, the
// layout asked for here and there between them), as a fresh layout of the
// same document.
TEST(LayoutManager, RandomEditsOfTablesLeaveTheLayoutOfAFreshDocument)
{
    for (quint32 seed = 1; seed <= 12; ++seed) {
        QRandomGenerator rng(seed);
        std::vector<Para> paras = table_paras(12, 3);
        for (const Para &p : table_paras(8, 4))
            paras.push_back(p.table_id.isEmpty() ? p : Para{p.text, "u_table", "t2", p.row, p.col});
        auto doc = make_doc(paras);
        auto *lm = layout_of(doc.get());
        auto random_block = [&] { return doc->findBlockByNumber(int(rng.bounded(doc->blockCount()))); };
        auto edit = [&](int kind) {
            const QTextBlock b = random_block();
            QTextCursor c(b);
            switch (kind) {
            case 0: // text typed, long enough to wrap at times
                c.insertText(QStringLiteral("typed ").repeated(int(rng.bounded(8))));
                break;
            case 1: { // a line or a cell put in after b, in b's cell or the next column
                QTextBlockFormat bf = b.blockFormat();
                if (bf.hasProperty(wm_block_property::table_id) && rng.bounded(2))
                    bf.setProperty(wm_block_property::table_col, bf.intProperty(wm_block_property::table_col) + 1);
                c.movePosition(QTextCursor::EndOfBlock);
                c.insertBlock(bf);
                c.insertText(QStringLiteral("new"));
                break;
            }
            case 2: // b taken out, or b and the blocks after it
                if (b.blockNumber() > 0) {
                    QTextBlock end = b;
                    for (quint32 k = rng.bounded(3); k > 0 && end.next().isValid(); --k)
                        end = end.next();
                    c.setPosition(b.position() - 1);
                    c.setPosition(end.position() + end.length() - 1, QTextCursor::KeepAnchor);
                    c.removeSelectedText();
                }
                break;
            case 3: // a paragraph put in after b
                c.movePosition(QTextCursor::EndOfBlock);
                c.insertBlock(QTextBlockFormat());
                c.insertText(QStringLiteral("paragraph"));
                break;
            case 4: { // a cell moved to another column or row
                QTextBlockFormat bf = b.blockFormat();
                if (!bf.hasProperty(wm_block_property::table_id))
                    break;
                const auto property = rng.bounded(2) ? wm_block_property::table_col : wm_block_property::table_row;
                bf.setProperty(property, std::max(0, bf.intProperty(property) + int(rng.bounded(3)) - 1));
                c.setBlockFormat(bf);
                break;
            }
            default: // the layout asked for
                (void)lm->blockBoundingRect(b);
                break;
            }
        };
        for (int step = 0; step < 200; ++step) {
            const int kind = int(rng.bounded(7));
            if (kind == 6) {
                // Several edits in one step.
                QTextCursor(doc.get()).beginEditBlock();
                for (int k = 0; k < 3; ++k)
                    edit(int(rng.bounded(5)));
                QTextCursor(doc.get()).endEditBlock();
            } else {
                edit(kind);
            }
            // Compared now and then: the edits between meet partly laid out tables.
            if (step % 5 == 4)
                ASSERT_TRUE(laid_out_as_a_fresh_document(doc.get())) << "seed " << seed << ", step " << step;
        }
    }
}

namespace {

// n paragraphs, some wrapping to several lines at width 400.
std::unique_ptr<QTextDocument> long_text(int n)
{
    return make_numbered_doc(n, [](int i) { return QStringLiteral("paragraph %1 ").arg(i).repeated(1 + i % 4 * 3); });
}

// Every block's rectangle and the content height of doc, laid out whole,
// equal those of a fresh layout of a copy of it folded the same way.
void expect_places_of_a_fresh_layout(QTextDocument *doc, QSet<QString> *folded, const char *when)
{
    std::unique_ptr<QTextDocument> copy(doc->clone());
    // A clone copies the block formats, not the ids kept beside them.
    wm_ParaIdTable *ids = wm_ParaIdTable::make_for(copy.get());
    for (QTextBlock a = doc->begin(), b = copy->begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next())
        ids->set(b, wm_ParaIdTable::id_of(a));
    copy->setDocumentLayout(new wm_LayoutManager(copy.get()));
    copy->setTextWidth(doc->textWidth());
    auto *fresh = layout_of(copy.get());
    fresh->glyph_generator()->set_folded_paras(folded);
    fresh->typesetter()->set_folded_paras(folded);
    fresh->ensure_layout_all();
    auto *lm = layout_of(doc);
    lm->ensure_layout_all();
    ASSERT_EQ(doc->blockCount(), copy->blockCount()) << when;
    for (QTextBlock a = doc->begin(), b = copy->begin(); a.isValid(); a = a.next(), b = b.next()) {
        const QRectF got = lm->blockBoundingRect(a), want = fresh->blockBoundingRect(b);
        ASSERT_EQ(got.top(), want.top()) << when << ", block " << a.blockNumber();
        ASSERT_EQ(got.height(), want.height()) << when << ", block " << a.blockNumber();
    }
    EXPECT_EQ(lm->documentSize(), fresh->documentSize()) << when;
}

} // namespace

// The heights of the blocks after an edit follow it in place (blocks put
// in, taken out or changed, folded or not, laid out at once or estimated
// and laid out later): after each edit below, made to one long text in
// turn, every block stands where a fresh layout of the same text puts it.
TEST(LayoutManager, AfterEditsAnywhereEveryBlockStandsWhereAFreshLayoutPutsIt)
{
    auto doc = long_text(2000);
    auto *lm = layout_of(doc.get());
    QSet<QString> folded;
    lm->glyph_generator()->set_folded_paras(&folded);
    lm->typesetter()->set_folded_paras(&folded);
    lm->ensure_layout_for_position(doc->findBlockByNumber(1000).position());
    QTextCursor c(doc.get());
    auto at_block = [&](int n) {
        c.setPosition(doc->findBlockByNumber(n).position());
        return c;
    };
    auto remove_blocks = [&](int from, int count) {
        c.setPosition(doc->findBlockByNumber(from).position());
        c.setPosition(doc->findBlockByNumber(from + count).position(), QTextCursor::KeepAnchor);
        c.removeSelectedText();
    };
    auto fold = [&](std::initializer_list<int> paras, bool on) {
        for (int i : paras) {
            const QString para = QString::number(i) + "_normal";
            if (on)
                folded.insert(para);
            else
                folded.remove(para);
        }
        lm->invalidate_range(0, doc->characterCount());
    };
    const QString answer = QStringLiteral("An answer\nthat runs over a few lines of the text width, with more words "
                                          "than fit on one of them\nand ends here\n");
    const QString paste = QStringLiteral("pasted line of words\n").repeated(300);
    struct Case
    {
        const char *edit;
        bool estimated_before; // every block estimated again before the edit
        std::function<void()> make;
    };
    const std::vector<Case> cases{
        {"paragraphs put in at the start", false, [&] { at_block(0).insertText(answer); }},
        {"paragraphs put in the middle", false, [&] { at_block(1000).insertText(answer); }},
        {"paragraphs put in at the end", false,
         [&] {
             c.movePosition(QTextCursor::End);
             c.insertText("\n" + answer);
         }},
        {"paragraphs put in the middle of estimated ones", true, [&] { at_block(700).insertText(answer); }},
        {"paragraphs taken out at the start", false, [&] { remove_blocks(0, 3); }},
        {"paragraphs taken out in the middle", false, [&] { remove_blocks(990, 5); }},
        {"paragraphs taken out at the end", false, [&] { remove_blocks(doc->blockCount() - 4, 3); }},
        {"paragraphs taken out of estimated ones", true, [&] { remove_blocks(1200, 4); }},
        {"a paragraph in the middle grows to more lines", false,
         [&] { at_block(1001).insertText(QStringLiteral("longer words ").repeated(30)); }},
        {"paragraphs folded in the middle", false, [&] { fold({1003, 1004, 1005, 1500}, true); }},
        {"paragraphs put in beside folded ones", false, [&] { at_block(1002).insertText(answer); }},
        {"folded paragraphs taken out", false, [&] { remove_blocks(1004, 3); }},
        {"a long paste in the middle, then edits before, across and after its start, in one edit step", false,
         [&] {
             QTextCursor step(doc.get());
             step.beginEditBlock();
             at_block(800).insertText(paste);
             at_block(400).insertText(answer);
             remove_blocks(795, 20);
             remove_blocks(100, 10);
             at_block(1500).insertText(answer);
             step.endEditBlock();
         }},
        {"many edits while the layout is deferred", false,
         [&] {
             lm->set_layout_deferred(true);
             QTextCursor step(doc.get());
             step.beginEditBlock();
             for (int n : {1800, 1200, 600, 5})
                 at_block(n).insertText(answer);
             remove_blocks(300, 2);
             step.endEditBlock();
             lm->set_layout_deferred(false);
         }},
        {"paragraphs unfolded", false, [&] { fold({1500}, false); }},
    };
    for (const Case &k : cases) {
        if (k.estimated_before)
            lm->invalidate_all();
        k.make();
        expect_places_of_a_fresh_layout(doc.get(), &folded, k.edit);
    }
}

// The first paragraph put into a text whose layout was made over the whole
// text at once (or whose spare records were used up) lost the line places
// of every paragraph between it and the end: their records were moved onto
// themselves, which emptied them. The lines of those paragraphs had no
// rectangle, and a table's cells there were laid out again.
TEST(LayoutManager, APutInParagraphKeepsTheLinesOfThoseAfterIt)
{
    auto text = long_text(50);
    std::unique_ptr<QTextDocument> doc(text->clone());
    doc->setDocumentLayout(new wm_LayoutManager(doc.get()));
    doc->setTextWidth(text->textWidth());
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    const QRectF line_before = lm->line_fragment_rect(doc->findBlockByNumber(40), 0);
    ASSERT_FALSE(line_before.isEmpty());
    QTextCursor c(doc->findBlockByNumber(10));
    c.insertText(QStringLiteral("a new line\n"));
    const qint64 before = lm->layout_count();
    EXPECT_EQ(lm->line_fragment_rect(doc->findBlockByNumber(41), 0), line_before.translated(0, line_before.height()));
    EXPECT_EQ(lm->layout_count(), before);
}

// Putting an answer of a few paragraphs into the middle of a long sheet
// rebuilt the heights of every block below it; it rewrites about one run
// of them now, however long the sheet.
TEST(LayoutManager, PuttingParagraphsIntoALongTextRewritesOnlyTheHeightsNearThem)
{
    auto doc = long_text(20000);
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_for_position(doc->findBlockByNumber(10000).position());
    lm->documentSize();
    const qint64 before = lm->height_rewrites();
    QTextCursor c(doc->findBlockByNumber(10000));
    c.insertText("a new line\nand another\n");
    lm->documentSize();
    lm->blockBoundingRect(doc->findBlockByNumber(15000));
    EXPECT_LE(lm->height_rewrites() - before, 1000);
}

// A table of more columns than its width has room for drew each cell's
// text whole, over the cells beside it: a cell's text stays in its cell.
TEST(LayoutManager, TextWiderThanItsColumnStaysInItsCell)
{
    std::vector<Para> paras{{"before", "p_normal"}};
    const int cols = 60;
    for (int c = 0; c < cols; ++c)
        paras.push_back({c == 0 ? QStringLiteral("WWWW") : QString(), "t_table", "t1", 0, c});
    paras.push_back({"after", "q_normal"});
    auto doc = make_doc(paras);
    auto *lm = layout_of(doc.get());
    lm->ensure_layout_all();
    const QRectF first = lm->blockBoundingRect(doc->findBlockByNumber(1));
    const QRectF second = lm->blockBoundingRect(doc->findBlockByNumber(2));
    ASSERT_LT(first.width(), 2 * wm_LayoutManager::kCellPadH + 4) << "the columns are not narrow";
    QImage image(int(lm->documentSize().width()) + 1, int(lm->documentSize().height()) + 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        lm->draw(&painter, context);
    }
    // The cell beside the first is empty: nothing is drawn in it.
    int inked = 0;
    for (int y = int(second.top()) + 1; y < int(second.bottom()) - 1; ++y)
        for (int x = int(second.left()) + 1; x < int(second.right()) - 1; ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_EQ(inked, 0);
}

// Qt reports a page size, default font or text option set anew as a change
// of every character, and QTextEdit sets its page size each time it lays
// its document out, the same as before or not: a sheet of one long
// paragraph shown was laid out again at once. What was laid out stands
// while nothing it depends on changed; a change of any of it lays the
// blocks out again, as they are shown.
TEST(LayoutManager, TheSameSettingAgainLaysNothingOutAgain)
{
    struct Case
    {
        const char *name;
        std::function<void(QTextDocument *)> set;
        bool laid_out_again;
    };
    const Case cases[] = {
        {"the same width", [](QTextDocument *d) { d->setTextWidth(400); }, false},
        {"the same font", [](QTextDocument *d) { d->setDefaultFont(d->defaultFont()); }, false},
        {"another width", [](QTextDocument *d) { d->setTextWidth(300); }, true},
        {"another font",
         [](QTextDocument *d) {
             QFont f = d->defaultFont();
             f.setPointSizeF(f.pointSizeF() * 2);
             d->setDefaultFont(f);
         },
         true},
        {"other tab stops",
         [](QTextDocument *d) {
             QTextOption o = d->defaultTextOption();
             o.setTabStopDistance(o.tabStopDistance() + 40);
             d->setDefaultTextOption(o);
         },
         true},
        {"an edit in the block, then the same width",
         [](QTextDocument *d) {
             QTextCursor(d).insertText(QStringLiteral("x"));
             d->setTextWidth(400);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = make_doc({{QStringLiteral("a\twords and words ").repeated(40), "p1"}});
        auto *lm = layout_of(doc.get());
        const QTextBlock block = doc->firstBlock();
        lm->blockBoundingRect(block);
        const int lines = block.layout()->lineCount();
        ASSERT_GT(lines, 3);
        const qint64 before = lm->layout_count();
        c.set(doc.get());
        lm->blockBoundingRect(block);
        EXPECT_EQ(c.laid_out_again ? 1 : 0, lm->layout_count() - before);
        EXPECT_GT(block.layout()->lineCount(), 3);
    }
}

namespace {

// About chars characters of words, one paragraph.
QString long_words(int chars)
{
    static const char *const words[] = {"harbour", "quiet", "walls", "river", "town", "morning", "squares", "white"};
    QString text;
    quint32 seed = 7;
    while (text.size() < chars) {
        seed = seed * 1103515245u + 12345u;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1String(words[(seed >> 16) % 8]);
    }
    return text;
}

// A long paragraph of words between two short ones.
// A long paragraph of words between two short ones, not laid out yet (as
// a sheet handed to a view).
std::unique_ptr<QTextDocument> make_long_paragraph_doc()
{
    auto doc = make_doc({{"a line before it", "a_normal"},
                         {long_words(wm_LayoutManager::kCachedBlockLength * 3), "b_normal"},
                         {"a line after it", "c_normal"}});
    layout_of(doc.get())->invalidate_all();
    return doc;
}

void paint(QTextDocument *doc, const QRectF &clip)
{
    QImage image(int(clip.right()) + 1, int(clip.bottom()) + 1, QImage::Format_ARGB32);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    layout_of(doc)->draw(&painter, context);
}

// The long paragraph's document in a view whose caret is at its top,
// shown: its top painted.
std::unique_ptr<QTextDocument> show_long_paragraph()
{
    auto doc = make_long_paragraph_doc();
    layout_of(doc.get())->set_caret_source([] { return 0; });
    paint(doc.get(), QRectF(0, 0, 400, 300));
    return doc;
}

// Every line of every block (block number, its start, length and top) and
// every block's rectangle, the document laid out whole first.
struct Laid
{
    std::vector<std::tuple<int, int, int, double>> lines;
    std::vector<QRectF> rects;
    bool operator==(const Laid &) const = default;
};

Laid laid_out(QTextDocument *doc)
{
    auto *lm = layout_of(doc);
    lm->ensure_layout_all();
    EXPECT_FALSE(lm->layout_steps_pending());
    Laid out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out.rects.push_back(lm->blockBoundingRect(b));
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i);
            out.lines.emplace_back(b.blockNumber(), line.textStart(), line.textLength(), line.y());
        }
    }
    return out;
}

// The same document laid out anew in one go.
Laid laid_out_anew(QTextDocument *doc)
{
    layout_of(doc)->invalidate_all();
    return laid_out(doc);
}

// Runs the steps due to the end; answers how many there were.
int run_steps(wm_LayoutManager *lm)
{
    int steps = 0;
    while (lm->layout_steps_pending() && steps < 100000) {
        lm->run_layout_step();
        ++steps;
    }
    return steps;
}

} // namespace

// Showing a paragraph of 100,000 characters laid it out whole before its
// first screen was painted: shaping and breaking all of it held the window
// for seconds for a paragraph of 2 MB. The lines in view are set first, the
// rest in steps, and once they are done the paragraph stands as laid out
// in one go, as do the blocks after it.
TEST(LayoutManager, ALongParagraphShownSetsTheLinesInViewAndTheRestInSteps)
{
    auto doc = make_long_paragraph_doc();
    auto *lm = layout_of(doc.get());
    const QTextBlock block = doc->findBlockByNumber(1);
    // A view whose caret is at the top.
    lm->set_caret_source([] { return 0; });
    const qint64 lines_before = lm->lines_set();
    paint(doc.get(), QRectF(0, 0, 400, 300));
    const double line_h = QFontMetricsF(doc->defaultFont()).lineSpacing();
    // The lines meeting the clip, the one after them, and the line before.
    EXPECT_LE(lm->lines_set() - lines_before, int(300 / line_h) + 3);
    EXPECT_TRUE(lm->layout_steps_pending());
    const int shown_lines = block.layout()->lineCount();
    EXPECT_GT(shown_lines, 300 / line_h - 3);
    // The last line set goes on: a hit past its end stays before its last
    // character, as in the paragraph laid out whole.
    auto reference = make_long_paragraph_doc();
    const Laid whole = laid_out(reference.get());
    const QTextLine last_set = block.layout()->lineAt(shown_lines - 1);
    const QTextLine ref_line = reference->findBlockByNumber(1).layout()->lineAt(shown_lines - 1);
    EXPECT_EQ(ref_line.xToCursor(5000), lm->caret_line(block, last_set).hit(5000));
    // Its height stands for its lines to come meanwhile, within a tenth.
    const double estimated = lm->blockBoundingRect(block).height();
    const double after_top = lm->blockBoundingRect(block.next()).top();

    EXPECT_GT(run_steps(lm), 0);
    EXPECT_FALSE(lm->layout_steps_pending());
    lm->set_caret_source({});
    EXPECT_GT(block.layout()->lineCount(), 20 * shown_lines);
    const Laid stepped = laid_out(doc.get());
    EXPECT_EQ(whole.rects, stepped.rects);
    EXPECT_TRUE(whole.lines == stepped.lines) << whole.lines.size() << " lines, " << stepped.lines.size() << " set in steps";
    EXPECT_NEAR(estimated, whole.rects[1].height(), whole.rects[1].height() / 10);
    EXPECT_NEAR(after_top, whole.rects[2].top(), whole.rects[1].height() / 10);
    EXPECT_EQ(block.layout()->textOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// While the rest of a long paragraph waits for its steps, whoever asks for
// a place further down finds it laid out as the paragraph laid out whole
// has it, at once; the steps then set the rest.
TEST(LayoutManager, WhatAsksForLinesFurtherDownSetsThemAtOnce)
{
    auto reference = make_long_paragraph_doc();
    const Laid whole = laid_out(reference.get());
    const QTextBlock ref_block = reference->findBlockByNumber(1);
    const QTextLine far_line = ref_block.layout()->lineAt(ref_block.layout()->lineCount() * 2 / 3);
    const QRectF far_rect = layout_of(reference.get())->blockBoundingRect(ref_block);
    const double far_y = far_rect.top() + far_line.y() + far_line.height() / 2;
    const int far_pos = ref_block.position() + far_line.textStart() + 2;
    struct Case
    {
        const char *name;
        std::function<void(QTextDocument *)> ask;
    };
    const Case cases[] = {
        {"a hit", [&](QTextDocument *doc) {
             EXPECT_EQ(layout_of(reference.get())->hitTest(QPointF(30, far_y), Qt::FuzzyHit),
                       layout_of(doc)->hitTest(QPointF(30, far_y), Qt::FuzzyHit));
             // Past the line's end: the line goes on, so the hit stays before its last character.
             EXPECT_EQ(layout_of(reference.get())->hitTest(QPointF(5000, far_y), Qt::FuzzyHit),
                       layout_of(doc)->hitTest(QPointF(5000, far_y), Qt::FuzzyHit));
         }},
        {"a position", [&](QTextDocument *doc) { layout_of(doc)->ensure_layout_for_position(far_pos); }},
        {"a paint", [&](QTextDocument *doc) { paint(doc, QRectF(0, far_y - 100, 400, 200)); }},
        {"the caret's block", [&](QTextDocument *doc) {
             layout_of(doc)->set_caret_source([&] { return far_pos; });
             layout_of(doc)->blockBoundingRect(doc->findBlockByNumber(1));
         }},
        {"a caret in the paragraph after it", [&](QTextDocument *doc) {
             // (doc by value: the source outlives this call.)
             layout_of(doc)->set_caret_source([doc] { return doc->lastBlock().position(); });
             layout_of(doc)->blockBoundingRect(doc->findBlockByNumber(1));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = show_long_paragraph();
        auto *lm = layout_of(doc.get());
        const QTextLayout *tl = doc->findBlockByNumber(1).layout();
        ASSERT_LT(tl->lineCount(), far_line.lineNumber());
        c.ask(doc.get());
        ASSERT_GT(tl->lineCount(), far_line.lineNumber() + 1);
        const QTextLine line = tl->lineAt(far_line.lineNumber());
        EXPECT_EQ(far_line.textStart(), line.textStart());
        EXPECT_EQ(far_line.textLength(), line.textLength());
        EXPECT_EQ(far_line.y(), line.y());
        EXPECT_EQ(far_rect.top(), lm->blockBoundingRect(doc->findBlockByNumber(1)).top());
        // The rest of the paragraph follows in steps (the caret below asked for all of it).
        run_steps(lm);
        lm->set_caret_source({});
        EXPECT_TRUE(whole == laid_out(doc.get()));
    }
}

// A change met while a long paragraph's lines were set in steps: its
// QTextLayout (which Qt let go of the runs it was set from) laid out on
// from where it stood, over text that was no longer there. Any change lays
// it out anew; one elsewhere leaves its steps going on, under its new
// number; and once all is set, everything stands as a fresh layout of the
// changed document puts it.
TEST(LayoutManager, AChangeWhileALongParagraphIsSetInStepsLaysItOutAnew)
{
    const int far = wm_LayoutManager::kCachedBlockLength * 2;
    struct Case
    {
        const char *name;
        std::function<void(QTextDocument *)> change;
    };
    const auto insert = [](QTextDocument *doc, int at, const QString &text) {
        QTextCursor c(doc);
        c.setPosition(at);
        c.insertText(text);
    };
    const Case cases[] = {
        {"words typed in its lines shown", [&](QTextDocument *doc) {
             insert(doc, doc->findBlockByNumber(1).position() + 10, QStringLiteral("many more words in it "));
         }},
        {"words typed below its lines set", [&](QTextDocument *doc) {
             insert(doc, doc->findBlockByNumber(1).position() + far, QStringLiteral("many more words in it "));
         }},
        {"text taken out", [&](QTextDocument *doc) {
             QTextCursor c(doc);
             c.setPosition(doc->findBlockByNumber(1).position() + 5);
             c.setPosition(doc->findBlockByNumber(1).position() + far, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"a format set far down", [&](QTextDocument *doc) {
             QTextCursor c(doc);
             c.setPosition(doc->findBlockByNumber(1).position() + far);
             c.setPosition(doc->findBlockByNumber(1).position() + far + 3000, QTextCursor::KeepAnchor);
             QTextCharFormat bold;
             bold.setFontPointSize(30);
             c.mergeCharFormat(bold);
         }},
        {"joined to the paragraph before", [&](QTextDocument *doc) {
             QTextCursor c(doc);
             c.setPosition(doc->findBlockByNumber(1).position() - 1);
             c.deleteChar();
         }},
        {"a paragraph put in above", [&](QTextDocument *doc) {
             QTextCursor c(doc);
             c.setPosition(3);
             c.insertBlock();
         }},
        {"a line typed below it", [&](QTextDocument *doc) { insert(doc, doc->lastBlock().position(), "more "); }},
        {"a new width", [&](QTextDocument *doc) { doc->setTextWidth(310); }},
        {"laid out anew", [&](QTextDocument *doc) { layout_of(doc)->invalidate_all(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An edit lays out down to the view and the caret.
        auto doc = show_long_paragraph();
        auto *lm = layout_of(doc.get());
        ASSERT_TRUE(lm->layout_steps_pending());
        c.change(doc.get());
        paint(doc.get(), QRectF(0, 0, 400, 300));
        run_steps(lm);
        lm->set_caret_source({});
        const Laid stepped = laid_out(doc.get());
        const Laid anew = laid_out_anew(doc.get());
        EXPECT_EQ(anew.rects, stepped.rects);
        EXPECT_TRUE(anew.lines == stepped.lines) << anew.lines.size() << " lines anew, " << stepped.lines.size();
    }
}

// An edit in a long paragraph: its lines found from those it had, laying
// out only a stretch around the edit, stand where a layout of the whole
// paragraph after the edit puts them, each line at the same start and
// height, for the edits that move breaks above and below them.
TEST(LayoutManager, ALongParagraphsLinesRelaidFromAnEditAreThoseOfAWholeLayout)
{
    // Line heights that differ with the character a line starts with, read
    // from the document: a stretch laid out alone hands its lines' places
    // in the paragraph on.
    struct ByStart : wm_LineHeightDelegate
    {
        void should_set_line_fragment(const QTextBlock &block, const QTextLine &, LineFragment &f) override
        {
            f.height += block.document()->characterAt(block.position() + f.text_start).unicode() % 3;
        }
    };
    enum class Shape { Words, Run, Formatted };
    // The text: seeded words, a run of marks with no break among words, or
    // words with every fifth bold.
    const auto make = [](Shape shape, ByStart *heights) {
        QRandomGenerator rng(7);
        const QStringList words{"harbour", "quiet",   "walls", "river", "town",
                                "morning", "squares", "white", "a"};
        QString text;
        while (text.size() < 40000) {
            if (shape == Shape::Run && text.size() >= 15000 && text.size() < 16000)
                text += QString("*_`").repeated(3000) + ' ';
            text += words[int(rng.bounded(words.size()))] + ' ';
        }
        auto doc = make_doc({{text, "0_normal"}});
        QTextCursor c(doc.get());
        QTextBlockFormat bf;
        bf.setTextIndent(30);
        c.setBlockFormat(bf);
        if (shape == Shape::Formatted) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            for (int at = 0, n = 0; (at = int(text.indexOf(' ', at + 1))) > 0; ++n) {
                if (n % 5 != 0)
                    continue;
                c.setPosition(at + 1);
                c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
                c.mergeCharFormat(bold);
            }
        }
        layout_of(doc.get())->set_line_height_delegate(heights);
        return doc;
    };
    constexpr int kLine = -1; // removes the rest of the line
    struct Case
    {
        const char *name;
        Shape shape;
        int near;   // the edit is on the line holding this character (-1: at the paragraph's end)
        int offset; // from that line's start
        int remove;
        QString insert;
    };
    const QString lines_of_words = QString("river town ").repeated(30);
    const Case cases[] = {
        {"a letter typed in a line", Shape::Words, 20000, 5, 0, "x"},
        {"a letter deleted", Shape::Words, 20000, 5, 1, ""},
        {"a word typed at a line's start", Shape::Words, 20000, 0, 0, "a "},
        {"a space splitting a line's first word", Shape::Words, 20000, 2, 0, " "},
        {"the space before a line deleted, joining two words", Shape::Words, 20000, -1, 1, ""},
        {"a line deleted", Shape::Words, 20000, 0, kLine, ""},
        {"lines typed", Shape::Words, 20000, 7, 0, lines_of_words},
        {"lines deleted", Shape::Words, 20000, 3, 700, ""},
        {"a letter on the first line", Shape::Words, 0, 4, 0, "x"},
        {"a word on the first line's start", Shape::Words, 0, 0, 0, "a "},
        {"a letter at the end", Shape::Words, -1, 0, 0, "x"},
        {"a letter in a run without breaks", Shape::Run, 17000, 5, 0, "x"},
        {"a space in a run without breaks", Shape::Run, 17000, 5, 0, " "},
        {"a letter of a run deleted", Shape::Run, 17000, 5, 1, ""},
        {"a space at the start of a line of a run", Shape::Run, 15020, 0, 0, " "},
        {"a letter among bold words", Shape::Formatted, 20000, 5, 0, "x"},
        {"a space among bold words", Shape::Formatted, 20000, 2, 0, " "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ByStart heights;
        auto doc = make(c.shape, &heights);
        auto *lm = layout_of(doc.get());
        const QTextBlock block = doc->firstBlock();
        const wm_LayoutManager::ParagraphLines before = lm->lines_of(block);
        ASSERT_GT(before.starts.size(), 200u);
        const int len = block.length() - 1;
        int from = len;
        int remove = c.remove;
        if (c.near >= 0) {
            const size_t line = size_t(std::upper_bound(before.starts.begin(), before.starts.end(), c.near) -
                                       before.starts.begin()) -
                                1;
            from = before.starts[line] + c.offset;
            if (remove == kLine)
                remove = before.starts[line + 1] - from;
        }
        QTextCursor cur(doc.get());
        cur.setPosition(from);
        cur.setPosition(from + remove, QTextCursor::KeepAnchor);
        cur.insertText(c.insert);
        const qint64 relaid_before = lm->relaid_chars();
        const auto relaid = lm->relaid_lines(block, before, from, remove, int(c.insert.size()));
        const qint64 laid = lm->relaid_chars() - relaid_before;
        const wm_LayoutManager::ParagraphLines whole = lm->lines_of(block);
        ASSERT_TRUE(relaid.has_value());
        EXPECT_EQ(whole.starts, relaid->starts);
        EXPECT_EQ(0u, differing_tops(whole, *relaid)) << "of " << whole.tops.size() << " tops";
        // Only the lines near the edit were laid out: a few of them and
        // those that hold other characters than before (a join may push
        // words down many lines; in a run broken anywhere, every line of
        // the run after the edit), to the first line past the edit that
        // starts where one did before.
        const int delta = int(c.insert.size()) - remove;
        const auto moved_to = [&] {
            for (const int start : whole.starts)
                if (start >= from + c.insert.size() + 64 &&
                    std::binary_search(before.starts.begin(), before.starts.end(), start - delta))
                    return start;
            return len;
        }();
        EXPECT_LT(laid, 12 * len / qint64(before.starts.size()) + c.insert.size() + (moved_to - from))
            << "the lines moved to " << moved_to - from << " characters after the edit";
    }
}
