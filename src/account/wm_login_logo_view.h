#pragma once

#include <QTimer>
#include <QWidget>

// The sign-in screen's animated logo: 58 frames in 2.9 s, repeated, in which
// the mark's three lines are written one after the other and then rest.
class wm_LoginLogoView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int frame_count = 58;

    explicit wm_LoginLogoView(QWidget *parent = nullptr);
    int frame() const { return m_frame; }
    void set_frame(int frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_frame = 1;
};
