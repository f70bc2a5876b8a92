#include "app/wm_app_delegate.h"

#include "app/wm_navi_mgr.h"
#include "library/wm_attachments_text_factory.h"
#include "library/wm_sheets.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"
#include "sync/wm_api_scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMainWindow>

wm_AppDelegate::wm_AppDelegate(QObject *parent) : QObject(parent) {}

wm_AppDelegate::~wm_AppDelegate() = default;

void wm_AppDelegate::application_did_finish_launching()
{
    // Archive files of external folders are read-only while open; a run that
    // ended without giving them back (a crash) left them so.
    const QStringList restored = wm_FileGuard::restore_left_over();
    for (const QString &path : restored)
        qInfo("lumra: made %s writable again", qPrintable(path));
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &wm_AppDelegate::application_will_terminate,
                Qt::UniqueConnection);

    // Observe before the first shared_db(): opening may meet result 26.
    wm_NotificationCenter::shared_center()->add_observer(this, WM_DBFILE_ERR_NOTIFICATION,
                                                         [this](const wm_Notification &) { db_err(); });
    wm_DB::shared_db();
    // Inline images come with their previews and transfer state from the store.
    wm_AttachmentsTextFactory::install();
    // The sheets list reads sort orders, locks and remembered selections
    // from the folder tree from now on.
    wm_Sheets::shared_sheets()->use_groups_tree();
    // The sync scheduler restores its pending flags and starts its tick; it
    // reads the current group and sheet from the registry and reports there.
    wm_APISchedulerEnv sync_env = wm_APISchedulerEnv::standard();
    sync_env.cur_group = [] { return wm_NaviMgr::shared_mgr()->cur_group(); };
    sync_env.cur_sheet = [] { return wm_NaviMgr::shared_mgr()->get_cur_sheet(); };
    sync_env.cur_sheet_init_content = [] { return wm_NaviMgr::shared_mgr()->get_cur_sheet_init_content(); };
    sync_env.cur_sheet_newly_added_attachments = [] {
        return wm_NaviMgr::shared_mgr()->get_cur_sheet_newly_added_attachment();
    };
    sync_env.set_api_last_err = [](bool err) { wm_NaviMgr::shared_mgr()->set_api_last_err(err); };
    wm_APIScheduler::shared_scheduler()->set_env(sync_env);
    wm_APIScheduler::shared_scheduler()->start();

    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Lumra"));
    m_window->setMinimumSize(500, 700);
    m_window->resize(1000, 700);
    m_window->show();
}

void wm_AppDelegate::db_err()
{
    QString file = wm_DB::shared_db()->get_db_file();
    if (file.isEmpty())
        file = wm_DB::data_folder() + QStringLiteral("lumra.data");
    if (QFile::exists(file)) {
        QString aside = file + QStringLiteral(".unreadable-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::rename(file, aside)) {
            // Re-creating on top of the unreadable file would only fail again.
            qWarning("lumra: cannot move the unreadable library %s aside", qPrintable(file));
            return;
        }
        // A journal left beside the file belongs to it: the new library must
        // not pick it up as its own, and the old file may need it.
        for (const char *side : {"-journal", "-wal", "-shm"}) {
            const QString side_file = file + QLatin1String(side);
            if (QFile::exists(side_file))
                QFile::rename(side_file, aside + QLatin1String(side));
        }
        m_last_unreadable = aside;
    }
    wm_DB::recreate_db();
}

void wm_AppDelegate::application_will_terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    wm_NotificationCenter::shared_center()->post(WM_APP_WILL_TERMINATE_NOTIFICATION);
    // Whatever is still guarded (an object nobody released) is given back.
    wm_FileGuard::release_all();
}
