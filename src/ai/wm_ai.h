#pragma once

#include "format/wm_text_attachment.h"

#include <QAction>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QMenu;

// The AI cycle's announcements, posted on the main queue.
// {"messages", "key", "cur_msg", "ai_type"}: an answer arrived.
inline const QString WM_AI_GOTRESULT = QStringLiteral("WM_AI_GOTRESULT");
// {"key"} each.
inline const QString WM_AI_NOTEXISTS = QStringLiteral("WM_AI_NOTEXISTS");
inline const QString WM_AI_PENDING = QStringLiteral("WM_AI_PENDING");
inline const QString WM_AI_RATELIMITED = QStringLiteral("WM_AI_RATELIMITED");
inline const QString WM_AI_ERR = QStringLiteral("WM_AI_ERR");

// A menu item of an AI command: carries its feature id (also as the
// "feature_id" property, which the menu rule reads).
class wm_AIMenuItem : public QAction
{
    Q_OBJECT
public:
    wm_AIMenuItem(const QString &feature_id, const QString &title, QObject *parent = nullptr);
    const QString &feature_id() const { return m_feature_id; }

private:
    QString m_feature_id;
};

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
    // YES when the signed-in user has a mobile number bound (AI actions
    // need one).
    static bool check_mobile();
    // The inline objects of AI placeholders in displayed text: the object
    // cached under the key, or a new one made from key, context and flag and
    // cached (the renderer's cache, wm_TextAttachmentAI::cached). Never null.
    wm_TextAttachmentPtr get_text_attachment_for_ai(const QString &key, const QString &context, bool in_unorderlist);
    wm_TextAttachmentPtr get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                            bool in_unorderlist);
    // Drops the cached placeholder objects; the next render makes new ones.
    void clear_cached_text_attachments();
    // The editor's record of an answer the user edited while it waits to be
    // kept or discarded: keeping or continuing it uses the edited text.
    void editor_edited_ai(const QString &key, const QString &new_cur_msg);
    QString edited_ai(const QString &key) const { return m_edited_ai.value(key); }
    // The region of key left the sheet (kept or discarded).
    void editor_deleted_ai(const QString &key) { m_edited_ai.remove(key); }

    // What the sync client reports of queued requests (any thread; the
    // notifications go out on the main queue).
    // The server refused AI requests for now: a chat's request is dropped
    // for good; WM_AI_PENDING.
    void ai_pending(const QString &key, bool for_subscripted);
    // Too many requests: the chats forget the key; WM_AI_RATELIMITED.
    void ai_rate_limited(const QString &key);
    // The request failed for good; WM_AI_ERR.
    void ai_err(const QString &key);
    // Answers stored for updated (WM_AI_GOTRESULT each, with the stored
    // messages) and requests the server no longer knows (WM_AI_NOTEXISTS).
    void downloaded_ai_keys(const QStringList &updated, const QStringList &not_exists);
    // ---- AI commands in menus (wm_ai_menu.cpp) ----
    // The feature ids offered at the caret; "-" stands for a separator.
    // Least form: the ten commands, whatever the caret context.
    QStringList get_ai_menuitems_with_full_empty(bool full_empty, bool at_empty, bool including_ask_ai) const;
    // The sub-commands of a feature (none yet).
    QStringList get_ai_sub_menuitems(const QString &feature_id) const;
    // Inserts one wm_AIMenuItem per id into menu from insert_pos on (appends
    // below 1); a feature with sub-commands gets a submenu instead of the
    // action. action runs with the chosen item.
    void create_ai_menu_in(QMenu *menu, qsizetype insert_pos, const QStringList &items,
                           const std::function<void(wm_AIMenuItem *)> &action);
    // The AI type of a feature; "" for an id not listed.
    QString get_ai_type_by_feature_id(const QString &feature_id) const;
    QString get_feature_id_by_ai_type(const QString &ai_type) const;
    // Where the answer of an AI type goes when asked from a place ("editor",
    // "chat"): the type's configured place, else the caller's.
    QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) const;
    // Whether AI commands chosen in the editor's command popup can be carried
    // out (the assistant is not built yet: NO, and the popup leaves them out).
    bool popup_commands_available() const { return false; }
    // The current sheet's chat waits for an answer (no chat yet: NO).
    bool chat_ai_is_thinking() const { return false; }

private:
    QHash<QString, QString> m_edited_ai;
};
