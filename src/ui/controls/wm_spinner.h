#pragma once

#include <QTimer>
#include <QWidget>

// A spinning progress indicator (the account screens; the editor's caret
// while a pasted page's pictures download): twelve spokes turning while
// started; hidden while stopped.
class wm_Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit wm_Spinner(QWidget *parent = nullptr);

    void start();
    void stop();
    bool spinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
