#include "format/wm_statistics.h"

#include "format/wm_markdown_export.h"
#include "format/wm_markdown_exporter.h"
#include "store/wm_string_utils.h"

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

inline bool is_punct(QChar c)
{
    switch (c.category()) {
    case QChar::Punctuation_Connector: case QChar::Punctuation_Dash: case QChar::Punctuation_Open:
    case QChar::Punctuation_Close: case QChar::Punctuation_InitialQuote: case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

inline bool is_symbol(QChar c)
{
    switch (c.category()) {
    case QChar::Symbol_Math: case QChar::Symbol_Currency: case QChar::Symbol_Modifier: case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// Blanks, tabs and the other space separators.
inline bool is_white(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

quint64 count_words(QStringView text)
{
    quint64 words = 0;
    bool in_word = false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (is_word_joiner(u))
            continue;
        const bool white = is_white(c), punct = is_punct(c), sym = is_symbol(c);
        if (in_word && (white || punct || sym || u == '\n')) {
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
        if (white || punct || sym)
            continue;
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

bool truthy(const wm_Attributes &a, quint16 key) { return a.string(key) == QLatin1String("1"); }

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
        if (a.string(WM_DOC_FORMAT) == QLatin1String("orderedlistflag"))
            return false;
        QString text = has_invisible(raw) ? wm_StringUtils::remove_zero_width_char(raw.toString()) : raw.toString();
        quint64 extra = 0;
        const bool excluded = truthy(a, WM_DOC_COMMENT) || truthy(a, WM_DOC_DELETE) || truthy(a, WM_ATTR_FLAG) ||
                              truthy(a, WM_DOC_IMAGE);
        if (truthy(a, WM_DOC_LINK)) {
            text = a.string(WM_DOC_TEXT);
        } else if (truthy(a, WM_DOC_TABLE)) {
            text = a.value(WM_DOC_TABLE_OBJ).value<wm_Table>().extract_texts(&extra);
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
        chars += quint64(text.size()) - extra;
        if (char_limit > 0 && chars >= char_limit)
            stop = true;
        if (a.string(WM_DOC_FORMAT) == QLatin1String("url"))
            words += 1;
        else if (!text.isEmpty())
            words += count_words(text);
        if (word_limit > 0 && words >= word_limit)
            stop = true;
        return stop;
    }
};

} // namespace

void wm_Statistics::statistics(const QString &text, quint64 char_limit, quint64 word_limit, quint64 &char_count,
                               quint64 &word_count)
{
    char_count = 0;
    word_count = 0;
    const wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(text);
    const QString &all = doc.string();
    Counter counter{char_limit, word_limit};
    const auto &runs = doc.runs();
    size_t i = 0;
    while (i < runs.size()) {
        // One paragraph: the runs sharing one para_id value.
        const QVariant id = runs[i].attrs.value(WM_ATTR_PARA_ID);
        size_t j = i + 1;
        while (j < runs.size() && runs[j].attrs.value(WM_ATTR_PARA_ID) == id)
            ++j;
        const QString kind = runs[i].attrs.string(WM_DOC_PARA);
        bool stop = false;
        if (!kind.isEmpty() && kind != QLatin1String("sep") && kind != QLatin1String("commentblock")) {
            for (size_t k = i; k < j && !stop; ++k)
                stop = counter.count_run(all, wm_Range(runs[k].start, runs[k].length), runs[k].attrs);
        }
        if (stop)
            break;
        i = j;
    }
    char_count = counter.chars;
    word_count = counter.words;
}
