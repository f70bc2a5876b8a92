/*
 * Shows a small frameless floating window with the word count, character count and reading time of
 * a set of sheets, or of the text selected in the editor. Notifications about the sheets arm a
 * short delay, after which the content is read and passed to count, while selected text goes to
 * count at once. When the counts come back, show_counts fills and lays out the labels, and sets
 * the factor that stretches the next delays for that amount of text. Position and on-top state are
 * loaded from wm_DBInfo and saved once, when the window closes or is destroyed.
 */
#include "browser/wm_statistics_view_controller.h"

#include "browser/wm_count_text.h"

#include "library/wm_sheet.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_line_view.h"
#include "ui/controls/wm_mouse_down_move_window_view.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>

// Posted by the editor with the selected text ("sel_text") while there is a selection.
static const QString k_sel_count = QStringLiteral("WM_STATISTICS_UPDATE_SEL_COUNT");

namespace {

// Side of the two square buttons, and so also the height of the top strip that view_did_layout
// keeps free of the drag cover.
constexpr int k_btn = 24;

// Writes the form parse_rect reads back: QRect(10, 20, 125, 215) becomes {{10, 20}, {125, 215}}.
// Change both together, or stored positions stop loading.
QString rect_text(const QRect &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

std::optional<QRect> parse_rect(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*\\{\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*,\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*\\}\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QRect(int(m.captured(1).toDouble()), int(m.captured(2).toDouble()), int(m.captured(3).toDouble()),
                 int(m.captured(4).toDouble()));
}

} // namespace

// m_now must run on the same clock, in seconds, as editor_keydown_time, because count subtracts
// one from the other.
wm_StatisticsViewController::wm_StatisticsViewController(const QStringList &sheet_guids, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_sheet_guids(sheet_guids)
    , m_update(new wm_DelayedPerform(this))
    , m_cur_block(new wm_DelayedPerform(this))
    , m_now([] { return wm_NaviMgr::shared_mgr()->now(); })
{
    setObjectName(QStringLiteral("statistics_window"));
    // close() also deletes the object, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    view_did_load();
}

// Covers a window destroyed without being closed. After a normal close m_disappeared is set and
// the call does nothing.
wm_StatisticsViewController::~wm_StatisticsViewController()
{
    view_did_disappear();
}

void wm_StatisticsViewController::view_did_load()
{
    resize(125, 215);
    m_base_view = new wm_View(this);
    m_base_view->setObjectName(QStringLiteral("base_view"));
    m_base_view->setGeometry(rect());

    auto make_btn = [this](const char *name) {
        auto *b = new wm_Button(m_base_view);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        b->set_normal_color(Qt::transparent);
        b->set_mouseover_color(Qt::transparent);
        b->set_mousedown_color(Qt::transparent);
        // Both buttons start hidden; check_mousepos shows them while the pointer is over the
        // window.
        b->hide();
        return b;
    };
    m_btn_close = make_btn("btn_close");
    m_btn_close->setGeometry(0, 0, k_btn, k_btn);
    connect(m_btn_close, &wm_Button::clicked, this, [this] { close(); });
    m_btn_ontop = make_btn("btn_ontop");
    // 101 is the starting width 125 less the button's 24; view_did_layout works it out again on
    // each resize.
    m_btn_ontop->setGeometry(101, 0, k_btn, k_btn);
    // The tag, 1 or 0, is the wanted on-top state. It is set before theme_changed runs below,
    // which picks the button's alphas from it; apply_level later turns it into the window flag.
    m_btn_ontop->setProperty("tag", wm_DBCore::flag_value(wm_DBInfo::shared_db()->load_info(
                                        QStringLiteral("statistics_window_ontop")))
                                        ? 1
                                        : 0);
    connect(m_btn_ontop, &wm_Button::clicked, this, [this] { ontop(); });

    m_line1 = new wm_LineView(m_base_view);
    m_line1->setObjectName(QStringLiteral("line1"));
    m_line2 = new wm_LineView(m_base_view);
    m_line2->setObjectName(QStringLiteral("line2"));
    auto make_label = [this](const char *name, double size) {
        auto *l = new wm_Label(m_base_view);
        l->setObjectName(QLatin1String(name));
        l->setFont(wm_system_font(size));
        return l;
    };
    m_word_number = make_label("word_number", 18);
    m_word_text = make_label("word_text", 13);
    m_char_number = make_label("char_number", 18);
    m_char_text = make_label("char_text", 13);
    m_time_number = make_label("time_number", 18);
    m_time_text = make_label("time_text", 13);
    m_word_text->setString(wm_localized(QStringLiteral("statistics_words")));
    m_char_text->setString(wm_localized(QStringLiteral("statistics_chars")));
    m_time_text->setString(wm_localized(QStringLiteral("reading_time")));
    // Stays hidden until show_counts has numbers, so captions never appear without them.
    m_base_view->hide();

    setWindowTitle(wm_localized(QStringLiteral("statistics")));
    theme_changed();

    // The cover is raised over the labels, then the buttons over the cover; in another order the
    // cover could take the clicks meant for them.
    m_cover_view = new wm_MouseDownMoveWindowView(m_base_view);
    m_cover_view->setObjectName(QStringLiteral("cover_view"));
    m_cover_view->raise();
    m_btn_close->raise();
    m_btn_ontop->raise();

    m_delay_multiple = 1;

    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) { theme_changed(); });
    nc->add_observer(this, WM_STATISTICS_UPDATE_SHEETS, [this](const wm_Notification &n) {
        sheets_updated(n.user_info.value(QStringLiteral("sheet_guids")).toStringList());
    });
    nc->add_observer(this, WM_STATISTICS_UPDATE_COUNT, [this](const wm_Notification &) { update_statistics(); });
    nc->add_observer(this, WM_OPTIONS_READINGSPEED_NOTIFICATION, [this](const wm_Notification &) { update_statistics(); });
    // Changes to sheets outside the counted set are ignored.
    auto changed = [this](const wm_Notification &n) {
        if (m_sheet_guids.contains(n.user_info.value(QStringLiteral("guid")).toString()))
            update_statistics();
    };
    nc->add_observer(this, WM_SINGLESHEET_SYNCED_NOTIFICATION, changed);
    nc->add_observer(this, WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION, changed);
    // Selected text skips the delay of update_statistics and is counted straight away.
    nc->add_observer(this, k_sel_count, [this](const wm_Notification &n) {
        update_statistics_for_sel(n.user_info.value(QStringLiteral("sel_text")).toString());
    });

    wm_NaviMgr::shared_mgr()->set_statistics_vc(this, m_sheet_guids);

    // The pointer is polled five times a second, so the buttons may appear or vanish up to about
    // 0.2 s late.
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &wm_StatisticsViewController::check_mousepos);
    m_timer.start();
}

void wm_StatisticsViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    view_did_layout();
}

void wm_StatisticsViewController::view_did_layout()
{
    // A resize can only be laid out once view_did_load has made the children; it makes all three
    // used here in one go.
    if (!m_base_view)
        return;
    m_base_view->setGeometry(rect());
    m_cover_view->setGeometry(0, k_btn, m_base_view->width(), m_base_view->height() - k_btn);
    m_btn_ontop->setGeometry(m_base_view->width() - k_btn, 0, k_btn, k_btn);
}

// Moves the origin so that the window lies inside the available area. With an area from 0 to 1919
// and a width of 125, an x of 1900 becomes 1919 + 1 - 125 = 1795. The inner std::max keeps the
// upper bound from falling below the lower one, which std::clamp does not allow; a window larger
// than the area sits at its left or top edge.
QPoint wm_StatisticsViewController::clamped_origin(const QPoint &origin, const QSize &size, const QRect &available)
{
    // The area is empty when no screen was found; the stored origin is then kept.
    if (available.isEmpty())
        return origin;
    const int x = std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    const int y = std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

void wm_StatisticsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show places the window. apply_level may call show() again, which would
    // otherwise run the whole placement a second time.
    if (!m_appeared) {
        m_appeared = true;
        view_did_appear();
    }
}

void wm_StatisticsViewController::view_did_appear()
{
    // The size is the one show_counts worked out from the labels; of the stored rectangle only the
    // origin is used.
    const QSize content{int(m_should_width), int(m_should_height)};
    const QString stored = wm_DBInfo::shared_db()->load_info(QStringLiteral("statistics_window_pos"));
    QWidget *main = wm_NaviMgr::shared_mgr()->main_window();
    if (stored.isEmpty()) {
        if (main) {
            // Near the main window's top right corner: 30 points inside its
            // right edge, 20 points below its top.
            const QRect m = main->frameGeometry();
            setGeometry(QRect(QPoint(m.x() + m.width() - content.width() - 30, m.y() + 20), content));
        }
    } else if (const auto r = parse_rect(stored); r && r->width() > 0 && r->height() > 0) {
        // The centre decides which screen the window belongs to. If that screen is gone, the
        // primary one is used and the origin is clamped into it.
        const QScreen *screen = QGuiApplication::screenAt(r->center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect();
        setGeometry(QRect(clamped_origin(r->topLeft(), content, avail), content));
    }
    apply_level();
    raise();
    activateWindow();
}

void wm_StatisticsViewController::apply_level()
{
    const bool on = m_btn_ontop->property("tag").toInt() == 1;
    // Changing a window flag hides the window, so nothing is touched when the flag is right
    // already, and a visible window has to be shown again afterwards.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show();
}

void wm_StatisticsViewController::closeEvent(QCloseEvent *event)
{
    view_did_disappear();
    QWidget::closeEvent(event);
}

void wm_StatisticsViewController::view_did_disappear()
{
    if (m_disappeared)
        return;
    // Set first, so that the destructor after closeEvent neither saves again nor unregisters
    // twice.
    m_disappeared = true;
    auto db = wm_DBInfo::shared_db();
    db->save_info(rect_text(geometry()), QStringLiteral("statistics_window_pos"));
    db->save_info(is_ontop() ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("statistics_window_ontop"));
    // Another statistics window may have registered since; only this window's own entry is
    // cleared.
    if (wm_NaviMgr::shared_mgr()->cur_statistics_vc() == this)
        wm_NaviMgr::shared_mgr()->set_statistics_vc(nullptr, {});
    // The observers, the timer and both delayed calls hold this, so all are stopped before the
    // object goes.
    wm_NotificationCenter::shared_center()->remove_observer(this);
    m_timer.stop();
    m_cur_block->cancel();
    m_update->cancel();
}

void wm_StatisticsViewController::theme_changed()
{
    auto *c = wm_Colors::shared_color();
    m_base_view->set_background_color(c->statistics_background());
    for (wm_Label *l : {m_word_number, m_char_number, m_time_number})
        l->setTextColor(c->statistics_number());
    for (wm_Label *l : {m_word_text, m_char_text, m_time_text})
        l->setTextColor(c->statistics_text());
    m_line1->set_line_color(c->statistics_line());
    m_line2->set_line_color(c->statistics_line());
    m_btn_close->set_image(c->statistics_close());
    m_btn_ontop->set_image(c->statistics_ontop());
    auto alphas = [](wm_Button *b, double normal, double cur, double over, double down) {
        b->set_normal_alpha(normal);
        b->set_alpha(cur);
        b->set_mouseover_alpha(over);
        b->set_mousedown_alpha(down);
    };
    alphas(m_btn_close, 0.2, 0.2, 0.3, 0.38);
    // While on top, the button rests at 0.38 and dims to 0.2 when pressed; otherwise it rests at
    // 0.2 and darkens to 0.38, like the close button.
    if (m_btn_ontop->property("tag").toInt() == 1)
        alphas(m_btn_ontop, 0.38, 0.38, 0.38, 0.2);
    else
        alphas(m_btn_ontop, 0.2, 0.2, 0.3, 0.38);
}

void wm_StatisticsViewController::ontop()
{
    // The tag is flipped first, because both calls below read it.
    m_btn_ontop->setProperty("tag", m_btn_ontop->property("tag").toInt() == 1 ? 0 : 1);
    apply_level();
    theme_changed();
}

bool wm_StatisticsViewController::is_ontop() const
{
    return windowFlags() & Qt::WindowStaysOnTopHint;
}

// ---------------------------------------------------------------- counting

bool wm_StatisticsViewController::update_pending() const
{
    // First wait: the sheets have not been read yet.
    return m_update->is_pending();
}

bool wm_StatisticsViewController::deferred_pending() const
{
    // Second wait: the text is read already and held until typing rests.
    return m_cur_block->is_pending();
}

void wm_StatisticsViewController::fire_update()
{
    m_update->fire_now();
}

void wm_StatisticsViewController::fire_deferred()
{
    m_cur_block->fire_now();
}

void wm_StatisticsViewController::update_statistics()
{
    // The wait grows with the text: 100 ms at a factor of 1, 250 ms at 2.5.
    m_update->arm(int(std::lround(100 * m_delay_multiple)), [this] { __update_statistics(); });
}

void wm_StatisticsViewController::__update_statistics()
{
    // Drops a waiting update, so a direct call is not followed by a second count of the same
    // sheets.
    m_update->cancel();
    count(wm_Sheets::shared_sheets()->get_sheets_content(m_sheet_guids), false);
}

void wm_StatisticsViewController::update_statistics_for_sel(const QString &sel_text)
{
    // An empty selection leaves the numbers shown as they are.
    if (!sel_text.isEmpty())
        count(sel_text, true);
}

void wm_StatisticsViewController::sheets_updated(const QStringList &guids)
{
    m_sheet_guids = guids;
    // The old factor was measured on other sheets, so the new ones start with the short delays.
    m_delay_multiple = 1;
    update_statistics();
}

double wm_StatisticsViewController::pacing_factor_for(quint64 words)
{
    return wm_CountText::pacing_factor(words);
}

QString wm_StatisticsViewController::reading_time_text(quint64 words, qint64 reading_speed)
{
    return wm_CountText::reading_time(words, reading_speed);
}

void wm_StatisticsViewController::count(const QString &text, bool for_sel)
{
    // A newer count, also one for a selection, replaces the one held back.
    m_cur_block->cancel();
    if (!for_sel) {
        // At a factor of 1, a key pressed 0.3 s ago is under the 0.4 s limit, so the count is
        // tried again after 400 ms; at a factor of 2 the limit is 0.8 s and the wait 800 ms. The
        // retry passes through this same check, so steady typing keeps putting it off.
        const double elapsed = m_now() - wm_NaviMgr::shared_mgr()->editor_keydown_time();
        if (elapsed < 0.4 * m_delay_multiple) {
            // Typing: count once the keys have rested.
            m_cur_block->arm(int(std::lround(400 * m_delay_multiple)), [this, text] { count(text, false); });
            return;
        }
    }
    // Characters come first, then words. Both are quint64, so swapping them would still compile.
    wm_CountText::count(this, text, [this](quint64 chars, quint64 words) { show_counts(chars, words); });
}

void wm_StatisticsViewController::show_counts(quint64 chars, quint64 words)
{
    m_delay_multiple = pacing_factor_for(words);

    m_word_number->setString(wm_CountText::number(words));
    m_char_number->setString(wm_CountText::number(chars));
    m_word_text->setString(wm_CountText::words_caption(words));
    m_char_text->setString(wm_CountText::chars_caption(chars));
    m_time_number->setString(reading_time_text(words, wm_Options::shared_options()->reading_speed()));
    for (wm_Label *l : {m_word_number, m_word_text, m_char_number, m_char_text, m_time_number, m_time_text})
        l->sizeToFit();

    double w = 0;
    for (wm_Label *l : {m_word_number, m_word_text, m_char_number, m_char_text, m_time_number, m_time_text})
        w = std::max<double>(w, l->width());
    // Leaves 15 on each side of the widest label, with 120 as the least width: a widest label of
    // 100 gives 130, one of 60 gives 120.
    const double W = std::max(w + 30, 120.0);
    auto centre = [W](wm_Label *l, double y) { l->move(int(wm_round((W - l->width()) / 2)), int(y)); };
    // Each position is taken from the label placed just before, so the order matters.
    // QRect::bottom() is the last row inside, hence the + 1: a number at 20 with height 22 ends at
    // 42, and its caption starts at 47.
    centre(m_word_number, 20);
    centre(m_word_text, m_word_number->geometry().bottom() + 1 + 5);
    // The line view is 20 high and starts 2 below the caption, which leaves 2 before the next
    // number at 24.
    m_line1->setGeometry(15, m_word_text->geometry().bottom() + 1 + 2, int(W - 30), 20);
    centre(m_char_number, m_word_text->geometry().bottom() + 1 + 24);
    centre(m_char_text, m_char_number->geometry().bottom() + 1 + 5);
    m_line2->setGeometry(15, m_char_text->geometry().bottom() + 1 + 2, int(W - 30), 20);
    centre(m_time_number, m_char_text->geometry().bottom() + 1 + 24);
    centre(m_time_text, m_time_number->geometry().bottom() + 1 + 5);
    m_should_width = W;
    m_should_height = m_time_text->geometry().bottom() + 1 + 20;
    // isHidden rather than isVisible: the latter is also false while the window itself is not
    // shown yet.
    if (m_base_view->isHidden())
        m_base_view->show();
}

// ---------------------------------------------------------------- pointer

void wm_StatisticsViewController::check_mousepos()
{
    const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
    if (inside) {
        m_btn_close->show();
        QWidget *main = wm_NaviMgr::shared_mgr()->main_window();
        // Beside a full-screen main window the on-top button is not brought up.
        if (!(main && main->isFullScreen()))
            m_btn_ontop->show();
    } else if (!m_mouse_down) {
        m_btn_close->hide();
        m_btn_ontop->hide();
    }
}

void wm_StatisticsViewController::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    m_mouse_down = true;
}

void wm_StatisticsViewController::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // If the pointer is outside by now, the next poll hides the buttons.
    m_mouse_down = false;
}
