/*
 * Lays out a scrolled text view under an optional find bar, with a coloured strip on each side of
 * the bar, and lays its own fading scroller over the text in place of the native bars. The native
 * vertical bar still holds the true position: the scroller writes to it when dragged and copies it
 * back on each change, with m_syncing breaking the loop. Every position change shows the scroller
 * and restarts a quiet timer, whose end starts the delayed fade. The delegate supplies the find
 * bar's width and hears of scrolling and of find bar changes. Layout places the text before the
 * scroller, which takes its place from the text's geometry.
 */
#include "editor/wm_editor_scroll_view.h"

#include "platform/wm_app_state.h"
#include "platform/wm_delayed_perform.h"
#include "ui/themes/wm_colors.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {
// Distance in scroll bar units between two reports to the delegate during a scroll.
constexpr double kReportDistance = 100;
constexpr int kHideDelayMs = 500;
constexpr int kFadeMs = 250;
} // namespace

// ---------------------------------------------------------------- strips

wm_FindBarAdditionalView::wm_FindBarAdditionalView(QWidget *parent) : wm_BaseView(parent)
{
    // Sets the colours before the first paint.
    theme_changed();
    // Any state but active, such as inactive or hidden, gets the unfocused colours.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            app_got_focus();
        else
            app_lost_focus();
    });
}

void wm_FindBarAdditionalView::choose_colors(bool active)
{
    wm_Colors *c = wm_Colors::shared_color();
    m_bgcolor = active ? c->editor_findbar_background() : c->editor_findbar_background_app_no_focus();
    m_bdcolor = active ? c->editor_findbar_border() : c->editor_findbar_border_app_no_focus();
    update();
}

void wm_FindBarAdditionalView::theme_changed()
{
    choose_colors(wm_AppState::is_active());
}

void wm_FindBarAdditionalView::app_got_focus()
{
    choose_colors(true);
}

void wm_FindBarAdditionalView::app_lost_focus()
{
    choose_colors(false);
}

void wm_FindBarAdditionalView::setFrame(const QRect &frame)
{
    setGeometry(frame);
    update();
}

void wm_FindBarAdditionalView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_bgcolor);
    p.setPen(QPen(m_bdcolor, 1));
    // A line one pixel wide is centred on its coordinate, so the half keeps it within the last
    // row: at height 28, y is 27.5 and the line covers 27 to 28.
    const double y = height() - 0.5;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

// ---------------------------------------------------------------- scroll view

wm_EditorScrollView::wm_EditorScrollView(QWidget *parent)
    : wm_BaseView(parent)
    , m_right_findbar(new wm_FindBarAdditionalView(this))
    , m_left_findbar(new wm_FindBarAdditionalView(this))
    , m_scroller(new wm_EditorScroller(this))
    , m_end_perform(new wm_DelayedPerform(this))
    , m_hide_perform(new wm_DelayedPerform(this))
{
    m_right_findbar->hide();
    m_left_findbar->hide();
    // The scroller starts transparent and appears with the first scroll; place_scroller decides
    // separately whether it is shown at all.
    m_scroller->set_alpha(0);
    m_scroller->hide();
    // Carries the user's moves of the scroller to the text. Values set while m_syncing is on came
    // from the text and must not go back.
    connect(m_scroller, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_document && !m_syncing)
            m_document->verticalScrollBar()->setValue(v);
    });
    // Letting go of the knob ends the scroll at once, without waiting for the quiet time.
    connect(m_scroller, &QScrollBar::sliderReleased, this, &wm_EditorScrollView::end_scroll);
}

wm_EditorScrollView::~wm_EditorScrollView()
{
    // The text view goes after the timers (children die in the order they
    // came): it must not report its last scroll moves to them.
    if (m_document)
        m_document->verticalScrollBar()->disconnect(this);
    m_end_perform->cancel();
    m_hide_perform->cancel();
}

// Setting the same view again does nothing, which avoids connecting its signals twice. A replaced
// view is disconnected but not deleted, and null just leaves the scroll view without a document.
void wm_EditorScrollView::set_document_view(QAbstractScrollArea *view)
{
    if (m_document == view)
        return;
    if (m_document)
        m_document->verticalScrollBar()->disconnect(this);
    m_document = view;
    if (!view)
        return;
    view->setParent(this);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Changing a widget's parent hides it, so it has to be shown again.
    view->show();
    QScrollBar *vsb = view->verticalScrollBar();
    // Text growing or shrinking changes the range, and with it the knob's size and whether the
    // scroller is needed.
    connect(vsb, &QScrollBar::rangeChanged, this, [this] { place_scroller(); });
    connect(vsb, &QScrollBar::valueChanged, this, &wm_EditorScrollView::value_changed);
    // The find bar and its strips stay above the text, the knob above all.
    if (m_find_bar)
        m_find_bar->raise();
    m_right_findbar->raise();
    m_left_findbar->raise();
    m_scroller->raise();
    place_subviews();
}

// The bar starts hidden until set_find_bar_visible shows it. As a new child it lands on top of its
// siblings, so the scroller is raised again.
void wm_EditorScrollView::set_find_bar_view(QWidget *bar)
{
    m_find_bar = bar;
    if (!bar)
        return;
    bar->setParent(this);
    bar->hide();
    m_scroller->raise();
}

double wm_EditorScrollView::find_bar_height() const
{
    // Asks for the height the bar wants, not the one it has, so a change in its content can be
    // noticed. isHidden reports the bar's own state, so the answer holds even while the window is
    // not on screen.
    return m_find_bar && !m_find_bar->isHidden() ? m_find_bar->sizeHint().height() : 0;
}

bool wm_EditorScrollView::is_find_bar_visible() const
{
    return m_find_bar && !m_find_bar->isHidden();
}

void wm_EditorScrollView::theme_changed()
{
    m_right_findbar->theme_changed();
    m_left_findbar->theme_changed();
    m_scroller->update();
}

void wm_EditorScrollView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_subviews();
}

void wm_EditorScrollView::place_subviews()
{
    // The text starts below the find bar: shifted by the bar's height, never
    // more and never above the view's top.
    const int h = int(std::max(0.0, find_bar_height()));
    if (m_document)
        m_document->setGeometry(0, h, width(), std::max(0, height() - h));
    find_bar_frame_changed();
    place_scroller();
}

void wm_EditorScrollView::find_bar_frame_changed()
{
    // The flag keeps a geometry change made here from being handled as a fresh request.
    if (!m_find_bar || m_self_changing)
        return;
    const int h = int(find_bar_height());
    double margin = 0;
    double w = width();
    if (auto *d = m_delegate.get()) {
        double m = 0;
        // The margin counts only when the delegate gives a width; otherwise the bar spans the
        // whole view.
        if (std::optional<double> answer = d->scroll_view_prefer_client_width(&m)) {
            w = *answer;
            margin = m;
        }
    }
    m_self_changing = true;
    m_find_bar->setGeometry(int(std::lround(margin)), 0, int(std::lround(std::max(0.0, w))), h);
    if (margin >= 0 && is_find_bar_visible()) {
        // The strips fill what the bar leaves free. In a view 1000 wide with margin 120 and width
        // 700, the left strip covers 0 to 120 and the right one starts at 820.
        m_left_findbar->setFrame(QRect(0, 0, m_find_bar->x(), h));
        m_left_findbar->show();
    }
    m_self_changing = false;
    place_right_strip();
}

void wm_EditorScrollView::place_right_strip()
{
    if (!m_find_bar) {
        m_right_findbar->hide();
        m_right_findbar->setFrame(QRect(0, 0, width(), 0));
        return;
    }
    const QRect bar = m_find_bar->geometry();
    // The full view width is more than enough to reach the right edge; the parent clips the rest.
    m_right_findbar->setFrame(QRect(bar.x() + bar.width(), bar.y(), width(), bar.height()));
}

// Visibility is switched first because the layout derives the bar's height from it. The delegate
// is told once the text has its new place.
void wm_EditorScrollView::set_find_bar_visible(bool visible)
{
    if (m_find_bar)
        m_find_bar->setVisible(visible);
    place_subviews();
    if (auto *d = m_delegate.get())
        d->scroll_view_findbar_visibled(visible);
    if (!m_find_bar) {
        m_right_findbar->hide();
        m_left_findbar->hide();
        place_right_strip();
        return;
    }
    m_right_findbar->setVisible(visible);
    if (!visible)
        m_left_findbar->hide();
    else
        m_right_findbar->update();
    place_right_strip();
}

// Gives the bar its new height but keeps its x and width, without asking the delegate for a width
// again. The text and scroller are moved before the delegate hears of it.
void wm_EditorScrollView::find_bar_view_did_change_height()
{
    const int h = int(find_bar_height());
    if (m_document)
        m_document->setGeometry(0, h, width(), std::max(0, height() - h));
    place_scroller();
    if (m_find_bar) {
        m_self_changing = true;
        m_find_bar->setGeometry(m_find_bar->x(), 0, m_find_bar->width(), h);
        m_self_changing = false;
    }
    if (auto *d = m_delegate.get())
        d->scroll_view_findbar_height_changed();
    if (!m_find_bar)
        return;
    place_right_strip();
    if (!m_left_findbar->isHidden())
        m_left_findbar->setFrame(QRect(0, 0, m_find_bar->x(), h));
}

// Once the bar has the height it asked for, the comparison fails, so further layout requests cause
// no more work.
bool wm_EditorScrollView::event(QEvent *event)
{
    // A child asking for a new size (the find bar showing its replace row)
    // posts a layout request to its parent.
    if (event->type() == QEvent::LayoutRequest && !m_self_changing && is_find_bar_visible() &&
        m_find_bar->height() != int(find_bar_height()))
        find_bar_view_did_change_height();
    return wm_BaseView::event(event);
}

// ---------------------------------------------------------------- scrolling

void wm_EditorScrollView::place_scroller()
{
    if (!m_document)
        return;
    const QScrollBar *vsb = m_document->verticalScrollBar();
    const QRect doc = m_document->geometry();
    const int w = wm_EditorScroller::scrollerWidth();
    // Setting the range or value can emit valueChanged; unguarded, a half-updated scroller would
    // move the text.
    m_syncing = true;
    m_scroller->setRange(vsb->minimum(), vsb->maximum());
    m_scroller->setPageStep(vsb->pageStep());
    m_scroller->setSingleStep(vsb->singleStep());
    m_scroller->setValue(vsb->value());
    m_syncing = false;
    // QRect's right() is the last column inside, so one is added before stepping back by the
    // scroller's width.
    m_scroller->setGeometry(doc.right() + 1 - w, doc.top(), w, doc.height());
    // Out of sight while the text fits, as an auto-hiding scroller is.
    m_scroller->setVisible(vsb->maximum() > 0);
    m_scroller->raise();
}

// Runs for wheel, programmatic and knob scrolling alike, since all of them end up in the text's
// own scroll bar.
void wm_EditorScrollView::value_changed()
{
    if (!m_document)
        return;
    m_syncing = true;
    m_scroller->setValue(m_document->verticalScrollBar()->value());
    m_syncing = false;
    show_scroller();
    // A fade still waiting from an earlier scroll must not begin during this one.
    m_hide_perform->cancel();
    scrolling();
    // A scroll has ended once the position rests: wheels without phases and
    // programmatic scrolls have no end event of their own.
    m_end_perform->arm(kEndQuietMs, [this] { end_scroll(); });
}

void wm_EditorScrollView::scrolling()
{
    bounds_changed();
}

// The last position moves on only with a report, so small steps add up: from 0, steps of 40 reach
// 40, 80 and 120, and the third is reported.
void wm_EditorScrollView::bounds_changed()
{
    const double y = m_document ? m_document->verticalScrollBar()->value() : 0;
    if (std::abs(y - m_last_pos) >= kReportDistance) {
        m_last_pos = y;
        call_scrolling_delegate();
    }
}

// Reports whatever the distance, so the delegate also learns of a resting place less than 100 from
// the last report. The pending timer is cancelled because a released knob gets here before it
// fires, and a second end would follow.
void wm_EditorScrollView::end_scroll()
{
    m_end_perform->cancel();
    m_hide_perform->arm(kHideDelayMs, [this] { hide_scroller(); });
    call_scrolling_delegate();
}

bool wm_EditorScrollView::end_pending() const
{
    return m_end_perform->is_pending();
}

void wm_EditorScrollView::call_scrolling_delegate()
{
    if (auto *d = m_delegate.get())
        d->scroll_view_scrolling(this);
}

// A running fade would go on lowering the opacity, so it is stopped before the scroller is made
// opaque.
void wm_EditorScrollView::show_scroller()
{
    if (m_fade)
        m_fade->stop();
    m_scroller->set_alpha(1);
}

void wm_EditorScrollView::hide_scroller()
{
    // The animation is built once, on first use, and kept for later fades as a child of this view.
    if (!m_fade) {
        m_fade = new QPropertyAnimation(m_scroller, "alpha", this);
        m_fade->setDuration(kFadeMs);
        m_fade->setEndValue(0.0);
    }
    m_fade->stop();
    // Starting from the present opacity avoids a jump when the scroller is already partly faded.
    m_fade->setStartValue(m_scroller->alpha());
    m_fade->start();
}
