#include "ai/wm_muse_view.h"

#include "ai/wm_ai.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "platform/wm_web.h"
#include "platform/wm_zip.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_alpha.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_guid.h"
#include "store/wm_string_utils.h"
#include "sync/wm_sync_notifications.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_spinner.h"
#include "ui/themes/wm_colors.h"

#include <cmath>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

namespace {

const QString k_package = QStringLiteral(":/muse.zip");
const QString k_prefix = QStringLiteral("lumra://idea/");
constexpr int k_titlebar_height = 40;
// The strip at the right end of the top edge that never brings the title
// bar down (the window's own buttons sit there).
constexpr int k_titlebar_right_margin = 40;

wm_MuseView::AIQueue default_ai_queue()
{
    return [](const QString &prompt, const QString &ai_type) {
        return wm_AI::shared_ai()->add_ai(prompt, {}, ai_type);
    };
}

wm_MuseView::AIQueue &ai_queue()
{
    static wm_MuseView::AIQueue queue = default_ai_queue();
    return queue;
}

std::function<bool(const QString &)> &known_ai_type()
{
    static std::function<bool(const QString &)> known = [](const QString &type) {
        // A type of the vocabulary: one the user can pick from a menu.
        return !wm_AI::shared_ai()->get_feature_id_by_ai_type(type).isEmpty();
    };
    return known;
}

// A file inside folder, once "." and ".." are resolved.
bool inside(const QString &file, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    return path.startsWith(root);
}

// The page loads nothing but the files it was unpacked with (and data
// addresses it makes itself): no web content, no other local file.
std::function<bool(const QUrl &)> only_own_files(const QString &folder)
{
    return [folder](const QUrl &url) {
        return (url.isLocalFile() && inside(url.toLocalFile(), folder)) || url.scheme() == QLatin1String("data") ||
               url.scheme() == QLatin1String("lumra");
    };
}

} // namespace

// ---- links -----------------------------------------------------------------------------------

wm_MuseLink wm_MuseView::decide_link(const QUrl &url, const QString &page_folder,
                                     const std::function<bool(const QString &)> &known)
{
    wm_MuseLink link;
    // The address as the page wrote it, still percent-encoded: the AI link
    // is split before anything is decoded, so an encoded "&type=" inside the
    // prompt stays part of the prompt.
    const QString address = url.toString(QUrl::FullyEncoded);
    if (address.startsWith(k_prefix)) {
        const QString rest = address.mid(k_prefix.size());
        auto decoded = [](const QString &s) { return QUrl::fromPercentEncoding(s.toUtf8()); };
        auto take = [&rest](const QString &key, QString *out) {
            const QString lead = QStringLiteral("?") + key + QLatin1Char('=');
            if (!rest.startsWith(lead))
                return false;
            *out = rest.mid(lead.size());
            return true;
        };
        QString value;
        if (take(QStringLiteral("new_sheet_with_input"), &value)) {
            link.kind = wm_MuseLink::NewSheet;
            const QString text = decoded(value);
            link.text = text.isEmpty() ? QString() : text + QStringLiteral("\n\n");
        } else if (take(QStringLiteral("new_sheet_with_text"), &value)) {
            link.kind = wm_MuseLink::NewSheet;
            // A heading is one line: breaks in the title become blanks.
            QString title = decoded(value);
            for (QChar &c : title)
                if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
                    c = QLatin1Char(' ');
            link.text = title.isEmpty() ? QString() : QStringLiteral("# ") + title + QStringLiteral("\n\n");
        } else if (take(QStringLiteral("new_sheet_with_ai"), &value)) {
            const qsizetype at = value.indexOf(QStringLiteral("&type="));
            link.kind = wm_MuseLink::Ignore;
            if (at >= 0) {
                const QString prompt = decoded(value.left(at));
                const QString type = decoded(value.mid(at + 6));
                if (!prompt.trimmed().isEmpty() && !type.isEmpty() && known && known(type)) {
                    link.kind = wm_MuseLink::NewAISheet;
                    link.prompt = prompt;
                    link.ai_type = type;
                }
            }
        } else if (rest == QLatin1String("?type=reload") || rest == QLatin1String("?type=refresh-error")) {
            link.kind = wm_MuseLink::Reload;
        } else {
            link.kind = wm_MuseLink::Ignore;
        }
        return link;
    }
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        link.kind = wm_MuseLink::OpenInBrowser;
        return link;
    }
    if (url.isLocalFile() && inside(url.toLocalFile(), page_folder))
        link.kind = wm_MuseLink::Allow;
    return link;
}

void wm_MuseView::set_ai_queue(AIQueue queue)
{
    ai_queue() = queue ? std::move(queue) : default_ai_queue();
}

void wm_MuseView::set_known_ai_type(std::function<bool(const QString &)> known)
{
    known_ai_type() = std::move(known);
}

// ---- swipe -----------------------------------------------------------------------------------

wm_MuseSwipe::Step wm_MuseSwipe::feed(Qt::ScrollPhase phase, double dx, double dy)
{
    Step step;
    switch (phase) {
    case Qt::ScrollBegin:
        m_cur_sum = 0;
        m_scroll_delta_x = 0;
        m_scroll_delta_y = 0;
        break;
    case Qt::ScrollUpdate:
        m_scroll_delta_x += dx;
        m_scroll_delta_y += dy;
        // Mostly vertical from the start: an ordinary scroll. Once sideways,
        // the gesture stays a swipe until it ends.
        if (std::abs(float(m_scroll_delta_y)) > std::abs(float(m_scroll_delta_x)) && m_cur_sum == 0)
            break;
        if (m_scroll_delta_x != 0) {
            m_cur_sum = m_scroll_delta_x / -1000.0;
            step.scroll_page = false;
        } else {
            m_cur_sum = 0;
        }
        break;
    case Qt::ScrollEnd:
        if (m_cur_sum <= -0.1)
            step.toggle = ShowLibrary;
        else if (m_cur_sum >= 0.1)
            step.toggle = HideLibrary;
        m_cur_sum = 0;
        break;
    default:
        break;
    }
    return step;
}

// ---- the panel -------------------------------------------------------------------------------

wm_MuseView::wm_MuseView(QWidget *parent) : wm_BaseView(parent)
{
    setObjectName(QStringLiteral("muse_view"));
    m_username = wm_UserMgr::shared_mgr()->name();
    // "" without a private temporary folder: the page is then not unpacked
    // or shown (a bare name would land in the working folder).
    if (const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path(); !temp.isEmpty())
        m_temp_url = temp + wm_GUID::create_guid();
    setMouseTracking(true);
    m_loading_view = new wm_Spinner(this);
    m_loading_view->resize(m_loading_view->sizeHint());
    m_loading_view->hide();
    // Hidden above the top edge until the pointer comes to the top strip.
    m_titlebar = new wm_TitleBar(this);
    m_titlebar->setFrame(QRect(0, -k_titlebar_height, width(), k_titlebar_height));
    m_titlebar->set_action_delegate(this);
    wm_NotificationCenter::shared_center()->add_observer(
        this, WM_USERNAME_CHANGED_NOTIFICATION, [this](const wm_Notification &) {
            const QString name = wm_UserMgr::shared_mgr()->name();
            if (name == m_username)
                return;
            m_username = name;
            reload_muse(true);
        });
}

wm_MuseView::~wm_MuseView()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    // The page goes before its profile, then the unpacked files.
    delete m_webview;
    m_webview = nullptr;
    if (!m_temp_url.isEmpty() && QFileInfo::exists(m_temp_url))
        QDir(m_temp_url).removeRecursively();
}

bool wm_MuseView::reload_files()
{
    if (m_temp_url.isEmpty()) {
        wm_PrivateFiles::report_no_temp_folder();
        return false;
    }
    QFile f(k_package);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDir().mkpath(m_temp_url);
    return wm_Zip::extract_all(f.readAll(), m_temp_url).has_value();
}

void wm_MuseView::ensure_webview()
{
    if (m_webview)
        return;
    // No page to show without its unpacked files.
    if (!reload_files())
        return;
    wm_WebEngine *engine = wm_web::engine();
    if (!engine) {
        // The panel says why it stays empty.
        wm_web::show_unavailable(this, rect().adjusted(40, 40, -40, -40));
        return;
    }
    // Off the record: the page keeps no cookies, cache or storage on disk.
    wm_WebProfileSpec profile;
    profile.allow = only_own_files(m_temp_url);
    m_profile = engine->new_profile(profile, this);
    wm_WebPageSpec page;
    page.decide = [this](const QUrl &url, wm_WebNavigation, bool main_frame) {
        return handle_navigation(url, main_frame);
    };
    page.javascript_can_open_windows = false;
    page.local_content_can_access_remote_urls = false;
    page.local_content_can_access_file_urls = true;
    page.background = wm_Colors::shared_color()->editor_background();
    page.answer_own_schemes = true;
    m_webview = engine->new_view(m_profile, page, this);
    QWidget *view = m_webview->widget();
    view->setObjectName(QStringLiteral("muse_webview"));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->hide();
    view->installEventFilter(this);
    // Only the loads of our own page count: a refused link ends as a failed
    // load too, and is no reason to unpack and load again.
    m_webview->when_loading_changed(this, [this](const wm_WebLoading &info) {
        const QUrl index = QUrl::fromLocalFile(QDir(m_temp_url).filePath(QStringLiteral("index.html")));
        if (info.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) != index)
            return;
        if (info.status == wm_WebLoading::Status::succeeded)
            load_finished(true);
        else if (info.status == wm_WebLoading::Status::failed)
            load_finished(false);
    });

    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        m_online = info->reachability() == QNetworkInformation::Reachability::Online;
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability r) {
                    update_online_status(r == QNetworkInformation::Reachability::Online);
                });
    }
    place_controls();
    m_loading_view->raise();
    m_titlebar->raise();
}

void wm_MuseView::place_controls()
{
    if (m_webview)
        m_webview->widget()->setGeometry(rect());
    m_loading_view->move(int(wm_round((width() - m_loading_view->width()) / 2.0)),
                         int(wm_round((height() - m_loading_view->height()) / 2.0)));
    m_titlebar->setFrame(QRect(0, m_titlebar->y(), width(), k_titlebar_height));
}

void wm_MuseView::setVisible(bool visible)
{
    const bool was_hidden = isHidden();
    wm_BaseView::setVisible(visible);
    if (!visible || !was_hidden)
        return;
    if (!m_webview) {
        show_loading(true);
        if (!m_start_pending) {
            m_start_pending = true;
            QTimer::singleShot(0, this, [this] { start_when_painted(); });
        }
        return;
    }
    if (wm_NaviMgr::shared_mgr()->can_refresh_muse())
        reload_muse(false);
}

void wm_MuseView::start_when_painted()
{
    m_start_pending = false;
    // Left before the page was needed: the next showing starts it.
    if (m_webview || !isVisible())
        return;
    QWindow *handle = window()->windowHandle();
    if (!handle || !handle->isExposed()) {
        m_start_pending = true;
        QTimer::singleShot(50, this, [this] { start_when_painted(); });
        return;
    }
    // The spinner is on screen before the web engine takes the thread.
    repaint();
    ensure_webview();
    if (!m_webview) { // refused: nowhere to unpack the page
        show_loading(false);
        return;
    }
    // This panel's page has never loaded: whatever another panel loaded a
    // moment ago, this one needs its own.
    reload_muse(true);
}

void wm_MuseView::theme_changed()
{
    if (m_webview)
        m_webview->set_background(wm_Colors::shared_color()->editor_background());
    update();
    // The theme is part of the address; the first pass is the host's own
    // setting up and loads only when a load is due.
    if (m_webview)
        reload_muse(!m_init);
    m_init = false;
}

QUrl wm_MuseView::get_url() const
{
    wm_UserMgr *user = wm_UserMgr::shared_mgr();
    const QString name = user->name();
    auto enc = [](const QString &v) { return wm_StringUtils::url_encode(v); };
    const QStringList fields = {
        QStringLiteral("theme=") + enc(wm_Colors::shared_color()->get_cur_theme()),
        QStringLiteral("locale=") +
            (wm_localized(QStringLiteral("lang")) == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en")),
        // The token is percent-encoded like every other value: a "+", "&"
        // or "#" in it would otherwise change the address.
        QStringLiteral("tk=") + enc(user->token()),
        QStringLiteral("user_name=") + (name.isEmpty() ? QStringLiteral("**") : enc(name)),
        QStringLiteral("alpha=") + (wm_alpha::is_alpha() ? QStringLiteral("1") : QStringLiteral("0")),
        QStringLiteral("v=") + wm_GUID::create_guid(),
        QStringLiteral("online=") + (m_online ? QStringLiteral("1") : QStringLiteral("0")),
    };
    QUrl url = QUrl::fromLocalFile(QDir(m_temp_url).filePath(QStringLiteral("index.html")));
    url.setQuery(fields.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

void wm_MuseView::reload_muse(bool force)
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // Before the first showing there is nothing to load into: that showing
    // loads the page as things then stand.
    if (!m_webview || (!force && !navi->can_refresh_muse_in_short_time()))
        return;
    const QUrl url = get_url();
    m_webview->load(url);
    navi->update_muse_request_time();
    Q_EMIT page_requested(url);
}

void wm_MuseView::load_finished(bool ok)
{
    if (!ok) {
        // A page that failed to load is unpacked again and retried, ten
        // times in the panel's life at most.
        if (m_retry_times <= 9) {
            ++m_retry_times;
            QTimer::singleShot(0, this, [this] {
                reload_files();
                reload_muse(true);
            });
        }
        return;
    }
    run_script(QStringLiteral("document.body.setAttribute('oncontextmenu', 'event.preventDefault();');"));
    watch_page_widget();
    QTimer::singleShot(100, this, [this] {
        if (!m_webview)
            return;
        m_webview->widget()->show();
        show_loading(false);
        m_titlebar->raise();
        watch_page_widget();
    });
}

void wm_MuseView::run_script(const QString &script)
{
    if (m_webview)
        m_webview->run_script(script);
}

void wm_MuseView::update_online_status(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    run_script(QStringLiteral("network_changed(%1)").arg(online ? 1 : 0));
}

void wm_MuseView::show_loading(bool show)
{
    if (show) {
        m_loading_view->show();
        m_loading_view->raise();
        m_loading_view->start();
    } else {
        m_loading_view->stop();
        m_loading_view->hide();
    }
}

bool wm_MuseView::handle_navigation(const QUrl &url, bool main_frame)
{
    const wm_MuseLink link = decide_link(url, m_temp_url, known_ai_type());
    switch (link.kind) {
    case wm_MuseLink::Allow:
        return true;
    case wm_MuseLink::OpenInBrowser:
        QDesktopServices::openUrl(url);
        return false;
    case wm_MuseLink::NewSheet:
        new_sheet_with_text(link.text);
        return false;
    case wm_MuseLink::NewAISheet: {
        wm_MuseViewDelegate *d = m_delegate.get();
        if (!d || d->museview_check_ai_privacy(QVariant(link.ai_type)))
            new_ai_sheet(link.prompt, link.ai_type);
        return false;
    }
    case wm_MuseLink::Reload:
        // Not from inside the navigation callback: the page is mid-request.
        QTimer::singleShot(0, this, [this] { reload_muse(true); });
        return false;
    case wm_MuseLink::Ignore:
    case wm_MuseLink::Refuse:
        return false;
    }
    return false;
}

void wm_MuseView::new_sheet_with_text(const QString &text)
{
    if (auto *d = m_delegate.get())
        d->museview_new_sheet_text(text);
    reload_muse(false);
}

void wm_MuseView::new_ai_sheet(const QString &prompt, const QString &ai_type)
{
    const QString key = ai_queue() ? ai_queue()(prompt, ai_type) : QString();
    if (key.isEmpty())
        return;
    const QVariantList context{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                           {QStringLiteral("content"), prompt}}};
    new_sheet_with_text(QStringLiteral("![ait:%1?%2]\n")
                            .arg(key, wm_StringUtils::compressed_base64_json_str_from_array(context)));
}

void wm_MuseView::leaveEvent(QEvent *event)
{
    wm_BaseView::leaveEvent(event);
    run_script(QStringLiteral("window.hide_scrollbar()"));
}

void wm_MuseView::watch_page_widget()
{
    // The render widget may be replaced by a new page process: watching it
    // again is harmless (a filter is installed once).
    if (QWidget *page_widget = m_webview ? m_webview->widget()->focusProxy() : nullptr)
        page_widget->installEventFilter(this);
}

bool wm_MuseView::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    QWidget *view = m_webview ? m_webview->widget() : nullptr;
    if (w && view && (w == view || w == view->focusProxy())) {
        if (event->type() == QEvent::MouseMove)
            mouse_moved(w->mapTo(this, static_cast<QMouseEvent *>(event)->position()));
        // Scrolling is seen where it lands, the render widget; one the page
        // let through up to the view is not counted twice.
        else if (event->type() == QEvent::Wheel && w != view && !scroll_wheel(*static_cast<QWheelEvent *>(event)))
            return true;
    }
    return wm_BaseView::eventFilter(watched, event);
}

void wm_MuseView::mouseMoveEvent(QMouseEvent *event)
{
    mouse_moved(event->position());
    wm_BaseView::mouseMoveEvent(event);
}

void wm_MuseView::mouse_moved(const QPointF &pos)
{
    m_titlebar->set_left_margin(0);
    m_titlebar->set_right_margin(k_titlebar_right_margin);
    const QWidget *win = window();
    const bool full_screen = win && win->isFullScreen();
    const QRectF hot(0, 0, width() - k_titlebar_right_margin, k_titlebar_height);
    if (m_titlebar->y() <= -k_titlebar_height && !full_screen && hot.contains(pos))
        m_titlebar->setFrame(QRect(0, 0, width(), k_titlebar_height));
}

bool wm_MuseView::scroll_wheel(const QWheelEvent &event)
{
    // A touchpad reports pixels; a wheel only angles (and no phase).
    const QPointF delta = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) : QPointF(event.pixelDelta());
    const wm_MuseSwipe::Step step = m_swipe.feed(event.phase(), delta.x(), delta.y());
    if (step.toggle != wm_MuseSwipe::None) {
        if (auto *d = m_delegate.get())
            d->museview_show_hide_library(step.toggle == wm_MuseSwipe::ShowLibrary);
    }
    return step.scroll_page;
}

void wm_MuseView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->editor_background());
}
