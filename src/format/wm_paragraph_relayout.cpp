// The long paragraphs' family of wm_LayoutManager: their lines set in
// steps, what a view's caret and painting ask of them (wanted()), their
// lines found again after an edit from those before (relaid_lines()), and
// their carets' lines shaped alone (caret_line()).
#include "format/wm_layout_manager.h"

#include "format/wm_paragraph_relayout.h"

#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

bool wm_LayoutManager::set_lines(const QTextBlock &block, Steps &s, const Need &need, const QElapsedTimer *budget) const
{
    QTextLayout *tl = block.layout();
    Entry &e = m_entries[size_t(s.number)];
    for (int n = 0;; ++n) {
        // Down to the line after the one at need.y and the one after the
        // one holding need.pos: a caret on the line above goes down, and a
        // hit past a line's end stays on it, as in the paragraph laid out whole.
        const int lines = tl->lineCount();
        if (lines >= 2 && e.fragments[size_t(lines - 1)] > need.y && tl->lineAt(lines - 1).textStart() > need.pos)
            return false;
        if (budget && n % 16 == 15 && budget->elapsed() >= kStepMs)
            return false;
        QTextLine line = tl->createLine();
        if (!line.isValid())
            return true;
        ++m_lines_set;
        s.wrap.before(line);
        s.y += set_line(block, line, s.rule, s.first, s.y, line.textStart());
        e.fragments.push_back(s.y);
        s.first = false;
    }
}

void wm_LayoutManager::finish_lines(const QTextBlock &block, Steps &s) const
{
    const int number = s.number;
    Entry &e = m_entries[size_t(number)];
    QTextLayout *tl = block.layout();
    // Setting the lines of a long paragraph shaped all of it and kept the
    // glyphs and break rules of every character, some 30 bytes a character
    // on top of Qt's runs (measured: a paragraph of words kept 38 bytes a
    // character, now 7; escaped punctuation, each character a run of its
    // own beside its hidden marker, 72, now 41), for as long as it was
    // shown: some 300 MB for a 2 MB line of escapes. Let go at endLayout(),
    // they are taken again by painting, for the lines it draws only, and
    // kept from then on: not kept, each paint (a blink of the caret) took
    // up the whole paragraph again, half a second for such a line.
    // (Kept for a caret about to be placed in it: see set_caret_unasked().)
    const bool let_go = block.length() > kCachedBlockLength && !m_caret_unasked;
    if (let_go)
        tl->setCacheEnabled(false);
    tl->endLayout();
    if (let_go)
        tl->setCacheEnabled(true);
    e.has_lines = true;
    double y = s.y + s.rule.bf.bottomMargin();
    const bool is_last = block.next().isValid() == false;
    if (is_last && block.length() <= 1 && m_extra_line_height > 0)
        y = m_extra_line_height;
    set_height(number, y);
    e.exact = true;
    note_laid_out(number, block.length());
    // Its lines found again after an edit start from these (lines_kept()).
    if (block.length() > kCachedBlockLength && e.exact && table_offset(number) < 0)
        note_line_starts(block);
}

void wm_LayoutManager::set_partial_height(const QTextBlock &block, const Steps &s) const
{
    // The lines set so far, and as many again for the rest as they hold
    // characters, at their mean height.
    const QTextLayout *tl = block.layout();
    const int lines = tl->lineCount();
    const QTextLine last = tl->lineAt(lines - 1);
    const double set = last.textStart() + last.textLength();
    const double rest = std::max(0.0, double(block.length()) - set);
    const double line_h = (s.y - s.rule.bf.topMargin()) / lines;
    set_height(s.number,
               s.y + std::ceil(rest / std::max(1.0, set / lines)) * line_h + s.rule.bf.bottomMargin());
}

wm_LayoutManager::Steps *wm_LayoutManager::steps_of(int number) const
{
    for (const auto &s : m_steps)
        if (s->number == number)
            return s.get();
    return nullptr;
}

void wm_LayoutManager::drop_steps(int number) const
{
    std::erase_if(m_steps, [number](const auto &s) { return s->number == number; });
}

void wm_LayoutManager::continue_lines(int number, const Need &need, const QElapsedTimer *budget) const
{
    Steps *s = steps_of(number);
    // (Not inside an edit step not reported yet: the block's number may
    // stand for another block now.)
    if (!s || document()->blockCount() != int(m_entries.size()))
        return;
    const QTextBlock block = document()->findBlockByNumber(number);
    if (!block.isValid())
        return;
    const double before = height_of(number);
    const double set_before = s->y;
    if (set_lines(block, *s, need, budget)) {
        finish_lines(block, *s);
        drop_steps(number);
    } else {
        set_partial_height(block, *s);
    }
    if (height_of(number) != before) {
        // The lines set stand as they were drawn; what is below them moved.
        Q_EMIT const_cast<wm_LayoutManager *>(this)->update(
            QRectF(0., m_inset.height() + block_top(number) + set_before, 1.0e9, 1.0e9));
        notify_size_if_changed();
    }
}

bool wm_LayoutManager::run_layout_step()
{
    // Inside an edit step not reported yet, the steps wait for its report.
    if (document()->blockCount() != int(m_entries.size())) {
        m_step_timer->start(kStepMs);
        return !m_steps.empty();
    }
    QElapsedTimer budget;
    budget.start();
    while (!m_steps.empty() && budget.elapsed() < kStepMs)
        continue_lines(m_steps.front()->number, Need{}, &budget);
    if (!m_steps.empty())
        m_step_timer->start(0);
    return !m_steps.empty();
}

void wm_LayoutManager::finish_layout_steps()
{
    if (document()->blockCount() != int(m_entries.size()))
        return;
    while (!m_steps.empty())
        continue_lines(m_steps.front()->number, Need{}, nullptr);
}

void wm_LayoutManager::set_caret_source(std::function<int()> source) { m_caret_source = std::move(source); }

wm_LayoutManager::ParagraphLines wm_LayoutManager::lines_of(const QTextBlock &block) const
{
    ParagraphLines out;
    if (!block.isValid() || size_t(block.blockNumber()) >= m_entries.size())
        return out;
    ensure_block(block.blockNumber());
    const QTextLayout *tl = block.layout();
    const auto &tops = m_entries[size_t(block.blockNumber())].fragments;
    for (int i = 0; i < tl->lineCount(); ++i) {
        out.starts.push_back(tl->lineAt(i).textStart());
        out.widths.push_back(tl->lineAt(i).naturalTextWidth());
    }
    for (size_t i = 0; i < tops.size(); ++i)
        out.tops.push_back(tops[i]);
    return out;
}

namespace {
// Of the break rules, how much text before a place they read (a few look
// back over a run of spaces) and after it (a character or two).
constexpr int kRulesBehind = 64, kRulesAhead = 8;
// How many lines above the edit's relaid_lines() looks for one that stands.
constexpr size_t kLinesBack = 4;
// How far past the edit the first stretch's formats are read: a few lines.
constexpr int kFirstReach = 2048;

// Whether a line break opportunity lies in (after, to] of text, read with
// the text the rules read around it.
bool break_between(const QString &text, int after, int to)
{
    if (to <= after)
        return false;
    const int begin = std::max(0, after - kRulesBehind);
    const int end = std::min(int(text.size()), to + kRulesAhead);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.constData() + begin, end - begin);
    finder.setPosition(to - begin);
    // The window's end is a boundary of the window only.
    if (to < end && finder.isAtBoundary())
        return true;
    const qsizetype b = finder.toPreviousBoundary();
    return b >= 0 && begin + b > after;
}

// Whether a line break opportunity lies at at of text.
bool break_at(const QString &text, int at)
{
    const int begin = std::max(0, at - kRulesBehind);
    const int end = std::min(int(text.size()), at + kRulesAhead);
    if (at <= 0 || at >= end)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.constData() + begin, end - begin);
    finder.setPosition(at - begin);
    return finder.isAtBoundary();
}

// Whether the stretch holds what a stretch laid out alone cannot stand for:
// an object (sized by the document's layout) or right-to-left text (its
// order is the paragraph's).
bool stands_alone(QStringView text)
{
    for (const QChar ch : text)
        if (ch == QChar::ObjectReplacementCharacter || ch.direction() == QChar::DirR ||
            ch.direction() == QChar::DirAL || ch.direction() == QChar::DirRLE ||
            ch.direction() == QChar::DirRLO || ch.direction() == QChar::DirRLI)
            return false;
    return true;
}
} // namespace

std::optional<wm_LayoutManager::ParagraphLines> wm_LayoutManager::relaid_lines(const QTextBlock &block,
                                                                               const ParagraphLines &before,
                                                                               int from, int removed,
                                                                               int added) const
{
    const int len = block.length() - 1; // its text, without the paragraph's end
    const int delta = added - removed;
    const size_t count = before.starts.size();
    if (!block.isValid() || !block.isVisible() || count == 0 || before.tops.size() != count + 1 ||
        before.widths.size() != count || from < 0 ||
        removed < 0 || added < 0 || from + added > len || before.starts.front() != 0 || !block.layout() ||
        !block.layout()->preeditAreaText().isEmpty())
        return std::nullopt;
    const QTextBlockFormat bf = block.blockFormat();
    const QTextOption opt = block_text_option(bf);
    const Qt::Alignment h = opt.alignment() & Qt::AlignHorizontal_Mask;
    if (h != Qt::AlignLeft && h != (Qt::AlignLeft | Qt::AlignAbsolute) && h != Qt::Alignment())
        return std::nullopt;
    QTextDocument *doc = document();
    const int bpos = block.position();
    // The text from the stretch's context on, read through a cursor: the
    // block's text() walks every piece of the paragraph.
    const auto text_of = [&](int a, int b) {
        QTextCursor c(doc);
        c.setPosition(bpos + a);
        c.setPosition(bpos + b, QTextCursor::KeepAnchor);
        return c.selectedText();
    };
    // The line holding the edit's start, and the line whose break is the
    // first the edit may move. A break stands where its line's text and the
    // next word after it put it: the lines whose next word ends before the
    // edit stand (a word typed at a line's start may join the line above).
    // A line broken inside a word wider than a line holds as much of it as
    // fits: it stands where the word goes on past the edit (the text its
    // rules read around it included), still wider than the line.
    const size_t k =
        size_t(std::upper_bound(before.starts.begin(), before.starts.end(), from) - before.starts.begin()) -
        1;
    const int look_from = std::max(0, before.starts[k >= kLinesBack ? k - kLinesBack : 0] - kRulesBehind);
    const QString around = text_of(look_from, from);
    // Whether the break ending line stands.
    const auto stands = [&](size_t line) {
        const int end = before.starts[line + 1] - look_from, at = from - look_from;
        if (break_between(around, end, at - kRulesAhead))
            return true;
        // Broken where no rule breaks: the line held as much of a word
        // wider than it as fits, and the word still goes on after it.
        return end + kRulesAhead < at && !break_at(around, end);
    };
    // The stretch starts at the line after the last break that stands.
    size_t j = k;
    while (j > 0 && !stands(j - 1)) {
        --j;
        if (j + kLinesBack < k)
            return std::nullopt; // no break near: the paragraph is laid out
    }
    const LineRule rule = line_rule(block);
    ParagraphLines out;
    out.starts.assign(before.starts.begin(), before.starts.begin() + qsizetype(j));
    out.tops.assign(before.tops.begin(), before.tops.begin() + qsizetype(j) + 1);
    out.widths.assign(before.widths.begin(), before.widths.begin() + qsizetype(j));
    // The stretch laid out alone: its formats as far as its lines may
    // reach, its text further (the break rules and the long runs' rule read
    // ahead of a line). Where that was too short, the next stretch goes on
    // from the last line set.
    for (int ws = before.starts[j], reach = from + added - ws + kFirstReach;; reach *= 2) {
        const int context = std::min(ws, kRulesBehind);
        const int format_end = std::min(len, ws + reach);
        const int text_end = std::min(len, format_end + wm_LongRunWrap::kLongRun + kRulesBehind);
        const QString text = text_of(ws - context, text_end);
        // The line height rule reads each line's characters from here, not
        // from the document: a line set out of order sought the paragraph's
        // pieces from its start.
        m_setting_text = text;
        m_setting_from = ws - context;
        const auto forget_text = qScopeGuard([this] { m_setting_text = {}; });
        if (!stands_alone(QStringView(text).mid(0, format_end - ws + context)))
            return std::nullopt;
        QList<QTextLayout::FormatRange> formats;
        for (int p = ws - context; p < format_end; ++p) {
            const QTextCharFormat f = const_cast<wm_LayoutManager *>(this)->format(bpos + p); // reads only
            if (!formats.isEmpty() && formats.last().format == f)
                ++formats.last().length;
            else
                formats.append({p - (ws - context), 1, f});
        }
        QTextLayout layout(text, doc->defaultFont());
        layout.setTextOption(opt);
        layout.setFormats(formats);
        wm_LongRunWrap wrap(&layout, text, opt);
        layout.beginLayout();
        if (context > 0) {
            // The context stands on a line of its own, its text read by the
            // break rules of the stretch's first line.
            QTextLine line = layout.createLine();
            line.setNumColumns(context);
            if (line.textLength() != context) {
                layout.endLayout();
                return std::nullopt;
            }
        }
        double y = out.tops.back();
        int start = ws;
        bool grow = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            wrap.before(line);
            const double lh = set_line(block, line, rule, out.starts.empty(), y, start);
            const int end = start + line.textLength();
            m_relaid_chars += end - start;
            if (format_end < len && end > format_end - kRulesAhead) {
                // Past the formats read: set again by the next stretch.
                grow = true;
                break;
            }
            y += lh;
            out.starts.push_back(start);
            out.tops.push_back(y);
            out.widths.push_back(line.naturalTextWidth());
            start = end;
            if (start < from + added + kRulesBehind)
                continue;
            // A line starting where one started before, moved by the edit:
            // the lines from there on are those of before. (Checked before
            // the line is made: one made and left unset is set at
            // endLayout() with all the text after it.)
            const auto old = std::lower_bound(before.starts.begin(), before.starts.end(), start - delta);
            if (old != before.starts.end() && *old == start - delta) {
                const size_t m = size_t(old - before.starts.begin());
                const double shift = y - before.tops[m];
                for (size_t i = m; i < count; ++i) {
                    out.starts.push_back(before.starts[i] + delta);
                    out.tops.push_back(before.tops[i + 1] + shift);
                    out.widths.push_back(before.widths[i]);
                }
                break;
            }
        }
        layout.endLayout();
        if (!grow)
            return out;
        ws = start;
    }
}

wm_LayoutManager::Need wm_LayoutManager::wanted(const QTextBlock &block) const
{
    // Without a caret to follow, whoever asks may read any line of it. (A
    // short paragraph is laid out whole anyway: nothing is looked up for
    // the many blocks a view asks about at each pass.)
    if (!m_caret_source || block.length() <= kCachedBlockLength)
        return {};
    const int number = block.blockNumber();
    Need need;
    need.y = m_view_bottom - m_inset.height() - block_top(number);
    need.pos = -1;
    const int caret = m_caret_unasked ? -1 : m_caret_source();
    const QTextBlock next = block.next();
    if (caret >= block.position() && caret < block.position() + block.length())
        need.pos = caret - block.position();
    else if (next.isValid() && caret >= next.position() && caret < next.position() + next.length())
        need.pos = std::numeric_limits<int>::max(); // the caret comes up into its last line
    return need;
}

wm_LayoutManager::CaretLine wm_LayoutManager::caret_line(const QTextBlock &block, const QTextLine &line) const
{
    CaretLine out;
    out.m_line = line;
    if (block.length() <= kCachedBlockLength)
        return out;
    // Qt's own placement: the long paragraph's shaping is taken up whole.
    if (!line.isValid()) {
        m_caret_chars_shaped += block.length();
        return out;
    }
    return line_alone(block, line.lineNumber(), line.textStart(), line.textStart() + line.textLength(), line.width(),
                      [&line](QTextLine &one, bool) { one.setPosition(line.position()); }, line);
}

wm_LayoutManager::CaretLine wm_LayoutManager::line_alone(const QTextBlock &block, int number, int start, int end,
                                                         double width,
                                                         const std::function<void(QTextLine &, bool)> &place,
                                                         const QTextLine &line) const
{
    CaretLine out;
    out.m_line = line;
    out.m_number = number;
    // Qt's own placement: the long paragraph's shaping is taken up whole
    // (kept lines have none: the caller lays the paragraph out).
    auto by_qt = [&] {
        m_caret_chars_shaped += block.length();
        return line.isValid() ? out : CaretLine();
    };
    const std::pair<int, int> key(block.blockNumber(), number);
    if (const auto kept = m_caret_lines.constFind(key);
        kept != m_caret_lines.cend() && kept->m_start == start && kept->m_length == end - start &&
        kept->m_line.isValid() == line.isValid())
        return *kept;
    QTextOption opt = block_text_option(block.blockFormat());
    const Qt::Alignment h = opt.alignment() & Qt::AlignHorizontal_Mask;
    if (h != Qt::AlignLeft && h != (Qt::AlignLeft | Qt::AlignAbsolute) && h != Qt::Alignment())
        return by_qt();
    // The line's characters and the runs of their formats, each read from
    // the document by its position: the line's only. Not through a text
    // cursor: placing one takes up the paragraph's whole shaping for its x.
    QTextDocument *doc = document();
    QString text;
    text.reserve(end - start);
    QList<QTextLayout::FormatRange> formats;
    for (int p = start; p < end; ++p) {
        const QChar ch = doc->characterAt(block.position() + p);
        // What the line alone cannot stand for: right-to-left runs (their
        // order depends on the paragraph), objects (sized by the document
        // layout): Qt places those.
        if (ch == QChar::ObjectReplacementCharacter || ch.direction() == QChar::DirR ||
            ch.direction() == QChar::DirAL)
            return by_qt();
        text += ch;
        const QTextCharFormat f = const_cast<wm_LayoutManager *>(this)->format(block.position() + p); // reads only
        if (!formats.isEmpty() && formats.last().format == f)
            ++formats.last().length;
        else
            formats.append({p - start, 1, f});
    }
    // Where the paragraph goes on, the character after the line follows it
    // on a line of its own far below every view (Qt draws a layout's lines
    // in order, up to the first past the clip): the line is then not its
    // layout's last, as it is not the paragraph's, and Qt draws a range over
    // its end as on the paragraph's line (a paragraph's last line marks the
    // paragraph's end with a sliver past its text). Qt holds a line to a
    // count of glyph clusters, not characters: where the count differs (a
    // ligature, a tab) the line stands alone as the layout's last.
    const auto shape = [&](bool with_next) -> std::shared_ptr<QTextLayout> {
        QString t = text;
        QList<QTextLayout::FormatRange> f = formats;
        QTextOption o = opt;
        if (with_next) {
            const QChar next = doc->characterAt(block.position() + end);
            const bool plain = next != QChar::ObjectReplacementCharacter && next.direction() != QChar::DirR &&
                               next.direction() != QChar::DirAL && !next.isSurrogate();
            t += plain ? next : QChar(u' ');
            const QTextCharFormat nf = const_cast<wm_LayoutManager *>(this)->format(block.position() + end); // reads only
            if (!f.isEmpty() && f.last().format == nf)
                ++f.last().length;
            else
                f.append({end - start, 1, nf});
            o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        } else {
            o.setWrapMode(QTextOption::NoWrap);
        }
        m_setting_text = t;
        m_setting_from = start;
        const auto forget_text = qScopeGuard([this] { m_setting_text = {}; });
        auto layout = std::make_shared<QTextLayout>(t, doc->defaultFont());
        layout->setTextOption(o);
        layout->setFormats(f);
        layout->beginLayout();
        QTextLine one = layout->createLine();
        if (one.isValid()) {
            // Tabs stop where they would in the paragraph: the line stands
            // where its own does (placed first: Qt reads the place as it
            // sets the line's tabs, and places it again after).
            place(one, false);
            if (with_next) {
                one.setNumColumns(end - start, width);
                QTextLine after = layout->createLine();
                if (after.isValid())
                    after.setPosition(QPointF(0, 1.0e7));
            } else {
                one.setLineWidth(width);
            }
            place(one, true);
        }
        layout->endLayout();
        if (!one.isValid() || one.textLength() != end - start)
            return nullptr;
        return layout;
    };
    const bool goes_on = end < block.length() - 1;
    std::shared_ptr<QTextLayout> alone = goes_on ? shape(true) : nullptr;
    out.m_ends_layout = !alone && goes_on;
    if (!alone)
        alone = shape(false);
    if (!alone)
        return by_qt();
    m_caret_chars_shaped += end - start;
    out.m_alone = std::move(alone);
    out.m_start = start;
    out.m_length = end - start;
    out.m_past_end = out.m_length;
    // (Whether the paragraph goes on is read from the text: its lines may
    // still be being set.)
    if (end < block.length() - 1 && out.m_length > 0)
        out.m_past_end -= out.m_length > 1 && text.at(out.m_length - 1).isLowSurrogate() ? 2 : 1;
    if (m_caret_lines.size() >= kMaxCaretLines)
        m_caret_lines.clear();
    m_caret_lines.insert(key, out);
    return out;
}
