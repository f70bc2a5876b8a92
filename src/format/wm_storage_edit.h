#pragma once

#include "format/wm_packed_text.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_range.h"

#include <functional>

class wm_TextStorage;

// One character edit of a text storage together with what undoes it: the
// funnel of every Markdown text view that edits (the editor, the footnote
// editor, the tiny editor). The storage re-renders the edited paragraphs, and
// a re-render may complete or break a flag (an inline object, a table), so
// the inverse is worked out from the paragraphs around the edit as they were
// and as they are: only the replaced characters when the re-render kept every
// character around them, else those whole paragraphs. The paragraphs as they
// were are not copied ahead of the edit: the re-render reads them anyway and
// keeps them for the inverse (see wm_TextStorage::EditedParagraphs).
struct wm_StorageEdit
{
    wm_Range range;             // the edit, clamped to the text
    qsizetype old_length = 0;   // the text's length before it
    qsizetype start = 0;        // where the paragraphs below start
    // The paragraphs the re-render may rewrite, as they were: empty when
    // the edit's own write was the only one (the inverse is then the
    // replaced text alone). Packed when long, as inverse_text.
    wm_PackedText before;
    bool objects_changed = false; // an inline object was taken, given or moved
    wm_Range inverse_range;     // what the undo replaces …
    // … and with what: a long text packed, as it was read in pieces (the
    // undo of a long paste kept what it took away as a million attribute
    // sets and id strings, and read it whole first).
    wm_PackedText inverse_text;
    // The para id of the paragraph the edit joined to the one before it,
    // its break taken away and none written: the inverse breaks the
    // paragraph there again, and gives the second part this id (rendered
    // anew it took a new one, and a Redo of a paste's closing line break
    // gave the paragraph after the paste another id). Empty otherwise.
    QString joined_id;

    // Clamps range to s, replaces it by text (re-rendered like typing), and
    // answers the edit with its inverse. around, when given, runs the
    // replacement itself (a view counting its own edits wraps it). shown,
    // when given, is s's whole displayed text as it stands, which the caller
    // read already: the paragraphs as they were are taken from it.
    static wm_StorageEdit replace(wm_TextStorage *s, wm_Range range, const wm_AttributedString &text,
                                  const std::function<void(const std::function<void()> &)> &around = {},
                                  const wm_AttributedString *shown = nullptr);
    // How long a replaced text is read in pieces and kept packed, and the
    // pieces' length: a piece of a text of empty paragraphs read whole
    // costs some 300 bytes a character until it is packed.
    static constexpr qsizetype kPackedFrom = 16384;
    // A range clamped to a text of len characters (not found: at the end).
    static wm_Range clamp(wm_Range r, qsizetype len);
};
