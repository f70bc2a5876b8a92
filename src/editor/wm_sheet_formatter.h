#pragma once

#include "platform/wm_attributed_string.h"

// The character rules of whole-sheet formatting on one paragraph (or one
// table cell) of displayed text, with no widget and no storage: remove
// spaces, a space between Chinese and Latin words, full-width punctuation,
// in that order. The text keeps its hidden syntax; only runs that hold no
// inline object and are neither inline code, a bare URL nor hidden syntax
// are changed, and a character's neighbours are looked up past hidden
// syntax within the paragraph. Characters are visited as composed
// sequences (a surrogate pair and its marks are one).
//
// The answer is the paragraph as it reads after the rules: characters the
// rules kept carry their own attributes (inline objects included), new ones
// the attributes of the run they went into. The storage renders it again
// when it is written, so only its characters and objects matter.
class wm_SheetFormatter
{
public:
    struct Options
    {
        bool remove_spaces = false;
        bool insert_space_between_words = false;
        bool fullwidth_punctuation = false;
        // The paragraph is a table cell: a line break closes open quotations.
        bool in_table_cell = false;
        // The paragraph ends the whole text: white space that ends it is
        // only removed once the walk is over.
        bool ends_text = false;
    };

    // Whether the paragraph changed; out receives it as it reads after the rules.
    static bool format_para(const wm_AttributedString &para, const Options &options, wm_AttributedString *out);
    // The same for the paragraph in range of a longer text.
    static bool format_para(const wm_AttributedString &text, wm_Range range, const Options &options,
                            wm_AttributedString *out);

    // Character classes the rules test (on a sequence's first unit).
    static bool is_white_space(QChar c);
    static bool is_line_break(QChar c);
    static bool is_punctuation(QChar c);
    // The same straight from the Unicode tables.
    static bool is_punctuation_by_category(QChar c);
    static bool is_latin_word_char(QChar c);
    static bool is_latin_letter(QChar c);
    static bool is_other_script(QChar c);
    // Full-width form of an ASCII mark of the table, a null QChar for any other.
    static QChar fullwidth_form(QChar c);
};
