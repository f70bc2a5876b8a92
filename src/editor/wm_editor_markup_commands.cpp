// wm_Editor: inline markup commands (strong, emphasis, code, comment,
// deletion, mark) and clearing markup. The commands read the "type" runs of
// the displayed text and write Markdown, which the storage renders.
#include "editor/wm_editor.h"

#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"

#include <vector>

namespace {

// One row for each inline command. The text and its flags carry different "type" values, so a scan
// over the displayed text can pick out the flags and leave the marked words alone.
struct Inline
{
    const char *type;       // "type" of the marked text
    const char *flag_type;  // "type" of its flags
    const char *flag;       // the flag written
    const char *undo_name;
};

// The value of m is the index into the table, so the rows must stand in the order of the
// InlineMarkup values; a new value needs its row at the same index.
const Inline &inline_of(wm_Editor::InlineMarkup m)
{
    static const Inline table[] = {
        {"bold", "boldflag", "**", "UNDO_MARKUP_STRONG"},
        {"italic", "italicflag", "*", "UNDO_MARKUP_EMPHASIS"},
        {"code", "codeflag", "`", "UNDO_MARKUP_CODE"},
        {"comment", "commentflag", "++", "UNDO_MARKUP_COMMENT"},
        {"delete", "deleteflag", "~~", "UNDO_MARKUP_DELETE"},
        {"marked", "markedflag", "::", "UNDO_MARKUP_MARKED"},
    };
    return table[int(m)];
}

bool ends_with(const QString &s, const char *suffix)
{
    return s.endsWith(QLatin1String(suffix));
}

} // namespace

void wm_Editor::strong() { inline_markup(InlineMarkup::strong); }
void wm_Editor::emphasis() { inline_markup(InlineMarkup::emphasis); }
void wm_Editor::code() { inline_markup(InlineMarkup::code); }
void wm_Editor::comment() { inline_markup(InlineMarkup::comment); }
void wm_Editor::markup_delete() { inline_markup(InlineMarkup::markup_delete); }
void wm_Editor::marked() { inline_markup(InlineMarkup::marked); }

// Expects runs in ascending order without overlap, as for_each_attribute_run delivers them. An
// empty list counts as success, so the caller still finishes its command.
bool wm_Editor::remove_runs(const std::vector<wm_Range> &runs)
{
    // From the last to the first: each removal leaves the runs before it in
    // place. A refusal stops the command.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        if (!change_text(*it, QString()))
            return false;
    return true;
}

// Works as a toggle with three cases: a selection that is exactly one marked stretch loses its
// flags, any other selection is wrapped in them, and a bare caret gets an empty pair or loses the
// one around it.
void wm_Editor::inline_markup(InlineMarkup markup)
{
    if (!m_sheet)
        return;
    const Inline &m = inline_of(markup);
    const qsizetype n = qsizetype(qstrlen(m.flag));
    const QString flag = QString::fromLatin1(m.flag);
    const CommandStep step(this);
    wm_TextStorage *s = storage();
    wm_Range sel = selected_range();
    const qsizetype N = s->length();

    if (sel.length > 0) {
        wm_Range E;
        const QString type = char_attribute(WM_ATTR_TYPE, sel.location, &E).toString();
        qsizetype allowance = 2 * n;
        // A run that reaches the line end includes the line break, which would keep it from
        // equalling a selection of the words alone. With the break directly after the text there
        // is no closing flag to look for, so only the opening flag's length is added.
        if (E.length > 0 && E.end() <= N && char_at(E.end() - 1) == u'\n') {
            E.length -= 1;
            allowance = n;
        }
        if (type == QLatin1String(m.type) && E == sel) {
            // Exactly a marked stretch: its flags go.
            const qsizetype from = std::max<qsizetype>(0, E.location - n);
            // For "**ab**" the text run is (2, 2) and n is 2: from is 0 and to is 0 + 2 + 4 = 6,
            // which takes in both flags.
            const qsizetype to = std::min(N, E.location - n + E.length + allowance);
            std::vector<wm_Range> runs;
            for_each_attribute_run(WM_ATTR_TYPE, wm_Range(from, to - from), [&](const QVariant &v, wm_Range r) {
                if (v.toString() == QLatin1String(m.flag_type))
                    runs.push_back(r);
            });
            if (!remove_runs(runs))
                return;
            update_without_check();
            set_undo_action_name(QString::fromLatin1(m.undo_name));
            check_caret_y();
            return;
        }
        // An inline pair has to open and close within one paragraph, so a longer selection is cut
        // back to the part in its first paragraph, before the line break.
        if (!selection_in_single_para()) {
            const wm_Range para = s->paragraph_range(sel.location);
            const qsizetype end = para.end() > para.location && char_at(para.end() - 1) == u'\n'
                                      ? para.end() - 1
                                      : para.end();
            const wm_Range cut(sel.location, std::max<qsizetype>(0, end - sel.location));
            // What gets selected is the hook's answer, not necessarily cut, which is why sel is
            // read back before it is used again.
            set_selected_range(text_view_will_change_selection(cut, cut));
            sel = selected_range();
        }
        // Each stretch of text between inline objects gets its own pair;
        // the objects' flags stay outside.
        QString md;
        // True while a flag has been written without its partner. With "**", the text ab, an
        // object and the text cd become **ab**, the object's own Markdown, then **cd**.
        bool open = false;
        const wm_AttributedString shown = s->attributed_substring(sel);
        for (const auto &run : shown.runs()) {
            const QString chars = shown.string().mid(run.start, run.length);
            const auto object = run.attrs.value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>();
            if (!object) {
                if (!open) {
                    md += flag;
                    open = true;
                }
                md += chars;
            } else {
                if (open) {
                    md += flag;
                    open = false;
                }
                // Equal neighbouring attachments can share a run, so the object's text is written
                // once for each character it covers.
                for (qsizetype i = 0; i < run.length; ++i)
                    md += object->get_text();
            }
        }
        if (open)
            md += flag;
        wm_AttributedString rendered = s->attributed_string_of_full_string(md);
        // Drops a line break that rendering added and the Markdown did not have; inserted, it
        // would split the paragraph.
        if (rendered.string().endsWith(u'\n') && !md.endsWith(u'\n'))
            rendered = rendered.substring(wm_Range(0, rendered.length() - 1));
        const qsizetype start = sel.location;
        if (!change_text(sel, rendered))
            return;
        set_undo_action_name(typing_action_name());
        text_did_change();
        // The length is clamped because text_did_change has run since the insertion, and the new
        // selection must not pass the end of the text.
        const wm_Range inserted(start, std::min(rendered.length(), storage()->length() - start));
        set_selected_range(text_view_will_change_selection(inserted, inserted));
        check_caret_y();
        return;
    }

    // At a caret.
    const qsizetype c = sel.location;
    // An empty pair around the caret (what the command inserted there): both
    // flags go. Told by its characters: a line of nothing but flags renders
    // as a separator or as provisional text, not as a flag run.
    const wm_Range pair(c - n, 2 * n);
    // The bounds are tested first, so the character reads stay inside the text. The neighbours
    // must differ from the flag's character: with the caret in the middle of "****", emphasis
    // finds a * on both sides but another one before them, so it does not take half of a strong
    // pair.
    if (c < N && pair.location >= 0 && pair.end() <= N && chars_in(wm_Range(pair.location, n)) == flag &&
        chars_in(wm_Range(c, n)) == flag && (pair.location == 0 || char_at(pair.location - 1) != flag.at(0)) &&
        (pair.end() == N || char_at(pair.end()) != flag.at(0))) {
        if (!change_text(pair, QString()))
            return;
        update_without_check();
        set_undo_action_name(QString::fromLatin1(m.undo_name));
        check_caret_y();
        return;
    }
    if (!change_text(wm_Range(c, 0), flag))
        return;
    text_did_change();
    // The closing flag is provisional until the user moves on.
    s->prepare_for_auto_inserting(flag);
    // The closing flag goes in as a second edit, after the opening one. If it is refused, the
    // opening flag stays and the announced provisional text is withdrawn.
    if (change_text(wm_Range(c + n, 0), flag)) {
        // The pipeline without the closing-markup check: its rule for stale
        // provisional text would take the flag away at once, the character
        // before it being the opening flag (nothing is marked up yet).
        m_auto_inserting = true;
        text_did_change();
        // Must be reset here, or later edits would also run without the closing-markup check.
        m_auto_inserting = false;
    } else {
        s->prepare_for_auto_inserting(QString());
    }
    set_undo_action_name(QString::fromLatin1(m.undo_name));
    // Between the two flags: with "**" inserted at 5, the caret lands at 7.
    place_caret(c + n);
    check_caret_y();
}

// With a selection, removes the flags inside it, whatever their kind. With a caret, it removes
// only the paragraph's own mark and leaves inline markup as it is.
void wm_Editor::clear_markup()
{
    wm_TextStorage *s = storage();
    if (!m_sheet || s->length() == 0)
        return;
    const CommandStep step(this);
    const wm_Range sel = selected_range();
    if (sel.length > 0) {
        const wm_Range P = paragraph_range_for_range(sel);
        _check_selected_full_unorder_list_para(false, true);
        for_each_paragraph(P.location, P.end(), [this](const QString &id, wm_Range) {
            unfold_item(id);
            return true;
        });
        // Read again rather than reusing sel, so the runs match the selection as the list check
        // and the unfolding left it.
        const wm_Range now = selected_range();
        std::vector<wm_Range> runs;
        // Any type containing "flag" matches, so "boldflag" and "headingflag" go alike. The runs
        // are collected first, because removing text during the walk would shift its positions.
        for_each_attribute_run(WM_ATTR_TYPE, now, [&](const QVariant &v, wm_Range r) {
            if (v.toString().contains(QLatin1String("flag")))
                runs.push_back(r);
        });
        if (!remove_runs(runs))
            return;
        set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_FLAG"));
        update_and_check(paragraph_range_for_range(selected_range()));
        check_caret_y();
        return;
    }
    const qsizetype caret = sel.location;
    // The empty last line has no mark to clear.
    if (caret >= s->length() && text_ends_with_newline())
        return;
    // A caret at the very end has no character after it, so the last character decides the
    // paragraph. The text is not empty here, so the index cannot fall below zero.
    const wm_Range P = s->paragraph_range(std::min(caret, s->length() - 1));
    const QString id = get_current_para_id(P.location);
    const QString at_start = char_attribute(WM_ATTR_TYPE, P.location).toString();
    // The mark at the paragraph's start. The branches below delete it only after checking that
    // at_start is the flag type belonging to the paragraph's kind.
    const wm_Range E = flag_run_at(P.location, at_start.toLatin1().constData());
    // A separator is removed as a whole paragraph, unlike the other kinds, which lose their flag
    // and keep their text.
    if (ends_with(id, "sep")) {
        s->prepare_for_generate_new_para_id();
        if (!change_text(P, QString()))
            return;
        // The undo name carries the caret position from before the edit, such as
        // "UNDO_CLEARMARKUP_SEP:12".
        set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_SEP:%1").arg(caret));
        text_did_change();
    } else if (ends_with(id, "unorderlist")) {
        // Happens before the flag test, so a folded item is opened even when there is no mark to
        // remove.
        unfold_item(id);
        if (at_start != QLatin1String("unorderlistflag"))
            return;
        s->prepare_for_generate_new_para_id();
        if (!change_text(E, QString()))
            return;
        set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_UNORDERLIST:%1").arg(caret));
        update_and_check(selected_range());
    } else if (ends_with(id, "orderedlist")) {
        if (at_start != QLatin1String("orderedlistflag"))
            return;
        s->prepare_for_generate_new_para_id();
        if (!change_text(E, QString()))
            return;
        set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_ORDERLIST:%1").arg(caret));
        text_did_change();
    } else if ((ends_with(id, "heading") && at_start == QLatin1String("headingflag")) ||
               (ends_with(id, "quote") && at_start == QLatin1String("quoteflag")) ||
               (ends_with(id, "codeblock") && at_start == QLatin1String("codeblockflag")) ||
               (ends_with(id, "commentblock") && at_start == QLatin1String("commentblockflag"))) {
        s->prepare_for_generate_new_para_id();
        if (!change_text(E, QString()))
            return;
        // Headings, quotes, code blocks and comment blocks share this undo name.
        set_undo_action_name(QStringLiteral("UNDO_CLEARMARKUP_HEADING:%1").arg(caret));
        update_without_check();
    }
    check_caret_y();
}

// Widens the selection to whole paragraphs so that clear_markup takes its selection branch and
// removes inline flags along with the paragraph marks.
void wm_Editor::clear_para_markup()
{
    if (!m_sheet || storage()->length() == 0)
        return;
    const wm_Range P = paragraph_range_for_range(selected_range());
    set_selected_range(text_view_will_change_selection(P, P));
    clear_markup();
    const wm_Range after = paragraph_range_for_range(selected_range());
    qsizetype end = after.end();
    // Steps back over the line break; without this the caret would land at the start of the next
    // paragraph.
    if (end > after.location && char_at(end - 1) == u'\n')
        end -= 1;
    place_caret(end);
    check_caret_y();
}

// Clips the range to the text and calls fn from left to right, also for stretches without a value.
// The end is fixed at the start, so fn must not change the text.
void wm_Editor::for_each_attribute_run(quint16 key, wm_Range range,
                                       const std::function<void(const QVariant &, wm_Range)> &fn) const
{
    const qsizetype N = storage()->length();
    qsizetype p = std::max<qsizetype>(0, range.location);
    const qsizetype end = std::min(N, range.end());
    while (p < end) {
        wm_Range run;
        const QVariant v = char_attribute(key, p, &run);
        // Runs are cut to the range: for (3, 4) over a run (0, 5), fn first gets (3, 2). Taking at
        // least p + 1 keeps the loop moving when an empty run comes back.
        const qsizetype run_end = std::min(end, std::max(p + 1, run.end()));
        fn(v, wm_Range(p, run_end - p));
        p = run_end;
    }
}
