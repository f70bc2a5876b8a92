// wm_Editor: tidying a whole sheet by the formatting rules the format dialog
// offers, as one undoable step.
//
// The rules are worked out first on a snapshot of the displayed text, one
// paragraph at a time (wm_SheetFormatter for the character rules), and the
// storage is then edited from the last paragraph to the first, so that no
// edit moves text still to be written: a changed table on its own, and each
// run of paragraphs between tables as one edit, rendered here once, in which
// every paragraph keeps its para id. Measured: an edit per paragraph took a
// 1 MB sheet over ten renders of it.
#include "editor/wm_editor.h"
#include "editor/wm_sheet_formatter.h"

#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"

#include <algorithm>
#include <vector>

namespace {

enum class ParaKind { normal, quote, commentblock, unorderlist, orderedlist, codeblock, table, other };

ParaKind kind_of(const QString &para_id)
{
    static const std::pair<const char *, ParaKind> endings[] = {
        {"normal", ParaKind::normal},           {"quote", ParaKind::quote},
        {"commentblock", ParaKind::commentblock}, {"unorderlist", ParaKind::unorderlist},
        {"orderedlist", ParaKind::orderedlist}, {"codeblock", ParaKind::codeblock},
        {"table", ParaKind::table}};
    for (const auto &[ending, kind] : endings)
        if (para_id.endsWith(QLatin1String(ending)))
            return kind;
    return ParaKind::other;
}

// What an empty line of the kind is written as between two paragraphs of it.
QString kind_prefix(ParaKind kind)
{
    switch (kind) {
    case ParaKind::quote:
        return QStringLiteral("> ");
    case ParaKind::commentblock:
        return QStringLiteral("%% ");
    case ParaKind::unorderlist:
        return QStringLiteral("- ");
    case ParaKind::orderedlist:
        return QStringLiteral("1. ");
    case ParaKind::codeblock:
        return QStringLiteral("`` ");
    default:
        return QString();
    }
}

struct Para
{
    wm_Range range;
    QString id;
    ParaKind kind = ParaKind::other;
    bool content_changed = false;
    wm_AttributedString content; // as the character rules and the indent leave it
    bool removed = false;
    QString insert_before_break;  // an empty line written in front of its line break
    bool insert_after_end = false; // a second empty line after a table's first one
    bool table_changed = false;
    QString table_markdown;

    qsizetype length_now() const { return content_changed ? content.length() : range.length; }
    bool ends_with_break(const wm_AttributedString &text) const
    {
        return range.length > 0 && text.string().at(range.end() - 1) == u'\n';
    }
};

bool is_empty_para(const Para &p, bool ends_with_break)
{
    if (!ends_with_break)
        return false;
    const qsizetype n = p.length_now();
    return (p.kind == ParaKind::normal && n == 1) || (p.kind == ParaKind::quote && n == 3) ||
           (p.kind == ParaKind::commentblock && n == 4);
}

// The part of from in range appended to to, run by run: no copy of the
// part first (a sheet's worth of paragraphs).
void append_part(wm_AttributedString &to, const wm_AttributedString &from, wm_Range range)
{
    const auto &runs = from.runs();
    auto it = std::upper_bound(runs.begin(), runs.end(), range.location,
                               [](qsizetype pos, const wm_AttributedString::Run &r) { return pos < r.start; });
    if (it != runs.begin())
        --it;
    const QStringView chars(from.string());
    for (; it != runs.end() && it->start < range.end(); ++it) {
        const qsizetype start = std::max(it->start, range.location);
        const qsizetype end = std::min(it->start + it->length, range.end());
        if (end > start)
            to.append(chars.mid(start, end - start), it->attrs);
    }
}

// The cells of a table through the character rules; the new table's
// Markdown only when a cell changed (a table that cannot be read has none
// and stays as it is).
bool format_table(const QString &table_text, const wm_SheetFormatter::Options &options, QString *markdown)
{
    wm_Table table(table_text);
    wm_MarkdownRenderer *renderer = wm_MarkdownRenderer::shared_renderer();
    wm_SheetFormatter::Options cell_options = options;
    cell_options.in_table_cell = true;
    cell_options.ends_text = false;
    bool changed = false;
    for (qint64 row = 0; row < table.row_count(); ++row) {
        for (qint64 col = 0; col < table.col_count(); ++col) {
            const wm_AttributedString cell =
                renderer->generate_table_content(table.get_cell(row, col), false, std::nullopt, QString());
            wm_AttributedString formatted;
            if (!wm_SheetFormatter::format_para(cell, cell_options, &formatted))
                continue;
            table.set_cell(row, col, wm_TextStorage::full_string(formatted));
            changed = true;
        }
    }
    // Cells grown past what a table's text can hold leave it as it was.
    const QString text = changed ? table.get_table_text() : QString();
    if (text.isEmpty())
        return false;
    *markdown = QStringLiteral("![tbl:%1]").arg(text);
    return true;
}

} // namespace

void wm_Editor::ai_keep_all()
{
    // Last first: keeping a result removes its flag, which moves every
    // region after it.
    std::vector<std::pair<qsizetype, QString>> keys;
    for (const auto &[key, rec] : m_ai_confirms)
        keys.emplace_back(rec->flag_range.location, key);
    if (keys.empty())
        return;
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // One step: a single Undo brings every answer back.
    const CommandStep step(this);
    m_undo_mgr->begin_undo_grouping();
    for (const auto &[at, key] : keys)
        keep_ai_answer(key, false, false);
    set_undo_action_name(QStringLiteral("UNDO_AI_CONFIRM"));
    m_undo_mgr->end_undo_grouping();
    refresh_editor_ai();
}

void wm_Editor::format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                             bool insert_space_between_words, bool indent, bool fullwidth_punctuation)
{
    if (!m_editable)
        return;
    wm_TextStorage *s = storage();
    s->finish_rendering();
    const CommandStep step(this);
    m_undo_mgr->begin_whole_step();
    ai_keep_all();

    const wm_AttributedString text = s->attributed_string();
    const qsizetype N = text.length();
    wm_SheetFormatter::Options options;
    options.remove_spaces = remove_spaces;
    options.insert_space_between_words = insert_space_between_words;
    options.fullwidth_punctuation = fullwidth_punctuation;
    const bool character_rules = remove_spaces || insert_space_between_words || fullwidth_punctuation;
    const wm_Attributes normal = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    const quint16 table_key = wm_MarkdownRenderer::keys().text_table;

    // The paragraphs: blocks by their para id, a table's cells as one.
    std::vector<Para> paras;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const qsizetype start = b.position();
        const qsizetype end = std::min<qsizetype>(start + b.length(), N);
        if (start >= N && !paras.empty())
            break;
        // A table's cells are compared with its id, not each made a string.
        if (!paras.empty() && paras.back().kind == ParaKind::table && wm_ParaIdTable::holds(b, paras.back().id)) {
            paras.back().range.length = end - paras.back().range.location;
            continue;
        }
        const QString id = wm_TextStorage::para_id(b);
        Para p;
        p.range = wm_Range(start, end - start);
        p.id = id;
        p.kind = kind_of(id);
        paras.push_back(std::move(p));
    }

    // The character rules and the indent, paragraph by paragraph.
    for (Para &p : paras) {
        if (p.range.length == 0 || p.kind == ParaKind::codeblock)
            continue;
        if (p.kind == ParaKind::table) {
            if (character_rules)
                p.table_changed = format_table(wm_MarkdownRenderer::table_text_of(text.attribute(table_key, p.range.location)),
                                               options, &p.table_markdown);
            continue;
        }
        // Read in place in the snapshot: a copy of each paragraph first was
        // a tenth of the whole tidy.
        if (character_rules) {
            wm_SheetFormatter::Options o = options;
            o.ends_text = p.range.end() == N && !p.ends_with_break(text);
            p.content_changed = wm_SheetFormatter::format_para(text, p.range, o, &p.content);
        }
        const QStringView now = p.content_changed ? QStringView(p.content.string())
                                                  : QStringView(text.string()).mid(p.range.location, p.range.length);
        if (indent && p.kind == ParaKind::normal && !now.isEmpty() && now != u"\n") {
            // The paragraph's id stays on its first character.
            wm_AttributedString indented(QStringLiteral("\u3000\u3000"), normal.with(WM_ATTR_PARA_ID, p.id));
            if (p.content_changed)
                indented.append(p.content);
            else
                append_part(indented, text, p.range);
            p.content = std::move(indented);
            p.content_changed = true;
        }
    }

    // Empty lines go, but for the first one right after a table.
    if (remove_empty_lines) {
        Para *pending = nullptr;
        for (auto it = paras.rbegin(); it != paras.rend(); ++it) {
            if (it->kind != ParaKind::table && pending)
                pending->removed = true;
            pending = is_empty_para(*it, it->ends_with_break(text)) ? &*it : nullptr;
        }
        if (pending)
            pending->removed = true;
    }

    // One empty line between paragraphs of different kinds and between
    // paragraphs of a kind that is not a list or code; two after a table.
    if (insert_empty_lines) {
        Para *f = nullptr, *after_f = nullptr;
        for (auto it = paras.rbegin(); it != paras.rend(); ++it) {
            Para &x = *it;
            if (x.removed)
                continue;
            const bool f_empty = !f || is_empty_para(*f, f->ends_with_break(text));
            const bool after_f_empty = !after_f || is_empty_para(*after_f, after_f->ends_with_break(text)) ||
                                       !f->insert_before_break.isEmpty();
            const QString x_prefix = kind_prefix(x.kind), f_prefix = f ? kind_prefix(f->kind) : QString();
            const bool x_empty = is_empty_para(x, x.ends_with_break(text));
            if (x.kind == ParaKind::table) {
                if (f && f_empty && !after_f_empty)
                    f->insert_after_end = true;
            } else if (!x_empty && !f_empty && x.ends_with_break(text)) {
                if (x_prefix != f_prefix)
                    x.insert_before_break = QStringLiteral("\n");
                else if (x_prefix != QLatin1String("`` ") && x_prefix != QLatin1String("- ") &&
                         x_prefix != QLatin1String("1. "))
                    x.insert_before_break = QStringLiteral("\n") + x_prefix;
            }
            after_f = f;
            f = &x;
        }
    }

    // The edits, last first, laid out once shown: a table on its own, and
    // each run of paragraphs between tables as one edit in which every
    // paragraph keeps its id (its folding, its node on the mind map). An
    // edit per paragraph made a 1 MB sheet take over ten renders of it.
    const wm_Range sel = selected_range();
    s->layout_manager()->set_layout_deferred(true);
    bool written = false; // the snapshot is the sheet as it stands until the first write
    for (size_t end = paras.size(); end > 0;) {
        Para &last = paras[end - 1];
        if (last.kind == ParaKind::table) {
            if (last.table_changed) {
                const QString md = last.table_markdown + (last.ends_with_break(text) ? QStringLiteral("\n") : QString());
                change_text(last.range, render(md, last.id));
                written = true;
            }
            --end;
            continue;
        }
        size_t first = end - 1;
        while (first > 0 && paras[first - 1].kind != ParaKind::table)
            --first;
        // The run's new text: each paragraph as the rules left it, the
        // empty lines they add written without an id (they get new ones).
        wm_AttributedString now;
        // About as long as the run, with its runs: room made once.
        const qsizetype run_length = paras[end - 1].range.end() - paras[first].range.location;
        now.reserve(run_length + run_length / 8 + 16, size_t(run_length / 5) + 16);
        bool changed = false;
        for (size_t k = first; k < end; ++k) {
            const Para &p = paras[k];
            changed = changed || p.content_changed || p.removed || !p.insert_before_break.isEmpty() ||
                      p.insert_after_end;
            if (!p.removed) {
                const wm_AttributedString &body = p.content_changed ? p.content : text;
                const wm_Range whole = p.content_changed ? wm_Range(0, p.content.length()) : p.range;
                if (!p.insert_before_break.isEmpty() && p.ends_with_break(text)) {
                    append_part(now, body, wm_Range(whole.location, whole.length - 1));
                    now.append(p.insert_before_break, normal);
                    append_part(now, body, wm_Range(whole.end() - 1, 1));
                } else {
                    append_part(now, body, whole);
                }
            }
            if (p.insert_after_end)
                now.append(QStringLiteral("\n"), normal);
        }
        if (changed) {
            // The run rendered here whole, each line keeping its id: the
            // storage renders again only where the written part meets the
            // text around it. Rendered by the storage after the write, the
            // whole run was rendered and then restyled a second time.
            const qsizetype run_start = paras[first].range.location;
            const wm_AttributedString rendered = s->rendered_keeping_ids(now, run_start);
            // Only the part that differs is written, so the caret and the
            // objects around it stay.
            const QStringView before = QStringView(text.string()).mid(run_start, paras[end - 1].range.end() - run_start);
            const QStringView after(rendered.string());
            qsizetype head = 0;
            while (head < before.size() && head < after.size() && before[head] == after[head])
                ++head;
            qsizetype tail = 0;
            while (tail < before.size() - head && tail < after.size() - head &&
                   before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
                ++tail;
            // The run starts after a table and may end before one: its edit
            // is no edit of a table.
            m_force_edit_in_table = true;
            m_keeping_para_ids = true;
            m_shown_text = written ? nullptr : &text;
            s->prepare_for_rendered_text();
            if (!change_text(wm_Range(run_start + head, before.size() - head - tail),
                             rendered.substring(wm_Range(head, after.size() - head - tail))))
                s->prepare_for_rendered_text(false);
            m_shown_text = nullptr;
            m_keeping_para_ids = false;
            m_force_edit_in_table = false;
            written = true;
        }
        end = first;
    }
    s->layout_manager()->set_layout_deferred(false);
    text_did_change();
    set_undo_action_name(QStringLiteral("UNDO_FORMAT"));
    m_undo_mgr->end_undo_grouping();
    place_caret(std::min(sel.location, s->length()));
}
