#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The undo machinery a text view registers its changes with: a stack of named
// steps ("groups"), each a list of undo actions run in reverse order. Undoing
// a step collects the actions registered while it runs as the matching redo
// step, and redoing does the reverse, so registrants only ever register the
// inverse of what they just did.
//
// Registrations made outside an explicit group are gathered into one step per
// turn of the event loop, which is how typing becomes one step per keystroke
// batch.
class wm_UndoStack : public QObject
{
    Q_OBJECT
public:
    explicit wm_UndoStack(QObject *parent = nullptr);
    ~wm_UndoStack() override;

    void register_undo(std::function<void()> action);

    void begin_undo_grouping();
    void end_undo_grouping();
    // A group that split_open_step() leaves whole: a command whose changes
    // must undo together (a move's insertion and its deletion), also when a
    // change inside ends a run of typing. Closed by end_undo_grouping().
    void begin_whole_step();
    int grouping_level() const { return m_group_level; }

    // Names the step being built, or the last finished one.
    virtual void set_action_name(const QString &name);
    QString undo_action_name() const;
    QString redo_action_name() const;

    virtual bool can_undo() const;
    virtual bool can_redo() const;
    virtual void undo();
    virtual void redo();

    bool is_undoing() const { return m_undoing; }
    bool is_redoing() const { return m_redoing; }

    // Asked by an action of a step being undone or redone that goes on
    // from the event loop (a long text written back a part at a time): the
    // step's later actions wait, and it stays the step being built, until
    // resume_step() runs them and finishes it. Meanwhile nothing is undone
    // or redone. The action registers its inverse before it asks.
    void hold_step() { m_hold_asked = m_undoing || m_redoing; }
    void resume_step();
    bool is_step_held() const { return m_held.has_value(); }

    // Whether a step is being built and already holds a registration: what
    // a change made in this turn (or group) registered.
    bool has_open_changes() const;
    // Ends the step being built (outside nested groups and whole steps) and
    // starts the next one in its place: what is registered after it is
    // undone on its own.
    void split_open_step();

    void set_levels_of_undo(int levels);
    int levels_of_undo() const { return m_levels; }

    void remove_all_actions();

    // While disabled, registrations are dropped (used while a document is loaded).
    void disable_undo_registration() { ++m_disabled; }
    void enable_undo_registration() { if (m_disabled > 0) --m_disabled; }
    bool is_undo_registration_enabled() const { return m_disabled == 0; }

    qsizetype undo_count() const { return qsizetype(m_undo.size()); }
    qsizetype redo_count() const { return qsizetype(m_redo.size()); }

Q_SIGNALS:
    void changed();

protected:
    // Asked when a finished step is about to be pushed (not while undoing or
    // redoing): true appends its actions to the top step instead, which
    // keeps the top step's name (typing that coalesces).
    virtual bool should_coalesce(const QString &name, const QString &top_name) const { return false; }
    // Told after a finished step was pushed or coalesced.
    virtual void step_pushed(const QString &name, bool coalesced) {}

    // One primitive undo (or redo) of the top step, with no policy on top.
    // A group still open at the first level (the event loop's, or the one a
    // key press opened around the command that undoes) is closed first, as
    // a step of its own; inside a nested group nothing can be undone.
    // Answers whether a step ran, so loops over steps always end.
    bool undo_one_step();
    bool redo_one_step();
    // Closes a group open at the first level; whether no group is open now.
    bool close_first_level_group();

private:
    struct Step
    {
        QString name;
        std::vector<std::function<void()>> actions;
        bool whole = false;
    };

    void close_auto_group();
    void push_finished(Step &&step);
    // Runs the actions of a step being undone (or redone) from the first
    // of rest on, in order (they are reversed already), then makes the
    // step built meanwhile the redo (or undo) step; an action that asks
    // to hold the step leaves the rest for resume_step().
    void replay(std::vector<std::function<void()>> rest, bool undoing, const QString &name);
    Step *open_step();
    void trim();

    std::deque<Step> m_undo; // back() is the top
    std::deque<Step> m_redo;
    std::vector<Step> m_open; // nested explicit groups being built
    bool m_auto_group = false;
    int m_group_level = 0;
    int m_levels = 0; // 0: unlimited
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    struct Held
    {
        std::vector<std::function<void()>> rest;
        bool undoing;
        QString name;
    };
    std::optional<Held> m_held;
    bool m_hold_asked = false;
};
