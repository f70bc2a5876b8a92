#pragma once

// Texts the memory and paste benchmarks take in: one unit repeated into a
// single long line, and words drawn at random into lines or one paragraph.

#include <QRandomGenerator>
#include <QString>

namespace hostile_texts {

// unit repeated until the text has at least chars characters.
inline QString repeated(qsizetype chars, const QString &unit)
{
    QString text;
    text.reserve(chars + unit.size());
    while (text.size() < chars)
        text += unit;
    return text;
}

// Words of a small vocabulary drawn from seed, words_a_line to a line (each
// line ending in a line break), or one paragraph with words_a_line 0, until
// the text has at least chars characters.
inline QString random_words(qsizetype chars, int words_a_line, quint32 seed)
{
    static const char *const words[] = {"harbour", "quiet", "walls", "river", "town", "morning", "squares", "white"};
    QRandomGenerator random(seed);
    QString text;
    text.reserve(chars + 128);
    int on_line = 0;
    while (text.size() < chars) {
        if (on_line > 0)
            text += u' ';
        text += QLatin1String(words[random.bounded(8)]);
        if (words_a_line > 0 && ++on_line == words_a_line) {
            text += u'\n';
            on_line = 0;
        } else if (words_a_line == 0) {
            on_line = 1;
        }
    }
    return text;
}

} // namespace hostile_texts
