#pragma once

#include "ai/wm_ai_message.h"
#include "format/wm_text_attachment.h"

#include <QAction>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMenu;

// The AI cycle's announcements, posted on the main queue with no object.
// {"messages", "key", "cur_msg", "ai_type"}: an answer arrived; "cur_msg" is
// the answer text (a string), "messages" the whole list, answer last.
inline const QString WM_AI_GOTRESULT = QStringLiteral("WM_AI_GOTRESULT");
// {"key"} each: the server no longer has the request; it refuses requests
// for now; too many requests; the request failed for good.
inline const QString WM_AI_NOTEXISTS = QStringLiteral("WM_AI_NOTEXISTS");
inline const QString WM_AI_PENDING = QStringLiteral("WM_AI_PENDING");
inline const QString WM_AI_RATELIMITED = QStringLiteral("WM_AI_RATELIMITED");
inline const QString WM_AI_ERR = QStringLiteral("WM_AI_ERR");

// A menu item of an AI action: carries its feature id (also as the
// "feature_id" property, which the menu rule reads). Groups carry theirs too
// and open a submenu instead of running.
class wm_AIMenuItem : public QAction
{
    Q_OBJECT
public:
    wm_AIMenuItem(const QString &feature_id, const QString &title, QObject *parent = nullptr);
    // A separator item (feature id "-").
    static wm_AIMenuItem *separator_item(QObject *parent = nullptr);
    const QString &feature_id() const { return m_feature_id; }

private:
    QString m_feature_id;
};

// The AI assistant's manager: one vocabulary for every AI entry point
// (feature ids, AI types, where answers go, commands, menus), the request
// queue in the local store and what the sync cycle reports of it, the
// placeholder objects of requests and answers in sheet text, the processing
// of answers, the user's presets and the recently used actions.
//
// Words: a feature id names an action as the user picks it (and is the key
// of its title); an AI type is what a request carries to the server; a
// result target is where an answer goes: "editor", "chat" or "from" (where
// it was asked).
//
// Threads: lookups, menus, placeholders and presets on the GUI thread. The
// sync cycle calls the report methods (downloaded_ai*, not_exists_ai,
// ai_pending, ai_rate_limited, ai_err) and process_cur_output_content from
// its workers: their store work runs on the caller's thread, everything that
// touches the placeholder caches or posts a notification goes to the main
// queue.
class wm_AI
{
public:
    // The one AI manager, made on first use. The first call comes from the
    // GUI thread (the program's start or the first menu).
    static wm_AI *shared_ai();

    // ---- vocabulary (wm_ai_vocabulary.cpp) -------------------------------------
    // The built-in feature ids other than "ask_ai", in table order (33).
    static const QStringList &builtin_feature_ids();
    // The top-level feature ids of an AI menu: full_empty (no text in the
    // sheet) wins over at_empty (the caret on an empty line); "ask_ai" only
    // when including_ask_ai.
    static QStringList get_ai_menuitems_with_full_empty(bool full_empty, bool at_empty, bool including_ask_ai);
    // The result target of an AI type; from when the type has no entry or
    // its entry is "from". Never null.
    QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) const;
    // "" when the feature id is no action.
    QString get_ai_type_by_feature_id(const QString &feature_id) const;
    // The first feature id (in table order) of the type; "" when none.
    QString get_feature_id_by_ai_type(const QString &ai_type) const;
    // Whether the type may run without text; NO for an unknown type.
    bool get_ai_type_allows_empty(const QString &ai_type) const;
    // The group table (group feature id -> its ordered items, "-" a
    // separator); a group's list, empty when the id is no group.
    QHash<QString, QStringList> get_ai_sub_menuitems() const;
    QStringList get_ai_sub_menuitems(const QString &feature_id) const;
    // YES when the text, without one leading "/", is exactly a command
    // (case matters).
    bool is_command(const QString &text) const;
    // The feature id of the first command equal to the text ignoring case
    // (the text is compared as given: a "/" is not removed); "" when none.
    QString get_feature_id_by_command(const QString &text) const;
    // The plain command of a feature: the first one without ": " or "：";
    // "" when none (as for "ask_ai").
    QString get_command_by_feature_id(const QString &feature_id) const;
    // Rebuilds the command table from the titles, then enters the presets.
    void update_commands();
    // What the user typed into the chat: {"feature_id", "command_text",
    // "input_text"}. A "/" followed by exactly a command runs that feature
    // (input_text ""); "/" followed by the brainstorm word brainstorms on the
    // text after the slash; everything else is a question ("ask_ai") with
    // the text as typed (trailing blanks and line breaks removed).
    QVariantMap check_ai_command(const QString &typed);

    // ---- menus (wm_ai_menu.cpp) ------------------------------------------------
    // Fills menu from insert_pos on (appends when below 1) with one
    // wm_AIMenuItem per feature id: "-" a separator, a group a submenu (no
    // action), an action an item that calls action when chosen.
    void create_ai_menu_in(QMenu *menu, qsizetype insert_pos, const QStringList &items,
                           const std::function<void(wm_AIMenuItem *)> &action);
    // The title of a feature id in menus ("..." after "ask_ai" and
    // "ai_brainstorm").
    static QString menu_title(const QString &feature_id);

    // ---- presets and history (wm_ai_presets.cpp) -------------------------------
    // Reloads the user's presets (info "ai_preset") into the tables: each
    // complete preset (ai_type, text, command) answers in the chat, is its
    // own feature id and runs by its command. Never overrides a built-in;
    // the rows of the presets loaded before are replaced. GUI thread.
    void updated_presets();
    // The sync stored new presets (any thread): enters them on the GUI
    // thread as updated_presets would, without reading the store.
    static void stored_presets_changed(const QVariantList &presets);
    // The complete presets whose "for_empty" equals the flag, stored order.
    // Presets, history and commands are read again from a store opened (or
    // replaced) since they were last loaded.
    QVariantList load_presets(bool for_empty);
    // Refills the recently used actions from info "ai_history".
    void load_history();
    // Most recent first.
    QStringList get_history();
    // Records a use of a built-in action (not "ask_ai", not a preset) and
    // stores the list.
    void update_history(const QString &feature_id);

    // ---- request life cycle (wm_ai_lifecycle.cpp) ------------------------------
    // A new request key: 32 lower-case hex digits.
    static QString create_key();
    // Whether a text is a request key the queue takes (32 lower-case hex).
    static bool is_request_key(const QString &key);
    // The content of the last "assistant" / "user" message; "" when none.
    static QString get_cur_msg_from_messages(const QVariantList &messages);
    static QString get_user_msg_from_messages(const QVariantList &messages);
    // Sets the content of the last "assistant" message; nothing without one.
    static void replace_cur_msg_in_messages(QVariantList &messages, const QString &cur_msg);
    // The context of a new chat request from the shown messages: commands,
    // the trailing prompt, other roles and all but the last of a run of one
    // role left out.
    static QVariantList clone_messages_to_contexts(const wm_AIMessageList &messages);
    // The shown messages of a stored chat list ("ai_cmd" entries become
    // "/command" user messages; other roles are dropped).
    static wm_AIMessageList clone_contexts_to_messages(const QVariantList &contexts);
    // A sheet's chat asked: it waits for key and shows the question. One
    // store transaction.
    static void ai_thinking_in_sheet(const QString &sheet_guid, const QString &key, const QString &msg_content);
    // A sheet's chat ran a command whose answer goes into the sheet: the
    // command is kept in its stored chat (as "ai_cmd"), and the answer it
    // awaited, if any, stays awaited.
    static void ai_command_in_sheet(const QString &sheet_guid, const QString &command, const QString &awaited_key);
    // The account has agreed to the AI privacy notice / has a bound phone.
    static bool check_ai_privacy();
    static bool check_mobile();
    // Records the consent on the server, then in the user manager; done
    // gets the outcome on the GUI thread.
    static void update_ai_privacy_shown(const std::function<void(bool success)> &done);

    // Queues a request: the last 8 messages of context, then prompt as the
    // user's message. The key, or "" when the store refused the row.
    QString add_ai(const QString &prompt, const QVariantList &context, const QString &ai_type);
    // Announces the stored answer of key (or, without a row, the answer in
    // the compressed context, as a chat answer): a chat waiting for it gets
    // it first, then WM_AI_GOTRESULT.
    void downloaded_ai(const QString &key, const QString &messages);
    void downloaded_ai_keys(const QStringList &updated, const QStringList &not_exists);
    void not_exists_ai(const QString &key);
    // The server refuses AI requests for now: a chat's request is dropped
    // for good; WM_AI_PENDING. for_subscripted is not used.
    void ai_pending(const QString &key, bool for_subscripted);
    void ai_rate_limited(const QString &key);
    void ai_err(const QString &key);
    // Replays the stored outcome of a request for a view that opens later;
    // a key without a row is queued for polling again.
    void check_ai_request(const QString &key);
    // The editor placed the answer of key: its request leaves the queue.
    void editor_processed_ai(const QString &key);
    // The placeholder of key left the text.
    void editor_deleted_ai(const QString &key);
    // The user edited an answer waiting to be kept: its placeholder's
    // context carries the edited text.
    void editor_edited_ai(const QString &key, const QString &new_cur_msg);
    // The last edited text of an answer (kept until its region goes).
    QString edited_ai(const QString &key) const { return m_edited_ai.value(key); }
    // The compressed context of key's request or answer placeholder; "" when
    // neither is cached.
    QString context_for_ai(const QString &key) const;
    // The current sheet's chat waits for an answer.
    bool chat_ai_is_thinking() const;
    // The editor's command popup offers AI actions.
    bool popup_commands_available() const { return true; }

    // ---- placeholders in sheet text (wm_ai_placeholders.cpp) -------------------
    // The one object per key for "![ait:K?C]" / "![aic:K?C]" flags, made and
    // cached on first sight (a new request object replays the stored state
    // of its request). Never null. GUI thread.
    // Makes the renderer ask this manager for the objects of AI flags. Off
    // the GUI thread (a worker rendering for an export) a flag gets a plain
    // object of its own: no cache, no replay.
    static void install_placeholder_source();
    wm_TextAttachmentPtr get_text_attachment_for_ai(const QString &key, const QString &context, bool in_unorderlist);
    wm_TextAttachmentPtr get_text_attachment_for_ai_confirm(const QString &key, const QString &context,
                                                            bool in_unorderlist);
    void clear_cached_text_attachments();
    // Sets a placeholder's context and derives user_msg, got_result (request)
    // or cur_msg (answer) from it; an unreadable context leaves them empty.
    static void set_full_context_json(wm_TextAttachmentAI *attachment, const QString &context);
    // Rewrites the last "assistant" message of an answer placeholder's
    // context with text.
    static void set_cur_msg(wm_TextAttachmentAI *attachment, const QString &text);

    // ---- processing of answers (wm_ai_processing.cpp) --------------------------
    // A new list with the content of the last "assistant" message processed
    // for ai_type; safe on any thread.
    static QVariantList process_cur_output_content(const QVariantList &messages, const QString &ai_type);
    // The processing of one answer text.
    static QString process_output_text(const QString &text, const QString &ai_type);
    // The answer, or the struck-through no-result text for refused answers.
    static QString check_ai_output_content(const QString &text);
    // The node lines of an "ext_node" answer ("- " + no-result without any).
    static QString ext_node_lines(const QString &answer);

private:
    wm_AI();
    void build_tables();
    void post_on_main(const QString &name, const QVariantMap &info, const QString &drop_pending_key);
    // Announces a stored outcome of key again; a key without a row is
    // queued for polling when queue_when_missing.
    void replay_request(const QString &key, bool queue_when_missing);
    // Loads presets and history when the store they came from is not the
    // open one (the manager can be made before the library opens).
    void reload_if_store_changed();
    // Enters the presets stored (info "ai_preset") as read from db.
    void enter_presets(const QVariant &stored, const std::shared_ptr<class wm_DBInfo> &db);
    // The cached placeholder object of key, or a new one (made set).
    wm_TextAttachmentPtr cached_placeholder(const QString &key, const QString &context, bool in_unorderlist,
                                            bool confirm, bool *made);

    // Tables keep insertion order, so lookups by value are stable.
    QList<QPair<QString, QString>> m_command_feature_id;
    QList<QPair<QString, QString>> m_aitype_result_at;
    QList<QPair<QString, QString>> m_feature_id_aitype;
    QList<QPair<QString, bool>> m_ai_type_allows_empty;
    QHash<QString, QStringList> m_subitems;
    QVariantList m_presets;
    QStringList m_history;
    // The store presets and history were last read from.
    std::weak_ptr<void> m_presets_from;
    std::weak_ptr<void> m_history_from;
    QHash<QString, QString> m_edited_ai;
};
