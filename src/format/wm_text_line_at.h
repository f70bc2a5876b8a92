#pragma once

#include <QTextLayout>

// The line of a laid-out QTextLayout that holds position pos of its text
// (the first for a position before the text, the last for the text's end;
// an invalid line past it, or with no lines), as
// QTextLayout::lineForTextPosition() answers, found by halving
// over the lines' text ranges alone.
//
// Qt's own call itemizes the text first when the layout holds no shaping:
// a paragraph longer than wm_LayoutManager::kCachedBlockLength lets its
// shaping go once its lines are set, so each caret placed after a key in
// it took up the script items of the whole paragraph again to find one
// line (profiled: some 90 M instructions a key in a million characters).
QTextLine wm_text_line_at(const QTextLayout &layout, int pos);
