#include "format/wm_layout_manager.h"

#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr double kUnboundedWidth = 1.0e6;

// A highlight that sets a background and nothing else.
bool is_bare_background(const QTextCharFormat &format)
{
    const auto properties = format.properties();
    return properties.size() == 1 && properties.contains(QTextFormat::BackgroundBrush);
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
// selection drawing places it (the line's height, its bottom rounded up).
void fill_line_pieces(QPainter *painter, const QTextLayout &layout, QPointF origin, const QTextLayout::FormatRange &r)
{
    const QBrush brush = r.format.background();
    const int end = r.start + r.length;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = std::max(r.start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const double x1 = line.cursorToX(from), x2 = line.cursorToX(to);
        const double top = origin.y() + line.y();
        painter->fillRect(QRectF(QPointF(origin.x() + std::min(x1, x2), top),
                                 QPointF(origin.x() + std::max(x1, x2), std::ceil(top + line.height()))),
                          brush);
    }
}
} // namespace

// ---------------------------------------------------------------- layout

wm_LayoutManager::wm_LayoutManager(QTextDocument *doc) : QAbstractTextDocumentLayout(doc)
{
    m_size_timer = new QTimer(this);
    m_size_timer->setSingleShot(true);
    connect(m_size_timer, &QTimer::timeout, this, &wm_LayoutManager::send_size_notice);
    documentChanged(0, 0, doc->characterCount());
}

wm_LayoutManager::~wm_LayoutManager() = default;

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
    const Metrics m = metrics();
    QTextBlock b = document()->begin();
    for (size_t n = 0; n < m_entries.size() && b.isValid(); ++n, b = b.next()) {
        Entry &e = m_entries[n];
        e.exact = false;
        e.height = wm_BlockHeights::quantize(estimate_height(b, m));
        if (e.has_lines) {
            b.layout()->clearLayout();
            e.has_lines = false;
        }
    }
    rebuild_heights();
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

void wm_LayoutManager::apply_folding(const QTextBlock &block) const
{
    // A paragraph whose characters are folded away takes no space. Its line
    // break does not matter here: a folded item and what it hides collapse
    // onto the item's line, and the break of the last hidden paragraph (the
    // one kept in the break set) is the end of that line, which the item's
    // own block already ends. Blocks cannot share a line, so a paragraph
    // whose break alone is folded (the folded item) keeps its own line.
    const QSet<QString> *glyphs = m_glyph_generator.folded_paras();
    bool hidden = false;
    // Nothing folded (the common case): no need to read the block's para id.
    if (glyphs && !glyphs->isEmpty()) {
        const QString para = block.blockFormat().stringProperty(wm_block_property::para_id);
        hidden = !para.isEmpty() && glyphs->contains(para);
    }
    if (block.isVisible() == hidden)
        const_cast<QTextBlock &>(block).setVisible(!hidden);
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
    if (bf.hasProperty(wm_block_property::table_id))
        return bf.intProperty(wm_block_property::table_col) == 0 ? line + 2 * kCellPadV : 0;
    const double avg = m.average_char_width;
    double width = std::max(1.0, text_width() - bf.leftMargin() - bf.rightMargin());
    double lines = std::max(1.0, std::ceil(block.length() * avg / width));
    return bf.topMargin() + lines * line + bf.bottomMargin();
}

void wm_LayoutManager::set_height(int number, double height) const
{
    Entry &e = m_entries[size_t(number)];
    height = wm_BlockHeights::quantize(height);
    if (height != e.height) {
        // Above the stale part the tree stays exact; from there on it is
        // rebuilt from the entries anyway.
        if (size_t(number) < m_stale_from)
            m_heights.add(size_t(number), height - e.height);
        e.height = height;
    }
}

void wm_LayoutManager::mark_heights_stale(size_t from) const
{
    m_stale_from = std::min(m_stale_from, from);
}

void wm_LayoutManager::sync_heights() const
{
    if (m_stale_from == SIZE_MAX)
        return;
    const size_t from = m_stale_from;
    m_stale_from = SIZE_MAX;
    rebuild_heights(from);
}

void wm_LayoutManager::rebuild_heights(size_t from) const
{
    m_stale_from = SIZE_MAX;
    from = std::min(from, m_heights.size());
    std::vector<double> heights(m_entries.size() - std::min(from, m_entries.size()));
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = m_entries[from + i].height;
    if (from == 0) {
        m_heights.assign(heights);
        return;
    }
    // Only the tail is redone: a sheet stored slice by slice grows there.
    m_heights.erase(from, m_heights.size() - from);
    m_heights.insert(from, heights);
}

void wm_LayoutManager::splice_heights(size_t first, size_t old_n, size_t new_n) const
{
    // While part of the tree waits to be rebuilt, this part is rebuilt with it.
    if (m_stale_from != SIZE_MAX) {
        mark_heights_stale(first);
        return;
    }
    m_heights.erase(first, old_n);
    m_heights.insert(first, std::vector<double>(new_n, 0.0));
}

void wm_LayoutManager::layout_block(const QTextBlock &block) const
{
    const int number = block.blockNumber();
    Entry &e = m_entries[size_t(number)];
    e.table_offset = -1;
    apply_folding(block);
    QTextLayout *tl = block.layout();
    ++m_layout_count;
    if (!block.isVisible()) {
        tl->clearLayout();
        e.fragments.clear();
        set_height(number, 0);
        e.exact = true;
        return;
    }
    const QTextBlockFormat bf = block.blockFormat();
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
    tl->setTextOption(opt);
    tl->setPosition(QPointF(0, 0));
    // Keep the shaped glyphs: painting would shape the text again otherwise.
    tl->setCacheEnabled(true);

    const double left = bf.leftMargin();
    const double indent = bf.textIndent();
    const double width = std::max(1.0, text_width() - left - bf.rightMargin());
    const double min_lh = bf.doubleProperty(wm_block_property::min_line_height);
    const double max_lh = bf.doubleProperty(wm_block_property::max_line_height);
    double y = bf.topMargin();
    bool first = true;
    e.fragments.clear();
    e.fragments.push_back(y);
    tl->beginLayout();
    for (;;) {
        QTextLine line = tl->createLine();
        if (!line.isValid())
            break;
        double x = left + (first ? indent : 0);
        line.setLineWidth(std::max(1.0, width - (first ? indent : 0)));
        double natural = line.height();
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
        if (min_lh > 0)
            lh = std::max(lh, min_lh);
        if (max_lh > 0)
            lh = std::min(lh, max_lh);
        // The extra height of a taller line goes above the text, so the
        // baseline sits at the bottom of the line as in the editor's overlays.
        double text_top = std::max(0.0, lh - natural);
        if (m_line_height_delegate) {
            wm_LineHeightDelegate::LineFragment f{lh, natural, text_top + line.ascent()};
            m_line_height_delegate->should_set_line_fragment(block, line, f);
            lh = f.height;
            text_top = f.baseline_offset - line.ascent();
        }
        line.setPosition(QPointF(x, y + text_top));
        y += lh;
        e.fragments.push_back(y);
        first = false;
    }
    tl->endLayout();
    e.has_lines = true;
    y += bf.bottomMargin();
    const bool is_last = block.next().isValid() == false;
    if (is_last && block.length() <= 1 && m_extra_line_height > 0)
        y = m_extra_line_height;
    set_height(number, y);
    e.exact = true;
}

int wm_LayoutManager::map_table(const QTextBlock &block) const
{
    const int number = block.blockNumber();
    const Entry &known = m_entries[size_t(number)];
    if (known.table_offset >= 0) {
        const int first = number - known.table_offset;
        const Entry &f = m_entries[size_t(first)];
        if (f.exact && f.table_offset == 0 && f.table_blocks > known.table_offset)
            return first;
    }
    const QString id = block.blockFormat().stringProperty(wm_block_property::table_id);
    QTextBlock first = block;
    while (first.previous().isValid() && first.previous().blockFormat().stringProperty(wm_block_property::table_id) == id) {
        first = first.previous();
        ++m_cell_visits;
    }
    // The run's cells, their rows and the column count: no text is shaped
    // here, only the rows shown or asked for are laid out.
    const int f = first.blockNumber();
    int count = 0, rows = 0, cols = 0;
    for (QTextBlock b = first; b.isValid(); b = b.next(), ++count) {
        const QTextBlockFormat bf = b.blockFormat();
        if (bf.stringProperty(wm_block_property::table_id) != id)
            break;
        ++m_cell_visits;
        const int r = bf.intProperty(wm_block_property::table_row);
        rows = std::max(rows, r + 1);
        cols = std::max(cols, bf.intProperty(wm_block_property::table_col) + 1);
        Entry &e = m_entries[size_t(f + count)];
        e.table_offset = count;
        e.table_row = r;
        e.table_blocks = 0;
        e.exact = false;
        if (count > 0)
            set_height(f + count, 0);
    }
    Entry &fe = m_entries[size_t(f)];
    fe.table_blocks = count;
    fe.table_rows = rows;
    fe.table_cols = cols;
    fe.table_laid = 0;
    fe.table_laid_bottom = first.blockFormat().topMargin();
    return f;
}

void wm_LayoutManager::layout_table_rows(int first, int number) const
{
    Entry &fe = m_entries[size_t(first)];
    const int count = fe.table_blocks;
    // A cell laid out before and asked again (its text or its object
    // changed) lays its row and those below it out again.
    if (number - first < fe.table_laid && !m_entries[size_t(number)].exact) {
        int start = number;
        while (start > first && m_entries[size_t(start - 1)].table_row == m_entries[size_t(number)].table_row)
            --start;
        fe.table_laid_bottom = m_entries[size_t(start)].cell.top();
        for (int k = start; k < first + fe.table_laid; ++k)
            m_entries[size_t(k)].exact = false;
        fe.table_laid = start - first;
    }
    QTextBlock b = document()->findBlockByNumber(first);
    const QTextBlockFormat first_format = b.blockFormat();
    const double left = first_format.leftMargin();
    const double col_w =
        std::max(1.0, (text_width() - left - first_format.rightMargin()) / std::max(1, fe.table_cols));
    QTextOption opt = document()->defaultTextOption();
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (fe.table_laid > 0)
        b = document()->findBlockByNumber(first + fe.table_laid);
    // The rows up to the one asked for and a few more (the rest of a
    // screen), so a view walking down the table extends it seldom.
    const int target_row = m_entries[size_t(number)].table_row + kTableRowsAhead;
    std::vector<double> part_h, part_off;
    while (fe.table_laid < count && b.isValid()) {
        const int start = first + fe.table_laid;
        const int r = m_entries[size_t(start)].table_row;
        if (start > number && r > target_row)
            break;
        // A cell whose text has several lines is several blocks with the
        // same place: they stack inside the cell.
        int end = start;
        while (end < first + count && m_entries[size_t(end)].table_row == r)
            ++end;
        part_h.assign(size_t(end - start), 0.0);
        part_off.assign(size_t(end - start), 0.0);
        std::vector<int> col(size_t(end - start), 0);
        double row_h = 0;
        QTextBlock cb = b;
        for (int k = start; k < end; ++k, cb = cb.next()) {
            const size_t i = size_t(k - start);
            const QTextBlockFormat bf = cb.blockFormat();
            ++m_layout_count;
            QTextLayout *tl = cb.layout();
            QTextOption cell_opt = opt;
            cell_opt.setAlignment(QFlag(int(bf.alignment())));
            tl->setTextOption(cell_opt);
            tl->setPosition(QPointF(0, 0));
            tl->setCacheEnabled(true);
            col[i] = bf.intProperty(wm_block_property::table_col);
            const bool first_part = !(i > 0 && col[i - 1] == col[i]);
            // The first part's rectangle starts at the cell's top edge,
            // padding included, so a click anywhere in the cell lands in it.
            double y = first_part ? kCellPadV : 0;
            auto &fragments = m_entries[size_t(k)].fragments;
            fragments.assign(1, y);
            tl->beginLayout();
            for (;;) {
                QTextLine line = tl->createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(std::max(1.0, col_w - 2 * kCellPadH));
                line.setPosition(QPointF(kCellPadH, y));
                y += line.height();
                fragments.push_back(y);
            }
            tl->endLayout();
            m_entries[size_t(k)].has_lines = true;
            // Exact sums: the cells' rows add up to the table's height.
            part_h[i] = wm_BlockHeights::quantize(y);
            if (!first_part)
                part_off[i] = part_off[i - 1] + part_h[i - 1];
            row_h = std::max(row_h, part_off[i] + part_h[i] + kCellPadV);
        }
        const double row_top = fe.table_laid_bottom;
        for (int k = start; k < end; ++k) {
            const size_t i = size_t(k - start);
            Entry &e = m_entries[size_t(k)];
            // The cell's last part reaches down to the row's bottom edge, so
            // the parts of a cell cover it whole.
            const bool last_part = !(k + 1 < end && part_off[i + 1] > 0);
            const double y0 = row_top + part_off[i];
            const double h = last_part ? row_top + row_h - y0 : part_h[i];
            e.cell = QRectF(left + col[i] * col_w, y0, col_w, h);
            e.exact = true;
        }
        fe.table_laid_bottom = wm_BlockHeights::quantize(row_top + row_h);
        fe.table_laid = end - first;
        b = cb;
    }
    // The rows not laid out yet count one line each, as before any was.
    const int last_row = fe.table_laid > 0 ? m_entries[size_t(first + fe.table_laid - 1)].table_row : -1;
    const int rest = fe.table_laid < count ? std::max(0, fe.table_rows - last_row - 1) : 0;
    set_height(first, fe.table_laid_bottom + rest * (metrics().line_spacing + 2 * kCellPadV) +
                          first_format.bottomMargin());
}

int wm_LayoutManager::table_first(int number) const
{
    return std::max(0, number - std::max(0, m_entries[size_t(number)].table_offset));
}

int wm_LayoutManager::table_row_start(int first, double y) const
{
    y -= m_inset.height() + block_top(first);
    // Rows below those laid out are laid out until one reaches y.
    const Entry &fe = m_entries[size_t(first)];
    while (fe.table_laid < fe.table_blocks && fe.table_laid_bottom <= y)
        ensure_block(first + fe.table_laid);
    const int last = std::min(int(m_entries.size()) - 1, first + std::max(1, fe.table_laid) - 1);
    // The last cell whose top is at or above y: the tops of one row's cells
    // differ (the parts of a cell stack) but all lie inside the row, and
    // every row lies below the one before it.
    int lo = first, hi = last;
    while (lo < hi) {
        ++m_cell_visits;
        const int mid = lo + (hi - lo + 1) / 2;
        if (m_entries[size_t(mid)].cell.top() <= y)
            lo = mid;
        else
            hi = mid - 1;
    }
    const int row = m_entries[size_t(lo)].table_row;
    while (lo > first && m_entries[size_t(lo - 1)].table_row == row) {
        ++m_cell_visits;
        --lo;
    }
    return lo;
}

void wm_LayoutManager::ensure_block(int number) const
{
    if (number < 0 || size_t(number) >= m_entries.size() || m_entries[size_t(number)].exact)
        return;
    QTextBlock block = document()->findBlockByNumber(number);
    if (!block.isValid())
        return;
    double before = 0;
    int first = number;
    if (is_table_cell(block)) {
        // The table's height rides on its first cell; its rows are laid out
        // down to the one asked for.
        first = map_table(block);
        before = m_entries[size_t(first)].height;
        layout_table_rows(first, number);
    } else {
        before = m_entries[size_t(number)].height;
        layout_block(block);
    }
    if (m_entries[size_t(first)].height != before)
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
    // QTextDocument reports an edit made from inside its contentsChange signal
    // (the storage's re-render of typed text) itself, then reports the outer
    // edit once more with from = -1: the inner report already covered it.
    if (from < 0)
        return;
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
    bool were_estimated = !reset && old_last >= first;
    for (int k = first; k <= old_last && were_estimated; ++k)
        were_estimated = !m_entries[size_t(k)].exact;
    // Whether the blocks the change replaced may have been cells of the
    // table before them. Text typed in the paragraph after a large table
    // laid the whole table out again at every key.
    bool were_cells = reset;
    for (int k = first; k <= old_last && !were_cells; ++k)
        were_cells = !m_entries[size_t(k)].exact || m_entries[size_t(k)].table_offset >= 0;
    if (reset) {
        first = 0;
        last = new_count - 1;
        m_entries.assign(size_t(new_count), Entry{});
        rebuild_heights();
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
        m_entries[size_t(first)].has_lines = true;
        m_entries[size_t(last)].has_lines = true;
        splice_heights(size_t(first), old_n, new_n);
    }
    // Otherwise the same blocks stand: their entries (and heights) are
    // updated in place below.
    // A changed cell changes its whole table.
    auto table_of = [](const QTextBlock &b) { return b.blockFormat().stringProperty(wm_block_property::table_id); };
    QTextBlock fb = doc->findBlockByNumber(first);
    if (fb.isValid() && is_table_cell(fb)) {
        QString id = table_of(fb);
        while (fb.previous().isValid() && table_of(fb.previous()) == id) {
            fb = fb.previous();
            ++m_cell_visits;
        }
        first = fb.blockNumber();
    }
    QTextBlock lb = doc->findBlockByNumber(last);
    if (lb.isValid() && is_table_cell(lb)) {
        QString id = table_of(lb);
        while (lb.next().isValid() && table_of(lb.next()) == id) {
            lb = lb.next();
            ++m_cell_visits;
        }
        last = lb.blockNumber();
    }
    // The block before the change may hold the table whose run now ends or grows.
    if (first > 0 && (were_cells || delta != 0 || is_table_cell(doc->findBlockByNumber(first)))) {
        QTextBlock prev = doc->findBlockByNumber(first - 1);
        if (is_table_cell(prev))
            m_entries[size_t(prev.blockNumber())].exact = false;
    }
    const bool eager = !m_layout_deferred && !were_estimated && last - first + 1 <= kEagerBlocks;
    // Estimates of a few blocks go into the tree one by one; those of a long
    // change are written into the entries and the tree is rebuilt once below.
    const bool estimates_in_place = size_t(last - first + 1) * 16 < m_entries.size();
    const Metrics m = metrics();
    int n = first;
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && n <= last; b = b.next(), ++n) {
        Entry &e = m_entries[size_t(n)];
        e.exact = false;
        // A changed table is mapped again: its cells may have moved.
        e.table_offset = -1;
        apply_folding(b);
        if (!eager) {
            // Estimated until shown.
            if (estimates_in_place)
                set_height(n, estimate_height(b, m));
            else
                e.height = wm_BlockHeights::quantize(estimate_height(b, m));
            if (e.has_lines || unknown_lines) {
                b.layout()->clearLayout();
                e.has_lines = false;
            }
        }
    }
    if (!eager && !estimates_in_place)
        mark_heights_stale(size_t(first));
    // The previous last block may have been the empty last line (a table's
    // cell never is: laying it out lays out its whole table).
    if (delta > 0 && last == new_count - 1 && new_count > 1 &&
        !is_table_cell(doc->findBlockByNumber(new_count - 2)))
        m_entries[size_t(new_count - 2)].exact = false;
    // Where the changed blocks (and the one before, laid out with them)
    // stand before and after: when the same blocks stand at the same place
    // and add up to the same height, nothing below them moved and only they
    // are painted again. Their heights are summed from the entries, which
    // asks nothing of a stale tree.
    const int from_block = std::max(0, first - 1);
    const bool same_blocks = eager && delta == 0 && !unknown_lines;
    auto span_height = [this](int a, int b) {
        double sum = 0;
        for (int k = a; k <= b && size_t(k) < m_entries.size(); ++k)
            sum += m_entries[size_t(k)].height;
        return sum;
    };
    const double span_before = same_blocks ? span_height(from_block, last) : 0;
    // A table above may be laid out with the block before the change.
    const double top_before = same_blocks && top_known(from_block) ? block_top(from_block) : 0;
    if (eager) {
        for (int k = first; k <= last; ++k)
            ensure_block(k);
        if (first > 0)
            ensure_block(first - 1);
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

QRectF wm_LayoutManager::line_fragment_rect(const QTextBlock &block, int line) const
{
    if (!block.isValid() || size_t(block.blockNumber()) >= m_entries.size())
        return {};
    const QRectF br = blockBoundingRect(block); // lays the block out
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
    if (b.isValid())
        ensure_block(b.blockNumber());
}

void wm_LayoutManager::ensure_layout_above(int position, double height)
{
    double filled = 0;
    for (QTextBlock b = document()->findBlock(position); b.isValid() && filled < height; b = b.previous()) {
        ensure_block(b.blockNumber());
        filled += m_entries[size_t(b.blockNumber())].height;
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

QRectF wm_LayoutManager::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || size_t(block.blockNumber()) >= m_entries.size())
        return {};
    ensure_block(block.blockNumber());
    const Entry &e = m_entries[size_t(block.blockNumber())];
    if (e.table_offset >= 0)
        return e.cell.translated(m_inset.width(), m_inset.height() + block_top(table_first(block.blockNumber())));
    return QRectF(m_inset.width(), m_inset.height() + block_top(block.blockNumber()), text_width(), e.height);
}

int wm_LayoutManager::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    QTextDocument *doc = document();
    if (m_entries.empty())
        return -1;
    int n = block_at_y(point.y());
    // Laying a block out can change its height and so which block is at y.
    for (int i = 0; i < 3; ++i) {
        ensure_block(n);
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
        const int row = m_entries[size_t(row_start)].table_row;
        const int end = std::min(int(m_entries.size()), first + std::max(1, m_entries[size_t(first)].table_blocks));
        QTextBlock best = block;
        QTextBlock b = doc->findBlockByNumber(row_start);
        for (int k = row_start; k < end && b.isValid() && m_entries[size_t(k)].table_row == row; ++k, b = b.next()) {
            ++m_cell_visits;
            QRectF r = blockBoundingRect(b);
            if (r.top() <= point.y() && point.y() < r.bottom() && r.left() <= point.x() && point.x() < r.right()) {
                best = b;
                break;
            }
            if (r.top() <= point.y() && point.y() < r.bottom() && point.x() >= r.left())
                best = b;
        }
        block = best;
    }
    QRectF rect = blockBoundingRect(block);
    QPointF p = point - rect.topLeft();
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
    int at = line.xToCursor(p.x());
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
    for (; block.isValid(); block = block.next()) {
        if (size_t(block.blockNumber()) < m_entries.size() && m_entries[size_t(block.blockNumber())].table_offset >= 0)
            ++m_cell_visits;
        if (!block.isVisible())
            continue;
        QRectF rect = blockBoundingRect(block); // lays the block out first
        // Cells come row by row, so a cell below the clip ends the walk too.
        if (rect.top() > clip.bottom())
            break;
        if (rect.bottom() < clip.top())
            continue;
        QTextLayout *tl = block.layout();
        const int bpos = block.position();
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
        // A range that only tints the background (a find match) is painted
        // beneath the text, which is then drawn once. Handed to the layout,
        // each such range drew the block's whole text a second time through
        // a clip path: typing with a few matches in view cost half as much
        // again as without.
        if (!beneath.isEmpty() && !tints_beneath_text(block, beneath))
            ranges += std::exchange(beneath, {});
        for (const QTextLayout::FormatRange &r : std::as_const(beneath))
            fill_line_pieces(painter, *tl, rect.topLeft(), r);
        tl->draw(painter, rect.topLeft(), ranges, clip);
        if (context.cursorPosition >= bpos && context.cursorPosition < bpos + blen)
            tl->drawCursor(painter, rect.topLeft(), context.cursorPosition - bpos, cursor_width);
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

void wm_LayoutManager::resizeInlineObject(QTextInlineObject item, int, const QTextFormat &format)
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
    item.setWidth(size.width());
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
