// The painting of kept lines of wm_LayoutManager: a long paragraph edited
// keeps its lines itself (see lines_kept()), and its lines in view are
// drawn each shaped alone, its escapes' runs with them; and the escapes'
// runs of a paragraph whose lines Qt set.
#include "format/wm_layout_manager.h"

#include <QPainter>
#include <QTextLayout>

bool wm_LayoutManager::draw_kept_lines(QPainter *painter, const QTextBlock &block, QPointF origin,
                                       const QList<QTextLayout::FormatRange> &ranges, const QRectF &clip) const
{
    int first = 0;
    const std::vector<CaretLine> alone =
        kept_lines_meeting(block, clip.top() - origin.y(), clip.bottom() - origin.y(), &first);
    if (first < 0)
        return false;
    draw_lines_alone(painter, origin, alone, ranges, clip);
    // Escapes drawn by Qt's own lines would take up the whole paragraph
    // again (a paragraph of escaped marks was laid out whole at every key):
    // their runs are drawn from the glyphs of the lines shaped alone, as
    // a long paragraph's lines in view are.
    if (alone.empty() || !m_entries[size_t(block.blockNumber())].escape_runs)
        return true;
    draw_escape_runs(
        painter, block, origin, ranges, first, first + int(alone.size()),
        [&](int i) {
            const CaretLine &l = alone[size_t(i - first)];
            return std::pair(l.m_start, l.m_start + l.m_length);
        },
        [&](int i, int from, int length) {
            const CaretLine &l = alone[size_t(i - first)];
            return l.m_alone->lineAt(0).glyphRuns(from - l.m_start, length);
        });
    return true;
}

void wm_LayoutManager::draw_laid_escape_runs(QPainter *painter, const QTextBlock &block, QPointF origin,
                                             const QList<QTextLayout::FormatRange> &ranges, const QRectF &clip,
                                             const std::vector<CaretLine> &alone, int first_alone) const
{
    const QTextLayout *tl = block.layout();
    const auto [first, last] = lines_meeting(*tl, clip.top() - origin.y(), clip.bottom() - origin.y());
    const auto span = [tl](int i) {
        const QTextLine line = tl->lineAt(i);
        return std::pair(line.textStart(), line.textStart() + line.textLength());
    };
    if (alone.empty())
        draw_escape_runs(painter, block, origin, ranges, first, last, span,
                         [tl](int i, int from, int length) { return tl->lineAt(i).glyphRuns(from, length); });
    else
        draw_escape_runs(painter, block, origin, ranges, first, last, span, [&](int i, int from, int length) {
            const CaretLine &l = alone[size_t(i - first_alone)];
            return l.m_alone->lineAt(0).glyphRuns(from - l.m_start, length);
        });
}
