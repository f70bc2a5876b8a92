#pragma once

#include "format/wm_text_view.h"
#include "platform/wm_range.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QWidget>

class wm_EditNodeInputView;
class wm_TextStorage;

class wm_EditNodeInputViewDelegate
{
public:
    virtual ~wm_EditNodeInputViewDelegate() = default;
    // Return: the edited Markdown, never holding a line break.
    virtual void edit_node_input_view_close_with_text(wm_EditNodeInputView *view, const QString &text,
                                                      const QString &para_id, wm_Range para_range) = 0;
};

// The field of the node editor: one paragraph of rendered Markdown that
// restyles as the user types. Return ends the edit, Tab does nothing, and
// nothing typed or pasted ever breaks the line.
class wm_MindMapNodeEditor : public wm_TextView
{
    Q_OBJECT
public:
    wm_MindMapNodeEditor(double font_size, QWidget *parent = nullptr);
    ~wm_MindMapNodeEditor() override;

    void set_markdown(const QString &markdown, const QString &para_id);
    // The field's Markdown, without line breaks and invisible characters.
    QString get_text() const;
    void scroll_to_end();
    std::function<void()> on_return;

    // Pasted HTML as inline marks ("**", "*", "~~", "`"); nothing in it is
    // run or fetched.
    static QString html_to_marks(const QString &html);
    // Text as one line: every kind of line break removed.
    static QString one_line(QString text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    wm_TextStorage *m_storage;
    double m_fontsize;
};

// The node editor's content view, shown in a popover over the node.
class wm_EditNodeInputView : public QWidget
{
    Q_OBJECT
public:
    wm_EditNodeInputView(const QRect &frame, double font_size, QWidget *parent = nullptr);

    void set_text(const QString &text, double font_size, const QString &para_id, wm_Range para_range);
    // The room between the view's edges and its field (10 by default).
    void set_inset(const QMargins &inset);
    void place_controls();
    void scroll_to_end() { m_textfield->scroll_to_end(); }
    void text_action();
    QString get_text() const { return m_textfield->get_text(); }
    QString get_para_id() const { return m_para_id; }
    wm_Range get_para_range() const { return m_para_range; }
    wm_MindMapNodeEditor *textfield() const { return m_textfield; }
    void set_action_delegate(wm_EditNodeInputViewDelegate *d) { m_delegate.set(d); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    wm_MindMapNodeEditor *m_textfield;
    QString m_para_id;
    wm_Range m_para_range = wm_Range::none();
    double m_fontsize;
    QMargins m_inset{10, 10, 10, 10};
    wm_WeakDelegate<wm_EditNodeInputViewDelegate> m_delegate;
};
