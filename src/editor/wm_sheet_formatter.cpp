#include "editor/wm_sheet_formatter.h"

#include <algorithm>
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
    wm_Attributes attrs; // for characters a rule writes into the run
    qsizetype begin = 0, end = 0; // its units, kept by compact()
};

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

bool takes_part(const wm_Attributes &a)
{
    if (a.contains(WM_ATTR_ATTACHMENT) || is_hidden_syntax(a))
        return false;
    const QString type = a.value(WM_ATTR_TYPE).toString();
    return type != QLatin1String("code") && type != QLatin1String("url");
}

class Model
{
public:
    Model(const wm_AttributedString &para, bool in_cell) : m_text(para.string()), m_in_cell(in_cell)
    {
        const QString &s = m_text;
        for (const auto &run : para.runs()) {
            RunInfo info;
            info.eligible = takes_part(run.attrs);
            info.attrs = run.attrs;
            info.attrs.remove(WM_ATTR_ATTACHMENT);
            const bool hidden = is_hidden_syntax(run.attrs);
            const int index = int(m_runs.size());
            m_runs.push_back(std::move(info));
            const qsizetype end = run.start + run.length;
            qsizetype i = run.start;
            while (i < end) {
                // A composed sequence: a character (a surrogate pair), its
                // marks, variation selectors and skin tones, and what a
                // zero-width joiner ties to it, within the run.
                const auto code_point = [&](qsizetype k) -> qsizetype {
                    return s.at(k).isHighSurrogate() && k + 1 < end && s.at(k + 1).isLowSurrogate() ? 2 : 1;
                };
                qsizetype j = i + code_point(i);
                while (j < end) {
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
    void mark_changed() { m_changed = true; }

    QStringView text(const Unit &u) const
    {
        return u.written ? QStringView(&u.written, 1) : QStringView(m_text).mid(u.orig, u.len);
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
        if (std::none_of(m_units.begin(), m_units.end(), [](const Unit &u) { return u.removed || u.after; }))
            return;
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

    wm_AttributedString result(const wm_AttributedString &para) const
    {
        // The characters are written first; those going under the same
        // attributes are then appended at once.
        qsizetype total = 0;
        for (const Unit &u : m_units)
            total += u.len;
        QString chars(total, Qt::Uninitialized);
        QChar *d = chars.data();
        std::vector<std::pair<qsizetype, const wm_Attributes *>> spans; // end, attributes
        const QStringView original(m_text);
        for (const Unit &u : m_units) {
            const QStringView t = text(u);
            const bool kept = u.orig >= 0 && original.mid(u.orig, t.size()) == t;
            const wm_Attributes *attrs = kept ? &para.runs()[size_t(u.run)].attrs : &m_runs[size_t(u.run)].attrs;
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

    QString m_text; // the paragraph's
    std::vector<Unit> m_units;
    std::vector<RunInfo> m_runs;
    bool m_in_cell = false;
    bool m_changed = false;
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
            if (!wm_SheetFormatter::is_white_space(m.first(i))) {
                following = i;
                continue;
            }
            // The previous character, past hidden syntax; hidden white space
            // (a list's or heading's prefix) counts as it.
            qsizetype prev = -1;
            for (qsizetype k = i - 1; k >= 0; --k) {
                if (u[size_t(k)].removed)
                    continue;
                if (!u[size_t(k)].hidden || wm_SheetFormatter::is_white_space(m.first(k))) {
                    prev = k;
                    break;
                }
            }
            const bool keep = (prev >= 0 && following >= 0 && wm_SheetFormatter::is_latin_word_char(m.first(prev)) &&
                               wm_SheetFormatter::is_latin_word_char(m.first(following))) ||
                              (prev >= 0 && is_pause_mark(m.first(prev)));
            if (keep) {
                following = i;
            } else if (i == last) {
                deferred = true; // removed once the walk is over
                following = i;
            } else {
                u[size_t(i)].removed = true;
                m.mark_changed();
            }
        }
    });
    if (deferred) {
        u[size_t(last)].removed = true;
        m.mark_changed();
    }
    m.compact();
}

// A space between a Chinese (other-script) character and a Latin letter.
void insert_space_between_words(Model &m)
{
    auto &u = m.units();
    for_each_run_backwards(m, [&](const RunInfo &run) {
        qsizetype following = m.next_char(run.end - 1);
        for (qsizetype i = run.end - 1; i >= run.begin; --i) {
            const QChar c = m.first(i);
            if (following >= 0) {
                const QChar f = m.first(following);
                if ((wm_SheetFormatter::is_other_script(c) && wm_SheetFormatter::is_latin_letter(f)) ||
                    (wm_SheetFormatter::is_latin_letter(c) && wm_SheetFormatter::is_other_script(f))) {
                    u[size_t(i)].after = u' ';
                    m.mark_changed();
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
        if (m.in_cell() && wm_SheetFormatter::is_line_break(c)) {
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
                u[size_t(i)].removed = true;
                m.mark_changed();
                merged = true;
            }
        } else if (one && c == u'.') {
            const qsizetype prev = m.prev_char(i);
            if (m.single(next, u'.') && m.single(after_next, u'.')) {
                m.set_text(i, 0x2026);
                m.set_text(next, 0x2026);
                u[size_t(after_next)].removed = true;
            } else if (m.single(next, 0x2026)) {
                u[size_t(i)].removed = true;
                m.mark_changed();
                merged = true;
            } else if (!(next >= 0 && is_digit(m.first(next))) &&
                       !(prev >= 0 && (is_digit(m.first(prev)) || m.first(prev) == u'.'))) {
                m.set_text(i, 0x3002);
            }
        } else if (one && c.unicode() < 0x80) {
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
            const QChar wide = wm_SheetFormatter::fullwidth_form(c);
            if (!stays && !wide.isNull())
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
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool wm_SheetFormatter::is_line_break(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool wm_SheetFormatter::is_punctuation(QChar c)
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
    const char16_t u = c.unicode();
    return u >= 0x0001 && u <= 0x024F && !is_punctuation(c) && !is_white_space(c) && !is_line_break(c);
}

bool wm_SheetFormatter::is_latin_letter(QChar c)
{
    return is_latin_word_char(c) && !is_digit(c);
}

bool wm_SheetFormatter::is_other_script(QChar c)
{
    return c.unicode() >= 0x0250 && !is_punctuation(c);
}

QChar wm_SheetFormatter::fullwidth_form(QChar c)
{
    static const char16_t marks[] = u"!?,;:()[]{}/\\|@#$%&*+=^_~`<>";
    for (const char16_t *m = marks; *m; ++m)
        if (c.unicode() == *m)
            return QChar(char16_t(*m + 0xFEE0));
    return QChar();
}

bool wm_SheetFormatter::format_para(const wm_AttributedString &para, const Options &options,
                                    wm_AttributedString *out)
{
    Model m(para, options.in_table_cell);
    if (options.remove_spaces)
        remove_spaces(m, options.ends_text);
    if (options.insert_space_between_words)
        insert_space_between_words(m);
    if (options.fullwidth_punctuation)
        fullwidth_punctuation(m);
    if (!m.changed())
        return false;
    const wm_AttributedString result = m.result(para);
    if (result.string() == para.string())
        return false;
    if (out)
        *out = result;
    return true;
}
