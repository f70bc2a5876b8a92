#include "export/wm_export_markdown_inline.h"

#include <QList>

#include <algorithm>
#include <array>

namespace {

bool is_blank(QChar c) { return c.isSpace(); }

// Punctuation as CommonMark readers judge a delimiter's sides: ASCII
// punctuation and the Unicode punctuation classes.
bool is_punct(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
    return c.isPunct();
}

// A line's ends count as blanks; QChar() stands for them.
bool is_space(QChar c)
{
    return c.isNull() || is_blank(c);
}
bool is_word_char(QChar c)
{
    return !is_space(c) && !is_punct(c);
}

// The flanking rules of CommonMark for a run of delimiter c between prev
// and next ("~" as "*": the strike-through extension reads it so).
bool left_flanking(QChar prev, QChar next)
{
    return !is_space(next) && (!is_punct(next) || is_space(prev) || is_punct(prev));
}
bool right_flanking(QChar prev, QChar next)
{
    return !is_space(prev) && (!is_punct(prev) || is_space(next) || is_punct(next));
}
bool can_open(QChar c, QChar prev, QChar next)
{
    const bool left = left_flanking(prev, next);
    return c == u'_' ? left && (!right_flanking(prev, next) || is_punct(prev)) : left;
}
bool can_close(QChar c, QChar prev, QChar next)
{
    const bool right = right_flanking(prev, next);
    return c == u'_' ? right && (!left_flanking(prev, next) || is_punct(next)) : right;
}

// Whether every run of delimiters of a boundary can do its part (roles:
// "c" for a closing delimiter character, "o" for an opening one) between
// prev and next, as written. Readers differ on a strike-through's tilde
// beside a "*" run: most take it for punctuation, cmark-gfm looks past it to
// the character beyond (as if it were not there), so a run must work both
// ways. open_chars: the delimiter characters of the spans open around the
// boundary.
bool boundary_works(QChar prev, const QString &delims, const QString &roles, QChar next,
                    const QString &open_chars)
{
    for (qsizetype i = 0; i < delims.size();) {
        qsizetype j = i;
        while (j < delims.size() && delims.at(j) == delims.at(i))
            ++j;
        const QChar c = delims.at(i);
        const bool opening = roles.at(i) == u'o';
        // A closing and an opening delimiter side by side would be one run.
        for (qsizetype k = i; k < j; ++k)
            if (roles.at(k) != roles.at(i))
                return false;
        const auto works = [&](QChar before, QChar after) {
            return opening ? can_open(c, before, after) : can_close(c, before, after);
        };
        const QChar before = i > 0 ? delims.at(i - 1) : prev, after = j < delims.size() ? delims.at(j) : next;
        // An opening run that could also close would close a span of its
        // character still open outside it.
        const bool outer = opening && open_chars.contains(c);
        if (!works(before, after) || (outer && can_close(c, before, after)))
            return false;
        if (c != u'~') {
            // (A tilde of the text stands escaped: its backslash is what
            // such a reader finds behind it.)
            qsizetype b = i, a = j;
            while (b > 0 && delims.at(b - 1) == u'~')
                --b;
            while (a < delims.size() && delims.at(a) == u'~')
                ++a;
            const QChar past_before = b > 0 ? delims.at(b - 1) : prev == u'~' ? QChar(u'\\') : prev;
            const QChar past_after = a < delims.size() ? delims.at(a) : next;
            if (!works(past_before, past_after) || (outer && can_close(c, past_before, past_after)))
                return false;
        }
        i = j;
    }
    return true;
}

constexpr unsigned kOrder[] = {wm_MarkdownInline::Del, wm_MarkdownInline::Bold, wm_MarkdownInline::Italic};

int mark_index(unsigned mark)
{
    return mark == wm_MarkdownInline::Del ? 0 : mark == wm_MarkdownInline::Bold ? 1 : 2;
}

QString reference(QStringView ch)
{
    return QStringLiteral("&#%1;").arg(quint32(ch.toUcs4().value(0)));
}

// The first and the last character of a text (a pair of surrogates as one).
QStringView first_char(QStringView t)
{
    return t.left(t.size() > 1 && t[0].isHighSurrogate() && t[1].isLowSurrogate() ? 2 : 1);
}
QStringView last_char(QStringView t)
{
    const qsizetype n = t.size();
    return t.right(n > 1 && t[n - 1].isLowSurrogate() && t[n - 2].isHighSurrogate() ? 2 : 1);
}

} // namespace

void wm_MarkdownInline::add_text(QStringView text, unsigned marks)
{
    if (text.isEmpty())
        return;
    // The sheet holds a code span's backquote as an escaped one beside the
    // span (its spans know no backquote): it is the span's.
    if (!m_pieces.empty() && m_pieces.back().code && m_pieces.back().marks == marks &&
        text.startsWith(u'`')) {
        qsizetype k = 0;
        while (k < text.size() && text[k] == u'`')
            ++k;
        m_pieces.back().text += text.left(k);
        text = text.mid(k);
        if (text.isEmpty())
            return;
    }
    if (!m_pieces.empty() && !m_pieces.back().atom && m_pieces.back().marks == marks) {
        m_pieces.back().text += text;
        return;
    }
    m_pieces.push_back({text.toString(), marks});
}

void wm_MarkdownInline::add_atom(const QString &markdown, unsigned marks, bool bridges)
{
    if (!markdown.isEmpty())
        m_pieces.push_back({markdown, marks, true, bridges});
}

void wm_MarkdownInline::add_code(QStringView code, unsigned marks, bool escape_pipes)
{
    if (code.isEmpty())
        return;
    if (!m_pieces.empty() && m_pieces.back().code && m_pieces.back().marks == marks) {
        m_pieces.back().text += code;
        return;
    }
    // The sheet holds a code span's backquotes as escaped ones beside the
    // span (its spans know no backquote): they are the span's.
    QString ticks;
    if (!m_pieces.empty() && !m_pieces.back().atom && m_pieces.back().marks == marks &&
        m_pieces.back().text.endsWith(u'`')) {
        QString &before = m_pieces.back().text;
        qsizetype k = before.size();
        while (k > 0 && before.at(k - 1) == u'`')
            --k;
        ticks = before.mid(k);
        before.truncate(k);
        if (before.isEmpty())
            m_pieces.pop_back();
    }
    if (!ticks.isEmpty() && !m_pieces.empty() && m_pieces.back().code && m_pieces.back().marks == marks) {
        m_pieces.back().text += ticks;
        m_pieces.back().text += code;
        return;
    }
    ticks += code;
    m_pieces.push_back({ticks, marks, true, false, true, escape_pipes});
}

QString wm_MarkdownInline::take(bool line_start)
{
    const size_t n = m_pieces.size();
    // The marks each piece stands in; an object that bridges keeps a span
    // open when the text on both sides has it.
    std::vector<unsigned> want(n);
    for (size_t i = 0; i < n; ++i) {
        const Piece &p = m_pieces[i];
        size_t j = i + 1;
        while (j < n && m_pieces[j].atom)
            ++j;
        const unsigned next = j < n ? m_pieces[j].marks : 0;
        want[i] = p.marks | (p.bridges ? (i > 0 ? want[i - 1] : 0) & next : 0);
    }
    // Where the span of each mark that covers piece i ends (the first piece
    // after it without the mark): a span that lasts longer opens outside.
    std::vector<std::array<size_t, 3>> span_end(n + 1);
    span_end[n] = {n, n, n};
    for (size_t i = n; i-- > 0;) {
        for (unsigned mark : kOrder) {
            const size_t k = size_t(mark_index(mark));
            const bool on = want[i] & mark, goes_on = i + 1 < n && (want[i + 1] & mark);
            span_end[i][k] = !on ? i : goes_on ? span_end[i + 1][k] : i + 1;
        }
    }
    const auto blank = [](QStringView t) {
        return std::all_of(t.cbegin(), t.cend(), [](QChar c) { return is_blank(c); });
    };
    const auto delimiter = [](unsigned mark, QChar ch) { return QString(mark == Italic ? 1 : 2, ch); };

    // First the parts in order: text (raw), atoms and the delimiters of each
    // boundary (with the role of each character); then the letters beside
    // delimiters that cannot work are made references; then the Markdown.
    enum Kind { Text, Atom, Delims };
    struct Part
    {
        Kind kind = Text;
        QString s;
        QString roles;          // of Delims: "c" or "o" a character
        QString open_chars;     // of Delims: those of the spans open around it
        std::vector<int> spans; // of Delims: the span of each character
        bool ref_first = false; // of Text: the first character as a reference
        bool ref_last = false;  // the last one
    };
    const auto part = [](Kind kind, const QString &text) {
        Part q;
        q.kind = kind;
        q.s = text;
        return q;
    };
    std::vector<Part> parts;
    struct Open
    {
        unsigned mark;
        QChar ch;
        size_t part;   // the Delims part its delimiter ends
        qsizetype end; // where in it
        int span;
    };
    std::vector<Open> open;
    int spans = 0;
    const auto add_delims = [&](const QString &d, QChar role, int span) {
        if (d.isEmpty())
            return;
        if (parts.empty() || parts.back().kind != Delims)
            parts.push_back(part(Delims, QString()));
        parts.back().s += d;
        parts.back().roles += QString(d.size(), role);
        parts.back().spans.insert(parts.back().spans.end(), size_t(d.size()), span);
    };

    for (size_t i = 0; i <= n; ++i) {
        const Piece *p = i < n ? &m_pieces[i] : nullptr;
        const unsigned w = p ? want[i] : 0;
        size_t keep = 0;
        while (keep < open.size() && (w & open[keep].mark))
            ++keep;
        unsigned kept = 0;
        for (size_t k = 0; k < keep; ++k)
            kept |= open[k].mark;
        // A piece of blanks alone opens nothing: its blanks stand outside
        // the span, which opens with its first character.
        QStringView text = p && !p->atom ? QStringView(p->text) : QStringView();
        const unsigned to_open = p && !p->atom && blank(text) ? 0 : w & ~kept;

        if (open.size() > keep) {
            // Blanks at the end of the spans' content stand outside them.
            QString moved;
            while (!parts.empty() && parts.back().kind == Text) {
                QString &t = parts.back().s;
                qsizetype tail = t.size();
                while (tail > 0 && is_blank(t.at(tail - 1)))
                    --tail;
                moved.prepend(t.mid(tail));
                t.truncate(tail);
                if (!t.isEmpty())
                    break;
                parts.pop_back();
            }
            bool closed = false;
            while (open.size() > keep) {
                const Open o = open.back();
                open.pop_back();
                // A span with nothing inside goes.
                Part *last = parts.empty() ? nullptr : &parts.back();
                if (!closed && last && o.part == parts.size() - 1 && last->s.size() == o.end) {
                    const qsizetype width = delimiter(o.mark, o.ch).size();
                    last->s.chop(width);
                    last->roles.chop(width);
                    last->spans.resize(last->spans.size() - size_t(width));
                    if (last->s.isEmpty())
                        parts.pop_back();
                } else {
                    add_delims(delimiter(o.mark, o.ch), u'c', o.span);
                    closed = true;
                }
            }
            if (!moved.isEmpty())
                parts.push_back(part(Text, moved));
        }
        if (to_open) {
            qsizetype lead = 0;
            while (lead < text.size() && is_blank(text[lead]))
                ++lead;
            if (lead > 0)
                parts.push_back(part(Text, text.left(lead).toString()));
            text = text.mid(lead);
            // Outermost first: the span that lasts longest, then strike,
            // bold, italic. Openers side by side share their character, one
            // run that opens them all.
            std::vector<unsigned> marks;
            for (unsigned mark : kOrder)
                if (to_open & mark)
                    marks.push_back(mark);
            std::stable_sort(marks.begin(), marks.end(), [&](unsigned a, unsigned b) {
                return span_end[i][size_t(mark_index(a))] > span_end[i][size_t(mark_index(b))];
            });
            // A run of "*" that could close as well as open, inside a span
            // of "*", would close that span: it takes "_" where that can
            // open (not inside a word). A run takes the other character
            // than a delimiter right before it, which it would run into.
            QString outer;
            for (const Open &o : open)
                if (o.mark != Del)
                    outer += o.ch;
            QChar first;
            if (p && p->atom)
                first = p->code ? QChar(u'`') : p->text.front();
            else if (!text.isEmpty())
                first = text[0];
            QChar run_prev = parts.empty() ? QChar() : parts.back().s.back();
            const bool after_delimiter = !parts.empty() && parts.back().kind == Delims;
            std::vector<QChar> chars(marks.size());
            for (size_t k = 0; k < marks.size();) {
                if (marks[k] == Del) {
                    chars[k++] = run_prev = u'~';
                    continue;
                }
                size_t e = k;
                while (e < marks.size() && marks[e] != Del)
                    ++e;
                const QChar run_next = e < marks.size() ? QChar(u'~') : first;
                const bool inside_word = is_word_char(run_prev) && is_word_char(run_next);
                const bool could_close = can_close(u'*', run_prev, run_next);
                QChar c = outer.contains(u'*') && could_close && !inside_word ? u'_' : u'*';
                if ((k > 0 || after_delimiter) && run_prev == c)
                    c = c == u'*' ? u'_' : u'*';
                for (; k < e; ++k)
                    chars[k] = c;
                run_prev = c;
            }
            for (size_t k = 0; k < marks.size(); ++k) {
                add_delims(delimiter(marks[k], chars[k]), u'o', spans);
                parts.back().open_chars = outer;
                open.push_back({marks[k], chars[k], parts.size() - 1, parts.back().s.size(), spans++});
            }
        }
        if (!p)
            break;
        if (p->code)
            parts.push_back(part(Atom, code_span(p->text, p->escape_pipes)));
        else if (p->atom)
            parts.push_back(part(Atom, p->text));
        else if (!text.isEmpty())
            parts.push_back(part(Text, text.toString()));
    }
    // Blanks at a block's end mean nothing to a reader.
    if (!parts.empty() && parts.back().kind == Text) {
        QString &t = parts.back().s;
        while (!t.isEmpty() && (t.back() == QLatin1Char(' ') || t.back() == QLatin1Char('\t')))
            t.chop(1);
        if (t.isEmpty())
            parts.pop_back();
    }

    // A letter beside delimiters that can neither open nor close there (a
    // bold phrase ending in "。" right before more text, an opening right
    // after a letter before punctuation) goes as a reference: after it, then
    // before it, then both. A reference changes the boundary on its other
    // side too, so every boundary is looked at again until none changes.
    // (A text of one character has it first and last.)
    const auto is_ref = [](const Part &q, bool last) {
        const bool one = q.s.size() == (last ? last_char(q.s) : first_char(q.s)).size();
        return (last ? q.ref_last : q.ref_first) || (one && (q.ref_first || q.ref_last));
    };
    const auto written_last = [&](size_t k) -> QChar {
        if (k >= parts.size())
            return QChar();
        const Part &q = parts[k];
        return q.kind == Text && is_ref(q, true) ? QChar(u';') : q.s.back();
    };
    const auto written_first = [&](size_t k) -> QChar {
        if (k >= parts.size())
            return QChar();
        const Part &q = parts[k];
        if (q.kind == Text && is_ref(q, false))
            return QChar(u'&');
        return q.kind == Text && q.s.front() == u'~' ? QChar(u'\\') : q.s.front();
    };
    const auto letter_at = [&](size_t k, bool last) {
        if (k >= parts.size() || parts[k].kind != Text || is_ref(parts[k], last))
            return false;
        const QStringView c = last ? last_char(parts[k].s) : first_char(parts[k].s);
        return is_word_char(c.front());
    };
    const auto part_works = [&](size_t k) {
        const Part &d = parts[k];
        return boundary_works(k > 0 ? written_last(k - 1) : QChar(), d.s, d.roles, written_first(k + 1),
                              d.open_chars);
    };
    // The other character for one "*" or "_" span opened at Delims part k,
    // where its opening then works (its closing is looked at again in the
    // next round).
    const auto switch_opening = [&](size_t k) {
        for (qsizetype i = 0; i < parts[k].s.size(); ++i) {
            const QChar c = parts[k].s.at(i);
            if (parts[k].roles.at(i) != u'o' || c == u'~')
                continue;
            const int span = parts[k].spans[size_t(i)];
            const auto flip = [&] {
                for (Part &q : parts)
                    for (size_t x = 0; x < q.spans.size(); ++x)
                        if (q.kind == Delims && q.spans[x] == span) {
                            QChar &ch = q.s[qsizetype(x)];
                            ch = ch == u'*' ? QChar(u'_') : QChar(u'*');
                        }
            };
            flip();
            if (part_works(k))
                return true;
            flip();
        }
        return false;
    };
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        for (size_t k = 0; k < parts.size(); ++k) {
            if (parts[k].kind != Delims)
                continue;
            const Part &d = parts[k];
            const auto works = [&](QChar prev, QChar next) {
                return boundary_works(prev, d.s, d.roles, next, d.open_chars);
            };
            const QChar prev = k > 0 ? written_last(k - 1) : QChar(), next = written_first(k + 1);
            if (works(prev, next))
                continue;
            const bool can_prev = k > 0 && letter_at(k - 1, true), can_next = letter_at(k + 1, false);
            if (can_next && works(prev, u'&')) {
                parts[k + 1].ref_first = true;
            } else if (can_prev && works(u';', next)) {
                parts[k - 1].ref_last = true;
            } else if (switch_opening(k)) {
            } else if (can_prev && can_next) {
                parts[k - 1].ref_last = true;
                parts[k + 1].ref_first = true;
            } else {
                continue;
            }
            changed = true;
        }
        if (!changed)
            break;
    }

    QString md;
    for (const Part &q : parts) {
        switch (q.kind) {
        case Text:
            append_text(md, q.s, q.ref_first, q.ref_last);
            break;
        case Atom:
            // A "!" of the text right before a link would make it a picture.
            if (q.s.startsWith(QLatin1Char('[')) && md.endsWith(QLatin1Char('!')))
                md.insert(md.size() - 1, QLatin1Char('\\'));
            md += q.s;
            break;
        case Delims:
            md += q.s;
            break;
        }
    }
    m_pieces.clear();
    if (line_start)
        escape_line_start(md);
    return md;
}

void wm_MarkdownInline::append_text(QString &out, QStringView text, bool first_as_reference,
                                    bool last_as_reference)
{
    // The characters written as references, which are no letters to the
    // underscores beside them.
    const QStringView first = first_char(text), last = last_char(text);
    const qsizetype from_i = first_as_reference ? first.size() : 0;
    const qsizetype to_i =
        last_as_reference && text.size() > from_i ? text.size() - last.size() : text.size();
    if (first_as_reference && !text.isEmpty())
        out += reference(first);
    qsizetype from = from_i;
    for (qsizetype i = from_i; i < to_i; ++i) {
        bool escape = false;
        switch (text[i].unicode()) {
        // Brackets too: a "[" or "]" beside a link would otherwise be read
        // as part of it, or make a link of text that only looks like one.
        case '\\':
        case '<':
        case '>':
        case '*':
        case '`':
        case '|':
        case '~':
        case '[':
        case ']':
            escape = true;
            break;
        case '_': {
            // A run of underscores between two letters or digits neither
            // opens nor closes emphasis ("file_name", ":heavy_check_mark:").
            qsizetype j = i;
            while (j < to_i && text[j] == QLatin1Char('_'))
                ++j;
            if (i > from_i && j < to_i && is_word_char(text[i - 1]) && is_word_char(text[j])) {
                i = j - 1;
                continue;
            }
            escape = true;
            break;
        }
        case '&':
            // "&amp;" or "&#32;" would be read as the character it names
            escape = i + 1 < text.size() && (text[i + 1].isLetterOrNumber() || text[i + 1] == QLatin1Char('#'));
            break;
        default:
            break;
        }
        if (escape) {
            out.append(text.mid(from, i - from));
            out += QLatin1Char('\\');
            from = i;
        }
    }
    out.append(text.mid(from, to_i - from));
    if (to_i < text.size())
        out += reference(last);
}

QString wm_MarkdownInline::code_span(QStringView text, bool escape_pipes)
{
    if (text.isEmpty())
        return QString();
    qsizetype longest = 0, run = 0;
    bool only_blanks = true;
    for (QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
        if (c != QLatin1Char(' '))
            only_blanks = false;
    }
    const QString fence(longest + 1, QLatin1Char('`'));
    // Readers take one blank off each end when both ends have one, and a
    // backquote at an end would join the fence.
    const bool pad = text.front() == QLatin1Char('`') || text.back() == QLatin1Char('`') ||
                     (!only_blanks && text.front() == QLatin1Char(' ') && text.back() == QLatin1Char(' '));
    QString out = fence;
    if (pad)
        out += QLatin1Char(' ');
    if (escape_pipes) {
        // A table row is split at every pipe not escaped, code spans included.
        for (QChar c : text) {
            if (c == QLatin1Char('|'))
                out += QLatin1Char('\\');
            out += c;
        }
    } else {
        out += text;
    }
    if (pad)
        out += QLatin1Char(' ');
    out += fence;
    return out;
}

void wm_MarkdownInline::escape_line_start(QString &md)
{
    // Leading blanks would make indented code. Blanks a reader drops
    // anyway (as a browser does) are left out; a tab is written as a
    // character reference, which stays text.
    QString lead;
    qsizetype i = 0;
    for (; i < md.size(); ++i) {
        if (md.at(i) == QLatin1Char('\t'))
            lead += QLatin1String("&#9;");
        else if (md.at(i) != QLatin1Char(' '))
            break;
    }
    QString rest = md.mid(i);
    const auto blank_or_end = [&](qsizetype k) {
        return k >= rest.size() || rest.at(k) == QLatin1Char(' ') || rest.at(k) == QLatin1Char('\t');
    };
    if (rest.startsWith(QLatin1Char('#'))) {
        rest.prepend(QLatin1Char('\\'));
    } else if (rest.startsWith(QLatin1Char('-')) || rest.startsWith(QLatin1Char('+'))) {
        // an item ("- a"), or a rule ("---", "- - -")
        bool rule = rest.startsWith(QLatin1Char('-'));
        for (QChar c : rest)
            if (c != QLatin1Char('-') && c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                rule = false;
        if (blank_or_end(1) || rule)
            rest.prepend(QLatin1Char('\\'));
    } else if (!rest.isEmpty() && rest.at(0).isDigit() && rest.at(0).unicode() < 128) {
        qsizetype k = 0;
        while (k < rest.size() && k < 10 && rest.at(k).unicode() < 128 && rest.at(k).isDigit())
            ++k;
        if (k <= 9 && k < rest.size() && (rest.at(k) == QLatin1Char('.') || rest.at(k) == QLatin1Char(')')) &&
            blank_or_end(k + 1))
            rest.insert(k, QLatin1Char('\\'));
    }
    md = lead + rest;
}

QString wm_MarkdownInline::fence_language(QStringView comment)
{
    const QStringView word = comment.trimmed();
    if (word.isEmpty() || word.size() > 40)
        return QString();
    for (QChar c : word) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('-') ||
              c == QLatin1Char('_') || c == QLatin1Char('.')))
            return QString();
    }
    return word.toString();
}
