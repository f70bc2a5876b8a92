#include "platform/wm_attributed_string.h"
#include "store/wm_string_utils.h"

#include <QFont>
#include <QTextLayout>

#include <vector>

namespace {

constexpr double kColumnHeight = 10000.0;

struct LineMetrics
{
    double width;
    double ascent;
    double descent;
    double leading;
};

QFont font_at(const wm_AttributedString &text, qsizetype pos)
{
    if (text.is_empty())
        return QFont();
    const QVariant v = text.attribute(WM_ATTR_FONT, std::min(pos, text.length() - 1));
    return v.canConvert<QFont>() ? v.value<QFont>() : QFont();
}

bool is_paragraph_break(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

// Lays the text out paragraph by paragraph in a column of the given width
// and answers the lines whose bottom lies inside the column's height. A
// break at the very end opens no further line.
std::vector<LineMetrics> lay_out(double width, const wm_AttributedString &text)
{
    std::vector<LineMetrics> lines;
    const QString &s = text.string();
    double y = 0;
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = start;
        while (end < s.size() && !is_paragraph_break(s.at(end)))
            ++end;
        const QString para = s.mid(start, end - start);
        QTextLayout layout(para, font_at(text, start));
        QList<QTextLayout::FormatRange> formats;
        text.for_each_attribute(WM_ATTR_FONT, {start, end - start}, [&](const QVariant &v, wm_Range r) {
            if (!v.canConvert<QFont>())
                return;
            QTextLayout::FormatRange fr;
            fr.start = int(r.location - start);
            fr.length = int(r.length);
            fr.format.setFont(v.value<QFont>());
            formats.append(fr);
        });
        layout.setFormats(formats);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const double h = line.ascent() + line.descent() + line.leading();
            if (y + h > kColumnHeight)
                break;
            lines.push_back({line.naturalTextWidth(), line.ascent(), line.descent(), line.leading()});
            y += h;
        }
        layout.endLayout();
        if (y >= kColumnHeight)
            break;
        // "\r\n" is one break.
        if (end + 1 < s.size() && s.at(end) == QLatin1Char('\r') && s.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

} // namespace

double wm_StringUtils::first_line_height_for_width(double width, const wm_AttributedString &text)
{
    const std::vector<LineMetrics> lines = lay_out(width, text);
    if (lines.empty())
        return 0;
    return lines.front().ascent + lines.front().descent + lines.front().leading;
}

QSizeF wm_StringUtils::size_for_width(double width, const wm_AttributedString &text, qint64 *line_count,
                                      bool add_linespacing)
{
    const std::vector<LineMetrics> lines = lay_out(width, text);
    if (line_count)
        *line_count = lines.empty() ? 1 : qint64(lines.size());
    if (lines.empty())
        return QSizeF(0, 0);
    double height = 0, widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineMetrics &l = lines[i];
        const double h = l.ascent + l.descent + l.leading;
        height += h;
        if (add_linespacing && i + 1 < lines.size() && l.leading <= 0)
            height += h * 0.0182;
        widest = std::max(widest, l.width);
    }
    return QSizeF(lines.size() == 1 ? widest : width, height);
}
