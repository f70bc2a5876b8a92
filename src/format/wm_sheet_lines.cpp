#include "format/wm_sheet_lines.h"

#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <mutex>

namespace {

thread_local quint64 t_tables_read = 0;

// Where the line starting at from ends (its break not included) and where
// the next one starts; next is -1 after the last line.
qsizetype line_end(QStringView text, qsizetype from, qsizetype &next)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == '\n' || u == 0x2028 || u == 0x2029) {
            next = i + 1;
            return i;
        }
        if (u == '\r') {
            next = i + 1 < text.size() && text[i + 1] == u'\n' ? i + 2 : i + 1;
            return i;
        }
    }
    next = -1;
    return text.size();
}

// The paragraphs a table text shows, kept by the text's hashes and length:
// a paste into a sheet of large tables counts the sheet's tables at every
// paste, and reading one of 100,000 cells takes a fifth of a second.
class TableParagraphs
{
public:
    static TableParagraphs &shared()
    {
        // Never destroyed: a worker may count while statics are torn down.
        static TableParagraphs *kept = new TableParagraphs;
        return *kept;
    }

    qsizetype of(QStringView table_text)
    {
        const Key key{qHash(table_text, size_t(0x9E3779B97F4A7C15ull)),
                      qHash(table_text, size_t(0xC2B2AE3D27D4EB4Full)), table_text.size()};
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (const auto it = m_kept.constFind(key); it != m_kept.constEnd())
                return *it;
        }
        ++t_tables_read;
        const QString text = table_text.toString();
        const wm_Table table(text);
        qsizetype paragraphs = qsizetype(table.row_count() * table.col_count());
        // Cells past the longest a sheet shows leave their rest after the
        // table, as lines.
        if (paragraphs > 0 && table.has_long_cells())
            if (const auto cut = wm_Table::cut_of(text); cut && !cut->rest.isEmpty())
                paragraphs += wm_SheetLines::line_count(cut->rest);
        // A text that gives no grid shows as the flag's text, on its line.
        paragraphs = std::max<qsizetype>(paragraphs, 1);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_kept.size() >= kKept)
            m_kept.clear();
        m_kept.insert(key, paragraphs);
        return paragraphs;
    }

private:
    struct Key
    {
        size_t h1, h2;
        qsizetype size;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed) { return k.h1 ^ seed; }

    static constexpr qsizetype kKept = 4096;
    std::mutex m_lock;
    QHash<Key, qsizetype> m_kept;
};

// Adds to count, from the table flags of markdown, the paragraphs of each
// table beyond its flag's own line; stops once count passes bound.
void add_table_flags(QStringView markdown, qsizetype bound, qsizetype &count)
{
    const QLatin1String opening("![tbl:");
    for (qsizetype at = markdown.indexOf(opening); at >= 0 && count <= bound;
         at = markdown.indexOf(opening, at + 1)) {
        const qsizetype body = at + opening.size();
        const qsizetype end = markdown.indexOf(u']', body);
        if (end < 0)
            return;
        if (end > body)
            count += TableParagraphs::shared().of(markdown.sliced(body, end - body)) - 1;
        at = end;
    }
}

// Adds to count, from the pipe tables of text not yet read, each header's
// and row's cells beyond the line itself, and takes a separator line away;
// stops once count passes bound. As wm_ImportTable reads them: a header
// line followed by a separator line opens a table, a row line goes on in
// it while the grid stays within wm_Table's bounds, any other line
// closes it.
void add_pipe_tables(QStringView text, qsizetype bound, qsizetype &count)
{
    if (!text.contains(u'|'))
        return;
    qint64 cols = 0, rows = 0; // cols > 0: a table is open
    qsizetype next = 0;
    for (qsizetype from = 0; from >= 0 && count <= bound; from = next) {
        const qsizetype end = line_end(text, from, next);
        const QStringView line = text.sliced(from, end - from);
        if (cols > 0) {
            // (Looked at in place: a row is any line with text and a pipe,
            // and only a line with dashes may be a separator. A paste is
            // weighed on the window's thread.)
            if (line.contains(QLatin1String("---")) &&
                wm_MarkdownUtils::is_table_header_separator(line.toString())) {
                --count;
                continue;
            }
            if (!line.trimmed().isEmpty() && wm_MarkdownUtils::contains_unescaped_pipe(line) &&
                wm_Table::fits(rows + 1, cols)) {
                ++rows;
                count += cols - 1;
                continue;
            }
            cols = 0;
        }
        if (next < 0 || !wm_MarkdownUtils::contains_unescaped_pipe(line))
            continue;
        qsizetype after = 0;
        const QStringView next_line = text.sliced(next, line_end(text, next, after) - next);
        if (!next_line.contains(QLatin1String("---")))
            continue;
        qint64 header_cols = 0;
        QStringView trimmed = line;
        while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
            trimmed = trimmed.sliced(1);
        while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
            trimmed.chop(1);
        if (wm_MarkdownUtils::is_table_header(trimmed.toString(), next_line.toString(), &header_cols, nullptr) &&
            wm_Table::fits(1, header_cols)) {
            cols = header_cols;
            rows = 1;
            count += cols - 1;
        }
    }
}

} // namespace

qsizetype wm_SheetLines::line_count(QStringView text)
{
    qsizetype lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == '\n' || u == 0x2028 || u == 0x2029 || (u == '\r' && (i + 1 == text.size() || text.at(i + 1) != u'\n')))
            ++lines;
    }
    return lines;
}

qsizetype wm_SheetLines::of_sheet(QStringView markdown, qsizetype bound)
{
    // The lines first: a text past the bound by its lines alone is answered
    // without reading a table.
    qsizetype count = line_count(markdown);
    if (count <= bound)
        add_table_flags(markdown, bound, count);
    return count;
}

qsizetype wm_SheetLines::of_source(QStringView text, qsizetype bound)
{
    qsizetype count = line_count(text);
    if (count <= bound)
        add_pipe_tables(text, bound, count);
    if (count <= bound)
        add_table_flags(text, bound, count);
    return count;
}

quint64 wm_SheetLines::tables_read_here() { return t_tables_read; }
