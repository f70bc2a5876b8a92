// The sheets list's commands on the selected sheets. Each reports to the
// owner or runs the library model's operation; the detail panel, the
// export and the history are the owner's or the panel's.
#include "browser/wm_sheets_view.h"

#include "app/wm_navi_mgr.h"
#include "browser/wm_sheets_list_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_sheets.h"
#include "store/wm_options.h"
#include "ui/controls/wm_item_scroll_view.h"

namespace {

wm_SheetList sheets_of(wm_Sheets *sheets, const QStringList &guids)
{
    wm_SheetList out;
    for (const QString &g : guids) {
        if (wm_SheetPtr s = sheets->sheet_by_guid(g))
            out.append(s);
    }
    return out;
}

} // namespace

QStringList wm_SheetsView::guids_for_commands() const
{
    return selected_guids();
}

void wm_SheetsView::new_sheet()
{
    if (m_sheets->creating_new_sheet())
        return;
    const bool fav = wm_NaviMgr::shared_mgr()->cur_group() == wm_FolderIds::fav;
    const QStringList sel = selected_guids();
    const wm_SheetPtr ref = sel.size() == 1 ? m_sheets->sheet_by_guid(sel.first()) : nullptr;
    m_sheets->new_sheet_with_selected_sheet(ref, QString(), fav);
}

void wm_SheetsView::del_sheet()
{
    const wm_SheetList list = sheets_of(m_sheets, guids_for_commands());
    if (!list.isEmpty())
        m_sheets->trash_sheets(list);
}

void wm_SheetsView::prev_sheet()
{
    close_detail_panel_view();
    const QStringList sel = selected_guids();
    const int row = sel.isEmpty() ? 0 : std::max(0, m_model->row_of(sel.first()) - 1);
    if (row < m_model->rowCount())
        select_guids({m_model->guid(row)});
}

void wm_SheetsView::next_sheet()
{
    close_detail_panel_view();
    const QStringList sel = selected_guids();
    const int row = sel.isEmpty() ? 0 : std::min(m_model->rowCount() - 1, m_model->row_of(sel.last()) + 1);
    if (row >= 0 && row < m_model->rowCount())
        select_guids({m_model->guid(row)});
}

void wm_SheetsView::export_to_image()
{
    if (auto *d = m_delegate.get(); d && !selected_guids().isEmpty())
        d->sheets_view_export_image(selected_guids());
}

#define WM_EXPORT_COMMAND(name, fmt)                                                                               \
    void wm_SheetsView::name()                                                                                     \
    {                                                                                                              \
        if (auto *d = m_delegate.get(); d && !selected_guids().isEmpty())                                          \
            d->sheets_view_export_sheets(selected_guids(), QStringLiteral(fmt));                                   \
    }
WM_EXPORT_COMMAND(export_to_pdf, "pdf")
WM_EXPORT_COMMAND(export_to_docx, "docx")
WM_EXPORT_COMMAND(export_to_md, "md")
WM_EXPORT_COMMAND(export_to_txt, "txt")
WM_EXPORT_COMMAND(export_to_lumra, "lumra")
#undef WM_EXPORT_COMMAND

void wm_SheetsView::share()
{
    if (auto *d = m_delegate.get(); d && !selected_guids().isEmpty())
        d->sheets_view_share_sheets(selected_guids());
}

void wm_SheetsView::statistics()
{
    if (auto *d = m_delegate.get(); d && !selected_guids().isEmpty())
        d->sheets_view_statistics_sheets(selected_guids());
}

void wm_SheetsView::history()
{
    const QStringList sel = selected_guids();
    if (auto *d = m_delegate.get(); d && sel.size() == 1)
        d->sheets_view_history_sheet(sel.first());
}

void wm_SheetsView::format()
{
    const QStringList sel = selected_guids();
    if (auto *d = m_delegate.get(); d && sel.size() == 1)
        d->sheets_view_format_sheet(sel.first());
}

void wm_SheetsView::open_sheet_in_window()
{
    if (auto *d = m_delegate.get(); d && !selected_guids().isEmpty())
        d->sheets_view_open_sheets(selected_guids());
}

void wm_SheetsView::duplicate_sheet() {}

void wm_SheetsView::merge_sheets() {}

void wm_SheetsView::fav_sheet()
{
    m_sheets->fav_sheets(sheets_of(m_sheets, selected_guids()), [] {});
}

void wm_SheetsView::unfav_sheet()
{
    m_sheets->unfav_sheets(sheets_of(m_sheets, selected_guids()), [] {});
}

void wm_SheetsView::pin_sheet()
{
    m_sheets->pin_sheets(sheets_of(m_sheets, selected_guids()));
}

void wm_SheetsView::unpin_sheet()
{
    m_sheets->unpin_sheets(sheets_of(m_sheets, selected_guids()));
}

void wm_SheetsView::sheet_info() {}

void wm_SheetsView::begin_slide()
{
    hide_buttons();
    m_scrollview->begin_slide();
}

void wm_SheetsView::end_slide()
{
    m_scrollview->end_slide();
}

void wm_SheetsView::window_active() {}

void wm_SheetsView::freeze(bool on)
{
    m_freezing = on;
    m_table->setEnabled(!on);
}

void wm_SheetsView::focus()
{
    m_table->setFocus(Qt::OtherFocusReason);
}

void wm_SheetsView::close_detail_panel_view() {}

void wm_SheetsView::sheet_view_fav_btn_click(const QString &guid)
{
    const wm_SheetPtr s = m_sheets->sheet_by_guid(guid);
    if (!s)
        return;
    if (s->fav()) {
        m_sheets->unfav_sheets({s}, [] {});
    } else {
        if (!wm_Options::shared_options()->show_fav())
            wm_Options::shared_options()->set_show_fav(true);
        m_sheets->fav_sheets({s}, [] {});
    }
}

void wm_SheetsView::sheet_view_pinned_btn_click(const QString &guid)
{
    const wm_SheetPtr s = m_sheets->sheet_by_guid(guid);
    if (!s)
        return;
    if (s->pin())
        m_sheets->unpin_sheets({s});
    else
        m_sheets->pin_sheets({s});
}

void wm_SheetsView::sheet_view_info_btn_click(const QString &guid)
{
    select_guids({guid});
    sheet_info();
}
