// wm_Editor: Backspace, Delete, Tab and Shift-Tab, and typed text. Deleting
// never leaves half a list marker, heading marker or bracket pair behind;
// Tab changes list levels instead of typing a tab.
#include "editor/wm_editor.h"

#include "format/wm_markdown_utils.h"
#include "format/wm_text_storage.h"
#include "store/wm_options.h"

#include <QDateTime>
#include <QTextCursor>

namespace {

// The bracket pairs Backspace and Delete remove as a whole.
bool is_pair(QChar open, QChar close)
{
    static const char16_t pairs[][2] = {{u'(', u')'}, {u'\uFF08', u'\uFF09'}, {u'{', u'}'}, {u'\u300C', u'\u300D'},
                                        {u'[', u']'}, {u'\u3010', u'\u3011'}, {u'<', u'>'}, {u'\u300A', u'\u300B'}};
    for (const auto &p : pairs)
        if (open.unicode() == p[0] && close.unicode() == p[1])
            return true;
    return false;
}

// The time in seconds with six decimals, so deletions in different milliseconds get different
// names: 1500 ms gives the prefix followed by 1.500000.
QString deletion_name(const char *prefix)
{
    return QStringLiteral("%1%2").arg(QLatin1String(prefix))
        .arg(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 0, 'f', 6);
}

// True for an empty string as well, so a caller that needs at least one character tests for that
// itself.
bool only_chars(const QString &s, const QString &allowed)
{
    for (QChar c : s)
        if (!allowed.contains(c))
            return false;
    return true;
}

} // namespace

// The id is empty when the paragraph has no length, since there is then no block content to ask
// about; the callers return before using such an id.
wm_Editor::RuleContext wm_Editor::rule_context() const
{
    const wm_Range para = selection_para_range();
    return {selected_range(), para, para.length > 0 ? para_id_of_block_at(para.location) : QString()};
}

// With a selection, Backspace and Delete take (and keep) only one newline
// of a list item.
bool wm_Editor::selection_is_one_newline() const
{
    const wm_Range sel = selected_range();
    return sel.length == 1 && document()->characterAt(int(sel.location)) == QChar::ParagraphSeparator;
}

// ---------------------------------------------------------------- Backspace

void wm_Editor::delete_backward()
{
    wm_TextStorage *s = storage();
    s->settle_for_input();
    // True means the key is used up, even where a rule chose to delete nothing. The rule may have
    // moved the caret, so the selection is read afresh for the list check.
    if (pre_process_for_backspace()) {
        check_lists_level_and_number(union_prior_para_range_with_cur_para_range(selected_range()), false);
        if (!wm_Options::shared_options()->typewriter_mode())
            scroll_range_to_visible(selected_range());
        return;
    }
    wm_Range sel = selected_range();
    if (sel.length > 0) {
        _check_selected_full_unorder_list_para(true, false);
    } else if (sel.location == 0) {
        return;
    } else {
        // The character (grapheme) before the caret.
        QTextCursor c(document());
        c.setPosition(int(sel.location));
        c.movePosition(QTextCursor::PreviousCharacter);
        m_force_selecting = true;
        // The grapheme is selected first and deleted through the same path as a user's selection.
        // With the caret at 7 behind a surrogate pair, the cursor moves to 5 and the range is (5,
        // 2).
        set_selected_range(wm_Range(c.position(), sel.location - c.position()));
        m_force_selecting = false;
    }
    // Both branches above work on the editor's selection, so the earlier copy may be stale. If
    // nothing is selected now, no text is deleted.
    sel = selected_range();
    if (sel.length > 0) {
        insert_text(QString(), sel);
        place_caret(sel.location);
        check_caret_y();
    }
    set_undo_action_name(deletion_name("UNDO_DELETEBACKWARD_"));
    break_undo_coalescing();
}

// Takes out a marker and rechecks the paragraph, whose range is the one from before the deletion.
// It returns true even when the change is refused, so that the caller does not go on to delete a
// single character instead.
bool wm_Editor::delete_prefix(wm_Range range, const QString &undo_name, wm_Range para)
{
    if (change_text(range, QString()))
        set_undo_action_name(undo_name);
    place_caret(range.location);
    update_and_check(para);
    return true;
}

// Returns true when the key is dealt with and false to let delete_backward remove one grapheme or
// the selection. With a selection none of the marker, table or pair rules below apply.
bool wm_Editor::pre_process_for_backspace()
{
    wm_TextStorage *s = storage();
    const auto [sel, para, id] = rule_context();
    const qsizetype C = sel.location;
    if (sel.length > 0)
        return id.endsWith(QLatin1String("unorderlist")) && selection_is_one_newline();
    // Tested before the empty-paragraph return, so that the rule also works with the caret on an
    // empty line behind a table.
    if (is_after_table(C)) {
        delete_table(C - 1);
        return true;
    }
    if (para.length == 0)
        return false;
    const qsizetype S = para.location;
    // Only the text from the paragraph's start to the caret. The comparisons below therefore match
    // just when the caret stands directly behind the marker: in "- ab" with the caret after "a"
    // this is "- a", and no rule fires.
    const QString D = s->attributed_substring(wm_Range(S, C - S)).string();
    if (id.endsWith(QLatin1String("unorderlist"))) {
        qint64 trimmed_count = 0;
        const QString rest = wm_MarkdownUtils::string_by_trimming_leading_characters_inset(
            QStringLiteral("\t "), -1, D, &trimmed_count);
        if (rest == QLatin1String("* ") || rest == QLatin1String("- ") || rest == QLatin1String("+ ") ||
            rest == QStringLiteral("\u2022 ")) {
            // Unfolded while id and para still describe the item, before its marker goes.
            if (m_folded_bullets.contains(id))
                unfold_para(id, para, true);
            wm_Range range(S, C - S);
            // An indented item also loses the newline before it and joins the line above. For a
            // tab, a dash and a space starting at 10, the caret is at 13 and the range becomes (9,
            // 4). An unindented item, or one at the very start of the text, loses only its marker.
            if (trimmed_count > 0 && S != 0 && document()->characterAt(int(S - 1)) == QChar::ParagraphSeparator)
                range = wm_Range(S - 1, C - S + 1);
            return delete_prefix(range, QStringLiteral("UNDO_BACKSPACE_UNORDERED_BEGIN:%1").arg(range.end()), para);
        }
    } else if (id.endsWith(QLatin1String("orderedlist"))) {
        // The shortest marker is three characters, as in "1. ". Leading tabs and spaces go with
        // the number, but unlike an indented bullet the newline before stays.
        if (C - S >= 3 && D.endsWith(QLatin1String(". "))) {
            const QString digits = D.left(D.size() - 2);
            if (!digits.isEmpty() && only_chars(digits, QStringLiteral("\t 0123456789")))
                return delete_prefix(wm_Range(S, D.size()),
                                     QStringLiteral("UNDO_BACKSPACE_ORDERED_BEGIN:%1").arg(S + D.size()), para);
        }
    } else {
        bool prefix = false;
        if (id.endsWith(QLatin1String("heading"))) {
            // Matches one to six signs and one space, so "### " is found at n = 3 and removed as a
            // whole.
            for (int n = 1; n <= 6 && !prefix; ++n)
                prefix = D == QString(n, QLatin1Char('#')) + QLatin1Char(' ');
        } else if (id.endsWith(QLatin1String("quote"))) {
            prefix = D == QLatin1String("> ");
        } else if (id.endsWith(QLatin1String("codeblock"))) {
            prefix = D == QLatin1String("`` ");
        } else if (id.endsWith(QLatin1String("commentblock"))) {
            prefix = D == QLatin1String("%% ");
        }
        if (prefix)
            return delete_prefix(wm_Range(S, D.size()),
                                 QStringLiteral("UNDO_BACKSPACE_ORDERED_BEGIN:%1").arg(S + D.size()), para);
    }
    const qsizetype len = s->length();
    // Both neighbours of the caret must exist before they are read. With the caret at 5 between
    // "(" and ")", the range (4, 2) goes and the caret lands at 4.
    if (wm_Options::shared_options()->complete_quotes() && C > 0 && C < len &&
        is_pair(document()->characterAt(int(C - 1)), document()->characterAt(int(C)))) {
        if (change_text(wm_Range(C - 1, 2), QString()))
            set_undo_action_name(QStringLiteral("UNDO_BACKSPACE_PAIR"));
        place_caret(C - 1);
        update_and_check(wm_Range(C - 1, 2));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- Delete

void wm_Editor::delete_forward()
{
    wm_TextStorage *s = storage();
    s->settle_for_input();
    wm_Range sel = selected_range();
    if (sel.length == 0 && check_and_remove_not_determined_text(sel.location))
        return;
    if (pre_process_for_delete())
        return;
    _check_selected_full_unorder_list_para(true, false);
    sel = selected_range();
    if (sel.length == 0) {
        // At the end of the text there is nothing ahead to delete.
        if (sel.location >= s->length())
            return;
        QTextCursor c(document());
        c.setPosition(int(sel.location));
        c.movePosition(QTextCursor::NextCharacter);
        sel = wm_Range(sel.location, c.position() - sel.location);
    }
    insert_text(QString(), sel);
    place_caret(sel.location);
    set_undo_action_name(deletion_name("UNDO_DELETEFORWARD_"));
    break_undo_coalescing();
}

// The forward counterpart of pre_process_for_backspace, with the same meaning of its result.
// Instead of a marker behind the caret, it looks after the marker of the next line when two lines
// are joined.
bool wm_Editor::pre_process_for_delete()
{
    wm_TextStorage *s = storage();
    const auto [sel, para, id] = rule_context();
    const qsizetype C = sel.location;
    if (sel.length > 0)
        return id.endsWith(QLatin1String("unorderlist")) && selection_is_one_newline();
    if (is_before_table(C)) {
        delete_table(C + 1);
        return true;
    }
    if (para.length == 0)
        return false;
    const qsizetype len = s->length();
    // The caret is directly before the paragraph's newline. A last paragraph without one never
    // counts as a line end here.
    const bool line_end = document()->characterAt(int(para.end() - 1)) == QChar::ParagraphSeparator &&
                          C == para.end() - 1;
    // Headings and ordered lists give an empty kind, so Delete at their line end skips the joining
    // rule.
    auto kind_of = [](const QString &pid) -> QString {
        for (const char *k : {"unorderlist", "quote", "codeblock", "commentblock"})
            if (pid.endsWith(QLatin1String(k)))
                return QLatin1String(k);
        return QString();
    };
    const QString kind = kind_of(id);
    if (line_end && !kind.isEmpty()) {
        if (kind == QLatin1String("unorderlist") && m_folded_bullets.contains(id))
            unfold_para(id, para, true);
        // The newline itself, plus the next line's marker if that line is of the same kind.
        // Joining "- a" and "- b" with a marker run of 2 deletes 3 characters and leaves "- ab";
        // without this the second marker would end up inside the text.
        qsizetype count = 1;
        qsizetype next_start = wm_Range::not_found;
        if (para.end() < len) {
            next_start = para.end();
            const QString next_id = para_id_of_block_at(next_start);
            if (kind_of(next_id) == kind) {
                const wm_Range next_para = s->paragraph_range(next_start);
                // Both items become one, so a folded next item is opened before its marker goes,
                // just as the current one was.
                if (kind == QLatin1String("unorderlist") && m_folded_bullets.contains(next_id))
                    unfold_para(next_id, next_para, true);
                wm_Range prefix;
                const QString type = char_attribute(WM_ATTR_TYPE, next_start, &prefix).toString();
                if (type.endsWith(QLatin1String("flag")))
                    count = 1 + prefix.length;
            }
        }
        if (change_text(wm_Range(C, count), QString()))
            set_undo_action_name(QStringLiteral("UNDO_DELETE_AT_LINE_END:%1").arg(next_start));
        place_caret(C);
        update_and_check(para);
        return true;
    }
    // Needs two characters ahead of the caret, hence len - 1. Here the caret stands before the
    // pair, not inside it.
    if (wm_Options::shared_options()->complete_quotes() && C < len - 1 &&
        is_pair(document()->characterAt(int(C)), document()->characterAt(int(C + 1)))) {
        if (change_text(wm_Range(C, 2), QString()))
            set_undo_action_name(QStringLiteral("UNDO_BACKSPACE_PAIR"));
        place_caret(C);
        update_and_check(wm_Range(C, 2));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- Tab and typing

void wm_Editor::insert_tab()
{
    // If such text is found at the caret, Tab only moves the caret behind it and leaves the list
    // level alone.
    const wm_Range nd = check_and_determine_not_determined_text(selected_range().location);
    if (nd.is_found()) {
        place_caret(nd.end());
        return;
    }
    if (selection_in_single_ulist())
        inc_unorder_list_level();
}

void wm_Editor::insert_backtab()
{
    dec_indent();
}

// A range that is not found means the current selection. The deletions pass an explicit range and
// so bypass both the type-over of a closing bracket and the list check.
void wm_Editor::insert_text(const QString &text, wm_Range replacement_range)
{
    if (!replacement_range.is_found() && type_over_completed_closer(text))
        return;
    if (!replacement_range.is_found()) {
        _check_selected_full_unorder_list_para(false, false);
        // Read after the list check, so that the edit uses the selection as that call leaves it.
        replacement_range = selected_range();
    }
    user_edit(replacement_range, text);
}
