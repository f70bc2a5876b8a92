#include "app/wm_pane_stand_ins.h"

#include "ai/wm_aichat_view.h"
#include "app/wm_main_view.h"
#include "app/wm_navi_mgr.h"
#include "format/wm_text_view.h"
#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"
#include "ui/themes/wm_colors.h"

#include <QVBoxLayout>

namespace {

void colour(QWidget *w, const QColor &background, const QColor &text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// ---- editor ----

wm_EditorStandIn::wm_EditorStandIn(wm_MainView *host) : m_host(host)
{
    setObjectName(QStringLiteral("wm_EditorView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 36, 24, 0);
    m_text = new wm_TextView(this);
    m_text->setObjectName(QStringLiteral("wm_Editor"));
    m_text->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_text);
    connect(m_text, &QTextEdit::textChanged, this, [this] {
        if (m_sheet)
            m_sheet->real_edited();
    });
    wm_NotificationCenter::shared_center()->add_observer(this, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION,
                                                         [this](const wm_Notification &) {
                                                             show_selected_sheet();
                                                             // Files handed over at start wait for the
                                                             // first processed selection.
                                                             wm_NaviMgr::shared_mgr()->set_sheet_list_ready();
                                                         });
    theme_changed();
    show_selected_sheet();
}

wm_EditorStandIn::~wm_EditorStandIn()
{
    save();
}

void wm_EditorStandIn::theme_changed()
{
    const wm_Colors *c = wm_Colors::shared_color();
    colour(this, c->editor_background(), c->editor_text());
    colour(m_text, c->editor_background(), c->editor_text());
    // The displayed text carries the colours it was rendered in.
    if (m_sheet && m_sheet->text_storage())
        m_sheet->generate_content();
    if (m_host)
        m_host->editorview_color_changed(c->editor_background());
}

void wm_EditorStandIn::show_selected_sheet()
{
    const wm_Sheets *sheets = wm_Sheets::shared_sheets();
    wm_SheetPtr next;
    if (sheets->selected_sheet_count() == 1)
        next = sheets->sheet_by_guid(sheets->selected_sheet_guid());
    if (next == m_sheet)
        return;
    save();
    m_sheet = next;
    if (!m_sheet) {
        m_text->set_text_storage(nullptr);
        m_text->setReadOnly(true);
        wm_NaviMgr::shared_mgr()->set_cur_sheet(QString(), QString());
        if (m_host)
            m_host->editorview_set_sheet(QString(), QString(), false);
        return;
    }
    if (m_sheet->content().isNull()) {
        m_sheet->set_content(wm_DB::shared_db()->get_content_of_sheet(m_sheet->guid()));
        m_sheet->set_content_ready(true);
    }
    m_sheet->generate_content();
    m_text->setReadOnly(false);
    m_text->set_text_storage(m_sheet->text_storage().get());
    wm_NaviMgr::shared_mgr()->set_cur_sheet(m_sheet->guid(), m_sheet->content());
    if (m_host)
        m_host->editorview_set_sheet(m_sheet->guid(), QString(), false);
}

void wm_EditorStandIn::save()
{
    if (m_sheet)
        m_sheet->save_for_close();
}

void wm_EditorStandIn::focus_editor()
{
    m_text->setFocus();
}

void wm_EditorStandIn::undo()
{
    m_text->undo();
}

void wm_EditorStandIn::redo()
{
    m_text->redo();
}

// ---- chat ----

wm_ChatStandIn::wm_ChatStandIn() : m_view(new wm_AIChatView) {}

QWidget *wm_ChatStandIn::widget()
{
    return m_view;
}

void wm_ChatStandIn::theme_changed()
{
    if (m_view)
        m_view->theme_changed();
}

void wm_ChatStandIn::app_got_focus()
{
    if (m_view)
        m_view->app_got_focus();
}

void wm_ChatStandIn::app_lost_focus()
{
    if (m_view)
        m_view->app_lost_focus();
}
