#pragma once

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QString>

// Puts a web page and/or plain text on the clipboard, as another program's
// copy does (an empty argument is left out). Header only: the benchmarks
// paste the same way the tests do.
namespace clipboard_content {

inline void put(const QString &html, const QString &text)
{
    auto *mime = new QMimeData;
    if (!html.isEmpty())
        mime->setHtml(html);
    if (!text.isEmpty())
        mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
}

} // namespace clipboard_content
