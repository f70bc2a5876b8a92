// The main controller as the delegate of the mind maps and the dialogs it
// opens, and the AI prerequisite checks.
#include "ai/wm_ai.h"
#include "app/wm_main_view_commands.h"
#include "app/wm_main_view_controller.h"
#include "format/wm_text_storage.h"
#include "platform/wm_attributes.h"
#include "platform/wm_dispatch.h"
#include "services/wm_mindmap_commands.h"
#include "services/wm_navi_mgr.h"

namespace {

// Lets mind maps and dialogs act on the sheet shown in the main view, and holds back AI commands
// until a phone is bound and privacy consent given. Edits from a map first pass
// map_targets_editor, which compares the map's text storage and paragraph with the editor's; a
// refused request does nothing or returns false or an empty string. Changes in the editor go back
// to the open maps that share its storage. When an AI prerequisite is missing, a dialog is queued
// with the request's parameters, and the dialog's continuation call resumes the request from them.
bool para_id_at(wm_TextStorage *storage, qsizetype pos, const QString &para_id)
{
    // A position equal to the length is refused too, as there is no character there to read: with
    // length 10 the valid positions are 0 to 9, and an empty storage has none.
    if (pos < 0 || pos >= storage->length())
        return false;
    return storage->attribute(WM_ATTR_PARA_ID, pos).toString() == para_id;
}

} // namespace

// ---- mind maps -------------------------------------------------------------------

bool wm_MainViewController::map_targets_editor(wm_MindMapCommands *map, const QString &para_id,
                                               wm_Range para_range) const
{
    // A true result also tells the callers that main_view() is not null, which is why they use it
    // straight after without a test of their own. Keep this check when changing the others.
    wm_MainViewCommands *v = main_view();
    if (!v || !map)
        return false;
    // A map of another sheet (or of a sheet no longer shown) must not edit
    // whatever the editor shows now.
    wm_TextStorage *storage = v->editor_text_storage();
    // The storages are compared by pointer, so two sheets with identical text still count as
    // different.
    if (!storage || map->text_storage() != storage)
        return false;
    // An empty id stands for an action on the sheet as a whole, such as undo. The storage match is
    // then enough, and the range is ignored.
    if (para_id.isEmpty())
        return true;
    // The root of a list without a heading has no paragraph of its own: its
    // range is the list's first item.
    if (para_id == QLatin1String("DEFTITLE_unorderlist"))
        return para_range.is_found() && para_range.location < storage->length();
    // The id is read from the live text, so a stale range is caught: if the map says paragraph A
    // starts at 120 but an edit has put paragraph B there, the request is refused instead of
    // changing B. The range's length is not compared.
    return para_range.is_found() && para_id_at(storage, para_range.location, para_id);
}

void wm_MainViewController::mindmap_viewcontroller_foldbtn_clicked(wm_MindMapCommands *map,
                                                                   const QString &para_id,
                                                                   wm_Range para_range)
{
    if (map_targets_editor(map, para_id, para_range))
        main_view()->switch_fold_para(para_id, para_range);
}

bool wm_MainViewController::mindmap_viewcontroller_delete_para_id(wm_MindMapCommands *map,
                                                                  const QString &para_id, wm_Range para_range)
{
    // The result is false both when the map is refused and when the main view fails to delete, so
    // the map can't tell the two apart.
    return map_targets_editor(map, para_id, para_range) && main_view()->delete_para(para_id, para_range);
}

void wm_MainViewController::mindmap_viewcontroller_select_para_id(wm_MindMapCommands *map,
                                                                  const QString &para_id, wm_Range para_range)
{
    if (map_targets_editor(map, para_id, para_range))
        main_view()->select_para(para_id, para_range);
}

bool wm_MainViewController::mindmap_viewcontroller_apply_node_text(wm_MindMapCommands *map,
                                                                   const QString &text,
                                                                   const QString &para_id,
                                                                   wm_Range para_range)
{
    // The right side of && runs only after the target is confirmed, so a refused request never
    // reaches the editor's text.
    return map_targets_editor(map, para_id, para_range) &&
           main_view()->apply_mindmap_node_text(text, para_id, para_range);
}

QString wm_MainViewController::mindmap_viewcontroller_get_node_text_for_para_id(wm_MindMapCommands *map,
                                                                                const QString &para_id,
                                                                                wm_Range para_range)
{
    // A refused request looks the same to the caller as a node with no text.
    if (!map_targets_editor(map, para_id, para_range))
        return QString();
    return main_view()->get_node_text_for_para_id(para_id, para_range);
}

bool wm_MainViewController::mindmap_viewcontroller_insert_topic(wm_MindMapCommands *map, const QString &text,
                                                                const QString &sel_para_id,
                                                                wm_Range para_range, bool at_last)
{
    // What is checked is the selected node the new topic is placed by; the text itself is passed
    // on as it is.
    return map_targets_editor(map, sel_para_id, para_range) &&
           main_view()->insert_topic(text, sel_para_id, para_range, at_last);
}

bool wm_MainViewController::mindmap_viewcontroller_insert_subtopic(wm_MindMapCommands *map,
                                                                   const QString &text,
                                                                   const QString &sel_para_id,
                                                                   wm_Range para_range)
{
    return map_targets_editor(map, sel_para_id, para_range) &&
           main_view()->insert_subtopic(text, sel_para_id, para_range);
}

bool wm_MainViewController::mindmap_viewcontroller_move_para_to_parent(wm_MindMapCommands *map,
                                                                       const QString &para_id,
                                                                       wm_Range para_range,
                                                                       const QString &parent_para_id,
                                                                       wm_Range parent_para_range)
{
    // A move depends on two positions, so both must still match the text. The parent may be the
    // root of a list without a heading, for which map_targets_editor only needs a found range
    // inside the storage.
    return map_targets_editor(map, para_id, para_range) &&
           map_targets_editor(map, parent_para_id, parent_para_range) &&
           main_view()->move_para_to_parent(para_id, para_range, parent_para_id, parent_para_range);
}

bool wm_MainViewController::mindmap_viewcontroller_move_para_above(wm_MindMapCommands *map,
                                                                   const QString &para_id,
                                                                   wm_Range para_range,
                                                                   const QString &above_para_id,
                                                                   wm_Range above_para_range)
{
    // Both paragraphs are checked before anything moves, so a stale target leaves the dragged
    // paragraph where it was.
    return map_targets_editor(map, para_id, para_range) &&
           map_targets_editor(map, above_para_id, above_para_range) &&
           main_view()->move_para_above(para_id, para_range, above_para_id, above_para_range);
}

bool wm_MainViewController::mindmap_viewcontroller_move_para_below(wm_MindMapCommands *map,
                                                                   const QString &para_id,
                                                                   wm_Range para_range,
                                                                   const QString &below_para_id,
                                                                   wm_Range below_para_range)
{
    return map_targets_editor(map, para_id, para_range) &&
           map_targets_editor(map, below_para_id, below_para_range) &&
           main_view()->move_para_below(para_id, para_range, below_para_id, below_para_range);
}

void wm_MainViewController::mindmap_viewcontroller_undo(wm_MindMapCommands *map)
{
    // With an empty id only the storage is compared, so the missing range does no harm. Undo acts
    // on the sheet and not on a node.
    if (map_targets_editor(map, QString(), wm_Range::none()))
        main_view()->undo();
}

void wm_MainViewController::mindmap_viewcontroller_redo(wm_MindMapCommands *map)
{
    if (map_targets_editor(map, QString(), wm_Range::none()))
        main_view()->redo();
}

bool wm_MainViewController::mindmap_viewcontroller_gen_article(wm_MindMapCommands *map,
                                                               const QString &para_id, quint64 para_location)
{
    // Only a location is known here, so it is wrapped in a range of length 0; the paragraph id is
    // looked up at the location alone. The cast is needed because positions in the storage are
    // signed.
    if (!map_targets_editor(map, para_id, wm_Range(qsizetype(para_location), 0)))
        return false;
    return main_view()->ai_gen_article(para_id, para_location);
}

bool wm_MainViewController::mindmap_viewcontroller_ext_node(wm_MindMapCommands *map, const QString &para_id,
                                                            quint64 para_location, const QString &ext_para,
                                                            wm_Range ext_para_range)
{
    // The node and the paragraph given for the extension are checked separately. An empty ext_para
    // passes on the storage match alone, so a request without one is still let through.
    if (!map_targets_editor(map, para_id, wm_Range(qsizetype(para_location), 0)) ||
        !map_targets_editor(map, ext_para, ext_para_range))
        return false;
    return main_view()->ai_ext_node(para_id, para_location, ext_para, ext_para_range);
}

void wm_MainViewController::mindmap_viewcontroller_ai_confirm(wm_MindMapCommands *map, const QString &ai_key)
{
    // The answer is identified by ai_key and not by a paragraph, so only the sheet is verified
    // before the key is handed on.
    if (map_targets_editor(map, QString(), wm_Range::none()))
        main_view()->ai_keep(ai_key);
}

void wm_MainViewController::mindmap_viewcontroller_ai_discard(wm_MindMapCommands *map, const QString &ai_key)
{
    if (map_targets_editor(map, QString(), wm_Range::none()))
        main_view()->ai_discard(ai_key);
}

bool wm_MainViewController::mindmap_viewcontroller_check_ai_privacy(const QString &ai_type)
{
    // Only asks whether the command may run. With both flags false, the dialogs that may follow
    // end in another check and do not start the AI task themselves.
    return check_ai_privacy(ai_type, QPointF(), false, false);
}

void wm_MainViewController::mainview_update_folded_paras(wm_TextStorage *text_storage,
                                                         const QSet<QString> &folded_paras,
                                                         const QSet<QString> &folded_bullets)
{
    for (wm_MindMapCommands *map : wm_NaviMgr::shared_mgr()->get_all_mindmap_vc<wm_MindMapCommands>()) {
        // Several maps may be open on different sheets; those with another storage must keep their
        // own fold state, since these ids belong to this text.
        if (map->text_storage() == text_storage)
            map->update_folded_paras(folded_paras, folded_bullets);
    }
}

void wm_MainViewController::mainview_inserted_topic(wm_TextStorage *text_storage, const QString &para_id)
{
    for (wm_MindMapCommands *map : wm_NaviMgr::shared_mgr()->get_all_mindmap_vc<wm_MindMapCommands>()) {
        // Only maps of the sheet that received the item look for its id; the others keep their
        // selection.
        if (map->text_storage() == text_storage)
            map->select_node(para_id);
    }
}

// ---- popups at the caret ------------------------------------------------------------

void wm_MainViewController::mainview_should_insight(QPointF point, bool at_empty, bool full_empty,
                                                    bool enough)
{
    // Without the assistant the popup's AI entries would lead nowhere.
    const bool ai = wm_AI::shared_ai()->popup_commands_available();
    wm_InsightViewController::show_for(this, point, ai, at_empty, full_empty, enough);
}

void wm_MainViewController::mainview_ai_continue(QPointF point, double editor_width, const QString &ai_key)
{
    // The request is stored in the fields before the segue is performed, so that it is complete by
    // the time the window opens. The prior key ties the new window to the answer being continued.
    m_will_open_ai_type = QStringLiteral("chat");
    m_will_open_ai_caret_point = point;
    m_will_open_ai_editor_width = editor_width;
    m_will_open_ai_prior_key = ai_key;
    perform_segue(QStringLiteral("ai_window"));
}

void wm_MainViewController::mainview_ai(const QString &ai_type, QPointF caret_point, double editor_width)
{
    // False means that a dialog has been queued with these same arguments. Once the user agrees,
    // the continuation calls this method again, so nothing is stored or opened now.
    if (!check_ai_privacy(ai_type, caret_point, true, true))
        return;
    m_will_open_ai_type = ai_type;
    m_will_open_ai_caret_point = caret_point;
    m_will_open_ai_editor_width = editor_width;
    // An earlier mainview_ai_continue may have left its key here. Without clearing it, a fresh
    // request would be taken as the continuation of that old answer.
    m_will_open_ai_prior_key.clear();
    perform_segue(QStringLiteral("ai_window"));
}

// ---- dialogs -----------------------------------------------------------------------------

void wm_MainViewController::insight_view_controller_done(const QString &item)
{
    if (wm_MainViewCommands *v = main_view())
        v->apply_markup_from_insight(item);
}

void wm_MainViewController::ai_view_controller_exec(const QString &cmd, const QString &prior_key)
{
    if (wm_MainViewCommands *v = main_view())
        v->aiview_exec_cmd(cmd, prior_key);
}

void wm_MainViewController::ai_view_controller_commit(const QString &prompt, const QString &ai_type,
                                                      const QString &prior_key)
{
    if (wm_MainViewCommands *v = main_view())
        v->aiview_commit(prompt, ai_type, prior_key);
}

void wm_MainViewController::external_folder_warn_viewcontroller_agree_and_continue()
{
    if (wm_MainViewCommands *v = main_view())
        v->do_new_external_folder();
}

bool wm_MainViewController::sheet_history_view_controller_restore(const wm_SheetHistoryPtr &version)
{
    // Restoring needs both an active main controller and a main view; if either is absent the
    // caller gets false and the sheet stays as it is.
    if (actived_main_vc())
        if (wm_MainViewCommands *v = main_view())
            return v->restore_history(version);
    return false;
}

void wm_MainViewController::sheet_format_view_controoler_format(bool remove_empty_lines,
                                                                bool insert_empty_lines, bool remove_spaces,
                                                                bool insert_space_between_words, bool indent,
                                                                bool fullwidth_punctuation)
{
    if (!main_view())
        return;
    // The formatting is put off to the main queue, so this method returns before the text changes.
    // By then the controller or its main view may be gone, hence the QPointer and the second
    // main_view() test inside.
    wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this), remove_empty_lines,
                             insert_empty_lines, remove_spaces, insert_space_between_words, indent,
                             fullwidth_punctuation] {
        if (self && self->main_view())
            self->main_view()->format_sheet(remove_empty_lines, insert_empty_lines, remove_spaces,
                                            insert_space_between_words, indent, fullwidth_punctuation);
    });
}

void wm_MainViewController::edit_table_viewcontroller_done(const QString &table_id, wm_Range para_range,
                                                           const QString &table_text)
{
    if (wm_MainViewCommands *v = main_view())
        v->update_table(table_id, para_range, table_text);
}

void wm_MainViewController::login_view_forget_password_click(const QString &email)
{
    // The address is kept before the segue so that the password dialog can start from what was
    // typed at login.
    m_email = email;
    perform_segue(QStringLiteral("forget_password"));
}

// ---- AI prerequisites -------------------------------------------------------------------

bool wm_MainViewController::mainview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task)
{
    // With proceed_ai_task true the command runs straight after the user agrees, without the input
    // window, because need_show_ai_input is false. With false, agreeing only repeats the check.
    return check_ai_privacy(ai_type, QPointF(), false, proceed_ai_task);
}

void wm_MainViewController::queue_ai_prerequisite(const QString &segue, const QString &ai_type,
                                                  QPointF caret_point, bool need_show_ai_input,
                                                  bool proceed_ai_task)
{
    // The fields are set inside the task, right before its own segue, and not at the time of the
    // call. If two requests are queued, each dialog is therefore opened with its own values and
    // not with those of the later request.
    wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this), segue, ai_type, caret_point,
                             need_show_ai_input, proceed_ai_task] {
        if (!self)
            return;
        self->m_will_open_ai_type = ai_type;
        self->m_will_open_ai_caret_point = caret_point;
        self->m_will_need_show_ai_input = need_show_ai_input;
        self->m_proceed_ai_task = proceed_ai_task;
        self->perform_segue(segue);
    });
}

bool wm_MainViewController::check_bind_phone(const QString &ai_type, QPointF caret_point,
                                             bool need_show_ai_input, bool proceed_ai_task)
{
    // A callback that was never set counts as no phone bound, so the check fails closed.
    if (m_has_mobile && m_has_mobile())
        return true;
    queue_ai_prerequisite(QStringLiteral("bind_phone"), ai_type, caret_point, need_show_ai_input,
                          proceed_ai_task);
    // False means "not yet": the dialog is queued but not open when the caller sees this result.
    return false;
}

bool wm_MainViewController::check_ai_privacy(const QString &ai_type, QPointF caret_point,
                                             bool need_show_ai_input, bool proceed_ai_task)
{
    // The phone comes before the consent, and one call queues at most one dialog. For a check-only
    // request with neither in place, the first call queues bind_phone, the check after binding
    // queues ai_privacy, and the check after consent returns true.
    if (!check_bind_phone(ai_type, caret_point, need_show_ai_input, proceed_ai_task))
        return false;
    // As with the phone, an unset callback is treated as no consent.
    if (m_has_privacy_consent && m_has_privacy_consent())
        return true;
    queue_ai_prerequisite(QStringLiteral("ai_privacy"), ai_type, caret_point, need_show_ai_input,
                          proceed_ai_task);
    return false;
}

void wm_MainViewController::ai_privacy_viewcontroller_agree_and_continue(const QString &ai_type,
                                                                         QPointF caret_point,
                                                                         bool need_show_ai_input,
                                                                         bool proceed_ai_task)
{
    // Runs from the main queue, after the dialog's own call has returned, so the next dialog or
    // window is not opened from inside the one that is finishing.
    wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this), ai_type, caret_point,
                             need_show_ai_input, proceed_ai_task] {
        if (!self)
            return;
        // Nothing is to be run, so the check is repeated only to bring up the next dialog if a
        // prerequisite is still open. Its result is dropped: when all is in place, the user gives
        // the command again.
        if (!proceed_ai_task) {
            self->check_ai_privacy(ai_type, caret_point, need_show_ai_input, false);
            return;
        }
        wm_MainViewCommands *v = self->main_view();
        if (need_show_ai_input) {
            // mainview_ai checks the prerequisites again before it opens the window. Without a
            // main view the width is passed as 0.
            self->mainview_ai(ai_type, caret_point, v ? v->get_editor_width() : 0);
            return;
        }
        // No input is needed, so the command runs at once. ai_exec takes a feature id, so the type
        // is translated first.
        if (v)
            v->ai_exec(wm_AI::shared_ai()->get_feature_id_by_ai_type(ai_type));
    });
}

void wm_MainViewController::bind_phone_viewcontroller_succ_and_continue(const QString &ai_type,
                                                                        QPointF caret_point,
                                                                        bool need_show_ai_input,
                                                                        bool proceed_ai_task)
{
    // Binding a phone resumes the request on the same path as consent. For a check-only request,
    // or one that needs the input window, the check runs again there and the privacy dialog can
    // follow.
    ai_privacy_viewcontroller_agree_and_continue(ai_type, caret_point, need_show_ai_input, proceed_ai_task);
}
