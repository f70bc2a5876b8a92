#pragma once

#include <QString>
#include <QStringList>

// The editor commands of the menu bar, as every host of an editor answers
// them: the main view (for the main window's editor) and each separate sheet
// window's controller. The main controller picks the host (the active sheet
// window, else the main view) and calls the command of the menu item's name;
// a host passes it on to its editor view. Every command does nothing by
// default, so a host answers the ones it has.
class wm_EditorCommands
{
public:
    virtual ~wm_EditorCommands() = default;

    // An open link, footnote or image popover commits its edit and closes.
    virtual void apply_and_close_edit_attachment_popover() {}

    // Paragraph kinds and inline markup.
    virtual void heading1() {}
    virtual void heading2() {}
    virtual void heading3() {}
    virtual void heading4() {}
    virtual void heading5() {}
    virtual void heading6() {}
    virtual void divider() {}
    virtual void unordered_list() {}
    virtual void ordered_list() {}
    virtual void quote() {}
    virtual void codeblock() {}
    virtual void commentblock() {}
    virtual void strong() {}
    virtual void emphasis() {}
    virtual void code() {}
    virtual void comment() {}
    virtual void markup_delete() {}
    virtual void marked() {}
    virtual void clear_markup() {}
    virtual void escape() {}

    // Editing.
    virtual void find() {}
    // The find bar with its replace row (Find and Replace), and the next or
    // previous match of the bar's search string.
    virtual void find_replace() {}
    virtual void find_next() {}
    virtual void find_previous() {}
    virtual void inc_indent() {}
    virtual void dec_indent() {}
    virtual void fold_list() {}
    virtual void paste_text() {}
    virtual void insert_date() {}
    virtual void insert_link() {}
    virtual void insert_footnote() {}
    virtual void insert_image() {}
    virtual void insert_table() {}

    // The sheet as a whole.
    virtual void share() {}
    virtual void format() {}
    virtual void export_to_image() {}
    virtual void export_to_pdf() {}
    virtual void export_to_docx() {}
    virtual void export_to_md() {}
    virtual void export_to_txt() {}
    virtual void export_to_lumra() {}
};

// The footnote editor's share of the editor commands, when it has the
// keyboard focus; it also takes image files.
class wm_FootnoteEditorCommands : public wm_EditorCommands
{
public:
    virtual void insert_files(const QStringList &paths) {}
};
