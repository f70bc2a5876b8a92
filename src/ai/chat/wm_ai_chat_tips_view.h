#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// The line at the end of a conversation while its answer is awaited: the
// word "Thinking" after an icon that cycles through three frames and a blank,
// one step every half second. Its timer lives as long as the line.
class wm_AIChatThinkingView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_AIChatThinkingView(QWidget *parent = nullptr);

    void place_controls(double width);
    double should_height() const { return m_should_height; }
    void theme_changed();

    int step() const { return m_ai_thinking_steps; }
    bool icon_blank() const { return m_icon->pixmap().isNull(); }
    bool ticking() const { return m_timer.isActive(); }
    // One step of the animation (the timer's).
    void on_timer();

private:
    QString m_text;
    QLabel *m_text_view = nullptr;
    QLabel *m_icon = nullptr;
    QTimer m_timer;
    int m_ai_thinking_steps = 0;
    double m_should_height = 0;
};

// One centred line of tip text among the messages (a request refused, an
// answer that goes into the sheet); it wraps within its width.
class wm_AIChatTipsView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_AIChatTipsView(const QString &text, QWidget *parent = nullptr);

    void place_controls(double width);
    double should_height() const { return m_should_height; }
    void theme_changed();
    QString text() const { return m_text; }

private:
    QString m_text;
    QLabel *m_label = nullptr;
    double m_should_height = 0;
};

// A rounded box with a 1-point border: the chat input's frame, a message's
// floating menu.
class wm_AIRoundedFrame : public QWidget
{
public:
    wm_AIRoundedFrame(double radius, QWidget *parent = nullptr) : QWidget(parent), m_radius(radius) {}
    void set_colors(const QColor &background, const QColor &border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    QColor m_background, m_border;
};
