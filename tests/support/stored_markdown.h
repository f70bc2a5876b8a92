#pragma once

#include "export/wm_import_markdown.h"

#include <QString>
#include <QStringList>

namespace lumra_test {

// A sheet's stored text from Markdown, as a user's import or paste makes it:
// fences, tables and footnotes have their own stored forms, and Markdown put
// into the store as it is shows them as plain paragraphs.
inline QString stored_markdown(const QString &markdown)
{
    wm_ImportMarkdown im;
    im.init_with_text(markdown);
    QString text;
    im.import([&](bool ok, bool, const QStringList &contents) {
        text = ok && !contents.isEmpty() ? contents.first() : QString();
    });
    return text;
}

} // namespace lumra_test
