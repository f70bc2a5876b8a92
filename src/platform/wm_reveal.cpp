#include "platform/wm_reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace wm_Reveal {
namespace {

std::function<void(const QString &, const QString &)> &handler()
{
    static std::function<void(const QString &, const QString &)> h;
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
    m << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    return bus.send(m);
}

} // namespace

void set_handler(std::function<void(const QString &kind, const QString &path)> h)
{
    handler() = std::move(h);
}

void show_item(const QString &path)
{
    if (handler()) {
        handler()(QStringLiteral("item"), path);
        return;
    }
    if (!call_file_manager(QStringLiteral("ShowItems"), path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void show_folder(const QString &path)
{
    if (handler()) {
        handler()(QStringLiteral("folder"), path);
        return;
    }
    if (!call_file_manager(QStringLiteral("ShowFolders"), path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace wm_Reveal
