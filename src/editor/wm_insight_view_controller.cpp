/*
 * Puts the command popup on the screen, keeps one instance registered with wm_NaviMgr and passes
 * the chosen entry to the owner. show_for finds or makes the popup, then a set_point variant
 * stores the caret point, has the view lay itself out and ends in update_point, which turns the
 * view's size into a window frame. The view reports back through its delegate calls: a new height
 * places the window again, a finished or cancelled choice closes it. Closing clears the
 * registration at once, so the next show_for makes a new popup.
 */
#include "editor/wm_insight_view_controller.h"

#include "format/wm_markdown_renderer.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

wm_InsightViewController::wm_InsightViewController(QWidget *parent)
    // A tool-tip window is never activated and has no frame; it stays above
    // the editor's window. It must not take the keyboard from the editor.
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    // Deletion after close() is deferred to the event loop, so the object outlives the call that
    // closed it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("insight_window"));
    wm_NaviMgr::shared_mgr()->set_cur_insight_vc(this);
    m_base_view = new wm_InsightView(QRect(0, 0, 220, 243), this);
    m_base_view->set_action_delegate(this);
    resize(int(m_base_view->should_width()), int(m_base_view->should_height()));
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

// Covers a popup destroyed without a close event. The comparison keeps a popup registered since
// then from being cleared.
wm_InsightViewController::~wm_InsightViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    if (navi->cur_insight_vc<QObject>() == this)
        navi->set_cur_insight_vc(nullptr);
}

wm_InsightViewController *wm_InsightViewController::show_for(wm_InsightViewControllerDelegate *owner,
                                                             const QPointF &point, bool show_ai, bool at_empty,
                                                             bool full_empty, bool enough)
{
    auto *vc = wm_NaviMgr::shared_mgr()->cur_insight_vc<wm_InsightViewController>();
    const bool made = !vc;
    if (made)
        vc = new wm_InsightViewController;
    // A popup moved by another editor reports to that editor from now on.
    vc->set_action_delegate(owner);
    if (show_ai)
        vc->set_point(point, at_empty, full_empty, enough);
    else
        vc->set_point_without_ai(point);
    // Shown only after its point is set, so a new popup first appears in its final place.
    if (made)
        vc->show();
    return vc;
}

void wm_InsightViewController::set_point(const QPointF &point, bool at_empty, bool full_empty, bool enough)
{
    // Stored before the view's layout, since a changed height calls update_point, which reads
    // m_point.
    m_point = point;
    m_show_ai = true;
    m_base_view->update_at_empty(at_empty, full_empty, enough);
    update_point();
}

void wm_InsightViewController::set_point_without_ai(const QPointF &point)
{
    m_point = point;
    m_show_ai = false;
    m_base_view->update_without_ai();
    update_point();
}

void wm_InsightViewController::theme_changed()
{
    m_base_view->theme_changed();
}

// ---- placement ---------------------------------------------------------------------

QRect wm_InsightViewController::placement(const QPointF &point, const QSizeF &size, const QRect &visible,
                                          double line_height)
{
    double x = point.x();
    double y = point.y();
    if (!visible.isEmpty()) {
        // Computed by hand because QRect::right() and bottom() are one less than x + width and y +
        // height.
        const double right = visible.x() + visible.width();
        const double bottom = visible.y() + visible.height();
        if (x + size.width() > right)
            x = right - size.width();
        // With a visible frame of 1000 x 800 at 0,0, a 220 x 243 popup at (900, 700) and a line
        // height of 20, x becomes 780 and y becomes 700 - 20 - 243 = 437.
        if (y + size.height() > bottom)
            y = point.y() - line_height - size.height();
        // Nor past the left or top edge (a caret near the left edge, or a
        // screen too short for the popup above the line).
        x = std::max(x, double(visible.x()));
        // In a frame only 300 high, a point at y 200 would give 200 - 20 - 243 = -63; the popup
        // then starts at 0.
        y = std::max(y, double(visible.y()));
    }
    // The size is rounded up so that a fractional height does not cut off the last row.
    return QRect(int(std::round(x)), int(std::round(y)), int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QRect wm_InsightViewController::visible_frame() const
{
    // The screen under the caret: a sheet window may sit on another screen
    // than the main window.
    QScreen *screen = QGuiApplication::screenAt(m_point.toPoint());
    // screenAt gives null for a point outside every screen.
    if (!screen)
        if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window())
            screen = main->screen();
    if (!screen)
        screen = this->screen();
    // An empty rectangle makes placement skip all edge limits.
    return screen ? screen->availableGeometry() : QRect();
}

void wm_InsightViewController::update_point()
{
    const QSizeF size(m_base_view->should_width(), m_base_view->should_height());
    // A changed size reaches the view through resizeEvent, which stretches it over the window.
    setGeometry(placement(m_point, size, visible_frame(),
                          wm_MarkdownRenderer::shared_renderer()->normal_line_full_height()));
    update();
}

void wm_InsightViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_base_view->setGeometry(rect());
}

void wm_InsightViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    update_point();
}

// ---- closing and reporting ----------------------------------------------------------

void wm_InsightViewController::closeEvent(QCloseEvent *event)
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // Not left to the destructor, which runs later: a show_for in between would pick up the
    // closing popup.
    if (navi->cur_insight_vc<QObject>() == this)
        navi->set_cur_insight_vc(nullptr);
    QWidget::closeEvent(event);
}

void wm_InsightViewController::insight_view_should_close()
{
    close();
}

void wm_InsightViewController::insight_view_done()
{
    // Key and delegate are read before close(), so the report needs no member afterwards. The
    // owner is told last and may open another popup from its callback.
    const QString key = m_base_view->cur_selected_feature();
    wm_InsightViewControllerDelegate *d = m_action_delegate.get();
    close();
    if (d)
        d->insight_view_controller_done(key);
}
