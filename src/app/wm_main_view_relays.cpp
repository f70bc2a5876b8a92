// The main view between its owner and its panes: requests of the panes
// passed up or sideways, commands passed down, and what the view answers
// itself.

#include "app/wm_main_view.h"

#include "ai/wm_ai.h"
#include "app/wm_main_view_delegate.h"
#include "platform/wm_panel_folder.h"
#include "app/wm_split_view.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

// ---- the editor view's requests ----

void wm_MainView::editorview_open_mindmap(wm_TextStorage *storage, const QString &para_id, quint64 para_location,
                                          const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                          const QString &edit_para, bool ai_limited)
{
    // The owner is optional throughout: with no delegate set, the request is dropped without a
    // sign to the editor view. Both fold sets go along, so the owner receives the fold state
    // together with the storage and need not ask for it.
    if (m_action_delegate)
        m_action_delegate->mainview_open_mindmap(storage, para_id, para_location, folded_paras, folded_bullets,
                                                 edit_para, ai_limited);
}

// The text stands before the range here but after it in update_table, which carries a table's text
// down to the editor view. Keep the two orders apart when code joins them.
void wm_MainView::editorview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                                        qint64 def_row, qint64 def_col)
{
    if (m_action_delegate)
        m_action_delegate->mainview_edit_table(table_id, table_text, para_range, def_row, def_col);
}

// Passes both whole sets for the storage, not a difference against an earlier call, the same pair
// that editorview_open_mindmap sends along.
void wm_MainView::editorview_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                                 const QSet<QString> &folded_bullets)
{
    if (m_action_delegate)
        m_action_delegate->mainview_update_folded_paras(storage, folded_paras, folded_bullets);
}

void wm_MainView::editorview_inserted_topic(wm_TextStorage *storage, const QString &para_id)
{
    if (m_action_delegate)
        m_action_delegate->mainview_inserted_topic(storage, para_id);
}

// Three flags of the same type follow the point, so two swapped by mistake would still compile.
// Their order has to match mainview_should_insight.
void wm_MainView::editorview_should_insight(const QPointF &point, bool at_empty, bool full_empty, bool enough)
{
    if (m_action_delegate)
        m_action_delegate->mainview_should_insight(point, at_empty, full_empty, enough);
}

void wm_MainView::editorview_insert_footnote()
{
    if (m_action_delegate)
        m_action_delegate->mainview_insert_footnote();
}

void wm_MainView::editorview_ai_continue(const QPointF &point, double editor_width, const QString &ai_key)
{
    if (m_action_delegate)
        m_action_delegate->mainview_ai_continue(point, editor_width, ai_key);
}

// Unlike the requests around it, this one needs an answer. With no owner to ask it is false, so
// the editor view cannot tell a missing owner from one that answered false.
bool wm_MainView::editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task)
{
    return m_action_delegate && m_action_delegate->mainview_check_ai_privacy(ai_type, proceed_ai_task);
}

// Switches the library whatever its present state and does not look at m_proc_show_hide here. Code
// that wants a definite state uses the overload with the flag.
void wm_MainView::editorview_show_hide_library()
{
    btn_show_hide_lib();
}

void wm_MainView::editorview_show_hide_library(bool show)
{
    // One swipe toggles at most once: the panes' own swipe handling asks
    // too, and is ignored while the view's swipe lock holds.
    if (m_proc_show_hide)
        return;
    // The button handler only switches, so the wanted state is compared with the present one
    // first. With the library visible, show = true does nothing and show = false hides it.
    if (show != lib_visible())
        btn_show_hide_lib();
}

void wm_MainView::editorview_got_focus()
{
    if (!m_lib_view)
        return;
    // The pane is told about the lost focus after a delay, not at once. It is tested again inside
    // the callback, because the test above says nothing about whether the pane still exists when
    // the delay ends.
    m_lib_lost_focus->arm(1000, [this] {
        if (m_lib_view)
            m_lib_view->lost_focus();
    });
}

void wm_MainView::editorview_color_changed(const QColor &color)
{
    // The split view is used without a null test, unlike the panes, so it has to exist before the
    // editor view can report a colour.
    m_split_view->set_color(color);
}

void wm_MainView::editorview_new_sheet()
{
    if (m_lib_view)
        m_lib_view->new_sheet();
}

// With no library pane the answer is false, so false means "not known to be empty" and does not
// promise that there is a sheet in the list.
bool wm_MainView::editorview_current_empty_list() const
{
    return m_lib_view && m_lib_view->sheet_list_is_empty();
}

void wm_MainView::editorview_freeze(bool freeze)
{
    if (m_lib_view)
        m_lib_view->freeze(freeze);
}

// A sideways request: the editor view tells the chat pane which sheet it is on, and the owner is
// not involved. Without a chat pane the call is lost, as nothing here keeps the values for a pane
// created later.
void wm_MainView::editorview_set_sheet(const QString &sheet_guid, const QString &hint, bool locked)
{
    if (m_aichat_view)
        m_aichat_view->set_sheet(sheet_guid, hint, locked);
}

// ---- the chat pane's requests ----

QVariantMap wm_MainView::aichat_view_commit_chat(const QString &text, const QString &from,
                                                 const QVariantList &contexts)
{
    // The three commit calls of the chat pane are answered by the editor view, and the map travels
    // straight back. With no editor view the map is empty, and looking up a key in it gives an
    // invalid QVariant, so the pane has to cope with that.
    return m_editor_view ? m_editor_view->ai_commit_chat(text, from, contexts) : QVariantMap();
}

QVariantMap wm_MainView::aichat_view_commit_brainstorm(const QString &text, const QString &from)
{
    return m_editor_view ? m_editor_view->ai_commit_brainstorm(text, from) : QVariantMap();
}

QVariantMap wm_MainView::aichat_view_commit_ai(const QString &text, const QString &from)
{
    return m_editor_view ? m_editor_view->ai_commit_ai(text, from) : QVariantMap();
}

void wm_MainView::aichat_view_insert_to_sheet(const QString &text, bool html)
{
    if (!m_editor_view)
        return;
    // The caller's flag alone decides how the text is inserted; the text is not examined for
    // markup. Passing HTML with html = false sends it through the plain text insertion.
    if (html)
        m_editor_view->ai_insert_html_text(text);
    else
        m_editor_view->ai_insert_text(text);
}

// ---- the library pane's requests ----
// The five that open a window over sheets save the sheet being edited
// first, with or without an owner to pass them to.

void wm_MainView::library_view_export_image(const QStringList &sheet_guids)
{
    // The save has to come before the delegate call. The owner receives only guids, so edits still
    // held in the editor view would not reach it through this request.
    if (m_editor_view)
        m_editor_view->save();
    if (m_action_delegate)
        m_action_delegate->mainview_export_image(sheet_guids);
}

void wm_MainView::library_view_share_sheets(const QStringList &sheet_guids)
{
    if (m_editor_view)
        m_editor_view->save();
    if (m_action_delegate)
        m_action_delegate->mainview_share_sheets(sheet_guids);
}

void wm_MainView::library_view_statistics_sheets(const QStringList &sheet_guids)
{
    if (m_editor_view)
        m_editor_view->save();
    if (m_action_delegate)
        m_action_delegate->mainview_statistics_sheets(sheet_guids);
}

// History and format work on one sheet, so a single guid is passed where the three requests above
// take a list. The sheet named need not be the one being edited; the save concerns the editor's
// own sheet either way.
void wm_MainView::library_view_history_sheet(const QString &sheet_guid)
{
    if (m_editor_view)
        m_editor_view->save();
    if (m_action_delegate)
        m_action_delegate->mainview_history_sheet(sheet_guid);
}

void wm_MainView::library_view_format_sheet(const QString &sheet_guid)
{
    if (m_editor_view)
        m_editor_view->save();
    if (m_action_delegate)
        m_action_delegate->mainview_format_sheet(sheet_guid);
}

void wm_MainView::library_view_should_focus_editor()
{
    if (m_editor_view)
        m_editor_view->focus_editor();
}

void wm_MainView::library_view_import_sheets(const QList<QUrl> &files, const QString &to_group, qint64 at)
{
    // Handled by the view's own import and not by the owner, so it also works when no delegate is
    // set. The group and position are passed on as they came.
    import_from_lumra_sheets(files, to_group, at);
}

void wm_MainView::library_view_set_lock_password()
{
    if (m_action_delegate)
        m_action_delegate->mainview_set_lock_password();
}

// Only asks the owner to unlock. Nothing is returned, so the library pane cannot take the groups
// as unlocked when this call comes back.
void wm_MainView::library_view_unlock_groups(const QStringList &group_guids)
{
    if (m_action_delegate)
        m_action_delegate->mainview_unlock_groups(group_guids);
}

void wm_MainView::library_view_show_external_folder_warn()
{
    if (m_action_delegate)
        m_action_delegate->mainview_show_external_folder_warn();
}

void wm_MainView::library_view_show_muse_view(bool show)
{
    if (m_editor_view)
        m_editor_view->show_muse_view(show);
}

// The index is not range checked here; it goes to the editor view as the library pane gave it.
void wm_MainView::library_view_heading_navigation(qint64 index)
{
    if (m_editor_view)
        m_editor_view->heading_navigation(index);
}

QList<QAction *> wm_MainView::library_view_get_headings_navigation(const QString &sheet_guid)
{
    // The actions are raw pointers made available by the editor view. Nothing here takes
    // ownership, deletes them or gives them a parent, and a missing editor view yields an empty
    // list.
    return m_editor_view ? m_editor_view->heading_items(sheet_guid) : QList<QAction *>();
}

void wm_MainView::library_view_export_groups_to_image(const wm_GroupList &groups)
{
    if (m_action_delegate)
        m_action_delegate->mainview_export_groups_to_image(groups);
}

void wm_MainView::library_view_open_sheets(const QStringList &sheet_guids)
{
    if (m_action_delegate)
        m_action_delegate->mainview_open_sheets(sheet_guids);
}

// ---- answered by the view ----

QStringList wm_MainView::image_extensions()
{
    // Entries must be lower case and without a dot: choose_image_urls puts "*." in front for the
    // dialog and compares them with a lower-cased suffix. An entry written as "JPG" or ".jpg"
    // would never match a chosen file.
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
            QStringLiteral("ico"), QStringLiteral("emf"), QStringLiteral("wmf"), QStringLiteral("tif"),
            QStringLiteral("tiff"), QStringLiteral("bmp")};
}

// Gets the choice either from the panel function passed in or from Qt's file dialog, then runs
// both through the same extension filter. The result can be empty because the user cancelled or
// because no chosen file was of a listed kind.
QList<QUrl> wm_MainView::choose_image_urls(QWidget *parent, const OpenPanel &panel)
{
    const QStringList extensions = image_extensions();
    QList<QUrl> chosen;
    if (panel) {
        chosen = panel(parent, extensions);
    } else {
        QStringList patterns;
        // The patterns end up joined into one filter in the form "(*.jpg *.jpeg *.png ...)", the
        // space-separated list in brackets that QFileDialog expects.
        for (const QString &e : extensions)
            patterns << QStringLiteral("*.") + e;
        chosen = QFileDialog::getOpenFileUrls(parent, QString(), QUrl::fromLocalFile(wm_panel_start_folder()),
                                              QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
        // Gets the whole choice before filtering, which is an empty list after a cancel. It is
        // called only for the built-in dialog; a panel function passed in goes without it.
        wm_panel_chosen(chosen);
    }
    // Only the listed kinds, whatever the panel let through.
    QList<QUrl> images;
    // The comparison ignores case: "Photo.JPG" has the suffix "JPG", becomes "jpg" and is kept,
    // while "notes.txt" is dropped. A URL that is not a local file gives an empty path, so it has
    // no suffix and is dropped too.
    for (const QUrl &url : chosen)
        if (extensions.contains(QFileInfo(url.toLocalFile()).suffix().toLower()))
            images << url;
    return images;
}

void wm_MainView::insert_image()
{
    const QList<QUrl> images = choose_image_urls(window(), m_open_panel);
    // The editor view is tested after the panel has returned, not before it opens: a modal dialog
    // runs its own event loop, so the view's state can change while it is up.
    if (!images.isEmpty() && m_editor_view)
        m_editor_view->insert_images(images);
}

// Runs an AI feature through the chat pane, first bringing that pane on screen when the result
// belongs there. The feature id is turned into a type, and the type tells where a result asked for
// from the editor goes.
void wm_MainView::ai_exec(const QString &feature_id)
{
    wm_AI *ai = wm_AI::shared_ai();
    const QString type = ai->get_ai_type_by_feature_id(feature_id);
    const bool to_chat = ai->get_result_at_by_ai_type(type, QStringLiteral("editor")) == QLatin1String("chat");
    // The two named features open the chat pane whatever the lookup says; any other feature does
    // so only if its type maps to "chat".
    if (feature_id == QLatin1String("ask_ai") || feature_id == QLatin1String("ai_brainstorm") || to_chat) {
        if (m_editor_view)
            m_editor_view->apply_and_close_edit_attachment_popover();
        // Read the pane as a running slide leaves it: half slid out, it
        // counted as shown, and the slide then hid it under the focused box.
        finish_slide();
        // chat_visible() is read only now, after finish_slide, so that it reports a settled state.
        // A pane already on screen is left alone.
        if (m_aichat_view && !chat_visible())
            show_hide_chat(true);
    }
    // Outside the condition on purpose of order: the chat pane runs the feature even when its
    // result goes elsewhere and the pane stays hidden. Where it had to be shown, that was
    // requested first.
    if (m_aichat_view)
        m_aichat_view->ai_exec(feature_id);
}

// ---- commands down to the library pane ----

#define WM_TO_LIBRARY(name)                                                                                    \
    void wm_MainView::name()                                                                                     \
    {                                                                                                            \
        if (m_lib_view)                                                                                          \
            m_lib_view->name();                                                                                  \
    }
// Each line defines a member without arguments that calls the library pane's method of the same
// name, or does nothing without a pane. A new entry needs that method on the pane and a
// declaration in this class. Commands that take an argument or need a step beforehand are written
// out below instead.
WM_TO_LIBRARY(new_sheet)
WM_TO_LIBRARY(new_external_folder)
WM_TO_LIBRARY(do_new_external_folder)
WM_TO_LIBRARY(prev_sheet)
WM_TO_LIBRARY(next_sheet)
WM_TO_LIBRARY(del_sheet)
WM_TO_LIBRARY(export_to_image)
WM_TO_LIBRARY(export_to_pdf)
WM_TO_LIBRARY(export_to_docx)
WM_TO_LIBRARY(export_to_md)
WM_TO_LIBRARY(export_to_txt)
WM_TO_LIBRARY(export_to_lumra)
WM_TO_LIBRARY(share)
WM_TO_LIBRARY(statistics)
WM_TO_LIBRARY(history)
WM_TO_LIBRARY(format)
WM_TO_LIBRARY(open_sheet_in_window)
WM_TO_LIBRARY(duplicate_sheet)
WM_TO_LIBRARY(lock_group)
WM_TO_LIBRARY(fav_sheet)
WM_TO_LIBRARY(unfav_sheet)
WM_TO_LIBRARY(merge_sheets)
WM_TO_LIBRARY(sheet_info)
WM_TO_LIBRARY(pin_sheet)
WM_TO_LIBRARY(unpin_sheet)
WM_TO_LIBRARY(group_overview)
WM_TO_LIBRARY(close_popovers)
#undef WM_TO_LIBRARY

void wm_MainView::new_group()
{
    // The library is brought up before the command, since new_group acts inside that pane. With
    // the library already visible this step is skipped, so it does not get switched away.
    if (!lib_visible())
        show_hide_lib(false);
    if (m_lib_view)
        m_lib_view->new_group();
}

void wm_MainView::show_search()
{
    // Same order as new_group: first the library on screen, then the search in it.
    if (!lib_visible())
        show_hide_lib(false);
    if (m_lib_view)
        m_lib_view->show_search();
}

void wm_MainView::group_export(const QString &format)
{
    // Written out because it takes an argument and the pane's method has another name, neither of
    // which the macro can express.
    if (m_lib_view)
        m_lib_view->export_groups_to_format(format);
}

void wm_MainView::window_active()
{
    // Both panes hear that the window became active, the library first. window_inactive goes to
    // the editor view alone, so the library pane must not count on a matching call.
    if (m_lib_view)
        m_lib_view->window_active();
    if (m_editor_view)
        m_editor_view->window_active();
}

void wm_MainView::window_inactive()
{
    if (m_editor_view)
        m_editor_view->window_inactive();
}

// ---- commands down to the editor view ----

#define WM_TO_EDITOR(name)                                                                                     \
    void wm_MainView::name()                                                                                     \
    {                                                                                                            \
        if (m_editor_view)                                                                                       \
            m_editor_view->name();                                                                               \
    }
// Built like the library list, with the editor view as target. ai_keep and ai_discard also exist
// below as overloads taking a key, so a change to either may concern both forms. insert_footnote
// here goes down to the editor view, whereas editorview_insert_footnote goes up to the owner.
WM_TO_EDITOR(find)
WM_TO_EDITOR(find_replace)
WM_TO_EDITOR(find_next)
WM_TO_EDITOR(find_previous)
WM_TO_EDITOR(inc_indent)
WM_TO_EDITOR(dec_indent)
WM_TO_EDITOR(heading1)
WM_TO_EDITOR(heading2)
WM_TO_EDITOR(heading3)
WM_TO_EDITOR(heading4)
WM_TO_EDITOR(heading5)
WM_TO_EDITOR(heading6)
WM_TO_EDITOR(divider)
WM_TO_EDITOR(unordered_list)
WM_TO_EDITOR(ordered_list)
WM_TO_EDITOR(quote)
WM_TO_EDITOR(codeblock)
WM_TO_EDITOR(commentblock)
WM_TO_EDITOR(strong)
WM_TO_EDITOR(emphasis)
WM_TO_EDITOR(code)
WM_TO_EDITOR(comment)
WM_TO_EDITOR(markup_delete)
WM_TO_EDITOR(marked)
WM_TO_EDITOR(clear_markup)
WM_TO_EDITOR(escape)
WM_TO_EDITOR(insert_date)
WM_TO_EDITOR(insert_link)
WM_TO_EDITOR(insert_footnote)
WM_TO_EDITOR(insert_table)
WM_TO_EDITOR(paste_text)
WM_TO_EDITOR(undo)
WM_TO_EDITOR(redo)
WM_TO_EDITOR(fold_list)
WM_TO_EDITOR(apply_and_close_edit_attachment_popover)
WM_TO_EDITOR(open_mindmap)
WM_TO_EDITOR(new_mindmap)
WM_TO_EDITOR(show_spelling)
WM_TO_EDITOR(check_spelling)
WM_TO_EDITOR(enable_check_spelling)
WM_TO_EDITOR(enable_check_grammar)
WM_TO_EDITOR(enable_correct_spelling)
WM_TO_EDITOR(ai_keep)
WM_TO_EDITOR(ai_discard)
WM_TO_EDITOR(ai_edit)
#undef WM_TO_EDITOR

void wm_MainView::format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                               bool insert_space_between_words, bool indent, bool fullwidth_punctuation)
{
    // Six flags of one type in a row: a swapped pair compiles without a warning and formats the
    // sheet differently, so the order must stay the same in both signatures.
    if (m_editor_view)
        m_editor_view->format_sheet(remove_empty_lines, insert_empty_lines, remove_spaces, insert_space_between_words,
                                    indent, fullwidth_punctuation);
}

bool wm_MainView::restore_history(const wm_SheetHistoryPtr &version)
{
    // False covers two cases, no editor view and a restore the editor view reports as failed. The
    // same holds for the other commands below that return bool.
    return m_editor_view && m_editor_view->restore_history(version);
}

void wm_MainView::update_table(const QString &table_id, wm_Range para_range, const QString &table_text)
{
    // Takes the range before the text, the reverse of editorview_edit_table.
    if (m_editor_view)
        m_editor_view->update_table(table_id, para_range, table_text);
}

void wm_MainView::apply_markup_from_insight(const QString &item)
{
    if (m_editor_view)
        m_editor_view->apply_markup_from_insight(item);
}

void wm_MainView::aiview_exec_cmd(const QString &cmd, const QString &prior_key)
{
    if (m_editor_view)
        m_editor_view->aiview_exec_cmd(cmd, prior_key);
}

void wm_MainView::aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key)
{
    if (m_editor_view)
        m_editor_view->aiview_commit(prompt, ai_type, prior_key);
}

void wm_MainView::ai_keep(const QString &ai_key)
{
    // Carries the key given by the caller, unlike the form without arguments that the macro
    // defines.
    if (m_editor_view)
        m_editor_view->ai_keep(ai_key);
}

void wm_MainView::ai_discard(const QString &ai_key)
{
    if (m_editor_view)
        m_editor_view->ai_discard(ai_key);
}

void wm_MainView::switch_fold_para(const QString &para_id, wm_Range para_range)
{
    // The paragraph is named twice, by id and by range, and both are handed on unchanged. Nothing
    // here checks that they still belong together.
    if (m_editor_view)
        m_editor_view->switch_fold_para(para_id, para_range);
}

bool wm_MainView::delete_para(const QString &para_id, wm_Range para_range)
{
    return m_editor_view && m_editor_view->delete_para(para_id, para_range);
}

void wm_MainView::select_para(const QString &para_id, wm_Range para_range)
{
    if (m_editor_view)
        m_editor_view->select_para(para_id, para_range);
}

bool wm_MainView::apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range)
{
    return m_editor_view && m_editor_view->apply_mindmap_node_text(text, para_id, para_range);
}

QString wm_MainView::get_node_text_for_para_id(const QString &para_id, wm_Range para_range)
{
    // An empty string can mean a missing editor view as well as a node without text.
    return m_editor_view ? m_editor_view->get_node_text_for_para_id(para_id, para_range) : QString();
}

bool wm_MainView::insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last)
{
    // at_last exists only for topics; insert_subtopic below has no such choice and passes just the
    // selected paragraph.
    return m_editor_view && m_editor_view->insert_topic(text, sel_para_id, para_range, at_last);
}

bool wm_MainView::insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range)
{
    return m_editor_view && m_editor_view->insert_subtopic(text, sel_para_id, para_range);
}

bool wm_MainView::move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                                      wm_Range parent_para_range)
{
    // Two pairs of id and range with identical types: the paragraph to move comes first, the
    // target second. Exchanging them compiles and would move the wrong paragraph. The two moves
    // below follow the same order.
    return m_editor_view && m_editor_view->move_para_to_parent(para_id, para_range, parent_para_id, parent_para_range);
}

bool wm_MainView::move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                                  wm_Range above_para_range)
{
    return m_editor_view && m_editor_view->move_para_above(para_id, para_range, above_para_id, above_para_range);
}

bool wm_MainView::move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                                  wm_Range below_para_range)
{
    return m_editor_view && m_editor_view->move_para_below(para_id, para_range, below_para_id, below_para_range);
}

bool wm_MainView::ai_gen_article(const QString &para_id, quint64 para_location)
{
    // The place is a single quint64 location, as in editorview_open_mindmap, and not a wm_Range as
    // in the move commands.
    return m_editor_view && m_editor_view->ai_gen_article(para_id, para_location);
}

bool wm_MainView::ai_ext_node(const QString &para_id, quint64 para_location, const QString &ext_para,
                              wm_Range para_range)
{
    // Uses both kinds of position, a location next to the id and a range after the extra paragraph
    // text, so they must not be mistaken for each other.
    return m_editor_view && m_editor_view->ai_ext_node(para_id, para_location, ext_para, para_range);
}
