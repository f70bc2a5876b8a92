/*
 * Hosts the prompt view in its own window, places that window by a screen point, and passes the
 * prompt to whoever opened it. show_for finds or makes the window, sets the owner and calls
 * set_point, which fits the view and shows it. The view answers through the wm_AIViewDelegate
 * methods: a size change runs the placement again, while a commit or command reaches the owner
 * with the prior key and then closes the window. wm_NaviMgr holds the current window, and that
 * entry is cleared only while it still names this one.
 */
#include "ai/wm_ai_view_controller.h"

#include "format/wm_markdown_renderer.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

wm_AIViewController::wm_AIViewController(QWidget *parent)
    // A tool window: it takes the keyboard (the prompt is typed here) but
    // has no frame and stays above the editor's window.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    // Qt defers this deletion to the event loop, so the handlers below may still use members after
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ai_window"));
    wm_NaviMgr::shared_mgr()->set_cur_ai_vc(this);
    m_base_view = new wm_AIView(QRect(0, 0, 0, 0), this);
    m_base_view->set_action_delegate(this);
    theme_changed();
    // The observer captures this, so the destructor has to remove it.
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

// Covers a window destroyed without a close event. The comparison keeps a newer window's
// registration intact.
wm_AIViewController::~wm_AIViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    if (navi->cur_ai_vc<QObject>() == this)
        navi->set_cur_ai_vc(nullptr);
}

wm_AIViewController *wm_AIViewController::show_for(wm_AIViewControllerDelegate *owner, const QPointF &point,
                                                   double editor_width, const QString &for_feature,
                                                   const QString &prior_key)
{
    auto *vc = wm_NaviMgr::shared_mgr()->cur_ai_vc<wm_AIViewController>();
    if (!vc)
        vc = new wm_AIViewController;
    // A panel moved by another window reports to that window from now on.
    vc->set_action_delegate(owner);
    vc->set_point(point, editor_width, for_feature, prior_key);
    return vc;
}

// The prior key is stored before set_ai_type, so a size request made during that call already
// places the window with the right offset.
void wm_AIViewController::set_point(const QPointF &point, double editor_width, const QString &for_feature,
                                    const QString &prior_key)
{
    m_point = point;
    m_should_width = editor_width;
    // This pass still uses the old height and prior key; the pass after set_ai_type gives the
    // final frame.
    update_point();
    // "No answer to continue" is one value, a null key, whoever opened it.
    m_prior_key = prior_key.isEmpty() ? QString() : prior_key;
    m_base_view->set_ai_type(for_feature, m_should_width, !prior_key.isEmpty());
    update_point();
    show();
    raise();
    activateWindow();
    m_base_view->focus_editor();
}

void wm_AIViewController::theme_changed()
{
    m_base_view->theme_changed();
}

// With w 400, h 60, a line height of 20 and a 1000 by 800 screen at the origin, the point (100,
// 200) gives x 98, y 205 and width 404. The point (700, 760) would end at 1102 and 825, so x
// becomes 596 and y becomes 760 - 20 - 60 = 680.
QRect wm_AIViewController::placement(const QPointF &point, double w, double h, bool continuing,
                                     const QRect &visible, double line_height)
{
    double x = point.x() - 2;
    // Just below the point; a continued answer's point is the region's
    // bottom, which the panel overlaps a little.
    double y = continuing ? point.y() - 6 : point.y() + 5;
    const double width = w + 4;
    if (!visible.isEmpty()) {
        // Added up by hand because QRect::right() and bottom() lie one pixel short of the true
        // edge.
        const double right = visible.x() + visible.width();
        const double bottom = visible.y() + visible.height();
        if (x + width > right)
            x = right - width;
        if (y + h > bottom)
            y = point.y() - line_height - h;
    }
    // The size rounds up so that a fractional height does not cut off the last line.
    return QRect(int(std::round(x)), int(std::round(y)), int(std::ceil(width)), int(std::ceil(h)));
}

QRect wm_AIViewController::visible_frame() const
{
    QScreen *screen = nullptr;
    if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window())
        screen = main->screen();
    if (!screen)
        screen = this->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void wm_AIViewController::update_point()
{
    setGeometry(placement(m_point, m_should_width, m_base_view->should_height(), !m_prior_key.isEmpty(),
                          visible_frame(), wm_MarkdownRenderer::shared_renderer()->normal_line_full_height()));
    update();
}

void wm_AIViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_base_view->move(0, 0);
}

void wm_AIViewController::bring_main_window_front()
{
    if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window()) {
        main->raise();
        main->activateWindow();
    }
}

void wm_AIViewController::ai_view_should_close()
{
    close();
    bring_main_window_front();
}

void wm_AIViewController::ai_view_exec(const QString &cmd)
{
    // The owner is read before closing: the window deletes itself.
    wm_AIViewControllerDelegate *d = m_delegate.get();
    // A copy, so the owner gets this value even if the panel is given another key during the call.
    const QString prior = m_prior_key;
    if (d)
        d->ai_view_controller_exec(cmd, prior);
    close();
}

void wm_AIViewController::ai_view_commit(const QString &prompt, const QString &ai_type)
{
    wm_AIViewControllerDelegate *d = m_delegate.get();
    const QString prior = m_prior_key;
    if (d)
        d->ai_view_controller_commit(prompt, ai_type, prior);
    close();
    bring_main_window_front();
}

// Unregisters here because deletion comes later: show_for must not pick up a window that is
// already closing.
void wm_AIViewController::closeEvent(QCloseEvent *event)
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    if (navi->cur_ai_vc<QObject>() == this)
        navi->set_cur_ai_vc(nullptr);
    QWidget::closeEvent(event);
}
