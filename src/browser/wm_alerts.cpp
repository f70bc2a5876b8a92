/*
 * Builds message boxes that report a result or ask for confirmation, and opens them without
 * waiting for the answer. show_result() looks up the texts and goes through show_result_text() to
 * make_result(), which sets up the box; confirm() builds its own and runs a callback when it
 * finishes. Boxes delete themselves on close, so a returned pointer must not be used after that.
 */
#include "browser/wm_alerts.h"

#include "platform/wm_localized.h"

#include <QPointer>
#include <QPushButton>

namespace wm_Alerts {

QMessageBox *show_result_text(QWidget *window, const QString &text, bool critical)
{
    QMessageBox *box = make_result(window, text, critical);
    // open() returns at once, so the caller can still add to the box, as show_result() does.
    box->open();
    return box;
}

QMessageBox *make_result(QWidget *window, const QString &text, bool critical)
{
    auto *box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("result_alert"));
    box->setIcon(critical ? QMessageBox::Critical : QMessageBox::Information);
    box->setText(text);
    QPushButton *ok = box->addButton(wm_localized(QStringLiteral("ok")), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // Without a window there is nothing to attach the modality to, so the box blocks the whole
    // application.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

QMessageBox *show_result(QWidget *window, const QString &message_key, bool critical, const QString &informative_key)
{
    QMessageBox *box = show_result_text(window, wm_localized(message_key), critical);
    box->setProperty("message_key", message_key);
    if (!informative_key.isEmpty())
        box->setInformativeText(wm_localized(informative_key));
    return box;
}

QMessageBox *confirm(QWidget *window, const QString &confirm_key, const QString &message_key,
                     const QString &info_key, QMessageBox::Icon icon, std::function<void()> on_confirm)
{
    auto *box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("confirm_alert"));
    box->setProperty("message_key", message_key);
    box->setIcon(icon);
    box->setText(wm_localized(message_key));
    box->setInformativeText(wm_localized(info_key));
    QPushButton *ok = box->addButton(wm_localized(confirm_key), QMessageBox::AcceptRole);
    ok->setObjectName(confirm_key);
    QPushButton *cancel = box->addButton(wm_localized(QStringLiteral("cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(ok);
    // Escape counts as a click on cancel, so the finished handler below sees a button other than
    // ok.
    box->setEscapeButton(cancel);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> owner(window);
    // Tells a box that never had a window from one whose window has been destroyed; the guarded
    // pointer is null in both cases. Only the second must skip the callback.
    const bool had_owner = window != nullptr;
    QObject::connect(box, &QMessageBox::finished, box, [box, ok, owner, had_owner, on_confirm = std::move(on_confirm)] {
        if (had_owner && !owner)
            return;
        if (box->clickedButton() == ok && on_confirm)
            on_confirm();
    });
    box->open();
    return box;
}

} // namespace wm_Alerts
