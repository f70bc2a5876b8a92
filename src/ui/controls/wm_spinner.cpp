/*
 * Animates twelve fading spokes from a timer that runs only between start and stop, which also
 * show and hide the widget.
 */
#include "ui/controls/wm_spinner.h"

#include <QPainter>

wm_Spinner::wm_Spinner(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms.
        m_step = (m_step + 1) % 12;
        update();
    });
    hide();
}

void wm_Spinner::start()
{
    m_timer.start();
    show();
    raise();
}

void wm_Spinner::stop()
{
    m_timer.stop();
    hide();
}

void wm_Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor c(120, 120, 120);
        // At step 3, spoke 3 is faintest at 0.15 and spoke 2 is opaque at 1.0, so the bright end
        // moves clockwise as the step grows. Adding 12 keeps the remainder from going negative.
        c.setAlphaF(0.15 + 0.85 * (((i - m_step + 12) % 12) / 11.0));
        p.setPen(QPen(c, r / 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(30);
    }
}
