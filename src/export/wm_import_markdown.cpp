/*
 * Turns Markdown text into text of the sheet dialect, by one of two routes. The first hands the
 * whole text to wm_CommonMarkReader and supplies hooks that store pictures and tell it when to
 * stop. The second goes line by line: the escapes are fetched together, the footnotes are
 * collected and their lines marked, and one loop then converts tables, fences, code, lists and
 * text. That order matters, since the loop skips the marked lines and puts the collected notes
 * where they are referred to. The scanners below share one contract: they get a position, answer
 * whether a construct begins there, and give the position after it. Both routes use the same code
 * for pictures and for HTML img tags.
 */
#include "export/wm_import_markdown.h"
#include "export/wm_commonmark_reader.h"

#include "format/wm_link_address.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "platform/wm_app_lifecycle.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <algorithm>
#include <optional>

namespace {

bool is_blank_or_break(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Skips characters of code 32 or less.
qsizetype skip_controls(const QString &s, qsizetype i)
{
    while (i < s.size() && s.at(i).unicode() <= 32)
        ++i;
    return i;
}

// ASCII letters and digits only, plus the punctuation the caller allows: tag names and attribute
// names differ in that.
bool is_name_char(QChar c, QStringView extra)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || extra.contains(c);
}

} // namespace

// Takes off only blanks, tabs and line ends, so a no-break space stays. A text of nothing else
// gives an empty string, as the second loop stops where the first did.
QString import_markdown_trim(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && is_blank_or_break(text.at(b)))
        ++b;
    while (e > b && is_blank_or_break(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

// "\r\n" becomes one "\n" first, or it would split twice and leave an empty line between. The text
// after the last line end is a line too: "a\r\nb\n" gives "a", "b" and "", and an empty text gives
// one empty line.
QStringList import_split_lines(const QString &text)
{
    // A copy only where there is a line end to change.
    QString t = text;
    if (t.contains(QLatin1String("\r\n")))
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const auto line_end = [](char16_t u) { return u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029; };
    // The list made at its size: grown line by line it kept up to half as
    // much again unused (a file of short lines has millions).
    QStringList lines;
    lines.reserve(1 + std::count_if(t.cbegin(), t.cend(), [&](QChar c) { return line_end(c.unicode()); }));
    qsizetype from = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (line_end(t.at(i).unicode())) {
            lines << t.mid(from, i - from);
            from = i + 1;
        }
    }
    lines << t.mid(from);
    return lines;
}

// Reads a bracketed part that begins exactly at start and may hold nested pairs: "[a[b]c]" from 0
// gives inner "a[b]c" and next 7. With keep_escapes the backslashes stay in inner for a later
// parse to resolve. On false, inner and next are left untouched.
bool import_markdown_scan_brackets(const QString &text, qsizetype start, QString *inner, qsizetype *next, QChar open,
                                   QChar close, bool keep_escapes)
{
    if (start >= text.size() || text.at(start) != open)
        return false;
    QString kept;
    int depth = 1;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            // A backslash that ends the text has nothing to escape, and the bracket can no longer
            // close.
            if (++i >= text.size())
                return false;
            if (keep_escapes)
                kept += c;
            // The escaped character is copied without a look at its kind, so "\]" neither closes
            // the part nor changes the depth.
            kept += text.at(i);
            continue;
        }
        if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 1) {
                *inner = kept;
                *next = i + 1;
                return true;
            }
            --depth;
        }
        kept += c;
    }
    return false;
}

bool import_markdown_scan_parens(const QString &text, qsizetype start, QString *inner, qsizetype *next)
{
    // Resolved here and again by the destination's parse, an escaped
    // backslash in an address ("a\\b") lost both.
    return import_markdown_scan_brackets(text, start, inner, next, u'(', u')', true);
}

// Drops the backslash before any character, not just punctuation, and keeps the character; two
// backslashes give one. A lone backslash at the very end stays. Each run takes off one level, so a
// text must pass through here, or through a parse that resolves escapes, only once.
QString import_markdown_unescape(const QString &text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

// Splits what stands between a link's parentheses into address and title, both with their escapes
// resolved: a.png "Cat" gives a.png and Cat. What follows the address and is no title is ignored.
// False means there is no address. title_out may be null.
bool import_markdown_parse_destination(const QString &inner, QString *url_out, QString *title_out)
{
    const QString t = import_markdown_trim(inner);
    QString url, title;
    qsizetype i = 0;
    if (t.isEmpty())
        return false;
    // Between angle brackets an address may hold blanks, quotes and parentheses. Without a closing
    // ">" all the rest is the address.
    if (t.at(0) == QLatin1Char('<')) {
        for (i = 1; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c == QLatin1Char('\\') && i + 1 < t.size()) {
                url += t.at(++i);
                continue;
            }
            if (c == QLatin1Char('>')) {
                ++i;
                break;
            }
            url += c;
        }
    } else {
        // A bare address may hold balanced parentheses, as in a_(b).png. At depth 0 a blank, a
        // control character or a quote ends it; inside parentheses they belong to it.
        int depth = 0;
        for (; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c == QLatin1Char('\\') && i + 1 < t.size()) {
                url += t.at(++i);
                continue;
            }
            if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                if (depth == 0)
                    break;
                --depth;
            } else if (depth == 0 && (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char('\''))) {
                break;
            }
            url += c;
        }
    }
    const QString rest = import_markdown_trim(t.mid(i));
    if (!rest.isEmpty()) {
        const QChar q = rest.at(0);
        if (q == QLatin1Char('"') || q == QLatin1Char('\'')) {
            QString kept;
            bool closed = false;
            for (qsizetype k = 1; k < rest.size(); ++k) {
                const QChar c = rest.at(k);
                if (c == QLatin1Char('\\') && k + 1 < rest.size()) {
                    kept += rest.at(++k);
                    continue;
                }
                if (c == q) {
                    closed = true;
                    break;
                }
                kept += c;
            }
            // A quoted title that never closes is dropped, but the address still counts.
            if (closed)
                title = kept;
        } else if (q == QLatin1Char('(')) {
            QString inner_title;
            qsizetype next = 0;
            // The scan left the escapes in, so they are resolved here, once.
            if (import_markdown_scan_parens(rest, 0, &inner_title, &next))
                title = import_markdown_unescape(inner_title);
        }
    }
    *url_out = import_markdown_trim(url);
    if (title_out)
        *title_out = import_markdown_trim(title);
    return !url_out->isEmpty();
}

// ---- footnotes ----

bool wm_ImportMarkdown::parse_footnote_definition(const QString &line, QString *footnote_id,
                                                  QString *footnote_text) const
{
    // Such a deep indent marks a note's continuation or code. Refusing it here lets
    // collect_footnotes test for a new definition before it tests for a continuation.
    if (line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1String("    ")))
        return false;
    const QString s = wm_StringUtils::trim_left(line);
    if (!s.startsWith(QLatin1String("[^")))
        return false;
    const qsizetype close = s.indexOf(QLatin1String("]:"));
    // "[^" takes positions 0 and 1, so a "]:" at 2 means an empty id. In "[^1]: Note" it stands at
    // 3, which gives the id "1" and the text "Note".
    if (close < 3)
        return false;
    *footnote_id = s.mid(2, close - 2);
    *footnote_text = wm_StringUtils::trim_left(s.mid(close + 2));
    return true;
}

bool wm_ImportMarkdown::parse_footnote_continuation(const QString &line, QString *footnote_text) const
{
    return parse_continuation(line, footnote_text);
}

// Gathers each note with its continuation lines and marks all of them in m_footnote_skip_lines. It
// runs over all lines before any is converted, so a reference may come before its definition.
// Definitions inside a ``` fence are code and stay where they are.
void wm_ImportMarkdown::collect_footnotes(const QStringList &lines)
{
    bool fence = false;
    const qsizetype n = lines.size();
    qsizetype i = 0;
    auto is_fence = [&](qsizetype k) { return import_markdown_trim(lines.at(k)).startsWith(QLatin1String("```")); };
    while (i < n) {
        if (is_fence(i)) {
            fence = !fence;
            ++i;
            continue;
        }
        QString id, text;
        if (fence || !parse_footnote_definition(lines.at(i), &id, &text)) {
            ++i;
            continue;
        }
        m_footnote_skip_lines.insert(i);
        qsizetype j = i + 1;
        while (j < n) {
            QString cont, other_id, other_text;
            // A fence or the next definition ends the note, even with no empty line between.
            if (is_fence(j) || parse_footnote_definition(lines.at(j), &other_id, &other_text))
                break;
            if (parse_footnote_continuation(lines.at(j), &cont)) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += cont;
                m_footnote_skip_lines.insert(j);
                ++j;
                continue;
            }
            // An empty line belongs to the note only when the very next line continues it. "[^1]:
            // a", "" and "    b" give "a\n\nb": one line end from here and one from the
            // continuation.
            if (import_markdown_trim(lines.at(j)).isEmpty() && j + 1 < n &&
                parse_footnote_continuation(lines.at(j + 1), nullptr)) {
                text += QLatin1Char('\n');
                m_footnote_skip_lines.insert(j);
                ++j;
                continue;
            }
            break;
        }
        // The text is converted once, here. When an id is defined again, the later text replaces
        // the earlier one in the same place, so the two lists stay parallel.
        const QString converted = process_footnote_text(text);
        const qsizetype at = find_footnote_index(id);
        if (at < 0) {
            m_footnote_ids << id;
            m_footnote_texts << converted;
        } else {
            m_footnote_texts[at] = converted;
        }
        // The line that ended the note is looked at afresh, as it may open a fence or another
        // note.
        i = j;
    }
}

// Converts a note's lines as a text of their own. The code block state starts closed and the
// caller's is put back afterwards, so an indented line in a note cannot turn the body's lines into
// code. References inside a note are not replaced here.
QString wm_ImportMarkdown::process_footnote_text(const QString &text)
{
    const bool saved = m_in_codeblock;
    m_in_codeblock = false;
    QStringList out;
    QString prior = QStringLiteral("");
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        out << __proc_line_text(line, prior, true);
        prior = line;
    }
    m_in_codeblock = saved;
    return out.join(QLatin1Char('\n'));
}

QString wm_ImportMarkdown::replace_footnote_refs(const QString &line) const
{
    // With no notes collected, nothing can match. Otherwise each known "[^id]" gives way to a flag
    // holding the note's whole text, so two references to one note carry two copies; an unknown id
    // stays as written.
    if (m_footnote_ids.isEmpty())
        return line;
    QString out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line.at(i) == QLatin1Char('!') && i + 1 < n && line.at(i + 1) == QLatin1Char('[')) {
            // Flags made by the line conversion are copied as they stand.
            const qsizetype close = line.indexOf(QLatin1Char(']'), i + 2);
            // A flag that never closes takes the rest of the line with it, unchanged.
            const qsizetype end = close < 0 ? n : close + 1;
            out += QStringView(line).mid(i, end - i);
            i = end;
            continue;
        }
        if (line.at(i) == QLatin1Char('[') && i + 1 < n && line.at(i + 1) == QLatin1Char('^') &&
            (i == 0 || line.at(i - 1) != QLatin1Char('\\'))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'), i + 2);
            // At least one character must stand between "[^" and "]". In "see [^1]." i is 4 and
            // close is 7, so the id is "1" and the scan goes on at 8.
            if (close > i + 2) {
                const qsizetype at = find_footnote_index(line.mid(i + 2, close - i - 2));
                if (at >= 0) {
                    out += wm_MarkdownUtils::footnote_flag_with_text(m_footnote_texts.at(at));
                    i = close + 1;
                    continue;
                }
            }
        }
        out += line.at(i);
        ++i;
    }
    return out;
}

// ---- images and links ----

QString wm_ImportMarkdown::get_image_key(const QString &source)
{
    // Quotes left around the address would become part of the path or URL. The result is the field
    // that goes after "![img:" in a flag, or empty when there is no picture to show.
    QString src = source;
    while (src.startsWith(QLatin1Char('"')))
        src.remove(0, 1);
    while (src.endsWith(QLatin1Char('"')))
        src.chop(1);
    if (src.isEmpty())
        return QString();
    const QString size = wm_Options::shared_options()->show_image_size();
    // What any text from elsewhere may name: a web picture, from a public
    // address (wm_LinkAddress::picture_may_come_in).
    if (wm_LinkAddress::picture_may_come_in(src))
        return store_remote_image(src.trimmed(), size);
    // Besides, a file's own pictures: a path, as written (relative to the
    // file's folder), only in that folder or below. A text in memory (an AI
    // answer) has no folder and takes none.
    return store_local_image(src, size);
}

bool wm_ImportMarkdown::try_replace_inline_image(const QString &line, qsizetype start, QString *replaced,
                                                 qsizetype *next)
{
    *replaced = QString();
    *next = start;
    // Expects "![" at start and allows blanks between "]" and "(". On false *next still equals
    // start, and the caller keeps the character as text. True with an empty *replaced means the
    // markup was read but nothing takes its place.
    if (start + 1 >= line.size() || line.at(start) != QLatin1Char('!') || line.at(start + 1) != QLatin1Char('['))
        return false;
    QString alt, dest;
    qsizetype after_alt = 0, after = 0;
    if (!import_markdown_scan_brackets(line, start + 1, &alt, &after_alt))
        return false;
    if (!import_markdown_scan_parens(line, skip_controls(line, after_alt), &dest, &after))
        return false;
    dest = import_markdown_trim(dest);
    // A plain destination only needs its escapes resolved. One with a quote, a blank or a leading
    // "<" may carry a title or brackets and takes the full parse, as does an empty one, which the
    // parse refuses.
    QString src = import_markdown_unescape(dest);
    if (dest.isEmpty() || dest.contains(QLatin1Char('"')) || dest.contains(QLatin1Char('\'')) ||
        dest.contains(QLatin1Char(' ')) || dest.startsWith(QLatin1Char('<'))) {
        QString title;
        if (!import_markdown_parse_destination(dest, &src, &title))
            return false;
    }
    *next = after;
    if (!to_external_folder().isEmpty())
        return true; // images have no place in an external folder's archive
    const QString key = get_image_key(src);
    if (!key.isEmpty())
        *replaced = QStringLiteral("![img:") + key + QLatin1Char(']');
    return true;
}

bool wm_ImportMarkdown::try_replace_html_img(const QString &line, qsizetype start, QString *replaced, qsizetype *next)
{
    *replaced = QString();
    *next = start;
    if (start >= line.size() || line.at(start) != QLatin1Char('<'))
        return false;
    // Comments, closing tags and processing instructions are ruled out before the name is read.
    // The whole name is then compared in any letter case, so "<IMG" matches and "<img-x" does not.
    qsizetype i = skip_controls(line, start + 1);
    if (i >= line.size() || line.at(i) == QLatin1Char('!') || line.at(i) == QLatin1Char('/') ||
        line.at(i) == QLatin1Char('?'))
        return false;
    const qsizetype name_start = i;
    while (i < line.size() && is_name_char(line.at(i), u":-"))
        ++i;
    if (QStringView(line).mid(name_start, i - name_start).compare(QLatin1String("img"), Qt::CaseInsensitive) != 0)
        return false;
    QString src;
    // Stands unless a ">" is found: an unclosed tag takes the rest of the line.
    qsizetype end = line.size();
    while (i < line.size()) {
        i = skip_controls(line, i);
        if (i >= line.size())
            break;
        const QChar c = line.at(i);
        if (c == QLatin1Char('>')) {
            end = i + 1;
            break;
        }
        if (c == QLatin1Char('/') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('>')) {
            end = i + 2;
            break;
        }
        if (!is_name_char(c, u":_-")) {
            ++i; // a stray character: the scan always moves on
            continue;
        }
        const qsizetype n0 = i;
        while (i < line.size() && is_name_char(line.at(i), u":_-"))
            ++i;
        const QString name = line.mid(n0, i - n0).toLower();
        qsizetype k = i;
        while (k < line.size() && (line.at(k) == QLatin1Char(' ') || line.at(k) == QLatin1Char('\t')))
            ++k;
        // An attribute without a value is passed over. i already stands after its name, so the
        // loop still moves on.
        if (k >= line.size() || line.at(k) != QLatin1Char('='))
            continue;
        k = k + 1;
        while (k < line.size() && (line.at(k) == QLatin1Char(' ') || line.at(k) == QLatin1Char('\t')))
            ++k;
        QString value;
        if (k < line.size() && (line.at(k) == QLatin1Char('"') || line.at(k) == QLatin1Char('\''))) {
            const QChar q = line.at(k);
            // A quoted value may hold ">" without ending the tag. If the quote never closes, the
            // value runs to the end of the line.
            const qsizetype close = line.indexOf(q, k + 1);
            const qsizetype stop = close < 0 ? line.size() : close;
            value = line.mid(k + 1, stop - k - 1);
            i = close < 0 ? line.size() : close + 1;
        } else {
            qsizetype v = k;
            // An unquoted value ends at a blank, at ">" or at "/>", but a slash alone belongs to
            // it: src=a/b.png/> gives a/b.png.
            while (v < line.size() && line.at(v).unicode() > 32 && line.at(v) != QLatin1Char('>') &&
                   !(line.at(v) == QLatin1Char('/') && v + 1 < line.size() && line.at(v + 1) == QLatin1Char('>')))
                ++v;
            value = line.mid(k, v - k);
            i = v;
        }
        // The first src that is not empty wins; later ones are ignored.
        if (name == QLatin1String("src") && src.isEmpty() && !value.isEmpty())
            src = value;
    }
    // Without a source the tag is not taken, and *next still equals start.
    if (src.isEmpty())
        return false;
    if (src.startsWith(QLatin1Char('<')) && src.endsWith(QLatin1Char('>')) && src.size() >= 2)
        src = src.mid(1, src.size() - 2);
    *next = end;
    if (!to_external_folder().isEmpty())
        return true;
    const QString key = get_image_key(src);
    if (!key.isEmpty())
        *replaced = QStringLiteral("![img:") + key + QLatin1Char(']');
    return true;
}

// Reads "[text](address)" at start. Text and address are both needed; if either part fails to
// parse, the caller keeps the "[" as an ordinary character. For an address that may not come in,
// only the words remain: "[ab](c)" from 0 has after_text 4, so the two characters from position 1
// are kept.
bool wm_ImportMarkdown::try_capture_inline_link(const QString &line, qsizetype start, QString *output,
                                                qsizetype *next)
{
    *output = QString();
    *next = start;
    QString text, dest, url, title;
    qsizetype after_text = 0, after = 0;
    if (!import_markdown_scan_brackets(line, start, &text, &after_text))
        return false;
    if (!import_markdown_scan_parens(line, skip_controls(line, after_text), &dest, &after))
        return false;
    if (!import_markdown_parse_destination(dest, &url, &title))
        return false;
    // Only where a link coming in may lead: any other keeps its words as
    // the line wrote them.
    *output = wm_LinkAddress::may_come_in(url) ? link_flag(text, url, title)
                                               : line.mid(start + 1, after_text - start - 2);
    *next = after;
    return true;
}

// ---- lines ----

QString wm_ImportMarkdown::__proc_line_text(const QString &line, const QString &prior_line_txt, bool should_escape)
{
    // Four blanks make code only after an empty line or within a block already open; after a
    // paragraph they are just an indent. The prior line must be the source line, not its converted
    // form, and hold nothing at all.
    if (line.startsWith(QLatin1String("    ")) && (m_in_codeblock || prior_line_txt.isEmpty())) {
        m_in_codeblock = true;
        return code_prefix() + code_text(wm_StringUtils::trim_left(line, QLatin1Char(' '), 4));
    }
    m_in_codeblock = false;
    // The scan below runs over the escaped text, so i and next are positions in s, not in line.
    // Pass should_escape false for a text already escaped, or it is escaped twice.
    const QString s = should_escape ? escape(line, true) : line;
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    // Flipped by every backtick, so two in a row cancel out. It decides only which bracket stands
    // in for the "[" of a spelled-out flag.
    bool in_code_span = false;
    while (i < s.size()) {
        const QChar c = s.at(i);
        QString replacement;
        qsizetype next = i;
        bool taken = false;
        if (c == QLatin1Char('`'))
            in_code_span = !in_code_span;
        if (c == QLatin1Char('!') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('[')) {
            taken = try_replace_inline_image(s, i, &replacement, &next);
            // Text spelling one of our flags shows as written: only the
            // importer's own rules make objects. A code span knows no
            // escape: it ends before the "[" and goes on after it.
            if (!taken && wm_MarkdownUtils::flag_kind_at(s, i) >= 0) {
                out += u'!';
                out += in_code_span ? wm_MarkdownUtils::kCodeSpanFlagBracket : wm_MarkdownUtils::kEscapedFlagBracket;
                // Passes the "[" too, or the next round would try it as the start of a link.
                i += 2;
                continue;
            }
        } else if (c == QLatin1Char('<'))
            taken = try_replace_html_img(s, i, &replacement, &next);
        else if (c == QLatin1Char('['))
            taken = try_capture_inline_link(s, i, &replacement, &next);
        // A construct taken with an empty replacement disappears from the line. Asking that next
        // has moved keeps the loop from standing still.
        if (taken && next > i) {
            out += replacement;
            i = next;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The order matters: flags spelled in the cell are defused before the footnote references are
// replaced, since that last step writes real flags which must stay intact.
QString wm_ImportMarkdown::convert_cell(const QString &cell)
{
    return replace_footnote_refs(wm_MarkdownUtils::cleaned_defused_flags(escape(cell, true)));
}

// Code is not escaped, as it must show as written. Only text that spells a flag is changed, with
// the bracket meant for code.
QString wm_ImportMarkdown::code_text(const QString &line)
{
    return wm_MarkdownUtils::cleaned_defused_flags(line, wm_MarkdownUtils::kJoinedFlagBracket);
}

bool wm_ImportMarkdown::_do_import(const QString &text)
{
    wm_CommonMarkReader::Hooks hooks;
    // The two empty answers differ: an empty string says the picture is left out on purpose,
    // nullopt that it could not be had.
    hooks.image = [this](const QString &source) -> std::optional<QString> {
        // Images have no place in an external folder's archive.
        if (!to_external_folder().isEmpty())
            return QString();
        const QString key = get_image_key(source);
        if (key.isEmpty())
            return std::nullopt;
        return QStringLiteral("![img:") + key + QLatin1Char(']');
    };
    hooks.html_image = [this](const QString &html, qsizetype at, QString *flag, qsizetype *next) {
        return try_replace_html_img(html, at, flag, next);
    };
    // A quit waits for the import's thread: a file of megabytes is read for
    // seconds, and its reading ends at the next block instead. What it read
    // by then is no sheet to write (the rest would be plain text).
    hooks.stop = [] { return wm_app_quitting(); };
    if (wm_app_quitting())
        return false;
    wm_CommonMarkReader::Report report;
    QString read = wm_CommonMarkReader(std::move(hooks)).read(text, &report);
    // Asked again after the reading, because the stop hook may have ended it early; the partial
    // text is then dropped and the import reports failure.
    if (wm_app_quitting())
        return false;
    m_contents << std::move(read);
    m_read_partly = report.cut;
    return true;
}

bool wm_ImportMarkdown::_do_import_lines(const QString &text)
{
    const QStringList lines = import_split_lines(text);
    __prepare_full_text(text);
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    // These members outlive one conversion, and wm_Import may run the conversion twice. Line
    // numbers left from an earlier run would drop lines of this one.
    m_footnote_skip_lines.clear();
    m_in_codeblock = false;

    // Everything that may be escaped, in one trip to the renderer.
    QStringList to_escape;
    to_escape.reserve(lines.size());
    // A table row is added whole and as its cells: whether it belongs to a table is not known yet,
    // and convert_cell escapes each cell by itself. The flag passed to prefill_escapes must match
    // the one passed to escape, as the memo is kept per flag.
    for (const QString &line : lines) {
        to_escape << line;
        QStringList cells;
        if (wm_MarkdownUtils::is_table_row(line, &cells))
            to_escape << cells;
    }
    prefill_escapes(to_escape, true);

    collect_footnotes(lines);

    QString out;
    bool in_fence = false;
    wm_ImportTable table(__empty_table_header_is_none());
    const auto convert = [this](const QString &cell) { return convert_cell(cell); };
    bool prior_empty = false;
    // List state: -1 means no list is open, or no step known yet. unit is the indent of one level,
    // learned from the first deeper item and kept for the rest of the text. Indents 0, 2, 4, 0
    // give unit 2 and levels 0, 1, 2, 0.
    qint64 list_level = -1, prior_indent = -1, unit = -1;
    const qsizetype n = lines.size();

    for (qsizetype i = 0; i < n; ++i) {
        if (m_footnote_skip_lines.contains(i))
            continue;
        const QString &line = lines.at(i);
        const QString trimmed = trim_blanks_tabs(line);
        const QString next_line = i + 1 < n ? lines.at(i + 1) : QString();
        const QString prior_line = i > 0 ? lines.at(i - 1) : QString();
        // A pipe table inside a fence is code.
        if (table.feed(line, next_line, convert, out, !in_fence) == wm_ImportTable::Line::Taken)
            continue;
        // The table has seen the line first, so a fence right after a table closes it before the
        // code begins. The fence line itself is not written; only a word after it is, so "```cpp"
        // leaves the line "%% cpp".
        if (trimmed.startsWith(QLatin1String("```"))) {
            in_fence = !in_fence;
            if (trimmed.size() > 3) {
                if (!out.isEmpty())
                    out += QLatin1Char('\n');
                out += QStringLiteral("%% ") + wm_MarkdownUtils::cleaned_defused_flags(trimmed.mid(3));
            }
            continue;
        }
        if (trimmed.isEmpty() && __ignore_empty_line(prior_empty))
            continue;
        prior_empty = trimmed.isEmpty();
        // A line left out also ends an open code block, so an indented line after it must qualify
        // as code anew.
        if (__ignore(line, n)) {
            m_in_codeblock = false;
            continue;
        }
        QString converted;
        if (in_fence) {
            converted = line; // code stays as written
        } else {
            converted = __proc_line_text(line, prior_line, true);
            // Code keeps "[^1]" as written; only text gets its notes.
            if (!converted.startsWith(code_prefix()))
                converted = replace_footnote_refs(converted);
        }
        // The line end goes before a line, not after it, so the result has none at its end. Empty
        // lines at the very start add nothing, as out is still empty.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        if (in_fence) {
            out += code_prefix() + code_text(converted);
            list_level = prior_indent = -1;
            continue;
        }
        qint64 indent = 0;
        const QString rest =
            wm_MarkdownUtils::string_by_trimming_leading_characters_inset(u"\t ", 0, converted, &indent);
        // The indent is the number of characters taken off the front, so a tab counts as one, like
        // a blank.
        if (converted.isEmpty() || rest.size() == converted.size())
            indent = 0;
        else
            indent = converted.size() - rest.size();
        // The blank after the mark is required, so "---" or "-x" is no item. Numbered items take
        // the other branch and keep their own indent.
        if (rest.startsWith(QLatin1String("- ")) || rest.startsWith(QLatin1String("+ ")) ||
            rest.startsWith(QLatin1String("* ")) || rest.startsWith(QStringLiteral("\u2022 "))) {
            if (indent > prior_indent) {
                if (unit < 0 && list_level >= 0)
                    unit = indent - prior_indent;
                list_level += 1;
            } else if (indent < prior_indent) {
                // Going back drops as many levels as whole units fit in the difference, or one
                // level while no unit is known.
                list_level -= unit >= 1 ? (prior_indent - indent) / unit : 1;
            }
            // When the first item is indented by 3 and the next by 0, no unit is known and the
            // level would fall to -1; a negative count of tabs makes no sense.
            list_level = std::max<qint64>(list_level, 0);
            prior_indent = indent;
            out += QString(list_level, QLatin1Char('\t')) + rest;
        } else {
            // Any other line that gets here, an empty one included, ends the list: the next item
            // starts at level 0 whatever its indent.
            out += converted;
            list_level = prior_indent = -1;
        }
    }
    // A table that runs to the last line has met no line to close it, and would be missing from
    // the result.
    table.close(out);
    m_contents << out;
    m_footnote_ids.clear();
    m_footnote_texts.clear();
    m_footnote_skip_lines.clear();
    return true;
}
