// The AI manager's placeholder objects in displayed text.
#include "ai/wm_ai.h"

wm_AI *wm_AI::shared_ai()
{
    static wm_AI *ai = new wm_AI();
    return ai;
}

static wm_TextAttachmentPtr cached_ai_object(QHash<QString, wm_TextAttachmentPtr> &cache, bool confirm,
                                             const QString &key, const QString &context, bool in_unorderlist)
{
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    auto *o = new wm_TextAttachmentAI(confirm);
    o->set_key(key);
    o->context = context;
    o->in_unorderlist = in_unorderlist;
    wm_TextAttachmentPtr p(o);
    cache.insert(key, p);
    return p;
}

wm_TextAttachmentPtr wm_AI::get_text_attachment_for_ai(const QString &key, const QString &context,
                                                       bool in_unorderlist)
{
    return cached_ai_object(m_ai_attachments, false, key, context, in_unorderlist);
}

wm_TextAttachmentPtr wm_AI::get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                               bool in_unorderlist)
{
    return cached_ai_object(m_ai_confirm_attachments, true, key, context, in_unorderlist);
}

void wm_AI::clear_cached_text_attachments()
{
    m_ai_attachments.clear();
    m_ai_confirm_attachments.clear();
}

void wm_AI::editor_edited_ai(const QString &key, const QString &new_cur_msg)
{
    m_edited_ai.insert(key, new_cur_msg);
    // The flag object holds the answer the editor finds before it.
    if (auto *object = dynamic_cast<wm_TextAttachmentAI *>(m_ai_confirm_attachments.value(key).data()))
        object->cur_msg = new_cur_msg;
}
