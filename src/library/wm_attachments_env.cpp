/*
 * Builds the standard set of callbacks that the attachment store calls. Image options go to the
 * shared options object, the space figures are parsed from info keys in the database, and the
 * compress question is a window-modal message box. Each callback looks its value up when called,
 * so one set keeps following later changes.
 */
#include "library/wm_attachments_env.h"

#include "platform/wm_localized.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString info(const QString &key)
{
    return wm_DBInfo::shared_db()->load_info(key);
}

bool ask_with_alert(QWidget *window, const QString &message, bool *apply_all)
{
    QMessageBox box(window);
    box.setIcon(QMessageBox::Information);
    box.setWindowModality(Qt::WindowModal);
    box.setText(message);
    QPushButton *compress =
        box.addButton(wm_localized(QStringLiteral("image_compress")), QMessageBox::AcceptRole);
    box.addButton(wm_localized(QStringLiteral("image_original")), QMessageBox::RejectRole);
    box.setDefaultButton(compress);
    auto *check = new QCheckBox(wm_localized(QStringLiteral("image_apply_all")), &box);
    box.setCheckBox(check);
    box.exec();
    // Filled in whichever button closed the box; a caller without interest in it may pass null.
    if (apply_all)
        *apply_all = check->isChecked();
    // Anything but the compress button counts as keeping the original.
    return box.clickedButton() == compress;
}

} // namespace

wm_AttachmentsEnv wm_AttachmentsEnv::standard()
{
    wm_AttachmentsEnv env;
    env.show_image_size = [] { return wm_Options::shared_options()->show_image_size(); };
    env.add_image_type = [] { return wm_Options::shared_options()->add_image_type(); };
    env.set_add_image_type = [](qint64 type) { wm_Options::shared_options()->set_add_image_type(type); };
    // The user manager does not serve the account's space yet; these are the
    // info keys it keeps them under.
    env.space = [] { return info(QStringLiteral("space")).toULongLong(); };
    // Text that is not a number becomes 0.
    env.used_space = [] { return info(QStringLiteral("used_space")).toULongLong(); };
    env.ask_compress = ask_with_alert;
    return env;
}
