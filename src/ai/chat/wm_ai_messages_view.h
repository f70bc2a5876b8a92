#pragma once

#include "ai/chat/wm_ai_chat_tips_view.h"
#include "ui/controls/wm_button.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;
class wm_AIMessage;
class wm_AIMessageTextView;

class wm_AIMessageViewDelegate
{
public:
    virtual ~wm_AIMessageViewDelegate() = default;
    virtual void ai_message_view_copied(const QString &text, bool html) = 0;
    virtual void ai_message_view_insert_to_sheet(const QString &text, bool html) = 0;
    virtual void ai_message_view_clear_chat() = 0;
};

class wm_AIMessagesViewDelegate
{
public:
    virtual ~wm_AIMessagesViewDelegate() = default;
    virtual void ai_messages_view_insert_to_sheet(const QString &text, bool html) = 0;
    virtual void ai_messages_view_clear_chat() = 0;
};

// One message of a conversation: a short question as a bubble against the
// right edge, 20 points wider than its text; a long question and every
// answer across the full width. Over the text a small floating menu offers
// Copy and, for answers outside the muse chat, Insert (into the sheet); it
// sits below the end of the selection, or across the text's lower right
// corner without one. A right click beside the text offers Clear Chat.
class wm_AIMessageView : public QWidget, public wm_ButtonDelegate
{
    Q_OBJECT
public:
    wm_AIMessageView(const QString &text, const QString &role, bool is_command, bool musing,
                     QWidget *parent = nullptr);

    void place_controls(double width);
    double should_height() const { return m_should_height; }
    void theme_changed();
    void set_action_delegate(wm_AIMessageViewDelegate *d) { m_delegate = d; }

    wm_AIMessageTextView *text_view() const { return m_text_view; }
    QWidget *menu_view() const { return m_menu_view; }
    QList<wm_Button *> menu_buttons() const { return m_menu_buttons; }
    QString role() const { return m_role; }
    // Shows, places or hides the floating menu for the pointer at m (the
    // message view's coordinates).
    void check_menu_showing(const QPoint &m);
    // The menu's actions.
    void menu_copy();
    void menu_paste();
    void menu_clear();
    // The right-click menu for a click at p (null on the text).
    QMenu *context_menu_at(const QPoint &p);

    void btn_click(wm_Button *btn) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void create_menu();
    QPoint select_text_point() const;
    QRect visible_rect() const;

    QString m_msg;
    QString m_role;
    bool m_is_command = false;
    bool m_is_musing = false;
    wm_AIMessageTextView *m_text_view = nullptr;
    QWidget *m_menu_view = nullptr;
    QList<wm_Button *> m_menu_buttons;
    double m_should_height = 0;
    wm_AIMessageViewDelegate *m_delegate = nullptr;
};

// The conversation as one stack: a message view per message, a tip line per
// notice, and at the bottom, while an answer is awaited, the thinking line.
// Copies go to the clipboard from here; inserting and clearing go up to the
// chat panel.
class wm_AIMessagesView : public QWidget, public wm_AIMessageViewDelegate
{
    Q_OBJECT
public:
    explicit wm_AIMessagesView(QWidget *parent = nullptr);

    void set_messages(const QList<wm_AIMessage> &messages, bool is_muse);
    void add_message(const QString &text, const QString &role, bool is_command, bool is_muse);
    void add_tip(const QString &text);
    void clear();
    void start_thinking();
    void stop_thinking();
    wm_AIChatThinkingView *thinking_view() const { return m_thinking_view; }
    const QList<QWidget *> &rows() const { return m_msgviews; }

    void place_controls(double width);
    double should_height() const { return m_should_height; }
    void theme_changed();
    void set_action_delegate(wm_AIMessagesViewDelegate *d) { m_delegate = d; }

    void ai_message_view_copied(const QString &text, bool html) override;
    void ai_message_view_insert_to_sheet(const QString &text, bool html) override;
    void ai_message_view_clear_chat() override;

private:
    QList<QWidget *> m_msgviews;
    QPointer<wm_AIChatThinkingView> m_thinking_view;
    double m_should_height = 0;
    wm_AIMessagesViewDelegate *m_delegate = nullptr;
};
