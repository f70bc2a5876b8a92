/*
 * Two views that stand in for a sheet list, one when it has nothing to show and one while it
 * loads. In the first, set_groups_count() stores the state that picks the plus card or the text
 * panel, the mouse handlers keep the hover and press flags, and paintEvent() reads all of it
 * afresh, so each change calls update(). A release on the card goes to the delegate. The second
 * owns a timer-driven spinner, whose start and stop go together with showing and hiding the cover.
 */
#include "browser/wm_empty_sheets_view.h"

#include "platform/wm_app_state.h"
#include "platform/wm_localized.h"
#include "store/wm_image_utils.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

// ---------------------------------------------------------------- empty list

wm_EmptySheetsView::wm_EmptySheetsView(QWidget *parent)
    : wm_BaseView(parent)
    , m_rect(card_rect())
    , m_textview(new QLabel(this))
{
    setObjectName(QStringLiteral("empty_sheets_view"));
    // Without tracking, move events would come only while a button is held, and the hover state
    // could not follow the pointer.
    setMouseTracking(true);
    m_textview->setObjectName(QStringLiteral("textview"));
    m_textview->setFont(wm_system_font(15));
    m_textview->setAlignment(Qt::AlignCenter);
    m_textview->setWordWrap(true);
    m_textview->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label lies on top of this view; letting mouse events through keeps the handlers below in
    // charge of the whole area.
    m_textview->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden to match the starting state of one group and no search, which shows the card without
    // text.
    m_textview->hide();
    theme_changed();
}

void wm_EmptySheetsView::place_controls()
{
    // Centred on the full height, which is also the panel's middle: at height 300 the label runs
    // from 135 to 165, while the panel runs from 10 to 290, both centred on 150.
    m_textview->setGeometry(m_rect.x(), (height() - 30) / 2, m_rect.width(), 30);
}

void wm_EmptySheetsView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

void wm_EmptySheetsView::theme_changed()
{
    // The label keeps its own palette, so a new theme's text colour has to be set here; the card
    // and plus colours are looked up at each paint and need only the update().
    QPalette pal = m_textview->palette();
    pal.setColor(QPalette::WindowText, wm_Colors::shared_color()->sheet_card_empty_sheet_text());
    m_textview->setPalette(pal);
    update();
}

// One group gives either the plus card or, for a search, the no-matches text. With any other count
// for_search has no say in the text: 0 reads as no group selected, the rest as several groups.
void wm_EmptySheetsView::set_groups_count(qint64 count, bool for_search)
{
    m_selected_groups_count = count;
    m_for_search = for_search;
    update();
    if (count == 1) {
        if (for_search) {
            m_textview->setText(wm_localized(QStringLiteral("no_matches_found")));
            m_textview->show();
        } else {
            m_textview->setText(QString());
            m_textview->hide();
        }
    } else {
        m_textview->setText(wm_localized(count == 0 ? QStringLiteral("no_group_sel")
                                                    : QStringLiteral("multiple_groups_sel")));
        m_textview->show();
    }
}

// A press outranks hovering, so the plus goes from 0.75 to 0.9 under the pointer and to 1.0 once
// pressed.
double wm_EmptySheetsView::plus_alpha() const
{
    if (m_mouse_down)
        return 1.0;
    if (m_mouse_over)
        return 0.9;
    return 0.75;
}

void wm_EmptySheetsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto *colors = wm_Colors::shared_color();
    QPainterPath path;
    if (shows_card()) {
        path.addRoundedRect(m_rect, 6, 6);
        p.fillPath(path, colors->sheet_card_placeholder());
        // The plus in the card's own text colour: blended into the card
        // (it once was, at 15 %), it was all but the card's colour.
        const QImage plus = wm_ImageUtils::change_image_color(colors->empty_sheet_plus_button(),
                                                              colors->sheet_card_empty_sheet_text());
        if (!plus.isNull()) {
            const QSizeF s = plus.deviceIndependentSize();
            // Centred using the logical size, so a high-resolution image is not placed by its raw
            // pixels. A 32 by 32 plus lands at x = (243 - 32) / 2 + 3 = 108.5 and y = (122 - 32) /
            // 2 + 10 = 55.
            const QPointF at((m_rect.width() - s.width()) / 2 + m_rect.x(), (m_rect.height() - s.height()) / 2 + m_rect.y());
            // Set only after the card is filled, so that the fade applies to the plus and not to
            // its background.
            p.setOpacity(plus_alpha());
            p.drawImage(QRectF(at, s), plus);
        }
    } else {
        // The panel keeps the card's left, top and width but grows with the view; taking 20 off
        // the height leaves 10 free below, equal to the card's top offset.
        path.addRoundedRect(QRectF(m_rect.x(), m_rect.y(), m_rect.width(), height() - 20), 6, 6);
        p.fillPath(path, colors->sheet_card_placeholder());
    }
}

void wm_EmptySheetsView::mousePressEvent(QMouseEvent *event)
{
    if (!wm_AppState::is_active())
        activateWindow();
    wm_BaseView::mousePressEvent(event);
    if (m_selected_groups_count == 1 && m_rect.contains(event->position().toPoint())) {
        m_mouse_down = true;
        update();
    }
}

void wm_EmptySheetsView::mouseReleaseEvent(QMouseEvent *event)
{
    wm_BaseView::mouseReleaseEvent(event);
    if (m_selected_groups_count == 1 && m_rect.contains(event->position().toPoint())) {
        // The delegate is looked up at the moment of the click; with none set the click does
        // nothing.
        if (auto *d = m_delegate.get())
            d->empty_sheets_view_new_sheet();
    }
}

void wm_EmptySheetsView::enterEvent(QEnterEvent *event)
{
    wm_BaseView::enterEvent(event);
    // Entering can happen outside the card, since the view is larger than it; mouseMoveEvent()
    // then catches the later crossing.
    if (m_rect.contains(event->position().toPoint())) {
        m_mouse_over = true;
        update();
    }
}

void wm_EmptySheetsView::mouseMoveEvent(QMouseEvent *event)
{
    wm_BaseView::mouseMoveEvent(event);
    const bool over = m_rect.contains(event->position().toPoint());
    // Moves are frequent, so a repaint is asked for only when the pointer crosses the card's edge.
    if (over != m_mouse_over) {
        m_mouse_over = over;
        update();
    }
}

void wm_EmptySheetsView::leaveEvent(QEvent *event)
{
    wm_BaseView::leaveEvent(event);
    m_mouse_over = false;
    m_mouse_down = false;
    update();
}

// ---------------------------------------------------------------- loading cover

// A small spinning indicator: twelve spokes turning every 80 ms, drawn in the
// appearance's text colour at alpha 0.6.
class wm_LoadingIndicator : public QWidget
{
public:
    // The timer is set up but not started, so the indicator stands still until start().
    explicit wm_LoadingIndicator(QWidget *parent)
        : QWidget(parent)
    {
        resize(16, 16);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one full turn in 960 ms; the modulo keeps the step within
            // 0 to 11.
            m_step = (m_step + 1) % 12;
            update();
        });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool spinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        const QColor ink = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            QColor c = ink;
            // Alpha climbs from 0.15 to 1.0 around the ring. At step 0 spoke 0 has 0.15 and spoke
            // 11 has 1.0; at step 1 spoke 0 has 1.0 and spoke 1 has 0.15, so the bright end moves
            // on clockwise by one spoke. Adding 12 keeps the left side of the modulo positive.
            c.setAlphaF(0.15 + 0.85 * ((i + 12 - m_step) % 12) / 11.0);
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Spokes reach 7 from the centre, and the round cap adds 0.8, which just fits the 8
            // available in a 16 by 16 widget.
            p.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            p.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

wm_LoadingSheetsView::wm_LoadingSheetsView(QWidget *parent)
    : wm_BaseView(parent)
    , m_loading_view(new wm_LoadingIndicator(this))
{
    setObjectName(QStringLiteral("loading_sheets_view"));
    m_loading_view->setObjectName(QStringLiteral("loading_view"));
    theme_changed();
    place_controls();
}

QWidget *wm_LoadingSheetsView::loading_view() const
{
    // Handed out as a plain QWidget, because the indicator's class is defined only in this source
    // file and callers cannot use its own methods.
    return m_loading_view;
}

bool wm_LoadingSheetsView::spinning() const
{
    return m_loading_view->spinning();
}

void wm_LoadingSheetsView::place_controls()
{
    const QSize s = m_loading_view->size();
    m_loading_view->move(int(wm_round((width() - s.width()) / 2.0)), int(wm_round((height() - s.height()) / 2.0)));
}

void wm_LoadingSheetsView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_controls();
}

void wm_LoadingSheetsView::theme_changed()
{
    wm_Colors::shared_color()->set_appearance_for_view(m_loading_view);
    QPalette pal = m_loading_view->palette();
    QColor ink = pal.color(QPalette::WindowText);
    ink.setAlphaF(0.6);
    pal.setColor(QPalette::WindowText, ink);
    m_loading_view->setPalette(pal);
    update();
}

void wm_LoadingSheetsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->window_background());
}

void wm_LoadingSheetsView::start_loading()
{
    m_loading_view->start();
    // isHidden() asks about this widget's own state; isVisible() would also be false when merely a
    // parent is hidden.
    if (isHidden())
        show();
}

void wm_LoadingSheetsView::end_loading()
{
    if (!isHidden())
        hide();
    m_loading_view->stop();
}
