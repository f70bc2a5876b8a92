#pragma once

#include "platform/wm_web.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

// What the image-export page may read: its web root (the unpacked package
// and data.json) and the export fonts, each a file outside the root that is
// served under one registered key. Shared between the screen, which
// replaces the fonts with every data write (on its preparation thread), and
// the scheme handler, which reads them on the GUI thread; hence the lock.
class wm_ExportImageFiles
{
public:
    void set_root(const QString &folder);
    QString root() const;
    void set_fonts(const QHash<QString, QString> &key_to_file);
    QHash<QString, QString> fonts() const;

    // The file a request path names, or "" when it is refused: a font key
    // that is registered and whose file exists, or a file that exists inside
    // the root once the path is percent-decoded and "." and ".." are
    // resolved ("/" itself and the root folder are refused).
    QString file_for_path(const QString &url_path) const;

    // The Content-Type of a file extension, compared exactly as given.
    static QByteArray mime_type_for_extension(const QString &extension);

private:
    mutable std::mutex m_lock;
    QString m_root;
    QHash<QString, QString> m_fonts;
};

// Serves the scheme "lumra-export-image" from wm_ExportImageFiles: the whole
// file with its Content-Type, or "not found" for anything refused.
class wm_ExportImageSchemeHandler
{
public:
    static QByteArray scheme() { return QByteArrayLiteral("lumra-export-image"); }
    // The scheme as a profile serves it.
    static wm_WebServedScheme server(std::shared_ptr<wm_ExportImageFiles> files);
};
