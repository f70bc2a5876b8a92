#pragma once

#include "ai/wm_ai_view_input_editor.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_selector.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QHash>
#include <QStringList>

// What the prompt panel asks of its window's controller.
class wm_AIViewDelegate
{
public:
    virtual ~wm_AIViewDelegate() = default;
    virtual void ai_view_should_close() = 0;
    virtual void ai_view_should_update_size() = 0;
    virtual void ai_view_exec(const QString &cmd) = 0;
    virtual void ai_view_commit(const QString &prompt, const QString &ai_type) = 0;
};

// The content of the AI panel at the caret: an AI-type selector on the left
// and the prompt field beside it, in a dashed rounded frame. Two modes:
// standard (items "Ask AI" → "chat" and "Brainstorm" → "brainstorm") and
// continue (one item; every prompt is a "chat" that continues an answer).
// Return commits the field's plain text, or runs an insert command when the
// prompt is one of a few fixed words (not in brainstorm); an empty prompt
// closes. The panel's height follows the wrapped prompt (at most 300 for the
// text); the owner reads should_height after each layout.
class wm_AIView : public wm_BaseView, public wm_AIViewInputEditorDelegate, public wm_SelectorDelegate
{
    Q_OBJECT
public:
    explicit wm_AIView(const QRect &frame, QWidget *parent = nullptr);

    // The command of a quick word ("image", "插入链接", …; compared in lower
    // case), "" when the prompt is no such word.
    static QString quick_command(const QString &prompt);

    void set_ai_type(const QString &ai_type, double width, bool for_continue);
    void set_input_text(const QString &text);
    void focus_editor();
    void place_controls();
    void theme_changed();
    void text_action();

    double should_height() const { return m_should_height; }
    bool for_continue() const { return m_for_continue; }
    wm_Selector *selector() const { return m_ai_type; }
    wm_AIViewInputEditor *input_editor() const { return m_input_editor; }

    wm_AIViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_AIViewDelegate *d) { m_delegate.set(d); }

    // ---- wm_AIViewInputEditorDelegate ----
    void aiview_input_editor_text_changed(wm_AIViewInputEditor *editor) override;
    void aiview_input_editor_cancel(wm_AIViewInputEditor *editor) override;
    void aiview_input_editor_pressed_option(wm_AIViewInputEditor *) override {}
    void aiview_input_editor_pressed_tab(wm_AIViewInputEditor *editor) override;
    // ---- wm_SelectorDelegate ----
    void selector(wm_Selector *selector, qint64 select_item) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void calc_input_editor_height();
    void update_placeholder();

    QStringList m_standard_types;
    wm_Selector *m_ai_type = nullptr;
    wm_AIViewInputEditor *m_input_editor = nullptr;
    double m_width = 0;
    double m_should_height = 0;
    bool m_for_continue = false;
    double m_input_editor_should_height = 0;
    wm_WeakDelegate<wm_AIViewDelegate> m_delegate;
};
