#pragma once

#include <QList>
#include <QStringList>
#include <QTextEdit>

namespace lumra_test {

// The texts a view's marks of a kind cover (misspelt words, sentences the
// grammar checker cannot link), in order.
QStringList marked_texts(const QList<QTextEdit::ExtraSelection> &marks);

} // namespace lumra_test
