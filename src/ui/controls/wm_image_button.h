/*
 * Declares a button that keeps the image on show, m_image, apart from its three state images.
 * show_content picks one of the three for a look and copies it to m_image, which is all that
 * paint_content draws. A click goes either to the delegate or to the clicked signal, not to both.
 */
#pragma once

#include "ui/controls/wm_state_button.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QImage>

class wm_ImageButton;

class wm_ImageButtonDelegate
{
public:
    virtual ~wm_ImageButtonDelegate() = default;
    virtual void image_btn_click(wm_ImageButton *btn) = 0;
};

// A push button that shows only an image, one per state.
class wm_ImageButton : public wm_StateButton
{
    Q_OBJECT
public:
    explicit wm_ImageButton(QWidget *parent = nullptr);

    QImage normal_image() const { return m_normal_image; }
    void set_normal_image(const QImage &image);
    QImage mouseover_image() const { return m_mouseover_image; }
    // Stores the image without a repaint: it appears when show_content next runs for Look::Over.
    void set_mouseover_image(const QImage &image) { m_mouseover_image = image; }
    QImage mousedown_image() const { return m_mousedown_image; }
    void set_mousedown_image(const QImage &image) { m_mousedown_image = image; }

    // The image on show.
    QImage image() const { return m_image; }

    wm_ImageButtonDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_ImageButtonDelegate *d) { m_delegate.set(d); }

protected:
    void show_content(Look look) override;
    void report_click() override;
    double default_disabled_alpha() const override { return 0.5; }
    void paint_content(QPainter &p) override;

private:
    QImage m_normal_image;
    QImage m_mousedown_image;
    QImage m_mouseover_image;
    QImage m_image;
    wm_WeakDelegate<wm_ImageButtonDelegate> m_delegate;
};
