#pragma once

#include "library/wm_group.h"

#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QCheckBox;
class QLabel;
class QProgressBar;
class wm_WebProfile;
class wm_WebView;
class wm_ExportImageFiles;
class wm_SerialQueue;
class wm_View;
class wm_WindowDragMonitor;

// The page's way to its host: the web channel object "lumra", whose
// postMessage(body) reaches the screen as a script message of that name.
class wm_ExportImageBridge : public QObject
{
    Q_OBJECT
public:
    std::function<void(const QString &name, const QVariant &body)> on_message;
    Q_INVOKABLE void postMessage(const QJsonValue &body)
    {
        if (on_message)
            on_message(QStringLiteral("lumra"), body.toVariant());
    }
};

// The long-image export screen: a 1200 x 800 window, application-modal,
// holding one web view with Lumra's own image-export page. The page package
// (":/export_image.zip") is checked against the digest built into the program
// and unpacked into a temporary folder, which also receives data.json
// (wm_ExportImageData); the page reads both through the scheme
// "lumra-export-image" and nothing else. It asks for a target
// ("lumra-export-image-request-dialog"), then sends one JPEG per "save"
// message, which the screen writes at once under a safe name inside the
// chosen file or folder, and reveals in the file manager 1.5 s after the
// last one. "finished" after images of this export closes the window.
//
// The opener sets share_guids (and exporting_groups for a group export),
// WA_DeleteOnClose, and shows it (show_window); the screen only closes
// itself. All work with an interface runs on the GUI thread; unpacking and
// the data file are made on the preparation queue, and a result is used
// only when no newer preparation started since (generation stamps).
class wm_ExportImageWebViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_ExportImageWebViewController(QWidget *parent = nullptr);
    ~wm_ExportImageWebViewController() override;

    const QStringList &share_guids() const { return m_share_guids; }
    void set_share_guids(const QStringList &guids) { m_share_guids = guids; }
    const wm_GroupList &exporting_groups() const { return m_exporting_groups; }
    void set_exporting_groups(const wm_GroupList &groups) { m_exporting_groups = groups; }

    // Builds the view and starts preparing the page (once; show_window calls it).
    void view_did_load();
    // Centres the window over the main window (inside its screen) and shows
    // it application-modal.
    void show_window();

    // ---- the package ----
    static QString export_image_zip_sha256(const QByteArray &bytes);
    static bool export_image_zip_is_valid(const QByteArray &bytes, const QString &expected_digest);
    static QString expected_digest();

    // ---- page messages (GUI thread) ----
    void did_receive_script_message(const QString &name, const QVariant &body);

    // ---- the target and the files ----
    // Whether this export writes one file (no groups, fewer than two sheets)
    // or a folder of files.
    bool is_single_file_export() const;
    // The user confirmed a target: a file or a folder.
    void start_export(const QString &path);
    void cancel_export_and_stop_webview();
    void close_preview_window_after_export_finished();
    static QString export_image_filename_with_jpeg_extension(const QString &name);
    static QString export_image_file_url_with_jpeg_extension(const QString &path);
    static QString safe_export_image_relative_path(const QString &file_name);
    // Writes one image the page sent (base64: a JPEG as Base64 or as a data
    // URL, the end of the bytes held from its parts); answers the file
    // written, "" when nothing was.
    QString write_image(const QString &base64, const QString &file_name);
    // Holds the first bytes of an image the page sends in parts (Base64),
    // as it writes them; empty clears what is held.
    void hold_image_part(const QString &base64);
    void schedule_reveal_exported_file(const QString &path);
    void reset_exported_file_urls();

    // Rebuilds share_guids from exporting_groups with the stored scope.
    void recollect_sheets();
    // Rewrites data.json after an option changed, then tells the page.
    void sync_export_options_to_webview();

    // ---- what tests look at ----
    wm_WebView *webview() const { return m_webview; }
    QString temp_url() const { return m_temp_url; }
    QString doc_title() const { return m_doc_title; }
    QString export_file_url() const { return m_export_file_url; }
    bool export_cancelled() const { return m_export_cancelled; }
    QStringList exported_file_urls() const { return m_reveal->files; }
    bool page_ready() const { return m_page_ready; }
    bool loading_shown() const;
    QWidget *export_dialog() const { return m_dialog; }
    std::shared_ptr<wm_ExportImageFiles> files() const { return m_files; }
    // The reveal delay (1.5 s).
    static int reveal_delay_ms() { return 1500; }

Q_SIGNALS:
    // The page answered "ready", or preparing failed (ok false).
    void page_prepared(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setup_webview();
    void load_zip_html();
    void load_index_page();
    void update_data_json_async(std::function<void(bool)> completion);
    void hide_loading_view();
    void theme_changed();
    void install_theme_script();
    void open_export_dialog();
    QWidget *create_accessory_view(bool show_scope, bool show_merge);
    void run_script(const QString &script);
    void place_controls();
    void arm_reveal(int delay_ms);

    QStringList m_share_guids;
    wm_GroupList m_exporting_groups;
    bool m_loaded = false;

    wm_View *m_base_view = nullptr;
    wm_WebView *m_webview = nullptr;
    wm_WebProfile *m_profile = nullptr;
    wm_ExportImageBridge *m_bridge = nullptr;
    QProgressBar *m_loading_view = nullptr;
    QWidget *m_drag_strip = nullptr;
    wm_WindowDragMonitor *m_drag_monitor = nullptr;

    std::unique_ptr<wm_SerialQueue> m_prepare_queue;
    qint64 m_prepare_generation = 0;
    QString m_temp_url;
    std::shared_ptr<wm_ExportImageFiles> m_files;
    QString m_doc_title;
    bool m_page_ready = false;
    bool m_page_unpacked = false; // the page's files are in m_temp_url

    QString m_export_file_url;
    bool m_export_cancelled = false;
    qint64 m_save_count = 0;
    qint64 m_written_count = 0;
    // The parts of the image being sent, before its end comes.
    QByteArray m_image_parts;
    bool m_exporting = false; // between a confirmed target and the page's "finished"
    struct RevealState
    {
        QStringList files;
        qint64 generation = 0;
    };
    std::shared_ptr<RevealState> m_reveal = std::make_shared<RevealState>();

    QPointer<QWidget> m_dialog;
    QComboBox *m_scope_popup = nullptr;
    QCheckBox *m_export_group_to_single_btn = nullptr;
};
