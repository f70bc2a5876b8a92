#pragma once

#include "platform/wm_attributed_string.h"
#include "platform/wm_paragraph_style.h"
#include "ui/controls/wm_state_button.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QImage>

#include <functional>

class wm_Button;

class wm_ButtonDelegate
{
public:
    virtual ~wm_ButtonDelegate() = default;
    virtual void btn_click(wm_Button *btn) = 0;
};

// The program's push button with a title per state. A click released inside
// the enabled button goes to the delegate when one is set, else to whatever
// is connected to clicked() (the button's target and action).
class wm_Button : public wm_StateButton
{
    Q_OBJECT
public:
    explicit wm_Button(QWidget *parent = nullptr);

    // A title in one font, colour and alignment.
    static wm_AttributedString make_title(const QString &text, const QFont &font, const QColor &color,
                                          wm_ParagraphStyle::Alignment align = wm_ParagraphStyle::Alignment::Center);

    wm_AttributedString normal_title() const { return m_normal_title; }
    void set_normal_title(const wm_AttributedString &t);
    wm_AttributedString mouseover_title() const { return m_mouseover_title; }
    void set_mouseover_title(const wm_AttributedString &t) { m_mouseover_title = t; }

    // The title on show; set directly it is kept until a state with a title
    // of its own replaces it.
    wm_AttributedString attributed_title() const { return m_title; }
    void set_attributed_title(const wm_AttributedString &t);

    // An image beside the title, on its leading side.
    QImage image() const { return m_image; }
    void set_image(const QImage &image);

    bool isOpaque() const { return false; }
    // Fits the title (and image) with a little room on each side.
    void sizeToFit();
    QSize sizeHint() const override;

    wm_ButtonDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_ButtonDelegate *d) { m_delegate.set(d); }

    // A row button of the groups list: the title after one space in the
    // group text colour, left aligned, an optional icon widened by 20
    // points of space on its left, hover and press fills of the theme.
    static wm_Button *create_group_button(const QString &title, const QImage &image, QObject *target,
                                          std::function<void()> action, QWidget *parent = nullptr);
    void update_group_button_theme(const QImage &image);

protected:
    void show_content(Look look) override;
    void report_click() override;
    double default_disabled_alpha() const override { return 0.3; }
    void paint_content(QPainter &p) override;

private:
    wm_AttributedString m_normal_title;
    wm_AttributedString m_mouseover_title;
    wm_AttributedString m_title;
    QImage m_image;
    wm_WeakDelegate<wm_ButtonDelegate> m_delegate;
};
