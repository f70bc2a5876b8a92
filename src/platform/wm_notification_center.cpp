/*
 * Keeps observers in a table by name and calls them on the GUI thread. A direct post there
 * delivers at once; the other posts are queued through wm_Dispatch, and all end in deliver().
 * m_lock guards the table and the watched owners, and is released before a handler runs. An
 * owner's destroyed() signal takes its observations out of the table.
 */
#include "platform/wm_notification_center.h"

#include "platform/wm_dispatch.h"

#include <QCoreApplication>
#include <QThread>

wm_NotificationCenter *wm_NotificationCenter::shared_center()
{
    static wm_NotificationCenter *center = new wm_NotificationCenter();
    return center;
}

wm_NotificationCenter::wm_NotificationCenter(QObject *parent) : QObject(parent) {}

void wm_NotificationCenter::add_observer(QObject *owner, const QString &name, Handler handler, QObject *sender)
{
    Q_ASSERT(owner);
    std::lock_guard guard(m_lock);
    // The owner is stored twice: the QPointer is already null when destroyed() is emitted, so
    // forget_owner() needs the plain pointer to find the entries. It is only compared, never
    // followed.
    m_observers[name].push_back({m_next_id++, owner, owner, sender, sender != nullptr, std::move(handler)});
    // One connection serves an owner, however many names it observes.
    if (!m_watched.contains(owner)) {
        // Direct connection: destroyed() comes from the owner's own thread; the
        // lock keeps the table consistent either way.
        m_watched.insert(owner, connect(owner, &QObject::destroyed, this,
                                        [this, owner] { forget_owner(owner); }, Qt::DirectConnection));
    }
}

void wm_NotificationCenter::forget_owner(QObject *owner)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        auto &list = it.value();
        std::erase_if(list, [owner](const Observer &o) { return o.owner_key == owner; });
    }
    if (auto c = m_watched.take(owner))
        disconnect(c);
}

void wm_NotificationCenter::remove_observer(QObject *owner)
{
    forget_owner(owner);
}

// The destroyed() connection stays, since the owner may still observe other names.
void wm_NotificationCenter::remove_observer(QObject *owner, const QString &name)
{
    std::lock_guard guard(m_lock);
    auto it = m_observers.find(name);
    if (it != m_observers.end())
        std::erase_if(it.value(), [owner](const Observer &o) { return o.owner_key == owner; });
}

int wm_NotificationCenter::observer_count(const QString &name) const
{
    std::lock_guard guard(m_lock);
    auto it = m_observers.constFind(name);
    return it == m_observers.constEnd() ? 0 : int(it.value().size());
}

void wm_NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &user_info)
{
    wm_Notification n{name, object, user_info};
    if (wm_Dispatch::is_main_thread())
        deliver(n);
    else
        wm_Dispatch::main_async([this, n] { deliver(n); });
}

void wm_NotificationCenter::post_async(const QString &name, QObject *object, const QVariantMap &user_info)
{
    wm_Notification n{name, object, user_info};
    wm_Dispatch::main_async([this, n] { deliver(n); });
}

void wm_NotificationCenter::deliver(const wm_Notification &n)
{
    // Snapshot the ids first: a handler may add or remove observers while we
    // walk, and a removed observer must not be called afterwards.
    std::vector<quint64> ids;
    {
        std::lock_guard guard(m_lock);
        auto it = m_observers.constFind(n.name);
        if (it == m_observers.constEnd())
            return;
        for (const auto &o : it.value())
            ids.push_back(o.id);
    }
    // Looks the observer up again by id, because the list may have changed since the snapshot. An
    // observer added by a handler waits for the next post. The handler is copied out and called
    // without the lock: std::mutex is not recursive, so a handler that adds or removes observers
    // would otherwise block on it.
    for (quint64 id : ids) {
        Handler handler;
        {
            std::lock_guard guard(m_lock);
            auto it = m_observers.constFind(n.name);
            if (it == m_observers.constEnd())
                return;
            for (const auto &o : it.value()) {
                if (o.id != id)
                    continue;
                if (!o.owner)
                    break;
                // has_sender keeps the filter in force after the sender is destroyed, when its
                // null QPointer alone would look like no filter.
                if (o.has_sender && o.sender.data() != n.object)
                    break;
                handler = o.handler;
                break;
            }
        }
        if (handler)
            handler(n);
    }
}
