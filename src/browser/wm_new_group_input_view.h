#pragma once

#include "library/wm_group.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QLineEdit>

class wm_Button;
class wm_NewGroupInputViewDelegate;
class wm_View;

// The content of the group-name popover: an icon button on the left and a
// one-line name field in a thin frame on the right (250 x 38). Return in
// the field reports the text; the icon button asks for the icon picker.
class wm_NewGroupInputView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_NewGroupInputView(QWidget *parent = nullptr);

    void set_group(const wm_GroupPtr &group);
    wm_GroupPtr group() const { return m_group; }
    void set_icon_name(const QString &key);
    QString image_base_name() const { return m_image_base_name; }
    void theme_changed();
    void focus_editor();
    QString get_text() const;

    wm_Button *btn_img() const { return m_btn_img; }
    QLineEdit *textfield() const { return m_textfield; }
    wm_View *textborder_view() const { return m_textborder_view; }

    void btn_click();
    void text_action();

    wm_NewGroupInputViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_NewGroupInputViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void show_icon(const QString &image_name);

    wm_Button *m_btn_img;
    wm_View *m_textborder_view;
    QLineEdit *m_textfield;
    wm_GroupPtr m_group;
    QString m_image_base_name;
    wm_WeakDelegate<wm_NewGroupInputViewDelegate> m_delegate;
};
