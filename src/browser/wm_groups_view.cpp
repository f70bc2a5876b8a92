/*
 * Runs the pane with the folder tree, keeping three things in step: the tree's selection, the
 * selected and expanded flags of the library's groups, and the sheets list behind the delegate. A
 * selection change first writes the flags, then shows or hides the search box and passes the
 * selected guids on. Library, external folder and theme notifications lead to a reload, which
 * rebuilds expansion and selection from those flags. Two switches hold back the call to the
 * delegate: m_no_click_group drops it, while m_freezing puts it off until the view is unfrozen.
 * The controls and the model must exist before the first theme pass, which also does the first
 * reload.
 */
#include "browser/wm_groups_view.h"

#include "browser/wm_alerts.h"

#include "browser/wm_group_icons_view.h"
#include "browser/wm_group_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_new_group_input_view.h"
#include "library/wm_external_folder.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_core.h"
#include "sync/wm_sync_notifications.h"
#include "ui/controls/wm_box.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_item_scroll_view.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>

#include <utility>

wm_GroupsView::wm_GroupsView(QWidget *parent)
    : wm_BaseView(parent)
{
    init_groupsview();
}

wm_GroupsView::~wm_GroupsView()
{
    // The observers' lambdas capture this view, so they must be gone before it is.
    wm_NotificationCenter::shared_center()->remove_observer(this);
    close_popovers();
}

void wm_GroupsView::init_groupsview()
{
    setObjectName(QStringLiteral("groups_view"));
    install_promise_writer();

    m_search_view = new wm_SearchView(this);
    m_search_view->setObjectName(QStringLiteral("search_view"));
    m_search_view->set_action_delegate(this);
    m_search_view->hide();

    m_btn_new = wm_Button::create_group_button(wm_localized(QStringLiteral("new_sheet")),
                                               wm_Colors::shared_color()->add_sheet_button(), this,
                                               [this] { new_sheet(); }, this);
    m_btn_new->setObjectName(QStringLiteral("btn_new"));

    m_sep1_container = new wm_BaseView(this);
    m_sep1_container->setObjectName(QStringLiteral("sep1_container"));
    m_sep1 = new wm_Box(m_sep1_container);
    m_sep1->setObjectName(QStringLiteral("sep1"));
    m_sep1->setFrameShape(QFrame::HLine);
    m_sep1->setFrameShadow(QFrame::Plain);

    m_scrollview = new wm_ItemScrollView(this);
    m_scrollview->setObjectName(QStringLiteral("scrollview"));
    m_scrollview->set_action_delegate(this);

    m_model = new wm_GroupsTreeModel(wm_Groups::shared_groups(), this);
    m_row_delegate = new wm_GroupView(this);
    m_groups_outline = new wm_GroupsOutline(this);
    m_groups_outline->set_action_delegate(this);
    m_groups_outline->setModel(m_model);
    m_groups_outline->setItemDelegate(m_row_delegate);
    m_model->set_drop_rules(
        [this](const QMimeData *mime, const wm_GroupPtr &item, int i) { return validate_drop(mime, item, i); },
        [this](const QMimeData *mime, const wm_GroupPtr &item, int i) { return accept_drop(mime, item, i); });
    m_model->set_writer([this](const wm_GroupList &groups) { return pasteboard_writer(groups); });
    // Connected after setModel(), because setModel() gives the view a new selection model and a
    // connection to an earlier one would hear nothing.
    connect(m_groups_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outline_view_selection_did_change(); });
    connect(m_groups_outline, &QTreeView::expanded, this,
            [this](const QModelIndex &i) { outline_view_item_did_expand(m_model->group_ptr(i)); });
    connect(m_groups_outline, &QTreeView::collapsed, this,
            [this](const QModelIndex &i) { outline_view_item_did_collapse(m_model->group_ptr(i)); });

    build_context_menu();
    m_scrollview->set_item_view(m_groups_outline);
    // Also fills the tree for the first time: it ends in a reload that expands and selects rows
    // from the stored flags, without telling the delegate.
    theme_changed();
    m_prior_selected_groups.clear();

    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_GROUPS_REFRESHED_NOTIFICATION, [this](const wm_Notification &) { refresh_groups(false); });
    nc->add_observer(this, WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION,
                     [this](const wm_Notification &) { refresh_groups(true); });
    nc->add_observer(this, WM_DOWNLOADING_START_NOTIFICATION, [this](const wm_Notification &) { nc_downloading_start(); });
    nc->add_observer(this, WM_DOWNLOADING_END_NOTIFICATION, [this](const wm_Notification &) { nc_downloading_end(); });
    nc->add_observer(this, WM_UPLOADING_START_NOTIFICATION, [this](const wm_Notification &) { nc_uploading_start(); });
    nc->add_observer(this, WM_UPLOADING_END_NOTIFICATION, [this](const wm_Notification &) { nc_uploading_end(); });
    nc->add_observer(this, WM_SYNC_RESULT_UPDATED, [this](const wm_Notification &) { nc_sync_result_updated(); });
    nc->add_observer(this, WM_LOCKPASSWORD_CHANGED_NOTIFICATION,
                     [this](const wm_Notification &) { nc_lock_password_changed(); });
    nc->add_observer(this, WM_APP_WILL_TERMINATE_NOTIFICATION,
                     [this](const wm_Notification &) { nc_app_will_terminate(); });
    nc->add_observer(this, WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) { theme_changed(); });
}

// Looks in both menus, first among the actions a menu owns, then among those it lists, going one
// level down into submenus. Gives null when no action has the key as its object name.
QAction *wm_GroupsView::menu_action(const QString &key) const
{
    for (QMenu *m : {m_context_menu, m_sort_menu}) {
        if (!m)
            continue;
        if (QAction *a = m->findChild<QAction *>(key, Qt::FindDirectChildrenOnly))
            return a;
        for (QAction *a : m->actions()) {
            if (a->objectName() == key)
                return a;
            if (a->menu()) {
                for (QAction *sub : a->menu()->actions()) {
                    if (sub->objectName() == key)
                        return sub;
                }
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- layout and theme

void wm_GroupsView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

void wm_GroupsView::showEvent(QShowEvent *event)
{
    wm_BaseView::showEvent(event);
    if (m_layout_pending_show) {
        // Cleared before the layout runs, because place_controls() may set it again when the
        // outline still has no width.
        m_layout_pending_show = false;
        place_controls();
    }
}

void wm_GroupsView::place_controls()
{
    const int w = width(), h = height();
    m_btn_new->setGeometry(5, 40, w - 12, 25);
    m_sep1_container->setGeometry(5, m_btn_new->geometry().bottom() + 1, w - 12, 25);
    m_sep1->setGeometry(0, 0, m_sep1_container->width(), 20);
    // QRect::bottom() is top + height - 1, hence the + 1. The button covers y 40 to 64 and the
    // separator container 65 to 89, so the list starts at 90 - 15 = 75 and overlaps the
    // container's lower 15 pixels, under the line.
    const int list_top = m_sep1_container->geometry().bottom() + 1 - 15;
    m_scrollview->setGeometry(5, list_top, w - 5, std::max(0, h - list_top));
    m_row_delegate->place_controls_with_width(w);
    wm_NotificationCenter::shared_center()->post(WM_GROUPVIEW_RESIZED, nullptr,
                                                 {{QStringLiteral("width"), double(w)}});
    place_cloud_view();
    // Until the outline has a width (the pane not shown yet) the search box
    // cannot be placed: lay out again when the view is shown, rather than
    // polling.
    if (m_groups_outline->viewport()->width() <= 0 || !isVisible()) {
        m_layout_pending_show = true;
        return;
    }
    place_search_view();
    m_groups_outline->viewport()->update();
}

// Lays the search box over top-level row 0, one pixel in at top and bottom: a row at y 0 with
// height 30 gives a box at y 1 with height 28. Does nothing while the tree is empty.
void wm_GroupsView::place_search_view()
{
    const QModelIndex first = m_model->index(0, 0);
    if (!first.isValid())
        return;
    const QRect cell = m_groups_outline->visualRect(first);
    // The box must be a child of the viewport, since visualRect() is in viewport coordinates.
    // setParent() hides a widget, so do_show_search() calls show() only after this.
    if (m_search_view->parentWidget() != m_groups_outline->viewport())
        m_search_view->setParent(m_groups_outline->viewport());
    m_search_view->setGeometry(0, cell.y() + 1, m_groups_outline->viewport()->width() - 4, cell.height() - 2);
    m_search_view->place_controls();
}

void wm_GroupsView::theme_changed()
{
    auto *colors = wm_Colors::shared_color();
    m_sep_alpha = colors->is_dark_theme() ? 0.5 : 1.0;
    m_row_delegate->set_sep_alpha(m_sep_alpha);
    m_row_delegate->theme_changed();
    m_btn_new->update_group_button_theme(colors->add_sheet_button());
    if (m_menu_lock)
        m_menu_lock->setIcon(QIcon(QPixmap::fromImage(colors->group_lock())));
    if (m_menu_unlock)
        m_menu_unlock->setIcon(QIcon(QPixmap::fromImage(colors->group_unlock())));
    QPalette pal = m_sep1->palette();
    QColor line = colors->group_button_highlight_background();
    // The colour is read afresh from the theme each time, so the factor is applied once and the
    // line does not fade further with every theme change.
    line.setAlphaF(line.alphaF() * m_sep_alpha);
    pal.setColor(QPalette::WindowText, line);
    m_sep1->setPalette(pal);
    for (wm_Popover *p : {m_new_group_popover.data(), m_group_icon_popover.data()}) {
        if (!p)
            continue;
        colors->set_appearance_for_popover(p);
        if (auto *input = qobject_cast<wm_NewGroupInputView *>(p->content_view()))
            input->theme_changed();
        else if (auto *icons = qobject_cast<wm_GroupIconsView *>(p->content_view()))
            icons->theme_changed();
    }
    // While this is set, refresh_sheet_list() returns at once and remembers nothing, so this
    // reload neither touches the search box nor lists the sheets again.
    m_no_click_group = true;
    refresh_groups(false);
    m_no_click_group = false;
    if (m_cloud_view) {
        if (m_downloading) {
            // A start handler leaves a standing mark as it is. Running the end handler first
            // removes the mark when only this transfer runs and there is no error, so that start
            // makes it again with the new theme's picture.
            nc_downloading_end();
            nc_downloading_start();
        } else if (m_uploading) {
            nc_uploading_end();
            nc_uploading_start();
        }
    }
    m_search_view->theme_changed();
    if (searching()) {
        // With no rows there is nothing to lay the box over.
        if (m_model->rowCount() == 0) {
            m_search_view->hide();
        } else {
            m_groups_outline->set_hidden_row_guid(wm_FolderIds::search);
            m_row_delegate->set_hidden_text_guid(wm_FolderIds::search);
            place_search_view();
            m_search_view->focus_search();
        }
    }
}

void wm_GroupsView::close_popovers()
{
    close_popover(m_group_icon_popover);
    close_popover(m_new_group_popover);
}

// ---------------------------------------------------------------- rows

QModelIndexList wm_GroupsView::visible_rows() const
{
    QModelIndexList rows;
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_groups_outline->indexBelow(i))
        rows.append(i);
    return rows;
}

// Gives -1 for a row under a collapsed folder, as for one that is not in the tree.
int wm_GroupsView::row_number(const QModelIndex &index) const
{
    int n = 0;
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_groups_outline->indexBelow(i), ++n) {
        if (i == index)
            return n;
    }
    return -1;
}

int wm_GroupsView::row_of_guid(const QString &guid) const
{
    int n = 0;
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_groups_outline->indexBelow(i), ++n) {
        const wm_Group *g = m_model->group(i);
        if (g && g->guid() == guid)
            return n;
    }
    return -1;
}

// Finds rows on show only; the model's index_of_guid() also finds those under collapsed folders.
QModelIndex wm_GroupsView::index_for_guid(const QString &guid) const
{
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_groups_outline->indexBelow(i)) {
        const wm_Group *g = m_model->group(i);
        if (g && g->guid() == guid)
            return i;
    }
    return {};
}

QStringList wm_GroupsView::selected_guids() const
{
    QStringList out;
    for (const wm_GroupPtr &g : selected_groups())
        out.append(g->guid());
    return out;
}

QStringList wm_GroupsView::locked_groups()
{
    QStringList out = wm_Groups::shared_groups()->get_all_real_locked_groups();
    // Sorted so that refresh_groups() can compare two results with != whatever order the library
    // lists them in.
    out.sort();
    return out;
}

// The groups come in row order, not in the order they were picked, which lets refresh_groups()
// compare guid lists directly.
wm_GroupList wm_GroupsView::selected_groups() const
{
    wm_GroupList out;
    const QItemSelectionModel *sel = m_groups_outline->selectionModel();
    for (const QModelIndex &i : visible_rows()) {
        if (sel->isSelected(i))
            out.append(m_model->group_ptr(i));
    }
    return out;
}

// Guids without a row on show are passed over; if none match, the selection is cleared.
void wm_GroupsView::select_guids(const QStringList &guids)
{
    QItemSelection sel;
    for (const QModelIndex &i : visible_rows()) {
        const wm_Group *g = m_model->group(i);
        if (g && guids.contains(g->guid()))
            sel.select(i, i);
    }
    m_groups_outline->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void wm_GroupsView::set_clicked_row(int row)
{
    m_clicked_row = row;
    m_groups_outline->viewport()->update();
}

// Works in four steps: remember the selection and the menu's target, reload the model, rebuild
// expansion and selection from the groups' flags, then decide whether the sheets list must hear of
// it. With external_only the last steps are skipped if no external folder is selected and the
// selection is the same.
void wm_GroupsView::refresh_groups(bool external_only)
{
    // The rows selected now and their groups, to tell whether the reload
    // changes the selection: the same row numbers may hold other groups once
    // the rows moved (a group put back where the shown one was).
    QList<int> old_rows;
    QStringList old_guids;
    {
        int n = 0;
        const QItemSelectionModel *sel = m_groups_outline->selectionModel();
        for (const QModelIndex &i : visible_rows()) {
            if (sel->isSelected(i)) {
                old_rows.append(n);
                if (const wm_Group *g = m_model->group(i))
                    old_guids.append(g->guid());
            }
            ++n;
        }
    }

    // The context menu's target is a row number: a rebuild while the menu is
    // open (a sync's answer) can put another group in that row, and the
    // command chosen next would act on it. The mark follows its group.
    const QModelIndexList rows_before = visible_rows();
    // The shared pointer keeps the old group alive through the reload, so its guid can still be
    // read afterwards.
    const wm_GroupPtr clicked =
        m_clicked_row >= 0 && m_clicked_row < rows_before.size() ? m_model->group_ptr(rows_before.at(m_clicked_row))
                                                                  : nullptr;

    // Read now, because the selection set further down can hide the search box through
    // refresh_sheet_list() and so change the answer.
    const bool was_searching = searching();
    // Without this, each setExpanded() in the walk below would run the expand handler and write
    // the flag back to the library while it is being read.
    const QSignalBlocker block_expand(m_groups_outline);
    // A model reset empties the selection model without sending selectionChanged, so
    // store_selection() does not run and the flags still hold the selection to restore.
    m_model->reload();

    // One walk expands what was expanded and collects what was selected;
    // rows expanded on the way are walked too.
    QList<int> new_rows;
    QStringList new_guids;
    QItemSelection new_sel;
    bool external_selected = false;
    int n = 0;
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_groups_outline->indexBelow(i), ++n) {
        const wm_Group *g = m_model->group(i);
        if (!g)
            continue;
        // Expanded before the loop steps on, so that indexBelow() goes into the children next. A
        // flagged group under a collapsed folder is not reached and stays unselected.
        if (g->expanded() && m_model->hasChildren(i))
            m_groups_outline->setExpanded(i, true);
        if (g->selected() && g->guid() != wm_FolderIds::separator) {
            new_rows.append(n);
            new_guids.append(g->guid());
            new_sel.select(i, i);
            if (dynamic_cast<const wm_ExternalFolder *>(g))
                external_selected = true;
        }
    }
    if (clicked)
        set_clicked_row(row_of_guid(clicked->guid()));
    // A reload while searching (a sync's list arriving) keeps the search:
    // the store keeps no selection for it, and the tree falls back to the
    // muse page, which ended the search under the user's typing.
    const QModelIndex search_row = m_model->index_of_guid(wm_FolderIds::search);
    if (was_searching && search_row.isValid()) {
        new_sel = QItemSelection(search_row, search_row);
        new_rows = {row_number(search_row)};
        new_guids = {wm_FolderIds::search};
        external_selected = false;
    }
    // Other groups selected is a change; the same groups on other rows (a
    // row a sync's answer added above them) is not: listing the group again
    // selected its stored sheet over the one just made or opened.
    const bool changed = old_rows.isEmpty() || old_guids != new_guids;

    if (external_only && !external_selected && !changed) {
        // A rescan of external folders leaves an undisturbed tree alone.
        const QSignalBlocker block(m_groups_outline->selectionModel());
        // The reset emptied the selection, so it must be put back even though nothing changed;
        // blocked signals keep the sheets list out of it.
        m_groups_outline->selectionModel()->select(new_sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The outline learns of selection changes through the blocked signals, so the repaint has
        // to be asked for.
        m_groups_outline->viewport()->update();
        Q_EMIT groups_refreshed();
        return;
    }

    // The outline lays its rows out lazily: the scroll range must stand
    // before a saved position can be applied.
    m_groups_outline->doItemsLayout();
    m_scrollview->set_save_scroll_pos_name(QStringLiteral("groups_scroll_pos"));
    m_scrollview->restore_scroll_pos();

    if (changed) {
        // Signals are left on here: the change runs store_selection() and then
        // refresh_sheet_list(), so the delegate gets the new guids.
        m_groups_outline->selectionModel()->select(new_sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        // The same rows: as a reload that keeps the selection, no selection
        // change reaches the sheets list.
        const QSignalBlocker block(m_groups_outline->selectionModel());
        m_groups_outline->selectionModel()->select(new_sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_groups_outline->viewport()->update();
        // ...unless a group was just locked or freed (here or by a sync): its
        // sheets must leave (or come back to) the shown group, All Notes and
        // Favourites at once, not when another group is chosen.
        if (locked_groups() != m_listed_locked)
            refresh_sheet_list(false);
    }
    // The reloaded groups may be flagged otherwise than the search row forced above, and in the
    // unchanged case no signal came to write the flags.
    if (was_searching)
        store_selection();
    // If no row is to be selected, the selection was empty after the reset and stays empty. That
    // sends no selectionChanged, so the sheets list has to be refreshed by hand.
    if (!new_rows.isEmpty())
        make_selected_groups_visible();
    else
        refresh_sheet_list(false);
    if (searching())
        place_search_view();
    place_cloud_view();
    Q_EMIT groups_refreshed();
}

void wm_GroupsView::outline_view_selection_did_change()
{
    // The flags are written first, so that a reload set off while the delegate handles the new
    // list restores this selection and not the previous one.
    store_selection();
    refresh_sheet_list(false);
}

// Writes a flag for each row on show, unselected ones included, so old flags are cleared as well.
// Rows under a collapsed folder are not reached; the collapse handler clears those.
void wm_GroupsView::store_selection()
{
    const QItemSelectionModel *sel = m_groups_outline->selectionModel();
    for (const QModelIndex &i : visible_rows()) {
        const wm_GroupPtr g = m_model->group_ptr(i);
        if (!g || g->guid() == wm_FolderIds::separator)
            continue;
        wm_Groups::set_group_selected(g, sel->isSelected(i));
    }
    m_groups_outline->viewport()->update();
}

void wm_GroupsView::refresh_sheet_list(bool needs_animation)
{
    if (m_no_click_group)
        return;
    // A frozen view keeps its list; freeze(false) makes up for any number of missed calls with one
    // refresh.
    if (m_freezing) {
        m_list_missed = true;
        return;
    }
    const QStringList ids = selected_guids();
    m_listed_locked = locked_groups();
    // The search box belongs to the search row selected alone; any other selection, an empty one
    // included, puts it away.
    if (ids.size() == 1 && ids.first() == wm_FolderIds::search)
        do_show_search();
    else
        do_hide_search();
    if (auto *d = m_delegate.get())
        d->groups_view_selected_groups(ids, needs_animation);
}

void wm_GroupsView::outline_view_item_did_expand(const wm_GroupPtr &group)
{
    if (group)
        wm_Groups::set_group_expanded(group, true);
}

void wm_GroupsView::outline_view_item_did_collapse(const wm_GroupPtr &group)
{
    if (!group)
        return;
    wm_Groups::set_group_expanded(group, false);
    // store_selection() reaches shown rows only, so without this the flags below the folder would
    // stay set and the groups would be selected again after a later expand and reload.
    for (const wm_GroupPtr &child : group->children())
        wm_Groups::shared_groups()->deselect_group_and_children(child->guid());
    // Rows that are no longer shown leave the selection.
    const QModelIndex parent = m_model->index_of(group.get());
    QItemSelection hidden;
    for (const QModelIndex &i : m_groups_outline->selectionModel()->selectedRows()) {
        // Climbs from each selected row to the top, so deeper levels are caught too: for a
        // selected grandchild, the first parent is the child and the second is the collapsed
        // folder. The climb starts at the parent, so the collapsed folder itself stays selected.
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) {
            if (p == parent) {
                hidden.select(i, i);
                break;
            }
        }
    }
    if (!hidden.isEmpty())
        m_groups_outline->selectionModel()->select(hidden, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

// Saves the present selection, even when the answer is no, so that close_search() has something to
// go back to. The answer is no while the view is frozen.
bool wm_GroupsView::selection_should_change()
{
    save_selected_groups();
    return !m_freezing;
}

// Finds the span from the first to the last selected row, widens it by 100 pixels on each side
// within the document, and scrolls only if the span reaches outside the viewport.
void wm_GroupsView::make_selected_groups_visible()
{
    const double outline_height = m_scrollview->document_height();
    const int offset = m_groups_outline->verticalScrollBar()->value();
    double top = outline_height, bottom = 0;
    const QItemSelectionModel *sel = m_groups_outline->selectionModel();
    for (const QModelIndex &i : visible_rows()) {
        if (!sel->isSelected(i))
            continue;
        const QRect r = m_groups_outline->visualRect(i);
        // visualRect() is relative to the viewport; adding the scroll offset gives document
        // coordinates, which the scroll bar value uses too.
        top = std::min<double>(top, r.y() + offset);
        bottom = std::max<double>(bottom, r.y() + offset + r.height());
    }
    bottom = std::min(bottom + 100, outline_height);
    top = std::max(top - 100, 0.0);
    if (top >= bottom)
        return;
    QScrollBar *vsb = m_groups_outline->verticalScrollBar();
    const int visible = m_groups_outline->viewport()->height();
    int v = vsb->value();
    // Example: a row at 500 to 530 widens to 400 to 630. Scrolled to 450, the view goes up to 400.
    // Scrolled to 0 with a height of 300, it goes down to min(400, 330) = 330. With a height of
    // 200 the span does not fit, and min(400, 430) = 400 keeps its top in view.
    if (top < v)
        v = int(top);
    else if (bottom > v + visible)
        v = int(std::min(top, bottom - visible));
    vsb->setValue(v);
}

void wm_GroupsView::show_search()
{
    const QModelIndex i = index_for_guid(wm_FolderIds::search);
    if (!i.isValid())
        return;
    save_selected_groups();
    m_groups_outline->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    make_selected_groups_visible();
}

// Which groups a command acts on. With rows 2 and 3 selected, a marked row 3 gives both groups and
// a marked row 5 gives only its own. Without a marked row the context menu gets nothing, while
// other callers get the selection.
wm_GroupList wm_GroupsView::get_will_apply_groups(bool from_context_menu) const
{
    const int r = m_clicked_row;
    if (from_context_menu && r < 0)
        return {};
    const QModelIndexList rows = visible_rows();
    if (r < 0 || r >= rows.size() || m_groups_outline->selectionModel()->isSelected(rows.at(r)))
        return selected_groups();
    return {m_model->group_ptr(rows.at(r))};
}

// The rectangle is in viewport coordinates and empty if the group has no row on show. Its width is
// that of the title measured on one line and rounded up, not cut to the row.
QRect wm_GroupsView::get_group_text_rect(const wm_GroupPtr &group) const
{
    if (!group)
        return {};
    const QModelIndex i = index_for_guid(group->guid());
    if (!i.isValid())
        return {};
    const QRect r = m_groups_outline->visualRect(i);
    const QFontMetricsF fm(wm_system_font(13));
    const QRectF bound = fm.boundingRect(QRectF(0, 0, 1000, 25), Qt::TextSingleLine, group->title());
    return QRect(r.x() + 23, r.y(), int(std::ceil(bound.width())), r.height());
}

// ---------------------------------------------------------------- row clicks

void wm_GroupsView::group_table_row_view_click_single_selection_group(const wm_GroupPtr &group)
{
    const QModelIndex i = index_for_guid(group->guid());
    if (i.isValid() && !m_freezing) {
        save_selected_groups();
        m_groups_outline->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current row, from which the keyboard goes on, without touching the
        // selection just made.
        m_groups_outline->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    }
    close_sheet_detail_panel();
}

void wm_GroupsView::group_table_row_view_double_click_single_selection_group(const wm_GroupPtr &group)
{
    const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(group);
    // Of the single-selection rows, only an external folder whose root() is not set takes a double
    // click, and is then handled like a normal group.
    if (folder && !folder->root())
        group_table_row_view_double_click_normal_group(group);
}

// Takes the single-selection rows out of a selection that also holds normal ones: if "all" was
// selected and a normal group was added to it, only the normal group is left.
void wm_GroupsView::group_table_row_view_click_normal_group(const wm_GroupPtr &)
{
    QItemSelection single;
    bool has_single = false;
    for (const QModelIndex &i : m_groups_outline->selectionModel()->selectedRows()) {
        const wm_Group *g = m_model->group(i);
        if (g && wm_GroupsOutline::is_single_select(g->guid())) {
            single.select(i, i);
            has_single = true;
        }
    }
    if (has_single) {
        save_selected_groups();
        m_groups_outline->selectionModel()->select(single, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    close_sheet_detail_panel();
}

void wm_GroupsView::group_table_row_view_double_click_normal_group(const wm_GroupPtr &group)
{
    // A locked group is unlocked first and not edited; editing takes another double click.
    if (wm_Groups::shared_groups()->group_real_locked(group->guid())) {
        unlock_group(group);
        return;
    }
    edit_group(group);
}

void wm_GroupsView::outline_view_show_hide_library(bool show)
{
    if (auto *d = m_delegate.get())
        d->groups_view_show_hide_library(show);
}

// ---------------------------------------------------------------- search

bool wm_GroupsView::searching() const
{
    // isHidden() tells whether the box itself was hidden, so a search goes on while the whole pane
    // is out of sight. Outside a search the box is a child of this view and not of the viewport.
    return !m_search_view->isHidden() && m_search_view->parentWidget() == m_groups_outline->viewport();
}

void wm_GroupsView::search_text(const QString &keyword)
{
    close_sheet_detail_panel();
    wm_Sheets::shared_sheets()->filter_by_keyword(keyword);
}

void wm_GroupsView::close_search()
{
    // The box is not hidden here directly: the selection change leads to refresh_sheet_list(),
    // which calls do_hide_search() once the search row is no longer the only one selected.
    restore_selected_groups(true);
}

void wm_GroupsView::do_show_search()
{
    // A search that already runs is left alone, so a repeated call does not take the focus again.
    if (searching() || m_freezing)
        return;
    m_groups_outline->set_hidden_row_guid(wm_FolderIds::search);
    m_row_delegate->set_hidden_text_guid(wm_FolderIds::search);
    place_search_view();
    m_search_view->show();
    m_search_view->raise();
    m_search_view->focus_search();
}

void wm_GroupsView::do_hide_search()
{
    if (m_search_view->isHidden())
        return;
    m_search_view->hide();
    m_search_view->setParent(this);
    // Hidden once more after the move to this view, so that isHidden(), which searching() and the
    // test above rely on, holds under the new parent.
    m_search_view->hide();
    m_search_view->reset();
    m_groups_outline->set_hidden_row_guid(QString());
    m_row_delegate->set_hidden_text_guid(QString());
}

// ---------------------------------------------------------------- saved selection, freezing

void wm_GroupsView::save_selected_groups()
{
    save_selected_groups(selected_guids());
}

void wm_GroupsView::save_selected_groups(const QStringList &guids)
{
    m_prior_selected_groups.clear();
    for (const QString &g : guids) {
        // The search row is left out because selecting it on restore would open the search again.
        if (g != wm_FolderIds::search)
            m_prior_selected_groups.insert(g);
    }
}

// Works from guids and not indexes, so it still holds after a reload. Saved groups with no row on
// show are passed over, and if none is left the selection is cleared.
void wm_GroupsView::restore_selected_groups(bool make_visible)
{
    QItemSelection sel;
    for (const QModelIndex &i : visible_rows()) {
        const wm_Group *g = m_model->group(i);
        if (g && m_prior_selected_groups.contains(g->guid()))
            sel.select(i, i);
    }
    m_groups_outline->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (make_visible)
        make_selected_groups_visible();
}

void wm_GroupsView::freeze(bool on)
{
    m_freezing = on;
    m_groups_outline->setEnabled(!on);
    m_btn_new->set_enabled(!on);
    m_search_view->freeze(on);
    // m_freezing is already false here, otherwise refresh_sheet_list() would only note another
    // missed call. The exchange resets the note in the same step, so the refresh runs once.
    if (!on && std::exchange(m_list_missed, false))
        refresh_sheet_list(false);
}

void wm_GroupsView::close_sheet_detail_panel()
{
    if (auto *d = m_delegate.get())
        d->groups_view_close_sheet_detail_panel();
}

void wm_GroupsView::end_slide(bool shown)
{
    if (shown && searching())
        m_search_view->focus_search();
    m_scrollview->end_slide();
}

void wm_GroupsView::new_sheet()
{
    if (auto *d = m_delegate.get())
        d->groups_view_clicked_new_sheet();
}

void wm_GroupsView::nc_app_will_terminate()
{
    // The selection change writes the flags, so the groups selected before the search are stored
    // instead of the search row. No scrolling is needed on the way out.
    if (searching())
        restore_selected_groups(false);
}

void wm_GroupsView::scroll_view_scrolling(wm_ScrollView *)
{
    place_cloud_view();
    // The search field travels with its row: scrolled away with it, back
    // with it (its text kept).
    if (searching())
        place_search_view();
}

// ---------------------------------------------------------------- sync mark

void wm_GroupsView::place_cloud_view()
{
    if (!m_cloud_view)
        return;
    const QModelIndex second = m_model->index(1, 0);
    if (!second.isValid())
        return;
    const QRect cell = m_groups_outline->visualRect(second);
    m_cloud_view->setGeometry(width() - 40, int(wm_round(cell.y() + (cell.height() - 15) / 2.0)), 15, 15);
}

void wm_GroupsView::set_cloud_image(const QImage &image)
{
    if (!m_cloud_view)
        return;
    // The mark is drawn at the theme's cloud alpha.
    QImage faded(QSize(30, 30), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show through the half-transparent drawing.
    faded.fill(Qt::transparent);
    {
        QPainter p(&faded);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(wm_Colors::shared_color()->cloud_alpha());
        p.drawImage(QRectF(0, 0, 30, 30), image);
    }
    // The 30 pixel picture counts as 15 by 15 at this ratio, the size place_cloud_view() gives the
    // label, so it is sharp on dense screens.
    faded.setDevicePixelRatio(2);
    m_cloud_view->setPixmap(QPixmap::fromImage(faded));
}

void wm_GroupsView::show_cloud(const QImage &image)
{
    if (!m_cloud_view) {
        m_cloud_view = new QLabel(m_groups_outline->viewport());
        m_cloud_view->setObjectName(QStringLiteral("cloud_view"));
        // Lets clicks on the mark through to the row beneath it.
        m_cloud_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_cloud_view->setScaledContents(true);
        // A child made after its parent was shown stays hidden until it is shown itself.
        m_cloud_view->show();
    }
    set_cloud_image(image);
    place_cloud_view();
}

void wm_GroupsView::remove_cloud_view()
{
    if (!m_cloud_view)
        return;
    delete m_cloud_view;
    // The other methods take a null pointer to mean that no mark is up.
    m_cloud_view = nullptr;
}

void wm_GroupsView::nc_downloading_start()
{
    m_downloading = true;
    // A mark that is already up, for an upload or a failure, is kept; nc_sync_result_updated()
    // changes its picture.
    if (!m_cloud_view)
        show_cloud(wm_Colors::shared_color()->cloud_download_tiny());
}

void wm_GroupsView::nc_downloading_end()
{
    m_downloading = false;
    // After an error the mark stays, so the failure can still be seen. Otherwise it turns into the
    // upload mark if an upload is still running, and goes if none is.
    if (m_cloud_view && !wm_NaviMgr::shared_mgr()->api_last_err()) {
        if (m_uploading)
            set_cloud_image(wm_Colors::shared_color()->cloud_upload_tiny());
        else
            remove_cloud_view();
    }
}

void wm_GroupsView::nc_uploading_start()
{
    m_uploading = true;
    if (!m_cloud_view)
        show_cloud(wm_Colors::shared_color()->cloud_upload_tiny());
}

void wm_GroupsView::nc_uploading_end()
{
    m_uploading = false;
    // A running download keeps the mark, and so does an error.
    if (m_cloud_view && !m_downloading && !wm_NaviMgr::shared_mgr()->api_last_err())
        remove_cloud_view();
}

// Brings the mark in line with the present state, whatever it showed before: an error comes first,
// then a download, then an upload, and with none of these the mark is removed. This is also where
// a failure mark is replaced once the error is gone.
void wm_GroupsView::nc_sync_result_updated()
{
    auto *colors = wm_Colors::shared_color();
    if (wm_NaviMgr::shared_mgr()->api_last_err()) {
        show_cloud(colors->cloudfail_tiny());
        return;
    }
    if (m_cloud_view) {
        if (m_downloading)
            set_cloud_image(colors->cloud_download_tiny());
        else if (m_uploading)
            set_cloud_image(colors->cloud_upload_tiny());
        else
            remove_cloud_view();
    } else if (m_downloading) {
        show_cloud(colors->cloud_download_tiny());
    } else if (m_uploading) {
        show_cloud(colors->cloud_upload_tiny());
    }
}

// ---------------------------------------------------------------- alerts

void wm_GroupsView::confirm(const QString &confirm_key, const QString &message_key, const QString &info_key,
                            std::function<void()> on_confirm)
{
    // The answer may come after this view is gone. The QPointer is null by then, and on_confirm,
    // which may refer to the view, is not called.
    QPointer<wm_GroupsView> self(this);
    wm_Alerts::confirm(window(), confirm_key, message_key, info_key, QMessageBox::Critical,
                       [self, on_confirm = std::move(on_confirm)] {
                           if (self)
                               on_confirm();
                       });
}
