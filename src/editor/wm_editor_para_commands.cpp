// wm_Editor: paragraph-kind commands. Turning paragraphs into headings, list
// items, quotes, code-block or comment-block lines rewrites or inserts their
// Markdown prefix (a run whose "type" names the prefix) and lets the storage
// render the paragraph again. Paragraphs are visited from the last to the
// first, so each rewrite leaves the ones before it in place.
#include "editor/wm_editor.h"

#include "editor/wm_overlay_buttons.h"
#include "format/wm_text_storage.h"

#include <QTextBlock>

namespace {

bool ends_with(const QString &s, const char *suffix)
{
    return s.endsWith(QLatin1String(suffix));
}

// The paragraph kinds a command can turn paragraphs into.
enum class Kind { heading, unorderlist, orderedlist, quote, codeblock, commentblock, sep, table, other };

// Only the end of the id decides the kind, so whatever precedes the kind name is ignored: an id
// ending in "heading" gives Kind::heading. An id with none of these endings, the empty one
// included, falls through to Kind::other.
Kind kind_of(const QString &para_id)
{
    if (ends_with(para_id, "unorderlist"))
        return Kind::unorderlist;
    if (ends_with(para_id, "orderedlist"))
        return Kind::orderedlist;
    if (ends_with(para_id, "heading"))
        return Kind::heading;
    if (ends_with(para_id, "commentblock"))
        return Kind::commentblock;
    if (ends_with(para_id, "codeblock"))
        return Kind::codeblock;
    if (ends_with(para_id, "quote"))
        return Kind::quote;
    if (ends_with(para_id, "sep"))
        return Kind::sep;
    if (ends_with(para_id, "table"))
        return Kind::table;
    return Kind::other;
}

// Gives the "type" value carried by the prefix run of a paragraph of this kind, for flag_run_at to
// compare with. Kinds sep, table and other get an empty string; mark_paras does not use the
// looked-up run in those cases.
const char *flag_of(Kind k)
{
    switch (k) {
    case Kind::heading: return "headingflag";
    case Kind::unorderlist: return "unorderlistflag";
    case Kind::orderedlist: return "orderedlistflag";
    case Kind::quote: return "quoteflag";
    case Kind::codeblock: return "codeblockflag";
    case Kind::commentblock: return "commentblockflag";
    default: return "";
    }
}

} // namespace

// ---------------------------------------------------------------- helpers

wm_Editor::CommandStep::CommandStep(wm_Editor *editor) : m_editor(editor)
{
    // A command is a step of its own: typing before it and after it never
    // joins it.
    m_editor->break_undo_coalescing();
}

// Closing the step in the destructor covers every way out of a command, including the early
// returns inside the loop of mark_paras.
wm_Editor::CommandStep::~CommandStep()
{
    m_editor->break_undo_coalescing();
}

// Returns false when change_text refuses the edit; the undo name and the pipeline are then left
// alone.
bool wm_Editor::text_input(wm_Range range, const QString &text)
{
    // What the platform's text input would do with a command's text: the
    // guard, the edit, a step named as typing, the pipeline.
    if (!change_text(range, text))
        return false;
    set_undo_action_name(typing_action_name());
    text_did_change();
    return true;
}

// Widens a range to whole paragraphs, clamping it to the text first. With "ab\ncd\n" (N = 6),
// location 1 and length 3 reach from the paragraph at 0 to the one holding index 3, giving
// location 0 and length 6.
wm_Range wm_Editor::paragraph_range_for_range(wm_Range range) const
{
    wm_TextStorage *s = storage();
    const qsizetype N = s->length();
    const qsizetype loc = std::clamp<qsizetype>(range.location, 0, N);
    // The empty last line (after a final newline, or of an empty text) is
    // a paragraph of length 0.
    if (loc == N && (N == 0 || text_ends_with_newline()))
        return wm_Range(N, 0);
    const qsizetype end = std::clamp<qsizetype>(range.end(), loc, N);
    const wm_Range first = s->paragraph_range(loc);
    // The last selected character is at end - 1. A selection that stops just after a newline
    // therefore does not pull in the following paragraph; an empty range looks up its own location
    // instead.
    const wm_Range last = s->paragraph_range(end > loc ? std::min(end - 1, N - 1) : loc);
    return wm_Range(first.location, std::max(first.end(), last.end()) - first.location);
}

// Finds the prefix run at q, or none when q is at or past the end of the text or the character
// there has another type. Callers pass a paragraph start, so the result begins at q.
wm_Range wm_Editor::flag_run_at(qsizetype q, const char *flag) const
{
    if (q >= storage()->length())
        return wm_Range::none();
    wm_Range run;
    const QString type = char_attribute(WM_ATTR_TYPE, q, &run).toString();
    if (type != QLatin1String(flag))
        return wm_Range::none();
    // The prefix within its paragraph only.
    return run.intersection(storage()->paragraph_range(q));
}

// Does nothing unless the item is folded and has a bullet object registered under its id.
void wm_Editor::unfold_item(const QString &para_id)
{
    if (!m_folded_bullets.contains(para_id))
        return;
    if (wm_Bullet *bullet = m_bullet_item_keys.value(para_id))
        unfold_bullet(bullet);
}

// ---------------------------------------------------------------- the six operations

void wm_Editor::mark_paras_heading(qint64 level, wm_Range paras_range, bool allows_switch)
{
    // The level is read for headings only; the other wrappers pass 0.
    mark_paras(ParaTarget::heading, paras_range, allows_switch, level);
}

void wm_Editor::mark_paras_unorder_list(wm_Range paras_range, bool allows_switch)
{
    mark_paras(ParaTarget::unorderlist, paras_range, allows_switch, 0);
}

void wm_Editor::mark_paras_ordered_list(wm_Range paras_range)
{
    // There is no switching off for this target: mark_paras leaves items that are already ordered
    // as they are.
    mark_paras(ParaTarget::orderedlist, paras_range, false, 0);
}

void wm_Editor::mark_paras_quote(wm_Range paras_range)
{
    mark_paras(ParaTarget::quote, paras_range, false, 0);
}

void wm_Editor::mark_paras_codeblock(wm_Range paras_range)
{
    mark_paras(ParaTarget::codeblock, paras_range, false, 0);
}

void wm_Editor::mark_paras_commentblock(wm_Range paras_range)
{
    mark_paras(ParaTarget::commentblock, paras_range, false, 0);
}

void wm_Editor::mark_paras(ParaTarget target, wm_Range range, bool allows_switch, qint64 level)
{
    if (!m_sheet)
        return;
    const CommandStep step(this);
    wm_TextStorage *s = storage();
    // Not constant: for ordered lists the loop may change it from "1. " to "10. ", and the
    // paragraphs above then get the longer prefix too. The rewrite lambda captures it by reference
    // and so sees the change.
    QString prefix;
    switch (target) {
    // Level 2 gives "## ".
    case ParaTarget::heading: prefix = QString(int(level), u'#') + u' '; break;
    case ParaTarget::unorderlist: prefix = QStringLiteral("- "); break;
    case ParaTarget::orderedlist: prefix = QStringLiteral("1. "); break;
    case ParaTarget::quote: prefix = QStringLiteral("> "); break;
    case ParaTarget::codeblock: prefix = QStringLiteral("`` "); break;
    case ParaTarget::commentblock: prefix = QStringLiteral("%% "); break;
    }
    // An empty range, such as the empty last line, has no paragraph to convert, so the prefix is
    // simply inserted at its location.
    if (range.length == 0) {
        s->prepare_for_generate_new_para_id();
        text_input(wm_Range(range.location, 0), prefix);
        return;
    }
    // The paragraphs are collected before any edit, so the enumeration never runs over text that
    // is changing. The stored ranges hold positions from before the command.
    std::vector<std::pair<QString, wm_Range>> paras;
    for_each_paragraph(range.location, range.end(), [&](const QString &id, wm_Range r) {
        paras.emplace_back(id, r);
        return true;
    });
    wm_Range holder = wm_Range::none();
    // In "ab\ncd", the paragraph at 3 gets its "- " first and the one at 0 is still at 0. The
    // other way round, the second would have moved to 5 while its stored range still said 3.
    for (auto it = paras.rbegin(); it != paras.rend(); ++it) {
        const QString id = it->first;
        const qsizetype q = it->second.location;
        holder = wm_Range(q, 0);
        set_selected_range(holder);
        const Kind source = kind_of(id);
        const wm_Range E = flag_run_at(q, flag_of(source));
        // Rewrites E (when it carries the source's flag) with the prefix.
        auto rewrite = [&](bool new_id) {
            // Without a prefix run of the expected type there is nothing to replace, and the
            // paragraph stays unchanged.
            if (!E.is_found())
                return;
            if (new_id)
                s->prepare_for_generate_new_para_id();
            text_input(E, prefix);
        };
        switch (source) {
        case Kind::table:
            break;
        case Kind::sep:
            s->prepare_for_generate_new_para_id();
            // A separator has no prefix run to swap, so its whole range is replaced by the new
            // prefix.
            text_input(it->second, prefix);
            break;
        case Kind::other:
            s->prepare_for_generate_new_para_id();
            text_input(wm_Range(q, 0), prefix);
            break;
        case Kind::heading:
            // A heading already at the requested level loses its prefix if switching is allowed
            // and is otherwise left alone. A different level goes through rewrite, so "# " becomes
            // "## ".
            if (target == ParaTarget::heading && get_current_para_level(q) == level) {
                if (allows_switch && E.is_found()) {
                    s->prepare_for_generate_new_para_id();
                    // A refused removal ends the whole command: paragraphs further up are not
                    // visited and the caret is not placed again.
                    if (!change_text(E, QString()))
                        return;
                    set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_HEADING:%1").arg(q));
                    update_without_check();
                }
            } else {
                rewrite(true);
            }
            break;
        case Kind::unorderlist:
            if (target == ParaTarget::unorderlist) {
                if (allows_switch) {
                    unfold_item(id);
                    // Looked up after unfolding, so the range matches the text as it stands at
                    // that point.
                    const wm_Range flag = flag_run_at(q, "unorderlistflag");
                    if (flag.is_found()) {
                        s->prepare_for_generate_new_para_id();
                        if (!change_text(flag, QString()))
                            return;
                        set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_UNORDERLIST:%1").arg(q));
                        update_and_check(selected_range());
                    }
                }
            } else {
                unfold_item(id);
                rewrite(true);
            }
            break;
        case Kind::orderedlist:
            // A new paragraph id is prepared here only when the target is an unordered list.
            // Quote, code and comment lines below prepare one for every target except a heading.
            if (target != ParaTarget::orderedlist)
                rewrite(target == ParaTarget::unorderlist);
            break;
        case Kind::quote:
            if (target != ParaTarget::quote)
                rewrite(target != ParaTarget::heading);
            break;
        case Kind::codeblock:
            if (target != ParaTarget::codeblock)
                rewrite(target != ParaTarget::heading);
            break;
        case Kind::commentblock:
            if (target != ParaTarget::commentblock)
                rewrite(target != ParaTarget::heading);
            break;
        }
        // Ordered items above an item numbered 9 or more start at 10, so the
        // pipeline's renumbering keeps the width of their numbers.
        if (target == ParaTarget::orderedlist && get_current_para_number(q) > 8)
            prefix = QStringLiteral("10. ");
    }
    // The loop ends on the topmost paragraph, so the caret goes to the start of the first one in
    // the range.
    if (holder.is_found())
        place_caret(holder.location);
    check_caret_y();
}

// ---------------------------------------------------------------- menu commands

void wm_Editor::heading(qint64 level)
{
    // Needed although mark_paras checks too, because paragraph_range_for_range uses the storage
    // before that check is reached.
    if (!m_sheet)
        return;
    mark_paras_heading(level, paragraph_range_for_range(selected_range()), false);
}

void wm_Editor::heading1() { heading(1); }
void wm_Editor::heading2() { heading(2); }
void wm_Editor::heading3() { heading(3); }
void wm_Editor::heading4() { heading(4); }
void wm_Editor::heading5() { heading(5); }
void wm_Editor::heading6() { heading(6); }

// Switching is off, so repeating the command on bullet items keeps their bullets.
void wm_Editor::unordered_list()
{
    if (m_sheet)
        mark_paras_unorder_list(paragraph_range_for_range(selected_range()), false);
}

void wm_Editor::ordered_list()
{
    if (m_sheet)
        mark_paras_ordered_list(paragraph_range_for_range(selected_range()));
}

// A caret inside a line of text converts that whole line, because the selection is widened to
// paragraphs first.
void wm_Editor::quote()
{
    if (m_sheet)
        mark_paras_quote(paragraph_range_for_range(selected_range()));
}

// Each selected paragraph gets its own "`` " prefix; no fence is put around the group.
void wm_Editor::codeblock()
{
    if (m_sheet)
        mark_paras_codeblock(paragraph_range_for_range(selected_range()));
}

// In a mixed selection, lines that are already comments and tables stay as they are while the
// other paragraphs are converted.
void wm_Editor::commentblock()
{
    if (m_sheet)
        mark_paras_commentblock(paragraph_range_for_range(selected_range()));
}
