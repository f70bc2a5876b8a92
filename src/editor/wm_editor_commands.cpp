// wm_Editor: the divider, indentation, history and small commands, and the
// command popup's choices.
#include "editor/wm_editor.h"

#include "editor/wm_editor_scroll_view.h"
#include "editor/wm_find_bar.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScopeGuard>

namespace {
bool ends_with(const QString &s, const char *suffix)
{
    return s.endsWith(QLatin1String(suffix));
}
} // namespace

void wm_Editor::divider()
{
    if (!m_sheet)
        return;
    const CommandStep step(this);
    const wm_Range P = paragraph_range_for_range(selected_range());
    qsizetype c = P.end();
    qsizetype caret = 0;
    const wm_Attributes normal = wm_MarkdownRenderer::shared_renderer()->normal_attributes();
    auto insert_next_to_table = [&](qsizetype at) {
        m_force_edit_in_table = true;
        const bool done = change_text(wm_Range(at, 0), wm_AttributedString(QStringLiteral("---\n"), normal));
        m_force_edit_in_table = false;
        if (!done)
            return false;
        set_undo_action_name(typing_action_name());
        update_and_check(P);
        return true;
    };
    if (c == 0) {
        if (!text_input(wm_Range(0, 0), QStringLiteral("---\n")))
            return;
        caret = 4;
    } else {
        const qsizetype d = c - 1;
        if (is_in_table(d)) {
            c = get_table_full_range(d).end();
            if (!insert_next_to_table(c))
                return;
            caret = c + 4;
        } else if (is_after_table(d)) {
            if (!insert_next_to_table(d))
                return;
            caret = d + 4;
        } else if (char_at(d) == u'\n') {
            if (!text_input(wm_Range(d, 0), QStringLiteral("\n---")))
                return;
            caret = c + 4;
        } else {
            if (!text_input(wm_Range(c, 0), QStringLiteral("\n---\n")))
                return;
            caret = c + 5;
        }
    }
    // place_caret keeps it within the text.
    place_caret(caret);
    check_caret_y();
}

bool wm_Editor::can_paste_text() const
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime || !(mime->hasText() || mime->hasHtml()) || !check_can_change_for_table(selected_range()))
        return false;
    for (const QString &f : mime->formats())
        if (f == QLatin1String("image/png") || f == QLatin1String("image/tiff") ||
            f == QLatin1String("application/x-qt-image"))
            return false;
    return true;
}

bool wm_Editor::indent_conditions() const
{
    if (!m_sheet || !selection_in_single_ulist())
        return false;
    const QString id = get_current_para_id(selected_range().location);
    return ends_with(id, "unorderlist") && !m_ai_confirm_para_keys.contains(id);
}

bool wm_Editor::can_inc_indent() const
{
    if (!indent_conditions())
        return false;
    wm_TextStorage *s = storage();
    const qsizetype loc = selected_range().location;
    const wm_Range para = s->paragraph_range(std::min(loc, std::max<qsizetype>(0, s->length() - 1)));
    if (para.location == 0)
        return false;
    return ends_with(get_current_para_id(para.location - 1), "unorderlist") &&
           get_current_para_level(para.location - 1) >= get_current_para_level(para.location);
}

bool wm_Editor::can_dec_indent() const
{
    return storage()->length() > 0 && indent_conditions() &&
           get_current_para_level(selected_range().location) > 0;
}

void wm_Editor::inc_indent()
{
    if (can_inc_indent())
        inc_unorder_list_level();
}

void wm_Editor::dec_indent()
{
    if (can_dec_indent())
        dec_unorder_list_level(false, false);
}

void wm_Editor::open_mindmap()
{
    touchbar_mindmap();
}

void wm_Editor::save()
{
    if (m_sheet && m_sheet->text_storage() && m_sheet->content_ready())
        m_sheet->save_content();
}

bool wm_Editor::edit_can_undo() const
{
    return m_editable && m_undo_mgr->can_undo();
}

bool wm_Editor::edit_can_redo() const
{
    return m_editable && m_undo_mgr->can_redo();
}

void wm_Editor::undo()
{
    // A paste still going in is one step being built: undone now, its
    // slices to come would land where its text no longer is.
    if (markdown_paste_pending())
        return;
    // The undo hooks run the pipeline again once the step is undone; that
    // pass must not renumber lists or offer closing flags anew: its edits
    // would be a new step that takes the redo away and keeps what the undo
    // just took back.
    wm_TextStorage::LocalInput input(storage());
    store_for_input(false);
    ++m_history_depth;
    forget_completed_closers();
    m_undo_mgr->undo();
    update_without_check();
    --m_history_depth;
}

void wm_Editor::redo()
{
    if (markdown_paste_pending())
        return;
    wm_TextStorage::LocalInput input(storage());
    store_for_input(false);
    ++m_history_depth;
    forget_completed_closers();
    m_undo_mgr->redo();
    update_without_check();
    --m_history_depth;
}

// ---------------------------------------------------------------- command popup and small commands

void wm_Editor::apply_markup_from_insight(const QString &key)
{
    if (key.isNull() || selected_range().length > 0)
        return;
    // The typed "/" goes in the command's own step: a step of its own, it
    // was skipped by Undo as unnamed and undone together with the typing
    // before it (one press that showed no change), and Redo then showed a
    // "/" that Undo never had. A command that changes nothing now (one
    // that asks first) leaves the removal a named step of its own.
    m_undo_mgr->begin_whole_step();
    const auto end_step = qScopeGuard([this] { m_undo_mgr->end_undo_grouping(); });
    const qsizetype caret = selected_range().location;
    if (caret > 0) {
        const qsizetype p = caret - 1;
        const QChar ch = char_at(p);
        if (ch == u'/' || ch == u'\u3001') {
            change_text(wm_Range(p, 1), QString());
            set_undo_action_name(QStringLiteral("UNDO_COMMAND_TRIGGER"));
            update_without_check();
        }
    }
    static const QHash<QString, void (wm_Editor::*)()> commands{
        {QStringLiteral("kb_heading1"), &wm_Editor::heading1},
        {QStringLiteral("kb_heading2"), &wm_Editor::heading2},
        {QStringLiteral("kb_heading3"), &wm_Editor::heading3},
        {QStringLiteral("kb_heading4"), &wm_Editor::heading4},
        {QStringLiteral("kb_unordered_list"), &wm_Editor::unordered_list},
        {QStringLiteral("kb_ordered_list"), &wm_Editor::ordered_list},
        {QStringLiteral("kb_bold"), &wm_Editor::strong},
        {QStringLiteral("kb_emphasis"), &wm_Editor::emphasis},
        {QStringLiteral("kb_delete"), &wm_Editor::markup_delete},
        {QStringLiteral("kb_marked"), &wm_Editor::marked},
        {QStringLiteral("kb_comment"), &wm_Editor::comment},
        {QStringLiteral("kb_code"), &wm_Editor::code},
        {QStringLiteral("kb_quote_block"), &wm_Editor::quote},
        {QStringLiteral("kb_comment_block"), &wm_Editor::commentblock},
        {QStringLiteral("kb_code_block"), &wm_Editor::codeblock},
        {QStringLiteral("kb_sep"), &wm_Editor::divider},
        {QStringLiteral("kb_escape"), &wm_Editor::escape},
        {QStringLiteral("insert_link"), &wm_Editor::insert_link},
        {QStringLiteral("insert_date"), &wm_Editor::insert_date},
    };
    if (const auto it = commands.constFind(key); it != commands.constEnd()) {
        (this->*it.value())();
        return;
    }
    wm_EditorDelegate *d = action_delegate();
    if (!d)
        return;
    if (key == QLatin1String("insert_image"))
        d->editor_insert_image();
    else if (key == QLatin1String("insert_table"))
        d->editor_edit_table(QStringLiteral("new_table"), QString(), wm_Range::none(), -1, -1);
    else if (key == QLatin1String("insert_footnote"))
        d->editor_insert_footnote();
    else
        d->editor_ai_do(key);
}

void wm_Editor::fold_list()
{
    const qsizetype loc = selected_range().location;
    if (loc >= storage()->length())
        return;
    switch_fold_para(get_current_para_id(loc), storage()->paragraph_range(loc));
}

void wm_Editor::escape()
{
    if (m_sheet)
        insert_text(QStringLiteral("\\"), selected_range());
}

// ---------------------------------------------------------------- find bar and colour

void wm_Editor::perform_find_panel_action(int tag)
{
    // The find bar lives in the scroll view around the editor.
    wm_EditorScrollView *scroll = nullptr;
    for (QWidget *w = parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<wm_EditorScrollView *>(w);
    auto *bar = scroll ? qobject_cast<wm_FindBar *>(scroll->find_bar_view()) : nullptr;
    if (!bar)
        return;
    switch (tag) {
    case kShowFindInterface:
    case kShowReplaceInterface: {
        const wm_Range sel = selected_range();
        if (sel.length > 0 && range_in_single_para(sel))
            bar->set_find_string(storage()->attributed_substring(sel).string());
        // Find and Replace opens the replace row; Find leaves it as it was.
        if (tag == kShowReplaceInterface)
            bar->set_replace_shown(true);
        scroll->set_find_bar_visible(true);
        bar->focus_find_field();
        break;
    }
    case kNextMatch:
        bar->find_next();
        break;
    case kPreviousMatch:
        bar->find_previous();
        break;
    case kHideFindInterface:
        if (scroll->is_find_bar_visible()) {
            scroll->set_find_bar_visible(false);
            if (isVisible())
                setFocus(Qt::OtherFocusReason);
        }
        break;
    default:
        break;
    }
}

QColor wm_Editor::background_color() const
{
    return viewport()->palette().color(QPalette::Base);
}
