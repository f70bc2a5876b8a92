#pragma once

#include "library/wm_sheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What an archive import found: success (NO when the sheet exists and the
// caller asked to check, when the cloud space is full, or when its sheet
// holds more paragraphs than an imported one may), exists, same version,
// space full, too many lines, the content with its new image keys, the rank
// and the times in whole seconds.
struct wm_LumraImportResult
{
    bool success = false;
    bool exists = false;
    bool same_version = false;
    bool space_full = false;
    bool too_many_lines = false;
    QString content;
    qint64 rank = 0;
    qint64 create_time = 0;
    qint64 update_time = 0;
};

// What unpacking an external folder's archive found.
struct wm_LumraExtractResult
{
    bool success = false;
    QString content;
    QDateTime create_time;
    QDateTime update_time;
    // Paths of the media files the content names that exist in the folder;
    // nullopt when the content names no image.
    std::optional<QStringList> media_paths;
    // Why an archive was refused (it would unpack past a sheet's limits, or
    // its sheet table is no plain table of the expected columns); "" otherwise.
    QString error;
    // How many bytes reading it inflated (read_sheet_summary).
    quint64 unpacked_bytes = 0;
};

// The single-sheet archive ".lumra": a zip whose first two bytes read "NC"
// instead of "PK", every entry deflated and AES-256 encrypted under the
// archive password, holding "lumra_sheet.db" (a plain SQLite file with one
// row in the table sheet) and "media/<key>" for each image the text names.
// Everything runs synchronously on the calling thread; no state.
class wm_LumraFile
{
public:
    // The library lookups an archive export needs beyond the store. The
    // sheets list and the group tree install these; the defaults find no
    // external sheet and read a group's title from the store.
    struct Sources
    {
        // The external sheet of an "ext:" guid while it is listed, else null.
        std::function<wm_SheetPtr(const QString &guid)> external_sheet_by_guid;
        // The title of a group, "" when the group is unknown.
        std::function<QString(const QString &group)> group_title;
    };
    static void set_sources(Sources sources);
    // Installs only the external-sheet lookup, keeping the other sources.
    static void set_external_sheet_by_guid(std::function<wm_SheetPtr(const QString &guid)> lookup);

    // The LUMRA_ARCHIVE_PASSWORD setting, or the built-in default.
    static QString archive_password();
    // The file name an export of a sheet's Markdown proposes, for an archive
    // and for every other format: the title of the text without what reads as
    // an extension, made a valid file name, with extension after a full stop.
    static QString file_name_for(const QString &markdown, const QString &extension);
    // The folder that holds one work folder per export or import (ends "/").
    static QString export_temp_folder();

    static bool export_single_sheet(const QString &guid, const QString &to_file, QString *exported_file = nullptr);
    // Writes the sheet's archive exactly at path: it is packed beside path
    // and replaces what stands there only once it is whole. Answers the
    // failure's reason, "" on success.
    static QString export_single_sheet_over(const QString &guid, const QString &path);
    // Writes one archive per sheet into directory; done (when given) runs on
    // the GUI thread afterwards with the overall result, the titles that
    // failed and the files written.
    static bool export_sheets(const QStringList &guids, const QString &directory,
                              const std::function<void(bool, const QStringList &, const QStringList &)> &done = {});
    // nullopt when the file is no readable archive or holds no sheet row.
    // An archive that would unpack past a sheet's limits is refused, and the
    // sheet table is read only when it is a plain table with the expected
    // columns (error, when given, tells why an archive was refused), and
    // only its first row: nothing is imported from a refused archive. Nor
    // from one whose sheet passes wm_SheetLines::kMaxLines (too_many_lines,
    // told before anything of it is stored or the library is asked).
    static std::optional<wm_LumraImportResult> import_sheet_from(const QString &file, bool check_exists,
                                                                 QString *error = nullptr);
    static wm_LumraExtractResult extract_sheet_from(const QString &file, const QString &temp_dir);
    // The text and times of an archive without unpacking it: only its
    // database is inflated, into a scratch folder made in scratch_parent and
    // removed before this answers; no media, and an archive extract_sheet_from
    // would refuse is refused here too.
    static wm_LumraExtractResult read_sheet_summary(const QString &file, const QString &scratch_parent);
    static bool create_sheet_file(const QString &content, const QString &to_file);
    // Packs the unpacked work folder (its database already holds the current
    // content; content only chooses the media files) into to_file, replacing
    // it in one step. The work folder is never removed here: on failure it
    // holds the only copy of the edit.
    static bool pack_sheet(const QString &work_folder, const QString &content, const QString &to_file);

    static bool __export_sheet(const wm_Sheet &sheet, const QString &to_file, QString *exported_file);
    // Unpacks an "NC" archive into temp_dir; the path of its database, or
    // nullopt for no archive, a refused entry name or no database inside.
    // An archive that would unpack past a sheet's limits is refused with
    // nothing of it written; refused (when given) then tells why.
    static std::optional<QString> __process_lumra_file_header(const QString &file, const QString &temp_dir,
                                                              QString *refused = nullptr);
};
