// The kept lines of wm_LayoutManager: a long paragraph edited keeps its
// lines itself, found again from those it had, and its QTextLayout holds
// none (see lines_kept()); the readers of a block's lines read them here,
// either kind.
#include "format/wm_layout_manager.h"

#include "format/wm_text_line_at.h"

#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

// Holds the line breaks of long paragraphs outside Qt and answers questions about a block's lines
// whether they stand in its QTextLayout or are kept here. After a layout, note_line_starts()
// records each line's start and width; at an edit, relay_kept() works out new lines from that
// record, empties the QTextLayout and marks the entry as kept. From then on the starts and widths
// come from m_line_starts and the tops from the entry's fragments, and a line is shaped alone when
// its glyphs are needed. Where a line shaped alone fails, give_up_kept() returns the paragraph to
// a full layout.
wm_LayoutManager::LineStarts *wm_LayoutManager::line_starts(int number) const
{
    for (LineStarts &s : m_line_starts)
        if (s.number == number)
            return &s;
    return nullptr;
}

// The record and the lines_kept flag go together: line_holding() and line_range() dereference
// line_starts() unchecked once lines_kept() says yes. A number beyond the entries still loses its
// record.
void wm_LayoutManager::drop_line_starts(int number) const
{
    std::erase_if(m_line_starts, [number](const LineStarts &s) { return s.number == number; });
    if (size_t(number) < m_entries.size())
        m_entries[size_t(number)].lines_kept = false;
}

// Reads the lines out of the block's QTextLayout, so it has to run while that still holds them.
// Any earlier record is dropped first, leaving one for each number, and the flag stays off until
// relay_kept() sets it.
void wm_LayoutManager::note_line_starts(const QTextBlock &block) const
{
    const int number = block.blockNumber();
    drop_line_starts(number);
    const QTextLayout *tl = block.layout();
    LineStarts s;
    s.number = number;
    s.format_index = block.blockFormatIndex();
    s.starts.reserve(size_t(tl->lineCount()));
    s.widths.reserve(size_t(tl->lineCount()));
    for (int i = 0; i < tl->lineCount(); ++i) {
        s.starts.push_back(tl->lineAt(i).textStart());
        s.widths.push_back(tl->lineAt(i).naturalTextWidth());
    }
    m_line_starts.push_back(std::move(s));
}

// Returns false before anything is altered here, so the caller can still lay the paragraph out. It
// needs a record from the same block format and an exact entry whose fragments hold one top for
// each line plus the bottom of the last.
bool wm_LayoutManager::relay_kept(const QTextBlock &block, int from, int removed, int added) const
{
    const int number = block.blockNumber();
    if (block.length() <= kCachedBlockLength || table_offset(number) >= 0 || steps_of(number))
        return false;
    LineStarts *s = line_starts(number);
    Entry &e = m_entries[size_t(number)];
    // Lines set with another block format stand elsewhere (its margins,
    // its line heights): the paragraph is laid out.
    if (!s || !e.exact || s->format_index != block.blockFormatIndex() || e.fragments.size() != s->starts.size() + 1)
        return false;
    ParagraphLines before;
    before.starts = s->starts;
    before.widths = s->widths;
    before.tops.assign(e.fragments.begin(), e.fragments.end());
    std::optional<ParagraphLines> lines = relaid_lines(block, before, from, removed, added);
    if (!lines)
        return false;
    // Qt let go of the lines it had set at the edit; none are set again.
    block.layout()->clearLayout();
    m_caret_lines.clear();
    s->starts = std::move(lines->starts);
    s->widths = std::move(lines->widths);
    e.fragments.clear();
    for (const double top : lines->tops)
        e.fragments.push_back(top);
    e.lines_kept = true;
    e.has_lines = true;
    e.exact = true;
    // The last of the tops is the bottom of the last line, not the top of one: with tops 0, 20,
    // 40, 60 and a bottom margin of 8, three lines give a height of 68.
    set_height(number, lines->tops.back() + block.blockFormat().bottomMargin());
    ++m_edits_relaid;
    return true;
}

// The record is dropped before the layout, so the block no longer counts as kept. The old height
// is read first because the layout may change it, and the size is notified only if it did.
void wm_LayoutManager::give_up_kept(int number, const Need &need) const
{
    ++m_kept_given_up;
    drop_line_starts(number);
    const QTextBlock block = document()->findBlockByNumber(number);
    const double before = height_of(number);
    layout_block(block, need);
    if (height_of(number) != before)
        notify_size_if_changed();
}

// While the document's block count differs from the number of entries, a block number may point at
// another paragraph's entry, so the answer is no.
bool wm_LayoutManager::lines_kept(const QTextBlock &block) const
{
    const int number = block.isValid() ? block.blockNumber() : -1;
    return number >= 0 && size_t(number) < m_entries.size() && document()->blockCount() == int(m_entries.size()) &&
           m_entries[size_t(number)].lines_kept && m_entries[size_t(number)].exact;
}

// Makes the same test as lines_kept(), but by number, and leaves a kept paragraph without lines in
// its QTextLayout; others go through ensure_block().
void wm_LayoutManager::ensure_block_keeping(int number, const Need &need) const
{
    if (number >= 0 && size_t(number) < m_entries.size() && document()->blockCount() == int(m_entries.size()) &&
        m_entries[size_t(number)].lines_kept && m_entries[size_t(number)].exact)
        return;
    ensure_block(number, need);
}

QRectF wm_LayoutManager::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || size_t(block.blockNumber()) >= m_entries.size())
        return {};
    const int number = block.blockNumber();
    // (Not one whose layout may still hold lines of before: they would be read.)
    if (m_long_blocks_unasked && document()->blockCount() == int(m_entries.size()) &&
        !m_entries[size_t(number)].exact && !m_entries[size_t(number)].has_lines &&
        block.length() > kCachedBlockLength && table_offset(number) < 0)
        return placed_rect(number);
    // Kept lines are left standing only while m_kept_lines_held is set; otherwise the call goes on
    // to ensure_block(). line_block_rect() answers for them whatever that flag says.
    if (m_kept_lines_held && lines_kept(block))
        return placed_rect(number);
    ensure_block(number, table_offset(number) < 0 ? wanted(block) : Need{});
    return placed_rect(number);
}

QRectF wm_LayoutManager::line_block_rect(const QTextBlock &block) const
{
    if (!lines_kept(block))
        return blockBoundingRect(block);
    return placed_rect(block.blockNumber());
}

int wm_LayoutManager::line_count(const QTextBlock &block) const
{
    if (!lines_kept(block))
        return block.layout() ? block.layout()->lineCount() : 0;
    const LineStarts *s = line_starts(block.blockNumber());
    return s ? int(s->starts.size()) : 0;
}

wm_LayoutManager::CaretLine wm_LayoutManager::kept_line(const QTextBlock &block, int i) const
{
    const LineStarts *s = line_starts(block.blockNumber());
    if (!s || i < 0 || size_t(i) >= s->starts.size())
        return {};
    const auto &tops = m_entries[size_t(block.blockNumber())].fragments;
    const int start = s->starts[size_t(i)];
    const int end = size_t(i) + 1 < s->starts.size() ? s->starts[size_t(i) + 1] : block.length() - 1;
    const LineRule rule = line_rule(block);
    const bool first = i == 0;
    const double top = tops[size_t(i)];
    return line_alone(block, i, start, end, line_width(rule, first),
                      [&](QTextLine &one, bool laid) {
                          if (laid)
                              place_line(block, one, rule, first, top, start);
                          else
                              one.setPosition(QPointF(rule.left + (first ? rule.indent : 0), top));
                      },
                      QTextLine());
}

wm_LayoutManager::CaretLine wm_LayoutManager::line_number(const QTextBlock &block, int i) const
{
    if (lines_kept(block))
        return kept_line(block, i);
    const QTextLayout *tl = block.layout();
    if (!tl || i < 0 || i >= tl->lineCount())
        return {};
    return caret_line(block, tl->lineAt(i));
}

wm_LayoutManager::CaretLine wm_LayoutManager::line_holding(const QTextBlock &block, int in_block) const
{
    const int count = line_count(block);
    if (count == 0)
        return {};
    if (!lines_kept(block)) {
        const QTextLine line = wm_text_line_at(*block.layout(), in_block);
        return line.isValid() ? caret_line(block, line) : CaretLine();
    }
    const std::vector<int> &starts = line_starts(block.blockNumber())->starts;
    if (in_block > block.length() - 1)
        return {};
    const int i = int(std::upper_bound(starts.begin(), starts.end(), std::max(0, in_block)) - starts.begin()) - 1;
    return kept_line(block, std::max(0, i));
}

// For a block with kept lines, at least one of them, since the clamp needs count - 1 not below 0.
// Gives a document position, -1 when an exact hit misses the line's text, or -2 when the lines had
// to be given up and the paragraph was laid out anew.
int wm_LayoutManager::kept_hit(const QTextBlock &block, QPointF p, Qt::HitTestAccuracy accuracy) const
{
    const auto &tops = m_entries[size_t(block.blockNumber())].fragments;
    const int count = line_count(block);
    // The last line whose text's top is at or above p (the first above
    // them all), as the lines of Qt's layout are hit: a line's text stands
    // within its fragment, so it is this fragment's line or the one before.
    int i = int(std::upper_bound(tops.begin(), tops.begin() + count, p.y()) - tops.begin()) - 1;
    i = std::clamp(i, 0, count - 1);
    CaretLine line = kept_line(block, i);
    if (line.valid() && i > 0 && p.y() < line.y()) {
        --i;
        line = kept_line(block, i);
    }
    if (!line.valid() || line.m_ends_layout) {
        give_up_kept(block.blockNumber(), Need());
        return -2;
    }
    if (accuracy == Qt::ExactHit && !line.natural_text_rect().contains(p))
        return -1;
    // The hit is held to length() - 1 so that it can't run into the next block.
    return block.position() + std::min(line.hit(p.x()), block.length() - 1);
}

// An empty result with first at 0 or more means no line meets the band; first at -1 means a line
// could not be shaped alone, on which draw_kept_lines() returns false. Unlike kept_hit(), it does
// not give the paragraph up.
std::vector<wm_LayoutManager::CaretLine> wm_LayoutManager::kept_lines_meeting(const QTextBlock &block, double top,
                                                                             double bottom, int *first) const
{
    const auto &tops = m_entries[size_t(block.blockNumber())].fragments;
    const int count = line_count(block);
    // A line's text lies within its fragment (its extra height above it).
    int from = int(std::upper_bound(tops.begin(), tops.begin() + count + 1, top) - tops.begin()) - 1;
    from = std::clamp(from, 0, count);
    std::vector<CaretLine> out;
    for (int i = from; i < count && tops[size_t(i)] <= bottom; ++i) {
        CaretLine line = kept_line(block, i);
        if (!line.valid() || line.m_ends_layout) {
            *first = -1;
            return {};
        }
        out.push_back(std::move(line));
    }
    *first = from;
    return out;
}

// The end is exclusive, and an index without a line gives 0, 0. Kept lines are answered from their
// starts alone, with no shaping.
std::pair<int, int> wm_LayoutManager::line_range(const QTextBlock &block, int i) const
{
    if (!lines_kept(block)) {
        const QTextLine line = block.layout() ? block.layout()->lineAt(i) : QTextLine();
        return line.isValid() ? std::pair(line.textStart(), line.textStart() + line.textLength()) : std::pair(0, 0);
    }
    const std::vector<int> &starts = line_starts(block.blockNumber())->starts;
    if (i < 0 || size_t(i) >= starts.size())
        return {0, 0};
    return {starts[size_t(i)], size_t(i) + 1 < starts.size() ? starts[size_t(i) + 1] : block.length() - 1};
}

QRectF wm_LayoutManager::lines_extent(const QTextBlock &block) const
{
    const int count = line_count(block);
    if (count == 0 || size_t(block.blockNumber()) >= m_entries.size())
        return {};
    const auto &tops = m_entries[size_t(block.blockNumber())].fragments;
    // The height below reads the entry after the last line's top, so fragments without that
    // closing bottom give an empty rectangle.
    if (tops.size() < size_t(count) + 1)
        return {};
    double x0 = 0, right = 0;
    if (lines_kept(block)) {
        // Kept lines stand at the paragraph's left margin, the first
        // indented (see relay_kept()), and their widths were kept with them.
        const LineRule rule = line_rule(block);
        const std::vector<double> &widths = line_starts(block.blockNumber())->widths;
        x0 = rule.left + rule.indent;
        // Only the first line carries the indent: with left 10, indent 20 and widths 300 and 325,
        // the first ends at 330 and the second at 335, which becomes the right edge.
        right = x0 + widths.front();
        for (size_t i = 1; i < widths.size(); ++i)
            right = std::max(right, rule.left + widths[i]);
    } else {
        const QTextLayout *tl = block.layout();
        x0 = tl->lineAt(0).x();
        right = x0 + tl->lineAt(0).naturalTextWidth();
        for (int i = 1; i < count; ++i)
            right = std::max(right, tl->lineAt(i).x() + tl->lineAt(i).naturalTextWidth());
    }
    return QRectF(x0, tops[0], right - x0, tops[size_t(count)] - tops[0]);
}

// Gives the top and height of the line itself, not of its fragment. The record holds neither, so a
// kept line is shaped for it.
std::pair<double, double> wm_LayoutManager::line_band(const QTextBlock &block, int i) const
{
    if (lines_kept(block)) {
        const CaretLine line = kept_line(block, i);
        return {line.y(), line.height()};
    }
    const QTextLine line = block.layout() ? block.layout()->lineAt(i) : QTextLine();
    return line.isValid() ? std::pair(line.y(), line.height()) : std::pair(0.0, 0.0);
}
