#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QFont>
#include <QTextEdit>

#include <functional>

class QMenu;
class QMimeData;
class wm_AIViewInputEditor;

// What the prompt field tells the panel it sits in.
class wm_AIViewInputEditorDelegate
{
public:
    virtual ~wm_AIViewInputEditorDelegate() = default;
    virtual void aiview_input_editor_text_changed(wm_AIViewInputEditor *editor) = 0;
    virtual void aiview_input_editor_cancel(wm_AIViewInputEditor *editor) = 0;
    virtual void aiview_input_editor_pressed_option(wm_AIViewInputEditor *editor) = 0;
    virtual void aiview_input_editor_pressed_tab(wm_AIViewInputEditor *editor) = 0;
};

// The one-paragraph prompt field of the AI panel at the caret. Everything in
// it is one plain style (the 15-point interface font in the editor's text
// colour): a paste takes only the text of what is offered, and no line or
// paragraph separator ever enters, whether typed or pasted, so the prompt
// stays one line that wraps. Return runs the panel's action (edit_done)
// instead of breaking the line; Escape, Tab and the Alt key are reported to
// the panel; Shift-Tab and Shift-Return do nothing. A copy offers the
// selection as HTML, plain text and Markdown ("org.lumra.original").
class wm_AIViewInputEditor : public QTextEdit
{
    Q_OBJECT
public:
    static const QString kOriginalMime;

    explicit wm_AIViewInputEditor(QWidget *parent = nullptr);

    // The prompt: the text without line or paragraph separators and without
    // zero-width characters.
    QString get_text() const;
    void set_text(const QString &text);
    // Every line and paragraph separator taken out ("\r\n", "\n", "\r",
    // U+2028, U+2029, U+0085, vertical tab, form feed): the parts join
    // directly.
    static QString strip_separators(const QString &text);

    void select_all();
    // Half transparent and read-only while a prompt is on its way.
    void disable_edit();
    void enable_edit();
    double alpha() const { return m_alpha; }

    // The font whose line an empty field's caret stands on: the editor's
    // font at 15 points, so the field is as high as a line of the sheet's
    // text before anything is typed.
    static QFont empty_line_font();
    static double empty_line_height();

    // Hides what the field's right-click menu leaves out: submenus after
    // Paste (the desktop's control-character menu), spelling and dictionary
    // items.
    static void trim_menu(QMenu *menu);

    void set_placeholder(const QString &text, const QColor &color);
    void theme_changed();

    // The edit_done action (the panel's commit).
    void set_action(std::function<void()> action) { m_action = std::move(action); }
    wm_AIViewInputEditorDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_AIViewInputEditorDelegate *d) { m_delegate.set(d); }

    // Return: runs the action when one is set.
    void edit_done();

    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The standard menu without submenus after Paste (the control
    // characters' menu) and without spelling or dictionary items.
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The wheel moves the text one line up or down, never the panel.
    void wheelEvent(QWheelEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void follow_emptiness();

    std::function<void()> m_action;
    wm_WeakDelegate<wm_AIViewInputEditorDelegate> m_delegate;
    double m_alpha = 1.0;
};
