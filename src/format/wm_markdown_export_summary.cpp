/*
 * Condenses a sheet into a short text in a plain and a bold font and ends the parse once the
 * laid-out height passes the limit. _begin_export clears the counters and the measure before the
 * other overrides build on them. The running heading count ties these together: it picks a
 * heading's font and decides whether lines may still be broken or are joined by blanks.
 */
#include "format/wm_markdown_export_summary.h"

#include "format/wm_markdown_export_title.h"
#include "platform/wm_localized.h"
#include "store/wm_string_utils.h"

#include <QFontDatabase>

wm_MarkdownExportSummary::wm_MarkdownExportSummary(double fontsize, double height, double width)
    : m_height(height), m_width(width), m_measure(width)
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    m_def_attr.set(WM_ATTR_FONT, font_with_family(family, fontsize, false, false));
    m_heading_attr.set(WM_ATTR_FONT, font_with_family(family, fontsize, true, false));
}

void wm_MarkdownExportSummary::_begin_export()
{
    // m_last_generate_loc is not cleared here, so a caller that reuses the object sets it to 0
    // first to tell a full parse from a stopped one.
    m_count = 0;
    m_heading_count = 0;
    m_measure.reset();
}

wm_Attributes wm_MarkdownExportSummary::_get_heading_attr(qint64)
{
    // Asking for the attribute is what counts a heading: a second call for the same heading would
    // use up another of the two bold places.
    ++m_heading_count;
    return m_heading_count <= 2 ? m_heading_attr : m_def_attr;
}

QString wm_MarkdownExportSummary::_get_new_line_char(QStringView line, QStringView next_line)
{
    if (m_heading_count > 1)
        return QStringLiteral(" ");
    if (line.startsWith(u'#') || next_line.startsWith(u'#'))
        return QStringLiteral("\n");
    return QStringLiteral(" ");
}

QString wm_MarkdownExportSummary::_get_empty_new_line_char(const QStringView *prev_line, QStringView next_line)
{
    // prev_line may be null, so it is tested before use. For "text", "", "# B" the empty line
    // yields the line end; after a heading, or once two are counted, it yields nothing.
    if (m_heading_count <= 1 && prev_line && !prev_line->isEmpty() && !prev_line->startsWith(u'#') &&
        next_line.startsWith(u'#'))
        return QStringLiteral("\n");
    return QString();
}

bool wm_MarkdownExportSummary::_should_stop(const wm_AttributedString &result, QStringView cur_para_text)
{
    // The result only grows while a text is parsed: measured as it grows,
    // not whole after every line (a head of n lines was laid out n times).
    const double h = m_measure.height(result);
    // The current line is counted before the height test, with one more for its line end: stopping
    // at the second of two lines of 10 and 5 characters gives 11 + 6 = 17.
    m_count += cur_para_text.size() + 1;
    if (h > m_height + 20) {
        m_last_generate_loc = quint64(m_count);
        return true;
    }
    return false;
}

std::optional<wm_AttributedString> wm_MarkdownExportSummary::_image(const QString &, const QString &,
                                                                    const QString &, qint64, qint64, bool head,
                                                                    bool tail, bool with_image)
{
    return wm_AttributedString(wm_image_placeholder_text(head, tail, with_image), m_def_attr);
}

std::optional<wm_AttributedString> wm_MarkdownExportSummary::_link(const QString &text, const QString &,
                                                                   const QString &)
{
    return wm_AttributedString(QStringLiteral("[%1]").arg(text), m_def_attr);
}

std::optional<wm_AttributedString> wm_MarkdownExportSummary::_table(const wm_Table &)
{
    return wm_AttributedString(QStringLiteral("[%1]").arg(wm_localized(QStringLiteral("flag_tbl"))), m_def_attr);
}

// As the editor shows it: a card saying "[Table]" for a flag the editor
// shows as a line of text would tell of a table the sheet does not show.
std::optional<wm_AttributedString> wm_MarkdownExportSummary::_unread_table(const wm_Table &, QStringView flag)
{
    return wm_AttributedString(flag.toString(), m_def_attr);
}

std::optional<wm_AttributedString> wm_MarkdownExportSummary::_ai_thinking(const QString &, const QString &)
{
    return wm_AttributedString(QStringLiteral("[%1]").arg(wm_localized(QStringLiteral("flag_ai"))), m_def_attr);
}
