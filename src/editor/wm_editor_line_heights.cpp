#include "editor/wm_editor_line_heights.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "store/wm_options.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {
const wm_TextAttachment *attachment_of(const QTextFormat &format)
{
    return format.property(wm_text_property(WM_ATTR_ATTACHMENT)).value<wm_TextAttachmentPtr>().data();
}

// How many times a document position was sought among its pieces (see
// wm_EditorLineHeights::positions_sought()), on this thread.
thread_local qint64 t_sought = 0;
// How many characters the walks took of their blocks, on this thread.
thread_local qint64 t_taken = 0;

// A block's pieces walked forward line by line. The lines of a block are
// laid out in order, first to last, so each line's walk goes on from where
// the last one's stopped instead of from the block's start: a walk from the
// start at every line made a long paragraph's layout quadratic. The walk
// keeps the position of the piece it stands on by adding up the lengths it
// steps over (asking each piece for its position searches the document's
// pieces again), and the block's text, taken once. The walk is forgotten at every block's first line, so none
// outlives its layout pass (the document may change between passes).
class PieceWalk
{
public:
    void forget()
    {
        m_document = nullptr;
        m_text.clear();
        m_it = {};
    }

    // The first piece that may hold the document position `start` of the
    // block's line starting there; its position is at().
    QTextBlock::iterator from(const QTextBlock &block, int start)
    {
        // (Not after an edit: the pieces and the text it holds are those
        // of before.)
        if (m_document != block.document() || m_block != block.position() || m_start > start ||
            m_revision != block.document()->revision()) {
            m_document = block.document();
            m_revision = block.document()->revision();
            m_block = block.position();
            m_it = block.begin();
            m_at = m_it.atEnd() ? m_block : m_it.fragment().position();
            m_text = block.text();
            t_taken += m_text.size();
            ++t_sought;
        }
        while (!m_it.atEnd() && m_at + m_it.fragment().length() <= start) {
            m_at += m_it.fragment().length();
            ++m_it;
        }
        m_start = start;
        return m_it;
    }
    // The position of the piece from() answered.
    int at() const { return m_at; }

    // The characters of the block from start to end (document positions,
    // start that of the line being set), read from the block's text taken
    // once a walk: a piece may be the whole paragraph (a run of escapes, a
    // line of words), and its text copied at every line made the layout
    // quadratic.
    QString text(const QTextBlock &block, int start, int end)
    {
        from(block, start);
        return QStringView(m_text).mid(start - m_block, std::max(0, end - start)).toString();
    }

private:
    const QTextDocument *m_document = nullptr;
    int m_block = -1, m_start = -1, m_at = -1, m_revision = -1;
    QTextBlock::iterator m_it;
    QString m_text;
};

// Layouts run on the window's thread; each thread keeps its own walk.
thread_local PieceWalk t_walk;

qint64 level_at(const QTextBlock &block, int pos)
{
    const QTextBlock::iterator it = t_walk.from(block, pos);
    if (it.atEnd() || t_walk.at() > pos)
        return 0;
    return it.fragment().charFormat().property(wm_text_property(WM_ATTR_LEVEL)).toLongLong();
}

QChar character_at(const QTextDocument *document, int pos)
{
    ++t_sought;
    return document->characterAt(pos);
}

// What a paragraph's lines share: its kind (a heading's by its para id) and
// the settings' font, read at its first line. Read at every line, the
// para id's look-up and the font's name were a third of the rule's cost,
// paid for each of a long paragraph's thousands of lines at every key.
struct ParagraphFacts
{
    const QTextDocument *document = nullptr;
    int block = -1;
    bool heading = false, merriweather = false, adjusted = false;
};
thread_local ParagraphFacts t_facts;
thread_local qint64 t_facts_read = 0;

const ParagraphFacts &facts_of(const QTextBlock &block, bool first_line)
{
    if (first_line || t_facts.document != block.document() || t_facts.block != block.position()) {
        const QString font_name = wm_Options::shared_options()->font_name();
        const bool merriweather = font_name == QLatin1String("Merriweather");
        t_facts = {block.document(), block.position(),
                   wm_TextStorage::para_id(block).endsWith(QLatin1String("heading")), merriweather,
                   !merriweather && font_name != QLatin1String("Synonym")};
        ++t_facts_read;
    }
    return t_facts;
}
} // namespace

qint64 wm_EditorLineHeights::positions_sought()
{
    return t_sought;
}

qint64 wm_EditorLineHeights::paragraph_facts_read()
{
    return t_facts_read;
}

qint64 wm_EditorLineHeights::characters_taken()
{
    return t_taken;
}

void wm_EditorLineHeights::should_set_line_fragment(const QTextBlock &block, const QTextLine &line,
                                                    LineFragment &fragment)
{
    const wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    double H = r->normal_line_full_height();
    double S = r->half_line_spacing();
    const ParagraphFacts &facts = facts_of(block, fragment.text_start == 0);
    if (facts.merriweather)
        S = 0;
    const bool adjusted = facts.adjusted;

    const int start = block.position() + fragment.text_start;
    if (fragment.text_start == 0)
        t_walk.forget();
    if (adjusted && facts.heading) {
        using Metric = double (wm_MarkdownRenderer::*)() const;
        static constexpr Metric full[] = {
            &wm_MarkdownRenderer::heading1_line_full_height, &wm_MarkdownRenderer::heading2_line_full_height,
            &wm_MarkdownRenderer::heading3_line_full_height, &wm_MarkdownRenderer::heading4_line_full_height};
        static constexpr Metric half[] = {
            &wm_MarkdownRenderer::half_heading1_line_spacing, &wm_MarkdownRenderer::half_heading2_line_spacing,
            &wm_MarkdownRenderer::half_heading3_line_spacing, &wm_MarkdownRenderer::half_heading4_line_spacing};
        const qint64 level = level_at(block, start);
        if (level >= 1 && level <= 4) {
            H = (r->*full[level - 1])();
            S = (r->*half[level - 1])();
        }
    }

    const double g = fragment.height - fragment.used_height;
    double natural = fragment.used_height;
    // Only the line's own characters are read, and its objects are found by
    // the walk that goes on from the line before: copying the block's text,
    // or walking its pieces from the start, at every line made a long
    // paragraph's layout quadratic (a 240 KB line of pictures' brackets took
    // minutes on the window's thread).
    // Handed over by a layout of a stretch or of a line alone, set out of
    // order: the walk would start again from the paragraph's start.
    const int end = start + line.textLength();
    const QString read = fragment.text.size() == line.textLength() ? QString() : t_walk.text(block, start, end);
    const QStringView text = fragment.text.size() == line.textLength() ? fragment.text : QStringView(read);
    if (end < block.position() + block.length() - 1 &&
        character_at(block.document(), end) == QChar::ObjectReplacementCharacter &&
        !text.contains(QChar::ObjectReplacementCharacter)) {
        // An object too wide for the rest of this line wraps to the next,
        // yet the layout has measured it into this one (a list answer's
        // flag made its last item as tall as the bar): the line is as high
        // as its own text.
        double ascent = 0, descent = 0;
        for (const QGlyphRun &run : line.glyphRuns()) {
            ascent = std::max(ascent, run.rawFont().ascent());
            descent = std::max(descent, run.rawFont().descent());
        }
        if (ascent > 0 && ascent + descent < natural) {
            natural = ascent + descent;
            fragment.used_height = natural;
            fragment.height = g + natural;
            fragment.baseline_offset = g + ascent;
        }
    }
    if (text.contains(QChar::ObjectReplacementCharacter)) {
        double A = H;
        QTextBlock::iterator it = t_walk.from(block, start);
        for (int at = t_walk.at(); !it.atEnd() && at < end; ++it) {
            const QTextFragment f = it.fragment();
            at += f.length();
            if (const wm_TextAttachment *object = attachment_of(f.charFormat())) {
                const double h = wm_TextAttachmentCell::cell_for(*object).cell_size(*object).height();
                if (h > A)
                    A = h;
            }
        }
        if (A > H) {
            H = 2 * S + A;
            fragment.height = H;
        } else if (adjusted) {
            // The leading term of this rule would pull a line with a link or
            // footnote chip up by ten times the font's leading, below its own
            // text for fonts with a leading: it is taken as 0, and the line is
            // never lower than its natural height.
            H = H + S;
            fragment.height = std::max(H, natural);
        }
    }
    if (fragment.height <= g + H)
        fragment.height = g + H;
    if (!std::isnan(H) && fragment.used_height <= H)
        fragment.used_height = H;
    fragment.baseline_offset += S;
    // The block's last line: its text copy goes (a long paragraph's would
    // stay held until the next layout).
    if (end >= block.position() + block.length() - 1)
        t_walk.forget();
}
