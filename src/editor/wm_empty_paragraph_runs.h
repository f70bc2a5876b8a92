#pragma once

#include <QtGlobal>

class QTextBlock;

// Steps over runs of empty paragraphs (blocks holding their separator
// alone) without visiting each: a sheet may hold millions of them, and the
// questions asked at a key ("does the caret's paragraph follow a table once
// the empty lines are passed over?") must not cost a visit to each.
//
// No index of its own is kept: the document's block map already counts
// both characters and blocks in its tree, so blocks a and b and every one
// between them are empty exactly when the characters from a to b number as
// many as the blocks. A run is measured by galloping back and halving,
// each probe one look-up by block number, about 2 log2(run) of them; no
// edit has to keep anything up to date. GUI thread only, like the document.
class wm_EmptyParagraphRuns
{
  public:
    // The nearest block before block that holds more than its separator;
    // invalid when every block before it is empty.
    static QTextBlock previous_non_empty(const QTextBlock &block);
    // How many blocks the calls above have looked up since start
    // (diagnostics: a run of a million empty paragraphs costs a few dozen).
    static qint64 blocks_looked_up();
};
