/*
 * Reads footnote definitions line by line and swaps references for flags or placeholders. labels
 * and texts run in parallel: the index of a label is also that of its text and the number in its
 * placeholder. Definition lines have to be out of the text before renumbering, because their
 * "[^label]" would be replaced like a reference.
 */
#include "editor/wm_pasted_footnotes.h"

#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"

QString editor_pasted_footnote_placeholder(qsizetype n)
{
    return QStringLiteral("@@LUMRA_PASTE_FOOTNOTE_%1@@").arg(n);
}

bool editor_parse_footnote_definition(const QString &line, QString *label, QString *text)
{
    // Indented lines are continuations (or code), never definitions.
    if (line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1String("    ")))
        return false;
    const QString rest = wm_StringUtils::trim_left(line);
    if (!rest.startsWith(QLatin1String("[^")))
        return false;
    // Searching from 3 demands a label of at least one character, so "[^]: x" is no definition.
    // For "[^a]: note" close is 3, the label "a" and the text "note".
    const qsizetype close = rest.indexOf(QLatin1String("]:"), 3);
    if (close < 0)
        return false;
    if (label)
        *label = rest.mid(2, close - 2);
    if (text)
        *text = wm_StringUtils::trim_left(rest.mid(close + 2));
    return true;
}

bool editor_strip_footnote_continuation(const QString &line, QString *rest)
{
    // Takes off one level only: a line with eight blanks keeps four.
    qsizetype indent = 0;
    if (line.startsWith(QLatin1String("    ")))
        indent = 4;
    else if (line.startsWith(QLatin1Char('\t')))
        indent = 1;
    else
        return false;
    if (rest)
        *rest = line.mid(indent);
    return true;
}

QString editor_renumber_pasted_footnotes(const QString &text, const QStringList &labels, const QStringList &texts,
                                         bool use_placeholder)
{
    if (labels.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const bool opens = text.mid(i, 2) == QLatin1String("[^") &&
                           (i == 0 || (text[i - 1] != u'\\' && text[i - 1] != u'!'));
        if (opens) {
            const qsizetype close = text.indexOf(QLatin1Char(']'), i + 2);
            if (close >= 0) {
                // The match is exact, and of duplicate labels the first one counts.
                const qsizetype n = labels.indexOf(text.mid(i + 2, close - i - 2));
                if (n >= 0) {
                    out += use_placeholder ? editor_pasted_footnote_placeholder(n)
                                           : editor_footnote_flag_at_index(texts, n);
                    i = close + 1;
                    continue;
                }
            }
        }
        // Only one character is copied, so a reference inside an unmatched bracket is still found:
        // with label "a", "[^x [^a]" keeps "[^x " and replaces the rest.
        out += text[i++];
    }
    return out;
}

QString editor_footnote_flag_at_index(const QStringList &texts, qsizetype index)
{
    if (index < 0 || index >= texts.size())
        return QString();
    return wm_MarkdownUtils::footnote_flag_with_text(texts.at(index));
}
