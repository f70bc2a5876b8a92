#include "editor/wm_sheet_formatter.h"

#include "format/wm_markdown_renderer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// One composed character sequence of the paragraph as the rules leave it:
// a span of the paragraph's text, or the one character a rule wrote. No
// string of its own: a sheet has hundreds of thousands of them.
struct Unit
{
    qsizetype orig = -1;  // where it stood in the paragraph; -1 when a rule wrote it
    int len = 1;          // its UTF-16 units in the paragraph
    char16_t written = 0; // the character a rule put in its place; 0 while it is the paragraph's
    int run = 0;          // index of its text run
    bool hidden = false;
    bool removed = false;
    char16_t after = 0; // the character a rule inserts right after it; 0 for none
};

struct RunInfo
{
    bool eligible = false;
    const wm_Attributes *own = nullptr; // the run's, for the characters the rules kept
    wm_Attributes attrs; // for characters a rule writes into the run
    qsizetype begin = 0, end = 0; // its units, kept by compact()
};

// Ideographs of the basic block: letters of another script, never white
// space, punctuation or a mark. Most of a Chinese text: they skip the
// Unicode tables.
bool is_basic_ideograph(char16_t u)
{
    return u >= 0x4E00 && u <= 0x9FFF;
}

// Whether c may continue a composed sequence: a mark, a variation
// selector, a skin tone's first unit or a zero-width joiner. None is below
// U+0300 or a basic ideograph.
bool may_continue_sequence(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 0x0300 && !is_basic_ideograph(u);
}

enum : quint8 { kWhiteSpace = 1, kPunctuation = 2, kLatinWordChar = 4 };

bool is_line_break_code(char16_t u)
{
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The classes of the first 256 code points, from the Unicode tables once.
struct Latin1Classes
{
    quint8 flags[256];
    Latin1Classes()
    {
        for (int u = 0; u < 256; ++u) {
            const QChar c{char16_t(u)};
            const bool white = c == u'\t' || c.category() == QChar::Separator_Space;
            const bool mark = wm_SheetFormatter::is_punctuation_by_category(c);
            const bool word = u >= 1 && !mark && !white && !is_line_break_code(char16_t(u));
            flags[u] = quint8((white ? kWhiteSpace : 0) | (mark ? kPunctuation : 0) | (word ? kLatinWordChar : 0));
        }
    }
};

// Made as the program loads: asked of most characters, a guarded static
// was a call each time.
const Latin1Classes k_latin1_classes;

inline quint8 latin1_flags(char16_t u)
{
    return k_latin1_classes.flags[u];
}

// The character classes the rules ask of every character, inline (the
// class's own functions answer with these).
inline bool white_space(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 256)
        return latin1_flags(u) & kWhiteSpace;
    return !is_basic_ideograph(u) && c.category() == QChar::Separator_Space;
}

inline bool punctuation(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 256)
        return latin1_flags(u) & kPunctuation;
    return !is_basic_ideograph(u) && wm_SheetFormatter::is_punctuation_by_category(c);
}

inline bool latin_word_char(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 256)
        return latin1_flags(u) & kLatinWordChar;
    return u <= 0x024F && !punctuation(c) && !white_space(c) && !is_line_break_code(u);
}

inline bool latin_letter(QChar c)
{
    return latin_word_char(c) && !(c >= u'0' && c <= u'9');
}

inline bool other_script(QChar c)
{
    return c.unicode() >= 0x0250 && !punctuation(c);
}

bool is_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_pause_mark(QChar c)
{
    switch (c.unicode()) {
    case u',': case u'.': case u';': case u':': case u'?': case u'!': case u'\'': case u'"': case 0x2026:
        return true;
    default:
        return false;
    }
}

bool is_hidden_syntax(const wm_Attributes &a)
{
    if (a.value(WM_ATTR_DISPLAY).toString() == QLatin1String("hidden"))
        return true;
    return a.value(WM_ATTR_TYPE).toString().endsWith(QLatin1String("flag"));
}

bool takes_part(const wm_Attributes &a, bool hidden)
{
    if (hidden || a.contains(WM_ATTR_ATTACHMENT))
        return false;
    const QString type = a.value(WM_ATTR_TYPE).toString();
    return type != QLatin1String("code") && type != QLatin1String("url");
}

class Model
{
public:
    // The paragraph in range of text (its runs read in place, not copied).
    Model(const wm_AttributedString &text, wm_Range range, bool in_cell)
        : m_text(QStringView(text.string()).mid(range.location, range.length)), m_in_cell(in_cell)
    {
        const QStringView s = m_text;
        const auto &runs = text.runs();
        auto run_it = std::upper_bound(runs.begin(), runs.end(), range.location,
                                       [](qsizetype pos, const wm_AttributedString::Run &r) { return pos < r.start; });
        if (run_it != runs.begin())
            --run_it;
        m_units.reserve(size_t(range.length));
        // A run of escapes stored as one piece: its backslashes stand at
        // every other character from where it starts (neighbouring runs of
        // it are one).
        const quint16 escapes = wm_MarkdownRenderer::keys().escape_run;
        qsizetype piece_start = -1, piece_end = -1;
        for (; run_it != runs.end() && run_it->start < range.end(); ++run_it) {
            const wm_AttributedString::Run &run = *run_it;
            RunInfo info;
            const bool hidden = is_hidden_syntax(run.attrs);
            const bool piece = run.attrs.contains(escapes);
            if (piece && run.start != piece_end)
                piece_start = run.start;
            if (piece)
                piece_end = run.start + run.length;
            info.eligible = takes_part(run.attrs, hidden);
            info.own = &run.attrs;
            info.attrs = run.attrs;
            info.attrs.remove(WM_ATTR_ATTACHMENT);
            const int index = int(m_runs.size());
            m_runs.push_back(std::move(info));
            // The run's part of the paragraph, counted from its start.
            const qsizetype end = std::min(run.start + run.length, range.end()) - range.location;
            qsizetype i = std::max(run.start, range.location) - range.location;
            while (i < end) {
                // A composed sequence: a character (a surrogate pair), its
                // marks, variation selectors and skin tones, and what a
                // zero-width joiner ties to it, within the run.
                const auto code_point = [&](qsizetype k) -> qsizetype {
                    return s.at(k).isHighSurrogate() && k + 1 < end && s.at(k + 1).isLowSurrogate() ? 2 : 1;
                };
                qsizetype j = i + code_point(i);
                while (j < end && may_continue_sequence(s.at(j))) {
                    const char16_t c = s.at(j).unicode();
                    if (s.at(j).isMark() || (c >= 0xFE00 && c <= 0xFE0F)) {
                        ++j;
                    } else if (c == 0xD83C && j + 1 < end && s.at(j + 1).unicode() >= 0xDFFB &&
                               s.at(j + 1).unicode() <= 0xDFFF) {
                        j += 2;
                    } else if (c == 0x200D && j + 1 < end) {
                        j += 1 + code_point(j + 1);
                    } else {
                        break;
                    }
                }
                Unit u;
                u.len = int(j - i);
                u.run = index;
                u.orig = i;
                u.hidden = hidden;
                if (piece) {
                    // Each character a run of its own, as in the runs the
                    // piece stands for: a backslash is hidden syntax the
                    // rules leave alone and look past.
                    RunInfo own = m_runs[size_t(index)];
                    u.hidden = (range.location + i - piece_start) % 2 == 0;
                    own.eligible = own.eligible && !u.hidden;
                    u.run = int(m_runs.size());
                    m_runs.push_back(std::move(own));
                }
                m_units.push_back(std::move(u));
                i = j;
            }
        }
        index_runs();
    }

    std::vector<Unit> &units() { return m_units; }
    const std::vector<RunInfo> &runs() const { return m_runs; }
    bool in_cell() const { return m_in_cell; }
    bool changed() const { return m_changed; }
    // A unit taken out, or a character put in after one, by compact().
    void remove(qsizetype i)
    {
        m_units[size_t(i)].removed = true;
        m_changed = m_reshaped = true;
    }
    void insert_after(qsizetype i, char16_t c)
    {
        m_units[size_t(i)].after = c;
        m_changed = m_reshaped = true;
    }

    QStringView text(const Unit &u) const
    {
        return u.written ? QStringView(&u.written, 1) : m_text.mid(u.orig, u.len);
    }
    QChar first(qsizetype i) const
    {
        if (i < 0)
            return QChar();
        const Unit &u = m_units[size_t(i)];
        return u.written ? QChar(u.written) : m_text.at(u.orig);
    }
    bool single(qsizetype i, char16_t c) const { return i >= 0 && m_units[size_t(i)].len == 1 && first(i) == c; }
    void set_text(qsizetype i, char16_t c)
    {
        m_units[size_t(i)].written = c;
        m_units[size_t(i)].len = 1;
        m_changed = true;
    }

    // The nearest character after i (before i) that is neither hidden
    // syntax nor removed; -1 at the paragraph's end (start).
    qsizetype next_char(qsizetype i) const
    {
        for (qsizetype k = i + 1; k < qsizetype(m_units.size()); ++k)
            if (!m_units[size_t(k)].removed && !m_units[size_t(k)].hidden)
                return k;
        return -1;
    }
    qsizetype prev_char(qsizetype i) const
    {
        for (qsizetype k = i - 1; k >= 0; --k)
            if (!m_units[size_t(k)].removed && !m_units[size_t(k)].hidden)
                return k;
        return -1;
    }

    // Applies the removals and insertions of the last rule.
    void compact()
    {
        // Most rules change nothing in most paragraphs.
        if (!m_reshaped)
            return;
        m_reshaped = false;
        std::vector<Unit> out;
        out.reserve(m_units.size() + 8);
        for (const Unit &u : m_units) {
            if (!u.removed) {
                out.push_back(u);
                out.back().after = 0;
            }
            if (u.after) {
                Unit n;
                n.written = u.after;
                n.run = u.run;
                out.push_back(n);
            }
        }
        m_units = std::move(out);
        index_runs();
    }

    wm_AttributedString result() const
    {
        // The characters are written first; those going under the same
        // attributes are then appended at once.
        qsizetype total = 0;
        for (const Unit &u : m_units)
            total += u.len;
        QString chars(total, Qt::Uninitialized);
        QChar *d = chars.data();
        std::vector<std::pair<qsizetype, const wm_Attributes *>> spans; // end, attributes
        for (const Unit &u : m_units) {
            const QStringView t = text(u);
            // Kept: the paragraph's own characters, or a rule's that is the
            // character it replaced.
            const bool kept = u.orig >= 0 && (!u.written || m_text.at(u.orig) == QChar(u.written));
            const RunInfo &run = m_runs[size_t(u.run)];
            const wm_Attributes *attrs = kept ? run.own : &run.attrs;
            std::copy(t.begin(), t.end(), d);
            d += t.size();
            if (spans.empty() || spans.back().second != attrs)
                spans.emplace_back(0, attrs);
            spans.back().first = d - chars.data();
        }
        wm_AttributedString out;
        out.reserve(total, spans.size());
        qsizetype start = 0;
        for (const auto &[end, attrs] : spans) {
            out.append(QStringView(chars).mid(start, end - start), *attrs);
            start = end;
        }
        return out;
    }

private:
    void index_runs()
    {
        for (RunInfo &r : m_runs)
            r.begin = r.end = -1;
        for (qsizetype i = 0; i < qsizetype(m_units.size()); ++i) {
            RunInfo &r = m_runs[size_t(m_units[size_t(i)].run)];
            if (r.begin < 0)
                r.begin = i;
            r.end = i + 1;
        }
    }

    QStringView m_text; // the paragraph's
    std::vector<Unit> m_units;
    std::vector<RunInfo> m_runs;
    bool m_in_cell = false;
    bool m_changed = false;
    bool m_reshaped = false; // units removed or inserted since the last compact()
};

// Calls fn for each run the character rules change, last first.
template <typename F> void for_each_run_backwards(Model &m, F &&fn)
{
    for (qsizetype r = qsizetype(m.runs().size()) - 1; r >= 0; --r) {
        const RunInfo &run = m.runs()[size_t(r)];
        if (run.eligible && run.begin >= 0)
            fn(run);
    }
}

// White space stays between two Latin words and after a pause mark (the
// first of several only); every other space, tab and ideographic space goes.
void remove_spaces(Model &m, bool ends_text)
{
    auto &u = m.units();
    const qsizetype last = ends_text ? qsizetype(u.size()) - 1 : -1;
    bool deferred = false;
    for_each_run_backwards(m, [&](const RunInfo &run) {
        qsizetype following = m.next_char(run.end - 1);
        for (qsizetype i = run.end - 1; i >= run.begin; --i) {
            if (!white_space(m.first(i))) {
                following = i;
                continue;
            }
            // The previous character, past hidden syntax; hidden white space
            // (a list's or heading's prefix) counts as it.
            qsizetype prev = -1;
            for (qsizetype k = i - 1; k >= 0; --k) {
                if (u[size_t(k)].removed)
                    continue;
                if (!u[size_t(k)].hidden || white_space(m.first(k))) {
                    prev = k;
                    break;
                }
            }
            const bool keep = (prev >= 0 && following >= 0 && latin_word_char(m.first(prev)) &&
                               latin_word_char(m.first(following))) ||
                              (prev >= 0 && is_pause_mark(m.first(prev)));
            if (keep) {
                following = i;
            } else if (i == last) {
                deferred = true; // removed once the walk is over
                following = i;
            } else {
                m.remove(i);
            }
        }
    });
    if (deferred)
        m.remove(last);
    m.compact();
}

// A space between a Chinese (other-script) character and a Latin letter.
void insert_space_between_words(Model &m)
{
    for_each_run_backwards(m, [&](const RunInfo &run) {
        qsizetype following = m.next_char(run.end - 1);
        for (qsizetype i = run.end - 1; i >= run.begin; --i) {
            const QChar c = m.first(i);
            if (following >= 0) {
                const QChar f = m.first(following);
                if ((other_script(c) && latin_letter(f)) ||
                    (latin_letter(c) && other_script(f))) {
                    m.insert_after(i, u' ');
                }
            }
            following = i;
        }
    });
    m.compact();
}

// Curly quotation marks, primes and apostrophes (first to last, per run).
void fullwidth_quotes(Model &m, const RunInfo &run)
{
    bool dq = false, sq = false;
    qsizetype prev = -1;
    for (qsizetype i = run.begin; i < run.end; ++i) {
        const QChar c = m.first(i);
        if (m.in_cell() && is_line_break_code(c.unicode())) {
            dq = sq = false;
        } else if (m.single(i, u'"')) {
            const qsizetype next = m.next_char(i);
            if (dq) {
                m.set_text(i, 0x201D);
                dq = false;
            } else if (prev >= 0 && is_digit(m.first(prev)) && !(next >= 0 && is_ascii_letter(m.first(next)))) {
                m.set_text(i, 0x2033);
            } else {
                m.set_text(i, 0x201C);
                dq = true;
            }
        } else if (m.single(i, u'\'')) {
            const qsizetype next = m.next_char(i);
            const auto word = [&](qsizetype k) {
                return k >= 0 && (is_ascii_letter(m.first(k)) || is_digit(m.first(k)));
            };
            if (sq) {
                m.set_text(i, 0x2019);
                sq = false;
            } else if (prev >= 0 && is_digit(m.first(prev)) && !(next >= 0 && is_ascii_letter(m.first(next)))) {
                m.set_text(i, 0x2032);
            } else if (word(prev) && word(next)) {
                m.set_text(i, 0x2019);
            } else {
                m.set_text(i, 0x2018);
                sq = true;
            }
        } else if (c.unicode() == 0x201C) {
            dq = true;
        } else if (c.unicode() == 0x2018) {
            sq = true;
        }
        prev = i;
    }
}

// Dashes, ellipses, the ideographic full stop and the full-width forms
// (last to first, per run).
void fullwidth_marks(Model &m, const RunInfo &run)
{
    auto &u = m.units();
    qsizetype next = -1, after_next = -1;
    for (qsizetype i = run.end - 1; i >= run.begin; --i) {
        bool merged = false;
        const QChar c = m.first(i);
        const bool one = u[size_t(i)].len == 1;
        if (one && c == u'-') {
            if (m.single(next, u'-')) {
                m.set_text(i, 0x2014);
                m.set_text(next, 0x2014);
            } else if (m.single(next, 0x2014)) {
                m.remove(i);
                merged = true;
            }
        } else if (one && c == u'.') {
            const qsizetype prev = m.prev_char(i);
            if (m.single(next, u'.') && m.single(after_next, u'.')) {
                m.set_text(i, 0x2026);
                m.set_text(next, 0x2026);
                m.remove(after_next);
            } else if (m.single(next, 0x2026)) {
                m.remove(i);
                merged = true;
            } else if (!(next >= 0 && is_digit(m.first(next))) &&
                       !(prev >= 0 && (is_digit(m.first(prev)) || m.first(prev) == u'.'))) {
                m.set_text(i, 0x3002);
            }
        } else if (const QChar wide = one ? wm_SheetFormatter::fullwidth_form(c) : QChar(); !wide.isNull()) {
            const qsizetype prev = m.prev_char(i);
            const QChar p = m.first(prev), n = m.first(next);
            bool stays = false;
            if (c == u'!')
                stays = prev >= 0 && is_digit(p);
            else if (c == u')')
                stays = prev >= 0 && (p == u'-' || p == u':');
            else if (c == u':')
                stays = (prev >= 0 && next >= 0 && is_digit(p) && is_digit(n)) ||
                        (next >= 0 && (n == u')' || n == u'-'));
            if (!stays)
                m.set_text(i, wide.unicode());
        }
        if (!merged) {
            after_next = next;
            next = i;
        }
    }
}

void fullwidth_punctuation(Model &m)
{
    for_each_run_backwards(m, [&](const RunInfo &run) {
        fullwidth_quotes(m, run);
        fullwidth_marks(m, run);
    });
    m.compact();
}

} // namespace

bool wm_SheetFormatter::is_white_space(QChar c)
{
    return white_space(c);
}

bool wm_SheetFormatter::is_line_break(QChar c)
{
    return is_line_break_code(c.unicode());
}

bool wm_SheetFormatter::is_punctuation(QChar c)
{
    return punctuation(c);
}

bool wm_SheetFormatter::is_punctuation_by_category(QChar c)
{
    switch (c.category()) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

bool wm_SheetFormatter::is_latin_word_char(QChar c)
{
    return latin_word_char(c);
}

bool wm_SheetFormatter::is_latin_letter(QChar c)
{
    return latin_letter(c);
}

bool wm_SheetFormatter::is_other_script(QChar c)
{
    return other_script(c);
}

QChar wm_SheetFormatter::fullwidth_form(QChar c)
{
    // By code: asked of every ASCII mark of a sheet.
    static constexpr auto forms = [] {
        std::array<char16_t, 128> t{};
        for (const char16_t *m = u"!?,;:()[]{}/\\|@#$%&*+=^_~`<>"; *m; ++m)
            t[*m] = char16_t(*m + 0xFEE0);
        return t;
    }();
    return c.unicode() < 128 ? QChar(forms[c.unicode()]) : QChar();
}

bool wm_SheetFormatter::format_para(const wm_AttributedString &para, const Options &options,
                                    wm_AttributedString *out)
{
    return format_para(para, wm_Range(0, para.length()), options, out);
}

bool wm_SheetFormatter::format_para(const wm_AttributedString &text, wm_Range range, const Options &options,
                                    wm_AttributedString *out)
{
    Model m(text, range, options.in_table_cell);
    if (options.remove_spaces)
        remove_spaces(m, options.ends_text);
    if (options.insert_space_between_words)
        insert_space_between_words(m);
    if (options.fullwidth_punctuation)
        fullwidth_punctuation(m);
    if (!m.changed())
        return false;
    const wm_AttributedString result = m.result();
    if (QStringView(result.string()) == QStringView(text.string()).mid(range.location, range.length))
        return false;
    if (out)
        *out = result;
    return true;
}
