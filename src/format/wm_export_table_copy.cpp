/*
 * Turns the Markdown of one table cell into text for a copied table, either as pipe-table Markdown
 * or as HTML. The Markdown writer works on the raw text line by line, while the HTML writer has
 * the shared exporter parse the cell and then goes through the resulting runs in order. Neither
 * keeps state between calls, and the HTML page wrapper is left to the caller.
 */
#include "format/wm_export_table_copy.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_exporter.h"

#include <QStringList>

// Line ends become blanks, so the cell stays on one row: "a|b\nc" gives "a\|b c ". An empty cell
// still splits into one empty line and gives a single blank.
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

namespace {

// An empty result means the format has no tag, and the caller then writes the text bare.
QString tag_for(const QString &format)
{
    if (format == QLatin1String("bold"))
        return QStringLiteral("b");
    if (format == QLatin1String("italic"))
        return QStringLiteral("i");
    if (format == QLatin1String("code"))
        return QStringLiteral("code");
    if (format == QLatin1String("delete"))
        return QStringLiteral("del");
    if (format == QLatin1String("marked"))
        return QStringLiteral("mark");
    return QString();
}

} // namespace

QString wm_ExportHTMLTableCopy::export_to_copy(const QString &cell_markdown) const
{
    // Walk the parsed cell: markers are skipped, inline runs become their
    // tags, links and URLs anchors; comments, images, footnotes and nested
    // tables have no place in a copied cell.
    const wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(cell_markdown);
    const QString &s = doc.string();
    QString out;
    for (const auto &run : doc.runs()) {
        const wm_Attributes &a = run.attrs;
        if (a.string(WM_ATTR_FLAG) == QLatin1String("1") || a.string(WM_DOC_COMMENT) == QLatin1String("1"))
            continue;
        const QString format = a.string(WM_DOC_FORMAT);
        if (format == QLatin1String("image") || format == QLatin1String("footnote") ||
            format == QLatin1String("table"))
            continue;
        if (format == QLatin1String("link")) {
            // Both values go into one arg call, so a "%2" inside the address is not taken for a
            // placeholder.
            out += QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(a.string(WM_DOC_URL).toHtmlEscaped(), a.string(WM_DOC_TEXT).toHtmlEscaped());
            continue;
        }
        QStringList lines = s.mid(run.start, run.length).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out += QLatin1String("<br/>");
            const QString text = lines[i].toHtmlEscaped();
            // The break is already written, so an empty line keeps its "<br/>" but gets no empty
            // tag pair.
            if (text.isEmpty())
                continue;
            if (format == QLatin1String("url")) {
                out += QStringLiteral("<a href=\"%1\">%1</a>").arg(text);
                continue;
            }
            const QString tag = tag_for(format);
            // Tags are closed on each line: bold "a\nb" gives "<b>a</b><br/><b>b</b>".
            out += tag.isEmpty() ? text : QStringLiteral("<%1>%2</%1>").arg(tag, text);
        }
    }
    return out;
}

// Leaves the body open; get_html_wrapper_footer closes it.
QString wm_ExportHTMLTableCopy::get_html_wrapper_header()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<style>body{font-size:18px;}</style></head><body>");
}

QString wm_ExportHTMLTableCopy::get_html_wrapper_footer() { return QStringLiteral("</body></html>"); }
