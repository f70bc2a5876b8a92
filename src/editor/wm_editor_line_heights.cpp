#include "editor/wm_editor_line_heights.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "store/wm_options.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {
const wm_TextAttachment *attachment_of(const QTextFormat &format)
{
    return format.property(wm_text_property(WM_ATTR_ATTACHMENT)).value<wm_TextAttachmentPtr>().data();
}

qint64 level_at(const QTextBlock &block, int pos)
{
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (pos >= f.position() && pos < f.position() + f.length())
            return f.charFormat().property(wm_text_property(WM_ATTR_LEVEL)).toLongLong();
    }
    return 0;
}

// The characters of the document from start to end, all in one block.
QString line_text(const QTextBlock &block, int start, int end)
{
    QTextCursor c(block);
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    return c.selectedText();
}
} // namespace

void wm_EditorLineHeights::should_set_line_fragment(const QTextBlock &block, const QTextLine &line,
                                                    LineFragment &fragment)
{
    const wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    double H = r->normal_line_full_height();
    double S = r->half_line_spacing();
    const QString font_name = wm_Options::shared_options()->font_name();
    const bool merriweather = font_name == QLatin1String("Merriweather");
    if (merriweather)
        S = 0;
    const bool adjusted = !merriweather && font_name != QLatin1String("Synonym");

    const int start = block.position() + line.textStart();
    const QString para_id = block.blockFormat().stringProperty(wm_block_property::para_id);
    if (adjusted && para_id.endsWith(QLatin1String("heading"))) {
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
    // Only the line's own characters are read, and objects are looked up by
    // position: copying the block's text, or walking its fragments from the
    // start, at every line made a long paragraph's layout quadratic (a
    // 240 KB line of pictures' brackets took minutes on the window's thread).
    const int end = start + line.textLength();
    const QString text = line_text(block, start, end);
    if (end < block.position() + block.length() - 1 &&
        block.document()->characterAt(end) == QChar::ObjectReplacementCharacter &&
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
        QTextCursor at(block);
        for (qsizetype i = text.indexOf(QChar::ObjectReplacementCharacter); i >= 0;
             i = text.indexOf(QChar::ObjectReplacementCharacter, i + 1)) {
            // The format of the character before the cursor: the object's.
            at.setPosition(start + int(i) + 1);
            if (const wm_TextAttachment *object = attachment_of(at.charFormat())) {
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
}
