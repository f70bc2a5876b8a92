#include "format/wm_statistics.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace {

inline bool is_newline(QChar c)
{
    ushort u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Characters a word runs on through: quotes, apostrophes, hyphens, the em
// dash and the bullet.
inline bool is_word_joiner(ushort u)
{
    switch (u) {
    case 0x22: case 0x27: case 0x2D: case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2022:
        return true;
    default:
        return false;
    }
}

enum CharClass { Plain, White, Punct, Symbol };

// Foundation's whitespace (blanks, tabs, space separators), punctuation and
// symbol sets, by one category lookup.
inline CharClass classify(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80) {
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            return Plain;
        if (u == ' ' || u == '\t')
            return White;
    }
    switch (c.category()) {
    case QChar::Separator_Space:
        return White;
    case QChar::Punctuation_Connector: case QChar::Punctuation_Dash: case QChar::Punctuation_Open:
    case QChar::Punctuation_Close: case QChar::Punctuation_InitialQuote: case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return Punct;
    case QChar::Symbol_Math: case QChar::Symbol_Currency: case QChar::Symbol_Modifier: case QChar::Symbol_Other:
        return Symbol;
    default:
        return Plain;
    }
}

inline bool is_ascii_alnum(ushort u)
{
    return ushort((u | 0x20) - 'a') < 26u || ushort(u - '0') < 10u;
}

quint64 count_words(QStringView text)
{
    quint64 words = 0;
    bool in_word = false;
    const QChar *d = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A word going on in ASCII letters and digits is passed over in a
        // tight loop, which leaves it as it is: a table cell of one word of
        // 20 M characters took the window 40 ms to count, a third of that
        // now.
        if (in_word) {
            while (i < n && is_ascii_alnum(d[i].unicode()))
                ++i;
            if (i == n)
                break;
        }
        const QChar c = d[i];
        const ushort u = c.unicode();
        if (is_word_joiner(u))
            continue;
        const CharClass cls = classify(c);
        if (in_word && (cls != Plain || u == '\n')) {
            ++words;
            in_word = false;
            continue;
        }
        if (u == '\n')
            continue;
        if (u >= 0x201) {
            // Ideographs and other letters of large scripts count one each.
            words += in_word ? 2 : 1;
            in_word = false;
            continue;
        }
        if (cls == Plain)
            in_word = true;
    }
    return words + (in_word ? 1 : 0);
}

// Whether cleaning could change the text (saves a copy per run).
bool has_invisible(QStringView s)
{
    for (QChar c : s) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || c.unicode() == 0xFFFC)
            return true;
    }
    return false;
}

// Looks a value up without copying it out of the dictionary (a copy costs
// an atomic reference count per run).
const QVariant *find(const wm_Attributes &a, quint16 key)
{
    for (const auto &[k, v] : a.entries())
        if (k == key)
            return &v;
    return nullptr;
}

bool equals(const QVariant *v, QLatin1String text)
{
    return v && v->typeId() == QMetaType::QString && *static_cast<const QString *>(v->constData()) == text;
}

bool truthy(const wm_Attributes &a, quint16 key) { return equals(find(a, key), QLatin1String("1")); }

struct Counter
{
    quint64 char_limit, word_limit;
    quint64 chars = 0, words = 0;

    bool reached() const
    {
        return (char_limit > 0 && chars >= char_limit) || (word_limit > 0 && words >= word_limit);
    }

    // Counts one run; answers whether the paragraph's walk should stop.
    bool count_run(const QString &all, wm_Range r, const wm_Attributes &a)
    {
        QStringView raw = QStringView(all).mid(r.location, r.length);
        while (!raw.isEmpty() && is_newline(raw.front()))
            raw = raw.mid(1);
        while (!raw.isEmpty() && is_newline(raw.back()))
            raw.chop(1);
        const QVariant *format = find(a, WM_DOC_FORMAT);
        if (equals(format, QLatin1String("orderedlistflag")))
            return false;
        QString text = has_invisible(raw) ? wm_StringUtils::remove_zero_width_char(raw.toString()) : raw.toString();
        const bool excluded = truthy(a, WM_DOC_COMMENT) || truthy(a, WM_DOC_DELETE) || truthy(a, WM_ATTR_FLAG) ||
                              truthy(a, WM_DOC_IMAGE);
        if (truthy(a, WM_DOC_LINK)) {
            text = a.string(WM_DOC_TEXT);
        } else if (truthy(a, WM_DOC_TABLE)) {
            // Cell by cell, as their texts joined by line ends would count:
            // joining a table of one 20 M-character cell copied it whole.
            // A limit stops it at the cell that reaches it: a count of a
            // few words read all 100,000 cells of a large table.
            if (excluded)
                return false;
            const wm_Table table = a.value(WM_DOC_TABLE_OBJ).value<wm_Table>();
            for (qint64 r = 0; r < table.row_count(); ++r)
                for (qint64 c = 0; c < table.col_count(); ++c) {
                    const QString cell = table.get_cell(r, c);
                    chars += quint64(cell.size());
                    words += count_words(cell);
                    if (reached())
                        return true;
                }
            return false;
        } else if (truthy(a, WM_DOC_FOOTNOTE)) {
            if (excluded)
                return false;
            quint64 c = 0, w = 0;
            wm_Statistics::statistics(a.string(WM_DOC_TEXT), char_limit, word_limit, c, w);
            chars += c;
            words += w;
            return (char_limit > 0 && chars >= char_limit) || (word_limit > 0 && words >= word_limit);
        }
        if (excluded)
            return false;
        bool stop = false;
        chars += quint64(text.size());
        if (char_limit > 0 && chars >= char_limit)
            stop = true;
        if (equals(format, QLatin1String("url")))
            words += 1;
        else if (!text.isEmpty())
            words += count_words(text);
        if (word_limit > 0 && words >= word_limit)
            stop = true;
        return stop;
    }
};

} // namespace

namespace {

// Counts text into counter; answers whether the count stopped at a limit
// with at least paras_after more paragraphs of text after the one it
// stopped in (a line's paragraph reads the line after it: with two more,
// what it counted is the same in any text that goes on from this one).
bool count_paragraphs(const QString &text, Counter &counter, int paras_after)
{
    const wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(text);
    const QString &all = doc.string();
    const auto &runs = doc.runs();
    size_t i = 0;
    bool stopped = false;
    int after = 0;
    while (i < runs.size()) {
        // One paragraph: the runs sharing one para_id value.
        const QVariant *id = find(runs[i].attrs, WM_ATTR_PARA_ID);
        size_t j = i + 1;
        auto same_para = [&](const wm_Attributes &a) {
            const QVariant *other = find(a, WM_ATTR_PARA_ID);
            return id ? (other && *other == *id) : !other;
        };
        while (j < runs.size() && same_para(runs[j].attrs))
            ++j;
        if (stopped) {
            if (++after >= paras_after)
                return true;
        } else {
            const QVariant *kind = find(runs[i].attrs, WM_DOC_PARA);
            if (kind && !equals(kind, QLatin1String("")) && !equals(kind, QLatin1String("sep")) &&
                !equals(kind, QLatin1String("commentblock"))) {
                for (size_t k = i; k < j && !stopped; ++k)
                    stopped = counter.count_run(all, wm_Range(runs[k].start, runs[k].length), runs[k].attrs);
            }
            if (stopped && paras_after == 0)
                return true;
        }
        i = j;
    }
    return false;
}

} // namespace

namespace {

thread_local quint64 t_parsed_chars = 0;

void count_whole(const QString &text, Counter &counter)
{
    t_parsed_chars += quint64(text.size());
    count_paragraphs(text, counter, 0);
}

// A whole count of a long text is the sum of the counts of its pieces cut
// after line breaks, as the sheet's Markdown is parsed a line at a time,
// each line on its own. The text itself says where a piece ends (after a
// line whose end hashes to a mark), so a typed edit changes the text of
// the piece it falls in and leaves the other pieces, and the counts kept
// for them, as they were. Profiled: counting a 5 MB sheet whole at every
// pause in typing cost 0.3 s of CPU and more; hashing its pieces and
// parsing the edited one costs about 10 ms.
constexpr qsizetype kPiecesFrom = 32768; // a shorter text is counted whole
constexpr qsizetype kPieceMin = 512, kPieceMax = 32768;
constexpr quint32 kCutMask = 63; // about one line end in 64 ends a piece

inline bool is_line_end(ushort u) { return u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029; }

// Whether the line of size characters at line (its break after them) ends
// a piece: read off its last few characters, so it does not depend on
// where the pieces before it were cut.
bool cuts_after(const QChar *line, qsizetype size)
{
    quint32 h = 2166136261u;
    for (qsizetype i = std::max<qsizetype>(0, size - 24); i < size; ++i)
        h = (h ^ line[i].unicode()) * 16777619u;
    h ^= h >> 15;
    return (h & kCutMask) == 0;
}

struct PieceKey
{
    size_t h1, h2;
    qsizetype size;
    bool operator==(const PieceKey &) const = default;
};

size_t qHash(const PieceKey &k, size_t seed) { return k.h1 ^ seed; }

struct PieceCounts
{
    quint64 chars = 0, words = 0;
};

// The counts of the pieces counted lately, shared by every thread that
// counts: the pieces of a sheet saved at a pause are counted again when a
// panel or the versions list shows the same text. Two generations bound
// it; a piece found in the older one moves to the newer.
class PieceCache
{
public:
    // Never destroyed: a worker still counting at quit (the sheet counter
    // finishes its queue then) must find it there.
    static PieceCache &shared()
    {
        static PieceCache *cache = new PieceCache;
        return *cache;
    }

    bool find(const PieceKey &key, PieceCounts &out)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (const auto it = m_now.constFind(key); it != m_now.constEnd()) {
            out = *it;
            return true;
        }
        if (const auto it = m_before.constFind(key); it != m_before.constEnd()) {
            out = *it;
            keep_locked(key, out);
            return true;
        }
        return false;
    }

    void keep(const PieceKey &key, PieceCounts counts)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        keep_locked(key, counts);
    }

private:
    void keep_locked(const PieceKey &key, PieceCounts counts)
    {
        if (m_now.size() >= kGeneration) {
            m_before = std::move(m_now);
            m_now.clear();
        }
        m_now.insert(key, counts);
    }

    static constexpr qsizetype kGeneration = 16384; // pieces: some 60 MB of sheets
    std::mutex m_lock;
    QHash<PieceKey, PieceCounts> m_now, m_before;
};

PieceKey piece_key(QStringView piece)
{
    // Two hashes of independent seeds: a piece is taken for another only
    // when both agree, and its length too.
    return {qHash(piece, size_t(0x9E3779B97F4A7C15ull)), qHash(piece, size_t(0xC2B2AE3D27D4EB4Full)), piece.size()};
}

// Hands each piece of text to take, in order, until it answers false.
template <typename Take> void for_each_piece(const QString &text, Take take)
{
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    qsizetype piece = 0, line = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!is_line_end(d[i].unicode()))
            continue;
        const qsizetype end = i + 1, size = end - piece;
        if ((size >= kPieceMin && cuts_after(d + line, i - line)) || size >= kPieceMax) {
            if (!take(QStringView(d + piece, size)))
                return;
            piece = end;
        }
        line = end;
    }
    if (piece < n)
        take(QStringView(d + piece, n - piece));
}

// The count with limits of a long text, piece by piece: the pieces before
// the one that reaches a limit count whole (as kept), that one with the
// limits from where the count stands, and the rest is not read. Counting a
// sheet of millions of empty lines whole, at once, for a limit it never
// reaches took gigabytes and a minute. A piece not kept is read once, with
// the limits: read whole first and then again up to the limit, a piece
// holding a table of a cell of 20 M characters held the window twice as
// long as its words took to count.
void count_by_pieces(const QString &text, Counter &counter)
{
    for_each_piece(text, [&](QStringView piece) {
        const PieceKey key = piece_key(piece);
        PieceCounts counts;
        if (PieceCache::shared().find(key, counts)) {
            Counter after = counter;
            after.chars += counts.chars;
            after.words += counts.words;
            if (!after.reached()) {
                counter = after;
                return true;
            }
            count_whole(piece.toString(), counter);
            return false;
        }
        const Counter before = counter;
        count_whole(piece.toString(), counter);
        if (counter.reached())
            return false;
        // Not stopped: the piece was counted whole.
        PieceCache::shared().keep(key, {counter.chars - before.chars, counter.words - before.words});
        return true;
    });
}

} // namespace

void wm_Statistics::statistics(const QString &text, quint64 char_limit, quint64 word_limit, quint64 &char_count,
                               quint64 &word_count, qsizetype head_chars)
{
    Counter counter{char_limit, word_limit};
    if (text.size() >= kPiecesFrom) {
        count_by_pieces(text, counter);
        char_count = counter.chars;
        word_count = counter.words;
        return;
    }
    if ((char_limit > 0 || word_limit > 0) && head_chars > 0)
        for (qsizetype n = head_chars; n < text.size(); n *= 8)
            if (statistics_of_head(text.left(n), char_limit, word_limit, char_count, word_count))
                return;
    count_whole(text, counter);
    char_count = counter.chars;
    word_count = counter.words;
}

void wm_Statistics::statistics_whole(const QString &text, quint64 &char_count, quint64 &word_count)
{
    Counter counter{0, 0};
    count_whole(text, counter);
    char_count = counter.chars;
    word_count = counter.words;
}

quint64 wm_Statistics::parsed_chars() { return t_parsed_chars; }

bool wm_Statistics::waits_for_table(QStringView text)
{
    const QLatin1String opening("![tbl:");
    for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at + 1)) {
        const qsizetype body = at + opening.size();
        const qsizetype end = text.indexOf(u']', body);
        if (end < 0)
            return false;
        if (end > body && wm_Table::is_being_read_elsewhere(text.sliced(body, end - body)))
            return true;
    }
    return false;
}

bool wm_Statistics::statistics_of_head(const QString &head, quint64 char_limit, quint64 word_limit,
                                       quint64 &char_count, quint64 &word_count)
{
    const qsizetype cut = head.lastIndexOf(u'\n');
    if (cut <= 0 || (char_limit == 0 && word_limit == 0))
        return false;
    Counter counter{char_limit, word_limit};
    const QString part = head.left(cut + 1);
    t_parsed_chars += quint64(part.size());
    if (!count_paragraphs(part, counter, 3))
        return false;
    char_count = counter.chars;
    word_count = counter.words;
    return true;
}
