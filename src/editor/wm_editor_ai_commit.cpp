// wm_Editor: committing inline AI requests. Every AI command about the shown
// sheet passes here: the text it is about (the selection, else the whole
// sheet), the size rules, the queue, and — when the answer belongs in the
// sheet — the request flag, written where the answer is to stand and never
// inside a result region.
#include "editor/wm_editor.h"

#include "editor/wm_editor_ai_requests.h"
#include "editor/wm_editor_delegate.h"
#include "export/wm_export_markdown.h"
#include "format/wm_statistics.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"

#include <QVariantMap>

namespace {

// Types that need a text of some length to be worth an answer.
bool needs_long_text(const QString &ai_type)
{
    static const QStringList types = {QStringLiteral("ai_review"), QStringLiteral("chat_shendu"),
                                      QStringLiteral("shorten"),   QStringLiteral("summary"),
                                      QStringLiteral("ai_shorten"), QStringLiteral("ai_summary")};
    return types.contains(ai_type);
}

constexpr quint64 k_word_limit = 12601;

QVariantMap request_result(const QString &key, const QString &ai_type)
{
    if (key.isEmpty())
        return {};
    return {{QStringLiteral("key"), key}, {QStringLiteral("ai_type"), ai_type}};
}

// Earlier messages as the queue sends them: without the editor's own marks.
QVariantList plain_messages(QVariantList messages)
{
    for (QVariant &m : messages) {
        QVariantMap map = m.toMap();
        map.remove(QStringLiteral("added_breaks"));
        m = map;
    }
    return messages;
}

} // namespace

QString wm_Editor::ai_should_proc_text(wm_Range range) const
{
    const qsizetype len = storage()->length();
    if (!range.is_found() || range.location > len)
        return {};
    range.length = std::min(range.length, len - range.location);
    const QString md = storage()->full_string(range);
    wm_ExportMarkdownCopy writer;
    return writer.export_to_copy(md, true).trimmed();
}

QString wm_Editor::get_ai_should_proc_text(bool whole) const
{
    const wm_Range sel = selected_range();
    return ai_should_proc_text(wm_Range(0, whole ? storage()->length() : std::max<qsizetype>(0, sel.location)));
}

bool wm_Editor::check_ai_commit_size(const QString &text, const QString &ai_type, bool for_sel)
{
    wm_EditorDelegate *d = action_delegate();
    auto refuse = [d](const QString &key) {
        if (d)
            d->editor_show_notification(wm_localized(key));
        return false;
    };
    const QString empty_notice = for_sel ? QStringLiteral("ai_text_sel_empty") : QStringLiteral("ai_text_empty");
    if (!wm_editor_ai::allows_empty(ai_type) && text.trimmed().isEmpty())
        return refuse(empty_notice);
    quint64 chars = 0, words = 0;
    wm_Statistics::statistics(text, 0, k_word_limit, chars, words);
    if (words <= 62 && needs_long_text(ai_type))
        return refuse(empty_notice);
    if (words >= k_word_limit)
        return refuse(QStringLiteral("ai_text_too_large"));
    return true;
}

QVariantMap wm_Editor::ai_proc_sheet_with_ai_type(const QString &ai_type, const QString &from, bool is_musing)
{
    if (wm_EditorDelegate *d = action_delegate(); d && !d->editor_check_ai_privacy(ai_type))
        return {};
    storage()->finish_rendering();
    const wm_Range sel = selected_range();
    QString text;
    bool for_sel = false;
    if (!is_musing) {
        // One selected character is no selection: the whole sheet goes.
        for_sel = sel.length >= 2;
        text = for_sel ? ai_should_proc_text(sel) : get_ai_should_proc_text(true);
    }
    if (!check_ai_commit_size(text, ai_type, for_sel))
        return {};
    if (wm_editor_ai::result_at(ai_type, from) == QLatin1String("editor")) {
        // The answer goes after the selection, or at the end of the sheet.
        if (for_sel)
            place_caret(sel.end());
        else
            set_selected_range(wm_Range(sel.location, storage()->length() - sel.location));
    }
    return request_result(ai_commit(text, ai_type, from, QString(), QString(), for_sel), ai_type);
}

QVariantMap wm_Editor::ai_commit_ai(const QString &feature_id, const QString &from, bool is_musing)
{
    const QString type = wm_editor_ai::type_of_feature(feature_id);
    if (type.isEmpty())
        return {};
    return ai_proc_sheet_with_ai_type(type, from, is_musing);
}

QVariantMap wm_Editor::ai_commit_chat(const QString &question, const QString &from, const QVariantList &contexts,
                                      bool is_musing)
{
    const QString type = QStringLiteral("chat");
    if (wm_EditorDelegate *d = action_delegate(); d && !d->editor_check_ai_privacy(type))
        return {};
    storage()->finish_rendering();
    const wm_Range sel = selected_range();
    QString text;
    if (!is_musing)
        text = sel.length >= 2 ? ai_should_proc_text(sel) : get_ai_should_proc_text(true);
    const QString prompt = text.isEmpty() ? question : QStringLiteral("%1\n>>>>\n%2").arg(question, text);
    // Asked from the sheet, the answer stands at the caret.
    return request_result(ai_commit_at(prompt, type, from, contexts, wm_Range::none(), QString()), type);
}

QVariantMap wm_Editor::ai_commit_brainstorm(const QString &prompt, const QString &from, bool)
{
    const QString type = QStringLiteral("brainstorm");
    if (wm_EditorDelegate *d = action_delegate(); d && !d->editor_check_ai_privacy(type))
        return {};
    return request_result(ai_commit(prompt, type, from, QString(), QString(), false), type);
}

void wm_Editor::aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key)
{
    if (wm_EditorDelegate *d = action_delegate(); d && !d->editor_check_ai_privacy(ai_type))
        return;
    // Without a conversation to continue the prompt is asked at the caret:
    // the panel has closed as if it was sent.
    ai_commit(prompt, ai_type, QStringLiteral("editor"), prior_key, QString(), false);
}

void wm_Editor::aiview_exec_cmd(const QString &cmd, const QString &prior_key)
{
    close_ai_window();
    const bool continuing = !prior_key.isNull();
    wm_EditorDelegate *d = action_delegate();
    if (cmd == QLatin1String("insert_image") || cmd == QLatin1String("insert_link")) {
        if (continuing) {
            if (d)
                d->editor_show_notification(wm_localized(QStringLiteral("ai_no_image")));
        } else if (cmd == QLatin1String("insert_link")) {
            insert_link();
        } else if (d) {
            d->editor_insert_image();
        }
    } else if (cmd == QLatin1String("insert_date") && !continuing) {
        insert_date();
    }
}

wm_Range wm_Editor::ai_continue(const QString &prior_key) const
{
    if (auto it = m_ai_confirms.find(prior_key); it != m_ai_confirms.end())
        return wm_Range(it->second->full_range.end(), 0);
    qsizetype after = wm_Range::not_found;
    scan_ai_objects([&](qsizetype loc, wm_TextAttachmentAI *ai) {
        if (after == wm_Range::not_found && ai->is_confirm() && ai->key() == prior_key)
            after = loc + 1;
    });
    return wm_Range(after != wm_Range::not_found ? after : selected_range().end(), 0);
}

QString wm_Editor::ai_commit(const QString &prompt, const QString &ai_type, const QString &from,
                             const QString &prior_key, const QString &additional_insert_text, bool for_sel)
{
    if (!check_ai_commit_size(prompt, ai_type, for_sel))
        return {};
    storage()->finish_rendering();
    QVariantList contexts;
    wm_Range at;
    if (!prior_key.isEmpty()) {
        contexts = plain_messages(wm_editor_ai::decode(wm_editor_ai::context_for_ai(prior_key)));
        at = ai_continue(prior_key);
    } else if (!is_full_or_part_in_ai_confirm() || ai_type == QLatin1String("ext_node")) {
        const wm_Range sel = selected_range();
        if (sel.length > 0)
            place_caret(sel.end());
        at = selected_range();
    } else {
        // In or at a result region: past its end. A region that ends the
        // text leaves the end itself, after its flag.
        const qsizetype len = storage()->length();
        qsizetype p = selected_range().end();
        while (p < len && is_full_or_part_in_ai_confirm(wm_Range(p, 0)))
            ++p;
        at = wm_Range(p, 0);
    }
    return ai_commit_at(prompt, ai_type, from, contexts, at, additional_insert_text);
}

QString wm_Editor::ai_commit_at(const QString &prompt, const QString &ai_type, const QString &from,
                                const QVariantList &contexts, wm_Range sel_range,
                                const QString &additional_insert_text)
{
    if (!check_ai_commit_size(prompt, ai_type, false))
        return {};
    const QString key = wm_editor_ai::add_ai(prompt, contexts, ai_type);
    if (key.isEmpty())
        return {};
    if (m_sheet)
        m_sheet->set_used_ai();
    if (wm_editor_ai::result_at(ai_type, from) != QLatin1String("editor"))
        return key;
    if (!sel_range.is_found())
        sel_range = wm_Range(selected_range().end(), 0);
    // A request whose flag cannot stand in the sheet would be answered into
    // nowhere: it leaves the queue.
    if (!write_ai_request_flag(sel_range, key, prompt, additional_insert_text)) {
        wm_editor_ai::withdraw(key);
        return {};
    }
    return key;
}

bool wm_Editor::write_ai_request_flag(wm_Range range, const QString &key, const QString &prompt,
                                      const QString &additional_insert_text)
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    const qsizetype len = s->length();
    range.location = std::clamp<qsizetype>(range.location, 0, len);
    range.length = std::clamp<qsizetype>(range.length, 0, len - range.location);
    // On a line of its own: a break before it unless the paragraph is empty,
    // one after it unless one follows. The region remembers which breaks it
    // added, so discarding it takes exactly those.
    // (A position right after an object, such as an answer's flag ending
    // the text, also takes a break first.)
    const bool lead = range.length == 0 && (s->paragraph_range(range.location).length > 1 ||
                                            (range.location > 0 && char_at(range.location - 1) != u'\n'));
    const bool trail = !(range.end() < len && char_at(range.end()) == u'\n');
    // A break that ends the text opens the line the caret goes to: what is
    // written there later is the user's own paragraph, not the text the
    // request split.
    const bool ended_text = trail && range.end() >= len;
    const int bits = (lead ? wm_editor_ai::break_before : 0) | (trail ? wm_editor_ai::break_after : 0) |
                     (ended_text ? wm_editor_ai::break_after_ended_text : 0);
    const QVariantList messages = wm_editor_ai::with_added_breaks(
        {QVariantMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}, bits);
    const QString md = QStringLiteral("%1%2![ait:%3?%4]%5")
                           .arg(lead ? QStringLiteral("\n") : QString(), additional_insert_text, key,
                                wm_editor_ai::encode(messages), trail ? QStringLiteral("\n") : QString());
    return ai_self_change(range, md, QStringLiteral("UNDO_AI_COMMIT"), [this](wm_Range written) {
        // The answer to this very request is not held back for typing.
        m_last_edited_time = 0;
        place_caret(written.end());
        update_and_check(written);
        if (!wm_Options::shared_options()->typewriter_mode())
            scroll_range_to_visible(selected_range());
    });
}

bool wm_Editor::ai_self_change(wm_Range range, const QString &markdown, const QString &undo_name,
                               const std::function<void(wm_Range)> &made)
{
    const CommandStep step(this);
    storage()->prepare_for_generate_new_para_id();
    const wm_AttributedString text = render(markdown);
    // Set through the pipeline too: the change guard lets the region's own
    // change pass, and the last-edit stamp counts only the user's edits.
    m_ai_self_changing = true;
    const bool written = change_text(range, text);
    set_undo_action_name(undo_name);
    if (written && made)
        made(wm_Range(range.location, text.length()));
    m_ai_self_changing = false;
    return written;
}
