#pragma once

#include "platform/wm_attributed_string.h"

#include <QString>
#include <QVariant>

// Markdown of displayed text written run by run, in text order: characters
// unchanged, each inline object as its flag, each table once as its flag
// and a newline. wm_MarkdownRenderer::full_string writes an attributed text
// with it; a storage writes its document's fragments with it directly.
class wm_FullStringWriter
{
public:
    explicit wm_FullStringWriter(qsizetype reserve = 0) { m_out.reserve(reserve); }
    void append(QStringView chars, const wm_Attributes &attrs);
    // The same with the run's object and table given (invalid: none).
    void append(QStringView chars, const QVariant &attachment, const QVariant &table);
    QString take() { return std::move(m_out); }

private:
    QString m_out;
    QVariant m_last_table;
};
