// wm_Editor: the content operations the host's relays and the command popup
// reach, in the thin form they have until the editor's content operations
// are built in full: the caret context of the command popup and the empty
// caret checks, and the insertion of a chat's answer (the mind map's edits
// and AI requests, headings, whole-sheet formatting and the inline AI
// requests have files of their own).
#include "editor/wm_editor.h"

#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>

namespace {
bool ends_with(const QString &s, const char *suffix)
{
    return s.endsWith(QLatin1String(suffix));
}
} // namespace

void wm_Editor::at_empty(bool *at_empty, bool *full_empty) const
{
    wm_TextStorage *s = storage();
    const qsizetype caret = selected_range().location;
    QString para = caret < s->length() || caret == 0 ? get_current_para_text(std::min(caret, s->length()), nullptr)
                                                     : QString();
    para.remove(u'\n');
    // The typed trigger ("/" or "、") does not count.
    if (para == QLatin1String("/") || para == QStringLiteral("\u3001"))
        para.clear();
    if (at_empty)
        *at_empty = para.trimmed().isEmpty();
    if (full_empty) {
        QString all = s->string();
        all.remove(u'/').remove(u'\u3001');
        *full_empty = all.trimmed().isEmpty();
    }
}

void wm_Editor::ai_insert_text(const QString &markdown)
{
    if (!m_sheet || markdown.isEmpty())
        return;
    _check_selected_full_unorder_list_para(false, false);
    user_edit(selected_range(), markdown, QStringLiteral("UNDO_INSERTTEXT"));
}
void wm_Editor::ai_insert_html_text(const QString &html)
{
    ai_insert_text(QTextDocumentFragment::fromHtml(html).toPlainText());
}
