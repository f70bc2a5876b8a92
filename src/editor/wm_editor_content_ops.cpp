// wm_Editor: the content operations the host's relays and the command popup
// reach, in the thin form they have until the editor's content operations
// are built in full: the caret context of the command popup and the empty
// caret checks. The AI requests do nothing yet; the map's AI requests answer
// false (the mind map's edits, headings and whole-sheet formatting have files
// of their own).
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

void wm_Editor::aiview_exec_cmd(const QString &, const QString &) {}
void wm_Editor::aiview_commit(const QString &, const QString &, const QString &) {}
void wm_Editor::ai_discard(const QString &key)
{
    ai_delete(key, true);
}
void wm_Editor::ai_keep()
{
    if (!m_ai_confirms.empty())
        ai_keep(m_ai_confirms.begin()->first);
}
void wm_Editor::ai_discard()
{
    if (!m_ai_confirms.empty())
        ai_discard(m_ai_confirms.begin()->first);
}
void wm_Editor::ai_edit() {}
bool wm_Editor::ai_gen_article(const QString &, qsizetype)
{
    return false;
}
bool wm_Editor::ai_ext_node(const QString &, qsizetype, const QString &, wm_Range)
{
    return false;
}
void wm_Editor::ai_got_result(const QString &, const QString &, const QVariantList &) {}
void wm_Editor::ai_not_exists(const QString &) {}
void wm_Editor::ai_pending(const QString &) {}
void wm_Editor::ai_ratelimited(const QString &) {}
void wm_Editor::ai_err(const QString &) {}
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
QVariantMap wm_Editor::ai_commit_chat(const QString &, const QString &, const QVariantList &, bool)
{
    return {};
}
QVariantMap wm_Editor::ai_commit_brainstorm(const QString &, const QString &, bool)
{
    return {};
}
QVariantMap wm_Editor::ai_commit_ai(const QString &, const QString &, bool)
{
    return {};
}
