/*
 * Owns the main window, restores its placement from the database and turns its events into calls
 * on the content view controller. window_did_load does the setup once: stored text becomes a
 * rectangle, is moved onto an available screen and applied, while save_placement writes the same
 * keys back. The stored form measures y from the bottom of the primary screen and Qt from the top,
 * so both conversions need the primary screen's height. An event filter on the window drives the
 * handling of moves, closing, fullscreen and activation, and skips the content while none is set.
 */
#include "app/wm_main_window_controller.h"

#include "app/wm_main_view_controller.h"
#include "library/wm_groups.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

wm_MainWindowController::wm_MainWindowController(QObject *parent)
    : QObject(parent), m_window(std::make_unique<QMainWindow>())
{
    m_window->setObjectName(QStringLiteral("main_window"));
    m_window->installEventFilter(this);
}

QWidget *wm_MainWindowController::owned_window() const
{
    return m_window.get();
}

wm_MainWindowController::~wm_MainWindowController()
{
    // The window member is destroyed only after this body, so the filter comes off first.
    // Otherwise events sent while the window is torn down would still go to a controller that is
    // itself half destroyed.
    if (m_window)
        m_window->removeEventFilter(this);
}

void wm_MainWindowController::set_content_view_controller(wm_MainViewController *content)
{
    m_content = content;
    // setCentralWidget makes the window the owner of the content, so it is deleted along with the
    // window and must not be deleted separately.
    m_window->setCentralWidget(content);
}

// ---- placement --------------------------------------------------------------

QSize wm_MainWindowController::default_size_for_width(int w)
{
    // The limits are exclusive: a width of 1800 gets 1380 x 780, and 1801 gets 1700 x 930.
    if (w > 1800)
        return {1700, 930};
    if (w > 1400)
        return {1380, 780};
    if (w > 1300)
        return {1200, 720};
    return {1000, 600};
}

QRect wm_MainWindowController::default_frame(const QRect &visible)
{
    const QSize size = default_size_for_width(visible.width());
    // Centres within the usable area, adding its origin for screens that do not start at 0. For
    // 1920 x 1040 at (0, 0) the size is 1700 x 930, giving x = 220 / 2 = 110 and y = 110 / 2 = 55.
    const int x = visible.x() + (visible.width() - size.width()) / 2;
    const int y = visible.y() + (visible.height() - size.height()) / 2;
    return {QPoint(x, y), size};
}

namespace {

QString number(double v)
{
    // Whole points print without decimals, as the stored form does.
    return v == std::floor(v) ? QString::number(qint64(v)) : QString::number(v, 'g', 12);
}

} // namespace

QString wm_MainWindowController::string_from_rect(const QRectF &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(number(r.x()), number(r.y()), number(r.width()),
                                                       number(r.height()));
}

std::optional<QRectF> wm_MainWindowController::rect_from_string(const QString &text)
{
    static const QRegularExpression num(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    double v[4] = {0, 0, 0, 0};
    int n = 0;
    // Only the numbers count, not the braces or commas, and reading stops after four. Missing ones
    // stay 0: "{{10, 20}}" gives a rectangle of zero size, which frame_from_window_pos then
    // refuses.
    for (auto it = num.globalMatch(text); it.hasNext() && n < 4;)
        v[n++] = it.next().captured().toDouble();
    if (n == 0)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

QString wm_MainWindowController::window_pos_from_frame(const QRect &frame, int primary_height)
{
    // With a primary height of 1080, a frame at y = 55 and 930 high is stored with 1080 - 985 =
    // 95; reading it back gives 1080 - 95 - 930 = 55. QRect::bottom() would be one less than y +
    // height and break this round trip.
    const int bottom_left_y = primary_height - (frame.y() + frame.height());
    return string_from_rect(QRectF(frame.x(), bottom_left_y, frame.width(), frame.height()));
}

std::optional<QRect> wm_MainWindowController::frame_from_window_pos(const QString &text, int primary_height)
{
    const std::optional<QRectF> r = rect_from_string(text);
    if (!r || !(r->width() > 0) || !(r->height() > 0))
        return std::nullopt;
    // Sizes beyond any screen are garbage, not a frame.
    if (r->width() > 100000 || r->height() > 100000 || std::abs(r->x()) > 100000 || std::abs(r->y()) > 100000)
        return std::nullopt;
    const int w = int(std::lround(r->width())), h = int(std::lround(r->height()));
    const int x = int(std::lround(r->x()));
    const int y = primary_height - int(std::lround(r->y())) - h;
    return QRect(x, y, w, h);
}

QRect wm_MainWindowController::clamp_onto_screens(const QRect &frame, const QList<QRect> &available)
{
    if (available.isEmpty())
        return frame;
    // The first screen is the fallback for a frame that touches none of them; current_screens puts
    // the primary one there.
    QRect best = available.first();
    qint64 best_area = 0;
    for (const QRect &s : available) {
        const QRect i = s.intersected(frame);
        const qint64 area = qint64(i.width()) * i.height();
        // Strictly greater, so on equal overlap the earlier screen wins and an overlap of 0 never
        // replaces the fallback.
        if (area > best_area) {
            best_area = area;
            best = s;
        }
    }
    QRect out = frame;
    // Keep the size; move so that as much as fits lies on the screen and the
    // top-left corner (where the window is grabbed) is always on it.
    const int max_x = best.x() + std::max(0, best.width() - frame.width());
    // The max with 0 keeps the upper limit from falling below the lower one, which std::clamp
    // requires. A frame larger than the screen is therefore aligned with its top-left corner.
    const int max_y = best.y() + std::max(0, best.height() - frame.height());
    // On a screen 1920 wide starting at 0, a frame 1000 wide at x = 1800 has max_x = 920 and moves
    // to 920.
    out.moveLeft(std::clamp(frame.x(), best.x(), max_x));
    out.moveTop(std::clamp(frame.y(), best.y(), max_y));
    return out;
}

wm_MainWindowController::Screens wm_MainWindowController::current_screens()
{
    Screens s;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return s;
    // The full height serves the y conversion, while the available areas, which leave out things
    // like task bars, serve the placing.
    s.primary_height = primary->geometry().height();
    s.available << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            s.available << screen->availableGeometry();
    }
    return s;
}

wm_MainWindowController::Screens wm_MainWindowController::screens() const
{
    return m_screens ? m_screens() : current_screens();
}

// Empty both when nothing is stored and when the text is unusable. The frame is as stored, not
// moved onto a screen.
std::optional<QRect> wm_MainWindowController::stored_frame() const
{
    const QString text = wm_DBInfo::shared_db()->load_info(QStringLiteral("window_pos"));
    if (text.isEmpty())
        return std::nullopt;
    return frame_from_window_pos(text, screens().primary_height);
}

void wm_MainWindowController::apply_frame(const QRect &frame)
{
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Wayland places windows itself; only the size is ours.
        m_window->resize(frame.size());
        return;
    }
    m_window->setGeometry(frame);
}

// ---- load ----------------------------------------------------------------------

void wm_MainWindowController::window_did_load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();

    m_window->setMinimumSize(500, 700);
    if (m_window->width() < 1000 || m_window->height() < 600)
        m_window->resize(1000, 600);
    navi->set_title_btn_frame(title_btn_frame());

    const Screens s = screens();
    const QString stored = wm_DBInfo::shared_db()->load_info(QStringLiteral("window_pos"));
    std::optional<QRect> frame;
    // Three outcomes: nothing stored gives the default frame, a usable text gives the stored frame
    // moved onto a screen, and an unusable text leaves frame empty, so the window keeps the size
    // set above.
    if (stored.isEmpty()) {
        frame = default_frame(s.available.isEmpty() ? QRect() : s.available.first());
    } else if (std::optional<QRect> r = frame_from_window_pos(stored, s.primary_height)) {
        frame = clamp_onto_screens(*r, s.available);
    }
    if (frame) {
        apply_frame(*frame);
        // The flag is raised only if a frame was applied and is taken back after a second. Passing
        // this as the context cancels the call if the controller is gone by then.
        navi->set_placed_window(true);
        QTimer::singleShot(1000, this, &wm_MainWindowController::reset_placed_window);
    }
    // Left maximised, it shows maximised again; its frame is the one it
    // takes back when the user unmaximises it.
    if (wm_DBInfo::shared_db()->load_info(QStringLiteral("window_maximized")) == QLatin1String("1"))
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    m_window->setWindowTitle(QStringLiteral("Lumra"));
    navi->set_main_window_ctrl(this);
}

void wm_MainWindowController::save_placement(const QWidget *window)
{
    const bool maximized = window->isMaximized();
    // A maximised window reports the screen-filling geometry, so the normal one is saved instead;
    // otherwise unmaximising after a restart would have no smaller frame to return to.
    const QRect frame = maximized ? window->normalGeometry() : window->geometry();
    const auto db = wm_DBInfo::shared_db();
    // An invalid frame leaves the earlier position in the database, while the maximised state is
    // written regardless.
    if (frame.isValid())
        db->save_info(window_pos_from_frame(frame, current_screens().primary_height), QStringLiteral("window_pos"));
    db->save_info(maximized ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("window_maximized"));
}

void wm_MainWindowController::reset_placed_window()
{
    wm_NaviMgr::shared_mgr()->set_placed_window(false);
}

void wm_MainWindowController::show_window()
{
    // show() alone does not lift the minimised state.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// ---- window events ----------------------------------------------------------------

void wm_MainWindowController::window_will_move()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    for (QObject *popup : {static_cast<QObject *>(navi->cur_insight_vc<QObject>()),
                           static_cast<QObject *>(navi->cur_ai_vc<QObject>())}) {
        // Either popup may be missing, so its window is tested before closing.
        if (QWidget *w = wm_NaviMgr::window_of(popup))
            w->close();
    }
}

void wm_MainWindowController::window_will_close()
{
    if (m_content)
        m_content->view_will_disappear();
    wm_Groups *groups = wm_Groups::shared_groups();
    // Unlocked groups are locked again on closing, and the reload runs only if there were some.
    if (groups->has_unlock_groups()) {
        groups->remvoe_all_unlock_groups();
        groups->reload_groups([] {});
    }
    // The menu update waits for a later turn of the event loop. The content may be destroyed
    // before that, hence the QPointer and the test inside.
    if (m_content)
        wm_Dispatch::main_async([content = QPointer<wm_MainViewController>(m_content)] {
            if (content)
                content->update_window_menu();
        });
}

bool wm_MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Move:
        // Moves of a hidden window, such as its placing before it is shown, leave the popups
        // alone.
        if (m_window->isVisible())
            window_will_move();
        break;
    case QEvent::Close:
        window_will_close();
        break;
    case QEvent::WindowStateChange: {
        const bool fullscreen = m_window->isFullScreen();
        // This event also comes for minimising and maximising. Comparing with the remembered state
        // makes the notification go out only when fullscreen really changes.
        if (fullscreen != m_was_fullscreen) {
            m_was_fullscreen = fullscreen;
            wm_NotificationCenter::shared_center()->post(fullscreen ? WM_APP_ENTER_FULLSCREEN
                                                                    : WM_APP_EXIT_FULLSCREEN);
            if (m_content)
                m_content->update_fullscreen(fullscreen);
        }
        break;
    }
    case QEvent::WindowActivate:
        if (m_content)
            m_content->window_active();
        break;
    case QEvent::WindowDeactivate:
        if (m_content)
            m_content->window_inactive();
        break;
    default:
        break;
    }
    // The base class returns false, so the window still handles the event itself after the work
    // above.
    return QObject::eventFilter(watched, event);
}
