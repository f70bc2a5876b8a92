#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The inline content of one block (a paragraph, a list item, a table cell, a
// footnote paragraph) as the Markdown writer collects it, run by run, and
// writes it once the block ends, so that every emphasis reads back, by the
// flanking rules of CommonMark, as the very span the sheet holds:
// - each piece comes with every mark it stands in (the italic inside a bold
//   phrase is bold too), so spans open and close where the sheet's do; one
//   that overlaps another without nesting is parted where it must be;
// - a span's delimiters are "*", "**" and "~~", "_" and "__" where a
//   delimiter of the same character right beside it would run into it
//   ("*a*__b__"); where no delimiter can open or close beside a letter (a
//   bold phrase ending in "。" right before more text), that letter is
//   written as a character reference;
// - blanks at a span's edges stand outside its delimiters;
// - characters that would begin another block at the start of the line (a
//   "#", "- ", "+ ", "1. ", leading blanks that would make indented code)
//   are escaped.
// Text is escaped here; atoms (code spans, links, images, note references)
// arrive finished.
class wm_MarkdownInline
{
public:
    enum Mark : unsigned { Del = 1, Bold = 2, Italic = 4, All = 7 };

    // marks: every mark the piece stands in.
    void add_text(QStringView text, unsigned marks);
    // An object (a link, a picture, a note) the sheet holds inside a span
    // carries its marks; bridges: it also takes the marks that the text on
    // both sides has (a sheet written before objects carried marks ended
    // them at the object and opened them again after it).
    void add_atom(const QString &markdown, unsigned marks, bool bridges = false);
    // A code span; one right after another under the same marks joins it
    // (two spans side by side would read as one with backquotes inside), and
    // so do backquotes of text right beside it: the sheet holds a span's
    // backquotes so.
    void add_code(QStringView code, unsigned marks, bool escape_pipes);
    bool is_empty() const { return m_pieces.empty(); }
    // The last character collected (of the text, or of an atom's Markdown);
    // QChar() when nothing is.
    QChar last_collected() const { return m_pieces.empty() ? QChar() : m_pieces.back().text.back(); }
    // The collected content as Markdown; the collection is emptied.
    // line_start: the content begins a line (after its block's prefix).
    QString take(bool line_start);

    // \ < > _ * ` | ~ [ ] preceded by a backslash, and "&" where it would
    // begin an entity; underscores between two letters or digits stand as
    // they are (no reader takes them for emphasis).
    static void append_escaped(QString &out, QStringView text) { append_text(out, text, false, false); }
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
        bool atom = false;
        bool bridges = false;
        bool code = false; // text is the code of a code span
        bool escape_pipes = false;
    };
    // append_escaped, the first or the last character as a character
    // reference when asked.
    static void append_text(QString &out, QStringView text, bool first_as_reference, bool last_as_reference);
    std::vector<Piece> m_pieces;
};
