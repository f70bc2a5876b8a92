#pragma once

#include <QString>
#include <QStringView>

// Counts the characters and words of sheet Markdown as a reader sees them:
// prefixes, markers, images, comments, deleted text, separators and comment
// blocks do not count; links count by their text, tables by their cells,
// footnotes by their own text.
class wm_Statistics
{
public:
    // Both counts are set to 0 first. A non-zero limit stops the count after
    // the paragraph (or footnote) that reaches it; the totals are then at
    // least the limit and mean only "reached".
    // With a limit, a long text is counted piece by piece from the start
    // (the pieces kept as statistics_whole() keeps them) and only up to the
    // piece that reaches the limit; a shorter one reads whole lines from the
    // start, head_chars of them first and more only when the limit is not
    // reached inside them.
    static void statistics(const QString &text, quint64 char_limit, quint64 word_limit, quint64 &char_count,
                           quint64 &word_count, qsizetype head_chars = 65536);
    // The same with a limit over head, the start of a longer text (its whole
    // lines): answers whether the head settles the count, the counts set
    // only then; when not, a longer head or the whole text is needed.
    static bool statistics_of_head(const QString &head, quint64 char_limit, quint64 word_limit,
                                   quint64 &char_count, quint64 &word_count);
    // The count of text parsed whole, as one: what statistics() with no
    // limit gives, which for a long text adds up the counts of its pieces
    // and keeps them, so that counting the text again after an edit parses
    // only the pieces the edit changed.
    static void statistics_whole(const QString &text, quint64 &char_count, quint64 &word_count);
    // How many characters of Markdown the calling thread's counts have
    // parsed so far (what counting cost, for a count after an edit).
    static quint64 parsed_chars();
    // Whether counting text would wait for the table of one of its flags
    // that another thread is reading now (the read ahead of a sheet being
    // shown): a caller that must not wait counts once that reading is done.
    static bool waits_for_table(QStringView text);
};
