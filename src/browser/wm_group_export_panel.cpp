/*
 * Lets the user name a folder and hands it on once it exists and can be written to. The text field
 * holds the path: typing, the chooser and set_directory all end there, and try_export reads it
 * back through prepare_directory. A non-empty result closes the dialog and emits export_to; an
 * empty one leaves it open with the reason shown. The layout is rebuilt by place when the
 * accessory view changes, so the controls must exist before it runs.
 */
#include "browser/wm_group_export_panel.h"

#include "browser/wm_alerts.h"
#include "platform/wm_localized.h"
#include "ui/controls/wm_base_view.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

wm_GroupExportPanel::wm_GroupExportPanel(QWidget *parent)
    : QDialog(parent)
    , m_message(new QLabel(wm_localized(QStringLiteral("export_to_location")), this))
    , m_path(new QLineEdit(this))
    , m_choose(new QPushButton(QStringLiteral("..."), this))
    , m_export(new QPushButton(wm_localized(QStringLiteral("export")), this))
    , m_cancel(new QPushButton(wm_localized(QStringLiteral("cancel")), this))
{
    setObjectName(QStringLiteral("group_export_panel"));
    setWindowTitle(wm_localized(QStringLiteral("select_export_location")));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setFont(wm_system_font(14));
    m_path->setObjectName(QStringLiteral("path"));
    // setText emits textChanged too, so a path from set_directory or the chooser updates the
    // button just as typing does. Spaces alone disable it.
    connect(m_path, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_export->setEnabled(!text.trimmed().isEmpty()); });
    m_choose->setObjectName(QStringLiteral("choose"));
    m_export->setObjectName(QStringLiteral("export"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_export->setDefault(true);
    connect(m_choose, &QPushButton::clicked, this, &wm_GroupExportPanel::choose_directory);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, this, &wm_GroupExportPanel::try_export);
    place();
}

QString wm_GroupExportPanel::prepare_directory(const QString &typed, QString *failure)
{
    // Callers know a refusal by the empty return value. The reason goes out through failure, which
    // may be null when only the outcome matters.
    auto refuse = [failure](const QString &key, const QString &path) {
        if (failure)
            *failure = wm_localized(key).replace(QStringLiteral("%@"), QDir::toNativeSeparators(path));
        return QString();
    };
    QString path = typed.trimmed();
    // Only the user's own home is expanded: with the home /home/u, "~/Out" becomes /home/u/Out,
    // while "~other/Out" stays relative and is refused below.
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    // A relative path would land wherever the program happened to start.
    if (!QDir::isAbsolutePath(path))
        return refuse(QStringLiteral("export_folder_not_full_path"), typed.trimmed());
    path = QDir::cleanPath(path);
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return refuse(QStringLiteral("export_folder_is_file"), path);
    if (!info.exists() && !QDir().mkpath(path))
        return refuse(QStringLiteral("export_folder_not_made"), path);
    // QFileInfo caches what it has read, so info may still report the folder as missing after
    // mkpath. A fresh one sees the folder just made.
    const QFileInfo made(path);
    if (!made.isDir() || !made.isWritable())
        return refuse(QStringLiteral("export_folder_not_writable"), path);
    return path;
}

void wm_GroupExportPanel::try_export()
{
    QString failure;
    const QString dir = prepare_directory(directory(), &failure);
    if (dir.isEmpty()) {
        wm_Alerts::show_result_text(this, failure, true);
        return;
    }
    set_directory(dir);
    // With WA_DeleteOnClose, closing only schedules the deletion for the event loop, so the panel
    // is still alive for the signal that follows.
    accept();
    Q_EMIT export_to(dir);
}

void wm_GroupExportPanel::place()
{
    // A widget holds one layout at a time, so the old one must go first. Its nested rows go with
    // it, but the controls stay, as they are children of the dialog.
    delete layout();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(12);
    v->addWidget(m_message);
    auto *row = new QHBoxLayout;
    row->addWidget(m_path, 1);
    row->addWidget(m_choose);
    v->addLayout(row);
    if (m_accessory)
        v->addWidget(m_accessory, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_export);
    v->addLayout(buttons);
    setFixedWidth(460);
    adjustSize();
}

QString wm_GroupExportPanel::directory() const
{
    return m_path->text();
}

void wm_GroupExportPanel::set_directory(const QString &path)
{
    m_path->setText(QDir::cleanPath(path));
}

void wm_GroupExportPanel::set_accessory_view(QWidget *view)
{
    m_accessory = view;
    if (view)
        view->setParent(this);
    place();
}

QString wm_GroupExportPanel::chooser_start_folder() const
{
    // The field may name a folder export would make (a Documents folder the
    // desktop never created, a typed new one); Qt's dialog given a missing
    // folder opens in the process's working directory, so start from the
    // nearest folder above it that exists.
    QString path = directory().trimmed();
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path))
        return QDir::homePath();
    // Without a trailing slash, absolutePath below gives the folder above instead of the same
    // folder again.
    QString folder = QDir::cleanPath(path);
    // With only /home/u present, /home/u/New/Deep climbs to /home/u/New and then /home/u. A path
    // that names a file climbs to its folder. The root is its own parent, which ends the loop.
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            return QDir::homePath();
        folder = above;
    }
    return folder;
}

void wm_GroupExportPanel::choose_directory()
{
    auto *chooser =
        new QFileDialog(this, wm_localized(QStringLiteral("select_export_location")), chooser_start_folder());
    chooser->setObjectName(QStringLiteral("export_folder_chooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, wm_localized(QStringLiteral("export")));
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            set_directory(path);
    });
    // open returns at once. The choice arrives later through fileSelected and only fills the
    // field; exporting still takes the Export button.
    chooser->open();
}
