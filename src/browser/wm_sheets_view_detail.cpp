// The sheets list hosting the detail panel (it slides in from the right over
// the list while the list fades out, and back), its buttons' requests, and
// what the list does when the main window becomes active again.
#include "browser/wm_sheets_view.h"

#include "browser/wm_sheets_list_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_sheets.h"
#include "ui/controls/wm_item_scroll_view.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {
// The pause between selecting a sheet and opening its panel.
constexpr int k_open_delay_ms = 200;
constexpr int k_slide_in_ms = 300;
constexpr int k_slide_out_ms = 100;

// The list's opacity while the panel covers it.
QGraphicsOpacityEffect *fade_effect(QWidget *w)
{
    // A widget has one graphics effect and owns it. The same object is returned each time, which
    // m_list_fade depends on, as it is bound to the effect once and reused.
    auto *e = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!e) {
        e = new QGraphicsOpacityEffect(w);
        e->setOpacity(1.0);
        w->setGraphicsEffect(e);
    }
    return e;
}
} // namespace

bool wm_SheetsView::detail_panel_shown() const
{
    // isHidden tells whether the panel itself was hidden, so an open panel still counts as shown
    // while its window is not visible.
    return !m_detailpanel_view->isHidden();
}

// ---------------------------------------------------------------- opening

void wm_SheetsView::sheet_info()
{
    // Calls during a running slide are ignored. The flag is cleared at the end of the slide, or
    // below when there isn't exactly one target.
    if (m_animating_sheet_info)
        return;
    m_animating_sheet_info = true;
    if (detail_panel_shown()) {
        close_detail_panel_view();
        return;
    }
    const wm_SheetList targets = get_will_apply_sheets(false);
    if (targets.size() != 1) {
        m_animating_sheet_info = false;
        return;
    }
    if (auto *d = m_delegate.get())
        d->sheets_view_show_hide_library(true);
    sheet_view_info_btn_click(targets.first()->guid());
}

void wm_SheetsView::sheetinfo_from_context_menu()
{
    const wm_SheetList targets = get_will_apply_sheets(true);
    if (targets.size() == 1)
        sheet_open_detail_panel(targets.first()->guid());
}

void wm_SheetsView::sheet_view_info_btn_click(const QString &guid)
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    int row = -1;
    for (const QModelIndex &i : selected)
        row = std::max(row, i.row());
    // The panel opens at once for the lowest selected row; any other sheet has to be selected
    // first. With rows 2 and 5 selected, the button on 5 opens directly and the one on 2 goes
    // through the delayed way.
    if (row >= 0 && m_model->guid(row) == guid)
        show_detail_panel_view(guid);
    else
        sheet_open_detail_panel(guid);
}

void wm_SheetsView::sheet_open_detail_panel(const QString &guid)
{
    QPointer<wm_SheetsView> self(this);
    // The opening is armed, not run, so a close_detail_panel_view within the 200 ms cancels it.
    auto open_later = [self, guid] {
        if (self)
            self->m_open_panel->arm(k_open_delay_ms, [self, guid] {
                if (self)
                    self->show_detail_panel_view(guid);
            });
    };
    if (wm_NaviMgr::shared_mgr()->cur_group() == wm_FolderIds::musing) {
        // The list has to change to the inbox first, so the delay starts only when the groups have
        // been reloaded.
        open_in_inbox(guid, open_later);
        return;
    }
    if (guid != wm_NaviMgr::shared_mgr()->get_cur_sheet() && m_model->row_of(guid) >= 0)
        select_guids({guid});
    open_later();
}

// ---------------------------------------------------------------- sliding

void wm_SheetsView::slide_panel(int to_x, int ms, std::function<void()> done)
{
    if (!m_panel_slide) {
        m_panel_slide = new QPropertyAnimation(m_detailpanel_view, "pos", this);
        m_panel_slide->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_panel_slide->stop();
    // An animation stopped before its end does not emit finished, so the interrupted slide's done
    // never runs. Its connection still has to go, or it would run together with the new one when
    // this slide ends.
    disconnect(m_panel_slide, &QPropertyAnimation::finished, this, nullptr);
    m_panel_slide->setDuration(ms);
    // Starting from the present position lets a slide turn around midway: a panel closed while at
    // x = 120 moves right from 120 without a jump.
    m_panel_slide->setStartValue(m_detailpanel_view->pos());
    m_panel_slide->setEndValue(QPoint(to_x, 0));
    connect(m_panel_slide, &QPropertyAnimation::finished, this, std::move(done));
    m_panel_slide->start();
}

void wm_SheetsView::show_detail_panel_view(const QString &guid)
{
    const int w = width(), h = height();
    m_detailpanel_view->update_sheet(guid);
    // The panel starts just outside the right edge. In a view 300 wide it is placed at x = 300 and
    // slides to 0, while the list beneath fades from 0.5 to 0 in the same time.
    m_detailpanel_view->setGeometry(w, 0, w, h);
    m_detailpanel_view->show();
    m_detailpanel_view->raise();
    QGraphicsOpacityEffect *fade = fade_effect(m_scrollview);
    fade->setEnabled(true);
    fade->setOpacity(0.5);
    if (!m_list_fade)
        m_list_fade = new QPropertyAnimation(fade, "opacity", this);
    m_list_fade->stop();
    m_list_fade->setDuration(k_slide_in_ms);
    m_list_fade->setStartValue(0.5);
    m_list_fade->setEndValue(0.0);
    m_list_fade->start();
    QPointer<wm_SheetsView> self(this);
    slide_panel(0, k_slide_in_ms, [self] {
        if (!self)
            return;
        self->m_detailpanel_view->move(0, 0);
        // The list is hidden only once the panel covers it. close_detail_panel_view reads this as
        // the sign that the slide in had finished.
        self->m_scrollview->hide();
        self->m_animating_sheet_info = false;
        self->m_detailpanel_view->end_slide();
    });
}

void wm_SheetsView::close_detail_panel_view()
{
    // Comes before the check for a hidden panel, because an opening may be waiting while nothing
    // is shown yet.
    m_open_panel->cancel();
    if (m_detailpanel_view->isHidden())
        return;
    // After a finished slide in, the list must be brought back before the panel moves away, or the
    // space it uncovers would be empty. If the slide in is still running, the list is visible and
    // its fade is undone when the slide out ends.
    if (m_scrollview->isHidden()) {
        if (m_list_fade)
            m_list_fade->stop();
        QGraphicsOpacityEffect *fade = fade_effect(m_scrollview);
        fade->setOpacity(1.0);
        // At full opacity the list paints directly, without the effect's buffer.
        fade->setEnabled(false);
        m_scrollview->show();
    }
    QPointer<wm_SheetsView> self(this);
    slide_panel(width(), k_slide_out_ms, [self] {
        if (!self)
            return;
        // The width is read again, as the view may have been resized during the slide.
        self->m_detailpanel_view->move(self->width(), 0);
        self->m_detailpanel_view->hide();
        self->m_animating_sheet_info = false;
        if (self->m_list_fade)
            self->m_list_fade->stop();
        QGraphicsOpacityEffect *fade = fade_effect(self->m_scrollview);
        fade->setOpacity(1.0);
        fade->setEnabled(false);
        self->m_scrollview->show();
    });
}

// ---------------------------------------------------------------- the panel's requests

namespace {
// The panel's requests are answered only for the sheet open in the editor. The heading request
// passes on just a location, which would mean nothing in another sheet.
bool is_open_sheet(const QString &guid)
{
    return !guid.isEmpty() && guid == wm_NaviMgr::shared_mgr()->get_cur_sheet();
}
} // namespace

void wm_SheetsView::sheet_detail_panel_view_close_btn_click()
{
    close_detail_panel_view();
}

void wm_SheetsView::sheet_detail_panel_view_export_btn_click(const QString &guid, const QString &format)
{
    auto *d = m_delegate.get();
    if (!is_open_sheet(guid) || !d)
        return;
    if (format == QStringLiteral("jpeg"))
        d->sheets_view_export_image({guid});
    else
        d->sheets_view_export_sheets({guid}, format);
}

void wm_SheetsView::sheet_detail_panel_view_heading_btn_click(const QString &guid, qint64 location)
{
    auto *d = m_delegate.get();
    if (is_open_sheet(guid) && d)
        d->sheets_view_heading_clicked(location);
}

void wm_SheetsView::sheet_detail_panel_view_history(const QString &guid)
{
    if (!is_open_sheet(guid))
        return;
    QPointer<wm_SheetsView> self(this);
    // After the panel started to close.
    wm_Dispatch::main_async([self, guid] {
        if (self)
            if (auto *d = self->m_delegate.get())
                d->sheets_view_history_sheet(guid);
    });
    close_detail_panel_view();
}

QVariant wm_SheetsView::sheet_detail_panel_headings(const QString &guid)
{
    auto *d = m_delegate.get();
    if (!is_open_sheet(guid) || !d)
        return {};
    return d->sheets_view_get_headings(guid);
}

// ---------------------------------------------------------------- window activation

void wm_SheetsView::window_active()
{
    const wm_SheetList &list = m_sheets->get_sheet_list();
    if (list.isEmpty())
        return;
    // Nothing written since the last look (here or by another process): the
    // shown sheets are what the store holds (a list shown since was read
    // from it), and the check below would read every listed row for nothing.
    const auto db = wm_DBSheets::shared_db();
    const wm_DBCore::ChangeMark mark = db->change_mark();
    if (m_active_mark && *m_active_mark == mark)
        return;
    // The mark was taken before the rows are read, so a write that lands during the check gives a
    // different mark and is looked at next time.
    m_active_mark = mark;
    // The stored modification times of the listed sheets; only the sheets
    // whose time differs are read whole.
    QStringList guids;
    QHash<QString, wm_SheetPtr> stored_candidates;
    for (const wm_SheetPtr &s : list) {
        // External sheets are files and have no row in the store to compare with.
        if (wm_FolderIds::is_external(s->guid()))
            continue;
        guids.append(s->guid());
        stored_candidates.insert(s->guid(), s);
    }
    if (guids.isEmpty())
        return;
    const wm_Rows rows = db->query_sql_in(
        QStringLiteral("SELECT guid, update_time, create_time FROM sheets WHERE need_sync >= 0 AND guid IN (%1)"),
        guids);
    for (const auto &row : rows) {
        const wm_SheetPtr shown = stored_candidates.value(row.value(0));
        if (!shown)
            continue;
        qint64 stored_ms = wm_DBCore::int_value(row.value(1));
        // A row without an update time is compared by its create time.
        if (stored_ms == 0)
            stored_ms = wm_DBCore::int_value(row.value(2));
        const QDateTime shown_time = shown->update_time();
        if (shown_time.isValid() && shown_time.toMSecsSinceEpoch() == stored_ms)
            continue;
        const wm_SheetPtr stored = wm_Sheet::init_with_record(db->get_single_sheet(shown->guid()));
        // A different time alone changes nothing on screen; only different content does.
        if (!stored || stored->content() == shown->content())
            continue;
        // Older stored content never replaces what is shown: stored at 12:00:05 and shown at
        // 12:00:09, the shown text stays. When either side has no valid time, the stored one is
        // taken.
        const bool newer = !stored->update_time().isValid() || !shown_time.isValid() ||
                           stored->update_time() > shown_time;
        if (newer) {
            // Updated in place, so the list and everyone else sharing the sheet keep the same
            // object. The card's summary was made from the old content and has to be dropped
            // before the repaint.
            shown->update_content_from(*stored);
            m_card_delegate->drop_summary(shown->guid());
            m_table->viewport()->update();
        }
    }
    // Done after the loop, because the new contents and times can change the order.
    if (m_sheets->need_resort())
        m_sheets->resort_sheets_with_select(QString(), true);
}
