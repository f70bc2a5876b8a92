/*
 * Places the groups list and the sheets list side by side and stands between them and the pane's
 * owner. A choice of groups or sheets goes on to the sheet store, while requests the pane cannot
 * meet itself are relayed to its delegate. The pane also fades when attention moves away: leaving
 * it or deactivating the app leads to lost_focus, and entering it, moving the pointer over it or
 * activating the app leads to whiten. The opacity in m_alpha, the graphics effect and the
 * application-wide event filter have to change together.
 */
#include "browser/wm_library_view.h"

#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QTimer>

namespace {
// Leaving the pane starts a wait of 1000 ms, then a fade of 2000 ms down to 0.7. After an
// activation the focus is looked at once, 500 ms later.
constexpr double k_dimmed = 0.7;
constexpr int k_dim_ms = 2000;
constexpr int k_lost_focus_ms = 1000;
constexpr int k_activation_check_ms = 500;
} // namespace

wm_LibraryView::wm_LibraryView(QWidget *parent)
    : wm_BaseView(parent)
    , m_groups_view(new wm_GroupsView(this))
    , m_sheets_view(new wm_SheetsView(this))
    , m_effect(new QGraphicsOpacityEffect(this))
    , m_lost_focus(new wm_DelayedPerform(this))
{
    setObjectName(QStringLiteral("library_view"));
    m_groups_view->set_action_delegate(this);
    m_sheets_view->set_action_delegate(this);
    m_effect->setOpacity(1.0);
    // The effect is installed once and stays off until the pane is dimmed; set_alpha and
    // lost_focus switch it.
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);
    setMouseTracking(true);
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { update(); });
}

wm_LibraryView::~wm_LibraryView()
{
    // The observer's callback holds a bare this, so it must be gone before the view is.
    wm_NotificationCenter::shared_center()->remove_observer(this);
    if (m_watching_moves)
        qApp->removeEventFilter(this);
}

void wm_LibraryView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

void wm_LibraryView::place_controls()
{
    const int w = width(), h = height();
    // The sheets list keeps its fixed width at the right edge and the groups list takes what is
    // left. When the pane is narrower than the sheets list, the groups get width 0 instead of a
    // negative one, and the sheets list starts left of the pane, so that its right edge stays in
    // place.
    m_groups_view->setGeometry(0, 0, std::max(0, w - kSheetsWidth), h);
    m_sheets_view->setGeometry(w - kSheetsWidth, 0, kSheetsWidth, h);
    m_groups_view->place_controls();
    m_sheets_view->place_controls();
}

void wm_LibraryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    auto *c = wm_Colors::shared_color();
    // The background follows whether the app is active, not the dimming, which the effect lays
    // over the whole pane.
    p.fillRect(rect(), m_app_active ? c->library_app_got_focus_background() : c->library_app_lost_focus_background());
}

void wm_LibraryView::theme_changed()
{
    m_app_active = focusing();
    update();
    m_groups_view->theme_changed();
    m_sheets_view->theme_changed();
}

// ---------------------------------------------------------------- focus and dimming

void wm_LibraryView::set_alpha(double alpha)
{
    // Jumps to an opacity without a fade and brings the effect and the event filter in line with
    // it. A fade in progress must be stopped first, or its next step would overwrite the value.
    m_alpha = alpha;
    m_effect->setOpacity(alpha);
    // At full opacity the pane paints directly, without the effect's buffer.
    m_effect->setEnabled(alpha < 1.0);
    // A filter on the application sees the events of every widget, so it is installed only while
    // the pane is dimmed. The flag makes sure it is added and removed once per change.
    const bool watch = alpha < 1.0;
    if (watch != m_watching_moves) {
        m_watching_moves = watch;
        if (watch)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
}

// Tells whether the keyboard focus counts as being in the library, which keeps the pane bright
// after the pointer has left.
bool wm_LibraryView::focusing() const
{
    QWidget *main = wm_NaviMgr::shared_mgr()->main_window();
    QWidget *focus = QApplication::focusWidget();
    // Focus in another window counts only when that window is a direct child of the main one, as a
    // popover is. Without a main window this test is skipped.
    if (main && focus && focus->window() != main && focus->window()->parentWidget() != main)
        focus = nullptr;
    if (!focus)
        return false;
    if (focus == this)
        return true;
    // The walk climbs from the focus widget through its parents. The name input sits in a popover
    // whose parent is the window and not this pane, so it is recognised by class name. The names
    // are compared as text: renaming one of these classes without changing the string here would
    // quietly make the pane dim.
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        const char *name = w->metaObject()->className();
        if (qstrcmp(name, "wm_NewGroupInputView") == 0 || qstrcmp(name, "wm_SearchField") == 0 ||
            qstrcmp(name, "wm_SheetsView") == 0 || w == this)
            return true;
    }
    return false;
}

void wm_LibraryView::lost_focus()
{
    // A fade still running is stopped so that it cannot write over what follows.
    if (m_dim_animation)
        m_dim_animation->stop();
    // Set by app_lost_focus for a single call: the pane goes straight to 0.7 and the flag is
    // cleared, so the next loss of focus fades again.
    if (m_disable_animation) {
        set_alpha(k_dimmed);
        if (auto *d = m_delegate.get())
            d->library_view_grayed();
        m_disable_animation = false;
        return;
    }
    // Made on first use and kept for later fades.
    if (!m_dim_animation) {
        m_dim_animation = new QPropertyAnimation(m_effect, "opacity", this);
        m_dim_animation->setDuration(k_dim_ms);
        // The animation writes to the effect directly, past set_alpha, so m_alpha has to be
        // carried along for the pointer check and for the next start value.
        connect(m_dim_animation, &QPropertyAnimation::valueChanged, this,
                [this](const QVariant &v) { m_alpha = v.toDouble(); });
    }
    // For the same reason the effect and the filter are switched on by hand: after set_alpha(1.0)
    // both are off, and a fade on a disabled effect would not be seen.
    m_effect->setEnabled(true);
    if (!m_watching_moves) {
        m_watching_moves = true;
        qApp->installEventFilter(this);
    }
    // Starts from the present opacity to avoid a jump. If a fade is interrupted by another call at
    // 0.85, the new one runs from 0.85 to 0.7, again over the full 2000 ms.
    m_dim_animation->setStartValue(m_alpha);
    m_dim_animation->setEndValue(k_dimmed);
    m_dim_animation->start();
    if (auto *d = m_delegate.get())
        d->library_view_grayed();
}

void wm_LibraryView::whiten()
{
    // Stopped before the opacity is set, otherwise the animation would go on dimming the pane.
    if (m_dim_animation)
        m_dim_animation->stop();
    set_alpha(1.0);
    if (auto *d = m_delegate.get())
        d->library_view_whited();
}

void wm_LibraryView::app_got_focus()
{
    m_app_active = true;
    update();
    whiten();
    QPointer<wm_LibraryView> self(this);
    // The pane turns bright at once, and the focus gets half a second to settle. If it has landed
    // outside the library by then, as in the editor, the pane fades again.
    QTimer::singleShot(k_activation_check_ms, this, [self] {
        if (self && !self->focusing())
            self->lost_focus();
    });
}

void wm_LibraryView::app_lost_focus()
{
    // Must be set before lost_focus, which reads it to skip the fade.
    m_disable_animation = true;
    m_app_active = false;
    update();
    lost_focus();
}

void wm_LibraryView::delay_lost_focus()
{
    // Uses the one delayed call that lost_focus_pending asks about.
    m_lost_focus->arm(k_lost_focus_ms, [this] { lost_focus(); });
}

bool wm_LibraryView::lost_focus_pending() const
{
    return m_lost_focus->is_pending();
}

void wm_LibraryView::enterEvent(QEnterEvent *event)
{
    wm_BaseView::enterEvent(event);
    // The pointer alone brightens the pane, whoever has the keyboard focus.
    whiten();
}

bool wm_LibraryView::eventFilter(QObject *watched, QEvent *event)
{
    // While dimmed a pointer move anywhere over the pane undims it.
    if (event->type() == QEvent::MouseMove && m_alpha < 1.0 && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // Put off to the next turn of the event loop, since whiten removes this very filter and
        // calls the delegate while the move is still being delivered. Several moves can queue up
        // before that, so the opacity is checked again and only the first one acts. The move
        // itself is not consumed.
        if (w == this || isAncestorOf(w))
            QTimer::singleShot(0, this, [this] {
                if (m_alpha < 1.0)
                    whiten();
            });
    }
    return wm_BaseView::eventFilter(watched, event);
}

void wm_LibraryView::leaveEvent(QEvent *event)
{
    wm_BaseView::leaveEvent(event);
    QWidget *main = wm_NaviMgr::shared_mgr()->main_window();
    // With the main window hidden there is nothing to dim, so no delayed call is armed.
    if (main && !main->isVisible())
        return;
    if (!focusing())
        delay_lost_focus();
}

// ---------------------------------------------------------------- owner's operations

void wm_LibraryView::close_popovers()
{
    m_groups_view->close_popovers();
}

void wm_LibraryView::close_detail_panel()
{
    m_sheets_view->close_detail_panel_view();
}

void wm_LibraryView::new_group()
{
    wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
    m_groups_view->new_group();
    // Brightens the pane for the new group and lets the later focus check decide whether it stays
    // so.
    app_got_focus();
}

void wm_LibraryView::new_external_folder()
{
    m_groups_view->add_external_folder();
}

void wm_LibraryView::do_new_external_folder()
{
    m_groups_view->do_add_external_folder();
}

void wm_LibraryView::new_sheet()
{
    m_sheets_view->new_sheet();
}

void wm_LibraryView::show_search()
{
    // The detail panel is closed before the search is shown.
    close_detail_panel();
    m_groups_view->show_search();
    app_got_focus();
}

// No sheet is named in these forwards: the sheets list itself decides what a command applies to.
void wm_LibraryView::prev_sheet() { m_sheets_view->prev_sheet(); }
void wm_LibraryView::next_sheet() { m_sheets_view->next_sheet(); }
void wm_LibraryView::del_sheet() { m_sheets_view->del_sheet(); }
void wm_LibraryView::export_to_image() { m_sheets_view->export_to_image(); }
void wm_LibraryView::export_to_pdf() { m_sheets_view->export_to_pdf(); }
void wm_LibraryView::export_to_docx() { m_sheets_view->export_to_docx(); }
void wm_LibraryView::export_to_md() { m_sheets_view->export_to_md(); }
void wm_LibraryView::export_to_txt() { m_sheets_view->export_to_txt(); }
void wm_LibraryView::export_to_lumra() { m_sheets_view->export_to_lumra(); }
void wm_LibraryView::share() { m_sheets_view->share(); }
void wm_LibraryView::statistics() { m_sheets_view->statistics(); }
void wm_LibraryView::history() { m_sheets_view->history(); }
void wm_LibraryView::format() { m_sheets_view->format(); }
void wm_LibraryView::open_sheet_in_window() { m_sheets_view->open_sheet_in_window(); }
void wm_LibraryView::duplicate_sheet() { m_sheets_view->duplicate_sheet(); }
void wm_LibraryView::fav_sheet() { m_sheets_view->fav_sheet(); }
void wm_LibraryView::unfav_sheet() { m_sheets_view->unfav_sheet(); }
void wm_LibraryView::merge_sheets() { m_sheets_view->merge_sheets(); }
void wm_LibraryView::sheet_info() { m_sheets_view->sheet_info(); }
void wm_LibraryView::pin_sheet() { m_sheets_view->pin_sheet(); }
void wm_LibraryView::unpin_sheet() { m_sheets_view->unpin_sheet(); }
void wm_LibraryView::begin_slide() { m_sheets_view->begin_slide(); }

void wm_LibraryView::end_slide(bool shown)
{
    m_groups_view->end_slide(shown);
    m_sheets_view->end_slide();
}

void wm_LibraryView::window_active() { m_sheets_view->window_active(); }

bool wm_LibraryView::sheet_list_is_empty() const
{
    return m_sheets_view->is_empty();
}

void wm_LibraryView::freeze(bool on)
{
    // Both lists are frozen and released together.
    m_groups_view->freeze(on);
    m_sheets_view->freeze(on);
}

void wm_LibraryView::lock_group() { m_groups_view->lock_group(); }
void wm_LibraryView::group_overview() { m_groups_view->group_overview(); }
void wm_LibraryView::group_export(const QString &format) { m_groups_view->export_groups_to_format(format); }

void wm_LibraryView::export_groups_to_image(const wm_GroupList &groups, const QString &format)
{
    m_groups_view->export_groups_to_image(groups, format);
}

void wm_LibraryView::touchbar_hidelib()
{
    if (auto *d = m_delegate.get())
        d->library_view_show_hide_library();
}

void wm_LibraryView::touchbar_search()
{
    show_search();
}

// ---------------------------------------------------------------- selections

void wm_LibraryView::groups_view_selected_groups(const QStringList &ids, bool needs_animation)
{
    wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
    // Only a single chosen group becomes the current one. With several or none, the current group
    // and the muse view stay as they were.
    if (ids.size() == 1) {
        wm_NaviMgr::shared_mgr()->set_cur_group(ids.first());
        if (auto *d = m_delegate.get())
            d->library_view_show_muse_view(ids.first() == wm_FolderIds::musing);
    }
    QPointer<wm_LibraryView> self(this);
    // The focus is decided when the store calls back, not at the click, and the view may have been
    // destroyed by then.
    wm_Sheets::shared_sheets()->open_groups(ids, needs_animation, [self] {
        if (!self)
            return;
        // An editor or a text field keeps the focus; otherwise the list takes it.
        QWidget *focus = QApplication::focusWidget();
        // Someone typing, be it in the editor, a text field or a number box, must not lose the
        // keyboard because a group was opened.
        const bool text = qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus) ||
                          qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus);
        if (!text)
            self->m_sheets_view->focus();
    });
}

void wm_LibraryView::sheets_view_selected_sheets(const QStringList &guids)
{
    // Mind map windows are closed before the newly chosen sheets are opened.
    wm_NaviMgr::shared_mgr()->close_mindmap_windows();
    wm_Sheets::shared_sheets()->open_sheets(guids);
}

void wm_LibraryView::sheets_view_item_clicked(const QString &guid)
{
    // Matters only while the musing folder is current: a click on a sheet there moves the tree's
    // selection to the inbox and makes that sheet the inbox's current one. In other folders the
    // click changes nothing here.
    if (wm_NaviMgr::shared_mgr()->cur_group() != wm_FolderIds::musing)
        return;
    auto *tree = wm_Groups::shared_groups();
    // Everything is deselected first, so the inbox ends up as the only selected group.
    tree->deselect_all_groups();
    if (const wm_GroupPtr inbox = tree->get_group_by_guid(wm_FolderIds::inbox)) {
        wm_Groups::set_group_selected(inbox, true);
        wm_Groups::set_group_cur_sheet(inbox, guid);
    }
    m_groups_view->refresh_groups(false);
}

void wm_LibraryView::groups_view_clicked_new_sheet() { new_sheet(); }
void wm_LibraryView::groups_view_close_sheet_detail_panel() { close_detail_panel(); }
// The sheets list asks, but the groups view knows which groups are chosen. Its unlock comes back
// through groups_view_unlock_groups below and so reaches the owner.
void wm_LibraryView::sheets_view_unlock() { m_groups_view->unlock(); }

// ---------------------------------------------------------------- relays

#define WM_RELAY(call)                                                                                             \
    if (auto *d = m_delegate.get())                                                                                \
        d->call;

// The macro brings its own semicolon, so none follows the calls. Without a delegate a relayed
// request is dropped.
void wm_LibraryView::groups_view_show_hide_library(bool show) { WM_RELAY(library_view_show_hide_library(show)) }
void wm_LibraryView::sheets_view_show_hide_library(bool show) { WM_RELAY(library_view_show_hide_library(show)) }
void wm_LibraryView::groups_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at)
{
    WM_RELAY(library_view_import_sheets(urls, group, at))
}
void wm_LibraryView::sheets_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at)
{
    WM_RELAY(library_view_import_sheets(urls, group, at))
}
// Reached from lock_group when the account has no lock password yet; the groups view keeps the
// chosen groups until the password changes.
void wm_LibraryView::groups_view_set_lock_password() { WM_RELAY(library_view_set_lock_password()) }
void wm_LibraryView::groups_view_unlock_groups(const QStringList &guids) { WM_RELAY(library_view_unlock_groups(guids)) }
void wm_LibraryView::groups_view_show_external_folder_warn() { WM_RELAY(library_view_show_external_folder_warn()) }
void wm_LibraryView::groups_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                               const QString &output_directory, const QString &export_format)
{
    WM_RELAY(library_view_export_groups(groups, include_sub_groups, output_directory, export_format))
}
void wm_LibraryView::groups_view_export_groups_to_image(const wm_GroupList &groups)
{
    WM_RELAY(library_view_export_groups_to_image(groups))
}
void wm_LibraryView::sheets_view_export_image(const QStringList &guids) { WM_RELAY(library_view_export_image(guids)) }
void wm_LibraryView::sheets_view_export_sheets(const QStringList &guids, const QString &format)
{
    WM_RELAY(library_view_export_sheets(guids, format))
}
void wm_LibraryView::sheets_view_share_sheets(const QStringList &guids) { WM_RELAY(library_view_share_sheets(guids)) }
void wm_LibraryView::sheets_view_statistics_sheets(const QStringList &guids)
{
    WM_RELAY(library_view_statistics_sheets(guids))
}
void wm_LibraryView::sheets_view_history_sheet(const QString &guid) { WM_RELAY(library_view_history_sheet(guid)) }
void wm_LibraryView::sheets_view_format_sheet(const QString &guid) { WM_RELAY(library_view_format_sheet(guid)) }
void wm_LibraryView::sheets_view_open_sheets(const QStringList &guids) { WM_RELAY(library_view_open_sheets(guids)) }
void wm_LibraryView::sheets_view_should_focus_editor() { WM_RELAY(library_view_should_focus_editor()) }
void wm_LibraryView::sheets_view_heading_clicked(qint64 location) { WM_RELAY(library_view_heading_navigation(location)) }

#undef WM_RELAY

QVariant wm_LibraryView::sheets_view_get_headings(const QString &guid)
{
    // Written out because it returns a value, which the relay macro cannot. Without a delegate the
    // answer is an invalid QVariant.
    if (auto *d = m_delegate.get())
        return d->library_view_get_headings_navigation(guid);
    return {};
}
