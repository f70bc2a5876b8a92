// The host's relays: the editor's and the muse panel's requests passed up to
// the owner, and the owner's commands passed down to the editor.
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"

#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "platform/wm_menu_text.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_system_appearance.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QUrl>

// ---------------------------------------------------------------- upward

void wm_EditorView::editor_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                               const QSet<QString> &folded_bullets)
{
    // get() is asked anew in each relay and its result kept for that one call only, so an owner
    // that went away since the last request is seen as null. A raw pointer stored in the view
    // would lose that.
    if (auto *d = m_delegate.get())
        d->editorview_update_folded_paras(storage, folded_paras, folded_bullets);
}

// The paragraph's location comes in signed and goes out as the delegate's quint64, so it has to be
// zero or more: -1 would arrive as the largest 64-bit value.
void wm_EditorView::editor_open_mindmap(wm_TextStorage *storage, const QString &para_id, qsizetype para_location,
                                        const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                        const QString &edit_para, bool ai_limited)
{
    if (auto *d = m_delegate.get())
        d->editorview_open_mindmap(storage, para_id, para_location, folded_paras, folded_bullets, edit_para,
                                   ai_limited);
}

// Nothing comes back from this call. A table's new text comes down by a call of its own,
// update_table, which names the table by id and range as well.
void wm_EditorView::editor_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                                      qint64 def_row, qint64 def_col)
{
    if (auto *d = m_delegate.get())
        d->editorview_edit_table(table_id, table_text, para_range, def_row, def_col);
}

void wm_EditorView::editor_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty, bool enough)
{
    if (auto *d = m_delegate.get())
        d->editorview_should_insight(screen_point, at_empty, full_empty, enough);
}

// A region at (40, 100), 500 wide and 20 high, asks for the input at (40, 120) with a width of
// 500. QRectF's bottom() is top plus height, without the one-pixel offset of the integer QRect.
void wm_EditorView::editor_continue_ai(const QString &key, const QRectF &rect)
{
    // The region's AI record: its key; the input opens under the region.
    editor_ai_continue(QPointF(rect.left(), rect.bottom()), rect.width(), key);
}

// The title bar is hidden before the owner is looked up, so it goes away on focus even in a view
// without an owner.
void wm_EditorView::editor_got_focus()
{
    m_titlebar->hide_me();
    if (auto *d = m_delegate.get())
        d->editorview_got_focus();
}

void wm_EditorView::editor_inserted_topic(wm_TextStorage *storage, const QString &para_id)
{
    if (auto *d = m_delegate.get())
        d->editorview_inserted_topic(storage, para_id);
}

void wm_EditorView::editor_show_hide_library()
{
    if (auto *d = m_delegate.get())
        d->editorview_show_hide_library();
}

void wm_EditorView::editor_show_hide_library(bool show)
{
    if (auto *d = m_delegate.get())
        d->editorview_show_hide_library(show);
}

void wm_EditorView::editor_freeze(bool freeze)
{
    if (auto *d = m_delegate.get())
        d->editorview_freeze(freeze);
}

void wm_EditorView::editor_insert_image()
{
    if (auto *d = m_delegate.get())
        d->editorview_insert_image();
}

void wm_EditorView::editor_insert_footnote()
{
    if (auto *d = m_delegate.get())
        d->editorview_insert_footnote();
}

// Reached directly and through editor_continue_ai, which takes the key first; here the key comes
// last.
void wm_EditorView::editor_ai_continue(const QPointF &point, double editor_width, const QString &ai_key)
{
    if (auto *d = m_delegate.get())
        d->editorview_ai_continue(point, editor_width, ai_key);
}

// Without an owner the answer is false, the same as consent not given. The fixed true is the
// delegate's proceed_ai_task.
bool wm_EditorView::editor_check_ai_privacy(const QString &ai_type)
{
    auto *d = m_delegate.get();
    return d ? d->editorview_check_ai_privacy(ai_type, true) : false;
}

void wm_EditorView::editor_ai_do(const QString &key)
{
    if (auto *d = m_delegate.get())
        d->editorview_ai_do(key);
}

// Ends in the same delegate call as the editor's own overload with a bool, so the owner cannot
// tell which of the two asked.
void wm_EditorView::museview_show_hide_library(bool show)
{
    if (auto *d = m_delegate.get())
        d->editorview_show_hide_library(show);
}

// The callback captures nothing, neither this view nor the text, so it does not matter to it
// whether the view still exists when the creation is done.
void wm_EditorView::museview_new_sheet_text(const QString &text)
{
    // Both syncs are asked for whatever the creation's outcome.
    wm_Sheets::shared_sheets()->new_sheet_with_selected_sheet(nullptr, text, false, [](bool, const QString &) {
        wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
    });
}

// In spite of its name the argument is not the delegate's flag proceed_ai_task: it is read as text
// and used as the ai_type, while editor_check_ai_privacy supplies the flag.
bool wm_EditorView::museview_check_ai_privacy(const QVariant &proceed_ai_task)
{
    return editor_check_ai_privacy(proceed_ai_task.toString());
}

// ---------------------------------------------------------------- downward, while a sheet is bound

#define WM_FORWARD_WHILE_VISIBLE(name)                                                                             \
    void wm_EditorView::name()                                                                                     \
    {                                                                                                              \
        if (editor_visible())                                                                                      \
            m_editor->name();                                                                                      \
    }

// Each of these lines defines a command without arguments that does nothing unless
// editor_visible() holds, so the name has to exist on the editor too. ai_keep and ai_discard also
// have overloads taking a key, written out below because the macro passes no arguments.
WM_FORWARD_WHILE_VISIBLE(inc_indent)
WM_FORWARD_WHILE_VISIBLE(dec_indent)
WM_FORWARD_WHILE_VISIBLE(heading1)
WM_FORWARD_WHILE_VISIBLE(heading2)
WM_FORWARD_WHILE_VISIBLE(heading3)
WM_FORWARD_WHILE_VISIBLE(heading4)
WM_FORWARD_WHILE_VISIBLE(heading5)
WM_FORWARD_WHILE_VISIBLE(heading6)
WM_FORWARD_WHILE_VISIBLE(divider)
WM_FORWARD_WHILE_VISIBLE(unordered_list)
WM_FORWARD_WHILE_VISIBLE(ordered_list)
WM_FORWARD_WHILE_VISIBLE(quote)
WM_FORWARD_WHILE_VISIBLE(codeblock)
WM_FORWARD_WHILE_VISIBLE(commentblock)
WM_FORWARD_WHILE_VISIBLE(open_mindmap)
WM_FORWARD_WHILE_VISIBLE(undo)
WM_FORWARD_WHILE_VISIBLE(redo)
WM_FORWARD_WHILE_VISIBLE(save)
WM_FORWARD_WHILE_VISIBLE(clear_markup)
WM_FORWARD_WHILE_VISIBLE(strong)
WM_FORWARD_WHILE_VISIBLE(emphasis)
WM_FORWARD_WHILE_VISIBLE(code)
WM_FORWARD_WHILE_VISIBLE(comment)
WM_FORWARD_WHILE_VISIBLE(markup_delete)
WM_FORWARD_WHILE_VISIBLE(marked)
WM_FORWARD_WHILE_VISIBLE(escape)
WM_FORWARD_WHILE_VISIBLE(fold_list)
WM_FORWARD_WHILE_VISIBLE(apply_and_close_edit_attachment_popover)
WM_FORWARD_WHILE_VISIBLE(ai_keep)
WM_FORWARD_WHILE_VISIBLE(ai_discard)
WM_FORWARD_WHILE_VISIBLE(ai_edit)
#undef WM_FORWARD_WHILE_VISIBLE

void wm_EditorView::apply_markup_from_insight(const QString &key)
{
    if (editor_visible())
        m_editor->apply_markup_from_insight(key);
}

// With no sheet showing, the command is dropped, and the void return gives the caller no sign of
// it. The same goes for aiview_commit.
void wm_EditorView::aiview_exec_cmd(const QString &cmd, const QString &prior_key)
{
    if (editor_visible())
        m_editor->aiview_exec_cmd(cmd, prior_key);
}

void wm_EditorView::aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key)
{
    if (editor_visible())
        m_editor->aiview_commit(prompt, ai_type, prior_key);
}

// The overload for one AI record, picked by its key; the one from the macro above names none and
// leaves the choice to the editor.
void wm_EditorView::ai_keep(const QString &key)
{
    if (editor_visible())
        m_editor->ai_keep(key);
}

void wm_EditorView::ai_discard(const QString &key)
{
    if (editor_visible())
        m_editor->ai_discard(key);
}

void wm_EditorView::switch_fold_para(const QString &para_id, wm_Range para_range)
{
    if (editor_visible())
        m_editor->switch_fold_para(para_id, para_range);
}

// Here and in the other calls that answer bool, false means either that no sheet is showing or
// that the editor itself said no. In the first case && keeps the editor from being asked at all.
bool wm_EditorView::delete_para(const QString &para_id, wm_Range para_range)
{
    return editor_visible() && m_editor->delete_para(para_id, para_range);
}

void wm_EditorView::select_para(const QString &para_id, wm_Range para_range)
{
    if (editor_visible())
        m_editor->select_para(para_id, para_range);
}

bool wm_EditorView::apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range)
{
    return editor_visible() && m_editor->apply_mindmap_node_text(text, para_id, para_range);
}

bool wm_EditorView::insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last)
{
    return editor_visible() && m_editor->insert_topic(text, sel_para_id, para_range, at_last);
}

bool wm_EditorView::insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range)
{
    return editor_visible() && m_editor->insert_subtopic(text, sel_para_id, para_range);
}

// The moved paragraph's id and range come first, the target's after them, as in move_para_above
// and move_para_below. Both pairs have the same types, so swapping them would compile and move the
// wrong paragraph.
bool wm_EditorView::move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                                        wm_Range parent_para_range)
{
    return editor_visible() && m_editor->move_para_to_parent(para_id, para_range, parent_para_id, parent_para_range);
}

bool wm_EditorView::move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                                    wm_Range above_para_range)
{
    return editor_visible() && m_editor->move_para_above(para_id, para_range, above_para_id, above_para_range);
}

bool wm_EditorView::move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                                    wm_Range below_para_range)
{
    return editor_visible() && m_editor->move_para_below(para_id, para_range, below_para_id, below_para_range);
}

// An empty string is also the answer while no sheet is showing, so a caller that must tell this
// from a node without text has to ask editor_visible() itself.
QString wm_EditorView::get_node_text_for_para_id(const QString &para_id, wm_Range para_range)
{
    return editor_visible() ? m_editor->get_node_text_for_para_id(para_id, para_range) : QString();
}

bool wm_EditorView::ai_gen_article(const QString &para_id, quint64 para_location)
{
    return editor_visible() && m_editor->ai_gen_article(para_id, para_location);
}

bool wm_EditorView::ai_ext_node(const QString &para_id, quint64 para_location, const QString &ext_para,
                                wm_Range para_range)
{
    return editor_visible() && m_editor->ai_ext_node(para_id, para_location, ext_para, para_range);
}

// The one guarded command whose name differs from the editor method it reaches, which is why the
// macro above could not define it.
void wm_EditorView::show_spelling()
{
    if (editor_visible())
        m_editor->show_guess_panel();
}

void wm_EditorView::check_spelling()
{
    if (editor_visible())
        m_editor->check_spelling();
}

// ---------------------------------------------------------------- downward, always

void wm_EditorView::insert_images(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &u : files)
        paths.append(u.toLocalFile());
    m_editor->insert_files(paths);
}

// The calls of this section go straight to m_editor without asking editor_visible(), so m_editor
// has to exist for as long as the view takes commands.
void wm_EditorView::insert_link()
{
    m_editor->insert_link();
}

void wm_EditorView::insert_footnote()
{
    m_editor->insert_footnote();
}

void wm_EditorView::paste_text()
{
    m_editor->paste_text();
}

void wm_EditorView::new_mindmap()
{
    m_editor->new_mindmap();
}

// The actions made by heading_items pass a place in heading_entries() here, counted from 0.
void wm_EditorView::heading_navigation(qint64 index)
{
    m_editor->heading_navigation(index);
}

// The range comes before the text here, while editor_edit_table on the way up has the text before
// the range.
void wm_EditorView::update_table(const QString &table_id, wm_Range para_range, const QString &table_text)
{
    m_editor->update_table(table_id, para_range, table_text);
}

// Six flags of one type are told apart by their place alone, so the order must stay the same here
// and in the editor: a swap would compile and apply the wrong rule.
void wm_EditorView::format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                                 bool insert_space_between_words, bool indent, bool fullwidth_punctuation)
{
    m_editor->format_sheet(remove_empty_lines, insert_empty_lines, remove_spaces, insert_space_between_words, indent,
                           fullwidth_punctuation);
}

// What comes in for an AI request, here and in the four calls below, is passed on even while the
// editor is not showing, unlike the commands above. Nothing in these relays stores it for later,
// so a guard would lose it.
void wm_EditorView::ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages)
{
    m_editor->ai_got_result(key, cur_msg, messages);
}

void wm_EditorView::ai_not_exists(const QString &key)
{
    m_editor->ai_not_exists(key);
}

void wm_EditorView::ai_pending(const QString &key)
{
    m_editor->ai_pending(key);
}

void wm_EditorView::ai_ratelimited(const QString &key)
{
    m_editor->ai_ratelimited(key);
}

void wm_EditorView::ai_err(const QString &key)
{
    m_editor->ai_err(key);
}

// The two answers come back through the caller's pointers. The view neither presets nor reads
// them, so what they hold afterwards is up to the editor.
void wm_EditorView::at_empty(bool *at_empty, bool *full_empty)
{
    m_editor->at_empty(at_empty, full_empty);
}

// ---------------------------------------------------------------- with behaviour of their own

void wm_EditorView::insert_date()
{
    // From the menu only while the editor has the keyboard in the
    // application's main window (not while the library has it).
    QWidget *win = wm_NaviMgr::shared_mgr()->app_main_window();
    // With a main window, the focus widget that window remembers counts, even while another window
    // is active. Only without one is the application's current focus widget asked.
    QWidget *focus = win ? win->focusWidget() : QApplication::focusWidget();
    // The date goes to whichever editor has the focus, which is not compared with m_editor. With
    // any other widget in focus the cast gives null and nothing happens.
    if (focus && qobject_cast<wm_Editor *>(focus))
        qobject_cast<wm_Editor *>(focus)->insert_date();
}

// Makes a menu action for each heading of the bound sheet. The actions get no parent, so whoever
// receives the list owns them and has to see to their deletion.
QList<QAction *> wm_EditorView::heading_items(const QString &sheet_guid)
{
    // The entries below come from the sheet bound to the editor, so for any other guid they would
    // be the wrong headings: the answer is then an empty list.
    const wm_SheetPtr sheet = m_editor->sheet();
    if (!sheet || sheet->guid() != sheet_guid)
        return {};
    QList<QAction *> items;
    const QList<QVariantMap> entries = m_editor->heading_entries();
    const bool dark = wm_SystemAppearance::shared()->is_dark();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto *a = new QAction(wm_Editor::heading_icon(entries.at(i).value(QStringLiteral("level")).toLongLong(), dark),
                              wm_menu_text(entries.at(i).value(QStringLiteral("text")).toString()));
        // The index counts places in the entries read above, so the list fits the headings as they
        // were then and has to be built again once they change. With three headings the last
        // action carries 2.
        a->setData(i);
        QPointer<wm_EditorView> self(this);
        // With this as the context, the connection ends when the view is destroyed, so an action
        // that outlives the view does nothing when triggered.
        connect(a, &QAction::triggered, this, [self, i] {
            if (self)
                self->heading_navigation(i);
        });
        items.append(a);
    }
    return items;
}

void wm_EditorView::ai_insert_text(const QString &markdown)
{
    // Checked before the focus moves: with nothing to insert, the keyboard stays where it was.
    if (markdown.isEmpty())
        return;
    // The editor takes the keyboard first, so that typing can go on in the text after the
    // insertion.
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->ai_insert_text(markdown);
}

void wm_EditorView::ai_insert_html_text(const QString &html)
{
    if (html.isEmpty())
        return;
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->ai_insert_html_text(html);
}

// The last argument, here and in the two calls below, tells the editor whether the muse panel is
// on show. isHidden() looks at the panel's own state only, so a panel inside a hidden window still
// counts as shown, which isVisible() would deny.
QVariantMap wm_EditorView::ai_commit_chat(const QString &text, const QString &from, const QVariantList &contexts)
{
    return m_editor->ai_commit_chat(text, from, contexts, !m_muse_view->isHidden());
}

QVariantMap wm_EditorView::ai_commit_brainstorm(const QString &text, const QString &from)
{
    return m_editor->ai_commit_brainstorm(text, from, !m_muse_view->isHidden());
}

QVariantMap wm_EditorView::ai_commit_ai(const QString &text, const QString &from)
{
    return m_editor->ai_commit_ai(text, from, !m_muse_view->isHidden());
}

// Flips the setting, whatever the name says: called while checking is on, it turns it off and
// saves false. The value saved is read back from the editor after the toggle, so the option cannot
// drift from the editor's real state. The two methods below work the same way.
void wm_EditorView::enable_check_spelling()
{
    m_editor->toggle_continuous_spell_checking();
    wm_Options::shared_options()->set_spelling_check(m_editor->is_continuous_spell_checking_enabled());
}

void wm_EditorView::enable_check_grammar()
{
    m_editor->toggle_grammar_checking();
    wm_Options::shared_options()->set_grammar_check(m_editor->is_grammar_checking_enabled());
}

void wm_EditorView::enable_correct_spelling()
{
    m_editor->toggle_automatic_spelling_correction();
    wm_Options::shared_options()->set_spelling_correct(m_editor->is_automatic_spelling_correction_enabled());
}

void wm_EditorView::show_muse_view(bool show)
{
    if (show)
        show_muse_view();
    else
        dismiss_muse_view();
}

// Panel and text column trade places: after this call only the panel is shown, after
// dismiss_muse_view only the column. Changing one without the other would leave both showing or
// neither.
void wm_EditorView::show_muse_view()
{
    m_muse_view->show();
    m_muse_view->raise();
    m_scrollview->hide();
}

void wm_EditorView::dismiss_muse_view()
{
    m_muse_view->hide();
    m_scrollview->show();
    // Places the column just beneath the title bar in the stacking order, so that it cannot cover
    // it. stackUnder needs both to have the same parent.
    m_scrollview->stackUnder(m_titlebar);
}

// Puts the text of an earlier version back into the bound sheet and answers whether it did. The
// sheet is changed first, then the editor, the list's order and the attachment check follow, and
// the user is told last, when the rest has been asked for.
bool wm_EditorView::restore_history(const wm_SheetHistoryPtr &version)
{
    const wm_SheetPtr bound = m_editor->sheet();
    // Only a version of the sheet now in the editor is taken, since another one would overwrite a
    // text the user is not looking at. An empty version is refused, so a restore cannot wipe the
    // sheet.
    if (!version || !bound || bound->guid() != version->sheet_guid() || version->content().isEmpty())
        return false;
    const wm_SheetPtr s = wm_Sheets::shared_sheets()->sheet_by_guid(version->sheet_guid());
    // The sheet is fetched again by its guid from the shared list, and one whose content is not
    // ready is left untouched.
    if (!s || !s->content_ready())
        return false;
    QString c = version->content();
    // The restored text always ends in a newline: "a\nb" becomes "a\nb\n", while a text that
    // already ends in one gets no second.
    if (!c.isEmpty() && !c.endsWith(u'\n'))
        c += u'\n';
    // Text and time are set before the sheet is handed to the editor; the other way round, the
    // editor would be given the sheet with its old text.
    s->set_content(c);
    s->set_update_time(QDateTime::currentDateTime());
    m_editor->set_sheet_with_content_updated(s);
    wm_Sheets *list = wm_Sheets::shared_sheets();
    // Asked only now that the new update time is set, so that the time can count in the sorting.
    if (list->need_resort())
        list->resort_sheets_with_select(QString(), true);
    // Takes the text with its closing newline, exactly as the sheet now holds it.
    wm_APIScheduler::shared_scheduler()->set_need_check_attachments_upload(c);
    show_alert(wm_localized(QStringLiteral("version_restored")), wm_localized(QStringLiteral("restore_to_sheet_done")));
    return true;
}
