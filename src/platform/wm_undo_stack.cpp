/*
 * Builds undo steps in m_open, innermost group last, and moves each finished outermost one to
 * m_undo, or to m_redo while undoing. Undo and redo pop a step, open a group to catch the inverses
 * its actions register, and replay them newest first; that group then lands on the opposite stack.
 * An action may hold the replay, which parks the remaining actions in m_held and leaves the group
 * open until resume_step().
 */
#include "platform/wm_undo_stack.h"

#include "platform/wm_dispatch.h"

#include <QPointer>

#include <algorithm>
#include <utility>

wm_UndoStack::wm_UndoStack(QObject *parent) : QObject(parent) {}

wm_UndoStack::~wm_UndoStack() = default;

wm_UndoStack::Step *wm_UndoStack::open_step()
{
    return m_open.empty() ? nullptr : &m_open.back();
}

void wm_UndoStack::begin_undo_grouping()
{
    m_open.push_back({});
    ++m_group_level;
}

void wm_UndoStack::begin_whole_step()
{
    begin_undo_grouping();
    m_open.back().whole = true;
}

void wm_UndoStack::end_undo_grouping()
{
    // An unmatched end is ignored, which also covers groups that remove_all_actions() dropped.
    if (m_open.empty())
        return;
    Step step = std::move(m_open.back());
    m_open.pop_back();
    --m_group_level;
    if (!m_open.empty()) {
        // A nested group folds into its parent; a name given inside wins when
        // the parent has none.
        Step &parent = m_open.back();
        // Appended after the parent's own earlier actions, so the reversed replay still undoes
        // everything newest first.
        for (auto &a : step.actions)
            parent.actions.push_back(std::move(a));
        if (parent.name.isEmpty())
            parent.name = step.name;
        return;
    }
    if (m_auto_group)
        m_auto_group = false;
    if (!step.actions.empty())
        push_finished(std::move(step));
}

void wm_UndoStack::close_auto_group()
{
    // At level 2 an explicit group is still open inside the automatic one; ending here would close
    // that inner group instead.
    if (m_auto_group && m_group_level == 1)
        end_undo_grouping();
}

void wm_UndoStack::register_undo(std::function<void()> action)
{
    if (m_disabled)
        return;
    if (m_open.empty()) {
        // One step per turn of the event loop.
        begin_undo_grouping();
        m_auto_group = true;
        // The stack may be destroyed before the posted call runs.
        QPointer<wm_UndoStack> self(this);
        wm_Dispatch::main_async([self] {
            if (self)
                self->close_auto_group();
        });
    }
    m_open.back().actions.push_back(std::move(action));
    // A fresh change makes the redo steps obsolete, but a replay's own registrations must not
    // clear them. m_held is tested too because both flags are false while a step is held.
    if (!m_undoing && !m_redoing && !m_held)
        m_redo.clear();
}

void wm_UndoStack::push_finished(Step &&step)
{
    if (m_undoing) {
        m_redo.push_back(std::move(step));
    } else if (!m_redoing && !m_undo.empty() && should_coalesce(step.name, m_undo.back().name)) {
        Step &top = m_undo.back();
        for (auto &a : step.actions)
            top.actions.push_back(std::move(a));
        step_pushed(top.name, true);
        Q_EMIT changed();
        return;
    } else {
        m_undo.push_back(std::move(step));
    }
    // Drops from the front, so with any positive limit the step just pushed survives and
    // m_undo.back() below is valid.
    trim();
    if (!m_undoing && !m_redoing)
        step_pushed(m_undo.back().name, false);
    Q_EMIT changed();
}

bool wm_UndoStack::has_open_changes() const
{
    for (const Step &s : m_open) {
        if (!s.actions.empty())
            return true;
    }
    return false;
}

void wm_UndoStack::split_open_step()
{
    if (m_open.size() != 1 || m_open.back().whole || m_open.back().actions.empty())
        return;
    Step step = std::move(m_open.back());
    // The slot is refilled rather than popped, so m_group_level stays right and the group's later
    // end still has something to close.
    m_open.back() = Step{};
    push_finished(std::move(step));
}

void wm_UndoStack::trim()
{
    if (m_levels <= 0)
        return;
    while (m_undo.size() > size_t(m_levels))
        m_undo.pop_front();
    while (m_redo.size() > size_t(m_levels))
        m_redo.pop_front();
}

void wm_UndoStack::set_levels_of_undo(int levels)
{
    m_levels = levels;
    trim();
}

void wm_UndoStack::set_action_name(const QString &name)
{
    if (Step *s = open_step()) {
        s->name = name;
        return;
    }
    // While undoing, the step finished last is on the redo stack.
    auto &stack = m_undoing ? m_redo : m_undo;
    if (!stack.empty())
        stack.back().name = name;
}

QString wm_UndoStack::undo_action_name() const
{
    return m_undo.empty() ? QString() : m_undo.back().name;
}

QString wm_UndoStack::redo_action_name() const
{
    return m_redo.empty() ? QString() : m_redo.back().name;
}

bool wm_UndoStack::can_undo() const
{
    if (m_held)
        return false;
    // A first-level group with changes becomes a step when undo closes it.
    return !m_undo.empty() || (m_open.size() == 1 && !m_open.back().actions.empty());
}

bool wm_UndoStack::can_redo() const
{
    return !m_held && !m_redo.empty();
}

bool wm_UndoStack::close_first_level_group()
{
    // A held step is finished by resume_step() alone.
    if (m_held)
        return false;
    if (m_open.size() == 1) {
        // The step being built ends here: it is finished (and undoable)
        // before anything is undone or redone.
        m_auto_group = false;
        end_undo_grouping();
    }
    // With two groups open nothing was closed, so this is false and the callers refuse to undo or
    // redo.
    return m_open.empty();
}

bool wm_UndoStack::undo_one_step()
{
    if (!close_first_level_group() || m_undo.empty())
        return false;
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    begin_undo_grouping();
    m_open.back().name = step.name;
    // Actions registered as A, B, C run as C, B, A; their inverses are collected in that order and
    // reversed again on redo, giving A, B, C.
    std::reverse(step.actions.begin(), step.actions.end());
    replay(std::move(step.actions), true, step.name);
    return true;
}

bool wm_UndoStack::redo_one_step()
{
    if (!close_first_level_group() || m_redo.empty())
        return false;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    begin_undo_grouping();
    std::reverse(step.actions.begin(), step.actions.end());
    replay(std::move(step.actions), false, step.name);
    return true;
}

void wm_UndoStack::replay(std::vector<std::function<void()>> rest, bool undoing, const QString &name)
{
    (undoing ? m_undoing : m_redoing) = true;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Cleared before each action so that only a request made by this one counts.
        m_hold_asked = false;
        rest[i]();
        if (std::exchange(m_hold_asked, false)) {
            // The asking action is dropped along with those before it: if the second of five asks,
            // three remain.
            rest.erase(rest.begin(), rest.begin() + qsizetype(i) + 1);
            m_held = Held{std::move(rest), undoing, name};
            // Between turns nothing is being undone or redone.
            m_undoing = m_redoing = false;
            return;
        }
    }
    // The step built while replaying keeps the replayed step's name.
    Step done = std::move(m_open.back());
    // Popped by hand because end_undo_grouping() could coalesce the step or discard an empty one,
    // and would report it through step_pushed().
    m_open.pop_back();
    --m_group_level;
    done.name = name;
    (undoing ? m_redo : m_undo).push_back(std::move(done));
    trim();
    m_undoing = m_redoing = false;
    Q_EMIT changed();
}

void wm_UndoStack::resume_step()
{
    if (!m_held)
        return;
    Held held = std::move(*m_held);
    // Emptied before the replay, since a resumed action may hold the step again and fill m_held
    // anew.
    m_held.reset();
    replay(std::move(held.rest), held.undoing, held.name);
}

void wm_UndoStack::undo() { undo_one_step(); }
void wm_UndoStack::redo() { redo_one_step(); }

void wm_UndoStack::remove_all_actions()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
    m_held.reset();
    m_group_level = 0;
    m_auto_group = false;
    Q_EMIT changed();
}
