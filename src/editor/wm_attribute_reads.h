#pragma once

#include "platform/wm_range.h"

#include <QList>
#include <QtGlobal>

class wm_Editor;

// Reads of the editor's character attributes that answer many positions of
// a paragraph in one walk of its fragments, and the count of fragments such
// reads have walked. A character's attribute read on its own
// (wm_Editor::char_attribute) walks its paragraph from the start: asked for
// every match of a long paragraph, the walks grow with matches times
// fragments. The count is what tests and benches check grows with the
// paragraphs instead.

// Those of ranges (ascending) the editor shows: none of their characters is
// hidden syntax or folded away (what wm_Editor::is_range_shown answers of
// one), each paragraph read once for all of its ranges.
QList<wm_Range> wm_shown_ranges(const wm_Editor &editor, const QList<wm_Range> &ranges);

// Fragments walked by attribute reads since the program started; reads add
// to it as they walk.
qint64 wm_attribute_fragments_read();
void wm_count_attribute_fragments(qint64 fragments);
