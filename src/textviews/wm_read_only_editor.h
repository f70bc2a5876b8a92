#pragma once

#include "editor/wm_editor.h"

#include <memory>

// A sheet's Markdown shown read-only exactly as the editor shows it (the
// version history's preview): the editor's renderer, layout, line rule,
// overlay pass and painting, on a storage of the view's own that
// set_content replaces wholesale. It is the editor itself, bound to no sheet
// and never editable, so every query, the copy (Markdown under Lumra's own
// type beside HTML and plain text), copy_table and the safe link opening are
// the editor's; what differs is kept here: an inset of 80 x 40, inert
// overlay buttons (no folding, no mind map, no table editor), no action on a
// click on an inline object, and a context menu of its own with only the
// commands that read.
class wm_ReadOnlyEditor : public wm_Editor
{
    Q_OBJECT
public:
    explicit wm_ReadOnlyEditor(QWidget *parent = nullptr);
    ~wm_ReadOnlyEditor() override;

    // Renders markdown into a new storage, caret at the start, no selection,
    // decorations rebuilt.
    void set_content(const QString &markdown);
    QString content() const { return m_markdown; }
    // The theme's colours and the settings' fonts again, the text re-rendered.
    void refresh_for_options_changed();

    // The decoration pass once a host saw the view scroll (the history
    // window's scroll delegate): the view's own scrolling ran it for this
    // place already, so it runs again only where the view stands elsewhere
    // or shows another text since.
    void refresh_after_scroll();

    // The context menu's commands for the current selection, in order (the
    // localised keys; separators as ""), as contextMenuEvent shows them.
    QStringList context_menu_keys() const;
    QMenu *build_context_menu();

    // Overlay buttons are inert here.
    void btn_click(wm_Button *) override {}
    void bullet_hover(wm_Bullet *) override {}
    void bullet_leave(wm_Bullet *) override {}
    void mindmap_button_hover(wm_MindMapButton *) override {}
    void mindmap_button_leave(wm_MindMapButton *) override {}
    void table_button_hover(wm_TableButton *) override {}
    void table_button_leave(wm_TableButton *) override {}

    // The view's selection rule where it places the selection itself (Select
    // All, a paragraph from the map, a table to copy, a copy's widening):
    // a caret never rests in hidden syntax or an AI placeholder (a step
    // left searches back, any other move forward), a range never starts in
    // hidden syntax. The user's own clicks and keys are Qt's as they are.
    wm_Range text_view_will_change_selection(wm_Range old_range, wm_Range new_range) override;
    bool caret_may_stand_in_table() const override { return true; }
    // Inside an AI answer its text alone, else everything.
    void edit_select_all() override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A click or drag only shows the separators it touches, except that a
    // click below a final list item puts the caret in that item; keys move
    // as Qt moves them.
    void platform_selection_changed(wm_Range old_range) override;

    // Where the last pass run by scrolling saw the view and its text.
    struct ScrollPass
    {
        const QTextDocument *document = nullptr;
        int characters = -1;
        QPoint scroll{-1, -1};
        bool operator==(const ScrollPass &) const = default;
    };
    ScrollPass scroll_pass_now() const;

    ScrollPass m_scroll_pass;
    bool m_mouse_selecting = false;
    std::unique_ptr<wm_TextStorage> m_storage;
    QString m_markdown;
};
