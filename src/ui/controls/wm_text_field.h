#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QLineEdit>

class wm_TextFieldDelegate
{
public:
    virtual ~wm_TextFieldDelegate() = default;
    virtual void textfield_mousedown() = 0;
};

// A one-line text field that tells its delegate of every press before it
// handles the press itself (owners use it to close panels or take focus).
class wm_TextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit wm_TextField(QWidget *parent = nullptr);

    bool allowsVibrancy() const { return false; }

    wm_TextFieldDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_TextFieldDelegate *d) { m_delegate.set(d); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    wm_WeakDelegate<wm_TextFieldDelegate> m_delegate;
};
