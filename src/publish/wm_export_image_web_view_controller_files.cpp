// The image-export screen's target and files: the save or folder dialog with
// the group options, the names of the images, writing each one the page
// sends, revealing them and closing the screen when the export is done.
#include "publish/wm_export_image_web_view_controller.h"

#include <utility>

#include "browser/wm_group_export_accessory.h"
#include "browser/wm_group_export_panel.h"
#include "platform/wm_localized.h"
#include "platform/wm_panel_folder.h"
#include "publish/wm_export_image_data.h"
#include "store/wm_db_groups.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_options.h"
#include "ui/controls/wm_export_notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

namespace {

const QString k_default_name = QStringLiteral("Lumra_Export");
const QString k_jpeg = QStringLiteral("jpeg");

QString without_extension(const QString &name)
{
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
}

// The images are JPEG whatever name is typed: the name takes the extension
// it is written with before anything is checked, and the question about
// replacing a file names the file really replaced (typing "x.png" once
// replaced an unrelated "x.jpeg" without a word).
class JpegSaveDialog : public QFileDialog
{
public:
    explicit JpegSaveDialog(QWidget *parent) : QFileDialog(parent)
    {
        // A dialog of the desktop's own would check the typed name, not ours.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
    }

    void accept() override
    {
        if (m_asking)
            return;
        const QString typed = selectedFiles().value(0);
        if (typed.isEmpty() || QFileInfo(typed).isDir()) {
            QFileDialog::accept(); // a folder is opened, not written
            return;
        }
        const QString written = wm_ExportImageWebViewController::export_image_file_url_with_jpeg_extension(typed);
        if (written != typed)
            selectFile(written);
        if (!QFileInfo::exists(written)) {
            QFileDialog::accept();
            return;
        }
        auto *ask = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    wm_localized(QStringLiteral("export_image_replace_ask"))
                                        .replace(QLatin1String("%@"), QFileInfo(written).fileName()),
                                    QMessageBox::NoButton, this);
        ask->setObjectName(QStringLiteral("export_image_replace_ask"));
        ask->setWindowModality(Qt::WindowModal);
        ask->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *replace =
            ask->addButton(wm_localized(QStringLiteral("export_image_replace")), QMessageBox::DestructiveRole);
        QPushButton *cancel = ask->addButton(wm_localized(QStringLiteral("cancel")), QMessageBox::RejectRole);
        ask->setDefaultButton(cancel);
        ask->setEscapeButton(cancel);
        m_asking = true;
        connect(ask, &QMessageBox::finished, this, [this, ask, replace] {
            m_asking = false;
            if (ask->clickedButton() == replace)
                QFileDialog::accept();
        });
        ask->open();
    }

private:
    bool m_asking = false;
};

} // namespace

bool wm_ExportImageWebViewController::is_single_file_export() const
{
    return m_exporting_groups.isEmpty() && m_share_guids.size() < 2;
}

QString wm_ExportImageWebViewController::export_image_filename_with_jpeg_extension(const QString &name)
{
    QString base = without_extension(name);
    if (base.isEmpty())
        base = k_default_name;
    return base + QLatin1Char('.') + k_jpeg;
}

QString wm_ExportImageWebViewController::export_image_file_url_with_jpeg_extension(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    const QString dir = info.path();
    QString base = info.fileName();
    if (!info.suffix().isEmpty())
        base = without_extension(base);
    return QDir(dir).filePath(base + QLatin1Char('.') + k_jpeg);
}

QString wm_ExportImageWebViewController::safe_export_image_relative_path(const QString &file_name)
{
    QString text = file_name;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    for (const QString &part : text.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        const QString valid = wm_FilePathUtils::get_valid_filename(part, QString());
        if (!valid.isEmpty() && valid != QLatin1String(".") && valid != QLatin1String(".."))
            parts << valid;
    }
    if (parts.isEmpty())
        return export_image_filename_with_jpeg_extension(QString());
    parts.last() = export_image_filename_with_jpeg_extension(parts.last());
    return parts.join(QLatin1Char('/'));
}

void wm_ExportImageWebViewController::open_export_dialog()
{
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    QPointer<wm_ExportImageWebViewController> self(this);
    if (is_single_file_export()) {
        auto *dialog = new JpegSaveDialog(this);
        dialog->setObjectName(QStringLiteral("export_image_save_panel"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("JPEG (*.jpeg *.jpg)"));
        dialog->setDefaultSuffix(k_jpeg);
        const QString title = wm_FilePathUtils::get_valid_filename(m_doc_title, QString());
        // The Pictures folder may not exist: Qt's dialog would open in the
        // process's working folder.
        dialog->setDirectory(wm_panel_start_folder());
        dialog->selectFile(export_image_filename_with_jpeg_extension(title.isEmpty() ? k_default_name : title));
        connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &file) {
            wm_panel_chosen(file);
            if (self && !file.isEmpty())
                self->start_export(file);
        });
        m_dialog = dialog;
        dialog->open();
        return;
    }
    bool show_scope = false;
    for (const wm_GroupPtr &g : m_exporting_groups) {
        if (g && !wm_DBGroups::shared_db()->get_all_sub_groups(g->guid()).isEmpty()) {
            show_scope = true;
            break;
        }
    }
    const bool show_merge = !m_exporting_groups.isEmpty();
    auto *panel = new wm_GroupExportPanel(this);
    panel->setObjectName(QStringLiteral("export_image_folder_panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    const QString last = wm_Options::shared_options()->export_group_target();
    panel->set_directory(!last.isEmpty() && QFileInfo(last).isDir() ? last : wm_panel_start_folder());
    if (QWidget *accessory = create_accessory_view(show_scope, show_merge))
        panel->set_accessory_view(accessory);
    connect(panel, &wm_GroupExportPanel::export_to, this, [self](const QString &dir) {
        wm_panel_chosen(dir);
        if (self && !dir.isEmpty())
            self->start_export(dir);
    });
    m_dialog = panel;
    panel->open();
}

QWidget *wm_ExportImageWebViewController::create_accessory_view(bool show_scope, bool show_merge)
{
    m_scope_popup = nullptr;
    m_export_group_to_single_btn = nullptr;
    if (!show_scope && !show_merge)
        return nullptr;
    auto *view = new wm_GroupExportAccessory(show_scope, show_merge);
    m_scope_popup = view->scope_popup();
    m_export_group_to_single_btn = view->export_group_to_single_btn();
    if (m_scope_popup) {
        connect(m_scope_popup, &QComboBox::currentIndexChanged, this, [this](int index) {
            wm_Options::shared_options()->set_export_group_scope(index);
            recollect_sheets();
            sync_export_options_to_webview();
        });
    }
    if (m_export_group_to_single_btn) {
        connect(m_export_group_to_single_btn, &QCheckBox::toggled, this, [this](bool on) {
            wm_Options::shared_options()->set_export_multiple_to_single(on);
            sync_export_options_to_webview();
        });
    }
    return view;
}

void wm_ExportImageWebViewController::recollect_sheets()
{
    if (m_exporting_groups.isEmpty())
        return;
    m_share_guids = wm_ExportImageData::collect_group_sheets(m_exporting_groups,
                                                             wm_Options::shared_options()->export_group_scope());
}

void wm_ExportImageWebViewController::sync_export_options_to_webview()
{
    QPointer<wm_ExportImageWebViewController> self(this);
    update_data_json_async([self](bool ok) {
        if (self && ok)
            self->run_script(QStringLiteral("window.lumraUpdateData && window.lumraUpdateData()"));
    });
}

void wm_ExportImageWebViewController::start_export(const QString &path)
{
    m_export_cancelled = false;
    m_export_file_url = path;
    m_save_count = 0;
    m_written_count = 0;
    m_image_parts.clear();
    m_exporting = true;
    reset_exported_file_urls();
    if (!is_single_file_export())
        wm_Options::shared_options()->set_export_group_target(path);
    run_script(QStringLiteral("window.lumraStartExport()"));
}

void wm_ExportImageWebViewController::hold_image_part(const QString &base64)
{
    if (base64.isEmpty())
        m_image_parts.clear();
    else if (!m_export_cancelled && !m_export_file_url.isEmpty())
        m_image_parts += QByteArray::fromBase64(base64.toLatin1());
}

QString wm_ExportImageWebViewController::write_image(const QString &base64, const QString &file_name)
{
    // The parts held belong to this image whatever becomes of it.
    const QByteArray parts = std::exchange(m_image_parts, QByteArray());
    if (m_export_cancelled || m_export_file_url.isEmpty() || base64.isNull())
        return {};
    QString target;
    const bool single = is_single_file_export();
    if (!single) {
        target = wm_FilePathUtils::get_unique_filename(
            QDir(m_export_file_url).filePath(safe_export_image_relative_path(file_name)));
    } else {
        const QString base = export_image_file_url_with_jpeg_extension(m_export_file_url);
        // Only the first image's name was asked about: a long sheet's later
        // images take a free name rather than replace a file that happens to
        // be called "<name>_2.jpeg" (an unrelated picture was lost so).
        if (m_save_count < 1)
            target = base;
        else
            target = wm_FilePathUtils::get_unique_filename(QStringLiteral("%1_%2.%3")
                                                               .arg(without_extension(base))
                                                               .arg(m_save_count + 1)
                                                               .arg(QFileInfo(base).suffix()));
    }
    QDir().mkpath(QFileInfo(target).path());
    QString text = base64;
    if (text.startsWith(QLatin1String("data:")) && text.contains(QLatin1Char(',')))
        text = text.mid(text.indexOf(QLatin1Char(',')) + 1);
    const QByteArray bytes = parts + QByteArray::fromBase64(text.toLatin1());
    if (bytes.isEmpty())
        return {};
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit() || !QFileInfo::exists(target))
        return {};
    schedule_reveal_exported_file(target);
    ++m_written_count;
    if (single)
        ++m_save_count;
    return target;
}

void wm_ExportImageWebViewController::schedule_reveal_exported_file(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    m_reveal->files << path;
    ++m_reveal->generation;
    // A long article's tiles come seconds apart: while the page is still
    // drawing, the file manager waits for the end of the export, so it
    // opens once for all of them.
    if (!m_exporting)
        arm_reveal(reveal_delay_ms());
}

void wm_ExportImageWebViewController::arm_reveal(int delay_ms)
{
    const qint64 generation = m_reveal->generation;
    // The state is shared with the timer, so the reveal still runs after the
    // window closed and went away.
    std::shared_ptr<RevealState> state = m_reveal;
    QTimer::singleShot(delay_ms, qApp, [state, generation] {
        if (state->generation != generation || state->files.isEmpty())
            return;
        const QStringList files = state->files;
        state->files.clear();
        // The file manager is asked for the first image of the burst; it
        // opens the folder that holds them all.
        wm_ExportNotice::reveal(nullptr, files.first(), true);
    });
}

void wm_ExportImageWebViewController::reset_exported_file_urls()
{
    m_reveal->files.clear();
    ++m_reveal->generation;
}

void wm_ExportImageWebViewController::close_preview_window_after_export_finished()
{
    m_exporting = false;
    if (!m_reveal->files.isEmpty())
        arm_reveal(reveal_delay_ms());
    // The images of this export count, whether or not their reveal already ran.
    if (m_export_cancelled || m_written_count < 1)
        return;
    close();
}
