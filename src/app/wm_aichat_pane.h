#pragma once

#include "ai/chat/wm_aichat_view.h"
#include "services/wm_main_view_panes.h"

#include <QPointer>

class wm_MainView;

// The chat pane of the main window: the AI chat view behind the main view's
// pane calls, its commits and inserts handed to the main view (which passes
// them to the editor).
class wm_AIChatPane : public wm_ChatPane, public wm_AIChatViewDelegate
{
public:
    explicit wm_AIChatPane(wm_MainView *main_view);
    QWidget *widget() override;
    wm_AIChatView *view() const { return m_view; }

    void place_controls() override;
    void theme_changed() override;
    void end_slide() override;
    void app_got_focus() override;
    void app_lost_focus() override;
    void set_sheet(const QString &sheet_guid, const QString &hint, bool locked) override;
    void ai_exec(const QString &feature_id) override;
    void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages) override;
    void ai_not_exists(const QString &key) override;
    void ai_pending(const QString &key) override;
    void ai_ratelimited(const QString &key) override;
    void ai_err(const QString &key) override;

    QString aichat_view_commit_chat(const QString &text, const QString &from, const QVariantList &contexts) override;
    QString aichat_view_commit_brainstorm(const QString &text, const QString &from) override;
    QString aichat_view_commit_ai(const QString &feature_id, const QString &from) override;
    void aichat_view_insert_to_sheet(const QString &text, bool html) override;

private:
    wm_MainView *m_main_view;
    QPointer<wm_AIChatView> m_view;
};
