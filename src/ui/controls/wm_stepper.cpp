/*
 * Lets the user nudge a number up or down by pressing the halves of a small box. Mouse presses,
 * the auto-repeat timer and the public step calls end in step(), which rounds, clamps and emits
 * value_changed only if the value moved. The direction of the held half stays in m_pressed from
 * press to release, where the timer handler and the painting read it. Setting the range or the
 * value from code repaints but emits nothing.
 */
#include "ui/controls/wm_stepper.h"

#include "ui/themes/wm_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Decimals of an increment (0.1 has one, 0.25 two), up to six.
int decimals_of(double increment)
{
    for (int d = 0; d < 6; ++d) {
        const double scaled = increment * std::pow(10.0, d);
        // The tolerance absorbs binary rounding: 0.07 * 100 gives 7.000000000000001, which must
        // still count as whole.
        if (std::abs(scaled - std::round(scaled)) < 1e-9)
            return d;
    }
    return 6;
}

} // namespace

wm_Stepper::wm_Stepper(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_repeat.setSingleShot(true);
    connect(&m_repeat, &QTimer::timeout, this, &wm_Stepper::repeat);
}

void wm_Stepper::set_range(double minimum, double maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum collapses the range to the minimum, since std::clamp needs its
    // bounds in order.
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void wm_Stepper::set_value(double value)
{
    // NaN and both infinities become the minimum; std::clamp alone would let NaN through.
    m_value = std::isfinite(value) ? std::clamp(value, m_minimum, m_maximum) : m_minimum;
    update();
}

qint64 wm_Stepper::integer_value() const
{
    return static_cast<qint64>(std::trunc(m_value));
}

QString wm_Stepper::string_value() const
{
    return QString::number(m_value, 'g', 15);
}

bool wm_Stepper::step_up()
{
    return step(1);
}

bool wm_Stepper::step_down()
{
    return step(-1);
}

bool wm_Stepper::step(int direction)
{
    // With an increment of 0.1 the scale is 10, so 1.6 + 0.1 becomes round(17.0...) / 10 = 1.7.
    // Finer digits of the old value go too: 1.64 also steps up to 1.7.
    const double scale = std::pow(10.0, decimals_of(m_increment));
    const double next = std::round((m_value + direction * m_increment) * scale) / scale;
    const double clamped = std::clamp(next, m_minimum, m_maximum);
    // At an end of the range the clamped result equals the old value, so there is no signal.
    if (clamped == m_value)
        return false;
    m_value = clamped;
    update();
    Q_EMIT value_changed(m_value);
    return true;
}

void wm_Stepper::repeat()
{
    if (m_pressed == 0)
        return;
    step(m_pressed);
    // The timer is single-shot, so each repeat arms the next, now with the short delay. This goes
    // on at the end of the range until the release.
    m_repeat.start(k_repeat_ms);
}

void wm_Stepper::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // y grows downwards, so the smaller values are the upper half; at height 20, y 9.9 steps up
    // and y 10 steps down.
    m_pressed = event->position().y() < height() / 2.0 ? 1 : -1;
    step(m_pressed);
    if (m_autorepeat)
        m_repeat.start(k_first_repeat_ms);
    update();
}

// A quick second click is one more step, as the first was.
void wm_Stepper::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void wm_Stepper::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = 0;
    m_repeat.stop();
    update();
}

void wm_Stepper::paintEvent(QPaintEvent *)
{
    wm_Colors *c = wm_Colors::shared_color();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath frame;
    frame.addRoundedRect(box, 4, 4);
    p.fillPath(frame, c->editor_background());
    if (m_pressed != 0) {
        // The held half darkens a little.
        const QRectF half = m_pressed > 0 ? QRectF(box.x(), box.y(), box.width(), box.height() / 2)
                                          : QRectF(box.x(), box.center().y(), box.width(), box.height() / 2);
        p.save();
        // The clip keeps the square-cornered fill inside the frame's rounded corners.
        p.setClipPath(frame);
        p.fillRect(half, c->editor_flag());
        p.restore();
    }
    p.setPen(QPen(c->editor_flag(), 1));
    p.drawPath(frame);
    p.drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.right() - 3, box.center().y()));

    // Two small chevrons, dimmed at the end of the range they point to.
    const QColor ink = isEnabled() ? c->text() : c->gray_text();
    auto chevron = [&](double cy, int dir, bool at_end) {
        QColor col = ink;
        if (at_end)
            col.setAlphaF(col.alphaF() * 0.35);
        p.setPen(QPen(col, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double cx = box.center().x();
        const double w = std::min(3.5, box.width() / 4);
        QPainterPath path;
        // With dir 1 the ends lie 1.5 below cy and the tip 1.5 above, so the chevron points up; -1
        // flips it.
        path.moveTo(cx - w, cy + dir * 1.5);
        path.lineTo(cx, cy - dir * 1.5);
        path.lineTo(cx + w, cy + dir * 1.5);
        p.drawPath(path);
    };
    chevron(box.top() + box.height() / 4, 1, m_value >= m_maximum);
    chevron(box.bottom() - box.height() / 4, -1, m_value <= m_minimum);
}
