#pragma once

#include "ui/controls/wm_button.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <QMenu>
class wm_AIMenuItem;
class wm_TinyEditor;

class wm_AIChatInputViewDelegate
{
public:
    virtual ~wm_AIChatInputViewDelegate() = default;
    // The box's wanted height changed.
    virtual void aichat_inputview_should_adjust_height() = 0;
    // A feature picked in the command menu or the row of recent actions.
    virtual void aichat_inputview_exec_ai(const QString &feature_id) = 0;
    // What the user typed and sent.
    virtual void aichat_inputview_exec_ai(const QString &feature_id, const QString &input_text,
                                          const QString &command_text) = 0;
};

// The box in which the user talks to the assistant: a small Markdown editor
// in a rounded frame, the button of the AI command menu, a row of at most six
// recently used actions and a send button. What is typed becomes a question
// ("ask_ai"), a "/" command naming one feature, or a brainstorm ("/" and the
// brainstorm word, then the topic). Two looks: the large box of an empty chat
// and the compact box under a conversation. Return sends, Shift+Return
// breaks the line (the editor's keys).
class wm_AIChatInputView : public QWidget, public wm_ButtonDelegate
{
    Q_OBJECT
public:
    explicit wm_AIChatInputView(QWidget *parent = nullptr);

    void set_action_delegate(wm_AIChatInputViewDelegate *d) { m_delegate = d; }

    bool for_empty_messages() const { return m_for_empty_messages; }
    void set_for_empty_messages(bool on);
    double should_height() const { return m_should_height; }
    void begin_ignore_adjust_height_callback() { ++m_ignore_adjust_height_callback_count; }
    void end_ignore_adjust_height_callback();
    int ignore_adjust_height_callback_count() const { return m_ignore_adjust_height_callback_count; }

    void place_controls();
    void theme_changed();
    void set_enabled(bool on);
    bool get_enabled() const;
    void set_focus();
    void set_text(const QString &text);
    QString text() const;
    void select_all();

    // Rebuilds the command menu; full_empty: the sheet is (almost) empty,
    // which also leaves out the row of recent actions.
    void update_menu(bool full_empty);
    bool validate_menu_item(const wm_AIMenuItem *item) const;
    QMenu *menu() const { return m_menu; }
    // {"feature_id", "command_text", "input_text"} of the typed text.
    QVariantMap check_ai_command() const;
    void send();
    void show_menu();
    void clear_history();
    void update_history();
    void disable_menu();
    void enable_menu();
    void disable_history();
    void update_send_btn_status();
    void end_slide() {}

    void btn_click(wm_Button *btn) override;

    wm_TinyEditor *editor() const { return m_input_view; }
    wm_Button *menu_button() const { return m_menu_btn; }
    wm_Button *send_button() const { return m_send_btn; }
    const QList<wm_Button *> &history_buttons() const { return m_history_buttons; }
    QWidget *round_corner_view() const { return m_round_corner_view; }

private:
    void theme_menu_button(wm_Button *btn, bool with_image);

    QWidget *m_round_corner_view = nullptr;
    wm_TinyEditor *m_input_view = nullptr;
    wm_Button *m_menu_btn = nullptr;
    wm_Button *m_send_btn = nullptr;
    QPointer<QMenu> m_menu;
    QList<wm_Button *> m_history_buttons;
    bool m_for_empty_messages = false;
    bool m_for_empty_sheet = false;
    double m_should_height = 0;
    double m_last_height = 0;
    int m_ignore_adjust_height_callback_count = 0;
    wm_AIChatInputViewDelegate *m_delegate = nullptr;
};
