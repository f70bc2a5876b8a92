#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the attachment store asks of the settings, the signed-in account and
// the user. The standard set asks the settings object and, until the user
// manager serves the account's space, reads the info keys "space" and
// "used_space" it keeps them under; tests replace single entries.
struct wm_AttachmentsEnv
{
    // "small", "medium", "medium+" or "large".
    std::function<QString()> show_image_size;
    // -1 keep added images as they are, 0 ask, 1 compress.
    std::function<qint64()> add_image_type;
    std::function<void(qint64)> set_add_image_type;
    // Cloud space of the account and the part already used, in bytes; 0
    // space when none is known.
    std::function<quint64()> space;
    std::function<quint64()> used_space;
    // Asks, on the window, whether a big image is stored compressed: true
    // for the compressed copy; *apply_all receives the "apply to all" box.
    std::function<bool(QWidget *window, const QString &message, bool *apply_all)> ask_compress;

    static wm_AttachmentsEnv standard();
};
