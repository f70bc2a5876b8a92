#include "format/wm_markdown_chunks.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "platform/wm_range.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

wm_MarkdownChunks::wm_MarkdownChunks(wm_TextStorage *storage, qsizetype chunk_chars)
    : m_storage(storage), m_chunk_chars(std::max<qsizetype>(1, chunk_chars))
{
    connect(storage->document(), &QTextDocument::contentsChange, this, &wm_MarkdownChunks::changed);
    m_warm_timer.setSingleShot(true);
    connect(&m_warm_timer, &QTimer::timeout, this, &wm_MarkdownChunks::warm_step);
}

bool wm_MarkdownChunks::is_warm() const
{
    if (m_chunks.empty())
        return false;
    return std::none_of(m_chunks.begin(), m_chunks.end(), [](const Chunk &c) { return c.dirty; });
}

bool wm_MarkdownChunks::is_nearly_warm() const
{
    if (m_chunks.empty())
        return false;
    qsizetype dirty = 0;
    for (const Chunk &c : m_chunks)
        dirty += c.dirty ? c.length : 0;
    return dirty <= 4 * m_chunk_chars;
}

void wm_MarkdownChunks::warm_up()
{
    m_warm_timer.start(0);
}


namespace {

// Measured: about a millisecond writes 16,000 characters; a pass of 3 ms
// every 15 ms leaves typing its keystroke budget while a 5 MB text warms
// up in a few seconds. A save waiting for the chunks has them written in
// such passes back to back.
constexpr qint64 k_warm_pass_ms = 3;
constexpr int k_warm_interval_ms = 15;

QElapsedTimer &warm_clock()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

} // namespace

void wm_MarkdownChunks::warm_step()
{
    if (!m_storage)
        return;
    if (m_storage->is_rendering()) {
        // Reading now would store the rest at once: wait for the slices.
        m_warm_timer.start(50);
        return;
    }
    write_for(k_warm_pass_ms);
    if (!is_warm())
        m_warm_timer.start(k_warm_interval_ms);
}

void wm_MarkdownChunks::write_for(qint64 ms)
{
    if (!m_storage)
        return;
    fit_to_storage();
    const qint64 deadline = warm_clock().elapsed() + ms;
    qsizetype start = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        if (m_chunks[i].dirty) {
            write_chunk(i, start, deadline);
            break;
        }
        start += m_chunks[i].length;
    }
}

void wm_MarkdownChunks::changed(int from, int removed, int added)
{
    if (m_chunks.empty())
        return;
    // The separator before the change carries the changed paragraph's format
    // and a change at a chunk's edge may join or split paragraphs there: the
    // chunks on both sides of [from, from + removed] are written again.
    const qsizetype lo = qsizetype(from) - 1, hi = qsizetype(from) + removed + 1;
    size_t first = m_chunks.size(), last = 0;
    qsizetype start = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const qsizetype end = start + m_chunks[i].length;
        if (start < hi && end > lo) {
            first = std::min(first, i);
            last = i;
        } else if (start >= hi) {
            break;
        }
        start = end;
    }
    if (first == m_chunks.size()) {
        m_chunks.clear(); // outside every chunk: the bookkeeping no longer fits
        return;
    }
    Chunk merged;
    for (size_t i = first; i <= last; ++i)
        merged.length += m_chunks[i].length;
    merged.length += qsizetype(added) - removed;
    if (merged.length < 0) {
        m_chunks.clear();
        return;
    }
    m_chunks.erase(m_chunks.begin() + qsizetype(first) + 1, m_chunks.begin() + qsizetype(last) + 1);
    m_chunks[first] = std::move(merged);
}

void wm_MarkdownChunks::fit_to_storage()
{
    // Reading the length first finishes a progressive rendering; its appends
    // arrive here as changes before the sums are compared.
    const qsizetype total = m_storage->length();
    qsizetype sum = 0;
    for (const Chunk &c : m_chunks)
        sum += c.length;
    if (m_chunks.empty() || sum != total)
        m_chunks.assign(1, Chunk{total, QString(), true});
}

bool wm_MarkdownChunks::can_start_at(qsizetype pos) const
{
    // Inside a table or at its first cell the writer's pass must go on: the
    // separator before a table already writes its flag.
    const QTextBlock b = m_storage->document()->findBlock(int(pos));
    if (!b.isValid() || b.position() != pos)
        return false;
    const quint16 table = wm_MarkdownRenderer::keys().text_table;
    if (wm_TextStorage::attributes_for(b.charFormat()).value(table).isValid())
        return false;
    const auto it = b.begin();
    return it.atEnd() || !wm_TextStorage::attributes_for(it.fragment().charFormat()).value(table).isValid();
}

size_t wm_MarkdownChunks::write_chunk(size_t i, qsizetype start, qint64 deadline, qsizetype enough_chars)
{
    const qsizetype end = start + m_chunks[i].length;
    std::vector<Chunk> pieces;
    qsizetype piece = start, written = 0;
    bool stopped = false;
    QTextBlock b = m_storage->document()->findBlock(int(start));
    for (; b.isValid() && b.position() < end; b = b.next()) {
        const qsizetype at = b.position();
        if (at - piece >= m_chunk_chars && can_start_at(at)) {
            pieces.push_back({at - piece, m_storage->full_string(wm_Range(piece, at - piece)), false});
            written += pieces.back().markdown.size();
            piece = at;
            stopped = (deadline >= 0 && warm_clock().elapsed() >= deadline) ||
                      (enough_chars >= 0 && written >= enough_chars);
            if (stopped)
                break;
        }
    }
    if (stopped && piece < end)
        pieces.push_back({end - piece, QString(), true});
    else
        pieces.push_back({end - piece, m_storage->full_string(wm_Range(piece, end - piece)), false});
    const size_t n = pieces.size();
    m_chunks.erase(m_chunks.begin() + qsizetype(i));
    m_chunks.insert(m_chunks.begin() + qsizetype(i), std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.end()));
    return n;
}

std::vector<QString> wm_MarkdownChunks::parts()
{
    std::vector<QString> out;
    if (!m_storage)
        return out;
    fit_to_storage();
    qsizetype start = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        if (m_chunks[i].dirty)
            write_chunk(i, start); // its pieces are read in turn
        start += m_chunks[i].length;
        out.push_back(m_chunks[i].markdown);
    }
    return out;
}

QString wm_MarkdownChunks::text()
{
    return join(parts());
}

QString wm_MarkdownChunks::join(const std::vector<QString> &parts)
{
    qsizetype size = 0;
    for (const QString &p : parts)
        size += p.size();
    QString out;
    out.reserve(size);
    for (const QString &p : parts)
        out += p;
    return out;
}

QString wm_MarkdownChunks::head(qsizetype min_chars)
{
    QString out;
    if (!m_storage)
        return out;
    fit_to_storage();
    qsizetype start = 0;
    for (size_t i = 0; i < m_chunks.size() && out.size() < min_chars; ++i) {
        if (m_chunks[i].dirty)
            write_chunk(i, start, -1, min_chars - out.size());
        start += m_chunks[i].length;
        out += m_chunks[i].markdown;
    }
    return out;
}

QString wm_MarkdownChunks::text(wm_Range range)
{
    if (!m_storage)
        return QString();
    fit_to_storage();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, m_storage->length());
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, m_storage->length());
    // The chunks wholly inside the range are written first where edits left
    // them dirty (and kept); those it only touches give their part, written
    // now. Chunks start at paragraphs outside tables, so the parts join into
    // the range's Markdown as one pass of the writer would write it.
    qsizetype start = 0, size = 0;
    for (size_t i = 0; i < m_chunks.size() && start < to;) {
        const qsizetype end = start + m_chunks[i].length;
        const bool inside = start >= from && end <= to;
        if (inside && m_chunks[i].dirty) {
            write_chunk(i, start); // the chunk i is now written; its pieces follow
            continue;
        }
        size += inside ? m_chunks[i].markdown.size() : std::min(end, to) - std::max(start, from);
        start = end;
        ++i;
    }
    QString out;
    out.reserve(size);
    start = 0;
    for (size_t i = 0; i < m_chunks.size() && start < to; ++i) {
        const qsizetype end = start + m_chunks[i].length;
        if (start >= from && end <= to)
            out += m_chunks[i].markdown;
        else if (end > from)
            out += m_storage->full_string(wm_Range(std::max(start, from), std::min(end, to) - std::max(start, from)));
        start = end;
    }
    return out;
}
