/*
 * Asks the desktop's file manager over the session bus to show a path and, when that request
 * cannot be sent, opens a folder through QDesktopServices instead. An installed handler is
 * consulted first and then answers alone, so neither the bus nor the desktop is touched. The bus
 * request waits for no reply: true means it was handed over, not that a window appeared.
 */
#include "platform/wm_reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace wm_Reveal {
namespace {

std::function<bool(const QString &, const QString &)> &handler()
{
    static std::function<bool(const QString &, const QString &)> h;
    return h;
}

bool call_file_manager(const QString &method, const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // Asking a bus without the service would wait for its time-out.
    if (!bus.interface()->isServiceRegistered(service).value() &&
        !bus.interface()->activatableServiceNames().value().contains(service))
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                    service, method);
    // The method takes an array of URIs and then a string, so even a single path goes in a list
    // and as a file URL.
    m << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    return bus.send(m);
}

// Whether the desktop names an application for folders: the
// "inode/directory" line of the mimeapps.list files and of the application
// folders' caches, which xdg-open reads too. Without one, opening a folder
// starts nothing and says nothing.
bool folder_handler_listed()
{
    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        for (const char *name : {"mimeapps.list", "defaults.list", "mimeinfo.cache"})
            files << dir + QStringLiteral("/applications/") + QLatin1String(name);
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            // sizeof counts the closing NUL, so the prefix is 17 - 1 = 16 bytes; a line of just
            // those 16 names no application and does not count.
            if (line.startsWith("inode/directory=") && line.size() > int(sizeof("inode/directory=")) - 1)
                return true;
        }
    }
    return false;
}

bool open_folder(const QString &folder)
{
    return folder_handler_listed() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

void set_handler(std::function<void(const QString &kind, const QString &path)> h)
{
    // An empty function must be caught before the wrapping below: the lambda around it would not
    // be empty, so show_item() would call it and throw std::bad_function_call.
    if (!h) {
        handler() = nullptr;
        return;
    }
    handler() = [h = std::move(h)](const QString &kind, const QString &path) {
        h(kind, path);
        return true;
    };
}

void set_answering_handler(std::function<bool(const QString &kind, const QString &path)> h)
{
    handler() = std::move(h);
}

bool show_item(const QString &path)
{
    if (handler())
        return handler()(QStringLiteral("item"), path);
    // The fallback selects nothing: for /a/b.txt it merely opens /a.
    return call_file_manager(QStringLiteral("ShowItems"), path) || open_folder(QFileInfo(path).absolutePath());
}

bool show_folder(const QString &path)
{
    if (handler())
        return handler()(QStringLiteral("folder"), path);
    return call_file_manager(QStringLiteral("ShowFolders"), path) || open_folder(path);
}

} // namespace wm_Reveal
