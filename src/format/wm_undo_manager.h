#pragma once

#include "platform/wm_undo_stack.h"

#include <QDateTime>
#include <QPointer>

// Told before and after each named step the editor's undo manager undoes or
// redoes, so the editor can restore what the step's name records (caret,
// folding, the para id of a re-render).
class wm_UndoManagerDelegate
{
public:
    virtual ~wm_UndoManagerDelegate() = default;
    virtual void undo_manager_before_undo_with_action_name(const QString &name) = 0;
    virtual void undo_manager_after_undo_with_action_name(const QString &name) = 0;
    virtual void undo_manager_before_redo_with_action_name(const QString &name) = 0;
    virtual void undo_manager_after_redo_with_action_name(const QString &name) = 0;
};

// The main editor's undo manager. On top of the plain undo stack it skips
// unnamed steps, calls the delegate around named steps, undoes link additions
// and AI answers together with the step that belongs to them, and merges runs
// of Backspace (or Delete) steps taken within 2 seconds of each other into one
// command. Step names are internal: the Edit menu always reads "Undo"/"Redo".
class wm_UndoManager : public wm_UndoStack
{
    Q_OBJECT
public:
    explicit wm_UndoManager(QObject *parent = nullptr);

    wm_UndoManagerDelegate *action_delegate() const { return m_action_delegate; }
    void set_action_delegate(wm_UndoManagerDelegate *delegate) { m_action_delegate = delegate; }

    // The moment a step was last named by the text view itself (typing), not
    // by a program command; invalid until then.
    QDateTime last_typing() const { return m_last_typing; }
    void set_last_typing(const QDateTime &t) { m_last_typing = t; }

    void set_action_name(const QString &name) override;

    // Typing steps (a name that does not begin "UNDO_") that follow each
    // other coalesce into one until this is called; a program step, an undo
    // or a redo in between ends the run as well. It also ends the step being
    // built, so what follows in the same turn is a step of its own.
    void break_undo_coalescing()
    {
        split_open_step();
        m_coalescing = false;
    }
    bool is_coalescing() const { return m_coalescing; }
    static bool is_typing_name(const QString &name)
    {
        return !name.isEmpty() && !name.startsWith(QLatin1String("UNDO_"));
    }
    void undo() override;
    void redo() override;

    static QString undo_menu_title_for_undo_action_name(const QString &name);
    static QString redo_menu_title_for_undo_action_name(const QString &name);

protected:
    bool should_coalesce(const QString &name, const QString &top_name) const override;
    void step_pushed(const QString &name, bool coalesced) override;

private:
    // Seconds since 1970 recorded after the deletion prefix; nullopt when the
    // name is no deletion step of that kind.
    static std::optional<double> deletion_time(const QString &name, const QString &prefix);
    void run_deletions(const QString &prefix, std::optional<double> time, bool undoing);

    wm_UndoManagerDelegate *m_action_delegate = nullptr;
    QDateTime m_last_typing;
    bool m_coalescing = false;
};
