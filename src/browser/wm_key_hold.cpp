/*
 * Filters the whole application's events from construction until release_to, swallowing writing
 * keys aimed at one window and replaying copies of them to the target.
 */
#include "browser/wm_key_hold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool writes(const QKeyEvent *e)
{
    // Shift is not refused: Shift+A writes, Ctrl+S passes through.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

wm_KeyHold::wm_KeyHold(QWidget *window)
    : m_window(window)
{
    qApp->installEventFilter(this);
}

wm_KeyHold::~wm_KeyHold()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool wm_KeyHold::aimed_at_window(QObject *receiver) const
{
    if (!m_window)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window() == m_window;
    // Qt hands a key to the native window before the focus widget, so both kinds of receiver
    // count.
    if (receiver->isWindowType())
        return static_cast<QWindow *>(receiver) == m_window->windowHandle();
    return false;
}

bool wm_KeyHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!writes(key) || !aimed_at_window(watched))
        return false;
    // Qt's event ends with its delivery, so a clone is kept.
    m_held.emplace_back(key->clone());
    return true;
}

void wm_KeyHold::release_to(QWidget *target)
{
    // Holding ends before the replay, or the filter would catch its own keys again.
    m_holding = false;
    qApp->removeEventFilter(this);
    auto held = std::move(m_held);
    m_held.clear();
    QPointer<QWidget> to(target);
    for (const auto &e : held) {
        // A replayed key may destroy the target.
        if (!to)
            break;
        QCoreApplication::sendEvent(to, e.get());
    }
}
