/*
 * Turns one undo or redo command into as many steps of the underlying stack as belong together. A
 * command first closes the step being built, runs unnamed steps until a named one is on top, then
 * runs that one between two delegate calls. The name, copied beforehand, decides what follows: the
 * partner of a link or AI step, or more deletions with close time stamps. Typing runs hang on
 * m_coalescing, which step_pushed sets, should_coalesce reads, and undo and redo clear before they
 * touch the stack.
 */
#include "format/wm_undo_manager.h"

#include "platform/wm_localized.h"

#include <cmath>

namespace {
const QString kBackward = QStringLiteral("UNDO_DELETEBACKWARD");
const QString kForward = QStringLiteral("UNDO_DELETEFORWARD");
const QString kAddingLink = QStringLiteral("UNDO_ADDING_LINK");
const QString kApplyLink = QStringLiteral("UNDO_APPLY_LINK");
const QString kAiResult = QStringLiteral("UNDO_AI_GOTRESULT");
// Measured between neighbouring steps, not from the first: stamps 10.0, 11.5 and 13.0 form one run
// though its ends lie 3 seconds apart.
constexpr double kMergeSeconds = 2.0;
} // namespace

wm_UndoManager::wm_UndoManager(QObject *parent) : wm_UndoStack(parent) {}

void wm_UndoManager::set_action_name(const QString &name)
{
    if (!name.isEmpty() && !name.startsWith(QLatin1String("UNDO_")))
        m_last_typing = QDateTime::currentDateTime();
    wm_UndoStack::set_action_name(name);
}

QString wm_UndoManager::undo_menu_title_for_undo_action_name(const QString &)
{
    return wm_localized(QStringLiteral("undo"));
}

QString wm_UndoManager::redo_menu_title_for_undo_action_name(const QString &)
{
    return wm_localized(QStringLiteral("redo"));
}

bool wm_UndoManager::should_coalesce(const QString &name, const QString &top_name) const
{
    // The flag alone is not enough: equal names are needed too, so that two different kinds of
    // typing stay separate steps.
    return m_coalescing && is_typing_name(name) && name == top_name;
}

void wm_UndoManager::step_pushed(const QString &name, bool)
{
    // A typing step starts (or continues) a run the next one may join.
    m_coalescing = is_typing_name(name);
}

std::optional<double> wm_UndoManager::deletion_time(const QString &name, const QString &prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    // "UNDO_DELETEBACKWARD_%f": the stamp follows the prefix and its "_".
    bool ok = false;
    double t = name.mid(prefix.size() + 1).toDouble(&ok);
    // A name with the prefix but no readable number still counts as a deletion, stamped 0.0. Only
    // a missing prefix gives nullopt, which ends a run.
    return ok ? std::optional<double>(t) : std::optional<double>(0.0);
}

void wm_UndoManager::run_deletions(const QString &prefix, std::optional<double> time, bool undoing)
{
    while (time) {
        QString name = undoing ? undo_action_name() : redo_action_name();
        auto next = deletion_time(name, prefix);
        // The absolute difference serves both directions, since stamps fall while undoing and rise
        // while redoing.
        if (!next || std::fabs(*next - *time) > kMergeSeconds)
            return;
        if (m_action_delegate)
            undoing ? m_action_delegate->undo_manager_before_undo_with_action_name(name)
                    : m_action_delegate->undo_manager_before_redo_with_action_name(name);
        const bool ran = undoing ? undo_one_step() : redo_one_step();
        if (m_action_delegate)
            undoing ? m_action_delegate->undo_manager_after_undo_with_action_name(name)
                    : m_action_delegate->undo_manager_after_redo_with_action_name(name);
        // A step that could not run stays on top with the same name.
        if (!ran)
            return;
        // The next comparison is made against the step just run, which lets a run reach further
        // than 2 seconds in all.
        time = next;
    }
}

void wm_UndoManager::undo()
{
    m_coalescing = false;
    // The step still being built is the top step to undo, by its own name.
    if (!close_first_level_group())
        return;
    QString name = undo_action_name();
    // Unnamed steps run without the delegate and do not use up the command, which goes on to the
    // first named step.
    while (name.isEmpty() && can_undo()) {
        if (!undo_one_step())
            return;
        name = undo_action_name();
    }
    if (!can_undo())
        return;
    if (!name.isEmpty() && m_action_delegate)
        m_action_delegate->undo_manager_before_undo_with_action_name(name);
    // A name cannot begin with both prefixes, so at most one of these holds a value and at most
    // one run_deletions call below does anything.
    auto backward = deletion_time(name, kBackward);
    auto forward = deletion_time(name, kForward);
    const bool ran = undo_one_step();
    if (!name.isEmpty() && m_action_delegate)
        m_action_delegate->undo_manager_after_undo_with_action_name(name);
    if (!ran)
        return;

    // Undo meets the applied link first and the added link beneath it. An AI result takes the step
    // beneath it along whatever its name. The delegate is not told of either partner.
    if (name == kApplyLink && undo_action_name() == kAddingLink)
        undo_one_step();
    else if (name == kAiResult)
        undo_one_step();

    run_deletions(kBackward, backward, true);
    run_deletions(kForward, forward, true);
}

void wm_UndoManager::redo()
{
    m_coalescing = false;
    if (!close_first_level_group())
        return;
    QString name = redo_action_name();
    while (name.isEmpty() && can_redo()) {
        if (!redo_one_step())
            return;
        name = redo_action_name();
    }
    if (!can_redo())
        return;
    if (!name.isEmpty() && m_action_delegate)
        m_action_delegate->undo_manager_before_redo_with_action_name(name);
    auto backward = deletion_time(name, kBackward);
    auto forward = deletion_time(name, kForward);
    const bool ran = redo_one_step();
    if (!name.isEmpty() && m_action_delegate)
        m_action_delegate->undo_manager_after_redo_with_action_name(name);
    if (!ran)
        return;

    // The order is the reverse of undo: the added link comes back first and pulls the applied link
    // after it, and whichever step lies before an AI result pulls that result in.
    if (name == kAddingLink && redo_action_name() == kApplyLink)
        redo_one_step();
    else if (redo_action_name() == kAiResult)
        redo_one_step();

    run_deletions(kBackward, backward, false);
    run_deletions(kForward, forward, false);
}
