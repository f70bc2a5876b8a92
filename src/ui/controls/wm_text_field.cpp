/*
 * Tells the delegate, if one is set, of a press before QLineEdit acts.
 */
#include "ui/controls/wm_text_field.h"

wm_TextField::wm_TextField(QWidget *parent)
    : QLineEdit(parent)
{
}

void wm_TextField::mousePressEvent(QMouseEvent *event)
{
    if (auto *d = m_delegate.get())
        d->textfield_mousedown();
    QLineEdit::mousePressEvent(event);
}
