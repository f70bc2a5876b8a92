/*
 * Shows a library's sheets as painted cards in a table and runs their hover behaviour: which card
 * is under the pointer, how far it has grown, and where the one shared button menu sits. The table
 * turns mouse, focus and selection events into calls on the view, which keeps its hover and growth
 * state by guid rather than by row, so the state survives rows moving. Growth animations write
 * into that state and repaint the row, and sheet_card_state() hands the result to whoever draws
 * the card. After rows are rebuilt under a still pointer, rehover() must run, since no mouse event
 * arrives to correct the hovered card.
 */
#include "browser/wm_sheets_view.h"

#include "browser/wm_sheets_list_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_sheets.h"
#include "platform/wm_app_state.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"
#include "ui/controls/wm_item_scroll_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVariantAnimation>

namespace {
constexpr int k_grow_ms = 260;
constexpr int k_shrink_ms = 200;
constexpr int k_list_width = 261;
} // namespace

// ---------------------------------------------------------------- table

wm_SheetsTable::wm_SheetsTable(wm_SheetsView *owner, QWidget *parent)
    : wm_TableView(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("sheets_table"));
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With fixed vertical sections this default is the height of each row, whatever its content.
    verticalHeader()->setDefaultSectionSize(wm_SheetView::kRowHeight);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    // Qt delivers moves without a pressed button only to widgets that track the mouse, and in a
    // scroll area the viewport is the one receiving them. Without this, hover would change only
    // during drags.
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The cards draw their own states: the view paints no row highlight.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    // Active and Inactive are both set, so no highlight appears when the window loses activation
    // either.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
}

int wm_SheetsTable::row_at(const QPoint &pos) const
{
    // indexAt() expects viewport coordinates. The mouse handlers already get those, so they pass
    // event positions on unconverted.
    const QModelIndex i = indexAt(pos);
    return i.isValid() ? i.row() : -1;
}

bool wm_SheetsTable::emphasized() const
{
    return hasFocus() && window()->isActiveWindow();
}

void wm_SheetsTable::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports NoButton from button(); only buttons() tells whether one is held, which
    // pointer_at() needs to recognise a drag.
    m_owner->pointer_at(event->position().toPoint(), event->buttons() != Qt::NoButton);
    wm_TableView::mouseMoveEvent(event);
}

void wm_SheetsTable::mousePressEvent(QMouseEvent *event)
{
    const int row = row_at(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        // The menu's target row is marked; the selection stays as it is.
        if (!wm_AppState::is_active())
            return;
        // The row is stored before the menu pops up, so code running as it opens reads the new
        // target. A click below the last row stores -1, and the menu still opens.
        set_menu_row(row);
        if (QMenu *m = menu())
            m->popup(event->globalPosition().toPoint());
        // Returning here keeps the right press from the base class, which would change the
        // selection.
        event->accept();
        return;
    }
    // The card starts to shrink before the base class handles the press. A press outside the rows
    // is not reported, so the release that follows it grows nothing.
    if (event->button() == Qt::LeftButton && row >= 0)
        m_owner->card_pressed(row);
    wm_TableView::mousePressEvent(event);
}

void wm_SheetsTable::set_menu_row(int row)
{
    m_menu_row = row;
    // The whole viewport is repainted because two rows can change: the one losing the mark and the
    // one gaining it.
    viewport()->update();
}

void wm_SheetsTable::mouseReleaseEvent(QMouseEvent *event)
{
    wm_TableView::mouseReleaseEvent(event);
    m_owner->card_released(event->position().toPoint());
}

void wm_SheetsTable::leaveEvent(QEvent *event)
{
    wm_TableView::leaveEvent(event);
    m_owner->pointer_left();
}

void wm_SheetsTable::wheelEvent(QWheelEvent *event)
{
    // The enclosing scroll view scrolls (and fades its scroller); a
    // horizontal swipe asks to show or hide the library instead.
    wm_TableView::wheelEvent(event);
}

void wm_SheetsTable::focusInEvent(QFocusEvent *event)
{
    wm_TableView::focusInEvent(event);
    m_owner->emphasis_changed();
}

void wm_SheetsTable::focusOutEvent(QFocusEvent *event)
{
    wm_TableView::focusOutEvent(event);
    m_owner->emphasis_changed();
}

void wm_SheetsTable::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    wm_TableView::selectionChanged(selected, deselected);
    // Qt calls this for selections made by code as well as by clicks, which is what lets
    // select_guids() open sheets. The view has to tell the two apart by its own flags.
    m_owner->table_selection_changed();
}

// ---------------------------------------------------------------- sheets view

wm_SheetsView::wm_SheetsView(QWidget *parent, wm_Sheets *sheets)
    : wm_BaseView(parent)
    , m_sheets(sheets ? sheets : wm_Sheets::shared_sheets())
    , m_table(new wm_SheetsTable(this))
    , m_scrollview(new wm_ItemScrollView(this))
    , m_model(new wm_SheetsListModel(m_sheets, this))
    , m_card_delegate(new wm_SheetView(this, this))
    , m_empty_view(new wm_EmptySheetsView(this))
    , m_lockedsheetsview(new wm_LockedSheetsView(this))
    , m_loading_view(new wm_LoadingSheetsView(this))
    , m_detailpanel_view(new wm_SheetDetailPanelView(this))
    , m_show_loading(new wm_DelayedPerform(this))
    , m_reload_after_animation(new wm_DelayedPerform(this))
    , m_open_panel(new wm_DelayedPerform(this))
{
    setObjectName(QStringLiteral("sheets_view"));
    m_scrollview->setObjectName(QStringLiteral("scrollview"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_card_delegate);
    m_table->set_action_delegate(this);
    m_scrollview->set_item_view(m_table);
    m_empty_view->set_action_delegate(this);
    m_empty_view->hide();
    m_lockedsheetsview->set_action_delegate(this);
    m_lockedsheetsview->hide();
    m_loading_view->hide();
    m_detailpanel_view->set_action_delegate(this);
    m_detailpanel_view->hide();
    // The panel covers the list while shown, so it has to stand above its sibling widgets.
    m_detailpanel_view->raise();
    // The model gets a function rather than a value, so it sees the delegate's state at the moment
    // it asks.
    m_model->set_ignore_refresh([this] { return m_card_delegate->generating_summary(); });
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->viewport()->setAcceptDrops(true);
    // Qt's own drop indicator is off; the table keeps the row to mark in m_drop_indicator_row.
    m_table->setDropIndicatorShown(false);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    // Built before theme_changed() runs below, because that call puts icons only on menu actions
    // that already exist.
    build_context_menu();

    connect(m_model, &wm_SheetsListModel::changes_starting, this, [this] { m_model_changing = true; });
    connect(m_model, &wm_SheetsListModel::list_refreshed, this, &wm_SheetsView::nc_sheets_refreshed);
    connect(m_model, &wm_SheetsListModel::list_resorted, this, &wm_SheetsView::nc_sheets_resorted);
    connect(m_model, &wm_SheetsListModel::sheet_changed, this, [this](const QString &guid) {
        // While the delegate is generating a summary its cache is left alone. Otherwise just this
        // sheet's entry is dropped and the other cards keep theirs.
        if (!m_card_delegate->generating_summary())
            m_card_delegate->drop_summary(guid);
        // The buttons show the sheet's favourite and pinned states, which may be what changed.
        if (guid == m_hover_guid)
            update_action_view();
    });
    // The hover menu is placed from the row's position in the viewport, so it has to be moved
    // along whenever the rows scroll.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_action_view(); });

    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_START_LOADING_SHEETS, [this](const wm_Notification &) { nc_start_loading_sheets(); },
                     m_sheets);
    nc->add_observer(this, WM_SINGLESHEET_SYNCED_NOTIFICATION,
                     [this](const wm_Notification &n) { nc_singlesheet_refreshed(n.user_info); });
    nc->add_observer(this, WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) { theme_changed(); });
    nc->add_observer(this, WM_STOP_ANIMATIONS, [this](const wm_Notification &) { stop_animations(); });
    nc->add_observer(this, WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION, [this](const wm_Notification &) {
        m_table->viewport()->update();
    });
    // Kept last: it uses the delegate, the placeholders and the menu actions, and it refreshes the
    // list, so all of them must exist by now.
    theme_changed();
}

wm_SheetsView::~wm_SheetsView()
{
    // The observers capture this view, so they go first; a notification arriving during the
    // teardown would otherwise reach a half-destroyed object.
    wm_NotificationCenter::shared_center()->remove_observer(this);
    // The table reports focus, hover and selection changes to this view, and a
    // focused table loses its focus as it dies: let it go (with the scroll
    // view holding it) while this view is still whole.
    delete m_scrollview;
    m_scrollview = nullptr;
    m_table = nullptr;
}

void wm_SheetsView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

void wm_SheetsView::place_controls()
{
    const QRect r(0, 0, width(), height());
    m_scrollview->setGeometry(r);
    m_empty_view->setGeometry(r);
    m_empty_view->place_controls();
    m_lockedsheetsview->setGeometry(r);
    m_loading_view->setGeometry(r);
    m_loading_view->place_controls();
    // The panel lies over the list while shown, just beyond its right edge
    // while closed.
    const bool sliding = m_panel_slide && m_panel_slide->state() == QAbstractAnimation::Running;
    // During a slide the animation owns the panel's position, and setting it here would make the
    // panel jump. At rest in a view 300 pixels wide, a hidden panel sits at x = 300 and a shown
    // one at x = 0.
    if (!sliding)
        m_detailpanel_view->setGeometry(m_detailpanel_view->isHidden() ? width() : 0, 0, width(), height());
    m_detailpanel_view->place_controls();
    place_action_view();
}

void wm_SheetsView::theme_changed()
{
    wm_Colors::shared_color()->set_appearance_for_view(this);
    // Dropped before the refresh below, so that the redrawn cards cannot reuse summaries made
    // under the previous theme.
    m_card_delegate->drop_all_summaries();
    m_empty_view->theme_changed();
    m_loading_view->theme_changed();
    m_lockedsheetsview->update();
    const QIcon fav(QPixmap::fromImage(wm_Colors::shared_color()->menu_fav()));
    const QIcon pin(QPixmap::fromImage(wm_Colors::shared_color()->menu_pin()));
    if (m_fav_menu)
        m_fav_menu->setIcon(fav);
    if (m_pin_menu)
        m_pin_menu->setIcon(pin);
    // update_action_view() creates the menu when it is missing; the check keeps a theme change
    // from doing so.
    if (m_action_view)
        update_action_view();
    // The cards are drawn anew and the selection kept, without opening the
    // selected sheets again. The list stays where it stands: the position
    // saved last may be older than the user's scrolling (a wheel over the
    // cards saves none), and restoring it took the list back to its top.
    m_no_click_sheet = true;
    refresh_sheets(QString(), false, false, true);
    // The flag covers just the selection changes made while refresh_sheets() is running. Anything
    // that call defers runs with the flag already cleared.
    m_no_click_sheet = false;
}

// ---------------------------------------------------------------- selection

QStringList wm_SheetsView::selected_guids() const
{
    QList<int> rows;
    for (const QModelIndex &i : m_table->selectionModel()->selectedRows())
        rows.append(i.row());
    // selectedRows() promises no row order. Clicking row 5 and then adding row 2 must still give
    // the guid of row 2 first.
    std::sort(rows.begin(), rows.end());
    QStringList out;
    for (int r : rows)
        out.append(m_model->guid(r));
    return out;
}

void wm_SheetsView::select_guids(const QStringList &guids)
{
    QItemSelection sel;
    int first = -1;
    for (const QString &g : guids) {
        // A guid that is not listed gives -1 and is skipped. If none is listed, the selection
        // below ends up empty.
        const int row = m_model->row_of(g);
        if (row < 0)
            continue;
        sel.select(m_model->index(row), m_model->index(row));
        // Finds the topmost row, whatever the order of the guids: rows 7, 3, 5 set it to 7, then
        // 3, and leave it at 3.
        if (first < 0 || row < first)
            first = row;
    }
    // All rows are selected in one call, so the table does not report a partial selection for each
    // guid.
    m_table->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current row, where keyboard movement starts, without touching the
    // selection just made.
    if (first >= 0)
        m_table->selectionModel()->setCurrentIndex(m_model->index(first), QItemSelectionModel::NoUpdate);
}

bool wm_SheetsView::is_empty() const
{
    return m_model->rowCount() == 0;
}

void wm_SheetsView::emphasis_changed()
{
    update_action_view();
    m_table->viewport()->update();
}

// ---------------------------------------------------------------- hover

wm_SheetCardState wm_SheetsView::sheet_card_state(const QString &guid, bool selected) const
{
    wm_SheetCardState s;
    s.selected = selected;
    s.emphasized = m_table->emphasized();
    // An empty m_hover_guid means that no card is hovered, so an empty guid must not count as a
    // match.
    s.mouse_over = !guid.isEmpty() && guid == m_hover_guid;
    // A card with no entry is at rest, which is growth 0.
    s.growth = m_growth.value(guid, 0.0);
    return s;
}

bool wm_SheetsView::growing(const QString &guid) const
{
    const QVariantAnimation *a = m_animations.value(guid);
    // Having an animation is not enough: a fully grown card keeps its stopped one for shrinking
    // later.
    return a && a->state() == QAbstractAnimation::Running;
}

void wm_SheetsView::pointer_at(const QPoint &pos, bool buttons)
{
    m_pointer = pos;
    m_pointer_inside = true;
    const int row = m_table->row_at(pos);
    const QString guid = row >= 0 ? m_model->guid(row) : QString();
    if (guid == m_hover_guid) {
        // The same card is hovered, but rehover() marked it as not yet grown. The first move
        // without a button grows it at once, with no animation, as the pointer was already there.
        if (!guid.isEmpty() && guid == m_init_mouse_in && !buttons) {
            m_init_mouse_in.clear();
            inflate(guid, false);
        }
        return;
    }
    if (!m_hover_guid.isEmpty())
        exit_card(m_hover_guid);
    m_init_mouse_in.clear();
    // Entering a card with a button held (a drag) does not grow it.
    if (guid.isEmpty() || buttons)
        return;
    // Set before the calls below, because update_action_view() reads it to find the sheet whose
    // buttons it shows.
    m_hover_guid = guid;
    inflate(guid, true);
    update_action_view();
    // Tested again because update_action_view() creates or removes the menu depending on the card
    // button option.
    if (m_action_view)
        m_action_view->mouse_enter();
    m_table->viewport()->update();
}

void wm_SheetsView::pointer_left()
{
    // From here on rehover() and check_mousepos() treat no card as being under the pointer.
    m_pointer_inside = false;
    m_pointer = QPoint(-1, -1);
    if (!m_hover_guid.isEmpty())
        exit_card(m_hover_guid);
}

void wm_SheetsView::exit_card(const QString &guid)
{
    deflate(guid);
    if (m_action_view)
        m_action_view->mouse_exit();
    if (m_hover_guid == guid) {
        // Callers here pass m_hover_guid itself by reference, so this also empties guid. Code that
        // needs the guid has to come before this line.
        m_hover_guid.clear();
        m_table->viewport()->update();
    }
}

void wm_SheetsView::hide_buttons()
{
    if (!m_hover_guid.isEmpty())
        exit_card(m_hover_guid);
    else if (m_action_view)
        m_action_view->mouse_exit();
}

void wm_SheetsView::card_pressed(int row)
{
    if (!wm_AppState::is_active())
        activateWindow();
    // Lets card_released() tell the end of a press on a card from a release after some other
    // press.
    m_mouse_down = true;
    const QString guid = m_model->guid(row);
    if (!guid.isEmpty())
        deflate(guid);
}

void wm_SheetsView::card_released(const QPoint &pos)
{
    if (!m_mouse_down)
        return;
    m_mouse_down = false;
    const int row = m_table->row_at(pos);
    const QString guid = row >= 0 ? m_model->guid(row) : QString();
    // The card grows back only if it is still the hovered one. Dragging to another card has
    // cleared the hover by then, and the next move without a button grows the new card.
    if (!guid.isEmpty() && guid == m_hover_guid)
        inflate(guid, true);
}

void wm_SheetsView::inflate(const QString &guid, bool animated)
{
    if (animated) {
        animate_growth(guid, 1.0);
        return;
    }
    if (QVariantAnimation *a = m_animations.take(guid))
        a->deleteLater();
    m_growth.insert(guid, 1.0);
    m_table->viewport()->update();
    // Queued so that the check runs after the current event. If the pointer has left by then, the
    // card shrinks again.
    QMetaObject::invokeMethod(this, [this, guid] { check_mousepos(guid, true); }, Qt::QueuedConnection);
}

void wm_SheetsView::deflate(const QString &guid)
{
    // Growth 0 alone does not mean there is nothing to do: an animation that has just started may
    // still read 0 and has to be turned back.
    if (m_growth.value(guid, 0.0) == 0.0 && !m_animations.contains(guid))
        return;
    animate_growth(guid, 0.0);
}

void wm_SheetsView::stop_animations()
{
    for (QVariantAnimation *a : std::as_const(m_animations)) {
        a->stop();
        a->deleteLater();
    }
    // The values in m_growth stay, so each card keeps the size it had. A later animation is
    // created anew and starts from there.
    m_animations.clear();
}

void wm_SheetsView::rehover()
{
    m_hover_guid.clear();
    m_init_mouse_in.clear();
    if (m_pointer_inside) {
        const int row = m_table->row_at(m_pointer);
        if (row >= 0) {
            m_hover_guid = m_model->guid(row);
            // Marks the card for pointer_at(), which otherwise ignores a move within the hovered
            // card and would leave it ungrown.
            m_init_mouse_in = m_hover_guid;
        }
    }
    if (m_hover_guid.isEmpty() && m_action_view)
        m_action_view->mouse_exit();
    update_action_view();
}

void wm_SheetsView::animate_growth(const QString &guid, double to)
{
    QVariantAnimation *a = m_animations.value(guid);
    if (!a) {
        a = new QVariantAnimation(this);
        m_animations.insert(guid, a);
        connect(a, &QVariantAnimation::valueChanged, this, [this, guid](const QVariant &v) {
            m_growth.insert(guid, v.toDouble());
            // The row is looked up at each step because rows can move while the animation runs.
            // For a sheet no longer listed the growth is still recorded, but nothing is repainted.
            const int row = m_model->row_of(guid);
            if (row >= 0)
                m_table->viewport()->update(m_table->visualRect(m_model->index(row)).adjusted(-4, -4, 4, 4));
        });
    }
    a->stop();
    // The earlier finished handler holds the previous target. Left connected, it would run beside
    // the new one and set the growth to the wrong end. The valueChanged connection stays.
    disconnect(a, &QVariantAnimation::finished, this, nullptr);
    // Starts from the present growth, so a reversal does not jump: a card left at 0.6 shrinks from
    // 0.6 to 0, over the full shrink time.
    a->setStartValue(m_growth.value(guid, 0.0));
    a->setEndValue(to);
    // A soft spring: a little overshoot when the card grows, none when it
    // shrinks back.
    QEasingCurve curve(to > 0 ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
    // With this overshoot a card growing from 0 peaks at about 1.05 before settling at 1, so
    // readers of m_growth must accept values above 1.
    if (to > 0)
        curve.setOvershoot(1.2);
    a->setEasingCurve(curve);
    a->setDuration(to > 0 ? k_grow_ms : k_shrink_ms);
    connect(a, &QVariantAnimation::finished, this, [this, guid, to] {
        m_growth.insert(guid, to);
        // A card back at rest gives up its entry and its animation, so the hashes do not fill up
        // with cards passed over. deleteLater() is needed because this runs inside the animation's
        // own signal.
        if (to == 0.0) {
            m_growth.remove(guid);
            if (QVariantAnimation *done = m_animations.take(guid))
                done->deleteLater();
        }
        // Queued because the check may call deflate(), which would restart this animation and
        // disconnect this handler while it is still running.
        QMetaObject::invokeMethod(this, [this, guid, to] { check_mousepos(guid, to > 0); }, Qt::QueuedConnection);
    });
    a->start();
}

void wm_SheetsView::check_mousepos(const QString &guid, bool grew)
{
    // A card that grew while the pointer was already leaving shrinks back.
    const int row = m_pointer_inside ? m_table->row_at(m_pointer) : -1;
    // The pointer is still on the card, so its state stands. This also covers a card that shrank
    // because it was pressed: it stays hovered.
    if (row >= 0 && m_model->guid(row) == guid)
        return;
    if (guid == m_hover_guid) {
        if (m_action_view)
            m_action_view->mouse_exit();
        m_hover_guid.clear();
        m_table->viewport()->update();
    }
    // Only a card that grew needs shrinking. One that has just shrunk is already at rest.
    if (grew)
        deflate(guid);
}

// ---------------------------------------------------------------- hover menu

void wm_SheetsView::update_action_view()
{
    const bool buttons = wm_Options::shared_options()->show_card_buttons();
    if (!buttons) {
        if (m_action_view) {
            // Deletion is deferred since a click in the menu itself may have led here. The pointer
            // is cleared at once, so other methods must expect it to be null.
            m_action_view->deleteLater();
            m_action_view = nullptr;
        }
        return;
    }
    if (!m_action_view) {
        // As a child of the viewport the menu shares the coordinates of visualRect(), which
        // place_action_view() relies on.
        m_action_view = new wm_SheetActionMenuView(m_table->viewport());
        m_action_view->set_action_delegate(this);
        m_action_view->hide();
    }
    const wm_SheetPtr sheet = m_sheets->sheet_by_guid(m_hover_guid);
    // The hovered guid can outlast its sheet, for example after a removal, so a failed lookup is
    // treated like no hover.
    if (m_hover_guid.isEmpty() || !sheet) {
        m_action_view->mouse_exit();
        return;
    }
    const int row = m_model->row_of(m_hover_guid);
    const bool selected = row >= 0 && m_table->selectionModel()->isRowSelected(row, QModelIndex());
    m_action_view->set_fav(sheet->fav());
    m_action_view->set_emphasized(m_table->emphasized());
    m_action_view->set_selected(selected);
    m_action_view->set_pinned(wm_SheetView::pinned_here(*sheet));
    m_action_view->set_show_fav(wm_SheetView::offers_fav(*sheet));
    m_action_view->set_show_pin(wm_SheetView::offers_pin(*sheet));
    m_action_view->update_states();
    // Placed last, because the mask built there depends on which buttons the calls above left
    // shown.
    place_action_view();
}

void wm_SheetsView::place_action_view()
{
    if (!m_action_view || m_hover_guid.isEmpty())
        return;
    const int row = m_model->row_of(m_hover_guid);
    if (row < 0) {
        m_action_view->mouse_exit();
        return;
    }
    const QRect cell = m_table->visualRect(m_model->index(row));
    // cover_rect() is relative to the card: a rectangle at (10, 8) in a cell starting at (0, 180)
    // lands at (10, 188) in the viewport.
    m_action_view->setGeometry(wm_SheetView::cover_rect().translated(cell.topLeft()));
    QRegion mask;
    for (QWidget *b : {static_cast<QWidget *>(m_action_view->fav_btn()),
                       static_cast<QWidget *>(m_action_view->pinned_btn()),
                       static_cast<QWidget *>(m_action_view->info_btn())}) {
        // isHidden() asks about the button itself. isVisible() would also be false while the menu
        // around it is hidden, and the mask would lose its buttons.
        if (!b->isHidden())
            mask += b->geometry();
    }
    // Only the buttons take the pointer; the rest of the card stays the table's.
    m_action_view->setMask(mask);
}

void wm_SheetsView::sheet_action_menu_fav_btn_click()
{
    // The one menu serves all cards, so the sheet acted on is the one hovered at the moment of the
    // click. With no hovered card the click does nothing.
    if (!m_hover_guid.isEmpty())
        sheet_view_fav_btn_click(m_hover_guid);
}

void wm_SheetsView::sheet_action_menu_pinned_btn_click()
{
    if (!m_hover_guid.isEmpty())
        sheet_view_pinned_btn_click(m_hover_guid);
}

void wm_SheetsView::sheet_action_menu_info_btn_click()
{
    if (!m_hover_guid.isEmpty())
        sheet_view_info_btn_click(m_hover_guid);
}

void wm_SheetsView::empty_sheets_view_new_sheet()
{
    new_sheet();
}

void wm_SheetsView::table_view_double_clicked(wm_TableView *)
{
}

void wm_SheetsView::table_view_show_hide_library(bool show)
{
    // The delegate is held weakly and may be gone or never set; the request is then dropped.
    if (auto *d = m_delegate.get())
        d->sheets_view_show_hide_library(show);
}
