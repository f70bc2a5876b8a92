// wm_Editor: the edit funnel, the change guard, find-and-replace, and the
// input paths that feed the funnel (input methods, paste, drops, cut).
#include "editor/wm_editor.h"
#include "store/wm_string_utils.h"

#include "ai/wm_ai.h"
#include "editor/wm_attribute_reads.h"
#include "editor/wm_find_bar.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_storage_edit.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {

// A replacement inside a table cell is also written into the table model,
// which the sheet's Markdown is written from (and the cell's paragraphs are
// rendered again from). Offsets count in the cell's Markdown from its
// start (cell_markdown_offset), so a hit on a later line of a multi-line
// cell lands on that line; hits in one cell apply from the last to the
// first so earlier offsets stay right.
struct CellEdit
{
    wm_TextTablePtr table;
    qint64 row, col;
    qsizetype offset, length;
    QString text;
};

void write_cell_edits(std::vector<CellEdit> edits)
{
    std::stable_sort(edits.begin(), edits.end(), [](const CellEdit &a, const CellEdit &b) {
        if (a.table != b.table)
            return a.table.data() < b.table.data();
        if (a.row != b.row || a.col != b.col)
            return std::make_pair(a.row, a.col) < std::make_pair(b.row, b.col);
        return a.offset > b.offset;
    });
    for (size_t i = 0; i < edits.size();) {
        size_t j = i;
        wm_Table model(edits[i].table->table_text());
        for (; j < edits.size() && edits[j].table == edits[i].table; ++j) {
            const CellEdit &e = edits[j];
            QString cell = model.get_cell(e.row, e.col);
            if (e.offset < 0 || e.offset > cell.size())
                continue;
            cell.replace(e.offset, std::min<qsizetype>(e.length, cell.size() - e.offset), e.text);
            // The invisible character an emptied cell is shown with is the
            // editor's, never the cell's text (a Redo of the emptying once
            // wrote it into the stored table).
            cell.remove(QChar(0x200B));
            model.set_cell(e.row, e.col, cell);
        }
        wm_Editor::write_table_model(edits[i].table, model);
        i = j;
    }
}

// The text each table had before a Replace met it: the step gives it back
// as it was, not packed anew from the same cells (a table written by
// another program packs differently, and its flag would change at Undo).
// The swap registers its own inverse, so Redo and Undo again alternate.
void swap_table_texts(wm_UndoManager *undo, std::vector<std::pair<wm_TextTablePtr, QString>> texts)
{
    for (auto &[table, text] : texts) {
        // Only a table whose cells are what the text holds: a replay that
        // stopped short leaves its table as the replay wrote it.
        if (wm_Table(table->table_text()) != wm_Table(text))
            continue;
        QString now = table->table_text();
        table->set_table_text(text);
        text = std::move(now);
    }
    undo->register_undo([undo, texts = std::move(texts)] { swap_table_texts(undo, texts); });
}

constexpr double kTypingPauseSeconds = 2.0;
// An AI answer may not grow past these (the flag's line is one longer).
constexpr qsizetype kMaxAiAnswer = 512;
constexpr qsizetype kMaxAiAnswerLastLine = 511;

wm_Range clamp_range(wm_Range r, qsizetype len)
{
    return wm_StorageEdit::clamp(r, len);
}
} // namespace

// ---------------------------------------------------------------- the funnel

void wm_Editor::replace_in_storage(wm_Range range, const wm_AttributedString &text)
{
    wm_TextStorage *s = storage();
    const bool keep_ids = m_keeping_para_ids;
    if (keep_ids)
        s->prepare_for_keeping_para_ids();
    // A text written as it was rendered (a paste) is taken back and given
    // back so, its paragraphs keeping their ids: rendered again, a Redo gave
    // every pasted paragraph but the first a new one. (Paragraphs moved
    // whole keep theirs by the move's own rules.)
    const bool written_rendered = s->next_edit_renders_in_part() && !m_moving_paras;
    // The caret moves Qt reports meanwhile are no user's.
    const wm_StorageEdit edit = wm_StorageEdit::replace(
        s, range, text,
        [this](const std::function<void()> &run) {
            ++m_edit_depth;
            run();
            --m_edit_depth;
        },
        std::exchange(m_shown_text, nullptr));
    range = edit.range;
    shift_completed_closers(range, text.length(), s->length() - edit.old_length);
    // Footnotes are numbered again only when an edit took, gave or moved an
    // inline object (the pipeline's renumbering walks the whole text). An
    // AI region's own change counts too: an answer may bring footnotes.
    if (edit.objects_changed)
        m_objects_edited = true;
    register_inverse_edit(edit.inverse_range, edit.inverse_text, keep_ids || written_rendered, edit.joined_id);
}

void wm_Editor::register_inverse_edit(wm_Range inverse_range, const wm_PackedText &inverse_text, bool keep_ids,
                                      const QString &split_id)
{
    // A replacement of the find bar (or its undo or redo): the cells it
    // meets take their text in the tables' models too.
    const bool find_replacement = m_find_replacing > 0;
    QPointer<wm_Editor> self(this);
    QPointer<wm_TextStorage> target(storage());
    m_undo_mgr->register_undo(
        [self, target, inverse_range, inverse_text, find_replacement, keep_ids, split_id, run = m_find_run] {
            if (self && self->storage() == target) {
                const auto was = std::exchange(self->m_find_run, run);
                self->replay_inverse_edit(inverse_range, inverse_text, find_replacement, keep_ids, split_id);
                self->m_find_run = was;
            }
        });
}

void wm_Editor::replay_inverse_edit(wm_Range inverse_range, const wm_PackedText &inverse_text,
                                    bool find_replacement, bool keep_ids, const QString &split_id)
{
    wm_TextStorage *target = storage();
    // Undo and redo replay through the guard and the pipeline.
    if (!should_change_text_in_range(inverse_range, inverse_text.string()))
        return;
    // A replacement in a table cell given back (or made again) goes into
    // the table's model first, as the Replace itself did: the cell's
    // paragraphs are rendered again from the model, which would
    // otherwise write the other text back over them.
    const QString &given = inverse_text.string();
    wm_TextTablePtr table;
    qint64 row = -1, col = -1;
    if (find_replacement && !given.contains(QLatin1Char('\n')) &&
        !given.contains(QChar::ObjectReplacementCharacter) &&
        get_table_by_char_pos(inverse_range.location, &table, &row, &col) && table) {
        wm_TextTablePtr last_table = table;
        qint64 last_row = row, last_col = col;
        const bool one_cell =
            inverse_range.length == 0
                ? inverse_text.first_attributes().contains(wm_MarkdownRenderer::keys().text_table)
                : get_table_by_char_pos(inverse_range.end() - 1, &last_table, &last_row, &last_col) &&
                      last_table == table && last_row == row && last_col == col;
        if (one_cell) {
            const qsizetype at = cell_markdown_offset(inverse_range.location);
            write_cell_edits(
                {{table, row, col, at, cell_markdown_offset(inverse_range.end()) - at, given}});
        }
    }
    // The step this replay registers for the other direction is one of
    // the find bar's too.
    if (find_replacement)
        ++m_find_replacing;
    const bool was_keeping_ids = std::exchange(m_keeping_para_ids, keep_ids);
    // Paragraphs keeping their ids are a tidied sheet's, written as
    // rendered: what the step took away was shown rendered in the same
    // surroundings, and is given back so too (a tidied sheet's Undo
    // rendered the whole sheet again).
    if (inverse_text.is_packed()) {
        // Parts still to come place the caret once they are in.
        if (!give_back_in_parts(inverse_range, inverse_text)) {
            m_keeping_para_ids = was_keeping_ids;
            if (find_replacement)
                --m_find_replacing;
            return;
        }
    } else {
        if (keep_ids)
            target->prepare_for_rendered_text();
        else if (!split_id.isEmpty() && inverse_text.string().count(QLatin1Char('\n')) == 1)
            target->prepare_for_using_secondary_para_id(split_id);
        replace_in_storage(inverse_range, inverse_text.unpacked());
    }
    m_keeping_para_ids = was_keeping_ids;
    if (find_replacement)
        --m_find_replacing;
    // A step of many edits (a whole sheet tidied) places the caret and
    // runs the pipeline once, after its last edit: per edit, the caret's
    // scrolling and the pipeline made its Undo quadratic.
    if (m_replaying_many)
        return;
    // What an undo gives back comes back selected, as the text view's
    // own undo leaves it (a picture deleted and given back is the
    // selected picture again); the undo hooks place the caret from
    // there. A redo leaves the caret after what it wrote.
    // A run of Replace All's matches leaves them as its matches one by one
    // did: Undo its last match selected, Redo the caret after its first.
    const qsizetype len = inverse_text.length();
    if (m_undo_mgr->is_undoing()) {
        const qsizetype tail = m_find_run.second >= 0 ? std::min(m_find_run.second, len) : len;
        set_selected_range(wm_Range(inverse_range.location + len - tail, tail));
        check_attachment_selection(selected_range());
    } else
        set_selected_range(wm_Range(inverse_range.location + (m_find_run.first >= 0 ? std::min(m_find_run.first, len) : len), 0));
    text_did_change();
}

void wm_Editor::replace_in_storage(wm_Range range, const QString &text)
{
    wm_TextStorage *s = storage();
    s->settle_for_input();
    range = clamp_range(range, s->length());
    // Text written after a table or an inline object is not part of it:
    // what a table's characters hold is written from its model, so "**"
    // that took its attributes would be shown and never stored.
    const wm_Attributes attrs = s->length() > 0 ? s->plain_text_attributes(range) : m_typing_attributes;
    replace_in_storage(range, wm_AttributedString(text, attrs));
}

bool wm_Editor::change_text(wm_Range range, const wm_AttributedString &text)
{
    if (!should_change_text_in_range(range, text.string()))
        return false;
    replace_in_storage(range, text);
    return true;
}

bool wm_Editor::change_text(wm_Range range, const QString &text)
{
    if (!should_change_text_in_range(range, text))
        return false;
    replace_in_storage(range, text);
    return true;
}

bool wm_Editor::user_edit(wm_Range range, const QString &text, const QString &undo_name)
{
    storage()->settle_for_input();
    range = clamp_range(range, storage()->length());
    if (!should_change_text_in_range(range, text))
        return false;
    replace_in_storage(range, wm_AttributedString(text, m_typing_attributes));
    set_undo_action_name(undo_name.isEmpty() ? typing_action_name() : undo_name);
    const qsizetype caret = storage()->position_after_rendering(range.location + text.size());
    set_selected_range(text_view_will_change_selection({caret, 0}, {caret, 0}));
    text_did_change();
    return true;
}

void wm_Editor::set_undo_action_name(const QString &name)
{
    // Only a step that holds a change of this turn gets the name: a refused
    // change must not rename the step before it.
    if (m_undo_mgr->has_open_changes())
        m_undo_mgr->set_action_name(name);
}

void wm_Editor::break_undo_coalescing()
{
    m_undo_mgr->break_undo_coalescing();
}

// ---------------------------------------------------------------- the change guard

bool wm_Editor::should_change_text_in_range(wm_Range range, const std::optional<QString> &replacement)
{
    if (edit_allowed(range, replacement))
        return true;
    // What the refused edit prepared for its re-render (a new paragraph id
    // for a Return, a provisional closing flag) would otherwise shape the
    // next edit the user makes, some other command's: a Replace in a table
    // cell after a refused Return gave the whole table a new id and record.
    storage()->drop_preparations();
    return false;
}

bool wm_Editor::edit_allowed(wm_Range range, const std::optional<QString> &replacement)
{
    const bool replaying = m_undo_mgr->is_undoing() || m_undo_mgr->is_redoing();
    if (!replaying)
        m_undo_check_table_range = wm_Range::none();
    if (!replacement || m_disable_typing || !m_editable)
        return false;
    const QString &r = *replacement;
    const qsizetype loc = range.location;
    const qsizetype end = range.end();

    // Pending AI answers: edits of the answer keep its record in step;
    // edits that would break the region are refused.
    QString edited_key, edited_msg;
    if (!m_ai_confirms.empty() && !m_ai_self_changing) {
        for (auto &[key, rec] : m_ai_confirms) {
            // The flag's own character (its range may start with the line
            // break before it).
            const qsizetype flag = rec->flag_range.is_found() && rec->flag_range.length > 0
                                       ? rec->flag_range.end() - 1
                                       : wm_Range::not_found;
            const qsizetype msg_start = rec->cur_msg_range.location;
            const qsizetype msg_end = rec->cur_msg_range.end();
            const qsizetype region_start = rec->full_range.location;
            const qsizetype region_end = rec->full_range.end();
            const bool last_line = loc <= flag && end == flag + 1 && r.endsWith(QLatin1Char('\n'));
            const bool inside = (loc > msg_start || (loc == msg_start && r != QLatin1String("\n"))) && end <= msg_end &&
                                loc >= msg_start;
            if (last_line || inside) {
                QString new_msg;
                qsizetype too_long_at = 0;
                if (last_line) {
                    QString candidate = rec->cur_msg + QLatin1Char('\n');
                    candidate.replace(std::max<qsizetype>(0, loc - msg_start), range.length, r);
                    new_msg = candidate.left(candidate.size() - 1);
                    too_long_at = candidate.size() > kMaxAiAnswerLastLine ? 1 : 0;
                } else {
                    new_msg = rec->cur_msg;
                    new_msg.replace(loc - msg_start, range.length, r);
                    too_long_at = new_msg.size() > kMaxAiAnswer ? 1 : 0;
                }
                if (!replaying) {
                    if (new_msg.isEmpty()) {
                        const QString k = key;
                        ai_delete(k, true);
                        return false;
                    }
                    if (new_msg.size() > rec->cur_msg.size() && r.size() > range.length && too_long_at) {
                        QPointer<wm_Editor> self(this);
                        wm_Dispatch::main_async([self] {
                            if (self)
                                if (auto *d = self->action_delegate())
                                    d->editor_show_notification(wm_localized(QStringLiteral("ai_text_toolarge")));
                        });
                        return false;
                    }
                }
                if (!(replaying && r.contains(QChar(0xFFFC)))) {
                    rec->cur_msg = new_msg;
                    rec->cur_msg_range = wm_Range(msg_start, new_msg.size());
                    edited_key = key;
                    edited_msg = new_msg;
                }
                break;
            }
            if (loc <= region_start && end == region_start && r.endsWith(QLatin1Char('\n')))
                continue;
            if (!replaying) {
                const bool into = loc < region_start && end >= region_start && end <= region_end;
                const bool out_of = loc >= region_start && loc < region_end && end > region_end;
                const bool covers_flag = flag != wm_Range::not_found && loc <= flag && end >= flag + 1;
                if (into || out_of || covers_flag)
                    return false;
            }
        }
    }

    if (!replaying && !m_force_edit_in_table) {
        if (!check_can_change_for_table(range))
            return false;
        // Taking the line break before a table (a range that ends at its
        // start) would join that paragraph into the table's first cell; a
        // table keeps a line of its own.
        if (range.length > 0 && is_before_table(end - 1) && !r.endsWith(QLatin1Char('\n')))
            return false;
    }

    if (replaying) {
        note_replayed_change(range, r.size());
        if (m_undo_mgr->is_undoing()) {
            // A folded item right after the edited paragraphs opens first.
            const qsizetype len = storage()->length();
            if (end < len) {
                const wm_Range para = storage()->paragraph_range(end);
                const qsizetype next = end > para.location ? para.end() : para.location;
                if (next < len) {
                    const QString id = get_current_para_id(next);
                    if (m_folded_bullets.contains(id))
                        unfold_para(id, storage()->paragraph_range(next), true);
                }
            }
        }
    } else {
        // Paragraphs that keep their ids keep their folding too.
        if (!m_moving_paras && !m_keeping_para_ids && !range_in_single_para(range) && !m_folded_bullets.isEmpty()) {
            // An edit across paragraphs needs the hidden text: open the
            // folded items it covers.
            std::vector<std::pair<QString, wm_Range>> folded;
            for_each_paragraph(loc, std::max(end, loc + 1), [&](const QString &id, wm_Range para) {
                if (m_folded_bullets.contains(id))
                    folded.emplace_back(id, para);
                return true;
            });
            for (auto it = folded.rbegin(); it != folded.rend(); ++it)
                unfold_para(it->first, it->second, true);
        }
        // A pause ends a run of typing before the first change after it;
        // never between the changes of one step. The name read is that of
        // the last finished step, so a command's second change (the closing
        // flag of an empty pair) would otherwise cut its first one off into
        // an unnamed step, which Undo takes together with the typing before.
        const QString current = m_undo_mgr->undo_action_name();
        const QDateTime last = m_undo_mgr->last_typing();
        if (!m_undo_mgr->has_open_changes() && wm_UndoManager::is_typing_name(current) && last.isValid() &&
            last.msecsTo(QDateTime::currentDateTime()) > qint64(kTypingPauseSeconds * 1000))
            break_undo_coalescing();
    }

    if (!edited_key.isEmpty()) {
        wm_AI::shared_ai()->editor_edited_ai(edited_key, edited_msg);
        // The flag's object in this text finds the edited answer before it
        // (else the next pass would take the region for a broken one).
        if (wm_TextAttachmentAI *object = wm_TextAttachmentAI::cached_confirm(edited_key))
            object->cur_msg = edited_msg;
    }
    return true;
}

void wm_Editor::note_replayed_change(wm_Range range, qsizetype replacement_length)
{
    // One undo step of Replace All replays a change per match: the tables
    // to write again are those any of them met, not only the last one's. A
    // change that removes text still touches the cell it removed from.
    const qsizetype start = range.location;
    const qsizetype end = start + std::max<qsizetype>(replacement_length, 1);
    const wm_Range so_far = m_undo_check_table_range;
    if (!so_far.is_found()) {
        m_undo_check_table_range = wm_Range(start, end - start);
        return;
    }
    // The range noted so far moves with this change's text.
    qsizetype old_end = so_far.end();
    if (old_end > range.end())
        old_end += replacement_length - range.length;
    const qsizetype from = std::min(so_far.location, start);
    m_undo_check_table_range = wm_Range(from, std::max(old_end, end) - from);
}

// ---------------------------------------------------------------- find and replace

bool wm_Editor::should_replace_characters_in_ranges(const QList<wm_Range> &ranges, const QStringList &strings)
{
    if (ranges.isEmpty())
        return false;
    wm_TextStorage *s = storage();
    s->finish_rendering();
    if (ranges.size() == 1) {
        const wm_Range r = ranges.front();
        if (r.length == 0)
            return false;
        const QString shown = s->attributed_substring(r).string();
        if (shown.toLower() != find_pasteboard_string().toLower())
            return false;
    }
    // Every range passes the guard first, for its AI checks (the table
    // check is the cells' own below); one refusal refuses them all.
    m_force_edit_in_table = true;
    bool allowed = true;
    for (qsizetype i = 0; i < ranges.size() && allowed; ++i)
        allowed = should_change_text_in_range(ranges[i], i < strings.size() ? strings[i] : QString());
    m_force_edit_in_table = false;
    if (!allowed)
        return false;
    std::vector<CellEdit> edits;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const wm_Range r = ranges[i];
        wm_TextTablePtr table;
        qint64 row = -1, col = -1;
        if (!get_table_by_char_pos(r.location, &table, &row, &col) || !table)
            continue;
        const qsizetype at = cell_markdown_offset(r.location);
        edits.push_back({table, row, col, at, cell_markdown_offset(r.end()) - at,
                         i < strings.size() ? strings[i] : QString()});
    }
    // Registered before the replacements, so that their Undo ends with it.
    std::vector<std::pair<wm_TextTablePtr, QString>> texts;
    for (const CellEdit &e : edits)
        if (std::none_of(texts.begin(), texts.end(), [&](const auto &t) { return t.first == e.table; }))
            texts.emplace_back(e.table, e.table->table_text());
    write_cell_edits(std::move(edits));
    if (!texts.empty())
        m_undo_mgr->register_undo(
            [undo = m_undo_mgr, texts = std::move(texts)] { swap_table_texts(undo, texts); });
    m_find_replacing = ranges.size();
    return true;
}

bool wm_Editor::is_range_shown(wm_Range range) const
{
    return !wm_shown_ranges(*this, {range}).isEmpty();
}

// Removing the whole text of a table cell leaves the invisible character
// every empty cell is shown with (in place of the last character removed, so
// it keeps the cell's marks): without it the editor shows no line where a
// sheet read back from the saved table shows the empty cell's.
bool wm_Editor::empties_table_cell(wm_Range range, const QString &text) const
{
    if (!text.isEmpty() || range.length == 0 || !is_in_table(range.location))
        return false;
    const wm_Range cell = get_table_cell_full_range(range.location);
    const bool ends_line = cell.end() < storage()->length();
    return cell.is_found() && range.location == cell.location && range.end() == cell.end() - (ends_line ? 1 : 0);
}

void wm_Editor::replace_characters_in_range(wm_Range range, const QString &text)
{
    if (m_find_replacing > 0) {
        // The guard was asked for every range already (and a cell's text
        // is in its table model). Counted down after the change, which
        // notes that it is a replacement.
        replace_in_storage(range, empties_table_cell(range, text) ? QString(QChar(0x200B)) : text);
        --m_find_replacing;
        set_undo_action_name(QStringLiteral("UNDO_REPLACE"));
        if (m_find_replacing == 0)
            text_did_change();
        return;
    }
    user_edit(range, text);
}

void wm_Editor::replace_characters_in_ranges(const QList<wm_Range> &ranges, const QString &text)
{
    // Each edit renders its paragraph again, and each registers a step its
    // Undo replays: thousands of matches in one long paragraph froze the
    // window for minutes. The matches of a paragraph go in as one edit of
    // the stretch from the first to the last; a cell's stay one edit each
    // (its table model was written match by match), and a stretch stays
    // short enough that its Undo gives it back at once rather than in parts
    // (the longest kept unpacked): each stretch renders the paragraph again.
    // The text between the matches goes in as it is shown, its inline
    // objects and looks included (written as plain text, a picture between
    // two matches became a bare object character and the Markdown lost it),
    // and each replacement takes the looks its match's replacement alone
    // would take.
    constexpr qsizetype kLongestRun = wm_StorageEdit::kPackedFrom - 1;
    struct Run
    {
        wm_Range range;
        wm_AttributedString text;
        qsizetype matches;
        qsizetype last_match;
    };
    wm_TextStorage *s = storage();
    std::vector<Run> runs;
    wm_Range paragraph = wm_Range::none();
    // The paragraph from a run's first match on, read once: a character's
    // attributes read from the storage walk its paragraph from the start,
    // and thousands of matches in a long paragraph of many looks walked it
    // as often. A replacement's looks follow from its match's first
    // character's alone; the few a paragraph has are worked out once.
    wm_AttributedString window;
    qsizetype window_at = 0;
    std::vector<std::pair<wm_Attributes, wm_Attributes>> plain;
    const auto replacement_of = [&](wm_Range r) {
        const wm_Attributes at = window.attributes_at(r.location - window_at);
        auto it = std::find_if(plain.begin(), plain.end(), [&](const auto &p) { return p.first == at; });
        if (it == plain.end())
            it = plain.insert(plain.end(), {at, s->plain_text_attributes(r)});
        return it->second;
    };
    for (const wm_Range r : ranges) {
        const bool in_table = is_in_table(r.location);
        if (!runs.empty() && !in_table && paragraph.is_found() && r.location >= paragraph.location &&
            r.end() <= paragraph.end() && r.location >= runs.back().range.end()) {
            Run &run = runs.back();
            const wm_Range between(run.range.end(), r.location - run.range.end());
            if (r.end() - run.range.location <= kLongestRun &&
                run.text.length() + between.length + text.size() <= kLongestRun) {
                run.text.append(window.substring({between.location - window_at, between.length}));
                run.text.append(text, replacement_of(r));
                run.range.length = r.end() - run.range.location;
                ++run.matches;
                run.last_match = r.length;
                continue;
            }
        }
        // (A cell's match is a run of its own, replaced as any single match.)
        paragraph = in_table ? wm_Range::none() : s->paragraph_range(r.location);
        if (in_table) {
            runs.push_back({r, wm_AttributedString(text), 1, r.length});
            continue;
        }
        window_at = r.location;
        window = s->attributed_substring({r.location, std::min(paragraph.end(), r.location + kLongestRun) - r.location});
        runs.push_back({r, wm_AttributedString(text, replacement_of(r)), 1, r.length});
    }
    // The caret (or selection) goes where the matches one by one moved it:
    // an edge at or in a match to the end of its replacement, any other
    // along with the text before it; one edit of a run carried an edge at
    // its first match to the run's end.
    const auto moved = [&](qsizetype p) {
        qsizetype shift = 0;
        for (const wm_Range r : ranges) {
            if (r.location > p)
                break;
            if (p <= r.end())
                return r.location + shift + text.size();
            shift += text.size() - r.length;
        }
        return p + shift;
    };
    const bool in_run = std::any_of(runs.begin(), runs.end(), [&](const Run &run) {
        const wm_Range sel = selected_range();
        return run.matches > 1 && sel.end() >= run.range.location && sel.location <= run.range.end();
    });
    const wm_Range before = selected_range();
    m_find_replacing = qint64(runs.size());
    // Last to first: each leaves the runs before it in place.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->matches == 1) {
            replace_characters_in_range(run->range, run->text.string());
            continue;
        }
        // What replace_characters_in_range does with a replacement, the
        // text given with its attributes.
        m_find_run = {text.size(), run->last_match};
        replace_in_storage(run->range, run->text);
        m_find_run = {-1, -1};
        --m_find_replacing;
        set_undo_action_name(QStringLiteral("UNDO_REPLACE"));
        if (m_find_replacing == 0)
            text_did_change();
    }
    if (in_run) {
        const qsizetype from = moved(before.location), to = moved(before.end());
        set_selected_range(wm_Range(from, to - from));
    }
}

// The string the find bar searches for: a single replacement must replace
// a match of it (a private copy of its own, which nothing but tests set,
// refused every single Replace of the bar).
QString wm_Editor::find_pasteboard_string()
{
    return wm_FindPasteboard::shared()->string();
}

void wm_Editor::set_find_pasteboard_string(const QString &text)
{
    wm_FindPasteboard::shared()->set_string(text);
}

// ---------------------------------------------------------------- input paths

void wm_Editor::inputMethodEvent(QInputMethodEvent *event)
{
    wm_TextStorage::LocalInput input(storage());
    store_for_input(false);
    if (!m_editable) {
        event->ignore();
        return;
    }
    m_undo_mgr->begin_undo_grouping();
    const QString commit = event->commitString();
    wm_Range target = selected_range();
    const bool replacing = event->replacementLength() != 0 || event->replacementStart() != 0;
    if (replacing) {
        const qsizetype from = std::max<qsizetype>(0, target.location + event->replacementStart());
        target = wm_Range(from, event->replacementLength());
    }
    if (!commit.isEmpty() || target.length > 0) {
        set_preedit(QString());
        // Each commit is a key of its own for the completion of pairs.
        m_last_enter_spec_char.clear();
        record_spec_char_from_text(commit);
        // A committed closing character types over a completed one as a
        // key does ("）" over the "）" that "（" brought).
        if (replacing || !type_over_completed_closer(commit))
            insert_text(commit, target);
    }
    // The preedit is shown in the caret's line, never stored.
    set_preedit(event->preeditString());
    m_undo_mgr->end_undo_grouping();
    event->accept();
}

void wm_Editor::set_preedit(const QString &preedit)
{
    if (preedit == m_preedit)
        return;
    QTextBlock block = document()->findBlock(textCursor().position());
    if (!m_preedit.isEmpty() && m_preedit_block.isValid() && m_preedit_block.layout())
        m_preedit_block.layout()->setPreeditArea(-1, QString());
    m_preedit = preedit;
    if (!preedit.isEmpty() && block.isValid())
        block.layout()->setPreeditArea(textCursor().position() - block.position(), preedit);
    const QTextBlock relaid = preedit.isEmpty() ? m_preedit_block : block;
    m_preedit_block = preedit.isEmpty() ? QTextBlock() : block;
    if (relaid.isValid())
        storage()->layout_manager()->invalidate_range(relaid.position(), relaid.length());
    viewport()->update();
}

QVariant wm_Editor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return m_editable;
    if (query == Qt::ImReadOnly)
        return !m_editable;
    return wm_TextView::inputMethodQuery(query);
}

void wm_Editor::edit_delete()
{
    if (edit_can_delete())
        delete_forward();
}
