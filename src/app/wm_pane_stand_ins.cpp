#include "app/wm_pane_stand_ins.h"

#include "ai/wm_aichat_view.h"
#include "app/wm_main_view.h"
#include "app/wm_navi_mgr.h"
#include "format/wm_text_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"
#include "ui/themes/wm_colors.h"

#include <QHeaderView>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int k_guid_role = Qt::UserRole + 1;
// Room for the pane buttons above the tree.
constexpr int k_top_strip = 36;

void add_groups(QStandardItem *parent, const wm_GroupList &groups)
{
    for (const wm_GroupPtr &g : groups) {
        if (!g || g->guid() == QLatin1String("-"))
            continue;
        auto *item = new QStandardItem(g->title());
        item->setData(g->guid(), k_guid_role);
        item->setEditable(false);
        add_groups(item, g->children());
        parent->appendRow(item);
    }
}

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

// ---- library ----

wm_LibraryStandIn::wm_LibraryStandIn(wm_MainView *host) : m_host(host)
{
    setObjectName(QStringLiteral("wm_LibraryView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, k_top_strip, 0, 0);
    layout->setSpacing(0);
    m_groups = new QTreeView(this);
    m_groups->setHeaderHidden(true);
    m_groups->setFrameShape(QFrame::NoFrame);
    m_group_model = new QStandardItemModel(this);
    m_groups->setModel(m_group_model);
    m_sheets = new QListView(this);
    m_sheets->setFrameShape(QFrame::NoFrame);
    m_sheets->setObjectName(QStringLiteral("wm_TableView"));
    m_sheet_model = new QStandardItemModel(this);
    m_sheets->setModel(m_sheet_model);
    m_sheets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_groups, 2);
    layout->addWidget(m_sheets, 3);

    connect(m_groups->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { group_chosen(); });
    connect(m_sheets->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { sheet_chosen(); });
    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_GROUPS_REFRESHED_NOTIFICATION, [this](const wm_Notification &) { reload_groups(); });
    nc->add_observer(this, WM_SHEETS_REFRESHED_NOTIFICATION, [this](const wm_Notification &) { reload_sheets(); });
    reload_groups();
    reload_sheets();
    theme_changed();
}

void wm_LibraryStandIn::theme_changed()
{
    const wm_Colors *c = wm_Colors::shared_color();
    colour(this, c->library_app_got_focus_background(), c->group_button_text());
    colour(m_groups, c->library_app_got_focus_background(), c->group_button_text());
    colour(m_sheets, c->sheet_card_background(), c->text());
}

void wm_LibraryStandIn::reload_groups()
{
    m_filling = true;
    m_group_model->clear();
    add_groups(m_group_model->invisibleRootItem(), wm_Groups::shared_groups()->get_groups());
    m_groups->expandAll();
    const QStringList cur = wm_Sheets::shared_sheets()->cur_groups();
    for (int r = 0; r < m_group_model->rowCount(); ++r) {
        const QModelIndex i = m_group_model->index(r, 0);
        if (cur.contains(i.data(k_guid_role).toString()))
            m_groups->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    }
    m_filling = false;
}

void wm_LibraryStandIn::reload_sheets()
{
    m_filling = true;
    m_sheet_model->clear();
    const wm_Sheets *sheets = wm_Sheets::shared_sheets();
    const QStringList selected = sheets->selected_sheet_list();
    for (const wm_SheetPtr &s : sheets->get_sheet_list()) {
        QString content = s->content();
        if (content.isNull())
            content = wm_DB::shared_db()->get_content_of_sheet(s->guid());
        auto *item = new QStandardItem(wm_Sheet::get_title_of_sheet_content(content));
        item->setData(s->guid(), k_guid_role);
        item->setEditable(false);
        m_sheet_model->appendRow(item);
        if (selected.contains(s->guid()))
            m_sheets->selectionModel()->select(item->index(), QItemSelectionModel::Select);
    }
    m_filling = false;
    // The first listing counts as the sheet list being ready.
    wm_NaviMgr::shared_mgr()->set_sheet_list_ready();
}

void wm_LibraryStandIn::group_chosen()
{
    if (m_filling)
        return;
    const QModelIndexList rows = m_groups->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return;
    const QString guid = rows.first().data(k_guid_role).toString();
    wm_NaviMgr::shared_mgr()->set_cur_group(guid);
    wm_Sheets::shared_sheets()->open_groups({guid}, false);
}

void wm_LibraryStandIn::sheet_chosen()
{
    if (m_filling)
        return;
    QStringList guids;
    for (const QModelIndex &i : m_sheets->selectionModel()->selectedIndexes())
        guids << i.data(k_guid_role).toString();
    auto *sheets = wm_Sheets::shared_sheets();
    sheets->set_cur_selected_sheets(guids);
    sheets->open_sheets(guids);
}

void wm_LibraryStandIn::step_selection(int delta)
{
    const int rows = m_sheet_model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex cur = m_sheets->currentIndex();
    const int row = std::clamp(cur.isValid() ? cur.row() + delta : 0, 0, rows - 1);
    m_sheets->setCurrentIndex(m_sheet_model->index(row, 0));
}

bool wm_LibraryStandIn::sheet_list_is_empty() const
{
    return m_sheet_model->rowCount() == 0;
}

void wm_LibraryStandIn::new_sheet()
{
    auto *sheets = wm_Sheets::shared_sheets();
    sheets->new_sheet_with_selected_sheet(sheets->sheet_by_guid(sheets->selected_sheet_guid()), QString(), false);
}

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
                                                         [this](const wm_Notification &) { show_selected_sheet(); });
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
