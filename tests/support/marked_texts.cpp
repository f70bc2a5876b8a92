/*
 * Reduces a view's extra selections to the text each cursor spans, order kept.
 */
#include "marked_texts.h"

namespace lumra_test {

QStringList marked_texts(const QList<QTextEdit::ExtraSelection> &marks)
{
    QStringList out;
    for (const QTextEdit::ExtraSelection &m : marks)
        out.append(m.cursor.selectedText());
    return out;
}

} // namespace lumra_test
