#include "library/wm_lumra_file.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_sheet_lines.h"
#include "library/wm_attachments.h"
#include "library/wm_attachments_env.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_zip.h"
#include "store/wm_db_sheets.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_guid.h"

#include <sqlcipher/sqlite3.h>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

#include <sys/stat.h>

namespace {

const QString kDbName = QStringLiteral("lumra_sheet.db");
const QString kArchiveName = QStringLiteral("lumra_sheet.lumra");
const QString kMedia = QStringLiteral("media");

// What one archive may unpack to. Each picture is an entry of its own and the
// database holds the text: a book-length sheet's database is a few MB, a
// camera photo 5-20 MB, a large scan rarely past 100 MB, and a sheet with
// many pictures comes to tens of MB. A bomb declaring more is refused before
// anything is written; one inflating past what it declares, at that point.
// The compression ratio sets no limit: a database that once held a long text
// keeps its freed pages zeroed and compresses as well as a bomb does, and
// the caps already bound what any archive can make.
constexpr quint64 kMaxEntryBytes = quint64(256) << 20;
constexpr quint64 kMaxUnpackedBytes = quint64(1) << 30;
// The database and one entry per picture the text names.
constexpr quint64 kMaxEntries = 10000;
// The archive is read whole; it is never larger than what it unpacks to by
// more than its headers.
constexpr qint64 kMaxArchiveBytes = qint64(kMaxUnpackedBytes + (kMaxUnpackedBytes >> 4));

const QString kColumns = QStringLiteral(
    "id INTEGER PRIMARY KEY ASC, content TEXT, folder, folder_name, create_time INTEGER, update_time INTEGER, "
    "rank INTEGER default 0, guid, version_content INTEGER, tags, notes, keywords, src");

wm_LumraFile::Sources &sources()
{
    static wm_LumraFile::Sources s;
    return s;
}

// One connection to an archive's database file. A statement failing with
// "file is not a database" closes the connection at once; later statements
// then find nothing.
class SheetDb
{
public:
    explicit SheetDb(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~SheetDb() { close(); }
    bool is_open() const { return m_db != nullptr; }
    void close()
    {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

    bool execute(const QString &sql)
    {
        if (!m_db)
            return false;
        char *err = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK)
            fail(rc, QString::fromUtf8(err ? err : ""), sql);
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }

    // Rows of column texts (NULL as ""); ok (when given) tells a failure
    // apart from no rows.
    wm_Rows query(const QString &sql, const QVariantList &bind = {}, bool *ok = nullptr)
    {
        wm_Rows rows;
        if (ok)
            *ok = false;
        if (!m_db)
            return rows;
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc, QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
            return rows;
        }
        for (int i = 0; i < bind.size(); ++i) {
            const QByteArray text = bind.at(i).toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList row;
            const int n = sqlite3_column_count(stmt);
            for (int c = 0; c < n; ++c) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                row.append(t ? QString::fromUtf8(t) : QString(""));
            }
            rows.append(row);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            fail(rc, QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
        else if (ok)
            *ok = true;
        return rows;
    }

private:
    void fail(int rc, const QString &msg, const QString &sql)
    {
        qWarning().noquote() << QStringLiteral("db err(%1): %2 (sql: %3)").arg(rc).arg(msg, sql);
        if ((rc & 0xff) == SQLITE_NOTADB)
            close();
    }

    sqlite3 *m_db = nullptr;
};

QString computer_name()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? wm_localized(QStringLiteral("my_mac")) : name;
}

QString now_seconds()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// Archive times are seconds; some writers stored milliseconds.
double seconds_of(const QString &text)
{
    const double v = double(wm_DBCore::int_value(text));
    return v > 10000000000.0 ? v / 1000.0 : v;
}

bool create_table(SheetDb &db)
{
    return db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS sheet (%1)").arg(kColumns));
}

// A new work folder named by a fresh guid inside parent, made here and now
// (nothing that stood at that name is used); "" when it cannot be made.
QString new_work_folder(const QString &parent)
{
    if (parent.isEmpty()) // no private temporary folder
        return QString();
    const QString folder = wm_FilePathUtils::add_path_char(parent) + wm_GUID::create_guid() + QLatin1Char('/');
    if (!QDir().mkpath(parent) || !QDir().mkdir(folder))
        return QString();
    return folder;
}

// Zips the listed files (relative to folder) into folder's archive and marks
// it "NC". The archive path, or "" on failure (nothing left behind).
QString write_archive(const QString &folder, const QStringList &relative)
{
    QList<wm_Zip::Entry> entries;
    for (const QString &name : relative)
        entries.append({name, folder + name, {}, {}});
    const QString archive = folder + kArchiveName;
    bool ok = wm_Zip::write(archive, entries, wm_LumraFile::archive_password(), 9);
    if (ok) {
        QFile f(archive);
        ok = f.open(QIODevice::ReadWrite) && f.seek(0) && f.write("NC", 2) == 2;
    }
    if (!ok) {
        QFile::remove(archive);
        return QString();
    }
    return archive;
}

// Every file of folder, relative and in listing order, but the archive.
QStringList files_of(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        if (rel != kArchiveName)
            out.append(rel);
    }
    return out;
}

// Moves the finished archive to a unique path next to (or at) target.
bool move_to_unique(const QString &archive, const QString &target, QString *placed)
{
    const QString path = wm_FilePathUtils::get_unique_filename(target);
    if (!QFile::rename(archive, path))
        return false;
    if (placed)
        *placed = path;
    return true;
}

// Whether the sheet table of an unpacked archive is what the program wrote:
// a plain table that stores every column read. A view or a virtual table
// named "sheet" runs the archive's own query when read (a recursive view
// reads rows without end), a generated column its own expression; such an
// archive is refused before anything of it is read or imported. Answers ""
// when sound, else why not.
QString unsound_sheet_table(SheetDb &db, const QStringList &columns)
{
    const wm_Rows kinds = db.query(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE type IN ('table', "
                                                  "'view') AND name = 'sheet' COLLATE NOCASE"));
    if (kinds.size() != 1)
        return QStringLiteral("no sheet table");
    if (kinds.first().value(0) != QLatin1String("table"))
        return QStringLiteral("its sheet table is a %1, not a plain table").arg(kinds.first().value(0));
    if (kinds.first().value(1).trimmed().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
        return QStringLiteral("its sheet table is a virtual table, not a plain table");
    // table_xinfo (cid, name, type, notnull, dflt_value, pk, hidden; 0 for
    // a stored column) where the engine knows generated columns; an engine
    // too old for them answers nothing to it, and table_info (no hidden
    // field) stands in: it cannot open a schema that has any.
    wm_Rows info = db.query(QStringLiteral("PRAGMA table_xinfo(sheet)"));
    if (info.isEmpty())
        info = db.query(QStringLiteral("PRAGMA table_info(sheet)"));
    QHash<QString, QString> hidden;
    for (const QStringList &c : info)
        hidden.insert(c.value(1).toLower(), c.value(6, QStringLiteral("0")));
    for (const QString &column : columns) {
        const auto it = hidden.constFind(column.trimmed().toLower());
        if (it == hidden.constEnd())
            return QStringLiteral("its sheet table has no column %1").arg(column.trimmed());
        if (*it != QLatin1String("0"))
            return QStringLiteral("its sheet table computes the column %1").arg(column.trimmed());
    }
    return QString();
}

// Reads the first row of the sheet table of an unpacked archive, and no
// more; nothing when the table is not sound (error tells why).
wm_Rows first_rows(SheetDb &db, const QString &file, const QString &columns, QString *error)
{
    const QString why = unsound_sheet_table(db, columns.split(QLatin1Char(',')));
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        qWarning().noquote() << QStringLiteral("archive refused: %1 (%2)").arg(why, file);
        return {};
    }
    return db.query(QStringLiteral("select %1 from sheet LIMIT 1").arg(columns));
}

// Only a database and the media files of valid attachment keys belong in an
// archive; any other entry (a script, a key that is a path) is refused.
bool accept_entry(const QString &name)
{
    if (name == kDbName)
        return true;
    if (!name.startsWith(kMedia + QLatin1Char('/')))
        return false;
    return wm_Attachments::is_valid_key(name.mid(kMedia.size() + 1));
}

// An archive's bytes as a zip ("NC" made "PK" again); nullopt for a file
// that is missing, no archive, or too large to be one (why tells then).
std::optional<QByteArray> read_archive(const QString &file, QString *why)
{
    QFile f(file);
    if (!wm_FilePathUtils::file_real_exists(file) || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (f.size() > kMaxArchiveBytes) {
        *why = QStringLiteral("the file is larger than %1 bytes").arg(kMaxArchiveBytes);
        return std::nullopt;
    }
    // No further than the size checked, should the file grow meanwhile.
    QByteArray bytes = f.read(f.size());
    if (bytes.size() < 2 || bytes[0] != 'N' || bytes[1] != 'C')
        return std::nullopt;
    bytes[0] = 'P';
    bytes[1] = 'K';
    return bytes;
}

// Fills r with the text and times of the unpacked database at db_path; an
// archive without a sheet table reads as an empty sheet made now.
void read_sheet_row(const QString &db_path, const QString &file, bool add_missing_row, wm_LumraExtractResult &r)
{
    SheetDb db(db_path);
    if (!db.is_open())
        return;
    if (db.query(QStringLiteral("PRAGMA table_info(sheet)")).isEmpty()) {
        if (!add_missing_row) {
            r.success = true;
            r.create_time = r.update_time = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
            return;
        }
        create_table(db);
        db.query(QStringLiteral("insert into sheet (create_time, update_time, guid, version_content) values (?, ?, "
                                "?, 0)"),
                 {now_seconds(), now_seconds(), wm_GUID::create_guid()});
    }
    const wm_Rows rows =
        first_rows(db, file, QStringLiteral("content, create_time, update_time, guid, version_content"), &r.error);
    if (rows.isEmpty())
        return;
    db.close();
    const QStringList &row = rows.first();
    r.success = true;
    r.content = row.value(0);
    r.create_time = QDateTime::fromMSecsSinceEpoch(qint64(seconds_of(row.value(1)) * 1000.0));
    r.update_time = QDateTime::fromMSecsSinceEpoch(qint64(seconds_of(row.value(2)) * 1000.0));
}

} // namespace

void wm_LumraFile::set_sources(Sources s)
{
    sources() = std::move(s);
}

void wm_LumraFile::set_external_sheet_by_guid(std::function<wm_SheetPtr(const QString &guid)> lookup)
{
    sources().external_sheet_by_guid = std::move(lookup);
}

QString wm_LumraFile::archive_password()
{
    const QByteArray env = qgetenv("LUMRA_ARCHIVE_PASSWORD");
    return env.isEmpty() ? QStringLiteral("F25DFC444A06681191D46D5FFDAFDAD7") : QString::fromUtf8(env);
}

QString wm_LumraFile::file_name_for(const QString &markdown, const QString &extension)
{
    QString title = wm_Sheet::get_title_of_sheet_content(markdown);
    const QString suffix = QFileInfo(title).suffix();
    if (!suffix.isEmpty())
        title.chop(suffix.size() + 1);
    return wm_FilePathUtils::get_valid_filename(title) + QLatin1Char('.') + extension;
}

QString wm_LumraFile::export_temp_folder()
{
    // Inside this user's private temporary folder: a folder of the shared
    // temporary directory belongs to whoever made it first, who could keep
    // everyone else out or swap a work folder for a link to any folder of
    // theirs, which the removal would then empty.
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path();
    if (temp.isEmpty())
        return QString();
    const QString folder = temp + QStringLiteral("lumra_export/");
    QDir().mkpath(folder);
    return folder;
}

bool wm_LumraFile::__export_sheet(const wm_Sheet &sheet, const QString &to_file, QString *exported_file)
{
    const QString work = new_work_folder(export_temp_folder());
    if (work.isEmpty())
        return false;
    auto done = [&](bool ok) {
        wm_FilePathUtils::remove_work_folder(work);
        return ok;
    };

    const QString content = sheet.content();
    const QStringList keys = wm_MarkdownExport().get_all_images(content);
    if (!keys.isEmpty()) {
        if (!QDir().mkpath(work + kMedia))
            return done(false);
        for (const QString &key : keys) {
            const QString src = wm_Attachments::shared_attachments()->get_attachment_file(key, true);
            const QString dst = work + kMedia + QLatin1Char('/') + key;
            if (src.isEmpty() || !QFile::copy(src, dst) || !wm_FilePathUtils::file_real_exists(dst))
                return done(false);
        }
    }

    {
        SheetDb db(work + kDbName);
        if (!db.is_open() || !create_table(db))
            return done(false);
        const auto &title_of = sources().group_title;
        QString folder_name;
        if (title_of) {
            folder_name = title_of(sheet.group());
        } else {
            const auto rows = wm_DBCore::shared_db()->query_sql(
                QStringLiteral("SELECT title FROM groups WHERE guid = ?"), {sheet.group()});
            folder_name = rows.isEmpty() ? QString("") : rows.first().value(0);
        }
        bool ok = false;
        db.query(QStringLiteral("insert into sheet (content, folder, folder_name, create_time, update_time, rank, "
                                "guid, version_content, tags, notes, keywords, src) values (?, ?, ?, ?, ?, ?, ?, "
                                "?, ?, ?, ?, ?)"),
                 {content, sheet.group(), folder_name, sheet.create_time().toSecsSinceEpoch(),
                  sheet.update_time().toSecsSinceEpoch(), sheet.rank(), sheet.guid(), sheet.version(), "", "", "",
                  computer_name()},
                 &ok);
        if (!ok)
            return done(false);
    }

    const QString archive = write_archive(work, files_of(work));
    if (archive.isEmpty())
        return done(false);
    return done(move_to_unique(archive, to_file, exported_file));
}

bool wm_LumraFile::export_single_sheet(const QString &guid, const QString &to_file, QString *exported_file)
{
    if (guid.startsWith(QLatin1String("ext:"))) {
        const auto &find = sources().external_sheet_by_guid;
        const wm_SheetPtr sheet = find ? find(guid) : nullptr;
        const QString own_file = guid.mid(4);
        if (!sheet || QFileInfo(own_file).absoluteFilePath() == QFileInfo(to_file).absoluteFilePath())
            return false;
        if (!QFile::copy(own_file, to_file))
            return false;
        if (exported_file)
            *exported_file = to_file;
        return true;
    }
    const wm_SheetPtr sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    return sheet && __export_sheet(*sheet, to_file, exported_file);
}

QString wm_LumraFile::export_single_sheet_over(const QString &guid, const QString &path)
{
    const QFileInfo info(path);
    // Beside the target, so the last step is one rename on the same disk.
    QTemporaryDir work(info.absolutePath() + QStringLiteral("/.lumra-export-XXXXXX"));
    if (!work.isValid())
        return QStringLiteral("cannot write in %1").arg(info.absolutePath());
    const QString packed = work.filePath(info.fileName());
    if (!export_single_sheet(guid, packed))
        return QStringLiteral("the archive could not be written");
    if (std::rename(QFile::encodeName(packed).constData(), QFile::encodeName(path).constData()) != 0)
        return QStringLiteral("cannot write %1").arg(path);
    return QString();
}

bool wm_LumraFile::export_sheets(const QStringList &guids, const QString &directory,
                                 const std::function<void(bool, const QStringList &, const QStringList &)> &done)
{
    const QString dir = wm_FilePathUtils::add_path_char(directory);
    bool all = true;
    QStringList failed, written;
    for (const QString &guid : guids) {
        if (guid.startsWith(QLatin1String("ext:"))) {
            const auto &find = sources().external_sheet_by_guid;
            const wm_SheetPtr sheet = find ? find(guid) : nullptr;
            if (!sheet) {
                all = false;
                continue;
            }
            const QString own_file = guid.mid(4);
            const QString target = wm_FilePathUtils::get_unique_filename(dir + QFileInfo(own_file).fileName());
            if (QFile::copy(own_file, target)) {
                written << target;
            } else {
                all = false;
                failed << wm_Sheet::get_title_of_sheet_content(sheet->content());
            }
            continue;
        }
        const wm_SheetPtr sheet =
            wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        if (!sheet) {
            all = false;
            continue;
        }
        const QString title = wm_Sheet::get_title_of_sheet_content(sheet->content());
        QString file;
        if (__export_sheet(*sheet, dir + file_name_for(sheet->content(), QStringLiteral("lumra")), &file)) {
            written << file;
        } else {
            all = false;
            failed << title;
        }
    }
    if (done)
        wm_Dispatch::main_async([done, all, failed, written] { done(all, failed, written); });
    return all;
}

std::optional<QString> wm_LumraFile::__process_lumra_file_header(const QString &file, const QString &temp_dir,
                                                                  QString *refused)
{
    const auto refuse = [&](const QString &why) -> std::optional<QString> {
        qWarning().noquote() << QStringLiteral("archive refused: %1 (%2)").arg(why, file);
        if (refused)
            *refused = why;
        return std::nullopt;
    };
    QString why;
    const std::optional<QByteArray> bytes = read_archive(file, &why);
    if (!bytes)
        return why.isEmpty() ? std::nullopt : refuse(why);
    const QString folder = wm_FilePathUtils::add_path_char(temp_dir);
    if (!wm_Zip::extract_all(*bytes, folder, archive_password(), accept_entry,
                             {kMaxEntryBytes, kMaxUnpackedBytes, kMaxEntries}, &why))
        return why.isEmpty() ? std::nullopt : refuse(why);
    const QString db = folder + kDbName;
    if (!QFileInfo(db).isFile())
        return std::nullopt;
    return db;
}

std::optional<wm_LumraImportResult> wm_LumraFile::import_sheet_from(const QString &file, bool check_exists,
                                                                    QString *error)
{
    const QString work = new_work_folder(export_temp_folder());
    if (work.isEmpty())
        return std::nullopt;
    struct Cleanup
    {
        QString folder;
        ~Cleanup() { wm_FilePathUtils::remove_work_folder(folder); }
    } cleanup{work};

    const auto db_path = __process_lumra_file_header(file, work, error);
    if (!db_path)
        return std::nullopt;
    SheetDb db(*db_path);
    const wm_Rows rows = first_rows(db, file,
                                    QStringLiteral("content, folder, folder_name, create_time, update_time, "
                                                   "rank, guid, version_content, tags, notes, keywords, src"),
                                    error);
    if (rows.isEmpty())
        return std::nullopt;
    const QStringList &row = rows.first();
    db.close();

    wm_LumraImportResult r;
    r.content = row.value(0);
    // An archive holds its sheet as it is, never split into lines or
    // converted: one of a million lines came in whole, and took the window
    // past a gigabyte to show. Counted as a text file is, cells included,
    // and no further than the bound.
    if (wm_SheetLines::of_sheet(r.content, wm_SheetLines::kMaxLines) > wm_SheetLines::kMaxLines) {
        r.content.clear();
        r.too_many_lines = true;
        return r;
    }
    r.create_time = std::llround(seconds_of(row.value(3)));
    r.update_time = std::llround(seconds_of(row.value(4)));
    r.rank = wm_DBCore::int_value(row.value(5));
    const QString guid = row.value(6);
    const qint64 version = wm_DBCore::int_value(row.value(7));
    const qint64 stored = wm_DBSheets::shared_db()->sheet_exists(guid);

    const QStringList keys = wm_MarkdownExport().get_all_images(r.content);
    QStringList present;
    quint64 total = 0;
    for (const QString &key : keys) {
        const QString media = work + kMedia + QLatin1Char('/') + key;
        if (QFileInfo(media).isFile()) {
            present << key;
            total += quint64(QFileInfo(media).size());
        }
    }
    if (!present.isEmpty()) {
        const wm_AttachmentsEnv env = wm_AttachmentsEnv::standard();
        const quint64 space = env.space();
        const quint64 used = env.used_space();
        // No known space (no account) sets no limit, as for added images.
        r.space_full = space > 0 && (used > space || space - used < total);
    }

    if (check_exists && stored >= 0) {
        // Nothing is stored before the user decides: a skipped archive
        // leaves no images behind, and a copy stores them once, when it is
        // imported again without the check.
        r.exists = true;
        r.same_version = stored == version;
        r.success = false;
        return r;
    }
    if (!r.space_full) {
        for (const QString &key : present) {
            const QString new_key = wm_Attachments::shared_attachments()->add_image(
                work + kMedia + QLatin1Char('/') + key, nullptr, true, nullptr, nullptr, nullptr);
            if (!new_key.isEmpty())
                r.content = wm_MarkdownRenderer::replace_image_keys(r.content, key, new_key);
        }
    }
    r.success = !r.space_full;
    return r;
}

wm_LumraExtractResult wm_LumraFile::read_sheet_summary(const QString &file, const QString &scratch_parent)
{
    wm_LumraExtractResult r;
    QString why;
    const std::optional<QByteArray> bytes = read_archive(file, &why);
    if (!bytes) {
        r.error = why;
        return r;
    }
    // Only the database is inflated, and only once the whole archive is
    // within a sheet's limits: one that would be refused when opened is left
    // out of the list, as it always was.
    const std::optional<QByteArray> db = wm_Zip::read_checked_entry(
        *bytes, kDbName, archive_password(), accept_entry, {kMaxEntryBytes, kMaxUnpackedBytes, kMaxEntries}, &r.error);
    if (!db) {
        if (!r.error.isEmpty())
            qWarning().noquote() << QStringLiteral("archive refused: %1 (%2)").arg(r.error, file);
        return r;
    }
    r.unpacked_bytes = quint64(db->size());
    // The database engine reads files only: a scratch copy, gone at once.
    const QString work = new_work_folder(scratch_parent);
    if (work.isEmpty())
        return r;
    QFile out(work + kDbName);
    if (out.open(QIODevice::WriteOnly) && out.write(*db) == db->size()) {
        out.close();
        read_sheet_row(work + kDbName, file, false, r);
    }
    wm_FilePathUtils::remove_work_folder(work);
    return r;
}

wm_LumraExtractResult wm_LumraFile::extract_sheet_from(const QString &file, const QString &temp_dir)
{
    wm_LumraExtractResult r;
    const auto db_path = __process_lumra_file_header(file, temp_dir, &r.error);
    if (!db_path)
        return r;
    read_sheet_row(*db_path, file, true, r);
    if (!r.success)
        return r;
    const QStringList keys = wm_MarkdownExport().get_all_images(r.content);
    if (!keys.isEmpty()) {
        const QString media = wm_FilePathUtils::add_path_char(temp_dir) + kMedia + QLatin1Char('/');
        QDir().mkpath(media);
        QStringList paths;
        for (const QString &key : keys)
            if (QFileInfo(media + key).isFile())
                paths << media + key;
        r.media_paths = paths;
    }
    return r;
}

bool wm_LumraFile::create_sheet_file(const QString &content, const QString &to_file)
{
    const QString work = new_work_folder(wm_FilePathUtils::shared_filepath()->get_temp_path());
    if (work.isEmpty())
        return false;
    auto done = [&](bool ok) {
        wm_FilePathUtils::remove_work_folder(work);
        return ok;
    };
    {
        SheetDb db(work + kDbName);
        if (!db.is_open() || !create_table(db))
            return done(false);
        bool ok = false;
        db.query(QStringLiteral("insert into sheet (content, create_time, update_time, guid, version_content, src) "
                                "values (?, ?, ?, ?, 0, ?)"),
                 {content, now_seconds(), now_seconds(), wm_GUID::create_guid(), computer_name()}, &ok);
        if (!ok)
            return done(false);
    }
    const QString archive = write_archive(work, {kDbName});
    return done(!archive.isEmpty() && move_to_unique(archive, to_file, nullptr));
}

bool wm_LumraFile::pack_sheet(const QString &work_folder, const QString &content, const QString &to_file)
{
    const QString work = wm_FilePathUtils::add_path_char(work_folder);
    // The old file is replaced by a rename, which needs no write permission
    // on it: its mode is left alone (also when packing fails) and the new
    // archive takes it on, so a file its owner kept private stays so.
    struct stat old_st;
    const bool had_file = ::stat(QFile::encodeName(to_file).constData(), &old_st) == 0;
    if (!wm_FilePathUtils::file_real_exists(work + kDbName))
        return false;
    QStringList listed;
    const QStringList keys = wm_MarkdownExport().get_all_images(content);
    if (!keys.isEmpty()) {
        QDir().mkpath(work + kMedia);
        for (const QString &key : keys) {
            const QString rel = kMedia + QLatin1Char('/') + key;
            if (!wm_FilePathUtils::file_real_exists(work + rel))
                return false;
            listed << rel;
        }
    }
    listed << kDbName;
    const QString archive = write_archive(work, listed);
    if (archive.isEmpty())
        return false;
    if (had_file && ::chmod(QFile::encodeName(archive).constData(), old_st.st_mode & 0777) != 0) {
        QFile::remove(archive);
        return false;
    }
    // One rename replaces the old file: either the old or the new archive
    // stands at the target, never neither.
    if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(to_file).constData()) != 0) {
        QFile::remove(archive);
        return false;
    }
    return true;
}
