#pragma once

#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"

#include <QStringList>
#include <QTextCursor>

// Helpers of the text storage tests: rendering, typing as a text view does,
// and the flags of the inline objects and tables they edit around.
namespace storage_test {

inline wm_AttributedString render(const QString &md)
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(md, wm_Range::none(), QString(),
                                                                    QString(), QString(), QString(), 40.0);
}

// Types text at pos the way a text view does: one insertion in the document.
inline void type_at(wm_TextStorage &s, qsizetype pos, const QString &text)
{
    QTextCursor c(s.document());
    c.setPosition(int(pos));
    c.insertText(text);
}

inline QString link_flag(const QString &text, const QString &url)
{
    return QStringLiteral("![lnk:%1?%2?]")
        .arg(QString::fromLatin1(text.toUtf8().toBase64()), QString::fromLatin1(url.toUtf8().toBase64()));
}

inline QString footnote_flag(const QString &text) { return wm_MarkdownUtils::footnote_flag_with_text(text); }

// The flag of a table of rows x cols cells, filled row by row from cells.
inline QString table_flag(int rows, int cols, const QStringList &cells)
{
    wm_Table t;
    t.set_size(rows, cols);
    t.set_has_row_header(rows > 1);
    for (int i = 0; i < rows * cols && i < cells.size(); ++i)
        t.set_cell(i / cols, i % cols, cells.at(i));
    return QStringLiteral("![tbl:") + t.get_table_text() + QLatin1Char(']');
}

// Markdown with every newline character written as "\n", as the storage
// writes it back: each ends a paragraph, and "\n" is what every writer of
// the program writes.
inline QString with_lf_newlines(QString md)
{
    for (const QChar c : {QChar(u'\r'), QChar(0x0085), QChar(0x2028), QChar(0x2029)})
        md.replace(c, QLatin1Char('\n'));
    return md;
}

} // namespace storage_test
