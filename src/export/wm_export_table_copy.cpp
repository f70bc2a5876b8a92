#include "export/wm_export_table_copy.h"

#include <QStringList>

QString wm_ExportMarkdownTableCopy::export_to_copy(const QString &cell_markdown) const
{
    QString out;
    for (const QString &line : cell_markdown.split(QLatin1Char('\n'))) {
        QString l = line;
        l.replace(QLatin1Char('|'), QLatin1String("\\|"));
        out += l;
        out += QLatin1Char(' ');
    }
    return out;
}

QString wm_ExportHTMLTableCopy::export_to_copy(const QString &cell_markdown) const
{
    QStringList lines = cell_markdown.split(QLatin1Char('\n'));
    for (QString &l : lines)
        l = l.toHtmlEscaped();
    return lines.join(QLatin1String("<br/>"));
}

QString wm_ExportHTMLTableCopy::get_html_wrapper_header()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<style>body{font-size:18px;}</style></head><body>");
}

QString wm_ExportHTMLTableCopy::get_html_wrapper_footer() { return QStringLiteral("</body></html>"); }
