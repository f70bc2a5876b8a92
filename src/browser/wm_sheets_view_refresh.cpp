// The sheets list following the library model: published lists and re-sorts
// (row changes applied by the list model), the loading spinner, the
// selection restored after each change and handed to the editor only when
// it really changed.
#include "browser/wm_sheets_view.h"

#include <QScopedValueRollback>

#include "browser/wm_sheets_list_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "services/wm_navi_mgr.h"
#include "ui/controls/wm_item_scroll_view.h"

#include <QPropertyAnimation>
#include <QScopedValueRollback>
#include <QScrollBar>

namespace {
constexpr int k_show_loading_ms = 200;
constexpr int k_reload_after_animation_ms = 250;
constexpr int k_scroll_ms = 250;

bool has_row_changes(const QVariantMap &info)
{
    return info.contains(QStringLiteral("del")) || info.contains(QStringLiteral("ins")) ||
           info.contains(QStringLiteral("mov"));
}
} // namespace

// ---------------------------------------------------------------- notifications

void wm_SheetsView::nc_start_loading_sheets()
{
    // A list that arrives within 0.2 s shows no spinner.
    m_show_loading->arm(k_show_loading_ms, [this] {
        m_loading_view->start_loading();
        m_loading_view->raise();
        m_detailpanel_view->raise();
    });
}

bool wm_SheetsView::loading_pending() const
{
    return m_show_loading->is_pending();
}

void wm_SheetsView::nc_sheets_refreshed(const QVariantMap &info, bool animated)
{
    m_model_changing = false;
    m_loaded = true;
    m_show_loading->cancel();
    m_for_search = info.value(QStringLiteral("for_search")).toBool();
    const QString select = info.value(QStringLiteral("select")).toString();
    m_focus_editor = info.value(QStringLiteral("focus_editor")).toBool();
    m_reload_after_animation->cancel();
    if (!has_row_changes(info)) {
        refresh_sheets(select, true, false, true);
        return;
    }
    if (!animated) {
        // The changes did not fit the rows shown: one plain reload.
        refresh_sheets(select, false, false, true);
        return;
    }
    // The rows are right already; the cards are rebuilt once the rows settled.
    refresh_sheets(select, false, true, false);
    // A card clicked meanwhile keeps its selection: selecting the sheet of
    // this list again took the user back from the card just opened (a click
    // soon after a new sheet, or late timers on a busy machine).
    const QStringList shown = selected_guids();
    m_reload_after_animation->arm(k_reload_after_animation_ms, [this, select, shown] {
        refresh_sheets(selected_guids() == shown ? select : QString(), false, false, true);
    });
}

void wm_SheetsView::nc_sheets_resorted(const QVariantMap &info, bool animated)
{
    m_model_changing = false;
    const QString select = info.value(QStringLiteral("select")).toString();
    const bool visible_sel = info.value(QStringLiteral("visible_sel")).toBool();
    auto guarded_refresh = [this, select] {
        m_no_click_sheet = true;
        refresh_sheets(select, true, false, true);
        m_no_click_sheet = false;
    };
    if (!animated && m_cur_selected_sheets) {
        // A reload of the rows drops the table's selection: it is put back
        // as it was, without opening anything.
        m_no_click_sheet = true;
        select_guids(*m_cur_selected_sheets);
        m_no_click_sheet = false;
    }
    if (has_row_changes(info)) {
        if (visible_sel)
            m_reload_after_animation->arm(k_reload_after_animation_ms, guarded_refresh);
        return;
    }
    if (visible_sel)
        guarded_refresh();
}

void wm_SheetsView::nc_singlesheet_refreshed(const QVariantMap &info)
{
    const QString guid = info.value(QStringLiteral("guid")).toString();
    if (guid.isEmpty())
        return;
    m_cur_updated_sheets.append(guid);
    // The selection stays, yet the editor takes the synced text.
    if (m_cur_selected_sheets && m_cur_selected_sheets->contains(guid))
        table_selection_changed();
}

void wm_SheetsView::flush_delayed_work()
{
    m_show_loading->fire_now();
    m_reload_after_animation->fire_now();
    m_open_panel->fire_now();
}

// ---------------------------------------------------------------- refreshing

void wm_SheetsView::hide_loading_if_done()
{
    m_loading_view->end_loading();
}

void wm_SheetsView::refresh_sheets(const QString &select_in, bool restore_pos, bool animation, bool reload_data)
{
    // 1. every card drawn anew, unless the rows just changed one by one
    if (!animation || reload_data) {
        m_card_delegate->drop_all_summaries();
        stop_animations();
        m_growth.clear();
        m_table->viewport()->update();
    }
    // 2. nothing to show before the first list
    if (!m_loaded) {
        m_loading_view->start_loading();
        m_loading_view->raise();
        return;
    }
    const int rows = m_model->rowCount();
    // 3. placeholders
    if (rows > 0) {
        m_empty_view->hide();
        m_lockedsheetsview->hide();
    } else {
        if (m_sheets->cur_groups_all_locked()) {
            m_empty_view->hide();
            m_lockedsheetsview->show();
            m_lockedsheetsview->raise();
        } else {
            m_lockedsheetsview->hide();
            m_empty_view->set_groups_count(m_sheets->cur_groups_count(), m_for_search);
            m_empty_view->show();
            m_empty_view->raise();
        }
        m_detailpanel_view->raise();
        close_detail_panel_view();
    }
    auto finish_empty = [this] {
        m_focus_editor = false;
        refresh_editor({});
        hide_loading_if_done();
        rehover();
    };
    // 4. an empty list selects nothing
    if (rows == 0) {
        finish_empty();
        return;
    }
    // 5. search results never take the focus into the editor
    if (m_for_search)
        m_focus_editor = false;
    // 6. what to select, and whether to scroll to it
    QString select = select_in;
    bool scroll = false;
    if (m_sheets->changing_sheet_property()) {
        // a favourite or pin change keeps the selection where it is
    } else if (select.isEmpty()) {
        select = m_cur_selected_sheets ? m_cur_selected_sheets->join(QLatin1Char(',')) : QString();
        if (select.isEmpty() && !m_sheets->creating_new_sheet())
            select = m_model->guid(0);
    } else {
        scroll = true;
    }
    // 7. beside the muse panel no sheet stays selected
    if (wm_NaviMgr::shared_mgr()->cur_group() == wm_FolderIds::musing) {
        m_cur_selected_sheets.reset();
        // Clearing it here is not the user's pick: a sheet left selected in
        // the inbox would otherwise count as a click beside the muse panel
        // and take the tree straight back to the inbox.
        {
            const QScopedValueRollback quiet(m_model_changing, true);
            m_table->selectionModel()->clearSelection();
        }
        selection_marks_changed();
        finish_empty();
        return;
    }
    // 8.
    if (select.isEmpty()) {
        finish_empty();
        return;
    }
    // 9.1 the rows of the guids (the first row when none is listed)
    QStringList wanted;
    for (const QString &g : select.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (m_model->row_of(g) >= 0)
            wanted.append(g);
    }
    if (wanted.isEmpty())
        wanted.append(m_model->guid(0));
    // 9.2, 9.3 the saved position, and saving it from now on
    m_scrollview->set_save_scroll_pos_name(QStringLiteral("sheets_scroll_pos"));
    if (restore_pos)
        m_scrollview->restore_scroll_pos();
    // 9.4 the selection, as a click makes it; one that stands already
    // changes nothing, yet a New Sheet's load still gives the editor the keys
    select_guids(wanted);
    if (m_focus_editor) {
        m_focus_editor = false;
        focus_editor_soon();
    }
    // 9.5
    if (scroll)
        make_selected_sheets_visible(animation);
    // 9.6
    hide_loading_if_done();
    rehover();
}

void wm_SheetsView::make_selected_sheets_visible(bool animated)
{
    const int row_h = wm_SheetView::kRowHeight;
    int top = m_model->rowCount() * row_h, bottom = 0;
    for (const QModelIndex &i : m_table->selectionModel()->selectedRows()) {
        top = std::min(top, i.row() * row_h);
        bottom = std::max(bottom, (i.row() + 1) * row_h);
    }
    if (bottom <= top)
        return;
    QScrollBar *bar = m_table->verticalScrollBar();
    const int visible = m_table->viewport()->height();
    int v = bar->value();
    if (top < v)
        v = top;
    else if (bottom > v + visible)
        v = std::min(top, bottom - visible);
    v = std::clamp(v, bar->minimum(), bar->maximum());
    if (v == bar->value())
        return;
    if (!animated) {
        if (m_scroll_animation)
            m_scroll_animation->stop();
        bar->setValue(v);
        return;
    }
    if (!m_scroll_animation) {
        m_scroll_animation = new QPropertyAnimation(bar, "value", this);
        m_scroll_animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_scroll_animation->stop();
    m_scroll_animation->setDuration(k_scroll_ms);
    m_scroll_animation->setStartValue(bar->value());
    m_scroll_animation->setEndValue(v);
    m_scroll_animation->start();
}

// ---------------------------------------------------------------- selection to the editor

void wm_SheetsView::table_selection_changed()
{
    if (m_model_changing)
        return;
    selection_marks_changed();
    const QStringList guids = selected_guids();
    m_sheets->set_cur_selected_sheets(guids);
    refresh_editor(guids);
    if (auto *d = m_delegate.get(); d && wm_NaviMgr::shared_mgr()->cur_group() == wm_FolderIds::musing)
        d->sheets_view_item_clicked(guids.value(0));
}

void wm_SheetsView::selection_marks_changed()
{
    // The cards paint their selected state from the selection: only the
    // visible rows are drawn again.
    m_table->viewport()->update();
    update_action_view();
}

void wm_SheetsView::refresh_editor(const QStringList &guids)
{
    if (!m_no_click_sheet) {
        bool unchanged = m_cur_selected_sheets.has_value() && m_cur_selected_sheets->size() == guids.size() &&
                         !guids.isEmpty();
        for (const QString &g : guids) {
            if (!unchanged)
                break;
            if (!m_cur_selected_sheets->contains(g) || m_cur_updated_sheets.contains(g))
                unchanged = false;
        }
        if (!unchanged) {
            m_cur_updated_sheets.clear();
            m_cur_selected_sheets = guids;
            if (auto *d = m_delegate.get())
                d->sheets_view_selected_sheets(guids);
        }
        // Also when the sheet is shown already: a load that read the new
        // sheet before its own (the group's, after a click on it) selected
        // it without the focus, and New Sheet left the keys in the list.
        if (m_focus_editor && !guids.isEmpty())
            focus_editor_soon();
    }
    m_focus_editor = false;
}

void wm_SheetsView::focus_editor_soon()
{
    // Two hops: the editor has bound the sheet by then.
    QPointer<wm_SheetsView> self(this);
    wm_Dispatch::main_async([self] {
        wm_Dispatch::main_async([self] {
            if (!self)
                return;
            if (auto *d = self->m_delegate.get())
                d->sheets_view_should_focus_editor();
            if (self->m_key_hold_ready)
                self->give_held_typing();
        });
    });
}
