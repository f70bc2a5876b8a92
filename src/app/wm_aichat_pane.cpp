/*
 * Passes calls both ways between the main view and the AI chat view. Pane calls reach the chat
 * view while it exists; commits from the chat view go to the main view, whose reply map is cut
 * down to its key. The result calls, such as ai_pending(), carry a key too.
 */
#include "app/wm_aichat_pane.h"

#include "app/wm_main_view.h"

namespace {
// A map without "key" gives an empty string: {"key": "k1"} yields "k1", {} yields "".
QString key_of(const QVariantMap &queued)
{
    return queued.value(QStringLiteral("key")).toString();
}
} // namespace

// The view is made without a parent, and belongs to whatever widget later takes it in. m_view
// turns null when it is deleted, hence the checks below.
wm_AIChatPane::wm_AIChatPane(wm_MainView *main_view) : m_main_view(main_view), m_view(new wm_AIChatView)
{
    m_view->set_action_delegate(this);
}

QWidget *wm_AIChatPane::widget()
{
    return m_view;
}

void wm_AIChatPane::place_controls()
{
    if (m_view)
        m_view->place_controls();
}

void wm_AIChatPane::theme_changed()
{
    if (m_view)
        m_view->theme_changed();
}

void wm_AIChatPane::end_slide()
{
    if (m_view)
        m_view->end_slide();
}

void wm_AIChatPane::app_got_focus()
{
    if (m_view)
        m_view->app_got_focus();
}

void wm_AIChatPane::app_lost_focus()
{
    if (m_view)
        m_view->app_lost_focus();
}

void wm_AIChatPane::set_sheet(const QString &sheet_guid, const QString &hint, bool locked)
{
    if (m_view)
        m_view->set_sheet(sheet_guid, hint, locked);
}

void wm_AIChatPane::ai_exec(const QString &feature_id)
{
    if (m_view)
        m_view->ai_exec(feature_id);
}

// Only the key goes on; the message and the list are left unnamed because the view is not given
// them.
void wm_AIChatPane::ai_got_result(const QString &key, const QString &, const QVariantList &)
{
    if (m_view)
        m_view->ai_got_result(key);
}

void wm_AIChatPane::ai_not_exists(const QString &key)
{
    if (m_view)
        m_view->ai_not_exists(key);
}

void wm_AIChatPane::ai_pending(const QString &key)
{
    if (m_view)
        m_view->ai_pending(key);
}

void wm_AIChatPane::ai_ratelimited(const QString &key)
{
    if (m_view)
        m_view->ai_ratelimited(key);
}

void wm_AIChatPane::ai_err(const QString &key)
{
    if (m_view)
        m_view->ai_err(key);
}

QString wm_AIChatPane::aichat_view_commit_chat(const QString &text, const QString &from, const QVariantList &contexts)
{
    // The check covers a pane made without a main view, which answers with an empty key. The
    // pointer is a plain one, so the main view must outlive these calls.
    return m_main_view ? key_of(m_main_view->aichat_view_commit_chat(text, from, contexts)) : QString();
}

QString wm_AIChatPane::aichat_view_commit_brainstorm(const QString &text, const QString &from)
{
    return m_main_view ? key_of(m_main_view->aichat_view_commit_brainstorm(text, from)) : QString();
}

QString wm_AIChatPane::aichat_view_commit_ai(const QString &feature_id, const QString &from)
{
    return m_main_view ? key_of(m_main_view->aichat_view_commit_ai(feature_id, from)) : QString();
}

void wm_AIChatPane::aichat_view_insert_to_sheet(const QString &text, bool html)
{
    if (m_main_view)
        m_main_view->aichat_view_insert_to_sheet(text, html);
}
