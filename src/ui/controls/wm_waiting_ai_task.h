#pragma once

#include <QPointF>
#include <QString>

// The AI action a window opened in its way (the phone binding, the AI
// consent) keeps for its host, which starts the action again once the
// window is done: its type, where the caret was, whether the prompt panel
// is to open and whether the action itself goes on.
class wm_WaitingAITask
{
public:
    QString ai_type() const { return m_ai_type; }
    void set_ai_type(const QString &t) { m_ai_type = t; }
    QPointF ai_caret_point() const { return m_ai_caret_point; }
    void set_ai_caret_point(QPointF p) { m_ai_caret_point = p; }
    bool need_show_ai_input() const { return m_need_show_ai_input; }
    void set_need_show_ai_input(bool on) { m_need_show_ai_input = on; }
    bool proceed_ai_task() const { return m_proceed_ai_task; }
    void set_proceed_ai_task(bool on) { m_proceed_ai_task = on; }

private:
    QString m_ai_type;
    QPointF m_ai_caret_point;
    bool m_need_show_ai_input = false;
    bool m_proceed_ai_task = false;
};
