#pragma once

#include <QWidget>

// The AI chat pane of the main window. For now an empty pane in the theme's
// library colours: the chat itself comes with the AI assistant.
class wm_AIChatView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_AIChatView(QWidget *parent = nullptr);

    void place_controls() {}
    void theme_changed();
    void app_got_focus();
    void app_lost_focus();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_app_focusing = true;
};
