// The objects behind the AI placeholders in sheet text: "![ait:K?C]" while a
// request is on its way, "![aic:K?C]" while its answer waits to be kept. C
// is the conversation, gzip-compressed JSON in Base64.
#include "ai/wm_ai.h"

#include "platform/wm_dispatch.h"
#include "store/wm_string_utils.h"

namespace {

wm_TextAttachmentAI *as_ai(const wm_TextAttachmentPtr &object, bool confirm)
{
    auto *ai = dynamic_cast<wm_TextAttachmentAI *>(object.data());
    return ai && ai->is_confirm() == confirm ? ai : nullptr;
}

wm_TextAttachmentPtr new_placeholder(const QString &key, bool confirm, const QString &context, bool in_unorderlist)
{
    auto *ai = new wm_TextAttachmentAI(confirm);
    ai->set_key(key);
    wm_AI::set_full_context_json(ai, context);
    ai->in_unorderlist = in_unorderlist;
    return wm_TextAttachmentPtr(ai);
}

} // namespace

void wm_AI::set_full_context_json(wm_TextAttachmentAI *attachment, const QString &context)
{
    if (!attachment)
        return;
    attachment->context = context;
    attachment->user_msg = QStringLiteral("");
    attachment->got_result = QStringLiteral("");
    attachment->cur_msg = QStringLiteral("");
    const QVariantList messages =
        wm_StringUtils::array_from_compressed_base64_json_str(context).value_or(QVariantList());
    if (messages.isEmpty())
        return;
    attachment->user_msg = get_user_msg_from_messages(messages);
    if (attachment->is_confirm())
        attachment->cur_msg = get_cur_msg_from_messages(messages);
    else
        attachment->got_result = get_cur_msg_from_messages(messages);
}

void wm_AI::set_cur_msg(wm_TextAttachmentAI *attachment, const QString &text)
{
    if (!attachment)
        return;
    QVariantList messages =
        wm_StringUtils::array_from_compressed_base64_json_str(attachment->context).value_or(QVariantList());
    // Only a readable conversation is rewritten; anything else is written
    // back as it came, while the answer shown follows the user's edit.
    if (messages.isEmpty()) {
        attachment->cur_msg = text;
        return;
    }
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages.at(i).toMap().value(QStringLiteral("role")).toString() == QLatin1String("assistant")) {
            messages[i] = QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"), text}};
            break;
        }
    set_full_context_json(attachment, wm_StringUtils::compressed_base64_json_str_from_array(messages));
}

void wm_AI::install_placeholder_source()
{
    wm_TextAttachmentAI::install_source(
        [](const QString &key, bool confirm, const QString &context, bool in_unorderlist) -> wm_TextAttachmentPtr {
            if (!wm_Dispatch::is_main_thread())
                return new_placeholder(key, confirm, context, in_unorderlist);
            wm_AI *manager = shared_ai();
            return confirm ? manager->get_text_attachment_for_ai_confirm(key, context, in_unorderlist)
                           : manager->get_text_attachment_for_ai(key, context, in_unorderlist);
        });
}

wm_TextAttachmentPtr wm_AI::cached_placeholder(const QString &key, const QString &context, bool in_unorderlist,
                                               bool confirm, bool *made)
{
    QHash<QString, wm_TextAttachmentPtr> &cache = wm_TextAttachmentAI::cache(confirm);
    const wm_TextAttachmentPtr cached = cache.value(key);
    *made = !as_ai(cached, confirm);
    if (!*made)
        return cached;
    const wm_TextAttachmentPtr object = new_placeholder(key, confirm, context, in_unorderlist);
    cache.insert(key, object);
    return object;
}

wm_TextAttachmentPtr wm_AI::get_text_attachment_for_ai(const QString &key, const QString &context,
                                                       bool in_unorderlist)
{
    bool made = false;
    const wm_TextAttachmentPtr object = cached_placeholder(key, context, in_unorderlist, false, &made);
    // A new object replays its request's stored state once (the outcome is
    // announced later and drops it from the cache). Without a row and
    // without an answer in the flag it was asked on another device: the
    // server is asked about it.
    if (made)
        replay_request(key, static_cast<wm_TextAttachmentAI *>(object.data())->got_result.isEmpty());
    return object;
}

wm_TextAttachmentPtr wm_AI::get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                               bool in_unorderlist)
{
    bool made = false;
    return cached_placeholder(key, context, in_unorderlist, true, &made);
}

void wm_AI::clear_cached_text_attachments()
{
    wm_TextAttachmentAI::clear_cache();
}
