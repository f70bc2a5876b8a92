/*
 * Fills a few font dictionaries in load_def, which the parser draws on for plain, bold, italic and
 * code text, and later resizes a finished node text in scale_exported_content. Both steps share
 * m_italic_font: scaling recognises an italic run by comparing its font with that one, so the
 * match holds only for text carrying an equal font. Runs without a font pass through scaling
 * unchanged.
 */
#include "format/wm_markdown_export_mindmap.h"

#include "format/wm_code_font.h"
#include "format/wm_mindmap_sources.h"

#include <QImage>

static constexpr double kNodeFontSize = 18;

wm_MarkdownExportMindMap::wm_MarkdownExportMindMap() { load_def(); }

void wm_MarkdownExportMindMap::load_def()
{
    m_family = wm_mindmap_font_family();
    m_def_attr = {{WM_ATTR_FONT, font_with_family(m_family, kNodeFontSize, false, false)}};
    m_bold_attr = {{WM_ATTR_FONT, font_with_family(m_family, kNodeFontSize, true, false)}};
    m_italic_font = create_italic_font_with_fontname(m_family, kNodeFontSize);
    m_italic_attr = {{WM_ATTR_FONT, m_italic_font}};
    m_code_attr = {{WM_ATTR_FONT, font_with_family(wm_code_font_family(), kNodeFontSize, false, false)}};
}

std::optional<wm_AttributedString> wm_MarkdownExportMindMap::_image(const QString &key, const QString &,
                                                                    const QString &, qint64, qint64, bool, bool,
                                                                    bool)
{
    QImage image = wm_mindmap_large_preview(key);
    // A key without a preview yields no object at all, rather than a placeholder character holding
    // a null image.
    if (image.isNull())
        return std::nullopt;
    return wm_AttributedString(QStringLiteral("I"), {{WM_DOC_IMAGE, image}, {WM_DOC_KEY, key}});
}

std::optional<wm_AttributedString> wm_MarkdownExportMindMap::_link(const QString &text, const QString &,
                                                                   const QString &)
{
    return wm_AttributedString(text, m_def_attr);
}

wm_AttributedString wm_MarkdownExportMindMap::scale_exported_content(const wm_AttributedString &text,
                                                                     double scale)
{
    // The text is copied once and given its runs: appending run by run
    // grew the string again and again for every node of a map.
    wm_AttributedString out;
    out.reserve(text.length(), text.runs().size());
    out.append_text(text.string());
    for (const auto &run : text.runs()) {
        wm_Attributes a = run.attrs;
        const QVariant v = a.value(WM_ATTR_FONT);
        if (v.canConvert<QFont>()) {
            QFont f = v.value<QFont>();
            // Font equality includes the size, so this matches italic at the unscaled 18. The font
            // is then created anew at the target size, 18 * 1.5 = 27 for a scale of 1.5.
            if (f == m_italic_font) {
                f = create_italic_font_with_fontname(wm_mindmap_font_family(), kNodeFontSize * scale);
            } else if (f.pixelSize() > 0) {
                // Qt rejects a pixel size of zero or less, hence the floor: 18 * 0.02 rounds to 0
                // and becomes 1. A font sized in points reports -1 and takes the branch below.
                f.setPixelSize(qMax(1, qRound(f.pixelSize() * scale)));
            } else {
                f.setPointSizeF(f.pointSizeF() * scale);
            }
            a.set(WM_ATTR_FONT, f);
        }
        out.add_run(run.length, std::move(a));
    }
    return out;
}
