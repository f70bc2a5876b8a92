#pragma once

#include "ui/controls/wm_button.h"
#include "ui/controls/wm_scroller.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QList>
#include <QScrollArea>
#include <QWidget>

class wm_MindMapScrollViewDelegate
{
public:
    virtual ~wm_MindMapScrollViewDelegate() = default;
    // Ctrl+wheel: zoom by factor around the pointer.
    virtual void mindmap_scrollview_zooming(double factor) = 0;
};

// The scroller of the map: the kit's knob over the editor's background. An
// overlay scroller: its knob shows while the map scrolls, when the map's
// size changes and while the pointer is over it, and fades out half a
// second after.
class wm_MindMapScroller : public wm_Scroller
{
    Q_OBJECT
public:
    explicit wm_MindMapScroller(QWidget *parent = nullptr);
    // Shows the knob and fades it out after the pause.
    void flash();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    class QTimer *m_hide = nullptr;
    class QPropertyAnimation *m_fade = nullptr;
};

// The scroll view around the map: Ctrl and the wheel zoom, anything else
// scrolls.
class wm_MindMapScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit wm_MindMapScrollView(QWidget *parent = nullptr);
    void set_action_delegate(wm_MindMapScrollViewDelegate *d) { m_delegate.set(d); }
    // A wheel turn's zoom factor: the vertical delta in lines over 60, plus
    // one, kept within [0.5, 2] so one event never zooms to nothing.
    static double zoom_factor(QPoint angle_delta);
    // Keeps the map's viewport below a strip of the given height at the
    // top, which shows the map's background (the window's toolbar stands
    // there).
    void set_top_inset(int height);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    wm_WeakDelegate<wm_MindMapScrollViewDelegate> m_delegate;
};

class wm_MindMapStyleMenuViewDelegate
{
public:
    virtual ~wm_MindMapStyleMenuViewDelegate() = default;
    virtual void mindmap_style_selected(qint64 style) = 0;
};

// The row of five style buttons in the style popover; the style in use is
// marked.
class wm_MindMapStyleMenuView : public QWidget, public wm_ButtonDelegate
{
    Q_OBJECT
public:
    wm_MindMapStyleMenuView(const QRect &frame, qint64 selected_style, QWidget *parent = nullptr);
    // The five buttons side by side, with a margin of 2 around them.
    static constexpr int k_button_width = 44;
    static QSize content_size() { return {2 + 5 * (k_button_width + 2), 39}; }
    void theme_changed();
    void btn_click(wm_Button *btn) override;
    void set_action_delegate(wm_MindMapStyleMenuViewDelegate *d) { m_delegate.set(d); }
    const QList<wm_Button *> &buttons() const { return m_buttons; }
    qint64 selected_style() const { return m_sel_style; }

private:
    qint64 m_sel_style;
    QList<wm_Button *> m_buttons;
    wm_WeakDelegate<wm_MindMapStyleMenuViewDelegate> m_delegate;
};
