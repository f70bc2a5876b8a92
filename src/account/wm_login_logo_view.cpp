/*
 * Plays the logo animation: a timer advances the frame number, set_frame stores it and requests a
 * repaint, and paintEvent works out the whole picture from that number alone.
 */
#include "account/wm_login_logo_view.h"

#include "ui/themes/wm_colors.h"

#include <QPainter>
#include <QPainterPath>

wm_LoginLogoView::wm_LoginLogoView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(2900 / frame_count);
    connect(&m_timer, &QTimer::timeout, this, [this] { set_frame(m_frame % frame_count + 1); });
    m_timer.start();
}

void wm_LoginLogoView::set_frame(int frame)
{
    m_frame = std::clamp(frame, 1, frame_count);
    update();
}

void wm_LoginLogoView::paintEvent(QPaintEvent *)
{
    static const QImage base = wm_Colors::load_image(QStringLiteral("login_logo"));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, width(), height()), base);
    // The three lines of the mark in the logo's own 128-unit grid: each takes
    // 14 frames to be written; the last 16 frames show the whole mark.
    p.scale(width() / 128.0, height() / 128.0);
    p.setPen(QPen(QColor(0x2F, 0x7B, 0xF6), 7, Qt::SolidLine, Qt::RoundCap));
    const double lines[3][2] = {{62, 86}, {62, 80}, {62, 76}};
    const double ys[3] = {34, 52, 70};
    for (int i = 0; i < 3; ++i) {
        // Line i begins to grow after frame 1 + 14 * i. At frame 8 the first line is at 7/14, so
        // it reaches from x 62 to 74; the second shows from frame 16.
        const double progress = std::clamp((m_frame - 1 - i * 14) / 14.0, 0.0, 1.0);
        // Later lines start later still, so none of them has begun either.
        if (progress <= 0)
            break;
        const double x1 = lines[i][0] + (lines[i][1] - lines[i][0]) * progress;
        p.drawLine(QPointF(lines[i][0], ys[i]), QPointF(x1, ys[i]));
    }
}
