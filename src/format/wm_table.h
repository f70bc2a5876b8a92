#pragma once

#include <QJsonArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <memory>
#include <vector>

class wm_Gzip;
struct wm_TableCut;

// The model behind a table flag "![tbl:…]": a grid of cell strings (each
// cell is sheet Markdown, lines separated by "\n") with a header-row and a
// header-column flag. The flag's field, the table text, is Base64 of the
// Base64 of the gzip-compressed table JSON; the JSON is the table editor
// page's document format.
//
// A plain value type: copy it freely, share it between threads only as a copy.
class wm_Table
{
public:
    // The largest table read from outside: a flag's text (a sheet, a synced
    // or imported one, an archive), a pasted page, an imported pipe table.
    // Far beyond real tables (a 5,000-row sheet of 20 columns fits), yet a
    // grid the editor lays out in seconds: a grid past these stays text.
    // The JSON of that many cells, with room for their text, bounds what a
    // flag's gzip stream may inflate to.
    static constexpr qint64 kMaxCells = 100000;
    static constexpr qint64 kMaxCols = 1000;
    static constexpr qsizetype kMaxJsonBytes = 24 * 1024 * 1024;
    // Whether a grid of rows x cols lies within the bounds.
    static bool fits(qint64 rows, qint64 cols)
    {
        return rows >= 0 && cols >= 0 && cols <= kMaxCols && (cols == 0 || rows <= kMaxCells / cols);
    }
    // The longest cell a sheet shows: a cell is one paragraph, and a
    // paragraph of millions of characters (a kilobyte's flag may inflate
    // to one) held the window for seconds as it was laid out. A table read
    // with longer cells is shown as the table of their first part (cut()),
    // the rest of each kept as lines of text after it.
    static constexpr qsizetype kMaxCellChars = 4096;
    // Whether a cell is longer than kMaxCellChars.
    bool has_long_cells() const;
    // The table with every cell cut to at most kMaxCellChars characters
    // (after its last line end within them, where one is), and what was cut
    // off, cell after cell, as lines of at most kMaxCellChars characters
    // (each broken after its last blank within them, where one is). No
    // character is lost: a line end is added only where a part or a line
    // was cut inside a line.
    wm_TableCut cut() const;
    // The cut of the table a text holds, made once by whichever thread read
    // the text (a read ahead cuts it off the window's thread).
    static std::shared_ptr<const wm_TableCut> cut_of(const QString &table_text);
    // The cut of a text kept from an earlier reading, without reading the
    // text (null when none is kept).
    static std::shared_ptr<const wm_TableCut> kept_cut_of(const QString &table_text);
    // How many tables the calling thread has cut.
    static quint64 cuts_made_here();

    // At least the bytes of the table's JSON (as UTF-8, what a flag's
    // stream inflates to), whatever its header flags; kept up to date as
    // cells change, so a table built row by row asks it after every row.
    qsizetype json_bytes() const;
    // Whether the table's text reads back as the table: its grid within the
    // bounds and its JSON within kMaxJsonBytes. A table made from outside
    // (pasted, imported) that is not stays text; its text would read back
    // as no table at all.
    bool readable() const { return fits(m_row_count, m_col_count) && json_bytes() <= kMaxJsonBytes; }

    wm_Table() = default;
    // init_with_table_text: a text that does not unpack to a readable JSON
    // document, or to a grid past the bounds, gives a 0 x 0 table without
    // header flags (the flag then shows as text).
    explicit wm_Table(const QString &table_text);

    // The table a text unpacks to, read afresh (the constructor may find
    // it among the tables read or packed before).
    static wm_Table unpacked(const QString &table_text);
    // Reads on the calling thread (a worker) the tables of the first
    // kMaxReadAhead table flags of a sheet's Markdown, so that the thread
    // showing the sheet later takes them read, or waits for the reading
    // under way, rather than reading them itself: a table of 100,000 cells
    // takes a fifth of a second to unpack and read. The tables an earlier
    // call read and nobody asked for are let go.
    static void read_ahead(QStringView markdown);
    // Whether another thread is reading the table of a text now (a thread
    // asking for it would wait for that reading).
    static bool is_being_read_elsewhere(QStringView table_text);
    static constexpr int kMaxReadAhead = 8;
    // How many table texts the calling thread has unpacked and read.
    static quint64 texts_read_here();

    // Unpacking and packing of a table text; "" in, "" out, and "" out
    // also for a JSON that would pass kMaxJsonBytes (it could not be read
    // back): the caller keeps the table it had, or makes none.
    static QString get_json_text(const QString &table_text);
    static QString get_table_text(const QString &json_text);

    QString get_json_text() const { return generate_json(); }
    // The table's text; reading that text back finds the table without
    // unpacking it again. "" for a table whose JSON passes kMaxJsonBytes.
    QString get_table_text() const;
    // The same, packed by gzip (many tables in a row: a pasted page's).
    QString get_table_text(wm_Gzip &gzip) const;

    void parse_json(const QString &json_text);
    QString generate_json() const;
    static QString generate_cell_json(const QString &cell, bool is_header);
    void analyze_headers(const QJsonArray &rows);
    static QString extract_text_from_content(const QJsonArray &paragraphs);

    // The table as a Markdown pipe table and as an HTML document (the form the
    // table-copy commands put on the clipboard); either pointer may be null.
    void get_markdown_text(QString *markdown, QString *html) const;
    // Every cell row by row joined by "\n"; count receives the number of
    // joins (so that counters can leave them out).
    QString extract_texts(quint64 *count = nullptr) const;

    bool is_valid_cell(qint64 row, qint64 col) const;
    QString get_cell(qint64 row, qint64 col) const;
    void set_cell(qint64 row, qint64 col, const QString &value);
    void set_size(qint64 row_count, qint64 col_count);
    void extend_rows(qint64 n);
    void extend_cols(qint64 n);
    void add_row() { extend_rows(m_row_count + 1); }
    void add_col() { extend_cols(m_col_count + 1); }

    qint64 row_count() const { return m_row_count; }
    qint64 col_count() const { return m_col_count; }
    bool has_row_header() const { return m_has_row_header; }
    void set_has_row_header(bool v) { m_has_row_header = v; }
    bool has_col_header() const { return m_has_col_header; }
    void set_has_col_header(bool v) { m_has_col_header = v; }
    bool is_header_cell(qint64 row, qint64 col) const
    {
        return (row == 0 && m_has_row_header) || (col == 0 && m_has_col_header);
    }

    friend bool operator==(const wm_Table &a, const wm_Table &b)
    {
        return a.m_row_count == b.m_row_count && a.m_col_count == b.m_col_count &&
               a.m_has_row_header == b.m_has_row_header && a.m_has_col_header == b.m_has_col_header &&
               a.m_cells == b.m_cells;
    }

private:
    // parse_json() for any shape of JSON document.
    void parse_general_json(const QString &json_text);
    // Reads the JSON (json, else its UTF-8 bytes utf8) when it has exactly
    // the shape generate_json() writes; false, leaving the table as it
    // was, for any other shape.
    bool read_packed_json(QStringView json, QByteArrayView utf8);
    static QString pack(const QString &clean_json, wm_Gzip &gzip);
    // json_bytes() of one cell's part, of a row's own part, and all again
    // from the cells.
    static qsizetype cell_json_bytes(const QString &cell);
    static qsizetype row_json_bytes(qint64 cols);
    void count_json_bytes();
    // What reading the table's text gives, when that is plain to tell.
    std::optional<wm_Table> as_read_back() const;

    std::vector<QStringList> m_cells; // m_row_count rows of m_col_count strings
    qint64 m_row_count = 0;
    qint64 m_col_count = 0;
    bool m_has_row_header = false;
    bool m_has_col_header = false;
    qsizetype m_cells_json_bytes = 0; // json_bytes() of the rows and cells
};

Q_DECLARE_METATYPE(wm_Table)

// A table with cells past wm_Table::kMaxCellChars as a sheet shows it: the
// table of their first parts, and the rest of them as lines of text.
struct wm_TableCut
{
    wm_Table table;
    QString rest;
};

// A table as it sits in displayed text: the table text it shows and the
// decoded row count. Attached to the cells of one displayed table.
class wm_TextTable
{
public:
    const QString &table_text() const { return m_table_text; }
    void set_table_text(const QString &text);
    // The same for a text already decoded into table (no second decoding).
    void set_table_text(const QString &text, const wm_Table &table);
    quint64 numberOfRows() const { return m_numberOfRows; }

private:
    QString m_table_text;
    quint64 m_numberOfRows = 0;
};

// One displayed table cell: whether it paints the header background and
// whether it is the table's last cell (last row and last column).
class wm_TextTableBlock
{
public:
    bool draw_header_background() const { return m_draw_header_background; }
    void set_draw_header_background(bool v) { m_draw_header_background = v; }
    bool last_cell() const { return m_last_cell; }
    void set_last_cell(bool v) { m_last_cell = v; }

private:
    bool m_draw_header_background = false;
    bool m_last_cell = false;
};
