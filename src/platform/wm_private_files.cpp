#include "platform/wm_private_files.h"

#include "platform/wm_notification_center.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

constexpr mode_t kOpenToOthers = S_IRWXG | S_IRWXO;

// How many numbered names temp_folder() tries after "lumra-<uid>".
constexpr int kTempFolderTries = 16;

bool lstat_path(const QString &path, struct stat &st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Takes every bit away from group and others and gives the owner what the
// kind of entry needs: a folder must stay enterable, a file readable and
// writable. Entries of other users and anything but folders and regular
// files (links above all) are left alone.
bool make_private(const QString &path, const struct stat &st, bool *changed = nullptr)
{
    if (st.st_uid != ::getuid())
        return false;
    mode_t wanted = 0;
    if (S_ISDIR(st.st_mode))
        wanted = (st.st_mode & 07700) | S_IRWXU;
    else if (S_ISREG(st.st_mode))
        wanted = (st.st_mode & 07700) | S_IRUSR | S_IWUSR;
    else
        return false;
    wanted &= ~mode_t(S_ISUID | S_ISGID);
    if ((st.st_mode & 07777) == wanted)
        return true;
    if (::chmod(QFile::encodeName(path).constData(), wanted) != 0)
        return false;
    if (changed)
        *changed = true;
    return true;
}

// Data folders found open to others by data_folder(), until the library
// in them is opened and tightened.
QSet<QString> &found_open()
{
    static QSet<QString> folders;
    return folders;
}

std::mutex &found_open_lock()
{
    static std::mutex lock;
    return lock;
}

QString with_slash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString without_slash(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1); // "link/" would name the folder the link leads to
    return p;
}

// Whether nobody but this user (and root) can rename or replace path or any
// folder above it: each is ours or root's, and a folder of root's that
// others may write into keeps their hands off our entries (sticky).
bool only_owner_can_move(const QString &path)
{
    // Links on the way (a home reached through one) are judged by where
    // they lead.
    const QString real = QFileInfo(without_slash(path)).canonicalFilePath();
    if (real.isEmpty())
        return false;
    for (QString p = QFileInfo(real).path(); !p.isEmpty(); p = QFileInfo(p).path()) {
        struct stat st;
        if (!lstat_path(p, st) || !S_ISDIR(st.st_mode))
            return false;
        if (st.st_uid != ::getuid() && st.st_uid != 0)
            return false;
        if (st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
            return false;
        if (p == QLatin1String("/"))
            break;
    }
    return true;
}

} // namespace

QString wm_PrivateFiles::data_folder()
{
    const QString folder =
        with_slash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + QStringLiteral("lumra/");
    // make_folder narrows an open folder at once; remember that it was open,
    // so that opening the library walks its contents this once only.
    struct stat st;
    if (lstat_path(folder, st) && S_ISDIR(st.st_mode) && (st.st_mode & kOpenToOthers) != 0) {
        std::lock_guard<std::mutex> guard(found_open_lock());
        found_open().insert(folder);
    }
    make_folder(folder); // errors ignored: opening the library reports them
    return folder;
}

bool wm_PrivateFiles::take_data_folder_found_open(const QString &folder)
{
    std::lock_guard<std::mutex> guard(found_open_lock());
    return found_open().remove(with_slash(folder));
}

QString wm_PrivateFiles::temp_folder()
{
    // Asked again for the same system folder, the answer stays the same even
    // when it had to be a fresh folder of our own.
    static std::mutex lock;
    static QHash<QString, QString> made;
    const QString system = QDir::tempPath();
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = made.constFind(system); it != made.cend() && is_private_folder(*it))
        return *it;

    QString folder;
    const QString base = system + QStringLiteral("/lumra-") + QString::number(::getuid());
    // Someone else may hold that name. The next names are tried in a fixed
    // order, so that every start of this user lands in the same folder: the
    // single-instance socket lives here when there is no runtime folder, and
    // a folder of its own per start let a second Lumra open the library
    // beside the first.
    for (int i = 0; i <= kTempFolderTries && folder.isEmpty(); ++i) {
        const QString name = i == 0 ? base : base + QLatin1Char('-') + QString::number(i);
        ::mkdir(QFile::encodeName(name).constData(), S_IRWXU);
        // A folder that was open to others, even one of ours, may hold what
        // they planted: passed over, not narrowed. The umask may have taken
        // the owner's own bits from a new one.
        struct stat st;
        if (is_private_folder(name) && lstat_path(name, st) && make_private(name, st))
            folder = name + QLatin1Char('/');
    }
    if (folder.isEmpty()) {
        // Every such name is taken by someone else. A folder in the shared
        // temporary directory is never the answer (its owner could swap a
        // work folder for a link), and a fresh random one there would part
        // this start from the next: the user's own cache folder stands in,
        // the same for every start, else the data folder.
        for (const QStandardPaths::StandardLocation place :
             {QStandardPaths::GenericCacheLocation, QStandardPaths::GenericDataLocation}) {
            const QString own = with_slash(QStandardPaths::writableLocation(place));
            if (own.size() < 2 || !QDir::isAbsolutePath(own))
                continue;
            const QString candidate = own + (place == QStandardPaths::GenericCacheLocation
                                                 ? QStringLiteral("lumra/tmp")
                                                 : QStringLiteral("lumra/.tmp"));
            if (make_folder(candidate) && is_private_folder(candidate) && only_owner_can_move(candidate)) {
                folder = candidate + QLatin1Char('/');
                break;
            }
        }
    }
    if (folder.isEmpty()) {
        qWarning("lumra: no private temporary folder can be made (the names in %s are taken and the cache and "
                 "data folders are not this user's own); what needs one is refused",
                 qPrintable(system));
        return QString();
    }
    made.insert(system, folder);
    return folder;
}

void wm_PrivateFiles::report_no_temp_folder()
{
    wm_NotificationCenter::shared_center()->post_async(WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION);
}

QString wm_PrivateFiles::runtime_folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && is_private_folder(runtime))
        return with_slash(runtime);
    return temp_folder();
}

bool wm_PrivateFiles::is_private_folder(const QString &path)
{
    struct stat st;
    return lstat_path(without_slash(path), st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & kOpenToOthers) == 0;
}

bool wm_PrivateFiles::make_folder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The folders to make, outermost first.
    QStringList missing;
    struct stat st;
    for (QString p = clean; !p.isEmpty() && p != QStringLiteral("/") && !lstat_path(p, st) && errno == ENOENT;
         p = QFileInfo(p).path())
        missing.prepend(p);
    for (const QString &p : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(p).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    // The umask may have taken bits the owner needs; an existing folder of
    // an older build may be open to others.
    missing.append(clean);
    for (const QString &p : std::as_const(missing)) {
        if (lstat_path(p, st))
            make_private(p, st);
    }
    return QFileInfo(clean).isDir();
}

bool wm_PrivateFiles::keep_private(const QString &path)
{
    struct stat st;
    return lstat_path(path, st) && S_ISREG(st.st_mode) && make_private(path, st);
}

int wm_PrivateFiles::tighten(const QString &root)
{
    int changed = 0;
    auto fix = [&changed](const QString &path) {
        struct stat st;
        bool did = false;
        if (lstat_path(path, st))
            make_private(path, st, &did);
        changed += did ? 1 : 0;
    };
    fix(root);
    // Without FollowSymlinks the walk does not descend into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        fix(it.next());
    return changed;
}

bool wm_PrivateFiles::write_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file takes the umask's mode: narrowed before any byte
    // is in it, and the rename keeps it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int wm_PrivateFiles::take_lock(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
