#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

// The state machine shared by the kit's push buttons: per state (normal,
// mouse over, pressed, disabled) a background colour, a view alpha and a
// border colour, switched as the pointer enters, moves, leaves, presses and
// releases. The subclasses add what they show (a title or an image) and whom
// they tell of a click. The look is painted, never the platform's bezel.
class wm_StateButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit wm_StateButton(QWidget *parent = nullptr);
    ~wm_StateButton() override;

    QColor normal_color() const { return m_normal_color; }
    void set_normal_color(const QColor &c);
    QColor mouseover_color() const { return m_mouseover_color; }
    void set_mouseover_color(const QColor &c) { m_mouseover_color = c; }
    QColor mousedown_color() const { return m_mousedown_color; }
    void set_mousedown_color(const QColor &c) { m_mousedown_color = c; }

    // Alphas count as set between 0 and 1; disabled_alpha from 0 up.
    double normal_alpha() const { return m_normal_alpha; }
    void set_normal_alpha(double a) { m_normal_alpha = a; }
    double mouseover_alpha() const { return m_mouseover_alpha; }
    void set_mouseover_alpha(double a) { m_mouseover_alpha = a; }
    double mousedown_alpha() const { return m_mousedown_alpha; }
    void set_mousedown_alpha(double a) { m_mousedown_alpha = a; }
    double disabled_alpha() const { return m_disabled_alpha; }
    void set_disabled_alpha(double a) { m_disabled_alpha = a; }

    QColor border_color() const { return m_border_color; }
    void set_border_color(const QColor &c);
    QColor mouseover_border_color() const { return m_mouseover_border_color; }
    void set_mouseover_border_color(const QColor &c) { m_mouseover_border_color = c; }
    QColor mousedown_border_color() const { return m_mousedown_border_color; }
    void set_mousedown_border_color(const QColor &c) { m_mousedown_border_color = c; }
    bool draw_border() const { return m_draw_border; }
    void set_draw_border(bool on);
    double corner_radius() const { return m_corner_radius; }
    void set_corner_radius(double r);

    // The button's own enabled flag; Qt's enabled state is left alone so a
    // disabled button still gets (and ignores) its mouse events.
    bool is_enabled() const { return m_enabled; }
    void set_enabled(bool on);

    void mouse_in();
    void mouse_out();
    void reset() { mouse_out(); }
    void check_mousepos();

    // What is shown now (for painting and tests).
    QColor cur_background() const { return m_cur_background; }
    QColor cur_border_color() const { return m_cur_border; }
    double cur_border_width() const { return m_draw_border ? 1.0 : 0.0; }
    double alpha() const { return m_alpha; }
    void set_alpha(double a);
    bool hover_timer_running() const { return m_timer.isActive(); }

protected:
    enum class Look { Normal, Over, Down, Disabled };

    // Shows the content (title or image) of a state; called after the
    // colours are set.
    virtual void show_content(Look look) = 0;
    // Reports a click released inside an enabled button.
    virtual void report_click() = 0;
    // Alpha while disabled when disabled_alpha is unset.
    virtual double default_disabled_alpha() const = 0;
    // Paints the content inside the background.
    virtual void paint_content(QPainter &p) = 0;

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    static bool alpha_set(double a) { return a >= 0 && a <= 1; }
    void show_over();
    void show_normal();
    void apply_background(const QColor &c);

    QTimer m_timer;
    bool m_enabled = true;
    bool m_draw_border = false;
    QColor m_normal_color;
    QColor m_mouseover_color;
    double m_corner_radius = 8;
    QColor m_mousedown_color;
    double m_mouseover_alpha = -1;
    double m_normal_alpha = -1;
    double m_mousedown_alpha = -1;
    QColor m_border_color = Qt::transparent;
    QColor m_mouseover_border_color = Qt::transparent;
    QColor m_mousedown_border_color = Qt::transparent;
    double m_disabled_alpha = -1;

    QColor m_cur_background;
    QColor m_cur_border = Qt::transparent;
    double m_alpha = 1.0;
};
