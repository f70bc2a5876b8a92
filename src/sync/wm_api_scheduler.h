#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// Posted on the GUI thread as content transfers start and end (no user info).
inline const QString WM_DOWNLOADING_START_NOTIFICATION = QStringLiteral("WM_DOWNLOADING_START_NOTIFICATION");
inline const QString WM_DOWNLOADING_END_NOTIFICATION = QStringLiteral("WM_DOWNLOADING_END_NOTIFICATION");
inline const QString WM_UPLOADING_START_NOTIFICATION = QStringLiteral("WM_UPLOADING_START_NOTIFICATION");
inline const QString WM_UPLOADING_END_NOTIFICATION = QStringLiteral("WM_UPLOADING_END_NOTIFICATION");
// Posted after each groups-and-sheets cycle; wm_NaviMgr::api_last_err() tells
// whether it failed.
inline const QString WM_SYNC_RESULT_UPDATED = QStringLiteral("WM_SYNC_RESULT_UPDATED");

// The sync scheduler as the library sees it: other subsystems never wait for
// sync work, they only raise the flag of the cycle they need and the
// scheduler's next tick picks it up. Until the scheduler runs its cycles,
// the flags are only recorded.
class wm_APIScheduler : public QObject
{
    Q_OBJECT

public:
    static wm_APIScheduler *shared_scheduler();

    // Asks for a sheet-content sync cycle at the next tick; returns at once.
    void set_need_sync_single_sheet();
    bool need_sync_single_sheet() const { return m_need_sync_single_sheet.load(); }
    // Takes the request (the cycle that serves it calls this); answers
    // whether one was pending.
    bool take_need_sync_single_sheet() { return m_need_sync_single_sheet.exchange(false); }
    // How many requests arrived since start (diagnostics and tests).
    quint64 single_sheet_requests() const { return m_single_sheet_requests.load(); }

    // Asks for a groups-and-sheets cycle at the next tick; returns at once.
    void set_need_sync_groups_and_sheets();
    bool need_sync_groups_and_sheets() const { return m_need_sync_groups_and_sheets.load(); }
    bool take_need_sync_groups_and_sheets() { return m_need_sync_groups_and_sheets.exchange(false); }
    quint64 groups_and_sheets_requests() const { return m_groups_and_sheets_requests.load(); }

    // Asks for the server-side emptying of the trash at the next tick.
    void set_need_sync_empty_trash();
    bool need_sync_empty_trash() const { return m_need_sync_empty_trash.load(); }
    bool take_need_sync_empty_trash() { return m_need_sync_empty_trash.exchange(false); }
    quint64 empty_trash_requests() const { return m_empty_trash_requests.load(); }
    // Asks for the user name and the settings to be fetched.
    void set_need_sync_username() { m_need_sync_username.store(true); }
    void set_need_sync_settings() { m_need_sync_settings.store(true); }
    // Postpones the deletion check of attachments after a sign-in.
    void init_check_attachment_deletion() {}
    // Forgets every pending request (sign-out).
    void reset();

    // The drain at quit: stops the cycles for good and calls block once the
    // edited sheets are uploaded (at most 20 s). Nothing uploads yet, so the
    // block is called at once, on the calling thread.
    void set_should_terminate(std::function<void()> block);
    bool should_terminate() const { return m_should_terminate.load(); }

private:
    wm_APIScheduler() = default;

    std::atomic<bool> m_need_sync_single_sheet{false};
    std::atomic<quint64> m_single_sheet_requests{0};
    std::atomic<bool> m_need_sync_groups_and_sheets{false};
    std::atomic<quint64> m_groups_and_sheets_requests{0};
    std::atomic<bool> m_need_sync_empty_trash{false};
    std::atomic<quint64> m_empty_trash_requests{0};
    std::atomic<bool> m_should_terminate{false};
    std::atomic<bool> m_need_sync_username{false};
    std::atomic<bool> m_need_sync_settings{false};
};
