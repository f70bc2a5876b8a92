// wm_Editor: inline AI answers once the AI manager reports them — placed as
// a result region, or held back in their request flag while the user is
// busy — and what the user does with a region afterwards from the menus
// (keep, discard, continue). The flag is looked up by key in the editor's
// own text each time, so an answer for a sheet not shown changes nothing
// and waits in the queue until its sheet is shown again.
#include "editor/wm_editor.h"

#include "editor/wm_editor_ai_requests.h"
#include "editor/wm_editor_delegate.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_api_scheduler.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

double wm_Editor::ai_now() const
{
    return m_ai_clock ? m_ai_clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

qsizetype wm_Editor::find_ai_request_flag(const QString &key, wm_TextAttachmentAI **object) const
{
    qsizetype found = wm_Range::not_found;
    scan_ai_objects([&](qsizetype loc, wm_TextAttachmentAI *ai) {
        if (found != wm_Range::not_found || ai->is_confirm() || ai->key() != key)
            return;
        found = loc;
        if (object)
            *object = ai;
    });
    return found;
}

void wm_Editor::ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages)
{
    const bool forced = m_force_update_ai;
    m_force_update_ai = false; // the next arrival, whatever its key, uses the mark
    if (messages.isEmpty() || key.isEmpty() || cur_msg.isEmpty() || !m_sheet)
        return;
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    const double typing_left = m_last_edited_time + m_ai_hold_back_seconds - ai_now();
    QObject *const panel = navi->cur_ai_vc<QObject>();
    QObject *const popup = navi->cur_insight_vc<QObject>();
    bool hold = panel || popup || typing_left >= 0;
    if (wm_editor_ai::trimmed_for_censor(cur_msg) == wm_editor_ai::censor_marker())
        hold = false;

    wm_TextStorage *s = storage();
    s->finish_rendering();
    wm_TextAttachmentAI *object = nullptr;
    const qsizetype loc = find_ai_request_flag(key, &object);
    if (loc == wm_Range::not_found || !object)
        return; // not in this text: the answer stays queued for its sheet
    wm_editor_ai::fill_fields(*object);
    const int bits = wm_editor_ai::added_breaks(object->context);
    const qsizetype len = s->length();

    wm_Range range(loc, 1);
    QString md;
    if (object->in_unorderlist) {
        // In a list the answer becomes items at the request's level, the
        // flag ending the last one.
        range = s->paragraph_range(loc);
        // The item's level as its Markdown writes it.
        const QString para_md = s->full_string(range);
        qsizetype level = 0;
        while (level < para_md.size() && para_md.at(level) == QLatin1Char('\t'))
            ++level;
        const QString tabs(level, QLatin1Char('\t'));
        QString answer = cur_msg;
        while (answer.endsWith(QLatin1Char('\n')))
            answer.chop(1);
        QStringList items;
        for (const QString &line : answer.split(QLatin1Char('\n')))
            items << tabs + QStringLiteral("- ") + line;
        const QString list_text = items.join(QLatin1Char('\n'));
        const QVariantList kept =
            wm_editor_ai::with_added_breaks(wm_editor_ai::replace_cur_msg(messages, list_text), bits);
        md = QStringLiteral("%1![aic:%2?%3]\n").arg(list_text, wm_editor_ai::create_key(), wm_editor_ai::encode(kept));
    } else {
        if (!forced) {
            const QRectF R = rect_for_range(wm_Range(loc, 1));
            const QRectF V = visible_rect();
            if (R.bottom() < V.top())
                hold = true; // above the view: placing it would move what the user reads
            else if (R.top() > V.bottom())
                hold = false;
        }
        if (hold && !forced) {
            if (typing_left >= 0)
                recheck_held_ai_after(typing_left);
            // Nothing else brings it out once the AI panel or the command
            // popup that held it back has gone.
            for (QObject *covering : {panel, popup})
                if (covering)
                    connect(covering, &QObject::destroyed, this, &wm_Editor::check_folded_got_result_ai,
                            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
            if (object->got_result == cur_msg) {
                wm_editor_ai::processed(key); // held back already
                return;
            }
            object->context =
                wm_editor_ai::encode(wm_editor_ai::with_added_breaks(wm_editor_ai::replace_cur_msg(messages, cur_msg), bits));
            object->got_result = cur_msg;
            md = QStringLiteral("![ait:%1?%2]").arg(key, object->context);
        } else {
            const bool lead = loc > 0 && char_at(loc - 1) != u'\n';
            const bool trail = loc + 1 < len && char_at(loc + 1) != u'\n';
            const int placed_bits = bits < 0 ? -1
                                             : bits | (lead ? wm_editor_ai::break_before : 0) |
                                                   (trail ? wm_editor_ai::break_after : 0);
            const QVariantList kept =
                wm_editor_ai::with_added_breaks(wm_editor_ai::replace_cur_msg(messages, cur_msg), placed_bits);
            md = QStringLiteral("%1%2\n![aic:%3?%4]%5")
                     .arg(lead ? QStringLiteral("\n") : QString(), cur_msg, wm_editor_ai::create_key(),
                          wm_editor_ai::encode(kept), trail ? QStringLiteral("\n") : QString());
        }
    }

    ai_self_change(range, md, QStringLiteral("UNDO_AI_GOTRESULT"), [this, &key](wm_Range written) {
        update_and_check(written);
        // Only an answer that stands in the text leaves the queue; a refused
        // one comes again.
        wm_editor_ai::processed(key);
        wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
    });
}

void wm_Editor::recheck_held_ai_after(double seconds)
{
    if (!m_ai_hold_back_timer) {
        m_ai_hold_back_timer = new QTimer(this);
        m_ai_hold_back_timer->setSingleShot(true);
        // Every held answer comes again; one the user is still typing near
        // is held once more and sets the timer anew.
        connect(m_ai_hold_back_timer, &QTimer::timeout, this, &wm_Editor::check_folded_got_result_ai);
    }
    // A little past the end of the pause, so that the arrival no longer
    // counts as within it.
    m_ai_hold_back_timer->start(int(seconds * 1000) + 50);
}

void wm_Editor::clicked_on_folded_ai(const QString &key, const QString &context)
{
    m_force_update_ai = true;
    wm_editor_ai::redeliver(key, context);
}

void wm_Editor::replay_ai_answers()
{
    QList<std::pair<QString, QString>> requests;
    scan_ai_objects([&](qsizetype, wm_TextAttachmentAI *ai) {
        if (!ai->is_confirm())
            requests.append({ai->key(), ai->context});
    });
    for (const auto &[key, context] : requests)
        wm_editor_ai::redeliver(key, context);
}

QString wm_Editor::key_in_ai_confirm(wm_Range range) const
{
    for (const auto &[key, rec] : m_ai_confirms) {
        const wm_Range msg = rec->cur_msg_range;
        if (msg.location <= range.location && range.end() <= msg.end())
            return key;
    }
    return {};
}

void wm_Editor::ai_keep()
{
    const QString key = key_in_ai_confirm(selected_range());
    if (!key.isEmpty())
        ai_confirm(key, true);
}

void wm_Editor::ai_discard()
{
    const QString key = key_in_ai_confirm(selected_range());
    if (!key.isEmpty())
        ai_delete(key, true);
}

void wm_Editor::ai_discard(const QString &key)
{
    ai_delete(key, true);
}

void wm_Editor::ai_edit()
{
    const QString key = key_in_ai_confirm(selected_range());
    if (key.isEmpty())
        return;
    // A region out of view has no box yet: it is scrolled to first.
    if (auto it = m_ai_confirms.find(key); it != m_ai_confirms.end() && it->second->full_rect.isEmpty()) {
        scroll_range_to_visible(it->second->full_range);
        refresh_editor();
    }
    const auto it = m_ai_confirms.find(key);
    continue_ai(key, it != m_ai_confirms.end() ? it->second->full_rect : QRectF());
}

void wm_Editor::copy_aic()
{
    const wm_TextAttachmentPtr object = selected_ai_confirm();
    auto *ai = static_cast<wm_TextAttachmentAI *>(object.data());
    if (!ai || ai->in_unorderlist)
        return;
    wm_editor_ai::fill_fields(*ai);
    if (ai->user_msg.isEmpty())
        return;
    // Only the request as plain text: whatever the clipboard held goes.
    auto *mime = new QMimeData;
    mime->setText(wm_editor_ai::request_only(ai->user_msg));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void wm_Editor::ai_not_exists(const QString &key)
{
    ai_delete(key, true);
}

void wm_Editor::ai_pending(const QString &key)
{
    // The request waits while the server holds AI requests back: its region
    // stays, the user is told.
    if (find_ai_request_flag(key, nullptr) == wm_Range::not_found)
        return;
    if (wm_EditorDelegate *d = action_delegate())
        d->editor_show_notification(wm_localized(QStringLiteral("ai_pending")));
}

void wm_Editor::ai_ratelimited(const QString &key)
{
    ai_delete(key, true);
    if (wm_EditorDelegate *d = action_delegate())
        d->editor_show_notification(wm_localized(QStringLiteral("request_more_times")));
}

void wm_Editor::ai_err(const QString &key)
{
    ai_delete(key, true);
    if (wm_EditorDelegate *d = action_delegate())
        d->editor_show_notification(wm_localized(QStringLiteral("ai_err")));
}
