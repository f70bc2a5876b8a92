// The AI manager's placeholder objects in displayed text.
#include "ai/wm_ai.h"

wm_AI *wm_AI::shared_ai()
{
    // C++ runs this initialiser once even when threads race for the first call. Nothing here
    // deletes the object, so the pointer stays valid until the process ends.
    static wm_AI *ai = new wm_AI();
    return ai;
}

wm_TextAttachmentPtr wm_AI::get_text_attachment_for_ai(const QString &key, const QString &context,
                                                       bool in_unorderlist)
{
    // False selects the object of a request still on its way, true that of an answer waiting to be
    // kept.
    return wm_TextAttachmentAI::cached(key, false, context, in_unorderlist);
}

wm_TextAttachmentPtr wm_AI::get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                               bool in_unorderlist)
{
    return wm_TextAttachmentAI::cached(key, true, context, in_unorderlist);
}

void wm_AI::clear_cached_text_attachments()
{
    wm_TextAttachmentAI::clear_cache();
}

void wm_AI::editor_edited_ai(const QString &key, const QString &new_cur_msg)
{
    // The edit is recorded by key first, so it is kept even when no flag object is cached.
    m_edited_ai.insert(key, new_cur_msg);
    // The flag object holds the answer the editor finds before it.
    if (wm_TextAttachmentAI *object = wm_TextAttachmentAI::cached_confirm(key))
        object->cur_msg = new_cur_msg;
}
