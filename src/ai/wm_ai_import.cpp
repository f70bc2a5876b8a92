/*
 * Supplies the line rules by which the Markdown importer's walk turns an AI answer into sheet
 * text. The AI type must be set through init_with_text before the conversion, because it decides
 * which empty lines go and whether a line is read as a bare node. A line then takes one of two
 * paths: full escaping with its links picked out, or only the defusing of flag look-alikes. Texts
 * that the walk hands over in batches go through the static escape instead, which makes no link
 * objects.
 */
#include "ai/wm_ai_import.h"

#include "format/wm_html_to_markdown.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"

#include <QRegularExpression>

namespace {

// An answer's copy of one of our flags must stay text. The backslash before
// "[" makes the bracket plain text; the reader sees "![kind:" as written.
QString escape_flag_lookalikes(const QString &text)
{
    return wm_MarkdownUtils::cleaned_defused_flags(text);
}

// A node or item text: line breaks trimmed from both ends, zero-width
// characters removed.
QString bare_line(QString text)
{
    // The emptiness test comes first because front() and back() may not be called on an empty
    // string. Blanks and tabs at the ends stay.
    while (!text.isEmpty() && (text.front() == u'\n' || text.front() == u'\r'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.chop(1);
    return wm_StringUtils::remove_zero_width_char(text);
}

} // namespace

void wm_ImportAI::init_with_text(const QString &text, const QString &ai_type)
{
    wm_ImportMarkdown::init_with_text(text);
    m_ai_type = ai_type;
}

QString wm_ImportAI::escape_answer_text(const QString &text)
{
    // Inline code spans and web addresses keep their characters; the rest
    // gets the dialect's escapes.
    static const QRegularExpression kept(QStringLiteral("(`[^`]*`|https?://\\S+)"));
    QString out;
    qsizetype from = 0;
    // For "a_b `c_d` e" the loop escapes "a_b ", copies "`c_d`" unchanged and leaves " e" to the
    // call after it. A backtick without a partner matches nothing and is escaped as plain text.
    for (auto it = kept.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += wm_MarkdownRenderer::__do_escape_text(text.mid(from, m.capturedStart() - from), true);
        out += m.captured();
        from = m.capturedEnd();
    }
    out += wm_MarkdownRenderer::__do_escape_text(text.mid(from), true);
    // This pass runs over the joined text, so it also reaches look-alikes inside the spans and
    // addresses copied unchanged above.
    return escape_flag_lookalikes(out);
}

QString wm_ImportAI::guard_code_lines(const QString &converted)
{
    QStringList lines = converted.split(u'\n');
    for (QString &line : lines)
        if (line.startsWith(code_prefix()))
            line = code_text(line);
    return lines.join(u'\n');
}

bool wm_ImportAI::numbered_item(const QString &line, QString *text)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
        ++i;
    const qsizetype digits = i;
    // isDigit() accepts the digits of other scripts too; the bound of 128 leaves only 0 to 9.
    while (i < line.size() && line.at(i).isDigit() && line.at(i).unicode() < 128)
        ++i;
    // For "12. text" i has moved from 0 to 2 and the rest starts with ". ", so text receives
    // "text". "12.text" and ". text" fail, and on failure text is left untouched.
    if (i == digits || !QStringView(line).mid(i).startsWith(u". "))
        return false;
    if (text)
        *text = line.mid(i + 2);
    return true;
}

bool wm_ImportAI::__ignore(const QString &line, qsizetype line_count)
{
    // An answer of a single line is kept even with such an opening, as dropping it would leave
    // nothing.
    return line_count > 1 && (line.startsWith(QStringLiteral("以下是")) || line.startsWith(QStringLiteral("好的")));
}

bool wm_ImportAI::__ignore_empty_line(bool)
{
    const QString &t = m_ai_type;
    // The first three types must match exactly; the translate, style and polish families match by
    // prefix, so a suffix after the name still keeps the empty lines.
    const bool keeps = t == QLatin1String("gen_article") || t == QLatin1String("expand") ||
                       t == QLatin1String("extend") || t.startsWith(QLatin1String("translate")) ||
                       t.startsWith(QLatin1String("change_style")) || t.startsWith(QLatin1String("polish"));
    return !keeps;
}

QString wm_ImportAI::__proc_line_text(const QString &line, const QString &, bool should_escape)
{
    QString item;
    // Numbered lines are handled before the type is looked at, so they become bullets in a
    // mind-map extension too. Blanks before the number are lost.
    if (numbered_item(line, &item)) {
        item = bare_line(item);
        // The bullet test must see the answer's own characters, so it comes before the escaping.
        // "1. a" becomes "- a", and "1. - a" does not get a second bullet.
        const bool bullet = item.startsWith(QLatin1String("- ")) || item.startsWith(QLatin1String("+ ")) ||
                            item.startsWith(QLatin1String("* "));
        // Its links become link objects as in any other line of the answer.
        item = escape_with_safe_links(item);
        return bullet ? item : QStringLiteral("- ") + item;
    }
    if (m_ai_type == QLatin1String("ext_node")) {
        qsizetype i = 0;
        while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
            ++i;
        QString rest = line.mid(i);
        // One bullet at most is removed: "- - a" leaves "- a".
        for (const QString &bullet : {QStringLiteral("- "), QStringLiteral("+ "), QStringLiteral("* "),
                                      QStringLiteral("\u2022 ")})
            if (rest.startsWith(bullet)) {
                rest = rest.mid(bullet.size());
                break;
            }
        return escape_flag_lookalikes(bare_line(rest));
    }
    QString text = line;
    // Blanks are cut at the end only; the indentation at the front is kept.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return should_escape ? escape_with_safe_links(text) : escape_flag_lookalikes(text);
}

QString wm_ImportAI::escape_with_safe_links(const QString &line)
{
    QString out;
    // Start of the text not yet written. It moves only when a link is accepted, so rejected
    // brackets stay part of the next plain stretch.
    qsizetype plain_from = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'`') {
            // A code span shows its characters as written, links included.
            const qsizetype close = line.indexOf(u'`', i + 1);
            // Without a closing backtick the search for links ends, and the rest of the line is
            // escaped below as plain text.
            if (close < 0)
                break;
            i = close;
            continue;
        }
        // An image stays text; so does an escaped bracket.
        if (c != u'[' || (i > 0 && (line.at(i - 1) == u'!' || line.at(i - 1) == u'\\')))
            continue;
        QString label, destination, url, title;
        qsizetype after_label = 0, after = 0;
        // The order matters: the parentheses are scanned from where the label ended, and the
        // address is checked only once it has been parsed out of them.
        if (!import_markdown_scan_brackets(line, i, &label, &after_label) ||
            !import_markdown_scan_parens(line, after_label, &destination, &after) ||
            !import_markdown_parse_destination(destination, &url, &title) || !wm_HtmlToMarkdown::is_safe_link(url))
            continue;
        out += escape(line.mid(plain_from, i - plain_from), true);
        out += link_flag(label, url.trimmed(), title);
        plain_from = after;
        i = after - 1;
    }
    out += escape(line.mid(plain_from), true);
    return out;
}

QStringList wm_ImportAI::render_escapes(const QStringList &texts, bool)
{
    QStringList out;
    out.reserve(texts.size());
    // One output for each input, in the same order.
    for (const QString &t : texts)
        out << escape_answer_text(t);
    return out;
}
