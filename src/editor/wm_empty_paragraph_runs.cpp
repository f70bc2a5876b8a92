#include "editor/wm_empty_paragraph_runs.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

qint64 g_looked_up = 0;

} // namespace

QTextBlock wm_EmptyParagraphRuns::previous_non_empty(const QTextBlock &block)
{
    if (!block.isValid())
        return {};
    // The common case first: the paragraph just before holds text.
    const QTextBlock before = block.previous();
    ++g_looked_up;
    if (!before.isValid() || before.length() > 1)
        return before;
    const QTextDocument *doc = block.document();
    const int number = block.blockNumber();
    const int position = block.position();
    // Whether the blocks from the one numbered k up to block (not included)
    // are all empty: each holds at least its separator, so they hold as
    // many characters as there are blocks only when none holds more.
    const auto empty_from = [&](int k, QTextBlock *at) {
        *at = doc->findBlockByNumber(k);
        ++g_looked_up;
        return position - at->position() == number - k;
    };
    // Gallop back until a stretch that holds text is reached.
    int empty = number - 1; // the blocks from here to block are empty
    int full = 0;           // those from here to block are not all empty
    QTextBlock found;
    for (qint64 step = 2;; step *= 2) {
        const int k = int(std::max<qint64>(0, number - step));
        if (!empty_from(k, &found)) {
            full = k;
            break;
        }
        if (k == 0)
            return {};
        empty = k;
    }
    // Halve between them: the last block holding text stands just before
    // the first block of the empty run.
    QTextBlock probe;
    while (empty - full > 1) {
        const int mid = full + (empty - full) / 2;
        if (empty_from(mid, &probe)) {
            empty = mid;
        } else {
            full = mid;
            found = probe;
        }
    }
    return found;
}

qint64 wm_EmptyParagraphRuns::blocks_looked_up()
{
    return g_looked_up;
}
