#pragma once

#include "format/wm_table.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The base of the importers: takes a file or a text, reads it, runs the
// subclass's conversion and hands back the results, one text in the sheet
// dialect per sheet to create (contents). Images found on the way go
// straight into the attachment store; the texts carry their flags.
//
// An importer serves one source once. import() runs on the calling thread
// and blocks while remote images download (each at most five seconds), so
// callers run it off the GUI thread; any thread may. One import fetches a
// bounded number of pictures and bytes (wm_WebImageFetch).
class wm_Import
{
public:
    // done(success, false, contents)
    using Done = std::function<void(bool succ, bool, const QStringList &contents)>;

    wm_Import();
    virtual ~wm_Import();
    wm_Import(const wm_Import &) = delete;
    wm_Import &operator=(const wm_Import &) = delete;

    // A file to import; to_external_folder is the key of the external
    // folder that receives the result ("" for the library).
    void init_with_fileurl(const QString &file, const QString &to_external_folder = QString());
    void init_with_text(const QString &text);
    // Runs the conversion and calls done before it returns. A missing file,
    // one that cannot be decoded (decode_text), an empty text or one that
    // makes no sheet with text (blanks and control characters only) give
    // false and no contents.
    void import(const Done &done);
    // A file's text: UTF-8, UTF-16 or UTF-32 by a byte-order mark, valid
    // UTF-8 as it is, and otherwise the legacy encoding the detector tells
    // (a Mac Cyrillic note, a Big5 README), when every byte converts from
    // it. Empty when the bytes are no text that can be decoded.
    static QString decode_text(const QByteArray &bytes);

    const QString &file_url() const { return m_file_url; }
    const QString &src_text() const { return m_src_text; }
    const QString &to_external_folder() const { return m_to_external_folder; }
    const QStringList &contents() const { return m_contents; }

    // The flag field of an image stored from a downloaded or local file.
    static QString image_flag_field(const QString &key, const QString &original_name, qint64 w, qint64 h,
                                    const QString &size);
    // Stores a local image file in the attachment store; the flag field,
    // or "" when the store refuses it.
    static QString store_image_file(const QString &path, const QString &size);
    // Downloads an http or https image (five seconds at most, never more
    // than the store takes, within the import's budget) and stores it; the
    // flag field or "".
    QString store_remote_image(const QString &url, const QString &size);
    // The link flag of a text, URL and title.
    static QString link_flag(const QString &text, const QString &url, const QString &title);
    // A continuation line of a note: four blanks or a tab in front; text
    // (when given) receives what follows them.
    static bool parse_continuation(const QString &line, QString *text);
    static QString trim_blanks_tabs(const QString &text);

protected:
    // Appends its results to m_contents; false when nothing could be made.
    virtual bool _do_import(const QString &text) { return false; }

    // The sheet renderer's escaping (text made to read literally in the
    // dialect), which renders and so runs on the GUI thread: prefill asks it
    // for many texts at once, escape for one (from the memo when prefilled).
    void prefill_escapes(const QStringList &texts, bool skip_markdown);
    QString escape(const QString &text, bool skip_markdown);
    // Escapes texts for prefill_escapes: the default asks the renderer on the
    // GUI thread; an importer run where the GUI thread may be waiting on the
    // caller (the sync worker's store transaction) escapes on its own thread.
    virtual QStringList render_escapes(const QStringList &texts, bool skip_markdown);

    QStringList m_contents;

private:
    QString m_file_url;
    QString m_src_text;
    QString m_to_external_folder;
    QHash<QString, QString> m_escaped[2]; // [skip_markdown]
    qsizetype m_fetched_count = 0; // web pictures fetched so far, and their bytes
    qint64 m_fetched_bytes = 0;
};

// The pipe tables of imported text: a header line followed by a separator
// line opens a table with a header row, rows fill it (missing cells empty,
// extra ones dropped), and any other line closes it into a table flag on a
// line of its own. Cells are converted by the importer's own rule. A table
// stays within wm_Table's bounds: a header of too many columns opens none,
// and the rows past the bounds stay lines of text.
//
// With empty_header_is_none, a header line whose cells are all empty opens
// a table without a header row and its first row is the line after the
// separator: that is how a table without a header is written as a pipe
// table, so the table reads back with the rows it had.
class wm_ImportTable
{
public:
    using Convert = std::function<QString(const QString &cell)>;
    explicit wm_ImportTable(bool empty_header_is_none = false) : m_empty_header_is_none(empty_header_is_none) {}
    enum class Line {
        Taken,  // the line belongs to the table
        Closed, // the line ended the table (written to out) and is the caller's
        Free    // the line is the caller's
    };
    // may_open false: the line cannot begin a table (it is code).
    Line feed(const QString &line, const QString &next_line, const Convert &convert, QString &out,
              bool may_open = true);
    void close(QString &out);

private:
    std::optional<wm_Table> m_table;
    bool m_empty_header_is_none = false;
    // The open table's only row is the empty header line, waiting for the
    // first row to take its place.
    bool m_header_pending = false;
};
