#include "format/wm_layout_manager.h"

#include "format/wm_paragraph_relayout.h"
#include "format/wm_cell_place.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage_ids.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
constexpr double kUnboundedWidth = 1.0e6;

// A highlight that sets a background and nothing else.
bool is_bare_background(const QTextCharFormat &format)
{
    const auto properties = format.properties();
    return properties.size() == 1 && properties.contains(QTextFormat::BackgroundBrush);
}

// Whether a fragment of block has a format of a run of escapes drawn as one
// piece. Each distinct format of the block is looked at once.
bool holds_escape_runs(const QTextBlock &block)
{
    int last_index = -1;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int index = fragment.charFormatIndex();
        if (index == last_index)
            continue;
        last_index = index;
        if (fragment.charFormat().hasProperty(wm_block_property::escape_marks))
            return true;
    }
    return false;
}

bool has_right_to_left(QStringView text)
{
    // Read in place (this runs for each painted block with a tint).
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[++i]);
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Whether the tints can be painted beneath the block's text as plain
// rectangles: not where text runs right to left (a range there is no single
// run of x), nor over text with a background of its own (which would cover
// the tint; the layout paints the tint over that background instead).
bool tints_beneath_text(const QTextBlock &block, const QList<QTextLayout::FormatRange> &tints)
{
    if (has_right_to_left(block.text()))
        return false;
    const int bpos = block.position();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().background().style() == Qt::NoBrush)
            continue;
        const int from = fragment.position() - bpos, to = from + fragment.length();
        for (const QTextLayout::FormatRange &r : tints)
            if (r.start < to && from < r.start + r.length)
                return false;
    }
    return true;
}

// Paints r's background behind each line's piece of it, as the layout's own
// selection drawing places it (the line's height, its bottom rounded up):
// lines [first, last) of layout, x_at(i, pos) the x of the caret before
// position pos on line i.
void fill_line_pieces(QPainter *painter, const QTextLayout &layout, QPointF origin, const QTextLayout::FormatRange &r,
                      int first, int last, const std::function<double(int, int)> &x_at)
{
    const QBrush brush = r.format.background();
    const int end = r.start + r.length;
    for (int i = first; i < last; ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = std::max(r.start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const double x1 = x_at(i, from), x2 = x_at(i, to);
        const double top = origin.y() + line.y();
        painter->fillRect(QRectF(QPointF(origin.x() + std::min(x1, x2), top),
                                 QPointF(origin.x() + std::max(x1, x2), std::ceil(top + line.height()))),
                          brush);
    }
}
} // namespace

std::pair<int, int> wm_LayoutManager::lines_meeting(const QTextLayout &layout, double top, double bottom)
{
    const int lines = layout.lineCount();
    int first = 0, count = lines;
    while (count > 0) {
        const int half = count / 2;
        const QTextLine l = layout.lineAt(first + half);
        if (l.y() + l.height() < top) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    int last = first;
    while (last < lines && layout.lineAt(last).y() <= bottom)
        ++last;
    return {first, last};
}

// ---------------------------------------------------------------- layout

wm_LayoutManager::wm_LayoutManager(QTextDocument *doc) : QAbstractTextDocumentLayout(doc)
{
    m_size_timer = new QTimer(this);
    m_size_timer->setSingleShot(true);
    connect(m_size_timer, &QTimer::timeout, this, &wm_LayoutManager::send_size_notice);
    m_step_timer = new QTimer(this);
    m_step_timer->setSingleShot(true);
    connect(m_step_timer, &QTimer::timeout, this, &wm_LayoutManager::run_layout_step);
    documentChanged(0, 0, doc->characterCount());
}

wm_LayoutManager::~wm_LayoutManager()
{
    // The document may have let go of its blocks' layouts first.
    for (const auto &s : m_steps)
        s->wrap.forget();
}

void wm_LayoutManager::set_hide_color(bool hide)
{
    if (m_hide_color == hide)
        return;
    m_hide_color = hide;
    Q_EMIT update(QRectF(0., 0., 1.0e9, 1.0e9));
}

void wm_LayoutManager::set_line_height_delegate(wm_LineHeightDelegate *delegate)
{
    if (m_line_height_delegate == delegate)
        return;
    m_line_height_delegate = delegate;
    invalidate_all();
}

void wm_LayoutManager::invalidate_all()
{
    // Estimated again and laid out as shown; everything below the top may move.
    m_cell_measures.clear();
    m_caret_lines.clear();
    m_steps.clear();
    for (const LineStarts &kept : std::exchange(m_line_starts, {}))
        if (size_t(kept.number) < m_entries.size())
            m_entries[size_t(kept.number)].lines_kept = false;
    const Metrics m = metrics();
    std::vector<double> heights(m_entries.size(), 0.0);
    QTextBlock b = document()->begin();
    for (size_t n = 0; n < m_entries.size() && b.isValid(); ++n, b = b.next()) {
        Entry &e = m_entries[n];
        e.exact = false;
        if (table_offset(int(n)) == 0) {
            table_head(int(n)).laid = 0;
            table_head(int(n)).dirty_to = -1;
        }
        heights[n] = wm_BlockHeights::quantize(estimate_entry_height(int(n), b, m));
        if (e.has_lines) {
            b.layout()->clearLayout();
            e.has_lines = false;
        }
    }
    m_stale_from = SIZE_MAX;
    std::vector<double>().swap(m_stale_heights);
    m_heights.assign(heights);
    Q_EMIT update(QRectF(0., 0., 1.0e9, 1.0e9));
    notify_size_if_changed();
}

double wm_LayoutManager::relayout_inline_objects(double y)
{
    const int anchor = block_at_y(y);
    if (anchor < 0)
        return 0;
    const double before = block_top(anchor);
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && size_t(n) < m_entries.size(); b = b.next(), ++n) {
        // An estimate takes no object into account: such a block is laid
        // out as it is shown, as before.
        if (!m_entries[size_t(n)].exact || !b.text().contains(QChar::ObjectReplacementCharacter))
            continue;
        m_entries[size_t(n)].exact = false;
        ensure_block(n);
    }
    Q_EMIT update(QRectF(0., 0., 1.0e9, 1.0e9));
    return block_top(anchor) - before;
}

void wm_LayoutManager::set_extra_line_height(double h)
{
    m_extra_line_height = h;
    int last = document()->blockCount() - 1;
    if (last >= 0 && size_t(last) < m_entries.size())
        m_entries[size_t(last)].exact = false;
}

double wm_LayoutManager::text_width() const
{
    double w = document()->textWidth();
    return w < 0 ? kUnboundedWidth : std::max(1.0, w - 2 * m_inset.width());
}

void wm_LayoutManager::set_text_container_inset(const QSizeF &inset)
{
    if (inset == m_inset)
        return;
    const bool width_changed = inset.width() != m_inset.width();
    m_inset = inset;
    if (width_changed) {
        // The wrap width changed: every block is laid out again as it is shown.
        documentChanged(0, document()->characterCount(), document()->characterCount());
        return;
    }
    Q_EMIT update(QRectF(0., 0., 1.0e9, 1.0e9));
    notify_size_if_changed();
}

bool wm_LayoutManager::is_table_cell(const QTextBlock &block) const
{
    return block.blockFormat().hasProperty(wm_block_property::table_id);
}

bool wm_LayoutManager::folded_away(const QTextBlock &block) const
{
    // A paragraph whose characters are folded away takes no space. Its line
    // break does not matter here: a folded item and what it hides collapse
    // onto the item's line, and the break of the last hidden paragraph (the
    // one kept in the break set) is the end of that line, which the item's
    // own block already ends. Blocks cannot share a line, so a paragraph
    // whose break alone is folded (the folded item) keeps its own line.
    const QSet<QString> *glyphs = m_glyph_generator.folded_paras();
    // Nothing folded (the common case): no need to read the block's para id.
    if (!glyphs || glyphs->isEmpty())
        return false;
    const QString para = wm_ParaIdTable::id_of(block);
    return !para.isEmpty() && glyphs->contains(para);
}

void wm_LayoutManager::apply_folding(const QTextBlock &block) const
{
    const bool hidden = folded_away(block);
    if (block.isVisible() == hidden)
        const_cast<QTextBlock &>(block).setVisible(!hidden);
}

bool wm_LayoutManager::Setting::same_as(const Setting &other) const
{
    // Wrapping, alignment and direction are the layout's own (layout_block).
    return revision == other.revision && width == other.width && font == other.font &&
           option.tabStopDistance() == other.option.tabStopDistance() && option.tabs() == other.option.tabs() &&
           option.flags() == other.option.flags() && option.useDesignMetrics() == other.option.useDesignMetrics();
}

wm_LayoutManager::Setting wm_LayoutManager::setting() const
{
    return {document()->revision(), text_width(), document()->defaultFont(), document()->defaultTextOption()};
}

bool wm_LayoutManager::changes_nothing(int from, int removed, int added, const Setting &before) const
{
    QTextDocument *doc = document();
    if (from != 0 || removed != 0 || added != doc->characterCount() || doc->blockCount() != int(m_entries.size()) ||
        !m_reported.same_as(before))
        return false;
    // The folded sets may have changed meanwhile (they are read as blocks
    // are laid out): a block they now hide or show is laid out again.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.isVisible() == folded_away(b))
            return false;
    }
    return true;
}

wm_LayoutManager::Metrics wm_LayoutManager::metrics() const
{
    const QFontMetricsF fm(document()->defaultFont());
    return {fm.lineSpacing(), fm.averageCharWidth()};
}

double wm_LayoutManager::estimate_height(const QTextBlock &block, const Metrics &m) const
{
    if (!block.isVisible())
        return 0;
    const QTextBlockFormat bf = block.blockFormat();
    double line = m.line_spacing;
    if (bf.lineHeightType() == QTextBlockFormat::ProportionalHeight)
        line *= bf.lineHeight() / 100.0;
    const double avg = m.average_char_width;
    double width = std::max(1.0, text_width() - bf.leftMargin() - bf.rightMargin());
    double lines = std::max(1.0, std::ceil(block.length() * avg / width));
    return bf.topMargin() + lines * line + bf.bottomMargin();
}

double wm_LayoutManager::estimate_entry_height(int number, const QTextBlock &block, const Metrics &m) const
{
    const int offset = table_offset(number);
    if (offset > 0)
        return 0;
    if (offset == 0)
        return table_height(number, m);
    return estimate_height(block, m);
}

void wm_LayoutManager::set_height(int number, double height) const
{
    const size_t n = size_t(number);
    height = wm_BlockHeights::quantize(height);
    // In the stale part a height waits in its list for the tree's rebuild.
    if (n >= m_stale_from) {
        m_stale_heights[n - m_stale_from] = height;
        return;
    }
    const double before = m_heights.at(n);
    if (height != before)
        m_heights.add(n, height - before);
}

double wm_LayoutManager::height_of(int number) const
{
    const size_t n = size_t(number);
    return n >= m_stale_from ? m_stale_heights[n - m_stale_from] : m_heights.at(n);
}

void wm_LayoutManager::reset_heights(double height) const
{
    m_stale_from = SIZE_MAX;
    std::vector<double>().swap(m_stale_heights);
    m_heights.assign(std::vector<double>(m_entries.size(), height));
}

void wm_LayoutManager::mark_heights_stale(size_t from) const
{
    const size_t to = std::min(m_stale_from, m_heights.size());
    if (from >= to)
        return;
    // The tree's heights from there on go before those waiting already.
    std::vector<double> moved(to - from);
    m_heights.copy(from, moved.size(), moved.data());
    m_stale_heights.insert(m_stale_heights.begin(), moved.begin(), moved.end());
    m_heights.erase(from, m_heights.size() - from);
    m_stale_from = from;
}

void wm_LayoutManager::sync_heights() const
{
    if (m_stale_from == SIZE_MAX)
        return;
    m_stale_from = SIZE_MAX;
    // Only the tail is redone: a sheet stored slice by slice grows there.
    if (m_heights.size() == 0)
        m_heights.assign(m_stale_heights);
    else
        m_heights.insert(m_heights.size(), m_stale_heights);
    std::vector<double>().swap(m_stale_heights);
}

void wm_LayoutManager::splice_heights(size_t first, size_t old_n, size_t new_n) const
{
    // While part of the tree waits to be rebuilt, this part is rebuilt with it.
    if (m_stale_from != SIZE_MAX) {
        mark_heights_stale(first);
        const auto at = m_stale_heights.begin() + ptrdiff_t(first - m_stale_from);
        m_stale_heights.insert(m_stale_heights.erase(at, at + ptrdiff_t(old_n)), new_n, 0.0);
        return;
    }
    m_heights.erase(first, old_n);
    m_heights.insert(first, std::vector<double>(new_n, 0.0));
}

void wm_LayoutManager::layout_block(const QTextBlock &block, const Need &need) const
{
    const int number = block.blockNumber();
    drop_steps(number);
    drop_line_starts(number);
    Entry &e = m_entries[size_t(number)];
    apply_folding(block);
    QTextLayout *tl = block.layout();
    ++m_layout_count;
    m_caret_lines.clear();
    if (!block.isVisible()) {
        tl->clearLayout();
        e.fragments.clear();
        set_height(number, 0);
        e.exact = true;
        return;
    }
    const QTextOption opt = block_text_option(block.blockFormat());
    tl->setTextOption(opt);
    tl->setPosition(QPointF(0, 0));
    // Keep the shaped glyphs: painting would shape the text again otherwise.
    // A long paragraph's are let go once its lines are set (finish_lines()),
    // not before: a paint between two steps would let go of the
    // paragraph's runs, and the next step take them up again.
    tl->setCacheEnabled(true);
    auto steps = std::make_unique<Steps>(tl, block, opt, line_rule(block));
    steps->y = steps->rule.bf.topMargin();
    e.fragments.clear();
    e.fragments.push_back(steps->y);
    e.has_lines = true;
    // Read once: a paragraph's fragments are many (a run for each mark).
    e.escape_runs = holds_escape_runs(block);
    tl->beginLayout();
    // Only a long paragraph is set in steps: a short one's lines cost less
    // than a step's bookkeeping.
    const bool long_block = block.length() > kCachedBlockLength;
    if (set_lines(block, *steps, long_block ? need : Need{}, nullptr)) {
        finish_lines(block, *steps);
        return;
    }
    set_partial_height(block, *steps);
    e.exact = true;
    m_steps.push_back(std::move(steps));
    if (thread() == QThread::currentThread())
        m_step_timer->start(0);
}

wm_LayoutManager::LineRule wm_LayoutManager::line_rule(const QTextBlock &block) const
{
    LineRule r;
    r.bf = block.blockFormat();
    r.left = r.bf.leftMargin();
    r.indent = r.bf.textIndent();
    r.width = std::max(1.0, text_width() - r.left - r.bf.rightMargin());
    r.min_lh = r.bf.doubleProperty(wm_block_property::min_line_height);
    r.max_lh = r.bf.doubleProperty(wm_block_property::max_line_height);
    return r;
}

QTextOption wm_LayoutManager::block_text_option(const QTextBlockFormat &bf) const
{
    QTextOption opt = document()->defaultTextOption();
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(QFlag(int(bf.alignment())));
    opt.setTextDirection(Qt::LeftToRight);
    if (bf.boolProperty(wm_block_property::hidden_tabs)) {
        // QTextLayout moves a tab to the next tab stop whatever its font; the
        // smallest stop distance it knows makes a hidden tab practically 0 px.
        opt.setTabStopDistance(1.0 / 64.0);
    } else if (!bf.tabPositions().isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (const auto &t : bf.tabPositions())
            tabs.append(QTextOption::Tab(t.position, QTextOption::LeftTab));
        opt.setTabs(tabs);
    }
    return opt;
}

double wm_LayoutManager::set_line(const QTextBlock &block, QTextLine &line, const LineRule &r, bool first,
                                  double y, int text_start) const
{
    line.setLineWidth(line_width(r, first));
    return place_line(block, line, r, first, y, text_start);
}

double wm_LayoutManager::place_line(const QTextBlock &block, QTextLine &line, const LineRule &r, bool first,
                                    double y, int text_start) const
{
    const QTextBlockFormat &bf = r.bf;
    const double x = r.left + (first ? r.indent : 0);
    const double natural = line.height();
    double lh = natural;
    switch (bf.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        lh = natural * bf.lineHeight() / 100.0;
        break;
    case QTextBlockFormat::FixedHeight:
        lh = bf.lineHeight();
        break;
    case QTextBlockFormat::MinimumHeight:
        lh = std::max(natural, bf.lineHeight());
        break;
    case QTextBlockFormat::LineDistanceHeight:
        lh = natural + bf.lineHeight();
        break;
    default:
        break;
    }
    if (r.min_lh > 0)
        lh = std::max(lh, r.min_lh);
    if (r.max_lh > 0)
        lh = std::min(lh, r.max_lh);
    // The extra height of a taller line goes above the text, so the
    // baseline sits at the bottom of the line as in the editor's overlays.
    double text_top = std::max(0.0, lh - natural);
    if (m_line_height_delegate) {
        wm_LineHeightDelegate::LineFragment f{lh, natural, text_top + line.ascent(), text_start};
        if (const qsizetype at = text_start - m_setting_from;
            !m_setting_text.isNull() && at >= 0 && at + line.textLength() <= m_setting_text.size())
            f.text = m_setting_text.mid(at, line.textLength());
        m_line_height_delegate->should_set_line_fragment(block, line, f);
        lh = f.height;
        text_top = f.baseline_offset - line.ascent();
    }
    line.setPosition(QPointF(x, y + text_top));
    return lh;
}

void wm_LayoutManager::map_changed_blocks(int first, int last, int old_last, int old_first_offset, bool old_top_col,
                                          const std::optional<TableHead> &saved, const Metrics &m)
{
    QTextDocument *doc = document();
    const int count = int(m_entries.size());
    const int delta = last - old_last;
    auto id_of = [](const QTextBlockFormat &bf) { return bf.stringProperty(wm_block_property::table_id); };
    // The table being mapped: its first block, whether that first block
    // keeps what it had laid out (the table went on into the change from
    // before it, or began where the change did), its id and its widest
    // column among the blocks mapped.
    int head = -1;
    bool kept = false;
    QString id;
    int max_col = -1;
    if (first > 0 && table_offset(first - 1) >= 0) {
        head = first - 1 - table_offset(first - 1);
        kept = true;
        id = id_of(doc->findBlockByNumber(first - 1).blockFormat());
    }
    // The table mapped ends before block end.
    auto finish = [&](int end) {
        if (head < 0)
            return;
        TableHead &t = table_head(head);
        const int blocks = end - head;
        if (!kept) {
            t = TableHead{};
            t.blocks = blocks;
            t.cols = max_col + 1;
            set_height(head, table_height(head, m));
            return;
        }
        // The table before the change, which the change neither took
        // cells of nor added any to.
        if (head < first && end == first && old_first_offset <= 0)
            return;
        // What was laid out after the change and the changes not laid out
        // yet move as their blocks did; this change joins those, with the
        // block after it (the change may have cut its row or its cell).
        const int a = first - head, b_old = old_last - head, b_new = last - head;
        if (t.laid > b_old && t.laid + delta <= blocks) {
            t.laid += delta;
        } else if (t.laid > a) {
            // What was laid out ended in the change (or the table ends in
            // it): it now ends with the whole rows before the change.
            int start = std::min(a, blocks);
            if (start > 0) {
                const int row = m_entries[size_t(head + start - 1)].table_row();
                --start;
                while (start > 0 && m_entries[size_t(head + start - 1)].table_row() == row)
                    --start;
            }
            for (int k = start; k < std::min(a, blocks); ++k)
                m_entries[size_t(head + k)].exact = false;
            t.laid = start;
            if (start > 0)
                t.laid_bottom = m_entries[size_t(head + start)].cell().top();
        }
        int from = a, to = b_new + 1;
        if (t.dirty_to >= 0) {
            auto moved = [&](int d) { return d < a ? d : (d > b_old ? d + delta : a); };
            from = std::min(from, moved(t.dirty_from));
            to = std::max(to, moved(t.dirty_to));
        }
        t.dirty_from = std::clamp(from, 0, blocks - 1);
        t.dirty_to = std::clamp(to, t.dirty_from, blocks - 1);
        // A wider cell widens the table; a cell of its last column gone (or
        // cells cut off into a table of their own) may narrow it: the cells
        // not met tell.
        const bool took_top_col = old_top_col || blocks < t.blocks + delta;
        t.blocks = blocks;
        if (max_col + 1 > t.cols) {
            t.cols = max_col + 1;
            drop_table_layout(head);
        } else if (took_top_col && max_col + 1 < t.cols) {
            t.cols_stale = true;
        }
    };
    auto begin_table = [&](int k, const QString &table_id, bool keep) {
        finish(k);
        head = k;
        id = table_id;
        max_col = -1;
        kept = keep;
        if (keep)
            table_head(k) = *saved;
    };
    QTextBlock b = doc->findBlockByNumber(first);
    for (int k = first; k <= last && b.isValid(); ++k, b = b.next()) {
        Entry &e = m_entries[size_t(k)];
        const QTextBlockFormat bf = b.blockFormat();
        if (!bf.hasProperty(wm_block_property::table_id)) {
            finish(k);
            head = -1;
            m_table_offsets.set(size_t(k), -1);
            continue;
        }
        const QString table_id = id_of(bf);
        if (head < 0 || table_id != id)
            begin_table(k, table_id, k == first && saved.has_value());
        m_table_offsets.set(size_t(k), k - head);
        const wm_CellPlace place = wm_CellPlace::of(b);
        e.table_cell().row = place.row;
        e.table_cell().col = place.col;
        max_col = std::max(max_col, e.table_col());
        if (k > head)
            set_height(k, 0);
    }
    // The cells after the change: the table they belong to may have begun
    // in it or before it, or have been cut by it.
    int k = last + 1;
    if (k >= count || table_offset(k) < 0) {
        finish(k);
        return;
    }
    const int old_offset = table_offset(k);
    const bool goes_on = head >= 0 && id_of(doc->findBlockByNumber(k).blockFormat()) == id;
    if (!goes_on) {
        finish(k);
        // A table beginning right after the change stands as it was.
        if (old_offset == 0)
            return;
        head = k;
        kept = false;
        max_col = -1;
    }
    if (goes_on && kept && old_offset > 0 && k - delta - old_offset == head) {
        // The cells keep their layout when their table does, and stand as
        // many blocks further from its first cell as the change put in (in
        // whole runs: a split cell of a large table no longer rewrote every
        // cell after it). Their columns were the table's before: the
        // change alone tells whether it widened.
        const int end = head + table_head(head).blocks + delta;
        m_table_offsets.add(size_t(k), size_t(end), delta);
        finish(end);
        return;
    }
    for (; k < count && (k == last + 1 || table_offset(k) > 0); ++k) {
        Entry &e = m_entries[size_t(k)];
        m_table_offsets.set(size_t(k), k - head);
        max_col = std::max(max_col, e.table_col());
        e.exact = false;
        if (k > head)
            set_height(k, 0);
    }
    finish(k);
}

double wm_LayoutManager::table_height(int first, const Metrics &m) const
{
    const TableHead &t = table_head(first);
    const QTextBlockFormat bf = document()->findBlockByNumber(first).blockFormat();
    // The rows not laid out yet count one line each, as before any was.
    const int rows = m_entries[size_t(first + std::max(1, t.blocks) - 1)].table_row() + 1;
    const int last_row = t.laid > 0 ? m_entries[size_t(first + t.laid - 1)].table_row() : -1;
    const int rest = t.laid < t.blocks ? std::max(0, rows - last_row - 1) : 0;
    return (t.laid > 0 ? t.laid_bottom : bf.topMargin()) + rest * (m.line_spacing + 2 * kCellPadV) + bf.bottomMargin();
}

void wm_LayoutManager::set_table_height(int first) const { set_height(first, table_height(first, metrics())); }

QMarginsF wm_LayoutManager::table_margins(int first) const
{
    const QTextBlockFormat bf = document()->findBlockByNumber(first).blockFormat();
    return QMarginsF(bf.leftMargin(), bf.topMargin(), bf.rightMargin(), bf.bottomMargin());
}

void wm_LayoutManager::drop_table_layout(int first) const
{
    TableHead &t = table_head(first);
    for (int k = first; k < first + t.laid; ++k)
        m_entries[size_t(k)].exact = false;
    t.laid = 0;
    t.dirty_to = -1;
    set_table_height(first);
}

int wm_LayoutManager::table_row_begin(int number) const
{
    const int first = table_first(number);
    const int row = m_entries[size_t(number)].table_row();
    while (number > first && m_entries[size_t(number - 1)].table_row() == row)
        --number;
    return number;
}

int wm_LayoutManager::table_row_end(int number) const
{
    const int first = table_first(number);
    const int end = first + table_head(first).blocks;
    const int row = m_entries[size_t(number)].table_row();
    while (number + 1 < end && m_entries[size_t(number + 1)].table_row() == row)
        ++number;
    return number + 1;
}

void wm_LayoutManager::settle_table(int first) const
{
    TableHead &t = table_head(first);
    if (t.cols_stale) {
        int cols = 0;
        for (int k = first; k < first + t.blocks; ++k)
            cols = std::max(cols, m_entries[size_t(k)].table_col() + 1);
        t.cols_stale = false;
        if (cols != t.cols) {
            t.cols = cols;
            drop_table_layout(first);
        }
    }
    if (t.dirty_to < 0)
        return;
    const int from = t.dirty_from, to = t.dirty_to;
    t.dirty_to = -1;
    int start = table_row_begin(first + from) - first;
    if (start < t.laid && start == from && start > 0) {
        // The row's first block changed, so its top is taken from the row
        // above.
        start = table_row_begin(first + start - 1) - first;
    }
    if (start == 0 && t.laid > 0 && table_margins(first) != t.laid_margins) {
        // The table's first cell holds the table's margins: new ones move
        // and widen every row. Kept, only the first row is laid out again
        // (typing in the first cell laid out every row shown at each key).
        drop_table_layout(first);
        return;
    }
    if (start >= t.laid) {
        set_table_height(first);
        return;
    }
    const double top = start == 0 ? t.laid_margins.top() : m_entries[size_t(first + start)].cell().top();
    const int end = table_row_end(first + std::max(to, start)) - first;
    if (end >= t.laid) {
        // Nothing laid out below the change: the rows are laid out again
        // as they are shown.
        for (int k = start; k < t.laid; ++k)
            m_entries[size_t(first + k)].exact = false;
        t.laid = start;
        t.laid_bottom = top;
        set_table_height(first);
        return;
    }
    double bottom = top;
    for (int row = start; row < end;) {
        const int row_end = table_row_end(first + row) - first;
        bottom = lay_table_row(first, first + row, first + row_end, bottom);
        row = row_end;
    }
    // The rows below keep their layout and move by as much as the rows
    // laid out again grew (heights are exact sums: see Heights).
    const double dy = bottom - m_entries[size_t(first + end)].cell().top();
    if (dy != 0) {
        for (int k = end; k < t.laid; ++k)
            m_entries[size_t(first + k)].table_cell().rect.translate(0, dy);
        t.laid_bottom += dy;
    }
    set_table_height(first);
}

double wm_LayoutManager::lay_table_row(int first, int start, int end, double row_top) const
{
    const TableHead &t = table_head(first);
    const QTextBlockFormat first_format = document()->findBlockByNumber(first).blockFormat();
    const double left = first_format.leftMargin();
    const double col_w = table_col_width(first, first_format);
    // The measures were taken in the document's font.
    if (document()->defaultFont() != m_measures_font) {
        m_cell_measures.clear();
        m_measures_font = document()->defaultFont();
    }
    // A cell whose text has several lines is several blocks with the
    // same place: they stack inside the cell.
    std::vector<double> part_h(size_t(end - start), 0.0), part_off(size_t(end - start), 0.0);
    std::vector<int> col(size_t(end - start), 0);
    double row_h = 0;
    QTextBlock cb = document()->findBlockByNumber(start);
    for (int k = start; k < end && cb.isValid(); ++k, cb = cb.next()) {
        const size_t i = size_t(k - start);
        col[i] = m_entries[size_t(k)].table_col();
        const bool first_part = !(i > 0 && col[i - 1] == col[i]);
        // The first part's rectangle starts at the cell's top edge,
        // padding included, so a click anywhere in the cell lands in it.
        double y = first_part ? kCellPadV : 0;
        auto &fragments = m_entries[size_t(k)].fragments;
        // A cell of the row that did not change keeps its lines, unless
        // it became another part of its cell (they start elsewhere then):
        // a change in a wide table lays out only the cell it met.
        if (m_entries[size_t(k)].exact && !fragments.empty() && fragments.front() == y) {
            part_h[i] = wm_BlockHeights::quantize(fragments.back());
            if (!first_part)
                part_off[i] = part_off[i - 1] + part_h[i - 1];
            row_h = std::max(row_h, part_off[i] + part_h[i] + kCellPadV);
            continue;
        }
        // A cell alike to one laid out before takes its lines' heights,
        // added up as laying it out adds them; its lines are made once
        // asked for. Most cells of a wide table are empty or alike.
        Entry &e = m_entries[size_t(k)];
        // An input method's text shows in a cell whose lines were made (the
        // caret's): asked of any other, its layout would be made for it.
        std::optional<MeasureKey> key = measure_key(cb, col_w);
        // What drawing and the editor's overlays ask of the cell, kept from
        // the reading just made.
        e.table_cell().run_format = key ? key->chars : -1;
        e.blank_cell = key && (key->text.isEmpty() || key->text == QStringView(u"\u200B"));
        if (key && e.has_lines && !cb.layout()->preeditAreaText().isEmpty())
            key.reset();
        const auto measure = key ? m_cell_measures.constFind(*key) : m_cell_measures.constEnd();
        if (measure != m_cell_measures.constEnd()) {
            ++m_cells_measured;
            fragments.assign(1, y);
            for (const double h : *measure) {
                y += h;
                fragments.push_back(y);
            }
            if (e.has_lines) {
                cb.layout()->clearLayout();
                e.has_lines = false;
            }
            e.lines_later = true;
        } else {
            lay_cell_lines(k, cb, col_w, y);
            if (key) {
                if (m_cell_measures.size() >= kMaxMeasures)
                    m_cell_measures.clear();
                std::vector<double> heights(fragments.size() - 1);
                for (size_t l = 0; l + 1 < fragments.size(); ++l)
                    heights[l] = fragments[l + 1] - fragments[l];
                m_cell_measures.insert(*key, std::move(heights));
            }
            y = fragments.back();
        }
        // Exact sums: the cells' rows add up to the table's height.
        part_h[i] = wm_BlockHeights::quantize(y);
        if (!first_part)
            part_off[i] = part_off[i - 1] + part_h[i - 1];
        row_h = std::max(row_h, part_off[i] + part_h[i] + kCellPadV);
    }
    for (int k = start; k < end; ++k) {
        const size_t i = size_t(k - start);
        Entry &e = m_entries[size_t(k)];
        // The cell's last part reaches down to the row's bottom edge, so
        // the parts of a cell cover it whole.
        const bool last_part = !(k + 1 < end && part_off[i + 1] > 0);
        const double y0 = row_top + part_off[i];
        const double h = last_part ? row_top + row_h - y0 : part_h[i];
        e.table_cell().rect = QRectF(left + col[i] * col_w, y0, col_w, h);
        e.exact = true;
    }
    return wm_BlockHeights::quantize(row_top + row_h);
}

void wm_LayoutManager::lay_cell_lines(int k, const QTextBlock &cb, double col_w, double y) const
{
    const QTextBlockFormat bf = cb.blockFormat();
    ++m_layout_count;
    QTextLayout *tl = cb.layout();
    QTextOption opt = document()->defaultTextOption();
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(QFlag(int(bf.alignment())));
    tl->setTextOption(opt);
    tl->setPosition(QPointF(0, 0));
    tl->setCacheEnabled(true);
    Entry &e = m_entries[size_t(k)];
    e.fragments.assign(1, y);
    wm_LongRunWrap wrap(tl, cb.text(), opt);
    tl->beginLayout();
    for (;;) {
        QTextLine line = tl->createLine();
        if (!line.isValid())
            break;
        wrap.before(line);
        line.setLineWidth(std::max(1.0, col_w - 2 * kCellPadH));
        line.setPosition(QPointF(kCellPadH, y));
        y += line.height();
        e.fragments.push_back(y);
    }
    tl->endLayout();
    e.has_lines = true;
    e.lines_later = false;
}

void wm_LayoutManager::make_cell_lines(int k) const
{
    const int first = table_first(k);
    const QTextBlock cb = document()->findBlockByNumber(k);
    const double col_w = table_col_width(first, document()->findBlockByNumber(first).blockFormat());
    const wm_LineTops measured = m_entries[size_t(k)].fragments;
    lay_cell_lines(k, cb, col_w, measured.front());
    if (m_entries[size_t(k)].fragments == measured)
        return;
    // Not alike after all: the measure goes, and the cell's row is laid
    // out again (the rows below move).
    if (const std::optional<MeasureKey> key = measure_key(cb, col_w))
        m_cell_measures.remove(*key);
    m_entries[size_t(k)].exact = false;
    layout_table_rows(first, k);
    notify_size_if_changed();
}

std::optional<wm_LayoutManager::MeasureKey> wm_LayoutManager::measure_key(const QTextBlock &cb, double col_w) const
{
    // Each of these reads looks the cell up in the document's tree, and the
    // rows of a table of 1,000 columns down to its end are some 100,000
    // cells: a cell of one run takes its text and format from that run,
    // not from its block as well.
    ++m_cell_tree_reads;
    QTextBlock::iterator it = cb.begin();
    MeasureKey key{{}, -1, -1, col_w};
    if (!it.atEnd()) {
        const QTextFragment run = it.fragment();
        if (!(++it).atEnd() || run.length() > kMeasuredTextChars)
            return std::nullopt;
        key.text = run.text();
        key.chars = run.charFormatIndex();
    }
    // Objects take sizes of their own, tabs the stops of the text option.
    for (const QChar ch : std::as_const(key.text))
        if (ch == QChar::ObjectReplacementCharacter || ch == u'\t')
            return std::nullopt;
    // The block's own character format sizes the line of an empty cell
    // only: the lines of any text take their heights from its run.
    if (key.text.isEmpty()) {
        ++m_cell_tree_reads;
        key.block_chars = cb.charFormatIndex();
    }
    return key;
}

void wm_LayoutManager::estimate_table_rows(int first, int before_row, double y) const
{
    TableHead &t = table_head(first);
    auto below = [&] {
        return t.laid < t.blocks && t.laid_bottom <= y && m_entries[size_t(first + t.laid)].table_row() < before_row;
    };
    if (!below())
        return;
    if (t.laid == 0) {
        t.laid_margins = table_margins(first);
        const int end = table_row_end(first);
        t.laid_bottom = lay_table_row(first, first, end, t.laid_margins.top());
        t.laid = end - first;
    }
    // The parts of one cell (the lines of its text as blocks of their own)
    // come one after another; a row is as tall as its cell of most parts.
    auto part_of = [this](int start, int k) {
        return k > start && m_entries[size_t(k - 1)].table_col() == m_entries[size_t(k)].table_col();
    };
    // Each part is taken for one line.
    auto most_parts = [&](int start, int end) {
        int most = 1;
        for (int k = start, parts = 0; k < end; ++k) {
            parts = part_of(start, k) ? parts + 1 : 1;
            most = std::max(most, parts);
        }
        return most;
    };
    // A line of the first cell tells how tall a line of the table's cells is.
    const auto &lines = m_entries[size_t(first)].fragments;
    const double line = lines.size() > 1 ? lines[1] - lines[0] : metrics().line_spacing;
    const QTextBlockFormat first_format = document()->findBlockByNumber(first).blockFormat();
    const double left = first_format.leftMargin();
    const double col_w = table_col_width(first, first_format);
    while (below()) {
        const int start = first + t.laid, end = table_row_end(start);
        const double top = t.laid_bottom;
        const double row_h = wm_BlockHeights::quantize(most_parts(start, end) * line + 2 * kCellPadV);
        // Placed as lay_table_row() places laid-out parts: the first from
        // the cell's top edge, the last down to the row's bottom edge.
        for (int k = start, part = 0; k < end; ++k) {
            Entry &e = m_entries[size_t(k)];
            part = part_of(start, k) ? part + 1 : 0;
            const bool last_part = !(k + 1 < end && part_of(start, k + 1));
            const double y0 = top + (part == 0 ? 0 : kCellPadV + part * line);
            const double h = last_part ? top + row_h - y0 : (part == 0 ? kCellPadV : 0) + line;
            e.table_cell().rect = QRectF(left + e.table_col() * col_w, y0, col_w, h);
            e.exact = false;
            e.fragments.clear();
            if (e.has_lines) {
                document()->findBlockByNumber(k).layout()->clearLayout();
                e.has_lines = false;
            }
        }
        t.laid_bottom = wm_BlockHeights::quantize(top + row_h);
        t.laid = end - first;
    }
    set_table_height(first);
}

void wm_LayoutManager::layout_table_rows(int first, int number) const
{
    TableHead &t = table_head(first);
    settle_table(first);
    // A cell laid out before and asked again (its text or its object
    // changed) lays its row out again; the rows below it move.
    if (number - first < t.laid && !m_entries[size_t(number)].exact) {
        t.dirty_from = t.dirty_to = number - first;
        settle_table(first);
    }
    if (t.laid == 0) {
        t.laid_margins = table_margins(first);
        t.laid_bottom = t.laid_margins.top();
    }
    // The rows up to the one asked for and no more: a view walking down the
    // table extends it a row at a time, which costs that row. Rows laid out
    // ahead (16 of them) were a quarter of the cells laid out to show a
    // large table's top, and a table of narrow columns laid out hundreds of
    // cells below the screen for the caret's first cell.
    const int target_row = m_entries[size_t(number)].table_row();
    estimate_table_rows(first, target_row - rows_laid_ahead(first));
    while (t.laid < t.blocks) {
        const int start = first + t.laid;
        if (start > number && m_entries[size_t(start)].table_row() > target_row)
            break;
        const int end = table_row_end(start);
        t.laid_bottom = lay_table_row(first, start, end, t.laid_bottom);
        t.laid = end - first;
    }
    set_table_height(first);
}

int wm_LayoutManager::table_first(int number) const
{
    return std::max(0, number - std::max(0, table_offset(number)));
}

int wm_LayoutManager::table_row_start(int first, double y) const
{
    y -= m_inset.height() + block_top(first);
    // Rows below those laid out are laid out until one reaches y.
    const TableHead &ft = table_head(first);
    // Those far above y are estimated, the last screens' worth laid out.
    estimate_table_rows(first, std::numeric_limits<int>::max(),
                        y - rows_laid_ahead(first) * (metrics().line_spacing + 2 * kCellPadV));
    while (ft.laid < ft.blocks && ft.laid_bottom <= y)
        ensure_block(first + ft.laid);
    const int last = std::min(int(m_entries.size()) - 1, first + std::max(1, ft.laid) - 1);
    // The last cell whose top is at or above y: the tops of one row's cells
    // differ (the parts of a cell stack) but all lie inside the row, and
    // every row lies below the one before it.
    int lo = first, hi = last;
    while (lo < hi) {
        ++m_cell_visits;
        const int mid = lo + (hi - lo + 1) / 2;
        if (m_entries[size_t(mid)].cell().top() <= y)
            lo = mid;
        else
            hi = mid - 1;
    }
    const int row = m_entries[size_t(lo)].table_row();
    while (lo > first && m_entries[size_t(lo - 1)].table_row() == row) {
        ++m_cell_visits;
        --lo;
    }
    return lo;
}

void wm_LayoutManager::ensure_block(int number, const Need &need) const
{
    place_block(number, need);
    // A cell placed from a measure gets its lines: whoever asks for the
    // block reads them.
    if (number >= 0 && size_t(number) < m_entries.size() && document()->blockCount() == int(m_entries.size()) &&
        m_entries[size_t(number)].exact && m_entries[size_t(number)].lines_later && table_offset(number) >= 0)
        make_cell_lines(number);
}

void wm_LayoutManager::place_block(int number, const Need &need) const
{
    if (number < 0 || size_t(number) >= m_entries.size())
        return;
    // Blocks came or went in an edit step not reported yet (a cursor asks
    // for a block's lines inside the step): the entries stand for other
    // blocks than their numbers now hold, and what was laid out for them
    // would be kept once the change is reported.
    if (document()->blockCount() != int(m_entries.size()))
        return;
    const Entry &e = m_entries[size_t(number)];
    if (const int offset = table_offset(number); offset >= 0) {
        // The table's height rides on its first cell; its rows are laid out
        // down to the one asked for, after the changes since are laid out.
        const int first = number - offset;
        if (e.exact && table_settled(first))
            return;
        const double before = height_of(first);
        layout_table_rows(first, number);
        if (height_of(first) != before)
            notify_size_if_changed();
        return;
    }
    if (e.exact) {
        if (steps_of(number))
            continue_lines(number, need, nullptr);
        else if (e.lines_kept)
            give_up_kept(number, need);
        return;
    }
    QTextBlock block = document()->findBlockByNumber(number);
    if (!block.isValid())
        return;
    const double before = height_of(number);
    layout_block(block, need);
    if (height_of(number) != before)
        notify_size_if_changed();
}

double wm_LayoutManager::block_top(int number) const
{
    if (!top_known(number))
        sync_heights();
    return m_heights.prefix(size_t(std::max(0, number)));
}

int wm_LayoutManager::block_at_y(double y) const
{
    if (m_entries.empty())
        return -1;
    sync_heights();
    y -= m_inset.height();
    // The last block whose top is <= y; of blocks of height 0 sharing a top,
    // the last (the one that shows).
    return int(std::min(m_heights.count_at_or_below(y), m_entries.size() - 1));
}

void wm_LayoutManager::notify_size_if_changed() const
{
    if (m_size_notify_pending)
        return;
    m_size_notify_pending = true;
    // Deferred: painting and hit-testing lay out blocks, and the views must
    // not resize their scroll ranges from inside those calls.
    QTimer::singleShot(0, const_cast<wm_LayoutManager *>(this), [this] {
        auto *self = const_cast<wm_LayoutManager *>(this);
        if (const int delay = size_notice_delay(); delay > 0)
            self->m_size_timer->start(delay);
        else
            self->send_size_notice();
    });
}

int wm_LayoutManager::size_notice_delay() const
{
    if (m_size_notice_interval <= 0 || !m_since_size_notice.isValid())
        return 0;
    return int(std::max<qint64>(0, m_size_notice_interval - m_since_size_notice.elapsed()));
}

void wm_LayoutManager::set_size_notice_interval(int ms)
{
    // The first notice after a change goes at once.
    if (ms != m_size_notice_interval)
        m_since_size_notice.invalidate();
    m_size_notice_interval = ms;
    if (m_size_timer->isActive() && thread() == QThread::currentThread())
        m_size_timer->start(size_notice_delay());
}

void wm_LayoutManager::send_size_notice()
{
    m_size_notify_pending = false;
    m_since_size_notice.start();
    const QSizeF size = documentSize();
    if (size != m_last_size) {
        m_last_size = size;
        Q_EMIT documentSizeChanged(size);
    }
}

void wm_LayoutManager::documentChanged(int from, int charsRemoved, int charsAdded)
{
    m_caret_lines.clear();
    // QTextDocument reports an edit made from inside its contentsChange signal
    // (the storage's re-render of typed text) itself, then reports the outer
    // edit once more with from = -1: the inner report already covered it.
    const Setting before = std::exchange(m_reported, setting());
    if (from < 0)
        return;
    // Laid out again at once, a paragraph of a million characters shown was
    // laid out twice: for the caret Qt places in the document it is given,
    // and again as it set the same width right after.
    if (changes_nothing(from, charsRemoved, charsAdded, before)) {
        Q_EMIT update(QRectF(0., 0., 1.0e9, 1.0e9));
        return;
    }
    QTextDocument *doc = document();
    const int new_count = doc->blockCount();
    const int old_count = int(m_entries.size());
    QTextBlock first_block = doc->findBlock(from);
    int first = first_block.isValid() ? first_block.blockNumber() : new_count - 1;
    QTextBlock last_block = doc->findBlock(from + charsAdded);
    int last = last_block.isValid() ? last_block.blockNumber() : new_count - 1;
    const int delta = new_count - old_count;
    int old_last = last - delta;
    // Whether blocks of the range may hold lines laid out before the change
    // that no entry remembers.
    bool unknown_lines = false;
    // Blocks only estimated before the change (a long paste's edges, which
    // the storage renders again where they meet the text around them) stay
    // estimated: laying them out at once made them no more exact than the
    // blocks around them, far out of view.
    const bool reset = old_count == 0 || first < 0 || old_last < first - 1 || old_last >= old_count;
    // A paragraph being set in steps that the change met is laid out anew
    // (Qt let go of what its lines were set from, and its lines stand for
    // the text before); those after the change go on under their new numbers.
    std::erase_if(m_steps, [&](const std::unique_ptr<Steps> &s) {
        if (reset || (s->number >= first && s->number <= old_last)) {
            s->wrap.forget();
            return true;
        }
        if (s->number > old_last)
            s->number += delta;
        return false;
    });
    // So do the lines kept of long paragraphs; those of the paragraph an
    // edit met in place are found again from them below.
    const bool in_place = !reset && delta == 0 && first == last && old_last == first;
    std::erase_if(m_line_starts, [&](LineStarts &s) {
        if (reset || (s.number >= first && s.number <= old_last && !in_place))
            return true;
        if (s.number > old_last)
            s.number += delta;
        return false;
    });
    bool were_estimated = !reset && old_last >= first;
    for (int k = first; k <= old_last && were_estimated; ++k)
        were_estimated = !m_entries[size_t(k)].exact;
    // What the change replaced of the tables: the first replaced block's
    // place in its table, its table's head when it was the first cell, and
    // whether a cell of the last column of its table went.
    int old_first_offset = -1;
    bool old_top_col = false;
    std::optional<TableHead> saved;
    if (!reset && first < old_count) {
        old_first_offset = table_offset(first);
        if (old_first_offset == 0)
            saved = table_head(first);
        for (int k = first; k <= old_last && !old_top_col; ++k) {
            const int offset = table_offset(k);
            old_top_col = offset >= 0 && m_entries[size_t(k)].table_col() >= table_head(k - offset).cols - 1;
        }
    }
    if (reset) {
        // The formats the measures were taken with may be others now.
        m_cell_measures.clear();
        first = 0;
        last = new_count - 1;
        m_entries.assign(size_t(new_count), Entry{});
        m_table_offsets.assign(size_t(new_count), -1);
        reset_heights();
        unknown_lines = true;
    } else if (delta != 0) {
        // Blocks came or went: the entries after them move, and the tree
        // follows in place.
        // Text put into one paragraph makes new blocks, except the first
        // and last of the range (that paragraph's two parts); a change whose
        // old range spanned several blocks (several edits in one edit block)
        // may span blocks that were there before and hold lines.
        Entry fresh;
        fresh.has_lines = charsRemoved > 0 && old_last > first;
        const size_t old_n = size_t(old_last - first + 1), new_n = size_t(last - first + 1);
        m_entries.splice(size_t(first), old_n, new_n, fresh);
        m_table_offsets.splice(size_t(first), old_n, new_n, -1);
        m_entries[size_t(first)].has_lines = true;
        m_entries[size_t(last)].has_lines = true;
        splice_heights(size_t(first), old_n, new_n);
    }
    // Otherwise the same blocks stand: their entries (and heights) are
    // updated in place below.
    // Estimates of a few blocks go into the tree one by one; those of a long
    // change are written into the entries and the tree is rebuilt once below.
    const bool estimates_in_place = size_t(last - first + 1) * 16 < m_entries.size();
    const Metrics m = metrics();
    // A changed cell changes its table's map and the rows it meets, not
    // the whole table.
    map_changed_blocks(first, last, old_last, old_first_offset, old_top_col, saved, m);
    const bool eager = !m_layout_deferred && !were_estimated && last - first + 1 <= kEagerBlocks;
    if (!eager && !estimates_in_place)
        mark_heights_stale(size_t(first));
    // A long paragraph edited in place finds its lines from those it had,
    // laying out the lines near the edit only (see lines_kept()).
    bool relaid = false;
    if (in_place && eager && first_block.isValid()) {
        apply_folding(first_block);
        relaid = relay_kept(first_block, from - first_block.position(), charsRemoved, charsAdded);
        if (relaid)
            m_entries[size_t(first)].escape_runs = holds_escape_runs(first_block);
    }
    if (in_place && !relaid)
        drop_line_starts(first);
    int n = relaid ? last + 1 : first;
    for (QTextBlock b = doc->findBlockByNumber(n); b.isValid() && n <= last; b = b.next(), ++n) {
        Entry &e = m_entries[size_t(n)];
        e.exact = false;
        apply_folding(b);
        if (!eager) {
            // Estimated until shown (a cell's height was set as its table
            // was mapped).
            if (table_offset(n) < 0)
                set_height(n, estimate_height(b, m));
            if (e.has_lines || unknown_lines) {
                b.layout()->clearLayout();
                e.has_lines = false;
            }
        }
    }
    // The previous last block may have been the empty last line (a table's
    // cell never is: laying it out lays out its whole table).
    if (delta > 0 && last == new_count - 1 && new_count > 1 && table_offset(new_count - 2) < 0)
        m_entries[size_t(new_count - 2)].exact = false;
    // Where the changed blocks (and the one before, laid out with them)
    // stand before and after: when the same blocks stand at the same place
    // and add up to the same height, nothing below them moved and only they
    // are painted again. Their heights are summed from the entries, which
    // asks nothing of a stale tree.
    // A changed cell is painted with its table, from the table's top.
    int from_block = std::max(0, first - 1);
    if (table_offset(from_block) > 0)
        from_block = table_first(from_block);
    const bool same_blocks = eager && delta == 0 && !unknown_lines;
    auto span_height = [this, first](int a, int b) {
        // The cells between a table's first and the change take no height.
        double sum = height_of(a);
        for (int k = std::max(a + 1, first - 1); k <= b && size_t(k) < m_entries.size(); ++k)
            sum += height_of(k);
        return sum;
    };
    const double span_before = same_blocks ? span_height(from_block, last) : 0;
    // A table above may be laid out with the block before the change.
    const double top_before = same_blocks && top_known(from_block) ? block_top(from_block) : 0;
    // A table met is laid out again where the change met what was laid
    // out of it; its rows further down stay estimated until shown.
    auto lay_out_now = [this](int k) {
        // A long paragraph edited is set down to the view and the caret at
        // once, the rest in steps.
        if (const int offset = table_offset(k); offset >= 0) {
            const int head = k - offset;
            if (!table_settled(head))
                settle_table(head);
            if (table_row_begin(k) - head > table_head(head).laid)
                return;
            ensure_block(k);
            return;
        }
        ensure_block(k, wanted(document()->findBlockByNumber(k)));
    };
    if (eager) {
        for (int k = relaid ? last + 1 : first; k <= last; ++k)
            lay_out_now(k);
        if (first > 0)
            lay_out_now(first - 1);
    }
    // While the tree is stale (an edit step of several edits), the region
    // repainted starts where it is still exact: more is painted, nothing
    // is rebuilt per edit.
    const int update_from = top_known(from_block) ? from_block : int(m_stale_from);
    if (same_blocks && update_from == from_block && block_top(from_block) == top_before &&
        span_height(from_block, last) == span_before) {
        Q_EMIT update(QRectF(0., m_inset.height() + top_before, 1.0e9, span_before));
    } else {
        Q_EMIT update(QRectF(0., m_inset.height() + block_top(top_known(first) ? first : update_from), 1.0e9, 1.0e9));
    }
    notify_size_if_changed();
}

void wm_LayoutManager::invalidate_range(int from, int length)
{
    QTextDocument *doc = document();
    QTextBlock b = doc->findBlock(from);
    QTextBlock end = doc->findBlock(from + std::max(0, length));
    int first = b.isValid() ? b.blockNumber() : 0;
    for (; b.isValid(); b = b.next()) {
        if (size_t(b.blockNumber()) < m_entries.size()) {
            m_entries[size_t(b.blockNumber())].exact = false;
            apply_folding(b);
            ensure_block(b.blockNumber());
        }
        if (end.isValid() && b.blockNumber() >= end.blockNumber())
            break;
    }
    Q_EMIT update(QRectF(0., m_inset.height() + block_top(first), 1.0e9, 1.0e9));
    notify_size_if_changed();
}

qint64 wm_LayoutManager::entry_bytes() const
{
    size_t bytes = m_entries.capacity() * sizeof(Entry);
    for (size_t n = 0; n < m_entries.size(); ++n) {
        const Entry &e = m_entries[n];
        bytes += e.fragments.heap_bytes();
        if (e.holds_table_cell())
            bytes += sizeof(TableCell) + (e.table().head ? sizeof(TableHead) : 0);
    }
    return qint64(bytes);
}

QRectF wm_LayoutManager::line_fragment_rect(const QTextBlock &block, int line) const
{
    if (!block.isValid() || size_t(block.blockNumber()) >= m_entries.size())
        return {};
    const QRectF br = line_block_rect(block); // lays the block out
    const auto &f = m_entries[size_t(block.blockNumber())].fragments;
    if (line < 0 || size_t(line) + 1 >= f.size())
        return {};
    return QRectF(br.left(), br.top() + f[size_t(line)], br.width(), f[size_t(line) + 1] - f[size_t(line)]);
}

void wm_LayoutManager::ensure_layout_all()
{
    for (int n = 0; n < int(m_entries.size()); ++n)
        ensure_block(n);
}

void wm_LayoutManager::ensure_layout_for_position(int position)
{
    QTextBlock b = document()->findBlock(position);
    if (b.isValid()) {
        Need need;
        need.y = -1;
        need.pos = position - b.position();
        ensure_block(b.blockNumber(), need);
    }
}

void wm_LayoutManager::ensure_layout_above(int position, double height)
{
    double filled = 0;
    QTextBlock b = document()->findBlock(position);
    const int at = b.isValid() ? b.blockNumber() : -1;
    while (b.isValid() && filled < height && size_t(b.blockNumber()) < m_entries.size()) {
        const int n = b.blockNumber();
        // The view ends in the block holding position: its lines below that
        // one are not shown.
        Need need;
        if (n == at) {
            need.y = -1;
            need.pos = position - b.position();
        }
        ensure_block_keeping(n, need);
        if (table_offset(n) < 0) {
            filled += height_of(n);
            b = b.previous();
            continue;
        }
        // A table is walked up by its rows, as far as they fill the height:
        // its cells but the first take no height of their own, and a walk
        // to its first cell laid out every row of it. A row laid out moves
        // those below it, so the span is read anew after each.
        const int first = table_first(n);
        int row = table_row_begin(n);
        for (;;) {
            ensure_block(row);
            const double span = m_entries[size_t(n)].cell().bottom() - m_entries[size_t(row)].cell().top();
            if (filled + span >= height || row == first) {
                filled += row == first ? m_entries[size_t(n)].cell().bottom() : span;
                break;
            }
            row = table_row_begin(row - 1);
        }
        b = document()->findBlockByNumber(first).previous();
    }
}

QSizeF wm_LayoutManager::documentSize() const
{
    double w = document()->textWidth();
    sync_heights();
    return QSizeF(w < 0 ? 0 : w, m_heights.total() + 2 * m_inset.height());
}

QRectF wm_LayoutManager::frameBoundingRect(QTextFrame *) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF wm_LayoutManager::cell_rect(const QTextBlock &block) const
{
    if (!block.isValid() || size_t(block.blockNumber()) >= m_entries.size())
        return {};
    place_block(block.blockNumber());
    return placed_rect(block.blockNumber());
}

void wm_LayoutManager::for_each_cell_in_band(int from, int to, double left, double right,
                                             const std::function<void(const CellInBand &cell)> &fn) const
{
    // Entries standing for other blocks than their numbers hold now (an
    // edit step not reported yet) place nothing.
    if (document()->blockCount() != int(m_entries.size()))
        return;
    from = std::max(from, 0);
    to = std::min(to, int(m_entries.size()) - 1);
    CellInBand cell;
    int block_number = -1; // the number of cell.block, when valid
    for (int n = from; n <= to;) {
        if (table_offset(n) < 0) {
            ++n;
            continue;
        }
        const Entry &e = m_entries[size_t(n)];
        const int row = e.table_row(), col = e.table_col();
        const int first = table_first(n);
        const int table_end = first + table_head(first).blocks;
        place_block(n);
        QRectF rect = placed_rect(n);
        int last = n;
        for (; last + 1 < table_end && size_t(last + 1) < m_entries.size() &&
               m_entries[size_t(last + 1)].table_row() == row && m_entries[size_t(last + 1)].table_col() == col;
             ++last) {
            place_block(last + 1);
            const QRectF part = placed_rect(last + 1);
            const double x = std::min(rect.x(), part.x()), y = std::min(rect.y(), part.y());
            rect = QRectF(x, y, std::max(rect.right(), part.right()) - x, std::max(rect.bottom(), part.bottom()) - y);
        }
        if (rect.left() > right) {
            n = std::max(last + 1, table_row_end(n));
            continue;
        }
        if (rect.right() >= left) {
            // A few blocks on are stepped to; further ones looked up.
            if (block_number >= 0 && n > block_number && n - block_number <= 8) {
                for (; block_number < n; ++block_number)
                    cell.block = cell.block.next();
            } else {
                cell.block = document()->findBlockByNumber(n);
                block_number = n;
            }
            cell.first = n;
            cell.last = last;
            cell.row = row;
            cell.col = col;
            cell.rect = rect;
            cell.run_format = last == n ? e.table().run_format : -1;
            fn(cell);
        }
        n = last + 1;
    }
}

std::pair<int, int> wm_LayoutManager::row_blocks(int number) const
{
    if (number < 0 || size_t(number) >= m_entries.size() || table_offset(number) < 0 ||
        document()->blockCount() != int(m_entries.size()))
        return {number, number + 1};
    return {table_row_begin(number), table_row_end(number)};
}

std::pair<int, int> wm_LayoutManager::table_blocks(int number) const
{
    if (number < 0 || size_t(number) >= m_entries.size() || table_offset(number) < 0 ||
        document()->blockCount() != int(m_entries.size()))
        return {number, number + 1};
    const int first = table_first(number);
    return {first, std::min(first + table_head(first).blocks, int(m_entries.size()))};
}

QRectF wm_LayoutManager::placed_rect(int number) const
{
    const Entry &e = m_entries[size_t(number)];
    if (table_offset(number) >= 0)
        return e.cell().translated(m_inset.width(), m_inset.height() + block_top(table_first(number)));
    return QRectF(m_inset.width(), m_inset.height() + block_top(number), text_width(), height_of(number));
}

int wm_LayoutManager::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    QTextDocument *doc = document();
    if (m_entries.empty())
        return -1;
    int n = block_at_y(point.y());
    // Laying a block out can change its height and so which block is at y.
    for (int i = 0; i < 3; ++i) {
        Need need;
        need.y = point.y() - m_inset.height() - block_top(n);
        need.pos = -1;
        ensure_block_keeping(n, need);
        int again = block_at_y(point.y());
        if (again == n)
            break;
        n = again;
    }
    QTextBlock block = doc->findBlockByNumber(n);
    // Skip folded blocks: the caret never lands inside them.
    while (block.isValid() && !block.isVisible() && block.next().isValid())
        block = block.next();
    while (block.isValid() && !block.isVisible() && block.previous().isValid())
        block = block.previous();
    if (!block.isValid())
        return -1;
    if (is_table_cell(block)) {
        // Only the cells of the row at the point can hold it.
        ensure_block(block.blockNumber());
        const int first = table_first(block.blockNumber());
        const int row_start = table_row_start(first, point.y());
        const int row = m_entries[size_t(row_start)].table_row();
        const int end = std::min(int(m_entries.size()), first + std::max(1, table_head(first).blocks));
        QTextBlock best = block;
        QTextBlock b = doc->findBlockByNumber(row_start);
        for (int k = row_start; k < end && b.isValid() && m_entries[size_t(k)].table_row() == row; ++k, b = b.next()) {
            ++m_cell_visits;
            // The cells passed by are placed, not given lines.
            QRectF r = cell_rect(b);
            if (r.top() <= point.y() && point.y() < r.bottom() && r.left() <= point.x() && point.x() < r.right()) {
                best = b;
                break;
            }
            if (r.top() <= point.y() && point.y() < r.bottom() && point.x() >= r.left())
                best = b;
        }
        block = best;
    }
    QRectF rect = line_block_rect(block);
    QPointF p = point - rect.topLeft();
    if (lines_kept(block)) {
        if (const int at = kept_hit(block, p, accuracy); at != -2)
            return at;
        rect = blockBoundingRect(block); // given up: Qt's lines, all of them
    }
    QTextLayout *tl = block.layout();
    if (tl->lineCount() == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    QTextLine line = tl->lineAt(0);
    for (int i = 0; i < tl->lineCount(); ++i) {
        QTextLine l = tl->lineAt(i);
        if (p.y() >= l.y() - (i == 0 ? 1.0e9 : 0))
            line = l;
    }
    if (accuracy == Qt::ExactHit && !line.naturalTextRect().contains(p))
        return -1;
    // The layout's positions count an input method's preedit text shown in
    // the block, which the document does not hold: a hit inside it is the
    // preedit's place, one after it stands that much earlier.
    // A long paragraph's line is hit on its own, as its caret is placed
    // (see caret_line): Qt's hit took up the whole paragraph's shaping and
    // break rules, and the editor's overlays hit the view's corners after
    // every key.
    int at = caret_line(block, line).hit(p.x());
    const int preedit_at = tl->preeditAreaPosition();
    const int preedit_len = int(tl->preeditAreaText().size());
    if (preedit_len > 0 && preedit_at >= 0 && at > preedit_at)
        at = std::max(preedit_at, at - preedit_len);
    return block.position() + std::min(at, block.length() - 1);
}

void wm_LayoutManager::draw(QPainter *painter, const PaintContext &context)
{
    QTextDocument *doc = document();
    if (m_entries.empty())
        return;
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1.0e9, 1.0e9);
    m_view_bottom = clip.bottom();
    const int cursor_width = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    int n = block_at_y(clip.top());
    // A table may start above the clip while its cells are visible.
    QTextBlock block = doc->findBlockByNumber(n);
    if (block.isValid() && is_table_cell(block)) {
        // The walk starts at the row the clip's top meets; the rows above it
        // are not visited.
        ensure_block(n);
        block = doc->findBlockByNumber(table_row_start(table_first(n), clip.top()));
    }
    // Counted along, as is its position: a block's number and position are
    // looked up in the document's tree (25,000 lookups for the cells a
    // table of 1,000 columns shows).
    int number = block.isValid() ? block.blockNumber() : 0;
    int bpos = block.isValid() ? block.position() : 0;
    for (; block.isValid(); bpos += block.length(), block = block.next(), ++number) {
        const bool cell = size_t(number) < m_entries.size() && table_offset(number) >= 0;
        if (cell)
            ++m_cell_visits;
        if (!block.isVisible())
            continue;
        // Lays the block out first (a cell's lines may wait, below).
        QRectF rect;
        if (cell) {
            place_block(number);
            rect = placed_rect(number);
        } else {
            // A long paragraph is set down to the clip's bottom, the rest
            // in steps (or by whoever asks for more first).
            Need need;
            if (block.length() > kCachedBlockLength) {
                need.y = clip.bottom() - m_inset.height() - block_top(number);
                need.pos = -1;
            }
            ensure_block_keeping(number, need);
            rect = placed_rect(number);
        }
        // Cells come row by row, so a cell below the clip ends the walk too.
        if (rect.top() > clip.bottom())
            break;
        if (rect.bottom() < clip.top())
            continue;
        // Not drawn: a cell beside the clip (most of those of 1,000 columns), or
        // one no wider than its padding, its lines starting past its clip.
        if (cell && (rect.right() < clip.left() || rect.left() > clip.right() || rect.width() <= kCellPadH))
            continue;
        const int blen = block.length();
        QList<QTextLayout::FormatRange> ranges, beneath;
        for (const auto &sel : context.selections) {
            if (m_hide_color && sel.format.hasProperty(QTextFormat::BackgroundBrush))
                continue;
            int s = sel.cursor.selectionStart() - bpos;
            int e = sel.cursor.selectionEnd() - bpos;
            if (e <= 0 || s >= blen)
                continue;
            QTextLayout::FormatRange r;
            r.start = std::max(0, s);
            r.length = std::min(blen, e) - r.start;
            r.format = sel.format;
            (is_bare_background(r.format) ? beneath : ranges).append(r);
        }
        const bool has_cursor = context.cursorPosition >= bpos && context.cursorPosition < bpos + blen;
        if (cell && m_entries[size_t(number)].lines_later) {
            // An empty cell placed from a measure draws nothing of its own
            // (its table's backgrounds and borders are drawn apart from the
            // text; it holds a zero-width space): a table of 1,000 columns
            // shown made the lines of every empty cell of its rows. Any
            // other gets its lines now. Whether it is empty was read as it
            // was placed: a character read here was a lookup in the
            // document's tree for each of the cells.
            if (m_entries[size_t(number)].blank_cell && !has_cursor && ranges.isEmpty() && beneath.isEmpty())
                continue;
            rect = blockBoundingRect(block);
        }
        // Asked for only here: a block's layout is made when first asked
        // for, and a blank cell above goes without one.
        QTextLayout *tl = block.layout();
        // A range that only tints the background (a find match) is painted
        // beneath the text, which is then drawn once. Handed to the layout,
        // each such range drew the block's whole text a second time through
        // a clip path: typing with a few matches in view cost half as much
        // again as without.
        if (!beneath.isEmpty() && !tints_beneath_text(block, beneath))
            ranges += std::exchange(beneath, {});
        // A long paragraph lets go of its shaping once its lines are set,
        // and Qt draws any line of a layout through the script items of all
        // of it: the lines in view are drawn shaped alone, as its carets
        // are placed (profiled: a key in a million characters of words
        // spent some 60 M instructions painting, most of them itemizing
        // what was not drawn). Kept with the carets' lines until the next layout, so a
        // paint that changed nothing shapes nothing.
        int first_alone = 0;
        std::vector<CaretLine> alone;
        if (!cell && lines_kept(block)) {
            // Kept lines are drawn shaped alone, or given up where they
            // cannot be (Qt draws a cursor through its own lines). Painted
            // by each line's layout, over its text alone.
            if (!(has_cursor && cursor_width > 0) &&
                draw_kept_lines(painter, block, rect.topLeft(), ranges + beneath, clip))
                continue;
            Need need;
            need.y = clip.bottom() - m_inset.height() - block_top(number);
            need.pos = -1;
            give_up_kept(number, need);
            rect = placed_rect(number);
        }
        if (!cell && blen > kCachedBlockLength && tl->preeditAreaText().isEmpty())
            alone = lines_alone(block, rect.topLeft(), clip, &first_alone);
        for (const QTextLayout::FormatRange &r : std::as_const(beneath)) {
            if (alone.empty())
                fill_line_pieces(painter, *tl, rect.topLeft(), r, 0, tl->lineCount(),
                                 [tl](int i, int pos) { return tl->lineAt(i).cursorToX(pos); });
            else
                fill_line_pieces(painter, *tl, rect.topLeft(), r, first_alone, first_alone + int(alone.size()),
                                 [&](int i, int pos) { return alone[size_t(i - first_alone)].x(pos); });
        }
        // A word wider than its column (a table of many columns) stays in
        // its cell: drawn whole, it ran over the cells beside it.
        const bool overflows = cell && tl->maximumWidth() > rect.width() - 2 * kCellPadH + 0.5;
        if (overflows) {
            painter->save();
            painter->setClipRect(rect, Qt::IntersectClip);
        }
        if (alone.empty())
            tl->draw(painter, rect.topLeft(), ranges, clip);
        else
            draw_lines_alone(painter, rect.topLeft(), alone, ranges, clip);
        if (size_t(block.blockNumber()) < m_entries.size() && m_entries[size_t(block.blockNumber())].escape_runs)
            draw_laid_escape_runs(painter, block, rect.topLeft(), ranges, clip, alone, first_alone);
        // A cursor of no width (the editor draws its own caret) draws
        // nothing, but Qt places it first, through the paragraph's whole
        // shaping and break rules: a long paragraph's, let go once its
        // lines were set, taken up again at every paint.
        if (has_cursor && cursor_width > 0)
            tl->drawCursor(painter, rect.topLeft(), context.cursorPosition - bpos, cursor_width);
        if (overflows)
            painter->restore();
    }
    painter->restore();
    release_far_blocks(clip.top(), clip.bottom());
}

std::vector<wm_LayoutManager::CaretLine> wm_LayoutManager::lines_alone(const QTextBlock &block, QPointF origin,
                                                                       const QRectF &clip, int *first) const
{
    const QTextLayout *tl = block.layout();
    const auto [from, to] = lines_meeting(*tl, clip.top() - origin.y(), clip.bottom() - origin.y());
    std::vector<CaretLine> out;
    out.reserve(size_t(std::max(0, to - from)));
    for (int i = from; i < to; ++i) {
        CaretLine line = caret_line(block, tl->lineAt(i));
        if (!line.m_alone || line.m_ends_layout)
            return {};
        out.push_back(std::move(line));
    }
    *first = from;
    return out;
}

void wm_LayoutManager::draw_lines_alone(QPainter *painter, QPointF origin, const std::vector<CaretLine> &lines,
                                        const QList<QTextLayout::FormatRange> &ranges, const QRectF &clip) const
{
    // Each range as it stands over the line's own text (a line alone stands
    // for the paragraph's to its end; see caret_line()).
    QList<QTextLayout::FormatRange> mine;
    for (const CaretLine &line : lines) {
        const int start = line.m_start, end = start + line.m_length;
        mine.clear();
        for (const QTextLayout::FormatRange &r : ranges)
            if (r.start <= end && qint64(r.start) + r.length > start)
                mine.append({r.start - start, r.length, r.format});
        line.m_alone->draw(painter, origin, mine, clip);
    }
}

void wm_LayoutManager::draw_escape_runs(QPainter *painter, const QTextBlock &block, QPointF origin,
                                        const QList<QTextLayout::FormatRange> &ranges, int first, int last,
                                        const LineSpanOf &span, const GlyphRunsOf &runs) const
{
    if (first >= last)
        return;
    const int from = span(first).first;
    const int to = span(last - 1).second;
    // Where the layout draws the characters itself, in a colour of the range's.
    std::vector<std::pair<int, int>> coloured;
    for (const QTextLayout::FormatRange &r : ranges)
        if (r.format.hasProperty(QTextFormat::ForegroundBrush))
            coloured.emplace_back(r.start, r.start + r.length);
    const auto drawn_by_layout = [&coloured](int c) {
        return std::any_of(coloured.begin(), coloured.end(), [c](const auto &r) { return c >= r.first && c < r.second; });
    };
    const int foreground = wm_text_property(WM_ATTR_FOREGROUND);
    const int bpos = block.position();
    painter->save();
    // Neighbouring fragments of such runs are one run (a run only ever
    // meets another piece of itself): its backslashes stand at every other
    // place from where the first begins.
    int run_start = -1, run_end = -1;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - bpos, end = start + fragment.length();
        if (start >= to)
            break;
        const QTextCharFormat format = fragment.charFormat();
        const QVariant marks = format.property(wm_block_property::escape_marks);
        if (!marks.isValid())
            continue;
        if (start != run_end)
            run_start = start;
        run_end = end;
        if (end <= from)
            continue;
        const QColor text = format.property(foreground).value<QColor>(), mark = marks.value<QColor>();
        for (int i = first; i < last; ++i) {
            const auto [line_start, line_end] = span(i);
            const int s = std::max(start, line_start), e = std::min(end, line_end);
            if (s >= e)
                continue;
            // One glyph a character (ASCII punctuation in one face) is split
            // by colour; anything else is drawn character by character.
            const QList<QGlyphRun> glyphs = runs(i, s, e - s);
            qsizetype n = 0;
            for (const QGlyphRun &g : glyphs)
                n += g.glyphIndexes().size();
            const auto draw = [&](const QGlyphRun &g, int c) {
                QGlyphRun look[2] = {g, g};
                QList<quint32> indexes[2];
                QList<QPointF> positions[2];
                const QList<quint32> gi = g.glyphIndexes();
                const QList<QPointF> gp = g.positions();
                for (qsizetype k = 0; k < gi.size(); ++k, ++c) {
                    if (drawn_by_layout(c))
                        continue;
                    const int which = (c - run_start) % 2 == 0 ? 1 : 0;
                    indexes[which].append(gi[k]);
                    positions[which].append(gp[k]);
                }
                for (int w = 0; w < 2; ++w) {
                    if (indexes[w].isEmpty())
                        continue;
                    look[w].setGlyphIndexes(indexes[w]);
                    look[w].setPositions(positions[w]);
                    painter->setPen(w ? mark : text);
                    painter->drawGlyphRun(origin, look[w]);
                }
            };
            if (n == e - s) {
                int c = s;
                for (const QGlyphRun &g : glyphs) {
                    draw(g, c);
                    c += int(g.glyphIndexes().size());
                }
            } else {
                for (int c = s; c < e; ++c) {
                    if (drawn_by_layout(c))
                        continue;
                    painter->setPen((c - run_start) % 2 == 0 ? mark : text);
                    for (const QGlyphRun &g : runs(i, c, 1))
                        painter->drawGlyphRun(origin, g);
                }
            }
        }
    }
    painter->restore();
}

namespace {
const wm_TextAttachment *attachment_of(const QTextFormat &format)
{
    const QVariant v = format.property(wm_text_property(WM_ATTR_ATTACHMENT));
    auto p = v.value<wm_TextAttachmentPtr>();
    return p.data();
}
} // namespace

double wm_LayoutManager::table_col_width(int first, const QTextBlockFormat &first_format) const
{
    const TableHead &t = table_head(first);
    return std::max(1.0, (text_width() - first_format.leftMargin() - first_format.rightMargin()) / std::max(1, t.cols));
}

double wm_LayoutManager::cell_line_width(int pos) const
{
    const QTextBlock block = document()->findBlock(pos);
    const int number = block.blockNumber();
    if (!block.isValid() || size_t(number) >= m_entries.size() || size_t(number) >= m_table_offsets.size())
        return -1;
    const int offset = table_offset(number);
    if (offset < 0)
        return -1;
    const int first = number - offset;
    return std::max(1.0, table_col_width(first, document()->findBlockByNumber(first).blockFormat()) - 2 * kCellPadH);
}

void wm_LayoutManager::resizeInlineObject(QTextInlineObject item, int pos, const QTextFormat &format)
{
    const wm_TextAttachment *object = attachment_of(format);
    if (!object) {
        item.setWidth(0);
        item.setAscent(0);
        item.setDescent(0);
        return;
    }
    const auto &cell = wm_TextAttachmentCell::cell_for(*object);
    const QSizeF size = cell.cell_size(*object);
    // The baseline offset is the cell bottom's height above the baseline:
    // negative values reach below it.
    const double descent = std::clamp(-cell.cell_baseline_offset(*object).y(), 0.0, size.height());
    // An object in a table cell is no wider than the cell's lines (a long
    // link ran over the columns beside it); its cell draws what fits.
    const double cell_width = cell_line_width(pos);
    item.setWidth(cell_width > 0 ? std::min(size.width(), cell_width) : size.width());
    item.setAscent(size.height() - descent);
    item.setDescent(descent);
}

void wm_LayoutManager::drawInlineObject(QPainter *painter, const QRectF &rect, QTextInlineObject, int posInDocument,
                                        const QTextFormat &format)
{
    const wm_TextAttachment *object = attachment_of(format);
    if (object)
        wm_TextAttachmentCell::cell_for(*object).draw(painter, rect, *object, m_attachment_host, posInDocument);
}


