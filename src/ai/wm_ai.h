#pragma once

#include "format/wm_text_attachment.h"

#include <QHash>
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

    // The one AI manager (GUI thread).
    static wm_AI *shared_ai();
    // The inline objects of AI placeholders in displayed text: the object
    // cached under the key, or a new one made from key, context and flag and
    // cached. Never null.
    wm_TextAttachmentPtr get_text_attachment_for_ai(const QString &key, const QString &context, bool in_unorderlist);
    wm_TextAttachmentPtr get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                            bool in_unorderlist);
    // Drops the cached placeholder objects; the next render makes new ones.
    void clear_cached_text_attachments();
    // The editor's record of an answer the user edited while it waits to be
    // kept or discarded: keeping or continuing it uses the edited text.
    void editor_edited_ai(const QString &key, const QString &new_cur_msg) { m_edited_ai.insert(key, new_cur_msg); }
    QString edited_ai(const QString &key) const { return m_edited_ai.value(key); }
    // The region of key left the sheet (kept or discarded).
    void editor_deleted_ai(const QString &key) { m_edited_ai.remove(key); }

private:
    QHash<QString, wm_TextAttachmentPtr> m_ai_attachments, m_ai_confirm_attachments;
    QHash<QString, QString> m_edited_ai;
};
