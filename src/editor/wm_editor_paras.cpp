// wm_Editor: paragraph queries (read from the displayed text's attributes)
// and the two list-level operations.
#include "editor/wm_editor.h"
#include "editor/wm_attribute_reads.h"

#include "format/wm_layout_manager.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"

#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>

#include <unordered_map>

namespace {

// How many characters at the start of an item's text make one level of its
// indentation: a tab, or up to four blanks (four blanks are one level).
qsizetype one_level_indent(const QString &text)
{
    if (text.startsWith(QLatin1Char('\t')))
        return 1;
    qsizetype n = 0;
    while (n < 4 && n < text.size() && text.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------- attribute reads
// Straight from the document: no read waits for a sheet still being stored.

QString wm_Editor::para_id_of_block_at(qsizetype pos) const
{
    const QTextBlock b = document()->findBlock(int(pos));
    return b.isValid() ? wm_TextStorage::para_id(b) : QString();
}

QVariant wm_Editor::char_attribute(quint16 key, qsizetype pos, wm_Range *run) const
{
    const QTextBlock b = document()->findBlock(int(pos));
    if (!b.isValid())
        return {};
    if (key == WM_ATTR_PARA_ID) {
        if (run)
            *run = wm_Range(b.position(), b.length() - (b.next().isValid() ? 0 : 1));
        const QString id = wm_TextStorage::para_id(b);
        return id.isEmpty() ? QVariant() : QVariant(id);
    }
    const int prop = wm_text_property(key);
    const qsizetype sep = b.position() + b.length() - 1;
    if (pos >= sep) {
        // The paragraph's newline carries the next paragraph's separator format.
        const QTextBlock next = b.next();
        if (run)
            *run = wm_Range(sep, next.isValid() ? 1 : 0);
        return next.isValid() ? next.charFormat().property(prop) : QVariant();
    }
    // The block's fragments; the run is the fragments around pos that
    // carry the same value.
    struct Piece
    {
        qsizetype start, end;
        QVariant value;
    };
    std::vector<Piece> pieces;
    size_t at = 0;
    bool found = false;
    // A piece joins the run only through neighbours of its value: before
    // pos, the pieces up to the last change of value are let go, and past
    // it the walk ends at the first piece of another value. Each format is
    // read once (a long paragraph alternates a handful over a great many
    // fragments), and positions are counted on from the block's: a key in
    // a long paragraph read every fragment's format and asked the document
    // every fragment's place.
    const auto add = [&](qsizetype start, qsizetype end, const QVariant &value) {
        if (found && !(value == pieces[at].value))
            return false;
        if (!found && !pieces.empty() && !(pieces.back().value == value))
            pieces.clear();
        pieces.push_back({start, end, value});
        return true;
    };
    struct Look
    {
        bool escapes;
        QVariant value, marks;
    };
    std::unordered_map<int, Look> looks;
    // A run of escapes stored as one piece (see wm_block_property::escape_marks)
    // reads as the runs it stands for: each backslash an escape mark of the
    // marks' colour, each character after one of the piece's own kind and
    // colour. Its characters between the first, the last and the one at pos
    // are of both kinds and join no neighbour.
    const bool by_character = key == WM_ATTR_TYPE || key == WM_ATTR_FOREGROUND;
    const QVariant both = QString(QChar(0xFFFF));
    qsizetype piece_start = -1, piece_end = -1; // the piece of escapes read last
    qsizetype fpos = b.position();
    qint64 walked = 0;
    const auto count_walk = qScopeGuard([&walked] { wm_count_attribute_fragments(walked); });
    for (auto it = b.begin(); !it.atEnd(); ++it, ++walked) {
        const QTextFragment f = it.fragment();
        const qsizetype start = fpos, end = start + f.length();
        fpos = end;
        auto look = looks.find(f.charFormatIndex());
        if (look == looks.end()) {
            const QTextCharFormat format = f.charFormat();
            look = looks.emplace(f.charFormatIndex(),
                                 Look{by_character && format.hasProperty(wm_block_property::escape_marks),
                                      format.property(prop), format.property(wm_block_property::escape_marks)})
                       .first;
        }
        const Look &l = look->second;
        const bool inside = pos >= start && pos < end;
        if (!run && !inside && !l.escapes)
            continue;
        if (l.escapes) {
            // Neighbouring fragments of escapes are pieces of one run.
            if (start != piece_end)
                piece_start = start;
            piece_end = end;
            const auto value_at = [&](qsizetype c) -> QVariant {
                if ((c - piece_start) % 2 != 0)
                    return l.value;
                return key == WM_ATTR_TYPE ? QVariant(QStringLiteral("escapeflag")) : l.marks;
            };
            if (inside && !run)
                return value_at(pos);
            if (!run)
                continue;
            qsizetype from = start;
            bool more = true;
            for (const qsizetype c : {start, inside ? pos : start, end - 1}) {
                if (c < from || !more)
                    continue;
                if (c > from)
                    more = add(from, c, both);
                if (more)
                    more = add(c, c + 1, value_at(c));
                if (more && c == pos) {
                    at = pieces.size() - 1;
                    found = true;
                }
                from = c + 1;
            }
            if (!more)
                break;
            continue;
        }
        if (inside && !run)
            return l.value;
        if (!add(start, end, l.value))
            break;
        if (inside) {
            at = pieces.size() - 1;
            found = true;
        }
    }
    if (pieces.empty())
        return {};
    size_t first = at, last = at;
    while (first > 0 && pieces[first - 1].value == pieces[at].value)
        --first;
    while (last + 1 < pieces.size() && pieces[last + 1].value == pieces[at].value)
        ++last;
    *run = wm_Range(pieces[first].start, pieces[last].end - pieces[first].start);
    return pieces[at].value;
}

void wm_Editor::for_each_paragraph(qsizetype from, qsizetype to,
                                   const std::function<bool(const QString &, wm_Range)> &fn) const
{
    for (QTextBlock b = document()->findBlock(int(std::max<qsizetype>(0, from))); b.isValid() && b.position() < to;
         b = b.next()) {
        const qsizetype len = b.length() - (b.next().isValid() ? 0 : 1);
        if (len == 0 && !b.next().isValid())
            break; // the empty line after a final newline is no paragraph
        if (!fn(wm_TextStorage::para_id(b), wm_Range(b.position(), len)))
            return;
    }
}

// ---------------------------------------------------------------- the queries

QString wm_Editor::get_current_para_id(qsizetype pos) const
{
    const qsizetype len = document()->characterCount() - 1;
    if (pos < 0)
        return QString();
    if (pos < len)
        return para_id_of_block_at(pos);
    if (len == 0 || document()->characterAt(int(len - 1)) == QChar::ParagraphSeparator)
        return QStringLiteral("");
    return para_id_of_block_at(len - 1);
}

QVariant wm_Editor::para_attribute(quint16 key, qsizetype pos) const
{
    // At the end of the text the last paragraph answers, unless the text is
    // empty or ends with a newline (the caret then stands on a new, empty
    // paragraph).
    const qsizetype len = document()->characterCount() - 1;
    if (pos < 0)
        return QVariant();
    if (pos >= len) {
        if (len == 0 || document()->characterAt(int(len - 1)) == QChar::ParagraphSeparator)
            return QStringLiteral("");
        pos = len - 1;
    }
    return char_attribute(key, pos);
}

QString wm_Editor::get_current_para_type(qsizetype pos) const
{
    return para_attribute(WM_ATTR_TYPE, pos).toString();
}

qint64 wm_Editor::get_current_para_level(qsizetype pos) const
{
    return para_attribute(WM_ATTR_LEVEL, pos).toLongLong();
}

qint64 wm_Editor::get_current_para_number(qsizetype pos) const
{
    return para_attribute(WM_ATTR_NUM, pos).toLongLong();
}

wm_Range wm_Editor::current_para_range(qsizetype pos) const
{
    const qsizetype len = document()->characterCount() - 1;
    if (pos >= 0 && pos < len)
        return storage()->paragraph_range(pos);
    if (pos >= len && len > 0 && document()->characterAt(int(len - 1)) != QChar::ParagraphSeparator)
        return storage()->paragraph_range(len - 1);
    return wm_Range::none();
}

QString wm_Editor::get_current_para_text(qsizetype pos, wm_Range *para_range) const
{
    const wm_Range r = current_para_range(pos);
    if (para_range)
        *para_range = r;
    if (!r.is_found())
        return QStringLiteral("");
    // The characters alone: the runs' attributes of a long paragraph (one
    // pasted line of a million marks) were copied with them, at every move
    // of the caret, for a text compared with a line break.
    return storage()->substring(r);
}

bool wm_Editor::is_folded_position(qsizetype pos) const
{
    const QString id = get_current_para_id(pos);
    return !id.isNull() && !id.isEmpty() && m_folded_paras.contains(id);
}

bool wm_Editor::range_in_single_para(wm_Range range) const
{
    if (range.length == 0)
        return true;
    const qsizetype len = document()->characterCount() - 1;
    const QString first = range.location < len ? para_id_of_block_at(range.location) : QString();
    if (first.isEmpty())
        return false;
    // A range ending at the end of the text: compare with its last character.
    const qsizetype after = range.end() < len ? range.end() : len - 1;
    if (range.end() >= len)
        return document()->findBlock(int(range.location)) == document()->findBlock(int(after));
    return first == para_id_of_block_at(after);
}

bool wm_Editor::selection_in_single_ulist() const
{
    const wm_Range sel = selected_range();
    if (sel.length == 0)
        return true;
    bool all = true;
    for_each_paragraph(sel.location, sel.end(), [&](const QString &id, wm_Range) {
        if (!id.endsWith(QLatin1String("unorderlist"))) {
            all = false;
            return false;
        }
        return true;
    });
    return all;
}

// ---------------------------------------------------------------- list levels

void wm_Editor::inc_unorder_list_level()
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    wm_Range sel = selected_range();
    const wm_Range first_para = s->paragraph_range(sel.location);
    const qsizetype para_end = sel.end() > sel.location ? s->paragraph_range(std::max(sel.location, sel.end() - 1)).end()
                                                         : first_para.end();
    // Walk the items from the first; each later item is compared with the
    // already indented one before it.
    qsizetype pos = first_para.location;
    qsizetype limit = para_end;
    qint64 moved = 0;
    while (pos < limit && pos < s->length()) {
        const wm_Range para = s->paragraph_range(pos);
        const QString id = para_id_of_block_at(pos);
        if (!id.endsWith(QLatin1String("unorderlist")))
            break;
        const qint64 a = get_current_para_level(pos);
        qint64 b = -1;
        if (pos > 0 && para_id_of_block_at(pos - 1).endsWith(QLatin1String("unorderlist")))
            b = get_current_para_level(pos - 1);
        if (b < a)
            break;
        const QString md = QLatin1Char('\t') + s->full_string(para);
        const wm_AttributedString rendered = render(md, id);
        if (change_text(para, rendered)) {
            set_undo_action_name(QStringLiteral("UNDO_INC_UNORDERLIST_LEVEL"));
            ++moved;
            limit += rendered.length() - para.length;
            pos = para.location + rendered.length();
        } else {
            // Refused: the item stays where it is and is not counted.
            pos = para.end();
        }
    }
    if (moved > 0)
        sel = wm_Range(sel.location + 1, sel.length + moved - 1);
    s->layout_manager()->invalidate_range(int(first_para.location), int(s->length() - first_para.location));
    sel = wm_Range(std::clamp<qsizetype>(sel.location, 0, s->length()),
                   std::max<qsizetype>(0, std::min(sel.length, s->length() - std::clamp<qsizetype>(sel.location, 0, s->length()))));
    set_selected_range(text_view_will_change_selection(sel, sel));
    update_and_check(sel);
}

void wm_Editor::dec_unorder_list_level(bool force, bool keep_sub_levels)
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    if (s->length() == 0)
        return;
    wm_Range sel = selected_range();
    const wm_Range first_para = s->paragraph_range(sel.location);
    const qsizetype last_pos = sel.length > 0 ? std::max(sel.location, sel.end() - 1) : sel.location;
    const qsizetype range_end = s->paragraph_range(last_pos).end();

    // First pass: folded items open.
    std::vector<std::pair<QString, wm_Range>> paras;
    for_each_paragraph(first_para.location, std::max(range_end, first_para.location + 1),
                       [&](const QString &id, wm_Range r) {
                           paras.emplace_back(id, r);
                           return true;
                       });
    for (const auto &[id, r] : paras) {
        if (m_folded_bullets.contains(id))
            unfold_para(id, r, true);
    }
    if (!force && get_current_para_level(first_para.location) <= 0)
        return;

    // Second pass, last paragraph first: each item moves its own sub-items
    // before the item above it is treated.
    qsizetype total = 0, first_removed = 0;
    for (auto it = paras.rbegin(); it != paras.rend(); ++it) {
        const QString &id = it->first;
        const wm_Range para = s->paragraph_range(it->second.location);
        if (!id.endsWith(QLatin1String("unorderlist")))
            continue;
        const qint64 level = get_current_para_level(para.location);
        if (level <= 0 && !force)
            continue;
        QString key;
        while (has_ai_confirm_in_child_para(para.location, level, &key))
            ai_keep(key);
        const wm_Range current = s->paragraph_range(para.location);
        const QString md = s->full_string(current);
        const qsizetype cut = level > 0 ? one_level_indent(md) : 2;
        if (cut <= 0)
            continue;
        const wm_AttributedString rendered = render(md.mid(cut), id);
        if (!change_text(current, rendered))
            continue; // a refused item keeps its place and counts for nothing
        set_undo_action_name(QStringLiteral("UNDO_DEC_UNORDERLIST_LEVEL"));
        refresh_editor_ai();
        const qsizetype new_end = current.location + rendered.length();
        if (new_end < s->length())
            dec_unorder_list_level_from(new_end, level, id, keep_sub_levels);
        total += cut;
        if (current.location == first_para.location)
            first_removed = cut;
    }
    if (total > 0)
        sel = wm_Range(std::max<qsizetype>(0, sel.location - first_removed),
                       std::max<qsizetype>(0, sel.length - total + first_removed));
    s->layout_manager()->invalidate_range(int(first_para.location), int(s->length() - first_para.location));
    const qsizetype len = s->length();
    sel.location = std::clamp<qsizetype>(sel.location, 0, len);
    sel.length = std::clamp<qsizetype>(sel.length, 0, len - sel.location);
    set_selected_range(text_view_will_change_selection(sel, sel));
    update_and_check(sel);
}

qsizetype wm_Editor::dec_unorder_list_level_from(qsizetype start, qint64 base_level, const QString &base_para_id,
                                                 bool keep_levels)
{
    wm_TextStorage *s = storage();
    const qint64 deeper_than = keep_levels ? base_level + 1 : base_level;
    qsizetype pos = start;
    while (pos < s->length()) {
        const wm_Range para = s->paragraph_range(pos);
        const QString id = para_id_of_block_at(pos);
        if (id == base_para_id) {
            pos = para.end();
            continue;
        }
        if (!id.endsWith(QLatin1String("unorderlist")) || get_current_para_level(pos) <= deeper_than)
            return pos;
        const QString text = s->attributed_substring(para).string();
        const qsizetype cut = std::max<qsizetype>(1, one_level_indent(text));
        if (m_folded_paras.contains(id))
            s->prepare_for_folded_para();
        if (change_text(wm_Range(para.location, cut), QString()))
            pos = para.end() - cut;
        else
            pos = para.end();
        refresh_editor_ai();
    }
    return s->length();
}
