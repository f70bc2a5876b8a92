#include "platform/wm_file_guard.h"

#include "platform/wm_private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace {

constexpr mode_t kPermBits = 07777;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

struct Entry
{
    QSet<const void *> owners;
    mode_t original = 0;
    mode_t guarded = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    bool locked = false;
};

struct State
{
    std::mutex lock;
    QHash<QString, Entry> entries;
    // Records of an earlier run that could not be checked yet (their folder
    // is not there now); written back with every record.
    QJsonArray left_over;
};

State &state()
{
    static State s;
    return s;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString key_of(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

void take_lock(Entry &e, const QString &path)
{
    e.fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    // Another program may hold its own lock: the file is still made read-only.
    e.locked = e.fd >= 0 && ::flock(e.fd, LOCK_EX | LOCK_NB) == 0;
}

void drop_lock(Entry &e)
{
    if (e.fd >= 0)
        ::close(e.fd); // closing the descriptor releases its flock
    e.fd = -1;
    e.locked = false;
}

// Gives the file its bits back when it is still the file the program made
// read-only and nobody changed its bits since.
bool give_back(const QString &path, mode_t original, mode_t guarded, dev_t dev, ino_t ino)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return false;
    if (st.st_dev != dev || st.st_ino != ino || (st.st_mode & kPermBits) != guarded)
        return false;
    return ::chmod(native(path).constData(), original) == 0;
}

QJsonObject record_of(const QString &path, const Entry &e)
{
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("mode"), qint64(e.original)},
                       {QStringLiteral("guarded"), qint64(e.guarded)},
                       {QStringLiteral("dev"), QString::number(quint64(e.dev))},
                       {QStringLiteral("ino"), QString::number(quint64(e.ino))}};
}

// Called with the state locked. Only files whose bits were changed are
// recorded; without any the record file is removed.
void write_record(State &s)
{
    QJsonArray list = s.left_over;
    for (auto it = s.entries.cbegin(); it != s.entries.cend(); ++it) {
        if (it->guarded != it->original)
            list.append(record_of(it.key(), *it));
    }
    const QString file = wm_FileGuard::record_file();
    if (list.isEmpty()) {
        QFile::remove(file);
        return;
    }
    if (!wm_PrivateFiles::write_file(file, QJsonDocument(list).toJson(QJsonDocument::Compact)))
        qWarning("lumra: cannot write the record of read-only files %s", qPrintable(file));
}

} // namespace

QString wm_FileGuard::record_file()
{
    return wm_PrivateFiles::data_folder() + QStringLiteral("guarded_files.json");
}

bool wm_FileGuard::protect(const QString &path, const void *owner)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const QString key = key_of(path);
    struct stat st;
    if (::stat(native(key).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    auto it = s.entries.find(key);
    if (it == s.entries.end()) {
        Entry e;
        e.original = st.st_mode & kPermBits;
        e.guarded = e.original & ~kWriteBits;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        if (e.guarded != e.original && ::chmod(native(key).constData(), e.guarded) != 0)
            return false; // not ours to change: left exactly as it is
        take_lock(e, key);
        e.owners.insert(owner);
        s.entries.insert(key, e);
        write_record(s);
        return true;
    }

    Entry &e = *it;
    e.owners.insert(owner);
    if (st.st_dev != e.dev || st.st_ino != e.ino) {
        // The program wrote a new file in place of the old one: the lock held
        // so far belongs to the old file.
        drop_lock(e);
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        take_lock(e, key);
    } else if (e.fd < 0) {
        take_lock(e, key);
    }
    // A failed rewrite may have left the old file writable.
    if ((st.st_mode & kPermBits) != e.guarded)
        ::chmod(native(key).constData(), e.guarded);
    write_record(s);
    return true;
}

void wm_FileGuard::release(const QString &path, const void *owner)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const QString key = key_of(path);
    auto it = s.entries.find(key);
    if (it == s.entries.end() || !it->owners.remove(owner) || !it->owners.isEmpty())
        return;
    if (it->guarded != it->original)
        give_back(key, it->original, it->guarded, it->dev, it->ino);
    drop_lock(*it);
    s.entries.erase(it);
    write_record(s);
}

void wm_FileGuard::release_all()
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.entries.isEmpty())
        return;
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (it->guarded != it->original)
            give_back(it.key(), it->original, it->guarded, it->dev, it->ino);
        drop_lock(*it);
    }
    s.entries.clear();
    write_record(s);
}

bool wm_FileGuard::is_protected(const QString &path)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.entries.contains(key_of(path));
}

bool wm_FileGuard::is_locked(const QString &path)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.entries.constFind(key_of(path));
    return it != s.entries.cend() && it->locked;
}

QStringList wm_FileGuard::restore_left_over()
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    QFile in(record_file());
    QJsonArray records;
    if (in.open(QIODevice::ReadOnly))
        records = QJsonDocument::fromJson(in.readAll()).array();
    in.close();
    for (const QJsonValue &v : std::as_const(s.left_over))
        records.append(v);

    QStringList restored;
    QJsonArray keep;
    for (const QJsonValue &v : std::as_const(records)) {
        const QJsonObject o = v.toObject();
        const QString path = o.value(QStringLiteral("path")).toString();
        if (path.isEmpty() || s.entries.contains(path))
            continue; // guarded by this run: its own record describes it
        const auto original = mode_t(o.value(QStringLiteral("mode")).toInteger(-1));
        const auto guarded = mode_t(o.value(QStringLiteral("guarded")).toInteger(-1));
        const auto dev = dev_t(o.value(QStringLiteral("dev")).toString().toULongLong());
        const auto ino = ino_t(o.value(QStringLiteral("ino")).toString().toULongLong());
        if ((original & ~kPermBits) || (guarded & ~kPermBits))
            continue; // not a record this program wrote
        if (!QFileInfo::exists(path)) {
            if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
                keep.append(o); // its drive may come back
            continue;
        }
        if (give_back(path, original, guarded, dev, ino))
            restored.append(path);
    }
    s.left_over = keep;
    write_record(s);
    return restored;
}
