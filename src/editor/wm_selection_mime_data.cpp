/*
 * Answers clipboard and drop requests for a piece of Markdown. formats() and hasFormat() announce
 * the same three types before any conversion has run, beside whatever the base class holds.
 * retrieveData() then makes good on them from m_markdown and leaves other types to the base class.
 */
#include "editor/wm_selection_mime_data.h"

#include "export/wm_export_html.h"
#include "export/wm_export_txt.h"

namespace {
const QString kHtml = QStringLiteral("text/html");
const QString kText = QStringLiteral("text/plain");
} // namespace

wm_SelectionMimeData::wm_SelectionMimeData(const QString &own_type, const QString &markdown)
    : m_own_type(own_type), m_markdown(markdown)
{
}

QStringList wm_SelectionMimeData::formats() const
{
    QStringList out = QMimeData::formats();
    for (const QString &f : {kHtml, kText, m_own_type})
        if (!out.contains(f))
            out.append(f);
    return out;
}

bool wm_SelectionMimeData::hasFormat(const QString &mimetype) const
{
    return mimetype == kHtml || mimetype == kText || mimetype == m_own_type || QMimeData::hasFormat(mimetype);
}

QVariant wm_SelectionMimeData::retrieveData(const QString &mimetype, QMetaType type) const
{
    if (mimetype == m_own_type)
        return m_markdown.toUtf8();
    if (mimetype == kHtml) {
        // The optional, not an empty string, tells whether the export has run, so an empty result
        // is kept too.
        if (!m_html)
            m_html = wm_ExportHTMLCopy().export_to_copy(m_markdown);
        return *m_html;
    }
    if (mimetype == kText) {
        if (!m_text)
            m_text = wm_ExportTXTCopy().export_to_copy(m_markdown);
        return *m_text;
    }
    return QMimeData::retrieveData(mimetype, type);
}
