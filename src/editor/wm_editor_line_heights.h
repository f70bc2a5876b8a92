#pragma once

#include "format/wm_layout_manager.h"

// The main editor's line heights: every line gets the full line height the
// renderer computed for its paragraph kind (headings of levels 1 to 4 their
// own), with half of the extra spacing above the text, and a line that holds
// an inline object taller than the line grows to the object plus that spacing
// above and below. The settings' font families "Merriweather" (no spacing
// above the text, headings at the normal metrics) and "Synonym" (headings at
// the normal metrics) are treated apart.
//
// Reads the renderer's metrics at every line and the settings at every
// paragraph's first, so a settings change needs only a new layout.
class wm_EditorLineHeights : public wm_LineHeightDelegate
{
public:
    // Stateless: one serves every editor, and a storage may outlive the
    // editor that showed it.
    static wm_EditorLineHeights *shared()
    {
        static wm_EditorLineHeights rule;
        return &rule;
    }
    // How many times the rule sought a document position among the
    // document's pieces since start, on this thread (diagnostics: a line
    // costs a few such searches, not one for each of its characters; each
    // is a search of all the pieces, a character's each in a line of marks).
    static qint64 positions_sought();
    // How many times the rule read a paragraph's kind and the settings' font
    // since start, on this thread (diagnostics: once a paragraph laid out,
    // not once a line).
    static qint64 paragraph_facts_read();
    // How many characters of paragraphs the rule took up to walk their
    // pieces since start, on this thread (diagnostics: a paragraph laid out
    // in order is taken up once; a line set out of order, after an edit or
    // shaped alone, takes up none of it).
    static qint64 characters_taken();
    void should_set_line_fragment(const QTextBlock &block, const QTextLine &line, LineFragment &fragment) override;
};
