// The editor's reads of many positions' attributes at once.
#include "editor/wm_attribute_reads.h"

#include "editor/wm_editor.h"
#include "format/wm_text_properties.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

namespace {

// Which characters of a document its display attribute hides, read a
// paragraph at a time: the paragraph's hidden stretches gathered in one walk
// of its fragments (as far as the ranges asked about reach), then any number
// of ranges in it answered from them. A character's attribute read on its
// own walks its paragraph from the start, and the find bar asked it of every
// character of every match: 10,000 matches in a pasted paragraph with every
// other word bold walked its 20,000 fragments 10,000 times (15 s of Replace
// All).
class HiddenStretches
{
public:
    HiddenStretches(const QTextDocument *doc, qsizetype walk_to)
        : m_doc(doc)
        , m_text_end(doc->characterCount() - 1)
        , m_walk_to(walk_to)
        , m_display(wm_text_property(WM_ATTR_DISPLAY))
    {
    }

    bool touches(wm_Range range)
    {
        // Past the text nothing is hidden (as is_hidden_position answers).
        const qsizetype end = std::min(range.end(), m_text_end);
        for (qsizetype p = std::max<qsizetype>(0, range.location); p < end;) {
            read_block_at(p, end);
            // The first stretch ending after p; it touches if it starts before the range's end.
            const auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), p,
                                             [](qsizetype at, const wm_Range &s) { return at < s.end(); });
            if (it != m_stretches.end() && it->location < end)
                return true;
            p = m_block_end;
        }
        return false;
    }

private:
    // Reads the paragraph holding p as far as reach (or the farthest range
    // asked about). Its newline is hidden when the next paragraph's
    // separator format hides it, as wm_Editor::char_attribute reads it.
    void read_block_at(qsizetype p, qsizetype reach)
    {
        if (m_block.isValid() && p >= m_block.position() && p < m_block_end && reach <= m_read_to)
            return;
        m_block = m_doc->findBlock(int(p));
        m_block_end = m_block.position() + m_block.length();
        m_read_to = std::min(std::max(m_walk_to, reach), m_block_end);
        m_stretches.clear();
        const auto note = [this](qsizetype from, qsizetype length) {
            if (!m_stretches.empty() && m_stretches.back().end() == from)
                m_stretches.back().length += length;
            else
                m_stretches.push_back(wm_Range(from, length));
        };
        qsizetype at = m_block.position();
        qint64 walked = 0;
        for (auto it = m_block.begin(); !it.atEnd() && at < m_read_to; ++it, ++walked) {
            const QTextFragment f = it.fragment();
            if (is_hidden(f.charFormatIndex(), [&f] { return f.charFormat(); }))
                note(at, f.length());
            at += f.length();
        }
        wm_count_attribute_fragments(walked);
        const QTextBlock next = m_block.next();
        if (m_read_to == m_block_end && next.isValid() && is_hidden(-1, [&next] { return next.charFormat(); }))
            note(m_block_end - 1, 1);
    }

    template<typename Format>
    bool is_hidden(int key, const Format &format)
    {
        // A long paragraph alternates a handful of formats over a great
        // many fragments: each is read once.
        if (key >= 0) {
            const auto known = m_by_format.find(key);
            if (known != m_by_format.end())
                return known->second;
        }
        const bool hidden = format().property(m_display).toString() == QLatin1String("hidden");
        if (key >= 0)
            m_by_format.emplace(key, hidden);
        return hidden;
    }

    const QTextDocument *m_doc;
    const qsizetype m_text_end, m_walk_to;
    const int m_display;
    QTextBlock m_block;
    qsizetype m_block_end = 0, m_read_to = 0;
    std::vector<wm_Range> m_stretches;
    std::unordered_map<int, bool> m_by_format;
};

} // namespace

namespace {
std::atomic<qint64> g_fragments_read{0};
} // namespace

qint64 wm_attribute_fragments_read()
{
    return g_fragments_read.load(std::memory_order_relaxed);
}

void wm_count_attribute_fragments(qint64 fragments)
{
    g_fragments_read.fetch_add(fragments, std::memory_order_relaxed);
}

QList<wm_Range> wm_shown_ranges(const wm_Editor &editor, const QList<wm_Range> &ranges)
{
    const QTextDocument *doc = editor.document();
    qsizetype farthest = 0;
    for (const wm_Range r : ranges)
        farthest = std::max(farthest, r.end());
    HiddenStretches hidden(doc, farthest);
    const qsizetype text_end = doc->characterCount() - 1;
    const auto folded = [&](wm_Range r) {
        if (editor.folded_paras().isEmpty())
            return false;
        // Every character of a paragraph (its newline too) is folded with it.
        const qsizetype end = std::min(r.end(), text_end);
        for (QTextBlock b = doc->findBlock(int(std::max<qsizetype>(0, r.location))); b.isValid() && b.position() < end;
             b = b.next())
            if (editor.is_folded_position(b.position()))
                return true;
        return r.end() > text_end && editor.is_folded_position(text_end);
    };
    QList<wm_Range> shown;
    for (const wm_Range r : ranges)
        if (r.length <= 0 || (!hidden.touches(r) && !folded(r)))
            shown.append(r);
    return shown;
}
