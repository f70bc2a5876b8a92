/*
 * Builds the small widgets that stand around chat messages: a waiting line with a moving icon, a
 * wrapped tip and a bordered box. The two text widgets use no Qt layout: place_controls sets the
 * child geometry for a given width and stores the height that should_height hands out, so that
 * height is 0 before the first call. Their theme_changed sets text and colour again and also runs
 * from the constructors.
 */
#include "ai/chat/wm_ai_chat_tips_view.h"

#include "platform/wm_localized.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>

namespace {
constexpr double kIconSide = 14;
constexpr double kTextX = 19;
constexpr double kTipInset = 10;

void set_text_color(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}
} // namespace

wm_AIChatThinkingView::wm_AIChatThinkingView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ai_chat_thinking"));
    m_text = wm_localized(QStringLiteral("ai_thinking"));
    m_text_view = new QLabel(this);
    m_text_view->setFont(wm_system_font(13));
    m_text_view->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text_view->setContextMenuPolicy(Qt::PreventContextMenu);
    m_icon = new QLabel(this);
    m_icon->setScaledContents(true);
    theme_changed();
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &wm_AIChatThinkingView::on_timer);
    m_timer.start();
}

void wm_AIChatThinkingView::on_timer()
{
    // The steps run 0, 1, 2, 3 and back to 0. Step 0 has no frame, so four ticks of 500 ms make a
    // two-second cycle.
    m_ai_thinking_steps = m_ai_thinking_steps < 3 ? m_ai_thinking_steps + 1 : 0;
    const wm_Colors *colors = wm_Colors::shared_color();
    QImage frame;
    switch (m_ai_thinking_steps) {
    case 1: frame = colors->ai_thinking_1(); break;
    case 2: frame = colors->ai_thinking_2(); break;
    case 3: frame = colors->ai_thinking_3(); break;
    default: break;
    }
    // An empty pixmap clears the label for the blank step; icon_blank tests for just that.
    m_icon->setPixmap(frame.isNull() ? QPixmap() : QPixmap::fromImage(frame));
}

void wm_AIChatThinkingView::place_controls(double width)
{
    // The taller of text and icon sets the height and both are centred in it: text 18 high puts
    // the icon at y 2.
    const double a = m_text_view->sizeHint().height();
    m_should_height = std::max(a, kIconSide);
    m_text_view->setGeometry(int(kTextX), int((m_should_height - a) / 2), int(width), int(a));
    m_icon->setGeometry(0, int((m_should_height - kIconSide) / 2), int(kIconSide), int(kIconSide));
}

void wm_AIChatThinkingView::theme_changed()
{
    m_text_view->setText(m_text);
    set_text_color(m_text_view, wm_Colors::shared_color()->ai_thinking_text());
}

wm_AIChatTipsView::wm_AIChatTipsView(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("ai_chat_tip"));
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setFont(wm_system_font(13));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setContextMenuPolicy(Qt::PreventContextMenu);
    theme_changed();
}

void wm_AIChatTipsView::place_controls(double width)
{
    const int inner = std::max(1, int(width - 2 * kTipInset));
    const int h = m_label->heightForWidth(inner);
    // heightForWidth may answer -1, hence the clamp to 0. A width of 200 leaves 180 for the text,
    // and 32 of wrapped text makes 52 in all.
    m_should_height = std::max(h, 0) + 2 * kTipInset;
    m_label->setGeometry(int(kTipInset), int(kTipInset), inner, std::max(h, 0));
}

void wm_AIChatTipsView::theme_changed()
{
    m_label->setText(m_text);
    set_text_color(m_label, wm_Colors::shared_color()->chat_msg_tips_text());
}

void wm_AIRoundedFrame::set_colors(const QColor &background, const QColor &border)
{
    m_background = background;
    m_border = border;
    update();
}

void wm_AIRoundedFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_border, 1));
    p.setBrush(m_background);
    // The pen is centred on the outline, so moving it half a unit inward keeps the 1-wide border
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}
