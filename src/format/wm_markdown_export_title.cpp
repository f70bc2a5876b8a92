/*
 * Reduces images, links and tables to bare words without attributes, since a title is read as
 * plain text.
 */
#include "format/wm_markdown_export_title.h"

#include "platform/wm_localized.h"

QString wm_image_placeholder_text(bool head, bool tail, bool with_image)
{
    // In mid-paragraph with no image following, the result has a blank on both sides, " [image] ".
    // Before another image the trailing blank is left out, because that image brings its own
    // leading one and two would double the gap.
    return QStringLiteral("%1[%2]%3")
        .arg(head ? QString() : QStringLiteral(" "), wm_localized(QStringLiteral("flag_img")),
             tail || with_image ? QString() : QStringLiteral(" "));
}

std::optional<wm_AttributedString> wm_MarkdownExportTitle::_image(const QString &, const QString &,
                                                                  const QString &, qint64, qint64, bool head,
                                                                  bool tail, bool with_image)
{
    return wm_AttributedString(wm_image_placeholder_text(head, tail, with_image));
}

std::optional<wm_AttributedString> wm_MarkdownExportTitle::_link(const QString &text, const QString &,
                                                                 const QString &)
{
    return wm_AttributedString(text);
}

std::optional<wm_AttributedString> wm_MarkdownExportTitle::_table(const wm_Table &)
{
    return wm_AttributedString(wm_localized(QStringLiteral("flag_tbl")));
}
