#include "export/wm_export_markdown_inline.h"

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

bool is_word_char(QChar c) { return !c.isNull() && !is_blank(c) && !is_punct(c); }

QLatin1String delimiter(unsigned mark)
{
    switch (mark) {
    case wm_MarkdownInline::Del: return QLatin1String("~~");
    case wm_MarkdownInline::Bold: return QLatin1String("**");
    default: return QLatin1String("*");
    }
}

constexpr unsigned kOrder[] = {wm_MarkdownInline::Del, wm_MarkdownInline::Bold, wm_MarkdownInline::Italic};

} // namespace

void wm_MarkdownInline::add_text(QStringView text, unsigned marks, unsigned unsaid)
{
    if (text.isEmpty())
        return;
    if (!m_pieces.empty() && !m_pieces.back().atom && m_pieces.back().marks == marks &&
        m_pieces.back().unsaid == unsaid) {
        m_pieces.back().text += text;
        return;
    }
    m_pieces.push_back({text.toString(), marks, unsaid, false});
}

void wm_MarkdownInline::add_atom(const QString &markdown, unsigned marks, unsigned unsaid)
{
    if (!markdown.isEmpty())
        m_pieces.push_back({markdown, marks, unsaid, true});
}

QString wm_MarkdownInline::take(bool line_start)
{
    const size_t n = m_pieces.size();
    // A piece inside an emphasis it cannot carry keeps it open when the
    // text on both sides has it: the sheet knows one format per run, so
    // "**a `b` c**" comes as bold, code, bold.
    std::vector<unsigned> want(n);
    for (size_t i = 0; i < n; ++i) {
        const Piece &p = m_pieces[i];
        size_t j = i + 1;
        while (j < n && m_pieces[j].atom)
            ++j;
        const unsigned next = j < n ? m_pieces[j].marks : 0;
        want[i] = p.marks | ((i > 0 ? want[i - 1] : 0) & next & p.unsaid);
    }

    QString md;
    struct Open
    {
        unsigned mark;
        qsizetype after; // where its content begins
    };
    std::vector<Open> open;
    qsizetype fixed = 0; // delimiters and atoms before this never move

    // Closes the innermost open span. Blanks at its end go outside it; so
    // does punctuation when a letter follows, since "**x.**y" does not close.
    auto close_one = [&](QChar next) {
        const Open o = open.back();
        open.pop_back();
        const qsizetype lo = std::max(o.after, fixed);
        qsizetype end = md.size();
        while (end > lo && is_blank(md.at(end - 1)))
            --end;
        if (is_word_char(next) && end > lo && is_punct(md.at(end - 1))) {
            qsizetype e = end;
            while (e > lo && is_punct(md.at(e - 1))) {
                // an escaped character moves with its backslash
                qsizetype k = 0;
                while (e - 2 - k >= lo && md.at(e - 2 - k) == QLatin1Char('\\'))
                    ++k;
                e -= (k % 2 == 1) ? 2 : 1;
            }
            if (e > lo)
                end = e;
        }
        const QString moved = md.mid(end);
        md.truncate(end);
        if (end == o.after) {
            // nothing inside: the span goes
            md.chop(delimiter(o.mark).size());
        } else {
            md += delimiter(o.mark);
        }
        fixed = md.size();
        md += moved;
    };

    for (size_t i = 0; i < n; ++i) {
        const Piece &p = m_pieces[i];
        const unsigned w = want[i];
        size_t keep = 0;
        while (keep < open.size() && (w & open[keep].mark))
            ++keep;
        unsigned kept = 0;
        for (size_t k = 0; k < keep; ++k)
            kept |= open[k].mark;
        const unsigned to_open = w & ~kept;

        // What this piece writes before its delimiters: blanks, and
        // punctuation right after a letter ("a**.b**" does not open).
        QStringView text = p.text;
        qsizetype lead = 0;
        const bool closing = open.size() > keep;
        if (!p.atom && to_open) {
            while (lead < text.size() && is_blank(text[lead]))
                ++lead;
            // (after a closing delimiter, itself punctuation, anything opens)
            const QChar before = lead > 0 || md.isEmpty() ? QChar(u' ') : closing ? QChar(u'*') : md.back();
            if (is_word_char(before) && lead < text.size() && is_punct(text[lead])) {
                qsizetype m = lead;
                while (m < text.size() && is_punct(text[m]))
                    ++m;
                if (m < text.size())
                    lead = m;
            }
        }

        if (closing) {
            QChar next;
            if (to_open)
                next = lead > 0 ? text[0] : QChar(u'*');
            else
                next = text.isEmpty() ? QChar() : text[0];
            while (open.size() > keep)
                close_one(open.size() - 1 == keep ? next : QChar(u'*'));
        }
        if (lead > 0)
            append_escaped(md, text.left(lead));
        text = text.mid(lead);
        for (unsigned mark : kOrder) {
            if (to_open & mark) {
                md += delimiter(mark);
                open.push_back({mark, md.size()});
            }
        }
        if (to_open)
            fixed = md.size();
        if (p.atom) {
            // A "!" of the text right before a link would make it a picture.
            if (text.startsWith(QLatin1Char('[')) && md.endsWith(QLatin1Char('!')))
                md.insert(md.size() - 1, QLatin1Char('\\'));
            md += text;
            fixed = md.size();
        } else {
            append_escaped(md, text);
        }
    }
    while (!open.empty())
        close_one(QChar());
    // Blanks at a block's end mean nothing to a reader.
    qsizetype end = md.size();
    while (end > fixed && (md.at(end - 1) == QLatin1Char(' ') || md.at(end - 1) == QLatin1Char('\t')))
        --end;
    md.truncate(end);
    m_pieces.clear();
    if (line_start)
        escape_line_start(md);
    return md;
}

void wm_MarkdownInline::append_escaped(QString &out, QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool escape = false;
        switch (text[i].unicode()) {
        // Brackets too: a "[" or "]" beside a link would otherwise be read
        // as part of it, or make a link of text that only looks like one.
        case '\\': case '<': case '>': case '_': case '*': case '`': case '|': case '~': case '[': case ']':
            escape = true;
            break;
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
    out.append(text.mid(from));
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
