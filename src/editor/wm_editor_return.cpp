// wm_Editor: what Return does, by paragraph kind and caret position. Each
// rule writes Markdown (the storage renders it), names its undo step and
// places the caret through the selection filter.
#include "editor/wm_editor.h"
#include "editor/wm_empty_paragraph_runs.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "store/wm_options.h"

#include <QTextBlock>

namespace {

// A negative count gives an empty string, so a caller may pass a level without checking its sign.
QString tabs(qint64 n)
{
    return QString(int(std::max<qint64>(0, n)), QLatin1Char('\t'));
}

// An empty string passes, since no character fails the test; the ordered-list rule therefore
// checks for emptiness itself.
bool only_chars(const QString &s, QLatin1String allowed)
{
    for (QChar c : s)
        if (!QString(allowed).contains(c))
            return false;
    return true;
}

// The blanks an item's line starts with: a new item after a nested one
// stands at its level (it went to the top level, out of its list).
QString item_indent(const QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && (line.at(n) == u'\t' || line.at(n) == u' '))
        ++n;
    return line.left(n);
}

} // namespace

wm_AttributedString wm_Editor::render(const QString &markdown) const
{
    return storage()->attributed_string_of_full_string(markdown);
}

wm_AttributedString wm_Editor::render(const QString &markdown, const QString &para_id) const
{
    return storage()->attributed_string_of_full_string(markdown, para_id);
}

// Covers whole paragraphs, from the one holding the selection's start to the one holding its last
// selected character. With "ab\n" and "cd\n", selecting 0 to 3 gives last_pos 2, so the second
// paragraph stays out although the selection ends at its start. An empty document yields a
// zero-length range, which pre_process_for_enter takes as nothing to handle.
wm_Range wm_Editor::selection_para_range() const
{
    const wm_Range sel = selected_range();
    wm_TextStorage *s = storage();
    const qsizetype len = s->length();
    if (len == 0)
        return wm_Range(0, 0);
    const wm_Range first = s->paragraph_range(sel.location);
    const qsizetype last_pos = sel.length > 0 ? sel.end() - 1 : sel.location;
    const wm_Range last = s->paragraph_range(std::max(sel.location, last_pos));
    return wm_Range(first.location, last.end() - first.location);
}

// Both the place before the closing newline and the end of a paragraph without one count as the
// end. A non-empty selection does not, so Return over a selection goes to the rules for the middle
// of a paragraph.
bool wm_Editor::is_at_para_end(wm_Range para, const QString &markdown) const
{
    const wm_Range sel = selected_range();
    if (sel.length != 0)
        return false;
    const qsizetype c = sel.location;
    return (c == para.end() - 1 && markdown.endsWith(QLatin1Char('\n'))) || c == para.end();
}

// ---------------------------------------------------------------- Return

void wm_Editor::insert_newline()
{
    wm_TextStorage *s = storage();
    // Settling comes before the selection is read, so the positions used below belong to the
    // settled text.
    s->settle_for_input();
    const wm_Range sel = selected_range();
    if (open_selected_attachment(true))
        return;
    // True means Return is dealt with, even where the rule changed no text; the default newline
    // below must not run as well.
    if (pre_process_for_enter()) {
        if (!wm_Options::shared_options()->typewriter_mode())
            scroll_range_to_visible(selected_range());
        return;
    }
    // The default newline. When it splits a paragraph, the second half is
    // rendered again from its own text, with its own id and kind.
    const qsizetype len = s->length();
    // The split test runs before the insertion, while positions and ids still describe the old
    // text. In "abc\n" with the caret at 1, positions 1 and 2 share an id, so text is left to
    // carry over. At 3, the newline and the character after it belong to different paragraphs, so
    // nothing is split.
    const qsizetype e = sel.end();
    const QString here = e < len ? para_id_of_block_at(e) : QString();
    const QString next = e + 1 < len ? para_id_of_block_at(e + 1) : QString();
    const bool splits = !here.isEmpty() && here == next;
    s->prepare_for_generate_new_para_id();
    insert_text(QStringLiteral("\n"));
    if (!splits)
        return;
    // After the insertion the caret stands in the second half, so the paragraph found there is the
    // part to render again.
    const qsizetype caret = selected_range().location;
    const wm_Range para = s->paragraph_range(caret);
    s->prepare_for_generate_new_para_id();
    const wm_AttributedString rendered = s->attributed_string_of_full_string_range(para);
    change_text(para, rendered);
    place_caret(para.location);
    // The range is looked up again because the rendered text may differ in length from what it
    // replaced.
    update_and_check(s->paragraph_range(para.location));
}

// Picks a rule by the suffix of the first selected paragraph's id, and returns false to ask
// insert_newline for a plain newline. The order matters: the table boundary and not-yet-determined
// text come before the paragraph kinds, so they win inside lists, headings and blocks too.
bool wm_Editor::pre_process_for_enter()
{
    wm_TextStorage *s = storage();
    const wm_Range sel = selected_range();
    const wm_Range para = selection_para_range();
    if (para.length == 0)
        return false;
    const qsizetype S = para.location, C = sel.location;
    const QString id = para_id_of_block_at(S);
    // At the very start of a paragraph that follows a table, with at most empty lines between,
    // Return opens a blank paragraph above it. Paragraphs that are themselves tables are left out.
    if (sel.length == 0 && C == S && !id.endsWith(QLatin1String("table")) && is_after_table_ignoring_newlines(S))
        return insert_empty_para_before_para(para);
    if (sel.length == 0) {
        const wm_Range nd = check_and_determine_not_determined_text(C);
        // Here Return is used up by moving the caret past the range found; no newline is added.
        if (nd.is_found()) {
            place_caret(nd.end());
            return true;
        }
    }
    const QString md = s->full_string(para);
    const bool at_end = is_at_para_end(para, md);
    // "unorderlist" does not end in "orderedlist", so the two list tests cannot both match one id.
    if (id.endsWith(QLatin1String("unorderlist"))) {
        if (m_folded_bullets.contains(id)) {
            if (at_end)
                return pre_process_for_enter_at_folded_unorderlist_end(para);
            // A selection in a folded bullet swallows the key: returning true without an edit
            // keeps the default newline from replacing the selected text.
            if (sel.length > 0)
                return true;
            return pre_process_for_enter_at_folded_unorderlist_center(para, id);
        }
        if (at_end)
            return pre_process_for_enter_at_unorderlist_end(para, id, md);
        return pre_process_for_enter_at_unorderlist_center(para, id);
    }
    if (id.endsWith(QLatin1String("orderedlist"))) {
        if (at_end)
            return pre_process_for_enter_at_orderedlist_end(para, id, md);
        // Ahead of the number there is no item text to split off, so the plain newline does the
        // work.
        if (C == S)
            return false;
        return pre_process_for_enter_at_orderedlist_center(para, id);
    }
    if (id.endsWith(QLatin1String("heading"))) {
        wm_Range marker;
        const QString type = char_attribute(WM_ATTR_TYPE, S, &marker).toString();
        // With the caret right behind the heading's marker, the newline goes in before the whole
        // paragraph. Inserting it at the caret would part the marker from its text.
        if (type == QLatin1String("headingflag") && sel.length == 0 && C == marker.end()) {
            // The earlier table test asks for the caret at S, but here it stands behind the
            // marker, so the boundary has to be tested again.
            if (is_after_table_ignoring_newlines(S))
                return insert_empty_para_before_para(para);
            s->prepare_for_generate_new_para_id();
            insert_text(QStringLiteral("\n"), wm_Range(S, 0));
            return true;
        }
        return false;
    }
    QString prefix;
    if (id.endsWith(QLatin1String("quote")))
        prefix = QStringLiteral("> ");
    else if (id.endsWith(QLatin1String("codeblock")))
        prefix = QStringLiteral("`` ");
    else if (id.endsWith(QLatin1String("commentblock")))
        prefix = QStringLiteral("%% ");
    // Kinds without a line prefix take the default newline.
    if (prefix.isEmpty())
        return false;
    if (at_end)
        return pre_process_for_enter_at_block_end(para, md, prefix);
    return pre_process_for_enter_at_block_center(para, prefix);
}

bool wm_Editor::pre_process_for_enter_at_unorderlist_end(wm_Range para, const QString &para_id,
                                                         const QString &md)
{
    wm_TextStorage *s = storage();
    const QString trimmed = md.trimmed();
    // Return on an item that holds nothing but its marker lowers its level instead of adding
    // another empty item. Trimming removes the indent and the newline before the comparison.
    if (trimmed == QLatin1String("*") || trimmed == QLatin1String("-") || trimmed == QLatin1String("+") ||
        trimmed == QStringLiteral("\u2022")) {
        dec_unorder_list_level(true, true);
        return true;
    }
    const qsizetype S = para.location;
    // The new item takes the deeper of this level and the next bullet's. After a level 0 item
    // followed by a level 1 child, max(0, 1) gives one tab, so it becomes the first child; after a
    // level 2 item followed by level 0 it stays at 2.
    qint64 level = get_current_para_level(S);
    const qsizetype len = s->length();
    if (para.end() < len && para_id_of_block_at(para.end()).endsWith(QLatin1String("unorderlist")))
        level = std::max(level, get_current_para_level(para.end()));
    // When text follows, the new item needs its own newline to stay apart from it, and the caret
    // then goes one back to stand before that newline. At the end of the document neither is
    // needed.
    const bool further = para.end() < len;
    QString out = md;
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += tabs(level) + QStringLiteral("- ");
    if (further)
        out += QLatin1Char('\n');
    Q_UNUSED(para_id);
    const wm_AttributedString rendered = render(out);
    if (change_text(para, rendered))
        set_undo_action_name(QStringLiteral("UNDO_ENTER_UNFOLDED_END"));
    // The offset is counted in rendered text, which need not be as long as its Markdown.
    place_caret(S + rendered.length() - (further ? 1 : 0));
    update_and_check(para);
    return true;
}

// Updates the caller's para as well as the text: the old range is stale after the deletion, which
// may also have joined several paragraphs. Without a selection both are left alone.
bool wm_Editor::delete_selection_first(wm_Range &para)
{
    const wm_Range sel = selected_range();
    if (sel.length == 0)
        return false;
    change_text(sel, QString());
    place_caret(sel.location);
    para = storage()->paragraph_range(selected_range().location);
    refresh_editor_ai();
    return true;
}

// Cuts the paragraph's Markdown at the caret, puts the inserted text between the halves and
// renders the result as one piece. It expects the selection to be gone already and the caret to
// lie inside para, hence the call to delete_selection_first before it.
bool wm_Editor::split_para(wm_Range para, const QString &inserted, const QString &undo_name, qsizetype caret_offset)
{
    wm_TextStorage *s = storage();
    const qsizetype S = para.location, C = selected_range().location;
    const QString left = s->full_string(wm_Range(S, C - S));
    const QString right = s->full_string(wm_Range(C, para.end() - C));
    const wm_AttributedString rendered = render(left + inserted + right);
    // Rendering the left half alone tells where the cut falls in the document, as Markdown and
    // rendered lengths may differ.
    const qsizetype split = S + render(left).length();
    // The undo name carries the bounds of the inserted text. A split at 12 with "\n- " inserted,
    // three characters, ends in ":12:15".
    if (change_text(para, rendered))
        set_undo_action_name(QStringLiteral("%1:%2:%3").arg(undo_name).arg(split).arg(split + inserted.size()));
    place_caret(split + caret_offset);
    update_and_check(para);
    return true;
}

bool wm_Editor::pre_process_for_enter_at_unorderlist_center(wm_Range para, const QString &)
{
    // The level is read before the deletion, which can remove the start of the item. An offset of
    // 1 then puts the caret just past the new newline.
    const qint64 n = get_current_para_level(para.location);
    delete_selection_first(para);
    return split_para(para, QLatin1Char('\n') + tabs(n) + QStringLiteral("- "),
                      QStringLiteral("UNDO_ENTER_UNFOLDED_CENTER"), 1);
}

bool wm_Editor::pre_process_for_enter_at_folded_unorderlist_end(wm_Range para)
{
    wm_TextStorage *s = storage();
    const qsizetype S = para.location;
    const qint64 n = get_current_para_level(S);
    const qsizetype len = s->length();
    // Past the hidden sub-items: the new sibling goes after them.
    qsizetype E = wm_Range::not_found;
    wm_Range last_hidden = wm_Range::none();
    // The walk goes on while the callback returns true. It stops at the first paragraph that is
    // not a hidden bullet, leaving its start in E; if E stays unset, the hidden items run to the
    // end of the document.
    for_each_paragraph(para.end(), len, [&](const QString &id, wm_Range r) {
        if (id.endsWith(QLatin1String("unorderlist")) && m_folded_paras.contains(id)) {
            last_hidden = r;
            return true;
        }
        E = r.location;
        return false;
    });
    if (E != wm_Range::not_found) {
        // Inserted before an existing paragraph, the item brings its own newline. At level 1 the
        // text is "\t- \n", four characters, and the caret goes to E + 3, behind the marker.
        const QString inserted = tabs(n) + QStringLiteral("- \n");
        if (should_change_text_in_range(wm_Range(E, 0), inserted)) {
            s->prepare_for_generate_new_para_id();
            replace_in_storage(wm_Range(E, 0), inserted);
            set_undo_action_name(QStringLiteral("UNDO_ENTER_FOLDED_END2"));
        }
        place_caret(E + inserted.size() - 1);
    } else {
        // With no hidden items and no paragraph after it, there is nothing to step over, so the
        // default newline applies.
        if (!last_hidden.is_found())
            return false;
        wm_Range hidden = last_hidden;
        const QString hidden_md = s->full_string(hidden);
        // The last hidden item may end the document without a newline, and the new item would then
        // run on in its line. It is rendered again under its old id, because m_folded_paras knows
        // hidden items by id.
        if (!hidden_md.endsWith(QLatin1Char('\n'))) {
            const wm_AttributedString again = render(hidden_md + QLatin1Char('\n'), para_id_of_block_at(hidden.location));
            if (change_text(hidden, again))
                hidden.length = again.length();
            refresh_editor_ai();
        }
        const QString inserted = tabs(n) + QStringLiteral("- ");
        if (should_change_text_in_range(wm_Range(hidden.end(), 0), inserted)) {
            s->prepare_for_generate_new_para_id();
            replace_in_storage(wm_Range(hidden.end(), 0), inserted);
        }
        set_undo_action_name(QStringLiteral("UNDO_ENTER_FOLDED_END"));
        place_caret(s->length());
    }
    update_and_check(para);
    return true;
}

// Splits a folded bullet in two replacements under one permission check, and the undo name keeps
// the cut, the new item's start and the old id. The caller has already turned selections away.
bool wm_Editor::pre_process_for_enter_at_folded_unorderlist_center(wm_Range para, const QString &para_id)
{
    wm_TextStorage *s = storage();
    const qsizetype S = para.location, C = selected_range().location;
    const qint64 n = get_current_para_level(S);
    const QString left = s->full_string(wm_Range(S, C - S));
    const QString right = s->full_string(wm_Range(C, para.end() - C));
    const wm_AttributedString A = render(left + QLatin1Char('\n'));
    const wm_AttributedString B = render(tabs(n) + QStringLiteral("- ") + right);
    // This is the length the right half takes up in the document now, without the new bullet that
    // B puts before it.
    const qsizetype R = render(right).length();
    if (should_change_text_in_range(para, A.string() + B.string())) {
        s->prepare_for_generate_new_para_id();
        // A counts a newline the old left half lacks, hence the minus one. If A is 5 long, 4 old
        // characters are replaced and the right half moves to S + 5, where the next line looks for
        // it; swapping the two steps would break that position.
        replace_in_storage(wm_Range(S, A.length() - 1), A);
        replace_in_storage(wm_Range(S + A.length(), R), B);
        set_undo_action_name(
            QStringLiteral("UNDO_ENTER_FOLDED_CENTER:%1:%2:%3").arg(C).arg(S + A.length()).arg(para_id));
    }
    place_caret(S + A.length());
    update_and_check(para);
    return true;
}

bool wm_Editor::pre_process_for_enter_at_orderedlist_end(wm_Range para, const QString &, const QString &md)
{
    wm_TextStorage *s = storage();
    const qsizetype S = para.location, C = selected_range().location;
    const QString D = s->attributed_substring(wm_Range(S, C - S)).string();
    // An item with nothing but its number before the caret loses that number and ends the list
    // there. "2. " is three characters, the shortest case; cutting ". " leaves "2", which passes
    // the digit test. Just these characters go, so a closing newline stays.
    if (C - S >= 3 && D.endsWith(QLatin1String(". "))) {
        const QString digits = D.left(D.size() - 2);
        if (!digits.isEmpty() && only_chars(digits, QLatin1String("\t 0123456789"))) {
            if (change_text(wm_Range(S, D.size()), QString()))
                set_undo_action_name(QStringLiteral("UNDO_ENTER_ORDERED_EMPTY_END"));
            place_caret(S);
            update_and_check(para);
            return true;
        }
    }
    // The number comes from the attribute on the item's first character rather than from its text;
    // an item numbered 4 is followed by "5. ".
    const qint64 k = char_attribute(WM_ATTR_NUM, S).toLongLong();
    const bool further = para.end() < s->length();
    QString out = md;
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += item_indent(md) + QStringLiteral("%1. ").arg(k + 1);
    if (further)
        out += QLatin1Char('\n');
    const wm_AttributedString rendered = render(out);
    if (change_text(para, rendered))
        set_undo_action_name(QStringLiteral("UNDO_ENTER_ORDERED_END"));
    place_caret(S + rendered.length() - (further ? 1 : 0));
    update_and_check(para);
    return true;
}

bool wm_Editor::pre_process_for_enter_at_orderedlist_center(wm_Range para, const QString &)
{
    // Read the number before the selection goes, since the deletion may take the character that
    // carries it. The indent is read afterwards, from the refreshed paragraph.
    const qint64 k = char_attribute(WM_ATTR_NUM, para.location).toLongLong();
    delete_selection_first(para);
    const QString inserted =
        u'\n' + item_indent(storage()->full_string(para)) + QStringLiteral("%1. ").arg(k + 1);
    // The offset is the whole inserted text, so after "\n4. " the caret stands four characters on,
    // behind the number.
    return split_para(para, inserted, QStringLiteral("UNDO_ENTER_ORDERED_CENTER"), inserted.size());
}

// Continues a quote, code or comment block with another prefixed line. An empty line gets no
// special treatment here, unlike an empty list item.
bool wm_Editor::pre_process_for_enter_at_block_end(wm_Range para, const QString &md, const QString &prefix)
{
    wm_TextStorage *s = storage();
    const bool further = para.end() < s->length();
    QString out = md;
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += prefix;
    if (further)
        out += QLatin1Char('\n');
    const wm_AttributedString rendered = render(out);
    if (change_text(para, rendered))
        set_undo_action_name(QStringLiteral("UNDO_ENTER_UNFOLDED_END"));
    place_caret(para.location + rendered.length() - (further ? 1 : 0));
    update_and_check(para);
    return true;
}

bool wm_Editor::pre_process_for_enter_at_block_center(wm_Range para, const QString &prefix)
{
    delete_selection_first(para);
    return split_para(para, QLatin1Char('\n') + prefix, QStringLiteral("UNDO_ENTER_UNFOLDED_CENTER"), 1);
}

// ---------------------------------------------------------------- next to tables

bool wm_Editor::is_after_table_ignoring_newlines(qsizetype p) const
{
    // The count includes the document's final separator, so one less is the length of the text.
    // Position 0 has nothing before it and is refused below.
    const qsizetype len = document()->characterCount() - 1;
    if (p <= 0 || p > len)
        return false;
    const auto is_line_end = [](QChar c) { return c == QChar::ParagraphSeparator || c == QLatin1Char('\n'); };
    // Read back from p - 1 in the paragraph holding it, then from the end
    // of each paragraph before that holds more than its separator: a sheet
    // may hold millions of empty paragraphs, passed over as runs (visited
    // one by one, a Return in the middle of five million held the window).
    qsizetype i = p - 1;
    QTextBlock b = document()->findBlock(int(i));
    while (b.isValid()) {
        const qsizetype start = b.position();
        // If the paragraph holds just line ends, i drops below its start and the search moves to
        // an earlier one. Otherwise i rests on the nearest real character, which alone decides the
        // answer.
        while (i >= start && is_line_end(document()->characterAt(int(i))))
            --i;
        if (i >= start)
            return is_in_table(i);
        b = wm_EmptyParagraphRuns::previous_non_empty(b);
        // A block's length includes its separator, so this is the separator itself, and the loop
        // above steps back over it.
        if (b.isValid())
            i = b.position() + b.length() - 1;
    }
    return false;
}

bool wm_Editor::insert_empty_para_before_para(wm_Range para)
{
    wm_TextStorage *s = storage();
    if (!para.is_found() || para.location > s->length())
        return false;
    s->prepare_for_generate_new_para_id();
    // The flag lets this one edit be asked for at the table's edge. It is cleared before the
    // answer is looked at, so a refusal cannot leave it set for later edits.
    m_force_edit_in_table = true;
    const bool allowed = should_change_text_in_range(wm_Range(para.location, 0), QStringLiteral("\n"));
    m_force_edit_in_table = false;
    if (!allowed)
        return false;
    // Normal attributes keep the blank paragraph from taking on the look of the table or of the
    // paragraph below.
    replace_in_storage(wm_Range(para.location, 0),
                       wm_AttributedString(QStringLiteral("\n"), wm_MarkdownRenderer::shared_renderer()->normal_attributes()));
    // One further on is the start of the paragraph that was pushed down, so the caret stays with
    // its text.
    place_caret(para.location + 1);
    update_and_check(para);
    set_undo_action_name(QStringLiteral("UNDO_ENTER_TABLE_BOUNDARY"));
    return true;
}
