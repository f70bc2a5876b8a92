#include "publish/wm_publish_account_view.h"

#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QLabel>
#include <QTextDocument>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr int k_row_height = 40;
}

wm_PublishAccountView::wm_PublishAccountView(const QString &text, const QImage &logo, const QRect &frame,
                                             QWidget *parent)
    : QWidget(parent), m_text(text), m_logo_size(logo.size())
{
    setObjectName(QStringLiteral("account_view"));
    setGeometry(frame);
    m_image_view = new QLabel(this);
    m_image_view->setObjectName(QStringLiteral("image_view"));
    m_image_view->setPixmap(QPixmap::fromImage(logo));
    m_image_view->setGeometry(0, qRound((k_row_height - m_logo_size.height()) / 2.0), m_logo_size.width(),
                              m_logo_size.height());
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFont(wm_system_font(15));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A tip reads markup too: the site's title is made text for it.
    m_label->setToolTip(Qt::convertFromPlainText(text));
    place_label();
    set_selected(false);
}

void wm_PublishAccountView::set_selected(bool selected)
{
    m_selected = selected;
    update_text_color();
}

void wm_PublishAccountView::update_text_color()
{
    wm_Colors *c = wm_Colors::shared_color();
    const QColor colour = m_selected ? c->sheet_card_selected_focused_text() : c->sheet_card_focused_text();
    // A style sheet rule, not the palette: the list's own style sheet puts
    // its rows under the style sheet style, which in the preferences window
    // drew the label in the window's text colour whatever its palette said.
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

void wm_PublishAccountView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_label();
}

void wm_PublishAccountView::place_label()
{
    // One line, cut at the end: a long address never wraps into the next row.
    const int x = m_logo_size.width() + 5;
    const int w = qMax(0, width() - (m_logo_size.width() + 10));
    m_label->setGeometry(x, 2, w, height() - 2);
    m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, w));
}

wm_PublishAccountRow::wm_PublishAccountRow(wm_PublishAccountView *view, QWidget *parent)
    : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("account_row"));
    // The list underneath paints no selection: this row does.
    setAutoFillBackground(false);
    view->setParent(this);
    set_emphasized(false);
}

void wm_PublishAccountRow::set_selected(bool selected)
{
    m_selected = selected;
    m_view->set_selected(selected);
    update();
}

void wm_PublishAccountRow::set_emphasized(bool emphasized)
{
    m_view->set_emphasized(emphasized);
}

void wm_PublishAccountRow::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->sheet_card_selected_focused_background());
}

void wm_PublishAccountRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect().adjusted(8, 0, -8, 0));
}
