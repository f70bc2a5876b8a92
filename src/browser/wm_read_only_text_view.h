#pragma once

#include "format/wm_text_view.h"
#include "platform/wm_standard_editing.h"

#include <memory>

// A sheet's Markdown shown read-only as the editor renders it, in a text
// storage of its own that set_content replaces wholesale (the version
// history's preview). Of the Edit menu's commands it answers Copy and Select
// All; the others change text and do nothing here.
class wm_ReadOnlyTextView : public wm_TextView, public wm_StandardEditing
{
    Q_OBJECT
public:
    explicit wm_ReadOnlyTextView(QWidget *parent = nullptr);
    ~wm_ReadOnlyTextView() override;

    // Renders markdown into a new storage, caret at the start, no selection.
    void set_content(const QString &markdown);
    QString content() const;
    // Redraws what is visible (after scrolling).
    void refresh_editor();
    // Fonts, theme background and text colour again, and the text re-rendered.
    void refresh_for_options_changed();

    void edit_undo() override {}
    void edit_redo() override {}
    void edit_cut() override {}
    void edit_copy() override { copy(); }
    void edit_paste() override {}
    void edit_delete() override {}
    void edit_select_all() override { selectAll(); }

private:
    std::unique_ptr<wm_TextStorage> m_storage;
    QString m_markdown;
};
