#pragma once

#include "format/wm_table.h"

#include <QString>

// What one reading of Markdown from elsewhere may cost, settled on its text
// before the parser sees it. cmark-gfm (as Debian ships it) spends time and
// memory far beyond the size of a few shapes of text; each is found here in
// one pass over the text and escaped, so that the parser reads it as the
// plain characters it would have shown anyway:
//
// - a pipe table's delimiter row, when the table's header is wider than a
//   table may be or its cells would pass the reading's bound: the parser
//   builds a cell for every header column in every line that follows (a
//   1,000-column header over 5,000 one-word lines is five million cells),
//   and it parses a row in time quadratic in its cells;
// - the pipes of a line past the widest row a table may have (the cells
//   past the header's width are dropped by the parser in any case);
// - brackets that open no link or picture, when there are so many of them
//   that the parser's walk back over them at every link made ("![[]()"
//   repeated) would take more than a moment;
// - "<?", "<![CDATA[" and "<!--" with no end after them in their block,
//   which the parser scans to the block's end one after another;
// - uses of a link definition past a few times the text's size: the parser
//   copies the definition's address into each (20,000 uses of a 100 KB
//   address are 2 GB).
//
// Escaping adds a backslash in front of a character and never a line: the
// lines of the text stay where they were. Text of real documents is left
// as it is; only shapes beyond what any document holds are touched.
//
// Stateless and free of the GUI: any thread may call it.
class wm_MarkdownBounds
{
public:
    // The characters of one reading that are read as Markdown; the text past
    // them stays plain text. Far above real documents (a long changelog is
    // a few hundred kilobytes) and read in well under a second.
    static constexpr qsizetype kMaxReadChars = 2 * 1024 * 1024;
    // The cells the parser may build for the tables of a reading (each row
    // as wide as its header, or as its own cells where it has more): some
    // microseconds and a few hundred bytes each. Twice what a table holds,
    // so that a table a little past the table bounds still shows its first
    // rows as a table and the rest as text.
    static constexpr qint64 kMaxReadCells = 2 * wm_Table::kMaxCells;
    // The pipes a line may hold before the rest are escaped: more than any
    // row of the widest table needs.
    static constexpr qsizetype kMaxRowPipes = wm_Table::kMaxCols + 2;
    // The parser keeps a row's cells in a list it walks to the end for
    // each cell it adds: a row of n cells costs n * n steps (a few
    // nanoseconds each). All rows of a reading together stay below this:
    // the widest table, a hundred rows of a thousand cells, is read.
    static constexpr qint64 kMaxRowSteps = 200'000'000;
    // The parser's slow scans a block may cost before its shapes are
    // escaped: steps of the walk over open brackets, characters of the
    // scans for an end of raw HTML. Each is some tens of milliseconds.
    static constexpr qint64 kMaxBracketSteps = 4'000'000;
    static constexpr qint64 kMaxHtmlScan = 64'000'000;
    // The parser copies a link definition's destination and title into
    // every link that uses it: all uses together may copy this many times
    // the text's characters (and a megabyte), the uses past that stay text.
    static constexpr qint64 kReferenceCopiesPerChar = 4;
    static constexpr qint64 kMinReferenceCopies = 1024 * 1024;

    // Where a text is cut for kMaxReadChars (or max_chars): its size when it
    // fits, else the end of a line, at an empty line where one is near, so
    // that no block is split; within a line only when a line is longer than
    // the bound.
    static qsizetype read_size(const QString &text, qsizetype max_chars = kMaxReadChars);
    // The text with the shapes above escaped.
    static QString defuse(const QString &text);
};
