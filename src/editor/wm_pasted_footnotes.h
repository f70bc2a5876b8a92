#pragma once

#include <QString>
#include <QStringList>

// Footnotes in pasted Markdown: definitions ("[^label]: text", continued by
// indented lines) are collected and each reference "[^label]" becomes the
// footnote flag of its text.

// The placeholder a reference to footnote n stands as in the output until
// every footnote's text is known.
QString editor_pasted_footnote_placeholder(qsizetype n);

// Whether line is a footnote definition; label and text receive its parts.
bool editor_parse_footnote_definition(const QString &line, QString *label, QString *text);

// Whether line continues a definition (begins with four blanks or a tab);
// rest receives the line without that indent.
bool editor_strip_footnote_continuation(const QString &line, QString *rest);

// text with every reference to a label of labels replaced by the
// placeholder of its index, or (use_placeholder false) by its flag at once.
// References preceded by "\" or "!" and unknown labels stay as they are.
QString editor_renumber_pasted_footnotes(const QString &text, const QStringList &labels, const QStringList &texts,
                                         bool use_placeholder);

// The footnote flag of texts[index]; "" for an index outside the list.
QString editor_footnote_flag_at_index(const QStringList &texts, qsizetype index);
