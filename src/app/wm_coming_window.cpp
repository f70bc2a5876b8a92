/*
 * Keeps at most one live placeholder window for a screen id, by a table from the id to a guarded
 * pointer. show_for looks the id up, builds and records a window only when none is alive, and in
 * both cases shows, raises and activates it. Closing deletes the window and so empties its
 * pointer, and the next request for that id builds a fresh one.
 */
#include "app/wm_coming_window.h"

#include "platform/wm_localized.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Entries are not taken out: a deleted window leaves a null pointer under its id, which find
// answers as null and the next insert replaces.
QHash<QString, QPointer<wm_ComingWindow>> &open_windows()
{
    static QHash<QString, QPointer<wm_ComingWindow>> windows;
    return windows;
}

} // namespace

wm_ComingWindow *wm_ComingWindow::find(const QString &screen)
{
    return open_windows().value(screen).data();
}

wm_ComingWindow *wm_ComingWindow::show_for(const QString &screen, QWidget *over)
{
    wm_ComingWindow *w = find(screen);
    if (!w) {
        w = new wm_ComingWindow(screen, over);
        open_windows().insert(screen, w);
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

wm_ComingWindow::wm_ComingWindow(const QString &screen, QWidget *over)
    : QWidget(nullptr, Qt::Window), m_screen(screen)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("coming_") + screen);
    setWindowTitle(wm_localized(QStringLiteral("coming_title_") + screen));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    m_title = new QLabel(windowTitle(), this);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_title->setFont(bold);
    m_text = new QLabel(wm_localized(QStringLiteral("coming_text_") + screen), this);
    m_text->setWordWrap(true);
    auto *ok = new QPushButton(wm_localized(QStringLiteral("ok")), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(m_title);
    layout->addWidget(m_text, 1);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(420, 170);
    // Centred across, but below the middle: over a frame 770 high, a window 170 high leaves 600,
    // of which 600 / 1.6 = 375 goes above it.
    if (over && over->isVisible()) {
        const QRect r = over->frameGeometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + int((r.height() - height()) / 1.6));
    }
}

QString wm_ComingWindow::text() const
{
    return m_text->text();
}
