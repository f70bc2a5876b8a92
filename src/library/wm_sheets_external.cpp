#include "library/wm_sheets.h"

#include "library/wm_external_sheet.h"
#include "library/wm_lumra_file.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_file_path_utils.h"

#include <QDebug>
#include <QDir>
#include <QHash>

#include <algorithm>

namespace {

const QString kExtPrefix = QStringLiteral("ext:");
const QString kArchiveSuffix = QStringLiteral(".lumra");

struct Listed
{
    wm_SheetPtr sheet;
    wm_ExternalSheet::SortKeys keys;
};

// The order of an external folder's files by its sort type; 0 (and any
// unknown type) keeps the listing order, so no comparator is used then.
bool listed_before(const Listed &a, const Listed &b, qint64 sort_type)
{
    switch (sort_type) {
    case 1: {
        const int c = QString::compare(a.keys.content, b.keys.content);
        if (c != 0)
            return c < 0;
        return a.keys.create_time > b.keys.create_time;
    }
    case 2:
        if (a.keys.update_time != b.keys.update_time)
            return a.keys.update_time > b.keys.update_time;
        return a.keys.create_time > b.keys.create_time;
    default: // 3
        return a.keys.create_time > b.keys.create_time;
    }
}

// What one listing may inflate to read the archives' texts (their databases
// only; a sheet's pictures are unpacked when it is opened). A folder of
// archives past it lists those read before and leaves out the rest.
constexpr quint64 kMaxListedBytes = quint64(1) << 30;

// The sheet of one archive, read without unpacking it; null when it cannot
// be read or is refused (nothing of it is left on disk then).
wm_ExternalSheetPtr listed_sheet(const QString &file, quint64 *inflated)
{
    const QString scratch = wm_ExternalSheet::work_root();
    if (scratch.isEmpty())
        return nullptr;
    const wm_LumraExtractResult r = wm_LumraFile::read_sheet_summary(file, scratch);
    *inflated += r.unpacked_bytes;
    if (!r.success)
        return nullptr;
    auto sheet =
        wm_ExternalSheet::init_with_filename(file, QString(), 0, 0, r.update_time, r.create_time, 0, false);
    sheet->set_content_ready(true);
    sheet->set_unpacked_content(r.content);
    return sheet;
}

} // namespace

wm_SheetList wm_Sheets::load_external_sheets(const QString &path, const wm_SheetList &before,
                                             qint64 *sort_type, QString *cur_sheet)
{
    *sort_type = 0;
    cur_sheet->clear();
    QString cur;
    qint64 st = 0;
    if (!wm_DBExternalFolders::shared_db()->get_external_folder_info(path, &cur, &st))
        return {};
    *sort_type = st;
    *cur_sheet = cur;

    // The objects of the list before this load, by file: they stay the same
    // objects (same unpacked folder, same open text).
    QHash<QString, wm_ExternalSheetPtr> open;
    for (const wm_SheetPtr &s : before) {
        if (auto e = std::dynamic_pointer_cast<wm_ExternalSheet>(s))
            open.insert(e->original_filename(), e);
    }

    const QString folder = wm_FilePathUtils::add_path_char(path);
    // Sorted by name so that "listing order" is the same on every run.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QList<Listed> listed;
    quint64 inflated = 0;
    for (const QString &name : names) {
        if (!name.toLower().endsWith(kArchiveSuffix))
            continue;
        const QString file = folder + name;
        wm_ExternalSheetPtr sheet = open.value(file);
        if (!sheet) // still open elsewhere (an editor window, the editor)
            sheet = wm_ExternalSheet::open_sheet_of_file(file);
        if (!sheet && inflated >= kMaxListedBytes) {
            qWarning().noquote() << QStringLiteral("lumra: %1 is left out: the archives of %2 before it came to "
                                                   "more than %3 bytes")
                                        .arg(name, folder)
                                        .arg(kMaxListedBytes);
            continue;
        }
        if (!sheet) {
            sheet = listed_sheet(file, &inflated);
            // The folder's current sheet is shown next: unpacked here, on
            // the list's queue, rather than on the window's thread.
            if (sheet && kExtPrefix + file == cur)
                sheet->ensure_unpacked();
        }
        if (sheet)
            listed.append(Listed{sheet, sheet->sort_keys()});
    }

    if (st == 1 || st == 2 || st == 3) {
        std::stable_sort(listed.begin(), listed.end(),
                         [st](const Listed &a, const Listed &b) { return listed_before(a, b, st); });
    }
    wm_SheetList list;
    list.reserve(listed.size());
    for (const Listed &l : std::as_const(listed))
        list.append(l.sheet);
    return list;
}

wm_SheetPtr wm_Sheets::external_sheet_by_guid(const QString &guid)
{
    if (!guid.startsWith(kExtPrefix))
        return nullptr;
    return wm_ExternalSheet::open_sheet_of_file(guid.mid(kExtPrefix.size()));
}

void wm_Sheets::install_external_sources()
{
    wm_LumraFile::set_external_sheet_by_guid(&wm_Sheets::external_sheet_by_guid);
}
