/*
 * Holds process-wide interface state behind one shared object: the current sheet, the last editor
 * key press, mind-map windows by paragraph id and a single statistics window. The statistics
 * window is kept together with a key built from the sheets it counts; the get, set and update
 * calls compare or replace that key, close a window that no longer fits and post notifications
 * when the count has to change. Windows are held by QPointer, so a deleted one reads as null.
 */
#include "app/wm_navi_mgr.h"

#include "browser/wm_statistics_view_controller.h"
#include "platform/wm_notification_center.h"

#include <QApplication>
#include <QDateTime>

wm_NaviMgr *wm_NaviMgr::shared_mgr()
{
    static wm_NaviMgr mgr;
    return &mgr;
}

void wm_NaviMgr::set_cur_sheet(const QString &guid, const QString &init_content)
{
    std::lock_guard<std::mutex> lock(m_sheet_lock);
    m_cur_sheet = guid;
    m_cur_sheet_init_content = init_content;
}

QString wm_NaviMgr::get_cur_sheet() const
{
    std::lock_guard<std::mutex> lock(m_sheet_lock);
    return m_cur_sheet;
}

QString wm_NaviMgr::get_cur_sheet_init_content() const
{
    std::lock_guard<std::mutex> lock(m_sheet_lock);
    return m_cur_sheet_init_content;
}

void wm_NaviMgr::editor_keydown()
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5.
    m_editor_keydown_time = QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void wm_NaviMgr::add_mindmap_vc(QWidget *window, const QString &para_id)
{
    m_mindmap_keys.insert(para_id, window);
}

void wm_NaviMgr::remove_mindmap_vc(const QString &para_id)
{
    m_mindmap_keys.remove(para_id);
}

QWidget *wm_NaviMgr::get_mindmap_vc(const QString &para_id) const
{
    return m_mindmap_keys.value(para_id);
}

void wm_NaviMgr::close_mindmap_windows()
{
    // Closing a window may unregister it: walk a copy.
    const auto windows = m_mindmap_keys.values();
    for (const QPointer<QWidget> &w : windows) {
        // Closing one window may delete another in the copy, whose pointer then reads null. The
        // close goes to the top-level window that contains the registered widget.
        if (w)
            w->window()->close();
    }
}

QString wm_NaviMgr::statistics_key(const QStringList &guids)
{
    // The order of the guids counts: "a", "b" gives "ab", while "b", "a" gives "ba", a different
    // key.
    return guids.size() == 1 ? guids.first() : guids.join(QString());
}

void wm_NaviMgr::close_statistics_window()
{
    if (m_cur_statistics_vc)
        m_cur_statistics_vc->close();
}

// More than a lookup: when the open window counts other sheets it is closed and its key dropped,
// and null is returned.
wm_StatisticsViewController *wm_NaviMgr::get_statistics_vc(const QStringList &guids)
{
    const QString key = statistics_key(guids);
    if (m_cur_statistics_vc && m_has_statistics_key && key == m_cur_statstics_guids)
        return m_cur_statistics_vc;
    if (m_cur_statistics_vc) {
        QPointer<wm_StatisticsViewController> vc = m_cur_statistics_vc;
        // Cleared before the close, so code that runs during it finds no current window.
        m_cur_statistics_vc = nullptr;
        if (vc)
            vc->close();
    }
    m_cur_statstics_guids.clear();
    m_has_statistics_key = false;
    return nullptr;
}

void wm_NaviMgr::set_statistics_vc(wm_StatisticsViewController *vc, const QStringList &guids)
{
    if (m_cur_statistics_vc && m_cur_statistics_vc != vc) {
        QPointer<wm_StatisticsViewController> old = m_cur_statistics_vc;
        m_cur_statistics_vc = nullptr;
        if (old)
            old->close();
    }
    m_cur_statstics_guids.clear();
    m_has_statistics_key = false;
    m_cur_statistics_vc = nullptr;
    // An empty list leaves nothing registered and posts nothing, even if a window was passed.
    if (!guids.isEmpty()) {
        m_cur_statstics_guids = statistics_key(guids);
        m_has_statistics_key = true;
        m_cur_statistics_vc = vc;
        if (vc)
            wm_NotificationCenter::shared_center()->post_async(WM_STATISTICS_SET);
    }
}

void wm_NaviMgr::update_statistics_vc(const QStringList &guids)
{
    if (guids.isEmpty()) {
        QPointer<wm_StatisticsViewController> vc = m_cur_statistics_vc;
        m_cur_statistics_vc = nullptr;
        m_cur_statstics_guids.clear();
        m_has_statistics_key = false;
        if (vc)
            vc->close();
        return;
    }
    if (!m_cur_statistics_vc || !m_has_statistics_key)
        return;
    const QString key = statistics_key(guids);
    // The same sheets in the same order need no recount, so nothing is posted.
    if (key == m_cur_statstics_guids)
        return;
    m_cur_statstics_guids = key;
    wm_NotificationCenter::shared_center()->post_async(WM_STATISTICS_UPDATE_SHEETS,
                                                       nullptr, {{QStringLiteral("sheet_guids"), guids}});
}

bool wm_NaviMgr::statistics_vc_showing() const
{
    if (!m_cur_statistics_vc)
        return false;
    // A window kept on top counts as showing even while another window is active.
    if (m_cur_statistics_vc->is_ontop())
        return true;
    return QApplication::activeWindow() == m_cur_statistics_vc->window();
}
