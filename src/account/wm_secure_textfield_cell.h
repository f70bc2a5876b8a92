#pragma once

#include "ui/controls/wm_text_field_cell.h"

// The cell of every password field: the kit's field cell showing bullets
// for what is typed; the text never leaves the field but through text().
class wm_SecureTextfieldCell : public wm_TextFieldCell
{
    Q_OBJECT
public:
    explicit wm_SecureTextfieldCell(QWidget *parent = nullptr) : wm_TextFieldCell(parent)
    {
        setEchoMode(QLineEdit::Password);
        // Copying or dragging a password out is refused by Password mode.
    }
};
