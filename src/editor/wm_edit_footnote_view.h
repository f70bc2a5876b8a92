#pragma once

#include "platform/wm_range.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QWidget>

#include <functional>

class wm_EditFootnoteView;
class wm_TextView;

// What the footnote window needs of the editor it holds: the footnote's
// Markdown in and out, and word when the editor ends the edit itself.
class wm_FootnoteTextEditor
{
public:
    virtual ~wm_FootnoteTextEditor() = default;
    virtual void set_footnote_markdown(const QString &markdown) = 0;
    virtual QString footnote_markdown() const = 0;
    // The height the footnote's text needs (below 0: unknown).
    virtual int footnote_should_height() const { return -1; }
    std::function<void()> footnote_done;
    // After every change of the text.
    std::function<void()> footnote_changed;
};

class wm_EditFootnoteViewDelegate
{
public:
    virtual ~wm_EditFootnoteViewDelegate() = default;
    // The edit is done (Escape, or Return with Ctrl or Alt): apply and close.
    virtual void edit_footnote_view(wm_EditFootnoteView *view, const QString &text) = 0;
};

// The content of the footnote window: the footnote's Markdown in a small
// editor that scrolls inside the fixed window. Plain Return and Shift+Return
// break the line; Escape and Ctrl+Return or Alt+Return end the edit, keeping
// what was typed.
class wm_EditFootnoteView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400, kHeight = 500, kMargin = 12;

    // Makes the window's editor: a wm_TextView that is also a
    // wm_FootnoteTextEditor (the footnote editor of the text views, which
    // the shell installs; this folder cannot name it). Without one the
    // window edits the Markdown as plain text.
    using EditorFactory = std::function<wm_TextView *(QWidget *parent)>;
    static void set_editor_factory(EditorFactory factory);

    explicit wm_EditFootnoteView(QWidget *parent = nullptr);

    void place_controls();
    // The window takes the height its text needs, up to kHeight.
    void fit_to_text();
    void set_text(const QString &text);
    QString get_text() const;
    // The editor takes the keyboard, now and once more when the window has
    // been shown.
    void focus_edit();

    wm_EditFootnoteViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_EditFootnoteViewDelegate *d) { m_delegate.set(d); }
    // The footnote character being edited in the main editor.
    wm_Range footnote_range() const { return m_footnote_range; }
    void set_footnote_range(wm_Range range) { m_footnote_range = range; }

    wm_TextView *editor() const { return m_editor; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void focus_and_scroll_edit();
    void text_done();

    wm_TextView *m_editor = nullptr;
    wm_WeakDelegate<wm_EditFootnoteViewDelegate> m_delegate;
    wm_Range m_footnote_range = wm_Range::none();
};
