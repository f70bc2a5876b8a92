#pragma once

#include "ai/chat/wm_ai_chat_input_view.h"
#include "ai/chat/wm_ai_messages_view.h"
#include "ai/wm_ai_message.h"
#include "library/wm_sheet.h"
#include "store/wm_db_chats.h"
#include "ui/controls/wm_button.h"

#include <QList>
#include <QWidget>

#include <optional>

#include <functional>

class QLabel;
class QMenu;
class QScrollArea;

class wm_AIChatViewDelegate
{
public:
    virtual ~wm_AIChatViewDelegate() = default;
    // Each commit answers the queued request's key, "" when none was queued
    // (the AI privacy terms not accepted, no sheet, …).
    virtual QString aichat_view_commit_chat(const QString &text, const QString &from, const QVariantList &contexts) = 0;
    virtual QString aichat_view_commit_brainstorm(const QString &text, const QString &from) = 0;
    virtual QString aichat_view_commit_ai(const QString &feature_id, const QString &from) = 0;
    virtual void aichat_view_insert_to_sheet(const QString &text, bool html) = 0;
};

// A preset of the empty chat: one click runs its AI type with its command.
class wm_AIChatPresetButton : public wm_Button
{
    Q_OBJECT
public:
    wm_AIChatPresetButton(const QString &ai_type, const QString &command, QWidget *parent = nullptr);
    const QString &ai_type() const { return m_ai_type; }
    const QString &command() const { return m_command; }

private:
    QString m_ai_type;
    QString m_command;
};

// The AI chat beside the editor, for the sheet the editor shows. An empty
// chat shows a help line, the large input box and presets that start an AI
// action with one click; a conversation shows its messages with the compact
// box below; without one sheet (or in a locked group) a hint or a lock.
//
// The conversation shown is always rebuilt from the store, read without
// waiting behind other work on its queue: while the store is busy (an
// import writing) the pane stays blank until the chat comes. Tips last
// until the next reload; the lines of commands whose answers go into the sheet
// are stored with it. While an answer is awaited typing is off and the thinking line
// shows; the answer (or a failure) reloads the chat. The main window's AI
// commands come here too (ai_exec) and are committed through the delegate,
// at most one every 2 seconds.
class wm_AIChatView : public QWidget,
                      public wm_AIChatInputViewDelegate,
                      public wm_AIMessagesViewDelegate,
                      public wm_ButtonDelegate
{
    Q_OBJECT
public:
    explicit wm_AIChatView(QWidget *parent = nullptr);
    ~wm_AIChatView() override;

    void set_action_delegate(wm_AIChatViewDelegate *d) { m_delegate = d; }
    void set_sheet(const QString &sheet_guid, const QString &hint, bool locked);
    void place_controls();
    void theme_changed();
    void app_got_focus();
    void app_lost_focus();
    void end_slide();

    void ai_exec(const QString &feature_id);
    void ai_got_result(const QString &key);
    void ai_not_exists(const QString &key);
    void ai_pending(const QString &key);
    void ai_ratelimited(const QString &key);
    void ai_err(const QString &key);

    void reload();
    void update_presets();
    bool do_ai_exec(const QString &feature_id, const QString &input_text, const QString &command_text);
    void add_user_msg(const QString &text, const QString &ai_key);
    void add_tip(const QString &text);
    void add_rate_limited_tip();
    void clear_chat();
    // The right-click menu over the conversation (null outside one).
    QMenu *context_menu();

    // State, for the main view and tests.
    QString sheet_guid() const { return m_sheet_guid; }
    QString cur_mode() const { return m_cur_mode; }
    QString ai_key() const { return m_ai_key; }
    const wm_AIMessageList &messages() const { return m_messages; }
    const QList<wm_AIChatPresetButton *> &preset_buttons() const { return m_preset_buttons; }
    bool using_presets_for_empty() const { return m_using_presets_for_empty; }
    wm_AIChatInputView *input_view() const { return m_input_view; }
    wm_AIMessagesView *messages_view() const { return m_messages_view; }
    QScrollArea *scroll_view() const { return m_scroll_view; }
    QLabel *hint_line() const { return m_tip; }
    QLabel *lock_view() const { return m_lock; }
    QLabel *help_line() const { return m_new_tip; }
    // Where the bound sheet's object in memory is found (the library's shown
    // sheets unless set); null sends the count to the store.
    void set_sheet_lookup(std::function<wm_SheetPtr(const QString &guid)> lookup) { m_sheet_lookup = std::move(lookup); }

    // wm_AIChatInputViewDelegate
    void aichat_inputview_should_adjust_height() override { place_controls(); }
    void aichat_inputview_exec_ai(const QString &feature_id) override { ai_exec(feature_id); }
    void aichat_inputview_exec_ai(const QString &feature_id, const QString &input_text,
                                  const QString &command_text) override;
    // wm_AIMessagesViewDelegate
    void ai_messages_view_insert_to_sheet(const QString &text, bool html) override;
    void ai_messages_view_clear_chat() override { clear_chat(); }
    // wm_ButtonDelegate (presets)
    void btn_click(wm_Button *btn) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void switch_to_with_contexts();
    void remove_preset_buttons();
    void nc_statistics_update_count();
    // Whether the bound sheet is empty for the AI menu (under 2 characters)
    // and its words, counting stopped at 11: from the head of the text in
    // memory where it is there, else from the store. A head holding a table
    // another thread is still reading (the read ahead of the sheet being
    // shown) is not counted now: the window would wait for that reading
    // before its first paint. The words are then unknown (m_count_waiting):
    // the presets wait for the count made once that reading is done.
    bool count_sheet(quint64 *words);
    bool m_count_waiting = false;
    void one_layout_pass();
    // Shows the sheet's chat as read from the store (none: an empty chat)
    // and what goes with it: the presets, the menu, the tips waiting.
    void show_chat(const wm_DBChats::ChatRow &row);
    // Moves at every reload: the chat read for an earlier one is dropped.
    quint64 m_reload_serial = 0;
    bool answer_for_me(const QString &key) const;
    // A request refused only because the phone binding or the AI consent
    // was still missing waits here for the dialog that was opened for it;
    // the main window hands the feature back once the user is through it.
    struct Waiting
    {
        QString feature_id, input_text, command_text, sheet_guid;
        QString box_text; // what the input box held
    };
    std::optional<Waiting> m_waiting;

    std::function<wm_SheetPtr(const QString &guid)> m_sheet_lookup;
    QString m_sheet_guid;
    QString m_cur_mode;
    wm_AIMessageList m_messages;
    QString m_ai_key;
    QList<wm_AIChatPresetButton *> m_preset_buttons;
    bool m_using_presets_for_empty = false;
    bool m_add_rate_limit_tip = false;
    // The request was dropped by the server's notice: a tip at the next reload.
    bool m_add_pending_tip = false;
    bool m_should_be_bottom = false;
    bool m_is_placing_controls = false;
    bool m_needs_place_controls = false;
    bool m_app_focusing = true;

    QScrollArea *m_scroll_view = nullptr;
    QWidget *m_content_view = nullptr;
    wm_AIMessagesView *m_messages_view = nullptr;
    wm_AIChatInputView *m_input_view = nullptr;
    QLabel *m_new_tip = nullptr;
    QLabel *m_tip = nullptr;
    QLabel *m_lock = nullptr;
    wm_AIChatViewDelegate *m_delegate = nullptr;
};
