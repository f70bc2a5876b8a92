#include "format/wm_layout_manager.h"
#include "lumra_test.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

wm_LayoutManager *layout_of(QTextDocument *doc) { return static_cast<wm_LayoutManager *>(doc->documentLayout()); }

// Line heights that differ with the character a line starts with: a line
// found again after an edit takes its height from its own place.
struct ByStart : wm_LineHeightDelegate
{
    void should_set_line_fragment(const QTextBlock &block, const QTextLine &, LineFragment &f) override
    {
        f.height += block.document()->characterAt(block.position() + f.text_start).unicode() % 3;
    }
};

// What the readers of a paragraph's lines see of them: each line's range,
// text band and fragment, the caret's x at its start, middle and end, the
// hits at a few points on it, the extent of all of them and the paragraph's
// height; the lines in view painted with a selection over the edit.
struct Seen
{
    std::vector<std::pair<int, int>> ranges;
    std::vector<std::pair<double, double>> bands;
    std::vector<QRectF> fragments;
    std::vector<double> xs;
    std::vector<int> hits;
    QRectF extent;
    QRectF rect;
    QImage painted;
};

// Read through the layout's line readers; with qt, from Qt's own lines
// (the paragraph laid out whole), for the lines that meet [top, bottom].
Seen seen(QTextDocument *doc, double top, double bottom, const QTextCursor &selected, bool qt)
{
    wm_LayoutManager *lm = layout_of(doc);
    const QTextBlock block = doc->firstBlock();
    Seen s;
    s.rect = qt ? lm->blockBoundingRect(block) : lm->line_block_rect(block);
    s.extent = lm->lines_extent(block);
    const int count = lm->line_count(block);
    for (int i = 0; i < count; ++i) {
        s.ranges.push_back(lm->line_range(block, i));
        const QRectF frag = lm->line_fragment_rect(block, i);
        if (frag.bottom() < top || frag.top() > bottom)
            continue;
        s.fragments.push_back(frag);
        s.bands.push_back(lm->line_band(block, i));
        const auto [from, to] = s.ranges.back();
        const QTextLine line = qt ? block.layout()->lineAt(i) : QTextLine();
        const wm_LayoutManager::CaretLine mine = lm->line_number(block, i);
        for (const int at : {from, (from + to) / 2, to})
            s.xs.push_back(qt ? line.cursorToX(at) : mine.x(at));
        for (const double x : {0.0, 57.5, 180.25, 5000.0})
            s.hits.push_back(lm->hitTest(QPointF(x, frag.center().y()), Qt::FuzzyHit));
    }
    s.painted = QImage(int(s.rect.width()), int(bottom - top), QImage::Format_ARGB32);
    s.painted.fill(Qt::white);
    QPainter p(&s.painted);
    p.translate(0, -top);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, top, s.rect.width(), bottom - top);
    QAbstractTextDocumentLayout::Selection sel;
    sel.cursor = selected;
    sel.format.setBackground(Qt::yellow);
    sel.format.setForeground(Qt::red);
    ctx.selections.append(sel);
    lm->draw(&p, ctx);
    return s;
}

} // namespace

// A long paragraph edited keeps its lines itself, found from those it had,
// and is not laid out again; its caret places, hits, line bands, extent,
// height and painting are those of the paragraph laid out whole after the
// same edits, for the edits that move breaks above and below them.
TEST(LayoutManager, ALongParagraphsKeptLinesAfterEditsReadAsAWholeLayout)
{
    constexpr int kLine = -1; // removes the rest of the line
    struct Edit
    {
        int near;   // on the line holding this character (-1: at the paragraph's end)
        int offset; // from that line's start
        int remove;
        QString insert;
    };
    struct Case
    {
        const char *name;
        std::vector<Edit> edits;
        // Each edit taken back after it (as the editor's Undo does: the
        // text it replaced put back), and made again (Redo).
        bool undo = false, redo = false;
    };
    const Case cases[] = {
        {"a letter typed in a line", {{20000, 5, 0, "x"}}},
        {"a letter deleted", {{20000, 5, 1, ""}}},
        {"the space before a line deleted, joining two words", {{20000, -1, 1, ""}}},
        {"a space splitting a line's first word", {{20000, 2, 0, " "}}},
        {"a word typed at a line's start", {{20000, 0, 0, "a "}}},
        {"a line deleted", {{20000, 0, kLine, ""}}},
        {"a letter on the first line", {{0, 4, 0, "x"}}},
        {"a letter at the end", {{-1, 0, 0, "x"}}},
        {"letters typed one after another", {{20000, 5, 0, "x"}, {20000, 6, 0, "y"}, {20000, 7, 0, " "}}},
        {"a letter typed, then undone", {{20000, 5, 0, "x"}}, true},
        {"a word deleted, undone and redone", {{20000, 0, 8, ""}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QRandomGenerator rng(11);
        const QStringList words{"harbour", "quiet", "walls", "river", "town", "morning", "squares", "white", "a"};
        QString text;
        while (text.size() < 40000)
            text += words[int(rng.bounded(words.size()))] + ' ';
        QTextDocument doc;
        doc.setDocumentLayout(new wm_LayoutManager(&doc));
        doc.setTextWidth(400);
        ByStart heights;
        layout_of(&doc)->set_line_height_delegate(&heights);
        QTextCursor cur(&doc);
        QTextBlockFormat bf;
        bf.setTextIndent(30);
        cur.setBlockFormat(bf);
        cur.insertText(text);
        text = doc.toPlainText();
        wm_LayoutManager *lm = layout_of(&doc);
        lm->ensure_layout_all();
        const QTextBlock block = doc.firstBlock();
        // Edits go in as the storage writes them, each in an edit block:
        // a cursor placed outside one asks Qt for the block's lines (Qt's
        // cursors keep their x for Up and Down).
        const auto replace = [&](int from, int length, const QString &with) {
            QTextCursor r(&doc);
            r.beginEditBlock();
            r.setPosition(from);
            r.setPosition(from + length, QTextCursor::KeepAnchor);
            r.insertText(with);
            r.endEditBlock();
        };
        int at = 0;
        QTextCursor selected;
        for (const Edit &e : c.edits) {
            const int count = lm->line_count(block);
            ASSERT_GT(count, 200);
            int from = block.length() - 1, remove = e.remove;
            if (e.near >= 0) {
                int line = 0;
                while (line + 1 < count && lm->line_range(block, line + 1).first <= e.near)
                    ++line;
                from = lm->line_range(block, line).first + e.offset;
                if (remove == kLine)
                    remove = lm->line_range(block, line).second - from;
            }
            if (selected.isNull()) {
                // Set while Qt's lines stand (see replace above).
                selected = QTextCursor(&doc);
                selected.setPosition(std::max(0, from - 7));
                selected.setPosition(std::min(block.length() - 1, from + 40), QTextCursor::KeepAnchor);
            }
            const QString removed = text.mid(from, remove);
            replace(from, remove, e.insert);
            if (c.undo)
                replace(from, int(e.insert.size()), removed);
            if (c.redo)
                replace(from, remove, e.insert);
            text = doc.toPlainText();
            at = from;
        }
        const qint64 layouts = lm->layout_count();
        ASSERT_TRUE(lm->lines_kept(block));
        const QRectF frag = lm->line_fragment_rect(block, lm->line_holding(block, at - block.position()).number());
        const double top = std::max(0.0, frag.top() - 60), bottom = frag.bottom() + 60;
        const Seen kept = seen(&doc, top, bottom, selected, false);
        ASSERT_GE(kept.fragments.size(), 4u);
        EXPECT_EQ(layouts, lm->layout_count()) << "the paragraph was laid out again";
        EXPECT_TRUE(lm->lines_kept(block));
        // Laid out whole: Qt's lines.
        lm->invalidate_all();
        lm->ensure_layout_all();
        ASSERT_FALSE(lm->lines_kept(block));
        const Seen whole = seen(&doc, top, bottom, selected, true);
        EXPECT_EQ(whole.ranges, kept.ranges);
        EXPECT_EQ(whole.bands, kept.bands);
        EXPECT_EQ(whole.fragments, kept.fragments);
        EXPECT_EQ(whole.xs, kept.xs);
        EXPECT_EQ(whole.hits, kept.hits);
        EXPECT_EQ(whole.extent, kept.extent);
        EXPECT_EQ(whole.rect, kept.rect);
        EXPECT_TRUE(whole.painted == kept.painted) << "the lines in view were painted otherwise";
    }
}
