#include "format/wm_markdown_chunks.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "platform/wm_allocator.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_range.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <atomic>

// A piece of the opening whose source is checked on a worker thread. The
// worker writes markdown (the piece's parts, one per chunk), then state
// (release); the storage's thread reads state (acquire), then its parts.
struct wm_MarkdownChunks::SourceCheck
{
    enum State { Checking, Same, Differs };
    std::atomic<int> state{Checking};
    // The opened Markdown, and where each part stands in it.
    QString source;
    std::vector<std::pair<qsizetype, qsizetype>> parts;
};

wm_MarkdownChunks::wm_MarkdownChunks(wm_TextStorage *storage, qsizetype chunk_chars)
    : m_storage(storage), m_chunk_chars(std::max<qsizetype>(1, chunk_chars))
{
    connect(storage->document(), &QTextDocument::contentsChange, this, &wm_MarkdownChunks::changed);
    connect(storage, &wm_TextStorage::piece_stored, this, &wm_MarkdownChunks::piece_stored);
    m_warm_timer.setSingleShot(true);
    connect(&m_warm_timer, &QTimer::timeout, this, &wm_MarkdownChunks::warm_step);
}

wm_MarkdownChunks *wm_MarkdownChunks::of(wm_TextStorage *storage)
{
    static const QString name = QStringLiteral("lumra-markdown-chunks");
    if (auto *found = storage->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return static_cast<wm_MarkdownChunks *>(found);
    auto *chunks = new wm_MarkdownChunks(storage);
    chunks->setObjectName(name);
    chunks->setParent(storage);
    chunks->warm_up();
    return chunks;
}

bool wm_MarkdownChunks::is_clean(const Chunk &c)
{
    return !c.dirty || (!c.sources.empty() && std::all_of(c.sources.begin(), c.sources.end(), [](const auto &s) {
                            return s.first->state.load(std::memory_order_acquire) == SourceCheck::Same;
                        }));
}

bool wm_MarkdownChunks::is_warm() const
{
    if (m_chunks.empty())
        return false;
    return std::all_of(m_chunks.begin(), m_chunks.end(), is_clean);
}

bool wm_MarkdownChunks::is_nearly_warm() const
{
    if (m_chunks.empty())
        return false;
    // Writing costs by the character and by the paragraph: a chunk of
    // 16,000 empty paragraphs (typing among millions of line breaks) took
    // a pass of 25 ms to write at once.
    const QTextDocument *doc = m_storage ? m_storage->document() : nullptr;
    qsizetype dirty = 0, paragraphs = 0, start = 0;
    for (const Chunk &c : m_chunks) {
        if (!is_clean(c)) {
            dirty += c.length;
            const QTextBlock first = doc ? doc->findBlock(int(start)) : QTextBlock();
            const QTextBlock last = doc ? doc->findBlock(int(start + c.length - 1)) : QTextBlock();
            // (Chunks that no longer fit the text are written whole.)
            paragraphs += first.isValid() && last.isValid() ? last.blockNumber() - first.blockNumber() + 1 : c.length;
        }
        start += c.length;
    }
    return dirty <= 4 * m_chunk_chars && paragraphs <= kChunkParagraphs;
}

bool wm_MarkdownChunks::is_checking_chunk(const Chunk &c)
{
    return std::any_of(c.sources.begin(), c.sources.end(), [](const auto &s) {
        return s.first->state.load(std::memory_order_acquire) == SourceCheck::Checking;
    });
}

bool wm_MarkdownChunks::is_checking() const
{
    return std::any_of(m_chunks.begin(), m_chunks.end(), is_checking_chunk);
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
    if (!is_warm() || m_checks_left)
        m_warm_timer.start(k_warm_interval_ms);
}

void wm_MarkdownChunks::write_for(qint64 ms)
{
    if (!m_storage)
        return;
    fit_to_storage();
    // A pass that took its share of checks writes nothing more.
    if (take_checks(kChecksPerPass))
        return;
    const qint64 deadline = warm_clock().elapsed() + ms;
    qsizetype start = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        if (m_chunks[i].dirty && m_chunks[i].sources.empty()) {
            write_chunk(i, start, deadline);
            break;
        }
        start += m_chunks[i].length;
    }
}

void wm_MarkdownChunks::changed(int from, int removed, int added)
{
    // While an opening stores its pieces, its own appends change the text
    // only at its end, from the newline held back of the last piece on.
    if (!m_pieces.empty() && from < m_pieces_end - 1)
        m_pieces_broken = true;
    if (m_chunks.empty())
        return;
    // The separator before the change carries the changed paragraph's format
    // and a change at a chunk's edge may join or split paragraphs there: the
    // chunks on both sides of [from, from + removed] are written again.
    const qsizetype lo = qsizetype(from) - 1, hi = qsizetype(from) + removed + 1;
    size_t first = m_chunks.size(), last = 0, kept = m_chunks.size();
    qsizetype start = 0;
    // A clean chunk that ends where the change starts reads the same when
    // its closing separator is still written as it was: it alone lies
    // before the change. Typing after a table (where a click into a cell
    // puts the caret) wrote the table's chunk again, every one of its
    // cells, at each pause: over a second for a table of 100,000 cells.
    const auto stays = [&](const Chunk &c, qsizetype end) {
        return end == from && from > 0 && !c.dirty && c.sources.empty() && c.closing.known && m_storage &&
               closing_at(end) == c.closing;
    };
    // Likewise a clean chunk that starts where the change ends (or with
    // the change's last character, which the document reports as replaced
    // when the paragraph before it is restyled) while it opens with a line
    // end written as before: typing on an empty line between two tables
    // wrote the second table again at every pause, its flag being that
    // line's line end.
    const auto leads = [&](const Chunk &c, qsizetype start) {
        if (c.dirty || !c.sources.empty() || !c.opening.known || !m_storage)
            return false;
        if (start == qsizetype(from) + removed)
            return opening_at(qsizetype(from) + added) == c.opening;
        return removed > 0 && added > 0 && start == qsizetype(from) + removed - 1 &&
               opening_at(qsizetype(from) + added - 1) == c.opening;
    };
    size_t after = m_chunks.size();
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const qsizetype end = start + m_chunks[i].length;
        if (start < hi && end > lo && stays(m_chunks[i], end)) {
            kept = i;
        } else if (start < hi && end > lo && leads(m_chunks[i], start)) {
            after = i;
            break;
        } else if (start < hi && end > lo) {
            first = std::min(first, i);
            last = i;
        } else if (start >= hi) {
            break;
        }
        start = end;
    }
    if (first == m_chunks.size() && kept + 1 == m_chunks.size() && added >= removed) {
        // Added at the end, after the last chunk kept: a chunk of its own
        // (the document counts a last separator of its own, which the
        // chunks do not).
        m_chunks.push_back(Chunk{qsizetype(added) - removed, QString(), true, {}});
        return;
    }
    if (first == m_chunks.size() && kept + 1 == after && added >= removed) {
        // Between the two chunks kept: a chunk of its own.
        if (added > removed)
            m_chunks.insert(m_chunks.begin() + qsizetype(after),
                            Chunk{qsizetype(added) - removed, QString(), true, {}});
        return;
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
        m_chunks.assign(1, Chunk{total, QString(), true, {}});
}

wm_MarkdownChunks::Closing wm_MarkdownChunks::closing_of(const QTextBlock &block)
{
    Closing closing;
    closing.known = true;
    if (!block.isValid())
        return closing;
    static const int table = wm_text_property(wm_MarkdownRenderer::keys().text_table);
    static const int object = wm_text_property(WM_ATTR_ATTACHMENT);
    const QTextCharFormat format = block.charFormat();
    closing.table = format.property(table);
    closing.object = format.property(object);
    closing.object_type = format.objectType();
    return closing;
}

wm_MarkdownChunks::Closing wm_MarkdownChunks::closing_at(qsizetype end) const
{
    // (The document's own length: the storage's would finish a rendering.)
    // An empty last paragraph starts at the text's end: the chunk's last
    // character is its separator.
    const QTextDocument *doc = m_storage->document();
    const QTextBlock after = doc->findBlock(int(end));
    if (after.isValid() && after.position() == end)
        return closing_of(after);
    return end >= doc->characterCount() - 1 ? closing_of(QTextBlock()) : Closing();
}

wm_MarkdownChunks::Closing wm_MarkdownChunks::opening_at(qsizetype pos) const
{
    // A line end is written from the format of the paragraph after it,
    // unless that carries a table the character before it carries too (a
    // table's cells and the line ends among them write its flag once).
    if (!m_storage || pos <= 0)
        return {};
    const QTextBlock b = m_storage->document()->findBlock(int(pos));
    if (!b.isValid() || b.position() + b.length() - 1 != pos || !b.next().isValid())
        return {};
    const Closing opening = closing_of(b.next());
    if (!opening.table.isValid())
        return opening;
    // The character before pos: the paragraph's last one, or the line end
    // before an empty paragraph, written from that paragraph's format.
    const int table = wm_text_property(wm_MarkdownRenderer::keys().text_table);
    QTextCharFormat before = b.charFormat();
    if (b.length() > 1)
        before = (--b.end()).fragment().charFormat();
    return before.property(table) == opening.table ? Closing() : opening;
}

bool wm_MarkdownChunks::can_start_at(qsizetype pos) const
{
    // Inside a table or at its first cell the writer's pass must go on: the
    // separator before a table already writes its flag.
    const QTextBlock b = m_storage->document()->findBlock(int(pos));
    if (!b.isValid() || b.position() != pos)
        return false;
    // The table's property read straight from the formats (profiled: turning
    // each whole format into attributes was most of writing a large table's
    // chunks).
    const int table = wm_text_property(wm_MarkdownRenderer::keys().text_table);
    if (b.blockFormat().hasProperty(wm_block_property::table_id))
        return false;
    // The paragraph after a table carries the table in its own format (the
    // separator closing the table's last cell is written as nothing), so a
    // pass over the text comes to it with that table written. Where its
    // first characters are no table's they write what follows the table
    // whatever the pass came with, so a chunk may start there, and the
    // table's chunk ends with the table: typing after a table wrote it
    // again whole, and in a sheet of tables one after another every one of
    // them. An empty one writes its separator first, from the next
    // paragraph's format: the same from anywhere unless that carries the
    // very table the pass came with.
    const auto it = b.begin();
    if (it.atEnd()) {
        const QVariant came_with = b.charFormat().property(table);
        const QTextBlock next = b.next();
        return !came_with.isValid() || !next.isValid() || next.charFormat().property(table) != came_with;
    }
    return !it.fragment().charFormat().property(table).isValid();
}

size_t wm_MarkdownChunks::write_chunk(size_t i, qsizetype start, qint64 deadline, qsizetype enough_chars)
{
    const qsizetype end = start + m_chunks[i].length;
    std::vector<Chunk> pieces;
    qsizetype piece = start, written = 0;
    bool stopped = false;
    QTextBlock b = m_storage->document()->findBlock(int(start));
    // Each block's place follows from the one before: asked of every block,
    // it walked the document's tree once per paragraph (a chunk of blank
    // lines is thousands of them).
    qsizetype paragraphs = 0; // in the piece so far
    for (qsizetype at = b.isValid() ? b.position() : end; b.isValid() && at < end;
         at += b.length(), b = b.next(), ++paragraphs) {
        if ((at - piece >= m_chunk_chars || paragraphs >= kChunkParagraphs) && can_start_at(at)) {
            paragraphs = 0;
            pieces.push_back({at - piece, m_storage->full_string(wm_Range(piece, at - piece)), false, {}});
            pieces.back().closing = closing_of(b);
            pieces.back().opening = opening_at(piece);
            written += pieces.back().markdown.size();
            piece = at;
            stopped = (deadline >= 0 && warm_clock().elapsed() >= deadline) ||
                      (enough_chars >= 0 && written >= enough_chars);
            if (stopped)
                break;
        }
    }
    if (stopped && piece < end)
        pieces.push_back({end - piece, QString(), true, {}});
    else {
        pieces.push_back({end - piece, m_storage->full_string(wm_Range(piece, end - piece)), false, {}});
        pieces.back().closing = closing_at(end);
        pieces.back().opening = opening_at(piece);
    }
    const size_t n = pieces.size();
    for (const Chunk &p : pieces)
        m_written_chars += p.markdown.size();
    m_chunks.erase(m_chunks.begin() + qsizetype(i));
    m_chunks.insert(m_chunks.begin() + qsizetype(i), std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.end()));
    return n;
}

std::vector<wm_MarkdownChunks::Part> wm_MarkdownChunks::parts()
{
    std::vector<Part> out;
    if (!m_storage)
        return out;
    fit_to_storage();
    take_checks();
    qsizetype start = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        if (m_chunks[i].dirty)
            write_chunk(i, start); // its pieces are read in turn
        start += m_chunks[i].length;
        const Chunk &c = m_chunks[i];
        if (c.source_length < 0) {
            out.push_back({c.markdown});
            continue;
        }
        // Neighbours standing in one stretch of the opened Markdown are one part.
        if (!out.empty() && out.back().length >= 0 && out.back().text.constData() == c.source.constData() &&
            out.back().from + out.back().length == c.source_from)
            out.back().length += c.source_length;
        else
            out.push_back({c.source, c.source_from, c.source_length});
    }
    return out;
}

QString wm_MarkdownChunks::text()
{
    return join(parts());
}

QString wm_MarkdownChunks::join(const std::vector<Part> &parts)
{
    // The whole of one string is that string, shared.
    if (parts.size() == 1 && (parts.front().length < 0 || (parts.front().from == 0 &&
                                                           parts.front().length == parts.front().text.size())))
        return parts.front().text;
    qsizetype size = 0;
    for (const Part &p : parts)
        size += p.view().size();
    QString out;
    out.reserve(size);
    for (const Part &p : parts)
        out += p.view();
    return out;
}

bool wm_MarkdownChunks::is_blank(const Chunk &c)
{
    const QStringView md = markdown_of(c);
    if (c.blank_of != md.data() || md.isEmpty()) {
        m_read_chars += md.size();
        c.blank = !md.isEmpty() && std::all_of(md.cbegin(), md.cend(), [](QChar ch) { return ch == u'\n'; });
        c.blank_of = md.data();
    }
    return c.blank;
}

QString wm_MarkdownChunks::head(qsizetype min_chars, bool blank_runs_cut, bool *whole)
{
    QString out;
    if (whole)
        *whole = false;
    if (!m_storage)
        return out;
    fit_to_storage();
    take_checks();
    // The chunks are joined once their length is known: grown chunk by
    // chunk, the head of a 5 MB sheet was moved again at every growth (the
    // card's summary asks for it after every pause in typing).
    qsizetype start = 0, size = 0;
    size_t n = 0;
    std::vector<size_t> taken;
    // Line ends that the chunks taken so far end with.
    qsizetype trailing_breaks = 0;
    // Line ends of a blank run cut that this head wrote to look through.
    qsizetype blank_written = 0;
    for (; n < m_chunks.size() && size < min_chars; ++n) {
        bool wrote = false;
        if (m_chunks[n].dirty) {
            // A million line breaks just pasted are not written yet: looked
            // through for the words after them, the card's summary wrote
            // them all at once (two seconds of the window). The warm-up
            // writes them a few thousand at a time; until then the head
            // ends where its blank run grew past the budget.
            if (blank_runs_cut && trailing_breaks >= 3 && blank_written >= kBlankRunWriteBudget)
                break;
            write_chunk(n, start, -1, min_chars - size);
            wrote = true;
        }
        start += m_chunks[n].length;
        const QStringView md = markdown_of(m_chunks[n]);
        if (blank_runs_cut) {
            // Profiled: a sheet of millions of line breaks before its first
            // words had its head joined and looked through up to them after
            // every pause in typing (most of a frame at 5 M).
            if (trailing_breaks >= 3 && is_blank(m_chunks[n])) {
                if (wrote)
                    blank_written += md.size();
                continue;
            }
            qsizetype ends = 0;
            while (ends < md.size() && md.at(md.size() - 1 - ends) == u'\n')
                ++ends;
            trailing_breaks = ends == md.size() ? trailing_breaks + ends : ends;
        }
        taken.push_back(n);
        size += md.size();
    }
    m_read_chars += size;
    if (whole)
        *whole = n == m_chunks.size();
    if (taken.size() == 1 && m_chunks[taken.front()].source_length < 0)
        return m_chunks[taken.front()].markdown;
    out.reserve(size);
    for (const size_t i : taken)
        out += markdown_of(m_chunks[i]);
    return out;
}

QString wm_MarkdownChunks::text(wm_Range range)
{
    if (!m_storage)
        return QString();
    fit_to_storage();
    take_checks();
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
        size += inside ? markdown_of(m_chunks[i]).size() : std::min(end, to) - std::max(start, from);
        start = end;
        ++i;
    }
    QString out;
    out.reserve(size);
    start = 0;
    for (size_t i = 0; i < m_chunks.size() && start < to; ++i) {
        const qsizetype end = start + m_chunks[i].length;
        if (start >= from && end <= to)
            out += markdown_of(m_chunks[i]);
        else if (end > from)
            out += m_storage->full_string(wm_Range(std::max(start, from), std::min(end, to) - std::max(start, from)));
        start = end;
    }
    return out;
}

// ---------------------------------------------------------------- the opening's own Markdown

void wm_MarkdownChunks::piece_stored(qsizetype start, const std::shared_ptr<const wm_AttributedString> &piece,
                                     const QString &markdown, qsizetype from, qsizetype to)
{
    const wm_AttributedString &shown = *piece;
    if (start == 0) {
        m_pieces.clear();
        m_pieces_broken = false;
    } else if (m_pieces.empty() || start != m_pieces_end) {
        m_pieces_broken = true; // made after the opening began, or a piece went astray
    }
    if (m_pieces_broken)
        return;
    // The piece is stored (up to the newline held back at its end), so the
    // document tells where chunks may start: at paragraphs about
    // m_chunk_chars apart, as write_chunk() cuts them.
    const QString &chars = shown.string();
    const auto &runs = shown.runs();
    // A table met where a chunk might start is passed whole: its span is
    // read from the runs and the cutting goes on after it (asked cell by
    // cell where a chunk may start, a table of 100,000 cells held the
    // window's thread for a pass of its own), and its flag goes to the
    // check, so that its chunk takes the opened Markdown too rather than
    // writing the whole table from the document.
    const quint16 table_key = wm_MarkdownRenderer::keys().text_table;
    // Read in place: a copy of each run's table (a count taken and given
    // back) made the walk over a large table's runs a pause of its own.
    auto table_of = [table_key](const wm_AttributedString::Run &r) -> const wm_TextTable * {
        const QVariant *v = r.attrs.find(table_key);
        if (!v || v->metaType() != QMetaType::fromType<wm_TextTablePtr>())
            return nullptr;
        return static_cast<const wm_TextTablePtr *>(v->constData())->data();
    };
    Tables tables;
    auto table_run = runs.begin();
    auto table_span_at = [&](qsizetype at) -> const TableFlag * {
        while (table_run != runs.end() && table_run->start + table_run->length <= at)
            ++table_run;
        const wm_TextTable *table = table_run != runs.end() ? table_of(*table_run) : nullptr;
        if (!table)
            return nullptr;
        auto first = table_run;
        while (first != runs.begin() && table_of(*std::prev(first)) == table)
            --first;
        while (std::next(table_run) != runs.end() && table_of(*std::next(table_run)) == table)
            ++table_run;
        tables.push_back({first->start, table_run->start + table_run->length,
                          QStringLiteral("![tbl:") + table->table_text() + QStringLiteral("]\n")});
        return &tables.back();
    };
    std::vector<qsizetype> lengths;
    qsizetype cut = 0;
    for (qsizetype nl = chars.indexOf(u'\n', m_chunk_chars - 1); nl >= 0 && nl + 1 < chars.size();
         nl = chars.indexOf(u'\n', std::max(nl + 1, cut + m_chunk_chars - 1))) {
        if (can_start_at(start + nl + 1)) {
            lengths.push_back(nl + 1 - cut);
            cut = nl + 1;
        } else if (const TableFlag *table = table_span_at(nl + 1)) {
            nl = table->end - 2; // the next search starts at the table's last newline
        }
    }
    lengths.push_back(chars.size() - cut);
    auto check = std::make_shared<SourceCheck>();
    // The inline objects belong to this thread: their flags are read here,
    // the worker only compares them.
    Flags flags;
    auto run = runs.begin();
    for (qsizetype at = chars.indexOf(QChar(0xFFFC)); at >= 0; at = chars.indexOf(QChar(0xFFFC), at + 1)) {
        while (run->start + run->length <= at)
            ++run;
        if (const auto object = run->attrs.value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>())
            flags.emplace_back(at, object->get_text());
    }
    wm_Dispatch::global_async([shown = piece, flags = std::move(flags), tables = std::move(tables), markdown, from,
                               to, lengths, check]() mutable {
        const auto cuts = source_cuts(*shown, flags, QStringView(markdown).mid(from, to - from), lengths, tables);
        if (cuts) {
            // The parts stand in the opened Markdown itself, shared.
            for (size_t k = 0; k < cuts->size(); ++k) {
                const qsizetype end = k + 1 < cuts->size() ? (*cuts)[k + 1] : to - from;
                check->parts.emplace_back(from + (*cuts)[k], end - (*cuts)[k]);
            }
            check->source = std::move(markdown);
        }
        check->state.store(cuts ? SourceCheck::Same : SourceCheck::Differs, std::memory_order_release);
        // Let go here: freeing the displayed text of a whole sheet stored at
        // once took 13-22 ms of the window's thread (a pass of its own at
        // 5 MB). Its values are strings, fonts, colours, images and shared
        // objects, all safe to free on any thread, and the document keeps
        // its own references to the objects and fonts it shows.
        shown.reset();
    });
    for (size_t k = 0; k < lengths.size(); ++k) {
        if (k == 0 && start > 0 && !can_start_at(start)) {
            // The piece starts at a table (whose flag the separator before
            // it writes) or inside one: its first chunk joins the one before
            // it, and takes both sources where both check out.
            Chunk &before = m_pieces.back();
            before.length += lengths[0];
            if (!before.sources.empty())
                before.sources.emplace_back(check, 0);
            continue;
        }
        m_pieces.push_back({lengths[k], QString(), true, {{check, k}}});
    }
    m_pieces_end = start + chars.size();
    // A large opening leaves its temporaries (the pieces' renderings, the
    // tables read on workers) freed in the heaps of the threads that made
    // them, which keep them for their own next blocks: a start showing a
    // sheet of eight large tables peaked some fifty megabytes above an
    // import of it. They go back to the system as the pieces come in.
    if (start == 0)
        m_released_at = 0;
    // The last piece of an opening that handed room back hands back its own.
    const bool last = to >= markdown.size();
    if (m_pieces_end - m_released_at >= kReleaseEveryChars ||
        (last && m_released_at > 0 && m_released_at < m_pieces_end)) {
        m_released_at = m_pieces_end;
        wm_Dispatch::global_async([] { wm_release_free_memory(); });
    }
    if (!last)
        return;
    // The last piece: the opening's chunks replace what the appends left
    // when they add up to the whole text.
    if (m_storage && m_pieces_end == m_storage->document()->characterCount() - 1)
        m_chunks = std::move(m_pieces);
    m_pieces.clear();
}

bool wm_MarkdownChunks::take_checks(qsizetype most)
{
    qsizetype start = 0, taken = 0;
    m_checks_left = false;
    for (Chunk &c : m_chunks) {
        const qsizetype chunk_start = start;
        start += c.length;
        if (c.sources.empty() || is_checking_chunk(c))
            continue;
        if (most >= 0 && taken >= most) {
            m_checks_left = true;
            return true;
        }
        ++taken;
        // Each chunk of a checked piece takes its own part once; one that
        // differs is written from the document, as an edited chunk.
        const auto sources = std::exchange(c.sources, {});
        const bool same = std::all_of(sources.begin(), sources.end(), [](const auto &s) {
            return s.first->state.load(std::memory_order_acquire) == SourceCheck::Same &&
                   s.second < s.first->parts.size();
        });
        if (!same)
            continue;
        c.markdown.clear();
        c.source.clear();
        c.source_length = -1;
        // One stretch of the opened Markdown (parts of several pieces
        // follow each other in it): the chunk stands in it.
        const auto &[first, first_index] = sources.front();
        qsizetype from = first->parts[first_index].first, end = from;
        bool one_stretch = true;
        for (const auto &[check, index] : sources) {
            const auto &[at, length] = check->parts[index];
            one_stretch = one_stretch && check->source.constData() == first->source.constData() && at == end;
            end = at + length;
        }
        if (one_stretch) {
            c.source = first->source;
            c.source_from = from;
            c.source_length = end - from;
        } else {
            for (const auto &[check, index] : sources)
                c.markdown += QStringView(check->source).mid(check->parts[index].first, check->parts[index].second);
        }
        c.dirty = false;
        // No change met the chunk or the paragraph after it since the piece
        // was stored (it would be written instead): its closing separator
        // stands as when it was written.
        c.closing = closing_at(start);
        c.opening = opening_at(chunk_start);
        ++m_taken_checks;
    }
    return false;
}

namespace {

// Whether the document keeps chars as they are: every line end but "\n"
// becomes a paragraph separator there (written back as "\n"), and the
// document's own frame marks are no text of a sheet.
bool kept_by_document(QStringView chars)
{
    for (const QChar c : chars) {
        const char16_t u = c.unicode();
        // Most characters lie between "\r" and U+0085: one compare each.
        if ((u <= u'\r' || u >= 0x0085) &&
            (u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<QString>> wm_MarkdownChunks::source_markdown(const wm_AttributedString &shown,
                                                                       const Flags &flags, QStringView markdown,
                                                                       const std::vector<qsizetype> &lengths,
                                                                       const Tables &tables)
{
    const auto cuts = source_cuts(shown, flags, markdown, lengths, tables);
    if (!cuts)
        return std::nullopt;
    std::vector<QString> out;
    out.reserve(cuts->size());
    for (size_t k = 0; k < cuts->size(); ++k) {
        const qsizetype end = k + 1 < cuts->size() ? (*cuts)[k + 1] : markdown.size();
        out.push_back(markdown.mid((*cuts)[k], end - (*cuts)[k]).toString());
    }
    return out;
}

std::optional<std::vector<qsizetype>> wm_MarkdownChunks::source_cuts(const wm_AttributedString &shown,
                                                                    const Flags &flags, QStringView markdown,
                                                                    const std::vector<qsizetype> &lengths,
                                                                    const Tables &tables)
{
    // The writer's own rules (wm_FullStringWriter), compared as they go: an
    // object's characters are its flag each, a table's characters its flag
    // once, any other character is itself where the document keeps it so.
    const quint16 table = wm_MarkdownRenderer::keys().text_table;
    auto span = tables.begin();
    const QString &chars = shown.string();
    std::vector<qsizetype> cuts; // in markdown, where each part after the first starts
    qsizetype at = 0;            // in markdown
    qsizetype next_cut = lengths.empty() ? -1 : lengths.front();
    size_t part = 0;
    auto flag = flags.begin();
    auto matches = [&](QStringView written) {
        if (markdown.size() - at < written.size() || markdown.mid(at, written.size()) != written)
            return false;
        at += written.size();
        return true;
    };
    for (const auto &run : shown.runs()) {
        const qsizetype run_at = at, run_end = run.start + run.length;
        while (part + 1 < lengths.size() && next_cut == run.start) {
            cuts.push_back(at);
            next_cut += lengths[++part];
        }
        if (run.attrs.value(table).isValid()) {
            while (span != tables.end() && span->end <= run.start)
                ++span;
            if (span == tables.end() || run.start < span->start || run_end > span->end)
                return std::nullopt; // a table the storage's thread did not read
            if (run.start == span->start && !matches(span->flag))
                return std::nullopt;
            if (part + 1 < lengths.size() && next_cut < run_end)
                return std::nullopt; // a cut inside a table
            continue;
        }
        const QVariant object = run.attrs.value(WM_ATTR_ATTACHMENT);
        if (object.isValid() && object.value<wm_TextAttachmentPtr>()) {
            for (qsizetype i = run.start; i < run_end; ++i, ++flag)
                if (flag == flags.end() || flag->first != i || !matches(flag->second))
                    return std::nullopt;
            if (part + 1 < lengths.size() && next_cut < run_end)
                return std::nullopt; // a cut inside an object's run
            continue;
        }
        const QStringView run_chars = QStringView(chars).mid(run.start, run.length);
        if (!kept_by_document(run_chars) || !matches(run_chars))
            return std::nullopt;
        while (part + 1 < lengths.size() && next_cut < run_end) {
            cuts.push_back(run_at + (next_cut - run.start));
            next_cut += lengths[++part];
        }
    }
    if (at != markdown.size() || flag != flags.end() || cuts.size() + 1 != lengths.size())
        return std::nullopt;
    cuts.insert(cuts.begin(), 0);
    return cuts;
}
