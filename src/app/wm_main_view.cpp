// The main view's construction and pane geometry: restoring, limits, showing
// and hiding the side panes, automatic hiding, persistence, pane buttons.

#include "app/wm_main_view.h"

#include "app/wm_library_pane.h"
#include "app/wm_main_editor_relay.h"
#include "app/wm_aichat_pane.h"
#include "app/wm_split_view.h"
#include "editor/wm_editor_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QVariantAnimation>

namespace {

// Widths here are in pixels. A window of 1000 leaves the library's divider exactly one legal
// place: clamp_divider's lower limit is 440 and its upper limit is 1000 - 560 = 440. Changing one
// of these numbers therefore means checking the others.
constexpr int k_lib_min = 440;
constexpr int k_chat_min = 300;
constexpr int k_lib_editor_min = 700;
constexpr int k_room_right_of_lib = 560;
constexpr int k_room_for_editor_at_restore = 400;
constexpr int k_narrowest_window_with_pane = 1000;
constexpr int k_auto_hide_step = 10;
constexpr int k_slide_ms = 250;
constexpr int k_save_delay_ms = 500;
constexpr int k_button = 20;
// The strip above the panes that holds the pane buttons when the window has
// told no title-bar frame.
constexpr double k_top_strip = 36;

// Keys of the settings store. The hide flags are written as "1" for hidden and "0" for shown, the
// widths as decimal text. save_info takes the value first and the key second.
const QString k_lib_width = QStringLiteral("lib_width");
const QString k_chat_width = QStringLiteral("chat_width");
const QString k_lib_hide = QStringLiteral("lib_hide");
const QString k_chat_hide = QStringLiteral("chat_hide");

// Anything but "1", "yes" or "true" reads as false, an empty value included, so a pane without a
// stored hide flag starts out shown.
bool info_flag(const QString &key)
{
    const QString v = wm_DBInfo::shared_db()->load_info(key).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

double info_double(const QString &key)
{
    bool ok = false;
    const double v = wm_DBInfo::shared_db()->load_info(key).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

} // namespace

// An empty factory is allowed: all three places in the split view are then filled with blank
// widgets. Stored widths and hide flags are not applied here but in init_main, from a later turn
// of the event loop.
wm_MainView::wm_MainView(QWidget *parent, PaneFactory panes) : QWidget(parent)
{
    setObjectName(QStringLiteral("wm_MainView"));
    m_save_lib_size = new wm_DelayedPerform(this);
    m_reset_proc_show_hide = new wm_DelayedPerform(this);
    m_reset_button_after_grayed = new wm_DelayedPerform(this);
    m_lib_lost_focus = new wm_DelayedPerform(this);

    observe_notifications();

    // Made first: the panes report to the view while they are being built
    // (the editor its colour for the dividers).
    m_split_view = new wm_SplitView(this);
    m_split_view->setGeometry(rect());

    // While the factory runs, the three pane members are still null. A pane that calls back into
    // the view at this time meets a view without panes, for which lib_visible and chat_visible
    // answer false.
    wm_MainViewPanes made = panes ? panes(this) : wm_MainViewPanes{};
    m_lib_view = std::move(made.library);
    m_editor_view = std::move(made.editor);
    m_aichat_view = std::move(made.chat);
    // The order of this list fixes the indexes used throughout: widget 0 is the library, 1 the
    // editor, 2 the chat. Divider 1 lies between library and editor, divider 2 between editor and
    // chat.
    for (wm_MainViewPane *pane : std::initializer_list<wm_MainViewPane *>{m_lib_view.get(), m_editor_view.get(),
                                                                        m_aichat_view.get()}) {
        QWidget *w = pane ? pane->widget() : nullptr;
        if (!w)
            w = new QWidget; // a missing pane keeps its place, always hidden
        // The limits are the view's own: a pane's layout must not hold a
        // divider back or collapse the editor.
        w->setMinimumWidth(1);
        m_split_view->addWidget(w);
    }
    if (m_editor_view && m_editor_view->widget())
        wm_MenuMgr::shared_mgr()->scope_tab_key_to(m_editor_view->widget());
    // All of a change in window width goes to the editor.
    m_split_view->setStretchFactor(0, 0);
    m_split_view->setStretchFactor(1, 1);
    m_split_view->setStretchFactor(2, 0);
    // These limits leave no room for a hidden pane, whose divider sits at an edge.
    // apply_positions, which places the dividers from code, has looser bounds of its own for that
    // reason.
    m_split_view->set_clamp([this](int index, int pos) { return clamp_divider(index, pos); });
    connect(m_split_view, &QSplitter::splitterMoved, this, [this] { did_resize_subviews(); });

    m_hide_sidebar_button = new wm_ImageButton(this);
    m_hide_chat_button = new wm_ImageButton(this);
    for (wm_ImageButton *b : {m_hide_sidebar_button, m_hide_chat_button}) {
        b->setObjectName(b == m_hide_sidebar_button ? QStringLiteral("hide_sidebar_button")
                                                    : QStringLiteral("hide_chat_button"));
        b->set_corner_radius(3);
        b->set_action_delegate(this);
        b->setFixedSize(k_button, k_button);
        // The buttons are siblings of the split view, which covers the whole view, so they must be
        // kept above it to be seen and clicked.
        b->raise();
    }

    // Swipes over any pane reach the view before the pane scrolls.
    qApp->installEventFilter(this);
    // Every state other than active counts as a loss of focus, but app_lost_focus runs only while
    // m_app_focusing is set.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            app_got_focus();
        else if (m_app_focusing)
            app_lost_focus();
    });

    // After the owner has placed the view in its window.
    QPointer<wm_MainView> self(this);
    // The view may be gone by the time this runs, hence the guarded pointer. The two flags skip
    // the call when init_main has already been run by someone else.
    wm_Dispatch::main_async([self] {
        if (self && !self->m_inited && !self->m_initing)
            self->init_main();
    });
}

wm_MainView::~wm_MainView()
{
    // A slide stopped before its end emits no finished signal, so after_show_hide_lib or
    // after_show_hide_chat does not run on panes that are about to be deleted.
    if (m_slide)
        m_slide->stop();
    // A pane may be its own widget: the pane objects go first (a deleted
    // widget leaves the split view), then the split view with whatever
    // widgets remain.
    m_aichat_view.reset();
    m_lib_view.reset();
    m_editor_view.reset();
    delete m_split_view;
    m_split_view = nullptr;
}

void wm_MainView::set_action_delegate(wm_MainViewDelegate *delegate)
{
    m_action_delegate = delegate;
}

void wm_MainView::image_btn_click(wm_ImageButton *btn)
{
    if (btn == m_hide_sidebar_button)
        btn_show_hide_lib();
    else if (btn == m_hide_chat_button)
        btn_show_hide_chat();
}

// ---- restoring ----

void wm_MainView::init_main()
{
    // While m_initing is set, after_resize does nothing, so no pane is hidden automatically during
    // the restore, yet place_controls already places the panes' controls.
    m_initing = true;
    m_lib_width = std::max<double>(info_double(k_lib_width), k_lib_min);
    m_chat_width = std::max<double>(info_double(k_chat_width), k_chat_min);
    const bool lib_hide = info_flag(k_lib_hide);
    const bool chat_hide = info_flag(k_chat_hide);

    // Stored widths may come from a wider window. In a view of 1200 with 600 and 350 stored, 950
    // is not below 1200 - 400 = 800, so both shown panes drop to their minimums, 300 and 440, and
    // the editor gets about 460. A hidden pane takes no room here and keeps its stored width for
    // its next showing.
    const double taken = (lib_hide ? 0 : m_lib_width) + (chat_hide ? 0 : m_chat_width);
    if (taken >= width() - k_room_for_editor_at_restore) {
        if (!chat_hide && m_chat_width > k_chat_min)
            m_chat_width = k_chat_min;
        if (!lib_hide && m_lib_width > k_lib_min)
            m_lib_width = k_lib_min;
    }

    m_split_view->setGeometry(rect());
    const int w = split_width();
    m_hiding_side_view = true;
    // The chat divider is placed by its left edge. With a view of 1200, a chat width of 300 and a
    // divider 1 wide, it goes to 899 and the pane fills 900 to 1200. For a hidden pane the full
    // width is passed, which apply_positions pulls back by the divider's width.
    apply_positions(lib_hide ? 0 : int(m_lib_width),
                    chat_hide ? w : w - int(m_chat_width) - m_split_view->handleWidth());
    m_hiding_side_view = false;

    m_last_width = width();
    place_controls();
    theme_changed();
    update_dividers_grabbable();
    m_initing = false;
    // Set last, since did_resize_subviews saves pane widths once this is true. Set earlier, sizes
    // from a half restored layout could replace the stored ones.
    m_inited = true;
}

void wm_MainView::init_folders()
{
    // Built while the window is made: from the event loop's first turn the
    // tree, and the sheet list that waits for it, came after the window's
    // first frame, which a start that opens a file then painted without it.
    wm_Groups::shared_groups()->reload_groups_from_now([] {
        // The groups tree shows its downloading state from here on.
        wm_NotificationCenter::shared_center()->post_async(QStringLiteral("WM_DOWNLOADING_START_NOTIFICATION"));
    });
}

// ---- limits ----

int wm_MainView::split_width() const
{
    return m_split_view ? m_split_view->width() : width();
}

// Gives the nearest allowed position for a divider being moved. The limits are distances from the
// left edge and do not look at where the other divider stands.
int wm_MainView::clamp_divider(int index, int pos) const
{
    const int w = split_width();
    int lo = 0, hi = w;
    if (index == 1) {
        lo = k_lib_min;
        hi = w - k_room_right_of_lib;
    } else if (index == 2) {
        // This minimum covers library and editor together, as it is measured from the left edge of
        // the view.
        lo = k_lib_editor_min;
        // The chat pane keeps its full 300 beside the divider's own width.
        hi = w - k_chat_min - (m_split_view ? m_split_view->handleWidth() : 0);
    }
    // The lower limit first, then the upper one: in a narrow view the
    // upper limit wins, as the editor's room does.
    pos = std::max(pos, lo);
    pos = std::min(pos, hi);
    // In a narrow view the upper limit can fall below zero. For divider 1 a view of 900 has limits
    // 440 and 340 and yields 340; a view of 500 has an upper limit of -60, which this line turns
    // into 0.
    return std::clamp(pos, 0, w);
}

// Sets both dividers at once, the library's first, so the chat pane gives way when there is too
// little room. With a view of 600, dividers 1 wide and requests of 440 and 299, the library keeps
// 440, the chat divider moves to 442, the editor gets 1 pixel and the chat the remaining 157.
void wm_MainView::apply_positions(int lib_pos, int chat_pos)
{
    const int w = split_width();
    const int hw = m_split_view->handleWidth();
    // The editor keeps a pixel where the side panes take all the room (a
    // window narrower than both): a pane set to no width collapses, and the
    // splitter leaves a collapsed pane at no width however wide the window
    // grows, while the editor is to take all of that width.
    const int editor_min = 1;
    // std::clamp needs a lower bound that is not above the upper one. The inner max keeps that
    // true when the view is narrower than its two dividers; the one for the chat position does the
    // same.
    lib_pos = std::clamp(lib_pos, 0, std::max(0, w - 2 * hw - editor_min));
    // A hidden chat pane leaves its divider at the right edge.
    const int chat_lo = lib_pos + hw + editor_min;
    chat_pos = std::clamp(chat_pos, chat_lo, std::max(chat_lo, w - hw));
    m_split_view->set_divider_positions({lib_pos, chat_pos});
}

// Read from the splitter's real sizes instead of a flag, so the answer can change partway through
// a slide. The pane test matters too: a blank widget standing in for a missing library must not
// count as shown.
bool wm_MainView::lib_visible() const
{
    return m_lib_view && m_split_view && m_split_view->sizes().value(0) > 0.5;
}

bool wm_MainView::chat_visible() const
{
    return m_aichat_view && m_split_view && m_split_view->sizes().value(2) > 0.5;
}

// Must run after the dividers have reached their final places, because it reads the sizes. A
// hidden pane's divider is not to be grabbed; the pane returns through show_hide_lib or
// show_hide_chat, which also update the stored hide flag.
void wm_MainView::update_dividers_grabbable()
{
    m_split_view->set_divider_grabbable(1, lib_visible());
    m_split_view->set_divider_grabbable(2, chat_visible());
}

// Null when no main window is registered and the view is itself the top-level window. Callers have
// to allow for that.
QWidget *wm_MainView::main_window() const
{
    if (QWidget *w = wm_NaviMgr::shared_mgr()->main_window())
        return w;
    return window() != this ? window() : nullptr;
}

bool wm_MainView::window_full_screen() const
{
    const QWidget *w = main_window();
    return w && w->isFullScreen();
}

// ---- showing and hiding ----

void wm_MainView::finish_slide()
{
    // Jumping to the end time makes Qt stop the animation and emit finished at once, so the
    // slide's done callback has run when this returns. m_slide is cleared beforehand so that a
    // call made from within that callback finds no slide to finish.
    if (!m_slide)
        return;
    auto *old = m_slide;
    m_slide = nullptr;
    old->setCurrentTime(old->duration());
    old->stop();
    old->deleteLater();
}

// Moves both dividers together and then calls done. Without animation all of it happens before the
// return, which after_resize relies on; with animation done comes from the finished signal, or
// earlier if finish_slide cuts the slide short.
void wm_MainView::animate_dividers(int lib_target, int chat_target, bool animated, std::function<void()> done)
{
    // A new slide starts from where the last one ended; its finish runs.
    finish_slide();
    const int lib_from = m_split_view->sizes().value(0);
    const int chat_from = m_split_view->divider_position(2);
    auto step = [this, lib_from, chat_from, lib_target, chat_target](double t) {
        m_hiding_side_view = true;
        // Both positions are interpolated from the values taken at the start. Opening the library
        // from 0 to 440 gives 110 at t = 0.25, while a chat divider whose start and target are
        // both 899 stays put.
        apply_positions(int(std::lround(lib_from + (lib_target - lib_from) * t)),
                        int(std::lround(chat_from + (chat_target - chat_from) * t)));
        m_hiding_side_view = false;
    };
    if (!animated) {
        step(1.0);
        done();
        return;
    }
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(k_slide_ms);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [step](const QVariant &v) { step(v.toDouble()); });
    QVariantAnimation *mine = m_slide;
    // The comparison keeps an old slide from clearing the pointer to a newer one. m_slide is reset
    // before done runs, so done may start another slide without finishing this one again.
    connect(m_slide, &QVariantAnimation::finished, this, [this, mine, step, done] {
        step(1.0);
        if (m_slide == mine)
            m_slide = nullptr;
        mine->deleteLater();
        done();
    });
    m_slide->start();
}

void wm_MainView::widen_window_for_pane()
{
    QWidget *win = main_window();
    // The widths are reset even when there is no window to widen. At 1000 the two minimums take
    // 740 together, which leaves the editor about 260 with both panes open.
    m_lib_width = k_lib_min;
    m_chat_width = k_chat_min;
    if (!win)
        return;
    QRect frame = win->geometry();
    int target = k_narrowest_window_with_pane;
    // Never wider than the screen, and moved left when the widened window
    // would leave it.
    if (QScreen *screen = win->screen()) {
        // QRect::right() is the last pixel inside, hence the + 1. On a screen spanning 0 to 1439,
        // a window at x = 500 widened to 1000 would end at 1500, so it moves left to 440. The
        // frame is applied further down, and only if the window really grows.
        const QRect avail = screen->availableGeometry();
        target = std::min(target, avail.width());
        if (frame.x() + target > avail.right() + 1)
            frame.moveLeft(std::max(avail.left(), avail.right() + 1 - target));
    }
    if (target > frame.width()) {
        frame.setWidth(target);
        win->setGeometry(frame);
    }
    place_controls();
}

void wm_MainView::tint_split_view(double alpha)
{
    // One theme's panes are translucent: what shows through them while a
    // pane slides is tinted to match.
    if (wm_Colors::shared_color()->get_cur_theme() != QLatin1String("summer_rain"))
        return;
    QColor c(205, 230, 228);
    c.setAlphaF(float(alpha));
    m_split_view->setStyleSheet(QStringLiteral("wm_SplitView { background: %1; }").arg(c.name(QColor::HexArgb)));
}

// Opens the bracket that after_show_hide_lib closes: begin_slide is matched by end_slide, the tint
// by an empty style sheet, and the flag is cleared. While m_show_hide_animating is set,
// did_resize_subviews schedules no save, so widths passed through during a slide do not trigger
// one.
void wm_MainView::before_show_hide_lib()
{
    m_hide_sidebar_button->reset();
    if (m_editor_view)
        m_editor_view->begin_slide();
    if (m_lib_view)
        m_lib_view->begin_slide();
    tint_split_view(m_lib_view && m_lib_view->focusing() ? 0.5 : 0.4);
    m_show_hide_animating = true;
}

void wm_MainView::show_hide_lib(bool animated)
{
    if (!m_lib_view)
        return;
    // A toggle pressed while a slide runs acts on the panes as that slide
    // leaves them: read half slid, a pane would count as shown (or its edge
    // be kept where it passed at that moment).
    finish_slide();
    before_show_hide_lib();
    const int chat_pos = m_split_view->divider_position(2);
    if (lib_visible()) {
        animate_dividers(0, chat_pos, animated, [this] { after_show_hide_lib(false); });
        return;
    }
    QWidget *win = main_window();
    // Has to come before the targets are worked out: widening changes split_width() and also sets
    // m_lib_width to its minimum, and both are used below.
    if (!win || win->width() < k_narrowest_window_with_pane)
        widen_window_for_pane();
    m_lib_view->place_controls();
    // The chat pane keeps its width wherever the editor's edge moves.
    const int chat_size = m_split_view->sizes().value(2);
    // Example: in a view of 1200 with a chat pane of 300 and a divider of 1, the target is 899. A
    // hidden chat pane has size 0, and its divider is sent to the right edge.
    const int chat_target =
        chat_size > 0 ? split_width() - chat_size - m_split_view->handleWidth() : split_width();
    animate_dividers(int(m_lib_width), chat_target, animated, [this] { after_show_hide_lib(true); });
}

void wm_MainView::after_show_hide_lib(bool shown)
{
    // Cleared before the controls are placed, as the dividers are now at rest and the layout is
    // final.
    m_show_hide_animating = false;
    if (shown) {
        wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), k_lib_hide);
    } else {
        // Remembered only while a sheet is open or the muse is shown: hiding
        // an empty library is a passing choice.
        const wm_GroupPtr cur = wm_Sheets::shared_sheets()->cur_single_group();
        if (!wm_NaviMgr::shared_mgr()->get_cur_sheet().isEmpty() || (cur && cur->guid() == QLatin1String("musing")))
            wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), k_lib_hide);
    }
    m_split_view->setStyleSheet(QString());
    update_dividers_grabbable();
    place_controls();
    if (m_editor_view)
        m_editor_view->end_slide();
    if (m_lib_view)
        m_lib_view->end_slide_shown(shown);
    update_sidebar_button();
    // The hidden library may have held the keyboard focus, so typing is directed to the editor.
    if (!shown && m_editor_view)
        m_editor_view->focus_editor();
}

void wm_MainView::before_show_hide_chat()
{
    m_hide_chat_button->reset();
    if (m_editor_view)
        m_editor_view->begin_slide();
    tint_split_view(0.5);
    m_show_hide_animating = true;
}

// Counterpart of show_hide_lib for the other side. The library's present size is passed as its
// target, so just the chat divider moves. Hiding aims at the full width, which apply_positions
// turns into the last place where the divider still fits.
void wm_MainView::show_hide_chat(bool animated)
{
    if (!m_aichat_view)
        return;
    finish_slide();
    before_show_hide_chat();
    if (chat_visible()) {
        animate_dividers(m_split_view->sizes().value(0), split_width(), animated,
                         [this] { after_show_hide_chat(false); });
        return;
    }
    QWidget *win = main_window();
    if (!win || win->width() < k_narrowest_window_with_pane)
        widen_window_for_pane();
    m_aichat_view->place_controls();
    animate_dividers(m_split_view->sizes().value(0),
                     split_width() - int(m_chat_width) - m_split_view->handleWidth(), animated,
                     [this] { after_show_hide_chat(true); });
}

void wm_MainView::after_show_hide_chat(bool shown)
{
    m_show_hide_animating = false;
    // Unlike the library's flag, this one is stored on every toggle, whatever sheet is open and
    // whether a button or after_resize asked for it.
    wm_DBInfo::shared_db()->save_info(shown ? QStringLiteral("0") : QStringLiteral("1"), k_chat_hide);
    m_split_view->setStyleSheet(QString());
    update_dividers_grabbable();
    place_controls();
    if (m_editor_view)
        m_editor_view->end_slide();
    if (m_aichat_view)
        m_aichat_view->end_slide();
    update_chat_button();
}

void wm_MainView::btn_show_hide_lib()
{
    // A toggle by hand overrides automatic hiding: with the flag cleared, widening the window
    // later will not bring back a library that the user closed. The chat button does the same with
    // its own flag.
    m_last_auto_hide_lib = false;
    show_hide_lib(true);
}

void wm_MainView::btn_show_hide_chat()
{
    m_last_auto_hide_chat = false;
    show_hide_chat(true);
}

// ---- resizing ----

void wm_MainView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->window_background());
}

void wm_MainView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int old_width = m_last_width >= 0 ? m_last_width : event->oldSize().width();
    m_split_view->setGeometry(rect());
    place_controls();
    // Stored before after_resize, which may show a pane and thereby widen the window. The resize
    // event nested in that call must compare against this width and not the previous one.
    m_last_width = width();
    after_resize(old_width, width());
    did_resize_subviews();
}

// Hides a side pane when the window shrinks and the editor gets too narrow, and brings back panes
// hidden this way once there is room. Toggles here are not animated, so sizes and flags are
// settled on return. Before the restore is done, or without a known earlier width, it does
// nothing.
void wm_MainView::after_resize(int old_width, int new_width)
{
    if (m_initing || !m_inited || old_width < 0)
        return;
    QWidget *win = main_window();
    QScreen *screen = win ? win->screen() : this->screen();
    const int visible = screen ? screen->availableGeometry().width() : 0;
    const double editor_width = m_split_view->sizes().value(1);
    const double prefer_min = m_editor_view ? m_editor_view->prefer_min_width() : 0;

    // A shrink of 10 or less in one event is ignored, as is one starting from a window at least as
    // wide as the screen's available area. One pane goes per event, the library first; the chat
    // follows in a later event if the editor is still too narrow.
    if (new_width < old_width - k_auto_hide_step && old_width < visible && editor_width < prefer_min) {
        if (lib_visible()) {
            show_hide_lib(false);
            m_last_auto_hide_lib = true;
        } else if (chat_visible()) {
            show_hide_chat(false);
            m_last_auto_hide_chat = true;
        }
        return;
    }
    if (new_width <= old_width)
        return;
    // Panes return in the reverse order: the chat pane, hidden last, comes first, and the return
    // leaves the library for a later event.
    if (m_last_auto_hide_chat && !lib_visible()) {
        if (new_width - m_chat_width > prefer_min && !chat_visible()) {
            show_hide_chat(false);
            m_last_auto_hide_chat = false;
            return;
        }
    }
    if (m_last_auto_hide_lib) {
        // Room for the chat pane is counted even if it is hidden. With widths of 440 and 300 and a
        // preferred editor width of 400, the library returns at 1141 but not at 1140, since the
        // comparison is strict.
        if (new_width - m_chat_width - m_lib_width > prefer_min && !lib_visible()) {
            show_hide_lib(false);
            m_last_auto_hide_lib = false;
        }
    }
}

void wm_MainView::did_resize_subviews()
{
    // The editor's controls follow each step of a slide. Everything after the next test waits
    // until the panes are at rest.
    if (m_editor_view)
        m_editor_view->place_controls();
    if (m_show_hide_animating)
        return;
    if (m_lib_view)
        m_lib_view->place_controls();
    if (m_aichat_view)
        m_aichat_view->place_controls();
    update_sidebar_button();
    update_chat_button();
    // Delayed so that dragging a divider does not write to the store at each step.
    if (m_inited)
        m_save_lib_size->arm(k_save_delay_ms, [this] { save_lib_size(); });
}

// A hidden pane is skipped: its size is 0, and storing that would lose the width it should reopen
// with.
void wm_MainView::save_lib_size()
{
    const QList<int> sizes = m_split_view->sizes();
    if (lib_visible()) {
        m_lib_width = sizes.value(0);
        wm_DBInfo::shared_db()->save_info(QString::asprintf("%f", m_lib_width), k_lib_width);
    }
    if (chat_visible()) {
        m_chat_width = sizes.value(2);
        wm_DBInfo::shared_db()->save_info(QString::asprintf("%f", m_chat_width), k_chat_width);
    }
}

void wm_MainView::flush_delayed_work()
{
    m_save_lib_size->fire_now();
    m_reset_proc_show_hide->fire_now();
    m_reset_button_after_grayed->fire_now();
    m_lib_lost_focus->fire_now();
    // Reaching the end time emits finished, whose handler writes the hide flag and clears m_slide,
    // so the toggle is complete when this returns.
    if (m_slide)
        m_slide->setCurrentTime(m_slide->duration());
}

// ---- placing the controls and the pane buttons ----

void wm_MainView::place_controls()
{
    QRectF title = wm_NaviMgr::shared_mgr()->title_btn_frame();
    if (title.isNull())
        title = QRectF(0, 0, 0, k_top_strip);
    // Centres the buttons on the title bar's height. Without a title frame the strip is 36 high,
    // giving y = (36 - 20) / 2 = 8 and x = 10, with the chat button directly to the right at 30.
    const int y = int(title.y() + (title.height() - k_button) * 0.5);
    const int x = window_full_screen() ? 5 : int(title.x() + title.width() + 10);
    m_hide_sidebar_button->move(x, y);
    m_hide_chat_button->move(x + k_button, y);
    m_hide_sidebar_button->raise();
    m_hide_chat_button->raise();
    m_split_view->setGeometry(rect());
    // Before init_main the dividers have no restored positions, so the panes are left alone until
    // then.
    if (m_inited || m_initing) {
        for (wm_MainViewPane *pane : std::initializer_list<wm_MainViewPane *>{m_lib_view.get(), m_editor_view.get(),
                                                                            m_aichat_view.get()})
            if (pane)
                pane->place_controls();
    }
}

void wm_MainView::style_pane_button(wm_ImageButton *button, bool pane_visible, const QImage &shown,
                                    const QImage &hidden)
{
    // One picture serves all three mouse states, which differ in opacity and background. It shows
    // what a click will do: the hide picture while the pane is visible, the show picture
    // otherwise.
    const QImage image = pane_visible ? shown : hidden;
    button->set_normal_image(image);
    button->set_mouseover_image(image);
    button->set_mousedown_image(image);
    button->set_normal_alpha(0.3);
    button->set_mouseover_alpha(0.6);
    button->set_mousedown_alpha(0.8);
    const wm_Colors *colors = wm_Colors::shared_color();
    button->set_normal_color(Qt::transparent);
    button->set_mouseover_color(colors->group_button_highlight_background());
    button->set_mousedown_color(colors->group_button_mousedown_background());
    button->reset();
}

void wm_MainView::update_sidebar_button()
{
    const wm_Colors *colors = wm_Colors::shared_color();
    const bool shown = lib_visible();
    style_pane_button(m_hide_sidebar_button, shown, colors->hide_sidebar_button(), colors->show_sidebar_button());
    // The menu item is updated from the same value as the button, so the two cannot disagree about
    // the library.
    wm_MenuMgr::shared_mgr()->update_show_library(shown);
}

void wm_MainView::update_chat_button()
{
    const wm_Colors *colors = wm_Colors::shared_color();
    const bool shown = chat_visible();
    style_pane_button(m_hide_chat_button, shown, colors->hide_chat_button(), colors->show_chat_button());
    wm_MenuMgr::shared_mgr()->update_show_chat(shown);
}

void wm_MainView::animate_button_alpha(double to)
{
    for (wm_ImageButton *b : {m_hide_sidebar_button, m_hide_chat_button}) {
        // Owned by its button, so the animation cannot outlive it, and deleted by Qt when it
        // stops.
        auto *anim = new QVariantAnimation(b);
        anim->setDuration(k_slide_ms);
        anim->setStartValue(b->alpha());
        anim->setEndValue(to);
        connect(anim, &QVariantAnimation::valueChanged, b, [b](const QVariant &v) { b->set_alpha(v.toDouble()); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void wm_MainView::library_view_grayed()
{
    animate_button_alpha(m_app_focusing ? 0.3 : 0.1);
    // The fade changes just the current opacity. Two seconds later, well after its 250 ms, the
    // resting opacity is set to match, using the application's focus state at that time.
    m_reset_button_after_grayed->arm(2000, [this] { reset_hide_sidebar_button_after_grayed(); });
}

void wm_MainView::reset_hide_sidebar_button_after_grayed()
{
    for (wm_ImageButton *b : {m_hide_sidebar_button, m_hide_chat_button}) {
        b->set_normal_alpha(m_app_focusing ? 0.3 : 0.1);
        b->reset();
    }
}

void wm_MainView::library_view_whited()
{
    if (!m_app_focusing)
        return;
    // Without this, a reset still pending from library_view_grayed would soon take the opacity of
    // 0.5 back to 0.3 or 0.1.
    m_reset_button_after_grayed->cancel();
    for (wm_ImageButton *b : {m_hide_sidebar_button, m_hide_chat_button}) {
        b->set_normal_alpha(0.5);
        b->reset();
    }
}

void wm_MainView::move_buttons_to(int x, int y, bool animated)
{
    const QPoint sidebar(x, y), chat(x + k_button, y);
    if (!animated) {
        m_hide_sidebar_button->move(sidebar);
        m_hide_chat_button->move(chat);
        return;
    }
    for (auto [b, to] : {std::pair{m_hide_sidebar_button, sidebar}, std::pair{m_hide_chat_button, chat}}) {
        auto *anim = new QVariantAnimation(b);
        anim->setDuration(k_slide_ms);
        anim->setStartValue(b->pos());
        anim->setEndValue(to);
        connect(anim, &QVariantAnimation::valueChanged, b, [b](const QVariant &v) { b->move(v.toPoint()); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void wm_MainView::nc_enter_fullscreen()
{
    move_buttons_to(3, 1, true);
    wm_NaviMgr::shared_mgr()->update_statistics_vc({});
}

void wm_MainView::nc_exit_fullscreen()
{
    // Back beside the window's own buttons, where place_controls puts them.
    QRectF title = wm_NaviMgr::shared_mgr()->title_btn_frame();
    if (title.isNull())
        title = QRectF(0, 0, 0, k_top_strip);
    // Same formula as the windowed case of place_controls, which is not called here because it
    // moves the buttons at once and picks x = 5 for as long as the window still reports full
    // screen.
    move_buttons_to(int(title.x() + title.width() + 10), int(title.y() + (title.height() - k_button) * 0.5), true);
}

double wm_MainView::get_editor_left() const
{
    if (!m_editor_view || !m_editor_view->widget())
        return 0;
    // Relative to the split view, which fills this view from its top left corner, so the value
    // also holds in the view's own coordinates.
    return m_editor_view->widget()->geometry().x();
}

double wm_MainView::get_editor_width() const
{
    return m_editor_view ? m_editor_view->get_editor_width() : 0;
}

wm_TextStorage *wm_MainView::editor_text_storage() const
{
    return m_editor_view ? m_editor_view->text_storage() : nullptr;
}

wm_MainView::PaneFactory wm_MainView::default_panes()
{
    // Runs inside the constructor of the view it is given, before the view has taken over any
    // pane.
    return [](wm_MainView *view) {
        wm_MainViewPanes panes;
        panes.library = std::make_unique<wm_LibraryPaneAdapter>(view);
        auto editor = std::make_unique<wm_EditorView>(QRect(0, 0, 600, 600), true);
        // The relay keeps working with this pointer after the move below, because moving a
        // unique_ptr does not move the object it owns.
        editor->set_action_delegate(new wm_MainEditorRelay(view, editor.get()));
        // The selection made before the pane existed.
        wm_SheetList selected;
        // Guids that no longer lead to a sheet are left out, so the editor is given no null
        // entries.
        for (const QString &guid : wm_Sheets::shared_sheets()->selected_sheet_list())
            if (const wm_SheetPtr sheet = wm_Sheets::shared_sheets()->sheet_by_guid(guid))
                selected.append(sheet);
        editor->set_sheets(selected);
        panes.editor = std::move(editor);
        panes.chat = std::make_unique<wm_AIChatPane>(view);
        return panes;
    };
}
