// wm_Editor: the content operations the host's relays and the command popup
// reach, in the thin form they have until the editor's content operations
// are built in full: date and plain-text insertion, the
// caret context of the command popup, the mind map at the caret, and the
// paragraph edits a mind map asks for. The AI requests do nothing yet
// (whole-sheet formatting has a file of its own).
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

void wm_Editor::touchbar_mindmap()
{
    wm_EditorDelegate *d = action_delegate();
    if (!d || !m_sheet)
        return;
    const qsizetype N = storage()->length();
    qsizetype at = selected_range().location;
    if (at >= N && at > 0)
        at = N - 1;
    if (at >= N)
        return;
    const QString id = get_current_para_id(at);
    if (!ends_with(id, "unorderlist") && !ends_with(id, "heading") && !m_mindmap_leading_paras.contains(id))
        return;
    d->editor_open_mindmap(storage(), id, storage()->paragraph_range(at).location, m_folded_paras, m_folded_bullets,
                           QString(), false);
}

void wm_Editor::new_mindmap()
{
    if (!m_sheet)
        return;
    touchbar_mindmap();
}

void wm_Editor::select_para(const QString &, wm_Range para_range)
{
    const wm_Range r = para_range.intersection(wm_Range(0, storage()->length()));
    set_selected_range(text_view_will_change_selection(r, r));
    scroll_range_to_visible(r);
}

void wm_Editor::delete_para(const QString &, wm_Range para_range)
{
    if (!m_sheet)
        return;
    const CommandStep step(this);
    if (!change_text(para_range.intersection(wm_Range(0, storage()->length())), QString()))
        return;
    set_undo_action_name(QStringLiteral("UNDO_DELETE_PARA"));
    text_did_change();
}

QString wm_Editor::get_node_text_for_para_id(const QString &, wm_Range para_range) const
{
    QString text;
    const wm_Range r = para_range.intersection(wm_Range(0, storage()->length()));
    for (qsizetype p = r.location; p < r.end(); ++p)
        if (!is_hidden_position(p, nullptr) && char_at(p) != u'\n')
            text += char_at(p);
    return text;
}

void wm_Editor::apply_mindmap_node_text(const QString &, const QString &, wm_Range) {}
void wm_Editor::insert_topic(const QString &, const QString &, wm_Range, bool) {}
void wm_Editor::insert_subtopic(const QString &, const QString &, wm_Range) {}
void wm_Editor::move_para_to_parent(const QString &, wm_Range, const QString &, wm_Range) {}
void wm_Editor::move_para_above(const QString &, wm_Range, const QString &, wm_Range) {}
void wm_Editor::move_para_below(const QString &, wm_Range, const QString &, wm_Range) {}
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
void wm_Editor::ai_got_result(const QString &, const QVariantMap &, const QVariantList &) {}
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
