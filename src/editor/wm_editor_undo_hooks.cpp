// wm_Editor: the undo hooks. A step's name says where the caret belongs
// after it is undone or redone and whether the pipeline must run again; the
// numbers a step needs travel in its name after ":".
#include "editor/wm_editor.h"

#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_packed_text.h"
#include "format/wm_text_storage.h"
#include "format/wm_undo_manager.h"

#include <QPointer>
#include <QTextBlock>

namespace {

struct Name
{
    QStringList parts;
    bool is(const char *plain) const { return parts.value(0) == QLatin1String(plain); }
    bool begins(const char *prefix) const { return parts.value(0).startsWith(QLatin1String(prefix)); }
    // Part i as a number; nullopt when missing or not a number.
    std::optional<qint64> number(int i) const
    {
        bool ok = false;
        const qint64 v = parts.value(i).toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
};

Name parse(const QString &name)
{
    return {name.split(u':')};
}

// The parts a long text given back is written in: as many paragraphs as
// cost a few megabytes unpacked (an attribute set and an id string each),
// or as many characters. Each part is an edit through the pipeline: the
// fewer, the better, as long as a part stays small beside the sheet.
constexpr qsizetype kGivenBackParagraphs = 32768;
constexpr qsizetype kGivenBackChars = 4 * 1024 * 1024;

} // namespace

void wm_Editor::place_caret_in_text(std::optional<qint64> pos)
{
    // A number at or beyond the text's end (or none) leaves the caret where
    // the undo manager put it.
    if (pos && *pos >= 0 && *pos < storage()->length())
        place_caret(*pos);
}

void wm_Editor::undo_manager_before_undo_with_action_name(const QString &name)
{
    // The changes this step replays are noted afresh (see note_replayed_change).
    m_undo_check_table_range = wm_Range::none();
    m_replaying_many = name == QLatin1String("UNDO_FORMAT");
    // Its edits' paragraphs are laid out once shown, not edit by edit.
    storage()->layout_manager()->set_layout_deferred(m_replaying_many);
}

void wm_Editor::undo_manager_after_undo_with_action_name(const QString &name)
{
    finish_replaying_many();
    const Name n = parse(name);
    wm_TextStorage *s = storage();
    const qsizetype N = s->length();
    const wm_Range sel = selected_range();
    if (name == QLatin1String("UNDO_REPLACE")) {
        refresh_tables_after_replace();
    } else if (name == QLatin1String("UNDO_ENTER_FOLDED_END") || name == QLatin1String("UNDO_ENTER_FOLDED_END2")) {
        if (sel.location > 0) {
            const wm_Range P = s->paragraph_range(sel.location - 1);
            if (P.location > 0)
                place_caret(P.location - 1);
        }
    } else if (n.begins("UNDO_ENTER_FOLDED_CENTER")) {
        if (n.parts.size() >= 3)
            place_caret_in_text(n.number(1));
    } else if (name == QLatin1String("UNDO_DEC_UNORDERLIST_LEVEL") ||
               name == QLatin1String("UNDO_INC_UNORDERLIST_LEVEL")) {
        if (sel.location < N)
            place_caret(sel.location);
    } else if (name == QLatin1String("UNDO_ENTER_UNFOLDED_END") || name == QLatin1String("UNDO_ENTER_ORDERED_END")) {
        const wm_Range P = s->paragraph_range(std::min(sel.location, std::max<qsizetype>(0, N - 1)));
        place_caret(P.end() >= N ? N : P.end() - 1);
        update_and_check(selected_range());
    } else if (n.begins("UNDO_ENTER_UNFOLDED_CENTER")) {
        if (n.parts.size() == 3)
            place_caret_in_text(n.number(1));
    } else if (name == QLatin1String("UNDO_ENTER_ORDERED_EMPTY_END")) {
        const wm_Range P = s->paragraph_range(std::min(sel.location, std::max<qsizetype>(0, N - 1)));
        place_caret(std::max<qsizetype>(0, P.end() - 1));
        update_and_check(selected_range());
    } else if (n.begins("UNDO_ENTER_ORDERED_CENTER")) {
        if (n.parts.size() == 3)
            place_caret_in_text(n.number(1));
        update_and_check(selected_range());
    } else if (n.begins("UNDO_BACKSPACE_ORDERED_BEGIN") || n.begins("UNDO_BACKSPACE_UNORDERED_BEGIN") ||
               n.begins("UNDO_CLEARMARKUP_SEP") || n.begins("UNDO_CLEARMARKUP_HEADING") ||
               n.begins("UNDO_CLEARMARKUP_ORDERLIST") || n.begins("UNDO_CLEARMARKUP_UNORDERLIST")) {
        if (n.parts.size() == 2)
            place_caret_in_text(n.number(1));
        update_and_check(selected_range());
    } else if (n.begins("UNDO_DELETE_AT_LINE_END")) {
        const std::optional<qint64> next = n.number(1);
        if (n.parts.size() == 2 && next && *next != wm_Range::not_found && *next >= 0 && *next < N) {
            // The paragraph that was joined stands alone again: rendered
            // afresh from its own Markdown (same characters, its own kind).
            const wm_Range P = s->paragraph_range(*next);
            s->replace_characters(P, s->attributed_string_of_full_string_range(P));
            place_caret(*next > 0 ? *next - 1 : 0);
        }
        update_and_check(selected_range());
    } else if (n.begins("UNDO_DELETEBACKWARD") || n.begins("UNDO_DELETEFORWARD") ||
               name.toUpper() == QLatin1String("CUT")) {
        update_and_check(selected_range());
        const wm_Range now = selected_range();
        const qsizetype len = storage()->length();
        if (n.begins("UNDO_DELETEBACKWARD") && now.end() <= len)
            place_caret(now.end());
        else if (now.location <= len)
            place_caret(now.location);
    } else if (name == QLatin1String("UNDO_FORMAT")) {
        place_caret(sel.location);
    }
    check_caret_y();
}

void wm_Editor::undo_manager_before_redo_with_action_name(const QString &name)
{
    m_undo_check_table_range = wm_Range::none();
    m_replaying_many = name == QLatin1String("UNDO_FORMAT");
    storage()->layout_manager()->set_layout_deferred(m_replaying_many);
    const Name n = parse(name);
    if (n.begins("UNDO_ENTER_FOLDED_CENTER") && n.parts.size() == 4)
        storage()->prepare_for_using_secondary_para_id(n.parts.at(3));
}

void wm_Editor::undo_manager_after_redo_with_action_name(const QString &name)
{
    finish_replaying_many();
    const Name n = parse(name);
    wm_TextStorage *s = storage();
    const qsizetype N = s->length();
    const wm_Range sel = selected_range();
    if (name == QLatin1String("UNDO_REPLACE")) {
        refresh_tables_after_replace();
    } else if (name == QLatin1String("UNDO_ENTER_FOLDED_END")) {
        place_caret(N);
    } else if (name == QLatin1String("UNDO_ENTER_FOLDED_END2")) {
        if (sel.location > 0)
            place_caret(s->paragraph_range(sel.location - 1).location);
    } else if (n.begins("UNDO_ENTER_FOLDED_CENTER")) {
        if (n.parts.size() == 4)
            if (const auto at = n.number(2))
                place_caret(*at);
    } else if (name == QLatin1String("UNDO_ENTER_UNFOLDED_END")) {
        if (sel.location < N) {
            const wm_Range P = s->paragraph_range(sel.location);
            if (P.location > 0)
                place_caret(P.location - 1);
        }
    } else if (n.begins("UNDO_ENTER_UNFOLDED_CENTER")) {
        if (n.parts.size() == 3)
            place_caret_in_text(n.number(2));
    } else if (name == QLatin1String("UNDO_ENTER_ORDERED_END")) {
        const wm_Range P = s->paragraph_range(std::min(sel.location, std::max<qsizetype>(0, N - 1)));
        if (P.location > 0)
            place_caret(P.location - 1);
        update_and_check(selected_range());
    } else if (n.begins("UNDO_ENTER_ORDERED_CENTER")) {
        if (n.parts.size() == 3)
            place_caret_in_text(n.number(2));
        update_and_check(selected_range());
    }
    check_caret_y();
}

// A long text being given back, its parts after the first going in from
// the event loop, the undo step it belongs to held meanwhile. The undo of
// what it gives back is registered with its first part: the later parts
// are taken back by one removal of where they went in, which grows as they
// do. Dropped before its end (a quit, the sheet closed), it writes the rest
// at once: a sheet is never saved with half a Redo in it.
struct wm_Editor::GiveBack
{
    wm_PackedText::Parts parts;
    QPointer<wm_Editor> editor;
    QPointer<wm_TextStorage> target;
    qsizetype at = 0;
    std::shared_ptr<wm_Range> later; // where the later parts went in
    // What the replay would have selected: the whole text (an undo gives
    // it back selected), else the caret after it.
    wm_Range select;
    bool done = false;

    ~GiveBack()
    {
        if (editor)
            editor->end_giving_back(*this);
    }
};

bool wm_Editor::give_back_in_parts(wm_Range range, const wm_PackedText &text)
{
    // Unpacked whole, the text of a million pasted line breaks that a Redo
    // gave back took 250 MB over what the sheet then held; written whole,
    // it held the window for seconds. Each part is what was shown there
    // before, so it is written as rendered, its paragraphs keeping their
    // ids; only where it meets the text around it is rendered again. A
    // table's cell paragraphs stay in one part: they render from one flag.
    wm_TextStorage *s = storage();
    const quint16 table = wm_MarkdownRenderer::keys().text_table;
    const auto may_part = [table](const wm_Attributes &before, const wm_Attributes &after) {
        return !before.contains(table) || !after.contains(table);
    };
    auto job = std::make_shared<GiveBack>(GiveBack{
        wm_PackedText::Parts(text, kGivenBackChars, kGivenBackParagraphs, may_part), nullptr,
        QPointer<wm_TextStorage>(s), 0, std::make_shared<wm_Range>(wm_Range::none()),
        m_undo_mgr->is_undoing() ? wm_Range(range.location, text.length())
                                 : wm_Range(range.location + text.length(), 0)});
    wm_AttributedString part;
    if (!job->parts.next(&part))
        return true;
    // The first part takes range's place and registers its inverse; the
    // later parts' removal is registered after it, so Undo runs it first.
    const bool was_keeping_ids = std::exchange(m_keeping_para_ids, true);
    s->prepare_for_rendered_text();
    replace_in_storage(range, part);
    m_keeping_para_ids = was_keeping_ids;
    job->at = s->position_after_rendering(range.location + part.length());
    *job->later = wm_Range(job->at, 0);
    QPointer<wm_Editor> self(this);
    m_undo_mgr->register_undo([self, target = job->target, later = job->later] {
        if (self && self->storage() == target && later->length > 0)
            self->replay_inverse_edit(*later, wm_PackedText(), false, true, QString());
    });
    // The rest from the event loop, the window answering, the step held
    // (what it does after this waits for the text to be in) and the editor
    // waiting as for a long paste; at once within a step of many edits,
    // which places the caret once after its last.
    if (job->parts.at_end() || m_replaying_many || !m_sheet || markdown_paste_pending()) {
        while (write_next_given_part(*job)) {
        }
        job->done = true;
        return true;
    }
    job->editor = this;
    m_undo_mgr->hold_step();
    convert_in_steps([self, job] { return !self || !self->write_next_given_part(*job); },
                     [self, job] {
                         if (self)
                             self->end_giving_back(*job);
                     });
    return false;
}

bool wm_Editor::write_next_given_part(GiveBack &job)
{
    wm_TextStorage *s = storage();
    wm_AttributedString part;
    if (s != job.target || !job.parts.next(&part))
        return false;
    const bool was_keeping_ids = std::exchange(m_keeping_para_ids, true);
    s->prepare_for_rendered_text();
    m_undo_mgr->disable_undo_registration();
    replace_in_storage(wm_Range(job.at, 0), part);
    m_undo_mgr->enable_undo_registration();
    m_keeping_para_ids = was_keeping_ids;
    job.at = s->position_after_rendering(job.at + part.length());
    job.later->length = job.at - job.later->location;
    return true;
}

void wm_Editor::end_giving_back(GiveBack &job)
{
    if (std::exchange(job.done, true))
        return;
    while (write_next_given_part(job)) {
    }
    if (storage() == job.target && job.select.is_found()) {
        const qsizetype len = storage()->length();
        const qsizetype at = std::min(job.select.location, len);
        set_selected_range(wm_Range(at, std::min(job.select.length, len - at)));
        check_attachment_selection(selected_range());
    }
    text_did_change();
    m_undo_mgr->resume_step();
}

void wm_Editor::refresh_tables_after_replace()
{
    const qsizetype len = storage()->length();
    const wm_Range noted = m_undo_check_table_range;
    m_undo_check_table_range = wm_Range::none();
    if (!noted.is_found() || noted.length == 0 || noted.location >= len)
        return;
    const wm_Range range(noted.location, std::min(noted.end(), len) - noted.location);
    // Each table the replaced range meets writes its text again from its
    // cells as they now stand (from the last to the first), paragraph by
    // paragraph: the range of a Replace All may span the whole sheet.
    for (QTextBlock b = document()->findBlock(int(range.end() - 1)); b.isValid() && b.position() + b.length() > range.location;) {
        const qsizetype p = b.position();
        if (!is_in_table(p)) {
            b = b.previous();
            continue;
        }
        const wm_Range t = get_table_full_range(p);
        update_table_text(p);
        b = t.is_found() ? document()->findBlock(int(std::min(p, t.location))).previous() : b.previous();
    }
    update_and_check(range);
    // The replay leaves the caret where its last change was, which may be a
    // cell: it moves off the table as every caret the editor places does.
    const wm_Range sel = selected_range();
    if (sel.length == 0 && is_in_table(sel.location))
        place_caret(sel.location);
}

void wm_Editor::finish_replaying_many()
{
    if (!m_replaying_many)
        return;
    m_replaying_many = false;
    storage()->layout_manager()->set_layout_deferred(false);
    place_caret(std::min(selected_range().location, storage()->length()));
    text_did_change();
}
