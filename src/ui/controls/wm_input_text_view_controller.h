#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QDialog>
#include <QRectF>

class QLineEdit;
class QPushButton;
class wm_InputTextViewController;
class wm_Label;
class wm_View;

class wm_InputTextViewControllerDelegate
{
public:
    virtual ~wm_InputTextViewControllerDelegate() = default;
    // text: the field's text trimmed of white space and line breaks at both
    // ends (possibly empty).
    virtual void input_text_view_controller(wm_InputTextViewController *ctrl, const QString &done_with_text) = 0;
};

// A small dialog asking for one line of text: "prompt:" with a field to its
// right, pre-filled with def_value, and Save / Cancel at the bottom right.
// Set prompt, def_value and the delegate before the dialog is first shown
// (or view_did_load() is called); later changes do not update it.
class wm_InputTextViewController : public QDialog
{
    Q_OBJECT
public:
    explicit wm_InputTextViewController(QWidget *parent = nullptr);
    ~wm_InputTextViewController() override;

    QString prompt() const { return m_prompt; }
    void set_prompt(const QString &p) { m_prompt = p; }
    QString def_value() const { return m_def_value; }
    void set_def_value(const QString &v) { m_def_value = v; }
    QRectF init_parent_rect() const { return m_init_parent_rect; }
    void set_init_parent_rect(const QRectF &r) { m_init_parent_rect = r; }

    // Builds the controls once; showing the dialog does it when needed.
    void view_did_load();
    void view_did_layout();
    bool is_view_loaded() const { return m_base_view != nullptr; }

    void save();
    void cancel();
    void theme_changed();

    wm_View *base_view() const { return m_base_view; }
    wm_Label *name_label() const { return m_name_label; }
    QLineEdit *text_field() const { return m_text_field; }
    QPushButton *ok_button() const { return m_btn_ok; }
    QPushButton *cancel_button() const { return m_btn_cancel; }

    wm_InputTextViewControllerDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_InputTextViewControllerDelegate *d) { m_delegate.set(d); }

    // Escape is Cancel.
    void reject() override;
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    wm_View *m_base_view = nullptr;
    wm_Label *m_name_label = nullptr;
    QLineEdit *m_text_field = nullptr;
    QPushButton *m_btn_ok = nullptr;
    QPushButton *m_btn_cancel = nullptr;
    QRectF m_init_parent_rect;
    QString m_prompt;
    wm_WeakDelegate<wm_InputTextViewControllerDelegate> m_delegate;
    QString m_def_value;
    bool m_closing = false;
};
