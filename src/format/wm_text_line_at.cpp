#include "format/wm_text_line_at.h"

QTextLine wm_text_line_at(const QTextLayout &layout, int pos)
{
    const int lines = layout.lineCount();
    if (lines == 0)
        return {};
    // The lines stand in text order, each ending where the next starts: the
    // first that ends past pos holds it.
    int first = 0;
    for (int hi = lines; first < hi;) {
        const int mid = first + (hi - first) / 2;
        const QTextLine line = layout.lineAt(mid);
        if (line.textStart() + line.textLength() > pos)
            hi = mid;
        else
            first = mid + 1;
    }
    if (first < lines)
        return layout.lineAt(first);
    const QTextLine last = layout.lineAt(lines - 1);
    return pos == last.textStart() + last.textLength() ? last : QTextLine();
}
