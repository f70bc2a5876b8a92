#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

// One posted notification: a WM_… name, the posting object (may be null) and
// the user-info map.
struct wm_Notification
{
    QString name;
    QObject *object = nullptr;
    QVariantMap user_info;
};

// The process-wide notification centre. Observers always run on the GUI
// thread: a post from the GUI thread calls them at once, in registration order;
// a post from any other thread is carried to the GUI thread and delivered
// there. post_async always delivers later, from the GUI event loop (the
// "post on the main queue" of the Parts).
class wm_NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const wm_Notification &)>;

    static wm_NotificationCenter *shared_center();

    // Registers handler for name. The observation ends when owner is destroyed
    // or by remove_observer(owner[, name]). When sender is given, only posts by
    // that object reach the handler.
    void add_observer(QObject *owner, const QString &name, Handler handler, QObject *sender = nullptr);
    void remove_observer(QObject *owner);
    void remove_observer(QObject *owner, const QString &name);

    void post(const QString &name, QObject *object = nullptr, const QVariantMap &user_info = {});
    void post_async(const QString &name, QObject *object = nullptr, const QVariantMap &user_info = {});

    // Number of observers registered for name (tests and diagnostics).
    int observer_count(const QString &name) const;

private:
    struct Observer
    {
        quint64 id;
        QPointer<QObject> owner;
        QObject *owner_key;
        QPointer<QObject> sender;
        bool has_sender;
        Handler handler;
    };

    explicit wm_NotificationCenter(QObject *parent = nullptr);
    void deliver(const wm_Notification &n);
    void forget_owner(QObject *owner);

    mutable std::mutex m_lock;
    QHash<QString, std::vector<Observer>> m_observers;
    QHash<QObject *, QMetaObject::Connection> m_watched;
    quint64 m_next_id = 1;
};
