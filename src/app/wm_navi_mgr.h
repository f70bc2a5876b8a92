#pragma once

#include "browser/wm_statistics_view_controller.h"
#include "platform/wm_app_lifecycle.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <mutex>


// Posted (async, no user info) when a statistics window registered itself with
// sheets to count; the editor answers with its selection counts.
inline const QString WM_STATISTICS_SET = QStringLiteral("WM_STATISTICS_SET");
// Posted (async) when the open statistics window must count other sheets;
// user info "sheet_guids" (QStringList).
inline const QString WM_STATISTICS_UPDATE_SHEETS = QStringLiteral("WM_STATISTICS_UPDATE_SHEETS");

// The registry where parts of the interface that do not know each other
// meet: the main window, the open statistics and mind-map windows, the
// current group and sheet, the result of the last sync and the time of the
// last key press in an editor. It holds references and flags only and starts
// empty at each launch. GUI thread, except the current sheet, which any
// thread may read (guarded by its own lock).
class wm_NaviMgr
{
public:
    static wm_NaviMgr *shared_mgr();

    // The main window (the controller's window); null until it is built.
    QWidget *main_window_ctrl() const { return m_main_window; }
    void set_main_window_ctrl(QWidget *window) { m_main_window = window; }

    // Guid of the group last selected on its own in the groups tree.
    QString cur_group() const { return m_cur_group; }
    void set_cur_group(const QString &guid) { m_cur_group = guid; }

    // The sheet an editor view bound last, with its text at binding.
    void set_cur_sheet(const QString &guid, const QString &init_content);
    QString get_cur_sheet() const;
    QString get_cur_sheet_init_content() const;

    // Seconds since 1970 of the last key press in an editor (0: none yet).
    double editor_keydown_time() const { return m_editor_keydown_time; }
    void editor_keydown();
    void set_editor_keydown_time(double seconds) { m_editor_keydown_time = seconds; }

    // Whether the last groups-and-sheets sync cycle failed.
    bool api_last_err() const { return m_api_last_err; }
    void set_api_last_err(bool err) { m_api_last_err = err; }

    // Mind-map windows by paragraph id.
    void add_mindmap_vc(QWidget *window, const QString &para_id);
    void remove_mindmap_vc(const QString &para_id);
    QWidget *get_mindmap_vc(const QString &para_id) const;
    void close_mindmap_windows();

    // The statistics window and the key of the sheets it counts (one guid,
    // or all guids joined with no separator).
    static QString statistics_key(const QStringList &guids);
    wm_StatisticsViewController *get_statistics_vc(const QStringList &guids);
    void set_statistics_vc(wm_StatisticsViewController *vc, const QStringList &guids);
    void update_statistics_vc(const QStringList &guids);
    wm_StatisticsViewController *cur_statistics_vc() const { return m_cur_statistics_vc; }
    bool statistics_vc_showing() const;

private:
    wm_NaviMgr() = default;
    void close_statistics_window();

    QPointer<QWidget> m_main_window;
    QString m_cur_group;
    mutable std::mutex m_sheet_lock;
    QString m_cur_sheet;
    QString m_cur_sheet_init_content;
    double m_editor_keydown_time = 0;
    bool m_api_last_err = false;
    QHash<QString, QPointer<QWidget>> m_mindmap_keys;
    QPointer<wm_StatisticsViewController> m_cur_statistics_vc;
    QString m_cur_statstics_guids;
    bool m_has_statistics_key = false;
};
