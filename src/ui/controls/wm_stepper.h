#pragma once

#include <QTimer>
#include <QWidget>

// The small up/down control beside a value field. Its value lies between
// minimum and maximum; a press on the upper half adds the increment, on the
// lower half takes it away, clamped at the ends (the value never wraps).
// While the button stays pressed the step repeats (auto-repeat), first after
// a pause, then quickly. Every step the user makes is announced by
// value_changed (continuous: at once, not at release); set_value never is.
//
// Steps land on whole multiples of the increment's decimals, so ten steps of
// 0.1 from 1.6 give 2.6, not 2.6000000000000005.
class wm_Stepper : public QWidget
{
    Q_OBJECT
public:
    explicit wm_Stepper(QWidget *parent = nullptr);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double increment() const { return m_increment; }
    void set_range(double minimum, double maximum);
    void set_increment(double increment) { m_increment = increment; }
    bool autorepeat() const { return m_autorepeat; }
    void set_autorepeat(bool on) { m_autorepeat = on; }

    double value() const { return m_value; }
    // Clamped to the range; announces nothing.
    void set_value(double value);
    // The value as a whole number (the fraction dropped) and as text ("20",
    // "1.7").
    qint64 integer_value() const;
    QString string_value() const;

    // Whether a held button is stepping on its own.
    bool repeating() const { return m_repeat.isActive(); }

    // One step as a click makes it; answers whether the value changed.
    bool step_up();
    bool step_down();

    // Delays of the auto-repeat: before the first repeat and between repeats.
    static constexpr int k_first_repeat_ms = 400;
    static constexpr int k_repeat_ms = 80;

Q_SIGNALS:
    // The user stepped; value is the new value.
    void value_changed(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool step(int direction);
    void repeat();

    double m_minimum = 0;
    double m_maximum = 100;
    double m_increment = 1;
    double m_value = 0;
    bool m_autorepeat = true;
    // +1 while the upper half is held, -1 the lower, 0 when released.
    int m_pressed = 0;
    QTimer m_repeat;
};
