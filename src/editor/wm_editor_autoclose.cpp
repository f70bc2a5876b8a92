// wm_Editor: automatic closing of markup. An inline run typed at a line's end
// gets its closing flag after the caret as provisional text; an opening
// bracket or quote (half- or full-width) gets its partner as a step of its own.
#include "editor/wm_editor.h"

#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "store/wm_options.h"

namespace {

bool is_markup_type(const QString &t)
{
    static const QStringList kinds{QStringLiteral("bold"),   QStringLiteral("italic"), QStringLiteral("code"),
                                   QStringLiteral("comment"), QStringLiteral("delete"), QStringLiteral("marked")};
    return kinds.contains(t);
}

struct Pair
{
    QChar key, before, inserted;
    bool in_front; // inserted one before the caret, in front of the character found
};

// The last key's opening character and the character before the caret give
// the partner to insert.
const Pair *find_pair(QChar key, QChar before)
{
    static const Pair pairs[] = {
        {u'(', u'(', u')', false},           {u'(', u'\uFF08', u'\uFF09', false},
        {u'{', u'{', u'}', false},           {u'{', u'\u300C', u'\u300D', false},
        {u'[', u'[', u']', false},           {u'[', u'\u3010', u'\u3011', false},
        {u'"', u'"', u'"', false},           {u'"', u'\u201C', u'\u201D', false},
        {u'"', u'\u201D', u'\u201C', true},  {u'\'', u'\u2018', u'\u2019', false},
        {u'\'', u'\u2019', u'\u2018', true}, {u'<', u'<', u'>', false},
        {u'<', u'\u300A', u'\u300B', false},
    };
    for (const Pair &p : pairs)
        if (p.key == key && p.before == before)
            return &p;
    return nullptr;
}

} // namespace

wm_Range wm_Editor::check_not_determined_text(qsizetype pos) const
{
    wm_TextStorage *s = storage();
    if (pos < 0 || pos >= s->length())
        return wm_Range::none();
    wm_Range run;
    const QVariant nd = char_attribute(WM_ATTR_ND, pos, &run);
    if (nd.toString() != QLatin1String("1"))
        return wm_Range::none();
    return run;
}

bool wm_Editor::check_para_not_determined_text(qsizetype pos, wm_Range *para_range, wm_Range *nd_range) const
{
    *para_range = wm_Range::none();
    *nd_range = wm_Range::none();
    wm_TextStorage *s = storage();
    if (pos < 0 || pos >= s->length())
        return false;
    const wm_Range para = s->paragraph_range(pos);
    // The first provisional run of the paragraph.
    const QTextBlock b = document()->findBlock(int(pos));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.charFormat().property(wm_text_property(WM_ATTR_ND)).toString() == QLatin1String("1")) {
            *para_range = para;
            *nd_range = check_not_determined_text(f.position());
            return true;
        }
    }
    return false;
}

wm_Range wm_Editor::check_and_determine_not_determined_text(qsizetype pos)
{
    const wm_Range run = check_not_determined_text(pos);
    if (!run.is_found())
        return run;
    wm_TextStorage *s = storage();
    const wm_Range para = s->paragraph_range(run.location);
    const wm_Range sel = selected_range();
    // The paragraph again from its own Markdown: the same characters,
    // without the provisional mark.
    if (change_text(para, s->attributed_string_of_full_string_range(para)))
        set_selected_range(sel);
    update_without_check();
    return run;
}

bool wm_Editor::check_and_remove_not_determined_text(qsizetype pos)
{
    const wm_Range run = check_not_determined_text(pos);
    if (!run.is_found())
        return false;
    const wm_Range sel = selected_range();
    if (change_text(run, QString())) {
        // The caret stays where it was when it stood before the run.
        const qsizetype loc = sel.location > run.location ? std::max(run.location, sel.location - run.length)
                                                            : sel.location;
        set_selected_range(wm_Range(std::min(loc, storage()->length()), 0));
    }
    update_without_check();
    return true;
}

void wm_Editor::check_auto_inserting_markup()
{
    wm_TextStorage *s = storage();
    const wm_Range sel = selected_range();
    const qsizetype len = s->length();

    // 1. Provisional text whose markup run is gone.
    if (sel.location < len) {
        wm_Range para, nd;
        if (check_para_not_determined_text(sel.location, &para, &nd) && nd.is_found() && nd.location > 0 &&
            !is_markup_type(get_current_para_type(nd.location - 1)))
            check_and_remove_not_determined_text(nd.location);
    }

    // 2. Nothing while text is selected.
    const wm_Range now = selected_range();
    if (now.length > 0)
        return;
    const qsizetype c = now.location;
    const qsizetype n = s->length();

    // 3. The closing flag of an unclosed run at a line's end.
    if (c > 0 && c <= n && char_at(c - 1) != u'\n' && (c == n || char_at(c) == u'\n')) {
        const QString t = get_current_para_type(c - 1);
        const QChar ch = char_at(c - 1);
        const bool offered = t == QLatin1String("bold") || t == QLatin1String("italic") ||
                             t == QLatin1String("code") || (t == QLatin1String("comment") && ch != u'+') ||
                             (t == QLatin1String("delete") && ch != u'~') ||
                             (t == QLatin1String("marked") && ch != u':');
        const QString flag = offered ? char_attribute(WM_ATTR_FLAG, c - 1).toString() : QString();
        if (!flag.isEmpty()) {
            s->prepare_for_auto_inserting(flag);
            if (should_change_text_in_range(wm_Range(c, 0), flag))
                replace_in_storage(wm_Range(c, 0), flag);
            else
                s->prepare_for_auto_inserting(QString());
            m_auto_inserting = true;
            update_and_check(wm_Range(c, 0));
            m_auto_inserting = false;
            place_caret(c);
            return;
        }
    }

    // 4. The partner of an opening bracket or quote.
    if (!wm_Options::shared_options()->complete_quotes() || m_last_enter_spec_char.isEmpty() || c <= 0 || c > n)
        return;
    const Pair *pair = find_pair(m_last_enter_spec_char.at(0), char_at(c - 1));
    if (!pair)
        return;
    m_last_enter_spec_char.clear();
    break_undo_coalescing();
    const qsizetype at = pair->in_front ? c - 1 : c;
    const QString partner(pair->inserted);
    if (should_change_text_in_range(wm_Range(at, 0), partner)) {
        replace_in_storage(wm_Range(at, 0), partner);
        // The closing character of the pair now stands at c (in front of
        // the caret) either way: it is typed over.
        m_completed_closers.append(c);
    }
    set_undo_action_name(QStringLiteral("UNDO_COMPLETE_QUOTES"));
    place_caret(c);
    m_auto_inserting = true;
    update_and_check(wm_Range(c, 0));
    m_auto_inserting = false;
    break_undo_coalescing();
}

// ---------------------------------------------------------------- typing over

void wm_Editor::forget_completed_closers()
{
    m_completed_closers.clear();
    m_flag_type_over_rest.clear();
    m_flag_type_over_at = -1;
}

void wm_Editor::shift_completed_closers(wm_Range range, qint64 inserted, qint64 length_change)
{
    // What a multi-character flag left to type over holds only until the
    // next edit.
    m_flag_type_over_rest.clear();
    m_flag_type_over_at = -1;
    if (m_completed_closers.isEmpty())
        return;
    // A re-render of another length moves characters in ways the edit's
    // range does not tell.
    if (length_change != inserted - range.length) {
        m_completed_closers.clear();
        return;
    }
    QList<qsizetype> kept;
    for (const qsizetype p : std::as_const(m_completed_closers)) {
        if (p < range.location)
            kept.append(p);
        else if (p >= range.end())
            kept.append(p + length_change);
    }
    m_completed_closers = kept;
}

bool wm_Editor::type_over_completed_closer(const QString &text)
{
    const wm_Range sel = selected_range();
    if (text.size() != 1 || sel.length > 0)
        return false;
    const qsizetype c = sel.location;
    const QChar ch = text.at(0);
    // The second character of a flag typed over a moment ago.
    if (!m_flag_type_over_rest.isEmpty() && m_flag_type_over_at == c) {
        if (m_flag_type_over_rest.at(0) == ch) {
            m_flag_type_over_rest.remove(0, 1);
            if (m_flag_type_over_rest.isEmpty())
                m_flag_type_over_at = -1;
            return true;
        }
        m_flag_type_over_rest.clear();
        m_flag_type_over_at = -1;
    }
    // A completed bracket or quote right after the caret.
    if (const qsizetype i = m_completed_closers.indexOf(c); i >= 0 && char_at(c) == ch) {
        m_completed_closers.removeAt(i);
        place_caret(c + 1);
        return true;
    }
    // A provisional closing flag that starts at the caret: typing its first
    // character settles it, as a step of the typing.
    const wm_Range nd = check_not_determined_text(c);
    if (!nd.is_found() || nd.location != c || char_at(c) != ch)
        return false;
    const QString flag = chars_in(nd);
    check_and_determine_not_determined_text(c);
    set_undo_action_name(typing_action_name());
    place_caret(nd.end());
    if (flag.size() > 1) {
        m_flag_type_over_rest = flag.mid(1);
        m_flag_type_over_at = selected_range().location;
    }
    return true;
}
