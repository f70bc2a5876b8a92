#include "format/wm_table.h"

#include "format/wm_table_copy_writers.h"
#include "format/wm_table_reads.h"

#include "store/wm_string_utils.h"

#include <QCache>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QStringDecoder>
#include <QWaitCondition>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace {

wm_TableCopyWriters &copy_writers()
{
    static wm_TableCopyWriters writers;
    return writers;
}

// Tables as read from their table text, by that text. A table is drawn
// again every time its paragraph is rendered, and a pasted page's tables
// are shown right after they were packed: unpacking and reading the JSON
// again cost more than the rest of drawing them. Pasting runs on a worker
// thread, so the cache is shared under a lock.
//
// A text is read by one thread at a time: a thread asking for a text that
// another is reading waits for that reading rather than doing it again (a
// large table takes a fifth of a second). Tables read ahead (those of the
// sheet a start will show, read on a worker while the window is being
// made) are kept until they are asked for once, apart from the cache: the
// cache may have no room for a large one, or let it go for the sheet's
// later tables before the first is shown.
class ReadTables
{
public:
    wm_Table get(const QString &table_text)
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            const std::shared_ptr<Reading> reading = m_reading.value(table_text);
            if (!reading)
                break;
            while (!reading->done)
                m_read.wait(&m_mutex);
            if (reading->failed)
                continue; // the text is left to this thread
            if (reading->ahead && m_reading.value(table_text) == reading) {
                m_reading.remove(table_text);
                m_ahead_cost -= reading->cost;
            }
            return reading->table;
        }
        if (const wm_Table *table = m_cache.object(table_text))
            return *table;
        return read(lock, table_text, false);
    }
    // Reads a text on this thread, to be kept until it is asked for,
    // unless it is read, being read, or the texts kept so far fill
    // kAheadRoom; false once they do.
    bool read_ahead(const QString &table_text)
    {
        QMutexLocker lock(&m_mutex);
        if (m_ahead_cost >= kAheadRoom)
            return false;
        if (!m_reading.contains(table_text) && !m_cache.contains(table_text))
            read(lock, table_text, true);
        return true;
    }
    bool being_read(QStringView table_text)
    {
        QMutexLocker lock(&m_mutex);
        // Looked at for every table flag a sheet being stored meets: the
        // text (megabytes for a large table) is copied and hashed only
        // while some reading is under way.
        if (std::all_of(m_reading.cbegin(), m_reading.cend(), [](const auto &r) { return r->done; }))
            return false;
        const std::shared_ptr<Reading> reading = m_reading.value(table_text.toString());
        return reading && !reading->done;
    }
    // The tables read ahead and never asked for go (a new sheet's come).
    void forget_read_ahead()
    {
        QMutexLocker lock(&m_mutex);
        m_reading.removeIf([](const auto &entry) { return entry.value()->done; });
        m_ahead_cost = 0;
        m_cuts.clear();
        m_cuts_chars = 0;
    }
    void insert(const QString &table_text, const wm_Table &table)
    {
        const qsizetype cost = cost_of(table_text, table);
        QMutexLocker lock(&m_mutex);
        m_cache.insert(table_text, new wm_Table(table), cost);
    }

private:
    // Characters of the texts and cells read ahead and not yet asked for:
    // the largest table's, and then some (a guess that was wrong keeps
    // them for the run).
    static constexpr qsizetype kAheadRoom = 32 * 1024 * 1024;

    struct Reading
    {
        bool done = false;
        bool failed = false;
        bool ahead = false;
        qsizetype cost = 0;
        wm_Table table;
    };

public:
    // The cut of a text's table with cells past the bound, made by the
    // thread that read it (a read ahead makes it off the window's thread:
    // a cell of 20 M characters takes a third of a second to cut).
    std::shared_ptr<const wm_TableCut> kept_cut(const QString &table_text)
    {
        QMutexLocker lock(&m_mutex);
        return take_cut(table_text);
    }
    std::shared_ptr<const wm_TableCut> cut(const QString &table_text)
    {
        if (auto cut = kept_cut(table_text))
            return cut;
        const wm_Table table(table_text); // waits for a reading under way, which cuts
        QMutexLocker lock(&m_mutex);
        if (auto cut = take_cut(table_text))
            return cut;
        lock.unlock();
        auto cut = std::make_shared<const wm_TableCut>(table.cut());
        lock.relock();
        keep_cut(table_text, cut, true);
        return cut;
    }

private:
    // A cut made by a reading is held for its first taker (the sheet being
    // shown stores it), then only while a taker holds it: held for the run,
    // the rest of a cell of 20 M characters kept 40 MB the document holds
    // again. The table read ahead whole is let go once its cut is taken: the
    // sheet shows the cut, and its head is counted from what it shows (kept
    // for an asker that never came, it held another 40 MB).
    struct KeptCut
    {
        std::shared_ptr<const wm_TableCut> held; // until first taken
        std::weak_ptr<const wm_TableCut> taken;
    };
    std::shared_ptr<const wm_TableCut> take_cut(const QString &table_text)
    {
        const auto it = m_cuts.find(table_text);
        if (it == m_cuts.end())
            return nullptr;
        if (std::shared_ptr<const wm_TableCut> cut = std::move(it->held)) {
            it->held.reset();
            m_cuts_chars -= cut->rest.size();
            if (const std::shared_ptr<Reading> reading = m_reading.value(table_text);
                reading && reading->ahead && reading->done) {
                m_reading.remove(table_text);
                m_ahead_cost -= reading->cost;
            }
            return cut;
        }
        std::shared_ptr<const wm_TableCut> cut = it->taken.lock();
        if (!cut)
            m_cuts.erase(it);
        return cut;
    }
    // The cuts held hold no more than kAheadRoom characters (each a whole
    // table's), and are let go when another sheet's tables are read ahead.
    void keep_cut(const QString &table_text, std::shared_ptr<const wm_TableCut> cut, bool taken)
    {
        m_cuts.removeIf([](const auto &entry) { return !entry.value().held && entry.value().taken.expired(); });
        KeptCut kept{nullptr, cut};
        if (!taken) {
            const qsizetype chars = cut->rest.size();
            if (m_cuts_chars + chars > kAheadRoom) {
                m_cuts.clear();
                m_cuts_chars = 0;
            }
            m_cuts_chars += chars;
            kept.held = std::move(cut);
        }
        m_cuts.insert(table_text, std::move(kept));
    }

    // Reads the text with the lock let go, claiming it meanwhile.
    wm_Table read(QMutexLocker<QMutex> &lock, const QString &table_text, bool ahead)
    {
        auto reading = std::make_shared<Reading>();
        reading->ahead = ahead;
        m_reading.insert(table_text, reading);
        lock.unlock();
        // A reading that fails (memory ran out) lets its waiters go, each
        // to try for itself.
        struct Unclaim
        {
            ReadTables *tables;
            const QString &text;
            std::shared_ptr<Reading> reading;
            ~Unclaim()
            {
                if (!reading)
                    return;
                {
                    QMutexLocker relock(&tables->m_mutex);
                    tables->m_reading.remove(text);
                    reading->done = reading->failed = true;
                    tables->m_read.wakeAll();
                }
                // Told with the lock let go (a listener on this thread may
                // read tables); a notice that finds no memory either is
                // not sent: a waiter looks again at its next count.
                try {
                    Q_EMIT wm_TableReads::shared()->done();
                } catch (...) {
                }
            }
        } unclaim{this, table_text, reading};
        wm_Table table = wm_Table::unpacked(table_text);
        const qsizetype cost = cost_of(table_text, table);
        std::shared_ptr<const wm_TableCut> cut;
        if (table.has_long_cells())
            cut = std::make_shared<const wm_TableCut>(table.cut());
        unclaim.reading.reset();
        lock.relock();
        if (cut)
            keep_cut(table_text, std::move(cut), false);
        reading->table = table;
        reading->cost = cost;
        reading->done = true;
        if (ahead)
            m_ahead_cost += cost; // kept for its first asker
        else
            m_reading.remove(table_text);
        m_cache.insert(table_text, new wm_Table(table), cost);
        m_read.wakeAll();
        // Told with the lock let go: a listener on this thread may read
        // tables.
        lock.unlock();
        Q_EMIT wm_TableReads::shared()->done();
        return table;
    }
    // In characters, each cell counted with the string that holds it and
    // the block its characters take: by its characters alone, eight tables
    // of 100,000 empty cells cost nothing, and the cache kept their 20 MB
    // of strings for the run; by its handle and characters, a short cell
    // went for a third of what it holds, and eight tables of 100,000 short
    // cells were kept whole, some fifty megabytes.
    static qsizetype cost_of(const QString &table_text, const wm_Table &table)
    {
        qsizetype bytes = table_text.size() * qsizetype(sizeof(QChar));
        for (qint64 r = 0; r < table.row_count(); ++r)
            for (qint64 c = 0; c < table.col_count(); ++c)
                bytes += cell_bytes(table.get_cell(r, c));
        return bytes / qsizetype(sizeof(QChar));
    }
    // A cell's handle and its own block (none for an empty one): the
    // block's header, its characters and their end, and the allocator's
    // word, in its 16-byte steps.
    static qsizetype cell_bytes(const QString &cell)
    {
        constexpr qsizetype kHandle = sizeof(QString), kHeader = sizeof(QArrayData), kWord = sizeof(size_t);
        if (cell.capacity() == 0)
            return kHandle;
        const qsizetype block = kHeader + (cell.capacity() + 1) * qsizetype(sizeof(QChar)) + kWord;
        return kHandle + (block + 15) / 16 * 16;
    }

    QMutex m_mutex;
    QWaitCondition m_read;
    QCache<QString, wm_Table> m_cache{8 * 1024 * 1024}; // characters of texts and cells
    // Texts being read, and tables read ahead not yet asked for.
    QHash<QString, std::shared_ptr<Reading>> m_reading;
    qsizetype m_ahead_cost = 0;
    QHash<QString, KeptCut> m_cuts;
    qsizetype m_cuts_chars = 0;
};

ReadTables &read_tables()
{
    // Never destroyed: a worker thread may still read a table while the
    // program's statics are torn down at exit.
    static ReadTables *tables = new ReadTables;
    return *tables;
}

// Table texts the calling thread unpacked and read.
thread_local quint64 t_texts_read = 0;
// Tables the calling thread cut.
thread_local quint64 t_cuts_made = 0;

} // namespace

void wm_TableCopyWriters::install(wm_TableCopyWriters writers) { copy_writers() = std::move(writers); }

const wm_TableCopyWriters &wm_TableCopyWriters::installed() { return copy_writers(); }

wm_Table::wm_Table(const QString &table_text)
{
    if (table_text.isEmpty())
        return;
    *this = read_tables().get(table_text);
}

quint64 wm_Table::texts_read_here()
{
    return t_texts_read;
}

std::shared_ptr<const wm_TableCut> wm_Table::cut_of(const QString &table_text)
{
    return read_tables().cut(table_text);
}

std::shared_ptr<const wm_TableCut> wm_Table::kept_cut_of(const QString &table_text)
{
    return read_tables().kept_cut(table_text);
}

quint64 wm_Table::cuts_made_here()
{
    return t_cuts_made;
}

void wm_Table::read_ahead(QStringView markdown)
{
    read_tables().forget_read_ahead();
    const QLatin1String opening("![tbl:");
    int tables = 0;
    for (qsizetype at = markdown.indexOf(opening); at >= 0 && tables < kMaxReadAhead;
         at = markdown.indexOf(opening, at + 1)) {
        const qsizetype body = at + opening.size();
        const qsizetype end = markdown.indexOf(u']', body);
        if (end < 0)
            break;
        if (end > body) {
            if (!read_tables().read_ahead(markdown.sliced(body, end - body).toString()))
                break;
            ++tables;
        }
    }
}

bool wm_Table::is_being_read_elsewhere(QStringView table_text)
{
    return read_tables().being_read(table_text);
}

wm_Table wm_Table::unpacked(const QString &table_text)
{
    ++t_texts_read;
    wm_Table table;
    // Read from the inflated UTF-8 as it is: the JSON of 100,000 cells made
    // a string of its own first (33 MB), whose fresh pages were most of the
    // wait before a sheet holding the table first showed. Any other shape
    // is read as the whole JSON text.
    if (!table_text.isEmpty()) {
        const QString inner = wm_StringUtils::base64_decode(table_text);
        const std::optional<QByteArray> utf8 =
            inner.isEmpty() ? std::nullopt : wm_StringUtils::gunzip_bytes(inner, kMaxJsonBytes);
        if (utf8 && table.read_packed_json(QStringView(), *utf8))
            return table;
    }
    const QString json = get_json_text(table_text);
    if (!json.isEmpty())
        table.parse_json(json);
    return table;
}

QString wm_Table::get_table_text() const
{
    wm_Gzip gzip;
    return get_table_text(gzip);
}

QString wm_Table::get_table_text(wm_Gzip &gzip) const
{
    const QString json = generate_json();
    const QString clean = wm_StringUtils::remove_zero_width_char(json);
    const QString text = pack(clean, gzip);
    // The table this text reads back as is known without unpacking it,
    // unless packing dropped characters of a cell.
    if (!text.isEmpty() && clean.size() == json.size())
        if (const std::optional<wm_Table> read = as_read_back())
            read_tables().insert(text, *read);
    return text;
}

std::optional<wm_Table> wm_Table::as_read_back() const
{
    // Characters the JSON writes as escapes, and text that is not whole
    // UTF-16, are left to a real reading.
    for (const QStringList &row : m_cells) {
        for (const QString &cell : row) {
            if (!QStringView(cell).isValidUtf16())
                return std::nullopt;
            for (QChar ch : cell) {
                const char16_t u = ch.unicode();
                if ((u < 0x20 && u != u'\n') || (u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE)
                    return std::nullopt;
            }
        }
    }
    wm_Table read;
    // Without rows the text holds no cells, so it reads back without columns.
    read.set_size(m_row_count, m_row_count > 0 ? m_col_count : 0);
    for (qint64 r = 0; r < m_row_count; ++r) {
        for (qint64 c = 0; c < m_col_count; ++c) {
            // Empty lines before a cell's first text are not read back.
            const QString &cell = m_cells[size_t(r)][c];
            qsizetype lead = 0;
            while (lead < cell.size() && cell.at(lead) == u'\n')
                ++lead;
            read.m_cells[size_t(r)][c] = cell.mid(lead);
        }
    }
    read.count_json_bytes();
    // The header flags are read from the cells' kinds, as analyze_headers does.
    bool row_header = m_row_count > 0, col_header = m_row_count > 0 && m_col_count > 0;
    for (qint64 c = 0; c < m_col_count && row_header; ++c)
        row_header = is_header_cell(0, c);
    for (qint64 r = 0; r < m_row_count && col_header; ++r)
        col_header = is_header_cell(r, 0);
    read.m_has_row_header = row_header;
    read.m_has_col_header = col_header;
    return read;
}

QString wm_Table::get_json_text(const QString &table_text)
{
    if (table_text.isEmpty())
        return QString();
    QString inner = wm_StringUtils::base64_decode(table_text);
    if (inner.isEmpty())
        return QString();
    QString json = wm_StringUtils::gunzip_content(inner, kMaxJsonBytes);
    json.remove(QLatin1Char('\t'));
    return json;
}

QString wm_Table::get_table_text(const QString &json_text)
{
    wm_Gzip gzip;
    return pack(wm_StringUtils::remove_zero_width_char(json_text), gzip);
}

namespace {

const QLatin1String kDocOpen("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[");
const QLatin1String kDocClose("]}]}");
const QLatin1String kRowOpen("{\"type\":\"row\",\"content\":[");
const QLatin1String kRowClose("]}");
const QLatin1String kEmptyParagraph("{\"type\":\"paragraph\"}");
const QLatin1String kTextParagraphOpen("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"");
const QLatin1String kTextParagraphClose("\"}]}");

} // namespace

QString wm_Table::pack(const QString &clean_json, wm_Gzip &gzip)
{
    // What reading inflates the stream to is bounded: a JSON past the
    // bound would be packed into a text that reads back as no table.
    if (clean_json.isEmpty() || wm_StringUtils::utf8_bytes(clean_json) > kMaxJsonBytes)
        return QString();
    return QString::fromLatin1(gzip.content(clean_json).toLatin1().toBase64());
}

qsizetype wm_Table::cell_json_bytes(const QString &cell)
{
    // What generate_cell_json() writes for a header cell (the longer of the
    // two kinds), counted without writing it.
    static const qsizetype open =
        wm_StringUtils::utf8_bytes(generate_cell_json(QString(), true)) - kEmptyParagraph.size() - 2;
    qsizetype n = open + 2; // and "]}"
    qsizetype line_start = 0;
    for (qsizetype i = 0; i <= cell.size(); ++i) {
        if (i < cell.size() && cell[i] != u'\n')
            continue;
        if (line_start > 0)
            n += 1; // the comma between paragraphs
        if (i == line_start) {
            n += kEmptyParagraph.size();
        } else {
            n += kTextParagraphOpen.size() + kTextParagraphClose.size();
            const QStringView line = QStringView(cell).mid(line_start, i - line_start);
            n += wm_StringUtils::utf8_bytes(line);
            for (QChar c : line) {
                const char16_t u = c.unicode();
                if (u == u'\\' || u == u'"' || u == u'\r' || u == u'\t' || u == u'\b' || u == u'\f')
                    n += 1; // a backslash before it
                else if (u < 0x20)
                    n += 5; // \u and four digits in place of one byte
            }
        }
        line_start = i + 1;
    }
    return n;
}

qsizetype wm_Table::row_json_bytes(qint64 cols)
{
    // Its brackets, the commas between its cells and one before it.
    return kRowOpen.size() + kRowClose.size() + std::max<qint64>(0, cols - 1) + 1;
}

void wm_Table::count_json_bytes()
{
    qsizetype n = 0;
    for (const QStringList &row : m_cells) {
        n += row_json_bytes(m_col_count);
        for (const QString &cell : row)
            n += cell_json_bytes(cell);
    }
    m_cells_json_bytes = n;
}

qsizetype wm_Table::json_bytes() const
{
    return kDocOpen.size() + kDocClose.size() + m_cells_json_bytes;
}

namespace {

const QLatin1String kCellOpen("{\"type\":\"");
const QLatin1String kHeaderKind("header");
const QLatin1String kCellKind("cell");
const QLatin1String kCellAttrs(
    "\",\"attrs\":{\"colspan\":1,\"rowspan\":1,\"colwidth\":null,\"background\":null},\"content\":[");
const QLatin1String kCellClose("]}");

// A table's JSON read straight from its text when it has exactly the shape
// generate_json() writes: no JSON document is built and no cell is copied
// more than once (reading a large table through a general JSON document
// was most of a start with it shown). Any other shape (spacing, another
// order, escapes or characters the writer never writes, which a general
// reading might change) is left to the general reading, which gives the
// same for the shape read here.
// View is the JSON text, or its UTF-8 bytes: a byte of a character
// outside ASCII never equals one of the writer's marks, and each string's
// plain runs are decoded and checked as the text's would be (bytes that are
// no UTF-8 make the shape another: the text's reading refuses them).
enum class PackedJsonResult { other_shape, refused, read };

template <typename View>
class PackedJsonReader
{
public:
    using Result = PackedJsonResult;

    explicit PackedJsonReader(View json) : m_s(json) {}

    // On read: rows (of up to cols cells each) and the header flags as the
    // general reading finds them. Refused: the packed shape of a grid past
    // the bounds.
    Result read(std::vector<QStringList> &rows, qint64 &cols, bool &row_header, bool &col_header)
    {
        rows.clear();
        cols = 0;
        row_header = col_header = false;
        if (!eat(kDocOpen))
            return Result::other_shape;
        bool within = true;
        bool col_heads = true;
        QString scratch;
        if (!at(kDocClose)) {
            for (;;) {
                if (!eat(kRowOpen))
                    return Result::other_shape;
                QStringList row;
                // Rows are as wide as the ones before, mostly: grown cell by
                // cell, each row of a wide table was moved several times.
                if (within)
                    row.reserve(cols);
                bool all_heads = true;
                qint64 count = 0;
                if (!at(kRowClose)) {
                    for (;;) {
                        bool header = false;
                        QString &cell = within ? row.emplace_back() : scratch;
                        cell.clear();
                        if (!read_cell(cell, header))
                            return Result::other_shape;
                        all_heads = all_heads && header;
                        if (count == 0)
                            col_heads = col_heads && header;
                        ++count;
                        if (!eat(u','))
                            break;
                    }
                }
                if (!eat(kRowClose))
                    return Result::other_shape;
                if (count == 0)
                    col_heads = false;
                if (rows.empty() && within)
                    row_header = all_heads;
                cols = std::max(cols, count);
                // Past the bounds the rest is only checked for its shape.
                if (within && !wm_Table::fits(qint64(rows.size()) + 1, cols)) {
                    within = false;
                    rows.clear();
                }
                if (within)
                    rows.push_back(std::move(row));
                if (!eat(u','))
                    break;
            }
        }
        if (!eat(kDocClose) || m_i != m_s.size())
            return Result::other_shape;
        if (!within)
            return Result::refused;
        col_header = !rows.empty() && col_heads;
        if (rows.empty())
            row_header = false;
        return Result::read;
    }

private:
    static constexpr bool kBytes = std::is_same_v<View, QByteArrayView>;

    char16_t unit(qsizetype i) const
    {
        if constexpr (kBytes)
            return char16_t(quint8(m_s[i]));
        else
            return m_s[i].unicode();
    }
    bool at(QLatin1String lit) const
    {
        if constexpr (kBytes)
            return m_s.sliced(m_i).startsWith(QByteArrayView(lit.data(), lit.size()));
        else
            return m_s.sliced(m_i).startsWith(lit);
    }
    bool eat(QLatin1String lit)
    {
        if (!at(lit))
            return false;
        m_i += lit.size();
        return true;
    }
    bool eat(char16_t c)
    {
        if (m_i >= m_s.size() || unit(m_i) != c)
            return false;
        ++m_i;
        return true;
    }

    // A cell's paragraphs joined as extract_text_from_content() joins them.
    bool read_cell(QString &cell, bool &header)
    {
        if (!eat(kCellOpen))
            return false;
        if (eat(kHeaderKind))
            header = true;
        else if (!eat(kCellKind))
            return false;
        if (!eat(kCellAttrs))
            return false;
        if (!at(kCellClose)) {
            QString line;
            for (;;) {
                line.clear();
                if (eat(kEmptyParagraph)) {
                } else if (eat(kTextParagraphOpen)) {
                    if (!read_string(line) || !eat(kTextParagraphClose))
                        return false;
                } else {
                    return false;
                }
                if (cell.isEmpty()) {
                    cell = std::move(line);
                    line = QString();
                } else {
                    cell += u'\n';
                    cell += line;
                }
                if (!eat(u','))
                    break;
            }
        }
        return eat(kCellClose);
    }

    // A string's body, up to its closing quote.
    bool read_string(QString &out)
    {
        qsizetype run = m_i;
        // The plain characters from run up to m_i.
        auto take = [&]() {
            if (m_i == run)
                return true;
            QString text;
            if constexpr (kBytes) {
                text = m_decoder.decode(m_s.sliced(run, m_i - run));
                if (m_decoder.hasError())
                    return false;
            } else {
                text = m_s.sliced(run, m_i - run).toString();
            }
            if (!plain(text))
                return false;
            if (out.isEmpty())
                out = std::move(text);
            else
                out += text;
            return true;
        };
        while (m_i < m_s.size()) {
            const char16_t u = unit(m_i);
            if (u == u'"')
                return take();
            if (u == u'\\') {
                if (!take() || m_i + 1 >= m_s.size())
                    return false;
                char16_t c = unit(m_i + 1);
                qsizetype length = 2;
                switch (c) {
                case u'"': case u'\\': case u'/': break;
                case u'n': c = u'\n'; break;
                case u'r': c = u'\r'; break;
                case u't': c = u'\t'; break;
                case u'b': c = u'\b'; break;
                case u'f': c = u'\f'; break;
                case u'u': {
                    // Only what the writer escapes and plain characters:
                    // a general reading decides the rest.
                    if (m_i + 6 > m_s.size())
                        return false;
                    c = 0;
                    for (qsizetype k = m_i + 2; k < m_i + 6; ++k) {
                        const int digit = hex_digit(unit(k));
                        if (digit < 0)
                            return false;
                        c = char16_t(c * 16 + digit);
                    }
                    if (c == 0 || c >= 0xD800)
                        return false;
                    length = 6;
                    break;
                }
                default:
                    return false;
                }
                out += QChar(c);
                m_i += length;
                run = m_i;
                continue;
            }
            ++m_i;
        }
        return false;
    }

    // Whether a string's plain characters are ones the writer leaves as
    // they are (and a general reading would keep).
    static bool plain(QStringView s)
    {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s[i].unicode();
            if (u < 0x20 || (u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE)
                return false;
            if (QChar::isSurrogate(u)) {
                if (!QChar::isHighSurrogate(u) || i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                    return false;
                const char32_t code = QChar::surrogateToUcs4(u, s[i + 1].unicode());
                if ((code & 0xFFFE) == 0xFFFE)
                    return false;
                ++i;
            }
        }
        return true;
    }

    static int hex_digit(char16_t u)
    {
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    View m_s;
    qsizetype m_i = 0;
    // Each run decoded alone: a run starting with U+FEFF keeps it.
    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

} // namespace

void wm_Table::parse_json(const QString &json_text)
{
    if (!read_packed_json(json_text, QByteArrayView()))
        parse_general_json(json_text);
}

bool wm_Table::read_packed_json(QStringView json, QByteArrayView utf8)
{
    std::vector<QStringList> rows;
    qint64 cols = 0;
    bool row_header = false, col_header = false;
    using Result = PackedJsonResult;
    const Result result = json.isNull() ? PackedJsonReader<QByteArrayView>(utf8).read(rows, cols, row_header, col_header)
                                        : PackedJsonReader<QStringView>(json).read(rows, cols, row_header, col_header);
    switch (result) {
    case Result::refused:
        return true;
    case Result::read:
        for (QStringList &row : rows)
            while (row.size() < cols)
                row.append(QString());
        m_cells = std::move(rows);
        m_row_count = qint64(m_cells.size());
        m_col_count = cols;
        m_has_row_header = row_header;
        m_has_col_header = col_header;
        count_json_bytes();
        return true;
    case Result::other_shape:
        break;
    }
    return false;
}

void wm_Table::parse_general_json(const QString &json_text)
{
    QString text = json_text;
    text.remove(QLatin1Char('\t'));
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonArray top = doc.object().value(QLatin1String("content")).toArray();
    QJsonObject table;
    bool found = false;
    for (const QJsonValue &v : top) {
        QJsonObject o = v.toObject();
        if (o.value(QLatin1String("type")).toString() == QLatin1String("table")) {
            table = o;
            found = true;
            break;
        }
    }
    if (!found || !table.contains(QLatin1String("content")))
        return;
    const QJsonArray rows = table.value(QLatin1String("content")).toArray();
    qint64 cols = 0;
    for (const QJsonValue &r : rows)
        cols = std::max<qint64>(cols, r.toObject().value(QLatin1String("content")).toArray().size());
    // A few hundred bytes of JSON may spell a grid of millions of cells
    // (rows of no cells and one long row): such a table is not read.
    if (!fits(rows.size(), cols))
        return;
    analyze_headers(rows);
    m_cells.clear();
    m_row_count = 0;
    m_col_count = 0;
    set_size(rows.size(), cols);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonArray cells = rows[i].toObject().value(QLatin1String("content")).toArray();
        for (qsizetype k = 0; k < cells.size(); ++k)
            m_cells[size_t(i)][k] =
                extract_text_from_content(cells[k].toObject().value(QLatin1String("content")).toArray());
    }
    count_json_bytes();
}

void wm_Table::analyze_headers(const QJsonArray &rows)
{
    m_has_row_header = false;
    m_has_col_header = false;
    if (rows.isEmpty())
        return;
    const QLatin1String content("content"), type("type"), header("header");
    bool row_header = true;
    for (const QJsonValue &c : rows.first().toObject().value(content).toArray()) {
        if (c.toObject().value(type).toString() != header) {
            row_header = false;
            break;
        }
    }
    bool col_header = true;
    for (const QJsonValue &r : rows) {
        const QJsonArray cells = r.toObject().value(content).toArray();
        if (cells.isEmpty() || cells.first().toObject().value(type).toString() != header) {
            col_header = false;
            break;
        }
    }
    m_has_row_header = row_header;
    m_has_col_header = col_header;
}

QString wm_Table::extract_text_from_content(const QJsonArray &paragraphs)
{
    QString out;
    for (const QJsonValue &p : paragraphs) {
        QJsonObject para = p.toObject();
        if (para.value(QLatin1String("type")).toString() != QLatin1String("paragraph"))
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        for (const QJsonValue &t : para.value(QLatin1String("content")).toArray()) {
            QJsonObject node = t.toObject();
            if (node.value(QLatin1String("type")).toString() == QLatin1String("text"))
                out += node.value(QLatin1String("text")).toString();
        }
    }
    return out;
}

// Writes a JSON string body. Every character JSON does not allow raw is
// escaped (control characters, CR, tab, …): a table whose cell held a CR used
// to become unreadable JSON, and tabs were silently dropped on reading.
static void append_json_string(QString &out, QStringView s)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u >= 0x20 && u != u'\\' && u != u'"')
            continue;
        out += s.sliced(run, i - run);
        run = i + 1;
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            out += QStringLiteral("\\u%1").arg(ushort(u), 4, 16, QLatin1Char('0'));
        }
    }
    out += s.sliced(run);
}

// One cell's JSON, written in place (a large table's JSON is written
// whole into one string, not cell by cell into strings of their own).
static void append_cell_json(QString &out, const QString &cell, bool is_header)
{
    out += kCellOpen;
    out += is_header ? kHeaderKind : kCellKind;
    out += kCellAttrs;
    const QStringView text(cell);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        if (start > 0)
            out += QLatin1Char(',');
        if (line.isEmpty()) {
            out += kEmptyParagraph;
        } else {
            out += kTextParagraphOpen;
            append_json_string(out, line);
            out += kTextParagraphClose;
        }
        if (end < 0)
            break;
        start = end + 1;
    }
    out += kCellClose;
}

QString wm_Table::generate_cell_json(const QString &cell, bool is_header)
{
    QString out;
    append_cell_json(out, cell, is_header);
    return out;
}

QString wm_Table::generate_json() const
{
    QString out;
    // At least the JSON's UTF-8 bytes, so at least its characters.
    out.reserve(json_bytes());
    out += kDocOpen;
    for (qint64 r = 0; r < m_row_count; ++r) {
        if (r > 0)
            out += QLatin1Char(',');
        out += kRowOpen;
        for (qint64 c = 0; c < m_col_count; ++c) {
            if (c > 0)
                out += QLatin1Char(',');
            append_cell_json(out, m_cells[size_t(r)][c], is_header_cell(r, c));
        }
        out += kRowClose;
    }
    out += kDocClose;
    return out;
}

void wm_Table::get_markdown_text(QString *markdown, QString *html) const
{
    QString md, h;
    const qint64 cols = m_col_count;
    const wm_TableCopyWriters &writers = wm_TableCopyWriters::installed();
    h += writers.html_header;
    h += QLatin1String("<table>");
    auto separator = [&] {
        for (qint64 c = 0; c < cols; ++c)
            md += QLatin1String("| --- ");
        md += QLatin1String("|\n");
    };
    if (!m_has_row_header) {
        for (qint64 c = 0; c < cols; ++c)
            md += QLatin1String("| ");
        md += QLatin1String("|\n");
        separator();
    }
    for (qint64 r = 0; r < m_row_count; ++r) {
        h += QLatin1String("<tr>");
        for (qint64 c = 0; c < cols; ++c) {
            const QString &cell = m_cells[size_t(r)][c];
            bool head = is_header_cell(r, c);
            h += head ? QLatin1String("<th>") : QLatin1String("<td>");
            if (html)
                h += writers.html_cell ? writers.html_cell(cell) : cell.toHtmlEscaped();
            h += head ? QLatin1String("</th>") : QLatin1String("</td>");
            md += QLatin1String("| ");
            if (markdown)
                md += writers.markdown_cell ? writers.markdown_cell(cell) : cell;
        }
        md += QLatin1String("|\n");
        h += QLatin1String("</tr>");
        if (r == 0 && m_has_row_header)
            separator();
    }
    h += QLatin1String("</table>");
    h += writers.html_footer;
    if (markdown)
        *markdown = md;
    if (html)
        *html = h;
}

QString wm_Table::extract_texts(quint64 *count) const
{
    QString out;
    quint64 joins = 0;
    for (const QStringList &row : m_cells) {
        for (const QString &cell : row) {
            if (!out.isEmpty()) {
                out += QLatin1Char('\n');
                ++joins;
            }
            out += cell;
        }
    }
    if (count)
        *count = joins;
    return out;
}

bool wm_Table::has_long_cells() const
{
    for (const QStringList &row : m_cells)
        for (const QString &cell : row)
            if (cell.size() > kMaxCellChars)
                return true;
    return false;
}

namespace {

// Where a piece of text of at most max characters from from ends: after
// the last character of breaks within them where one is (kept), else at
// max characters, a surrogate pair kept whole.
qsizetype piece_end(QStringView text, qsizetype from, qsizetype max, QChar breaks)
{
    if (text.size() - from <= max)
        return text.size();
    const qsizetype at = text.sliced(from, max).lastIndexOf(breaks);
    if (at > 0)
        return from + at + 1;
    const qsizetype end = from + max;
    return text[end - 1].isHighSurrogate() && text[end].isLowSurrogate() ? end - 1 : end;
}

} // namespace

wm_TableCut wm_Table::cut() const
{
    ++t_cuts_made;
    wm_TableCut out;
    out.table = *this;
    // The rest may run to millions of characters: its room is made once.
    qsizetype room = 0;
    for (const QStringList &row : m_cells)
        for (const QString &cell : row)
            if (cell.size() > kMaxCellChars)
                room += cell.size() + cell.size() / kMaxCellChars + 1;
    out.rest.reserve(room);
    bool first = true;
    const auto add_line = [&](QStringView line) {
        if (!first)
            out.rest += u'\n';
        out.rest += line;
        first = false;
    };
    for (qint64 r = 0; r < m_row_count; ++r) {
        for (qint64 c = 0; c < m_col_count; ++c) {
            const QString &cell = m_cells[size_t(r)][c];
            if (cell.size() <= kMaxCellChars)
                continue;
            // The cell keeps whole lines where it can; the line end at the
            // cut goes with its part.
            const qsizetype kept = piece_end(cell, 0, kMaxCellChars, u'\n');
            // Put in place without set_cell(): its count of the JSON a cell
            // takes looked through all 20 M characters of the cell it
            // replaced (a third of the cut). The cut table is counted once
            // below, its cells short.
            out.table.m_cells[size_t(r)][c] = cell.left(cell[kept - 1] == u'\n' ? kept - 1 : kept);
            // The rest, line by line; a line longer than a cell is broken
            // after a blank where it has one.
            const QStringView rest = QStringView(cell).sliced(kept);
            for (qsizetype line = 0; line <= rest.size();) {
                qsizetype end = rest.indexOf(u'\n', line);
                end = end < 0 ? rest.size() : end;
                if (end == line)
                    add_line(QStringView());
                for (qsizetype from = line; from < end;) {
                    const qsizetype to = piece_end(rest.first(end), from, kMaxCellChars, u' ');
                    add_line(rest.sliced(from, to - from));
                    from = to;
                }
                line = end + 1;
            }
        }
    }
    out.table.count_json_bytes();
    return out;
}

bool wm_Table::is_valid_cell(qint64 row, qint64 col) const
{
    return row >= 0 && row < m_row_count && col >= 0 && col < m_col_count;
}

QString wm_Table::get_cell(qint64 row, qint64 col) const
{
    return is_valid_cell(row, col) ? m_cells[size_t(row)][col] : QString();
}

void wm_Table::set_cell(qint64 row, qint64 col, const QString &value)
{
    if (!is_valid_cell(row, col))
        return;
    QString &cell = m_cells[size_t(row)][col];
    m_cells_json_bytes -= cell_json_bytes(cell);
    cell = value.isNull() ? QStringLiteral("") : value;
    m_cells_json_bytes += cell_json_bytes(cell);
}

void wm_Table::set_size(qint64 row_count, qint64 col_count)
{
    if (row_count < 0 || col_count < 0)
        return;
    m_cells.resize(size_t(row_count));
    for (QStringList &row : m_cells) {
        if (row.size() > col_count)
            row.resize(col_count);
        while (row.size() < col_count)
            row.append(QString());
    }
    m_row_count = row_count;
    m_col_count = col_count;
    count_json_bytes();
}

void wm_Table::extend_rows(qint64 n)
{
    // Only the new rows are made: a table built row by row (a pasted page,
    // an imported pipe table) walked every row for each one it added.
    if (n <= m_row_count)
        return;
    m_cells_json_bytes += (n - m_row_count) * (row_json_bytes(m_col_count) + m_col_count * cell_json_bytes(QString()));
    m_cells.resize(size_t(n), QStringList(m_col_count, QString()));
    m_row_count = n;
}

void wm_Table::extend_cols(qint64 n)
{
    if (n > m_col_count)
        set_size(m_row_count, n);
}

void wm_TextTable::set_table_text(const QString &text)
{
    set_table_text(text, text.isEmpty() ? wm_Table() : wm_Table(text));
}

void wm_TextTable::set_table_text(const QString &text, const wm_Table &table)
{
    m_table_text = text;
    m_numberOfRows = text.isEmpty() ? 0 : quint64(table.row_count());
}
