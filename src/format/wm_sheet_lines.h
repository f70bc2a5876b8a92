#pragma once

#include <QStringView>

#include <limits>

// How many paragraphs a text makes in a sheet, for the bound on what an
// import, a paste or a drop may bring (kMaxLines). A paragraph takes some
// hundreds of bytes however short, so it is paragraphs the bound counts,
// not characters: every line of sheet Markdown is one, and a table flag,
// one line of Markdown, is one per cell (each cell is a paragraph of the
// sheet), plus the lines its cells past wm_Table::kMaxCellChars leave after
// it. Plain pipe tables in Markdown not yet read count the same way: their
// rows become the cells of a table.
//
// A count given a bound stops as soon as it passes it, and reads tables
// only while the lines alone stay within it: an answer above the bound
// means only "past it". Any thread may count.
class wm_SheetLines
{
public:
    // The most paragraphs a sheet made by an import, a paste or a drop may
    // hold. Measured in the app, shown and at its peak while opening: 230
    // bytes an empty line, 550 a line of a few words over an idle app of
    // 220 MB, so that a sheet of a million short lines took 670 MB. At this
    // bound short lines stay under 450 MB.
    static constexpr qsizetype kMaxLines = 400'000;
    static constexpr qsizetype kNoBound = std::numeric_limits<qsizetype>::max();

    // The lines text holds: its line ends ("\r\n" is one) and one more, as
    // the importers split lines.
    static qsizetype line_count(QStringView text);
    // The paragraphs sheet Markdown makes: each line one, each table flag's
    // line as many as its table shows cells and lines after it.
    static qsizetype of_sheet(QStringView markdown, qsizetype bound = kNoBound);
    // The same for Markdown or text not yet read into the sheet's form: a
    // pipe table's header and rows count as their cells (and its separator
    // line as none), as the readers make a table of them.
    static qsizetype of_source(QStringView text, qsizetype bound = kNoBound);
    // How many tables the calling thread's counts have read (what a count
    // cost, for a caller that must not read more than it needs).
    static quint64 tables_read_here();
};
