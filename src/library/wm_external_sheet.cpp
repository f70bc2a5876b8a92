#include "library/wm_external_sheet.h"

#include "library/wm_attachments.h"
#include "library/wm_library_object.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "store/wm_db_core.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_guid.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <condition_variable>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kExtPrefix = QStringLiteral("ext:");

// The living objects by archive path. An entry whose object is expired is
// being released right now (its last packing may still be running).
struct Registry
{
    std::mutex lock;
    std::condition_variable gone;
    struct Entry
    {
        std::weak_ptr<wm_ExternalSheet> sheet;
        const wm_ExternalSheet *raw = nullptr;
    };
    QHash<QString, Entry> by_path;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// How long a new listing waits for a released object to finish packing.
constexpr auto kReleaseWait = std::chrono::seconds(3);

} // namespace

wm_ExternalSheet::wm_ExternalSheet(const QString &filename, const QString &temp_dir, qint64 rank, qint64 pos,
                                   const QDateTime &update_time, const QDateTime &create_time,
                                   double scroll_pos, bool used_ai)
    : wm_Sheet(kExtPrefix + filename, QString(""), QString(""), rank, rank, pos, update_time, create_time,
               scroll_pos, 0, used_ai, false, false),
      m_orignal_filename(filename)
{
    if (!temp_dir.isEmpty()) {
        set_temp_dir(temp_dir);
        m_unpack_tried = true;
        m_prepared = true;
    }
    m_sort_keys.update_time = update_time;
    m_sort_keys.create_time = create_time;
    wm_FileGuard::protect(m_orignal_filename, this);
    wm_NotificationCenter::shared_center()->add_observer(
        this, WM_APP_WILL_TERMINATE_NOTIFICATION,
        [this](const wm_Notification &) { nc_app_will_terminate(); });
}

wm_ExternalSheet::~wm_ExternalSheet()
{
    if (m_sync_timer)
        m_sync_timer->cancel();
    wm_NotificationCenter::shared_center()->remove_observer(this);
    save_for_close();

    const bool unsaved = modified();
    let_go_of_temp_dir();
    if (unsaved) // a failed packing has announced itself already
        wm_NotificationCenter::shared_center()->post(WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION);
    wm_FileGuard::release(m_orignal_filename, this);
    for (const QString &path : std::as_const(m_attachments))
        wm_Attachments::shared_attachments()->remove_external_image(path);
    m_attachments.clear();

    Registry &r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        const auto it = r.by_path.constFind(m_orignal_filename);
        if (it != r.by_path.cend() && it->raw == this)
            r.by_path.erase(it);
    }
    r.gone.notify_all();
}

wm_ExternalSheetPtr wm_ExternalSheet::init_with_filename(const QString &filename, const QString &temp_dir,
                                                         qint64 rank, qint64 pos,
                                                         const QDateTime &update_time,
                                                         const QDateTime &create_time, double scroll_pos,
                                                         bool used_ai)
{
    auto sheet = wm_library_object::make_shared<wm_ExternalSheet>(filename, temp_dir, rank, pos, update_time,
                                                                  create_time, scroll_pos, used_ai);
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.by_path.insert(filename, Registry::Entry{sheet, sheet.get()});
    return sheet;
}

wm_ExternalSheetPtr wm_ExternalSheet::open_sheet_of_file(const QString &filename)
{
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.lock);
    const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
    for (;;) {
        const auto it = r.by_path.constFind(filename);
        if (it == r.by_path.cend())
            return nullptr;
        if (wm_ExternalSheetPtr sheet = it->sheet.lock())
            return sheet;
        // Being released on the GUI thread: waiting there would only block
        // the release itself.
        if (wm_Dispatch::is_main_thread() || r.gone.wait_until(lock, deadline) == std::cv_status::timeout)
            return nullptr;
    }
}

void wm_ExternalSheet::let_go_of_temp_dir()
{
    std::lock_guard<std::recursive_mutex> guard(m_unpack_lock);
    if (m_temp_dir.isEmpty() || !QFileInfo::exists(m_temp_dir))
        return;
    if (!modified() && !m_need_sync) {
        wm_FilePathUtils::remove_work_folder(m_temp_dir);
        return;
    }
    // The unpacked folder holds the only copy of the edit: it is moved out
    // of the run's folder, which goes at quit and at the next start, and its
    // place is logged so the text can be recovered by hand.
    const QString folder = QDir::cleanPath(m_temp_dir);
    const QString kept = QFileInfo(QFileInfo(folder).path()).path() + QStringLiteral("/kept-") +
                         QFileInfo(folder).fileName();
    if (QDir(folder).path().startsWith(work_root()) && QDir().rename(folder, kept))
        set_temp_dir(kept);
    qWarning().noquote() << QStringLiteral("lumra: the changes of %1 could not be packed; they are kept in %2")
                                .arg(m_orignal_filename, m_temp_dir);
}

namespace {

// Whether fd is the file that now stands at path.
bool same_file(int fd, const QString &path)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

const QString kLockSuffix = QStringLiteral(".lock");
const QString kKeptPrefix = QStringLiteral("kept-");

} // namespace

QString wm_ExternalSheet::work_root()
{
    static std::mutex lock;
    static QString root;
    static int root_lock = -1;
    static bool swept = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!root.isEmpty() && wm_PrivateFiles::is_private_folder(root))
        return root;
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path();
    if (temp.isEmpty())
        return QString();
    const QString parent = temp + QStringLiteral("external/");
    if (!wm_PrivateFiles::make_folder(parent))
        return QString();
    if (!swept) {
        swept = true;
        remove_ended_runs(parent);
        qAddPostRoutine(&wm_ExternalSheet::remove_work_folders_at_quit);
    }
    if (root_lock >= 0)
        ::close(root_lock);
    root_lock = -1;
    root.clear();
    // Another start clearing ended runs may take a lock file between its
    // making and its locking: a run whose file is gone tries a new name.
    for (int attempt = 0; attempt < 4 && root.isEmpty(); ++attempt) {
        const QString run = parent + wm_GUID::create_guid();
        const int fd = wm_PrivateFiles::take_lock(run + kLockSuffix);
        if (fd < 0)
            continue;
        if (!same_file(fd, run + kLockSuffix) || ::mkdir(QFile::encodeName(run).constData(), S_IRWXU) != 0) {
            ::close(fd);
            continue;
        }
        root_lock = fd;
        root = run + QLatin1Char('/');
    }
    return root;
}

int wm_ExternalSheet::remove_ended_runs(const QString &parent)
{
    const QString folder = wm_FilePathUtils::add_path_char(parent);
    QSet<QString> runs;
    int removed = 0;
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.startsWith(kKeptPrefix))
            continue;
        // Only folders and lock files belong here: anything else (a link
        // above all) is removed itself, never followed.
        struct stat st;
        if (!name.endsWith(kLockSuffix) && ::lstat(QFile::encodeName(folder + name).constData(), &st) == 0 &&
            !S_ISDIR(st.st_mode)) {
            removed += QFile::remove(folder + name) ? 1 : 0;
            continue;
        }
        runs.insert(name.endsWith(kLockSuffix) ? name.chopped(kLockSuffix.size()) : name);
    }
    for (const QString &run : std::as_const(runs)) {
        // A living run holds its lock; the lock of one that ended, however
        // it ended, is free.
        const QString lock_file = folder + run + kLockSuffix;
        const int fd = wm_PrivateFiles::take_lock(lock_file);
        if (fd < 0)
            continue;
        if (wm_FilePathUtils::remove_work_folder(folder + run)) {
            ++removed;
            QFile::remove(lock_file);
        }
        ::close(fd);
    }
    return removed;
}

void wm_ExternalSheet::remove_work_folders_at_quit()
{
    QList<wm_ExternalSheetPtr> alive;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (const Registry::Entry &e : std::as_const(r.by_path)) {
            if (wm_ExternalSheetPtr sheet = e.sheet.lock())
                alive.append(sheet);
        }
    }
    for (const wm_ExternalSheetPtr &sheet : std::as_const(alive)) {
        sheet->save_for_close();
        sheet->let_go_of_temp_dir();
    }
    // The run's own folder goes too once empty; its lock file is cleared by
    // the next start (the lock ends with this process).
    const QString root = work_root();
    if (!root.isEmpty())
        QDir().rmdir(root);
}

namespace {

std::mutex &unpack_hook_lock()
{
    static std::mutex lock;
    return lock;
}

std::function<void()> &unpack_hook()
{
    static std::function<void()> hook;
    return hook;
}

// Unpacks file into a new folder under the run's folder; the folder in
// *folder, "" when there is none or the archive cannot be unpacked (nothing
// of it is left then). Any thread.
wm_LumraExtractResult unpack_archive(const QString &file, QString *folder)
{
    folder->clear();
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(unpack_hook_lock());
            hook = unpack_hook();
        }
        if (hook)
            hook();
    }
    wm_LumraExtractResult r;
    const QString root = wm_ExternalSheet::work_root();
    if (root.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("lumra: no private temporary folder to unpack %1 into").arg(file);
        return r;
    }
    const QString into = root + wm_GUID::create_guid() + QLatin1Char('/');
    r = wm_LumraFile::extract_sheet_from(file, into);
    if (!r.success) {
        wm_FilePathUtils::remove_work_folder(into);
        qWarning().noquote() << QStringLiteral("lumra: %1 cannot be unpacked%2; edits of it cannot be saved")
                                    .arg(file, r.error.isEmpty() ? QString() : " (" + r.error + ")");
        return r;
    }
    *folder = into;
    return r;
}

} // namespace

void wm_ExternalSheet::set_unpack_hook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(unpack_hook_lock());
    unpack_hook() = std::move(hook);
}

bool wm_ExternalSheet::ensure_unpacked()
{
    std::lock_guard<std::recursive_mutex> guard(m_unpack_lock);
    if (m_unpack_tried)
        return !m_temp_dir.isEmpty();
    m_unpack_tried = true;
    QString folder;
    const wm_LumraExtractResult r = unpack_archive(m_orignal_filename, &folder);
    take_unpacked(r, folder);
    return !m_temp_dir.isEmpty();
}

void wm_ExternalSheet::take_unpacked(const wm_LumraExtractResult &r, const QString &folder)
{
    m_prepared = true;
    if (folder.isEmpty())
        return;
    set_temp_dir(folder);
    if (r.media_paths) {
        for (const QString &media : *r.media_paths)
            add_attachment(media);
    }
    // The file may have changed since it was listed; what is shown stays.
    if (!text_storage() && r.content != content())
        set_unpacked_content(r.content);
}

void wm_ExternalSheet::prepare_content_in_background()
{
    if (m_prepared || m_unpacking)
        return;
    m_unpacking = true;
    QPointer<wm_ExternalSheet> self(this);
    wm_Dispatch::global_async([self, file = m_orignal_filename] {
        auto folder = std::make_shared<QString>();
        auto r = std::make_shared<wm_LumraExtractResult>(unpack_archive(file, folder.get()));
        wm_Dispatch::main_async([self, folder, r] {
            if (!self) {
                // Released while it unpacked: nobody will show it.
                if (!folder->isEmpty())
                    wm_FilePathUtils::remove_work_folder(*folder);
                return;
            }
            self->m_unpacking = false;
            {
                std::lock_guard<std::recursive_mutex> guard(self->m_unpack_lock);
                if (self->m_unpack_tried) { // unpacked meanwhile by a caller that could not wait
                    if (!folder->isEmpty())
                        wm_FilePathUtils::remove_work_folder(*folder);
                } else {
                    self->m_unpack_tried = true;
                    self->take_unpacked(*r, *folder);
                }
            }
            wm_NotificationCenter::shared_center()->post(WM_SHEET_CONTENT_PREPARED_NOTIFICATION, self.data());
        });
    });
}

const QString &wm_ExternalSheet::temp_dir()
{
    ensure_unpacked();
    return m_temp_dir;
}

const QString &wm_ExternalSheet::media_dir()
{
    ensure_unpacked();
    return m_media_dir;
}

const QString &wm_ExternalSheet::db_path()
{
    ensure_unpacked();
    return m_db_path;
}

void wm_ExternalSheet::set_temp_dir(const QString &path)
{
    m_temp_dir = wm_FilePathUtils::add_path_char(path);
    m_media_dir = m_temp_dir + QStringLiteral("media/");
    QDir().mkpath(m_media_dir);
    m_db_path = m_temp_dir + QStringLiteral("lumra_sheet.db");
}

void wm_ExternalSheet::add_attachment(const QString &file_path)
{
    wm_Attachments::shared_attachments()->add_external_image(file_path);
    m_attachments.append(file_path);
}

void wm_ExternalSheet::add_attachment_by_key(const QString &key)
{
    // The key names a file of our own media folder; anything else (a path)
    // would register a file outside it.
    if (!wm_Attachments::is_valid_key(key))
        return;
    add_attachment(m_media_dir + key);
}

void wm_ExternalSheet::set_unpacked_content(const QString &content)
{
    set_content(content);
    m_saved_content = content;
    set_sort_keys(content);
}

wm_ExternalSheet::SortKeys wm_ExternalSheet::sort_keys() const
{
    std::lock_guard<std::mutex> guard(m_keys_lock);
    return m_sort_keys;
}

void wm_ExternalSheet::set_sort_keys(const QString &content)
{
    std::lock_guard<std::mutex> guard(m_keys_lock);
    m_sort_keys.content = content;
    m_sort_keys.update_time = m_update_time;
    m_sort_keys.create_time = m_create_time;
}

wm_DelayedPerform *wm_ExternalSheet::sync_timer()
{
    if (!m_sync_timer)
        m_sync_timer = new wm_DelayedPerform(this);
    return m_sync_timer;
}

bool wm_ExternalSheet::sync_pending() const
{
    return m_sync_timer && m_sync_timer->is_pending();
}

std::optional<bool> wm_ExternalSheet::__do_update_sheet_content()
{
    ensure_unpacked();
    // Opening a missing database would create an empty one in its place.
    if (!wm_FilePathUtils::file_real_exists(m_db_path)) {
        qWarning().noquote() << QStringLiteral("lumra: the unpacked sheet %1 is gone").arg(m_db_path);
        return std::nullopt;
    }
    bool ok = false;
    sync_content();
    const auto rows =
        wm_DBCore::query_sql(QStringLiteral("UPDATE sheet set content = ?, update_time = ?"),
                             {content(), QDateTime::currentSecsSinceEpoch()}, m_db_path, QString(), &ok);
    if (!rows || !ok)
        return std::nullopt;
    m_saved_content = content();
    set_sort_keys(m_content);
    m_need_sync = true;
    if (m_terminating)
        sync_to_external_file(); // no event loop is left to run a delayed packing
    else
        sync_timer()->arm(kSyncDelayMs, [this] { sync_to_external_file(); });
    return false;
}

void wm_ExternalSheet::save_for_close()
{
    if (modified())
        save_content();
    if (m_need_sync)
        sync_to_external_file();
}

void wm_ExternalSheet::sync_to_external_file()
{
    if (m_sync_timer)
        m_sync_timer->cancel();
    const bool ok = wm_LumraFile::pack_sheet(m_temp_dir, m_saved_content, m_orignal_filename);
    // A new archive is another file: the guard locks it again (harmless
    // after a failure).
    wm_FileGuard::protect(m_orignal_filename, this);
    if (m_terminating)
        wm_FileGuard::release(m_orignal_filename, this);
    // A failed packing stays pending: the unpacked folder is the only place
    // the edit lives, so it is packed again at the next save and at close.
    m_need_sync = !ok;
    if (!ok) {
        qWarning().noquote()
            << QStringLiteral("lumra: cannot pack %1 from %2").arg(m_orignal_filename, m_temp_dir);
        wm_NotificationCenter::shared_center()->post(WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION);
    }
}

void wm_ExternalSheet::nc_app_will_terminate()
{
    m_terminating = true;
    // Nothing runs on the event loop after this: pack what is pending now.
    save_for_close();
    wm_FileGuard::release(m_orignal_filename, this);
}
