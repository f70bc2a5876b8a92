// The image-export screen: window, web view, package, data file and the
// page's messages. The target dialog and the writing of images are in
// wm_export_image_web_view_controller_files.cpp.
#include "publish/wm_export_image_web_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_serial_queue.h"
#include "platform/wm_web.h"
#include "platform/wm_zip.h"
#include "publish/wm_export_image_data.h"
#include "publish/wm_export_image_scheme_handler.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_file_path_utils.h"
#include "ui/controls/wm_view.h"
#include "ui/controls/wm_window_drag_monitor.h"
#include "ui/themes/wm_colors.h"
#include "wm_export_image_digest.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

namespace {

const QString k_package = QStringLiteral(":/export_image.zip");
const QString k_theme_script = QStringLiteral("lumra-theme");
const QString k_channel_script = QStringLiteral("lumra-channel");
constexpr int k_width = 1200;
constexpr int k_height = 800;
constexpr int k_drag_height = 44;

QString channel_script()
{
    // Qt's own client of the web channel, then the page's object.
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString js;
    if (f.open(QIODevice::ReadOnly))
        js = QString::fromUtf8(f.readAll());
    return js;
}

} // namespace

wm_ExportImageWebViewController::wm_ExportImageWebViewController(QWidget *parent)
    : QWidget(parent, Qt::Window), m_files(std::make_shared<wm_ExportImageFiles>())
{
    setObjectName(QStringLiteral("export_image_window"));
    setWindowTitle(wm_localized(QStringLiteral("export_image_window_title")));
    resize(k_width, k_height);
    setWindowModality(Qt::ApplicationModal);
}

wm_ExportImageWebViewController::~wm_ExportImageWebViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    ++m_prepare_generation;
    // The queue finishes what it started before the folder goes.
    m_prepare_queue.reset();
    if (m_webview) {
        // The page goes before its profile.
        delete m_webview;
        m_webview = nullptr;
    }
    if (!m_temp_url.isEmpty())
        QDir(m_temp_url).removeRecursively();
}

QString wm_ExportImageWebViewController::expected_digest()
{
    return QString::fromLatin1(k_export_image_zip_sha256);
}

QString wm_ExportImageWebViewController::export_image_zip_sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool wm_ExportImageWebViewController::export_image_zip_is_valid(const QByteArray &bytes, const QString &expected)
{
    return !bytes.isEmpty() && expected.size() == 64 && export_image_zip_sha256(bytes) == expected;
}

void wm_ExportImageWebViewController::view_did_load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_base_view = new wm_View(this);
    m_base_view->setObjectName(QStringLiteral("base_view"));
    m_base_view->set_draw_border(false);
    m_base_view->set_background_color(wm_Colors::shared_color()->window_background());
    m_prepare_queue = std::make_unique<wm_SerialQueue>(QStringLiteral("org.lumra.exportimage.prepare"));
    setup_webview();
    load_zip_html();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
    place_controls();
}

void wm_ExportImageWebViewController::setup_webview()
{
    m_loading_view = new QProgressBar(m_base_view);
    m_loading_view->setObjectName(QStringLiteral("loading_view"));
    m_loading_view->setRange(0, 0);
    m_loading_view->setTextVisible(false);
    m_loading_view->setFixedSize(120, 8);
    m_loading_view->show();

    // The page fills the window: its top strip moves the window.
    m_drag_strip = new QWidget(m_base_view);
    m_drag_strip->setObjectName(QStringLiteral("drag_strip"));
    m_drag_strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_drag_strip->setAttribute(Qt::WA_NoSystemBackground);
    m_drag_monitor = new wm_WindowDragMonitor(m_drag_strip);
    m_drag_monitor->setParent(this);

    wm_WebEngine *engine = wm_web::engine();
    if (!engine) {
        // The window says why it stays empty.
        wm_web::show_unavailable(m_base_view, QRect(40, 40, k_width - 80, k_height - 80));
        m_loading_view->hide();
        return;
    }
    // A profile of its own: the scheme is answered only for this page.
    wm_WebProfileSpec profile;
    profile.served.push_back(wm_ExportImageSchemeHandler::server(m_files));
    m_profile = engine->new_profile(profile, this);
    wm_WebPageSpec page;
    page.background = Qt::transparent;
    page.javascript_can_open_windows = false;
    page.local_content_can_access_remote_urls = false;
    // The bar's "sans-serif" is the face the rest of the application uses:
    // the face actually drawn, as the engine knows no generic names such as
    // "Sans Serif" and falls back to a serif face for them.
    page.sans_serif_font = QFontInfo(QGuiApplication::font()).family();
    m_webview = engine->new_view(m_profile, page, m_base_view);
    m_webview->widget()->setObjectName(QStringLiteral("webview"));
    m_bridge = new wm_ExportImageBridge;
    m_bridge->setParent(this);
    m_bridge->on_message = [this](const QString &name, const QVariant &body) { did_receive_script_message(name, body); };
    m_webview->publish(QStringLiteral("lumra"), m_bridge);
    m_webview->add_script({k_channel_script, channel_script(), true});
    install_theme_script();
    // The view stays shown from the start, under the loading bar, with the
    // page's transparent background over the window's until the page draws.
    // A view hidden while its page loads and shown afterwards could stay
    // blank (the window's grey) until the window was resized: on a busy
    // machine the engine's first picture after the show was lost.
    // Links never leave the page: the page is ours and shows no remote content.
    m_webview->when_load_finished(this, [this](bool ok) {
        if (!ok)
            hide_loading_view();
    });
    // The bar and the strip stay over the page.
    m_loading_view->raise();
    m_drag_strip->raise();
}

void wm_ExportImageWebViewController::install_theme_script()
{
    if (!m_webview)
        return;
    m_webview->remove_scripts(k_theme_script);
    const QString key = wm_Colors::shared_color()->get_cur_theme();
    if (key.isEmpty())
        return;
    // The key is a theme name of ours; quoted as JSON it cannot end the string.
    QString quoted = key;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    // At document creation the root element may not exist yet: then as soon as it does.
    m_webview->add_script({k_theme_script,
                           QStringLiteral("(function set() { if (document.documentElement) "
                                          "document.documentElement.className = '%1'; else "
                                          "document.addEventListener('readystatechange', set, {once: true}); })();")
                               .arg(quoted),
                           true});
}

void wm_ExportImageWebViewController::load_zip_html()
{
    m_temp_url = wm_FilePathUtils::shared_filepath()->get_temp_file();
    m_files->set_root(m_temp_url);
    const qint64 generation = ++m_prepare_generation;
    const QString folder = m_temp_url;
    QPointer<wm_ExportImageWebViewController> self(this);
    m_prepare_queue->async([self, generation, folder] {
        QFile f(k_package);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // No private temporary folder (""): refused, never unpacked into the
        // working folder.
        bool ok = !folder.isEmpty() && export_image_zip_is_valid(bytes, expected_digest());
        if (ok) {
            QDir().mkpath(folder);
            ok = wm_Zip::extract_all(bytes, folder).has_value();
        }
        QMetaObject::invokeMethod(qApp, [self, generation, folder, ok] {
            if (!self || self->m_temp_url != folder)
                return;
            if (!ok) {
                self->hide_loading_view();
                Q_EMIT self->page_prepared(false);
                return;
            }
            self->m_page_unpacked = true;
            // A data file written since (a theme change while the page was
            // unpacked) loads the page itself.
            if (self->m_prepare_generation != generation)
                return;
            self->update_data_json_async([self](bool written) {
                if (!self)
                    return;
                if (!written) {
                    self->hide_loading_view();
                    Q_EMIT self->page_prepared(false);
                    return;
                }
                self->load_index_page();
            });
        }, Qt::QueuedConnection);
    });
}

void wm_ExportImageWebViewController::load_index_page()
{
    if (!m_webview)
        return;
    QUrl url;
    url.setScheme(QString::fromLatin1(wm_ExportImageSchemeHandler::scheme()));
    url.setHost(QStringLiteral("localhost"));
    url.setPath(QStringLiteral("/index.html"));
    m_webview->load(url);
}

void wm_ExportImageWebViewController::update_data_json_async(std::function<void(bool)> completion)
{
    if (m_temp_url.isEmpty()) {
        completion(false);
        return;
    }
    const qint64 generation = ++m_prepare_generation;
    const QString folder = m_temp_url;
    const QString target = QDir(folder).filePath(QStringLiteral("data.json"));
    auto snapshot = std::make_shared<wm_ExportImageData::Snapshot>(
        wm_ExportImageData::create_data_snapshot(m_share_guids, m_exporting_groups));
    m_files->set_fonts(snapshot->font_files);
    QPointer<wm_ExportImageWebViewController> self(this);
    m_prepare_queue->async([self, generation, folder, target, snapshot, completion] {
        QString title;
        const bool ok = wm_ExportImageData::write_data_json(wm_ExportImageData::create_data_dict(*snapshot, &title),
                                                            target);
        QMetaObject::invokeMethod(qApp, [self, generation, folder, ok, title, completion] {
            if (!self || self->m_prepare_generation != generation || self->m_temp_url != folder)
                return;
            if (ok)
                self->m_doc_title = title;
            completion(ok);
        }, Qt::QueuedConnection);
    });
}

void wm_ExportImageWebViewController::hide_loading_view()
{
    if (m_loading_view)
        m_loading_view->hide();
}

bool wm_ExportImageWebViewController::loading_shown() const
{
    return m_loading_view && !m_loading_view->isHidden();
}

void wm_ExportImageWebViewController::run_script(const QString &script)
{
    if (m_webview)
        m_webview->run_script(script);
}

void wm_ExportImageWebViewController::did_receive_script_message(const QString &name, const QVariant &body)
{
    if (name != QLatin1String("lumra") || body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = body.toMap();
    const QString action = map.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("close")) {
        cancel_export_and_stop_webview();
        close();
    } else if (action == QLatin1String("lumra-export-image-ready")) {
        hide_loading_view();
        m_page_ready = true;
        Q_EMIT page_prepared(true);
    } else if (action == QLatin1String("lumra-export-image-request-dialog")) {
        open_export_dialog();
    } else if (action == QLatin1String("lumra-export-image-save")) {
        if (!map.contains(QStringLiteral("base64")))
            return;
        write_image(map.value(QStringLiteral("base64")).toString(), map.value(QStringLiteral("fileName")).toString());
    } else if (action == QLatin1String("lumra-export-image-part")) {
        hold_image_part(map.value(QStringLiteral("base64")).toString());
    } else if (action == QLatin1String("lumra-export-image-finished")) {
        close_preview_window_after_export_finished();
    }
}

void wm_ExportImageWebViewController::cancel_export_and_stop_webview()
{
    m_export_cancelled = true;
    m_export_file_url.clear();
    m_image_parts.clear();
    // Images written before the cancel are still shown.
    if (m_exporting && !m_reveal->files.isEmpty())
        arm_reveal(reveal_delay_ms());
    m_exporting = false;
    run_script(QStringLiteral("window.lumraCancelExport && window.lumraCancelExport()"));
    if (m_webview)
        m_webview->stop();
}

void wm_ExportImageWebViewController::theme_changed()
{
    if (m_base_view)
        m_base_view->set_background_color(wm_Colors::shared_color()->window_background());
    install_theme_script();
    QPointer<wm_ExportImageWebViewController> self(this);
    update_data_json_async([self](bool ok) {
        if (!self || !ok || !self->m_webview)
            return;
        // Before its first load there is nothing to reload: the change
        // superseded the opening's own data file, so the page loads here.
        if (self->m_webview->url().isEmpty()) {
            if (self->m_page_unpacked)
                self->load_index_page();
        } else {
            self->m_webview->reload();
        }
    });
}

void wm_ExportImageWebViewController::show_window()
{
    view_did_load();
    QWidget *main = wm_NaviMgr::shared_mgr()->main_window();
    QRect frame(QPoint(0, 0), QSize(k_width, k_height));
    const QRect main_frame = main ? main->frameGeometry() : QRect();
    frame.moveTopLeft(main_frame.topLeft() + QPoint((main_frame.width() - k_width) / 2,
                                                    (main_frame.height() - k_height) / 2));
    QScreen *screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        frame.moveLeft(std::max(frame.left(), visible.left()));
        frame.moveTop(std::max(frame.top(), visible.top()));
        if (frame.right() > visible.right())
            frame.moveRight(visible.right());
        if (frame.bottom() > visible.bottom())
            frame.moveBottom(visible.bottom());
    }
    setGeometry(frame);
    show();
    raise();
    activateWindow();
}

void wm_ExportImageWebViewController::closeEvent(QCloseEvent *event)
{
    ++m_prepare_generation;
    cancel_export_and_stop_webview();
    if (m_dialog)
        m_dialog->close();
    QWidget::closeEvent(event);
}

void wm_ExportImageWebViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

void wm_ExportImageWebViewController::place_controls()
{
    if (!m_base_view)
        return;
    m_base_view->setGeometry(rect());
    if (m_webview)
        m_webview->widget()->setGeometry(m_base_view->rect());
    m_loading_view->move((m_base_view->width() - m_loading_view->width()) / 2,
                         (m_base_view->height() - m_loading_view->height()) / 2);
    // The page's bar, left of its controls.
    m_drag_strip->setGeometry(0, 0, m_base_view->width() - 420, k_drag_height);
    m_drag_strip->raise();
}
