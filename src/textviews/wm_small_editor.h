#pragma once

#include "format/wm_text_view.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_range.h"
#include "platform/wm_standard_editing.h"

#include <QColor>
#include <QPointer>

#include <memory>

class QMimeData;
class wm_UndoManager;

// The base of the small Markdown editors (the footnote editor, the chat's
// input): a text view over a storage of its own that renders as the editor
// types, with one funnel for every change of the text, as the main editor
// has. The funnel (replace) writes through the storage, which re-renders the
// edited paragraphs, and registers the inverse on the view's own undo
// manager (1024 levels): typing coalesces into one step until a command
// breaks it, every command is a step of its own with its name.
//
// Qt's text control stays editable only so that it shows and moves the
// caret: every key, input-method commit, paste, cut and drop that would
// change the text is taken here first and goes through the funnel, so the
// control itself never edits.
class wm_SmallEditor : public wm_TextView, public wm_StandardEditing
{
    Q_OBJECT
public:
    explicit wm_SmallEditor(QWidget *parent = nullptr);
    ~wm_SmallEditor() override;

    wm_TextStorage *storage() const { return m_storage.get(); }
    wm_UndoManager *undo_manager() const { return m_undo_mgr; }

    wm_Range selected_range() const;
    // Selects range cut to the text (location past the end: the end).
    void set_selected_range_safely(wm_Range range);

    // The funnel: replaces range by text (displayed text), re-rendered;
    // one undo step, named undo_name when given (a typing step otherwise).
    // Answers false when nothing could be changed.
    bool replace(wm_Range range, const wm_AttributedString &text, const QString &undo_name = QString());
    // Markdown rendered by the storage in place of range, caret after it.
    bool replace_markdown(wm_Range range, const QString &markdown, const QString &undo_name = QString());
    void break_undo_coalescing();

    // The Markdown of the whole text / of a range ("" for a range not inside).
    QString markdown() const;
    QString markdown(wm_Range range) const;

    QString placeholder_text() const { return m_placeholder_text; }
    void set_placeholder_text(const QString &text);
    QColor placeholder_color() const { return m_placeholder_color; }
    void set_placeholder_color(const QColor &color);
    // The height the text needs: its laid-out height and the inset above and
    // below, up to the next whole point.
    int should_height() const;

    // The paragraph kind ("type") at pos; at the end of the text that of the
    // last character, "" for an empty text or after a final line break.
    QString get_current_para_type(qsizetype pos) const;
    QString get_current_para_id(qsizetype pos) const;

    // Paste as plain text is offered while the clipboard holds text and no
    // picture.
    static bool can_paste_text();
    virtual void paste_text() = 0;

    void edit_undo() override;
    void edit_redo() override;
    bool edit_can_undo() const override;
    bool edit_can_redo() const override;
    bool edit_can_cut() const override { return edit_can_copy(); }
    bool edit_can_copy() const override { return selected_range().length > 0; }
    bool edit_can_delete() const override { return edit_can_copy(); }
    bool edit_can_paste() const override;
    void edit_cut() override;
    void edit_copy() override;
    void edit_paste() override;
    void edit_delete() override;
    void edit_select_all() override;

Q_SIGNALS:
    // After every change of the text (typed, pasted, undone).
    void text_changed();

protected:
    // The storage every edit goes through; set once, before any text.
    void install_storage(std::unique_ptr<wm_TextStorage> storage);
    // The attributes typed text takes (never its neighbour's).
    virtual wm_Attributes typing_attributes() const = 0;
    // Keys of the subclass (Return, Escape) before the common handling; true
    // when taken.
    virtual bool special_key(QKeyEvent *event) { return false; }
    // What a copy writes for the selection; null keeps the clipboard.
    virtual QMimeData *mime_for_selection();
    // Inserts what a clipboard or a drop offers.
    virtual void paste_mime(const QMimeData *mime) = 0;

    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Deletes what Backspace (back) or Delete removes at the caret.
    void delete_at_caret(bool back, bool word);

    std::unique_ptr<wm_TextStorage> m_storage;
    wm_UndoManager *m_undo_mgr = nullptr;
    QString m_placeholder_text;
    QColor m_placeholder_color;
};
