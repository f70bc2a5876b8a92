#pragma once

// The start-up yardsticks' report: a widget that prints its line on stdout
// once its first paint is out, as Lumra does under LUMRA_STARTUP_REPORT.

#include <QPaintEvent>
#include <QTimer>

#include <cstdio>
#include <utility>

template <class Widget> class FirstPaintReport : public Widget
{
public:
    explicit FirstPaintReport(const char *line) : m_line(line) {}

protected:
    void paintEvent(QPaintEvent *e) override
    {
        Widget::paintEvent(e);
        if (std::exchange(m_reported, true))
            return;
        // After the paint that is under way: it is flushed when it ends.
        QTimer::singleShot(0, this, [line = m_line] {
            std::fputs(line, stdout);
            std::fflush(stdout);
        });
    }

private:
    const char *m_line;
    bool m_reported = false;
};
