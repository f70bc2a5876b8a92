#pragma once

#include "format/wm_sheet_lines.h"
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
// What an imported file may reach is bounded: its local pictures only from
// its own folder and below (a received file must not copy the user's other
// pictures into the library, which is synced and published), and its web
// pictures only from public addresses (wm_WebImageFetch). A file is read
// only up to kMaxFileBytes, and only when its bytes are text (decode_text).
//
// An importer serves one source once. import() runs on the calling thread
// and blocks while remote images download, so callers run it off the GUI
// thread; any thread may. The web pictures of one import are fetched side
// by side, and the import waits for them kPictureWaitMs in all, however many
// there are: the conversion runs once to learn which pictures it shows (each
// then stands as the link to its address) and, when any of them arrived,
// once more with them. One import fetches a bounded number of pictures and
// bytes (wm_WebImageFetch).
class wm_Import
{
public:
    // done(success, false, contents)
    using Done = std::function<void(bool succ, bool, const QStringList &contents)>;

    // The largest file imported: the most text the server keeps in one sheet.
    // A larger one is refused before it is read.
    static constexpr qint64 kMaxFileBytes = qint64(16) * 1024 * 1024;
    // The most paragraphs a sheet made by an import, a paste or a drop may
    // hold (see wm_SheetLines): a file of more, counted as the sheet would
    // hold it (a pipe table's rows as their cells), is refused before it is
    // converted, and a conversion that makes more is refused too.
    static constexpr qsizetype kMaxLines = wm_SheetLines::kMaxLines;
    // The lines text holds: its line ends ("\r\n" is one) and one more.
    static qsizetype line_count(QStringView text) { return wm_SheetLines::line_count(text); }
    // How long one import waits for its web pictures, all of them together.
    static constexpr int kPictureWaitMs = 5000;

    // Why an import made nothing.
    enum class Refusal {
        None,
        Unreadable, // missing, unreadable or empty; or nothing could be made of it
        TooLarge,   // the file, or the sheet it would make, above kMaxFileBytes
        TooManyLines, // the file, or the sheet it would make, above kMaxLines
        NotText,    // binary data, NULs, mostly control characters, no known encoding
        Stopped     // a quit began during the reading: nothing to report
    };

    wm_Import();
    virtual ~wm_Import();
    wm_Import(const wm_Import &) = delete;
    wm_Import &operator=(const wm_Import &) = delete;

    // A file to import; to_external_folder is the key of the external
    // folder that receives the result ("" for the library).
    void init_with_fileurl(const QString &file, const QString &to_external_folder = QString());
    void init_with_text(const QString &text);
    // Runs the conversion and calls done before it returns. A missing file,
    // one too large or that cannot be decoded (decode_text), an empty text or
    // one that makes no sheet with text (blanks and control characters only)
    // give false and no contents; refusal() says why.
    void import(const Done &done);
    Refusal refusal() const { return m_refusal; }
    // A file's text: UTF-8, UTF-16 or UTF-32 by a byte-order mark, UTF-16
    // without one when its NULs all stand on one side of its byte pairs and
    // it reads without control characters, valid UTF-8 as it is, and
    // otherwise the legacy encoding the detector tells from a bounded sample
    // (a Mac Cyrillic note, a Big5 README), when every byte converts from it.
    // Empty when the bytes are no text that can be decoded, or decode to
    // what is no text: any NUL, control characters beyond a fifth of the
    // characters, replacement characters (bytes no encoding could read)
    // beyond one in a hundred. why (when given) says NotText then, and
    // Unreadable for no bytes at all.
    static QString decode_text(const QByteArray &bytes, Refusal *why = nullptr);

    const QString &file_url() const { return m_file_url; }
    const QString &src_text() const { return m_src_text; }
    const QString &to_external_folder() const { return m_to_external_folder; }
    const QStringList &contents() const { return m_contents; }

    // The flag field of an image stored from a downloaded or local file.
    static QString image_flag_field(const QString &key, const QString &original_name, qint64 w, qint64 h,
                                    const QString &size);
    // Stores a picture the imported file names by its path (relative to the
    // file's folder, or absolute) in the attachment store, when it lies in
    // the file's folder or below (links followed); the flag field, or ""
    // when it lies elsewhere, is missing or the store refuses it. A text in
    // memory has no folder: none of its paths is taken.
    QString store_local_image(const QString &path, const QString &size);
    // An http or https image, stored: the flag field, or "" while the import
    // has not fetched it yet (the first reading), when it could not be
    // fetched within the import's bounds, or when the store refuses it.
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
    // Whether the escaping could change text at all: a text without any
    // character it escapes, most lines of most files, is neither sent to the
    // GUI thread nor kept (a 15 MB file of short lines was sent whole, a
    // pass of the window's thread each trip, and kept twice over in the
    // memo; 960 KB of "![[]()" rendered in one pass of several seconds).
    virtual bool may_escape(QStringView text, bool skip_markdown) const;

    QStringList m_contents;

private:
    // A picture in the attachment store, as its flag names it.
    struct Stored
    {
        QString key, name;
        qint64 w = 0, h = 0;
    };
    // Reads the file into text, within the bounds; "" and m_refusal set
    // when it cannot be had.
    QString read_file();
    // Fetches the web pictures the first reading asked for, side by side
    // within kPictureWaitMs, and stores those that arrive; whether any did.
    bool fetch_pictures();
    static std::optional<Stored> store_file(const QString &path);

    QString m_file_url;
    QString m_src_text;
    QString m_to_external_folder;
    Refusal m_refusal = Refusal::None;
    QHash<QString, QString> m_escaped[2]; // [skip_markdown]
    // Web pictures: asked for by the first reading, in order, each once;
    // then what each became (nullopt: not had).
    QStringList m_wanted_pictures;
    bool m_pictures_fetched = false;
    QHash<QString, std::optional<Stored>> m_web_pictures;
    // Local pictures stored, by their real path.
    QHash<QString, std::optional<Stored>> m_local_pictures;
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
