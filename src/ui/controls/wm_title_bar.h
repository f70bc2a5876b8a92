#pragma once

#include "ui/controls/wm_top_bar.h"
#include "ui/controls/wm_weak_delegate.h"

class wm_TitleBarDelegate
{
public:
    virtual ~wm_TitleBarDelegate() = default;
    virtual void titlebar_mouse_entered() = 0;
    virtual void titlebar_mouse_exit() = 0;
    virtual void titlebar_will_disappear() = 0;
};

// A translucent strip standing in for the window's title bar over
// full-height content. The host shows it by moving it to y 0; it slides out
// when the pointer leaves it (or moves into an end strip given by the
// margins) and tells the host on entering, leaving and disappearing.
class wm_TitleBar : public wm_TopBar
{
    Q_OBJECT
public:
    explicit wm_TitleBar(QWidget *parent = nullptr);

    // Places the bar; placing it at y 0 shows it and starts its pointer
    // check (moving it there does the same once the bar is on screen).
    void setFrame(const QRect &frame);
    void hide_me();
    void theme_changed();
    void blur();
    void check_mousepos() override;

    // The band between the margins, over the full height.
    QRectF active_area() const;

    wm_TitleBarDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_TitleBarDelegate *d) { m_delegate.set(d); }

protected:
    void moveEvent(QMoveEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void placed();

    wm_WeakDelegate<wm_TitleBarDelegate> m_delegate;
};
