#pragma once

// The Edit menu's standard commands (Undo, Redo, Cut, Copy, Paste, Delete,
// Select All) as one of Lumra's own text views carries them out: with its own
// undo history, its own clipboard formats and its own selection rules. The
// menu (and the same keys) ask the widget that has the keyboard focus; a view
// that implements this class is called through it. Qt's own fields (line
// edits, plain text boxes) have no commands of their own and are called
// through their own classes.
//
// Why a class and not a call by name: the editor keeps Qt's text control
// read-only and edits through its own funnel, so QTextEdit's undo() and
// paste() slots, which a call by name reaches, do nothing for it (Undo once
// did nothing from the menu and from Ctrl+Z).
class wm_StandardEditing
{
  public:
    virtual ~wm_StandardEditing() = default;

    virtual void edit_undo() = 0;
    virtual void edit_redo() = 0;
    // Whether Undo and Redo have a step to take: the Edit menu greys them
    // out otherwise.
    virtual bool edit_can_undo() const = 0;
    virtual bool edit_can_redo() const = 0;
    // Whether Cut, Copy and Delete have something to act on (a selection,
    // and for Cut and Delete a view that may change): the Edit menu greys
    // them out otherwise.
    virtual bool edit_can_cut() const = 0;
    virtual bool edit_can_copy() const = 0;
    virtual bool edit_can_delete() const = 0;
    // Whether Paste would take something: the clipboard holds a kind the
    // view reads and the view may change.
    virtual bool edit_can_paste() const = 0;
    virtual void edit_cut() = 0;
    virtual void edit_copy() = 0;
    virtual void edit_paste() = 0;
    // Removes the selection (nothing without one).
    virtual void edit_delete() = 0;
    virtual void edit_select_all() = 0;
};
