#include "ui/controls/wm_popover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

wm_Popover::wm_Popover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    // The closing click is passed on here, once, on every platform.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void wm_Popover::set_content_view(QWidget *content)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (!content)
        return;
    // The panel takes its size from its layout, which asks the content for
    // a size hint: a view placed by hand answers none and would be squeezed
    // to nothing, leaving a panel of its frame alone. Its own size is its
    // content size.
    const bool placed_by_hand = !content->sizeHint().isValid();
    layout()->addWidget(content);
    if (placed_by_hand)
        set_content_size(content->size());
    else
        adjustSize();
}

void wm_Popover::set_content_size(const QSize &size)
{
    if (!m_content)
        return;
    m_content->setFixedSize(size);
    adjustSize();
    if (m_over)
        pin_content();
}

void wm_Popover::show_over(const QRect &rect, QWidget *view, bool from_right)
{
    if (!view)
        return;
    m_anchor_view = view;
    m_anchor = rect;
    m_over = true;
    m_from_right = from_right;
    m_pinned_corner = view->mapToGlobal(from_right ? rect.topRight() + QPoint(1, 0) : rect.topLeft());
    adjustSize();
    pin_content();
    show();
    // Shown, it may have grown by its style's frame.
    pin_content();
    if (m_content)
        m_content->setFocus();
}

void wm_Popover::pin_content()
{
    // The content fills the frame's inside (the layout has no margins).
    const QRect inside = contentsRect();
    move(m_pinned_corner - (m_from_right ? inside.topRight() + QPoint(1, 0) : inside.topLeft()));
}

void wm_Popover::show_relative_to(const QRect &rect, QWidget *view)
{
    if (!view)
        return;
    m_anchor_view = view;
    m_anchor = rect;
    adjustSize();
    QPoint at = view->mapToGlobal(QPoint(rect.center().x() - width() / 2, rect.bottom() + 1));
    // Centred under the spot, but kept inside the window it belongs to (a
    // title near the window's left edge would push half the panel out of
    // it), and always on the screen.
    QRect room = view->window()->frameGeometry();
    if (const QScreen *screen = view->screen()) {
        const QRect avail = screen->availableGeometry();
        if (at.y() + height() > avail.bottom())
            at.setY(view->mapToGlobal(rect.topLeft()).y() - height());
        room = room.intersected(avail);
        if (room.width() < width())
            room = avail;
    }
    // Where there is room, a margin keeps it off the window's edge: flush
    // with it, it read as part of the window's border.
    constexpr int margin = 8;
    if (room.width() >= width() + 2 * margin)
        room.adjust(margin, 0, -margin, 0);
    if (room.width() >= width())
        at.setX(std::clamp(at.x(), room.left(), room.right() + 1 - width()));
    move(at);
    show();
    // Shown, it may have grown by its style's frame: placed again in the room.
    if (room.width() >= width() && x() + width() > room.right() + 1)
        move(std::max(room.left(), room.right() + 1 - width()), y());
    if (m_content)
        m_content->setFocus();
}

void wm_Popover::perform_close()
{
    close();
}

void wm_Popover::cancelOperation()
{
    m_cancelled = true;
    close();
    m_cancelled = false;
}

void wm_Popover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    QFrame::keyPressEvent(event);
}

void wm_Popover::mousePressEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint())) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPoint global = event->globalPosition().toPoint();
    close();
    if (isVisible())
        return;
    // Sent at once rather than posted: the button's release may already be
    // on its way, and must find the press delivered before it.
    QPointer<QWidget> target = QApplication::widgetAt(global);
    if (!target || on_anchor(target, global))
        return;
    QWindow *window = target->window()->windowHandle();
    if (!window)
        return;
    const QPointF local = window->mapFromGlobal(event->globalPosition());
    QMouseEvent press(QEvent::MouseButtonPress, local, local, event->globalPosition(), event->button(),
                      event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(window, &press);
}

bool wm_Popover::on_anchor(QWidget *target, const QPoint &global) const
{
    QWidget *view = m_anchor_view;
    return view && (target == view || view->isAncestorOf(target)) && m_anchor.contains(view->mapFromGlobal(global));
}

void wm_Popover::closeEvent(QCloseEvent *event)
{
    auto *d = m_delegate.get();
    if (d && !d->popover_should_close(this)) {
        event->ignore();
        return;
    }
    m_closing = true;
    if (d)
        d->popover_will_close(this);
    QFrame::closeEvent(event);
}

void wm_Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (!m_closing)
        return;
    m_closing = false;
    if (auto *d = m_delegate.get())
        d->popover_did_close(this);
}
