/*
 * Gives the map its scrolling surface and the menu for picking a layout style. The scrollers show
 * their knob on a change of value or range, or under the pointer, and fade it out afterwards. The
 * scroll view passes Ctrl and wheel to its delegate as a zoom factor and leaves other wheel events
 * to the base class. The style menu reports a click to its delegate through the main queue, then
 * repaints its buttons to show the new choice.
 */
#include "mindmap/wm_mindmap_scroll_view.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The square where the two scrollers meet. Left to the scroll area it shows
// the desktop's window colour, a grey patch in the map's corner.
class MapCorner : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        // The colour is read at each paint, so a new theme shows with the next repaint.
        p.fillRect(event->rect(), wm_Colors::shared_color()->editor_background());
    }
};

} // namespace

wm_MindMapScroller::wm_MindMapScroller(QWidget *parent) : wm_Scroller(parent)
{
    // Without anything setting its alpha the knob was never drawn: the map
    // window showed empty strips where its scrollers were.
    m_hide = new QTimer(this);
    m_hide->setSingleShot(true);
    m_hide->setInterval(500);
    m_fade = new QPropertyAnimation(this, "alpha", this);
    m_fade->setDuration(250);
    m_fade->setEndValue(0.0);
    // The start value is read when the timer fires, so the fade begins at the alpha the knob has
    // then and reaches 0 in 250 ms.
    connect(m_hide, &QTimer::timeout, this, [this] {
        m_fade->setStartValue(alpha());
        m_fade->start();
    });
    connect(this, &QScrollBar::valueChanged, this, &wm_MindMapScroller::flash);
    connect(this, &QScrollBar::rangeChanged, this, &wm_MindMapScroller::flash);
}

void wm_MindMapScroller::flash()
{
    // A fade still running would go on writing its own alpha over the 1 set next. Under the
    // pointer the knob stays; elsewhere each change starts the 500 ms afresh.
    m_fade->stop();
    set_alpha(1);
    if (underMouse())
        m_hide->stop();
    else
        m_hide->start();
}

void wm_MindMapScroller::enterEvent(QEnterEvent *event)
{
    wm_Scroller::enterEvent(event);
    m_fade->stop();
    set_alpha(1);
    m_hide->stop();
}

void wm_MindMapScroller::leaveEvent(QEvent *event)
{
    wm_Scroller::leaveEvent(event);
    m_hide->start();
}

void wm_MindMapScroller::paintEvent(QPaintEvent *event)
{
    {
        // The braces end this painter before the base class paints, as Qt allows one active
        // painter on a widget at a time.
        QPainter p(this);
        p.fillRect(event->rect(), wm_Colors::shared_color()->editor_background());
    }
    wm_Scroller::paintEvent(event);
}

wm_MindMapScrollView::wm_MindMapScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The map widget keeps its own size and is scrolled, rather than being stretched to the
    // viewport.
    setWidgetResizable(false);
    setVerticalScrollBar(new wm_MindMapScroller(this));
    setHorizontalScrollBar(new wm_MindMapScroller(this));
    setCornerWidget(new MapCorner(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, wm_Colors::shared_color()->editor_background());
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    // The strip above the viewport, under the window's toolbar.
    QPalette own = palette();
    own.setColor(QPalette::Window, wm_Colors::shared_color()->editor_background());
    setPalette(own);
    setAutoFillBackground(true);
}

void wm_MindMapScrollView::set_top_inset(int height)
{
    if (viewportMargins().top() != height)
        setViewportMargins(0, height, 0, 0);
}

double wm_MindMapScrollView::zoom_factor(QPoint angle_delta)
{
    // One notch is 120 angle units and scrolls wheelScrollLines() lines.
    const double lines = angle_delta.y() / 120.0 * QApplication::wheelScrollLines();
    // With 3 lines a notch, one notch up gives 3 / 60 + 1 = 1.05 and one down 0.95; 20 notches in
    // one event reach the upper bound of 2. A purely sideways turn gives 1, no change.
    return std::clamp(lines / 60 + 1, 0.5, 2.0);
}

void wm_MindMapScrollView::wheelEvent(QWheelEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl must be the sole modifier, with the keypad flag masked out above; Ctrl and Shift
    // together scroll as usual, and so does Ctrl when no delegate is set.
    if (mods == Qt::ControlModifier && m_delegate.get()) {
        m_delegate->mindmap_scrollview_zooming(zoom_factor(event->angleDelta()));
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

// ---------------------------------------------------------------- style menu

wm_MindMapStyleMenuView::wm_MindMapStyleMenuView(const QRect &frame, qint64 selected_style, QWidget *parent)
    : QWidget(parent), m_sel_style(selected_style)
{
    setGeometry(frame);
    setFixedSize(frame.size());
    for (int i = 0; i < 5; ++i) {
        auto *b = new wm_Button(this);
        // As wide as the style pictures (40 points) and a little more:
        // narrower, each picture was cut at its sides and ran into the next.
        b->setGeometry(2 + (k_button_width + 2) * i, 2, k_button_width, 35);
        b->set_corner_radius(3);
        // Tooltip keys count from 1 and style ids from 0: the first button has mindmap_style_1 and
        // id 0.
        b->setToolTip(wm_localized(QStringLiteral("mindmap_style_%1").arg(i + 1)));
        b->setProperty("style_id", i);
        b->set_action_delegate(this);
        m_buttons << b;
    }
    theme_changed();
}

void wm_MindMapStyleMenuView::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    // In the order of the buttons, whose index is also the style id. A selected style outside 0 to
    // 4 highlights no button.
    const QImage images[] = {c->mindmap_style1_button(), c->mindmap_style2_button(), c->mindmap_style3_button(),
                             c->mindmap_style4_button(), c->mindmap_style5_button()};
    for (int i = 0; i < m_buttons.size(); ++i) {
        wm_Button *b = m_buttons[i];
        const bool selected = i == m_sel_style;
        b->set_alpha(selected ? c->mindmap_style_button_selected_alpha() : c->mindmap_style_button_alpha());
        b->set_normal_color(selected ? c->mindmap_style_button_selected() : QColor(Qt::transparent));
        b->set_mouseover_color(c->mindmap_style_button_hover());
        b->set_mousedown_color(c->mindmap_style_button_click());
        b->set_image(images[i]);
        b->reset();
    }
}

void wm_MindMapStyleMenuView::btn_click(wm_Button *btn)
{
    // After the button has finished with the click: the popover closes.
    QPointer<wm_MindMapStyleMenuView> self(this);
    // Read now, because the button may be gone by the time the posted call runs.
    const qint64 style = btn->property("style_id").toLongLong();
    wm_Dispatch::main_async([self, style] {
        if (!self || !self->m_delegate.get())
            return;
        self->m_sel_style = style;
        self->m_delegate->mindmap_style_selected(style);
        // The delegate may have destroyed this menu along with its popover, so the pointer is
        // checked again before it is used.
        if (self)
            self->theme_changed();
    });
}
