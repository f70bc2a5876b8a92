// The sheets list as drag source and drop target: cards are dragged within
// the list (reordering a manually sorted group), onto groups of the tree, or
// out to other programs as archive files written when they ask; files from
// other programs are imported into the shown group at the drop row.
#include "browser/wm_sheets_view.h"

#include "browser/wm_file_promise_provider.h"
#include "browser/wm_sheets_list_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "store/wm_file_path_utils.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>

namespace {

bool importable(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo fi(url.toLocalFile());
    const QString ext = fi.suffix().toLower();
    return fi.exists() && fi.isFile() &&
           (ext == QStringLiteral("lumra") || ext == QStringLiteral("txt") || ext == QStringLiteral("md"));
}

// The file URLs of a drop from another program (a library drag's URLs are
// its own copies for other programs and never count here).
QList<QUrl> dropped_files(const QMimeData *mime)
{
    if (!mime || wm_FilePromiseProvider::is_library_drag(mime) || !mime->hasUrls())
        return {};
    QList<QUrl> out;
    for (const QUrl &u : mime->urls()) {
        if (u.isLocalFile())
            out.append(u);
    }
    return out;
}

bool any_importable(const QList<QUrl> &urls)
{
    return std::any_of(urls.begin(), urls.end(), importable);
}

// The guids of a drag made only of sheets; empty when anything else is in it.
QStringList dragged_sheets(const QMimeData *mime)
{
    const auto items = wm_FilePromiseProvider::read_items(mime);
    QStringList guids;
    for (const auto &[type, guid] : items) {
        if (type != QStringLiteral("sheet") || guid.isEmpty())
            return {};
        guids.append(guid);
    }
    return guids;
}

} // namespace

// ---------------------------------------------------------------- drag source

QMimeData *wm_SheetsView::pasteboard_writer(const QList<int> &rows) const
{
    if (m_sheets->cur_groups_all_locked())
        return nullptr;
    QList<wm_FilePromiseProvider::Item> items;
    for (int row : rows) {
        const wm_SheetPtr s = m_model->sheet(row);
        if (!s || wm_Sheets::is_guide_sheet(s->guid()))
            continue;
        items.append({QStringLiteral("sheet"), s->guid()});
    }
    if (items.isEmpty())
        return nullptr;
    return new wm_FilePromiseProvider(items);
}

QString wm_SheetsView::promised_file_name(const QString &guid)
{
    const QString content = wm_Sheets::shared_sheets()->get_sheets_content({guid});
    QString title = wm_Sheet::get_title_of_sheet_content(content);
    // What follows the last full stop would read as an extension.
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        title = title.left(dot);
    // Never "", "." or "..": such a name would write beside the folder.
    return wm_FilePathUtils::get_valid_filename(title, wm_localized(QStringLiteral("no_title"))) +
           QStringLiteral(".lumra");
}

QString wm_SheetsView::write_promised_file(const QString &guid, const QString &directory, QString *error)
{
    const QString dir = wm_FilePathUtils::add_path_char(directory);
    const QString path = wm_FilePathUtils::get_unique_filename(dir + promised_file_name(guid));
    // The name is one path step: the file stays inside the folder.
    const bool inside = QFileInfo(path).absolutePath() == QDir(dir).absolutePath();
    if (inside && wm_LumraFile::export_single_sheet(guid, path))
        return path;
    if (error) {
        // Reported only while the sheet still exists.
        const wm_SheetPtr s = wm_Sheets::shared_sheets()->sheet_by_guid(guid);
        *error = s ? QStringLiteral("\n[%1]").arg(wm_Sheet::get_title_of_sheet_content(s->content())) : QString();
    }
    return QString();
}

// ---------------------------------------------------------------- drop target

Qt::DropAction wm_SheetsView::validate_drop(const QMimeData *mime, int, bool on_row) const
{
    if (on_row)
        return Qt::IgnoreAction;
    if (m_sheets->cur_groups_all_locked() || m_sheets->in_search())
        return Qt::IgnoreAction;
    if (any_importable(dropped_files(mime)))
        return Qt::CopyAction;
    if (dragged_sheets(mime).isEmpty())
        return Qt::IgnoreAction;
    // Reordering: one group shown, sorted by hand.
    const wm_GroupPtr g = m_sheets->cur_single_group();
    if (!g || g->sort_type() != 0)
        return Qt::IgnoreAction;
    const QString &id = g->guid();
    if (id == wm_FolderIds::all || id == wm_FolderIds::fav || id == wm_FolderIds::search ||
        id == wm_FolderIds::musing || wm_FolderIds::is_external(id))
        return Qt::IgnoreAction;
    return Qt::MoveAction;
}

bool wm_SheetsView::accept_drop(const QMimeData *mime, int row, bool on_row)
{
    if (on_row || m_sheets->cur_groups_all_locked() || m_sheets->in_search())
        return false;
    const QList<QUrl> files = dropped_files(mime);
    if (any_importable(files)) {
        // Nothing is imported without an owner to import them.
        auto *d = m_delegate.get();
        if (!d)
            return false;
        d->sheets_view_import_sheets(files, nullptr, row);
        return true;
    }
    if (validate_drop(mime, row, on_row) != Qt::MoveAction)
        return false;
    const QStringList guids = dragged_sheets(mime);
    m_sheets->move_sheets(guids, qint64(row),
                          [] { wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets(); });
    return true;
}

// ---------------------------------------------------------------- the table's part

int wm_SheetsTable::drop_row_at(const QPoint &pos, bool *on_row) const
{
    *on_row = false;
    const int row = row_at(pos);
    if (row < 0)
        return model()->rowCount();
    const QRect r = visualRect(model()->index(row, 0));
    const double f = double(pos.y() - r.y()) / std::max(1, r.height());
    if (f < 0.25)
        return row;
    if (f > 0.75)
        return row + 1;
    *on_row = true;
    return row;
}

void wm_SheetsTable::startDrag(Qt::DropActions)
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QMimeData *mime = m_owner->pasteboard_writer(rows);
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Inside the library a drag moves; other programs are offered a copy.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void wm_SheetsTable::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void wm_SheetsTable::dragMoveEvent(QDragMoveEvent *event)
{
    bool on_row = false;
    const int row = drop_row_at(event->position().toPoint(), &on_row);
    const Qt::DropAction op = m_owner->validate_drop(event->mimeData(), row, on_row);
    m_drop_indicator_row = op == Qt::IgnoreAction ? -1 : row;
    if (op == Qt::IgnoreAction) {
        event->ignore();
    } else {
        event->setDropAction(op);
        event->accept();
    }
    viewport()->update();
}

void wm_SheetsTable::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_drop_indicator_row = -1;
    viewport()->update();
    event->accept();
}

void wm_SheetsTable::dropEvent(QDropEvent *event)
{
    m_drop_indicator_row = -1;
    viewport()->update();
    bool on_row = false;
    const int row = drop_row_at(event->position().toPoint(), &on_row);
    const Qt::DropAction op = m_owner->validate_drop(event->mimeData(), row, on_row);
    if (op == Qt::IgnoreAction || !m_owner->accept_drop(event->mimeData(), row, on_row)) {
        event->ignore();
        return;
    }
    event->setDropAction(op);
    event->accept();
}

void wm_SheetsTable::paintEvent(QPaintEvent *event)
{
    wm_TableView::paintEvent(event);
    if (m_menu_row < 0 && m_drop_indicator_row < 0)
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (m_menu_row >= 0 && m_menu_row < model()->rowCount()) {
        // The context menu's target card: a ring that leaves the selection alone.
        const QRect r = visualRect(model()->index(m_menu_row, 0));
        const QRect card = wm_SheetView::cover_rect().translated(r.topLeft());
        p.setPen(QPen(accent, 2));
        p.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 6, 6);
    }
    if (m_drop_indicator_row >= 0) {
        const int y = m_drop_indicator_row < model()->rowCount()
                          ? visualRect(model()->index(m_drop_indicator_row, 0)).top()
                          : (model()->rowCount() > 0 ? visualRect(model()->index(model()->rowCount() - 1, 0)).bottom() + 1
                                                     : 0);
        p.setPen(QPen(accent, 2));
        p.drawLine(QPointF(4, y + 1), QPointF(wm_SheetView::cover_rect().right(), y + 1));
    }
}
