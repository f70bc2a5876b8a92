/*
 * Shows a notice, keeps it up until a deadline and then slides it out. show() sets level, text and
 * button, lays them out, stores the deadline in m_hide_time and starts a timer; when a timer fires
 * it calls hide_me(), which goes by that deadline and not by which timer fired. Layout has two
 * stages: wrap_message() settles line breaks and bar height for one width, then place_controls()
 * centres label and button as a group. The pointer entering cancels waiting timers, and its
 * leaving starts a new one.
 */
#include "ui/controls/wm_notification_bar.h"

#include "platform/wm_delayed_perform.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QTimer>

#include <algorithm>

namespace {
// The wait before hide_me() checks the deadline again, and the least time the bar stays once the
// pointer has left.
constexpr int k_retry_ms = 500;
constexpr int k_button_height = 22;
constexpr int k_bar_height = 30;
constexpr int k_side_room = 16; // kept clear left and right of a wrapped notice
constexpr int k_wrapped_padding = 7; // above and below a notice of several lines

// msg broken at spaces into lines no wider than room: a notice names what
// was refused and why, and a single line cut at the bar's edges lost both.
QString wrapped(const QString &msg, const QFont &font, double room)
{
    const QFontMetricsF fm(font);
    QStringList lines;
    for (const QString &given : msg.split(QLatin1Char('\n'))) {
        // A line that fits keeps its spacing as given; with no room at all, lines pass through
        // unbroken.
        if (room <= 0 || fm.horizontalAdvance(given) <= room) {
            lines << given;
            continue;
        }
        QString line;
        for (const QString &word : given.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString tried = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // A word wider than room still gets its own line, because an empty line is not
            // flushed. With room 100, words of 40 and spaces of 5, two words measure 85 and stay
            // together; a third would make 130 and starts the next line.
            if (!line.isEmpty() && fm.horizontalAdvance(tried) > room) {
                lines << line;
                line = word;
            } else {
                line = tried;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

wm_NotificationBar::wm_NotificationBar(QWidget *parent)
    : wm_TopBar(parent)
    , m_msg_label(new wm_Label(this))
    , m_btn(new wm_Button(this))
{
    m_msg_label->setFont(wm_system_font(13));
    m_msg_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_btn->set_action_delegate(this);
    theme_changed();
}

wm_NotificationBar::~wm_NotificationBar()
{
    cancel_hide_requests();
}

wm_NotificationBar::Level wm_NotificationBar::level_from_string(const QString &level)
{
    // The comparison is case-sensitive, and an empty string gives Normal.
    if (level == QLatin1String("error"))
        return Error;
    if (level == QLatin1String("warn"))
        return Warn;
    return Normal;
}

void wm_NotificationBar::show(const QString &msg, const QString &level,
                              const std::optional<QString> &button_title,
                              const std::optional<QString> &button_tag, qint64 hide_delay)
{
    m_level = level_from_string(level);
    // A notice arriving while the previous one slides out takes the bar
    // over: the old slide must neither finish moving it nor hide it.
    stop_slide();
    m_hiding_me = false;
    start_check_timer();
    m_msg = msg;
    // No real width equals -1, so place_controls() breaks the new text even when the bar's width
    // is unchanged.
    m_wrapped_width = -1;
    m_msg_label->setString(msg);
    m_msg_label->sizeToFit();
    if (button_title) {
        m_btn_title = button_title;
        m_btn_tag = button_tag;
    } else {
        // A tag given without a title is dropped too.
        m_btn_title.reset();
        m_btn_tag.reset();
    }
    // Sets the button's title and visibility, so it must run before the button is measured and
    // laid out.
    theme_changed();
    m_btn->sizeToFit();
    m_btn->setGeometry(m_btn->x(), m_btn->y(), m_btn->width() + 4, k_button_height);
    place_controls();
    move(x(), 0);
    wm_TopBar::show();
    raise();
    const qint64 delay_ms = std::max<qint64>(0, hide_delay) * 1000;
    // hide_delay counts seconds: 5 puts the deadline 5000 ms ahead, and a negative value acts as
    // 0. Timers of an earlier notice are left running; one that fires before this deadline only
    // makes hide_me() schedule another check.
    m_hide_time = QDateTime::currentDateTimeUtc().addMSecs(delay_ms);
    schedule_hide(delay_ms);
}

void wm_NotificationBar::schedule_hide(qint64 delay_ms)
{
    auto *t = new QTimer(this);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, t] {
        // Taken off the list before hide_me(), which may append a new timer, and deleted later
        // because its own signal is still being delivered.
        m_hide_requests.removeAll(t);
        t->deleteLater();
        hide_me();
    });
    m_hide_requests.append(t);
    // QTimer takes an int, so a longer delay is cut to the largest one; hide_me() then waits out
    // the rest in retries.
    t->start(static_cast<int>(std::min<qint64>(delay_ms, std::numeric_limits<int>::max())));
}

void wm_NotificationBar::cancel_hide_requests()
{
    for (const QPointer<QTimer> &t : std::as_const(m_hide_requests)) {
        if (t) {
            t->stop();
            t->deleteLater();
        }
    }
    m_hide_requests.clear();
}

int wm_NotificationBar::pending_hide_requests() const
{
    int n = 0;
    for (const QPointer<QTimer> &t : m_hide_requests)
        n += (t && t->isActive()) ? 1 : 0;
    return n;
}

void wm_NotificationBar::hide_me()
{
    if (QDateTime::currentDateTimeUtc() < m_hide_time) {
        schedule_hide(k_retry_ms);
        return;
    }
    stop_check_timer();
    m_hiding_me = true;
    // m_hiding_me stays set during the slide and is cleared before hide(); a show() in between
    // stops the slide and clears it itself.
    slide_out([this] {
        m_hiding_me = false;
        hide();
    });
}

void wm_NotificationBar::theme_changed()
{
    wm_Colors *colors = wm_Colors::shared_color();
    QColor bg, fg;
    switch (m_level) {
    case Error:
        bg = colors->editor_notification_bar_error();
        fg = colors->editor_notification_bar_error_text();
        break;
    case Warn:
        bg = colors->editor_notification_bar_warn();
        fg = colors->editor_notification_bar_warn_text();
        break;
    default:
        bg = colors->editor_notification_bar_normal();
        fg = colors->editor_notification_bar_normal_text();
        break;
    }
    m_msg_label->setTextColor(fg);
    set_background_color(bg);
    if (m_btn_title) {
        m_btn->set_border_color(fg);
        m_btn->set_mousedown_border_color(fg);
        m_btn->set_mouseover_border_color(fg);
        m_btn->set_draw_border(true);
        m_btn->set_normal_color(bg);
        m_btn->set_corner_radius(3);
        // The title carries its text colour, so a change of theme or level has to build it again.
        m_btn->set_attributed_title(wm_Button::make_title(*m_btn_title, wm_system_font(13), fg));
        m_btn->setVisible(true);
    } else {
        m_btn->setVisible(false);
    }
}

void wm_NotificationBar::wrap_message()
{
    // Recorded before resize(), so that a layout pass set off by it finds the width unchanged and
    // does not wrap again.
    m_wrapped_width = width();
    // isHidden() tells the button's own state even while the bar is not on screen yet, where
    // isVisible() would be false.
    const bool with_btn = !m_btn->isHidden();
    const double room = width() - 2 * k_side_room - (with_btn ? m_btn->width() : 0);
    m_msg_label->setString(wrapped(m_msg, m_msg_label->font(), room));
    // A label 16 high needs 16 + 14 = 30 and keeps the bar as it is; one 32 high needs 46 and
    // makes it grow.
    m_msg_label->sizeToFit();
    // The bar grows to the lines it holds; one line keeps the bar's height.
    const int wanted = std::max(k_bar_height, m_msg_label->height() + 2 * k_wrapped_padding);
    if (wanted != height())
        resize(width(), wanted);
}

void wm_NotificationBar::place_controls()
{
    if (width() != m_wrapped_width)
        wrap_message();
    const bool with_btn = !m_btn->isHidden();
    const double group_w = m_msg_label->width() + (with_btn ? m_btn->width() : 0);
    // In a bar 400 wide, a label of 200 and a button of 60 make a group of 260: the label starts
    // at 70 and the button at 270.
    const double gx = wm_round((width() - group_w) / 2);
    const double ly = wm_round((height() - m_msg_label->height()) / 2.0);
    m_msg_label->move(static_cast<int>(gx), static_cast<int>(ly));
    if (with_btn) {
        const double bx = wm_round(m_msg_label->x() + m_msg_label->width());
        const double by = wm_round((height() - k_button_height) / 2.0);
        m_btn->setGeometry(static_cast<int>(bx), static_cast<int>(by), m_btn->width(), k_button_height);
    }
}

void wm_NotificationBar::mouse_entered()
{
    // Both the enter event and check_mousepos() can report the same entry; the second report is
    // ignored.
    if (m_entered)
        return;
    m_entered = true;
    m_hiding_me = false;
    cancel_hide_requests();
    m_hide_perform->cancel();
}

void wm_NotificationBar::mouse_exited()
{
    m_entered = false;
    m_hiding_me = true;
    cancel_hide_requests();
    // The notice's deadline still holds: if it lies further ahead, hide_me() keeps retrying until
    // it has passed.
    schedule_hide(k_retry_ms);
}

void wm_NotificationBar::enterEvent(QEnterEvent *)
{
    mouse_entered();
}

void wm_NotificationBar::leaveEvent(QEvent *)
{
    mouse_exited();
}

void wm_NotificationBar::check_mousepos()
{
    // Above the host's top edge the bar is not fully in place, so the pointer is not judged there.
    if (y() < 0 || isHidden())
        return;
    const bool inside = QRectF(rect()).contains(pointer_pos());
    if (inside && !m_entered)
        mouse_entered();
    else if (!inside && m_entered && !m_hiding_me)
        mouse_exited();
}

void wm_NotificationBar::btn_click()
{
    if (auto *d = m_delegate.get())
        d->notificationbar_button_click(m_btn_tag);
}

void wm_NotificationBar::btn_click(wm_Button *)
{
    btn_click();
}
