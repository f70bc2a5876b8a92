#pragma once

#include <QDialog>
#include <QPointer>

#include <QLabel>
#include <QPushButton>
#include "account/wm_secure_textfield_cell.h"
#include "ui/controls/wm_spinner.h"

// Base of the account dialogs built in code: a fixed-size dialog on the
// theme's window background with a spinner, save and cancel buttons at the
// bottom right (Return and Escape), hint and error lines, re-coloured when
// the theme changes. Passwords typed into it are cleared when it closes.
class wm_AccountDialog : public QDialog
{
    Q_OBJECT
public:
    explicit wm_AccountDialog(QWidget *parent, const QSize &size);
    ~wm_AccountDialog() override;

    QPushButton *ok_button() const { return m_btn_ok; }
    QPushButton *cancel_button() const { return m_btn_cancel; }
    bool loading() const;
    // Runs once: clears the fields and closes the dialog.
    virtual void cancel();
    bool cancelled() const { return m_cancelled; }

protected:
    // A password field (font 14) whose edits call text_changed.
    wm_SecureTextfieldCell *add_field(const QString &placeholder_key);
    QLabel *add_line(const QString &key, bool red);
    void add_buttons(const QString &ok_key, const QString &cancel_key = QStringLiteral("cancel"));
    void show_loading_view(bool show);
    // Buttons at the bottom right: ok 18 from the right edge, cancel 10 left of it.
    void place_buttons();
    void place_spinner();
    virtual void theme_changed();
    virtual void text_changed(QWidget *field) { Q_UNUSED(field); }
    virtual void save() {}
    // Return in one of the fields: save, consumed.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override { cancel(); }
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QList<QPointer<wm_SecureTextfieldCell>> m_fields;
    QList<QPointer<QLabel>> m_gray_lines;
    QList<QPointer<QLabel>> m_red_lines;

private:
    QPointer<wm_Spinner> m_loading_view;
    QPointer<QPushButton> m_btn_ok;
    QPointer<QPushButton> m_btn_cancel;
    bool m_cancelled = false;
};
