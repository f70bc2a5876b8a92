#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The inline content of one block (a paragraph, a list item, a table cell, a
// footnote paragraph) as the Markdown writer collects it, run by run, and
// writes it once the block ends, so that every emphasis can be placed where
// a CommonMark reader finds it:
// - one emphasis spans the code spans, links, images and notes inside it,
//   and the italic inside a bold phrase ("**a `b` c**" stays one bold span
//   instead of two that end in a blank, which readers do not take for
//   emphasis);
// - blanks at a span's edges stand outside its delimiters, and so does
//   punctuation where it would keep a delimiter from opening or closing
//   (a bold phrase ending in "。" right before more text);
// - characters that would begin another block at the start of the line (a
//   "#", "- ", "+ ", "1. ", leading blanks that would make indented code)
//   are escaped.
// Text is escaped here; atoms (code spans, links, images, note references)
// arrive finished.
class wm_MarkdownInline
{
public:
    enum Mark : unsigned { Del = 1, Bold = 2, Italic = 4, All = 7 };

    // marks: the piece's own; unsaid: the marks its run could not carry
    // (a run has one format: italic text cannot say it is bold too), which
    // it takes from the text on both sides when both have them.
    void add_text(QStringView text, unsigned marks, unsigned unsaid);
    void add_atom(const QString &markdown, unsigned marks, unsigned unsaid = All);
    bool is_empty() const { return m_pieces.empty(); }
    // The collected content as Markdown; the collection is emptied.
    // line_start: the content begins a line (after its block's prefix).
    QString take(bool line_start);

    // \ < > _ * ` | ~ [ ] preceded by a backslash, and "&" where it would
    // begin an entity.
    static void append_escaped(QString &out, QStringView text);
    // A code span that shows text as it stands: fenced by more backquotes
    // than any run inside, padded where a backquote or blanks touch its ends.
    static QString code_span(QStringView text, bool escape_pipes);
    // Escapes what would make a line that begins with it another block.
    static void escape_line_start(QString &md);
    // The language a comment line names for the code block after it, as a
    // fence's info: one word of the letters languages are named with; ""
    // for any other comment (which stays out of the file).
    static QString fence_language(QStringView comment);

private:
    struct Piece
    {
        QString text; // raw text, or finished Markdown for an atom
        unsigned marks = 0;
        unsigned unsaid = 0;
        bool atom = false;
    };
    std::vector<Piece> m_pieces;
};
