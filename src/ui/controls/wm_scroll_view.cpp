/*
 * Lays a fading scroller over a scroll area whose own bars are switched off, and remembers the
 * scroll position under a name. The built-in vertical bar still holds range and value, and the
 * overlay mirrors it in both directions. Slider drags, wheel steps and height changes lead to a
 * delayed hide and a delayed save, which new activity cancels and arms again; pointer moves renew
 * the hide alone. Saved text holds offset and document height, and restoring needs a document at
 * least that high.
 */
#include "ui/controls/wm_scroll_view.h"

#include "platform/wm_delayed_perform.h"
#include "store/wm_db_info.h"
#include "ui/controls/wm_scroller.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
constexpr int k_hide_delay_ms = 500;
constexpr int k_save_delay_ms = 1000;
constexpr int k_fade_ms = 250;
} // namespace

wm_ScrollView::wm_ScrollView(QWidget *parent)
    : QScrollArea(parent)
    , m_hide_perform(new wm_DelayedPerform(this))
    , m_save_perform(new wm_DelayedPerform(this))
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is down, and pointer_moved() would miss
    // plain hovering.
    viewport()->setMouseTracking(true);
    viewport()->installEventFilter(this);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { bounds_changed(); });
}

wm_ScrollView::~wm_ScrollView()
{
    // A save still waiting is cancelled here, not carried out.
    m_hide_perform->cancel();
    m_save_perform->cancel();
    viewport()->removeEventFilter(this);
    if (m_scroller)
        m_scroller->removeEventFilter(this);
}

wm_Scroller *wm_ScrollView::create_scroller()
{
    return new wm_Scroller;
}

// Creates the scroller on first use and returns the same one afterwards.
wm_Scroller *wm_ScrollView::scroller()
{
    if (m_scroller)
        return m_scroller;
    wm_Scroller *s = create_scroller();
    s->setParent(this);
    // Starts transparent; alpha handles fading, while widget visibility separately tells whether
    // there is anything to scroll.
    s->set_alpha(0);
    s->setMouseTracking(true);
    s->installEventFilter(this);
    m_scroller = s;
    QScrollBar *vsb = verticalScrollBar();
    auto sync_range = [this, s, vsb] {
        // The range goes first, because a slider clamps its value to the range it has at that
        // moment.
        s->setRange(vsb->minimum(), vsb->maximum());
        s->setPageStep(vsb->pageStep());
        s->setSingleStep(vsb->singleStep());
        s->setValue(vsb->value());
        place_scroller();
    };
    connect(vsb, &QScrollBar::rangeChanged, s, sync_range);
    connect(vsb, &QScrollBar::valueChanged, s, &QScrollBar::setValue);
    // The two bars set each other without looping, since setValue() emits nothing when the value
    // is already the same.
    connect(s, &QScrollBar::valueChanged, vsb, &QScrollBar::setValue);
    connect(s, &QScrollBar::sliderPressed, this, &wm_ScrollView::start_scroll);
    connect(s, &QScrollBar::sliderMoved, this, &wm_ScrollView::scrolling);
    connect(s, &QScrollBar::sliderReleased, this, &wm_ScrollView::end_scroll);
    sync_range();
    return s;
}

void wm_ScrollView::place_scroller()
{
    if (!m_scroller)
        return;
    const int w = wm_Scroller::scrollerWidth();
    const QRect vp = viewport()->geometry();
    // QRect::right() is the last pixel inside, hence the + 1: a viewport 300 wide at 0 has right()
    // 299, and a scroller 15 wide starts at 285.
    m_scroller->setGeometry(vp.right() + 1 - w, vp.top(), w, vp.height());
    // Hidden while the content fits, as an auto-hiding scroller is.
    m_scroller->setVisible(verticalScrollBar()->maximum() > 0);
    m_scroller->raise();
}

bool wm_ScrollView::scroller_hidden() const
{
    return !m_scroller || m_scroller->isHidden();
}

void wm_ScrollView::show_scroller()
{
    if (m_sliding)
        return;
    wm_Scroller *s = scroller();
    if (m_fade)
        m_fade->stop();
    // Stopping an animation by hand does not emit finished, so the flag has to be cleared here.
    m_hiding_scroller = false;
    s->set_alpha(1);
}

void wm_ScrollView::hide_scroller()
{
    wm_Scroller *s = scroller();
    m_hiding_scroller = true;
    if (!m_fade) {
        m_fade = new QPropertyAnimation(s, "alpha", this);
        m_fade->setDuration(k_fade_ms);
        m_fade->setEndValue(0.0);
        connect(m_fade, &QPropertyAnimation::finished, this, [this] { m_hiding_scroller = false; });
    }
    m_fade->stop();
    // Fading from the current alpha avoids a jump when an earlier fade was cut short; the stop
    // before it is needed because start() does nothing on a running animation.
    m_fade->setStartValue(s->alpha());
    m_fade->start();
}

void wm_ScrollView::delay_hide()
{
    m_hide_perform->arm(k_hide_delay_ms, [this] { hide_scroller(); });
}

void wm_ScrollView::delay_save()
{
    m_save_perform->arm(k_save_delay_ms, [this] { save_scroll_pos(); });
}

bool wm_ScrollView::hide_pending() const
{
    return m_hide_perform->is_pending();
}

bool wm_ScrollView::save_pending() const
{
    return m_save_perform->is_pending();
}

void wm_ScrollView::cancel_all()
{
    m_hide_perform->cancel();
    m_save_perform->cancel();
}

void wm_ScrollView::show_if_hidden()
{
    // The flag catches a scroller halfway through its fade, say at alpha 0.6, which would
    // otherwise go on vanishing during a scroll.
    if (scroller()->alpha() < 0.01 || m_hiding_scroller)
        show_scroller();
}

void wm_ScrollView::start_scroll()
{
    show_if_hidden();
    cancel_all();
}

void wm_ScrollView::scrolling()
{
    if (auto *d = m_delegate.get())
        d->scroll_view_scrolling(this);
}

// The hide follows after 500 ms of quiet and the save after 1000 ms, unless new activity cancels
// them first.
void wm_ScrollView::end_scroll()
{
    cancel_all();
    delay_hide();
    delay_save();
}

void wm_ScrollView::wheelEvent(QWheelEvent *event)
{
    if (event->phase() == Qt::ScrollBegin)
        start_scroll();
    QScrollArea::wheelEvent(event);
    // Wheels without phases (a classic mouse) are steps of a scroll whose
    // end is the quiet after them: the delayed hide and save re-armed by
    // every step.
    if (event->phase() != Qt::ScrollBegin)
        scrolling();
    show_if_hidden();
    cancel_all();
    delay_hide();
    delay_save();
}

void wm_ScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    scroller();
    place_scroller();
    size_changed();
}

void wm_ScrollView::size_changed()
{
    // A change of width alone neither shows the scroller nor saves the position.
    if (height() == m_last_height)
        return;
    m_last_height = height();
    if (!scroller_hidden()) {
        // A faded scroller is shown briefly, as its proportions have changed with the height.
        if (scroller()->alpha() < 0.01)
            show_scroller();
        m_hide_perform->cancel();
        delay_hide();
    }
    m_save_perform->cancel();
    delay_save();
}

// Holds the document at horizontal offset 0. Setting the bar back emits valueChanged again, and
// m_selfchanging makes that nested call return at once.
void wm_ScrollView::bounds_changed()
{
    if (m_selfchanging)
        return;
    QScrollBar *hsb = horizontalScrollBar();
    if (hsb->value() != 0) {
        m_selfchanging = true;
        hsb->setValue(0);
        m_selfchanging = false;
    }
}

void wm_ScrollView::pointer_moved(const QPointF &pos)
{
    // Over the scroller a faded one is brought back; elsewhere only a fully shown one has its hide
    // put off. One at alpha 0.5 with the pointer elsewhere is left to finish its fade.
    if (!scroller_hidden() && m_scroller->geometry().contains(pos.toPoint())) {
        if (m_scroller->alpha() < 0.01)
            show_scroller();
        m_hide_perform->cancel();
        delay_hide();
    } else if (m_scroller && m_scroller->alpha() > 0.99) {
        m_hide_perform->cancel();
        delay_hide();
    }
}

bool wm_ScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // QScrollArea fills its document's background; the kit's documents are
    // clear and show what lies behind the scroll view.
    if (watched == widget() && widget()->autoFillBackground())
        widget()->setAutoFillBackground(false);
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *w = static_cast<QWidget *>(watched);
        // Mapped to this view's coordinates, the same ones the scroller's geometry uses.
        pointer_moved(w->mapTo(this, me->position().toPoint()));
    }
    return QScrollArea::eventFilter(watched, event);
}

double wm_ScrollView::visible_y() const
{
    return verticalScrollBar()->value();
}

double wm_ScrollView::document_height() const
{
    return widget() ? widget()->height() : 0;
}

QString wm_ScrollView::point_text(double y, double h)
{
    // 17 significant digits bring a double back unchanged; offset 120 in a document 2400 high
    // gives "{120, 2400}".
    return QStringLiteral("{%1, %2}").arg(QString::number(y, 'g', 17), QString::number(h, 'g', 17));
}

// Returns the offset as x() and the document height as y(), or nothing when the text does not fit
// the form.
std::optional<QPointF> wm_ScrollView::parse_point_text(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const double x = m.captured(1).toDouble(&ok1);
    const double y = m.captured(2).toDouble(&ok2);
    if (!ok1 || !ok2)
        return std::nullopt;
    return QPointF(x, y);
}

void wm_ScrollView::save_scroll_pos()
{
    // An empty name turns both saving and restoring off.
    if (m_save_scroll_pos_name.isEmpty())
        return;
    // Not waited for: it is saved as the user scrolls, which must not wait
    // behind a long write (an import); restore_scroll_pos reads it in turn.
    wm_DBInfo::shared_db()->save_info_async(point_text(visible_y(), document_height()), m_save_scroll_pos_name);
}

bool wm_ScrollView::restore_scroll_pos()
{
    if (m_save_scroll_pos_name.isEmpty())
        return false;
    const auto p = parse_point_text(wm_DBInfo::shared_db()->load_info(m_save_scroll_pos_name));
    // Saved at height 2400, a document now 2000 high stays where it is, while one of 2600 scrolls
    // to the stored offset. Call this once the document has its full height, or it answers false.
    if (!p || document_height() < p->y())
        return false;
    verticalScrollBar()->setValue(static_cast<int>(p->x()));
    return true;
}
