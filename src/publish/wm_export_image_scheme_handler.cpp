/*
 * Maps request paths of the export page to files on disk and serves their bytes. server wraps a
 * shared wm_ExportImageFiles in a callback; each request goes through file_for_path, which looks
 * up font keys in the registered table and anything else below the root. The root and the font
 * table can be replaced while requests are running, so they are read and written only under the
 * lock, and readers work on copies.
 */
#include "publish/wm_export_image_scheme_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

void wm_ExportImageFiles::set_root(const QString &folder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_root = folder;
}

QString wm_ExportImageFiles::root() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_root;
}

void wm_ExportImageFiles::set_fonts(const QHash<QString, QString> &key_to_file)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_fonts = key_to_file;
}

QHash<QString, QString> wm_ExportImageFiles::fonts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fonts;
}

QString wm_ExportImageFiles::file_for_path(const QString &url_path) const
{
    // Decoded once: "%2e%2e" must not survive as dots that resolve later.
    const QString path = QUrl::fromPercentEncoding(url_path.toUtf8());
    static const QString fonts_prefix = QStringLiteral("/export-fonts/");
    if (path.startsWith(fonts_prefix)) {
        const QString key = path.mid(fonts_prefix.size());
        // A key is a single name, so an empty one or one containing a slash is refused before the
        // lookup.
        if (key.isEmpty() || key.contains(QLatin1Char('/')))
            return {};
        // fonts() and root() each take the lock themselves. Holding m_lock in this method would
        // deadlock, since the mutex is not recursive.
        const QString file = fonts().value(key);
        return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
    }
    const QString root_folder = root();
    if (root_folder.isEmpty() || path.contains(QChar(0)))
        return {};
    const QString clean_root = QDir::cleanPath(root_folder);
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const QString target = QDir::cleanPath(clean_root + QLatin1Char('/') + rest);
    // The trailing slash matters: with root "/tmp/a", the path "/../ab/x" resolves to "/tmp/ab/x",
    // which begins with "/tmp/a" but not with "/tmp/a/".
    if (!target.startsWith(clean_root + QLatin1Char('/')))
        return {};
    // A link inside the root that points out of it is refused as well.
    const QFileInfo info(target);
    if (!info.isFile())
        return {};
    // Both sides are made canonical, because the root itself may lie behind a link; comparing a
    // resolved file with an unresolved root would then refuse every file.
    const QString real_root = QFileInfo(clean_root).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    if (real_root.isEmpty() || !real.startsWith(real_root + QLatin1Char('/')))
        return {};
    return target;
}

QByteArray wm_ExportImageFiles::mime_type_for_extension(const QString &extension)
{
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("js"), "application/javascript"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("otf"), "font/otf"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttc"), "font/collection"},
        {QStringLiteral("otc"), "font/collection"},
    };
    return types.value(extension, QByteArrayLiteral("application/octet-stream"));
}

wm_WebServedScheme wm_ExportImageSchemeHandler::server(std::shared_ptr<wm_ExportImageFiles> files)
{
    // The callback holds its own reference, so the file table lives as long as the scheme is
    // served.
    return {scheme(), [files](const QUrl &url) -> std::optional<std::pair<QByteArray, QByteArray>> {
                // The path is passed still encoded, as file_for_path does the one decoding;
                // decoding here too would turn "%252e" into a dot.
                const QString file = files->file_for_path(url.path(QUrl::FullyEncoded));
                QFile f(file);
                if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
                    return std::nullopt;
                // The page fetches only from its own origin, which the scheme's
                // CORS flag admits; Qt of this release sets no further response
                // headers.
                return std::pair{wm_ExportImageFiles::mime_type_for_extension(QFileInfo(file).suffix()), f.readAll()};
            }};
}
