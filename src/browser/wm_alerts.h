#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The library's alerts, as sheets on a window (window-modal, never blocking
// the event loop). A result alert has one "ok" button (Return) and a message
// from a localisation key, informational for success and critical for
// failure; a confirmation has its confirm button (Return, the default) and
// "cancel" (Escape), and runs on_confirm only for the confirm button. Each
// button's objectName is its title key.
namespace wm_Alerts {

QMessageBox *show_result(QWidget *window, const QString &message_key, bool critical,
                         const QString &informative_key = QString());
// The same alert not opened yet (to add to it first).
QMessageBox *make_result(QWidget *window, const QString &text, bool critical);
// The same with a text already made (titles listed after a message).
QMessageBox *show_result_text(QWidget *window, const QString &text, bool critical);
QMessageBox *confirm(QWidget *window, const QString &confirm_key, const QString &message_key,
                     const QString &info_key, QMessageBox::Icon icon, std::function<void()> on_confirm);

} // namespace wm_Alerts
