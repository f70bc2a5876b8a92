// wm_Editor: the edits a mind map asks for. A map never writes the sheet: it
// names a node by its paragraph id and the range that paragraph had when the
// map was built, and every operation here first checks that the paragraph
// at that range still carries the id, so a stale map never edits the wrong
// paragraph. Each edit goes through the funnel (guard, undo, re-render,
// pipeline) and answers whether the sheet changed: the map makes an undo
// step of its own only for a change.
//
// Also here: the map's two AI requests (an article from the section, new
// children for one node), opening the map of the section at the caret, and
// the command that writes a new heading-and-list skeleton and opens its map.
#include "editor/wm_editor.h"

#include "format/wm_markdown_utils.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"

#include <QRegularExpression>
#include <QTextBlock>

#include <limits>

namespace {

const QString kDefTitleId = QStringLiteral("DEFTITLE_unorderlist");
constexpr qint64 kNoLevel = std::numeric_limits<qint64>::max();

bool is_kind(const QString &id, const char *kind)
{
    return id.endsWith(QLatin1String(kind));
}

// A paragraph-id run: consecutive blocks with one id (a table's cells share
// it), the last block's line break included.
struct Run
{
    QString id;
    wm_Range range;
};

QString block_id(const QTextBlock &b)
{
    return wm_TextStorage::para_id(b);
}

Run run_at(const QTextDocument *doc, qsizetype n, qsizetype pos)
{
    QTextBlock b = doc->findBlock(int(pos));
    const QString id = block_id(b);
    QTextBlock first = b, last = b;
    for (QTextBlock p = b.previous(); p.isValid() && block_id(p) == id; p = p.previous())
        first = p;
    for (QTextBlock q = b.next(); q.isValid() && q.position() < n && block_id(q) == id; q = q.next())
        last = q;
    const qsizetype end = std::min<qsizetype>(last.position() + last.length(), n);
    return {id, wm_Range(first.position(), end - first.position())};
}

// Calls fn for each run from the one holding from to the end of the text;
// fn answers false to stop.
template <typename F> void for_each_run(const QTextDocument *doc, qsizetype n, qsizetype from, F &&fn)
{
    for (qsizetype pos = from; pos < n;) {
        const Run run = run_at(doc, n, pos);
        if (!fn(run) || run.range.length <= 0)
            return;
        pos = run.range.end();
    }
}

// A paragraph's Markdown without its line break.
QString line_of(const wm_TextStorage *s, wm_Range range)
{
    QString md = s->full_string(range);
    if (md.endsWith(QLatin1Char('\n')))
        md.chop(1);
    return md;
}

// An item's text for a prompt: the AI flags in it (a waiting request, the
// end of an answer) are the sheet's own marks, never sent.
QString prompt_text(const QString &item_text)
{
    static const QRegularExpression flag(QStringLiteral("!\\[(ait|aic):[^\\]]*\\]"));
    QString text = item_text;
    return text.remove(flag);
}

QString list_line(qint64 level, const QString &marker, const QString &text)
{
    return QString(qsizetype(std::max<qint64>(level, 0)), u'\t') + QStringLiteral("- ") + marker + text;
}

// The outline of a map's section as an AI prompt: the heading line, then
// one line per bullet item (a TAB per level). The walk stops where the
// section ends: a second heading, a second empty line, any other paragraph.
struct SectionWalk
{
    bool list_started = false;
    bool heading_seen = false;
    bool just_after_heading = false;
    bool empty_line_used = false;
    qsizetype end = wm_Range::not_found;
    QString heading_line;
    QString context;

    void add_line(const QString &line)
    {
        if (!context.isEmpty())
            context += u'\n';
        context += line;
    }
    // A bullet item's line, without the sheet's AI flags. An item that is
    // only a flag is a request still waiting for its answer: it has no
    // words to offer yet, and sent as an empty item it read as a topic with
    // no text, so it is left out (the node being extended never is).
    void add_item(qint64 level, const QString &marker, const QString &item_text)
    {
        const QString text = prompt_text(item_text);
        if (marker.isEmpty() && text.size() != item_text.size() && text.trimmed().isEmpty())
            return;
        add_line(list_line(level, marker, text));
    }
};

bool is_empty_line(const Run &run)
{
    return is_kind(run.id, "normal") && run.range.length < 2;
}

qsizetype before(qsizetype location)
{
    return location > 0 ? location - 1 : 0;
}

const QString kNodeMarker = QStringLiteral("{**} ");

QString strip_line_breaks(QString text)
{
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(0x0085), QChar(0x2028), QChar(0x2029)})
        text.remove(c);
    return text;
}

} // namespace

// ---------------------------------------------------------------- blocks

wm_Range wm_Editor::get_range_of_full_unorderlist_para(const QString &para_id, qsizetype para_loc,
                                                       qint64 *main_level)
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    const qsizetype n = s->length();
    qint64 main = para_id == kDefTitleId ? -1 : kNoLevel;
    if (main_level)
        *main_level = main;
    if (para_loc < 0 || para_loc >= n)
        return wm_Range::none();
    bool after_heading = false;
    qsizetype end = n;
    // Unfolding changes no characters, so the walk's positions stay valid.
    std::vector<std::pair<QString, wm_Range>> to_unfold;
    for_each_run(document(), n, para_loc, [&](const Run &run) {
        if (run.id == para_id) {
            if (is_kind(run.id, "heading")) {
                main = -1;
                after_heading = true;
            } else {
                main = get_current_para_level(run.range.location);
                after_heading = false;
                if (m_folded_bullets.contains(run.id))
                    to_unfold.emplace_back(run.id, run.range);
            }
            return true;
        }
        if (is_kind(run.id, "unorderlist") && main != kNoLevel &&
            get_current_para_level(run.range.location) > main) {
            if (m_folded_bullets.contains(run.id))
                to_unfold.emplace_back(run.id, run.range);
            after_heading = false;
            return true;
        }
        if (run.range.length == 1 && after_heading) {
            after_heading = false;
            return true;
        }
        end = run.range.location;
        return false;
    });
    if (main_level)
        *main_level = main;
    if (main == kNoLevel)
        return wm_Range::none();
    // A block moved or deleted takes its hidden children with it: open them.
    for (const auto &[id, range] : to_unfold)
        unfold_para(id, range, false);
    return wm_Range(para_loc, end - para_loc);
}

// ---------------------------------------------------------------- AI requests from the map

bool wm_Editor::commit_map_ai_request(const QString &prompt, const QString &ai_type, qsizetype at,
                                      const QString &lead_in)
{
    if (!check_ai_commit_size(prompt, ai_type, false))
        return false;
    // At the start of the line after the section the flag would split that
    // line off with a blank one: it goes at the end of the section's last
    // line instead, on a line of its own.
    const qsizetype n = storage()->length();
    at = std::clamp<qsizetype>(at, 0, n);
    if (at > 0 && at < n && char_at(at - 1) == u'\n')
        --at;
    // Forced, so the caret stays where the answer belongs even when that is
    // next to a hidden marker or an object.
    m_force_selecting = true;
    set_selected_range(wm_Range(at, 0));
    m_force_selecting = false;
    return !ai_commit(prompt, ai_type, QStringLiteral("editor"), QString(), lead_in, false).isEmpty();
}

bool wm_Editor::ai_gen_article(const QString &, qsizetype para_location)
{
    wm_TextStorage *s = storage();
    if (!m_sheet || !s)
        return false;
    s->finish_rendering();
    const qsizetype n = s->length();
    if (para_location < 0 || para_location >= n)
        return false;
    SectionWalk w;
    for_each_run(document(), n, para_location, [&](const Run &run) {
        if (is_kind(run.id, "heading")) {
            if (w.list_started) {
                if (w.end == wm_Range::not_found)
                    w.end = before(run.range.location);
                return false;
            }
            if (w.heading_seen)
                return false;
            w.heading_seen = w.just_after_heading = true;
            w.heading_line = QStringLiteral("# %1\n").arg(wm_MarkdownUtils::heading_text(line_of(s, run.range)));
            w.end = run.range.end();
            return true;
        }
        if (is_empty_line(run)) {
            w.list_started = true;
            if (w.empty_line_used || !w.just_after_heading)
                return false;
            w.empty_line_used = true;
            w.just_after_heading = false;
            w.end = run.range.end();
            return true;
        }
        if (is_kind(run.id, "unorderlist")) {
            w.list_started = true;
            w.add_item(get_current_para_level(run.range.location), QString(),
                       wm_MarkdownUtils::unorder_list_text(line_of(s, run.range)));
            w.just_after_heading = false;
            w.end = run.range.end();
            return true;
        }
        return false;
    });
    if (w.end == wm_Range::not_found)
        w.end = n;
    return commit_map_ai_request(w.heading_line + w.context, QStringLiteral("gen_article"), w.end, QString());
}

bool wm_Editor::ai_ext_node(const QString &, qsizetype para_location, const QString &ext_para, wm_Range)
{
    wm_TextStorage *s = storage();
    if (!m_sheet || !s || ext_para.isEmpty())
        return false;
    s->finish_rendering();
    const qsizetype n = s->length();
    if (para_location < 0 || para_location >= n)
        return false;
    const QString untitled = wm_localized(QStringLiteral("default_title"));
    // The root of a list without a heading has no paragraph: the prompt's
    // stand-in title is then the node.
    const bool root_is_node = ext_para == kDefTitleId;
    SectionWalk w;
    qint64 node_level = -1, tracked_level = -1;
    bool node_is_heading = false, node_met = root_is_node;
    // The end of an item's own text, before its line break.
    auto text_end = [this](const Run &run) {
        return run.range.end() - (run.range.length > 0 && char_at(run.range.end() - 1) == u'\n');
    };
    for_each_run(document(), n, para_location, [&](const Run &run) {
        const bool heading = is_kind(run.id, "heading");
        if (heading && !w.list_started) {
            if (w.heading_seen)
                return false;
            w.heading_seen = w.just_after_heading = true;
            node_is_heading = run.id == ext_para;
            node_met = node_met || node_is_heading;
            w.heading_line = QStringLiteral("# %1%2\n").arg(node_is_heading ? kNodeMarker : QString(),
                                                             wm_MarkdownUtils::heading_text(line_of(s, run.range)));
            return true;
        }
        if (!heading && is_empty_line(run)) {
            w.list_started = true;
            if (!w.empty_line_used && w.just_after_heading) {
                w.empty_line_used = true;
                w.just_after_heading = false;
                return true;
            }
            if (node_is_heading || w.end == wm_Range::not_found)
                w.end = before(run.range.location);
            return false;
        }
        if (!heading && is_kind(run.id, "unorderlist")) {
            w.list_started = true;
            const qint64 level = get_current_para_level(run.range.location);
            const QString text = wm_MarkdownUtils::unorder_list_text(line_of(s, run.range));
            if (run.id == ext_para) {
                w.add_item(level, kNodeMarker, text);
                node_level = tracked_level = level;
                node_met = true;
                w.end = text_end(run);
            } else {
                w.add_item(level, QString(), text);
                if (tracked_level >= 0) {
                    if (level > tracked_level)
                        w.end = text_end(run);
                    else
                        tracked_level = -1;
                }
            }
            w.just_after_heading = false;
            return true;
        }
        // The section ends. Without a place yet (the node is the root), the
        // answer goes after the section's last line.
        if (w.end == wm_Range::not_found) {
            w.end = before(run.range.location);
            if (w.heading_line.isEmpty())
                w.context.prepend(QStringLiteral("# %1%2\n").arg(root_is_node ? kNodeMarker : QString(), untitled));
        }
        return false;
    });
    // A node this section does not hold: nothing to extend.
    if (!node_met)
        return false;
    if (w.end == wm_Range::not_found)
        w.end = n;
    QString prompt = w.context;
    if (!w.heading_line.isEmpty())
        prompt.prepend(w.heading_line);
    else if (w.list_started && !prompt.startsWith(QStringLiteral("# ")))
        prompt.prepend(QStringLiteral("# %1%2\n").arg(root_is_node ? kNodeMarker : QString(), untitled));
    // A child of the node: one level deeper (a top-level item for the root).
    return commit_map_ai_request(prompt, QStringLiteral("ext_node"), w.end,
                                 list_line(node_level + 1, QString(), QString()));
}

// ---------------------------------------------------------------- fold, delete, select, node text

void wm_Editor::switch_fold_para(const QString &para_id, wm_Range para_range)
{
    if (!para_range.is_found() || para_range.location >= storage()->length())
        return;
    const Run run = run_at(document(), storage()->length(), para_range.location);
    if (run.id != para_id)
        return;
    if (m_folded_bullets.contains(para_id))
        unfold_para(para_id, run.range, true);
    else
        fold_para(para_id, run.range);
}

bool wm_Editor::delete_para(const QString &para_id, wm_Range para_range)
{
    if (!m_sheet || !para_range.is_found())
        return false;
    const wm_Range block = get_range_of_full_unorderlist_para(para_id, para_range.location, nullptr);
    if (!block.is_found() || block.length == 0)
        return false;
    const CommandStep step(this);
    if (!change_text(block, QString()))
        return false;
    update_and_check(wm_Range(block.location, 0));
    set_undo_action_name(QStringLiteral("UNDO_DELETE_PARA"));
    return true;
}

void wm_Editor::select_para(const QString &para_id, wm_Range para_range)
{
    const qsizetype n = storage()->length();
    if (!para_range.is_found() || para_range.location >= n)
        return;
    const Run run = run_at(document(), n, para_range.location);
    if (run.id != para_id)
        return;
    wm_Range r = run.range;
    if (r.length > 0 && char_at(r.end() - 1) == u'\n')
        --r.length;
    set_selected_range(text_view_will_change_selection(r, r));
    if (wm_Options::shared_options()->typewriter_mode())
        check_caret_y();
    else
        scroll_range_to_visible(r);
}

QString wm_Editor::get_node_text_for_para_id(const QString &para_id, wm_Range para_range) const
{
    const qsizetype n = storage()->length();
    if (!para_range.is_found() || para_range.location >= n)
        return QString();
    const Run run = run_at(document(), n, para_range.location);
    if (run.id != para_id)
        return QString();
    QString md = storage()->full_string(run.range);
    wm_Range hidden;
    if (is_hidden_position(run.range.location, &hidden))
        md.remove(0, std::min<qsizetype>(md.size(), hidden.end() - run.range.location));
    if (md.endsWith(QLatin1Char('\n')))
        md.chop(1);
    return md;
}

bool wm_Editor::apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range)
{
    wm_TextStorage *s = storage();
    const qsizetype n = s->length();
    if (!m_sheet || !para_range.is_found() || para_range.location >= n)
        return false;
    const Run run = run_at(document(), n, para_range.location);
    if (run.id != para_id)
        return false;
    wm_Range target = run.range;
    wm_Range hidden;
    if (is_hidden_position(run.range.location, &hidden)) {
        const qsizetype skip = std::min(hidden.end(), run.range.end()) - run.range.location;
        target = wm_Range(run.range.location + skip, run.range.length - skip);
    }
    if (target.length > 0 && char_at(target.end() - 1) == u'\n')
        --target.length;
    // A node is one line: a line break would split the paragraph.
    const QString markdown = strip_line_breaks(text);
    if (s->full_string(target) == markdown)
        return false;
    const CommandStep step(this);
    if (!change_text(target, s->attributed_string_of_full_string(markdown, para_id)))
        return false;
    update_without_check();
    set_undo_action_name(QStringLiteral("UNDO_APPLY_MINDMAP_NODE_TEXT"));
    return true;
}

// ---------------------------------------------------------------- inserting topics

bool wm_Editor::insert_list_item(const QString &text, const QString &sel_para_id, wm_Range para_range,
                                 bool at_last, bool child)
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    const qsizetype n = s->length();
    if (!m_sheet || !para_range.is_found() || para_range.location >= n)
        return false;
    Run item = run_at(document(), n, para_range.location);
    if (item.id != sel_para_id)
        return false;
    qsizetype insert_at = wm_Range::not_found;
    qint64 level = 0;
    if (is_kind(item.id, "heading")) {
        // The heading's own list: its first item, right below it or after
        // one empty line. Without one the new topic starts the list.
        const Run heading = item;
        bool found = false;
        for_each_run(document(), n, heading.range.end(), [&](const Run &run) {
            if (is_kind(run.id, "unorderlist")) {
                item = run;
                found = true;
                return false;
            }
            return run.range.length == 1 && run.range.location == heading.range.end();
        });
        if (!found) {
            insert_at = heading.range.end();
            child = false;
        }
    } else if (!is_kind(item.id, "unorderlist")) {
        return false;
    }
    if (insert_at == wm_Range::not_found) {
        if (child && m_folded_bullets.contains(item.id))
            unfold_para(item.id, item.range, false);
        const qint64 base = get_current_para_level(item.range.location);
        level = child ? base + 1 : base;
        insert_at = n;
        for_each_run(document(), n, item.range.end(), [&](const Run &run) {
            const bool bullet = is_kind(run.id, "unorderlist");
            const qint64 l = bullet ? get_current_para_level(run.range.location) : 0;
            const bool ends = !bullet || (at_last && !child ? l < base : l <= base);
            if (ends) {
                insert_at = run.range.location;
                return false;
            }
            return true;
        });
    }
    const bool needs_break = insert_at == n && n > 0 && !text_ends_with_newline();
    const QString markdown = (needs_break ? QStringLiteral("\n") : QString()) + QString(level, u'\t') +
                             QStringLiteral("- ") + strip_line_breaks(text) + QLatin1Char('\n');
    const CommandStep step(this);
    s->prepare_for_generate_new_para_id();
    if (!change_text(wm_Range(insert_at, 0), s->attributed_string_of_full_string(markdown))) {
        return false;
    }
    update_and_check(wm_Range(insert_at, 0));
    set_undo_action_name(QStringLiteral("UNDO_INSERT_TOPIC"));
    const qsizetype new_item = insert_at + (needs_break ? 1 : 0);
    const QString new_id = get_current_para_id(new_item);
    if (auto *d = action_delegate())
        d->editor_inserted_topic(s, new_id);
    return true;
}

bool wm_Editor::insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range,
                             bool at_last)
{
    return insert_list_item(text, sel_para_id, para_range, at_last, false);
}

bool wm_Editor::insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range)
{
    return insert_list_item(text, sel_para_id, para_range, false, true);
}

// ---------------------------------------------------------------- moves

bool wm_Editor::move_para(MoveTarget target, const QString &para_id, wm_Range para_range,
                          const QString &dest_id, wm_Range dest_range)
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    if (!m_sheet || !para_range.is_found() || !dest_range.is_found() || para_id == dest_id)
        return false;
    qsizetype n = s->length();
    if (para_range.location >= n || dest_range.location >= n)
        return false;
    if (run_at(document(), n, para_range.location).id != para_id)
        return false;
    const CommandStep step(this);
    const qsizetype moved_at = para_range.location;
    qsizetype dest_at = dest_range.location;

    // A pending AI answer among the item's children is kept first; its flag
    // leaves the text, which moves a destination further down.
    const qint64 node_level = get_current_para_level(moved_at);
    QString key;
    if (has_ai_confirm_in_child_para(moved_at, node_level, &key)) {
        ai_keep(key);
        if (dest_at > moved_at)
            dest_at += s->length() - n;
        n = s->length();
        if (dest_at >= n || dest_at < 0)
            return false;
    }
    if (target == MoveTarget::parent && m_folded_bullets.contains(dest_id))
        unfold_para(dest_id, run_at(document(), n, dest_at).range, false);

    const wm_Range block = get_range_of_full_unorderlist_para(para_id, moved_at, nullptr);
    if (!block.is_found() || block.length == 0)
        return false;

    // The destination, found before anything moves.
    qsizetype insert_at;
    qint64 level;
    if (target == MoveTarget::above) {
        const Run dest = run_at(document(), n, dest_at);
        if (dest.id != dest_id)
            return false;
        insert_at = dest.range.location;
        level = get_current_para_level(insert_at);
    } else {
        qint64 dest_level = 0;
        const wm_Range dest_block = get_range_of_full_unorderlist_para(dest_id, dest_at, &dest_level);
        if (!dest_block.is_found())
            return false;
        insert_at = dest_block.end();
        level = target == MoveTarget::parent ? dest_level + 1 : std::max<qint64>(0, dest_level);
    }
    // A destination that is the block itself or lies inside it: nothing moves.
    if (block.contains(dest_at) || (insert_at > block.location && insert_at < block.end()))
        return false;
    if (insert_at == block.location || insert_at == block.end()) {
        if (level == node_level)
            return false; // already there
    }

    // The moved paragraphs, each shifted to the new level and rendered with
    // its own id; every one ends with a line break.
    const qint64 shift = level - node_level;
    wm_AttributedString moved;
    for_each_run(document(), n, block.location, [&](const Run &run) {
        if (run.range.location >= block.end())
            return false;
        QString md = s->full_string(run.range);
        if (!md.endsWith(QLatin1Char('\n')))
            md += QLatin1Char('\n');
        if (shift > 0)
            md.prepend(QString(shift, u'\t'));
        else
            for (qint64 k = 0; k < -shift && md.startsWith(QLatin1Char('\t')); ++k)
                md.remove(0, 1);
        moved.append(s->attributed_string_of_full_string(md, run.id));
        return true;
    });

    // One replacement from the first to the last position involved: the
    // block and the text it passes over, in their new order.
    wm_AttributedString passed;
    wm_Range span;
    if (insert_at >= block.end()) {
        span = wm_Range(block.location, insert_at - block.location);
        passed = s->attributed_substring(wm_Range(block.end(), insert_at - block.end()));
        if (!passed.is_empty() && !passed.string().endsWith(QLatin1Char('\n'))) {
            // The destination is the last paragraph, without a line break.
            const Run last = run_at(document(), n, insert_at - 1);
            passed.remove(wm_Range(last.range.location - block.end(),
                                   passed.length() - (last.range.location - block.end())));
            passed.append(
                s->attributed_string_of_full_string(s->full_string(last.range) + QLatin1Char('\n'), last.id));
        }
        passed.append(moved);
    } else {
        span = wm_Range(insert_at, block.end() - insert_at);
        passed = moved;
        passed.append(s->attributed_substring(wm_Range(insert_at, block.location - insert_at)));
    }
    m_moving_paras = true;
    s->prepare_for_not_processing();
    const bool changed = change_text(span, passed);
    m_moving_paras = false;
    if (!changed)
        return false;
    // A step of its own: the undo manager skips unnamed steps, and one Undo
    // would take the edit before the move with it.
    set_undo_action_name(QStringLiteral("UNDO_DRAG"));
    refresh_editor_ai();
    update_and_check(wm_Range(span.location, passed.length()));
    return true;
}

bool wm_Editor::move_para_to_parent(const QString &para_id, wm_Range para_range,
                                    const QString &parent_para_id, wm_Range parent_para_range)
{
    return move_para(MoveTarget::parent, para_id, para_range, parent_para_id, parent_para_range);
}

bool wm_Editor::move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                                wm_Range above_para_range)
{
    return move_para(MoveTarget::above, para_id, para_range, above_para_id, above_para_range);
}

bool wm_Editor::move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                                wm_Range below_para_range)
{
    return move_para(MoveTarget::below, para_id, para_range, below_para_id, below_para_range);
}

// ---------------------------------------------------------------- opening maps

void wm_Editor::open_mindmap_for(const QString &para_id, qsizetype para_location)
{
    QPointer<wm_Editor> self(this);
    const QSet<QString> folded_paras = m_folded_paras, folded_bullets = m_folded_bullets;
    wm_Dispatch::main_async([self, para_id, para_location, folded_paras, folded_bullets] {
        if (!self)
            return;
        if (auto *d = self->action_delegate())
            d->editor_open_mindmap(self->storage(), para_id, para_location, folded_paras, folded_bullets,
                                   self->m_mindmap_open_para, false);
        self->m_mindmap_open_para.clear();
    });
}

bool wm_Editor::find_list_root(const QString &item_id, qsizetype item_start, QString *root_id,
                               qsizetype *root_start) const
{
    // Walk back from the item: list items and at most one empty paragraph
    // may stand between it and its heading; otherwise the list's topmost
    // item is the root.
    struct Para
    {
        QString id;
        qsizetype start = -1;
    };
    Para cur{item_id, item_start}, prev;
    bool gap = false;
    std::optional<Para> result;
    const qsizetype n = storage()->length();
    for (qsizetype pos = item_start - 1; pos >= 0 && !result;) {
        const Run run = run_at(document(), n, pos);
        const Para here{run.id, run.range.location};
        if (run.id == item_id) {
        } else if (is_kind(run.id, "unorderlist")) {
            if (gap)
                result = prev;
        } else if (is_kind(run.id, "normal") && run.range.length == 1) {
            if (gap)
                result = prev;
            gap = true;
        } else if (is_kind(run.id, "heading")) {
            result = here;
        } else {
            result = gap ? prev : cur;
        }
        if (result)
            break;
        prev = cur;
        cur = here;
        pos = run.range.location - 1;
    }
    if (!result)
        result = gap ? prev : cur;
    if (result->start < 0)
        return false;
    *root_id = result->id;
    *root_start = result->start;
    return true;
}

void wm_Editor::touchbar_mindmap()
{
    if (!m_sheet)
        return;
    wm_TextStorage *s = storage();
    s->finish_rendering();
    const qsizetype n = s->length();
    qsizetype at = selected_range().location;
    if (at == n && n > 0 && !text_ends_with_newline())
        at = n - 1;
    if (at < 0 || at >= n)
        return;
    Run run = run_at(document(), n, at);
    if (is_kind(run.id, "normal") && run.range.length == 1 && run.range.location > 0 &&
        char_at(run.range.location) == u'\n') {
        const Run before = run_at(document(), n, run.range.location - 1);
        if (is_kind(before.id, "heading"))
            run = before;
        else
            run.id.clear();
    }
    if (run.id.isEmpty())
        return;
    if (auto it = m_mindmap_button_keys.constFind(run.id);
        it != m_mindmap_button_keys.constEnd() && it.value()) {
        m_cover_rect = QRectF();
        viewport()->update();
        open_mindmap_for(run.id, it.value()->para_loc());
        return;
    }
    if (m_mindmap_leading_paras.contains(run.id)) {
        open_mindmap_for(run.id, run.range.location);
        return;
    }
    if (is_kind(run.id, "unorderlist")) {
        QString root;
        qsizetype root_start = 0;
        if (find_list_root(run.id, run.range.location, &root, &root_start))
            open_mindmap_for(root, root_start);
        return;
    }
    if (is_kind(run.id, "heading"))
        open_mindmap_for(run.id, run.range.location);
}

void wm_Editor::new_mindmap()
{
    if (!m_sheet || !m_editable)
        return;
    wm_TextStorage *s = storage();
    s->finish_rendering();
    wm_Range sel = selected_range();
    if (sel.length > 0) {
        const wm_Range end(sel.end(), 0);
        set_selected_range(text_view_will_change_selection(end, end));
        sel = selected_range();
    }
    wm_Range para;
    const QString para_text = get_current_para_text(sel.location, &para);
    const QString para_id = get_current_para_id(sel.location);
    wm_Range insert = sel;
    QString lead;
    const bool has_content = !para_text.isEmpty() && para_text != QLatin1String("\n");
    if (has_content && sel.length == 0 && para.is_found()) {
        insert = wm_Range(para.end(), 0);
        // The last paragraph without a line break: the skeleton starts on a
        // line of its own.
        if (!para_text.endsWith(QLatin1Char('\n')))
            lead = QStringLiteral("\n");
    }
    const QString skeleton =
        is_kind(para_id, "heading")
            ? QStringLiteral("\n- \n")
            : QStringLiteral("# %1\n\n- \n").arg(wm_localized(QStringLiteral("default_title")));
    const qsizetype at = insert.location + lead.size();
    {
        const CommandStep step(this);
        if (!user_edit(insert, lead + skeleton, QStringLiteral("UNDO_INSERTTEXT")))
            return;
    }
    // The new empty item: one character past the paragraph at the insertion.
    const wm_Range first = current_para_range(at);
    if (first.is_found())
        m_mindmap_open_para = get_current_para_id(first.end() + 1);
    place_caret(at);
    check_caret_y();
    touchbar_mindmap();
}
