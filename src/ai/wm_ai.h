#pragma once

#include <QString>
#include <QVariantList>

// The AI assistant. For now only the step that the store applies to every
// polled answer before it keeps it; the assistant itself comes later.
class wm_AI
{
public:
    // A new list with the same messages ({"role", "content"} maps) in the same
    // order, the content of the last "assistant" message replaced by its
    // processed text for ai_type. Never fails; no effect on the store.
    static QVariantList process_cur_output_content(const QVariantList &messages, const QString &ai_type);

    // The processing of one answer text. Least form until the assistant's
    // importer exists: the text as the server gave it.
    static QString process_output_text(const QString &text, const QString &ai_type);
};
