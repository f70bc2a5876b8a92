// wm_Editor: tables in the editor (position tests, the guard's table rule,
// deleting and replacing a table), the inline AI regions (records rebuilt
// from the "ait"/"aic" flags, keep and discard) and the selection of inline
// objects.
#include "editor/wm_editor.h"

#include "ai/wm_ai.h"
#include "editor/wm_editor_ai_requests.h"
#include "format/wm_cell_place.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "library/wm_external_sheet.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "ui/controls/wm_base_view.h"

#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace {

// The least room, in average characters, that shows the first few words of a
// request in an answer's bar.
constexpr double kMinRequestChars = 16;

QString table_id_of(const QTextBlock &b)
{
    const QTextBlockFormat bf = b.blockFormat();
    return bf.hasProperty(wm_block_property::table_id) ? bf.stringProperty(wm_block_property::table_id) : QString();
}

wm_TextAttachmentPtr attachment_of(const QTextFormat &format)
{
    return format.property(wm_text_property(WM_ATTR_ATTACHMENT)).value<wm_TextAttachmentPtr>();
}

} // namespace

// ---------------------------------------------------------------- tables

bool wm_Editor::is_in_table(qsizetype pos) const
{
    const qsizetype len = document()->characterCount() - 1;
    // The end of the text is never inside a table, also when the text ends
    // with one: the caret there stands after the table (Backspace takes the
    // table, the caret is drawn).
    if (len <= 0 || pos < 0 || pos >= len)
        return false;
    return !table_id_of(document()->findBlock(int(pos))).isEmpty();
}

bool wm_Editor::is_after_table(qsizetype pos) const
{
    return pos > 0 && !is_in_table(pos) && is_in_table(pos - 1);
}

bool wm_Editor::is_before_table(qsizetype pos) const
{
    const qsizetype len = document()->characterCount() - 1;
    return pos >= 0 && !is_in_table(pos) && pos + 1 < len && is_in_table(pos + 1);
}

wm_Range wm_Editor::get_table_full_range(qsizetype pos) const
{
    const qsizetype len = document()->characterCount() - 1;
    if (pos < 0 || pos >= len)
        return wm_Range::none();
    QTextBlock b = document()->findBlock(int(pos));
    const QString id = table_id_of(b);
    if (id.isEmpty())
        return wm_Range::none();
    QTextBlock first = b, last = b;
    // The layout knows each cell's table at once: walked cell by cell, a
    // table of 100,000 cells took tens of milliseconds at every key and
    // every paint with the caret or the view in it. Its answer is taken
    // where the table's edges read as such (it lags behind an edit step
    // not reported yet).
    const wm_TextStorage *storage = text_storage();
    const wm_LayoutManager *layout = storage ? storage->layout_manager() : nullptr;
    const int head = layout ? layout->table_first_block(b.blockNumber()) : -1;
    if (head >= 0 && head <= b.blockNumber()) {
        // The table's blocks run on from its first: the last is found by halving.
        int lo = b.blockNumber(), hi = document()->blockCount() - 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (layout->table_first_block(mid) == head)
                lo = mid;
            else
                hi = mid - 1;
        }
        const QTextBlock f = document()->findBlockByNumber(head), l = document()->findBlockByNumber(lo);
        auto edge = [&id](const QTextBlock &inside, const QTextBlock &outside) {
            return table_id_of(inside) == id && (!outside.isValid() || table_id_of(outside) != id);
        };
        if (edge(f, f.previous()) && edge(l, l.next())) {
            first = f;
            last = l;
        }
    }
    while (first.previous().isValid() && table_id_of(first.previous()) == id)
        first = first.previous();
    while (last.next().isValid() && table_id_of(last.next()) == id)
        last = last.next();
    const qsizetype end = last.position() + last.length() - (last.next().isValid() ? 0 : 1);
    return wm_Range(first.position(), end - first.position());
}

bool wm_Editor::get_table_by_char_pos(qsizetype pos, wm_TextTablePtr *table, qint64 *row, qint64 *col) const
{
    if (!is_in_table(pos))
        return false;
    const qsizetype len = document()->characterCount() - 1;
    const QTextBlock b = document()->findBlock(int(std::min(pos, len - 1)));
    if (table)
        *table = char_attribute(wm_MarkdownRenderer::keys().text_table, b.position()).value<wm_TextTablePtr>();
    if (row)
        *row = wm_CellPlace::of(b).row;
    if (col)
        *col = wm_CellPlace::of(b).col;
    return true;
}

qsizetype wm_Editor::table_cell_start(qsizetype pos) const
{
    QTextBlock b = document()->findBlock(int(pos));
    const int row = wm_CellPlace::of(b).row;
    const int col = wm_CellPlace::of(b).col;
    const QString id = table_id_of(b);
    while (b.previous().isValid() && table_id_of(b.previous()) == id &&
           wm_CellPlace::of(b.previous()).row == row &&
           wm_CellPlace::of(b.previous()).col == col)
        b = b.previous();
    return b.position();
}

qsizetype wm_Editor::cell_markdown_offset(qsizetype pos) const
{
    const qsizetype start = table_cell_start(pos);
    wm_AttributedString shown = storage()->attributed_substring(wm_Range(start, pos - start));
    const wm_Range all(0, shown.length());
    shown.remove_attribute(wm_MarkdownRenderer::keys().text_table, all);
    shown.remove_attribute(wm_MarkdownRenderer::keys().text_table_block, all);
    // The invisible character an empty cell shows is not the cell's.
    return wm_MarkdownRenderer::full_string(shown).remove(QChar(0x200B)).size();
}

void wm_Editor::change_object_in_cell(const QString &flag)
{
    const wm_Range sel = selected_range();
    wm_TextTablePtr table;
    qint64 row = -1, col = -1;
    if (sel.length != 1 || !get_table_by_char_pos(sel.location, &table, &row, &col) || !table)
        return;
    wm_Table model(table->table_text());
    QString cell = model.get_cell(row, col);
    const qsizetype from = cell_markdown_offset(sel.location), to = cell_markdown_offset(sel.end());
    if (from < 0 || to > cell.size() || to <= from)
        return;
    cell.replace(from, to - from, flag);
    model.set_cell(row, col, cell);
    // Cells grown past what a table's text can hold leave it as it was.
    const QString text = model.get_table_text();
    const wm_Range full = get_table_full_range(sel.location);
    if (!text.isEmpty() && full.is_found())
        update_table(get_current_para_id(full.location), full, text);
}

wm_Range wm_Editor::get_table_cell_full_range(qsizetype pos) const
{
    const qsizetype len = document()->characterCount() - 1;
    if (pos < 0 || pos >= len)
        return wm_Range::none();
    QTextBlock last = document()->findBlock(int(pos));
    const QString id = table_id_of(last);
    if (id.isEmpty())
        return wm_Range::none();
    const int row = wm_CellPlace::of(last).row;
    const int col = wm_CellPlace::of(last).col;
    while (last.next().isValid() && table_id_of(last.next()) == id &&
           wm_CellPlace::of(last.next()).row == row &&
           wm_CellPlace::of(last.next()).col == col)
        last = last.next();
    const qsizetype start = table_cell_start(pos);
    const qsizetype end = std::min<qsizetype>(last.position() + last.length(), len);
    return wm_Range(start, end - start);
}

bool wm_Editor::is_selected_full_table(wm_Range range) const
{
    if (range.length <= 0)
        return false;
    const qsizetype last = range.end() - 1;
    wm_TextTablePtr table;
    qint64 row = -1, col = -1, last_row = -1, last_col = -1;
    if (!get_table_by_char_pos(range.location, &table, &row, &col) || !table || row != 0 || col != 0 ||
        !get_table_by_char_pos(last, nullptr, &last_row, &last_col))
        return false;
    const wm_Range full = get_table_full_range(range.location);
    if (!full.is_found() || full != get_table_full_range(last) || table_cell_start(range.location) == table_cell_start(last))
        return false;
    const wm_Table model(table->table_text());
    return last_row + 1 == model.row_count() && last_col + 1 == model.col_count();
}

bool wm_Editor::contains_table(wm_Range range) const
{
    const qsizetype end = std::max(range.end(), range.location + 1);
    for (QTextBlock b = document()->findBlock(int(range.location)); b.isValid() && b.position() < end; b = b.next())
        if (!table_id_of(b).isEmpty())
            return true;
    return false;
}

int wm_Editor::get_table_by_pos(const QPointF &content_point, wm_TextTablePtr *table, qint64 *row, qint64 *col,
                                wm_Range *para_range) const
{
    if (row)
        *row = -1;
    if (col)
        *col = -1;
    const int pos = document()->documentLayout()->hitTest(content_point, Qt::FuzzyHit);
    if (pos < 0)
        return 0;
    const QTextBlock b = document()->findBlock(pos);
    if (table_id_of(b).isEmpty())
        return 0;
    const QRectF cell = document()->documentLayout()->blockBoundingRect(b);
    if (!cell.contains(content_point))
        return 0;
    get_table_by_char_pos(b.position(), table, row, col);
    if (para_range)
        *para_range = get_table_full_range(b.position());
    return 1;
}

bool wm_Editor::check_can_change_for_table(wm_Range range) const
{
    const qsizetype len = document()->characterCount() - 1;
    const qsizetype loc = range.location, end = range.end();
    // Starting inside a table: only a change that covers it whole from its
    // start may go ahead.
    if (loc < len && is_in_table(loc)) {
        const wm_Range t = get_table_full_range(loc);
        return t.is_found() && loc == t.location && end >= t.end();
    }
    // With a selection, it must not end inside a table (a range reaching to
    // a table's very start ends before it).
    if (range.length > 0 && end < len && is_in_table(end)) {
        const wm_Range t = get_table_full_range(end);
        if (t.is_found() && end > t.location)
            return false;
    }
    return true;
}

void wm_Editor::delete_table(qsizetype pos)
{
    const wm_Range t = get_table_full_range(pos);
    if (!t.is_found() || t.length == 0)
        return;
    if (change_text(t, QString()))
        set_undo_action_name(QStringLiteral("UNDO_DELETE_TABLE"));
    place_caret(t.location);
    update_and_check(wm_Range(t.location, 0));
}

void wm_Editor::update_table(const QString &table_id, wm_Range para_range, const QString &table_text)
{
    wm_TextStorage *s = storage();
    s->finish_rendering();
    const QString flag = QStringLiteral("![tbl:%1]").arg(table_text);
    if (table_id == QLatin1String("new_table")) {
        insert_new_table(flag);
        return;
    }
    // The text may have moved since the table editor opened: find the table
    // again by its id before it is replaced.
    const wm_Range r = s->table_range(table_id, para_range);
    if (!r.is_found())
        return;
    const bool had_newline = r.length > 0 && document()->characterAt(int(r.end() - 1)) == QChar::ParagraphSeparator;
    const QString md = flag + (had_newline ? QStringLiteral("\n") : QString());
    if (change_text(r, render(md, table_id))) {
        set_undo_action_name(QStringLiteral("UNDO_APPLY_TABLE"));
        update_and_check(wm_Range(r.location, 0));
    }
}

void wm_Editor::insert_new_table(const QString &flag)
{
    wm_TextStorage *s = storage();
    const CommandStep step(this);
    // A selected object stays: the table goes before it.
    wm_Range sel = selected_range();
    if (selected_attachment(sel)) {
        sel = wm_Range(sel.location, 0);
        set_selected_range(sel);
    }
    // Inside a table the new one goes on a line of its own right before it.
    const bool in_table = is_in_table(sel.location);
    if (in_table)
        sel = wm_Range(get_table_full_range(sel.location).location, 0);
    // On a line of its own: a break before it unless it starts a
    // paragraph, and after it unless a break follows already (the rendered
    // table brings its own when nothing follows).
    const qsizetype at = sel.location;
    const qsizetype len = s->length();
    QString md = flag;
    if (at > 0 && char_at(at - 1) != u'\n')
        md.prepend(QLatin1Char('\n'));
    if (!in_table && (at >= len || char_at(at) != u'\n'))
        md.append(QLatin1Char('\n'));
    s->prepare_for_generate_new_para_id();
    m_force_edit_in_table = in_table;
    change_text(sel, render(md));
    m_force_edit_in_table = false;
    set_undo_action_name(QStringLiteral("UNDO_ADDING_TABLE"));
    place_caret(at);
    const wm_Range table = get_table_full_range(at + 1);
    update_and_check(table.is_found() ? wm_Range(table.end(), 0) : sel);
}

void wm_Editor::update_table_text(qsizetype pos)
{
    wm_TextTablePtr table;
    if (!get_table_by_char_pos(pos, &table, nullptr, nullptr) || !table)
        return;
    const wm_Range full = get_table_full_range(pos);
    wm_Table model(table->table_text());
    const auto &k = wm_MarkdownRenderer::keys();
    QHash<QPair<int, int>, QStringList> cells;
    for (QTextBlock b = document()->findBlock(int(full.location)); b.isValid() && b.position() < full.end(); b = b.next()) {
        const QPair<int, int> at(wm_CellPlace::of(b).row, wm_CellPlace::of(b).col);
        // The cell's own Markdown: its characters without the table marks
        // (which would write the whole table's flag).
        wm_AttributedString text = storage()->attributed_substring(wm_Range(b.position(), b.length() - 1));
        text.remove_attribute(k.text_table, wm_Range(0, text.length()));
        text.remove_attribute(k.text_table_block, wm_Range(0, text.length()));
        QString md = wm_TextStorage::full_string(text);
        md.remove(QChar(0x200B));
        cells[at].append(md);
    }
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        model.set_cell(it.key().first, it.key().second, it.value().join(QLatin1Char('\n')));
    write_table_model(table, model);
}

void wm_Editor::write_table_model(const wm_TextTablePtr &table, const wm_Table &model)
{
    // Cells that are what the text holds keep the text as it is: packed
    // anew it may differ (another program's packing), and the sheet's flag
    // would change with no change of the table.
    if (model == wm_Table(table->table_text()))
        return;
    // Cells grown past what a table's text can hold leave it as it was.
    const QString text = model.get_table_text();
    if (!text.isEmpty())
        table->set_table_text(text, model);
}

// ---------------------------------------------------------------- AI regions

void wm_Editor::scan_ai_objects(const std::function<void(qsizetype, wm_TextAttachmentAI *)> &fn) const
{
    // By index, each entry copied before the call: fn may edit the text,
    // which rewrites the list.
    for (size_t i = 0; i < m_ai_objects.size(); ++i) {
        const qsizetype pos = m_ai_objects[i].pos;
        const wm_TextAttachmentPtr owner = m_ai_objects[i].owner;
        fn(pos, m_ai_objects[i].ai);
    }
}

void wm_Editor::collect_ai_objects(const QTextBlock &b, std::vector<wm_AIObjectAt> &out, QSet<int> *plain) const
{
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int index = f.charFormatIndex();
        if (plain && plain->contains(index))
            continue;
        const QTextCharFormat format = f.charFormat();
        if (!format.isImageFormat() && format.objectType() == QTextFormat::NoObject) {
            if (plain)
                plain->insert(index);
            continue;
        }
        wm_TextAttachmentPtr att = attachment_of(format);
        if (auto *ai = dynamic_cast<wm_TextAttachmentAI *>(att.data()))
            for (int i = 0; i < f.length(); ++i)
                out.push_back({f.position() + i, att, ai, {}, -1});
    }
}

bool wm_Editor::any_format_holds(FormatScan &scan, bool (*is)(const wm_TextAttachment *)) const
{
    QTextDocument *doc = document();
    // QList is shared: the list is not copied.
    const QList<QTextFormat> formats = doc->allFormats();
    // Another document, or this one cleared (its formats begin anew), is
    // read from its first format. Read every time, the whole list cost most
    // of placing, keeping or discarding an AI answer in a 10 MB sheet.
    if (scan.doc != doc || scan.scanned > formats.size() ||
        (scan.scanned > 0 && formats.at(scan.scanned - 1) != scan.last))
        scan = FormatScan{doc, 0, QTextFormat(), false};
    if (scan.found || scan.scanned == formats.size())
        return scan.found;
    scan.found = std::any_of(formats.begin() + scan.scanned, formats.end(), [is](const QTextFormat &f) {
        // Objects ride on character formats; every paragraph's block format
        // is one of its own (its para id), and reading their properties
        // was most of the scan after a long paste.
        if (!f.isCharFormat() || f.objectType() == QTextFormat::NoObject)
            return false;
        const wm_TextAttachmentPtr att = attachment_of(f);
        return att && is(att.data());
    });
    scan.scanned = formats.size();
    scan.last = formats.constLast();
    return scan.found;
}

wm_AIObjectAt *wm_Editor::ai_object_at(qsizetype loc) const
{
    const auto at = std::lower_bound(m_ai_objects.begin(), m_ai_objects.end(), loc,
                                     [](const wm_AIObjectAt &o, qsizetype p) { return o.pos < p; });
    return at != m_ai_objects.end() && at->pos == loc ? &*at : nullptr;
}

qsizetype wm_Editor::ai_answer_gap(qsizetype loc, const QString &A)
{
    // The flag's entry is looked up again after the read: a read of a sheet
    // still being stored stores the rest of it first, and that edit rebuilds
    // the list the entry lives in.
    if (const wm_AIObjectAt *entry = ai_object_at(loc);
        entry && entry->checked_gap >= 0 && entry->checked_answer == A)
        return entry->checked_gap;
    const qsizetype nl = loc > 0 && document()->characterAt(int(loc - 1)) == QChar::ParagraphSeparator ? 1 : 0;
    if (loc < A.size() + nl || storage()->substring(wm_Range(loc - nl - A.size(), A.size())) != A)
        return -1;
    if (wm_AIObjectAt *entry = ai_object_at(loc)) {
        entry->checked_answer = A;
        entry->checked_gap = nl;
    }
    return nl;
}

wm_Range wm_Editor::ai_flag_paragraph(const wm_AIConfirmRec &c) const
{
    const qsizetype at = c.flag_range.end() - 1;
    if (const wm_AIObjectAt *entry = ai_object_at(at); entry && entry->paragraph.is_found())
        return entry->paragraph;
    // As above: the read may rebuild the list.
    const wm_Range paragraph = storage()->paragraph_range(c.flag_range.location);
    if (wm_AIObjectAt *entry = ai_object_at(at))
        entry->paragraph = paragraph;
    return paragraph;
}

QString wm_Editor::shown_ai_answer(const QString &answer) const
{
    // Nearly every answer is plain text, shown as written.
    if (!answer.contains(QLatin1String("![")))
        return answer;
    if (const auto known = m_ai_shown_answers.constFind(answer); known != m_ai_shown_answers.constEnd())
        return *known;
    if (m_ai_shown_answers.size() >= 256)
        m_ai_shown_answers.clear();
    const QString shown = render(answer).string();
    m_ai_shown_answers.insert(answer, shown);
    return shown;
}

void wm_Editor::refresh_editor_ai()
{
    m_ai_confirms.clear();
    m_ai_thinkings.clear();
    m_ai_confirm_para_keys.clear();
    m_ai_buttons.clear();
    // A sheet without AI flags (nearly all) costs nothing here.
    if (m_ai_objects.empty())
        return;
    const double I = m_inset.width();
    const double W = m_should_width > 0 ? m_should_width : viewport()->width();
    const double N = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    const QRectF shown = visible_rect().adjusted(0, -N * 4, 0, N * 4);
    // A region starts 40 left of the text; in the editor it reaches into the
    // right margin where its bar's buttons stand, in a shown version (no
    // buttons) it stops at the text's right edge.
    const double box_w = m_shows_unbound ? W - I - 1 : W - I + 40 - 1;
    // Only regions near the view are measured (their boxes are what is
    // painted and where bars go); the others keep their ranges for the
    // queries and an empty box until they are scrolled to (the pass runs on
    // every scroll). Profiled: measuring 50 regions on every keystroke of a
    // long sheet costs a third of the keystroke.
    auto *doc_layout = document()->documentLayout();
    const int shown_from = std::max(0, doc_layout->hitTest(QPointF(I, std::max(0.0, shown.top())), Qt::FuzzyHit));
    const int shown_to = doc_layout->hitTest(QPointF(W, shown.bottom()), Qt::FuzzyHit);
    auto near_view = [&](wm_Range r) {
        return r.end() >= shown_from && (shown_to < 0 || r.location <= shown_to + 1);
    };
    QStringList stale;
    scan_ai_objects([&](qsizetype loc, wm_TextAttachmentAI *ai) {
        wm_editor_ai::fill_fields(*ai);
        // The object's size matters only to a region that is measured.
        auto C = [ai] { return wm_TextAttachmentCell::cell_for(*ai).cell_size(*ai); };
        if (!ai->is_confirm()) {
            auto rec = std::make_shared<wm_AIRec>();
            const QRectF R = near_view(wm_Range(loc, 1)) ? rect_for_range(wm_Range(loc, 1)) : QRectF();
            rec->key = ai->key();
            rec->full_range = wm_Range(loc, 1);
            rec->got_result = !ai->got_result.isEmpty();
            rec->in_unorderlist = ai->in_unorderlist;
            if (ai->in_unorderlist)
                rec->hidden = ai->hidden();
            if (R.isNull())
                ; // not measured: out of view
            else if (const QSizeF c = C(); ai->in_unorderlist)
                rec->full_rect = QRectF(R.x(), R.y() + (R.height() - c.height()) * 0.5, c.width(), c.height());
            else
                rec->full_rect = QRectF(I - 40, R.y(), box_w, R.height());
            m_ai_thinkings[rec->key] = rec;
            if (!m_ai_timer) {
                m_ai_timer = new QTimer(this);
                m_ai_timer->setInterval(500);
                connect(m_ai_timer, &QTimer::timeout, this, &wm_Editor::on_timer);
            }
            if (!m_ai_timer->isActive())
                m_ai_timer->start();
            return;
        }
        const QString A = shown_ai_answer(ai->cur_msg);
        if (A.isEmpty())
            return; // the answer is not known here: the flag stays as it is
        const qsizetype nl = ai_answer_gap(loc, A);
        if (nl < 0) {
            stale << ai->key();
            return;
        }
        const wm_Range M(loc - nl - A.size(), A.size());
        const bool measured = near_view(wm_Range(M.location, loc + 1 - M.location));
        QRectF R = measured ? rect_for_range(M) : QRectF();
        // In a list the flag ends the last item and wraps to a line of its
        // own (the bar's), where the answer's end position also lies: the
        // answer stops at that line, or the bar would be counted twice and
        // the region reach over the next item.
        if (measured && ai->in_unorderlist)
            R.setBottom(std::min(R.bottom(), rect_for_range(wm_Range(loc, 1)).top()));
        auto rec = std::make_shared<wm_AIConfirmRec>();
        rec->key = ai->key();
        rec->cur_msg = A;
        rec->cur_msg_range = M;
        if (measured)
            rec->full_rect = QRectF(I - 40, R.y(), box_w,
                                    R.height() + C().height() + 13 + (A.endsWith(QLatin1Char('\n')) ? N : 0));
        rec->full_range = wm_Range(M.location, A.size() + 1 + nl);
        rec->flag_range = wm_Range(loc - nl, 1 + nl);
        rec->in_unorderlist = ai->in_unorderlist;
        // The request on one line: a chat question without the sheet text
        // it carried.
        QString one_line = wm_editor_ai::request_only(ai->user_msg);
        one_line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        rec->attr_user_msg = one_line.trimmed();
        if (ai->in_unorderlist) {
            rec->hidden = ai->hidden();
            const qint64 level = get_current_para_level(loc);
            rec->btn_x = level > 0 ? I + 40 * double(level) : I + 26;
            for_each_paragraph(M.location, M.end(), [&](const QString &id, wm_Range) {
                m_ai_confirm_para_keys.insert(id, rec->key);
                return true;
            });
        } else {
            rec->btn_x = I;
        }
        m_ai_confirms[rec->key] = rec;
        // Bars are made for what can be seen (the pass runs again on every
        // scroll): profiled, 50 regions' buttons on every keystroke cost
        // more than the keystroke itself.
        if (!rec->hidden && !m_shows_unbound && rec->full_rect.intersects(shown))
            place_ai_buttons(*rec, W, I);
        // A shown version has no buttons: the request line has the bar's width.
        if (m_shows_unbound && measured && !rec->attr_user_msg.isEmpty()) {
            const double H = m_single_line_user_msg_height, F = rec->full_rect.bottom();
            rec->user_msg_draw_rect = QRectF(I + 5, F - 55 + (55 - H) * 0.5, W - I - 80, H);
        }
    });
    // The read-only view never changes its text.
    if (!stale.isEmpty() && !m_shows_unbound) {
        QPointer<wm_Editor> self(this);
        wm_Dispatch::main_async([self, stale] {
            if (!self)
                return;
            for (const QString &key : stale)
                self->ai_delete(key, true);
        });
    }
}

void wm_Editor::place_ai_buttons(wm_AIConfirmRec &rec, double W, double I)
{
    // The bar is the lowest 55 points of the region: "more" at its left,
    // discard and keep at its right, the request line between them. A bar
    // too narrow loses "more" first, then discard; keep always stays.
    const QRectF F = rec.full_rect;
    const double Y = std::round(F.bottom() - 55 + 13.5);
    QList<wm_AIConfirmButton *> made;
    auto take = [&](qint64 type) {
        QPointer<wm_AIConfirmButton> &slot = m_ai_button_pool[QStringLiteral("%1:%2").arg(type).arg(rec.key)];
        if (!slot)
            slot = new wm_AIConfirmButton(type, viewport());
        slot->set_key(rec.key);
        slot->set_action_delegate(this);
        made.append(slot.data());
        return slot.data();
    };
    auto drop = [&](wm_AIConfirmButton *&b) {
        made.removeOne(b);
        b = nullptr;
    };
    wm_AIConfirmButton *more = rec.in_unorderlist ? nullptr : take(0);
    wm_AIConfirmButton *keep = take(2);
    wm_AIConfirmButton *discard = take(1);
    double Wd = 0;
    for (auto *b : made)
        Wd = std::max(Wd, b->should_width());
    QRectF more_r(rec.btn_x, Y, Wd, 28);
    QRectF keep_r(W - I - Wd, Y, Wd, 28);
    QRectF discard_r(keep_r.x() - 10 - Wd, Y, Wd, 28);
    const QString censor = QStringLiteral("**%1**").arg(wm_localized(QStringLiteral("ai_censor")));
    if (!rec.in_unorderlist) {
        double left = 0, right = 0;
        if (rec.cur_msg == censor) {
            drop(more);
            drop(keep);
            discard_r.moveLeft(W - I - Wd);
            left = I + 5;
            right = discard_r.x();
        } else {
            if (more_r.right() > discard_r.x()) {
                drop(more);
                left = I + 5;
            } else {
                left = more_r.right() + 10;
            }
            right = discard_r.x();
            if (I > discard_r.x()) {
                drop(discard);
                right = keep_r.x();
            }
        }
        const double H = m_single_line_user_msg_height;
        // The request line shows the request or at least its first words:
        // squeezed between the buttons to a word cut short ("The…") it tells
        // nothing, and the bar then goes without it.
        const QFontMetricsF fm(wm_system_font(15));
        const double room = right - 10 - left;
        const bool fits = room >= fm.horizontalAdvance(rec.attr_user_msg) ||
                          room >= kMinRequestChars * fm.averageCharWidth();
        rec.user_msg_draw_rect = rec.attr_user_msg.isEmpty() || !fits
                                     ? QRectF()
                                     : QRectF(left, F.bottom() - 55 + (55 - H) * 0.5, room, H);
    } else {
        QString trimmed = rec.cur_msg.trimmed();
        while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char('-') || trimmed.front() == QLatin1Char(' ')))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char('-') || trimmed.back() == QLatin1Char(' ')))
            trimmed.chop(1);
        if (trimmed == censor) {
            discard_r.moveLeft(W - I - Wd);
            drop(keep);
        }
    }
    auto put = [this](wm_AIConfirmButton *b, const QRectF &r) {
        if (!b)
            return;
        b->setGeometry(QRectF(content_to_viewport(r.topLeft()), r.size()).toRect());
        b->show();
        b->raise();
        m_used_overlays.insert(b);
        m_ai_buttons.append(b);
    };
    put(more, more_r);
    put(discard, discard_r);
    put(keep, keep_r);
}

void wm_Editor::on_timer()
{
    if (m_ai_thinkings.empty()) {
        if (m_ai_timer)
            m_ai_timer->stop();
        return;
    }
    m_ai_thinking_steps = m_ai_thinking_steps < 3 ? m_ai_thinking_steps + 1 : 0;
    // Only the waiting regions in view are drawn again (one out of view has
    // no box).
    for (const auto &[key, rec] : m_ai_thinkings)
        if (!rec->full_rect.isEmpty())
            viewport()->update(QRectF(content_to_viewport(rec->full_rect.topLeft()), rec->full_rect.size())
                                   .toAlignedRect()
                                   .adjusted(-2, -2, 2, 2));
}

bool wm_Editor::check_folded_got_result_ai()
{
    // Held-back answers come again; the arrival decides anew whether they
    // are placed now.
    QList<std::pair<QString, QString>> held;
    scan_ai_objects([&](qsizetype, wm_TextAttachmentAI *ai) {
        if (!ai->is_confirm() && !ai->got_result.isEmpty())
            held.append({ai->key(), ai->context});
    });
    for (const auto &[key, context] : held)
        wm_editor_ai::redeliver(key, context);
    return true;
}

bool wm_Editor::is_full_or_part_in_ai_confirm(wm_Range range) const
{
    const qsizetype a = range.location, e = range.end();
    for (const auto &[key, rec] : m_ai_confirms) {
        const qsizetype s = rec->full_range.location, f = rec->full_range.end();
        if ((a <= s && s <= e && e <= f) || (s <= a && a <= f && f < e) || (s <= a && e <= f))
            return true;
    }
    return false;
}

bool wm_Editor::is_full_in_ai_confirm() const
{
    const wm_Range sel = selected_range();
    for (const auto &[key, rec] : m_ai_confirms) {
        if (rec->full_range.location <= sel.location && sel.end() <= rec->full_range.end())
            return true;
    }
    return false;
}

bool wm_Editor::has_ai_confirm_in_child_para(qsizetype pos, qint64 cur_level, QString *key) const
{
    if (key)
        key->clear();
    const wm_Range para = current_para_range(pos);
    const qsizetype len = document()->characterCount() - 1;
    if (!para.is_found() || para.end() + 1 > len)
        return false;
    bool found = false;
    for_each_paragraph(para.end() + 1, len, [&](const QString &id, wm_Range r) {
        if (!id.endsWith(QLatin1String("unorderlist")) || get_current_para_level(r.location) <= cur_level)
            return false;
        const QString k = m_ai_confirm_para_keys.value(id);
        if (!k.isEmpty()) {
            found = true;
            if (key)
                *key = k;
            return false;
        }
        return true;
    });
    return found;
}

bool wm_Editor::is_in_ai(qsizetype i) const
{
    const qsizetype len = document()->characterCount() - 1;
    if (i < 0 || i >= len)
        return false;
    const QChar object(0xFFFC);
    const bool c = document()->characterAt(int(i)) == object;
    const bool b = i > 0 && document()->characterAt(int(i - 1)) == object;
    if (!c && !b)
        return false;
    auto check = [&](qsizetype p) {
        const auto att = storage()->attribute(WM_ATTR_ATTACHMENT, p).value<wm_TextAttachmentPtr>();
        auto *ai = dynamic_cast<wm_TextAttachmentAI *>(att.data());
        if (!ai)
            return false;
        return !ai->is_confirm() || !ai->in_unorderlist || b;
    };
    return (b && check(i - 1)) || (c && check(i));
}

wm_Range wm_Editor::keep_ai_answer(const QString &key_ref, bool update, bool own_step)
{
    // The key is often a field of the region's own record, which the edit
    // below rebuilds: keep a copy.
    const QString key = key_ref;
    wm_Range answer(selected_range().end(), 0);
    wm_Range remove = wm_Range::none();
    qsizetype answer_start = wm_Range::not_found;
    if (auto it = m_ai_confirms.find(key); it != m_ai_confirms.end()) {
        remove = it->second->flag_range;
        answer_start = it->second->cur_msg_range.location;
    } else {
        scan_ai_objects([&](qsizetype loc, wm_TextAttachmentAI *ai) {
            if (remove.is_found() || !ai->is_confirm() || ai->key() != key)
                return;
            remove = wm_Range(loc, 1);
            const qsizetype shown = shown_ai_answer(ai->cur_msg).size();
            if (loc >= shown)
                answer_start = loc - shown;
        });
    }
    if (remove.is_found() && remove.length > 0) {
        // Set through the pipeline too: this is no edit of the user's.
        m_ai_self_changing = true;
        change_text(remove, QString());
        set_undo_action_name(QStringLiteral("UNDO_AI_CONFIRM"));
        if (own_step)
            break_undo_coalescing();
        answer = wm_Range(remove.location, 0);
        if (update && answer_start != wm_Range::not_found)
            update_and_check(wm_Range(answer_start, 0));
        m_ai_self_changing = false;
    }
    wm_editor_ai::deleted(key);
    return answer;
}

wm_Range wm_Editor::ai_delete(const QString &key_ref, bool update)
{
    // The key is often a field of the region's own record, which the edit
    // below rebuilds: keep a copy.
    const QString key = key_ref;
    wm_Range answer(selected_range().end(), 0);
    wm_Range body = wm_Range::none();
    QString context;
    bool flag_seen = false;
    if (auto it = m_ai_confirms.find(key); it != m_ai_confirms.end())
        body = it->second->full_range;
    else if (auto jt = m_ai_thinkings.find(key); jt != m_ai_thinkings.end())
        body = jt->second->full_range;
    // The flag tells which line breaks the region brought with it.
    scan_ai_objects([&](qsizetype loc, wm_TextAttachmentAI *ai) {
        if (flag_seen || ai->key() != key)
            return;
        flag_seen = true;
        context = ai->context;
        if (!body.is_found())
            body = wm_Range(loc, 1);
    });
    const wm_Range remove = body.is_found() ? region_with_added_breaks(body, context) : body;
    if (remove.is_found() && remove.length > 0) {
        m_ai_self_changing = true;
        change_text(remove, QString());
        set_undo_action_name(QStringLiteral("UNDO_AI_DELETE"));
        break_undo_coalescing();
        qsizetype position = remove.location;
        if (position > 0 && document()->characterAt(int(position - 1)) == QChar::ParagraphSeparator)
            --position;
        if (update)
            update_and_check(wm_Range(position, 0));
        m_ai_self_changing = false;
        answer = wm_Range(position, 0);
    }
    wm_editor_ai::deleted(key);
    return answer;
}

wm_Range wm_Editor::region_with_added_breaks(wm_Range body, const QString &context) const
{
    const qsizetype len = document()->characterCount() - 1;
    auto is_break = [&](qsizetype p) {
        return p >= 0 && p < len && document()->characterAt(int(p)) == QChar::ParagraphSeparator;
    };
    int bits = wm_editor_ai::added_breaks(context);
    if (bits < 0) {
        // A flag from elsewhere: the region goes with the line break after it.
        if (is_break(body.end()))
            body.length += 1;
        return body;
    }
    // Exactly the breaks the request added: a blank line the user had stays.
    // A paragraph the user wrote after a region that ended the text needs a
    // break of its own before it: of the two the request added one goes.
    const bool user_text_after = (bits & wm_editor_ai::break_after_ended_text) && is_break(body.end()) &&
                                 body.end() + 1 < len;
    if (user_text_after && (bits & wm_editor_ai::break_before) && is_break(body.location - 1))
        bits &= ~wm_editor_ai::break_after;
    if ((bits & wm_editor_ai::break_after) && is_break(body.end()))
        body.length += 1;
    if ((bits & wm_editor_ai::break_before) && is_break(body.location - 1)) {
        body.location -= 1;
        body.length += 1;
    }
    return body;
}

void wm_Editor::continue_ai(const QString &key, const QRectF &ai_confirm_rect)
{
    if (auto it = m_ai_confirms.find(key); it != m_ai_confirms.end())
        scroll_range_to_visible(it->second->full_range);
    // The panel is a window of its own: it is placed on the screen, after
    // the scroll above.
    const QRectF on_screen(viewport()->mapToGlobal(content_to_viewport(ai_confirm_rect.topLeft())),
                           ai_confirm_rect.size());
    if (auto *d = action_delegate())
        d->editor_continue_ai(key, on_screen);
}

// ---------------------------------------------------------------- inline objects

wm_TextAttachmentPtr wm_Editor::selected_attachment(wm_Range range) const
{
    const qsizetype len = document()->characterCount() - 1;
    if (range.length != 1 || range.location < 0 || range.location >= len ||
        document()->characterAt(int(range.location)) != QChar(0xFFFC))
        return {};
    return storage()->attribute(WM_ATTR_ATTACHMENT, range.location).value<wm_TextAttachmentPtr>();
}

wm_TextAttachmentPtr wm_Editor::selected_image() const
{
    auto att = selected_attachment(selected_range());
    return att && att->get_type() == QLatin1String("img") ? att : wm_TextAttachmentPtr();
}

bool wm_Editor::selected_attachment(wm_Range range, QString *key, QRectF *frame, QRectF *line_rect,
                                    QString *type) const
{
    const wm_TextAttachmentPtr object = selected_attachment(range);
    if (!object)
        return false;
    if (key)
        *key = object->key();
    if (type)
        *type = object->get_type();
    if (frame || line_rect) {
        // The character's box spans its line fragment, spacing included; the
        // object sits on the line's foot, half a line spacing above the
        // fragment's bottom.
        const QRectF glyph = rect_for_range(range);
        const double half = wm_MarkdownRenderer::shared_renderer()->half_line_spacing();
        const double cell_h = wm_TextAttachmentCell::cell_for(*object).cell_size(*object).height();
        if (frame)
            *frame = QRectF(glyph.x(), glyph.y() - half + glyph.height() - cell_h, glyph.width(), glyph.height());
        if (line_rect) {
            const QTextBlock block = document()->findBlock(int(range.location));
            wm_LayoutManager *layout = storage()->layout_manager();
            const wm_LayoutManager::CaretLine line =
                block.layout() ? layout->line_holding(block, int(range.location - block.position()))
                               : wm_LayoutManager::CaretLine();
            *line_rect = line.valid() ? layout->line_fragment_rect(block, line.number()) : glyph;
        }
    }
    return true;
}

bool wm_Editor::selected_attachment(QString *key, QRectF *frame, QString *type) const
{
    return selected_attachment(selected_range(), key, frame, nullptr, type);
}

namespace {

// Where a link's or a footnote's popover points: the object's frame, as tall
// as its line without the spacing below.
QRectF link_anchor_frame(const QRectF &frame, double half_line_spacing)
{
    return QRectF(frame.x(), frame.y(), frame.width(), frame.height() - half_line_spacing + 2);
}

} // namespace

wm_TextAttachmentPtr wm_Editor::selected_link(QRectF *frame) const
{
    auto att = selected_attachment(selected_range());
    if (!att || att->get_type() != QLatin1String("lnk"))
        return {};
    if (frame && selected_attachment(selected_range(), nullptr, frame))
        *frame = link_anchor_frame(*frame, wm_MarkdownRenderer::shared_renderer()->half_line_spacing());
    return att;
}

wm_TextAttachmentPtr wm_Editor::selected_footnote(QRectF *frame) const
{
    auto att = selected_attachment(selected_range());
    if (!att || att->get_type() != QLatin1String("fnt"))
        return {};
    if (frame && selected_attachment(selected_range(), nullptr, frame))
        *frame = link_anchor_frame(*frame, wm_MarkdownRenderer::shared_renderer()->half_line_spacing());
    return att;
}

bool wm_Editor::selected_ai() const
{
    const auto att = selected_attachment(selected_range());
    return att && (att->get_type() == QLatin1String("ait") || att->get_type() == QLatin1String("aic"));
}

wm_TextAttachmentPtr wm_Editor::selected_ai_confirm() const
{
    auto att = selected_attachment(selected_range());
    auto *ai = dynamic_cast<wm_TextAttachmentAI *>(att.data());
    return ai && ai->is_confirm() ? att : wm_TextAttachmentPtr();
}

wm_ExternalSheet *wm_Editor::external_sheet() const
{
    return dynamic_cast<wm_ExternalSheet *>(m_sheet.get());
}

bool wm_Editor::open_selected_attachment(bool footnotes)
{
    const auto att = selected_attachment(selected_range());
    if (!att)
        return false;
    const QString type = att->get_type();
    if (type == QLatin1String("img"))
        open_image();
    else if (type == QLatin1String("lnk"))
        edit_link();
    else if (type == QLatin1String("fnt") && footnotes)
        edit_footnote();
    return true;
}

void wm_Editor::select_attachment(const QString &, const QRectF &frame)
{
    m_focused_attachment_frame = frame;
    storage()->layout_manager()->set_hide_color(true);
    viewport()->update();
    const int pos = document()->documentLayout()->hitTest(QPointF(frame.x() + 2, frame.center().y()), Qt::FuzzyHit);
    if (pos < 0)
        return;
    // The object was clicked where it is shown: the view stays where it
    // is. Keeping the caret in view would scroll a picture taller than the
    // view to its top or its bottom, away from under the pointer.
    const bool held = m_disabled_scroll;
    if (!held)
        hold_scroll(true);
    m_force_selecting = true;
    set_selected_range(wm_Range(pos, 1));
    m_force_selecting = false;
    if (!held)
        hold_scroll(false);
}

void wm_Editor::check_attachment_selection(wm_Range range)
{
    if (m_selecting_attachment)
        return;
    if (selected_attachment(range)) {
        // Also when the selection came by keys, Undo or a rewrite of the
        // object (a new size draws it anew): its frame, not the selection
        // colour, shows it is the one selected.
        const QRectF frame = attachment_drawn_rect(range.location);
        if (!frame.isEmpty() &&
            (frame != m_focused_attachment_frame || !storage()->layout_manager()->hide_color())) {
            m_focused_attachment_frame = frame;
            storage()->layout_manager()->set_hide_color(true);
            viewport()->update();
        }
        return;
    }
    if (!m_focused_attachment_frame.isNull()) {
        m_focused_attachment_frame = QRectF();
        storage()->layout_manager()->set_hide_color(false);
        viewport()->update();
    }
}

