#include "library/wm_external_sheet.h"

#include "library/wm_attachments.h"
#include "library/wm_library_object.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_core.h"
#include "store/wm_file_path_utils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <chrono>
#include <condition_variable>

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
    set_temp_dir(temp_dir);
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

    if (modified() || m_need_sync) {
        // The unpacked folder holds the only copy of the edit: it stays, and
        // its place is logged so the text can be recovered by hand.
        qWarning().noquote() << QStringLiteral(
                                    "lumra: the changes of %1 could not be packed; they are kept in %2")
                                    .arg(m_orignal_filename, m_temp_dir);
        if (modified()) // a failed packing has announced itself already
            wm_NotificationCenter::shared_center()->post(WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION);
    } else if (!m_temp_dir.isEmpty() && QFileInfo::exists(m_temp_dir)) {
        wm_FilePathUtils::remove_work_folder(m_temp_dir);
    }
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
